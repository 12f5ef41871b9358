#pragma once
// The program's logo (carried inside the program) and its application icon
// (a file shipped next to the executable).

#include <QByteArray>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QLabel;
class QWidget;

namespace orlune {

// The logo as base64 text (PNG).
const QString &IMAGEBASE64();

// Where a file shipped with the program lives: next to the executable when
// something exists there, else the relative path unchanged (resolved against
// the working directory by whoever opens it).
QString get_resource_path(const QString &relative_path);

// Base64 text, with or without a data-URL header and with any white space.
// Characters outside the alphabet are skipped. Returns nullopt-like empty
// bytes with ok=false for a header without comma or an incomplete group.
QByteArray decode_base64_image(const QString &b64, bool *ok = nullptr);

// The logo at its own size. Throws std::runtime_error when the data is not
// a PNG image or cannot be loaded.
QPixmap create_logo_pixmap();

// The application icon; null when the icon file is missing.
QIcon create_app_icon();

// A label holding the logo scaled into max_width x max_height, or a short
// fallback text when the logo cannot be made.
QLabel *create_logo_widget(QWidget *parent = nullptr, int max_width = 180, int max_height = 80);

} // namespace orlune
