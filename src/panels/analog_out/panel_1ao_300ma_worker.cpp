#include "panels/analog_out/panel_1ao_300ma_worker.h"

#include "core/scramble.h"

#include <cmath>

namespace orlune {

using namespace ao1;

AnalogInputWorker::ModuleTraits AO1AI2Worker::module_traits()
{
    ModuleTraits s;
    s.channels = AI_CHANNEL_COUNT;
    s.blocks.di_alarm_status = DI_AI_ALARM_STATUS_ADDR;
    s.blocks.di_latch_status = DI_AI_ALARM_LATCH_STATUS_ADDR;
    s.blocks.di_sensor_open = DI_SENSOR_OPEN_ADDR;
    s.blocks.raw = AI_RAW_ADDR;
    s.blocks.flt = AI_FLOAT_ADDR;
    s.blocks.offset = AI_OFFSET_ADDR;
    s.blocks.gain = AI_GAIN_ADDR;
    s.blocks.alarm_mode = AI_ALARM_MODE_ADDR;
    s.blocks.alarm_min = AI_ALARM_MIN_ADDR;
    s.blocks.alarm_max = AI_ALARM_MAX_ADDR;
    s.blocks.alarm_counter = AI_ALARM_COUNTER_ADDR;
    s.blocks.counter_reset_coil = AI_ALARM_COUNTER_RESET_COIL_ADDR;
    // Raw counts pass as they are, and the panel shows them as they come:
    // a list read in one data type and shown in the other is never scaled
    // by a thousand.
    s.raw_divisor = 1.0;
    s.raw_unsigned = true;
    // Alarm limits are signed registers in raw input units.
    s.alarm_limits = {};
    s.recovery_reads = 2;
    // The module wants 50 ms after each register and 100 ms after a failed
    // attempt; a gain goes out as one Write Multiple Registers of both words,
    // once, so the input never runs on half of a new gain.
    s.write_pause_ms = 50;
    s.retry_pause_ms = 100;
    s.gain_write = GainWrite::OneRequest;
    // The input calibration writes its gains right behind its offsets.
    s.gains_follow_offsets = true;
    // Its floats reach +-999999 (input 1 counts up to 40000 in raw form);
    // an implausible pair is read in the other word order as it stands.
    s.float_limit = FLOAT_SWAP_LIMIT;
    s.keep_implausible_swapped = true;
    return s;
}

AO1AI2Worker::AO1AI2Worker() : AnalogInputWorker(module_traits()) {}

double AO1AI2Worker::_decode_float(qint64 word0, qint64 word1)
{
    const double first = ao::decode_float_pair(word0, word1);
    if (std::isfinite(first) && std::fabs(first) <= FLOAT_SWAP_LIMIT)
        return first;
    return ao::decode_float_pair(word1, word0);
}

std::optional<ModbusResult> AO1AI2Worker::read_with_values(bool as_float, QString *what)
{
    *what = SL("the output read-back");
    const int start = as_float ? REG_AO_FLOAT_START : REG_AO_START;
    return client()->read_holding_registers(_get_offset(start), as_float ? 2 : 1, unit_id());
}

void AO1AI2Worker::emit_with_values(const ModbusResult &result, bool as_float)
{
    QVariant value;
    if (as_float) {
        if (result.registers.size() >= 2)
            value = _decode_float(result.registers[0], result.registers[1]);
    } else if (!result.registers.isEmpty()) {
        // The set-point register is unsigned: never shown negative.
        value = static_cast<int>(result.registers[0] & 0xFFFF);
    }
    QVariantMap data;
    data.insert(AnalogOutputWorker::key_setpoint_values(), QVariantList{value});
    data.insert(AnalogOutputWorker::key_float_mode(), as_float);
    Q_EMIT data_ready(data);
}

void AO1AI2Worker::write_ao(int channel, const QVariant &value)
{
    if (!can_use_bus() || channel < 0 || channel >= AO_CHANNEL_COUNT) {
        Q_EMIT write_complete(channel, false, QVariant());
        return;
    }
    const ao::SetpointWrite w =
        ao::write_setpoint(*client(), unit_id(), channel, value, use_float(), ao1::ao_scale());
    if (!w.failure.isEmpty())
        report_comm_failure(w.failure, w.failure_kind, FailedRequest::Write);
    Q_EMIT write_complete(channel, w.ok, w.written);
    if (!w.failure.isEmpty())
        Q_EMIT setpoint_failed(w.failure, w.went_out);
}

} // namespace orlune
