#pragma once
// Starting the program's own tool processes and bringing a running tool's
// window to the front. On this platform a tool window listens on a local
// socket named after its title; asking it to raise itself replaces finding a
// foreign window by title.

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class QLocalServer;
class QWidget;

namespace orlune {

// Starts this very executable (by its absolute path) with `tool_switch` as
// its only argument, detached, with the executable's folder as working
// folder. Returns the process id, or nothing with `error` set.
std::optional<qint64> start_tool_process(const QString &tool_switch, QString *error);

// True while process `pid` exists and is our executable started with
// `tool_switch` (a recycled process id is not taken for the tool).
bool tool_process_running(qint64 pid, const QString &tool_switch);

// Asks the tool window titled `title` to restore and raise itself. False when
// no such window listens (the caller then does nothing).
bool raise_tool_window(const QString &title, int timeout_ms = 500);

// Name of the local socket of the window titled `title`, private to the user.
QString tool_window_socket_name(const QString &title);

// Lives beside a tool window and raises it when another process asks.
class ToolWindowRaiser : public QObject {
    Q_OBJECT
public:
    ToolWindowRaiser(QWidget *window, const QString &title);
    ~ToolWindowRaiser() override;
    bool is_listening() const;

private:
    void on_new_connection();

    QPointer<QWidget> _window;
    QLocalServer *_server = nullptr;
};

} // namespace orlune
