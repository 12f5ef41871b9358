#pragma once
// The Qor Vek1 sensor module panel (module uid 13): up to four sensor rows
// (name with its register, value with its unit, status badge), laid out by
// the sensor type the module reports; the sensor type and the data type
// (integer or float values) dialogs; the communication settings.
//
// Link rule: the first worker failure of an outage stops polling and shows
// the error looks, and every row its value and input state unknown; every
// failure is reported to the host with comm_lost; every shown sample emits
// comm_ok. Polling restarts through the host's refresh or attach.
//
// GUI thread only; the worker lives in its own thread behind queued signals.

#include "panels/common/panel_common.h"
#include "panels/sensor/panel_qor_vek1_map.h"
#include "panels/sensor/panel_qor_vek1_worker.h"

#include <QVector>

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orlune {

namespace qor_vek1 {
class SensorConfigDialog;
class DataTypeDialog;
} // namespace qor_vek1

class QorVek1Panel : public PanelStatusBase {
    Q_OBJECT
public:
    // One sensor row; rows 1-3 have a separator line under them.
    struct SensorRow {
        QFrame *container = nullptr;
        QLabel *name_lbl = nullptr;
        QLabel *val_lbl = nullptr;
        QLabel *status_lbl = nullptr;
        QFrame *line = nullptr;
    };

    static constexpr int DEFAULT_POLL_MS = 500;
    static constexpr int MIN_POLL_MS = 50;

    explicit QorVek1Panel(QWidget *parent = nullptr);
    ~QorVek1Panel() override;

    int module_uid() const override { return qor_vek1::MODULE_UID; }

    // HostPanel
    void attach_client(ModbusClientPtr client, int unit_id, const QString &mode, int poll_ms) override;
    bool refresh_values(ModbusClientPtr client, const QVariant &unit_id, const QVariant &mode,
                        const QVariant &poll_ms) override;
    void detach_client() override;

    // ---- state
    int current_sensor_type = 0;
    // The module gave current_sensor_type (in this attachment, or in one
    // before it that reached the same module: the host's reconnect of the
    // same link and unit keeps it): only such a type is offered to the
    // sensor dialog as the module's, and only its rows show a type's
    // captions and units.
    bool sensor_type_known = false;
    bool is_float_mode = false;
    QTimer *poll_timer = nullptr;
    QorVek1Worker *sensor_worker() const;

    // ---- widgets
    QLabel *title_lbl = nullptr;
    QFrame *sensor_container = nullptr;
    QVBoxLayout *container_layout = nullptr;
    QVector<SensorRow> sensor_rows;
    QFrame *status_bar = nullptr;
    QPushButton *btn_sensor_cfg = nullptr;
    QPushButton *btn_data_type = nullptr;
    QPushButton *btn_baud = nullptr;

    // The open configuration dialogs (null when none is open).
    qor_vek1::SensorConfigDialog *sensor_dialog() const { return _sensor_dialog; }
    qor_vek1::DataTypeDialog *data_type_dialog() const { return _data_type_dialog; }

    // Texts shared with tests.
    static QString no_value_text();
    // An input badge whose state is not known (the link is lost).
    static QString unknown_input_text(int position);
    static QString unit_text(int sensor_type, int position);

    // ---- operations
    void _open_sensor_config();
    void _open_data_type();
    void _on_config_read(int type_val);
    void _update_layout_for_type(int type_val);
    void _update_ui_data(const SensorSample &data);
    void _trigger_poll();

Q_SIGNALS:
    void _sig_set_sensor_type(int sensor_type);
    void _sig_set_float_mode(bool use_float);

protected:
    PanelWorkerBase *create_worker() override;
    void connect_worker(PanelWorkerBase *worker) override;
    QTimer *_polling_timer() const override { return poll_timer; }
    LabelDefaults _label_defaults() const override;
    // While the link is lost no value or input state is the module's: every
    // row shows them unknown until the next sample. So too while a take
    // waits for the module's first answer.
    void on_outage_started() override;
    void show_values_unknown() override;
    void closeEvent(QCloseEvent *event) override;

private:
    void _init_ui();
    SensorRow _create_sensor_row(int index);
    QFrame *_build_status_bar();
    void set_row_visible(int index, bool visible);
    // The rows of current_sensor_type once the module gave a type in this
    // attachment; before, the four channels with their registers only.
    void _lay_out_rows();
    // The poll interval rule: at least 50 ms; 500 when unreadable.
    static int poll_interval(const QVariant &poll_ms);
    // At each worker session: keeps the type read for the module the panel
    // holds now (and hands it to the worker), forgets one of another module.
    void _take_type_of_module();
    // module_epoch() of the module current_sensor_type was read from.
    quint64 _type_epoch = 0;

    qor_vek1::SensorConfigDialog *_sensor_dialog = nullptr;
    qor_vek1::DataTypeDialog *_data_type_dialog = nullptr;
};

} // namespace orlune
