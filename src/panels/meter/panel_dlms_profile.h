#pragma once
// Billing profiles: files that give the gateway's billing records, by
// position, an OBIS code and a description. JSON (an object with a profile
// name and an item array, or a bare item array) or CSV (a header line naming
// the columns, one item per row), chosen by the file suffix, case ignored.

#include "panels/meter/panel_dlms_map.h"

#include <QString>
#include <QVector>

#include <optional>

namespace orlune {

struct BillingProfile {
    QString name;
    QVector<BillingProfileItem> items;
};

namespace dlms {

// Files larger than this are refused rather than read in the GUI thread.
constexpr qint64 PROFILE_MAX_BYTES = 8 * 1024 * 1024;

// The profile in `filepath`. nullopt with *error (naming the file and the
// reason) when the file cannot be read, a JSON file is not UTF-8 text or
// does not parse, a CSV file ends inside a quoted field, or the file has
// entries none of which names an OBIS code or a description (applying it
// would blank every label). A CSV file is decoded leniently: bytes that are
// no UTF-8 become U+FFFD. Within a usable file, entries of an unexpected
// shape are skipped, and entries without texts stay as empty items; a file
// without entries gives a profile without items (the caller refuses to
// apply it). A path with another suffix is not opened and gives the file's
// name and no items.
std::optional<BillingProfile> load_profile_file(const QString &filepath, QString *error = nullptr);

// A preset profile file beside the program, or in the folder above it.
std::optional<QString> _get_preset_path(const QString &filename);

// The name a profile takes from its file: the last path component without
// its last extension (a leading dot is no extension).
QString profile_name_from_path(const QString &filepath);

} // namespace dlms
} // namespace orlune
