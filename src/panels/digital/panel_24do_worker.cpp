#include "panels/digital/panel_24do_worker.h"

#include "core/scramble.h"

#include <QElapsedTimer>
#include <QThread>

namespace orlune {

namespace {

QString state_word(bool state) { return state ? SL("on") : SL("off"); }

bool delay_fits(int value) { return value >= 0 && value <= do24::DELAY_MAX; }

} // namespace

Do24ModbusWorker::Do24ModbusWorker()
{
    // Every failed read or output write is one link report; delay writes
    // answer through write_done alone.
    set_report_every_failure(true);
    set_recovery_reads(1);
    set_writes_feed_link_state(false);
}

bool Do24ModbusWorker::poll_step(int step)
{
    Q_UNUSED(step);
    return read_outputs();
}

bool Do24ModbusWorker::read_outputs()
{
    const ModbusResult r = client()->read_coils(start_address(), point_length(), unit_id());
    if (!r.is_ok()) {
        report_comm_failure(SL("Reading the output states failed: %1").arg(r.describe()));
        return false;
    }
    // The answer is padded to whole bytes.
    Q_EMIT status_ready(QList<bool>(r.bits.begin(), r.bits.begin() + std::min<qsizetype>(r.bits.size(), point_length())));
    report_comm_success();
    return true;
}

void Do24ModbusWorker::read_back()
{
    if (!can_use_bus())
        return;
    QElapsedTimer clock;
    clock.start();
    if (read_outputs() && !stopped())
        Q_EMIT timing_ready(static_cast<double>(clock.nsecsElapsed()) / 1.0e6);
}

void Do24ModbusWorker::write_single(int index, bool state)
{
    if (!can_use_bus())
        return;
    const ModbusResult r = client()->write_coil(start_address() + index, state, unit_id());
    if (!r.is_ok()) {
        const QString text = SL("Switching output %1 %2 failed: %3").arg(index + 1).arg(state_word(state), r.describe());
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
    read_back();
}

void Do24ModbusWorker::write_all(bool state)
{
    if (!can_use_bus())
        return;
    const ModbusResult r =
        client()->write_coils(start_address(), QVector<bool>(point_length(), state), unit_id());
    if (!r.is_ok()) {
        report_comm_failure(SL("Switching all outputs %1 failed: %2").arg(state_word(state), r.describe()));
        return;
    }
    read_back();
}

void Do24ModbusWorker::read_relay_delay()
{
    if (!can_use_bus())
        return;
    const int count = point_length();
    const ModbusResult on = client()->read_holding_registers(RELAY_ON_DELAY_ADDR, count, unit_id());
    // A detach stops the read between its two requests.
    if (stopped())
        return;
    // A second request on a link that just failed would only double the wait.
    const ModbusResult off =
        on.is_ok() ? client()->read_holding_registers(RELAY_OFF_DELAY_ADDR, count, unit_id()) : ModbusResult();
    for (const auto &[r, first] : {std::pair{&on, RELAY_ON_DELAY_ADDR}, std::pair{&off, RELAY_OFF_DELAY_ADDR}}) {
        if (!r->is_ok() || r->registers.size() < count) {
            report_comm_failure(SL("Reading the relay delays (registers %1-%2) failed: %3")
                                    .arg(do24::hr_ref(first))
                                    .arg(do24::hr_ref(first + count - 1))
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

QString Do24ModbusWorker::check_delays(const QList<ChannelDelay> &configs, int first_channel) const
{
    for (int i = 0; i < configs.size(); ++i) {
        const int output = first_channel + i + 1;
        if (!delay_fits(configs[i].on_delay))
            return SL("The ON delay of output %1 (%2) is outside 0-65535; nothing was written.")
                .arg(output)
                .arg(configs[i].on_delay);
        if (!delay_fits(configs[i].off_delay))
            return SL("The OFF delay of output %1 (%2) is outside 0-65535; nothing was written.")
                .arg(output)
                .arg(configs[i].off_delay);
    }
    return {};
}

QString Do24ModbusWorker::_write_delay_pair(int channel_index, int on_delay, int off_delay)
{
    const int bases[] = {RELAY_ON_DELAY_ADDR, RELAY_OFF_DELAY_ADDR};
    const int values[] = {on_delay, off_delay};
    for (int k = 0; k < 2; ++k) {
        const int address = bases[k] + channel_index;
        const QString which = k == 0 ? SL("ON") : SL("OFF");
        if (stopped())
            return SL("The write was stopped before the %1 delay of output %2 (register %3).")
                .arg(which)
                .arg(channel_index + 1)
                .arg(do24::hr_ref(address));
        QString error;
        if (!write_register_retry(address, values[k], WRITE_ATTEMPTS, RETRY_PAUSE_MS, &error))
            return SL("Writing the %1 delay of output %2 (register %3) failed: %4")
                .arg(which)
                .arg(channel_index + 1)
                .arg(do24::hr_ref(address))
                .arg(error);
        QThread::msleep(REGISTER_PAUSE_MS);
    }
    return {};
}

namespace {
QString refusal_text() { return SL("The module is not connected; no delay was written."); }
} // namespace

void Do24ModbusWorker::write_relay_delay(const QList<ChannelDelay> &configs)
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

void Do24ModbusWorker::write_single_relay_delay(int channel_index, int on_delay, int off_delay)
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
                     SL("The ON/OFF delays of output %1 were written.").arg(channel_index + 1));
}

} // namespace orlune
