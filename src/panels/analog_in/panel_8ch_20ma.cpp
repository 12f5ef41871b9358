#include "panels/analog_in/panel_8ch_20ma.h"

#include "core/scramble.h"
#include "panels/analog_in/master_mode_module_traits.h"
#include "panels/analog_in/panel_8ch_20ma_dialogs.h"

namespace orlune {

using namespace ch8_20ma;

namespace {

AnalogInputModulePanel::ModuleTraits traits_8ch(int uid, const QString &title, const QList<AiChannelGroup> &groups)
{
    // A float reading carries its box's unit.
    AnalogInputModulePanel::ModuleTraits s =
        master_mode_module_traits(uid, title, groups.value(0).title, groups.value(0).float_unit, CHANNEL_COUNT);
    s.groups = groups;
    return s;
}

} // namespace

QString Ch8_20maPanel::module_title() { return SL("8AI 4-20 mA Input Module"); }

QList<AiChannelGroup> Ch8_20maPanel::channel_groups_20ma()
{
    return {{SL("Current inputs 4-20 mA (channels 1-8)"), 0, CHANNEL_COUNT, SL("mA"), 20000}};
}

Ch8_20maPanel::Ch8_20maPanel(QWidget *parent) : Ch8_20maPanel(MODULE_UID, module_title(), channel_groups_20ma(), parent)
{
}

Ch8_20maPanel::Ch8_20maPanel(int module_uid, const QString &title, const QList<AiChannelGroup> &groups,
                             QWidget *parent)
    : AnalogInputModulePanel(traits_8ch(module_uid, title, groups), parent)
{
    _build_ui();
    _set_offline();
}

DataTypeDialog *Ch8_20maPanel::make_data_type_dialog(QWidget *parent, bool is_float)
{
    return new DataTypeDialog8ch20ma(parent, is_float);
}

AlarmConfigDialog *Ch8_20maPanel::make_alarm_config_dialog() { return new AlarmConfigDialog8ch20ma(this); }

MasterModeConfigDialog *Ch8_20maPanel::make_master_mode_dialog() { return new MasterModeConfigDialog8ch20ma(this, this); }

} // namespace orlune
