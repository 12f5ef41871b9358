#pragma once
// The 24-channel digital input module (24DI, module uid 3): its register
// map, its worker (the shared digital-input worker over this map) and its
// panel: 24 indicators in three columns of eight, the details of the
// counting inputs DI1, DI2, DI5 and DI6, mode and pulses-per-revolution
// writes, latched inputs and the communication settings.

#include "panels/common/digital_input_module_panel.h"
#include "panels/common/digital_input_worker.h"

class QGridLayout;
class QGroupBox;
class QPushButton;

namespace orlune {

namespace di24 {
inline constexpr int MODULE_UID = 3;
inline constexpr int DI_STATUS_ADDR = 0;          // discrete inputs 0-23: live states
inline constexpr int DI_LATCH_STATUS_ADDR = 200;  // discrete inputs 200-223: latched states
inline constexpr int LATCH_RESET_COIL_ADDR = 250; // coils 250-273: latch resets
inline constexpr int LATCH_COUNTER_ADDR = 250;    // input registers 250-273: latch counters
inline constexpr int COUNTER_RESET_COIL_ADDR = 800;  // coils 800-803: pulse-count resets, by offset
inline constexpr int DI_RPS_ADDR = 800;           // input registers 800-803: rev/s (signed), by offset
inline constexpr int DI_RPM_ADDR = 810;           // input registers 810-813: rev/min (signed), by offset
inline constexpr int DI_COUNTER_ADDR = 820;       // input registers 820 + 2 x offset: counts, low word first
inline constexpr int DI_MODE_ADDR = 800;          // holding registers 800-803: input modes, by offset
inline constexpr int DI_PPR_ADDR = 810;           // holding registers 810-813: pulses per revolution
inline constexpr int DI_PPR_MIN = 1;
inline constexpr int DI_PPR_MAX = 10000;
inline constexpr int DI_LENGTH = 24;
inline constexpr int ROWS_PER_COLUMN = 8;
// Counting inputs and their register offsets; in mode 0 each shows its own
// state, discrete input n - 1.
inline const QList<int> DI_MODE_CHANNELS{1, 2, 5, 6};
inline const QList<int> DI_MODE_OFFSETS{0, 1, 2, 3};
DiModuleMap module_map();
} // namespace di24

class Di24ModbusWorker : public DigitalInputWorker {
    Q_OBJECT
public:
    explicit Di24ModbusWorker(QObject *parent = nullptr);
};

class Di24Panel : public DigitalInputModulePanel {
    Q_OBJECT
public:
    explicit Di24Panel(QWidget *parent = nullptr);

    int module_uid() const override { return di24::MODULE_UID; }
    Di24ModbusWorker *di24_worker() const { return qobject_cast<Di24ModbusWorker *>(worker()); }
    static QString module_title();
    // The look of a tile whose input is not known (after a detach, a lost
    // link, or a short answer that did not carry it): a caption and a fixed style of their own, so that it never
    // reads as an input that is off.
    static QString reset_caption(int number);
    static QString reset_style();

protected:
    DigitalInputWorker *create_module_worker() override { return new Di24ModbusWorker; }
    void show_input(int index, bool on) override;
    // Looks as after a detach: not read, not off.
    void show_input_not_read(int index) override;
    void blank_readouts() override;

private:
    QGroupBox *di_panel();
};

} // namespace orlune
