#pragma once
// Register map shared by the 0-20 mA analog output modules (two and four
// channels): the same blocks, one entry per channel.
// The module's documentation names holding registers by reference number
// (40001 is the first holding register); the constants below keep those
// numbers and ref_address() turns one into the zero-based protocol address
// at the request. Only the communication settings block (100-106, shared by
// every module) is addressed by protocol address.
//
//   40001-       integer set-points, one per channel: unsigned 16-bit counts
//                of 0.001 mA, 0 (0 mA) to 20000 (20.000 mA)       FC03 / FC06
//   40021-       float set-points: one single-precision float pair per
//                channel, low word at the lower address            FC03 / FC16
//   40901-       output offsets, one per channel: signed 16-bit,
//                two's complement                                   FC03 / FC06
//   40921-       output gains, one float pair per channel as above  FC03 / FC16
//   40991-40994  master mode: register type, data type, start
//                address, channel count (unsigned 16-bit each)      FC03 / FC06
//
// Both set-point blocks carry the same outputs; which one the panel
// uses is its own data type setting and is never written to the module.
// Float pairs are read in this one word order only.

#include "core/register_refs.h"
#include "core/word_convert.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace orlune::ao {

// Decimals of shown and typed float values.
constexpr int AO_FLOAT_DECIMALS = 8;
// Integer set-point range, in counts of 0.001 mA.
constexpr int AO_RAW_MIN = 0;
constexpr int AO_RAW_MAX = 20000;
// Channels of the largest module of the family (register blocks are laid
// out for it; a module with fewer uses the first entries).
constexpr int AO_MAX_CHANNELS = 4;

// Holding registers by reference number.
constexpr int REG_AO_START = HOLDING_REF_BASE;        // integer set-points, one register per channel
constexpr int REG_AO_FLOAT_START = 40021;   // float set-point pairs, two registers per channel
constexpr int REG_OFFSET_START = 40901;     // one register per channel
constexpr int REG_GAIN_START = 40921;       // two registers per channel
constexpr int REG_MASTER_MODE_START = 40991; // four registers

// Zero-based protocol address of a holding register reference number.
constexpr int ref_address(int reference) { return reference - HOLDING_REF_BASE; }

// Registers of channel index ch (0 first).
constexpr int int_setpoint_ref(int ch) { return REG_AO_START + ch; }
constexpr int float_setpoint_ref(int ch) { return REG_AO_FLOAT_START + 2 * ch; }
constexpr int offset_ref(int ch) { return REG_OFFSET_START + ch; }
constexpr int gain_ref(int ch) { return REG_GAIN_START + 2 * ch; }

// A float as the module stores it: [low word, high word], written in this
// order to the lower and the higher register. Empty for NaN, infinities and
// magnitudes a single-precision float cannot hold: such a value is never
// written.
std::optional<WordPair> encode_float_pair(double value);
// The float of a register pair as read in address order (word0 from the
// lower address); each word is taken modulo 65536. Every bit pattern
// decodes, NaN and infinities included.
double decode_float_pair(qint64 word0, qint64 word1);

// How a module's integer set-point counts relate to mA: the family's
// 0-20 mA modules count 0.001 mA up to 20000; other current outputs of the
// same register layout differ only here.
struct AoScale {
    int raw_min = AO_RAW_MIN;
    int raw_max = AO_RAW_MAX;
    // Counts per mA: 1000 (0.001 mA), 100 (0.01 mA), ...; a power of ten.
    int counts_per_ma = 1000;
    // Offset preset in the single-point gain calculator.
    int calc_default_offset = 4000;

    // Decimals of one count in mA (3 for 0.001 mA).
    int ma_decimals() const;
    // One count as text: "0.001".
    QString count_text() const;
    // Counts as mA with the count's decimals: 20000 -> "20.000".
    QString ma_text(qint64 counts) const;
};

// The four master-mode registers, in register order. A field left empty is
// written as its default: 0, and 1 for the channel count.
struct MasterModeConfig {
    std::optional<qint64> reg_type;
    std::optional<qint64> data_type;
    std::optional<qint64> start_adr;
    std::optional<qint64> ch_count;
};

// Fixed-point text with exactly `decimals` digits after the point, whatever
// the locale; a magnitude below 10^-decimals reads as zero (never "-0.0…").
// NaN gives "nan", infinities "inf" and "-inf". A value that is no number
// (a text that does not read as one, an empty variant) gives the zero text.
QString format_float_text(double value, int decimals = AO_FLOAT_DECIMALS);
QString format_float_text(const QVariant &value, int decimals = AO_FLOAT_DECIMALS);

} // namespace orlune::ao
