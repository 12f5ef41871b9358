#include "panels/uio/panel_uio444_worker.h"

#include "core/scramble.h"
#include "panels/common/panel_helpers.h"

namespace orlune {

using namespace uio444;

namespace {

AnalogInputWorker::ModuleTraits traits_uio()
{
    AnalogInputWorker::ModuleTraits s;
    s.channels = AI_CHANNELS;
    s.blocks = ai_blocks();
    s.raw_divisor = 1000.0;  // uA -> mA
    for (int ch = 0; ch < AI_CHANNELS; ++ch)
        s.alarm_limits.append({-ALARM_LIMIT, ALARM_LIMIT});
    // One good read after a failure is not enough: the module answers
    // sporadically while it restarts.
    s.recovery_reads = 2;
    s.alarm_reads_per_register = true;
    // A failed offset write names the analog input, not its register.
    s.offset_failure_names = AnalogInputWorker::OffsetFailureNames::Channel;
    // The panel leaves its error look before the values of a poll or the
    // alarm settings that end an outage arrive; offsets, gains, latched
    // alarms and counters come ahead of the recovery.
    s.recovered_before_data = {AnalogInputWorker::Read::Poll, AnalogInputWorker::Read::AlarmConfig};
    return s;
}


} // namespace

namespace {

// One relay or all: the lost link and the failed write are told apart; a
// link that is gone tells its own reason, the same to both. The box names
// what the module did (its refusal, an answer that is not valid, none) as
// every switch does; neither text names the relay or the state.
RelaySwitch::Texts relay_texts()
{
    RelaySwitch::Texts t;
    t.not_connected = cannot_write_text();
    t.done = [](int index, bool) { return index < 0 ? SL("All relays switched.") : SL("Relay switched."); };
    t.failed = [](int index, bool, const ModbusResult &r) {
        const bool all = index < 0;
        const QString failed = switch_failed_text(switching_words(all ? SL("all relays") : SL("the relay")), r);
        if (all || r.is_link_failure())
            return std::pair{failed, failed};
        return std::pair{SL("The module did not confirm the relay write."), failed};
    };
    return t;
}

} // namespace

Uio444Worker::Uio444Worker()
    : AnalogInputWorker(traits_uio()),
      _delays(AI_CHANNELS, AI_ALARM_ON_DELAY_ADDR, AI_ALARM_OFF_DELAY_ADDR, SL("analog input"), SL("alarm")),
      _relays(DO_CONTROL_ADDR, RELAY_COUNT, relay_texts(),
              {[this] { return can_use_bus(); },
               [this](int op, bool ok, const QString &message) { report_write(op, ok, message); },
               [this](const QString &message, CommFailureKind kind) { report_write_comm_error(message, kind); }})
{
    // The counting inputs, the latched inputs and their resets run on the
    // shared digital-input worker, a child of this one (so it moves to the
    // same thread) that only ever runs inside this worker's slots. Its
    // results leave through this worker, its read failures count towards
    // this worker's outage.
    _di = new DigitalInputWorker(di_map(), this);
    // The panel's scan, close and detach paths stop this worker alone.
    _di->follow_stop_of(this);
    connect(_di, &DigitalInputWorker::details_ready, this, &Uio444Worker::details_ready, Qt::DirectConnection);
    // A refused mode or pulses-per-revolution write is a lost link to the
    // panel, but no failed read.
    _di->set_config_write_failure_is_comm_error(true);
    connect(
        _di, &DigitalInputWorker::latch_ready, this,
        [this](const QList<bool> &bits) {
            Q_EMIT latch_ready(bits);
            report_comm_success();
        },
        Qt::DirectConnection);
    connect(
        _di, &DigitalInputWorker::latch_counter_ready, this,
        [this](const QList<int> &counters) {
            Q_EMIT latch_counter_ready(counters);
            report_comm_success();
        },
        Qt::DirectConnection);
    connect(
        _di, &PanelWorkerBase::comm_error, this,
        [this](const QString &message, CommFailureKind kind, FailedRequest request) {
            if (_di_writing)
                report_write_comm_error(message, kind);
            else
                report_comm_failure(message, kind, request);
        },
        Qt::DirectConnection);
    // What the shared part's writes sent and heard goes out just before
    // their write_done, as this worker's own.
    connect(_di, &PanelWorkerBase::write_sent, this, &PanelWorkerBase::write_sent, Qt::DirectConnection);
    connect(_di, &PanelWorkerBase::write_heard, this, &PanelWorkerBase::write_heard, Qt::DirectConnection);
    connect(_di, &PanelWorkerBase::write_done, this, &PanelWorkerBase::write_done, Qt::DirectConnection);
    // A latch read the module did not answer is the panel's to count.
    connect(_di, &PanelWorkerBase::request_unanswered, this, &PanelWorkerBase::request_unanswered,
            Qt::DirectConnection);
    // A latch or detail read the module refuses leaves through this worker
    // too, with the shared part's tag.
    connect(_di, &PanelWorkerBase::read_refused, this, &PanelWorkerBase::read_refused, Qt::DirectConnection);
    connect(_di, &PanelWorkerBase::read_refusal_ended, this, &PanelWorkerBase::read_refusal_ended,
            Qt::DirectConnection);
}

void Uio444Worker::set_details_flag(std::shared_ptr<std::atomic_bool> flag) { _di->set_details_flag(std::move(flag)); }

DigitalInputWorker *Uio444Worker::di_part()
{
    // The part follows this worker's attachment (it runs inside this
    // worker's slots, stopping with it): handing it the link again opens
    // no door a silence of the poll closed.
    _di->configure(client(), unit_id(), session());
    if (stopped())
        _di->request_stop();
    return _di;
}

// ---------------------------------------------------------------- poll

bool Uio444Worker::poll_step(int step)
{
    switch (step) {
    case 0:
        return poll_inputs();
    case 1:
        return poll_relays();
    default:
        // The shared analog value step.
        return AnalogInputWorker::poll_step(1);
    }
}

bool Uio444Worker::poll_inputs()
{
    const ModbusClientPtr c = client();
    const int n = di_length();
    const int addresses[3] = {DI_STATUS_ADDR, DI_SENSOR_OPEN_ADDR, DI_AI_ALARM_STATUS_ADDR};
    const QString names[3] = {SL("the input states"), SL("the sensor-open inputs"), SL("the analog alarm inputs")};
    ModbusResult r[3];
    for (int i = 0; i < 3; ++i) {
        // A detach hands the link back at once.
        if (stopped())
            return false;
        r[i] = c->read_discrete_inputs(addresses[i], n, unit_id());
        // A read the module did not answer (no answer in time, a lost link)
        // ends the step: its silence is judged (the loss told, the link's
        // door closed) before anything else goes out. A refused one is the
        // module's answer, and the others are still asked.
        if (r[i].is_timeout() || r[i].is_link_failure()) {
            judge_partial(r[i], names[i]);
            return false;
        }
    }
    // An answer with fewer bits than asked gives a shorter list.
    for (int i = 0; i < 3; ++i) {
        if (!judge_partial(r[i], names[i]))
            return false;
    }
    report_comm_success();
    Q_EMIT di_ready(r[0].bits.mid(0, n));
    Q_EMIT sensor_ready(r[1].bits.mid(0, n));
    Q_EMIT ai_alarm_ready(r[2].bits.mid(0, n));
    return true;
}

bool Uio444Worker::poll_relays()
{
    const ModbusResult r = client()->read_coils(DO_CONTROL_ADDR, RELAY_COUNT, unit_id());
    // Fewer relay states than asked: the relays without one show off.
    if (!judge_partial(r, SL("the relay states")))
        return false;
    report_comm_success();
    Q_EMIT relay_ready(r.bits.mid(0, RELAY_COUNT));
    return true;
}

// ---------------------------------------------------------------- counting and latched inputs

void Uio444Worker::poll_details() { di_part()->poll_details(); }

void Uio444Worker::read_latch_inputs() { di_part()->read_latch_inputs(); }

void Uio444Worker::read_latch_counters() { di_part()->read_latch_counters(); }

void Uio444Worker::reset_latch_counter(int index)
{
    if (refuse_write(OpLatchReset))
        return;
    // Done only when the coil went off again as well (the shared pulse).
    di_part()->reset_latch_counter(index);
}

bool Uio444Worker::refuse_write(int op)
{
    if (can_use_bus())
        return false;
    report_write(op, false, cannot_write_text());
    return true;
}

void Uio444Worker::write_di_mode(int register_offset, int value)
{
    if (refuse_write(OpWriteDiMode))
        return;
    _di_writing = true;
    di_part()->write_di_mode(register_offset, value);
    _di_writing = false;
}

void Uio444Worker::write_di_ppr(int register_offset, int value)
{
    if (refuse_write(OpWriteDiPpr))
        return;
    _di_writing = true;
    di_part()->write_di_ppr(register_offset, value);
    _di_writing = false;
}

// ---------------------------------------------------------------- alarm delays

void Uio444Worker::read_alarm_delay()
{
    // The shared way of every delay read, under the analog blocks' tag: a
    // refusal names the block, no answer goes to the panel's count.
    _delays.read_and_report(*this, [this](const QList<ChannelDelay> &d) { Q_EMIT alarm_delay_ready(d); },
                            int(AiBlock::AlarmDelays));
}

void Uio444Worker::write_alarm_delay(const QList<ChannelDelay> &configs)
{
    if (refuse_write(OpWriteAlarmDelays))
        return;
    // Every delay is checked before the first register is written.
    const QString error = _delays.write_all(*this, configs);
    report_write(OpWriteAlarmDelays, error.isEmpty(),
                 error.isEmpty() ? SL("The alarm ON/OFF delays of all four analog inputs were written.") : error);
}

void Uio444Worker::write_alarm_delay_single(int channel_index, int on_delay, int off_delay)
{
    if (refuse_write(OpWriteAlarmDelaySingle))
        return;
    const QString error = _delays.write_single(*this, channel_index, on_delay, off_delay);
    report_write(OpWriteAlarmDelaySingle, error.isEmpty(),
                 error.isEmpty() ? SL("The alarm ON/OFF delays of analog input %1 were written.").arg(channel_index + 1)
                                 : error);
}

// ---------------------------------------------------------------- relays

void Uio444Worker::write_relay(int index, bool state) { _relays.switch_one(*this, OpWriteRelay, index, state); }

void Uio444Worker::write_all_relays(bool state) { _relays.switch_all(*this, OpWriteAllRelays, state); }

} // namespace orlune
