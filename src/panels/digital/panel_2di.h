#pragma once
// The two-channel digital input module (2DI): its register map, the bus
// worker that polls the input states, modes, speeds and pulse counts and
// writes modes, pulses per revolution and latch resets, and the panel that
// shows the inputs.
//
// The panel is a DigitalPanelBase (attach, refresh, detach, poll gating,
// sessions, worker lifecycle, communication settings) with the digital-input
// mixin; the worker is a PanelWorkerBase.

#include "panels/common/digital_input_panel.h"
#include "panels/common/digital_input_worker.h"
#include "panels/common/panel_common.h"
#include "panels/common/panel_worker_base.h"

#include <QList>
#include <QMap>

#include <atomic>
#include <memory>

class QGroupBox;
class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace orlune {

namespace di2 {
inline constexpr int MODULE_UID = 14;
inline constexpr int DI_STATUS_ADDR = 0;          // discrete inputs: live states
inline constexpr int DI_LATCH_STATUS_ADDR = 200;  // discrete inputs: latched states
inline constexpr int LATCH_RESET_COIL_ADDR = 250; // coils: latch resets
inline constexpr int LATCH_COUNTER_ADDR = 250;    // input registers: latch counters
inline constexpr int COUNTER_RESET_COIL_ADDR = 800;  // coils: pulse-count resets
inline constexpr int DI_RPS_ADDR = 800;           // input registers: rev/s (signed)
inline constexpr int DI_RPM_ADDR = 810;           // input registers: rev/min (signed)
inline constexpr int DI_COUNTER_ADDR = 820;       // input registers: 32-bit counts, low word first
inline constexpr int DI_MODE_ADDR = 800;          // holding registers: input modes
inline constexpr int DI_PPR_ADDR = 810;           // holding registers: pulses per revolution
inline constexpr int DI_PPR_MIN = 1;
inline constexpr int DI_PPR_MAX = 10000;
inline constexpr int DI_LENGTH = 2;
inline constexpr int DETAIL_POLL_MS = 2000;
inline constexpr int COIL_PULSE_MS = 50;
DiModuleMap module_map();
} // namespace di2

// The shared digital-input worker over the 2DI map.
class Di2ModbusWorker : public DigitalInputWorker {
    Q_OBJECT
public:
    explicit Di2ModbusWorker(QObject *parent = nullptr);
};

class Di2Panel : public DigitalPanelBase, public digital_input_panel {
    Q_OBJECT
public:
    explicit Di2Panel(QWidget *parent = nullptr);
    ~Di2Panel() override;

    int module_uid() const override { return di2::MODULE_UID; }

    // ChannelHostPanel: the module's register map and counts.
    QHash<QString, int> panel_register_map() const override;
    QVariant digital_input_count() const override { return di_length; }
    QVariant latch_count() const override { return latch_channel_count; }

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

    // HostPanel
    void attach_client(ModbusClientPtr client, int unit_id, const QString &mode, int poll_ms) override;
    void detach_client() override;
    void stop_polling() override;
    void resume_polling() override;

    Di2ModbusWorker *di2_worker() const { return qobject_cast<Di2ModbusWorker *>(worker()); }
    // Detail-timer tick: ask for details while online.
    void _poll_di_details();
    // New input states from the status poll.
    void _apply_di_status(const QList<bool> &bits);

    const int di_address = di2::DI_STATUS_ADDR;
    const int di_length = di2::DI_LENGTH;
    const int latch_channel_count = di2::DI_LENGTH;
    QList<bool> inputs;
    QTimer *_detail_timer = nullptr;
    QMap<int, QLabel *> di_status_labels;
    QLabel *brand_label = nullptr;
    QLabel *title_label = nullptr;
    QGroupBox *input_group = nullptr;
    QPushButton *di1_mode_btn = nullptr;
    QPushButton *di2_mode_btn = nullptr;
    QPushButton *reset_counter_btn = nullptr;
    QPushButton *latch_input_btn = nullptr;
    QPushButton *baudpar_btn = nullptr;

    static QString module_title();

Q_SIGNALS:
    void io_updated();
    void _sig_poll_details();
    void _sig_write_di_mode(int reg_offset, int mode_value);
    void _sig_write_di_ppr(int reg_offset, int ppr_value);
    void _sig_read_latch_inputs();
    void _sig_read_latch_counters();
    void _sig_write_latch_reset(int index);

protected:
    PanelWorkerBase *create_worker() override;
    void connect_worker(PanelWorkerBase *worker) override;
    void _before_refresh_restart() override;
    void stop_extra_timers() override;
    void _resume_after_settings_dialog() override;
    void on_write_done(int operation, bool ok, const QString &message) override;

private:
    void build_ui();
    QGroupBox *di_panel();
    void _legend_row(QVBoxLayout *layout);
    QLayout *bottom_buttons();
    std::shared_ptr<std::atomic_bool> _details_in_flight;
};

} // namespace orlune
