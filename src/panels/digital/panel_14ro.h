#pragma once
// The panel of the 14-relay output module: 14 relay buttons in two rows of
// seven, all on / all off, the poll time and the number of relays on, and
// the communication settings. It is the 8DO's output part without delays
// or high-speed outputs.
//
// Link rules: every error its worker reports takes the panel down at once
// (poll timer stopped, relay buttons disabled, the count of relays on
// unknown, error title, comm_lost to the host each time, with the worker's
// text). Every relay status ends the outage and reports comm_ok, then
// io_updated. Polling never restarts by itself; the host's refresh or
// attach restarts it. Closing the panel ends its worker thread; a later
// attach builds a new worker.

#include "panels/common/output_module_panel.h"
#include "panels/common/panel_common.h"
#include "panels/digital/panel_14ro_map.h"
#include "panels/digital/panel_14ro_worker.h"

namespace orlune {

class Ro14Panel : public OutputModulePanel<DigitalPanelBase> {
    Q_OBJECT
public:
    explicit Ro14Panel(QWidget *parent = nullptr);
    ~Ro14Panel() override;

    int module_uid() const override { return ro14::MODULE_UID; }
    static QString module_title();
    static OutputPanelTraits traits();

    const int start_address = ro14::OUTPUT_COIL_ADDR;
    const int point_length = ro14::OUTPUT_COUNT;

protected:
    PanelWorkerBase *create_worker() override { return new Ro14ModbusWorker; }
    void connect_worker(PanelWorkerBase *worker) override;
};

} // namespace orlune
