#pragma once
// Panel shared by the analog-input modules with the common block layout
// (see analog_input_worker.h): one row per channel with its caption, value,
// sensor-open and alarm state, and the buttons to the calibration, data
// type, alarm, latched-alarm and communication settings dialogs.
//
// An AnalogInputSessionPanel (the analog base with the analog-input mixin and
// their shared link handlers and host protocol: analog_input_link.h) that
// lays the channels out in rows. A module is a thin named
// subclass: its ModuleTraits (uid, title, texts, units, channel count, register
// map), its worker, and where its rules differ the hooks below.
//
// Link rules of the base: the panel changes its looks once per outage (poll
// timer stopped, error status, placeholders in the value cells) and emits
// comm_lost for every failure its worker reports; comm_ok on attach, refresh,
// recovery and every value update; a recovery leaves the poll timer as it
// is, the host resumes polling through refresh or the polling controls.

#include "panels/common/analog_input_link.h"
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

class AnalogInputModulePanel : public AnalogInputSessionPanel, public MasterModeHost {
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
        // With a master mode: the first of its four holding registers and
        // what the module accepts in them.
        int master_mode_address = -1;
        MasterModeLimits master_mode_limits;
        // The timed re-read after an alarm write request (ms; 0: none).
        int alarm_write_reread_ms = ai::ALARM_WRITE_REREAD_MS;
        // The raw reading at full scale that the gain calculator divides by;
        // none: the calculator's default.
        std::optional<double> calibration_full_scale;
        // How the communication settings read takes the module's answers.
        CommSettingsReadRules comm_read_rules;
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
    bool alarm_dialog_has_output() const override { return false; }
    void _refresh_ai_channel_labels() override;
    QString ai_value_unit() const override { return ai_value_unit_of(0); }
    // A float reading carries its box's unit where the box names one.
    QString ai_value_unit_of(int channel) const override;
    void _after_data_type_applied() override { _request_poll(); }
    int alarm_write_reread_ms() const override { return _traits.alarm_write_reread_ms; }
    std::optional<double> calibration_raw_value() const override { return _traits.calibration_full_scale; }

    AnalogInputWorker *ai_worker() const { return qobject_cast<AnalogInputWorker *>(worker()); }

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

    // MasterModeHost (modules with a master mode): reads and writes go to
    // the panel's worker (master_mode::post_read / post_write), the outcome
    // back on the window thread, nothing sent without a client. Polling
    // that ran before is paused until the outcome is back and resumed then
    // (while still connected); polling that was paused stays paused. A
    // value the module cannot hold is refused before anything is written.
    void read_master_mode_config(QObject *receiver, master_mode::ReadDone done) override;
    void write_master_mode_config(const MasterModeConfig &cfg, QObject *receiver,
                                  master_mode::WriteDone done) override;
    MasterModeLimits master_mode_limits() const override { return _traits.master_mode_limits; }
    int master_mode_address() const override { return _traits.master_mode_address; }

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
    void on_write_done(int operation, bool ok, const QString &message) override
    {
        _on_ai_write_done(operation, ok, message);
    }

    // Builds the widgets; a module calls it from its own constructor (the
    // hooks below are virtual), then _set_offline().
    void _build_ui();
    // The buttons below the channel rows, four equal columns: calibration
    // across the first two, data type, alarms; then latched alarms,
    // communication settings and, where the module has it, master mode.
    virtual void _place_buttons(QGridLayout *grid);
    // Whether the poll-time label shows under the rows.
    virtual bool _timing_label_visible() const { return false; }
    // By default: hand over the data type, read every configuration block,
    // start the timer and poll at once.
    void _start_session_io() override;
    void _after_analog_shown() override { Q_EMIT io_updated(); }

    QVBoxLayout *_main_layout = nullptr;

private:
    const ModuleTraits _traits;
    QList<AiChannelGroup> _groups;
};

} // namespace orlune
