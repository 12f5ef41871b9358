// The link-state rules of the module panels as one table: for each module,
// each kind of read and each kind of reply from a loopback device, what the
// worker emits (and in which order), and what the panel then shows and tells
// the host. Then, per panel in the main window, what its state tiles show
// while the link is lost and after the host's refresh.

#include "link_texts.h"
#include "loopback_device.h"
#include "recorded_boxes.h"
#include "window_fixture.h"
#include "worker_drain.h"

#include "modbus/link_description.h"
#include "panels/analog_in/panel_2vi.h"
#include "panels/analog_in/panel_4ch_10v.h"
#include "panels/analog_in/panel_4ch_20ma.h"
#include "panels/analog_in/panel_8ch_20ma.h"
#include "panels/analog_in/panel_8ch_vi.h"
#include "panels/analog_in/panel_qor_4ai_10v.h"
#include "panels/analog_in/panel_qor_4ai_20ma.h"
#include "panels/analog_out/panel_1ao_300ma.h"
#include "panels/analog_out/panel_2ao.h"
#include "panels/common/analog_input_layout.h"
#include "panels/common/panel_helpers.h"
#include "panels/common/read_fields.h"
#include "panels/digital/panel_2di.h"
#include "panels/digital/panel_4di4do.h"
#include "panels/digital/panel_4di4do_pnp.h"
#include "panels/digital/panel_8di.h"
#include "panels/uio/panel_uio444.h"

#include <QLabel>
#include <atomic>
#include <QSignalSpy>
#include <QTimer>
#include "modbus/send_condition.h"

#include <QtTest>

#include <memory>
#include <mutex>

using orlune::test::lost_text;
using namespace orlune;
using orlune::test::LoopbackDevice;

namespace {

enum class Module { Di2, Ai4_20ma, Ao2, Ai8_20ma };
enum class Read { Poll, OnRequest, Write };
enum class Reply {
    Ok,
    Exception,
    Timeout,
    LinkFailure,
    WrongCount,        // one value more than a read asked, byte count to match
    OtherTransaction,  // the right answer under another transaction id
    OtherEcho,         // a write's echo of another value (the write done)
};

// What a worker emitted, in order; runs of data signals count as one "data".
struct Recorder {
    std::mutex mutex;
    QStringList events;
    void add(const QString &e)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (e == QLatin1String("data") && !events.isEmpty() && events.last() == e)
            return;
        events << e;
    }
    QStringList take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(events, {});
    }
    int size()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(events.size());
    }
};

QString title_state(PanelStatusBase *panel)
{
    const QString style = panel->title_label()->styleSheet();
    if (style.contains(theme().TITLE_BG_ERROR))
        return QStringLiteral("error");
    if (style.contains(theme().TITLE_BG_ONLINE))
        return QStringLiteral("online");
    return QStringLiteral("offline");
}

struct Rig {
    LoopbackDevice device{LoopbackDevice::Framing::Tcp, 1};
    ModbusClientPtr client;
    std::unique_ptr<PanelStatusBase> panel;
    Recorder rec;
    std::unique_ptr<QSignalSpy> lost, ok;
    Module module = Module::Di2;

    bool open(Module m)
    {
        module = m;
        if (!device.start())
            return false;
        client = make_modbus_client(device.link(0.3));
        if (!client || !client->connect())
            return false;
        if (m == Module::Di2)
            panel = std::make_unique<Di2Panel>();
        else if (m == Module::Ao2)
            panel = std::make_unique<AO2Panel>();
        else if (m == Module::Ai8_20ma)
            panel = std::make_unique<Ch8_20maPanel>();
        else
            panel = std::make_unique<Ch4_20maPanel>();
        lost = std::make_unique<QSignalSpy>(panel.get(), &HostPanel::comm_lost);
        ok = std::make_unique<QSignalSpy>(panel.get(), &HostPanel::comm_ok);
        // A long poll interval: only the reads the test asks for run.
        panel->attach_client(client, 1, QStringLiteral("tcp"), 600000);
        auto *w = panel->_worker_object();
        if (!w)
            return false;
        QObject::connect(w, &PanelWorkerBase::comm_error, w, [this](const QString &) { rec.add("error"); },
                         Qt::DirectConnection);
        QObject::connect(w, &PanelWorkerBase::comm_recovered, w, [this] { rec.add("recovered"); },
                         Qt::DirectConnection);
        QObject::connect(w, &PanelWorkerBase::read_refused, w, [this](int, const QString &) { rec.add("refused"); },
                         Qt::DirectConnection);
        QObject::connect(
            w, &PanelWorkerBase::request_unanswered, w, [this](int, const QString &) { rec.add("unanswered"); },
            Qt::DirectConnection);
        auto data = [this] { rec.add("data"); };
        if (auto *d = qobject_cast<Di2ModbusWorker *>(w)) {
            QObject::connect(d, &Di2ModbusWorker::di_status_ready, d, data, Qt::DirectConnection);
            QObject::connect(d, &Di2ModbusWorker::latch_ready, d, data, Qt::DirectConnection);
        } else if (auto *a = qobject_cast<Ai4_20maWorker *>(w)) {
            QObject::connect(a, &Ai4_20maWorker::sensor_ready, a, data, Qt::DirectConnection);
            QObject::connect(a, &Ai4_20maWorker::ai_alarm_ready, a, data, Qt::DirectConnection);
            QObject::connect(a, &Ai4_20maWorker::analog_ready, a, data, Qt::DirectConnection);
            QObject::connect(a, &Ai4_20maWorker::holding_ready, a, data, Qt::DirectConnection);
        } else if (auto *o = qobject_cast<AO2Worker *>(w)) {
            QObject::connect(o, &AO2Worker::data_ready, o, data, Qt::DirectConnection);
            // The 2AO shows online only with its first poll result.
            QMetaObject::invokeMethod(w, &PanelWorkerBase::poll, Qt::QueuedConnection);
        }
        return true;
    }

    // Queue one read of the given kind on the worker.
    void read(Read kind)
    {
        PanelWorkerBase *w = panel->_worker_object();
        if (kind == Read::Poll)
            QMetaObject::invokeMethod(w, &PanelWorkerBase::poll, Qt::QueuedConnection);
        else if (kind == Read::Write) {
            if (auto *d = qobject_cast<Di2ModbusWorker *>(w))
                QMetaObject::invokeMethod(d, [d] { d->write_di_mode(0, 1); }, Qt::QueuedConnection);
            else if (auto *a = qobject_cast<Ai4_20maWorker *>(w))
                QMetaObject::invokeMethod(
                    a, [a] { a->write_holdings(QList<int>(a->channel_count(), 0)); }, Qt::QueuedConnection);
            else if (auto *o = qobject_cast<AO2Worker *>(w))
                QMetaObject::invokeMethod(o, [o] { o->write_ao(0, 100); }, Qt::QueuedConnection);
        } else if (auto *d = qobject_cast<Di2ModbusWorker *>(w))
            QMetaObject::invokeMethod(d, &Di2ModbusWorker::read_latch_inputs, Qt::QueuedConnection);
        else if (auto *a = qobject_cast<Ai4_20maWorker *>(w))
            QMetaObject::invokeMethod(a, &Ai4_20maWorker::read_holdings, Qt::QueuedConnection);
    }

    void set_reply(Reply reply)
    {
        device.set_exception(reply == Reply::Exception ? 2 : 0);
        device.set_silent(reply == Reply::Timeout);
        device.set_long_reply(reply == Reply::WrongCount);
        device.set_reply_transaction_shift(reply == Reply::OtherTransaction ? 1 : 0);
        device.set_echo_fault(reply == Reply::OtherEcho ? LoopbackDevice::EchoFault::ValueOrQuantity
                                                       : LoopbackDevice::EchoFault::None);
        if (reply == Reply::LinkFailure)
            client->close();
    }

    // Lets every queued request and result settle: the worker answers a
    // queued marker only once the requests before it have run.
    bool settle()
    {
        bool done = false;
        QMetaObject::invokeMethod(
            panel->_worker_object(), [&done] { done = true; }, Qt::QueuedConnection);
        if (!QTest::qWaitFor([&] { return done; }, 5000))
            return false;
        QTest::qWait(50);  // results queued back to the panel
        return true;
    }
};

// The tiles and LEDs of a panel that show a state of the module: sensor and
// alarm of each analog channel, the on/off cell of each digital input.
QList<QLabel *> state_tiles(HostPanel *panel)
{
    QList<QLabel *> out;
    if (auto *ai = dynamic_cast<analog_input_panel *>(panel))
        for (const auto *list : {&ai->_sensor_labels, &ai->_alarm_labels})
            for (const QPointer<QLabel> &l : *list)
                out << l.data();
    if (auto *di = dynamic_cast<digital_input_panel *>(panel))
        for (const QPointer<QLabel> &l : std::as_const(di->_di_labels))
            out << l.data();
    return out;
}

// What the module's image below holds, tile by tile, in the tiles' words:
// channel 1's sensor open, channel 2 in alarm, input 1 on.
QStringList live_words(HostPanel *panel)
{
    QStringList out;
    if (auto *ai = dynamic_cast<analog_input_panel *>(panel)) {
        for (int i = 0; i < ai->_sensor_labels.size(); ++i)
            out << (i == 0 ? QStringLiteral("Sensor open") : QStringLiteral("Sensor OK"));
        for (int i = 0; i < ai->_alarm_labels.size(); ++i)
            out << (i == 1 ? QStringLiteral("ALARM") : QStringLiteral("No alarm"));
    }
    if (auto *di = dynamic_cast<digital_input_panel *>(panel))
        for (int i = 0; i < di->_di_labels.size(); ++i)
            out << (i == 0 ? QStringLiteral("ON") : QStringLiteral("OFF"));
    return out;
}

// The tiles' words as shown (the reference in brackets left out).
QStringList shown_words(HostPanel *panel)
{
    QStringList out;
    for (QLabel *l : state_tiles(panel))
        out << (l ? l->text().section(QStringLiteral(" ("), 0, 0) : QString());
    return out;
}

// A tile says it does not know: the unknown mark, the dashed grey look, and
// no colour of a state.
bool shows_unknown(const QLabel *l)
{
    const PanelTheme &t = theme();
    const QString style = l->styleSheet();
    return l->text().contains(unknown_state_text()) && style.contains(QStringLiteral("dashed")) &&
           !style.contains(t.ONLINE_COLOR) && !style.contains(t.ERROR_COLOR) && !style.contains(t.ACCENT_COLOR);
}

bool all_unknown(HostPanel *panel)
{
    const QList<QLabel *> tiles = state_tiles(panel);
    return !tiles.isEmpty() && std::all_of(tiles.begin(), tiles.end(), [](QLabel *l) { return l && shows_unknown(l); });
}

constexpr int TILE_UNIT = 4;

void load_state_image(LoopbackDevice &d, int uid)
{
    d.write_identification(QStringLiteral("state tiles"), uid, 1, 0, 0);
    d.set_holding(100, {TILE_UNIT, 9, 0});
    d.set_discrete(ai_layout::DI_SENSOR_OPEN_ADDR, {true, false});
    d.set_discrete(ai_layout::DI_AI_ALARM_STATUS_ADDR, {false, true});
    d.set_discrete(0, {true, false});
}

} // namespace

Q_DECLARE_METATYPE(Module)
Q_DECLARE_METATYPE(Read)
Q_DECLARE_METATYPE(Reply)

class TestLinkStateRules : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void reads_and_replies_data()
    {
        QTest::addColumn<Module>("module");
        QTest::addColumn<Read>("read");
        QTest::addColumn<Reply>("reply");
        // Ahead of a good read: the read that went unanswered before it (a
        // poll starts the worker's outage, a read on request does not).
        QTest::addColumn<Read>("silent");
        // Worker signals of two reads in a row (failures) or of one good read
        // after the silent one (ok), then the panel: title, still down,
        // comm_lost and comm_ok counts.
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("down");
        QTest::addColumn<int>("lost");
        QTest::addColumn<int>("oks");

        const QStringList two_errors{"error", "error"};
        struct M {
            Module module;
            const char *name;
            Read read;
            const char *read_name;
            QStringList ok_events;
            QString ok_title;
            int ok_comm_ok;
        };
        // The 2DI status poll announces the recovery before its states, and
        // the states show the title online and tell the host; its latch
        // reads announce it after their data, and the recovery tells the
        // host at once, nothing more being to come. The 4-20 mA module
        // announces it after the data and shows online at once; so does the
        // eight-channel one. The outage these end is one a poll started.
        const M modules[] = {
            {Module::Di2, "2DI", Read::Poll, "status poll", {"recovered", "data"}, "online", 1},
            {Module::Di2, "2DI", Read::OnRequest, "latch read", {"data", "recovered"}, "online", 1},
            {Module::Ai4_20ma, "4-20mA", Read::Poll, "poll", {"data", "recovered"}, "online", 1},
            {Module::Ai4_20ma, "4-20mA", Read::OnRequest, "offset read", {"data", "recovered"}, "online", 1},
            {Module::Ai8_20ma, "8ch 4-20mA", Read::Poll, "poll", {"data", "recovered"}, "online", 1},
            {Module::Ai8_20ma, "8ch 4-20mA", Read::OnRequest, "offset read", {"data", "recovered"}, "online", 1},
            {Module::Ao2, "2AO", Read::Poll, "poll", {"recovered", "data"}, "online", 1},
        };
        const std::pair<Reply, const char *> failures[] = {
            {Reply::Exception, "exception"}, {Reply::Timeout, "time-out"}, {Reply::LinkFailure, "link failure"}};
        // The 2DI's mode writes with no dialog open go to the panel's count
        // of its requests: a refusal is an answer, the second time-out in a
        // row is the loss and a write that meets no link the loss at once; a
        // good one does not end an outage a poll started.
        QTest::addRow("2DI write ok after outage") << Module::Di2 << Read::Write << Reply::Ok << Read::Poll
                                                   << QStringList{} << QStringLiteral("error") << true << 1 << 0;
        QTest::addRow("2DI write exception") << Module::Di2 << Read::Write << Reply::Exception << Read::Write
                                             << QStringList{} << QStringLiteral("online") << false << 0 << 0;
        for (const auto &[reply, reply_name] :
             {std::pair{Reply::Timeout, "time-out"}, std::pair{Reply::LinkFailure, "link failure"}})
            QTest::addRow("2DI write %s", reply_name) << Module::Di2 << Read::Write << reply << Read::Write
                                                      << QStringList{} << QStringLiteral("error") << true << 1
                                                      << 0;
        // An analog input's writes go to the panel's count of its requests:
        // an answer (a refusal too) ends the outage, and the re-read after
        // the write then brings the values; the second time-out in a row is
        // the loss, and a write that meets no link is the loss at once. The
        // worker itself reports nothing of them.
        for (const auto &[module, name] :
             {std::pair{Module::Ai4_20ma, "4-20mA"}, std::pair{Module::Ai8_20ma, "8ch 4-20mA"}}) {
            QTest::addRow("%s write ok after outage", name) << module << Read::Write << Reply::Ok << Read::Poll
                                                          << QStringList{"data"} << QStringLiteral("online")
                                                          << false << 1 << 1;
            QTest::addRow("%s write exception", name) << module << Read::Write << Reply::Exception << Read::Write
                                                      << QStringList{} << QStringLiteral("online") << false << 0
                                                      << 0;
            for (const auto &[reply, reply_name] :
                 {std::pair{Reply::Timeout, "time-out"}, std::pair{Reply::LinkFailure, "link failure"}})
                QTest::addRow("%s write %s", name, reply_name) << module << Read::Write << reply << Read::Write
                                                              << QStringList{} << QStringLiteral("error") << true
                                                              << 1 << 0;
        }
        // The 2AO counts a set-point write the module does not take as a
        // lost link (every report reaches the host); a good write ends no
        // outage.
        QTest::addRow("2AO write ok after outage") << Module::Ao2 << Read::Write << Reply::Ok << Read::Poll
                                                   << QStringList{} << QStringLiteral("error") << true << 1 << 0;
        for (const auto &[reply, reply_name] : failures)
            QTest::addRow("2AO write %s", reply_name) << Module::Ao2 << Read::Write << reply << Read::Write
                                                      << two_errors << QStringLiteral("error") << true << 2 << 0;
        // A read on request that the module answers with an exception is a
        // refusal of the block: the link and the polls stay as they were.
        // One it does not answer is told to the panel alone, with no failed
        // read of the worker's: the panel's count of its requests takes the
        // second time-out in a row for the loss, and a request that met no
        // link for the loss at once. A read on request that went unanswered
        // starts no outage, so the good one after it only delivers.
        for (const M &m : modules) {
            QTest::addRow("%s %s ok after outage", m.name, m.read_name)
                << m.module << m.read << Reply::Ok << Read::Poll << m.ok_events << m.ok_title << false << 1
                << m.ok_comm_ok;
            if (m.read == Read::OnRequest)
                QTest::addRow("%s %s ok after its own time-out", m.name, m.read_name)
                    << m.module << m.read << Reply::Ok << Read::OnRequest << QStringList{"data"}
                    << QStringLiteral("online") << false << 0 << 0;
            for (const auto &[reply, reply_name] : failures) {
                if (m.read == Read::OnRequest && reply == Reply::Exception)
                    QTest::addRow("%s %s %s", m.name, m.read_name, reply_name)
                        << m.module << m.read << reply << m.read << QStringList{"refused", "refused"}
                        << QStringLiteral("online") << false << 0 << 0;
                else if (m.read == Read::OnRequest)
                    QTest::addRow("%s %s %s", m.name, m.read_name, reply_name)
                        << m.module << m.read << reply << m.read << QStringList{"unanswered", "unanswered"}
                        << QStringLiteral("error") << true << 1 << 0;
                else
                    QTest::addRow("%s %s %s", m.name, m.read_name, reply_name)
                        << m.module << m.read << reply << m.read << two_errors << QStringLiteral("error") << true
                        << 2 << 0;
            }
        }
    }

    void reads_and_replies()
    {
        QFETCH(Module, module);
        QFETCH(Read, read);
        QFETCH(Reply, reply);
        QFETCH(Read, silent);
        QFETCH(QStringList, events);
        QFETCH(QString, title);
        QFETCH(bool, down);
        QFETCH(int, lost);
        QFETCH(int, oks);

        orlune::test::RecordedBoxes boxes;
        Rig rig;
        QVERIFY(rig.open(module));
        QVERIFY(rig.settle());
        QCOMPARE(title_state(rig.panel.get()), QStringLiteral("online"));
        QVERIFY(!rig.panel->comm_down());
        QVERIFY(rig.panel->is_polling());
        rig.rec.take();
        rig.lost->clear();
        rig.ok->clear();

        if (reply == Reply::Ok) {
            // A read that goes unanswered first: a poll's starts the
            // worker's outage, for the good read to end; a read on
            // request's is the panel's to count, and one is no loss.
            rig.set_reply(Reply::Timeout);
            rig.read(silent);
            QVERIFY(rig.settle());
            QCOMPARE(rig.rec.take(), QStringList{silent == Read::Poll ? "error" : "unanswered"});
            QCOMPARE(rig.lost->size(), silent == Read::Poll ? 1 : 0);
            rig.set_reply(Reply::Ok);
            rig.read(read);
        } else {
            rig.set_reply(reply);
            rig.read(read);
            rig.read(read);
        }
        QVERIFY(rig.settle());
        QCOMPARE(rig.rec.take(), events);
        QCOMPARE(title_state(rig.panel.get()), title);
        QCOMPARE(rig.panel->comm_down(), down);
        QCOMPARE(rig.panel->connected, !down);
        QCOMPARE(rig.lost->size(), lost);
        QCOMPARE(rig.ok->size(), oks);
        // An outage stops polling, and nothing but the host's refresh
        // restarts it; a failed write stops nothing.
        QCOMPARE(rig.panel->is_polling(), lost == 0);
        if (read == Read::Write && module != Module::Ao2)  // both writes did run: each failure is told in a box
            QCOMPARE(boxes.count(BoxKind::Warning), reply == Reply::Ok ? 0 : 2);
        if (rig.lost->size() > 0)
            QVERIFY(!rig.lost->first().first().toString().isEmpty());
    }

    // The panel's own status label (hidden on the analog inputs, read out
    // by a screen reader) names what took the panel offline: a silence or a
    // link that ended is a time-out, a module that turned the request down
    // or answered it with what cannot be used is not; a write's refusal is
    // the write's.
    void status_label_names_what_took_the_panel_offline_data()
    {
        QTest::addColumn<Module>("module");
        QTest::addColumn<Read>("read");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("said");
        const QString timeout = QStringLiteral("Time-out - Unit 1");
        const QString refused = QStringLiteral("Read refused - Unit 1");
        const QString invalid = QStringLiteral("Answer not valid - Unit 1");
        for (const auto &[module, name] : {std::pair{Module::Ai4_20ma, "4-20mA"},
                                           std::pair{Module::Ai8_20ma, "8ch 4-20mA"}, std::pair{Module::Ao2, "2AO"}}) {
            QTest::addRow("%s poll time-out", name) << module << Read::Poll << Reply::Timeout << timeout;
            QTest::addRow("%s poll link failure", name) << module << Read::Poll << Reply::LinkFailure << timeout;
            QTest::addRow("%s poll refused", name) << module << Read::Poll << Reply::Exception << refused;
            QTest::addRow("%s poll with a value too many", name) << module << Read::Poll << Reply::WrongCount
                                                                << invalid;
            QTest::addRow("%s poll under another transaction", name)
                << module << Read::Poll << Reply::OtherTransaction << invalid;
        }
        // The 2AO goes offline at a set-point the module does not take.
        QTest::newRow("2AO write refused") << Module::Ao2 << Read::Write << Reply::Exception
                                           << QStringLiteral("Write refused - Unit 1");
        QTest::newRow("2AO write echoed with another value") << Module::Ao2 << Read::Write << Reply::OtherEcho
                                                             << invalid;
        QTest::newRow("2AO write under another transaction")
            << Module::Ao2 << Read::Write << Reply::OtherTransaction << invalid;
        QTest::newRow("2AO write time-out") << Module::Ao2 << Read::Write << Reply::Timeout << timeout;
    }
    void status_label_names_what_took_the_panel_offline()
    {
        QFETCH(Module, module);
        QFETCH(Read, read);
        QFETCH(Reply, reply);
        QFETCH(QString, said);
        orlune::test::RecordedBoxes boxes;
        Rig rig;
        QVERIFY(rig.open(module));
        QVERIFY(rig.settle());
        QVERIFY(rig.panel->status_label);
        QVERIFY2(rig.panel->status_label->text().startsWith(theme().STATUS_TEXT_ONLINE),
                 qPrintable(rig.panel->status_label->text()));
        rig.lost->clear();
        rig.set_reply(reply);
        rig.read(read);
        QVERIFY(rig.settle());
        QTRY_VERIFY(rig.panel->comm_down());
        QCOMPARE(rig.lost->size(), 1);
        QCOMPARE(rig.panel->status_label->text(), said);
        rig.set_reply(Reply::Ok);
    }

    // While the link is lost a state tile shows unknown, never the last
    // state as if live; the host's refresh and the module's next answer
    // bring the real states back.
    void state_tiles_go_unknown_while_the_link_is_lost_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<QByteArray>("panel");
        QTest::newRow("4AI 4-20 mA") << ch4_20ma::MODULE_UID << QByteArray(Ch4_20maPanel::staticMetaObject.className());
        QTest::newRow("4AI 0-10 V") << ch4_10v::MODULE_UID << QByteArray(Ch10vPanel::staticMetaObject.className());
        QTest::newRow("8AI 4-20 mA") << ch8_20ma::MODULE_UID << QByteArray(Ch8_20maPanel::staticMetaObject.className());
        QTest::newRow("8AI V/I") << ch8_vi::MODULE_UID << QByteArray(Ch8viPanel::staticMetaObject.className());
        QTest::newRow("2AI V/I") << ch2vi::MODULE_UID << QByteArray(Ch2viPanel::staticMetaObject.className());
        QTest::newRow("4AI 4-20 mA compact") << qor_4ai_20ma::MODULE_UID << QByteArray(Qor4Ai20maPanel::staticMetaObject.className());
        QTest::newRow("4AI 0-10 V compact") << qor_4ai_10v::MODULE_UID << QByteArray(Qor4Ai10vPanel::staticMetaObject.className());
        QTest::newRow("1AO 300 mA inputs") << ao1::MODULE_UID << QByteArray(AO1_300maPanel::staticMetaObject.className());
        QTest::newRow("universal I/O") << uio444::MODULE_UID << QByteArray(Uio444_20maPanel::staticMetaObject.className());
        QTest::newRow("2DI") << di2::MODULE_UID << QByteArray(Di2Panel::staticMetaObject.className());
        QTest::newRow("8DI") << di8::MODULE_UID << QByteArray(Di8Panel::staticMetaObject.className());
        QTest::newRow("4DI/4DO") << dido4::MODULE_UID << QByteArray(Dido4Panel::staticMetaObject.className());
        QTest::newRow("4DI/4DO PNP") << pnp4::MODULE_UID << QByteArray(Dido4PnpPanel::staticMetaObject.className());
    }
    void state_tiles_go_unknown_while_the_link_is_lost()
    {
        QFETCH(int, uid);
        QFETCH(QByteArray, panel);
        orlune::test::RecordedBoxes boxes;
        orlune::test::ConnectedWindow c(TILE_UNIT);
        QVERIFY(c.open([uid](LoopbackDevice &d) { load_state_image(d, uid); }));
        HostPanel *p = c.scan_as<HostPanel>();
        QVERIFY(p);
        QCOMPARE(QByteArray(p->metaObject()->className()), panel);
        const QStringList live = live_words(p);
        QVERIFY(!live.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(shown_words(p), live, 5000);

        c.device.set_silent(true);
        QTRY_VERIFY_WITH_TIMEOUT(p->comm_down(), 5000);
        QVERIFY(all_unknown(p));

        c.device.set_silent(false);
        c.window->_on_refresh_clicked();
        QVERIFY(QTest::qWaitFor([&] { return !c.window->_refresh_busy; }, 15000));
        QTRY_COMPARE_WITH_TIMEOUT(shown_words(p), live, 5000);
        QVERIFY(!p->comm_down());
        for (QLabel *l : state_tiles(p))
            QVERIFY2(!shows_unknown(l), qPrintable(l->text()));
    }

    // The production-counter reset of an input judges the link as the
    // module's latest answer shows it: refused in words while the link is
    // lost, sent once the module has answered a request again; and the
    // input's detail line, which repeats its state, goes unknown with it.
    void counter_reset_follows_the_latest_answer()
    {
        orlune::test::RecordedBoxes boxes;
        orlune::test::ConnectedWindow c(TILE_UNIT);
        QVERIFY(c.open([](LoopbackDevice &d) { load_state_image(d, dido4::MODULE_UID); }));
        auto *p = c.scan_as<Dido4Panel>();
        QVERIFY(p);
        QLabel *detail = p->di1_detail_labels.state;
        QVERIFY(detail);
        QTRY_VERIFY_WITH_TIMEOUT(detail->text().contains(QStringLiteral("(input 1)")), 5000);
        std::atomic<int> coil_writes{0};
        c.device.set_request_hook([&coil_writes](int fc, int) {
            if (fc == 5)
                ++coil_writes;
        });

        c.device.set_silent(true);
        QTRY_VERIFY_WITH_TIMEOUT(p->comm_down(), 5000);
        c.window->_auto_refresh_timer->stop();
        QVERIFY2(!detail->text().contains(QStringLiteral("(input 1)")), qPrintable(detail->text()));
        QVERIFY2(detail->text().contains(QStringLiteral("--")), qPrintable(detail->text()));
        c.device.set_silent(false);

        boxes.seen.clear();
        QVERIFY(!p->_do_reset_single_counter(1));
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen.first().text, lost_text(p, false));
        QCOMPARE(coil_writes.load(), 0);

        // A request of one of the panel's dialogs (a Read pressed) got an
        // answer: on the wire, newer than the silence that made the loss.
        {
            const AskedRequest pressed;
            QVERIFY(c.window->_client->read_holding_registers(100, 1, TILE_UNIT).is_ok());
        }
        p->dialog_answered();
        boxes.seen.clear();
        QVERIFY(p->_do_reset_single_counter(1));
        QTRY_COMPARE_WITH_TIMEOUT(coil_writes.load(), 2, 5000);
        QVERIFY(orlune::test::drain_worker(p->worker(), 8000));
        QCoreApplication::processEvents();
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(u'\n')));
        c.device.set_request_hook({});
    }
};

QTEST_MAIN(TestLinkStateRules)
#include "test_link_state_rules.moc"
