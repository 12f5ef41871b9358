// The field monitor window: its build, the view filter and counts, column
// widths and row heights, the row resize filter, the context menu, the row
// configuration round trip and polling a loopback peer end to end.

#include "loopback_device.h"
#include "window_fixture.h"

#include "core/message_box.h"
#include "panels/common/panel_common.h"
#include "tools/field_monitor_diag.h"
#include "tools/field_monitor_dialog.h"
#include "tools/field_monitor_setup.h"
#include "tools/field_monitor_widgets.h"
#include "tools/field_monitor_worker.h"
#include "tools/panel_field_monitor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>
#include <QtTest>

using namespace orlune;
using namespace orlune::field_monitor;
using orlune::test::LoopbackDevice;

namespace {

// Counts rows by their hidden flag, not by what is on screen, so it also works on a window that
// was never shown, and rows scrolled out of sight still count.
int visible_rows(const FieldMonitorWindow &w)
{
    int n = 0;
    for (int r = 0; r < w.table->rowCount(); ++r)
        n += w.table->isRowHidden(r) ? 0 : 1;
    return n;
}

// Delivers one left-button event straight to the target. sendEvent is synchronous, so event
// filters and handlers have finished when this returns and the caller can check the result at
// once. The position is in the target's own coordinates.
void send_mouse(QWidget *target, QEvent::Type type, QPoint pos, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // Qt tells the button that caused an event from the buttons held during it. A move is caused
    // by none but holds the left one, which makes it a drag; a release is caused by the left one
    // and holds none.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent ev(type, QPointF(pos), target->mapToGlobal(QPointF(pos)), button,
                   type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton), mods);
    QApplication::sendEvent(target, &ev);
}

} // namespace

// Qt Test runs the private slots in the order declared here and feeds each test from the slot of
// the same name ending in _data, once per data row. Each test builds its own window, so window
// state does not carry over. The message box answer, the diagnostic event store and the home below
// are shared, so a test that changes the answer puts it back and the tests of the error log empty
// the store first.
class TestFieldMonitorWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once, before the first test. The answer handler set here stays in force for the whole
    // run, except where a test swaps in its own for a while.
    void initTestCase()
    {
        QVERIFY(home.activate());
        // No box may block a test: questions are answered Discard, the rest Ok.
        message_box::set_auto_answer([](const BoxRequest &r) {
            return int(r.kind == BoxKind::Question ? QMessageBox::Discard : QMessageBox::Ok);
        });
    }
    void build_and_start_state();
    void view_filter_data();
    void view_filter();
    void live_error_view();
    void value_display_data();
    void value_display();
    void column_widths_follow_the_window();
    void row_resize_filter();
    void context_menu_entries();
    void row_dialog_round_trip();
    void rows_at_the_top_of_the_registers_data();
    void rows_at_the_top_of_the_registers();
    void polling_a_loopback_peer();
    void error_log_drawer();
    void error_log_filter_choices_data();
    void error_log_filter_choices();
    void the_recording_skips_the_never_recorded_texts();
    void event_rows_and_report();
    void event_texts_keep_typed_names_data();
    void event_texts_keep_typed_names();

private:
    // A member rather than a local of initTestCase, so it lives as long as the test object and
    // outlasts every window the tests build.
    orlune::test::TestHome home;
};

void TestFieldMonitorWindow::build_and_start_state()
{
    FieldMonitorWindow w;
    QCOMPARE(w.configs.size(), TOTAL_CHANNELS);
    // A row's id equals its index in the list. Edits that shift rows must keep this up, as the row
    // dialog test checks again after a deletion.
    for (int i = 0; i < w.configs.size(); ++i)
        QCOMPARE(w.configs.at(i).row_id, i);
    QCOMPARE(w.main_layout->count(), 5);
    QCOMPARE(w.main_layout->itemAt(1)->widget(), static_cast<QWidget *>(w.table));
    QCOMPARE(w.main_layout->stretch(1), 1);
    QCOMPARE(w.main_layout->itemAt(3)->widget(), static_cast<QWidget *>(w.log_drawer_toggle_btn));
    QCOMPARE(w.main_layout->itemAt(4)->widget(), static_cast<QWidget *>(w.log_drawer_panel));
    QCOMPARE(w.table->rowCount(), 100);
    QCOMPARE(w.table->columnCount(), 9);
    QCOMPARE(w.table->item(99, 0)->text(), QStringLiteral("100"));
    QCOMPARE(w.table->item(0, 1)->text(), default_channel_name(1));
    QCOMPARE(w.table->item(0, 6)->text(), VALUE_PLACEHOLDER());
    QVERIFY(qobject_cast<QPushButton *>(w.table->cellWidget(0, 8)));
    // The worker thread runs from construction on, while polling is off until it is asked for: a
    // running thread does not mean a polling window.
    QVERIFY(!w._polling_active);
    QVERIFY(w._thread && w._thread->isRunning());
    QCOMPARE(w.interval_spin->value(), 2);
    QCOMPARE(w.gap_spin->value(), 20);
    QCOMPARE(w.rec_interval_spin->value(), 60);
    // The recording interval may not go below the poll interval, so its minimum starts at the 2
    // seconds of the poll interval.
    QCOMPARE(w.rec_interval_spin->minimum(), 2);
    QVERIFY(!w._setup_modified);
    QVERIFY(w.windowTitle().startsWith(WINDOW_TITLE()));
    QVERIFY(!w.windowTitle().endsWith(QStringLiteral("*")));
    QCOMPARE(w.poll_toggle_btn, w.start_btn);
    QCOMPARE(w.status_pill->text(), QStringLiteral("STOPPED"));

    // A second call must keep the running thread. Replacing it would leave two workers for one
    // window.
    QThread *before = w._thread;
    w._ensure_worker();
    QCOMPARE(w._thread, before);

    // The fields are written directly, which does not touch the title, so the title update is
    // called by hand. The path is only text here, and its last part is what the title has to
    // contain.
    w._current_setup_path = QStringLiteral("/x/plant_a.json");
    w._setup_modified = true;
    w._update_window_title();
    QVERIFY(w.windowTitle().contains(QStringLiteral("plant_a.json")));
    QVERIFY(w.windowTitle().endsWith(QStringLiteral("*")));
    // The poll interval bounds the recording interval from below.
    w.interval_spin->setValue(90);
    QCOMPARE(w._poll_interval_s, 90);
    QCOMPARE(w.rec_interval_spin->minimum(), 90);
    // The recording interval was 60. Raising the spin box minimum to 90 lifts its value to 90, and
    // the stored interval has to follow the box.
    QCOMPARE(w._rec_interval_s, 90);
}

void TestFieldMonitorWindow::view_filter_data()
{
    QTest::addColumn<int>("enabled");    // rows 0..enabled-1 are enabled
    QTest::addColumn<int>("errors");     // rows 0..errors-1 carry an error flag
    QTest::addColumn<int>("mode");       // combo index chosen by the user
    QTest::addColumn<int>("visible");
    QTest::addColumn<int>("combo_after");
    QTest::addColumn<QString>("label");
    // With nothing enabled the active view would be empty, so the filter moves the combo on to
    // index 1 and shows all 100 rows. The label then has no "showing" part, because nothing is
    // hidden.
    QTest::newRow("none enabled, active falls back to all") << 0 << 0 << 0 << 100 << 1 << "Active: 0 / 100";
    QTest::newRow("three enabled") << 3 << 0 << 0 << 3 << 0 << "Active: 3 / 100  (showing 3)";
    QTest::newRow("all enabled") << 100 << 0 << 0 << 100 << 0 << "Active: 100 / 100";
    // Unlike the active view, the errors view may be empty: the combo stays on 2 and the label
    // says that 0 rows are shown.
    QTest::newRow("errors view, none failing") << 5 << 0 << 2 << 0 << 2 << "Active: 5 / 100  (showing 0)";
    QTest::newRow("errors view, two failing") << 5 << 2 << 2 << 2 << 2 << "Active: 5 / 100  (showing 2)";
    // A row must be both enabled and failing to appear in the errors view. Rows 0 to 2 carry the
    // flag but only row 0 is enabled, so one row is left.
    QTest::newRow("errors view, flag on disabled row") << 1 << 3 << 2 << 1 << 2 << "Active: 1 / 100  (showing 1)";
    QTest::newRow("all view") << 5 << 2 << 1 << 100 << 1 << "Active: 5 / 100";
}

void TestFieldMonitorWindow::view_filter()
{
    QFETCH(int, enabled);
    QFETCH(int, errors);
    QFETCH(int, mode);
    QFETCH(int, visible);
    QFETCH(int, combo_after);
    QFETCH(QString, label);
    FieldMonitorWindow w;
    // The records and error flags are written behind the window's back, so the table has to be
    // filled again before the filter is judged.
    for (int i = 0; i < enabled; ++i)
        w.configs[i].enabled = true;
    for (int i = 0; i < errors; ++i)
        w._channel_is_error[i] = true;
    w._populate_table_rows();
    // setCurrentIndex emits nothing when the index is already the current one. The filter is
    // therefore applied by hand afterwards, which covers both cases.
    w.view_filter_combo->setCurrentIndex(mode);
    w._apply_view_filter();
    QCOMPARE(visible_rows(w), visible);
    QCOMPARE(w.view_filter_combo->currentIndex(), combo_after);
    QCOMPARE(w.active_count_lbl->text(), label);
}

// Feeds results straight into the update slot, without a worker, and checks that the errors view
// follows each one without the user choosing the view again.
void TestFieldMonitorWindow::live_error_view()
{
    FieldMonitorWindow w;
    w.configs[4].enabled = true;
    w.configs[5].enabled = true;
    w._populate_table_rows();
    w.view_filter_combo->setCurrentIndex(2);
    QCOMPARE(visible_rows(w), 0);
    // The last argument is the error flag. It alone brings row 4 into view; row 5 is enabled as
    // well but has not failed, so it stays hidden.
    w._on_channel_updated(4, VALUE_PLACEHOLDER(), VALUE_PLACEHOLDER(), ERROR_BADGE(), theme().ERROR_COLOR, 1.0, true);
    QCOMPARE(visible_rows(w), 1);
    QVERIFY(!w.table->isRowHidden(4));
    QCOMPARE(w.table->item(4, 7)->text(), ERROR_BADGE());
    // A good reading clears the flag, so the row leaves the errors view again and the label is
    // recounted along with it.
    w._on_channel_updated(4, QStringLiteral("1.00"), QStringLiteral("1"), QStringLiteral("OK"), theme().ONLINE_COLOR, 1.0, false);
    QCOMPARE(visible_rows(w), 0);
    QVERIFY(w.active_count_lbl->text().endsWith(QStringLiteral("(showing 0)")));
    // All rows: updates never hide rows.
    w.view_filter_combo->setCurrentIndex(1);
    w._on_channel_updated(5, VALUE_PLACEHOLDER(), VALUE_PLACEHOLDER(), ERROR_BADGE(), theme().ERROR_COLOR, 1.0, true);
    QCOMPARE(visible_rows(w), 100);
}

// Italic marks an old value still on show after a failed read. Note marks a result with a time of
// 0, which has no read time of its own.
void TestFieldMonitorWindow::value_display_data()
{
    QTest::addColumn<QString>("val");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<double>("dt_ms");
    QTest::addColumn<bool>("is_err");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<bool>("note");
    QTest::newRow("good first row") << "12.50" << "1250" << 0.1 << false << false << false;
    QTest::newRow("good later row of a block") << "3" << "3" << 0.0 << false << false << true;
    // The error flag comes with a real value but no raw one, so the last good value stays on show
    // in italics.
    QTest::newRow("stale keeps last value") << "12.50" << VALUE_PLACEHOLDER() << 250.0 << true << true << false;
    // Also an error, but there is no value to keep. The placeholder is shown upright, so the error
    // flag alone does not make the text italic.
    QTest::newRow("offline shows placeholder") << VALUE_PLACEHOLDER() << VALUE_PLACEHOLDER() << 250.0 << true << false << false;
    QTest::newRow("no client") << VALUE_PLACEHOLDER() << VALUE_PLACEHOLDER() << 0.0 << true << false << true;
    QTest::newRow("peer markup stays text") << "1" << "<b>x</b>" << 5.0 << false << false << false;
}

void TestFieldMonitorWindow::value_display()
{
    QFETCH(QString, val);
    QFETCH(QString, raw);
    QFETCH(double, dt_ms);
    QFETCH(bool, is_err);
    QFETCH(bool, italic);
    QFETCH(bool, note);
    FieldMonitorWindow w;
    // The status text and colour are the same for every data row. What differs in the cells comes
    // from the value, the raw text, the time and the error flag.
    w._on_channel_updated(4, val, raw, QStringLiteral("OK"), theme().ONLINE_COLOR, dt_ms, is_err);
    const QTableWidgetItem *v = w.table->item(4, 6);
    const QTableWidgetItem *st = w.table->item(4, 7);
    QCOMPARE(v->text(), val);
    QVERIFY(v->font().bold());
    QCOMPARE(v->font().pointSize(), 12);
    QCOMPARE(v->font().italic(), italic);
    // The colour goes with the font: an upright value has the normal text colour, an italic one
    // must have another.
    QCOMPARE(v->foreground().color() == QColor(theme().TEXT_COLOR), !italic);
    QCOMPARE(st->font().pointSize(), 9);
    QVERIFY(st->font().bold());
    const QString ms = monitor_fixed_text(dt_ms, 1);
    // Tooltips can be read as rich text, so the raw text has to appear escaped. For "<b>x</b>" the
    // tip holds "&lt;b&gt;x&lt;/b&gt;", and the next check makes sure no real tag got in.
    QVERIFY(v->toolTip().contains(raw.toHtmlEscaped()));
    QVERIFY(!v->toolTip().contains(QStringLiteral("<b>")));
    QVERIFY(v->toolTip().contains(ms));
    QVERIFY(st->toolTip().contains(ms));
    // The block's later rows and a missing client carry no read time of their own: both tips say so.
    const QString tail = w.table->item(4, 7)->toolTip().mid(st->toolTip().indexOf(ms) + ms.size());
    // In the status tip the note must stand after the time, so only the text behind the time is
    // searched. In the value tip it may stand anywhere.
    QCOMPARE(tail.contains(QStringLiteral("first row")), note);
    QCOMPARE(v->toolTip().contains(QStringLiteral("first row")), note);
    QCOMPARE(w._channel_is_error.value(4), is_err);
    // Out of range: nothing changes, not even the error flags.
    w._on_channel_updated(100, val, raw, QStringLiteral("OK"), theme().ONLINE_COLOR, dt_ms, is_err);
    w._on_channel_updated(-1, val, raw, QStringLiteral("OK"), theme().ONLINE_COLOR, dt_ms, is_err);
    // Row 4 is the one entry for good and failed readings alike. A good reading stores false
    // instead of removing the key, and the two calls out of range add nothing.
    QCOMPARE(w._channel_is_error.size(), 1);
}

void TestFieldMonitorWindow::column_widths_follow_the_window()
{
    FieldMonitorWindow w;
    // Drops the minimum size, which could otherwise stop the window from shrinking to 900 further
    // down.
    w.setMinimumSize(0, 0);
    w.resize(1700, 800);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(w.table->viewport()->width() > 1078);
    // Sums the widths of all nine columns. It is a lambda because QTRY_COMPARE calls it again on
    // each try while the layout settles.
    auto sum = [&] {
        int s = 0;
        for (int c = 0; c < 9; ++c)
            s += w.table->columnWidth(c);
        return s;
    };
    QTRY_COMPARE(sum(), w.table->viewport()->width());
    // The expected widths come from the window's own calculation for the actual viewport. That
    // width depends on the style's frame and scroll bar, so fixed numbers would not hold
    // everywhere.
    const QList<int> expected = FieldMonitorWindow::column_widths_for(w.table->viewport()->width(), w._default_col_widths);
    w.table->setColumnWidth(6, 400);  // the user drags a column
    w._reset_column_widths();
    QCOMPARE(w.table->columnWidth(6), expected[6]);
    // Nothing calls the reset this time: the resize alone has to fit the columns again. The check
    // retries, because the new size arrives through the event loop.
    w.resize(900, 600);
    QTRY_COMPARE(w.table->columnWidth(1), 165);

    // Qt reports a height of 0 for a hidden row, so the row is hidden while the heights are set
    // and shown again before its height is read.
    w.table->setRowHidden(50, true);
    w._set_all_row_heights(44);
    w.table->setRowHidden(50, false);  // a hidden row shows at the new height
    QCOMPARE(w.table->rowHeight(50), 44);
    QCOMPARE(w.table->rowHeight(0), 44);
    // The scroll step follows the row height, while the filter's default height below stays at 36,
    // since that is what a double-click restores.
    QCOMPARE(w.table->verticalScrollBar()->singleStep(), 44);
    QCOMPARE(w._row_resize_filter->default_height, 36);
}

void TestFieldMonitorWindow::row_resize_filter()
{
    FieldMonitorWindow w;
    w.resize(1200, 800);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Index 1 shows all rows, so rows 0, 1, 2 and 3 lie directly below each other and their lines
    // can be worked out from the row heights.
    w.view_filter_combo->setCurrentIndex(1);
    QWidget *vp = w.table->viewport();
    const int line = w.table->rowViewportPosition(1);  // the line under row 0
    // A line is caught up to 3 pixels away on either side and belongs to the row above it. With
    // row 0 at 36 pixels that is 33 to 39, and 40 is already outside.
    QCOMPARE(w._row_resize_filter->_find_row_boundary(line), 0);
    QCOMPARE(w._row_resize_filter->_find_row_boundary(line - 3), 0);
    QCOMPARE(w._row_resize_filter->_find_row_boundary(line + 3), 0);
    QCOMPARE(w._row_resize_filter->_find_row_boundary(line + 4), -1);
    QCOMPARE(w._row_resize_filter->_find_row_boundary(1), -1);  // the top line of row 0 never counts

    // Drag 100 px down: held at 120; the press is consumed, so the selection stays.
    w.table->clearSelection();
    // The events go to the viewport, because a table receives its mouse input there and not on the
    // table widget itself.
    send_mouse(vp, QEvent::MouseButtonPress, QPoint(100, line));
    QCOMPARE(w._row_resize_filter->resizing_row, 0);
    send_mouse(vp, QEvent::MouseMove, QPoint(100, line + 100));
    // The row was 36 high, and 36 + 100 = 136 is over the upper limit of 120. The row below keeps
    // its height and only moves down.
    QCOMPARE(w.table->rowHeight(0), 120);
    QCOMPARE(w.table->rowHeight(1), 36);
    send_mouse(vp, QEvent::MouseMove, QPoint(100, line - 30));
    // Going 30 pixels above the starting line would leave 36 - 30 = 6, so the lower limit of 22
    // holds.
    QCOMPARE(w.table->rowHeight(0), 22);
    send_mouse(vp, QEvent::MouseButtonRelease, QPoint(100, line - 30));
    // A resizing row of -1 means that no drag is going on. The release has to set it back, or
    // later moves would go on resizing row 0.
    QCOMPARE(w._row_resize_filter->resizing_row, -1);
    QVERIFY(w.table->selectedItems().isEmpty());
    QCOMPARE(w.table->verticalScrollBar()->singleStep(), 22);

    // With Shift at the press every row follows, hidden ones too.
    w.table->setRowHidden(60, true);
    // Row 0 is now 22 high and row 1 still 36, so this line lies at 58. It belongs to row 1, which
    // the drag takes to 36 + 10 = 46.
    const int line2 = w.table->rowViewportPosition(2);
    // Only the press carries Shift; the move and the release come without it. The filter has to
    // remember the choice from the press until the drag ends.
    send_mouse(vp, QEvent::MouseButtonPress, QPoint(100, line2), Qt::ShiftModifier);
    send_mouse(vp, QEvent::MouseMove, QPoint(100, line2 + 10));
    send_mouse(vp, QEvent::MouseButtonRelease, QPoint(100, line2 + 10));
    w.table->setRowHidden(60, false);
    QCOMPARE(w.table->rowHeight(60), 46);
    QCOMPARE(w.table->rowHeight(0), 46);

    // A double-click on a line restores the default height and is consumed.
    QSignalSpy dbl(w.table, &QTableWidget::cellDoubleClicked);
    // The position is asked for again because the Shift drag moved every line: row 0 is 46 high
    // now. The double-click resets just that row, so row 1 stays at 46.
    const int line3 = w.table->rowViewportPosition(1);
    send_mouse(vp, QEvent::MouseButtonDblClick, QPoint(100, line3));
    QCOMPARE(w.table->rowHeight(0), 36);
    QCOMPARE(w.table->rowHeight(1), 46);
    QCOMPARE(w.table->verticalScrollBar()->singleStep(), 36);

    // A press away from a line is not taken.
    send_mouse(vp, QEvent::MouseButtonPress, QPoint(100, w.table->rowViewportPosition(3) + 15));
    // At 15 pixels into a row 46 high the press is far from both of its lines. It must start no
    // drag and is left to the table.
    QCOMPARE(w._row_resize_filter->resizing_row, -1);
    send_mouse(vp, QEvent::MouseButtonRelease, QPoint(100, w.table->rowViewportPosition(3) + 15));
}

void TestFieldMonitorWindow::context_menu_entries()
{
    FieldMonitorWindow w;
    w.resize(1200, 800);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.view_filter_combo->setCurrentIndex(1);
    // Lists a menu's entries as text, with separators as "|". The counts below therefore include
    // the separators.
    auto texts = [](QMenu *m) {
        QStringList t;
        for (QAction *a : m->actions())
            t << (a->isSeparator() ? QStringLiteral("|") : a->text());
        return t;
    };
    // The menu is built but not run, so the test is not held up by it. The caller owns the result,
    // hence the unique_ptr.
    std::unique_ptr<QMenu> on_row(w._build_table_context_menu(QPoint(50, w.table->rowViewportPosition(0) + 10)));
    const QStringList row_items = texts(on_row.get());
    QCOMPARE(row_items.size(), 5);
    QVERIFY(row_items[0].contains(QStringLiteral("row 1")));
    // The label is changed in the record only and the table is not filled again. The menu must
    // show the new name, so it has to read the record and not the cell.
    w.configs[0].label = QStringLiteral("Boiler");
    std::unique_ptr<QMenu> labelled(w._build_table_context_menu(QPoint(50, w.table->rowViewportPosition(0) + 10)));
    QVERIFY(texts(labelled.get())[0].contains(QStringLiteral("Boiler")));
    std::unique_ptr<QMenu> below(w._build_table_context_menu(QPoint(50, 100000)));
    QCOMPARE(texts(below.get()).size(), 3);
    // The compact preset sets every row.
    QMenu *heights = below->actions().at(0)->menu();
    QVERIFY(heights);
    // trigger runs the connected code without the submenu ever being on screen. The entries are
    // taken by position, so moving them in the menu means changing the indices here.
    heights->actions().at(0)->trigger();
    QCOMPARE(w.table->rowHeight(77), 28);
    QCOMPARE(w.table->verticalScrollBar()->singleStep(), 28);
}

void TestFieldMonitorWindow::row_dialog_round_trip()
{
    FieldMonitorWindow w;
    // Gives each row a label of its own, so that after a shift a label tells which row the record
    // came from.
    for (int i = 0; i < 100; ++i)
        w.configs[i].label = QStringLiteral("L%1").arg(i);
    w._populate_table_rows();
    // The worker remembers values of rows 5 and 40; an edit of row 3 that shifts rows forgets them.
    QMetaObject::invokeMethod(
        w._worker,
        [wk = w._worker] {
            // The call runs in the worker's thread, which owns these maps, and blocks until it is
            // done. Touching them from this thread would race with the worker. Making such a call
            // from the worker's own thread would deadlock.
            wk->_last_values[5] = QStringLiteral("stale");
            wk->_fail_counts[40] = 9;
            wk->_last_values[1] = QStringLiteral("kept");
        },
        Qt::BlockingQueuedConnection);

    // Delete row 3, confirmed.
    w.run_row_dialog = [](RowConfigDialog &dlg) {
        // The hook takes the place of running the dialog modally. It gets the finished dialog,
        // acts as the user would and returns the dialog's result code.
        dlg.is_deleted = true;
        return int(QDialog::Accepted);
    };
    w._open_config_for_row(3);
    QCOMPARE(w.configs.size(), 100);
    // Rows after the deleted one move up by one, so L4 lands on row 3 and L99 on row 98. The list
    // keeps its 100 entries: the last one becomes a default record with id 99.
    QCOMPARE(w.configs[3].label, QStringLiteral("L4"));
    QCOMPARE(w.configs[98].label, QStringLiteral("L99"));
    QCOMPARE(w.configs[99], ChannelConfig(99));
    for (int i = 0; i < 100; ++i)
        QCOMPARE(w.configs[i].row_id, i);
    QVERIFY(w._setup_modified);
    QCOMPARE(w.table->item(3, 1)->text(), QStringLiteral("L4"));
    // The worker remembers by row index. After the shift, index 5 belongs to what was row 6, so an
    // old entry would be credited to the wrong channel. Row 1 lies before the edit and keeps its
    // memory.
    bool forgotten = false;
    QMetaObject::invokeMethod(
        w._worker,
        [&forgotten, wk = w._worker] {
            // Capturing the local flag by reference is fine only because the blocking call does
            // not return before the lambda has ended.
            forgotten = !wk->_last_values.contains(5) && !wk->_fail_counts.contains(40)
                        && wk->_last_values.value(1) == QStringLiteral("kept");
        },
        Qt::BlockingQueuedConnection);
    QVERIFY(forgotten);

    // A batch of three started on row 10, through the dialog's own widgets.
    w.run_row_dialog = [](RowConfigDialog &dlg) {
        dlg.label_edit->setText(QStringLiteral("Tank 1"));
        dlg.addr_spin->setValue(100);
        dlg.batch_check->setChecked(true);
        dlg.batch_count_spin->setValue(3);
        // Clicking the button runs the dialog's own checks and builds the batch. Returning
        // Accepted directly would skip both, so the result is read back from the dialog.
        dlg.ok_btn->click();
        return dlg.result();
    };
    w._open_config_for_row(10);
    QCOMPARE(w.configs[10].label, QStringLiteral("Tank 1"));
    // The number at the end of the label counts up and the address moves on by one register per
    // row, so the third row gets "Tank 3" and 100 + 2 = 102.
    QCOMPARE(w.configs[12].label, QStringLiteral("Tank 3"));
    QCOMPARE(w.configs[12].reg_addr, 102);
    // A batch overwrites the rows it covers and inserts nothing. Row 13 holds L14 because of the
    // earlier deletion, not because of the batch.
    QCOMPARE(w.configs[13].label, QStringLiteral("L14"));

    // Cancel while polling: no record changes, polling is back on afterwards.
    const auto before = w.configs;
    w.start_polling();
    w.run_row_dialog = [](RowConfigDialog &) { return int(QDialog::Rejected); };
    w._open_config_for_row(20);
    QCOMPARE(w.configs, before);
    QVERIFY(w._polling_active);
    w.stop_polling();
}

// A row whose registers run past 65536 never leaves the dialog (a setup
// holding one is refused whole when it is opened again); what the dialog
// takes at the edge is saved and opens again unchanged.
void TestFieldMonitorWindow::rows_at_the_top_of_the_registers_data()
{
    QTest::addColumn<int>("reg_type");
    QTest::addColumn<QString>("data_type");
    QTest::addColumn<int>("addr");
    QTest::addColumn<int>("batch");  // rows asked for; 0: no batch
    QTest::addColumn<int>("saved");  // rows the dialog saves; 0: refused
    QTest::newRow("16-bit at 65536") << 3 << DTYPE_U16() << 65536 << 0 << 1;
    // A coil takes up one address whatever the data type box holds, so the 64-bit type must not
    // lead to a refusal here.
    QTest::newRow("coil at 65536, a 64-bit type left in the box") << 1 << DTYPE_F64() << 65536 << 0 << 1;
    // The rule is address + count - 1 <= 65536. Two registers from 65535 end at 65536 and fit,
    // while from 65536 they would end at 65537.
    QTest::newRow("32-bit at 65535") << 3 << DTYPE_F32() << 65535 << 0 << 1;
    QTest::newRow("32-bit at 65536") << 3 << DTYPE_F32() << 65536 << 0 << 0;
    QTest::newRow("32-bit input register at 65536") << 4 << DTYPE_INT32_SWAPPED() << 65536 << 0 << 0;
    // Four registers from 65533 end exactly at 65536. One address higher, as in the next row, they
    // end at 65537.
    QTest::newRow("64-bit at 65533") << 3 << DTYPE_F64() << 65533 << 0 << 1;
    QTest::newRow("64-bit at 65534") << 4 << DTYPE_F64_REVERSED() << 65534 << 0 << 0;
    // The rows would start at 65533, 65535 and 65537. The first two end at 65534 and 65536, the
    // third is past the end, so two of the five rows are saved.
    QTest::newRow("batch of 32-bit from 65533: two fit") << 3 << DTYPE_INT32() << 65533 << 5 << 2;
    QTest::newRow("batch of 32-bit from 65536: none fits") << 3 << DTYPE_F32_SWAPPED() << 65536 << 5 << 0;
    // Here even the first row ends at 65537. A batch of which nothing is left is refused like a
    // single row, not saved as an empty one.
    QTest::newRow("batch of 64-bit from 65534: none fits") << 3 << DTYPE_F64() << 65534 << 5 << 0;
    QTest::newRow("batch of 16-bit ending at 65536") << 3 << DTYPE_S16() << 65531 << 6 << 6;
}

void TestFieldMonitorWindow::rows_at_the_top_of_the_registers()
{
    QFETCH(int, reg_type);
    QFETCH(QString, data_type);
    QFETCH(int, addr);
    QFETCH(int, batch);
    QFETCH(int, saved);
    constexpr int row = 20;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("edge.json"));

    FieldMonitorWindow w;
    const auto before = w.configs;
    QList<BoxRequest> boxes;
    // Keeps the earlier handler so that it can be put back once the dialog is done. This one
    // refers to the local list, so it must not outlive the function; no check that could return
    // early stands between the two calls.
    auto prev = message_box::set_auto_answer([&boxes](const BoxRequest &r) {
        boxes.append(r);
        return int(QMessageBox::Ok);
    });
    bool dialog_stayed_open = false;
    w.run_row_dialog = [&](RowConfigDialog &dlg) {
        // The entries are found by their data and not by position, so the order in the combo boxes
        // does not matter.
        dlg.reg_type_combo->setCurrentIndex(dlg.reg_type_combo->findData(reg_type));
        dlg.data_type_combo->setCurrentIndex(dlg.data_type_combo->findData(data_type));
        dlg.addr_spin->setValue(addr);
        if (batch > 0) {
            dlg.batch_check->setChecked(true);
            dlg.batch_count_spin->setValue(batch);
        }
        dlg.ok_btn->click();
        // A refused entry leaves two traces: the dialog is not accepted, and it holds no batch
        // result that the window could pick up.
        dialog_stayed_open = dlg.result() != QDialog::Accepted && !dlg.batch_configs_result;
        return dlg.result();
    };
    w._open_config_for_row(row);
    message_box::set_auto_answer(prev);

    // The record the dialog would have produced, built from the defaults for this row. It serves
    // as the expected range problem and as the source of the register count.
    ChannelConfig edited(row);
    edited.reg_type = reg_type;
    edited.data_type = data_type;
    edited.reg_addr = addr;
    if (saved == 0) {
        QVERIFY(dialog_stayed_open);
        QCOMPARE(w.configs, before);
        QVERIFY(!w._setup_modified);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].kind, BoxKind::Warning);
        // The box says what the loader would say of the same record.
        w.configs[row] = edited;
        // The record was put into the list past the dialog, and saving still succeeds. The range
        // is judged when the file is loaded, which is why the dialog has to refuse the same record
        // up front.
        QVERIFY(w._save_setup_to_file(path));
        FieldMonitorWindow back;
        QString why;
        QVERIFY(!back._load_setup_from_file(path, false, &why));
        const QString problem = channel_range_problem(edited);
        QVERIFY(!problem.isEmpty());
        // Messages count rows from 1, so list index 20 is reported as row 21.
        QCOMPARE(why, QStringLiteral("row %1: %2").arg(row + 1).arg(problem));
        QVERIFY2(boxes[0].text.contains(problem), qPrintable(boxes[0].text));
        return;
    }
    // No box may appear at all, not even when a batch was cut short.
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.isEmpty() ? QString() : boxes[0].text));
    QVERIFY(w._setup_modified);
    // The addresses of a batch move on by the registers one row takes up: 65533 and then 65535 for
    // a 32-bit type.
    const int step = edited.get_reg_count();
    for (int i = 0; i < saved; ++i) {
        const ChannelConfig &c = w.configs[row + i];
        QCOMPARE(c.reg_type, reg_type);
        QCOMPARE(c.data_type, data_type);
        QCOMPARE(c.reg_addr, addr + i * step);
        QVERIFY(c.reg_addr + c.get_reg_count() - 1 <= 65536);
    }
    // A batch is cut where the registers end.
    QCOMPARE(w.configs[row + saved], before[row + saved]);
    QVERIFY(w._save_setup_to_file(path));
    FieldMonitorWindow back;
    QString why;
    QVERIFY2(back._load_setup_from_file(path, false, &why), qPrintable(why));
    QCOMPARE(back.configs, w.configs);
}

void TestFieldMonitorWindow::polling_a_loopback_peer()
{
    LoopbackDevice dev;
    QVERIFY(dev.start());
    // The device counts registers from 0 and the record from 1, so address 10 in the record reads
    // register 9 here.
    dev.set_holding(9, {1234});
    FieldMonitorWindow w;
    // A reference into the list, like the one for row 3 below, so edits go straight into the
    // window's records. QList shares its data on copy: a copy taken while these are in use could
    // leave them pointing at the old data.
    ChannelConfig &c = w.configs[2];
    c.enabled = true;
    c.conn_type = MODE_MODBUS_TCP();
    c.ip = QStringLiteral("127.0.0.1");
    c.tcp_port = dev.port();
    c.reg_addr = 10;
    c.scale_enabled = true;
    c.multiplier = 0.1;
    c.unit = QStringLiteral("bar");
    ChannelConfig &d = w.configs[3];
    d = c;
    // The whole record was copied, id included, so the id has to be set back to its own index.
    d.row_id = 3;
    d.conn_type = MODE_RTU_SERIAL();  // no port chosen: this row can never get a client
    d.com_port.clear();
    // One failed read is enough to take this row offline, which keeps the wait for the badge
    // short.
    d.offline_threshold = 1;
    w._populate_table_rows();
    w.interval_spin->setValue(1);
    w.poll_toggle_btn->click();
    QVERIFY(w._polling_active);
    QCOMPARE(w.status_pill->text(), QStringLiteral("POLLING"));
    // 1234 * 0.1 is shown with two decimals and the unit. The result comes from the worker's
    // thread through the event loop, so the check has to retry instead of looking once.
    QTRY_COMPARE_WITH_TIMEOUT(w.table->item(2, 6)->text(), QStringLiteral("123.40 bar"), 5000);
    QVERIFY(w.table->item(2, 7)->text().startsWith(QStringLiteral("OK")));
    QTRY_COMPARE_WITH_TIMEOUT(w.table->item(3, 7)->text(), OFFLINE_BADGE(), 5000);
    // The failing channel's event reaches the drawer, which opens for it.
    auto drawer_has_row_4 = [&w] {
        // The log shows channels counted from 1, so list index 3 appears as "4" in column 1.
        // Column 4 holds the category.
        for (int r = 0; r < w.log_table->rowCount(); ++r)
            if (w.log_table->item(r, 1)->text() == QStringLiteral("4") && w.log_table->item(r, 4)->text() == QStringLiteral("PORT ERROR"))
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(drawer_has_row_4(), 5000);
    QVERIFY(!w.log_drawer_panel->isHidden());
    QVERIFY(w.counters_lbl->text().startsWith(QStringLiteral("TX ")));
    // Passes keep coming at the poll interval.
    const int tx_after_first = w._worker->_tx_count.load();
    QTRY_VERIFY_WITH_TIMEOUT(w._worker->_tx_count.load() >= tx_after_first + 2, 5000);
    w.poll_toggle_btn->click();
    QVERIFY(!w._polling_active);
    QCOMPARE(w.poll_toggle_btn->text(), QStringLiteral("Start polling"));
    const int tx_stopped = w._worker->_tx_count.load();
    // Longer than the poll interval of 1 second, so a chain of passes that was still alive would
    // send again within the wait.
    QTest::qWait(1500);
    QVERIFY(w._worker->_tx_count.load() <= tx_stopped + 2);  // at most the pass that was in flight
    // Stopping also has to let go of the connections: no client may be left in the pool.
    QCOMPARE(w._worker->pool_size(), 0);

    // A quick stop and start never runs two pass chains side by side.
    w.poll_toggle_btn->click();
    w.poll_toggle_btn->click();
    // The third click of start, stop, start, so polling is on from here. A pass left over from the
    // first start must not go on beside the new chain.
    w.poll_toggle_btn->click();
    QTest::qWait(2500);
    // Counting starts only after the wait above, so requests sent around the quick clicks do not
    // count.
    const int tx0 = w._worker->_tx_count.load();
    QTest::qWait(2000);
    // One chain: one request per pass (the serial row never gets a client), a pass a second:
    // at most 3 requests in 2 s; two chains side by side would make 4 or more.
    QVERIFY2(w._worker->_tx_count.load() - tx0 <= 3, qPrintable(QString::number(w._worker->_tx_count.load() - tx0)));
    // Polling is still on at this point, so the window is closed with a busy worker.
    w.close();
}

void TestFieldMonitorWindow::error_log_drawer()
{
    FieldMonitorWindow w;
    // The events are kept outside the window and outlive it, so entries of earlier tests would
    // show up here. The table is refreshed afterwards to match the empty store.
    monitor_diag::clear_events();
    w._refresh_error_log_table();
    w.log_drawer_panel->hide();
    // A session entry is no error: the closed drawer stays closed.
    w._on_diagnostic_event_logged(monitor_diag::log_info(QStringLiteral("Polling started")));
    // isHidden reads the panel's own flag. isVisible would be false in any case, because the
    // window itself is never shown in this test.
    QVERIFY(w.log_drawer_panel->isHidden());
    // One event is said in the singular.
    QCOMPARE(w.log_events_count_lbl->text(), QStringLiteral("1 event"));
    QVERIFY(w.log_drawer_toggle_btn->text().contains(QStringLiteral("(1 event)")));
    // Stores an error and returns the event, which the test then hands to the window's slot. The
    // tag and the details hold markup for the tooltip check at the end.
    auto error_event = [](const QString &mode, const QString &category) {
        monitor_diag::ErrorRecord r;
        r.channel_index = 1;
        r.channel_tag = QStringLiteral("<b>tag</b>");
        r.endpoint = QStringLiteral("x");
        r.connection_mode = mode;
        r.category = category;
        r.raw_details = QStringLiteral("<img src=x>");
        return monitor_diag::record_error(r);
    };
    w._on_diagnostic_event_logged(error_event(MODE_RTU_SERIAL(), QStringLiteral("SERIAL TIMEOUT")));
    QVERIFY(!w.log_drawer_panel->isHidden());  // opened by the error
    QCOMPARE(w.log_table->rowCount(), 2);
    w._on_diagnostic_event_logged(error_event(MODE_MODBUS_TCP(), QStringLiteral("NO CONNECTION")));
    QCOMPARE(w.log_table->rowCount(), 3);
    QVERIFY(w.log_drawer_toggle_btn->text().contains(QStringLiteral("(3 events)")));
    QCOMPARE(w.log_events_count_lbl->text(), QStringLiteral("3 events"));
    // The filter goes by item data; the serial filter keeps the serial error only.
    w.log_filter_combo->setCurrentIndex(w.log_filter_combo->findData(2));
    // Of the three events one is an information entry and one came over TCP, so just the serial
    // error is left.
    QCOMPARE(w.log_table->rowCount(), 1);
    QCOMPARE(w.log_table->item(0, 4)->text(), QStringLiteral("SERIAL TIMEOUT"));
    // The first cell of each row carries its event as item data, so the event can be found from
    // the row whatever the filter has left out.
    QVERIFY(w.log_table->item(0, 0)->data(Qt::UserRole).value<DiagEventPtr>());
    // Peer texts in a tooltip are escaped, never rendered.
    QVERIFY(w.log_table->item(0, 5)->toolTip().contains(QStringLiteral("&lt;img src=x&gt;")));
    w._on_clear_error_log();
    QCOMPARE(w.log_table->rowCount(), 0);
}

// Which events each choice of the error log passes. The time-out choice
// goes by its one word: a category without it stays out, whatever else it
// says about an unanswered read.
void TestFieldMonitorWindow::error_log_filter_choices_data()
{
    QTest::addColumn<QString>("mode");  // empty: an information event
    QTest::addColumn<QString>("category");
    QTest::addColumn<QList<bool>>("passes");  // all, network, serial, device exceptions, time-outs
    // The choices are not exclusive: an event can pass its link choice and a choice by category as
    // well. The flags stand in the order of the item data, 0 to 4.
    QTest::newRow("serial time-out") << MODE_RTU_SERIAL() << "SERIAL TIMEOUT"
                                     << QList<bool>{true, false, true, false, true};
    QTest::newRow("network time-out") << MODE_MODBUS_TCP() << "RESPONSE TIMEOUT"
                                      << QList<bool>{true, true, false, false, true};
    QTest::newRow("RTU over TCP, no connection") << MODE_SOCKET_TELNET() << "NO CONNECTION"
                                                 << QList<bool>{true, true, false, false, false};
    QTest::newRow("no response without the word") << MODE_MODBUS_TCP() << "NO RESPONSE"
                                                   << QList<bool>{true, true, false, false, false};
    QTest::newRow("lower-case word") << MODE_RTU_SERIAL() << "serial timeout"
                                     << QList<bool>{true, false, true, false, true};
    // An exception reported by the device counts as such on any link. It passes the serial choice
    // through its mode and the exceptions choice through its category.
    QTest::newRow("exception on a serial link") << MODE_RTU_SERIAL() << "Illegal Data Address"
                                                << QList<bool>{true, false, true, true, false};
    QTest::newRow("busy device on TCP") << MODE_MODBUS_TCP() << "Server Device Busy"
                                        << QList<bool>{true, true, false, true, false};
    QTest::newRow("information") << QString() << QString() << QList<bool>{true, false, false, false, false};
}

void TestFieldMonitorWindow::error_log_filter_choices()
{
    QFETCH(QString, mode);
    QFETCH(QString, category);
    QFETCH(QList<bool>, passes);
    FieldMonitorWindow w;
    monitor_diag::clear_events();
    DiagEventPtr evt;
    // An empty mode stands for an information event, which has no link and no category and
    // therefore passes the first choice alone.
    if (mode.isEmpty()) {
        evt = monitor_diag::log_info(QStringLiteral("Polling started"));
    } else {
        monitor_diag::ErrorRecord r;
        r.channel_index = 0;
        r.connection_mode = mode;
        r.category = category;
        evt = monitor_diag::record_error(r);
    }
    QVERIFY(evt);
    // Ties the data to the combo: a choice added to the window fails here until each data row has
    // a flag for it.
    QCOMPARE(w.log_filter_combo->count(), passes.size());
    QCOMPARE(w.log_filter_combo->itemText(4), QStringLiteral("Time-outs"));
    w.log_drawer_panel->show();
    for (int i = 0; i < passes.size(); ++i) {
        w.log_filter_combo->setCurrentIndex(w.log_filter_combo->findData(i));
        // The event went into the store without the window's slot being called, so the table has
        // to read the store again. With one event stored, the row count is simply 1 or 0.
        w._refresh_error_log_table();
        QVERIFY2(w.log_table->rowCount() == (passes[i] ? 1 : 0), qPrintable(w.log_filter_combo->currentText()));
    }
}

// A value shown as the no-value placeholder, the offline badge or the
// time-out word is never taken into the recording; another good value is.
void TestFieldMonitorWindow::the_recording_skips_the_never_recorded_texts()
{
    FieldMonitorWindow w;
    // The flags are set directly, so the update slot believes a recording is running without one
    // having been started.
    w._rec_active = true;
    w._rec_paused = false;
    for (const QString &text : {VALUE_PLACEHOLDER(), OFFLINE_BADGE(), TIMEOUT_WORD()}) {
        // The status is OK and the error flag is off, so the text alone can be the reason for
        // leaving the value out.
        w._on_channel_updated(2, text, text, QStringLiteral("OK"), theme().ONLINE_COLOR, 5.0, false);
        QVERIFY2(!w._rec_window_values.contains(2), qPrintable(text));
    }
    w._on_channel_updated(2, QStringLiteral("12.5"), QStringLiteral("125"), QStringLiteral("OK"),
                          theme().ONLINE_COLOR, 5.0, false);
    QCOMPARE(w._rec_window_values.value(2), QStringLiteral("12.5"));
    w._on_channel_updated(2, TIMEOUT_WORD(), VALUE_PLACEHOLDER(), QStringLiteral("OK"), theme().ONLINE_COLOR, 5.0, false);
    // A text that is left out does not clear the entry either: the last good value stays in the
    // window being recorded.
    QCOMPARE(w._rec_window_values.value(2), QStringLiteral("12.5"));
    w._rec_active = false;
}

void TestFieldMonitorWindow::event_rows_and_report()
{
    FieldMonitorWindow w;
    monitor_diag::clear_events();
    w.log_drawer_panel->show();
    w._refresh_error_log_table();
    // An information event belongs to no channel: placeholder channel, bare endpoint.
    w._on_diagnostic_event_logged(monitor_diag::log_info(QStringLiteral("Polling started")));
    QCOMPARE(w.log_table->rowCount(), 1);
    QCOMPARE(w.log_table->item(0, 1)->text(), VALUE_PLACEHOLDER());
    QVERIFY(!w.log_table->item(0, 3)->text().contains(QStringLiteral("ID")));

    monitor_diag::ErrorRecord r;
    r.channel_index = 0;
    r.channel_tag = QStringLiteral("Tank");
    r.endpoint = QStringLiteral("COM3");
    r.connection_mode = MODE_RTU_SERIAL();
    r.device_id = 7;
    r.category = QStringLiteral("NO CONNECTION");  // a network word on a serial link
    r.root_cause = QStringLiteral("cause");
    // The placeholder stands for missing advice. Neither the table nor the report may show it as
    // if it were advice.
    r.action_advice = VALUE_PLACEHOLDER();
    r.raw_details = QStringLiteral("raw");
    const DiagEventPtr one = monitor_diag::record_error(r);
    w._on_diagnostic_event_logged(one);
    // The index counts from 0 and the table from 1. The error is on table row 1 because the
    // information event came first.
    QCOMPARE(w.log_table->item(1, 1)->text(), QStringLiteral("1"));
    QVERIFY(w.log_table->item(1, 3)->text().contains(QStringLiteral("7")));
    QCOMPARE(w.log_table->item(1, 5)->text(), QStringLiteral("cause"));  // no advice: the cause alone
    // A serial event whose category holds a network word passes both link choices.
    for (int filt : {1, 2}) {
        w.log_filter_combo->setCurrentIndex(w.log_filter_combo->findData(filt));
        QCOMPARE(w.log_table->rowCount(), 1);
    }
    // Back to all events, so that the block event added next is the last row of the table.
    w.log_filter_combo->setCurrentIndex(w.log_filter_combo->findData(0));

    // The record is used again with a few fields changed; the category, cause, mode and device id
    // stay. The first event was stored before and must keep its own values, which the report
    // checks below rely on.
    r.channel_index = 4;
    r.channel_span = QStringLiteral("CH 5-8");
    r.block_details = QStringLiteral("CH5 a; CH6 b");
    r.endpoint = VALUE_PLACEHOLDER();
    r.action_advice = QStringLiteral("advice");
    const DiagEventPtr block = monitor_diag::record_error(r);
    w._on_diagnostic_event_logged(block);
    const int last = w.log_table->rowCount() - 1;
    // The column drops the "CH " of the span, and the span replaces the single channel number,
    // which would be 5.
    QCOMPARE(w.log_table->item(last, 1)->text(), QStringLiteral("5-8"));
    QCOMPARE(w.log_table->item(last, 3)->text(), VALUE_PLACEHOLDER());  // no device id beside a placeholder
    QVERIFY(w.log_table->item(last, 5)->text().contains(QStringLiteral("CH 5-8")));
    QVERIFY(w.log_table->item(last, 5)->toolTip().contains(QStringLiteral("CH5 a; CH6 b")));

    // Detail report: the span wins over the index; advice lines only with real advice.
    const QStringList single = event_report_lines(*one);
    QVERIFY(event_channel_title(*one).contains(QStringLiteral("1")));
    QVERIFY(!single.contains(QStringLiteral("  ") + VALUE_PLACEHOLDER()));
    // Without advice the report has no empty line. The one in the block report below is there to
    // set the advice apart.
    QCOMPARE(single.count(QString()), 0);
    QVERIFY(single.last().contains(QStringLiteral("raw")));
    const QStringList blk = event_report_lines(*block);
    QVERIFY(event_channel_title(*block).startsWith(QStringLiteral("CH 5-8")));
    QVERIFY(blk.join('\n').contains(QStringLiteral("CH5 a; CH6 b")));
    QCOMPARE(blk.count(QString()), 1);  // the empty line before the advice
    QCOMPARE(event_channel_title(*monitor_diag::log_info(QStringLiteral("x"))),
             monitor_diag::log_info(QStringLiteral("x"))->channel_tag);
}

// The error log row and the detail report show the endpoint and the channel
// tag as they came: a host's IPv6 zone ("fe80::1%2") or a "%1" in a port or
// label is never filled with the device id.
void TestFieldMonitorWindow::event_texts_keep_typed_names_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("tag");
    // Text with %1 or %2 in it is at risk when a line is put together with chained arg calls,
    // since a later call also fills markers that came in with an earlier value.
    QTest::newRow("host with a zone") << "TCP fe80::1%2:502" << "Pump %2";
    QTest::newRow("serial port holding %1") << "/dev/tty%1 @ 19200 8N1" << "Tank %1 level";
    QTest::newRow("rtu over tcp, %1%2 in the host") << "RTU/TCP plc%1%2:502" << "%1%2";
}

void TestFieldMonitorWindow::event_texts_keep_typed_names()
{
    QFETCH(QString, endpoint);
    QFETCH(QString, tag);
    FieldMonitorWindow w;
    monitor_diag::clear_events();
    w.log_drawer_panel->show();
    w._refresh_error_log_table();
    monitor_diag::ErrorRecord r;
    r.channel_index = 2;
    r.channel_tag = tag;
    r.endpoint = endpoint;
    r.connection_mode = MODE_MODBUS_TCP();
    r.device_id = 7;
    r.category = QStringLiteral("NO CONNECTION");
    r.root_cause = QStringLiteral("cause");
    r.action_advice = QStringLiteral("advice");
    r.raw_details = QStringLiteral("raw");
    const DiagEventPtr evt = monitor_diag::record_error(r);
    w._on_diagnostic_event_logged(evt);
    QCOMPARE(w.log_table->rowCount(), 1);
    // Joined with + and not with arg, so the expected text cannot suffer from the very replacement
    // it checks for.
    const QString shown = endpoint + QStringLiteral(" (ID 7)");
    QCOMPARE(w.log_table->item(0, 3)->text(), shown);
    const QStringList lines = event_report_lines(*evt);
    QVERIFY2(lines.contains(QStringLiteral("Endpoint:   ") + shown), qPrintable(lines.join('\n')));
    // A single arg call does not look into the text it puts in, so a tag holding "%1" comes
    // through unchanged. Index 2 is shown as channel 3.
    QVERIFY2(lines.contains(QStringLiteral("Channel:    Channel 3 (%1)").arg(tag)), qPrintable(lines.join('\n')));
}

// Supplies main with a QApplication, which widgets need. The moc output is included below because
// the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestFieldMonitorWindow)
#include "test_field_monitor_window.moc"
