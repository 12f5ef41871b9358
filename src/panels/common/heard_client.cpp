#include "panels/common/heard_client.h"

#include <utility>

namespace orlune {

HeardModbusClient::HeardModbusClient(ModbusClientPtr inner, AnswerHeard on_answer, SilenceHeard on_silence)
    : ForwardingModbusClient(std::move(inner)), _on_answer(std::move(on_answer)), _on_silence(std::move(on_silence))
{
}

namespace {
thread_local quint64 t_untold = 0;
} // namespace

void HeardModbusClient::note_untold(quint64 wire_seq) { t_untold = wire_seq; }
void HeardModbusClient::mark_told() { t_untold = 0; }

bool HeardModbusClient::take_untold(quint64 wire_seq)
{
    if (wire_seq == 0 || t_untold != wire_seq)
        return false;
    t_untold = 0;
    return true;
}

bool HeardModbusClient::answered(const ModbusResult &result)
{
    return result.is_answer();
}

ModbusResult HeardModbusClient::heard(ModbusResult result) const
{
    if (answered(result)) {
        if (_on_answer)
            _on_answer();
    } else if (_on_silence && result.kind != ModbusResultKind::InvalidRequest) {
        _on_silence(result);
    }
    return result;
}

ModbusResult HeardModbusClient::read_coils(int address, int count, int unit)
{
    return heard(_inner->read_coils(address, count, unit));
}

ModbusResult HeardModbusClient::read_discrete_inputs(int address, int count, int unit)
{
    return heard(_inner->read_discrete_inputs(address, count, unit));
}

ModbusResult HeardModbusClient::read_holding_registers(int address, int count, int unit)
{
    return heard(_inner->read_holding_registers(address, count, unit));
}

ModbusResult HeardModbusClient::read_input_registers(int address, int count, int unit)
{
    return heard(_inner->read_input_registers(address, count, unit));
}

ModbusResult HeardModbusClient::write_coil(int address, bool value, int unit)
{
    return heard(_inner->write_coil(address, value, unit));
}

ModbusResult HeardModbusClient::write_coils(int address, const QVector<bool> &values, int unit)
{
    return heard(_inner->write_coils(address, values, unit));
}

ModbusResult HeardModbusClient::write_register(int address, quint16 value, int unit)
{
    return heard(_inner->write_register(address, value, unit));
}

ModbusResult HeardModbusClient::write_registers(int address, const QVector<quint16> &values, int unit)
{
    return heard(_inner->write_registers(address, values, unit));
}

} // namespace orlune
