#include "panels/analog_out/ao_common_map.h"

#include "core/float_text.h"
#include "core/scramble.h"

#include <charconv>
#include <cmath>
#include <string>

namespace orlune::ao {

std::optional<WordPair> encode_float_pair(double value)
{
    return encode_float_words(value);
}

double decode_float_pair(qint64 word0, qint64 word1)
{
    return static_cast<double>(float_from_words(static_cast<quint16>(word0 & 0xFFFF), static_cast<quint16>(word1 & 0xFFFF)));
}

QString format_float_text(double value, int decimals)
{
    if (std::isnan(value))
        return SL("nan");
    if (std::isinf(value))
        return value < 0 ? SL("-inf") : SL("inf");
    if (decimals < 0)
        decimals = 0;
    if (std::fabs(value) < std::pow(10.0, -decimals))
        value = 0.0;
    // to_chars gives the decimal nearest to the stored value, ties to even.
    std::string buf(static_cast<std::size_t>(decimals) + 330, '\0');
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(value), std::chars_format::fixed,
                                   decimals);
    buf.resize(static_cast<std::size_t>(res.ptr - buf.data()));
    QString out = QString::fromLatin1(buf.data(), static_cast<qsizetype>(buf.size()));
    if (value < 0)
        out.prepend(QLatin1Char('-'));
    return out;
}

int AoScale::ma_decimals() const
{
    int d = 0;
    for (int c = counts_per_ma; c >= 10; c /= 10)
        ++d;
    return d;
}

QString AoScale::count_text() const
{
    return format_float_text(1.0 / counts_per_ma, ma_decimals());
}

QString AoScale::ma_text(qint64 counts) const
{
    return format_float_text(static_cast<double>(counts) / counts_per_ma, ma_decimals());
}

QString format_float_text(const QVariant &value, int decimals)
{
    return format_float_text(variant_to_double(value).value_or(0.0), decimals);
}

} // namespace orlune::ao
