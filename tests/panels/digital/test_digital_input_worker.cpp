// The shared digital-input worker under each module's map, against a
// loopback module: what the details poll asks for and in which order, what a
// refused mode read drops, the latch reads and reset pulse, the writes it
// refuses before sending anything, and how the status poll reports the link.

#include "loopback_device.h"

#include "modbus/link_description.h"
#include "panels/common/digital_input_worker.h"
#include "panels/digital/panel_24di.h"
#include "panels/digital/panel_2di.h"
#include "panels/digital/panel_48di.h"
#include "panels/digital/panel_8di.h"
#include "panels/digital/panel_12di12do_worker.h"
#include "panels/digital/panel_24di24do_worker.h"
#include "panels/digital/panel_4di4do_pnp_worker.h"
#include "panels/digital/panel_4di4do_worker.h"
#include "panels/uio/panel_uio444_worker.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <mutex>

using namespace orlune;
using orlune::test::LoopbackDevice;

namespace {

// The loopback device is built with this unit id and the worker is configured with it, so the two
// must stay the same value for the requests to reach the device's registers.
constexpr int UNIT = 3;

using Requests = QList<QPair<int, int>>;  // (function code, address)

// Records every request; answers the listed (function code, address) pairs
// with exception 2.
struct RequestLog {
    // Installs a hook that notes a request and then decides its answer. Because the exception is
    // set again on each request, a set_exception() call made by a test beforehand does not outlast
    // the next request while a log is in place; refusals have to go through the list.
    explicit RequestLog(LoopbackDevice &d, Requests refused = {}) : dev(d), refused(std::move(refused))
    {
        dev.set_request_hook([this](int fc, int addr) {
            // The hook and take() share the list, and the hook need not run on the test's thread.
            std::lock_guard<std::mutex> lock(m);
            seen.append({fc, addr});
            // Inside the constructor the plain name would mean the parameter, which has already
            // been moved from and is not captured. The qualified name reads the member, so a test
            // can also change the list later and have the next request see the change.
            dev.set_exception(this->refused.contains({fc, addr}) ? 2 : 0);
        });
    }
    // The hook holds a pointer to this log, so it has to be taken out before the log goes. Tests
    // declare the log after the rig, which means the device still exists at this point. The
    // exception is cleared too, or the last refusal would stay on for later requests.
    ~RequestLog()
    {
        dev.set_request_hook({});
        dev.set_exception(0);
    }
    // Hands over what was logged and starts afresh, so a second call tells only what was sent
    // since the first. Tests use an empty second result to show that nothing more went out.
    Requests take()
    {
        std::lock_guard<std::mutex> lock(m);
        Requests r = seen;
        seen.clear();
        return r;
    }
    LoopbackDevice &dev;
    Requests refused;
    std::mutex m;
    Requests seen;
};

// Turns a details record into one string, so that a single comparison covers both missing and
// surplus values. An input in mode 0 with 60 pulses per revolution and its state on reads "1: m0
// p60 s1"; inputs are joined by semicolons in the container's own order.
QString describe(const DiDetails &details)
{
    QStringList parts;
    for (auto it = details.cbegin(); it != details.cend(); ++it) {
        const DiDetail &d = it.value();
        QString s = QStringLiteral("%1:").arg(it.key());
        // A value that was not read leaves no mark at all. A refused pulse count therefore gives
        // "1: m2 c65535" with no "p" part, which differs from a count of zero, shown as "p0".
        if (d.mode)
            s += QStringLiteral(" m%1").arg(*d.mode);
        if (d.ppr)
            s += QStringLiteral(" p%1").arg(*d.ppr);
        if (d.discrete)
            s += QStringLiteral(" s%1").arg(int(*d.discrete));
        if (d.rps)
            s += QStringLiteral(" rps%1").arg(*d.rps);
        if (d.rpm)
            s += QStringLiteral(" rpm%1").arg(*d.rpm);
        if (d.counter)
            s += QStringLiteral(" c%1").arg(*d.counter);
        parts.append(s);
    }
    return parts.join(QLatin1Char(';'));
}

// Looks up the register map by the short name used in the data rows. A name that is not listed
// yields a default-constructed map instead of an error, so a new row needs its module entered here
// first. The 24di24do entry fills in just the status, count and latch fields; the tests that use
// counting channels, modes or speeds do not name that module.
DiModuleMap map_of(const QString &module)
{
    // The 24DI/24DO worker has no DiModuleMap of its own: its latch block's addresses.
    static const QHash<QString, DiModuleMap> maps{
        {QStringLiteral("2di"), di2::module_map()},
        {QStringLiteral("8di"), di8::module_map()},
        {QStringLiteral("24di"), di24::module_map()},
        {QStringLiteral("48di"), di48::module_map()},
        {QStringLiteral("4di4do"), dido4::module_map()},
        {QStringLiteral("pnp"), pnp4::module_map()},
        {QStringLiteral("12di12do"), dido12::module_map()},
        {QStringLiteral("uio444"), uio444::di_map()},
        {QStringLiteral("24di24do"), DiModuleMap{.status_addr = di24do::DI_STATUS_ADDR,
                                                 .input_count = di24do::DI_LENGTH,
                                                 .latch_status_addr = di24do::DI_LATCH_STATUS_ADDR,
                                                 .latch_counter_addr = di24do::LATCH_COUNTER_ADDR,
                                                 .latch_reset_coil_addr = di24do::LATCH_RESET_COIL_ADDR}},
    };
    return maps.value(module);
}

// The worker a module's panel runs, configured on `dev`.
struct AnyRig {
    // Builds the plain shared worker, which is what makes the downcast in Rig valid.
    explicit AnyRig(const DiModuleMap &map) : worker(std::make_unique<DigitalInputWorker>(map)) {}
    // Picks the worker class by name. The input-only modules have no branch of their own and fall
    // through to the shared worker over their map, so a misspelt name would also end up there,
    // with an empty map.
    explicit AnyRig(const QString &module)
    {
        if (module == QLatin1String("4di4do"))
            worker = std::make_unique<Di4DoWorker>();
        else if (module == QLatin1String("pnp"))
            worker = std::make_unique<Di4DoPnpWorker>();
        else if (module == QLatin1String("12di12do"))
            worker = std::make_unique<Dido12ModbusWorker>();
        else if (module == QLatin1String("24di24do"))
            worker = std::make_unique<Di24d24ModbusWorker>();
        else if (module == QLatin1String("uio444"))
            worker = std::make_unique<Uio444Worker>();
        else
            worker = std::make_unique<DigitalInputWorker>(map_of(module));
    }
    // Must be called, and must succeed, before a slot is invoked. The order matters: the device
    // has to be running before a client is made from its link, and the worker gets the client
    // after the connection stands.
    bool start()
    {
        if (!dev.start())
            return false;
        client = make_modbus_client(dev.link(0.3));
        if (!client->connect())
            return false;
        worker->configure(client, UNIT, 1);
        return true;
    }
    // Invokes a slot by name, since the pointer is to the base class while the slots are declared
    // further down, in classes without a common type for all modules. The direct connection runs
    // the slot in the calling thread and returns when it has finished, so results can be checked
    // on the next line. A name the worker does not have gives false, which the callers verify.
    bool call(const char *slot) { return QMetaObject::invokeMethod(worker.get(), slot, Qt::DirectConnection); }
    template <typename... A>
    bool call(const char *slot, A... args)
    {
        // Each argument is passed as an int, and the invocation matches on the argument types as
        // well as on the name. A slot with a parameter of another type would not be found this
        // way.
        return QMetaObject::invokeMethod(worker.get(), slot, Qt::DirectConnection, Q_ARG(int, args)...);
    }
    // The declaration order sets the teardown: members are destroyed in reverse, so the worker
    // goes first, then this rig's hold on the client, and the device last.
    LoopbackDevice dev{LoopbackDevice::Framing::Tcp, UNIT};
    ModbusClientPtr client;
    std::unique_ptr<PanelWorkerBase> worker;
};

// The shared worker over a module map, reached as a DigitalInputWorker.
struct Rig : AnyRig {
    // The base is initialised before the reference, so the worker already exists when it is cast.
    // The cast is unchecked and holds because the map constructor of AnyRig creates exactly this
    // type.
    explicit Rig(const DiModuleMap &map)
        : AnyRig(map), worker(static_cast<DigitalInputWorker &>(*AnyRig::worker))
    {
    }
    // Hides the base's owning pointer of the same name. Through a Rig the worker is an object
    // reached with a dot and its slots can be called directly; ownership stays with AnyRig.
    DigitalInputWorker &worker;
};

} // namespace

// Lets the list serve as a column type in addColumn and QFETCH. The macro specialises a Qt
// template and so has to stand outside every namespace, before the first use.
Q_DECLARE_METATYPE(Requests)

class TestDigitalInputWorker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void details_poll_reads_by_the_modules_rules_data()
    {
        // The expected request list is compared in order, so a row fixes the sequence of the reads
        // and not merely the set. The record is compared as the text that describe() makes.
        QTest::addColumn<QString>("module");
        QTest::addColumn<QVector<quint16>>("modes");  // by register offset
        QTest::addColumn<Requests>("refused");
        QTest::addColumn<Requests>("requests");
        QTest::addColumn<QString>("record");  // empty: no details_ready

        // Both modes are read first, then both pulse counts, then one value per input according to
        // its mode. Input 2 is at offset 1 and a counter takes two registers, so its count is at
        // 820 + 2 * 1 = 822. The words there are 1 and 2, and low word first that makes 2 * 65536
        // + 1 = 131073.
        QTest::newRow("8di: state of DI1, count of DI2 (low word first)")
            << "8di" << QVector<quint16>{0, 2} << Requests{}
            << Requests{{3, 800}, {3, 801}, {3, 810}, {3, 811}, {2, 0}, {4, 822}}
            << "1: m0 p60 s1;2: m2 p100 c131073";
        // Mode 1 reads revolutions per second and per minute. The speeds are signed, so 0xFFFF is
        // reported as -1. Mode 3 still gets its pulse count into the record, but no state, speed
        // or counter is asked for.
        QTest::newRow("8di: signed speeds, undefined mode reads nothing more")
            << "8di" << QVector<quint16>{1, 3} << Requests{}
            << Requests{{3, 800}, {3, 801}, {3, 810}, {3, 811}, {4, 800}, {4, 810}}
            << "1: m1 p60 rps-1 rpm1500;2: m3 p100";
        // All four configuration reads still go out after the refusal of 801, but no value read
        // follows them and nothing is handed on, not even for input 1, whose mode did come.
        QTest::newRow("8di: a refused mode read voids the record")
            << "8di" << QVector<quint16>{0, 2} << Requests{{3, 801}}
            << Requests{{3, 800}, {3, 801}, {3, 810}, {3, 811}} << QString();
        // Input 1 is still read as a counter, since its mode is known. Its words are 0xFFFF and 0,
        // which give 65535.
        QTest::newRow("8di: a refused pulse count leaves only that entry out")
            << "8di" << QVector<quint16>{2, 0} << Requests{{3, 810}}
            << Requests{{3, 800}, {3, 801}, {3, 810}, {3, 811}, {4, 820}, {2, 1}}
            << "1: m2 c65535;2: m0 p100 s0";
        QTest::newRow("2di: as the 8DI's first two inputs")
            << "2di" << QVector<quint16>{0, 2} << Requests{}
            << Requests{{3, 800}, {3, 801}, {3, 810}, {3, 811}, {2, 0}, {4, 822}}
            << "1: m0 p60 s1;2: m2 p100 c131073";
        // This module asks for mode and pulse count in turn for one input after another, unlike
        // the 8DI. Its counting inputs are 1, 2, 5 and 6 at offsets 0 to 3, so input 5 has its
        // counter at 820 + 2 * 2 = 824, where the words 3 and 2 make 131075.
        QTest::newRow("24di: input by input; DI5 counts at 824/825")
            << "24di" << QVector<quint16>{0, 1, 2, 3} << Requests{}
            << Requests{{3, 800}, {3, 810}, {3, 801}, {3, 811}, {3, 802}, {3, 812}, {3, 803}, {3, 813},
                        {2, 0}, {4, 801}, {4, 811}, {4, 824}}
            << "1: m0 p60 s1;2: m1 p100 rps-32768 rpm32767;5: m2 p140 c131075;6: m3 p180";
        // With the mode of input 5 refused, neither its pulse count at 812 nor its counter at 824
        // is asked for. The other three inputs are read as usual, which is where this module
        // differs from the 8DI.
        QTest::newRow("24di: a refused mode read leaves that input out")
            << "24di" << QVector<quint16>{0, 1, 2, 3} << Requests{{3, 802}}
            << Requests{{3, 800}, {3, 810}, {3, 801}, {3, 811}, {3, 802}, {3, 803}, {3, 813}, {2, 0}, {4, 801},
                        {4, 811}}
            << "1: m0 p60 s1;2: m1 p100 rps-32768 rpm32767;6: m3 p180";
        // Registers go by offset, states by the input's own number. Input 26 has its speeds at 801
        // and 811, while input 30 reads discrete input 29, one below its number.
        QTest::newRow("48di: 25, 26, 29, 30 in that order; input 25 in mode 0 reads DI 24")
            << "48di" << QVector<quint16>{0, 1, 2, 0} << Requests{}
            << Requests{{3, 800}, {3, 810}, {3, 801}, {3, 811}, {3, 802}, {3, 812}, {3, 803}, {3, 813},
                        {2, 24}, {4, 801}, {4, 811}, {4, 824}, {2, 29}}
            << "25: m0 p60 s1;26: m1 p100 rps-32768 rpm32767;29: m2 p140 c131075;30: m0 p180 s0";
        // Input 30 is at offset 3, so its counter begins at 820 + 2 * 3 = 826. The words 4 and 0
        // make a count of 4.
        QTest::newRow("48di: input 30 counts at 826/827")
            << "48di" << QVector<quint16>{3, 3, 3, 2} << Requests{}
            << Requests{{3, 800}, {3, 810}, {3, 801}, {3, 811}, {3, 802}, {3, 812}, {3, 803}, {3, 813}, {4, 826}}
            << "25: m3 p60;26: m3 p100;29: m3 p140;30: m2 p180 c4";
        // An input without a mode gets no further read, so four refused modes leave four requests
        // in all, and an empty result is not emitted.
        QTest::newRow("24di: no mode readable, no record")
            << "24di" << QVector<quint16>{0, 1, 2, 3} << Requests{{3, 800}, {3, 801}, {3, 802}, {3, 803}}
            << Requests{{3, 800}, {3, 801}, {3, 802}, {3, 803}} << QString();
    }

    // Loads the device with distinct values for each offset, runs one poll directly and compares
    // the request sequence and the record. The rig calls the worker on the test's thread, so the
    // record has arrived by the time the poll returns.
    void details_poll_reads_by_the_modules_rules()
    {
        QFETCH(QString, module);
        QFETCH(QVector<quint16>, modes);
        QFETCH(Requests, refused);
        QFETCH(Requests, requests);
        QFETCH(QString, record);

        const DiModuleMap map = map_of(module);
        Rig rig(map);
        QVERIFY(rig.start());
        QVector<bool> states(map.input_count, false);
        // Channels are numbered from one and the vector from zero: channel 25 of the 48DI sets
        // index 24. The other states stay off, so a read of the wrong input shows up as s0.
        states[map.counting_channels.first() - 1] = true;
        rig.dev.set_discrete(map.status_addr, states);
        QVector<quint16> pprs;
        // Gives 60, 100, 140 and 180, so a pulse count taken from a neighbouring offset would be
        // noticed.
        for (int i = 0; i < modes.size(); ++i)
            pprs.append(quint16(60 + 40 * i));
        rig.dev.set_holding(map.mode_addr, modes);
        rig.dev.set_holding(map.ppr_addr, pprs);
        QVector<quint16> rps(modes.size(), 0), rpm(modes.size(), 0);
        // The first two offsets carry the edges of the signed range: 0xFFFF must come out as -1,
        // 32768 as -32768 and 32767 as itself.
        rps[0] = 0xFFFF;
        rpm[0] = 1500;
        rps[1] = 32768;
        rpm[1] = 32767;
        rig.dev.set_input(map.rps_addr, rps);
        rig.dev.set_input(map.rpm_addr, rpm);
        QVector<quint16> counts(2 * modes.size(), 0);
        // Pairs of low and high word for offsets 0 to 3: 65535, 131073, 131075 and 4. A reader
        // that swapped the words would get different numbers in all four cases.
        const quint16 words[] = {0xFFFF, 0, 1, 2, 3, 2, 4, 0};
        // The second bound keeps the index within the eight words; a module with two counting
        // inputs uses the first four.
        for (int i = 0; i < counts.size() && i < 8; ++i)
            counts[i] = words[i];
        rig.dev.set_input(map.counter_addr, counts);

        QList<DiDetails> got;
        connect(&rig.worker, &DigitalInputWorker::details_ready, this, [&](const DiDetails &d) { got.append(d); });
        QSignalSpy errors(&rig.worker, &PanelWorkerBase::comm_error);
        RequestLog log(rig.dev, refused);
        rig.worker.poll_details();
        QCOMPARE(log.take(), requests);
        // An empty expected text stands for no signal at all, which is not the same as a signal
        // with an empty record.
        QCOMPARE(got.size(), record.isEmpty() ? 0 : 1);
        if (!record.isEmpty())
            QCOMPARE(describe(got.first()), record);
        QCOMPARE(errors.count(), 0);  // the details poll never reports the link
    }

    // A mode write pressed while a details pass runs goes out between the
    // pass's requests, with at most the one on the wire ahead of it. What
    // the pass read before it is thrown away: no record with the old mode
    // is handed on, and the one record that is was read after the write (a
    // mode read follows it on the wire), read as the written mode. The
    // universal module's inputs, run inside its worker's slots, the same.
    void a_write_pressed_during_a_details_pass_is_read_back_after_it_data()
    {
        QTest::addColumn<QString>("module");
        QTest::newRow("2di") << "2di";
        QTest::newRow("8di") << "8di";
        QTest::newRow("24di") << "24di";
        QTest::newRow("48di") << "48di";
        QTest::newRow("12di12do") << "12di12do";
        QTest::newRow("uio444") << "uio444";
    }

    void a_write_pressed_during_a_details_pass_is_read_back_after_it()
    {
        QFETCH(QString, module);
        const DiModuleMap map = map_of(module);
        AnyRig rig(module);
        QVERIFY(rig.start());
        // All counting inputs start in mode 0, so a record built from reads made before the write
        // would show mode 0 and a state instead of mode 1 and speeds.
        rig.dev.set_holding(map.mode_addr, QVector<quint16>(map.counting_offsets.size(), 0));
        rig.dev.set_holding(map.ppr_addr, QVector<quint16>(map.counting_offsets.size(), 60));
        const int first = map.counting_channels.first();
        QList<DiDetails> got;
        const auto keep = [&got](const DiDetails &d) { got.append(d); };
        PanelWorkerBase *w = rig.worker.get();
        std::function<void()> write_mode;
        // The flag is raised here as it would be with a request under way. It must be down again
        // once the pass has delivered, even though the pass had to start over.
        auto in_flight = std::make_shared<std::atomic_bool>(true);  // the panel's request
        // The universal module's worker has its own signal and slots and is no DigitalInputWorker,
        // so it is wired up separately. The 12DI/12DO worker takes the other branch, where the
        // cast is verified.
        if (auto *u = qobject_cast<Uio444Worker *>(w)) {
            connect(u, &Uio444Worker::details_ready, this, keep);
            write_mode = [u] { u->write_di_mode(0, 1); };
            u->set_details_flag(in_flight);
        } else {
            auto *d = qobject_cast<DigitalInputWorker *>(w);
            QVERIFY(d);
            connect(d, &DigitalInputWorker::details_ready, this, keep);
            write_mode = [d] { d->write_di_mode(0, 1); };
            d->set_details_flag(in_flight);
        }
        QList<bool> written;
        // Checks the order while it happens: by the time a write reports its outcome, no record
        // may have been delivered. A failed check inside the lambda leaves the lambda alone, but
        // still marks the test as failed.
        connect(w, &PanelWorkerBase::write_done, this, [&](int, bool ok, const QString &) {
            written.append(ok);
            QVERIFY2(got.isEmpty(), "a record came before the write's outcome");
        });

        RequestLog log(rig.dev);
        // Pressed before the pass's first answer came.
        w->post_click(1, ClickKind::Write, write_mode);
        // The click is already queued at this point. The pass itself has to let it through between
        // its requests, since the direct call does not return to an event loop in between.
        QVERIFY(rig.call("poll_details"));
        const Requests pass = log.take();
        const int write_at = int(pass.indexOf({6, map.mode_addr}));
        // Position 0 means the write went ahead of the whole pass, position 1 that it followed the
        // first mode read. A result of -1 means it was never sent, which the lower bound catches.
        QVERIFY2(write_at >= 0 && write_at <= 1, qPrintable(QString::number(write_at)));
        // Pressed before the pass began, the write may go ahead of all of it;
        // otherwise it follows the pass's first request.
        if (write_at == 1)
            QCOMPARE(pass.first(), (QPair<int, int>{3, map.mode_addr}));
        QCOMPARE(written, QList<bool>{true});
        QCOMPARE(rig.dev.holding(map.mode_addr, 1).value(0), quint16(1));

        // Exactly one record, showing the written mode: the aborted first attempt must not
        // deliver, and the repeated one must.
        QCOMPARE(got.size(), 1);
        QCOMPARE(got.first().value(first).mode, std::optional<int>(1));
        QVERIFY(!in_flight->load());
        // The request the write went ahead of may still go out (a client
        // that asks the pass's condition holds it); the pass then reads
        // everything again, from the first mode on.
        const int again_at = int(pass.indexOf({3, map.mode_addr}, write_at + 1));
        // The second read of the first mode comes directly after the write, or one request later.
        // The lower bound also catches -1, the case in which the pass never started over.
        QVERIFY2(again_at > write_at && again_at <= write_at + 2, qPrintable(QString::number(again_at)));
        const Requests after = pass.mid(again_at);
        // Read as the written mode: the speeds, not the state.
        QVERIFY(after.contains({4, map.rps_addr}));
        // The state of the first counting input would be at its number less one, for example 24
        // for channel 25 on the 48DI. Reading it would mean that the pass still went by mode 0.
        QVERIFY(!after.contains({2, map.status_addr + first - 1}));
        QCOMPARE(after.count({6, map.mode_addr}), 0);
        // Runs the event loop for a while to give a stray second pass or a late record the chance
        // to appear. The checks after it demand that neither did.
        QTest::qWait(300);
        QCOMPARE(got.size(), 1);
        QVERIFY(log.take().isEmpty());
        QCOMPARE(w->pressed_writes_pending(), 0);
    }

    // Mode writes that keep coming between the pass's requests: the pass
    // reads again after each (no write waits for it) and hands on one
    // record, read after the last write, as the mode it wrote.
    void a_details_pass_overtaken_again_and_again_reports_what_the_last_write_left()
    {
        // The 8DI map reads the first mode once per attempt, so counting the reads of that one
        // register counts the attempts.
        const DiModuleMap map = map_of(QStringLiteral("8di"));
        Rig rig(map);
        QVERIFY(rig.start());
        rig.dev.set_holding(map.mode_addr, QVector<quint16>(map.counting_offsets.size(), 0));
        QList<DiDetails> got;
        connect(&rig.worker, &DigitalInputWorker::details_ready, this, [&got](const DiDetails &d) { got.append(d); });
        // More than any few re-reads a pass might give up after.
        constexpr int OVERTAKEN = 5;
        // Atomic because the device's hook and the worker's write both touch these counters, and
        // the hook need not run on the test's thread.
        std::atomic_int passes{0}, writes{0};
        // Each of the first passes' mode reads has a write pressed behind it.
        rig.dev.set_request_hook([&](int fc, int addr) {
            // The order of the conditions matters: the counter is raised just for reads of the
            // first mode register. fetch_add returns the old value, so reads 0 to 4 press a write
            // and the sixth read passes through undisturbed.
            if (fc != 3 || addr != map.mode_addr || passes.fetch_add(1) >= OVERTAKEN)
                return;
            // The number is raised when the write runs, not when it is pressed. The modes written
            // are therefore 1, 0, 1, 0, 1, each differing from the one before.
            rig.worker.post_click(1, ClickKind::Write, [&] { rig.worker.write_di_mode(0, ++writes % 2); });
        });
        QVERIFY(rig.call("poll_details"));
        // The hook refers to locals of this test, so it is taken out before they go. The poll has
        // returned by then, with its overtaking writes already sent.
        rig.dev.set_request_hook({});
        QCOMPARE(writes.load(), OVERTAKEN);
        // Five overtaken attempts and the one that was left alone make six.
        QCOMPARE(passes.load(), OVERTAKEN + 1);
        QCOMPARE(got.size(), 1);
        const int first = map.counting_channels.first();
        // The fifth write leaves 5 % 2 = 1, which also differs from the mode 0 the register held
        // at the start.
        QCOMPARE(got.first().value(first).mode, std::optional<int>(OVERTAKEN % 2));
        QCOMPARE(rig.worker.pressed_writes_pending(), 0);
    }

    void latch_reads_and_reset_pulse_data()
    {
        // The index counts from zero, while the row names and the messages count inputs from one.
        QTest::addColumn<QString>("module");
        QTest::addColumn<int>("index");
        // How the module answers the reset's coil writes: "" in good order,
        // "off refused" / "on refused" (exception 4), "on silent" (the on
        // write unanswered), "on foreign" (the on write taken and answered
        // under another transaction id), "silent" (both unanswered).
        QTest::addColumn<QString>("fault");
        QTest::addColumn<Requests>("writes");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("said");  // a piece of write_done's text; empty: not looked at

        // The reset is a pulse: the same coil is written on and then off, which is why the address
        // appears twice. The coil is 250 plus the index, so latch 7 uses 257 in the next row.
        QTest::newRow("8di latch 0") << "8di" << 0 << "" << Requests{{5, 250}, {5, 250}} << true << "";
        QTest::newRow("8di latch 7") << "8di" << 7 << "" << Requests{{5, 257}, {5, 257}} << true << "";
        // The on write went through, so the text says that the latch was reset and that the coil
        // may be left on. The message names coil 251 for address 250, as coil numbers start at
        // one.
        QTest::newRow("8di off step refused")
            << "8di" << 0 << "off refused" << Requests{{5, 250}, {5, 250}} << false
            << "The latch of input 1 was reset, but switching coil 251 off failed (Modbus exception 4: Server device "
               "failure). The coil may still be set; reset the latch counter again.";
        // A refused on write took nothing: no release follows.
        QTest::newRow("8di on step refused") << "8di" << 0 << "on refused" << Requests{{5, 250}} << false
                                             << "The reset command for the latch of input 1 (coil 251) was refused: Modbus exception 4";
        // An unanswered one may have gone in: the release goes out.
        QTest::newRow("8di on step unanswered")
            << "8di" << 0 << "on silent" << Requests{{5, 250}, {5, 250}} << false
            << "The module did not answer the reset command for the latch of input 1 (coil 251), so it may have "
               "taken it. The reset was released (coil 251 switched off), so the latch counter is not held at zero. "
               "Look at the latch counters to see whether it was reset: they show \"--\" while the link is lost "
               "and come back once the module answers again.";
        // Taken, but answered under another transaction: the release frees it.
        QTest::newRow("8di on step answered for another transaction")
            << "8di" << 0 << "on foreign" << Requests{{5, 250}, {5, 250}} << false
            << "The module's answer to the reset command for the latch of input 1 (coil 251) was not valid";
        // With the release unanswered as well, nobody can tell whether the coil went off again, so
        // the text has to warn that the counter may be held at zero.
        QTest::newRow("8di on step and release unanswered")
            << "8di" << 0 << "silent" << Requests{{5, 250}, {5, 250}} << false
            << "so the latch counter may still be held at zero";
        // An index outside the module's inputs is turned down before anything is sent, yet still
        // reports an outcome.
        QTest::newRow("8di no latch 8") << "8di" << 8 << "" << Requests{} << false << "";
        QTest::newRow("8di no latch -1") << "8di" << -1 << "" << Requests{} << false << "";
        // The last input of the module: 250 + 23 = 273. The following row refuses the index one
        // beyond it.
        QTest::newRow("24di latch 23") << "24di" << 23 << "" << Requests{{5, 273}, {5, 273}} << true << "";
        QTest::newRow("24di off step refused") << "24di" << 23 << "off refused" << Requests{{5, 273}, {5, 273}}
                                               << false << "";
        QTest::newRow("24di no latch 24") << "24di" << 24 << "" << Requests{} << false << "";
        // The highest coil among these modules: 250 + 47 = 297.
        QTest::newRow("48di latch 47") << "48di" << 47 << "" << Requests{{5, 297}, {5, 297}} << true << "";
        QTest::newRow("48di off step refused") << "48di" << 47 << "off refused" << Requests{{5, 297}, {5, 297}}
                                               << false << "";
        QTest::newRow("24di24do latch 24") << "24di24do" << 23 << "" << Requests{{5, 273}, {5, 273}} << true << "";
        QTest::newRow("24di24do off refused") << "24di24do" << 0 << "off refused" << Requests{{5, 250}, {5, 250}}
                                              << false << "";
        QTest::newRow("24di24do on step unanswered") << "24di24do" << 0 << "on silent"
                                                     << Requests{{5, 250}, {5, 250}} << false << "may have taken it";
        QTest::newRow("24di24do no latch 25") << "24di24do" << 24 << "" << Requests{} << false << "";
        QTest::newRow("4di4do latch 4") << "4di4do" << 3 << "" << Requests{{5, 253}, {5, 253}} << true << "";
        QTest::newRow("4di4do no latch 5") << "4di4do" << 4 << "" << Requests{} << false << "";
        QTest::newRow("12di12do latch 12") << "12di12do" << 11 << "" << Requests{{5, 261}, {5, 261}} << true << "";
    }

    // Reads the latch block first, then resets one latch under the row's fault. The reset part
    // checks the coil writes on the wire, the single outcome, its text, and what the link
    // supervision gets to hear.
    void latch_reads_and_reset_pulse()
    {
        QFETCH(QString, module);
        QFETCH(int, index);
        QFETCH(QString, fault);
        QFETCH(Requests, writes);
        QFETCH(bool, ok);
        QFETCH(QString, said);

        const DiModuleMap map = map_of(module);
        AnyRig rig(module);
        QVERIFY(rig.start());
        QVector<bool> latched(map.input_count, false);
        // Only the last input is marked, so a block that is read too short or shifted by one does
        // not compare equal.
        latched.last() = true;
        rig.dev.set_discrete(map.latch_status_addr, latched);
        QVector<quint16> counters(map.input_count, 0);
        // The largest register value has to arrive as 65535, which shows that latch counters are
        // read as unsigned.
        counters.last() = 0xFFFF;
        rig.dev.set_input(map.latch_counter_addr, counters);

        // The signal is given by name because the pointer is to the base class and the signal
        // belongs to the module's own worker.
        QSignalSpy states(rig.worker.get(), SIGNAL(latch_ready(QList<bool>)));
        QSignalSpy counts(rig.worker.get(), SIGNAL(latch_counter_ready(QList<int>)));
        QVERIFY(rig.call("read_latch_inputs"));
        QVERIFY(rig.call("read_latch_counters"));
        QCOMPARE(states.size(), 1);
        QCOMPARE(states.first().first().value<QList<bool>>(), QList<bool>(latched.begin(), latched.end()));
        QCOMPARE(counts.size(), 1);
        const QList<int> got = counts.first().first().value<QList<int>>();
        QCOMPARE(got.size(), map.input_count);
        QCOMPARE(got.last(), 65535);

        // These spies are set up after the latch reads, so their counts cover the reset alone.
        QSignalSpy done(rig.worker.get(), &PanelWorkerBase::write_done);
        QSignalSpy heard(rig.worker.get(), &PanelWorkerBase::write_heard);
        QSignalSpy errors(rig.worker.get(), &PanelWorkerBase::comm_error);
        std::atomic<int> coil_writes{0};
        Requests seen;
        std::mutex m;
        rig.dev.set_request_hook([&](int fc, int addr) {
            std::lock_guard<std::mutex> lock(m);
            seen.append({fc, addr});
            // Numbers the coil writes: 1 is the on step and 2 the off step. Other requests get 0
            // and so match no fault that belongs to a step.
            const int n = fc == 5 ? ++coil_writes : 0;
            const bool refused = (fault == QLatin1String("off refused") && n == 2)
                                 || (fault == QLatin1String("on refused") && n == 1);
            // The fault settings are worked out anew for each request. That is how a fault meant
            // for the on step is gone again when the off step arrives.
            rig.dev.set_exception(refused ? 4 : 0);
            rig.dev.set_silent((fault == QLatin1String("on silent") && n == 1) || fault == QLatin1String("silent"));
            rig.dev.set_reply_transaction_shift(fault == QLatin1String("on foreign") && n == 1 ? 5 : 0);
        });
        QVERIFY(rig.call("reset_latch_counter", index));
        // The hook refers to locals of this test, so it is removed once the reset has returned.
        // The faults are cleared with it.
        rig.dev.set_request_hook({});
        rig.dev.set_exception(0);
        rig.dev.set_silent(false);
        rig.dev.set_reply_transaction_shift(0);
        QCOMPARE(seen, writes);
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first().at(0).toInt(), int(DiLatchBlock::OpLatchReset));
        QCOMPARE(done.first().at(1).toBool(), ok);
        if (!said.isEmpty())
            QVERIFY2(done.first().at(2).toString().contains(said), qPrintable(done.first().at(2).toString()));
        // The reset is one request to the panel's count: what its last
        // write heard (a release answered after a silent on write is an
        // answer); nothing sent, nothing heard.
        QCOMPARE(heard.count(), writes.isEmpty() ? 0 : 1);
        // Something was heard unless both writes went unanswered. A refusal and an answer under
        // another transaction id count as heard, since the module did reply.
        if (!writes.isEmpty())
            QCOMPARE(heard.first().at(1).toBool(), fault != QLatin1String("silent"));
        QCOMPARE(errors.count(), 0);  // a write never takes the panel down
        // Done, or released after an on write that went in: the coil is off.
        if (ok || fault == QLatin1String("on foreign"))
            QCOMPARE(rig.dev.coils(map.latch_reset_coil_addr + index, 1).value(0), false);
    }

    void writes_refuse_before_sending_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<bool>("ppr");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("value");
        // Holds the register address at which the value must arrive: 800 plus the offset for a
        // mode, 810 plus the offset for a pulse count.
        QTest::addColumn<int>("lands_at");  // -1: refused, nothing sent

        QTest::newRow("8di mode DI2") << "8di" << false << 1 << 2 << 801;
        // Pulse counts from 1 to 10000 are taken. This row and the next write both ends, and the
        // two after them step just outside with 0 and 10001.
        QTest::newRow("8di ppr 1") << "8di" << true << 0 << 1 << 810;
        QTest::newRow("8di ppr 10000") << "8di" << true << 1 << 10000 << 811;
        QTest::newRow("8di ppr 0") << "8di" << true << 0 << 0 << -1;
        QTest::newRow("8di ppr 10001") << "8di" << true << 0 << 10001 << -1;
        // Mode 3 can be met when reading, where it ends up in the record, but it is not accepted
        // for writing; 0 to 2 are the modes a write may carry.
        QTest::newRow("8di mode 3") << "8di" << false << 0 << 3 << -1;
        // The 8DI has two counting inputs, so offset 2 is the first one out of range. On the 24DI,
        // with four of them, it is offset 4.
        QTest::newRow("8di offset 2") << "8di" << false << 2 << 1 << -1;
        // Input 6 is the fourth counting input of this module, at offset 3, hence 810 + 3 = 813.
        QTest::newRow("24di ppr DI6") << "24di" << true << 3 << 250 << 813;
        QTest::newRow("24di mode DI5") << "24di" << false << 2 << 2 << 802;
        QTest::newRow("24di mode 3") << "24di" << false << 0 << 3 << -1;
        QTest::newRow("24di offset 4") << "24di" << false << 4 << 1 << -1;
        QTest::newRow("48di ppr offset 1") << "48di" << true << 1 << 90 << 811;
        QTest::newRow("48di ppr 0") << "48di" << true << 1 << 0 << -1;
    }

    void writes_refuse_before_sending()
    {
        QFETCH(QString, module);
        QFETCH(bool, ppr);
        QFETCH(int, offset);
        QFETCH(int, value);
        QFETCH(int, lands_at);

        Rig rig(map_of(module));
        QVERIFY(rig.start());
        QSignalSpy done(&rig.worker, &PanelWorkerBase::write_done);
        RequestLog log(rig.dev);
        if (ppr)
            rig.worker.write_di_ppr(offset, value);
        else
            rig.worker.write_di_mode(offset, value);
        // An outcome is reported exactly once in either case, so whoever waits for it is not left
        // hanging by a refusal that never reached the bus.
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first().at(1).toBool(), lands_at >= 0);
        if (lands_at < 0) {
            QVERIFY(log.take().isEmpty());
            // A refusal made locally has to give a reason, as there is no answer from the module
            // to quote.
            QVERIFY(!done.first().at(2).toString().isEmpty());
        } else {
            // One single-register write and nothing else: the value is not read back afterwards.
            QCOMPARE(log.take(), (Requests{{6, lands_at}}));
            QCOMPARE(rig.dev.holding(lands_at, 1).value(0), quint16(value));
        }
    }

    void status_poll_reports_every_failure_and_the_recovery()
    {
        // The modules are walked in a loop and not as data rows; each turn has its own rig and
        // event list, so no link state carries over from one module to the next.
        for (const QString module : {QStringLiteral("2di"), QStringLiteral("8di"), QStringLiteral("24di"), QStringLiteral("48di")}) {
            const DiModuleMap map = map_of(module);
            Rig rig(map);
            QVERIFY(rig.start());
            QVector<bool> states(map.input_count, false);
            // Marking the last input makes the status text tell both the position and the length,
            // for example "status 7/8" on the 8DI.
            states.last() = true;
            rig.dev.set_discrete(map.status_addr, states);
            QList<QString> events;
            connect(&rig.worker, &PanelWorkerBase::comm_error, this, [&](const QString &) { events.append("error"); });
            connect(&rig.worker, &PanelWorkerBase::comm_recovered, this, [&] { events.append("recovered"); });
            connect(&rig.worker, &DigitalInputWorker::di_status_ready, this, [&](const QList<bool> &b) {
                events.append(QStringLiteral("status %1/%2").arg(b.indexOf(true)).arg(b.size()));
            });
            RequestLog log(rig.dev);
            rig.dev.set_exception(2);
            // The log's hook sets the exception from this list on each request, so the refusal
            // lasts as long as the pair is listed, and clearing the list ends it.
            log.refused = {{2, map.status_addr}};
            rig.worker.poll();   // refused: another module at this unit id
            rig.dev.set_silent(true);
            rig.worker.poll();   // no answer
            rig.dev.set_silent(false);
            log.refused.clear();
            rig.worker.poll();
            // One request per poll. A failed poll is not repeated on its own; the next call to
            // poll() is the next attempt.
            QCOMPARE(log.take(), (Requests{{2, 0}, {2, 0}, {2, 0}}));
            // Both failures are reported, not just the first. The recovery comes before the status
            // that proves it, so a panel can leave its error state before it shows the new inputs.
            QCOMPARE(events, (QList<QString>{"error", "error", "recovered",
                                             QStringLiteral("status %1/%2").arg(map.input_count - 1).arg(map.input_count)}));
        }
    }

    // Pulses per revolution: signed 16-bit on the four-input and universal
    // modules, unsigned on the input-only modules.
    void pulses_per_revolution_follow_the_modules_sign_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<int>("ppr");

        // The register holds 0x8000 in each row. Read as unsigned that is 32768, read as signed
        // 16-bit it is -32768, so this one value tells the two readings apart.
        QTest::newRow("2di") << "2di" << 32768;
        QTest::newRow("8di") << "8di" << 32768;
        QTest::newRow("24di") << "24di" << 32768;
        QTest::newRow("48di") << "48di" << 32768;
        QTest::newRow("12di12do") << "12di12do" << 32768;
        QTest::newRow("4di4do") << "4di4do" << -32768;
        QTest::newRow("pnp") << "pnp" << -32768;
        QTest::newRow("uio444") << "uio444" << -32768;
    }

    void pulses_per_revolution_follow_the_modules_sign()
    {
        QFETCH(QString, module);
        QFETCH(int, ppr);
        const DiModuleMap map = map_of(module);
        AnyRig rig(module);
        QVERIFY(rig.start());
        // Mode 3 reads nothing beyond mode and pulses per revolution.
        rig.dev.set_holding(map.mode_addr, QVector<quint16>(map.counting_offsets.size(), 3));
        // The same value goes to all offsets, so the check does not depend on where the first
        // counting channel lies.
        rig.dev.set_holding(map.ppr_addr, QVector<quint16>(map.counting_offsets.size(), 0x8000));
        // A connection by name is resolved at run time, which suits workers that declare the
        // signal in different classes. The type is written with its namespace so that it matches
        // the declared signature of the slot.
        connect(rig.worker.get(), SIGNAL(details_ready(orlune::DiDetails)), this, SLOT(deliver(orlune::DiDetails)));
        // The list belongs to the test object and outlives a data row, so records of the row
        // before are dropped first.
        _details.clear();
        QVERIFY(rig.call("poll_details"));
        QCOMPARE(_details.size(), 1);
        const DiDetail d = _details.first().value(map.counting_channels.first());
        QVERIFY(d.ppr.has_value());
        QCOMPARE(*d.ppr, ppr);
    }

    // A register answer shorter than asked cannot be decoded: the details
    // poll ends without a record, on every module.
    void a_short_answer_ends_the_details_poll_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("short_fc");
        QTest::addColumn<int>("short_addr");  // -1: nothing short, a record comes

        for (const QString &m : {QStringLiteral("2di"), QStringLiteral("8di"), QStringLiteral("24di"),
                                 QStringLiteral("48di"), QStringLiteral("4di4do"), QStringLiteral("pnp"),
                                 QStringLiteral("uio444")}) {
            const DiModuleMap map = map_of(m);
            // Mode 2 makes the poll read a counter of two registers, of which a single word
            // arrives.
            QTest::addRow("%s counter, one word", qPrintable(m)) << m << 2 << 4 << map.counter_addr;
            // Mode 1 makes the poll read the speed registers; a one-register answer that is short
            // holds nothing.
            QTest::addRow("%s speed, no word", qPrintable(m)) << m << 1 << 4 << map.rps_addr;
            QTest::addRow("%s mode, no word", qPrintable(m)) << m << 2 << 3 << map.mode_addr;
            // The counterpart that must succeed: no request has address -1, so no answer is cut
            // short and the record has to arrive.
            QTest::addRow("%s counter, whole", qPrintable(m)) << m << 2 << 4 << -1;
        }
    }

    void a_short_answer_ends_the_details_poll()
    {
        QFETCH(QString, module);
        QFETCH(int, mode);
        QFETCH(int, short_fc);
        QFETCH(int, short_addr);
        const DiModuleMap map = map_of(module);
        AnyRig rig(module);
        QVERIFY(rig.start());
        rig.dev.set_holding(map.mode_addr, QVector<quint16>(map.counting_offsets.size(), quint16(mode)));
        rig.dev.set_holding(map.ppr_addr, QVector<quint16>(map.counting_offsets.size(), 10));
        rig.dev.set_input(map.counter_addr, QVector<quint16>(2 * map.counting_offsets.size(), 7));
        // The setting is renewed on each request, so the reads before and after the chosen one are
        // answered in full.
        rig.dev.set_request_hook([&](int fc, int addr) { rig.dev.set_short_reply(fc == short_fc && addr == short_addr); });
        connect(rig.worker.get(), SIGNAL(details_ready(orlune::DiDetails)), this, SLOT(deliver(orlune::DiDetails)));
        QSignalSpy errors(rig.worker.get(), &PanelWorkerBase::comm_error);
        _details.clear();
        QVERIFY(rig.call("poll_details"));
        rig.dev.set_request_hook({});
        QCOMPARE(_details.size(), short_addr < 0 ? 1 : 0);
        // Both words of the counter are 7, which makes 7 * 65536 + 7 = 458759 whichever word comes
        // first. The word order is covered by the details rows further up.
        if (short_addr < 0)
            QCOMPARE(*_details.first().value(map.counting_channels.first()).counter, qint64(7) << 16 | 7);
        // The module did answer, so a reply that cannot be decoded is not reported as a failure of
        // the link.
        QCOMPARE(errors.count(), 0);
    }

    // A latch read that is refused or goes unanswered names the registers it
    // asked for; neither is an outage of the worker's.
    void latch_read_failures_name_their_registers_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("states");
        QTest::addColumn<QString>("counters");

        // The ranges run from the block's first number over the module's inputs: 48 inputs give
        // 10201 + 47 = 10248 and 30251 + 47 = 30298. On the universal module the block covers its
        // four digital inputs.
        QTest::newRow("2di") << "2di" << "10201-10202" << "30251-30252";
        QTest::newRow("8di") << "8di" << "10201-10208" << "30251-30258";
        QTest::newRow("4di4do") << "4di4do" << "10201-10204" << "30251-30254";
        QTest::newRow("pnp") << "pnp" << "10201-10204" << "30251-30254";
        QTest::newRow("12di12do") << "12di12do" << "10201-10212" << "30251-30262";
        QTest::newRow("24di") << "24di" << "10201-10224" << "30251-30274";
        QTest::newRow("24di24do") << "24di24do" << "10201-10224" << "30251-30274";
        QTest::newRow("48di") << "48di" << "10201-10248" << "30251-30298";
        QTest::newRow("uio444") << "uio444" << "10201-10204" << "30251-30254";
    }

    // Takes both latch reads through a refusal, then through silence, and then lets one succeed.
    // The error and recovery spies stay connected throughout, so the zero counts at the end hold
    // for the whole sequence.
    void latch_read_failures_name_their_registers()
    {
        QFETCH(QString, module);
        QFETCH(QString, states);
        QFETCH(QString, counters);
        AnyRig rig(module);
        QVERIFY(rig.start());
        QSignalSpy errors(rig.worker.get(), &PanelWorkerBase::comm_error);
        QSignalSpy recovered(rig.worker.get(), &PanelWorkerBase::comm_recovered);
        QSignalSpy refusals(rig.worker.get(), &PanelWorkerBase::read_refused);
        QSignalSpy unanswered(rig.worker.get(), &PanelWorkerBase::request_unanswered);
        // An exception reply is a refusal of the block, with its tag: no
        // failure of the link.
        rig.dev.set_exception(2);
        QVERIFY(rig.call("read_latch_inputs"));
        QVERIFY(rig.call("read_latch_counters"));
        rig.dev.set_exception(0);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(refusals.count(), 2);
        // The first argument tells which block was concerned, so a panel can mark that block
        // alone. The second is the text that has to name the registers.
        QCOMPARE(refusals.at(0).at(0).toInt(), int(DigitalRead::LatchedStates));
        QVERIFY2(refusals.at(0).at(1).toString().contains(states), qPrintable(refusals.at(0).at(1).toString()));
        QCOMPARE(refusals.at(1).at(0).toInt(), int(DigitalRead::LatchCounters));
        QVERIFY2(refusals.at(1).at(1).toString().contains(counters), qPrintable(refusals.at(1).at(1).toString()));
        // No answer is told to the panel, whose count of its requests judges
        // it, naming the registers: the worker declares no outage for it.
        rig.dev.set_silent(true);
        QVERIFY(rig.call("read_latch_inputs"));
        QVERIFY(rig.call("read_latch_counters"));
        rig.dev.set_silent(false);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(unanswered.count(), 2);
        QCOMPARE(unanswered.at(0).at(0).toInt(), int(DigitalRead::LatchedStates));
        QVERIFY2(unanswered.at(0).at(1).toString().contains(states), qPrintable(unanswered.at(0).at(1).toString()));
        QCOMPARE(unanswered.at(1).at(0).toInt(), int(DigitalRead::LatchCounters));
        QVERIFY2(unanswered.at(1).at(1).toString().contains(counters), qPrintable(unanswered.at(1).at(1).toString()));
        // The next good reads deliver, with no outage of the worker's to end.
        connect(rig.worker.get(), SIGNAL(latch_counter_ready(QList<int>)), this, SLOT(note_counters()));
        _order.clear();
        QVERIFY(rig.call("read_latch_counters"));
        QCOMPARE(_order, QStringList{QStringLiteral("counters")});
        // A recovery would announce the end of an outage, and none was declared for the refusals
        // or the silence.
        QCOMPARE(recovered.count(), 0);
        QCOMPARE(errors.count(), 0);
    }

    // A mode or pulses-per-revolution write that fails on the bus reaches the
    // link supervision (comm_error before write_done) on the 4DI/4DO, PNP and
    // universal modules only.
    void failed_configuration_writes_reach_the_link_state_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<bool>("comm_error");

        QTest::newRow("4di4do") << "4di4do" << true;
        QTest::newRow("pnp") << "pnp" << true;
        QTest::newRow("uio444") << "uio444" << true;
        QTest::newRow("2di") << "2di" << false;
        QTest::newRow("8di") << "8di" << false;
        QTest::newRow("24di") << "24di" << false;
        QTest::newRow("48di") << "48di" << false;
        QTest::newRow("12di12do") << "12di12do" << false;
    }

    void failed_configuration_writes_reach_the_link_state()
    {
        QFETCH(QString, module);
        QFETCH(bool, comm_error);
        const DiModuleMap map = map_of(module);
        AnyRig rig(module);
        QVERIFY(rig.start());
        // The configuration slots take an offset into the block, not an input number.
        const int offset = map.counting_offsets.first();
        // Both signals write into one list, so the comparison covers their order as well as their
        // number.
        QStringList order;
        connect(rig.worker.get(), &PanelWorkerBase::comm_error, this, [&](const QString &t) { order << "error " + t; });
        connect(rig.worker.get(), &PanelWorkerBase::write_done, this,
                [&](int, bool ok, const QString &) { order << QStringLiteral("done %1").arg(ok); });
        // No request log is in place yet, so this setting holds for both writes below.
        rig.dev.set_exception(4);
        QVERIFY(rig.call("write_di_mode", offset, 1));
        QVERIFY(rig.call("write_di_ppr", offset, 100));
        rig.dev.set_exception(0);
        // The refusal in the write's own words: what it was, which register.
        QStringList expected, register_said;
        // The pairs stand in the order in which the two writes were made above. With the link
        // state involved a write gives two entries, the error and then the outcome, which makes
        // four in all; otherwise there are two.
        for (const auto &[reg, what] : {std::pair{map.mode_addr, QStringLiteral("the mode")},
                                        std::pair{map.ppr_addr, QStringLiteral("the pulses per revolution")}}) {
            if (comm_error) {
                expected << QStringLiteral("error The write of %1 of input ").arg(what);
                // Holding register numbers start at 40001, so mode address 800 at offset 0 is told
                // as 40801 and pulse count address 810 as 40811.
                register_said << QStringLiteral("(holding register %1) was refused: Modbus exception 4")
                                     .arg(40001 + reg + offset);
            }
            expected << "done 0";
            // An outcome entry has no register to check; the empty text is contained in any
            // string, so the comparison passes there.
            register_said << QString();
        }
        QCOMPARE(order.size(), expected.size());
        for (int i = 0; i < order.size(); ++i)
            QVERIFY2(order[i].startsWith(expected[i]) && order[i].contains(register_said[i]), qPrintable(order[i]));
        // A good write is not read back.
        RequestLog log(rig.dev);
        // The exception has been cleared, so this write is accepted. The log shows a single write
        // at the mode register and no read behind it.
        QVERIFY(rig.call("write_di_mode", offset, 2));
        QCOMPARE(log.take(), (Requests{{6, map.mode_addr + offset}}));
    }

    // A mode or pulses-per-revolution write that did not go through is told
    // in that write's words by what it drew: refused, it did not go in;
    // answered with what is not valid (another transaction's answer, an echo
    // of another write), or not at all, the module may have taken it. Where
    // the failure also reaches the link state, it carries the same words.
    void a_failed_configuration_write_is_told_by_what_it_drew_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<bool>("mode");     // the mode's write, else the pulses per revolution's
        QTest::addColumn<QString>("fault");  // refused, transaction, echo, silent, dropped
        // The texts are compared from their beginning, so a row may stop before a part that
        // varies.
        QTest::addColumn<QString>("words");  // how the message starts
        // The input whose registers are first in the block: input 25 on the 48DI.
        const QString not_valid =
            QStringLiteral("The module's answer to the write of the %1 of input %2 (holding register %3) was not valid (%4");
        QTest::newRow("8DI mode refused")
            << "8di" << true << "refused"
            << "The write of the mode of input 1 (holding register 40801) was refused: Modbus exception 4: Server device "
               "failure.";
        // The expected text ends just before the transaction number, which depends on how many
        // requests went before.
        QTest::newRow("8DI pulses per revolution, another transaction's answer")
            << "8di" << false << "transaction"
            << not_valid.arg(QStringLiteral("pulses per revolution"), QStringLiteral("1"), QStringLiteral("40811"),
                             QStringLiteral("Reply for transaction "));
        // The common text leaves its bracket open after the reason. This row closes it and goes on
        // to the remark that the module may have taken the write.
        QTest::newRow("48DI mode, an echo of another write")
            << "48di" << true << "echo"
            << not_valid.arg(QStringLiteral("mode"), QStringLiteral("25"), QStringLiteral("40801"),
                             QStringLiteral("Reply to the write does not match the request), so it may have taken it."));
        QTest::newRow("4DI/4DO pulses per revolution unanswered")
            << "4di4do" << false << "silent"
            << "The module did not answer the write of the pulses per revolution of input 1 (holding register 40811), "
               "so it may have taken it.";
        // The link ends once the frame is in: no time-out, and the module
        // may have taken it.
        QTest::newRow("2DI pulses per revolution, the link ended after the frame went out")
            << "2di" << false << "dropped"
            << "The link ended before the module answered the write of the pulses per revolution of input 1 (holding "
               "register 40811: The remote host closed the connection), so it may have taken it.";
        QTest::newRow("universal mode, the link ended after the frame went out")
            << "uio444" << true << "dropped"
            << "The link ended before the module answered the write of the mode of input 1 (holding register 40801: "
               "The remote host closed the connection), so it may have taken it.";
        QTest::newRow("universal mode, another transaction's answer")
            << "uio444" << true << "transaction"
            << not_valid.arg(QStringLiteral("mode"), QStringLiteral("1"), QStringLiteral("40801"),
                             QStringLiteral("Reply for transaction "));
    }
    void a_failed_configuration_write_is_told_by_what_it_drew()
    {
        QFETCH(QString, module);
        QFETCH(bool, mode);
        QFETCH(QString, fault);
        QFETCH(QString, words);
        AnyRig rig(module);
        QVERIFY(rig.start());
        const int offset = map_of(module).counting_offsets.first();
        QSignalSpy done(rig.worker.get(), &PanelWorkerBase::write_done);
        QSignalSpy errors(rig.worker.get(), &PanelWorkerBase::comm_error);
        // Each setting is derived from the one fault name, so a row switches on one fault and
        // leaves the others off.
        rig.dev.set_exception(fault == QLatin1String("refused") ? 4 : 0);
        rig.dev.set_reply_transaction_shift(fault == QLatin1String("transaction") ? 5 : 0);
        rig.dev.set_echo_fault(fault == QLatin1String("echo") ? LoopbackDevice::EchoFault::Address
                                                              : LoopbackDevice::EchoFault::None);
        rig.dev.set_silent(fault == QLatin1String("silent"));
        // The link is dropped on function 6, the single-register write, so the connection made in
        // start() stands until the frame under test arrives.
        if (fault == QLatin1String("dropped"))
            rig.dev.set_drop_on_request([](int fc, int) { return fc == 6; });
        // Mode 1 and 360 pulses are both within range. A value out of range would be turned down
        // locally and the fault would never come into play.
        QVERIFY(rig.call(mode ? "write_di_mode" : "write_di_ppr", offset, mode ? 1 : 360));
        QCOMPARE(done.count(), 1);
        QCOMPARE(done[0][1].toBool(), false);
        const QString told = done[0][2].toString();
        QVERIFY2(told.startsWith(words), qPrintable(told));
        // A refusal is definite, so it must not leave the outcome open. With the other faults the
        // value may be in the module, and the text has to say so.
        QCOMPARE(told.contains(QStringLiteral("may have taken it")), fault != QLatin1String("refused"));
        // The 4DI/4DO and universal modules tell the link state too.
        QCOMPARE(errors.isEmpty(), module != QLatin1String("4di4do") && module != QLatin1String("uio444"));
        // The constant view keeps the loop from detaching the spy's list. The text must equal the
        // outcome's word for word, not merely resemble it.
        for (const QList<QVariant> &error : std::as_const(errors))
            QCOMPARE(error[0].toString(), told);
    }

public Q_SLOTS:
    // These slots are public on purpose: Qt Test runs private slots without arguments as test
    // functions, and note_counters would then be taken for one.
    void deliver(const orlune::DiDetails &d) { _details.append(d); }
    void note_counters() { _order.append(QStringLiteral("counters")); }

private:
    // Filled through the two slots above and kept across data rows, so a test has to clear the
    // list it uses before it triggers a read.
    QList<DiDetails> _details;
    QStringList _order;
};

// The class with its Q_OBJECT macro stands in a source file and not in a header, so the generated
// meta-object code has to be included below it for the slots to be found and linked.
QTEST_MAIN(TestDigitalInputWorker)
#include "test_digital_input_worker.moc"
