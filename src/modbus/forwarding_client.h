#pragma once
// A client that stands in front of another one (the host's counting client,
// a panel's answer-hearing one): connecting, closing, the settings, the
// serial flush and the far end's closure notice go to the inner client
// unchanged, with nothing added; the eight requests are the wrapper's own.

#include "modbus/modbus_client.h"

#include <utility>

namespace orlune {

class ForwardingModbusClient : public ModbusClient {
public:
    explicit ForwardingModbusClient(ModbusClientPtr inner) : _inner(std::move(inner)) {}

    const ModbusClientPtr &inner() const { return _inner; }

    bool connect() override { return _inner->connect(); }
    QString last_connect_error() const override { return _inner->last_connect_error(); }
    void close() override { _inner->close(); }
    bool is_connected() const override { return _inner->is_connected(); }
    double timeout_s() const override { return _inner->timeout_s(); }
    void set_timeout_s(double seconds) override { _inner->set_timeout_s(seconds); }
    int retries() const override { return _inner->retries(); }
    void set_retries(int retries) override { _inner->set_retries(retries); }
    bool has_serial_port() const override { return _inner->has_serial_port(); }
    void flush_input() override { _inner->flush_input(); }
    QString describe() const override { return _inner->describe(); }
    std::shared_ptr<const WireLedger> wire_ledger() const override { return _inner->wire_ledger(); }
    std::shared_ptr<LinkDoor> link_door() const override { return _inner->link_door(); }
    LinkClosedSubscription on_link_closed(LinkClosedHandler handler) override
    {
        return _inner->on_link_closed(std::move(handler));
    }

protected:
    ModbusClientPtr _inner;
};

} // namespace orlune
