#pragma once
// Panel of the one-channel load-cell module: the live value in the chosen
// data type, the stable flag, tare and clear tare, and in force mode the
// last captured peak with production count, peak time and time above
// threshold. An AnalogPanelBase (sessions, worker thread, poll gating,
// status and title looks, communication settings) with the analog-input
// mixin (gain block and its listeners for the calibration dialog).
//
// Its own rules:
//  - the worker reads on its own thread; the mode, measurement and peak
//    settings and the peak and production-count resets go out there too,
//    each access one click of the worker's (settings_job), polling paused
//    around it and resumed only when it ran before and the panel is still
//    connected; its outcome comes back to the window by a queued call. A
//    block write pauses 50 ms after each register and stops at the first
//    failure, which names 40001 + address; the peak threshold's two words
//    go out as one record, nothing of another thread between them;
//  - every value is checked against its register before the first write;
//  - polling stays paused while a mode or master-mode dialog is open and
//    resumes when the last of them closes on a live link;
//  - attach and refresh read the peak settings and the mode as the
//    worker's attach reads, before its polls (failures only leave the last
//    known values), and show the matching widgets once they are in;
//  - comm_lost goes out for every failure the worker reports, the looks
//    change once per outage; a recovery shows the panel online but leaves
//    the poll timer to the host.

#include "panels/common/analog_input_link.h"
#include "panels/common/master_mode_dialog.h"
#include "panels/common/open_dialog_set.h"
#include "panels/common/panel_common.h"
#include "panels/common/tracked_dialog_open.h"
#include "panels/common/worker_job.h"
#include "panels/loadcell/panel_1ld_map.h"
#include "panels/loadcell/panel_1ld_worker.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QCloseEvent;
class QDialog;
class QGroupBox;
class QLabel;
class QPushButton;

namespace orlune {

class AlarmConfigDialog1ld;
class AlarmStatusDialog1ld;
class LoadcellCalibrationDialog1ld;
class LoadcellModeDialog1ld;
class MasterModeConfigDialog1ld;
class PeakGraphDialog1ld;

// The measurement settings, HR 731-734.
struct LoadcellSettings {
    int sample_speed = 0;
    int filter_strength = 0;
    int stable_window = 0;
    int stable_time = 0;
    friend bool operator==(const LoadcellSettings &, const LoadcellSettings &) = default;
};

// The peak detection settings, HR 740-743.
struct PeakConfig {
    qint64 threshold = 0;  // signed 32-bit
    int drop = 0;          // thousandths of the peak, signed 16-bit
    int reset_mode = 0;
    friend bool operator==(const PeakConfig &, const PeakConfig &) = default;
};

// The last newly captured peak, times in milliseconds.
struct PeakEntry {
    qint64 peak_value = 0;
    double decay_value = 0.0;
    qint64 peak_time_ms = 0;
    qint64 time_above_threshold_ms = 0;
    qint64 production_count = 0;
    friend bool operator==(const PeakEntry &, const PeakEntry &) = default;
};

// What one settings access of the panel's brought back from the worker's
// thread: whether it went through, the words a read gave, the words of its
// failure, and the result of its last request (none: nothing went out).
struct SettingsStep {
    bool ok = false;
    QVector<quint16> words;
    QString error;
    std::optional<ModbusResult> heard;
    bool went_out = false;
    // The panel had taken the link anew (or let it go) by the time the
    // outcome came: it is no word of the attachment it was sent in.
    bool stale = false;
};

// Decay level of a peak: peak x (1 - drop / 1000).
PeakEntry make_peak_entry(const LoadcellPeakBlock &block, int peak_drop);

class Ch1ldPanel : public AnalogInputSessionPanel, public MasterModeHost {
    Q_OBJECT
public:
    // Pause on the worker's thread after each register of a block write.
    static constexpr int CONFIG_WRITE_GAP_MS = 50;

    explicit Ch1ldPanel(QWidget *parent = nullptr);
    ~Ch1ldPanel() override;

    static QString module_title();
    int module_uid() const override { return ld1::MODULE_UID; }
    QHash<QString, int> panel_register_map() const override { return ld1::register_map(); }

    // ---- analog_input_panel
    // The module has no offset: nothing is read or written for it.
    void _send_read_holdings() override {}
    void _send_write_holdings(const QList<int> &vals) override { Q_UNUSED(vals); }
    void _send_read_gains() override { Q_EMIT _sig_read_gains(); }
    void _send_write_gains(const QList<double> &vals) override { Q_EMIT _sig_write_gains(vals, comm_down()); }
    void _send_read_alarm_config() override { request_alarm_config_refresh(); }
    void _send_write_alarm_config(const QList<AlarmChannelConfig> &configs) override;
    // The alarm dialog reads again when the user asks: an alarm write
    // schedules no re-read.
    int alarm_write_reread_ms() const override { return 0; }
    void _send_read_ai_alarm_latched_status() override { request_ai_alarm_latched_status_refresh(); }
    void _send_read_ai_alarm_counters() override { request_ai_alarm_counter_refresh(); }
    void _send_write_ai_alarm_counter_reset(int index) override
    {
        Q_UNUSED(index);
        request_loadcell_alarm_counter_reset();
    }
    // Two forms only; the panel's own data type dialog has three.
    void _send_set_float_mode(bool use_float) override { Q_UNUSED(use_float); }

    // ---- host protocol (attach, refresh and polling: AnalogInputSessionPanel)
    void detach_client() override;

    // ---- display
    void _refresh_ai_channel_labels() override;
    void _on_analog(const QList<double> &values) override;
    void _on_stable(const QList<bool> &bits);
    void _on_sensor(const QList<bool> &bits) override;
    void _on_peak_ready(const LoadcellPeakBlock &block);
    void _on_peak_captured(const QList<bool> &bits);
    // Force mode shows the peak group and hides the stable indicator; the
    // worker learns the mode every time.
    void _apply_mode_visibility();
    void _update_timing_text(double ms);
    // Caption of the value row for a data type.
    static QString channel_caption(int type);
    // The text of a live value in the current data type.
    QString value_text(double value) const;

    // ---- requests to the worker (nothing without a worker)
    void request_alarm_config_refresh() override;
    void request_loadcell_alarm_config_write(const LoadcellAlarmConfig &cfg);
    void request_ai_alarm_latched_status_refresh() override;
    void request_ai_alarm_counter_refresh() override;
    void request_loadcell_alarm_counter_reset();
    // `from_calibration_dialog`: the calibration dialog's own tare, whose
    // answer its link record hears; the panel's button is the panel's.
    void request_tare(bool from_calibration_dialog = false);
    void request_clear_tare();
    // The panel's tare and clear-tare buttons; no confirmation is asked.
    // While the link counts as lost they send nothing, and a box says so.
    void _on_tare_clicked();
    void _on_clear_tare_clicked();

    // ---- results
    void _on_alarm_config_ready(const LoadcellAlarmConfig &cfg);
    void _on_ai_alarm_latched_ready(bool status);
    void _on_ai_alarm_counter_ready(qint64 counter);
    void _on_write_done(int op, bool ok, const QString &msg);
    // Titles of the failed-write boxes: a tare that no calibration dialog
    // shows, a clear tare, and every other failure.
    static QString tare_failed_title();
    static QString clear_tare_failed_title();
    static QString write_failed_title();
    // The same for a write the outage held back, which never went out.
    static QString tare_not_sent_title();
    static QString clear_tare_not_sent_title();
    static QString write_not_sent_title();
    // Keeps the gain for the calibration dialog and announces it.
    void _on_gains(const QList<double> &vals) override;

    // ---- settings, through the worker
    //
    // Every settings access is one click of the worker's (settings_job):
    // its requests go out on the worker's thread, polling paused around it
    // and resumed afterwards only when it ran before and the panel is still
    // connected, and its outcome comes to `done` on the window's thread,
    // unless `receiver` is gone by then (a dialog closed meanwhile drops
    // it). A value that does not fit its register, or a panel with nothing
    // to send with, sends nothing: false with *error filled, and `done`
    // never runs. A read the module answered without the block is worded
    // from that result: "The module refused the read of <block>:
    // <reason>", "The module's answer to the read of <block> is not valid:
    // <reason>"; it is named on the host's link line like every refused
    // read, whoever asked for it (attach or a dialog). A write that is one
    // block of a longer run (the mode dialog's Write) names in its failure
    // the blocks of the run that went in before it (`went_in`) and those
    // still to come (`not_yet`), by the names below. What a read brought or
    // a write put in is the panel's (loadcell_mode, settings, peak_config)
    // once its outcome is in, unless the panel took the link anew since
    // (the step is stale then). `asked`: a Read the engineer pressed, which
    // goes out also over a lost link.
    using SettingsSteps = QList<SettingsStep>;
    using SettingsJob = std::function<SettingsSteps(PanelWorkerBase &, ModbusClient &, int unit)>;
    // The one frame of them: `job` as a click of `kind` on the worker's
    // thread, `done` with its steps on the panel's (also when the panel has
    // taken the link anew since: each step is stale then). Without
    // `hold_polling` the polls are left as they are (the attach's reads,
    // which the polls follow).
    bool settings_job(ClickKind kind, bool asked, SettingsJob job, std::function<void(const SettingsSteps &)> done,
                      QString *error = nullptr, bool hold_polling = true);
    using SettingsDone = std::function<void(const SettingsStep &)>;
    bool read_loadcell_mode(QObject *receiver, SettingsDone done, bool asked = false, QString *error = nullptr);
    bool write_loadcell_mode(int value, QObject *receiver, SettingsDone done, QString *error = nullptr,
                             const QStringList &went_in = {}, const QStringList &not_yet = {});
    bool read_loadcell_extra_config(QObject *receiver, SettingsDone done, bool asked = false,
                                    QString *error = nullptr);
    bool write_loadcell_extra_config(const LoadcellSettings &cfg, QObject *receiver, SettingsDone done,
                                     QString *error = nullptr, const QStringList &went_in = {},
                                     const QStringList &not_yet = {});
    bool read_peak_config(QObject *receiver, SettingsDone done, bool asked = false, QString *error = nullptr);
    bool write_peak_config(const PeakConfig &cfg, QObject *receiver, SettingsDone done, QString *error = nullptr,
                           const QStringList &went_in = {}, const QStringList &not_yet = {});
    // The peak dialog's resets: the command coil ON once (Ai1ldWorker::send_command).
    bool write_peak_reset(QObject *receiver, SettingsDone done, QString *error = nullptr);
    bool write_production_count_reset(QObject *receiver, SettingsDone done, QString *error = nullptr);

    // The parts of those accesses. On the worker's thread (a job's): one
    // read of `count` holding registers, a run of single-register writes
    // (`together`: how many of its first writes make one record, nothing
    // of another thread's between them), one command coil.
    static SettingsStep read_block_step(ModbusClient &client, int unit, int address, int count, const QString &what);
    static SettingsStep write_block_step(PanelWorkerBase &worker, ModbusClient &client, int unit,
                                         const QList<QPair<int, quint16>> &writes, const QString &what,
                                         const QStringList &went_in = {}, const QStringList &not_yet = {},
                                         int together = 0);
    static SettingsStep command_step(ModbusClient &client, int unit, int operation);
    // On the window's thread: the register words of each block, checked
    // (nothing and *error filled for a value that does not fit); and what
    // each step's outcome makes of the panel's state, a read's value or
    // nothing with *error filled.
    std::optional<QList<QPair<int, quint16>>> mode_words(int value, QString *error) const;
    std::optional<QList<QPair<int, quint16>>> settings_words(const LoadcellSettings &cfg, QString *error) const;
    std::optional<QList<QPair<int, quint16>>> peak_words(const PeakConfig &cfg, QString *error) const;
    std::optional<int> took_mode_read(const SettingsStep &step, QString *error = nullptr);
    std::optional<LoadcellSettings> took_settings_read(const SettingsStep &step, QString *error = nullptr);
    std::optional<PeakConfig> took_peak_read(const SettingsStep &step, QString *error = nullptr);
    void took_mode_write(const SettingsStep &step, int value);
    void took_settings_write(const SettingsStep &step, const LoadcellSettings &cfg);
    void took_peak_write(const SettingsStep &step, const PeakConfig &cfg);
    void took_production_count_reset(const SettingsStep &step);
    // "the load cell mode (HR 40731)", "the measurement settings block (HR
    // 40732-40735)", "the peak settings block (HR 40741-40744)".
    static QString mode_written_name();
    static QString settings_written_name();
    static QString peak_written_name();
    // The blocks as the accesses name them.
    static QString mode_what();
    static QString settings_what();
    static QString peak_what();
    // MasterModeHost: through the panel's worker, polling held until the
    // outcome is back (master_mode::post_read / post_write).
    void read_master_mode_config(QObject *receiver, master_mode::ReadDone done) override;
    void write_master_mode_config(const MasterModeConfig &cfg, QObject *receiver, master_mode::WriteDone done) override;
    MasterModeLimits master_mode_limits() const override;
    int master_mode_address() const override { return ld1::AI_MASTER_MODE_ADDR; }

    // What a settings access says when the panel holds no client: the words
    // for the link's state (no link; lost, where the window still holds the
    // link it takes anew; being re-opened). Nothing went out, a Read neither.
    QString no_client_text() const;

    // ---- dialogs
    bool _dialog_precheck();
    // An open dialog takes the unanswered read of `block` to the panel's
    // count of its requests itself.
    bool _dialog_hears(int block) const;
    void _track_config_dialog(QDialog *dlg) { _active_config_dialog_ids.track(dlg); }
    void _mark_config_dialog_open(QDialog *dlg) { _active_config_dialog_ids.mark_open(dlg); }
    void _on_config_dialog_closed(quintptr key) { _active_config_dialog_ids.closed(key); }
    void _open_data_type() override;
    void _open_config_dialog() override;
    void _open_gain_dialog() override { _open_config_dialog(); }
    void _open_loadcell_mode_dialog();
    void _open_alarm_config_dialog() override;
    void _open_alarm_status_dialog();
    void _open_peak_graph_dialog();
    void _open_master_mode_dialog();

    // ---- state
    int data_type = 2;        // 0 signed 16-bit, 1 float, anything else signed 32-bit
    int loadcell_mode = 0;    // 1 force mode
    LoadcellSettings settings;
    // Whether `settings` is what the panel read from this module or wrote to
    // it in full; a force-mode write sends its stable window and time only
    // then. Forgotten when the panel may reach another module (a detach, a
    // Scan of another unit, another link); the host's own refresh keeps it.
    bool settings_known = false;
    PeakConfig peak_config;
    QList<bool> stable_flags;
    LoadcellPeakBlock peak_block;
    bool peak_captured = false;
    std::optional<qint64> _last_production_count;
    std::optional<PeakEntry> _current_peak_entry;
    LoadcellAlarmConfig alarm_settings;
    bool ai_alarm_latched = false;
    qint64 ai_alarm_counter = 0;
    bool _is_online = false;
    int _last_uid = -1;
    // The tares sent in this attachment whose outcome has not come yet, in
    // the order the worker takes them: true for the calibration dialog's.
    // Each outcome takes the first; the end of the attachment takes all.
    QList<bool> _tares_owed;
    // The mode and master-mode dialogs now open, by identity: polling rests
    // while any is open and resumes when the last closes, on a live link.
    OpenDialogSet _active_config_dialog_ids{[this] { pause_polling(); }, [this] { _resume_after_dialogs(); }};
    // The link check, then polling rests before the dialog's first reads.
    const TrackedDialogOpening _dialog_opening{.may_open = [this] { return _dialog_precheck(); },
                                               .rest_before_opening = [this] { pause_polling(); },
                                               .not_opened = [this] { _resume_after_dialogs(); }};
    void _resume_after_dialogs();

    QPointer<LoadcellCalibrationDialog1ld> _ld_calibration_dialog;
    QPointer<LoadcellModeDialog1ld> _loadcell_mode_dialog;
    QPointer<AlarmConfigDialog1ld> _ld_alarm_config_dialog;
    QPointer<AlarmStatusDialog1ld> _ld_alarm_status_dialog;
    QPointer<PeakGraphDialog1ld> _peak_graph_dialog;
    QPointer<MasterModeConfigDialog1ld> _master_mode_dialog;

    // ---- widgets
    QLabel *title_label = nullptr;
    QList<QPointer<QLabel>> _stable_labels;
    QGroupBox *_force_group = nullptr;
    QLabel *_peak_value_label = nullptr;
    QLabel *_production_count_label = nullptr;
    QLabel *_peak_time_label = nullptr;
    QLabel *_time_above_threshold_label = nullptr;
    QPushButton *tare_btn = nullptr;
    QPushButton *clear_tare_btn = nullptr;
    QPushButton *btn_cal = nullptr;
    QPushButton *btn_type = nullptr;
    QPushButton *btn_mode = nullptr;
    QPushButton *btn_alarm_config = nullptr;
    QPushButton *btn_master = nullptr;
    QPushButton *btn_peak_graph = nullptr;
    QPushButton *btn_alarm_status = nullptr;
    QPushButton *btn_baud = nullptr;

    Ai1ldWorker *ld_worker() const { return qobject_cast<Ai1ldWorker *>(worker()); }

Q_SIGNALS:
    // A new live value or peak is on screen.
    void io_updated();
    void gains_updated(const QList<double> &gains);
    void alarm_config_updated(const orlune::LoadcellAlarmConfig &cfg);
    void ai_alarm_latched_status_updated(bool latched);
    void ai_alarm_counter_updated(qint64 counter);
    // The module answered a block read on request without the block
    // (block: an AiBlock): `kind` says how, a refusal or an answer that is
    // not valid, and `message` words it so. The dialog that shows it shows
    // it unknown, with the message.
    void block_refused(int block, const QString &message, orlune::CommFailureKind kind);
    // A block read on request went unanswered (a time-out, no link): the
    // dialog that asked for it says so and notes it.
    void block_unanswered(int block, const QString &message);

    // The writes carry whether the panel counted its link down when it
    // asked (Ai1ldWorker holds back one it takes after an outage began).
    void _sig_read_gains();
    void _sig_write_gains(const QList<double> &gain_values, bool outage_known);
    void _sig_set_data_type(int data_type);
    void _sig_set_force_mode(bool force);
    void _sig_write_tare(bool outage_known);
    void _sig_write_clear_tare(bool outage_known);
    void _sig_read_alarm_config();
    void _sig_write_alarm_config(const orlune::LoadcellAlarmConfig &cfg, bool outage_known);
    void _sig_read_ai_alarm_latched_status();
    void _sig_read_ai_alarm_counter();
    void _sig_write_ai_alarm_counter_reset(bool outage_known);

protected:
    PanelWorkerBase *create_worker() override;
    void connect_worker(PanelWorkerBase *worker) override;
    void on_outage_started() override;
    // The take's waiting look: the value, the stable flag and the peak
    // figures unknown until the module answers.
    void show_values_unknown() override;
    void on_timing(double ms) override { _update_timing_text(ms); }
    // Named to the host by the base; the dialog of the block hears it too,
    // with the kind of the result the report carries.
    void on_read_refused(int block, const QString &message, CommFailureKind kind, const QString &read) override;
    // Its own link looks: restyled once per unit id while online, its own
    // borders, and the stable indicator goes offline with the labels.
    bool _online_looks_due() const override { return !(_is_online && _last_uid == unit_id); }
    void _mark_online_looks() override
    {
        _is_online = true;
        _last_uid = unit_id;
    }
    LabelStyle _status_look(bool online) const override;
    LabelStyle _timing_look() const override;
    void _before_offline_looks() override;
    void _after_attach() override;
    void _after_detach() override;
    void on_write_done(int operation, bool ok, const QString &message) override
    {
        _on_write_done(operation, ok, message);
    }
    // No outcome of a tare sent before can come now.
    void on_writes_gone(AttachmentEnd why) override
    {
        AnalogInputSessionPanel::on_writes_gone(why);
        _tares_owed.clear();
        _held_op.reset();
        _unanswered_command.reset();
    }
    void _start_session_io() override;
    // What follows the attach's reads: the mode's look, then the polls.
    void _finish_session_io();

public:
    // The attach's reads of the session now are still under way (the
    // polls follow them).
    bool take_reads_pending() const { return _take_reads_session == current_session() && _take_reads_session != 0; }

protected:
    quint64 _take_reads_session = 0;

private:
    void _build_ui();
    // A settings read's outcome as the window takes it: an answer without
    // the block is worded from its result and named to the host. The words,
    // or nothing with *error filled (error may be null).
    std::optional<QVector<quint16>> _took_config_read(const SettingsStep &step, int address, int count,
                                                      const QString &what, QString *error);
    // A reset's outcome, counted as the panel's request.
    void _reset_heard(const SettingsStep &step);
    // The attach's reads are in: what they heard is counted, and the polls follow.
    void _take_reads_done(quint64 session, const SettingsSteps &steps);
    void _reset_stable_labels();
    // The stable flag while the link is lost: not known.
    void _show_stable_unknown();
    // What the worker's write of `op` heard, for the dialog that asked.
    void _on_write_heard(int op, bool answered, const QString &why);
    // Whose the outcome of a tare is: the calibration dialog's (true) or the
    // panel's; `take` when it is the tare's last word.
    bool _tare_is_dialogs(bool take);
    // The panel's own buttons over a lost link: true, and a box under
    // `title` (the button's) gives the link's state.
    bool _button_refused_for_lost_link(const QString &title);
    // The worker held back the write of this operation (its write_done follows).
    std::optional<int> _held_op;
    // A command coil of the panel's (tare, clear tare, alarm counter reset)
    // drew no answer: its outcome follows. `timed_out`: it went out over an
    // open link; else it met no link.
    struct UnansweredCommand {
        int op;
        bool timed_out;
    };
    std::optional<UnansweredCommand> _unanswered_command;
    // The text of the box for a failed write of `op` the worker words as
    // `msg`: a command coil's silence that leaves the link lost gives the
    // failure, then the words of the link's state, in place of the worker's
    // advice for a single silence. `unanswered`: what the command heard.
    QString _command_failure_text(int op, const QString &msg,
                                  const std::optional<UnansweredCommand> &unanswered) const;
    // The box of a write of `op` the outage held back: its title, and its
    // text (a command: "The tare command (coil 00731) was not sent: " and the
    // link's state now; another write: the link's words for a press).
    LinkWords _not_sent_words(int op) const;
};

} // namespace orlune

Q_DECLARE_METATYPE(orlune::PeakEntry)
