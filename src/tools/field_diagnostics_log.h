#pragma once
// The rotating diagnostics log, written by every process of the program at
// once: a live file and numbered copies <file>.1 (newest) to <file>.N.
//
// Before each record the sink takes an advisory lock (flock) on the log
// folder, so the size check, a rotation and the write of one process never
// interleave with another's. A process whose live file was renamed by
// another's rotation reopens the new live file before it writes. A record
// that would bring the live file to max_bytes or beyond rotates first; a
// rotation that fails is dropped and the record is still written (the live
// file then grows past the limit until a later rotation succeeds). Every
// record goes straight to the file: nothing is buffered in the process.

#include <spdlog/sinks/base_sink.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace spdlog {
class logger;
}

namespace orlune {

class WindowsSafeRotatingFileHandler final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Opens (creates) the live file for appending; throws std::runtime_error
    // when the file or its folder cannot be opened.
    WindowsSafeRotatingFileHandler(const QString &path, std::int64_t max_bytes, int backup_count);
    ~WindowsSafeRotatingFileHandler() override;

    QString path() const { return _path; }

    // Moves every copy up one number and the live file to copy 1; errors are
    // swallowed (the live file stays open for appending either way).
    void doRollover();

protected:
    void sink_it_(const spdlog::details::log_msg &msg) override;
    void flush_() override {}

private:
    void open_live();
    void reopen_if_renamed();
    void rollover_locked();
    bool write_all(const char *data, std::size_t size);

    QString _path;
    std::string _path_native;
    std::int64_t _max_bytes;
    int _backup_count;
    int _fd = -1;
    int _dir_fd = -1;
};

// The diagnostics line layout: "<date time> - <LEVEL> - <message>".
std::unique_ptr<spdlog::formatter> make_diagnostics_formatter();

// A logger named `name` (replacing any registered one of that name) with one
// rotating sink on `path`, level INFO. Throws when the file cannot be opened.
std::shared_ptr<spdlog::logger> make_diagnostics_logger(const std::string &name, const QString &path,
                                                        std::int64_t max_bytes, int backup_count);

} // namespace orlune
