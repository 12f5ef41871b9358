#pragma once
// Bus worker shared by the analog-input modules that carry the common block
// layout: sensor-open, live-alarm and latched-alarm bits, raw and float
// values, offsets, gains, alarm modes and limits, alarm counters and their
// reset coils, one entry per channel (two registers per channel for the
// float and gain blocks). A module is this worker with its register blocks,
// channel count and value ranges (AnalogInputWorker::ModuleTraits); the module
// classes are thin named subclasses.
//
// One per panel, in the panel's worker thread; the panel reaches it only
// through queued requests and hears from it only through the signals below.
//
// Live data is read in a two-step poll cycle: step 0 the sensor-open and
// alarm-active bits, step 1 the values (raw or float). Offsets, gains, alarm
// configuration, latched alarms and alarm counters are read on request and
// take part in the same link bookkeeping: every failed read emits
// comm_error, the first good read (or the module's number of good reads)
// after failures comm_recovered, after the read's data or ahead of it as the
// module's traits say. A lost link or a time-out ends a step or read at once;
// an error answer does not. Writes report only through write_done, tagged
// with their Operation, and never count as link failures; their pacing and
// the gain write's request come from the traits.
//
// A value that cannot be read is NaN in analog_ready and gain_ready (a float
// pair that is not a plausible number in either word order); the panel shows
// it as invalid. A value answer with fewer registers than asked is no
// failure: analog_ready says how many channels it carried, from channel 1;
// a float channel it does not cover stands as 0.0 in the list, a raw list
// holds only the values that came. Status bits and an extra read that come
// short are no failure either.
// On request, the offsets, latched alarms and alarm counters take a short
// answer as the module's traits say (ModuleTraits::short_answers): by
// default the shorter list that came, which the panel fills up; the gains
// and the alarm settings need every word of a channel, so a short answer to
// them is a failed read.

#include "panels/common/alarm_channel_config.h"
#include "panels/common/analog_input_panel.h"
#include "panels/common/analog_input_layout.h"
#include "panels/common/panel_worker_base.h"
#include "core/word_convert.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

namespace orlune {

// Zero-based protocol addresses of the analog-input blocks; the first entry
// of each block, channel i at + i (float and gain blocks: + 2i, + 2i + 1).
struct AiRegisterBlocks {
    int di_alarm_status = ai_layout::DI_AI_ALARM_STATUS_ADDR;        // discrete inputs: alarm active
    int di_latch_status = ai_layout::DI_AI_ALARM_LATCH_STATUS_ADDR;  // discrete inputs: alarm latched
    int di_sensor_open = ai_layout::DI_SENSOR_OPEN_ADDR;             // discrete inputs: sensor open
    int raw = ai_layout::AI_RAW_ADDR;                                // input registers: signed 16-bit
    int flt = ai_layout::AI_FLOAT_ADDR;                              // input registers: float pairs
    int offset = ai_layout::AI_OFFSET_ADDR;                          // holding registers: signed 16-bit
    int gain = ai_layout::AI_GAIN_ADDR;                              // holding registers: float pairs
    int alarm_mode = ai_layout::AI_ALARM_MODE_ADDR;                  // holding registers: 0-4
    int alarm_min = ai_layout::AI_ALARM_MIN_ADDR;                    // holding registers: signed 16-bit
    int alarm_max = ai_layout::AI_ALARM_MAX_ADDR;                    // holding registers: signed 16-bit
    int alarm_outsel = -1;  // holding registers: driven output 0-4; -1: the module has none
    int alarm_counter = ai_layout::AI_ALARM_COUNTER_ADDR;            // input registers: unsigned 16-bit
    int counter_reset_coil = ai_layout::AI_ALARM_COUNTER_RESET_COIL_ADDR;  // coils: pulse on, then off
};

// What a read on request makes of an answer that came in good order but
// with fewer values than asked (the link's short reply).
enum class ShortAnswer {
    // The values that came, as a shorter list: a good read, and the panel
    // fills the channels without a value.
    ShorterList,
    // A failed read, as if the module had answered with an error.
    Failure,
};

// What the analog workers' reads on request share, the analog-input
// worker's below and the load cell's: the guard, the busy flag and the
// report of a failed read. Worker thread only: its slots run one at a
// time, so no other request of the worker falls between the requests of a
// read or the writes of a batch, and the link's turn orders them against
// every other thread's, one request at a time. No lock of the worker's own
// is held across requests, so nothing waits behind a whole group of them.
class AnalogWorkerBase : public PanelWorkerBase {
    Q_OBJECT
protected:
    // Guard of the reads: false when the worker must not touch the bus
    // (stopped, no client, another read or a write under way).
    bool may_read() const;
    // One failed read: "Reading <what> failed: <reason>".
    void fail_read(const QString &what, const ModbusResult &result);
    // One block read on request: nothing past the guard; then, busy, `call`
    // makes the read's request or requests under the lock and gives the
    // result to judge. `use` sees a complete answer, and under
    // ShortAnswer::ShorterList also a short one (it bounds every index by
    // what came); under ShortAnswer::Failure a short answer is a failed
    // read. Any other answer that is not complete is a failed read. `use`
    // emits the data and reports the good read.
    //
    // These reads are made on request, so an answer that turns the block down
    // (an exception reply, or a short one where the rule takes none) is a
    // refusal (read_refused with `block`), not a failure of the link.
    // No answer (a time-out, no link) is told through request_unanswered
    // alone, for the panel's one count of its requests to judge (one
    // time-out is no loss), not as a failed read.
    void read_block(int block, const QString &what, ShortAnswer rule, const std::function<ModbusResult()> &call,
                    const std::function<void(const ModbusResult &)> &use);

    // A click taken inside a poll step is no read of that step: the step's
    // busy flag is set aside while it runs.
    void run_click_job(const std::function<void()> &job) override;

    bool _busy = false;
    bool _write_in_progress = false;
};

class AnalogInputWorker : public AnalogWorkerBase {
    Q_OBJECT
public:
    // What a write_done answers. The tags are the analog-input panels' own,
    // so the panel routes a completion to the dialog that sent it without
    // translating.
    enum Operation {
        OpWriteOffsets = ai::OpWriteOffsets,
        OpWriteGains = ai::OpWriteGains,
        OpWriteAlarmConfig = ai::OpWriteAlarmConfig,
        OpResetAlarmCounter = ai::OpResetAlarmCounter,
    };

    // Held on while a counter-reset coil pulses.
    static constexpr int COIL_HOLD_MS = 50;

    // How a channel's gain (a float over two registers) goes out.
    enum class GainWrite {
        // Two Write Single Register requests, each with the register retry.
        SingleRegisters,
        // One Write Multiple Registers request of both words, one attempt:
        // the module never holds half of a new gain.
        OneRequest,
    };

    // What the message of an offset register that could not be written
    // names besides the reason.
    enum class OffsetFailureNames {
        Register,  // the register's reference number (4xxxx)
        Channel,   // the channel number, 1 first
    };

    // The worker's reads, as the link rules tell them apart: the poll's
    // sensor, alarm and value steps, and the configuration reads on request.
    // The reads on request carry the analog blocks' tags (read_refused).
    enum class Read {
        Poll = 0,
        Offsets = int(AiBlock::Offsets),
        Gains = int(AiBlock::Gains),
        AlarmConfig = int(AiBlock::AlarmConfig),
        LatchedAlarms = int(AiBlock::LatchedAlarms),
        AlarmCounters = int(AiBlock::AlarmCounters),
    };

    struct ModuleTraits {
        int channels = 4;
        AiRegisterBlocks blocks;
        // Raw register value / raw_divisor is the reported value (mV -> V,
        // uA -> mA).
        double raw_divisor = 1000.0;
        // Alarm limits a write accepts, per channel; a channel past the end
        // takes the signed 16-bit range.
        QList<QPair<int, int>> alarm_limits;
        // Consecutive good reads that end an outage.
        int recovery_reads = 1;
        // Raw registers hold unsigned counts (a range beyond 32767) rather
        // than signed values.
        bool raw_unsigned = false;
        // The alarm settings are read one register per request, channel by
        // channel (a module that refuses block reads there).
        bool alarm_reads_per_register = false;
        // What the reads of the offsets, the latched alarms and the alarm
        // counters make of a short answer. The gain and alarm-setting reads
        // are not here: a channel's value needs all of its words, so a
        // short answer to them always fails.
        struct ShortAnswers {
            ShortAnswer offsets = ShortAnswer::ShorterList;
            ShortAnswer latched_alarms = ShortAnswer::ShorterList;
            ShortAnswer alarm_counters = ShortAnswer::ShorterList;
        };
        ShortAnswers short_answers;

        // Write pacing: attempts of one register write, the pause after a
        // failed attempt, and the pause after each register (a channel's gain
        // pair counts as one) written.
        int write_attempts = 3;
        int retry_pause_ms = 150;
        int write_pause_ms = 100;
        GainWrite gain_write = GainWrite::SingleRegisters;
        OffsetFailureNames offset_failure_names = OffsetFailureNames::Register;
        // Its gains are only ever written as the second half of a
        // calibration, right behind its offsets: a gain write that fails
        // names the offsets that went in just before it.
        bool gains_follow_offsets = false;
        // A float pair reads in the module's word order when that reading is
        // a finite number within +-float_limit, else swapped. Gains written
        // must lie within the bound as well, so that they read back as sent.
        double float_limit = FLOAT_PLAUSIBLE_LIMIT;
        // When neither word order is plausible: true takes the swapped reading
        // as it is (the module's own codec), false gives no value (NaN).
        bool keep_implausible_swapped = false;

        // Link state: the reads whose comm_recovered goes ahead of their data
        // when they end an outage (the others report it after the data, and
        // in the poll after the poll time), and whether an outage still open
        // survives a re-attach (the first good read after refresh at the same
        // unit id then ends it with comm_recovered).
        QList<Read> recovered_before_data;
        bool outage_survives_configure = false;
    };

    explicit AnalogInputWorker(const ModuleTraits &traits);

    // The gain write of every analog-input module, also of one whose worker
    // is not this class (the load cell): one float per channel, two
    // registers each from first_address, low word first. Every gain is
    // checked against float_limit and encoded before the first register is
    // written; write_pair then writes each channel's pair as the module
    // takes it, and the module's pause follows each pair. A pair that cannot
    // be written ends the write with write_pair's text; write_pair is given
    // what of the run went in before it (`went_in`, writes made ahead of the
    // gains, then the channels before it) and what would come after it.
    struct GainWriteOutcome {
        bool ok = false;
        QString text;
    };
    using PairWriter = std::function<bool(int channel, int address, const WordPair &pair, const QStringList &before,
                                          const QStringList &after, QString *error)>;
    static GainWriteOutcome write_gain_registers(const QList<double> &gains, int first_address, double float_limit,
                                                 int pause_ms, const PairWriter &write_pair,
                                                 const QStringList &went_in = {});
    // A pair as two single-register writes through write_word, between_ms
    // after the first; a word that fails is worded once by write_word
    // (*text, for the write `doing` with `went_in` before it and `not_sent`
    // after it, the other word among them); a second word that fails sets
    // *half_written (when given) and says so in *error. gain_name: how texts
    // name the gain.
    using WordWriter = std::function<bool(int address, quint16 word, const QString &doing, const QStringList &went_in,
                                          const QStringList &not_sent, QString *text)>;
    static bool write_gain_words(const WordWriter &write_word, int address, const WordPair &pair,
                                 const QString &gain_name, int between_ms, const QStringList &before,
                                 const QStringList &after, QString *error, bool *half_written);
    // "gain" on a one-channel module, else "gain of channel n".
    static QString gain_name(int channel, int channels);

    const ModuleTraits &traits() const { return _traits; }
    int channels() const { return _traits.channels; }
    bool use_float() const { return _use_float.load(); }
    // The limits a write accepts for channel index ch.
    QPair<int, int> alarm_limits(int ch) const;

public Q_SLOTS:
    // Same as request_stop(): later requests stop at their guard.
    void stop() { request_stop(); }
    // Float values (two registers per channel) or raw signed values.
    // Takes effect at the next value step of the poll.
    void set_float_mode(bool use_float) { _use_float.store(use_float); }

    void read_holdings();
    void read_gains();
    void read_alarm_config();
    void read_ai_alarm_latched_status();
    void read_ai_alarm_counters();

    // One offset per channel, channel 1 first, each -32768..32767.
    void write_holdings(const QList<int> &signed_values);
    // One gain per channel, channel 1 first: finite, within the module's
    // float bound (so that they read back as written). A gain that is not known (NaN) or
    // infinite refuses the whole write.
    void write_gains(const QList<double> &gain_values);
    // The same as the second half of a calibration, queued right behind its
    // offset write: a gain that fails names the offsets that write put in
    // before it (a gain write of its own says nothing went in before it).
    void write_gains_after_offsets(const QList<double> &gain_values);
    // One record per channel, channel 1 first: mode 0-4, limits within the
    // channel's range; every record is checked before the first write.
    void write_alarm_config(const QList<AlarmChannelConfig> &configs);
    // Pulse the alarm-counter reset coil of channel index 0..channels-1.
    void reset_ai_alarm_counter(int index);

Q_SIGNALS:
    // Channel 1 first. `carried`: how many channels, from channel 1, the
    // answer carried; only those have a value. Float mode pads the list to
    // one entry per channel with 0.0, raw mode holds exactly those.
    void analog_ready(const QList<double> &values, int carried);
    void sensor_ready(const QList<bool> &sensor_open);
    void ai_alarm_ready(const QList<bool> &alarm_active);
    void ai_alarm_latched_ready(const QList<bool> &latched);
    void ai_alarm_counter_ready(const QList<int> &counters);
    void holding_ready(const QList<int> &offsets);
    void gain_ready(const QList<double> &gains);
    void alarm_ready(const QList<AlarmChannelConfig> &configs);

protected:
    // A module that reads one more block in the value step (an output's
    // read-back) makes that read here: worker thread, right after the value
    // read, under the same lock; the step fails when the read fails, and
    // then the values are withheld as well. `what` names it in the failure
    // text. Nothing by default.
    virtual std::optional<ModbusResult> read_with_values(bool as_float, QString *what)
    {
        Q_UNUSED(as_float);
        Q_UNUSED(what);
        return std::nullopt;
    }
    // Emits the extra read's data, after analog_ready.
    virtual void emit_with_values(const ModbusResult &result, bool as_float)
    {
        Q_UNUSED(result);
        Q_UNUSED(as_float);
    }

    int poll_step_count() const override { return 2; }
    bool poll_step(int step) override;
    // The poll time is the duration of the value step.
    bool step_timed(int step) const override { return step == 1; }

private:
    bool poll_inputs();
    bool poll_values();
    // Guard of the writes; answers write_done itself when refusing.
    bool may_write(Operation op);
    // One register of a batch, `named` as the texts name it ("the alarm
    // mode of channel 1 (register 40661)"); answers write_done with the
    // failure text, which names the writes of the batch before and after it.
    bool write_one(Operation op, int address, quint16 word, const QString &named, const QStringList &before,
                   const QStringList &after);
    // One channel's gain pair as the module takes it; *error on failure,
    // naming the writes of the run before and after it.
    bool write_gain_pair(int address, const WordPair &pair, const QStringList &before, const QStringList &after,
                         QString *error);
    // A float pair in the module's codec; NaN when it has no value.
    double decode_float(quint16 r1, quint16 r2) const;
    // The data signals of a good read, with comm_recovered on the side the
    // module orders for that read.
    template <typename Emit> void deliver(Read read, Emit emit_data);

    const ModuleTraits _traits;
    std::atomic_bool _use_float{false};
    // The offsets the latest offset write put in (all of them, or those
    // before the one that failed), for the gain write of the same
    // calibration that follows it (write_gains_after_offsets, or every gain
    // write where gains_follow_offsets); emptied by every offset write and
    // taken by the next gain write.
    QStringList _offsets_in;
    // The latest offset write, where it did not go through: whether it sent
    // anything; nullopt after one that went in. Taken by the next gain write
    // as _offsets_in is.
    std::optional<WriteWentOut> _offsets_failed;
    void _write_gains(const QList<double> &gain_values, bool after_offsets);
    // A gain write's outcome told after the failure of the offset write of
    // its calibration (`offsets_went_out`: what of that went out), as the
    // sentence that follows it: "<the gain of channel 1 (registers
    // 40621-40622), ...> went in after it."; where nothing of the gains went
    // out, that they were not sent (or, where the offsets sent nothing
    // either, the gains' own words); else "Then " and the gains' own words.
    QString _gains_after_failed_offsets(const GainWriteOutcome &outcome, WriteWentOut offsets_went_out) const;
};

} // namespace orlune
