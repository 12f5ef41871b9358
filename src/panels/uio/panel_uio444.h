#pragma once
// Panel of the universal I/O module (four 4-20 mA inputs, four digital
// inputs, four relays): the first panel with both channel mixins. The
// analog-input mixin shows the values with their sensor-open and alarm
// states and owns calibration, data type, alarm settings (with the driven
// relay), alarm delays and latched alarms; the digital-input mixin shows the
// inputs, the speed or count of DI1 and DI2, their mode dialogs, the
// production-counter reset and the latched inputs. The panel adds the relay
// buttons and the communication settings, on the shared status base and
// worker machinery.
//
// Link rules: every worker comm_error reaches the host as comm_lost; the
// first of an outage stops the poll and detail timers, shows the error
// looks, disables the relay buttons and shows the sensor, alarm and input
// states unknown until the module answers again (the values keep their
// last readings). A read the module refuses
// (read_refused) is no error of the link: it is named to the host once a
// session, and the refused block shows as unknown (in its dialog; the
// counting inputs' details in their labels). comm_ok follows attach,
// refresh, the worker's recovery and every analog update outside an
// outage. An attach detaches a connected panel first; during an outage it
// keeps the running worker, the dialogs and the values shown.
//
// Attach and refresh read the offsets, gains, alarm delays and alarm
// counters; the alarm settings and latched alarms are read when their
// dialogs open. Alarm-setting and delay writes hold the polls (the write
// guard) until their write_done or the first error of an outage; a
// successful write reads the configuration blocks again (offsets, gains,
// alarm settings, delays, alarm counters, latched alarms).
//
// An attach of a connected panel starts with the relay buttons unchecked
// and disabled (its detach resets them); an attach during an outage keeps
// the last states shown. Either way they follow the module's first relay
// read of the new link. A relay switch that did not go through leaves its
// button as clicked until the relays are read again, and one box tells how
// it ended (tell_switch_failed).

#include "panels/common/analog_input_panel.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/common/digital_input_panel.h"
#include "panels/common/panel_common.h"
#include "panels/uio/panel_uio444_map.h"
#include "panels/uio/panel_uio444_worker.h"

#include <QList>

#include <atomic>
#include <memory>

class QCloseEvent;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;

namespace orlune {

class Uio444_20maPanel : public DigitalPanelBase, public digital_input_panel, public analog_input_panel {
    Q_OBJECT
public:
    explicit Uio444_20maPanel(QWidget *parent = nullptr);
    ~Uio444_20maPanel() override;

    int module_uid() const override { return uio444::MODULE_UID; }
    static QString module_title();
    Uio444Worker *uio_worker() const { return qobject_cast<Uio444Worker *>(worker()); }

    // ChannelHostPanel
    QHash<QString, int> panel_register_map() const override;
    QVariant digital_input_count() const override { return di_length; }
    QVariant latch_count() const override { return di_length; }
    std::optional<qsizetype> panel_sequence_length(const QString &name) const override;

    // both mixins
    QWidget *host_widget() override { return this; }
    bool panel_connected() const override { return connected && client; }
    bool panel_attached() const override { return client != nullptr; }
    bool panel_comm_down() const override { return _comm_down; }

    // analog_input_panel
    bool panel_has_worker() const override { return _worker_object() != nullptr; }
    void _set_online() override;
    void _send_write_alarm_config(const QList<AlarmChannelConfig> &configs) override;
    void _send_read_alarm_delay() override;
    void _send_write_alarm_delay(const QList<ChannelDelay> &configs) override;
    void _refresh_after_write(int op) override;
    // The alarm and delay writes are read back from their result, after a
    // success only: no timed re-read.
    int alarm_write_reread_ms() const override { return 0; }
    QString ai_value_unit() const override;
    void _after_data_type_applied() override { _request_poll(); }

    // AlarmDelayHost (through the analog-input mixin): one row per analog
    // input, each row writable on its own.
    void request_alarm_delay_write_single(int channel_index, int on_delay, int off_delay) override;
    bool provides_alarm_delay_write_single() const override { return true; }
    bool alarm_delay_row_write() const override { return true; }
    QString alarm_delay_channel_prefix() const override;
    QVariant alarm_delay_on_base() const override { return uio444::AI_ALARM_ON_DELAY_ADDR; }
    QVariant alarm_delay_off_base() const override { return uio444::AI_ALARM_OFF_DELAY_ADDR; }

    // HostPanel
    void attach_client(ModbusClientPtr client, int unit_id, const QString &mode, int poll_ms) override;
    bool refresh_values(ModbusClientPtr client, const QVariant &unit_id, const QVariant &mode,
                        const QVariant &poll_ms) override;
    void detach_client() override;

    // Relays: nothing is sent unless connected.
    void _write_relay(int idx, bool checked);
    void _set_all_relays(bool state);
    // Every details request (the tick, the mode dialog closing) passes the
    // guard of the periodic requests.
    void _poll_details() override;
    // Both periodic requests pass this guard.
    bool polls_allowed() const;

    const int di_length = uio444::DI_LENGTH;
    QList<bool> relay_states;
    bool _write_guard_active = false;
    QScrollArea *scroll = nullptr;
    QLabel *title_label = nullptr;
    QList<QPushButton *> _relay_buttons;
    QPushButton *btn_all_on = nullptr;
    QPushButton *btn_all_off = nullptr;
    // The ten configuration buttons.
    QPushButton *btn_calibration = nullptr;
    QPushButton *btn_type = nullptr;
    QPushButton *btn_alarm = nullptr;
    QPushButton *btn_alarm_delay = nullptr;
    QPushButton *btn_ai_latched_alarm = nullptr;
    QPushButton *btn_baud = nullptr;

public Q_SLOTS:
    void _on_relay(const QList<bool> &bits);

Q_SIGNALS:
    void io_updated();
    void alarm_delay_updated(const QList<orlune::ChannelDelay> &configs);

    void _sig_write_relay(int index, bool state);
    void _sig_write_all_relays(bool state);
    void _sig_read_alarm_delay();
    void _sig_write_alarm_delay(const QList<orlune::ChannelDelay> &configs);
    void _sig_write_alarm_delay_single(int channel_index, int on_delay, int off_delay);

protected:
    PanelWorkerBase *create_worker() override;
    void connect_worker(PanelWorkerBase *worker) override;
    void _request_poll() override;
    void _before_refresh_restart() override;
    void on_outage_started() override;
    // While the take waits for an answer nothing shown is the module's: the
    // values, the sensor, alarm and input states unknown, the relays
    // taking no clicks until their first read-back.
    void show_values_unknown() override;
    void _after_analog_shown() override { Q_EMIT io_updated(); }
    void on_write_done(int operation, bool ok, const QString &message) override;
    // A block the module refused: named to the host; an analog block (the
    // alarm delays among them) is forgotten and shown unknown in its dialog,
    // a latch or detail read of the input side shows as the digital-input
    // mixin shows it.
    void on_read_refused(int block, const QString &message, CommFailureKind kind, const QString &read) override;
    void on_writes_gone(AttachmentEnd why) override { forget_pending_writes(why); }
    void closeEvent(QCloseEvent *event) override;

private:
    void build_ui();
    QWidget *build_ai_group();
    QWidget *build_di_group();
    QWidget *build_relay_group();
    void build_config_buttons(QGridLayout *grid);
    // The reads a new session starts with.
    void read_configuration();
    // The configuration but the offsets.
    void read_configuration_after_offsets();
    void set_relay_buttons(const QList<bool> &states, bool enabled);
};

} // namespace orlune
