/*
 * Gives the shared output panel its channel count of four and its title.
 */
#include "panels/analog_out/panel_4ao.h"

#include "core/scramble.h"

namespace orlune {

QString AO4Panel::module_title() { return SL("4AO Analog Output Module"); }

AO4Panel::AO4Panel(QWidget *parent) : AnalogOutputPanel(parent, ao4::AO_CHANNEL_COUNT, module_title()) {}

} // namespace orlune
