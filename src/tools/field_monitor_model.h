#pragma once
// The field monitor's channel record, its fixed tables and the conversion of
// raw register words into shown values. Everything here is plain data and
// pure functions: the window, the polling worker and the channel dialog all
// share it, from any thread.

#include <nlohmann/json.hpp>

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>
#include <stdexcept>
#include <utility>

namespace orlune {

namespace field_monitor {

constexpr int TOTAL_CHANNELS = 100;
constexpr int MAX_BLOCK_READ_REGISTERS = 50;
constexpr int MAX_BIT_BLOCK_READ = 2000;
constexpr int MAX_BATCH_FILL_CHANNELS = 50;

// The fixed base title; the raise listener of a running monitor listens
// under it, so the main window's launcher finds the monitor by this text.
QString WINDOW_TITLE();

// Link kinds as stored in setup files.
QString MODE_RTU_SERIAL();
QString MODE_MODBUS_TCP();
QString MODE_SOCKET_TELNET();
// (mode code, display label) in the order the dialog lists them.
QList<QPair<QString, QString>> CONNECTION_MODES();

const QVector<int> &BAUD_VALUES();
// Six frame codes: data bits digit, parity letter, stop bits digit.
const QStringList &PARITY_MODES();

// Data-type keys as stored in setup files.
QString DTYPE_S16();
QString DTYPE_U16();
QString DTYPE_U16_FMT_A();  // unsigned, shown as hexadecimal
QString DTYPE_U16_FMT_B();  // unsigned, shown as binary
QString DTYPE_F32();
QString DTYPE_F32_SWAPPED();
QString DTYPE_INT32();
QString DTYPE_INT32_SWAPPED();
QString DTYPE_F64_REVERSED();
QString DTYPE_F64();
// Older second key for signed 16-bit: read, never offered.
QString DTYPE_S16_ALIAS();
// (key, label) in the order the dialog lists them.
QList<QPair<QString, QString>> DATA_TYPES();

// Whether the shared serial-port lister and the plain enumeration exist;
// both are always present on this platform.
bool HAS_COMMGR();
bool HAS_SERIAL();

QString VALUE_PLACEHOLDER();
QString DEFAULT_IP();
// "Channel N" for a row without a label (N = row_id + 1).
QString default_channel_name(int channel_number);
// The two-field join "a b" (register name and number; value and unit).
QString join_two(const QString &a, const QString &b);

QString ERROR_BADGE();
QString OFFLINE_BADGE();
// The word of a time-out: the categories of unanswered reads hold it, the
// error log's time-out choice passes the events whose category holds it,
// and the recording never takes it for a value.
QString TIMEOUT_WORD();
QString STALE_COLOR();
QString stale_badge(int fails, int threshold);

// The register-type names of the register column: Coil, DI, HR, IR, fallback.
QString reg_type_short_name(int reg_type);

} // namespace field_monitor

// One row of the channel table. A plain value: nothing is checked here, the
// dialog bounds what a user can enter and every user falls back on its own
// for a value out of range.
struct ChannelConfig {
    int row_id = 0;
    bool enabled = false;
    QString label;
    QString conn_type;
    QString com_port;
    int baud = 19200;
    int parity_index = 0;
    QString ip;
    int tcp_port = 502;
    int device_id = 1;
    int reg_type = 3;
    int reg_addr = 1;
    QString data_type;
    bool scale_enabled = false;
    double multiplier = 1.0;
    double offset = 0.0;
    int decimals = 2;
    QString unit;
    int timeout_ms = 1000;
    int offline_threshold = 0;

    explicit ChannelConfig(int row = 0);

    // The field dictionary: the 20 field names in declaration order. It is the
    // channel record of a setup file and the source of the worker's copies.
    nlohmann::ordered_json to_dict() const;
    // Builds a record by field name. Throws std::invalid_argument for a key
    // that names no field, a missing row_id or a value of the wrong kind.
    static ChannelConfig from_dict(const nlohmann::ordered_json &dict);

    QString display_name() const;  // label, or the default channel name
    QString get_connection_key() const;
    int get_reg_count() const;
    QString get_summary_conn() const;
    QString get_summary_reg() const;
    QString get_summary_format() const;
    // The frame code at parity_index, or the first one for an index out of range.
    QString frame_code() const;

    bool operator==(const ChannelConfig &other) const = default;
};

// The field names in declaration order.
const QStringList &channel_field_names();

namespace field_monitor {

// What the row dialog and the window's spin boxes let a person enter. A setup
// file holding anything outside these is refused as a whole: a register past
// the top would read another register, a port past 65535 another device.
constexpr int MAX_REGISTER_NUMBER = 65536;
constexpr int MIN_DEVICE_ID = 1;
constexpr int MAX_DEVICE_ID = 247;
constexpr int MIN_TIMEOUT_MS = 50;
constexpr int MAX_TIMEOUT_MS = 10000;
constexpr int MAX_OFFLINE_THRESHOLD = 50;
constexpr int MAX_DECIMALS = 6;
constexpr double MAX_SCALE_MAGNITUDE = 1000000.0;
constexpr int MAX_POLL_INTERVAL_S = 86400;
constexpr int MAX_GAP_MS = 500;

// How many channels of `reg_count` registers each fit one after another
// from register `first_addr` (1-based), the last register of the last one
// at or below MAX_REGISTER_NUMBER; 0 when not even the first one fits (or
// the first address is below 1). A batch of rows is cut to this count.
int channels_that_fit(long long first_addr, int reg_count);
// Empty when every register `c` reads lies within 1-MAX_REGISTER_NUMBER,
// else that said for a person ("register 65536 (2 registers) is outside
// 1-65536").
QString register_span_problem(const ChannelConfig &c);
// Empty when every field of `c` lies within what the row dialog allows,
// else the first field outside it, said for a person ("TCP port 70000 is
// outside 1-65535"). The setup loader refuses a file holding such a
// record, and the row dialog refuses to save one, both with these words.
QString channel_range_problem(const ChannelConfig &c);

} // namespace field_monitor

struct DecodedValue {
    std::optional<double> value;
    QString raw_text;
};

class DataConverter {
public:
    // Words of one channel in ascending address order; never throws.
    static DecodedValue decode_raw(const QVector<quint16> &regs, const QString &data_type);
    // The shown value text of a decoded number by the channel's scaling.
    static QString apply_scaling(const std::optional<double> &raw_num, const ChannelConfig &config);
};

// Fixed-point text with `decimals` digits, correctly rounded; NaN and
// infinities as "nan", "inf", "-inf".
QString monitor_fixed_text(double value, int decimals);
// Nearest integer with ties to even, as text ("nan"/"inf" kept as text).
QString monitor_rounded_int_text(double value);

} // namespace orlune
