#pragma once
// Panel of the 300 mA output module: the output family's panel with its one
// output (set-point entry, write and read-back, output calibration and
// master mode through synchronous accessors) joined with the analog-input
// channel behaviour for the module's two inputs (values, sensor-open and
// alarm state, their calibration, alarm settings, latched alarms and master
// mode through the worker or the accessors).
//
// Polling is held while a set-point write is pending and while any of the
// six configuration dialogs is open, also through an outage and the host's
// resume, refresh or reconnect after it; it runs again when the last of both
// is over (and the link is up). Every error the worker reports is passed on
// with comm_lost; the panel changes its looks once per outage.

#include "panels/analog_out/ao_common_panel.h"
#include "panels/analog_out/panel_1ao_300ma_dialogs.h"
#include "panels/analog_out/panel_1ao_300ma_map.h"
#include "panels/analog_out/panel_1ao_300ma_worker.h"
#include "panels/common/analog_input_link.h"
#include "panels/common/master_mode_dialog.h"
#include "panels/common/open_dialog_set.h"
#include "panels/common/tracked_dialog_open.h"

#include <QPointer>
#include <QSet>

#include <memory>

class QDialog;
class QGridLayout;

namespace orlune {

class AO1_300maPanel : public AnalogInputLink<AnalogOutputPanel> {
    Q_OBJECT
public:
    // Input-side addresses by the names the shared analog-input code asks for.
    static constexpr int DI_SENSOR_OPEN_ADDR = ao1::DI_SENSOR_OPEN_ADDR;
    static constexpr int DI_AI_ALARM_STATUS_ADDR = ao1::DI_AI_ALARM_STATUS_ADDR;
    static constexpr int DI_AI_ALARM_LATCH_STATUS_ADDR = ao1::DI_AI_ALARM_LATCH_STATUS_ADDR;
    static constexpr int AI_RAW_ADDR = ao1::AI_RAW_ADDR;
    static constexpr int AI_FLOAT_ADDR = ao1::AI_FLOAT_ADDR;
    static constexpr int AI_OFFSET_ADDR = ao1::AI_OFFSET_ADDR;
    static constexpr int AI_GAIN_ADDR = ao1::AI_GAIN_ADDR;
    static constexpr int AI_ALARM_MODE_ADDR = ao1::AI_ALARM_MODE_ADDR;
    static constexpr int AI_ALARM_MIN_ADDR = ao1::AI_ALARM_MIN_ADDR;
    static constexpr int AI_ALARM_MAX_ADDR = ao1::AI_ALARM_MAX_ADDR;
    static constexpr int AI_ALARM_COUNTER_ADDR = ao1::AI_ALARM_COUNTER_ADDR;
    static constexpr int AI_ALARM_COUNTER_RESET_COIL_ADDR = ao1::AI_ALARM_COUNTER_RESET_COIL_ADDR;
    static constexpr int AI_MASTER_MODE_ADDR = ao1::AI_MASTER_MODE_ADDR;

    explicit AO1_300maPanel(QWidget *parent = nullptr);
    ~AO1_300maPanel() override;

    static QString module_title();
    int module_uid() const override { return ao1::MODULE_UID; }
    ao::AoScale ao_scale() const override { return ao1::ao_scale(); }
    AO1AI2Worker *ao1_worker() const { return qobject_cast<AO1AI2Worker *>(worker()); }
    // The output gain reads as the worker reads floats, with its word-order
    // fallback.
    double _decode_gain_words(qint64 word0, qint64 word1) const override
    {
        return AO1AI2Worker::_decode_float(word0, word1);
    }

    // The data type as the whole panel uses it (output and inputs).
    bool float_mode() const { return AnalogOutputPanel::is_float_mode; }

    // ---- ChannelHostPanel
    QHash<QString, int> panel_register_map() const override;
    std::optional<qsizetype> panel_sequence_length(const QString &name) const override;

    // ---- analog_input_panel (online when the module answers, any data, with
    // comm_ok to the host; offline, with no poll time, when detached and once
    // an outage starts)
    bool alarm_dialog_has_output() const override { return false; }
    QString channel_display_name(int channel_number) const override;
    // The inputs' full scales differ (40000, 30000): one gain cannot suit both.
    bool calibration_all_channels_target() const override { return false; }
    void _refresh_ai_channel_labels() override;
    // The worker reports raw counts unscaled.
    double ai_raw_scale() const override { return 1.0; }
    void _refresh_after_write(int op) override;
    // An alarm write is read back only through its result, after a success
    // (and only while the alarm dialog shows): no timed re-read.
    int alarm_write_reread_ms() const override { return 0; }
    // A failed write's box is titled like the output row's write button.
    QString write_failed_box_title() const override { return AnalogOutputPanel::write_caption(); }
    AlarmConfigDialog *make_alarm_config_dialog() override;
    CalibrationConfigDialog *make_calibration_dialog() override;


    // ---- host protocol
    void attach_client(ModbusClientPtr client, int unit_id, const QString &mode, int poll_ms) override;
    bool refresh_values(ModbusClientPtr client, const QVariant &unit_id, const QVariant &mode,
                        const QVariant &poll_ms) override;
    void detach_client() override;

    // ---- dialogs: one kept instance each; polling is held while any is open
    void _open_ao_calibration_dialog();
    void _open_ai_calibration_dialog();
    void _open_ai_alarm_config_dialog();
    void _open_ai_latched_alarm_status_dialog() override;
    void _open_master_mode_dialog();
    void _open_ai_master_mode_dialog();
    // Integer or float values for the output and the inputs alike.
    void _open_data_type() override;
    void _track_config_dialog(QDialog *dlg) { _active_config_dialog_ids.track(dlg); }
    void _mark_config_dialog_open(QDialog *dlg) { _active_config_dialog_ids.mark_open(dlg); }
    void _on_config_dialog_closed(quintptr key) { _active_config_dialog_ids.closed(key); }

    QPointer<AoCalibrationConfigDialog> &_ao_calibration_dialog = AnalogOutputPanel::_calibration_dialog;
    QPointer<AoMasterModeConfigDialog> &_ao_master_dialog = AnalogOutputPanel::_master_mode_dialog;
    QPointer<CalibrationConfigDialog> &_ai_calibration_dialog = analog_input_panel::_calibration_dialog;
    QPointer<AlarmConfigDialog> &_ai_alarm_dialog = analog_input_panel::_alarm_config_dialog;
    QPointer<AIMasterModeConfigDialog> _ai_master_dialog;
    // Polling is held from the first open dialog until the last one closes
    // (and resumes then only with no set-point write pending and a live link).
    OpenDialogSet _active_config_dialog_ids{[this] { _pause_poll(); },
                                            [this] {
                                                if (!_comm_down)
                                                    _resume_poll();
                                            }};
    // The link check; polling rests once a dialog counts open, after the
    // reads its opening makes.
    const TrackedDialogOpening _dialog_opening{.may_open = [this] { return _may_open_kept_dialog(); }};

    // ---- inputs' master mode, HR 790-793, through the panel's worker with
    // polling held until the outcome is back (master_mode::post_read /
    // post_write). Never raise: the outcome says what failed.
    void read_ai_master_mode_config(QObject *receiver, master_mode::ReadDone done);
    void write_ai_master_mode_config(const MasterModeConfig &cfg, QObject *receiver, master_mode::WriteDone done);
    static MasterModeLimits ai_master_mode_limits();

    // Widgets the tests reach.
    QPushButton *btn_ao_calibration = nullptr;
    QPushButton *btn_ai_calibration = nullptr;
    QPushButton *btn_ai_alarm = nullptr;
    QPushButton *btn_ai_latched = nullptr;
    QPushButton *btn_ao_master = nullptr;
    QPushButton *btn_ai_master = nullptr;

    // Shown in an input value cell while the link is down.
    static QString value_placeholder();

Q_SIGNALS:
    // New input values are on screen.
    void io_updated();


protected:
    AnalogOutputWorker *make_worker() const override { return nullptr; }
    PanelWorkerBase *create_worker() override;
    void connect_worker(PanelWorkerBase *worker) override;
    AoCalibrationConfigDialog *create_calibration_dialog() override { return new AO1CalibrationConfigDialog(this); }
    AoMasterModeConfigDialog *create_master_mode_dialog() override { return new AO1MasterModeConfigDialog(this); }
    AoDataTypeDialog *create_data_type_dialog(bool is_float) override { return new AO1DataTypeDialog(this, is_float); }
    bool _may_resume_polling() const override
    {
        return _write_pending.isEmpty() && _active_config_dialog_ids.isEmpty();
    }
    void _show_data_online() override;
    void _show_online_looks() override;
    // The inputs' values and states were the earlier module's as well.
    void _forget_module_values() override;
    // A write's pause ends with the link; the hold of an open dialog does
    // not: it lasts until the last one closes.
    void on_outage_started() override;
    bool _offline_on_outage() const override { return true; }
    QString _outage_value_text() const override { return value_placeholder(); }
    void _after_analog_shown() override { Q_EMIT io_updated(); }
    void on_write_done(int operation, bool ok, const QString &message) override
    {
        _on_ai_write_done(operation, ok, message);
    }

private:
    void _init_ui();
    // Starts a worker session's input side: answers owed from an earlier
    // session will not come, and the labels follow the data type.
    void _start_input_session();

    // The host of the inputs' master-mode dialog (its accessors are the
    // panel's; the output's own accessors keep their names).
    class AiMasterHost;
    std::unique_ptr<AiMasterHost> _ai_master_host;
};

// The names the panel is also known by.
using Ao1_300maPanel = AO1_300maPanel;
using AO1Panel = AO1_300maPanel;
using Panel1AO300mA = AO1_300maPanel;

} // namespace orlune
