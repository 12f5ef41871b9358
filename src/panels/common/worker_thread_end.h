#pragma once
// The two pieces of worker plumbing every panel with a worker thread needs,
// whatever its worker class: results that reach the GUI thread only for the
// session they belong to, and a bounded end of the worker's thread that never
// destroys a thread still inside a bus call.

#include "modbus/wire_ledger.h"

#include <QMetaObject>
#include <QObject>

#include <memory>
#include <mutex>
#include <utility>

class QThread;

namespace orlune {

// Which results of earlier sessions still reach their handler.
enum class ResultScope {
    // Only the session current when the result arrives (polls, reads: an
    // answer of an earlier session may describe another link or unit id).
    Session,
    // Any session since the gate's attachment mark (the end of a write: a
    // refresh in its middle does not take back what the user asked for).
    Attachment,
};

// Posts `f` to the gate's target from any thread, unless the target is
// gone: the gate's lock keeps the target alive while it is posted to.
template <class Gate, class F>
void post_to_target(const std::shared_ptr<Gate> &gate, F &&f)
{
    std::lock_guard<std::mutex> lock(gate->mutex);
    if (gate->target)
        QMetaObject::invokeMethod(gate->target, std::forward<F>(f), Qt::QueuedConnection);
}

// Connects `signal` of `worker` to `handler`, which runs in the gate's
// target's thread, and only when the session `session_of()` gave at emission
// (read in the worker's thread) still counts when the result arrives: it is
// the gate's session, or for ResultScope::Attachment any session from the
// gate's attachment mark on. A result of session 0 (before any attach) is
// dropped. Safe while the target is being destroyed: the gate's target is
// cleared under its mutex first.
// `Gate` is a SessionGate (panel_common.h): a mutex, a target QObject and
// atomic session and attachment numbers.
template <class Gate, class W, class S, class... Args, class SessionOf, class Handler>
void connect_session_result(const std::shared_ptr<Gate> &gate, W *worker, void (S::*signal)(Args...),
                            SessionOf session_of, Handler handler, ResultScope scope = ResultScope::Session)
{
    QObject::connect(
        worker, signal, worker,
        [gate, session_of, handler, scope](Args... args) {
            const quint64 s = session_of();
            post_to_target(gate, [gate, s, handler, scope, args...]() {
                if (s == 0)
                    return;
                const bool counts = scope == ResultScope::Attachment ? s >= gate->attachment.load()
                                                                     : gate->session.load() == s;
                if (counts) {
                    const WireLedger::HearingReport heard_late;
                    handler(args...);
                }
            });
        },
        Qt::DirectConnection);
}

// Quits `thread` and waits up to `wait_ms` for it. True when it ended: the
// worker and the thread are deleted. False when it is still inside a bus
// call: it finishes on its own and then deletes both (a QThread destroyed
// while running would abort the process). The caller has already asked the
// worker to stop and dropped its own pointers to both.
bool end_worker_thread(QObject *worker, QThread *thread, int wait_ms);

// Lets go of an owner's worker and its thread: takes both from the owner's
// pointers (null afterwards), asks the worker to stop (`stop`: safe from
// this thread while the worker may be inside a bus call), cuts the owner's
// queued requests to it, and ends the thread as end_worker_thread does.
// True when there was none or its thread ended.
template <class W, class Stop>
bool let_go_of_worker(QObject *owner, W *&worker, QThread *&thread, int wait_ms, Stop stop)
{
    W *w = std::exchange(worker, nullptr);
    QThread *t = std::exchange(thread, nullptr);
    if (w) {
        stop(*w);
        QObject::disconnect(owner, nullptr, w, nullptr);
    }
    return end_worker_thread(w, t, wait_ms);
}

} // namespace orlune
