#pragma once
// The bus worker shared by the digital input modules (8DI, 24DI, 48DI): it
// reads the live input states, the details of the counting inputs (mode,
// pulses per revolution, and by mode the input state, the speeds or the
// pulse count), the latched states and latch counters, pulses a latch reset
// coil and writes a counting input's mode or pulses per revolution.
//
// A module is its DiModuleMap: addresses, input count, which inputs count
// and at which register offset, and the way its details poll reads. The
// module classes are thin named subclasses that pass their map.
//
// Threading as for every PanelWorkerBase: the worker lives in its own
// thread and is reached only through queued calls; results go back as
// signals. Writes answer exactly once with write_done and never feed the
// link state; the status poll does, and so do the latch reads: a failed one
// always, a good one only where the module's latch reads end an outage
// (DiModuleMap::latch_reads_recover). A latch or detail read that the module
// answers with an exception reply (a detail read: or a short answer) is
// read_refused, tagged DigitalRead, and leaves the link state alone.

#include "panels/common/digital_input_panel.h"
#include "panels/common/panel_worker_base.h"

#include <QHash>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace orlune {

struct DiModuleMap {
    int status_addr = 0;            // discrete inputs: live states
    int input_count = 0;
    int latch_status_addr = 200;    // discrete inputs: latched states
    int latch_counter_addr = 250;   // input registers: latch counters (u16)
    int latch_reset_coil_addr = 250;  // coils: latch resets
    int counter_reset_coil_addr = 800;  // coils: pulse-count resets, by register offset
    int rps_addr = 800;             // input registers: rev/s (signed), by register offset
    int rpm_addr = 810;             // input registers: rev/min (signed), by register offset
    int counter_addr = 820;         // input registers: 32-bit counts, low word first, 2 per offset
    int mode_addr = 800;            // holding registers: input modes, by register offset
    int ppr_addr = 810;             // holding registers: pulses per revolution, by register offset
    int ppr_min = 1;
    int ppr_max = 10000;
    // Counting inputs (numbers from 1) and their register offsets, pairwise.
    // Mode 0 shows the input's own state, discrete input status_addr + n - 1.
    QList<int> counting_channels;
    QList<int> counting_offsets;

    // How the details poll reads.
    //  AllModesFirst: every mode, then every pulses-per-revolution value;
    //      one failed mode read drops the whole record.
    //  PerInput: mode and pulses per revolution input by input; a failed
    //      mode read leaves only that input out.
    enum class DetailStyle { AllModesFirst, PerInput };
    DetailStyle detail_style = DetailStyle::PerInput;
    int coil_pulse_ms = 50;
    // Pulses per revolution are read as signed 16-bit (else unsigned).
    bool ppr_signed = false;
    // A good latch read (whole or short) ends an outage: comm_recovered
    // follows its data. When false a latch read answers with its data or
    // comm_error only, and the end of an outage is left to the status poll.
    bool latch_reads_recover = true;

    // Register offset of a counting input, or -1.
    int offset_of(int channel) const;
    bool has_offset(int offset) const { return counting_offsets.contains(offset); }
    // The names the digital-input mixin looks addresses up by.
    QHash<QString, int> register_map() const;
};

// A module's DiModuleMap from the register constants of its own namespace
// (DI_STATUS_ADDR, DI_LENGTH, DI_LATCH_STATUS_ADDR, LATCH_COUNTER_ADDR,
// LATCH_RESET_COIL_ADDR, COUNTER_RESET_COIL_ADDR, DI_RPS_ADDR, DI_RPM_ADDR,
// DI_COUNTER_ADDR, DI_MODE_ADDR, DI_PPR_ADDR, DI_PPR_MIN, DI_PPR_MAX), so every
// module names its addresses once. Expand it where those names are in scope;
// wrap a braced list argument in parentheses.
#define ORLUNE_DI_MODULE_MAP(channels, offsets, style, pulse_ms)                  \
    (::orlune::DiModuleMap{.status_addr = DI_STATUS_ADDR,                         \
                           .input_count = DI_LENGTH,                              \
                           .latch_status_addr = DI_LATCH_STATUS_ADDR,             \
                           .latch_counter_addr = LATCH_COUNTER_ADDR,              \
                           .latch_reset_coil_addr = LATCH_RESET_COIL_ADDR,        \
                           .counter_reset_coil_addr = COUNTER_RESET_COIL_ADDR,    \
                           .rps_addr = DI_RPS_ADDR,                               \
                           .rpm_addr = DI_RPM_ADDR,                               \
                           .counter_addr = DI_COUNTER_ADDR,                       \
                           .mode_addr = DI_MODE_ADDR,                             \
                           .ppr_addr = DI_PPR_ADDR,                               \
                           .ppr_min = DI_PPR_MIN,                                 \
                           .ppr_max = DI_PPR_MAX,                                 \
                           .counting_channels = channels,                         \
                           .counting_offsets = offsets,                           \
                           .detail_style = ::orlune::DiModuleMap::DetailStyle::style, \
                           .coil_pulse_ms = pulse_ms})

// The latched inputs of a module: `count` latched states from discrete
// input `status_addr`, as many latch counters (unsigned 16-bit) from input
// register `counter_addr`, and a reset coil per input from `reset_coil_addr`
// (on, `pulse_ms`, off). Any worker with such a block reads and resets its
// latches through it, so every module names the same registers in its
// messages and follows the same link rules: a read the module did not
// answer (a time-out, no link) is the panel's to judge with its one count of
// its requests (request_unanswered, naming the registers asked for; one
// time-out is no loss), any other failed read reaches the link state as a
// failed read; a refusal names the block; with `reads_recover` a good one
// ends an outage after its data (`deliver` passes the data on, then the
// block reports the good read), without it a good read only delivers.
// An answer in good order with fewer values than asked is a good read: the
// list delivered holds the values that came, at most `count`.
class DiLatchBlock {
public:
    enum { OpLatchReset = 3 };
    DiLatchBlock(int status_addr, int counter_addr, int reset_coil_addr, int count, int pulse_ms,
                 bool reads_recover);

    void read_states(PanelWorkerBase &worker, const std::function<void(const QList<bool> &)> &deliver) const;
    void read_counters(PanelWorkerBase &worker, const std::function<void(const QList<int> &)> &deliver) const;
    // Pulse the reset coil of input index + 1; answers with write_done(OpLatchReset).
    // An on write the module may have taken without saying so is released
    // all the same (reset_pulse).
    void reset(PanelWorkerBase &worker, int index) const;
    // The words of that reset's outcome (write_done's message).
    static QString latch_reset_text(int index, int coil, const ResetPulse &pulse);

    // "10201-10204" and "30251-30254": the registers as the user knows them.
    QString states_refs() const;
    QString counters_refs() const;

private:
    int _status_addr, _counter_addr, _reset_coil_addr, _count, _pulse_ms;
    bool _reads_recover;
};

class DigitalInputWorker : public PanelWorkerBase {
    Q_OBJECT
public:
    // Write operations, as reported by write_done.
    enum Op { OpWriteMode = 1, OpWritePpr = 2, OpLatchReset = DiLatchBlock::OpLatchReset };

    explicit DigitalInputWorker(const DiModuleMap &map, QObject *parent = nullptr);

    const DiModuleMap &module_map() const { return _map; }
    int di_address() const { return _map.status_addr; }
    int di_length() const { return _map.input_count; }
    // Shared with the panel: set when it asks for details, cleared when the
    // details poll ends, so detail requests never pile up on a slow link.
    void set_details_flag(std::shared_ptr<std::atomic_bool> flag) { _details_in_flight = std::move(flag); }
    // A mode or pulses-per-revolution write that fails on the bus also
    // emits comm_error (before its write_done), for modules whose panel
    // treats it as a link failure. Off by default.
    void set_config_write_failure_is_comm_error(bool on) { _config_write_comm_error = on; }

public Q_SLOTS:
    // The details pass: the modes and pulses per revolution, then the values
    // the modes decide, as one record (details_ready). Clicks go in between
    // its requests; a mode or pulses-per-revolution write among them voids
    // the record, and the pass reads everything again after the write (a
    // few times at most) before it reports.
    void poll_details();
    void read_latch_inputs();
    void read_latch_counters();
    void reset_latch_counter(int index);
    void write_di_mode(int register_offset, int mode_value);
    void write_di_ppr(int register_offset, int ppr_value);

Q_SIGNALS:
    void di_status_ready(const QList<bool> &bits);
    void details_ready(const orlune::DiDetails &details);
    void latch_ready(const QList<bool> &bits);
    void latch_counter_ready(const QList<int> &counters);

protected:
    bool poll_step(int step) override;

private:
    // The pass's requests; nothing where it ended early (no record), a
    // settings write that went in between them among the reasons.
    std::optional<DiDetails> read_details();
    // A mode or pulses-per-revolution write went out since the details
    // pass under way began (see PanelWorkerBase::written_since).
    bool pass_overtaken() const;
    // The mode and pulses-per-revolution registers of the counting inputs.
    QVector<Span> settings_spans() const;
    bool refuse_write(int op);
    // A detail read the module answered without its value: read_refused
    // (DigitalRead::Details) naming `what`.
    void name_refusal(const ModbusResult &r, const QString &what);
    void read_mode_values(int channel, int offset, DiDetail &d, bool *link_gone);

    DiModuleMap _map;
    DiLatchBlock _latches;
    std::shared_ptr<std::atomic_bool> _details_in_flight;
    bool _config_write_comm_error = false;
    // Worker thread: where the worker's writes stood as the details pass
    // under way began.
    quint64 _pass_mark = 0;
};

} // namespace orlune
