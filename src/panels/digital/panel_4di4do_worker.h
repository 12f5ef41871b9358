#pragma once
// Bus worker of the four-input four-relay module (4DI/4DO): the shared
// digital-input worker over the module's map (status, details, latches,
// counter resets, modes, pulses per revolution of DI1 and DI2), plus four
// relays and their ON/OFF delays.
//
// The poll alternates one read per tick: the inputs (di_status_ready), then
// the relays (relay_ready). Every failed read is a comm_error (a read on
// request that the module refuses, delays or latches, is read_refused); the first
// good read after failures is comm_recovered (before a poll's data, after a
// latch read's). A relay write answers with write_done and is not read back:
// the next relay read shows the result; a failed one also emits comm_error
// (without counting as a failed read). Relay delays go through the shared
// delay block (checked in full before the first write, three attempts per
// register, a batch that has begun runs to its end whatever a stop says; a
// delay read left unanswered is the panel's count's, no comm_error).

#include "panels/common/digital_input_worker.h"
#include "panels/common/relay_delay_block.h"
#include "panels/common/relay_switch.h"
#include "panels/digital/panel_4di4do_map.h"

namespace orlune {

class Di4DoWorker : public DigitalInputWorker {
    Q_OBJECT
public:
    enum Op { OpWriteRelay = 10, OpWriteAllRelays = 11, OpWriteRelayDelays = 12, OpWriteRelayDelaySingle = 13 };
    // A write of the relay delays (all or one), as the panels tell them apart.
    static bool is_delay_write(int op) { return op == OpWriteRelayDelays || op == OpWriteRelayDelaySingle; }
    static constexpr int RELAY_ON_DELAY_ADDR = dido4::RELAY_ON_DELAY_ADDR;
    static constexpr int RELAY_OFF_DELAY_ADDR = dido4::RELAY_OFF_DELAY_ADDR;

    // The outputs of a module built like this one (coils from coil_addr,
    // ON/OFF delays from on_delay_addr / off_delay_addr, one per output);
    // `word` names an output in messages.
    struct OutputLayout {
        int coil_addr = dido4::DO_CONTROL_ADDR;
        int count = dido4::RELAY_COUNT;
        int on_delay_addr = dido4::RELAY_ON_DELAY_ADDR;
        int off_delay_addr = dido4::RELAY_OFF_DELAY_ADDR;
        QString word;
        // How delay writes pace their registers and whether a stop cuts a
        // batch short.
        RelayDelayBlock::WriteRules delay_writes{};
    };

    explicit Di4DoWorker(QObject *parent = nullptr);

    void stop() { request_stop(); }

    // First coil of the outputs and their number.
    int do_address() const { return _outputs.coil_addr; }
    int do_length() const { return _outputs.count; }
    // The ON/OFF delay registers and how they are written.
    const RelayDelayBlock &delay_block() const { return _delays; }

public Q_SLOTS:
    void write_relay(int index, bool state);
    void write_all_relays(bool state);
    void read_relay_delay();
    void write_relay_delay(const QList<orlune::ChannelDelay> &configs);
    void write_single_relay_delay(int channel_index, int on_delay, int off_delay);

Q_SIGNALS:
    // Relay states, relay 1 first.
    void relay_ready(const QList<bool> &bits);
    void relay_delay_ready(const QList<orlune::ChannelDelay> &configs);

protected:
    // A larger module of the same family: its own input map and outputs.
    Di4DoWorker(const DiModuleMap &inputs, const OutputLayout &outputs, QObject *parent = nullptr);

    int poll_step_count() const override { return 2; }
    bool poll_step(int step) override;

private:
    OutputLayout _outputs;
    RelayDelayBlock _delays;
    RelaySwitch _relays;
};

} // namespace orlune
