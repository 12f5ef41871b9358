#include "panels/common/worker_thread_end.h"

#include <QPointer>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace orlune {

bool end_worker_thread(QObject *worker, QThread *thread, int wait_ms)
{
    if (!thread) {
        delete worker;
        return true;
    }
    // Hooked before the quit: a worker thread ends only once it is asked
    // to, so its finished cannot go by unheard. The worker is deleted on
    // its own thread as that thread finishes (deferred deletes of an
    // ended loop run there), the thread by the thread that owns it.
    auto cleaned = std::make_shared<std::atomic_bool>(false);
    QPointer<QObject> wp(worker);
    QObject::connect(
        thread, &QThread::finished, thread,
        [thread, wp, cleaned] {
            if (cleaned->exchange(true))
                return;
            if (wp)
                wp->deleteLater();
            thread->deleteLater();
        },
        Qt::DirectConnection);
    thread->quit();
    // wait(0) asks only whether it has ended (or never started).
    if (thread->wait(std::max(0, wait_ms))) {
        // Its finished went by before the hook (or never came): the worker
        // is deleted here. Else it was deleted as the thread finished, and
        // the thread's own deferred delete goes with it here.
        if (!cleaned->exchange(true))
            delete worker;
        delete thread;
        return true;
    }
    return false;
}

} // namespace orlune
