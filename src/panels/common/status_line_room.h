#pragma once
// The room a dialog's word-wrapped status line takes below its content.
//
// A wrapped label's minimum height is one line of text, so a layout never
// asks the window for the rest: a line of several rows would take the
// height of the rows above it (fixed-height rows overlap the buttons under
// them) and, hidden again, leave its band behind. The dialog grows by the
// room the line takes more than before and gives back what it no longer
// takes, so its content keeps its own height whatever the line holds, and
// a height the user gave the window stays theirs.

#include <QString>

#include <optional>

class QLabel;
class QWidget;

namespace orlune {

class StatusLineRoom {
public:
    // `line` sits directly in `dialog`'s top-level layout.
    StatusLineRoom(QWidget *dialog, QLabel *line) : _dialog(dialog), _line(line) {}

    // The dialog's height now holds the line as it stands (its first size,
    // or one set on purpose): from here on it follows the line. Before this
    // the line's changes move nothing (the layout sizes the dialog with the
    // line at its first showing).
    void sized();
    bool is_sized() const { return _room.has_value(); }

    // The line shows `text`, hidden while empty; the dialog grows or
    // shrinks by the room that changed, shown or hidden.
    void show_text(const QString &text);

private:
    // The height the line takes with the layout's spacing before it; 0
    // while it is hidden.
    int room() const;

    QWidget *_dialog;
    QLabel *_line;
    std::optional<int> _room;
};

} // namespace orlune
