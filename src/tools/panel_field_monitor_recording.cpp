// Recording the enabled channels' values into a CSV file: one header row,
// then at most one data row per completed poll cycle, spaced by the
// recording interval, while polling runs.

#include "tools/panel_field_monitor.h"

#include "core/csv.h"
#include "core/message_box.h"
#include "core/scramble.h"
#include "platform/file_manager.h"
#include "core/count_text.h"
#include "tools/field_diagnostics.h"
#include "tools/field_monitor_widgets.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

namespace orlune {

using namespace field_monitor;

namespace {

// Wall-clock time in seconds with a millisecond fraction. _rec_start_time and _rec_last_write_time
// are readings of this clock, so their differences are seconds and compare directly with
// _rec_interval_s.
double now_s() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

// A row's time stamp: the same form as the error log's events.
QString record_time_text(double t) { return fdiag::event_time_text(qint64(t * 1000.0)); }

} // namespace

// Derives the part of the proposed file name that tells which setup was recorded. A setup file
// "monitor_Boiler 2 (north).json" gives the stem "monitor_Boiler 2 (north)", then "_Boiler 2
// (north)", then "_Boiler_2_north_" and finally "Boiler_2_north".
QString FieldMonitorWindow::_recording_setup_tag() const
{
    const QString fallback = SL("monitor");
    if (_current_setup_path.isEmpty())
        return fallback;
    QString stem = QFileInfo(_current_setup_path).completeBaseName();
    // The prefix is matched in any letter case and 7 is its length. A setup called just "monitor"
    // leaves nothing here and ends at the fallback further down.
    if (stem.toLower().startsWith(SL("monitor")))
        stem = stem.mid(7);
    static const QRegularExpression unsafe(SL("[^A-Za-z0-9_-]+"));
    stem.replace(unsafe, QStringLiteral("_"));
    while (stem.startsWith(QLatin1Char('_')))
        stem.remove(0, 1);
    while (stem.endsWith(QLatin1Char('_')))
        stem.chop(1);
    if (stem.isEmpty())
        return fallback;
    // The cut to 28 characters can leave an underscore at the end again, hence the second trim. It
    // cannot empty the tag, because its first character is already known not to be an underscore.
    stem = stem.left(28);
    while (stem.endsWith(QLatin1Char('_')))
        stem.chop(1);
    return stem;
}

// The remembered folder may have been deleted or unmounted since the last recording, so it is
// checked on each call before it is offered.
QString FieldMonitorWindow::_get_recordings_dialog_dir() const
{
    if (!_last_recording_dir.isEmpty() && QFileInfo(_last_recording_dir).isDir())
        return _last_recording_dir;
    return _get_default_recordings_dir();
}

void FieldMonitorWindow::_on_rec_toggle_clicked()
{
    if (_rec_active)
        _stop_recording(true);
    else
        _start_recording();
}

// Asks for the target and leaves the work to _start_recording_to. With no enabled channel, or when
// the dialog is cancelled, it returns before any recording state has changed.
void FieldMonitorWindow::_start_recording()
{
    bool any = false;
    for (const auto &c : configs)
        any = any || c.enabled;
    if (!any) {
        message_box::warning(this, SL("Recording"),
                             SL("No channel is enabled. Enable at least one channel (double-click its row) before starting a recording."));
        return;
    }
    const QString name = SL("%1_%2.csv").arg(_recording_setup_tag(), QDateTime::currentDateTime().toString(SL("yyyyMMdd_HHmmss")));
    const QString file_path = QFileDialog::getSaveFileName(this, SL("Record channel values to"),
                                                           QDir(_get_recordings_dialog_dir()).filePath(name),
                                                           SL("CSV files (*.csv);;All files (*)"));
    if (file_path.isEmpty())
        return;
    _start_recording_to(file_path);
}

// Opens the file and writes the header through local objects, and moves them into the members only
// after both worked. A failed start therefore leaves the _rec_ members that describe a recording
// untouched; only the remembered folder has been updated and saved by then.
bool FieldMonitorWindow::_start_recording_to(const QString &file_path)
{
    // canonicalPath is empty for a folder that does not exist, so the plain absolute path takes
    // its place.
    _last_recording_dir = QFileInfo(file_path).absoluteDir().canonicalPath();
    if (_last_recording_dir.isEmpty())
        _last_recording_dir = QFileInfo(file_path).absolutePath();
    _save_auto_config();

    // One loop builds the channel list and the header, so the two stay in the same order. Data
    // rows follow this list and not the enabled flags, which keeps the columns fixed for the whole
    // recording.
    QList<int> rows;
    QStringList header{TIME_HEADER(), SL("Elapsed (s)")};
    for (const auto &c : configs) {
        if (!c.enabled)
            continue;
        rows.append(c.row_id);
        const QString unit_part = c.unit.isEmpty() ? QString() : SL(" [%1]").arg(c.unit);
        header.append(c.display_name() + unit_part);
    }
    auto file = std::make_unique<QFile>(file_path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        message_box::warning(this, SL("Recording failed"), SL("The recording could not start:\n%1").arg(file->errorString()));
        return false;
    }
    // The writer keeps using the raw file pointer, so the file has to outlive it. The declaration
    // order ensures that on the early returns.
    auto writer = std::make_unique<CsvWriter>(file.get());
    // Channel names are the user's text: a name that a spreadsheet would run as a formula is kept as text.
    if (!writer->write_row(csv_formula_guard(header)) || !file->flush()) {
        // Either half of the condition can have failed: ok() is false when the writer failed,
        // otherwise the flush did and the file holds the reason.
        const QString why = writer->ok() ? file->errorString() : writer->error();
        file->close();
        message_box::warning(this, SL("Recording failed"), SL("The recording could not start:\n%1").arg(why));
        return false;
    }
    _rec_file = std::move(file);
    _rec_csv_writer = std::move(writer);
    _rec_channels = rows;
    _rec_file_path = file_path;
    _rec_active = true;
    _rec_paused = !_polling_active;
    _rec_start_time = now_s();
    _rec_last_write_time = _rec_start_time;
    _rec_count = 0;
    // A channel that delivers nothing before the next row is then written as the placeholder, not
    // as an old value.
    _rec_window_values.clear();
    for (int r : rows)
        _rec_window_values.insert(r, VALUE_PLACEHOLDER());
    _update_rec_btn_styles(true);
    _update_rec_status_ui();
    _rec_ui_timer->start(1000);
    // Polling starts last, when the file, the channel list and the placeholders are ready for the
    // first cycle.
    if (!_polling_active)
        start_polling();
    return true;
}

// Does nothing without an active recording, so it may be called twice. The message comes last,
// after the file is closed, and is left out when prompt_info is false.
void FieldMonitorWindow::_stop_recording(bool prompt_info)
{
    if (!_rec_active)
        return;
    _rec_active = false;
    _rec_paused = false;
    _rec_ui_timer->stop();
    if (_rec_file) {
        _rec_file->flush();
        _rec_file->close();
    }
    // The writer refers to the file and so is destroyed first.
    _rec_csv_writer.reset();
    _rec_file.reset();
    _update_rec_btn_styles(false);
    rec_status_pill->hide();
    if (prompt_info && !_rec_file_path.isEmpty())
        message_box::information(this, SL("Recording finished"),
                                 count_text(_rec_count, SL("%1 row was recorded to"), SL("%1 rows were recorded to"))
                                     + SL("\n%1").arg(_rec_file_path));
}

// Writes the values gathered in _rec_window_values as one row if the interval has passed, then
// begins a new window. A call that comes too early leaves the gathered values in place for a later
// one.
void FieldMonitorWindow::_recording_tick()
{
    if (!_rec_active || _rec_paused || !_rec_file || !_rec_csv_writer)
        return;
    const double now = now_s();
    // The 0.05 s allowance accepts a cycle that ends slightly early. With an interval of 10 s, a
    // tick after 9.97 s still writes, as 9.97 is not below 9.95; otherwise that row would have to
    // wait for the following cycle.
    if (now - _rec_last_write_time < _rec_interval_s - 0.05)
        return;
    QStringList row{record_time_text(now), monitor_fixed_text(now - _rec_start_time, 3)};
    for (int r : _rec_channels)
        row.append(_rec_window_values.value(r, VALUE_PLACEHOLDER()));
    // Each row is flushed at once, so a full disk shows here and not at the end. After a failure
    // the count, the last write time and the values stay as they were, and the next tick is due
    // immediately.
    if (!_rec_csv_writer->write_row(row) || !_rec_file->flush()) {
        std::printf("%s\n", SL("recording: row not written: %1")
                                .arg(_rec_csv_writer->ok() ? _rec_file->errorString() : _rec_csv_writer->error())
                                .toLocal8Bit()
                                .constData());
        // A writer keeps its first failure; a fresh one on the same file tries again next cycle.
        _rec_csv_writer = std::make_unique<CsvWriter>(_rec_file.get());
        return;
    }
    ++_rec_count;
    _rec_last_write_time = now;
    _rec_window_values.clear();
    for (int r : _rec_channels)
        _rec_window_values.insert(r, VALUE_PLACEHOLDER());
    _update_rec_status_ui();
}

void FieldMonitorWindow::_update_rec_btn_styles(bool recording)
{
    if (recording) {
        rec_toggle_btn->setText(SL("Stop recording"));
        rec_toggle_btn->setStyleSheet(
            SL("QPushButton { padding: 4px 12px; border: none; border-radius: 5px; background: #c62828; color: white; }"));
    } else {
        rec_toggle_btn->setText(SL("Start recording"));
        rec_toggle_btn->setStyleSheet(
            SL("QPushButton { padding: 4px 12px; border: 1px solid #c9d1da; border-radius: 5px; background: #ffffff; }"));
    }
}

// Shows one of three states: hidden without a recording, orange while polling is stopped, red with
// duration and row count while rows are being written.
void FieldMonitorWindow::_update_rec_status_ui()
{
    if (!_rec_active) {
        rec_status_pill->hide();
        return;
    }
    if (_rec_paused) {
        rec_status_pill->setText(SL("REC paused (polling stopped)"));
        rec_status_pill->setStyleSheet(SL("QLabel { background: #fff3e0; color: #ef6c00; border-radius: 10px; padding: 2px 10px; }"));
        rec_status_pill->show();
        return;
    }
    // 3725 s gives 62 whole minutes and 5 s, then 1 h and 2 min, shown as 1:02:05. Below one hour
    // the hour part is dropped, so 125 s reads 02:05.
    const qint64 elapsed = qint64(now_s() - _rec_start_time);
    const qint64 minutes_total = elapsed / 60, s = elapsed % 60, h = minutes_total / 60, m = minutes_total % 60;
    const QString dur = h > 0 ? SL("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'))
                              : SL("%1:%2").arg(minutes_total, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    rec_status_pill->setText(SL("REC %1 - %2").arg(dur, count_text(_rec_count, SL("%1 row"), SL("%1 rows"))));
    rec_status_pill->setStyleSheet(SL("QLabel { background: #ffebee; color: #c62828; border-radius: 10px; padding: 2px 10px; font-weight: bold; }"));
    rec_status_pill->show();
}

void FieldMonitorWindow::_on_open_recordings_folder()
{
    // Tries to show the last recording itself in the file manager. If there is none, it has been
    // moved, or that call fails, the folder is opened instead.
    if (!_rec_file_path.isEmpty() && QFileInfo(_rec_file_path).isFile()) {
        if (show_file_in_folder(QFileInfo(_rec_file_path).canonicalFilePath()))
            return;
    }
    QString error;
    if (!open_folder(QFileInfo(_get_recordings_dialog_dir()).absoluteFilePath(), &error))
        message_box::warning(this, SL("Recordings folder"), SL("The recordings folder could not be opened:\n%1").arg(error));
}

} // namespace orlune
