#pragma once
// The user preferences: one small JSON object in the per-user configuration
// directory that remembers the last connection between runs.
//
// The loader repairs the four values the link depends on (poll interval,
// response time-out, request gap, keep-panel-connected flag), keeps every
// other key the file holds, and takes the record over once from the older
// file name. Loader and saver report only on standard output; neither ever
// throws.

#include <nlohmann/json.hpp>

#include <QString>

#include <cstdint>
#include <limits>
#include <optional>

namespace orlune {

using UserPrefs = nlohmann::ordered_json;

namespace prefs_defaults {
constexpr int POLL_MS = 250, POLL_MS_MIN = 0, POLL_MS_MAX = 120000;
constexpr int TIMEOUT_MS = 2000, TIMEOUT_MS_MIN = 50, TIMEOUT_MS_MAX = 30000;
constexpr int MIN_GAP_MS = 20, MIN_GAP_MS_MIN = 0, MIN_GAP_MS_MAX = 10000;
constexpr bool KEEP_PANEL_CONNECTED = false;
} // namespace prefs_defaults

// Sets the organisation and application names on the application, which
// choose the per-user configuration directory. Safe before the application
// object exists; every process calls it at start.
void apply_application_identity();

// Path of the preferences file; creates its directory. Empty when the
// configuration directory cannot be located or created.
QString get_config_file();
// Path of the older preferences file that is migrated once.
QString get_legacy_config_file();

// The file's record with the four values repaired, or an empty object when
// there is no file or it cannot be read as a JSON object.
UserPrefs load_user_prefs();
// Replaces the file's whole content atomically: a failed or interrupted save
// leaves the previous file in place.
void save_user_prefs(const UserPrefs &prefs);

// Reading a stored value back: it may have been written by hand or by an
// older version, so it is read leniently (loose_int and loose_flag of
// core/coerce.h). An absent key, or a record that is no object, reads as
// nothing.
std::optional<std::int64_t> stored_int(const UserPrefs &prefs, const QString &key);
// stored_int held to lo..hi (a value beyond them takes the nearer bound), or
// `fallback` when there is no number.
int stored_int_or(const UserPrefs &prefs, const QString &key, int fallback, int lo = std::numeric_limits<int>::min(),
                  int hi = std::numeric_limits<int>::max());
// False when absent.
bool stored_flag(const UserPrefs &prefs, const QString &key);

// The four repairs on a record, in place (exposed for the main window's tests).
void repair_user_prefs(UserPrefs &prefs);
// The written form: indent 2, record order, non-ASCII as lower-case \u escapes,
// no final newline, "{}" for an empty record.
QByteArray serialize_user_prefs(const UserPrefs &prefs);

} // namespace orlune
