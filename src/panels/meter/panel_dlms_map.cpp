#include "panels/meter/panel_dlms_map.h"

#include "core/float_text.h"
#include "core/scramble.h"
#include "core/word_convert.h"

#include <QDate>
#include <QHash>

#include <cmath>

namespace orlune {
namespace dlms {

namespace {

// Whether a failed request is a link failure ("the request could not even be
// made") rather than an answer that carried no registers.
std::optional<QVector<quint16>> words_of(const ModbusResult &r, QString *link_error)
{
    if (r.is_link_failure()) {
        if (link_error)
            *link_error = r.describe();
        return std::nullopt;
    }
    // A short answer is the device's: its words go to the caller, who
    // tells a block shorter than it needs apart from a refused one.
    if (!r.is_ok_or_short())
        return std::nullopt;
    return r.registers;
}

// White space at either end of a register text: blank, tab, line feed,
// vertical tab, form feed, carriage return and the separators 0x1C-0x1F
// (what a gateway may pad a field with; QString::trimmed keeps the
// separators).
bool is_text_padding(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x20 || (u >= 0x09 && u <= 0x0D) || (u >= 0x1C && u <= 0x1F);
}

QString strip_padding(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && is_text_padding(text[begin]))
        ++begin;
    while (end > begin && is_text_padding(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

std::optional<QVector<quint16>> read_input_block(ModbusClient &client, int start_addr_3xxxx, int count,
                                                 int device_id, QString *link_error, const RequestWitness &witness)
{
    const ModbusResult r = client.read_input_registers(modbus_offset(start_addr_3xxxx), count, device_id);
    if (witness)
        witness(r, start_addr_3xxxx, count);
    return words_of(r, link_error);
}

std::optional<QVector<quint16>> read_input_block_chunked(ModbusClient &client, int start_addr_3xxxx, int count,
                                                         int device_id, int max_chunk, QString *link_error,
                                                         const RequestWitness &witness)
{
    QVector<quint16> out;
    if (max_chunk < 1)
        max_chunk = 1;
    for (int offset = 0; offset < count;) {
        const int n = std::min(count - offset, max_chunk);
        const auto chunk = read_input_block(client, start_addr_3xxxx + offset, n, device_id, link_error, witness);
        if (!chunk)
            return std::nullopt;
        out += *chunk;
        offset += n;
    }
    return out;
}

QString decode_ascii_registers(const QVector<quint16> &registers, bool stop_at_nul)
{
    QString text;
    text.reserve(registers.size() * 2);
    auto add = [&text](int byte) { text.append(byte < 0x80 ? QChar(byte) : QChar(QChar::ReplacementCharacter)); };
    for (quint16 r : registers) {
        const int first = ASCII_BYTE_SWAP ? (r & 0xFF) : (r >> 8);
        const int second = ASCII_BYTE_SWAP ? (r >> 8) : (r & 0xFF);
        add(first);
        add(second);
    }
    int begin = 0;
    int end = static_cast<int>(text.size());
    while (begin < end && text[begin] == QChar(0))
        ++begin;
    while (end > begin && text[end - 1] == QChar(0))
        --end;
    text = strip_padding(text.mid(begin, end - begin));
    // Padding NULs at either end are gone; a NUL still inside ends the field
    // (what follows it is left-over bytes, never part of the text).
    if (stop_at_nul) {
        if (const qsizetype nul = text.indexOf(QChar(0)); nul >= 0)
            text = strip_padding(text.left(nul));
    }
    return text;
}

std::optional<QString> read_version_text(ModbusClient &client, int device_id, bool stop_at_nul,
                                         const RequestWitness &witness)
{
    const auto regs = read_input_block(client, REF_VERSION, 1, device_id, nullptr, witness);
    if (!regs || regs->isEmpty())
        return std::nullopt;
    return decode_ascii_registers(regs->mid(0, 1), stop_at_nul);
}

std::optional<qint64> time_stamp_seconds(qint64 raw, qint64 scale)
{
    qint64 seconds = raw >= 0 ? raw : (raw & 0xFFFFFFFFLL);
    if (scale > 9)
        return std::nullopt;
    for (qint64 i = 0; i < scale; ++i)
        seconds *= 10;
    for (qint64 i = 0; i < -scale && seconds != 0; ++i)
        seconds /= 10;
    return seconds;
}

QString date_text(int year, int month, int day)
{
    const QDate d(year, month, day);
    if (year >= 1 && year <= 9999 && d.isValid())
        return d.toString(SL("yyyy-MM-dd"));
    return SL("%1-%2-%3 (invalid)").arg(year).arg(month).arg(day);
}

int u16_to_s16(qint64 x)
{
    return orlune::u16_to_s16(x);
}

qint32 to_signed_int32(quint16 word0, quint16 word1)
{
    return INT32_LOW_WORD_FIRST ? words_to_s32(word0, word1) : words_to_s32(word1, word0);
}

QString format_scaled(double value, int decimals, std::optional<int> min_decimals)
{
    if (decimals < 0)
        return QString::number(value, 'g', 17);
    const QString text = format_fixed_decimals(value, decimals);
    if (!min_decimals || decimals <= *min_decimals)
        return text;
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return text;
    QString fraction = text.mid(dot + 1);
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    if (fraction.size() < *min_decimals)
        fraction = fraction.leftJustified(*min_decimals, QLatin1Char('0'));
    const QString whole = text.left(dot);
    return fraction.isEmpty() ? whole : whole + QLatin1Char('.') + fraction;
}

std::optional<QString> scaled_text(qint64 raw, int scale)
{
    // Zero stays zero at any scaler (the factor alone may not fit a double).
    const double value = raw == 0 ? 0.0 : static_cast<double>(raw) * std::pow(10.0, scale);
    if (!std::isfinite(value))
        return std::nullopt;
    return format_scaled(value, 4, 3);
}

QString get_unit_str(const QVariant &unit_code)
{
    static const QHash<int, QString> units = [] {
        QHash<int, QString> u;
        const char *texts[] = {
            "-",     "a",     "mo",   "wk",   "d",     "h",    "min",   "s",      "°",     "°C",   // 0-9
            "cur",   "m",     "m/s",  "m³",   "m³",    "m³/h", "m³/h",  "m³/d",   "m³/d",  "l",    // 10-19
            "kg",    "N",     "Nm",   "Pa",   "bar",   "J",    "J/h",   "W",      "VA",    "var",  // 20-29
            "Wh",    "VAh",   "varh", "A",    "C",     "V",    "V/m",   "F",      "Ω",     "Ωm²/m",// 30-39
            "Wb",                                                                                   // 40
        };
        for (int code = 0; code <= 40; ++code)
            u.insert(code, QString::fromUtf8(texts[code]));
        u.insert(44, SL("Hz"));
        u.insert(45, SL("1/(Wh)"));
        u.insert(56, SL("%"));
        u.insert(57, SL("Ah"));
        u.insert(255, SL("-"));
        return u;
    }();
    std::optional<qint64> code;
    const int type = unit_code.metaType().id();
    if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::UInt ||
        type == QMetaType::ULongLong || type == QMetaType::UShort || type == QMetaType::Short)
        code = unit_code.toLongLong();
    else if (type == QMetaType::QString)
        code = parse_decimal_int(unit_code.toString());
    if (!code)
        return unit_code.toString();
    const auto it = units.constFind(static_cast<int>(*code));
    if (*code >= 0 && *code <= 255 && it != units.constEnd())
        return *it;
    return unit_code.toString();
}

QString SECTION_IDENT() { return SL("ident"); }
QString SECTION_ENERGY() { return SL("energy"); }
QString SECTION_DEMAND() { return SL("md"); }
QString SECTION_INSTANT() { return SL("instant"); }
QString SECTION_BILLING() { return SL("billing"); }

} // namespace dlms
} // namespace orlune
