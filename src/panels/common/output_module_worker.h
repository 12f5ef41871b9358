#pragma once
// Bus worker shared by the output modules (24DO, 8DO, 2DO, the relays of
// the 4DI/4DO): output coils, their ON/OFF delays and, where the module has
// them, high-speed output channels. One per panel, in the panel's worker
// thread; the panel reaches it only through queued requests and hears from
// it only through signals.
//
// A poll step reads the output coils (status_ready, then timing_ready with
// the coil read's duration) and, when that worked, one status pass over the
// high-speed channels (hso_status_ready). A failed coil read is a link error
// (comm_error); a failed high-speed read only leaves its value out (one the
// module refused is read_refused, tagged hso::STATUS_READ_TAG), and a pass
// cut short by a lost link emits nothing: the coil read of the next step
// reports the link. Coil poll and pass run in one step, so a tick never
// queues behind an unfinished one.
//
// Switching one output (FC 5) or all of them (FC 15) is followed at once by
// a read-back of the coils. Every failed read or output write is reported
// with comm_error, each on its own; a switch that went out and failed is
// also told to its user with switch_failed, in that switch's words (a
// status answered after it may end the outage, never what it told). The
// relay ON/OFF delays are read in two blocks (ON, then OFF); a delay read
// the module answers without them (an exception reply, a short answer) is
// read_refused, not a link error, and one it does not answer is request_unanswered alone: the panel's one
// count of its requests hears it (one time-out is no loss). The read-back
// the panel queues after a delay batch rests when its turn comes in an
// outage reported since, as a poll would. They
// are written one register at a time with retries;
// delay writes report only through write_done, never as link errors, every
// value is checked before the first register is written, and a delay batch
// that has begun runs to its success or its first failure, whatever a stop
// request says meanwhile (the module's delay rules).

#include "panels/common/digital_input_dialogs.h"
#include "panels/common/high_speed_output.h"
#include "panels/common/panel_worker_base.h"
#include "panels/common/relay_delay_block.h"

#include <QList>
#include <QString>
#include <QVector>

namespace orlune {

class OutputModuleWorker : public PanelWorkerBase {
    Q_OBJECT
public:
    // What a write_done answers.
    enum Operation { OpWriteRelayDelays = 1, OpWriteRelayDelaySingle = 2 };

    static constexpr int WRITE_ATTEMPTS = RelayDelayBlock::WRITE_ATTEMPTS;

    struct Layout {
        int output_coil_addr = 0;
        int output_count = 0;
        int on_delay_addr = 400;
        int off_delay_addr = 450;
        // What a delay row and an output are called in messages.
        QString output_word;
        QVector<HsoChannelEntry> hso_channels;
        // A channel whose mode cannot be read ends the whole pass without a
        // report (else only that channel's mode and enable are left out).
        bool mode_failure_ends_pass = false;
        // How delay writes pace their registers (default: three attempts,
        // pauses between them) and whether a stop cuts a batch short.
        RelayDelayBlock::WriteRules delay_writes{};
        // A good output write is followed at once by after_output_write()
        // (by default a read-back); false: the next poll shows the result.
        bool read_back_after_write = true;

        // The outputs of a module: coils from coil_addr, delays from on_addr
        // and off_addr, one per output.
        static Layout outputs(int coil_addr, int count, int on_addr = 400, int off_addr = 450);
        // The same with high-speed channels.
        Layout with_hso(QVector<HsoChannelEntry> channels, bool mode_failure_ends = false) const
        {
            Layout l = *this;
            l.hso_channels = std::move(channels);
            l.mode_failure_ends_pass = mode_failure_ends;
            return l;
        }
    };

    explicit OutputModuleWorker(Layout layout);

    // Runs the output writes of `owner`, a worker of a module whose outputs
    // are one part among others: inside the owner's slots, on its thread,
    // with its client, unit id and session, stopping with it; its
    // write_failed, switch_failed and comm_error become the owner's.
    template <class Owner>
    void serve(Owner *owner)
    {
        follow_stop_of(owner);
        connect(this, &OutputModuleWorker::write_failed, owner, &Owner::write_failed, Qt::DirectConnection);
        connect(this, &PanelWorkerBase::comm_error, owner, &Owner::comm_error, Qt::DirectConnection);
        connect(this, &OutputModuleWorker::switch_failed, owner, &Owner::switch_failed, Qt::DirectConnection);
        _owner = owner;
    }

    int start_address() const { return _layout.output_coil_addr; }
    int point_length() const { return _layout.output_count; }
    const Layout &layout() const { return _layout; }

    // Any thread: later requests do nothing (delay writes are refused); a
    // delay batch under way ends as the module's delay rules say. The next
    // configure clears it.
    void stop() { request_stop(); }
    // The ON/OFF delay registers and how they are written.
    const RelayDelayBlock &delay_block() const { return _delays; }

public Q_SLOTS:
    // Switch output index + 1; read all outputs back when it worked. A
    // switch that cannot be sent or fails answers write_failed.
    void write_single(int index, bool state);
    // Switch all outputs with one request; read them back when it worked.
    void write_all(bool state);
    void read_relay_delay();
    // The same read, queued by the panel while it counted the link up (the
    // read-back of a delay batch): when its turn comes in an outage the
    // worker has reported since, it sends nothing.
    void reread_relay_delay();
    // All outputs' delays, output 1 first; every value is checked before
    // the first register is written.
    void write_relay_delay(const QList<orlune::ChannelDelay> &configs);
    void write_single_relay_delay(int channel_index, int on_delay, int off_delay);
    // One status pass over the high-speed channels (also part of each poll).
    void poll_hso_status();

Q_SIGNALS:
    // Output states, output 1 first.
    void status_ready(const QList<bool> &bits);
    // A single write failed: the output index and the state asked for.
    void write_failed(int index, bool state);
    // A switch of one output or of all of them that went out and failed,
    // after its write_failed and comm_error: what its user is told
    // (switch_failed_text: the refusal or the answer, and that the module
    // may have taken it where it answered with what is not valid or not at
    // all), and whether its request went out at all (false: held back at
    // the loss, no link), which titles its box.
    void switch_failed(const QString &message, bool went_out);
    void relay_delay_ready(const QList<orlune::ChannelDelay> &configs);
    // One record per channel, in table order.
    void hso_status_ready(const QList<orlune::HsoStatus> &status);

protected:
    bool poll_step(int step) override;
    bool step_timed(int) const override { return false; }
    // One read of all outputs: status_ready and timing_ready, or comm_error.
    bool read_outputs();
    // What follows a good output write: by default the outputs are read
    // back at once.
    virtual void after_output_write() { read_outputs(); }

private:
    QString output_name(int index) const;

    // Takes the owner's client, unit id and session (see serve()).
    void follow_owner();

    Layout _layout;
    RelayDelayBlock _delays;
    HsoStatusPoll _hso;
    PanelWorkerBase *_owner = nullptr;
};

} // namespace orlune
