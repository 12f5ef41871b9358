#pragma once
// SEAM: what the field monitor needs of the field diagnostics manager.
//
// The diagnostics manager (event buffer, rotating log, address probes, the
// step-by-step link check) is a subsystem of its own that joins the program
// separately. Until it does, the monitor talks to this small stand-in: an
// in-memory event buffer with the logging switch, the exception-code parser
// and a plain link check (connect, one read). When the manager lands, these
// functions forward to FieldDiagnosticsManager::instance() and DiagEvent
// becomes its DiagnosticEvent; the monitor's code does not change.

#include <QList>
#include <QMetaType>
#include <QString>

#include <memory>
#include <optional>
#include <tuple>

namespace orlune {

struct ChannelConfig;

namespace monitor_diag {

struct DiagnosticEvent {
    QString timestamp;
    int channel_index = -1;
    QString channel_tag;
    QString endpoint;
    QString connection_mode;
    int device_id = 0;
    QString category;
    QString severity;
    QString root_cause;
    QString action_advice;
    QString raw_details;
    std::optional<double> modbus_latency_ms;
    QString ip;
    QString channel_span;
    QString block_details;
    int consecutive_drops = 0;
};

using DiagEventPtr = std::shared_ptr<const DiagnosticEvent>;

struct ErrorRecord {
    int channel_index = -1;
    QString channel_tag;
    QString endpoint;
    QString connection_mode;
    int device_id = 0;
    QString category;
    QString root_cause;
    QString action_advice;
    QString raw_details;
    std::optional<double> modbus_latency_ms;
    QString ip;  // empty for serial links
    QString channel_span;
    QString block_details;
};

bool is_enabled();
void set_enabled(bool enabled);
void record_channel_success(int channel_index);
DiagEventPtr record_error(const ErrorRecord &record);
// An information event (start and end of a polling session); not an error.
DiagEventPtr log_info(const QString &message);
QList<DiagEventPtr> get_events();
void clear_events();
// Severity "ERROR" events count as errors for the drawer.
bool is_error_event(const DiagnosticEvent &evt);

// The Modbus exception code carried by a failure text, if any.
std::optional<int> parse_modbus_exception_code(const QString &text);
// (category, root cause, advice) for a Modbus exception reply.
std::tuple<QString, QString, QString> format_modbus_exception_diagnosis(int exc_code, const QString &endpoint,
                                                                        int dev_id, int reg_addr, int reg_type,
                                                                        int cnt, const QString &raw_err);

// Text the link check writes into the report of a check that passed, and
// into no other report.
QString link_check_success_marker();
// Step-by-step check of one channel's link in the calling thread, with a
// temporary client (2 s time-out) that is closed on every way out.
QString run_single_channel_diagnostic(const ChannelConfig &cfg);

} // namespace monitor_diag

using DiagEventPtr = monitor_diag::DiagEventPtr;

} // namespace orlune

Q_DECLARE_METATYPE(orlune::monitor_diag::DiagEventPtr)
