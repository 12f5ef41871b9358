#pragma once
// The panel of the four-input four-output PNP module: the 4DI/4DO panel
// (inputs with the DI1/DI2 details, four outputs switched one by one or all
// at once, latched inputs, counter resets, output ON/OFF delays,
// communication settings) on a page with the inputs above the outputs, plus
// the high-speed outputs Y1-Y3: mode, frequency and duty with an enable
// button in mode 2, refreshed on the 2000 ms detail tick, and one
// configuration dialog per channel.
//
// Link rules are the 4DI/4DO panel's: every worker error reaches the host as
// comm_lost; the first of an outage stops the timers, shows the input
// states unknown until the next ones and disables the output and, here,
// the enable buttons. A detach closes the latch, delay and
// high-speed dialogs, hides the enable buttons and blanks Y1-Y3; an attach
// on a connected panel runs that detach first, while one during an outage
// (or after a refresh that failed) keeps the dialogs and Y1-Y3 as they are.
//
// The high-speed accessors are bounded synchronous calls on the panel's
// client in the GUI thread; they never throw and return their error text
// (empty on success). Without a client they say so first; an unknown
// channel is refused before any request.

#include "panels/common/high_speed_output_block.h"
#include "panels/common/high_speed_output_dialogs.h"
#include "panels/digital/panel_4di4do.h"
#include "panels/digital/panel_4di4do_pnp_map.h"
#include "panels/digital/panel_4di4do_pnp_worker.h"

#include <atomic>
#include <memory>

namespace orlune {

class Dido4PnpPanel;

// The configuration dialogs of the three channels (the module's own
// namespace: the 2DO module has a Y2 of its own).
namespace pnp4 {

class Y1HsoConfigDialog : public HsoConfigDialog {
    Q_OBJECT
public:
    explicit Y1HsoConfigDialog(Dido4PnpPanel *panel);
};
class Y2HsoConfigDialog : public HsoConfigDialog {
    Q_OBJECT
public:
    explicit Y2HsoConfigDialog(Dido4PnpPanel *panel);
};
class Y3HsoConfigDialog : public HsoConfigDialog {
    Q_OBJECT
public:
    explicit Y3HsoConfigDialog(Dido4PnpPanel *panel);
};

} // namespace pnp4

class Dido4PnpPanel : public Dido4Panel, public HsoTableAccess {
    Q_OBJECT
public:
    explicit Dido4PnpPanel(QWidget *parent = nullptr);
    ~Dido4PnpPanel() override;

    int module_uid() const override { return pnp4::MODULE_UID; }
    static QString module_title();

    void detach_client() override;
    void _emit_poll_details() override;

    // High-speed outputs.
    void _open_y1_hso_dialog() { _open_hso_dialog_for(QStringLiteral("Y1")); }
    void _open_y2_hso_dialog() { _open_hso_dialog_for(QStringLiteral("Y2")); }
    void _open_y3_hso_dialog() { _open_hso_dialog_for(QStringLiteral("Y3")); }

Q_SIGNALS:
    void _sig_poll_hso_status();

protected:
    Di4DoWorker *make_di4do_worker() override;
    void connect_worker(PanelWorkerBase *worker) override;
    void on_outage_started() override;
    // The take's waiting look covers the high-speed table too.
    void show_values_unknown() override;
    void show_values_held() override;
    void closeEvent(QCloseEvent *event) override;

private:
    std::shared_ptr<std::atomic_bool> _hso_in_flight;
};

} // namespace orlune
