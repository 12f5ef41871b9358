/*
 * Gives the shared output panel its channel count of two and its title.
 */
#include "panels/analog_out/panel_2ao.h"

#include "core/scramble.h"

namespace orlune {

QString AO2Panel::module_title() { return SL("2AO Analog Output Module"); }

AO2Panel::AO2Panel(QWidget *parent) : AnalogOutputPanel(parent, ao2::AO_CHANNEL_COUNT, module_title()) {}

} // namespace orlune
