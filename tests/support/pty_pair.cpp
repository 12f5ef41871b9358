#include "pty_pair.h"

#include <QElapsedTimer>
#include <QModbusRtuSerialServer>
#include <QRegularExpression>
#include <QSerialPort>
#include <QStandardPaths>

namespace orlune::test {

PtyPair::~PtyPair()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
    }
}

QString PtyPair::socat() { return QStandardPaths::findExecutable(QStringLiteral("socat")); }

bool PtyPair::start_process(const QString &socat_path)
{
    process.setProcessChannelMode(QProcess::SeparateChannels);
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
        process.waitForReadyRead(200);
        err += process.readAllStandardError();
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

} // namespace orlune::test
