// The rules the digital-input panels share, as tables across the modules:
// closing a panel ends its worker, which writes are read back, the look of
// inputs whose state is unknown, and the layout at the usual window widths
// (no button narrower than its caption, the four-input pages scroll), the
// look of each module's two-counter grid and of each module's input tiles.

#include "loopback_device.h"
#include "recorded_boxes.h"
#include "window_fixture.h"

#include "modbus/link_description.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/digital/panel_12di12do.h"
#include "panels/digital/panel_24di.h"
#include "panels/digital/panel_24di24do.h"
#include "panels/digital/panel_2di.h"
#include "panels/digital/panel_48di.h"
#include "panels/digital/panel_4di4do.h"
#include "panels/digital/panel_4di4do_pnp.h"
#include "panels/digital/panel_8di.h"
#include "panels/uio/panel_uio444.h"
#include "panels/uio/panel_uio444_worker.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QDialog>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>
#include <mutex>

using namespace orlune;
using orlune::test::LoopbackDevice;
using Boxes = orlune::test::RecordedBoxes;

namespace {

constexpr int UNIT = 4;

std::unique_ptr<HostPanel> make_panel(const QString &module)
{
    if (module == QLatin1String("2di"))
        return std::make_unique<Di2Panel>();
    if (module == QLatin1String("8di"))
        return std::make_unique<Di8Panel>();
    if (module == QLatin1String("24di"))
        return std::make_unique<Di24Panel>();
    if (module == QLatin1String("48di"))
        return std::make_unique<Di48Panel>();
    if (module == QLatin1String("4di4do"))
        return std::make_unique<Dido4Panel>();
    if (module == QLatin1String("pnp"))
        return std::make_unique<Dido4PnpPanel>();
    if (module == QLatin1String("24di24do"))
        return std::make_unique<Di24d24Panel>();
    if (module == QLatin1String("12di12do"))
        return std::make_unique<Dido12Panel>();
    if (module == QLatin1String("uio444"))
        return std::make_unique<Uio444_20maPanel>();
    return {};
}

// A loopback module with every request recorded, a client on it and a panel.
struct Rig {
    explicit Rig(const QString &module) : panel(make_panel(module)) {}
    ~Rig()
    {
        if (panel)
            panel->detach_client();
        if (client)
            client->close();
    }
    bool open(double timeout_s = 0.3)
    {
        if (!panel || !dev.start())
            return false;
        dev.set_request_hook([this](int fc, int addr) {
            std::lock_guard<std::mutex> lock(m);
            seen.append({fc, addr});
        });
        client = make_modbus_client(dev.link(timeout_s));
        return client->connect();
    }
    int count(int fc, int addr)
    {
        std::lock_guard<std::mutex> lock(m);
        return int(seen.count({fc, addr}));
    }
    int total()
    {
        std::lock_guard<std::mutex> lock(m);
        return int(seen.size());
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m);
        seen.clear();
    }
    QList<QPair<int, int>> log()
    {
        std::lock_guard<std::mutex> lock(m);
        return seen;
    }
    LoopbackDevice dev{LoopbackDevice::Framing::Tcp, UNIT};
    ModbusClientPtr client;
    std::unique_ptr<HostPanel> panel;
    std::mutex m;
    QList<QPair<int, int>> seen;
};

// The grid that holds w, and w's row and column in it.
struct GridCell {
    QGridLayout *grid = nullptr;
    int row = -1, column = -1;
};
GridCell cell_of(QWidget *root, QWidget *w)
{
    for (QGridLayout *g : root->findChildren<QGridLayout *>()) {
        const int index = g->indexOf(w);
        if (index < 0)
            continue;
        GridCell c{g};
        int row_span = 0, column_span = 0;
        g->getItemPosition(index, &c.row, &c.column, &row_span, &column_span);
        return c;
    }
    return {};
}

QList<QLabel *> indicators_of(HostPanel *panel)
{
    if (auto *p = qobject_cast<Di24d24Panel *>(panel))
        return p->indicators;
    if (auto *p = qobject_cast<DigitalInputModulePanel *>(panel))
        return p->di_status_labels.values();
    return {};
}

} // namespace

class TestDigitalInputPanels : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    // Closing a panel ends its worker (bounded wait) and detaches it; nothing
    // reaches the module afterwards, and a later attach gets a live worker.
    void closing_ends_the_worker_data()
    {
        QTest::addColumn<QString>("module");
        for (const char *m : {"2di", "8di", "24di", "48di"})
            QTest::newRow(m) << QString::fromLatin1(m);
    }

    void closing_ends_the_worker()
    {
        QFETCH(QString, module);
        Boxes boxes;
        Rig rig(module);
        QVERIFY(rig.open());
        rig.panel->attach_client(rig.client, UNIT, QStringLiteral("tcp"), 20);
        QTRY_VERIFY_WITH_TIMEOUT(rig.count(2, 0) >= 2, 3000);
        QVERIFY(rig.panel->close());
        QVERIFY(!rig.panel->worker_thread() || !rig.panel->worker_thread()->isRunning());
        auto *status = static_cast<PanelStatusBase *>(rig.panel.get());
        QVERIFY(!status->connected);
        QVERIFY(!status->client);
        rig.clear();
        QTest::qWait(300);
        QCOMPARE(rig.total(), 0);
        rig.panel->attach_client(rig.client, UNIT, QStringLiteral("tcp"), 20);
        QVERIFY(rig.panel->worker_thread() && rig.panel->worker_thread()->isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(rig.count(2, 0) >= 1, 3000);
    }

    // After a good mode or pulses-per-revolution write the 2DI reads its
    // details again at once; the 4DI/4DO, PNP and universal panels do not
    // (the universal panel re-reads its configuration blocks, not the
    // details).
    void configuration_writes_and_read_back_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<bool>("ppr");
        QTest::addColumn<bool>("read_back");

        QTest::newRow("2di mode") << "2di" << false << true;
        QTest::newRow("2di ppr") << "2di" << true << true;
        QTest::newRow("4di4do mode") << "4di4do" << false << false;
        QTest::newRow("4di4do ppr") << "4di4do" << true << false;
        QTest::newRow("pnp mode") << "pnp" << false << false;
        QTest::newRow("pnp ppr") << "pnp" << true << false;
        QTest::newRow("uio444 mode") << "uio444" << false << false;
        QTest::newRow("uio444 ppr") << "uio444" << true << false;
    }

    void configuration_writes_and_read_back()
    {
        QFETCH(QString, module);
        QFETCH(bool, ppr);
        QFETCH(bool, read_back);
        Boxes boxes;
        Rig rig(module);
        QVERIFY(rig.open());
        rig.panel->attach_client(rig.client, UNIT, QStringLiteral("tcp"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.count(2, 0) >= 1, 3000);
        // Only the write and what follows it from now on.
        for (QTimer *t : rig.panel->findChildren<QTimer *>())
            if (t->interval() == 2000)
                t->stop();
        QTest::qWait(100);
        rig.clear();
        auto *di = dynamic_cast<digital_input_panel *>(rig.panel.get());
        QVERIFY(di);
        if (ppr)
            di->_emit_write_di_ppr(0, 25);
        else
            di->_emit_write_di_mode(0, 2);
        const int reg = ppr ? 810 : 800;
        QTRY_COMPARE_WITH_TIMEOUT(rig.dev.holding(reg, 1).value(0), quint16(ppr ? 25 : 2), 3000);
        QTest::qWait(400);
        QCOMPARE(rig.count(6, reg), 1);
        QCOMPARE(rig.count(3, 800) > 0, read_back);
        QVERIFY(boxes.seen.isEmpty());
    }

    // A mode or pulses-per-revolution write pressed in the input mode dialog
    // while a details pass is under way (100 ms answers): the details record
    // the panel takes after the write's outcome is read after the write (a
    // mode read follows the write on the wire), and it carries the written
    // value, so the labels show the new mode's kind of value and the open
    // dialog keeps the written choice; no record of the old mode comes after
    // the outcome. The universal module's inputs read inside its worker's
    // pass the same way: the pass the write went into reads again after it.
    void a_settings_write_during_a_details_pass_shows_what_was_written_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<int>("input");
        QTest::addColumn<int>("offset");
        QTest::addColumn<bool>("ppr");
        QTest::addColumn<int>("within_ms");  // the written value shown this soon after the outcome

        QTest::newRow("2di mode") << "2di" << 1 << 0 << false << 2500;
        QTest::newRow("2di ppr") << "2di" << 2 << 1 << true << 2500;
        QTest::newRow("8di mode") << "8di" << 1 << 0 << false << 2500;
        QTest::newRow("24di mode") << "24di" << 5 << 2 << false << 3500;
        QTest::newRow("48di mode") << "48di" << 25 << 0 << false << 3500;
        QTest::newRow("48di ppr") << "48di" << 29 << 2 << true << 3500;
        QTest::newRow("12di12do mode") << "12di12do" << 2 << 1 << false << 3500;
        QTest::newRow("uio444 mode") << "uio444" << 1 << 0 << false << 3500;
    }

    void a_settings_write_during_a_details_pass_shows_what_was_written()
    {
        QFETCH(QString, module);
        QFETCH(int, input);
        QFETCH(int, offset);
        QFETCH(bool, ppr);
        QFETCH(int, within_ms);
        constexpr int FC_HOLDING = 3, FC_WRITE = 6;
        const int mode_reg = 800 + offset, ppr_reg = 810 + offset;
        const int written = ppr ? 360 : 1;  // speed: revolutions per second and per minute
        Boxes boxes;
        Rig rig(module);
        QVERIFY(rig.open(2.0));
        rig.dev.set_holding(800, {0, 0, 0, 0});
        rig.dev.set_holding(810, {100, 100, 100, 100});
        rig.dev.set_input(800, {12, 12, 12, 12});
        rig.dev.set_input(810, {720, 720, 720, 720});
        rig.dev.set_reply_delay_ms(100);
        rig.panel->attach_client(rig.client, UNIT, QStringLiteral("tcp"), 60000);
        auto *di = dynamic_cast<digital_input_panel *>(rig.panel.get());
        QVERIFY(di);
        QTRY_VERIFY_WITH_TIMEOUT(di->_di_mode_read(input) == std::optional<int>(0), 10000);

        // What reaches the panel, in the order it takes it in: each details
        // record (the input's mode and pulses per revolution) and the
        // write's outcome, each looked at just after the panel took it.
        struct Seen {
            bool outcome = false;
            std::optional<int> mode, ppr;
            int combo_mode = -1;
        };
        QList<Seen> seen;
        QPointer<DiModeDialog> dialog;
        const auto combo_mode = [&dialog] {
            return dialog && dialog->combo->currentIndex() >= 0 ? dialog->combo->currentData().toInt() : -1;
        };
        QObject *panel_obj = rig.panel.get();
        const auto on_record = [&](const DiDetails &d) {
            const DiDetail one = d.value(input);
            seen.append({false, one.mode, one.ppr, combo_mode()});
        };
        const auto on_outcome = [&](int op, bool ok, const QString &) {
            if (op == (ppr ? DigitalInputWorker::OpWritePpr : DigitalInputWorker::OpWriteMode))
                seen.append({ok, std::nullopt, std::nullopt, combo_mode()});
        };
        if (auto *w = qobject_cast<DigitalInputWorker *>(rig.panel->worker())) {
            connect(w, &DigitalInputWorker::details_ready, panel_obj, on_record, Qt::QueuedConnection);
            connect(w, &PanelWorkerBase::write_done, panel_obj, on_outcome, Qt::QueuedConnection);
        } else if (auto *u = qobject_cast<Uio444Worker *>(rig.panel->worker())) {
            connect(u, &Uio444Worker::details_ready, panel_obj, on_record, Qt::QueuedConnection);
            connect(u, &PanelWorkerBase::write_done, panel_obj, on_outcome, Qt::QueuedConnection);
        } else {
            QFAIL("a digital-input worker");
        }

        bool ran = false;
        QObject scope;
        std::function<void()> when_open = [&] {
            auto *d = qobject_cast<DiModeDialog *>(QApplication::activeModalWidget());
            if (!d) {
                QTimer::singleShot(20, &scope, when_open);
                return;
            }
            ran = true;
            dialog = d;
            const auto body = [&] {
                // Pressed as the next details pass reads the register the
                // write goes to, before the values the pass reads by it.
                rig.clear();
                QTRY_VERIFY_WITH_TIMEOUT(rig.count(FC_HOLDING, ppr ? ppr_reg : mode_reg) >= 1, 5000);
                if (ppr) {
                    d->ppr_edit->setFocus();
                    d->ppr_edit->selectAll();
                    QTest::keyClick(d->ppr_edit, Qt::Key_Backspace);
                    QTest::keyClicks(d->ppr_edit, QString::number(written));
                    d->_write_ppr();
                } else {
                    const int index = d->combo->findData(written);
                    QVERIFY(index >= 0);
                    d->combo->setCurrentIndex(index);
                    Q_EMIT d->combo->activated(index);
                    d->_write_mode();
                }
                const int reg = ppr ? ppr_reg : mode_reg;
                QTRY_COMPARE_WITH_TIMEOUT(rig.dev.holding(reg, 1).value(0), quint16(written), 5000);
                const auto outcome_at = [&] {
                    for (int i = 0; i < seen.size(); ++i)
                        if (seen[i].outcome)
                            return i;
                    return -1;
                };
                QTRY_VERIFY_WITH_TIMEOUT(outcome_at() >= 0, 5000);
                QElapsedTimer since;
                since.start();
                // A record after the outcome, with the written value.
                QTRY_VERIFY_WITH_TIMEOUT(seen.size() > outcome_at() + 1, within_ms);
                QVERIFY2(since.elapsed() < within_ms, qPrintable(QString::number(since.elapsed())));
                QTest::qWait(300);
                for (int i = outcome_at() + 1; i < seen.size(); ++i) {
                    const Seen &r = seen[i];
                    QVERIFY2(r.mode == std::optional<int>(ppr ? 0 : written) &&
                                 r.ppr == std::optional<int>(ppr ? written : 100) && r.combo_mode == (ppr ? 0 : written),
                             qPrintable(QStringLiteral("record %1 after the outcome: mode %2, ppr %3, dialog %4")
                                            .arg(i - outcome_at())
                                            .arg(r.mode.value_or(-1))
                                            .arg(r.ppr.value_or(-1))
                                            .arg(r.combo_mode)));
                }
                // On the wire: the register read again after its write.
                const QList<QPair<int, int>> log = rig.log();
                const int write_at = int(log.indexOf({FC_WRITE, reg}));
                QVERIFY(write_at >= 0);
                QVERIFY(log.indexOf({FC_HOLDING, reg}, write_at + 1) > write_at);
                // What the panel shows: the written mode's kind of value, the
                // written choice in the dialog.
                QCOMPARE(di->_get_di_mode_cache(input), ppr ? 0 : written);
                QCOMPARE(di->_di_ppr_read(input), std::optional<int>(ppr ? written : 100));
                QCOMPARE(combo_mode(), ppr ? 0 : written);
                if (ppr) {
                    QCOMPARE(d->ppr_edit->text(), QString::number(written));
                } else {
                    const DiDetailLabels labels = di->_di_detail_label_map().value(input);
                    if (labels.rps)
                        QVERIFY2(labels.rps->text().contains(QLatin1String(" 12 rev/s")), qPrintable(labels.rps->text()));
                    if (labels.rpm)
                        QVERIFY2(labels.rpm->text().contains(QLatin1String(" 720 rev/min")),
                                 qPrintable(labels.rpm->text()));
                    QVERIFY(labels.rps || labels.rpm);
                }
            };
            body();
            d->reject();
        };
        QTimer::singleShot(0, &scope, when_open);
        di->_open_di_mode_dialog(input);
        QVERIFY2(ran, "the input mode dialog ran");
        QVERIFY(boxes.seen.isEmpty());
    }

    // While nothing is read (detached, link lost) the inputs show an unknown
    // state, not OFF: a fixed look that takes no theme colour and, on the
    // 24DI, a caption of its own; an input read as off keeps the off look.
    // The 24DI/24DO keeps its delay and latch dialogs open across a detach
    // and a close.
    void inputs_look_unknown_without_a_link_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("unknown_style");
        QTest::addColumn<bool>("own_caption");  // else the caption stays
        QTest::newRow("24di") << "24di" << Di24Panel::reset_style() << true;
        QTest::newRow("24di24do") << "24di24do" << dic::offline_indicator_style() << false;
        QTest::newRow("48di") << "48di" << dic::offline_indicator_style() << false;
    }

    void inputs_look_unknown_without_a_link()
    {
        QFETCH(QString, module);
        QFETCH(QString, unknown_style);
        QFETCH(bool, own_caption);
        Boxes boxes;
        Rig rig(module);
        QVERIFY(rig.open());
        QVector<bool> states(48, true);
        states[1] = false;
        rig.dev.set_discrete(0, states);
        rig.panel->attach_client(rig.client, UNIT, QStringLiteral("tcp"), 30);
        const QList<QLabel *> cells = indicators_of(rig.panel.get());
        QVERIFY(cells.size() > 1);
        const PanelTheme &t = theme();
        for (const QString &colour : {t.ACCENT_COLOR, t.INPUT_COLOR, t.TEXT_COLOR, t.PANEL_COLOR, t.BG_COLOR})
            QVERIFY2(!unknown_style.contains(colour, Qt::CaseInsensitive), qPrintable(colour));
        QTRY_VERIFY_WITH_TIMEOUT(cells.first()->styleSheet().contains(theme().ACCENT_COLOR), 3000);
        const QString text = cells.first()->text();
        // Input 2 is read as off: the off look, not the unknown one.
        QVERIFY(cells[1]->styleSheet() != unknown_style);
        if (own_caption) {
            QVERIFY(cells[1]->text() != Di24Panel::reset_caption(2));
            QVERIFY(text != Di24Panel::reset_caption(1));
        }
        const auto unknown_caption = [&](int i) { return own_caption ? Di24Panel::reset_caption(i + 1) : QString(); };

        auto *combined = qobject_cast<Di24d24Panel *>(rig.panel.get());
        if (combined) {
            combined->_open_latch_input_dialog();
            QVERIFY(combined->show_alarm_delay_dialog());
            QVERIFY(combined->_latch_dialog);
        }
        rig.panel->detach_client();
        for (int i = 0; i < cells.size(); ++i) {
            QCOMPARE(cells[i]->styleSheet(), unknown_style);
            if (own_caption)
                QCOMPARE(cells[i]->text(), unknown_caption(i));
        }
        if (!own_caption)
            QCOMPARE(cells.first()->text(), text);
        if (combined) {
            QVERIFY(combined->_latch_dialog && combined->_latch_dialog->isVisible());
            QVERIFY(combined->alarm_delay_dialog() && combined->alarm_delay_dialog()->isVisible());
        }

        // Back, then the module falls silent: the outage shows the same look.
        rig.panel->attach_client(rig.client, UNIT, QStringLiteral("tcp"), 30);
        QTRY_VERIFY_WITH_TIMEOUT(cells.first()->styleSheet().contains(theme().ACCENT_COLOR), 3000);
        QCOMPARE(cells.first()->text(), text);
        const QString active = combined && combined->active_label ? combined->active_label->text() : QString();
        rig.dev.set_silent(true);
        QTRY_VERIFY_WITH_TIMEOUT(rig.panel->comm_down(), 5000);
        for (int i = 0; i < cells.size(); ++i) {
            QCOMPARE(cells[i]->styleSheet(), unknown_style);
            if (own_caption)
                QCOMPARE(cells[i]->text(), unknown_caption(i));
        }
        // The count of what is on goes unknown with the states it counts.
        if (combined && combined->active_label) {
            QVERIFY2(combined->active_label->text() != active, qPrintable(active));
            QVERIFY2(combined->active_label->text().contains(QStringLiteral("--")),
                     qPrintable(combined->active_label->text()));
        }
        rig.dev.set_silent(false);

        // Closing the panel closes none of its dialogs either.
        if (combined) {
            QPointer<QDialog> latch = combined->_latch_dialog.data();
            QPointer<QWidget> delays = combined->alarm_delay_dialog();
            rig.panel->close();
            QVERIFY(latch && latch->isVisible());
            QVERIFY(delays && delays->isVisible());
            QCOMPARE(combined->_latch_dialog.data(), latch.data());
            QCOMPARE(combined->alarm_delay_dialog(), delays.data());
            latch->close();
            delays->close();
        }
    }

    // A refresh asks for the input states first, so they show without
    // waiting for the counting inputs' details and a dead link tells at
    // once. The modules that want the details at once ask for them right
    // after the states; the others leave them to the first details tick.
    void refresh_asks_for_the_states_first_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<bool>("details");
        QTest::newRow("2di") << "2di" << false;
        QTest::newRow("8di") << "8di" << false;
        QTest::newRow("24di") << "24di" << true;
        QTest::newRow("48di") << "48di" << true;
        QTest::newRow("12di12do") << "12di12do" << true;
    }

    void refresh_asks_for_the_states_first()
    {
        QFETCH(QString, module);
        QFETCH(bool, details);
        Boxes boxes;
        QStringList asked;  // outlives the panel, which reports into it
        Rig rig(module);
        QVERIFY(rig.open());
        auto *status = static_cast<PanelStatusBase *>(rig.panel.get());
        auto *di = dynamic_cast<digital_input_panel *>(rig.panel.get());
        QVERIFY(di);
        connect(status, &PanelStatusBase::_sig_poll, this, [&asked] { asked << QStringLiteral("states"); });
        connect(&di->di_requests, &DiWorkerRequests::_sig_poll_details, this,
                [&asked] { asked << QStringLiteral("details"); });
        // The host's refresh on a panel it never attached: the refresh alone
        // starts the traffic, so the first request on the bus is its own.
        QVERIFY(rig.panel->refresh(rig.client, UNIT, QStringLiteral("tcp"), 60000));
        const QStringList expected = details ? QStringList{QStringLiteral("states"), QStringLiteral("details")}
                                             : QStringList{QStringLiteral("states")};
        QCOMPARE(asked, expected);
        QTRY_VERIFY_WITH_TIMEOUT(rig.total() >= (details ? 2 : 1), 3000);
        const QList<QPair<int, int>> seen = rig.log();
        QCOMPARE(seen.first(), (QPair<int, int>{2, 0}));
        if (details)
            QTRY_VERIFY_WITH_TIMEOUT(rig.count(3, 800) >= 1, 3000);  // the first mode register
        QVERIFY(boxes.seen.isEmpty());
    }

    // In a window of the default width (1300 px) and of the window's
    // minimum width no button is narrower than its caption (a page scrolls
    // sideways instead); the four-input pages scroll, with the per-minute
    // speed above the per-second one.
    void layout_holds_at_the_usual_widths_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<int>("width");
        for (const char *m : {"2di", "8di", "24di", "48di", "4di4do", "pnp"})
            for (int w : {1300, 1024})
                QTest::addRow("%s at %d", m, w) << QString::fromLatin1(m) << w;
    }

    void layout_holds_at_the_usual_widths()
    {
        QFETCH(QString, module);
        QFETCH(int, width);
        std::unique_ptr<HostPanel> panel = make_panel(module);
        // The host's side bar and frame take about 230 px of the window.
        panel->resize(width - 230, 700);
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
        QTest::qWait(50);
        for (QPushButton *b : panel->findChildren<QPushButton *>()) {
            if (!b->isVisible() || b->text().isEmpty())
                continue;
            QVERIFY2(b->width() >= b->sizeHint().width(),
                     qPrintable(QStringLiteral("%1: %2 < %3").arg(b->text()).arg(b->width()).arg(b->sizeHint().width())));
        }
        if (module == QLatin1String("4di4do") || module == QLatin1String("pnp")) {
            auto *page = panel->findChild<QScrollArea *>();
            QVERIFY(page);
            QCOMPARE(page->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            auto *p = static_cast<Dido4Panel *>(panel.get());
            for (const DiDetailLabels *labels : {&p->di1_detail_labels, &p->di2_detail_labels}) {
                QVERIFY(labels->rpm && labels->rps);
                QVERIFY(labels->rpm->geometry().top() < labels->rps->geometry().top());
                QVERIFY(labels->state->geometry().top() < labels->rpm->geometry().top());
            }
            // The all-on/all-off row heads the outputs, at the left.
            const int bulk_bottom = p->all_on_btn->mapTo(p, QPoint(0, p->all_on_btn->height())).y();
            QVERIFY(p->all_on_btn->mapTo(p, QPoint(0, 0)).x() <= p->buttons.first()->mapTo(p, QPoint(0, 0)).x());
            for (QPushButton *b : std::as_const(p->buttons))
                QVERIFY(b->mapTo(p, QPoint(0, 0)).y() > bulk_bottom);
            // A short window reaches the buttons by scrolling.
            panel->resize(width - 230, 300);
            QTest::qWait(50);
            QVERIFY(page->verticalScrollBar()->maximum() > 0);
        }
        panel->hide();
    }

    // The tiled inputs share one set of looks; per module: the corner
    // radius, the look before the first reading (idle or off), and the look
    // once detached (the shared offline look, or the 24DI's own unknown look).
    void input_tiles_share_one_set_of_looks_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<int>("radius");
        QTest::addColumn<bool>("idle_first");
        QTest::addColumn<QString>("detached");

        QTest::newRow("24di") << "24di" << 6 << false << Di24Panel::reset_style();
        QTest::newRow("48di") << "48di" << 5 << false << dic::offline_indicator_style();
        QTest::newRow("24di24do") << "24di24do" << 6 << false << dic::offline_indicator_style();
        QTest::newRow("12di12do") << "12di12do" << 6 << true << dic::offline_indicator_style();
    }

    void input_tiles_share_one_set_of_looks()
    {
        QFETCH(QString, module);
        QFETCH(int, radius);
        QFETCH(bool, idle_first);
        QFETCH(QString, detached);
        std::unique_ptr<HostPanel> panel = make_panel(module);
        const QList<QLabel *> tiles = indicators_of(panel.get());
        QVERIFY(tiles.size() >= 2);
        const QString first = dic::tile_style(idle_first ? dic::TileLook::Idle : dic::TileLook::Off, radius);
        for (QLabel *l : tiles)
            QCOMPARE(l->styleSheet(), first);

        QList<bool> bits(tiles.size(), false);
        bits[0] = true;
        if (auto *combined = qobject_cast<Di24d24Panel *>(panel.get()))
            combined->_apply_di_status(bits);
        else
            static_cast<DigitalInputModulePanel *>(panel.get())->_apply_di_status(bits);
        QCOMPARE(tiles[0]->styleSheet(), dic::tile_style(dic::TileLook::On, radius));
        for (int i = 1; i < tiles.size(); ++i)
            QCOMPARE(tiles[i]->styleSheet(), dic::tile_style(dic::TileLook::Off, radius));

        panel->detach_client();
        for (QLabel *l : tiles)
            QCOMPARE(l->styleSheet(), detached);
    }

    // The grids with two counting inputs: a heading row, one caption and
    // state cell per input, and the details of inputs 1 and 2 in columns 3
    // and 4 beside the first four inputs. Where the modules differ: which
    // speed stands above the other, and the details' alignment and face.
    void two_counter_grids_keep_each_modules_look_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<int>("inputs");
        QTest::addColumn<bool>("rpm_first");
        QTest::addColumn<bool>("centred");
        QTest::addColumn<bool>("fixed_width_face");

        QTest::newRow("2di") << "2di" << 2 << false << true << false;
        QTest::newRow("8di") << "8di" << 8 << false << true << false;
        QTest::newRow("4di4do") << "4di4do" << 4 << true << false << true;
        QTest::newRow("pnp") << "pnp" << 4 << true << false << true;
        QTest::newRow("uio444") << "uio444" << 4 << true << false << true;
    }

    void two_counter_grids_keep_each_modules_look()
    {
        QFETCH(QString, module);
        QFETCH(int, inputs);
        QFETCH(bool, rpm_first);
        QFETCH(bool, centred);
        QFETCH(bool, fixed_width_face);
        std::unique_ptr<HostPanel> panel = make_panel(module);
        auto *di = dynamic_cast<digital_input_panel *>(panel.get());
        QVERIFY(di);

        QCOMPARE(di->_di_labels.size(), inputs);
        const GridCell first = cell_of(panel.get(), di->_di_labels.first());
        QVERIFY(first.grid);
        for (int i = 0; i < inputs; ++i) {
            const GridCell c = cell_of(panel.get(), di->_di_labels[i]);
            QCOMPARE(c.grid, first.grid);
            QCOMPARE(c.row, i + 1);
            QCOMPARE(c.column, 1);
        }
        const QList<QPair<int, QString>> headings = {
            {0, QStringLiteral("Input")}, {1, QStringLiteral("State")},
            {3, QStringLiteral("DI1 details")}, {4, QStringLiteral("DI2 details")}};
        for (const auto &[column, text] : headings) {
            QLayoutItem *item = first.grid->itemAtPosition(0, column);
            QVERIFY(item && item->widget());
            QCOMPARE(static_cast<QLabel *>(item->widget())->text(), text);
        }

        const int rpm_row = rpm_first ? 2 : 3;
        const int rps_row = rpm_first ? 3 : 2;
        int column = 3;
        for (const DiDetailLabels *labels : {&di->di1_detail_labels, &di->di2_detail_labels}) {
            const QList<QPair<QLabel *, int>> rows = {
                {labels->state, 1}, {labels->rpm, rpm_row}, {labels->rps, rps_row}, {labels->counter, 4}};
            for (const auto &[label, row] : rows) {
                QVERIFY(label);
                const GridCell c = cell_of(panel.get(), label);
                QCOMPARE(c.grid, first.grid);
                QCOMPARE(c.row, row);
                QCOMPARE(c.column, column);
                QCOMPARE(label->text(), dic::status_placeholder());
                if (centred) {
                    QCOMPARE(label->alignment(), Qt::Alignment(Qt::AlignCenter));
                } else {
                    QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
                    QCOMPARE(label->indent(), 8);
                }
                if (fixed_width_face) {
                    QCOMPARE(label->font().family(), dic::counter_font_family());
                    QCOMPARE(label->font().styleHint(), QFont::Monospace);
                    QCOMPARE(label->font().weight(), QFont::DemiBold);
                } else {
                    QCOMPARE(label->font().family(), dic::dialog_font_family());
                    QCOMPARE(label->font().weight(), QFont::Bold);
                }
            }
            ++column;
        }
    }
};

QTEST_MAIN(TestDigitalInputPanels)
#include "test_digital_input_panels.moc"
