#include "panels/common/analog_input_worker.h"

#include "core/scramble.h"
#include "core/word_convert.h"
#include "panels/common/panel_helpers.h"
#include "core/register_refs.h"

#include <QThread>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace orlune {

namespace {

const double INVALID = std::numeric_limits<double>::quiet_NaN();




QString count_text(const QString &what, int needed, qsizetype got)
{
    return (got == 1 ? SL("Nothing was written: %1 %2 are needed, one per channel; %3 was given.")
                     : SL("Nothing was written: %1 %2 are needed, one per channel; %3 were given."))
        .arg(needed)
        .arg(what)
        .arg(got);
}

// "register 40601", or "registers 40601-40602".
QString registers_named(int first, int last)
{
    return first == last ? SL("register %1").arg(hr_ref(first)) : SL("registers %1-%2").arg(hr_ref(first)).arg(hr_ref(last));
}

// The offset of channel index `ch` from `base`: "the offset of channel 1
// (register 40601)".
QString offset_named(int base, int ch)
{
    return SL("the offset of channel %1 (%2)").arg(ch + 1).arg(registers_named(base + ch, base + ch));
}

// The gain (two registers) of channel index `ch` from `base`; a module of
// one channel names its gain alone.
QString gain_named(int base, int ch, int channels)
{
    const QString registers = registers_named(base + 2 * ch, base + 2 * ch + 1);
    return channels == 1 ? SL("the gain (%1)").arg(registers) : SL("the gain of channel %1 (%2)").arg(ch + 1).arg(registers);
}

// The channels of a run other than the one that failed, each by `name`:
// those before `failed` went in, those after it were never sent.
template <class Name>
void channels_around(int failed, int channels, Name name, QStringList &before, QStringList &after)
{
    for (int ch = 0; ch < channels; ++ch) {
        if (ch < failed)
            before.append(name(ch));
        else if (ch > failed)
            after.append(name(ch));
    }
}

void sleep_ms(int ms)
{
    QThread::msleep(static_cast<unsigned long>(ms));
}

} // namespace

AnalogInputWorker::AnalogInputWorker(const ModuleTraits &traits) : _traits(traits)
{
    // Any failed read counts (no answer, a refused or a corrupt one); the
    // panel shows an outage once but hears of every failed read; write
    // failures are the write's own business; the recovery follows the data.
    LinkRules rules;
    rules.error_reply_is_comm_error = true;
    rules.report_every_failure = true;
    rules.writes_feed_link_state = false;
    rules.recovery_reads = traits.recovery_reads;
    rules.recovered_before_poll_data = traits.recovered_before_data.contains(Read::Poll);
    rules.outage_survives_configure = traits.outage_survives_configure;
    set_link_rules(rules);
}

double AnalogInputWorker::decode_float(quint16 r1, quint16 r2) const
{
    const auto plausible = [this](double v) { return std::isfinite(v) && std::fabs(v) <= _traits.float_limit; };
    const double first = float_from_words(r1, r2);
    if (plausible(first))
        return first;
    const double swapped = float_from_words(r2, r1);
    if (plausible(swapped) || _traits.keep_implausible_swapped)
        return swapped;
    return INVALID;
}

template <typename Emit> void AnalogInputWorker::deliver(Read read, Emit emit_data)
{
    if (_traits.recovered_before_data.contains(read)) {
        report_comm_success();
        emit_data();
    } else {
        emit_data();
        report_comm_success();
    }
}

QPair<int, int> AnalogInputWorker::alarm_limits(int ch) const
{
    if (ch >= 0 && ch < _traits.alarm_limits.size())
        return _traits.alarm_limits[ch];
    return {ai::LIMIT_MIN, ai::LIMIT_MAX};
}

// ---------------------------------------------------------------- guards

bool AnalogWorkerBase::may_read() const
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

void AnalogWorkerBase::run_click_job(const std::function<void()> &job)
{
    struct Aside {
        bool &busy, &writing;
        bool was_busy = std::exchange(busy, false);
        bool was_writing = std::exchange(writing, false);
        ~Aside()
        {
            busy = was_busy;
            writing = was_writing;
        }
    } aside{_busy, _write_in_progress};
    job();
}

void AnalogWorkerBase::fail_read(const QString &what, const ModbusResult &result)
{
    report_read_failure(result, what);
}

// A step or read ends at a lost link or a time-out: a module that did not
// answer one request will not answer the next in time either, and every
// further request would hold the link for one more time-out.
static bool ends_step(const ModbusResult &r) { return r.is_link_failure() || r.is_timeout(); }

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
    const ModbusResult sensor = c->read_discrete_inputs(_traits.blocks.di_sensor_open, n, unit_id());
    // After a stop (detach) the link belongs to whoever waits for it.
    if (stopped())
        return false;
    const ModbusResult alarm =
        ends_step(sensor) ? sensor : c->read_discrete_inputs(_traits.blocks.di_alarm_status, n, unit_id());
    // An answer with fewer bits than asked shows the channels it covers.
    if (!sensor.is_ok_or_short() || !alarm.is_ok_or_short()) {
        fail_read(SL("the sensor and alarm inputs"), sensor.is_ok_or_short() ? alarm : sensor);
        return false;
    }
    deliver(Read::Poll, [&] {
        Q_EMIT sensor_ready(sensor.bits.mid(0, n));
        Q_EMIT ai_alarm_ready(alarm.bits.mid(0, n));
    });
    return true;
}

bool AnalogInputWorker::poll_values()
{
    const int n = channels();
    const ModbusClientPtr c = client();
    const bool as_float = use_float();
    const ModbusResult r = as_float ? c->read_input_registers(_traits.blocks.flt, 2 * n, unit_id())
                                    : c->read_input_registers(_traits.blocks.raw, n, unit_id());
    std::optional<ModbusResult> extra;
    QString extra_what;
    if (!ends_step(r) && !stopped())
        extra = read_with_values(as_float, &extra_what);
    // A value block that ends early is still the module's answer: the
    // channels it covers are shown, the others are not known. A raw list is
    // as long as the answer; a float list keeps one entry per channel, 0.0
    // for a channel without both of its words, so `carried` tells the
    // channels the answer covered in either type.
    if (!r.is_ok_or_short()) {
        fail_read(SL("the channel values"), r);
        return false;
    }
    if (extra && !extra->is_ok_or_short()) {
        fail_read(extra_what, *extra);
        return false;
    }
    QList<double> values;
    int carried = 0;
    if (as_float) {
        for (int ch = 0; ch < n; ++ch) {
            const bool whole = 2 * ch + 1 < r.registers.size();
            values.append(whole ? decode_float(r.registers[2 * ch], r.registers[2 * ch + 1]) : 0.0);
            carried += whole ? 1 : 0;
        }
    } else {
        for (int ch = 0; ch < n && ch < r.registers.size(); ++ch)
            values.append((_traits.raw_unsigned ? static_cast<int>(r.registers[ch] & 0xFFFF) : u16_to_s16(r.registers[ch])) /
                          _traits.raw_divisor);
        carried = static_cast<int>(values.size());
    }
    deliver(Read::Poll, [&] {
        Q_EMIT analog_ready(values, carried);
        if (extra)
            emit_with_values(*extra, as_float);
    });
    return true;
}

// ---------------------------------------------------------------- reads

void AnalogWorkerBase::read_block(int block, const QString &what, ShortAnswer rule,
                                  const std::function<ModbusResult()> &call,
                                  const std::function<void(const ModbusResult &)> &use)
{
    if (!may_read())
        return;
    FlagScope busy(_busy);
    const ModbusResult r = call();
    // A short answer is still the module's answer in good order: where the
    // module's rule takes it, what came is used and the link stays up. An
    // error answer, a corrupt one and no answer stay failed reads.
    const bool usable = rule == ShortAnswer::ShorterList ? r.is_ok_or_short() : r.is_ok();
    if (!usable) {
        if (!judge_request(r, block, what))
            return;
    } else {
        block_answered(block);
    }
    use(r);
}

void AnalogInputWorker::read_holdings()
{
    const int n = channels();
    read_block(
        static_cast<int>(Read::Offsets), SL("the channel offsets"), _traits.short_answers.offsets,
        [this, n] { return client()->read_holding_registers(_traits.blocks.offset, n, unit_id()); },
        [this, n](const ModbusResult &r) {
            QList<int> offsets;
            for (int ch = 0; ch < n && ch < r.registers.size(); ++ch)
                offsets.append(u16_to_s16(r.registers[ch]));
            deliver(Read::Offsets, [&] { Q_EMIT holding_ready(offsets); });
        });
}

void AnalogInputWorker::read_gains()
{
    const int n = channels();
    read_block(
        static_cast<int>(Read::Gains), SL("the channel gains"), ShortAnswer::Failure,
        [this, n] { return client()->read_holding_registers(_traits.blocks.gain, 2 * n, unit_id()); },
        [this, n](const ModbusResult &r) {
            if (r.registers.size() < 2 * n) {
                refuse_read(static_cast<int>(Read::Gains), SL("the channel gains"),
                            SL("the module answered %1 of %2 registers.").arg(r.registers.size()).arg(2 * n));
                return;
            }
            QList<double> gains;
            for (int ch = 0; ch < n; ++ch)
                gains.append(decode_float(r.registers[2 * ch], r.registers[2 * ch + 1]));
            deliver(Read::Gains, [&] { Q_EMIT gain_ready(gains); });
        });
}

void AnalogInputWorker::read_alarm_config()
{
    if (!may_read())
        return;
    FlagScope busy(_busy);
    const int n = channels();
    const ModbusClientPtr c = client();
    // The output block only on modules whose alarms drive an output.
    const int block_count = _traits.blocks.alarm_outsel >= 0 ? 4 : 3;
    const int blocks[4] = {_traits.blocks.alarm_mode, _traits.blocks.alarm_min, _traits.blocks.alarm_max,
                           _traits.blocks.alarm_outsel};
    ModbusResult r[4];
    // The blocks (or the registers one by one) make one record: a pressed
    // alarm Write waits for its end, so no block read before the Write is
    // shown beside one read after it.
    std::optional<Record> record;
    record.emplace(*this);
    if (_traits.alarm_reads_per_register) {
        // One register per request, channel by channel, all of a
        // channel's settings before they are judged; the blocks are then
        // judged and decoded as if read whole. The first failure ends
        // the read.
        for (int b = 0; b < block_count; ++b)
            r[b] = ModbusResult::ok();
        bool failed = false;
        for (int ch = 0; ch < n && !failed; ++ch) {
            ModbusResult one[4];
            for (int b = 0; b < block_count; ++b) {
                if (stopped())
                    return;
                one[b] = b > 0 && ends_step(one[b - 1])
                             ? one[b - 1]
                             : c->read_holding_registers(blocks[b] + ch, 1, unit_id());
            }
            for (int b = 0; b < block_count && !failed; ++b) {
                if (!one[b].is_ok() || one[b].registers.isEmpty()) {
                    failed = true;
                    if (!one[b].is_ok())
                        r[b] = one[b];
                } else {
                    r[b].registers.append(one[b].registers.first());
                }
            }
        }
    } else {
        for (int b = 0; b < block_count; ++b) {
            if (stopped())
                return;
            r[b] = c->read_holding_registers(blocks[b], n, unit_id());
            if (ends_step(r[b])) {
                for (int rest = b + 1; rest < block_count; ++rest)
                    r[rest] = r[b];
                break;
            }
        }
    }
    record.reset();
    // No answer to one of the blocks is the read's silence, before any
    // answer that turns one down (a refusal of the alarm configuration).
    const int tag = static_cast<int>(Read::AlarmConfig);
    for (int b = 0; b < block_count; ++b) {
        if (!r[b].is_ok() && !is_refusal(r[b])) {
            judge_request(r[b], tag, SL("the alarm configuration"));
            return;
        }
    }
    for (int b = 0; b < block_count; ++b) {
        if (!r[b].is_ok()) {
            judge_request(r[b], tag, SL("the alarm configuration"));
            return;
        }
    }
    for (int b = 0; b < block_count; ++b) {
        const ModbusResult &one = r[b];
        if (one.registers.size() < n) {
            refuse_read(tag, SL("the alarm configuration"),
                        SL("the module answered %1 of %2 registers.").arg(one.registers.size()).arg(n));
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
    block_answered(tag);
    deliver(Read::AlarmConfig, [&] { Q_EMIT alarm_ready(configs); });
}

void AnalogInputWorker::read_ai_alarm_latched_status()
{
    const int n = channels();
    read_block(
        static_cast<int>(Read::LatchedAlarms), SL("the latched alarms"), _traits.short_answers.latched_alarms,
        [this, n] { return client()->read_discrete_inputs(_traits.blocks.di_latch_status, n, unit_id()); },
        [this, n](const ModbusResult &r) {
            deliver(Read::LatchedAlarms, [&] { Q_EMIT ai_alarm_latched_ready(r.bits.mid(0, n)); });
        });
}

void AnalogInputWorker::read_ai_alarm_counters()
{
    const int n = channels();
    read_block(
        static_cast<int>(Read::AlarmCounters), SL("the alarm counters"), _traits.short_answers.alarm_counters,
        [this, n] { return client()->read_input_registers(_traits.blocks.alarm_counter, n, unit_id()); },
        [this, n](const ModbusResult &r) {
            QList<int> counters;
            for (int ch = 0; ch < n && ch < r.registers.size(); ++ch)
                counters.append(r.registers[ch]);
            deliver(Read::AlarmCounters, [&] { Q_EMIT ai_alarm_counter_ready(counters); });
        });
}

// ---------------------------------------------------------------- writes

bool AnalogInputWorker::write_one(Operation op, int address, quint16 word, const QString &named,
                                  const QStringList &before, const QStringList &after)
{
    QString error;
    if (write_register_retry(address, word, _traits.write_attempts, _traits.retry_pause_ms, &error))
        return true;
    report_write(op, false, retried_write_failure_text(SL("writing %1").arg(named), error, before, after));
    return false;
}

bool AnalogInputWorker::write_gain_pair(int address, const WordPair &pair, const QStringList &before,
                                        const QStringList &after, QString *error)
{
    const int channel = (address - _traits.blocks.gain) / 2;
    if (_traits.gain_write == GainWrite::OneRequest) {
        const ModbusClientPtr c = client();
        const ModbusResult r = c ? c->write_registers(address, QVector<quint16>{pair[0], pair[1]}, unit_id())
                                 : ModbusResult::link_failure(SL("Not connected."));
        note_write_result(r);
        if (r.is_ok())
            return true;
        *error = write_failure_text(SL("writing %1").arg(gain_named(_traits.blocks.gain, channel, channels())), r,
                                    before, after);
        return false;
    }
    return write_gain_words(
        [this](int a, quint16 word, const QString &doing, const QStringList &went_in, const QStringList &not_sent,
               QString *text) {
            QString why;
            if (write_register_retry(a, word, _traits.write_attempts, _traits.retry_pause_ms, &why))
                return true;
            *text = retried_write_failure_text(doing, why, went_in, not_sent);
            return false;
        },
        address, pair, gain_name(channel, channels()), 0, before, after, error, nullptr);
}

void AnalogInputWorker::write_holdings(const QList<int> &signed_values)
{
    // A gain write that follows names these offsets only when they went in,
    // and says what it did after them where they did not go through: until
    // the last register went in, this write counts as one that sent nothing.
    _offsets_in.clear();
    _offsets_failed = WriteWentOut::Nothing;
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
    const int base = _traits.blocks.offset;
    for (int ch = 0; ch < n; ++ch) {
        const int address = base + ch;
        QString error;
        if (!write_register_retry(address, words[ch], _traits.write_attempts, _traits.retry_pause_ms, &error)) {
            // Those before it went in, for the gains that follow.
            for (int c = 0; c < ch; ++c)
                _offsets_in.append(offset_named(base, c));
            _offsets_failed = ch > 0 || write_attempts_out() > 0 ? WriteWentOut::Some : WriteWentOut::Nothing;
            const QString doing = _traits.offset_failure_names == OffsetFailureNames::Channel
                                      ? SL("writing the offset of channel %1").arg(ch + 1)
                                      : SL("writing register %1").arg(hr_ref(address));
            QStringList before, after;
            channels_around(ch, n, [base](int c) { return offset_named(base, c); }, before, after);
            report_write(OpWriteOffsets, false,
                         retried_write_failure_text(doing, error, before, after));
            return;
        }
        sleep_ms(_traits.write_pause_ms);
    }
    for (int ch = 0; ch < n; ++ch)
        _offsets_in.append(offset_named(_traits.blocks.offset, ch));
    _offsets_failed.reset();
    report_write(OpWriteOffsets, true, SL("Channel offsets written."));
}

bool AnalogInputWorker::write_gain_words(const WordWriter &write_word, int address, const WordPair &pair,
                                         const QString &gain_name, int between_ms, const QStringList &before,
                                         const QStringList &after, QString *error, bool *half_written)
{
    const QString word_names[2] = {SL("the first word of the %1 (register %2)").arg(gain_name).arg(hr_ref(address)),
                                   SL("the second word of the %1 (register %2)").arg(gain_name).arg(hr_ref(address + 1))};
    for (int idx = 0; idx < 2; ++idx) {
        QStringList went_in = before, not_sent;
        if (idx > 0)
            went_in.append(word_names[0]);
        else
            not_sent.append(word_names[1]);
        not_sent.append(after);
        if (!write_word(address + idx, pair[idx], SL("writing %1").arg(word_names[idx]), went_in, not_sent, error)) {
            if (idx > 0) {
                // The float spans two registers: after its first word the
                // module holds neither the old gain nor the new one.
                *error += QLatin1Char(' ') + SL("The %1 may be half-written; it is read again.").arg(gain_name);
                if (half_written)
                    *half_written = true;
            }
            return false;
        }
        if (idx == 0 && between_ms > 0)
            sleep_ms(between_ms);
    }
    return true;
}

AnalogInputWorker::GainWriteOutcome AnalogInputWorker::write_gain_registers(const QList<double> &gains,
                                                                             int first_address, double float_limit,
                                                                             int pause_ms, const PairWriter &write_pair,
                                                                             const QStringList &went_in)
{
    const qsizetype n = gains.size();
    // A gain the panel could not read (NaN) is never written back in
    // passing, and one the module would not read back as written (beyond
    // the module's float bound, infinite) is refused.
    QList<WordPair> pairs;
    for (qsizetype ch = 0; ch < n; ++ch) {
        const double g = gains[ch];
        const QString name = gain_name(int(ch), int(n));
        if (std::isnan(g))
            return {false, SL("Nothing was written: the %1 is not known. Enter a gain for every channel.").arg(name)};
        const auto pair = std::fabs(g) <= float_limit ? encode_float_words(g) : std::nullopt;
        if (!pair)
            return {false, SL("Nothing was written: the %1 (%2) must be a number from %3 to %4.")
                               .arg(name)
                               .arg(g)
                               .arg(-float_limit, 0, 'f', 0)
                               .arg(float_limit, 0, 'f', 0)};
        pairs.append(*pair);
    }
    for (qsizetype ch = 0; ch < n; ++ch) {
        // The channels go in order: those before this one are in, the rest
        // never sent if it fails.
        QStringList before = went_in, after;
        channels_around(
            int(ch), int(n), [first_address, n](int c) { return gain_named(first_address, c, int(n)); }, before, after);
        QString error;
        if (!write_pair(int(ch), first_address + 2 * int(ch), pairs[ch], before, after, &error))
            return {false, error};
        sleep_ms(pause_ms);
    }
    return {true, n == 1 ? SL("Gain written.") : SL("Channel gains written.")};
}

QString AnalogInputWorker::gain_name(int channel, int channels)
{
    return channels == 1 ? SL("gain") : SL("gain of channel %1").arg(channel + 1);
}

void AnalogInputWorker::write_gains(const QList<double> &gain_values)
{
    _write_gains(gain_values, _traits.gains_follow_offsets);
}

void AnalogInputWorker::write_gains_after_offsets(const QList<double> &gain_values)
{
    _write_gains(gain_values, true);
}

void AnalogInputWorker::_write_gains(const QList<double> &gain_values, bool after_offsets)
{
    // The offsets that went in right before, as the first half of the same
    // calibration, and whether that offset write stopped (and sent anything
    // first); a gain write of its own follows none.
    const QStringList went_in = std::exchange(_offsets_in, {});
    const QStringList offsets_in = after_offsets ? went_in : QStringList();
    const std::optional<WriteWentOut> offsets_failed = std::exchange(_offsets_failed, std::nullopt);
    const std::optional<WriteWentOut> after_failure = after_offsets ? offsets_failed : std::nullopt;
    const int n = channels();
    if (!may_write(OpWriteGains))
        return;
    if (gain_values.size() != n) {
        report_write(OpWriteGains, false, count_text(SL("gains"), n, gain_values.size()));
        return;
    }
    GainWriteOutcome outcome;
    {
        FlagScope writing(_write_in_progress);
        FlagScope busy(_busy);
        // The module's pause follows each channel's pair.
        outcome = write_gain_registers(
            gain_values, _traits.blocks.gain, _traits.float_limit, _traits.write_pause_ms,
            [this](int, int address, const WordPair &pair, const QStringList &before, const QStringList &after,
                   QString *error) { return write_gain_pair(address, pair, before, after, error); },
            offsets_in);
    }
    if (after_failure)
        outcome.text = _gains_after_failed_offsets(outcome, *after_failure);
    // The panel reads the gains again after a failed write.
    report_write(OpWriteGains, outcome.ok, outcome.text);
}

QString AnalogInputWorker::_gains_after_failed_offsets(const GainWriteOutcome &outcome,
                                                         WriteWentOut offsets_went_out) const
{
    // Told after the offset write's failure, in the sentence that follows
    // it: each gain named as the offsets are.
    const int n = channels();
    QStringList gains;
    for (int ch = 0; ch < n; ++ch)
        gains.append(gain_named(_traits.blocks.gain, ch, n));
    const auto raised = [](QString text) {
        if (!text.isEmpty())
            text[0] = text.at(0).toUpper();
        return text;
    };
    if (outcome.ok)
        return SL("%1 went in after it.").arg(raised(names_joined(gains)));
    if (!write_went_out()) {
        // Where the offsets sent nothing either, nothing at all went out,
        // which the gains' own words say as the offsets' did.
        if (offsets_went_out == WriteWentOut::Nothing)
            return outcome.text;
        return (n == 1 ? SL("%1 was not sent.") : SL("%1 were not sent.")).arg(raised(names_joined(gains)));
    }
    QString text = outcome.text;
    if (!text.isEmpty())
        text[0] = text.at(0).toLower();
    return SL("Then %1").arg(text);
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
    struct AlarmWrite {
        int channel;
        int address;
        quint16 word;
        QString what;
    };
    QList<AlarmWrite> writes;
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
        const bool has_output = _traits.blocks.alarm_outsel >= 0;
        if (has_output && (cfg.output < 0 || cfg.output > ai::ALARM_OUTPUT_MAX)) {
            report_write(OpWriteAlarmConfig, false,
                         SL("Nothing was written: the alarm output of channel %1 (%2) is not one of 0 to 4.")
                             .arg(ch + 1)
                             .arg(cfg.output));
            return;
        }
        writes.append({ch, _traits.blocks.alarm_mode + ch, static_cast<quint16>(cfg.alarm_mode), SL("the alarm mode")});
        writes.append({ch, _traits.blocks.alarm_min + ch, *lo, SL("the lower alarm limit")});
        writes.append({ch, _traits.blocks.alarm_max + ch, *hi, SL("the upper alarm limit")});
        if (has_output)
            writes.append({ch, _traits.blocks.alarm_outsel + ch, static_cast<quint16>(cfg.output), SL("the alarm output")});
    }
    const auto named = [](const AlarmWrite &w) {
        return SL("%1 of channel %2 (register %3)").arg(w.what).arg(w.channel + 1).arg(hr_ref(w.address));
    };
    FlagScope writing(_write_in_progress);
    FlagScope busy(_busy);
    for (int i = 0; i < writes.size(); ++i) {
        const AlarmWrite &w = writes[i];
        // The channels go one after the other: the whole channels before
        // this one and its registers before this register went in; the
        // rest is never sent if it fails.
        QStringList before, after;
        const auto settings_of = [](int c) { return SL("the alarm settings of channel %1").arg(c + 1); };
        for (int c = 0; c < w.channel; ++c)
            before.append(settings_of(c));
        for (int j = 0; j < writes.size(); ++j) {
            if (writes[j].channel != w.channel)
                continue;
            if (j < i)
                before.append(named(writes[j]));
            else if (j > i)
                after.append(named(writes[j]));
        }
        for (int c = w.channel + 1; c < n; ++c)
            after.append(settings_of(c));
        if (!write_one(OpWriteAlarmConfig, w.address, w.word, named(w), before, after))
            return;
        sleep_ms(_traits.write_pause_ms);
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
    const int coil = _traits.blocks.counter_reset_coil + index;
    // The shared pulse: done only when the off write went through as well
    // (a coil left on holds the counter at zero), and released after an on
    // write the module may have taken unanswered.
    const ResetPulse pulse = pulse_reset_coil(coil, COIL_HOLD_MS);
    if (pulse.done())
        report_write(OpResetAlarmCounter, true, SL("Alarm counter of channel %1 reset.").arg(index + 1));
    else
        report_write(OpResetAlarmCounter, false,
                     reset_pulse::failure_text(pulse, SL("the alarm counter of channel %1").arg(index + 1),
                                               coil_ref(coil), SL("the alarm counter"),
                                               SL("Look at the alarm counters to see whether it was reset: they show \"--\" "
                                                  "while the link is lost and come back once the module answers again.")));
}

} // namespace orlune
