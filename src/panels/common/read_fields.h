#pragma once
// What a dialog that writes a block it also reads knows of each field it
// would send: the module's value (read), the user's (set since), or
// nothing. A field is unknown when its value was not read (the read was
// refused or went unanswered, a short answer did not carry it, or the
// module holds a value the field's list does not offer) and the user has
// not set it since. Write sends nothing while a field it would send is
// unknown and names that field; a field the user set goes out as set.
//
// Every dialog that writes what it reads keeps its fields here, so the
// rule is the same in all of them: a module's setting is never
// overwritten with a value nobody read or chose.
//
// The values belong to the module they were read from or typed for. The
// fields follow the panel the dialog belongs to (the nearest HostPanel
// among the context's parents, or the one given to follow()): when the
// panel's module_epoch() moves on, every field is unknown again, what the
// user typed too, and the dialog's own hook (on_module_change) runs.
//
// What the user set stays until it is written (take_written): a read
// answer shows the module's value only in the fields the user has not set,
// so a value typed for a row that is not written yet is never replaced by
// the module's old one and then sent as if typed. Emptying a field sets it
// too: it stays empty until written.
//
// The one exception is a read the user asked for (a Read button): the
// entries give way to what that read brings, and to nothing later. The
// read's outcome ends the give-way, whatever it is: an answer that carries
// a field shows the module's value in it; an answer that does not carry
// it, a refusal, a silence, or the end of the panel's attachment (the
// answer can no longer come) leaves the entry the user's, so a read that
// follows (the automatic re-read after a reconnect, say) keeps it and a
// Write sends it as set.
//
// A read that fails (refused, unanswered, cut short) takes nothing away: a
// field this showing read from this module keeps its value and counts as
// read, and what a write the module took put into a field counts as the
// module's. Only a field never read and never set shows "unknown".
//
// GUI thread only. The tracked widgets must outlive this object or be
// its context's children (the usual case: the dialog owns both).

#include "modbus/modbus_result.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QObject;
class QWidget;

namespace orlune {

class HostPanel;

class ReadFields {
public:
    // `context` ends the widget connections (normally the dialog).
    explicit ReadFields(QObject *context);
    ~ReadFields();
    ReadFields(const ReadFields &) = delete;
    ReadFields &operator=(const ReadFields &) = delete;

    // The panel whose module the values stand for, where the context's
    // parents do not lead to it.
    void follow(HostPanel *panel);
    // The panel followed: the nearest HostPanel among the context's
    // parents, or the one given to follow(); null where there is none.
    HostPanel *panel();
    // Runs after the fields were forgotten for another module (to read
    // again, drop what the dialog keeps beside its fields, or say why the
    // fields went unknown).
    void on_module_change(std::function<void()> hook) { _module_hook = std::move(hook); }
    // Runs once the panel holds the module it took after a change (from the
    // event loop, so the attach has run to its end; never for the host's
    // refresh of the same module): where a dialog reads again.
    void on_module_taken(std::function<void()> hook) { _taken_hook = std::move(hook); }
    // The dialog's status line, where it clears its texts after a while:
    // after a change of module the line comes back to the note of why the
    // fields went unknown (`text`, or module_changed_text()) rather than go
    // blank, until an answer shows a value of the module the panel holds
    // now. The dialog's own hook shows the note first.
    void set_module_note(QLabel *status_line, std::function<QString()> text = {});
    // The same for a dialog without a Read button whose note names what to
    // do next while a link is held (`next_step`, a sentence); with no link
    // held there is nothing to reach, and the note says only what went.
    void set_module_note_with_step(QLabel *status_line, const QString &next_step);
    // The note a status line comes back to when it clears (empty: none).
    static QString module_note_of(const QLabel *status_line);
    // An answer of the module the panel holds now is on screen in what the
    // dialog shows beside its fields (a state, a counter): the note goes, as
    // a field's value would take it.
    void values_shown()
    {
        _sync();
        _values_came();
    }
    // The note of a change of module as the link stands now: that the
    // panel took the link anew (and to press Read, where the dialog has
    // one) while a link is held; that the fields were cleared when the
    // panel let go of it, with no word of a module reached or a control
    // that reaches none.
    QString module_note_text() const;
    // Whether the panel holds a link or its host is taking one: false once
    // the link was let go of (a Disconnect).
    bool holds_link() const;
    // Whether the dialog has a Read button that the refusal may point to.
    void set_read_button(bool has_read) { _has_read_button = has_read; }
    bool has_read_button() const { return _has_read_button; }

    // Tracks a field under the name Write's refusal gives it ("CH 2 lower
    // limit", "the stable window"). It starts unknown and is shown so
    // (empty with "unknown" in grey, or no entry chosen).
    void add(QLineEdit *edit, const QString &name);
    void add(QComboBox *combo, const QString &name);

    // The module's value. A field the user set keeps the user's value (it
    // is still sent as set); every other field shows the value and counts
    // as read.
    void show_read(QLineEdit *edit, const QString &text);
    // Chooses the entry whose data is `value`; a value the list does not
    // hold leaves no entry chosen and the field unknown. A list the user
    // chose from keeps the choice. True when the module's value is shown.
    bool show_read(QComboBox *combo, const QVariant &value);
    // A word the module may not have given: shown as read where it did,
    // unknown where it did not.
    void show_if_given(QLineEdit *edit, const std::optional<int> &value);
    void show_if_given(QComboBox *combo, const std::optional<int> &value);
    // The fields a write the module took: what they show is the module's
    // now, and the read-back that follows shows what the module holds.
    void take_written(const QList<QWidget *> &fields);
    // A write of `fields` went to the panel, carrying what they show now.
    // Until it ends no read shows over them: a read answered meanwhile was
    // made before the write went in (a panel's worker answers in order), so
    // its value is older than what the write carries; each field keeps
    // what it shows (the write's value, or what the user typed since), and
    // an entry that gave way to that read is the user's again. The write's
    // number comes back for write_taken() or write_ended(). Writes of one
    // dialog end in the order they were sent.
    quint64 write_sent(const QList<QWidget *> &fields);
    // The module took write `id`: each of its fields the user has not
    // changed since it was sent is the module's now (take_written); one the
    // user changed since stays the user's, kept through later reads and
    // sent by the next Write as set. The names of those fields, in the
    // write's order (empty: every field is the module's).
    QStringList write_taken(quint64 id);
    // Write `id` ended without the module taking it (refused, failed, no
    // answer can come): its fields stay as they are, and reads show in
    // them again by the usual rule.
    void write_ended(quint64 id);
    // A field a write under way carries.
    bool held_by_write(const QWidget *field) const;
    // The user asked for the module's values (a Read button): each entry
    // gives way to the outcome of the read that follows, and only to it.
    // Call it right before the read is asked for; where the read is not
    // sent after all, call end_give_way().
    void drop_user_entries();
    // The same for some fields: a write of them was sent and its answer
    // does not come here, so the next read's value shows what the module
    // holds; a next read that fails leaves them the user's.
    void yield_to_next_read(const QList<QWidget *> &fields);
    // Every entry that gave way is the user's again, kept through later
    // reads. ReadFields calls it itself at every outcome that brings no
    // value (see below) and when the panel's attachment ends.
    void end_give_way();
    // A value the user chose by other means than typing (a calculator's
    // result that a set button puts into the field): shown, and sent as set.
    void show_chosen(QLineEdit *edit, const QString &text);

    // A read did not carry the field (it was refused, went unanswered, or
    // its answer stopped short of it): one never read in this showing of
    // this module and not set by the user shows unknown; one read (or
    // written) keeps its value, and the user's entry stays, also one that
    // gave way to this read.
    void show_unknown(QWidget *field);
    void show_unknown(const QList<QWidget *> &fields);
    // The same for every tracked field (a read that failed as a whole).
    void show_all_unknown();
    // The answer carried the field, but in words that decode to no value it
    // can show (a float pair that is no number): what was shown before is no
    // longer what the module holds, so the field goes unknown and says so,
    // unless the user set it (an entry that gave way to this read stays).
    void show_unreadable(QWidget *field);
    static QString unreadable_placeholder();
    // Every tracked field unknown, what the user entered too: the fields
    // now stand for another module, or for a new showing of the dialog, and
    // an entry made for the earlier one is no choice for this one.
    void forget_all();

    // Read, or set by the user. An untracked field counts as known.
    bool known(const QWidget *field) const;
    // True when the user set the field since it was last shown.
    bool set_by_user(const QWidget *field) const;

    // The name of the first field of `would_send` that is unknown.
    std::optional<QString> first_unknown(const QList<QWidget *> &would_send) const;
    // The names of every unknown field of `would_send`, in its order.
    QStringList unknown_names(const QList<QWidget *> &would_send) const;
    // Write's refusal for `would_send`, naming every unknown field in one
    // message; nullopt when every one of them is known.
    std::optional<QString> refusal(const QList<QWidget *> &would_send) const;
    // The same wording for names the dialog gathered itself.
    QString refusal_text(const QStringList &names) const;
    // ---- the link, as the panel's one count of its requests shows it
    //
    // What each request the dialog sends found goes to the panel followed
    // (HostPanel::request_heard), which alone decides whether the link is
    // lost: answered() for values or a refusal; unanswered() for a request
    // that failed without an answer (a time-out counts; the second in a row
    // declares the loss; no link is the loss at once).
    //
    // A request that went unanswered, or whose answer carries no value (an
    // exception reply or a corrupt answer, heard()), ends the give-way: the
    // entries that gave way to the read are the user's again. answered()
    // alone ends none: the values it stands for are shown after it
    // (show_read), and a refusal heard so shows its fields with
    // show_unknown().
    void answered();
    // `why`: the failure's text, for the panel's outage.
    // `same_read`: a further request of one read whose earlier request went
    // unanswered already: one read is one silence, however many requests
    // it sends.
    // `wire_seq`: the request's number on the wire, where the result gave it.
    void unanswered(const QString &why = QString(), bool same_read = false, quint64 wire_seq = 0);
    // The same from a request's result: values, an exception reply, a short
    // or corrupt answer are answers; a time-out or a link failure is none; a
    // request refused before it was sent tells nothing of the link.
    void heard(const ModbusResult &result);
    // The same, from whether the module answered.
    void heard(bool module_answered, const QString &why = QString())
    {
        module_answered ? answered() : unanswered(why);
    }

    // While the panel's link is lost or being re-opened: what a dialog says
    // to a Write instead of sending it; nullopt while the link holds (one
    // time-out in a row refuses nothing) and for a panel with no link at
    // all, which each dialog tells as not connected.
    std::optional<QString> link_lost_text();
    // The refusal of a Write while the link is lost, in one step: the words
    // go to `say` and true comes back (nothing is to be sent); false while
    // the link holds. A link the far end closed a moment before the panel
    // heard of it counts as lost: the panel hears of its loss here, as from
    // a poll.
    bool refuse_while_lost(const std::function<void(const QString &)> &say);
    // The same for a dialog that has no "not connected" step of its own: a
    // panel that holds no link refuses the Write too, in the words that say
    // to connect first.
    bool refuse_without_link(const std::function<void(const QString &)> &say);
    // True while the panel's link refuses requests (lost, not there, being
    // re-opened).
    bool link_refuses();
    // The words for a request the link kept from going out, for the link's
    // state now as the panel's host knows it (for the dialog: "Read here"
    // only where its Read goes out while lost).
    QString lost_wording();
    // Whether the dialog's Read goes out while the link is lost (default:
    // where it has a Read button).
    void set_read_goes_out_while_lost(bool goes) { _read_goes_out_lost = goes; }
    // A read that went unanswered once while the link held; "Read again"
    // only where the dialog has a Read button.
    static QString silence_text(bool has_read_button = true);
    // Whether `line` tells such a silence (with a Read button or without).
    static bool tells_silence(const QString &line);
    // What the dialog says of a request that failed without an answer:
    // the silence (in the form for the dialog's buttons) while the link
    // holds, the link's words once it is lost.
    QString unanswered_text();
    // A write that went unanswered once while the link held: it went out,
    // so the module may have taken it ("press Read" only where the dialog
    // has a Read button).
    static QString write_silence_text(bool has_read_button = false);
    // Whether `line` tells of a write that went unanswered, in any state.
    static bool tells_write_silence(const QString &line);
    // What the dialog says of a write that failed without an answer: the
    // write's silence while the link holds; once the link is lost, that the
    // module may have taken it, followed by the words of the link's state
    // (the write went out, so none that say nothing was sent).
    QString unanswered_write_text();

    // The dialog's status line follows the link's state from here on, one
    // rule for every dialog (see link_line_now): at a loss the panel
    // counts (a poll's, a dialog's, the address tick's), at the return (an
    // answer, comm_ok), at the end of an attachment (a Disconnect, a scan)
    // and when the host's view of its link changes (a reconnect begins or
    // ends, the link is taken or let go). `say` shows a text on the line
    // (empty: nothing to say); without it the text is set on the label.
    // `shown`: what the line tells of the link now, where the dialog keeps
    // it apart from the rest of its line (default: the label's text while
    // it shows). Only an open dialog's line follows; one shown again reads.
    void follow_link_line(QLabel *line, std::function<void(const QString &)> say = {},
                          std::function<QString()> shown = {});
    // The same for a line the dialog shows through its own status step
    // (`show`: its look, its timed clear), never as a success: an empty
    // text empties the line.
    void follow_link_line_as_status(QLabel *line, std::function<void(const QString &)> show);
    // What a line showing `text` says once the link's state is what the
    // panel knows now:
    // - no link, a lost link, a reconnect under way: the words of that
    //   state as a line that follows it tells them (HostPanel::link_words:
    //   nothing was pressed, so no request is said to be held back), after
    //   what else the line tells; a single time-out before gives way to
    //   them, a write's silence keeps that the module may have taken the
    //   write, and a press answered in the words for a press of the state
    //   now stays as told;
    // - good: words of a lost or re-opened link go, with the time-out that
    //   led them (a write's silence keeps its open outcome); a single
    //   time-out stays told;
    // - the poll refused: words of an earlier state become that state's.
    // The note of a change of module follows whether a link is held.
    QString link_line_now(const QString &text);
    // Apply the rule to the followed line now (a dialog that rewrote its
    // line itself).
    void follow_now() { _link_changed(); }
    // Whether a text of the followed line tells a write's outcome (the
    // dialog knows what it told): the link's words the rule puts beside it
    // then tell no request held back, as a write's silence has them
    // (LinkWordsContext::beside_sent_write).
    void set_write_told_on_line(std::function<bool(const QString &)> tells) { _tells_write = std::move(tells); }
    // What a status line that clears itself after a while shows when it
    // clears: nullopt where it keeps its text (a single time-out stays told
    // until the next request's outcome), else the note of a change of
    // module (or nothing), with the link's words where the line follows the
    // link's state.
    static std::optional<QString> text_at_rest(const QLabel *line);

    // The refusal's wording, for a dialog that builds its own: "press Read"
    // only where the dialog has a Read button.
    static QString unknown_field_text(const QString &name, bool has_read_button = false);
    static QString unknown_fields_text(const QStringList &names, bool has_read_button = false);
    // The same for fields forgotten with the module before, not asked of
    // the one the panel holds now.
    static QString not_read_yet_text(const QStringList &names, bool has_read_button = false);
    // What a dialog says when its fields went unknown for another module.
    // `link_held`: the panel took a link anew (a scan, another unit); false:
    // it let go of the link and holds none.
    static QString module_changed_text(bool has_read_button = false, bool link_held = true);
    static QString unknown_placeholder();
    // "a", "a and b", "a, b and c".
    static QString joined_names(const QStringList &names);

private:
    struct Field {
        QString name;
        bool read = false;      // the shown value is the module's
        bool user_set = false;  // the user changed it since
        // Forgotten for another module and not asked of this one since: its
        // refusal says so rather than that the module did not give it.
        bool left_behind = false;
        // The user asked to read: the entry gives way to that read's
        // outcome (end_give_way).
        bool yields = false;
        // The module's value, where it is none its list offers: Write's
        // refusal says what the module holds rather than that it gave
        // nothing.
        std::optional<QString> unlisted;
        // Counts what changed the field other than a read: the user's
        // entries, and a reset to unknown. A write's fields whose count
        // is the one at its send still show what it carried.
        quint64 changes = 0;
    };
    struct WriteUnderWay {
        quint64 id = 0;
        QHash<const QWidget *, quint64> changes_at_send;
        QList<const QWidget *> order;
    };
    QList<WriteUnderWay> _writes;
    quint64 _write_seq = 0;
    // A read came for a field a write under way carries: nothing of it is
    // shown, and an entry that gave way to it is the user's again.
    bool _skip_held(Field &field, const QWidget *widget);
    void _track(QWidget *field, const QString &name);
    // The read the field gave way to has brought it something: where that
    // is the module's value, it takes the place of the user's entry.
    void _take_give_way(Field &field, bool value_carried);
    void _take_user_text(QLineEdit *edit, const QString &text);
    void _paint_unknown(QWidget *field);
    // Finds the panel (once the context has its parents) and catches up
    // with a module change that happened while nothing listened.
    void _sync();
    bool _stale() const;
    void _module_left();
    void _values_came();
    // The note stays until the user's next press or key in the dialog.
    void _watch_touch();
    bool _note_until_touched = false;
    bool _values_shown_since_change = false;
    QPointer<QObject> _touch_watch;
    QObject *_context;
    QHash<const QWidget *, Field> _fields;
    QPointer<HostPanel> _panel;
    bool _panel_looked_up = false;
    quint64 _epoch = 0;
    std::function<void()> _module_hook;
    std::function<void()> _taken_hook;
    QPointer<QLabel> _module_note;
    std::function<QString()> _module_note_text;
    bool _has_read_button = false;
    // The last request heard went unanswered: a further request of the
    // same read that does is the same silence.
    bool _in_silence = false;
    std::optional<bool> _read_goes_out_lost;
    QPointer<QLabel> _link_line;
    std::function<void(const QString &)> _say_on_link_line;
    std::function<QString()> _link_line_shown;
    QPointer<QObject> _show_watch;
    void _link_changed();
    // The rule again once the event loop runs: after a Disconnect or a
    // scan the host has finished taking or letting go of the link by then.
    void _link_changed_later();
    bool _link_check_due = false;
    // How the note of a change of module reads now that a link is held or
    // not: (as given, as it reads now) pairs, the first that a text holds
    // is the one it is rewritten with.
    QList<QPair<QString, QString>> _note_changes() const;
    // The words for the link's state now as a line that follows it tells
    // them (lost_wording is for a request the link kept from going out).
    QString _state_wording(bool beside_write = false);
    std::function<bool(const QString &)> _tells_write;
    static QString _note_follows(QString text, const QList<QPair<QString, QString>> &changes);
    // The last note given (module_note_text), to find it on a line.
    mutable QString _note_given;
};

} // namespace orlune
