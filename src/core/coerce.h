#pragma once
// Loose conversions of stored values: numbers and flags read back from
// preference and setup records, where a value may have been written by hand
// or by an older version as a float, a boolean or a text.

#include <nlohmann/json.hpp>

#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>

namespace orlune {

using ordered_json = nlohmann::ordered_json;

// A whole number from a loose value:
//   integer             -> itself
//   finite float        -> cut toward zero
//   true / false        -> 1 / 0
//   text                -> surrounding white space removed, then an optionally
//                          signed run of decimal digits
//   anything else       -> nothing
// Values beyond the 64-bit range saturate, so a huge number stays out of any
// range check instead of wrapping around.
std::optional<std::int64_t> loose_int(const ordered_json &value);
std::optional<std::int64_t> loose_int(const QVariant &value);

// The integer in a text: white space around it allowed, optional sign, digits
// only. Saturates like loose_int.
std::optional<std::int64_t> parse_int_text(const QString &text);

// loose_int narrowed to int: a value outside the int range does not convert.
std::optional<int> try_coerce_int(const QVariant &value);
// try_coerce_int, or default_value when the value does not convert.
int coerce_int(const QVariant &value, int default_value);

// A flag from a loose value. A text counts as true when, trimmed and lower-cased,
// it is "1", "true", "yes" or "on"; any other text is false. Other values are
// true unless they are false, null, zero or an empty list or object.
bool loose_flag(const ordered_json &value);
// The same for a QVariant: non-zero numbers; texts "1", "true", "yes", "on".
bool loose_flag(const QVariant &value);

// True for a JSON integer (not a float, not a boolean).
bool is_json_integer(const ordered_json &value);

} // namespace orlune
