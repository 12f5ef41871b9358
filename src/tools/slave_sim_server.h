#pragma once
// The slave simulator's Modbus server: link parameters, and the worker that
// serves one register image from a thread of its own over Modbus TCP, RTU
// frames over TCP or serial RTU.

#include "tools/slave_sim_datastore.h"

#include <nlohmann/json.hpp>

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <atomic>
#include <memory>

class QModbusServer;

namespace orlune::slave_sim {

// The link parameters the connection dialog returns, the preferences file
// keeps and the worker reads: a JSON object of texts and integers.
using SimLinkParams = nlohmann::ordered_json;

namespace simkey {
QString mode();
QString host();
QString tcp_port();
QString serial_port();
QString baud();
QString parity();
QString parity_index();
QString stopbits();
QString device_id();
QString timeout_ms();
QString request_gap_ms();
} // namespace simkey

// Link kinds, as stored.
QString MODE_SERIAL_RTU();
QString MODE_TCP();
QString MODE_RTU_OVER_TCP();
bool is_tcp_mode(const QString &mode);

// The host choices of the connection dialog: loopback is the default bind
// address (a slave answers whoever reaches it, so serving every interface is
// an explicit choice); LOCAL_IP_FALLBACK is also what the local address
// look-up gives when it finds nothing.
QString DEFAULT_BIND_HOST();     // 127.0.0.1
QString ALL_INTERFACES_HOST();   // 0.0.0.0
QString LOCAL_IP_FALLBACK();     // 127.0.0.1

constexpr int DEFAULT_SERVER_TCP_PORT = 5020;
constexpr int DEFAULT_SERVER_BAUD = 19200;
QString DEFAULT_SERVER_SERIAL_PORT();

// Reading a parameter: the text of a string entry (numbers in their decimal
// form); empty when absent.
QString param_text(const SimLinkParams &params, const QString &key);
bool has_param(const SimLinkParams &params, const QString &key);

class ServerWorker : public QObject {
    Q_OBJECT
public:
    // Pause after the server has closed before `stopped` (and a failure's
    // `error`) is reported: closing connections and a serial port settle.
    static constexpr int SETTLE_MS = 600;

    ServerWorker(std::shared_ptr<SimDatastore> datastore, SimLinkParams params);
    ~ServerWorker() override;

    // Asks the server to end; callable from any thread, never blocks. Also
    // effective when asked before `run` has begun: the server then stops as
    // soon as it has started.
    void stop();

    // The TCP port actually listened on (0 before `started`, and in serial RTU).
    int listening_port() const { return _listening_port.load(); }

public Q_SLOTS:
    // Runs in the worker's thread (connect the thread's `started` to it).
    void run();

Q_SIGNALS:
    void started();
    void stopped();
    void error(const QString &message);
    void client_connected(const QString &host, int port);
    void client_lost(const QString &host, int port);
    void request_counted();   // kept for the panel; reads are counted through the datastore's hook

private:
    void _do_stop();
    void _close_server();
    void _finish(const QString &error_message);
    void _on_peer_connected(const QString &host, int port);
    void _on_peer_lost(const QString &host, int port);

    std::shared_ptr<SimDatastore> _ds;
    SimLinkParams _params;
    QModbusServer *_server = nullptr;      // child of the worker, lives in its thread
    QList<QPair<QString, int>> _peers;    // open client connections, oldest first
    std::atomic<bool> _stop_requested{false};
    std::atomic<int> _listening_port{0};
    bool _serving = false;
    bool _finished = false;
};

} // namespace orlune::slave_sim
