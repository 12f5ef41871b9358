#include "module_images.h"

#include "core/word_convert.h"

#include <cmath>

namespace orlune::bench {
namespace {

// The eight-channel analog input modules share one register map; the V/I
// module reads current on channels 1-4 (uA / mA) and voltage on 5-8 (mV / V).
void setup_8ch(test::LoopbackDevice &dev, int unit)
{
    set_default_comm_settings(dev, unit);
    // Calibration as shipped: no offset, gain 1.0 on every channel.
    const auto one = orlune::encode_float_words(1.0);
    QVector<quint16> gains;
    for (int ch = 0; ch < 8; ++ch)
        gains << (*one)[0] << (*one)[1];
    dev.set_holding(620, gains);
    // Master mode: input registers, 16-bit, from address 0, eight channels.
    dev.set_holding(790, {0, 0, 0, 8});
}

void tick_8ch(test::LoopbackDevice &dev, int tick, bool voltage_half)
{
    QVector<quint16> raw;
    QVector<quint16> floats;
    for (int ch = 0; ch < 8; ++ch) {
        const bool volts = voltage_half && ch >= 4;
        const double value = volts ? 5.0 + 3.0 * std::sin((tick + ch * 3) / 4.0)
                                   : 12.0 + 6.0 * std::sin((tick + ch * 3) / 4.0);
        raw.append(static_cast<quint16>(std::lround(value * 1000.0)));
        const auto w = orlune::encode_float_words(value);
        floats << (*w)[0] << (*w)[1];
    }
    dev.set_input(0, raw);
    dev.set_input(20, floats);
    // Channel 3's sensor is open now and then.
    dev.set_discrete(622, {(tick / 5) % 2 == 1});
}

const ModuleImageRegistration reg_20ma{{
    19,
    "8-channel 4-20 mA input module",
    setup_8ch,
    [](test::LoopbackDevice &dev, int tick) { tick_8ch(dev, tick, false); },
}};

const ModuleImageRegistration reg_vi{{
    24,
    "8-channel V/I input module",
    setup_8ch,
    [](test::LoopbackDevice &dev, int tick) { tick_8ch(dev, tick, true); },
}};

} // namespace
} // namespace orlune::bench
