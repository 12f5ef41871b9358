#pragma once
// What the field monitor takes from the field diagnostics manager, in the
// monitor's own terms: the worker's failure record, the session entries, the
// event buffer for the error-log drawer and the link check of one channel.
// Every call goes to the process's FieldDiagnosticsManager.

#include "tools/field_diagnostics.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <memory>
#include <optional>
#include <tuple>

namespace orlune {

struct ChannelConfig;

namespace monitor_diag {

using DiagnosticEvent = orlune::DiagnosticEvent;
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
// Information events (session entries) are the only events that are not errors.
bool is_error_event(const DiagnosticEvent &evt);

std::optional<int> parse_modbus_exception_code(const QString &text);
std::tuple<QString, QString, QString> format_modbus_exception_diagnosis(int exc_code, const QString &endpoint,
                                                                        int dev_id, int reg_addr, int reg_type,
                                                                        int cnt, const QString &raw_err);

QString link_check_success_marker();
// The step-by-step link check of one channel, in the calling thread.
QString run_single_channel_diagnostic(const ChannelConfig &cfg);

} // namespace monitor_diag

using DiagEventPtr = monitor_diag::DiagEventPtr;

} // namespace orlune

Q_DECLARE_METATYPE(orlune::monitor_diag::DiagEventPtr)
