#pragma once
// Small pieces every module panel and worker shares: quiet widget changes,
// the texts of switched states and refused writes, a scope flag for worker
// slots, the opening of a kept dialog and the group-box style.

#include "modbus/comm_failure.h"

#include <QAbstractButton>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

class QLabel;
class QWidget;

#include <optional>
#include <type_traits>
#include <utility>

namespace orlune {

// Changes a widget without its signals firing, so a value shown from the
// module is never taken for the user's click.
template <class W, class F>
    requires std::is_invocable_v<F &, W *>
void set_quietly(W *widget, F &&change)
{
    if (!widget)
        return;
    const bool blocked = widget->blockSignals(true);
    change(widget);
    widget->blockSignals(blocked);
}
// The checked state (and, when given, the enabled state) of a button.
inline void set_quietly(QAbstractButton *button, bool checked, std::optional<bool> enabled = std::nullopt)
{
    set_quietly(button, [&](QAbstractButton *b) {
        b->setChecked(checked);
        if (enabled)
            b->setEnabled(*enabled);
    });
}

// "on" / "off", as the write reports name a switched state.
QString state_word(bool state);

// What a write refused before it reached the bus reports.
QString cannot_write_text();

// A write the module answered, only not with its answer (a garbled echo,
// one of another transaction): it may well hold the value. `to_what` names
// the write as it follows "the module's answer to" ("the write of sensor
// type 2", "switching output 1 on"), `why` what was wrong with the answer.
// The head: "The module's answer to <to_what> was not valid (<why>)"; the
// text: the head, then ", so it may have taken it."
QString write_answer_not_valid_head(const QString &to_what, const QString &why);
QString write_answer_not_valid_text(const QString &to_what, const QString &why);
// A write that went out and drew no answer: silence is no proof that it did
// not go in. "The module did not answer <to_what>, so it may have taken it."
QString write_unanswered_text(const QString &to_what);
// The two above by what the write drew: a silence or an answer that is not
// valid (`why`: what came instead) may have gone in, and is told so. A
// refusal took nothing and a link that ended carried nothing: nullopt, and
// the caller's own words for a write that did not go in stand ("Writing ...
// failed: ...").
std::optional<QString> write_may_have_gone_in_text(const QString &to_what, CommFailureKind kind, const QString &why);
// The same from a write's failure kind, where a link that ended after the
// request went out may have carried it too: "The link ended before the
// module answered <to_what> (<why>), so it may have taken it.", the reason
// inside the parenthesis a name ends with ("the peak reset (coil 732:
// <why>)").
std::optional<QString> write_may_have_gone_in_text(const QString &to_what, WriteFailureKind kind, const QString &why);
// The same for the write's own result.
std::optional<QString> write_may_have_gone_in_text(const QString &to_what, const ModbusResult &result);
// The one wording of a write that did not go through, from its one
// judgement (write_outcome). `doing` names the write as it follows "The
// module did not answer" ("switching output 1 on", "writing the offset of
// output 1 (HR 40901)"); `why` is the reason the result or the report gives.
//   Refused:      "<Doing> was refused: <why>."
//   MayHaveTaken: write_may_have_gone_in_text's words ("..., so it may have
//                 taken it.")
//   NotSent:      "<Doing> was not sent: <why>."
// then, where a run of writes stopped at it, writes_around_text(before,
// after); but a write not sent with nothing of its run gone in before it
// ends in " Nothing was written." in place of the names of the writes
// after it, none of which went out either. Empty for a write that was
// taken.
QString write_failure_text(const QString &doing, const ModbusResult &result, const QStringList &before = {},
                           const QStringList &after = {});
// The same from a worker's report (its kind as write_outcome_kind() gives it).
QString write_failure_text(const QString &doing, CommFailureKind kind, const QString &why,
                           const QStringList &before = {}, const QStringList &after = {});
// The same from a write's failure kind, which tells a link that ended after
// the frame went out from a silence.
QString write_failure_text(const QString &doing, WriteFailureKind kind, const QString &why,
                           const QStringList &before = {}, const QStringList &after = {});
// A write tried up to several times, judged by the last attempt that went
// out (`kind`, `why`); `out`: how many attempts went out, `refused`: how many
// of them the module refused. With one attempt out (or none), as
// write_failure_text. With several the count is told with the outcome:
//   refused:         "<Doing> was refused at each of N attempts: <why>." (the
//                    last of N where an earlier one drew something else)
//   may have taken:  the write named "<doing> after N attempts" in the
//                    words of its kind ("The module did not answer writing
//                    ... after 3 attempts, so it may have taken it.").
QString retried_write_failure_text(const QString &doing, WriteFailureKind kind, const QString &why, int out,
                                   int refused, const QStringList &before = {}, const QStringList &after = {});
// Whether anything of a write went out to the module, as the code that made
// its requests knows it: the fact a write's box is titled by, carried with
// its outcome, so no wording of the outcome changes a title.
enum class WriteWentOut {
    // Nothing reached the wire: held back at the loss, no link, turned down
    // by the client, or a value refused before the first request.
    Nothing,
    // At least one of its requests was sent, answered or not.
    Some,
};
// One request's result as that fact: nothing went out only where it was
// never sent (write_outcome: NotSent).
WriteWentOut went_out_of(const ModbusResult &result);
// The same from a write's own judgement.
WriteWentOut went_out_of(WriteOutcome outcome);
// The title of the box that tells a write that did not go through: "Write
// not sent" where nothing of it went out, else "Write failed" (also where
// part of a run went in before the write that stopped it).
QString write_outcome_title(WriteWentOut went_out);
// What a panel holds of its worker's write_sent until the write_done that
// follows it (the worker sends the two back to back, in that order).
class WritesSent {
public:
    void heard(int operation, bool anything_went_out) { _went_out[operation] = anything_went_out; }
    // What went out of `operation`'s write, taken; a write no write_sent
    // came for (a worker that sends none) counts as gone out, so its box
    // never says that nothing was sent.
    WriteWentOut take(int operation)
    {
        const auto it = _went_out.constFind(operation);
        const bool out = it == _went_out.cend() || *it;
        _went_out.remove(operation);
        return out ? WriteWentOut::Some : WriteWentOut::Nothing;
    }

private:
    QHash<int, bool> _went_out;
};
// A Write the link kept from going out at the press (lost, being re-opened),
// as a dialog's line keeps it until that Write's next outcome, whatever the
// link does meanwhile: "<Doing> was not sent." (the link's words for the
// press follow it on the line).
QString held_back_write_text(const QString &doing);
// `text` ending in one full stop (or its own ! or ?).
QString as_sentence(const QString &text);
// What a run of writes sent one after the other left where one of them did
// not go through: `before`, what went in ahead of it, and `after`, what was
// never sent, each named as the user knows it ("the data type (HR 40992)").
// One sentence after a space, its first letter raised: " The register type
// (HR 40991) went in before it; the channel count (HR 40994) was not
// written.", or " Nothing went in before it; ..." for a first write that
// failed; nothing when both lists are empty.
QString writes_around_text(const QStringList &before, const QStringList &after);
// "a", "a and b", "a, b and c".
QString names_joined(const QStringList &names);

// Sets a flag for the life of a scope (a worker slot) and clears it on every
// way out.
struct FlagScope {
    bool &flag;
    explicit FlagScope(bool &f) : flag(f) { flag = true; }
    ~FlagScope() { flag = false; }
    FlagScope(const FlagScope &) = delete;
    FlagScope &operator=(const FlagScope &) = delete;
};

// Brings a dialog to the front: shown, raised and given the keyboard.
template <class D>
void bring_to_front(D *dialog)
{
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

// Opens a dialog its panel keeps: made on its first opening (construction
// reads the module's values), at every later one ensure_connected() (listen
// and read again), then brought to the front. Returns the dialog, or null
// when `make` gave none (it could not be built); the next opening then
// tries again.
template <class D, class Make>
D *show_kept_dialog(QPointer<D> &kept, Make &&make)
{
    if (!kept)
        kept = std::forward<Make>(make)();
    else
        kept->ensure_connected();
    if (!kept)
        return nullptr;
    bring_to_front(kept.data());
    return kept.data();
}

// Style sheet of a panel's group box: theme text on the panel colour,
// rounded border, bold title in the top margin. The digital panels use the
// default padding; the analog and load-cell panels leave room for a second
// row of captions.
inline constexpr const char *GROUP_PADDING_DIGITAL = "10px";
inline constexpr const char *GROUP_PADDING_ANALOG = "12px 10px 10px 10px";
QString group_box_style(const char *padding = GROUP_PADDING_DIGITAL);

// A state tile or LED (an input on or off, a sensor, an alarm) whose state
// is not known: before the first answer, or while the link is lost. The
// text says so ("--") and the look is one grey, whatever the theme, framed
// dashed like an empty cell, so no colour of a state the module may have
// left is taken for live. `extra` adds declarations (padding, weight) that
// keep the tile the size its known looks give it.
QString unknown_state_text();
QString unknown_state_style(int radius, const QString &extra = QString());
void show_state_unknown(QLabel *tile, const QString &text, int radius, const QString &extra = QString());

// A column heading of the channel tables and detail blocks: the text
// centred, bold at 10 pt in the base font, in the accent colour; a `height`
// above 0 fixes its height.
QLabel *make_column_heading(const QString &text, QWidget *parent, int height = 0);

} // namespace orlune
