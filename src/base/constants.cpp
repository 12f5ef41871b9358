#include "base/constants.h"

#include "core/scramble.h"

namespace orlune {

const QString &APP_NAME()
{
    static const QString text = SL("Orlune");
    return text;
}

const QString &COMPANY_NAME()
{
    static const QString text = SL("Brennic");
    return text;
}

const QString &APP_VERSION()
{
    static const QString text = SL(ORLUNE_VERSION);
    return text;
}

} // namespace orlune

namespace orlune {

QString base_font_family() { return SL("DejaVu Sans"); }
QString button_font_family() { return SL("DejaVu Sans"); }

QString SIM_TITLE() { return SL("Orlune Modbus Slave Simulator"); }
QString MONITOR_TITLE() { return SL("Orlune Field Monitor"); }

} // namespace orlune
