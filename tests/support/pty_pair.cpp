/*
 * Runs socat to make two linked pseudo-terminals, reads their names from its stderr, and puts a
 * Modbus RTU server on the first while the test talks to the second. The server is created, used
 * and deleted in the host thread through blocking calls, so the locals those calls capture by
 * reference stay alive. Teardown goes the other way: server first, then socat.
 */
#include "pty_pair.h"

#include <QElapsedTimer>
#include <QModbusRtuSerialServer>
#include <QRegularExpression>
#include <QSerialPort>
#include <QStandardPaths>

namespace orlune::test {

PtyPair::~PtyPair()
{
    // Reached with socat still running when stop() was not called or its two seconds ran out.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
    }
}

QString PtyPair::socat() { return QStandardPaths::findExecutable(QStringLiteral("socat")); }

bool PtyPair::start_process(const QString &socat_path)
{
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // The doubled -d makes socat verbose enough to print the "PTY is" lines that wait_for_ends()
    // looks for; raw and echo=0 pass the binary frames unchanged and keep a sender from reading
    // back its own bytes.
    process.start(socat_path, {QStringLiteral("-d"), QStringLiteral("-d"), QStringLiteral("pty,raw,echo=0"),
                               QStringLiteral("pty,raw,echo=0")});
    return process.waitForStarted(3000);
}

QStringList PtyPair::wait_for_ends()
{
    QStringList ptys;
    QElapsedTimer t;
    t.start();
    QByteArray err;
    const QRegularExpression re(QStringLiteral("PTY is (\\S+)"));
    while (ptys.size() < 2 && t.elapsed() < 5000) {
        // The result is not needed: each pass takes whatever stderr holds, and the 200 ms limit
        // lets the loop check its 5 s bound again.
        process.waitForReadyRead(200);
        err += process.readAllStandardError();
        // The whole text is searched again on each pass, so without clearing, one name found in
        // two passes would count as two ends.
        ptys.clear();
        auto it = re.globalMatch(QString::fromLocal8Bit(err));
        while (it.hasNext())
            ptys << it.next().captured(1);
    }
    return ptys;
}

void PtyPair::stop()
{
    process.terminate();
    process.waitForFinished(2000);
}

bool connect_serial_server(QModbusRtuSerialServer *server, const QString &port, int baud_rate)
{
    server->setConnectionParameter(QModbusDevice::SerialPortNameParameter, port);
    server->setConnectionParameter(QModbusDevice::SerialBaudRateParameter, baud_rate);
    server->setConnectionParameter(QModbusDevice::SerialParityParameter, QSerialPort::NoParity);
    server->setConnectionParameter(QModbusDevice::SerialDataBitsParameter, QSerialPort::Data8);
    server->setConnectionParameter(QModbusDevice::SerialStopBitsParameter, QSerialPort::OneStop);
    return server->connectDevice();
}

SerialServerOnPty::~SerialServerOnPty()
{
    // A QObject has to be deleted in the thread it lives in, here the host thread; the pointer is
    // null when start() ended before creating the server.
    if (_server)
        _host.run([&] {
            _server->disconnectDevice();
            delete _server;
        });
    _pair.stop();
}

bool SerialServerOnPty::start(int unit, const QModbusDataUnitMap &map,
                              const std::function<void(QModbusRtuSerialServer *)> &setup)
{
    const QString path = PtyPair::socat();
    if (path.isEmpty() || !_pair.start_process(path)) {
        _skip_reason = QStringLiteral("socat is not installed: no pseudo-terminal pair for the serial test");
        return false;
    }
    const QStringList ptys = _pair.wait_for_ends();
    if (ptys.size() < 2) {
        _skip_reason = QStringLiteral("the pseudo-terminal pair did not come up");
        return false;
    }
    server_port = ptys[0];
    client_port = ptys[1];
    bool up = false;
    _host.run([&] {
        _server = new QModbusRtuSerialServer();
        _server->setMap(map);
        _server->setServerAddress(unit);
        up = connect_serial_server(_server, server_port);
        // setup is skipped when the port did not open; the server object stays for the destructor
        // to delete.
        if (up && setup)
            setup(_server);
    });
    if (!up)
        _skip_reason = QStringLiteral("the serial server did not open its end of the pair");
    return up;
}

// Not to be called from within f or setup: a blocking queued call to the thread it is made from
// deadlocks. f gets a null pointer until start() has created the server.
void SerialServerOnPty::run(const std::function<void(QModbusRtuSerialServer *)> &f)
{
    _host.run([&] { f(_server); });
}

} // namespace orlune::test
