#pragma once
// Connection modes, the connection parameter record and its validation.
//
// A record read back from the preferences file is loose: any field may be
// missing or hold a text where a number belongs. Such records travel as a
// QVariantMap keyed by the conn_key texts; validation and the connection
// dialog read them leniently. The dialog hands back a typed ConnectionParams.

#include "core/coerce.h"
#include "core/serial_rates.h"
#include "modbus/link_description.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <utility>

namespace orlune {

// Mode values are stored in the preferences file: never change them.
QString MODE_RTU_SERIAL();
QString MODE_MODBUS_TCP();
QString MODE_SOCKET_TELNET();
QString DEFAULT_CONNECTION_MODE();

// Mode value -> display label, in selector order.
const QList<std::pair<QString, QString>> &CONNECTION_MODES();

// The trimmed mode when it is one of CONNECTION_MODES' keys (exact, case
// included), otherwise `fallback` (empty = none).
QString normalize_connection_mode(const QVariant &mode, const QString &fallback = QString());
QString connection_mode_label(const QVariant &mode);
bool is_serial_connection_mode(const QVariant &mode);
bool is_tcp_connection_mode(const QVariant &mode);
bool is_socket_connection_mode(const QVariant &mode);
bool is_network_connection_mode(const QVariant &mode);

// Baud rates offered by every serial dialog, in display order.
const QList<int> &BAUD_VALUES();
// Frame codes (data bits, parity letter, stop bits) in display order; a frame
// index is a position in this list. The same list as frame_codes().
const QStringList &PARITY_MODES();

// Splits a frame code such as "8E1"; false (outputs untouched) when malformed.
bool parse_frame_code(const QString &code, int *data_bits, char *parity, int *stop_bits);

// Entry shown by the port selector when the machine has no serial port; it is
// never accepted as a port name.
QString no_ports_placeholder();
// Host offered when nothing was stored.
QString default_host();

// Keys of the record in the preferences file and in QVariantMap records.
namespace conn_key {
QString mode();
QString unit_id();
QString com_port();
QString baudrate();
QString host();
QString tcp_port();
QString poll_ms();
QString timeout_ms();
QString request_gap_ms();
QString keep_panel_connected();
QString parity_index();
// Kept by the main window next to the eleven fields above.
QString baud_index();
} // namespace conn_key

namespace conn_limits {
constexpr int UNIT_ID_MIN = 1, UNIT_ID_MAX = 247, UNIT_ID_DEFAULT = 1;
constexpr int TCP_PORT_MIN = 1, TCP_PORT_MAX = 65535;
constexpr int MODBUS_TCP_PORT_DEFAULT = 502, SOCKET_PORT_DEFAULT = 23;
constexpr int POLL_MS_MIN = 0, POLL_MS_MAX = 120000, POLL_MS_DEFAULT = 250;
constexpr int TIMEOUT_MS_MIN = 50, TIMEOUT_MS_MAX = 30000, TIMEOUT_MS_DEFAULT = 2000;
constexpr int REQUEST_GAP_MS_MIN = 0, REQUEST_GAP_MS_MAX = 10000, REQUEST_GAP_MS_DEFAULT = 20;
constexpr int BAUDRATE_DEFAULT = 19200;
} // namespace conn_limits

struct ConnectionParams {
    QString mode = MODE_RTU_SERIAL();
    int unit_id = conn_limits::UNIT_ID_DEFAULT;
    QString com_port;
    int baudrate = conn_limits::BAUDRATE_DEFAULT;
    QString host = default_host();
    int tcp_port = conn_limits::SOCKET_PORT_DEFAULT;
    int poll_ms = conn_limits::POLL_MS_DEFAULT;
    int timeout_ms = conn_limits::TIMEOUT_MS_DEFAULT;
    int request_gap_ms = conn_limits::REQUEST_GAP_MS_DEFAULT;
    bool keep_panel_connected = false;
    int parity_index = 0;

    // The eleven keys in record order.
    static QStringList keys();
    QVariantMap to_variant_map() const;
    // Reads a stored record leniently: a missing or unreadable field takes its
    // default, poll and time-out outside their ranges too; a missing TCP port is
    // 502 for Modbus TCP and 23 otherwise. Nothing is validated here.
    static ConnectionParams from_record(const QVariantMap &record);

    bool operator==(const ConnectionParams &) const = default;
};

// "" when the record may be used to open a link, otherwise the first problem as
// a sentence for a warning box. An absent record is std::nullopt.
QString validate_connection_params(const std::optional<QVariantMap> &params, const QList<int> &baud_values);
QString validate_connection_params(const ConnectionParams &params, const QList<int> &baud_values);


// What a client needs to open the link. The frame code is taken from
// `frame_code` when given, else from PARITY_MODES at parity_index (8N1 when out of range).
LinkDescription to_link_description(const ConnectionParams &params);
LinkDescription to_link_description(const ConnectionParams &params, const QString &frame_code);

} // namespace orlune
