#include "module_images.h"

namespace orlune::bench {
namespace {

// DI1 plain input, DI2 speed, DI5 counter, DI6 an undefined mode; a lit
// bit walks along the 24 inputs.
const ModuleImageRegistration reg{{
    3,
    "24DI input module",
    [](test::LoopbackDevice &dev, int unit) {
        set_default_comm_settings(dev, unit);
        dev.set_holding(800, {0, 1, 2, 3});
        dev.set_holding(810, {1, 60, 100, 1});
        QVector<bool> latched(24, false);
        latched[4] = latched[17] = true;
        dev.set_discrete(200, latched);
        QVector<quint16> counters(24, 0);
        counters[4] = 2;
        counters[17] = 5;
        dev.set_input(250, counters);
    },
    [](test::LoopbackDevice &dev, int tick) {
        QVector<bool> bits(24, false);
        bits[tick % 24] = true;
        bits[0] = tick % 2 == 0;
        dev.set_discrete(0, bits);
        dev.set_input(800, {0, static_cast<quint16>(20 + tick % 5), 0, 0});
        dev.set_input(810, {0, static_cast<quint16>(1200 + 60 * (tick % 5)), 0, 0});
        dev.set_input(820, {0, 0, 0, 0, static_cast<quint16>(tick * 5), 0, 0, 0});
    },
}};

} // namespace
} // namespace orlune::bench
