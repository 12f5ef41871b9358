/*
 * Records communication failures and session notes as DiagnosticEvent objects, keeps the latest
 * ones in memory, and writes them to a log file while that is enabled. record_error counts
 * failures per channel, looks up the device behind a network address through the installed probes
 * or a cache, passes the result to NetworkConflictTracker for warnings, then buffers and logs the
 * event. One mutex guards the manager's buffer, counters, cache and probes; the tracker has its
 * own, taken while the manager's is held. Export works on a copy of the buffer.
 */
#include "tools/field_diagnostics.h"

#include "base/constants.h"
#include "base/user_prefs.h"
#include "core/csv.h"
#include "core/scramble.h"
#include "tools/field_diagnostics_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <spdlog/logger.h>

#include <chrono>
#include <cstdio>
#include <exception>

namespace orlune {

namespace fdiag {

QString MODE_RTU_SERIAL() { return SL("rtu_serial"); }
QString MODE_MODBUS_TCP() { return SL("modbus_tcp"); }
QString MODE_SOCKET_TELNET() { return SL("socket_telnet"); }
bool is_network_mode(const QString &conn_type)
{
    return conn_type == MODE_MODBUS_TCP() || conn_type == MODE_SOCKET_TELNET();
}
QStringList PARITY_MODES() { return {SL("8N1"), SL("8E1"), SL("8O1"), SL("8N2"), SL("7E1"), SL("7O1")}; }
QString MODBUS_TCP_DISPLAY_NAME() { return SL("Modbus TCP"); }

QString PLACEHOLDER() { return SL("--"); }
QString ERROR_SEVERITY() { return SL("ERROR"); }
QString INFO_SEVERITY() { return SL("INFO"); }
QString INFO_CATEGORY() { return SL("Session"); }
QString SYSTEM_CHANNEL_TAG() { return SL("SYSTEM"); }
QString channel_label(int channel_number) { return SL("CH%1").arg(channel_number); }
QString network_endpoint(const QString &ip, int port) { return SL("%1:%2").arg(ip, QString::number(port)); }

// Local time to the second, with the milliseconds appended as three digits: 5007 ms gives a
// remainder of 7 and ends in ".007".
QString event_time_text(qint64 ms_since_epoch)
{
    return QDateTime::fromMSecsSinceEpoch(ms_since_epoch).toString(SL("yyyy-MM-dd HH:mm:ss"))
           + SL(".%1").arg(ms_since_epoch % 1000, 3, 10, QLatin1Char('0'));
}

QString event_timestamp() { return event_time_text(QDateTime::currentMSecsSinceEpoch()); }

namespace {

QString latency_text(double ms) { return SL("%1 ms").arg(ms, 0, 'f', 1); }

} // namespace

} // namespace fdiag

using namespace fdiag;

// ---------------------------------------------------------------------------
// DiagnosticEvent

DiagnosticEvent::DiagnosticEvent(QString timestamp_, int channel_index_, QString channel_tag_, QString endpoint_,
                                 QString connection_mode_, int device_id_, QString category_, QString severity_,
                                 QString root_cause_, QString action_advice_)
    : timestamp(std::move(timestamp_)), channel_index(channel_index_), channel_tag(std::move(channel_tag_)),
      endpoint(std::move(endpoint_)), connection_mode(std::move(connection_mode_)), device_id(device_id_),
      category(std::move(category_)), severity(std::move(severity_)), root_cause(std::move(root_cause_)),
      action_advice(std::move(action_advice_))
{
}

// The 17 titles stand in the same order as the values in to_csv_row; a column added, removed or
// moved here must change there too, or the values land under the wrong title.
QStringList DiagnosticEvent::csv_header()
{
    return {SL("Timestamp"), SL("Channel"), SL("Channel tag"), SL("Endpoint"), SL("Device ID"), SL("Category"),
            SL("Severity"), SL("MAC address"), SL("MAC vendor"), SL("Hostname"), SL("TCP latency"),
            SL("Modbus latency"), SL("Consecutive drops"), SL("Root cause"), SL("Action advice"), SL("Warnings"),
            SL("Raw details")};
}

// Absent optional values and a device id of 0 or less become the placeholder, so they can be told
// from a real reading such as 0.0 ms.
QStringList DiagnosticEvent::to_csv_row() const
{
    const auto or_placeholder = [](const std::optional<QString> &v) {
        return v && !v->isEmpty() ? *v : PLACEHOLDER();
    };
    QString ch_label;
    // A span given by the caller wins over the index. The index counts from 0 and the label from
    // 1, so 0 gives "CH1"; a negative index, as log_info uses, gives the placeholder.
    if (!channel_span.isEmpty())
        ch_label = channel_span;
    else if (channel_index >= 0)
        ch_label = channel_label(channel_index + 1);
    else
        ch_label = PLACEHOLDER();
    const QString details =
        block_details.isEmpty() ? raw_details : SL("%1 | Block: %2").arg(raw_details, block_details);
    return {timestamp,
            ch_label,
            channel_tag,
            endpoint,
            device_id > 0 ? QString::number(device_id) : PLACEHOLDER(),
            category,
            severity,
            or_placeholder(mac_address),
            or_placeholder(mac_vendor),
            or_placeholder(hostname),
            tcp_latency_ms ? latency_text(*tcp_latency_ms) : PLACEHOLDER(),
            modbus_latency_ms ? latency_text(*modbus_latency_ms) : PLACEHOLDER(),
            QString::number(consecutive_drops),
            root_cause,
            action_advice,
            warnings.join(SL("; ")),
            details};
}

// ---------------------------------------------------------------------------
// NetworkConflictTracker

QStringList NetworkConflictTracker::check_and_update(const QString &ip, const std::optional<QString> &mac,
                                                     const std::optional<QString> &hostname)
{
    QStringList warnings;
    std::lock_guard<std::mutex> guard(_lock);
    // An unknown address or LOCALHOST_MAC() neither warns nor replaces what is remembered, so a
    // failed lookup does not hide a later change.
    if (mac && !mac->isEmpty() && *mac != LOCALHOST_MAC()) {
        const auto it = _ip_to_mac.find(ip);
        if (it != _ip_to_mac.end() && !it->second.isEmpty() && it->second != *mac)
            warnings << SL("MAC address change at %1: it answered as %2 before and as %3 now. Two devices may "
                           "share this address, or the device was replaced.")
                            .arg(ip, it->second, *mac);
        // The newest address becomes the reference: the sequence A, B, B warns once, on the first
        // B, while A, B, A warns twice.
        _ip_to_mac[ip] = *mac;
    }
    if (hostname && !hostname->isEmpty()) {
        const QString norm = hostname->trimmed().toUpper();
        // Names compare trimmed and in upper case, so "plc-1 " and "PLC-1" collide. LOCALHOST and
        // UNKNOWN are left out because unrelated devices can report them.
        if (!norm.isEmpty() && norm != SL("LOCALHOST") && norm != SL("UNKNOWN")) {
            auto &claimed = _hostname_to_ips[norm];
            claimed.insert(ip);
            if (claimed.size() > 1) {
                QStringList others;
                for (const QString &other : claimed)   // std::set keeps plain text order
                    if (other != ip)
                        others << other;
                warnings << SL("Host name conflict: \"%1\" is also reported by %2. Check the devices' names "
                               "and addresses.")
                                .arg(*hostname, others.join(SL(", ")));
            }
        }
    }
    return warnings;
}

// ---------------------------------------------------------------------------
// FieldDiagnosticsManager

namespace {

void print_line(const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}


double system_wall_clock()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace

QString default_log_dir()
{
    // The AppConfigLocation path is built from the application's names, so the identity has to be
    // applied before the path is asked for.
    apply_application_identity();
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (base.isEmpty())
        return QString();
    return QDir(base).filePath(SL("logs"));
}

QString diagnostics_log_file_name() { return SL("field_diagnostics.log"); }

// The object is never deleted, so code that runs during static destruction can still use it; its
// destructor does not run at exit.
FieldDiagnosticsManager &FieldDiagnosticsManager::instance()
{
    // A function-local static is created once, under the compiler's own lock.
    static FieldDiagnosticsManager *manager = new FieldDiagnosticsManager();
    return *manager;
}

FieldDiagnosticsManager &diagnostics_manager()
{
    return FieldDiagnosticsManager::instance();
}

FieldDiagnosticsManager::FieldDiagnosticsManager()
{
    _setup_file_logger(default_log_dir(), MAX_LOG_BYTES, BACKUP_COUNT);
}

FieldDiagnosticsManager::FieldDiagnosticsManager(const QString &log_dir, std::int64_t max_log_bytes, int backup_count)
{
    _setup_file_logger(log_dir, max_log_bytes, backup_count);
}

FieldDiagnosticsManager::~FieldDiagnosticsManager() = default;

// Runs from the constructors and catches whatever the setup throws: with no usable log the manager
// still counts and buffers events, and _logger stays null, which is why each use tests it.
void FieldDiagnosticsManager::_setup_file_logger(const QString &log_dir, std::int64_t max_log_bytes, int backup_count)
{
    try {
        if (log_dir.isEmpty())
            throw std::runtime_error(SL("no per-user configuration folder").toStdString());
        if (!QDir().mkpath(log_dir))
            throw std::runtime_error(SL("cannot create %1").arg(log_dir).toStdString());
        const QString path = QDir(log_dir).filePath(diagnostics_log_file_name());
        auto logger = make_diagnostics_logger(SL("orlune.field_diagnostics").toStdString(), path, max_log_bytes,
                                              backup_count);
        // Both members are set only after the logger exists, so a failure part way leaves
        // log_file_path() empty instead of naming a file that is not being written.
        _logger = std::move(logger);
        _log_path = path;
    } catch (const std::exception &e) {
        print_line(SL("Field diagnostics log could not be set up:") + QLatin1Char(' ') + QString::fromUtf8(e.what()));
    } catch (...) {
        print_line(SL("Field diagnostics log could not be set up:") + QLatin1Char(' ') + SL("unknown error"));
    }
}

QString FieldDiagnosticsManager::log_file_path() const
{
    return _log_path;
}

void FieldDiagnosticsManager::flush_log()
{
    std::lock_guard<std::mutex> guard(_lock);
    if (_logger)
        _logger->flush();
}

void FieldDiagnosticsManager::set_probes(Probes probes)
{
    std::lock_guard<std::mutex> guard(_lock);
    _probes = std::move(probes);
}

bool FieldDiagnosticsManager::is_enabled()
{
    std::lock_guard<std::mutex> guard(_lock);
    return _enabled;
}

// Switches only the writing to file; events are still buffered and failures still counted while it
// is off.
void FieldDiagnosticsManager::set_enabled(bool enabled)
{
    std::lock_guard<std::mutex> guard(_lock);
    _enabled = enabled;
}

QList<DiagnosticEvent> FieldDiagnosticsManager::get_events()
{
    std::lock_guard<std::mutex> guard(_lock);
    return _buffer;
}

// Also restarts the failure counts, so the next error on a channel reports 1. Cached lookups and
// the conflict tracker's memory stay.
void FieldDiagnosticsManager::clear_events()
{
    std::lock_guard<std::mutex> guard(_lock);
    _buffer.clear();
    _consecutive_drops.clear();
}

void FieldDiagnosticsManager::record_channel_success(int channel_index)
{
    std::lock_guard<std::mutex> guard(_lock);
    const auto it = _consecutive_drops.find(channel_index);
    if (it != _consecutive_drops.end())
        it->second = 0;
}

// The caller must hold _lock; taking it here would deadlock, since std::mutex is not recursive.
// One event is added per call, so dropping one, the oldest, is enough to keep the limit.
void FieldDiagnosticsManager::_buffer_event(const DiagnosticEvent &event)
{
    _buffer.append(event);
    if (_buffer.size() > MAX_BUFFER_EVENTS)
        _buffer.removeFirst();
}

// Stores the message as the root cause and the details as the action advice, so notes share the
// columns of errors. Channel -1 and device 0 show as placeholders in the CSV.
DiagnosticEvent FieldDiagnosticsManager::log_info(const QString &message, const QString &details)
{
    const QString now = event_timestamp();
    std::lock_guard<std::mutex> guard(_lock);
    DiagnosticEvent event(now, -1, SYSTEM_CHANNEL_TAG(), PLACEHOLDER(), PLACEHOLDER(), 0, INFO_CATEGORY(),
                          INFO_SEVERITY(), message, details.isEmpty() ? PLACEHOLDER() : details);
    _buffer_event(event);
    if (_enabled && _logger) {
        const QString text = details.isEmpty() ? message : SL("%1 | %2").arg(message, details);
        _logger->info(text.toStdString());
    }
    return event;
}

// Holds _lock from the count to the log write, so counter, cache, buffer and file agree on the
// order of events. The probes run inside that span: a slow one delays every other locked call, and
// one that calls back into such a method would deadlock.
DiagnosticEvent FieldDiagnosticsManager::record_error(int channel_index, const QString &channel_tag,
                                                      const QString &endpoint, const QString &connection_mode,
                                                      int device_id, const QString &category,
                                                      const QString &root_cause, const QString &action_advice,
                                                      const QString &raw_details, const QString &severity,
                                                      std::optional<double> tcp_latency_ms,
                                                      std::optional<double> modbus_latency_ms, const QString &ip,
                                                      const QString &channel_span, const QString &block_details)
{
    // Taken before the lock, so waiting for another thread does not shift the time; neighbouring
    // events may therefore be stored slightly out of time order.
    const QString now_str = event_timestamp();
    std::lock_guard<std::mutex> guard(_lock);

    // A missing channel starts at 0: fail, fail, success, fail gives 1, 2, a reset, then 1.
    const int drops = _consecutive_drops[channel_index] + 1;
    _consecutive_drops[channel_index] = drops;

    std::optional<QString> mac;
    std::optional<QString> vendor;
    std::optional<QString> hostname;
    QStringList warnings;

    const bool network = is_network_mode(connection_mode);
    QString target_ip = ip;
    if (target_ip.isEmpty() && network) {
        QString clean_ep = endpoint;
        for (const QString &pfx : {SL("Socket: "), SL("IP: "), SL("Modbus ")}) {
            if (clean_ep.startsWith(pfx))
                clean_ep = clean_ep.mid(pfx.size()).trimmed();
        }
        const qsizetype colon = clean_ep.indexOf(QLatin1Char(':'));
        target_ip = (colon >= 0 ? clean_ep.left(colon) : clean_ep).trimmed();
    }

    if (!target_ip.isEmpty() && network) {
        const double now_t = _probes.wall_clock ? _probes.wall_clock() : system_wall_clock();
        const auto last = _last_probe_time.find(target_ip);
        const double last_t = last == _last_probe_time.end() ? 0.0 : last->second;
        const auto cached = _cached_probes.find(target_ip);
        // Repeated failures of one device would otherwise repeat the lookups each time. A fresh
        // lookup happens when no entry exists or the last is older than PROBE_CACHE_SECONDS; empty
        // results are cached as well, so a device that gave no answer is not asked again until
        // then.
        if (now_t - last_t > PROBE_CACHE_SECONDS || cached == _cached_probes.end()) {
            mac = _probes.mac ? _probes.mac(target_ip) : std::nullopt;
            vendor = lookup_mac_vendor(mac);
            hostname = _probes.hostname ? _probes.hostname(target_ip, 0.2) : std::nullopt;
            _cached_probes[target_ip] = {mac, *vendor, hostname};
            _last_probe_time[target_ip] = now_t;
        } else {
            mac = std::get<0>(cached->second);
            vendor = std::get<1>(cached->second);
            hostname = std::get<2>(cached->second);
        }
        // Checked on cached results too, so a conflict between host names appears on each event
        // and not just on the one that ran the probes.
        warnings = _conflict_tracker.check_and_update(target_ip, mac, hostname);
    }

    DiagnosticEvent event(now_str, channel_index, channel_tag, endpoint, connection_mode, device_id, category,
                          severity.isEmpty() ? ERROR_SEVERITY() : severity, root_cause, action_advice);
    event.mac_address = mac;
    event.mac_vendor = vendor;
    event.hostname = hostname;
    event.tcp_latency_ms = tcp_latency_ms;
    event.modbus_latency_ms = modbus_latency_ms;
    event.consecutive_drops = drops;
    event.raw_details = raw_details;
    event.warnings = warnings;
    event.channel_span = channel_span;
    event.block_details = block_details;
    _buffer_event(event);

    if (_enabled && _logger) {
        const QString ch_hdr = channel_span.isEmpty() ? channel_label(channel_index + 1) : channel_span;
        QStringList lines;
        // All values go through one arg() call, which fills the markers in a single pass; a "%2"
        // inside a tag or endpoint stays text and is not replaced.
        lines << SL("%1 [%2] %3 - unit %4 @ %5")
                     .arg(ch_hdr, channel_tag, category, QString::number(device_id), endpoint);
        if (!block_details.isEmpty())
            lines << SL("  Block:       %1").arg(block_details);
        lines << SL("  Root cause:  %1").arg(root_cause);
        lines << SL("  Advice:      %1").arg(action_advice);
        if (mac && !mac->isEmpty())
            lines << SL("  Device:      MAC %1 (%2), host %3")
                         .arg(*mac, vendor.value_or(QString()),
                              hostname && !hostname->isEmpty() ? *hostname : PLACEHOLDER());
        if (tcp_latency_ms)
            lines << SL("  TCP latency:    %1").arg(latency_text(*tcp_latency_ms));
        if (modbus_latency_ms)
            lines << SL("  Modbus latency: %1").arg(latency_text(*modbus_latency_ms));
        if (drops > 1)
            lines << SL("  Consecutive failed reads of this channel: %1").arg(drops);
        for (const QString &w : warnings)
            lines << SL("  WARNING:     %1").arg(w);
        if (!raw_details.isEmpty())
            lines << SL("  Raw error:   %1").arg(raw_details);
        // Joined into one call, the report stays together as one log record. A single string is
        // logged as it stands, so braces in a device's error text are not read as format fields.
        _logger->error(lines.join(QLatin1Char('\n')).toStdString());
    }
    return event;
}

bool FieldDiagnosticsManager::export_csv(const QString &file_path)
{
    QList<DiagnosticEvent> events;
    {
        // Copying under the lock and writing without it keeps a slow disk from holding up
        // record_error.
        std::lock_guard<std::mutex> guard(_lock);
        events = _buffer;
    }
    QFile file(file_path);
    const auto fail = [&file](const QString &why) {
        if (file.isOpen())
            file.close();
        print_line(SL("Diagnostics export failed:") + QLatin1Char(' ') + why);
        return false;
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(file.errorString());
    CsvWriter writer(&file, true);
    if (!writer.write_row(csv_formula_guard(DiagnosticEvent::csv_header())))
        return fail(writer.error());
    for (const DiagnosticEvent &evt : events)
        if (!writer.write_row(csv_formula_guard(evt.to_csv_row())))
            return fail(writer.error());
    // Writes are buffered, so a full disk may show only when the data is pushed out; both flush
    // and close are checked before success is reported.
    if (!file.flush())
        return fail(file.errorString());
    file.close();
    if (file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    return true;
}

} // namespace orlune
