#include "core/float_text.h"

#include "core/scramble.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace orlune {

namespace {

// Enough decimals to write any double exactly; asking for more only adds zeros.
constexpr int MAX_DECIMALS = 1100;

std::string fixed_text(double magnitude, int decimals)
{
    // A double below 2^1024 has at most 309 integer digits.
    std::string buf(static_cast<std::size_t>(decimals) + 330, '\0');
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude, std::chars_format::fixed, decimals);
    buf.resize(static_cast<std::size_t>(res.ptr - buf.data()));
    return buf;
}

// Trimmed ASCII copy of a number text, or empty when it holds anything but ASCII.
std::optional<std::string> ascii_trimmed(QStringView text)
{
    const QStringView t = text.trimmed();
    std::string out;
    out.reserve(static_cast<std::size_t>(t.size()));
    for (QChar c : t) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
        out.push_back(static_cast<char>(c.unicode()));
    }
    return out;
}

} // namespace

QString format_fixed_decimals(double value, int decimals)
{
    if (decimals < 0)
        return QString();
    if (std::isnan(value))
        return SL("nan");
    if (std::isinf(value))
        return value < 0 ? SL("-inf") : SL("inf");
    const std::string digits = fixed_text(std::fabs(value), std::min(decimals, MAX_DECIMALS));
    return (std::signbit(value) ? SL("-") : QString()) + QString::fromLatin1(digits.data(), static_cast<int>(digits.size()));
}

QString format_fixed_significant(double value, int total_digits)
{
    if (std::isnan(value))
        return SL("nan");
    if (std::isinf(value))
        return value < 0 ? SL("-inf") : SL("inf");

    const bool negative = value < 0; // -0.0 is not below zero
    const double magnitude = std::fabs(value);

    int int_digits = 1;
    if (magnitude >= 1.0)
        int_digits = static_cast<int>(fixed_text(std::trunc(magnitude), 0).size());

    int decimals = total_digits - int_digits;
    if (decimals < 0)
        decimals = 0;
    if (decimals > MAX_DECIMALS)
        decimals = MAX_DECIMALS;

    const std::string text = fixed_text(magnitude, decimals);
    bool reads_as_zero = true;
    for (char c : text) {
        if (c >= '1' && c <= '9') {
            reads_as_zero = false;
            break;
        }
    }
    QString out = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    if (negative && !reads_as_zero)
        out.prepend(QLatin1Char('-'));
    return out;
}

std::optional<std::int64_t> parse_decimal_int(QStringView text, bool *overflow)
{
    if (overflow)
        *overflow = false;
    const auto ascii = ascii_trimmed(text);
    if (!ascii || ascii->empty())
        return std::nullopt;
    const char *begin = ascii->data();
    const char *end = begin + ascii->size();
    bool minus = false;
    if (*begin == '+' || *begin == '-') {
        minus = *begin == '-';
        ++begin;
    }
    if (begin == end)
        return std::nullopt;
    for (const char *p = begin; p != end; ++p) {
        if (*p < '0' || *p > '9')
            return std::nullopt;
    }
    // Parse the magnitude unsigned so that the most negative value still reads.
    std::uint64_t magnitude = 0;
    auto res = std::from_chars(begin, end, magnitude);
    const std::uint64_t limit = minus ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                      : std::uint64_t(std::numeric_limits<std::int64_t>::max());
    if (res.ec == std::errc::result_out_of_range || magnitude > limit) {
        if (overflow)
            *overflow = true;
        return std::nullopt;
    }
    if (res.ec != std::errc() || res.ptr != end)
        return std::nullopt;
    if (minus)
        return magnitude == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

std::optional<double> parse_decimal_float(QStringView text)
{
    const auto ascii = ascii_trimmed(text);
    if (!ascii || ascii->empty())
        return std::nullopt;

    // Check the grammar ourselves: from_chars alone would also take "inf",
    // "nan" and hexadecimal forms.
    const std::string &s = *ascii;
    std::size_t i = 0;
    const std::size_t n = s.size();
    bool minus = false;
    if (s[i] == '+' || s[i] == '-') {
        minus = s[i] == '-';
        ++i;
    }
    const std::size_t mantissa_start = i;
    std::size_t digits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') {
        ++i;
        ++digits;
    }
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9') {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return std::nullopt;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            ++i;
        std::size_t exp_digits = 0;
        while (i < n && s[i] >= '0' && s[i] <= '9') {
            ++i;
            ++exp_digits;
        }
        if (exp_digits == 0)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;

    double value = 0.0;
    const char *begin = s.data() + mantissa_start;
    const char *end = s.data() + n;
    auto res = std::from_chars(begin, end, value, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow or underflow: strtod tells which (huge value or a tiny/zero one).
        const std::string tail(begin, end);
        value = std::strtod(tail.c_str(), nullptr);
    } else if (res.ec != std::errc() || res.ptr != end) {
        return std::nullopt;
    }
    if (!std::isfinite(value))
        return std::nullopt;
    return minus ? -value : value;
}

std::optional<double> variant_to_double(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString:
        return parse_decimal_float(value.toString());
    case QMetaType::QByteArray:
        return parse_decimal_float(QString::fromUtf8(value.toByteArray()));
    default:
        return std::nullopt;
    }
}

} // namespace orlune
