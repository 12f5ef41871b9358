/*
 * Holds diagnostic events in a process-wide, in-memory buffer and checks a single channel's link
 * on request. The switch, the buffer and the failure counts live in one State object and are
 * reached under its mutex, so these calls may come from several threads. Failures raise a
 * channel's count, a success sets it back to zero, and each error event carries the count of its
 * moment. The exception texts and the link check use none of that state.
 */
#include "tools/field_monitor_diag_seam.h"

#include "core/scramble.h"
#include "modbus/modbus_client.h"
#include "tools/field_monitor_model.h"
#include "tools/field_monitor_worker.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <mutex>

namespace orlune::monitor_diag {

namespace {

// Errors and information entries share this limit; the 1001st event pushes out the oldest one.
constexpr int MAX_BUFFER_EVENTS = 1000;

// The lock guards the other three members. It is not recursive: a function that holds it must not
// call another one here that takes it, or the thread blocks on itself.
struct State {
    std::mutex lock;
    bool enabled = true;
    QList<DiagEventPtr> events;
    // Channel index to failures since the last success. Emptying the event buffer leaves these
    // counts alone.
    QHash<int, int> drops;
};

// Created on first use, which C++ makes thread-safe, so no caller depends on the order of static
// initialisation.
State &state()
{
    static State s;
    return s;
}

} // namespace

bool is_enabled()
{
    std::lock_guard<std::mutex> g(state().lock);
    return state().enabled;
}

void set_enabled(bool enabled)
{
    std::lock_guard<std::mutex> g(state().lock);
    state().enabled = enabled;
}

void record_channel_success(int channel_index)
{
    std::lock_guard<std::mutex> g(state().lock);
    // A channel that never failed has no entry and gets none here. After three failures and one
    // success the next failure counts as 1 again.
    if (state().drops.contains(channel_index))
        state().drops[channel_index] = 0;
}

DiagEventPtr record_error(const ErrorRecord &r)
{
    std::lock_guard<std::mutex> g(state().lock);
    // Filled through a non-const pointer, then shared by the buffer and the caller as const; it
    // must not change once it is appended.
    auto evt = std::make_shared<DiagnosticEvent>();
    evt->timestamp = QDateTime::currentDateTime().toString(SL("yyyy-MM-dd HH:mm:ss.zzz"));
    evt->channel_index = r.channel_index;
    evt->channel_tag = r.channel_tag;
    evt->endpoint = r.endpoint;
    evt->connection_mode = r.connection_mode;
    evt->device_id = r.device_id;
    evt->category = r.category;
    evt->severity = SL("ERROR");
    evt->root_cause = r.root_cause;
    evt->action_advice = r.action_advice;
    evt->raw_details = r.raw_details;
    evt->modbus_latency_ms = r.modbus_latency_ms;
    evt->ip = r.ip;
    evt->channel_span = r.channel_span;
    evt->block_details = r.block_details;
    // A missing entry starts at 0, so the first failure of a channel is stored as 1.
    evt->consecutive_drops = ++state().drops[r.channel_index];
    state().events.append(evt);
    // Trimming gives up only the buffer's reference; an event still held elsewhere lives on.
    while (state().events.size() > MAX_BUFFER_EVENTS)
        state().events.removeFirst();
    return evt;
}

DiagEventPtr log_info(const QString &message)
{
    std::lock_guard<std::mutex> g(state().lock);
    auto evt = std::make_shared<DiagnosticEvent>();
    evt->timestamp = QDateTime::currentDateTime().toString(SL("yyyy-MM-dd HH:mm:ss.zzz"));
    evt->category = SL("INFO");
    evt->severity = SL("INFO");
    // The message travels in root_cause. channel_index stays -1 and no failure count is touched.
    evt->root_cause = message;
    state().events.append(evt);
    while (state().events.size() > MAX_BUFFER_EVENTS)
        state().events.removeFirst();
    return evt;
}

QList<DiagEventPtr> get_events()
{
    std::lock_guard<std::mutex> g(state().lock);
    // The list is copied while the lock is still held; events added later do not show up in the
    // caller's copy.
    return state().events;
}

void clear_events()
{
    std::lock_guard<std::mutex> g(state().lock);
    state().events.clear();
}

bool is_error_event(const DiagnosticEvent &evt) { return evt.severity == SL("ERROR"); }

std::optional<int> parse_modbus_exception_code(const QString &text)
{
    // The link layer words an exception reply "Modbus exception <code>: ...".
    static const QRegularExpression re(SL("exception\\s+(?:code\\s+)?(0x[0-9a-f]+|\\d+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // The pattern tries the hexadecimal form first, since the decimal one would stop at the
    // leading 0 of "0x0B". That text loses its prefix and reads as 11; "exception 2:" reads as 2.
    const QString num = m.captured(1);
    bool ok = false;
    const int code = num.startsWith(SL("0x"), Qt::CaseInsensitive) ? num.mid(2).toInt(&ok, 16) : num.toInt(&ok);
    // Digits too long for an int give no code instead of a wrong one.
    return ok ? std::optional<int>(code) : std::nullopt;
}

std::tuple<QString, QString, QString> format_modbus_exception_diagnosis(int exc_code, const QString &endpoint,
                                                                        int dev_id, int reg_addr, int reg_type,
                                                                        int cnt, const QString &raw_err)
{
    const QString where = SL("device %1 at %2, %3 %4 (%5 item(s))")
                              .arg(dev_id)
                              .arg(endpoint)
                              .arg(field_monitor::reg_type_short_name(reg_type))
                              .arg(reg_addr)
                              .arg(cnt);
    switch (exc_code) {
    case 1:
        return {SL("ILLEGAL FUNCTION"), SL("The %1 does not support this read function.").arg(where),
                SL("Check the register type of the channel against the device's register map.")};
    case 2:
        return {SL("ILLEGAL ADDRESS"), SL("The %1 has no such register range.").arg(where),
                SL("Check the register address and the data type (its register count) against the device's map.")};
    case 3:
        return {SL("ILLEGAL VALUE"), SL("The %1 refused the request's quantity.").arg(where),
                SL("Check the data type and the register count of the channel.")};
    case 4:
        return {SL("DEVICE FAILURE"), SL("The %1 reported an internal failure.").arg(where),
                SL("Check the device itself; power-cycle it if the failure persists.")};
    case 6:
        return {SL("DEVICE BUSY"), SL("The %1 is busy.").arg(where),
                SL("Poll less often or raise the gap between requests.")};
    // With both codes it is the gateway that answers, not the device behind it, so they share one
    // diagnosis.
    case 10:
    case 11:
        return {SL("GATEWAY ERROR"), SL("The gateway could not reach the %1.").arg(where),
                SL("Check the gateway's routing and the device behind it.")};
    // Only here does raw_err reach the result; the known codes have texts of their own.
    default:
        return {SL("MODBUS EXCEPTION"),
                raw_err.isEmpty() ? SL("The device answered with an exception.") : raw_err,
                SL("Check the channel's register settings against the device's map.")};
    }
}

QString link_check_success_marker() { return SL("RESULT: LINK OK"); }

QString run_single_channel_diagnostic(const ChannelConfig &cfg)
{
    QStringList lines;
    lines << SL("Link check of %1 (row %2)").arg(cfg.display_name()).arg(cfg.row_id + 1);
    lines << SL("Link: %1").arg(cfg.get_summary_conn());
    lines << SL("Device %1, %2").arg(cfg.device_id).arg(cfg.get_summary_reg());
    if (cfg.conn_type == field_monitor::MODE_RTU_SERIAL() && cfg.com_port.isEmpty()) {
        lines << SL("Step 1 - open the link: FAILED (no serial port chosen)");
        lines << SL("RESULT: FAILED");
        return lines.join(QLatin1Char('\n'));
    }
    ModbusClientPtr client;
    QElapsedTimer t;
    t.start();
    client = make_modbus_client(channel_link(cfg, 2.0));
    // A client that could not be made counts as a failed opening too, hence the null check before
    // close below.
    if (!client || !client->connect()) {
        lines << SL("Step 1 - open the link: FAILED after %1 ms").arg(t.elapsed());
        lines << SL("RESULT: FAILED");
        if (client)
            client->close();
        return lines.join(QLatin1Char('\n'));
    }
    lines << SL("Step 1 - open the link: OK in %1 ms").arg(t.elapsed());
    // Restarted so that the time of step 2 leaves out the opening of the link.
    t.restart();
    // The channel's address is 1-based and the wire's is 0-based: 1 becomes 0. The lower bound
    // keeps an address of 0 from turning into -1.
    const ModbusResult res = channel_read(*client, cfg, std::max(0, cfg.reg_addr - 1), cfg.get_reg_count());
    const qint64 ms = t.elapsed();
    // Closed before the result is judged, so both branches below leave the link free. The time was
    // taken first and does not include the closing.
    client->close();
    if (!res.is_ok()) {
        lines << SL("Step 2 - Modbus read: FAILED after %1 ms: %2").arg(ms).arg(res.describe());
        lines << SL("RESULT: FAILED");
    } else {
        lines << SL("Step 2 - Modbus read: OK in %1 ms").arg(ms);
        lines << link_check_success_marker();
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace orlune::monitor_diag
