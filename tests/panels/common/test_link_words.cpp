// The one wording of a panel's link: a row for every state of the link in
// every context a box or line shows it in (the automatic reconnect on or
// off, over a dialog that blocks the main window or not, in a dialog whose
// Read goes out while the link is lost or not, on a line that follows the
// state or in answer to a press). Each row checks the title
// and the text, and that the text sends the user only to what is there:
// Connect where there is no link, Reconnect where the link is lost or the
// poll refused (asked for only where nothing reconnects by itself), the
// automatic reconnect only where it is on, a dialog to close only where one
// blocks the window, Read here only where it goes out; and that it says
// what is held back (everything, or only writes where the Read goes out),
// "nothing was sent" only in answer to a press.
// Then the panel's own step, against a loopback module: the state it words
// from what it and its host know, and where the words are shown.

#include "link_texts.h"
#include "loopback_device.h"
#include "test_panel.h"

#include "modbus/link_description.h"
#include "panels/common/host_panel.h"
#include "panels/common/link_words.h"
#include "panels/common/read_fields.h"

#include <QDialog>
#include <QLabel>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace orlune;
using orlune::test::LoopbackDevice;
using orlune::test::TestPanel;

Q_DECLARE_METATYPE(orlune::LinkState)

namespace {

constexpr int UNIT = 3;

// A host whose view of its link the test sets.
class FakeHost : public HostServices {
public:
    LinkView view;
    ModbusClientPtr client() const override { return nullptr; }
    int unit_id() const override { return UNIT; }
    void disconnect_client() override {}
    void open_connection_setup() override {}
    void launch_slave_simulator() override {}
    LinkView link_view() const override { return view; }
};

// A panel whose poll failure may be the module's answer: its read turned
// down, or answered with what cannot be used.
class RefusablePanel : public TestPanel {
public:
    CommFailureKind kind = CommFailureKind::Silence;
    CommFailureKind comm_failure_kind() const override { return kind; }
};

QString state_name(LinkState s)
{
    switch (s) {
    case LinkState::Good: return QStringLiteral("good");
    case LinkState::NoLink: return QStringLiteral("no link");
    case LinkState::Lost: return QStringLiteral("lost");
    case LinkState::Reopening: return QStringLiteral("re-opening");
    case LinkState::Refused: return QStringLiteral("refused");
    case LinkState::InvalidAnswer: return QStringLiteral("answer not valid");
    case LinkState::WriteRefused: return QStringLiteral("write refused");
    case LinkState::WriteAnswerInvalid: return QStringLiteral("write answer not valid");
    case LinkState::NotShown: return QStringLiteral("not shown");
    case LinkState::Taking: return QStringLiteral("taking");
    }
    return {};
}

// What the words say the panel holds back.
enum class Held {
    Nothing,     // no claim: nothing was about to go out, or the module answers
    Everything,  // no request goes out
    Writes,      // no write goes out; the dialog's Read still does
};

struct Mentions {
    bool connect = false;        // Connect (F2)
    bool reconnect = false;      // Reconnect (F5)
    bool asks_reconnect = false; // tells the user to press it, not only that it is there
    bool automatic = false;      // the automatic reconnect
    bool close_first = false;    // a dialog to close first
    bool read_here = false;      // the dialog's own Read
    bool wait_for_ok = false;    // try again once the window shows "Communication OK"
    bool module_answers = false; // the module is there: not the cable
    Held held = Held::Nothing;
};

void check_mentions(const QString &text, const Mentions &m)
{
    QCOMPARE(text.contains(QStringLiteral("Connect (F2)")), m.connect);
    QCOMPARE(text.contains(QStringLiteral("Reconnect (F5)")), m.reconnect);
    QCOMPARE(text.contains(QStringLiteral("Press Reconnect (F5)")), m.asks_reconnect);
    QCOMPARE(text.contains(QStringLiteral("automatic"), Qt::CaseInsensitive), m.automatic);
    QCOMPARE(text.contains(QStringLiteral("dialog"), Qt::CaseInsensitive), m.close_first);
    QCOMPARE(text.contains(QStringLiteral("once this dialog is closed")), m.close_first);
    QCOMPARE(text.contains(QStringLiteral("Read here")), m.read_here);
    QCOMPARE(text.contains(QStringLiteral("\"Communication OK\"")), m.wait_for_ok);
    QCOMPARE(text.contains(QStringLiteral("The module answers")), m.module_answers);
    // A main-window button is named with where it is.
    QCOMPARE(text.contains(QStringLiteral("in the main window")), m.connect || m.reconnect);
    const bool all_held =
        text.contains(QStringLiteral("nothing is sent")) || text.contains(QStringLiteral("nothing was sent"));
    QCOMPARE(all_held, m.held == Held::Everything);
    QCOMPARE(text.contains(QStringLiteral("nothing is written")), m.held == Held::Writes);
}

// What a dialog's status line tells before the link's state changes.
enum class Told {
    Nothing,
    Silence,          // one time-out, with a Read button
    SilenceNoRead,    // one time-out, in a dialog without Read
    WriteSilence,     // a write left unanswered (the module may have taken it)
    Refusal,          // the module refused a block: no word of the link
    Earlier,          // the words of an earlier state of the link, as a press was told them
    EarlierLine,      // the same, as a line that followed that state told them
    RefusalEarlier,   // a refusal, then the words of an earlier state
    TimeOutEarlier,   // a read's time-out that led the words of an earlier state
    Note,             // the note of a change of module, a link held
};

const QString REFUSAL = QStringLiteral("Reading HR 40661-40664 was refused: illegal data address");

// The state before the change, whose words a line told: the loss where the
// link comes back, a reconnect under way otherwise.
LinkState earlier_of(LinkState to) { return to == LinkState::Good ? LinkState::Lost : LinkState::Reopening; }

} // namespace

Q_DECLARE_METATYPE(Told)

class TestLinkWords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void words_data()
    {
        QTest::addColumn<LinkState>("state");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<bool>("blocking");
        QTest::addColumn<bool>("read_here");
        QTest::addColumn<bool>("state_line");
        QTest::addColumn<bool>("beside_write");
        QTest::addColumn<QString>("title");
        const QList<QPair<LinkState, QString>> states{
            {LinkState::NoLink, QStringLiteral("Not connected")},
            {LinkState::Lost, QStringLiteral("Link lost")},
            {LinkState::Reopening, QStringLiteral("Reconnecting")},
            {LinkState::Refused, QStringLiteral("Read refused")},
            {LinkState::InvalidAnswer, QStringLiteral("Answer not valid")},
            {LinkState::WriteRefused, QStringLiteral("Write refused")},
            {LinkState::WriteAnswerInvalid, QStringLiteral("Answer not valid")}};
        for (const auto &[state, title] : states)
            for (int bits = 0; bits < 32; ++bits) {
                const bool automatic = bits & 1, blocking = bits & 2, read_here = bits & 4, state_line = bits & 8,
                           beside_write = bits & 16;
                QTest::addRow("%s%s%s%s%s%s", qPrintable(state_name(state)), automatic ? ", automatic" : "",
                              blocking ? ", over a dialog" : "", read_here ? ", Read here" : "",
                              state_line ? ", on a state line" : ", answering a press",
                              beside_write ? ", beside a write's outcome" : "")
                    << state << automatic << blocking << read_here << state_line << beside_write << title;
            }
    }

    void words()
    {
        QFETCH(LinkState, state);
        QFETCH(bool, automatic);
        QFETCH(bool, blocking);
        QFETCH(bool, read_here);
        QFETCH(bool, state_line);
        QFETCH(bool, beside_write);
        QFETCH(QString, title);
        const LinkWordsContext context{.auto_reconnect = automatic, .in_blocking_dialog = blocking,
                                       .read_here = read_here, .state_line = state_line,
                                       .beside_sent_write = beside_write};
        const LinkWords words = link_state_words(state, context);
        QCOMPARE(words.title, title);
        QVERIFY(!words.text.isEmpty());
        const bool write_failed = state == LinkState::WriteRefused || state == LinkState::WriteAnswerInvalid;
        Mentions m;
        m.connect = state == LinkState::NoLink;
        m.reconnect = state == LinkState::Lost || state == LinkState::Refused || state == LinkState::InvalidAnswer ||
                      write_failed;
        // The automatic reconnect is named only where it runs, and only
        // where it brings the panel back (a lost link, a write whose failure
        // took the panel offline): a refusal of the poll is answered by the
        // user's Reconnect, a re-opening already under way.
        m.automatic = automatic && (state == LinkState::Lost || write_failed);
        m.close_first = blocking && (m.connect || m.reconnect);
        // A Read that goes out over a lost link is how the user learns that
        // the module is back; with no link, a re-opening, or a module that
        // answers it tells nothing.
        m.read_here = read_here && state == LinkState::Lost;
        // Where the window reconnects by itself the user may press
        // Reconnect, but is not asked to.
        m.asks_reconnect = m.reconnect && !m.automatic;
        // A re-opening under way: nothing to press, only to wait for.
        m.wait_for_ok = state == LinkState::Reopening;
        m.module_answers = state == LinkState::Refused || state == LinkState::InvalidAnswer || write_failed;
        // Over a lost link nothing goes out, but for the dialog's own Read;
        // a press met by a re-opening sent nothing, while a line that tells
        // the re-opening because it began answers no press and holds back
        // nothing. No link has nothing to hold back, and a module that
        // refuses the poll or a write still takes other requests. Beside a
        // write's outcome nothing is said to be held back: it would read as
        // that write's.
        if (state == LinkState::Lost && !beside_write)
            m.held = read_here ? Held::Writes : Held::Everything;
        else if (state == LinkState::Reopening && !state_line && !beside_write)
            m.held = Held::Everything;
        check_mentions(words.text, m);
        QCOMPARE(words.text.contains(QStringLiteral("nothing was sent")),
                 state == LinkState::Reopening && !state_line && !beside_write);
        // A failed write is told as a write's, never as the poll's read, and
        // the way back is the link re-opened.
        if (write_failed) {
            QVERIFY2(words.text.contains(QStringLiteral("a write")), qPrintable(words.text));
            QVERIFY2(words.text.contains(QStringLiteral("link is re-opened")), qPrintable(words.text));
        }
        QVERIFY2(!words.text.contains(QStringLiteral("read its panel polls")) ||
                     state == LinkState::Refused || state == LinkState::InvalidAnswer,
                 qPrintable(words.text));
        // Only a re-opening has words of its own for a state line, and a
        // lost link and a re-opening beside a write's outcome; every other
        // state says the same on a line and to a press.
        LinkWordsContext press = context;
        press.state_line = false;
        press.beside_sent_write = false;
        const LinkWords pressed = link_state_words(state, press);
        QCOMPARE(words.title, pressed.title);
        QCOMPARE(words.text == pressed.text,
                 !(state == LinkState::Reopening && (state_line || beside_write)) &&
                     !(state == LinkState::Lost && beside_write));
        // Every text of the link's state is one an answer makes untrue, and
        // is taken whole from a line that tells more.
        QVERIFY(says_link_state(words.text));
        QVERIFY(says_link_state(QStringLiteral("The module did not answer the read (time-out). ") + words.text));
        QCOMPARE(without_link_state(REFUSAL + QLatin1Char(' ') + words.text), REFUSAL);
    }

    // A Scan or a module choice under way: the panel let go of, or the one
    // being taken, names the take in every context, never a loss, a
    // reconnect, a time-out or a button to press; a press is told that
    // nothing was sent, a line that nothing goes out, a write's outcome
    // holds nothing back. The two panels' words differ, and every form is
    // a state's words a later state's line takes whole.
    void a_take_under_way_is_named_data()
    {
        QTest::addColumn<bool>("being_taken");
        QTest::addColumn<int>("bits");
        for (const bool taken : {false, true})
            for (int bits = 0; bits < 64; ++bits)
                QTest::addRow("%s, context %d", taken ? "being taken" : "let go of", bits) << taken << bits;
    }
    void a_take_under_way_is_named()
    {
        QFETCH(bool, being_taken);
        QFETCH(int, bits);
        const LinkWordsContext c{.auto_reconnect = bool(bits & 1),
                                 .in_blocking_dialog = bool(bits & 2),
                                 .read_here = bool(bits & 4),
                                 .state_line = bool(bits & 8),
                                 .beside_sent_write = bool(bits & 16),
                                 .other_panel_shown = bool(bits & 32),
                                 .panel_being_taken = being_taken};
        const LinkWords words = link_state_words(LinkState::Taking, c);
        QCOMPARE(words.title, QStringLiteral("Module being taken"));
        for (const QString &absent : {QStringLiteral("lost"), QStringLiteral("Reconnect"), QStringLiteral("Connect (F2)"),
                                      QStringLiteral("time-out"), QStringLiteral("automatic"),
                                      QStringLiteral("once this dialog is closed"), QStringLiteral("Read here")})
            QVERIFY2(!words.text.contains(absent, Qt::CaseInsensitive), qPrintable(words.text));
        QVERIFY2(words.text.startsWith(being_taken ? QStringLiteral("The main window is handing the link to this "
                                                                    "dialog's panel now")
                                                   : QStringLiteral("The main window is reading which module to show")),
                 qPrintable(words.text));
        const bool press = !c.state_line && !c.beside_sent_write;
        QCOMPARE(words.text.contains(QStringLiteral("nothing was sent")), press);
        QCOMPARE(words.text.contains(QStringLiteral("nothing is sent")), c.state_line && !c.beside_sent_write);
        // The other panel's words are never these.
        LinkWordsContext other = c;
        other.panel_being_taken = !being_taken;
        QVERIFY(link_state_words(LinkState::Taking, other).text != words.text);
        QVERIFY(says_link_state(words.text));
        QCOMPARE(without_link_state(REFUSAL + QLatin1Char(' ') + words.text), REFUSAL);
        // Nothing of the take is the words of a panel no longer shown.
        QVERIFY(!words.text.contains(QStringLiteral("no longer shown")));
    }

    void good_has_no_words_and_other_lines_are_no_link_state()
    {
        for (int bits = 0; bits < 8; ++bits) {
            const LinkWords words = link_state_words(
                LinkState::Good, {.auto_reconnect = bool(bits & 1), .in_blocking_dialog = bool(bits & 2),
                                  .read_here = bool(bits & 4)});
            QVERIFY(words.title.isEmpty() && words.text.isEmpty());
        }
        QVERIFY(says_link_state(link_silence_text()));
        // Both forms of a single time-out: the one of a dialog with Read
        // names it, the other names no control.
        QVERIFY(says_link_state(link_silence_text(false)));
        QVERIFY(tells_silence(link_silence_text(true)) && tells_silence(link_silence_text(false)));
        QVERIFY(link_silence_text(true).contains(QStringLiteral("Read again")));
        QVERIFY(!link_silence_text(false).contains(QStringLiteral("Read")));
        QVERIFY(!tells_silence(link_timeout_text(link_state_words(LinkState::Lost).text)));
        QVERIFY(!says_link_state(QString()));
        QVERIFY(!says_link_state(QStringLiteral("Reading HR 40101-40107 was refused: illegal data address")));
        QVERIFY(!says_link_state(QStringLiteral("Read from the module.")));
    }

    // The panel words the state it and its host know, where the words show:
    // over the panel itself, a modal dialog of its (the main window's
    // buttons are reached once it is closed), or a dialog that blocks
    // nothing. A refusal where the panel still counts its link good is the
    // lost link the request found.
    void the_panel_words_its_state_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<LinkState>("state");
        QTest::addColumn<LinkState>("refusal");
        QTest::newRow("never attached") << "never attached" << false << LinkState::NoLink << LinkState::NoLink;
        QTest::newRow("answering") << "answering" << false << LinkState::Good << LinkState::Lost;
        QTest::newRow("silent, automatic reconnect on")
            << "silent" << true << LinkState::Lost << LinkState::Lost;
        QTest::newRow("silent, automatic reconnect off")
            << "silent" << false << LinkState::Lost << LinkState::Lost;
        QTest::newRow("let go of while the host holds the link")
            << "let go" << true << LinkState::Lost << LinkState::Lost;
        // Its page hidden under another in the host's page stack: another
        // module's panel, or the page of no module.
        QTest::newRow("let go of for another module")
            << "let go, another panel shown" << true << LinkState::NotShown << LinkState::NotShown;
        QTest::newRow("let go of for no module")
            << "let go, no panel shown" << false << LinkState::NotShown << LinkState::NotShown;
        // A Scan or a choice under way: let go of (its page hidden, the
        // take's page or the chosen panel shown), or the panel being taken
        // (shown, not yet handed the link); neither is a loss.
        QTest::newRow("let go of while a take runs")
            << "let go, take under way" << true << LinkState::Taking << LinkState::Taking;
        QTest::newRow("shown while its take runs")
            << "shown, take under way" << false << LinkState::Taking << LinkState::Taking;
        QTest::newRow("let go of, then the take ended")
            << "let go, take ended" << true << LinkState::NotShown << LinkState::NotShown;
        QTest::newRow("host re-opening") << "reopening" << true << LinkState::Reopening << LinkState::Reopening;
        QTest::newRow("host without a link") << "host unlinked" << false << LinkState::NoLink << LinkState::NoLink;
        QTest::newRow("poll refused") << "refused" << false << LinkState::Refused << LinkState::Refused;
        QTest::newRow("poll answered with the wrong count")
            << "answer not valid" << true << LinkState::InvalidAnswer << LinkState::InvalidAnswer;
    }

    void the_panel_words_its_state()
    {
        QFETCH(QString, situation);
        QFETCH(bool, automatic);
        QFETCH(LinkState, state);
        QFETCH(LinkState, refusal);
        LoopbackDevice device(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(device.start());
        FakeHost host;
        host.view.auto_reconnect = automatic;
        RefusablePanel panel;
        panel.set_host_services(&host);
        // The host's window: the panel is a page of its stack.
        QWidget window;
        auto *pages = new QStackedWidget(&window);
        const bool hidden_page = situation.startsWith(QLatin1String("let go, "));
        const bool other_panel = situation == QLatin1String("let go, another panel shown");
        const bool take_runs = situation.endsWith(QLatin1String("take under way"));
        const bool shown_taken = situation == QLatin1String("shown, take under way");
        QWidget *other = other_panel ? static_cast<QWidget *>(new RefusablePanel) : new QWidget;
        pages->addWidget(other);
        if (hidden_page) {
            pages->addWidget(&panel);
            pages->setCurrentWidget(&panel);
        }
        const auto unparent = qScopeGuard([&panel] { panel.setParent(nullptr); });
        ModbusClientPtr client;
        if (situation != QLatin1String("never attached")) {
            client = make_modbus_client(device.link(0.3));
            QVERIFY(client && client->connect());
            panel.attach_client(client, UNIT, QStringLiteral("tcp"), 50);
            QTRY_VERIFY_WITH_TIMEOUT(panel.good_polls() > 0, 5000);
        } else {
            host.view.holds_link = false;
        }
        if (situation == QLatin1String("silent") || situation == QLatin1String("let go")) {
            device.set_silent(true);
            QTRY_VERIFY_WITH_TIMEOUT(panel.comm_down(), 5000);
            QVERIFY(panel.link_lost());
            if (situation == QLatin1String("let go"))
                panel.forget_client();
        } else if (hidden_page) {
            // Another choice in the host: the panel lets go of the link and
            // its page is no longer the one shown.
            host.view.taking = take_runs || situation == QLatin1String("let go, take ended");
            panel.detach_client();
            pages->setCurrentWidget(other);
            QVERIFY(!panel.isVisibleTo(&window));
            if (situation == QLatin1String("let go, take ended")) {
                QCOMPARE(panel.link_state(), LinkState::Taking);
                host.view.taking = false;
            }
        } else if (shown_taken) {
            // Let go of and chosen again: its page is the one shown, and
            // the take has not handed it the link yet.
            host.view.taking = true;
            panel.detach_client();
        } else if (situation == QLatin1String("reopening")) {
            host.view.reopening = true;
        } else if (situation == QLatin1String("host unlinked")) {
            host.view.holds_link = false;
        } else if (situation == QLatin1String("refused")) {
            panel.kind = CommFailureKind::Refusal;
            device.set_exception(2);
            QTRY_VERIFY_WITH_TIMEOUT(panel.comm_down(), 5000);
            QVERIFY(!panel.link_lost());
        } else if (situation == QLatin1String("answer not valid")) {
            panel.kind = CommFailureKind::InvalidAnswer;
            device.set_long_reply(true);
            QTRY_VERIFY_WITH_TIMEOUT(panel.comm_down(), 5000);
            QVERIFY(!panel.link_lost());
        }
        QCOMPARE(panel.link_state(), state);
        QCOMPARE(panel.link_refuses_requests(), state == LinkState::NoLink || state == LinkState::Lost ||
                                                    state == LinkState::Reopening || state == LinkState::NotShown ||
                                                    state == LinkState::Taking);
        QCOMPARE(panel.taking_link_now(), state == LinkState::Taking);

        QDialog modal(&panel);
        modal.setWindowModality(Qt::WindowModal);
        QDialog modeless(&panel);
        modeless.setWindowModality(Qt::NonModal);
        const struct {
            const QWidget *where;
            bool blocking;
        } places[] = {{&panel, false}, {nullptr, false}, {&modal, true}, {&modeless, false}};
        for (const auto &place : places)
            for (const bool read_here : {false, true}) {
                const LinkWordsContext context{.auto_reconnect = automatic, .in_blocking_dialog = place.blocking,
                                               .read_here = read_here, .other_panel_shown = other_panel,
                                               .panel_being_taken = shown_taken};
                // The words for the state now are a state line's; those of
                // a refusal answer a press.
                LinkWordsContext line_context = context;
                line_context.state_line = true;
                const LinkWords now = panel.link_words(place.where, read_here);
                const LinkWords expected_now = link_state_words(state, line_context);
                QCOMPARE(now.title, expected_now.title);
                QCOMPARE(now.text, expected_now.text);
                QVERIFY2(!now.text.contains(QStringLiteral("nothing was sent")), qPrintable(now.text));
                const LinkWords refused = panel.refusal_words(place.where, read_here);
                const LinkWords expected_refusal = link_state_words(refusal, context);
                QCOMPARE(refused.title, expected_refusal.title);
                QCOMPARE(refused.text, expected_refusal.text);
                QCOMPARE(refused.text.contains(QStringLiteral("nothing was sent")),
                         refusal == LinkState::Reopening || refusal == LinkState::Taking);
                if (place.where)
                    QCOMPARE(orlune::test::lost_text(place.where, read_here), expected_refusal.text);
            }
        panel.detach_client();
        if (client)
            client->close();
    }

    // The rule a dialog's status line follows (ReadFields::follow_link_line),
    // against a loopback module: what the line tells before x the state the
    // link goes to -> whose words the line gives after (the panel's for that
    // state, where the dialog shows them), what of the rest stays and what
    // goes. Checked by what the line holds, not word for word.
    void a_status_line_follows_the_link_state_data()
    {
        QTest::addColumn<LinkState>("to");
        QTest::addColumn<Told>("told");
        // The state whose words the line holds after (Good: none, but a
        // single time-out told).
        QTest::addColumn<LinkState>("words");
        QTest::addColumn<QString>("keeps");  // a piece that stays ("": none)
        QTest::addColumn<QString>("drops");  // a piece that goes ("": none)
        const QString taken = QStringLiteral("so it may have taken it");
        const QString read_again = QStringLiteral("Read again");
        const QString time_out = QStringLiteral("did not answer the read (time-out)");
        const auto add = [](const char *name, LinkState to, Told told, LinkState words, const QString &keeps,
                            const QString &drops) {
            QTest::newRow(name) << to << told << words << keeps << drops;
        };
        // The link is lost (the panel counts it so).
        add("lost: an empty line", LinkState::Lost, Told::Nothing, LinkState::Lost, {}, {});
        add("lost: one time-out", LinkState::Lost, Told::Silence, LinkState::Lost, {}, read_again);
        add("lost: one time-out without Read", LinkState::Lost, Told::SilenceNoRead, LinkState::Lost, {},
            QStringLiteral("next request that goes unanswered"));
        add("lost: a write's time-out", LinkState::Lost, Told::WriteSilence, LinkState::Lost, taken,
            QStringLiteral("second time-out"));
        add("lost: a refusal", LinkState::Lost, Told::Refusal, LinkState::Lost, REFUSAL, {});
        add("lost: a reconnect's words", LinkState::Lost, Told::Earlier, LinkState::Lost, {},
            QStringLiteral("re-opening"));
        add("lost: a reconnect's state line", LinkState::Lost, Told::EarlierLine, LinkState::Lost, {},
            QStringLiteral("re-opening"));
        add("lost: the note of another module", LinkState::Lost, Told::Note, LinkState::Lost,
            ReadFields::module_changed_text(), {});
        // A reconnect is under way.
        add("reopening: an empty line", LinkState::Reopening, Told::Nothing, LinkState::Reopening, {}, {});
        add("reopening: a refusal", LinkState::Reopening, Told::Refusal, LinkState::Reopening, REFUSAL, {});
        add("reopening: a write's time-out", LinkState::Reopening, Told::WriteSilence, LinkState::Reopening, taken,
            {});
        add("reopening: one time-out", LinkState::Reopening, Told::Silence, LinkState::Reopening, {}, read_again);
        // The link was let go of (a Disconnect).
        add("no link: an empty line", LinkState::NoLink, Told::Nothing, LinkState::NoLink, {}, {});
        add("no link: a refusal and a reconnect's words", LinkState::NoLink, Told::RefusalEarlier, LinkState::NoLink,
            REFUSAL, QStringLiteral("re-opening"));
        add("no link: the note of another module", LinkState::NoLink, Told::Note, LinkState::NoLink,
            ReadFields::module_changed_text(false, false), QStringLiteral("took the link anew"));
        // The module answers again.
        add("back: an empty line", LinkState::Good, Told::Nothing, LinkState::Good, {}, {});
        add("back: the lost words", LinkState::Good, Told::Earlier, LinkState::Good, {}, {});
        add("back: a refusal and the lost words", LinkState::Good, Told::RefusalEarlier, LinkState::Good, REFUSAL, {});
        add("back: a time-out that led the lost words", LinkState::Good, Told::TimeOutEarlier, LinkState::Good, {},
            time_out);
        add("back: a write's time-out over the lost link", LinkState::Good, Told::WriteSilence, LinkState::Good,
            taken, {});
        add("back: one time-out stays told", LinkState::Good, Told::Silence, LinkState::Good, read_again, {});
        // The module answers but refuses the poll.
        add("poll refused: an empty line", LinkState::Refused, Told::Nothing, LinkState::Good, {}, {});
        add("poll refused: a reconnect's words", LinkState::Refused, Told::Earlier, LinkState::Refused, {},
            QStringLiteral("re-opening"));
        add("poll refused: a reconnect's state line", LinkState::Refused, Told::EarlierLine, LinkState::Refused, {},
            QStringLiteral("re-opening"));
        add("poll refused: one time-out stays told", LinkState::Refused, Told::Silence, LinkState::Good, read_again,
            {});
        // The module answers the poll with what cannot be used.
        add("poll answer not valid: a reconnect's words", LinkState::InvalidAnswer, Told::Earlier,
            LinkState::InvalidAnswer, {}, QStringLiteral("re-opening"));
    }
    void a_status_line_follows_the_link_state()
    {
        QFETCH(LinkState, to);
        QFETCH(Told, told);
        QFETCH(LinkState, words);
        QFETCH(QString, keeps);
        QFETCH(QString, drops);
        LoopbackDevice device(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(device.start());
        FakeHost host;
        RefusablePanel panel;
        panel.set_host_services(&host);
        ModbusClientPtr client = make_modbus_client(device.link(0.3));
        QVERIFY(client && client->connect());
        panel.attach_client(client, UNIT, QStringLiteral("tcp"), 50);
        QTRY_VERIFY_WITH_TIMEOUT(panel.good_polls() > 0, 5000);

        // An open dialog of the panel's with its status line.
        auto *dialog = new QDialog(&panel);
        auto *line = new QLabel(dialog);
        (new QVBoxLayout(dialog))->addWidget(line);
        ReadFields fields(dialog);
        fields.follow_link_line(line);
        dialog->show();
        QCOMPARE(fields.panel(), &panel);

        if (to == LinkState::Good) {
            // What the line tells is told over the lost link.
            device.set_silent(true);
            QTRY_VERIFY_WITH_TIMEOUT(panel.link_lost(), 5000);
        }
        const QString earlier = panel.link_words_for(earlier_of(to), dialog).text;
        const QString earlier_line = panel.link_words_for(earlier_of(to), dialog, false, true).text;
        switch (told) {
        case Told::Nothing: line->clear(); break;
        case Told::Silence: line->setText(ReadFields::silence_text(true)); break;
        case Told::SilenceNoRead: line->setText(ReadFields::silence_text(false)); break;
        case Told::WriteSilence: line->setText(fields.unanswered_write_text()); break;
        case Told::Refusal: line->setText(REFUSAL); break;
        case Told::Earlier: line->setText(earlier); break;
        case Told::EarlierLine: line->setText(earlier_line); break;
        case Told::RefusalEarlier: line->setText(REFUSAL + QLatin1Char(' ') + earlier); break;
        case Told::TimeOutEarlier: line->setText(link_timeout_text(earlier)); break;
        case Told::Note: line->setText(ReadFields::module_changed_text()); break;
        }
        const QString before = line->text();

        // The state changes, each the way it does in the program.
        switch (to) {
        case LinkState::Good:
            // The next poll is answered.
            device.set_silent(false);
            panel.poll_once();
            QVERIFY(!panel.comm_down());
            break;
        case LinkState::Lost:
            device.set_silent(true);
            QTRY_VERIFY_WITH_TIMEOUT(panel.comm_down(), 5000);
            break;
        case LinkState::Reopening:
            host.view.reopening = true;
            panel.host_link_view_changed();
            break;
        case LinkState::NoLink:
            panel.forget_client();
            host.view.holds_link = false;
            panel.host_link_view_changed();
            break;
        case LinkState::Refused:
            panel.kind = CommFailureKind::Refusal;
            device.set_exception(2);
            QTRY_VERIFY_WITH_TIMEOUT(panel.comm_down(), 5000);
            break;
        case LinkState::InvalidAnswer:
            panel.kind = CommFailureKind::InvalidAnswer;
            device.set_long_reply(true);
            QTRY_VERIFY_WITH_TIMEOUT(panel.comm_down(), 5000);
            break;
        }
        QCOMPARE(panel.link_state(), to);
        const QString after = line->text();
        const QString context = QStringLiteral("before: \"%1\" after: \"%2\"").arg(before, after);
        if (words == LinkState::Good) {
            // No words of any state; a single time-out told stays.
            QVERIFY2(!says_link_state(after) || ReadFields::tells_silence(after), qPrintable(context));
        } else {
            // The words a line gives a state it follows; beside a write that
            // went out, those that hold nothing back.
            const bool beside_write = told == Told::WriteSilence;
            QVERIFY2(after.contains(panel.link_words_for(words, dialog, false, true, beside_write).text),
                     qPrintable(context));
            if (beside_write)
                QVERIFY2(!after.contains(QStringLiteral("othing is sent")), qPrintable(context));
            // The words of one state only, in neither form.
            for (const LinkState other : {LinkState::NoLink, LinkState::Lost, LinkState::Reopening, LinkState::Refused})
                for (const bool state_line : {false, true})
                    if (other != words)
                        QVERIFY2(!after.contains(panel.link_words_for(other, dialog, false, state_line).text),
                                 qPrintable(context));
            QVERIFY2(!ReadFields::tells_silence(after), qPrintable(context));
        }
        // Nothing was pressed: the line says no request was held back.
        QVERIFY2(!after.contains(QStringLiteral("nothing was sent")), qPrintable(context));
        if (!keeps.isEmpty())
            QVERIFY2(after.contains(keeps), qPrintable(context));
        if (!drops.isEmpty())
            QVERIFY2(!after.contains(drops), qPrintable(context));
        if (told == Told::Nothing && words == LinkState::Good)
            QVERIFY2(after.isEmpty(), qPrintable(context));
        // The rule is settled: applied again, it changes nothing.
        fields.follow_now();
        QCOMPARE(line->text(), after);
        // A press during the re-opening is told that nothing was sent.
        if (to == LinkState::Reopening) {
            QString pressed;
            QVERIFY(fields.refuse_without_link([&pressed](const QString &text) { pressed = text; }));
            QVERIFY2(pressed.contains(QStringLiteral("nothing was sent")), qPrintable(pressed));
            QVERIFY2(pressed.contains(QStringLiteral("re-opening")), qPrintable(pressed));
            // Shown on the line, the press's answer stays as told while the
            // re-opening goes on, whatever makes the line follow again.
            line->setText(pressed);
            host.view.auto_reconnect = !host.view.auto_reconnect;
            panel.host_link_view_changed();
            fields.follow_now();
            QCOMPARE(line->text(), pressed);
        }
        delete dialog;
        panel.detach_client();
        client->close();
    }
};

QTEST_MAIN(TestLinkWords)
#include "test_link_words.moc"
