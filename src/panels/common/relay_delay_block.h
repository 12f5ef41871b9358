#pragma once
// The relay ON/OFF delay registers of a module with switched outputs: one
// holding register per output from the ON base, one per output from the
// OFF base, raw unsigned 16-bit values. A worker owns one block and calls it
// from its own thread; the block sends through the worker's client and unit
// id and returns its outcome, the worker emits its own signals (a read on
// request may leave the telling of its outcome to the block:
// read_and_report). What a read heard goes to the panel's one count of its
// requests (HostPanel::request_heard), once per read: the panel's side of
// it is heard_by_panel().
//
// Reads send the ON block's request, then the OFF block's, and only then look
// at the answers: a refused ON read still lets the OFF read go out. Only an
// ON read that met no link (link failure, time-out) or a stop keeps the OFF
// request back, since a second request there would only double the wait.
// No click of the worker's goes between the two requests of one read.
// A read that the module answered without the block (an exception reply, a
// short answer) is a refusal, told apart from a failure of the link, which
// wins when the other request met one; with both blocks refused, the one
// text names both.
// Writes check every value before the first register is written,
// then write each register with up to three attempts, 150 ms after a failed
// attempt and 100 ms after a good write. A stopped worker writes nothing;
// a batch that has begun runs to its success or its first failure, so a
// detach or a scan never leaves a module with part of its delays written.

#include "modbus/comm_failure.h"
#include "panels/common/digital_input_dialogs.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace orlune {

class HostPanel;
class PanelWorkerBase;

class RelayDelayBlock {
public:
    static constexpr int WRITE_ATTEMPTS = 3;
    static constexpr int RETRY_PAUSE_MS = 150;
    static constexpr int REGISTER_PAUSE_MS = 100;

    // How a write paces its registers and when it may end early. The
    // default is the retrying write above; a module that wants each
    // register written once, back to back, says {1, 0, 0}.
    struct WriteRules {
        int attempts = WRITE_ATTEMPTS;
        int retry_pause_ms = RETRY_PAUSE_MS;
        int register_pause_ms = REGISTER_PAUSE_MS;
        // A stop request ends a batch under way before its next register
        // (the answer names the register it stopped at); false: the stop is
        // looked at once, before the first register, and a batch that has
        // begun runs to its success or its first failure.
        bool stop_ends_batch = false;
    };

    // What the block's texts call one channel ("output", "relay", "analog
    // input") and the delays themselves ("relay", "alarm"): "Reading the
    // alarm delays ...", "the ON delay of analog input 2".
    RelayDelayBlock(int count, int on_addr, int off_addr, QString channel_word, QString delay_word = QString());

    void set_write_rules(const WriteRules &rules) { _rules = rules; }
    const WriteRules &write_rules() const { return _rules; }

    int count() const { return _count; }
    int on_addr() const { return _on_addr; }
    int off_addr() const { return _off_addr; }

    // The tag of a refused delay read (read_refused).
    static constexpr int READ_TAG = int(DigitalRead::RelayDelays);

    struct ReadResult {
        std::optional<QList<ChannelDelay>> delays;
        QString error;  // empty with no delays: stopped, nothing to report
        // The module answered, without the delays: `error` is the refusal's
        // text, for read_refused; no failure of the link. `kind`: what the
        // first block that failed was answered with; `read`: the read of
        // both blocks, one name whichever block failed.
        bool refused = false;
        CommFailureKind kind = CommFailureKind::Refusal;
        QString read;
        // No answer came (a time-out, no link): `error` says so, for the
        // worker's request_unanswered.
        bool unanswered = false;
    };
    ReadResult read(PanelWorkerBase &worker) const;
    // A read on request with its outcome told through `worker` under `tag`
    // (READ_TAG unless the worker tags its delays otherwise): for the
    // delays, the tag's refusal note ends and `deliver` (the worker's own
    // signal) gets them; a refusal or no answer goes to the worker's
    // block-read failure. Neither an answer nor a silence touches the
    // worker's outage: the panel's count hears them, and an answer that
    // ends the panel's outage ends the worker's with it
    // (PanelWorkerBase::outage_ended_by_panel).
    void read_and_report(PanelWorkerBase &worker, const std::function<void(const QList<ChannelDelay> &)> &deliver,
                         int tag = READ_TAG) const;
    // The panel's side of a delay read (GUI thread): the read is heard once
    // by the panel's one count of its requests. An open delay dialog hears
    // it through its fields, which feed that count; with none listening the
    // count hears it here. `answered`: the delays or a refusal came; false:
    // no answer, `why` says so. Call before the outcome is published.
    static void heard_by_panel(HostPanel &panel, const AlarmDelayHost &host, bool answered,
                               const QString &why = QString());
    // Empty text: written. Else what went wrong (nothing after it was written).
    QString write_all(PanelWorkerBase &worker, const QList<ChannelDelay> &configs) const;
    QString write_single(PanelWorkerBase &worker, int channel_index, int on_delay, int off_delay) const;
    QString all_written_text() const;
    QString one_written_text(int channel_index) const;

private:
    QString channel_name(int index) const;
    QString channels_text(int count) const;
    QString check(const QList<ChannelDelay> &configs, int first_channel) const;
    // One channel's ON then OFF delay, as part of a run over channels
    // `first` to `last` (indices) written in order: a failure names what of
    // the run went in before it and what was never sent.
    QString write_pair(PanelWorkerBase &worker, int channel_index, int on_delay, int off_delay, int first,
                       int last) const;
    // "the ON delay of output 2 (register 40402)", or over several channels
    // "the OFF delays of outputs 2-5 (registers 40452-40455)".
    QString delays_named(bool on, int first, int last) const;

    int _count;
    int _on_addr;
    int _off_addr;
    QString _channel_word;
    QString _delay_word;
    WriteRules _rules;
};

} // namespace orlune
