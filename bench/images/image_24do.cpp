#include "module_images.h"

namespace orlune::bench {
namespace {

// Outputs are coils the panel writes and reads back; the delays start at
// small distinct values so a read shows which register went where.
const ModuleImageRegistration reg{{
    4,
    "24DO output module",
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
    {},  // nothing changes by itself: the outputs follow the writes
}};

} // namespace
} // namespace orlune::bench
