#include "window_fixture.h"

#include "app/connection_params.h"

#include <QSpinBox>
#include <QStandardPaths>

namespace orlune::test {

bool TestHome::activate()
{
    if (!_dir.isValid())
        return false;
    qputenv("HOME", _dir.path().toUtf8());
    QStandardPaths::setTestModeEnabled(true);
    return true;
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
    if (load)
        load(device);
    window = std::make_unique<MainWindow>();
    if (prepare)
        prepare(*window);
    auto raw = make_modbus_client(device.link(_timeout_s, 0));
    if (!raw->connect())
        return false;
    window->_client = window->_wrap_client_for_counting(raw);
    window->connected = true;
    window->_conn_desc = QStringLiteral("127.0.0.1:%1").arg(device.port());
    window->current_mode = MODE_MODBUS_TCP();
    window->device_id_spin->setValue(_unit);
    return true;
}

} // namespace orlune::test
