#pragma once
// Stands in for the one Modbus client of a link. Each of the eight requests
// runs holding the link's turn (its request lock), waits until the minimum
// gap since the previous request through this wrapper has passed, flushes the serial input
// before the request and after a failed one, and reports an attempt before and
// a success after it, both tagged with the counter generation read when the
// call began. Arguments and results pass through unchanged; everything else
// (connect, close, settings, the far end's closure notice) is forwarded
// without lock or report, so the GUI thread can close the link while a
// worker's request holds the lock.
//
// A link failure result stands for a request that never reached a working
// link: the attempt is counted, and there is no success, no flush after it and
// no update of the last-request time.
//
// Each request that went out (all but one refused before sending) is
// numbered in the ledger as it ends, still under the lock, so the numbers
// follow the wire's order whichever thread asked.
//
// A request made under a SendCondition of its thread is asked it with the
// lock held, after the gap; one no longer wanted comes back refused before
// sending (InvalidRequest): no attempt, no flush, no number.
//
// Every request of every thread also meets the link's door (LinkDoor) there:
// while it is closed, only a request asked for (AskedRequest) goes out; the
// rest come back held back with the door's reason. An answer numbered after
// what closed the door opens it.
//
// The link's turn (LinkTurn) goes to the requests in the order they ask
// for it, whatever thread they come from, and each holds it for its whole
// duration, the gap before it included. So a request waits behind the one
// on the wire and its gap, then has the client's whole time-out for its
// answer. The door is asked first once the turn is held (and before the
// request queues for it): behind a poll whose silence made the loss, what
// was not asked for comes back held back at once.
//
// A request that goes unanswered on a thread with a TurnKeeper keeps the
// turn until the thread has judged the silence: until the keeper ends, or
// until the thread's next request, which gives the turn back and queues
// behind whoever waits (the step goes on past that silence).
//
// The newest read the module answered with anything but its values (a
// refusal, an answer that does not fit the request, fewer values than
// asked) is kept as it went out, whichever thread asked it, so the read a
// panel found spoilt can be asked again as it was.

#include "modbus/forwarding_client.h"
#include "modbus/link_door.h"
#include "modbus/wire_ledger.h"

#include <chrono>
#include <functional>
#include <memory>
#include <QHash>
#include <QThread>

#include <mutex>
#include <optional>

namespace orlune {

// Seconds on the steady clock: the clock of the request gap and of the main
// window's counter display. Only differences between two readings mean
// anything; a stored 0.0 ("never") lies far in the past.
double monotonic_s();

// The longest a request of the window thread waits for the link's turn,
// for a client of `timeout_s` and `retries` and a gap of `gap_s` between
// requests: a few requests in line ahead, each with all its attempts and
// the gap, and a reconnect's open. No working program reaches it; it is
// there so a turn kept for good can never freeze the window.
std::chrono::milliseconds turn_wait_bound(double timeout_s, int retries, double gap_s);

// One read as it went out: function code (1-4), start address, count, unit.
struct ReadRequest {
    int function = 0;
    int address = 0;
    int count = 0;
    int unit = 0;
    bool operator==(const ReadRequest &) const = default;
};

class CountingModbusClient : public ForwardingModbusClient {
public:
    using GenerationGetter = std::function<int()>;
    using Report = std::function<void(int generation)>;
    using GapGetter = std::function<double()>;

    CountingModbusClient(ModbusClientPtr inner, GenerationGetter get_generation, Report on_attempt = {},
                         Report on_success = {}, std::shared_ptr<LinkTurn> lock = {},
                         GapGetter get_min_gap_s = {});

    const std::shared_ptr<LinkTurn> &request_lock() const { return _lock; }
    // Told of every answer, a refusal or an answer that cannot be used as
    // well as a success (the module is there), with the lock held, in the
    // requesting thread. Set once, before the client is shared.
    void set_answer_report(Report on_answer) { _on_answer = std::move(on_answer); }
    // Told of every request that went out and drew no answer in its time
    // (a time-out; not a link that failed, nor one held back), with the
    // request's number on the wire, in the requesting thread, as soon as it
    // is judged. Set once, before the client is shared.
    using SilenceReport = std::function<void(quint64 wire_seq)>;
    void set_silence_report(SilenceReport on_silence) { _on_silence = std::move(on_silence); }
    // Every request that went out through this wrapper, in the order it
    // ended; each result carries its number (wire_seq).
    std::shared_ptr<const WireLedger> wire_ledger() const override { return _ledger; }
    // The link's door (see LinkDoor): asked for every request with the turn
    // held, opened by an answer newer than what closed it.
    std::shared_ptr<LinkDoor> link_door() const override { return _door; }


    static bool _is_success(const ModbusResult &res);

    ModbusResult read_coils(int address, int count, int unit) override;
    ModbusResult read_discrete_inputs(int address, int count, int unit) override;
    ModbusResult read_holding_registers(int address, int count, int unit) override;
    ModbusResult read_input_registers(int address, int count, int unit) override;
    ModbusResult write_coil(int address, bool value, int unit) override;
    ModbusResult write_coils(int address, const QVector<bool> &values, int unit) override;
    ModbusResult write_register(int address, quint16 value, int unit) override;
    ModbusResult write_registers(int address, const QVector<quint16> &values, int unit) override;

    // The newest read the module answered, but not with all the values it
    // asked (see above); none until such an answer. Writes are never kept:
    // asking one again would write again.
    // With `of`: the newest such read that thread sent (a panel's worker),
    // so a read another thread's dialog had turned down is not taken for the
    // panel's; the newest of any thread where that one sent none.
    std::optional<ReadRequest> last_spoilt_read(const QThread *of = nullptr) const;
    // Sends `read` as the read of its function code would go out (an
    // unknown function code comes back refused before sending).
    ModbusResult read(const ReadRequest &read);

private:
    using Request = std::function<ModbusResult()>;
    ModbusResult _wrapped(const Request &request);
    // Keeps `read` as the newest spoilt one where `res` is such an answer.
    ModbusResult _noted(const ReadRequest &read, ModbusResult res);
    ModbusResult _not_wanted() const;
    static ModbusResult _held_back(const QString &why);
    static bool _on_window_thread();
    // Outside the turn and again with it held: a request nobody asked for
    // goes nowhere while the door is closed, nor where its thread no longer
    // wants it.
    std::optional<ModbusResult> _stopped_at_door() const;
    bool _takes_turn(std::unique_lock<LinkTurn> &turn) const;
    static ModbusResult _kept_if_unanswered(ModbusResult res, std::unique_lock<LinkTurn> turn);
    // The request's part with the lock held (or without a lock at all):
    // what it reports, numbers and flushes.
    ModbusResult _send(int gen, const Request &request, bool locked);
    void _wait_for_gap();
    void _report_attempt(int gen);
    void _flush_quietly();
    void _number(ModbusResult &res);
    double _current_gap_s() const;

    GenerationGetter _get_generation;
    Report _on_attempt;
    Report _on_success;
    Report _on_answer;
    SilenceReport _on_silence;
    std::shared_ptr<LinkTurn> _lock;
    GapGetter _get_min_gap_s;
    std::shared_ptr<WireLedger> _ledger = std::make_shared<WireLedger>();
    std::shared_ptr<LinkDoor> _door = std::make_shared<LinkDoor>();
    double _last_request_ts = 0.0;  // monotonic seconds; 0.0: no request yet; guarded by _lock
    mutable std::mutex _spoilt_mutex;
    std::optional<ReadRequest> _last_spoilt_read;  // guarded by _spoilt_mutex
    QHash<const QThread *, ReadRequest> _spoilt_by_thread;  // guarded by _spoilt_mutex
};

} // namespace orlune
