#include "panels/analog_in/panel_4ch_20ma_worker.h"

#include "core/scramble.h"
#include "core/word_convert.h"

#include <QThread>

#include <cmath>
#include <limits>
#include <optional>

namespace orlune {

using namespace ch4_20ma;

namespace {

const double INVALID = std::numeric_limits<double>::quiet_NaN();

// Sets a flag for the life of a slot and clears it on every way out.
struct FlagScope {
    bool &flag;
    explicit FlagScope(bool &f) : flag(f) { flag = true; }
    ~FlagScope() { flag = false; }
    FlagScope(const FlagScope &) = delete;
    FlagScope &operator=(const FlagScope &) = delete;
};

QString cannot_write_text()
{
    return SL("The module cannot be written now: there is no connection, or the panel is closing or busy.");
}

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

Ai4_20maWorker::Ai4_20maWorker() : Ai4_20maWorker(4) {}

Ai4_20maWorker::Ai4_20maWorker(int channels) : _channels(channels)
{
    // Any failed read counts (no answer, a refused or a corrupt one); the
    // panel shows an outage once but hears of every failed read; write
    // failures are the write's own business; the recovery follows the data.
    LinkRules rules;
    rules.error_reply_is_comm_error = true;
    rules.report_every_failure = true;
    rules.writes_feed_link_state = false;
    rules.recovery_reads = 1;
    rules.recovered_before_poll_data = false;
    set_link_rules(rules);
}

// ---------------------------------------------------------------- guards

bool Ai4_20maWorker::may_read() const
{
    return can_use_bus() && !_busy && !_write_in_progress;
}

bool Ai4_20maWorker::may_write(Operation op)
{
    if (can_use_bus() && !_busy)
        return true;
    report_write(op, false, cannot_write_text());
    return false;
}

void Ai4_20maWorker::fail_read(const QString &what, const ModbusResult &result)
{
    report_comm_failure(SL("Reading %1 failed: %2").arg(what, result.describe()));
}

// ---------------------------------------------------------------- poll

bool Ai4_20maWorker::poll_step(int step)
{
    if (_busy || _write_in_progress)
        return false;
    FlagScope busy(_busy);
    return step == 0 ? poll_inputs() : poll_values();
}

bool Ai4_20maWorker::poll_inputs()
{
    const ModbusClientPtr c = client();
    ModbusResult sensor;
    ModbusResult alarm;
    {
        std::lock_guard<std::mutex> lock(_lock);
        sensor = c->read_discrete_inputs(DI_SENSOR_OPEN_ADDR, _channels, unit_id());
        // Without a link the second read cannot fare better; after a stop
        // (detach) the link belongs to whoever waits for it.
        if (stopped())
            return false;
        alarm = sensor.is_link_failure() ? sensor : c->read_discrete_inputs(DI_AI_ALARM_STATUS_ADDR, _channels, unit_id());
    }
    if (!sensor.is_ok() || !alarm.is_ok()) {
        fail_read(SL("the sensor and alarm inputs"), sensor.is_ok() ? alarm : sensor);
        return false;
    }
    Q_EMIT sensor_ready(sensor.bits.mid(0, _channels));
    Q_EMIT ai_alarm_ready(alarm.bits.mid(0, _channels));
    report_comm_success();
    return true;
}

bool Ai4_20maWorker::poll_values()
{
    const ModbusClientPtr c = client();
    const bool as_float = use_float();
    ModbusResult r;
    {
        std::lock_guard<std::mutex> lock(_lock);
        r = as_float ? c->read_input_registers(AI_FLOAT_ADDR, 2 * _channels, unit_id())
                     : c->read_input_registers(AI_RAW_ADDR, _channels, unit_id());
    }
    if (!r.is_ok()) {
        fail_read(SL("the channel values"), r);
        return false;
    }
    QList<double> values;
    if (as_float) {
        for (int ch = 0; ch < _channels; ++ch) {
            std::optional<double> v;
            if (2 * ch + 1 < r.registers.size())
                v = decode_float_words(r.registers[2 * ch], r.registers[2 * ch + 1]);
            values.append(v.value_or(INVALID));
        }
    } else {
        for (int ch = 0; ch < _channels && ch < r.registers.size(); ++ch)
            values.append(u16_to_s16(r.registers[ch]) / 1000.0);
    }
    Q_EMIT analog_ready(values);
    report_comm_success();
    return true;
}

// ---------------------------------------------------------------- reads

void Ai4_20maWorker::read_holdings()
{
    if (!may_read())
        return;
    FlagScope busy(_busy);
    ModbusResult r;
    {
        std::lock_guard<std::mutex> lock(_lock);
        r = client()->read_holding_registers(AI_OFFSET_ADDR, _channels, unit_id());
    }
    if (!r.is_ok()) {
        fail_read(SL("the channel offsets"), r);
        return;
    }
    QList<int> offsets;
    for (int ch = 0; ch < _channels && ch < r.registers.size(); ++ch)
        offsets.append(u16_to_s16(r.registers[ch]));
    Q_EMIT holding_ready(offsets);
    report_comm_success();
}

void Ai4_20maWorker::read_gains()
{
    if (!may_read())
        return;
    FlagScope busy(_busy);
    ModbusResult r;
    {
        std::lock_guard<std::mutex> lock(_lock);
        r = client()->read_holding_registers(AI_GAIN_ADDR, 2 * _channels, unit_id());
    }
    if (!r.is_ok()) {
        fail_read(SL("the channel gains"), r);
        return;
    }
    if (r.registers.size() < 2 * _channels) {
        report_comm_failure(SL("Reading the channel gains failed: the module answered %1 of %2 registers.")
                                .arg(r.registers.size())
                                .arg(2 * _channels));
        return;
    }
    QList<double> gains;
    for (int ch = 0; ch < _channels; ++ch)
        gains.append(decode_float_words(r.registers[2 * ch], r.registers[2 * ch + 1]).value_or(INVALID));
    Q_EMIT gain_ready(gains);
    report_comm_success();
}

void Ai4_20maWorker::read_alarm_config()
{
    if (!may_read())
        return;
    FlagScope busy(_busy);
    const ModbusClientPtr c = client();
    const int blocks[3] = {AI_ALARM_MODE_ADDR, AI_ALARM_MIN_ADDR, AI_ALARM_MAX_ADDR};
    ModbusResult r[3];
    {
        std::lock_guard<std::mutex> lock(_lock);
        for (int b = 0; b < 3; ++b) {
            if (stopped())
                return;
            r[b] = c->read_holding_registers(blocks[b], _channels, unit_id());
            if (r[b].is_link_failure()) {
                for (int rest = b + 1; rest < 3; ++rest)
                    r[rest] = r[b];
                break;
            }
        }
    }
    for (const ModbusResult &one : r) {
        if (!one.is_ok()) {
            fail_read(SL("the alarm configuration"), one);
            return;
        }
    }
    for (const ModbusResult &one : r) {
        if (one.registers.size() < _channels) {
            report_comm_failure(SL("Reading the alarm configuration failed: the module answered %1 of %2 registers.")
                                    .arg(one.registers.size())
                                    .arg(_channels));
            return;
        }
    }
    QList<AlarmChannelConfig> configs;
    for (int ch = 0; ch < _channels; ++ch) {
        AlarmChannelConfig cfg;
        cfg.alarm_mode = r[0].registers[ch];
        cfg.alarm_min = u16_to_s16(r[1].registers[ch]);
        cfg.alarm_max = u16_to_s16(r[2].registers[ch]);
        configs.append(cfg);
    }
    Q_EMIT alarm_ready(configs);
    report_comm_success();
}

void Ai4_20maWorker::read_ai_alarm_latched_status()
{
    if (!may_read())
        return;
    FlagScope busy(_busy);
    ModbusResult r;
    {
        std::lock_guard<std::mutex> lock(_lock);
        r = client()->read_discrete_inputs(DI_AI_ALARM_LATCH_STATUS_ADDR, _channels, unit_id());
    }
    if (!r.is_ok()) {
        fail_read(SL("the latched alarms"), r);
        return;
    }
    Q_EMIT ai_alarm_latched_ready(r.bits.mid(0, _channels));
    report_comm_success();
}

void Ai4_20maWorker::read_ai_alarm_counters()
{
    if (!may_read())
        return;
    FlagScope busy(_busy);
    ModbusResult r;
    {
        std::lock_guard<std::mutex> lock(_lock);
        r = client()->read_input_registers(AI_ALARM_COUNTER_ADDR, _channels, unit_id());
    }
    if (!r.is_ok()) {
        fail_read(SL("the alarm counters"), r);
        return;
    }
    QList<int> counters;
    for (int ch = 0; ch < _channels && ch < r.registers.size(); ++ch)
        counters.append(r.registers[ch]);
    Q_EMIT ai_alarm_counter_ready(counters);
    report_comm_success();
}

// ---------------------------------------------------------------- writes

bool Ai4_20maWorker::write_one(Operation op, int address, quint16 word)
{
    QString error;
    if (write_register_retry(address, word, WRITE_ATTEMPTS, RETRY_PAUSE_MS, &error))
        return true;
    report_write(op, false, write_failed_text(address, error));
    return false;
}

void Ai4_20maWorker::write_holdings(const QList<int> &signed_values)
{
    if (!may_write(OpWriteOffsets))
        return;
    if (signed_values.size() != _channels) {
        report_write(OpWriteOffsets, false, count_text(SL("offsets"), _channels, signed_values.size()));
        return;
    }
    // Every value is checked before the first register is written.
    QList<quint16> words;
    for (int ch = 0; ch < _channels; ++ch) {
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
        for (int ch = 0; ch < _channels; ++ch) {
            if (!write_one(OpWriteOffsets, AI_OFFSET_ADDR + ch, words[ch]))
                return;
            sleep_ms(WRITE_PAUSE_MS);
        }
    }
    report_write(OpWriteOffsets, true, SL("Channel offsets written."));
}

void Ai4_20maWorker::write_gains(const QList<double> &gain_values)
{
    if (!may_write(OpWriteGains))
        return;
    if (gain_values.size() != _channels) {
        report_write(OpWriteGains, false, count_text(SL("gains"), _channels, gain_values.size()));
        return;
    }
    // Every gain is encoded before the first register is written. A gain the
    // panel could not read (NaN) is never written back in passing.
    QList<WordPair> pairs;
    for (int ch = 0; ch < _channels; ++ch) {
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
        for (int ch = 0; ch < _channels; ++ch) {
            for (int idx = 0; idx < 2; ++idx) {
                const int address = AI_GAIN_ADDR + 2 * ch + idx;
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

void Ai4_20maWorker::write_alarm_config(const QList<AlarmChannelConfig> &configs)
{
    if (!may_write(OpWriteAlarmConfig))
        return;
    if (configs.size() != _channels) {
        report_write(OpWriteAlarmConfig, false, count_text(SL("alarm settings"), _channels, configs.size()));
        return;
    }
    // Every record is checked before the first register is written.
    QList<QPair<int, quint16>> writes;
    for (int ch = 0; ch < _channels; ++ch) {
        const AlarmChannelConfig &cfg = configs[ch];
        if (cfg.alarm_mode < 0 || cfg.alarm_mode > 4) {
            report_write(OpWriteAlarmConfig, false,
                         SL("Nothing was written: the alarm mode of channel %1 (%2) is not one of 0 to 4.")
                             .arg(ch + 1)
                             .arg(cfg.alarm_mode));
            return;
        }
        const auto lo = register_i16(static_cast<qint64>(cfg.alarm_min));
        if (!lo) {
            report_write(OpWriteAlarmConfig, false,
                         SL("Nothing was written: the lower alarm limit of channel %1 (%2) is outside -32768 to 32767.")
                             .arg(ch + 1)
                             .arg(cfg.alarm_min));
            return;
        }
        const auto hi = register_i16(static_cast<qint64>(cfg.alarm_max));
        if (!hi) {
            report_write(OpWriteAlarmConfig, false,
                         SL("Nothing was written: the upper alarm limit of channel %1 (%2) is outside -32768 to 32767.")
                             .arg(ch + 1)
                             .arg(cfg.alarm_max));
            return;
        }
        writes.append({AI_ALARM_MODE_ADDR + ch, static_cast<quint16>(cfg.alarm_mode)});
        writes.append({AI_ALARM_MIN_ADDR + ch, *lo});
        writes.append({AI_ALARM_MAX_ADDR + ch, *hi});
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

void Ai4_20maWorker::reset_ai_alarm_counter(int index)
{
    if (!may_write(OpResetAlarmCounter))
        return;
    if (index < 0 || index >= _channels) {
        report_write(OpResetAlarmCounter, false,
                     SL("There is no channel %1: alarm counters exist for channels 1 to %2.").arg(index + 1).arg(_channels));
        return;
    }
    FlagScope busy(_busy);
    const int coil = AI_ALARM_COUNTER_RESET_COIL_ADDR + index;
    QString error;
    bool ok = false;
    {
        std::lock_guard<std::mutex> lock(_lock);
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
