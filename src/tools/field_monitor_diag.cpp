/*
 * Forwards the monitor's diagnostic calls to the one diagnostics manager and turns its results
 * into the monitor's own types. Each event is copied into a shared pointer to const, so a holder
 * does not depend on the manager's buffer. No state is kept here.
 */
#include "tools/field_monitor_diag.h"

#include "tools/field_monitor_model.h"

namespace orlune::monitor_diag {

bool is_enabled() { return diagnostics_manager().is_enabled(); }
void set_enabled(bool enabled) { diagnostics_manager().set_enabled(enabled); }
void record_channel_success(int channel_index) { diagnostics_manager().record_channel_success(channel_index); }

// The manager takes its arguments by position and many neighbours are strings, so a swapped pair
// would still compile. ErrorRecord has no field for the two arguments after raw_details; they go
// in as an empty text and no value.
DiagEventPtr record_error(const ErrorRecord &r)
{
    return std::make_shared<const DiagnosticEvent>(diagnostics_manager().record_error(
        r.channel_index, r.channel_tag, r.endpoint, r.connection_mode, r.device_id, r.category, r.root_cause,
        r.action_advice, r.raw_details, QString(), std::nullopt, r.modbus_latency_ms, r.ip, r.channel_span,
        r.block_details));
}

DiagEventPtr log_info(const QString &message)
{
    return std::make_shared<const DiagnosticEvent>(diagnostics_manager().log_info(message));
}

QList<DiagEventPtr> get_events()
{
    // New copies on each call: pointers from two calls differ even for the same event, so compare
    // contents.
    QList<DiagEventPtr> out;
    for (const DiagnosticEvent &e : diagnostics_manager().get_events())
        out.append(std::make_shared<const DiagnosticEvent>(e));
    return out;
}

void clear_events() { diagnostics_manager().clear_events(); }

bool is_error_event(const DiagnosticEvent &evt)
{
    return evt.severity != fdiag::INFO_SEVERITY() && evt.category != fdiag::INFO_CATEGORY();
}

// Without the orlune:: qualifier the name would find this very function and recurse without end.
std::optional<int> parse_modbus_exception_code(const QString &text) { return orlune::parse_modbus_exception_code(text); }

std::tuple<QString, QString, QString> format_modbus_exception_diagnosis(int exc_code, const QString &endpoint,
                                                                        int dev_id, int reg_addr, int reg_type,
                                                                        int cnt, const QString &raw_err)
{
    const ModbusDiagnosis d =
        orlune::format_modbus_exception_diagnosis(exc_code, endpoint, dev_id, reg_addr, reg_type, cnt, raw_err);
    return {d.category, d.root_cause, d.advice};
}

QString link_check_success_marker() { return orlune::link_check_success_marker(); }

QString run_single_channel_diagnostic(const ChannelConfig &cfg)
{
    return orlune::run_single_channel_diagnostic<ChannelConfig>(cfg);
}

} // namespace orlune::monitor_diag
