#pragma once
// The Modbus slave simulator tool: one window whose panel serves an editable
// register image of one unit id as a Modbus slave, shows any window of its
// four tables with typed values, counts the server's reads and lists the TCP
// clients that are connected.
//
// Threads: everything here runs in the GUI thread. Each server start makes a
// new ServerWorker in a new QThread; its reports arrive as queued signals.
// The register image is shared with the server thread under its own lock.

#include "tools/slave_sim_datastore.h"
#include "tools/slave_sim_prefs.h"
#include "tools/slave_sim_server.h"

#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPair>
#include <QWidget>

#include <atomic>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QThread;
class QTimer;

namespace orlune {
class ToolWindowRaiser;
}

namespace orlune::slave_sim {

class SlaveSimulatorPanel : public QWidget {
    Q_OBJECT
public:
    explicit SlaveSimulatorPanel(QWidget *parent = nullptr);
    ~SlaveSimulatorPanel() override;

    // The handler the window hands its own close event to: stops the timers
    // and the server (waiting up to 2000 ms for its thread) and accepts.
    void closeEvent(QCloseEvent *event) override;
    void stop_polling();

    // View
    void _save_prefs();
    void _on_settings_changed();
    void _on_data_type_changed();
    void _on_tab_clicked(QPushButton *btn);
    void _style_tab_btns();
    void _update_dt_visibility();
    void _update_spinbox_limits();
    int _max_for_current_fc() const;
    QString _addr_display(int offset_1based) const;
    int _get_reg_count_needed() const;
    void _rebuild_table_model();
    void _refresh_table();
    void _read_once();
    void _on_cell_double_clicked(int row, int column);

    // Server
    void _on_connect_clicked();
    // What an accepted connection dialog leads to: keep and save the
    // parameters, make a fresh image for their unit id, start the server.
    void _apply_link_params(const SimLinkParams &params);
    void _start_server();
    void _stop_server();
    void _on_server_started();
    void _on_server_stopped();
    void _on_server_error(const QString &msg);
    void _on_client_connected(const QString &ip, int port);
    void _on_client_lost(const QString &ip, int port);
    void _update_client_status();
    QString _build_online_status_text() const;
    void _on_request_counted() {}
    void _on_datastore_accessed();

    // Image actions
    void _on_auto_toggle(bool state);
    void _auto_increment_tick();
    void _on_reset_clicked();

    // State (open to the tests, like the other panels' members)
    std::shared_ptr<SimDatastore> _ds;
    QThread *_server_thread = nullptr;
    ServerWorker *_worker = nullptr;
    bool _running = false;
    bool _starting = false;
    bool _stopping = false;
    bool _server_failed = false;
    QList<QPair<QString, int>> _connected_clients;
    QString _last_remote_ip;
    int _rx_count = 0;
    int _tx_count = 0;
    int _auto_counter = 0;
    int _listening_port = 0;
    // Server reads not yet counted; the hook adds to it in the server thread
    // and posts one refresh for any number of reads.
    std::shared_ptr<std::atomic<int>> _pending_accesses = std::make_shared<std::atomic<int>>(0);
    SimLinkParams _params;
    QMap<int, FcViewSettings> _fc_settings;
    int _func_code = FC_DI;
    int _address = 1;
    int _length = 10;
    QString _data_type;

    QTimer *_auto_timer = nullptr;
    QTimer *_display_timer = nullptr;
    QTimer *_status_timer = nullptr;

    QPushButton *connect_btn = nullptr;
    QLabel *_status_label = nullptr;
    QTableWidget *table = nullptr;
    QList<QPushButton *> _tab_btns;
    QSpinBox *addr_spin = nullptr;
    QSpinBox *len_spin = nullptr;
    QLabel *_dt_label = nullptr;
    QComboBox *data_type_combo = nullptr;
    QComboBox *func_combo = nullptr;
    QCheckBox *auto_check = nullptr;
    QPushButton *reset_btn = nullptr;

private:
    void _build_ui();
    QGroupBox *_build_controls();
    QTableWidget *_build_table();
    QWidget *_build_status_bar();
    void _install_access_hook();
    // Quits the server thread and waits at most wait_ms for it (closing the
    // panel; a stopped server's thread is not waited for). A thread that does
    // not finish in time is left to end on its own and delete itself.
    static constexpr int THREAD_END_WAIT_MS = 2000;
    void _release_server_thread(int wait_ms = THREAD_END_WAIT_MS);
    void _show_idle_button();
};

class SlaveSimulatorWindow : public QMainWindow {
    Q_OBJECT
public:
    SlaveSimulatorWindow();
    SlaveSimulatorPanel *_panel = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
};

// Texts the tests and the status line share.
QString START_CAPTION();
QString STARTING_CAPTION();
QString STOP_CAPTION();
QString STOPPING_CAPTION();
QString IDLE_STATUS_TEXT();
QString ERROR_STATUS_TEXT();
QString SET_BIT_TEXT();
QString CLEAR_BIT_TEXT();

} // namespace orlune::slave_sim
