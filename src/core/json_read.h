#pragma once
// The one way the program turns bytes into JSON: every file and network
// answer it parses goes through here. A document nested deeper than a bound,
// or larger than its caller allows, is refused before it can exhaust the
// stack or block the window; the reason comes back as text fit for a message.

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace orlune {

// No file or answer of this program comes near this depth; every later step
// (repair, copy, save) recurses, so the bound also keeps those within a
// bounded stack.
constexpr int JSON_MAX_NESTING = 64;

// Parses `data` as one JSON document. On failure returns nullopt and puts the
// reason in *why (too large, nested too deeply, or the parser's own reason).
// `max_bytes` <= 0 means no size bound beyond the caller's own reading.
std::optional<nlohmann::ordered_json> parse_json_bounded(const QByteArray &data, QString *why,
                                                         qint64 max_bytes = 0,
                                                         int max_depth = JSON_MAX_NESTING);

// Reads the file at `path` (refusing it unread when it is larger than
// `max_bytes`) and parses it as above. *why names the reason only; callers
// put the file's name in front of it where a person reads it.
std::optional<nlohmann::ordered_json> read_json_file(const QString &path, qint64 max_bytes, QString *why,
                                                     int max_depth = JSON_MAX_NESTING);

// "1.5 MB", "100 KB": a byte bound as a person reads it in a refusal.
QString byte_size_text(qint64 bytes);

// A settings file that cannot be read may still hold what someone set up by
// hand, and the program's next save replaces it: this copies it beside itself
// first (`<name>.bad`, then `<name>.1.bad`, ..., never over an earlier copy;
// a copy that already holds the same bytes is used again). The copy's path,
// or empty when none could be made.
QString keep_damaged_copy(const QString &path);

} // namespace orlune
