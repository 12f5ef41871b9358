#include "panels/loadcell/panel_1ld_worker.h"

#include "core/scramble.h"
#include "core/word_convert.h"
#include "panels/loadcell/panel_1ld_map.h"
#include "panels/common/panel_helpers.h"
#include "panels/common/read_fields.h"
#include "core/register_refs.h"
#include "modbus/comm_failure.h"
#include "modbus/send_condition.h"

#include <QThread>

#include <cmath>
#include <limits>

namespace orlune {

using namespace ld1;

namespace {


void sleep_ms(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }


QString short_answer_text(const QString &what, qsizetype got, int needed)
{
    return SL("Reading %1 failed: the module answered %2 of %3 values.").arg(what).arg(got).arg(needed);
}

double nan() { return std::numeric_limits<double>::quiet_NaN(); }

// No answer in time, or no link: the module did not hear the request, or
// its answer never came.
bool unanswered(const ModbusResult &r) { return r.is_timeout() || r.is_link_failure(); }

} // namespace

Ai1ldWorker::Ai1ldWorker()
{
    LinkRules rules;
    rules.error_reply_is_comm_error = true;
    rules.report_every_failure = true;
    rules.writes_feed_link_state = false;
    rules.recovery_reads = RECOVERY_READS;
    set_link_rules(rules);
    // Every report leaves through this signal; the latest one says what the
    // outage stands for.
    connect(
        this, &PanelWorkerBase::comm_error, this,
        [this](const QString &, CommFailureKind kind) { _outage_module_answers = module_answered(kind); },
        Qt::DirectConnection);
}

QString Ai1ldWorker::tare_done_text() { return SL("Tare command written."); }

QString Ai1ldWorker::held_text() { return link_state_words(LinkState::Lost).text; }

void Ai1ldWorker::set_force_mode(bool force)
{
    _force_mode.store(force);
    restart_cycle();
}

// ---------------------------------------------------------------- poll

bool Ai1ldWorker::poll_step(int step)
{
    FlagScope busy(_busy);
    if (step == 0)
        return poll_flags();
    if (step == 1)
        return poll_value();
    return poll_peak();
}

bool Ai1ldWorker::poll_flags()
{
    const QString sensor_what = SL("the sensor-open flag (DI %1)").arg(di_ref(DI_SENSOR_OPEN_ADDR));
    const ModbusResult sensor = client()->read_discrete_inputs(DI_SENSOR_OPEN_ADDR, 1, unit_id());
    if (stopped())
        return false;
    // The step ends at its first unanswered request: the silence is judged
    // (the loss told, the link's door closed) before anything else goes
    // out, so the loss shows one time-out after the poll began, not two.
    // A refusal is the module's answer: the stable flag is still asked.
    if (unanswered(sensor)) {
        judge(sensor, sensor_what);
        return false;
    }
    const ModbusResult stable = client()->read_discrete_inputs(DI_STABLE_FLAG_ADDR, 1, unit_id());
    if (stopped())
        return false;
    if (!judge(sensor, sensor_what))
        return false;
    if (!judge(stable, SL("the stable flag (DI %1)").arg(di_ref(DI_STABLE_FLAG_ADDR))))
        return false;
    if (sensor.bits.isEmpty() || stable.bits.isEmpty()) {
        report_comm_failure(SL("Reading the sensor-open and stable flags failed: the module answered no flag."),
                            CommFailureKind::InvalidAnswer);
        return false;
    }
    Q_EMIT sensor_ready({sensor.bits[0]});
    Q_EMIT stable_ready({stable.bits[0]});
    report_comm_success();
    return true;
}

bool Ai1ldWorker::poll_value()
{
    const int type = _data_type.load();
    const int address = type == 0 ? AI_INT16_ADDR : type == 1 ? AI_FLOAT_ADDR : AI_RAW_ADDR;
    const int count = type == 0 ? 1 : 2;
    const ModbusResult r = client()->read_input_registers(address, count, unit_id());
    if (stopped())
        return false;
    const QString what = SL("the value (IR %1)").arg(ir_ref(address));
    // An answer with fewer words than the value needs holds no weight: a
    // failed read, as a short peak block is, so no 0 is shown as a reading
    // and the answer brings an outage no nearer its end.
    if (!judge(r, what))
        return false;
    if (r.registers.size() < count) {
        report_comm_failure(short_answer_text(what, r.registers.size(), count), CommFailureKind::InvalidAnswer);
        return false;
    }
    double value = 0.0;
    if (type == 0)
        value = u16_to_s16(r.registers[0]);
    else if (type == 1)
        value = decode_float_words(r.registers[0], r.registers[1]).value_or(nan());
    else
        value = words_to_s32(r.registers[0], r.registers[1]);
    Q_EMIT analog_ready({value});
    report_comm_success();
    return true;
}

bool Ai1ldWorker::poll_peak()
{
    const QString captured_what = SL("the peak-captured flag (DI %1)").arg(di_ref(DI_PEAK_CAPTURED_ADDR));
    const ModbusResult captured = client()->read_discrete_inputs(DI_PEAK_CAPTURED_ADDR, 1, unit_id());
    if (stopped())
        return false;
    // As for the flags: an unanswered flag ends the step before the block
    // is asked; a refused one does not.
    if (unanswered(captured)) {
        judge(captured, captured_what);
        return false;
    }
    const ModbusResult block = client()->read_input_registers(AI_FORCE_BLOCK_ADDR, AI_FORCE_BLOCK_COUNT, unit_id());
    if (stopped())
        return false;
    if (!judge(captured, captured_what))
        return false;
    const QString what = SL("the peak block (IR %1-%2)")
                             .arg(ir_ref(AI_FORCE_BLOCK_ADDR))
                             .arg(ir_ref(AI_FORCE_BLOCK_ADDR + AI_FORCE_BLOCK_COUNT - 1));
    if (!judge(block, what))
        return false;
    if (block.registers.size() < AI_FORCE_BLOCK_COUNT || captured.bits.isEmpty()) {
        report_comm_failure(short_answer_text(what, block.registers.size(), AI_FORCE_BLOCK_COUNT),
                            CommFailureKind::InvalidAnswer);
        return false;
    }
    const auto &w = block.registers;
    LoadcellPeakBlock p;
    p.peak_value = words_to_s32(w[0], w[1]);
    p.production_count = words_to_u32(w[2], w[3]);
    p.peak_time = w[6];
    p.time_above_threshold = w[7];
    Q_EMIT peak_captured_ready({captured.bits[0]});
    Q_EMIT peak_ready(p);
    report_comm_success();
    return true;
}

// ---------------------------------------------------------------- reads on request

// Each read on request needs every word (or the flag) it asks for: a short
// answer is a failed read, as any answer that is not whole.

void Ai1ldWorker::read_gains()
{
    read_block(
        static_cast<int>(Read::Gains), SL("the gain (HR %1-%2)").arg(hr_ref(AI_GAIN_ADDR)).arg(hr_ref(AI_GAIN_ADDR + 1)), ShortAnswer::Failure,
        [this] { return client()->read_holding_registers(AI_GAIN_ADDR, 2, unit_id()); },
        [this](const ModbusResult &r) {
            Q_EMIT gain_ready({decode_float_words(r.registers[0], r.registers[1]).value_or(nan())});
            report_comm_success();
        });
}

void Ai1ldWorker::read_ai_alarm_config()
{
    read_block(
        static_cast<int>(Read::AlarmConfig), SL("the alarm settings (HR %1, %2, %3)")
            .arg(hr_ref(LOADCELL_ALARM_MODE_ADDR))
            .arg(hr_ref(LOADCELL_ALARM_MIN_ADDR))
            .arg(hr_ref(LOADCELL_ALARM_MAX_ADDR)),
        ShortAnswer::Failure,
        [this] {
            // All three are asked for before any is judged (a refused or
            // unanswered one does not stop the others), but a lost link
            // ends the read at once; the first that is not a whole answer
            // is the read's. The three make one record: a Write waits
            // for its end.
            const Record record(*this);
            const ModbusResult mode = client()->read_holding_registers(LOADCELL_ALARM_MODE_ADDR, 1, unit_id());
            if (mode.is_link_failure())
                return mode;
            const ModbusResult lo = client()->read_holding_registers(LOADCELL_ALARM_MIN_ADDR, 1, unit_id());
            if (lo.is_link_failure())
                return lo;
            const ModbusResult hi = client()->read_holding_registers(LOADCELL_ALARM_MAX_ADDR, 1, unit_id());
            for (const ModbusResult *r : {&mode, &lo, &hi})
                if (!r->is_ok())
                    return *r;
            return ModbusResult::words({mode.registers[0], lo.registers[0], hi.registers[0]});
        },
        [this](const ModbusResult &r) {
            LoadcellAlarmConfig cfg;
            cfg.alarm_mode = r.registers[0];
            cfg.alarm_min = u16_to_s16(r.registers[1]);
            cfg.alarm_max = u16_to_s16(r.registers[2]);
            Q_EMIT ai_alarm_config_ready(cfg);
            report_comm_success();
        });
}

void Ai1ldWorker::read_ai_alarm_latched_status()
{
    read_block(
        static_cast<int>(Read::LatchedAlarm), SL("the latched alarm (DI %1)").arg(di_ref(DI_LOADCELL_ALARM_LATCHED_ADDR)), ShortAnswer::Failure,
        [this] { return client()->read_discrete_inputs(DI_LOADCELL_ALARM_LATCHED_ADDR, 1, unit_id()); },
        [this](const ModbusResult &r) {
            Q_EMIT ai_alarm_latched_ready(r.bits[0]);
            report_comm_success();
        });
}

void Ai1ldWorker::read_ai_alarm_counter()
{
    read_block(
        static_cast<int>(Read::AlarmCounter), SL("the alarm counter (IR %1-%2)")
            .arg(ir_ref(AI_LOADCELL_ALARM_COUNTER_ADDR))
            .arg(ir_ref(AI_LOADCELL_ALARM_COUNTER_ADDR + 1)),
        ShortAnswer::Failure,
        [this] { return client()->read_input_registers(AI_LOADCELL_ALARM_COUNTER_ADDR, 2, unit_id()); },
        [this](const ModbusResult &r) {
            Q_EMIT ai_alarm_counter_ready(static_cast<qint64>(words_to_u32(r.registers[0], r.registers[1])));
            report_comm_success();
        });
}

// ---------------------------------------------------------------- writes

bool Ai1ldWorker::may_write(Operation op, bool outage_known)
{
    if (!can_use_bus() || _busy) {
        report_write(op, false, cannot_write_text());
        return false;
    }
    // The panel saw the link up when it asked; since then a read went
    // unanswered and the outage is reported: the write would go out over
    // the silence the panel now shows.
    if (!outage_known && in_outage() && !_outage_module_answers) {
        Q_EMIT write_held(op);
        report_write(op, false, held_text());
        return false;
    }
    return true;
}

void Ai1ldWorker::write_gains(const QList<double> &gain_values, bool outage_known)
{
    if (!may_write(OpWriteGains, outage_known))
        return;
    if (gain_values.size() != 1) {
        report_write(OpWriteGains, false,
                     (gain_values.size() == 1 ? SL("Nothing was written: one gain was expected, %1 was given.") : SL("Nothing was written: one gain was expected, %1 were given.")).arg(gain_values.size()));
        return;
    }
    AnalogInputWorker::GainWriteOutcome outcome;
    bool half_written = false;
    // What the write's last request heard: whether one went out and the
    // module answered it; whether the word that failed was held back at the
    // loss (nothing of it went out), and whether a word went in before it.
    bool sent = false, answered = false, held = false, went_in = false;
    {
        FlagScope busy(_busy);
        // The shared gain write; this module wants its pause after each
        // register, so after the first word as well as after the pair.
        outcome = AnalogInputWorker::write_gain_registers(
            gain_values, AI_GAIN_ADDR, FLOAT_PLAUSIBLE_LIMIT, WRITE_PAUSE_MS,
            [&](int, int address, const WordPair &pair, const QStringList &before, const QStringList &after,
                QString *error) {
                return AnalogInputWorker::write_gain_words(
                    [&](int a, quint16 word, const QString &doing, const QStringList &in_before,
                        const QStringList &not_sent, QString *text) {
                        QString why;
                        const bool ok = write_register_retry(a, word, WRITE_ATTEMPTS, RETRY_PAUSE_MS, &why, &answered);
                        held = !ok && held_back_unsent(write_failure_kind());
                        sent = !held;
                        went_in = went_in || ok;
                        if (!ok)
                            *text = retried_write_failure_text(doing, why, in_before, not_sent);
                        return ok;
                    },
                    address, pair, AnalogInputWorker::gain_name(0, 1), WRITE_PAUSE_MS, before, after, error,
                    &half_written);
            });
    }
    tell_write(OpWriteGains, outcome.ok, outcome.text, sent, answered, held && !went_in);
    if (half_written)
        read_gains();
}

bool Ai1ldWorker::held_back_unsent(CommFailureKind kind)
{
    // Held back at the loss with no attempt of it out before: the module
    // never saw it.
    return write_outcome(kind) == WriteOutcome::NotSent && SendCondition::last_held_here();
}

void Ai1ldWorker::tell_write(Operation op, bool ok, const QString &text, bool sent, bool answered, bool held_whole)
{
    // Held back at the loss before anything of it went out: as a write the
    // outage held back here, nothing was sent and nothing was heard.
    if (!ok && held_whole) {
        Q_EMIT write_held(op);
        report_write(op, false, held_text());
        return;
    }
    // What the dialog's request heard. One held back at the loss after a
    // part went in heard nothing the loss did not already tell, and its
    // text names what went in.
    if (sent)
        Q_EMIT write_heard(op, answered, text);
    report_write(op, ok, text);
}

void Ai1ldWorker::write_ai_alarm_config(const LoadcellAlarmConfig &cfg, bool outage_known)
{
    if (!may_write(OpWriteAlarmConfig, outage_known))
        return;
    // Every value is checked before the first register is written: a limit
    // outside the register is refused, never cut to its low 16 bits.
    const auto mode = register_u16(static_cast<qint64>(cfg.alarm_mode));
    const auto lo = register_i16(static_cast<qint64>(cfg.alarm_min));
    const auto hi = register_i16(static_cast<qint64>(cfg.alarm_max));
    if (!mode || !lo || !hi) {
        const QString what = !mode ? SL("alarm mode %1 (0-65535)").arg(cfg.alarm_mode)
                             : !lo ? SL("lower limit %1 (-32768 to 32767)").arg(cfg.alarm_min)
                                   : SL("upper limit %1 (-32768 to 32767)").arg(cfg.alarm_max);
        report_write(OpWriteAlarmConfig, false, SL("Nothing was written: the %1 does not fit its register.").arg(what));
        return;
    }
    struct AlarmWrite {
        int address;
        quint16 word;
        QString what;
    };
    const QList<AlarmWrite> writes{{LOADCELL_ALARM_MODE_ADDR, *mode, SL("the alarm mode")},
                                   {LOADCELL_ALARM_MIN_ADDR, *lo, SL("the lower alarm limit")},
                                   {LOADCELL_ALARM_MAX_ADDR, *hi, SL("the upper alarm limit")}};
    const auto named = [](const AlarmWrite &w) { return SL("%1 (register %2)").arg(w.what).arg(hr_ref(w.address)); };
    FlagScope busy(_busy);
    for (int i = 0; i < writes.size(); ++i) {
        QString error;
        bool answered = false;
        if (!write_register_retry(writes[i].address, writes[i].word, WRITE_ATTEMPTS, RETRY_PAUSE_MS, &error,
                                  &answered)) {
            // The registers go one after the other: those before it
            // went in, those after it were never sent.
            QStringList before, after;
            for (int j = 0; j < writes.size(); ++j) {
                if (j < i)
                    before.append(named(writes[j]));
                else if (j > i)
                    after.append(named(writes[j]));
            }
            const CommFailureKind kind = write_failure_kind();
            const bool held = held_back_unsent(kind);
            const QString text = retried_write_failure_text(SL("writing %1").arg(named(writes[i])), error, before, after);
            tell_write(OpWriteAlarmConfig, false, text, !held, answered, held && i == 0);
            return;
        }
        sleep_ms(WRITE_PAUSE_MS);
    }
    Q_EMIT write_heard(OpWriteAlarmConfig, true, QString());
    report_write(OpWriteAlarmConfig, true, SL("Alarm settings written."));
}

namespace {
QString live_value_check() { return SL("The live value shows whether it did"); }
} // namespace

std::optional<Ai1ldWorker::Command> Ai1ldWorker::command_of(int operation)
{
    switch (operation) {
    case OpTare:
        return Command{TARE_NOW_COIL_ADDR, tare_done_text(), SL("Tare"), SL("tare command"), live_value_check()};
    case OpClearTare:
        return Command{CLEAR_TARE_COIL_ADDR, SL("Clear-tare command written."), SL("Clearing the tare"),
                       SL("clear-tare command"), live_value_check()};
    case OpResetAlarmCounter:
        return Command{LOADCELL_ALARM_COUNTER_RESET_COIL_ADDR, SL("Alarm counter reset."),
                       SL("Resetting the alarm counter"), SL("alarm counter reset"),
                       SL("Read the alarm status to see the counter")};
    // The peak and the production count shown keep their last reading
    // while the link is lost: only one read after it tells.
    case OpResetPeak:
        return Command{PEAK_RESET_COIL_ADDR, SL("Peak reset."), SL("Resetting the peak"), SL("peak reset"),
                       SL("The peak shown tells whether it did once the module answers again; while the link is "
                          "lost it is not read"),
                       true};
    case OpResetProductionCount:
        return Command{PROD_COUNT_RESET_COIL_ADDR, SL("Production count reset."), SL("Resetting the production count"),
                       SL("production-count reset"),
                       SL("The production count shown tells whether it did once the module answers again; while "
                          "the link is lost it is not read"),
                       true};
    default: return std::nullopt;
    }
}

bool Ai1ldWorker::is_command(int operation) { return command_of(operation).has_value(); }

QString Ai1ldWorker::command_named(int operation)
{
    const std::optional<Command> c = command_of(operation);
    return c ? SL("the %1 (coil %2)").arg(c->command).arg(coil_ref(c->address)) : QString();
}

QString Ai1ldWorker::command_silence_text(int operation)
{
    if (!is_command(operation))
        return QString();
    // The command went out: silence is no proof that it did not go in.
    return write_unanswered_text(command_named(operation));
}

Ai1ldWorker::CommandOutcome Ai1ldWorker::send_command(ModbusClient &client, int unit, int operation)
{
    const Command c = *command_of(operation);
    CommandOutcome out;
    // ON once: the module returns the coil itself.
    out.result = client.write_coil(c.address, true, unit);
    const ModbusResult &r = out.result;
    if (r.is_ok()) {
        out.text = c.done_text;
        return out;
    }
    // The one wording of a write's outcome; where the module may have
    // taken it, what shows whether it did.
    out.text = write_failure_text(command_named(operation), r);
    if (write_outcome(r) == WriteOutcome::MayHaveTaken) {
        if (c.check_tells_the_loss)
            out.text += SL(" %1.").arg(c.check) +
                        (r.is_timeout() ? SL(" Press Reconnect (F5) if it stays silent.") : QString());
        else if (r.is_link_failure())
            out.text += SL(" %1 once the link is back.").arg(c.check);
        else if (r.is_timeout())
            out.text += SL(" %1, or press Reconnect (F5) if it stays silent.").arg(c.check);
        else
            out.text += SL(" %1.").arg(c.check);
    }
    return out;
}

void Ai1ldWorker::write_command_coil(Operation op, bool outage_known)
{
    if (!may_write(op, outage_known))
        return;
    FlagScope busy(_busy);
    const CommandOutcome out = send_command(*client(), unit_id(), op);
    const ModbusResult &r = out.result;
    // Held back at the link's door: as a command the outage held back here,
    // nothing went out, and the panel words it so.
    if (r.held_back)
        Q_EMIT write_held(op);
    // A request the client turned down before sending tells nothing of the link.
    if (r.kind != ModbusResultKind::InvalidRequest)
        Q_EMIT write_heard(op, r.is_answer(), out.text);
    report_write(op, r.is_ok(), out.text);
}

void Ai1ldWorker::write_tare_coil(bool outage_known) { write_command_coil(OpTare, outage_known); }

void Ai1ldWorker::write_clear_tare_coil(bool outage_known) { write_command_coil(OpClearTare, outage_known); }

void Ai1ldWorker::reset_ai_alarm_counter(bool outage_known) { write_command_coil(OpResetAlarmCounter, outage_known); }

} // namespace orlune
