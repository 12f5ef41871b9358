#pragma once
// The application log: one plain-text file beside the preferences file,
// appended to by every process of the program (main window and both tools),
// threshold INFO, one line per record "LEVEL:logger:message". Records of the
// root logger come from spdlog's default logger (spdlog::info(...) etc.);
// Qt's own messages are routed into the same file under the logger "qt".

#include <QString>

#include <spdlog/pattern_formatter.h>

#include <exception>

namespace orlune {

// Keeps the Modbus library's own logging out of the log (critical only).
// Call before the application object exists.
void silence_modbus_library_logging();

// Opens the log and installs the Qt message handler. Never fails: when the
// file cannot be opened, records go to standard error instead.
void setup_app_logging();

// Path of the log file; empty when the configuration directory is unusable.
QString app_log_file();

// A start that fails before any window exists must say why where it was
// started: until end_of_start(), the warnings that reach the log are kept
// too, and a fatal message (Qt's, or report_start_failure()) writes them and
// itself to standard error as well as to the log. After end_of_start(),
// fatal messages still go to both; warnings only to the log.
void end_of_start();
// One CRITICAL record, and the same on standard error after the warnings
// kept during the start.
void report_start_failure(const QString &message);

// One ERROR record: `message`, then the exception's type and text on the
// following lines.
void log_exception(const QString &message, const std::exception &e);
// The same for an exception that is not a std::exception.
void log_unknown_exception(const QString &message);

// A pattern formatter whose flag `flag` writes the full upper-case level name
// ("INFO", "WARNING"), as the readers of both log files expect it.
std::unique_ptr<spdlog::pattern_formatter> make_level_name_formatter(
    char flag, const std::string &pattern,
    spdlog::pattern_time_type time_type = spdlog::pattern_time_type::local, std::string eol = spdlog::details::os::default_eol);

// Readable type name of an exception object ("std::runtime_error").
QString exception_type_name(const std::exception &e);

} // namespace orlune
