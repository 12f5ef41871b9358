#include "panels/digital/panel_4di4do_worker.h"

#include "core/scramble.h"
#include "panels/common/panel_helpers.h"

namespace orlune {

Di4DoWorker::Di4DoWorker(QObject *parent) : Di4DoWorker(dido4::module_map(), OutputLayout{}, parent)
{
    // A mode or pulses-per-revolution write that fails on the bus reaches
    // the link supervision too, as an output write does.
    set_config_write_failure_is_comm_error(true);
}

namespace {

RelaySwitch::Texts relay_texts()
{
    RelaySwitch::Texts t;
    t.not_connected = SL("The module is not connected.");
    t.done = [](int index, bool state) {
        return index < 0 ? SL("All relays switched %1.").arg(state_word(state))
                         : SL("Relay %1 switched %2.").arg(index + 1).arg(state_word(state));
    };
    // The same text to the host and in the answer.
    t.failed = [](int index, bool state, const ModbusResult &r) {
        const QString text = switch_failed_text(
            switching_words(index < 0 ? SL("all relays") : SL("relay %1").arg(index + 1), state), r);
        return std::pair{text, text};
    };
    return t;
}

} // namespace

Di4DoWorker::Di4DoWorker(const DiModuleMap &inputs, const OutputLayout &outputs, QObject *parent)
    : DigitalInputWorker(inputs, parent),
      _outputs(outputs),
      _delays(outputs.count, outputs.on_delay_addr, outputs.off_delay_addr,
              outputs.word.isEmpty() ? SL("relay") : outputs.word),
      _relays(outputs.coil_addr, outputs.count, relay_texts(),
              {[this] { return can_use_bus(); },
               [this](int op, bool ok, const QString &message) { report_write(op, ok, message); },
               [this](const QString &message, CommFailureKind kind) { report_write_comm_error(message, kind); }})
{
    _delays.set_write_rules(outputs.delay_writes);
}

bool Di4DoWorker::poll_step(int step)
{
    if (step == 0)
        return DigitalInputWorker::poll_step(step);
    const ModbusResult r = client()->read_coils(do_address(), do_length(), unit_id());
    // Fewer relay states than asked give a shorter list.
    if (!check_partial(r, SL("the relay states")))
        return false;
    Q_EMIT relay_ready(QList<bool>(r.bits.begin(), r.bits.begin() + qMin<qsizetype>(do_length(), r.bits.size())));
    return true;
}

void Di4DoWorker::write_relay(int index, bool state) { _relays.switch_one(*this, OpWriteRelay, index, state); }

void Di4DoWorker::write_all_relays(bool state) { _relays.switch_all(*this, OpWriteAllRelays, state); }

void Di4DoWorker::read_relay_delay()
{
    _delays.read_and_report(*this, [this](const QList<ChannelDelay> &d) { Q_EMIT relay_delay_ready(d); });
}

void Di4DoWorker::write_relay_delay(const QList<ChannelDelay> &configs)
{
    const QString error = _delays.write_all(*this, configs);
    report_write(OpWriteRelayDelays, error.isEmpty(), error.isEmpty() ? _delays.all_written_text() : error);
}

void Di4DoWorker::write_single_relay_delay(int channel_index, int on_delay, int off_delay)
{
    const QString error = _delays.write_single(*this, channel_index, on_delay, off_delay);
    report_write(OpWriteRelayDelaySingle, error.isEmpty(),
                 error.isEmpty() ? _delays.one_written_text(channel_index) : error);
}

} // namespace orlune
