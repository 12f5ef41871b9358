#pragma once
// Which window a process of the program shows, chosen by command-line switch.

#include <QString>
#include <QStringList>

namespace orlune {

enum class StartMode { MainWindow, SlaveSimulator, FieldMonitor };

QString SLAVE_SIM_SWITCH();            // "--simulator"; the main window's launch passes it
QString FIELD_MONITOR_SWITCH();        // "--monitor"; the main window's launch passes it
QString FIELD_MONITOR_SWITCH_LONG();   // "--field-monitor", the same as --monitor

// Titles of the two tool windows; the main window's launchers find a running
// tool by them.
QString SIM_TITLE();
QString MONITOR_TITLE();

// A switch counts only as a whole argument, exactly as written, in any
// position; the slave simulator wins when both kinds are given.
StartMode choose_start_mode(const QStringList &arguments);

} // namespace orlune
