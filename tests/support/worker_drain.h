#pragma once
// Waits until a panel worker's thread has run everything queued to it before
// this call. Requests queued by a click, a dialog or a write's answer have
// then reached the device and been answered, so a test may count them, or
// start recording afresh without catching stragglers of an earlier action.

#include <QObject>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

namespace orlune::test {

inline bool drain_worker(QObject *worker, int timeout_ms = 5000)
{
    if (!worker)
        return false;
    auto done = std::make_shared<std::atomic_bool>(false);
    QMetaObject::invokeMethod(worker, [done] { done->store(true); }, Qt::QueuedConnection);
    return QTest::qWaitFor([&done] { return done->load(); }, timeout_ms);
}

} // namespace orlune::test

namespace orlune::test {

// Keeps a panel worker's thread busy from construction until release() (or
// destruction): whatever is queued to the worker meanwhile waits, so a test
// can look at the panel between an event and the worker's answer to it.
class WorkerHold {
public:
    explicit WorkerHold(QObject *worker)
        : _held(std::make_shared<std::atomic_bool>(false)), _release(std::make_shared<std::atomic_bool>(false))
    {
        if (!worker)
            return;
        QMetaObject::invokeMethod(
            worker,
            [held = _held, release = _release] {
                held->store(true);
                while (!release->load())
                    QThread::msleep(1);
            },
            Qt::QueuedConnection);
    }
    ~WorkerHold() { release(); }
    WorkerHold(const WorkerHold &) = delete;
    WorkerHold &operator=(const WorkerHold &) = delete;

    // True once the worker's thread runs the hold.
    bool wait_held(int timeout_ms = 5000)
    {
        return QTest::qWaitFor([this] { return _held->load(); }, timeout_ms);
    }
    void release() { _release->store(true); }

private:
    std::shared_ptr<std::atomic_bool> _held, _release;
};

} // namespace orlune::test
