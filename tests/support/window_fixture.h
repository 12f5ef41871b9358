#pragma once
// Shared set-up for tests that need a private home folder or a main window
// already connected to a loopback module.

#include "loopback_device.h"

#include "app/main_window.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace orlune::test {

// A Scan, a module chosen by hand and the reconnect's hand-over go on from
// the window's event loop after the call that starts them returns. Waits,
// within `bound_ms`, until the take has done its last step and no read of
// the window's own is out; false where one still is then.
// A Scan or a choice the window holds back for the writes pressed on the
// panel it takes the link from is waited for too: its take comes by itself
// once they end. One held back for a reconnect is not: the call returns
// with `_scan_after_reconnect` set and the module label saying what it
// waits for, and the caller, which meets it on purpose, brings the
// reconnect about and waits for the flag itself. A Scan whose take ended
// at a silence that made the loss looks, from short timers of its own,
// whether the window holds that loss before it waits or runs again; the
// window keeps no state of that look, and it is not waited for either.
bool wait_for_take_end(MainWindow &w, int bound_ms = 20000);
// The call, then the wait for its end.
bool scan_and_wait(MainWindow &w, int bound_ms = 20000);
bool choose_and_wait(MainWindow &w, int index, int bound_ms = 20000);
// The device line's identification read, to its outcome on the line.
bool read_device_line_and_wait(MainWindow &w, int unit_id, const QString &module_name, int bound_ms = 20000);

// A temporary folder as HOME, with QStandardPaths in test mode, so that no
// test reads or writes the preferences of the user who runs it.
class TestHome {
public:
    // False when the temporary folder could not be made.
    bool activate();
    QString path() const { return _dir.path(); }

private:
    QTemporaryDir _dir;
};

// A main window connected to a LoopbackDevice that emulates a module, left
// in the state a finished Modbus TCP connect leaves it (counting client,
// connected flag, description, mode, unit id), so a test can scan at once.
struct ConnectedWindow {
    explicit ConnectedWindow(int unit, LoopbackDevice::Framing framing = LoopbackDevice::Framing::Tcp,
                             double timeout_s = 0.5);

    // Starts the device, lets `load` fill its registers, builds the window,
    // lets `prepare` set it up before the link is handed over, connects.
    bool open(const std::function<void(LoopbackDevice &)> &load = {},
              const std::function<void(MainWindow &)> &prepare = {});

    // Scans and returns the active panel as P once the scan has ended
    // (null when it is not one, or the scan did not end in time).
    template <typename P>
    P *scan_as()
    {
        if (!scan_and_wait(*window))
            return nullptr;
        return qobject_cast<P *>(window->_active_panel.data());
    }

    // Shows the window, scans, and sets the window `width` px wide (as a
    // user would at that size); the active panel as P, or null when the
    // window never showed or the panel is not a P.
    template <typename P>
    P *scan_shown_at(int width)
    {
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        P *panel = scan_as<P>();
        window->resize(width, 820);
        if (!QTest::qWaitFor([this, width] { return window->width() == width; }, 2000))
            return nullptr;
        return panel;
    }

    LoopbackDevice device;
    std::unique_ptr<MainWindow> window;

private:
    int _unit;
    double _timeout_s;
};

// Makes `w`'s next link a keep-connected Modbus TCP link to `dev` at `unit`
// (the automatic reconnect is armed on a loss), polling every `poll_ms`.
// Meant for ConnectedWindow::open's `prepare`.
void keep_connected(MainWindow &w, const LoopbackDevice &dev, int unit, int poll_ms);

} // namespace orlune::test
