/*
 * Numbers requests as they end and stores with each the unanswered run ending there, so judging a
 * kept request takes one lookup, not a scan. The ledger's own data is guarded by one mutex. The
 * thread-local marks need no lock, because each thread sees only its own copy.
 */
#include "modbus/wire_ledger.h"

#include <algorithm>

namespace orlune {

namespace {
thread_local quint64 t_last_ended = 0;
// A count, not a flag, so that the end of a nested report leaves the outer one in force.
thread_local int t_hearing_reports = 0;
} // namespace

quint64 WireLedger::last_ended_here() { return t_last_ended; }
void WireLedger::note_ended_here(quint64 seq) { t_last_ended = seq; }
WireLedger::HearingReport::HearingReport() { ++t_hearing_reports; }
WireLedger::HearingReport::~HearingReport() { --t_hearing_reports; }
bool WireLedger::hearing_report() { return t_hearing_reports > 0; }

quint64 WireLedger::record(bool answered)
{
    const std::lock_guard<std::mutex> guard(_mutex);
    const quint64 seq = _next++;
    const int before = _entries.empty() ? 0 : _entries.back().run;
    _entries.push_back({seq, answered ? 0 : before + 1});
    if (answered)
        _last_answered = seq;
    // Dropping old entries shortens no run, since each entry carries its own count.
    while (_entries.size() > static_cast<size_t>(MAX_KEPT))
        _entries.pop_front();
    return seq;
}

quint64 WireLedger::newest() const
{
    const std::lock_guard<std::mutex> guard(_mutex);
    return _entries.empty() ? 0 : _entries.back().seq;
}

// Callers hold _mutex already; it is not recursive, so locking here again must not happen.
std::optional<int> WireLedger::_run_at(quint64 seq, quint64 floor) const
{
    if (seq == 0 || _entries.empty() || seq < _entries.front().seq || seq > _entries.back().seq)
        return std::nullopt;
    // Numbers are consecutive, so the entry's place follows from its number.
    const Entry &e = _entries[static_cast<size_t>(seq - _entries.front().seq)];
    if (seq <= floor)
        return 0;
    // A run may have begun before the floor: with run 3 at seq 7 and floor 5, min(3, 7 - 5) gives
    // 2.
    return std::min<quint64>(static_cast<quint64>(e.run), seq - floor);
}

std::optional<int> WireLedger::run_ending_at(quint64 seq, quint64 floor) const
{
    const std::lock_guard<std::mutex> guard(_mutex);
    return _run_at(seq, floor);
}

int WireLedger::run_now(quint64 floor) const
{
    const std::lock_guard<std::mutex> guard(_mutex);
    if (_entries.empty())
        return 0;
    return _run_at(_entries.back().seq, floor).value_or(0);
}

bool WireLedger::answered_after(quint64 seq) const
{
    const std::lock_guard<std::mutex> guard(_mutex);
    return _last_answered > seq;
}

} // namespace orlune
