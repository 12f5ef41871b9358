#include "panels/common/output_module_worker.h"

#include "core/scramble.h"

#include <QElapsedTimer>
#include <QThread>

namespace orlune {

namespace {

QString state_word(bool state) { return state ? SL("on") : SL("off"); }

bool delay_fits(int value) { return value >= 0 && value <= 0xFFFF; }

int hr_ref(int address) { return 40001 + address; }

QString refusal_text() { return SL("The module is not connected; no delay was written."); }

} // namespace

OutputModuleWorker::OutputModuleWorker(Layout layout) : _layout(std::move(layout))
{
    if (_layout.output_word.isEmpty())
        _layout.output_word = SL("output");
    // Every failed read or output write is one link report; delay writes
    // answer through write_done alone.
    set_report_every_failure(true);
    set_recovery_reads(1);
    set_writes_feed_link_state(false);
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
    QElapsedTimer clock;
    clock.start();
    const ModbusResult r = client()->read_coils(start_address(), point_length(), unit_id());
    if (!r.is_ok() || r.bits.size() < point_length()) {
        report_comm_failure(SL("Reading the output states failed: %1")
                                .arg(r.is_ok() ? SL("short answer") : r.describe()));
        return false;
    }
    if (stopped())
        return true;
    // The answer is padded to whole bytes.
    Q_EMIT status_ready(QList<bool>(r.bits.begin(), r.bits.begin() + point_length()));
    Q_EMIT timing_ready(static_cast<double>(clock.nsecsElapsed()) / 1.0e6);
    report_comm_success();
    return true;
}

void OutputModuleWorker::poll_hso_status()
{
    if (!can_use_bus() || _layout.hso_channels.isEmpty())
        return;
    const ModbusClientPtr c = client();
    // No answer at all ends the pass silently: the coil poll reports the link.
    auto gone = [](const ModbusResult &r) { return r.is_link_failure() || r.is_timeout(); };
    QList<HsoStatus> all;
    for (const HsoChannelEntry &ch : _layout.hso_channels) {
        if (stopped())
            return;
        HsoStatus s;
        s.channel = ch.name;
        const ModbusResult m = c->read_holding_registers(ch.mode_addr, 1, unit_id());
        if (gone(m))
            return;
        if (m.is_ok() && !m.registers.isEmpty())
            s.mode = int(m.registers[0]);
        else if (_layout.mode_failure_ends_pass)
            return;
        const ModbusResult f = c->read_holding_registers(ch.freq_addr, 2, unit_id());
        if (gone(f))
            return;
        if (f.is_ok() && f.registers.size() >= 2)
            s.freq_hz = hso::join_frequency(f.registers[0], f.registers[1]);
        const ModbusResult d = c->read_holding_registers(ch.duty_addr, 1, unit_id());
        if (gone(d))
            return;
        if (d.is_ok() && !d.registers.isEmpty())
            s.duty_raw = int(d.registers[0]);
        if (s.mode == 2) {
            const ModbusResult e = c->read_coils(ch.enable_coil_addr, 1, unit_id());
            if (gone(e))
                return;
            if (e.is_ok() && !e.bits.isEmpty())
                s.enabled = e.bits[0];
        }
        all.append(s);
    }
    if (!stopped())
        Q_EMIT hso_status_ready(all);
}

void OutputModuleWorker::write_single(int index, bool state)
{
    if (!can_use_bus())
        return;
    if (index < 0 || index >= point_length()) {
        Q_EMIT write_failed(index, state);
        return;
    }
    const ModbusResult r = client()->write_coil(start_address() + index, state, unit_id());
    if (!r.is_ok()) {
        const QString text =
            SL("Switching %1 %2 failed: %3").arg(output_name(index), state_word(state), r.describe());
        // A link that is gone is the bigger news; a refused write is first
        // of all that one button.
        if (r.is_link_failure()) {
            report_comm_failure(text);
            Q_EMIT write_failed(index, state);
        } else {
            Q_EMIT write_failed(index, state);
            report_comm_failure(text);
        }
        return;
    }
    if (!stopped())
        read_outputs();
}

void OutputModuleWorker::write_all(bool state)
{
    if (!can_use_bus())
        return;
    const ModbusResult r =
        client()->write_coils(start_address(), QVector<bool>(point_length(), state), unit_id());
    if (!r.is_ok()) {
        report_comm_failure(SL("Switching all outputs %1 failed: %2").arg(state_word(state), r.describe()));
        return;
    }
    if (!stopped())
        read_outputs();
}

void OutputModuleWorker::read_relay_delay()
{
    if (!can_use_bus())
        return;
    const int count = point_length();
    const int on_addr = _layout.on_delay_addr;
    const int off_addr = _layout.off_delay_addr;
    const ModbusResult on = client()->read_holding_registers(on_addr, count, unit_id());
    // A second request on a link that just failed would only double the wait.
    const ModbusResult off =
        on.is_ok() && !stopped() ? client()->read_holding_registers(off_addr, count, unit_id()) : ModbusResult();
    if (stopped())
        return;
    for (const auto &[r, first] : {std::pair{&on, on_addr}, std::pair{&off, off_addr}}) {
        if (!r->is_ok() || r->registers.size() < count) {
            report_comm_failure(SL("Reading the relay delays (registers %1-%2) failed: %3")
                                    .arg(hr_ref(first))
                                    .arg(hr_ref(first + count - 1))
                                    .arg(r->is_ok() ? SL("short answer") : r->describe()));
            return;
        }
    }
    QList<ChannelDelay> configs;
    configs.reserve(count);
    for (int i = 0; i < count; ++i)
        configs.append({int(on.registers[i]), int(off.registers[i])});
    Q_EMIT relay_delay_ready(configs);
    report_comm_success();
}

QString OutputModuleWorker::check_delays(const QList<ChannelDelay> &configs, int first_channel) const
{
    for (int i = 0; i < configs.size(); ++i) {
        const QString name = output_name(first_channel + i);
        if (!delay_fits(configs[i].on_delay))
            return SL("The ON delay of %1 (%2) is outside 0-65535; nothing was written.")
                .arg(name)
                .arg(configs[i].on_delay);
        if (!delay_fits(configs[i].off_delay))
            return SL("The OFF delay of %1 (%2) is outside 0-65535; nothing was written.")
                .arg(name)
                .arg(configs[i].off_delay);
    }
    return {};
}

QString OutputModuleWorker::_write_delay_pair(int channel_index, int on_delay, int off_delay)
{
    const int bases[] = {_layout.on_delay_addr, _layout.off_delay_addr};
    const int values[] = {on_delay, off_delay};
    for (int k = 0; k < 2; ++k) {
        const int address = bases[k] + channel_index;
        const QString which = k == 0 ? SL("ON") : SL("OFF");
        if (stopped())
            return SL("The write was stopped before the %1 delay of %2 (register %3).")
                .arg(which, output_name(channel_index))
                .arg(hr_ref(address));
        QString error;
        if (!write_register_retry(address, values[k], WRITE_ATTEMPTS, RETRY_PAUSE_MS, &error))
            return SL("Writing the %1 delay of %2 (register %3) failed: %4")
                .arg(which, output_name(channel_index))
                .arg(hr_ref(address))
                .arg(error);
        QThread::msleep(REGISTER_PAUSE_MS);
    }
    return {};
}

void OutputModuleWorker::write_relay_delay(const QList<ChannelDelay> &configs)
{
    if (!can_use_bus()) {
        report_write(OpWriteRelayDelays, false, refusal_text());
        return;
    }
    if (configs.size() != point_length()) {
        report_write(OpWriteRelayDelays, false,
                     SL("A delay write needs the delays of all %1 outputs (%2 given); nothing was written.")
                         .arg(point_length())
                         .arg(configs.size()));
        return;
    }
    if (const QString bad = check_delays(configs, 0); !bad.isEmpty()) {
        report_write(OpWriteRelayDelays, false, bad);
        return;
    }
    for (int ch = 0; ch < configs.size(); ++ch) {
        const QString error = _write_delay_pair(ch, configs[ch].on_delay, configs[ch].off_delay);
        if (!error.isEmpty()) {
            report_write(OpWriteRelayDelays, false,
                         ch == 0 ? error
                                 : SL("%1 (%2 of %3 outputs were written before it.)")
                                       .arg(error)
                                       .arg(ch)
                                       .arg(point_length()));
            return;
        }
    }
    report_write(OpWriteRelayDelays, true, SL("The ON/OFF delays of all %1 outputs were written.").arg(point_length()));
}

void OutputModuleWorker::write_single_relay_delay(int channel_index, int on_delay, int off_delay)
{
    if (!can_use_bus()) {
        report_write(OpWriteRelayDelaySingle, false, refusal_text());
        return;
    }
    if (channel_index < 0 || channel_index >= point_length()) {
        report_write(OpWriteRelayDelaySingle, false,
                     SL("There is no output %1 on this module (1-%2).").arg(channel_index + 1).arg(point_length()));
        return;
    }
    if (const QString bad = check_delays({ChannelDelay{on_delay, off_delay}}, channel_index); !bad.isEmpty()) {
        report_write(OpWriteRelayDelaySingle, false, bad);
        return;
    }
    const QString error = _write_delay_pair(channel_index, on_delay, off_delay);
    if (!error.isEmpty())
        report_write(OpWriteRelayDelaySingle, false, error);
    else
        report_write(OpWriteRelayDelaySingle, true,
                     SL("The ON/OFF delays of %1 were written.").arg(output_name(channel_index)));
}

} // namespace orlune
