// Minimal panel-hosting operations the link supervision relies on, until
// panel hosting brings its full versions.

#include "app/main_window.h"

#include "app/module_registry.h"
#include "core/scramble.h"

#include <QLabel>
#include <QStackedWidget>

namespace orlune {

// Detaches the client from the shown panel first and then from the others, stops a single panel's
// activity, and writes the device line while a link is held.
void MainWindow::_detach_all_panels()
{
    QWidget *current = stack ? stack->currentWidget() : nullptr;
    auto *shown = qobject_cast<HostPanel *>(current);
    if (shown) {
        // A throw from one panel must not keep the remaining ones attached.
        try {
            shown->detach_client();
        } catch (...) {
        }
    }
    for (HostPanel *panel : std::as_const(panels)) {
        if (!panel || panel == shown)
            continue;
        try {
            panel->detach_client();
        } catch (...) {
        }
    }
}

void MainWindow::_shutdown_panel_thread_fast(HostPanel *panel)
{
    if (!panel)
        return;
    // Nothing is caught here, so a throw skips the later steps; _soft_detach_panel_keep_ui wraps
    // this call in guarded.
    panel->stop_all_timers();
    panel->stop_polling();
    panel->fast_shutdown(1500);
}

void MainWindow::_update_device_info_for_selection(int unit_id, const QString &module_name)
{
    if (!connected || !_client)
        return;
    // The two-text arg fills %1 and %2 in one pass, so a "%2" inside _conn_desc stays as it is.
    device_info_label->setText(SL("%1 - %2, unit %3").arg(_conn_desc, module_name).arg(unit_id));
}

} // namespace orlune
