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
    thread->quit();
    if (thread->wait(std::max(0, wait_ms))) {
        delete worker;
        delete thread;
        return true;
    }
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
    // It may have ended between the wait and the connect.
    if (thread->isFinished() && !cleaned->exchange(true)) {
        delete worker;
        thread->deleteLater();
    }
    return false;
}

} // namespace orlune
