#pragma once
// The words a line or box gives for the state of a panel's link, as the
// panel words them where they are shown: a test compares what the program
// shows with the one wording of the link's state.

#include "panels/common/host_panel.h"

#include <QWidget>

namespace orlune::test {

inline HostPanel *panel_of(const QWidget *where)
{
    for (QObject *o = const_cast<QWidget *>(where); o; o = o->parent()) {
        if (auto *panel = qobject_cast<HostPanel *>(o))
            return panel;
    }
    return nullptr;
}

// The words for a request the link keeps from going out, shown in or over
// `where` (a dialog, or the panel itself); `read_here`: the dialog's Read
// goes out while the link is lost.
inline QString lost_text(const QWidget *where, bool read_here = true)
{
    const HostPanel *panel = panel_of(where);
    return panel ? panel->refusal_words(where, read_here).text
                 : link_state_words(LinkState::Lost, {.read_here = read_here}).text;
}

} // namespace orlune::test
