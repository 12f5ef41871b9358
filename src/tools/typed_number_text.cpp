/*
 * Turns typed text into a 64-bit integer or a double, checking the grammar by hand and giving
 * nullopt unless the whole text fits it. Both parsers strip one leading sign, work on the
 * magnitude and put the sign back at the end. Integers are built digit by digit in an unsigned
 * value that sticks at its maximum, then clamped to the signed range. Decimals are copied without
 * underscores into a char buffer for std::from_chars, whose range error is then sorted into
 * infinity or zero.
 */
#include "tools/typed_number_text.h"

#include "core/scramble.h"

#include <charconv>
#include <limits>
#include <string>

namespace orlune {

namespace {

// Letters give 10 to 35 whatever the base, and anything else gives 99, so the caller's single test
// against the base rejects both: 'g' is 16 and fails in hexadecimal.
int digit_value(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'z')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'Z')
        return u - 'A' + 10;
    return 99;
}

// Digits of `base` with single underscores between digits; an underscore may
// also lead when `lead_underscore` (right after a prefix). Saturates.
std::optional<std::uint64_t> parse_digits(QStringView s, int base, bool lead_underscore, bool *saturated)
{
    if (s.isEmpty())
        return std::nullopt;
    std::uint64_t v = 0;
    bool prev_digit = false;
    bool any = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == QLatin1Char('_')) {
            // Looking one character ahead refuses a trailing underscore, a doubled one, and one
            // before a character that is no digit of this base.
            const bool allowed = (prev_digit || (i == 0 && lead_underscore)) && i + 1 < s.size()
                && digit_value(s[i + 1]) < base;
            if (!allowed)
                return std::nullopt;
            prev_digit = false;
            continue;
        }
        const int d = digit_value(c);
        if (d >= base)
            return std::nullopt;
        any = true;
        prev_digit = true;
        // Tested before multiplying, because unsigned overflow would wrap silently. In base 10
        // with v at 1844674407370955161, a next digit 5 just fits and 6 saturates. The loop goes
        // on after saturating, so a bad character further along still refuses the text.
        if (v > (std::numeric_limits<std::uint64_t>::max() - static_cast<unsigned>(d)) / static_cast<unsigned>(base)) {
            *saturated = true;
            v = std::numeric_limits<std::uint64_t>::max();
        } else if (!*saturated) {
            v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        }
    }
    if (!any)
        return std::nullopt;
    return v;
}

} // namespace

std::optional<std::int64_t> parse_integer_text(QStringView text)
{
    QStringView s = text;
    bool negative = false;
    if (!s.isEmpty() && (s[0] == QLatin1Char('+') || s[0] == QLatin1Char('-'))) {
        negative = s[0] == QLatin1Char('-');
        s = s.mid(1);
    }
    int base = 10;
    // A lone "0" is too short for a prefix and stays decimal; "0x" with nothing after it reaches
    // parse_digits empty and is refused.
    if (s.size() >= 2 && s[0] == QLatin1Char('0')) {
        const QChar p = s[1].toLower();
        if (p == QLatin1Char('x'))
            base = 16;
        else if (p == QLatin1Char('o'))
            base = 8;
        else if (p == QLatin1Char('b'))
            base = 2;
    }
    bool saturated = false;
    std::optional<std::uint64_t> mag;
    if (base != 10) {
        mag = parse_digits(s.mid(2), base, true, &saturated);
    } else {
        mag = parse_digits(s, 10, false, &saturated);
        // "007" is refused, "0", "00" and "0_0" are fine.
        if (mag && s.size() > 1 && s[0] == QLatin1Char('0') && *mag != 0)
            return std::nullopt;
    }
    if (!mag)
        return std::nullopt;
    constexpr auto max64 = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Clamping comes before the negation, since a magnitude of 2^63 has no positive int64 form; it
    // yields the minimum, which is its exact value.
    if (negative)
        return *mag > max64 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(*mag);
    return *mag > max64 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(*mag);
}

std::optional<double> parse_number_text(QStringView text)
{
    QStringView s = text;
    bool negative = false;
    if (!s.isEmpty() && (s[0] == QLatin1Char('+') || s[0] == QLatin1Char('-'))) {
        negative = s[0] == QLatin1Char('-');
        s = s.mid(1);
    }
    const QString lower = s.toString().toLower();
    if (lower == SL("inf") || lower == SL("infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (lower == SL("nan"))
        return std::numeric_limits<double>::quiet_NaN();

    // Check the grammar and drop the underscores: digits [. digits] [e [sign] digits].
    std::string clean;
    qsizetype i = 0;
    const qsizetype n = s.size();
    // Checks the bound itself, so asking about i + 1 at the end of the text is harmless.
    auto is_digit = [&](qsizetype k) { return k < n && s[k].unicode() >= '0' && s[k].unicode() <= '9'; };
    // Moves the shared position i and appends to clean as it goes. "1_000" becomes "1000", while
    // in "1._5" it stops at the underscore and the text is refused.
    auto take_digits = [&]() -> int {
        int count = 0;
        while (i < n) {
            if (is_digit(i)) {
                clean.push_back(static_cast<char>(s[i].unicode()));
                ++count;
                ++i;
            } else if (s[i] == QLatin1Char('_') && count > 0 && is_digit(i + 1)) {
                ++i;
            } else {
                break;
            }
        }
        return count;
    };
    int int_digits = take_digits();
    int frac_digits = 0;
    if (i < n && s[i] == QLatin1Char('.')) {
        clean.push_back('.');
        ++i;
        frac_digits = take_digits();
    }
    // "5." and ".5" pass; a lone point does not.
    if (int_digits + frac_digits == 0)
        return std::nullopt;
    if (i < n && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E'))) {
        // Written in lower case for either letter, because the range handling below searches for
        // 'e'.
        clean.push_back('e');
        ++i;
        if (i < n && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) {
            clean.push_back(static_cast<char>(s[i].unicode()));
            ++i;
        }
        if (take_digits() == 0)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;

    double value = 0.0;
    // from_chars ignores the locale, and leaves value untouched on a range error, so that branch
    // must set it.
    const auto res = std::from_chars(clean.data(), clean.data() + clean.size(), value, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // Tell overflow from underflow by the decimal exponent of the first
        // significant digit.
        const auto epos = clean.find('e');
        const std::string mant = clean.substr(0, epos);
        long long exp10 = 0;
        if (epos != std::string::npos) {
            const std::string e = clean.substr(epos + 1);
            // Saturate: only the sign and the size matter here.
            exp10 = e.size() > 12 ? (e[0] == '-' ? -1000000000LL : 1000000000LL) : std::stoll(e);
        }
        const auto point = mant.find('.');
        const std::string ip = mant.substr(0, point);
        const auto first_nz = ip.find_first_not_of('0');
        long long magnitude_pos = 0;
        if (first_nz != std::string::npos) {
            // Counts integer digits from the first non-zero one: "1e400" gives 1 + 400, above
            // zero, so infinity. "0.001e-400" gives -2 - 400, so zero.
            magnitude_pos = static_cast<long long>(ip.size() - first_nz);
        } else if (point != std::string::npos) {
            const std::string fp = mant.substr(point + 1);
            const auto nz = fp.find_first_not_of('0');
            magnitude_pos = nz == std::string::npos ? -100000 : -static_cast<long long>(nz);
        }
        value = magnitude_pos + exp10 > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (res.ec != std::errc() || res.ptr != clean.data() + clean.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

} // namespace orlune
