#pragma once
// The release check: once per start of the main window the program asks the
// release service which version is current and offers any other version in
// a notice. It never blocks the GUI thread and never shows anything when the
// check fails; its outcome goes to the application log.

#include <nlohmann/json.hpp>

#include <QString>

#include <climits>
#include <functional>

class QObject;
class QCoreApplication;

namespace orlune {

// The release address: the environment variable's value when it is set (also
// when empty), else the built-in https address.
QString release_check_url();
QByteArray release_check_env_name();

// Starts the request in the GUI thread's network stack and returns at once.
// `done`, when given, runs after the reply was handled (tests wait for it).
void check_updates_async(QCoreApplication *app, const QString &app_name, const QString &app_version,
                         std::function<void()> done = {});

// GUI thread: compares versions and, when the service names another version,
// runs the notice. Accepting opens the download address (https only) and asks
// `app` to quit.
void show_update_dialog(const nlohmann::ordered_json &update_data, const QString &update_url, QObject *app,
                        const QString &app_name, const QString &app_version);

// Every text the notice takes from the answer is escaped, never markup, and
// held to a few lines: a longer version, message or address is cut, ending
// in an ellipsis, and a note under it says how long it was (the Download
// button still opens the whole address). A long run without spaces gets
// invisible break opportunities, so it wraps instead of being clipped. The
// notice measures its texts as they wrap and shortens the lists until it
// fits the screen with its buttons.
//
// The notice's informative text. The notes, then the fixes, are listed while
// they fit `line_budget` lines, less what the address and the message take
// beyond a line each (an item longer than a few lines is cut short); a last
// line says how many were left out.
QString release_notice_html(const nlohmann::ordered_json &update_data, const QString &download_url,
                            int line_budget = INT_MAX);
// The lines of notes and fixes that a notice can hold on a screen
// `screen_height` px high, at `line_height` px a line (at least one).
int release_notice_line_budget(int screen_height, int line_height);

} // namespace orlune
