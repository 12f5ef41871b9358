#pragma once
// Runs code in a thread of its own with an event loop, so a server can serve
// while the test thread blocks in a synchronous request.

#include <QObject>
#include <QThread>

#include <utility>

namespace orlune::test {

class ThreadHost {
public:
    ThreadHost()
    {
        _thread.setObjectName(QStringLiteral("test-host"));
        _anchor = new QObject();
        _anchor->moveToThread(&_thread);
        QObject::connect(&_thread, &QThread::finished, _anchor, &QObject::deleteLater);
        _thread.start();
    }
    ~ThreadHost()
    {
        _thread.quit();
        _thread.wait(5000);
    }
    ThreadHost(const ThreadHost &) = delete;
    ThreadHost &operator=(const ThreadHost &) = delete;

    // Run f in the host thread and wait for it.
    template <typename F>
    void run(F &&f)
    {
        QMetaObject::invokeMethod(_anchor, std::forward<F>(f), Qt::BlockingQueuedConnection);
    }

private:
    QThread _thread;
    QObject *_anchor = nullptr;
};

} // namespace orlune::test
