#include "panels/digital/panel_24di24do_worker.h"

#include "core/scramble.h"
#include "modbus/wire_ledger.h"

namespace orlune {

namespace {
OutputModuleWorker::Layout di24do_layout()
{
    OutputModuleWorker::Layout l = OutputModuleWorker::Layout::outputs(
        di24do::DO_ADDR, di24do::DO_LENGTH, di24do::RELAY_ON_DELAY_ADDR, di24do::RELAY_OFF_DELAY_ADDR);
    // The module takes each delay register at once: one write per register,
    // back to back.
    l.delay_writes = RelayDelayBlock::WriteRules{1, 0, 0};
    return l;
}
} // namespace

Di24d24ModbusWorker::Di24d24ModbusWorker()
    : OutputModuleWorker(di24do_layout()),
      _latches(di24do::DI_LATCH_STATUS_ADDR, di24do::LATCH_COUNTER_ADDR, di24do::LATCH_RESET_COIL_ADDR,
               di24do::DI_LENGTH, di24do::LATCH_RESET_HOLD_MS, /*reads_recover=*/false)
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
    // Fewer input states than asked give a shorter list.
    return read_bit_states(BitTable::DiscreteInputs, di_address(), di_length(),
                           SL("the input states (inputs %1-%2)")
                               .arg(di24do::di_ref(di_address()))
                               .arg(di24do::di_ref(di_address() + di_length() - 1)),
                           [this](const QList<bool> &bits) { Q_EMIT di_status_ready(bits); });
}

void Di24d24ModbusWorker::read_latch_inputs()
{
    _latches.read_states(*this, [this](const QList<bool> &bits) { Q_EMIT latch_ready(bits); });
}

void Di24d24ModbusWorker::read_latch_counters()
{
    _latches.read_counters(*this, [this](const QList<int> &counters) { Q_EMIT latch_counter_ready(counters); });
}

void Di24d24ModbusWorker::reset_latch_counter(int index) { _latches.reset(*this, index); }

void Di24d24ModbusWorker::read_back()
{
    // The latch reads it does not reach are told (latch_read_dropped): the
    // counters' (`counters_too`) and the states'.
    const auto dropped = [this](bool counters_too) {
        if (counters_too)
            Q_EMIT latch_read_dropped(true);
        Q_EMIT latch_read_dropped(false);
    };
    // A poll queued ahead of it timed out: the reads would go out over the
    // silence the panel now shows.
    if (in_outage()) {
        dropped(true);
        return;
    }
    // Each read waits for the one before to be answered: after a silence
    // the rest would only wait out their time-outs over it.
    const auto unanswered = [this] {
        const std::shared_ptr<const WireLedger> ledger = client() ? client()->wire_ledger() : nullptr;
        const quint64 mine = WireLedger::last_ended_here();
        const std::optional<int> run = ledger && mine ? ledger->run_ending_at(mine) : std::nullopt;
        return run && *run > 0;
    };
    const quint64 before = WireLedger::last_ended_here();
    read_relay_delay();
    if (!can_use_bus() || (WireLedger::last_ended_here() != before && unanswered())) {
        dropped(true);
        return;
    }
    const quint64 middle = WireLedger::last_ended_here();
    read_latch_counters();
    if (!can_use_bus() || (WireLedger::last_ended_here() != middle && unanswered())) {
        dropped(false);
        return;
    }
    read_latch_inputs();
}

} // namespace orlune
