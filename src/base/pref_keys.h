#pragma once
// Key texts of the user-preferences record. The connection parameter record
// of the connection setup uses the same keys, so a value moves between the
// dialog, the main window and the file under one name.

#include "core/scramble.h"

#include <QString>

#include <string>

namespace orlune::prefkey {

// A key as the JSON record (UserPrefs) spells it.
inline std::string k(const QString &key) { return key.toStdString(); }

inline QString mode() { return SL("mode"); }
inline QString unit_id() { return SL("unit_id"); }
inline QString serial_port() { return SL("serial_port"); }
inline QString baud() { return SL("baud"); }
inline QString host() { return SL("host"); }
inline QString tcp_port() { return SL("tcp_port"); }
inline QString poll_ms() { return SL("poll_ms"); }
inline QString timeout_ms() { return SL("timeout_ms"); }
inline QString min_gap_ms() { return SL("min_gap_ms"); }
inline QString keep_panel_connected() { return SL("keep_panel_connected"); }
inline QString baud_index() { return SL("baud_index"); }
inline QString parity_index() { return SL("parity_index"); }

} // namespace orlune::prefkey
