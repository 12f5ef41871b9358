#include "panels/common/digital_input_worker.h"

#include "modbus/send_condition.h"

#include "core/scramble.h"
#include "panels/common/panel_cm_multifuction.h"
#include "panels/common/panel_helpers.h"
#include "core/register_refs.h"
#include "core/word_convert.h"
#include "modbus/comm_failure.h"

#include <QThread>

#include <algorithm>

namespace orlune {

namespace {

// No answer at all: the details poll then ends without a record, since
// nothing read so far can be trusted to belong together.
bool no_answer(const ModbusResult &r) { return r.is_link_failure() || r.is_timeout(); }

bool good_words(const ModbusResult &r, int count) { return r.is_ok() && r.registers.size() >= count; }

// An answer shorter than asked (or a corrupt one) cannot be decoded: the
// details poll treats it as no answer and keeps nothing of what it read so
// far.
bool unusable(const ModbusResult &r, int count)
{
    return no_answer(r) || r.kind == ModbusResultKind::BadResponse || r.is_short_reply()
        || (r.is_ok() && r.registers.size() < count);
}

QString ref_range(int base, int first, int count)
{
    return count > 1 ? SL("%1-%2").arg(base + first).arg(base + first + count - 1) : QString::number(base + first);
}

} // namespace

int DiModuleMap::offset_of(int channel) const
{
    const int i = counting_channels.indexOf(channel);
    return i >= 0 && i < counting_offsets.size() ? counting_offsets[i] : -1;
}

QHash<QString, int> DiModuleMap::register_map() const
{
    return {
        {cm::DI_STATUS_ADDR(), status_addr},
        {cm::DI_LATCH_STATUS_ADDR(), latch_status_addr},
        {cm::LATCH_RESET_COIL_ADDR(), latch_reset_coil_addr},
        {cm::LATCH_COUNTER_ADDR(), latch_counter_addr},
        {cm::COUNTER_RESET_COIL_ADDR(), counter_reset_coil_addr},
        {cm::DI_RPS_ADDR(), rps_addr},
        {cm::DI_RPM_ADDR(), rpm_addr},
        {cm::DI_COUNTER_ADDR(), counter_addr},
        {cm::DI_MODE_ADDR(), mode_addr},
        {cm::DI_PPR_ADDR(), ppr_addr},
        {cm::DI_PPR_MIN(), ppr_min},
        {cm::DI_PPR_MAX(), ppr_max},
    };
}

// ---------------------------------------------------------------- latches

DiLatchBlock::DiLatchBlock(int status_addr, int counter_addr, int reset_coil_addr, int count, int pulse_ms,
                           bool reads_recover)
    : _status_addr(status_addr), _counter_addr(counter_addr), _reset_coil_addr(reset_coil_addr), _count(count),
      _pulse_ms(pulse_ms), _reads_recover(reads_recover)
{
}

QString DiLatchBlock::states_refs() const { return ref_range(DISCRETE_REF_BASE, _status_addr, _count); }
QString DiLatchBlock::counters_refs() const { return ref_range(INPUT_REG_REF_BASE, _counter_addr, _count); }

void DiLatchBlock::read_states(PanelWorkerBase &w, const std::function<void(const QList<bool> &)> &deliver) const
{
    if (!w.can_use_bus())
        return;
    const ModbusResult r = w.client()->read_discrete_inputs(_status_addr, _count, w.unit_id());
    // A module that answers in good order with fewer states than asked has
    // answered: the states that came go out as a shorter list (the panel
    // takes the rest as not latched), and the link stays up. An exception
    // reply is a refusal of the block (the link stays up too); a corrupt
    // answer or none at all is a failed read.
    if (!r.is_short_reply()
        && !w.judge_request(r, int(DigitalRead::LatchedStates), SL("the latched inputs %1").arg(states_refs())))
        return;
    // Answers come in whole bytes; at most _count states are kept.
    deliver(QList<bool>(r.bits.begin(), r.bits.begin() + qMin<qsizetype>(_count, r.bits.size())));
    // The data first, then the end of an outage, where a latch read may end one.
    if (_reads_recover)
        w.report_comm_success();
}

void DiLatchBlock::read_counters(PanelWorkerBase &w, const std::function<void(const QList<int> &)> &deliver) const
{
    if (!w.can_use_bus())
        return;
    const ModbusResult r = w.client()->read_input_registers(_counter_addr, _count, w.unit_id());
    // Fewer counters than asked, in good order: the ones that came (the
    // panel shows 0 for the rest), no failure; an exception reply: refused.
    if (!r.is_short_reply()
        && !w.judge_request(r, int(DigitalRead::LatchCounters), SL("the latch counters %1").arg(counters_refs())))
        return;
    QList<int> counters;
    for (int i = 0; i < _count && i < r.registers.size(); ++i)
        counters.append(int(r.registers[i]));
    deliver(counters);
    if (_reads_recover)
        w.report_comm_success();
}

void DiLatchBlock::reset(PanelWorkerBase &w, int index) const
{
    if (!w.can_use_bus()) {
        w.report_write(OpLatchReset, false, SL("The module is not connected; nothing was written."));
        return;
    }
    if (index < 0 || index >= _count) {
        w.report_write(OpLatchReset, false, SL("There is no latch %1 on this module (1-%2).").arg(index + 1).arg(_count));
        return;
    }
    const int coil = _reset_coil_addr + index;
    // Both writes must land: a reset coil left on keeps the counter at zero.
    // The reset is two requests (on, then the release) and one write to the
    // panel's count: write_heard tells what its last request heard, so an
    // on write unanswered and a release unanswered are one silence, and a
    // release answered is the module's answer.
    const ResetPulse pulse = w.pulse_reset_coil(coil, _pulse_ms);
    w.report_write(OpLatchReset, pulse.done(), latch_reset_text(index, coil, pulse));
}

QString DiLatchBlock::latch_reset_text(int index, int coil, const ResetPulse &pulse)
{
    if (pulse.done())
        return SL("Latch of input %1 reset.").arg(index + 1);
    return reset_pulse::failure_text(pulse, SL("the latch of input %1").arg(index + 1), coil + 1,
                                     SL("the latch counter"),
                                     SL("Look at the latch counters to see whether it was reset: they show \"--\" while "
                                        "the link is lost and come back once the module answers again."));
}

// ---------------------------------------------------------------- worker

DigitalInputWorker::DigitalInputWorker(const DiModuleMap &map, QObject *parent)
    : PanelWorkerBase(parent),
      _map(map),
      _latches(map.latch_status_addr, map.latch_counter_addr, map.latch_reset_coil_addr, map.input_count,
               map.coil_pulse_ms, map.latch_reads_recover)
{
    // A refused status or latch read counts as a failure like no answer (a
    // module of another kind at this unit id goes offline rather than
    // showing frozen states); every failed read reaches the panel, whose
    // host counts them; a write answers only through write_done; the end of
    // an outage is announced before the status read that ended it.
    LinkRules rules;
    rules.error_reply_is_comm_error = true;
    rules.report_every_failure = true;
    rules.writes_feed_link_state = false;
    rules.recovery_reads = 1;
    rules.recovered_before_poll_data = true;
    set_link_rules(rules);
}

bool DigitalInputWorker::poll_step(int step)
{
    Q_UNUSED(step);
    const ModbusResult r = client()->read_discrete_inputs(di_address(), di_length(), unit_id());
    // Fewer input states than asked give a shorter list; the panel keeps
    // the rest as they are or shows them off, as its module says.
    if (!check_partial(r, SL("the input states")))
        return false;
    QList<bool> bits;
    for (int i = 0; i < di_length() && i < r.bits.size(); ++i)
        bits.append(r.bits[i]);
    Q_EMIT di_status_ready(bits);
    return true;
}

void DigitalInputWorker::read_mode_values(int channel, int offset, DiDetail &d, bool *link_gone)
{
    const ModbusClientPtr c = client();
    const int unit = unit_id();
    switch (d.mode.value_or(-1)) {
    case int(DiInputMode::Input): {
        const ModbusResult s = c->read_discrete_inputs(_map.status_addr + channel - 1, 1, unit);
        name_refusal(s, SL("the state of input %1 (%2)").arg(channel).arg(di_ref(_map.status_addr + channel - 1)));
        if (no_answer(s) || (s.is_ok_or_short() && s.bits.isEmpty())) {
            *link_gone = true;
            return;
        }
        if (s.is_ok())
            d.discrete = s.bits.first();
        break;
    }
    case int(DiInputMode::Speed): {
        const ModbusResult rps = c->read_input_registers(_map.rps_addr + offset, 1, unit);
        name_refusal(rps, SL("the speed of input %1 (%2)").arg(channel).arg(ir_ref(_map.rps_addr + offset)));
        if (unusable(rps, 1) || stopped()) {
            *link_gone = true;
            return;
        }
        const ModbusResult rpm = c->read_input_registers(_map.rpm_addr + offset, 1, unit);
        name_refusal(rpm, SL("the speed of input %1 (%2)").arg(channel).arg(ir_ref(_map.rpm_addr + offset)));
        if (unusable(rpm, 1)) {
            *link_gone = true;
            return;
        }
        if (good_words(rps, 1))
            d.rps = double(u16_to_s16(rps.registers.first()));
        if (good_words(rpm, 1))
            d.rpm = double(u16_to_s16(rpm.registers.first()));
        break;
    }
    case int(DiInputMode::Counter): {
        const ModbusResult cnt = c->read_input_registers(_map.counter_addr + 2 * offset, 2, unit);
        name_refusal(cnt, SL("the pulse count of input %1 (%2-%3)")
                              .arg(channel)
                              .arg(ir_ref(_map.counter_addr + 2 * offset))
                              .arg(ir_ref(_map.counter_addr + 2 * offset + 1)));
        if (unusable(cnt, 2)) {
            *link_gone = true;
            return;
        }
        if (good_words(cnt, 2))
            d.counter = (qint64(cnt.registers[1]) << 16) | qint64(cnt.registers[0]);
        break;
    }
    default:
        // A mode the module does not define: nothing more to read.
        break;
    }
}

void DigitalInputWorker::poll_details()
{
    const InFlightRelease release(_details_in_flight);
    // Clicks go in between the pass's requests (behind the one on the wire).
    // A mode or pulses-per-revolution write among them may change what the
    // pass read so far: that record is thrown away and the modes and values
    // are read again after the write, before anything is reported, so what
    // the panel shows after "written" was read after it. The details request
    // the write's outcome asks for finds this pass in flight; the pass read
    // again stands in for it. Other clicks (resets, reads, a switch) leave
    // the record as it is. While writes keep coming the pass keeps reading
    // again (each write goes in between its requests, so none waits for
    // it) and reports once a whole pass was read with none in between:
    // the re-read a write asks for is never dropped. A write that went in
    // only after the pass's last request comes after its record, and the
    // details request its outcome asks for finds the pass ended.
    std::optional<DiDetails> details;
    const bool whole = read_unwritten(settings_spans(), [this, &details] {
        _pass_mark = writes_mark();
        details = read_details();
        return details.has_value();
    });
    if (whole)
        Q_EMIT details_ready(*details);
}

std::optional<DiDetails> DigitalInputWorker::read_details()
{
    // A poll of the panel's timer, which the panel sends only while its
    // link is up: none of its requests goes out once the panel's count
    // stands at the loss or the worker's polls found an outage. That is
    // asked before each request, and again when its turn on the link has
    // come (it may have waited behind another thread's request whose
    // silence made the loss); a request kept home ends the poll without a
    // word.
    const auto ended = [this] { return stopped() || polls_rest(); };
    if (!can_use_bus() || ended())
        return std::nullopt;
    // A mode or pulses-per-revolution write went in: the rest of this pass
    // would be read by a mode that may no longer hold, so nothing more of it
    // goes out (not even the request the write went ahead of).
    const auto overtaken = [this, &ended] { return ended() || pass_overtaken(); };
    const SendCondition wanted([this] { return !polls_rest() && !pass_overtaken(); });
    const ModbusClientPtr c = client();
    const int unit = unit_id();
    const int n = qMin(_map.counting_channels.size(), _map.counting_offsets.size());

    // The details poll never reports the link: the status poll does that.
    // A read the module refuses (an exception reply, a short answer) is
    // named with read_refused (the panel names each text once a session)
    // and then handled as below: the record, or the input, goes without it.
    DiDetails details;
    QList<int> read_channels;
    // A stop (detach, a scan) ends the poll between any two requests.
    auto read_holding = [&](int address, const QString &what, ModbusResult &out) {
        if (overtaken())
            return false;
        out = c->read_holding_registers(address, 1, unit);
        name_refusal(out, SL("%1 (%2)").arg(what).arg(hr_ref(address)));
        return !unusable(out, 1);
    };
    auto mode_of = [](int channel) { return SL("the mode of input %1").arg(channel); };
    auto ppr_name = [](int channel) { return SL("the pulses per revolution of input %1").arg(channel); };
    auto ppr_of = [this](const ModbusResult &r) {
        const quint16 w = r.registers.first();
        return int(_map.ppr_signed ? qint64(u16_to_s16(w)) : qint64(w));
    };
    if (_map.detail_style == DiModuleMap::DetailStyle::AllModesFirst) {
        QList<ModbusResult> modes(n), pprs(n);
        for (int i = 0; i < n; ++i)
            if (!read_holding(_map.mode_addr + _map.counting_offsets[i], mode_of(_map.counting_channels[i]), modes[i]))
                return std::nullopt;
        for (int i = 0; i < n; ++i)
            if (!read_holding(_map.ppr_addr + _map.counting_offsets[i], ppr_name(_map.counting_channels[i]), pprs[i]))
                return std::nullopt;
        for (const ModbusResult &r : modes)
            if (!good_words(r, 1))
                return std::nullopt;
        for (int i = 0; i < n; ++i) {
            DiDetail &d = details[_map.counting_channels[i]];
            d.mode = modes[i].registers.first();
            if (good_words(pprs[i], 1))
                d.ppr = ppr_of(pprs[i]);
            read_channels.append(_map.counting_channels[i]);
        }
    } else {
        for (int i = 0; i < n; ++i) {
            ModbusResult mode;
            if (!read_holding(_map.mode_addr + _map.counting_offsets[i], mode_of(_map.counting_channels[i]), mode))
                return std::nullopt;
            if (!good_words(mode, 1))
                continue;  // this input sits out this poll; the others go on
            DiDetail &d = details[_map.counting_channels[i]];
            d.mode = mode.registers.first();
            ModbusResult ppr;
            if (!read_holding(_map.ppr_addr + _map.counting_offsets[i], ppr_name(_map.counting_channels[i]), ppr))
                return std::nullopt;
            if (good_words(ppr, 1))
                d.ppr = ppr_of(ppr);
            read_channels.append(_map.counting_channels[i]);
        }
        if (read_channels.isEmpty())
            return std::nullopt;
    }

    for (int channel : read_channels) {
        if (overtaken())
            return std::nullopt;
        bool gone = false;
        read_mode_values(channel, _map.offset_of(channel), details[channel], &gone);
        if (gone)
            return std::nullopt;
    }
    if (ended())
        return std::nullopt;
    return details;
}

void DigitalInputWorker::name_refusal(const ModbusResult &r, const QString &what)
{
    if (is_refusal(r))
        Q_EMIT read_refused(int(DigitalRead::Details), refusal_text(r, what), comm_failure_kind(r), what);
}

void DigitalInputWorker::read_latch_inputs()
{
    _latches.read_states(*this, [this](const QList<bool> &bits) { Q_EMIT latch_ready(bits); });
}

void DigitalInputWorker::read_latch_counters()
{
    _latches.read_counters(*this, [this](const QList<int> &counters) { Q_EMIT latch_counter_ready(counters); });
}

bool DigitalInputWorker::refuse_write(int op)
{
    if (can_use_bus())
        return false;
    report_write(op, false, SL("The module is not connected; nothing was written."));
    return true;
}

void DigitalInputWorker::reset_latch_counter(int index) { _latches.reset(*this, index); }

QVector<PanelWorkerBase::Span> DigitalInputWorker::settings_spans() const
{
    if (_map.counting_offsets.isEmpty())
        return {};
    const auto [low, high] = std::minmax_element(_map.counting_offsets.cbegin(), _map.counting_offsets.cend());
    const int count = *high - *low + 1;
    return {{false, _map.mode_addr + *low, count}, {false, _map.ppr_addr + *low, count}};
}

bool DigitalInputWorker::pass_overtaken() const
{
    // A mode or pulses-per-revolution write taken between the requests of
    // the details pass: what the pass read of the modes so far may be what
    // it changed. Each pass begins unmarked.
    return written_since(_pass_mark, settings_spans());
}

namespace {

// A mode or pulses-per-revolution write that did not go through, in the
// one wording of a write's failure, named as that write.
QString config_write_failed_text(const QString &what, int input, int reference, WriteFailureKind kind,
                                 const QString &why)
{
    return write_failure_text(
        SL("the write of %1 of input %2 (holding register %3)").arg(what).arg(input).arg(reference), kind, why);
}

} // namespace

void DigitalInputWorker::write_di_mode(int register_offset, int mode_value)
{
    if (refuse_write(OpWriteMode))
        return;
    if (!_map.has_offset(register_offset)) {
        report_write(OpWriteMode, false, SL("Input offset %1 has no mode register.").arg(register_offset));
        return;
    }
    if (mode_value < int(DiInputMode::Input) || mode_value > int(DiInputMode::Counter)) {
        report_write(OpWriteMode, false, SL("Mode %1 is not an input mode (0, 1 or 2).").arg(mode_value));
        return;
    }
    const int address = _map.mode_addr + register_offset;
    QString error;
    if (write_register_checked(address, mode_value, &error)) {
        report_write(OpWriteMode, true, SL("Input mode written."));
        return;
    }
    const int input = _map.counting_channels.value(_map.counting_offsets.indexOf(register_offset));
    const QString text =
        config_write_failed_text(SL("the mode"), input, HOLDING_REF_BASE + address, write_failed_as(), error);
    if (_config_write_comm_error)
        report_write_comm_error(text, write_failure_kind());
    report_write(OpWriteMode, false, text);
}

void DigitalInputWorker::write_di_ppr(int register_offset, int ppr_value)
{
    if (refuse_write(OpWritePpr))
        return;
    if (!_map.has_offset(register_offset)) {
        report_write(OpWritePpr, false,
                     SL("Input offset %1 has no pulses-per-revolution register.").arg(register_offset));
        return;
    }
    if (ppr_value < _map.ppr_min || ppr_value > _map.ppr_max) {
        report_write(OpWritePpr, false,
                     SL("Pulses per revolution must be from %1 to %2.").arg(_map.ppr_min).arg(_map.ppr_max));
        return;
    }
    const int address = _map.ppr_addr + register_offset;
    QString error;
    if (write_register_checked(address, ppr_value, &error)) {
        report_write(OpWritePpr, true, SL("Pulses per revolution written."));
        return;
    }
    const int input = _map.counting_channels.value(_map.counting_offsets.indexOf(register_offset));
    const QString text = config_write_failed_text(SL("the pulses per revolution"), input, HOLDING_REF_BASE + address,
                                                  write_failed_as(), error);
    if (_config_write_comm_error)
        report_write_comm_error(text, write_failure_kind());
    report_write(OpWritePpr, false, text);
}

} // namespace orlune
