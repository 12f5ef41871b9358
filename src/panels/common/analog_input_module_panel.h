#pragma once
// Panel shared by the analog-input modules with the common block layout
// (see analog_input_worker.h): one row per channel with its caption, value,
// sensor-open and alarm state, and the buttons to the calibration, data
// type, alarm, latched-alarm and communication settings dialogs.
//
// An AnalogPanelBase (sessions, worker thread, poll gating, status and title
// looks, communication settings) with the analog-input mixin (channel
// display, configuration blocks, shared dialogs). A module is a thin named
// subclass: its ModuleTraits (uid, title, texts, units, channel count, register
// map), its worker, and where its rules differ the hooks below.
//
// Link rules of the base: the panel changes its looks once per outage (poll
// timer stopped, error status, placeholders in the value cells) and emits
// comm_lost for every failure its worker reports; comm_ok on attach, refresh,
// recovery and every value update; a recovery leaves the poll timer as it
// is, the host resumes polling through refresh or the polling controls.

#include "panels/common/analog_input_panel.h"
#include "panels/common/analog_input_worker.h"
#include "panels/common/master_mode_dialog.h"
#include "panels/common/panel_common.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

class QCloseEvent;
class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orlune {

// One box of channel rows on the panel.
struct AiChannelGroup {
    QString title;        // box title
    int first = 0;        // first channel index (0-based)
    int count = 0;        // channels in the box
    QString float_unit;   // unit of a float reading; empty: the module's float unit
    int full_scale = 0;   // raw register value at full scale (0: not used)
    // What the box's channels measure (e.g. "4-20 mA"), named in their
    // captions and alarm rows where a module mixes kinds of input; empty:
    // the plain channel caption.
    QString kind;
    QString raw_unit;     // unit of a raw count, with the kind
};

class AnalogInputModulePanel : public AnalogPanelBase, public analog_input_panel {
    Q_OBJECT
public:
    struct ModuleTraits {
        int uid = -1;
        QString title;          // the module's name in the title bar
        QString group_caption;  // caption of the channel rows' frame
        QString raw_unit;       // after a raw value (may be empty)
        QString float_unit;     // after a float value
        int channels = 4;
        int row_height = 42;    // of each channel row's cells
        AiRegisterBlocks blocks;
        QHash<QString, int> register_map;  // the addresses by name, for the shared channel code
        // The channel boxes, together covering channels 0..channels-1 in
        // order; empty: one box captioned group_caption with every channel.
        QList<AiChannelGroup> groups;
        // Caption of the master-mode button (row 1, column 2); empty: the
        // module has no master mode and the cell stays free.
        QString master_mode_caption;
        // The timed re-read after an alarm write request (ms; 0: none).
        int alarm_write_reread_ms = ai::ALARM_WRITE_REREAD_MS;
        // The raw reading at full scale that the gain calculator divides by;
        // none: the calculator's default.
        std::optional<double> calibration_full_scale;
    };

    AnalogInputModulePanel(const ModuleTraits &traits, QWidget *parent = nullptr);
    ~AnalogInputModulePanel() override;

    const ModuleTraits &module_traits() const { return _traits; }
    int module_uid() const override { return _traits.uid; }

    // ChannelHostPanel: the register map; the channel count is the length of
    // the per-channel label lists.
    QHash<QString, int> panel_register_map() const override { return _traits.register_map; }
    std::optional<qsizetype> panel_sequence_length(const QString &name) const override;

    // analog_input_panel
    QWidget *host_widget() override { return this; }
    bool panel_connected() const override { return connected && client; }
    bool panel_comm_down() const override { return _comm_down; }
    bool panel_has_worker() const override { return _worker_object() != nullptr; }
    void _set_online() override;
    void request_holding_refresh() override { analog_input_panel::request_holding_refresh(); }
    bool alarm_dialog_has_output() const override { return false; }
    void _refresh_ai_channel_labels() override;
    QString ai_value_unit() const override { return ai_value_unit_of(0); }
    // A float reading carries its box's unit where the box names one.
    QString ai_value_unit_of(int channel) const override;
    void _after_data_type_applied() override { _request_poll(); }
    int alarm_write_reread_ms() const override { return _traits.alarm_write_reread_ms; }
    std::optional<double> calibration_raw_value() const override { return _traits.calibration_full_scale; }

    // HostPanel
    void attach_client(ModbusClientPtr client, int unit_id, const QString &mode, int poll_ms) override;
    bool refresh(ModbusClientPtr client = nullptr, std::optional<int> unit_id = std::nullopt,
                 std::optional<QString> mode = std::nullopt, std::optional<int> poll_ms = std::nullopt) override;
    void detach_client() override;
    // Stopping marks polling paused, so not even a direct poll request goes
    // out; resuming clears the mark and asks for one poll at once.
    void stop_polling() override;
    void resume_polling() override;
    void pause_polling() { stop_polling(); }

    void start_polling() { resume_polling(); }

    // Poll-timer tick; also asked for directly after attach, refresh and a
    // data type change.
    void _request_poll() { _trigger_poll(); }
    void _set_offline();

    AnalogInputWorker *ai_worker() const { return qobject_cast<AnalogInputWorker *>(worker()); }

    // Shown in a value label while the link is down.
    static QString value_placeholder();

    // The channel boxes as built (never empty after _build_ui).
    const QList<AiChannelGroup> &channel_groups() const { return _groups; }
    // The box a channel (0-based) belongs to; nullptr outside the table.
    const AiChannelGroup *group_of(int channel) const;
    // Caption of channel `channel` (0 first) with its group's kind of input,
    // in float or raw mode; empty where the group names no kind.
    QString kind_caption(int channel, bool float_mode) const;
    // A channel's name with its kind and raw unit, for rows that edit raw
    // values (the alarm limits); empty where the group names no kind.
    QString kind_row_name(int channel) const;

    // Opens (or raises) the kept master-mode dialog the module makes; the
    // same refusals as the other kept dialogs while not connected or down.
    virtual void _open_master_mode_dialog();

    // Widgets the tests and the dialogs reach.
    QLabel *title_label = nullptr;
    QPushButton *btn_calibration = nullptr;
    QPushButton *btn_type = nullptr;
    QPushButton *btn_alarm = nullptr;
    QPushButton *btn_ai_latched_alarm = nullptr;
    QPushButton *btn_baud = nullptr;
    QPushButton *btn_master_mode = nullptr;  // only with a master-mode caption
    QList<QGroupBox *> group_boxes;
    QPointer<MasterModeConfigDialog> _master_mode_dialog;

Q_SIGNALS:
    // New input values are on screen.
    void io_updated();

protected:
    // The module's worker, without a parent; the base moves it to its thread.
    virtual AnalogInputWorker *make_ai_worker() = 0;
    // The module's master-mode dialog, parented to the panel; only asked
    // for by modules with a master-mode caption.
    virtual MasterModeConfigDialog *make_master_mode_dialog() { return nullptr; }
    PanelWorkerBase *create_worker() override;
    void connect_worker(PanelWorkerBase *worker) override;
    // The base marks the panel down, stops polling and shows the error
    // status; the value cells show the placeholder.
    void on_outage_started() override;
    // When the communication settings dialog closes on a live link the poll
    // timer runs again; the first poll follows its first tick.
    void _resume_after_settings_dialog() override;
    void on_comm_recovered() override;
    void on_timing(double ms) override;
    void on_write_done(int operation, bool ok, const QString &message) override
    {
        _on_ai_write_done(operation, ok, message);
    }
    void closeEvent(QCloseEvent *event) override;

    // Builds the widgets; a module calls it from its own constructor (the
    // hooks below are virtual), then _set_offline().
    void _build_ui();
    // The buttons below the channel rows, four equal columns: calibration
    // across the first two, data type, alarms; then latched alarms,
    // communication settings and, where the module has it, master mode.
    virtual void _place_buttons(QGridLayout *grid);
    // Whether the poll-time label shows under the rows.
    virtual bool _timing_label_visible() const { return false; }
    // What attach and refresh do once the worker holds the new client: by
    // default hand over the data type, read every configuration block, start
    // the timer and poll at once.
    virtual void _start_session_io();
    // Lets a module close or forget its own dialogs and flags on detach.
    virtual void _after_detach() {}

    QVBoxLayout *_main_layout = nullptr;

private:
    const ModuleTraits _traits;
    QList<AiChannelGroup> _groups;
};

} // namespace orlune
