#pragma once
// Panel of the four-channel 4-20 mA current input module: the four values
// with their sensor-open and alarm state, and the buttons to the calibration,
// data type, alarm, latched-alarm and communication settings dialogs.
//
// An AnalogPanelBase (sessions, worker thread, poll gating, status and title
// looks, communication settings) with the analog-input mixin (channel
// display, configuration blocks, shared dialogs). What is this module's own
// is its register map (panel_4ch_20ma_map.h), its worker and the layout here.

#include "panels/analog_in/panel_4ch_20ma_map.h"
#include "panels/analog_in/panel_4ch_20ma_worker.h"
#include "panels/common/analog_input_panel.h"
#include "panels/common/panel_common.h"

#include <QList>

class QCloseEvent;
class QLabel;
class QPushButton;

namespace orlune {

class Ch4_20maPanel : public AnalogPanelBase, public analog_input_panel {
    Q_OBJECT
public:
    explicit Ch4_20maPanel(QWidget *parent = nullptr);
    ~Ch4_20maPanel() override;

    static QString module_title();
    int module_uid() const override { return ch4_20ma::MODULE_UID; }

    // ChannelHostPanel: the register map; the channel count is the length of
    // the per-channel label lists.
    QHash<QString, int> panel_register_map() const override { return ch4_20ma::register_map(); }
    std::optional<qsizetype> panel_sequence_length(const QString &name) const override;

    // analog_input_panel
    QWidget *host_widget() override { return this; }
    bool panel_connected() const override { return connected && client; }
    bool panel_comm_down() const override { return _comm_down; }
    bool panel_has_worker() const override { return _worker_object() != nullptr; }
    void _set_online() override;
    void request_holding_refresh() override { analog_input_panel::request_holding_refresh(); }
    bool alarm_dialog_has_output() const override { return false; }
    // Raw readings are the register in microamperes, float readings milliamperes.
    QString ai_value_unit() const override;
    void _after_data_type_applied() override { _request_poll(); }
    DataTypeDialog *make_data_type_dialog(QWidget *parent, bool is_float) override;
    AlarmConfigDialog *make_alarm_config_dialog() override;

    void _send_read_holdings() override { Q_EMIT _sig_read_holdings(); }
    void _send_write_holdings(const QList<int> &vals) override { Q_EMIT _sig_write_holdings(vals); }
    void _send_read_gains() override { Q_EMIT _sig_read_gains(); }
    void _send_write_gains(const QList<double> &vals) override { Q_EMIT _sig_write_gains(vals); }
    void _send_read_alarm_config() override { Q_EMIT _sig_read_alarm_config(); }
    void _send_write_alarm_config(const QList<AlarmChannelConfig> &configs) override
    {
        Q_EMIT _sig_write_alarm_config(configs);
    }
    void _send_read_ai_alarm_latched_status() override { Q_EMIT _sig_read_ai_alarm_latched_status(); }
    void _send_read_ai_alarm_counters() override { Q_EMIT _sig_read_ai_alarm_counters(); }
    void _send_write_ai_alarm_counter_reset(int index) override { Q_EMIT _sig_write_ai_alarm_counter_reset(index); }
    void _send_set_float_mode(bool use_float) override { Q_EMIT _sig_set_float_mode(use_float); }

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

    Ai4_20maWorker *ai_worker() const { return qobject_cast<Ai4_20maWorker *>(worker()); }

    // Shown in a value label while the link is down.
    static QString value_placeholder();

    // Widgets the tests and the dialogs reach.
    QLabel *brand_label = nullptr;
    QLabel *title_label = nullptr;
    QPushButton *btn_calibration = nullptr;
    QPushButton *btn_type = nullptr;
    QPushButton *btn_alarm = nullptr;
    QPushButton *btn_ai_latched_alarm = nullptr;
    QPushButton *btn_baud = nullptr;

Q_SIGNALS:
    // New input values are on screen.
    void io_updated();

    void _sig_read_holdings();
    void _sig_read_gains();
    void _sig_write_holdings(const QList<int> &signed_values);
    void _sig_write_gains(const QList<double> &gain_values);
    void _sig_read_alarm_config();
    void _sig_write_alarm_config(const QList<orlune::AlarmChannelConfig> &configs);
    void _sig_read_ai_alarm_latched_status();
    void _sig_read_ai_alarm_counters();
    void _sig_write_ai_alarm_counter_reset(int index);
    void _sig_set_float_mode(bool use_float);

protected:
    PanelWorkerBase *create_worker() override;
    void connect_worker(PanelWorkerBase *worker) override;
    void on_outage_started() override;
    void _resume_after_settings_dialog() override;
    void on_comm_recovered() override;
    void on_timing(double ms) override;
    void on_write_done(int operation, bool ok, const QString &message) override
    {
        _on_ai_write_done(operation, ok, message);
    }
    void closeEvent(QCloseEvent *event) override;

private:
    void _build_ui();
    // What attach and refresh do once the worker holds the new client.
    void _start_session_io();
};

} // namespace orlune
