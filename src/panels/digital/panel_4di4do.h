#pragma once
// The panel of the four-input four-relay module (4DI/4DO): live states of
// DI1-DI4, the mode, speed or count of the counting inputs DI1 and DI2 (the
// digital-input mixin: mode dialogs, counter reset, latched-input dialog),
// four relay buttons with all on / all off, the relays' ON/OFF delays
// through the shared delay dialog, and the communication settings.
//
// Link rules: the first worker error of an outage stops the poll and detail
// timers, shows the error look and disables the relay buttons; every worker
// error reaches the host as comm_lost. The worker's recovery only marks the
// panel connected again; comm_ok comes from attach and refresh alone.

#include "panels/common/digital_input_dialogs.h"
#include "panels/common/digital_input_panel.h"
#include "panels/common/panel_common.h"
#include "panels/digital/panel_4di4do_map.h"
#include "panels/digital/panel_4di4do_worker.h"

#include <QList>
#include <QMap>

#include <QPair>

#include <atomic>
#include <functional>
#include <memory>

class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;

namespace orlune {

class Dido4Panel : public DigitalPanelBase, public digital_input_panel, public AlarmDelayHost {
    Q_OBJECT
public:
    explicit Dido4Panel(QWidget *parent = nullptr);
    ~Dido4Panel() override;

    int module_uid() const override { return dido4::MODULE_UID; }
    static QString module_title();

    // ChannelHostPanel
    QHash<QString, int> panel_register_map() const override;
    QVariant digital_input_count() const override { return di_length; }
    QVariant latch_count() const override { return di_length; }

    // digital_input_panel
    QWidget *host_widget() override { return this; }
    bool panel_connected() const override { return connected; }
    bool panel_comm_down() const override { return _comm_down; }
    ModbusClientPtr panel_client() const override { return client; }
    int panel_unit_id() const override { return unit_id; }
    void _emit_poll_details() override;
    void _emit_write_di_mode(int reg_offset, int mode_value) override { Q_EMIT _sig_write_di_mode(reg_offset, mode_value); }
    void _emit_write_di_ppr(int reg_offset, int ppr_value) override { Q_EMIT _sig_write_di_ppr(reg_offset, ppr_value); }
    void _emit_read_latch_inputs() override { Q_EMIT _sig_read_latch_inputs(); }
    void _emit_read_latch_counters() override { Q_EMIT _sig_read_latch_counters(); }
    void _emit_write_latch_reset(int index) override { Q_EMIT _sig_write_latch_reset(index); }

    // AlarmDelayHost
    void request_alarm_delay_refresh() override { request_relay_delay_refresh(); }
    void request_alarm_delay_write(const QList<ChannelDelay> &configs) override { request_relay_delay_write(configs); }
    void request_alarm_delay_write_single(int channel_index, int on_delay, int off_delay) override
    {
        request_relay_delay_write_single(channel_index, on_delay, off_delay);
    }
    bool provides_alarm_delay_write_single() const override { return true; }
    QVariant alarm_delay_channel_count() const override { return dido4::RELAY_COUNT; }
    QString alarm_delay_target_name() const override { return SL_relay_target(); }
    QString alarm_delay_channel_prefix() const override { return SL_relay_prefix(); }
    bool alarm_delay_row_write() const override { return true; }
    QVariant alarm_delay_on_base() const override { return dido4::RELAY_ON_DELAY_ADDR; }
    QVariant alarm_delay_off_base() const override { return dido4::RELAY_OFF_DELAY_ADDR; }

    // HostPanel
    void attach_client(ModbusClientPtr client, int unit_id, const QString &mode, int poll_ms) override;
    bool refresh_values(ModbusClientPtr client, const QVariant &unit_id, const QVariant &mode,
                        const QVariant &poll_ms) override;
    void detach_client() override;
    void stop_polling() override;
    void resume_polling() override;

    // Relays; nothing is sent unless connected.
    void _write_relay(int idx, bool checked);
    void _set_all_relays(bool state);
    void _on_relay(const QList<bool> &bits);
    // Delays.
    void request_relay_delay_refresh();
    void request_relay_delay_write(const QList<ChannelDelay> &configs);
    void request_relay_delay_write_single(int channel_index, int on_delay, int off_delay);
    void _open_relay_delay_dialog();
    void _on_relay_delay(const QList<ChannelDelay> &configs);
    void _poll_di_details();

    const int di_length = dido4::DI_LENGTH;
    QList<bool> relay_states;
    QList<ChannelDelay> relay_delay_config;
    QTimer *_detail_timer = nullptr;
    QList<QPushButton *> _relay_buttons;
    QLabel *title_label = nullptr;
    QPushButton *all_on_btn = nullptr;
    QPushButton *all_off_btn = nullptr;
    QPushButton *di1_mode_btn = nullptr;
    QPushButton *di2_mode_btn = nullptr;
    QPushButton *reset_counter_btn = nullptr;
    QPushButton *latch_input_btn = nullptr;
    QPushButton *relay_delay_btn = nullptr;
    QPushButton *baudpar_btn = nullptr;

Q_SIGNALS:
    void io_updated();
    void relay_delay_updated(const QList<orlune::ChannelDelay> &configs);
    void alarm_delay_updated(const QList<orlune::ChannelDelay> &configs);
    void _sig_write_relay(int index, bool state);
    void _sig_write_all_relays(bool state);
    void _sig_poll_details();
    void _sig_read_latch_inputs();
    void _sig_read_latch_counters();
    void _sig_write_latch_reset(int index);
    void _sig_write_di_mode(int reg_offset, int mode_value);
    void _sig_write_di_ppr(int reg_offset, int ppr_value);
    void _sig_read_relay_delay();
    void _sig_write_relay_delay(const QList<orlune::ChannelDelay> &configs);
    void _sig_write_relay_delay_single(int channel_index, int on_delay, int off_delay);

protected:
    // For a module built on this one: the page is left to the subclass,
    // which calls build_ui() once its own parts exist.
    Dido4Panel(QWidget *parent, const QString &title, bool build_page);
    // The page. With `output_side`, the inputs stand above an output group
    // whose buttons have `output_side` to their right, and the configuration
    // buttons run in `config_columns` columns; without, the classic page.
    void build_ui(QLayout *output_side = nullptr, int config_columns = 4);
    // Extra configuration buttons (caption, action), placed before the
    // communication settings button; fill before build_ui().
    QList<QPair<QString, std::function<void()>>> _extra_config_buttons;
    // Title of the output group ("Relays" when empty); set before build_ui().
    QString _outputs_title;
    // The worker a subclass needs; the panel sets its details flag.
    virtual Di4DoWorker *make_di4do_worker() { return new Di4DoWorker; }
    std::shared_ptr<std::atomic_bool> _details_in_flight;

    PanelWorkerBase *create_worker() override;
    void connect_worker(PanelWorkerBase *worker) override;
    void _before_refresh_restart() override;
    void _resume_after_settings_dialog() override;
    void stop_extra_timers() override;
    void on_outage_started() override;
    void on_write_done(int operation, bool ok, const QString &message) override;
    void closeEvent(QCloseEvent *event) override;

private:
    static QString SL_relay_target();
    static QString SL_relay_prefix();
    QGroupBox *input_block();
    QGroupBox *relay_block(QLayout *output_side);
    QLayout *config_buttons(int columns);
    void set_relay_buttons(const QList<bool> &states, bool enabled);
    QString _title_text;
};

} // namespace orlune
