/*
 * Hands a path to the desktop: one function asks the file manager over the session bus to show an
 * item, the other opens a folder through the URL handler. Each returns false at the first step
 * that fails and writes a reason only when the caller passed an error pointer.
 */
#include "platform/file_manager.h"

#include "core/scramble.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

namespace orlune {

bool show_file_in_folder(const QString &file_path, QString *error)
{
    const QFileInfo fi(file_path);
    if (!fi.exists()) {
        if (error)
            *error = SL("The file does not exist.");
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (error)
            *error = SL("No desktop session bus.");
        return false;
    }
    QDBusInterface fm(SL("org.freedesktop.FileManager1"), SL("/org/freedesktop/FileManager1"),
                      SL("org.freedesktop.FileManager1"), bus);
    if (!fm.isValid()) {
        if (error)
            *error = fm.lastError().message();
        return false;
    }
    // ShowItems takes URIs, not paths, and the file manager runs with its own working folder, so
    // the path is made absolute first.
    const QStringList uris{QUrl::fromLocalFile(fi.absoluteFilePath()).toString()};
    const QDBusMessage reply = fm.call(SL("ShowItems"), uris, QString());
    if (reply.type() == QDBusMessage::ErrorMessage) {
        if (error)
            *error = reply.errorMessage();
        return false;
    }
    return true;
}

bool open_folder(const QString &folder_path, QString *error)
{
    const QFileInfo fi(folder_path);
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(fi.absoluteFilePath()))) {
        if (error)
            *error = SL("The desktop could not open %1.").arg(fi.absoluteFilePath());
        return false;
    }
    return true;
}

} // namespace orlune
