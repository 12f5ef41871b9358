#include "tools/slave_sim_convert.h"

#include "tools/typed_number_text.h"

#include "core/scramble.h"

#include <QRegularExpression>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace orlune::slave_sim {

namespace {

struct TypeInfo {
    SimDataType type;
    QString key;
    QString label;
    int registers;
};

const QVector<TypeInfo> &type_table()
{
    static const QVector<TypeInfo> table = {
        {SimDataType::UInt16FormatA, SL("hex"), SL("Hex (16-bit)"), 1},
        {SimDataType::UInt16FormatB, SL("binary"), SL("Binary (16-bit)"), 1},
        {SimDataType::UInt16, SL("unsigned_decimal"), SL("Unsigned 16-bit"), 1},
        {SimDataType::Int16, SL("signed_decimal"), SL("Signed 16-bit"), 1},
        {SimDataType::Int16Alt, SL("int16"), SL("Integer 16-bit"), 1},
        {SimDataType::Int32, SL("int32"), SL("Int32 (high word first)"), 2},
        {SimDataType::Int32WordSwap, SL("int32_swap"), SL("Int32 (low word first)"), 2},
        {SimDataType::Float32, SL("float32"), SL("Float32 (high word first)"), 2},
        {SimDataType::Float32WordSwap, SL("float32_swap"), SL("Float32 (low word first)"), 2},
        {SimDataType::Float64WordSwap, SL("float64_swap"), SL("Float64 (low word first)"), 4},
        {SimDataType::Float64, SL("float64"), SL("Float64 (high word first)"), 4},
    };
    return table;
}

const TypeInfo *info_for_key(const QString &key)
{
    for (const TypeInfo &t : type_table())
        if (t.key == key)
            return &t;
    return nullptr;
}

const TypeInfo &info(SimDataType type)
{
    return type_table()[static_cast<int>(type)];
}

template <typename T>
QString shortest_text(T value)
{
    if (std::isnan(value))
        return SL("nan");
    if (std::isinf(value))
        return value < 0 ? SL("-inf") : SL("inf");
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    return QString::fromLatin1(buf, res.ptr - buf);
}

quint16 word_of(qint64 v)
{
    if (v < 0 || v > 0xFFFF)
        throw std::out_of_range(SL("word out of range").toStdString());
    return static_cast<quint16>(v);
}

// Words W1 (least significant) .. Wn of an unsigned value.
template <typename U>
QVector<quint16> words_of(U bits, int n)
{
    QVector<quint16> w;
    for (int i = 0; i < n; ++i)
        w.append(static_cast<quint16>((bits >> (16 * i)) & 0xFFFF));
    return w;
}

template <typename U>
U join_words(const QVector<quint16> &w)  // w[0] = W1
{
    U bits = 0;
    for (int i = w.size() - 1; i >= 0; --i)
        bits = static_cast<U>((bits << 16) | w[i]);
    return bits;
}

std::optional<qint64> integer_of(const SimValue &value, QString *error)
{
    if (const bool *b = std::get_if<bool>(&value))
        return *b ? 1 : 0;
    if (const qint64 *i = std::get_if<qint64>(&value))
        return *i;
    const double d = std::get<double>(value);
    if (!std::isfinite(d)) {
        if (error)
            *error = SL("An integer type cannot hold an infinity or not-a-number.");
        return std::nullopt;
    }
    const double t = std::trunc(d);
    if (t >= 9.2233720368547758e18 || t < -9.2233720368547758e18) {
        if (error)
            *error = SL("The number is too large for an integer type.");
        return std::nullopt;
    }
    return static_cast<qint64>(t);
}

double double_of(const SimValue &value)
{
    if (const bool *b = std::get_if<bool>(&value))
        return *b ? 1.0 : 0.0;
    if (const qint64 *i = std::get_if<qint64>(&value))
        return static_cast<double>(*i);
    return std::get<double>(value);
}

} // namespace

const QVector<SimDataType> &all_data_types()
{
    static const QVector<SimDataType> all = [] {
        QVector<SimDataType> v;
        for (const TypeInfo &t : type_table())
            v.append(t.type);
        return v;
    }();
    return all;
}

QString data_type_key(SimDataType type) { return info(type).key; }
QString data_type_label(SimDataType type) { return info(type).label; }

std::optional<SimDataType> data_type_from_key(const QString &key)
{
    if (const TypeInfo *t = info_for_key(key))
        return t->type;
    return std::nullopt;
}

QString default_data_type_key() { return data_type_key(SimDataType::Int16); }

int registers_for_key(const QString &key)
{
    const TypeInfo *t = info_for_key(key);
    return t ? t->registers : 1;
}

bool is_float_key(const QString &key)
{
    const auto t = data_type_from_key(key);
    return t == SimDataType::Float32 || t == SimDataType::Float32WordSwap || t == SimDataType::Float64WordSwap
        || t == SimDataType::Float64;
}

bool is_long_key(const QString &key)
{
    const auto t = data_type_from_key(key);
    return t == SimDataType::Int32 || t == SimDataType::Int32WordSwap;
}

QString no_value_text() { return SL("--"); }

QString DataTypeConverter::convert_value(const QVector<quint16> &regs, const QString &data_type)
{
    QVector<qint64> wide;
    wide.reserve(regs.size());
    for (quint16 r : regs)
        wide.append(r);
    return convert_value(wide, data_type);
}

QString DataTypeConverter::convert_value(const QVector<qint64> &regs, const QString &data_type)
{
    if (regs.isEmpty())
        return no_value_text();
    try {
        const quint16 first = static_cast<quint16>(regs[0] & 0xFFFF);
        const auto type = data_type_from_key(data_type);
        if (!type)
            return QString::number(first);
        const int n = info(*type).registers;
        if (regs.size() < n)
            return no_value_text();
        // W1..Wn from the registers, by the type's layout.
        QVector<quint16> w(n);
        switch (*type) {
        case SimDataType::Int32:
        case SimDataType::Float32:
        case SimDataType::Float64:
            for (int i = 0; i < n; ++i)
                w[i] = word_of(regs[i]);
            break;
        case SimDataType::Int32WordSwap:
        case SimDataType::Float32WordSwap:
        case SimDataType::Float64WordSwap:
            for (int i = 0; i < n; ++i)
                w[i] = word_of(regs[n - 1 - i]);
            break;
        default:
            break;
        }
        switch (*type) {
        case SimDataType::UInt16FormatA:
            return SL("0x%1").arg(first, 4, 16, QLatin1Char('0')).toUpper().replace(SL("0X"), SL("0x"));
        case SimDataType::UInt16FormatB: {
            const QString bits = QString::number(first, 2).rightJustified(16, QLatin1Char('0'));
            return SL("0b") + bits.mid(0, 4) + QLatin1Char('_') + bits.mid(4, 4) + QLatin1Char('_') + bits.mid(8, 4)
                + QLatin1Char('_') + bits.mid(12, 4);
        }
        case SimDataType::UInt16:
            return QString::number(first);
        case SimDataType::Int16:
        case SimDataType::Int16Alt:
            return QString::number(static_cast<qint16>(first));
        case SimDataType::Int32:
        case SimDataType::Int32WordSwap:
            return QString::number(static_cast<qint32>(join_words<quint32>(w)));
        case SimDataType::Float32:
        case SimDataType::Float32WordSwap:
            return shortest_text(std::bit_cast<float>(join_words<quint32>(w)));
        case SimDataType::Float64:
        case SimDataType::Float64WordSwap:
            return shortest_text(std::bit_cast<double>(join_words<quint64>(w)));
        }
        return QString::number(first);
    } catch (const std::exception &e) {
        return SL("error: %1").arg(QString::fromUtf8(e.what()).left(15));
    }
}

std::optional<QVector<quint16>> DataTypeConverter::pack_value(const SimValue &value, const QString &data_type,
                                                            QString *error)
{
    const auto type = data_type_from_key(data_type);
    if (type == SimDataType::Int32 || type == SimDataType::Int32WordSwap) {
        const auto v = integer_of(value, error);
        if (!v)
            return std::nullopt;
        if (*v < std::numeric_limits<qint32>::min() || *v > std::numeric_limits<qint32>::max()) {
            if (error)
                *error = SL("%1 is outside the 32-bit integer range.").arg(*v);
            return std::nullopt;
        }
        const QVector<quint16> w = words_of(static_cast<quint32>(static_cast<qint32>(*v)), 2);
        return type == SimDataType::Int32 ? QVector<quint16>{w[1], w[0]} : w;
    }
    if (type == SimDataType::Float32 || type == SimDataType::Float32WordSwap) {
        const double d = double_of(value);
        const float f = static_cast<float>(d);
        if (std::isinf(f) && !std::isinf(d)) {
            if (error)
                *error = SL("%1 is too large for a 32-bit float.").arg(shortest_text(d));
            return std::nullopt;
        }
        const QVector<quint16> w = words_of(std::bit_cast<quint32>(f), 2);
        return type == SimDataType::Float32 ? QVector<quint16>{w[1], w[0]} : w;
    }
    if (type == SimDataType::Float64 || type == SimDataType::Float64WordSwap) {
        const QVector<quint16> w = words_of(std::bit_cast<quint64>(double_of(value)), 4);
        return type == SimDataType::Float64 ? QVector<quint16>{w[3], w[2], w[1], w[0]} : w;
    }
    const auto v = integer_of(value, error);
    if (!v)
        return std::nullopt;
    return QVector<quint16>{static_cast<quint16>(*v & 0xFFFF)};
}

std::optional<qint64> parse_user_int(const QString &raw) { return parse_integer_text(QStringView(raw).trimmed()); }

std::optional<double> parse_user_float(const QString &raw) { return parse_number_text(QStringView(raw).trimmed()); }

} // namespace orlune::slave_sim
