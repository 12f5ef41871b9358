#pragma once
// Panel shared by the 0-20 mA analog output modules (one class per module
// fixes its channel count, title, uid, worker and dialogs): each output's
// set-point as the module reports it, an entry and a write button per output, the data
// type (integer counts or float), and the calibration, master-mode and
// communication settings dialogs.
//
// An AnalogPanelBase (sessions, worker thread, poll gating, title looks,
// communication settings) over this module's register map and worker. The
// link state shows only through the title; the status label is kept for the
// shared status methods and never shown.
//
// Set-point writes go through the worker, and so do the configuration
// registers (offsets, gains, master mode) the accessors below read and
// write for the dialogs, with polling paused around each access until its
// outcome is back. Those accessors never raise: they answer with an empty
// result or false and a text for the calling dialog's status line.

#include "panels/analog_out/ao_common_map.h"
#include "panels/analog_out/ao_common_worker.h"
#include "panels/common/panel_common.h"
#include "panels/common/panel_helpers.h"
#include "panels/common/master_mode_dialog.h"
#include "panels/common/settings_access.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QVariantMap>
#include <QVector>

#include <optional>

class QCloseEvent;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orlune {

class AoCalibrationConfigDialog;
class AoDataTypeDialog;
class AoMasterModeConfigDialog;

// The widgets of one output row; the panel's widget tree owns them.
struct AoChannelWidgets {
    QHBoxLayout *row_layout = nullptr;
    QLabel *caption_label = nullptr;
    QLabel *readback_label = nullptr;
    QLineEdit *setpoint_edit = nullptr;
    QPushButton *write_button = nullptr;
    QLabel *state_label = nullptr;
};

class AnalogOutputPanel : public AnalogPanelBase {
    Q_OBJECT
public:
    // channel_count: 1 to ao::AO_MAX_CHANNELS; title: the module's name as
    // the panel's heading shows it.
    // build_layout false: the module builds its own widget tree from the
    // protected row and status-bar builders below (a module that shows more
    // than its outputs).
    AnalogOutputPanel(QWidget *parent, int channel_count, const QString &title, bool build_layout = true);
    ~AnalogOutputPanel() override;

    int channel_count() const { return _channel_count; }
    // The integer set-point scale of the module (range, counts per mA).
    virtual ao::AoScale ao_scale() const { return {}; }

    // Texts the panel shows, for the tests' sake.
    static QString readback_placeholder();
    static QString state_good_text();
    static QString state_missing_text();
    static QString state_write_failed_text();
    static QString state_link_error_text();
    // A row's status while its set-point stands for no module value (the
    // panel took another module and has no read-back of it yet), and after a
    // Write refused for it.
    static QString state_unknown_text();
    static QString state_enter_value_text();
    // Why that Write sent nothing, and what to do (the status's tool tip).
    static QString setpoint_unknown_text(int channel_number);
    // Caption of each output row's write button.
    static QString write_caption();

    // ---- host protocol
    void attach_client(ModbusClientPtr client, int unit_id, const QString &mode, int poll_ms) override;
    bool refresh_values(ModbusClientPtr client, const QVariant &unit_id, const QVariant &mode,
                        const QVariant &poll_ms) override;
    void detach_client() override;

    // ---- polling control
    // The host's resume (after an outage the panel ended itself) is one more
    // end of a pause, through _resume_poll(): it restarts the polls only
    // where nothing of the panel's own still holds them.
    void resume_polling() override;
    void _trigger_poll() override;
    // Around a configuration access: no poll requests meanwhile. Resuming
    // waits for pending set-point writes, and restarts the timer only while
    // connected and no open settings dialog holds the polls (its close
    // brings them back). The end of the last pending write resumes the
    // same way.
    void _pause_poll();
    void _resume_poll();

    // ---- set-point entry and data type
    void _set_editing(int ch_idx, bool editing);
    // The user's text in a channel's entry: a value stays until it is
    // written, the entry is emptied or Escape hands it back to the polls.
    void _on_setpoint_edited(int ch_idx, const QString &text);
    // Escape in an entry: the module's last value takes the typed one's place.
    void _drop_typed(int ch_idx);
    bool eventFilter(QObject *obj, QEvent *event) override;
    void _on_write_click(int ch_idx, QLineEdit *edit);
    void _refresh_display_mode_ui();
    void _open_data_type();

    // ---- worker results
    void _update_ui_data(const QVariantMap &data);
    void _on_write_complete(int channel, bool success, const QVariant &written);
    // A set-point write that did not go through: its box, in its words.
    void _on_setpoint_failed(const QString &message, bool went_out);
    // A failure report of the worker (the base's outage handling).
    void _on_error(const QString &msg) { on_comm_error(msg); }

    // ---- dialogs
    bool _dialog_precheck();
    void _open_calibration_dialog();
    void _open_master_mode_dialog();

    // ---- configuration registers (through the panel's worker)
    //
    // Each access goes to the worker as a press (post_dialog_access), with
    // the polls paused until its outcome is back; `done` gets the outcome
    // on the window thread, unless `receiver` is gone by then. A value
    // refused before sending, or no client: `done` is told at once, nothing
    // is sent and the polls are left alone. Every access of more than one
    // request is one unit on the wire (PanelWorkerBase::Record).
    static int _reg_offset(int reference) { return ao::ref_address(reference); }
    // Empty for a value outside -32768..32767.
    static std::optional<quint16> _s16_to_u16(qint64 v);

    struct CalibrationRead {
        std::optional<QList<int>> offsets;
        std::optional<QList<double>> gains;
        QString error;
        AccessHeard heard;
    };
    struct ConfigWritten {
        bool written = false;
        QString error;
        AccessHeard heard;
    };
    using CalibrationReadDone = std::function<void(const CalibrationRead &)>;
    using ConfigWriteDone = std::function<void(const ConfigWritten &)>;
    // The offsets, then the gains, asked for only once the offsets came (a
    // module that refuses one block is not pressed for the next), as one
    // record; `offsets` or `gains` false leaves that block out.
    void read_calibration(QObject *receiver, CalibrationReadDone done, bool offsets = true, bool gains = true);
    // Exactly one offset per channel, each -32768..32767; all are checked
    // before the first is written.
    void write_offset_config(const QList<qint64> &values, QObject *receiver, ConfigWriteDone done);
    void write_offset_single(int index, qint64 value, QObject *receiver, ConfigWriteDone done);
    // How a gain's two words (lower address first) read as a number; a
    // module whose worker falls back to the other word order reads its
    // gains the same way.
    virtual double _decode_gain_words(qint64 word0, qint64 word1) const
    {
        return AnalogOutputWorker::_decode_float(word0, word1);
    }
    // Exactly one finite gain per channel that a single-precision float can
    // hold; all are encoded before the first is written.
    void write_gain_config(const QList<double> &values, QObject *receiver, ConfigWriteDone done);
    void write_gain_single(int index, double gain, QObject *receiver, ConfigWriteDone done);
    // Every output's offset, then every output's gain, one request each;
    // all are checked before the first is written. A write that fails ends
    // the run, and the error says, beside what became of it, what went in
    // before it and what was never sent.
    void write_calibration(const QList<qint64> &offsets, const QList<double> &gains, QObject *receiver,
                           ConfigWriteDone done);
    // Output `index`'s offset, then its gain, the same way.
    void write_calibration_single(int index, qint64 offset, double gain, QObject *receiver, ConfigWriteDone done);
    // One request of a calibration write: an offset's word (Write Single
    // Register) or a gain's two words (Write Multiple Registers), from
    // holding register `reference` (4xxxx), named `what` on the line.
    struct CalibrationWrite {
        int reference = 0;
        QVector<quint16> words;
        QString what;
    };
    // The four master-mode registers (HR 40991-40994), as the shared dialog
    // takes them.
    void read_master_mode_config(QObject *receiver, master_mode::ReadDone done);
    // Every value 0..65535, all checked before the first write.
    void write_master_mode_config(const ao::MasterModeConfig &cfg, QObject *receiver, master_mode::WriteDone done);

    AnalogOutputWorker *ao_worker() const { return qobject_cast<AnalogOutputWorker *>(worker()); }

    // ---- state
    bool is_float_mode = false;
    QSet<int> _write_pending;
    QSet<int> _editing;
    // Channels whose entry holds a value the user typed and has not written
    // yet: the polls leave it, focus or not, and Write sends it.
    QSet<int> _typed;
    // Per channel, the module's value as the entry shows it (empty until a
    // poll or a write brought one, and again at a change of module).
    QVector<QString> _module_entry_texts;
    // True when channel ch's entry holds nothing Write may send: no value of
    // the module the panel holds now, and none the user typed (the entry is
    // empty and says "unknown").
    bool _setpoint_unknown(int ch) const;
    // The form (float or integer) the entries' values are in.
    bool _entry_form_float = false;
    QHash<QObject *, int> _edit_to_channel;
    // Rows whose status still shows the link error of an outage (no poll
    // or write has told of them since).
    QSet<int> _link_error_rows;
    QPointer<AoCalibrationConfigDialog> _calibration_dialog;
    QPointer<AoMasterModeConfigDialog> _master_mode_dialog;

    // ---- widgets
    QLabel *brand_label = nullptr;
    QLabel *title_label = nullptr;
    QFrame *ao_container = nullptr;
    QVector<AoChannelWidgets> ao_widgets;
    QLabel *scale_note_label = nullptr;
    QPushButton *btn_calibration = nullptr;
    QPushButton *btn_data_type = nullptr;
    QPushButton *btn_comm = nullptr;
    QPushButton *btn_master_mode = nullptr;

Q_SIGNALS:
    void _sig_write(int channel, const QVariant &value);
    void _sig_set_float_mode(bool use_float);

protected:
    PanelWorkerBase *create_worker() override;
    virtual AnalogOutputWorker *make_worker() const = 0;
    // The module's own named dialogs (called when the user opens one).
    virtual AoCalibrationConfigDialog *create_calibration_dialog() = 0;
    virtual AoMasterModeConfigDialog *create_master_mode_dialog() = 0;
    virtual AoDataTypeDialog *create_data_type_dialog(bool is_float) = 0;
    void connect_worker(PanelWorkerBase *worker) override;
    // The set-point Write and the data type as clicks of worker `w`
    // (PanelWorkerBase::post_click): a Write waits behind the request on
    // the wire, not behind the rest of the poll step, and a Scan or a
    // choice waits for it; the data type stays in line with the reads.
    template <class W, class Write, class FloatMode>
    void connect_setpoint_clicks(W *w, Write write_ao, FloatMode set_float_mode)
    {
        const auto session = [this] { return current_session(); };
        connect_click(this, &AnalogOutputPanel::_sig_write, w, write_ao, ClickKind::Write, session);
        connect_click(this, &AnalogOutputPanel::_sig_set_float_mode, w, set_float_mode, ClickKind::Setting,
                      session);
    }
    // A set-point read-back arrived: the panel is online and says so.
    virtual void _show_data_online();
    // The online looks of the status label and title, and nothing else (no
    // comm_ok: the host learnt of the link already).
    virtual void _show_online_looks();
    // The module is back (a dialog's answer, or the host's reconnect or
    // refresh) while no poll runs to show it: the rows that showed the
    // outage's link error show their values unknown, not an error, until
    // the polls read them.
    void _show_rows_unpolled();
    // A row whose read-back and state are not known (yet).
    void _show_row_unknown(AoChannelWidgets &w);
    // The host handed the link back (attach or refresh) under an open
    // settings dialog that holds the polls: the title shows the panel's
    // verdict at once, and the values nobody polled yet show unknown.
    void _show_link_back_under_resting_polls();
    void end_outage_on_answer() override;
    // Once per outage, after the base has marked the panel down.
    void on_outage_started() override;
    // While the take waits for an answer no read-back or state is the
    // module's: every row shows them unknown.
    void show_values_unknown() override;
    void closeEvent(QCloseEvent *event) override;
    // Whether polling may run again once a set-point write or a
    // configuration access is over; a module that holds polling for more
    // (open dialogs) adds its own conditions.
    virtual bool _may_resume_polling() const { return _write_pending.isEmpty(); }
    // The communication settings dialog closed on a live link: the polls
    // come back as after the panel's own pauses, so what of the panel's
    // still holds them (a set-point write not yet answered, and on a module
    // that holds them for its open dialogs, such a dialog) keeps the timer
    // stopped until it ends, and that end restarts it.
    void _resume_after_settings_dialog() override { _resume_poll(); }
    // The panel stands for another module now (module_changed): every
    // set-point entry, typed or not, and every read-back goes unknown until
    // that module's polls fill them, so nothing of the earlier module is
    // shown as this one's or written to it. A module that shows more than
    // its outputs forgets that too (calling this first).
    virtual void _forget_module_values();
    AoChannelWidgets _create_ao_channel(int ch_num);
    QFrame *_build_status_bar();
    void _set_state(int ch_idx, const QString &text, const QString &colour);

    // Polling held around one configuration access until its outcome is
    // back; the timer restarts afterwards only when nothing else holds it.
    DialogAccessPolls _access_polls();

private:
    const int _channel_count;
    const QString _title;
    void _init_ui();
    // A new session (attach, refresh, detach): completions of writes sent
    // before it are never delivered, so no channel may wait for one.
    void _release_pending_writes();

    // One output's offset or gain as its request, or nullopt with *error
    // naming why it cannot be sent (no such output, a value the register
    // cannot hold).
    std::optional<CalibrationWrite> _offset_write(int index, qint64 value, QString *error) const;
    std::optional<CalibrationWrite> _gain_write(int index, double gain, QString *error) const;
    // Every output's offsets and/or gains (a null list is not written),
    // one per output, all checked first.
    void _write_channels(const QList<qint64> *offsets, const QList<double> *gains, QObject *receiver,
                         ConfigWriteDone done);
    // The requests in order as one unit on the worker, stopping at the
    // first that fails: the error then says what it drew and which went
    // in before it.
    void _write_calibration(const QList<CalibrationWrite> &writes, QObject *receiver, ConfigWriteDone done);
};

} // namespace orlune
