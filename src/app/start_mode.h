#pragma once
// Which window a process of the program shows, chosen by command-line switch.

#include "base/constants.h"

#include <QString>
#include <QStringList>

namespace orlune {

enum class StartMode { MainWindow, SlaveSimulator, FieldMonitor };

QString SLAVE_SIM_SWITCH();            // "--simulator"; the main window's launch passes it
QString FIELD_MONITOR_SWITCH();        // "--monitor"; the main window's launch passes it
QString FIELD_MONITOR_SWITCH_LONG();   // "--field-monitor", the same as --monitor

// The tool windows' titles (SIM_TITLE, MONITOR_TITLE) are in base/constants.h.

// A switch counts only as a whole argument, exactly as written, in any
// position; the slave simulator wins when both kinds are given.
StartMode choose_start_mode(const QStringList &arguments);

} // namespace orlune
