// The latched-input dialog of every module with latched digital inputs,
// against a loopback module that answers the latched states or the latch
// counters in good order but with fewer values than asked: the dialog shows
// the values that came and the rest as not latched or 0, and the panel keeps
// its link (no comm_lost, still polling). A refused or a corrupt answer to
// the same read is still a lost link, and the dialog keeps what it showed.
//
// Only the latch read under test is cut short, refused or damaged; every
// other request of the panel gets its whole answer.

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
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

using namespace orlune;
using orlune::test::LoopbackDevice;

namespace {

constexpr int UNIT = 6;
constexpr int FC_READ_DISCRETE = 2;
constexpr int FC_READ_INPUT = 4;
constexpr int LATCHED_ADDR = 200;
constexpr int COUNTER_ADDR = 250;
constexpr int TIMEOUT_MS = 5000;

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

// What the module makes of the latch read under test.
enum class Answer { Whole, Short, Refused, Corrupt };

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
// attached to it, with its latched-input dialog open.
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

    bool open(const Module &m)
    {
        if (!device.start())
            return false;
        device.set_discrete(LATCHED_ADDR, QVector<bool>(m.channels, true));
        QVector<quint16> counters;
        for (int i = 0; i < m.channels; ++i)
            counters.append(quint16(101 + i));
        device.set_input(COUNTER_ADDR, counters);
        // Only the read under test gets the answer it is set for.
        device.set_request_hook([this](int fc, int addr) {
            const int read = fc == FC_READ_DISCRETE && addr == LATCHED_ADDR ? 1 : fc == FC_READ_INPUT && addr == COUNTER_ADDR ? 2 : 0;
            const bool hit = read != 0 && read == target.load();
            const Answer a = hit ? answer.load() : Answer::Whole;
            device.set_reply_bit_limit(a == Answer::Short && read == 1 ? limit.load() : -1);
            device.set_reply_word_limit(a == Answer::Short && read == 2 ? limit.load() : 0);
            device.set_exception(a == Answer::Refused ? 2 : 0);
            device.set_corrupt_crc(a == Answer::Corrupt);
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
        // A long poll interval: the dialog's reads are what the test waits for.
        panel->attach_client(client, UNIT, QStringLiteral("tcp"), 60000);
        inputs->_open_latch_input_dialog();
        dialog = inputs->_latch_dialog.data();
        return dialog != nullptr;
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
    std::unique_ptr<QSignalSpy> lost;
    int state_updates = 0;
    int counter_updates = 0;
    std::atomic<int> target{0};  // 1: the latched states, 2: the latch counters
    std::atomic<Answer> answer{Answer::Whole};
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

        // A short answer: the states and counters that came, the rest not
        // latched and 0. Bits come in whole bytes, so a module of up to
        // eight inputs answers short only with no byte at all; a byte with
        // fewer states than it carries reads 0 for the others.
        const auto short_row = [](const char *module, int channels, bool states, int limit, int came) {
            QTest::addRow("%s %s, %d of %d", module, states ? "latched states" : "latch counters", limit, channels)
                << QString::fromLatin1(module) << states << Answer::Short << limit
                << (states ? latched(came, channels) : counted(came, channels)) << false;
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

        // A refused or a corrupt answer is no answer: the link is lost and
        // the dialog keeps what it showed.
        const auto failed_row = [](const char *module, int channels, bool states, Answer answer) {
            QTest::addRow("%s %s, %s", module, states ? "latched states" : "latch counters",
                          answer == Answer::Refused ? "refused" : "corrupt")
                << QString::fromLatin1(module) << states << answer << 0
                << (states ? latched(channels, channels) : counted(channels, channels)) << true;
        };
        for (const auto &[module, m] : modules()) {
            const QByteArray name = module.toLatin1();
            failed_row(name.constData(), m.channels, true, Answer::Refused);
            failed_row(name.constData(), m.channels, false, Answer::Corrupt);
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
        rig.target = read;
        const auto shown_now = [&] { return states ? shown_states(*rig.dialog) : shown_counters(*rig.dialog); };
        if (states)
            rig.inputs->request_latch_read_once();
        else
            rig.inputs->request_latch_counter_refresh();
        if (link_lost) {
            QTRY_VERIFY_WITH_TIMEOUT(rig.lost->count() > 0, TIMEOUT_MS);
            QVERIFY(rig.inputs->panel_comm_down());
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
};

QTEST_MAIN(TestOnRequestShortReads)
#include "test_on_request_short_reads.moc"
