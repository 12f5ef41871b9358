#pragma once
// The client a panel hands its worker: every request goes to the host's
// client unchanged, and each one the module answered (values, a short reply,
// an exception reply, a corrupt answer) is told to `on_answer` as it comes
// back, in the calling thread. So whatever step or block read sent it, an
// answer reaches the panel's count of silences, and no step has to remember
// to say so. A time-out, a link failure and a request refused before it was
// sent tell nothing.

#include "modbus/forwarding_client.h"

#include <functional>

namespace orlune {

class HeardModbusClient : public ForwardingModbusClient {
public:
    using AnswerHeard = std::function<void()>;
    HeardModbusClient(ModbusClientPtr inner, AnswerHeard on_answer);

    // Whether the module answered, in the sense above.
    static bool answered(const ModbusResult &result);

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

    AnswerHeard _on_answer;
};

} // namespace orlune
