#include "modbus/link_door.h"

#include "core/scramble.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace orlune {

void LinkDoor::close(quint64 failure_seq, const QString &why)
{
    std::lock_guard<std::mutex> guard(_mutex);
    if (!_closed || failure_seq >= _closed_at)
        _why = why;
    _closed_at = _closed ? std::max(_closed_at, failure_seq) : failure_seq;
    _closed = true;
}

void LinkDoor::answered(quint64 seq)
{
    std::lock_guard<std::mutex> guard(_mutex);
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

bool LinkTurn::_is_lapsed(quint64 ticket, Clock::time_point now) const
{
    const auto it = std::find_if(_places.begin(), _places.end(), [&](const Place &p) { return p.ticket == ticket; });
    return it != _places.end() && now - it->looked >= _place_lapse;
}

void LinkTurn::_erase_place(quint64 ticket)
{
    _places.erase(std::remove_if(_places.begin(), _places.end(), [&](const Place &p) { return p.ticket == ticket; }),
                  _places.end());
    _line.erase(std::remove(_line.begin(), _line.end(), ticket), _line.end());
}

bool LinkTurn::_drop_lapsed(Clock::time_point now)
{
    bool dropped = false;
    for (std::size_t i = _places.size(); i-- > 0;) {
        if (now - _places[i].looked >= _place_lapse) {
            _erase_place(_places[i].ticket);
            dropped = true;
        }
    }
    return dropped;
}

bool LinkTurn::_drop_places_of(std::thread::id holder)
{
    bool dropped = false;
    for (std::size_t i = _places.size(); i-- > 0;) {
        if (_places[i].holder == holder) {
            _erase_place(_places[i].ticket);
            dropped = true;
        }
    }
    return dropped;
}

bool LinkTurn::_wait_first(std::unique_lock<std::mutex> &guard, quint64 ticket,
                           const std::optional<Clock::time_point> &deadline)
{
    for (;;) {
        const Clock::time_point now = Clock::now();
        // The one behind a lapsed place may be first now.
        if (_drop_lapsed(now))
            _changed.notify_all();
        if (!_held && _line.front() == ticket)
            return true;
        if (deadline && now >= *deadline)
            return false;
        // A place first in line with the turn free holds the line only
        // until it lapses; its holder's look wakes nobody, so wake then.
        std::optional<Clock::time_point> until = deadline;
        if (!_held) {
            const auto first = std::find_if(_places.begin(), _places.end(),
                                            [&](const Place &p) { return p.ticket == _line.front(); });
            if (first != _places.end()) {
                const Clock::time_point lapse = first->looked + _place_lapse;
                until = until ? std::min(*until, lapse) : lapse;
            }
        }
        if (until)
            _changed.wait_until(guard, *until);
        else
            _changed.wait(guard);
    }
}

void LinkTurn::lock()
{
    std::unique_lock<std::mutex> guard(_mutex);
    // Waiting here, the thread cannot come to take a place it keeps ahead.
    if (_drop_places_of(std::this_thread::get_id()))
        _changed.notify_all();
    const quint64 ticket = _next_ticket++;
    _line.push_back(ticket);
    _wait_first(guard, ticket, std::nullopt);
    _line.pop_front();
    _held = true;
}

bool LinkTurn::try_lock()
{
    std::lock_guard<std::mutex> guard(_mutex);
    if (_drop_lapsed(Clock::now()))
        _changed.notify_all();
    if (_held || !_line.empty())
        return false;
    _held = true;
    return true;
}

bool LinkTurn::try_lock_for(std::chrono::milliseconds wait)
{
    std::unique_lock<std::mutex> guard(_mutex);
    const Clock::time_point deadline = Clock::now() + wait;
    if (_drop_places_of(std::this_thread::get_id()))
        _changed.notify_all();
    const quint64 ticket = _next_ticket++;
    _line.push_back(ticket);
    if (_wait_first(guard, ticket, deadline)) {
        _line.pop_front();
        _held = true;
        return true;
    }
    _line.erase(std::find(_line.begin(), _line.end(), ticket));
    // The one behind may be first now.
    guard.unlock();
    _changed.notify_all();
    return false;
}

bool LinkTurn::try_lock_in_place(quint64 &place)
{
    std::lock_guard<std::mutex> guard(_mutex);
    const Clock::time_point now = Clock::now();
    if (_drop_lapsed(now))
        _changed.notify_all();
    const auto kept = std::find_if(_places.begin(), _places.end(), [&](const Place &p) { return p.ticket == place; });
    if (place != 0 && kept != _places.end()) {
        if (!_held && _line.front() == place) {
            _erase_place(place);
            place = 0;
            _held = true;
            return true;
        }
        kept->looked = now;
        return false;
    }
    place = 0;
    if (!_held && _line.empty()) {
        _held = true;
        return true;
    }
    place = _next_ticket++;
    _line.push_back(place);
    _places.push_back({place, std::this_thread::get_id(), now});
    return false;
}

void LinkTurn::leave_place(quint64 &place)
{
    if (place == 0)
        return;
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _erase_place(place);
    }
    place = 0;
    // The one behind may be first now.
    _changed.notify_all();
}

void LinkTurn::unlock()
{
    {
        std::lock_guard<std::mutex> guard(_mutex);
        _held = false;
    }
    _changed.notify_all();
}

bool LinkTurn::busy() const
{
    std::lock_guard<std::mutex> guard(_mutex);
    const Clock::time_point now = Clock::now();
    return _held || std::any_of(_line.begin(), _line.end(), [&](quint64 t) { return !_is_lapsed(t, now); });
}

int LinkTurn::waiting() const
{
    std::lock_guard<std::mutex> guard(_mutex);
    const Clock::time_point now = Clock::now();
    return static_cast<int>(std::count_if(_line.begin(), _line.end(), [&](quint64 t) { return !_is_lapsed(t, now); }));
}

namespace {
thread_local int t_keepers = 0;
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
