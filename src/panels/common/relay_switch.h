#pragma once
// Switching a module's relay coils from its worker: one relay (FC 5) or all
// of them at once (FC 15). Each switch answers through the worker's
// write_done under the operation given; a switch the bus did not take is
// also told to the link supervision (comm_error), without counting as a
// failed read. Nothing goes out while the worker has no link or is stopped,
// nor for a relay the module does not have. What the answers say is the
// module's own (its texts record); the steps are the same everywhere.
//
// Worker thread only, inside the worker's slots; but for
// tell_switch_failed, the panel's side of a switch that did not go through.

#include "modbus/comm_failure.h"
#include "modbus/modbus_client.h"
#include "panels/common/panel_helpers.h"

#include <QString>

#include <functional>
#include <optional>
#include <utility>

class QWidget;

namespace orlune {

class PanelWorkerBase;

// A switch as its failure names it: "switching output 2 on", "switching all
// relays off"; without a state, "switching the relay".
QString switching_words(const QString &what, std::optional<bool> state = std::nullopt);
// What a switch that did not go through tells, in that switch's words
// (`switching` from switching_words), every module alike: the words of
// write_failure_text() from the switch's one judgement (write_outcome):
//   turned down:   "Switching output 2 on was refused: Modbus exception 4: ..."
//   not valid:     "The module's answer to switching output 2 on was not
//                  valid (<what came>), so it may have taken it."
//   no answer:     "The module did not answer switching output 2 on, so it
//                  may have taken it."
//   link ended after it went out: "The link ended before the module
//                  answered switching output 2 on (<reason>), so it may have
//                  taken it."
//   never sent (held back at the loss, no link, turned down by the client):
//                  "Switching output 2 on was not sent: <reason>."
QString switch_failed_text(const QString &switching, const ModbusResult &result);

// The panel's side of a switch that did not go through, `message` in its
// words (switch_failed_text): one box over `panel`, titled "Write not sent"
// where nothing went out (`went_out`, as the worker that sent it knows it:
// held back at the loss, no link) and "Write failed" otherwise; nothing for
// an empty message (told already). What the buttons show after it is the
// panel's own rule. GUI thread.
void tell_switch_failed(QWidget *panel, const QString &message, WriteWentOut went_out);

class RelaySwitch {
public:
    struct Texts {
        // No link, or the worker is stopped: nothing was sent.
        QString not_connected;
        // A switch the module took: relay `index` (from 0), or all (-1).
        std::function<QString(int index, bool state)> done;
        // A switch the bus did not take: the text for comm_error and the
        // one for write_done.
        std::function<std::pair<QString, QString>(int index, bool state, const ModbusResult &result)> failed;
    };
    // What the worker lends: whether it may use the bus now, and how it
    // reports (its write_done and comm_error, with what the failed
    // switch tells of the link).
    struct Report {
        std::function<bool()> can_use_bus;
        std::function<void(int operation, bool ok, const QString &message)> write_done;
        std::function<void(const QString &message, CommFailureKind kind)> comm_error;
    };

    // `count` relays on coils from `coil_addr`.
    RelaySwitch(int coil_addr, int count, Texts texts, Report report);

    void switch_one(PanelWorkerBase &worker, int operation, int index, bool state) const;
    void switch_all(PanelWorkerBase &worker, int operation, bool state) const;

private:
    void answer(int operation, int index, bool state, const ModbusResult &result) const;

    int _coil_addr;
    int _count;
    Texts _texts;
    Report _report;
};

} // namespace orlune
