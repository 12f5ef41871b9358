#include "tools/test_station_convert.h"

#include "core/float_text.h"
#include "core/scramble.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

namespace orlune {

namespace test_station {

QString on_text() { return SL("ON"); }
QString off_text() { return SL("OFF"); }
QString alt_on_text() { return SL("TRUE"); }
QString no_value_text() { return SL("--"); }

QString key_word_format_1() { return SL("word_format_1"); }
QString key_word_format_2() { return SL("word_format_2"); }
QString key_unsigned_decimal() { return SL("unsigned_decimal"); }
QString key_signed_decimal() { return SL("signed_decimal"); }
QString key_int16() { return SL("int16"); }
QString key_int32_swapped() { return SL("int32_swapped"); }
QString key_int32() { return SL("int32"); }
QString key_float32_swapped() { return SL("float32_swapped"); }
QString key_float32() { return SL("float32"); }
QString key_float64_swapped() { return SL("float64_swapped"); }
QString key_float64() { return SL("float64"); }

const QVector<DisplayType> &display_types()
{
    static const QVector<DisplayType> types = {
        {key_word_format_1(), SL("Hex (0x0000)"), 1},
        {key_word_format_2(), SL("Binary (0b…)"), 1},
        {key_unsigned_decimal(), SL("Unsigned 16-bit"), 1},
        {key_signed_decimal(), SL("Signed 16-bit"), 1},
        {key_int16(), SL("INT16"), 1},
        {key_int32_swapped(), SL("Int32, low word first"), 2},
        {key_int32(), SL("Int32, high word first"), 2},
        {key_float32_swapped(), SL("Float32, low word first"), 2},
        {key_float32(), SL("Float32, high word first"), 2},
        {key_float64_swapped(), SL("Float64, low word first"), 4},
        {key_float64(), SL("Float64, high word first"), 4},
    };
    return types;
}

int registers_per_value(const QString &data_type)
{
    if (data_type == key_int32_swapped() || data_type == key_int32() || data_type == key_float32_swapped()
        || data_type == key_float32())
        return 2;
    if (data_type == key_float64_swapped() || data_type == key_float64())
        return 4;
    return 1;
}

namespace {

QString not_a_value(const QString &text) { return SL("\"%1\" is not a value of this type").arg(text); }

// An infinity the person typed, as opposed to a number too large to hold.
bool names_infinity(const QString &text)
{
    QString word = text.trimmed().toLower();
    if (word.startsWith(QLatin1Char('+')) || word.startsWith(QLatin1Char('-')))
        word.remove(0, 1);
    return word == SL("inf") || word == SL("infinity");
}

} // namespace

std::optional<int> single_register_value(const QString &text)
{
    // Values beyond 64 bits come back saturated, so they clamp the same way.
    const auto v = parse_integer_text(text);
    if (!v)
        return std::nullopt;
    return static_cast<int>(std::clamp<std::int64_t>(*v, -32768, 65535));
}

std::optional<QVector<quint16>> encode_multi_registers(const QString &text, const QString &data_type,
                                                       QString *error)
{
    auto fail = [error](const QString &why) -> std::optional<QVector<quint16>> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const bool is_int32 = data_type == key_int32_swapped() || data_type == key_int32();
    const bool is_f32 = data_type == key_float32_swapped() || data_type == key_float32();
    const bool is_f64 = data_type == key_float64_swapped() || data_type == key_float64();
    if (!is_int32 && !is_f32 && !is_f64)
        return fail(SL("Unsupported data type"));
    const bool swapped = data_type == key_int32_swapped() || data_type == key_float32_swapped()
        || data_type == key_float64_swapped();

    // The value's image as big-endian 16-bit units W1, W2 (, W3, W4).
    QVector<quint16> image;
    if (is_int32) {
        const auto v = parse_integer_text(text);
        if (!v)
            return fail(not_a_value(text));
        if (*v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max())
            return fail(SL("%1 does not fit a signed 32-bit integer").arg(text));
        const auto u = static_cast<std::uint32_t>(static_cast<std::int32_t>(*v));
        image = {static_cast<quint16>(u >> 16), static_cast<quint16>(u & 0xFFFFu)};
    } else {
        const auto v = parse_number_text(text);
        if (!v)
            return fail(not_a_value(text));
        if (std::isinf(*v) && !names_infinity(text))
            return fail(SL("%1 is too large for a %2 float").arg(text, is_f32 ? SL("single-precision") : SL("double-precision")));
        if (is_f32) {
            const float f = static_cast<float>(*v);
            if (std::isinf(f) && !std::isinf(*v))
                return fail(SL("%1 is too large for a single-precision float").arg(text));
            std::uint32_t u = 0;
            std::memcpy(&u, &f, sizeof u);
            image = {static_cast<quint16>(u >> 16), static_cast<quint16>(u & 0xFFFFu)};
        } else {
            const double d = *v;
            std::uint64_t u = 0;
            std::memcpy(&u, &d, sizeof u);
            image = {static_cast<quint16>(u >> 48), static_cast<quint16>((u >> 32) & 0xFFFFu),
                     static_cast<quint16>((u >> 16) & 0xFFFFu), static_cast<quint16>(u & 0xFFFFu)};
        }
    }
    if (!swapped)
        std::reverse(image.begin(), image.end());
    return image;
}

} // namespace test_station

namespace {

// One register word for a 32- or 64-bit image; throws when it is none.
quint16 image_unit(const QVariant &v)
{
    bool ok = false;
    const qlonglong x = v.toLongLong(&ok);
    if (!ok)
        throw std::runtime_error(SL("register is not a number").toStdString());
    if (x < 0 || x > 0xFFFF)
        throw std::runtime_error(SL("register %1 out of 0..65535").arg(x).toStdString());
    return static_cast<quint16>(x);
}

} // namespace

QString DataTypeConverter::convert_value(const QVariantList &regs, const QString &data_type)
{
    using namespace test_station;
    if (regs.isEmpty())
        return no_value_text();
    try {
        auto word0 = [&]() -> quint16 {
            bool ok = false;
            const qlonglong x = regs[0].toLongLong(&ok);
            if (!ok)
                throw std::runtime_error(SL("register is not a number").toStdString());
            return static_cast<quint16>(x & 0xFFFF);
        };
        if (data_type == key_word_format_1())
            return SL("0x%1").arg(QString::number(word0(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
        if (data_type == key_word_format_2())
            return SL("0b%1").arg(word0(), 16, 2, QLatin1Char('0'));
        if (data_type == key_unsigned_decimal())
            return QString::number(word0());
        if (data_type == key_signed_decimal() || data_type == key_int16())
            return QString::number(static_cast<qint16>(word0()));

        const bool i32s = data_type == key_int32_swapped(), i32 = data_type == key_int32();
        const bool f32s = data_type == key_float32_swapped(), f32 = data_type == key_float32();
        if (i32s || i32 || f32s || f32) {
            if (regs.size() < 2)
                return no_value_text();
            const quint16 r0 = image_unit(regs[0]), r1 = image_unit(regs[1]);
            // Image units in order: r0 then r1 for the swapped types, r1 then r0 otherwise.
            const std::uint32_t u = (i32s || f32s) ? (std::uint32_t(r0) << 16 | r1) : (std::uint32_t(r1) << 16 | r0);
            if (i32s || i32)
                return QString::number(static_cast<std::int32_t>(u));
            float f = 0;
            std::memcpy(&f, &u, sizeof f);
            return format_fixed_decimals(static_cast<double>(f), 6);
        }
        const bool f64s = data_type == key_float64_swapped(), f64 = data_type == key_float64();
        if (f64s || f64) {
            if (regs.size() < 4)
                return no_value_text();
            const std::uint64_t r[4] = {image_unit(regs[0]), image_unit(regs[1]), image_unit(regs[2]),
                                        image_unit(regs[3])};
            const std::uint64_t u = f64 ? (r[0] << 48 | r[1] << 32 | r[2] << 16 | r[3])
                                        : (r[3] << 48 | r[2] << 32 | r[1] << 16 | r[0]);
            double d = 0;
            std::memcpy(&d, &u, sizeof d);
            return format_fixed_decimals(d, 10);
        }
        return QString::number(word0());
    } catch (const std::exception &e) {
        return SL("ERR: %1").arg(QString::fromUtf8(e.what()).left(20));
    }
}

QString DataTypeConverter::convert_value(const QVector<quint16> &regs, const QString &data_type)
{
    QVariantList list;
    list.reserve(regs.size());
    for (quint16 r : regs)
        list.append(int(r));
    return convert_value(list, data_type);
}

} // namespace orlune
