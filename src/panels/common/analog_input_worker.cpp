#include "panels/common/analog_input_worker.h"

#include "core/scramble.h"
#include "core/word_convert.h"
#include "panels/common/panel_helpers.h"
#include "core/register_refs.h"

#include <QThread>

#include <cmath>
#include <limits>
#include <optional>

namespace orlune {

namespace {

const double INVALID = std::numeric_limits<double>::quiet_NaN();




QString count_text(const QString &what, int needed, qsizetype got)
{
    return SL("Nothing was written: %1 %2 are needed, one per channel; %3 were given.").arg(needed).arg(what).arg(got);
}

QString write_failed_text(int address, const QString &error)
{
    return SL("Writing register %1 failed: %2").arg(hr_ref(address)).arg(error);
}

void sleep_ms(int ms)
{
    QThread::msleep(static_cast<unsigned long>(ms));
}

} // namespace

AnalogInputWorker::AnalogInputWorker(const Spec &spec) : _spec(spec)
{
    // Any failed read counts (no answer, a refused or a corrupt one); the
    // panel shows an outage once but hears of every failed read; write
    // failures are the write's own business; the recovery follows the data.
    LinkRules rules;
    rules.error_reply_is_comm_error = true;
    rules.report_every_failure = true;
    rules.writes_feed_link_state = false;
    rules.recovery_reads = spec.recovery_reads;
    rules.recovered_before_poll_data = false;
    set_link_rules(rules);
}

QPair<int, int> AnalogInputWorker::alarm_limits(int ch) const
{
    if (ch >= 0 && ch < _spec.alarm_limits.size())
        return _spec.alarm_limits[ch];
    return {ai::LIMIT_MIN, ai::LIMIT_MAX};
}

// ---------------------------------------------------------------- guards

bool AnalogInputWorker::may_read() const
{
    return can_use_bus() && !_busy && !_write_in_progress;
}

bool AnalogInputWorker::may_write(Operation op)
{
    if (can_use_bus() && !_busy)
        return true;
    report_write(op, false, cannot_write_text());
    return false;
}

void AnalogInputWorker::fail_read(const QString &what, const ModbusResult &result)
{
    report_comm_failure(SL("Reading %1 failed: %2").arg(what, result.describe()));
}

// ---------------------------------------------------------------- poll

bool AnalogInputWorker::poll_step(int step)
{
    if (_busy || _write_in_progress)
        return false;
    FlagScope busy(_busy);
    return step == 0 ? poll_inputs() : poll_values();
}

bool AnalogInputWorker::poll_inputs()
{
    const int n = channels();
    const ModbusClientPtr c = client();
    ModbusResult sensor;
    ModbusResult alarm;
    {
        std::lock_guard<std::mutex> lock(_lock);
        sensor = c->read_discrete_inputs(_spec.blocks.di_sensor_open, n, unit_id());
        // Without a link the second read cannot fare better; after a stop
        // (detach) the link belongs to whoever waits for it.
        if (stopped())
            return false;
        alarm = sensor.is_link_failure() ? sensor
                                         : c->read_discrete_inputs(_spec.blocks.di_alarm_status, n, unit_id());
    }
    if (!sensor.is_ok() || !alarm.is_ok()) {
        fail_read(SL("the sensor and alarm inputs"), sensor.is_ok() ? alarm : sensor);
        return false;
    }
    Q_EMIT sensor_ready(sensor.bits.mid(0, n));
    Q_EMIT ai_alarm_ready(alarm.bits.mid(0, n));
    report_comm_success();
    return true;
}

bool AnalogInputWorker::poll_values()
{
    const int n = channels();
    const ModbusClientPtr c = client();
    const bool as_float = use_float();
    ModbusResult r;
    std::optional<ModbusResult> extra;
    QString extra_what;
    {
        std::lock_guard<std::mutex> lock(_lock);
        r = as_float ? c->read_input_registers(_spec.blocks.flt, 2 * n, unit_id())
                     : c->read_input_registers(_spec.blocks.raw, n, unit_id());
        // Without a link the second read cannot fare better.
        if (!r.is_link_failure() && !stopped())
            extra = read_with_values(as_float, &extra_what);
    }
    if (!r.is_ok()) {
        fail_read(SL("the channel values"), r);
        return false;
    }
    if (extra && !extra->is_ok()) {
        fail_read(extra_what, *extra);
        return false;
    }
    QList<double> values;
    if (as_float) {
        for (int ch = 0; ch < n; ++ch) {
            std::optional<double> v;
            if (2 * ch + 1 < r.registers.size())
                v = decode_float_words(r.registers[2 * ch], r.registers[2 * ch + 1]);
            values.append(v.value_or(INVALID));
        }
    } else {
        for (int ch = 0; ch < n && ch < r.registers.size(); ++ch)
            values.append((_spec.raw_unsigned ? static_cast<int>(r.registers[ch] & 0xFFFF) : u16_to_s16(r.registers[ch])) /
                          _spec.raw_divisor);
    }
    Q_EMIT analog_ready(values);
    if (extra)
        emit_with_values(*extra, as_float);
    report_comm_success();
    return true;
}

// ---------------------------------------------------------------- reads

void AnalogInputWorker::read_holdings()
{
    if (!may_read())
        return;
    FlagScope busy(_busy);
    const int n = channels();
    ModbusResult r;
    {
        std::lock_guard<std::mutex> lock(_lock);
        r = client()->read_holding_registers(_spec.blocks.offset, n, unit_id());
    }
    if (!r.is_ok()) {
        fail_read(SL("the channel offsets"), r);
        return;
    }
    QList<int> offsets;
    for (int ch = 0; ch < n && ch < r.registers.size(); ++ch)
        offsets.append(u16_to_s16(r.registers[ch]));
    Q_EMIT holding_ready(offsets);
    report_comm_success();
}

void AnalogInputWorker::read_gains()
{
    if (!may_read())
        return;
    FlagScope busy(_busy);
    const int n = channels();
    ModbusResult r;
    {
        std::lock_guard<std::mutex> lock(_lock);
        r = client()->read_holding_registers(_spec.blocks.gain, 2 * n, unit_id());
    }
    if (!r.is_ok()) {
        fail_read(SL("the channel gains"), r);
        return;
    }
    if (r.registers.size() < 2 * n) {
        report_comm_failure(SL("Reading the channel gains failed: the module answered %1 of %2 registers.")
                                .arg(r.registers.size())
                                .arg(2 * n));
        return;
    }
    QList<double> gains;
    for (int ch = 0; ch < n; ++ch)
        gains.append(decode_float_words(r.registers[2 * ch], r.registers[2 * ch + 1]).value_or(INVALID));
    Q_EMIT gain_ready(gains);
    report_comm_success();
}

void AnalogInputWorker::read_alarm_config()
{
    if (!may_read())
        return;
    FlagScope busy(_busy);
    const int n = channels();
    const ModbusClientPtr c = client();
    // The output block only on modules whose alarms drive an output.
    const int block_count = _spec.blocks.alarm_outsel >= 0 ? 4 : 3;
    const int blocks[4] = {_spec.blocks.alarm_mode, _spec.blocks.alarm_min, _spec.blocks.alarm_max,
                           _spec.blocks.alarm_outsel};
    ModbusResult r[4];
    {
        std::lock_guard<std::mutex> lock(_lock);
        for (int b = 0; b < block_count; ++b) {
            if (stopped())
                return;
            r[b] = c->read_holding_registers(blocks[b], n, unit_id());
            if (r[b].is_link_failure()) {
                for (int rest = b + 1; rest < block_count; ++rest)
                    r[rest] = r[b];
                break;
            }
        }
    }
    for (int b = 0; b < block_count; ++b) {
        if (!r[b].is_ok()) {
            fail_read(SL("the alarm configuration"), r[b]);
            return;
        }
    }
    for (int b = 0; b < block_count; ++b) {
        const ModbusResult &one = r[b];
        if (one.registers.size() < n) {
            report_comm_failure(SL("Reading the alarm configuration failed: the module answered %1 of %2 registers.")
                                    .arg(one.registers.size())
                                    .arg(n));
            return;
        }
    }
    QList<AlarmChannelConfig> configs;
    for (int ch = 0; ch < n; ++ch) {
        AlarmChannelConfig cfg;
        cfg.alarm_mode = r[0].registers[ch];
        cfg.alarm_min = u16_to_s16(r[1].registers[ch]);
        cfg.alarm_max = u16_to_s16(r[2].registers[ch]);
        if (block_count > 3)
            cfg.output = r[3].registers[ch];
        configs.append(cfg);
    }
    Q_EMIT alarm_ready(configs);
    report_comm_success();
}

void AnalogInputWorker::read_ai_alarm_latched_status()
{
    if (!may_read())
        return;
    FlagScope busy(_busy);
    const int n = channels();
    ModbusResult r;
    {
        std::lock_guard<std::mutex> lock(_lock);
        r = client()->read_discrete_inputs(_spec.blocks.di_latch_status, n, unit_id());
    }
    if (!r.is_ok()) {
        fail_read(SL("the latched alarms"), r);
        return;
    }
    Q_EMIT ai_alarm_latched_ready(r.bits.mid(0, n));
    report_comm_success();
}

void AnalogInputWorker::read_ai_alarm_counters()
{
    if (!may_read())
        return;
    FlagScope busy(_busy);
    const int n = channels();
    ModbusResult r;
    {
        std::lock_guard<std::mutex> lock(_lock);
        r = client()->read_input_registers(_spec.blocks.alarm_counter, n, unit_id());
    }
    if (!r.is_ok()) {
        fail_read(SL("the alarm counters"), r);
        return;
    }
    QList<int> counters;
    for (int ch = 0; ch < n && ch < r.registers.size(); ++ch)
        counters.append(r.registers[ch]);
    Q_EMIT ai_alarm_counter_ready(counters);
    report_comm_success();
}

// ---------------------------------------------------------------- writes

bool AnalogInputWorker::write_one(Operation op, int address, quint16 word)
{
    QString error;
    if (write_register_retry(address, word, WRITE_ATTEMPTS, RETRY_PAUSE_MS, &error))
        return true;
    report_write(op, false, write_failed_text(address, error));
    return false;
}

void AnalogInputWorker::write_holdings(const QList<int> &signed_values)
{
    const int n = channels();
    if (!may_write(OpWriteOffsets))
        return;
    if (signed_values.size() != n) {
        report_write(OpWriteOffsets, false, count_text(SL("offsets"), n, signed_values.size()));
        return;
    }
    // Every value is checked before the first register is written.
    QList<quint16> words;
    for (int ch = 0; ch < n; ++ch) {
        const auto w = register_i16(static_cast<qint64>(signed_values[ch]));
        if (!w) {
            report_write(OpWriteOffsets, false,
                         SL("Nothing was written: the offset of channel %1 (%2) is outside -32768 to 32767.")
                             .arg(ch + 1)
                             .arg(signed_values[ch]));
            return;
        }
        words.append(*w);
    }
    FlagScope writing(_write_in_progress);
    FlagScope busy(_busy);
    {
        std::lock_guard<std::mutex> lock(_lock);
        for (int ch = 0; ch < n; ++ch) {
            if (!write_one(OpWriteOffsets, _spec.blocks.offset + ch, words[ch]))
                return;
            sleep_ms(WRITE_PAUSE_MS);
        }
    }
    report_write(OpWriteOffsets, true, SL("Channel offsets written."));
}

void AnalogInputWorker::write_gains(const QList<double> &gain_values)
{
    const int n = channels();
    if (!may_write(OpWriteGains))
        return;
    if (gain_values.size() != n) {
        report_write(OpWriteGains, false, count_text(SL("gains"), n, gain_values.size()));
        return;
    }
    // Every gain is encoded before the first register is written. A gain the
    // panel could not read (NaN) is never written back in passing, and an
    // infinite one has no float pair the module would read back.
    QList<WordPair> pairs;
    for (int ch = 0; ch < n; ++ch) {
        const double g = gain_values[ch];
        if (std::isnan(g)) {
            report_write(OpWriteGains, false,
                         SL("Nothing was written: the gain of channel %1 is not known. "
                            "Enter a gain for every channel.")
                             .arg(ch + 1));
            return;
        }
        const auto pair = std::fabs(g) <= FLOAT_PLAUSIBLE_LIMIT ? encode_float_words(g) : std::nullopt;
        if (!pair) {
            report_write(OpWriteGains, false,
                         SL("Nothing was written: the gain of channel %1 (%2) must be a number from -99999 to 99999.")
                             .arg(ch + 1)
                             .arg(g));
            return;
        }
        pairs.append(*pair);
    }
    FlagScope writing(_write_in_progress);
    FlagScope busy(_busy);
    {
        std::lock_guard<std::mutex> lock(_lock);
        for (int ch = 0; ch < n; ++ch) {
            for (int idx = 0; idx < 2; ++idx) {
                const int address = _spec.blocks.gain + 2 * ch + idx;
                QString error;
                if (!write_register_retry(address, pairs[ch][idx], WRITE_ATTEMPTS, RETRY_PAUSE_MS, &error)) {
                    // The float spans two registers: after its first word the
                    // channel holds neither the old gain nor the new one.
                    report_write(OpWriteGains, false,
                                 write_failed_text(address, error) + QLatin1Char(' ') +
                                     SL("The gain of channel %1 may be half-written; the gains are read again.")
                                         .arg(ch + 1));
                    return;
                }
            }
            sleep_ms(WRITE_PAUSE_MS);
        }
    }
    report_write(OpWriteGains, true, SL("Channel gains written."));
}

void AnalogInputWorker::write_alarm_config(const QList<AlarmChannelConfig> &configs)
{
    const int n = channels();
    if (!may_write(OpWriteAlarmConfig))
        return;
    if (configs.size() != n) {
        report_write(OpWriteAlarmConfig, false, count_text(SL("alarm settings"), n, configs.size()));
        return;
    }
    // Every record is checked before the first register is written.
    QList<QPair<int, quint16>> writes;
    for (int ch = 0; ch < n; ++ch) {
        const AlarmChannelConfig &cfg = configs[ch];
        if (cfg.alarm_mode < 0 || cfg.alarm_mode > ai::ALARM_MODE_MAX) {
            report_write(OpWriteAlarmConfig, false,
                         SL("Nothing was written: the alarm mode of channel %1 (%2) is not one of 0 to 4.")
                             .arg(ch + 1)
                             .arg(cfg.alarm_mode));
            return;
        }
        const auto [low, high] = alarm_limits(ch);
        const auto check = [&](int value, const QString &which) -> std::optional<quint16> {
            if (value < low || value > high) {
                report_write(OpWriteAlarmConfig, false,
                             SL("Nothing was written: the %1 alarm limit of channel %2 (%3) is outside %4 to %5.")
                                 .arg(which)
                                 .arg(ch + 1)
                                 .arg(value)
                                 .arg(low)
                                 .arg(high));
                return std::nullopt;
            }
            return register_i16(static_cast<qint64>(value));
        };
        const auto lo = check(cfg.alarm_min, SL("lower"));
        if (!lo)
            return;
        const auto hi = check(cfg.alarm_max, SL("upper"));
        if (!hi)
            return;
        const bool has_output = _spec.blocks.alarm_outsel >= 0;
        if (has_output && (cfg.output < 0 || cfg.output > ai::ALARM_OUTPUT_MAX)) {
            report_write(OpWriteAlarmConfig, false,
                         SL("Nothing was written: the alarm output of channel %1 (%2) is not one of 0 to 4.")
                             .arg(ch + 1)
                             .arg(cfg.output));
            return;
        }
        writes.append({_spec.blocks.alarm_mode + ch, static_cast<quint16>(cfg.alarm_mode)});
        writes.append({_spec.blocks.alarm_min + ch, *lo});
        writes.append({_spec.blocks.alarm_max + ch, *hi});
        if (has_output)
            writes.append({_spec.blocks.alarm_outsel + ch, static_cast<quint16>(cfg.output)});
    }
    FlagScope writing(_write_in_progress);
    FlagScope busy(_busy);
    {
        std::lock_guard<std::mutex> lock(_lock);
        for (const auto &w : writes) {
            if (!write_one(OpWriteAlarmConfig, w.first, w.second))
                return;
            sleep_ms(WRITE_PAUSE_MS);
        }
    }
    report_write(OpWriteAlarmConfig, true, SL("Alarm configuration written."));
}

void AnalogInputWorker::reset_ai_alarm_counter(int index)
{
    const int n = channels();
    if (!may_write(OpResetAlarmCounter))
        return;
    if (index < 0 || index >= n) {
        report_write(OpResetAlarmCounter, false,
                     SL("There is no channel %1: alarm counters exist for channels 1 to %2.").arg(index + 1).arg(n));
        return;
    }
    FlagScope busy(_busy);
    const int coil = _spec.blocks.counter_reset_coil + index;
    QString error;
    bool ok = false;
    {
        std::lock_guard<std::mutex> lock(_lock);
        // Success only when the off write went through as well: a coil left
        // on would hold the counter at zero.
        ok = write_two_step_coil(coil, &error, COIL_HOLD_MS);
    }
    if (ok)
        report_write(OpResetAlarmCounter, true, SL("Alarm counter of channel %1 reset.").arg(index + 1));
    else
        report_write(OpResetAlarmCounter, false,
                     SL("Resetting the alarm counter of channel %1 failed (coil %2): %3")
                         .arg(index + 1)
                         .arg(coil_ref(coil))
                         .arg(error));
}

} // namespace orlune
