#pragma once
// Program-wide names. Each is turned into text once and then kept; they never
// change while the program runs. APP_NAME and COMPANY_NAME also name the
// per-user configuration directory, so changing either moves the preferences
// and the application log.

#include <QString>

namespace orlune {

const QString &APP_NAME();
const QString &COMPANY_NAME();
const QString &APP_VERSION();
// The header logo as base64 text of a PNG image.
const QString &IMAGEBASE64();

// Titles of the two tool windows; the main window's launchers find a running
// tool by them.
QString SIM_TITLE();
QString MONITOR_TITLE();

} // namespace orlune

namespace orlune {

// Font family of the application font and of the window's own fonts.
QString base_font_family();
// Font family of the connect button and the module selector.
QString button_font_family();

} // namespace orlune
