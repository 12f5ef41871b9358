#pragma once
// Bus worker of the 24-output module. One per panel, in the panel's worker
// thread; the panel reaches it only through queued requests and hears from
// it only through signals.
//
// The poll reads the 24 output coils. Switching one output (FC 5) or all of
// them (FC 15) is followed at once by a read-back of all outputs, so the
// panel shows what the module really did without waiting for the next tick.
// Every failed read or output write is reported with comm_error, each on its
// own (the panel takes every one as a link error). The relay ON/OFF delays
// are read in two blocks and written one register at a time with retries;
// delay writes report only through write_done, never as link errors, and a
// stop request ends a delay batch before its next register.

#include "panels/common/digital_input_dialogs.h"
#include "panels/common/panel_worker_base.h"
#include "panels/digital/panel_24do_map.h"

#include <QList>
#include <QString>

#include <utility>

namespace orlune {

// The ON and OFF delay of one output, raw register values.
using DelayConfig = ChannelDelay;

class Do24ModbusWorker : public PanelWorkerBase {
    Q_OBJECT
public:
    // What a write_done answers.
    enum Operation { OpWriteRelayDelays = 1, OpWriteRelayDelaySingle = 2 };

    static constexpr int RELAY_ON_DELAY_ADDR = do24::RELAY_ON_DELAY_ADDR;
    static constexpr int RELAY_OFF_DELAY_ADDR = do24::RELAY_OFF_DELAY_ADDR;
    // Attempts per delay register, the pause after a failed attempt and the
    // pause the module needs after each good register write.
    static constexpr int WRITE_ATTEMPTS = 3;
    static constexpr int RETRY_PAUSE_MS = 150;
    static constexpr int REGISTER_PAUSE_MS = 100;

    Do24ModbusWorker();

    int start_address() const { return do24::OUTPUT_COIL_ADDR; }
    int point_length() const { return do24::OUTPUT_COUNT; }

    // Any thread: later requests do nothing (delay writes are refused), and
    // a delay batch under way ends before its next register. The next
    // configure clears it.
    void stop() { request_stop(); }

public Q_SLOTS:
    // Switch output index + 1; read all outputs back when it worked.
    void write_single(int index, bool state);
    // Switch all outputs with one request; read them back when it worked.
    void write_all(bool state);
    void read_relay_delay();
    // All outputs' delays, output 1 first; every value is checked before
    // the first register is written.
    void write_relay_delay(const QList<orlune::ChannelDelay> &configs);
    void write_single_relay_delay(int channel_index, int on_delay, int off_delay);

Q_SIGNALS:
    // Output states, output 1 first.
    void status_ready(const QList<bool> &bits);
    // A single write failed: the output index and the state asked for.
    void write_failed(int index, bool state);
    void relay_delay_ready(const QList<orlune::ChannelDelay> &configs);

protected:
    bool poll_step(int step) override;

private:
    // One read of all outputs: status_ready, or comm_error.
    bool read_outputs();
    void read_back();
    // Ranges of every record; an empty text when all fit.
    QString check_delays(const QList<ChannelDelay> &configs, int first_channel) const;
    // ON register, then OFF register of one output, each with retries; an
    // empty text when both were written.
    QString _write_delay_pair(int channel_index, int on_delay, int off_delay);
};

} // namespace orlune
