#include "tools/slave_sim_convert.h"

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

std::optional<qint64> parse_user_int(const QString &raw)
{
    QString text = raw.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool negative = false;
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'))) {
        negative = text[0] == QLatin1Char('-');
        text.remove(0, 1);
    }
    int base = 10;
    if (text.size() >= 2 && text[0] == QLatin1Char('0')) {
        const QChar p = text[1].toLower();
        if (p == QLatin1Char('x'))
            base = 16;
        else if (p == QLatin1Char('o'))
            base = 8;
        else if (p == QLatin1Char('b'))
            base = 2;
        if (base != 10) {
            text.remove(0, 2);
            if (text.startsWith(QLatin1Char('_')))   // one underscore may follow the prefix
                text.remove(0, 1);
        }
    }
    if (text.isEmpty() || text.startsWith(QLatin1Char('_')) || text.endsWith(QLatin1Char('_'))
        || text.contains(SL("__")))
        return std::nullopt;
    text.remove(QLatin1Char('_'));
    if (base == 10 && text.size() > 1 && text[0] == QLatin1Char('0')) {
        for (QChar c : text)
            if (c != QLatin1Char('0'))
                return std::nullopt;   // 007: a leading zero never means octal
    }
    // Accumulate with saturation: a huge number still clamps to the bound.
    const qint64 cap = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (QChar c : text) {
        int d = -1;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            d = c.unicode() - '0';
        else if (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'))
            d = c.toLower().unicode() - 'a' + 10;
        if (d < 0 || d >= base)
            return std::nullopt;
        if (value > (cap - d) / base)
            value = cap;
        else
            value = value * base + d;
    }
    return negative ? -value : value;
}

std::optional<double> parse_user_float(const QString &raw)
{
    const QString text = raw.trimmed();
    const QString lower = text.toLower();
    QString word = lower;
    bool negative = false;
    if (word.startsWith(QLatin1Char('+')) || word.startsWith(QLatin1Char('-'))) {
        negative = word[0] == QLatin1Char('-');
        word.remove(0, 1);
    }
    if (word == SL("inf") || word == SL("infinity"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    if (word == SL("nan"))
        return std::numeric_limits<double>::quiet_NaN();

    static const QRegularExpression shape(
        SL("^[+-]?(?:[0-9](?:_?[0-9])*(?:\\.(?:[0-9](?:_?[0-9])*)?)?|\\.[0-9](?:_?[0-9])*)(?:[eE][+-]?[0-9](?:_?[0-9])*)?$"));
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    QByteArray plain = text.toLatin1();
    plain.replace('_', QByteArray());
    const char *first = plain.constData();
    const char *last = first + plain.size();
    bool neg = false;
    if (*first == '+' || *first == '-') {
        neg = *first == '-';
        ++first;
    }
    double value = 0;
    const auto res = std::from_chars(first, last, value);
    if (res.ec == std::errc() && res.ptr == last)
        return neg ? -value : value;
    if (res.ec != std::errc::result_out_of_range)
        return std::nullopt;
    // Out of range: an overflow reads as infinity, an underflow as zero.
    const QByteArray m = QByteArray(first, last - first).toLower();
    const int epos = m.indexOf('e');
    const QByteArray mant = epos >= 0 ? m.left(epos) : m;
    const long long exp = epos >= 0 ? std::strtoll(m.constData() + epos + 1, nullptr, 10) : 0;
    const int point = mant.indexOf('.') >= 0 ? int(mant.indexOf('.')) : int(mant.size());
    int first_digit = -1;
    for (int i = 0; i < mant.size(); ++i)
        if (mant[i] >= '1' && mant[i] <= '9') {
            first_digit = i;
            break;
        }
    double result = 0.0;
    if (first_digit >= 0) {
        const long long magnitude = (first_digit < point ? point - first_digit : -(first_digit - point - 1) - 1) + exp;
        if (magnitude > 0)
            result = std::numeric_limits<double>::infinity();
    }
    return neg ? -result : result;
}

} // namespace orlune::slave_sim
