// The energy-meter gateway panel end to end: a loopback device that answers
// like the gateway (uid 12), a main window that scans it, and the panel with
// its worker, link rule, billing tab, profiles, settings dialog and scroll
// hint against it.

#include "dlms_image.h"
#include "loopback_device.h"
#include "link_texts.h"
#include "recorded_boxes.h"
#include "worker_drain.h"
#include "window_fixture.h"

#include "panels/common/class_com_mgr.h"
#include "app/counting_modbus_client.h"
#include "app/main_window.h"
#include "base/pref_keys.h"
#include "modbus/link_description.h"
#include "panels/common/scroll_hint_overlay.h"
#include "panels/meter/panel_dlms.h"
#include "panels/meter/panel_dlms_h2.h"
#include "panels/meter/panel_dlms_worker.h"

#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace orlune;
using orlune::test::LoopbackDevice;
using Boxes = orlune::test::RecordedBoxes;
using Requests = QVector<QPair<int, int>>;

namespace {

QString cell(DlmsPanel &panel, const QString &section, int row, int column)
{
    const auto &entry = panel.section_widgets[section];
    if (row >= entry.order.size())
        return QStringLiteral("<no row>");
    const auto labels = entry.rows.value(entry.order[row]);
    return column < labels.size() ? labels[column]->text() : QStringLiteral("<no cell>");
}

struct Attached {
    LoopbackDevice dev;
    ModbusClientPtr client;
    bool open(const QByteArray &version = "V3", LoopbackDevice::Framing framing = LoopbackDevice::Framing::Tcp)
    {
        if (!dev.start())
            return false;
        test::load_gateway(dev, version);
        client = make_modbus_client(dev.link(0.3));
        return client->connect();
    }
};

// Waits until no poll of the panel is under way and its result is in: the
// worker lowers the flag after it posted the result, so once the flag is
// down the posted events hold it, and handing them out now delivers it.
// Nothing older reaches a spy made after this.
bool poll_results_in(const DlmsGatewayPanel &panel)
{
    if (!QTest::qWaitFor([&panel] { return !panel.poll_in_flight(); }, 5000))
        return false;
    QCoreApplication::sendPostedEvents();
    return true;
}

QString write_file(QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(content);
    return path;
}

} // namespace

Q_DECLARE_METATYPE(orlune::CommFailureKind)

class TestPanelDlms : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void a_new_panel_is_idle()
    {
        DlmsPanel panel;
        DlmsKt410mPanel kt;
        QCOMPARE(panel.model_combo->currentIndex(), 1);
        QCOMPARE(kt.model_combo->currentIndex(), 0);
        QCOMPARE(panel.model_combo->count(), 2);
        QVERIFY(panel._worker_class == DlmsPanel::WorkerKind::Default);
        QVERIFY(kt._worker_class == DlmsPanel::WorkerKind::Kt410m);
        QVERIFY(!panel.worker() && !panel._timer->isActive() && !panel._addr_timer->isActive());
        QVERIFY(panel._auto_model);
        QCOMPARE(panel.section_widgets.size(), 5);
        QCOMPARE(panel.combo_billing_profile->count(), 1);
        QVERIFY(panel.combo_billing_profile->itemData(0).isNull());
        QCOMPARE(panel._current_baud_index, 7);
        QCOMPARE(panel._billing_scroll->styleSheet(), panel._scroll->styleSheet());
        Boxes boxes;
        panel.btn_read_billing->click();
        panel.btn_baud->click();
        QCOMPARE(boxes.count(BoxKind::Warning), 2);
        // Both buttons say it with one pair of texts: the shared words for
        // no link.
        QCOMPARE(boxes.seen[1].title, boxes.seen[0].title);
        QCOMPARE(boxes.seen[1].text, boxes.seen[0].text);
        const LinkWords no_link = panel.link_words_for(LinkState::NoLink, &panel);
        QCOMPARE(boxes.seen[0].title, no_link.title);
        QCOMPARE(boxes.seen[0].text, no_link.text);
    }

    void a_table_is_rebuilt_only_when_its_rows_change()
    {
        DlmsPanel panel;
        const QString key = dlms::SECTION_ENERGY();
        QGridLayout *grid = panel.section_widgets[key].grid;
        panel._set_section_rows(key, {});
        QCOMPARE(grid->count(), 0);  // nothing shown yet: no header either
        const SectionRows two{{QStringLiteral("A"), 1, 0, 30, QStringLiteral("1.000")},
                              {QStringLiteral("B"), 2, 0, 30, QStringLiteral("2.000")}};
        panel._set_section_rows(key, two);
        QCOMPARE(grid->count(), 5 + 2 * 5);
        QLabel *a_value = panel.section_widgets[key].rows.value(QStringLiteral("A"))[0];
        panel._set_section_rows(key, {two[1], two[0]});  // same names: the labels stay
        QCOMPARE(panel.section_widgets[key].rows.value(QStringLiteral("A"))[0], a_value);
        QCOMPARE(a_value->text(), QStringLiteral("1"));
        panel._set_section_rows(key, {});  // rows shown, then none: the header alone remains
        QCOMPARE(grid->count(), 5);
        QVERIFY(panel.section_widgets[key].rows.isEmpty());
    }

    void scanning_opens_the_panel_which_polls_scaled_values()
    {
        Boxes boxes;
        test::ConnectedWindow c(1);
        QVERIFY(c.open([](LoopbackDevice &d) { test::load_gateway(d, "V3"); }));
        auto *panel = c.scan_as<DlmsPanel>();
        QVERIFY(panel);
        QCOMPARE(panel->_model_key, DlmsPanel::DEFAULT_MODEL_KEY());
        QTRY_COMPARE_WITH_TIMEOUT(cell(*panel, dlms::SECTION_ENERGY(), 0, 3), QStringLiteral("0.0567 Wh"), 5000);
        QCOMPARE(cell(*panel, dlms::SECTION_ENERGY(), 0, 0), QStringLiteral("567"));
        QCOMPARE(cell(*panel, dlms::SECTION_ENERGY(), 0, 1), QStringLiteral("-4"));
        QCOMPARE(cell(*panel, dlms::SECTION_ENERGY(), 0, 2), QStringLiteral("30"));  // the code, not its text
        QCOMPARE(cell(*panel, dlms::SECTION_IDENT(), 0, 3), QStringLiteral("SN-0042"));
        QCOMPARE(cell(*panel, dlms::SECTION_INSTANT(), 0, 3), QStringLiteral("49.990 Hz"));
        QVERIFY(panel->_timer->isActive());

        // Polling survives a detach and a new attach.
        panel->detach_client();
        QVERIFY(!panel->_timer->isActive());
        QCOMPARE(cell(*panel, dlms::SECTION_ENERGY(), 0, 0), QStringLiteral("567"));  // last values stay
        c.device.set_input(20, {900, 0});
        c.window->scan_modules();
        QTRY_COMPARE_WITH_TIMEOUT(cell(*panel, dlms::SECTION_ENERGY(), 0, 0), QStringLiteral("900"), 5000);
    }

    void the_model_follows_the_last_digit_of_the_version_data()
    {
        QTest::addColumn<bool>("kt410m_panel");
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<bool>("kt410m");
        QTest::newRow("1") << false << QByteArray("V1") << true;
        QTest::newRow("2") << false << QByteArray("V2") << true;
        QTest::newRow("digit then letter") << false << QByteArray("1b") << true;
        QTest::newRow("3 on the KT410M panel") << true << QByteArray("V3") << false;
        QTest::newRow("7 keeps the default") << false << QByteArray("V7") << false;
        QTest::newRow("7 keeps KT410M") << true << QByteArray("V7") << true;
        QTest::newRow("no digit") << true << QByteArray("VX") << true;
        QTest::newRow("empty") << false << QByteArray("") << false;
    }
    void the_model_follows_the_last_digit_of_the_version()
    {
        QFETCH(bool, kt410m_panel);
        QFETCH(QByteArray, version);
        QFETCH(bool, kt410m);
        Attached a;
        QVERIFY(a.open(version));
        std::unique_ptr<DlmsPanel> panel(kt410m_panel ? new DlmsKt410mPanel : new DlmsPanel);
        QSignalSpy ok(panel.get(), &HostPanel::comm_ok);
        panel->attach_client(a.client, 1, QStringLiteral("tcp"), 100);
        // The version read is the worker's: the model follows its answer,
        // and the first good poll is the model's.
        QTRY_VERIFY_WITH_TIMEOUT(ok.count() > 0, 5000);
        QCOMPARE(panel->model_combo->currentIndex(), kt410m ? 0 : 1);
        QCOMPARE(qobject_cast<DlmsKt410mWorker *>(panel->worker()) != nullptr, kt410m);
        QCOMPARE(panel->section_widgets[dlms::SECTION_INSTANT()].order.size(), kt410m ? 15 : 7);
    }

    void choosing_a_model_replaces_the_worker_until_the_next_attach()
    {
        Attached a;
        QVERIFY(a.open("V3"));
        DlmsPanel panel;
        panel.attach_client(a.client, 1, QStringLiteral("tcp"), 100);
        QTRY_COMPARE_WITH_TIMEOUT(panel.section_widgets[dlms::SECTION_ENERGY()].order.size(), 2, 5000);
        panel.model_combo->setCurrentIndex(0);
        QVERIFY(!panel._auto_model);
        QVERIFY(qobject_cast<DlmsKt410mWorker *>(panel.worker()));
        QTRY_COMPARE_WITH_TIMEOUT(panel.section_widgets[dlms::SECTION_ENERGY()].order.size(), 8, 5000);
        panel.attach_client(a.client, 1, QStringLiteral("tcp"), 100);
        QVERIFY(panel._auto_model);
        QTRY_COMPARE_WITH_TIMEOUT(panel.model_combo->currentIndex(), 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<DlmsWorker *>(panel.worker()), 5000);
    }

    // The panel's link rule as sequences of worker reports: E a counted
    // error, N a problem with a value (not counted), G a good result.
    void link_rule_data()
    {
        QTest::addColumn<QString>("events");
        QTest::addColumn<int>("lost");
        QTest::addColumn<int>("ok");
        QTest::addColumn<bool>("down");
        // What the last loss told the host of the link (E: a silence, I: an
        // answer the cycle could not use).
        QTest::addColumn<CommFailureKind>("told");
        const CommFailureKind silence = CommFailureKind::Silence, invalid = CommFailureKind::InvalidAnswer;
        QTest::newRow("one error shows nothing") << "E" << 0 << 0 << false << silence;
        QTest::newRow("two errors lose the link") << "EE" << 1 << 0 << true << silence;
        QTest::newRow("a third is reported again") << "EEE" << 2 << 0 << true << silence;
        QTest::newRow("good data in between") << "EGE" << 0 << 1 << false << silence;
        QTest::newRow("a value problem in between") << "ENE" << 0 << 0 << false << silence;
        QTest::newRow("good data ends the loss") << "EEG" << 1 << 1 << false << silence;
        QTest::newRow("after a loss two more are needed") << "EEGE" << 1 << 1 << false << silence;
        QTest::newRow("answers not valid lose it as the gateway's answer") << "II" << 1 << 0 << true << invalid;
        QTest::newRow("the error that declares it tells what it was") << "IE" << 1 << 0 << true << silence;
        QTest::newRow("an invalid answer after a silence") << "EI" << 1 << 0 << true << invalid;
    }
    void link_rule()
    {
        QFETCH(QString, events);
        QFETCH(int, lost);
        QFETCH(int, ok);
        QFETCH(bool, down);
        QFETCH(CommFailureKind, told);
        Attached a;
        QVERIFY(a.open());
        DlmsPanel panel;
        panel.attach_client(a.client, 1, QStringLiteral("tcp"), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(cell(panel, dlms::SECTION_ENERGY(), 0, 0), QStringLiteral("567"), 5000);
        QSignalSpy lost_spy(&panel, &HostPanel::comm_lost);
        QSignalSpy ok_spy(&panel, &HostPanel::comm_ok);
        // Read as the host reads it, while it serves the signal.
        QList<CommFailureKind> kinds;
        connect(&panel, &HostPanel::comm_lost, this, [&] { kinds.append(panel.comm_failure_kind()); });
        for (QChar e : events) {
            if (e == QLatin1Char('E'))
                panel._on_error(DlmsBaseWorker::energy_block_failed());
            else if (e == QLatin1Char('I'))
                panel._on_error(DlmsBaseWorker::short_answer_text(30021, 5, 6), CommFailureKind::InvalidAnswer);
            else if (e == QLatin1Char('N'))
                panel._on_error(QStringLiteral("Current: the value 5 with scaler 400 cannot be FORMATTED"));
            else
                panel._update_ui({});
        }
        QCOMPARE(lost_spy.count(), lost);
        QCOMPARE(ok_spy.count(), ok);
        QCOMPARE(panel.comm_down(), down);
        QCOMPARE(panel._timer->isActive(), !down);
        if (lost > 0) {
            QCOMPARE(lost_spy.last().first().toString(), told == CommFailureKind::InvalidAnswer
                                                             ? DlmsBaseWorker::short_answer_text(30021, 5, 6)
                                                             : DlmsBaseWorker::energy_block_failed());
            QCOMPARE(kinds.last(), told);
        }
        if (down) {
            // The panel's own status says the same while it is down.
            const QString status = panel.status_lbl->text();
            QVERIFY2(status.contains(told == CommFailureKind::InvalidAnswer ? QStringLiteral("Answer not valid")
                                                                              : QStringLiteral("No answer")),
                     qPrintable(status));
        }
        // Outside a report the panel tells no kind of its own.
        QCOMPARE(panel.comm_failure_kind(), CommFailureKind::Silence);
        if (down) {
            QCOMPARE(cell(panel, dlms::SECTION_ENERGY(), 0, 0), DlmsPanel::value_placeholder());
            QCOMPARE(cell(panel, dlms::SECTION_ENERGY(), 0, 3), DlmsPanel::value_placeholder());
        }
    }

    void non_fatal_messages()
    {
        QVERIFY(DlmsPanel::is_non_fatal_message(QStringLiteral("Could not DECODE the text")));
        QVERIFY(!DlmsPanel::is_non_fatal_message(QStringLiteral("decode failed: no response")));
        QVERIFY(!DlmsPanel::is_non_fatal_message(QString()));
        QVERIFY(!DlmsPanel::is_non_fatal_message(DlmsBaseWorker::ident_block_failed()));
    }

    // A gateway that stops answering: one comm_lost at the second failed
    // poll, blanked values, no polls while down; a refresh brings it back.
    void an_outage_end_to_end()
    {
        Attached a;
        QVERIFY(a.open());
        test::RequestLog log;
        log.attach(a.dev);
        DlmsPanel panel;
        QSignalSpy lost(&panel, &HostPanel::comm_lost);
        QSignalSpy ok(&panel, &HostPanel::comm_ok);
        panel.attach_client(a.client, 1, QStringLiteral("tcp"), 50);
        QTRY_COMPARE_WITH_TIMEOUT(cell(panel, dlms::SECTION_ENERGY(), 0, 0), QStringLiteral("567"), 5000);
        a.dev.set_exception(4);
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 5000);
        QCOMPARE(lost.first().first().toString(), DlmsBaseWorker::ident_block_failed());
        QVERIFY(panel.comm_down());
        QVERIFY(!panel._timer->isActive());
        QCOMPARE(cell(panel, dlms::SECTION_INSTANT(), 0, 3), DlmsPanel::value_placeholder());
        QTest::qWait(150);
        log.take();
        QTest::qWait(300);
        QCOMPARE(log.size(), 0);
        QCOMPARE(lost.count(), 1);

        a.dev.set_exception(0);
        const int oks = ok.count();
        QVERIFY(panel.refresh(nullptr, std::nullopt, std::nullopt, std::nullopt));
        QTRY_VERIFY_WITH_TIMEOUT(ok.count() > oks, 5000);
        QCOMPARE(cell(panel, dlms::SECTION_ENERGY(), 0, 0), QStringLiteral("567"));
        QVERIFY(!panel.comm_down());
        QVERIFY(panel._timer->isActive());
    }

    // Taken over a gateway fallen silent (the newest request of the link
    // unanswered, no loss counted yet): its version read, on the worker's
    // thread, is the second silence in a row, so the loss comes with it
    // and the first poll stays home. Nothing looks good on the way, and
    // nothing tells the host the link is.
    void a_silent_gateway_taken_is_lost_at_its_first_poll()
    {
        Attached a;
        QVERIFY(a.open());
        auto client = std::make_shared<CountingModbusClient>(a.client, [] { return 0; });
        a.dev.set_silent(true);
        QVERIFY(client->read_holding_registers(0, 1, 1).is_timeout());
        DlmsPanelH2 panel;
        QSignalSpy lost(&panel, &HostPanel::comm_lost);
        QSignalSpy ok(&panel, &HostPanel::comm_ok);
        const auto online = [&panel] {
            return panel.status_lbl->text().startsWith(QStringLiteral("Online")) ||
                   panel.title_label()->text().contains(QStringLiteral("ONLINE"));
        };
        const int before = a.dev.request_count();
        panel.attach_client(client, 1, QStringLiteral("tcp"), 60000);
        QVERIFY(!online());
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 5000);
        // The version read, nothing more.
        QCOMPARE(a.dev.request_count() - before, 1);
        QCOMPARE(ok.count(), 0);
        QVERIFY(panel.comm_down());
        QVERIFY(!online());
        QVERIFY(panel.status_lbl->text().contains(QStringLiteral("No answer")));
    }

    // Both gateway panels: the Refresh button asks a silent gateway, and two
    // of its polls left unanswered declare the loss. Pressed while the link
    // is lost, it asks once more and the loss holds (nothing that waits for
    // the link may go out meanwhile); its silence is told again. Once the
    // gateway answers, the refresh's answer ends the loss: one comm_ok, the
    // polls run again.
    void the_refresh_button_holds_a_loss_until_an_answer_data()
    {
        QTest::addColumn<bool>("h2");
        QTest::newRow("hw 3") << false;
        QTest::newRow("hw 1/2") << true;
    }
    void the_refresh_button_holds_a_loss_until_an_answer()
    {
        QFETCH(bool, h2);
        Attached a;
        QVERIFY(a.open());
        std::unique_ptr<DlmsGatewayPanel> panel(h2 ? static_cast<DlmsGatewayPanel *>(new DlmsPanelH2)
                                                   : new DlmsPanel);
        QSignalSpy lost(panel.get(), &HostPanel::comm_lost);
        QSignalSpy ok(panel.get(), &HostPanel::comm_ok);
        // Polls one minute apart: the button's are the only ones here.
        panel->attach_client(a.client, 1, QStringLiteral("tcp"), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(ok.count(), 1, 5000);
        QVERIFY(poll_results_in(*panel));
        ok.clear();

        a.dev.set_silent(true);
        panel->refresh_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(panel->_error_count, 1, 5000);
        QVERIFY(!panel->comm_down());
        QVERIFY(poll_results_in(*panel));
        panel->refresh_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 5000);
        QVERIFY(panel->link_lost());
        QVERIFY(!panel->is_polling());
        QVERIFY(poll_results_in(*panel));

        const int asked = a.dev.request_count();
        panel->refresh_btn->click();
        QVERIFY(panel->comm_down());
        QVERIFY(panel->link_lost());
        QVERIFY(panel->link_refuses_requests());
        QTRY_VERIFY_WITH_TIMEOUT(a.dev.request_count() > asked, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 2, 5000);
        QVERIFY(panel->link_lost());
        QVERIFY(!panel->is_polling());
        QCOMPARE(ok.count(), 0);
        QVERIFY(poll_results_in(*panel));

        a.dev.set_silent(false);
        panel->refresh_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(ok.count(), 1, 5000);
        QVERIFY(!panel->comm_down());
        QVERIFY(!panel->link_lost());
        QVERIFY(panel->is_polling());
        QVERIFY(poll_results_in(*panel));
        QCOMPARE(ok.count(), 1);
        QCOMPARE(lost.count(), 2);
        panel->detach_client();
    }

    // The billing ready flag and record count are states the gateway gave
    // at the last billing read: while the link is lost, with the records
    // blanked, they show unknown as a new panel shows them, and the next
    // billing read shows them again, also after the host's refresh handed
    // the panel a new client.
    void billing_state_is_unknown_in_an_outage_data()
    {
        QTest::addColumn<bool>("new_client");
        QTest::newRow("refresh") << false;
        QTest::newRow("refresh with a new client") << true;
    }
    void billing_state_is_unknown_in_an_outage()
    {
        QFETCH(bool, new_client);
        Boxes boxes;
        Attached a;
        QVERIFY(a.open());
        test::load_billing(a.dev, 3);
        DlmsPanel panel;
        const DlmsPanel fresh;
        const QStringList unknown{fresh.lbl_coil_status->text(), fresh.lbl_coil_status->styleSheet(),
                                  fresh.lbl_billing_count->text(), fresh.lbl_billing_count->styleSheet()};
        const auto badges = [&panel] {
            return QStringList{panel.lbl_coil_status->text(), panel.lbl_coil_status->styleSheet(),
                               panel.lbl_billing_count->text(), panel.lbl_billing_count->styleSheet()};
        };
        const auto read_billing = [&panel] {
            panel.tab_widget->setCurrentIndex(1);
            panel.btn_read_billing->click();
            QVERIFY(QTest::qWaitFor([&panel] { return panel.btn_read_billing->isEnabled(); }, 5000));
            panel.tab_widget->setCurrentIndex(0);
        };
        panel.attach_client(a.client, 1, QStringLiteral("tcp"), 50);
        QTRY_COMPARE_WITH_TIMEOUT(cell(panel, dlms::SECTION_ENERGY(), 0, 0), QStringLiteral("567"), 5000);
        read_billing();
        const QStringList known = badges();
        QCOMPARE(known.at(0), QStringLiteral("Billing data ready"));
        QCOMPARE(known.at(2), QStringLiteral("Records: 3"));
        QCOMPARE(cell(panel, dlms::SECTION_BILLING(), 0, 3), QStringLiteral("1.000 Wh"));

        a.dev.set_exception(4);
        QTRY_VERIFY_WITH_TIMEOUT(panel.comm_down(), 5000);
        QCOMPARE(cell(panel, dlms::SECTION_BILLING(), 0, 3), DlmsPanel::value_placeholder());
        QCOMPARE(badges(), unknown);

        a.dev.set_exception(0);
        ModbusClientPtr client;
        if (new_client) {
            client = make_modbus_client(a.dev.link(0.3));
            QVERIFY(client->connect());
        }
        QVERIFY(panel.refresh(client, std::nullopt, std::nullopt, 50));
        QTRY_VERIFY_WITH_TIMEOUT(!panel.comm_down(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(cell(panel, dlms::SECTION_ENERGY(), 0, 0), QStringLiteral("567"), 5000);
        // The polls do not read them: unknown until the billing is read.
        QCOMPARE(badges(), unknown);
        read_billing();
        QCOMPARE(badges(), known);
        QCOMPARE(cell(panel, dlms::SECTION_BILLING(), 0, 3), QStringLiteral("1.000 Wh"));
        QVERIFY(boxes.seen.isEmpty());
        panel.detach_client();
    }

    // A refresh that names another unit hands it to the worker.
    void refresh_reconfigures_the_worker()
    {
        LoopbackDevice dev(LoopbackDevice::Framing::RtuOverTcp, 5);
        QVERIFY(dev.start());
        test::load_gateway(dev);
        ModbusClientPtr client = make_modbus_client(dev.link(0.2));
        QVERIFY(client->connect());
        DlmsPanel panel;
        QSignalSpy lost(&panel, &HostPanel::comm_lost);
        panel.attach_client(client, 7, QStringLiteral("rtu"), 50);  // nobody at unit 7
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 5000);
        QVERIFY(panel.refresh(nullptr, 5, std::nullopt, 50));
        QTRY_COMPARE_WITH_TIMEOUT(cell(panel, dlms::SECTION_ENERGY(), 0, 0), QStringLiteral("567"), 5000);
    }

    // With a slow gateway and a 0 ms interval polls never queue up: once the
    // timer stops, at most the cycle under way still reaches the bus.
    void polls_never_pile_up()
    {
        Attached a;
        QVERIFY(a.open());
        test::RequestLog log;
        log.attach(a.dev);
        a.dev.set_reply_delay_ms(20);
        DlmsPanel panel;
        QSignalSpy ok(&panel, &HostPanel::comm_ok);
        panel.attach_client(a.client, 1, QStringLiteral("tcp"), 0);
        QTRY_VERIFY_WITH_TIMEOUT(ok.count() >= 2, 5000);
        QTest::qWait(300);
        panel.stop_polling();
        const int at_stop = log.size();
        QTest::qWait(600);
        QVERIFY2(log.size() - at_stop <= 7, qPrintable(QString::number(log.size() - at_stop)));
    }

    void billing_read_and_profiles()
    {
        Boxes boxes;
        Attached a;
        QVERIFY(a.open());
        test::load_billing(a.dev, 31);
        test::RequestLog log;
        log.attach(a.dev);
        DlmsPanel panel;
        panel.attach_client(a.client, 1, QStringLiteral("tcp"), 100);
        QTRY_COMPARE_WITH_TIMEOUT(cell(panel, dlms::SECTION_ENERGY(), 0, 0), QStringLiteral("567"), 5000);
        panel.tab_widget->setCurrentIndex(1);
        QVERIFY(!panel._timer->isActive());
        QTest::qWait(250);
        log.take();

        panel.btn_read_billing->click();
        QVERIFY(!panel.btn_read_billing->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(panel.btn_read_billing->isEnabled(), 5000);
        QCOMPARE(log.take(), (QVector<QPair<int, int>>{{1, 0}, {4, 199}, {4, 200}, {4, 260}, {4, 500}, {4, 560}}));
        QVERIFY(panel.lbl_billing_msg->text().contains(QStringLiteral("31")));
        QVERIFY(panel.lbl_billing_count->text().contains(QStringLiteral("31")));
        const QString billing = dlms::SECTION_BILLING();
        QCOMPARE(panel.section_widgets[billing].order.size(), 31);
        QCOMPARE(cell(panel, billing, 0, 3), QStringLiteral("1.000 Wh"));
        QCOMPARE(cell(panel, billing, 0, 4), DlmsPanel::description_placeholder());
        {
            // In a narrow window the register names scroll, they are not cut.
            panel.resize(700, 500);
            panel.show();
            QVERIFY(QTest::qWaitForWindowExposed(&panel));
            QGridLayout *grid = panel.section_widgets[billing].grid;
            auto *reg = qobject_cast<QLabel *>(grid->itemAtPosition(1, 2)->widget());
            QVERIFY(reg);
            QTRY_VERIFY(reg->width() >= reg->sizeHint().width());
            panel.hide();
        }

        // Profiles relabel the rows by position; their texts are shown as plain text.
        QTemporaryDir dir;
        const QString json = write_file(dir, QStringLiteral("t.json"),
                                        R"({"profile_name": "Tariff %2", "parameters": [)"
                                        R"({"obis": "1.8.0", "desc": "<b>Import</b>"},)"
                                        R"({"obis": "<i>2.8.0</i>", "desc": ""}]})");
        QString next = json;
        panel.profile_file_picker = [&next] { return next; };
        panel.btn_import_profile->click();
        QCOMPARE(panel.combo_billing_profile->count(), 2);
        QCOMPARE(panel.combo_billing_profile->currentIndex(), 1);
        QLabel *desc0 = panel.section_widgets[billing].rows.value(panel.section_widgets[billing].order[0])[4];
        QLabel *desc1 = panel.section_widgets[billing].rows.value(panel.section_widgets[billing].order[1])[4];
        QCOMPARE(desc0->text(), QStringLiteral("1.8.0 - <b>Import</b>"));
        QCOMPARE(desc0->textFormat(), Qt::PlainText);
        QCOMPARE(desc1->text(), DlmsPanel::description_placeholder());
        QVERIFY(desc1->toolTip().contains(QStringLiteral("&lt;i&gt;2.8.0")));
        QCOMPARE(cell(panel, billing, 2, 4), DlmsPanel::description_placeholder());
        // A profile's own name is shown as it stands, never read as a placeholder.
        QVERIFY(panel.lbl_profile_status->text().contains(QStringLiteral("Tariff %2 (2 ")));
        QCOMPARE(panel.combo_billing_profile->itemText(1), QStringLiteral("Tariff %2 (2)"));

        const QString csv = write_file(dir, QStringLiteral("m.csv"),
                                       "obis_code,Description\r\n9.9.9,Nine\r\n8.8.8,Eight\r\n7.7.7,Seven\r\n");
        next = csv;
        panel.btn_import_profile->click();
        QCOMPARE(panel.combo_billing_profile->count(), 3);
        QCOMPARE(desc0->text(), QStringLiteral("9.9.9 - Nine"));
        QCOMPARE(cell(panel, billing, 2, 4), QStringLiteral("7.7.7 - Seven"));

        next = json;  // already listed: selected, not added again
        panel.btn_import_profile->click();
        QCOMPARE(panel.combo_billing_profile->count(), 3);
        QCOMPARE(desc0->text(), QStringLiteral("1.8.0 - <b>Import</b>"));

        panel.combo_billing_profile->setCurrentIndex(0);
        QCOMPARE(desc0->text(), DlmsPanel::description_placeholder());
        QVERIFY(desc1->toolTip().isEmpty());
        QCOMPARE(boxes.count(BoxKind::Warning) + boxes.count(BoxKind::Critical), 0);

        next = write_file(dir, QStringLiteral("empty.json"), "[]");
        panel.btn_import_profile->click();
        QCOMPARE(boxes.count(BoxKind::Warning), 1);
        next = write_file(dir, QStringLiteral("broken.json"), "{");
        panel.btn_import_profile->click();
        QCOMPARE(boxes.count(BoxKind::Critical), 1);
        QCOMPARE(panel.combo_billing_profile->count(), 3);

        // Back on the live tab polling starts again at once.
        panel.tab_widget->setCurrentIndex(0);
        QVERIFY(panel._timer->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(log.size() > 0, 3000);

        // A detach gives the billing widgets back their idle look.
        panel.btn_read_billing->setEnabled(false);
        const QPointer<QObject> worker = panel.worker();
        panel.detach_client();
        QVERIFY(panel.btn_read_billing->isEnabled());
        QVERIFY(panel.lbl_billing_msg->text().isEmpty());

        // With no client the read asks nothing, though the gateway is
        // there; its box is the settings button's.
        // A poll sent before the detach has ended.
        if (worker)
            QVERIFY(orlune::test::drain_worker(worker));
        log.take();
        QSignalSpy asked(&panel, &DlmsPanel::_sig_read_billing);
        const int before = boxes.seen.size();
        panel.btn_read_billing->click();
        panel.btn_baud->click();
        QCOMPARE(asked.count(), 0);
        QCOMPARE(boxes.seen.size(), before + 2);
        QCOMPARE(boxes.seen[before].kind, BoxKind::Warning);
        QCOMPARE(boxes.seen[before].title, boxes.seen[before + 1].title);
        QCOMPARE(boxes.seen[before].text, boxes.seen[before + 1].text);
        QVERIFY(panel.btn_read_billing->isEnabled());
        QVERIFY(panel.lbl_billing_msg->text().isEmpty());
        QTest::qWait(300);
        QCOMPARE(log.size(), 0);
    }

    // A billing request the gateway answers without what was asked: the
    // line names what it did (refused, with the exception; an answer that
    // is not valid, with the reason), the read stops there, and the line
    // and the badges stay until the next read. A record count not read is
    // not known, never "No records". `fault` strikes the request at `at`
    // (function 4) alone.
    void a_billing_read_the_gateway_turns_down_says_what_it_did_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("at");
        QTest::addColumn<Requests>("requests");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("said");
        const Requests to_count{{1, 0}, {4, 199}};
        const Requests to_values{{1, 0}, {4, 199}, {4, 200}};
        const Requests to_scalers{{1, 0}, {4, 199}, {4, 200}, {4, 500}};
        QTest::newRow("record count refused")
            << "refused" << 199 << to_count << "Records: -"
            << "The number of billing records is not known. The module refused the read of the billing record count "
               "at IR 30200: Modbus exception 2: Illegal data address";
        QTest::newRow("record count under another transaction id")
            << "shifted" << 199 << to_count << "Records: -"
            << "The number of billing records is not known. The module's answer to the read of the billing record "
               "count at IR 30200 is not valid: Reply for transaction";
        QTest::newRow("values refused")
            << "refused" << 200 << to_values << "Records: 3"
            << "Billing read failed: The module refused the read of the billing values at IR 30201-30206: Modbus "
               "exception 2: Illegal data address";
        QTest::newRow("values under another transaction id")
            << "shifted" << 200 << to_values << "Records: 3"
            << "Billing read failed: The module's answer to the read of the billing values at IR 30201-30206 is not "
               "valid: Reply for transaction";
        QTest::newRow("scalers refused")
            << "refused" << 500 << to_scalers << "Records: 3"
            << "Billing read failed: The module refused the read of the billing scalers and units at IR 30501-30506: "
               "Modbus exception 2: Illegal data address";
        QTest::newRow("scalers answered short")
            << "short" << 500 << to_scalers << "Records: 3"
            << "Billing read failed: The module's answer to the read of the billing scalers and units at IR "
               "30501-30506 is not valid: The device answered 4 of 6 registers";
    }
    void a_billing_read_the_gateway_turns_down_says_what_it_did()
    {
        QFETCH(QString, fault);
        QFETCH(int, at);
        QFETCH(Requests, requests);
        QFETCH(QString, badge);
        QFETCH(QString, said);
        Boxes boxes;
        Attached a;
        QVERIFY(a.open());
        test::load_billing(a.dev, 3);
        test::RequestLog log;
        log.attach(a.dev);
        DlmsPanel panel;
        panel.attach_client(a.client, 1, QStringLiteral("tcp"), 100);
        QTRY_COMPARE_WITH_TIMEOUT(cell(panel, dlms::SECTION_ENERGY(), 0, 0), QStringLiteral("567"), 5000);
        panel.tab_widget->setCurrentIndex(1);
        QVERIFY(poll_results_in(panel));
        log.take();
        LoopbackDevice *dev = &a.dev;
        if (fault == QLatin1String("refused")) {
            dev->set_refusal([at](int fc, int address) { return fc == 4 && address == at ? 2 : 0; });
        } else {
            dev->set_request_hook([dev, fault, at](int fc, int address) {
                const bool hit = fc == 4 && address == at;
                if (fault == QLatin1String("shifted"))
                    dev->set_reply_transaction_shift(hit ? 1 : 0);
                else
                    dev->set_reply_word_limit(hit ? 4 : 0);
            });
        }
        QSignalSpy lost_spy(&panel, &HostPanel::comm_lost);

        panel.btn_read_billing->click();
        QTRY_VERIFY_WITH_TIMEOUT(panel.btn_read_billing->isEnabled(), 8000);
        dev->set_request_hook({});
        dev->set_refusal({});
        QCOMPARE(log.take(), requests);
        const QString line = panel.lbl_billing_msg->text();
        QVERIFY2(line.contains(said), qPrintable(line));
        QVERIFY2(!line.contains(QStringLiteral("could not be read")), qPrintable(line));
        QCOMPARE(panel.lbl_billing_count->text(), badge);
        QCOMPARE(panel.lbl_coil_status->text(), QStringLiteral("Billing data ready"));
        QCOMPARE(panel.section_widgets[dlms::SECTION_BILLING()].order.size(), 0);
        // The gateway answered: the link holds.
        QVERIFY(!panel.link_lost());
        QCOMPARE(lost_spy.count(), 0);
        // What the read said stands until the next one.
        QVERIFY(!QTest::qWaitFor(
            [&] { return panel.lbl_billing_msg->text() != line || panel.lbl_billing_count->text() != badge; }, 2000));
        QCOMPARE(boxes.seen.size(), 0);
    }

    // A billing line of several lines (the words for a link it could not
    // use) grows downward: the badges beside it keep their own height at
    // the top of the row, and stay at its left.
    void the_billing_line_grows_down_beside_the_badges()
    {
        DlmsPanel panel;
        panel.resize(760, 600);
        panel.tab_widget->setCurrentIndex(1);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel._on_billing_unanswered(ModbusResult::timeout(), QStringLiteral("the billing ready flag at coil 1"));
        QLabel *line = panel.lbl_billing_msg;
        QVERIFY2(line->text().size() > 150, qPrintable(line->text()));
        const int one_line = line->fontMetrics().lineSpacing();
        QTRY_VERIFY(line->height() >= 3 * one_line);
        for (QLabel *badge : {panel.lbl_coil_status, panel.lbl_billing_count, panel.lbl_profile_status}) {
            QCOMPARE(badge->height(), badge->sizeHint().height());
            QCOMPARE(badge->y(), line->y());
            QVERIFY(badge->x() < line->x());
        }
    }

    void the_settings_dialog_reads_100_to_102_and_writes_101_and_102()
    {
        Boxes boxes;
        test::ConnectedWindow c(1);
        QVERIFY(c.open([](LoopbackDevice &d) { test::load_gateway(d, "V3"); }));
        auto *panel = c.scan_as<DlmsPanel>();
        QVERIFY(panel);
        c.device.set_holding(100, {1, 13, 5});
        test::RequestLog log;
        log.attach(c.device);
        panel->btn_baud->click();
        BaudParityDialog *dlg = panel->_baud_parity_dialog();
        QVERIFY(dlg);
        QVERIFY(!panel->_timer->isActive());
        QVERIFY(!dlg->extra_widget->isVisibleTo(dlg));
        QTRY_COMPARE_WITH_TIMEOUT(dlg->baud_index_combo->currentIndex(), 13, 3000);
        QCOMPARE(dlg->parity_index_combo->currentIndex(), 5);
        bool read_block = false;
        for (const auto &r : log.take())
            read_block |= r == QPair<int, int>(3, 100);
        QVERIFY(read_block);

        dlg->baud_index_combo->setCurrentIndex(9);
        dlg->parity_index_combo->setCurrentIndex(2);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->request_under_way(), 5000);
        dlg->_write_baud_only();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->request_under_way(), 5000);
        QCOMPARE(c.device.holding(100, 3), (QVector<quint16>{1, 9, 2}));
        dlg->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!panel->_baud_parity_dialog(), 2000);
        QVERIFY(!panel->_addr_timer->isActive());
        QVERIFY(panel->_timer->isActive());
    }

    // Closing the settings dialog restarts the poll timer (first poll one
    // interval later) only on the live page and with the link up; both
    // gateway panels, one table.
    void closing_the_settings_dialog_resumes_only_live_polling_data()
    {
        QTest::addColumn<bool>("h2");
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("resumes");
        for (bool h2 : {false, true}) {
            const char *kind = h2 ? "hw 1/2: " : "hw 3: ";
            QTest::addRow("%slive page, link up", kind) << h2 << "live" << true;
            QTest::addRow("%slink declared lost", kind) << h2 << "down" << false;
            QTest::addRow("%slink lost while the dialog is open", kind) << h2 << "down while open" << false;
        }
        QTest::addRow("hw 3: billing tab") << false << "billing" << false;
    }
    void closing_the_settings_dialog_resumes_only_live_polling()
    {
        QFETCH(bool, h2);
        QFETCH(QString, situation);
        QFETCH(bool, resumes);
        Boxes boxes;
        Attached a;
        QVERIFY(a.open());
        std::unique_ptr<DlmsGatewayPanel> panel(h2 ? static_cast<DlmsGatewayPanel *>(new DlmsPanelH2)
                                                   : new DlmsPanel);
        QSignalSpy ok(panel.get(), &HostPanel::comm_ok);
        panel->attach_client(a.client, 1, QStringLiteral("tcp"), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(ok.count(), 1, 5000);  // the attach's own poll is over
        QVERIFY(panel->_timer->isActive());
        auto *billing = qobject_cast<DlmsPanel *>(panel.get());
        if (situation == QLatin1String("billing"))
            billing->tab_widget->setCurrentIndex(1);
        auto lose_link = [&] {
            for (int i = 0; i < panel->_error_threshold; ++i)
                panel->_on_error(DlmsBaseWorker::ident_block_failed());
            QVERIFY(panel->comm_down());
        };
        if (situation == QLatin1String("down"))
            lose_link();
        test::RequestLog log;
        log.attach(a.dev);

        panel->btn_baud->click();
        QVERIFY(panel->_baud_parity_dialog());
        QVERIFY(!panel->_timer->isActive());
        if (situation == QLatin1String("down while open"))
            lose_link();
        panel->_baud_parity_dialog()->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!panel->_baud_parity_dialog(), 2000);
        QCOMPARE(panel->_timer->isActive(), resumes);
        if (resumes)
            QCOMPARE(panel->_timer->interval(), 60000);
        // No poll at once: the dialog's own reads (function 3) only.
        QTest::qWait(200);
        for (const auto &r : log.take())
            QCOMPARE(r.first, 3);
        if (billing && situation == QLatin1String("billing")) {
            billing->tab_widget->setCurrentIndex(0);  // the live tab brings polling back
            QVERIFY(panel->_timer->isActive());
        }
    }

    // Both gateway panels: a gateway that refuses the read of 100-102 gets
    // an empty address field and no box, while the baud rate and parity
    // keep what the read before gave of this module; after a detach they
    // go, and Read sends nothing and shows nothing.
    void the_settings_read_is_quiet_on_refusal_and_after_detach_data()
    {
        QTest::addColumn<bool>("h2");
        QTest::newRow("hw 3") << false;
        QTest::newRow("hw 1/2") << true;
    }
    void the_settings_read_is_quiet_on_refusal_and_after_detach()
    {
        QFETCH(bool, h2);
        Boxes boxes;
        Attached a;
        QVERIFY(a.open());
        a.dev.set_holding(100, {5, 13, 5});
        std::unique_ptr<DlmsGatewayPanel> panel(h2 ? static_cast<DlmsGatewayPanel *>(new DlmsPanelH2)
                                                   : new DlmsPanel);
        QSignalSpy ok(panel.get(), &HostPanel::comm_ok);
        panel->attach_client(a.client, 1, QStringLiteral("tcp"), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(ok.count(), 1, 5000);  // the attach's own poll is over
        panel->btn_baud->click();
        BaudParityDialog *dlg = panel->_baud_parity_dialog();
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("5"), 3000);
        QCOMPARE(dlg->baud_index_combo->currentIndex(), 13);

        // Every read at 100 is refused (the once-a-second address read too,
        // so it cannot fill the field in between); the full reads are counted.
        std::atomic_int full_reads{0};
        a.dev.set_counted_refusal([&full_reads](int fc, int addr, int count) {
            if (fc != 3 || addr != 100)
                return 0;
            if (count == 3)
                ++full_reads;
            return 2;
        });
        dlg->btn_read->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->request_under_way(), 5000);
        QCOMPARE(full_reads.load(), 1);
        QVERIFY(dlg->address_edit->text().isEmpty());
        // A failed read takes the address only: the choices stay the first
        // read's, which are still the module's.
        QCOMPARE(dlg->baud_index_combo->currentIndex(), 13);
        QCOMPARE(dlg->parity_index_combo->currentIndex(), 5);
        QCOMPARE(boxes.seen.size(), 0);

        // The panel's detach lets go of the module: what was read of it goes.
        panel->detach_client();
        QVERIFY(panel->_baud_parity_dialog());
        QCOMPARE(dlg->baud_index_combo->currentIndex(), -1);
        QCOMPARE(dlg->parity_index_combo->currentIndex(), -1);
        dlg->btn_read->click();
        QCOMPARE(full_reads.load(), 1);
        QCOMPARE(boxes.seen.size(), 0);
        a.dev.set_counted_refusal({});
        dlg->reject();
    }

    // The gateway drops its link while nothing polls it: the billing tab
    // shown, or the settings dialog open after one of its address reads
    // timed out. The closed link is the loss itself, seen at once with
    // nothing sent to find out: the values blank, the main window shows the
    // loss, and its automatic reconnect brings the link back (the dialog
    // still open, whose address fills again by itself).
    void a_closed_link_shows_while_nothing_polls_data()
    {
        QTest::addColumn<int>("hw");
        QTest::addColumn<bool>("settings");
        QTest::newRow("hw 3, billing tab") << 3 << false;
        QTest::newRow("hw 3, settings dialog after a read timed out") << 3 << true;
        QTest::newRow("hw 1/2, settings dialog after a read timed out") << 2 << true;
    }
    void a_closed_link_shows_while_nothing_polls()
    {
        QFETCH(int, hw);
        QFETCH(bool, settings);
        Boxes boxes;
        test::ConnectedWindow c(1);
        QVERIFY(c.open([hw](LoopbackDevice &d) {
            test::load_gateway(d, "V3");
            d.write_identification(QStringLiteral("Energy meter gateway"), 12, hw, 1, 0);
        }));
        MainWindow &w = *c.window;
        w._last_conn_prefs[prefkey::keep_panel_connected().toStdString()] = true;
        auto *panel = c.scan_as<DlmsGatewayPanel>();
        QVERIFY(panel);
        auto *billing = qobject_cast<DlmsPanel *>(panel);
        auto *h2 = qobject_cast<DlmsPanelH2 *>(panel);
        QVERIFY(hw == 3 ? bool(billing) : bool(h2));
        // One value of the live page, as shown (empty before the first).
        const auto first_value = [&]() -> QString {
            if (billing) {
                const auto &entry = billing->section_widgets[dlms::SECTION_ENERGY()];
                return entry.order.isEmpty() ? QString() : cell(*billing, dlms::SECTION_ENERGY(), 0, 3);
            }
            const auto &entry = h2->section_widgets[dlms::SECTION_ENERGY()];
            return entry.rows.isEmpty() ? QString() : entry.rows.cbegin()->first->text();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!first_value().isEmpty() && first_value() != DlmsPanel::value_placeholder(), 5000);
        QPointer<BaudParityDialog> dlg;
        if (settings) {
            panel->btn_baud->click();
            dlg = panel->_baud_parity_dialog();
            QVERIFY(dlg);
            QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("1"), 3000);
            // A poll sent before the dialog opened has ended: from here on
            // the address tick is all that asks.
            QTRY_VERIFY_WITH_TIMEOUT(!panel->poll_in_flight(), 5000);
            // One address read goes unanswered.
            const int asked = c.device.request_count();
            c.device.set_silent(true);
            QTRY_VERIFY_WITH_TIMEOUT(c.device.request_count() > asked, 5000);
            c.device.set_silent(false);
            QVERIFY(!panel->comm_down());
        } else {
            billing->tab_widget->setCurrentIndex(1);
            QTRY_VERIFY_WITH_TIMEOUT(!panel->poll_in_flight(), 5000);
            // Good data came last: no error is counted.
            QCOMPARE(panel->_error_count, 0);
        }
        QVERIFY(!panel->is_polling());
        QVERIFY(!w._comm_lost_state);
        QSignalSpy lost(panel, &HostPanel::comm_lost);
        test::RequestLog log;
        log.attach(c.device);

        c.device.drop_connections();
        QVERIFY(lost.wait(5000));
        QVERIFY(panel->comm_down());
        QVERIFY(w._comm_lost_state);
        QVERIFY2(w.device_info_label->text().startsWith(QStringLiteral("Link lost")),
                 qPrintable(w.device_info_label->text()));
        QVERIFY(!w.refresh_btn->isHidden());
        QVERIFY(w._auto_refresh_timer->isActive());
        QCOMPARE(first_value(), DlmsPanel::value_placeholder());
        QCOMPARE(log.size(), 0);

        // The automatic reconnect, the dialog still open.
        QTRY_VERIFY_WITH_TIMEOUT(!w._comm_lost_state && !panel->comm_down() && panel->link_open(), 15000);
        if (settings) {
            QVERIFY(dlg && dlg->isVisible());
            QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("1"), 5000);
            QVERIFY2(!dlg->status_text().contains(QStringLiteral("lost")), qPrintable(dlg->status_text()));
            dlg->reject();
        }
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
    }

    // The billing read's requests count in the meter's one row of errors.
    // A silent meter: the second request left unanswered (or the first,
    // after a poll's silence) declares the loss: one comm_lost, the window
    // no longer shows "Communication OK", nothing more goes out, and the
    // billing line says the module did not answer, in the words for the
    // lost link. The client is all a further Read needs: over the lost link
    // it goes out, stops at its first silence and changes nothing; once the
    // meter answers, its first answer ends the loss (one comm_ok, the
    // window good again without a reconnect) and the records show. One
    // silence while the link holds: the line says so, and the next read's
    // answers reset the count. `then` "poll": a visit to the live values
    // first, whose answered polls end the silence: the line keeps the
    // read's failure and its time-out, without what a second one would do.
    // `then` "automatic" or "F5": instead of a further Read, the window
    // re-opens the link, by its automatic reconnect or by F5 with the
    // automatic one off: while it runs the line says so (never
    // "reconnects automatically" nor a Reconnect greyed meanwhile); once
    // it has failed it gives the lost link's words with what comes next;
    // once the link is back it says nothing more of the link.
    void a_silent_billing_read_counts_as_the_meters_errors_data()
    {
        QTest::addColumn<QList<int>>("silent_fcs");
        QTest::addColumn<int>("counted_before");
        QTest::addColumn<Requests>("requests");
        QTest::addColumn<bool>("lost");
        QTest::addColumn<QString>("stopped_at");
        QTest::addColumn<QString>("then");
        QTest::newRow("silent meter") << QList<int>{1, 4} << 0 << Requests{{1, 0}, {4, 199}} << true
                                      << QStringLiteral("the billing record count at IR 30200") << QString();
        QTest::newRow("silent meter after a poll's silence")
            << QList<int>{1, 4} << 1 << Requests{{1, 0}} << true << QStringLiteral("the billing ready flag at coil 1")
            << QString();
        QTest::newRow("one silence: the link holds") << QList<int>{4} << 0 << Requests{{1, 0}, {4, 199}} << false
                                                     << QStringLiteral("the billing record count at IR 30200")
                                                     << QString();
        QTest::newRow("one silence, then an answered poll")
            << QList<int>{4} << 0 << Requests{{1, 0}, {4, 199}} << false
            << QStringLiteral("the billing record count at IR 30200") << QStringLiteral("poll");
        QTest::newRow("silent meter, then the automatic reconnect")
            << QList<int>{1, 4} << 0 << Requests{{1, 0}, {4, 199}} << true
            << QStringLiteral("the billing record count at IR 30200") << QStringLiteral("automatic");
        QTest::newRow("silent meter, then F5 with the automatic reconnect off")
            << QList<int>{1, 4} << 0 << Requests{{1, 0}, {4, 199}} << true
            << QStringLiteral("the billing record count at IR 30200") << QStringLiteral("F5");
    }
    void a_silent_billing_read_counts_as_the_meters_errors()
    {
        QFETCH(QList<int>, silent_fcs);
        QFETCH(int, counted_before);
        QFETCH(Requests, requests);
        QFETCH(bool, lost);
        QFETCH(QString, stopped_at);
        QFETCH(QString, then);
        const QString reconnect = lost ? then : QString();
        const bool automatic = reconnect == QLatin1String("automatic");
        Boxes boxes;
        test::ConnectedWindow c(1);
        QVERIFY(c.open(
            [](LoopbackDevice &d) {
                test::load_gateway(d, "V3");
                test::load_billing(d, 3);
            },
            [&c, automatic](MainWindow &w) {
                if (automatic)
                    test::keep_connected(w, c.device, 1, 100);
            }));
        MainWindow &w = *c.window;
        // Only the billing read is to end the loss here, not the window's
        // reconnect.
        w._auto_reconnect_delay_ms = 120000;
        auto *panel = c.scan_as<DlmsPanel>();
        QVERIFY(panel);
        QTRY_COMPARE_WITH_TIMEOUT(cell(*panel, dlms::SECTION_ENERGY(), 0, 0), QStringLiteral("567"), 5000);
        panel->tab_widget->setCurrentIndex(1);
        QVERIFY(poll_results_in(*panel));
        QVERIFY(!panel->is_polling());
        QCOMPARE(panel->_error_count, 0);
        QTRY_VERIFY2_WITH_TIMEOUT(w._comm_status_label->text().startsWith(QStringLiteral("Communication OK")),
                                  qPrintable(w._comm_status_label->text()), 5000);
        for (int i = 0; i < counted_before; ++i)
            panel->_on_error(DlmsBaseWorker::ident_block_failed());
        QSignalSpy lost_spy(panel, &HostPanel::comm_lost);
        QSignalSpy ok_spy(panel, &HostPanel::comm_ok);
        test::RequestLog log;
        log.attach(c.device);
        // The device leaves these function codes unanswered; the hook runs
        // before it decides whether to answer.
        auto silenced = std::make_shared<QSet<int>>(silent_fcs.cbegin(), silent_fcs.cend());
        auto *device = &c.device;
        c.device.set_request_hook([silenced, device](int fc, int) { device->set_silent(silenced->contains(fc)); });

        panel->btn_read_billing->click();
        QVERIFY(!panel->btn_read_billing->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(panel->btn_read_billing->isEnabled(), 8000);
        QCOMPARE(log.take(), requests);
        QCOMPARE(lost_spy.count(), lost ? 1 : 0);
        QCOMPARE(ok_spy.count(), 0);
        QCOMPARE(panel->comm_down(), lost);
        QCOMPARE(panel->link_lost(), lost);
        QCOMPARE(w._comm_lost_state, lost);
        const QString line = panel->lbl_billing_msg->text();
        QVERIFY2(line.contains(stopped_at), qPrintable(line));
        QVERIFY2(line.contains(QStringLiteral("The module did not answer the read (time-out).")), qPrintable(line));
        QCOMPARE(panel->section_widgets[dlms::SECTION_BILLING()].order.size(), 0);
        if (lost) {
            QVERIFY2(!w._comm_status_label->text().startsWith(QStringLiteral("Communication OK")),
                     qPrintable(w._comm_status_label->text()));
            // The loss names the request that met the silence.
            QVERIFY2(lost_spy.first().first().toString().contains(stopped_at),
                     qPrintable(lost_spy.first().first().toString()));
            // The Read still goes out over the lost link: the words say so.
            QVERIFY2(line.contains(test::lost_text(panel, true)), qPrintable(line));
            QCOMPARE(panel->lbl_coil_status->text(), DlmsPanel().lbl_coil_status->text());
            QCOMPARE(log.size(), 0);
            if (!reconnect.isEmpty()) {
                // What comes next, as the window says it.
                QCOMPARE(w._auto_refresh_timer->isActive(), automatic);
                QCOMPARE(line.contains(QStringLiteral("reconnects automatically")), automatic);
                QCOMPARE(line.contains(QStringLiteral("Press Reconnect (F5)")), !automatic);
                const auto start_reconnect = [&] {
                    if (automatic)
                        w._auto_refresh_timer->start(0);
                    else
                        Q_EMIT w.f5_shortcut->activated();
                    QTRY_VERIFY_WITH_TIMEOUT(w._reconnect_running(), 3000);
                };
                // The reconnect's probe goes unanswered too.
                silenced->insert(3);
                start_reconnect();
                // The read went out and met the silence: the line follows the
                // link's state and never says the read was kept back.
                const QString reopening_words = link_state_words(LinkState::Reopening, {.state_line = true}).text;
                const QString reopening = panel->lbl_billing_msg->text();
                QVERIFY2(reopening.contains(stopped_at) && reopening.contains(reopening_words) &&
                             !reopening.contains(QStringLiteral("nothing was sent")) &&
                             !reopening.contains(QStringLiteral("automatically")) &&
                             !reopening.contains(QStringLiteral("Reconnect (F5)")),
                         qPrintable(reopening));
                QVERIFY2(w._comm_status_label->text().startsWith(QStringLiteral("Reconnecting")),
                         qPrintable(w._comm_status_label->text()));
                QVERIFY(QTest::qWaitFor([&] { return w._refresh_busy; }, 3000));
                QCOMPARE(panel->lbl_billing_msg->text(), reopening);
                QVERIFY(QTest::qWaitFor([&] { return !w._reconnect_running(); }, 15000));
                // The reconnect failed: the link is lost still, the panel kept
                // without it (its Read sends nothing now), and F5 and Reconnect
                // work again unless the automatic reconnect goes on.
                QVERIFY(w._comm_lost_state);
                QCOMPARE(w._auto_refresh_timer->isActive(), automatic);
                const QString failed = panel->lbl_billing_msg->text();
                QVERIFY2(failed.contains(stopped_at) && failed.contains(link_timeout_text(test::lost_text(panel, false))),
                         qPrintable(failed));
                QCOMPARE(failed.contains(QStringLiteral("reconnects automatically")), automatic);
                QCOMPARE(failed.contains(QStringLiteral("Press Reconnect (F5)")), !automatic);
                QVERIFY(!failed.contains(QStringLiteral("re-opening")));
                // The meter answers again and the next reconnect brings the
                // link back: nothing on the line tells of a lost link.
                silenced->clear();
                start_reconnect();
                QVERIFY2(panel->lbl_billing_msg->text().contains(reopening_words),
                         qPrintable(panel->lbl_billing_msg->text()));
                QVERIFY(QTest::qWaitFor([&] { return !w._reconnect_running(); }, 15000));
                QVERIFY(!w._comm_lost_state);
                QTRY_VERIFY2_WITH_TIMEOUT(w._comm_status_label->text().startsWith(QStringLiteral("Communication OK")),
                                          qPrintable(w._comm_status_label->text()), 5000);
                const QString back = panel->lbl_billing_msg->text();
                QVERIFY2(!says_link_state(back) && !back.contains(QStringLiteral("re-opening")), qPrintable(back));
                QVERIFY(panel->btn_read_billing->isEnabled());
                c.device.set_request_hook({});
                c.device.set_silent(false);
                return;
            }

            // A further Read over the lost link goes out; its silence stops
            // it at once and changes nothing.
            panel->btn_read_billing->click();
            QVERIFY(!panel->btn_read_billing->isEnabled());
            QTRY_VERIFY_WITH_TIMEOUT(panel->btn_read_billing->isEnabled(), 8000);
            QCOMPARE(log.take(), (Requests{{1, 0}}));
            QCOMPARE(lost_spy.count(), 1);
            QCOMPARE(ok_spy.count(), 0);
            QVERIFY(panel->link_lost());
            QVERIFY(w._comm_lost_state);
            const QString again = panel->lbl_billing_msg->text();
            QVERIFY2(again.contains(QStringLiteral("the billing ready flag at coil 1")), qPrintable(again));
            QVERIFY2(again.contains(link_timeout_text(test::lost_text(panel, true))), qPrintable(again));

            // The meter answers again: the next Read's first answer ends the
            // loss, and the read goes on to the records.
            silenced->clear();
            panel->btn_read_billing->click();
            QTRY_VERIFY_WITH_TIMEOUT(panel->btn_read_billing->isEnabled(), 8000);
            QCOMPARE(log.take(), (Requests{{1, 0}, {4, 199}, {4, 200}, {4, 500}}));
            QCOMPARE(ok_spy.count(), 1);
            QCOMPARE(lost_spy.count(), 1);
            QVERIFY(!panel->comm_down() && !panel->link_lost());
            QVERIFY(!w._comm_lost_state);
            QVERIFY2(w._comm_status_label->text().startsWith(QStringLiteral("Communication OK")),
                     qPrintable(w._comm_status_label->text()));
            QCOMPARE(panel->section_widgets[dlms::SECTION_BILLING()].order.size(), 3);
            QCOMPARE(panel->lbl_billing_msg->text(), QStringLiteral("3 records read"));
            QCOMPARE(panel->lbl_billing_count->text(), QStringLiteral("Records: 3"));
            // The billing tab still rests the polls.
            QVERIFY(!panel->is_polling());
            QVERIFY(boxes.seen.isEmpty());
        } else {
            QVERIFY2(line.contains(link_silence_text()), qPrintable(line));
            QCOMPARE(panel->_error_count, 1);
            // No loss, and no answer since the silence: the window's line
            // waits for one.
            QTRY_VERIFY2_WITH_TIMEOUT(w._comm_status_label->text().startsWith(QStringLiteral("Waiting for the module")),
                                      qPrintable(w._comm_status_label->text()), 3000);
            silenced->clear();
            if (then == QLatin1String("poll")) {
                const QString failed = panel->lbl_billing_msg->styleSheet();
                const QString kept =
                    QStringLiteral("Billing read failed (reading %1): The module did not answer the read (time-out).")
                        .arg(stopped_at);
                panel->tab_widget->setCurrentIndex(0);
                QTRY_COMPARE_WITH_TIMEOUT(panel->lbl_billing_msg->text(), kept, 5000);
                QCOMPARE(panel->_error_count, 0);
                // Further answers leave it so, and so does the way back.
                QTRY_VERIFY_WITH_TIMEOUT(ok_spy.count() >= 3, 5000);
                panel->tab_widget->setCurrentIndex(1);
                QVERIFY(poll_results_in(*panel));
                QCOMPARE(panel->lbl_billing_msg->text(), kept);
                QCOMPARE(panel->lbl_billing_msg->styleSheet(), failed);
                log.take();
            }
            // The module answers the next read: its answers reset the count.
            panel->btn_read_billing->click();
            QTRY_VERIFY_WITH_TIMEOUT(panel->btn_read_billing->isEnabled(), 8000);
            QCOMPARE(log.take(), (Requests{{1, 0}, {4, 199}, {4, 200}, {4, 500}}));
            QCOMPARE(panel->_error_count, 0);
            QCOMPARE(panel->section_widgets[dlms::SECTION_BILLING()].order.size(), 3);
            QCOMPARE(panel->lbl_billing_msg->text(), QStringLiteral("3 records read"));
            QCOMPARE(lost_spy.count(), 0);
            QTRY_VERIFY2_WITH_TIMEOUT(w._comm_status_label->text().startsWith(QStringLiteral("Communication OK")),
                                      qPrintable(w._comm_status_label->text()), 3000);
            QVERIFY(boxes.seen.isEmpty());
        }
        c.device.set_request_hook({});
        c.device.set_silent(false);
    }

    // Both gateway panels, the settings dialog open: the meter falls
    // silent, two address reads declare the loss and the tick rests.
    // Clicks and keys in the dialog send nothing over the lost link, before
    // and after the meter answers again, so the window is not held again; a
    // Write neither (no FC6 reaches the module), and the dialog's line says
    // why in the words for the lost link. The dialog's Read goes out with
    // the client alone: once the meter answers, its answer ends the outage
    // (one comm_ok, with no reconnect), the tick reads again, and the Write
    // goes out.
    void after_a_loss_only_the_dialogs_read_asks_the_meter_data()
    {
        QTest::addColumn<int>("hw");
        QTest::newRow("hw 2") << 2;
        QTest::newRow("hw 3") << 3;
    }
    void after_a_loss_only_the_dialogs_read_asks_the_meter()
    {
        QFETCH(int, hw);
        Boxes boxes;
        test::ConnectedWindow c(1);
        QVERIFY(c.open([hw](LoopbackDevice &d) {
            test::load_gateway(d, "V3");
            d.write_identification(QStringLiteral("Energy meter gateway"), 12, hw, 1, 0);
            d.set_holding(100, {1, 7, 0});
        }));
        MainWindow &w = *c.window;
        // Only the dialog is to end the loss here, not the window's reconnect.
        w._auto_reconnect_delay_ms = 120000;
        auto *panel = c.scan_as<DlmsGatewayPanel>();
        QVERIFY(panel);
        QCOMPARE(qobject_cast<DlmsPanelH2 *>(panel) != nullptr, hw == 2);
        panel->btn_baud->click();
        QPointer<BaudParityDialog> dlg = panel->_baud_parity_dialog();
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("1"), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->baud_index_combo->currentIndex(), 7, 3000);
        QVERIFY(poll_results_in(*panel));
        QVERIFY(!panel->is_polling());
        std::atomic_int writes{0};
        c.device.set_request_hook([&writes](int fc, int) {
            if (fc == 6 || fc == 16)
                ++writes;
        });
        QSignalSpy lost(panel, &HostPanel::comm_lost);

        c.device.set_silent(true);
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 8000);
        QSignalSpy ok(panel, &HostPanel::comm_ok);
        QTRY_VERIFY_WITH_TIMEOUT(panel->addr_tick_paused(), 5000);
        QVERIFY(panel->link_lost());
        QVERIFY(w._comm_lost_state);

        // Clicks and keys in the dialog ask nothing.
        const int asked = c.device.request_count();
        const auto press_about = [&] {
            QTest::keyClick(dlg, Qt::Key_Shift);
            QTest::mouseClick(dlg->address_edit, Qt::LeftButton);
            QTest::keyClick(dlg->baud_index_combo, Qt::Key_Down);
            QVERIFY(panel->addr_tick_paused());
            QVERIFY(!panel->_addr_timer->isActive());
        };
        press_about();
        QTest::qWait(1300);  // longer than a woken tick would take to ask
        QCOMPARE(c.device.request_count(), asked);

        // The serial Write sends nothing and says why.
        dlg->baud_index_combo->setCurrentIndex(9);
        dlg->btn_write_baud->click();
        QCOMPARE(c.device.request_count(), asked);
        QCOMPARE(writes.load(), 0);
        QVERIFY2(dlg->status_text().contains(test::lost_text(dlg)), qPrintable(dlg->status_text()));
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        QCOMPARE(c.device.holding(100, 3), (QVector<quint16>{1, 7, 0}));

        // The module answers again: still nothing asks it by itself or at a
        // key, and the loss holds.
        c.device.set_silent(false);
        press_about();
        QTest::qWait(1300);
        QCOMPARE(c.device.request_count(), asked);
        QVERIFY(panel->link_lost());
        QCOMPARE(ok.count(), 0);

        // The dialog's Read goes out; its answer ends the outage once, while
        // the polls keep resting under the dialog.
        dlg->btn_read->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->request_under_way(), 5000);
        QCOMPARE(c.device.request_count(), asked + 1);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->comm_down() && !w._comm_lost_state, 5000);
        QCOMPARE(dlg->address_edit->text(), QStringLiteral("1"));
        QCOMPARE(dlg->baud_index_combo->currentIndex(), 7);
        QVERIFY(!panel->addr_tick_paused());
        // Two more ticks answered change nothing.
        QTRY_VERIFY_WITH_TIMEOUT(c.device.request_count() >= asked + 3, 5000);
        QCOMPARE(ok.count(), 1);
        QCOMPARE(lost.count(), 1);
        QVERIFY(!panel->is_polling());
        QVERIFY2(!dlg->status_text().contains(QStringLiteral("link to the module is lost")),
                 qPrintable(dlg->status_text()));

        // Now the Write goes out.
        dlg->baud_index_combo->setCurrentIndex(9);
        dlg->btn_write_baud->click();
        QTRY_COMPARE_WITH_TIMEOUT(c.device.holding(100, 3), (QVector<quint16>{1, 9, 0}), 3000);
        QVERIFY(writes.load() >= 1);
        QCOMPARE(lost.count(), 1);
        c.device.set_request_hook({});
        QVERIFY(dlg);
        dlg->reject();
    }

    // A refused profile file changes nothing: the profile in use stays
    // applied, and so does the list's choice of it.
    void a_refused_profile_keeps_the_one_in_use()
    {
        Boxes boxes;
        DlmsPanel panel;
        QTemporaryDir dir;
        const QString good = write_file(dir, QStringLiteral("good.csv"), "obis_code,Description\n1.8.0,Import\n");
        QString next = good;
        panel.profile_file_picker = [&next] { return next; };
        panel.btn_import_profile->click();
        QCOMPARE(panel._billing_profile_items.size(), 1);
        const QString badge = panel.lbl_profile_status->text();

        // Files that label nothing, one that does not parse, JSON that is no
        // UTF-8.
        static const char16_t text16[] = u"obis_code,Description\r\n1.8.0,Import\r\n";
        const QByteArray damaged[] = {
            "name,value\nPump,3\n",
            QByteArray("\xff\xfe", 2) + QByteArray(reinterpret_cast<const char *>(text16), sizeof text16 - 2),
            R"([{"name": "a"}, {"value": 2}])", "obis\n\"1.8.0\n", "[{\"desc\": \"caf\xe9\"}]"};
        const char *names[] = {"other.csv", "u16.csv", "list.json", "open.csv", "latin.json"};
        for (int i = 0; i < 5; ++i) {
            next = write_file(dir, QString::fromLatin1(names[i]), damaged[i]);
            panel.btn_import_profile->click();
            QCOMPARE(boxes.count(BoxKind::Critical), i + 1);
            QVERIFY2(boxes.seen.last().text.contains(QString::fromLatin1(names[i])), qPrintable(boxes.seen.last().text));
            QCOMPARE(boxes.count(BoxKind::Information), 1);  // the good import's only
            QCOMPARE(panel._billing_profile_items.size(), 1);
            QCOMPARE(panel._billing_profile_items.first().obis_code, QStringLiteral("1.8.0"));
            QCOMPARE(panel.lbl_profile_status->text(), badge);
            QCOMPARE(panel.combo_billing_profile->count(), 2);
            QCOMPARE(panel.combo_billing_profile->currentIndex(), 1);
        }

        // A listed profile whose file went bad since: the list goes back to the
        // profile in use.
        const QString second = write_file(dir, QStringLiteral("second.json"), R"([{"obis": "2.8.0", "desc": "Export"}])");
        next = second;
        panel.btn_import_profile->click();
        QCOMPARE(panel.combo_billing_profile->currentIndex(), 2);
        write_file(dir, QStringLiteral("good.csv"), "\xff\xfe\x00\x01");
        panel.combo_billing_profile->setCurrentIndex(1);
        QCOMPARE(boxes.count(BoxKind::Warning), 1);
        QCOMPARE(panel.combo_billing_profile->currentIndex(), 2);
        QCOMPARE(panel._billing_profile_items.first().obis_code, QStringLiteral("2.8.0"));
        QFile::remove(second);
        panel.combo_billing_profile->setCurrentIndex(0);  // no profile: always possible
        QVERIFY(panel._billing_profile_items.isEmpty());
        panel.combo_billing_profile->setCurrentIndex(2);  // gone: back on "no profile"
        QCOMPARE(boxes.count(BoxKind::Warning), 2);
        QCOMPARE(panel.combo_billing_profile->currentIndex(), 0);
        QVERIFY(panel._billing_profile_items.isEmpty());
    }

    // A spreadsheet export in a legacy code page imports: the bytes that are
    // no UTF-8 show as replacement marks, an entry without texts stays as an
    // empty one.
    void a_latin1_csv_imports()
    {
        Boxes boxes;
        DlmsPanel panel;
        QTemporaryDir dir;
        const QString path =
            write_file(dir, QStringLiteral("Tarif.csv"), "obis_code,Description\n1.8.0,Bez\xfcg\n,\n2.8.0,Export\n");
        panel.profile_file_picker = [&path] { return path; };
        panel.btn_import_profile->click();
        QCOMPARE(boxes.count(BoxKind::Information), 1);
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(panel._billing_profile_name, QStringLiteral("Tarif"));
        QCOMPARE(panel._billing_profile_items.size(), 3);
        QCOMPARE(panel._billing_profile_items[0].obis_code, QStringLiteral("1.8.0"));
        QCOMPARE(panel._billing_profile_items[0].description, QStringLiteral("Bez\uFFFDg"));
        QVERIFY(panel._billing_profile_items[1].obis_code.isEmpty());
        QVERIFY(panel._billing_profile_items[1].description.isEmpty());
        QCOMPARE(panel._billing_profile_items[2].description, QStringLiteral("Export"));
        QCOMPARE(panel.combo_billing_profile->count(), 2);
        QCOMPARE(panel.combo_billing_profile->currentIndex(), 1);
    }

    void the_scroll_hint_follows_the_scroll_bar()
    {
        DlmsPanel panel;
        panel.resize(700, 260);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // Rows that make the live page taller than its viewport.
        SectionRows rows;
        for (int i = 0; i < 15; ++i)
            rows.append({QStringLiteral("Row %1").arg(i), i, 0, 27, QStringLiteral("%1.000").arg(i)});
        panel._set_section_rows(dlms::SECTION_INSTANT(), rows);
        ScrollHintOverlay *overlay = panel._scroll_overlay;
        QScrollBar *sb = panel._scroll->verticalScrollBar();
        QTRY_VERIFY_WITH_TIMEOUT(sb->maximum() > 0, 2000);
        QTRY_VERIFY(overlay->isVisible());
        QVERIFY(overlay->fade()->isVisible());
        QVERIFY(overlay->rail()->isVisible());
        QCOMPARE(overlay->geometry(), panel._scroll->viewport()->rect());
        QCOMPARE(overlay->rail()->x(), panel._scroll->viewport()->width() - 22);
        QCOMPARE(overlay->rail()->y(), 10);
        QVERIFY(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
        // At the top of the page the rail's arrows start below the refresh
        // button at the header's right end, which the rail's place overlaps.
        QWidget *viewport = panel._scroll->viewport();
        const auto *rail_top = overlay->rail()->findChild<QLabel *>();
        QVERIFY(rail_top);
        QCOMPARE(sb->value(), 0);
        QVERIFY(panel.refresh_btn->mapTo(viewport, QPoint(panel.refresh_btn->width(), 0)).x() >
                overlay->rail()->x());
        QTRY_VERIFY(rail_top->mapTo(viewport, QPoint(0, 0)).y() >=
                    panel.refresh_btn->mapTo(viewport, QPoint(0, panel.refresh_btn->height())).y());

        sb->setValue(sb->maximum());
        QVERIFY(!overlay->fade()->isVisible());
        QVERIFY(overlay->rail()->isVisible());
        sb->setValue(sb->maximum() - 1);
        QVERIFY(overlay->fade()->isVisible());

        panel._set_section_rows(dlms::SECTION_INSTANT(), {});
        panel.resize(900, 2000);
        QTRY_COMPARE_WITH_TIMEOUT(sb->maximum(), 0, 2000);
        QVERIFY(!overlay->isVisible());
        QVERIFY(!overlay->isVisibleTo(panel._scroll->viewport()));
        panel.resize(700, 120);
        QTRY_VERIFY_WITH_TIMEOUT(overlay->isVisible(), 2000);
        QCOMPARE(overlay->rail()->height(), std::max(60, panel._scroll->viewport()->height() - 20));
    }
};

QTEST_MAIN(TestPanelDlms)
#include "test_panel_dlms.moc"
