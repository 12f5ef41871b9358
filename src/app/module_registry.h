#pragma once
// The table of module types the main window can host: one entry per module
// panel plus the generic test station, in selector order. Built once, never
// changed; read from the GUI thread only.

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QWidget;
struct QMetaObject;

namespace orlune {

class HostPanel;

struct ModuleRegistryEntry {
    QString key;                 // short unique key: selector item data, panel cache key
    int combo_index = -1;        // row in the module selector (row 0 is the placeholder)
    int uid = -1;                // module uid reported by the device; -1: the test station
    std::optional<int> hw_version;  // set only for members of a hardware-variant family
    QString display_name;        // unique; shown in the selector and the banner
    bool combo_hidden = false;   // a variant reached only through variant resolution
    bool ignore_first_loss = false;  // the first comm loss after activation is passed over
    // Creates the entry's panel with the main window as parent. Empty until
    // the module's panel exists in this program.
    std::function<HostPanel *(QWidget *)> factory;
    // The panel's class, to tell whether a widget is this entry's panel.
    const QMetaObject *panel_meta = nullptr;
};

// All entries, in table order.
const std::vector<ModuleRegistryEntry> &MODULE_REGISTRY();

const ModuleRegistryEntry *registry_entry(const QString &key);
const ModuleRegistryEntry *first_entry_with_uid(int uid);
const ModuleRegistryEntry *first_entry_with_combo_index(int combo_index);
// The test station's entry.
const ModuleRegistryEntry &test_station_entry();

// Picks the hardware variant of `entry` for a module that reports `hw_ver`:
// among the entries with the same uid that carry a hardware version, the
// highest version not above `hw_ver`, else the lowest; without `hw_ver` the
// highest. With fewer than two such entries `entry` stands.
const ModuleRegistryEntry &resolve_module_variant(const ModuleRegistryEntry &entry, std::optional<int> hw_ver);

// True when `idx` converts to an integer above 0 that is some entry's row.
bool is_valid_module_index(const QVariant &idx);

// True when `widget` is the panel of some registry entry.
bool is_registry_panel(const QObject *widget);

} // namespace orlune
