#pragma once
// The slave simulator's own preferences file: the link parameters last
// accepted in its connection dialog and the view settings of its four tables.
// It never touches the main program's preferences.

#include "tools/slave_sim_server.h"

#include <QMap>
#include <QString>

namespace orlune::slave_sim {

// One table's view: 1-based first address, row count, data-type identifier.
struct FcViewSettings {
    int address = 1;
    int length = 10;
    QString data_type;
    bool operator==(const FcViewSettings &) const = default;
};

FcViewSettings default_view_settings();

// Member names of the file's top-level object.
QString PREFS_LINK_MEMBER();
QString PREFS_VIEWS_MEMBER();

// Path of the file; creates its directory. Empty when that fails.
QString _get_sim_prefs_file();
// The file's top-level object; an empty object when the file is missing,
// unreadable, damaged or holds no object. Never throws, shows nothing.
SimLinkParams _load_sim_prefs();
// Replaces the file whole and atomically (an interrupted save leaves the old
// file); failures are ignored.
void _save_sim_prefs(const SimLinkParams &prefs);

// The link parameters of a loaded file (an empty object when absent or not
// an object) and the view settings of the four tables: a saved entry counts
// only as [integer, integer, text] with both numbers from 1 to the table's
// size; anything else gives that table the defaults.
SimLinkParams link_params_from_prefs(const SimLinkParams &prefs);
QMap<int, FcViewSettings> view_settings_from_prefs(const SimLinkParams &prefs);
// The file's content for the given state: link parameters first, then the
// views of tables "1" to "4".
SimLinkParams prefs_record(const SimLinkParams &link, const QMap<int, FcViewSettings> &views);

} // namespace orlune::slave_sim
