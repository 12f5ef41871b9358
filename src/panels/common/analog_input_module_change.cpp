#include "panels/common/analog_input_module_change.h"

#include "panels/common/link_words.h"
#include "panels/common/read_fields.h"

#include <QLatin1Char>

#include <algorithm>
#include <utility>

namespace orlune {

AiModuleChange::AiModuleChange(ReadFields &fields, Dialog dialog, int blocks)
    : _fields(fields), _dialog(std::move(dialog)), _blocks(std::max(1, blocks))
{
    fields.on_module_change([this] { _changed(); });
    fields.on_module_taken([this] { _taken(); });
}

void AiModuleChange::_changed()
{
    // The fields went with the module (ReadFields); so does what the
    // dialog keeps beside them.
    if (_dialog.forget)
        _dialog.forget();
    _blocks_owed = 0;
    if (!_dialog.listening())
        return;
    // "Press Read" where the dialog has a Read button.
    say(_fields.module_note_text());
    _blocks_owed = _blocks;
}

void AiModuleChange::_taken()
{
    // The dialog reads when it is shown: it reads the module it now stands
    // for once the panel holds it, and only then.
    if (_dialog.listening())
        _dialog.read();
}

void AiModuleChange::say(const QString &text)
{
    const QString shown = _dialog.shown();
    const bool keep = _note_shown && !shown.isEmpty() && !shown.contains(text);
    _dialog.show(keep ? shown + QLatin1Char(' ') + text : text);
    _note_shown = true;
}

void AiModuleChange::line_replaced() { _note_shown = false; }

void AiModuleChange::show_by_link_rule(const QString &text)
{
    // The rule only adds or takes away the link's words (and words the
    // note anew): whatever else is left is the note still.
    const bool note_kept = _note_shown && !without_link_state(text, true).isEmpty();
    if (text.isEmpty())
        _dialog.clear();
    else
        _dialog.show(text);
    _note_shown = note_kept;
}

void AiModuleChange::block_shown()
{
    if (_blocks_owed <= 0)
        return;
    if (--_blocks_owed > 0)
        return;
    // The new module's values are on screen: the note that the fields were
    // cleared no longer speaks for them.
    if (_note_shown) {
        _dialog.clear();
        _note_shown = false;
    }
}

} // namespace orlune
