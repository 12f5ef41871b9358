#pragma once
// The panel of the eight-output module (8DO): eight output toggle buttons,
// all on / all off, the high-speed outputs Y5-Y7 (mode, frequency, duty on
// every poll; an enable button per channel in mode 2; one configuration
// dialog kept per channel), the outputs' ON/OFF delays through the shared
// delay dialog, the communication settings, and the poll time and number of
// outputs on in a status bar.
//
// Link rules: every error its worker reports takes the panel into comm down
// at once (poll timer stopped, buttons disabled, comm_lost to the host each
// time); every output status it receives ends comm down and reports comm_ok,
// then io_updated. The high-speed accessors are bounded synchronous calls on
// the GUI thread through the panel's client; they never throw and return
// their error text.

#include "panels/common/digital_input_dialogs.h"
#include "panels/common/high_speed_output_block.h"
#include "panels/common/high_speed_output_dialogs.h"
#include "panels/common/output_module_panel.h"
#include "panels/common/panel_common.h"
#include "panels/digital/panel_8do_map.h"
#include "panels/digital/panel_8do_worker.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>

class QCloseEvent;
class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;

namespace orlune {

class Do8Panel : public OutputModulePanel<DigitalPanelBase>, public HsoTableAccess {
    Q_OBJECT
public:
    explicit Do8Panel(QWidget *parent = nullptr);
    ~Do8Panel() override;

    int module_uid() const override { return do8::MODULE_UID; }
    static QString module_title();

    // High-speed outputs (a channel name of the module's table; "Y7" where
    // one is left out).
    void _on_hso_status(const QList<HsoStatus> &all_status);
    void _open_hso_dialog() { _open_hso_dialog_for(do8::default_channel()); }

    const int start_address = do8::OUTPUT_COIL_ADDR;
    const int point_length = do8::OUTPUT_COUNT;

    QHash<QString, QPushButton *> hso_config_btns;
    // Per channel: "mode", "freq", "duty" value labels.
    QMap<QString, QHash<QString, QLabel *>> _hso_value_labels;
    QMap<QString, QPushButton *> hso_enable_btns;

protected:
    PanelWorkerBase *create_worker() override;
    void connect_worker(PanelWorkerBase *worker) override;

private:
    void build_ui();
    QGroupBox *io_panel();
};

} // namespace orlune
