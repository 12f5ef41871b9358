#include "app/start_mode.h"

#include "platform/tool_window.h"

#include "core/scramble.h"

#include <QLabel>
#include <QMainWindow>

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

QString SIM_TITLE() { return SL("Orlune Modbus Slave Simulator"); }
QString MONITOR_TITLE() { return SL("Orlune Field Monitor"); }

QMainWindow *create_tool_placeholder_window(StartMode mode)
{
    // seam: replaced by SlaveSimulatorWindow / FieldMonitorWindow when those tools join the program.
    auto *win = new QMainWindow;
    const bool sim = mode == StartMode::SlaveSimulator;
    win->setWindowTitle(sim ? SIM_TITLE() : MONITOR_TITLE());
    new ToolWindowRaiser(win, win->windowTitle());
    auto *label = new QLabel(win);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextFormat(Qt::RichText);
    label->setText((sim ? SL("<h2>Modbus Slave Simulator</h2>") : SL("<h2>Field Monitor</h2>"))
                   + SL("<p>This tool is not available in this build yet.</p>"
                        "<p>Close this window to end the tool.</p>"));
    label->setMargin(24);
    win->setCentralWidget(label);
    win->resize(sim ? 860 : 1000, 600);
    win->setAttribute(Qt::WA_DeleteOnClose);
    return win;
}

} // namespace orlune
