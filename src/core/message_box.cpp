#include "core/message_box.h"

#include "core/scramble.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QStringList>

namespace orlune {

namespace {

// Boxes are shown and silenced on the GUI thread only; no lock needed.
MessageBoxSilencer *g_active_silencer = nullptr;
message_box::AutoAnswer g_auto_answer;

const QStringList &failure_words()
{
    static const QStringList words = {SL("fail"), SL("error"), SL("invalid"), SL("exception"),
                                      SL("denied"), SL("timeout")};
    return words;
}

} // namespace

struct SilencerAccess {
    static MessageBoxSilencer *active() { return g_active_silencer; }
    static void fail(MessageBoxSilencer *s) { s->mark_failed(); }
};

namespace message_box {

bool reads_as_failure(const QString &title, const QString &text)
{
    const QString joined = title.toLower() + text.toLower();
    for (const QString &word : failure_words())
        if (joined.contains(word))
            return true;
    return false;
}

AutoAnswer set_auto_answer(AutoAnswer handler)
{
    AutoAnswer before = std::move(g_auto_answer);
    g_auto_answer = std::move(handler);
    return before;
}

namespace {

QMessageBox::StandardButton static_box(BoxKind kind, QWidget *parent, const QString &title,
                                       const QString &text, QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton default_button = QMessageBox::NoButton)
{
    if (MessageBoxSilencer *s = SilencerAccess::active()) {
        if (kind != BoxKind::Information)
            SilencerAccess::fail(s);
        return QMessageBox::Ok;
    }
    if (g_auto_answer) {
        BoxRequest req;
        req.kind = kind;
        req.title = title;
        req.text = text;
        req.buttons = buttons;
        req.default_button = default_button;
        return static_cast<QMessageBox::StandardButton>(g_auto_answer(req));
    }
    switch (kind) {
    case BoxKind::Warning:
        return QMessageBox::warning(parent, title, text, buttons);
    case BoxKind::Critical:
        return QMessageBox::critical(parent, title, text, buttons);
    case BoxKind::Question:
        return QMessageBox::question(parent, title, text, buttons, default_button);
    default:
        return QMessageBox::information(parent, title, text, buttons);
    }
}

} // namespace

QMessageBox::StandardButton information(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons)
{
    return static_box(BoxKind::Information, parent, title, text, buttons);
}

QMessageBox::StandardButton warning(QWidget *parent, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons)
{
    return static_box(BoxKind::Warning, parent, title, text, buttons);
}

QMessageBox::StandardButton critical(QWidget *parent, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons)
{
    return static_box(BoxKind::Critical, parent, title, text, buttons);
}

QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                     QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button)
{
    return static_box(BoxKind::Question, parent, title, text, buttons, default_button);
}

int exec(QMessageBox &box)
{
    if (MessageBoxSilencer *s = SilencerAccess::active()) {
        if (reads_as_failure(box.windowTitle(), box.text()))
            SilencerAccess::fail(s);
        return 0;
    }
    if (g_auto_answer) {
        BoxRequest req;
        req.kind = BoxKind::Exec;
        req.title = box.windowTitle();
        req.text = box.text();
        req.buttons = box.standardButtons();
        req.default_button = box.standardButton(box.defaultButton());
        req.box = &box;
        return g_auto_answer(req);
    }
    return box.exec();
}

} // namespace message_box

MessageBoxSilencer::MessageBoxSilencer(bool *failed_flag)
    : _flag(failed_flag), _outer(g_active_silencer)
{
    g_active_silencer = this;
}

MessageBoxSilencer::~MessageBoxSilencer()
{
    // Guards are scoped, so they end in reverse order of their start.
    if (g_active_silencer == this)
        g_active_silencer = _outer;
}

void MessageBoxSilencer::mark_failed()
{
    _failed = true;
    if (_flag)
        *_flag = true;
}

QVector<int> select_write_config_callback_args(const std::optional<CallbackShape> &shape,
                                               const QVector<int> &args)
{
    if (!shape || shape->variadic || shape->positional >= 5)
        return args;
    return args.mid(0, 4);
}

} // namespace orlune
