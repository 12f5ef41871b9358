#pragma once
// The field monitor window: a 100-row channel table polled by one worker in a
// thread of its own, with the header's poll and view controls, a status strip
// and the error-log drawer.
//
// Threads: everything here runs in the GUI thread. The worker's results
// arrive only through its three signals (queued). Polling is one pass at a
// time: the next pass is requested when the previous one reported
// cycle_completed, after the poll interval less the pass's own time.

#include "tools/field_monitor_diag.h"
#include "tools/field_monitor_model.h"
#include "tools/field_monitor_setup.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QFile;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QCheckBox;
class QSpinBox;
class QTableWidget;
class QThread;
class QTimer;
class QVBoxLayout;

namespace orlune {

class CsvWriter;
class FieldMonitorWorker;
class HumanIntervalSpinBox;
class TableRowResizeFilter;
class ToolWindowRaiser;

class FieldMonitorWindow : public QMainWindow {
    Q_OBJECT
public:
    FieldMonitorWindow();
    ~FieldMonitorWindow() override;

    // Initial size and minimum size for an available screen area (none: no screen).
    struct Geometry {
        QSize size;
        QSize minimum;
    };
    static Geometry initial_geometry(std::optional<QSize> available);
    // Widths of the nine columns for a viewport width.
    static QList<int> column_widths_for(int viewport_width, const QList<int> &base);

    // State
    QList<ChannelConfig> configs;
    int _poll_interval_s = 2;
    int _inter_packet_gap_ms = 20;
    bool _polling_active = false;
    double _polling_start_time = 0.0;
    int _session_start_tx = 0;
    int _session_start_rx = 0;
    int _session_start_err = 0;
    bool _error_logging_enabled = true;
    bool _auto_open_error_log = true;
    QHash<int, bool> _channel_is_error;
    QString _current_setup_path;
    // The setup named in the preferences that could not be read at start;
    // kept in the preferences until another setup takes its place.
    QString _unread_setup_path;
    // What went wrong at start, said once the window runs.
    QString _startup_notice;
    // Set when damaged preferences could not be copied aside: they are then
    // left as they are rather than replaced by this session's settings.
    bool _hold_prefs_file = false;
    QString _last_setup_dir;
    QString _last_recording_dir;
    bool _setup_modified = false;
    int _rec_interval_s = 60;
    bool _rec_active = false;
    bool _rec_paused = false;
    double _rec_start_time = 0.0;
    double _rec_last_write_time = 0.0;
    int _rec_count = 0;
    std::unique_ptr<QFile> _rec_file;
    std::unique_ptr<CsvWriter> _rec_csv_writer;
    QList<int> _rec_channels;  // recorded row ids, fixed at the start
    QHash<int, QString> _rec_window_values;
    QString _rec_file_path;
    int _start_count = 0;
    bool _pass_in_flight = false;
    double _last_cycle_ms = 0.0;

    QTimer *_rec_ui_timer = nullptr;
    QThread *_thread = nullptr;
    FieldMonitorWorker *_worker = nullptr;
    QTimer *_poll_timer = nullptr;

    // Widgets
    QPushButton *poll_toggle_btn = nullptr;
    QPushButton *start_btn = nullptr;
    QPushButton *stop_btn = nullptr;
    HumanIntervalSpinBox *interval_spin = nullptr;
    QSpinBox *gap_spin = nullptr;
    QPushButton *setup_menu_btn = nullptr;
    QAction *act_save_setup = nullptr;
    QAction *act_save_as_setup = nullptr;
    QAction *act_load_setup = nullptr;
    QAction *act_clear_setup = nullptr;
    QPushButton *rec_toggle_btn = nullptr;
    HumanIntervalSpinBox *rec_interval_spin = nullptr;
    QLabel *rec_status_pill = nullptr;
    QPushButton *rec_folder_btn = nullptr;
    QComboBox *view_filter_combo = nullptr;
    QTableWidget *table = nullptr;
    QList<int> _default_col_widths;
    TableRowResizeFilter *_row_resize_filter = nullptr;
    QLabel *status_pill = nullptr;
    QLabel *cycle_time_lbl = nullptr;
    QLabel *active_count_lbl = nullptr;
    QLabel *counters_lbl = nullptr;
    QPushButton *log_drawer_toggle_btn = nullptr;
    QFrame *log_drawer_panel = nullptr;
    QCheckBox *enable_error_log_cb = nullptr;
    QCheckBox *auto_open_error_cb = nullptr;
    QComboBox *log_filter_combo = nullptr;
    QLabel *log_events_count_lbl = nullptr;
    QTableWidget *log_table = nullptr;
    QVBoxLayout *main_layout = nullptr;
    ToolWindowRaiser *_raiser = nullptr;

    // View-filter keys (item data of view_filter_combo).
    static QString VIEW_ACTIVE_KEY();
    static QString VIEW_ALL_KEY();
    static QString VIEW_ERRORS_KEY();
    // The time column's header, one text for the event table and the recording.
    static QString TIME_HEADER();

    void _update_window_title();
    void _ensure_worker();
    void _update_poll_btn_styles(bool running);
    void _populate_table_rows();
    void _apply_view_filter();
    void _update_active_count_display();
    void _distribute_column_widths();
    void _reset_column_widths();
    void _set_all_row_heights(int h);
    void _open_config_for_row(int row);
    // Builds the table's context menu for a viewport point (not shown).
    QMenu *_build_table_context_menu(const QPoint &pos);

    // Setup files and the monitor's preferences.
    bool _save_setup_to_file(const QString &file_path);
    // False when the file is missing or refused, with the reason in *why.
    bool _load_setup_from_file(const QString &file_path, bool update_mru = true, QString *why = nullptr);
    bool _save_setup_as_dialog();
    void _on_save_setup_clicked();
    void _load_config_dialog();
    void _on_clear_setup_clicked();
    // Asks Save/Discard/Cancel while the setup is modified; false: do not go on.
    bool _confirm_unsaved(const QString &text);
    QString _get_config_path() const;
    // The default folder of one kind of file (setups, recordings), created;
    // the relative `subdir` when no per-user place can hold it.
    static QString _get_documents_subdir(const QString &subdir);
    static QString _get_default_setup_dir();
    static QString _get_default_recordings_dir();
    QString _get_setup_dialog_dir() const;
    void _apply_prefs_to_state(const field_monitor::MonitorPrefs &prefs);
    void _load_saved_config();
    void _load_default_profile();
    void _save_auto_config();
    // The worker forgets the last value and failure count it holds of the
    // records in `rows` (every row when none are named): new records start
    // over.
    void _forget_row_results(const std::optional<QList<int>> &rows = std::nullopt);

    // Recording.
    QString _recording_setup_tag() const;
    QString _get_recordings_dialog_dir() const;
    void _start_recording();
    // Opens `file_path`, writes the header and starts; false after the failure box.
    bool _start_recording_to(const QString &file_path);
    void _stop_recording(bool prompt_info = true);
    void _recording_tick();
    void _update_rec_btn_styles(bool recording);
    void _update_rec_status_ui();
    void _on_rec_toggle_clicked();
    void _on_open_recordings_folder();

    // Error-log exports and the diagnostics log files.
    QString _diagnostics_log_dir() const;
    QStringList _diagnostics_log_files(const QString &log_dir) const;
    void _on_export_error_log_csv();
    bool _export_error_log_to(const QString &file_path, int count);
    void _on_export_all_logs_zip();
    // Files actually archived, or -1 after the failure box.
    int _export_logs_zip_to(const QString &file_path);
    void _on_open_logs_folder();
    void _on_open_log_file();

    void start_polling(bool log_session = true);
    void stop_polling(bool log_session = true);
    // Stops the polls (the session not logged as ended) and closes every
    // link while the setup changes under them; true when they ran, for the
    // caller to start them again after the change.
    bool _stop_polling_for_setup_change();
    void _trigger_worker_poll();

    // Runs the row dialog modally; tests replace it to drive the dialog.
    std::function<int(class RowConfigDialog &)> run_row_dialog;

public Q_SLOTS:
    void _on_poll_toggle_clicked();
    void _on_view_filter_changed(int idx);
    void _show_table_context_menu(const QPoint &pos);
    void _on_channel_updated(int row_id, const QString &val_str, const QString &raw_str, const QString &badge,
                             const QString &color_hex, double dt_ms, bool is_err);
    void _on_cycle_completed(double cycle_dt_ms, int active_count, int tx, int rx, int errs);
    void _on_diagnostic_event_logged(orlune::DiagEventPtr evt);
    void _on_pass_finished(int generation);
    void _on_interval_changed(int val);
    void _on_gap_changed(int val);
    void _on_rec_interval_changed(int val);
    void _toggle_log_drawer();
    void _update_log_drawer_badge();
    void _refresh_error_log_table();
    void _on_clear_error_log();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void _build_ui();
    void _build_header();
    void _build_table();
    void _build_status_and_drawer();
    bool _event_matches_filter(const monitor_diag::DiagnosticEvent &evt, int filter_index) const;
    void _append_event_to_table(const DiagEventPtr &evt);
    void _on_log_table_double_clicked(int row, int col);
    void _shutdown_worker();
    bool _closed = false;
};

// The channel title and the report lines of one event's detail dialog.
QString event_channel_title(const monitor_diag::DiagnosticEvent &evt);
QStringList event_report_lines(const monitor_diag::DiagnosticEvent &evt);

// The monitor's widget style and palette for the whole process.
void apply_palette(class QApplication &app);
// The --monitor start: one window, shown (palette and font are set before).
FieldMonitorWindow *create_field_monitor_window();

} // namespace orlune
