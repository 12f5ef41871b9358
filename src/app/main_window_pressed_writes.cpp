// A scan or a module chosen by hand waits for the writes the engineer
// pressed on the panel it takes the link from: the module never keeps half
// of a batch (a calibration's offsets without its gains, a reset coil left
// on), and no read of the scan goes between its writes.

#include "app/main_window.h"

#include "core/scramble.h"
#include "panels/common/host_panel.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTimer>

#include <utility>

namespace orlune {

namespace {
// How often the window looks whether the writes have ended: short beside a
// write's answer, long beside the window's own work.
constexpr int PRESSED_WRITES_LOOK_MS = 20;
} // namespace

bool MainWindow::_pressed_writes_pending() const
{
    for (HostPanel *panel : std::as_const(panels)) {
        if (panel && panel->pressed_writes_pending() > 0)
            return true;
    }
    const auto *current = qobject_cast<const HostPanel *>(stack ? stack->currentWidget() : nullptr);
    return current && current->pressed_writes_pending() > 0;
}

bool MainWindow::_waits_for_pressed_writes(const QString &waiting, std::function<void()> then)
{
    if (!_pressed_writes_pending()) {
        // What ran just now is the newest press: nothing waits any more.
        _after_pressed_writes = nullptr;
        if (_pressed_writes_timer)
            _pressed_writes_timer->stop();
        return false;
    }
    _after_pressed_writes = std::move(then);
    detected_module_label->setText(waiting);
    if (!_pressed_writes_timer) {
        _pressed_writes_timer = new QTimer(this);
        _pressed_writes_timer->setInterval(PRESSED_WRITES_LOOK_MS);
        connect(_pressed_writes_timer, &QTimer::timeout, this, [this] {
            if (_pressed_writes_pending())
                return;
            _pressed_writes_timer->stop();
            std::function<void()> next = std::exchange(_after_pressed_writes, nullptr);
            // Disconnected meanwhile: what was pressed goes with the link.
            if (next && connected && _client)
                next();
        });
    }
    _pressed_writes_timer->start();
    return true;
}

} // namespace orlune
