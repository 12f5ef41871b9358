/*
 * Keeps two kinds of state for a link: a door that remembers the newest failure by request number,
 * and a turn granted by ticket in order of arrival. Each guards its fields with its own mutex, and
 * waiters for the turn sleep on one condition variable until their ticket is in front and the turn
 * is free. The two scope classes park an owned turn in thread-local storage, so a thread carries
 * it past the call that took it until the outermost scope ends.
 */
#include "modbus/link_door.h"

#include "core/scramble.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace orlune {

void LinkDoor::close(quint64 failure_seq, const QString &why)
{
    std::lock_guard<std::mutex> guard(_mutex);
    // A failure reported late must not replace a newer one: closed at 12, a report for 9 leaves
    // both the number and the reason of 12.
    if (!_closed || failure_seq >= _closed_at)
        _why = why;
    // While the door is open, the old number is left over from an earlier closure, so it is
    // overwritten rather than compared.
    _closed_at = _closed ? std::max(_closed_at, failure_seq) : failure_seq;
    _closed = true;
}

void LinkDoor::answered(quint64 seq)
{
    std::lock_guard<std::mutex> guard(_mutex);
    // Strictly later: closed at 12, an answer to 12 or below changes nothing, and 13 opens it.
    if (_closed && seq > _closed_at)
        _closed = false;
}

void LinkDoor::open()
{
    std::lock_guard<std::mutex> guard(_mutex);
    _closed = false;
}

bool LinkDoor::closed() const
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _closed;
}

QString LinkDoor::reason() const
{
    std::lock_guard<std::mutex> guard(_mutex);
    if (!_closed)
        return QString();
    return _why.isEmpty() ? SL("the link to the module counts as lost")
                          : SL("the link to the module counts as lost (%1)").arg(_why);
}

bool LinkTurn::_wait_first(std::unique_lock<std::mutex> &guard, quint64 ticket,
                           const std::optional<Clock::time_point> &deadline)
{
    // The ticket must already be in the line, which also keeps front() valid on the deque.
    const auto first = [&] { return !_held && _line.front() == ticket; };
    if (!deadline) {
        _changed.wait(guard, first);
        return true;
    }
    return _changed.wait_until(guard, *deadline, first);
}

void LinkTurn::lock()
{
    std::unique_lock<std::mutex> guard(_mutex);
    const quint64 ticket = _next_ticket++;
    _line.push_back(ticket);
    _wait_first(guard, ticket, std::nullopt);
    _line.pop_front();
    _held = true;
}

bool LinkTurn::try_lock()
{
    std::lock_guard<std::mutex> guard(_mutex);
    if (_held || !_line.empty())
        return false;
    _held = true;
    return true;
}

bool LinkTurn::try_lock_for(std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> guard(_mutex);
    const Clock::time_point deadline = Clock::now() + wait;
    const quint64 ticket = _next_ticket++;
    _line.push_back(ticket);
    if (_wait_first(guard, ticket, deadline)) {
        _line.pop_front();
        _held = true;
        return true;
    }
    // The ticket may stand anywhere in the line by now, so it is searched for; left in place, it
    // would block everyone behind it once it came to the front.
    _line.erase(std::find(_line.begin(), _line.end(), ticket));
    // The one behind may be first now.
    guard.unlock();
    _changed.notify_all();
    return false;
}

void LinkTurn::unlock()
{
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _held = false;
    }
    // Wakes all, since only the front ticket can go on and a single wake-up could reach another
    // waiter.
    _changed.notify_all();
}

bool LinkTurn::busy() const
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _held || !_line.empty();
}

int LinkTurn::waiting() const
{
    std::lock_guard<std::mutex> guard(_mutex);
    return static_cast<int>(_line.size());
}

namespace {
thread_local int t_keepers = 0;
// Destroying the lock unlocks the turn, so reset() is what gives it back.
thread_local std::optional<std::unique_lock<LinkTurn>> t_kept;
} // namespace

TurnKeeper::TurnKeeper() { ++t_keepers; }

TurnKeeper::~TurnKeeper()
{
    if (--t_keepers == 0)
        t_kept.reset();
}

bool TurnKeeper::active() { return t_keepers > 0; }

bool TurnKeeper::keeps(const LinkTurn *turn) { return t_kept && t_kept->mutex() == turn && t_kept->owns_lock(); }

void TurnKeeper::release(const LinkTurn *turn)
{
    if (keeps(turn))
        t_kept.reset();
}

void TurnKeeper::keep(std::unique_lock<LinkTurn> turn)
{
    if (t_keepers <= 0 || !turn.owns_lock())
        return;
    if (t_kept && t_kept->mutex() == turn.mutex())
        return;   // kept already; `turn` cannot own it too
    t_kept.emplace(std::move(turn));
}

namespace {
thread_local int t_together = 0;
thread_local std::optional<std::unique_lock<LinkTurn>> t_held_together;
} // namespace

TurnHeldTogether::TurnHeldTogether() { ++t_together; }

TurnHeldTogether::~TurnHeldTogether()
{
    if (--t_together == 0)
        t_held_together.reset();
}

bool TurnHeldTogether::active() { return t_together > 0; }

std::unique_lock<LinkTurn> TurnHeldTogether::take(const LinkTurn *turn)
{
    if (!t_held_together || t_held_together->mutex() != turn || !t_held_together->owns_lock())
        return {};
    // Moving leaves an empty lock behind, so the reset() below does not unlock the turn now owned
    // by the caller.
    std::unique_lock<LinkTurn> out = std::move(*t_held_together);
    t_held_together.reset();
    return out;
}

void TurnHeldTogether::hold(std::unique_lock<LinkTurn> turn)
{
    if (t_together <= 0 || !turn.owns_lock())
        return;
    // One link's turn at a time: another link's (a second client) goes back.
    t_held_together.emplace(std::move(turn));
}

} // namespace orlune
