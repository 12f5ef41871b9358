#include "panels/common/dialog_precheck.h"

#include "core/message_box.h"
#include "panels/common/host_panel.h"
#include "panels/common/panel_worker_base.h"

#include <QDialog>

namespace orlune {

HostPanel *host_panel_of(QObject *object)
{
    for (QObject *o = object; o; o = o->parent()) {
        if (auto *panel = qobject_cast<HostPanel *>(o))
            return panel;
    }
    return nullptr;
}

void send_pressed_read(QObject *dialog, const std::function<void()> &send)
{
    const HostPanel *panel = host_panel_of(dialog);
    send_asked(panel ? panel->worker() : nullptr, send);
}

namespace {

// The words where no panel tells the link's state (nor the host's reconnect).
LinkWords words_without_panel(LinkState state, const QWidget *where, bool read_here)
{
    const QWidget *window = where ? where->window() : nullptr;
    const bool blocking =
        window && qobject_cast<const QDialog *>(window) && window->windowModality() != Qt::NonModal;
    return link_state_words(state, {.in_blocking_dialog = blocking, .read_here = read_here});
}

void show_box(QWidget *where, LinkBoxKind kind, const QString &title, const LinkWords &words)
{
    const QString shown_title = title.isEmpty() ? words.title : title;
    if (kind == LinkBoxKind::Critical)
        message_box::critical(where, shown_title, words.text);
    else
        message_box::warning(where, shown_title, words.text);
}

} // namespace

LinkWords link_refusal_words(const HostPanel *panel, const QWidget *where, bool read_here)
{
    return panel ? panel->refusal_words(where, read_here) : words_without_panel(LinkState::NoLink, where, read_here);
}

void show_link_refusal(QWidget *where, const HostPanel *panel, LinkBoxKind kind, const QString &title)
{
    // The take's own look tells what comes; a box would stand in its way.
    if (panel && panel->taking_link_now())
        return;
    show_box(where, kind, title, link_refusal_words(panel, where));
}

bool dialog_precheck(QWidget *parent, const HostPanel *panel, bool connected, bool link_down)
{
    // The host is taking the link for a module and the panel holds none
    // yet: the press does nothing until the take has handed it the link.
    if (panel && panel->taking_link_now())
        return false;
    if (!connected) {
        show_link_refusal(parent, panel, LinkBoxKind::Warning);
        return false;
    }
    if (link_down) {
        // Connected, with its link marked down: lost, where no panel says more.
        show_box(parent, LinkBoxKind::Critical, {},
                 panel ? panel->refusal_words(parent) : words_without_panel(LinkState::Lost, parent, false));
        return false;
    }
    return true;
}

} // namespace orlune
