/*
 * Keeps a client and polls it from a timer, logging the host's calls by name. A failed read stops
 * the timer and reports the loss once; polling then waits for the host to start it again through
 * attach, refresh or resume, and the first good read after that reports recovery.
 */
#include "test_panel.h"

#include <stdexcept>

namespace orlune::test {

TestPanel::TestPanel(QWidget *parent) : HostPanel(parent)
{
    QObject::connect(&_poll_timer, &QTimer::timeout, this, &TestPanel::poll_once);
}

void TestPanel::attach_client(ModbusClientPtr client, int unit_id, const QString &mode, int poll_ms)
{
    calls << QStringLiteral("attach");
    // Thrown before anything is stored, so the former client, settings and timer stay as they
    // were.
    if (!attach_error.isEmpty())
        throw std::runtime_error(attach_error.toStdString());
    _client = std::move(client);
    _unit_id = unit_id;
    _mode = mode;
    _poll_ms = poll_ms;
    // At least 1 ms, since a QTimer interval of 0 fires on every pass of the event loop.
    _poll_timer.start(qMax(1, poll_ms));
}

bool TestPanel::refresh(ModbusClientPtr client, std::optional<int> unit_id, std::optional<QString> mode,
                        std::optional<int> poll_ms)
{
    calls << QStringLiteral("refresh");
    if (client)
        _client = std::move(client);
    if (unit_id)
        _unit_id = *unit_id;
    if (mode)
        _mode = *mode;
    if (poll_ms)
        _poll_ms = *poll_ms;
    // The values passed in are kept even when the answer is false, and a timer already running is
    // left running.
    if (!_client || !refresh_result_override)
        return false;
    _poll_timer.start(qMax(1, _poll_ms));
    return true;
}

void TestPanel::detach_client()
{
    calls << QStringLiteral("detach");
    _poll_timer.stop();
    _client.reset();
}

void TestPanel::stop_polling()
{
    calls << QStringLiteral("stop");
    _poll_timer.stop();
}

void TestPanel::resume_polling()
{
    calls << QStringLiteral("resume");
    if (_client)
        _poll_timer.start(qMax(1, _poll_ms));
}

void TestPanel::stop_all_timers() { _poll_timer.stop(); }

bool TestPanel::fast_shutdown(int)
{
    calls << QStringLiteral("shutdown");
    _poll_timer.stop();
    return true;
}

void TestPanel::poll_once()
{
    if (!_client)
        return;
    const ModbusResult r = _client->read_holding_registers(0, 1, _unit_id);
    if (r.is_ok()) {
        ++_good_polls;
        if (_comm_down) {
            _comm_down = false;
            Q_EMIT comm_ok();
        }
        return;
    }
    _poll_timer.stop();
    // Two failed reads in a row give one comm_lost; the flag is set first so that a slot asking
    // comm_down() sees true.
    if (!_comm_down) {
        _comm_down = true;
        Q_EMIT comm_lost(r.describe());
    }
}

} // namespace orlune::test
