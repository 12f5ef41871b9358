#pragma once
// Panel of the eight-channel analog input modules: the eight values with
// their sensor-open and alarm state, and the buttons to the calibration,
// data type, alarm, latched-alarm, master-mode and communication settings
// dialogs.
//
// An AnalogPanelBase (sessions, worker thread, poll gating, status and title
// looks, communication settings) with the analog-input mixin (channel
// display, configuration blocks, shared dialogs). The channels are shown in
// groups, one box each, described by a group table: the 8-channel 4-20 mA
// module has one group of eight current inputs; the 8-channel V/I module
// (panel_8ch_vi.h) derives with a current and a voltage group.

#include "panels/analog_in/panel_8ch_20ma_map.h"
#include "panels/analog_in/panel_8ch_20ma_worker.h"
#include "panels/common/analog_input_panel.h"
#include "panels/common/master_mode_dialog.h"
#include "panels/common/panel_common.h"

#include <QList>
#include <QPointer>

class QCloseEvent;
class QGroupBox;
class QLabel;
class QPushButton;

namespace orlune {

// One box of channels on the panel.
struct AiChannelGroup {
    QString title;        // box title
    int first = 0;        // first channel index (0-based)
    int count = 0;        // channels in the box
    QString float_unit;   // unit of a float reading
    int full_scale = 0;   // raw register value at full scale
};

class Ch8_20maPanel : public AnalogPanelBase, public analog_input_panel, public MasterModeHost {
    Q_OBJECT
public:
    explicit Ch8_20maPanel(QWidget *parent = nullptr);
    ~Ch8_20maPanel() override;

    static QString module_title();
    static QList<AiChannelGroup> channel_groups_20ma();
    int module_uid() const override { return _module_uid; }
    const QList<AiChannelGroup> &channel_groups() const { return _groups; }
    // The group a channel (0-based) belongs to; nullptr outside the table.
    const AiChannelGroup *group_of(int channel) const;

    // ChannelHostPanel: the register map; the channel count is the length of
    // the per-channel label lists.
    QHash<QString, int> panel_register_map() const override { return ch8_20ma::register_map(); }
    std::optional<qsizetype> panel_sequence_length(const QString &name) const override;

    // analog_input_panel
    QWidget *host_widget() override { return this; }
    bool panel_connected() const override { return connected && client; }
    bool panel_comm_down() const override { return _comm_down; }
    bool panel_has_worker() const override { return _worker_object() != nullptr; }
    void _set_online() override;
    void request_holding_refresh() override { analog_input_panel::request_holding_refresh(); }
    bool alarm_dialog_has_output() const override { return false; }
    QString ai_value_unit() const override { return ai_value_unit_of(0); }
    QString ai_value_unit_of(int channel) const override;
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

    // MasterModeHost: blocking reads and writes in the GUI thread through
    // the borrowed client. Polling that ran before is paused for the
    // exchange and resumed after it (while still connected); polling that
    // was paused stays paused. Out-of-range values are refused before
    // anything is written.
    std::optional<MasterModeConfig> read_master_mode_config(QString *error) override;
    bool write_master_mode_config(const MasterModeConfig &cfg, QString *error) override;
    MasterModeLimits master_mode_limits() const override;
    int master_mode_address() const override { return ch8_20ma::AI_MASTER_MODE_ADDR; }
    void _open_master_mode_dialog();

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

    Ai8_20maWorker *ai_worker() const { return qobject_cast<Ai8_20maWorker *>(worker()); }

    // Shown in a value label while the link is down.
    static QString value_placeholder();

    // Widgets the tests and the dialogs reach.
    QLabel *brand_label = nullptr;
    QLabel *title_label = nullptr;
    QList<QGroupBox *> group_boxes;
    QPushButton *btn_calibration = nullptr;
    QPushButton *btn_type = nullptr;
    QPushButton *btn_alarm = nullptr;
    QPushButton *btn_ai_latched_alarm = nullptr;
    QPushButton *btn_master_mode = nullptr;
    QPushButton *btn_baud = nullptr;
    QPointer<MasterModeConfigDialog> _master_mode_dialog;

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
    // A module of the family: its uid, title and channel groups (which
    // together cover channels 0-7 in order).
    Ch8_20maPanel(int module_uid, const QString &title, const QString &style_name, QList<AiChannelGroup> groups,
                  QWidget *parent);

    PanelWorkerBase *create_worker() override;
    // The worker of this module (the V/I panel makes its own).
    virtual Ai8_20maWorker *make_worker() const { return new Ai8_20maWorker; }
    virtual MasterModeConfigDialog *make_master_mode_dialog();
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
    void _build_ui(const QString &title);
    // What attach and refresh do once the worker holds the new client.
    void _start_session_io();

    int _module_uid;
    QList<AiChannelGroup> _groups;
};

} // namespace orlune
