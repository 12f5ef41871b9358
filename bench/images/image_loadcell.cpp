/*
 * Registers the image of a load cell module, uid 22, whose weight swings on a sine wave. Setup
 * writes the configuration and status registers; the weight itself first appears with the first
 * tick, which sends it through set_value.
 */
#include "module_images.h"

#include "core/word_convert.h"

#include <cmath>

namespace orlune::bench {
namespace {

void set_value(test::LoopbackDevice &dev, double weight)
{
    // The same weight goes out in three forms: rounded to 16 bits, as a float, and rounded to 32
    // bits. The optionals are dereferenced directly, so the weight must be convertible; the tick
    // keeps it between 1300 and 3700.
    const auto s32 = orlune::s32_words_checked(std::llround(weight));
    const auto f = orlune::encode_float_words(weight);
    dev.set_input(0, {orlune::s16_to_u16(std::llround(weight))});
    dev.set_input(20, {(*f)[0], (*f)[1]});
    dev.set_input(40, {(*s32)[0], (*s32)[1]});
}

const ModuleImageRegistration reg{{
    22,
    "1-channel load cell module",
    [](test::LoopbackDevice &dev, int unit) {
        set_default_comm_settings(dev, unit);
        const auto one = orlune::encode_float_words(1.0);
        dev.set_holding(620, {(*one)[0], (*one)[1]});
        // Alarm above 5000, mode 1.
        dev.set_holding(660, {1});
        dev.set_holding(680, {0});
        dev.set_holding(700, {5000});
        // Scale mode, fast sampling, medium filter, stable window 5, time 20.
        dev.set_holding(730, {0, 1, 3, 5, 20});
        // Peak threshold 500, drop 100/1000, reset by command.
        dev.set_holding(740, {500, 0, 100, 0});
        dev.set_holding(790, {0, 0, 0, 1});
        dev.set_input(600, {3, 0});
        dev.set_discrete(640, {true});
    },
    [](test::LoopbackDevice &dev, int tick) {
        const double weight = 2500.0 + 1200.0 * std::sin(tick / 6.0);
        set_value(dev, weight);
        dev.set_discrete(620, {false});
        dev.set_discrete(730, {tick % 4 != 0});
        // Force mode data: a new peak every third second.
        const int peaks = tick / 3;
        // Stays within 1800 to 2699: ticks 3 to 5 give one peak and 1937, ticks 21 to 23 give
        // seven and 1800 + 959 % 900 = 1859.
        const quint16 peak = static_cast<quint16>(1800 + (peaks * 137) % 900);
        dev.set_input(44, {peak, 0, static_cast<quint16>(peaks), 0, 0, 0,
                           static_cast<quint16>(12 + peaks % 7), static_cast<quint16>(45 + peaks % 11)});
        dev.set_discrete(732, {tick % 3 == 0});
    },
}};

} // namespace
} // namespace orlune::bench
