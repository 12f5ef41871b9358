#pragma once
// Setup files (what the monitor polls) and the monitor's own preferences
// file, as pure conversions between window state and JSON text. Both files
// are JSON in UTF-8, indented by 2, non-ASCII as \uXXXX, reals keep their
// fraction (1.0 stays 1.0); both are written atomically.

#include "tools/field_monitor_model.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace orlune::field_monitor {

struct SetupDocument {
    int poll_interval_s = 2;
    int gap_ms = 20;
    QList<ChannelConfig> configs;  // always TOTAL_CHANNELS, row i at index i
};

// A real setup is well under 100 KB; the bound keeps a wrong file from
// holding the window while it is read.
constexpr qint64 SETUP_MAX_BYTES = 1024 * 1024;
constexpr qint64 PREFS_MAX_BYTES = 1024 * 1024;

QByteArray setup_to_json(int poll_interval_s, int gap_ms, const QList<ChannelConfig> &configs);
// The whole document is checked before anything is taken from it: one bad
// record, or any value outside what the window and the row dialog allow,
// rejects the file (nullopt, with the reason in *why).
std::optional<SetupDocument> parse_setup_json(const QByteArray &text, QString *why = nullptr);
// The same for the file at `path`, refused unread when it is too large.
std::optional<SetupDocument> read_setup_file(const QString &path, QString *why = nullptr);

struct MonitorPrefs {
    QString setup_file;
    QString setup_dir;
    QString recordings_dir;
    bool error_logging = true;
    bool auto_open_log = true;
    bool log_drawer_open = true;
    QString table_view;  // empty: the all-rows view
    int recording_interval_s = 60;
};

// A preferences object with a value that fails its check. The two folders
// come before any checked value, so they were read and stay in use while
// everything else falls back to the defaults.
struct PrefsValueError : std::runtime_error {
    PrefsValueError(const std::string &what, QString setup_dir_, QString recordings_dir_)
        : std::runtime_error(what), setup_dir(std::move(setup_dir_)), recordings_dir(std::move(recordings_dir_))
    {
    }
    QString setup_dir;
    QString recordings_dir;
};

QByteArray prefs_to_json(const MonitorPrefs &prefs);
// Throws std::runtime_error on a document that cannot be read or is not an
// object, PrefsValueError on a recording interval that is no whole number;
// missing keys take defaults.
MonitorPrefs parse_prefs_json(const QByteArray &text, const QString &all_rows_key);
// The same for the file at `path`, refused unread when it is too large.
MonitorPrefs read_prefs_file(const QString &path, const QString &all_rows_key);

// Writes `data` to `path` through a temporary file that replaces the target
// only when complete. False with *error set on failure.
bool write_file_atomically(const QString &path, const QByteArray &data, QString *error);

QString prefs_file_name();
QString legacy_prefs_file_name();

} // namespace orlune::field_monitor
