#pragma once
// The two-channel digital input module (2DI, module uid 14): its register
// map, its worker (the shared digital-input worker over this map) and its
// panel: two input indicators, the details of both counting inputs, mode
// and pulses-per-revolution writes, latched inputs and the communication
// settings, over DigitalInputModulePanel with the module's own rules.

#include "panels/common/digital_input_module_panel.h"
#include "panels/common/digital_input_worker.h"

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
inline constexpr int DETAIL_POLL_MS = DigitalInputModulePanel::DETAIL_POLL_MS;
inline constexpr int COIL_PULSE_MS = 50;
DiModuleMap module_map();
} // namespace di2

// The shared digital-input worker over the 2DI map.
class Di2ModbusWorker : public DigitalInputWorker {
    Q_OBJECT
public:
    explicit Di2ModbusWorker(QObject *parent = nullptr);
};

class Di2Panel : public DigitalInputModulePanel {
    Q_OBJECT
public:
    explicit Di2Panel(QWidget *parent = nullptr);

    int module_uid() const override { return di2::MODULE_UID; }
    Di2ModbusWorker *di2_worker() const { return qobject_cast<Di2ModbusWorker *>(worker()); }
    static QString module_title();

    const int latch_channel_count = di2::DI_LENGTH;

protected:
    DigitalInputWorker *create_module_worker() override { return new Di2ModbusWorker; }

};

} // namespace orlune
