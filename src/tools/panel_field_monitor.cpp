#include "tools/panel_field_monitor.h"

#include "base/app_resources.h"
#include "base/constants.h"
#include "core/csv.h"
#include "core/message_box.h"
#include "core/scramble.h"
#include "panels/common/panel_common.h"
#include "platform/tool_window.h"
#include "core/count_text.h"
#include "tools/field_monitor_dialog.h"
#include "tools/field_monitor_widgets.h"
#include "tools/field_monitor_worker.h"

#include <spdlog/spdlog.h>

#include <QApplication>
#include <QCloseEvent>
#include <QPalette>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QThread>
#include <QTimer>

#include <cmath>

namespace orlune {

using namespace field_monitor;

QString FieldMonitorWindow::VIEW_ACTIVE_KEY() { return SL("active"); }
QString FieldMonitorWindow::VIEW_ALL_KEY() { return SL("all"); }
QString FieldMonitorWindow::TIME_HEADER() { return SL("Timestamp"); }
QString FieldMonitorWindow::VIEW_ERRORS_KEY() { return OFFLINE_BADGE(); }

FieldMonitorWindow::Geometry FieldMonitorWindow::initial_geometry(std::optional<QSize> available)
{
    if (!available)
        return {QSize(1140, 720), QSize(900, 520)};
    const int W = available->width(), H = available->height();
    return {QSize(std::min(1140, std::max(880, W - 40)), std::min(740, std::max(520, H - 50))),
            QSize(std::min(900, W - 20), std::min(520, H - 40))};
}

QList<int> FieldMonitorWindow::column_widths_for(int avail, const QList<int> &base)
{
    int base_sum = 0;
    for (int w : base)
        base_sum += w;
    if (avail <= base_sum)
        return base;
    const int extra = avail - base_sum;
    const int share = extra / 3;
    const int rem = extra % 3;
    static const int flexible[3] = {1, 2, 6};
    QList<int> out = base;
    for (int p = 0; p < 3; ++p)
        if (flexible[p] < out.size())
            out[flexible[p]] += share + (p < rem ? 1 : 0);
    return out;
}

FieldMonitorWindow::FieldMonitorWindow() : QMainWindow(nullptr)
{
    setWindowTitle(WINDOW_TITLE());
    setWindowIcon(create_app_icon());
    QScreen *screen = QGuiApplication::primaryScreen();
    const Geometry g = initial_geometry(screen ? std::optional<QSize>(screen->availableGeometry().size()) : std::nullopt);
    if (screen) {
        resize(g.size);
        setMinimumSize(g.minimum);
    } else {
        setMinimumSize(g.minimum);
        resize(g.size);
    }
    for (int i = 0; i < TOTAL_CHANNELS; ++i)
        configs.append(ChannelConfig(i));
    monitor_diag::set_enabled(_error_logging_enabled);

    _rec_ui_timer = new QTimer(this);
    _rec_ui_timer->setInterval(1000);
    connect(_rec_ui_timer, &QTimer::timeout, this, &FieldMonitorWindow::_update_rec_status_ui);
    _poll_timer = new QTimer(this);
    _poll_timer->setSingleShot(true);
    connect(_poll_timer, &QTimer::timeout, this, &FieldMonitorWindow::_trigger_worker_poll);

    run_row_dialog = [](RowConfigDialog &dlg) { return dlg.exec(); };

    _build_ui();
    _load_saved_config();
    _ensure_worker();
    // A second launch from the main window raises this window; it listens
    // under the fixed base title, whatever the title shows meanwhile.
    _raiser = new ToolWindowRaiser(this, WINDOW_TITLE());
}

FieldMonitorWindow::~FieldMonitorWindow() { _shutdown_worker(); }

void FieldMonitorWindow::_update_window_title()
{
    const QString name = _current_setup_path.isEmpty() ? SL("Default setup") : QFileInfo(_current_setup_path).fileName();
    const QString mark = _setup_modified ? SL(" *") : QString();
    setWindowTitle(SL("%1 - %2%3").arg(WINDOW_TITLE(), name, mark));
}

void FieldMonitorWindow::_ensure_worker()
{
    if (_thread && _worker)
        return;
    _thread = new QThread(this);
    _worker = new FieldMonitorWorker;
    _worker->moveToThread(_thread);
    connect(_worker, &FieldMonitorWorker::channel_updated, this, &FieldMonitorWindow::_on_channel_updated,
            Qt::QueuedConnection);
    connect(_worker, &FieldMonitorWorker::cycle_completed, this, &FieldMonitorWindow::_on_cycle_completed,
            Qt::QueuedConnection);
    connect(_worker, &FieldMonitorWorker::diagnostic_event_logged, this,
            &FieldMonitorWindow::_on_diagnostic_event_logged, Qt::QueuedConnection);
    connect(_worker, &FieldMonitorWorker::pass_finished, this, &FieldMonitorWindow::_on_pass_finished,
            Qt::QueuedConnection);
    connect(_thread, &QThread::finished, _worker, &QObject::deleteLater);
    _thread->start();
}

void FieldMonitorWindow::_shutdown_worker()
{
    if (!_thread)
        return;
    _poll_timer->stop();
    if (_worker) {
        _worker->stop();
        _worker->close_all_clients();
    }
    _thread->quit();
    if (!_thread->wait(1000)) {
        // Still inside a bus call: never destroy a running thread. Let it end
        // on its own and clean up after itself.
        QThread *t = _thread;
        t->setParent(nullptr);
        connect(t, &QThread::finished, t, &QObject::deleteLater);
    }
    _thread = nullptr;
    _worker = nullptr;
}

void FieldMonitorWindow::_on_poll_toggle_clicked()
{
    if (_polling_active)
        stop_polling();
    else
        start_polling();
}

void FieldMonitorWindow::_update_poll_btn_styles(bool running)
{
    const PanelTheme &t = theme();
    if (running) {
        poll_toggle_btn->setText(SL("Stop polling"));
        poll_toggle_btn->setStyleSheet(
            SL("QPushButton { background: #c62828; color: white; border: none; border-radius: 5px; padding: 4px 14px; }"
               "QPushButton:hover { background: #b71c1c; }"));
        status_pill->setText(SL("POLLING"));
        status_pill->setStyleSheet(
            SL("QLabel { background: %1; color: white; border-radius: 10px; padding: 3px 12px; }").arg(t.ONLINE_COLOR));
    } else {
        poll_toggle_btn->setText(SL("Start polling"));
        poll_toggle_btn->setStyleSheet(
            SL("QPushButton { background: %1; color: white; border: none; border-radius: 5px; padding: 4px 14px; }"
               "QPushButton:hover { background: #1b5e20; }")
                .arg(t.ONLINE_COLOR));
        status_pill->setText(SL("STOPPED"));
        status_pill->setStyleSheet(SL("QLabel { background: #e2e7ee; color: #4a5563; border-radius: 10px; padding: 3px 12px; }"));
    }
}

// ---------------------------------------------------------------- polling

void FieldMonitorWindow::start_polling(bool log_session)
{
    if (_polling_active)
        return;
    _polling_active = true;
    ++_start_count;
    _polling_start_time = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    _session_start_tx = _worker ? _worker->_tx_count.load() : 0;
    _session_start_rx = _worker ? _worker->_rx_count.load() : 0;
    _session_start_err = _worker ? _worker->_err_count.load() : 0;
    _update_poll_btn_styles(true);
    if (_rec_active) {
        _rec_paused = false;
        _update_rec_status_ui();
    }
    if (log_session) {
        int enabled = 0;
        for (const auto &c : configs)
            enabled += c.enabled ? 1 : 0;
        _on_diagnostic_event_logged(monitor_diag::log_info(
            SL("Polling started: %1, every %2 s, gap %3 ms")
                .arg(count_text(enabled, SL("%1 active channel"), SL("%1 active channels")))
                .arg(_poll_interval_s)
                .arg(_inter_packet_gap_ms)));
    }
    _trigger_worker_poll();
}

void FieldMonitorWindow::stop_polling(bool log_session)
{
    if (!_polling_active)
        return;
    _polling_active = false;
    _poll_timer->stop();
    if (_worker) {
        _worker->stop();
        _worker->close_all_clients();
    }
    _update_poll_btn_styles(false);
    if (_rec_active) {
        _rec_paused = true;
        _update_rec_status_ui();
    }
    if (log_session) {
        const qint64 dur_s = qint64(QDateTime::currentMSecsSinceEpoch() / 1000.0 - _polling_start_time);
        const QString dur = dur_s < 60 ? SL("%1 s").arg(dur_s) : SL("%1 min %2 s").arg(dur_s / 60).arg(dur_s % 60);
        const int tx = _worker ? _worker->_tx_count.load() - _session_start_tx : 0;
        const int rx = _worker ? _worker->_rx_count.load() - _session_start_rx : 0;
        const int errs = _worker ? _worker->_err_count.load() - _session_start_err : 0;
        _on_diagnostic_event_logged(monitor_diag::log_info(
            SL("Polling stopped after %1: %2, %3, %4")
                .arg(dur,
                     count_text(tx, SL("%1 request"), SL("%1 requests")),
                     count_text(rx, SL("%1 response"), SL("%1 responses")),
                     count_text(errs, SL("%1 failed read"), SL("%1 failed reads")))));
    }
}

bool FieldMonitorWindow::_stop_polling_for_setup_change()
{
    const bool was_polling = _polling_active;
    if (was_polling) {
        stop_polling(false);
        if (_worker)
            _worker->close_all_clients();
    }
    return was_polling;
}

void FieldMonitorWindow::_trigger_worker_poll()
{
    if (!_polling_active || !_worker)
        return;
    if (_pass_in_flight) {
        // A pass of an earlier run is still ending; its end starts this run's first pass.
        return;
    }
    _worker->_stop_flag.store(false);
    QList<ChannelConfig> snapshot;
    snapshot.reserve(configs.size());
    for (const auto &c : configs)
        snapshot.append(ChannelConfig::from_dict(c.to_dict()));
    const int gap = _inter_packet_gap_ms;
    const int generation = _start_count;
    _pass_in_flight = true;
    FieldMonitorWorker *worker = _worker;
    QMetaObject::invokeMethod(
        worker, [worker, snapshot, gap, generation] { worker->run_pass(snapshot, gap, generation); },
        Qt::QueuedConnection);
}

void FieldMonitorWindow::_on_pass_finished(int generation)
{
    _pass_in_flight = false;
    if (!_polling_active)
        return;
    if (generation != _start_count) {
        // An older run's pass ended; it arms nothing, but this run's first pass may start now.
        _trigger_worker_poll();
        return;
    }
    const int delay = std::max(50, _poll_interval_s * 1000 - int(_last_cycle_ms));
    _poll_timer->start(delay);
}

void FieldMonitorWindow::_on_channel_updated(int row_id, const QString &val_str, const QString &raw_str,
                                             const QString &badge, const QString &color_hex, double dt_ms, bool is_err)
{
    if (!table || row_id < 0 || row_id >= table->rowCount())
        return;
    // A row after the first of a block, or one without a client, has no read time of its own.
    const QString time_note = dt_ms == 0.0 ? SL(" (read time of the block's first row)") : QString();
    const QString ms = monitor_fixed_text(dt_ms, 1);
    if (QTableWidgetItem *v = table->item(row_id, 6)) {
        v->setText(val_str);
        // A failure that still shows the last good value: italic, in the stale colour.
        const bool stale = is_err && val_str != VALUE_PLACEHOLDER();
        QFont f(base_font_family(), 12);
        f.setBold(true);
        f.setItalic(stale);
        v->setFont(f);
        v->setForeground(QColor(stale ? SL("#9a6700") : theme().TEXT_COLOR));
        // A peer's text shown as text: escaped inside a rich-text tooltip, so markup in it never renders.
        v->setToolTip(SL("<p style='white-space:pre'>%1</p>")
                          .arg(SL("Raw: %1\nRead time: %2 ms").arg(raw_str, ms).append(time_note).toHtmlEscaped()));
    }
    if (QTableWidgetItem *s = table->item(row_id, 7)) {
        s->setText(badge);
        s->setForeground(QColor(color_hex));
        QFont f(base_font_family(), 9);
        f.setBold(true);
        s->setFont(f);
        s->setToolTip(SL("Read time: %1 ms").arg(ms) + time_note);
    }
    _channel_is_error[row_id] = is_err;
    if (_rec_active && !_rec_paused && !is_err && val_str != VALUE_PLACEHOLDER() && val_str != OFFLINE_BADGE()
        && val_str != TIMEOUT_WORD())
        _rec_window_values[row_id] = val_str;
    if (view_filter_combo && view_filter_combo->currentData().toString() == VIEW_ERRORS_KEY()) {
        const bool show = row_id < configs.size() && configs.at(row_id).enabled && is_err;
        table->setRowHidden(row_id, !show);
        _update_active_count_display();
    }
}

void FieldMonitorWindow::_on_cycle_completed(double cycle_dt_ms, int active_count, int tx, int rx, int errs)
{
    Q_UNUSED(active_count);
    _last_cycle_ms = cycle_dt_ms;
    cycle_time_lbl->setText(SL("Cycle: %1 ms").arg(monitor_fixed_text(cycle_dt_ms, 1)));
    counters_lbl->setText(SL("TX %1 | RX %2 | ERR %3").arg(tx).arg(rx).arg(errs));
    _recording_tick();
}

void FieldMonitorWindow::_on_interval_changed(int val)
{
    _poll_interval_s = std::max(1, val);
    _setup_modified = true;
    _update_window_title();
    rec_interval_spin->setMinimum(_poll_interval_s);
    if (_rec_interval_s < _poll_interval_s)
        rec_interval_spin->setValue(_poll_interval_s);
}

void FieldMonitorWindow::_on_gap_changed(int val)
{
    _inter_packet_gap_ms = std::max(0, val);
    _setup_modified = true;
    _update_window_title();
}

void FieldMonitorWindow::_on_rec_interval_changed(int val)
{
    _rec_interval_s = std::max(_poll_interval_s, val);
    if (rec_interval_spin->value() != _rec_interval_s) {
        const QSignalBlocker block(rec_interval_spin);
        rec_interval_spin->setValue(_rec_interval_s);
    }
    _save_auto_config();
}

// ---------------------------------------------------------------- view filter

void FieldMonitorWindow::_on_view_filter_changed(int)
{
    _apply_view_filter();
    _save_auto_config();
}

void FieldMonitorWindow::_apply_view_filter()
{
    if (!view_filter_combo || !table)
        return;
    QString mode = view_filter_combo->currentData().toString();
    if (mode.isEmpty())
        mode = VIEW_ACTIVE_KEY();
    int active = 0;
    for (const auto &c : configs)
        active += c.enabled ? 1 : 0;
    if (mode == VIEW_ACTIVE_KEY() && active == 0) {
        mode = VIEW_ALL_KEY();
        const QSignalBlocker block(view_filter_combo);
        const int idx = view_filter_combo->findData(VIEW_ALL_KEY());
        if (idx >= 0)
            view_filter_combo->setCurrentIndex(idx);
    }
    for (int r = 0; r < TOTAL_CHANNELS && r < table->rowCount(); ++r) {
        const bool enabled = r < configs.size() && configs.at(r).enabled;
        bool hidden = false;
        if (mode == VIEW_ACTIVE_KEY())
            hidden = !enabled;
        else if (mode == VIEW_ERRORS_KEY())
            hidden = !(enabled && _channel_is_error.value(r, false));
        table->setRowHidden(r, hidden);
    }
    _update_active_count_display();
}

void FieldMonitorWindow::_update_active_count_display()
{
    int active = 0;
    for (const auto &c : configs)
        active += c.enabled ? 1 : 0;
    int visible = TOTAL_CHANNELS;
    if (table) {
        visible = 0;
        for (int r = 0; r < TOTAL_CHANNELS && r < table->rowCount(); ++r)
            visible += table->isRowHidden(r) ? 0 : 1;
    }
    if (visible < TOTAL_CHANNELS)
        active_count_lbl->setText(SL("Active: %1 / %2  (showing %3)").arg(active).arg(configs.size()).arg(visible));
    else
        active_count_lbl->setText(SL("Active: %1 / %2").arg(active).arg(configs.size()));
}

// ---------------------------------------------------------------- sizes

void FieldMonitorWindow::_distribute_column_widths()
{
    if (!table)
        return;
    const QList<int> widths = column_widths_for(table->viewport()->width(), _default_col_widths);
    for (int c = 0; c < widths.size(); ++c)
        table->setColumnWidth(c, widths.at(c));
}

void FieldMonitorWindow::_reset_column_widths() { _distribute_column_widths(); }

void FieldMonitorWindow::_set_all_row_heights(int h)
{
    for (int r = 0; r < TOTAL_CHANNELS && r < table->rowCount(); ++r)
        table->setRowHeight(r, h);
    table->verticalScrollBar()->setSingleStep(h);
}

void FieldMonitorWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    QTimer::singleShot(0, this, [this] { _distribute_column_widths(); });
}

void FieldMonitorWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    _distribute_column_widths();
}

void FieldMonitorWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        QTimer::singleShot(50, this, [this] { _distribute_column_widths(); });
}

void FieldMonitorWindow::closeEvent(QCloseEvent *event)
{
    if (_setup_modified && !_closed) {
        const auto answer = message_box::question(
            this, SL("Unsaved setup"), SL("The channel setup has changes that are not saved. Save them before closing?"),
            QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
        if (answer == QMessageBox::Cancel) {
            event->ignore();
            return;
        }
        if (answer == QMessageBox::Save) {
            const bool saved = _current_setup_path.isEmpty() ? _save_setup_as_dialog() : _save_setup_to_file(_current_setup_path);
            if (!saved) {
                event->ignore();
                return;
            }
        }
    }
    _stop_recording(false);
    stop_polling();
    _save_auto_config();
    _shutdown_worker();
    _closed = true;
    QMainWindow::closeEvent(event);
}

// ---------------------------------------------------------------- context menu and row dialog

QMenu *FieldMonitorWindow::_build_table_context_menu(const QPoint &pos)
{
    auto *menu = new QMenu(this);
    const int row = table->rowAt(pos.y());
    if (row >= 0 && row < TOTAL_CHANNELS) {
        const ChannelConfig &c = configs.at(row);
        const QString tag = c.label.isEmpty() ? SL("row %1").arg(row + 1) : c.label;
        QAction *edit = menu->addAction(SL("Configure %1...").arg(tag));
        connect(edit, &QAction::triggered, this, [this, row] { _open_config_for_row(row); });
        menu->addSeparator();
    }
    QMenu *heights = menu->addMenu(SL("Row height (all rows)"));
    connect(heights->addAction(SL("Compact (28 px)")), &QAction::triggered, this, [this] { _set_all_row_heights(28); });
    connect(heights->addAction(SL("Standard (36 px)")), &QAction::triggered, this, [this] { _set_all_row_heights(36); });
    connect(heights->addAction(SL("Spacious (44 px)")), &QAction::triggered, this, [this] { _set_all_row_heights(44); });
    menu->addSeparator();
    connect(menu->addAction(SL("Fit column widths to the window")), &QAction::triggered, this,
            [this] { _reset_column_widths(); });
    return menu;
}

void FieldMonitorWindow::_show_table_context_menu(const QPoint &pos)
{
    QMenu *menu = _build_table_context_menu(pos);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->exec(table->viewport()->mapToGlobal(pos));
}

void FieldMonitorWindow::_open_config_for_row(int row)
{
    if (row < 0 || row >= configs.size())
        return;
    const bool was_polling = _stop_polling_for_setup_change();
    int result = QDialog::Rejected;
    bool deleted = false;
    std::optional<QList<ChannelConfig>> batch;
    {
        RowConfigDialog dlg(this, configs.at(row), configs);
        result = run_row_dialog(dlg);
        deleted = dlg.is_deleted;
        batch = dlg.batch_configs_result;
    }
    if (result == QDialog::Accepted) {
        QSet<int> changed;
        if (deleted) {
            configs.removeAt(row);
            configs.append(ChannelConfig(TOTAL_CHANNELS - 1));
            for (int i = 0; i < configs.size(); ++i)
                configs[i].row_id = i;
            for (int i = row; i < configs.size(); ++i)
                changed.insert(i);
        } else if (batch && !batch->isEmpty()) {
            for (const ChannelConfig &c : *batch) {
                if (c.row_id >= 0 && c.row_id < configs.size()) {
                    configs[c.row_id] = c;
                    changed.insert(c.row_id);
                }
            }
        }
        if (!changed.isEmpty()) {
            // A row whose record changed starts over: no channel shows the
            // stale value or failure count of the record that stood there.
            _forget_row_results(QList<int>(changed.begin(), changed.end()));
            for (int r : changed)
                _channel_is_error.remove(r);
            _setup_modified = true;
            _update_window_title();
            _populate_table_rows();
        }
    }
    if (was_polling)
        start_polling(false);
}

void apply_palette(QApplication &app)
{
    const PanelTheme &t = theme();
    app.setStyle(SL("Fusion"));
    QPalette pal;
    pal.setColor(QPalette::Window, QColor(t.BG_COLOR));
    pal.setColor(QPalette::Base, QColor(t.PANEL_COLOR));
    pal.setColor(QPalette::AlternateBase, QColor(SL("#f4f6f9")));
    pal.setColor(QPalette::WindowText, QColor(t.TEXT_COLOR));
    pal.setColor(QPalette::Text, QColor(t.TEXT_COLOR));
    pal.setColor(QPalette::ButtonText, QColor(t.TEXT_COLOR));
    pal.setColor(QPalette::Button, QColor(t.PANEL_COLOR));
    pal.setColor(QPalette::Highlight, QColor(t.ACCENT_COLOR));
    pal.setColor(QPalette::HighlightedText, QColor(SL("#ffffff")));
    app.setPalette(pal);
}

FieldMonitorWindow *create_field_monitor_window()
{
    auto *win = new FieldMonitorWindow;
    win->setAttribute(Qt::WA_DeleteOnClose);
    win->show();
    return win;
}

} // namespace orlune
