// Link supervision of the main window: opening the link (dialog, quick
// connect, background connect), closing it, watching the active panel's link
// reports, the communication banner, and refresh and reconnect.
//
// Threads: the connect worker and the refresh worker run detached; each works
// on copies taken on the GUI thread and reports back only through _ui_invoke.
// A worker never reads a member of the window: what it must notice later
// (stop early, let go of the client) reaches it through its RefreshJob.

#include "app/main_window.h"
#include "panels/common/panel_worker_base.h"
#include "modbus/send_condition.h"

#include "app/connection_dialog.h"
#include "app/connection_params.h"
#include "app/counting_modbus_client.h"
#include "app/module_registry.h"
#include "base/pref_keys.h"
#include "core/coerce.h"
#include "core/message_box.h"
#include "core/scramble.h"
#include "base/theme.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <utility>

namespace orlune {

QString BANNER_LEVEL_OK() { return SL("ok"); }
QString BANNER_LEVEL_WARN() { return SL("warn"); }
QString BANNER_LEVEL_ERROR() { return SL("error"); }

// How detached workers reach the window: posting stops once the window is
// gone, and the window waits (bounded) for refresh workers, whose requests
// report to its counters, before its members go.
struct LinkBridge {
    std::mutex mutex;
    std::condition_variable idle;
    MainWindow *window = nullptr;
    int running = 0;  // refresh workers still running

    // Hands `fn` to the window's GUI thread; false when the window is gone.
    bool post(std::function<void(MainWindow *)> fn)
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (!window)
            return false;
        Q_EMIT window->_ui_invoke([w = window, fn = std::move(fn)] { fn(w); });
        return true;
    }
};

// Shared between the GUI thread and one refresh worker.
struct RefreshJob {
    std::mutex mutex;
    std::condition_variable cv;
    std::atomic<bool> cancel{false};      // stop at the next check point
    std::atomic<bool> must_close{false};  // the window let go of the client: close what gets re-opened
    ModbusClientPtr client;               // the client being refreshed; fixed at start

    void stop(bool release_client)
    {
        if (release_client)
            must_close.store(true);
        {
            std::lock_guard<std::mutex> guard(mutex);
            cancel.store(true);
        }
        cv.notify_all();
    }
    // Waits `seconds`; false when the wait ended because the job was cancelled.
    bool pause(double seconds)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return !cv.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return cancel.load(); });
    }
};

namespace {

// One look for the connect button; idle and connected differ in colours only.
QString connect_button_style(const QString &background, const QString &hover, const QString &focus_border)
{
    return SL("QPushButton { background-color: %1; color: #ffffff; border: none; "
              "border-radius: 6px; padding: 6px 12px; }\n"
              "QPushButton:hover { background-color: %2; }\n"
              "QPushButton:focus { border: 2px solid %3; }\n"
              "QPushButton:disabled { background-color: #9aa5b1; }")
        .arg(background, hover, focus_border);
}

} // namespace

QString idle_connect_text() { return SL("Connect...  (F2)"); }
QString idle_detected_text() { return SL("No module detected"); }
QString startup_device_info_text() { return SL("Not connected. Press F2 to connect, then F3 to identify the module."); }
QString idle_connect_style()
{
    return connect_button_style(Theme().ACCENT_COLOR, SL("#1d4fa3"), Theme().TEXT_COLOR);
}

namespace {

using prefkey::k;

QString connected_connect_text() { return SL("Disconnect  (F2)"); }
QString connected_connect_style() { return connect_button_style(SL("#2f855a"), SL("#276749"), SL("#1c4532")); }

QString link_good_title() { return SL("Communication OK"); }
QString link_failure_title() { return SL("Communication lost"); }
QString no_response_text() { return SL("The module does not respond."); }
QString refresh_title() { return SL("Reconnecting"); }
QString stop_refresh_title() { return SL("Stopping the reconnect"); }

QVariantMap prefs_to_record(const UserPrefs &prefs)
{
    if (!prefs.is_object() || prefs.empty())
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(prefs.dump()));
    return doc.object().toVariantMap();
}

template <typename F>
void guarded(F &&f)
{
    try {
        f();
    } catch (...) {
    }
}

std::shared_ptr<LinkTurn> request_lock_of(const ModbusClientPtr &client)
{
    auto counting = std::dynamic_pointer_cast<CountingModbusClient>(client);
    return counting ? counting->request_lock() : nullptr;
}

// The connect worker: builds and opens the client; touches nothing of the window.
ConnectResult connect_worker(const ConnectionParams &params, const QString &frame_code)
{
    ConnectResult res;
    try {
        const QString mode = normalize_connection_mode(params.mode, DEFAULT_CONNECTION_MODE());
        const double timeout_s = params.timeout_ms / 1000.0;
        LinkDescription link;
        link.retries = 0;
        if (is_serial_connection_mode(mode)) {
            const QString port = params.com_port;
            res.desc = SL("%1, %2 baud, %3")
                           .arg(port.isEmpty() ? SL("---") : port, QString::number(params.baudrate), frame_code);
            if (port.isEmpty() || port == no_ports_placeholder()) {
                res.error = SL("Please select a serial port.");
                return res;
            }
            link.kind = LinkKind::SerialRtu;
            link.port_name = port;
            link.baud_rate = params.baudrate;
            if (!parse_frame_code(frame_code, &link.data_bits, &link.parity, &link.stop_bits)) {
                res.error = SL("The serial frame setting \"%1\" is not valid.").arg(frame_code);
                return res;
            }
            // Opening a port never needs long; the request time-out follows once it is open.
            link.timeout_s = std::min(timeout_s, 1.0);
            res.raw_client = make_modbus_client(link);
            res.ok = res.raw_client->connect();
            if (res.ok)
                res.raw_client->set_timeout_s(timeout_s);
            else
                res.error = res.raw_client->last_connect_error();
        } else {
            const bool tcp = is_tcp_connection_mode(mode);
            link.kind = tcp ? LinkKind::ModbusTcp : LinkKind::RtuOverTcp;
            link.host = params.host;
            link.tcp_port = params.tcp_port;
            link.timeout_s = timeout_s;
            res.raw_client = make_modbus_client(link);
            res.desc = (tcp ? SL("Modbus TCP %1:%2") : SL("RTU over TCP %1:%2"))
                           .arg(link.host, QString::number(link.tcp_port));
            res.ok = res.raw_client->connect();
            if (!res.ok)
                res.error = res.raw_client->last_connect_error();
        }
    } catch (const std::exception &e) {
        res.error = QString::fromUtf8(e.what());
        res.ok = false;
    }
    return res;
}

// The window's bridge for background workers, made on first use together
// with the fence that ends their work when the window goes.
std::shared_ptr<LinkBridge> bridge_of(MainWindow *w)
{
    if (w->_link_bridge)
        return w->_link_bridge;
    w->_link_bridge = std::make_shared<LinkBridge>();
    w->_link_bridge->window = w;
    w->_link_fence.on_destroy = [w] {
        if (w->_connect_busy)
            QApplication::restoreOverrideCursor();
        for (const auto &j : w->_refresh_jobs) {
            j->stop(true);
            if (j->client)
                guarded([&] { j->client->close(); });
        }
        const std::shared_ptr<LinkBridge> bridge = w->_link_bridge;
        std::unique_lock<std::mutex> lock(bridge->mutex);
        bridge->window = nullptr;
        // Refresh workers report to the counters through the client: let them end first.
        bridge->idle.wait_for(lock, std::chrono::seconds(5), [&] { return bridge->running == 0; });
    };
    return w->_link_bridge;
}

// What a link job's worker hands back, to be served on the GUI thread.
using LinkJobReport = std::function<void(MainWindow *)>;

// Runs `work` for `job` on a thread of its own. Until its report has been
// served on the GUI thread the job is one of the window's link jobs (a
// disconnect or the window's end stops it), and until the thread is done
// the window waits for it before its members go. False, with `failure` set
// and nothing left behind, when no thread could be started.
bool start_link_job(MainWindow *w, const std::shared_ptr<RefreshJob> &job, std::function<LinkJobReport()> work,
                    QString *failure)
{
    const std::shared_ptr<LinkBridge> bridge = bridge_of(w);
    {
        std::lock_guard<std::mutex> guard(bridge->mutex);
        ++bridge->running;
    }
    w->_refresh_jobs.push_back(job);
    try {
        std::thread([bridge, job, work = std::move(work)] {
            LinkJobReport report = work();
            bridge->post([job, report = std::move(report)](MainWindow *window) {
                std::erase(window->_refresh_jobs, job);
                report(window);
            });
            std::lock_guard<std::mutex> guard(bridge->mutex);
            --bridge->running;
            bridge->idle.notify_all();
        }).detach();
        return true;
    } catch (const std::exception &e) {
        {
            std::lock_guard<std::mutex> guard(bridge->mutex);
            --bridge->running;
        }
        std::erase(w->_refresh_jobs, job);
        if (failure)
            *failure = QString::fromUtf8(e.what());
        return false;
    }
}

} // namespace

LinkFailure link_failure_of(const ModbusClient &client, const ModbusResult &result)
{
    LinkFailure f;
    if (!result.is_link_failure())
        return f;
    // A request on a link that could not be opened only learns "not
    // connected"; the opening knew why.
    const QString open_error = client.is_connected() ? QString() : client.last_connect_error();
    f.on_open = !open_error.isEmpty();
    f.why = f.on_open ? open_error : result.message;
    if (f.why.isEmpty())
        f.why = SL("Not connected");
    return f;
}

QString link_failure_sentence(const LinkFailure &failure, const QString &desc)
{
    return (failure.on_open ? SL("Could not connect to %1: %2") : SL("The link to %1 failed: %2")).arg(desc, failure.why);
}

UserPrefs connection_prefs(const ConnectionParams &p, int baud_index)
{
    UserPrefs r = UserPrefs::object();
    r[k(prefkey::mode())] = p.mode.toStdString();
    r[k(prefkey::unit_id())] = p.unit_id;
    r[k(prefkey::serial_port())] = p.com_port.toStdString();
    r[k(prefkey::baud())] = p.baudrate;
    r[k(prefkey::host())] = p.host.toStdString();
    r[k(prefkey::tcp_port())] = p.tcp_port;
    r[k(prefkey::poll_ms())] = p.poll_ms;
    r[k(prefkey::timeout_ms())] = p.timeout_ms;
    r[k(prefkey::min_gap_ms())] = p.request_gap_ms;
    r[k(prefkey::keep_panel_connected())] = p.keep_panel_connected;
    r[k(prefkey::baud_index())] = baud_index;
    r[k(prefkey::parity_index())] = p.parity_index;
    return r;
}

// ---------------------------------------------------------------- connect dialog

void MainWindow::open_connection_setup()
{
    if (connected && !_comm_lost_state) {
        disconnect_client();
        return;
    }
    if (connected && _comm_lost_state)
        disconnect_client();

    const bool refresh_was_busy = _refresh_busy;

    ConnectionSetupDialog dlg(this, QList<int>(baud_values.begin(), baud_values.end()), parity_modes, current_mode,
                              device_id_spin->value(), prefs_to_record(_last_conn_prefs));
    connect(dlg.btn_connect, &QPushButton::clicked, &dlg, [&dlg] {
        if (dlg.get_params())
            dlg.accept();
    });
    if (dlg.exec() != QDialog::Accepted)
        return;
    const std::optional<ConnectionParams> accepted = dlg.get_params();
    if (!accepted)
        return;
    const ConnectionParams p = *accepted;

    _last_conn_prefs = connection_prefs(p, current_baud_index);
    // Whether a loss is followed by the automatic reconnect may have changed.
    _tell_link_view();
    if (const int pos = static_cast<int>(baud_values.indexOf(p.baudrate)); pos >= 0) {
        current_baud_index = pos;
        _last_conn_prefs[k(prefkey::baud_index())] = pos;
    }
    save_user_prefs(_last_conn_prefs);
    current_mode = normalize_connection_mode(p.mode, DEFAULT_CONNECTION_MODE());
    device_id_spin->setValue(p.unit_id);
    current_parity_index = p.parity_index;

    if (refresh_was_busy || _refresh_busy) {
        _refresh_cancel_requested = true;
        _after_refresh_cancel_action = [this, p] { _connect_with_params(p); };
        _cancel_running_refresh(false);
        _show_comm_banner(stop_refresh_title(),
                          SL("The running reconnect is being stopped; the new connection follows."),
                          BANNER_LEVEL_WARN());
        return;
    }
    _connect_with_params(p);
}

// ---------------------------------------------------------------- background connect

void MainWindow::_connect_with_params(const ConnectionParams &params)
{
    if (_connect_busy)
        return;
    // A connect that follows a refresh may find the previous link still
    // installed: let go of it first, so a serial port is free to open again.
    if (_client) {
        guarded([&] { _client->close(); });
        _client.reset();
        connected = false;
        _tell_link_view();
    }
    _connect_busy = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    connect_btn->setText(SL("Connecting..."));
    connect_btn->setEnabled(false);
    // The busy state is on screen before the link is decided.
    _paint_widgets_now({connect_btn});

    const QString frame_code = parity_modes.value(current_parity_index);
    const std::shared_ptr<LinkBridge> bridge = bridge_of(this);
    try {
        std::thread([bridge, params, frame_code] {
            const ConnectResult res = connect_worker(params, frame_code);
            // Nobody to report to: the window is gone; res closes its client on the way out.
            bridge->post([params, res](MainWindow *w) { w->_finish_connect(params, res); });
        }).detach();
    } catch (const std::exception &e) {
        ConnectResult res;
        res.error = QString::fromUtf8(e.what());
        QTimer::singleShot(0, this, [this, params, res] { _finish_connect(params, res); });
    }
}

void MainWindow::_finish_connect(const ConnectionParams &params, const ConnectResult &result)
{
    const LinkViewHold told(this);
    _connect_busy = false;
    // Whatever the outcome, the link a panel was attached to is gone, and
    // with it what that module refused.
    _forget_comm_notes();
    _forget_refusal_reconnect();
    QApplication::restoreOverrideCursor();
    connect_btn->setEnabled(true);

    if (!(result.ok && result.raw_client)) {
        _after_connect_action = nullptr;
        if (result.raw_client)
            guarded([&] { result.raw_client->close(); });
        _client.reset();
        connected = false;
        connect_btn->setText(idle_connect_text());
        connect_btn->setStyleSheet(idle_connect_style());
        const QString reason = result.error.isEmpty() ? SL("The link could not be opened.") : result.error;
        message_box::warning(this, SL("Connection failed"),
                             SL("Could not connect to %1.\n\n%2").arg(result.desc, reason));
        return;
    }

    _modbus_lock = std::make_shared<LinkTurn>();
    _client = _wrap_client_for_counting(result.raw_client);
    connected = true;
    _conn_desc = result.desc;
    UserPrefs gap = UserPrefs::object();
    gap[k(prefkey::min_gap_ms())] = params.request_gap_ms;
    _set_modbus_min_gap_from_params(gap);
    _clear_comm_banner();
    _reset_comm_counters();
    connect_btn->setText(connected_connect_text());
    connect_btn->setStyleSheet(connected_connect_style());

    device_list->blockSignals(true);
    device_list->clear();
    device_list->blockSignals(false);
    module_select_combo->blockSignals(true);
    try {
        module_select_combo->setCurrentIndex(0);
    } catch (...) {
        module_select_combo->blockSignals(false);
        throw;
    }
    module_select_combo->blockSignals(false);

    _set_default_welcome_text();
    stack->setCurrentWidget(welcome_page);
    detected_module_label->setText(idle_detected_text());
    // What a scan found of the link before is no word on this one.
    _scan_found_no_link = false;
    _label_shows_scan_not_run = false;
    _set_device_info(SL("Connected: %1").arg(_conn_desc));
    _focus_module_controls();

    UiCallback action = std::move(_after_connect_action);
    _after_connect_action = nullptr;
    if (action)
        QTimer::singleShot(0, this, action);
}

// ---------------------------------------------------------------- quick connect

void MainWindow::quick_connect_and_scan()
{
    _quick_connect_with_followup([this] { scan_modules(); }, SL("Connecting, then scanning for the module."));
}

void MainWindow::quick_connect_and_open_test_station()
{
    _quick_connect_with_followup([this] { _open_test_station_panel(); },
                                 SL("Connecting, then opening the test station."));
}

void MainWindow::_quick_connect_with_followup(UiCallback after_connect_action, const QString &status_message)
{
    if (_connect_busy)
        return;
    if (connected && _client) {
        if (after_connect_action)
            after_connect_action();
        return;
    }
    const QVariantMap record = prefs_to_record(_last_conn_prefs);
    if (record.isEmpty()) {
        message_box::warning(this, SL("No connection settings"),
                             SL("There are no stored connection settings yet. Press F2 to set up the connection."));
        return;
    }
    const QString problem =
        validate_connection_params(std::optional<QVariantMap>(record), QList<int>(baud_values.begin(), baud_values.end()));
    if (!problem.isEmpty()) {
        message_box::warning(this, SL("Invalid connection settings"), problem);
        return;
    }
    current_mode = normalize_connection_mode(record.contains(conn_key::mode()) ? record.value(conn_key::mode())
                                                                                : QVariant(current_mode),
                                             DEFAULT_CONNECTION_MODE());
    if (record.contains(conn_key::unit_id())) {
        if (const auto unit = loose_int(record.value(conn_key::unit_id()));
            unit && *unit >= device_id_spin->minimum() && *unit <= device_id_spin->maximum())
            device_id_spin->setValue(static_cast<int>(*unit));
    }
    if (record.contains(conn_key::parity_index())) {
        if (const auto idx = loose_int(record.value(conn_key::parity_index())); idx && *idx >= 0 && *idx < parity_modes.size())
            current_parity_index = static_cast<int>(*idx);
    }
    _after_connect_action = std::move(after_connect_action);

    const ConnectionParams params = ConnectionParams::from_record(record);
    if (_refresh_busy) {
        _refresh_cancel_requested = true;
        _after_refresh_cancel_action = [this, params] { _connect_with_params(params); };
        _cancel_running_refresh(false);
        _show_comm_banner(stop_refresh_title(),
                          status_message.isEmpty() ? SL("The running reconnect is being stopped before connecting.")
                                                   : status_message,
                          BANNER_LEVEL_WARN());
        return;
    }
    _connect_with_params(params);
}

void MainWindow::_open_test_station_panel()
{
    _open_module_by_key(test_station_entry().key);
}

void MainWindow::_open_module_by_key(const QString &module_key)
{
    if (module_key.isEmpty())
        return;
    for (int pos = 0; pos < module_select_combo->count(); ++pos) {
        if (module_select_combo->itemData(pos).toString() != module_key)
            continue;
        module_select_combo->blockSignals(true);
        try {
            module_select_combo->setCurrentIndex(pos);
        } catch (...) {
            module_select_combo->blockSignals(false);
            return;
        }
        module_select_combo->blockSignals(false);
        on_manual_module_selected(pos);
        return;
    }
}

// ---------------------------------------------------------------- disconnect

void MainWindow::disconnect_client()
{
    // The panels, let go of, hear once the window has no link left.
    const LinkViewHold told(this);
    _modbus_lock = std::make_shared<LinkTurn>();
    // A scan waiting for the reconnect goes with the link, and so does a
    // scan or choice waiting for pressed writes (cut short here, and told).
    _scan_after_reconnect = false;
    _choice_after_reconnect.reset();
    _scan_wait_clock.invalidate();
    ++_choice_generation;
    _end_superseded_take();
    _tell_pressed_writes_cut();
    _label_shows_scan_not_run = false;
    _refresh_start_pending = false;
    if (_refresh_busy) {
        ++_refresh_generation;
        _refresh_busy = false;
        _refresh_cancel_requested = false;
        _after_refresh_cancel_action = nullptr;
        _refresh_client_snapshot.reset();
    }
    // Any refresh worker still out there closes what it re-opens: the window lets go of the link.
    _cancel_running_refresh(true);
    if (_refresh_guard_timer->isActive())
        _refresh_guard_timer->stop();
    guarded([&] { _auto_refresh_timer->stop(); });

    int selected_index = 0;
    guarded([&] { selected_index = module_select_combo->currentIndex(); });

    _clear_active_panel_record();
    _comm_fail_count = 0;
    _comm_lost_state = false;

    _reset_comm_counters();
    _clear_comm_banner();

    // Closed first: a request a worker has on the wire ends at once, and
    // its thread ends on its own without the window waiting for it.
    if (_client)
        guarded([&] { _client->close(); });
    _shutdown_all_panels_fast();
    _detach_all_panels();

    _client.reset();
    connected = false;
    _conn_desc.clear();

    connect_btn->setText(idle_connect_text());
    connect_btn->setStyleSheet(idle_connect_style());
    guarded([&] {
        QTimer::singleShot(0, connect_btn, [btn = QPointer<QPushButton>(connect_btn)] {
            if (btn)
                btn->setFocus();
        });
    });

    _scan_found_no_link = false;
    if (selected_index > 0) {
        QString text = SL("Module");
        guarded([&] { text = module_select_combo->currentText(); });
        detected_module_label->setText(text);
        _set_device_info(SL("Not connected. Press F2 to connect to the module."));
    } else {
        _set_device_info(startup_device_info_text());
        detected_module_label->setText(idle_detected_text());
    }

    device_list->blockSignals(true);
    device_list->clear();
    device_list->blockSignals(false);

    _set_default_welcome_text();
    stack->setCurrentWidget(welcome_page);

    guarded([&] {
        if (module_select_combo->currentIndex() > 0)
            detected_module_label->setText(module_select_combo->currentText());
    });
}

void MainWindow::_force_disconnected_ui_state()
{
    // No panel is shown any more: an automatic refresh must not bring a
    // hidden one back to poll behind the welcome page.
    _clear_active_panel_record();
    _shutdown_all_panels_fast();
    _detach_all_panels();
    _set_default_welcome_text();
    stack->setCurrentWidget(welcome_page);
    detected_module_label->setText(idle_detected_text());
    if (connected) {
        // The link's loss outlives the panel: the line keeps telling it
        // (and what comes next) until an answer ends it.
        const QString line = SL("Connected: %1").arg(_conn_desc);
        if (!_keep_device_line_for_loss(line))
            _set_device_info(line);
    }
}

// ---------------------------------------------------------------- active panel supervision

void MainWindow::_clear_active_panel_record()
{
    _active_panel = nullptr;
    _active_unit_id.reset();
    _active_poll_ms.reset();
    _active_module_name.reset();
    // A loss kept for the panel goes with it: without a panel the window's
    // own lines tell the link.
    _kept_loss_waits.store(false);
    _good_awaited = false;
    _forget_comm_notes();
    _forget_refusal_reconnect();
}

void MainWindow::_set_active_panel(HostPanel *panel, int unit_id, int poll_ms, const QString &module_name)
{
    // Judged before the record changes: a refusal kept ends with it.
    const bool loss_stands = _loss_stands_at_take();
    _active_panel = panel;
    _active_unit_id = unit_id;
    _active_poll_ms = poll_ms;
    _active_module_name = module_name;
    _comm_fail_count = 0;
    // A panel taken anew (a scan, a module chosen) is asked anew; the
    // reconnect's own choice of the module once more is no new take.
    if (_choice_again_for_reconnect != _choice_generation)
        _forget_refusal_reconnect();
    _reset_comm_counters();
    _panel_error_seen.remove(module_name);
    // Taking a panel is no answer of the module's: a loss that stands keeps
    // its line and its reconnect until a request of the link is answered.
    if (loss_stands) {
        _keep_loss_for_new_panel();
        return;
    }
    _comm_lost_state = false;
    _mark_comm_ok();
}

bool MainWindow::_loss_stands_at_take() const
{
    if (!connected || !_client)
        return false;
    if (_reconnect_running())
        return true;
    const std::shared_ptr<LinkDoor> door = _client->link_door();
    const bool door_closed = door && door->closed();
    if (!_comm_lost_state && !door_closed)
        return false;
    // The module refuses the poll it was asked, and its refusals are kept:
    // it answers, and the panel taken now is asked anew.
    if (_refusal_kept && !door_closed)
        return false;
    const std::shared_ptr<const WireLedger> ledger = _client->wire_ledger();
    return !ledger || ledger->run_now() > 0;
}

void MainWindow::_keep_loss_for_new_panel()
{
    const bool reopening = _reconnect_running();
    const bool told = _comm_lost_state || reopening;
    // While the link is re-opened the reconnect's outcome is the word on
    // it: its end marks the link good or keeps it lost.
    if (!reopening)
        _comm_lost_state = true;
    _wait_for_next_answer();
    if (told)
        return;
    // The silence of the panel let go of closed the door, and its word of
    // it will reach nobody now: the window tells the loss itself, as that
    // panel's report would have.
    _show_comm_banner(link_failure_title(), no_response_text(), BANNER_LEVEL_ERROR());
    _start_auto_refresh(_auto_reconnect_delay_ms);
    _show_link_lost_notice();
}

void MainWindow::_wait_for_next_answer()
{
    const std::shared_ptr<const WireLedger> ledger = _client ? _client->wire_ledger() : nullptr;
    // Waiting first: an answer that ends between the two is not missed
    // (it is after the floor read below, or it is judged against it).
    _kept_loss_answer_posted.store(false);
    _kept_loss_waits.store(true);
    _kept_loss_ledger = ledger;
    _kept_loss_floor = ledger ? ledger->newest() : 0;
}

bool MainWindow::_kept_loss_answered() const
{
    const std::shared_ptr<const WireLedger> ledger = _kept_loss_ledger.lock();
    if (!ledger || !_client || _client->wire_ledger() != ledger)
        return true;
    return ledger->answered_after(_kept_loss_floor);
}

void MainWindow::_end_kept_loss_on_answer()
{
    if (!_kept_loss_waits.load())
        return;
    // The reconnect's own end decides.
    if (_reconnect_running())
        return;
    if (!_comm_lost_state) {
        if (!_good_awaited) {
            _kept_loss_waits.store(false);
            return;
        }
        // No loss is counted: the line waits for the newest request to be
        // answered. A panel down by its own count tells its outage itself.
        if (!_link_answer_stands())
            return;
        HostPanel *active = _active_panel;
        if (active && active->comm_down())
            return;
        _mark_comm_ok();
        return;
    }
    if (!_kept_loss_answered())
        return;
    // A panel in an outage of its own tells its end itself; a link closed
    // meanwhile keeps the loss. The panel was attached afresh as it was
    // taken and keeps its session: restarting it here would drop the very
    // answer that ends the loss (a Read on the test station, say).
    HostPanel *active = _active_panel;
    if (active && active->comm_down())
        return;
    if (connected && _client && !_client->is_connected()) {
        _put_panel_back_offline(active);
        return;
    }
    _mark_comm_ok();
}

void MainWindow::_hook_panel_comm_lost(HostPanel *panel)
{
    if (!panel || panel->comm_lost_hooked())
        return;
    const QPointer<HostPanel> p(panel);
    // From the press of Reconnect until the reconnect hands the link back,
    // the window holds no attachment of its panel: it let go of it as the
    // reconnect was asked for. What the panel reports meanwhile belongs to
    // the attachment the reconnect ended (a poll's failure still waiting in
    // the queue at the press, say) and tells of nothing: the reconnect's
    // outcome is the word on the link.
    auto heard = [this] { return !_reconnect_running(); };
    guarded([&] {
        connect(panel, &HostPanel::comm_lost, this, [this, p, heard](const QString &msg) {
            if (heard() && !_panel_loss_retold)
                _on_panel_comm_lost(msg, p);
        });
        panel->set_comm_lost_hooked(true);
    });
    guarded([&] {
        connect(panel, &HostPanel::comm_ok, this, [this, p, heard] {
            if (heard())
                _on_panel_comm_ok(p);
        });
    });
    guarded([&] {
        connect(panel, &HostPanel::read_refused, this,
                [this, p, heard](const QString &msg, CommFailureKind kind, const QString &read) {
                    if (heard())
                        _on_panel_read_refused(msg, kind, read, p);
                });
    });
    guarded([&] {
        connect(panel, &HostPanel::read_refusal_ended, this, [this, p, heard](const QString &msg) {
            if (heard())
                _on_panel_read_refusal_ended(msg, p);
        });
    });
}

void MainWindow::_on_panel_read_refused(const QString &message, CommFailureKind kind, const QString &read,
                                        HostPanel *sender)
{
    // Whatever the module answered (a refusal, an answer that cannot be
    // used), the link works: the note is the same.
    Q_UNUSED(kind);
    if (!sender || sender != _active_panel || message.isEmpty())
        return;
    // Every block refused in this attachment stays named, each once, until
    // its read answers again; a newer outcome of a read takes the place of
    // its older one.
    if (_comm_notes.contains(message))
        return;
    const QString of_read = read.isEmpty() ? message : read;
    _name_comm_note(message, of_read);
    // A lost link keeps its error line; the note shows again with the
    // link-good line when the link comes back.
    if (!_comm_lost_state && connected && _client)
        _show_link_good_banner();
}

void MainWindow::_name_comm_note(const QString &note, const QString &of_read)
{
    // A newer outcome of a read takes the place of its older one.
    for (auto it = _comm_note_reads.begin(); it != _comm_note_reads.end();) {
        if (it.value() == of_read) {
            _comm_notes.removeAll(it.key());
            it = _comm_note_reads.erase(it);
        } else {
            ++it;
        }
    }
    _comm_notes.append(note);
    _comm_note_reads.insert(note, of_read);
}

void MainWindow::_on_panel_read_refusal_ended(const QString &message, HostPanel *sender)
{
    if (!sender || sender != _active_panel || _comm_notes.removeAll(message) == 0)
        return;
    _comm_note_reads.remove(message);
    // The line names only what the module still refuses; with nothing left
    // it is the plain link-good line. A lost link keeps its error line.
    if (_line_names_notes && !_comm_lost_state && connected && _client)
        _show_link_good_banner();
}

void MainWindow::_forget_comm_notes()
{
    _comm_notes.clear();
    _comm_note_reads.clear();
    if (!_line_names_notes)
        return;
    // The line named what the module refused over a good link. Without the
    // notes it says the link is good only while the window believes so.
    if (connected && _client && !_comm_lost_state && !_scan_found_no_link && _link_answer_stands())
        _show_link_good_banner();
    else
        _clear_comm_banner();
}

bool MainWindow::_take_awaits_answer() const
{
    const std::shared_ptr<const WireLedger> ledger = _take_ledger.lock();
    if (!ledger || !_client || _client->wire_ledger() != ledger)
        return false;
    return !ledger->answered_after(_take_floor);
}

void MainWindow::_begin_take_line()
{
    const std::shared_ptr<const WireLedger> ledger = _client ? _client->wire_ledger() : nullptr;
    _take_ledger = ledger;
    _take_floor = ledger ? ledger->newest() : 0;
    _take_cleared_line = _comm_status_label->text().startsWith(link_good_title());
    if (_take_cleared_line)
        _clear_comm_banner();
}

void MainWindow::_take_heard_answer()
{
    if (!std::exchange(_take_cleared_line, false))
        return;
    if (connected && _client && !_comm_lost_state && !_reconnect_running() && _comm_status_label->text().isEmpty()
        && _link_answer_stands())
        _show_link_good_banner();
}

void MainWindow::_show_link_good_banner()
{
    // Nothing answered since the take began: the module it shows has not
    // said it is there.
    if (_take_awaits_answer())
        return;
    if (_comm_notes.isEmpty()) {
        _show_comm_banner(link_good_title(), QString(), BANNER_LEVEL_OK());
        return;
    }
    _show_comm_banner(link_good_title(), _comm_note_details(), BANNER_LEVEL_WARN());
    _line_names_notes = true;
    // The link itself is good: a reconnect is not what the note asks for.
    refresh_btn->setVisible(false);
}

void MainWindow::_on_panel_comm_lost(const QString &msg, HostPanel *sender)
{
    if (sender && _active_panel && sender != _active_panel)
        return;
    const bool panel_comm_down = sender && sender->comm_down();
    const bool test_station = _active_is_test_station();
    // The module refused (or answered what cannot be used) after the panel
    // was taken over a loss kept for it: that is an answer, and it ends the
    // loss as a success would. What follows is a refusal over a link that
    // works, with the one reconnect a refusal gets and no more.
    if (_comm_lost_state && _kept_loss_waits.load() && !_reconnect_running() && !msg.isEmpty() && sender
        && module_answered(sender->comm_failure_kind()) && _kept_loss_answered()) {
        _kept_loss_waits.store(false);
        _comm_lost_state = false;
        _comm_fail_count = 0;
        guarded([&] { _auto_refresh_timer->stop(); });
    }
    if (test_station)
        _comm_lost_state = true;
    const QString module_name = _active_module_name.value_or(QString());
    const bool listed = _ignore_first_panel_error.contains(module_name) && !module_name.isEmpty();
    if (listed && !_panel_error_seen.contains(module_name) && !panel_comm_down) {
        _panel_error_seen.insert(module_name);
        return;
    }
    if (listed && !_panel_error_seen.contains(module_name))
        _panel_error_seen.insert(module_name);

    ++_comm_fail_count;
    // The module answered the poll, only not with what it asked for (it
    // turned the read down, or its answer is not valid): the link works, so
    // the line names that answer (the panel's text) rather than a loss, and
    // the reconnect it gets is the one a refusal gets.
    const CommFailureKind kind = sender ? sender->comm_failure_kind() : CommFailureKind::Silence;
    const bool refused = module_answered(kind) && !msg.isEmpty();
    // A write the module turned down, or answered with what cannot be used,
    // is that write's outcome: it tells nothing of the next poll, so it is
    // never a refusal of the poll kept up, and the reconnect its panel
    // needs to come back is given every time.
    const bool write_answered =
        refused && sender && sender->failed_request() == FailedRequest::Write;
    const bool poll_refused = refused && !write_answered;
    const QString details = msg.isEmpty() ? no_response_text() : msg;
    _reset_comm_counters();
    if (refused) {
        _show_comm_banner(msg, QString(), BANNER_LEVEL_ERROR());
        _line_shows_refusal = true;
    } else {
        _show_comm_banner(link_failure_title(), details, BANNER_LEVEL_ERROR());
        // The link itself failed: no refusal kept up before it says the
        // link works any more, and a refusal after it is a new one.
        _forget_refusal_reconnect();
    }

    auto declare_loss = [this, refused, poll_refused, write_answered, kind] {
        _comm_lost_state = true;
        // Also without an automatic reconnect to arm: a panel that waits
        // for its first answer shows the loss the window now counts.
        _tell_link_view_soon();
        _stop_panel_polling(_active_panel);
        // The module refused the poll, or answered it with what cannot be
        // used, again just after the reconnect made for the first such
        // answer: re-opening a link that works would only go round.
        if (poll_refused && _refusal_kept_up()) {
            _keep_refusal(kind);
            return;
        }
        if (poll_refused)
            _refusal_reconnect_spent = true;
        // A write's reconnect says nothing of the poll: a refusal of the
        // poll after it is a new one, not the one kept up.
        _reconnect_for_write = write_answered;
        _start_auto_refresh(_auto_reconnect_delay_ms);
        if (_conn_desc.isEmpty())
            return;
        if (write_answered)
            _set_device_info_loss(_write_answer_notice(kind), true);
        else if (refused)
            _set_device_info_loss(_module_answer_notice(kind, false), true);
        else
            _show_link_lost_notice();
    };
    if (_comm_lost_state) {
        // A refusal kept up re-opens nothing; the lines name the newest
        // answer to the poll (a write's says nothing of it).
        if (_refusal_kept && (poll_refused || write_answered)) {
            if (poll_refused && kind != _refusal_kept_kind)
                _keep_refusal(kind);
            return;
        }
        // The test station's every report finds the loss declared (its
        // first one declares it): an answer it could not use gets the one
        // reconnect all the same, and no more.
        if (poll_refused && test_station && !_reconnect_due()) {
            if (_refusal_kept_up()) {
                _keep_refusal(kind);
                return;
            }
            _refusal_reconnect_spent = true;
        }
        if (!_auto_refresh_timer->isActive())
            _start_auto_refresh(_auto_reconnect_delay_ms);
        // A real loss where the device line still said the module answers,
        // or still named the link alone (the test station's first report
        // finds the loss declared).
        if (!refused && (_device_info_shows_refusal || !_device_info_shows_loss))
            _show_link_lost_notice();
        return;
    }
    if (panel_comm_down) {
        declare_loss();
        return;
    }
    if (_comm_fail_count < _comm_fail_threshold)
        return;
    const double now = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    if (now - _last_comm_popup_ts < _comm_popup_debounce_s)
        return;
    _last_comm_popup_ts = now;
    declare_loss();
}

void MainWindow::_on_panel_comm_ok(HostPanel *sender)
{
    HostPanel *active = _active_panel;
    if (sender && active && sender != active)
        return;
    if (active && active->comm_down())
        return;
    // The panel was taken while the link counted as lost: a word of its
    // own with no answer on the wire since (its looks at the attach, a
    // setting it changed) ends nothing. The first answer does.
    if (_kept_loss_waits.load() && !_kept_loss_answered())
        return;
    // A closed link carries no answers: what the panel heard was answered
    // before it closed (a poll's result comes from the worker's thread, the
    // closure's notice from the link's, and may come after it). The loss
    // stands, and so does the automatic reconnect that follows it, which a
    // scan pressed meanwhile waits for; the panel goes back offline.
    if (connected && _client && !_client->is_connected()) {
        _put_panel_back_offline(active);
        return;
    }
    // Nor does a word of the panel's after the newest request on the wire
    // went unanswered: the line waits for the next answer.
    if (connected && _client && !_link_answer_stands()) {
        _await_answer_for_good();
        return;
    }
    // No end of a refusal kept up: a poll of several reads tells of its
    // first answer while the read the module refuses is still to come, so
    // the refusal after it is the same one. Time since the reconnect alone
    // tells a later refusal from it (_refusal_kept_up).
    bool should_resume_polling = false;
    if (_comm_lost_state && !_refresh_busy && active && connected && _client)
        should_resume_polling = !active->is_polling();
    if (should_resume_polling && !_resuming_active_panel) {
        const QScopedValueRollback<bool> resuming(_resuming_active_panel, true);
        // A panel that came back by itself still has its client, its worker
        // and its configuration: its polls are all it lacks. Reading the
        // configuration again here would, for a module that refuses one of
        // those reads, start the whole round again at once. Whether they
        // run now is then the panel's own rule: one that leaves them resting
        // (a dialog of its own holds them until it closes, they feed a page
        // not shown) gets no refresh, which would restart what the dialog
        // holds and clear the notes of the link line.
        if (active->holds_live_worker())
            guarded([&] { active->resume_polling(); });
        else
            guarded([&] { _resume_active_panel_polling(); });
    }
    _mark_comm_ok();
}

void MainWindow::_put_panel_back_offline(HostPanel *panel)
{
    if (!panel)
        return;
    // Once the panel's own report has run its course: it may still paint
    // what it took for the outage's end.
    QTimer::singleShot(0, this, [this, p = QPointer<HostPanel>(panel)] {
        if (!p || p != _active_panel || p->comm_down() || _reconnect_running() || !connected || !_client ||
            _client->is_connected())
            return;
        // Where the window has not declared the loss yet (the closure's
        // notice is still on its way), the panel's report declares it.
        const QScopedValueRollback<bool> retold(_panel_loss_retold, _comm_lost_state);
        const QString why = link_failure_sentence({.why = SL("Not connected")},
                                                  _conn_desc.isEmpty() ? _client->describe() : _conn_desc);
        guarded([&] { p->dialog_found_no_link(why); });
    });
}

QString MainWindow::_comm_note_details() const
{
    // Inside the line each note reads on from "Communication OK: " or from
    // the note before it.
    QStringList parts;
    for (const QString &note : _comm_notes) {
        if (note.size() > 1 && note.at(0).isUpper() && note.at(1).isLower())
            parts.append(note.at(0).toLower() + note.mid(1));
        else
            parts.append(note);
    }
    return parts.join(SL("; "));
}

bool MainWindow::_link_answer_stands() const
{
    const std::shared_ptr<const WireLedger> ledger = _client ? _client->wire_ledger() : nullptr;
    if (!ledger)
        return true;
    const int run = ledger->run_now();
    return run == 0 || _silences_passed_over(ledger, ledger->newest(), run);
}

bool MainWindow::_silences_passed_over(const std::shared_ptr<const WireLedger> &ledger, quint64 newest,
                                       int run) const
{
    // The answer before the run is what stands: with none, nothing said
    // the module is there.
    if (run <= 0 || newest <= static_cast<quint64>(run))
        return false;
    std::lock_guard<std::mutex> guard(_passed_over_mutex);
    for (int i = 0; i < run; ++i) {
        const quint64 seq = newest - static_cast<quint64>(i);
        const bool passed = std::any_of(_passed_over.begin(), _passed_over.end(), [&](const PassedOver &p) {
            return p.seq == seq && p.ledger.lock() == ledger;
        });
        if (!passed)
            return false;
    }
    return true;
}

void MainWindow::_show_silence_on_line()
{
    // Only the link-good line stops being true at a silence: a loss, a
    // reconnect, a scan's outcome and a refusal's words say their own.
    // Answered meanwhile, the line stays.
    if (!connected || !_client || _comm_lost_state || _reconnect_running() || _link_answer_stands())
        return;
    if (!_comm_status_label->text().startsWith(link_good_title()))
        return;
    _await_answer_for_good();
}

void MainWindow::_await_answer_for_good()
{
    _wait_for_next_answer();
    // A loss that stands keeps its own lines and its reconnect.
    if (_comm_lost_state || _reconnect_running())
        return;
    _good_awaited = true;
    _show_waiting_banner();
    // Answered meanwhile: the answer's own word may have found nothing to
    // end yet.
    if (_link_answer_stands())
        QTimer::singleShot(0, this, [this] { _end_kept_loss_on_answer(); });
}

void MainWindow::_show_waiting_banner()
{
    _clear_comm_banner();
    int tx = 0, rx = 0;
    {
        std::lock_guard<std::mutex> guard(_counter_mutex);
        tx = _comm_tx_count;
        rx = _comm_rx_count;
    }
    QString msg = SL("Waiting for the module: the last request on the link went unanswered");
    if (tx != 0 || rx != 0)
        msg = SL("%1    %2").arg(msg, _comm_counter_text());
    _comm_status_label->setText(msg);
}

bool MainWindow::_identification_silence_is_loss(const ModbusResult &failed) const
{
    if (!failed.is_timeout() || failed.wire_seq == 0 || !_client)
        return false;
    const std::shared_ptr<const WireLedger> ledger = _client->wire_ledger();
    if (!ledger)
        return false;
    return ledger->run_ending_at(failed.wire_seq).value_or(0) >= HostPanel::SILENCES_TO_LOSS;
}

void MainWindow::_declare_loss_for_active_panel(const QString &why)
{
    if (!connected || !_client)
        return;
    // Nothing unasked goes out from here on: the door closes at the
    // silence that made the loss.
    if (const std::shared_ptr<LinkDoor> door = _client->link_door(); door && !door->closed()) {
        const std::shared_ptr<const WireLedger> ledger = _client->wire_ledger();
        door->close(ledger ? ledger->newest() : 0, why);
    }
    // The panel taken declares it by its own count, as its own requests'
    // silences would, and its word reaches the window at once.
    if (HostPanel *active = _active_panel) {
        if (!active->comm_down())
            guarded([&] { active->dialog_found_no_link(why); });
    }
    // A refusal kept (or just ended by the scan or the take that asked
    // here) counts the link lost while the module answers, and the lines
    // say it answers: these silences in a row are the loss of the link
    // itself, told and reconnected as any.
    const bool lines_say_it_answers = _device_info_shows_refusal || _line_shows_refusal;
    if ((_comm_lost_state && !lines_say_it_answers) || _reconnect_running())
        return;
    if (lines_say_it_answers)
        _forget_refusal_reconnect();
    // No panel to tell it (a scan found none), or its word did not come:
    // the window declares the loss itself.
    _comm_lost_state = true;
    _good_awaited = false;
    _kept_loss_waits.store(false);
    _tell_link_view_soon();
    _stop_panel_polling(_active_panel);
    _show_comm_banner(link_failure_title(), no_response_text(), BANNER_LEVEL_ERROR());
    _start_auto_refresh(_auto_reconnect_delay_ms);
    _show_link_lost_notice();
}

void MainWindow::_mark_comm_ok()
{
    // Only an answer says the link is good: where the newest request on
    // the wire went unanswered, the next answer says it.
    if (connected && _client && !_link_answer_stands()) {
        _await_answer_for_good();
        return;
    }
    _good_awaited = false;
    _comm_fail_count = 0;
    if (_comm_lost_state)
        _tell_link_view_soon();
    _comm_lost_state = false;
    _kept_loss_waits.store(false);
    guarded([&] { _auto_refresh_timer->stop(); });
    _end_refusal_probe();
    if (connected && _client) {
        _show_link_good_banner();
        // The link is good again, whoever noticed it first (the panel or a
        // refresh): the line shows the link and the module as before the loss.
        if (_device_info_shows_loss)
            _set_device_info(_device_info_text.isEmpty() ? SL("Connected: %1").arg(_conn_desc) : _device_info_text);
        if (_scan_found_no_link) {
            _scan_found_no_link = false;
            if (stack->currentWidget() == welcome_page)
                _set_default_welcome_text();
            detected_module_label->setText(idle_detected_text());
        }
        // A page that names what comes next for the link says it anew.
        if (_welcome_words)
            guarded([&] { welcome_page->setText(_welcome_words()); });
        if (_label_shows_scan_not_run) {
            _label_shows_scan_not_run = false;
            if (_active_panel && stack->currentWidget() == _active_panel.data() && _active_module_name
                && _active_unit_id)
                detected_module_label->setText(_display_text(*_active_module_name, *_active_unit_id));
        }
        // The link came back before the automatic reconnect a scan waited
        // for could start (the panel heard the module): no reconnect is to
        // come, so the scan runs now, once the caller is done (this may be
        // served inside the panel's own report). A reconnect that brings
        // the link back runs it itself, right after this.
        // The identification a choice could not read over the loss it met
        // goes out with the answer that ended it (a reconnect reads its own).
        if (_owed_identification && !_reconnect_running()) {
            const OwedIdentification owed = *std::exchange(_owed_identification, std::nullopt);
            QTimer::singleShot(0, this, [this, owed] {
                if (owed.generation != _choice_generation || !connected || !_client || _comm_lost_state ||
                    _reconnect_running() || !_active_panel || _active_panel->module_key() != owed.key)
                    return;
                const AskedRequest chosen_by_hand;
                _update_device_info_for_selection(owed.unit_id, owed.name);
            });
        }
        if (_scan_after_reconnect && !_reconnect_running()) {
            QTimer::singleShot(0, this, [this] {
                if (!_reconnect_due() && connected && _client && !_comm_lost_state)
                    _end_scan_wait(QString());
            });
        }
        // The panel taken while the link was in doubt shows its online
        // look with this answer.
        if (HostPanel *active = _active_panel)
            guarded([&] { active->host_heard_answer(); });
    } else {
        _clear_comm_banner();
    }
}

void MainWindow::_paint_widgets_now(std::initializer_list<QWidget *> widgets)
{
    if (!isVisible())
        return;
    for (QWidget *w : widgets)
        if (w && w->isVisible())
            w->repaint();
}

void MainWindow::_set_device_info(const QString &text)
{
    _device_info_text = text;
    _device_info_shows_loss = false;
    _device_info_shows_refusal = false;
    device_info_label->setText(text);
}

void MainWindow::_set_device_info_loss(const QString &text, bool refusal)
{
    _device_info_shows_loss = true;
    _device_info_shows_refusal = refusal;
    device_info_label->setText(text);
}

bool MainWindow::_run_off_window(std::function<void()> work, std::function<void()> then)
{
    const std::shared_ptr<LinkBridge> bridge = bridge_of(this);
    {
        std::lock_guard<std::mutex> guard(bridge->mutex);
        ++bridge->running;
    }
    try {
        std::thread([bridge, work = std::move(work), then = std::move(then)]() mutable {
            guarded(work);
            // The window goes on from here when its loop comes to it; a
            // window that has gone, or is closing, has nothing to go on with.
            bridge->post([then = std::move(then)](MainWindow *w) {
                if (!w->_is_closing && then)
                    then();
            });
            std::lock_guard<std::mutex> guard(bridge->mutex);
            --bridge->running;
            bridge->idle.notify_all();
        }).detach();
    } catch (...) {
        std::lock_guard<std::mutex> guard(bridge->mutex);
        --bridge->running;
        bridge->idle.notify_all();
        return false;
    }
    return true;
}

void MainWindow::_judge_request_on_wire(HostPanel *never_attached, std::function<void(bool)> then)
{
    const std::shared_ptr<LinkDoor> door = _client ? _client->link_door() : nullptr;
    const std::shared_ptr<LinkTurn> turn = request_lock_of(_client);
    if (!door || !turn) {
        then(false);
        return;
    }
    // A silence judged already made the loss; the panel's word of it may
    // still be on its way (it follows the worker's step). Once the window
    // holds the loss it decides itself what a scan waits for.
    if (door->closed()) {
        then(!_comm_lost_state);
        return;
    }
    // From here the panels' workers send nothing nobody asked for: the
    // rest of a step (a read of it already waiting in line), the next
    // poll, a timed read; what the engineer presses meanwhile still goes
    // out. Told here, on the window thread, before anything waits for the
    // link's turn: the thread below holds the turn for no one but itself.
    QList<QPointer<HostPanel>> stopped;
    for (HostPanel *panel : std::as_const(panels))
        stopped.append(panel);
    if (auto *current = qobject_cast<HostPanel *>(stack ? stack->currentWidget() : nullptr);
        current && !stopped.contains(current))
        stopped.append(current);
    for (const QPointer<HostPanel> &panel : std::as_const(stopped)) {
        if (!panel || panel == never_attached)
            continue;
        if (auto *worker = qobject_cast<PanelWorkerBase *>(panel->worker()))
            worker->hold_unpressed_requests();
        else
            guarded([&] { panel->stop_worker_requests(); });
        _stop_panel_polling(panel);
    }
    // In line behind the request on the wire and its gap, as any request of
    // the window waits: a silence keeps the turn until it is judged, so the
    // turn given means that request has its outcome, and the door says
    // whether it made the loss. The worker that sent it speaks for no panel
    // now (it was told to stop): where its silence is the second in a row
    // on the wire, the door closes at it here, as the worker would have.
    struct Judged {
        std::mutex mutex;
        bool got_turn = false;
        bool closed_then = false;
    };
    const auto judged = std::make_shared<Judged>();
    const std::shared_ptr<const WireLedger> ledger = _client->wire_ledger();
    const quint64 floor = ledger ? ledger->newest() : 0;
    const quint64 generation = _choice_generation;
    const auto bound = turn_wait_bound(_client->timeout_s(), _client->retries(), _get_modbus_min_gap_s());
    const QPointer<HostPanel> spared(never_attached);
    const bool lost_before = _comm_lost_state;
    const bool started = _run_off_window(
        [judged, door, turn, ledger, floor, bound] {
            std::unique_lock<LinkTurn> held(*turn, std::defer_lock);
            const bool got = held.try_lock_for(bound);
            bool closed = door->closed();
            if (got && !closed && ledger) {
                const quint64 newest = ledger->newest();
                if (newest > floor && ledger->run_now() >= HostPanel::SILENCES_TO_LOSS) {
                    door->close(newest, SL("the module did not answer the panel's poll"));
                    closed = true;
                }
            }
            std::lock_guard<std::mutex> guard(judged->mutex);
            judged->got_turn = got;
            judged->closed_then = closed;
        },
        [this, judged, door, generation, spared, lost_before, then] {
            bool got = false;
            bool closed_then = false;
            {
                std::lock_guard<std::mutex> guard(judged->mutex);
                got = judged->got_turn;
                closed_then = judged->closed_then;
            }
            if (generation != _choice_generation || !connected || !_client) {
                then(door->closed());
                return;
            }
            if (!got) {
                then(door->closed());
                return;
            }
            // The worker's word of its silence (queued ahead of this) may
            // have made the loss by the panel's own count meanwhile.
            if (closed_then || door->closed() || (_comm_lost_state && !lost_before)) {
                then(true);
                return;
            }
            // The detach itself (dialogs closing, maybe a box) comes once
            // the request on the wire is judged.
            _detach_all_panels(spared.data());
            then(false);
        });
    if (!started)
        then(door->closed());
}

void MainWindow::_scan_after_loss_judged(int tries, quint64 generation)
{
    if (!connected || !_client || generation != _choice_generation)
        return;
    if (_reconnect_due()) {
        _scan_after_reconnect = true;
        return;
    }
    // The door closed at a silence whose word has not reached the window
    // yet: it comes once the worker's step has ended. Should it not come
    // (the panel that heard it was let go of), the window declares the
    // loss itself, and the scan waits for the reconnect it brings.
    const std::shared_ptr<LinkDoor> door = _client->link_door();
    if (door && door->closed() && !_comm_lost_state) {
        if (tries < kScanLossWordTries) {
            QTimer::singleShot(kScanLossWordPollMs, this,
                               [this, tries, generation] { _scan_after_loss_judged(tries + 1, generation); });
            return;
        }
        _declare_loss_for_active_panel(no_response_text());
        if (_reconnect_due()) {
            _scan_after_reconnect = true;
            return;
        }
    }
    scan_modules();
}

bool MainWindow::_reconnect_due() const
{
    return _reconnect_running() || (_auto_refresh_timer && _auto_refresh_timer->isActive());
}

QString MainWindow::_link_next_step() const
{
    // Reconnect is greyed and F5 does nothing while a reconnect runs, and
    // the automatic one needs no press: only a window that waits for the
    // engineer asks for one.
    if (_reconnect_running())
        return SL("The window is re-opening the link now.");
    if (_reconnect_due())
        return SL("The window reconnects automatically.");
    if (!connected || !_client)
        return SL("Press F2 to connect.");
    return SL("Press F5 or Reconnect to restore it.");
}

void MainWindow::_show_link_lost_notice()
{
    if (_conn_desc.isEmpty())
        return;
    _set_device_info_loss(SL("Link lost: %1. %2").arg(_conn_desc, _link_next_step()));
}

void MainWindow::_show_reconnect_notice()
{
    // With no link to re-open the banner says so; the line keeps what it said.
    if (_conn_desc.isEmpty() || !connected || !_client)
        return;
    // Whatever the line said of the link (lost, refused, a reconnect that
    // failed, or the module it named), the link is closed and opened again
    // now: the module's own words come back with the link.
    _set_device_info_loss(SL("Reconnecting: %1. %2").arg(_conn_desc, _link_next_step()));
}

void MainWindow::_show_link_failed_banner()
{
    // The window still holds the link (Disconnect beside it), which failed:
    // the lost link's words, with whether it comes back by itself.
    _show_comm_banner(link_failure_title(),
                      link_state_words(LinkState::Lost, {.auto_reconnect = _reconnect_due()}).text,
                      BANNER_LEVEL_ERROR());
    _line_shows_scan_no_link = true;
}

void MainWindow::_show_comm_banner(const QString &title, const QString &details, const QString &level)
{
    int tx = 0, rx = 0;
    {
        std::lock_guard<std::mutex> guard(_counter_mutex);
        tx = _comm_tx_count;
        rx = _comm_rx_count;
    }
    _line_names_notes = false;
    _line_shows_scan_no_link = false;
    _line_shows_refusal = false;
    const QString suffix = (tx != 0 || rx != 0) ? _comm_counter_text() : QString();
    QString msg = details.isEmpty() ? title : SL("%1: %2").arg(title, details);
    if (!suffix.isEmpty())
        msg = SL("%1    %2").arg(msg, suffix);
    _comm_status_label->setText(msg);

    QString frame_bg, frame_border, text_color;
    if (level == BANNER_LEVEL_OK()) {
        frame_bg = SL("#e7f6ec");
        frame_border = SL("#4caf50");
        text_color = SL("#1b5e20");
    } else if (level == BANNER_LEVEL_WARN()) {
        frame_bg = SL("#fff7e0");
        frame_border = SL("#f0a500");
        text_color = SL("#6d4c00");
    } else {
        frame_bg = SL("#fdecea");
        frame_border = SL("#d93025");
        text_color = SL("#8e1c1c");
    }
    _comm_banner->setStyleSheet(
        SL("QFrame#commBanner { background-color: %1; border: 1px solid %2; border-radius: 6px; }")
            .arg(frame_bg, frame_border));
    _comm_status_label->setStyleSheet(SL("QLabel { color: %1; border: none; font-weight: bold; }").arg(text_color));
    refresh_btn->setVisible(level != BANNER_LEVEL_OK());
}

// ---------------------------------------------------------------- panel polling control

void MainWindow::_stop_panel_polling(HostPanel *panel)
{
    if (!panel)
        return;
    guarded([&] { panel->stop_polling(); });
}

void MainWindow::_soft_detach_panel_keep_ui(HostPanel *panel, AttachmentEnd why)
{
    if (!panel)
        return;
    // Told first: the shutdown below ends the attachment too, without a reason.
    guarded([&] { panel->end_attachment(why); });
    guarded([&] { _stop_panel_polling(panel); });
    guarded([&] { _shutdown_panel_thread_fast(panel); });
    guarded([&] { panel->forget_client(); });
}

void MainWindow::_resume_active_panel_polling()
{
    HostPanel *panel = _active_panel;
    if (!panel || !connected || !_client)
        return;
    const int unit_id = device_id_spin->value();
    int poll_ms = _active_poll_ms.value_or(0);
    if (poll_ms == 0)
        poll_ms = _poll_ms_from_prefs();
    const QString mode = current_mode;

    bool resumed = false;
    _forget_comm_notes();
    try {
        resumed = panel->refresh(_client, unit_id, mode, poll_ms);
    } catch (...) {
        resumed = false;
    }
    if (!resumed) {
        // Restarting the timer helps only when the panel still holds a client.
        try {
            panel->resume_polling();
            resumed = panel->is_polling();
        } catch (...) {
        }
    }
    if (!resumed) {
        try {
            panel->attach_client(_client, unit_id, mode, poll_ms);
        } catch (...) {
            return;
        }
    }
    _hook_panel_comm_lost(panel);
}

// ---------------------------------------------------------------- refresh and reconnect

HostServices::LinkView MainWindow::link_view() const
{
    LinkView view;
    view.holds_link = connected && _client;
    // From the press until the probe is answered and the panel is handed
    // the link again, the link counts as lost.
    view.reopening = _reconnect_running();
    // While the link is re-opened it counts as lost too (the reconnect's
    // own count starts afresh meanwhile).
    view.counts_lost = _comm_lost_state || view.reopening;
    view.taking = _takes_under_way > 0;
    // The automatic reconnect follows this loss: it waits on its timer (a
    // loss or a failed reconnect armed it) or runs. A window that is to
    // reconnect by itself but has nothing armed (a scan found the link
    // ended, a refusal kept up) waits for the engineer, as its own lines say.
    view.auto_reconnect = stored_flag(_last_conn_prefs, prefkey::keep_panel_connected()) && _reconnect_due();
    return view;
}

void MainWindow::_tell_link_view()
{
    if (_link_view_hold > 0 || _is_closing)
        return;
    const LinkView now = link_view();
    if (now.holds_link == _told_link_view.holds_link && now.reopening == _told_link_view.reopening &&
        now.auto_reconnect == _told_link_view.auto_reconnect && now.counts_lost == _told_link_view.counts_lost &&
        now.taking == _told_link_view.taking)
        return;
    _told_link_view = now;
    // The window's own page that names what comes next for the link.
    if (_welcome_words)
        guarded([&] { welcome_page->setText(_welcome_words()); });
    // Every panel the window keeps: a panel let go of may still show a
    // dialog whose line names the link's state.
    QList<QPointer<HostPanel>> told;
    for (HostPanel *panel : std::as_const(panels))
        told.append(panel);
    if (_active_panel && !told.contains(_active_panel))
        told.append(_active_panel);
    for (const QPointer<HostPanel> &panel : std::as_const(told)) {
        if (panel)
            guarded([&] { panel->host_link_view_changed(); });
    }
}

void MainWindow::_tell_link_view_soon()
{
    if (_link_view_check_posted)
        return;
    _link_view_check_posted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            _link_view_check_posted = false;
            _tell_link_view();
        },
        Qt::QueuedConnection);
}

void MainWindow::_on_refresh_clicked()
{
    if (_refresh_busy)
        return;
    _refresh_start_pending = true;
    // The reconnect's hand-over reads the identification itself.
    _owed_identification.reset();
    // The reconnect the automatic one waited to start is this one.
    guarded([&] { _auto_refresh_timer->stop(); });
    // From the press on, every line that names the link's state says it is
    // being re-opened.
    _tell_link_view();
    // A refusal kept up ends with it; should the module still refuse the
    // poll after it, the refusal is kept again at once.
    _end_refusal_probe();
    guarded([&] { refresh_btn->setEnabled(false); });
    _refresh_cancel_requested = false;
    _after_refresh_cancel_action = nullptr;
    _comm_lost_state = false;
    _comm_fail_count = 0;
    // The reconnect's outcome is the word on the link now, whatever panel
    // was taken while it counted as lost.
    _kept_loss_waits.store(false);
    ++_refresh_attempts;
    _show_comm_banner(refresh_title(), SL("Attempt %1: re-opening the link.").arg(_refresh_attempts),
                      BANNER_LEVEL_WARN());
    _show_reconnect_notice();
    _paint_widgets_now({_comm_banner, device_info_label});
    if (_active_panel)
        guarded([&] { _soft_detach_panel_keep_ui(_active_panel); });
    _paint_widgets_now({stack->currentWidget()});
    // A disconnect in the meantime took the reconnect along.
    QTimer::singleShot(200, this, [this] {
        if (_refresh_start_pending)
            _do_refresh_reconnect();
    });
}

void MainWindow::_start_auto_refresh(int delay_ms)
{
    if (!stored_flag(_last_conn_prefs, prefkey::keep_panel_connected()))
        return;
    if (!connected)
        return;
    guarded([&] {
        _auto_refresh_timer->stop();
        _auto_refresh_timer->start(delay_ms);
    });
}

void MainWindow::_on_auto_refresh_timeout()
{
    if (!stored_flag(_last_conn_prefs, prefkey::keep_panel_connected()) || _refresh_busy || !connected)
        return;
    _on_refresh_clicked();
}

int MainWindow::_refresh_guard_interval_ms() const
{
    const int timeout_ms =
        std::max(0, stored_int_or(_last_conn_prefs, prefkey::timeout_ms(), prefs_defaults::TIMEOUT_MS));
    int attempts = _refresh_ping_attempts == 0 ? 3 : std::max(1, _refresh_ping_attempts);
    int retries = 0;
    guarded([&] {
        if (_client)
            retries = std::max(0, _client->retries());
    });
    const double gap_ms = _get_modbus_min_gap_s() * 1000.0;
    // close + settle + connect + every ping with its pause, and a margin.
    const double work_ms = 500.0 + 1000.0 + (timeout_ms + 500.0)
                           + attempts * (double(timeout_ms) * (retries + 1) + gap_ms + 200.0) + 1500.0;
    const double guard = std::max<double>(_refresh_guard_ms > 0 ? _refresh_guard_ms : 8000, work_ms);
    return static_cast<int>(std::min(guard, double(INT_MAX / 2)));
}

void MainWindow::_do_refresh_reconnect()
{
    // The kept refusal's probe still out would meet the link being closed
    // and opened again: the reconnect starts once it has reported back.
    if (_refusal_probe_job) {
        _refresh_waits_for_probe = true;
        return;
    }
    _refresh_start_pending = false;
    if (_refresh_busy)
        return;
    _refresh_client_snapshot = _client;
    _refresh_busy = true;
    _tell_link_view();
    _show_reconnect_notice();
    const int refresh_gen = ++_refresh_generation;
    guarded([&] { _refresh_guard_timer->start(_refresh_guard_interval_ms()); });
    const int unit_id = device_id_spin->value();
    const bool has_live_client = connected && _client;

    _show_comm_banner(refresh_title(),
                      has_live_client ? SL("Re-opening the link and asking unit %1 for an answer.").arg(unit_id)
                                      : SL("There is no open link to re-open."),
                      BANNER_LEVEL_WARN());
    _paint_widgets_now({_comm_banner, device_info_label});

    // Everything the worker needs is copied now; it never reads the window.
    auto job = std::make_shared<RefreshJob>();
    job->client = _client;
    const QString desc = _conn_desc;
    const double timeout_s =
        stored_int_or(_last_conn_prefs, prefkey::timeout_ms(), prefs_defaults::TIMEOUT_MS) / 1000.0;
    const int ping_attempts = _refresh_ping_attempts == 0 ? 3 : std::max(1, _refresh_ping_attempts);

    auto work = [job, desc, timeout_s, ping_attempts, unit_id, refresh_gen]() -> LinkJobReport {
        RefreshResult res;
        const ModbusClientPtr client = job->client;
        try {
            if (client) {
                client->close();
                if (job->pause(1.0)) {
                    // Requests wait while the transport comes back, rather than
                    // going out on a half-open link.
                    if (auto lock = request_lock_of(client)) {
                        std::lock_guard<LinkTurn> guard(*lock);
                        client->connect();
                    } else {
                        client->connect();
                    }
                }
                if (job->must_close.load())
                    client->close();
            }
            if (job->cancel.load()) {
                res.cancelled = true;
            } else {
                res.link_desc = desc;
                if (client) {
                    res.link_ok = true;
                    res.link_client = client;
                    res.client_reused = true;
                }
                if (job->cancel.load()) {
                    res.cancelled = true;
                } else if (res.link_ok) {
                    for (int attempt = 0; attempt < ping_attempts; ++attempt) {
                        if (job->cancel.load()) {
                            res.cancelled = true;
                            break;
                        }
                        res.ping_count = attempt + 1;
                        // The device address register answers on every module.
                        // The probe is what finds the link again: it goes
                        // out where the loss holds everything else back.
                        const AskedRequest probe;
                        const ModbusResult r = client->read_holding_registers(100, 1, unit_id);
                        res.last_answered = r.is_answer();
                        if (r.is_ok()) {
                            res.ping_ok = true;
                            res.link_failure = {};
                            break;
                        }
                        res.link_failure = link_failure_of(*client, r);
                        if (comm_failure_kind(r) == CommFailureKind::InvalidAnswer) {
                            ++res.invalid_answers;
                            res.invalid_reason = r.describe();
                        }
                        // A refusal is the module's own word and comes again
                        // the same: it is there, and asking on tells nothing
                        // more. (An answer that cannot be used may be a frame
                        // spoilt on its way: the next attempt may be whole.)
                        if (r.is_exception()) {
                            ++res.refused_answers;
                            res.refusal_reason = r.describe();
                            break;
                        }
                        if (attempt < ping_attempts - 1)
                            job->pause(0.2);
                    }
                }
            }
        } catch (const std::exception &e) {
            res.error_text = QString::fromUtf8(e.what());
        }
        // A disconnect while we worked: nothing we opened may stay open.
        if (job->must_close.load() && client)
            guarded([&] { client->close(); });
        return [refresh_gen, res, timeout_s, unit_id](MainWindow *w) {
            w->_finish_refresh(refresh_gen, res, timeout_s, unit_id);
        };
    };
    RefreshResult not_started;
    if (!start_link_job(this, job, std::move(work), &not_started.error_text)) {
        QTimer::singleShot(0, this, [this, refresh_gen, not_started, timeout_s, unit_id] {
            _finish_refresh(refresh_gen, not_started, timeout_s, unit_id);
        });
    }
}

void MainWindow::_cancel_running_refresh(bool release_client)
{
    for (const auto &job : _refresh_jobs)
        job->stop(release_client);
}

void MainWindow::_on_refresh_guard_timeout()
{
    if (!_refresh_busy)
        return;
    const LinkViewHold told(this);
    ++_refresh_generation;
    _refresh_busy = false;
    guarded([&] { refresh_btn->setEnabled(true); });
    _refresh_cancel_requested = false;
    _after_refresh_cancel_action = nullptr;
    if (_refresh_client_snapshot)
        _client = _refresh_client_snapshot;
    if (!_client)
        connected = false;
    _refresh_client_snapshot.reset();
    const int unit_id = device_id_spin->value();
    const QString label = connection_mode_label(current_mode);
    _keep_panel_after_refresh_failure(unit_id, SL("The reconnect over %1 took too long.").arg(label));
    _show_comm_banner(SL("Reconnect timed out"),
                      SL("The link over %1 did not come back in time.").arg(label), BANNER_LEVEL_ERROR());
    if (!_scan_waits_past_failure(false))
        _end_scan_wait(SL("The link over %1 did not come back in time.").arg(label));
}

void MainWindow::_finish_refresh(int refresh_gen, const RefreshResult &result, double timeout_s, int unit_id)
{
    // The panels hear of the reconnect's end once the active one holds the
    // link again (or is kept on screen without it), not as the reconnect
    // is cleared.
    const LinkViewHold told(this);
    // A refresh that was superseded: close only what is no longer the window's link.
    if (refresh_gen != _refresh_generation) {
        if (result.link_client && result.link_client != _client)
            guarded([&] { result.link_client->close(); });
        guarded([&] { refresh_btn->setEnabled(!_refresh_busy); });
        return;
    }

    if (_refresh_guard_timer->isActive())
        _refresh_guard_timer->stop();
    _refresh_busy = false;
    UiCallback pending_action = std::move(_after_refresh_cancel_action);
    _after_refresh_cancel_action = nullptr;
    _refresh_cancel_requested = false;
    const ModbusClientPtr snapshot_client = _refresh_client_snapshot;
    guarded([&] { refresh_btn->setEnabled(true); });

    auto restore_snapshot_client = [&] {
        if (snapshot_client) {
            _client = snapshot_client;
            connected = true;
        } else {
            _client.reset();
            connected = false;
        }
    };
    auto close_link_client = [&] {
        if (result.link_client)
            guarded([&] { result.link_client->close(); });
    };
    auto fail = [&](const QString &reason, const QString &title, const QString &details, const QString &level) {
        _refresh_client_snapshot.reset();
        _keep_panel_after_refresh_failure(unit_id, reason);
        _show_comm_banner(title, details, level);
        // The automatic reconnect goes on: the scan waits for its next
        // attempt, within its bound.
        if (!_scan_waits_past_failure(bool(pending_action)))
            _end_scan_wait(details, bool(pending_action));
        if (pending_action)
            pending_action();
    };

    if (!result.error_text.isEmpty()) {
        close_link_client();
        restore_snapshot_client();
        fail(SL("The reconnect failed with an error."), SL("Reconnect failed"), result.error_text, BANNER_LEVEL_ERROR());
        return;
    }
    if (result.cancelled) {
        close_link_client();
        restore_snapshot_client();
        fail(SL("The reconnect was stopped."), SL("Reconnect stopped"),
             SL("The reconnect was stopped before it finished."), BANNER_LEVEL_WARN());
        return;
    }
    if (!result.link_ok || !result.link_client) {
        close_link_client();
        restore_snapshot_client();
        fail(SL("There is no link to re-open."), SL("Reconnect failed"),
             SL("There is no link to re-open. Press F2 to connect."), BANNER_LEVEL_ERROR());
        return;
    }
    // The unit answered the probe, only not with the register's value: it
    // turned the read down, or its answer cannot be used. The link is open
    // and the module is there, so the reconnect has found it, as an
    // answered probe would; closing and opening the link again would only
    // meet the same answer.
    const bool probe_answered = !result.ping_ok && result.client_reused && result.link_failure.is_empty() &&
                                result.last_answered &&
                                result.refused_answers + result.invalid_answers > 0;
    if (!result.ping_ok && !probe_answered) {
        if (result.client_reused) {
            _client = result.link_client;
            connected = true;
        } else {
            close_link_client();
            restore_snapshot_client();
        }
        if (!result.link_failure.is_empty()) {
            // Nothing answered because there was no link to answer on: say
            // what the link said, not that the unit kept quiet.
            const QString desc = !result.link_desc.isEmpty() ? result.link_desc
                                 : result.link_client      ? result.link_client->describe()
                                                           : connection_mode_label(current_mode);
            const LinkFailure &f = result.link_failure;
            fail(f.on_open ? SL("Could not connect: %1").arg(f.why) : SL("The link failed: %1").arg(f.why),
                 SL("Reconnect failed"), link_failure_sentence(f, desc), BANNER_LEVEL_ERROR());
            return;
        }
        const QString attempts = result.ping_count == 1 ? SL("1 attempt") : SL("%1 attempts").arg(result.ping_count);
        if (result.invalid_answers > 0) {
            // The unit was there for a moment: what it answered is the
            // word on it, not a silence it never kept throughout.
            const QString answers = result.invalid_answers == 1 ? SL("1 answer")
                                                                : SL("%1 answers").arg(result.invalid_answers);
            const QString then = result.last_answered ? QString() : SL(", then no answer");
            fail(SL("Unit %1 gave no valid answer (%2): %3 not valid (%4)%5.")
                     .arg(unit_id)
                     .arg(attempts, answers, result.invalid_reason, then),
                 SL("Answer not valid"),
                 SL("The link is open, but unit %1 gave no valid answer to the read of its address register after "
                    "%2: %3 not valid (%4)%5.")
                     .arg(unit_id)
                     .arg(attempts, answers, result.invalid_reason, then),
                 BANNER_LEVEL_ERROR());
            return;
        }
        fail(SL("Unit %1 did not answer (%2).").arg(unit_id).arg(attempts),
             SL("No answer"),
             SL("The link is open, but unit %1 did not answer after %2.").arg(unit_id).arg(attempts),
             BANNER_LEVEL_ERROR());
        return;
    }

    _client = result.link_client;
    connected = true;
    _refresh_client_snapshot.reset();
    _conn_desc = result.link_desc;
    connect_btn->setText(connected_connect_text());
    connect_btn->setStyleSheet(connected_connect_style());
    guarded([&] {
        _client->set_timeout_s(timeout_s);
        _client->set_retries(0);
    });
    _mark_comm_ok();
    // The reconnect given to a refusal is over: a refusal soon after it is
    // the same one, kept up. A reconnect whose own read the module turned
    // down (or answered with what cannot be used) is that reconnect,
    // whatever the loss before it was: should the panel's poll be answered
    // so too, the refusal is kept at once.
    if (probe_answered) {
        _refusal_reconnect_spent = true;
        _refusal_reconnect_clock.start();
    } else if (_refusal_reconnect_spent && !_reconnect_for_write) {
        _refusal_reconnect_clock.start();
    }
    _reconnect_for_write = false;
    const QString ts = QTime::currentTime().toString(SL("HH:mm:ss"));
    // The good word stands only where the newest request was answered (a
    // worker's request after the probe may have drawn a silence).
    const bool heard_good = !_good_awaited && !_comm_lost_state;
    if (!probe_answered && heard_good)
        _show_comm_banner(link_good_title(), SL("link restored at %1").arg(ts), BANNER_LEVEL_OK());
    HostPanel *panel = _active_panel;
    if (panel) {
        _active_unit_id = unit_id;
        // The refusals the panel named were those of the attachment the
        // reconnect let go of.
        _forget_comm_notes();
    }
    if (probe_answered) {
        // Named beside the good link, as any read the module turns down
        // while its link works, until the panel is attached anew.
        const QString note =
            result.refused_answers > 0
                ? SL("Unit %1 answered the reconnect but refused the read of its address register (%2)")
                      .arg(unit_id)
                      .arg(result.refusal_reason)
                : SL("Unit %1 answered the reconnect, but its answer to the read of its address register is not "
                     "valid (%2)")
                      .arg(unit_id)
                      .arg(result.invalid_reason);
        // The newest answer to that read is its one note (a reconnect with
        // no panel to attach keeps the notes of the one before).
        _name_comm_note(note, SL("its address register"));
        if (heard_good)
            _show_link_good_banner();
    }
    // A variant's panel shown for want of the module's answer is not handed
    // the link: none of the guessed layout's reads go out. The choice is
    // made anew over the link, its hardware read first (where a scan
    // waited, the scan decides, and where a connect is to replace the
    // link, nothing is chosen over this one).
    const std::optional<int> choose_again = panel ? _variant_unresolved_index : std::nullopt;
    if (panel && !choose_again) {
        const int poll_ms = _active_poll_ms.value_or(0) != 0 ? *_active_poll_ms : 250;
        // Hooked first: what the attach's own reads tell of the link
        // reaches the window. The panel takes the mode value, never its
        // display label.
        _hook_panel_comm_lost(panel);
        panel->attach_client(_client, unit_id, current_mode, poll_ms);
    } else if (!panel) {
        _focus_module_controls();
    }
    // What follows the hand-over's identification read (a scan that
    // waited, a choice made anew) comes once the line has its outcome; the
    // read goes out from a thread of the link, the window going on.
    // It may come after the read, on a window that has gone on: a
    // Disconnect, a later reconnect or a connect meanwhile made the link
    // another's, and nothing of this hand-over is done over it.
    const std::weak_ptr<ModbusClient> handed = _client;
    auto rest = [this, pending_action, choose_again, refresh_gen, handed] {
        if (_is_closing || refresh_gen != _refresh_generation || !connected || !_client || _client != handed.lock())
            return;
        const LinkViewHold told_rest(this);
        _scan_wait_clock.invalidate();
        _retell_scan_not_run_on_link_back();
        if (pending_action) {
            if (_client)
                guarded([&] { _client->close(); });
            _client.reset();
            connected = false;
            _refresh_client_snapshot.reset();
            _end_scan_wait(QString(), true);
            pending_action();
            return;
        }
        // A scan that waited is the newer word, also where it waits on (for
        // pressed writes): the guessed panel is not chosen again over it.
        const quint64 generation = _choice_generation;
        _end_scan_wait(QString());
        if (choose_again && generation == _choice_generation && _variant_unresolved_index == choose_again) {
            // The choice takes the next generation; one made meanwhile
            // takes another.
            _choice_again_for_reconnect = _choice_generation + 1;
            on_manual_module_selected(*choose_again);
        }
    };
    // A connect about to replace the link: nothing is read over this one.
    if (!pending_action && !choose_again && _active_module_name && !_active_module_name->isEmpty())
        _update_device_info_for_selection(unit_id, *_active_module_name, {}, rest);
    else
        rest();
}

bool MainWindow::_scan_waits_past_failure(bool pending_connect)
{
    if (!_scan_after_reconnect) {
        _scan_wait_clock.invalidate();
        return false;
    }
    // A connect replaces the link, and without the automatic reconnect no
    // attempt follows this one: the scan's wait ends here.
    if (pending_connect || !connected || !_auto_refresh_timer->isActive())
        return false;
    if (!_scan_wait_clock.isValid())
        _scan_wait_clock.start();
    if (_scan_wait_clock.elapsed() >= qint64(std::max(0, _scan_wait_bound_ms)))
        return false;
    detected_module_label->setText(_reconnect_wait_label());
    return true;
}

const MainWindow::ChoiceAfterReconnect *MainWindow::_standing_choice_after_reconnect() const
{
    if (!_scan_after_reconnect || !_choice_after_reconnect || _choice_after_reconnect->generation != _choice_generation)
        return nullptr;
    return &*_choice_after_reconnect;
}

QString MainWindow::_reconnect_wait_label() const
{
    if (const ChoiceAfterReconnect *choice = _standing_choice_after_reconnect())
        return SL("%1 waits for the reconnect…").arg(choice->name);
    return SL("Scan waits for the reconnect…");
}

void MainWindow::_retell_scan_not_run_on_link_back()
{
    if (_scan_not_run_text.isEmpty())
        return;
    // The reconnect that failed is over, and a later one brought the link
    // back: the scan is still not run, but nothing failed now.
    if (detected_module_label->text() == _scan_not_run_text)
        detected_module_label->setText(_scan_not_run_module.isEmpty()
                                           ? SL("Scan not run. The link is back: press F3 to scan.")
                                           : SL("%1 not opened. The link is back: choose it again.")
                                                 .arg(_scan_not_run_module));
    _scan_not_run_text.clear();
    _scan_not_run_module.clear();
}

void MainWindow::_end_scan_wait(const QString &why_not, bool pending_connect)
{
    if (!_scan_after_reconnect)
        return;
    // A module chosen by hand that waited is what runs in the scan's place,
    // unless a later choice, scan or disconnect replaced it.
    std::optional<ChoiceAfterReconnect> choice;
    if (const ChoiceAfterReconnect *standing = _standing_choice_after_reconnect())
        choice = *standing;
    _choice_after_reconnect.reset();
    _scan_after_reconnect = false;
    _scan_wait_clock.invalidate();
    // A choice that ends unrun gives the selector back: choosing the module
    // again is a new choice.
    if (choice && (pending_connect || !why_not.isEmpty()))
        set_combo_silently(module_select_combo, 0);
    if (pending_connect) {
        // The connect that replaces the link runs its own follow-up, if it
        // has one; else the scan is it. A module chosen for the link let go
        // of is not opened on the new one.
        if (!_after_connect_action && !choice)
            _after_connect_action = [this] { scan_modules(); };
        if (choice) {
            // Nothing promises that panel now, whatever comes of the connect.
            detected_module_label->setText(idle_detected_text());
            if (stack->currentWidget() == welcome_page)
                _set_default_welcome_text();
        }
        return;
    }
    if (why_not.isEmpty()) {
        if (choice)
            on_manual_module_selected(choice->index);
        else
            scan_modules();
        return;
    }
    // Nothing was read, nothing detached: the panel on screen, if any,
    // stays as the reconnect left it.
    _scan_not_run_module = choice ? choice->name : QString();
    _scan_not_run_text = choice ? SL("%1 not opened: the reconnect failed. %2").arg(choice->name, why_not)
                                : SL("Scan not run: the reconnect failed. %1").arg(why_not);
    detected_module_label->setText(_scan_not_run_text);
    if (stack->currentWidget() == welcome_page)
        _set_scan_not_run_welcome_text(why_not, choice ? choice->name : QString());
    else
        _label_shows_scan_not_run = true;
}

void MainWindow::_keep_panel_after_refresh_failure(int unit_id, const QString &reason)
{
    Q_UNUSED(unit_id);
    _comm_lost_state = true;
    // The reconnect found no module: a loss of the link, whatever was
    // refused before it.
    _forget_refusal_reconnect();
    if (HostPanel *panel = _active_panel) {
        guarded([&] { _soft_detach_panel_keep_ui(panel); });
        guarded([&] { stack->setCurrentWidget(panel); });
    }
    // The reconnect has ended without the link: the line gives its reason in
    // place of the re-opening words.
    if (!reason.isEmpty())
        _set_device_info_loss(_conn_desc.isEmpty() ? reason : SL("%1 - %2").arg(_conn_desc, reason));
    guarded([&] {
        QTimer::singleShot(0, refresh_btn, [btn = QPointer<QPushButton>(refresh_btn)] {
            if (btn)
                btn->setFocus();
        });
    });
    _start_auto_refresh(_auto_reconnect_delay_ms);
}

// ---------------------------------------------------------------- a poll the module keeps refusing

bool MainWindow::_refusal_kept_up() const
{
    // Without the automatic reconnect nothing goes round: the refusal is
    // named as any refusal, and Reconnect is the engineer's.
    if (!stored_flag(_last_conn_prefs, prefkey::keep_panel_connected()))
        return false;
    if (!_refusal_reconnect_spent || !_refusal_reconnect_clock.isValid())
        return false;
    // The panel's first polls after the reconnect come after the reads of
    // its attach; a refusal later than this followed polls that answered.
    const qint64 poll_ms = std::clamp(_active_poll_ms.value_or(0) > 0 ? *_active_poll_ms : 250, 1, 60000);
    return _refusal_reconnect_clock.elapsed() < qint64(std::max(0, _refusal_kept_window_ms)) + 2 * poll_ms;
}

bool MainWindow::_active_is_test_station() const
{
    return _active_module_name && *_active_module_name == test_station_entry().display_name;
}

QString MainWindow::_module_answer_notice(CommFailureKind kind, bool kept) const
{
    if (kind == CommFailureKind::InvalidAnswer)
        return kept ? SL("Connected: %1. The module answers, but its answers to the read its panel polls are still "
                         "not valid. Press F5 or Reconnect to try again.")
                          .arg(_conn_desc)
                    : SL("Connected: %1. The module answers, but its answers to the read its panel polls are not "
                         "valid.")
                          .arg(_conn_desc);
    return kept ? SL("Connected: %1. The module answers but keeps refusing the read its panel polls. "
                     "Press F5 or Reconnect to try again.")
                      .arg(_conn_desc)
                : SL("Connected: %1. The module answers but refused the read its panel polls.").arg(_conn_desc);
}

QString MainWindow::_write_answer_notice(CommFailureKind kind) const
{
    if (kind == CommFailureKind::InvalidAnswer)
        return SL("Connected: %1. The module answers, but its answer to a write was not valid; the panel is offline "
                  "until the link is re-opened.")
            .arg(_conn_desc);
    return SL("Connected: %1. The module answers but turned down a write; the panel is offline until the link is "
              "re-opened.")
        .arg(_conn_desc);
}

void MainWindow::_keep_refusal(CommFailureKind kind)
{
    const bool was_kept = _refusal_kept;
    _refusal_kept = true;
    _refusal_kept_kind = kind;
    _refusal_probe_silences = 0;
    // The read the refusal is about, as it went out: the probe asks it
    // again (the newest such answer, should the kept state move on).
    if (const auto counting = std::dynamic_pointer_cast<CountingModbusClient>(_client))
        if (const std::optional<ReadRequest> refused = counting->last_spoilt_read(
                _active_panel && _active_panel->worker() ? _active_panel->worker()->thread() : nullptr))
            _refused_read = refused;
    guarded([&] { _auto_refresh_timer->stop(); });
    // The test station's failures leave the device line alone.
    if (!_conn_desc.isEmpty() && !_active_is_test_station())
        _set_device_info_loss(_module_answer_notice(kind, true), true);
    // Kept already: the probe asks on at its pace; only the words moved on.
    if (was_kept)
        return;
    // The line names the refusal at error level, with Reconnect beside it.
    guarded([&] {
        refresh_btn->setVisible(true);
        refresh_btn->setEnabled(!_refresh_busy);
    });
    ++_refusal_probe_generation;
    guarded([&] { _refusal_probe_timer->start(std::max(0, _refusal_probe_ms)); });
}

void MainWindow::_end_refusal_probe()
{
    _refusal_kept = false;
    _refused_read.reset();
    _refusal_probe_silences = 0;
    ++_refusal_probe_generation;
    guarded([&] { _refusal_probe_timer->stop(); });
    // A probe not sent yet stays unsent; one on the wire ends on its own.
    if (_refusal_probe_job)
        _refusal_probe_job->stop(false);
}

void MainWindow::_forget_refusal_reconnect()
{
    _refusal_reconnect_spent = false;
    _refusal_reconnect_clock.invalidate();
    _end_refusal_probe();
}

void MainWindow::_on_refusal_probe_tick()
{
    if (!_refusal_kept || !connected || !_client || _reconnect_running())
        return;
    if (_refusal_probe_job) {
        // The probe of an earlier kept state is still out: ask later.
        guarded([&] { _refusal_probe_timer->start(std::max(0, _refusal_probe_ms)); });
        return;
    }
    const int generation = _refusal_probe_generation;
    const int unit_id = device_id_spin->value();
    auto job = std::make_shared<RefreshJob>();
    job->client = _client;
    // The read the module refused, asked again as it went out: its values
    // are what ends the refusal. The address register, which a module may
    // answer all along, tells only that the module is there; it is asked
    // where no refused read is known.
    const std::shared_ptr<CountingModbusClient> counting = std::dynamic_pointer_cast<CountingModbusClient>(_client);
    const std::optional<ReadRequest> refused = counting ? _refused_read : std::nullopt;
    // One read, through the counting client: its request lock keeps it
    // apart from the panel's dialogs and workers on the same link.
    auto work = [job, generation, unit_id, counting, refused]() -> LinkJobReport {
        bool asked = false;
        bool answered = false;
        bool answered_well = false;
        LinkFailure failure;
        try {
            if (!job->cancel.load()) {
                asked = true;
                const AskedRequest probe;
                const ModbusResult r =
                    refused ? counting->read(*refused) : job->client->read_holding_registers(100, 1, unit_id);
                answered = r.is_answer();
                answered_well = refused && r.is_ok();
                failure = link_failure_of(*job->client, r);
            }
        } catch (const std::exception &e) {
            failure.why = QString::fromUtf8(e.what());
        }
        return [job, generation, asked, answered, answered_well, failure](MainWindow *w) {
            if (w->_refusal_probe_job == job)
                w->_refusal_probe_job.reset();
            // Stopped before it asked: nothing was learnt.
            if (asked && !job->cancel.load())
                w->_finish_refusal_probe(generation, answered, answered_well, failure);
            // A reconnect asked for meanwhile waited for this probe.
            if (std::exchange(w->_refresh_waits_for_probe, false) && w->_refresh_start_pending && !w->_refresh_busy)
                w->_do_refresh_reconnect();
        };
    };
    _refusal_probe_job = job;
    if (!start_link_job(this, job, std::move(work), nullptr)) {
        // Asked again at the next tick.
        _refusal_probe_job.reset();
        guarded([&] { _refusal_probe_timer->start(std::max(0, _refusal_probe_ms)); });
    }
}

void MainWindow::_finish_refusal_probe(int generation, bool answered, bool answered_well, const LinkFailure &failure)
{
    // The kept state this probe was for has ended (a reconnect, a scan, a
    // new link, a disconnect): its answer tells of nothing now.
    if (generation != _refusal_probe_generation || !_refusal_kept)
        return;
    if (answered_well) {
        _end_kept_refusal_on_answer();
        return;
    }
    // Refused again, or answered with what cannot be used: the module is
    // there and the refusal stands.
    const bool timed_out = !answered && failure.is_empty();
    if (answered || (timed_out && ++_refusal_probe_silences < 2)) {
        if (answered)
            _refusal_probe_silences = 0;
        // After a first time-out the module is asked again at once.
        guarded([&] { _refusal_probe_timer->start(answered ? std::max(0, _refusal_probe_ms) : 0); });
        return;
    }
    // Two time-outs in a row, or no link to ask on: the link itself is lost
    // now, and the automatic reconnect goes for it as for any loss.
    _forget_refusal_reconnect();
    _comm_lost_state = true;
    _reset_comm_counters();
    const QString desc = !_conn_desc.isEmpty() ? _conn_desc : _client ? _client->describe() : QString();
    const QString why = failure.is_empty() ? no_response_text() : link_failure_sentence(failure, desc);
    // The panel took the module for one that answers: its dialogs send
    // nothing more over the lost link.
    if (HostPanel *panel = _active_panel)
        guarded([&] { panel->dialog_found_no_link(why); });
    _show_comm_banner(link_failure_title(), why, BANNER_LEVEL_ERROR());
    _start_auto_refresh(_auto_reconnect_delay_ms);
    _show_link_lost_notice();
}

void MainWindow::_end_kept_refusal_on_answer()
{
    // The reconnect the refusal had stays spent: refused again soon, the
    // module's refusal is kept at once rather than re-opened.
    _end_refusal_probe();
    // The panel kept its client, its worker and its configuration, but it
    // is offline by its own count, so its polls do not start again by
    // themselves: where restarting them is not enough, the panel is
    // refreshed over the link it holds (attached anew without one).
    HostPanel *active = _active_panel;
    if (active && connected && _client && !_refresh_busy && !active->is_polling() && !_resuming_active_panel) {
        const QScopedValueRollback<bool> resuming(_resuming_active_panel, true);
        if (active->holds_live_worker())
            guarded([&] { active->resume_polling(); });
        if (!active->is_polling())
            guarded([&] { _resume_active_panel_polling(); });
    }
    // The probe's answer is the link's newest: the line says the link is
    // good, and the device line names the module again.
    _mark_comm_ok();
}

} // namespace orlune
