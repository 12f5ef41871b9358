// The 4DI/4DO PNP panel end to end against a loopback device that answers
// like the module: inputs 0-3, outputs (coils 0-3), latches, DI1/DI2
// details, delays 400-403/450-453 and the high-speed outputs Y1-Y3 (modes
// 500-502, frequencies 510-515 low word first, duties 530-532, enable coils
// 500-502).

#include "hso_access_wait.h"
#include "loopback_device.h"
#include "worker_drain.h"
#include "recorded_boxes.h"
#include "window_fixture.h"

#include "base/constants.h"
#include "panels/common/pwm_chart.h"
#include "panels/digital/panel_4di4do_pnp.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <mutex>

using namespace orlune;
using orlune::test::LoopbackDevice;
using Boxes = orlune::test::RecordedBoxes;
using Request = QPair<int, int>;

namespace {

// The device answers under this unit number, the panel is attached with it, and load_pnp stores it
// as the first of the holding registers at 100, so the three must change together.
constexpr int UNIT = 4;
// Standard Modbus function codes: 1 reads coils, 2 discrete inputs, 3 holding registers; 5 writes
// one coil, 6 one holding register. Reads of input registers (code 4) have no constant because no
// test looks for them.
constexpr int FC1 = 1, FC2 = 2, FC3 = 3, FC5 = 5, FC6 = 6;

// Sets the state that the expected values below are written against. Inputs 0-3 and coils 0-3 hold
// opposite patterns, so a panel that mixed the two up would fail. Changing a value here means
// changing the assertions that quote it.
void load_pnp(LoopbackDevice &d)
{
    d.write_identification(QStringLiteral("4DI/4DO PNP test"), pnp4::MODULE_UID, 1, 2, 3);
    d.set_discrete(0, {true, false, true, false});
    d.set_coils(0, {false, true, false, true});
    d.set_discrete(200, {false, false, true, false});
    d.set_input(250, {1, 2, 3, 4});
    d.set_holding(800, {1, 2});
    d.set_holding(810, {60, 1});
    // Stored in two's complement as 65534. The scan test looks for "-2" in the DI1 label, so the
    // panel has to read the register as signed.
    d.set_input(800, {quint16(-2)});
    d.set_input(810, {quint16(-120)});
    d.set_input(822, {0x5678, 0x1234});
    d.set_holding(400, {11, 12, 13, 14});
    d.set_holding(450, {21, 22, 23, 24});
    d.set_holding(100, {UNIT, 9, 1});
    // One word per channel, Y1 to Y3. Y2 alone is in mode 2, the mode that shows an enable button
    // and has the panel read the channel's enable coil.
    d.set_holding(500, {1, 2, 0});
    // Two words per channel, low word first: Y1 is 1000 + 0 * 65536 = 1000 Hz, Y2 is 34464 + 1 *
    // 65536 = 100000 Hz, Y3 is 0. Y2 needs the high word, so a swapped or dropped word shows up as
    // a wrong reading.
    d.set_holding(510, {1000, 0, 34464, 1, 0, 0});
    d.set_holding(530, {500, 250, 0});
    // Coil 501 belongs to Y2 and is on, which is why tests expect Y2's button to be checked after
    // the first status.
    d.set_coils(500, {false, true, false});
}

// Members are destroyed in reverse order, so the panel goes first, then the client, then the
// device. The mutex, the request list and the refusal function are declared before the device
// because its hooks use them for as long as it lives.
struct Rig {
    std::mutex mutex;
    QList<Request> requests;
    // Decides per function code and address whether the device refuses a request: 0 lets it
    // through, any other value is handed to the device as the refusal. Empty means nothing is
    // refused. Set it through set_refuse, since the device's hook reads it under the mutex.
    std::function<int(int, int)> refuse;
    LoopbackDevice device{LoopbackDevice::Framing::Tcp, UNIT};
    ModbusClientPtr client;
    Dido4PnpPanel panel;

    // Runs before any member is destroyed. The panel is detached first so that it no longer works
    // through the client when the client is closed. The client is null if open failed early or was
    // never called.
    ~Rig()
    {
        panel.detach_client();
        if (client)
            client->close();
    }
    // Starts the device, connects the client and attaches the panel; false means one of the first
    // two failed and nothing was attached. The default interval of a minute leaves a test with
    // just the first poll, so later requests are its own. Tests that need steady polling pass 50
    // or 100 ms.
    bool open(int poll_ms = 60000)
    {
        if (!device.start())
            return false;
        // Registers and hooks are in place before the client connects, so the first poll finds the
        // expected values and its requests are recorded.
        load_pnp(device);
        // Requests arrive outside the test's own thread: they are still recorded while a test
        // sleeps without running its event loop. Every access to the list therefore takes the
        // mutex.
        device.set_request_hook([this](int fc, int addr) {
            std::lock_guard<std::mutex> lock(mutex);
            requests.append({fc, addr});
        });
        device.set_refusal([this](int fc, int addr) {
            std::lock_guard<std::mutex> lock(mutex);
            return refuse ? refuse(fc, addr) : 0;
        });
        client = make_modbus_client(device.link(0.3));
        if (!client || !client->connect())
            return false;
        panel.attach_client(client, UNIT, QStringLiteral("tcp"), poll_ms);
        return true;
    }
    void set_refuse(std::function<int(int, int)> fn)
    {
        std::lock_guard<std::mutex> lock(mutex);
        refuse = std::move(fn);
    }
    // Returns the requests since the last call and empties the list. Tests call it once to discard
    // earlier traffic and again to compare the exact sequence of the step under test.
    QList<Request> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        QList<Request> r = requests;
        requests.clear();
        return r;
    }
    // Counts the recorded requests with one function code and leaves the list as it is, so it can
    // be polled repeatedly, unlike take.
    int count(int fc)
    {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const Request &r : requests)
            n += r.first == fc;
        return n;
    }
    // The channel and the key must exist: a lookup that misses yields a null label, which is
    // dereferenced here. The same holds for callers that use the result of enable.
    QString value(const char *channel, const QString &key) const
    {
        return panel.hso_block()->value_labels.value(QLatin1String(channel)).value(key)->text();
    }
    QPushButton *enable(const char *channel) const
    {
        return panel.hso_block()->enable_btns.value(QLatin1String(channel));
    }
    // The first high-speed status has been shown.
    bool status_shown()
    {
        // Runs the event loop for up to 5 s and returns false if Y2's frequency is still missing
        // by then. It returns at once when a reading is already shown, so it cannot prove that a
        // newer one has arrived.
        return QTest::qWaitFor([this] { return value("Y2", HsoOutputBlock::key_freq()) != hso::missing_value(); },
                               5000);
    }
};

// findChildren searches the whole widget tree, so buttons inside nested groups and scroll areas
// are included.
QStringList button_texts(const QWidget &w)
{
    QStringList out;
    for (const QPushButton *b : w.findChildren<QPushButton *>())
        out << b->text();
    return out;
}

// Matches part of the caption and returns the first hit in the tree, or null if there is none, so
// the text passed in has to be specific enough to pick one button.
QPushButton *button_with(const QWidget &w, const QString &text)
{
    for (QPushButton *b : w.findChildren<QPushButton *>())
        if (b->text().contains(text))
            return b;
    return nullptr;
}

} // namespace

// Qt Test runs the private slots as tests; a slot named like another with _data added supplies its
// rows, and the test then runs once per row. The home member lives as long as the test object, so
// it outlasts every panel and window the tests create.
class TestPanelPnp : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    // If this fails, Qt Test skips the remaining tests, so none of them runs without the test
    // home.
    void initTestCase() { QVERIFY(_home.activate()); }

    void a_new_panel_shows_its_page_offline_data()
    {
        QTest::addColumn<QString>("reference");
        // These follow the Modbus reference style: a leading digit for the table and a number
        // counted from 1. 10201 is discrete input 200, 30251 input register 250, 40801 holding
        // register 800, and 801 coil 800. They are the loaded addresses plus one, not the
        // addresses themselves.
        for (const char *n : {"10201", "10204", "30251", "30254", "40801", "40811", "40802", "40812", "801", "802",
                              "40401", "40404", "40451", "40454", "40501", "40502", "40503"})
            QTest::newRow(n) << QString::fromLatin1(n);
    }

    void a_new_panel_shows_its_page_offline()
    {
        QFETCH(QString, reference);
        Dido4PnpPanel panel;
        QCOMPARE(panel.module_uid(), 29);
        QCOMPARE(panel._di_labels.size(), 4);
        QVERIFY(panel.di1_detail_labels.rps && panel.di2_detail_labels.counter);
        QCOMPARE(panel.buttons.size(), 4);
        for (const QPushButton *b : panel.buttons)
            QVERIFY(!b->isEnabled() && !b->isChecked());
        int dashes = 0;
        for (const auto &labels : panel.hso_block()->value_labels)
            for (const QLabel *l : labels)
                dashes += l->text() == hso::missing_value();
        // Three channels with a mode, a frequency and a duty label each: 3 * 3 = 9, so no reading
        // may show anything else before a status arrives.
        QCOMPARE(dashes, 9);
        // The panel is never shown here, so isVisible would be false for any child. isVisibleTo
        // ignores that and tells whether the button itself is hidden.
        for (const QPushButton *b : panel.hso_block()->enable_btns)
            QVERIFY(!b->isVisibleTo(&panel));
        QVERIFY2(button_texts(panel).join(QLatin1Char('|')).contains(reference),
                 qPrintable(button_texts(panel).join(QLatin1Char('|'))));
        QVERIFY(!panel.worker_thread());  // nothing polls without a client
    }

    void a_status_shows_known_modes_and_offers_enable_in_mode_2_data()
    {
        QTest::addColumn<int>("mode");  // -1: not read
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("button");
        QTest::newRow("normal") << 0 << "Normal" << false;
        QTest::newRow("by enable") << 2 << "PWM + EN" << true;
        // A code without a name is shown like a missing reading rather than as a number, and it
        // offers no button.
        QTest::newRow("undefined code 7") << 7 << hso::missing_value() << false;
        QTest::newRow("not read") << -1 << hso::missing_value() << false;
    }

    void a_status_shows_known_modes_and_offers_enable_in_mode_2()
    {
        QFETCH(int, mode);
        QFETCH(QString, shown);
        QFETCH(bool, button);
        Dido4PnpPanel panel;
        HsoStatus s;
        s.channel = QStringLiteral("Y3");
        // The mode stays unset for the "not read" row, which keeps a failed read apart from mode
        // 0, "Normal".
        if (mode >= 0)
            s.mode = mode;
        s.freq_hz = 1000;
        panel.hso_block()->apply_status({s}, true);
        QCOMPARE(panel.hso_block()->value_labels[s.channel][HsoOutputBlock::key_mode()]->text(), shown);
        // The frequency is expected in all four rows: a mode that is missing or unknown must not
        // blank the other readings.
        QCOMPARE(panel.hso_block()->value_labels[s.channel][HsoOutputBlock::key_freq()]->text(),
                 QStringLiteral("1000 Hz"));
        QCOMPARE(panel.hso_block()->enable_btns[s.channel]->isVisibleTo(&panel), button);
    }

    void scan_opens_the_panel_which_polls_details_and_y1_to_y3()
    {
        // Collects the message boxes raised during the test. An empty list at the end means that
        // nothing was reported to the user on the way.
        Boxes boxes;
        // Declared before the window: the device's hook writes to them until
        // the device goes, and the panel polls on to the end of the test.
        std::mutex mutex;
        QList<Request> seen;
        orlune::test::ConnectedWindow c(UNIT);
        QVERIFY(c.open(load_pnp));
        // Set after open and before the scan, so the list covers the scan and all of the panel's
        // own traffic.
        c.device.set_request_hook([&](int fc, int addr) {
            std::lock_guard<std::mutex> lock(mutex);
            seen.append({fc, addr});
        });
        auto *panel = c.scan_as<Dido4PnpPanel>();
        QVERIFY(panel);
        QTRY_COMPARE_WITH_TIMEOUT(panel->coils, (QList<bool>{false, true, false, true}), 3000);
        {
            // The latched inputs, the delays, then the first poll.
            std::lock_guard<std::mutex> lock(mutex);
            qsizetype last = -1;
            for (const Request &r : QList<Request>{{FC2, 200}, {FC3, 400}, {FC3, 450}, {FC2, 0}}) {
                // Each search starts after the previous hit, so the four reads must come in this
                // order while other requests may lie between them. A missing request gives -1,
                // which is never greater than last, not even in the first round where last is -1
                // too.
                const qsizetype at = seen.indexOf(r, last + 1);
                QVERIFY2(at > last, qPrintable(QStringLiteral("FC %1 at %2").arg(r.first).arg(r.second)));
                last = at;
            }
        }
        // On the detail tick: details, then Y1-Y3, Y2's coil only (mode 2).
        QTRY_VERIFY_WITH_TIMEOUT(panel->hso_block()->enable_btns.value(QStringLiteral("Y2"))->isVisibleTo(panel),
                                 5000);
        QVERIFY(panel->hso_block()->enable_btns.value(QStringLiteral("Y2"))->isChecked());
        QVERIFY(!panel->hso_block()->enable_btns.value(QStringLiteral("Y1"))->isVisibleTo(panel));
        QCOMPARE(panel->hso_block()->value_labels[QStringLiteral("Y2")][HsoOutputBlock::key_freq()]->text(),
                 QStringLiteral("100000 Hz"));
        // DI1's details come from the same tick but may be shown a little later, hence the wait.
        QTRY_VERIFY_WITH_TIMEOUT(panel->di1_detail_labels.rps->text().contains(QStringLiteral("-2")), 3000);
        {
            std::lock_guard<std::mutex> lock(mutex);
            const qsizetype details = seen.indexOf(Request{FC3, 800});
            const qsizetype status = seen.indexOf(Request{FC3, 500});
            // If the details were never read the index is -1 and the first half fails; if the
            // status is missing, its -1 fails the second half.
            QVERIFY(details >= 0 && status > details);
            QVERIFY(seen.contains(Request{FC1, 501}));
            QVERIFY(!seen.contains(Request{FC1, 500}) && !seen.contains(Request{FC1, 502}));
        }
        QVERIFY(boxes.seen.isEmpty());
    }

    void the_high_speed_accessors_refuse_before_sending_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<qint64>("freq");
        QTest::addColumn<qint64>("duty");
        QTest::addColumn<QList<Request>>("writes");
        // 70000 does not fit in 16 bits, so both frequency words are needed. The order is mode,
        // low word, high word, duty, one register per request.
        QTest::newRow("Y3, 70000 Hz") << "Y3" << qint64(70000) << qint64(333)
                                      << QList<Request>{{FC6, 502}, {FC6, 514}, {FC6, 515}, {FC6, 532}};
        QTest::newRow("Y4 unknown") << "Y4" << qint64(10) << qint64(1) << QList<Request>{};
        // 0x100000000 is 2 to the power of 32, the first value that two registers cannot hold. An
        // empty list means that the call must fail without a single write, not even that of the
        // mode.
        QTest::newRow("frequency beyond 32 bits") << "Y1" << qint64(0x100000000LL) << qint64(1) << QList<Request>{};
        QTest::newRow("duty beyond 16 bits") << "Y1" << qint64(10) << qint64(65536) << QList<Request>{};
    }

    void the_high_speed_accessors_refuse_before_sending()
    {
        QFETCH(QString, channel);
        QFETCH(qint64, freq);
        QFETCH(qint64, duty);
        QFETCH(QList<Request>, writes);
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QTRY_VERIFY_WITH_TIMEOUT(rig.panel.di_states == (QList<bool>{true, false, true, false}), 3000);
        // The list is compared exactly below, so no poll may add to it. Stopping the timer does
        // not end a poll already running; draining the worker does, and take then drops what was
        // recorded so far.
        rig.panel.stop_polling();
        QVERIFY(orlune::test::drain_worker(rig.panel._worker_object()));  // a poll under way ends first
        rig.take();
        using orlune::test::await_hso;
        // The accessors answer through a callback; await_hso waits for it and returns what it was
        // given. A result that tests false means that no answer came.
        const auto y2 = await_hso([&](QObject *to, HsoDialogHost::Done done) {
            rig.panel.read_hso_config(QStringLiteral("Y2"), to, done);
        });
        QVERIFY(y2);
        QVERIFY2(y2->result.ok(), qPrintable(y2->result.error));
        QCOMPARE(y2->result.config, (HsoConfig{2, 100000, 250}));
        // A read takes three requests: the mode at 501, the frequency from 512 and the duty at
        // 531. The offsets for Y2 are 1 for mode and duty but 2 for the frequency, which fills two
        // registers per channel.
        QCOMPARE(rig.take(), (QList<Request>{{FC3, 501}, {FC3, 512}, {FC3, 531}}));
        const auto written = await_hso([&](QObject *to, HsoDialogHost::Done done) {
            rig.panel.write_hso_config(channel, 1, freq, duty, to, done);
        });
        QVERIFY(written);
        // An error is expected exactly when the row lists no writes, so a refusal has to be
        // reported and a success must carry no error text.
        QCOMPARE(written->result.error.isEmpty(), !writes.isEmpty());
        QCOMPARE(rig.take(), writes);
        if (!writes.isEmpty()) {
            // Low word first: 70000 - 65536 = 4464, then 1.
            QCOMPARE(rig.device.holding(514, 2), (QVector<quint16>{70000 - 65536, 1}));
            QCOMPARE(rig.device.holding(532, 1), QVector<quint16>{333});
        } else if (channel == QLatin1String("Y4")) {
            const auto read = await_hso(
                [&](QObject *to, HsoDialogHost::Done done) { rig.panel.read_hso_config(channel, to, done); });
            QVERIFY(read && !read->result.ok());
            const auto enable = await_hso(
                [&](QObject *to, HsoDialogHost::Done done) { rig.panel.write_hso_enable(channel, true, to, done); });
            QVERIFY(enable && !enable->result.ok());
            QCOMPARE(rig.take(), QList<Request>{});
        }
    }

    void an_unattached_panel_says_not_connected_before_naming_the_channel_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::newRow("Y1") << "Y1";
        QTest::newRow("Y4 unknown") << "Y4";
        QTest::newRow("empty") << "";
    }

    // All three accessors must check the link before the channel. In the other order, "Y4" and the
    // empty name would give a different message from "Y1".
    void an_unattached_panel_says_not_connected_before_naming_the_channel()
    {
        QFETCH(QString, channel);
        Dido4PnpPanel panel;
        // The words of no link, before any word of the channel.
        const QString expected = link_state_words(LinkState::NoLink).text;
        using orlune::test::await_hso;
        using orlune::test::hso_error;
        QCOMPARE(hso_error(await_hso(
                     [&](QObject *to, HsoDialogHost::Done done) { panel.read_hso_config(channel, to, done); })),
                 expected);
        QCOMPARE(hso_error(await_hso([&](QObject *to, HsoDialogHost::Done done) {
                     panel.write_hso_config(channel, 0, 1000, 500, to, done);
                 })),
                 expected);
        QCOMPARE(hso_error(await_hso(
                     [&](QObject *to, HsoDialogHost::Done done) { panel.write_hso_enable(channel, false, to, done); })),
                 expected);
    }

    void detail_ticks_behind_a_slow_pass_do_not_pile_up()
    {
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QTRY_VERIFY_WITH_TIMEOUT(rig.panel.di_states == (QList<bool>{true, false, true, false}), 3000);
        rig.panel.stop_polling();
        QTest::qWait(100);
        // Five ticks 20 ms apart take about 100 ms, less than two replies at 60 ms each, so all of
        // them fall within the first pass.
        rig.device.set_reply_delay_ms(60);
        rig.take();
        // Five ticks while the first details and status pass are still on
        // the bus: one of each is read.
        for (int i = 0; i < 5; ++i) {
            rig.panel._poll_details();
            QTest::qWait(20);
        }
        QVERIFY(rig.status_shown());
        // Long enough for a second pass, had one been queued, to send its first requests and raise
        // the counts below.
        QTest::qWait(1000);
        const QList<Request> seen = rig.take();
        QCOMPARE(seen.count(Request{FC3, 800}), 1);
        QCOMPARE(seen.count(Request{FC3, 500}), 1);
        // Both flags are free again afterwards.
        rig.panel._poll_details();
        // Looks at the list without emptying it, because the check below asks again and again
        // until the request turns up.
        auto seen_again = [&rig](const Request &r) {
            std::lock_guard<std::mutex> lock(rig.mutex);
            return rig.requests.count(r);
        };
        // 532 is the last register of a status pass, and the details come before the status. Once
        // it is seen, the count for 800 is final.
        QTRY_COMPARE_WITH_TIMEOUT(seen_again(Request{FC3, 532}), 1, 5000);
        QCOMPARE(seen_again(Request{FC3, 800}), 1);
        QVERIFY(boxes.seen.isEmpty());
    }

    void a_channel_dialog_checks_writes_and_reads_back()
    {
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QTRY_VERIFY_WITH_TIMEOUT(rig.panel.di_states == (QList<bool>{true, false, true, false}), 3000);
        rig.panel.stop_polling();
        QVERIFY(orlune::test::drain_worker(rig.panel._worker_object()));  // a poll under way ends first
        rig.take();
        QPushButton *y2 = button_with(rig.panel, QStringLiteral("Y2 high-speed"));
        QVERIFY(y2);
        y2->click();
        // A QPointer turns null when the dialog is deleted, which the end of this test relies on.
        QPointer<HsoConfigDialog> dlg = rig.panel.hso_dialog(QStringLiteral("Y2"));
        QVERIFY(dlg);
        QVERIFY(qobject_cast<pnp4::Y2HsoConfigDialog *>(dlg.data()));
        QTRY_COMPARE_WITH_TIMEOUT(dlg->freq_edit->text(), QStringLiteral("100000"), 3000);
        QCOMPARE(rig.take(), (QList<Request>{{FC3, 501}, {FC3, 512}, {FC3, 531}}));
        // Values the dialog does not take are refused before any request.
        for (const auto &[freq, duty] : {std::pair{"20001", "500"}, std::pair{"1000", "1001"}}) {
            dlg->freq_edit->setText(QLatin1String(freq));
            dlg->duty_edit->setText(QLatin1String(duty));
            dlg->write_btn->click();
            QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 8000);
            QVERIFY(!dlg->last_status_ok());
        }
        QCOMPARE(rig.take(), QList<Request>{});
        // The limits themselves must be accepted.
        dlg->freq_edit->setText(QStringLiteral("20000"));
        dlg->duty_edit->setText(QStringLiteral("1000"));
        dlg->write_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 8000);
        QVERIFY2(dlg->last_status_ok(), qPrintable(dlg->_status_lbl->text()));
        QCOMPARE(rig.take(), (QList<Request>{{FC6, 501}, {FC6, 512}, {FC6, 513}, {FC6, 531}}));
        // The high word is written even though 20000 fits in the low one. The 1 left from 100000
        // Hz would otherwise turn the frequency into 20000 + 65536 = 85536 Hz.
        QCOMPARE(rig.device.holding(512, 2), (QVector<quint16>{20000, 0}));
        QTest::qWait(200);
        QCOMPARE(rig.count(FC3), 0);  // the read-back waits 400 ms
        // take emptied the list after the write, so these are the three reads of the read-back:
        // mode, frequency and duty.
        QTRY_COMPARE_WITH_TIMEOUT(rig.count(FC3), 3, 2000);
        // The preview draws two periods from 2.0 Hz on.
        dlg->chart->update_waveform(2.0, 50.0);
        QCOMPARE(dlg->chart->waveform().periods, 2);
        dlg->chart->update_waveform(1.9, 50.0);
        QCOMPARE(dlg->chart->waveform().periods, 1);
        // A detach closes it.
        rig.panel.detach_client();
        // The check repeats while the event loop runs, which lets a deferred deletion take place.
        QTRY_VERIFY(!dlg);
        QVERIFY(boxes.seen.isEmpty());
    }

    void a_detach_closes_its_dialogs_but_leaves_the_settings_dialog_open()
    {
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QTRY_VERIFY_WITH_TIMEOUT(rig.panel.di_states == (QList<bool>{true, false, true, false}), 3000);
        rig.panel._open_latch_input_dialog();
        rig.panel._open_relay_delay_dialog();
        rig.panel._open_hso_dialog_for(QStringLiteral("Y3"));
        QPointer<QWidget> latch = rig.panel._latch_dialog.data();
        QPointer<QWidget> delays = rig.panel.alarm_delay_dialog();
        QPointer<QWidget> y3 = rig.panel.hso_dialog(QStringLiteral("Y3"));
        QPointer<QWidget> settings = rig.panel._show_baud_parity_dialog();
        for (const QPointer<QWidget> &d : {latch, delays, y3, settings})
            QVERIFY(d && d->isVisible());
        rig.panel.detach_client();
        QVERIFY(!rig.panel._addr_timer->isActive());
        // Either outcome counts as closed: the dialog was deleted, or it still exists but is
        // hidden. The pointer is tested first so that a deleted dialog is never touched.
        for (const QPointer<QWidget> &d : {latch, delays, y3})
            QTRY_VERIFY(!d || !d->isVisible());
        QVERIFY(settings && settings->isVisible());
        QVERIFY(!rig.panel.hso_dialog(QStringLiteral("Y3")));
        // The detach left this dialog open, so the test closes it itself.
        settings->close();
        QVERIFY(boxes.seen.isEmpty());
    }

    void an_attach_on_an_attached_panel_starts_clean()
    {
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open(100));
        rig.panel._poll_details();
        QVERIFY(rig.status_shown());
        QTRY_VERIFY_WITH_TIMEOUT(rig.panel.buttons[1]->isChecked(), 3000);
        rig.panel._open_hso_dialog_for(QStringLiteral("Y2"));
        QPointer<QWidget> y2 = rig.panel.hso_dialog(QStringLiteral("Y2"));
        QVERIFY(y2 && y2->isVisible());
        // The same client again, without a detach in between and with the link up. The attach has
        // to drop the old dialogs and readings itself.
        rig.panel.attach_client(rig.client, UNIT, QStringLiteral("tcp"), 100);
        QTRY_VERIFY(!y2 || !y2->isVisible());
        QCOMPARE(rig.value("Y2", HsoOutputBlock::key_freq()), hso::missing_value());
        QVERIFY(!rig.enable("Y2")->isVisibleTo(&rig.panel));
        // The new link polls as before.
        QTRY_VERIFY_WITH_TIMEOUT(rig.panel.buttons[1]->isChecked() && rig.panel.buttons[1]->isEnabled(),
                                 3000);
        QVERIFY(boxes.seen.isEmpty());
    }

    // The host's attach after a refresh that failed finds the panel down
    // with its client still held. That attach takes the link as it stands:
    // the latch, delay and high-speed dialogs stay open, Y1-Y3 keep their
    // readings, and the running worker polls again. Once connected, an
    // attach starts clean again.
    void an_attach_during_an_outage_keeps_the_dialogs_and_y1_to_y3()
    {
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open(100));
        rig.panel._poll_details();
        QVERIFY(rig.status_shown());
        QTRY_VERIFY_WITH_TIMEOUT(rig.panel.buttons[1]->isChecked(), 3000);
        rig.panel._open_latch_input_dialog();
        rig.panel._open_relay_delay_dialog();
        rig.panel._open_hso_dialog_for(QStringLiteral("Y2"));
        const QList<QPointer<QWidget>> dialogs = {rig.panel._latch_dialog.data(), rig.panel.alarm_delay_dialog(),
                                                  rig.panel.hso_dialog(QStringLiteral("Y2"))};
        for (const QPointer<QWidget> &d : dialogs)
            QVERIFY(d && d->isVisible());
        const QString freq = rig.value("Y2", HsoOutputBlock::key_freq());
        QVERIFY(freq != hso::missing_value());

        rig.device.set_silent(true);
        // With the device silent, the polls every 100 ms fail until the panel marks the link as
        // down. The two checks after this fix the state the test is about: not connected, but the
        // client still held.
        QTRY_VERIFY_WITH_TIMEOUT(rig.panel._comm_down, 5000);
        QVERIFY(!rig.panel.connected);
        QVERIFY(rig.panel.client);
        // The device answers again before the attach, so the polls that follow can succeed.
        rig.device.set_silent(false);
        // Kept to compare after the attach: equal pointers show that the worker and its thread
        // were carried on and not replaced.
        PanelWorkerBase *worker = rig.panel._worker_object();
        QThread *thread = rig.panel.worker_thread();
        rig.panel.attach_client(rig.client, UNIT, QStringLiteral("tcp"), 100);
        // Delivers what the attach may have queued, so that a dialog about to close would show as
        // closed in the checks below.
        QCoreApplication::processEvents();
        for (const QPointer<QWidget> &d : dialogs)
            QVERIFY(d && d->isVisible());
        // Same objects as before, so a dialog closed and opened again would not pass.
        QVERIFY(rig.panel._latch_dialog.data() == dialogs[0].data());
        QVERIFY(rig.panel.alarm_delay_dialog() == dialogs[1].data());
        QVERIFY(rig.panel.hso_dialog(QStringLiteral("Y2")) == dialogs[2].data());
        for (const char *ch : {"Y1", "Y2", "Y3"})
            QVERIFY(rig.value(ch, HsoOutputBlock::key_mode()) != hso::missing_value());
        QCOMPARE(rig.value("Y2", HsoOutputBlock::key_freq()), freq);
        QVERIFY(rig.enable("Y2")->isVisibleTo(&rig.panel));
        QCOMPARE(rig.panel._worker_object(), worker);
        QCOMPARE(rig.panel.worker_thread(), thread);
        QTRY_VERIFY_WITH_TIMEOUT(rig.panel.buttons[1]->isChecked() && rig.panel.buttons[1]->isEnabled(), 3000);

        // The same call as above, but the panel has polled and its buttons are enabled again, so
        // this time the dialogs must close and the readings must go.
        rig.panel.attach_client(rig.client, UNIT, QStringLiteral("tcp"), 100);
        for (const QPointer<QWidget> &d : dialogs)
            QTRY_VERIFY(!d || !d->isVisible());
        QCOMPARE(rig.value("Y2", HsoOutputBlock::key_freq()), hso::missing_value());
        QVERIFY(boxes.seen.isEmpty());
    }

    void a_failed_enable_write_puts_the_button_back_and_names_the_channel()
    {
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        rig.panel._poll_details();
        QVERIFY(rig.status_shown());
        QPushButton *y2 = rig.enable("Y2");
        QVERIFY(y2->isVisibleTo(&rig.panel) && y2->isEnabled() && y2->isChecked());
        // A click toggles the checked state at once, before the device has answered. The checks
        // that follow wait for the write to finish and then compare the button with the coil.
        y2->click();  // off
        QTRY_VERIFY_WITH_TIMEOUT(!rig.panel.hso_block()->enable_write_pending(QStringLiteral("Y2")), 8000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.device.coils(501, 1).value(0), false, 2000);
        QVERIFY(!y2->isChecked());
        QVERIFY(boxes.seen.isEmpty());
        // Refuses just the write to Y2's enable coil; polls and other requests are still answered,
        // so the link stays up and this one write fails.
        rig.set_refuse([](int fc, int addr) { return fc == FC5 && addr == 501 ? 4 : 0; });
        y2->click();  // on, refused
        QTRY_VERIFY_WITH_TIMEOUT(!rig.panel.hso_block()->enable_write_pending(QStringLiteral("Y2")), 8000);
        // The click had switched the button on. It must return to off, the state the coil still
        // has.
        QVERIFY(!y2->isChecked());
        QCOMPARE(boxes.seen.size(), 1);
        QVERIFY2(boxes.seen[0].text.contains(QStringLiteral("Y2")), qPrintable(boxes.seen[0].text));
        QVERIFY2(boxes.seen[0].title.contains(QStringLiteral("Y2")), qPrintable(boxes.seen[0].title));
        QCOMPARE(rig.device.coils(501, 1).value(0), false);
    }

    void a_status_queued_before_a_detach_changes_nothing()
    {
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QTRY_VERIFY_WITH_TIMEOUT(rig.panel.di_states == (QList<bool>{true, false, true, false}), 3000);
        // Empties the list so that the request for 532 awaited below can only come from the pass
        // started next.
        rig.take();
        rig.panel._poll_details();
        // Without running the event loop, wait until the pass has read its
        // last value and so emitted: its status is queued for the panel.
        QElapsedTimer clock;
        clock.start();
        auto last_read = [&rig] {
            std::lock_guard<std::mutex> lock(rig.mutex);
            return rig.requests.contains(Request{FC3, 532});
        };
        // Sleeps instead of using qWait, which would run the event loop and deliver the status
        // before the detach.
        while (!last_read() && clock.elapsed() < 3000)
            QThread::msleep(5);
        QVERIFY(last_read());
        // The hook records the request, not the reply. This gives the worker time to receive the
        // value and emit the status.
        QThread::msleep(100);
        rig.panel.detach_client();
        // Now the event loop runs and the queued status reaches the detached panel, which has to
        // ignore it.
        QTest::qWait(500);
        QVERIFY(rig.count(FC1) >= 1);  // the pass did read Y2's coil
        for (const char *ch : {"Y1", "Y2", "Y3"}) {
            QCOMPARE(rig.value(ch, HsoOutputBlock::key_mode()), hso::missing_value());
            QVERIFY(!rig.enable(ch)->isVisibleTo(&rig.panel));
        }
        QVERIFY(boxes.seen.isEmpty());
    }

    void errors_reach_the_host_and_the_panel_survives_detach_refresh_and_reconnect()
    {
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open(50));
        // If no detail tick has filled the readings within 5 s, one is started by hand and the
        // wait is repeated.
        QVERIFY(rig.status_shown() || (rig.panel._poll_details(), rig.status_shown()));
        // The spies are created after the link is up, so their counts cover just the errors and
        // the refresh below.
        QSignalSpy lost(&rig.panel, &HostPanel::comm_lost);
        QSignalSpy ok(&rig.panel, &HostPanel::comm_ok);
        // Two worker errors, two reports; the first disables the buttons.
        PanelWorkerBase *w = rig.panel._worker_object();
        QVERIFY(w);
        Q_EMIT w->comm_error(QStringLiteral("first"), CommFailureKind::Silence);
        Q_EMIT w->comm_error(QStringLiteral("second"), CommFailureKind::Silence);
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 2, 2000);
        QVERIFY(rig.panel._comm_down);
        QVERIFY(!rig.panel.buttons[0]->isEnabled());
        QVERIFY(!rig.enable("Y2")->isEnabled());

        // The host's refresh brings it back.
        QVERIFY(rig.panel.refresh());
        // Checked without another wait: comm_ok must have been emitted, and just once, by the time
        // refresh returns.
        QCOMPARE(ok.count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(rig.panel.buttons[0]->isEnabled(), 3000);

        // A detached panel keeps no client: refresh cannot poll through it.
        rig.panel.detach_client();
        QVERIFY(!rig.panel.client);
        QVERIFY(!rig.panel.refresh());
        QCOMPARE(rig.value("Y2", HsoOutputBlock::key_freq()), hso::missing_value());

        // Attach, the host's shutdown, then refresh: without a client no
        // success, with the client polling resumes.
        rig.panel.attach_client(rig.client, UNIT, QStringLiteral("tcp"), 50);
        QTRY_VERIFY_WITH_TIMEOUT(rig.panel.buttons[1]->isChecked(), 3000);
        // The order matters: the timers stop first so that no new poll is started, then the worker
        // is ended, and after that the client is dropped.
        rig.panel.stop_all_timers();
        QVERIFY(rig.panel.fast_shutdown(1500));
        rig.panel.forget_client();
        QVERIFY(!rig.panel.refresh());
        QVERIFY(!rig.panel.is_polling());
        QVERIFY(rig.panel.refresh(rig.client, UNIT, std::nullopt, 50));
        // The panel last showed coils off, on, off, on. All four on can only come from a fresh
        // poll, so stale data does not pass.
        rig.device.set_coils(0, {true, true, true, true});
        QTRY_VERIFY_WITH_TIMEOUT(rig.panel.coils == QList<bool>(4, true), 3000);
        rig.panel._poll_details();
        QVERIFY(rig.status_shown());
        QVERIFY(boxes.seen.isEmpty());
    }

    // In a main window of the default size and in the program's font, the
    // high-speed cells have their own sizes (mode 95-110, frequency from
    // 85, duty from 75, enable from 125) and every reading fits its cell,
    // a six-digit frequency included.
    void high_speed_readings_fit_their_cells_at_the_default_size()
    {
        const QFont was = QApplication::font();
        QApplication::setFont(QFont(base_font_family(), 10));
        // A failing QVERIFY returns from the function early. The guard restores the font in that
        // case too, so later tests are not affected.
        const auto restore = qScopeGuard([was] { QApplication::setFont(was); });
        orlune::test::ConnectedWindow c(UNIT);
        QVERIFY(c.open(load_pnp));
        auto *panel = c.scan_shown_at<Dido4PnpPanel>(1300);
        QVERIFY(panel);
        const auto &cells = panel->hso_block()->value_labels;
        for (const auto &row : cells) {
            QCOMPARE(row.value(HsoOutputBlock::key_mode())->minimumWidth(), 95);
            QCOMPARE(row.value(HsoOutputBlock::key_mode())->maximumWidth(), 110);
            QCOMPARE(row.value(HsoOutputBlock::key_freq())->minimumWidth(), 85);
            QCOMPARE(row.value(HsoOutputBlock::key_duty())->minimumWidth(), 75);
        }
        // as_const keeps the range loop from detaching, that is deep-copying, the shared Qt
        // container.
        for (QPushButton *b : std::as_const(panel->hso_block()->enable_btns))
            QCOMPARE(b->minimumWidth(), 125);
        // Waits for the six-digit frequency before measuring; the placeholder is shorter and would
        // fit in any case.
        QTRY_COMPARE_WITH_TIMEOUT(cells["Y2"][HsoOutputBlock::key_freq()]->text(), QStringLiteral("100000 Hz"), 5000);
        // Runs the event loop briefly so that layout changes caused by the new texts are done
        // before widths are read.
        QTest::qWait(50);
        for (const auto &row : cells)
            for (QLabel *l : row) {
                // Measured in bold whatever weight the label's font reports, as bold text usually
                // needs more room. contentsRect leaves out the frame and margins, so it is the
                // width the text really has.
                QFont bold = l->font();
                bold.setBold(true);
                const int needed = QFontMetrics(bold).horizontalAdvance(l->text());
                QVERIFY2(l->contentsRect().width() >= needed, qPrintable(l->text()));
            }
    }
};

// Creates the QApplication that the widgets need and runs the tests. The moc include below it is
// required because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestPanelPnp)
#include "test_panel_pnp.moc"
