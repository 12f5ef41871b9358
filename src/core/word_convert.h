#pragma once
// Register words and the values that span them. Modbus registers are
// unsigned 16-bit words; the modules keep signed 16-bit values as their two's
// complement, and 32-bit integers and single-precision floats in two
// consecutive registers with the low-order word at the lower address.
//
// Floats are read with a plausibility fallback: some firmware keeps the
// words the other way round, so a pair whose low-word-first reading is not a
// plausible measurement (outside +-FLOAT_PLAUSIBLE_LIMIT, NaN or infinite) is
// read swapped. A pair that fits neither order is no value at all.

#include <QtGlobal>

#include <array>
#include <optional>

namespace orlune {

// Two register words, the one at the lower address first.
using WordPair = std::array<quint16, 2>;

// Low 16 bits of x read as a signed 16-bit value.
int u16_to_s16(qint64 x);
// Low 16 bits of x: a negative value gives its two's complement. Callers
// that write range-check first (register_i16); this one only wraps.
quint16 s16_to_u16(qint64 x);

// ---- 32-bit integers, low-order word first
WordPair u32_to_words(quint32 value);
quint32 words_to_u32(quint16 lo, quint16 hi);
qint32 words_to_s32(quint16 lo, quint16 hi);
// Checked forms for writing: nullopt when the value does not fit.
std::optional<WordPair> u32_words_checked(qint64 value);
std::optional<WordPair> s32_words_checked(qint64 value);

// ---- single-precision floats, low-order word first
inline constexpr double FLOAT_PLAUSIBLE_LIMIT = 99999.0;

// The IEEE-754 image of value as [low word, high word] (high word = the
// upper 16 bits of the image). nullopt for NaN, infinities and magnitudes a
// single-precision float cannot hold.
std::optional<WordPair> encode_float_words(double value);
// The float whose image has hi as its upper and lo as its lower 16 bits.
float float_from_words(quint16 lo, quint16 hi);
// r1 from the lower address, r2 from the next: first read as (lo = r1,
// hi = r2), then swapped; the first reading within +-FLOAT_PLAUSIBLE_LIMIT
// (bounds included) wins. nullopt when neither is plausible.
std::optional<double> decode_float_words(quint16 r1, quint16 r2);

} // namespace orlune
