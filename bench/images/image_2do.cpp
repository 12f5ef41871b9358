#include "module_images.h"

namespace orlune::bench {
namespace {

// Outputs follow the writes; Y2 starts in mode 2 (PWM by enable) at 500 Hz
// and 25.0 %, enable off, so the enable button shows at once.
const ModuleImageRegistration reg{{
    15,
    "2DO output module",
    [](test::LoopbackDevice &dev, int unit) {
        set_default_comm_settings(dev, unit);
        dev.set_coils(0, {false, false});
        dev.set_holding(501, {2});
        dev.set_holding(512, {500, 0});
        dev.set_holding(531, {250});
        dev.set_coils(501, {false});
        dev.set_holding(400, {10, 20});
        dev.set_holding(450, {5, 15});
    },
    {},
}};

} // namespace
} // namespace orlune::bench
