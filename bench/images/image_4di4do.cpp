#include "module_images.h"

namespace orlune::bench {
namespace {

// Relays follow the writes. Input 1 counts speed (60 pulses per
// revolution), input 2 counts pulses; both and the plain inputs change once
// a second, and latches 2 and 4 are set.
const ModuleImageRegistration reg{{
    6,
    "4DI/4DO I/O module",
    [](test::LoopbackDevice &dev, int unit) {
        set_default_comm_settings(dev, unit);
        dev.set_coils(0, {false, false, false, false});
        dev.set_discrete(200, {false, true, false, true});
        dev.set_input(250, {0, 3, 0, 12});
        dev.set_holding(800, {1, 2});
        dev.set_holding(810, {60, 1});
        dev.set_holding(400, {10, 20, 30, 40});
        dev.set_holding(450, {5, 15, 25, 35});
    },
    [](test::LoopbackDevice &dev, int tick) {
        dev.set_discrete(0, {tick % 2 == 0, tick % 3 == 0, tick % 4 == 0, tick % 5 == 0});
        dev.set_input(800, {static_cast<quint16>(tick % 50)});
        dev.set_input(810, {static_cast<quint16>((tick % 50) * 60)});
        dev.set_input(822, {static_cast<quint16>(tick * 11), 0});
    },
}};

} // namespace
} // namespace orlune::bench
