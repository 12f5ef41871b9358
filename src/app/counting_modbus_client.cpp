#include "app/counting_modbus_client.h"

#include "core/scramble.h"
#include "modbus/link_door.h"
#include "modbus/send_condition.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace orlune {

double monotonic_s()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::chrono::milliseconds turn_wait_bound(double timeout_s, int retries, double gap_s)
{
    const double timeout = std::isfinite(timeout_s) && timeout_s > 0.0 ? timeout_s : 0.0;
    const double gap = std::isfinite(gap_s) && gap_s > 0.0 ? gap_s : 0.0;
    const double per_request_s = timeout * (std::max(0, retries) + 1) + gap;
    // The reconnect holds the turn while it opens the link again, which
    // may take a time-out and the transport's own few seconds.
    return std::chrono::milliseconds(static_cast<qint64>((4.0 * per_request_s + timeout + 5.0) * 1000.0));
}

CountingModbusClient::CountingModbusClient(ModbusClientPtr inner, GenerationGetter get_generation, Report on_attempt,
                                           Report on_success, std::shared_ptr<LinkTurn> lock,
                                           GapGetter get_min_gap_s)
    : ForwardingModbusClient(std::move(inner)), _get_generation(std::move(get_generation)), _on_attempt(std::move(on_attempt)),
      _on_success(std::move(on_success)), _lock(std::move(lock)), _get_min_gap_s(std::move(get_min_gap_s))
{
}

// A read answered in good order with fewer values than asked is the
// module's answer, not a failed request: whether the values suffice is the
// caller's to judge.
bool CountingModbusClient::_is_success(const ModbusResult &res)
{
    return res.is_ok_or_short();
}

void CountingModbusClient::_flush_quietly()
{
    try {
        if (_inner->has_serial_port())
            _inner->flush_input();
    } catch (...) {
    }
}

double CountingModbusClient::_current_gap_s() const
{
    if (!_get_min_gap_s)
        return 0.0;
    try {
        const double gap = _get_min_gap_s();
        return std::isfinite(gap) && gap > 0.0 ? gap : 0.0;
    } catch (...) {
        return 0.0;
    }
}

void CountingModbusClient::_number(ModbusResult &res)
{
    if (res.kind == ModbusResultKind::InvalidRequest)
        return;
    res.wire_seq = _ledger->record(res.is_answer());
    WireLedger::note_ended_here(res.wire_seq);
    // An answer after the failure that closed the door is the link back,
    // whichever request it was.
    if (res.is_answer())
        _door->answered(res.wire_seq);
}

void CountingModbusClient::_report_attempt(int gen)
{
    if (!_on_attempt)
        return;
    try {
        _on_attempt(gen);
    } catch (...) {
    }
}

void CountingModbusClient::_wait_for_gap()
{
    const double gap = _current_gap_s();
    if (gap > 0.0 && _last_request_ts > 0.0) {
        const double wait = gap - (monotonic_s() - _last_request_ts);
        if (wait > 0.0)
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    }
}

ModbusResult CountingModbusClient::_send(int gen, const Request &request, bool locked)
{
    // Holding the turn, the request starts from a clean input and the gap
    // counts from its end; without a lock there is no turn to keep.
    if (locked)
        _flush_quietly();
    _report_attempt(gen);
    SendCondition::note_held_here(false);
    ModbusResult res = request();
    _number(res);
    if (res.is_link_failure())
        return res;
    if (locked)
        _last_request_ts = monotonic_s();
    if (_on_answer && res.is_answer()) {
        try {
            _on_answer(gen);
        } catch (...) {
        }
    }
    if (_on_silence && res.is_timeout()) {
        try {
            _on_silence(res.wire_seq);
        } catch (...) {
        }
    }
    if (_is_success(res)) {
        // Not guarded: a failing success report reaches the caller, and the
        // lock is released on the way out.
        if (_on_success)
            _on_success(gen);
    } else {
        _flush_quietly();
    }
    return res;
}

ModbusResult CountingModbusClient::_held_back(const QString &why)
{
    ModbusResult r;
    r.kind = ModbusResultKind::InvalidRequest;
    r.held_back = true;
    r.message = SL("Nothing was sent: %1").arg(why);
    SendCondition::note_held_here(true);
    return r;
}

ModbusResult CountingModbusClient::_not_wanted() const
{
    // Held back by the calling thread's own condition: the door names what
    // made the loss where it is closed; otherwise the condition stood on
    // the silences in a row the wire already holds.
    const QString door = _door->reason();
    return _held_back(door.isEmpty()
                          ? SL("the link to the module counts as lost (the requests before went unanswered)")
                          : door);
}

bool CountingModbusClient::_on_window_thread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

std::optional<ModbusResult> CountingModbusClient::_stopped_at_door() const
{
    if (_door->closed() && !AskedRequest::here())
        return _held_back(_door->reason());
    if (!SendCondition::still_wanted_here())
        return _not_wanted();
    return std::nullopt;
}

bool CountingModbusClient::_takes_turn(std::unique_lock<LinkTurn> &turn) const
{
    if (!_on_window_thread()) {
        turn.lock();
        return true;
    }
    // In line, the window waits for the request on the wire and whoever
    // asked before it, each holding the turn one request and its gap. The
    // bound is never met on a working program (a thread that kept the turn
    // for good would freeze the window otherwise).
    const auto bound = turn_wait_bound(_inner->timeout_s(), _inner->retries(), _current_gap_s());
    return turn.try_lock_for(bound);
}

ModbusResult CountingModbusClient::_wrapped(const Request &request)
{
    // Read before the turn: a call that waits across a counter reset reports
    // under its old generation, which the host then ignores.
    const int gen = _get_generation();
    // While the link counts as lost, what nobody asked for does not even
    // queue for the turn.
    if (_door->closed() && !AskedRequest::here())
        return _held_back(_door->reason());
    if (!_lock) {
        if (const std::optional<ModbusResult> stopped = _stopped_at_door())
            return *stopped;
        return _send(gen, request, false);
    }
    // The thread goes on past a silence it kept the turn for, so that
    // silence did not end its step: it is judged, and this request waits
    // its turn behind whoever asked meanwhile.
    TurnKeeper::release(_lock.get());
    // A request of a run that goes out back to back has the turn its first
    // request took.
    std::unique_lock<LinkTurn> turn = TurnHeldTogether::take(_lock.get());
    if (!turn.owns_lock()) {
        turn = std::unique_lock<LinkTurn>(*_lock, std::defer_lock);
        if (!_takes_turn(turn))
            return _held_back(SL("the link stayed busy with other requests for too long"));
    }
    // Asked with the turn held: nothing else ends on the link until this
    // request does, so what the door and the caller's condition see now
    // still holds as it goes out. Behind a poll whose silence made the loss
    // the answer is at once, before any gap.
    if (const std::optional<ModbusResult> stopped = _stopped_at_door())
        return *stopped;
    _wait_for_gap();
    // The panel may have declared the loss meanwhile (its own count).
    if (const std::optional<ModbusResult> stopped = _stopped_at_door())
        return *stopped;
    ModbusResult res = _send(gen, request, true);
    // Held for the run's next request. A silence is judged as any other
    // (a run stops at it).
    if (TurnHeldTogether::active() && !res.held_back && !res.is_timeout() && !res.is_link_failure()) {
        TurnHeldTogether::hold(std::move(turn));
        return res;
    }
    return _kept_if_unanswered(std::move(res), std::move(turn));
}

ModbusResult CountingModbusClient::_kept_if_unanswered(ModbusResult res, std::unique_lock<LinkTurn> turn)
{
    // The thread judges the silence before anything waiting behind it goes
    // out (see TurnKeeper).
    if (turn.owns_lock() && TurnKeeper::active() && !res.held_back && (res.is_timeout() || res.is_link_failure()))
        TurnKeeper::keep(std::move(turn));
    return res;
}

ModbusResult CountingModbusClient::_noted(const ReadRequest &read, ModbusResult res)
{
    // An answer, only not the values asked: the module is there and turns
    // this read down (or answers it with what cannot be used for it).
    if (res.is_answer() && !res.is_ok()) {
        std::lock_guard<std::mutex> guard(_spoilt_mutex);
        _last_spoilt_read = read;
        _spoilt_by_thread.insert(QThread::currentThread(), read);
    }
    return res;
}

std::optional<ReadRequest> CountingModbusClient::last_spoilt_read(const QThread *of) const
{
    std::lock_guard<std::mutex> guard(_spoilt_mutex);
    if (of) {
        const auto it = _spoilt_by_thread.constFind(of);
        if (it != _spoilt_by_thread.constEnd())
            return *it;
    }
    return _last_spoilt_read;
}

ModbusResult CountingModbusClient::read(const ReadRequest &read)
{
    switch (read.function) {
    case 1: return read_coils(read.address, read.count, read.unit);
    case 2: return read_discrete_inputs(read.address, read.count, read.unit);
    case 3: return read_holding_registers(read.address, read.count, read.unit);
    case 4: return read_input_registers(read.address, read.count, read.unit);
    default: break;
    }
    ModbusResult r;
    r.kind = ModbusResultKind::InvalidRequest;
    r.message = SL("Not a read: function code %1").arg(read.function);
    return r;
}

ModbusResult CountingModbusClient::read_coils(int address, int count, int unit)
{
    return _noted({1, address, count, unit}, _wrapped([&] { return _inner->read_coils(address, count, unit); }));
}

ModbusResult CountingModbusClient::read_discrete_inputs(int address, int count, int unit)
{
    return _noted({2, address, count, unit},
                  _wrapped([&] { return _inner->read_discrete_inputs(address, count, unit); }));
}

ModbusResult CountingModbusClient::read_holding_registers(int address, int count, int unit)
{
    return _noted({3, address, count, unit},
                  _wrapped([&] { return _inner->read_holding_registers(address, count, unit); }));
}

ModbusResult CountingModbusClient::read_input_registers(int address, int count, int unit)
{
    return _noted({4, address, count, unit},
                  _wrapped([&] { return _inner->read_input_registers(address, count, unit); }));
}

ModbusResult CountingModbusClient::write_coil(int address, bool value, int unit)
{
    return _wrapped([&] { return _inner->write_coil(address, value, unit); });
}

ModbusResult CountingModbusClient::write_coils(int address, const QVector<bool> &values, int unit)
{
    return _wrapped([&] { return _inner->write_coils(address, values, unit); });
}

ModbusResult CountingModbusClient::write_register(int address, quint16 value, int unit)
{
    return _wrapped([&] { return _inner->write_register(address, value, unit); });
}

ModbusResult CountingModbusClient::write_registers(int address, const QVector<quint16> &values, int unit)
{
    return _wrapped([&] { return _inner->write_registers(address, values, unit); });
}

} // namespace orlune
