// A dialog's job handed to its panel's worker: where it runs, where its
// outcome arrives, and that whoever waits for it always hears an end.

#include "panels/common/panel_worker_base.h"
#include "panels/common/worker_job.h"

#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace orlune;

namespace {

class IdleWorker : public PanelWorkerBase {
    Q_OBJECT
protected:
    bool poll_step(int) override { return true; }
};

// A worker in a thread of its own, ended and deleted with the fixture.
struct WorkerInThread {
    QThread thread;
    IdleWorker *worker = new IdleWorker;
    WorkerInThread()
    {
        worker->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        thread.start();
    }
    ~WorkerInThread()
    {
        thread.quit();
        thread.wait(5000);
    }
};

} // namespace

class TestWorkerJob : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void the_job_runs_on_the_worker_and_its_outcome_on_the_window()
    {
        WorkerInThread w;
        QObject receiver;
        std::atomic<QThread *> ran_on{nullptr};
        QThread *heard_on = nullptr;
        int heard = 0;
        const bool posted = post_worker_job<int>(
            w.worker, 0, ClickKind::Write, &receiver,
            [&ran_on](PanelWorkerBase &) {
                ran_on.store(QThread::currentThread());
                return 42;
            },
            [&](const int &value) {
                heard_on = QThread::currentThread();
                heard = value;
            });
        QVERIFY(posted);
        QTRY_COMPARE_WITH_TIMEOUT(heard, 42, 5000);
        QCOMPARE(ran_on.load(), &w.thread);
        QCOMPARE(heard_on, QThread::currentThread());
    }

    void a_receiver_gone_meanwhile_hears_nothing()
    {
        WorkerInThread w;
        auto receiver = std::make_unique<QObject>();
        QSemaphore go, ran;
        bool heard = false;
        QVERIFY(post_worker_job<int>(
            w.worker, 0, ClickKind::Write, receiver.get(),
            [&](PanelWorkerBase &) {
                go.acquire();
                ran.release();
                return 1;
            },
            [&](const int &) { heard = true; }));
        // A second job behind it, for a receiver that stays: the worker takes
        // its jobs in turn and their outcomes are queued to the window thread
        // in that order, so once the second's is heard the first's queued
        // call has been served too.
        QObject stays;
        bool behind_heard = false;
        QVERIFY(post_worker_job<int>(
            w.worker, 0, ClickKind::Write, &stays, [](PanelWorkerBase &) { return 2; },
            [&behind_heard](const int &) { behind_heard = true; }));
        // Deleted while the job is on the worker: its outcome has nobody to go to.
        receiver.reset();
        go.release();
        QVERIFY(ran.tryAcquire(1, 5000));
        QTRY_VERIFY_WITH_TIMEOUT(behind_heard, 5000);
        QCoreApplication::processEvents();
        QVERIFY(!heard);
    }

    void a_job_dropped_unrun_ends_its_wait()
    {
        // The worker goes before its queue is taken (deleted with its clicks
        // still queued): a job given a not-run outcome hands that over.
        QObject receiver;
        auto *worker = new IdleWorker;
        int told = 0;
        bool ran = false;
        QVERIFY(post_worker_job<int>(
            worker, 0, ClickKind::Write, &receiver,
            [&ran](PanelWorkerBase &) {
                ran = true;
                return 1;
            },
            [&told](const int &value) { told = value; }, -7));
        delete worker;
        QTRY_COMPARE_WITH_TIMEOUT(told, -7, 5000);
        QVERIFY(!ran);
    }

    void a_job_that_ran_tells_its_own_outcome_only()
    {
        WorkerInThread w;
        QObject receiver;
        QList<int> told;
        QVERIFY(post_worker_job<int>(
            w.worker, 0, ClickKind::Read, &receiver, [](PanelWorkerBase &) { return 5; },
            [&told](const int &value) { told.append(value); }, -1));
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 5000);
        // A job behind it: once its outcome is heard, whatever the first
        // job's end queued to the window thread has been served.
        bool behind_heard = false;
        QVERIFY(post_worker_job<int>(
            w.worker, 0, ClickKind::Read, &receiver, [](PanelWorkerBase &) { return 6; },
            [&behind_heard](const int &) { behind_heard = true; }));
        QTRY_VERIFY_WITH_TIMEOUT(behind_heard, 5000);
        QCoreApplication::processEvents();
        QCOMPARE(told, QList<int>{5});
    }

    void no_worker_sends_nothing()
    {
        QObject receiver;
        bool heard = false;
        QVERIFY(!post_worker_job<int>(
            nullptr, 0, ClickKind::Write, &receiver, [](PanelWorkerBase &) { return 1; },
            [&heard](const int &) { heard = true; }, 0));
        QCoreApplication::processEvents();
        QVERIFY(!heard);
    }
};

QTEST_MAIN(TestWorkerJob)
#include "test_worker_job.moc"
