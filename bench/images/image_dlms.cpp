#include "module_images.h"

#include <cmath>

namespace orlune::bench {
namespace {

// Two characters per register, the first in the low byte.
QVector<quint16> text_words(const QByteArray &text, int registers)
{
    QVector<quint16> out(registers, 0);
    for (int i = 0; i < text.size() && i / 2 < registers; ++i)
        out[i / 2] |= static_cast<quint16>(static_cast<quint8>(text[i]) << (i % 2 ? 8 : 0));
    return out;
}

// 32-bit values, low word first.
void put32(QVector<quint16> &block, int offset, qint64 value)
{
    const quint32 v = static_cast<quint32>(value);
    block[offset] = static_cast<quint16>(v & 0xFFFF);
    block[offset + 1] = static_cast<quint16>(v >> 16);
}

quint16 s16(int v) { return static_cast<quint16>(static_cast<qint16>(v)); }

// Values of the default meter model (the version text ends in 3).
void write_values(test::LoopbackDevice &dev, int tick)
{
    QVector<quint16> energy(16, 0), energy_scalers(16, 0);
    put32(energy, 0, 12345678 + tick * 37);   // active import, Wh x 10^-3
    put32(energy, 4, 13579246 + tick * 41);   // apparent import, VAh x 10^-3
    for (int k = 0; k < 16; k += 2) {
        energy_scalers[k] = s16(-3);
        energy_scalers[k + 1] = k == 4 ? 31 : 30;  // VAh, Wh
    }
    dev.set_input(20, energy);
    dev.set_input(120, energy_scalers);

    QVector<quint16> demand(14, 0);
    put32(demand, 0, 4521);
    put32(demand, 2, 4870);
    demand[4] = 2026; demand[5] = 11; demand[6] = 28;
    demand[7] = 2026; demand[8] = 12; demand[9] = 3;
    dev.set_input(40, demand);
    dev.set_input(140, {s16(-3), 27, s16(-3), 28});

    QVector<quint16> instant(30, 0), instant_scalers(30, 0);
    const double wobble = std::sin(tick / 3.0);
    put32(instant, 0, 4998 + static_cast<int>(wobble * 3));       // Hz x 10^-2
    put32(instant, 2, 982);                                        // PF x 10^-3
    put32(instant, 4, 12450 + static_cast<int>(wobble * 300));    // A x 10^-3
    put32(instant, 6, 23012 + static_cast<int>(wobble * 40));     // V x 10^-2
    put32(instant, 8, 28500000 + static_cast<int>(wobble * 90000)); // W x 10^-4
    put32(instant, 10, 29020000);                                  // VA x 10^-4
    put32(instant, 12, 312);                                       // A x 10^-4
    const int scalers[] = {-2, -3, -3, -2, -4, -4, -4};
    const int units[] = {44, 255, 33, 35, 27, 28, 33};
    for (int i = 0; i < 7; ++i) {
        instant_scalers[2 * i] = s16(scalers[i]);
        instant_scalers[2 * i + 1] = static_cast<quint16>(units[i]);
    }
    dev.set_input(60, instant);
    dev.set_input(160, instant_scalers);
}

// 31 billing records: energy registers, one demand and one time stamp.
void write_billing(test::LoopbackDevice &dev)
{
    const int n = 31;
    QVector<quint16> values(2 * n, 0), scalers(2 * n, 0);
    for (int i = 0; i < n; ++i) {
        put32(values, 2 * i, 1000000 + i * 12345);
        scalers[2 * i] = s16(-3);
        scalers[2 * i + 1] = 30;  // Wh
    }
    put32(values, 2 * 29, 4521);
    scalers[2 * 29 + 1] = 27;     // W
    put32(values, 2 * 30, 1764547200);  // 2025-12-01 00:00:00 UTC
    scalers[2 * 30] = 0;
    scalers[2 * 30 + 1] = 7;      // seconds
    dev.set_coils(0, {true});
    dev.set_input(199, {static_cast<quint16>(n)});
    dev.set_input(200, values);
    dev.set_input(500, scalers);
}

const ModuleImageRegistration reg{{
    12,
    "Energy-meter gateway (hardware 3, default meter model)",
    [](test::LoopbackDevice &dev, int unit) {
        dev.write_identification(QStringLiteral("Energy meter gateway"), 12, 3, 1, 0);
        dev.set_holding(100, {static_cast<quint16>(unit), 7, 0});
        QVector<quint16> ident = text_words("MTR-2026-00417", 8);
        ident += text_words("V3", 1);
        ident += 0;
        dev.set_input(0, ident);
        write_values(dev, 0);
        write_billing(dev);
        // The demand scaler block holds only the scaler and unit of the two
        // demand values; like a gateway that maps just those four registers,
        // a longer read is refused (illegal data address).
        dev.set_counted_refusal([](int function, int address, int count) {
            return function == 4 && address == 140 && count > 4 ? 2 : 0;
        });
    },
    [](test::LoopbackDevice &dev, int tick) { write_values(dev, tick); },
}};

} // namespace
} // namespace orlune::bench
