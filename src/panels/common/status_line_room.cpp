#include "panels/common/status_line_room.h"

#include <QLabel>
#include <QLayout>
#include <QWidget>

#include <algorithm>

namespace orlune {

void StatusLineRoom::sized() { _room = room(); }

int StatusLineRoom::room() const
{
    if (_line->isHidden())
        return 0;
    QLayout *layout = _dialog->layout();
    if (!layout)
        return 0;
    // The width the line gets: the dialog's, less the layout's margins.
    const QMargins m = layout->contentsMargins();
    const int width = std::max(1, _dialog->width() - m.left() - m.right());
    return _line->heightForWidth(width) + layout->spacing();
}

void StatusLineRoom::show_text(const QString &text)
{
    // Showing the line may already lift the dialog to its new minimum; the
    // room is counted from the height it had before.
    const int before = _dialog->height();
    _line->setText(text);
    _line->setVisible(!text.isEmpty());
    if (!_room)
        return;
    const int now = room();
    const int grow = now - *_room;
    if (grow == 0)
        return;
    _room = now;
    // The minimum follows the line only once the layout is up to date; a
    // hidden line's minimum must be gone before the dialog shrinks to it.
    if (QLayout *layout = _dialog->layout())
        layout->activate();
    _dialog->resize(_dialog->width(), std::max(before + grow, _dialog->minimumSizeHint().height()));
}

} // namespace orlune
