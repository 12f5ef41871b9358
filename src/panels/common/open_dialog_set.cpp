/*
 * Remembers dialogs by address in two sets, one of those counted open and one of those already
 * wired, and calls the panel back as the first fills and empties.
 */
#include "panels/common/open_dialog_set.h"

#include <QDialog>

namespace orlune {

OpenDialogSet::OpenDialogSet(std::function<void()> on_open, std::function<void()> on_all_closed)
    : _on_open(std::move(on_open)), _on_all_closed(std::move(on_all_closed))
{
}

void OpenDialogSet::track(QDialog *dlg)
{
    if (!dlg)
        return;
    const quintptr key = key_of(dlg);
    if (_hooked.contains(key))
        return;
    _hooked.insert(key);
    connect(dlg, &QDialog::finished, this, [this, key] { closed(key); });
    // A dialog gone without finishing; its address may be reused later.
    connect(dlg, &QObject::destroyed, this, [this, key] {
        // Dropped first: a key left here would make track() skip a new dialog at the same address,
        // whose closing would go unheard.
        _hooked.remove(key);
        closed(key);
    });
}

void OpenDialogSet::mark_open(QDialog *dlg)
{
    if (!dlg)
        return;
    track(dlg);
    const quintptr key = key_of(dlg);
    if (_ids.contains(key))
        return;
    _ids.insert(key);
    if (_on_open)
        _on_open();
}

void OpenDialogSet::closed(quintptr key)
{
    _ids.remove(key);
    if (_ids.isEmpty() && _on_all_closed)
        _on_all_closed();
}

} // namespace orlune
