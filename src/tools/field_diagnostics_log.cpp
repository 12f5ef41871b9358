/*
 * Writes log records to a file shared by several processes and rotates it by size. spdlog's
 * base_sink calls sink_it_ with its mutex held. That method takes the folder lock, checks that its
 * descriptor still points at the live file, rotates if needed and then writes. The mutex orders
 * the threads that use one sink, and the folder lock orders separate sinks and processes. The
 * helpers that open, compare or rename files take no lock of their own, so they must run with both
 * held once the sink is in use.
 */
#include "tools/field_diagnostics_log.h"

#include "base/app_logging.h"

#include "core/scramble.h"

#include <QDir>
#include <QFileInfo>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlune {

namespace {

// Holds the folder lock for one record; every process of the program takes
// the same lock before it measures, rotates or writes the files.
class FolderLock {
public:
    explicit FolderLock(int fd) : _fd(fd)
    {
        // A signal can interrupt the wait, so EINTR tries again. Any other failure ends the loop
        // and the record goes on without the lock.
        if (_fd >= 0)
            while (::flock(_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FolderLock()
    {
        if (_fd >= 0)
            ::flock(_fd, LOCK_UN);
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

private:
    int _fd;
};

} // namespace

std::unique_ptr<spdlog::formatter> make_diagnostics_formatter()
{
    return make_level_name_formatter('*', SL("%Y-%m-%d %H:%M:%S - %* - %v").toStdString(),
                                     spdlog::pattern_time_type::local, std::string("\n"));
}

// _path_native is built from _path, so _path must stay declared before it in the class.
WindowsSafeRotatingFileHandler::WindowsSafeRotatingFileHandler(const QString &path, std::int64_t max_bytes,
                                                               int backup_count)
    : _path(QFileInfo(path).absoluteFilePath()), _path_native(QFile::encodeName(_path).toStdString()),
      _max_bytes(max_bytes), _backup_count(backup_count)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(_path).absolutePath());
    // The lock sits on the folder because rotation renames the live file, and a lock on that file
    // would move away with it. flock needs no write access, so a read-only descriptor is enough.
    _dir_fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (_dir_fd < 0)
        throw std::runtime_error(std::string("cannot open the log folder: ") + std::strerror(errno));
    {
        FolderLock lock(_dir_fd);
        open_live();
    }
    if (_fd < 0) {
        // errno is copied first because close may change it. The folder is closed by hand here,
        // since a constructor that throws never runs its own destructor.
        const int err = errno;
        ::close(_dir_fd);
        _dir_fd = -1;
        throw std::runtime_error(std::string("cannot open the log file: ") + std::strerror(err));
    }
}

WindowsSafeRotatingFileHandler::~WindowsSafeRotatingFileHandler()
{
    if (_fd >= 0)
        ::close(_fd);
    if (_dir_fd >= 0)
        ::close(_dir_fd);
}

void WindowsSafeRotatingFileHandler::open_live()
{
    if (_fd >= 0)
        ::close(_fd);
    // O_CREAT makes the new live file after a rename, and O_APPEND puts each write at the current
    // end even when another process has added to the file. On failure _fd is negative, which
    // callers test before writing.
    _fd = ::open(_path_native.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

void WindowsSafeRotatingFileHandler::reopen_if_renamed()
{
    // Device and inode together identify a file, so a mismatch means the path now names a
    // different file from the one held open. A missing path also leads to open_live, which creates
    // it.
    struct stat on_disk {};
    struct stat held {};
    if (_fd < 0 || ::stat(_path_native.c_str(), &on_disk) != 0 || ::fstat(_fd, &held) != 0
        || on_disk.st_ino != held.st_ino || on_disk.st_dev != held.st_dev)
        open_live();
}

void WindowsSafeRotatingFileHandler::rollover_locked()
{
    // Oldest first, so no copy is overwritten before it has moved up.
    const auto numbered = [this](int n) { return _path_native + "." + std::to_string(n); };
    bool ok = true;
    if (_backup_count > 0) {
        // With _backup_count 3, .2 replaces .3, .1 becomes .2 and then the live file becomes .1.
        // Gaps in the numbering are skipped. The first failed rename stops the rest, so the copy
        // behind it is not overwritten.
        for (int i = _backup_count - 1; i >= 1 && ok; --i) {
            const std::string from = numbered(i);
            if (::access(from.c_str(), F_OK) == 0 && ::rename(from.c_str(), numbered(i + 1).c_str()) != 0)
                ok = false;
        }
        if (ok && ::rename(_path_native.c_str(), numbered(1).c_str()) != 0)
            ok = false;
    } else {
        ok = ::truncate(_path_native.c_str(), 0) == 0;
    }
    // Whether or not the files moved, go on with whatever is the live file now.
    open_live();
}

void WindowsSafeRotatingFileHandler::doRollover()
{
    // sink_it_ already runs under mutex_, so it calls rollover_locked directly; calling this
    // method from there would lock the same mutex twice.
    std::lock_guard<std::mutex> guard(mutex_);
    FolderLock lock(_dir_fd);
    rollover_locked();
}

bool WindowsSafeRotatingFileHandler::write_all(const char *data, std::size_t size)
{
    while (size > 0) {
        // write may accept only part of the data, so the loop goes on from the first unwritten
        // byte.
        const ssize_t n = ::write(_fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void WindowsSafeRotatingFileHandler::sink_it_(const spdlog::details::log_msg &msg)
{
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);

    FolderLock lock(_dir_fd);
    reopen_if_renamed();
    if (_fd < 0)
        return;
    struct stat st {};
    // With _max_bytes 1000 and 900 bytes on disk, a 100-byte record rotates first and a 99-byte
    // one does not. An empty file is never rotated, so a record larger than the limit still gets
    // written. A limit of zero or less turns rotation off.
    if (_max_bytes > 0 && ::fstat(_fd, &st) == 0
        && static_cast<std::int64_t>(st.st_size) + static_cast<std::int64_t>(formatted.size()) >= _max_bytes
        && st.st_size > 0) {
        rollover_locked();
        if (_fd < 0)
            return;
    }
    // One write per record with O_APPEND: a record is never split by another
    // process's record even where the lock is not honoured.
    write_all(formatted.data(), formatted.size());
}

std::shared_ptr<spdlog::logger> make_diagnostics_logger(const std::string &name, const QString &path,
                                                        std::int64_t max_bytes, int backup_count)
{
    auto sink = std::make_shared<WindowsSafeRotatingFileHandler>(path, max_bytes, backup_count);
    sink->set_formatter(make_diagnostics_formatter());
    auto logger = std::make_shared<spdlog::logger>(name, sink);
    // Debug and trace records are dropped by the logger before they reach the sink.
    logger->set_level(spdlog::level::info);
    logger->flush_on(spdlog::level::info);
    return logger;
}

} // namespace orlune
