// The communication settings dialog against a loopback module: reading the
// settings block, writing each group with its confirmation, the address
// read-back, the device reset and the hand-back of the link to the host.

#include "../panels/panel_test_kit.h"
#include "support/loopback_device.h"
#include "support/recorded_boxes.h"
#include "support/worker_drain.h"

#include "panels/common/class_com_mgr.h"
#include "app/connection_dialog.h"
#include "app/main_window.h"
#include "core/message_box.h"
#include "modbus/link_description.h"
#include "panels/common/link_words.h"
#include "panels/common/worker_job.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

using namespace orlune;
using namespace orlune::test;

namespace {

class FakeHost : public QObject, public HostServices {
public:
    ModbusClientPtr link;
    int selector_unit = 9;  // deliberately not the panel's unit
    QStringList calls;
    QElapsedTimer since_disconnect;

    // What the host tells of its link, where the test sets it.
    std::optional<LinkView> view;

    ModbusClientPtr client() const override { return link; }
    int unit_id() const override { return selector_unit; }
    LinkView link_view() const override { return view.value_or(LinkView{}); }
    void disconnect_client() override
    {
        calls << QStringLiteral("disconnect");
        since_disconnect.start();
        link.reset();
    }
    void open_connection_setup() override { calls << QStringLiteral("setup"); }
    void launch_slave_simulator() override { calls << QStringLiteral("simulator"); }
};

// Custom boxes get the button named in `click` pressed, else their default.
struct BoxRecorder : RecordedBoxes {
    BoxRecorder() : RecordedBoxes(CustomBoxes::ClickButton) {}
};

constexpr int kPanelUnit = 3;

// A dialog opened without a panel sends through this worker, on its own
// thread, as a panel's dialog sends through its panel's.
class DialogWorker {
public:
    DialogWorker(ModbusClientPtr client, int unit)
    {
        _worker = new TestWorker;
        _worker->moveToThread(&_thread);
        _thread.start();
        QMetaObject::invokeMethod(
            _worker, [w = _worker, client, unit] { w->configure(client, unit, 1); }, Qt::BlockingQueuedConnection);
    }
    ~DialogWorker()
    {
        // Deleted as its thread ends, never from inside one of its own
        // events (whose end still touches it).
        QObject::connect(&_thread, &QThread::finished, _worker, &QObject::deleteLater);
        _thread.quit();
        _thread.wait();
    }
    void serve(BaudParityDialog &dlg)
    {
        PanelWorkerBase *w = _worker;
        QPointer<BaudParityDialog> to(&dlg);
        dlg.set_job_poster([w, to](ClickKind kind, bool asked, BaudParityDialog::Job job,
                                   BaudParityDialog::JobDone done) {
            bool posted = false;
            const auto post = [&] {
                posted = post_worker_job<QVector<ModbusResult>>(w, 1, kind, to.data(), std::move(job), std::move(done));
            };
            if (asked)
                send_asked(w, post);
            else
                post();
            return posted;
        });
    }
    TestWorker *worker() const { return _worker; }

private:
    QThread _thread;
    TestWorker *_worker = nullptr;
};

// The dialog's requests have had their outcome.
bool idle(const BaudParityDialog *dlg, int timeout_ms = 5000)
{
    return QTest::qWaitFor([dlg] { return !dlg->request_under_way(); }, timeout_ms);
}

} // namespace

class TestBaudParityDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        device = std::make_unique<LoopbackDevice>(LoopbackDevice::Framing::Tcp, kPanelUnit);
        QVERIFY(device->start());
        // address, baud index (115200), frame index, mode, poll, watchdog, action
        device->set_holding(100, {3, 13, 2, 1, 250, 1500, 1});
        client = make_modbus_client(device->link(0.3));
        QVERIFY(client && client->connect());
        host = std::make_unique<FakeHost>();
        host->link = client;
        recorder = std::make_unique<BoxRecorder>();
    }
    void cleanup()
    {
        recorder.reset();
        host.reset();
        if (client)
            client->close();
        client.reset();
        device.reset();
    }

    void groups_follow_the_module_uid_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<bool>("master");
        QTest::addColumn<bool>("watchdog");
        QTest::newRow("2AO") << 11 << true << true;
        QTest::newRow("4AO") << 23 << true << true;
        QTest::newRow("8DO") << 8 << false << true;
        QTest::newRow("300mA") << 25 << false << true;
        QTest::newRow("8AI") << 19 << true << false;
        QTest::newRow("Qor 0-10V") << 27 << true << false;
        QTest::newRow("load cell") << 22 << false << false;
        QTest::newRow("2DI") << 14 << false << false;
        QTest::newRow("none") << -1 << false << false;
    }
    void groups_follow_the_module_uid()
    {
        QFETCH(int, uid);
        QFETCH(bool, master);
        QFETCH(bool, watchdog);
        int started = 0;
        BaudParityDialog dlg(nullptr, comm_settings::baud_values(), comm_settings::parity_modes(), {}, {}, 13, 14,
                             [&] { ++started; }, [] {}, uid >= 0 ? std::optional<int>(uid) : std::nullopt, nullptr, 1);
        QCOMPARE(started, 1);
        QCOMPARE(dlg.master_widget->isVisibleTo(&dlg), master);
        QCOMPARE(dlg.watchdog_widget->isVisibleTo(&dlg), watchdog);
        QCOMPARE(dlg.extra_widget->isVisibleTo(&dlg), master || watchdog);
        QCOMPARE(dlg.device_mode_combo->count(), master ? 2 : 1);
        // The panel's kept indexes are no reading: nothing is chosen until
        // the module's values arrive.
        QCOMPARE(dlg.baud_index_combo->currentIndex(), -1);
        QCOMPARE(dlg.parity_index_combo->currentIndex(), -1);
        dlg.set_extra_values(1, 50);
        QCOMPARE(dlg.poll_interval_edit->text(), QStringLiteral("50"));
        // A module without master mode reporting it: no entry, not mode 0.
        QCOMPARE(dlg.device_mode_combo->currentIndex(), master ? 1 : -1);
        QCOMPARE(dlg.field_known(dlg.device_mode_combo), master);
        // No watchdog words were read: the watchdog fields are not known.
        QVERIFY(dlg.watchdog_interval_edit->text().isEmpty());
        QVERIFY(!dlg.field_known(dlg.watchdog_interval_edit));
        QVERIFY(!dlg._get_main_window());
        QVERIFY(!dlg._get_client());
        dlg.btn_read->click();  // no read callback: nothing happens
    }

    void panel_reads_the_settings_and_the_address_back()
    {
        TestDigitalPanel panel(11, QStringLiteral("2AO"));
        panel.set_host_services(host.get());
        panel.attach_client(client, kPanelUnit, QStringLiteral("tcp"), 100);
        BaudParityDialog *dlg = panel._show_baud_parity_dialog();
        QVERIFY(dlg);
        QVERIFY(!panel.timer->isActive());  // polling paused while the dialog is open
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("3"), 2000);
        QCOMPARE(dlg->baud_index_combo->currentIndex(), 13);
        QCOMPARE(dlg->parity_index_combo->currentIndex(), 2);
        // Shown only: the kept indexes change with a good write alone.
        QCOMPARE(panel._current_baud_index, 9);
        QCOMPARE(panel._current_parity_index, 0);
        QCOMPARE(dlg->device_mode_combo->currentData().toInt(), 1);
        QCOMPARE(dlg->poll_interval_edit->text(), QStringLiteral("250"));
        QCOMPARE(dlg->watchdog_interval_edit->text(), QStringLiteral("1500"));
        QCOMPARE(dlg->watchdog_action_combo->currentData().toInt(), 1);

        device->set_holding(100, {42});
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("42"), 2500);
        device->set_silent(true);
        QSignalSpy lost(&panel, &HostPanel::comm_lost);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QString(), 3000);
        // One time-out is no loss yet: the next tick asks again.
        QVERIFY(!panel.addr_tick_paused());
        // A silent module: the second time-out in a row declares the loss and
        // the tick rests, so no further read blocks the window each second.
        QTRY_VERIFY_WITH_TIMEOUT(panel.addr_tick_paused(), 5000);
        QCOMPARE(lost.size(), 1);
        QVERIFY(panel.link_lost());
        QVERIFY(!panel._addr_timer->isActive());
        const int asked = device->request_count();
        QTest::qWait(2300);
        QCOMPARE(device->request_count(), asked);
        device->set_silent(false);
        device->set_holding(100, {43});
        // A key in the dialog asks nothing over the lost link, nor wakes the
        // tick: only the host's reconnect brings the link, and the tick, back.
        QTest::keyClick(dlg->address_edit, Qt::Key_Shift);
        QVERIFY(panel.addr_tick_paused());
        QVERIFY(!panel._addr_timer->isActive());
        QTest::qWait(1300);
        QCOMPARE(device->request_count(), asked);
        QVERIFY(panel.refresh(client, kPanelUnit));
        QTRY_VERIFY_WITH_TIMEOUT(panel._addr_timer->isActive(), 2000);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("43"), 2500);
        QVERIFY(!panel.link_lost());

        dlg->btn_close->click();
        QVERIFY(!panel._addr_timer->isActive());
        QVERIFY(panel.timer->isActive());  // polling resumed
        QCOMPARE(recorder->seen.size(), 0);
    }

    void writes_go_to_the_panels_unit_with_confirmation()
    {
        TestDigitalPanel panel(11, QStringLiteral("2AO"));
        panel.set_host_services(host.get());
        panel.attach_client(client, kPanelUnit, QStringLiteral("tcp"), 100);
        BaudParityDialog *dlg = panel._show_baud_parity_dialog();
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("3"), 2000);
        QCOMPARE(dlg->_get_device_id(), kPanelUnit);

        // Baud and frame: confirmation with a reset button, left with "Later".
        recorder->click = QStringLiteral("Later");
        dlg->baud_index_combo->setCurrentIndex(9);
        dlg->parity_index_combo->setCurrentIndex(1);
        dlg->btn_write_baud->click();
        QVERIFY(idle(dlg));
        QCOMPARE(device->holding(101, 2), (QVector<quint16>{9, 1}));
        QCOMPARE(recorder->count(BoxKind::Exec), 1);
        QCOMPARE(recorder->count(BoxKind::Information), 0);
        const BoxRequest confirm = recorder->seen.last();
        QVERIFY(confirm.text.contains(QStringLiteral("19200")));
        QVERIFY(confirm.text.contains(QStringLiteral("8E1")));
        QVERIFY(!confirm.text.contains(QStringLiteral(" - ")));
        QVERIFY(host->calls.isEmpty());

        // Normal mode: plain success message, no confirmation.
        dlg->device_mode_combo->setCurrentIndex(0);
        dlg->poll_interval_edit->setText(QStringLiteral(" 500 "));
        dlg->btn_write_master->click();
        QVERIFY(idle(dlg));
        QCOMPARE(device->holding(103, 2), (QVector<quint16>{0, 500}));
        QCOMPARE(recorder->count(BoxKind::Information), 1);
        QVERIFY(recorder->seen.last().text.contains(QString::number(kPanelUnit)));

        // Watchdog
        dlg->watchdog_interval_edit->setText(QStringLiteral("0"));
        dlg->watchdog_action_combo->setCurrentIndex(0);
        dlg->btn_write_watchdog->click();
        QVERIFY(idle(dlg));
        QCOMPARE(device->holding(105, 2), (QVector<quint16>{0, 0}));
        QCOMPARE(recorder->count(BoxKind::Information), 2);
        QCOMPARE(recorder->count(BoxKind::Warning), 0);
        dlg->btn_close->click();
    }

    // The frame the settings dialog writes to a module is the one the
    // connection dialog then offers at that position, so the link can follow
    // the module after a reset.
    void written_frame_is_offered_by_the_connection_dialog_data()
    {
        QTest::addColumn<int>("frame");
        for (int i = 0; i < comm_settings::parity_modes().size(); ++i)
            QTest::newRow(qPrintable(comm_settings::parity_modes().at(i))) << i;
    }
    void written_frame_is_offered_by_the_connection_dialog()
    {
        QFETCH(int, frame);
        TestDigitalPanel panel(11, QStringLiteral("2AO"));
        panel.set_host_services(host.get());
        panel.attach_client(client, kPanelUnit, QStringLiteral("tcp"), 100);
        BaudParityDialog *dlg = panel._show_baud_parity_dialog();
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("3"), 2000);
        recorder->click = QStringLiteral("Later");
        dlg->parity_index_combo->setCurrentIndex(frame);
        const QString chosen = dlg->parity_index_combo->currentText();
        dlg->btn_write_baud->click();
        QVERIFY(idle(dlg));
        const int written = device->holding(102, 1).value(0, 0xFFFF);
        QCOMPARE(written, frame);
        dlg->btn_close->click();

        ConnectionSetupDialog conn(nullptr, {9600, 19200}, default_parity_modes());
        QCOMPARE(conn.parity_index_combo->count(), dlg->parity_index_combo->count());
        const QString offered = conn.parity_index_combo->itemText(written);
        QVERIFY2(!offered.isEmpty() && chosen.endsWith(offered), qPrintable(chosen + QStringLiteral(" / ") + offered));
    }

    // What each interval field sends for what the user typed: the master
    // poll interval only a whole number from 1 to 65535; the watchdog
    // interval ("0 = off") 0 for an emptied field or a text that is no
    // whole number, and refuses a number outside 0-65535.
    void interval_fields_refuse_bad_values_data()
    {
        QTest::addColumn<bool>("master");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("written");  // the watchdog interval written, -1: refused
        QTest::newRow("poll letters") << true << QStringLiteral("abc") << -1;
        QTest::newRow("poll empty") << true << QString() << -1;
        QTest::newRow("poll fraction") << true << QStringLiteral("2.5") << -1;
        QTest::newRow("poll negative") << true << QStringLiteral("-1") << -1;
        QTest::newRow("poll zero") << true << QStringLiteral("0") << -1;
        QTest::newRow("poll 16 bit overflow") << true << QStringLiteral("65536") << -1;
        QTest::newRow("watchdog letters") << false << QStringLiteral("soon") << 0;
        QTest::newRow("watchdog emptied") << false << QString() << 0;
        QTest::newRow("watchdog negative") << false << QStringLiteral("-5") << -1;
        QTest::newRow("watchdog overflow") << false << QStringLiteral("70000") << -1;
        QTest::newRow("watchdog top") << false << QStringLiteral("65535") << 65535;
    }
    void interval_fields_refuse_bad_values()
    {
        QFETCH(bool, master);
        QFETCH(QString, text);
        QFETCH(int, written);
        BaudParityDialog dlg(nullptr, comm_settings::baud_values(), comm_settings::parity_modes(), {}, {}, 9, 0,
                             [] {}, [] {}, 11, host.get(), kPanelUnit);
        DialogWorker worker(client, kPanelUnit);
        worker.serve(dlg);
        // As a read shows them, so the checks of the typed values decide.
        dlg.set_extra_values(1, 250, 1500, 1);
        const int before = device->request_count();
        // Typed over the read value, or emptied, as the user does it.
        QLineEdit *edit = master ? dlg.poll_interval_edit : dlg.watchdog_interval_edit;
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, text);
        QCOMPARE(edit->text(), text);
        (master ? dlg.btn_write_master : dlg.btn_write_watchdog)->click();
        QVERIFY(idle(&dlg));
        if (written < 0) {
            QCOMPARE(device->request_count(), before);  // nothing was sent
            QCOMPARE(recorder->count(BoxKind::Warning), 1);
            QVERIFY(recorder->seen.last().text.contains(QStringLiteral("whole number")));
            QCOMPARE(device->holding(103, 4), (QVector<quint16>{1, 250, 1500, 1}));
        } else {
            QCOMPARE(recorder->count(BoxKind::Warning), 0);
            QCOMPARE(device->holding(103, 4), (QVector<quint16>{1, 250, quint16(written), 1}));
        }
    }

    // Each write sends its group only once each of its fields holds the
    // module's value or the user's; until then it names the first unknown
    // field and sends nothing. A field of another group does not count.
    void a_write_waits_for_its_own_fields_data()
    {
        QTest::addColumn<int>("group");  // 0 serial, 1 master, 2 watchdog
        QTest::addColumn<QString>("named");
        QTest::addColumn<int>("first");
        QTest::addColumn<QVector<quint16>>("written");
        QTest::newRow("serial") << 0 << QStringLiteral("the frame") << 101 << QVector<quint16>{7, 4};
        QTest::newRow("master") << 1 << QStringLiteral("the master poll interval") << 103 << QVector<quint16>{0, 77};
        QTest::newRow("watchdog") << 2 << QStringLiteral("the watchdog action") << 105 << QVector<quint16>{99, 0};
    }
    void a_write_waits_for_its_own_fields()
    {
        QFETCH(int, group);
        QFETCH(QString, named);
        QFETCH(int, first);
        QFETCH(QVector<quint16>, written);
        BaudParityDialog dlg(nullptr, comm_settings::baud_values(), comm_settings::parity_modes(), {}, {}, 9, 0,
                             [] {}, [] {}, 11, host.get(), kPanelUnit);
        DialogWorker worker(client, kPanelUnit);
        worker.serve(dlg);
        recorder->click = QStringLiteral("Later");
        QPushButton *write[] = {dlg.btn_write_baud, dlg.btn_write_master, dlg.btn_write_watchdog};
        // The first field of the group set by the user, the second not.
        switch (group) {
        case 0:
            dlg.baud_index_combo->setCurrentIndex(7);
            Q_EMIT dlg.baud_index_combo->activated(7);
            break;
        case 1:
            dlg.device_mode_combo->setCurrentIndex(0);
            Q_EMIT dlg.device_mode_combo->activated(0);
            break;
        default:
            dlg.watchdog_interval_edit->setFocus();
            QTest::keyClicks(dlg.watchdog_interval_edit, QStringLiteral("99"));
            break;
        }
        const int before = device->request_count();
        write[group]->click();
        QCOMPARE(device->request_count(), before);
        QCOMPARE(recorder->count(BoxKind::Warning), 1);
        QVERIFY2(recorder->seen.last().text.contains(named), qPrintable(recorder->seen.last().text));
        // The other groups' fields stay unknown and do not hold this one back.
        switch (group) {
        case 0:
            dlg.parity_index_combo->setCurrentIndex(4);
            Q_EMIT dlg.parity_index_combo->activated(4);
            break;
        case 1:
            dlg.poll_interval_edit->setFocus();
            QTest::keyClicks(dlg.poll_interval_edit, QStringLiteral("77"));
            break;
        default:
            dlg.watchdog_action_combo->setCurrentIndex(0);
            Q_EMIT dlg.watchdog_action_combo->activated(0);
            break;
        }
        write[group]->click();
        QVERIFY(idle(&dlg));
        QCOMPARE(recorder->count(BoxKind::Warning), 1);
        QCOMPARE(device->holding(first, 2), written);
    }

    // A read shows what the module gave. One that fails takes away only the
    // address: the choices and fields the last read gave stay (they are
    // still the module's), and an entry of the user's gives way only to a
    // value an answer carries: the answer not coming, it stays set and
    // known, and Write sends it. A value none of the entries holds leaves
    // the field not known.
    void a_failed_read_keeps_what_the_last_read_gave()
    {
        TestDigitalPanel panel(11, QStringLiteral("2AO"));
        panel.set_host_services(host.get());
        panel.attach_client(client, kPanelUnit, QStringLiteral("tcp"), 100);
        BaudParityDialog *dlg = panel._show_baud_parity_dialog();
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("3"), 2000);
        QCOMPARE(dlg->baud_index_combo->currentIndex(), 13);
        QVERIFY(dlg->field_known(dlg->baud_index_combo));
        QVERIFY(dlg->field_known(dlg->watchdog_interval_edit));

        // The user picks a frame; then the module refuses the next read.
        dlg->parity_index_combo->setCurrentIndex(5);
        Q_EMIT dlg->parity_index_combo->activated(5);
        device->set_refusal([](int fc, int address) { return fc == 3 && address == 100 ? 4 : 0; });
        dlg->btn_read->click();
        QVERIFY(idle(dlg));
        QVERIFY(dlg->address_edit->text().isEmpty());
        QCOMPARE(dlg->baud_index_combo->currentIndex(), 13);
        QVERIFY(dlg->field_known(dlg->baud_index_combo));
        QCOMPARE(dlg->device_mode_combo->currentData().toInt(), 1);
        QCOMPARE(dlg->poll_interval_edit->text(), QStringLiteral("250"));
        QCOMPARE(dlg->watchdog_interval_edit->text(), QStringLiteral("1500"));
        QCOMPARE(dlg->watchdog_action_combo->currentData().toInt(), 1);
        QCOMPARE(dlg->parity_index_combo->currentIndex(), 5);
        QVERIFY(dlg->field_known(dlg->parity_index_combo));
        const int warnings = recorder->count(BoxKind::Warning);
        dlg->btn_write_baud->click();
        QVERIFY(idle(dlg));
        QCOMPARE(recorder->count(BoxKind::Warning), warnings);
        QCOMPARE(device->holding(101, 2), (QVector<quint16>{13, 5}));

        // The module answers again, with a watchdog action none of the
        // entries offers.
        device->set_refusal({});
        device->set_holding(100, {3, 11, 2, 1, 250, 1500, 7});
        dlg->btn_read->click();
        QVERIFY(idle(dlg));
        QCOMPARE(dlg->baud_index_combo->currentIndex(), 11);
        QCOMPARE(dlg->parity_index_combo->currentIndex(), 2);
        QCOMPARE(dlg->watchdog_interval_edit->text(), QStringLiteral("1500"));
        QCOMPARE(dlg->watchdog_action_combo->currentIndex(), -1);
        QVERIFY(!dlg->field_known(dlg->watchdog_action_combo));
        dlg->btn_close->click();
    }

    // What the user chose and has not written is never replaced by a read
    // of the panel's (only the Read button asks for the module's values):
    // the choice is what Write sends, and after a good write the next read
    // shows what the module holds.
    void a_choice_stays_until_written()
    {
        TestDigitalPanel panel(11, QStringLiteral("2AO"));
        panel.set_host_services(host.get());
        panel.attach_client(client, kPanelUnit, QStringLiteral("tcp"), 100);
        BaudParityDialog *dlg = panel._show_baud_parity_dialog();
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("3"), 2000);
        dlg->baud_index_combo->setCurrentIndex(4);
        Q_EMIT dlg->baud_index_combo->activated(4);
        dlg->watchdog_interval_edit->setFocus();
        dlg->watchdog_interval_edit->selectAll();
        QTest::keyClicks(dlg->watchdog_interval_edit, QStringLiteral("640"));
        dlg->watchdog_interval_edit->clearFocus();
        // The panel's read (as on opening) and the address read-back.
        device->set_holding(100, {6, 12, 3, 0, 90, 700, 0});
        panel._read_comm_config();
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("6"), 2500);
        QCOMPARE(dlg->baud_index_combo->currentIndex(), 4);
        QCOMPARE(dlg->parity_index_combo->currentIndex(), 3);
        QCOMPARE(dlg->watchdog_interval_edit->text(), QStringLiteral("640"));
        QCOMPARE(dlg->watchdog_action_combo->currentData().toInt(), 0);
        QVERIFY(idle(dlg));
        dlg->btn_write_watchdog->click();
        QVERIFY(idle(dlg));
        QCOMPARE(device->holding(105, 2), (QVector<quint16>{640, 0}));
        // Written: the next read shows the module's value again.
        device->set_holding(105, {641});
        panel._read_comm_config();
        QVERIFY(idle(dlg));
        QCOMPARE(dlg->watchdog_interval_edit->text(), QStringLiteral("641"));
        QCOMPARE(dlg->baud_index_combo->currentIndex(), 4);
        dlg->btn_close->click();
    }

    // The dialog's line takes room of its own: while the no-answer text
    // shows, the dialog is higher by it and the device-mode and watchdog
    // rows, their Write buttons and Read keep their height; once a read
    // answers the line goes and the dialog is as high as it opened.
    void the_line_takes_room_of_its_own_data()
    {
        QTest::addColumn<bool>("link_failure");  // else the module is silent
        QTest::newRow("time-out") << false;
        QTest::newRow("link lost") << true;
    }
    void the_line_takes_room_of_its_own()
    {
        QFETCH(bool, link_failure);
        TestDigitalPanel panel(11, QStringLiteral("2AO"));
        panel.set_host_services(host.get());
        panel.attach_client(client, kPanelUnit, QStringLiteral("tcp"), 100);
        BaudParityDialog *dlg = panel._show_baud_parity_dialog();
        QVERIFY(dlg);
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("3"), 2000);
        const QList<QWidget *> rows = {dlg->device_mode_combo,     dlg->poll_interval_edit,    dlg->btn_write_master,
                                       dlg->watchdog_interval_edit, dlg->watchdog_action_combo, dlg->btn_write_watchdog,
                                       dlg->btn_read,               dlg->btn_close};
        const auto squeezed = [&rows] {
            QStringList names;
            for (QWidget *w : rows)
                if (w->height() < w->sizeHint().height())
                    names << QStringLiteral("%1 %2 of %3").arg(w->metaObject()->className()).arg(w->height()).arg(
                                 w->sizeHint().height());
            return names.join(QStringLiteral(", "));
        };
        QVERIFY(dlg->status_text().isEmpty());
        QVERIFY2(squeezed().isEmpty(), qPrintable(squeezed()));
        const int opened = dlg->height();

        if (link_failure)
            client->close();
        else
            device->set_silent(true);
        dlg->btn_read->click();
        QVERIFY(idle(dlg));
        // A read that met no link is told in the shared lost-link words
        // alone, not as a module that did not answer.
        QVERIFY2(link_failure ? dlg->status_text().contains(QStringLiteral("link to the module is lost")) &&
                                    !dlg->status_text().contains(QStringLiteral("did not answer"))
                              : dlg->status_text().contains(QStringLiteral("did not answer")),
                 qPrintable(dlg->status_text()));
        QCoreApplication::processEvents();
        QVERIFY2(squeezed().isEmpty(), qPrintable(squeezed()));
        const int line = dlg->status_label->heightForWidth(dlg->status_label->width());
        // The whole text shows, and the dialog grew by it.
        QVERIFY2(dlg->status_label->height() >= line,
                 qPrintable(QStringLiteral("%1 of %2").arg(dlg->status_label->height()).arg(line)));
        QVERIFY2(dlg->height() >= opened + line,
                 qPrintable(QStringLiteral("%1 after %2, line %3").arg(dlg->height()).arg(opened).arg(line)));

        if (link_failure) {
            // The host's reconnect gives the panel its link back.
            QVERIFY(client->connect());
            QVERIFY(panel.refresh(client, kPanelUnit));
        } else {
            device->set_silent(false);
        }
        QVERIFY(idle(dlg));
        dlg->btn_read->click();
        QVERIFY(idle(dlg));
        QVERIFY2(dlg->status_text().isEmpty(), qPrintable(dlg->status_text()));
        QTRY_COMPARE(dlg->height(), opened);
        QVERIFY2(squeezed().isEmpty(), qPrintable(squeezed()));
        dlg->btn_close->click();
    }

    void write_failures_are_reported()
    {
        BaudParityDialog dlg(nullptr, comm_settings::baud_values(), comm_settings::parity_modes(), {}, {}, 9, 0,
                             [] {}, [] {}, 11, host.get(), kPanelUnit);
        DialogWorker worker(client, kPanelUnit);
        worker.serve(dlg);
        // The module's values, as the panel's read gives them.
        dlg.set_serial_values(9, 0);
        dlg.set_extra_values(0, 10, 0, 0);
        // Refused first register: the second is not sent, no confirmation.
        int writes = 0;
        device->set_request_hook([&](int fc, int) { writes += fc == 6; });
        device->set_exception(2);
        dlg.btn_write_baud->click();
        QVERIFY(idle(&dlg));
        QCOMPARE(writes, 1);
        QCOMPARE(recorder->count(BoxKind::Warning), 1);
        QCOMPARE(recorder->count(BoxKind::Exec), 0);
        QVERIFY(recorder->seen.last().text.contains(QString::number(kPanelUnit)));
        device->set_exception(0);

        // No link at all: the words for no link.
        host->link.reset();
        dlg.btn_write_watchdog->click();
        QCOMPARE(writes, 1);
        QCOMPARE(recorder->count(BoxKind::Warning), 2);
        QCOMPARE(recorder->seen.last().title, link_state_words(LinkState::NoLink).title);
        QCOMPARE(recorder->seen.last().text, link_state_words(LinkState::NoLink, {.in_blocking_dialog = true}).text);
    }

    // A Write's box says what the module did with it: a refusal is a
    // refusal; an answer that is not valid (under another transaction, or
    // an echo of another value) is no refusal and may have been taken, as
    // a silence may; a register refused or answered so after the first one
    // went in says that the first did. The serial group writes HR 101, then
    // HR 102; `at` is the register whose answer goes wrong.
    void a_write_is_told_as_what_the_module_did_data()
    {
        QTest::addColumn<QString>("fault");  // refused, shifted, echo, silent, dropped
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("said");   // the whole text, or a piece of it where `whole` is false
        QTest::addColumn<bool>("whole");
        QTest::addColumn<QVector<quint16>>("held");  // HR 101-102 afterwards
        const QString baud_first = QStringLiteral(" Nothing went in before it; the frame (HR 40103) was not written.");
        QTest::newRow("refused")
            << "refused" << 101
            << QStringLiteral("Writing the baud rate (HR 40102) to unit 3 was refused: Modbus exception 3: Illegal data "
                              "value.") + baud_first
            << true << QVector<quint16>{13, 2};
        QTest::newRow("refused at the second register")
            << "refused" << 102
            << QStringLiteral("Writing the frame (HR 40103) to unit 3 was refused: Modbus exception 3: Illegal data "
                              "value. The baud rate (HR 40102) went in before it.\n\nPress Read values to see what "
                              "the module holds, then write again.")
            << true << QVector<quint16>{9, 2};
        QTest::newRow("answered under another transaction")
            << "shifted" << 101
            << QStringLiteral("The module's answer to writing the baud rate (HR 40102) to unit 3 was not valid (Reply "
                              "for transaction %1 while transaction %2 was asked), so it may have taken it.") +
                   baud_first + QStringLiteral("\n\nPress Read values to see what it holds.")
            << true << QVector<quint16>{9, 2};
        QTest::newRow("echo of another value")
            << "echo" << 101
            << QStringLiteral("so it may have taken it.") + baud_first +
                   QStringLiteral("\n\nPress Read values to see what it holds.")
            << false << QVector<quint16>{9, 2};
        QTest::newRow("answered under another transaction at the second register")
            << "shifted" << 102
            << QStringLiteral("so it may have taken it. The baud rate (HR 40102) went in before it.\n\nPress Read "
                              "values to see what the module holds, then write again.")
            << false << QVector<quint16>{9, 1};
        QTest::newRow("silent")
            << "silent" << 101
            << QStringLiteral("The module did not answer writing the baud rate (HR 40102) to unit 3, so it may have "
                              "taken it.") +
                   baud_first +
                   QStringLiteral("\n\nPress Read values to see what it holds; a second time-out in a row counts "
                                  "the link as lost.")
            << true << QVector<quint16>{13, 2};
        // The module drops the link as the frame reaches it: the write went
        // out, so it may have been taken, and the link's words follow.
        QTest::newRow("link closed after the frame went out")
            << "dropped" << 101
            << QStringLiteral("), so it may have taken it.") + baud_first +
                   QStringLiteral("\n\nOnce the link is back, press Read values to see what it holds. ") +
                   link_state_words(LinkState::Lost, {.read_here = true}).text
            << false << QVector<quint16>{13, 2};
    }
    void a_write_is_told_as_what_the_module_did()
    {
        QFETCH(QString, fault);
        QFETCH(int, at);
        QFETCH(QString, said);
        QFETCH(bool, whole);
        QFETCH(QVector<quint16>, held);
        BaudParityDialog dlg(nullptr, comm_settings::baud_values(), comm_settings::parity_modes(), {}, {}, 9, 0,
                             [] {}, [] {}, 11, host.get(), kPanelUnit);
        DialogWorker worker(client, kPanelUnit);
        worker.serve(dlg);
        // The module's values, as the panel's read gives them, then chosen.
        dlg.set_serial_values(13, 2);
        dlg.baud_index_combo->setCurrentIndex(9);
        dlg.parity_index_combo->setCurrentIndex(1);
        LoopbackDevice *dev = device.get();
        std::atomic_int writes{0};
        // The fault strikes the write of `at` alone; every other request is
        // answered in good order.
        dev->set_request_hook([dev, fault, at, &writes](int fc, int address) {
            if (fc != 6)
                return;
            ++writes;
            const bool hit = address == at;
            if (fault == QLatin1String("shifted"))
                dev->set_reply_transaction_shift(hit ? 1 : 0);
            else if (fault == QLatin1String("echo"))
                dev->set_echo_fault(hit ? LoopbackDevice::EchoFault::ValueOrQuantity : LoopbackDevice::EchoFault::None);
            else if (fault == QLatin1String("silent"))
                dev->set_silent(hit);
        });
        if (fault == QLatin1String("refused"))
            dev->set_refusal([at](int fc, int address) { return fc == 6 && address == at ? 3 : 0; });
        if (fault == QLatin1String("dropped"))
            dev->set_drop_on_request([at](int fc, int address) { return fc == 6 && address == at; });
        dlg.btn_write_baud->click();
        QVERIFY(idle(&dlg));
        dev->set_request_hook({});
        QCOMPARE(writes.load(), at == 101 ? 1 : 2);  // nothing after the failed one
        QCOMPARE(recorder->count(BoxKind::Warning), 1);
        QCOMPARE(recorder->count(BoxKind::Exec), 0);  // no confirmation, no reset offered
        const QString text = recorder->seen.last().text;
        if (fault == QLatin1String("shifted") && whole) {
            // The transaction ids are the client's: the words around them.
            const auto shape = [](QString t) {
                return t.replace(QRegularExpression(QStringLiteral("%\\d|\\d+")), QStringLiteral("N"));
            };
            QCOMPARE(shape(text), shape(said));
        } else if (fault == QLatin1String("dropped")) {
            // The link's own reason stands in the brackets.
            QVERIFY2(text.startsWith(QStringLiteral("The link ended before the module answered writing the baud rate "
                                                    "(HR 40102) to unit 3 (")),
                     qPrintable(text));
            QVERIFY2(text.endsWith(said), qPrintable(text));
        } else if (whole) {
            QCOMPARE(text, said);
        } else {
            QVERIFY2(text.contains(said), qPrintable(text));
        }
        // A refusal is the module's word; nothing else is called one.
        QCOMPARE(text.contains(QStringLiteral("refused")), fault == QLatin1String("refused"));
        QCOMPARE(text.contains(QStringLiteral("not valid")), fault == QLatin1String("shifted") ||
                                                                  fault == QLatin1String("echo"));
        dev->set_silent(false);
        dev->set_reply_transaction_shift(0);
        dev->set_echo_fault(LoopbackDevice::EchoFault::None);
        dev->set_refusal({});
        dev->set_drop_on_request({});
        QCOMPARE(device->holding(101, 2), held);
    }

    // A reset that went out and drew no answer that can be trusted (one
    // that is not its echo, or a link the module dropped as the frame
    // reached it) may have gone in: the box says the module may be
    // restarting with the new settings, and what holds if it did not take
    // the reset (it runs on with its previous settings). A refusal is a
    // reset that did not happen: the module keeps its previous settings.
    void a_reset_is_told_as_what_the_module_did_data()
    {
        QTest::addColumn<QString>("fault");  // shifted, dropped, refused
        QTest::addColumn<QString>("starts");
        QTest::addColumn<bool>("may_have_taken");
        QTest::newRow("answered under another transaction")
            << "shifted" << "The module's answer to the reset of unit 3 was not valid (Reply for transaction " << true;
        QTest::newRow("link closed after the frame went out")
            << "dropped" << "The link ended before the module answered the reset of unit 3 (" << true;
        QTest::newRow("refused") << "refused" << "The reset of unit 3 was refused: Modbus exception 4: " << false;
    }
    void a_reset_is_told_as_what_the_module_did()
    {
        QFETCH(QString, fault);
        QFETCH(QString, starts);
        QFETCH(bool, may_have_taken);
        BaudParityDialog dlg(nullptr, comm_settings::baud_values(), comm_settings::parity_modes(), {}, {}, 9, 0,
                             [] {}, [] {}, 11, host.get(), kPanelUnit);
        DialogWorker worker(client, kPanelUnit);
        worker.serve(dlg);
        dlg.show();
        if (fault == QLatin1String("shifted"))
            device->set_reply_transaction_shift(1);
        else if (fault == QLatin1String("dropped"))
            device->set_drop_on_request([](int fc, int address) {
                return fc == 6 && address == comm_settings::RESET_REGISTER_ADDRESS;
            });
        else
            device->set_exception(4);
        QSignalSpy ended(&dlg, &BaudParityDialog::request_ended);
        dlg._do_device_reset(kPanelUnit, 0);
        QVERIFY(ended.wait(5000));
        device->set_reply_transaction_shift(0);
        device->set_drop_on_request({});
        device->set_exception(0);
        QCOMPARE(recorder->count(BoxKind::Warning), 1);
        const BoxRequest box = recorder->seen.last();
        QCOMPARE(box.title, may_have_taken ? QStringLiteral("Reset not confirmed") : QStringLiteral("Reset failed"));
        QVERIFY2(box.text.startsWith(starts), qPrintable(box.text));
        QCOMPARE(box.text.contains(QStringLiteral("so it may have taken it")), may_have_taken);
        QCOMPARE(box.text.contains(QStringLiteral("may be restarting with the new settings")), may_have_taken);
        QCOMPARE(box.text.contains(QStringLiteral("If it did not take the reset, it keeps running with its previous "
                                                  "settings until it is reset or powered off and on again.")),
                 may_have_taken);
        QVERIFY2(box.text.contains(QStringLiteral("keeps running with its previous settings")), qPrintable(box.text));
        QVERIFY2(!box.text.contains(QStringLiteral("did not confirm")), qPrintable(box.text));
        // No settle, no hand-back: the dialog stays for what comes next.
        QVERIFY(dlg.isVisible());
        QVERIFY(host->calls.isEmpty());
    }

    // A Write while the host holds no link sends nothing, and its box says
    // so in the shared words for no link: Connect, in the main window once
    // this dialog (which blocks it) is closed. The same with or without a
    // panel behind the dialog, and for a dialog no worker sends for while
    // the host still holds its link.
    void a_write_without_a_link_says_connect_first_data()
    {
        QTest::addColumn<bool>("of_a_panel");
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("host_keeps_link");
        QTest::newRow("alone, baud and frame") << false << "baud" << false;
        QTest::newRow("alone, watchdog") << false << "watchdog" << false;
        QTest::newRow("alone, no worker, baud and frame") << false << "baud" << true;
        QTest::newRow("alone, no worker, master mode") << false << "master" << true;
        QTest::newRow("a panel's, baud and frame") << true << "baud" << false;
        QTest::newRow("a panel's, master mode") << true << "master" << false;
        QTest::newRow("a panel's, watchdog") << true << "watchdog" << false;
    }
    void a_write_without_a_link_says_connect_first()
    {
        QFETCH(bool, of_a_panel);
        QFETCH(QString, group);
        QFETCH(bool, host_keeps_link);
        TestDigitalPanel panel(11, QStringLiteral("2AO"));
        std::unique_ptr<BaudParityDialog> alone;
        BaudParityDialog *dlg = nullptr;
        if (of_a_panel) {
            panel.set_host_services(host.get());
            panel.attach_client(client, kPanelUnit, QStringLiteral("tcp"), 100);
            dlg = panel._show_baud_parity_dialog();
            QVERIFY(dlg);
            QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("3"), 2000);
            QVERIFY(drain_worker(panel.worker(), 5000));
        } else {
            alone = std::make_unique<BaudParityDialog>(nullptr, comm_settings::baud_values(),
                                                       comm_settings::parity_modes(), std::function<void()>{},
                                                       std::function<void(const QVector<int> &)>{}, 9, 0,
                                                       [] {}, [] {}, 11, host.get(), kPanelUnit);
            dlg = alone.get();
            dlg->set_serial_values(9, 0);
            dlg->set_extra_values(0, 10, 0, 0);
            dlg->show();
        }
        // The window let go of its link (a disconnect, a failed reconnect).
        if (!host_keeps_link) {
            host->link.reset();
            host->view = HostServices::LinkView{.holds_link = false};
        }
        if (of_a_panel)
            QCOMPARE(panel.link_state(), LinkState::NoLink);
        std::atomic_int writes{0};
        device->set_request_hook([&](int fc, int) { writes += fc == 6 || fc == 16; });
        if (group == QLatin1String("baud"))
            dlg->btn_write_baud->click();
        else if (group == QLatin1String("master"))
            dlg->btn_write_master->click();
        else
            dlg->btn_write_watchdog->click();
        QCOMPARE(writes.load(), 0);
        QCOMPARE(recorder->seen.size(), 1);
        QCOMPARE(recorder->count(BoxKind::Warning), 1);
        QCOMPARE(recorder->seen[0].title, QStringLiteral("Not connected"));
        QCOMPARE(recorder->seen[0].text, QStringLiteral("No module is connected. Connect to it first: Connect (F2) "
                                                        "in the main window once this dialog is closed."));
        QVERIFY(dlg->isVisible());
        device->set_request_hook({});
        dlg->reject();
        panel.detach_client();
    }

    // The dialog closed while its Write is on its way: the Write goes out
    // whole, its outcome goes with the dialog (no box over a closed one),
    // what it heard still reaches the panel's one count of its requests,
    // and nothing is left waiting.
    void closing_while_a_write_is_on_its_way_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("answered") << false;
        QTest::newRow("unanswered") << true;
    }
    void closing_while_a_write_is_on_its_way()
    {
        QFETCH(bool, silent);
        TestDigitalPanel panel(11, QStringLiteral("2AO"));
        panel.set_host_services(host.get());
        // No poll of the panel's comes after the close to be counted beside the Write.
        panel.attach_client(client, kPanelUnit, QStringLiteral("tcp"), 100000);
        QVERIFY(drain_worker(panel.worker(), 5000));
        QPointer<BaudParityDialog> dlg = panel._show_baud_parity_dialog();
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("3"), 2000);
        QVERIFY(idle(dlg));
        QCOMPARE(panel.silences(), 0);
        if (silent)
            device->set_silent(true);
        else
            device->set_reply_delay_ms(150);
        dlg->baud_index_combo->setCurrentIndex(9);
        dlg->parity_index_combo->setCurrentIndex(1);
        dlg->btn_write_baud->click();
        // Under way: told beside Read, nothing to press twice, Close open.
        QVERIFY(dlg->request_under_way());
        QVERIFY(dlg->busy_label->isVisible());
        QVERIFY(!dlg->btn_write_baud->isEnabled() && !dlg->btn_read->isEnabled());
        QVERIFY(dlg->btn_close->isEnabled());
        dlg->btn_close->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg, 3000);
        QVERIFY(drain_worker(panel.worker(), 5000));
        QTRY_COMPARE_WITH_TIMEOUT(panel.silences(), silent ? 1 : 0, 2000);
        QCoreApplication::processEvents();
        if (!silent)
            QCOMPARE(device->holding(101, 2), (QVector<quint16>{9, 1}));
        QCOMPARE(recorder->seen.size(), 0);
        device->set_silent(false);
        device->set_reply_delay_ms(0);
        panel.detach_client();
    }

    void reset_hands_the_link_back_data()
    {
        QTest::addColumn<bool>("master");
        QTest::newRow("after baud write: connection setup") << false;
        QTest::newRow("after master write: simulator") << true;
    }
    void reset_hands_the_link_back()
    {
        QFETCH(bool, master);
        TestDigitalPanel panel(11, QStringLiteral("2AO"));
        panel.set_host_services(host.get());
        panel.attach_client(client, kPanelUnit, QStringLiteral("tcp"), 100);
        BaudParityDialog *dlg = panel._show_baud_parity_dialog();
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("3"), 2000);
        QSignalSpy finished(dlg, &QDialog::finished);

        // Look inside the settle wait: nothing may be usable or ticking.
        bool buttons_enabled = true, addr_tick_active = true, close_ignored = false;
        QTimer::singleShot(800, this, [&] {
            if (!dlg->resetting())
                return;
            buttons_enabled = dlg->btn_write_baud->isEnabled() || dlg->btn_read->isEnabled() ||
                              dlg->btn_close->isEnabled() || dlg->btn_write_master->isEnabled();
            addr_tick_active = panel._addr_timer->isActive();
            dlg->reject();
            close_ignored = dlg->isVisible();
        });

        recorder->click = QStringLiteral("Reset module");
        // The window goes on through the write and the module's restart: a
        // timer of its own keeps its beat all along.
        QElapsedTimer beat_clock;
        qint64 last_beat = -1, longest_gap = 0;
        int beats_in_settle = 0;
        QTimer beat;
        beat.setInterval(10);
        connect(&beat, &QTimer::timeout, this, [&] {
            const qint64 now = beat_clock.elapsed();
            if (last_beat >= 0)
                longest_gap = std::max(longest_gap, now - last_beat);
            last_beat = now;
            if (dlg->resetting() && !dlg->request_under_way())
                ++beats_in_settle;
        });
        beat_clock.start();
        beat.start();
        QElapsedTimer clock;
        clock.start();
        if (master) {
            dlg->device_mode_combo->setCurrentIndex(1);
            dlg->poll_interval_edit->setText(QStringLiteral("100"));
            dlg->btn_write_master->click();
        } else {
            dlg->btn_write_baud->click();
        }
        // The click hands the writes to the worker and returns; the reset
        // follows its confirmation, its settle waited out by a timer.
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(finished.wait(6000));
        beat.stop();
        // Written, waited, dialog ended.
        QVERIFY(clock.elapsed() >= 1900);
        QVERIFY2(beats_in_settle >= 20, qPrintable(QString::number(beats_in_settle)));
        QVERIFY2(longest_gap < 250, qPrintable(QString::number(longest_gap)));
        QCOMPARE(device->holding(comm_settings::RESET_REGISTER_ADDRESS, 1).value(0),
                 comm_settings::RESET_MAGIC_VALUE);
        QVERIFY(!buttons_enabled);
        QVERIFY(!addr_tick_active);
        QVERIFY(close_ignored);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().value(0).toInt(), 0);
        QCOMPARE(host->calls, QStringList{QStringLiteral("disconnect")});
        QTRY_COMPARE_WITH_TIMEOUT(host->calls.size(), 2, 1000);
        QVERIFY(host->since_disconnect.elapsed() >= 90);
        QCOMPARE(host->calls.last(), master ? QStringLiteral("simulator") : QStringLiteral("setup"));
        QCOMPARE(recorder->count(BoxKind::Warning), 0);
    }

    void a_reset_without_answer_is_a_failure()
    {
        BaudParityDialog dlg(nullptr, comm_settings::baud_values(), comm_settings::parity_modes(), {}, {}, 9, 0,
                             [] {}, [] {}, 11, host.get(), kPanelUnit);
        DialogWorker worker(client, kPanelUnit);
        worker.serve(dlg);
        dlg.show();
        device->set_silent(true);
        QElapsedTimer clock;
        clock.start();
        QSignalSpy ended(&dlg, &BaudParityDialog::request_ended);
        dlg._do_device_reset(kPanelUnit, 0);
        QVERIFY(ended.wait(5000));
        QVERIFY(clock.elapsed() < 1500);  // no settle wait
        QCOMPARE(recorder->count(BoxKind::Warning), 1);
        QVERIFY(recorder->seen.last().text.contains(QString::number(kPanelUnit)));
        QVERIFY(dlg.isVisible());
        QVERIFY(host->calls.isEmpty());

        // An exception answer is a failure too.
        device->set_silent(false);
        device->set_exception(4);
        dlg._do_device_reset(kPanelUnit, 1);
        QVERIFY(ended.wait(5000));
        QCOMPARE(recorder->count(BoxKind::Warning), 2);
        QVERIFY(host->calls.isEmpty());
    }

    void a_reset_without_host_only_informs()
    {
        BaudParityDialog dlg(nullptr, comm_settings::baud_values(), comm_settings::parity_modes(), {}, {}, 9, 0,
                             [] {}, [] {}, 11, nullptr, kPanelUnit);
        DialogWorker worker(client, kPanelUnit);
        worker.serve(dlg);
        dlg.show();
        QSignalSpy ended(&dlg, &BaudParityDialog::request_ended);
        dlg._do_device_reset(kPanelUnit, 1);
        QVERIFY(ended.wait(5000));
        QCOMPARE(device->holding(comm_settings::RESET_REGISTER_ADDRESS, 1).value(0),
                 comm_settings::RESET_MAGIC_VALUE);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(recorder->count(BoxKind::Information), 1);
    }

    void a_silenced_batch_reports_failure_without_boxes()
    {
        BaudParityDialog dlg(nullptr, comm_settings::baud_values(), comm_settings::parity_modes(), {}, {}, 9, 0,
                             [] {}, [] {}, 11, host.get(), kPanelUnit);
        DialogWorker worker(client, kPanelUnit);
        worker.serve(dlg);
        const QVector<QPair<int, qint64>> pairs = {{105, 10}, {106, 1}};
        {
            MessageBoxSilencer guard;
            bool written = false;
            QVERIFY(dlg._write_holding_registers(pairs, QStringLiteral("Output watchdog"), true,
                                                 [&written] { written = true; }));
            QVERIFY(idle(&dlg));
            QVERIFY(written);
            QVERIFY(!guard.failed());
        }
        QCOMPARE(device->holding(105, 2), (QVector<quint16>{10, 1}));
        bool failed = false;
        {
            MessageBoxSilencer guard(&failed);
            device->set_exception(4);
            bool written = false;
            // Sent; its outcome is the failure.
            QVERIFY(dlg._write_holding_registers(pairs, QStringLiteral("Output watchdog"), true,
                                                 [&written] { written = true; }));
            QVERIFY(idle(&dlg));
            QVERIFY(!written);
            QVERIFY(guard.failed());
        }
        QVERIFY(failed);
        QCOMPARE(recorder->seen.size(), 0);
    }

private:
    std::unique_ptr<LoopbackDevice> device;
    ModbusClientPtr client;
    std::unique_ptr<FakeHost> host;
    std::unique_ptr<BoxRecorder> recorder;
};

QTEST_MAIN(TestBaudParityDialog)
#include "test_baud_parity_dialog.moc"
