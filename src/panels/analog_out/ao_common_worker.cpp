#include "panels/analog_out/ao_common_worker.h"

#include "core/float_text.h"
#include "core/scramble.h"
#include "panels/common/relay_switch.h"

#include <algorithm>
#include <cmath>

namespace orlune {

using namespace ao;

namespace {

// Error texts are cut so a long transport message cannot flood a status line.
QString cut(const QString &text, int limit)
{
    return text.left(limit);
}

} // namespace

QString AnalogOutputWorker::key_setpoint_values() { return SL("setpoint_values"); }
QString AnalogOutputWorker::key_float_mode() { return SL("float_mode"); }

AnalogOutputWorker::AnalogOutputWorker(int channel_count)
    : _channel_count(std::clamp(channel_count, 1, AO_MAX_CHANNELS))
{
    // Every failed poll counts, a refusing module included, and each one
    // is reported; one good poll ends an outage, announced before its data.
    // A set-point write that did not go through is reported as that write's
    // failure (write_ao does that itself, FailedRequest::Write), not as the
    // poll's, and told in a box of its own; a good write ends no outage.
    LinkRules rules;
    rules.error_reply_is_comm_error = true;
    rules.report_every_failure = true;
    rules.writes_feed_link_state = true;
    rules.recovery_reads = 1;
    rules.recovered_before_poll_data = true;
    set_link_rules(rules);
}

bool AnalogOutputWorker::poll_step(int step)
{
    Q_UNUSED(step);
    const ModbusClientPtr c = client();
    const bool as_float = use_float();
    const int start = as_float ? REG_AO_FLOAT_START : REG_AO_START;
    const int count = as_float ? 2 * _channel_count : _channel_count;
    // The worker's requests are its thread's alone and the link lets one
    // through at a time: nothing is locked around them, so a click taken
    // before the step needs nothing the step holds.
    const ModbusResult r = c->read_holding_registers(_get_offset(start), count, unit_id());
    if (r.is_link_failure() || r.is_timeout()) {
        report_comm_failure(SL("Reading the output set-points failed: %1").arg(cut(r.describe(), 100)),
                            comm_failure_kind(r));
        return false;
    }
    if (r.is_exception()) {
        report_read_failure(r, SL("the output set-points"));
        return false;
    }
    // Fewer registers than asked: the channels without their words are
    // reported as no value.
    if (!r.is_ok_or_short()) {
        report_comm_failure(SL("The module's answer to the read of the output set-points is not valid (%1).")
                                .arg(cut(r.describe(), 100)),
                            comm_failure_kind(r));
        return false;
    }
    QVariantList values;
    for (int ch = 0; ch < _channel_count; ++ch) {
        if (as_float) {
            if (2 * ch + 1 < r.registers.size())
                values.append(_decode_float(r.registers[2 * ch], r.registers[2 * ch + 1]));
            else
                values.append(QVariant());
        } else {
            if (ch < r.registers.size())
                values.append(static_cast<int>(r.registers[ch]));
            else
                values.append(QVariant());
        }
    }
    QVariantMap data;
    data.insert(key_setpoint_values(), values);
    data.insert(key_float_mode(), as_float);
    report_comm_success();
    Q_EMIT data_ready(data);
    return true;
}

void AnalogOutputWorker::write_ao(int channel, const QVariant &value)
{
    if (!can_use_bus() || channel < 0 || channel >= _channel_count) {
        Q_EMIT write_complete(channel, false, QVariant());
        return;
    }
    const ao::SetpointWrite w = ao::write_setpoint(*client(), unit_id(), channel, value, use_float(), AoScale{});
    if (!w.failure.isEmpty())
        report_comm_failure(w.failure, w.failure_kind, FailedRequest::Write);
    Q_EMIT write_complete(channel, w.ok, w.written);
    if (!w.failure.isEmpty())
        Q_EMIT setpoint_failed(w.failure, w.went_out);
}

namespace ao {

SetpointWrite write_setpoint(ModbusClient &c, int unit_id, int channel, const QVariant &value,
                             bool as_float, const AoScale &scale)
{
    SetpointWrite out;
    const std::optional<double> number = variant_to_double(value);

    // A value the module cannot hold is refused before anything is sent; it
    // says nothing about the link.
    if (as_float) {
        const std::optional<WordPair> words = number ? encode_float_pair(*number) : std::nullopt;
        if (!words)
            return out;
        const int target = float_setpoint_ref(channel);
        const ModbusResult r = c.write_registers(ref_address(target), {(*words)[0], (*words)[1]}, unit_id);
        out.went_out = went_out_of(r) == WriteWentOut::Some;
        if (!r.is_ok()) {
            out.failure_kind = comm_failure_kind(r);
            out.failure = switch_failed_text(SL("writing the float set-point of channel %1").arg(channel + 1), r);
            return out;
        }
        out.ok = true;
        out.written = decode_float_pair((*words)[0], (*words)[1]);
        return out;
    }

    // Integer form: a fraction is cut toward zero, then the range is checked.
    if (!number || std::fabs(*number) > 1.0e9)
        return out;
    const int raw = static_cast<int>(std::trunc(*number));
    if (raw < scale.raw_min || raw > scale.raw_max)
        return out;
    const int target = int_setpoint_ref(channel);
    const ModbusResult r = c.write_register(ref_address(target), static_cast<quint16>(raw), unit_id);
    out.went_out = went_out_of(r) == WriteWentOut::Some;
    if (!r.is_ok()) {
        out.failure_kind = comm_failure_kind(r);
        out.failure = switch_failed_text(SL("writing the set-point of channel %1").arg(channel + 1), r);
        return out;
    }
    out.ok = true;
    out.written = raw;
    return out;
}

} // namespace ao

} // namespace orlune
