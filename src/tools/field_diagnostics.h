#pragma once
// Field diagnostics: the field monitor's fault-finding layer.
//
// One process-wide FieldDiagnosticsManager (created in main() in every start
// mode) counts consecutive failed reads per channel, turns each failed read
// into a DiagnosticEvent enriched with network facts about the device, keeps
// the newest MAX_BUFFER_EVENTS events for the monitor's error-log drawer,
// writes every event to the rotating diagnostics log shared by all processes
// of the program, and exports the events as CSV.
//
// Threads: the monitor's worker thread calls record_channel_success,
// is_enabled and record_error; the GUI thread everything else. Every
// operation takes the manager's own lock; record_error holds it while it
// probes the device (an ARP look-up and a host-name look-up cut off after
// 0.2 s), so a GUI-thread call may wait that long. Nothing here shows a
// message box.

#include "modbus/modbus_result.h"
#include "tools/field_diagnostics_probes.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

namespace spdlog {
class logger;
}

namespace orlune {

namespace fdiag {

constexpr std::int64_t MAX_LOG_BYTES = 2097152;
constexpr int BACKUP_COUNT = 5;
constexpr int MAX_BUFFER_EVENTS = 1000;
// A probe of one device address is reused for this long, counted from its start.
constexpr double PROBE_CACHE_SECONDS = 30.0;

// Link kinds as the field monitor's channel records (and its setup files)
// hold them in conn_type; compared by text equality. Anything but the two
// network kinds is serial.
QString MODE_RTU_SERIAL();
QString MODE_MODBUS_TCP();
QString MODE_SOCKET_TELNET();
bool is_network_mode(const QString &conn_type);
// The six frame codes (data bits, parity letter, stop bits) in the monitor's order.
QStringList PARITY_MODES();
// The display name of MODE_MODBUS_TCP in the monitor's link-kind list.
QString MODBUS_TCP_DISPLAY_NAME();

// Shown for a value an event does not have (CSV cells, info events).
QString PLACEHOLDER();
// Severity of the events of failed reads.
QString ERROR_SEVERITY();
// Severity and category of the information events of log_info: the drawer
// treats an event with either as a non-error event.
QString INFO_SEVERITY();
QString INFO_CATEGORY();
// channel_tag of information events.
QString SYSTEM_CHANNEL_TAG();
// "CH{n}": the label of a channel by its one-based number.
QString channel_label(int channel_number);
// "host:port" naming a network device in advice texts and events.
QString network_endpoint(const QString &ip, int port);

// An instant (milliseconds since 1970) as local date and time to the
// millisecond: the time stamp of a logged event and of a recording row.
QString event_time_text(qint64 ms_since_epoch);
// Time stamp of an event: now, as event_time_text gives it.
QString event_timestamp();

} // namespace fdiag

// One diagnostics event: a failed read of a monitored channel or an
// information message. Made once by the manager and only read afterwards.
struct DiagnosticEvent {
    DiagnosticEvent() = default;
    DiagnosticEvent(QString timestamp, int channel_index, QString channel_tag, QString endpoint,
                    QString connection_mode, int device_id, QString category, QString severity,
                    QString root_cause, QString action_advice);

    QString timestamp;
    int channel_index = -1;          // zero-based table row; -1: concerns no channel
    QString channel_tag;
    QString endpoint;
    QString connection_mode;
    int device_id = 0;
    QString category;
    QString severity;
    QString root_cause;
    QString action_advice;
    std::optional<QString> mac_address;
    std::optional<QString> mac_vendor;
    std::optional<QString> hostname;
    std::optional<double> tcp_latency_ms;
    std::optional<double> modbus_latency_ms;
    int consecutive_drops = 1;
    QString raw_details;
    QStringList warnings;
    QString channel_span;            // names a group of channels read in one block
    QString block_details;

    // The 17 cells of the event's CSV row (unquoted, unguarded texts).
    QStringList to_csv_row() const;
    // The 17 column titles of the export.
    static QStringList csv_header();
};

// Remembers which MAC each device address answered with and which addresses
// reported each host name; every observation yields the conflicts it shows.
class NetworkConflictTracker {
public:
    // New list of warnings: a MAC change first, then a host name claimed by
    // several addresses. Empty or local-host MACs and empty or generic host
    // names are not recorded.
    QStringList check_and_update(const QString &ip, const std::optional<QString> &mac,
                                 const std::optional<QString> &hostname);

private:
    std::mutex _lock;
    std::map<QString, QString> _ip_to_mac;
    std::map<QString, std::set<QString>> _hostname_to_ips;
};

class FieldDiagnosticsManager {
public:
    // The process's manager; the first call opens the diagnostics log in the
    // per-user configuration folder. main() makes it in every start mode.
    static FieldDiagnosticsManager &instance();

    // A manager of its own writing its log into `log_dir` (tests and tools);
    // the process's manager is instance().
    explicit FieldDiagnosticsManager(const QString &log_dir, std::int64_t max_log_bytes = fdiag::MAX_LOG_BYTES,
                                     int backup_count = fdiag::BACKUP_COUNT);
    ~FieldDiagnosticsManager();
    FieldDiagnosticsManager(const FieldDiagnosticsManager &) = delete;
    FieldDiagnosticsManager &operator=(const FieldDiagnosticsManager &) = delete;

    bool is_enabled();
    // Decides whether events reach the log file; the buffer keeps them either way.
    void set_enabled(bool enabled);
    // A copy of the buffered events, oldest first.
    QList<DiagnosticEvent> get_events();
    // Empties the events and the drop counts; probe cache and tracker stay.
    void clear_events();
    void record_channel_success(int channel_index);
    // Buffers (and, while enabled, logs at INFO) one information event.
    DiagnosticEvent log_info(const QString &message, const QString &details = QString());

    // One failed read. `ip` empty: for a network link the address is taken
    // from `endpoint`. `severity` empty: ERROR.
    DiagnosticEvent record_error(int channel_index, const QString &channel_tag, const QString &endpoint,
                                 const QString &connection_mode, int device_id, const QString &category,
                                 const QString &root_cause, const QString &action_advice,
                                 const QString &raw_details = QString(), const QString &severity = QString(),
                                 std::optional<double> tcp_latency_ms = std::nullopt,
                                 std::optional<double> modbus_latency_ms = std::nullopt,
                                 const QString &ip = QString(), const QString &channel_span = QString(),
                                 const QString &block_details = QString());

    // Writes the header and one row per buffered event (cells guarded against
    // spreadsheet formulas). False, with one line on standard output, when the
    // file cannot be opened or written.
    bool export_csv(const QString &file_path);

    // The live log file; empty when the log could not be set up (the
    // monitor then falls back to default_log_dir()).
    QString log_file_path() const;
    // The diagnostics logger, or null when the log could not be set up.
    std::shared_ptr<spdlog::logger> logger() const { return _logger; }
    // Flushes the log so the live file is complete on disk.
    void flush_log();

    NetworkConflictTracker &conflict_tracker() { return _conflict_tracker; }

    // Probes used by record_error; tests replace them to observe the cache.
    struct Probes {
        std::function<std::optional<QString>(const QString &)> mac = resolve_mac_address;
        std::function<std::optional<QString>(const QString &, double)> hostname = resolve_hostname;
        std::function<double()> wall_clock;   // seconds; empty: the system clock
    };
    void set_probes(Probes probes);

private:
    FieldDiagnosticsManager();
    void _setup_file_logger(const QString &log_dir, std::int64_t max_log_bytes, int backup_count);
    void _buffer_event(const DiagnosticEvent &event);

    std::mutex _lock;
    bool _enabled = true;
    QList<DiagnosticEvent> _buffer;
    NetworkConflictTracker _conflict_tracker;
    std::map<int, int> _consecutive_drops;
    std::map<QString, double> _last_probe_time;
    std::map<QString, std::tuple<std::optional<QString>, QString, std::optional<QString>>> _cached_probes;
    std::shared_ptr<spdlog::logger> _logger;
    QString _log_path;
    Probes _probes;
};

// The configuration log folder: the "logs" folder of the per-user
// configuration directory, where the diagnostics log is set up; empty when
// the system names no configuration directory.
QString default_log_dir();
// The file name of the diagnostics log in that folder (its rotated copies
// carry a numbered suffix after it).
QString diagnostics_log_file_name();

// The process's manager (FieldDiagnosticsManager::instance()).
FieldDiagnosticsManager &diagnostics_manager();

// The Modbus exception code in a failure: the result's own code, else a code
// named in its text (decimal or 0x hex), else a known phrase; none otherwise.
std::optional<int> parse_modbus_exception_code(const QString &text);
std::optional<int> parse_modbus_exception_code(const ModbusResult &result);
std::optional<int> parse_modbus_exception_code(const ModbusResult *result);

struct ModbusDiagnosis {
    QString category;
    QString root_cause;
    QString advice;
};
// Category, root cause and advice for an exception code (1-12 each their
// own; anything else, none included, the generic row).
ModbusDiagnosis format_modbus_exception_diagnosis(std::optional<int> exc_code, const QString &endpoint, int dev_id,
                                                  int reg_addr = 1, int reg_type = 3, int cnt = 1,
                                                  const QString &raw_err = QString());

// What the link check reads of a monitor channel.
struct LinkCheckSettings {
    QString conn_type = fdiag::MODE_MODBUS_TCP();
    QString ip;
    int tcp_port = 502;          // 0: 502
    int device_id = 1;
    QString com_port;
    int baud = 19200;            // 0: 19200
    int parity_index = 0;
    int reg_addr = 1;            // one-based
    int reg_type = 3;            // 1 coils, 2 discrete inputs, 3 holding, 4 input registers
    int reg_count = 1;
};

// A text that the link check writes into the report of a working link, and
// into no other report.
QString link_check_success_marker();

// Walks one channel's link step by step (address, route, ARP, host name,
// conflicts, TCP handshake, one real Modbus read with a 2.0 s client) and
// returns the report, one finding per line. Blocks the caller for the probes
// and the read, so never call it on the window thread; it touches nothing of
// its caller and may run on any thread. Never throws: a failure of any step
// becomes a report line.
QString run_single_channel_diagnostic(const LinkCheckSettings &cfg);

// The same for any channel record with the monitor's field names and get_reg_count().
template <typename Cfg>
QString run_single_channel_diagnostic(const Cfg &cfg)
{
    LinkCheckSettings s;
    s.conn_type = cfg.conn_type;
    s.ip = cfg.ip;
    s.tcp_port = cfg.tcp_port;
    s.device_id = cfg.device_id;
    s.com_port = cfg.com_port;
    s.baud = cfg.baud;
    s.parity_index = cfg.parity_index;
    s.reg_addr = cfg.reg_addr;
    s.reg_type = cfg.reg_type;
    s.reg_count = cfg.get_reg_count();
    return run_single_channel_diagnostic(s);
}

} // namespace orlune

Q_DECLARE_METATYPE(orlune::DiagnosticEvent)
