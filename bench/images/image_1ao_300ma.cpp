#include "module_images.h"

#include "core/word_convert.h"

#include <cmath>

namespace orlune::bench {
namespace {

// Writes a float pair, low word first.
void set_float(test::LoopbackDevice &dev, int address, double value, bool input = false)
{
    const auto w = orlune::encode_float_words(value);
    if (input)
        dev.set_input(address, {(*w)[0], (*w)[1]});
    else
        dev.set_holding(address, {(*w)[0], (*w)[1]});
}

const ModuleImageRegistration reg{{
    25,
    "300 mA output module",
    [](test::LoopbackDevice &dev, int unit) {
        set_default_comm_settings(dev, unit);
        // Output at 120.00 mA in both set-point forms.
        dev.set_holding(0, {12000});
        set_float(dev, 20, 120.0);
        // Output calibration as shipped: no offset, gain 1.0.
        dev.set_holding(900, {0});
        set_float(dev, 920, 1.0);
        // Inputs: no offsets, gain 1.0; input 2 alarms above 25000 counts.
        dev.set_holding(600, {0, 0});
        set_float(dev, 620, 1.0);
        set_float(dev, 622, 1.0);
        dev.set_holding(660, {0, 2});
        dev.set_holding(680, {0, 0});
        dev.set_holding(700, {0, 25000});
        // Master mode of the output and of the inputs.
        dev.set_holding(990, {0, 0, 0, 1});
        dev.set_holding(790, {0, 0, 0, 2});
    },
    [](test::LoopbackDevice &dev, int tick) {
        // Both set-point blocks drive the one output.
        static quint16 last_int = dev.holding(0, 1)[0];
        static QVector<quint16> last_float = dev.holding(20, 2);
        const quint16 now_int = dev.holding(0, 1)[0];
        const QVector<quint16> now_float = dev.holding(20, 2);
        if (now_int != last_int) {
            set_float(dev, 20, now_int / 100.0);
        } else if (now_float != last_float) {
            const double ma = orlune::float_from_words(now_float[0], now_float[1]);
            if (ma >= 0.0 && ma <= 300.0)
                dev.set_holding(0, {static_cast<quint16>(ma * 100.0 + 0.5)});
        }
        last_int = dev.holding(0, 1)[0];
        last_float = dev.holding(20, 2);

        // Input 1 spans 0-40000 counts (beyond a signed register), input 2 0-30000.
        const double in1 = 36000.0 + 3500.0 * std::sin(tick / 5.0);
        const double in2 = 20000.0 + 8000.0 * std::sin(tick / 7.0);
        dev.set_input(0, {static_cast<quint16>(std::lround(in1)), static_cast<quint16>(std::lround(in2))});
        set_float(dev, 20, in1 / 1000.0, true);
        set_float(dev, 22, in2 / 1000.0, true);
        dev.set_discrete(600, {false, in2 > 25000.0});
        dev.set_discrete(620, {false, false});
    },
}};

} // namespace
} // namespace orlune::bench
