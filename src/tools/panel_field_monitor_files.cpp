// The monitor window's setup files and preferences: save, save as, load and
// clear a setup; restore the preferences and the last setup at start.

#include "tools/panel_field_monitor.h"

#include "base/constants.h"
#include "core/csv.h"
#include "core/json_read.h"
#include "core/message_box.h"
#include "core/scramble.h"
#include "tools/field_monitor_setup.h"
#include "tools/field_monitor_widgets.h"
#include "tools/field_monitor_worker.h"

#include <QCheckBox>
#include <QDebug>
#include <QTimer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QSpinBox>
#include <QStandardPaths>

#include <stdexcept>
#include <utility>

namespace orlune {

using namespace field_monitor;

namespace {

// Canonical paths have links and ".." steps resolved, but Qt returns an empty string for a file
// that does not exist. The absolute path then stands in, so a non-empty path never turns into an
// empty one, which this window reads as "no setup".
QString absolute_resolved(const QString &path)
{
    const QFileInfo fi(path);
    const QString canonical = fi.canonicalFilePath();
    return canonical.isEmpty() ? fi.absoluteFilePath() : canonical;
}

QString setup_filter() { return SL("Field monitor setup (*.json);;All files (*)"); }

} // namespace

// Creates the folder on the way, so a caller can write at once. It throws when there is no usable
// place; _save_auto_config and _load_saved_config both call it inside a try block.
QString FieldMonitorWindow::_get_config_path() const
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (dir.isEmpty() || !QDir().mkpath(dir))
        throw std::runtime_error("configuration folder cannot be created");
    return QDir(dir).filePath(prefs_file_name());
}

QString FieldMonitorWindow::_get_documents_subdir(const QString &subdir)
{
    // Three places a person's files may live, in the order they are tried;
    // a base that cannot hold the folder chain passes to the next one.
    QStringList bases;
    bases << QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString home = QDir::homePath();
    // An unknown home folder adds an empty entry, which the loop passes over. Joining "Documents"
    // to an empty path would give a folder relative to the working directory.
    bases << (home.isEmpty() ? QString() : QDir(home).filePath(SL("Documents")));
    bases << QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    for (const QString &base : std::as_const(bases)) {
        if (base.isEmpty())
            continue;
        // For "Setups" this gives the base, then the application name, then "Field
        // Monitor/Setups".
        const QString dir = QDir(base).filePath(APP_NAME() + QLatin1Char('/') + SL("Field Monitor") + QLatin1Char('/') + subdir);
        if (QDir().mkpath(dir) && QFileInfo(dir).isDir())
            return dir;
    }
    return subdir;
}

QString FieldMonitorWindow::_get_default_setup_dir() { return _get_documents_subdir(SL("Setups")); }

QString FieldMonitorWindow::_get_default_recordings_dir() { return _get_documents_subdir(SL("Recordings")); }

// The folder used last wins, then the folder of the open setup, then the default one. The first
// two are checked on disk because a remembered folder may have been removed or unmounted since.
// The default is created as a side effect, and only when it is needed.
QString FieldMonitorWindow::_get_setup_dialog_dir() const
{
    if (!_last_setup_dir.isEmpty() && QFileInfo(_last_setup_dir).isDir())
        return _last_setup_dir;
    if (!_current_setup_path.isEmpty()) {
        const QString parent = QFileInfo(_current_setup_path).absolutePath();
        if (QFileInfo(parent).isDir())
            return parent;
    }
    return _get_default_setup_dir();
}

// On a failed write the path, the modified mark and the preferences stay as they were, so the
// setup still counts as unsaved. The box for that failure is shown here; callers add only the
// success message.
bool FieldMonitorWindow::_save_setup_to_file(const QString &file_path)
{
    QString error;
    if (!write_file_atomically(file_path, setup_to_json(_poll_interval_s, _inter_packet_gap_ms, configs), &error)) {
        message_box::warning(this, SL("Setup not saved"), SL("The setup could not be saved:\n%1").arg(error));
        return false;
    }
    // Resolved after the write, because a new file has no canonical path before it exists.
    _current_setup_path = absolute_resolved(file_path);
    _unread_setup_path.clear();
    _last_setup_dir = QFileInfo(_current_setup_path).absolutePath();
    _setup_modified = false;
    _update_window_title();
    // Must come after the fields above: the preferences written here take the setup path and
    // folder from them.
    _save_auto_config();
    return true;
}

// Replaces the settings and the channel records but does not redraw the table; the caller runs
// _populate_table_rows afterwards. Nor does it stop the polls, so a caller that may be polling
// does that first.
bool FieldMonitorWindow::_load_setup_from_file(const QString &file_path, bool update_mru, QString *why)
{
    const QFileInfo fi(file_path);
    if (!fi.exists() || !fi.isFile()) {
        if (why)
            *why = SL("the file does not exist");
        return false;
    }
    // Parsed and checked whole before anything applies: a bad record changes nothing.
    const auto doc = read_setup_file(file_path, why);
    if (!doc)
        return false;
    _poll_interval_s = doc->poll_interval_s;
    {
        // Signals are blocked while code sets a box, so that slots connected to it do not take the
        // value for an edit by the person.
        const QSignalBlocker b(interval_spin);
        interval_spin->setValue(_poll_interval_s);
    }
    {
        const QSignalBlocker b(rec_interval_spin);
        // A recording cannot be set to run faster than the polls. With a recording interval of 5
        // s, a setup that polls every 10 s raises the minimum and the interval to 10; an interval
        // of 60 s stays at 60. The minimum goes first so that the value is set within the new
        // range.
        rec_interval_spin->setMinimum(_poll_interval_s);
        if (_rec_interval_s < _poll_interval_s)
            _rec_interval_s = _poll_interval_s;
        rec_interval_spin->setValue(_rec_interval_s);
    }
    _inter_packet_gap_ms = doc->gap_ms;
    {
        const QSignalBlocker b(gap_spin);
        gap_spin->setValue(_inter_packet_gap_ms);
    }
    configs = doc->configs;
    // Row ids are reused by the new records, so results held under the same ids would otherwise be
    // counted towards different channels.
    _forget_row_results();
    _current_setup_path = absolute_resolved(file_path);
    _unread_setup_path.clear();
    _last_setup_dir = QFileInfo(_current_setup_path).absolutePath();
    _setup_modified = false;
    _update_window_title();
    // The start-up path passes false: it is reading the preferences at that moment and has no
    // reason to write them back.
    if (update_mru)
        _save_auto_config();
    return true;
}

// False covers both a cancelled dialog and a failed write, so _confirm_unsaved can treat either as
// a reason not to go on.
bool FieldMonitorWindow::_save_setup_as_dialog()
{
    // A setup that already has a file is offered under its own name, but in the folder of
    // _get_setup_dialog_dir, which can differ from the one it lies in.
    const QString name = _current_setup_path.isEmpty() ? SL("monitor_setup.json") : QFileInfo(_current_setup_path).fileName();
    const QString proposed = QDir(_get_setup_dialog_dir()).filePath(name);
    const QString chosen = QFileDialog::getSaveFileName(this, SL("Save setup as"), proposed, setup_filter());
    if (chosen.isEmpty())
        return false;
    if (!_save_setup_to_file(chosen))
        return false;
    message_box::information(this, SL("Setup saved"), SL("The setup was saved to\n%1").arg(chosen));
    return true;
}

void FieldMonitorWindow::_on_save_setup_clicked()
{
    if (!_current_setup_path.isEmpty()) {
        if (_save_setup_to_file(_current_setup_path))
            message_box::information(this, SL("Setup saved"), SL("The setup was saved to\n%1").arg(_current_setup_path));
        return;
    }
    _save_setup_as_dialog();
}

// Choosing Save goes on only if the save went through. If the person picks Save and then cancels
// the file dialog, the result is false and the changes are kept.
bool FieldMonitorWindow::_confirm_unsaved(const QString &text)
{
    if (!_setup_modified)
        return true;
    const auto answer = message_box::question(this, SL("Unsaved setup"), text,
                                              QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                              QMessageBox::Save);
    if (answer == QMessageBox::Cancel)
        return false;
    if (answer == QMessageBox::Save)
        return _current_setup_path.isEmpty() ? _save_setup_as_dialog() : _save_setup_to_file(_current_setup_path);
    return answer == QMessageBox::Discard;
}

void FieldMonitorWindow::_load_config_dialog()
{
    // Asked before the file dialog, so unsaved changes are settled while the old setup is still in
    // place.
    if (!_confirm_unsaved(SL("The channel setup has changes that are not saved. Save them before loading another setup?")))
        return;
    const QString chosen = QFileDialog::getOpenFileName(this, SL("Load setup"), _get_setup_dialog_dir(), setup_filter());
    if (chosen.isEmpty())
        return;
    // The polls run on while the dialog is open and stop only once a file is chosen, so a
    // cancelled dialog does not interrupt them. They stop before the load because it replaces the
    // records being polled.
    const bool was_polling = _stop_polling_for_setup_change();
    QString why;
    if (_load_setup_from_file(chosen, true, &why)) {
        _populate_table_rows();
        message_box::information(this, SL("Setup loaded"), SL("The setup was loaded from\n%1").arg(chosen));
    } else {
        // Both texts go into one arg call. With chained calls, a "%2" inside the path would be
        // taken for the place of the reason.
        message_box::warning(this, SL("Setup not loaded"),
                             SL("The file\n%1\nis not a readable field monitor setup: %2.\nNothing was changed.")
                                 .arg(QDir::toNativeSeparators(chosen), why));
    }
    // Runs after a refused file too, since the old setup is still there to be polled. The false
    // matches the stop, which did not log the session as ended.
    if (was_polling)
        start_polling(false);
}

// Brings the monitor back to an unnamed setup of disabled channels. Unlike a load, it ends the
// recording and the polling session and does not start them again.
void FieldMonitorWindow::_on_clear_setup_clicked()
{
    if (_setup_modified) {
        if (!_confirm_unsaved(SL("The channel setup has changes that are not saved. Save them before clearing the setup?")))
            return;
    } else {
        // With no unsaved changes, the question is asked only if there is something to lose: an
        // open setup file or at least one enabled channel. A monitor that is already empty is
        // reset without asking.
        bool any_enabled = false;
        for (const auto &c : configs)
            any_enabled = any_enabled || c.enabled;
        if (!_current_setup_path.isEmpty() || any_enabled) {
            const auto answer = message_box::question(this, SL("Clear setup"),
                                                      SL("Reset all %1 channels to disabled defaults?").arg(TOTAL_CHANNELS),
                                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (answer != QMessageBox::Yes)
                return;
        }
    }
    // The recording ends before the records are replaced, as its list of rows was fixed from the
    // old setup.
    if (_rec_active)
        _stop_recording(true);
    if (_polling_active) {
        stop_polling(true);
        if (_worker)
            _worker->close_all_clients();
    }
    configs.clear();
    for (int i = 0; i < TOTAL_CHANNELS; ++i)
        configs.append(ChannelConfig(i));
    // The error marks are kept by row id, so they would otherwise pass to the new, disabled
    // channels.
    _channel_is_error.clear();
    _forget_row_results();
    _poll_interval_s = 2;
    {
        const QSignalBlocker b(interval_spin);
        interval_spin->setValue(2);
    }
    _inter_packet_gap_ms = 20;
    {
        const QSignalBlocker b(gap_spin);
        gap_spin->setValue(20);
    }
    {
        const QSignalBlocker b(rec_interval_spin);
        rec_interval_spin->setMinimum(2);
        // The recording interval is the person's preference and not part of the setup, so it is
        // kept: 60 stays 60, and only a value below the new minimum of 2 is raised.
        if (_rec_interval_s < 2)
            _rec_interval_s = 2;
        rec_interval_spin->setValue(_rec_interval_s);
    }
    _current_setup_path.clear();
    _unread_setup_path.clear();
    _setup_modified = false;
    _update_window_title();
    _populate_table_rows();
    // With both setup paths cleared above, this stores an empty setup file name, and the next
    // start does not reopen the old setup.
    _save_auto_config();
}

// The change is posted to the worker's own thread, since the two tables belong to the worker and a
// direct change from here could meet a running pass. It therefore takes effect after this call
// returns, once that thread's event loop gets to it. No value means all rows, while an empty list
// forgets nothing.
void FieldMonitorWindow::_forget_row_results(const std::optional<QList<int>> &rows)
{
    if (!_worker)
        return;
    FieldMonitorWorker *w = _worker;
    // The worker is also the context object: if it is destroyed first, Qt drops the call and the
    // captured pointer is never used. The rows are captured by copy because the caller's list may
    // be gone by then.
    QMetaObject::invokeMethod(
        w,
        [w, rows] {
            if (!rows) {
                w->_fail_counts.clear();
                w->_last_values.clear();
                return;
            }
            for (int r : *rows) {
                w->_fail_counts.remove(r);
                w->_last_values.remove(r);
            }
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------- preferences

void FieldMonitorWindow::_save_auto_config()
{
    // Damaged preferences without a copy exist in that one file only, so nothing may overwrite it
    // during this session.
    if (_hold_prefs_file)
        return;
    try {
        MonitorPrefs p;
        // A setup that could not be read at start keeps its place until the
        // person loads, saves or clears another: a passing fault (a network
        // folder not yet mounted) must not make the monitor forget it.
        p.setup_file = _current_setup_path.isEmpty() ? _unread_setup_path : _current_setup_path;
        p.setup_dir = _last_setup_dir;
        p.recordings_dir = _last_recording_dir;
        p.error_logging = _error_logging_enabled;
        p.auto_open_log = _auto_open_error_log;
        // isHidden tells whether the drawer itself was closed. isVisible would also be false while
        // the whole window is not shown, and would store an open drawer as closed.
        p.log_drawer_open = log_drawer_panel ? !log_drawer_panel->isHidden() : true;
        p.table_view = view_filter_combo ? view_filter_combo->currentData().toString() : VIEW_ALL_KEY();
        p.recording_interval_s = _rec_interval_s;
        QString error;
        write_file_atomically(_get_config_path(), prefs_to_json(p), &error);
    } catch (...) {
        // Preferences are a convenience: a failed write is not reported.
    }
}

// Needs the widgets to exist, as most are used without a null check. It leaves the setup file to
// the caller, so the poll interval in force here is the one from before that setup is loaded.
void FieldMonitorWindow::_apply_prefs_to_state(const MonitorPrefs &p)
{
    _last_setup_dir = p.setup_dir;
    _last_recording_dir = p.recordings_dir;
    _error_logging_enabled = p.error_logging;
    {
        const QSignalBlocker b(enable_error_log_cb);
        enable_error_log_cb->setChecked(_error_logging_enabled);
    }
    // Passed on by hand, because the check box above was set with its signals blocked.
    monitor_diag::set_enabled(_error_logging_enabled);
    _auto_open_error_log = p.auto_open_log;
    {
        const QSignalBlocker b(auto_open_error_cb);
        auto_open_error_cb->setChecked(_auto_open_error_log);
    }
    log_drawer_panel->setVisible(p.log_drawer_open);
    _update_log_drawer_badge();
    {
        const QSignalBlocker b(view_filter_combo);
        const int idx = view_filter_combo->findData(p.table_view);
        // findData gives -1 for a view key this window does not offer; the view then stays as it
        // was.
        if (idx >= 0)
            view_filter_combo->setCurrentIndex(idx);
    }
    // A stored value of 1 with a poll interval of 2 becomes 2. _load_setup_from_file raises it
    // again if the setup polls more slowly.
    _rec_interval_s = std::max(_poll_interval_s, p.recording_interval_s);
    const QSignalBlocker b(rec_interval_spin);
    rec_interval_spin->setMinimum(_poll_interval_s);
    rec_interval_spin->setValue(_rec_interval_s);
}

// Can run before the widgets are built: the null checks then leave just the state to be set. The
// check on interval_spin stands for all three interval boxes. The remembered folders and
// _unread_setup_path are not touched, and the table is left to the caller.
void FieldMonitorWindow::_load_default_profile()
{
    configs.clear();
    for (int i = 0; i < TOTAL_CHANNELS; ++i)
        configs.append(ChannelConfig(i));
    _poll_interval_s = 2;
    _inter_packet_gap_ms = 20;
    _rec_interval_s = 60;
    if (interval_spin) {
        const QSignalBlocker b1(interval_spin);
        interval_spin->setValue(2);
        const QSignalBlocker b2(gap_spin);
        gap_spin->setValue(20);
        const QSignalBlocker b3(rec_interval_spin);
        rec_interval_spin->setMinimum(2);
        rec_interval_spin->setValue(60);
    }
    _error_logging_enabled = true;
    _auto_open_error_log = true;
    if (enable_error_log_cb) {
        const QSignalBlocker b1(enable_error_log_cb);
        enable_error_log_cb->setChecked(true);
        const QSignalBlocker b2(auto_open_error_cb);
        auto_open_error_cb->setChecked(true);
    }
    monitor_diag::set_enabled(true);
    if (log_drawer_panel) {
        log_drawer_panel->show();
        _update_log_drawer_badge();
    }
    if (view_filter_combo) {
        const QSignalBlocker block(view_filter_combo);
        const int idx = view_filter_combo->findData(VIEW_ALL_KEY());
        if (idx >= 0)
            view_filter_combo->setCurrentIndex(idx);
    }
    _current_setup_path.clear();
    _setup_modified = false;
    _update_window_title();
}

// Tries the current preferences file, then the legacy name, then the defaults. Each way out fills
// the table, and trouble is gathered in one notice. Preferences that cannot be read end in the
// outer handler; a setup that cannot be read does not, so the remembered folders and the setup's
// path survive it.
void FieldMonitorWindow::_load_saved_config()
{
    QString notice;
    try {
        const QString path = _get_config_path();
        QString chosen = path;
        if (!QFileInfo::exists(chosen))
            chosen = QDir(QFileInfo(path).absolutePath()).filePath(legacy_prefs_file_name());
        if (!QFileInfo::exists(chosen)) {
            _load_default_profile();
            _populate_table_rows();
            return;
        }
        MonitorPrefs p;
        try {
            p = read_prefs_file(chosen, VIEW_ALL_KEY());
        } catch (const std::exception &e) {
            // This error type still carries the two folders, so they outlive a bad value elsewhere
            // in the file. For other errors the cast gives null and they stay as they are.
            if (const auto *bad_value = dynamic_cast<const PrefsValueError *>(&e)) {
                // The default profile that follows leaves these two alone.
                _last_setup_dir = bad_value->setup_dir;
                _last_recording_dir = bad_value->recordings_dir;
            }
            QString kept;
            // Only the current file needs a copy, as _save_auto_config will write over it. The
            // legacy file is read here but never written by this window, so it remains as it is.
            if (chosen == path) {
                const QString copy = keep_damaged_copy(chosen);
                if (copy.isEmpty()) {
                    _hold_prefs_file = true;
                    kept = SL("\nNo copy of it could be made, so it is left as it is: "
                              "this session's preferences are not saved.");
                } else {
                    kept = SL("\nA copy of it is kept as\n%1.")
                               .arg(QDir::toNativeSeparators(copy));
                }
            }
            // Thrown from inside the handler, this leaves the inner try and lands in the outer
            // one, which adds the line about defaults. The text travels as UTF-8 both ways, so
            // paths with non-ASCII letters come through whole.
            throw std::runtime_error(SL("The monitor's preferences\n%1\ncould not be read: %2.%3")
                                         .arg(QDir::toNativeSeparators(chosen), QString::fromUtf8(e.what()), kept)
                                         .toStdString());
        }
        _last_setup_dir = p.setup_dir;
        _last_recording_dir = p.recordings_dir;
        _apply_prefs_to_state(p);
        bool loaded = false;
        if (!p.setup_file.isEmpty()) {
            QString setup_why;
            loaded = _load_setup_from_file(p.setup_file, false, &setup_why);
            if (!loaded) {
                // Remembered so that _save_auto_config goes on writing this path while no other
                // setup is open.
                _unread_setup_path = p.setup_file;
                notice = SL("The setup used last,\n%1,\ncould not be read: %2.\nThe monitor starts with an empty setup; "
                            "the file stays the one opened at the next start until another setup is loaded.")
                             .arg(QDir::toNativeSeparators(p.setup_file), setup_why);
            }
        }
        if (!loaded) {
            const QString keep = _unread_setup_path;
            _load_default_profile();
            _unread_setup_path = keep;
        }
        // Holds for both ways here. With a stored interval of 5 s and a setup that polls every 10
        // s, the recording interval ends at 10.
        if (_rec_interval_s < _poll_interval_s)
            _rec_interval_s = _poll_interval_s;
        {
            const QSignalBlocker b(rec_interval_spin);
            rec_interval_spin->setMinimum(_poll_interval_s);
            rec_interval_spin->setValue(_rec_interval_s);
        }
        _populate_table_rows();
    } catch (const std::exception &e) {
        notice = QString::fromStdString(e.what()) + SL("\nThe monitor starts with its defaults.");
        _load_default_profile();
        _populate_table_rows();
    } catch (...) {
        _load_default_profile();
        _populate_table_rows();
    }
    if (!notice.isEmpty()) {
        qWarning().noquote() << notice;
        _startup_notice = notice;
        // Said once the window is up, not from inside its construction.
        QTimer::singleShot(0, this, [this] {
            if (_startup_notice.isEmpty())
                return;
            // The notice is emptied before the box opens, because the modal box runs its own event
            // loop and the text should be said once.
            const QString text = std::exchange(_startup_notice, QString());
            message_box::warning(this, SL("Field monitor"), text);
        });
    }
}

} // namespace orlune
