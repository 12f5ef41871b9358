#pragma once
// The panel of the 24-output module (24DO): one toggle button per output,
// all on / all off, the outputs' ON/OFF delays through the shared delay
// dialog, and the module's communication settings.
//
// The panel is a DigitalPanelBase (attach, refresh, detach, poll gating,
// sessions, worker lifecycle, communication settings dialog) and hosts the
// shared delay dialog (AlarmDelayHost). Its link rules: every error its
// worker reports takes it into comm down at once (poll timer stopped,
// buttons disabled, the count of outputs on unknown, comm_lost to the host
// each time), and every output status it receives ends comm down and
// reports comm_ok.
//
// A button shows what the user clicked until the read-back that follows the
// write confirms or corrects it; the panel sets buttons itself only with
// their signals blocked, so only a user's click writes.

#include "panels/common/digital_input_dialogs.h"
#include "panels/common/output_module_panel.h"
#include "panels/common/panel_common.h"
#include "panels/digital/panel_24do_map.h"
#include "panels/digital/panel_24do_worker.h"
#include "panels/common/panel_helpers.h"

namespace orlune {

class Do24Panel : public OutputModulePanel<DigitalPanelBase> {
    Q_OBJECT
public:
    explicit Do24Panel(QWidget *parent = nullptr);
    ~Do24Panel() override;

    int module_uid() const override { return do24::MODULE_UID; }
    static QString module_title();

    const int start_address = do24::OUTPUT_COIL_ADDR;
    const int point_length = do24::OUTPUT_COUNT;

protected:
    PanelWorkerBase *create_worker() override { return new Do24ModbusWorker; }
    void connect_worker(PanelWorkerBase *worker) override;
};

} // namespace orlune
