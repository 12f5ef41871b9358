#include "panels/common/high_speed_output.h"

#include "core/scramble.h"
#include "core/register_refs.h"
#include "modbus/link_door.h"
#include "modbus/send_condition.h"
#include "panels/common/link_words.h"
#include "panels/common/panel_helpers.h"
#include "panels/common/panel_worker_base.h"
#include "panels/common/relay_switch.h"
#include "panels/common/settings_access.h"

#include <QThread>

#include <optional>

namespace orlune {

namespace {
QString hr(int address) { return QString::number(HOLDING_REF_BASE + address); }
} // namespace

QString HsoChannelEntry::mode_reg_text() const { return hr(mode_addr); }
QString HsoChannelEntry::freq_reg_text() const { return SL("%1-%2").arg(hr(freq_addr), hr(freq_addr + 1)); }
QString HsoChannelEntry::duty_reg_text() const { return hr(duty_addr); }
QString HsoChannelEntry::enable_coil_text() const { return QString::number(enable_coil_addr + 1); }

const HsoChannelEntry *find_hso_channel(const QVector<HsoChannelEntry> &table, const QString &name)
{
    for (const HsoChannelEntry &e : table)
        if (e.name == name)
            return &e;
    return nullptr;
}

namespace hso {

QVector<QPair<int, QString>> mode_labels()
{
    return {{0, SL("0 - Normal output")}, {1, SL("1 - PWM, always")}, {2, SL("2 - PWM by enable")}};
}

QString mode_label(std::optional<int> mode)
{
    if (!mode)
        return {};
    for (const auto &[value, label] : mode_labels())
        if (value == *mode)
            return label;
    return {};
}

QString mode_short_label(std::optional<int> mode)
{
    if (!mode)
        return {};
    switch (*mode) {
    case 0:
        return SL("Normal");
    case 1:
        return SL("PWM");
    case 2:
        // Short enough for the mode cell at its narrowest (95 px, bold).
        return SL("PWM + EN");
    default:
        return {};
    }
}

QString missing_value() { return QString(QChar(0x2014)); }

quint32 join_frequency(quint16 low, quint16 high) { return (quint32(high) << 16) | quint32(low); }

QPair<quint16, quint16> split_frequency(quint32 hz) { return {quint16(hz & 0xFFFF), quint16(hz >> 16)}; }

QString not_connected() { return link_state_words(LinkState::NoLink).text; }

namespace {

QString failure(const QString &what, const HsoChannelEntry &ch, const QString &reg, const ModbusResult &r)
{
    return SL("%1 of %2 (register %3) failed: %4")
        .arg(what, ch.name, reg, r.is_ok() ? SL("short answer") : r.describe());
}

// A config write that did not go through, in the one wording of a write's
// outcome, with what went in before it and what was never sent: the mode,
// the frequency and the duty cycle go one after the other.
QString write_failure(int failed, const HsoChannelEntry &ch, const ModbusResult &r)
{
    const QString names[3] = {SL("the mode of %1 (register %2)").arg(ch.name, ch.mode_reg_text()),
                              SL("the frequency of %1 (registers %2)").arg(ch.name, ch.freq_reg_text()),
                              SL("the duty cycle of %1 (register %2)").arg(ch.name, ch.duty_reg_text())};
    QStringList before, after;
    for (int i = 0; i < 3; ++i) {
        if (i < failed)
            before.append(names[i]);
        else if (i > failed)
            after.append(names[i]);
    }
    return write_failure_text(SL("the write of %1").arg(names[failed]), r, before, after);
}

QString frequency_word_name(const HsoChannelEntry &ch, bool high)
{
    return SL("the %1 word of the frequency of %2 (register %3)")
        .arg(high ? SL("high") : SL("low"), ch.name, hr(ch.freq_addr + (high ? 1 : 0)));
}

// The two words of a frequency where they did not go through alike: each
// named with its own outcome, so the engineer knows which half the module
// holds.
// `hi` is none where the run ended at the low word.
QString frequency_failure(const HsoChannelEntry &ch, const ModbusResult &lo, const std::optional<ModbusResult> &hi_sent)
{
    const QString mode = SL("the mode of %1 (register %2)").arg(ch.name, ch.mode_reg_text());
    const QString duty = SL("the duty cycle of %1 (register %2)").arg(ch.name, ch.duty_reg_text());
    const QString low_name = frequency_word_name(ch, false);
    const QString high_name = frequency_word_name(ch, true);
    if (!hi_sent)
        return write_failure_text(SL("the write of %1").arg(low_name), lo, {mode}, {high_name, duty});
    const ModbusResult &hi = *hi_sent;
    if (lo.is_ok())
        return write_failure_text(SL("the write of %1").arg(high_name), hi, {mode, low_name}, {duty});
    if (hi.is_ok())
        return write_failure_text(SL("the write of %1").arg(low_name), lo, {mode}, {duty}) + QLatin1Char(' ') +
               SL("The module took %1 after it.").arg(high_name);
    return write_failure_text(SL("the write of %1").arg(low_name), lo, {mode}, {}) + QLatin1Char(' ') +
           write_failure_text(SL("the write of %1").arg(high_name), hi, {}, {duty});
}

} // namespace

HsoConfigResult read_config(const ModbusClientPtr &client, int unit_id, const HsoChannelEntry &ch, ModbusResult *last)
{
    HsoConfigResult out;
    if (!client) {
        out.error = not_connected();
        return out;
    }
    // Each request's result is also heard by the calling thread's Hearing,
    // as every settings access's is.
    const auto sent = [last](ModbusResult r) {
        if (last)
            *last = r;
        settings_access::Hearing::note(r);
        return r;
    };
    const ModbusResult m = sent(client->read_holding_registers(ch.mode_addr, 1, unit_id));
    if (!m.is_ok() || m.registers.size() < 1) {
        out.error = failure(SL("Reading the mode"), ch, ch.mode_reg_text(), m);
        return out;
    }
    const ModbusResult f = sent(client->read_holding_registers(ch.freq_addr, 2, unit_id));
    if (!f.is_ok() || f.registers.size() < 2) {
        out.error = failure(SL("Reading the frequency"), ch, ch.freq_reg_text(), f);
        return out;
    }
    const ModbusResult d = sent(client->read_holding_registers(ch.duty_addr, 1, unit_id));
    if (!d.is_ok() || d.registers.size() < 1) {
        out.error = failure(SL("Reading the duty cycle"), ch, ch.duty_reg_text(), d);
        return out;
    }
    out.config = {int(m.registers[0]), join_frequency(f.registers[0], f.registers[1]), int(d.registers[0])};
    return out;
}

QString write_config(const ModbusClientPtr &client, int unit_id, const HsoChannelEntry &ch, qint64 mode,
                     qint64 freq_hz, qint64 duty_raw, int pause_ms, ModbusResult *last)
{
    // Each request's result is also the calling thread's Hearing's: what
    // of the run went out titles a box of its failure, also where a later
    // request of it was held back.
    const auto sent = [last](ModbusResult r) {
        if (last)
            *last = r;
        settings_access::Hearing::note(r);
        return r;
    };
    if (!client)
        return not_connected();
    // A value that does not fit is refused, never cut to its low bits.
    if (mode < 0 || mode > 0xFFFF)
        return SL("Mode %1 of %2 is outside 0-65535; nothing was written.").arg(mode).arg(ch.name);
    if (freq_hz < 0 || freq_hz > 0xFFFFFFFFLL)
        return SL("Frequency %1 Hz of %2 is outside 0-4294967295; nothing was written.").arg(freq_hz).arg(ch.name);
    if (duty_raw < 0 || duty_raw > 0xFFFF)
        return SL("Duty %1 of %2 is outside 0-65535; nothing was written.").arg(duty_raw).arg(ch.name);

    const ModbusResult m = sent(client->write_register(ch.mode_addr, quint16(mode), unit_id));
    if (!m.is_ok())
        return write_failure(0, ch, m);
    if (pause_ms > 0)
        QThread::msleep(static_cast<unsigned long>(pause_ms));
    const auto [low, high] = split_frequency(quint32(freq_hz));
    ModbusResult lo, hi;
    {
        // The two words go out back to back: no read of another thread
        // (the panel's status pass) finds the frequency half written.
        const TurnHeldTogether pair;
        lo = sent(client->write_register(ch.freq_addr, low, unit_id));
        // Where the module answered the low word, the high word goes out
        // whatever that answer: the pair is one value and a half-written
        // frequency is worse than a refused one. Where it did not answer (or
        // the word never went out), the run stops: nobody waits for a
        // second silence.
        if (!lo.is_answer())
            return frequency_failure(ch, lo, std::nullopt);
        hi = sent(client->write_register(ch.freq_addr + 1, high, unit_id));
    }
    if (!lo.is_ok() || !hi.is_ok()) {
        // Alike: one outcome of the frequency as a whole.
        if (!lo.is_ok() && !hi.is_ok() && write_outcome(lo) == write_outcome(hi))
            return write_failure(1, ch, lo);
        return frequency_failure(ch, lo, hi);
    }
    if (pause_ms > 0)
        QThread::msleep(static_cast<unsigned long>(pause_ms));
    const ModbusResult d = sent(client->write_register(ch.duty_addr, quint16(duty_raw), unit_id));
    if (!d.is_ok())
        return write_failure(2, ch, d);
    return {};
}

HsoEnableResult read_enable(const ModbusClientPtr &client, int unit_id, const HsoChannelEntry &ch, ModbusResult *last)
{
    HsoEnableResult out;
    if (!client) {
        out.error = not_connected();
        return out;
    }
    const ModbusResult r = client->read_coils(ch.enable_coil_addr, 1, unit_id);
    if (last)
        *last = r;
    if (!r.is_ok() || r.bits.isEmpty())
        out.error = SL("Reading the enable coil of %1 (coil %2) failed: %3")
                        .arg(ch.name, ch.enable_coil_text(), r.is_ok() ? SL("short answer") : r.describe());
    else
        out.enabled = r.bits[0];
    return out;
}

QString write_enable(const ModbusClientPtr &client, int unit_id, const HsoChannelEntry &ch, bool state,
                     ModbusResult *last)
{
    if (!client)
        return not_connected();
    const ModbusResult r = client->write_coil(ch.enable_coil_addr, state, unit_id);
    if (last)
        *last = r;
    // In the words of every output switch: where the module answered with
    // what is not valid, or not at all, it may have switched.
    if (!r.is_ok())
        return switch_failed_text(
            switching_words(SL("the enable coil of %1 (coil %2)").arg(ch.name, ch.enable_coil_text()), state), r);
    return {};
}

std::optional<QList<HsoStatus>> read_status_pass(const ModbusClientPtr &client, int unit_id,
                                                 const QVector<HsoChannelEntry> &channels,
                                                 const std::function<bool()> &stopped, bool mode_failure_ends_pass,
                                                 const RefusedStatusRead &refused, PanelWorkerBase *worker)
{
    if (!client)
        return std::nullopt;
    // A request kept home (no longer wanted when its turn came) ends the
    // pass as a silence does: nothing was heard of the values.
    auto gone = [](const ModbusResult &r) {
        return r.is_link_failure() || r.is_timeout() || r.kind == ModbusResultKind::InvalidRequest;
    };
    // The module is there and says no to this value, or answers what is no
    // answer to it: the pass goes on, and whoever asked learns which read
    // it was and what came.
    auto tell = [&refused](const ModbusResult &r, const QString &what) {
        if (refused && r.is_answer())
            refused(what, r);
    };
    QList<HsoStatus> all;
    for (const HsoChannelEntry &ch : channels) {
        if (stopped && stopped())
            return std::nullopt;
        HsoStatus s;
        s.channel = ch.name;
        // The mode and the values it decides are the channel's record: a
        // press waits for its end, and no request of another thread (a
        // dialog's Write) goes between its reads.
        std::optional<PanelWorkerBase::Record> record;
        if (worker)
            record.emplace(*worker);
        // The presses that waited for the record's start went first: one
        // of them (a take waiting for its writes) may have stopped the pass.
        if (stopped && stopped())
            return std::nullopt;
        const ModbusResult m = client->read_holding_registers(ch.mode_addr, 1, unit_id);
        s.read_at = m.wire_seq;
        if (gone(m))
            return std::nullopt;
        if (m.is_ok() && !m.registers.isEmpty()) {
            s.mode = int(m.registers[0]);
        } else {
            tell(m, SL("the mode of %1 (register %2)").arg(ch.name, ch.mode_reg_text()));
            if (mode_failure_ends_pass)
                return std::nullopt;
        }
        const ModbusResult f = client->read_holding_registers(ch.freq_addr, 2, unit_id);
        if (gone(f))
            return std::nullopt;
        if (f.is_ok() && f.registers.size() >= 2)
            s.freq_hz = join_frequency(f.registers[0], f.registers[1]);
        else
            tell(f, SL("the frequency of %1 (registers %2)").arg(ch.name, ch.freq_reg_text()));
        const ModbusResult d = client->read_holding_registers(ch.duty_addr, 1, unit_id);
        if (gone(d))
            return std::nullopt;
        if (d.is_ok() && !d.registers.isEmpty())
            s.duty_raw = int(d.registers[0]);
        else
            tell(d, SL("the duty cycle of %1 (register %2)").arg(ch.name, ch.duty_reg_text()));
        if (s.mode == 2) {
            const ModbusResult e = client->read_coils(ch.enable_coil_addr, 1, unit_id);
            if (gone(e))
                return std::nullopt;
            if (e.is_ok() && !e.bits.isEmpty())
                s.enabled = e.bits[0];
            else
                tell(e, SL("the enable coil of %1 (coil %2)").arg(ch.name, ch.enable_coil_text()));
        }
        all.append(s);
    }
    return all;
}

} // namespace hso

std::optional<QList<HsoStatus>> HsoStatusPoll::run(PanelWorkerBase &w) const
{
    // A poll of the panel's own timer: none goes out once the panel's count
    // stands at the loss.
    if (!w.may_poll() || _channels.isEmpty())
        return std::nullopt;
    // A value the module turns down is named, as any refused read is (the
    // panel names each text once).
    bool refused = false;
    // Asked before each request of the pass and again when its turn on the
    // link has come: one that waited behind another thread's silence, which
    // made the loss, stays home.
    const SendCondition wanted([&w] { return !w.polls_rest(); });
    const std::optional<QList<HsoStatus>> all = hso::read_status_pass(
        w.client(), w.unit_id(), _channels, [&w] { return w.stopped() || w.polls_rest(); }, _mode_failure_ends_pass,
        [&w, &refused](const QString &what, const ModbusResult &answer) {
            refused = true;
            // In the words every read on request has for its answer.
            const QString text = PanelWorkerBase::is_refusal(answer) ? PanelWorkerBase::refusal_text(answer, what)
                                                                     : PanelWorkerBase::read_failure_text(answer, what);
            Q_EMIT w.read_refused(hso::STATUS_READ_TAG, text, comm_failure_kind(answer), what);
        },
        &w);
    if (all && !refused)
        w.block_answered(hso::STATUS_READ_TAG);
    if (!all || w.stopped())
        return std::nullopt;
    return all;
}

QVector<HsoChannelEntry> hso::three_channels(int first, int max_freq_hz)
{
    QVector<HsoChannelEntry> table;
    for (int k = 0; k < 3; ++k)
        table.append({QStringLiteral("Y%1").arg(first + k), first + k, 500 + k, 510 + 2 * k, 530 + k, 500 + k,
                      max_freq_hz});
    return table;
}

} // namespace orlune
