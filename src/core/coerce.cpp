#include "core/coerce.h"

#include "core/float_text.h"
#include "core/scramble.h"

#include <cmath>
#include <limits>

namespace orlune {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

std::int64_t saturate(double d)
{
    const double t = std::trunc(d);
    if (t >= 9.2233720368547758e18)
        return kMax;
    if (t <= -9.2233720368547758e18)
        return kMin;
    return static_cast<std::int64_t>(t);
}

} // namespace

std::optional<std::int64_t> parse_int_text(const QString &text)
{
    bool overflow = false;
    const auto v = parse_decimal_int(text, &overflow);
    if (overflow) {
        // Too many digits: out of every range in the same direction.
        return text.trimmed().startsWith(QLatin1Char('-')) ? kMin : kMax;
    }
    return v;
}

std::optional<std::int64_t> loose_int(const ordered_json &value)
{
    switch (value.type()) {
    case ordered_json::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    case ordered_json::value_t::number_integer:
        return value.get<std::int64_t>();
    case ordered_json::value_t::number_unsigned: {
        const auto u = value.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(u);
    }
    case ordered_json::value_t::number_float: {
        const double d = value.get<double>();
        if (!std::isfinite(d))
            return std::nullopt;
        return saturate(d);
    }
    case ordered_json::value_t::string:
        return parse_int_text(QString::fromStdString(value.get<std::string>()));
    default:
        return std::nullopt;
    }
}

std::optional<std::int64_t> loose_int(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return value.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const auto u = value.toULongLong();
        return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(u);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        return saturate(d);
    }
    case QMetaType::QString:
        return parse_int_text(value.toString());
    case QMetaType::QByteArray:
        return parse_int_text(QString::fromUtf8(value.toByteArray()));
    default:
        return std::nullopt;
    }
}

std::optional<int> try_coerce_int(const QVariant &value)
{
    const auto v = loose_int(value);
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*v);
}

int coerce_int(const QVariant &value, int default_value)
{
    return try_coerce_int(value).value_or(default_value);
}

bool loose_flag(const ordered_json &value)
{
    switch (value.type()) {
    case ordered_json::value_t::string: {
        const QString t = QString::fromStdString(value.get<std::string>()).trimmed().toLower();
        return t == QLatin1String("1") || t == SL("true") || t == SL("yes") || t == SL("on");
    }
    case ordered_json::value_t::null:
        return false;
    case ordered_json::value_t::boolean:
        return value.get<bool>();
    case ordered_json::value_t::number_integer:
        return value.get<std::int64_t>() != 0;
    case ordered_json::value_t::number_unsigned:
        return value.get<std::uint64_t>() != 0;
    case ordered_json::value_t::number_float:
        return value.get<double>() != 0.0;  // NaN counts as true, as any other non-zero value
    case ordered_json::value_t::array:
    case ordered_json::value_t::object:
    case ordered_json::value_t::binary:
        return !value.empty();
    default:
        return false;
    }
}

bool is_json_integer(const ordered_json &value)
{
    return value.is_number_integer();
}

bool loose_flag(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return false;
    const int type = value.typeId();
    if (type == QMetaType::Bool)
        return value.toBool();
    if (loose_int(value).has_value() && type != QMetaType::QString && type != QMetaType::QByteArray) {
        const double d = value.toDouble();
        return d != 0.0 && !std::isnan(d);
    }
    if (type == QMetaType::QString || type == QMetaType::QByteArray) {
        // A stored "false" or "0" must not switch automatic reconnects on.
        const QString t = value.toString().trimmed().toLower();
        return t == QLatin1String("1") || t == SL("true") || t == SL("yes") || t == SL("on");
    }
    return false;
}

} // namespace orlune
