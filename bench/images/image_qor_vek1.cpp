#include "module_images.h"

#include <cmath>
#include <cstring>

namespace orlune::bench {
namespace {

// A float in two registers, low word first.
void put_float(QVector<quint16> &block, int offset, float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    block[offset] = static_cast<quint16>(bits & 0xFFFF);
    block[offset + 1] = static_cast<quint16>(bits >> 16);
}

// Sensor type 2 (temperature, humidity, pressure); the type register is
// writable, so the panel's sensor-type dialog changes what is shown.
void write_values(test::LoopbackDevice &dev, int tick)
{
    const double wobble = std::sin(tick / 4.0);
    const double values[4] = {21.5 + wobble, 45.2 + 2 * wobble, 1013.25 + wobble, 19.75 - wobble};
    QVector<quint16> ints(4, 0), floats(8, 0);
    for (int i = 0; i < 4; ++i) {
        ints[i] = static_cast<quint16>(static_cast<qint16>(std::lround(values[i])));
        put_float(floats, 2 * i, static_cast<float>(values[i]));
    }
    dev.set_input(0, ints);
    dev.set_input(10, floats);
    // Input 4 reports a sensor fault now and then.
    dev.set_discrete(0, {false, false, false, tick % 10 >= 7});
}

const ModuleImageRegistration reg{{
    13,
    "Qor Vek1 sensor module (type 2: temperature, humidity, pressure)",
    [](test::LoopbackDevice &dev, int unit) {
        dev.write_identification(QStringLiteral("Qor Vek1 sensor"), 13, 1, 1, 0);
        dev.set_holding(100, {static_cast<quint16>(unit), 9, 0});
        dev.set_holding(0, {2});
        write_values(dev, 0);
    },
    [](test::LoopbackDevice &dev, int tick) { write_values(dev, tick); },
}};

} // namespace
} // namespace orlune::bench
