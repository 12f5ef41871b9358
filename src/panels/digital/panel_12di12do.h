#pragma once
// The panel of the twelve-input twelve-output module (12DI/12DO, uid 5):
// twelve input indicators in two columns of six, the details of the
// counting inputs DI1, DI2, DI5 and DI6 (the digital-input mixin: mode
// dialogs, counter reset, latched-input dialog), twelve output buttons with
// all on / all off, the outputs' ON/OFF delays through the shared delay
// dialog, and the communication settings.
//
// Link rules: every worker error reaches the host as comm_lost; the first
// of an outage stops the poll and detail timers, shows the error title,
// blanks the indicators and details and disables the output buttons. The
// worker's recovery only marks the panel connected again; every input or
// output status the panel applies is a comm_ok (and io_updated).
//
// Attach and refresh ask, in this order, for a poll, the details, the latch
// counters, the latched inputs and the delays. A good configuration write
// reads details, latches and delays again. While the communication
// settings dialog is open the input and output poll rests; the details
// timer keeps running.

#include "panels/common/digital_input_dialogs.h"
#include "panels/common/digital_input_module_panel.h"
#include "panels/digital/panel_12di12do_map.h"
#include "panels/digital/panel_12di12do_worker.h"

#include <QList>
#include <QMap>

class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace orlune {

class Dido12Panel : public DigitalInputModulePanel, public AlarmDelayHost {
    Q_OBJECT
public:
    static constexpr int RELAY_ON_DELAY_ADDR = Dido12ModbusWorker::RELAY_ON_DELAY_ADDR;
    static constexpr int RELAY_OFF_DELAY_ADDR = Dido12ModbusWorker::RELAY_OFF_DELAY_ADDR;

    explicit Dido12Panel(QWidget *parent = nullptr);
    ~Dido12Panel() override;

    int module_uid() const override { return dido12::MODULE_UID; }
    static QString module_title();
    Dido12ModbusWorker *dido12_worker() const { return qobject_cast<Dido12ModbusWorker *>(worker()); }

    // digital_input_panel and AlarmDelayHost
    QWidget *host_widget() override { return this; }

    // AlarmDelayHost: this module's delays are those of its outputs.
    void request_alarm_delay_refresh() override { request_relay_delay_refresh(); }
    void request_alarm_delay_write(const QList<ChannelDelay> &configs) override { request_relay_delay_write(configs); }
    void request_alarm_delay_write_single(int channel_index, int on_delay, int off_delay) override
    {
        request_relay_delay_write_single(channel_index, on_delay, off_delay);
    }
    bool provides_alarm_delay_write_single() const override { return true; }
    QVariant alarm_delay_channel_count() const override { return do_length; }
    QString alarm_delay_target_name() const override;
    QString alarm_delay_channel_prefix() const override;
    bool alarm_delay_row_write() const override { return true; }
    QVariant alarm_delay_on_base() const override { return RELAY_ON_DELAY_ADDR; }
    QVariant alarm_delay_off_base() const override { return RELAY_OFF_DELAY_ADDR; }

    // HostPanel
    void attach_client(ModbusClientPtr client, int unit_id, const QString &mode, int poll_ms) override;
    bool refresh_values(ModbusClientPtr client, const QVariant &unit_id, const QVariant &mode,
                        const QVariant &poll_ms) override;
    void detach_client() override;
    void resume_polling() override;

    // Outputs: nothing is sent unless connected and the link is up.
    void write_point(int index, bool state);
    void all_on();
    void all_off();
    void _apply_do_status(const QList<bool> &bits);
    void _on_write_failed(int index, bool requested_state);

    // Delays: nothing is sent unless connected.
    void request_relay_delay_refresh();
    void request_relay_delay_write(const QList<ChannelDelay> &configs);
    void request_relay_delay_write_single(int channel_index, int on_delay, int off_delay);
    void _open_relay_delay_dialog();
    void _on_relay_delay(const QList<ChannelDelay> &configs);

    // The communication settings dialog; the details keep updating while
    // it is open.
    BaudParityDialog *_open_comm_settings();

    const int do_address = dido12::DO_CONTROL_ADDR;
    const int do_length = dido12::DO_LENGTH;
    QList<bool> outputs;
    QList<ChannelDelay> relay_delay_config;
    // Indicator of input i + 1 and button of output i + 1 at element i.
    QList<QLabel *> di_labels;
    QList<QPushButton *> do_buttons;
    QPushButton *all_on_btn = nullptr;
    QPushButton *all_off_btn = nullptr;
    QPushButton *delay_cfg_btn = nullptr;

Q_SIGNALS:
    void relay_delay_updated(const QList<orlune::ChannelDelay> &configs);
    void alarm_delay_updated(const QList<orlune::ChannelDelay> &configs);
    void _sig_write_one(int index, bool state);
    void _sig_write_all(bool state);
    void _sig_read_relay_delay();
    void _sig_write_relay_delay(const QList<orlune::ChannelDelay> &configs);
    void _sig_write_relay_delay_single(int channel_index, int on_delay, int off_delay);

protected:
    DigitalInputWorker *create_module_worker() override { return new Dido12ModbusWorker; }
    void connect_worker(PanelWorkerBase *worker) override;
    void show_input(int index, bool on) override;
    void blank_readouts() override;
    void _before_refresh_restart() override;
    void on_outage_started() override;
    void on_comm_recovered() override;
    void on_write_done(int operation, bool ok, const QString &message) override;

private:
    void build_ui();
    QWidget *io_panels();
    QGroupBox *di_panel();
    QGroupBox *do_panel();
    QVBoxLayout *bottom_buttons();
    // After attach and refresh: details, latch counters, latched inputs, delays.
    void request_configuration();
    void close_config_dialogs();
};

} // namespace orlune
