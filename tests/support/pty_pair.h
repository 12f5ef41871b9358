#pragma once
// A pseudo-terminal pair made by socat (what one end writes the other reads),
// for serial RTU tests without hardware, and the 8N1 serial server set-up
// those tests put on one end.

#include <QProcess>
#include <QStringList>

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

} // namespace orlune::test
