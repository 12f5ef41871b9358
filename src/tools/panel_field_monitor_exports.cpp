// The error-log drawer's exports (events as CSV, the diagnostics log files
// as one ZIP) and the opening of the diagnostics log file and its folder.

#include "tools/panel_field_monitor.h"

#include "core/message_box.h"
#include "core/scramble.h"
#include "platform/file_manager.h"
#include "core/count_text.h"
#include "tools/field_diagnostics.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <spdlog/logger.h>

#include <stdexcept>

namespace orlune {

namespace {

// Local time with the year first and no separators a file system would refuse, so the proposed
// export names sort by age and differ from one second to the next.
QString stamp() { return QDateTime::currentDateTime().toString(SL("yyyyMMdd_HHmmss")); }

} // namespace

// Follows the log file in use as long as its folder still exists. Without a log path, or once that
// folder is gone, the default log folder is returned, which need not exist yet; callers that open
// or list it create it first with mkpath.
QString FieldMonitorWindow::_diagnostics_log_dir() const
{
    const QString p = diagnostics_manager().log_file_path();
    if (!p.isEmpty() && QFileInfo(p).absoluteDir().exists())
        return QFileInfo(p).absolutePath();
    return default_log_dir();
}

// Returns full paths sorted by name, or an empty list when the folder is missing or holds no
// match. Subfolders are left out by the Files filter.
QStringList FieldMonitorWindow::_diagnostics_log_files(const QString &log_dir) const
{
    QDir dir(log_dir);
    // The trailing star takes in the log itself and files whose names extend its name. The wider
    // pattern below is tried only when this one finds nothing, so other logs in the folder are not
    // mixed in with the monitor's own.
    QStringList names = dir.entryList({diagnostics_log_file_name() + QLatin1Char('*')}, QDir::Files, QDir::Name);
    if (names.isEmpty())
        names = dir.entryList({SL("*.log*")}, QDir::Files, QDir::Name);
    QStringList out;
    for (const QString &n : names)
        out << dir.filePath(n);
    return out;
}

// An empty log ends here, before a file name is asked for. The result of the export is dropped
// because _export_error_log_to shows its own box for success and for failure.
void FieldMonitorWindow::_on_export_error_log_csv()
{
    const int count = int(diagnostics_manager().get_events().size());
    if (count == 0) {
        message_box::information(this, SL("Export error log"), SL("The error log holds no events to export."));
        return;
    }
    const QString file_path = QFileDialog::getSaveFileName(
        this, SL("Export error log as CSV"),
        QDir(_get_recordings_dialog_dir()).filePath(SL("error_log_%1.csv").arg(stamp())), SL("CSV files (*.csv);;All files (*)"));
    if (file_path.isEmpty())
        return;
    _export_error_log_to(file_path, count);
}

// The count serves the wording of the success box alone; what gets written is decided by the
// diagnostics manager. The return value tells a caller whether the file was written.
bool FieldMonitorWindow::_export_error_log_to(const QString &file_path, int count)
{
    if (diagnostics_manager().export_csv(file_path)) {
        message_box::information(this, SL("Export error log"), count_text(count, SL("%1 event was exported to"), SL("%1 events were exported to"))
                                                                           + SL("\n%1").arg(file_path));
        return true;
    }
    message_box::warning(this, SL("Export failed"), SL("The error log could not be written to\n%1").arg(file_path));
    return false;
}

void FieldMonitorWindow::_on_export_all_logs_zip()
{
    const QString log_dir = _diagnostics_log_dir();
    // A folder that does not exist yet is created, so the box below names a place the person can
    // really open.
    QDir().mkpath(log_dir);
    // This listing only decides whether there is anything to ask about. _export_logs_zip_to lists
    // the files again, since they can change while the save dialog is open.
    if (_diagnostics_log_files(log_dir).isEmpty()) {
        message_box::information(this, SL("Export log files"), SL("There are no diagnostics log files in\n%1").arg(log_dir));
        return;
    }
    const QString file_path = QFileDialog::getSaveFileName(
        this, SL("Export all diagnostics logs as ZIP"),
        QDir(_get_recordings_dialog_dir()).filePath(SL("diagnostics_logs_%1.zip").arg(stamp())), SL("ZIP archives (*.zip);;All files (*)"));
    if (file_path.isEmpty())
        return;
    _export_logs_zip_to(file_path);
}

// Failures inside the try block are thrown as std::runtime_error and meet in one handler, which
// shows the box and returns -1. A return of 0 is not a failure: it means that the listed files had
// all gone by the time they were read.
int FieldMonitorWindow::_export_logs_zip_to(const QString &file_path)
{
    const QStringList files = _diagnostics_log_files(_diagnostics_log_dir());
    try {
        // Log lines still held in the logger's buffer have to reach the disk before the files are
        // read, or the archive would lack the latest events.
        diagnostics_manager().flush_log();
        QuaZip zip(file_path);
        if (!zip.open(QuaZip::mdCreate))
            throw std::runtime_error(SL("cannot create the archive (error %1)").arg(zip.getZipError()).toStdString());
        int added = 0;
        for (const QString &path : files) {
            QFile in(path);
            if (!QFileInfo(path).isFile() || !in.open(QIODevice::ReadOnly))
                continue;  // rotated away meanwhile: passed over
            QuaZipFile out(&zip);
            // Entries carry the bare file name, so the archive is flat. The names cannot collide
            // because the files all come from one folder. Passing the path as well gives the entry
            // the file's own modification time.
            if (!out.open(QIODevice::WriteOnly, QuaZipNewInfo(QFileInfo(path).fileName(), path)))
                throw std::runtime_error(SL("cannot add %1").arg(QFileInfo(path).fileName()).toStdString());
            // The whole file is held in memory, which lets the next line compare the bytes written
            // with the full size; a short write or a -1 both end the export.
            const QByteArray data = in.readAll();
            if (out.write(data) != data.size())
                throw std::runtime_error(SL("cannot write %1").arg(QFileInfo(path).fileName()).toStdString());
            // Closing finishes the entry and can itself fail, so the error code is read after it
            // and the file is counted after that.
            out.close();
            if (out.getZipError() != 0)
                throw std::runtime_error(SL("cannot write %1").arg(QFileInfo(path).fileName()).toStdString());
            ++added;
        }
        // The archive's central directory is written on close. Until this has succeeded the file
        // is not a complete ZIP, which is why success is reported only afterwards.
        zip.close();
        if (zip.getZipError() != 0)
            throw std::runtime_error(SL("cannot finish the archive").toStdString());
        // The count names the files actually in the archive.
        message_box::information(this, SL("Export log files"), count_text(added, SL("%1 log file was archived to"), SL("%1 log files were archived to"))
                                     + SL("\n%1").arg(file_path));
        return added;
    } catch (const std::exception &e) {
        message_box::warning(this, SL("Export failed"), SL("The log files could not be archived:\n%1").arg(QString::fromStdString(e.what())));
        return -1;
    }
}

// Tries to show the log file itself in its folder. When there is no such file, or the file manager
// cannot do that, the plain folder is opened instead, and a box appears only if this fails too.
void FieldMonitorWindow::_on_open_logs_folder()
{
    const QString log_dir = _diagnostics_log_dir();
    QDir().mkpath(log_dir);
    const QString p = diagnostics_manager().log_file_path();
    if (!p.isEmpty() && QFileInfo(p).isFile() && show_file_in_folder(QFileInfo(p).absoluteFilePath()))
        return;
    QString error;
    if (!open_folder(log_dir, &error))
        message_box::warning(this, SL("Logs folder"), SL("The logs folder could not be opened:\n%1").arg(error));
}

// Hands the log to whatever program the desktop has set for its file type. A missing file is told
// apart from a failed start, so the person learns which of the two happened.
void FieldMonitorWindow::_on_open_log_file()
{
    const QString p = diagnostics_manager().log_file_path();
    if (p.isEmpty() || !QFileInfo(p).isFile()) {
        // Without a log (it could not be set up) the box names where it belongs.
        const QString where = p.isEmpty() ? QDir(default_log_dir()).filePath(diagnostics_log_file_name()) : p;
        message_box::information(this, SL("Diagnostics log"),
                                 SL("There is no diagnostics log file at\n%1").arg(QDir::toNativeSeparators(where)));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(p).absoluteFilePath())))
        message_box::warning(this, SL("Diagnostics log"), SL("The log file could not be opened:\n%1").arg(p));
}

} // namespace orlune
