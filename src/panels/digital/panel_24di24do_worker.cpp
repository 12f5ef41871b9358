#include "panels/digital/panel_24di24do_worker.h"

#include "core/scramble.h"

#include <QElapsedTimer>

namespace orlune {

namespace {
OutputModuleWorker::Layout di24do_layout()
{
    OutputModuleWorker::Layout l = OutputModuleWorker::Layout::outputs(
        di24do::DO_ADDR, di24do::DO_LENGTH, di24do::RELAY_ON_DELAY_ADDR, di24do::RELAY_OFF_DELAY_ADDR);
    // The module takes each delay register at once: one write per register,
    // back to back.
    l.delay_pacing = RelayDelayBlock::Pacing{1, 0, 0};
    return l;
}
} // namespace

Di24d24ModbusWorker::Di24d24ModbusWorker() : OutputModuleWorker(di24do_layout())
{
    connect(this, &OutputModuleWorker::status_ready, this, &Di24d24ModbusWorker::do_status_ready,
            Qt::DirectConnection);
    // Inputs and outputs keep alternating across a re-attach or refresh: a
    // host that refreshes more often than the poll ticks never starves the
    // outputs, whose status alone ends an outage.
    set_keep_cycle_on_configure(true);
}

bool Di24d24ModbusWorker::poll_step(int step)
{
    return step == 0 ? read_inputs() : read_outputs();
}

bool Di24d24ModbusWorker::read_inputs()
{
    QElapsedTimer clock;
    clock.start();
    const ModbusResult r = client()->read_discrete_inputs(di_address(), di_length(), unit_id());
    if (!r.is_ok() || r.bits.size() < di_length()) {
        report_comm_failure(SL("Reading the input states (inputs %1-%2) failed: %3")
                                .arg(di24do::di_ref(di_address()))
                                .arg(di24do::di_ref(di_address() + di_length() - 1))
                                .arg(r.is_ok() ? SL("short answer") : r.describe()));
        return false;
    }
    if (stopped())
        return true;
    // The answer is padded to whole bytes.
    Q_EMIT di_status_ready(QList<bool>(r.bits.begin(), r.bits.begin() + di_length()));
    Q_EMIT timing_ready(static_cast<double>(clock.nsecsElapsed()) / 1.0e6);
    report_comm_success();
    return true;
}

void Di24d24ModbusWorker::read_latch_inputs()
{
    if (!can_use_bus())
        return;
    const ModbusResult r = client()->read_discrete_inputs(di24do::DI_LATCH_STATUS_ADDR, di_length(), unit_id());
    if (!judge(r, SL("the latched inputs")))
        return;
    const auto n = qMin<qsizetype>(di_length(), r.bits.size());
    Q_EMIT latch_ready(QList<bool>(r.bits.begin(), r.bits.begin() + n));
    report_comm_success();
}

void Di24d24ModbusWorker::read_latch_counters()
{
    if (!can_use_bus())
        return;
    const ModbusResult r = client()->read_input_registers(di24do::LATCH_COUNTER_ADDR, di_length(), unit_id());
    if (!judge(r, SL("the latch counters")))
        return;
    QList<int> counters;
    for (int i = 0; i < di_length() && i < r.registers.size(); ++i)
        counters.append(int(r.registers[i] & 0xFFFF));
    Q_EMIT latch_counter_ready(counters);
    report_comm_success();
}

void Di24d24ModbusWorker::reset_latch_counter(int index)
{
    if (!can_use_bus()) {
        report_write(OpLatchReset, false, SL("The module is not connected; no latch was reset."));
        return;
    }
    if (index < 0 || index >= di_length()) {
        report_write(OpLatchReset, false, SL("There is no input %1 on this module (1-%2).").arg(index + 1).arg(di_length()));
        return;
    }
    const int coil = di24do::LATCH_RESET_COIL_ADDR + index;
    QString error;
    // Both writes must land: a reset coil left on keeps the counter at zero.
    if (write_two_step_coil(coil, &error, di24do::LATCH_RESET_HOLD_MS))
        report_write(OpLatchReset, true, SL("The latch counter of input %1 was reset.").arg(index + 1));
    else
        report_write(OpLatchReset, false,
                     SL("Resetting the latch counter of input %1 (coil %2) failed: %3")
                         .arg(index + 1)
                         .arg(di24do::coil_ref(coil))
                         .arg(error));
}

} // namespace orlune
