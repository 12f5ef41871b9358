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
// (poll timer stopped, output buttons disabled, inputs dark, both counts
// unknown, error title, comm_lost to the host each time, with the worker's
// text). Only an output status ends the outage: it brings the online look
// back and reports comm_ok, then io_updated, with every output status.
// Input statuses only restyle the indicators. Polling never restarts by
// itself; the host's refresh or attach restarts it.
//
// Neither a detach nor closing the panel closes the delay and latch
// dialogs: the next attach feeds them again.

#include "panels/common/digital_input_dialogs.h"
#include "panels/common/digital_input_panel.h"
#include "panels/common/output_module_panel.h"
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

class Di24d24Panel : public OutputModulePanel<DigitalPanelBase>, public digital_input_panel {
    Q_OBJECT
public:
    explicit Di24d24Panel(QWidget *parent = nullptr);
    ~Di24d24Panel() override;

    int module_uid() const override { return di24do::MODULE_UID; }
    static QString module_title();
    static OutputPanelTraits traits();

    // ChannelHostPanel: where the latched-input dialog finds its registers.
    QHash<QString, int> panel_register_map() const override;
    QVariant digital_input_count() const override { return di_length; }
    QVariant latch_count() const override { return latch_channel_count; }

    // The delay dialog under the names this panel's callers use.
    void _open_alarm_delay_dialog() { _open_relay_delay_dialog(); }

    // HostPanel
    void attach_client(ModbusClientPtr client, int unit_id, const QString &mode, int poll_ms) override;
    void detach_client() override;

    Di24d24ModbusWorker *di24do_worker() const { return qobject_cast<Di24d24ModbusWorker *>(worker()); }

    // Worker results (GUI thread, current session only).
    void _apply_di_status(const QList<bool> &bits);
    void _apply_do_status(const QList<bool> &bits) { _apply_status(bits); }
    // digital_input_panel (latches only: this module has no counting inputs):
    // the latch results also go out to the panel's listeners.
    void _on_latch_inputs(const QList<bool> &bits) override;
    void _on_latch_counters(const QList<int> &counters) override;
    void update_active() override;
    void show_active_unknown() override;

    const int di_address = di24do::DI_STATUS_ADDR;
    const int do_address = di24do::DO_ADDR;
    const int di_length = di24do::DI_LENGTH;
    const int do_length = di24do::DO_LENGTH;
    const int latch_channel_count = di24do::DI_LENGTH;
    const int relay_channel_count = di24do::DO_LENGTH;

    QList<bool> inputs;
    QList<QLabel *> indicators;
    QGroupBox *input_group = nullptr;
    QGridLayout *di_grid = nullptr;
    QGridLayout *do_grid = nullptr;
    QPushButton *alarm_delay_btn = nullptr;
    QPushButton *latch_status_btn = nullptr;

Q_SIGNALS:
    void latch_inputs_updated(const QList<bool> &bits);
    void latch_counters_updated(const QList<int> &counters);
    // The reads that follow a good write (Di24d24ModbusWorker::read_back).
    void _sig_read_back();

protected:
    // Only an output status ends an outage of this module's.
    bool _latch_answers_end_poll_outage() const override { return false; }
    PanelWorkerBase *create_worker() override;
    void connect_worker(PanelWorkerBase *worker) override;
    void on_output_outage() override;
    // While the take waits for an answer the inputs show offline too.
    void show_values_unknown() override;
    // Its count names the inputs too: unknown with them.
    void show_inputs_while_held() override
    {
        show_inputs_offline();
        show_active_unknown();
    }
    void on_output_write_done(int operation, bool ok, const QString &message) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void build_ui();
    // The inputs beside the outputs, sharing the row's width.
    QWidget *io_panels();
    QGroupBox *di_panel();
    QGroupBox *do_panel();
    void show_input(int index, bool on);
    // Every input indicator in the look of an unknown state.
    void show_inputs_offline();
};

} // namespace orlune
