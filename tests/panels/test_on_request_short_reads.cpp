// The latched-input dialog of every module with latched digital inputs,
// against a loopback module that answers the latched states or the latch
// counters in good order but with fewer values than asked: the dialog shows
// the values that came and the rest as not latched or 0, and the panel keeps
// its link (no comm_lost, still polling). A refused answer (an exception
// reply) keeps the link too: the dialog shows that block unknown ("--").
// A corrupt answer to the same read is still a lost link, and the dialog
// keeps what it showed.
//
// A good latch read during an outage ends it (comm_recovered after the
// read's data) only on the modules whose latch reads do so; on the others it
// delivers its data alone, and the outage is the status poll's to end. The
// host hears of the end once. The relay delay reads take a short answer as
// a refused read: the link stays, no delays go out and the delay dialog
// shows them unknown; the universal module's alarm delays still take it as
// a failed read (the link is lost and the dialog keeps what it showed).
//
// Only the read under test is cut short, refused or damaged; every other
// request of the panel gets its whole answer.

#include "loopback_device.h"
#include "recorded_boxes.h"
#include "window_fixture.h"

#include "modbus/link_description.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/common/digital_input_panel.h"
#include "panels/digital/panel_12di12do.h"
#include "panels/digital/panel_24di.h"
#include "panels/digital/panel_24di24do.h"
#include "panels/digital/panel_2di.h"
#include "panels/digital/panel_48di.h"
#include "panels/digital/panel_4di4do.h"
#include "panels/digital/panel_4di4do_pnp.h"
#include "panels/digital/panel_8di.h"
#include "panels/uio/panel_uio444.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

using namespace orlune;
using orlune::test::LoopbackDevice;

namespace {

constexpr int UNIT = 6;
constexpr int FC_READ_COILS = 1;
constexpr int FC_READ_DISCRETE = 2;
constexpr int FC_READ_HOLDING = 3;
constexpr int FC_READ_INPUT = 4;
constexpr int LATCHED_ADDR = 200;
constexpr int COUNTER_ADDR = 250;
constexpr int ON_DELAY_ADDR = 400;
constexpr int OFF_DELAY_ADDR = 450;
constexpr int TIMEOUT_MS = 5000;

// One request of the panel, by function code and start address.
constexpr int request_key(int fc, int addr) { return fc * 100000 + addr; }
constexpr int LATCHED_STATES = request_key(FC_READ_DISCRETE, LATCHED_ADDR);
constexpr int LATCH_COUNTERS = request_key(FC_READ_INPUT, COUNTER_ADDR);

// A module panel with latched inputs, and how many it has.
struct Module {
    std::function<HostPanel *()> make;
    int channels = 0;
};

template <class P>
Module module_of(int channels)
{
    return {[] { return static_cast<HostPanel *>(new P); }, channels};
}

const std::map<QString, Module> &modules()
{
    static const std::map<QString, Module> table = {
        {QStringLiteral("2di"), module_of<Di2Panel>(2)},
        {QStringLiteral("8di"), module_of<Di8Panel>(8)},
        {QStringLiteral("24di"), module_of<Di24Panel>(24)},
        {QStringLiteral("48di"), module_of<Di48Panel>(48)},
        {QStringLiteral("4di4do"), module_of<Dido4Panel>(4)},
        {QStringLiteral("4di4do_pnp"), module_of<Dido4PnpPanel>(4)},
        {QStringLiteral("12di12do"), module_of<Dido12Panel>(12)},
        {QStringLiteral("24di24do"), module_of<Di24d24Panel>(24)},
        {QStringLiteral("uio444"), module_of<Uio444_20maPanel>(4)},
    };
    return table;
}

// The modules with ON/OFF delays (of their relays, or of their analog
// alarms on the universal module) and how many channels have them.
const std::map<QString, Module> &delay_modules()
{
    static const std::map<QString, Module> table = [] {
        std::map<QString, Module> t;
        for (const char *name : {"4di4do", "4di4do_pnp", "12di12do", "24di24do", "uio444"})
            t.emplace(QString::fromLatin1(name), modules().at(QString::fromLatin1(name)));
        return t;
    }();
    return table;
}

// What the module makes of the read under test.
enum class Answer { Whole, Short, Refused, Corrupt };

// What a worker emitted, in its own thread, in order.
class Events : public QObject {
    Q_OBJECT
public:
    QString take()
    {
        std::lock_guard<std::mutex> lock(_mutex);
        return std::exchange(_events, {}).join(QLatin1Char(' '));
    }
public Q_SLOTS:
    void data() { add(QStringLiteral("data")); }
    void recovered() { add(QStringLiteral("recovered")); }
    void error() { add(QStringLiteral("error")); }

private:
    void add(const QString &e)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _events << e;
    }
    std::mutex _mutex;
    QStringList _events;
};

// The dialog's rows: "1" for a latched input, "0" for one that is not.
QString shown_states(const LatchInputDialog &dlg)
{
    QString s;
    for (const QLabel *l : dlg._status_labels)
        s += l->text() == dic::on_text() ? QLatin1Char('1') : l->text() == dic::off_text() ? QLatin1Char('0') : QLatin1Char('?');
    return s;
}

// The dialog's counters, space-separated.
QString shown_counters(const LatchInputDialog &dlg)
{
    QStringList parts;
    for (const QLabel *l : dlg._counter_labels)
        parts << l->text().section(QLatin1Char(' '), -1);
    return parts.join(QLatin1Char(' '));
}

// The delay dialog's rows, "on/off" space-separated.
QString shown_delays(const AlarmDelayDialog &dlg)
{
    QStringList parts;
    for (int i = 0; i < dlg._on_edits.size() && i < dlg._off_edits.size(); ++i)
        parts << dlg._on_edits[i]->text() + QLatin1Char('/') + dlg._off_edits[i]->text();
    return parts.join(QLatin1Char(' '));
}

// The module's delays: channel i's ON delay 100 + i, its OFF delay 300 + i.
QString delays_text(int channels)
{
    QStringList parts;
    for (int i = 0; i < channels; ++i)
        parts << QStringLiteral("%1/%2").arg(100 + i).arg(300 + i);
    return parts.join(QLatin1Char(' '));
}

// The module's image: every input latched, input i's counter 101 + i.
QString latched(int came, int channels) { return QString(came, QLatin1Char('1')) + QString(channels - came, QLatin1Char('0')); }
QString counted(int came, int channels)
{
    QStringList parts;
    for (int i = 0; i < channels; ++i)
        parts << QString::number(i < came ? 101 + i : 0);
    return parts.join(QLatin1Char(' '));
}

// A module on the loopback device, a client on it and the module's panel
// attached to it, with its latched-input dialog open unless told otherwise.
struct Rig {
    explicit Rig(LoopbackDevice::Framing framing) : device(framing, UNIT) {}
    ~Rig()
    {
        if (panel)
            panel->detach_client();
        panel.reset();
        if (client)
            client->close();
        device.set_request_hook({});
    }

    bool open(const Module &m, bool latch_dialog = true)
    {
        if (!device.start())
            return false;
        device.set_discrete(LATCHED_ADDR, QVector<bool>(m.channels, true));
        QVector<quint16> counters, on_delays, off_delays;
        for (int i = 0; i < m.channels; ++i) {
            counters.append(quint16(101 + i));
            on_delays.append(quint16(100 + i));
            off_delays.append(quint16(300 + i));
        }
        device.set_input(COUNTER_ADDR, counters);
        device.set_holding(ON_DELAY_ADDR, on_delays);
        device.set_holding(OFF_DELAY_ADDR, off_delays);
        // Only the read under test gets the answer it is set for.
        device.set_request_hook([this](int fc, int addr) {
            const bool hit = request_key(fc, addr) == target.load();
            const Answer a = hit ? answer.load() : Answer::Whole;
            const bool bits = fc == FC_READ_COILS || fc == FC_READ_DISCRETE;
            device.set_reply_bit_limit(a == Answer::Short && bits ? limit.load() : -1);
            device.set_reply_word_limit(a == Answer::Short && !bits ? limit.load() : 0);
            device.set_exception(a == Answer::Refused ? 2 : 0);
            device.set_corrupt_crc(a == Answer::Corrupt || corrupt_all.load());
        });
        client = make_modbus_client(device.link(0.3, 0));
        if (!client || !client->connect())
            return false;
        panel.reset(m.make());
        inputs = dynamic_cast<digital_input_panel *>(panel.get());
        if (!inputs)
            return false;
        inputs->add_latch_inputs_listener(&context, [this](const QList<bool> &) { ++state_updates; });
        inputs->add_latch_counters_listener(&context, [this](const QList<int> &) { ++counter_updates; });
        lost = std::make_unique<QSignalSpy>(panel.get(), &HostPanel::comm_lost);
        ok = std::make_unique<QSignalSpy>(panel.get(), &HostPanel::comm_ok);
        // A long poll interval: the dialog's reads are what the test waits for.
        panel->attach_client(client, UNIT, QStringLiteral("tcp"), 60000);
        if (!latch_dialog)
            return true;
        inputs->_open_latch_input_dialog();
        dialog = inputs->_latch_dialog.data();
        return dialog != nullptr;
    }

    PanelWorkerBase *worker() const { return static_cast<PanelStatusBase *>(panel.get())->_worker_object(); }

    // Records the worker's latch data, comm_recovered and comm_error, in the
    // worker's thread and in the order they go out.
    bool watch_worker(Events &events)
    {
        PanelWorkerBase *w = worker();
        if (!w)
            return false;
        const auto direct = Qt::DirectConnection;
        return QObject::connect(w, SIGNAL(latch_ready(QList<bool>)), &events, SLOT(data()), direct)
            && QObject::connect(w, SIGNAL(latch_counter_ready(QList<int>)), &events, SLOT(data()), direct)
            && QObject::connect(w, &PanelWorkerBase::comm_recovered, &events, &Events::recovered, direct)
            && QObject::connect(w, &PanelWorkerBase::comm_error, &events, &Events::error, direct);
    }

    // Queues a latch read on the worker itself, as one that the panel sent
    // before an outage began and that runs after it.
    void queue_latch_read(bool states)
    {
        QMetaObject::invokeMethod(worker(), states ? "read_latch_inputs" : "read_latch_counters", Qt::QueuedConnection);
    }

    // Waits until the worker has run everything queued to it so far and the
    // panel has had every signal the worker sent meanwhile.
    bool settle()
    {
        auto done = std::make_shared<std::atomic_bool>(false);
        QObject *gui = &context;
        QMetaObject::invokeMethod(
            worker(), [gui, done] { QMetaObject::invokeMethod(gui, [done] { done->store(true); }, Qt::QueuedConnection); },
            Qt::QueuedConnection);
        return QTest::qWaitFor([&] { return done->load(); }, TIMEOUT_MS);
    }

    // Asks for the read under test once more and waits for its answer to
    // reach the dialog's panel (anything the earlier read sent is in by then).
    bool read_again(int read)
    {
        const int before = read == 1 ? state_updates : counter_updates;
        if (read == 1)
            inputs->request_latch_read_once();
        else
            inputs->request_latch_counter_refresh();
        return QTest::qWaitFor([&] { return (read == 1 ? state_updates : counter_updates) > before; }, TIMEOUT_MS);
    }

    LoopbackDevice device;
    ModbusClientPtr client;
    QObject context;
    std::unique_ptr<HostPanel> panel;
    digital_input_panel *inputs = nullptr;
    QPointer<LatchInputDialog> dialog;
    std::unique_ptr<QSignalSpy> lost, ok;
    int state_updates = 0;
    int counter_updates = 0;
    std::atomic<int> target{0};  // request_key() of the read under test
    std::atomic<Answer> answer{Answer::Whole};
    // Every answer corrupt, whatever the read.
    std::atomic_bool corrupt_all{false};
    std::atomic<int> limit{0};
};

} // namespace

Q_DECLARE_METATYPE(Answer)

class TestOnRequestShortReads : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void short_latch_answers_are_shown_and_only_failures_lose_the_link_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<bool>("states");  // the latched states; else the latch counters
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<int>("limit");    // bits or words the short answer holds
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("link_lost");
        // Unknown cells: "?" for a state, "--" for a counter.
        const auto unknown = [](int channels, bool states) {
            return states ? QString(channels, QLatin1Char('?'))
                          : QStringList(channels, QStringLiteral("--")).join(QLatin1Char(' '));
        };

        // A short answer: the states and counters that came; the channels it
        // did not carry show unknown, never "not latched" or 0. Bits come in
        // whole bytes, so a module of up to eight inputs answers short only
        // with no byte at all; a byte with fewer states than it carries
        // reads 0 for the others, which the module did send.
        const auto carried_only = [](int channels, bool states, int came) {
            if (!states) {
                QStringList parts;
                for (int i = 0; i < channels; ++i)
                    parts << (i < came ? QString::number(101 + i) : QStringLiteral("--"));
                return parts.join(QLatin1Char(' '));
            }
            const int carried = std::min(channels, (came + 7) / 8 * 8);
            return QString(came, QLatin1Char('1')) + QString(carried - came, QLatin1Char('0')) +
                   QString(channels - carried, QLatin1Char('?'));
        };
        const auto short_row = [unknown, carried_only](const char *module, int channels, bool states, int limit,
                                                       int came) {
            QTest::addRow("%s %s, %d of %d", module, states ? "latched states" : "latch counters", limit, channels)
                << QString::fromLatin1(module) << states << Answer::Short << limit
                << (came == 0 ? unknown(channels, states) : carried_only(channels, states, came)) << false;
        };
        short_row("2di", 2, true, 0, 0);
        short_row("2di", 2, false, 1, 1);
        short_row("8di", 8, true, 0, 0);
        short_row("8di", 8, false, 3, 3);
        short_row("24di", 24, true, 5, 5);
        short_row("24di", 24, false, 10, 10);
        short_row("48di", 48, true, 10, 10);
        short_row("48di", 48, false, 1, 1);
        short_row("4di4do", 4, true, 0, 0);
        short_row("4di4do", 4, false, 2, 2);
        short_row("4di4do_pnp", 4, true, 0, 0);
        short_row("4di4do_pnp", 4, false, 3, 3);
        short_row("12di12do", 12, true, 8, 8);
        short_row("12di12do", 12, false, 11, 11);
        short_row("24di24do", 24, true, 12, 12);
        short_row("24di24do", 24, false, 23, 23);
        short_row("uio444", 4, true, 0, 0);
        short_row("uio444", 4, false, 1, 1);

        // A refused answer: the block is unknown, the link stays. A corrupt
        // one is the module's answer to that read too: the block is unknown
        // and named, the link stays and the polls run on.
        for (const auto &[module, m] : modules()) {
            const QByteArray name = module.toLatin1();
            for (const bool states : {true, false}) {
                const char *block = states ? "latched states" : "latch counters";
                QTest::addRow("%s %s, refused", name.constData(), block)
                    << module << states << Answer::Refused << 0 << unknown(m.channels, states) << false;
            }
            QTest::addRow("%s latch counters, corrupt", name.constData())
                << module << false << Answer::Corrupt << 0 << unknown(m.channels, false) << false;
        }
    }

    void short_latch_answers_are_shown_and_only_failures_lose_the_link()
    {
        QFETCH(QString, module);
        QFETCH(bool, states);
        QFETCH(Answer, answer);
        QFETCH(int, limit);
        QFETCH(QString, shown);
        QFETCH(bool, link_lost);
        orlune::test::RecordedBoxes boxes;
        const auto it = modules().find(module);
        QVERIFY(it != modules().end());
        const Module &m = it->second;

        // A corrupt answer needs a checksum to damage.
        Rig rig(answer == Answer::Corrupt ? LoopbackDevice::Framing::RtuOverTcp : LoopbackDevice::Framing::Tcp);
        QVERIFY(rig.open(m));
        // Whole answers first: everything latched, every counter read.
        QTRY_COMPARE_WITH_TIMEOUT(shown_states(*rig.dialog), latched(m.channels, m.channels), TIMEOUT_MS);
        QTRY_COMPARE_WITH_TIMEOUT(shown_counters(*rig.dialog), counted(m.channels, m.channels), TIMEOUT_MS);
        QCOMPARE(rig.lost->count(), 0);

        const int read = states ? 1 : 2;
        rig.limit = limit;
        rig.answer = answer;
        rig.target = states ? LATCHED_STATES : LATCH_COUNTERS;
        const auto shown_now = [&] { return states ? shown_states(*rig.dialog) : shown_counters(*rig.dialog); };
        if (states)
            rig.inputs->request_latch_read_once();
        else
            rig.inputs->request_latch_counter_refresh();
        if (link_lost) {
            QTRY_VERIFY_WITH_TIMEOUT(rig.lost->count() > 0, TIMEOUT_MS);
            QVERIFY(rig.inputs->panel_comm_down());
        } else if (answer == Answer::Refused || answer == Answer::Corrupt) {
            QTRY_COMPARE_WITH_TIMEOUT(shown_now(), shown, TIMEOUT_MS);
            QVERIFY(rig.dialog->_refusal_label->isVisible());
            if (answer == Answer::Corrupt)
                QVERIFY2(rig.dialog->_refusal_label->text().contains(QStringLiteral("is not valid")),
                         qPrintable(rig.dialog->_refusal_label->text()));
            QVERIFY(rig.settle());
            QCOMPARE(rig.lost->count(), 0);
            QVERIFY(!rig.inputs->panel_comm_down());
            QVERIFY(rig.inputs->panel_connected());
            QVERIFY(rig.panel->is_polling());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(shown_now(), shown, TIMEOUT_MS);
            // Two more answers of the same kind: by the second, a link report
            // that an answer already shown sent after its data is in too.
            QVERIFY(rig.read_again(read));
            QVERIFY(rig.read_again(read));
            QCOMPARE(rig.lost->count(), 0);
            QVERIFY(!rig.inputs->panel_comm_down());
            QVERIFY(rig.inputs->panel_connected());
            QVERIFY(rig.panel->is_polling());
        }
        QCOMPARE(shown_now(), shown);
        // The other read was never touched.
        QCOMPARE(states ? shown_counters(*rig.dialog) : shown_states(*rig.dialog),
                 states ? counted(m.channels, m.channels) : latched(m.channels, m.channels));
        rig.dialog->close();
    }

    void latch_reads_end_an_outage_as_the_module_says_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<bool>("states");    // the latched states; else the latch counters
        QTest::addColumn<int>("limit");      // values a short answer holds; -1: the whole answer
        QTest::addColumn<QString>("events");  // what the worker sends for two good reads after a failed one

        // Most workers end an outage with the first good latch read, after
        // its data; the universal module's wants two good reads in a row;
        // the 48DI's and the 24DI/24DO's leave the end of an outage to the
        // status poll, and their latch reads send their data alone. Where
        // the worker's latch reads end an outage, the panel's first answer
        // ends it.
        const std::map<QString, QString> after_outage = {
            {QStringLiteral("2di"), QStringLiteral("data recovered data")},
            {QStringLiteral("8di"), QStringLiteral("data recovered data")},
            {QStringLiteral("24di"), QStringLiteral("data recovered data")},
            {QStringLiteral("48di"), QStringLiteral("data data")},
            {QStringLiteral("4di4do"), QStringLiteral("data recovered data")},
            {QStringLiteral("4di4do_pnp"), QStringLiteral("data recovered data")},
            {QStringLiteral("12di12do"), QStringLiteral("data recovered data")},
            {QStringLiteral("24di24do"), QStringLiteral("data data")},
            {QStringLiteral("uio444"), QStringLiteral("data data recovered")},
        };
        QCOMPARE(after_outage.size(), modules().size());
        for (const auto &[module, events] : after_outage) {
            const QByteArray name = module.toLatin1();
            QTest::addRow("%s, whole latched states", name.constData()) << module << true << -1 << events;
            QTest::addRow("%s, short latch counters", name.constData()) << module << false << 1 << events;
        }
    }

    void latch_reads_end_an_outage_as_the_module_says()
    {
        QFETCH(QString, module);
        QFETCH(bool, states);
        QFETCH(int, limit);
        QFETCH(QString, events);
        orlune::test::RecordedBoxes boxes;
        const auto it = modules().find(module);
        QVERIFY(it != modules().end());

        // A corrupt answer needs a checksum to damage.
        Rig rig(LoopbackDevice::Framing::RtuOverTcp);
        QVERIFY(rig.open(it->second, false));
        Events sent;
        QVERIFY(rig.watch_worker(sent));
        QVERIFY(rig.settle());

        // A poll answered corrupt starts the outage (a latch read answered
        // so would not: that answer is the latch read's alone).
        rig.corrupt_all = true;
        QMetaObject::invokeMethod(rig.worker(), "poll", Qt::QueuedConnection);
        QVERIFY(rig.settle());
        rig.corrupt_all = false;
        QVERIFY(sent.take().endsWith(QLatin1String("error")));
        QVERIFY(rig.lost->count() > 0);
        QVERIFY(rig.inputs->panel_comm_down());
        const int ok_before = rig.ok->count();

        // Two latch reads that were asked for before it run now and get good
        // answers, whole or short.
        rig.limit = limit;
        rig.answer = limit < 0 ? Answer::Whole : Answer::Short;
        rig.target = states ? LATCHED_STATES : LATCH_COUNTERS;
        rig.queue_latch_read(states);
        rig.queue_latch_read(states);
        QVERIFY(rig.settle());
        QCOMPARE(sent.take(), events);
        if (events.contains(QLatin1String("recovered"))) {
            // The panel ends the outage with the first answer, and the host
            // hears it back once, also where the worker's own recovery
            // follows a later read.
            QCOMPARE(rig.ok->count(), ok_before + 1);
            QVERIFY(!rig.inputs->panel_comm_down());
            return;
        }
        // Nor does the panel come back on its own: the answers count, but
        // the outage stays the status poll's to end.
        QCOMPARE(rig.ok->count(), ok_before);
        QVERIFY(rig.inputs->panel_comm_down());
    }

    void short_delay_answers_are_refused_reads_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<int>("block");  // start address of the block that answers short
        QTest::addColumn<bool>("refused");  // else a failed read, the link lost

        // Every delay read wants all its channels' ON and OFF delays: one
        // block answered with a value fewer than asked does not hold them:
        // a refusal of the block, the relay delays and the universal
        // module's alarm delays alike.
        for (const auto &[module, m] : delay_modules()) {
            const QByteArray name = module.toLatin1();
            const bool refused = true;
            QTest::addRow("%s, ON delays short", name.constData()) << module << ON_DELAY_ADDR << refused;
            QTest::addRow("%s, OFF delays short", name.constData()) << module << OFF_DELAY_ADDR << refused;
        }
    }

    void short_delay_answers_are_refused_reads()
    {
        QFETCH(QString, module);
        QFETCH(int, block);
        QFETCH(bool, refused);
        orlune::test::RecordedBoxes boxes;
        const auto it = delay_modules().find(module);
        QVERIFY(it != delay_modules().end());
        const Module &m = it->second;

        int published = 0;
        Rig rig(LoopbackDevice::Framing::Tcp);
        QVERIFY(rig.open(m, false));
        auto *host = dynamic_cast<AlarmDelayHost *>(rig.panel.get());
        QVERIFY(host);
        // Whole answers first: the dialog shows every channel's delays.
        QPointer<AlarmDelayDialog> dialog = host->show_alarm_delay_dialog();
        QVERIFY(dialog);
        QTRY_COMPARE_WITH_TIMEOUT(shown_delays(*dialog), delays_text(m.channels), TIMEOUT_MS);
        // The attach asks for the delays too: its answer is in by now.
        QVERIFY(rig.settle());
        QCOMPARE(rig.lost->count(), 0);
        host->add_alarm_delay_listener(&rig.context, [&published](const QList<ChannelDelay> &) { ++published; });

        rig.limit = m.channels - 1;
        rig.answer = Answer::Short;
        rig.target = request_key(FC_READ_HOLDING, block);
        host->request_alarm_delay_refresh();
        if (refused) {
            // No delays went out, the dialog keeps what the whole answer
            // before gave of the same module, the link stays.
            QTRY_VERIFY_WITH_TIMEOUT(dialog->delays_unknown(), TIMEOUT_MS);
            QVERIFY(rig.settle());
            QCOMPARE(published, 0);
            QCOMPARE(shown_delays(*dialog), delays_text(m.channels));
            QCOMPARE(rig.lost->count(), 0);
            QVERIFY(!rig.inputs->panel_comm_down());
            dialog->close();
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(rig.lost->count() > 0, TIMEOUT_MS);
        QVERIFY(rig.inputs->panel_comm_down());
        QVERIFY(rig.settle());
        // No delays went out, and the dialog shows the ones it had.
        QCOMPARE(published, 0);
        QCOMPARE(shown_delays(*dialog), delays_text(m.channels));
        dialog->close();
    }
};

QTEST_MAIN(TestOnRequestShortReads)
#include "test_on_request_short_reads.moc"
