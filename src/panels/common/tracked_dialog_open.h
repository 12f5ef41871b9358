#pragma once
// How a panel that holds its polling while a configuration dialog is open
// opens one of its kept dialogs: the panel's check first (its box tells the
// user why not), then the dialog's own opening (made on first use or hooked
// to the panel again; either reads), then the dialog counts open in the
// panel's OpenDialogSet for as long as it is on screen.

#include "panels/common/open_dialog_set.h"

#include <QDialog>

#include <functional>

namespace orlune {

struct TrackedDialogOpening {
    // The panel's check before anything opens; false when it has told the
    // user why nothing opens.
    std::function<bool()> may_open;
    // Polling rests from the check on, so that the dialog's first reads meet
    // no poll on the bus. Empty: polling rests only once the dialog counts
    // open, and its first reads run beside the polls.
    std::function<void()> rest_before_opening;
    // With rest_before_opening: a dialog that did not come up, with no other
    // one open, lets polling run again through this.
    std::function<void()> not_opened;
};

// `open` makes or re-hooks the dialog and shows it; `dialog` then gives the
// dialog (none where it could not be made).
template <class Open, class Get>
void open_tracked(OpenDialogSet &open_dialogs, const TrackedDialogOpening &how, Open open, Get dialog)
{
    if (!how.may_open())
        return;
    if (how.rest_before_opening)
        how.rest_before_opening();
    open();
    QDialog *dlg = dialog();
    if (dlg && dlg->isVisible())
        open_dialogs.mark_open(dlg);
    else if (how.rest_before_opening && open_dialogs.isEmpty() && how.not_opened)
        how.not_opened();
}

} // namespace orlune
