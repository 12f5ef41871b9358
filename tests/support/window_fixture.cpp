/*
 * Sets up a main window against a loopback device and drives it from tests. The helpers start a
 * window action, then run the event loop until the window's own state or a callback shows it has
 * ended, returning false if the time bound passes first. ConnectedWindow writes the connected
 * state straight into the window's members after opening a real client.
 */
#include "window_fixture.h"

#include "app/connection_params.h"

#include <QSpinBox>
#include <memory>
#include <QStandardPaths>

namespace orlune::test {

bool TestHome::activate()
{
    // Without a valid directory, HOME and the standard paths are left untouched.
    if (!_dir.isValid())
        return false;
    qputenv("HOME", _dir.path().toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    return true;
}

bool wait_for_take_end(MainWindow &w, int bound_ms)
{
    // A Scan or a choice held back for the writes pressed on a panel has not
    // begun its take yet; it begins it by itself once they have ended (or
    // their wait's bound has run out), or is dropped with the wait.
    return QTest::qWaitFor([&w] { return !w.window_steps_pending() && !w._after_pressed_writes; }, bound_ms);
}

bool scan_and_wait(MainWindow &w, int bound_ms)
{
    w.scan_modules();
    return wait_for_take_end(w, bound_ms);
}

bool choose_and_wait(MainWindow &w, int index, int bound_ms)
{
    w.on_manual_module_selected(index);
    return wait_for_take_end(w, bound_ms);
}

bool read_device_line_and_wait(MainWindow &w, int unit_id, const QString &module_name, int bound_ms)
{
    // Shared with the callback, which may still fire after the wait has timed out and this
    // function has returned; a plain local would be gone by then.
    auto done = std::make_shared<bool>(false);
    w._update_device_info_for_selection(unit_id, module_name, {}, [done] { *done = true; });
    return QTest::qWaitFor([done] { return *done; }, bound_ms);
}

void keep_connected(MainWindow &w, const LoopbackDevice &dev, int unit, int poll_ms)
{
    ConnectionParams p;
    p.mode = MODE_MODBUS_TCP();
    p.host = QStringLiteral("127.0.0.1");
    // The port is read now, so the device must already be listening.
    p.tcp_port = dev.port();
    p.unit_id = unit;
    p.timeout_ms = 500;
    p.request_gap_ms = 0;
    p.poll_ms = poll_ms;
    p.keep_panel_connected = true;
    w._last_conn_prefs = connection_prefs(p, 9);
}

ConnectedWindow::ConnectedWindow(int unit, LoopbackDevice::Framing framing, double timeout_s)
    : device(framing, unit), _unit(unit), _timeout_s(timeout_s)
{
}

bool ConnectedWindow::open(const std::function<void(LoopbackDevice &)> &load,
                           const std::function<void(MainWindow &)> &prepare)
{
    if (!device.start())
        return false;
    // The register image is filled before the window exists, and prepare sees the window before it
    // has a client.
    if (load)
        load(device);
    window = std::make_unique<MainWindow>();
    if (prepare)
        prepare(*window);
    auto raw = make_modbus_client(device.link(_timeout_s, 0));
    // A failed connection returns with the window built but not marked connected.
    if (!raw->connect())
        return false;
    window->_client = window->_wrap_client_for_counting(raw);
    window->connected = true;
    window->_conn_desc = QStringLiteral("127.0.0.1:%1").arg(device.port());
    window->current_mode = MODE_MODBUS_TCP();
    // Set last, so slots reacting to the new value find the client, mode and connected flag in
    // place.
    window->device_id_spin->setValue(_unit);
    return true;
}

} // namespace orlune::test
