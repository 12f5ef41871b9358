#include "core/word_convert.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace orlune {

int u16_to_s16(qint64 x)
{
    const int v = static_cast<int>(x & 0xFFFF);
    return (v & 0x8000) ? v - 0x10000 : v;
}

quint16 s16_to_u16(qint64 x)
{
    return static_cast<quint16>(x & 0xFFFF);
}

WordPair u32_to_words(quint32 value)
{
    return {static_cast<quint16>(value & 0xFFFF), static_cast<quint16>(value >> 16)};
}

quint32 words_to_u32(quint16 lo, quint16 hi)
{
    return (static_cast<quint32>(hi) << 16) | lo;
}

qint32 words_to_s32(quint16 lo, quint16 hi)
{
    return static_cast<qint32>(words_to_u32(lo, hi));
}

std::optional<WordPair> u32_words_checked(qint64 value)
{
    if (value < 0 || value > static_cast<qint64>(std::numeric_limits<quint32>::max()))
        return std::nullopt;
    return u32_to_words(static_cast<quint32>(value));
}

std::optional<WordPair> s32_words_checked(qint64 value)
{
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return u32_to_words(static_cast<quint32>(static_cast<qint32>(value)));
}

std::optional<WordPair> encode_float_words(double value)
{
    if (!std::isfinite(value) || std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max()))
        return std::nullopt;
    const auto image = std::bit_cast<std::uint32_t>(static_cast<float>(value));
    return u32_to_words(image);
}

float float_from_words(quint16 lo, quint16 hi)
{
    return std::bit_cast<float>(static_cast<std::uint32_t>(words_to_u32(lo, hi)));
}

namespace {
bool plausible(float v)
{
    // NaN fails both comparisons, infinities fail one.
    return v >= -FLOAT_PLAUSIBLE_LIMIT && v <= FLOAT_PLAUSIBLE_LIMIT;
}
} // namespace

std::optional<double> decode_float_words(quint16 r1, quint16 r2)
{
    if (const float v = float_from_words(r1, r2); plausible(v))
        return static_cast<double>(v);
    if (const float v = float_from_words(r2, r1); plausible(v))
        return static_cast<double>(v);
    return std::nullopt;
}

} // namespace orlune
