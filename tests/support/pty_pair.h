#pragma once
// A pseudo-terminal pair made by socat (what one end writes the other reads),
// for serial RTU tests without hardware, and the 8N1 serial server set-up
// those tests put on one end.

#include "thread_host.h"

#include <QModbusDataUnitMap>
#include <QProcess>
#include <QStringList>

#include <functional>

class QModbusRtuSerialServer;

namespace orlune::test {

class PtyPair {
public:
    PtyPair() = default;
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    // socat's path; empty when it is not installed.
    static QString socat();
    // Starts socat; false when it did not start.
    bool start_process(const QString &socat_path);
    // Waits (up to 5 s) until socat has named both ends; fewer than two when it did not.
    QStringList wait_for_ends();
    // Ends socat and waits for it.
    void stop();

    QProcess process;
};

// Puts `server` on `port` at `baud_rate`, 8 data bits, no parity, one stop
// bit; call it in the server's thread. True when the port opened.
bool connect_serial_server(QModbusRtuSerialServer *server, const QString &port, int baud_rate = 19200);

// A Qt serial RTU server (8N1) on one end of a socat pair, serving in a thread
// of its own; the test talks to client_port. Ends server and pair on destruction.
class SerialServerOnPty {
public:
    SerialServerOnPty() = default;
    ~SerialServerOnPty();
    SerialServerOnPty(const SerialServerOnPty &) = delete;
    SerialServerOnPty &operator=(const SerialServerOnPty &) = delete;

    // False when socat is missing or the pair or server did not come up
    // (skip_reason() then says which). `setup` runs in the server's thread
    // after the server is up, to fill its image.
    bool start(int unit, const QModbusDataUnitMap &map, const std::function<void(QModbusRtuSerialServer *)> &setup = {});
    QString skip_reason() const { return _skip_reason; }
    // Runs f with the server in the server's thread.
    void run(const std::function<void(QModbusRtuSerialServer *)> &f);

    QString server_port, client_port;

private:
    PtyPair _pair;
    ThreadHost _host;
    QModbusRtuSerialServer *_server = nullptr;
    QString _skip_reason;
};

} // namespace orlune::test
