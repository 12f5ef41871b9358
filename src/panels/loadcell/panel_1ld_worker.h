#pragma once
// Bus worker of the one-channel load-cell module. One per panel, in the
// panel's worker thread; the panel reaches it only through queued requests
// and hears from it only through the signals below.
//
// Poll cycle, one phase per poll: phase 0 the sensor-open and stable flags,
// phase 1 the value in the chosen data type (its duration is the poll time),
// and in force mode phase 2 the peak-captured flag and the force block
// (peak, production count, peak time, time above threshold). Every read
// needs every word (or the flag) it asks for. A phase ends at its first
// request the module does not answer (no answer in time, a lost link),
// which is told before anything else goes out; a refused flag is an
// answer, and the phase's second read still goes out.
//
// Link state: a poll read that fails (an exception reply, a short answer, a
// corrupt answer, no answer in time, a lost link) sends comm_error. A read
// on request (gain, alarm settings, latched alarm, alarm counter) that the
// module answers without its values (an exception, too short an answer, a
// corrupt or foreign one) is that read's outcome: read_refused with the
// read's tag, the outage state and the poll left alone; no answer in time
// or a lost link is request_unanswered alone, for the panel's one count of
// its requests (one silence is no loss); read_refused carries the kind of
// the read's result. An outage ends with comm_recovered after two good
// reads in a row, after the read's data.
// Writes never count: they answer only through write_done, tagged with
// their Operation, after write_heard has told whether the module answered
// them. Tare, clear tare and the alarm-counter reset write their coil ON
// once; the module returns the coil itself.
//
// A write asked for while the panel saw the link up, and taken here after
// this worker reported the link's outage (a poll before it went unanswered),
// sends nothing: write_held, then write_done with the shared lost-link
// words; so does a gain or alarm-settings write whose first request the
// client held back at the loss. One asked for while the panel already counted the link down went
// out on the panel's word (the dialog's one silence refuses nothing) and
// goes out. An outage the module's refusal of a poll stands for holds
// nothing back: the module answers.

#include "panels/common/analog_input_panel.h"
#include "panels/common/analog_input_worker.h"

#include <QList>
#include <QMetaType>

#include <atomic>
#include <functional>
#include <optional>

namespace orlune {

// The module's one alarm: mode register and the two signed 16-bit limits.
struct LoadcellAlarmConfig {
    int alarm_mode = 0;
    int alarm_min = 0;
    int alarm_max = 0;
    friend bool operator==(const LoadcellAlarmConfig &, const LoadcellAlarmConfig &) = default;
};

// One read of the force block.
struct LoadcellPeakBlock {
    qint32 peak_value = 0;
    quint32 production_count = 0;
    int peak_time = 0;             // 10 ms counts
    int time_above_threshold = 0;  // 10 ms counts
    friend bool operator==(const LoadcellPeakBlock &, const LoadcellPeakBlock &) = default;
};

class Ai1ldWorker : public AnalogWorkerBase {
    Q_OBJECT
public:
    // What a write_done answers; the gain and alarm tags are the shared
    // analog-input ones.
    enum Operation {
        OpWriteGains = ai::OpWriteGains,
        OpWriteAlarmConfig = ai::OpWriteAlarmConfig,
        OpResetAlarmCounter = ai::OpResetAlarmCounter,
        OpTare = 221,
        OpClearTare = 222,
        // The peak dialog's resets, written by the panel's settings jobs
        // on this worker's thread (send_command).
        OpResetPeak = 223,
        OpResetProductionCount = 224,
    };
    // The reads on request, as read_refused tags them (the analog blocks' tags).
    enum class Read {
        Gains = int(AiBlock::Gains),
        AlarmConfig = int(AiBlock::AlarmConfig),
        LatchedAlarm = int(AiBlock::LatchedAlarms),
        AlarmCounter = int(AiBlock::AlarmCounters),
    };

    static constexpr int WRITE_ATTEMPTS = 3;
    static constexpr int RETRY_PAUSE_MS = 150;
    static constexpr int WRITE_PAUSE_MS = 100;
    // Consecutive good reads that end an outage.
    static constexpr int RECOVERY_READS = 2;

    Ai1ldWorker();

    int data_type() const { return _data_type.load(); }
    bool force_mode() const { return _force_mode.load(); }

    // The texts of the write results the calibration dialog shows.
    static QString tare_done_text();
    // Whether `operation` is one of the command coils (tare, clear tare,
    // alarm-counter reset, peak reset, production-count reset), written ON
    // once.
    static bool is_command(int operation);
    // The one writer of a command coil: ON once on `client` at `unit` (the
    // module returns the coil itself), and the words of its outcome. An
    // answer that is not valid or none at all may have been taken, and the
    // words say so; a refusal says it was refused, with its reason; a link
    // that ended says it failed. The worker's commands and the panel's peak
    // and production-count resets all go through it.
    struct CommandOutcome {
        ModbusResult result;
        QString text;
    };
    static CommandOutcome send_command(ModbusClient &client, int unit, int operation);
    // The first sentence of a command's silence, "The module did not answer
    // the tare command (coil 00011), so it may have taken it."; empty for an
    // operation that is no command.
    static QString command_silence_text(int operation);
    // How the words of a command's outcome name it: "the tare command (coil
    // 00731)"; empty for an operation that is no command.
    static QString command_named(int operation);
    // What a write held back by an outage says (write_done's message).
    static QString held_text();
    // The words of a read the module answered without its values, for the
    // panel's own settings reads too: the same as the reads on request.
    using PanelWorkerBase::read_failure_text;

public Q_SLOTS:
    void stop() { request_stop(); }
    // 0 signed 16-bit, 1 float, anything else signed 32-bit; from the next
    // value phase on.
    void set_data_type(int data_type) { _data_type.store(data_type); }
    // Scale (two phases) or force mode (three); the cycle starts again at
    // the flag phase.
    void set_force_mode(bool force);

    void read_gains();
    // Every write takes `outage_known`: whether the panel counted its link
    // down when the write was asked for (see the head of this file).
    // Exactly one gain, finite and within +-99999 (what a read decodes).
    void write_gains(const QList<double> &gain_values, bool outage_known = false);
    void write_tare_coil(bool outage_known = false);
    void write_clear_tare_coil(bool outage_known = false);
    void read_ai_alarm_config();
    // Mode 0-65535 and limits -32768..32767, checked before the first write.
    void write_ai_alarm_config(const orlune::LoadcellAlarmConfig &cfg, bool outage_known = false);
    void read_ai_alarm_latched_status();
    void read_ai_alarm_counter();
    void reset_ai_alarm_counter(bool outage_known = false);

Q_SIGNALS:
    // One value: the reading in the data type's form (NaN for a float pair
    // that is no plausible number in either word order).
    void analog_ready(const QList<double> &values);
    void stable_ready(const QList<bool> &bits);
    void sensor_ready(const QList<bool> &bits);
    // One gain (NaN when the pair does not decode).
    void gain_ready(const QList<double> &gains);
    void peak_ready(const orlune::LoadcellPeakBlock &block);
    void peak_captured_ready(const QList<bool> &bits);
    void ai_alarm_config_ready(const orlune::LoadcellAlarmConfig &cfg);
    void ai_alarm_latched_ready(bool latched);
    // Unsigned 32-bit.
    void ai_alarm_counter_ready(qint64 counter);
    // A write of `operation` that went out: whether the module answered it
    // (a refusal too) or not (a time-out, no link; `why` says which). Sent
    // just before its write_done; a write refused before sending sends none,
    // nor one whose last request was held back at the loss.
    void write_heard(int operation, bool answered, const QString &why);
    // A write of `operation` held back by the link's outage: nothing was
    // sent. Just before its write_done (false, held_text()); a command
    // coil held back at the link's door says so too, before its write_done
    // with its own words of a write not sent.
    void write_held(int operation);

protected:
    int poll_step_count() const override { return _force_mode.load() ? 3 : 2; }
    bool poll_step(int step) override;
    bool step_timed(int step) const override { return step == 1; }

private:
    bool poll_flags();
    bool poll_value();
    bool poll_peak();
    bool may_write(Operation op, bool outage_known);
    // A command coil: `what` names the command in a failure ("Tare"),
    // `command` in its silence ("tare command"), `check` says how to see
    // whether the module took it.
    struct Command {
        int address;
        QString done_text;
        QString what;
        QString command;
        // What shows whether a command the module may have taken went in.
        QString check;
        // The check says itself what it shows while the link is lost (a
        // reading the panel keeps from before the loss): no "once the link
        // is back" follows it.
        bool check_tells_the_loss = false;
    };
    // The command coils, one table for the worker and the panel's boxes.
    static std::optional<Command> command_of(int operation);
    void write_command_coil(Operation op, bool outage_known);
    // Whether the register write that just failed with `kind` was held back
    // at the loss before any attempt of it went out.
    static bool held_back_unsent(CommFailureKind kind);
    // The outcome of a gain or alarm-settings write: `held_whole`, held back
    // at the loss before anything of it went out, is told as a write the
    // outage held back (write_held, the lost-link words); else write_heard
    // (when its last request went out: `sent`, `answered`), then write_done.
    void tell_write(Operation op, bool ok, const QString &text, bool sent, bool answered, bool held_whole);

    std::atomic_int _data_type{2};
    std::atomic_bool _force_mode{false};
    // The latest outage report stood for the module answering a poll with
    // what could not be used (a refusal, an invalid answer): the link works.
    bool _outage_module_answers = false;
};

} // namespace orlune

Q_DECLARE_METATYPE(orlune::LoadcellAlarmConfig)
Q_DECLARE_METATYPE(orlune::LoadcellPeakBlock)
