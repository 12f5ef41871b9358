#pragma once
// The panel of the two-output module (2DO): two output toggle buttons, all
// on / all off, output Y2's high-speed block (mode, frequency, duty, and the
// enable button in mode 2), the Y2 configuration dialog, the outputs' ON/OFF
// delays through the shared delay dialog and the communication settings.
//
// The panel is a DigitalPanelBase (attach, refresh, detach, poll gating,
// sessions, worker lifecycle, communication settings dialog) and hosts the
// shared delay dialog (AlarmDelayHost); its high-speed block hosts the Y2
// dialog. Its link rules: every error its worker reports takes it
// into comm down at once (poll timer stopped, buttons disabled, comm_lost to
// the host each time), and every output status it receives ends comm down
// and reports comm_ok, then io_updated.
//
// The Y2 accessors (read_hso_config, write_hso_config, read_hso_enable,
// write_hso_enable) go out from the panel's worker and hand their outcome
// back on the GUI thread (HsoOutputBlock); they never throw.

#include "panels/common/digital_input_dialogs.h"
#include "panels/common/high_speed_output_block.h"
#include "panels/common/high_speed_output_dialogs.h"
#include "panels/common/output_module_panel.h"
#include "panels/common/panel_common.h"
#include "panels/digital/panel_2do_map.h"
#include "panels/digital/panel_2do_worker.h"

#include <QHash>
#include <QList>
#include <QPointer>

class QCloseEvent;
class QGridLayout;
class QLabel;
class QPushButton;

namespace orlune {

class Do2Panel;

// The Y2 configuration dialog: the shared dialog bound to the 2DO's Y2.
class Y2HsoConfigDialog : public HsoConfigDialog {
    Q_OBJECT
public:
    explicit Y2HsoConfigDialog(Do2Panel *panel);
    static HsoDialogSetup y2_setup();
};

class Do2Panel : public OutputModulePanel<DigitalPanelBase> {
    Q_OBJECT
public:
    explicit Do2Panel(QWidget *parent = nullptr);
    ~Do2Panel() override;

    int module_uid() const override { return do2::MODULE_UID; }
    static QString module_title();
    static OutputPanelTraits traits();

    // Y2 high-speed output, through the shared high-speed block.
    void _on_y2_status(const Y2HsoStatus &status) { _hso->apply_status({status}, link_up()); }
    void _on_y2_enable_clicked() { _hso->on_enable_clicked(_y2.name); }
    void _open_hso_dialog();
    bool y2_enabled() const { return _hso->enabled.value(_y2.name); }
    // The Y2 accessors; the Y2 dialog reads and writes through the block.
    void read_hso_config(QObject *receiver, HsoDialogHost::Done done)
    {
        _hso->read_hso_config(_y2.name, true, receiver, std::move(done));
    }
    void write_hso_config(qint64 mode, qint64 freq_hz, qint64 duty_raw, QObject *receiver, HsoDialogHost::Done done)
    {
        _hso->write_hso_config(_y2.name, mode, freq_hz, duty_raw, receiver, std::move(done));
    }
    void read_hso_enable(QObject *receiver, HsoDialogHost::Done done)
    {
        _hso->read_hso_enable(_y2.name, receiver, std::move(done));
    }
    void write_hso_enable(bool state, QObject *receiver, HsoDialogHost::Done done)
    {
        _hso->write_hso_enable(_y2.name, state, receiver, std::move(done));
    }
    Y2HsoConfigDialog *hso_dialog() const { return qobject_cast<Y2HsoConfigDialog *>(_hso->dialog(_y2.name)); }
    HsoOutputBlock *hso_block() const { return _hso; }

    const int start_address = do2::OUTPUT_COIL_ADDR;
    const int point_length = do2::OUTPUT_COUNT;

    QPushButton *y2_enable_btn = nullptr;
    QPushButton *hso_btn = nullptr;
    // Y2 value labels by what they show: "mode", "freq", "duty".
    QHash<QString, QLabel *> _hso_value_labels;

protected:
    PanelWorkerBase *create_worker() override { return new Do2ModbusWorker; }
    void connect_worker(PanelWorkerBase *worker) override;
    void on_timing(double ms) override { Q_UNUSED(ms); }

private:
    QLayout *y2_column();

    HsoChannelEntry _y2;
    // Y2's values, enable button and dialog.
    HsoOutputBlock *_hso = nullptr;
};

} // namespace orlune
