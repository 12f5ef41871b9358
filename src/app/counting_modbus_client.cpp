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

CountingModbusClient::CountingModbusClient(ModbusClientPtr inner, GenerationGetter get_generation, Report on_attempt,
                                           Report on_success, std::shared_ptr<std::mutex> lock,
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

ModbusResult CountingModbusClient::_wrapped(const Request &request)
{
    // Read before the lock: a call that waits across a counter reset reports
    // under its old generation, which the host then ignores.
    const int gen = _get_generation();
    if (!_lock || TurnKeeper::keeps(_lock.get())) {
        if (_lock)
            _wait_for_gap();
        if (_door->closed() && !AskedRequest::here())
            return _held_back(_door->reason());
        if (!SendCondition::still_wanted_here())
            return _not_wanted();
        return _kept_if_unanswered(_send(gen, request, bool(_lock)), {});
    }
    // A request of the window thread holds the window one time-out at
    // most, its wait for the turn behind another thread's request included.
    const bool bounded = _on_window_thread();
    const double limit_s = bounded ? _inner->timeout_s() : 0.0;
    const double deadline = monotonic_s() + limit_s;
    std::unique_lock<std::mutex> guard(*_lock, std::defer_lock);
    if (!bounded) {
        guard.lock();
    } else {
        while (!guard.try_lock()) {
            if (monotonic_s() >= deadline)
                return _held_back(SL("the link was busy with another request for the whole time-out (%1 s)")
                                      .arg(QString::number(limit_s, 'g', 3)));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The turn came, but with too little of the time-out left for a
        // module's answer: sent now, the request would read as unanswered
        // (a write as maybe taken) from a module that answers.
        if (deadline - monotonic_s() < limit_s / 2.0)
            return _held_back(SL("the link was busy with another request for most of the time-out (%1 s)")
                                  .arg(QString::number(limit_s, 'g', 3)));
    }
    _wait_for_gap();
    // Asked with the turn held: nothing else ends on the link until this
    // request does, so what the door and the caller's condition see now
    // still holds as it goes out.
    if (_door->closed() && !AskedRequest::here())
        return _held_back(_door->reason());
    if (!SendCondition::still_wanted_here())
        return _not_wanted();
    if (!bounded)
        return _kept_if_unanswered(_send(gen, request, true), std::move(guard));
    const CallTimeCap cap(std::max(1, static_cast<int>((deadline - monotonic_s()) * 1000.0)));
    return _send(gen, request, true);
}

ModbusResult CountingModbusClient::_kept_if_unanswered(ModbusResult res, std::unique_lock<std::mutex> turn)
{
    // The thread judges the silence before anything waiting behind it goes
    // out (see TurnKeeper).
    if (turn.owns_lock() && TurnKeeper::active() && !res.held_back && (res.is_timeout() || res.is_link_failure()))
        TurnKeeper::keep(std::move(turn));
    return res;
}

std::optional<ModbusResult> CountingModbusClient::read_holding_registers_if_free(int address, int count, int unit,
                                                                                 const StillWanted &still_wanted)
{
    const int gen = _get_generation();
    const Request request = [&] { return _inner->read_holding_registers(address, count, unit); };
    if (!_lock) {
        if ((_door->closed() && !AskedRequest::here()) || (still_wanted && !still_wanted()))
            return std::nullopt;
        return _send(gen, request, false);
    }
    if (TurnKeeper::keeps(_lock.get())) {
        _wait_for_gap();
        if ((_door->closed() && !AskedRequest::here()) || (still_wanted && !still_wanted()))
            return std::nullopt;
        return _send(gen, request, true);
    }
    std::unique_lock<std::mutex> guard(*_lock, std::try_to_lock);
    if (!guard.owns_lock())
        return std::nullopt;
    _wait_for_gap();
    // Asked after the gap: nothing else ends on the link until this read
    // does, so what the caller sees now still holds as it goes out.
    if ((_door->closed() && !AskedRequest::here()) || (still_wanted && !still_wanted()))
        return std::nullopt;
    return _send(gen, request, true);
}

ModbusResult CountingModbusClient::read_coils(int address, int count, int unit)
{
    return _wrapped([&] { return _inner->read_coils(address, count, unit); });
}

ModbusResult CountingModbusClient::read_discrete_inputs(int address, int count, int unit)
{
    return _wrapped([&] { return _inner->read_discrete_inputs(address, count, unit); });
}

ModbusResult CountingModbusClient::read_holding_registers(int address, int count, int unit)
{
    return _wrapped([&] { return _inner->read_holding_registers(address, count, unit); });
}

ModbusResult CountingModbusClient::read_input_registers(int address, int count, int unit)
{
    return _wrapped([&] { return _inner->read_input_registers(address, count, unit); });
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
