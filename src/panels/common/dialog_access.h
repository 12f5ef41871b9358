#pragma once
// One access of a configuration dialog to its module (a read, a write of a
// block, a calibration run) as a press of its panel's worker: the requests
// go out on the worker's thread, and the outcome, with what the requests
// heard of the module, comes back to the window thread. The window never
// waits for the wire.
//
//     post_dialog_access<Outcome>(panel, ClickKind::Write, polls, dialog, not_sent,
//         [=](PanelWorkerBase &w) { PanelWorkerBase::Record unit(w); ...requests through *w.client()...; },
//         [dialog](const Outcome &o, const AccessHeard &heard) { show it });
//
// What a caller may rely on:
// - The panel's polls are paused from the post (polls.pause) until the
//   outcome is back on the window thread, and resumed then as the function
//   the pause gave says, also after a failure; where the panel was
//   attached anew or let go meanwhile (another session), the attach or
//   the release decided the polls and nothing is resumed.
// - `done` runs once on the window thread, unless `receiver` is gone by
//   then (a dialog deleted meanwhile drops the outcome). It gets `not_sent`
//   where nothing went out: no worker or client at the press (then at
//   once, before post_dialog_access returns, and without a pause), the
//   panel in another session or without a client by the time the job
//   runs, or a worker that went before it took the job.
// - A Read pressed (posted while an AskedRequest lives on the window
//   thread) goes as an asked click: it goes out also while the link
//   counts as lost.
// - The job runs on the worker's thread inside a settings_access::Hearing
//   (thread-local, so opened there): what it heard comes back as
//   AccessHeard, which the dialog tells its fields as it tells a Hearing
//   (heard_here). The job touches no widget: what it needs is copied.

#include "modbus/send_condition.h"
#include "panels/common/panel_common.h"
#include "panels/common/panel_worker_base.h"
#include "panels/common/settings_access.h"
#include "panels/common/worker_job.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace orlune {

// What the requests of one access heard (see settings_access::Hearing).
struct AccessHeard {
    std::optional<ModbusResult> last;
    bool went_out = false;
};

// Heard again on the calling (window) thread: while `hearing` lives on the
// stack of the caller, the result the access's requests ended with is
// noted to it, so what takes a Hearing tells the fields and the panel's
// count of its requests exactly as after a synchronous access.
inline void heard_here(const AccessHeard &heard)
{
    if (heard.last)
        settings_access::Hearing::note(*heard.last);
}

// How a dialog's access holds its panel's polls: `pause` stops them now
// and returns what resumes them once the outcome is back.
struct DialogAccessPolls {
    std::function<std::function<void()>()> pause;
};

template <class R, class Job, class Done>
void post_dialog_access(PanelStatusBase &panel, ClickKind kind, const DialogAccessPolls &polls, QObject *receiver,
                        R not_sent, Job job, Done done)
{
    PanelWorkerBase *const worker = panel._worker_object();
    if (!worker || !panel.client) {
        done(not_sent, AccessHeard{});
        return;
    }
    const quint64 session = panel.current_session();
    std::function<void()> resume = polls.pause ? polls.pause() : std::function<void()>();
    QPointer<PanelStatusBase> owner(&panel);
    QPointer<QObject> to(receiver);
    using Outcome = std::pair<R, AccessHeard>;
    // Handed back on the window thread, once, whatever became of the job.
    auto finish = std::make_shared<std::function<void(const Outcome &)>>(
        [owner, session, resume, to, done](const Outcome &o) {
            if (resume && owner && owner->current_session() == session)
                resume();
            if (to)
                done(o.first, o.second);
        });
    // A job the worker never took (the worker went first) still ends the
    // pause and the dialog's wait, with nothing sent.
    struct Owed {
        Owed(std::shared_ptr<std::function<void(const Outcome &)>> f, R n) : finish(std::move(f)), not_sent(std::move(n))
        {
        }
        Owed(const Owed &) = delete;
        Owed &operator=(const Owed &) = delete;
        std::shared_ptr<std::function<void(const Outcome &)>> finish;
        R not_sent;
        bool ran = false;
        ~Owed()
        {
            if (ran || !QCoreApplication::instance())
                return;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [finish = finish, o = Outcome{not_sent, AccessHeard{}}] { (*finish)(o); },
                Qt::QueuedConnection);
        }
    };
    auto owed = std::make_shared<Owed>(finish, not_sent);
    auto post = [&] {
        post_worker_job<Outcome>(
            worker, session, kind, QCoreApplication::instance(),
            [owed, session, job](PanelWorkerBase &w) -> Outcome {
                owed->ran = true;
                // Another attachment of the panel is no module this access was meant for.
                if (!w.client() || w.session() != session)
                    return {owed->not_sent, AccessHeard{}};
                settings_access::Hearing hearing;
                R r = job(w);
                return {std::move(r), AccessHeard{hearing.last(), hearing.anything_went_out()}};
            },
            [finish](const Outcome &o) { (*finish)(o); });
    };
    if (AskedRequest::here())
        send_asked(worker, post);
    else
        post();
}

} // namespace orlune
