#pragma once
// The two pieces of worker plumbing every panel with a worker thread needs,
// whatever its worker class: results that reach the GUI thread only for the
// session they belong to, and a bounded end of the worker's thread that never
// destroys a thread still inside a bus call.

#include <QMetaObject>
#include <QObject>

#include <memory>
#include <mutex>

class QThread;

namespace orlune {

// Connects `signal` of `worker` to `handler`, which runs in the gate's
// target's thread, and only when the session `session_of()` gave at emission
// (read in the worker's thread) is still the gate's session; a result of
// session 0 (before any attach) is dropped. Safe while the target is being
// destroyed: the gate's target is cleared under its mutex first.
// `Gate` is a SessionGate (panel_common.h): a mutex, a target QObject and an
// atomic session number.
template <class Gate, class W, class S, class... Args, class SessionOf, class Handler>
void connect_session_result(const std::shared_ptr<Gate> &gate, W *worker, void (S::*signal)(Args...),
                            SessionOf session_of, Handler handler)
{
    QObject::connect(
        worker, signal, worker,
        [gate, session_of, handler](Args... args) {
            const quint64 s = session_of();
            std::lock_guard<std::mutex> lock(gate->mutex);
            if (!gate->target)
                return;
            QMetaObject::invokeMethod(
                gate->target,
                [gate, s, handler, args...]() {
                    if (s != 0 && gate->session.load() == s)
                        handler(args...);
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

// Quits `thread` and waits up to `wait_ms` for it. True when it ended: the
// worker and the thread are deleted. False when it is still inside a bus
// call: it finishes on its own and then deletes both (a QThread destroyed
// while running would abort the process). The caller has already asked the
// worker to stop and dropped its own pointers to both.
bool end_worker_thread(QObject *worker, QThread *thread, int wait_ms);

} // namespace orlune
