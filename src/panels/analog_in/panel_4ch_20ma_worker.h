#pragma once
// Bus worker of the 4-20 mA input modules (four channels here; the larger
// modules of the family derive with their channel count). One per panel, in the
// panel's worker thread; the panel reaches it only through queued requests
// and hears from it only through the signals below.
//
// Live data is read in a two-step poll cycle: step 0 the sensor-open and
// alarm-active bits, step 1 the values (raw or float). Offsets, gains,
// alarm configuration, latched alarms and alarm counters are read on request
// and take part in the same link bookkeeping: every failed read emits
// comm_error, the first good read after failures comm_recovered (after the
// read's data). Writes report only through write_done, tagged with their
// Operation, and never count as link failures.
//
// A value that cannot be read is NaN in analog_ready and gain_ready (a float
// pair that is not a plausible number in either word order, or a channel the
// answer did not cover); the panel shows it as invalid.

#include "panels/common/alarm_channel_config.h"
#include "panels/common/analog_input_panel.h"
#include "panels/analog_in/panel_4ch_20ma_map.h"
#include "panels/common/panel_worker_base.h"

#include <QList>

#include <atomic>
#include <mutex>

namespace orlune {

class Ai4_20maWorker : public PanelWorkerBase {
    Q_OBJECT
public:
    // What a write_done answers.
    // The tags are the analog-input panels' own, so the panel routes a
    // completion to the dialog that sent it without translating.
    enum Operation {
        OpWriteOffsets = ai::OpWriteOffsets,
        OpWriteGains = ai::OpWriteGains,
        OpWriteAlarmConfig = ai::OpWriteAlarmConfig,
        OpResetAlarmCounter = ai::OpResetAlarmCounter,
    };

    // Attempts of one register write, pause after a failed attempt, and the
    // pauses the module needs after each write (a channel's gain pair) and
    // while a reset coil is held on.
    static constexpr int WRITE_ATTEMPTS = 3;
    static constexpr int RETRY_PAUSE_MS = 150;
    static constexpr int WRITE_PAUSE_MS = 100;
    static constexpr int COIL_HOLD_MS = 50;

    Ai4_20maWorker();

    // Channels of the module: every block holds one entry (two for the float
    // blocks) per channel, so the same worker serves the larger modules.
    int channel_count() const { return _channels; }

    bool use_float() const { return _use_float.load(); }

public Q_SLOTS:
    // Same as request_stop(): later requests stop at their guard.
    void stop() { request_stop(); }
    // Float values (two registers per channel) or raw signed values in uA.
    // Takes effect at the next value step of the poll.
    void set_float_mode(bool use_float) { _use_float.store(use_float); }

    void read_holdings();
    void read_gains();
    void read_alarm_config();
    void read_ai_alarm_latched_status();
    void read_ai_alarm_counters();

    // One offset per channel, channel 1 first, each -32768..32767.
    void write_holdings(const QList<int> &signed_values);
    // One gain per channel, channel 1 first: finite, within +-99999 (so that they read
    // back as written). A gain that is not known (NaN) refuses the write.
    void write_gains(const QList<double> &gain_values);
    // One record per channel, channel 1 first: mode 0-4, limits -32768..32767.
    void write_alarm_config(const QList<AlarmChannelConfig> &configs);
    // Pulse the alarm-counter reset coil of channel index 0-3.
    void reset_ai_alarm_counter(int index);

Q_SIGNALS:
    // One value per channel in mA, channel 1 first (raw mode: as many as answered).
    void analog_ready(const QList<double> &values);
    void sensor_ready(const QList<bool> &sensor_open);
    void ai_alarm_ready(const QList<bool> &alarm_active);
    void ai_alarm_latched_ready(const QList<bool> &latched);
    void ai_alarm_counter_ready(const QList<int> &counters);
    void holding_ready(const QList<int> &offsets);
    void gain_ready(const QList<double> &gains);
    void alarm_ready(const QList<AlarmChannelConfig> &configs);

protected:
    explicit Ai4_20maWorker(int channels);

    int poll_step_count() const override { return 2; }
    bool poll_step(int step) override;
    // The poll time is the duration of the value step.
    bool step_timed(int step) const override { return step == 1; }

private:
    bool poll_inputs();
    bool poll_values();
    // Guard of the reads: false when the worker must not touch the bus.
    bool may_read() const;
    // Guard of the writes; answers write_done itself when refusing.
    bool may_write(Operation op);
    void fail_read(const QString &what, const ModbusResult &result);
    // One register of a batch; answers write_done with the failure text.
    bool write_one(Operation op, int address, quint16 word);

    const int _channels;
    std::atomic_bool _use_float{false};
    bool _busy = false;
    bool _write_in_progress = false;
    // Held around each read's requests and around a whole write batch, so no
    // other request of this worker falls between the writes of a batch.
    std::mutex _lock;
};

} // namespace orlune
