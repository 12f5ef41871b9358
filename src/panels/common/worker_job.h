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
// - Without a worker nothing is sent: false, and neither runs.
// - The job never touches widgets; whatever it needs of them is copied
//   into its capture before posting.

#include "panels/common/panel_worker_base.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <utility>

namespace orlune {

template <class Result>
bool post_worker_job(PanelWorkerBase *worker, quint64 session, ClickKind kind, QObject *receiver,
                     std::function<Result(PanelWorkerBase &)> job, std::function<void(const Result &)> done)
{
    if (!worker || !job)
        return false;
    QPointer<QObject> to(receiver);
    // The outcome is posted to the application object, which lives as long
    // as the window thread, and handed on only where the receiver still is.
    QObject *const app = QCoreApplication::instance();
    worker->post_click(session, kind, [worker, to, app, job = std::move(job), done = std::move(done)] {
        auto result = std::make_shared<Result>(job(*worker));
        if (!done || !app)
            return;
        QMetaObject::invokeMethod(
            app,
            [to, result, done] {
                if (to)
                    done(*result);
            },
            Qt::QueuedConnection);
    });
    return true;
}

} // namespace orlune
