#pragma once
// The client a panel hands its worker: every request goes to the host's
// client unchanged, and its outcome is told as it comes back, in the calling
// thread: one the module answered (values, a short reply, an exception
// reply, a corrupt answer) to `on_answer`, one it did not (a time-out, a link
// that failed) to `on_silence`, with the result (its number on the wire
// included). So whatever step, block read or detail poll sent it, the
// outcome reaches the panel's count of silences, and no step has to remember
// to say so.
//
// It is also the worker's one door to the link: where the panel gives it a
// `holds_back` test (true once the panel's count stands at the loss and the
// worker's slot was not asked for), every request goes out under a send
// condition, asked by the host's counting client with the link's turn held,
// that holds it back then unless it was asked for (AskedRequest: a Read the
// engineer pressed, a reset's release). A request held back tells nothing
// to either callback; `on_held` hears of it, so a
// loss the wire holds and the panel has not heard of yet is told.

#include "modbus/forwarding_client.h"

#include <functional>

namespace orlune {

class HeardModbusClient : public ForwardingModbusClient {
public:
    using AnswerHeard = std::function<void()>;
    using SilenceHeard = std::function<void(const ModbusResult &)>;
    using HoldsBack = std::function<bool()>;
    using HeldHeard = std::function<void()>;
    using Asked = std::function<bool()>;
    // `asked`: whether the calling slot was asked for by the engineer (see
    // send_asked): its requests go out as asked ones (AskedRequest), also
    // through the link's door.
    HeardModbusClient(ModbusClientPtr inner, AnswerHeard on_answer, SilenceHeard on_silence = {},
                      HoldsBack holds_back = {}, HeldHeard on_held = {}, Asked asked = {});

    // Whether the module answered, in the sense above.
    static bool answered(const ModbusResult &result);

    // Whether the worker this client serves was let go of (a detach, a
    // scan taking the link): from then on its reads go nowhere, also one
    // already waiting in line for the link's turn, unless asked for
    // (AskedRequest); they come back held back and are told nowhere. Its
    // writes still go out: a batch that has begun runs to its end, and a
    // reset's release finishes the reset. Set once, before the worker uses
    // the client.
    using LetGo = std::function<bool()>;
    void set_let_go(LetGo let_go) { _let_go = std::move(let_go); }

    // What the calling thread still owes the panel's count: the numbers on
    // the wire of its unanswered requests that no report of the worker's
    // has told of yet. A worker that tells a request's outcome in its own
    // words (a read's silence, the poll's failure) marks its newest one
    // told, so that silence is not told twice; every other one is told by
    // its number (each attempt of a retried write is a request of its own).
    static void note_untold(quint64 wire_seq);
    static void mark_told();
    // True once for `wire_seq` while it is still one of the thread's untold.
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
    ModbusResult sent(const std::function<ModbusResult()> &request, bool read) const;
    ModbusResult heard(ModbusResult result) const;
    bool let_go() const;

    AnswerHeard _on_answer;
    SilenceHeard _on_silence;
    HoldsBack _holds_back;
    HeldHeard _on_held;
    Asked _asked;
    LetGo _let_go;
};

} // namespace orlune
