/*
 * Describes a 2DI module whose inputs and counts are computed from the tick number alone, with no
 * state kept between ticks.
 */
#include "module_images.h"

namespace orlune::bench {
namespace {

const ModuleImageRegistration reg{{
    14,
    "2DI input module",
    [](test::LoopbackDevice &dev, int unit) { set_default_comm_settings(dev, unit); },
    [](test::LoopbackDevice &dev, int tick) {
        dev.set_discrete(0, {tick % 2 == 0, tick % 3 == 0});
        dev.set_input(820, {static_cast<quint16>(tick * 7), 0, static_cast<quint16>(tick * 3), 0});
    },
}};

} // namespace
} // namespace orlune::bench
