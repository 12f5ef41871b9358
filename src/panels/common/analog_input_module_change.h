#pragma once
// What the analog inputs' writing dialogs (alarm settings, offsets, gains,
// the calibration dialog) do when their panel takes another module while
// they are open, and the notes the end of an attachment leaves on their
// line. One piece, so that the dialogs cannot drift apart:
//
// - when the panel lets go of the module, ReadFields has forgotten the
//   fields; the dialog drops what it keeps beside them, and an open dialog
//   says on its line that the fields were cleared for another module (and
//   to press Read, where it has a Read button);
// - once the panel holds the new module, an open dialog reads its blocks
//   once (a scan, let go then taken, reads once);
// - the note stays until that module's values are shown, and goes when
//   they come (a refusal or any other message replaces it at once).
//
// GUI thread only; the dialog owns this object and the ReadFields it hooks.

#include <QString>

#include <functional>

namespace orlune {

class ReadFields;

class AiModuleChange {
public:
    struct Dialog {
        // Drops what the dialog keeps beside its fields for the module.
        std::function<void()> forget;
        // True while the dialog is open and listening to its panel.
        std::function<bool()> listening;
        // The dialog's read of its blocks, as it reads when shown.
        std::function<void()> read;
        // The line: shows a note (never in the success style), tells what
        // it shows, and empties it.
        std::function<void(const QString &)> show;
        std::function<QString()> shown;
        std::function<void()> clear;
    };
    // `blocks`: how many answers make up the dialog's values (the offsets
    // and the gains are two).
    AiModuleChange(ReadFields &fields, Dialog dialog, int blocks = 1);

    // A note of the attachment's end (a write's outcome unknown, the fields
    // cleared): two of them share the line.
    void say(const QString &text);
    // The line shows something else now: a later note replaces it, and the
    // values' coming leaves it alone.
    void line_replaced();
    // The line shows `text`, the link-state rule's rewrite of what it
    // showed (ReadFields::follow_link_line): a note it keeps beside the
    // link's words still goes when the values come.
    void show_by_link_rule(const QString &text);
    // One of the dialog's blocks was shown from the module the dialog
    // stands for now: once all have come, the note of the change goes.
    void block_shown();
    // The line still shows the note that the fields were cleared, and the
    // values it waits for have not all come.
    bool note_waits() const { return _note_shown && _blocks_owed > 0; }

private:
    void _changed();
    void _taken();
    ReadFields &_fields;
    Dialog _dialog;
    int _blocks = 1;
    int _blocks_owed = 0;
    bool _note_shown = false;
};

} // namespace orlune
