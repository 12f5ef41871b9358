// The 12DI/12DO worker against a loopback device emulating the module
// (uid 5). The slots run in the test thread (the device serves from its
// own), so each call's requests and signals have happened when it returns.
// 0, 250, 800 and 810 are addresses in several tables, so every request is
// checked with its function code.

#include "loopback_device.h"

#include "panels/digital/panel_12di12do_worker.h"

#include <QSignalSpy>
#include <QtTest>

#include <mutex>

using namespace orlune;
using orlune::test::LoopbackDevice;
using Request = QPair<int, int>;
using Requests = QList<Request>;

namespace {

constexpr int UNIT = 5;
constexpr int FC1 = 1, FC2 = 2, FC3 = 3, FC4 = 4, FC5 = 5, FC6 = 6, FC15 = 15;
// Exception codes of the Modbus standard, which the device sends in place of data when a request
// is refused.
constexpr int ILLEGAL_ADDRESS = 2, DEVICE_FAILURE = 4;

// Positions count from 0, so bits({0, 4, 11}) turns on inputs 1, 5 and 12 of twelve. A position of
// n or more would be out of range.
QVector<bool> bits(std::initializer_list<int> on, int n = 12)
{
    QVector<bool> b(n, false);
    for (int i : on)
        b[i] = true;
    return b;
}

// The device's request hook uses the mutex, the list, refuse and seen from the device's thread.
// They are declared before the device so that they are destroyed after it.
struct Rig {
    std::mutex mutex;
    Requests requests;
    // (function code, address, how many such requests so far) -> exception code
    std::function<int(int, int, int)> refuse;
    // Counts the requests per function code and address since the last set_refusal(), so that a
    // test can refuse, say, just the second write to a coil.
    QMap<Request, int> seen;
    LoopbackDevice device{LoopbackDevice::Framing::Tcp, UNIT};
    ModbusClientPtr client;
    Dido12ModbusWorker worker;

    ~Rig()
    {
        if (client)
            client->close();
    }
    // With configure false the client is connected but the worker is not given it, which is how a
    // test gets a worker without a link.
    bool open(bool configure = true)
    {
        if (!device.start())
            return false;
        device.set_discrete(0, bits({0, 4, 11}));
        device.set_coils(0, bits({1, 10}));
        device.set_discrete(200, bits({2, 11}));
        // Every latch counter differs, so a shifted block is noticed, and the last one has all
        // bits set to show whether the value is read as unsigned.
        device.set_input(250, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xFFFF});
        device.set_holding(800, {0, 0, 0, 0});
        device.set_holding(810, {60, 1, 2, 3});
        QVector<quint16> on(12), off(12);
        // Output i + 1 gets ON delay 100 + i and OFF delay 200 + i, so any mix-up of outputs or of
        // the two blocks changes a value. Output 12 holds 111 and 211.
        for (int i = 0; i < 12; ++i) {
            on[i] = quint16(100 + i);
            off[i] = quint16(200 + i);
        }
        device.set_holding(400, on);
        device.set_holding(450, off);
        device.set_request_hook([this](int fc, int addr) {
            std::lock_guard<std::mutex> lock(mutex);
            requests.append({fc, addr});
            // A missing entry starts at 0, so the first request of its kind is passed on as number
            // 1.
            const int n = ++seen[{fc, addr}];
            // The exception is set anew for every request, also to 0, so a refusal does not stay
            // in force for the next one. An empty refuse serves everything, and set_refusal({})
            // relies on that.
            device.set_exception(refuse ? refuse(fc, addr, n) : 0);
        });
        client = make_modbus_client(device.link(0.3));
        if (!client || !client->connect())
            return false;
        if (configure)
            worker.configure(client, UNIT, 1);
        return true;
    }
    // The counts start over with the new function, so requests made earlier in the test do not
    // shift the number it is asked about.
    void set_refusal(std::function<int(int, int, int)> fn)
    {
        std::lock_guard<std::mutex> lock(mutex);
        refuse = std::move(fn);
        seen.clear();
    }
    // Clears the list but leaves the counts in seen, which go on until the next set_refusal().
    Requests take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        Requests r = requests;
        requests.clear();
        return r;
    }
};

// The signals carry QList<bool> while the device is filled from QVector<bool>; copying by
// iterators gives a type that can be compared.
QList<bool> list(const QVector<bool> &v) { return QList<bool>(v.begin(), v.end()); }

} // namespace

class TestWorker12di12do : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<QList<ChannelDelay>>();
        qRegisterMetaType<DiDetails>();
    }

    void the_poll_alternates_twelve_inputs_and_twelve_outputs()
    {
        Rig rig;
        QVERIFY(rig.open());
        QSignalSpy di(&rig.worker, &DigitalInputWorker::di_status_ready);
        QSignalSpy out(&rig.worker, &Dido12ModbusWorker::do_status_ready);
        QSignalSpy timing(&rig.worker, &PanelWorkerBase::timing_ready);
        rig.worker.poll();
        rig.worker.poll();
        QCOMPARE(rig.take(), (Requests{{FC2, 0}, {FC1, 0}}));
        // Twelve states each, although the answers carry sixteen bits.
        QCOMPARE(di[0][0].value<QList<bool>>(), list(bits({0, 4, 11})));
        QCOMPARE(out[0][0].value<QList<bool>>(), list(bits({1, 10})));
        // A good poll reports its timing once; the order below shows that a failed one reports
        // none.
        QCOMPARE(timing.count(), 2);

        // Every failed read is reported; the first good one after them ends
        // the outage before its data and its timing.
        QList<QString> order;
        // All five signals write to one list because their order is what matters here, and
        // separate spies would not show it. The connections are direct, as both objects live in
        // the test thread.
        connect(&rig.worker, &PanelWorkerBase::comm_error, [&order] { order << QStringLiteral("error"); });
        connect(&rig.worker, &PanelWorkerBase::comm_recovered, [&order] { order << QStringLiteral("recovered"); });
        connect(&rig.worker, &DigitalInputWorker::di_status_ready, [&order] { order << QStringLiteral("inputs"); });
        connect(&rig.worker, &Dido12ModbusWorker::do_status_ready, [&order] { order << QStringLiteral("outputs"); });
        connect(&rig.worker, &PanelWorkerBase::timing_ready, [&order] { order << QStringLiteral("timing"); });
        // Every request from here on is answered with an exception, whatever its address.
        rig.set_refusal([](int, int, int) { return DEVICE_FAILURE; });
        rig.worker.poll();
        rig.worker.poll();
        rig.worker.poll();
        rig.set_refusal({});
        rig.worker.poll();
        rig.worker.poll();
        // The three failed polls asked for inputs, outputs and inputs, so the fourth is due for
        // the outputs and brings the recovery with it. The fifth reads inputs and reports no
        // second recovery.
        QCOMPARE(order, (QList<QString>{"error", "error", "error", "recovered", "outputs", "timing", "inputs",
                                        "timing"}));
        // Five polls give five requests: a failed read is not repeated, and the cycle moves on
        // after it all the same.
        QCOMPARE(rig.take(), (Requests{{FC2, 0}, {FC1, 0}, {FC2, 0}, {FC1, 0}, {FC2, 0}}));
    }

    // An attach or refresh configures the worker anew; the cycle goes on
    // where it stood, so refreshes closer together than two polls still
    // read the outputs, as with the same client or another one.
    void a_configure_keeps_the_poll_cycle_where_it_stood()
    {
        Rig rig;
        QVERIFY(rig.open());
        QSignalSpy out(&rig.worker, &Dido12ModbusWorker::do_status_ready);
        rig.worker.poll();
        // If configure() started the cycle over, the next poll would read the inputs again and the
        // outputs would wait for as long as refreshes kept coming.
        rig.worker.configure(rig.client, UNIT, 2);
        rig.worker.poll();
        rig.worker.configure(rig.client, UNIT, 3);
        rig.worker.poll();
        // A second connection to the same device, so its requests land in the same list.
        auto other = make_modbus_client(rig.device.link(0.3));
        QVERIFY(other && other->connect());
        rig.worker.configure(other, UNIT, 4);
        rig.worker.poll();
        // The Rig closes its own client and knows nothing of this one, so the test closes it.
        other->close();
        QCOMPARE(rig.take(), (Requests{{FC2, 0}, {FC1, 0}, {FC2, 0}, {FC1, 0}}));
        QCOMPARE(out.count(), 2);
    }

    void details_read_the_counting_inputs_by_their_offsets_data()
    {
        QTest::addColumn<QVector<quint16>>("modes");   // HR 800-803: inputs 1, 2, 5, 6
        QTest::addColumn<int>("refused_mode");          // HR address whose read is refused, or 0
        QTest::addColumn<Requests>("expected");
        // The settings are read input by input, mode and then pulses per revolution. The address
        // uses the offset 0 to 3 among the counting inputs, so input 5 is at 802 and 812.
        const Requests settings{{FC3, 800}, {FC3, 810}, {FC3, 801}, {FC3, 811},
                                {FC3, 802}, {FC3, 812}, {FC3, 803}, {FC3, 813}};
        // Plain states are addressed by the input's own position, not by its offset: inputs 5 and
        // 6 are discrete inputs 4 and 5.
        QTest::newRow("all plain inputs") << QVector<quint16>{0, 0, 0, 0} << 0
                                          << (settings + Requests{{FC2, 0}, {FC2, 1}, {FC2, 4}, {FC2, 5}});
        // A counter takes two words, so offsets 1 and 2 are read at 820 + 2 * 1 = 822 and 820 + 2
        // * 2 = 824. Mode 3 is not known and causes no read.
        QTest::newRow("speed, counter, counter, unknown mode")
            << QVector<quint16>{1, 2, 2, 3} << 0
            << (settings + Requests{{FC4, 800}, {FC4, 810}, {FC4, 822}, {FC4, 824}});
        // After the refused mode at 802, neither the pulses at 812 nor any data of input 5 are
        // asked for. Input 6 is still read in full, at 803 and 813.
        QTest::newRow("input 5's mode refused: input 5 sits out")
            << QVector<quint16>{0, 0, 2, 1} << 802
            << Requests{{FC3, 800}, {FC3, 810}, {FC3, 801}, {FC3, 811}, {FC3, 802}, {FC3, 803}, {FC3, 813},
                        {FC2, 0},   {FC2, 1},   {FC4, 803}, {FC4, 813}};
    }

    void details_read_the_counting_inputs_by_their_offsets()
    {
        QFETCH(QVector<quint16>, modes);
        QFETCH(int, refused_mode);
        QFETCH(Requests, expected);
        Rig rig;
        QVERIFY(rig.open());
        rig.device.set_holding(800, modes);
        // Speeds are signed words: 0xFFFF has to read as -1 and 0x8000 as -32768.
        rig.device.set_input(800, {0xFFFF, 0, 0, 0x8000});
        rig.device.set_input(810, {0x7FFF, 0, 0, 0xFFFF});
        // The low word comes first: 0x5678 and 0x1234 make 0x12345678.
        rig.device.set_input(822, {0x0001, 0x0002, 0x5678, 0x1234});
        // A refused_mode of 0 refuses nothing here, because no holding register 0 is read.
        rig.set_refusal([refused_mode](int fc, int addr, int) { return fc == FC3 && addr == refused_mode ? 2 : 0; });
        QSignalSpy details(&rig.worker, &DigitalInputWorker::details_ready);
        QSignalSpy errors(&rig.worker, &PanelWorkerBase::comm_error);
        rig.worker.poll_details();
        QCOMPARE(rig.take(), expected);
        QCOMPARE(details.count(), 1);
        // A refused setting is an answer from the module, so it does not count as a link error.
        QCOMPARE(errors.count(), 0);
        const auto d = details[0][0].value<DiDetails>();
        // The result is keyed by input number; the index into this list is the offset used for the
        // registers.
        const QList<int> channels{1, 2, 5, 6};
        for (int p = 0; p < 4; ++p) {
            const int ch = channels[p];
            if (refused_mode && refused_mode == 800 + p) {
                // The input is left out of the result entirely; an entry with empty fields would
                // fail here.
                QVERIFY(!d.contains(ch));
                continue;
            }
            QCOMPARE(d.value(ch).mode, std::optional<int>(modes[p]));
            QCOMPARE(d.value(ch).ppr, std::optional<int>(QList<int>{60, 1, 2, 3}[p]));
            // The state is filled in mode 0 and in no other, so a counting input must not show
            // one.
            QCOMPARE(d.value(ch).discrete.has_value(), modes[p] == 0);
        }
        if (modes[0] == 0)
            QCOMPARE(d.value(1).discrete, std::optional<bool>(true));  // input 1 is on
        // Mode 1 on input 1 occurs in one row of the table, so the modes of the other inputs are
        // known in here as well.
        if (modes[0] == 1) {
            QCOMPARE(d.value(1).rps, std::optional<double>(-1.0));
            QCOMPARE(d.value(1).rpm, std::optional<double>(32767.0));
            QCOMPARE(d.value(2).counter, std::optional<qint64>(131073));          // 0x0002 << 16 | 0x0001
            QCOMPARE(d.value(5).counter, std::optional<qint64>(0x12345678));      // IR 824-825
            QVERIFY(!d.value(6).rps && !d.value(6).counter && !d.value(6).discrete);  // mode 3: nothing
        }
        // This is the row in which input 5 sits out; it shows that the gap does not move input 6
        // to other registers.
        if (modes[3] == 1) {
            QCOMPARE(d.value(6).rps, std::optional<double>(-32768.0));
            QCOMPARE(d.value(6).rpm, std::optional<double>(-1.0));
        }
    }

    void outputs_switch_singly_and_together_data()
    {
        QTest::addColumn<QString>("call");  // "one" or "all"
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("state");
        QTest::addColumn<int>("exception");
        QTest::addColumn<Requests>("expected");
        // The trailing underscore is needed because QFETCH declares a variable with the column's
        // name, and signals is a macro in Qt.
        QTest::addColumn<QList<QString>>("signals_");
        QTest::newRow("output 1 on") << "one" << 0 << true << 0 << Requests{{FC5, 0}} << QList<QString>{};
        QTest::newRow("output 12 off") << "one" << 11 << false << 0 << Requests{{FC5, 11}} << QList<QString>{};
        // An index outside 0 to 11 sends nothing, and write_failed hands back the index as it was
        // passed, with the wanted state: "failed 12 1".
        QTest::newRow("no output 13") << "one" << 12 << true << 0 << Requests{} << QList<QString>{"failed 12 1"};
        QTest::newRow("no output 0") << "one" << -1 << true << 0 << Requests{} << QList<QString>{"failed -1 1"};
        // The order is part of the contract: write_failed for the output comes before comm_error.
        QTest::newRow("refused: button back, then the link report")
            << "one" << 3 << true << DEVICE_FAILURE << Requests{{FC5, 3}} << QList<QString>{"failed 3 1", "error"};
        QTest::newRow("all on") << "all" << 0 << true << 0 << Requests{{FC15, 0}} << QList<QString>{};
        QTest::newRow("all off") << "all" << 0 << false << 0 << Requests{{FC15, 0}} << QList<QString>{};
        QTest::newRow("all refused") << "all" << 0 << true << DEVICE_FAILURE << Requests{{FC15, 0}}
                                     << QList<QString>{"error"};
    }

    void outputs_switch_singly_and_together()
    {
        QFETCH(QString, call);
        QFETCH(int, index);
        QFETCH(bool, state);
        QFETCH(int, exception);
        QFETCH(Requests, expected);
        QFETCH(QList<QString>, signals_);
        Rig rig;
        QVERIFY(rig.open());
        // The coils start in the opposite state, so a write that has no effect cannot pass for a
        // good one.
        rig.device.set_coils(0, QVector<bool>(12, !state));
        QList<QString> seen;
        connect(&rig.worker, &Dido12ModbusWorker::write_failed,
                [&seen](int i, bool s) { seen << QStringLiteral("failed %1 %2").arg(i).arg(int(s)); });
        connect(&rig.worker, &PanelWorkerBase::comm_error, [&seen] { seen << QStringLiteral("error"); });
        QSignalSpy done(&rig.worker, &PanelWorkerBase::write_done);
        // Only the two write codes are refused; with an exception of 0 they are served as well.
        rig.set_refusal([exception](int fc, int, int) { return fc == FC5 || fc == FC15 ? exception : 0; });
        if (call == QLatin1String("one"))
            rig.worker.write_single(index, state);
        else
            rig.worker.write_all(state);
        QCOMPARE(rig.take(), expected);  // never a read-back
        QCOMPARE(seen, signals_);
        // Switching outputs does not use write_done, whether it succeeds or not. Failures come
        // through write_failed and comm_error.
        QCOMPARE(done.count(), 0);
        if (!exception && call == QLatin1String("all"))
            QCOMPARE(rig.device.coils(0, 12), QVector<bool>(12, state));
        // Rows that expect no request are skipped, since their index lies outside the coils.
        if (!exception && !expected.isEmpty() && call == QLatin1String("one"))
            QCOMPARE(rig.device.coils(index, 1).value(0), state);
    }

    void a_worker_without_link_answers_writes_and_sends_nothing()
    {
        Rig rig;
        QVERIFY(rig.open(false));
        QSignalSpy failed(&rig.worker, &Dido12ModbusWorker::write_failed);
        QSignalSpy done(&rig.worker, &PanelWorkerBase::write_done);
        QSignalSpy errors(&rig.worker, &PanelWorkerBase::comm_error);
        rig.worker.poll();
        rig.worker.poll_details();
        rig.worker.write_single(2, true);
        rig.worker.write_all(true);
        rig.worker.write_di_mode(0, 1);
        rig.worker.reset_latch_counter(0);
        rig.worker.write_relay_delay(QList<ChannelDelay>(12));
        QCOMPARE(rig.take(), Requests{});
        // The one write_failed comes from write_single(). write_all() sends nothing here and has
        // no answer of its own.
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed[0], (QList<QVariant>{2, true}));
        // The mode, the latch reset and the delays each answer with a write_done that says false.
        // A caller waiting for it is released even without a link.
        QCOMPARE(done.count(), 3);
        for (const auto &d : done)
            QVERIFY(!d[1].toBool());
        // A worker without a link has made no request, so it reports no link error either.
        QCOMPARE(errors.count(), 0);
        // Configured, then stopped: silent again; configured anew: working.
        rig.worker.configure(rig.client, UNIT, 2);
        rig.worker.stop();
        rig.worker.poll();
        QCOMPARE(rig.take(), Requests{});
        rig.worker.configure(rig.client, UNIT, 3);
        rig.worker.poll();
        QCOMPARE(rig.take(), (Requests{{FC2, 0}}));
    }

    void modes_and_pulses_per_revolution_are_checked_then_written_data()
    {
        QTest::addColumn<QString>("what");
        // The offset counts the four counting inputs from 0: offset 2 is input 5 and offset 3 is
        // input 6.
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("exception");
        QTest::addColumn<Requests>("expected");
        QTest::addColumn<QString>("text");  // part of the write_done text
        QTest::newRow("input 1 counter") << "mode" << 0 << 2 << 0 << Requests{{FC6, 800}} << "";
        QTest::newRow("input 6 speed") << "mode" << 3 << 1 << 0 << Requests{{FC6, 803}} << "";
        QTest::newRow("input 5 ppr 500") << "ppr" << 2 << 500 << 0 << Requests{{FC6, 812}} << "";
        QTest::newRow("ppr 1") << "ppr" << 0 << 1 << 0 << Requests{{FC6, 810}} << "";
        // 1 and 10000 are the ends of the accepted range; the rows with 0 and 10001 lie just
        // outside and send nothing.
        QTest::newRow("ppr 10000") << "ppr" << 0 << 10000 << 0 << Requests{{FC6, 810}} << "";
        QTest::newRow("no offset 4") << "mode" << 4 << 1 << 0 << Requests{} << "offset 4";
        QTest::newRow("no offset -1") << "ppr" << -1 << 100 << 0 << Requests{} << "offset -1";
        QTest::newRow("mode 3") << "mode" << 1 << 3 << 0 << Requests{} << "0, 1 or 2";
        QTest::newRow("ppr 0") << "ppr" << 0 << 0 << 0 << Requests{} << "1 to 10000";
        QTest::newRow("ppr 10001") << "ppr" << 0 << 10001 << 0 << Requests{} << "1 to 10000";
        // The message names the register by its reference number, 40001 + 802 = 40803.
        QTest::newRow("refused, named by reference") << "mode" << 2 << 1 << ILLEGAL_ADDRESS << Requests{{FC6, 802}}
                                                     << "40803";
    }

    void modes_and_pulses_per_revolution_are_checked_then_written()
    {
        QFETCH(QString, what);
        QFETCH(int, offset);
        QFETCH(int, value);
        QFETCH(int, exception);
        QFETCH(Requests, expected);
        QFETCH(QString, text);
        Rig rig;
        QVERIFY(rig.open());
        QSignalSpy done(&rig.worker, &PanelWorkerBase::write_done);
        QSignalSpy errors(&rig.worker, &PanelWorkerBase::comm_error);
        rig.set_refusal([exception](int fc, int, int) { return fc == FC6 ? exception : 0; });
        if (what == QLatin1String("mode"))
            rig.worker.write_di_mode(offset, value);
        else
            rig.worker.write_di_ppr(offset, value);
        QCOMPARE(rig.take(), expected);
        QCOMPARE(done.count(), 1);
        // Success is worked out from the row: no expected request means the value was turned down
        // beforehand, and an exception means that the module refused it.
        const bool ok = !expected.isEmpty() && !exception;
        QCOMPARE(done[0][1].toBool(), ok);
        QVERIFY2(done[0][2].toString().contains(text), qPrintable(done[0][2].toString()));
        // Here a refused setting is told through write_done alone.
        QCOMPARE(errors.count(), 0);
        if (ok)
            QCOMPARE(rig.device.holding(expected[0].second, 1).value(0), quint16(value));
    }

    void latches_are_read_and_a_counter_reset_needs_both_writes_data()
    {
        QTest::addColumn<int>("index");
        // Both writes of a reset go to the same coil, so the row gives the number of the write to
        // refuse instead of an address.
        QTest::addColumn<int>("refused_write");  // which write to the coil is refused: 0 none, 1 on, 2 off
        QTest::addColumn<bool>("ok");
        QTest::addColumn<Requests>("writes");
        QTest::addColumn<QString>("text");
        QTest::newRow("input 1") << 0 << 0 << true << Requests{{FC5, 250}, {FC5, 250}} << "";
        QTest::newRow("input 12") << 11 << 0 << true << Requests{{FC5, 261}, {FC5, 261}} << "";
        // If the coil could not be set there is nothing to take back, so the off write is left
        // out. The text names coil 253 counted from 1, as 254.
        QTest::newRow("on refused: no off write") << 3 << 1 << false << Requests{{FC5, 253}} << "254";
        // The counter does not count as reset until the off write has been accepted too.
        QTest::newRow("off refused: not reset") << 3 << 2 << false << Requests{{FC5, 253}, {FC5, 253}} << "254";
        QTest::newRow("no input 13") << 12 << 0 << false << Requests{} << "";
        QTest::newRow("no input 0") << -1 << 0 << false << Requests{} << "";
    }

    void latches_are_read_and_a_counter_reset_needs_both_writes()
    {
        QFETCH(int, index);
        QFETCH(int, refused_write);
        QFETCH(bool, ok);
        QFETCH(Requests, writes);
        QFETCH(QString, text);
        Rig rig;
        QVERIFY(rig.open());
        QSignalSpy latches(&rig.worker, &DigitalInputWorker::latch_ready);
        QSignalSpy counters(&rig.worker, &DigitalInputWorker::latch_counter_ready);
        QSignalSpy done(&rig.worker, &PanelWorkerBase::write_done);
        QSignalSpy errors(&rig.worker, &PanelWorkerBase::comm_error);
        rig.worker.read_latch_inputs();
        rig.worker.read_latch_counters();
        // Each kind is read as one block with a single request, not input by input.
        QCOMPARE(rig.take(), (Requests{{FC2, 200}, {FC4, 250}}));
        QCOMPARE(latches[0][0].value<QList<bool>>(), list(bits({2, 11})));
        // The last counter has to read as 65535, so these words are unsigned, unlike the speeds.
        QCOMPARE(counters[0][0].value<QList<int>>(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 65535}));

        // set_refusal() has just cleared the counts, so n is 1 for the on write and 2 for the off
        // write. A refused_write of 0 matches neither.
        rig.set_refusal([refused_write](int fc, int, int n) { return fc == FC5 && n == refused_write ? 4 : 0; });
        rig.worker.reset_latch_counter(index);
        QCOMPARE(rig.take(), writes);
        QCOMPARE(done.count(), 1);
        QCOMPARE(done[0][1].toBool(), ok);
        QVERIFY2(done[0][2].toString().contains(text), qPrintable(done[0][2].toString()));
        QCOMPARE(errors.count(), 0);
    }

    void delays_of_twelve_outputs_are_read_and_written()
    {
        Rig rig;
        QVERIFY(rig.open());
        QSignalSpy delays(&rig.worker, &Di4DoWorker::relay_delay_ready);
        QSignalSpy done(&rig.worker, &PanelWorkerBase::write_done);
        QSignalSpy errors(&rig.worker, &PanelWorkerBase::comm_error);
        rig.worker.read_relay_delay();
        // Two block reads, the ON delays at 400 and the OFF delays at 450, make up one list of
        // pairs.
        QCOMPARE(rig.take(), (Requests{{FC3, 400}, {FC3, 450}}));
        const auto read = delays[0][0].value<QList<ChannelDelay>>();
        QCOMPARE(read.size(), 12);
        // The pair holds the ON delay first: registers 411 and 461 for output 12.
        QCOMPARE(read[11], (ChannelDelay{111, 211}));

        rig.worker.write_single_relay_delay(3, 100, 200);
        QCOMPARE(rig.take(), (Requests{{FC6, 403}, {FC6, 453}}));
        QVERIFY(done[0][1].toBool());
        QCOMPARE(rig.device.holding(403, 1).value(0), quint16(100));
        QCOMPARE(rig.device.holding(453, 1).value(0), quint16(200));

        // Wrong counts and values that do not fit are refused before the
        // first register is written.
        QList<ChannelDelay> all(12, ChannelDelay{1, 2});
        rig.worker.write_relay_delay(all.mid(0, 11));
        // 65536 is one more than a 16-bit register can hold; cut to 16 bits it would be written as
        // 0.
        all[4].on_delay = 65536;
        rig.worker.write_relay_delay(all);
        rig.worker.write_single_relay_delay(12, 1, 1);
        // A delay of 0 passes on its own, so it is the -1 that gets this call refused.
        rig.worker.write_single_relay_delay(0, 0, -1);
        QCOMPARE(rig.take(), Requests{});
        QCOMPARE(done.count(), 5);
        // Entry 0 belongs to the good write above, so the four refused calls are entries 1 to 4.
        for (int i = 1; i < 5; ++i)
            QVERIFY(!done[i][1].toBool());
        QVERIFY2(done[1][2].toString().contains(QStringLiteral("12")), qPrintable(done[1][2].toString()));
        // Messages count outputs from 1: index 4 is named output 5, and index 12 in the next check
        // is named 13.
        QVERIFY2(done[2][2].toString().contains(QStringLiteral("output 5")), qPrintable(done[2][2].toString()));
        QVERIFY2(done[3][2].toString().contains(QStringLiteral("13")), qPrintable(done[3][2].toString()));

        // A register refused three times is named and ends the write; the
        // write failure is no link report.
        rig.set_refusal([](int fc, int addr, int) { return fc == FC6 && addr == 451 ? 4 : 0; });
        // Makes the list valid again, so the refused register is the one reason left for the write
        // to fail.
        all[4].on_delay = 7;
        rig.worker.write_relay_delay(all);
        Requests sent = rig.take();
        // Register 451 is the OFF delay of output 2. It is tried three times, and the ON delay of
        // output 3 at 402 is then not sent.
        QCOMPARE(sent.count({FC6, 451}), 3);
        QCOMPARE(sent.count({FC6, 402}), 0);
        QVERIFY(!done[5][1].toBool());
        // The reference number again: 40001 + 451 = 40452.
        QVERIFY2(done[5][2].toString().contains(QStringLiteral("40452")), qPrintable(done[5][2].toString()));
        QCOMPARE(errors.count(), 0);

        // A refused OFF block is a refused read: named, no failure of the link.
        QSignalSpy refusals(&rig.worker, &PanelWorkerBase::read_refused);
        rig.set_refusal([](int fc, int addr, int) { return fc == FC3 && addr == 450 ? 2 : 0; });
        rig.worker.read_relay_delay();
        // The count stays at 1: the ON block was served, but half of the delays is not handed
        // over.
        QCOMPARE(delays.count(), 1);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(refusals.count(), 1);
        QVERIFY2(refusals[0][1].toString().contains(QStringLiteral("40451")), qPrintable(refusals[0][1].toString()));
        // An unanswered one is told to the panel alone, whose count of its
        // requests weighs it: no failed read of the worker's, and the good
        // reads after it hand over the delays with no recovery of their own.
        QSignalSpy unanswered(&rig.worker, &PanelWorkerBase::request_unanswered);
        QSignalSpy recovered(&rig.worker, &PanelWorkerBase::comm_recovered);
        // Lifts the refusal first, so that silence is the one thing that goes wrong in the next
        // two reads.
        rig.set_refusal({});
        rig.device.set_silent(true);
        rig.worker.read_relay_delay();
        rig.worker.read_relay_delay();
        rig.device.set_silent(false);
        QCOMPARE(delays.count(), 1);
        QCOMPARE(errors.count(), 0);
        // One signal per call, so the panel can count the requests that went without an answer.
        QCOMPARE(unanswered.count(), 2);
        // The first argument tells the panel which kind of request stayed unanswered.
        QCOMPARE(unanswered[0][0].toInt(), RelayDelayBlock::READ_TAG);
        QVERIFY(!rig.worker.in_outage());
        rig.worker.read_relay_delay();
        rig.worker.read_relay_delay();
        // One read at the start and these two make three; the refused and the unanswered reads
        // added none.
        QCOMPARE(delays.count(), 3);
        QCOMPARE(recovered.count(), 0);
    }
};

QTEST_MAIN(TestWorker12di12do)
#include "test_worker_12di12do.moc"
