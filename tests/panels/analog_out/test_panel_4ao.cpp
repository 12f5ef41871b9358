// The 4AO output panel end to end against a loopback device that answers
// like the four-channel analog output module. The behaviour it shares with
// the 2AO (entry handling, link loss, pause around configuration access) is
// covered by the 2AO tests; these check what changes with four channels:
// the scan, the blocks polled, the writes of every channel, the batch checks
// of the configuration accessors, and the session hand-over.

#include "await_access.h"
#include "float_words.h"
#include "loopback_device.h"
#include "recorded_boxes.h"
#include "window_fixture.h"

#include "panels/common/class_com_mgr.h"
#include "app/main_window.h"
#include "core/word_convert.h"
#include "modbus/link_description.h"
#include "panels/analog_out/panel_4ao.h"

#include <QComboBox>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

#include <mutex>

using namespace orlune;
using namespace orlune::ao4;
using orlune::test::float_words;
using orlune::test::LoopbackDevice;
using Boxes = orlune::test::RecordedBoxes;

namespace {

// Load_4ao also stores this id in register 100, so the communication dialog has to show 5 as the
// module's address.
constexpr int UNIT = 5;
// Modbus function codes. An integer setpoint fits one register and goes out as 6; a float fills
// two and needs 16.
constexpr int FC_READ_HOLDING = 3, FC_WRITE_ONE = 6, FC_WRITE_MANY = 16;

// Fills the device with a known state. Addresses are zero-based protocol addresses, so the
// register captioned 40001 is address 0. Floats take two registers each, which puts channel i of
// the float setpoints at 20 + 2 * i and its gain at 920 + 2 * i.
void load_4ao(LoopbackDevice &d)
{
    d.write_identification(QStringLiteral("4AO test module"), MODULE_UID, 1, 2, 3);
    // 65535 shows whether readings are taken as unsigned: a signed reading would display -1.
    d.set_holding(0, {4000, 8000, 65535, 20000});
    d.set_holding(20, float_words({4.0, 8.5, 12.25, -1.0}));
    d.set_holding(900, {0, 1, 2, 3});
    d.set_holding(920, float_words({1.0, 1.0, 1.0, 1.0}));
    // None of these match what an empty master mode configuration writes, so the accessor test can
    // tell a real write from registers left alone.
    d.set_holding(990, {1, 1, 7, 3});
    d.set_holding(100, {UNIT, 11, 2, 1, 50, 300, 1});
}

// Requests the device served, as (function code, protocol address).
struct RequestLog {
    // Guards seen between the device's hook and the test's own reads. It is mutable so that the
    // const count() can lock it.
    mutable std::mutex lock;
    QList<QPair<int, int>> seen;
    // Takes its hook off the device when it goes, before the locals the
    // hook writes to, while a panel may still be polling.
    LoopbackDevice *device = nullptr;
    ~RequestLog()
    {
        // Still null if watch() was never called. The destructor body runs before the members are
        // destroyed, so the lock and the list outlive the hook.
        if (device)
            device->set_request_hook({});
    }
    // The hook captures this, so the log has to stay where it is while it watches. Use one log per
    // device, as the destructor clears the hook of the last device given.
    void watch(LoopbackDevice &dev)
    {
        device = &dev;
        dev.set_request_hook([this](int fc, int address) {
            std::lock_guard<std::mutex> g(lock);
            seen.append({fc, address});
        });
    }
    int count() const
    {
        std::lock_guard<std::mutex> g(lock);
        return seen.size();
    }
    // Returns the requests and empties the list under a single lock, so a request served meanwhile
    // is neither lost nor reported twice.
    QList<QPair<int, int>> take()
    {
        std::lock_guard<std::mutex> g(lock);
        return std::exchange(seen, {});
    }
    // Drains the whole log, reads included, and returns the writes in the order they were served.
    // A second call sees just what arrived since the first.
    QList<QPair<int, int>> writes()
    {
        QList<QPair<int, int>> out;
        for (const auto &r : take())
            if (r.first == FC_WRITE_ONE || r.first == FC_WRITE_MANY)
                out.append(r);
        return out;
    }
};

// A panel on a live loopback link. Members are destroyed in reverse order, so the panel goes
// first, then the client, then the device they talk to.
struct Rig {
    LoopbackDevice dev{LoopbackDevice::Framing::Tcp, UNIT};
    ModbusClientPtr client;
    AO4Panel panel;

    // Returns false at the first step that fails. Tests that must not be disturbed by periodic
    // polls pass 5000 ms instead of the short default.
    bool open(int poll_ms = 40)
    {
        if (!dev.start())
            return false;
        // The registers are filled before the panel is attached, so its first poll already finds
        // them.
        load_4ao(dev);
        client = make_modbus_client(dev.link(0.3));
        if (!client->connect())
            return false;
        panel.attach_client(client, UNIT, QStringLiteral("tcp"), poll_ms);
        return true;
    }
    QStringList readbacks() const
    {
        QStringList out;
        for (const auto &w : panel.ao_widgets)
            out << w.readback_label->text();
        return out;
    }
    QStringList states() const
    {
        QStringList out;
        for (const auto &w : panel.ao_widgets)
            out << w.state_label->text();
        return out;
    }
    // Switches the mode through the dialog, as a user would. The call into the dialog is queued
    // before the click because the dialog exists only once the click has opened it; the zero timer
    // then fires from the event loop and finds it among the panel's children.
    void choose_data_type(bool use_float)
    {
        QTimer::singleShot(0, &panel, [this, use_float] {
            auto *d = panel.findChild<AO4DataTypeDialog *>();
            // Inside the lambda a failed QVERIFY returns from the lambda only; the failure is
            // recorded, but the calling test carries on.
            QVERIFY(d);
            (use_float ? d->rb_float : d->rb_int)->setChecked(true);
            d->_apply();
        });
        panel.btn_data_type->click();
    }
    // Channels count from 0 here, so ch 3 is output 4. QLineEdit::setText does not apply the
    // validator, which lets out-of-range text such as 20001 reach the panel's own check.
    void write(int ch, const QString &text)
    {
        panel.ao_widgets[ch].setpoint_edit->setText(text);
        panel.ao_widgets[ch].write_button->click();
    }
};

} // namespace

class TestPanel4ao : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    // Qt Test runs this before the test functions, so the test home is in place before any window
    // or panel is created.
    void initTestCase() { QVERIFY(_home.activate()); }

    void scanning_the_module_opens_four_channels_polled_in_one_request()
    {
        Boxes boxes;
        orlune::test::ConnectedWindow c(UNIT);
        QVERIFY(c.open(load_4ao));
        AO4Panel *panel = c.scan_as<AO4Panel>();
        QVERIFY(panel);
        QCOMPARE(c.window->stack->currentWidget(), panel);
        QCOMPARE(panel->module_uid(), 23);
        QCOMPARE(panel->ao_widgets.size(), 4);
        for (int i = 0; i < 4; ++i) {
            // Channel i sits at protocol address i, which the caption gives as 40001 + i.
            QVERIFY(panel->ao_widgets[i].caption_label->text().contains(QString::number(40001 + i)));
            QCOMPARE(panel->_edit_to_channel.value(panel->ao_widgets[i].setpoint_edit), i);
        }
        // Every channel of the integer block, unsigned.
        auto readbacks = [panel] {
            QStringList out;
            for (const auto &w : panel->ao_widgets)
                out << w.readback_label->text();
            return out;
        };
        // The lambda is called afresh on each retry until the labels match or the time is up.
        QTRY_COMPARE_WITH_TIMEOUT(readbacks(), (QStringList{"4000", "8000", "65535", "20000"}), 3000);
        RequestLog log;
        log.watch(c.device);
        // The hook logs addresses, not lengths. Polling channel by channel would also show
        // addresses 1 to 3, so seeing just address 0 while all four labels fill means one request
        // covers them.
        QTRY_VERIFY_WITH_TIMEOUT(log.count() >= 3, 3000);
        for (const auto &r : log.take())
            QCOMPARE(r, qMakePair(FC_READ_HOLDING, 0));
        QCOMPARE(boxes.seen.size(), 0);
    }

    void float_mode_polls_the_float_block_and_relabels_every_card()
    {
        Boxes boxes;
        Rig r;
        QVERIFY(r.open());
        QTRY_COMPARE_WITH_TIMEOUT(r.readbacks()[3], QStringLiteral("20000"), 3000);
        r.choose_data_type(true);
        QTRY_COMPARE_WITH_TIMEOUT(r.readbacks(),
                                  (QStringList{"4.00000000", "8.50000000", "12.25000000", "-1.00000000"}), 3000);
        // Output 4 has index 3: 20 + 2 * 3 = 26, hence registers 40027 and 40028.
        QVERIFY(r.panel.ao_widgets[3].caption_label->text().contains(QStringLiteral("40027-40028")));
        // Watching starts after the float values have appeared, so integer polls from before the
        // switch are not in the log.
        RequestLog log;
        log.watch(r.dev);
        QTRY_VERIFY_WITH_TIMEOUT(log.count() >= 2, 3000);
        for (const auto &req : log.take())
            QCOMPARE(req, qMakePair(FC_READ_HOLDING, 20));
        r.choose_data_type(false);
        // Checked without waiting: the integer validator must be back by the time the dialog is
        // done, while the readback needs another poll.
        QVERIFY(qobject_cast<const QIntValidator *>(r.panel.ao_widgets[2].setpoint_edit->validator()));
        QTRY_COMPARE_WITH_TIMEOUT(r.readbacks()[0], QStringLiteral("4000"), 3000);
    }

    // The integer rows sit on both sides of the accepted range, 0 to 20000. For a refused row the
    // address and shown text are not looked at.
    void setpoints_of_every_channel_are_written_data()
    {
        QTest::addColumn<bool>("use_float");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("fc");        // 0: refused before sending, with a warning
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("shown");
        QTest::newRow("0 on output 1") << false << 0 << "0" << FC_WRITE_ONE << 0 << "0";
        QTest::newRow("20000 on output 3") << false << 2 << "20000" << FC_WRITE_ONE << 2 << "20000";
        QTest::newRow("-1 refused") << false << 1 << "-1" << 0 << 0 << "";
        QTest::newRow("20001 refused") << false << 3 << "20001" << 0 << 0 << "";
        // Index 3 in the float block gives address 20 + 2 * 3 = 26.
        QTest::newRow("float 1.5 on output 4") << true << 3 << "1.5" << FC_WRITE_MANY << 26 << "1.50000000";
        // A 1 followed by 39 zeros is 1e39, above the largest single precision value of about
        // 3.4e38.
        QTest::newRow("float 1e39 refused") << true << 0 << QStringLiteral("1") + QString(39, QLatin1Char('0')) << 0
                                            << 0 << "";
    }
    void setpoints_of_every_channel_are_written()
    {
        QFETCH(bool, use_float);
        QFETCH(int, channel);
        QFETCH(QString, typed);
        QFETCH(int, fc);
        QFETCH(int, address);
        QFETCH(QString, shown);
        Rig r;
        // The long interval keeps timer polls out of the log, since a refused setpoint is expected
        // to cause no request at all.
        QVERIFY(r.open(5000));
        if (use_float)
            r.choose_data_type(true);
        // A poll still under way would add its own request to the log, so wait for it before
        // watching.
        QTRY_VERIFY_WITH_TIMEOUT(!r.panel.poll_in_flight(), 3000);
        Boxes boxes;
        RequestLog log;
        log.watch(r.dev);
        r.write(channel, typed);
        if (fc == 0) {
            QCOMPARE(boxes.count(BoxKind::Warning), 1);
            // A refusal must leave neither a pending write nor paused polling behind.
            QVERIFY(r.panel._write_pending.isEmpty() && !r.panel._polling_paused);
            // Gives a request sent by mistake time to reach the device before the log is found
            // empty.
            QTest::qWait(100);
            QCOMPARE(log.take().size(), 0);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(r.panel._write_pending.isEmpty(), 3000);
        QCOMPARE(log.writes(), (QList<QPair<int, int>>{{fc, address}}));
        QCOMPARE(r.readbacks()[channel], shown);
        // The one accepted float row types 1.5, which is why the value is fixed here.
        if (use_float)
            QCOMPARE(r.dev.holding(address, 2), float_words({1.5}));
        else
            QCOMPARE(r.dev.holding(address, 1).value(0), quint16(typed.toInt()));
        QVERIFY(!r.panel._polling_paused && r.panel.poll_timer->isActive());
        QCOMPARE(boxes.seen.size(), 0);
    }

    // The worker on its own: a float beyond single precision never reaches
    // the bus, whatever the caller sends.
    void the_worker_refuses_a_float_it_cannot_store()
    {
        LoopbackDevice dev{LoopbackDevice::Framing::Tcp, UNIT};
        QVERIFY(dev.start());
        ModbusClientPtr client = make_modbus_client(dev.link(0.3));
        QVERIFY(client->connect());
        AO4Worker worker;
        worker.configure(client, UNIT, 1);
        worker.set_float_mode(true);
        QSignalSpy done(&worker, &AnalogOutputWorker::write_complete);
        QSignalSpy errors(&worker, &PanelWorkerBase::comm_error);
        // Taken after connecting and configuring, so the comparison at the end covers the two
        // writes alone.
        const int before = dev.request_count();
        worker.write_ao(2, 1e39);
        worker.write_ao(4, 1.0);  // no fifth channel
        // Both refusals are reported before write_ao returns; no event loop runs in between. The
        // second signal argument is the success flag.
        QCOMPARE(done.count(), 2);
        QCOMPARE(done[0][1].toBool(), false);
        QCOMPARE(done[1][1].toBool(), false);
        // A refused value is not a link fault, so it must not be reported as a communication
        // error.
        QCOMPARE(errors.count(), 0);
        QCOMPARE(dev.request_count(), before);
    }

    void a_short_reply_marks_the_missing_channels_data()
    {
        QTest::addColumn<bool>("with_values");
        QTest::addColumn<QStringList>("readbacks");
        QTest::addColumn<int>("good");  // outputs shown as read, from the first on
        const QString none = AO4Panel::readback_placeholder();
        // An invalid QVariant stands for a channel the reply did not reach; it shows the
        // placeholder and the missing state.
        QTest::newRow("two registers") << true << QStringList{"11", "22", none, none} << 2;
        // Leaving the key out altogether is a different case from invalid entries: all four
        // channels show 0 and count as good.
        QTest::newRow("no values at all") << false << QStringList{"0", "0", "0", "0"} << 4;
    }
    void a_short_reply_marks_the_missing_channels()
    {
        QFETCH(bool, with_values);
        QFETCH(QStringList, readbacks);
        QFETCH(int, good);
        Rig r;
        QVERIFY(r.open(5000));
        QVariantMap data;
        if (with_values)
            data.insert(AnalogOutputWorker::key_setpoint_values(), QVariantList{11, 22, QVariant(), QVariant()});
        data.insert(AnalogOutputWorker::key_float_mode(), false);
        // Fed straight into the panel, bypassing the worker. The checks follow without returning
        // to the event loop, so no queued poll result can replace these labels first.
        r.panel._update_ui_data(data);
        QCOMPARE(r.readbacks(), readbacks);
        QStringList states;
        for (int i = 0; i < 4; ++i)
            states << (i < good ? AO4Panel::state_good_text() : AO4Panel::state_missing_text());
        QCOMPARE(r.states(), states);
    }

    void configuration_accessors_cover_all_four_channels()
    {
        Boxes boxes;
        Rig r;
        QVERIFY(r.open());
        QTRY_COMPARE_WITH_TIMEOUT(r.readbacks()[0], QStringLiteral("4000"), 3000);
        const AnalogOutputPanel::CalibrationRead read = test::read_calibration_now(r.panel);
        QCOMPARE(read.offsets, std::optional<QList<int>>(QList<int>{0, 1, 2, 3}));
        QCOMPARE(read.gains, std::optional<QList<double>>(QList<double>{1.0, 1.0, 1.0, 1.0}));

        RequestLog log;
        log.watch(r.dev);
        // Passes the accessor to the helper, which supplies the context object and the completion
        // callback, and prints the error so that a failing QVERIFY can be explained.
        const auto written = [](auto post) {
            const AnalogOutputPanel::ConfigWritten o = test::write_config_now(post);
            if (!o.written)
                qWarning("%s", qPrintable(o.error));
            return o.written;
        };
        QVERIFY(written([&](QObject *rc, auto done) { r.panel.write_offset_config({-1, 100, 32767, -32768}, rc, done); }));
        QVERIFY(written([&](QObject *rc, auto done) { r.panel.write_gain_config({0.5, 1.5, 2.0, -0.25}, rc, done); }));
        ao::MasterModeConfig empty;
        QVERIFY(test::write_master_mode_now(r.panel, empty).written);
        // Each offset goes out as its own single write and each gain as its own pair of registers,
        // in channel order, followed by the four master mode registers.
        QCOMPARE(log.writes(), (QList<QPair<int, int>>{{FC_WRITE_ONE, 900}, {FC_WRITE_ONE, 901}, {FC_WRITE_ONE, 902},
                                                       {FC_WRITE_ONE, 903}, {FC_WRITE_MANY, 920}, {FC_WRITE_MANY, 922},
                                                       {FC_WRITE_MANY, 924}, {FC_WRITE_MANY, 926}, {FC_WRITE_ONE, 990},
                                                       {FC_WRITE_ONE, 991}, {FC_WRITE_ONE, 992}, {FC_WRITE_ONE, 993}}));
        // Negative offsets are stored as two's complement: -1 becomes 0xFFFF and -32768 becomes
        // 0x8000.
        QCOMPARE(r.dev.holding(900, 4), (QVector<quint16>{0xFFFF, 100, 32767, 0x8000}));
        QCOMPARE(r.dev.holding(920, 8), float_words({0.5, 1.5, 2.0, -0.25}));
        // What a default configuration writes, in place of the 1, 1, 7, 3 loaded at the start.
        QCOMPARE(r.dev.holding(990, 4), (QVector<quint16>{0, 0, 0, 1}));
        // Index 3 alone: 920 + 2 * 3 = 926.
        QVERIFY(written([&](QObject *rc, auto done) { r.panel.write_gain_single(3, 4.0, rc, done); }));
        QCOMPARE(r.dev.holding(926, 2), float_words({4.0}));
        QVERIFY(!r.panel._polling_paused && r.panel.poll_timer->isActive());
        QCOMPARE(boxes.seen.size(), 0);
    }

    void a_batch_with_one_bad_value_writes_nothing_data()
    {
        QTest::addColumn<QString>("op");
        // The bad value comes third, after two valid ones. Checking each offset just before
        // sending it would already have written 0 and 100.
        QTest::newRow("offsets [0, 100, 40000, 5]") << "offsets";
        QTest::newRow("three offsets") << "offset_count";
        QTest::newRow("gain 1e39 on output 4") << "gains";
        QTest::newRow("no fifth output") << "offset_index";
        // 70000 does not fit a 16-bit register, whose largest value is 65535.
        QTest::newRow("master start 70000") << "master";
    }
    void a_batch_with_one_bad_value_writes_nothing()
    {
        QFETCH(QString, op);
        Rig r;
        QVERIFY(r.open(40));
        QTRY_COMPARE_WITH_TIMEOUT(r.readbacks()[0], QStringLiteral("4000"), 3000);
        RequestLog log;
        log.watch(r.dev);
        QString error;
        // Starts as true so that a row whose name matches no branch fails the check below instead
        // of passing unnoticed.
        bool ok = true;
        const auto written = [&](auto post) {
            const AnalogOutputPanel::ConfigWritten o = test::write_config_now(post);
            error = o.error;
            return o.written;
        };
        if (op == "offsets")
            ok = written([&](QObject *rc, auto done) { r.panel.write_offset_config({0, 100, 40000, 5}, rc, done); });
        else if (op == "offset_count")
            ok = written([&](QObject *rc, auto done) { r.panel.write_offset_config({0, 100, 5}, rc, done); });
        else if (op == "gains")
            ok = written([&](QObject *rc, auto done) { r.panel.write_gain_config({1.0, 1.0, 1.0, 1e39}, rc, done); });
        else if (op == "offset_index")
            ok = written([&](QObject *rc, auto done) { r.panel.write_offset_single(4, 0, rc, done); });
        else if (op == "master") {
            ao::MasterModeConfig cfg;
            cfg.start_adr = 70000;
            const master_mode::WriteOutcome o = test::write_master_mode_now(r.panel, cfg);
            error = o.error;
            ok = o.written;
        }
        QVERIFY(!ok);
        QVERIFY(!error.isEmpty());
        // This also empties the log of reads, so the wait that follows can only be met by a
        // request served after this point.
        QCOMPARE(log.writes().size(), 0);
        // Polling goes on.
        QTRY_VERIFY_WITH_TIMEOUT(log.count() > 0, 3000);
        QVERIFY(log.take().contains(qMakePair(FC_READ_HOLDING, 0)));
        QVERIFY(!r.panel._polling_paused && r.panel.poll_timer->isActive());
    }

    void communication_settings_are_read_from_the_module()
    {
        Boxes boxes;
        orlune::test::ConnectedWindow c(UNIT);
        QVERIFY(c.open(load_4ao));
        AO4Panel *panel = c.scan_as<AO4Panel>();
        QVERIFY(panel);
        panel->btn_comm->click();
        BaudParityDialog *dlg = panel->_baud_parity_dialog();
        QVERIFY(dlg);
        // The dialog is filled from the device's reply, so the first field is waited for; the
        // others are then compared at once.
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QString::number(UNIT), 3000);
        QCOMPARE(dlg->baud_index_combo->currentIndex(), 11);
        QCOMPARE(dlg->parity_index_combo->currentIndex(), 2);
        // isVisibleTo asks whether the widget would show if the dialog did, so the result does not
        // depend on the dialog being on screen.
        QVERIFY(dlg->master_widget->isVisibleTo(dlg) && dlg->watchdog_widget->isVisibleTo(dlg));
        QCOMPARE(dlg->poll_interval_edit->text(), QStringLiteral("50"));
        QCOMPARE(dlg->watchdog_interval_edit->text(), QStringLiteral("300"));
        dlg->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!panel->_baud_parity_dialog(), 2000);
        QVERIFY(panel->is_polling());
        // Boxes of other kinds are tolerated here; only warnings and critical messages fail the
        // test.
        for (const auto &b : boxes.seen)
            QVERIFY2(b.kind != BoxKind::Warning && b.kind != BoxKind::Critical, qPrintable(b.text));
    }

    // Detach, refresh with another client and unit id, and attach again:
    // the worker always polls through the client and unit it was last given.
    void detach_refresh_and_reconnect_keep_working()
    {
        Boxes boxes;
        Rig r;
        QVERIFY(r.open());
        QTRY_COMPARE_WITH_TIMEOUT(r.readbacks()[1], QStringLiteral("8000"), 3000);
        r.panel.detach_client();
        QVERIFY(!r.panel.connected && !r.panel.client && !r.panel.poll_timer->isActive());
        QVERIFY(!r.panel.refresh());  // nothing to poll with

        // The rig holds its own pointer to the client, so it is still there to hand back after the
        // panel has dropped its own.
        r.panel.attach_client(r.client, UNIT, QStringLiteral("tcp"), 40);
        // New values, because labels left over from before the detach would otherwise satisfy the
        // check.
        r.dev.set_holding(0, {1, 2, 3, 4});
        QTRY_COMPARE_WITH_TIMEOUT(r.readbacks(), (QStringList{"1", "2", "3", "4"}), 3000);

        ModbusClientPtr second = make_modbus_client(r.dev.link(0.3));
        QVERIFY(second->connect());
        r.dev.set_unit_id(UNIT + 1);  // the module now answers another unit id only
        QVERIFY(r.panel.refresh(second, UNIT + 1));
        // With the first client closed and the old unit id unanswered, 5 to 8 can only arrive
        // through the second client and the new id.
        r.client->close();  // the first client is gone for good
        r.dev.set_holding(0, {5, 6, 7, 8});
        QTRY_COMPARE_WITH_TIMEOUT(r.readbacks(), (QStringList{"5", "6", "7", "8"}), 3000);
        QVERIFY(!r.panel._comm_down);
        // Writes must follow the hand-over as well as polls: 1234 has to land in register 3
        // through the new client.
        r.write(3, QStringLiteral("1234"));
        QTRY_VERIFY_WITH_TIMEOUT(r.panel._write_pending.isEmpty(), 3000);
        QCOMPARE(r.dev.holding(3, 1).value(0), quint16(1234));
        QCOMPARE(boxes.seen.size(), 0);
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestPanel4ao)
#include "test_panel_4ao.moc"
