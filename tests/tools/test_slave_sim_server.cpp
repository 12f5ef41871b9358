// The simulator's server worker against our own link-layer client over real
// loopback links: Modbus TCP and RTU over TCP on port 0, serial RTU over a
// pseudo-terminal pair, and a client in another process.

#include "modbus/framer.h"
#include "modbus/link_description.h"
#include "modbus/modbus_client.h"
#include "support/pty_pair.h"
#include "tools/slave_sim_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QTcpSocket>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

using namespace orlune;
using namespace orlune::slave_sim;

namespace {

// One server start as the window makes it: a worker in its own thread, its
// reports collected in the test's thread in order.
struct ServerRun {
    // Shared with the worker: a test edits registers through this pointer while the server thread
    // answers from the same object.
    std::shared_ptr<SimDatastore> ds;
    QThread thread;
    // Has no parent, since an object with one cannot be moved to another thread. It is deleted
    // through deleteLater when the thread finishes, so the pointer must not be used after that.
    ServerWorker *worker = nullptr;
    // Lives in the test's thread. As the context object of the connections below, it makes Qt
    // queue the worker's signals and run the lambdas there, so events needs no lock.
    QObject receiver;
    QStringList events;
    // Atomic because the hook runs in whichever thread makes the access, normally the server's,
    // while the test reads the count.
    std::atomic<int> accesses{0};

    // Builds everything but does not start the thread, so a test can fill registers or ask for a
    // stop first. The device id goes into the datastore and is the unit id the server answers to.
    explicit ServerRun(const SimLinkParams &params, int device_id = 1)
        : ds(std::make_shared<SimDatastore>(NUM_REGS_BIT, NUM_REGS_REG, device_id))
    {
        // The hook and the tracking flag are set before the thread can run, so the first client
        // request is counted too.
        ds->set_on_access([this] { ++accesses; });
        ds->set_server_reading(true);
        worker = new ServerWorker(ds, params);
        worker->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, worker, &ServerWorker::run);
        QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        QObject::connect(worker, &ServerWorker::started, &receiver, [this] { events << "started"; });
        QObject::connect(worker, &ServerWorker::stopped, &receiver, [this] { events << "stopped"; });
        QObject::connect(worker, &ServerWorker::error, &receiver, [this](const QString &m) { events << "error:" + m; });
        QObject::connect(worker, &ServerWorker::client_connected, &receiver,
                         [this](const QString &h, int p) { events << QString("connected:%1:%2").arg(h).arg(p); });
        QObject::connect(worker, &ServerWorker::client_lost, &receiver,
                         [this](const QString &h, int p) { events << QString("lost:%1:%2").arg(h).arg(p); });
    }
    ~ServerRun()
    {
        // The worker exists for certain only while its thread runs; once the thread has finished
        // it may be deleted already.
        if (worker && thread.isRunning())
            worker->stop();
        // stop() ends the serving and quit() the thread's event loop. The wait matters because
        // destroying a QThread that still runs aborts the program, and thread is a member that
        // goes right after this body.
        thread.quit();
        thread.wait(5000);
    }
    void start() { thread.start(); }
    // Looks through all events since the start, so a report that has already arrived returns at
    // once. Matching by prefix lets a caller wait for "error:" or "connected:" without knowing the
    // rest of the text.
    bool wait_for(const QString &prefix, int ms = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            for (const QString &e : events)
                if (e.startsWith(prefix))
                    return true;
            // Runs the event loop for 10 ms. The queued reports are delivered here; with a plain
            // sleep, events would stay empty until the time ran out.
            QTest::qWait(10);
        }
        return false;
    }
    int port() const { return worker->listening_port(); }
};

// Port 0 lets the system choose a free port, so parallel runs do not collide. The real number is
// available from ServerRun::port() once "started" has arrived.
SimLinkParams tcp_params(const QString &mode, int port = 0)
{
    SimLinkParams p = SimLinkParams::object();
    p["mode"] = mode.toStdString();
    p["host"] = "127.0.0.1";
    p["tcp_port"] = port;
    return p;
}

// The client end that matches tcp_params: every mode other than Modbus TCP becomes RTU over TCP.
// The timeout of half a second keeps a read without an answer short.
LinkDescription client_link(const QString &mode, int port)
{
    LinkDescription d;
    d.kind = mode == MODE_TCP() ? LinkKind::ModbusTcp : LinkKind::RtuOverTcp;
    d.host = "127.0.0.1";
    d.tcp_port = port;
    d.timeout_s = 0.5;
    return d;
}

} // namespace

// Allows a whole parameter object as a column in the table of failed starts.
Q_DECLARE_METATYPE(SimLinkParams)

class TestSlaveSimServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void serves_the_image_over_tcp_links_data();
    void serves_the_image_over_tcp_links();
    void failed_starts_report_error_then_stopped_data();
    void failed_starts_report_error_then_stopped();
    void stop_asked_before_the_start_ends_the_run();
    void serves_serial_rtu();
    void a_client_in_another_process_sees_every_edit();
    void a_client_that_never_reads_holds_up_nobody_data();
    void a_client_that_never_reads_holds_up_nobody();
    void function_codes_with_the_top_bit_set_data();
    void function_codes_with_the_top_bit_set();
    void modbus_tcp_answers_its_own_unit_id_only_data();
    void modbus_tcp_answers_its_own_unit_id_only();
};

void TestSlaveSimServer::serves_the_image_over_tcp_links_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("Modbus TCP") << MODE_TCP();
    QTest::newRow("RTU over TCP") << MODE_RTU_OVER_TCP();
}

void TestSlaveSimServer::serves_the_image_over_tcp_links()
{
    QFETCH(QString, mode);
    ServerRun run(tcp_params(mode), 3);
    run.ds->set_value(FC_HR, 10, 1234);
    run.ds->set_value(FC_COIL, 64999, 1);
    // Three input registers from 65535 to 65537, so the run crosses the last address that a 16-bit
    // field can name. The raw request further down reads them back.
    run.ds->set_values(FC_IR, 65535, {7, 8, 9});
    run.start();
    QVERIFY(run.wait_for("started"));
    QVERIFY(run.port() > 0);

    auto client = make_modbus_client(client_link(mode, run.port()));
    QVERIFY(client->connect());
    // The report comes through the event loop some time after connect() has returned, so it is
    // polled for and not checked once.
    QTRY_VERIFY(run.events.filter("connected:127.0.0.1:").size() == 1);

    auto r = client->read_holding_registers(10, 10, 3);
    QVERIFY2(r.is_ok(), qPrintable(r.describe()));
    QCOMPARE(r.registers.first(), quint16(1234));
    QCOMPARE(run.accesses.load(), 1);   // one read request, one report, whatever its count

    QVERIFY(client->write_register(20, 55, 3).is_ok());
    QCOMPARE(run.ds->get_values(FC_HR, 20, 1), QVector<quint16>{55});
    QCOMPARE(run.accesses.load(), 2);   // the write's read-back counts once
    QVERIFY(client->write_registers(30, {1, 2, 3}, 3).is_ok());
    QCOMPARE(run.ds->get_values(FC_HR, 30, 3), (QVector<quint16>{1, 2, 3}));
    QCOMPARE(run.accesses.load(), 2);   // a write of several registers is no read
    QVERIFY(client->write_coils(5, {true, false, true}, 3).is_ok());
    QCOMPARE(run.ds->get_values(FC_COIL, 5, 3), (QVector<quint16>{1, 0, 1}));

    // the last coil, and one past the table's end
    auto c = client->read_coils(64999, 1, 3);
    QVERIFY(c.is_ok());
    QCOMPARE(c.bits.first(), true);
    c = client->read_coils(64999, 2, 3);
    QVERIFY(c.is_exception());
    // Modbus exception 2 means illegal data address: offsets 64999 and 65000 are asked for, and
    // the second lies past the table. The valid first coil is not returned on its own.
    QCOMPARE(c.exception_code, 2);
    // a run that starts at the last 16-bit address goes on past it
    // (our client refuses such a run, so it goes out as a raw frame)
    const auto framer = make_framer(mode == MODE_TCP() ? Framer::Kind::Mbap : Framer::Kind::Rtu);
    QTcpSocket raw;
    raw.connectToHost("127.0.0.1", quint16(run.port()));
    QVERIFY(raw.waitForConnected(2000));
    raw.write(framer->encode(3, 7, QModbusRequest(QModbusPdu::ReadInputRegisters, quint16(65535), quint16(3))));
    QByteArray answer;
    Frame f;
    // TCP may deliver the answer in pieces. Everything received so far is decoded again after each
    // piece, until the frame is complete or two seconds pass without data.
    while (f.status == Frame::Status::NeedMore && raw.waitForReadyRead(2000)) {
        answer += raw.readAll();
        f = framer->decode_response(answer);
    }
    QCOMPARE(f.status, Frame::Status::Complete);
    QCOMPARE(f.function_code, quint8(QModbusPdu::ReadInputRegisters));
    // The byte count 6 comes first, then the three registers with the high byte first: 7, 8 and 9.
    QCOMPARE(f.data, QByteArray::fromHex("06000700080009"));
    raw.close();

    // another unit id finds no device: no data, and nothing counted
    const int before = run.accesses.load();
    // No data is expected for unit 4, so a shorter timeout keeps the wait for it small.
    client->set_timeout_s(0.3);
    r = client->read_holding_registers(10, 1, 4);
    QVERIFY(!r.is_ok());
    QCOMPARE(run.accesses.load(), before);

    // stopping ends the connection: lost before stopped
    const QString connected = run.events.filter("connected:").first();
    run.worker->stop();
    QVERIFY(run.wait_for("stopped"));
    const int lost = run.events.indexOf(QString(connected).replace("connected:", "lost:"));
    QVERIFY2(lost >= 0, qPrintable(run.events.join(" | ")));
    QVERIFY(lost < run.events.indexOf("stopped"));
    QVERIFY(run.events.filter("error").isEmpty());
    client->close();
}

// Each row pairs parameters with a piece of the expected message. The number fields are checked
// whatever the mode: a bad baud rate fails a TCP start, and a bad TCP port a serial one.
void TestSlaveSimServer::failed_starts_report_error_then_stopped_data()
{
    QTest::addColumn<SimLinkParams>("params");
    QTest::addColumn<bool>("port_taken");
    QTest::addColumn<QString>("message");
    SimLinkParams bad_port = tcp_params(MODE_TCP());
    bad_port["tcp_port"] = "abc";
    QTest::newRow("port not a number") << bad_port << false << "not a number";
    SimLinkParams bad_baud = tcp_params(MODE_RTU_OVER_TCP());
    bad_baud["baud"] = "fast";
    QTest::newRow("baud not a number fails a TCP start") << bad_baud << false << "not a number";
    SimLinkParams serial_bad_port = SimLinkParams::object();
    serial_bad_port["mode"] = "serial_rtu";
    serial_bad_port["serial_port"] = "/dev/null";
    serial_bad_port["tcp_port"] = "x";
    QTest::newRow("port not a number fails a serial start") << serial_bad_port << false << "not a number";
    // The port stays 0 here, since the number to collide with is known only after the other server
    // runs. The test fills it in.
    QTest::newRow("port in use") << tcp_params(MODE_TCP()) << true << "could not listen";
    SimLinkParams no_port = SimLinkParams::object();
    no_port["mode"] = "serial_rtu";
    no_port["serial_port"] = "/dev/orlune-no-such-port";
    QTest::newRow("serial port missing") << no_port << false << "could not listen";
}

void TestSlaveSimServer::failed_starts_report_error_then_stopped()
{
    QFETCH(SimLinkParams, params);
    QFETCH(bool, port_taken);
    QFETCH(QString, message);
    // Declared outside the branch so that the server holding the port stays up until the end of
    // the test.
    std::unique_ptr<ServerRun> holder;
    if (port_taken) {
        holder = std::make_unique<ServerRun>(tcp_params(MODE_TCP()));
        holder->start();
        QVERIFY(holder->wait_for("started"));
        params["tcp_port"] = holder->port();
    }
    ServerRun run(params);
    run.start();
    QVERIFY(run.wait_for("stopped", 8000));
    // Exactly two reports: the error and the end. A failed start therefore does not send
    // "started", and whoever waits for "stopped" is released in either case.
    QCOMPARE(run.events.size(), 2);
    QVERIFY2(run.events[0].startsWith("error:"), qPrintable(run.events.join(" | ")));
    QVERIFY2(run.events[0].contains(message, Qt::CaseInsensitive), qPrintable(run.events[0]));
    QCOMPARE(run.events[1], QString("stopped"));
}

void TestSlaveSimServer::stop_asked_before_the_start_ends_the_run()
{
    ServerRun run(tcp_params(MODE_TCP()));
    // The worker has to remember this request, as its run() has not begun. The start still goes
    // through, so the reports are the normal pair and not an error.
    run.worker->stop();   // before the thread runs
    run.start();
    QVERIFY(run.wait_for("stopped"));
    QCOMPARE(run.events, (QStringList{"started", "stopped"}));
    run.worker->stop();   // after the end: nothing more
    // Gives a late report the chance to arrive; without running the event loop the count below
    // could not change.
    QTest::qWait(50);
    QCOMPARE(run.events.size(), 2);
}

void TestSlaveSimServer::serves_serial_rtu()
{
    const QString socat = test::PtyPair::socat();
    if (socat.isEmpty())
        QSKIP("socat is not installed: no pseudo-terminal pair for the serial test");
    test::PtyPair pair;
    QVERIFY(pair.start_process(socat));
    // The two ends behave like two serial ports joined by a cable: the server opens the first and
    // the client the second.
    const QStringList ptys = pair.wait_for_ends();
    QCOMPARE(ptys.size(), 2);

    SimLinkParams p = SimLinkParams::object();
    p["mode"] = "serial_rtu";
    p["serial_port"] = ptys[0].toStdString();
    p["baud"] = 19200;
    p["parity"] = "N";
    p["stopbits"] = 1;
    ServerRun run(p, 5);
    run.ds->set_value(FC_IR, 2, 4321);
    run.start();
    QVERIFY(run.wait_for("started"));
    // A serial server listens on no TCP port, and 0 says so.
    QCOMPARE(run.port(), 0);

    LinkDescription d;
    d.kind = LinkKind::SerialRtu;
    d.port_name = ptys[1];
    d.baud_rate = 19200;
    d.timeout_s = 1.0;
    auto client = make_modbus_client(d);
    QVERIFY(client->connect());
    // Drops bytes that may already wait on the line, so the first answer is not decoded behind
    // leftovers.
    client->flush_input();
    auto r = client->read_input_registers(0, 3, 5);
    QVERIFY2(r.is_ok(), qPrintable(r.describe()));
    QCOMPARE(r.registers, (QVector<quint16>{0, 0, 4321}));
    QVERIFY(client->write_coil(9, true, 5).is_ok());
    QCOMPARE(run.ds->get_values(FC_COIL, 9, 1), QVector<quint16>{1});
    // One for the read and one for the read-back of the single coil write, the same count as for a
    // single register over TCP.
    QCOMPARE(run.accesses.load(), 2);
    client->close();
    run.worker->stop();
    QVERIFY(run.wait_for("stopped"));
    QVERIFY(run.events.filter("connected").isEmpty());   // no client reports in serial RTU
    pair.stop();
}

// The client half runs in a second process of this executable: it reads
// holding registers 0..3 (or writes register 3) and prints what it got.
static int outside_client(const QStringList &args)
{
    // Position 0 is the program, 1 the switch, 2 the port, 3 an optional "write" and 4 its value.
    // value() returns an empty string for a missing position, so a plain read needs no check of
    // the length.
    const int port = args.value(2).toInt();
    auto client = make_modbus_client(client_link(MODE_TCP(), port));
    // The exit code tells the parent what failed: 2 for the connection, 3 for the request.
    if (!client->connect())
        return 2;
    if (args.value(3) == "write") {
        const auto w = client->write_register(3, quint16(args.value(4).toInt()), 1);
        return w.is_ok() ? 0 : 3;
    }
    const auto r = client->read_holding_registers(0, 4, 1);
    if (!r.is_ok())
        return 3;
    QStringList words;
    for (quint16 x : r.registers)
        words << QString::number(x);
    std::printf("%s\n", qPrintable(words.join(",")));
    return 0;
}

void TestSlaveSimServer::a_client_in_another_process_sees_every_edit()
{
    ServerRun run(tcp_params(MODE_TCP()));
    run.start();
    QVERIFY(run.wait_for("started"));
    // Runs one outside client and returns its output. Failures come back as "timeout" or "exit N",
    // so a comparison that fails shows the cause. Waiting blocks the test's event loop, but the
    // server answers from its own thread.
    auto outside = [&](const QStringList &extra) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(),
                QStringList{"--outside-client", QString::number(run.port())} + extra);
        if (!p.waitForFinished(10000))
            return QString("timeout");
        return p.exitCode() == 0 ? QString::fromLatin1(p.readAllStandardOutput()).trimmed()
                                 : QString("exit %1").arg(p.exitCode());
    };
    QCOMPARE(outside({}), QString("0,0,0,0"));
    run.ds->set_value(FC_HR, 0, 11);
    QCOMPARE(outside({}), QString("11,0,0,0"));
    run.ds->set_values(FC_HR, 1, {0x3FC0, 0});
    // 0x3FC0 is 16320 in decimal, and the outside client prints plain unsigned words.
    QCOMPARE(outside({}), QString("11,16320,0,0"));
    // A write that succeeds prints nothing, so the empty text stands for exit code 0.
    QCOMPARE(outside({"write", "99"}), QString());
    QCOMPARE(run.ds->get_values(FC_HR, 3, 1), QVector<quint16>{99});
}


// A client that sends read requests as fast as it can and never reads one
// answer, in a thread of its own on a plain socket, so nothing on its side
// drains what the server sends.
struct Flooder {
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<long long> sent_requests{0};
    int fd = -1;

    // Connects and starts the sending thread. On false no thread runs, and a socket that was
    // opened is closed by the destructor.
    bool start(int port, const QByteArray &request)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return false;
        int small = 4096;   // a small receive window: the answers pile up at the server
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
            return false;
        // Requests go out in blocks of 256, so one system call carries many of them. For Modbus
        // TCP a block is 256 * 12 = 3072 bytes.
        QByteArray burst;
        for (int i = 0; i < 256; ++i)
            burst += request;
        thread = std::thread([this, burst, per = request.size()] {
            qsizetype at = 0;
            while (!stop.load()) {
                // MSG_DONTWAIT keeps the thread out of a blocked send, where it would not see the
                // stop flag. MSG_NOSIGNAL turns a closed connection into an error return instead
                // of a SIGPIPE, which would end the whole test process.
                const ssize_t n = ::send(fd, burst.constData() + at, size_t(burst.size() - at), MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0) {
                    // A send may take part of the block and stop within a request. The next one
                    // goes on from that byte, so the server sees an unbroken row of whole
                    // requests.
                    at += n;
                    // Rounds down for each send: 100 bytes of 12-byte requests add 8. The count is
                    // thus at most the number really sent, which suits its use as a lower limit.
                    sent_requests += n / per;
                    if (at >= burst.size())
                        at = 0;
                } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    // The send buffer is full, which is the normal state once the server stops
                    // reading. A short sleep avoids spinning at full load.
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                } else {
                    return;
                }
            }
        });
        return true;
    }
    ~Flooder()
    {
        // The order matters: the thread uses the socket until it has been joined, so the
        // descriptor is closed last. Destroying a std::thread that is still joinable would
        // terminate the program.
        stop = true;
        if (thread.joinable())
            thread.join();
        if (fd >= 0)
            ::close(fd);
    }
};

void TestSlaveSimServer::a_client_that_never_reads_holds_up_nobody_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("Modbus TCP") << MODE_TCP();
    QTest::newRow("RTU over TCP") << MODE_RTU_OVER_TCP();
}

void TestSlaveSimServer::a_client_that_never_reads_holds_up_nobody()
{
    QFETCH(QString, mode);
    ServerRun run(tcp_params(mode), 1);
    run.ds->set_value(FC_HR, 0, 4321);
    run.start();
    QVERIFY(run.wait_for("started"));

    // 125 registers each: a 259-byte answer per 12-byte request.
    const auto framer = make_framer(mode == MODE_TCP() ? Framer::Kind::Mbap : Framer::Kind::Rtu);
    // Declared after run, so it is destroyed first and the flood ends before the server is taken
    // down.
    Flooder flood;
    QVERIFY(flood.start(run.port(), framer->encode(1, 1, QModbusRequest(QModbusPdu::ReadHoldingRegisters, quint16(0), quint16(125)))));

    auto client = make_modbus_client(client_link(mode, run.port()));
    // Longer than the 1500 ms limit checked below, so a read that is slow but answered is measured
    // and reported with its time.
    client->set_timeout_s(2.0);
    QVERIFY(client->connect());
    QElapsedTimer flood_time;
    flood_time.start();
    qint64 slowest = 0;
    int good_reads = 0;
    // Goes on until three seconds have passed and 20000 requests are out, whichever comes later. A
    // slow machine thus gets more time, up to the 20-second limit inside the loop.
    while (flood_time.elapsed() < 3000 || flood.sent_requests.load() < 20000) {
        QElapsedTimer t;
        t.start();
        const auto r = client->read_holding_registers(0, 1, 1);
        slowest = std::max(slowest, t.elapsed());
        QVERIFY2(r.is_ok(), qPrintable(r.describe()));
        QCOMPARE(r.registers.first(), quint16(4321));
        ++good_reads;
        QVERIFY2(flood_time.elapsed() < 20000, "the flood never got going");
    }
    // Every read of the other client is answered promptly while the flood goes on.
    QVERIFY2(slowest < 1500, qPrintable(QString("slowest read %1 ms").arg(slowest)));
    // The server stopped taking requests once their answers were not read:
    // what it answered is what the socket buffers hold, not what was sent.
    const int answered = run.accesses.load() - good_reads;
    QVERIFY2(answered < 60000, qPrintable(QString("answered %1 of %2 flood requests").arg(answered).arg(flood.sent_requests.load())));
    QTest::qWait(500);
    // No further reads were made in this half second, so any growth comes from the flood. A small
    // rise is allowed for requests still being worked off.
    QVERIFY2(run.accesses.load() - good_reads - answered < 2000, "the server goes on taking requests nobody reads");
    client->close();
}

void TestSlaveSimServer::function_codes_with_the_top_bit_set_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("code");
    // 0x83 is the code for reading holding registers, 3, with the top bit set, which is also how
    // an exception answer to that read looks. 0x80 and 0xFF are the two ends of the range.
    for (int code : {0x80, 0x83, 0xC3, 0xFF}) {
        QTest::newRow(qPrintable(QString("Modbus TCP %1").arg(code, 2, 16))) << MODE_TCP() << code;
        QTest::newRow(qPrintable(QString("RTU over TCP %1").arg(code, 2, 16))) << MODE_RTU_OVER_TCP() << code;
    }
}

void TestSlaveSimServer::function_codes_with_the_top_bit_set()
{
    QFETCH(QString, mode);
    QFETCH(int, code);
    ServerRun run(tcp_params(mode), 1);
    run.ds->set_value(FC_HR, 0, 99);
    run.start();
    QVERIFY(run.wait_for("started"));
    const auto framer = make_framer(mode == MODE_TCP() ? Framer::Kind::Mbap : Framer::Kind::Rtu);
    QTcpSocket raw;
    raw.connectToHost("127.0.0.1", quint16(run.port()));
    QVERIFY(raw.waitForConnected(2000));
    // The code as sent on the wire: such a frame is no request (the top bit
    // marks exception answers), so it is answered with an exception or not at
    // all, and the next request is served either way.
    QByteArray frame = framer->encode(1, 5, QModbusRequest(QModbusPdu::ReadHoldingRegisters, quint16(0), quint16(1)));
    // The function code follows the 7-byte header in Modbus TCP and the single unit byte in RTU.
    frame[mode == MODE_TCP() ? 7 : 1] = char(code);
    if (mode != MODE_TCP()) {
        // An RTU frame carries its CRC over the changed byte.
        quint16 crc = 0xFFFF;
        for (int i = 0; i < frame.size() - 2; ++i) {
            crc ^= quint8(frame.at(i));
            for (int b = 0; b < 8; ++b)
                crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
        }
        // RTU sends the low byte of the CRC first, unlike the registers, which go high byte first.
        frame[frame.size() - 2] = char(crc & 0xFF);
        frame[frame.size() - 1] = char(crc >> 8);
    }
    raw.write(frame);
    if (mode != MODE_TCP()) {
        // After bytes it cannot frame an RTU device drops what it holds; the
        // next request comes after a pause, as on a line.
        QVERIFY(raw.waitForBytesWritten(1000));
        QTest::qWait(300);
    }
    raw.write(framer->encode(1, 6, QModbusRequest(QModbusPdu::ReadHoldingRegisters, quint16(0), quint16(1))));
    QByteArray answer;
    Frame last;
    QElapsedTimer t;
    t.start();
    // Waits for the answer to the second request. Modbus TCP recognises it by transaction id 6;
    // RTU frames carry no such id, so there function code 3 is the sign.
    while (t.elapsed() < 3000 && last.transaction_id != 6 && (mode == MODE_TCP() || last.function_code != 3)) {
        if (!raw.waitForReadyRead(200))
            continue;
        answer += raw.readAll();
        // One read can bring both answers. Complete frames are taken off the front one after
        // another, and an incomplete rest stays for the next read.
        for (;;) {
            const Frame f = framer->decode_response(answer);
            if (f.status != Frame::Status::Complete)
                break;
            answer.remove(0, f.consumed);
            last = f;
            if (f.function_code != 3)
                QCOMPARE(int(f.function_code), code | 0x80);   // an exception answer to the odd code
        }
    }
    QCOMPARE(int(last.function_code), 3);
    // Two data bytes, then 0x0063, which is the 99 stored at the start: the odd frame has neither
    // changed the register nor blocked the connection.
    QCOMPARE(last.data, QByteArray::fromHex("020063"));
}

// The server runs as unit 5. A request to any of the other ids in the table must stay without an
// answer, not even an exception.
void TestSlaveSimServer::modbus_tcp_answers_its_own_unit_id_only_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<bool>("answered");
    QTest::newRow("its own id") << 5 << true;
    QTest::newRow("0 is no broadcast on TCP") << 0 << false;
    QTest::newRow("255") << 255 << false;
    QTest::newRow("another id") << 7 << false;
}

void TestSlaveSimServer::modbus_tcp_answers_its_own_unit_id_only()
{
    QFETCH(int, unit);
    QFETCH(bool, answered);
    ServerRun run(tcp_params(MODE_TCP()), 5);
    run.ds->set_value(FC_HR, 0, 99);
    run.start();
    QVERIFY(run.wait_for("started"));
    const auto framer = make_framer(Framer::Kind::Mbap);
    QTcpSocket raw;
    raw.connectToHost("127.0.0.1", quint16(run.port()));
    QVERIFY(raw.waitForConnected(2000));
    raw.write(framer->encode(quint8(unit), 9, QModbusRequest(QModbusPdu::ReadHoldingRegisters, quint16(0), quint16(1))));
    QByteArray answer;
    Frame f;
    QElapsedTimer t;
    t.start();
    // Rows without an answer use the full 600 ms, as silence can only be shown by waiting. An
    // answered row leaves as soon as the frame is complete.
    while (t.elapsed() < 600 && f.status != Frame::Status::Complete) {
        if (raw.waitForReadyRead(100))
            answer += raw.readAll();
        f = framer->decode_response(answer);
    }
    QCOMPARE(f.status == Frame::Status::Complete, answered);
    // A request for another unit does not reach the datastore either, so the count stays 0.
    QCOMPARE(run.accesses.load(), answered ? 1 : 0);
    if (answered) {
        QCOMPARE(int(f.unit), unit);
        QCOMPARE(f.data, QByteArray::fromHex("020063"));
    }
}

// Written out instead of using a QTest macro because the same executable is also the outside
// client. The switch is looked at before qExec, which would otherwise try to read it as an option
// of its own.
int main(int argc, char **argv)
{
    // Has to exist before anything else: the tests need its event loop for the queued reports and
    // its file path to start the second process.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == "--outside-client")
        return outside_client(args);
    TestSlaveSimServer t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_slave_sim_server.moc"
