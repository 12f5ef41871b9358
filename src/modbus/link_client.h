#pragma once
// The program's one Modbus client: a transport (serial port or TCP socket)
// living in a private I/O thread, and a framer (RTU or MBAP). Calls are
// synchronous for the caller; the I/O thread does the waiting on the wire.

#include "modbus/framer.h"
#include "modbus/link_description.h"
#include "modbus/modbus_client.h"

#include <QModbusRequest>
#include <QModbusResponse>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class QThread;

namespace orlune {

class LinkIo;

// Who hears of the far end ending the link (ModbusClient::on_link_closed).
// Safe from any thread; tell() calls the handlers outside its lock, so a
// handler may subscribe or let go meanwhile.
class LinkClosedListeners {
public:
    ModbusClient::LinkClosedSubscription add(ModbusClient::LinkClosedHandler handler);
    void tell(const QString &why);

private:
    std::mutex _mutex;
    std::vector<std::weak_ptr<ModbusClient::LinkClosedHandler>> _handlers;
};

// One request or control step handed to the I/O thread and waited for.
struct LinkCall {
    enum class Op { Connect, Close, Flush, Transaction };
    Op op = Op::Transaction;
    // transaction
    int unit = 0;
    QModbusRequest request;
    int timeout_ms = 2000;
    int retries = 0;
    // Set by the I/O thread once a frame of the request was written: a
    // link that ends after that may have carried it to the module.
    std::atomic_bool went_out{false};
    // result
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    ModbusResult result;
    QModbusResponse response;

    // First completion wins; later ones (a late reply after close) are ignored.
    bool complete(ModbusResult r, const QModbusResponse &pdu = QModbusResponse());
    bool is_done();
};

class ModbusLinkClient final : public ModbusClient {
public:
    explicit ModbusLinkClient(const LinkDescription &link);
    ~ModbusLinkClient() override;

    bool connect() override;
    QString last_connect_error() const override;
    void close() override;
    bool is_connected() const override;

    double timeout_s() const override;
    void set_timeout_s(double seconds) override;
    int retries() const override;
    void set_retries(int retries) override;

    bool has_serial_port() const override;
    void flush_input() override;
    QString describe() const override;
    LinkClosedSubscription on_link_closed(LinkClosedHandler handler) override;

    ModbusResult read_coils(int address, int count, int unit) override;
    ModbusResult read_discrete_inputs(int address, int count, int unit) override;
    ModbusResult read_holding_registers(int address, int count, int unit) override;
    ModbusResult read_input_registers(int address, int count, int unit) override;
    ModbusResult write_coil(int address, bool value, int unit) override;
    ModbusResult write_coils(int address, const QVector<bool> &values, int unit) override;
    ModbusResult write_register(int address, quint16 value, int unit) override;
    ModbusResult write_registers(int address, const QVector<quint16> &values, int unit) override;

    const LinkDescription &link() const { return _link; }

private:
    ModbusResult run(const std::shared_ptr<LinkCall> &call, int wait_ms);
    void enqueue(const std::shared_ptr<LinkCall> &call);
    ModbusResult await(const std::shared_ptr<LinkCall> &call, int wait_ms);
    ModbusResult transact(int unit, const QModbusRequest &request, int expected_count);
    void post(const std::shared_ptr<LinkCall> &call);

    LinkDescription _link;
    std::atomic<int> _timeout_ms;
    std::atomic<int> _retries;
    std::shared_ptr<std::atomic<bool>> _connected;
    std::shared_ptr<LinkClosedListeners> _closed_listeners;
    std::mutex _txn_mutex;          // one transaction on the wire at a time
    std::mutex _calls_mutex;        // guards _pending
    std::mutex _order_mutex;        // connect and close steps are queued in call order
    mutable std::mutex _error_mutex;
    QString _last_connect_error;
    std::set<std::shared_ptr<LinkCall>> _pending;
    QThread *_thread = nullptr;
    LinkIo *_io = nullptr;
};

} // namespace orlune
