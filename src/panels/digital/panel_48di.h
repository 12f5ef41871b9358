#pragma once
// The 48-channel digital input module (48DI, module uid 2): its register
// map, its worker (the shared digital-input worker over this map) and its
// panel: 48 indicators in six rows of eight inside a scroll area with the
// shared scroll hint, the details of the counting inputs 25, 26, 29 and 30,
// mode and pulses-per-revolution writes, latched inputs and the
// communication settings.

#include "panels/common/digital_input_module_panel.h"
#include "panels/common/digital_input_worker.h"
#include "panels/digital/panel_24di.h"

class QGridLayout;
class QGroupBox;
class QPushButton;
class QScrollArea;

namespace orlune {

class ScrollHintOverlay;

namespace di48 {
inline constexpr int MODULE_UID = 2;
// The 24DI's register layout, over 48 inputs.
using di24::DI_STATUS_ADDR, di24::DI_LATCH_STATUS_ADDR, di24::LATCH_RESET_COIL_ADDR, di24::LATCH_COUNTER_ADDR,
    di24::COUNTER_RESET_COIL_ADDR, di24::DI_RPS_ADDR, di24::DI_RPM_ADDR, di24::DI_COUNTER_ADDR, di24::DI_MODE_ADDR,
    di24::DI_PPR_ADDR, di24::DI_PPR_MIN, di24::DI_PPR_MAX;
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
