// TEMP-LINK: minimal stand-ins until link supervision lands; removed at merge.
#include "app/main_window.h"

#include <QStackedWidget>
#include <QLabel>

namespace orlune {

void MainWindow::_set_active_panel(HostPanel *panel, int unit_id, int poll_ms, const QString &module_name)
{
    _active_panel = panel;
    _active_unit_id = unit_id;
    _active_poll_ms = poll_ms;
    _active_module_name = module_name;
    // Zeroing both here means failures counted on the previously active panel can't count against
    // the new one.
    _comm_fail_count = 0;
    _comm_lost_state = false;
    _reset_comm_counters();
}

void MainWindow::_hook_panel_comm_lost(HostPanel *panel)
{
    if (panel)
        panel->set_comm_lost_hooked(true);
}

void MainWindow::_force_disconnected_ui_state()
{
    // Panels are shut down first, then detached, and the welcome page is shown last, with its text
    // already set.
    _shutdown_all_panels_fast();
    _detach_all_panels();
    _set_default_welcome_text();
    stack->setCurrentWidget(welcome_page);
}

void MainWindow::_soft_detach_panel_keep_ui(HostPanel *panel)
{
    if (!panel)
        return;
    // Order matters: polling stops, then the thread is shut down, and the client is forgotten
    // last.
    panel->stop_polling();
    _shutdown_panel_thread_fast(panel);
    panel->forget_client();
}

void MainWindow::_mark_comm_ok()
{
    _comm_fail_count = 0;
    _comm_lost_state = false;
}

} // namespace orlune
