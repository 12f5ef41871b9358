/*
 * Ties each module's key, combo index, uid and optional hardware version to the factory and Qt
 * meta-object of its panel, and answers lookups over that table. The table is built on first use
 * and then shared read-only, so the pointers and references the lookups hand out from it stay good
 * until static destruction. Searches by key, uid or combo index walk it from the top and stop at
 * the first match, which makes row order part of the behaviour. Where rows share a uid, a second
 * step picks between them by hardware version.
 */
#include "app/module_registry.h"

#include "core/coerce.h"
#include "core/scramble.h"
#include "panels/analog_in/panel_2vi.h"
#include "panels/analog_in/panel_4ch_10v.h"
#include "panels/analog_in/panel_4ch_20ma.h"
#include "panels/analog_in/panel_8ch_20ma.h"
#include "panels/analog_in/panel_8ch_vi.h"
#include "panels/analog_in/panel_qor_4ai_10v.h"
#include "panels/analog_in/panel_qor_4ai_20ma.h"
#include "panels/analog_out/panel_2ao.h"
#include "panels/analog_out/panel_1ao_300ma.h"
#include "panels/analog_out/panel_4ao.h"
#include "panels/common/host_panel.h"
#include "panels/digital/panel_14ro.h"
#include "panels/digital/panel_24di24do.h"
#include "panels/digital/panel_12di12do.h"
#include "panels/digital/panel_24do.h"
#include "panels/digital/panel_24di.h"
#include "panels/digital/panel_2di.h"
#include "panels/digital/panel_2do.h"
#include "panels/digital/panel_48di.h"
#include "panels/digital/panel_4di4do.h"
#include "panels/digital/panel_4di4do_pnp.h"
#include "panels/digital/panel_8di.h"
#include "panels/digital/panel_8do.h"
#include "panels/loadcell/panel_1ld.h"
#include "panels/meter/panel_dlms.h"
#include "panels/meter/panel_dlms_h2.h"
#include "panels/sensor/panel_qor_vek1.h"
#include "tools/panel_test_station.h"

#include <QMetaObject>

namespace orlune {

namespace {

// Fills in what every row has and leaves factory and panel_meta for the caller to set. Leaving out
// hw_version keeps a row out of the choice made in resolve_module_variant(). The key and name are
// taken by value and moved on into the row.
ModuleRegistryEntry entry(QString key, int combo_index, int uid, QString name, bool ignore_first_loss,
                          std::optional<int> hw_version = std::nullopt, bool hidden = false)
{
    ModuleRegistryEntry e;
    e.key = std::move(key);
    e.combo_index = combo_index;
    e.uid = uid;
    e.hw_version = hw_version;
    e.display_name = std::move(name);
    e.combo_hidden = hidden;
    e.ignore_first_loss = ignore_first_loss;
    return e;
}

// Each row with a panel comes from a lambda called on the spot, which lets it set factory and
// panel_meta on the entry before the entry joins the list. A new row needs a key of its own; if it
// repeats a uid or combo index, its place relative to the other row decides which one the lookups
// find.
std::vector<ModuleRegistryEntry> build_registry()
{
    // Panels are wired in here (factory and panel_meta) as each module's
    // panel joins the program.
    return {
        [] {
            // This row has to stay first, because test_station_entry() returns the front of the
            // table without checking its key. Its uid of -1 is shared with no other row.
            auto e = entry(SL("test"), 1, -1, SL("Modbus Test Station"), false);
            // Building the table creates no widget: a panel comes into being only when its factory
            // is called. The written return type gives each factory the same signature, whatever
            // panel class it makes.
            e.factory = [](QWidget *parent) -> HostPanel * { return new TestStationPanel(parent); };
            // The meta-object is static data of the class, so the pointer stays valid and a
            // widget's type can be tested without making a panel. The panel class needs its own
            // Q_OBJECT: without it this name would resolve to the base class's meta-object, and
            // is_registry_panel() would accept that base's other subclasses too.
            e.panel_meta = &TestStationPanel::staticMetaObject;
            return e;
        }(),
        [] {
            // Combo index and uid are separate numberings and must not be swapped: here they are 2
            // and 4, while uid 2 belongs to the 48di row.
            auto e = entry(SL("24do"), 2, 4, SL("24DO Output Module"), true);
            e.factory = [](QWidget *parent) -> HostPanel * { return new Do24Panel(parent); };
            e.panel_meta = &Do24Panel::staticMetaObject;
            return e;
        }(),
        [] {
            auto e = entry(SL("24di24do"), 3, 1, SL("24DI/24DO I/O Module"), true);
            e.factory = [](QWidget *parent) -> HostPanel * { return new Di24d24Panel(parent); };
            e.panel_meta = &Di24d24Panel::staticMetaObject;
            return e;
        }(),
        [] {
            auto e = entry(SL("24di"), 4, 3, SL("24DI Input Module"), true);
            e.factory = [](QWidget *parent) -> HostPanel * { return new Di24Panel(parent); };
            e.panel_meta = &Di24Panel::staticMetaObject;
            return e;
        }(),
        [] {
            auto e = entry(SL("48di"), 5, 2, SL("48DI Input Module"), true);
            e.factory = [](QWidget *parent) -> HostPanel * { return new Di48Panel(parent); };
            e.panel_meta = &Di48Panel::staticMetaObject;
            return e;
        }(),
        [] {
            auto e = entry(SL("12di12do"), 6, 5, SL("12DI/12DO I/O Module"), true);
            e.factory = [](QWidget *parent) -> HostPanel * { return new Dido12Panel(parent); };
            e.panel_meta = &Dido12Panel::staticMetaObject;
            return e;
        }(),
        [] {
            auto e = entry(SL("4di4do"), 7, 6, SL("4DI/4DO I/O Module"), false);
            e.factory = [](QWidget *parent) -> HostPanel * { return new Dido4Panel(parent); };
            e.panel_meta = &Dido4Panel::staticMetaObject;
            return e;
        }(),
        [] {
            auto e = entry(SL("8di"), 8, 7, SL("8DI Input Module"), false);
            e.factory = [](QWidget *parent) -> HostPanel * { return new Di8Panel(parent); };
            e.panel_meta = &Di8Panel::staticMetaObject;
            return e;
        }(),
        [] {
            auto e = entry(SL("8do"), 9, 8, SL("8DO Output Module"), true);
            e.factory = [](QWidget *parent) -> HostPanel * { return new Do8Panel(parent); };
            e.panel_meta = &Do8Panel::staticMetaObject;
            return e;
        }(),
        [] {
            auto e = entry(SL("4ch_20ma"), 10, 9, SL("4AI 4-20 mA Input Module"), true);
            e.factory = [](QWidget *parent) -> HostPanel * { return new Ch4_20maPanel(parent); };
            e.panel_meta = &Ch4_20maPanel::staticMetaObject;
            return e;
        }(),
        [] {
            auto e = entry(SL("4ch_10v"), 11, 10, SL("4AI 0-10 V Input Module"), true);
            e.factory = [](QWidget *parent) -> HostPanel * { return new Ch10vPanel(parent); };
            e.panel_meta = &Ch10vPanel::staticMetaObject;
            return e;
        }(),
        [] {
            auto e = entry(SL("8ch_20ma"), 12, 19, SL("8AI 4-20 mA Input Module"), true);
            e.factory = [](QWidget *parent) -> HostPanel * { return new Ch8_20maPanel(parent); };
            e.panel_meta = &Ch8_20maPanel::staticMetaObject;
            return e;
        }(),
        [] {
            auto e = entry(SL("qor_vek1"), 13, 13, SL("Qor Vek1 Sensor Module"), false);
            e.factory = [](QWidget *parent) -> HostPanel * { return new QorVek1Panel(parent); };
            e.panel_meta = &QorVek1Panel::staticMetaObject;
            return e;
        }(),
        [] {
            auto e = entry(SL("2ao"), 14, 11, SL("2AO Analog Output Module"), false);
            e.factory = [](QWidget *parent) -> HostPanel * { return new AO2Panel(parent); };
            e.panel_meta = &AO2Panel::staticMetaObject;
            return e;
        }(),
        [] {
            // Shares combo index 15 and uid 12 with the row below. Standing first, it is the one
            // that first_entry_with_uid(12) and first_entry_with_combo_index(15) return; swapping
            // the two rows would change both results.
            auto e = entry(SL("dlms"), 15, 12, SL("Energy Meter Gateway"), true, 3);
            e.factory = [](QWidget *parent) -> HostPanel * { return new DlmsPanel(parent); };
            e.panel_meta = &DlmsPanel::staticMetaObject;
            return e;
        }(),
        [] {
            // Reached by its key or through resolve_module_variant(), as the row above takes both
            // the uid and the combo index lookups. It is also the one row marked hidden, and its
            // ignore_first_loss differs from its sibling's.
            auto e = entry(SL("dlms_h2"), 15, 12, SL("Energy Meter Gateway (HW 2)"), false, 2, true);
            e.factory = [](QWidget *parent) -> HostPanel * { return new DlmsPanelH2(parent); };
            e.panel_meta = &DlmsPanelH2::staticMetaObject;
            return e;
        }(),
        entry(SL("uio444_20ma"), 16, 18, SL("Universal I/O Module 4AI/4DI/4RO"), true),
        [] {
            auto e = entry(SL("14ro"), 17, 16, SL("14RO Relay Output Module"), false);
            e.factory = [](QWidget *parent) -> HostPanel * { return new Ro14Panel(parent); };
            e.panel_meta = &Ro14Panel::staticMetaObject;
            return e;
        }(),
        [] {
            auto e = entry(SL("2di"), 18, 14, SL("2DI Input Module"), false);
            e.factory = [](QWidget *parent) -> HostPanel * { return new Di2Panel(parent); };
            e.panel_meta = &Di2Panel::staticMetaObject;
            return e;
        }(),
        [] {
            auto e = entry(SL("2vi"), 19, 20, SL("2AI V/I Input Module"), true);
            e.factory = [](QWidget *parent) -> HostPanel * { return new Ch2viPanel(parent); };
            e.panel_meta = &Ch2viPanel::staticMetaObject;
            return e;
        }(),
        [] {
            auto e = entry(SL("2do"), 20, 15, SL("2DO Output Module"), true);
            e.factory = [](QWidget *parent) -> HostPanel * { return new Do2Panel(parent); };
            e.panel_meta = &Do2Panel::staticMetaObject;
            return e;
        }(),
        [] {
            auto e = entry(SL("1ld"), 21, 22, SL("Load Cell Module"), false);
            e.factory = [](QWidget *parent) -> HostPanel * { return new Ch1ldPanel(parent); };
            e.panel_meta = &Ch1ldPanel::staticMetaObject;
            return e;
        }(),
        [] {
            auto e = entry(SL("4ao"), 22, 23, SL("4AO Analog Output Module"), false);
            e.factory = [](QWidget *parent) -> HostPanel * { return new AO4Panel(parent); };
            e.panel_meta = &AO4Panel::staticMetaObject;
            return e;
        }(),
        [] {
            auto e = entry(SL("8ch_vi"), 23, 24, SL("8AI V/I Input Module"), true);
            e.factory = [](QWidget *parent) -> HostPanel * { return new Ch8viPanel(parent); };
            e.panel_meta = &Ch8viPanel::staticMetaObject;
            return e;
        }(),
        [] {
            auto e = entry(SL("1ao_300ma"), 24, 25, SL("1AO 300 mA Output Module"), false);
            e.factory = [](QWidget *parent) -> HostPanel * { return new AO1_300maPanel(parent); };
            e.panel_meta = &AO1_300maPanel::staticMetaObject;
            return e;
        }(),
        [] {
            auto e = entry(SL("qor_4ai_20ma"), 25, 26, SL("Qor 4AI 4-20 mA Input Module"), false);
            e.factory = [](QWidget *parent) -> HostPanel * { return new Qor4Ai20maPanel(parent); };
            e.panel_meta = &Qor4Ai20maPanel::staticMetaObject;
            return e;
        }(),
        [] {
            auto e = entry(SL("qor_4ai_10v"), 26, 27, SL("Qor 4AI 0-10 V Input Module"), false);
            e.factory = [](QWidget *parent) -> HostPanel * { return new Qor4Ai10vPanel(parent); };
            e.panel_meta = &Qor4Ai10vPanel::staticMetaObject;
            return e;
        }(),
        [] {
            auto e = entry(SL("4di4do_pnp"), 27, 29, SL("4DI/4DO PNP Module"), true);
            e.factory = [](QWidget *parent) -> HostPanel * { return new Dido4PnpPanel(parent); };
            e.panel_meta = &Dido4PnpPanel::staticMetaObject;
            return e;
        }(),
    };
}

} // namespace

const std::vector<ModuleRegistryEntry> &MODULE_REGISTRY()
{
    // A function-local static is initialised once, on the first call, even if several threads
    // arrive together. Since the vector is const and never grows, the addresses of its rows do not
    // move.
    static const std::vector<ModuleRegistryEntry> registry = build_registry();
    return registry;
}

// The comparison is case-sensitive, so "24do" finds a row and "24DO" gives null. Callers have to
// be ready for null.
const ModuleRegistryEntry *registry_entry(const QString &key)
{
    for (const auto &e : MODULE_REGISTRY())
        if (e.key == key)
            return &e;
    return nullptr;
}

// Hardware version plays no part here: uid 12 gives the "dlms" row even for a version 2 module,
// and resolve_module_variant() makes the finer choice.
const ModuleRegistryEntry *first_entry_with_uid(int uid)
{
    for (const auto &e : MODULE_REGISTRY())
        if (e.uid == uid)
            return &e;
    // Uids have gaps, so a positive number can still end here: 17, for one, is in no row.
    return nullptr;
}

const ModuleRegistryEntry *first_entry_with_combo_index(int combo_index)
{
    for (const auto &e : MODULE_REGISTRY())
        if (e.combo_index == combo_index)
            return &e;
    return nullptr;
}

const ModuleRegistryEntry &test_station_entry()
{
    return MODULE_REGISTRY().front();
}

// Picks the row for a module's hardware version among those sharing the entry's uid. For uid 12,
// with versions 3 and 2: no version gives 3, version 2 gives 2, version 5 gives 3 and version 1
// gives 2. With no choice to make, the result is the argument itself, so the caller's entry must
// outlive the returned reference.
const ModuleRegistryEntry &resolve_module_variant(const ModuleRegistryEntry &entry, std::optional<int> hw_ver)
{
    // Only rows that carry a version are gathered, which is what makes the unchecked
    // *e->hw_version below valid.
    std::vector<const ModuleRegistryEntry *> family;
    for (const auto &e : MODULE_REGISTRY())
        if (e.uid == entry.uid && e.hw_version)
            family.push_back(&e);
    // Covers uids with no versioned row, such as 4, and those with just one. Past this point the
    // family has at least two members, so best is set wherever it is dereferenced.
    if (family.size() < 2)
        return entry;

    // Strict comparisons keep the earlier entry on equal versions.
    const ModuleRegistryEntry *best = nullptr;
    // With the version unknown, the newest variant is assumed.
    if (!hw_ver) {
        for (const auto *e : family)
            if (!best || *e->hw_version > *best->hw_version)
                best = e;
        return *best;
    }
    // Takes the highest version that is not above the module's own, so hardware newer than every
    // row falls to the newest row rather than to none.
    for (const auto *e : family)
        if (*e->hw_version <= *hw_ver && (!best || *e->hw_version > *best->hw_version))
            best = e;
    if (best)
        return *best;
    // Reached when every variant is newer than the module; the lowest version is then the nearest.
    // For version 1, best goes from 3 to 2.
    for (const auto *e : family)
        if (!best || *e->hw_version < *best->hw_version)
            best = e;
    return *best;
}

// Valid means that some row has this combo index, whether or not that row has a panel: 1 to 27
// pass, 0 and 28 do not.
bool is_valid_module_index(const QVariant &idx)
{
    // A value that loose_int() yields no number for is turned down here, before v is dereferenced
    // in the loop.
    const auto v = loose_int(idx);
    if (!v || *v <= 0)
        return false;
    for (const auto &e : MODULE_REGISTRY())
        if (e.combo_index == *v)
            return true;
    return false;
}

// Matches by type, not by instance: a widget passes if its class is a registered panel class or
// derives from one, however it was created. Null gives false.
bool is_registry_panel(const QObject *widget)
{
    if (!widget)
        return false;
    // Rows that set no panel_meta, such as uio444_20ma, have no type to compare and are passed
    // over.
    for (const auto &e : MODULE_REGISTRY())
        if (e.panel_meta && widget->metaObject()->inherits(e.panel_meta))
            return true;
    return false;
}

} // namespace orlune
