#pragma once
// The eight-channel digital input module (8DI, module uid 7): its register
// map, its worker (the shared digital-input worker over this map) and its
// panel: eight input indicators, the details of the counting inputs DI1 and
// DI2, mode and pulses-per-revolution writes, latched inputs and the
// communication settings.

#include "panels/common/digital_input_module_panel.h"
#include "panels/common/digital_input_worker.h"

namespace orlune {

namespace di8 {
inline constexpr int MODULE_UID = 7;
inline constexpr int DI_STATUS_ADDR = 0;          // discrete inputs 0-7: live states
inline constexpr int DI_LATCH_STATUS_ADDR = 200;  // discrete inputs 200-207: latched states
inline constexpr int LATCH_RESET_COIL_ADDR = 250; // coils 250-257: latch resets
inline constexpr int LATCH_COUNTER_ADDR = 250;    // input registers 250-257: latch counters
inline constexpr int COUNTER_RESET_COIL_ADDR = 800;  // coils 800/801: pulse-count resets
inline constexpr int DI_RPS_ADDR = 800;           // input registers 800/801: rev/s (signed)
inline constexpr int DI_RPM_ADDR = 810;           // input registers 810/811: rev/min (signed)
inline constexpr int DI_COUNTER_ADDR = 820;       // input registers 820-823: counts, low word first
inline constexpr int DI_MODE_ADDR = 800;          // holding registers 800/801: input modes
inline constexpr int DI_PPR_ADDR = 810;           // holding registers 810/811: pulses per revolution
inline constexpr int DI_PPR_MIN = 1;
inline constexpr int DI_PPR_MAX = 10000;
inline constexpr int DI_LENGTH = 8;
// The response time-out an attach gives the shared client, in seconds.
inline constexpr double ATTACH_TIMEOUT_S = 2.0;
DiModuleMap module_map();
} // namespace di8

class Di8ModbusWorker : public DigitalInputWorker {
    Q_OBJECT
public:
    explicit Di8ModbusWorker(QObject *parent = nullptr);
};

class Di8Panel : public DigitalInputModulePanel {
    Q_OBJECT
public:
    explicit Di8Panel(QWidget *parent = nullptr);

    int module_uid() const override { return di8::MODULE_UID; }
    Di8ModbusWorker *di8_worker() const { return qobject_cast<Di8ModbusWorker *>(worker()); }
    static QString module_title();


protected:
    DigitalInputWorker *create_module_worker() override { return new Di8ModbusWorker; }

};

} // namespace orlune
