// The release check against a local HTTP stub named by the environment
// variable: which answers lead to a notice, what the notice shows, and that
// the GUI thread keeps running while the service stalls.

#include "app/release_check.h"

#include "core/message_box.h"

#include <QDesktopServices>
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
    QByteArray last_request;

    quint16 start()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    last_request += s->readAll();
                    if (stall || !last_request.contains("\r\n\r\n"))
                        return;
                    QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\n";
                    if (status != 204)
                        reply += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
                    reply += "Connection: close\r\n\r\n";
                    if (status != 204)
                        reply += body;
                    s->write(reply);
                    s->disconnectFromHost();
                });
            }
        });
        server.listen(QHostAddress::LocalHost, 0);
        return server.serverPort();
    }

private:
    QTcpServer server;
};

struct SeenBox {
    QString title, text, informative;
    QStringList buttons;
};

// Keeps the log lines of the current test function.
class LineSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    QStringList lines;

protected:
    void sink_it_(const spdlog::details::log_msg &msg) override
    {
        lines << QString::fromUtf8(msg.payload.data(), int(msg.payload.size()));
    }
    void flush_() override {}
};

class QuitSpy : public QObject {
    Q_OBJECT
public:
    int quits = 0;
public Q_SLOTS:
    void quit() { ++quits; }
};

class UrlSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }
};

} // namespace

class TestReleaseCheck : public QObject {
    Q_OBJECT

    std::shared_ptr<LineSink> log = std::make_shared<LineSink>();
    QList<SeenBox> boxes;
    QString click;  // button text to click in the notice

    QString log_text() const { return log->lines.join(QLatin1Char('\n')); }

    // Runs one check against the stub; true when it finished in time.
    bool run_check(HttpStub &stub, const QString &version = QStringLiteral("1.0.0"), int wait_ms = 8000)
    {
        const quint16 port = stub.start();
        qputenv("ORLUNE_RELEASE_URL", QStringLiteral("http://127.0.0.1:%1/latest.json").arg(port).toUtf8());
        bool done = false;
        check_updates_async(QCoreApplication::instance(), QStringLiteral("Orlune"), version, [&] { done = true; });
        return QTest::qWaitFor([&] { return done; }, wait_ms);
    }

private Q_SLOTS:
    void initTestCase()
    {
        spdlog::default_logger()->sinks().push_back(log);
        message_box::set_auto_answer([this](const BoxRequest &r) {
            SeenBox b{r.title, r.text, r.box ? r.box->informativeText() : QString(), {}};
            if (r.box) {
                b.title = r.box->windowTitle();
                b.text = r.box->text();
                for (QAbstractButton *btn : r.box->buttons()) {
                    b.buttons << btn->text();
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
        QTest::newRow("older version") << 200 << QByteArray(R"({"latest_version":"0.9.0"})") << true << "latest version 0.9.0";
        QTest::newRow("differs only in form") << 200 << QByteArray(R"({"latest_version":" 1.0.0"})") << true << "running version 1.0.0";
        QTest::newRow("204") << 204 << QByteArray() << false << "answered 204";
        QTest::newRow("404") << 404 << QByteArray("{}") << false << "answered 404";
        QTest::newRow("invalid json") << 200 << QByteArray("{nope") << false << "Update check failed";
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
        QCOMPARE(boxes.size(), notice ? 1 : 0);
        QVERIFY2(log_text().contains(log_word), qPrintable(log_text()));
        QVERIFY(stub.last_request.contains("User-Agent: Orlune/1.0.0"));
    }

    void notice_escapes_peer_texts()
    {
        HttpStub stub;
        stub.body = R"({"latest_version":"2.0<b>","message":"<img src=x>new","release_notes":["<b>bold</b>","n2"],
                       "bug_fixes":[],"download_url":"https://example.org/get"})";
        QVERIFY(run_check(stub));
        QCOMPARE(boxes.size(), 1);
        const SeenBox &b = boxes.front();
        QVERIFY(b.text.contains(QStringLiteral("2.0&lt;b&gt;")));
        QVERIFY(b.informative.contains(QStringLiteral("&lt;img src=x&gt;new")));
        QVERIFY(b.informative.contains(QStringLiteral("<li>&lt;b&gt;bold&lt;/b&gt;</li>")));
        QVERIFY(!b.informative.contains(QStringLiteral("Fixed")));  // an empty list leaves its section out
        QVERIFY(b.informative.indexOf(QStringLiteral("https://example.org/get")) < b.informative.indexOf(QStringLiteral("new")));
        QCOMPARE(b.buttons, (QStringList{QStringLiteral("Download"), QStringLiteral("Close")}));
    }

    void download_opens_https_and_quits_data()
    {
        QTest::addColumn<QByteArray>("download");  // empty: key missing
        QTest::addColumn<QString>("release_url");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https address") << QByteArray("https://example.org/get") << QString() << true;
        QTest::newRow("missing: the release address") << QByteArray() << QStringLiteral("https://example.org/rel.json") << true;
        QTest::newRow("http: never opened") << QByteArray("http://example.org/get") << QString() << false;
        QTest::newRow("other scheme: never opened") << QByteArray("file:///etc/passwd") << QString() << false;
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
        for (const char *scheme : {"https", "http", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &sink, "open");
        click = QStringLiteral("Download");
        show_update_dialog(data, release_url, &app, QStringLiteral("Orlune"), QStringLiteral("1.0.0"));
        for (const char *scheme : {"https", "http", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        QCOMPARE(boxes.size(), 1);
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
        t.start(50);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(run_check(stub, QStringLiteral("1.0.0"), 10000));
        QVERIFY(clock.elapsed() >= 2500);
        QVERIFY(ticks > 20);  // the event loop kept running throughout
        QVERIFY(boxes.isEmpty());
        QVERIFY(log_text().contains(QStringLiteral("Update check failed")));
    }

    void env_set_but_empty_fails_quietly()
    {
        qputenv("ORLUNE_RELEASE_URL", QByteArray());
        QCOMPARE(release_check_url(), QString());
        bool done = false;
        check_updates_async(QCoreApplication::instance(), QStringLiteral("Orlune"), QStringLiteral("1.0.0"), [&] { done = true; });
        QVERIFY(QTest::qWaitFor([&] { return done; }, 5000));
        QVERIFY(boxes.isEmpty());
        qunsetenv("ORLUNE_RELEASE_URL");
        QVERIFY(release_check_url().startsWith(QStringLiteral("https://")));
    }
};

QTEST_MAIN(TestReleaseCheck)
#include "test_release_check.moc"
