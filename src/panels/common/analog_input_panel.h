#pragma once
// The channel behaviour every analog-input module panel shares: live values,
// sensor-open and alarm flags turned into label texts and colours, the
// configuration blocks read back from the module kept and announced to the
// open dialogs, the requests the panel and its dialogs hand to the worker,
// and the openers of the shared dialogs.
//
// A panel inherits analog_input_panel next to its Qt panel base and
// implements the small interface marked "panel side" below. The mixin never
// looks members up by name and declares no Qt signals: requests leave
// through the panel's _send_* hooks (which queue them to the worker), and
// updates reach dialogs through the listener lists (add_*_listener), the
// way offsets and gains already do for the calibration dialog.
//
// Wiring a panel (AnalogPanelBase + this mixin):
//  - connect the worker's results with connect_result() to _on_analog,
//    _on_sensor, _on_ai_alarm_status, _on_holdings, _on_gains,
//    _on_alarm_config, _on_ai_alarm_latched_status, _on_ai_alarm_counters,
//    and the worker's request_unanswered to ai_block_unanswered (all done
//    by connect_ai_results), and route on_write_done() to _on_ai_write_done();
//  - AnalogPanelBase and this mixin both name request_holding_refresh(); a
//    panel resolves it with one line:
//        void request_holding_refresh() override { analog_input_panel::request_holding_refresh(); }
//  - on detach call forget_ai_values(), so a later attach repaints and no
//    dialog builds a write on values of an earlier link; and call
//    forget_pending_writes() from on_writes_gone(), so the dialogs hear that
//    the writes they wait on will get no answer whenever the attachment ends.
//    A refresh or an attach that keeps the link forgets nothing: the answers
//    of writes sent before it still come (PanelStatusBase::connect_write_result).

#include "panels/common/alarm_channel_config.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/common/panel_cm_multifuction.h"
#include "panels/common/panel_helpers.h"
#include "panels/common/panel_worker_base.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class QLabel;

namespace orlune {

// A write that went in and whose read-back the module refused: `written`
// (what the line said of the write) and the refusal, so the line says the
// write stands and that reading it back was refused.
QString written_then_refused_text(const QString &written, const QString &refusal);


class AiLatchedAlarmStatusDialog;
class AlarmConfigDialog;
class DataTypeDialog;
class CalibrationConfigDialog;

namespace ai {

// Register keys the mixin and its dialogs ask the panel for (zero-based
// protocol addresses, through cm::_panel_addr). Offsets and gains use
// cm::REG_AI_OFFSET_START() and cm::REG_AI_GAIN_START().
QString AI_RAW_ADDR();                      // input registers: raw value, one per channel
QString AI_FLOAT_ADDR();                    // input registers: float value, two per channel
QString DI_SENSOR_OPEN_ADDR();              // discrete inputs: sensor open, one per channel
QString DI_AI_ALARM_STATUS_ADDR();          // discrete inputs: live alarm, one per channel
QString DI_AI_ALARM_LATCH_STATUS_ADDR();    // discrete inputs: latched alarm, one per channel
QString AI_ALARM_COUNTER_ADDR();            // input registers: alarm counter, one per channel
QString AI_ALARM_COUNTER_RESET_COIL_ADDR(); // coils: counter reset, one per channel

// Alarm settings as the module holds them.
inline constexpr int ALARM_MODE_MAX = 4;  // modes 0..4
inline constexpr int ALARM_OUTPUT_MAX = 4; // 0: none, 1..4: relay 1..4
inline constexpr int LIMIT_MIN = -32768;   // limits are signed 16-bit registers
inline constexpr int LIMIT_MAX = 32767;
inline constexpr double GAIN_LIMIT = 99999.0; // a gain is accepted within +/- this
// After an alarm-configuration or alarm-delay write request, most modules
// read the block back this long after the request, whatever became of the
// write, so a batch that failed part-way shows what the module holds.
inline constexpr int ALARM_WRITE_REREAD_MS = 300;

// Operation tags of the worker's write completions (PanelWorkerBase::write_done).
enum WriteOp {
    OpWriteOffsets = 101,
    OpWriteGains = 102,
    OpWriteAlarmConfig = 103,
    OpResetAlarmCounter = 104,
};

// Title of the panel's warning box for a failed write, by default.
QString write_failed_title();
// Caption of the write buttons of the shared analog-input dialogs.
QString write_caption();

// Text of a live value: float mode shows the value, raw mode the register's
// integer (value x raw_scale, halves to even; raw_scale is what the worker
// divided the register by). A value that is not a number (a float pair that
// did not decode) reads as invalid.
QString value_text(double value, bool float_mode, double raw_scale = 1000.0);

// The looks of an input row, shared by every panel with analog inputs: the
// face of the values, a row cell (text colour, then frame colour), and a
// sensor or alarm cell in its healthy look (the faults add bold), so a new
// reading changes only words and colour.
QString value_font_family();
QString row_style(const QString &text, const QString &frame);
QString indicator_style(const QString &colour);

} // namespace ai

// The first setting that the module cannot hold (mode outside 0..4, a limit
// outside a signed 16-bit register, output outside 0..4), as a message naming
// the channel; nullopt when every entry can be written. Checked before the
// first register of a configuration is written.
std::optional<QString> check_alarm_configs(const QList<AlarmChannelConfig> &configs);

// The alarm-delay half (alarm_delay_config, _on_alarm_delay, the two
// requests and _open_alarm_delay_dialog) serves modules whose alarms have ON
// and OFF delays: such a panel implements _send_read_alarm_delay and
// _send_write_alarm_delay and connects its worker's delay result to
// _on_alarm_delay; for the others the two sends do nothing.
// The requests of an analog-input panel to its worker, each a click of the
// worker's (PanelWorkerBase::post_click): a read or write pressed in a
// dialog waits behind the request on the wire, not behind the rest of the
// worker's poll step. bind() ties them to a new worker W that has the
// shared analog-input slots; `session` gives the panel's session at a press.
class AiWorkerRequests : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    template <class W>
    void bind(W *w, std::function<quint64()> session)
    {
        using R = AiWorkerRequests;
        const auto read = ClickKind::Read;
        const auto write = ClickKind::Write;
        connect_click(this, &R::_sig_read_holdings, w, &W::read_holdings, read, session);
        connect_click(this, &R::_sig_read_gains, w, &W::read_gains, read, session);
        connect_click(this, &R::_sig_write_holdings, w, &W::write_holdings, write, session);
        connect_click(this, &R::_sig_write_gains, w, &W::write_gains, write, session);
        connect_click(this, &R::_sig_write_gains_after_offsets, w, &W::write_gains_after_offsets, write, session);
        connect_click(this, &R::_sig_read_alarm_config, w, &W::read_alarm_config, read, session);
        connect_click(this, &R::_sig_write_alarm_config, w, &W::write_alarm_config, write, session);
        connect_click(this, &R::_sig_read_ai_alarm_latched_status, w, &W::read_ai_alarm_latched_status, read,
                      session);
        connect_click(this, &R::_sig_read_ai_alarm_counters, w, &W::read_ai_alarm_counters, read, session);
        connect_click(this, &R::_sig_write_ai_alarm_counter_reset, w, &W::reset_ai_alarm_counter, write, session);
        // In line with the reads: one pressed after it decodes in the new form.
        connect_click(this, &R::_sig_set_float_mode, w, &W::set_float_mode, ClickKind::Setting, session);
    }

Q_SIGNALS:
    void _sig_read_holdings();
    void _sig_read_gains();
    void _sig_write_holdings(const QList<int> &signed_values);
    void _sig_write_gains(const QList<double> &gain_values);
    void _sig_write_gains_after_offsets(const QList<double> &gain_values);
    void _sig_read_alarm_config();
    void _sig_write_alarm_config(const QList<orlune::AlarmChannelConfig> &configs);
    void _sig_read_ai_alarm_latched_status();
    void _sig_read_ai_alarm_counters();
    void _sig_write_ai_alarm_counter_reset(int index);
    void _sig_set_float_mode(bool use_float);
};

class analog_input_panel : public CalibrationHost, public AlarmDelayHost {
public:
    using AlarmConfigListener = std::function<void(const QList<AlarmChannelConfig> &)>;
    using FlagsListener = std::function<void(const QList<bool> &)>;
    using CountersListener = std::function<void(const QList<int> &)>;
    // Told of every write completion; the panel's warning box reports a
    // failure whatever a listener shows of it.
    using WriteResultListener = std::function<void(const int &op, const bool &ok, const QString &msg)>;
    // Told when the writes sent so far will get no answer: the panel's
    // attachment to the link they went out on ended, for the reason given.
    using WritesGoneListener = std::function<void(const AttachmentEnd &why)>;
    // Told when a read of one of the analog blocks went unanswered (a
    // time-out, or no link), with the failure's text; also inside an outage
    // the panel already shows, so the dialog waiting for the block hears it.
    // True when the listener gave it to the panel's count of its requests
    // (a block it shows); where none did, the panel counts it itself.
    using UnansweredListener = std::function<bool(const AiBlock &block, const QString &message)>;

    ~analog_input_panel() override = default;

    // ================================================================ panel side
    // panel_connected() comes from CalibrationHost; host_widget() is the one
    // widget of both hosts (calibration and alarm delays).
    QWidget *host_widget() override = 0;

    // True while the panel counts its link as lost (worker outage).
    virtual bool panel_comm_down() const = 0;
    // True when the panel has a worker to hand the data type to.
    virtual bool panel_has_worker() const = 0;
    // Mark the panel online (status, title, link-ok); called once per value update.
    virtual void _set_online() = 0;

    // Hand one request to the worker (queued through ai_requests). Called
    // only while connected.
    virtual void _send_read_holdings() { Q_EMIT ai_requests._sig_read_holdings(); }
    virtual void _send_write_holdings(const QList<int> &vals) { Q_EMIT ai_requests._sig_write_holdings(vals); }
    virtual void _send_read_gains() { Q_EMIT ai_requests._sig_read_gains(); }
    virtual void _send_write_gains(const QList<double> &vals) { Q_EMIT ai_requests._sig_write_gains(vals); }
    virtual void _send_write_gains_after_offsets(const QList<double> &vals)
    {
        Q_EMIT ai_requests._sig_write_gains_after_offsets(vals);
    }
    virtual void _send_read_alarm_config() { Q_EMIT ai_requests._sig_read_alarm_config(); }
    virtual void _send_write_alarm_config(const QList<AlarmChannelConfig> &configs)
    {
        Q_EMIT ai_requests._sig_write_alarm_config(configs);
    }
    virtual void _send_read_ai_alarm_latched_status() { Q_EMIT ai_requests._sig_read_ai_alarm_latched_status(); }
    virtual void _send_read_ai_alarm_counters() { Q_EMIT ai_requests._sig_read_ai_alarm_counters(); }
    virtual void _send_write_ai_alarm_counter_reset(int index)
    {
        Q_EMIT ai_requests._sig_write_ai_alarm_counter_reset(index);
    }
    virtual void _send_set_float_mode(bool use_float) { Q_EMIT ai_requests._sig_set_float_mode(use_float); }
    AiWorkerRequests ai_requests;
    // Alarm delays (modules that have them): read all channels / write all.
    virtual void _send_read_alarm_delay() {}
    virtual void _send_write_alarm_delay(const QList<ChannelDelay> &configs) { Q_UNUSED(configs); }

    // ================================================================ state
    // The panel fills the label lists when it builds its widgets, one label
    // per channel in channel order; a missing label is skipped.
    QList<QPointer<QLabel>> _ai_channel_labels; // captions
    QList<QPointer<QLabel>> _ai_labels;         // values
    QList<QPointer<QLabel>> _sensor_labels;     // sensor state
    QList<QPointer<QLabel>> _alarm_labels;      // live alarm state

    bool is_float_mode = false;                 // the panel's data type

    QList<double> ai_values;                    // the channels the last answer carried (NaN: not decodable)
    QList<bool> sensor_open;                    // as received
    QList<bool> ai_alarm_active;                // as received
    std::optional<QList<AlarmChannelConfig>> alarm_config; // last read, if any
    QList<bool> ai_alarm_latched_status;        // one per channel once read
    QList<int> ai_alarm_counters;               // one per channel once read
    // What the last answers carried of those two lists, channel 1 first:
    // what the dialogs show. A channel past a short answer's end is padded
    // above but not known, so it shows as unknown, never "Not latched" or 0.
    QList<bool> ai_alarm_latched_read() const { return ai_alarm_latched_status.mid(0, _latched_carried); }
    QList<int> ai_alarm_counters_read() const { return ai_alarm_counters.mid(0, _counters_carried); }
    std::optional<QList<ChannelDelay>> alarm_delay_config; // last read, if any

    // The offsets and gains last read (empty until read).
    QList<int> holding_offsets() const { return current_offsets().value_or(QList<int>()); }
    QList<double> gain_values() const { return current_gains().value_or(QList<double>()); }

    // Kept dialogs: made on first opening, children of the panel.
    QPointer<CalibrationConfigDialog> _calibration_dialog;
    QPointer<AlarmConfigDialog> _alarm_config_dialog;
    QPointer<AiLatchedAlarmStatusDialog> _ai_alarm_status_dialog;

    // ================================================================ display
    virtual void _refresh_ai_channel_labels();
    virtual void _on_analog(const QList<double> &values);
    virtual void _on_sensor(const QList<bool> &bits);
    virtual void _on_ai_alarm_status(const QList<bool> &bits);
    virtual void _refresh_ai_alarm_labels();
    // The sensor and alarm indicators unknown until the next flags come:
    // while the link is lost nothing says what the channels do.
    void show_ai_states_unknown();

    // ================================================================ results
    virtual void _on_holdings(const QList<int> &vals);
    virtual void _on_gains(const QList<double> &vals);
    virtual void _on_alarm_config(const QList<AlarmChannelConfig> &configs);
    virtual void _on_ai_alarm_latched_status(const QList<bool> &bits);
    virtual void _on_ai_alarm_counters(const QList<int> &counters);
    // The delays read from the module, one record per channel: kept in
    // alarm_delay_config and handed to the open delay dialog.
    virtual void _on_alarm_delay(const QList<ChannelDelay> &configs);
    // A write completion of the worker (op: ai::WriteOp). After a success the
    // configuration blocks are read again; the result goes to the dialog
    // waiting for it, and a failure gets the warning box (title
    // write_failed_box_title()) unless it was an offset or gain write that
    // the visible calibration dialog showed. An open alarm dialog never
    // takes the box's place.
    virtual void _on_ai_write_done(int op, bool ok, const QString &msg);
    // The module refused block `block` read on request (the worker's
    // read_refused, told to the host by the panel base): the block's last
    // read is forgotten and the open dialog that shows it shows it unknown,
    // with `message`; `kind` is what the module answered. A write from that
    // dialog then puts nothing back that the user did not enter.
    virtual void ai_block_refused(AiBlock block, const QString &message, CommFailureKind kind);
    // A read of `block` on request got no answer (the worker's
    // request_unanswered): the dialogs that show the block hear it, and it
    // counts once towards the panel's verdict on the link. What was read of
    // the block stays (a failed read takes nothing away).
    virtual void ai_block_unanswered(AiBlock block, const QString &message);
    // What a read of the latched alarms or their counters heard (values or
    // a refusal: `answered`; else none) goes once to the panel's one count
    // of its requests: through the latched-alarm dialog while it listens,
    // else from here.
    void _latched_read_heard(bool answered, const QString &why = QString());
    // What the requests of an analog write heard (the worker's write_heard):
    // a counter reset goes to the latched-alarm dialog while it listens,
    // every other analog write to the panel's count of its requests (a
    // dialog that counts the write's answer itself changes nothing more).
    // False for an operation that is no analog write.
    bool ai_write_heard(int op, bool answered, const QString &why);
    // A read on request of another block answered (values or a refusal):
    // the panel's count of its requests hears it.
    void _read_answered();
    // The refusal the module gave when `block` was last read in this
    // attachment; nullopt once a read of it answered, and after the panel
    // let go of the link. A dialog that opens over a refused block says so
    // at once, not only when its own read is refused again.
    std::optional<QString> block_refusal(AiBlock block) const;
    // The same refusal with what the module answered.
    struct BlockRefusal {
        QString message;
        CommFailureKind kind = CommFailureKind::Refusal;
    };
    std::optional<BlockRefusal> refused_block(AiBlock block) const;
    // The worker tag of a refused read as one of the analog blocks; none for
    // a tag of the module's own reads.
    static std::optional<AiBlock> ai_block_of(int tag)
    {
        if (tag >= int(AiBlock::Offsets) && tag <= int(AiBlock::AlarmDelays))
            return AiBlock(tag);
        return std::nullopt;
    }
    // What a successful write reads again; by default every configuration
    // block.
    virtual void _refresh_after_write(int op);

    // ================================================================ requests
    // Each goes out while the panel holds a client (panel_attached), also
    // while its link counts as lost, and does nothing otherwise.
    void request_holding_refresh() override;
    void request_holding_write(const QList<int> &vals) override;
    void request_gain_refresh() override;
    void request_gain_write(const QList<double> &vals) override;
    void request_gain_write_after_offsets(const QList<double> &vals) override;
    virtual void request_alarm_config_refresh();
    // Reads the configuration back alarm_write_reread_ms() after the request
    // (through request_alarm_config_refresh(), so the link is asked again
    // then), whether or not the write succeeds.
    virtual void request_alarm_config_write(const QList<AlarmChannelConfig> &configs);
    virtual void request_ai_alarm_latched_status_refresh();
    virtual void request_ai_alarm_counter_refresh();
    virtual void request_ai_alarm_counter_reset(int index);
    void request_alarm_delay_refresh() override;
    // Reads the delays back as request_alarm_config_write() reads the
    // configuration back.
    void request_alarm_delay_write(const QList<ChannelDelay> &configs) override;
    // The delay requests above go out while the panel holds a client, also
    // while its link counts as lost.
    bool alarm_delay_requests_go_out() const override { return panel_attached(); }

    // ================================================================ openers
    virtual void _open_data_type();
    virtual void _open_calibration_dialog();
    virtual void _open_config_dialog();
    virtual void _open_gain_dialog();
    virtual void _open_alarm_config_dialog();
    virtual void _open_ai_latched_alarm_status_dialog();
    // The one delay dialog of the panel (modal), after the link check.
    virtual void _open_alarm_delay_dialog();

    // ================================================================ module hooks
    // How long after an alarm-configuration or alarm-delay write request the
    // block is read back on a timer, whatever the write's outcome; 0: no
    // timed re-read (the module re-reads from the write's result alone, or
    // not at all). The module's own rule; most modules take the default.
    virtual int alarm_write_reread_ms() const { return ai::ALARM_WRITE_REREAD_MS; }
    // Title of the warning box of a failed write. A module whose box is
    // titled with the caption of the button that wrote gives that caption.
    virtual QString write_failed_box_title() const { return ai::write_failed_title(); }
    // Whether the module's alarm settings include a driven output (relay);
    // the alarm dialog shows that column only then.
    virtual bool alarm_dialog_has_output() const { return true; }
    // What the worker divides a raw register by before it reports it (the
    // raw text multiplies it back). Most modules report mV as V and uA as
    // mA; a module whose worker reports raw counts as they are gives 1, so a
    // float read just before a switch to raw shows rounded, not scaled.
    virtual double ai_raw_scale() const { return 1000.0; }
    // Unit shown after each live value (may follow is_float_mode); none by default.
    virtual QString ai_value_unit() const { return QString(); }
    // Unit of one channel's value, for modules whose channels measure
    // different quantities; the panel's unit by default.
    virtual QString ai_value_unit_of(int channel) const
    {
        Q_UNUSED(channel);
        return ai_value_unit();
    }
    // The dialogs a module shows (its own named ones, or the shared ones).
    virtual DataTypeDialog *make_data_type_dialog(QWidget *parent, bool is_float);
    virtual AlarmConfigDialog *make_alarm_config_dialog();
    virtual CalibrationConfigDialog *make_calibration_dialog();
    // Runs after an accepted data type dialog has handed the choice on
    // (e.g. to ask for a value read at once in the new form).
    virtual void _after_data_type_applied() {}

    // AlarmDelayHost: one delay row per analog channel, for the alarms.
    QVariant alarm_delay_channel_count() const override;
    QString alarm_delay_target_name() const override;

    // ================================================================ listeners
    int add_alarm_config_listener(QObject *context, AlarmConfigListener fn);
    int add_latched_status_listener(QObject *context, FlagsListener fn);
    int add_alarm_counters_listener(QObject *context, CountersListener fn);
    int add_write_result_listener(QObject *context, WriteResultListener fn);
    int add_writes_gone_listener(QObject *context, WritesGoneListener fn);
    int add_unanswered_listener(QObject *context, UnansweredListener fn);
    void remove_listener(int id) override;

protected:
    // The mixin's requests queued to worker w (one with the shared
    // analog-input slots and results), and w's input results passed back
    // into the mixin through `connect(w, signal, handler)`, the panel's
    // session-gated connect.
    template <class W, class Connect>
    void connect_ai_results(W *w, Connect connect)
    {
        ai_requests.bind(w, [this] { return _click_session(); });
        // Only the channels the answer carried are shown; the rest "--".
        connect(w, &W::analog_ready, [this](const QList<double> &v, int carried) {
            _on_analog(v.mid(0, carried));
            _after_analog_shown();
        });
        connect(w, &W::sensor_ready, [this](const QList<bool> &bits) { _on_sensor(bits); });
        connect(w, &W::ai_alarm_ready, [this](const QList<bool> &bits) { _on_ai_alarm_status(bits); });
        connect(w, &W::holding_ready, [this](const QList<int> &v) { _on_holdings(v); });
        connect(w, &W::gain_ready, [this](const QList<double> &v) { _on_gains(v); });
        connect(w, &W::alarm_ready, [this](const QList<AlarmChannelConfig> &c) { _on_alarm_config(c); });
        connect(w, &W::ai_alarm_latched_ready, [this](const QList<bool> &bits) { _on_ai_alarm_latched_status(bits); });
        connect(w, &W::ai_alarm_counter_ready, [this](const QList<int> &c) { _on_ai_alarm_counters(c); });
        // A read on request that got no answer, also inside an outage.
        connect(w, &W::request_unanswered, [this](int tag, const QString &message) {
            if (const auto block = ai_block_of(tag))
                ai_block_unanswered(*block, message);
        });
    }
    // Runs when the worker's values are on screen (a panel announces them).
    virtual void _after_analog_shown() {}
    // The session of the panel this mixin is part of, which a press belongs
    // to (0: none known).
    quint64 _click_session() const;

    // On detach: cached blocks and shown flags no longer describe the module.
    void forget_ai_values();
    // The attachment ended (on_writes_gone() calls it): write answers
    // still owed to the dialogs will not come.
    void forget_pending_writes(AttachmentEnd why);

    // The kept-dialog openers' link check; true when the dialog may open.
    bool _may_open_kept_dialog();

private:
    // Starts the timed re-read of an alarm write, where the module has one.
    void _schedule_alarm_reread(const std::function<void()> &reread);

    // A read of `block` answered: it is no longer refused.
    void _block_answered(AiBlock block) { _refused_blocks.remove(int(block)); }

    QHash<int, BlockRefusal> _refused_blocks;  // AiBlock -> the refusal
    // The warning box of a write that did not go through, titled by what
    // of it went out unless the module has a caption of its own.
    void _warn_write_failed(const QString &text, WriteWentOut went_out);

public:
    // What went out of each of the worker's writes (its write_sent), for
    // the title of a write's box; the panel feeds it where it connects the
    // worker's write results.
    WritesSent _ai_writes_sent;

    // While one lives, the reads of the latched alarms and counters that go
    // out are the latched-alarm dialog's own, not the panel's (which the
    // open dialog is told of, and of each one that never went out).
    struct LatchedDialogReads {
        explicit LatchedDialogReads(analog_input_panel &p) : panel(p) { ++panel._latched_dialog_reads; }
        ~LatchedDialogReads() { --panel._latched_dialog_reads; }
        LatchedDialogReads(const LatchedDialogReads &) = delete;
        LatchedDialogReads &operator=(const LatchedDialogReads &) = delete;
        analog_input_panel &panel;
    };

private:
    int _latched_dialog_reads = 0;
    // The reads of the latched alarms ([0]) and of the counters ([1]) sent
    // to the worker, and the outcomes that came of them (values, a refusal,
    // a silence): one whose turn has passed with no outcome stayed home (a
    // loss held it back), and the open latched-alarm dialog that was told
    // of it as the panel's own hears that it will not come. Counted per
    // worker.
    struct LatchedReads {
        const void *worker = nullptr;
        quint64 sent = 0;
        quint64 outcomes = 0;
        quint64 stayed_home = 0;
    };
    LatchedReads _latched_reads[2];
    // A read of the states or (`counters`) the counters just went to the
    // worker; `told`: the open dialog took it for the panel's own.
    void _follow_latched_read(bool counters, bool told);
    void _latched_read_turn_passed(bool counters, quint64 index, bool told, const void *worker);
    void _latched_outcome(bool counters) { ++_latched_reads[counters ? 1 : 0].outcomes; }
    int _latched_carried = 0;
    int _counters_carried = 0;
    std::optional<QList<bool>> _applied_sensor_bits;
    std::optional<QList<bool>> _applied_alarm_bits;
    ListenerList<void(QList<AlarmChannelConfig>)> _alarm_config_listeners;
    ListenerList<void(QList<bool>)> _latched_listeners;
    ListenerList<void(QList<int>)> _counters_listeners;
    ListenerList<void(int, bool, QString)> _write_listeners;
    ListenerList<void(AttachmentEnd)> _writes_gone_listeners;
    ListenerList<bool(AiBlock, QString)> _unanswered_listeners;
};

} // namespace orlune
