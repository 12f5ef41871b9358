#include "panels/digital/panel_8di.h"

#include "core/scramble.h"


namespace orlune {

DiModuleMap di8::module_map()
{
    // Both modes, then both pulse counts; a mode that cannot be read voids
    // the whole record.
    return ORLUNE_DI_MODULE_MAP((QList<int>{1, 2}), (QList<int>{0, 1}), AllModesFirst, 50);
}

Di8ModbusWorker::Di8ModbusWorker(QObject *parent) : DigitalInputWorker(di8::module_map(), parent) {}

namespace {
DiPanelRules di8_rules()
{
    DiPanelRules r;
    r.details_at_attach = false;  // the first details follow the first details tick
    r.attach_timeout_s = di8::ATTACH_TIMEOUT_S;
    return r;
}
} // namespace

QString Di8Panel::module_title() { return SL("8DI Digital Input Module"); }

Di8Panel::Di8Panel(QWidget *parent) : DigitalInputModulePanel(di8::module_map(), di8_rules(), parent)
{
    // A second attach, or one after a lost link, goes on over the states
    // shown: the worker is configured afresh, nothing is detached.
    set_attach_detach_rule(AttachDetach::Never);
    set_detail_timer_rules({.runs_with_settings_dialog = false});
    setStyleSheet(SL("Di8Panel, orlune--Di8Panel { background-color: %1; }").arg(theme().BG_COLOR));
    // A title of its own: 18 px on a padded box with corners of 8 px.
    build_detail_column_page(module_title(), {.padding = SL("8px 14px"), .radius = 8, .font_size = 18});
}

} // namespace orlune
