#pragma once
// Typed numbers as an engineer enters them for a register value, one grammar
// for every tool that writes typed values (the test station's table, the
// simulator's value dialog).

#include <QStringView>

#include <cstdint>
#include <optional>

namespace orlune {

// Integer text: optional sign, then 0x/0o/0b with digits of that base or
// plain decimal digits; one underscore may stand between two digits or right
// after the prefix; a decimal of several digits may not start with 0 unless
// all are 0. No white space. Values beyond 64 bits saturate, so range checks
// still refuse them.
std::optional<std::int64_t> parse_integer_text(QStringView text);

// Number text: optional sign, then a decimal number (digits with an optional
// point, at least one digit) with an optional exponent, or inf, infinity or
// nan in any letter case; one underscore may stand between two digits. No
// white space. A number too large for a double becomes infinity, one too
// small zero; callers that store a finite value refuse the infinity.
std::optional<double> parse_number_text(QStringView text);

} // namespace orlune
