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

namespace {
thread_local int t_keepers = 0;
thread_local std::optional<std::unique_lock<std::mutex>> t_kept;
thread_local int t_cap_ms = -1;
} // namespace

TurnKeeper::TurnKeeper() { ++t_keepers; }

TurnKeeper::~TurnKeeper()
{
    if (--t_keepers == 0)
        t_kept.reset();
}

bool TurnKeeper::active() { return t_keepers > 0; }

bool TurnKeeper::keeps(const std::mutex *lock) { return t_kept && t_kept->mutex() == lock && t_kept->owns_lock(); }

void TurnKeeper::keep(std::unique_lock<std::mutex> turn)
{
    if (t_keepers <= 0 || !turn.owns_lock())
        return;
    if (t_kept && t_kept->mutex() == turn.mutex())
        return;   // kept already; `turn` cannot own it too
    t_kept.emplace(std::move(turn));
}

CallTimeCap::CallTimeCap(int ms) : _outer(t_cap_ms) { t_cap_ms = ms < 0 ? -1 : ms; }
CallTimeCap::~CallTimeCap() { t_cap_ms = _outer; }
int CallTimeCap::here_ms() { return t_cap_ms; }

} // namespace orlune
