#pragma once
// What the load-cell dialogs share: their colours and styles, the status
// line that clears itself (3 s; 5 s in the calibration dialog), the header
// and row cells of the alarm dialogs, the whole-number fields, and the frame
// of a dialog that shows what the panel's worker reads (Dialog1ld).
// None of them touches the bus: they call the panel's settings methods (one
// click of the panel's worker each, polling paused around it, the outcome
// back on the window's thread) or its worker requests.

#include "panels/common/read_fields.h"
#include "panels/common/told_write.h"

#include <QDialog>
#include <QList>
#include <QMetaObject>
#include <QString>

#include <optional>

class QCloseEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orlune {

class Ch1ldPanel;

namespace ld1_dialogs {
// Status colours of every load-cell dialog; the peak chart's first and last
// stage take them too.
QString success_colour();
QString failure_colour();
// The header cells' blue (the alarm dialogs).
QString header_blue();
// Shows msg on `label` in the success or failure colour and empties it
// `clear_ms` later (the timer belongs to `owner`); a `kept` message (a write
// that did not go through) stays until the next one.
void show_status(QObject *owner, QLabel *label, const QString &msg, bool ok, int clear_ms, bool kept = false);

QString dialog_style();
QString desc_style();
QString row_label_style();
QString status_idle_style();
// The status line: empty, centred, wrapping.
QLabel *make_status_line(QWidget *parent);
QLabel *desc_label(const QString &text, QWidget *parent);
QLabel *header_cell(const QString &text, int height, QWidget *parent);
QLabel *row_label_cell(const QString &text, QWidget *parent);
QLineEdit *int_edit(const QString &text, int lo, int hi, QWidget *parent);

// A whole number typed into `edit` within lo..hi. Only a field that is
// known gets here (read from the module or set by the user), so a blank is
// one the user emptied, and counts as 0. The validators let an unfinished
// entry stand (a lone sign, 70000 in a 0-65535 field), so the range is
// checked here before anything is written.
std::optional<qint64> field_value(QLineEdit *edit, const QString &what, qint64 lo, qint64 hi, QString *error);

QString read_ok_text();
QString read_caption();
QString write_caption();
// Notes in `fields` what a request of the dialog's heard: an answer (values,
// or the module's refusal) or none (a time-out, no link). A panel without a
// client sent nothing, as its host let go of the link: nothing is noted.
void note_request(ReadFields &fields, const Ch1ldPanel *panel, bool answered, const QString &error);
// What `dialog` says when its panel holds no client to send with: the words
// for the link's state (lost while the window takes it anew, no link after
// a detach, being re-opened). Nothing goes out, its Read neither.
QString no_client_text(const QWidget *dialog, const Ch1ldPanel *panel);
// The line of a read that went unanswered, in the shared words: one
// silence, or the link lost; for a panel without a client, the line above.
QString unanswered_read_text(ReadFields &fields, const QWidget *dialog, const Ch1ldPanel *panel);
} // namespace ld1_dialogs

// What each load-cell dialog that reads and writes the module keeps: its
// panel, its fields with what their requests heard of the link, and its
// status line; and the one way a press that sends is held back while the
// link counts as lost.
class LinkedDialog1ld : public QDialog {
    Q_OBJECT
public:
    void _show_status(const QString &msg, bool ok = true);
    // A read's outcome on the line: while the line tells a write that did
    // not go through (or a press held back), the read is no outcome of it,
    // so its words stay, with a failed read's after them; a read that
    // answers takes the place of a write that went out (its values show
    // what that write left), never of one held back.
    void _show_read_outcome(const QString &msg, bool ok = true);
    // A write's failure on the line, kept there until another message
    // takes it: the link's words that follow it beside it say nothing of
    // requests held back (the write may have gone out, or it says itself
    // that it was not sent).
    void _tell_write_failure(const QString &msg);
    // What the module's answers or the worker's failures told of a request
    // of this dialog's (the panel hands them on while it holds the dialog).
    void note_heard(bool answered, const QString &why = QString());

    Ch1ldPanel *panel = nullptr;
    QLabel *_status_lbl = nullptr;
    QPushButton *read_btn = nullptr;
    // The fields the dialog reads and writes (none in a dialog that only
    // shows states), the module they stand for, and what its requests heard.
    ReadFields _fields{this};

protected:
    LinkedDialog1ld(Ch1ldPanel *panel, int status_ms);
    // A press that sends (Write, Tare, Reset; `doing` names what it sends)
    // while the link is lost, or while the panel holds no client to send it
    // with, sends nothing: true, and the line says that it was not sent and
    // how to get the link back, and keeps saying it was not sent past the
    // link's return, until the next outcome.
    bool _refused_for_lost_link(const QString &doing);
    // The status line follows the window's link state from here on (the
    // loss the panel counts, the return, no link, a reconnect under way),
    // as every dialog's line does. Call once the line is built.
    void _follow_status_line();

private:
    int _status_ms;
    // The last write failure, or a press held back, as the line tells it.
    ToldWrite _told{_fields, this, [this](const QString &text) { _show_status(text, false); }};
};

// A load-cell dialog that shows what the panel's worker reads: it listens
// to the panel's answers while it is open and reads when it is built and
// when it is shown again (ensure_connected). Closing only hides it and
// stops the listening, so answers read while it is closed do not reach it.
//
// Whether the link is lost is decided from the module's latest answer: the
// dialog's fields note what each of its requests heard (an answer, a
// time-out, no link). A Read always goes out; a Write (Tare, Reset) is
// refused, with the shared words, only while the link counts as lost (or
// the panel holds no client to send it with).
class Dialog1ld : public LinkedDialog1ld {
    Q_OBJECT
public:
    // A showing again: listens again and reads, however it was closed.
    // Does nothing while it is open.
    void ensure_connected();

    // True while the dialog listens to the panel's answers.
    bool _connected = false;

protected:
    Dialog1ld(Ch1ldPanel *panel, int status_ms) : LinkedDialog1ld(panel, status_ms) {}
    // Listens to the panel's answers (where it does not already) and reads:
    // the end of a subclass's constructor and every showing again.
    void _listen_and_read();
    // A Read is pressed: it goes out whatever the link's state (true). A
    // panel that holds no client has nothing to send it with: nothing goes
    // out and nothing is noted of the link (the host let go of it), and the
    // line says there is no client, with the lost-link words while the link
    // counts as lost (false).
    bool _read_pressed();
    // The line of a read of this dialog's that got no answer.
    void _show_unanswered();
    // The panel's answers this dialog takes while it is open.
    virtual QList<QMetaObject::Connection> _connect_panel() = 0;
    // What it asks the panel for when it is shown.
    virtual void _read_on_show() = 0;
    // A new showing of a dialog that was hidden: what the earlier showing
    // read or the user typed there goes (the module may hold other values
    // now, or refuse the block), so the fields start from unknown, or from
    // what the panel holds of the current module, before the read.
    virtual void _begin_new_showing() {}
    void closeEvent(QCloseEvent *event) override;

private:
    QList<QMetaObject::Connection> _panel_conns;
};

} // namespace orlune
