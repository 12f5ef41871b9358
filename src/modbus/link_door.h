#pragma once
// The link's door: one moment of the loss for every request of the link,
// whatever thread makes it.
//
// The door closes when a panel declares the link lost: the moment its
// worker reports that its poll went unanswered (or that the link ended
// under it), or when the panel's count of its requests reaches the loss.
// While it is closed, the client that lets the link's requests through one
// at a time (the host's counting client) holds back every request that was
// not asked for (AskedRequest: a Read the engineer pressed, a reset's
// release, the reconnect's probe): it is not sent, not numbered, and comes
// back held back with the reason the door gives. Only an answer numbered
// after the failure that closed the door opens it again (a later answer to
// an asked request, the probe's), or a new attachment of the panel to the
// link. So a recovery heard late can never open a door a newer silence
// closed.
//
// Thread-safe.

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace orlune {

class LinkDoor {
public:
    // Closes at the request numbered `failure_seq` on the link's wire (a
    // later closure keeps the newest number). `why` completes "the link to
    // the module counts as lost (…)".
    void close(quint64 failure_seq, const QString &why);
    // A request numbered `seq` was answered: the door opens where it was
    // closed at an earlier number.
    void answered(quint64 seq);
    // A new attachment or a re-opened link: whatever closed it is over.
    void open();
    bool closed() const;
    // "the link to the module counts as lost (<why>)", or empty when open.
    QString reason() const;

private:
    mutable std::mutex _mutex;
    bool _closed = false;
    quint64 _closed_at = 0;
    QString _why;
};

// The link's turn: one request at a time, handed to the threads in the
// order they asked for it. A thread that lets it go and asks again at once
// (a worker between two requests of its pass) queues behind whoever was
// already waiting, so a request waits behind the one on the wire, never
// behind a whole pass. Lockable, so std::unique_lock and std::lock_guard
// take it.
class LinkTurn {
public:
    LinkTurn() = default;
    LinkTurn(const LinkTurn &) = delete;
    LinkTurn &operator=(const LinkTurn &) = delete;

    void lock();
    // Only where nobody holds the turn and nobody waits for it: taking it
    // otherwise would jump the line.
    bool try_lock();
    // Waits in line at most `wait`; one that gives up leaves its place.
    bool try_lock_for(std::chrono::milliseconds wait);
    void unlock();
    // Whether someone holds it or waits for it, at the moment of asking.
    bool busy() const;
    // How many wait in line for it now.
    int waiting() const;

private:
    using Clock = std::chrono::steady_clock;
    // Waits (guard held) until `ticket` is first and the turn free, or
    // until `deadline`; false where the deadline came first.
    bool _wait_first(std::unique_lock<std::mutex> &guard, quint64 ticket,
                     const std::optional<Clock::time_point> &deadline);

    mutable std::mutex _mutex;
    std::condition_variable _changed;
    bool _held = false;
    quint64 _next_ticket = 1;
    std::deque<quint64> _line;  // tickets waiting, oldest first
};

// While one lives on a thread, a request of that thread through the
// counting client that goes unanswered keeps the link's turn until the
// silence is judged: what waits behind it on another thread gets the turn
// only once this thread has judged it (and closed the door if it made the
// loss). The silence is judged where the keeper ends (a step that stops
// at it), or where the thread makes its next request (a step that goes on
// past it): that request gives the kept turn back and waits in line like
// any other, behind whoever asked meanwhile. Keepers nest; the outermost
// one releases.
class TurnKeeper {
public:
    TurnKeeper();
    ~TurnKeeper();
    TurnKeeper(const TurnKeeper &) = delete;
    TurnKeeper &operator=(const TurnKeeper &) = delete;

    // Used by the client that owns the turns (the calling thread's own).
    static bool active();
    // The turn `turn` is kept by this thread.
    static bool keeps(const LinkTurn *turn);
    // Keeps `turn` (owned) until the outermost keeper ends or release().
    static void keep(std::unique_lock<LinkTurn> turn);
    // Gives back `turn` where this thread keeps it: the silence it was kept
    // for is judged. The keepers stay, so a later silence is kept again.
    static void release(const LinkTurn *turn);
};

// While one lives on a thread, the requests that thread sends through the
// counting client go out back to back: the turn taken for the first is held
// until the outermost one ends, so nothing of another thread goes between
// them (a value's low and high word, written as two requests, is never read
// half old). Each request still waits for the gap after the one before.
// Hold one only around requests that follow one another at once: whoever
// waits for the link waits for all of them.
class TurnHeldTogether {
public:
    TurnHeldTogether();
    ~TurnHeldTogether();
    TurnHeldTogether(const TurnHeldTogether &) = delete;
    TurnHeldTogether &operator=(const TurnHeldTogether &) = delete;

    // Used by the client that owns the turns (the calling thread's own).
    static bool active();
    // Hands out `turn` where this thread holds it for the requests to come
    // (to send one more with it); an empty lock otherwise.
    static std::unique_lock<LinkTurn> take(const LinkTurn *turn);
    // Holds `turn` (owned) until the outermost holder ends.
    static void hold(std::unique_lock<LinkTurn> turn);
};

} // namespace orlune
