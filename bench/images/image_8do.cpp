#include "module_images.h"

namespace orlune::bench {
namespace {

// Outputs follow the writes. Y5 runs PWM at 1 kHz / 50 %, Y6 waits for its
// enable (mode 2, 20 Hz / 10 %), Y7 is a normal output.
const ModuleImageRegistration reg{{
    8,
    "8DO output module",
    [](test::LoopbackDevice &dev, int unit) {
        set_default_comm_settings(dev, unit);
        dev.set_coils(0, QVector<bool>(8, false));
        QVector<quint16> on, off;
        for (int i = 0; i < 8; ++i) {
            on.append(static_cast<quint16>(10 * (i + 1)));
            off.append(static_cast<quint16>(5 * (i + 1)));
        }
        dev.set_holding(400, on);
        dev.set_holding(450, off);
        dev.set_holding(500, {1, 2, 0});
        dev.set_holding(510, {1000, 0, 20, 0, 100, 0});
        dev.set_holding(530, {500, 100, 0});
        dev.set_coils(500, {false, false, false});
    },
    {},
}};

} // namespace
} // namespace orlune::bench
