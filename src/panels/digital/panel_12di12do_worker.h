#pragma once
// Bus worker of the twelve-input twelve-output module (12DI/12DO): the
// 4DI/4DO worker over this module's map, with twelve inputs (counting
// inputs 1, 2, 5 and 6), twelve outputs and their ON/OFF delays.
//
// The poll alternates one read per tick: the twelve inputs
// (di_status_ready), then the twelve output coils (do_status_ready), each
// followed by timing_ready. A configure() (attach, refresh) leaves the cycle
// where it stood: the next poll reads what is due. Every failed read is one comm_error; the first
// good read after failures is comm_recovered, before a poll's data.
//
// Outputs are switched without a read-back and without a success report:
// the next coil read of the poll shows them. A single output that was not
// switched (refused, failed) comes back as write_failed(index, state) so the
// panel can put its button back; a request that failed on the bus is also a
// comm_error (it does not count as a failed read). All outputs at once
// report a bus failure as comm_error. Every switch that went out and failed
// is also switch_failed, in the words its user is told.
//
// Modes, pulses per revolution, latch resets and delays answer through
// write_done, tagged with their operation; a latch reset succeeds only when
// both its on and its off write did, and a delay batch checks every value
// before the first register is written.

#include "panels/common/output_module_worker.h"
#include "panels/digital/panel_12di12do_map.h"
#include "panels/digital/panel_4di4do_worker.h"

namespace orlune {

class Dido12ModbusWorker : public Di4DoWorker {
    Q_OBJECT
public:
    static constexpr int RELAY_ON_DELAY_ADDR = dido12::RELAY_ON_DELAY_ADDR;
    static constexpr int RELAY_OFF_DELAY_ADDR = dido12::RELAY_OFF_DELAY_ADDR;

    explicit Dido12ModbusWorker(QObject *parent = nullptr);

public Q_SLOTS:
    // Switch output index + 1 (FC 5 at coil do_address() + index).
    void write_single(int index, bool state);
    // Switch every output to `state` with one FC 15 request.
    void write_all(bool state);

Q_SIGNALS:
    // Output states from the poll, output 1 first.
    void do_status_ready(const QList<bool> &bits);
    // Output index + 1 was not switched to `state`.
    void write_failed(int index, bool state);
    // A switch that failed, in the words its user is told, and whether its
    // request went out at all.
    void switch_failed(const QString &message, bool went_out);

private:
    // The output modules' writes, without their read-back.
    OutputModuleWorker _outputs;
};

} // namespace orlune
