#include "panels/common/heard_client.h"

#include "modbus/send_condition.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <utility>

namespace orlune {

HeardModbusClient::HeardModbusClient(ModbusClientPtr inner, AnswerHeard on_answer, SilenceHeard on_silence,
                                     HoldsBack holds_back, HeldHeard on_held, Asked asked)
    : ForwardingModbusClient(std::move(inner)), _on_answer(std::move(on_answer)), _on_silence(std::move(on_silence)),
      _holds_back(std::move(holds_back)), _on_held(std::move(on_held)), _asked(std::move(asked))
{
}

namespace {
// A step makes a handful of requests at most; older numbers than these are
// told by the time the step's end is heard.
constexpr size_t MAX_UNTOLD = 64;
thread_local std::deque<quint64> t_untold;
} // namespace

void HeardModbusClient::note_untold(quint64 wire_seq)
{
    if (wire_seq == 0)
        return;
    t_untold.push_back(wire_seq);
    while (t_untold.size() > MAX_UNTOLD)
        t_untold.pop_front();
}

void HeardModbusClient::mark_told()
{
    if (!t_untold.empty())
        t_untold.pop_back();
}

bool HeardModbusClient::take_untold(quint64 wire_seq)
{
    if (wire_seq == 0)
        return false;
    const auto found = std::find(t_untold.begin(), t_untold.end(), wire_seq);
    if (found == t_untold.end())
        return false;
    t_untold.erase(found);
    return true;
}

bool HeardModbusClient::answered(const ModbusResult &result)
{
    return result.is_answer();
}

bool HeardModbusClient::let_go() const
{
    try {
        return _let_go && _let_go();
    } catch (...) {
        return false;
    }
}

ModbusResult HeardModbusClient::sent(const std::function<ModbusResult()> &request, bool read) const
{
    std::optional<AskedRequest> asked;
    if (_asked && !AskedRequest::here() && _asked())
        asked.emplace();
    // Asked with the link's turn held: a read that queued before the worker
    // was let go of stays home when its turn comes.
    std::optional<SendCondition> not_let_go;
    if (read && _let_go)
        not_let_go.emplace([this] { return AskedRequest::here() || !let_go(); });
    if (!_holds_back)
        return heard(request());
    // Asked with the link's turn held, so a request that waited behind the
    // one whose silence made the loss sees it.
    const SendCondition not_at_loss([this] { return AskedRequest::here() || !_holds_back(); });
    return heard(request());
}

ModbusResult HeardModbusClient::heard(ModbusResult result) const
{
    if (result.held_back) {
        // Let go of: nobody waits for word of it.
        if (let_go())
            return result;
        if (_on_held)
            _on_held();
        return result;
    }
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
    return sent([&] { return _inner->read_coils(address, count, unit); }, true);
}

ModbusResult HeardModbusClient::read_discrete_inputs(int address, int count, int unit)
{
    return sent([&] { return _inner->read_discrete_inputs(address, count, unit); }, true);
}

ModbusResult HeardModbusClient::read_holding_registers(int address, int count, int unit)
{
    return sent([&] { return _inner->read_holding_registers(address, count, unit); }, true);
}

ModbusResult HeardModbusClient::read_input_registers(int address, int count, int unit)
{
    return sent([&] { return _inner->read_input_registers(address, count, unit); }, true);
}

ModbusResult HeardModbusClient::write_coil(int address, bool value, int unit)
{
    return sent([&] { return _inner->write_coil(address, value, unit); }, false);
}

ModbusResult HeardModbusClient::write_coils(int address, const QVector<bool> &values, int unit)
{
    return sent([&] { return _inner->write_coils(address, values, unit); }, false);
}

ModbusResult HeardModbusClient::write_register(int address, quint16 value, int unit)
{
    return sent([&] { return _inner->write_register(address, value, unit); }, false);
}

ModbusResult HeardModbusClient::write_registers(int address, const QVector<quint16> &values, int unit)
{
    return sent([&] { return _inner->write_registers(address, values, unit); }, false);
}

} // namespace orlune
