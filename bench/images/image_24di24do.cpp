#include "module_images.h"

namespace orlune::bench {
namespace {

// The inputs walk on their own; the outputs are coils the panel writes and
// reads back; latched states and counters follow the inputs; the delays
// start at small distinct values so a read shows which register went where.
const ModuleImageRegistration reg{{
    1,
    "24DI/24DO I/O module",
    [](test::LoopbackDevice &dev, int unit) {
        set_default_comm_settings(dev, unit);
        dev.set_coils(0, QVector<bool>(24, false));
        QVector<quint16> on, off;
        for (int i = 0; i < 24; ++i) {
            on.append(static_cast<quint16>(10 * (i + 1)));
            off.append(static_cast<quint16>(5 * (i + 1)));
        }
        dev.set_holding(400, on);
        dev.set_holding(450, off);
    },
    [](test::LoopbackDevice &dev, int tick) {
        QVector<bool> in(24, false);
        for (int i = 0; i < 24; ++i)
            in[i] = (i + tick) % 5 == 0;
        dev.set_discrete(0, in);
        QVector<bool> latched(24, false);
        QVector<quint16> counters(24, 0);
        for (int i = 0; i < 24; ++i) {
            latched[i] = i < tick % 25;
            counters[i] = static_cast<quint16>((tick + i) / 5);
        }
        dev.set_discrete(200, latched);
        dev.set_input(250, counters);
    },
}};

} // namespace
} // namespace orlune::bench
