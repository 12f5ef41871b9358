#pragma once
// Number texts: fixed-point output with a bounded count of significant
// digits, and the strict readers for what a user types into a number field.
// The loose conversions of dynamic values (a QVariant that holds a number or
// a number text) live here too, so every caller converts the same way.

#include <QString>
#include <QStringView>
#include <QVariant>

#include <cstdint>
#include <optional>

namespace orlune {

// `value` in plain fixed-point notation with `total_digits` significant
// digits: the integer digits are counted before rounding and the rest go
// after the point (none when the integer part already uses them up, and then
// no point either). Correctly rounded from the stored value, exact halves to
// the even digit; a text that reads back as zero carries no minus sign; never
// exponent notation. NaN gives "nan", infinities "inf" and "-inf".
QString format_fixed_significant(double value, int total_digits);

// `value` in fixed-point notation with exactly `decimals` digits after the
// point ("." whatever the locale, no grouping), correctly rounded from the
// stored value with exact halves to the even digit; a negative value keeps
// its minus sign even when it rounds to zero ("-0.000"). NaN gives "nan",
// infinities "inf" and "-inf". A negative `decimals` gives an empty text.
QString format_fixed_decimals(double value, int decimals);

// A decimal integer: optional sign and ASCII digits, surrounding white space
// ignored, nothing else. When the digits do not fit 64 bits the result is
// empty and *overflow (when given) is set.
std::optional<std::int64_t> parse_decimal_int(QStringView text, bool *overflow = nullptr);

// A decimal number: optional sign, ASCII digits with an optional point
// ("12.", ".5" and "12.50" all read), an optional exponent; surrounding white
// space ignored. Texts like "inf" or "nan" and results that overflow to an
// infinity are refused, so the result is always finite.
std::optional<double> parse_decimal_float(QStringView text);

// Dynamic values: a bool, integer or floating-point QVariant converts as
// that number; a text converts when it reads as above. An invalid (absent)
// QVariant, a null one or any other type does not convert.
std::optional<double> variant_to_double(const QVariant &value);

} // namespace orlune
