#include "module_images.h"

#include "core/word_convert.h"

namespace orlune::bench {
namespace {

constexpr int CHANNELS = 4;

// Writes the float pair of a set-point or gain, low word first.
void set_float(test::LoopbackDevice &dev, int address, double value)
{
    const auto w = orlune::encode_float_words(value);
    dev.set_holding(address, {(*w)[0], (*w)[1]});
}

const ModuleImageRegistration reg{{
    23,
    "4-channel analog output module",
    [](test::LoopbackDevice &dev, int unit) {
        set_default_comm_settings(dev, unit);
        // Outputs at 4, 8, 12 and 20 mA in both set-point forms.
        const QVector<quint16> ua = {4000, 8000, 12000, 20000};
        dev.set_holding(0, ua);
        for (int ch = 0; ch < CHANNELS; ++ch)
            set_float(dev, 20 + 2 * ch, ua[ch] / 1000.0);
        // Calibration as shipped: no offset, gain 1.0.
        dev.set_holding(900, {0, 0, 0, 0});
        for (int ch = 0; ch < CHANNELS; ++ch)
            set_float(dev, 920 + 2 * ch, 1.0);
        // Master mode: holding registers, integers, from address 0, one channel.
        dev.set_holding(990, {0, 0, 0, 1});
    },
    // Both set-point blocks drive the same outputs: a write to one shows in
    // the other by the next tick.
    [](test::LoopbackDevice &dev, int) {
        static QVector<quint16> last_int = dev.holding(0, CHANNELS);
        static QVector<quint16> last_float = dev.holding(20, 2 * CHANNELS);
        const QVector<quint16> now_int = dev.holding(0, CHANNELS);
        const QVector<quint16> now_float = dev.holding(20, 2 * CHANNELS);
        for (int ch = 0; ch < CHANNELS; ++ch) {
            if (now_int[ch] != last_int[ch]) {
                set_float(dev, 20 + 2 * ch, now_int[ch] / 1000.0);
            } else if (now_float[2 * ch] != last_float[2 * ch] || now_float[2 * ch + 1] != last_float[2 * ch + 1]) {
                const double ma = orlune::float_from_words(now_float[2 * ch], now_float[2 * ch + 1]);
                if (ma >= 0.0 && ma <= 20.0)
                    dev.set_holding(ch, {static_cast<quint16>(ma * 1000.0 + 0.5)});
            }
        }
        last_int = dev.holding(0, CHANNELS);
        last_float = dev.holding(20, 2 * CHANNELS);
    },
}};

} // namespace
} // namespace orlune::bench
