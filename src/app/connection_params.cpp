/*
 * Turns loose connection records into typed parameters, checks them, and maps them to the
 * description a client opens a link from. A stored QVariantMap goes through from_record, which
 * fills gaps with defaults, or through validate_connection_params, which returns the first problem
 * as text. Typed parameters are validated by turning them back into a map, so both forms meet the
 * same rules. to_link_description then picks the link kind from the mode and splits the frame
 * code. Neither from_record nor to_link_description refuses anything, so validation has to come
 * before a link is opened.
 */
#include "app/connection_params.h"

#include "base/pref_keys.h"

#include "core/scramble.h"
#include "core/serial_rates.h"

#include <QHostAddress>

#include <cmath>
#include <limits>

namespace orlune {

QString MODE_RTU_SERIAL() { return SL("rtu_serial"); }
QString MODE_MODBUS_TCP() { return SL("modbus_tcp"); }
// Despite its name, the stored text, the label and the link kind chosen from it all say RTU over
// TCP.
QString MODE_SOCKET_TELNET() { return SL("rtu_over_tcp"); }
QString DEFAULT_CONNECTION_MODE() { return MODE_RTU_SERIAL(); }

const QList<std::pair<QString, QString>> &CONNECTION_MODES()
{
    // Built on the first call and kept, so the returned reference stays valid. A new mode needs an
    // entry here before normalize_connection_mode accepts it.
    static const QList<std::pair<QString, QString>> modes{
        // The field monitor's words for the same three links, so every
        // link choice of the program reads alike.
        {MODE_RTU_SERIAL(), SL("Modbus RTU (serial)")},
        {MODE_MODBUS_TCP(), SL("Modbus TCP")},
        {MODE_SOCKET_TELNET(), SL("RTU over TCP socket")},
    };
    return modes;
}

namespace {

// Counts an invalid or null value, false, a numeric zero and anything whose text is empty as no
// value. Strings are judged by emptiness alone, so the text "0" is present.
bool variant_is_absent_or_false(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return true;
    switch (v.typeId()) {
    case QMetaType::Bool:
        return !v.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble() == 0.0;
    default:
        return v.toString().isEmpty();
    }
}

QString field_text(const QVariantMap &record, const QString &key)
{
    const QVariant v = record.value(key);
    if (!v.isValid() || v.isNull())
        return QString();
    return v.toString().trimmed();
}

// The fallback replaces only what loose_int can't read. A readable number comes back whatever its
// size, so range checks are left to the caller.
qint64 field_int(const QVariantMap &record, const QString &key, qint64 fallback)
{
    return loose_int(record.value(key)).value_or(fallback);
}

// Looks at characters only. Letters and digits of any script pass, and so does an empty text,
// which is why the caller rules out an empty host first.
bool host_name_chars_ok(const QString &host)
{
    const QString extra = SL("-._");
    for (const QChar c : host) {
        if (c.isLetterOrNumber() || extra.contains(c))
            continue;
        return false;
    }
    return true;
}

bool host_is_ip_address(const QString &host)
{
    QHostAddress addr;
    if (!addr.setAddress(host))
        return false;
    // IPv6 has to be accepted here, since its colons would fail the name test.
    if (addr.protocol() == QAbstractSocket::IPv6Protocol)
        return true;
    // QHostAddress also takes the short inet_aton forms ("10.1"); only the
    // dotted quad counts as an address here, the rest goes to the name test.
    const QStringList parts = host.split(QLatin1Char('.'));
    // "10.1" gives two parts and is turned down here, then passes the name test because digits and
    // dots are allowed there.
    if (parts.size() != 4)
        return false;
    for (const QString &p : parts) {
        if (p.isEmpty() || p.size() > 3)
            return false;
        // Turns down a part such as "0x1", which fits the three characters but is not decimal.
        for (const QChar c : p)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
    }
    return true;
}

} // namespace

// " modbus_tcp " matches after trimming, while "Modbus_TCP" yields the fallback. The fallback
// itself is returned without being looked up in the table.
QString normalize_connection_mode(const QVariant &mode, const QString &fallback)
{
    const QString text = variant_is_absent_or_false(mode) ? QString() : mode.toString().trimmed();
    if (!text.isEmpty()) {
        for (const auto &entry : CONNECTION_MODES())
            if (entry.first == text)
                return text;
    }
    return fallback;
}

// An unknown or missing mode gets the default mode's label, so the result can't show that the mode
// was bad.
QString connection_mode_label(const QVariant &mode)
{
    const QString key = normalize_connection_mode(mode, DEFAULT_CONNECTION_MODE());
    for (const auto &entry : CONNECTION_MODES())
        if (entry.first == key)
            return entry.second;
    return CONNECTION_MODES().front().second;
}

bool is_serial_connection_mode(const QVariant &mode)
{
    // No fallback is passed, so an unknown mode is not taken for serial although serial is the
    // default. Validation relies on this to reach its unsupported mode message.
    return normalize_connection_mode(mode) == MODE_RTU_SERIAL();
}

bool is_tcp_connection_mode(const QVariant &mode)
{
    return normalize_connection_mode(mode) == MODE_MODBUS_TCP();
}

bool is_socket_connection_mode(const QVariant &mode)
{
    return normalize_connection_mode(mode) == MODE_SOCKET_TELNET();
}

bool is_network_connection_mode(const QVariant &mode)
{
    const QString m = normalize_connection_mode(mode);
    return !m.isEmpty() && (m == MODE_MODBUS_TCP() || m == MODE_SOCKET_TELNET());
}

const QList<int> &BAUD_VALUES()
{
    return baud_rates();
}

const QStringList &PARITY_MODES()
{
    return frame_codes();
}

// Every check comes before the first write, which keeps the outputs untouched on failure. A null
// output pointer is skipped. "8E1" gives 8, 'E' and 1, while "8e1" fails because the parity letter
// is matched by case.
bool parse_frame_code(const QString &code, int *data_bits, char *parity, int *stop_bits)
{
    if (code.size() != 3)
        return false;
    const QChar d = code.at(0), p = code.at(1), s = code.at(2);
    if (d < QLatin1Char('5') || d > QLatin1Char('8'))
        return false;
    if (!SL("NEOMS").contains(p))
        return false;
    if (s != QLatin1Char('1') && s != QLatin1Char('2'))
        return false;
    if (data_bits)
        *data_bits = d.digitValue();
    if (parity)
        *parity = p.toLatin1();
    if (stop_bits)
        *stop_bits = s.digitValue();
    return true;
}

// Validation compares this with a trimmed port name, so the text must not begin or end with a
// space.
QString no_ports_placeholder() { return SL("(no serial port found)"); }
QString default_host() { return SL("192.168.1.100"); }

namespace conn_key {
// One set of key texts for the preferences file and the in-memory records.
QString mode() { return prefkey::mode(); }
QString unit_id() { return prefkey::unit_id(); }
QString com_port() { return prefkey::serial_port(); }
QString baudrate() { return prefkey::baud(); }
QString host() { return prefkey::host(); }
QString tcp_port() { return prefkey::tcp_port(); }
QString poll_ms() { return prefkey::poll_ms(); }
QString timeout_ms() { return prefkey::timeout_ms(); }
QString request_gap_ms() { return prefkey::min_gap_ms(); }
QString keep_panel_connected() { return prefkey::keep_panel_connected(); }
QString parity_index() { return prefkey::parity_index(); }
QString baud_index() { return prefkey::baud_index(); }
} // namespace conn_key

QStringList ConnectionParams::keys()
{
    // Keep this list in step with to_variant_map and from_record: a field absent from either is
    // lost when a record makes the round trip.
    return {conn_key::mode(),     conn_key::unit_id(),        conn_key::com_port(),
            conn_key::baudrate(), conn_key::host(),           conn_key::tcp_port(),
            conn_key::poll_ms(),  conn_key::timeout_ms(),     conn_key::request_gap_ms(),
            conn_key::keep_panel_connected(), conn_key::parity_index()};
}

QVariantMap ConnectionParams::to_variant_map() const
{
    QVariantMap m;
    m.insert(conn_key::mode(), mode);
    m.insert(conn_key::unit_id(), unit_id);
    m.insert(conn_key::com_port(), com_port);
    m.insert(conn_key::baudrate(), baudrate);
    m.insert(conn_key::host(), host);
    m.insert(conn_key::tcp_port(), tcp_port);
    m.insert(conn_key::poll_ms(), poll_ms);
    m.insert(conn_key::timeout_ms(), timeout_ms);
    m.insert(conn_key::request_gap_ms(), request_gap_ms);
    m.insert(conn_key::keep_panel_connected(), keep_panel_connected);
    m.insert(conn_key::parity_index(), parity_index);
    return m;
}

namespace {
// A plain cast could wrap a huge number into a valid one: 4294967297 would become unit ID 1.
// Clamped, it becomes 2147483647, which validation refuses.
int clamp_int(qint64 v)
{
    return static_cast<int>(std::clamp<qint64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
// A value outside the range takes the fallback, not the nearest limit: a poll time of 200000
// becomes 250, not 120000. The comparison is done in 64 bits, so the cast can't lose anything.
int in_range_or(std::optional<qint64> v, int lo, int hi, int fallback)
{
    return (v && *v >= lo && *v <= hi) ? static_cast<int>(*v) : fallback;
}
} // namespace

ConnectionParams ConnectionParams::from_record(const QVariantMap &r)
{
    using namespace conn_limits;
    ConnectionParams p;
    p.mode = normalize_connection_mode(r.value(conn_key::mode()), DEFAULT_CONNECTION_MODE());
    // Unit ID, baud rate, TCP port and request gap keep a readable but out-of-range number, so
    // that validation can report it. Poll time and time-out are replaced below instead, as
    // validation does not look at them.
    p.unit_id = clamp_int(field_int(r, conn_key::unit_id(), UNIT_ID_DEFAULT));
    if (r.contains(conn_key::com_port()))
        p.com_port = field_text(r, conn_key::com_port());
    p.baudrate = clamp_int(field_int(r, conn_key::baudrate(), BAUDRATE_DEFAULT));
    // A missing host keeps the struct's default, while one stored empty stays empty and is refused
    // later for a network mode.
    if (r.contains(conn_key::host()))
        p.host = field_text(r, conn_key::host());
    // Needs p.mode already normalized, because the default port depends on it.
    const int port_default = is_tcp_connection_mode(p.mode) ? MODBUS_TCP_PORT_DEFAULT : SOCKET_PORT_DEFAULT;
    p.tcp_port = clamp_int(field_int(r, conn_key::tcp_port(), port_default));
    p.poll_ms = in_range_or(loose_int(r.value(conn_key::poll_ms())), POLL_MS_MIN, POLL_MS_MAX, POLL_MS_DEFAULT);
    p.timeout_ms =
        in_range_or(loose_int(r.value(conn_key::timeout_ms())), TIMEOUT_MS_MIN, TIMEOUT_MS_MAX, TIMEOUT_MS_DEFAULT);
    p.request_gap_ms = clamp_int(field_int(r, conn_key::request_gap_ms(), REQUEST_GAP_MS_DEFAULT));
    p.keep_panel_connected = loose_flag(r.value(conn_key::keep_panel_connected()));
    // The upper bound follows the list's size, so an index past its end falls back to the first
    // frame code.
    p.parity_index = in_range_or(loose_int(r.value(conn_key::parity_index())), 0,
                                 static_cast<int>(PARITY_MODES().size()) - 1, 0);
    return p;
}

QString validate_connection_params(const std::optional<QVariantMap> &params, const QList<int> &baud_values)
{
    using namespace conn_limits;
    if (!params || params->isEmpty())
        return SL("No connection parameters were given.");
    const QVariantMap &r = *params;
    // Read without a fallback, unlike in from_record, so a missing or unknown mode ends in the
    // last branch.
    const QString mode = normalize_connection_mode(r.value(conn_key::mode()));

    if (is_serial_connection_mode(mode)) {
        const QString port = field_text(r, conn_key::com_port());
        if (port.isEmpty() || port == no_ports_placeholder())
            return SL("Please select a serial port.");
        const qint64 baud = field_int(r, conn_key::baudrate(), 0);
        bool offered = false;
        // With an empty baud list no rate is offered, and every serial record is refused.
        for (int b : baud_values)
            offered = offered || b == baud;
        if (!offered)
            return SL("The selected baud rate is not supported.");
    } else if (is_network_connection_mode(mode)) {
        const QString host = field_text(r, conn_key::host());
        if (host.isEmpty())
            return SL("Please enter the host name or IP address of the device.");
        if (!host_is_ip_address(host) && !host_name_chars_ok(host))
            return SL("The host is neither a valid IP address nor a valid host name.");
        // The fallback 0 lies below the minimum, so a missing or unreadable port is refused here,
        // where from_record would fill in 502 or 23. The unit ID below works the same way.
        const qint64 port = field_int(r, conn_key::tcp_port(), 0);
        if (port < TCP_PORT_MIN || port > TCP_PORT_MAX)
            return SL("The TCP port must lie between 1 and 65535.");
    } else {
        return SL("The connection mode is not supported.");
    }

    const qint64 unit = field_int(r, conn_key::unit_id(), 0);
    if (unit < UNIT_ID_MIN || unit > UNIT_ID_MAX)
        return SL("The unit ID must lie between 1 and 247.");
    // Here the fallback, 20, lies inside the range, so a record without a gap passes.
    const qint64 gap = field_int(r, conn_key::request_gap_ms(), REQUEST_GAP_MS_DEFAULT);
    if (gap < REQUEST_GAP_MS_MIN || gap > REQUEST_GAP_MS_MAX)
        return SL("The request gap must lie between 0 and 10000 ms.");
    return QString();
}

QString validate_connection_params(const ConnectionParams &params, const QList<int> &baud_values)
{
    return validate_connection_params(std::optional<QVariantMap>(params.to_variant_map()), baud_values);
}

LinkDescription to_link_description(const ConnectionParams &params)
{
    const QStringList &codes = PARITY_MODES();
    // Tested before at(), which must not be given an index outside the list; -1 or one past the
    // end selects entry 0.
    const bool in_range = params.parity_index >= 0 && params.parity_index < codes.size();
    return to_link_description(params, codes.at(in_range ? params.parity_index : 0));
}

LinkDescription to_link_description(const ConnectionParams &params, const QString &frame_code)
{
    LinkDescription d;
    // An unknown mode becomes a serial link here instead of an error.
    const QString mode = normalize_connection_mode(params.mode, DEFAULT_CONNECTION_MODE());
    if (is_tcp_connection_mode(mode))
        d.kind = LinkKind::ModbusTcp;
    else if (is_socket_connection_mode(mode))
        d.kind = LinkKind::RtuOverTcp;
    else
        d.kind = LinkKind::SerialRtu;
    // Serial and network fields are both filled whatever the kind, so d.kind alone tells which
    // link is meant.
    d.port_name = params.com_port;
    d.baud_rate = params.baudrate;
    // A malformed code leaves d's frame fields as they were, and the second call then sets them
    // from the first list entry, which must therefore be well formed itself.
    if (!parse_frame_code(frame_code, &d.data_bits, &d.parity, &d.stop_bits))
        parse_frame_code(PARITY_MODES().front(), &d.data_bits, &d.parity, &d.stop_bits);
    d.host = params.host;
    d.tcp_port = params.tcp_port;
    // Dividing by 1000.0 keeps the fraction: 250 ms gives 0.25 s, where an integer division would
    // give 0.
    d.timeout_s = params.timeout_ms / 1000.0;
    d.retries = 0;
    return d;
}

} // namespace orlune
