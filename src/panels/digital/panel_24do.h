#pragma once
// The panel of the 24-output module (24DO): one toggle button per output,
// all on / all off, the outputs' ON/OFF delays through the shared delay
// dialog, and the module's communication settings.
//
// The panel is a DigitalPanelBase (attach, refresh, detach, poll gating,
// sessions, worker lifecycle, communication settings dialog) and hosts the
// shared delay dialog (AlarmDelayHost). Its link rules: every error its
// worker reports takes it into comm down at once (poll timer stopped,
// buttons disabled, comm_lost to the host each time), and every output
// status it receives ends comm down and reports comm_ok.
//
// A button shows what the user clicked until the read-back that follows the
// write confirms or corrects it; the panel sets buttons itself only with
// their signals blocked, so only a user's click writes.

#include "panels/common/digital_input_dialogs.h"
#include "panels/common/panel_common.h"
#include "panels/digital/panel_24do_map.h"
#include "panels/digital/panel_24do_worker.h"
#include "panels/common/panel_helpers.h"

#include <QList>

#include <functional>
#include <optional>

class QBoxLayout;
class QCloseEvent;
class QFrame;
class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;

namespace orlune {

// The checkable output buttons of the output panels (24DO, 24DI/24DO,
// 14-relay): one look, and state changes made by the program never read as
// a user's click.
namespace output_buttons {
QString style();
QPushButton *make(QWidget *parent, const QString &caption, const QString &tooltip, bool enabled);
// Sets the checked state (and the enabled state when given) with the
// button's signals blocked.
using ::orlune::set_quietly;

// The "All ON" / "All OFF" row above an output grid, added to layout; a
// click calls all_on or all_off, with context as the receiver.
struct AllRow {
    QPushButton *on = nullptr;
    QPushButton *off = nullptr;
};
AllRow add_all_row(QBoxLayout *layout, QWidget *parent, QObject *context, const std::function<void()> &all_on,
                   const std::function<void()> &all_off);

// One output button per point, button i at cell(i) of grid; a user's click
// calls write(i, checked), with context as the receiver.
struct GridCell {
    int row = 0;
    int column = 0;
};
QList<QPushButton *> fill_grid(QGridLayout *grid, QWidget *parent, int count, bool enabled,
                               const std::function<QString(int)> &caption,
                               const std::function<QString(int)> &tooltip,
                               const std::function<GridCell(int)> &cell, QObject *context,
                               const std::function<void(int, bool)> &write);
} // namespace output_buttons

class Do24Panel : public DigitalPanelBase, public AlarmDelayHost {
    Q_OBJECT
public:
    explicit Do24Panel(QWidget *parent = nullptr);
    ~Do24Panel() override;

    int module_uid() const override { return do24::MODULE_UID; }
    static QString module_title();

    // HostPanel
    void attach_client(ModbusClientPtr client, int unit_id, const QString &mode, int poll_ms) override;
    bool refresh_values(ModbusClientPtr client, const QVariant &unit_id, const QVariant &mode,
                        const QVariant &poll_ms) override;
    void detach_client() override;

    // Output requests; nothing is sent while detached or in comm down.
    void write_point(int index, bool state);
    void all_on();
    void all_off();

    // Delay requests to the worker; nothing is sent unless connected.
    void request_relay_delay_refresh();
    void request_relay_delay_write(const QList<ChannelDelay> &configs);
    void request_relay_delay_write_single(int channel_index, int on_delay, int off_delay);
    void _open_relay_delay_dialog();
    AlarmDelayDialog *_relay_delay_dialog() const { return alarm_delay_dialog(); }

    // AlarmDelayHost
    QWidget *host_widget() override { return this; }
    void request_alarm_delay_refresh() override { request_relay_delay_refresh(); }
    void request_alarm_delay_write(const QList<ChannelDelay> &configs) override { request_relay_delay_write(configs); }
    void request_alarm_delay_write_single(int channel_index, int on_delay, int off_delay) override
    {
        request_relay_delay_write_single(channel_index, on_delay, off_delay);
    }
    bool provides_alarm_delay_write_single() const override { return true; }
    QVariant alarm_delay_channel_count() const override { return relay_channel_count; }
    QString alarm_delay_target_name() const override { return delay_target_name; }
    QString alarm_delay_channel_prefix() const override { return delay_channel_prefix; }
    bool alarm_delay_row_write() const override { return delay_individual_write; }
    QVariant alarm_delay_on_base() const override { return Do24ModbusWorker::RELAY_ON_DELAY_ADDR; }
    QVariant alarm_delay_off_base() const override { return Do24ModbusWorker::RELAY_OFF_DELAY_ADDR; }

    Do24ModbusWorker *do24_worker() const { return qobject_cast<Do24ModbusWorker *>(worker()); }

    // Worker results (GUI thread, current session only).
    void _apply_status(const QList<bool> &bits);
    void _on_write_failed(int index, bool requested_state);
    void _on_relay_delay(const QList<ChannelDelay> &configs);
    void _on_write_done(bool ok, const QString &message);
    // Number of outputs on, out of all.
    void update_active();
    // (Re)makes the output buttons, all off, enabled while online.
    void create_buttons();

    const int start_address = do24::OUTPUT_COIL_ADDR;
    const int point_length = do24::OUTPUT_COUNT;
    const int relay_channel_count = do24::OUTPUT_COUNT;
    const QString delay_target_name;
    const QString delay_channel_prefix;
    const bool delay_individual_write = true;

    QList<bool> coils;
    QList<QPushButton *> buttons;
    QList<ChannelDelay> relay_delay_config;

    QLabel *brand_label = nullptr;
    QLabel *title_label = nullptr;
    QGroupBox *output_group = nullptr;
    QGridLayout *io_grid = nullptr;
    QPushButton *all_on_btn = nullptr;
    QPushButton *all_off_btn = nullptr;
    QPushButton *relay_delay_btn = nullptr;
    QPushButton *baudpar_btn = nullptr;
    QLabel *active_label = nullptr;

Q_SIGNALS:
    void io_updated();
    void relay_delay_updated(const QList<orlune::ChannelDelay> &configs);
    void alarm_delay_updated(const QList<orlune::ChannelDelay> &configs);
    void _sig_write_one(int index, bool state);
    void _sig_write_all(bool state);
    void _sig_read_relay_delay();
    void _sig_write_relay_delay(const QList<orlune::ChannelDelay> &configs);
    void _sig_write_relay_delay_single(int channel_index, int on_delay, int off_delay);

protected:
    PanelWorkerBase *create_worker() override;
    void connect_worker(PanelWorkerBase *worker) override;
    void on_comm_error(const QString &message) override;
    void on_comm_recovered() override;
    void on_write_done(int operation, bool ok, const QString &message) override;
    // Closing the panel ends its worker and lets go of the link.
    void closeEvent(QCloseEvent *event) override;

private:
    void build_ui();
    QGroupBox *io_panel();
    QFrame *status_bar();
    void set_buttons_enabled(bool enabled);
};

} // namespace orlune
