#include "module_images.h"

#include "core/word_convert.h"

namespace orlune::bench {
namespace {

// Writes the float pair of a set-point or gain, low word first.
void set_float(test::LoopbackDevice &dev, int address, double value)
{
    const auto w = orlune::encode_float_words(value);
    dev.set_holding(address, {(*w)[0], (*w)[1]});
}

const ModuleImageRegistration reg{{
    11,
    "2-channel analog output module",
    [](test::LoopbackDevice &dev, int unit) {
        set_default_comm_settings(dev, unit);
        // Outputs at 4 mA and 12 mA in both set-point forms.
        dev.set_holding(0, {4000, 12000});
        set_float(dev, 20, 4.0);
        set_float(dev, 22, 12.0);
        // Calibration as shipped: no offset, gain 1.0.
        dev.set_holding(900, {0, 0});
        set_float(dev, 920, 1.0);
        set_float(dev, 922, 1.0);
        // Master mode: holding registers, integers, from address 0, one channel.
        dev.set_holding(990, {0, 0, 0, 1});
    },
    // Set-points change only when written.
    [](test::LoopbackDevice &, int) {},
}};

} // namespace
} // namespace orlune::bench
