#pragma once
// The client a panel hands its worker: every request goes to the host's
// client unchanged, and its outcome is told as it comes back, in the calling
// thread: one the module answered (values, a short reply, an exception
// reply, a corrupt answer) to `on_answer`, one it did not (a time-out, a link
// that failed) to `on_silence`, with the result (its number on the wire
// included). So whatever step, block read or detail poll sent it, the
// outcome reaches the panel's count of silences, and no step has to remember
// to say so. A request refused before it was sent tells nothing.

#include "modbus/forwarding_client.h"

#include <functional>

namespace orlune {

class HeardModbusClient : public ForwardingModbusClient {
public:
    using AnswerHeard = std::function<void()>;
    using SilenceHeard = std::function<void(const ModbusResult &)>;
    HeardModbusClient(ModbusClientPtr inner, AnswerHeard on_answer, SilenceHeard on_silence = {});

    // Whether the module answered, in the sense above.
    static bool answered(const ModbusResult &result);

    // What the calling thread still owes the panel's count of its latest
    // silence: the number on the wire of its newest unanswered request
    // that no report of the worker's has told of yet (0: none). A worker
    // that tells a request's outcome itself (its read's silence, a write's
    // outcome, a failed poll) marks it told, so the silence is not counted
    // twice (a write's retries are one silence of that write).
    static void note_untold(quint64 wire_seq);
    static void mark_told();
    // True once for `wire_seq` while it is still the thread's untold one.
    static bool take_untold(quint64 wire_seq);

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
    SilenceHeard _on_silence;
};

} // namespace orlune
