#pragma once
// Synchronous Modbus client interface. Calls may come from any thread except
// the client's own I/O thread; close() from any thread ends a waiting request
// promptly with a link failure.

#include "modbus/modbus_result.h"

#include <QString>
#include <QVector>

#include <functional>
#include <memory>

namespace orlune {

class LinkDoor;
class WireLedger;

class ModbusClient {
public:
    virtual ~ModbusClient() = default;

    virtual bool connect() = 0;
    // Why the latest connect() failed, in words for the user ("Cannot set
    // parity E on /dev/ttyUSB0: ..."); empty after a successful one.
    virtual QString last_connect_error() const { return QString(); }
    virtual void close() = 0;
    virtual bool is_connected() const = 0;

    // Response time-out of one attempt, in seconds.
    virtual double timeout_s() const = 0;
    virtual void set_timeout_s(double seconds) = 0;
    // Further attempts after a time-out (0 = one attempt only).
    virtual int retries() const = 0;
    virtual void set_retries(int retries) = 0;

    // True when the transport is a serial port whose input can be flushed.
    virtual bool has_serial_port() const = 0;
    // Discard whatever the port received and nobody read yet.
    virtual void flush_input() = 0;

    // A short text naming the link ("COM3 19200 8N1", "10.0.0.5:502").
    virtual QString describe() const = 0;

    // ---- the far end ending the link
    //
    // `handler` hears when the open link ends without a close() of this
    // side: the TCP peer closed the connection or the socket failed, the
    // serial port went away or failed for good (unplugged, a resource
    // error), a write to the transport failed. Nothing is sent to find out:
    // the transport's own notice is enough, so a link that nobody polls is
    // seen to end when it ends.
    //  - is_connected() is false by the time the handler runs.
    //  - Once per loss: a link that ends is told once, however many notices
    //    the transport gives on the way; a connect() that opens the link
    //    again arms the notice anew.
    //  - close() of this side is no loss and is never told, also when the
    //    far end closes at about the same time; neither is a connect() that
    //    fails (it says so itself).
    //  - The handler runs in the client's I/O thread: it returns promptly
    //    and makes no request of this client (it hands the news on, queued,
    //    to the thread that acts on it). `why` is the transport's own words
    //    ("The remote host closed the connection").
    // The handler is kept while the returned subscription is held; dropping
    // it ends the notices, though a call already under way still runs to its
    // end, so the handler owns (or guards) whatever it uses. A client that
    // cannot tell returns a null subscription and never calls.
    using LinkClosedHandler = std::function<void(const QString &why)>;
    using LinkClosedSubscription = std::shared_ptr<void>;
    virtual LinkClosedSubscription on_link_closed(LinkClosedHandler handler)
    {
        Q_UNUSED(handler);
        return {};
    }

    // The record of the order in which this link's requests ended, kept by
    // the client that lets them through one at a time; null where none is.
    virtual std::shared_ptr<const WireLedger> wire_ledger() const { return {}; }
    // The link's door (see LinkDoor), kept by the same client; null where
    // none is.
    virtual std::shared_ptr<LinkDoor> link_door() const { return {}; }

    virtual ModbusResult read_coils(int address, int count, int unit) = 0;
    virtual ModbusResult read_discrete_inputs(int address, int count, int unit) = 0;
    virtual ModbusResult read_holding_registers(int address, int count, int unit) = 0;
    virtual ModbusResult read_input_registers(int address, int count, int unit) = 0;
    virtual ModbusResult write_coil(int address, bool value, int unit) = 0;
    virtual ModbusResult write_coils(int address, const QVector<bool> &values, int unit) = 0;
    virtual ModbusResult write_register(int address, quint16 value, int unit) = 0;
    virtual ModbusResult write_registers(int address, const QVector<quint16> &values, int unit) = 0;
};

using ModbusClientPtr = std::shared_ptr<ModbusClient>;

} // namespace orlune
