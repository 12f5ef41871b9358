#pragma once
// The check a panel makes before it opens a dialog that talks to the
// module. A panel that is not connected (never attached, detached, or after
// its link failed, which clears `connected` as well) gets the not-connected
// warning; the link-down box is for a connected panel whose link is marked
// down. Each panel gives its own titles and texts.

#include <QString>

class QWidget;

namespace orlune {

struct DialogPrecheckTexts {
    QString not_connected_title;
    QString not_connected_text;
    QString link_down_title;
    QString link_down_text;
};

// The texts of the load-cell panel's openers (the analog-input openers
// take the channel dialogs' pair, shared with the digital inputs).
DialogPrecheckTexts module_dialog_precheck_texts();
// The channel dialogs' texts: the latched-input and analog-input openers,
// and the delay opener of an output panel whose latched inputs warn alike.
DialogPrecheckTexts channel_dialog_precheck_texts();
// The delay opener of an output panel by default.
DialogPrecheckTexts output_dialog_precheck_texts();

// True when the dialog may open; otherwise one box (parent `parent`) says
// why and the result is false.
bool dialog_precheck(QWidget *parent, bool connected, bool link_down, const DialogPrecheckTexts &texts);

} // namespace orlune
