#pragma once
// A dialog's Read, Write, tick or reset as a press of its panel's worker:
// the requests go out on the worker's thread (never the window's), in the
// one click path every press takes, and the outcome comes back to the
// window thread by a queued call.
//
//     post_worker_job<Outcome>(panel->_worker_object(), panel->current_session(), ClickKind::Write, this,
//         [unit](PanelWorkerBase &w) { ... requests through w.client() ...; return outcome; },
//         [this](const Outcome &o) { show it });
//
// What a caller may rely on:
// - `job` runs once, on the worker's thread, as one click: no other press
//   of the panel goes between its requests. Requests of other threads can
//   still go between them; a job whose requests the module needs together
//   holds a PanelWorkerBase::Record (or a TurnHeldTogether) around them.
//   A job may pause on its thread (a settle time between writes): the
//   window goes on meanwhile.
// - `done` runs on `receiver`'s (the window's) thread after the job, once,
//   unless `receiver` is gone by then: a dialog closed meanwhile drops the
//   outcome and nothing crashes.
// - Without a worker nothing is sent: false, and neither runs. Given
//   `not_run`, a job its worker drops unrun (the worker deleted with its
//   queue) hands `done` that instead, so whoever waits for it ends.
// - The job never touches widgets; whatever it needs of them is copied
//   into its capture before posting.

#include "panels/common/panel_worker_base.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace orlune {

template <class Result>
bool post_worker_job(PanelWorkerBase *worker, quint64 session, ClickKind kind, QObject *receiver,
                     std::function<Result(PanelWorkerBase &)> job, std::function<void(const Result &)> done,
                     std::optional<Result> not_run = std::nullopt)
{
    if (!worker || !job)
        return false;
    QPointer<QObject> to(receiver);
    // The outcome is posted to the application object, which lives as long
    // as the window thread, and handed on only where the receiver still is.
    QObject *const app = QCoreApplication::instance();
    const auto deliver = [to, app, done](std::shared_ptr<Result> result) {
        if (!done || !app)
            return;
        QMetaObject::invokeMethod(
            app,
            [to, result, done] {
                if (to)
                    done(*result);
            },
            Qt::QueuedConnection);
    };
    // A job its worker never ran (the worker went with its queue, a thread
    // ended first) still ends what waits for it: `not_run` is told then, so
    // no dialog stays "under way" for good.
    struct Owed {
        std::function<void()> tell;
        Owed() = default;
        Owed(const Owed &) = delete;
        Owed &operator=(const Owed &) = delete;
        ~Owed()
        {
            if (tell && QCoreApplication::instance())
                tell();
        }
    };
    std::shared_ptr<Owed> owed;
    if (not_run) {
        // Built in place: a copy of an Owed would tell at its own end.
        owed = std::make_shared<Owed>();
        owed->tell = [deliver, value = *not_run] { deliver(std::make_shared<Result>(value)); };
    }
    worker->post_click(session, kind, [worker, deliver, owed, job = std::move(job)] {
        if (owed)
            owed->tell = nullptr;
        deliver(std::make_shared<Result>(job(*worker)));
    });
    return true;
}

} // namespace orlune
