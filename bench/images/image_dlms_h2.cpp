/*
 * Fills a loopback device with the registers of an energy meter gateway, uid 12, and registers one
 * image for hardware 2 and one for hardware 1. Each setup writes the identification and then the
 * values of tick 0; later ticks rewrite the input blocks at 20, 40 and 60. Those blocks differ in
 * length and layout between the two meters, so each has its own writer on top of the shared word
 * packing. Values depend on the tick alone, so a given tick gives the same registers in each run.
 */
#include "module_images.h"

#include <cmath>

namespace orlune::bench {
namespace {

// Two characters per register, the first in the low byte.
QVector<quint16> text_words(const QByteArray &text, int registers)
{
    // Zero-filled first, so short text is padded and long text is cut: the 14 characters of
    // MTR-2024-00981 take seven of eight registers, the first holding 0x544D for "MT".
    QVector<quint16> out(registers, 0);
    for (int i = 0; i < text.size() && i / 2 < registers; ++i)
        out[i / 2] |= static_cast<quint16>(static_cast<quint8>(text[i]) << (i % 2 ? 8 : 0));
    return out;
}

// 32-bit values, low word first.
void put32(QVector<quint16> &block, int offset, qint64 value)
{
    // The cast keeps the low 32 bits, and the block must already reach offset + 1. 123456789 is
    // 0x075BCD15, stored as 0xCD15 and then 0x075B.
    const quint32 v = static_cast<quint32>(value);
    block[offset] = static_cast<quint16>(v & 0xFFFF);
    block[offset + 1] = static_cast<quint16>(v >> 16);
}

void write_ident(test::LoopbackDevice &dev, int unit, int hw, const QByteArray &version)
{
    dev.write_identification(QStringLiteral("Energy meter gateway"), 12, hw, 1, 0);
    dev.set_holding(100, {static_cast<quint16>(unit), 7, 0});
    QVector<quint16> ident = text_words("MTR-2024-00981", 8);
    ident += text_words(version, 1);
    dev.set_input(0, ident);
}

// Fixed scales: energy and power x 10^-4, frequency and voltage x 10^-2,
// power factor and current x 10^-3.
void write_standard(test::LoopbackDevice &dev, int tick)
{
    const double wobble = std::sin(tick / 3.0);
    QVector<quint16> energy(4, 0);
    put32(energy, 0, 123456789 + tick * 37);  // 12345.6789 kWh
    put32(energy, 2, 135792468 + tick * 41);
    dev.set_input(20, energy);

    QVector<quint16> demand(10, 0);
    put32(demand, 0, 45210);
    put32(demand, 2, 48700);
    demand[4] = 2026; demand[5] = 11; demand[6] = 28;
    demand[7] = 2026; demand[8] = 12; demand[9] = 3;
    dev.set_input(40, demand);

    QVector<quint16> instant(12, 0);
    put32(instant, 0, 4998 + static_cast<int>(wobble * 3));
    put32(instant, 2, 982);
    put32(instant, 4, 12450 + static_cast<int>(wobble * 300));
    put32(instant, 6, 23012 + static_cast<int>(wobble * 40));
    put32(instant, 8, 28500 + static_cast<int>(wobble * 900));
    put32(instant, 10, 29020);
    dev.set_input(60, instant);
}

void write_kt410m(test::LoopbackDevice &dev, int tick)
{
    const double wobble = std::sin(tick / 3.0);
    QVector<quint16> energy(16, 0);
    for (int i = 0; i < 8; ++i)
        put32(energy, 2 * i, 10000000 * (i + 1) + tick * (7 + i));
    dev.set_input(20, energy);

    QVector<quint16> demand(14, 0);
    put32(demand, 0, 45210);
    put32(demand, 2, 48700);
    // Words 4 to 7 stay zero here, so the dates start at 8 rather than at 4 as in write_standard.
    demand[8] = 2026; demand[9] = 11; demand[10] = 28;
    demand[11] = 2026; demand[12] = 12; demand[13] = 3;
    dev.set_input(40, demand);

    QVector<quint16> instant(28, 0);
    put32(instant, 0, 5001 + static_cast<int>(wobble * 3));
    for (int phase = 0; phase < 3; ++phase) {
        // Each phase takes six words: phase 0 starts at 2, phase 1 at 8, phase 2 at 14, which
        // leaves 20 free for the values after the loop.
        put32(instant, 2 + 6 * phase, 975 + phase * 5);
        put32(instant, 4 + 6 * phase, 8200 + phase * 310 + static_cast<int>(wobble * 200));
        put32(instant, 6 + 6 * phase, 23010 + phase * 25 + static_cast<int>(wobble * 30));
    }
    put32(instant, 20, 981);
    put32(instant, 22, 56100 + static_cast<int>(wobble * 700));
    put32(instant, 24, 9100);
    put32(instant, 26, 57200);
    dev.set_input(60, instant);
}

// Neither image here has hardware version 0, so a run without --hw takes the first entry of the
// uid; this one is declared first and so precedes kt410m.
const ModuleImageRegistration standard{{
    12,
    "Energy-meter gateway (hardware 2, standard meter)",
    [](test::LoopbackDevice &dev, int unit) {
        write_ident(dev, unit, 2, "V3");
        write_standard(dev, 0);
    },
    [](test::LoopbackDevice &dev, int tick) { write_standard(dev, tick); },
    2,
}};

const ModuleImageRegistration kt410m{{
    12,
    "Energy-meter gateway (hardware 1, KT410M meter)",
    [](test::LoopbackDevice &dev, int unit) {
        write_ident(dev, unit, 1, "V1");
        write_kt410m(dev, 0);
    },
    [](test::LoopbackDevice &dev, int tick) { write_kt410m(dev, tick); },
    1,
}};

} // namespace
} // namespace orlune::bench
