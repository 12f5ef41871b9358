// The 4DI/4DO PNP worker against a loopback device emulating the module.
// The slots run in the test thread (the device serves from its own), so each
// call's requests and signals have happened when it returns. Addresses 0,
// 250, 500 and 800 recur in several tables, so every request is checked
// with its function code.

#include "loopback_device.h"

#include "panels/digital/panel_4di4do_pnp_worker.h"

#include <QSignalSpy>
#include <QtTest>

#include <mutex>

using namespace orlune;
using orlune::test::LoopbackDevice;
using Request = QPair<int, int>;

namespace {

constexpr int UNIT = 29;
// These are the Modbus function codes: 1 and 2 read coils and discrete inputs, 3 and 4 read
// holding and input registers, 5 and 6 write one coil or one register, and 15 writes several
// coils.
constexpr int FC1 = 1, FC2 = 2, FC3 = 3, FC4 = 4, FC5 = 5, FC6 = 6, FC15 = 15;

// The member order matters. The hooks set in open() use the mutex, the request list and refuse
// from the device's thread, so those three are declared before the device and outlive it. The
// worker comes last and is destroyed first, while its client and the device still exist. Each test
// makes its own Rig, so a row never sees registers or requests left by another.
struct Rig {
    std::mutex mutex;
    QList<Request> requests;
    std::function<int(int, int)> refuse;
    LoopbackDevice device{LoopbackDevice::Framing::Tcp, UNIT};
    ModbusClientPtr client;
    Di4DoPnpWorker worker;

    // The client is still null when open() gave up because the device did not start, hence the
    // check.
    ~Rig()
    {
        if (client)
            client->close();
    }
    bool open()
    {
        if (!device.start())
            return false;
        // Eight states are stored although the module has four. Positions 5 to 8 are all on, so a
        // list that is not cut to four shows up in the poll test.
        device.set_discrete(0, {true, false, true, true, true, true, true, true});
        device.set_coils(0, {false, true, false, true, true, true, true, true});
        device.set_holding(800, {0, 2});
        device.set_holding(810, {100, 65535});
        // The worker takes speeds as signed words: 65535 has to come out as -1 and 32768 as
        // -32768.
        device.set_input(800, {65535, 32768});
        device.set_input(810, {32767, 5});
        // A counter takes two words, low word first: input 1 holds 1 + 2 * 65536 = 131073 and
        // input 2 holds 5 + 1 * 65536 = 65541. Swapped words would give 65538 and 327681.
        device.set_input(820, {1, 2, 5, 1});
        device.set_holding(500, {1, 2, 0});
        // A frequency takes two words, low word first, so Y2 at 512 reads 1 + 2 * 65536 = 131073.
        // The duty at 530 takes one unsigned word per channel, and 65535 stays 65535.
        device.set_holding(510, {1000, 0, 1, 2, 0, 0});
        device.set_holding(530, {500, 65535, 0});
        device.set_coils(500, {true, true, false});
        // Refused requests are recorded as well, which is why the tables of expected requests list
        // them.
        device.set_request_hook([this](int fc, int addr) {
            std::lock_guard<std::mutex> lock(mutex);
            requests.append({fc, addr});
        });
        // The return value is the exception code to answer with, 0 to serve the request. An unset
        // refuse has to be tested first, since calling an empty std::function throws.
        device.set_refusal([this](int fc, int addr) {
            std::lock_guard<std::mutex> lock(mutex);
            return refuse ? refuse(fc, addr) : 0;
        });
        client = make_modbus_client(device.link(0.3));
        if (!client || !client->connect())
            return false;
        worker.configure(client, UNIT, 1);
        return true;
    }
    void set_refuse(std::function<int(int, int)> fn)
    {
        std::lock_guard<std::mutex> lock(mutex);
        refuse = std::move(fn);
    }
    // Taking also clears the list, so a second comparison in the same test sees just the requests
    // sent since the first.
    QList<Request> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        QList<Request> r = requests;
        requests.clear();
        return r;
    }
};

// Refuse exactly one (function code, address) with "illegal data address".
std::function<int(int, int)> refuse_one(int fc, int addr)
{
    // With 0 and 0 nothing is refused, because no request carries function code 0. Table rows
    // without a refusal rely on that.
    return [fc, addr](int f, int a) { return f == fc && a == addr ? 2 : 0; };
}

} // namespace

// Qt Test runs each private slot as a test, except initTestCase(), which runs once before them,
// and the slots ending in _data, which fill the table for the slot of the same name.
class TestPnpWorker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // QSignalSpy keeps signal arguments as QVariants, so the types carried by the watched
        // signals must be known to the meta-type system before the first spy is made.
        qRegisterMetaType<QList<ChannelDelay>>();
        qRegisterMetaType<DiDetails>();
        qRegisterMetaType<QList<HsoStatus>>();
    }

    void the_poll_alternates_four_inputs_and_four_outputs()
    {
        Rig rig;
        QVERIFY(rig.open());
        QSignalSpy di(&rig.worker, &DigitalInputWorker::di_status_ready);
        QSignalSpy outputs(&rig.worker, &Di4DoWorker::relay_ready);
        rig.worker.poll();
        rig.worker.poll();
        rig.worker.poll();
        QCOMPARE(rig.take(), (QList<Request>{{FC2, 0}, {FC1, 0}, {FC2, 0}}));
        QCOMPARE(di[0][0].value<QList<bool>>(), (QList<bool>{true, false, true, true}));
        QCOMPARE(outputs[0][0].value<QList<bool>>(), (QList<bool>{false, true, false, true}));
    }

    void the_detail_poll_reads_modes_then_by_mode_data()
    {
        QTest::addColumn<QVector<quint16>>("modes");
        QTest::addColumn<QList<Request>>("after_config");
        QTest::addColumn<QString>("shown");  // DI1 | DI2, what each detail holds
        // The by-mode address depends on the input's index: the counter of DI2 is at 820 + 2 * 1 =
        // 822. The pulses per revolution are shown whatever the mode, as they come from the
        // settings read before.
        QTest::newRow("input, counter") << QVector<quint16>{0, 2} << QList<Request>{{FC2, 0}, {FC4, 822}}
                                        << "state=1 ppr=100 | counter=65541 ppr=-1";
        // Speed mode takes two input registers per input, 800 + index for rps and 810 + index for
        // rpm. The same addresses are settings when read with function code 3.
        QTest::newRow("speed, speed") << QVector<quint16>{1, 1}
                                      << QList<Request>{{FC4, 800}, {FC4, 810}, {FC4, 801}, {FC4, 811}}
                                      << "rps=-1 rpm=32767 ppr=100 | rps=-32768 rpm=5 ppr=-1";
        QTest::newRow("counter, input") << QVector<quint16>{2, 0} << QList<Request>{{FC4, 820}, {FC2, 1}}
                                        << "counter=131073 ppr=100 | state=0 ppr=-1";
        // A mode outside 0 to 2 causes no further read, yet the detail is still handed over with
        // its mode and its pulses per revolution.
        QTest::newRow("modes 3 and 7") << QVector<quint16>{3, 7} << QList<Request>{} << "ppr=100 | ppr=-1";
    }

    void the_detail_poll_reads_modes_then_by_mode()
    {
        QFETCH(QVector<quint16>, modes);
        QFETCH(QList<Request>, after_config);
        QFETCH(QString, shown);
        Rig rig;
        QVERIFY(rig.open());
        // This replaces the modes that open() stored, so it has to come after it.
        rig.device.set_holding(800, modes);
        QSignalSpy details(&rig.worker, &DigitalInputWorker::details_ready);
        rig.worker.poll_details();
        // Both modes are read first, then both pulse settings, and only then the data the modes
        // ask for.
        QCOMPARE(rig.take(), QList<Request>({{FC3, 800}, {FC3, 801}, {FC3, 810}, {FC3, 811}}) + after_config);
        QCOMPARE(details.count(), 1);
        const DiDetails d = details[0][0].value<DiDetails>();
        // Only fields that hold a value are written out, so a field filled for the wrong mode
        // makes the text differ just as a missing one does.
        auto text = [](const DiDetail &x) {
            QStringList parts;
            if (x.discrete)
                parts << QStringLiteral("state=%1").arg(int(*x.discrete));
            if (x.rps)
                parts << QStringLiteral("rps=%1").arg(*x.rps);
            if (x.rpm)
                parts << QStringLiteral("rpm=%1").arg(*x.rpm);
            if (x.counter)
                parts << QStringLiteral("counter=%1").arg(*x.counter);
            if (x.ppr)
                parts << QStringLiteral("ppr=%1").arg(*x.ppr);  // a signed word on this module: 65535 is -1
            return parts.join(QLatin1Char(' '));
        };
        // The details are keyed by input number from 1, while the modes in the table count from 0.
        QCOMPARE(text(d.value(1)) + QStringLiteral(" | ") + text(d.value(2)), shown);
        QCOMPARE(d.value(1).mode, std::optional<int>(modes[0]));
        QCOMPARE(d.value(2).mode, std::optional<int>(modes[1]));
    }

    void the_status_pass_reads_y1_to_y3_and_the_coil_only_in_mode_2_data()
    {
        QTest::addColumn<QVector<quint16>>("modes");
        QTest::addColumn<int>("refused_fc");
        QTest::addColumn<int>("refused_addr");
        QTest::addColumn<QList<Request>>("requests");
        QTest::addColumn<QString>("status");  // per channel: mode freq duty enable, "-" for not read
        // Three reads per channel: mode at 500 + index, frequency at 510 + 2 * index because it
        // takes two words, duty at 530 + index. For Y3 that gives 502, 514 and 532.
        const QList<Request> y1{{FC3, 500}, {FC3, 510}, {FC3, 530}};
        const QList<Request> y2{{FC3, 501}, {FC3, 512}, {FC3, 531}};
        const QList<Request> y3{{FC3, 502}, {FC3, 514}, {FC3, 532}};
        QTest::newRow("Y2 by enable") << QVector<quint16>{1, 2, 0} << 0 << 0
                                      << y1 + y2 + QList<Request>{{FC1, 501}} + y3
                                      << "1 1000 500 - | 2 131073 65535 1 | 0 0 0 -";
        // Coils 500 and 501 are on in the device, but without mode 2 they are not asked for, and
        // the enable stays unread instead of showing 1.
        QTest::newRow("no channel by enable: nine reads")
            << QVector<quint16>{0, 1, 1} << 0 << 0 << y1 + y2 + y3 << "0 1000 500 - | 1 131073 65535 - | 1 0 0 -";
        // The coil read follows the channel's own three reads. Y3's coil is off, so its enable is
        // 0, which differs from the "-" of a value not read.
        QTest::newRow("all by enable") << QVector<quint16>{2, 2, 2} << 0 << 0
                                       << y1 + QList<Request>{{FC1, 500}} + y2 + QList<Request>{{FC1, 501}} + y3 +
                                              QList<Request>{{FC1, 502}}
                                       << "2 1000 500 1 | 2 131073 65535 1 | 2 0 0 0";
        // One refused register leaves a gap in its own field; the rest of the channel and the
        // channels after it are still read.
        QTest::newRow("Y2 duty refused") << QVector<quint16>{1, 2, 0} << FC3 << 531
                                         << y1 + y2 + QList<Request>{{FC1, 501}} + y3
                                         << "1 1000 500 - | 2 131073 - 1 | 0 0 0 -";
        // Without a mode the worker cannot know that the coil counts, so it skips that read but
        // keeps the channel's frequency and duty.
        QTest::newRow("Y2 mode refused: no coil read") << QVector<quint16>{1, 2, 0} << FC3 << 501 << y1 + y2 + y3
                                                       << "1 1000 500 - | - 131073 65535 - | 0 0 0 -";
    }

    void the_status_pass_reads_y1_to_y3_and_the_coil_only_in_mode_2()
    {
        QFETCH(QVector<quint16>, modes);
        QFETCH(int, refused_fc);
        QFETCH(int, refused_addr);
        QFETCH(QList<Request>, requests);
        QFETCH(QString, status);
        Rig rig;
        QVERIFY(rig.open());
        rig.device.set_holding(500, modes);
        rig.set_refuse(refuse_one(refused_fc, refused_addr));
        // The flag starts set, as for a pass under way. The worker shares it and has to clear it
        // at the end, also after a refused read.
        auto flag = std::make_shared<std::atomic_bool>(true);
        rig.worker.set_hso_flag(flag);
        QSignalSpy ready(&rig.worker, &Di4DoPnpWorker::hso_status_ready);
        QSignalSpy errors(&rig.worker, &PanelWorkerBase::comm_error);
        rig.worker.poll_hso_status();
        QCOMPARE(rig.take(), requests);
        QCOMPARE(ready.count(), 1);
        QCOMPARE(errors.count(), 0);  // the main poll reports the link
        QVERIFY(!flag->load());
        QStringList channels;
        for (const HsoStatus &s : ready[0][0].value<QList<HsoStatus>>()) {
            // The lambda is generic so that it takes optionals of different value types; a bool
            // prints as 1 or 0.
            auto v = [](const auto &o) { return o ? QString::number(qint64(*o)) : QStringLiteral("-"); };
            channels << QStringLiteral("%1 %2 %3 %4").arg(v(s.mode), v(s.freq_hz), v(s.duty_raw), v(s.enabled));
        }
        QCOMPARE(channels.join(QStringLiteral(" | ")), status);
    }

    void a_status_pass_without_answers_emits_nothing_and_clears_its_flag()
    {
        Rig rig;
        QVERIFY(rig.open());
        auto flag = std::make_shared<std::atomic_bool>(true);
        rig.worker.set_hso_flag(flag);
        QSignalSpy ready(&rig.worker, &Di4DoPnpWorker::hso_status_ready);
        QSignalSpy errors(&rig.worker, &PanelWorkerBase::comm_error);
        rig.device.set_silent(true);
        rig.worker.poll_hso_status();
        QCOMPARE(ready.count(), 0);
        QCOMPARE(errors.count(), 0);
        QVERIFY(!flag->load());
        // A stopped worker sends nothing and still lets the next pass go.
        rig.device.set_silent(false);
        // Drops what the unanswered pass sent, so that the comparison below covers the stopped
        // worker alone.
        rig.take();
        flag->store(true);
        rig.worker.stop();
        rig.worker.poll_hso_status();
        QCOMPARE(rig.take(), QList<Request>{});
        QVERIFY(!flag->load());
    }

    // What a and b mean depends on op: a is an index from 0, unused by the calls for all outputs,
    // and b is the state, mode or pulse count to write.
    void writes_land_where_the_module_keeps_them_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QList<Request>>("requests");
        QTest::newRow("output 3 on") << "relay" << 2 << 1 << true << QList<Request>{{FC5, 2}};
        QTest::newRow("all outputs off") << "all" << 0 << 0 << true << QList<Request>{{FC15, 0}};
        QTest::newRow("DI2 mode 2") << "mode" << 1 << 2 << true << QList<Request>{{FC6, 801}};
        QTest::newRow("DI1 ppr 1") << "ppr" << 0 << 1 << true << QList<Request>{{FC6, 810}};
        QTest::newRow("DI2 ppr 10000") << "ppr" << 1 << 10000 << true << QList<Request>{{FC6, 811}};
        // A value out of range is turned down before anything is sent, but the caller still gets
        // its one write_done, with false.
        QTest::newRow("ppr 0 refused") << "ppr" << 0 << 0 << false << QList<Request>{};
        QTest::newRow("ppr 10001 refused") << "ppr" << 0 << 10001 << false << QList<Request>{};
        // A reset writes the same coil twice, on and then off: index 2 gives 250 + 2 = 252.
        QTest::newRow("latch 3 reset") << "latch" << 2 << 0 << true << QList<Request>{{FC5, 252}, {FC5, 252}};
        QTest::newRow("latch 5 refused") << "latch" << 4 << 0 << false << QList<Request>{};
        QTest::newRow("output 2 delays") << "delay" << 1 << 0 << true << QList<Request>{{FC6, 401}, {FC6, 451}};
        // The ON register at 400 + index and the OFF register at 450 + index are written channel
        // by channel, not as two blocks.
        QTest::newRow("all delays") << "delays" << 0 << 0 << true
                                    << QList<Request>{{FC6, 400}, {FC6, 450}, {FC6, 401}, {FC6, 451},
                                                      {FC6, 402}, {FC6, 452}, {FC6, 403}, {FC6, 453}};
    }

    void writes_land_where_the_module_keeps_them()
    {
        QFETCH(QString, op);
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(bool, ok);
        QFETCH(QList<Request>, requests);
        Rig rig;
        QVERIFY(rig.open());
        QSignalSpy done(&rig.worker, &PanelWorkerBase::write_done);
        QSignalSpy errors(&rig.worker, &PanelWorkerBase::comm_error);
        // All eight values differ, so a delay that lands in the wrong register is noticed.
        QList<ChannelDelay> delays{{11, 21}, {12, 22}, {13, 23}, {14, 24}};
        if (op == QLatin1String("relay"))
            rig.worker.write_relay(a, b != 0);
        else if (op == QLatin1String("all"))
            rig.worker.write_all_relays(b != 0);
        else if (op == QLatin1String("mode"))
            rig.worker.write_di_mode(a, b);
        else if (op == QLatin1String("ppr"))
            rig.worker.write_di_ppr(a, b);
        else if (op == QLatin1String("latch"))
            rig.worker.reset_latch_counter(a);
        else if (op == QLatin1String("delay"))
            rig.worker.write_single_relay_delay(a, 300, 400);
        else
            rig.worker.write_relay_delay(delays);
        QCOMPARE(rig.take(), requests);
        QCOMPARE(done.count(), 1);
        QCOMPARE(done[0][1].toBool(), ok);
        QCOMPARE(errors.count(), 0);
        // The device's contents are checked too, not just the requests. The relay row starts from
        // off, on, off, on and switches the third. The ppr branch needs ok, because a refused row
        // has an empty request list and requests[0] would be out of range. The delay row packs
        // both registers into one number, 300 * 1000 + 400.
        if (op == QLatin1String("relay"))
            QCOMPARE(rig.device.coils(0, 4), (QVector<bool>{false, true, true, true}));
        else if (op == QLatin1String("all"))
            QCOMPARE(rig.device.coils(0, 4), QVector<bool>(4, false));
        else if (op == QLatin1String("mode") || (op == QLatin1String("ppr") && ok))
            QCOMPARE(int(rig.device.holding(requests[0].second, 1)[0]), b);
        else if (op == QLatin1String("latch") && ok)
            QCOMPARE(rig.device.coils(252, 1)[0], false);
        else if (op == QLatin1String("delay"))
            QCOMPARE(rig.device.holding(401, 1)[0] * 1000 + rig.device.holding(451, 1)[0], 300 * 1000 + 400);
        else if (op == QLatin1String("delays"))
            QCOMPARE(rig.device.holding(450, 4), (QVector<quint16>{21, 22, 23, 24}));
    }

    void failures_are_told_and_named_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("refused_fc");
        QTest::addColumn<int>("refused_addr");
        QTest::addColumn<int>("comm_errors");
        QTest::addColumn<QList<Request>>("requests");
        QTest::addColumn<QString>("named");
        // The off write of a latch reset fails: the coil may still be on.
        QTest::newRow("latch off refused") << "latch" << 0 << 0 << 0 << QList<Request>{{FC5, 251}, {FC5, 251}}
                                           << "may still be set";
        // The message counts coils from 1, so address 251 is named 252.
        QTest::newRow("latch on refused: no off") << "latch" << FC5 << 251 << 0 << QList<Request>{{FC5, 251}}
                                                  << "coil 252";
        // The ON register is given up after three tries and the OFF register at 450 is not
        // written. The text uses the reference number, 40001 + 400 = 40401.
        QTest::newRow("delay register tried three times")
            << "delay" << FC6 << 400 << 0 << QList<Request>{{FC6, 400}, {FC6, 400}, {FC6, 400}} << "40401";
        // Unlike the delays, a mode write is tried once and its failure is also reported as a link
        // error.
        QTest::newRow("mode write: comm_error first") << "mode" << FC6 << 800 << 1 << QList<Request>{{FC6, 800}}
                                                      << "40801";
        QTest::newRow("output write: comm_error first") << "relay" << FC5 << 1 << 1 << QList<Request>{{FC5, 1}}
                                                        << "relay 2";
    }

    void failures_are_told_and_named()
    {
        QFETCH(QString, op);
        QFETCH(int, refused_fc);
        QFETCH(int, refused_addr);
        QFETCH(int, comm_errors);
        QFETCH(QList<Request>, requests);
        QFETCH(QString, named);
        Rig rig;
        QVERIFY(rig.open());
        int coil_writes = 0;
        // Both writes of a reset have the same function code and address, so refuse_one() cannot
        // single out the second. A refused_fc of 0 selects this counting version, which lets the
        // first coil write pass and answers the second with exception 4.
        if (op == QLatin1String("latch") && refused_fc == 0) {
            rig.set_refuse([&coil_writes](int fc, int) { return fc == FC5 && ++coil_writes == 2 ? 4 : 0; });
        } else {
            rig.set_refuse(refuse_one(refused_fc, refused_addr));
        }
        // One list filled by both signals shows which came first; two spies would give just their
        // counts.
        QList<int> order;  // 1 comm_error, 2 write_done
        connect(&rig.worker, &PanelWorkerBase::comm_error, this, [&] { order << 1; });
        QSignalSpy done(&rig.worker, &PanelWorkerBase::write_done);
        connect(&rig.worker, &PanelWorkerBase::write_done, this, [&] { order << 2; });
        if (op == QLatin1String("latch"))
            rig.worker.reset_latch_counter(1);
        else if (op == QLatin1String("delay"))
            rig.worker.write_single_relay_delay(0, 5, 6);
        else if (op == QLatin1String("mode"))
            rig.worker.write_di_mode(0, 1);
        else
            rig.worker.write_relay(1, true);
        QCOMPARE(rig.take(), requests);
        QCOMPARE(done.count(), 1);
        QVERIFY(!done[0][1].toBool());
        QVERIFY2(done[0][2].toString().contains(named), qPrintable(done[0][2].toString()));
        // The list constructor repeats the value 1 comm_errors times, so one error expects 1, 2
        // and none expects just 2.
        QCOMPARE(order, QList<int>(comm_errors, 1) + QList<int>{2});
    }
};

// Supplies main(). The moc include after it is needed because the Q_OBJECT class is defined in a
// source file, not in a header.
QTEST_MAIN(TestPnpWorker)
#include "test_pnp_worker.moc"
