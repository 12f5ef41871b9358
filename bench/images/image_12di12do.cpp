#include "module_images.h"

namespace orlune::bench {
namespace {

// Outputs follow the writes. Input 1 counts speed (60 pulses per
// revolution), input 2 counts pulses, input 5 is a plain input and input 6
// counts pulses; the plain inputs and the counters change once a second,
// and latches 3, 8 and 12 are set.
const ModuleImageRegistration reg{{
    5,
    "12DI/12DO I/O module",
    [](test::LoopbackDevice &dev, int unit) {
        set_default_comm_settings(dev, unit);
        dev.set_coils(0, QVector<bool>(12, false));
        QVector<bool> latched(12, false);
        latched[2] = latched[7] = latched[11] = true;
        dev.set_discrete(200, latched);
        dev.set_input(250, {0, 0, 4, 0, 0, 0, 0, 9, 0, 0, 0, 27});
        dev.set_holding(800, {1, 2, 0, 2});
        dev.set_holding(810, {60, 1, 1, 10});
        QVector<quint16> on(12), off(12);
        for (int i = 0; i < 12; ++i) {
            on[i] = static_cast<quint16>(10 * (i + 1));
            off[i] = static_cast<quint16>(5 * (i + 1));
        }
        dev.set_holding(400, on);
        dev.set_holding(450, off);
    },
    [](test::LoopbackDevice &dev, int tick) {
        QVector<bool> inputs(12);
        for (int i = 0; i < 12; ++i)
            inputs[i] = (tick + i) % (i % 4 + 2) == 0;
        dev.set_discrete(0, inputs);
        dev.set_input(800, {static_cast<quint16>(tick % 50)});
        dev.set_input(810, {static_cast<quint16>((tick % 50) * 60)});
        const quint32 count2 = static_cast<quint32>(tick) * 11u;
        const quint32 count6 = 70000u + static_cast<quint32>(tick) * 3u;
        dev.set_input(822, {static_cast<quint16>(count2 & 0xFFFF), static_cast<quint16>(count2 >> 16)});
        dev.set_input(826, {static_cast<quint16>(count6 & 0xFFFF), static_cast<quint16>(count6 >> 16)});
    },
}};

} // namespace
} // namespace orlune::bench
