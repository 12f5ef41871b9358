#pragma once
// The main window: connection bar, module selector, panel stack and
// communication banner, and the owner of the process's one Modbus link (the
// client, its request lock and gap, the request counters, the active panel
// and the cache of panel widgets).
//
// Members are public: the link supervision and panel hosting code that works
// on this state lives in this same class, and the tests look at it directly.

#include "app/user_prefs.h"
#include "modbus/modbus_client.h"
#include "panels/common/host_panel.h"

#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QShortcut;
class QSpinBox;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace orlune {

using UiCallback = std::function<void()>;

// Connection choices taken from the stored preferences at start.
struct ConnectionChoice {
    QString mode;
    int baud_index = 9;
    int parity_index = 0;
};
ConnectionChoice choose_connection_from_prefs(const UserPrefs &prefs, const QString &current_mode,
                                              int current_baud_index, const QVector<int> &baud_values,
                                              int parity_count);
// The unit id the window starts with: the stored one brought into 1..247;
// 1 when none is stored or the stored value is no number.
int unit_id_from_prefs(const UserPrefs &prefs);

QVector<int> default_baud_values();
QStringList default_parity_modes();

class MainWindow : public QMainWindow, public HostServices {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // HostServices
    ModbusClientPtr client() const override { return _client; }
    int unit_id() const override;
    void disconnect_client() override;
    void open_connection_setup() override;
    void launch_slave_simulator() override;

    // --- state (construction order) ---
    ModbusClientPtr _client;  // the counting client of the open link
    bool connected = false;
    bool _is_closing = false;
    QString current_mode;
    QMap<QString, HostPanel *> panels;  // registry key -> panel, for the window's life
    QVector<int> baud_values;
    QStringList parity_modes;
    int current_baud_index = 9;
    int current_parity_index = 0;
    int _comm_fail_count = 0;
    int _comm_fail_threshold = 2;
    bool _comm_lost_state = false;
    // Request counters: raised from whichever thread runs a request.
    mutable std::mutex _counter_mutex;
    int _comm_rx_count = 0;
    int _comm_tx_count = 0;
    std::atomic<int> _comm_counter_generation{0};
    std::atomic<double> _last_counter_ui_update_ts{0.0};
    double _last_comm_popup_ts = 0.0;
    double _comm_popup_debounce_s = 2.0;
    bool _refresh_busy = false;
    bool _refresh_cancel_requested = false;
    UiCallback _after_refresh_cancel_action;
    bool _refresh_timed_out = false;
    int _refresh_ping_attempts = 3;
    int _refresh_generation = 0;
    int _refresh_guard_ms = 6000;
    ModbusClientPtr _refresh_client_snapshot;
    QString _conn_desc;
    std::shared_ptr<std::mutex> _modbus_lock;
    std::atomic<double> _modbus_min_gap_s{0.0};
    QPointer<HostPanel> _active_panel;
    std::optional<int> _active_unit_id;
    std::optional<int> _active_poll_ms;
    std::optional<QString> _active_module_name;
    QSet<QString> _ignore_first_panel_error;
    QSet<QString> _panel_error_seen;
    QTimer *_refresh_guard_timer = nullptr;
    QTimer *_auto_refresh_timer = nullptr;
    bool _connect_busy = false;

    // --- widgets (header, banner, connection section) ---
    QFrame *_comm_banner = nullptr;
    QLabel *_comm_status_label = nullptr;
    QPushButton *refresh_btn = nullptr;
    int _refresh_attempts = 0;
    QStackedWidget *stack = nullptr;
    QPushButton *connect_btn = nullptr;
    QShortcut *f2_shortcut = nullptr;
    QShortcut *f3_shortcut = nullptr;
    QShortcut *f12_shortcut = nullptr;
    QShortcut *f5_shortcut = nullptr;
    QPushButton *_launch_monitor_btn = nullptr;
    QPushButton *_launch_sim_btn = nullptr;

    // --- module section, information fields, footer, welcome page ---
    QComboBox *module_select_combo = nullptr;
    int _last_module_index = 0;
    QString _last_module_key;
    bool _restore_last_panel_on_next_connect = false;
    QPushButton *scan_btn = nullptr;
    QLabel *detected_module_label = nullptr;
    QLabel *device_info_label = nullptr;
    QLabel *clink_label = nullptr;
    QToolButton *about_btn = nullptr;
    QString _default_welcome_text;
    QString _scan_failed_welcome_text;
    QLabel *welcome_page = nullptr;
    // Hidden holders of state, never shown: the unit id and the current module.
    std::unique_ptr<QSpinBox> device_id_spin;
    std::unique_ptr<QListWidget> device_list;
    UserPrefs _last_conn_prefs;
    UiCallback _after_connect_action;
    bool _did_set_initial_focus = false;

    // --- request counting ---
    void _reset_comm_counters();
    QString _comm_counter_text() const;
    int _get_comm_counter_generation() const;
    double _get_modbus_min_gap_s() const;
    void _set_modbus_min_gap_from_params(const UserPrefs &params, int default_ms = 20);
    ModbusClientPtr _wrap_client_for_counting(const ModbusClientPtr &client);
    void _on_comm_attempt(int gen);
    void _on_comm_success(int gen);
    int tx_count() const;
    int rx_count() const;

    // --- banner and welcome page ---
    void _show_comm_banner(const QString &title, const QString &details = QString(), const QString &level = QString());
    void _clear_comm_banner();
    void _set_default_welcome_text();
    void _set_scan_failed_welcome_text();

    // --- keyboard focus ---
    void _focus_module_controls();
    bool _is_valid_module_index(const QVariant &idx) const;
    void _focus_first_control_in_panel(QWidget *panel);

    // --- link supervision and panel hosting entry points ---
    void quick_connect_and_scan();
    void quick_connect_and_open_test_station();
    void _on_refresh_clicked();
    void _on_refresh_shortcut();
    void scan_modules();
    void on_manual_module_selected(int index);
    void on_device_selected(QListWidgetItem *current, QListWidgetItem *previous);
    void show_about_dialog();
    void _on_launch_slave_sim();
    void _on_launch_field_monitor();
    void _on_refresh_guard_timeout();
    void _on_auto_refresh_timeout();
    void _shutdown_all_panels_fast();

    // Emitted from any thread with work for the GUI thread.
Q_SIGNALS:
    void _ui_invoke(orlune::UiCallback fn);

public Q_SLOTS:
    void _run_ui_callback(orlune::UiCallback fn);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void _build_header_banner_and_connection(QVBoxLayout *&left_panel_layout, QString &label_style);
    void _build_module_section(QVBoxLayout *left_panel_layout, const QString &label_style, const UserPrefs &prefs);
    static void _seam(const char *what);
};

} // namespace orlune

Q_DECLARE_METATYPE(orlune::UiCallback)
