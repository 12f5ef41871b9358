#pragma once
// Files that ship with the program, the application icon, the header logo
// and the styled frame of the main window's information blocks.

#include <QByteArray>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QFrame;
class QWidget;

namespace orlune {

// A shipped file's full path. With a bundle directory that directory wins;
// otherwise the program's directory, then its parent, when the file exists
// there; otherwise the current directory. The result need not exist.
// There is no bundle packaging on Linux, so bundle_dir is empty by default.
QString get_resource_path(const QString &relative_path, const QString &bundle_dir = QString());

// Raw bytes of base64 text: white space anywhere is ignored, a data-URL
// header is dropped up to its first comma, characters outside the alphabet
// are skipped. Throws std::runtime_error on non-ASCII text, a header without
// comma or a truncated final group.
QByteArray decode_base64_image(const QString &b64);

// The full-size logo from the embedded PNG text (IMAGEBASE64 by default).
// Throws std::runtime_error when it is no PNG or cannot be loaded.
QPixmap create_logo_pixmap();
QPixmap create_logo_pixmap(const QString &b64);

// The application icon file's name, relative to the program's directories.
QString app_icon_relative_path();
// The icon from the shipped file, else the copy built into the program (an
// installed program has no resources folder); an empty icon and one
// warning in the log only when neither is there.
QIcon create_app_icon();
// Where the built-in copy of the icon lives.
QString embedded_app_icon_path();
// Registers the built-in resources (once; any thread after the first call).
void init_app_resources();

// A new label with the logo scaled to fit max_width x max_height (aspect
// kept), or a short text when the logo cannot be made. Never throws. The
// forms without limits use 180 x 80.
QWidget *create_logo_widget(QWidget *parent = nullptr);
QWidget *create_logo_widget(QWidget *parent, int max_width, int max_height);
QWidget *create_logo_widget(QWidget *parent, const QString &b64, int max_width = 180, int max_height = 80);

// A borderless frame styled with the panel and accent colours; no layout.
QFrame *makeinfoframe(QWidget *parent = nullptr);

} // namespace orlune
