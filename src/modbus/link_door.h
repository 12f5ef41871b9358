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

#include <memory>
#include <mutex>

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

// While one lives on a thread, a request of that thread through the
// counting client that goes unanswered keeps the link's turn until the
// keeper ends: what waits behind it on another thread gets the turn only
// once this thread has judged the silence (and closed the door if it made
// the loss). Further requests of the same thread meanwhile go out on the
// turn it keeps. Keepers nest; the outermost one releases.
class TurnKeeper {
public:
    TurnKeeper();
    ~TurnKeeper();
    TurnKeeper(const TurnKeeper &) = delete;
    TurnKeeper &operator=(const TurnKeeper &) = delete;

    // Used by the client that owns the turns (the calling thread's own).
    static bool active();
    // The turn `lock` is kept by this thread.
    static bool keeps(const std::mutex *lock);
    // Keeps `turn` (owned) until the outermost keeper ends.
    static void keep(std::unique_lock<std::mutex> turn);
};

// The time a request of this thread may still take, ending its wait for a
// reply early: a click on the window thread holds the window at most one
// time-out, its wait for the link's turn included. Set by the counting
// client with the turn held, for the one request it lets out; honoured by
// the link client (no further attempts under a cap).
class CallTimeCap {
public:
    explicit CallTimeCap(int ms);
    ~CallTimeCap();
    CallTimeCap(const CallTimeCap &) = delete;
    CallTimeCap &operator=(const CallTimeCap &) = delete;
    // The cap in milliseconds, or -1 where none is set.
    static int here_ms();

private:
    int _outer;
};

} // namespace orlune
