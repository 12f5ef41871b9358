// The settings reads and writes the panels' accesses share, against a
// loopback module: which requests each call sends for each kind of reply,
// what it answers and the text it leaves for the dialog.

#include "loopback_device.h"

#include "modbus/link_description.h"
#include "panels/common/settings_access.h"

#include <QtTest>

#include <mutex>

using namespace orlune;
using orlune::test::LoopbackDevice;

namespace {

constexpr int UNIT = 7;
constexpr int FC_READ = 3, FC_WRITE_ONE = 6;
using Requests = QList<QPair<int, int>>;  // (function code, protocol address)

enum class Op { Read, WriteEach };
enum class Reply { Ok, Short, Exception, RefuseSecond, Silent, SilentSecond };

// The hook that fills seen is called while the device serves a request, not in the test's own
// flow, so lock guards each access to the list. The device is declared after lock and seen and is
// therefore destroyed before them.
struct Rig {
    std::mutex lock;
    Requests seen;
    LoopbackDevice dev{LoopbackDevice::Framing::Tcp, UNIT};
    ModbusClientPtr client;

    // False means the device did not start or the client did not connect. The registers are seeded
    // and the hook is in place before the client connects, so recording starts ahead of the first
    // request a test can send.
    bool open()
    {
        if (!dev.start())
            return false;
        dev.set_holding(100, {11, 12, 13});
        dev.set_request_hook([this](int fc, int address) {
            std::lock_guard<std::mutex> g(lock);
            seen.append({fc, address});
        });
        client = make_modbus_client(dev.link(0.3));
        return client->connect();
    }
    // Leaves the list empty, so a later call returns only the requests that arrived since this
    // one.
    Requests take()
    {
        std::lock_guard<std::mutex> g(lock);
        return std::exchange(seen, {});
    }
    // The hook captures this. The destructor body runs before any member is destroyed, so the hook
    // is detached while the list and its mutex still exist.
    ~Rig() { dev.set_request_hook({}); }
};

} // namespace

class TestSettingsAccess : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The enums travel as int, which QTest can store without a metatype registered for them; the
    // test casts them back.
    void calls_and_replies_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<Requests>("sent");
        QTest::addColumn<QVector<quint16>>("image");  // HR 100-102 afterwards
        QTest::addColumn<QString>("said");            // part of the error text; empty: none
        // Must match what Rig::open() puts into the registers: a read, or a write that never
        // lands, has to leave exactly these values.
        const QVector<quint16> before{11, 12, 13};
        QTest::newRow("read") << int(Op::Read) << int(Reply::Ok) << true << Requests{{FC_READ, 100}} << before << "";
        // The expected text stops at the colon because it is searched for inside the error; the
        // reason that follows is left open.
        QTest::newRow("read, short answer") << int(Op::Read) << int(Reply::Short) << false << Requests{{FC_READ, 100}}
                                            << before << "Reading the peak settings (HR 40101-40103) failed: ";
        QTest::newRow("read, refused") << int(Op::Read) << int(Reply::Exception) << false << Requests{{FC_READ, 100}}
                                       << before << "HR 40101-40103";
        QTest::newRow("read, silent") << int(Op::Read) << int(Reply::Silent) << false << Requests{{FC_READ, 100}}
                                      << before << "HR 40101-40103";
        QTest::newRow("write each") << int(Op::WriteEach) << int(Reply::Ok) << true
                                    << Requests{{FC_WRITE_ONE, 100}, {FC_WRITE_ONE, 101}, {FC_WRITE_ONE, 102}}
                                    << QVector<quint16>{1, 2, 3} << "";
        // The first refusal ends it: what went before stays written, and
        // both are named.
        QTest::newRow("write each, second refused")
            << int(Op::WriteEach) << int(Reply::RefuseSecond) << false
            << Requests{{FC_WRITE_ONE, 100}, {FC_WRITE_ONE, 101}} << QVector<quint16>{1, 12, 13}
            << "Writing the peak settings (HR 40102) was refused: Modbus exception 4: Server device failure. HR 40101 "
               "went in before it; HR 40103 was not written.";
        // Unanswered, it may have gone in; what went before did.
        QTest::newRow("write each, second unanswered")
            << int(Op::WriteEach) << int(Reply::SilentSecond) << false
            << Requests{{FC_WRITE_ONE, 100}, {FC_WRITE_ONE, 101}} << QVector<quint16>{1, 12, 13}
            << "The module did not answer writing the peak settings (HR 40102), so it may have taken it. HR 40101 "
               "went in before it; HR 40103 was not written.";
    }
    // Every row gets a fresh device. The fault is set after connecting, so it meets the settings
    // call and not the connection.
    void calls_and_replies()
    {
        QFETCH(int, op);
        QFETCH(int, reply);
        QFETCH(bool, ok);
        QFETCH(Requests, sent);
        QFETCH(QVector<quint16>, image);
        QFETCH(QString, said);
        Rig r;
        QVERIFY(r.open());
        switch (Reply(reply)) {
        case Reply::Short:
            r.dev.set_short_reply(true);
            break;
        case Reply::Exception:
            r.dev.set_exception(2);
            break;
        case Reply::RefuseSecond:
            // The callback answers with the exception code for a request, 0 letting it through.
            // Address 100 is written, 101 gets exception 4, and 102 must never be sent.
            r.dev.set_refusal([](int fc, int address) { return fc == FC_WRITE_ONE && address == 101 ? 4 : 0; });
            break;
        case Reply::Silent:
            r.dev.set_silent(true);
            break;
        case Reply::SilentSecond: {
            LoopbackDevice *dev = &r.dev;
            // Silence is decided anew for each request, so the write to 100 is answered and the
            // one to 101 is not. This is a separate hook from the one the rig records with, which
            // has to stay in place for the list of requests.
            dev->set_request_count_hook([dev](int fc, int address, int) { dev->set_silent(fc == FC_WRITE_ONE && address == 101); });
            break;
        }
        case Reply::Ok:
            break;
        }
        QString error;
        const QString what = QStringLiteral("the peak settings");
        bool done = false;
        switch (Op(op)) {
        case Op::Read: {
            const auto words = settings_access::read_holding(*r.client, UNIT, 100, 3, what, &error);
            done = words.has_value();
            // The optional may be dereferenced only when the read succeeded; a failed one is
            // judged by the checks below.
            if (done)
                QCOMPARE(*words, image);
            break;
        }
        case Op::WriteEach:
            done = settings_access::write_each(*r.client, UNIT, {{100, 1}, {101, 2}, {102, 3}}, 20, what, &error);
            break;
        }
        QCOMPARE(done, ok);
        QCOMPARE(r.take(), sent);
        // Asks the device itself and not the call's answer: after a refusal at 101 it must hold 1,
        // 12, 13, the first value new and the other two as seeded.
        QCOMPARE(r.dev.holding(100, 3), image);
        if (said.isEmpty())
            QVERIFY2(error.isEmpty(), qPrintable(error));
        else
            QVERIFY2(error.contains(said), qPrintable(error));
    }
};

QTEST_MAIN(TestSettingsAccess)
#include "test_settings_access.moc"
