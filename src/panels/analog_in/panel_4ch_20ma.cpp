#include "panels/analog_in/panel_4ch_20ma.h"

#include "core/scramble.h"

namespace orlune {

namespace {

AnalogInputModulePanel::Spec spec_4ch_20ma()
{
    AnalogInputModulePanel::Spec s;
    s.uid = ch4_20ma::MODULE_UID;
    s.title = Ch4_20maPanel::module_title();
    s.group_caption = SL("Current inputs 4-20 mA");
    // Raw readings are the register in microamperes, float readings milliamperes.
    s.raw_unit = SL("µA");
    s.float_unit = SL("mA");
    s.channels = 4;
    s.blocks = Ai4_20maWorker::register_blocks();
    s.register_map = ch4_20ma::register_map();
    return s;
}

} // namespace

QString Ch4_20maPanel::module_title() { return SL("4AI 4-20 mA Input Module"); }

Ch4_20maPanel::Ch4_20maPanel(QWidget *parent) : AnalogInputModulePanel(spec_4ch_20ma(), parent)
{
    _build_ui();
    _set_offline();
}

} // namespace orlune
