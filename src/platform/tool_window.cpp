/*
 * Starts tool processes, checks on them, and lets one process raise another's window. Launcher and
 * tool meet only through the socket name, which both derive from the window title, so the titles
 * must match exactly. The launcher sends "raise", the tool's ToolWindowRaiser shows the window
 * from its event loop and answers "ok", and silence counts as failure.
 */
#include "platform/tool_window.h"

#include "core/scramble.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QWidget>

#include <unistd.h>

namespace orlune {

std::optional<qint64> start_tool_process(const QString &tool_switch, QString *error)
{
    const QString exe = QCoreApplication::applicationFilePath();
    if (exe.isEmpty() || !QFileInfo(exe).isExecutable()) {
        if (error)
            *error = SL("The program file could not be found.");
        return std::nullopt;
    }
    qint64 pid = 0;
    if (!QProcess::startDetached(exe, {tool_switch}, QFileInfo(exe).absolutePath(), &pid)) {
        if (error)
            *error = SL("The operating system refused to start %1.").arg(QDir::toNativeSeparators(exe));
        return std::nullopt;
    }
    return pid;
}

bool tool_process_running(qint64 pid, const QString &tool_switch)
{
    if (pid <= 0)
        return false;
    QFile cmdline(SL("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return false;
    // The kernel separates arguments with NUL bytes; a process without a command line yields one
    // empty entry, which fails the name comparison below.
    const QList<QByteArray> args = cmdline.readAll().split('\0');
    if (args.isEmpty())
        return false;
    const QString exe_name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // Only file names are compared, since argv[0] need not hold the absolute path.
    const bool same_program = QFileInfo(QString::fromLocal8Bit(args.first())).fileName() == exe_name;
    const bool has_switch = args.contains(tool_switch.toLocal8Bit());
    return same_program && has_switch;
}

QString tool_window_socket_name(const QString &title)
{
    // Per user, so one engineer's tool never answers another's launcher.
    const QByteArray digest = QCryptographicHash::hash(title.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    // For user id 1000 the name is "orlune-1000-" and 16 hex digits; hashing keeps it short and
    // free of characters a socket path cannot hold, whatever the title.
    return SL("orlune-%1-%2").arg(static_cast<qulonglong>(::getuid())).arg(QString::fromLatin1(digest));
}

bool raise_tool_window(const QString &title, int timeout_ms)
{
    QLocalSocket socket;
    socket.connectToServer(tool_window_socket_name(title));
    if (!socket.waitForConnected(timeout_ms))
        return false;
    socket.write(SB("raise\n"));
    socket.flush();
    // The connect and the reply each get the full timeout, so a call can block for about twice
    // timeout_ms, 1000 ms with the default.
    const bool answered = socket.waitForReadyRead(timeout_ms) && socket.readAll().startsWith(SB("ok"));
    socket.disconnectFromServer();
    return answered;
}

ToolWindowRaiser::ToolWindowRaiser(QWidget *window, const QString &title) : QObject(window), _window(window)
{
    _server = new QLocalServer(this);
    // Access options take effect only when set before listen().
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = tool_window_socket_name(title);
    if (!_server->listen(name)) {
        // A socket file left behind by a tool that crashed blocks the name.
        QLocalServer::removeServer(name);
        _server->listen(name);
    }
    QObject::connect(_server, &QLocalServer::newConnection, this, &ToolWindowRaiser::on_new_connection);
}

ToolWindowRaiser::~ToolWindowRaiser()
{
    if (_server)
        _server->close();
}

bool ToolWindowRaiser::is_listening() const { return _server && _server->isListening(); }

void ToolWindowRaiser::on_new_connection()
{
    while (QLocalSocket *socket = _server->nextPendingConnection()) {
        // The sockets are children of the server, so without this they would pile up until the
        // tool window closes.
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            const QByteArray request = socket->readAll();
            if (!request.startsWith(SB("raise")))
                return;
            if (_window) {
                // show() alone would leave a minimized window minimized, while showNormal() on a
                // maximized one would undo its size.
                if (_window->isMinimized())
                    _window->showNormal();
                else
                    _window->show();
                _window->raise();
                _window->activateWindow();
            }
            socket->write(SB("ok\n"));
            socket->flush();
        });
    }
}

} // namespace orlune
