#pragma once
// The panel of the combined 24-input 24-output module (24DI/24DO): 24 input
// indicators, 24 output buttons with all on / all off, the outputs' ON/OFF
// delays through the shared delay dialog, the latched inputs and latch
// counters through the shared latched-input dialog, and the communication
// settings.
//
// The panel has no counting inputs: it is a host of the shared latch and
// delay dialogs (digital_input_panel, AlarmDelayHost) without modes,
// details or counter resets.
//
// Link rules: every error its worker reports takes the panel down at once
// (poll timer stopped, output buttons disabled, inputs dark, error title,
// comm_lost to the host each time, with the worker's text). Only an output
// status ends the outage: it brings the online look back and reports
// comm_ok, then io_updated, with every output status. Input statuses only
// restyle the indicators. Polling never restarts by itself; the host's
// refresh or attach restarts it.

#include "panels/common/digital_input_dialogs.h"
#include "panels/common/digital_input_panel.h"
#include "panels/common/panel_common.h"
#include "panels/digital/panel_24di24do_map.h"
#include "panels/digital/panel_24di24do_worker.h"

#include <QList>

class QCloseEvent;
class QFrame;
class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;

namespace orlune {

class Di24d24Panel : public DigitalPanelBase, public digital_input_panel, public AlarmDelayHost {
    Q_OBJECT
public:
    explicit Di24d24Panel(QWidget *parent = nullptr);
    ~Di24d24Panel() override;

    int module_uid() const override { return di24do::MODULE_UID; }
    static QString module_title();

    // ChannelHostPanel: where the latched-input dialog finds its registers.
    QHash<QString, int> panel_register_map() const override;
    QVariant digital_input_count() const override { return di_length; }
    QVariant latch_count() const override { return latch_channel_count; }

    // digital_input_panel (latches only: this module has no counting inputs,
    // so there are no details to poll and no modes to write)
    QWidget *host_widget() override { return this; }
    bool panel_connected() const override { return connected; }
    bool panel_comm_down() const override { return _comm_down; }
    ModbusClientPtr panel_client() const override { return client; }
    int panel_unit_id() const override { return unit_id; }
    void _emit_poll_details() override {}
    void _emit_write_di_mode(int, int) override {}
    void _emit_write_di_ppr(int, int) override {}
    void _emit_read_latch_inputs() override { Q_EMIT _sig_read_latch_inputs(); }
    void _emit_read_latch_counters() override { Q_EMIT _sig_read_latch_counters(); }
    void _emit_write_latch_reset(int index) override { Q_EMIT _sig_write_latch_reset(index); }

    // AlarmDelayHost: the output delays
    void request_alarm_delay_refresh() override;
    void request_alarm_delay_write(const QList<ChannelDelay> &configs) override;
    void request_alarm_delay_write_single(int channel_index, int on_delay, int off_delay) override;
    bool provides_alarm_delay_write_single() const override { return true; }
    QVariant alarm_delay_channel_count() const override { return relay_channel_count; }
    QString alarm_delay_target_name() const override { return delay_target_name; }
    QString alarm_delay_channel_prefix() const override { return delay_channel_prefix; }
    bool alarm_delay_row_write() const override { return delay_individual_write; }
    QVariant alarm_delay_on_base() const override { return di24do::RELAY_ON_DELAY_ADDR; }
    QVariant alarm_delay_off_base() const override { return di24do::RELAY_OFF_DELAY_ADDR; }
    void _open_alarm_delay_dialog();

    // HostPanel
    void attach_client(ModbusClientPtr client, int unit_id, const QString &mode, int poll_ms) override;
    void detach_client() override;

    // Output requests; nothing is sent while detached or down.
    void write_point(int index, bool state);
    void all_on();
    void all_off();

    Di24d24ModbusWorker *di24do_worker() const { return qobject_cast<Di24d24ModbusWorker *>(worker()); }

    // Worker results (GUI thread, current session only).
    void _apply_di_status(const QList<bool> &bits);
    void _apply_do_status(const QList<bool> &bits);
    void _on_write_failed(int index, bool requested_state);
    void _on_alarm_delay(const QList<ChannelDelay> &configs);
    void _on_write_done(bool ok, const QString &message);
    void update_active();

    const int di_address = di24do::DI_STATUS_ADDR;
    const int do_address = di24do::DO_ADDR;
    const int di_length = di24do::DI_LENGTH;
    const int do_length = di24do::DO_LENGTH;
    const int latch_channel_count = di24do::DI_LENGTH;
    const int relay_channel_count = di24do::DO_LENGTH;
    const QString delay_target_name;
    const QString delay_channel_prefix;
    const bool delay_individual_write = true;

    QList<bool> inputs;
    QList<bool> coils;
    QList<ChannelDelay> alarm_delay_config;

    QList<QLabel *> indicators;
    QList<QPushButton *> buttons;
    QLabel *title_label = nullptr;
    QGroupBox *input_group = nullptr;
    QGroupBox *output_group = nullptr;
    QGridLayout *di_grid = nullptr;
    QGridLayout *do_grid = nullptr;
    QPushButton *all_on_btn = nullptr;
    QPushButton *all_off_btn = nullptr;
    QPushButton *alarm_delay_btn = nullptr;
    QPushButton *latch_status_btn = nullptr;
    QPushButton *baudpar_btn = nullptr;
    QLabel *active_label = nullptr;

Q_SIGNALS:
    void io_updated();
    void alarm_delay_updated(const QList<orlune::ChannelDelay> &configs);
    void latch_inputs_updated(const QList<bool> &bits);
    void latch_counters_updated(const QList<int> &counters);
    void _sig_write_alarm_delay_single(int channel_index, int on_delay, int off_delay);
    void _sig_write_one(int index, bool state);
    void _sig_write_all(bool state);
    void _sig_read_alarm_delay();
    void _sig_write_alarm_delay(const QList<orlune::ChannelDelay> &configs);
    void _sig_read_latch_inputs();
    void _sig_read_latch_counters();
    void _sig_write_latch_reset(int index);

protected:
    PanelWorkerBase *create_worker() override;
    void connect_worker(PanelWorkerBase *worker) override;
    void on_comm_error(const QString &message) override;
    void on_comm_recovered() override;
    void on_write_done(int operation, bool ok, const QString &message) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void build_ui();
    QGroupBox *di_panel();
    QGroupBox *do_panel();
    QFrame *status_bar();
    void show_input(int index, bool on);
    // Every input indicator in the look of an unknown state.
    void show_inputs_offline();
    void set_buttons_enabled(bool enabled);
    bool link_up() const { return connected && !_comm_down; }
};

} // namespace orlune
