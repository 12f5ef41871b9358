// The release check against a local HTTP stub named by the environment
// variable: which answers lead to a notice, what the notice shows, and that
// the GUI thread keeps running while the service stalls.

#include "app/release_check.h"

#include "core/message_box.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

using namespace orlune;
using json = nlohmann::ordered_json;

namespace {

// Answers every request with one fixed status and body, or never (stall).
class HttpStub : public QObject {
    Q_OBJECT
public:
    int status = 200;
    QByteArray body;
    bool stall = false;
    // Grows with every readyRead: a request may arrive in several pieces, and the reply waits
    // until the blank line that ends the headers is in here. It also outlives the connection, so a
    // test can look at the headers after the check is over.
    QByteArray last_request;

    quint16 start()
    {
        // The stub lives in the test's own thread, so it accepts and answers only while that
        // thread's event loop runs, as it does inside qWaitFor() in run_check().
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    last_request += s->readAll();
                    // A stalled stub reads the request and leaves the connection open without a
                    // byte of reply, so the client can end the wait only by its own timeout.
                    if (stall || !last_request.contains("\r\n\r\n"))
                        return;
                    QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\n";
                    // A 204 answer has no body by the HTTP standard, so neither a length nor a
                    // body is sent with it.
                    if (status != 204)
                        reply += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
                    reply += "Connection: close\r\n\r\n";
                    if (status != 204)
                        reply += body;
                    s->write(reply);
                    // disconnectFromHost() closes after the pending bytes are written, so the
                    // reply still goes out whole.
                    s->disconnectFromHost();
                });
            }
        });
        // Port 0 lets the system choose a free port, which is why the address can be put together
        // only after start() has returned.
        server.listen(QHostAddress::LocalHost, 0);
        return server.serverPort();
    }

private:
    QTcpServer server;
};

// What one notice looked like, copied out while the box exists, so that the tests can check it
// after the call that showed it has returned. The auto-answer fills the first four fields by
// position; keep their order.
struct SeenBox {
    QString title, text, informative;
    QStringList buttons;
    int height = 0;  // the notice's preferred height
    // Stays invalid, as a default QSize is, when the request came without a box; the screen tests
    // check isValid() for that reason.
    QSize shown;     // its size on the screen
    bool buttons_on_it = false;  // every button shown whole inside it
    bool texts_whole = false;    // no text runs past the edge of its label
};

// Shows the notice as the user would see it and measures it.
void measure_shown(QMessageBox *box, SeenBox *b)
{
    // Sizes and positions are final only once the window is shown and its pending events are
    // handled; measured earlier, the buttons and labels would not yet have their laid-out places.
    box->show();
    QCoreApplication::processEvents();
    // frameGeometry() counts the window's title bar and borders too, which also take room on the
    // screen.
    b->shown = box->frameGeometry().size();
    // Starts false for a box with no buttons, so that an empty loop does not count as success.
    b->buttons_on_it = !box->buttons().isEmpty();
    for (QAbstractButton *btn : box->buttons()) {
        // A button may sit in a nested widget, so its corner is mapped to the box's coordinates
        // before it is compared with the box's rectangle.
        const QRect r(btn->mapTo(box, QPoint(0, 0)), btn->size());
        b->buttons_on_it = b->buttons_on_it && btn->isVisible() && box->rect().contains(r);
    }
    b->texts_whole = true;
    for (QLabel *label : box->findChildren<QLabel *>()) {
        // A label needing more width than it was given holds a piece of text that cannot be
        // wrapped to fit. Hidden and empty labels are left out, as they show nothing.
        if (label->isVisible() && !label->text().isEmpty())
            b->texts_whole = b->texts_whole && label->minimumSizeHint().width() <= label->width();
    }
    box->hide();
}

// What the user reads: the text without its invisible break opportunities.
QString read_as_shown(QString html) { return html.remove(QChar(0x200B)); }

// Keeps the log lines of the current test function.
class LineSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Holds the bare messages: sink_it_() takes the payload and not the formatted line, so no time
    // or level stands in front of the text.
    QStringList lines;

protected:
    void sink_it_(const spdlog::details::log_msg &msg) override
    {
        // The payload is a view with no terminating zero promised, so its length has to be passed
        // along.
        lines << QString::fromUtf8(msg.payload.data(), int(msg.payload.size()));
    }
    void flush_() override {}
};

// Passed to show_update_dialog() in place of the application, so that a quit is counted and does
// not end the test run.
class QuitSpy : public QObject {
    Q_OBJECT
public:
    int quits = 0;
public Q_SLOTS:
    void quit() { ++quits; }
};

// Receives the addresses given to QDesktopServices. The handler is registered by the slot's name,
// so renaming open() means changing the string in setUrlHandler() as well.
class UrlSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }
};

} // namespace

// Each test drives either the whole check through run_check() and an HttpStub, or
// show_update_dialog() and release_notice_html() directly with a JSON answer. The auto-answer set
// in initTestCase() records what would have been shown in boxes, and the tests compare that
// record, the log lines and the spies.
class TestReleaseCheck : public QObject {
    Q_OBJECT

    std::shared_ptr<LineSink> log = std::make_shared<LineSink>();
    QList<SeenBox> boxes;
    // Left empty by init(), so a notice is measured and recorded without a click unless the test
    // names a button first.
    QString click;  // button text to click in the notice

    QString log_text() const { return log->lines.join(QLatin1Char('\n')); }

    // Runs one check against the stub; true when it finished in time.
    bool run_check(HttpStub &stub, const QString &version = QStringLiteral("1.0.0"), int wait_ms = 8000)
    {
        const quint16 port = stub.start();
        // Set anew on every run, since each stub listens on its own port; it must be in place
        // before the check starts.
        qputenv("ORLUNE_RELEASE_URL", QStringLiteral("http://127.0.0.1:%1/latest.json").arg(port).toUtf8());
        bool done = false;
        check_updates_async(QCoreApplication::instance(), QStringLiteral("Orlune"), version, [&] { done = true; });
        // qWaitFor() keeps handling events while it waits, which both the stub and the check's
        // callback depend on. A plain sleep here would leave the request unanswered.
        return QTest::qWaitFor([&] { return done; }, wait_ms);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Done once for the whole run: a second push would record every line twice. The logger
        // shares ownership of the sink.
        spdlog::default_logger()->sinks().push_back(log);
        // Takes the place of the user for every box in this test: it measures, records, then
        // clicks if asked. Without it a notice would wait for someone to answer.
        message_box::set_auto_answer([this](const BoxRequest &r) {
            SeenBox b{r.title, r.text, r.box ? r.box->informativeText() : QString(), {}};
            if (r.box) {
                // The preferred height is read before the box is shown, apart from the size it
                // then gets on the screen; the two are checked separately.
                b.height = r.box->sizeHint().height();
                measure_shown(r.box, &b);
                b.title = r.box->windowTitle();
                b.text = r.box->text();
                for (QAbstractButton *btn : r.box->buttons()) {
                    b.buttons << btn->text();
                    // The click comes after measuring, since it may close the box. An unknown text
                    // clicks nothing, so a missing Download button shows up as no address opened
                    // and no quit.
                    if (btn->text() == click)
                        btn->click();
                }
            }
            boxes << b;
            return 0;
        });
    }
    void init()
    {
        // Runs before each data row as well as each plain test, so a count of one box or a word in
        // the log belongs to the current row.
        boxes.clear();
        click.clear();
        log->lines.clear();
    }

    void answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("notice");
        QTest::addColumn<QString>("log_word");
        QTest::newRow("same version") << 200 << QByteArray(R"({"latest_version":"1.0.0"})") << false << "no newer version";
        QTest::newRow("missing version") << 200 << QByteArray(R"({"message":"x"})") << false << "no newer version";
        QTest::newRow("null version") << 200 << QByteArray(R"({"latest_version":null})") << false << "no newer version";
        // The version is not ranked: a text different from the running one leads to a notice, even
        // 0.9.0 against 1.0.0. The next row shows that a single leading space is difference
        // enough.
        QTest::newRow("older version") << 200 << QByteArray(R"({"latest_version":"0.9.0"})") << true << "latest version 0.9.0";
        QTest::newRow("differs only in form") << 200 << QByteArray(R"({"latest_version":" 1.0.0"})") << true << "running version 1.0.0";
        QTest::newRow("204") << 204 << QByteArray() << false << "answered 204";
        QTest::newRow("404") << 404 << QByteArray("{}") << false << "answered 404";
        QTest::newRow("invalid json") << 200 << QByteArray("{nope") << false << "Update check failed";
        // An ordinary literal, unlike its neighbours: in a raw string the escape would stay four
        // plain characters and the body would be valid UTF-8.
        QTest::newRow("not utf-8") << 200 << QByteArray("{\"latest_version\":\"\xff\"}") << false << "not valid UTF-8";
        QTest::newRow("json but not an object") << 200 << QByteArray(R"(["2.0"])") << false << "not a JSON object";
    }
    void answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, notice);
        QFETCH(QString, log_word);
        HttpStub stub;
        stub.status = status;
        stub.body = body;
        QVERIFY(run_check(stub));
        // Compared as soon as the callback has run, so the check has to show its notice before it
        // reports that it is done.
        QCOMPARE(boxes.size(), notice ? 1 : 0);
        QVERIFY2(log_text().contains(log_word), qPrintable(log_text()));
        QVERIFY(stub.last_request.contains("User-Agent: Orlune/1.0.0"));
    }

    void notice_escapes_peer_texts()
    {
        HttpStub stub;
        // Markup in the version, the message and a note: each has to reach the box as visible
        // characters, not as tags, while the list tags around the note remain real ones.
        stub.body = R"({"latest_version":"2.0<b>","message":"<img src=x>new","release_notes":["<b>bold</b>","n2"],
                       "bug_fixes":[],"download_url":"https://example.org/get"})";
        QVERIFY(run_check(stub));
        QCOMPARE(boxes.size(), 1);
        const SeenBox &b = boxes.front();
        QVERIFY(b.text.contains(QStringLiteral("2.0&lt;b&gt;")));
        QVERIFY(b.informative.contains(QStringLiteral("&lt;img src=x&gt;new")));
        QVERIFY(b.informative.contains(QStringLiteral("<li>&lt;b&gt;bold&lt;/b&gt;</li>")));
        QVERIFY(!b.informative.contains(QStringLiteral("Fixed")));  // an empty list leaves its section out
        // The first "new" may be the message's own or the one in the heading "What is new", so the
        // address stands ahead of both.
        QVERIFY(b.informative.indexOf(QStringLiteral("https://example.org/get")) < b.informative.indexOf(QStringLiteral("new")));
        QCOMPARE(b.buttons, (QStringList{QStringLiteral("Download"), QStringLiteral("Close")}));
    }

    // The notes, then the fixes, while they fit the lines given; an item
    // longer than three lines is cut; a last line counts what was left out.
    void notice_lists_what_fits_data()
    {
        QTest::addColumn<int>("notes");
        QTest::addColumn<int>("fixes");
        QTest::addColumn<int>("note_length");
        // Counted in lines of list text. Headings and the closing count are not charged to it:
        // with 4 lines, three notes and one fix are listed and the closing line still follows.
        QTest::addColumn<int>("budget");
        QTest::addColumn<int>("shown_notes");
        QTest::addColumn<int>("shown_fixes");
        QTest::addColumn<QString>("last_line");  // empty: none
        QTest::newRow("all fit") << 3 << 2 << 10 << 100 << 3 << 2 << QString();
        // Notes are served first: three take 3 of the 4 lines, one fix takes the last, and 5 - 4 =
        // 1 is left, which also tests the singular wording.
        QTest::newRow("one fix left out") << 3 << 2 << 10 << 4 << 3 << 1
                                          << "1 more release note or fix is not shown here.";
        QTest::newRow("notes only") << 3 << 2 << 10 << 2 << 2 << 0
                                    << "3 more release notes and fixes are not shown here.";
        QTest::newRow("nothing fits") << 3 << 2 << 10 << 0 << 0 << 0
                                      << "5 more release notes and fixes are not shown here.";
        // A note of 100 characters takes two lines. Two of them use 4 of the 5 lines, a third
        // would need 6, so 4 - 2 = 2 are left out.
        QTest::newRow("two-line notes") << 4 << 0 << 100 << 5 << 2 << 0
                                        << "2 more release notes and fixes are not shown here.";
        // The note is cut to three lines, which leaves the fourth for the fix. A cut item still
        // counts as shown, so there is no closing line.
        QTest::newRow("a huge note takes three lines") << 1 << 1 << 100000 << 4 << 1 << 1 << QString();
    }
    void notice_lists_what_fits()
    {
        QFETCH(int, notes);
        QFETCH(int, fixes);
        QFETCH(int, note_length);
        QFETCH(int, budget);
        QFETCH(int, shown_notes);
        QFETCH(int, shown_fixes);
        QFETCH(QString, last_line);
        json data = {{"latest_version", "2.0"}};
        data["release_notes"] = json::array();
        data["bug_fixes"] = json::array();
        for (int i = 0; i < notes; ++i)
            data["release_notes"].push_back(std::string(size_t(note_length), 'n'));
        for (int i = 0; i < fixes; ++i)
            data["bug_fixes"].push_back("fix");
        const QString html = release_notice_html(data, QStringLiteral("https://example.org/get"), budget);
        // Only the start of an item is matched, because a long note is cut and may have break
        // characters inside it.
        QCOMPARE(int(html.count(QStringLiteral("<li>n"))), shown_notes);
        QCOMPARE(int(html.count(QStringLiteral("<li>fix</li>"))), shown_fixes);
        // A heading depends on what is listed, not on what the answer holds: with no lines to
        // give, five items exist and neither heading appears.
        QCOMPARE(html.contains(QStringLiteral("What is new")), shown_notes > 0);
        QCOMPARE(html.contains(QStringLiteral("Fixed")), shown_fixes > 0);
        QCOMPARE(html.contains(QStringLiteral("not shown here")), !last_line.isEmpty());
        if (!last_line.isEmpty())
            QVERIFY2(html.contains(last_line), qPrintable(html.right(200)));
        // No listed item is longer than three lines of text.
        for (const QString &item : read_as_shown(html).split(QStringLiteral("<li>")).mid(1))
            QVERIFY(item.indexOf(QStringLiteral("</li>")) <= 180);
    }

    // A release answer with thousands of notes still gives a notice whose
    // buttons are on the screen, and says how many it left out.
    void a_long_answer_gives_a_notice_that_fits_the_screen()
    {
        json data = {{"latest_version", "2.0"}, {"download_url", "https://example.org/get"}};
        data["release_notes"] = json::array();
        data["bug_fixes"] = json::array();
        for (int i = 0; i < 5000; ++i)
            data["release_notes"].push_back("note " + std::to_string(i));
        for (int i = 0; i < 3000; ++i)
            data["bug_fixes"].push_back("fix " + std::to_string(i));
        QuitSpy app;
        // No line budget is passed here, so the dialog has to find one that suits the screen by
        // itself.
        show_update_dialog(data, QString(), &app, QStringLiteral("Orlune"), QStringLiteral("1.0.0"));
        QCOMPARE(boxes.size(), 1);
        const SeenBox &b = boxes.front();
        const int screen = QGuiApplication::primaryScreen()->availableGeometry().height();
        QVERIFY2(b.height > 0 && b.height <= screen, qPrintable(QStringLiteral("%1 > %2").arg(b.height).arg(screen)));
        const int listed = int(b.informative.count(QStringLiteral("<li>")));
        QVERIFY(listed >= 1 && listed < 8000);
        // Listed and left-out items have to add up to the 5000 + 3000 given: with 20 listed, the
        // line must say 7980.
        QVERIFY2(b.informative.contains(QStringLiteral("%1 more release notes and fixes are not shown here.").arg(8000 - listed)),
                 qPrintable(b.informative.right(200)));
        QVERIFY(b.informative.contains(QStringLiteral("<li>note 0</li>")));
        QCOMPARE(b.buttons, (QStringList{QStringLiteral("Download"), QStringLiteral("Close")}));
    }

    // Whatever one text of the answer holds, the notice with its buttons
    // fits the screen; a text cut to fit ends in an ellipsis and a note says
    // how long it was.
    void every_answer_gives_a_notice_that_fits_the_screen_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("https");  // the Download button is offered
        QTest::addColumn<QString>("note");  // the text of 5,000 release notes besides; empty: none
        // One word without a space, so it can wrap only where the notice itself offers a break;
        // the variant made of words has natural breaks and tests the length alone.
        const QString long_word(100000, QLatin1Char('m'));
        QString words;
        while (words.size() < 100000)
            words += QStringLiteral("word ");
        // Both address beginnings below are 20 characters long, so with this path each address is
        // exactly 40,000.
        const QString path(40000 - 20, QLatin1Char('a'));
        const QString https_address = QStringLiteral("https://example.org/") + path;
        const QString http_address = QStringLiteral("http://example.org/a") + path;
        // Wide letters take about twice the room of a text's average.
        const QString wide_note(200, QLatin1Char('W'));
        const std::pair<const char *, QString> notes[] = {
            {"no notes", QString()}, {"5,000 notes", QStringLiteral("note")}, {"5,000 wide notes", wide_note}};
        // Every long text is tried alone, with short notes and with wide ones, since the text and
        // the list compete for the same height.
        for (const auto &[notes_name, note] : notes) {
            const auto row = [notes_name](const char *what) -> QTestData & {
                return QTest::addRow("%s, %s", what, notes_name);
            };
            row("100,000-character message") << "message" << long_word << true << note;
            row("100,000-character message of words") << "message" << words << true << note;
            row("40,000-character https address") << "download_url" << https_address << true << note;
            row("40,000-character http address") << "download_url" << http_address << false << note;
            row("100,000-character version") << "latest_version" << long_word << true << note;
            row("100,000-character version of words") << "latest_version" << words << true << note;
        }
    }
    void every_answer_gives_a_notice_that_fits_the_screen()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, https);
        QFETCH(QString, note);
        json data = {{"latest_version", "2.0"}, {"download_url", "https://example.org/get"}};
        // Replaces the default when the field is the version or the address, and adds the message
        // otherwise.
        data[field.toStdString()] = value.toStdString();
        data["release_notes"] = json::array();
        for (int i = 0; !note.isEmpty() && i < 5000; ++i)
            data["release_notes"].push_back(note.toStdString() + " " + std::to_string(i));
        QuitSpy app;
        show_update_dialog(data, QString(), &app, QStringLiteral("Orlune"), QStringLiteral("1.0.0"));
        QCOMPARE(boxes.size(), 1);
        const SeenBox &b = boxes.front();
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        // isValid() comes first because an unmeasured size of -1 by -1 would pass both
        // comparisons.
        QVERIFY2(b.shown.isValid() && b.shown.width() <= screen.width() && b.shown.height() <= screen.height(),
                 qPrintable(QStringLiteral("%1 x %2 on %3 x %4")
                                .arg(b.shown.width())
                                .arg(b.shown.height())
                                .arg(screen.width())
                                .arg(screen.height())));
        QVERIFY(b.height <= screen.height());
        QVERIFY(b.buttons_on_it);
        QVERIFY(b.texts_whole);
        QCOMPARE(b.buttons, https ? (QStringList{QStringLiteral("Download"), QStringLiteral("Close")})
                                  : QStringList{QStringLiteral("Close")});
        // The cut text: its beginning, an ellipsis, and how long it was.
        const QString where = read_as_shown(field == QLatin1String("latest_version") ? b.text : b.informative);
        QVERIFY(where.contains(value.left(20).toHtmlEscaped()));
        // Together with the line above, this proves a cut: the beginning is there, yet the first
        // 1,000 characters are not.
        QVERIFY(!where.contains(value.left(1000).toHtmlEscaped()));
        QVERIFY(where.contains(QChar(0x2026)));
        QVERIFY2(where.contains(QStringLiteral("has %1 characters; the first").arg(value.size())), qPrintable(where.right(300)));
        // Notes still get the room that is left, and say how many did not fit.
        if (!note.isEmpty()) {
            // A wide note of 200 letters is itself cut to three lines, so its first 150 are looked
            // for and not the whole.
            QVERIFY(read_as_shown(b.informative).contains(QStringLiteral("<li>") + note.left(150)));
            QVERIFY(b.informative.contains(QStringLiteral("not shown here")));
        }
        QCOMPARE(app.quits, 0);
    }

    // A text short enough is shown whole, with no note; one character more
    // and it is cut (a character of two code units is never split).
    void short_texts_are_shown_whole_data()
    {
        QTest::addColumn<QString>("field");
        // The longest length still shown whole, in UTF-16 code units as QString::size() counts
        // them.
        QTest::addColumn<int>("limit");
        QTest::newRow("version") << "latest_version" << 40;
        QTest::newRow("message") << "message" << 360;
        QTest::newRow("address") << "download_url" << 120;
    }
    void short_texts_are_shown_whole()
    {
        QFETCH(QString, field);
        QFETCH(int, limit);
        const QString start = field == QLatin1String("download_url") ? QStringLiteral("https://example.org/") : QString();
        const QString whole = start + QString(limit - start.size(), QLatin1Char('x'));
        // One unit over the limit, with a two-unit character across the place of the cut. For the
        // version: 38 letters + 2 + 1 = 41. Cutting after 39 would split the pair, so 38 are
        // shown.
        const QString longer = whole.left(limit - 2) + QString::fromUtf8("\xF0\x9F\x98\x80") + QLatin1Char('x');
        QCOMPARE(longer.size(), limit + 1);
        for (const QString &value : {whole, longer}) {
            // Two notices are shown within one data row, and init() does not run between them.
            boxes.clear();
            json data = {{"latest_version", "2.0"}};
            data[field.toStdString()] = value.toStdString();
            QuitSpy app;
            show_update_dialog(data, QString(), &app, QStringLiteral("Orlune"), QStringLiteral("1.0.0"));
            QCOMPARE(boxes.size(), 1);
            const QString shown = read_as_shown(boxes.front().text + boxes.front().informative);
            const bool cut = value.size() > limit;
            QCOMPARE(shown.contains(value.toHtmlEscaped()), !cut);
            QCOMPARE(shown.contains(QStringLiteral("characters; the first")), cut);
            if (cut) {
                // The pair of code units goes whole: the shown part ends just before it.
                QVERIFY(shown.contains(value.left(limit - 2) + QChar(0x2026)));
                QVERIFY(shown.contains(QStringLiteral("has %1 characters; the first %2 are shown").arg(limit + 1).arg(limit - 2)));
            }
        }
    }

    void download_opens_https_and_quits_data()
    {
        QTest::addColumn<QByteArray>("download");  // empty: key missing
        QTest::addColumn<QString>("release_url");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https address") << QByteArray("https://example.org/get") << QString() << true;
        // With no download address in the answer, the button falls back to the address the release
        // answer came from.
        QTest::newRow("missing: the release address") << QByteArray() << QStringLiteral("https://example.org/rel.json") << true;
        QTest::newRow("http: never opened") << QByteArray("http://example.org/get") << QString() << false;
        QTest::newRow("other scheme: never opened") << QByteArray("file:///etc/passwd") << QString() << false;
        // A long address is shown cut, and opened whole.
        const QByteArray path(40000 - 20, 'a');
        QTest::newRow("40,000-character https address") << "https://example.org/" + path << QString() << true;
        QTest::newRow("40,000-character http address") << "http://example.org/a" + path << QString() << false;
    }
    void download_opens_https_and_quits()
    {
        QFETCH(QByteArray, download);
        QFETCH(QString, release_url);
        QFETCH(bool, opened);
        json data = {{"latest_version", "2.0"}};
        if (!download.isEmpty())
            data["download_url"] = download.toStdString();
        UrlSink sink;
        QuitSpy app;
        // Plain http and file are caught as well, so that an address opened against the rule lands
        // in the sink and is counted, not handed to the desktop.
        for (const char *scheme : {"https", "http", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &sink, "open");
        click = QStringLiteral("Download");
        show_update_dialog(data, release_url, &app, QStringLiteral("Orlune"), QStringLiteral("1.0.0"));
        // The handlers are global and point at a local sink. They are removed before the first
        // QCOMPARE, which returns from the function when it fails.
        for (const char *scheme : {"https", "http", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        QCOMPARE(boxes.size(), 1);
        // An address that may not be opened costs the notice its Download button, so there is
        // nothing to click and both counts stay at 0.
        QCOMPARE(boxes.front().buttons.contains(QStringLiteral("Download")), opened);
        QCOMPARE(sink.urls.size(), opened ? 1 : 0);
        QCOMPARE(app.quits, opened ? 1 : 0);
        if (opened)
            QCOMPARE(sink.urls.front().toString(), download.isEmpty() ? release_url : QString::fromUtf8(download));
    }

    void dismiss_does_nothing()
    {
        QuitSpy app;
        click = QStringLiteral("Close");
        // An https release address is given, so that Download could be offered and the missing
        // quit is due to the choice of Close.
        show_update_dialog(json{{"latest_version", "2.0"}}, QStringLiteral("https://x.example/"), &app,
                           QStringLiteral("Orlune"), QStringLiteral("1.0.0"));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(app.quits, 0);
    }

    void stall_times_out_while_gui_runs()
    {
        HttpStub stub;
        stub.stall = true;
        int ticks = 0;
        QTimer t;
        connect(&t, &QTimer::timeout, this, [&] { ++ticks; });
        // Ticks in the GUI thread: a check that blocked this thread would hold the timer up too.
        t.start(50);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(run_check(stub, QStringLiteral("1.0.0"), 10000));
        // Shows that the check really waited for the service and did not fail at once for another
        // reason.
        QVERIFY(clock.elapsed() >= 2500);
        // A wait of 2.5 seconds has room for about 50 ticks; asking for more than 20 leaves slack
        // for a slow machine.
        QVERIFY(ticks > 20);  // the event loop kept running throughout
        QVERIFY(boxes.isEmpty());
        QVERIFY(log_text().contains(QStringLiteral("Update check failed")));
    }

    void env_set_but_empty_fails_quietly()
    {
        qputenv("ORLUNE_RELEASE_URL", QByteArray());
        // A variable that is set but empty counts as set: the result is an empty address, not the
        // built-in one. The check then still has to call back, without a notice.
        QCOMPARE(release_check_url(), QString());
        bool done = false;
        check_updates_async(QCoreApplication::instance(), QStringLiteral("Orlune"), QStringLiteral("1.0.0"), [&] { done = true; });
        QVERIFY(QTest::qWaitFor([&] { return done; }, 5000));
        QVERIFY(boxes.isEmpty());
        qunsetenv("ORLUNE_RELEASE_URL");
        // Once the variable is gone, the built-in address is used again, and it has to be https.
        QVERIFY(release_check_url().startsWith(QStringLiteral("https://")));
    }
};

// Message boxes are widgets and need the application object this macro creates. The .moc include
// after it is required because classes with Q_OBJECT are defined in this source and not in a
// header.
QTEST_MAIN(TestReleaseCheck)
#include "test_release_check.moc"
