// The latched-state dialogs of the digital inputs and of the analog alarms,
// in the running main window against the module's stand-in image:
// - every way of closing one stops its counters' reads of every second and
//   lets go of the panel: nothing of it reaches the module while it is
//   hidden; opened again it reads, and its line tells that read's outcome,
//   never the words of an earlier showing;
// - its status line takes room of its own: the long lost-link words and a
//   time-out grow the dialog, no button overlaps another or the line, and
//   the dialog shrinks back to its height when the line goes;
// - a time-out of the counter half of the user's own Read, or of the read
//   on opening, stays told until that request's own next outcome: the
//   answers of the counters' timed reads do not take it away, and one
//   time-out is no loss;
// - kept open through a loss and the automatic reconnect, it draws its
//   states and counters again once the link is back, without a Read;
// - one timed counter read waits at a time: a reset's re-read goes once the
//   pending one ended, never beside it; one queued behind the panel's poll
//   that goes unanswered stays on the worker when the poll's time-out
//   declares the loss;
// - one counter read follows an answered reset on the wire, whichever goes
//   first, at any phase of the dialog's second and a slow module's pace;
// - under a poll the module refuses, no counter read is counted that never
//   went out, and the next second once the panel can send does go out;
// - after a write, the panel's read-back is waited for only where its
//   counter read went out.

#include "link_texts.h"
#include "refused_read_digital.h"
#include "worker_drain.h"

#include "panels/common/analog_input_dialogs.h"
#include "panels/common/analog_input_panel.h"
#include "panels/common/panel_cm_multifuction.h"
#include "panels/common/panel_common.h"
#include "panels/common/panel_worker_base.h"
#include "panels/common/read_fields.h"
#include "panels/digital/panel_24di24do.h"
#include "base/pref_keys.h"

#include <QElapsedTimer>
#include <QScrollArea>

#include <memory>

using namespace orlune;
using namespace orlune::test;
using namespace orlune::test::refused;

namespace {

// How the user closes the dialog.
enum class Closing {
    Escape,       // the Escape key
    WindowClose,  // the window's close button (a close event)
    Hidden,       // hidden by its panel or window, without a close event
};

// Which latched dialog of the panel a row looks at: the latched inputs or
// the latched alarms (the universal I/O has both).
enum class Latched { Inputs, Alarms };

// How the link goes down: the module falls silent, or it refuses the
// panel's poll (the window re-opens the link once, then keeps the refusal).
enum class Outage { Silence, RefusedPoll };

analog_input_panel *analog_of(Run &run) { return dynamic_cast<analog_input_panel *>(run.panel); }
digital_input_panel *digital_of(Run &run) { return dynamic_cast<digital_input_panel *>(run.panel); }

// The panel's own: its latched alarms where it has them.
Latched latched_of(Run &run) { return analog_of(run) ? Latched::Alarms : Latched::Inputs; }

// Opens the panel's latched dialog the way its button does.
LatchedTableDialog *open_latched(Run &run, Latched which)
{
    if (analog_input_panel *a = analog_of(run); a && which == Latched::Alarms) {
        a->_open_ai_latched_alarm_status_dialog();
        return a->_ai_alarm_status_dialog;
    }
    if (digital_input_panel *d = digital_of(run); d && which == Latched::Inputs) {
        d->_open_latch_input_dialog();
        return d->_latch_dialog;
    }
    return nullptr;
}
LatchedTableDialog *open_latched(Run &run) { return open_latched(run, latched_of(run)); }

// The latched-state and counter blocks of the dialog, as the stand-in sees
// their reads.
Request states_block(Run &run, Latched which)
{
    if (which == Latched::Alarms)
        return {FC_DISCRETE, cm::_panel_addr(*analog_of(run), ai::DI_AI_ALARM_LATCH_STATUS_ADDR())};
    return latched_states_of(*digital_of(run));
}
Request counters_block(Run &run, Latched which)
{
    if (which == Latched::Alarms)
        return {FC_INPUT, cm::_panel_addr(*analog_of(run), ai::AI_ALARM_COUNTER_ADDR())};
    return latch_counters_of(*digital_of(run));
}
Request states_block(Run &run) { return states_block(run, latched_of(run)); }
Request counters_block(Run &run) { return counters_block(run, latched_of(run)); }

int latched_requests(Run &run) { return run.log.reads_of(states_block(run)) + run.log.reads_of(counters_block(run)); }

// The module's answers and silences so far have all reached the dialog.
void settle(Run &run)
{
    QVERIFY(drain_worker(run.panel->worker(), 20000));
    QCoreApplication::processEvents();
}

// The first row's counter shows `value`: a counter read answered since the
// stand-in took it.
bool first_counter_shows(const LatchedTableDialog *dialog, int value)
{
    return dialog->_counter_labels.first()->text().endsWith(QStringLiteral(": %1").arg(value));
}

std::unique_ptr<Run> polling_run(int uid)
{
    auto run = open_run(uid, 0, {0, -1});
    if (!run)
        return nullptr;
    // The panel polls before a dialog opens over it.
    if (!QTest::qWaitFor([&] { return run->log.total() >= 6; }, 8000))
        return nullptr;
    // An analog panel reads its latched alarms and counters itself as it
    // takes the module: those reads are done before the dialog's own.
    if (analog_input_panel *a = analog_of(*run)) {
        if (!QTest::qWaitFor([&] { return !a->ai_alarm_counters_read().isEmpty(); }, 8000))
            return nullptr;
        if (!drain_worker(run->panel->worker(), 20000))
            return nullptr;
        QCoreApplication::processEvents();
    }
    return run;
}

// The dialog shows what its opening read: its line is empty and both
// blocks are drawn.
void wait_opened(LatchedTableDialog *dialog)
{
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->_status_labels.first()->text().endsWith(QStringLiteral("--")), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->_counter_labels.first()->text().endsWith(QStringLiteral("--")), 5000);
    QCOMPARE(latch_line(dialog), QString());
}

// The user's Read goes out with its latched-state request left unanswered;
// its time-out stays on the line (no Read answered since). The counters'
// timed reads wait meanwhile, so the silence is the Read's.
void leave_a_read_unanswered(Run &run, LatchedTableDialog *dialog)
{
    dialog->_counter_timer->stop();
    settle(run);
    const auto unanswered = leave_next_unanswered(run.rig->device, states_block(run));
    QPushButton *read = latch_read_button(dialog);
    QVERIFY(read);
    read->click();
    QTRY_COMPARE_WITH_TIMEOUT(latch_line(dialog), ReadFields::silence_text(), 8000);
    QVERIFY(!unanswered->load());
    settle(run);
    dialog->_counter_timer->start();
}

// What of `w` shows inside `dialog`: its rectangle in the dialog's
// coordinates, clipped by every parent on the way (a scroll area's view).
QRect shown_rect(const QWidget *w, const QWidget *dialog)
{
    QRect r(w->mapTo(dialog, QPoint(0, 0)), w->size());
    for (const QWidget *p = w->parentWidget(); p && p != dialog; p = p->parentWidget())
        r &= QRect(p->mapTo(dialog, QPoint(0, 0)), p->size());
    return r & dialog->rect();
}

// No button the dialog shows overlaps another or the status line, and the
// line, where it shows, has the whole height its text takes.
void nothing_overlaps(LatchedTableDialog *dialog)
{
    dialog->layout()->activate();
    QCoreApplication::processEvents();
    QList<QPair<QString, QRect>> shown;
    for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
        if (!b->isVisibleTo(dialog))
            continue;
        const QRect r = shown_rect(b, dialog);
        if (!r.isEmpty())
            shown.append({b->text(), r});
    }
    QVERIFY2(shown.size() >= 2, "the dialog shows its Read and Reset buttons");
    QLabel *line = dialog->_refusal_label;
    if (line->isVisibleTo(dialog)) {
        const QRect r = shown_rect(line, dialog);
        QCOMPARE(r, QRect(line->mapTo(dialog, QPoint(0, 0)), line->size()));
        QVERIFY2(line->height() >= line->heightForWidth(line->width()),
                 qPrintable(QStringLiteral("the line is %1 px high, its text takes %2")
                                .arg(line->height())
                                .arg(line->heightForWidth(line->width()))));
        shown.append({QStringLiteral("the status line"), r});
    }
    for (int i = 0; i < shown.size(); ++i) {
        for (int j = i + 1; j < shown.size(); ++j) {
            const auto &[a, ra] = shown.at(i);
            const auto &[b, rb] = shown.at(j);
            QVERIFY2(!ra.intersects(rb), qPrintable(QStringLiteral("%1 (%2,%3 %4x%5) overlaps %6 (%7,%8 %9x%10)")
                                                        .arg(a)
                                                        .arg(ra.x())
                                                        .arg(ra.y())
                                                        .arg(ra.width())
                                                        .arg(ra.height())
                                                        .arg(b)
                                                        .arg(rb.x())
                                                        .arg(rb.y())
                                                        .arg(rb.width())
                                                        .arg(rb.height())));
        }
    }
}

// Where the dialog shows each of its buttons and rows (the rectangles its
// buttons and cells take, in the dialog's coordinates, clipped to what
// shows): what the line must leave as it is when it comes and goes.
QList<QRect> content_rects(LatchedTableDialog *dialog)
{
    dialog->layout()->activate();
    QCoreApplication::processEvents();
    QList<QRect> rects;
    for (QPushButton *b : dialog->findChildren<QPushButton *>())
        rects.append(shown_rect(b, dialog));
    for (QLabel *cell : dialog->_status_labels + dialog->_counter_labels)
        rects.append(shown_rect(cell, dialog));
    return rects;
}

// The module falls silent until the panel and the window count the link
// lost; no reconnect comes by itself.
void lose_link(Run &run)
{
    run.rig->device.set_silent(true);
    QTRY_VERIFY_WITH_TIMEOUT(run.panel->comm_down() && run.panel->link_lost(), 15000);
    MainWindow &w = *run.rig->window;
    QTRY_VERIFY_WITH_TIMEOUT(w._comm_lost_state, 5000);
    w._auto_refresh_timer->stop();
}

// The panel's own latched-state read (as after a write or at attach) goes
// unanswered twice, nothing answered between them (the polls rest): the
// first is one silence, the second the panel's loss.
void panel_latch_reads_go_unanswered(Run &run)
{
    run.panel->stop_polling();
    settle(run);
    const int lost = run.lost->count();
    for (int silence = 1; silence <= 2; ++silence) {
        const auto unanswered = leave_next_unanswered(run.rig->device, states_block(run));
        if (analog_input_panel *a = analog_of(run))
            a->request_ai_alarm_latched_status_refresh();
        else
            digital_of(run)->request_latch_read_once();
        QTRY_VERIFY_WITH_TIMEOUT(!unanswered->load(), 5000);
        settle(run);
        if (silence == 1) {
            QCOMPARE(run.panel->silences(), 1);
            QCOMPARE(run.lost->count(), lost);
            QVERIFY(!run.panel->comm_down());
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(run.lost->count(), lost + 1, 5000);
    QVERIFY(run.panel->link_lost());
}

// The window reconnects by itself a second after a loss.
void reconnect_soon(MainWindow &w)
{
    w._last_conn_prefs[prefkey::keep_panel_connected().toStdString()] = true;
    w._auto_reconnect_delay_ms = 1000;
}

// The panel's client (the one its worker and dialogs use).
ModbusClientPtr client_of(Run &run)
{
    auto *base = qobject_cast<PanelStatusBase *>(run.panel);
    return base ? base->client : nullptr;
}

// Every cell shows "--": no state and no count.
bool all_unknown(const LatchedTableDialog *dialog)
{
    for (const QLabel *cell : dialog->_status_labels + dialog->_counter_labels)
        if (!cell->text().endsWith(QStringLiteral("--")))
            return false;
    return true;
}

QPushButton *first_reset_button(LatchedTableDialog *dialog)
{
    for (QPushButton *b : dialog->findChildren<QPushButton *>())
        if (b->text().startsWith(QStringLiteral("Reset")))
            return b;
    return nullptr;
}

bool same_request(const Request &a, const Request &b) { return a.function == b.function && a.address == b.address; }

QString requests_text(const QVector<Request> &requests)
{
    QStringList out;
    for (const Request &r : requests)
        out.append(QStringLiteral("FC %1 at %2").arg(r.function).arg(r.address));
    return out.isEmpty() ? QStringLiteral("none") : out.join(QStringLiteral(", "));
}

// The dialog's second's timer goes off now, given by the test (which has
// stopped it): the dialog does what its second does, once, before this
// returns.
void tick_now(LatchedTableDialog *dialog)
{
    QVERIFY(QMetaObject::invokeMethod(dialog->_counter_timer, "timeout", Qt::DirectConnection));
}

} // namespace

Q_DECLARE_METATYPE(Closing)
Q_DECLARE_METATYPE(Latched)
Q_DECLARE_METATYPE(Outage)

class TestLatchedDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    // The dialog shows the time-out of a Read, its counters' reads of every
    // second going on; the user closes it. While it is hidden nothing of it
    // reaches the module (the panel polls on). The module's values change;
    // opened again, the dialog starts with an empty line, reads, and shows
    // the new values, or (`silent_reopen`) the time-out of this read. Or
    // (`panel_silences`), with the dialog closed and the polls resting, the
    // panel's own latched-state reads go unanswered: each is a silence of
    // its own, none the closed dialog's Read, and the second is the loss.
    void closing_rests_and_reopening_reads_afresh_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Closing>("closing");
        QTest::addColumn<bool>("silent_reopen");
        QTest::addColumn<bool>("panel_silences");
        QTest::newRow("8DI Escape") << 7 << Closing::Escape << false << false;
        QTest::newRow("8DI window close") << 7 << Closing::WindowClose << false << false;
        QTest::newRow("8DI hidden") << 7 << Closing::Hidden << false << false;
        QTest::newRow("24DI Escape") << 3 << Closing::Escape << false << false;
        QTest::newRow("0-10 V Escape") << 10 << Closing::Escape << false << false;
        QTest::newRow("0-10 V window close") << 10 << Closing::WindowClose << false << false;
        QTest::newRow("8DI Escape, opened again on a silence") << 7 << Closing::Escape << true << false;
        QTest::newRow("0-10 V Escape, opened again on a silence") << 10 << Closing::Escape << true << false;
        QTest::newRow("8DI Escape, then the panel's silences") << 7 << Closing::Escape << false << true;
        QTest::newRow("24DI window close, then the panel's silences") << 3 << Closing::WindowClose << false << true;
        QTest::newRow("0-10 V Escape, then the panel's silences") << 10 << Closing::Escape << false << true;
    }
    void closing_rests_and_reopening_reads_afresh()
    {
        QFETCH(int, uid);
        QFETCH(Closing, closing);
        QFETCH(bool, silent_reopen);
        QFETCH(bool, panel_silences);
        RecordedBoxes boxes;
        auto run = polling_run(uid);
        QVERIFY(run);
        LatchedTableDialog *dialog = open_latched(*run);
        QVERIFY(dialog && dialog->isVisible());
        const QPointer<LatchedTableDialog> guard(dialog);
        wait_opened(dialog);
        leave_a_read_unanswered(*run, dialog);
        if (QTest::currentTestFailed())
            return;
        // The timed reads go on while it is open.
        const int while_open = run->log.reads_of(counters_block(*run));
        QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of(counters_block(*run)) >= while_open + 1, 5000);

        switch (closing) {
        case Closing::Escape:
            QTest::keyClick(dialog, Qt::Key_Escape);
            break;
        case Closing::WindowClose:
            dialog->close();
            break;
        case Closing::Hidden:
            dialog->hide();
            break;
        }
        QVERIFY(guard && !dialog->isVisible());
        // A read sent just before the close is answered; nothing after it.
        settle(*run);
        const int hidden_from = latched_requests(*run);
        const int polls_from = run->log.total() - hidden_from;
        QElapsedTimer hidden;
        hidden.start();
        // Long enough for three of its timed reads, and the panel polls on.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return hidden.elapsed() >= 3 * LatchedTableDialog::COUNTER_REFRESH_MS + 500 &&
                       run->log.total() - latched_requests(*run) >= polls_from + 3;
            },
            20000));
        QCOMPARE(latched_requests(*run), hidden_from);
        QVERIFY(!dialog->is_attached() && !dialog->_counter_timer->isActive());
        QCOMPARE(run->panel->silences(), 0);
        if (panel_silences) {
            panel_latch_reads_go_unanswered(*run);
            QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
            return;
        }

        // The module's counters moved on meanwhile.
        const Request counters = counters_block(*run);
        run->rig->device.set_input(counters.address, {9});
        const auto unanswered =
            silent_reopen ? leave_next_unanswered(run->rig->device, counters) : std::shared_ptr<std::atomic_bool>();
        const int lost = run->lost->count();
        QCOMPARE(open_latched(*run), dialog);
        QVERIFY(dialog->isVisible() && dialog->is_attached());
        // The earlier showing's words are gone as it opens.
        QCOMPARE(latch_line(dialog), QString());
        QVERIFY2(latched_requests(*run) > hidden_from || QTest::qWaitFor([&] {
                     return latched_requests(*run) > hidden_from;
                 }, 5000),
                 "the opening reads");
        if (silent_reopen) {
            QTRY_COMPARE_WITH_TIMEOUT(latch_line(dialog), ReadFields::silence_text(), 8000);
            QVERIFY(!unanswered->load());
            // This read's time-out, no loss.
            QCOMPARE(run->lost->count(), lost);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(first_counter_shows(dialog, 9), 5000);
            QCOMPARE(latch_line(dialog), QString());
        }
        // Its timed reads go on again.
        const int reopened = run->log.reads_of(counters);
        QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of(counters) >= reopened + 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(first_counter_shows(dialog, 9), 5000);
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        dialog->close();
    }

    // The line tells the long lost-link words (a Reset refused over the lost
    // link) or a time-out of the user's Read, or (`then_lost`) that time-out
    // until the polls declare the loss, when it gives the lost-link words in
    // its place: the dialog grows by the room the line takes, no button
    // overlaps another or the line; once the module answers a Read, the line
    // goes and the dialog is as high as before it.
    void the_status_line_takes_room_of_its_own_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<bool>("lost");
        QTest::addColumn<bool>("then_lost");
        // Closed while the Reset held back at the loss is still told, and
        // opened again: the line goes, and its room with it.
        QTest::addColumn<bool>("reopened");
        QTest::newRow("4DI/4DO lost link") << 6 << true << false << false;
        QTest::newRow("8DI lost link") << 7 << true << false << false;
        QTest::newRow("8DI lost link, closed and opened again") << 7 << true << false << true;
        QTest::newRow("2DI lost link") << 14 << true << false << false;
        QTest::newRow("2DI lost link, closed and opened again") << 14 << true << false << true;
        QTest::newRow("2DI time-out") << 14 << false << false << false;
        QTest::newRow("24DI lost link") << 3 << true << false << false;
        QTest::newRow("12DI/12DO lost link") << 5 << true << false << false;
        QTest::newRow("0-10 V lost link") << 10 << true << false << false;
        QTest::newRow("4DI/4DO time-out") << 6 << false << false << false;
        QTest::newRow("0-10 V time-out") << 10 << false << false << false;
        QTest::newRow("8DI time-out, then the loss") << 7 << false << true << false;
        QTest::newRow("24DI time-out, then the loss") << 3 << false << true << false;
        QTest::newRow("0-10 V time-out, then the loss") << 10 << false << true << false;
    }
    void the_status_line_takes_room_of_its_own()
    {
        QFETCH(int, uid);
        QFETCH(bool, lost);
        QFETCH(bool, then_lost);
        QFETCH(bool, reopened);
        RecordedBoxes boxes;
        auto run = polling_run(uid);
        QVERIFY(run);
        LatchedTableDialog *dialog = open_latched(*run);
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        wait_opened(dialog);
        nothing_overlaps(dialog);
        if (QTest::currentTestFailed())
            return;
        const int height = dialog->height();
        const QList<QRect> content = content_rects(dialog);
        QLabel *line = dialog->_refusal_label;
        // What a Reset held back at the loss left told.
        QString held;

        if (lost) {
            lose_link(*run);
            if (QTest::currentTestFailed())
                return;
            settle(*run);
            const int requests = run->log.total();
            QPushButton *reset = nullptr;
            for (QPushButton *b : dialog->findChildren<QPushButton *>())
                if (b->text().startsWith(QStringLiteral("Reset")))
                    reset = b;
            QVERIFY(reset);
            reset->click();
            // The Reset held back is told as not sent, the link's words after it.
            QTRY_VERIFY2_WITH_TIMEOUT(latch_line(dialog).endsWith(QStringLiteral(" ") + lost_text(dialog)),
                                      qPrintable(latch_line(dialog)), 5000);
            held = latch_line(dialog).chopped(lost_text(dialog).size() + 1);
            QVERIFY2(held.startsWith(QStringLiteral("Resetting channel ")) &&
                         held.endsWith(QStringLiteral(" was not sent.")),
                     qPrintable(held));
            settle(*run);
            QCOMPARE(run->log.total(), requests);
        } else {
            leave_a_read_unanswered(*run, dialog);
            if (QTest::currentTestFailed())
                return;
            if (then_lost) {
                // The window counts the link lost: the time-out gives way
                // to the words of the lost link.
                run->rig->device.set_request_count_hook({});
                lose_link(*run);
                if (QTest::currentTestFailed())
                    return;
                QTRY_COMPARE_WITH_TIMEOUT(latch_line(dialog), lost_text(dialog), 5000);
                settle(*run);
                QCOMPARE(latch_line(dialog), lost_text(dialog));
            }
        }
        // The words wrap onto several rows of the dialog's width.
        QVERIFY2(line->heightForWidth(line->width()) >= 2 * line->fontMetrics().lineSpacing(),
                 qPrintable(line->text()));
        QTRY_VERIFY2_WITH_TIMEOUT(dialog->height() >= height + line->heightForWidth(line->width()),
                                  qPrintable(QStringLiteral("%1 px high, %2 before, the line takes %3")
                                                 .arg(dialog->height())
                                                 .arg(height)
                                                 .arg(line->heightForWidth(line->width()))),
                                  5000);
        nothing_overlaps(dialog);
        if (QTest::currentTestFailed())
            return;
        // The rows keep their height and place: the line takes no room of
        // theirs.
        QCOMPARE(content_rects(dialog), content);

        // The module answers the user's Read: the line goes, and its room.
        run->rig->device.set_silent(false);
        QPushButton *read = latch_read_button(dialog);
        QVERIFY(read);
        read->click();
        if (!held.isEmpty()) {
            // The Reset held back stays told past the answer: only the
            // link's words go. A Reset that goes out is its next outcome.
            QTRY_COMPARE_WITH_TIMEOUT(latch_line(dialog), held, 8000);
            settle(*run);
            QCOMPARE(latch_line(dialog), held);
            // The dialog gave back the room of the words that went: it is
            // as high as with no line, and the one row it tells now.
            const QMargins m = dialog->layout()->contentsMargins();
            const int one_row = line->heightForWidth(dialog->width() - m.left() - m.right()) +
                                dialog->layout()->spacing();
            QTRY_COMPARE_WITH_TIMEOUT(dialog->height(), height + one_row, 5000);
            QCOMPARE(content_rects(dialog), content);
            if (reopened) {
                // Told until Close; the next opening starts its line afresh.
                QVERIFY(dialog->height() > height);
                dialog->reject();
                QVERIFY(open_latched(*run) == dialog);
                QVERIFY(QTest::qWaitForWindowExposed(dialog));
                wait_opened(dialog);
                QCOMPARE(dialog->height(), height);
                QCOMPARE(content_rects(dialog), content);
                held.clear();
            }
        }
        if (!held.isEmpty()) {
            QPushButton *reset = nullptr;
            for (QPushButton *b : dialog->findChildren<QPushButton *>())
                if (b->text().startsWith(QStringLiteral("Reset")))
                    reset = b;
            QVERIFY(reset);
            reset->click();
        }
        QTRY_COMPARE_WITH_TIMEOUT(latch_line(dialog), QString(), 8000);
        QTRY_COMPARE_WITH_TIMEOUT(dialog->height(), height, 5000);
        QCOMPARE(content_rects(dialog), content);
        nothing_overlaps(dialog);
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        dialog->close();
    }

    // Only the counter half of a request the user made goes unanswered: the
    // counter read of the analog dialog's Read, or the one of an opening.
    // Its time-out is told and stays while the counters' timed reads answer
    // and show new counts (they reset the panel's count: one time-out is no
    // loss); the next Read's answer ends it.
    void an_own_counter_time_out_waits_for_its_own_outcome_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<bool>("by_read");  // the Read's counter half; else the opening's
        QTest::newRow("0-10 V Read") << 10 << true;
        QTest::newRow("4-20 mA Read") << 9 << true;
        QTest::newRow("0-10 V opening") << 10 << false;
        QTest::newRow("8DI opening") << 7 << false;
        QTest::newRow("4DI/4DO opening") << 6 << false;
    }
    void an_own_counter_time_out_waits_for_its_own_outcome()
    {
        QFETCH(int, uid);
        QFETCH(bool, by_read);
        RecordedBoxes boxes;
        auto run = polling_run(uid);
        QVERIFY(run);
        const int lost = run->lost->count();
        const Request counters = counters_block(*run);
        LatchedTableDialog *dialog = nullptr;
        std::shared_ptr<std::atomic_bool> unanswered;
        if (by_read) {
            dialog = open_latched(*run);
            QVERIFY(dialog);
            wait_opened(dialog);
            // No timed read can take the silence meant for the Read.
            dialog->_counter_timer->stop();
            settle(*run);
            unanswered = leave_next_unanswered(run->rig->device, counters);
            QPushButton *read = latch_read_button(dialog);
            QVERIFY(read);
            read->click();
        } else {
            // The opening's counter read goes out before any timed one.
            unanswered = leave_next_unanswered(run->rig->device, counters);
            dialog = open_latched(*run);
            QVERIFY(dialog);
            dialog->_counter_timer->stop();
        }
        QTRY_COMPARE_WITH_TIMEOUT(latch_line(dialog), ReadFields::silence_text(), 8000);
        QVERIFY(!unanswered->load());
        settle(*run);
        QCOMPARE(latch_line(dialog), ReadFields::silence_text());
        QCOMPARE(run->lost->count(), lost);

        // The timed reads answer with a new count.
        run->rig->device.set_input(counters.address, {7});
        dialog->_counter_timer->start();
        QTRY_VERIFY_WITH_TIMEOUT(first_counter_shows(dialog, 7), 5000);
        const int answered = run->log.reads_of(counters);
        QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of(counters) >= answered + 1, 5000);
        settle(*run);
        QCOMPARE(latch_line(dialog), ReadFields::silence_text());
        QCOMPARE(run->panel->silences(), 0);
        QCOMPARE(run->lost->count(), lost);
        QVERIFY(!run->panel->comm_down());

        // The user's next Read answers: its outcome ends the time-out.
        QPushButton *read = latch_read_button(dialog);
        QVERIFY(read);
        read->click();
        QTRY_COMPARE_WITH_TIMEOUT(latch_line(dialog), QString(), 5000);
        QCOMPARE(run->lost->count(), lost);
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        dialog->close();
    }

    // A Reset whose writes go unanswered is a write's silence: the line
    // tells it in the reset's own words (the module may have reset the
    // counter), never as a read's time-out. Its on write and its release
    // are two requests in a row unanswered: the panel's loss, after which
    // no timed read goes out and the words stay.
    void an_unanswered_reset_is_told_in_its_own_words_and_is_the_loss_data()
    {
        QTest::addColumn<int>("uid");
        QTest::newRow("8DI") << 7;
        QTest::newRow("4DI/4DO") << 6;
        QTest::newRow("0-10 V") << 10;
    }
    void an_unanswered_reset_is_told_in_its_own_words_and_is_the_loss()
    {
        QFETCH(int, uid);
        RecordedBoxes boxes;
        auto run = polling_run(uid);
        QVERIFY(run);
        LatchedTableDialog *dialog = open_latched(*run);
        QVERIFY(dialog);
        wait_opened(dialog);
        dialog->_counter_timer->stop();
        settle(*run);
        const int lost = run->lost->count();
        // What the line says as the reset's outcome arrives (the panel
        // hears it first).
        int heard = 0;
        QString said;
        QString line_then;
        QObject watch;
        connect(
            qobject_cast<PanelWorkerBase *>(run->panel->worker()), &PanelWorkerBase::write_heard, &watch,
            [&](int, bool answered, const QString &message) {
                if (answered)
                    return;
                ++heard;
                said = message;
                line_then = latch_line(dialog);
            },
            Qt::QueuedConnection);
        // The module answers no coil write: neither the reset nor its release.
        LoopbackDevice *device = &run->rig->device;
        device->set_request_count_hook([device](int function, int, int) { device->set_silent(function == 5); });
        QPushButton *reset = nullptr;
        for (QPushButton *b : dialog->findChildren<QPushButton *>())
            if (!reset && b->text().startsWith(QStringLiteral("Reset")))
                reset = b;
        QVERIFY(reset);
        reset->click();
        QTRY_COMPARE_WITH_TIMEOUT(heard, 1, 8000);
        device->set_request_count_hook({});
        device->set_silent(false);
        QVERIFY2(said.contains(QStringLiteral("so it may have taken it")), qPrintable(said));
        QCOMPARE(line_then, said);
        QVERIFY2(!line_then.contains(ReadFields::silence_text()), qPrintable(line_then));

        // Its two writes are two requests: both unanswered, the panel's
        // link is lost at once, and no timed counter read goes out after
        // it. The reset's words stay on the line with the loss's.
        QTRY_COMPARE_WITH_TIMEOUT(run->lost->count(), lost + 1, 5000);
        const Request counters = counters_block(*run);
        const int reads = run->log.reads_of(counters);
        dialog->_counter_timer->start();
        QVERIFY(drain_worker(run->panel->worker(), 8000));
        QTest::qWait(2500);
        QCOMPARE(run->log.reads_of(counters), reads);
        QVERIFY2(latch_line(dialog).contains(said.left(60)), qPrintable(latch_line(dialog)));
        QCOMPARE(run->lost->count(), lost + 1);
        QVERIFY2(boxes.texts().join(QStringLiteral(" | ")).contains(said),
                 qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        dialog->close();
    }

    // The module falls silent with the latched dialog open: the panel and
    // the window count the link lost and every cell shows "--". Or
    // (`RefusedPoll`) the module refuses the panel's poll: the window
    // re-opens the link once (every cell "--" meanwhile), the poll is
    // refused again and the window keeps the refusal, the panel offline
    // while its module answers. The module answers again, now with every
    // channel latched, and the window reconnects by itself with the dialog
    // kept open (it is modal: nothing else is pressed): the dialog draws
    // its states and counters again without a Read, its line empty. On the
    // wire, one read of the states and at most one of the counters went out
    // for the return, also where the dialog's second came while the first
    // of them (the panel's own at its reconnect, where it reads them) still
    // waited at the module; the next second reads the counters once. After
    // a silence its timed reads then ask for the counters alone.
    void the_states_come_back_with_the_link_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Latched>("which");
        QTest::addColumn<Outage>("outage");
        QTest::addColumn<Request>("poll");
        const Request di_poll = input_states(), ai_poll{FC_INPUT, 0};
        QTest::newRow("8DI") << 7 << Latched::Inputs << Outage::Silence << di_poll;
        QTest::newRow("48DI") << 2 << Latched::Inputs << Outage::Silence << di_poll;
        QTest::newRow("2DI") << 14 << Latched::Inputs << Outage::Silence << di_poll;
        QTest::newRow("24DI") << 3 << Latched::Inputs << Outage::Silence << di_poll;
        QTest::newRow("24DI/24DO") << 1 << Latched::Inputs << Outage::Silence << di_poll;
        QTest::newRow("4DI/4DO") << 6 << Latched::Inputs << Outage::Silence << di_poll;
        QTest::newRow("12DI/12DO") << 5 << Latched::Inputs << Outage::Silence << di_poll;
        QTest::newRow("universal I/O latched inputs") << 18 << Latched::Inputs << Outage::Silence << di_poll;
        QTest::newRow("universal I/O latched alarms") << 18 << Latched::Alarms << Outage::Silence << di_poll;
        QTest::newRow("8AI V/I") << 24 << Latched::Alarms << Outage::Silence << ai_poll;
        QTest::newRow("8AI 4-20 mA") << 19 << Latched::Alarms << Outage::Silence << ai_poll;
        QTest::newRow("4AI 4-20 mA") << 9 << Latched::Alarms << Outage::Silence << ai_poll;
        QTest::newRow("Qor 4-20 mA") << 26 << Latched::Alarms << Outage::Silence << ai_poll;
        QTest::newRow("Qor 0-10 V") << 27 << Latched::Alarms << Outage::Silence << ai_poll;
        QTest::newRow("2DI, a refused status poll") << 14 << Latched::Inputs << Outage::RefusedPoll << di_poll;
        QTest::newRow("8DI, a refused status poll") << 7 << Latched::Inputs << Outage::RefusedPoll << di_poll;
        QTest::newRow("4AI 4-20 mA, a refused poll") << 9 << Latched::Alarms << Outage::RefusedPoll << ai_poll;
    }
    void the_states_come_back_with_the_link()
    {
        QFETCH(int, uid);
        QFETCH(Latched, which);
        QFETCH(Outage, outage);
        QFETCH(Request, poll);
        RecordedBoxes boxes;
        auto run = polling_run(uid);
        QVERIFY(run);
        MainWindow &w = *run->rig->window;
        reconnect_soon(w);
        const Request states = states_block(*run, which);
        const Request counters = counters_block(*run, which);
        LoopbackDevice &device = run->rig->device;
        // Nothing latched as the dialog opens.
        device.set_discrete(states.address, QVector<bool>(48, false));
        LatchedTableDialog *dialog = open_latched(*run, which);
        QVERIFY(dialog);
        const QPointer<LatchedTableDialog> guard(dialog);
        wait_opened(dialog);
        // The opening's own read is drawn, not only what the panel held.
        settle(*run);
        const QString not_latched = dialog->_status_labels.first()->text();
        QVERIFY(!not_latched.endsWith(QStringLiteral("--")));

        const bool silence = outage == Outage::Silence;
        auto refusing = std::make_shared<std::atomic_bool>(false);
        if (silence) {
            device.set_silent(true);
            QTRY_VERIFY2_WITH_TIMEOUT(run->panel->link_lost() && w._comm_lost_state, "the loss is declared", 15000);
        } else {
            device.set_refusal([refusing, poll](int function, int address) {
                return refusing->load() && function == poll.function && address == poll.address ? 2 : 0;
            });
            refusing->store(true);
        }
        // While the link is lost, or re-opened, nothing is known.
        QTRY_VERIFY2_WITH_TIMEOUT(all_unknown(dialog), qPrintable(dialog->_status_labels.first()->text()), 15000);
        // From here the test gives the dialog's seconds itself.
        dialog->_counter_timer->stop();
        // What the module holds once it answers again.
        device.set_discrete(states.address, QVector<bool>(48, true));
        device.set_input(counters.address, {6});
        const int states_read = run->log.reads_of(states);
        const int counters_read = run->log.reads_of(counters);
        if (silence) {
            // The dialog's second comes as the reconnect hands the link
            // back, before any answer to the panel's own reads at its
            // reconnect has reached the dialog.
            bool ticked = false;
            QObject watch;
            connect(run->panel, &HostPanel::link_view_changed, &watch, [&] {
                if (ticked || run->panel->link_refuses_requests())
                    return;
                ticked = true;
                tick_now(dialog);
            });
            device.set_silent(false);
            QTRY_VERIFY2_WITH_TIMEOUT(!w._comm_lost_state && !w._refresh_busy && !run->panel->link_lost() &&
                                          run->panel->link_open(),
                                      "the automatic reconnect brings the link back", 20000);
            QVERIFY(ticked);
        } else {
            QTRY_VERIFY2_WITH_TIMEOUT(w._refusal_kept && !w._refresh_busy &&
                                          run->panel->link_state() == LinkState::Refused,
                                      "the window keeps the refusal after its one reconnect", 20000);
            tick_now(dialog);
        }
        QVERIFY(guard && dialog->isVisible() && dialog->is_attached());
        settle(*run);
        QCOMPARE(run->log.reads_of(states), states_read + 1);
        const int return_counters = run->log.reads_of(counters) - counters_read;
        QVERIFY2(return_counters <= 1, qPrintable(QStringLiteral("%1 counter reads").arg(return_counters)));
        // The next second reads the counters once: where the return left
        // them to it, or as its timed read (a refused poll leaves the
        // panel offline, and the timed reads rest while it is).
        tick_now(dialog);
        settle(*run);
        QCOMPARE(run->log.reads_of(states), states_read + 1);
        if (silence || return_counters == 0)
            QCOMPARE(run->log.reads_of(counters), counters_read + return_counters + 1);
        // Both blocks are drawn again: the states as the module holds them
        // now.
        QTRY_VERIFY2_WITH_TIMEOUT(!dialog->_status_labels.first()->text().endsWith(QStringLiteral("--")) &&
                                      dialog->_status_labels.first()->text() != not_latched,
                                  qPrintable(dialog->_status_labels.first()->text()), 8000);
        for (const QLabel *cell : std::as_const(dialog->_status_labels))
            QCOMPARE(cell->text(), dialog->_status_labels.first()->text());
        QTRY_VERIFY2_WITH_TIMEOUT(first_counter_shows(dialog, 6), qPrintable(dialog->_counter_labels.first()->text()),
                                  5000);
        QTRY_COMPARE_WITH_TIMEOUT(latch_line(dialog), QString(), 5000);
        dialog->_counter_timer->setInterval(LatchedTableDialog::COUNTER_REFRESH_MS);
        dialog->_counter_timer->start();
        if (silence) {
            // The timed reads ask for no states.
            const int timed = run->log.reads_of(counters);
            QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of(counters) >= timed + 2, 5000);
            QCOMPARE(run->log.reads_of(states), states_read + 1);
        } else {
            // The refusal is kept, and what the dialog drew stays.
            QTRY_VERIFY_WITH_TIMEOUT(w._refusal_kept && !w._refresh_busy, 10000);
            QVERIFY(!all_unknown(dialog));
            refusing->store(false);
        }
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        dialog->close();
    }

    // The second's timed counter read waits at the module (it answers that
    // read late) when a Reset is pressed, whose writes queue behind it: the
    // reset's re-read, due 250 ms after the press, does not go out beside
    // the pending read, nor does the second's next tick while the reset's
    // outcome is still to come; and the re-read is not dropped either. Once
    // the module took the reset, exactly one counter read follows it: the
    // re-read, or (an analog panel) the panel's own read back after a write
    // the module took, in its place.
    void a_reset_s_re_read_waits_for_the_pending_timed_read_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Latched>("which");
        QTest::newRow("8DI") << 7 << Latched::Inputs;
        QTest::newRow("2DI") << 14 << Latched::Inputs;
        QTest::newRow("4DI/4DO") << 6 << Latched::Inputs;
        QTest::newRow("0-10 V") << 10 << Latched::Alarms;
        QTest::newRow("universal I/O latched alarms") << 18 << Latched::Alarms;
    }
    void a_reset_s_re_read_waits_for_the_pending_timed_read()
    {
        QFETCH(int, uid);
        QFETCH(Latched, which);
        RecordedBoxes boxes;
        auto run = polling_run(uid);
        QVERIFY(run);
        LatchedTableDialog *dialog = open_latched(*run, which);
        QVERIFY(dialog);
        wait_opened(dialog);
        // The late answer comes well within the link's time-out.
        const ModbusClientPtr client = client_of(*run);
        QVERIFY(client);
        client->set_timeout_s(6.0);
        dialog->_counter_timer->stop();
        run->panel->stop_polling();
        settle(*run);
        const Request counters = counters_block(*run, which);
        const int reads = run->log.reads_of(counters);
        const int coil_writes = run->log.of_function(5);
        // The module answers the next counter read 2.5 s late.
        LoopbackDevice *device = &run->rig->device;
        device->set_input(counters.address, {3});
        auto slow = std::make_shared<std::atomic_bool>(true);
        device->set_request_count_hook([device, counters, slow](int function, int address, int) {
            const bool counter_read = function == counters.function && address == counters.address;
            device->set_reply_delay_ms(counter_read && slow->exchange(false) ? 2500 : 0);
        });
        tick_now(dialog);
        QTRY_COMPARE_WITH_TIMEOUT(run->log.reads_of(counters), reads + 1, 2000);
        QCOMPARE(dialog->timed_reads_pending(), 1);
        QPushButton *reset = first_reset_button(dialog);
        QVERIFY(reset);
        reset->click();
        // The re-read's time has come: it waits for the reset's outcome,
        // queued behind the pending read; the second sends nothing either.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->reread_waits(), 2000);
        tick_now(dialog);
        QCOMPARE(dialog->timed_reads_pending(), 1);
        QCOMPARE(run->log.reads_of(counters), reads + 1);
        QCOMPARE(run->log.of_function(5), coil_writes);
        // The pending read's answer, the reset's two writes, then one read.
        QTRY_VERIFY_WITH_TIMEOUT(run->log.of_function(5) >= coil_writes + 2 && !dialog->reread_waits(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(run->log.reads_of(counters), reads + 2, 8000);
        settle(*run);
        QCOMPARE(run->log.reads_of(counters), reads + 2);
        const QVector<Request> wire = run->log.since(0);
        qsizetype release = -1;
        for (qsizetype i = 0; i < wire.size(); ++i)
            if (wire.at(i).function == 5)
                release = i;
        QVERIFY(release >= 0);
        int after_release = 0;
        for (qsizetype i = release + 1; i < wire.size(); ++i)
            after_release += same_request(wire.at(i), counters) ? 1 : 0;
        QCOMPARE(after_release, 1);
        QVERIFY(!dialog->reread_waits());
        QCOMPARE(dialog->timed_reads_pending(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(first_counter_shows(dialog, 3), 5000);
        QCOMPARE(latch_line(dialog), QString());
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        device->set_request_count_hook({});
        device->set_reply_delay_ms(0);
        dialog->close();
    }

    // A Reset the module takes, every request answered after `delay_ms`
    // while the panel polls on; the dialog's second comes `tick_ms` after
    // the press, unless a counter read went out by then (which starts the
    // second afresh): at the press, before the re-read's time or after it.
    // Whichever read goes first once the module took the reset (the
    // second's, the reset's re-read, the panel's own read after a write
    // where it makes one) serves, and no other follows: on the wire exactly
    // one counter read comes after the reset's release, over seconds past
    // the re-read's time and the reset's outcome, and the dialog shows the
    // count the module holds after the reset.
    void one_counter_read_follows_an_answered_reset_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Latched>("which");
        QTest::addColumn<int>("delay_ms");
        QTest::addColumn<int>("tick_ms");
        const Latched in = Latched::Inputs, alarms = Latched::Alarms;
        QTest::newRow("2DI, the second at the press") << 14 << in << 0 << 0;
        QTest::newRow("2DI, the second before the re-read") << 14 << in << 0 << 120;
        QTest::newRow("2DI, the second after the re-read") << 14 << in << 0 << 400;
        QTest::newRow("2DI slow, the second at the press") << 14 << in << 150 << 0;
        QTest::newRow("2DI slow, the second before the re-read") << 14 << in << 150 << 120;
        QTest::newRow("2DI slow, the second after the re-read") << 14 << in << 150 << 400;
        QTest::newRow("2DI 60 ms, the second before the re-read") << 14 << in << 60 << 200;
        QTest::newRow("8DI, the second before the re-read") << 7 << in << 0 << 120;
        QTest::newRow("8DI slow, the second before the re-read") << 7 << in << 150 << 120;
        QTest::newRow("4DI/4DO 60 ms, the second before the re-read") << 6 << in << 60 << 120;
        QTest::newRow("24DI/24DO, the second before the re-read") << 1 << in << 0 << 120;
        QTest::newRow("24DI/24DO slow, the second before the re-read") << 1 << in << 150 << 120;
        QTest::newRow("24DI/24DO slow, the second at the press") << 1 << in << 150 << 0;
        QTest::newRow("12DI/12DO, the second before the re-read") << 5 << in << 0 << 120;
        QTest::newRow("12DI/12DO slow, the second at the press") << 5 << in << 150 << 0;
        QTest::newRow("48DI 60 ms, the second at the press") << 2 << in << 60 << 0;
        QTest::newRow("universal I/O latched inputs, the second before the re-read") << 18 << in << 0 << 120;
        QTest::newRow("0-10 V, the second before the re-read") << 10 << alarms << 0 << 120;
        QTest::newRow("0-10 V slow, the second at the press") << 10 << alarms << 150 << 0;
        QTest::newRow("universal I/O latched alarms 60 ms, the second before the re-read") << 18 << alarms << 60 << 120;
    }
    void one_counter_read_follows_an_answered_reset()
    {
        QFETCH(int, uid);
        QFETCH(Latched, which);
        QFETCH(int, delay_ms);
        QFETCH(int, tick_ms);
        RecordedBoxes boxes;
        auto run = polling_run(uid);
        QVERIFY(run);
        LatchedTableDialog *dialog = open_latched(*run, which);
        QVERIFY(dialog);
        wait_opened(dialog);
        // The test gives the dialog's second itself.
        dialog->_counter_timer->stop();
        const ModbusClientPtr client = client_of(*run);
        QVERIFY(client);
        client->set_timeout_s(3.0);
        LoopbackDevice *device = &run->rig->device;
        const Request counters = counters_block(*run, which);
        // The dialog shows a count of 1, the module holds 4 by the press.
        device->set_input(counters.address, {1});
        tick_now(dialog);
        settle(*run);
        QTRY_VERIFY_WITH_TIMEOUT(first_counter_shows(dialog, 1), 5000);
        device->set_input(counters.address, {4});
        device->set_reply_delay_ms(delay_ms);
        settle(*run);
        const int from = run->log.total();
        const int reads = run->log.reads_of(counters);
        const int coil_writes = run->log.of_function(5);
        QPushButton *reset = first_reset_button(dialog);
        QVERIFY(reset);
        QElapsedTimer since_press;
        reset->click();
        since_press.start();
        bool second_done = false;
        QTimer::singleShot(tick_ms, dialog, [&] {
            second_done = true;
            if (run->log.reads_of(counters) == reads)
                tick_now(dialog);
        });
        bool past_reread = false;
        QTimer::singleShot(2 * LatchedTableDialog::REREAD_AFTER_RESET_MS, dialog, [&] { past_reread = true; });
        QTRY_VERIFY_WITH_TIMEOUT(second_done && past_reread && run->log.of_function(5) >= coil_writes + 2 &&
                                     run->log.reads_of(counters) > reads && !dialog->reread_waits(),
                                 10000);
        // Seconds past all of it, with every answer in.
        QVERIFY(QTest::qWaitFor([&] { return since_press.elapsed() >= 2500; }, 10000));
        settle(*run);
        const QVector<Request> wire = run->log.since(from);
        qsizetype release = -1;
        for (qsizetype i = 0; i < wire.size(); ++i)
            if (wire.at(i).function == 5)
                release = i;
        QVERIFY(release >= 0);
        int after_release = 0;
        for (qsizetype i = release + 1; i < wire.size(); ++i)
            after_release += same_request(wire.at(i), counters) ? 1 : 0;
        QVERIFY2(after_release == 1 && run->log.reads_of(counters) == reads + 1,
                 qPrintable(QStringLiteral("%1 counter reads after the reset, %2 since the press: %3")
                                .arg(after_release)
                                .arg(run->log.reads_of(counters) - reads)
                                .arg(requests_text(wire))));
        QCOMPARE(dialog->timed_reads_pending(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(first_counter_shows(dialog, 4), 5000);
        QCOMPARE(latch_line(dialog), QString());
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        device->set_reply_delay_ms(0);
        dialog->close();
    }

    // The module refuses the panel's status poll and the window keeps the
    // refusal: the panel is offline while its module answers. A second of
    // the latched-input dialog's that comes then sends its counter read
    // only where the panel does (it is connected): a read that did not go
    // out is not counted as one on its way. Once a Read's answer brought the
    // panel back (its latch reads end an outage), the next second's read
    // goes out on the wire and the dialog draws its answer: nothing holds
    // it back.
    void the_timed_reads_go_out_under_a_refused_poll_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Latched>("which");
        QTest::newRow("2DI") << 14 << Latched::Inputs;
        QTest::newRow("8DI") << 7 << Latched::Inputs;
        QTest::newRow("24DI") << 3 << Latched::Inputs;
        QTest::newRow("4-channel 4-20 mA latched alarms") << 9 << Latched::Alarms;
        QTest::newRow("0-10 V latched alarms") << 10 << Latched::Alarms;
    }
    void the_timed_reads_go_out_under_a_refused_poll()
    {
        QFETCH(int, uid);
        QFETCH(Latched, which);
        RecordedBoxes boxes;
        auto run = polling_run(uid);
        QVERIFY(run);
        MainWindow &w = *run->rig->window;
        reconnect_soon(w);
        LatchedTableDialog *dialog = open_latched(*run, which);
        QVERIFY(dialog);
        const QPointer<LatchedTableDialog> guard(dialog);
        wait_opened(dialog);
        // The status poll of the inputs, or the analog values' poll.
        const Request poll = which == Latched::Inputs ? input_states() : Request{4, 0};
        const Request counters = counters_block(*run, which);
        LoopbackDevice &device = run->rig->device;
        device.set_refusal([poll](int function, int address) {
            return function == poll.function && address == poll.address ? 2 : 0;
        });
        QTRY_VERIFY2_WITH_TIMEOUT(w._refusal_kept && !w._refresh_busy && run->panel->link_state() == LinkState::Refused,
                                  "the window keeps the refusal after its one reconnect", 20000);
        // The dialog's seconds ran meanwhile: once the link held again they
        // drew both blocks.
        QTRY_VERIFY2_WITH_TIMEOUT(!dialog->_status_labels.first()->text().endsWith(QStringLiteral("--")) &&
                                      !dialog->_counter_labels.first()->text().endsWith(QStringLiteral("--")),
                                  qPrintable(dialog->_counter_labels.first()->text()), 10000);
        // From here the test gives the dialog's seconds itself; the next
        // refused poll leaves the panel offline, and the polls then rest.
        dialog->_counter_timer->stop();
        settle(*run);
        QTRY_VERIFY_WITH_TIMEOUT(run->panel->comm_down(), 10000);
        run->panel->stop_polling();
        settle(*run);
        QVERIFY(guard && dialog->is_attached());
        QVERIFY(run->panel->comm_down());

        // A second while the panel is offline: what the dialog waits for is
        // what went out.
        int before = run->log.reads_of(counters);
        tick_now(dialog);
        const int counted = dialog->timed_reads_pending();
        settle(*run);
        QCOMPARE(counted, run->log.reads_of(counters) - before);
        if (which == Latched::Alarms) {
            dialog->close();
            return;
        }

        // The module answers the user's Read: the panel is back.
        QPushButton *read = latch_read_button(dialog);
        QVERIFY(read);
        read->click();
        QTRY_VERIFY_WITH_TIMEOUT(!run->panel->comm_down(), 8000);
        settle(*run);

        // The next second's read goes out, and its answer is drawn.
        device.set_input(counters.address, {41});
        before = run->log.reads_of(counters);
        tick_now(dialog);
        QCOMPARE(dialog->timed_reads_pending(), 1);
        settle(*run);
        QCOMPARE(run->log.reads_of(counters), before + 1);
        QTRY_VERIFY2_WITH_TIMEOUT(first_counter_shows(dialog, 41), qPrintable(dialog->_counter_labels.first()->text()),
                                  5000);
        QCOMPARE(dialog->timed_reads_pending(), 0);
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        dialog->close();
    }

    // A Reset the module takes: the counters are read once for it, by the
    // panel's own read after a write the module took where it makes one,
    // else by the dialog's re-read 250 ms after the press; the second's
    // next timed read then counts its second from that read (the panel's
    // own too), so it does not follow within a second.
    void an_answered_reset_reads_the_counters_once_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Latched>("which");
        QTest::newRow("8DI") << 7 << Latched::Inputs;
        QTest::newRow("12DI/12DO") << 5 << Latched::Inputs;
        QTest::newRow("24DI/24DO") << 1 << Latched::Inputs;
        QTest::newRow("48DI") << 2 << Latched::Inputs;
        QTest::newRow("Qor 4-20 mA") << 26 << Latched::Alarms;
        QTest::newRow("universal I/O latched alarms") << 18 << Latched::Alarms;
        QTest::newRow("universal I/O latched inputs") << 18 << Latched::Inputs;
    }
    void an_answered_reset_reads_the_counters_once()
    {
        QFETCH(int, uid);
        QFETCH(Latched, which);
        RecordedBoxes boxes;
        auto run = polling_run(uid);
        QVERIFY(run);
        LatchedTableDialog *dialog = open_latched(*run, which);
        QVERIFY(dialog);
        wait_opened(dialog);
        // The test gives the dialog's seconds itself.
        dialog->_counter_timer->stop();
        settle(*run);
        const Request counters = counters_block(*run, which);
        const int reads = run->log.reads_of(counters);
        const int coil_writes = run->log.of_function(5);
        QPushButton *reset = first_reset_button(dialog);
        QVERIFY(reset);
        reset->click();
        // Past the re-read's time (a timer due after the dialog's own goes
        // off after it), with the reset's on and off written and its
        // outcome heard.
        bool past = false;
        QTimer::singleShot(2 * LatchedTableDialog::REREAD_AFTER_RESET_MS, dialog, [&past] { past = true; });
        QTRY_VERIFY_WITH_TIMEOUT(past && run->log.of_function(5) >= coil_writes + 2 && !dialog->reread_waits(), 8000);
        settle(*run);
        QCOMPARE(run->log.reads_of(counters), reads + 1);
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));

        // The panel's own read of the counters starts the dialog's second
        // afresh: late in a second, it puts the next timed read a second
        // after it.
        QTimer *second = dialog->_counter_timer;
        second->start(LatchedTableDialog::COUNTER_REFRESH_MS);
        QTRY_VERIFY_WITH_TIMEOUT(second->remainingTime() >= 0 &&
                                     second->remainingTime() < LatchedTableDialog::COUNTER_REFRESH_MS / 4,
                                 5000);
        if (analog_input_panel *a = analog_of(*run); a && which == Latched::Alarms)
            a->request_ai_alarm_counter_refresh();
        else
            digital_of(*run)->request_latch_counter_refresh();
        QVERIFY2(second->remainingTime() > LatchedTableDialog::COUNTER_REFRESH_MS / 2,
                 qPrintable(QString::number(second->remainingTime())));
        second->stop();
        settle(*run);
        // And the second's own read still goes out.
        const int before_tick = run->log.reads_of(counters);
        tick_now(dialog);
        settle(*run);
        QCOMPARE(run->log.reads_of(counters), before_tick + 1);
        QCOMPARE(latch_line(dialog), QString());
        dialog->close();
    }

    // The panel's poll is the first request the module leaves unanswered,
    // and the open dialog's timed counter read waits on the worker behind
    // it. The poll's time-out declares the loss at once: nothing more goes
    // on the wire (neither that read nor any other request nobody asked
    // for) until the automatic reconnect's probe; once the probe is
    // answered the link is back and the dialog shows the module's values.
    void a_timed_read_behind_the_poll_s_silence_stays_home_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Latched>("which");
        QTest::addColumn<Request>("poll");
        QTest::newRow("8DI") << 7 << Latched::Inputs << input_states();
        QTest::newRow("24DI") << 3 << Latched::Inputs << input_states();
        QTest::newRow("0-10 V") << 10 << Latched::Alarms << Request{FC_INPUT, 0};
    }
    void a_timed_read_behind_the_poll_s_silence_stays_home()
    {
        QFETCH(int, uid);
        QFETCH(Latched, which);
        QFETCH(Request, poll);
        auto run = polling_run(uid);
        QVERIFY(run);
        MainWindow &w = *run->rig->window;
        reconnect_soon(w);
        LatchedTableDialog *dialog = open_latched(*run, which);
        QVERIFY(dialog);
        const QPointer<LatchedTableDialog> guard(dialog);
        wait_opened(dialog);
        // The poll waits out a long time-out: the dialog's read surely
        // queues behind it.
        const ModbusClientPtr client = client_of(*run);
        QVERIFY(client);
        client->set_timeout_s(3.0);
        settle(*run);
        // From the poll's next request on the module answers nothing, until
        // the reconnect's probe (the device address register).
        const Request probe{FC_HOLDING, 100};
        auto silent_from = std::make_shared<std::atomic_int>(-1);
        auto probed = std::make_shared<std::atomic_bool>(false);
        LoopbackDevice *device = &run->rig->device;
        RequestLog *log = &run->log;
        device->set_request_count_hook([device, log, poll, probe, silent_from, probed](int function, int address, int) {
            if (silent_from->load() < 0 && function == poll.function && address == poll.address)
                silent_from->store(log->total() - 1);
            if (silent_from->load() >= 0 && function == probe.function && address == probe.address)
                probed->store(true);
            device->set_silent(silent_from->load() >= 0 && !probed->load());
        });
        QTRY_VERIFY_WITH_TIMEOUT(silent_from->load() >= 0, 8000);
        // The dialog's timed read goes out now, behind the poll.
        dialog->_counter_timer->start(0);
        QTRY_COMPARE_WITH_TIMEOUT(dialog->timed_reads_pending(), 1, 2000);
        dialog->_counter_timer->setInterval(LatchedTableDialog::COUNTER_REFRESH_MS);
        QVERIFY2(!run->panel->comm_down(), "the poll's time-out is still to come");

        QTRY_VERIFY2_WITH_TIMEOUT(run->panel->comm_down() && w._comm_lost_state, "the poll's silence is the loss",
                                  10000);
        QTRY_VERIFY2_WITH_TIMEOUT(probed->load(), "the automatic reconnect's probe", 15000);
        const QVector<Request> after = run->log.since(silent_from->load() + 1);
        QVERIFY2(!after.isEmpty() && same_request(after.first(), probe), qPrintable(requests_text(after)));

        QTRY_VERIFY2_WITH_TIMEOUT(!w._comm_lost_state && !w._refresh_busy && !run->panel->link_lost() &&
                                      run->panel->link_open(),
                                  "the automatic reconnect brings the link back", 20000);
        QVERIFY(guard && dialog->is_attached());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->_status_labels.first()->text().endsWith(QStringLiteral("--")), 8000);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->_counter_labels.first()->text().endsWith(QStringLiteral("--")), 5000);
        device->set_request_count_hook({});
        dialog->close();
    }


    // A write the 24DI/24DO module takes (a delay write, or a latch reset
    // pressed in the dialog) is followed by the panel's read-back: the
    // delays, then the latch counters and the latched states, stopping at
    // its first read that goes unanswered. The open latched-input dialog
    // waits only for a read of it that goes out: where the delays' read goes
    // unanswered, no counter read of the read-back goes out and the dialog
    // waits for none, so its next second reads at once, well inside the
    // time it gives up waiting after; a reset's counters are then read once
    // by the dialog's own re-read. Where the delays' read is answered, the
    // read-back's counter read goes out, is the dialog's, and stands for the
    // reset's re-read.
    void a_write_s_read_back_is_waited_for_only_where_it_went_out_data()
    {
        QTest::addColumn<bool>("reset");  // a latch reset; else output 1's delays
        QTest::addColumn<bool>("delays_answered");
        QTest::newRow("24DI/24DO delay write, the delays' read-back unanswered") << false << false;
        QTest::newRow("24DI/24DO delay write, the delays' read-back answered") << false << true;
        QTest::newRow("24DI/24DO reset, the delays' read-back unanswered") << true << false;
        QTest::newRow("24DI/24DO reset, the delays' read-back answered") << true << true;
    }
    void a_write_s_read_back_is_waited_for_only_where_it_went_out()
    {
        QFETCH(bool, reset);
        QFETCH(bool, delays_answered);
        RecordedBoxes boxes;
        auto run = polling_run(1);
        QVERIFY(run);
        auto *panel = qobject_cast<Di24d24Panel *>(run->panel);
        QVERIFY(panel);
        LatchedTableDialog *dialog = open_latched(*run, Latched::Inputs);
        QVERIFY(dialog);
        wait_opened(dialog);
        // The test gives the dialog's seconds itself.
        dialog->_counter_timer->stop();
        settle(*run);
        const Request counters = counters_block(*run, Latched::Inputs);
        // The read-back's first read of a delay block goes unanswered, once.
        auto armed = std::make_shared<std::atomic_bool>(!delays_answered);
        LoopbackDevice *device = &run->rig->device;
        device->set_request_count_hook([device, armed](int function, int address, int) {
            const bool delays = function == FC_HOLDING && (address == di24do::RELAY_ON_DELAY_ADDR ||
                                                           address == di24do::RELAY_OFF_DELAY_ADDR);
            device->set_silent(delays && armed->exchange(false));
        });
        const Request on_delays{FC_HOLDING, di24do::RELAY_ON_DELAY_ADDR};
        const int counter_reads = run->log.reads_of(counters);
        const int delay_reads = run->log.reads_of(on_delays);
        const int coil_writes = run->log.of_function(5);
        if (reset) {
            QPushButton *button = first_reset_button(dialog);
            QVERIFY(button);
            button->click();
            // Past the re-read's time, with the reset's on and off written.
            bool past = false;
            QTimer::singleShot(2 * LatchedTableDialog::REREAD_AFTER_RESET_MS, dialog, [&past] { past = true; });
            QTRY_VERIFY_WITH_TIMEOUT(past && run->log.of_function(5) >= coil_writes + 2 && !dialog->reread_waits(),
                                     8000);
        } else {
            // Output 1's delays written, as the delay dialog's row Write asks.
            panel->request_relay_delay_write_single(0, 5, 6);
        }
        QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of(on_delays) > delay_reads, 8000);
        settle(*run);
        if (!reset)
            QCOMPARE(device->holding(di24do::RELAY_ON_DELAY_ADDR, 1), QVector<quint16>{5});
        // A reset's counters are read once, by the read-back or else by the
        // dialog's re-read; a delay write's only by a read-back that got
        // that far.
        QTRY_COMPARE_WITH_TIMEOUT(run->log.reads_of(counters),
                                  counter_reads + (reset || delays_answered ? 1 : 0), 5000);
        settle(*run);
        QTRY_COMPARE_WITH_TIMEOUT(dialog->timed_reads_pending(), 0, 5000);
        QCOMPARE(run->log.reads_of(counters), counter_reads + (reset || delays_answered ? 1 : 0));
        // One silence is no loss: the next second's read goes out at once.
        QVERIFY(!run->panel->link_lost());
        const int before_tick = run->log.reads_of(counters);
        tick_now(dialog);
        QCOMPARE(dialog->timed_reads_pending(), 1);
        settle(*run);
        QCOMPARE(run->log.reads_of(counters), before_tick + 1);
        QTRY_COMPARE_WITH_TIMEOUT(dialog->timed_reads_pending(), 0, 5000);
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        device->set_request_count_hook({});
        dialog->close();
    }

    // The panel's own read of the counters (as after a write, or at its
    // attach) that the open latched-alarm dialog is told of while a loss
    // stands: nobody asked for it, so the loss keeps it at home and no
    // outcome of it will come. The dialog hears so once the read's turn has
    // passed and waits for it no more, rather than until its wait gives
    // up; nothing went out.
    void a_panel_read_the_loss_held_back_is_waited_for_no_more_data()
    {
        QTest::addColumn<int>("uid");
        QTest::newRow("0-10 V") << 10;
        QTest::newRow("4-20 mA") << 9;
        QTest::newRow("300 mA") << 25;
    }
    void a_panel_read_the_loss_held_back_is_waited_for_no_more()
    {
        QFETCH(int, uid);
        // The 300 mA panel reads its latched alarms only for an open dialog.
        auto run = uid == 25 ? open_run(uid, 0, {0, -1}) : polling_run(uid);
        QVERIFY(run);
        QVERIFY(QTest::qWaitFor([&] { return run->log.total() >= 6; }, 8000));
        analog_input_panel *panel = analog_of(*run);
        QVERIFY(panel);
        LatchedTableDialog *dialog = open_latched(*run, Latched::Alarms);
        QVERIFY(dialog);
        const QPointer<LatchedTableDialog> guard(dialog);
        wait_opened(dialog);
        lose_link(*run);
        // No timed read of the dialog's own meanwhile.
        dialog->_counter_timer->stop();
        settle(*run);
        QVERIFY(guard && dialog->is_attached());
        QCOMPARE(dialog->timed_reads_pending(), 0);
        const Request counters = counters_block(*run);
        const int reads = run->log.reads_of(counters);
        panel->request_ai_alarm_counter_refresh();
        QCOMPARE(dialog->timed_reads_pending(), 1);
        // The worker has had the read's turn, and what it told has come.
        settle(*run);
        QCOMPARE(run->log.reads_of(counters), reads);
        QCOMPARE(dialog->timed_reads_pending(), 0);
        run->rig->device.set_silent(false);
        dialog->close();
    }

private:
    TestHome _home;
};

QTEST_MAIN(TestLatchedDialogs)
#include "test_latched_dialogs.moc"
