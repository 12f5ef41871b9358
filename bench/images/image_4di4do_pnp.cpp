#include "module_images.h"

namespace orlune::bench {
namespace {

// Outputs follow the writes. Input 1 counts speed (60 pulses per
// revolution), input 2 counts pulses; both and the plain inputs change once
// a second, and latches 1 and 3 are set. Y1 runs PWM at 1 kHz / 50 %, Y2
// waits for its enable (mode 2, 100 kHz / 25 %, coil on), Y3 is a normal
// output.
const ModuleImageRegistration reg{{
    29,
    "4DI/4DO PNP module",
    [](test::LoopbackDevice &dev, int unit) {
        set_default_comm_settings(dev, unit);
        dev.set_coils(0, {false, false, false, false});
        dev.set_discrete(200, {true, false, true, false});
        dev.set_input(250, {4, 0, 9, 0});
        dev.set_holding(800, {1, 2});
        dev.set_holding(810, {60, 1});
        dev.set_holding(400, {10, 20, 30, 40});
        dev.set_holding(450, {5, 15, 25, 35});
        dev.set_holding(500, {1, 2, 0});
        dev.set_holding(510, {1000, 0, 34464, 1, 0, 0});
        dev.set_holding(530, {500, 250, 0});
        dev.set_coils(500, {false, true, false});
    },
    [](test::LoopbackDevice &dev, int tick) {
        dev.set_discrete(0, {tick % 2 == 0, tick % 3 == 0, tick % 4 == 0, tick % 5 == 0});
        dev.set_input(800, {static_cast<quint16>(tick % 50)});
        dev.set_input(810, {static_cast<quint16>((tick % 50) * 60)});
        dev.set_input(822, {static_cast<quint16>(tick * 7), 0});
    },
}};

} // namespace
} // namespace orlune::bench
