// The ON/OFF delay block as every module that has one reads and writes it,
// against a loopback device: which requests go out when the ON block is
// refused, silent or good, what a stop does to a batch under way, and what
// the texts call the delays and their channels.
// The workers run their slots in the test thread; the device serves from
// its own, so a call's requests and signals have all happened when it returns.

#include "loopback_device.h"

#include "panels/common/link_words.h"
#include "panels/digital/panel_12di12do_worker.h"
#include "panels/digital/panel_24di24do_worker.h"
#include "panels/digital/panel_24do_worker.h"
#include "panels/digital/panel_2do_worker.h"
#include "panels/digital/panel_4di4do_pnp_worker.h"
#include "panels/digital/panel_4di4do_worker.h"
#include "panels/digital/panel_8do_worker.h"
#include "panels/uio/panel_uio444_worker.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

using namespace orlune;
using orlune::test::LoopbackDevice;

namespace {

constexpr int UNIT = 3;
constexpr int FC3 = 3;
constexpr int FC6 = 6;

using Factory = std::function<PanelWorkerBase *()>;

struct Module {
    QString name;
    Factory make;
    const char *read_slot;
    const char *ready_signal;
    int count;
    QString delay_noun;    // "relay delays" / "alarm delays"
    QString channel_noun;  // what a write text calls channel 1
    // A read the module answered without the delays is a refusal
    // (read_refused), not a failed read (comm_error).
    bool names_refusals = false;
    // The tag a refusal or a silence of the delays goes under.
    int tag = RelayDelayBlock::READ_TAG;
};

QList<Module> modules()
{
    return {
        {QStringLiteral("24DO"), [] { return new Do24ModbusWorker; }, "read_relay_delay",
         SIGNAL(relay_delay_ready(QList<orlune::ChannelDelay>)), 24, QStringLiteral("relay delays"),
         QStringLiteral("output 1"), true},
        {QStringLiteral("24DI/24DO"), [] { return new Di24d24ModbusWorker; }, "read_relay_delay",
         SIGNAL(relay_delay_ready(QList<orlune::ChannelDelay>)), 24, QStringLiteral("relay delays"),
         QStringLiteral("output 1"), true},
        {QStringLiteral("4DI/4DO"), [] { return new Di4DoWorker; }, "read_relay_delay",
         SIGNAL(relay_delay_ready(QList<orlune::ChannelDelay>)), 4, QStringLiteral("relay delays"),
         QStringLiteral("relay 1"), true},
        {QStringLiteral("12DI/12DO"), [] { return new Dido12ModbusWorker; }, "read_relay_delay",
         SIGNAL(relay_delay_ready(QList<orlune::ChannelDelay>)), 12, QStringLiteral("relay delays"),
         QStringLiteral("output 1"), true},
        {QStringLiteral("universal"), [] { return new Uio444Worker; }, "read_alarm_delay",
         SIGNAL(alarm_delay_ready(QList<orlune::ChannelDelay>)), 4, QStringLiteral("alarm delays"),
         QStringLiteral("analog input 1"), true, int(AiBlock::AlarmDelays)},
    };
}

// A worker of no module whose delay block ends a batch at a stop: what the
// rule does when a module has it.
class StopEndsBatchWorker : public PanelWorkerBase {
    Q_OBJECT
public:
    StopEndsBatchWorker() : _delays(4, 400, 450, QStringLiteral("output"))
    {
        RelayDelayBlock::WriteRules rules;
        rules.stop_ends_batch = true;
        _delays.set_write_rules(rules);
    }
    const RelayDelayBlock &delay_block() const { return _delays; }

public Q_SLOTS:
    void write_relay_delay(const QList<orlune::ChannelDelay> &configs)
    {
        const QString error = _delays.write_all(*this, configs);
        report_write(1, error.isEmpty(), error);
    }

protected:
    bool poll_step(int) override { return true; }

private:
    RelayDelayBlock _delays;
};

// A module whose delays are written through the block, and the rule its
// traits hold for a stop while a batch runs.
struct Writer {
    QString name;
    Factory make;
    const char *write_slot;
    int count;
    std::function<RelayDelayBlock::WriteRules(PanelWorkerBase *)> rules;
};

template <class W>
std::function<RelayDelayBlock::WriteRules(PanelWorkerBase *)> rules_of()
{
    return [](PanelWorkerBase *w) { return static_cast<W *>(w)->delay_block().write_rules(); };
}

QList<Writer> writers()
{
    const char *relay = "write_relay_delay";
    return {
        {QStringLiteral("24DO"), [] { return new Do24ModbusWorker; }, relay, 24, rules_of<Do24ModbusWorker>()},
        {QStringLiteral("2DO"), [] { return new Do2ModbusWorker; }, relay, 2, rules_of<Do2ModbusWorker>()},
        {QStringLiteral("8DO"), [] { return new Do8ModbusWorker; }, relay, 8, rules_of<Do8ModbusWorker>()},
        {QStringLiteral("4DI/4DO"), [] { return new Di4DoWorker; }, relay, 4, rules_of<Di4DoWorker>()},
        {QStringLiteral("PNP"), [] { return new Di4DoPnpWorker; }, relay, 4, rules_of<Di4DoPnpWorker>()},
        {QStringLiteral("12DI/12DO"), [] { return new Dido12ModbusWorker; }, relay, 12, rules_of<Dido12ModbusWorker>()},
        {QStringLiteral("24DI/24DO"), [] { return new Di24d24ModbusWorker; }, relay, 24,
         rules_of<Di24d24ModbusWorker>()},
        {QStringLiteral("universal"), [] { return new Uio444Worker; }, "write_alarm_delay", 4, rules_of<Uio444Worker>()},
        {QStringLiteral("a block whose stop ends its batch"), [] { return new StopEndsBatchWorker; }, relay, 4,
         rules_of<StopEndsBatchWorker>()},
    };
}

enum class OnReply { Good, Refused, Silent, NoLink };

struct Rig {
    std::mutex mutex;
    QList<QPair<int, int>> requests;
    LoopbackDevice device{LoopbackDevice::Framing::Tcp, UNIT};
    ModbusClientPtr client;
    std::unique_ptr<PanelWorkerBase> worker;

    explicit Rig(const Module &m) : worker(m.make()) {}
    ~Rig()
    {
        if (client)
            client->close();
    }
    bool open(int count)
    {
        if (!device.start())
            return false;
        QVector<quint16> on, off;
        for (int i = 0; i < count; ++i) {
            on.append(quint16(10 + i));
            off.append(quint16(60000 + i));
        }
        device.set_holding(400, on);
        device.set_holding(450, off);
        device.set_request_hook([this](int fc, int addr) {
            std::lock_guard<std::mutex> lock(mutex);
            requests.append({fc, addr});
        });
        client = make_modbus_client(device.link(0.3));
        if (!client || !client->connect())
            return false;
        worker->configure(client, UNIT, 1);
        return true;
    }
    QList<QPair<int, int>> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return requests;
    }
};

} // namespace

class TestRelayDelayBlock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qRegisterMetaType<QList<ChannelDelay>>(); }

    void a_read_sends_the_off_block_unless_the_link_failed_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<int>("reply");
        QTest::addColumn<bool>("off_sent");
        QTest::addColumn<bool>("delays");
        const QList<Module> all = modules();
        for (int m = 0; m < all.size(); ++m) {
            const QByteArray n = all[m].name.toUtf8();
            QTest::newRow(n + " good") << m << int(OnReply::Good) << true << true;
            // A refused ON block is no reason to keep the OFF request back;
            // the read is a refusal, not a failed one.
            QTest::newRow(n + " refused") << m << int(OnReply::Refused) << true << false;
            // A silent module or a dead link would only double the wait.
            QTest::newRow(n + " silent") << m << int(OnReply::Silent) << false << false;
            QTest::newRow(n + " no link") << m << int(OnReply::NoLink) << false << false;
        }
    }

    void a_read_sends_the_off_block_unless_the_link_failed()
    {
        QFETCH(int, module);
        QFETCH(int, reply);
        QFETCH(bool, off_sent);
        QFETCH(bool, delays);
        const Module m = modules()[module];
        Rig rig(m);
        QVERIFY(rig.open(m.count));
        switch (OnReply(reply)) {
        case OnReply::Good:
            break;
        case OnReply::Refused:
            rig.device.set_refusal([](int fc, int addr) { return fc == FC3 && addr == 400 ? 2 : 0; });
            break;
        case OnReply::Silent:
            rig.device.set_silent(true);
            break;
        case OnReply::NoLink:
            rig.client->close();
            break;
        }
        QSignalSpy errors(rig.worker.get(), &PanelWorkerBase::comm_error);
        QSignalSpy refusals(rig.worker.get(), &PanelWorkerBase::read_refused);
        QSignalSpy unanswered(rig.worker.get(), &PanelWorkerBase::request_unanswered);
        QSignalSpy ready(rig.worker.get(), m.ready_signal);
        QVERIFY(QMetaObject::invokeMethod(rig.worker.get(), m.read_slot, Qt::DirectConnection));

        QList<QPair<int, int>> expected;
        if (OnReply(reply) != OnReply::NoLink)
            expected.append({FC3, 400});
        if (off_sent)
            expected.append({FC3, 450});
        QCOMPARE(rig.taken(), expected);
        QCOMPARE(ready.size(), delays ? 1 : 0);
        // The relay delays' workers and the universal module's alarm delays
        // name a refusal apart from a lost link. A read left unanswered is
        // no failed read of the worker's: it goes to the panel alone, whose
        // count of its requests weighs it (one time-out is no loss).
        const bool refusal = OnReply(reply) == OnReply::Refused && m.names_refusals;
        const bool silence = OnReply(reply) == OnReply::Silent || OnReply(reply) == OnReply::NoLink;
        QCOMPARE(errors.size(), delays || refusal || silence ? 0 : 1);
        QCOMPARE(refusals.size(), refusal ? 1 : 0);
        QCOMPARE(unanswered.size(), silence ? 1 : 0);
        if (delays) {
            const auto got = ready.first().first().value<QList<ChannelDelay>>();
            QCOMPARE(got.size(), m.count);
            QCOMPARE(got.last().on_delay, 10 + m.count - 1);
            QCOMPARE(got.last().off_delay, 60000 + m.count - 1);
            return;
        }
        if (refusal)
            QCOMPARE(refusals.first().first().toInt(), m.tag);
        if (silence)
            QCOMPARE(unanswered.first().first().toInt(), m.tag);
        const QString text = (refusal ? refusals.first().at(1) : silence ? unanswered.first().at(1)
                                                                         : errors.first().first())
                                 .toString();
        QVERIFY2(text.contains(m.delay_noun), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("40401")), qPrintable(text));
    }

    // A Write pressed while a delay Read is on the bus waits for both of the
    // Read's blocks: the ON and the OFF delays shown together were read
    // together, never one from before the write beside one from after it.
    void a_write_pressed_during_a_read_waits_for_both_blocks_data()
    {
        QTest::addColumn<int>("module");
        const QList<Module> all = modules();
        for (int m = 0; m < all.size(); ++m)
            QTest::newRow(all[m].name.toUtf8()) << m;
    }

    void a_write_pressed_during_a_read_waits_for_both_blocks()
    {
        QFETCH(int, module);
        const Module m = modules()[module];
        Rig rig(m);
        QVERIFY(rig.open(m.count));
        QSignalSpy ready(rig.worker.get(), m.ready_signal);
        PanelWorkerBase *w = rig.worker.get();
        // Pressed before the Read's first answer came: the worker meets it
        // before the OFF block's request.
        w->post_click(1, ClickKind::Write, [w] { w->client()->write_register(400, 7, UNIT); });
        QVERIFY(QMetaObject::invokeMethod(w, m.read_slot, Qt::DirectConnection));
        QCOMPARE(rig.taken(), (QList<QPair<int, int>>{{FC3, 400}, {FC3, 450}}));
        QCOMPARE(ready.size(), 1);
        QCOMPARE(ready.first().first().value<QList<ChannelDelay>>().first().on_delay, 10);
        // The Write goes out right after.
        QTRY_COMPARE_WITH_TIMEOUT(rig.taken().size(), 3, 5000);
        QCOMPARE(rig.taken().last(), (QPair<int, int>{FC6, 400}));
        QCOMPARE(w->pressed_writes_pending(), 0);
    }

    // A change of how the worker encodes its values (a data type) posted
    // before a pressed Write goes first: the Write never overtakes it, so
    // its value goes out in the type chosen before it was pressed.
    void a_write_never_goes_by_a_setting_posted_before_it()
    {
        const Module m = modules().first();
        Rig rig(m);
        QVERIFY(rig.open(m.count));
        PanelWorkerBase *w = rig.worker.get();
        QStringList order;
        w->post_click(1, ClickKind::Setting, [&order] { order << QStringLiteral("setting"); });
        w->post_click(1, ClickKind::Write, [w, &order] {
            order << QStringLiteral("write");
            w->client()->write_register(400, 7, UNIT);
        });
        QVERIFY(QMetaObject::invokeMethod(w, m.read_slot, Qt::DirectConnection));
        QCOMPARE(rig.taken(), (QList<QPair<int, int>>{{FC3, 400}, {FC3, 450}}));
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 2, 5000);
        QCOMPARE(order, (QStringList{QStringLiteral("setting"), QStringLiteral("write")}));
        QCOMPARE(w->pressed_writes_pending(), 0);
    }

    // A detach or a scan stops the worker while the delay dialog's batch is
    // on the bus. Every module here runs a batch that has begun to its
    // success or its first failure, so the module never keeps half of the
    // new delays (one channel's ON delay without its OFF delay) and the
    // answer is the whole batch's; a block whose rule ends the batch at a
    // stop stops before the next register and says where.
    void a_stop_during_a_batch_as_the_module_s_delay_rules_say_data()
    {
        QTest::addColumn<int>("writer");
        QTest::addColumn<bool>("stop_ends_batch");
        const QList<Writer> all = writers();
        for (int w = 0; w < all.size(); ++w)
            QTest::newRow(all[w].name.toUtf8()) << w << (w == all.size() - 1);
    }

    void a_stop_during_a_batch_as_the_module_s_delay_rules_say()
    {
        QFETCH(int, writer);
        QFETCH(bool, stop_ends_batch);
        const Writer m = writers()[writer];
        Rig rig(Module{m.name, m.make});
        QVERIFY(rig.open(m.count));
        QCOMPARE(m.rules(rig.worker.get()).stop_ends_batch, stop_ends_batch);
        // The stop comes while the batch's first register is on the bus.
        PanelWorkerBase *worker = rig.worker.get();
        std::atomic_int writes{0};
        rig.device.set_request_hook([worker, &writes](int fc, int) {
            if (fc == FC6 && writes.fetch_add(1) == 0)
                worker->request_stop();
        });
        QList<ChannelDelay> configs;
        for (int i = 0; i < m.count; ++i)
            configs.append({100 + i, 200 + i});
        QSignalSpy done(worker, &PanelWorkerBase::write_done);
        QVERIFY(QMetaObject::invokeMethod(worker, m.write_slot, Qt::DirectConnection,
                                          Q_ARG(QList<orlune::ChannelDelay>, configs)));
        QCOMPARE(done.size(), 1);
        const QString answer = done[0][2].toString();
        QVector<quint16> on, off;
        for (int i = 0; i < m.count; ++i) {
            // Without the stop rule every register holds the new value; with
            // it only the first register was written.
            const bool written_on = !stop_ends_batch || i == 0;
            on.append(quint16(written_on ? 100 + i : 10 + i));
            off.append(quint16(stop_ends_batch ? 60000 + i : 200 + i));
        }
        QCOMPARE(rig.device.holding(400, m.count), on);
        QCOMPARE(rig.device.holding(450, m.count), off);
        QCOMPARE(done[0][1].toBool(), !stop_ends_batch);
        QCOMPARE(writes.load(), stop_ends_batch ? 1 : 2 * m.count);
        if (stop_ends_batch)
            QVERIFY2(answer.contains(QStringLiteral("stopped before the OFF delay of output 1")), qPrintable(answer));
        else
            QVERIFY2(answer.contains(QStringLiteral("were written")), qPrintable(answer));

        // Stopped, the worker writes nothing more until a new session.
        QVERIFY(QMetaObject::invokeMethod(worker, m.write_slot, Qt::DirectConnection,
                                          Q_ARG(QList<orlune::ChannelDelay>, configs)));
        QCOMPARE(done.size(), 2);
        QVERIFY(!done[1][1].toBool());
        QCOMPARE(writes.load(), stop_ends_batch ? 1 : 2 * m.count);
        // The refusal is the block's, for the list and for one channel: it
        // says so in the one wording of a panel that holds no link (the
        // universal module's worker refuses before its block, in its own).
        if (QByteArray(m.write_slot) != "write_relay_delay")
            return;
        const QString no_link = link_state_words(LinkState::NoLink).text;
        QCOMPARE(done[1][2].toString(), no_link);
        if (stop_ends_batch)
            return;
        QVERIFY(QMetaObject::invokeMethod(worker, "write_single_relay_delay", Qt::DirectConnection, Q_ARG(int, 0),
                                          Q_ARG(int, 1), Q_ARG(int, 2)));
        QCOMPARE(done.size(), 3);
        QVERIFY(!done[2][1].toBool());
        QCOMPARE(done[2][2].toString(), no_link);
        QCOMPARE(writes.load(), 2 * m.count);
    }

    // Every text of a write speaks of the block's own delays and channels:
    // the universal module's alarm delays are never relay delays of outputs.
    void write_texts_take_the_block_nouns_data()
    {
        QTest::addColumn<int>("module");
        const QList<Module> all = modules();
        for (int m = 0; m < all.size(); ++m)
            QTest::newRow(all[m].name.toUtf8()) << m;
    }

    void write_texts_take_the_block_nouns()
    {
        QFETCH(int, module);
        const Module m = modules()[module];
        Rig rig(m);
        QVERIFY(rig.open(m.count));
        QSignalSpy done(rig.worker.get(), &PanelWorkerBase::write_done);
        const char *single = m.read_slot == QByteArray("read_alarm_delay") ? "write_alarm_delay_single"
                                                                            : "write_single_relay_delay";
        // Out of range: refused before anything is written.
        QVERIFY(QMetaObject::invokeMethod(rig.worker.get(), single, Qt::DirectConnection, Q_ARG(int, 0),
                                          Q_ARG(int, 70000), Q_ARG(int, 0)));
        // No such channel.
        QVERIFY(QMetaObject::invokeMethod(rig.worker.get(), single, Qt::DirectConnection, Q_ARG(int, m.count),
                                          Q_ARG(int, 1), Q_ARG(int, 1)));
        QCOMPARE(done.size(), 2);
        QVERIFY(rig.taken().isEmpty());
        const QString range = done[0][2].toString();
        const QString index = done[1][2].toString();
        QVERIFY2(range.contains(m.channel_noun), qPrintable(range));
        QVERIFY2(index.contains(m.channel_noun.chopped(1) + QString::number(m.count + 1)), qPrintable(index));
        if (m.delay_noun.startsWith(QStringLiteral("alarm"))) {
            for (const QString &t : {range, index}) {
                QVERIFY2(!t.contains(QStringLiteral("relay"), Qt::CaseInsensitive), qPrintable(t));
                QVERIFY2(!t.contains(QStringLiteral("output"), Qt::CaseInsensitive), qPrintable(t));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestRelayDelayBlock)
#include "test_relay_delay_block.moc"
