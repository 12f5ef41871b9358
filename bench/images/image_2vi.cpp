#include "module_images.h"

#include "core/word_convert.h"

#include <cmath>

namespace orlune::bench {
namespace {

const ModuleImageRegistration reg{{
    20,
    "2-channel V/I input module",
    [](test::LoopbackDevice &dev, int unit) {
        set_default_comm_settings(dev, unit);
        // Calibration as shipped: no offset, gain 1.0 on both channels.
        const auto one = orlune::encode_float_words(1.0);
        dev.set_holding(620, {(*one)[0], (*one)[1], (*one)[0], (*one)[1]});
        // The current input alarms above 18 mA.
        dev.set_holding(661, {2});
        dev.set_holding(701, {18000});
        // Master mode: holding registers, 16-bit, from 0, one channel.
        dev.set_holding(790, {0, 0, 0, 1});
    },
    [](test::LoopbackDevice &dev, int tick) {
        const double volts = 5.0 + 4.5 * std::sin(tick / 5.0);
        const double milliamps = 12.0 + 7.0 * std::sin(tick / 7.0);
        dev.set_input(0, {static_cast<quint16>(std::lround(volts * 1000.0)),
                          static_cast<quint16>(std::lround(milliamps * 1000.0))});
        const auto v = orlune::encode_float_words(volts);
        const auto i = orlune::encode_float_words(milliamps);
        dev.set_input(20, {(*v)[0], (*v)[1], (*i)[0], (*i)[1]});
        dev.set_discrete(600, {false, milliamps > 18.0});
        dev.set_discrete(620, {false, false});
    },
}};

} // namespace
} // namespace orlune::bench
