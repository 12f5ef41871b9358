/*
 * Describes an 8DI module with fixed modes and latches from setup, and inputs, speed and count
 * derived from each tick.
 */
#include "module_images.h"

namespace orlune::bench {
namespace {

// DI1 measures speed, DI2 counts; the inputs walk a lit bit along the row.
const ModuleImageRegistration reg{{
    7,
    "8DI input module",
    [](test::LoopbackDevice &dev, int unit) {
        set_default_comm_settings(dev, unit);
        dev.set_holding(800, {1, 2});
        dev.set_holding(810, {60, 100});
        dev.set_discrete(200, {false, true, false, false, true, false, false, false});
        dev.set_input(250, {0, 3, 0, 0, 1, 0, 0, 0});
    },
    [](test::LoopbackDevice &dev, int tick) {
        QVector<bool> bits(8, false);
        bits[tick % 8] = true;
        // Three places ahead of the walking bit, so clearing it on odd ticks never puts that bit
        // out. Tick 6 lights indexes 6 and 1.
        bits[(tick + 3) % 8] = tick % 2 == 0;
        dev.set_discrete(0, bits);
        dev.set_input(800, {static_cast<quint16>(10 + tick % 5), 0});
        dev.set_input(810, {static_cast<quint16>(600 + 60 * (tick % 5)), 0});
        dev.set_input(820, {0, 0, static_cast<quint16>(tick * 3), 0});
    },
}};

} // namespace
} // namespace orlune::bench
