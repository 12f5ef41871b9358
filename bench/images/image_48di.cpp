/*
 * Describes a 48DI module: setup writes the fixed modes, latches and counters once, and each tick
 * recomputes the moving inputs and measurements from the tick number.
 */
#include "module_images.h"

namespace orlune::bench {
namespace {

// Input 25 plain input, 26 speed, 29 counter, 30 plain input; two lit bits
// walk along the 48 inputs.
const ModuleImageRegistration reg{{
    2,
    "48DI input module",
    [](test::LoopbackDevice &dev, int unit) {
        set_default_comm_settings(dev, unit);
        dev.set_holding(800, {0, 1, 2, 0});
        dev.set_holding(810, {1, 60, 100, 1});
        QVector<bool> latched(48, false);
        latched[2] = latched[40] = true;
        dev.set_discrete(200, latched);
        QVector<quint16> counters(48, 0);
        // Nonzero counters sit at the same indexes as the set latches, 2 and 40.
        counters[2] = 1;
        counters[40] = 4;
        dev.set_input(250, counters);
    },
    [](test::LoopbackDevice &dev, int tick) {
        QVector<bool> bits(48, false);
        bits[tick % 48] = true;
        bits[(tick + 24) % 48] = true;
        // Written after the walk so that it wins. The walk lights index 24 only on even ticks, so
        // no walking bit is lost.
        bits[24] = tick % 2 == 0;
        dev.set_discrete(0, bits);
        dev.set_input(800, {0, static_cast<quint16>(30 + tick % 5), 0, 0});
        dev.set_input(810, {0, static_cast<quint16>(1800 + 60 * (tick % 5)), 0, 0});
        dev.set_input(820, {0, 0, 0, 0, static_cast<quint16>(tick * 2), 0, 0, 0});
    },
}};

} // namespace
} // namespace orlune::bench
