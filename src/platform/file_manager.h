#pragma once
// Showing files and folders to the user. A file is shown selected in the
// desktop's file manager through its D-Bus interface (org.freedesktop.
// FileManager1.ShowItems); a folder is opened through the desktop's URL
// handler. No shell is involved: a path never becomes command text.

#include <QString>

namespace orlune {

// True when a file manager took the request to show `file_path` selected.
bool show_file_in_folder(const QString &file_path, QString *error = nullptr);
// True when the desktop accepted to open `folder_path`.
bool open_folder(const QString &folder_path, QString *error = nullptr);

} // namespace orlune
