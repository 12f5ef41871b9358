#pragma once
// Bus worker of the 24DI/24DO module: the shared output-module worker over
// the 24 output coils and their ON/OFF delays, plus the 24 inputs, their
// latched states, latch counters and latch-counter resets.
//
// The poll alternates one block per request: the inputs (di_status_ready),
// then the outputs (do_status_ready), each followed by timing_ready. A good
// output write (FC 5 or FC 15) is followed at once by one more poll step,
// whichever block's turn it is; a re-attach or refresh does not restart the
// alternation. Every failed poll, latch read or output write is one
// comm_error; there is no recovery signal of its own use: the panel learns
// that the link is back from the next output status. Delays are read in two
// blocks and written ON1, OFF1 ... ON24, OFF24, one register at a time,
// once each with no pause; every value is checked before the first write.
// A delay read left unanswered is no comm_error: the panel's count of its
// requests weighs it. The read-backs queued after a write (read_back, the
// timed re-read of a delay list) rest when their turn comes in an outage;
// read_back stops at its first read that goes unanswered and tells each
// latch read it does not reach (latch_read_dropped).
// The latches are the shared digital-input latch block: a latch-counter
// reset succeeds only when both its on and its off write did.

#include "panels/common/digital_input_worker.h"
#include "panels/common/output_module_worker.h"
#include "panels/digital/panel_24di24do_map.h"

namespace orlune {

class Di24d24ModbusWorker : public OutputModuleWorker {
    Q_OBJECT
public:
    enum { OpLatchReset = DiLatchBlock::OpLatchReset };
    static constexpr int RELAY_ON_DELAY_ADDR = di24do::RELAY_ON_DELAY_ADDR;
    static constexpr int RELAY_OFF_DELAY_ADDR = di24do::RELAY_OFF_DELAY_ADDR;

    Di24d24ModbusWorker();

    int di_address() const { return di24do::DI_STATUS_ADDR; }
    int di_length() const { return di24do::DI_LENGTH; }

public Q_SLOTS:
    void read_latch_inputs();
    void read_latch_counters();
    // What a good write is followed by: the delays, then the latch counters
    // and the latched states, so the dialogs show what the module now
    // holds. Queued while the panel counted the link up: when its turn
    // comes in an outage reported since (a poll that timed out meanwhile),
    // it sends nothing, as a poll would.
    void read_back();
    // Pulse the reset coil of input index + 1's latch counter.
    void reset_latch_counter(int index);

Q_SIGNALS:
    // Input states, input 1 first.
    void di_status_ready(const QList<bool> &bits);
    // Output states, output 1 first (the base's status_ready passed on).
    void do_status_ready(const QList<bool> &bits);
    void latch_ready(const QList<bool> &bits);
    // Latch counters, unsigned 16-bit.
    void latch_counter_ready(const QList<int> &counters);
    // read_back stopped before its read of the latch counters (`counters`)
    // or of the latched states: that read does not go out.
    void latch_read_dropped(bool counters);

protected:
    int poll_step_count() const override { return 2; }
    bool poll_step(int step) override;
    void after_output_write() override { run_poll_step(); }

private:
    bool read_inputs();
    DiLatchBlock _latches;
};

} // namespace orlune
