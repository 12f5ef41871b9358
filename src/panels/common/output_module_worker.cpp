#include "panels/common/output_module_worker.h"

#include "core/scramble.h"
#include "modbus/link_door.h"
#include "panels/common/panel_helpers.h"
#include "panels/common/relay_switch.h"

#include <QThread>

namespace orlune {

OutputModuleWorker::OutputModuleWorker(Layout layout)
    : _layout(std::move(layout)),
      _delays(_layout.output_count, _layout.on_delay_addr, _layout.off_delay_addr, _layout.output_word),
      _hso(_layout.hso_channels, _layout.mode_failure_ends_pass)
{
    if (_layout.output_word.isEmpty())
        _layout.output_word = SL("output");
    _delays.set_write_rules(_layout.delay_writes);
    // Every failed read or output write is one link report; delay writes
    // answer through write_done alone.
    set_report_every_failure(true);
    set_recovery_reads(1);
    set_writes_feed_link_state(false);
}

OutputModuleWorker::Layout OutputModuleWorker::Layout::outputs(int coil_addr, int count, int on_addr, int off_addr)
{
    Layout l;
    l.output_coil_addr = coil_addr;
    l.output_count = count;
    l.on_delay_addr = on_addr;
    l.off_delay_addr = off_addr;
    return l;
}

void OutputModuleWorker::follow_owner()
{
    if (_owner && (client() != _owner->client() || unit_id() != _owner->unit_id()
                   || session() != _owner->session()))
        configure(_owner->client(), _owner->unit_id(), _owner->session());
}

QString OutputModuleWorker::output_name(int index) const
{
    return SL("%1 %2").arg(_layout.output_word).arg(index + 1);
}

bool OutputModuleWorker::poll_step(int step)
{
    Q_UNUSED(step);
    if (!read_outputs())
        return false;
    // The link just answered; the pass shares the step so that a slow link
    // never has a second tick queued behind it.
    if (!_layout.hso_channels.isEmpty() && !stopped())
        poll_hso_status();
    return true;
}

bool OutputModuleWorker::read_outputs()
{
    // Fewer output states than asked give a shorter list: the panel updates
    // the outputs it covers.
    return read_bit_states(BitTable::Coils, start_address(), point_length(), SL("the output states"),
                           [this](const QList<bool> &bits) { Q_EMIT status_ready(bits); });
}

void OutputModuleWorker::poll_hso_status()
{
    // No answer at all ends the pass silently: the coil poll reports the link.
    if (const std::optional<QList<HsoStatus>> all = _hso.run(*this))
        Q_EMIT hso_status_ready(*all);
}

void OutputModuleWorker::write_single(int index, bool state)
{
    follow_owner();
    // The click has already toggled the button: a switch not sent puts it back.
    if (!can_use_bus() || index < 0 || index >= point_length()) {
        Q_EMIT write_failed(index, state);
        return;
    }
    const ModbusResult r = client()->write_coil(start_address() + index, state, unit_id());
    if (!r.is_ok()) {
        const QString text = switch_failed_text(switching_words(output_name(index), state), r);
        // A link that is gone is the bigger news; a refused write is first
        // of all that one button.
        if (r.is_link_failure()) {
            report_comm_failure(text, comm_failure_kind(r), FailedRequest::Write);
            Q_EMIT write_failed(index, state);
        } else {
            Q_EMIT write_failed(index, state);
            report_comm_failure(text, comm_failure_kind(r), FailedRequest::Write);
        }
        Q_EMIT switch_failed(text, went_out_of(r) == WriteWentOut::Some);
        return;
    }
    if (!stopped() && _layout.read_back_after_write) {
        // The read-back is a poll: its silence is judged before what waits
        // behind it on the link goes out.
        const TurnKeeper judged_first;
        after_output_write();
    }
}

void OutputModuleWorker::write_all(bool state)
{
    follow_owner();
    if (!can_use_bus())
        return;
    const ModbusResult r =
        client()->write_coils(start_address(), QVector<bool>(point_length(), state), unit_id());
    if (!r.is_ok()) {
        const QString text =
            switch_failed_text(switching_words(SL("all %1s").arg(_layout.output_word), state), r);
        report_comm_failure(text, comm_failure_kind(r), FailedRequest::Write);
        Q_EMIT switch_failed(text, went_out_of(r) == WriteWentOut::Some);
        return;
    }
    if (!stopped() && _layout.read_back_after_write) {
        // The read-back is a poll: its silence is judged before what waits
        // behind it on the link goes out.
        const TurnKeeper judged_first;
        after_output_write();
    }
}

void OutputModuleWorker::read_relay_delay()
{
    // A refusal: the module is there without the delays, no lost link, the
    // poll goes on; no answer is the panel's count's to weigh.
    _delays.read_and_report(*this, [this](const QList<ChannelDelay> &d) { Q_EMIT relay_delay_ready(d); });
}

void OutputModuleWorker::reread_relay_delay()
{
    // A poll that timed out while this read waited its turn has taken the
    // panel offline: the read would go out over the silence it shows.
    if (in_outage())
        return;
    read_relay_delay();
}

void OutputModuleWorker::write_relay_delay(const QList<ChannelDelay> &configs)
{
    const QString error = _delays.write_all(*this, configs);
    report_write(OpWriteRelayDelays, error.isEmpty(), error.isEmpty() ? _delays.all_written_text() : error);
}

void OutputModuleWorker::write_single_relay_delay(int channel_index, int on_delay, int off_delay)
{
    const QString error = _delays.write_single(*this, channel_index, on_delay, off_delay);
    report_write(OpWriteRelayDelaySingle, error.isEmpty(),
                 error.isEmpty() ? _delays.one_written_text(channel_index) : error);
}

} // namespace orlune
