#include "module_images.h"

#include "core/word_convert.h"

#include <cmath>

namespace orlune::bench {
namespace {

const ModuleImageRegistration reg{{
    26,
    "Qor 4-channel 4-20 mA input module",
    [](test::LoopbackDevice &dev, int unit) {
        set_default_comm_settings(dev, unit);
        // Calibration as shipped: no offset, gain 1.0 on every channel.
        const auto one = orlune::encode_float_words(1.0);
        dev.set_holding(620, {(*one)[0], (*one)[1], (*one)[0], (*one)[1], (*one)[0], (*one)[1], (*one)[0], (*one)[1]});
        // Channel 2 alarms above its upper limit and has latched it once.
        dev.set_holding(661, {2});
        dev.set_holding(701, {18000});
        dev.set_discrete(641, {true});
        dev.set_input(601, {1});
        // Master mode: holding registers from 0, 16-bit integers, two channels.
        dev.set_holding(790, {1, 0, 0, 2});
    },
    [](test::LoopbackDevice &dev, int tick) {
        QVector<quint16> raw;
        QVector<quint16> floats;
        QVector<bool> alarms;
        for (int ch = 0; ch < 4; ++ch) {
            const double value = 12.0 + 6.0 * std::sin((tick + ch * 3) / 4.0);
            // Raw registers are microamperes.
            raw.append(static_cast<quint16>(std::lround(value * 1000.0)));
            const auto w = orlune::encode_float_words(value);
            floats << (*w)[0] << (*w)[1];
            alarms.append(ch == 1 && value * 1000.0 > 18000);
        }
        dev.set_input(0, raw);
        dev.set_input(20, floats);
        dev.set_discrete(600, alarms);
        // Channel 4 has no sensor wired.
        dev.set_discrete(620, {false, false, false, true});
    },
}};

} // namespace
} // namespace orlune::bench
