#pragma once
// The check a panel makes before it opens a dialog that talks to the
// module, and the one way a box or line of a panel's tells why the link
// keeps a request from going out. The words are those of the link's state as
// the panel and the main window know it (no link, lost, being re-opened, a
// module that refuses its poll), so an opener, a button and the settings
// button say the same thing at the same moment.

#include "panels/common/link_words.h"

#include <QString>

#include <functional>

class QWidget;

namespace orlune {

class HostPanel;

// The panel `object` belongs to: itself, or the nearest HostPanel among its
// parents; null where there is none.
HostPanel *host_panel_of(QObject *object);

// A Read pressed in a dialog of a panel's (`dialog`): the requests `send`
// hands the panel's worker go out as asked for, also while the panel's
// link counts as lost (see send_asked in panel_worker_base.h).
void send_pressed_read(QObject *dialog, const std::function<void()> &send);

// The words for a request the link keeps from going out (or that found no
// link), shown in or over `where`: those of the state now; a panel that
// still counts its link good has lost it all the same (the request found it
// so). Without a panel the panel holds no link. `read_here`: the dialog's
// Read still goes out while the link is lost.
LinkWords link_refusal_words(const HostPanel *panel, const QWidget *where, bool read_here = false);

enum class LinkBoxKind { Warning, Critical };

// One box over `where` in those words, under `title` or, empty, the words'
// own title (a box about the link; a box about an operation keeps the
// operation's title). None while the host's take leaves the panel without
// a link (HostPanel::taking_link_now()): the press does nothing then.
void show_link_refusal(QWidget *where, const HostPanel *panel, LinkBoxKind kind = LinkBoxKind::Warning,
                       const QString &title = {});

// True when the dialog may open. While the host's take leaves the panel
// without a link it stays shut with no box. It stays shut while the panel is not
// connected (never attached, let go of, or offline after a failure, which
// clears `connected` as well): a warning over `parent` gives the link's
// state. `link_down`: the opener refuses also a connected panel whose link
// is marked down; that box is a critical one, in the same words. `panel` may
// be null (a panel hosted outside a HostPanel): the words are then those of
// no link, or of a lost one for `link_down`.
bool dialog_precheck(QWidget *parent, const HostPanel *panel, bool connected, bool link_down);

} // namespace orlune
