/*
 * Describes a four-channel current input module whose tick writes one sine value per channel in
 * two forms, scaled integers and float pairs, so both blocks agree.
 */
#include "module_images.h"

#include "core/word_convert.h"

#include <cmath>

namespace orlune::bench {
namespace {

const ModuleImageRegistration reg{{
    9,
    "4-channel 4-20 mA input module",
    [](test::LoopbackDevice &dev, int unit) {
        set_default_comm_settings(dev, unit);
        // Calibration as shipped: no offset, gain 1.0 on every channel.
        const auto one = orlune::encode_float_words(1.0);
        dev.set_holding(620, {(*one)[0], (*one)[1], (*one)[0], (*one)[1], (*one)[0], (*one)[1], (*one)[0], (*one)[1]});
    },
    [](test::LoopbackDevice &dev, int tick) {
        QVector<quint16> raw;
        QVector<quint16> floats;
        for (int ch = 0; ch < 4; ++ch) {
            // Swings between 6 and 18 mA, with channels three ticks apart. At tick 0, index 2
            // gives sin(1.5), about 17.985 mA, stored as 17985.
            const double ma = 12.0 + 6.0 * std::sin((tick + ch * 3) / 4.0);
            raw.append(static_cast<quint16>(std::lround(ma * 1000.0)));
            const auto w = orlune::encode_float_words(ma);
            floats << (*w)[0] << (*w)[1];
        }
        dev.set_input(0, raw);
        dev.set_input(20, floats);
    },
}};

} // namespace
} // namespace orlune::bench
