#pragma once
// Bus worker of the universal I/O module (four 4-20 mA inputs, four digital
// inputs of which DI1 and DI2 count, four relays).
//
// The analog side is the shared analog-input worker over the module's map
// (offsets, gains, alarm settings with the driven output, latched alarms,
// alarm counters, raw or float values); the counting inputs' details, the
// latched inputs and their resets are the shared digital-input worker's,
// run as a part of this one; the alarm ON/OFF delays go through the shared
// delay block (all values checked before the first write, three attempts
// per register, a batch that has begun runs to its end whatever a stop
// says).
//
// The poll runs a three-step cycle, one step per tick: the input states with
// the sensor-open and alarm bits (discrete inputs 0, 620, 600), the relay
// coils, the analog values. A poll read that fails (an exception reply, a
// corrupt answer, no answer in time, a lost link) is a comm_error; one the
// module does not answer ends its step, told before anything else goes
// out. The digital-input part, handed this worker's link before each of
// its slots, never opens the link's door a loss of the poll closed. A read on
// request (offsets, gains, alarm settings, latched alarms, alarm counters,
// alarm delays, latched inputs, latch counters, the counting inputs'
// details) that the module answers with an exception, or too short for the
// block where the block needs every word (gains, alarm settings, alarm
// delays, the counting inputs' details), is a refused read: read_refused
// with the block's tag, the outage state and the poll left alone. The
// details poll tells nothing of the link (the status poll does): no answer
// or a corrupt one ends it without a record. Every other read on request
// that goes unanswered (no answer in time, a lost link) is
// request_unanswered alone, for the panel's one count of its requests (one
// silence is no loss); a corrupt answer to one is a comm_error. A good read
// on request counts towards the end of an outage, but for the details and
// the alarm delays, whose answers touch no outage (the panel's count ends
// it). Two good reads in a row end an outage (comm_recovered). Writes
// answer exactly once with write_done, tagged by operation; a write refused
// at entry (stopped, no client) answers false with one text, whichever part
// runs it. A relay, input-mode or pulses-per-revolution write that the bus
// refuses also emits comm_error, so the panel treats it as a lost link; it
// does not count as a failed read. Pulses per revolution are signed 16-bit
// words.
//
// Threading as for every PanelWorkerBase: the worker lives in its own
// thread and is reached only through queued calls.

#include "panels/common/analog_input_worker.h"
#include "panels/common/digital_input_worker.h"
#include "panels/common/relay_delay_block.h"
#include "panels/common/relay_switch.h"
#include "panels/uio/panel_uio444_map.h"

#include <QList>

#include <atomic>
#include <memory>

namespace orlune {

class Uio444Worker : public AnalogInputWorker {
    Q_OBJECT
public:
    // Write operations as reported by write_done, besides the analog ones
    // (ai::WriteOp) and the latch reset (DigitalInputWorker::OpLatchReset).
    enum Op {
        OpWriteDiMode = DigitalInputWorker::OpWriteMode,
        OpWriteDiPpr = DigitalInputWorker::OpWritePpr,
        OpLatchReset = DigitalInputWorker::OpLatchReset,
        OpWriteRelay = 180,
        OpWriteAllRelays = 181,
        OpWriteAlarmDelays = 182,
        OpWriteAlarmDelaySingle = 183,
    };

    Uio444Worker();

    // The tags of read_refused: the analog blocks (AiBlock, the alarm delays
    // among them), and the digital part's own (DigitalRead, from 100 on).

    int di_length() const { return uio444::DI_LENGTH; }
    // Shared with the panel: set when it asks for details, cleared when the
    // details poll ends.
    void set_details_flag(std::shared_ptr<std::atomic_bool> flag);
    // The alarm ON/OFF delay registers and how they are written.
    const RelayDelayBlock &delay_block() const { return _delays; }

public Q_SLOTS:
    // As request_stop(), for the digital-input part too: a details poll
    // under way ends between two of its requests. Any thread.
    void stop()
    {
        request_stop();
        _di->request_stop();
    }

    void poll_details();
    void read_latch_inputs();
    void read_latch_counters();
    void reset_latch_counter(int index);
    void write_di_mode(int register_offset, int value);
    void write_di_ppr(int register_offset, int value);

    void read_alarm_delay();
    // One record per analog input, channel 1 first.
    void write_alarm_delay(const QList<orlune::ChannelDelay> &configs);
    void write_alarm_delay_single(int channel_index, int on_delay, int off_delay);

    // Relay index 0-3.
    void write_relay(int index, bool state);
    void write_all_relays(bool state);

Q_SIGNALS:
    void di_ready(const QList<bool> &states);
    void relay_ready(const QList<bool> &states);
    void details_ready(const orlune::DiDetails &details);
    void latch_ready(const QList<bool> &latched);
    void latch_counter_ready(const QList<int> &counters);
    void alarm_delay_ready(const QList<orlune::ChannelDelay> &configs);

protected:
    int poll_step_count() const override { return 3; }
    bool poll_step(int step) override;
    // The poll time is the duration of the value step.
    bool step_timed(int step) const override { return step == 2; }

private:
    bool poll_inputs();
    bool poll_relays();
    // Hands this worker's link, unit id, session and stop state to the
    // digital-input part before it runs.
    DigitalInputWorker *di_part();
    bool refuse_write(int op);
    DigitalInputWorker *_di = nullptr;
    // Set while the digital-input part runs a mode or pulses-per-revolution
    // write: its comm_error then reports the write, not a failed read.
    bool _di_writing = false;
    RelayDelayBlock _delays;
    // The four relays; no answer names the relay, the state or the unit.
    RelaySwitch _relays;
};

} // namespace orlune
