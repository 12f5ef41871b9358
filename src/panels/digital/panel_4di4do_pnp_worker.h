#pragma once
// Bus worker of the four-input four-output PNP module: the 4DI/4DO worker
// (inputs and outputs read alternately, details of DI1/DI2, latches, latch
// and counter resets, modes, pulses per revolution, output ON/OFF delays)
// plus a status pass over the high-speed outputs Y1-Y3 on request.
//
// The status pass (poll_hso_status) reads each channel's mode, frequency
// and duty, and its enable coil in mode 2 only. A refused value is left
// out and named with read_refused (hso::STATUS_READ_TAG); a pass that meets no answer at all emits nothing and reports nothing:
// the main poll reports the link. It has its own in-flight flag, shared
// with the panel like the details flag, so status requests never pile up
// behind a long delay write.
//
// A mode or pulses-per-revolution write that fails on the bus emits
// comm_error before its write_done, like an output write.

#include "panels/common/high_speed_output.h"
#include "panels/digital/panel_4di4do_pnp_map.h"
#include "panels/digital/panel_4di4do_worker.h"

#include <atomic>
#include <memory>

namespace orlune {

class Di4DoPnpWorker : public Di4DoWorker {
    Q_OBJECT
public:
    explicit Di4DoPnpWorker(QObject *parent = nullptr);

    // Shared with the panel: set when it asks for a status pass, cleared
    // when the pass ends.
    void set_hso_flag(std::shared_ptr<std::atomic_bool> flag) { _hso_in_flight = std::move(flag); }

public Q_SLOTS:
    void poll_hso_status();

Q_SIGNALS:
    // One record per channel, Y1 first.
    void hso_status_ready(const QList<orlune::HsoStatus> &status);

private:
    HsoStatusPoll _hso;
    std::shared_ptr<std::atomic_bool> _hso_in_flight;
};

} // namespace orlune
