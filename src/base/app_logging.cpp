#include "base/app_logging.h"

#include "base/user_prefs.h"
#include "core/scramble.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <typeinfo>

namespace orlune {

namespace {

// Full upper-case level names, as the log's readers expect them.
class LevelNameFlag : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg &msg, const std::tm &, spdlog::memory_buf_t &dest) override
    {
        std::string_view name;
        switch (msg.level) {
        case spdlog::level::trace:
        case spdlog::level::debug: name = "DEBUG"; break;
        case spdlog::level::info: name = "INFO"; break;
        case spdlog::level::warn: name = "WARNING"; break;
        case spdlog::level::err: name = "ERROR"; break;
        default: name = "CRITICAL"; break;
        }
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelNameFlag>(); }
};

std::unique_ptr<spdlog::formatter> make_formatter() { return make_level_name_formatter('*', "%*:%n:%v"); }

QString g_log_path;
// setup_app_logging() has run: records reach the file, or standard error
// when the file could not be opened (g_log_path empty).
bool g_logging_installed = false;

// What the start has warned about so far, for the terminal should it fail.
struct StartNotes {
    std::mutex mutex;
    bool starting = true;
    QStringList lines;
};

StartNotes &start_notes()
{
    static StartNotes notes;
    return notes;
}

constexpr qsizetype kStartNotesKept = 40;

// A line for the terminal, led by Qt's category: it names who spoke.
QString terminal_line(const QMessageLogContext &context, const QString &text)
{
    const char *category = context.category;
    if (!category || std::strcmp(category, "default") == 0)
        return text;
    return QString::fromLatin1(category) + SL(": ") + text;
}

void keep_start_note(const QString &line)
{
    StartNotes &notes = start_notes();
    std::lock_guard<std::mutex> guard(notes.mutex);
    if (!notes.starting)
        return;
    if (notes.lines.size() >= kStartNotesKept)
        notes.lines.removeFirst();
    notes.lines.append(line);
}

// Writes the kept warnings and `line` to standard error, unless the log
// itself already goes there.
void fatal_to_terminal(const QString &line)
{
    QStringList out;
    {
        StartNotes &notes = start_notes();
        std::lock_guard<std::mutex> guard(notes.mutex);
        out = notes.lines;
        notes.lines.clear();
    }
    if (g_logging_installed && g_log_path.isEmpty())
        return;
    out.append(line);
    if (!g_log_path.isEmpty())
        out.append(SL("(The log is %1.)").arg(g_log_path));
    QByteArray bytes;
    for (const QString &l : std::as_const(out))
        bytes += (SL("orlune: ") + l + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

void qt_message_to_log(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    auto logger = spdlog::get("qt");
    if (!logger)
        return;
    const std::string msg = text.toStdString();
    switch (type) {
    case QtDebugMsg: logger->debug(msg); break;
    case QtInfoMsg: logger->info(msg); break;
    case QtWarningMsg:
        logger->warn(msg);
        keep_start_note(terminal_line(context, text));
        break;
    case QtCriticalMsg:
        logger->error(msg);
        keep_start_note(terminal_line(context, text));
        break;
    case QtFatalMsg:
        logger->critical(msg);
        logger->flush();
        // Qt ends the process when this returns.
        fatal_to_terminal(terminal_line(context, text));
        break;
    }
}

void install_loggers(spdlog::sink_ptr sink)
{
    sink->set_formatter(make_formatter());
    spdlog::drop("root");
    spdlog::drop("qt");
    auto root = std::make_shared<spdlog::logger>("root", sink);
    auto qt = std::make_shared<spdlog::logger>("qt", sink);
    for (const auto &l : {root, qt}) {
        l->set_level(spdlog::level::info);
        // Every record reaches the file at once: the log is read after crashes.
        l->flush_on(spdlog::level::info);
    }
    spdlog::register_logger(qt);
    spdlog::set_default_logger(root);
}

} // namespace

std::unique_ptr<spdlog::pattern_formatter> make_level_name_formatter(char flag, const std::string &pattern,
                                                                     spdlog::pattern_time_type time_type, std::string eol)
{
    auto formatter = std::make_unique<spdlog::pattern_formatter>(time_type, std::move(eol));
    formatter->add_flag<LevelNameFlag>(flag).set_pattern(pattern);
    return formatter;
}

void silence_modbus_library_logging()
{
    QLoggingCategory::setFilterRules(SL("qt.modbus*=false\nqt.modbus.critical=true"));
}

void setup_app_logging()
{
    try {
        const QString prefs = get_config_file();
        if (prefs.isEmpty())
            throw std::runtime_error("no configuration directory");
        const QString dir = QFileInfo(prefs).absolutePath();
        if (!QDir().mkpath(dir))
            throw std::runtime_error("cannot create the configuration directory");
        const QString path = QDir(dir).filePath(SL("orlune_app.log"));
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.toStdString(), false);
        install_loggers(sink);
        g_log_path = path;
    } catch (...) {
        g_log_path.clear();
        install_loggers(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    }
    g_logging_installed = true;
    qInstallMessageHandler(qt_message_to_log);
}

QString app_log_file()
{
    return g_log_path;
}

void end_of_start()
{
    StartNotes &notes = start_notes();
    std::lock_guard<std::mutex> guard(notes.mutex);
    notes.starting = false;
    notes.lines.clear();
}

void report_start_failure(const QString &message)
{
    if (g_logging_installed) {
        spdlog::critical(message.toStdString());
        spdlog::default_logger()->flush();
    }
    fatal_to_terminal(message);
}

QString exception_type_name(const std::exception &e)
{
    const char *mangled = typeid(e).name();
    int status = 0;
    char *demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    return name;
}

void log_exception(const QString &message, const std::exception &e)
{
    const QString text = message + QLatin1Char('\n') + exception_type_name(e) + SL(": ") + QString::fromUtf8(e.what());
    spdlog::error(text.toStdString());
}

void log_unknown_exception(const QString &message)
{
    spdlog::error((message + QLatin1Char('\n') + SL("unknown exception (not a std::exception)")).toStdString());
}

} // namespace orlune
