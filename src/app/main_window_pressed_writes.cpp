// A scan or a module chosen by hand waits for the writes the engineer
// pressed on the panel it takes the link from: the module never keeps half
// of a batch (a calibration's offsets without its gains, a reset coil left
// on), and no read of the scan goes between its writes.

#include "app/main_window.h"

#include "core/message_box.h"
#include "core/scramble.h"
#include "panels/common/host_panel.h"
#include "panels/common/panel_worker_base.h"

#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace orlune {

namespace {
// How often the window looks whether the writes have ended: short beside a
// write's answer, long beside the window's own work.
constexpr int PRESSED_WRITES_LOOK_MS = 20;
} // namespace

bool MainWindow::_pressed_writes_pending() const
{
    return _pressed_writes_count() > 0;
}

int MainWindow::_pressed_writes_count() const
{
    int pending = 0;
    for (HostPanel *panel : std::as_const(panels)) {
        if (panel)
            pending += std::max(0, panel->pressed_writes_pending());
    }
    const auto *current = qobject_cast<const HostPanel *>(stack ? stack->currentWidget() : nullptr);
    if (current && !panels.values().contains(const_cast<HostPanel *>(current)))
        pending += std::max(0, current->pressed_writes_pending());
    return pending;
}

int MainWindow::_pressed_writes_bound_ms(int pending) const
{
    // Each pressed write a batch of the longest the panels send (a delay
    // list of a few dozen registers), every request with all its attempts
    // and the gap; no working module comes near it. It is there so a write
    // that never ends can never keep a scan waiting for good.
    constexpr int LONGEST_BATCH = 64;
    double timeout_s = 1.0;
    int retries = 0;
    if (_client) {
        timeout_s = _client->timeout_s();
        retries = _client->retries();
    }
    const double per_request_s = std::max(0.0, timeout_s) * (std::max(0, retries) + 1) + _get_modbus_min_gap_s();
    const double bound_s = std::max(1, pending) * LONGEST_BATCH * per_request_s + 5.0;
    return static_cast<int>(std::min(bound_s * 1000.0, 30.0 * 60.0 * 1000.0));
}

void MainWindow::_drop_pressed_writes_wait()
{
    _after_pressed_writes = nullptr;
    if (_pressed_writes_timer)
        _pressed_writes_timer->stop();
}

void MainWindow::_tell_pressed_writes_cut()
{
    const bool waited = static_cast<bool>(_after_pressed_writes);
    _drop_pressed_writes_wait();
    if (!connected || !_client || !_pressed_writes_pending())
        return;
    // The link closes under the writes still to go: the engineer hears
    // that the module may hold only part of them, once the disconnect has
    // run its course (the box waits for nothing of it).
    qWarning("pressed writes cut short by the disconnect%s", waited ? " (a scan or choice waited for them)" : "");
    QTimer::singleShot(0, this, [this] {
        message_box::warning(this, SL("Write may be incomplete"),
                             SL("The link was closed before the writes pressed before had ended. The module may "
                                "hold only part of them: read the values back on its panel once connected again."));
    });
}

bool MainWindow::_waits_for_pressed_writes(const QString &waiting, std::function<void()> then)
{
    // Past the wait's bound the box has told what may be missing: what
    // waited runs now and waits no more.
    if (_pressed_writes_given_up) {
        _drop_pressed_writes_wait();
        return false;
    }
    if (!_pressed_writes_pending()) {
        // What ran just now is the newest press: nothing waits any more.
        _drop_pressed_writes_wait();
        return false;
    }
    _after_pressed_writes = std::move(then);
    // Nothing of the panels' but the batch goes out meanwhile: no poll, no
    // timer's read (a dialog's tick), no step or high-speed record their
    // workers would start after it; the take's first request follows the
    // batch's last.
    QList<QPointer<HostPanel>> held;
    for (HostPanel *panel : std::as_const(panels))
        held.append(panel);
    if (auto *current = qobject_cast<HostPanel *>(stack ? stack->currentWidget() : nullptr);
        current && !held.contains(current))
        held.append(current);
    for (const QPointer<HostPanel> &panel : std::as_const(held)) {
        if (!panel)
            continue;
        _stop_panel_polling(panel);
        panel->stop_all_timers();
        if (auto *worker = qobject_cast<PanelWorkerBase *>(panel->worker()))
            worker->hold_unpressed_requests();
    }
    detected_module_label->setText(waiting);
    _pressed_writes_since.start();
    _pressed_writes_bound = _pressed_writes_bound_ms(_pressed_writes_count());
    if (!_pressed_writes_timer) {
        _pressed_writes_timer = new QTimer(this);
        _pressed_writes_timer->setInterval(PRESSED_WRITES_LOOK_MS);
        connect(_pressed_writes_timer, &QTimer::timeout, this, [this] {
            const bool overdue = _pressed_writes_since.isValid() && _pressed_writes_since.elapsed() > _pressed_writes_bound;
            if (_pressed_writes_pending() && !overdue)
                return;
            _pressed_writes_timer->stop();
            if (overdue && _pressed_writes_pending()) {
                // The writes did not end in their time: the scan or the
                // choice goes on, and the engineer hears that the module
                // may hold only part of what was pressed.
                qWarning("pressed writes still running after %d ms; the scan goes on", _pressed_writes_bound);
                message_box::warning(this, SL("Write may be incomplete"),
                                     SL("The writes pressed before did not end in time. The module may hold only "
                                        "part of them: read the values back on its panel."));
            }
            std::function<void()> next = std::exchange(_after_pressed_writes, nullptr);
            // Disconnected meanwhile: what was pressed goes with the link.
            if (next && connected && _client) {
                const bool given_up = std::exchange(_pressed_writes_given_up, overdue);
                next();
                _pressed_writes_given_up = given_up;
            }
        });
    }
    _pressed_writes_timer->start();
    return true;
}

} // namespace orlune
