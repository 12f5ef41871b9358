#pragma once
// Panel of the two-channel V/I input module (channel 1 voltage, channel 2
// current): the shared analog-input module panel with this module's map,
// worker and dialogs, a master-mode button and the poll time shown in a
// footer. Its own rules:
//  - attach and refresh ask only for a poll; the configuration blocks are
//    read by the dialogs that show them;
//  - a good write reads the offsets and gains again, the alarm settings and
//    the latched alarms and counters only while their dialog is on screen;
//  - polling pauses while any configuration dialog (calibration, alarm,
//    latched alarms, master mode) is open and resumes when the last one
//    closes, on a live link;
//  - the master-mode block is read and written here on the GUI thread,
//    polling paused around it and resumed only when it ran before.

#include "panels/analog_in/panel_2vi_map.h"
#include "panels/analog_in/panel_2vi_worker.h"
#include "panels/common/analog_input_module_panel.h"
#include "panels/common/master_mode_dialog.h"
#include "panels/common/open_dialog_set.h"
#include "panels/common/tracked_dialog_open.h"

#include <QPointer>
#include <QSet>

class QDialog;

namespace orlune {

class MasterModeConfigDialog2vi;

class Ch2viPanel : public AnalogInputModulePanel {
    Q_OBJECT
public:
    // Pause between the master-mode register writes.
    static constexpr int MASTER_WRITE_GAP_MS = 50;

    explicit Ch2viPanel(QWidget *parent = nullptr);
    ~Ch2viPanel() override;

    static QString module_title();

    DataTypeDialog *make_data_type_dialog(QWidget *parent, bool is_float) override;
    AlarmConfigDialog *make_alarm_config_dialog() override;
    CalibrationConfigDialog *make_calibration_dialog() override;

    void _refresh_ai_channel_labels() override;
    void _on_analog(const QList<double> &values) override;
    void _refresh_after_write(int op) override;

    // Openers of the kept configuration dialogs: polling pauses while one is open.
    void _open_config_dialog() override;
    void _open_gain_dialog() override { _open_config_dialog(); }
    void _open_alarm_config_dialog() override;
    void _open_ai_latched_alarm_status_dialog() override;
    void _open_master_mode_dialog() override;

    // The configuration dialogs now open, by identity.
    // Polling is held while any is open and resumes when the last closes.
    OpenDialogSet _active_config_dialog_ids{[this] { pause_polling(); },
                                            [this] {
                                                if (connected && client && !_comm_down)
                                                    resume_polling();
                                            }};
    void _track_config_dialog(QDialog *dlg) { _active_config_dialog_ids.track(dlg); }
    void _mark_config_dialog_open(QDialog *dlg) { _active_config_dialog_ids.mark_open(dlg); }
    void _on_config_dialog_closed(quintptr key) { _active_config_dialog_ids.closed(key); }
    // The link check, then polling rests before the dialog reads; a dialog
    // that did not come up leaves it resting only under another one.
    const TrackedDialogOpening _dialog_opening{.may_open = [this] { return _may_open_kept_dialog(); },
                                               .rest_before_opening = [this] { pause_polling(); },
                                               .not_opened =
                                                   [this] {
                                                       if (connected && !_comm_down)
                                                           resume_polling();
                                                   }};

protected:
    AnalogInputWorker *make_ai_worker() override { return new Ai2viWorker; }
    bool _timing_label_visible() const override { return true; }
    void _start_session_io() override;
    void _after_detach() override { _active_config_dialog_ids.clear(); }
    MasterModeConfigDialog *make_master_mode_dialog() override;
};

} // namespace orlune
