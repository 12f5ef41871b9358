#include "panels/common/relay_delay_block.h"

#include "core/scramble.h"
#include "panels/common/host_panel.h"
#include "panels/common/link_words.h"
#include "panels/common/panel_helpers.h"
#include "panels/common/panel_worker_base.h"
#include "core/register_refs.h"

#include <QStringList>
#include <QThread>

#include <algorithm>

namespace orlune {

namespace {
bool fits(int value) { return value >= 0 && value <= 0xFFFF; }
// The worker let go of its link (no client, or stopped with its session):
// in the one wording of a panel that holds no link.
QString refusal_text() { return link_state_words(LinkState::NoLink).text; }
} // namespace

RelayDelayBlock::RelayDelayBlock(int count, int on_addr, int off_addr, QString channel_word, QString delay_word)
    : _count(count),
      _on_addr(on_addr),
      _off_addr(off_addr),
      _channel_word(std::move(channel_word)),
      _delay_word(std::move(delay_word))
{
    if (_channel_word.isEmpty())
        _channel_word = SL("output");
    if (_delay_word.isEmpty())
        _delay_word = SL("relay");
}

QString RelayDelayBlock::channel_name(int index) const { return SL("%1 %2").arg(_channel_word).arg(index + 1); }

QString RelayDelayBlock::channels_text(int count) const { return SL("%1 %2s").arg(count).arg(_channel_word); }

RelayDelayBlock::ReadResult RelayDelayBlock::read(PanelWorkerBase &w) const
{
    ReadResult out;
    if (!w.can_use_bus())
        return out;
    const ModbusClientPtr c = w.client();
    // The ON and OFF blocks make one record: no click goes between them,
    // nor a request of another thread, so a Write never leaves an ON block
    // from before it beside an OFF block from after it.
    const PanelWorkerBase::Record both(w);
    const ModbusResult on = c->read_holding_registers(_on_addr, _count, w.unit_id());
    // A refused ON read does not keep the OFF read back; a second request on
    // a link that just failed or stayed silent would only double the wait,
    // and a detach stops the read between its two requests.
    if (w.stopped())
        return out;
    const bool link_answered = !on.is_link_failure() && !on.is_timeout();
    const ModbusResult off = link_answered ? c->read_holding_registers(_off_addr, _count, w.unit_id()) : on;
    if (w.stopped())
        return out;
    QStringList refusals;
    // Both blocks make the one read: whichever of them failed this time,
    // its outcome stands for the read's last one.
    out.read = SL("the %1 delays (registers %2-%3)")
                   .arg(_delay_word)
                   .arg(hr_ref(std::min(_on_addr, _off_addr)))
                   .arg(hr_ref(std::max(_on_addr, _off_addr) + _count - 1));
    const auto named = [&refusals, &out](const QString &text, CommFailureKind kind) {
        if (refusals.isEmpty())
            out.kind = kind;
        refusals.append(text);
    };
    for (const auto &[r, first] : {std::pair{&on, _on_addr}, std::pair{&off, _off_addr}}) {
        if (r->is_ok() && r->registers.size() >= _count)
            continue;
        const QString what = SL("the %1 delays (registers %2-%3)")
                                 .arg(_delay_word)
                                 .arg(hr_ref(first))
                                 .arg(hr_ref(first + _count - 1));
        // The module answered without the block: it does not hold the
        // delays, the link is fine. Every block refused is named, unless
        // the other request met no link.
        if (PanelWorkerBase::is_refusal(*r)) {
            named(PanelWorkerBase::refusal_text(*r, what), comm_failure_kind(*r));
            continue;
        }
        if (r->is_ok()) {
            named(SL("Reading %1 failed: short answer").arg(what), CommFailureKind::InvalidAnswer);
            continue;
        }
        // An answer that is not valid is the module's too: named with the
        // refusals, in the words every read's invalid answer gets.
        if (r->is_answer()) {
            named(PanelWorkerBase::read_failure_text(*r, what), comm_failure_kind(*r));
            continue;
        }
        out.error = SL("Reading %1 failed: %2").arg(what, r->describe());
        out.unanswered = r->is_timeout() || r->is_link_failure();
        return out;
    }
    if (!refusals.isEmpty()) {
        // One text for both blocks, the second reading on from the first.
        for (int i = 1; i < refusals.size(); ++i)
            refusals[i][0] = refusals[i].at(0).toLower();
        out.error = refusals.join(SL("; "));
        out.refused = true;
        return out;
    }
    QList<ChannelDelay> configs;
    for (int i = 0; i < _count; ++i)
        configs.append({int(on.registers[i]), int(off.registers[i])});
    out.delays = configs;
    return out;
}

void RelayDelayBlock::read_and_report(PanelWorkerBase &w,
                                      const std::function<void(const QList<ChannelDelay> &)> &deliver, int tag) const
{
    const ReadResult r = read(w);
    if (!r.delays) {
        w.report_block_read_failure(tag, r.refused, r.unanswered, r.error, r.kind, r.read);
        return;
    }
    w.block_answered(tag);
    deliver(*r.delays);
}

void RelayDelayBlock::heard_by_panel(HostPanel &panel, const AlarmDelayHost &host, bool answered, const QString &why)
{
    // The dialog's fields tell the count themselves: told here as well, one
    // silence would count twice and be taken for a loss.
    const AlarmDelayDialog *dialog = host.alarm_delay_dialog();
    if (dialog && dialog->_connected)
        return;
    panel.dialog_heard(answered, why);
}

QString RelayDelayBlock::check(const QList<ChannelDelay> &configs, int first_channel) const
{
    for (int i = 0; i < configs.size(); ++i) {
        const QString name = channel_name(first_channel + i);
        if (!fits(configs[i].on_delay))
            return SL("The ON delay of %1 (%2) is outside 0-65535; nothing was written.")
                .arg(name)
                .arg(configs[i].on_delay);
        if (!fits(configs[i].off_delay))
            return SL("The OFF delay of %1 (%2) is outside 0-65535; nothing was written.")
                .arg(name)
                .arg(configs[i].off_delay);
    }
    return {};
}

QString RelayDelayBlock::delays_named(bool on, int first, int last) const
{
    const int base = on ? _on_addr : _off_addr;
    const QString which = on ? SL("ON") : SL("OFF");
    if (first == last)
        return SL("the %1 delay of %2 (register %3)").arg(which, channel_name(first)).arg(hr_ref(base + first));
    return SL("the %1 delays of %2s %3-%4 (registers %5-%6)")
        .arg(which, _channel_word)
        .arg(first + 1)
        .arg(last + 1)
        .arg(hr_ref(base + first))
        .arg(hr_ref(base + last));
}

QString RelayDelayBlock::write_pair(PanelWorkerBase &w, int channel_index, int on_delay, int off_delay, int first,
                                    int last) const
{
    const int bases[] = {_on_addr, _off_addr};
    const int values[] = {on_delay, off_delay};
    for (int k = 0; k < 2; ++k) {
        const int address = bases[k] + channel_index;
        const QString which = k == 0 ? SL("ON") : SL("OFF");
        if (_rules.stop_ends_batch && w.stopped())
            return SL("The write was stopped before the %1 delay of %2 (register %3).")
                .arg(which, channel_name(channel_index))
                .arg(hr_ref(address));
        QString error;
        if (!w.write_register_retry(address, values[k], qMax(1, _rules.attempts), _rules.retry_pause_ms, &error)) {
            // The run goes channel by channel, ON then OFF: the channels
            // before this one are in whole, with this one's ON delay when
            // its OFF delay failed; the rest was never sent.
            const bool at_on = k == 0;
            QStringList before, after;
            const int last_on_in = at_on ? channel_index - 1 : channel_index;
            if (last_on_in >= first)
                before.append(delays_named(true, first, last_on_in));
            if (channel_index - 1 >= first)
                before.append(delays_named(false, first, channel_index - 1));
            if (channel_index + 1 <= last)
                after.append(delays_named(true, channel_index + 1, last));
            const int first_off_out = at_on ? channel_index : channel_index + 1;
            if (first_off_out <= last)
                after.append(delays_named(false, first_off_out, last));
            return w.retried_write_failure_text(SL("writing %1").arg(delays_named(at_on, channel_index, channel_index)),
                                                error, before, after);
        }
        if (_rules.register_pause_ms > 0)
            QThread::msleep(_rules.register_pause_ms);
    }
    return {};
}

QString RelayDelayBlock::write_all(PanelWorkerBase &w, const QList<ChannelDelay> &configs) const
{
    if (!w.can_use_bus())
        return refusal_text();
    if (configs.size() != _count)
        return SL("A delay write needs the delays of all %1 (%2 given); nothing was written.")
            .arg(channels_text(_count))
            .arg(configs.size());
    if (const QString bad = check(configs, 0); !bad.isEmpty())
        return bad;
    for (int ch = 0; ch < configs.size(); ++ch) {
        const QString error = write_pair(w, ch, configs[ch].on_delay, configs[ch].off_delay, 0, _count - 1);
        if (!error.isEmpty())
            return error;
    }
    return {};
}

QString RelayDelayBlock::write_single(PanelWorkerBase &w, int channel_index, int on_delay, int off_delay) const
{
    if (!w.can_use_bus())
        return refusal_text();
    if (channel_index < 0 || channel_index >= _count)
        return SL("There is no %1 on this module (1-%2).").arg(channel_name(channel_index)).arg(_count);
    if (const QString bad = check({ChannelDelay{on_delay, off_delay}}, channel_index); !bad.isEmpty())
        return bad;
    return write_pair(w, channel_index, on_delay, off_delay, channel_index, channel_index);
}

QString RelayDelayBlock::all_written_text() const
{
    return SL("The %1 ON/OFF delays of all %2 were written.").arg(_delay_word, channels_text(_count));
}

QString RelayDelayBlock::one_written_text(int channel_index) const
{
    return SL("The %1 ON/OFF delays of %2 were written.").arg(_delay_word, channel_name(channel_index));
}

} // namespace orlune
