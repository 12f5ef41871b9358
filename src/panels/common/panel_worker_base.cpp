#include "panels/common/panel_worker_base.h"

#include "core/scramble.h"
#include "modbus/forwarding_client.h"
#include "modbus/link_door.h"
#include "modbus/send_condition.h"
#include "modbus/wire_ledger.h"
#include "panels/common/heard_client.h"
#include "panels/common/panel_helpers.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace orlune {

std::optional<quint16> register_u16(qint64 value)
{
    if (value < 0 || value > 0xFFFF)
        return std::nullopt;
    return static_cast<quint16>(value);
}

std::optional<quint16> register_i16(qint64 value)
{
    if (value < -32768 || value > 32767)
        return std::nullopt;
    return static_cast<quint16>(static_cast<qint16>(value));
}

namespace {
std::optional<qint64> rounded(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const double r = std::nearbyint(value);
    if (r < -9.0e15 || r > 9.0e15)
        return std::nullopt;
    return static_cast<qint64>(r);
}
} // namespace

std::optional<quint16> register_u16(double value)
{
    const auto v = rounded(value);
    return v ? register_u16(*v) : std::nullopt;
}

std::optional<quint16> register_i16(double value)
{
    const auto v = rounded(value);
    return v ? register_i16(*v) : std::nullopt;
}

std::optional<QPair<quint16, quint16>> register_pair_u32(qint64 value)
{
    if (value < 0 || value > 0xFFFFFFFFLL)
        return std::nullopt;
    return QPair<quint16, quint16>(static_cast<quint16>(value >> 16), static_cast<quint16>(value & 0xFFFF));
}

namespace {
// send_asked() is handing its requests to a worker on this thread: a click
// posted meanwhile is an asked one.
thread_local int t_sending_asked = 0;
} // namespace

// The worker's own door to the client it was handed: in front of every read
// the worker makes (a step's, a pass's, a read on request's) it first takes
// the clicks that wait for it, so a click waits behind the request on the
// wire, not behind the rest of the step; a write marks its slot, so nothing
// goes between a slot's writes or between a write and its read-back.
class PanelWorkerBase::ClickYieldClient : public ForwardingModbusClient {
public:
    ClickYieldClient(ModbusClientPtr inner, PanelWorkerBase *worker)
        : ForwardingModbusClient(std::move(inner)), _worker(worker)
    {
    }
    const PanelWorkerBase *worker() const { return _worker.data(); }

    ModbusResult read_coils(int address, int count, int unit) override
    {
        before_read();
        return _inner->read_coils(address, count, unit);
    }
    ModbusResult read_discrete_inputs(int address, int count, int unit) override
    {
        before_read();
        return _inner->read_discrete_inputs(address, count, unit);
    }
    ModbusResult read_holding_registers(int address, int count, int unit) override
    {
        before_read();
        return _inner->read_holding_registers(address, count, unit);
    }
    ModbusResult read_input_registers(int address, int count, int unit) override
    {
        before_read();
        return _inner->read_input_registers(address, count, unit);
    }
    ModbusResult write_coil(int address, bool value, int unit) override
    {
        before_write({true, address, 1});
        return _inner->write_coil(address, value, unit);
    }
    ModbusResult write_coils(int address, const QVector<bool> &values, int unit) override
    {
        before_write({true, address, int(values.size())});
        return _inner->write_coils(address, values, unit);
    }
    ModbusResult write_register(int address, quint16 value, int unit) override
    {
        before_write({false, address, 1});
        return _inner->write_register(address, value, unit);
    }
    ModbusResult write_registers(int address, const QVector<quint16> &values, int unit) override
    {
        before_write({false, address, int(values.size())});
        return _inner->write_registers(address, values, unit);
    }

private:
    bool on_worker_thread() const { return _worker && QThread::currentThread() == _worker->thread(); }
    void before_read()
    {
        if (on_worker_thread())
            _worker->yield_to_clicks();
    }
    void before_write(const Span &span)
    {
        if (on_worker_thread())
            _worker->note_write_going_out(span);
    }

    QPointer<PanelWorkerBase> _worker;
};

PanelWorkerBase::PanelWorkerBase(QObject *parent) : QObject(parent)
{
    // Every refusal leaves through this one signal, whoever emits it: the
    // block it names is remembered until its read answers again.
    connect(
        this, &PanelWorkerBase::read_refused, this,
        [this](int block, const QString &message, CommFailureKind, const QString &) {
            QStringList &texts = _refusals[block];
            if (!texts.contains(message))
                texts.append(message);
        },
        Qt::DirectConnection);
    // A request's outcome told by the worker in its own words: the silence
    // that its client heard last is told (see HeardModbusClient::note_untold).
    // A write's outcome is not: each of its requests is one to the panel's
    // count, told by its number on the wire (a retried write's attempts are
    // as many requests).
    const auto told = [] { HeardModbusClient::mark_told(); };
    connect(this, &PanelWorkerBase::request_unanswered, this, told, Qt::DirectConnection);
    connect(this, &PanelWorkerBase::comm_error, this, told, Qt::DirectConnection);
}

PanelWorkerBase::~PanelWorkerBase() = default;

void PanelWorkerBase::configure(ModbusClientPtr client, int unit_id, quint64 session)
{
    // Handed its own client() again (a reset of what it serves): the client
    // behind it is what it was handed. A part is handed its owner's, whose
    // yield point takes the owner's clicks, and keeps it as it is.
    if (const auto *own = dynamic_cast<const ClickYieldClient *>(client.get()); own && own->worker() == this)
        client = own->inner();
    const bool other_module = !client || !_given_client || client != _given_client || unit_id != _unit_id;
    if (other_module)
        ++_attachment;
    // The panel attached afresh: a new session, or another client or unit id.
    const bool attached_afresh = other_module || session != _session.load();
    if (!client)
        _client.reset();
    else if (client != _given_client || !_client)
        _client = dynamic_cast<const ClickYieldClient *>(client.get()) ? client
                                                                       : std::make_shared<ClickYieldClient>(client, this);
    _given_client = std::move(client);
    _unit_id = unit_id;
    if (!_rules.outage_survives_configure)
        _comm_lost = false;
    _panel_loss.store(false);
    // A new attachment of the panel: whatever loss closed the link's door
    // is over, as for this worker's own. Configuring again what the worker
    // already serves (a reset of the same session) opens nothing, and a
    // part run inside another worker's slots, handed its owner's link
    // before each of them, never opens it: its owner's attachment did. So
    // a silence of the poll stays the loss for every request of the link
    // until an answer (or the next attachment) ends it.
    _door = _client ? _client->link_door() : nullptr;
    if (_door && attached_afresh && !_stop_owner)
        _door->open();
    const std::shared_ptr<const WireLedger> ledger = _client ? _client->wire_ledger() : nullptr;
    _wire_floor = ledger ? ledger->newest() : 0;
    _good_reads = 0;
    if (!_keep_cycle_on_configure)
        _cycle_step = 0;
    _stop.store(false);
    _unpressed_held.store(false);
    // The panel names refusals anew in each session.
    if (session != _session.load())
        _refusals.clear();
    _session.store(session);
}

bool PanelWorkerBase::loss_stands() const
{
    if (_panel_loss.load())
        return true;
    // Closed by this panel's loss, on whichever thread it was declared;
    // only an answer newer than that opens it.
    if (_door && _door->closed())
        return true;
    if (_stop_owner && _stop_owner->loss_stands())
        return true;
    const std::shared_ptr<const WireLedger> ledger = _client ? _client->wire_ledger() : nullptr;
    if (!ledger)
        return false;
    // The panel hears of a silence of this thread's only once the step that
    // made it has ended; what the wire holds now is already the outcome.
    const int run = ledger->run_now(_wire_floor);
    if (_take_lost && run >= 1 && !ledger->answered_after(_wire_floor))
        return true;
    return _wire_loss_silences > 0 && run >= _wire_loss_silences;
}

void send_asked(QObject *worker, const std::function<void()> &send)
{
    auto *w = qobject_cast<PanelWorkerBase *>(worker);
    if (!w) {
        send();
        return;
    }
    QMetaObject::invokeMethod(w, [w] { ++w->_asked_slots; }, Qt::QueuedConnection);
    // The mark ends behind what `send` queued, also where it throws.
    struct EndMark {
        PanelWorkerBase *w;
        ~EndMark() { QMetaObject::invokeMethod(w, [w = w] { --w->_asked_slots; }, Qt::QueuedConnection); }
    } end{w};
    // The clicks `send` posts carry the mark themselves: they may run ahead
    // of the queued marks, inside a step.
    struct Sending {
        Sending() { ++t_sending_asked; }
        ~Sending() { --t_sending_asked; }
    } sending;
    send();
}

void PanelWorkerBase::post_click(quint64 session, ClickKind kind, std::function<void()> job)
{
    quint64 seq = 0;
    {
        const std::lock_guard<std::mutex> lock(_clicks_mutex);
        seq = ++_click_seq;
        // Counted before the worker can take it.
        if (kind == ClickKind::Write)
            _pressed_writes.fetch_add(1);
        _clicks.push_back({seq, session, kind, t_sending_asked > 0, std::move(job)});
    }
    // Idle, the worker takes it here, after whatever was queued before it
    // (a configure for its session among them).
    QMetaObject::invokeMethod(this, [this, seq] { take_clicks_upto(seq); }, Qt::QueuedConnection);
}

bool PanelWorkerBase::Click::pressed() const
{
    return kind == ClickKind::Write || (asked && kind != ClickKind::Setting);
}

std::deque<PanelWorkerBase::Click>::iterator PanelWorkerBase::first_pressed_click()
{
    // In the order they were pressed. One pressed in a session the worker
    // is not configured for yet (its configure is still queued) waits for
    // its own queued call.
    // None goes by a setting posted before it (see ClickKind::Setting).
    for (auto it = _clicks.begin(); it != _clicks.end(); ++it) {
        if (it->kind == ClickKind::Setting)
            return _clicks.end();
        if (it->pressed() && (it->session == 0 || it->session == session()))
            return it;
    }
    return _clicks.end();
}

std::optional<PanelWorkerBase::Click> PanelWorkerBase::next_click(std::optional<quint64> upto)
{
    const std::lock_guard<std::mutex> lock(_clicks_mutex);
    // A pressed click goes by every one nobody pressed that waits (a timed
    // read, an attach's read, a re-read), also one posted before it; the
    // rest keep the order they were posted in.
    auto next = first_pressed_click();
    if (next == _clicks.end()) {
        if (!upto || _clicks.empty() || _clicks.front().seq > *upto)
            return std::nullopt;
        next = _clicks.begin();
    }
    Click click = std::move(*next);
    _clicks.erase(next);
    return click;
}

void PanelWorkerBase::take_clicks_upto(quint64 upto)
{
    if (_in_click)
        return;
    while (std::optional<Click> click = next_click(upto))
        run_click(std::move(*click));
}

void PanelWorkerBase::yield_to_clicks()
{
    // The first request of a slot somebody pressed (a click, a read asked
    // for) goes first: it was pressed before the clicks now waiting. A slot
    // nobody pressed (a poll step or pass a timer queued, an attach's
    // reads) has not begun before its first request, so the pressed clicks
    // go ahead of all of it. Inside a pressed click, after a write of the
    // slot (its batch and read-back stay together), inside a group kept
    // together, or stopped (the step ends at once), a click waits for its
    // own queued call. Inside a click nobody pressed (a re-read, a timed
    // read) the pressed ones go between its requests as they do in a step.
    //
    // The first request of a poll step takes none: the step took them
    // before it began (yield_before_step), outside whatever it holds, and
    // is under way from its first request on.
    const bool first = !std::exchange(_requested_in_slot, true);
    if (first && (_in_click || slot_asked() || _stepping))
        return;
    if (!may_take_clicks())
        return;
    // A read nobody pressed (an attach's, a read-back, a timed one) keeps
    // its place behind the step; the pressed ones go by it.
    while (std::optional<Click> click = next_click(std::nullopt))
        run_click(std::move(*click));
}

bool PanelWorkerBase::may_take_clicks() const
{
    return !(_in_click && _click_pressed) && !_wrote_in_slot && _together == 0 && !stopped() && _client;
}

void PanelWorkerBase::yield_before_record()
{
    // Only between records: one that opens its slot keeps its place (the
    // clicks that wait were ordered ahead of its slot, or a step took
    // them before it began), and inside another record nothing is taken.
    if (!_requested_in_slot)
        return;
    if (!may_take_clicks() || QThread::currentThread() != thread())
        return;
    while (std::optional<Click> click = next_click(std::nullopt))
        run_click(std::move(*click));
}

void PanelWorkerBase::yield_before_step()
{
    // A step run from a slot that was pressed (a poll after a write) or
    // that has written keeps what it does whole, as any of its requests.
    if (_requested_in_slot || slot_asked() || (_in_click && !_click_pressed) || !may_take_clicks())
        return;
    while (std::optional<Click> click = next_click(std::nullopt))
        run_click(std::move(*click));
}

std::atomic<quint64> PanelWorkerBase::s_writes_seq{0};

bool PanelWorkerBase::own_write_since(quint64 mark, const Span &span) const
{
    for (auto it = _writes.crbegin(); it != _writes.crend() && it->seq > mark; ++it)
        if (it->span.meets(span))
            return true;
    // More writes since than are kept: it may have gone in.
    return _writes.size() >= 64 && _writes.front().seq > mark;
}

bool PanelWorkerBase::written_since(quint64 mark, const Span &span) const
{
    // A part's requests go through its owner's client (and on its thread).
    for (const PanelWorkerBase *w = this; w; w = w->_stop_owner)
        if (w->own_write_since(mark, span))
            return true;
    return false;
}

bool PanelWorkerBase::written_since(quint64 mark, const QVector<Span> &spans) const
{
    return std::any_of(spans.cbegin(), spans.cend(), [&](const Span &s) { return written_since(mark, s); });
}

bool PanelWorkerBase::read_unwritten(const QVector<Span> &spans, const std::function<bool()> &read)
{
    for (;;) {
        const quint64 mark = writes_mark();
        const bool shown = read();
        if (!written_since(mark, spans))
            return shown;
        // Read before a write that went in: what it read of those
        // registers may be what the write changed.
        if (stopped() || polls_rest())
            return false;
    }
}

void PanelWorkerBase::run_click(Click click)
{
    // What the step under way holds of its own is set aside for the click
    // and given back after it, so the step goes on as it would have: the
    // click reports its own outcome (its comm_recovered too) and tells the
    // step's nothing.
    struct StepAside {
        PanelWorkerBase &w;
        bool in_poll_step = std::exchange(w._in_poll_step, false);
        bool recovery_pending = std::exchange(w._recovery_pending, false);
        std::optional<bool> write_answered = std::exchange(w._write_answered, std::nullopt);
        bool write_went_out = std::exchange(w._write_went_out, false);
        bool wrote_in_slot = std::exchange(w._wrote_in_slot, false);
        bool requested_in_slot = std::exchange(w._requested_in_slot, false);
        int asked_slots = w._asked_slots;
        bool in_click = w._in_click;
        bool click_pressed = w._click_pressed;
        ~StepAside()
        {
            w._in_poll_step = in_poll_step;
            w._recovery_pending = recovery_pending;
            w._write_answered = write_answered;
            w._write_went_out = write_went_out;
            w._wrote_in_slot = wrote_in_slot;
            w._requested_in_slot = requested_in_slot;
            w._asked_slots = asked_slots;
            w._in_click = in_click;
            w._click_pressed = click_pressed;
        }
    } aside{*this};
    _in_click = true;
    _click_pressed = click.pressed();
    _asked_slots = click.asked ? 1 : 0;
    struct WriteEnds {
        std::atomic<int> &pending;
        bool write;
        ~WriteEnds()
        {
            if (write)
                pending.fetch_sub(1);
        }
    } ends{_pressed_writes, click.kind == ClickKind::Write};
    const RequestScopesAside scopes;
    std::optional<AskedRequest> asked;
    if (click.asked)
        asked.emplace();
    run_click_job(click.job);
}

bool PanelWorkerBase::event(QEvent *event)
{
    if (event->type() != QEvent::MetaCall)
        return QObject::event(event);
    // A slot of its own: what an earlier one sent or wrote holds no click
    // back, nor lets one in ahead of its first request.
    struct Slot {
        bool &wrote, &requested;
        bool wrote_before = std::exchange(wrote, false);
        bool requested_before = std::exchange(requested, false);
        ~Slot()
        {
            wrote = wrote_before;
            requested = requested_before;
        }
    } slot{_wrote_in_slot, _requested_in_slot};
    return QObject::event(event);
}

void PanelWorkerBase::poll()
{
    // Whatever happens in the step, the panel may send the next poll after it.
    const InFlightRelease release(_in_flight);
    // A request of the step that goes unanswered keeps the link's turn
    // until the step has judged it: a request another thread queued behind
    // it meets the loss that silence made, never the wire.
    const TurnKeeper judged_first;
    run_poll_step();
}

void PanelWorkerBase::run_poll_step()
{
    // A click taken inside a step never starts another one.
    if (_stepping)
        return;
    if (!can_use_bus())
        return;
    // The step has not begun: what was pressed meanwhile goes first.
    yield_before_step();
    // A write that reported nothing (an output switch) leaves nothing owed.
    _write_answered.reset();
    _write_went_out = false;
    if (!can_use_bus())
        return;
    const int count = poll_step_count() > 0 ? poll_step_count() : 1;
    if (_cycle_step >= count)
        _cycle_step = 0;
    const int step = _cycle_step;
    _cycle_step = (step + 1) % count;

    QElapsedTimer clock;
    clock.start();
    _in_poll_step = true;
    _recovery_pending = false;
    bool ok = false;
    {
        struct Stepping {
            bool &flag;
            Stepping(bool &f) : flag(f) { flag = true; }
            ~Stepping() { flag = false; }
        } stepping{_stepping};
        ok = poll_step(step);
    }
    _in_poll_step = false;
    if (ok && !stopped() && step_timed(step))
        Q_EMIT timing_ready(static_cast<double>(clock.nsecsElapsed()) / 1.0e6);
    // The step's data and timing first, then the end of the outage.
    if (_recovery_pending) {
        _recovery_pending = false;
        Q_EMIT comm_recovered();
    }
}

void PanelWorkerBase::set_link_rules(const LinkRules &rules)
{
    _rules = rules;
    if (_rules.recovery_reads < 1)
        _rules.recovery_reads = 1;
}

bool PanelWorkerBase::is_comm_failure(const ModbusResult &result) const
{
    if (result.is_ok())
        return false;
    if (result.is_link_failure() || result.is_timeout())
        return true;
    return _rules.error_reply_is_comm_error;
}

QString PanelWorkerBase::read_failure_text(const ModbusResult &result, const QString &what)
{
    // The module is there and says no: "failed" or "does not answer" would
    // send the engineer to the cable.
    if (result.is_exception())
        return what.isEmpty() ? SL("The module refused the read: %1").arg(result.describe())
                              : SL("The module refused the read of %1: %2").arg(what, result.describe());
    // It answered, so the words say it did: a read that "failed" would be
    // taken for a link that did.
    if (comm_failure_kind(result) == CommFailureKind::InvalidAnswer)
        return what.isEmpty() ? SL("The module's answer is not valid: %1").arg(result.describe())
                              : SL("The module's answer to the read of %1 is not valid: %2").arg(what, result.describe());
    return what.isEmpty() ? result.describe() : SL("Reading %1 failed: %2").arg(what, result.describe());
}

void PanelWorkerBase::report_read_failure(const ModbusResult &result, const QString &what)
{
    // Held back at the loss: it never went out, so it says nothing of the
    // link the loss has not said.
    if (result.held_back)
        return;
    report_comm_failure(read_failure_text(result, what), comm_failure_kind(result));
}

bool PanelWorkerBase::read_bit_states(BitTable table, int address, int count, const QString &what,
                                      const std::function<void(const QList<bool> &)> &publish)
{
    QElapsedTimer clock;
    clock.start();
    const ModbusResult r = table == BitTable::Coils ? client()->read_coils(address, count, unit_id())
                                                    : client()->read_discrete_inputs(address, count, unit_id());
    if (!r.is_ok_or_short()) {
        report_read_failure(r, what);
        return false;
    }
    if (stopped())
        return true;
    publish(QList<bool>(r.bits.begin(), r.bits.begin() + qMin<qsizetype>(count, r.bits.size())));
    Q_EMIT timing_ready(static_cast<double>(clock.nsecsElapsed()) / 1.0e6);
    report_comm_success();
    return true;
}

bool PanelWorkerBase::judge(const ModbusResult &result, const QString &what)
{
    if (result.is_ok())
        return true;
    if (result.held_back)
        return false;
    if (is_comm_failure(result))
        report_read_failure(result, what);
    return false;
}

QString PanelWorkerBase::refusal_text(const ModbusResult &result, const QString &what)
{
    if (result.is_short_reply())
        return SL("Reading %1 failed: %2").arg(what, result.describe());
    return SL("Reading %1 was refused: %2").arg(what, result.describe());
}

void PanelWorkerBase::block_answered(int block)
{
    const auto found = _refusals.constFind(block);
    if (found == _refusals.constEnd())
        return;
    const QStringList texts = found.value();
    _refusals.erase(found);
    for (const QString &text : texts) {
        // One note stands for every block refused in these words: it ends
        // with the last of them.
        const bool still_refused = std::any_of(_refusals.cbegin(), _refusals.cend(),
                                               [&text](const QStringList &other) { return other.contains(text); });
        if (!still_refused)
            Q_EMIT read_refusal_ended(block, text);
    }
}

bool PanelWorkerBase::judge_request(const ModbusResult &result, int block, const QString &what)
{
    if (result.is_ok()) {
        block_answered(block);
        return true;
    }
    // Held back at the loss: it never went out, and the loss is told.
    if (result.held_back)
        return false;
    if (is_refusal(result)) {
        Q_EMIT read_refused(block, refusal_text(result, what), comm_failure_kind(result), what);
        return false;
    }
    // No answer is the panel's to judge, with every other request it sends
    // on its own: one time-out is no loss, and none ends one. The worker's
    // own outage stays the polls'.
    if (result.is_timeout() || result.is_link_failure()) {
        Q_EMIT request_unanswered(block, read_failure_text(result, what));
        return false;
    }
    // The module answered this read, only not with what it asked for: the
    // outcome is the read's, told where it was asked, as a refusal is. The
    // poll was not asked, so nothing here says anything of it.
    Q_EMIT read_refused(block, read_failure_text(result, what), comm_failure_kind(result), what);
    return false;
}

void PanelWorkerBase::refuse_read(int block, const QString &what, const QString &reason)
{
    Q_EMIT read_refused(block, SL("Reading %1 failed: %2").arg(what, reason), CommFailureKind::InvalidAnswer, what);
}

bool PanelWorkerBase::check(const ModbusResult &result, const QString &what)
{
    if (!judge(result, what))
        return false;
    report_comm_success();
    return true;
}

bool PanelWorkerBase::judge_partial(const ModbusResult &result, const QString &what)
{
    return result.is_short_reply() || judge(result, what);
}

bool PanelWorkerBase::check_partial(const ModbusResult &result, const QString &what)
{
    if (!judge_partial(result, what))
        return false;
    report_comm_success();
    return true;
}

void PanelWorkerBase::report_comm_failure(const QString &message, CommFailureKind kind, FailedRequest request)
{
    // A step that tells of its request held back at the loss (as a link
    // that ended) says nothing the loss has not said: the request never
    // went out.
    if (kind == CommFailureKind::LinkEnded && SendCondition::last_held_here() && loss_stands())
        return;
    _good_reads = 0;
    const bool first = !_comm_lost;
    _comm_lost = true;
    // The poll's silence (or a link that ended) is the loss from the moment
    // it is reported, also where an earlier failure is still told: what is
    // queued behind it, on this thread or any other, meets the loss at the
    // link's door now, not once the panel's word of it comes back. A poll
    // the module answered, only not as asked, is no lost link: the panel's
    // dialogs still send, and so does what is queued here.
    if (request == FailedRequest::Poll && !module_answered(kind))
        close_door(kind);
    if (!first && !_rules.report_every_failure)
        return;
    Q_EMIT comm_error(message, kind, request);
}

void PanelWorkerBase::close_door(CommFailureKind kind)
{
    _panel_loss.store(true);
    // A worker let go of (another module taken, the panel closed) speaks
    // for no panel any more: the silence of its last poll is not the loss
    // of whoever holds the link now.
    if (!_door || !_client || stopped())
        return;
    // The poll's own request is the newest on the wire: its silence keeps
    // the link's turn until this report (see poll()).
    const std::shared_ptr<const WireLedger> ledger = _client->wire_ledger();
    const quint64 seq = ledger ? ledger->newest() : 0;
    _door->close(seq, kind == CommFailureKind::LinkEnded ? SL("the link to it ended under the panel's poll")
                                                          : SL("the module did not answer the panel's poll"));
}

void PanelWorkerBase::report_write_comm_error(const QString &message, CommFailureKind kind)
{
    if (kind == CommFailureKind::LinkEnded && SendCondition::last_held_here() && loss_stands())
        return;
    write_took_panel_offline(kind);
    Q_EMIT comm_error(message, kind, FailedRequest::Write);
}

void PanelWorkerBase::report_block_read_failure(int block, bool refused, bool unanswered, const QString &error,
                                                CommFailureKind kind, const QString &read)
{
    if (SendCondition::last_held_here())
        return;
    if (refused) {
        Q_EMIT read_refused(block, error, kind, read);
        return;
    }
    if (error.isEmpty())
        return;
    if (unanswered) {
        Q_EMIT request_unanswered(block, error);
        return;
    }
    // Answered, but not with the block: the read's own outcome.
    Q_EMIT read_refused(block, error, kind, read);
}

void PanelWorkerBase::report_comm_success()
{
    // The module answered: whatever loss the panel declared is over for
    // what waits here (the panel ends its own on the same answer).
    _panel_loss.store(false);
    if (!_comm_lost)
        return;
    if (++_good_reads < _rules.recovery_reads)
        return;
    _comm_lost = false;
    _good_reads = 0;
    if (_in_poll_step && !_rules.recovered_before_poll_data)
        _recovery_pending = true;
    else
        Q_EMIT comm_recovered();
}

bool PanelWorkerBase::write_feeds(const ModbusResult &r)
{
    // A request the client refused before sending tells nothing of the link.
    if (r.kind != ModbusResultKind::InvalidRequest)
        _write_answered = r.is_answer();
    note_write_result(r);
    if (!r.is_ok()) {
        _write_failure = write_outcome_kind(r);
        _write_failed_as = write_failure_kind_of(r);
    }
    if (!_rules.writes_feed_link_state)
        return r.is_ok();
    if (r.is_ok()) {
        report_comm_success();
        return true;
    }
    // A refused write says nothing about the link: only a write that got
    // no answer at all counts towards an outage.
    if (r.is_link_failure() || r.is_timeout())
        report_comm_failure(r.describe(), comm_failure_kind(r), FailedRequest::Write);
    return false;
}

bool PanelWorkerBase::bus_ok(const ModbusResult &r, QString *error)
{
    if (write_feeds(r))
        return true;
    if (error)
        *error = r.describe();
    return false;
}

namespace {
void set_error(QString *error, const QString &text)
{
    if (error)
        *error = text;
}
} // namespace

void PanelWorkerBase::write_not_sent(QString *error, const QString &text, CommFailureKind kind)
{
    _write_failure = kind;
    _write_failed_as = kind == CommFailureKind::Refusal ? WriteFailureKind::Refusal : WriteFailureKind::NotSent;
    set_error(error, text);
}

bool PanelWorkerBase::write_register_checked(int address, qint64 value, QString *error)
{
    const auto v = register_u16(value);
    if (!v) {
        write_not_sent(error, SL("Value %1 does not fit register %2 (0-65535).").arg(value).arg(address), CommFailureKind::Refusal);
        return false;
    }
    if (!can_use_bus()) {
        write_not_sent(error, SL("Not connected."), CommFailureKind::LinkEnded);
        return false;
    }
    return bus_ok(_client->write_register(address, *v, _unit_id), error);
}

bool PanelWorkerBase::write_registers_checked(int address, const QVector<qint64> &values, QString *error)
{
    QVector<quint16> words;
    words.reserve(values.size());
    for (int i = 0; i < values.size(); ++i) {
        const auto v = register_u16(values[i]);
        if (!v) {
            write_not_sent(error, SL("Value %1 does not fit register %2 (0-65535).").arg(values[i]).arg(address + i), CommFailureKind::Refusal);
            return false;
        }
        words.append(*v);
    }
    if (!can_use_bus()) {
        write_not_sent(error, SL("Not connected."), CommFailureKind::LinkEnded);
        return false;
    }
    return bus_ok(_client->write_registers(address, words, _unit_id), error);
}

bool PanelWorkerBase::write_batch_checked(const QVector<QPair<int, qint64>> &pairs, QString *error)
{
    QVector<quint16> words;
    for (const auto &p : pairs) {
        const auto v = register_u16(p.second);
        if (!v) {
            write_not_sent(error, SL("Value %1 does not fit register %2 (0-65535).").arg(p.second).arg(p.first), CommFailureKind::Refusal);
            return false;
        }
        words.append(*v);
    }
    for (int i = 0; i < pairs.size(); ++i) {
        if (!can_use_bus()) {
            write_not_sent(error, SL("Not connected."), CommFailureKind::LinkEnded);
            return false;
        }
        if (!bus_ok(_client->write_register(pairs[i].first, words[i], _unit_id), error))
            return false;
    }
    return true;
}

ResetPulse PanelWorkerBase::pulse_reset_coil(int address, int hold_ms)
{
    ResetPulse pulse;
    if (!can_use_bus()) {
        write_not_sent(nullptr, SL("Not connected."), CommFailureKind::LinkEnded);
        pulse.sent = false;
        pulse.on = ModbusResult::link_failure(SL("Not connected."));
        return pulse;
    }
    // The client is read once: the release goes where the reset went.
    const ModbusClientPtr client = _client;
    pulse.on = client->write_coil(address, true, _unit_id);
    write_feeds(pulse.on);
    if (!pulse.on.is_ok() && !reset_pulse::release_follows(pulse.on))
        return pulse;
    if (hold_ms > 0)
        QThread::msleep(static_cast<unsigned long>(hold_ms));
    // The off step is sent even after a stop request: a latch left on is
    // worse. It also follows an on write whose silence lost the link: one
    // more time-out costs less than a counter held at zero, so it finishes
    // the reset that went out rather than waiting at the loss.
    const AskedRequest finishes_the_reset;
    pulse.off = client->write_coil(address, false, _unit_id);
    write_feeds(*pulse.off);
    return pulse;
}

void PanelWorkerBase::reset_counter_coil(int coil, int hold_ms, int tag)
{
    const ResetPulse pulse = pulse_reset_coil(coil, hold_ms);
    // Its outcome carries what it heard: no later write_heard takes it.
    _write_answered.reset();
    _write_went_out = false;
    Q_EMIT counter_reset_done(tag, coil, pulse);
}

namespace reset_pulse {

bool release_follows(const ModbusResult &on)
{
    // A link that ended after the on write went out may have carried it.
    return !on.is_ok() && on.may_have_been_taken();
}

QString unconfirmed_text(const QString &what, int coil, const ModbusResult &on, const ModbusResult &off,
                         const QString &counter, const QString &look)
{
    // The command went out: no answer, or one that cannot be read, is no
    // proof that it did not go in.
    const QString ref = QString::number(coil);
    const QString head = write_failure_text(SL("the reset command for %1 (coil %2)").arg(what, ref), on);
    QStringList parts{head};
    if (off.is_ok()) {
        parts << SL("The reset was released (coil %1 switched off), so %2 is not held at zero.").arg(ref, counter);
        if (!look.isEmpty())
            parts << look;
        return parts.join(QLatin1Char(' '));
    }
    parts << SL("Releasing it (switching coil %1 off) failed too (%2), so %3 may still be held at zero.")
                 .arg(ref, off.describe(), counter);
    if (!look.isEmpty())
        parts << look;
    parts << SL("Once the module answers, reset it again to release it.");
    return parts.join(QLatin1Char(' '));
}

QString failure_text(const ResetPulse &pulse, const QString &what, int coil, const QString &counter,
                     const QString &look)
{
    if (pulse.done())
        return QString();
    if (pulse.not_sent_on()) {
        // Refused, or never sent: it took nothing and nothing was released.
        QString tail = counter;
        if (!tail.isEmpty())
            tail[0] = tail[0].toUpper();
        return SL("%1 %2 was not reset.")
            .arg(write_failure_text(SL("the reset command for %1 (coil %2)").arg(what).arg(coil), pulse.on), tail);
    }
    if (pulse.unconfirmed())
        return unconfirmed_text(what, coil, pulse.on, *pulse.off, counter, look);
    if (pulse.release_failed()) {
        // The counter was cleared, but a coil left on keeps it held at zero.
        QString head = what;
        if (!head.isEmpty())
            head[0] = head[0].toUpper();
        return SL("%1 was reset, but switching coil %2 off failed (%3). The coil may still be set; reset %4 again.")
            .arg(head)
            .arg(coil)
            .arg(pulse.off->describe(), counter);
    }
    return pulse.on.describe();
}

} // namespace reset_pulse

bool PanelWorkerBase::write_register_retry(int address, qint64 value, int attempts, int pause_ms, QString *error,
                                           bool *answered)
{
    if (answered)
        *answered = false;
    const auto v = register_u16(value);
    if (!v) {
        write_not_sent(error, SL("Value %1 does not fit register %2 (0-65535).").arg(value).arg(address), CommFailureKind::Refusal);
        return false;
    }
    _write_attempts_out = 0;
    _write_attempts_refused = 0;
    // The client is read once: a batch runs to its end or its first failure.
    const ModbusClientPtr client = _client;
    // Why the latest attempt that never reached the module stayed back.
    QString not_sent;
    // The latest attempt that went out, and how many did (and how many of
    // them were refused): what the module made of the write is what it made
    // of the last of them, an earlier refusal says nothing of a later
    // silence.
    std::optional<ModbusResult> last_out;
    int went_out = 0;
    int refused = 0;
    // Every attempt is made before the write counts as failed, unless the
    // link counts as lost meanwhile: each attempt is a request of the
    // panel's, and none goes out after the loss.
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (!client) {
            _write_failure = CommFailureKind::LinkEnded;
            _write_failed_as = WriteFailureKind::NotSent;
            not_sent = SL("Not connected.");
        } else {
            const ModbusResult r = client->write_register(address, *v, _unit_id);
            if (r.held_back) {
                if (!last_out) {
                    write_feeds(r);
                    not_sent = r.describe();
                }
                break;
            }
            if (answered && r.is_answer())
                *answered = true;
            if (write_feeds(r))
                return true;
            if (r.is_answer() || r.is_timeout() || r.went_out) {
                last_out = r;
                ++went_out;
                if (r.is_exception())
                    ++refused;
            } else {
                not_sent = r.describe();
            }
        }
        if (pause_ms > 0)
            QThread::msleep(static_cast<unsigned long>(pause_ms));
    }
    _write_attempts_out = went_out;
    _write_attempts_refused = refused;
    if (last_out) {
        _write_failure = write_outcome_kind(*last_out);
        _write_failed_as = write_failure_kind_of(*last_out);
        // The count of attempts is told in the write's wording
        // (retried_write_failure_text), with the last one's reason.
        set_error(error, last_out->describe());
    } else if (!not_sent.isEmpty()) {
        set_error(error, not_sent);
    } else {
        set_error(error, SL("The register was not written: no attempt was made."));
    }
    return false;
}

QString PanelWorkerBase::retried_write_failure_text(const QString &doing, const QString &why,
                                                   const QStringList &before, const QStringList &after) const
{
    return orlune::retried_write_failure_text(doing, _write_failed_as, why, _write_attempts_out,
                                              _write_attempts_refused, before, after);
}

void PanelWorkerBase::note_write_result(const ModbusResult &result)
{
    if (write_outcome(result) != WriteOutcome::NotSent)
        _write_went_out = true;
}

void PanelWorkerBase::report_write(int operation, bool ok, const QString &message)
{
    Q_EMIT write_sent(operation, std::exchange(_write_went_out, false));
    if (const std::optional<bool> answered = std::exchange(_write_answered, std::nullopt))
        Q_EMIT write_heard(operation, *answered, message);
    Q_EMIT write_done(operation, ok, message);
}

} // namespace orlune
