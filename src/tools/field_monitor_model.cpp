/*
 * Carries a channel row from its stored JSON record to the text shown for its value.
 * ChannelConfig::from_dict() checks field names and value kinds only; channel_range_problem() then
 * checks the limits, so a record from a file needs both, in that order. get_reg_count() settles
 * how many words the row needs, DataConverter::decode_raw() turns those words into a number plus a
 * raw text, and apply_scaling() turns the number into the final text with its unit. The state kept
 * here between calls is constant tables built on first use.
 */
#include "tools/field_monitor_model.h"

#include "core/scramble.h"
#include "core/count_text.h"
#include "tools/field_diagnostics.h"
#include "core/serial_rates.h"

#include <QtEndian>

#include <array>
#include <climits>
#include <charconv>
#include <cmath>
#include <cstring>

namespace orlune {

namespace field_monitor {

QString WINDOW_TITLE() { return SL("Orlune Field Monitor"); }

// The diagnostics manager reads the same link-kind texts from the events.
QString MODE_RTU_SERIAL() { return fdiag::MODE_RTU_SERIAL(); }
QString MODE_MODBUS_TCP() { return fdiag::MODE_MODBUS_TCP(); }
QString MODE_SOCKET_TELNET() { return fdiag::MODE_SOCKET_TELNET(); }

QList<QPair<QString, QString>> CONNECTION_MODES()
{
    return {
        {MODE_RTU_SERIAL(), SL("Modbus RTU (serial)")},
        {MODE_MODBUS_TCP(), SL("Modbus TCP")},
        {MODE_SOCKET_TELNET(), SL("RTU over TCP socket")},
    };
}

const QVector<int> &BAUD_VALUES()
{
    return baud_rates();
}

// The static copy gives the returned reference something that outlives the call; frame_code()
// binds a reference to it.
const QStringList &PARITY_MODES()
{
    static const QStringList v = fdiag::PARITY_MODES();
    return v;
}

QString DTYPE_S16() { return SL("int16"); }
QString DTYPE_U16() { return SL("uint16"); }
QString DTYPE_U16_FMT_A() { return SL("hex16"); }
QString DTYPE_U16_FMT_B() { return SL("bin16"); }
QString DTYPE_F32() { return SL("float32"); }
QString DTYPE_F32_SWAPPED() { return SL("float32_swapped"); }
QString DTYPE_INT32() { return SL("int32"); }
QString DTYPE_INT32_SWAPPED() { return SL("int32_swapped"); }
QString DTYPE_F64_REVERSED() { return SL("float64_reversed"); }
QString DTYPE_F64() { return SL("float64"); }
// decode_raw() handles this key exactly like int16. short_label() has no entry for it, so a row
// stored with it shows the key itself in its format summary.
QString DTYPE_S16_ALIAS() { return SL("signed16"); }

QList<QPair<QString, QString>> DATA_TYPES()
{
    return {
        {DTYPE_S16(), SL("Signed 16-bit (INT16)")},
        {DTYPE_U16(), SL("Unsigned 16-bit (UINT16)")},
        {DTYPE_U16_FMT_A(), SL("Unsigned 16-bit as hex")},
        {DTYPE_U16_FMT_B(), SL("Unsigned 16-bit as binary")},
        {DTYPE_F32(), SL("Float 32-bit (words in order)")},
        {DTYPE_F32_SWAPPED(), SL("Float 32-bit (words swapped)")},
        {DTYPE_INT32(), SL("Signed 32-bit (words in order)")},
        {DTYPE_INT32_SWAPPED(), SL("Signed 32-bit (words swapped)")},
        {DTYPE_F64_REVERSED(), SL("Float 64-bit (words reversed)")},
        {DTYPE_F64(), SL("Float 64-bit (words in order)")},
    };
}

bool HAS_COMMGR() { return true; }
bool HAS_SERIAL() { return true; }

QString VALUE_PLACEHOLDER() { return SL("--"); }
QString DEFAULT_IP() { return SL("192.168.1.10"); }
QString default_channel_name(int channel_number) { return SL("Channel %1").arg(channel_number); }
QString join_two(const QString &a, const QString &b) { return SL("%1 %2").arg(a, b); }

QString ERROR_BADGE() { return SL("ERROR"); }
QString OFFLINE_BADGE() { return SL("OFFLINE"); }
QString TIMEOUT_WORD() { return SL("TIMEOUT"); }
QString STALE_COLOR() { return SL("#ef6c00"); }
QString stale_badge(int fails, int threshold) { return SL("STALE %1/%2").arg(fails).arg(threshold); }

QString reg_type_short_name(int reg_type)
{
    switch (reg_type) {
    case 1: return SL("Coil");
    case 2: return SL("DI");
    case 3: return SL("HR");
    case 4: return SL("IR");
    default: return SL("REG");
    }
}

} // namespace field_monitor

using namespace field_monitor;

namespace {

// get_reg_count() and decode_raw() both ask this function, which keeps the number of registers
// counted for a row equal to the number decoded. A new 32-bit type has to be added here, or it
// would count as one register and decode as a plain unsigned word.
bool is_two_register_type(const QString &dt)
{
    return dt == DTYPE_F32() || dt == DTYPE_F32_SWAPPED() || dt == DTYPE_INT32() || dt == DTYPE_INT32_SWAPPED();
}

bool is_four_register_type(const QString &dt) { return dt == DTYPE_F64_REVERSED() || dt == DTYPE_F64(); }

// A key without an entry in the table comes back unchanged, so an unknown type from a file stays
// visible in the summary.
QString short_label(const QString &dt)
{
    static const QList<QPair<QString, QString>> table = [] {
        return QList<QPair<QString, QString>>{
            {DTYPE_S16(), SL("INT16")},           {DTYPE_U16(), SL("UINT16")},
            {DTYPE_U16_FMT_A(), SL("HEX")},       {DTYPE_U16_FMT_B(), SL("BIN")},
            {DTYPE_F32(), SL("FLOAT32")},         {DTYPE_F32_SWAPPED(), SL("FLOAT32 SW")},
            {DTYPE_INT32(), SL("INT32")},         {DTYPE_INT32_SWAPPED(), SL("INT32 SW")},
            {DTYPE_F64_REVERSED(), SL("FLOAT64 R")}, {DTYPE_F64(), SL("FLOAT64")},
        };
    }();
    for (const auto &p : table)
        if (p.first == dt)
            return p.second;
    return dt;
}

} // namespace

// from_dict() refuses any key that is not in this list, and to_dict() writes these same names. A
// new field therefore has to go into the list, to_dict() and from_dict() together; if the list
// lacks it, records written by to_dict() can no longer be read back.
const QStringList &channel_field_names()
{
    static const QStringList names{
        QStringLiteral("row_id"),       QStringLiteral("enabled"),       QStringLiteral("label"),
        QStringLiteral("conn_type"),    QStringLiteral("com_port"),      QStringLiteral("baud"),
        QStringLiteral("parity_index"), QStringLiteral("ip"),            QStringLiteral("tcp_port"),
        QStringLiteral("device_id"),    QStringLiteral("reg_type"),      QStringLiteral("reg_addr"),
        QStringLiteral("data_type"),    QStringLiteral("scale_enabled"), QStringLiteral("multiplier"),
        QStringLiteral("offset"),       QStringLiteral("decimals"),      QStringLiteral("unit"),
        QStringLiteral("timeout_ms"),   QStringLiteral("offline_threshold"),
    };
    return names;
}

// Sets the texts that must not start empty; the other fields take their initial values from the
// declaration. from_dict() starts from this object, so a key absent from a record leaves the
// default in place.
ChannelConfig::ChannelConfig(int row)
    : row_id(row), conn_type(MODE_RTU_SERIAL()), ip(DEFAULT_IP()), data_type(DTYPE_S16())
{
}

nlohmann::ordered_json ChannelConfig::to_dict() const
{
    // ordered_json keeps insertion order, so the order of the assignments below is the order of
    // the keys in the written file.
    nlohmann::ordered_json d = nlohmann::ordered_json::object();
    d["row_id"] = row_id;
    d["enabled"] = enabled;
    d["label"] = label.toStdString();
    d["conn_type"] = conn_type.toStdString();
    d["com_port"] = com_port.toStdString();
    d["baud"] = baud;
    d["parity_index"] = parity_index;
    d["ip"] = ip.toStdString();
    d["tcp_port"] = tcp_port;
    d["device_id"] = device_id;
    d["reg_type"] = reg_type;
    d["reg_addr"] = reg_addr;
    d["data_type"] = data_type.toStdString();
    d["scale_enabled"] = scale_enabled;
    d["multiplier"] = multiplier;
    d["offset"] = offset;
    d["decimals"] = decimals;
    d["unit"] = unit.toStdString();
    d["timeout_ms"] = timeout_ms;
    d["offline_threshold"] = offline_threshold;
    return d;
}

namespace {

int json_int(const nlohmann::ordered_json &v, const char *name)
{
    if (v.is_number_integer() || v.is_number_unsigned()) {
        const auto i = v.get<long long>();
        if (i < INT_MIN || i > INT_MAX)
            throw std::invalid_argument(std::string("value out of range: ") + name);
        return static_cast<int>(i);
    }
    if (v.is_boolean())
        return v.get<bool>() ? 1 : 0;
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Casting a double outside the int range is undefined behaviour, so finiteness and
        // magnitude are tested before the cast.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 2147483648.0)
            return static_cast<int>(d);
    }
    throw std::invalid_argument(std::string("not a whole number: ") + name);
}

// Integers count as numbers too, so a multiplier written as 2 is read as 2.0. Booleans and texts
// throw.
double json_double(const nlohmann::ordered_json &v, const char *name)
{
    if (v.is_number())
        return v.get<double>();
    throw std::invalid_argument(std::string("not a number: ") + name);
}

// An integer other than 0 counts as true. A real such as 1.0 throws, unlike in json_int().
bool json_bool(const nlohmann::ordered_json &v, const char *name)
{
    if (v.is_boolean())
        return v.get<bool>();
    if (v.is_number_integer() || v.is_number_unsigned())
        return v.get<long long>() != 0;
    throw std::invalid_argument(std::string("not a true/false value: ") + name);
}

// Nothing is converted to text here: a number or a null in a text field throws.
QString json_text(const nlohmann::ordered_json &v, const char *name)
{
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    throw std::invalid_argument(std::string("not a text: ") + name);
}

} // namespace

// Reads a record in two stages: first its shape and its key names, then the values. Only row_id is
// required. Values of the right kind but out of range pass, since limits are the business of
// channel_range_problem().
ChannelConfig ChannelConfig::from_dict(const nlohmann::ordered_json &dict)
{
    if (!dict.is_object())
        throw std::invalid_argument("channel record is not an object");
    if (!dict.contains("row_id"))
        throw std::invalid_argument("channel record without row_id");
    // Checked before any value is read: a misspelled key would otherwise go unnoticed and its
    // field would silently keep the default.
    for (auto it = dict.begin(); it != dict.end(); ++it)
        if (!channel_field_names().contains(QString::fromStdString(it.key())))
            throw std::invalid_argument("unknown channel field: " + it.key());

    ChannelConfig c(json_int(dict.at("row_id"), "row_id"));
    auto has = [&](const char *k) { return dict.contains(k); };
    if (has("enabled")) c.enabled = json_bool(dict.at("enabled"), "enabled");
    if (has("label")) c.label = json_text(dict.at("label"), "label");
    if (has("conn_type")) c.conn_type = json_text(dict.at("conn_type"), "conn_type");
    if (has("com_port")) c.com_port = json_text(dict.at("com_port"), "com_port");
    if (has("baud")) c.baud = json_int(dict.at("baud"), "baud");
    if (has("parity_index")) c.parity_index = json_int(dict.at("parity_index"), "parity_index");
    if (has("ip")) c.ip = json_text(dict.at("ip"), "ip");
    if (has("tcp_port")) c.tcp_port = json_int(dict.at("tcp_port"), "tcp_port");
    if (has("device_id")) c.device_id = json_int(dict.at("device_id"), "device_id");
    if (has("reg_type")) c.reg_type = json_int(dict.at("reg_type"), "reg_type");
    if (has("reg_addr")) c.reg_addr = json_int(dict.at("reg_addr"), "reg_addr");
    if (has("data_type")) c.data_type = json_text(dict.at("data_type"), "data_type");
    if (has("scale_enabled")) c.scale_enabled = json_bool(dict.at("scale_enabled"), "scale_enabled");
    if (has("multiplier")) c.multiplier = json_double(dict.at("multiplier"), "multiplier");
    if (has("offset")) c.offset = json_double(dict.at("offset"), "offset");
    if (has("decimals")) c.decimals = json_int(dict.at("decimals"), "decimals");
    if (has("unit")) c.unit = json_text(dict.at("unit"), "unit");
    if (has("timeout_ms")) c.timeout_ms = json_int(dict.at("timeout_ms"), "timeout_ms");
    if (has("offline_threshold")) c.offline_threshold = json_int(dict.at("offline_threshold"), "offline_threshold");
    return c;
}

// The registers left from first_addr to the top, both included, number MAX_REGISTER_NUMBER + 1 -
// first_addr. For two-register channels, 65535 leaves 2 / 2 = 1 channel and 65536 leaves 1 / 2 =
// 0. The guard also rules out a division by zero and keeps the quotient within 65536, so the cast
// to int cannot lose anything.
int field_monitor::channels_that_fit(long long first_addr, int reg_count)
{
    if (first_addr < 1 || first_addr > MAX_REGISTER_NUMBER || reg_count < 1)
        return 0;
    return static_cast<int>((MAX_REGISTER_NUMBER + 1 - first_addr) / reg_count);
}

// A row is treated as a batch of one. A float64 holding row at 65533 passes, because 4 / 4 = 1,
// while at 65534 only three registers remain and 3 / 4 = 0 gives the message.
QString field_monitor::register_span_problem(const ChannelConfig &c)
{
    // The last register the row reads must exist too, not only the first.
    const int count = c.get_reg_count();
    if (channels_that_fit(c.reg_addr, count) >= 1)
        return QString();
    return SL("register %1 (%2) is outside 1-%3")
        .arg(c.reg_addr)
        .arg(count_text(count, SL("%1 register"), SL("%1 registers")))
        .arg(MAX_REGISTER_NUMBER);
}

// The tests run in a fixed order and the first failure is returned, so a record with several bad
// fields reports one at a time. Serial and TCP fields are tested whatever conn_type is: a Modbus
// TCP row with an unlisted baud rate is refused as well.
QString field_monitor::channel_range_problem(const ChannelConfig &c)
{
    auto outside = [](const QString &what, long long v, long long lo, long long hi) {
        return SL("%1 %2 is outside %3-%4").arg(what).arg(v).arg(lo).arg(hi);
    };
    if (!BAUD_VALUES().contains(c.baud))
        return SL("baud rate %1 is not one the monitor offers").arg(c.baud);
    // The bound comes from the table itself, so a record that passes never needs the fallback in
    // frame_code().
    if (c.parity_index < 0 || c.parity_index >= PARITY_MODES().size())
        return outside(SL("frame index"), c.parity_index, 0, PARITY_MODES().size() - 1);
    if (c.tcp_port < 1 || c.tcp_port > 65535)
        return outside(SL("TCP port"), c.tcp_port, 1, 65535);
    if (c.device_id < MIN_DEVICE_ID || c.device_id > MAX_DEVICE_ID)
        return outside(SL("device id"), c.device_id, MIN_DEVICE_ID, MAX_DEVICE_ID);
    if (c.reg_type < 1 || c.reg_type > 4)
        return outside(SL("register type"), c.reg_type, 1, 4);
    if (const QString span = register_span_problem(c); !span.isEmpty())
        return span;
    if (c.timeout_ms < MIN_TIMEOUT_MS || c.timeout_ms > MAX_TIMEOUT_MS)
        return outside(SL("time-out"), c.timeout_ms, MIN_TIMEOUT_MS, MAX_TIMEOUT_MS);
    if (c.offline_threshold < 0 || c.offline_threshold > MAX_OFFLINE_THRESHOLD)
        return outside(SL("offline threshold"), c.offline_threshold, 0, MAX_OFFLINE_THRESHOLD);
    if (c.decimals < 0 || c.decimals > MAX_DECIMALS)
        return outside(SL("decimals"), c.decimals, 0, MAX_DECIMALS);
    // A NaN compares false with everything and would slip through the magnitude test alone, hence
    // the separate finiteness test. The limit is formatted with 'f' so that the message reads
    // 1000000 and not an exponent form.
    if (!std::isfinite(c.multiplier) || std::fabs(c.multiplier) > MAX_SCALE_MAGNITUDE)
        return SL("multiplier %1 is outside -%2 to %2").arg(c.multiplier).arg(MAX_SCALE_MAGNITUDE, 0, 'f', 0);
    if (!std::isfinite(c.offset) || std::fabs(c.offset) > MAX_SCALE_MAGNITUDE)
        return SL("offset %1 is outside -%2 to %2").arg(c.offset).arg(MAX_SCALE_MAGNITUDE, 0, 'f', 0);
    return QString();
}

// row_id counts from 0 and the shown name from 1: an unlabelled row 0 is "Channel 1".
QString ChannelConfig::display_name() const
{
    return label.isEmpty() ? default_channel_name(row_id + 1) : label;
}

QString ChannelConfig::frame_code() const
{
    const QStringList &modes = PARITY_MODES();
    return (parity_index >= 0 && parity_index < modes.size()) ? modes.at(parity_index) : modes.first();
}

// Rows with the same link settings get the same key. The device id and the time-out are left out,
// so several devices on one serial line or socket share it. The prefix keeps Modbus TCP and RTU
// over a socket apart even when both name the same host and port.
QString ChannelConfig::get_connection_key() const
{
    if (conn_type == MODE_RTU_SERIAL())
        return SL("rtu|%1|%2|%3").arg(com_port, QString::number(baud), frame_code());
    if (conn_type == MODE_MODBUS_TCP())
        return SL("tcp|%1:%2").arg(ip, QString::number(tcp_port));
    if (conn_type == MODE_SOCKET_TELNET())
        return SL("rtutcp|%1:%2").arg(ip, QString::number(tcp_port));
    return SL("invalid");
}

// The register type has to be tested first: a coil or discrete input is a single bit, yet its
// record still carries a data_type, which may be float64 and would otherwise count as four.
// Unknown data types count as one register, matching the last fallback in decode_raw().
int ChannelConfig::get_reg_count() const
{
    if (reg_type == 1 || reg_type == 2)
        return 1;
    if (is_two_register_type(data_type))
        return 2;
    if (is_four_register_type(data_type))
        return 4;
    return 1;
}

// An empty port name is spelled out as "no port" so the summary does not start with a bare "@". An
// unknown link kind gives the placeholder.
QString ChannelConfig::get_summary_conn() const
{
    if (conn_type == MODE_RTU_SERIAL()) {
        const QString port = com_port.isEmpty() ? SL("no port") : com_port;
        return SL("%1 @ %2 %3").arg(port, QString::number(baud), frame_code());
    }
    if (conn_type == MODE_MODBUS_TCP())
        return SL("TCP %1:%2").arg(ip, QString::number(tcp_port));
    if (conn_type == MODE_SOCKET_TELNET())
        return SL("RTU/TCP %1:%2").arg(ip, QString::number(tcp_port));
    return VALUE_PLACEHOLDER();
}

// The table offset is added to the 1-based address, not put in front of it as a digit: holding
// register 1 shows as "HR 40001", and 65536 shows as "HR 105536". Coils and unknown types keep the
// bare address.
QString ChannelConfig::get_summary_reg() const
{
    long long display_num = reg_addr;
    if (reg_type == 4)
        display_num = 30000LL + reg_addr;
    else if (reg_type == 3)
        display_num = 40000LL + reg_addr;
    else if (reg_type == 2)
        display_num = 10000LL + reg_addr;
    return join_two(reg_type_short_name(reg_type), QString::number(display_num));
}

// For bit types neither data_type nor scale_enabled appears in the summary.
QString ChannelConfig::get_summary_format() const
{
    if (reg_type == 1 || reg_type == 2)
        return SL("Bit (0/1)");
    const QString fmt = short_label(data_type);
    return scale_enabled ? SL("%1 scaled").arg(fmt) : fmt;
}

// ---------------------------------------------------------------- numbers

QString monitor_fixed_text(double value, int decimals)
{
    // NaN and infinities are handled before to_chars(), whose text for a NaN can vary, for example
    // with its sign.
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    // The largest double has 309 digits before the point. With a sign, the point and the 8
    // decimals decode_raw() asks for, that makes 319 characters, so the buffer has room to spare.
    std::array<char, 400> buf{};
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
    // Reached when the text does not fit the buffer, which takes a much larger decimals count; Qt
    // then formats the number instead.
    if (res.ec != std::errc())
        return QString::number(value, 'f', decimals);
    return QString::fromLatin1(buf.data(), int(res.ptr - buf.data()));
}

// Ties go to the even neighbour: 2.5 gives "2" and 3.5 gives "4".
QString monitor_rounded_int_text(double value)
{
    if (!std::isfinite(value))
        return monitor_fixed_text(value, 0);
    const double r = std::nearbyint(value);  // default rounding: nearest, ties to even
    // A value such as -0.4 rounds to negative zero, which equals 0.0 but would be printed as "-0".
    if (r == 0.0)
        return QStringLiteral("0");
    return monitor_fixed_text(r, 0);
}

namespace {

// Builds the value by shifting, so the result does not depend on the byte order of the host. The
// bytes 41 20 00 00 become 0x41200000, which as a float is 10.0. N has to be 4 or 8, because
// everything other than 4 takes the 8-byte branch.
template <typename T, std::size_t N>
T read_be(const std::array<unsigned char, N> &image)
{
    static_assert(sizeof(T) == N);
    // Each word goes in high byte first, words in the given order: one
    // big-endian rule for every multi-register type.
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < N; ++i)
        bits = (bits << 8) | image[i];
    T out;
    // memcpy() carries the bit pattern over unchanged; a cast would convert the number, and
    // reading through a pointer of another type would break the aliasing rules.
    if constexpr (N == 4) {
        const auto b32 = static_cast<std::uint32_t>(bits);
        std::memcpy(&out, &b32, 4);
    } else {
        std::memcpy(&out, &bits, 8);
    }
    return out;
}

// `order` lists the word indices from most to least significant. It must hold exactly N / 2
// entries, each below regs.size(); neither is checked here, so decode_raw() tests the word count
// before calling. With the words 0x0000 and 0x4120, the order {1, 0} gives the bytes 41 20 00 00.
template <std::size_t N>
std::array<unsigned char, N> pack_words(const QVector<quint16> &regs, std::initializer_list<int> order)
{
    std::array<unsigned char, N> image{};
    std::size_t pos = 0;
    for (int idx : order) {
        const quint16 w = regs.at(idx);
        image[pos++] = static_cast<unsigned char>(w >> 8);
        image[pos++] = static_cast<unsigned char>(w & 0xFF);
    }
    return image;
}

// Leading zeros are kept so that all 16 bits show: 5 becomes 0000000000000101.
QString binary16(unsigned v)
{
    QString bits = QString::number(v, 2).rightJustified(16, QLatin1Char('0'));
    return bits;
}

} // namespace

// Picks the decoding by type key and returns the number for apply_scaling() together with an
// unscaled text. When there are too few words the number is empty, and apply_scaling() then shows
// the placeholder too.
DecodedValue DataConverter::decode_raw(const QVector<quint16> &regs, const QString &dt)
{
    if (regs.isEmpty())
        return {std::nullopt, VALUE_PLACEHOLDER()};
    try {
        const unsigned w0 = regs.at(0) & 0xFFFFu;
        if (dt == DTYPE_U16_FMT_B())
            return {double(w0), SL("0b%1").arg(binary16(w0))};
        // Only the digits are put in upper case, before the prefix is joined on: 255 reads 0x00FF.
        if (dt == DTYPE_U16_FMT_A())
            return {double(w0), SL("0x%1").arg(QString::number(w0, 16).rightJustified(4, QLatin1Char('0')).toUpper())};
        if (dt == DTYPE_U16())
            return {double(w0), QString::number(w0)};
        if (dt == DTYPE_S16() || dt == DTYPE_S16_ALIAS()) {
            // Two's complement by hand: 65534 becomes 65534 - 65536 = -2, while 32767 stays as it
            // is.
            const int s = w0 >= 32768 ? int(w0) - 65536 : int(w0);
            return {double(s), QString::number(s)};
        }
        if (is_two_register_type(dt)) {
            if (regs.size() < 2)
                return {std::nullopt, VALUE_PLACEHOLDER()};
            const bool swapped = dt == DTYPE_F32_SWAPPED() || dt == DTYPE_INT32_SWAPPED();
            const auto image = swapped ? pack_words<4>(regs, {1, 0}) : pack_words<4>(regs, {0, 1});
            if (dt == DTYPE_INT32() || dt == DTYPE_INT32_SWAPPED()) {
                const auto v = read_be<std::int32_t>(image);
                // A double holds every 32-bit integer exactly, so nothing is lost before scaling.
                return {double(v), QString::number(v)};
            }
            const auto f = read_be<float>(image);
            return {double(f), monitor_fixed_text(double(f), 6)};
        }
        if (is_four_register_type(dt)) {
            if (regs.size() < 4)
                return {std::nullopt, VALUE_PLACEHOLDER()};
            // The reversed form turns round the order of the four words only; the two bytes inside
            // each word stay high byte first.
            const auto image = dt == DTYPE_F64() ? pack_words<8>(regs, {0, 1, 2, 3}) : pack_words<8>(regs, {3, 2, 1, 0});
            const auto d = read_be<double>(image);
            return {d, monitor_fixed_text(d, 8)};
        }
        // A key that matches none of the types is shown as the first word, unsigned.
        return {double(w0), QString::number(w0)};
    } catch (const std::exception &e) {
        // The reason is cut to 15 characters to keep the shown text short.
        return {std::nullopt, SL("ERR: %1").arg(QString::fromUtf8(e.what()).left(15))};
    } catch (...) {
        return {std::nullopt, SL("ERR: %1").arg(SL("decode failed").left(15))};
    }
}

// Scaling is value * multiplier + offset, in that order: 100 with multiplier 0.5 and offset 10
// gives 60, shown as "60.00" with two decimals. The decimals and the unit apply even when scaling
// is off.
QString DataConverter::apply_scaling(const std::optional<double> &raw_num, const ChannelConfig &cfg)
{
    if (!raw_num)
        return VALUE_PLACEHOLDER();
    double value = *raw_num;
    if (cfg.scale_enabled)
        value = value * cfg.multiplier + cfg.offset;
    // Limits the decimals again because a ChannelConfig is not checked on its own: -1 acts as 0
    // and 9 as 6. Zero decimals go through the integer formatter, which avoids "-0".
    const int dec = std::max(0, std::min(cfg.decimals, 6));
    const QString formatted = dec > 0 ? monitor_fixed_text(value, dec) : monitor_rounded_int_text(value);
    return cfg.unit.isEmpty() ? formatted : join_two(formatted, cfg.unit);
}

} // namespace orlune
