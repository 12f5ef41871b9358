#pragma once
// What a dialog's status line tells of its last write that did not go
// through (refused, unanswered, answered with what cannot be used) or that
// the link kept from going out at the press ("<Doing> was not sent."): the
// write's words stay on the line until that control's next outcome (the
// dialog's next write, a refusal of a press, a change of module, a new
// showing), whatever the link does meanwhile and past every timed clear.
// The link's state stands after them as a sentence of its own, in the
// words that stand beside a write's outcome, and goes at the link's
// return; the write's words do not. One piece for every dialog that
// writes, so each of them keeps a failed or held-back Write the same way.
//
// The line goes with its dialog: a dialog that tells such a write in a box
// as it leaves the screen (after_done, tell_in_box) says in that box only
// what the write left and the link's state now, never a control of the
// dialog just closed.

#include "panels/common/panel_helpers.h"
#include "panels/common/settings_access.h"

#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QWidget;

namespace orlune {

class ReadFields;

class ToldWrite {
public:
    using Show = std::function<void(const QString &)>;

    // Tells `fields` (the dialog's, whose link words its line follows)
    // which texts of the line tell the write. `dialog`: the dialog whose
    // line it is, for a box where it has left the screen; `show`: puts a
    // write's failure on its line, in its failure look.
    explicit ToldWrite(ReadFields &fields, QWidget *dialog = nullptr, Show show = {});
    ~ToldWrite();
    ToldWrite(const ToldWrite &) = delete;
    ToldWrite &operator=(const ToldWrite &) = delete;

    // A write's failure, `outcome` in its own words, and what of it went
    // out (as the requests it made tell it, never its words): what the
    // line is to show, with the link's state as it stands now after it.
    QString tell(const QString &outcome, WriteWentOut went_out);
    // The same, shown: on the dialog's line (through `show`), or in a box
    // over the dialog's parent where the dialog has left the screen.
    void tell_write(const QString &outcome, WriteWentOut went_out);
    // A Write pressed while the link counts as lost or is being re-opened
    // (ReadFields::refuse_while_lost): nothing goes out, the line tells
    // "<Doing> was not sent." with the link's words for the press after
    // it, and true comes back. False while the link holds.
    bool hold_back_while_lost(const QString &doing);
    // The same, also where the panel holds no link at all
    // (ReadFields::refuse_without_link).
    bool hold_back_without_link(const QString &doing);
    // A Write the dialog itself found nothing to send it with (`why`, the
    // words of the link's state), told as held back.
    void tell_held_back(const QString &doing, const QString &why);

    // A message about to take the line: the write stays told only where
    // the message still holds its words.
    void shown(const QString &msg);
    // Whether `text` tells the write.
    bool in(const QString &text) const;
    // Whether `line` shows the write now.
    bool on(const QLabel *line) const;
    bool told() const { return !_core.isEmpty(); }
    // What of the write told went out: where nothing did, a read that
    // answers after it shows nothing of it either.
    WriteWentOut went_out() const { return _went_out; }
    // The write's own words, without any of the link's (those of a lost
    // link and the time-out that led them included), as one sentence.
    QString words() const;
    // What the line shows of the write as the link stands now: its words,
    // and the link's state after them while the link refuses requests.
    QString now();
    // `text` as the line shows it while it tells the write: the write's
    // words ahead of it, where `text` does not hold them already.
    QString ahead_of(const QString &text) const;
    // What the line is to show for `other` (the failure of a read, say)
    // while it tells the write: the write's words, then `other`, or the
    // link's state where the link refuses requests (the read's failure is
    // the link's then). `other` alone where the line does not tell it.
    QString beside(const QLabel *line, const QString &other);
    // What the requests made while `hearing` lived heard, told to the
    // fields as tell_heard() tells it. While `line` tells the write, the
    // write's words stay: an answer takes away only what the line said
    // beside them of the link or of a read's silence, and the words of the
    // link's state now follow them (the new text goes to `show`). True when
    // the last request went unanswered.
    bool heard(const settings_access::Hearing &hearing, QLabel *line,
               const std::function<void(const QString &)> &show);
    // The write is no longer told (another module came, its next outcome).
    void forget();
    // The dialog has left the screen: while `line` still tells the write,
    // a box over `parent` tells it, and the line leaves it.
    void tell_in_box(QWidget *parent, QLabel *line);
    // The box that tells a write's failure `outcome` whose dialog is not
    // on the screen, titled as not sent where nothing of it went out
    // (write_outcome_title of `went_out`).
    static void box(QWidget *parent, const QString &outcome, WriteWentOut went_out);
    // Whether `dialog` was shown and has left the screen since (one built
    // and not shown yet has not).
    static bool left_screen(const QWidget *dialog);
    // A write's failure `outcome` of `dialog`: the box where the dialog has
    // left the screen (nothing for its line then), else what its line is to
    // show (see tell()).
    std::optional<QString> tell_on(QWidget *dialog, const QString &outcome, WriteWentOut went_out);
    // After `dialog` was done: where it was on the screen until then, its
    // line's write goes to a box (see tell_in_box()).
    void after_done(QWidget *dialog, bool was_shown, QLabel *line);

private:
    // The words of a box over `parent`, raised once the dialog has gone:
    // the write's own, then the link's state now as the box's parent shows
    // it (no Read of the dialog just closed).
    QString _box_text(const QWidget *parent) const;

    ReadFields &_fields;
    QWidget *_dialog = nullptr;
    Show _show;
    // The write's words as told, and what of them is not the link's.
    QString _outcome;
    QString _core;
    WriteWentOut _went_out = WriteWentOut::Some;
};

} // namespace orlune
