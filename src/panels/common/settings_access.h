#pragma once
// The reads and writes of a module's settings registers that a panel's
// accesses share (the analog outputs' calibration offsets and gains, the
// load cell's mode, measurement and peak settings). They run on the
// panel's worker thread, in a job posted to the worker (a dialog access,
// see dialog_access.h, or a worker job, see worker_job.h), with the client
// the worker holds; the window thread only takes the outcome. One access
// is one bounded bus call after another; nothing here raises or shows a
// box. A call answers with an empty result or false and fills *error (when
// given) with a text for the dialog's status line that names the registers
// by reference number (40001 + protocol address) and says why.
//
//     [=](PanelWorkerBase &w) {
//         Words out;
//         out.peak = settings_access::read_holding(*w.client(), w.unit_id(), ADDR, 4, SL("the peak settings"),
//                                                  &out.error);
//         ...
//     }

#include "modbus/modbus_client.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace orlune::settings_access {

void set_error(QString *error, const QString &text);

// What the module made of the requests made on this thread while a Hearing
// lives: the result of the last request that went out. Nothing went out
// (no client, a value refused before sending): no result, which tells
// nothing of the link. Whether any of the requests went out to the module
// (a result held back at the loss or refused by the client before sending
// did not) is kept beside it. An access opens one on the thread its
// requests run on to learn whether the module answered (values, an
// exception reply, a short answer) or not (a time-out, no link); a dialog
// opens one on the window thread to take in what an access heard on the
// worker's (heard_here in dialog_access.h). The accesses below, and every other
// settings request, report their results with note().
// Hearings nest; each one hears every request made while it lives.
class Hearing {
public:
    Hearing();
    ~Hearing();
    Hearing(const Hearing &) = delete;
    Hearing &operator=(const Hearing &) = delete;

    const std::optional<ModbusResult> &last() const { return _last; }
    bool anything_went_out() const { return _went_out; }
    static void note(const ModbusResult &result);

private:
    std::optional<ModbusResult> _last;
    bool _went_out = false;
    Hearing *_outer = nullptr;
};

// `count` holding registers from protocol address `address` (Read Holding
// Registers). An error reply, a time-out, a link failure or an answer with
// fewer words than asked is a failure; *refused (when given) tells whether
// the module answered it (an error reply or too few words), so the link is
// good and only the block is unknown.
std::optional<QVector<quint16>> read_holding(ModbusClient &client, int unit_id, int address, int count,
                                             const QString &what, QString *error, bool *refused = nullptr);

// Each (address, word) in turn with Write Single Register, stopping at the
// first that fails (the ones before it stay written); with more than one
// write, `gap_ms` of rest on the calling thread after each. *refused (when
// given) tells whether the module answered the write that failed (an error
// reply): the link is good; a time-out or a link failure leaves it false.
// The failure is worded once (write_failure_text) with the registers of
// the group that went in before it and those never sent; `went_in` and
// `not_yet` name the writes of a longer run this group is part of, sent
// before it and still to come (see written_name()).
bool write_each(ModbusClient &client, int unit_id, const QList<QPair<int, quint16>> &writes, int gap_ms,
                const QString &what, QString *error, bool *refused = nullptr, const QStringList &went_in = {},
                const QStringList &not_yet = {});
// How the texts above name `count` registers from protocol address
// `address` written as `what`: "the peak settings (HR 40741-40744)".
QString written_name(const QString &what, int address, int count);

} // namespace orlune::settings_access
