// The digital, relay and output pages as a user first sees them: in the main
// window at its default size (1300 x 800) and in the program's own font,
// scanned from a loopback module. No caption is cut, on a page or in a
// dialog it opens (a page may scroll sideways, its buttons keep their
// width); the command buttons sit in the rows the modules' layouts give
// them; the 24DI/24DO's two groups share the width, their rows level; the
// 48DI page has the one vertical scroll bar of its input grid; the output
// rows of the 24DO, 14-relay, 12DI/12DO and 4DI/4DO pages share their
// group's height.

#include "loopback_device.h"
#include "recorded_boxes.h"
#include "window_fixture.h"

#include "base/constants.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/common/panel_common.h"
#include "panels/digital/panel_12di12do.h"
#include "panels/digital/panel_14ro.h"
#include "panels/digital/panel_24di.h"
#include "panels/digital/panel_24di24do.h"
#include "panels/digital/panel_24do.h"
#include "panels/digital/panel_2di.h"
#include "panels/digital/panel_2do.h"
#include "panels/digital/panel_48di.h"
#include "panels/digital/panel_4di4do.h"
#include "panels/digital/panel_4di4do_pnp.h"
#include "panels/digital/panel_8di.h"
#include "panels/digital/panel_8do.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace orlune;
using orlune::test::LoopbackDevice;
using Boxes = orlune::test::RecordedBoxes;

namespace {

constexpr int UNIT = 7;
constexpr int DEFAULT_WIDTH = 1300;
constexpr int DEFAULT_HEIGHT = 800;

// What is cut in `root`: each visible button or combo box smaller than its
// caption needs, as "caption: size < needed".
QStringList cut_captions(QWidget *root)
{
    QStringList cut;
    auto check = [&cut](QWidget *w, const QString &text) {
        if (!w->isVisible() || text.isEmpty())
            return;
        QSize need = w->sizeHint();
        // The style gives a captioned button at least 80 px; a narrower one
        // may still show its whole caption.
        if (qobject_cast<QPushButton *>(w) && need.width() <= 80) {
            int widest = 0;
            for (const QString &line : text.split(QLatin1Char('\n')))
                widest = qMax(widest, w->fontMetrics().horizontalAdvance(line));
            need.setWidth(widest + 8);
        }
        if (w->width() < need.width() || w->height() < need.height())
            cut << QStringLiteral("%1: %2x%3 < %4x%5")
                       .arg(QString(text).replace(QLatin1Char('\n'), QLatin1Char('|')))
                       .arg(w->width())
                       .arg(w->height())
                       .arg(need.width())
                       .arg(need.height());
    };
    for (QPushButton *b : root->findChildren<QPushButton *>())
        check(b, b->text());
    for (QComboBox *c : root->findChildren<QComboBox *>()) {
        QStringList items;
        for (int i = 0; i < c->count(); ++i)
            items << c->itemText(i);
        check(c, items.join(QLatin1Char('/')));
    }
    return cut;
}

// The main window at its default size with the module `uid` scanned; its
// page, or null.
QWidget *open_page(orlune::test::ConnectedWindow &c, int uid)
{
    if (!c.open([uid](LoopbackDevice &d) { d.write_identification(QStringLiteral("Test module"), uid, 1, 1, 1); }))
        return nullptr;
    auto *page = c.scan_shown_at<QWidget>(DEFAULT_WIDTH);
    c.window->resize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
    if (!QTest::qWaitFor([&c] { return c.window->size() == QSize(DEFAULT_WIDTH, DEFAULT_HEIGHT); }, 2000))
        return nullptr;
    QTest::qWait(50);
    return page;
}

int top_of(QWidget *w, QWidget *page) { return w->mapTo(page, QPoint(0, 0)).y(); }

} // namespace

class TestDigitalPagesLayout : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_home.activate());
        // The font the program sets for itself at start-up.
        QApplication::setFont(QFont(base_font_family(), 10));
    }

    void nothing_is_cut_at_the_default_size_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<bool>("delays");
        QTest::newRow("2di") << di2::MODULE_UID << false;
        QTest::newRow("8di") << di8::MODULE_UID << false;
        QTest::newRow("24di") << di24::MODULE_UID << false;
        QTest::newRow("48di") << di48::MODULE_UID << false;
        QTest::newRow("4di4do") << dido4::MODULE_UID << true;
        QTest::newRow("pnp") << pnp4::MODULE_UID << true;
        QTest::newRow("2do") << do2::MODULE_UID << true;
        QTest::newRow("8do") << do8::MODULE_UID << true;
        QTest::newRow("24do") << do24::MODULE_UID << true;
        QTest::newRow("14ro") << ro14::MODULE_UID << false;
        QTest::newRow("12di12do") << dido12::MODULE_UID << true;
        QTest::newRow("24di24do") << di24do::MODULE_UID << true;
    }

    void nothing_is_cut_at_the_default_size()
    {
        QFETCH(int, uid);
        QFETCH(bool, delays);
        Boxes boxes;
        orlune::test::ConnectedWindow c(UNIT);
        QWidget *page = open_page(c, uid);
        QVERIFY(page);
        QStringList cut = cut_captions(page);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));

        // The dialogs the page opens.
        auto *inputs = dynamic_cast<digital_input_panel *>(page);
        if (inputs && inputs->di1_mode_btn) {
            const int input = inputs->di_mode_channels().value_or(QList<int>{1}).value(0, 1);
            DiModeDialog mode(page, inputs, input, 1, 60);
            mode.show();
            QVERIFY(QTest::qWaitForWindowExposed(&mode));
            cut = cut_captions(&mode);
            QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("mode dialog: ") + cut.join(QStringLiteral("; "))));
        }
        if (inputs) {
            inputs->_open_latch_input_dialog();
            QVERIFY(inputs->_latch_dialog);
            QVERIFY(QTest::qWaitForWindowExposed(inputs->_latch_dialog.data()));
            cut = cut_captions(inputs->_latch_dialog.data());
            QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("latch dialog: ") + cut.join(QStringLiteral("; "))));
            inputs->_latch_dialog->close();
        }
        if (delays) {
            auto *host = dynamic_cast<AlarmDelayHost *>(page);
            QVERIFY(host);
            AlarmDelayDialog *dlg = host->show_alarm_delay_dialog();
            QVERIFY(dlg);
            QVERIFY(QTest::qWaitForWindowExposed(dlg));
            cut = cut_captions(dlg);
            QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("delay dialog: ") + cut.join(QStringLiteral("; "))));
            host->close_alarm_delay_dialog();
        }
        auto *status = dynamic_cast<PanelStatusBase *>(page);
        QVERIFY(status);
        BaudParityDialog *settings = status->_show_baud_parity_dialog();
        QVERIFY(settings);
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        cut = cut_captions(settings);
        settings->reject();
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("settings: ") + cut.join(QStringLiteral("; "))));
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QLatin1Char('|'))));
    }

    // The large input modules: the mode, counter-reset and latched-input
    // buttons in the first row, the settings button alone in the second;
    // the 12DI/12DO has its delay button beside the settings.
    void command_buttons_sit_in_two_rows_data()
    {
        QTest::addColumn<int>("uid");
        QTest::newRow("24di") << di24::MODULE_UID;
        QTest::newRow("48di") << di48::MODULE_UID;
        QTest::newRow("12di12do") << dido12::MODULE_UID;
    }

    void command_buttons_sit_in_two_rows()
    {
        QFETCH(int, uid);
        orlune::test::ConnectedWindow c(UNIT);
        auto *page = qobject_cast<DigitalInputModulePanel *>(open_page(c, uid));
        QVERIFY(page);
        QCOMPARE(page->di_mode_buttons.size(), 4);
        const int first = top_of(page->di_mode_buttons.first(), page);
        for (QPushButton *b : page->di_mode_buttons)
            QCOMPARE(top_of(b, page), first);
        QCOMPARE(top_of(page->reset_counter_btn, page), first);
        QCOMPARE(top_of(page->latch_input_btn, page), first);
        // Left to right: the mode buttons, the reset, the latches.
        QVERIFY(page->di_mode_buttons.last()->x() < page->reset_counter_btn->x());
        QVERIFY(page->reset_counter_btn->x() < page->latch_input_btn->x());
        // The settings button in the second row; the 12DI/12DO's (one
        // button, whichever base names it) beside its delay button.
        auto *combined = qobject_cast<Dido12Panel *>(page);
        QPushButton *settings = page->baudpar_btn;
        QVERIFY(settings);
        const int second = top_of(settings, page);
        QVERIFY(second > first + page->latch_input_btn->height());
        if (combined) {
            QCOMPARE(top_of(combined->delay_cfg_btn, page), second);
            QVERIFY(combined->delay_cfg_btn->x() < settings->x());
        }
    }

    // The 24DI/24DO's inputs and outputs share the page's width: neither
    // group is packed at the left at its own size. Both groups lay out
    // alike, so the inputs' rows stand level with the outputs' rows, at the
    // default size and in a taller window.
    void the_24di24do_groups_share_the_width_with_their_rows_level_data()
    {
        QTest::addColumn<int>("height");
        QTest::newRow("default size") << DEFAULT_HEIGHT;
        QTest::newRow("taller window") << DEFAULT_HEIGHT + 200;
    }
    void the_24di24do_groups_share_the_width_with_their_rows_level()
    {
        QFETCH(int, height);
        orlune::test::ConnectedWindow c(UNIT);
        auto *page = qobject_cast<Di24d24Panel *>(open_page(c, di24do::MODULE_UID));
        QVERIFY(page);
        QGroupBox *inputs = page->input_group;
        QGroupBox *outputs = page->output_group;
        QVERIFY(inputs && outputs);
        // The spare height of a taller window goes to the groups.
        const int group_height = inputs->height();
        c.window->resize(DEFAULT_WIDTH, height);
        QTRY_COMPARE(inputs->height(), group_height + height - DEFAULT_HEIGHT);
        QCOMPARE(outputs->height(), inputs->height());
        QWidget *row = inputs->parentWidget();
        QCOMPARE(outputs->parentWidget(), row);
        QVERIFY(row->layout());
        const int half = (row->contentsRect().width() - row->layout()->contentsMargins().left() -
                          row->layout()->contentsMargins().right() - row->layout()->spacing()) /
                         2;
        QVERIFY2(qAbs(inputs->width() - half) <= 3 && qAbs(outputs->width() - half) <= 3,
                 qPrintable(QStringLiteral("inputs %1, outputs %2, half of the row %3")
                                .arg(inputs->width())
                                .arg(outputs->width())
                                .arg(half)));
        // Row by row, input i beside output i.
        QCOMPARE(page->indicators.size(), 24);
        QCOMPARE(page->buttons.size(), 24);
        for (int i = 0; i < 24; i += di24do::POINTS_PER_ROW)
            QCOMPARE(top_of(page->indicators[i], page), top_of(page->buttons[i], page));
        // The row spans the page, side by side.
        QVERIFY(row->width() >= page->width() - 30);
        QVERIFY(inputs->geometry().right() < outputs->x());
    }

    // The output rows of the 24DO, 14-relay, 12DI/12DO and 4DI/4DO pages
    // share their group's height: nothing packs them at the top of the
    // group with an empty stretch below, at the default size or in a taller
    // or larger window.
    void the_output_rows_fill_their_group_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<QSize>("size");
        const std::pair<int, const char *> pages[] = {{do24::MODULE_UID, "24DO"},
                                                      {ro14::MODULE_UID, "14-relay"},
                                                      {dido12::MODULE_UID, "12DI/12DO"},
                                                      {dido4::MODULE_UID, "4DI/4DO"}};
        for (const auto &[uid, name] : pages) {
            QTest::addRow("%s, default size", name) << uid << QSize(DEFAULT_WIDTH, DEFAULT_HEIGHT);
            QTest::addRow("%s, taller window", name) << uid << QSize(DEFAULT_WIDTH, DEFAULT_HEIGHT + 200);
            QTest::addRow("%s, 1600 x 1000", name) << uid << QSize(1600, 1000);
        }
    }
    void the_output_rows_fill_their_group()
    {
        QFETCH(int, uid);
        QFETCH(QSize, size);
        orlune::test::ConnectedWindow c(UNIT);
        QWidget *page = open_page(c, uid);
        QVERIFY(page);
        // The group, its output buttons and the All row of the page.
        QGroupBox *group = nullptr;
        QList<QPushButton *> buttons;
        QPushButton *all_on = nullptr;
        auto take = [&](auto *p) {
            if (!p)
                return false;
            group = p->output_group;
            buttons = p->buttons;
            all_on = p->all_on_btn;
            return true;
        };
        QVERIFY(take(qobject_cast<Do24Panel *>(page)) || take(qobject_cast<Ro14Panel *>(page))
                || take(qobject_cast<Dido12Panel *>(page)) || take(qobject_cast<Dido4Panel *>(page)));
        QVERIFY(group && all_on && !buttons.isEmpty());
        c.window->resize(size);
        QTRY_COMPARE(c.window->size(), size);
        QTRY_VERIFY(buttons.last()->isVisible());
        const auto gap_below = [&] {
            QPushButton *last = buttons.last();
            return group->height() - (last->mapTo(group, QPoint(0, 0)).y() + last->height());
        };
        // The legend, the All row and the grid share the group's height:
        // under the last row is no more room than stands between the All
        // row and the first row (with the group's frame and margins), so
        // nothing packs the rows at the top of an emptier group.
        const auto gap_above = [&] { return top_of(buttons[0], page) - (top_of(all_on, page) + all_on->height()); };
        QTRY_VERIFY2(gap_below() <= gap_above() + 24,
                     qPrintable(QStringLiteral("%1 px of empty group under the last row, %2 px above the first (group %3 px)")
                                    .arg(gap_below())
                                    .arg(gap_above())
                                    .arg(group->height())));
    }

    // The 48DI page is laid out on the panel itself: the only scroll area is
    // that of the input grid, whose vertical bar shows where the grid is
    // taller than its room; there is no sideways bar.
    void the_48di_page_has_one_vertical_scroll_bar()
    {
        orlune::test::ConnectedWindow c(UNIT);
        auto *page = qobject_cast<Di48Panel *>(open_page(c, di48::MODULE_UID));
        QVERIFY(page);
        const QList<QScrollArea *> areas = page->findChildren<QScrollArea *>();
        QCOMPARE(areas.size(), 1);
        QCOMPARE(areas.first(), page->_di_scroll);
        int vertical = 0;
        for (QScrollBar *bar : page->findChildren<QScrollBar *>())
            if (bar->isVisible()) {
                QCOMPARE(bar->orientation(), Qt::Vertical);
                ++vertical;
            }
        QCOMPARE(vertical, 1);
        QVERIFY(page->_di_scroll->verticalScrollBar()->maximum() > 0);
    }
};

QTEST_MAIN(TestDigitalPagesLayout)
#include "test_digital_pages_layout.moc"
