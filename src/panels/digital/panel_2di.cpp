#include "panels/digital/panel_2di.h"

#include "core/scramble.h"


namespace orlune {

DiModuleMap di2::module_map()
{
    // Both modes, then both pulse counts; a mode that cannot be read voids
    // the whole record.
    return ORLUNE_DI_MODULE_MAP((QList<int>{1, 2}), (QList<int>{0, 1}), AllModesFirst, COIL_PULSE_MS);
}

// The link rules of the shared worker are the 2DI's own: a refused status
// or latch read takes it offline, the host hears of every failed read,
// writes report only through write_done, and the status poll announces the
// recovery before its states (the latch reads after their data).
Di2ModbusWorker::Di2ModbusWorker(QObject *parent) : DigitalInputWorker(di2::module_map(), parent) {}

namespace {
DiPanelRules di2_rules()
{
    DiPanelRules r;
    r.details_at_attach = false;  // the first details follow the first details tick
    return r;
}
} // namespace

QString Di2Panel::module_title() { return SL("2DI Digital Input Module"); }

Di2Panel::Di2Panel(QWidget *parent) : DigitalInputModulePanel(di2::module_map(), di2_rules(), parent)
{
    // Recovery only marks the panel connected; the states that follow an
    // outage still marked bring comm_ok, and the host's refresh the polling.
    PanelLinkRules rules = panel_link_rules();
    rules.stop_polling_on_outage = true;
    rules.announce_recovery = false;
    // A second attach, or one after a lost link, goes on over the states
    // shown: the worker is configured afresh, nothing is detached.
    rules.attach_detach = AttachDetach::Never;
    set_panel_link_rules(rules);
    set_detail_timer_rules({.runs_with_settings_dialog = false});

    setStyleSheet(SL("Di2Panel, orlune--Di2Panel { background-color: %1; }").arg(theme().BG_COLOR));
    // A title of its own: 18 px on a padded box with corners of 8 px.
    build_detail_column_page(module_title(), {.padding = SL("8px 14px"), .radius = 8, .font_size = 18});
}

} // namespace orlune
