#pragma once
// Waits until a panel worker's thread has run everything queued to it before
// this call. Requests queued by a click, a dialog or a write's answer have
// then reached the device and been answered, so a test may count them, or
// start recording afresh without catching stragglers of an earlier action.

#include <QObject>
#include <QTest>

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
