#pragma once
// A small registry-style panel for host tests: it polls holding register 0 of
// its unit on a GUI-thread timer and reports link loss and recovery the way
// module panels do (comm_down raised before comm_lost). It records what the
// host asked of it.

#include "panels/common/host_panel.h"

#include <QStringList>
#include <QTimer>

namespace orlune::test {

class TestPanel : public HostPanel {
    Q_OBJECT
public:
    explicit TestPanel(QWidget *parent = nullptr);

    void attach_client(ModbusClientPtr client, int unit_id, const QString &mode, int poll_ms) override;
    bool refresh(ModbusClientPtr client = nullptr, std::optional<int> unit_id = std::nullopt,
                 std::optional<QString> mode = std::nullopt, std::optional<int> poll_ms = std::nullopt) override;
    void detach_client() override;
    void stop_polling() override;
    void resume_polling() override;
    void stop_all_timers() override;
    bool fast_shutdown(int wait_ms) override;
    bool comm_down() const override { return _comm_down; }
    bool is_polling() const override { return _poll_timer.isActive(); }
    void forget_client() override { _client.reset(); }
    bool holds_client() const override { return bool(_client); }
    bool link_open() const override { return _client && _client->is_connected(); }

    ModbusClientPtr client() const { return _client; }
    int unit_id() const { return _unit_id; }
    QString mode() const { return _mode; }
    int poll_ms() const { return _poll_ms; }
    int good_polls() const { return _good_polls; }
    // Calls the host made, in order ("attach", "refresh", "detach", "stop", "resume", "shutdown").
    QStringList calls;
    // What refresh() answers when it cannot poll; tests may force false.
    bool refresh_result_override = true;
    // When set, attach_client() throws this text after recording the call.
    QString attach_error;

    void poll_once();

private:
    QTimer _poll_timer;
    ModbusClientPtr _client;
    int _unit_id = 1;
    QString _mode;
    int _poll_ms = 250;
    bool _comm_down = false;
    int _good_polls = 0;
};

} // namespace orlune::test
