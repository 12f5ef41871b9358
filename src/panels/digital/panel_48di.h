#pragma once
// The 48-channel digital input module (48DI, module uid 2): its register
// map, its worker (the shared digital-input worker over this map) and its
// panel: 48 indicators in six rows of eight inside a scroll area with the
// shared scroll hint, the details of the counting inputs 25, 26, 29 and 30,
// mode and pulses-per-revolution writes, latched inputs and the
// communication settings.

#include "panels/common/digital_input_module_panel.h"
#include "panels/common/digital_input_worker.h"

class QGridLayout;
class QGroupBox;
class QPushButton;
class QScrollArea;

namespace orlune {

class ScrollHintOverlay;

namespace di48 {
inline constexpr int MODULE_UID = 2;
inline constexpr int DI_STATUS_ADDR = 0;          // discrete inputs 0-47: live states
inline constexpr int DI_LATCH_STATUS_ADDR = 200;  // discrete inputs 200-247: latched states
inline constexpr int LATCH_RESET_COIL_ADDR = 250; // coils 250-297: latch resets
inline constexpr int LATCH_COUNTER_ADDR = 250;    // input registers 250-297: latch counters
inline constexpr int COUNTER_RESET_COIL_ADDR = 800;  // coils 800-803: pulse-count resets, by offset
inline constexpr int DI_RPS_ADDR = 800;           // input registers 800-803: rev/s (signed), by offset
inline constexpr int DI_RPM_ADDR = 810;           // input registers 810-813: rev/min (signed), by offset
inline constexpr int DI_COUNTER_ADDR = 820;       // input registers 820 + 2 x offset: counts, low word first
inline constexpr int DI_MODE_ADDR = 800;          // holding registers 800-803: input modes, by offset
inline constexpr int DI_PPR_ADDR = 810;           // holding registers 810-813: pulses per revolution
inline constexpr int DI_PPR_MIN = 1;
inline constexpr int DI_PPR_MAX = 10000;
inline constexpr int DI_LENGTH = 48;
inline constexpr int INDICATORS_PER_ROW = 8;
// Counting inputs and their register offsets; in mode 0 each shows its own
// state, discrete input n - 1 (24, 25, 28, 29).
inline const QList<int> DI_MODE_CHANNELS{25, 26, 29, 30};
inline const QList<int> DI_MODE_OFFSETS{0, 1, 2, 3};
DiModuleMap module_map();
} // namespace di48

class Di48ModbusWorker : public DigitalInputWorker {
    Q_OBJECT
public:
    explicit Di48ModbusWorker(QObject *parent = nullptr);
};

class Di48Panel : public DigitalInputModulePanel {
    Q_OBJECT
public:
    explicit Di48Panel(QWidget *parent = nullptr);

    int module_uid() const override { return di48::MODULE_UID; }
    Di48ModbusWorker *di48_worker() const { return qobject_cast<Di48ModbusWorker *>(worker()); }
    static QString module_title();

    QScrollArea *_di_scroll = nullptr;
    ScrollHintOverlay *_di_scroll_overlay = nullptr;

protected:
    DigitalInputWorker *create_module_worker() override { return new Di48ModbusWorker; }
    void show_input(int index, bool on) override;
    void blank_readouts() override;

private:
    QGroupBox *io_panel();
};

} // namespace orlune
