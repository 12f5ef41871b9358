#include "app/start_mode.h"

#include "core/scramble.h"

namespace orlune {

QString SLAVE_SIM_SWITCH() { return SL("--simulator"); }
QString FIELD_MONITOR_SWITCH() { return SL("--monitor"); }
QString FIELD_MONITOR_SWITCH_LONG() { return SL("--field-monitor"); }

StartMode choose_start_mode(const QStringList &arguments)
{
    if (arguments.contains(SLAVE_SIM_SWITCH(), Qt::CaseSensitive))
        return StartMode::SlaveSimulator;
    if (arguments.contains(FIELD_MONITOR_SWITCH(), Qt::CaseSensitive)
        || arguments.contains(FIELD_MONITOR_SWITCH_LONG(), Qt::CaseSensitive))
        return StartMode::FieldMonitor;
    return StartMode::MainWindow;
}


} // namespace orlune
