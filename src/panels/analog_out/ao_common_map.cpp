#include "panels/analog_out/ao_common_map.h"

#include "core/float_text.h"
#include "core/scramble.h"

#include <algorithm>
#include <cmath>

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
    decimals = std::max(decimals, 0);
    // Less than one unit of the last decimal reads as zero, and a zero never
    // carries a minus sign; the rest is the shared fixed-point text.
    if (std::fabs(value) < std::pow(10.0, -decimals))
        value = 0.0;
    return format_fixed_decimals(value, decimals);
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
    if (const auto v = variant_to_double(value))
        return format_float_text(*v, decimals);
    // The texts of the values that are not finite read as those values.
    if (value.metaType().id() == QMetaType::QString) {
        QString t = value.toString().trimmed().toLower();
        const bool negative = t.startsWith(QLatin1Char('-'));
        if (negative || t.startsWith(QLatin1Char('+')))
            t.remove(0, 1);
        if (t == QLatin1String("inf") || t == QLatin1String("infinity"))
            return format_float_text(negative ? -HUGE_VAL : HUGE_VAL, decimals);
        if (t == QLatin1String("nan"))
            return format_float_text(std::nan(""), decimals);
    }
    return format_float_text(0.0, decimals);
}

} // namespace orlune::ao
