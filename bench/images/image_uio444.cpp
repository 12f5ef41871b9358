#include "module_images.h"

#include "core/word_convert.h"

#include <cmath>

namespace orlune::bench {
namespace {

// Relays follow the writes. The four currents swing around 12 mA (channel 3
// past its upper alarm limit now and then); DI1 measures speed (60 pulses
// per revolution), DI2 counts pulses; latches 2 and 4 are set and analog
// alarm 3 is latched.
const ModuleImageRegistration reg{{
    18,
    "Universal I/O module 4AI/4DI/4RO",
    [](test::LoopbackDevice &dev, int unit) {
        set_default_comm_settings(dev, unit);
        dev.set_coils(0, {false, false, false, false});
        dev.set_discrete(200, {false, true, false, true});
        dev.set_discrete(640, {false, false, true, false});
        dev.set_input(250, {0, 3, 0, 12});
        dev.set_input(600, {0, 1, 7, 0});
        dev.set_holding(800, {1, 2});
        dev.set_holding(810, {60, 1});
        dev.set_holding(400, {10, 20, 30, 40});
        dev.set_holding(450, {5, 15, 25, 35});
        dev.set_holding(600, {0, 0, 0, 0});
        const auto one = orlune::encode_float_words(1.0);
        dev.set_holding(620, {(*one)[0], (*one)[1], (*one)[0], (*one)[1], (*one)[0], (*one)[1], (*one)[0], (*one)[1]});
        // Alarm modes, limits (uA) and the relay each alarm drives.
        dev.set_holding(660, {0, 1, 2, 0});
        dev.set_holding(680, {4000, 4000, 4000, 4000});
        dev.set_holding(700, {20000, 20000, 16000, 20000});
        dev.set_holding(720, {0, 1, 3, 0});
    },
    [](test::LoopbackDevice &dev, int tick) {
        QVector<quint16> raw;
        QVector<quint16> floats;
        QVector<bool> alarms;
        for (int ch = 0; ch < 4; ++ch) {
            const double ma = 12.0 + 6.0 * std::sin((tick + ch * 3) / 4.0);
            raw.append(static_cast<quint16>(std::lround(ma * 1000.0)));
            const auto w = orlune::encode_float_words(ma);
            floats << (*w)[0] << (*w)[1];
            alarms.append(ch == 2 && ma > 16.0);
        }
        dev.set_input(0, raw);
        dev.set_input(20, floats);
        dev.set_discrete(600, alarms);
        dev.set_discrete(620, {false, false, false, tick % 20 < 3});
        dev.set_discrete(0, {tick % 2 == 0, tick % 3 == 0, tick % 4 == 0, tick % 5 == 0});
        dev.set_input(800, {static_cast<quint16>(tick % 50)});
        dev.set_input(810, {static_cast<quint16>((tick % 50) * 60)});
        dev.set_input(822, {static_cast<quint16>(tick * 11), 0});
    },
}};

} // namespace
} // namespace orlune::bench
