// The 8DO worker and the Y5-Y7 high-speed output dialogs against a loopback
// device that answers like the module. The worker runs its slots in the test
// thread (the device serves from its own), so every request and signal of a
// call has happened when the call returns.

#include "loopback_device.h"

#include "app/counting_modbus_client.h"
#include "panels/common/heard_client.h"

#include "panels/common/high_speed_output_dialogs.h"
#include "panels/common/pwm_chart.h"
#include "panels/digital/panel_8do_worker.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <mutex>

using namespace orlune;
using orlune::test::LoopbackDevice;
using Request = QPair<int, int>;

namespace {

// The Modbus unit number. The device is built with it and every configure and hso call passes it.
constexpr int UNIT = 8;
// Modbus function codes: 1 reads coils, 3 reads holding registers, 5 writes one coil, 6 writes one
// register, 15 writes several coils.
constexpr int FC1 = 1, FC3 = 3, FC5 = 5, FC6 = 6, FC15 = 15;

// One device, one client and one worker, fresh for each test. The device's hook runs in the
// serving thread and uses mutex, requests and extra. They are declared before device so that they
// are destroyed after it. Keep that order when adding members.
struct Rig {
    std::mutex mutex;
    QList<Request> requests;
    // Runs inside the request hook with mutex already held, so it must not lock mutex or call
    // take() or fail_on(), which would deadlock. It may change how the device answers, and the
    // tests count on that change applying to the very request that triggered it.
    std::function<void(int, int)> extra;
    LoopbackDevice device{LoopbackDevice::Framing::Tcp, UNIT};
    ModbusClientPtr client;
    Do8ModbusWorker worker;

    ~Rig()
    {
        if (client)
            client->close();
    }
    // Fills the device, installs the hook, connects and configures the worker, in that order, so
    // the first request already meets known values and is recorded. It returns false when the
    // device does not start or the client does not connect. Callers must check it, because the
    // worker is then not configured.
    bool open()
    {
        if (!device.start())
            return false;
        device.set_coils(0, {true, false, false, true, false, false, false, true});
        device.set_holding(500, {0, 2, 1});
        // The modes of Y5, Y6 and Y7, one register each: 0, 2 and 1. Only mode 2 makes a poll read
        // the channel's enable coil, so Y6 alone gets that extra request.
        device.set_holding(510, {1, 2, 1000, 0, 20000, 0});
        // Two registers per frequency, low word first. Y5 holds 1 and 2, which is 1 + 2 * 65536 =
        // 131073, so a reader that swaps the words or drops the high one is noticed. Y6 is 1000
        // and Y7 is 20000.
        device.set_holding(530, {0, 500, 1000});
        device.set_coils(500, {true, true, true});
        QVector<quint16> on, off;
        for (int i = 0; i < 8; ++i) {
            // ON and OFF delays differ per output and from each other, so a shifted or swapped
            // block shows up: output 8 has 107 and 207.
            on.append(quint16(100 + i));
            off.append(quint16(200 + i));
        }
        device.set_holding(400, on);
        device.set_holding(450, off);
        device.set_request_hook([this](int fc, int addr) {
            std::lock_guard<std::mutex> lock(mutex);
            requests.append({fc, addr});
            if (extra)
                extra(fc, addr);
        });
        client = make_modbus_client(device.link(0.3));
        if (!client || !client->connect())
            return false;
        worker.configure(client, UNIT, 1);
        return true;
    }
    // Refuses one function at one address with the given exception code and lets the rest through,
    // since the code is set anew on each request, to 0 where it does not match. The refusal stays
    // in force for retries and later calls, and it replaces whatever extra held before.
    void fail_on(int fc, int address, int code = 2)
    {
        std::lock_guard<std::mutex> lock(mutex);
        extra = [this, fc, address, code](int f, int a) { device.set_exception(f == fc && a == address ? code : 0); };
    }
    // Hands over the requests recorded since the last call and empties the list, so each
    // comparison covers only the steps in between. A call whose result is ignored just clears the
    // record.
    QList<Request> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        QList<Request> r = requests;
        requests.clear();
        return r;
    }
};

// The requests one pass over the high-speed outputs should make, in order: mode, frequency and
// duty of each channel, then its enable coil if the mode is 2. For {0, 2, 1} that is 3 + 4 + 3 =
// 10 requests. Channel k = 1 gives registers 501, 512 and 531, then coil 501.
QList<Request> hso_pass(const QList<int> &modes)
{
    QList<Request> out;
    for (int k = 0; k < 3; ++k) {
        out += {{FC3, 500 + k}, {FC3, 510 + 2 * k}, {FC3, 530 + k}};
        // A list shorter than three counts as mode 0 for the rest, since value() returns a default
        // past the end.
        if (modes.value(k) == 2)
            out.append({FC1, 500 + k});
    }
    return out;
}

// A stand-in for the 8DO panel's accessors: the shared ones on the rig's client.
struct Host : HsoDialogHost {
    ModbusClientPtr client;
    // Counts the reads asked of the host, so a test can wait for the dialog's own read-back after
    // a write.
    int reads = 0;
    // Reads on the calling thread and calls done before it returns, so a dialog's read is finished
    // when its call comes back. An unknown channel is reported through the result's error, and
    // nothing is sent.
    void read_hso_config(const QString &channel, bool, QObject *, Done done) override
    {
        ++reads;
        HsoAccess a;
        const HsoChannelEntry *ch = find_hso_channel(do8::HSO_CHANNELS(), channel);
        if (!ch)
            a.result = {{}, QStringLiteral("There is no high-speed output %1.").arg(channel)};
        else
            a.result = hso::read_config(client, UNIT, *ch);
        done(a);
    }
    // Like the read, it finishes before returning. It does not count in reads, which therefore
    // tells a read-back from the write itself.
    void write_hso_config(const QString &channel, qint64 mode, qint64 freq, qint64 duty, QObject *,
                          Done done) override
    {
        HsoAccess a;
        const HsoChannelEntry *ch = find_hso_channel(do8::HSO_CHANNELS(), channel);
        if (!ch)
            a.result.error = QStringLiteral("There is no high-speed output %1.").arg(channel);
        else
            a.result.error = hso::write_config(client, UNIT, *ch, mode, freq, duty);
        done(a);
    }
};

// The worker behind the door every panel's worker requests go through: the
// host's counting client, and the panel's hold at the loss.
void configure_behind_the_door(Rig &rig)
{
    // The callback keeps this plain pointer to the worker inside the client that the worker is
    // given, so it holds only while the rig lives. Call this after open(), because it wraps the
    // client that open() made and replaces the worker's first configuration.
    OutputModuleWorker *w = &rig.worker;
    auto door = std::make_shared<HeardModbusClient>(
        std::make_shared<CountingModbusClient>(rig.client, [] { return 0; }), [] {}, [](const ModbusResult &) {},
        [w] { return w->holds_back_unasked(); });
    rig.worker.configure(door, UNIT, 1);
}

} // namespace

// Each test builds its own Rig, so no register, coil or recorded request carries over from one row
// to the next. The worker lives in the test thread, so its signals reach the spies during the call
// and counts can be compared at once, without waiting.
class TestDo8Worker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QSignalSpy keeps signal arguments as QVariant, which needs these list types known to the
    // meta-type system before the first spy on them is made.
    void initTestCase()
    {
        qRegisterMetaType<QList<HsoStatus>>();
        qRegisterMetaType<QList<ChannelDelay>>();
    }

    void a_poll_reads_the_coils_then_every_channel()
    {
        Rig rig;
        QVERIFY(rig.open());
        QSignalSpy status(&rig.worker, &OutputModuleWorker::status_ready);
        QSignalSpy timing(&rig.worker, &PanelWorkerBase::timing_ready);
        QSignalSpy hso_spy(&rig.worker, &OutputModuleWorker::hso_status_ready);
        rig.worker.poll();
        // The exact order matters: the coils first, then the channels one by one. With the seeded
        // modes this is 1 + 10 requests.
        QCOMPARE(rig.take(), (QList<Request>{{FC1, 0}} + hso_pass({0, 2, 1})));
        QCOMPARE(status.count(), 1);
        QCOMPARE(status[0][0].value<QList<bool>>(), (QList<bool>{true, false, false, true, false, false, false, true}));
        QCOMPARE(timing.count(), 1);
        QCOMPARE(hso_spy.count(), 1);
        const auto all = hso_spy[0][0].value<QList<HsoStatus>>();
        QCOMPARE(all.size(), 3);
        // 131073 is the two seeded words 1 and 2 put together. The enable value is empty for Y5
        // and Y7 because their modes are not 2 and their coils were not read, although the coils
        // are on.
        QCOMPARE(all[0], (HsoStatus{QStringLiteral("Y5"), 0, 131073u, 0, std::nullopt}));
        QCOMPARE(all[1], (HsoStatus{QStringLiteral("Y6"), 2, 1000u, 500, true}));
        QCOMPARE(all[2], (HsoStatus{QStringLiteral("Y7"), 1, 20000u, 1000, std::nullopt}));
    }

    void a_failed_read_leaves_out_only_its_value_data()
    {
        QTest::addColumn<int>("fc");
        QTest::addColumn<int>("address");
        QTest::addColumn<HsoStatus>("y6");
        // Without the mode, the worker cannot know that the enable coil applies, so the enable
        // value is missing as well, while frequency and duty are still read.
        QTest::newRow("Y6 mode refused") << FC3 << 501 << HsoStatus{QStringLiteral("Y6"), std::nullopt, 1000u, 500, std::nullopt};
        QTest::newRow("Y6 frequency refused") << FC3 << 512 << HsoStatus{QStringLiteral("Y6"), 2, std::nullopt, 500, true};
        // Address 501 is both the mode register and the enable coil of Y6. Only the function code
        // tells this row from the first one.
        QTest::newRow("Y6 enable refused") << FC1 << 501 << HsoStatus{QStringLiteral("Y6"), 2, 1000u, 500, std::nullopt};
    }

    void a_failed_read_leaves_out_only_its_value()
    {
        QFETCH(int, fc);
        QFETCH(int, address);
        QFETCH(HsoStatus, y6);
        Rig rig;
        QVERIFY(rig.open());
        rig.fail_on(fc, address);
        QSignalSpy hso_spy(&rig.worker, &OutputModuleWorker::hso_status_ready);
        QSignalSpy errors(&rig.worker, &PanelWorkerBase::comm_error);
        rig.worker.poll();
        QCOMPARE(hso_spy.count(), 1);
        const auto all = hso_spy[0][0].value<QList<HsoStatus>>();
        QCOMPARE(all.size(), 3);
        QCOMPARE(all[1], y6);
        // The pass goes on to Y7 after a refusal at Y6. A refusal is an answer, so it does not
        // count as a communication error either.
        QCOMPARE(all[2].freq_hz, std::optional<quint32>(20000u));
        QCOMPARE(errors.count(), 0);
    }

    void a_lost_link_is_one_coil_error_and_no_pass()
    {
        Rig rig;
        QVERIFY(rig.open());
        QSignalSpy hso_spy(&rig.worker, &OutputModuleWorker::hso_status_ready);
        QSignalSpy errors(&rig.worker, &PanelWorkerBase::comm_error);
        rig.device.set_silent(true);
        rig.worker.poll();
        QCOMPARE(errors.count(), 1);
        QCOMPARE(rig.take(), (QList<Request>{{FC1, 0}}));  // no high-speed reads behind a dead link
        // Silent in the middle of a pass: nothing at all is emitted for it.
        rig.device.set_silent(false);
        {
            std::lock_guard<std::mutex> lock(rig.mutex);
            // The device falls silent at the mode read of Y7, when Y5 and Y6 have already been
            // read. Those complete values are dropped too, and the silence adds no second
            // communication error.
            rig.extra = [&rig](int f, int a) { rig.device.set_silent(f == FC3 && a == 502); };
        }
        rig.worker.poll_hso_status();
        QCOMPARE(hso_spy.count(), 0);
        QCOMPARE(errors.count(), 1);
    }

    void outputs_are_written_and_read_back()
    {
        Rig rig;
        QVERIFY(rig.open());
        QSignalSpy status(&rig.worker, &OutputModuleWorker::status_ready);
        QSignalSpy failed(&rig.worker, &OutputModuleWorker::write_failed);
        rig.worker.write_single(3, false);
        // A switch that went through is followed by a read of all coils, and status_ready carries
        // what the module reports, not what was asked for. Output index 3 starts on, so the false
        // below proves the write.
        QCOMPARE(rig.take(), (QList<Request>{{FC5, 3}, {FC1, 0}}));
        QCOMPARE(status.count(), 1);
        QCOMPARE(status[0][0].value<QList<bool>>().value(3), false);
        rig.worker.write_all(true);
        QCOMPARE(rig.take(), (QList<Request>{{FC15, 0}, {FC1, 0}}));
        QCOMPARE(rig.device.coils(0, 8), QVector<bool>(8, true));
        rig.fail_on(FC5, 6, 4);
        rig.worker.write_single(6, false);
        // After a refused write there is no read-back, and write_failed names the output by its
        // index counted from 0.
        QCOMPARE(rig.take(), (QList<Request>{{FC5, 6}}));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed[0][0].toInt(), 6);
        // Indexes run from 0 to 7. One past the end still raises write_failed, so the caller's
        // button is not left in the wrong state without a word.
        rig.worker.write_single(8, true);  // no output 9: nothing is sent
        QCOMPARE(rig.take(), QList<Request>{});
        QCOMPARE(failed.count(), 2);
    }

    // A switch that meets the loss at the link's door (the panel's count
    // stands at it, and no one asked for the request) is held back: nothing
    // reaches the module, the loss says nothing new, and the switch is told
    // as not sent, never as failed or refused; its button goes back.
    void a_switch_held_back_at_the_loss_is_not_sent_data()
    {
        QTest::addColumn<bool>("all");
        QTest::addColumn<QString>("told");
        const QString why = QStringLiteral(" was not sent: the link to the module counts as lost");
        // The text counts outputs from 1: index 6 is told as output 7.
        QTest::newRow("one output") << false << QStringLiteral("Switching output 7 on") + why;
        QTest::newRow("all outputs") << true << QStringLiteral("Switching all outputs on") + why;
    }
    void a_switch_held_back_at_the_loss_is_not_sent()
    {
        QFETCH(bool, all);
        QFETCH(QString, told);
        Rig rig;
        QVERIFY(rig.open());
        configure_behind_the_door(rig);
        // Puts the worker in the state of a lost link without making the device silent. An empty
        // request list below can then only come from the worker's side holding the switch back.
        rig.worker.set_panel_loss(true);
        rig.take();
        QSignalSpy switched(&rig.worker, &OutputModuleWorker::switch_failed);
        QSignalSpy failed(&rig.worker, &OutputModuleWorker::write_failed);
        QSignalSpy errors(&rig.worker, &PanelWorkerBase::comm_error);
        if (all)
            rig.worker.write_all(true);
        else
            rig.worker.write_single(6, true);
        QCOMPARE(rig.take(), QList<Request>{});
        QCOMPARE(switched.count(), 1);
        const QString text = switched[0][0].toString();
        QVERIFY2(text.startsWith(told), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("failed")) && !text.contains(QStringLiteral("refused")) &&
                     !text.contains(QStringLiteral("may have taken")),
                 qPrintable(text));
        QCOMPARE(errors.count(), 0);
        // write_failed names one output, so it comes only for the single switch. Switching all
        // outputs is told through switch_failed alone.
        QCOMPARE(failed.count(), all ? 0 : 1);
        QCOMPARE(rig.device.coils(0, 8), (QVector<bool>{true, false, false, true, false, false, false, true}));
        // The failure carries that nothing went out, which titles its box;
        // one the module turned down went out.
        QCOMPARE(switched[0][1].toBool(), false);
        rig.worker.set_panel_loss(false);
        // The refusal goes by function, not address, so one rule covers both rows: 5 for the
        // single output and 15 for all of them. One request then goes out, with no read-back after
        // the refusal.
        rig.device.set_refusal([](int function, int) { return function == 5 || function == 15 ? 4 : 0; });
        if (all)
            rig.worker.write_all(true);
        else
            rig.worker.write_single(6, true);
        QCOMPARE(rig.take().size(), 1);
        QCOMPARE(switched.count(), 2);
        QVERIFY2(switched[1][0].toString().contains(QStringLiteral("was refused")),
                 qPrintable(switched[1][0].toString()));
        QCOMPARE(switched[1][1].toBool(), true);
    }

    // The poll's failure, once the worker tells of it, decides at the
    // link's door for what is queued behind it: a silence is the loss and
    // the switch after it is held back (nothing on the wire); a poll the
    // module refused is no lost link, and the switch goes out.
    void a_switch_behind_a_failed_poll_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("sent");
        QTest::newRow("poll unanswered") << "silent" << false;
        QTest::newRow("poll refused") << "refused" << true;
    }
    void a_switch_behind_a_failed_poll()
    {
        QFETCH(QString, fault);
        QFETCH(bool, sent);
        Rig rig;
        QVERIFY(rig.open());
        configure_behind_the_door(rig);
        QSignalSpy errors(&rig.worker, &PanelWorkerBase::comm_error);
        if (fault == "silent")
            rig.device.set_silent(true);
        else
            rig.device.set_refusal([](int function, int) { return function == 1 ? 4 : 0; });
        rig.worker.poll();
        // Both faults raise the same single error signal, so what separates the rows is the kind
        // of failure the worker remembers from the poll.
        QCOMPARE(errors.count(), 1);
        rig.take();
        // The device answers again before the switch. If the switch did go out it would now take
        // effect, so the unchanged coil shows that it was held back.
        rig.device.set_silent(false);
        rig.worker.write_single(6, true);
        const QList<Request> after = rig.take();
        // Only looks for the switch among the requests, because the refused row may add a coil
        // read after it. Output index 6 starts off, so its coil ends up equal to sent in both
        // rows.
        QCOMPARE(after.contains(Request{5, 6}), sent);
        if (!sent)
            QCOMPARE(after, QList<Request>{});
        QCOMPARE(rig.device.coils(6, 1).value(0), sent);
    }

    void eight_delay_pairs_are_read_and_written_with_retry_data()
    {
        QTest::addColumn<int>("bad_output");   // -1: all values fit
        QTest::addColumn<int>("failing");      // register refusing every attempt, -1: none
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("writes");
        QTest::newRow("all written") << -1 << -1 << true << "" << 16;
        // 70000 does not fit a 16-bit register, whose top is 65535. The whole list is checked
        // before the first write, so outputs 1 and 2 are not written either.
        QTest::newRow("70000 at output 3: nothing written") << 2 << -1 << false << "output 3" << 0;
        // Register 451 is shown as 40452, its address plus 40001. The six writes are 400, 450 and
        // 401, which go through, then three attempts at 451.
        QTest::newRow("OFF register of output 2 refuses") << -1 << 451 << false << "40452" << 6;
    }

    void eight_delay_pairs_are_read_and_written_with_retry()
    {
        QFETCH(int, bad_output);
        QFETCH(int, failing);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QFETCH(int, writes);
        Rig rig;
        QVERIFY(rig.open());
        QSignalSpy delays(&rig.worker, &OutputModuleWorker::relay_delay_ready);
        QSignalSpy done(&rig.worker, &PanelWorkerBase::write_done);
        rig.worker.read_relay_delay();
        // All eight pairs come from two block reads, the ON delays and then the OFF delays.
        QCOMPARE(rig.take(), (QList<Request>{{FC3, 400}, {FC3, 450}}));
        const auto read = delays[0][0].value<QList<ChannelDelay>>();
        QCOMPARE(read.size(), 8);
        QCOMPARE(read[7], (ChannelDelay{107, 207}));

        QList<ChannelDelay> list;
        for (int i = 0; i < 8; ++i)
            list.append({1000 + i, 2000 + i});
        if (bad_output >= 0)
            list[bad_output].on_delay = 70000;
        if (failing >= 0)
            rig.fail_on(FC6, failing);
        rig.worker.write_relay_delay(list);
        QCOMPARE(done.count(), 1);
        QCOMPARE(done[0][1].toBool(), ok);
        // The first row expects an empty text, which any message contains, so only the other rows
        // check the wording.
        QVERIFY2(done[0][2].toString().contains(text), qPrintable(done[0][2].toString()));
        QList<int> sent;
        for (const Request &r : rig.take())
            sent.append(r.second);
        QCOMPARE(sent.size(), writes);
        if (ok) {
            // ON and OFF of one output are written together before the next output, so a run that
            // stops early leaves at most one output with a half-written pair.
            QCOMPARE(sent, (QList<int>{400, 450, 401, 451, 402, 452, 403, 453, 404, 454, 405, 455, 406, 456, 407, 457}));
            QCOMPARE(rig.device.holding(457, 1).value(0), quint16(2007));
        }
        // From the fourth write on there are exactly three attempts at the refusing register and
        // nothing after them: outputs 3 to 8 are not touched.
        if (failing >= 0)
            QCOMPARE(sent.mid(3), (QList<int>{failing, failing, failing}));
    }

    void configure_after_stop_gives_a_live_worker()
    {
        Rig rig;
        QVERIFY(rig.open());
        rig.worker.stop();
        QSignalSpy status(&rig.worker, &OutputModuleWorker::status_ready);
        QSignalSpy done(&rig.worker, &PanelWorkerBase::write_done);
        rig.worker.poll();
        // After stop() a poll passes without a signal, but a write still reports write_done with
        // false, so whoever asked for it gets an answer. Neither sends anything.
        rig.worker.write_single_relay_delay(0, 1, 2);
        QCOMPARE(rig.take(), QList<Request>{});
        QCOMPARE(status.count(), 0);
        QCOMPARE(done.count(), 1);
        QCOMPARE(done[0][1].toBool(), false);
        // The same worker and client are used again, so this shows that configure() undoes the
        // stop.
        rig.worker.configure(rig.client, UNIT, 2);
        rig.worker.poll();
        QCOMPARE(status.count(), 1);
    }

    // A config write that went out and did not go through names the value
    // it was writing; where the module answered with what is not valid, or
    // not at all, it may have taken it.
    void a_failed_config_write_is_told_in_its_words_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("words");
        // The config is written as mode, frequency, duty, so a failure at the mode leaves the
        // other two unwritten. The message gives register numbers as address plus 40001: 510 and
        // 511 become 40511-40512, and 530 becomes 40531.
        const QString rest = QStringLiteral(
            " Nothing went in before it; the frequency of Y5 (registers 40511-40512) and the duty cycle of Y5 "
            "(register 40531) were not written.");
        // The expected words stop after the exception code, and in the third row at the opening
        // bracket, because what follows there is not compared. The common ending is checked
        // separately for all rows.
        QTest::newRow("refused") << "exception"
                                 << "The write of the mode of Y5 (register 40501) was refused: Modbus exception 2";
        QTest::newRow("unanswered")
            << "silent"
            << "The module did not answer the write of the mode of Y5 (register 40501), so it may have taken it." + rest;
        QTest::newRow("answer of another transaction")
            << "transaction" << "The module's answer to the write of the mode of Y5 (register 40501) was not valid (";
    }
    void a_failed_config_write_is_told_in_its_words()
    {
        QFETCH(QString, fault);
        QFETCH(QString, words);
        Rig rig;
        QVERIFY(rig.open());
        const HsoChannelEntry *ch = find_hso_channel(do8::HSO_CHANNELS(), QStringLiteral("Y5"));
        QVERIFY(ch);
        if (fault == "exception")
            rig.device.set_exception(2);
        else if (fault == "silent")
            rig.device.set_silent(true);
        else
            rig.device.set_reply_transaction_shift(1);
        // Calls the write function directly on the client, without the worker, so the text
        // compared is exactly what the function returns.
        const QString error = hso::write_config(rig.client, UNIT, *ch, 1, 1000, 500);
        QVERIFY2(error.startsWith(words), qPrintable(error));
        QVERIFY2(error.endsWith(QStringLiteral(" were not written.")), qPrintable(error));
        // Nothing more goes out after the mode's failure.
        QCOMPARE(rig.take().size(), 1);
    }

    // The two words of a frequency: where the low word goes unanswered the
    // run stops there; where the module answered it, the high word goes out
    // all the same, and words that fared apart are named each with its own
    // outcome, so the engineer knows which half the module holds.
    void a_frequency_s_words_are_told_apart_data()
    {
        QTest::addColumn<QString>("low");
        QTest::addColumn<QString>("high");
        // How many of the requests 500, 510, 511 go out: the mode, the low word and the high word.
        QTest::addColumn<int>("sent");
        QTest::addColumn<QStringList>("words");
        const QString duty = QStringLiteral("the duty cycle of Y5 (register 40531)");
        QTest::newRow("low word unanswered")
            << "silent" << "" << 2
            << QStringList{QStringLiteral("The module did not answer the write of the low word of the frequency of "
                                          "Y5 (register 40511), so it may have taken it."),
                           QStringLiteral("The mode of Y5 (register 40501) went in before it; the high word of the "
                                          "frequency of Y5 (register 40512) and ") +
                               duty + QStringLiteral(" were not written.")};
        // The refused low word does not stop the high one, so three requests go out. The duty
        // cycle is still held back, since the frequency as a whole did not go in.
        QTest::newRow("low word refused, high word taken")
            << "exception" << "" << 3
            << QStringList{QStringLiteral("The write of the low word of the frequency of Y5 (register 40511) was "
                                          "refused: Modbus exception 2"),
                           QStringLiteral("The module took the high word of the frequency of Y5 (register 40512) "
                                          "after it.")};
        QTest::newRow("low word taken, high word unanswered")
            << "" << "silent" << 3
            << QStringList{QStringLiteral("The module did not answer the write of the high word of the frequency of "
                                          "Y5 (register 40512), so it may have taken it."),
                           QStringLiteral("The mode of Y5 (register 40501) and the low word of the frequency of Y5 "
                                          "(register 40511) went in before it")};
        QTest::newRow("low word refused, high word unanswered")
            << "exception" << "silent" << 3
            << QStringList{QStringLiteral("was refused: Modbus exception 2"),
                           QStringLiteral("The module did not answer the write of the high word of the frequency of "
                                          "Y5 (register 40512), so it may have taken it."),
                           duty + QStringLiteral(" was not written.")};
        // When both words fare the same, the message names the pair of registers once and does not
        // speak of low and high words.
        QTest::newRow("both refused") << "exception" << "exception" << 3
                                      << QStringList{QStringLiteral("The write of the frequency of Y5 (registers "
                                                                    "40511-40512) was refused")};
    }
    void a_frequency_s_words_are_told_apart()
    {
        QFETCH(QString, low);
        QFETCH(QString, high);
        QFETCH(int, sent);
        QFETCH(QStringList, words);
        Rig rig;
        QVERIFY(rig.open());
        const HsoChannelEntry *ch = find_hso_channel(do8::HSO_CHANNELS(), QStringLiteral("Y5"));
        QVERIFY(ch);
        {
            std::lock_guard<std::mutex> lock(rig.mutex);
            // Sets both faults anew on each request, so a fault at 510 is lifted again before 511
            // is answered. Only writes are matched, and the mode at 500 goes through in each row.
            rig.extra = [&rig, low, high](int fc, int address) {
                const QString fault = fc != FC6 ? QString() : address == 510 ? low : address == 511 ? high : QString();
                rig.device.set_exception(fault == QLatin1String("exception") ? 2 : 0);
                rig.device.set_silent(fault == QLatin1String("silent"));
            };
        }
        const QString error = hso::write_config(rig.client, UNIT, *ch, 1, 1000, 500);
        for (const QString &w : words)
            QVERIFY2(error.contains(w), qPrintable(error));
        QList<int> addresses;
        for (const Request &r : rig.take())
            addresses.append(r.second);
        // mid(0, sent) takes the first two or all three addresses. The duty register 530 appears
        // in no row, because each row fails at least one word of the frequency.
        QCOMPARE(addresses, (QList<int>{500, 510, 511}).mid(0, sent));
    }

    void the_channel_dialogs_read_write_and_refuse_data()
    {
        QTest::addColumn<QString>("channel");
        // Channel k has its mode at 500 + k, frequency at 510 + 2k and duty at 530 + k. The
        // frequency pair is read in one request but written as two single registers, so there are
        // three reads and four writes. The dialog reads no enable coil, not even for Y6 in mode 2.
        QTest::addColumn<QList<Request>>("reads");
        QTest::addColumn<QList<Request>>("writes");
        QTest::newRow("Y5") << "Y5" << QList<Request>{{FC3, 500}, {FC3, 510}, {FC3, 530}}
                            << QList<Request>{{FC6, 500}, {FC6, 510}, {FC6, 511}, {FC6, 530}};
        QTest::newRow("Y6") << "Y6" << QList<Request>{{FC3, 501}, {FC3, 512}, {FC3, 531}}
                            << QList<Request>{{FC6, 501}, {FC6, 512}, {FC6, 513}, {FC6, 531}};
        QTest::newRow("Y7") << "Y7" << QList<Request>{{FC3, 502}, {FC3, 514}, {FC3, 532}}
                            << QList<Request>{{FC6, 502}, {FC6, 514}, {FC6, 515}, {FC6, 532}};
    }

    void the_channel_dialogs_read_write_and_refuse()
    {
        QFETCH(QString, channel);
        QFETCH(QList<Request>, reads);
        QFETCH(QList<Request>, writes);
        Rig rig;
        QVERIFY(rig.open());
        Host host;
        host.client = rig.client;
        const HsoChannelEntry *ch = find_hso_channel(do8::HSO_CHANNELS(), channel);
        QVERIFY(ch);
        // The dialog keeps using the host for its reads and writes, so the host is declared first
        // and outlives it.
        HsoConfigDialog dlg(nullptr, &host, HsoDialogSetup::for_channel(*ch));
        QVERIFY(dlg.windowTitle().contains(channel));
        QVERIFY(dlg.windowTitle().contains(QString::number(40001 + ch->mode_addr)));
        QCOMPARE(dlg.minimumSize(), QSize(720, 620));
        QVERIFY(!dlg.isModal());
        dlg._read_once();
        QCOMPARE(rig.take(), reads);
        QVERIFY(dlg.last_status_ok());

        // 20000 Hz is the top; 20001 goes nowhere.
        dlg.freq_edit->setText(QStringLiteral("20001"));
        dlg._write_clicked();
        QVERIFY(!dlg.last_status_ok());
        QCOMPARE(rig.take(), QList<Request>{});
        // The frequency goes back to a permitted value first, so that only the duty of 1001 can be
        // the reason for the next refusal.
        dlg.freq_edit->setText(QStringLiteral("20000"));
        dlg.duty_edit->setText(QStringLiteral("1001"));
        dlg._write_clicked();
        QVERIFY(!dlg.last_status_ok());
        QCOMPARE(rig.take(), QList<Request>{});
        dlg.duty_edit->setText(QStringLiteral(" "));  // empty counts as 0
        dlg.mode_combo->setCurrentIndex(1);
        dlg._write_clicked();
        QVERIFY2(dlg.last_status_ok(), qPrintable(dlg._status_lbl->text()));
        QVERIFY(dlg._status_lbl->text().contains(channel));
        QCOMPARE(rig.take(), writes);
        // 20000 fits in the low word, and the high word is written as 0 all the same. Otherwise a
        // high word left from a larger frequency would stay in force.
        QCOMPARE(rig.device.holding(ch->freq_addr, 2), (QVector<quint16>{20000, 0}));
        QCOMPARE(rig.device.holding(ch->duty_addr, 1).value(0), quint16(0));
        // The first read was _read_once above and the second is the read-back, which the dialog
        // starts later, so the test waits up to two seconds for it.
        QTRY_COMPARE_WITH_TIMEOUT(host.reads, 2, 2000);  // the read-back
        // The read-back of a write that went in says it was written.
        QVERIFY2(dlg.last_status_ok(), qPrintable(dlg._status_lbl->text()));
        QVERIFY2(dlg._status_lbl->text().startsWith(QStringLiteral("%1 written: mode 1, 20000 Hz").arg(channel)) &&
                     dlg._status_lbl->text().endsWith(QStringLiteral("; read back.")),
                 qPrintable(dlg._status_lbl->text()));

        // A refused read says why; the combo, the fields, the labels and
        // the chart keep what they showed, what the user typed too.
        dlg.freq_edit->setFocus();
        // Selecting the text makes the typed digits replace 20000. Key clicks enter the text as a
        // user would, which setText does not.
        dlg.freq_edit->selectAll();
        QTest::keyClicks(dlg.freq_edit, QStringLiteral("333"));
        // Only the read of the frequency is refused. The writes use another function code and
        // still go through, so this one rule also produces the failing read-back further down.
        rig.fail_on(FC3, ch->freq_addr);
        dlg._read_once();
        QVERIFY(!dlg.last_status_ok());
        QVERIFY2(dlg._status_lbl->text().contains(ch->freq_reg_text()), qPrintable(dlg._status_lbl->text()));
        QCOMPARE(dlg.freq_edit->text(), QStringLiteral("333"));
        QCOMPARE(dlg.duty_edit->text(), QStringLiteral("0"));
        QCOMPARE(dlg.mode_combo->currentIndex(), 1);
        QVERIFY(dlg.chart->isVisibleTo(&dlg));
        QVERIFY(dlg._on_time_lbl->text() != hso::missing_value());

        // A write that went in, whose read-back the module refused, says both.
        rig.take();
        dlg._write_clicked();
        QVERIFY2(dlg.last_status_ok(), qPrintable(dlg._status_lbl->text()));
        // The status is good right after the write and turns bad only when the read-back fails, so
        // both states are checked, in this order.
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.last_status_ok(), 2000);
        const QString said = dlg._status_lbl->text();
        QVERIFY2(said.startsWith(QStringLiteral("%1 written: mode 1, 333 Hz").arg(channel)), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral(". Reading it back failed: ")) && said.contains(ch->freq_reg_text()),
                 qPrintable(said));
        QCOMPARE(rig.device.holding(ch->freq_addr, 2), (QVector<quint16>{333, 0}));
        // Still what was written, shown as known.
        QCOMPARE(dlg.freq_edit->text(), QStringLiteral("333"));
        QCOMPARE(dlg.mode_combo->currentIndex(), 1);

        // Closed and shown again: a new showing, nothing known until its
        // read answers.
        dlg.close();
        dlg.ensure_connected();
        // The frequency read is still refused here, so the empty fields show that the new showing
        // dropped the old values, where a failed read within one showing keeps them.
        QCOMPARE(dlg.mode_combo->currentIndex(), -1);
        QVERIFY(dlg.freq_edit->text().isEmpty());
        QVERIFY(dlg.duty_edit->text().isEmpty());
        QVERIFY(!dlg.chart->isVisibleTo(&dlg));
    }
};

// The dialogs are widgets, so the test needs the QApplication that this macro creates when Qt
// Widgets is in use. The moc file is included after it because the Q_OBJECT class is defined in
// this source file.
QTEST_MAIN(TestDo8Worker)
#include "test_do8_worker.moc"
