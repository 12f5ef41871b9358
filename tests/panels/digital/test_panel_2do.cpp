// The 2DO panel end to end against a loopback device that answers like the
// module: output coils 0-1, Y2's mode (501), frequency (512-513, low word
// first), duty (531) and enable coil (501), ON/OFF delays at 400/450 and the
// communication block at 100-106.

#include "hso_access_wait.h"
#include "loopback_device.h"
#include "worker_drain.h"
#include "recorded_boxes.h"
#include "window_fixture.h"

#include "panels/common/class_com_mgr.h"
#include "panels/common/pwm_chart.h"
#include "panels/digital/panel_2do.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <mutex>

using namespace orlune;
using orlune::test::LoopbackDevice;
using Boxes = orlune::test::RecordedBoxes;
using Request = QPair<int, int>;  // function code, address

namespace {

constexpr int UNIT = 4;
constexpr int FC1 = 1, FC3 = 3, FC5 = 5, FC6 = 6, FC15 = 15;

// Seeds the device with values that tell mistakes apart. The frequency words 1 and 2 join to 1 + 2
// * 65536 = 131073, while the swapped order would give 65538. Y1 is off and Y2 on, so mixed-up
// outputs show as well. Coil 501 is on whatever the mode, so an enable state that is off in modes
// 0 and 1 comes from the mode and not from the coil.
void load_2do(LoopbackDevice &d, int mode = 2)
{
    d.write_identification(QStringLiteral("2DO test module"), do2::MODULE_UID, 1, 2, 3);
    d.set_coils(0, {false, true});
    d.set_holding(501, {quint16(mode)});
    d.set_holding(512, {1, 2});  // 131073 Hz
    d.set_holding(531, {255});   // 25.5 %
    d.set_coils(501, {true});
    // ON delays sit in one block and OFF delays in the other, one word per output. The panel pairs
    // them by output, so {5, 65535} and {0, 300} become {5, 0} for Y1 and {65535, 300} for Y2.
    d.set_holding(400, {5, 65535});
    d.set_holding(450, {0, 300});
    // The second word is the baud index, the third the parity index and the sixth the watchdog
    // interval that the settings dialog shows as 30.
    d.set_holding(100, {UNIT, 9, 0, 0, 10, 30, 1});
}

// One device, client and panel per test. Members are destroyed in reverse order, so the device,
// whose hook uses mutex, requests and extra, goes before those three do. Keep them declared above
// it.
struct Rig {
    // Guards requests and extra, which the device's request hook uses as well as the test body.
    std::mutex mutex;
    QList<Request> requests;
    std::function<void(int, int)> extra;
    LoopbackDevice device{LoopbackDevice::Framing::Tcp, UNIT};
    ModbusClientPtr client;
    Do2Panel panel;

    // The panel lets go of the client before the client is closed, so closing does not reach a
    // panel that is still polling. The client is null when open() failed early or was never
    // called.
    ~Rig()
    {
        panel.detach_client();
        if (client)
            client->close();
    }
    // Returns false as soon as the device or the client fails, with the panel still unattached.
    // The default poll interval of a minute means that only the tick sent at attach falls within a
    // test, which lets tests compare exact request lists.
    bool open(int mode = 2, int poll_ms = 60000)
    {
        if (!device.start())
            return false;
        load_2do(device, mode);
        // The hook is in place before the client connects, so the attach's first request is
        // recorded too. The request is noted before extra runs, so one that extra makes the device
        // refuse still counts. extra is called with the mutex held and must not call take(),
        // count() or set_extra(), because the mutex is not recursive.
        device.set_request_hook([this](int fc, int addr) {
            std::lock_guard<std::mutex> lock(mutex);
            requests.append({fc, addr});
            if (extra)
                extra(fc, addr);
        });
        client = make_modbus_client(device.link(0.3));
        if (!client || !client->connect())
            return false;
        panel.attach_client(client, UNIT, QStringLiteral("tcp"), poll_ms);
        return true;
    }
    // Replaces the action run on each request; an empty function turns it off.
    void set_extra(std::function<void(int, int)> fn)
    {
        std::lock_guard<std::mutex> lock(mutex);
        extra = std::move(fn);
    }
    // Copies and clears under one lock, so a request arriving meanwhile lands either in this
    // result or in the next one. Calling it and dropping the result marks the start of a new step.
    QList<Request> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        QList<Request> r = requests;
        requests.clear();
        return r;
    }
    // Leaves the list as it is, so a test can wait on a count and then compare the whole sequence
    // with take().
    int count(int fc)
    {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const Request &r : requests)
            n += r.first == fc;
        return n;
    }
    // The key must be one the panel has a label for, such as mode, freq or duty, since the label
    // is used without a null check.
    QString value(const char *key) const { return panel._hso_value_labels.value(QLatin1String(key))->text(); }
    // Waits up to 3 s with events running, and takes the frequency label leaving its placeholder
    // as the sign that Y2's values are in. It says nothing about the delays, which settled() waits
    // for in addition.
    bool y2_shown() { return QTest::qWaitFor([this] { return value("freq") != hso::missing_value(); }, 3000); }
    // Every read of the attach has come back: the delays are read last.
    bool settled()
    {
        return y2_shown() && QTest::qWaitFor([this] {
                   return panel.relay_delay_config == QList<ChannelDelay>{{5, 0}, {65535, 300}};
               }, 3000);
    }
};

// Lists the states in button order, Y1 first, so {false, true} means that only Y2 is on.
QList<bool> checked(const Do2Panel &p)
{
    QList<bool> out;
    for (const QPushButton *b : p.buttons)
        out.append(b->isChecked());
    return out;
}

} // namespace

// Qt Test runs the private slots in order and runs a slot once per row of its _data namesake. Each
// test builds its own device and panel, so no register or coil value carries over from one test or
// row to the next.
class TestPanel2do : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    // Runs once before the tests; when it fails, Qt Test runs none of them.
    void initTestCase() { QVERIFY(_home.activate()); }

    void a_tick_reads_the_coils_then_y2_and_the_enable_coil_only_in_mode_2_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QList<Request>>("expected");
        QTest::addColumn<QString>("mode_text");
        // Register 501 and coil 501 share a number and differ only in function code: FC3 reads the
        // mode, FC1 the enable coil.
        const QList<Request> base{{FC1, 0}, {FC3, 501}, {FC3, 512}, {FC3, 531}};
        QTest::newRow("mode 0") << 0 << base << QStringLiteral("Normal");
        QTest::newRow("mode 1") << 1 << base << QStringLiteral("PWM");
        QTest::newRow("mode 2") << 2 << (base + QList<Request>{{FC1, 501}}) << QStringLiteral("PWM + EN");
        // A mode without a label shows the placeholder in the mode field only. The test body still
        // expects frequency and duty to be displayed for this row.
        QTest::newRow("mode 7, no label") << 7 << base << hso::missing_value();
    }

    void a_tick_reads_the_coils_then_y2_and_the_enable_coil_only_in_mode_2()
    {
        QFETCH(int, mode);
        QFETCH(QList<Request>, expected);
        QFETCH(QString, mode_text);
        // Declared before the rig, so it is destroyed after the panel and is still there during
        // the panel's teardown.
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open(mode));
        QVERIFY(rig.y2_shown());
        QTRY_COMPARE_WITH_TIMEOUT(rig.panel.relay_delay_config,
                                  (QList<ChannelDelay>{{5, 0}, {65535, 300}}), 3000);
        // Attach: one tick at once, then the delays.
        QCOMPARE(rig.take(), (expected + QList<Request>{{FC3, 400}, {FC3, 450}}));
        QCOMPARE(checked(rig.panel), (QList<bool>{false, true}));
        QCOMPARE(rig.value("mode"), mode_text);
        QCOMPARE(rig.value("freq"), QStringLiteral("131073 Hz"));
        QCOMPARE(rig.value("duty"), QStringLiteral("25.5 %"));
        // The panel is never shown here, so isVisible() would be false in any case. isVisibleTo()
        // tells whether the button would appear if the panel were shown.
        QCOMPARE(rig.panel.y2_enable_btn->isVisibleTo(&rig.panel), mode == 2);
        QCOMPARE(rig.panel.y2_enable_btn->isChecked(), mode == 2);  // the coil is on
        QCOMPARE(rig.panel.y2_enabled(), mode == 2);
        // A later tick asks the same again.
        rig.panel.timer->start(100);
        // One tick makes three FC3 reads, so a count of three means a tick has got as far as the
        // duty. Further ticks may follow at 100 ms, hence the cut to the expected length below.
        QTRY_VERIFY_WITH_TIMEOUT(rig.count(FC3) >= 3, 3000);
        QCOMPARE(rig.take().mid(0, expected.size()), expected);
        QVERIFY(boxes.seen.isEmpty());
    }

    void outputs_and_the_enable_coil_are_written_and_read_back()
    {
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QVERIFY(rig.settled());
        QVERIFY(orlune::test::drain_worker(rig.panel._worker_object()));  // the attach's delay read too
        rig.take();
        rig.panel.buttons[0]->click();
        // Checked straight after the click with no wait, so the button takes its new text before
        // the read-back arrives.
        QCOMPARE(rig.panel.buttons[0]->text(), QStringLiteral("Y1\nON"));
        // The list was emptied before the click, so the one FC1 is the read-back. It follows the
        // write, which means the device's coils can be compared from here on.
        QTRY_VERIFY_WITH_TIMEOUT(rig.count(FC1) == 1, 3000);
        QCOMPARE(rig.device.coils(0, 2), (QVector<bool>{true, true}));
        QTRY_COMPARE_WITH_TIMEOUT(checked(rig.panel), (QList<bool>{true, true}), 3000);
        QCOMPARE(rig.take(), (QList<Request>{{FC5, 0}, {FC1, 0}}));
        QCOMPARE(rig.panel.buttons[1]->text(), QStringLiteral("Y2\nON"));
        rig.panel.all_off_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(rig.count(FC1) == 1, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(checked(rig.panel), (QList<bool>{false, false}), 3000);
        // Switching both outputs off is a single FC15 request, not one FC5 per output, followed by
        // one read-back.
        QCOMPARE(rig.take(), (QList<Request>{{FC15, 0}, {FC1, 0}}));
        QCOMPARE(rig.panel.buttons[0]->text(), QStringLiteral("Y1\nOFF"));

        // The enable button switches coil 501; a refused write sets it back with a warning.
        rig.panel.y2_enable_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.panel.hso_block()->enable_write_pending(QStringLiteral("Y2")), 8000);
        QCOMPARE(rig.device.coils(501, 1).value(0), false);
        // Unlike the outputs, the enable coil is not read back after its write: the FC5 is the
        // only request.
        QCOMPARE(rig.take(), (QList<Request>{{FC5, 501}}));
        QVERIFY(!rig.panel.y2_enabled());
        // Only FC5 is refused. Other requests set the exception back to 0 and are answered as
        // usual.
        rig.set_extra([&rig](int fc, int) { rig.device.set_exception(fc == FC5 ? 4 : 0); });
        rig.panel.y2_enable_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.panel.hso_block()->enable_write_pending(QStringLiteral("Y2")), 8000);
        QCOMPARE(boxes.count(BoxKind::Warning), 1);
        // Messages count coils from one, so address 501 is named as coil 502.
        QVERIFY2(boxes.seen[0].text.contains(QStringLiteral("coil 502")), qPrintable(boxes.seen[0].text));
        // The write before left the coil off, so the refused click, which asked for on, has to
        // return the button to off.
        QVERIFY(!rig.panel.y2_enable_btn->isChecked());
        QVERIFY(!rig.panel.y2_enabled());
    }

    void y2_accessors_send_the_registers_in_order_and_refuse_what_does_not_fit_data()
    {
        QTest::addColumn<qint64>("freq");
        QTest::addColumn<QList<Request>>("expected");
        QTest::addColumn<QVector<quint16>>("freq_words");
        QTest::newRow("1000 Hz") << qint64(1000) << QList<Request>{{FC6, 501}, {FC6, 512}, {FC6, 513}, {FC6, 531}}
                                 << QVector<quint16>{1000, 0};
        // 70000 = 1 * 65536 + 4464, so 4464 goes to 512 and 1 to 513.
        QTest::newRow("70000 Hz: low word first") << qint64(70000)
                                                  << QList<Request>{{FC6, 501}, {FC6, 512}, {FC6, 513}, {FC6, 531}}
                                                  << QVector<quint16>{4464, 1};
        // An empty request list marks a refused row. Its frequency words stay the 1 and 2 that
        // load_2do() put there.
        QTest::newRow("-1 Hz is refused") << qint64(-1) << QList<Request>{} << QVector<quint16>{1, 2};
        // 2^32 is the first value that two 16-bit words cannot hold, and the column is qint64 so
        // that it can carry it.
        QTest::newRow("2^32 Hz is refused") << (qint64(1) << 32) << QList<Request>{} << QVector<quint16>{1, 2};
    }

    void y2_accessors_send_the_registers_in_order_and_refuse_what_does_not_fit()
    {
        QFETCH(qint64, freq);
        QFETCH(QList<Request>, expected);
        QFETCH(QVector<quint16>, freq_words);
        Rig rig;
        QVERIFY(rig.open(0));
        QVERIFY(rig.settled());
        QVERIFY(orlune::test::drain_worker(rig.panel._worker_object()));  // the attach's delay read too
        rig.take();
        const auto written = orlune::test::await_hso(
            [&](QObject *to, HsoDialogHost::Done done) { rig.panel.write_hso_config(2, freq, 500, to, done); });
        QVERIFY(written);
        // An error is expected exactly when no request is, so the refusal comes before the first
        // write and leaves no half-written set of registers.
        QCOMPARE(written->result.error.isEmpty(), !expected.isEmpty());
        QCOMPARE(rig.take(), expected);
        QCOMPARE(rig.device.holding(512, 2), freq_words);
        const auto read = orlune::test::await_hso(
            [&](QObject *to, HsoDialogHost::Done done) { rig.panel.read_hso_config(to, done); });
        QVERIFY(read);
        const HsoConfigResult &r = read->result;
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.config.freq_hz, hso::join_frequency(freq_words[0], freq_words[1]));
        // The rig opened in mode 0 and the write asks for mode 2, so a refused row must still read
        // 0.
        QCOMPARE(r.config.mode, expected.isEmpty() ? 0 : 2);
        // The enable coil's accessor: one read of coil 501, and its state.
        for (const bool on : {true, false}) {
            // Set on the device directly, so the panel can only learn the state from its read. The
            // refused rows are still in mode 0 here, which shows that this accessor reads the coil
            // without regard to the mode, unlike the poll.
            rig.device.set_coils(501, {on});
            rig.take();
            const auto enable = orlune::test::await_hso(
                [&](QObject *to, HsoDialogHost::Done done) { rig.panel.read_hso_enable(to, done); });
            QVERIFY(enable);
            QVERIFY2(enable->result.ok(), qPrintable(enable->result.error));
            QCOMPARE(enable->enabled, std::optional<bool>(on));
            QCOMPARE(rig.take(), (QList<Request>{{FC1, 501}}));
        }
        // Refused: its own words, naming the coil, and no state.
        rig.set_extra([&rig](int fc, int addr) { rig.device.set_exception(fc == FC1 && addr == 501 ? 2 : 0); });
        const auto refused = orlune::test::await_hso(
            [&](QObject *to, HsoDialogHost::Done done) { rig.panel.read_hso_enable(to, done); });
        // The extra action is removed before the exception is cleared; in the other order a
        // request in between could set the exception again.
        rig.set_extra({});
        rig.device.set_exception(0);
        QVERIFY(refused);
        QVERIFY(!refused->enabled);
        QVERIFY2(refused->result.error.startsWith(QStringLiteral("Reading the enable coil of Y2 (coil 502) failed")),
                 qPrintable(refused->result.error));
    }

    void the_y2_dialog_reads_previews_refuses_writes_and_reads_back()
    {
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open(0));
        // Changed after the attach, so the dialog must read the registers itself to be sure of
        // showing them. 50 Hz is a period of 20 ms, and a duty of 250 tenths is 25 %: 5 ms on and
        // 15 ms off. The chart spans two periods, 40 ms.
        rig.device.set_holding(512, {50, 0});
        rig.device.set_holding(531, {250});
        QVERIFY(rig.settled());
        QVERIFY(orlune::test::drain_worker(rig.panel._worker_object()));  // the attach's delay read too
        rig.take();
        rig.panel.hso_btn->click();
        // A QPointer turns null when the dialog is destroyed, which the detach step below relies
        // on.
        QPointer<Y2HsoConfigDialog> dlg = rig.panel.hso_dialog();
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->freq_edit->text(), QStringLiteral("50"), 3000);
        QCOMPARE(rig.take(), (QList<Request>{{FC3, 501}, {FC3, 512}, {FC3, 531}}));
        QCOMPARE(dlg->duty_edit->text(), QStringLiteral("250"));
        QCOMPARE(dlg->_on_time_lbl->text(), QStringLiteral("5.000 ms"));
        QCOMPARE(dlg->_off_time_lbl->text(), QStringLiteral("15.000 ms"));
        QCOMPARE(dlg->chart->waveform().total_ms, 40.0);
        QVERIFY(dlg->last_status_ok());

        // 1001 Hz is refused without a request; the field's validator stops typing it too.
        dlg->freq_edit->setText(QStringLiteral("1001"));
        dlg->write_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 8000);
        QVERIFY(!dlg->last_status_ok());
        QVERIFY(dlg->_status_lbl->text().contains(QStringLiteral("1000 Hz")));
        QCOMPARE(rig.take(), QList<Request>{});
        int pos = 0;
        QString typed = QStringLiteral("1001");
        QVERIFY(dlg->freq_edit->validator()->validate(typed, pos) != QValidator::Acceptable);

        // A write goes out at once and is read back 400 ms later; the status clears after 4 s.
        dlg->mode_combo->setCurrentIndex(dlg->mode_combo->findData(2));
        dlg->freq_edit->setText(QStringLiteral("1000"));
        dlg->duty_edit->setText(QStringLiteral("500"));
        QElapsedTimer clock;
        clock.start();
        dlg->write_btn->click();
        // The access counts as finished once the writes are answered, before the delayed
        // read-back, so the list taken next holds the four writes alone.
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 8000);
        QVERIFY2(dlg->last_status_ok(), qPrintable(dlg->_status_lbl->text()));
        QCOMPARE(rig.take(), (QList<Request>{{FC6, 501}, {FC6, 512}, {FC6, 513}, {FC6, 531}}));
        QCOMPARE(rig.device.holding(501, 1).value(0), quint16(2));
        QCOMPARE(rig.device.holding(531, 1).value(0), quint16(500));
        QTRY_VERIFY_WITH_TIMEOUT(rig.count(FC3) == 3, 3000);
        // The clock started before the click, so the time covers the writes as well as the pause.
        // The bound lies 20 ms below the nominal 400 to allow for timer accuracy.
        QVERIFY2(clock.elapsed() >= 380, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!dlg->_status_lbl->text().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(dlg->_status_lbl->text().isEmpty(), 6000);
        QVERIFY2(clock.elapsed() >= 4000, qPrintable(QString::number(clock.elapsed())));

        // Reopening shows the same dialog; a detach closes and drops it.
        rig.panel.hso_btn->click();
        QCOMPARE(rig.panel.hso_dialog(), dlg.data());
        rig.panel.detach_client();
        QVERIFY(!rig.panel.hso_dialog());
        // The panel forgets the dialog at once, but the object itself may go only when events run,
        // so this check waits where the one before does not.
        QTRY_VERIFY(!dlg);
        rig.panel.hso_btn->click();
        QCOMPARE(boxes.count(BoxKind::Warning), 1);
        QVERIFY(!rig.panel.hso_dialog());
    }

    void delays_round_trip_and_a_register_refusing_three_times_is_named_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("failing");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("writes");
        // Writes go output by output, ON before OFF. The failing address of -1 matches no
        // register, so nothing is refused.
        QTest::newRow("all written") << "all" << -1 << "" << QList<int>{400, 450, 401, 451};
        // Messages name the register as 40001 plus the address: 451 becomes 40452. The register is
        // tried three times in all, and what was written before it stays written.
        QTest::newRow("OFF of output 2 refuses") << "all" << 451 << "40452" << QList<int>{400, 450, 401, 451, 451, 451};
        // 70000 is above 65535 and does not fit a register. The first output's valid pair is not
        // sent either, so the whole list is checked before the first write.
        QTest::newRow("bad value at output 2: nothing written") << "bad" << -1 << "output 2" << QList<int>{};
        // Once the ON delay at 400 has failed three times, the OFF delay at 450 is not tried.
        QTest::newRow("single, ON of output 1 refuses") << "single" << 400 << "40401" << QList<int>{400, 400, 400};
    }

    void delays_round_trip_and_a_register_refusing_three_times_is_named()
    {
        QFETCH(QString, mode);
        QFETCH(int, failing);
        QFETCH(QString, text);
        QFETCH(QList<int>, writes);
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open(0));
        QTRY_COMPARE_WITH_TIMEOUT(rig.panel.relay_delay_config, (QList<ChannelDelay>{{5, 0}, {65535, 300}}), 3000);
        rig.set_extra([&rig, failing](int fc, int addr) { rig.device.set_exception(fc == FC6 && addr == failing ? 4 : 0); });
        rig.take();
        if (mode == QLatin1String("single"))
            rig.panel.request_alarm_delay_write_single(0, 11, 12);
        else
            rig.panel.request_alarm_delay_write(mode == QLatin1String("bad") ? QList<ChannelDelay>{{1, 2}, {70000, 3}}
                                                                            : QList<ChannelDelay>{{1, 2}, {3, 4}});
        // Success shows as the new delays in the panel's own state, failure as one box. The write
        // order is compared only after either has happened.
        if (text.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(rig.panel.relay_delay_config, (QList<ChannelDelay>{{1, 2}, {3, 4}}), 5000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 5000);
            QVERIFY2(boxes.seen[0].text.contains(text), qPrintable(boxes.seen[0].text));
        }
        QList<int> sent;
        for (const Request &r : rig.take())
            if (r.first == FC6)
                sent.append(r.second);
        QCOMPARE(sent, writes);
        // A refusal is still an answer from the module, so it must not count as a lost link.
        QVERIFY(!rig.panel._comm_down);
    }

    // A delay write that fails puts its words and the link's on the
    // dialog's line, several rows long: the dialog grows with it, so both
    // outputs' rows stay in view above the buttons.
    void a_long_line_leaves_every_delay_row_in_view()
    {
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open(0));
        QTRY_COMPARE_WITH_TIMEOUT(rig.panel.relay_delay_config, (QList<ChannelDelay>{{5, 0}, {65535, 300}}), 3000);
        rig.panel.relay_delay_btn->click();
        AlarmDelayDialog *dlg = rig.panel.alarm_delay_dialog();
        QVERIFY(dlg);
        // The geometry compared below is only meaningful once the window is laid out and on
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        QTRY_COMPARE_WITH_TIMEOUT(dlg->_on_edits[1]->text(), QStringLiteral("65535"), 3000);
        auto *scroll = dlg->findChild<QScrollArea *>();
        QVERIFY(scroll && scroll->widget());
        QPushButton *read = nullptr;
        for (QPushButton *b : dlg->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Read"))
                read = b;
        QVERIFY(read);
        // The rows' area ends above the buttons, and shows every row whole.
        const auto rows_in_view = [scroll, read] {
            return scroll->geometry().bottom() < read->geometry().top() &&
                   scroll->viewport()->height() >= scroll->widget()->minimumSizeHint().height();
        };
        QTRY_VERIFY(rows_in_view());
        // 400 is the first register a delay write sends, so the link breaks before any delay has
        // been written.
        rig.device.set_drop_on_request([](int fc, int a) { return fc == FC6 && a == 400; });
        dlg->_write_clicked();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->_refusal_label->isVisible() && dlg->_refusal_label->text().contains(
                                     QStringLiteral("The link to the module is lost.")),
                                 5000);
        QTRY_VERIFY2(rows_in_view(), qPrintable(QStringLiteral("rows %1-%2 (%3 needed), buttons from %4")
                                                    .arg(scroll->geometry().top())
                                                    .arg(scroll->geometry().bottom())
                                                    .arg(scroll->widget()->minimumSizeHint().height())
                                                    .arg(read->geometry().top())));
        rig.device.set_drop_on_request({});
        dlg->close();
    }

    void polling_survives_detach_shutdown_refresh_and_reconnect()
    {
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QVERIFY(rig.y2_shown());

        // A poll still on the bus at detach changes nothing on the detached panel.
        rig.device.set_reply_delay_ms(250);
        rig.panel.refresh();
        rig.panel.detach_client();
        QTest::qWait(1500);
        QCOMPARE(checked(rig.panel), (QList<bool>{false, false}));
        QVERIFY(!rig.panel.buttons[1]->isEnabled());
        // Detached, each output reads off rather than unknown.
        QCOMPARE(rig.panel.buttons[0]->text(), QStringLiteral("Y1\nOFF"));
        QCOMPARE(rig.panel.buttons[1]->text(), QStringLiteral("Y2\nOFF"));
        QCOMPARE(rig.value("mode"), hso::missing_value());
        QVERIFY(!rig.panel.y2_enable_btn->isVisibleTo(&rig.panel));
        QVERIFY(!rig.panel.refresh());  // a detached panel keeps no client
        rig.device.set_reply_delay_ms(0);
        // On a slow machine that step may still be on the bus; the attach's
        // own poll is only sent once it has ended (no poll queues behind one).
        QTRY_VERIFY_WITH_TIMEOUT(!rig.panel.poll_in_flight(), 3000);

        // The host's soft detach: fast shutdown, then refresh with a new client
        // and unit id rebuilds the worker, which polls the new unit.
        rig.panel.attach_client(rig.client, UNIT, QStringLiteral("tcp"), 60000);
        QVERIFY(rig.y2_shown());
        rig.panel.stop_all_timers();
        QVERIFY(rig.panel.fast_shutdown(1500));
        rig.panel.forget_client();
        LoopbackDevice other(LoopbackDevice::Framing::Tcp, 9);
        QVERIFY(other.start());
        load_2do(other);
        // Both outputs on is a state the first device never has in this test, so seeing it proves
        // that the poll reached the new unit.
        other.set_coils(0, {true, true});
        ModbusClientPtr other_client = make_modbus_client(other.link(0.3));
        QVERIFY(other_client->connect());
        QVERIFY(rig.panel.refresh(other_client, 9));
        QTRY_COMPARE_WITH_TIMEOUT(checked(rig.panel), (QList<bool>{true, true}), 3000);
        QVERIFY(rig.panel.worker_thread() && rig.panel.worker_thread()->isRunning());
        rig.take();
        rig.panel.buttons[0]->click();
        QTRY_COMPARE_WITH_TIMEOUT(other.coils(0, 1).value(0), false, 3000);
        // The click must go to the new client alone; a worker still holding the old one would show
        // up as an FC5 on the first device.
        QCOMPARE(rig.count(FC5), 0);

        // The module goes silent: every error reaches the host, polling stops;
        // the host's refresh brings it back.
        QSignalSpy lost(&rig.panel, &HostPanel::comm_lost);
        // Back to the first device, with a short poll interval of 50 so that its silence is
        // noticed soon.
        QVERIFY(rig.panel.refresh(rig.client, UNIT, std::nullopt, 50));
        QTRY_COMPARE_WITH_TIMEOUT(checked(rig.panel), (QList<bool>{false, true}), 3000);
        rig.device.set_silent(true);
        QTRY_VERIFY_WITH_TIMEOUT(lost.count() >= 1, 3000);
        // A tick that fired just before the error reached the panel may have
        // one more poll on the silent link; let it time out before the module
        // answers again, or it would take the panel down after the refresh.
        QTest::qWait(800);
        QVERIFY(rig.panel._comm_down);
        QVERIFY(!rig.panel.is_polling());
        QVERIFY(!rig.panel.buttons[0]->isEnabled());
        rig.device.set_silent(false);
        // Created after the device answers again, so it counts only signals from the recovery.
        QSignalSpy ok(&rig.panel, &HostPanel::comm_ok);
        QVERIFY(rig.panel.refresh());
        QTRY_VERIFY_WITH_TIMEOUT(ok.count() >= 1, 3000);
        QVERIFY(rig.panel.buttons[0]->isEnabled());
        QVERIFY(rig.panel.is_polling());
        QVERIFY(boxes.seen.isEmpty());
        other_client->close();
    }

    void scan_opens_the_panel_and_the_settings_dialog_shows_the_watchdog()
    {
        Boxes boxes;
        orlune::test::ConnectedWindow c(UNIT);
        QVERIFY(c.open([](LoopbackDevice &d) { load_2do(d); }));
        auto *panel = c.scan_as<Do2Panel>();
        QVERIFY(panel);
        QTRY_COMPARE_WITH_TIMEOUT(checked(*panel), (QList<bool>{false, true}), 3000);
        QVERIFY(panel->is_polling());
        // A baud index of 65535 is none of the rates: no entry is chosen (not
        // the dialog's first, nor the panel's kept one), so none is written.
        c.device.set_holding(100, {UNIT, 65535, 2, 0, 10, 30, 1});
        panel->baudpar_btn->click();
        BaudParityDialog *dlg = panel->_baud_parity_dialog();
        QVERIFY(dlg);
        // The parity index in the block went from 0 to 2, so seeing 2 shows that the dialog's own
        // read has arrived. Only then does an empty baud choice say anything about the value read.
        QTRY_COMPARE_WITH_TIMEOUT(dlg->parity_index_combo->currentIndex(), 2, 3000);
        QCOMPARE(dlg->baud_index_combo->currentIndex(), -1);
        QVERIFY(!dlg->field_known(dlg->baud_index_combo));
        QVERIFY(dlg->watchdog_widget && dlg->watchdog_widget->isVisibleTo(dlg));
        QVERIFY(!dlg->master_widget || !dlg->master_widget->isVisibleTo(dlg));
        QCOMPARE(dlg->watchdog_interval_edit->text(), QStringLiteral("30"));
        dlg->reject();
        QTRY_VERIFY_WITH_TIMEOUT(panel->is_polling(), 2000);
        QVERIFY(boxes.seen.isEmpty());
    }
};

// Supplies main() with an application object, which the widgets need. The class has Q_OBJECT in a
// .cpp file, so its moc output is included after it.
QTEST_MAIN(TestPanel2do)
#include "test_panel_2do.moc"
