#pragma once
// The client a panel hands its worker: every request goes to the host's
// client unchanged, and each one the module answered (values, a short reply,
// an exception reply, a corrupt answer) is told to `on_answer` as it comes
// back, in the calling thread. So whatever step or block read sent it, an
// answer reaches the panel's count of silences, and no step has to remember
// to say so. A time-out, a link failure and a request refused before it was
// sent tell nothing.

#include "modbus/modbus_client.h"

#include <functional>

namespace orlune {

class HeardModbusClient : public ModbusClient {
public:
    using AnswerHeard = std::function<void()>;
    HeardModbusClient(ModbusClientPtr inner, AnswerHeard on_answer);

    const ModbusClientPtr &inner() const { return _inner; }
    // Whether the module answered, in the sense above.
    static bool answered(const ModbusResult &result);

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
    LinkClosedSubscription on_link_closed(LinkClosedHandler handler) override
    {
        return _inner->on_link_closed(std::move(handler));
    }

    ModbusResult read_coils(int address, int count, int unit) override;
    ModbusResult read_discrete_inputs(int address, int count, int unit) override;
    ModbusResult read_holding_registers(int address, int count, int unit) override;
    ModbusResult read_input_registers(int address, int count, int unit) override;
    ModbusResult write_coil(int address, bool value, int unit) override;
    ModbusResult write_coils(int address, const QVector<bool> &values, int unit) override;
    ModbusResult write_register(int address, quint16 value, int unit) override;
    ModbusResult write_registers(int address, const QVector<quint16> &values, int unit) override;

private:
    ModbusResult heard(ModbusResult result) const;

    ModbusClientPtr _inner;
    AnswerHeard _on_answer;
};

} // namespace orlune
