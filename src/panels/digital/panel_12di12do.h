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
#include "panels/common/output_module_panel.h"
#include "panels/digital/panel_12di12do_map.h"
#include "panels/digital/panel_12di12do_worker.h"

#include <QList>
#include <QMap>

class QBoxLayout;
class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace orlune {

class Dido12Panel : public OutputModulePanel<DigitalInputModulePanel> {
    Q_OBJECT
public:
    static constexpr int RELAY_ON_DELAY_ADDR = Dido12ModbusWorker::RELAY_ON_DELAY_ADDR;
    static constexpr int RELAY_OFF_DELAY_ADDR = Dido12ModbusWorker::RELAY_OFF_DELAY_ADDR;

    explicit Dido12Panel(QWidget *parent = nullptr);
    ~Dido12Panel() override;

    int module_uid() const override { return dido12::MODULE_UID; }
    static QString module_title();
    static OutputPanelTraits traits();
    Dido12ModbusWorker *dido12_worker() const { return qobject_cast<Dido12ModbusWorker *>(worker()); }

    // HostPanel
    void attach_client(ModbusClientPtr client, int unit_id, const QString &mode, int poll_ms) override;
    bool refresh_values(ModbusClientPtr client, const QVariant &unit_id, const QVariant &mode,
                        const QVariant &poll_ms) override;
    void detach_client() override;

    // The communication settings dialog; the details keep updating while
    // it is open.
    BaudParityDialog *_open_comm_settings();

    const int do_address = dido12::DO_CONTROL_ADDR;
    const int do_length = dido12::DO_LENGTH;
    // Indicator of input i + 1 at element i.
    QList<QLabel *> di_labels;
    QPushButton *delay_cfg_btn = nullptr;

protected:
    DigitalInputWorker *create_module_worker() override { return new Dido12ModbusWorker; }
    void connect_worker(PanelWorkerBase *worker) override;
    void show_input(int index, bool on) override;
    void blank_readouts() override;
    void on_output_write_done(int operation, bool ok, const QString &message) override;
    // The delay writes of this module's worker.
    bool is_delay_write(int operation) const override;

private:
    void build_ui();
    QWidget *io_panels();
    QGroupBox *di_panel();
    QGroupBox *do_panel();
    QBoxLayout *bottom_buttons();
    // After attach and refresh: details, latch counters, latched inputs, delays.
    void request_configuration();
    void close_config_dialogs();
};

} // namespace orlune
