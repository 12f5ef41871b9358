#include "panels/analog_in/panel_8ch_vi.h"

#include "core/scramble.h"

namespace orlune {

QString Ch8viPanel::module_title() { return SL("8AI V/I Input Module"); }

QList<AiChannelGroup> Ch8viPanel::channel_groups_vi()
{
    return {
        {SL("Current inputs 4-20 mA (channels 1-4)"), 0, 4, SL("mA"), SL("µA"), 20000},
        {SL("Voltage inputs 0-10 V (channels 5-8)"), 4, 4, SL("V"), SL("mV"), 10000},
    };
}

Ch8viPanel::Ch8viPanel(QWidget *parent)
    : Ch8_20maPanel(ch8_vi::MODULE_UID, module_title(), SL("Ch8viPanel"), channel_groups_vi(), parent)
{
}

} // namespace orlune
