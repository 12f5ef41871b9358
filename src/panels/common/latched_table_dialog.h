#pragma once
// The window in which both channel mixins show latched states: one row per
// channel with its latched state, its counter and a button that resets the
// channel, a line naming the three register ranges above the rows, a button
// below that reads everything once. While it is open (attached to its
// panel) it follows the panel's updates and reads the counters every
// second, a second counted from the last read of them that went out (its
// own or the panel's); a reset reads the counters again 250 ms later (or
// once the reset's outcome came, where that is later), unless a counter
// read went out since the press (the second's, or the panel's own after a
// write the module took): one read follows a reset, whichever goes first,
// and the second's reads wait for the reset's outcome meanwhile. Closing
// it in any way (its window's close button, Escape, accept or reject, a
// hide by its panel) detaches it: the counters' timed reads
// stop and the panel's updates no longer reach it. The panel keeps it;
// every opening attaches it again, reads, and starts the line afresh, so
// the line tells that read's outcome, not an earlier showing's. The line under the rows takes room of
// its own: the dialog grows with it and shrinks back when it goes, and the
// rows keep their height.
//
// What its requests hear goes to the panel's one count of its requests (a
// ReadFields without fields): an answer (states, counters, a refusal, a
// reset's reply) shows the module is there and resets the count; one that
// goes unanswered counts (the states and counters of one read are one
// silence, each timed read one of its own; any answer the panel hears
// between them ends that read's silence), is told in the shared words, and
// the second in a row is the panel's loss; one that met no link is the
// loss at once. The counters' timed reads rest while the panel is not
// connected or its link refuses requests (lost, being re-opened), one at a
// time: a reset's re-read never goes out beside a pending one, but once it
// ends. Closed, the dialog hears nothing more: the panel counts what
// its reads bring (latched_read_heard), each a request of its own, and the
// next opening starts afresh. Read goes out whenever the panel holds a link
// (also while it is lost: its answer is how the user learns that the module
// is back); a Reset is refused in the shared words while the link is lost.
// The lost-link words go with the next answer of any kind. A line that
// tells the link follows the panel: once the loss is declared it gives the
// lost-link words, and once the module is heard again (comm_ok) those words
// go. While the link is down (lost, re-opened, none) the cells show "--";
// once the module answers again, also where its panel stays offline for a
// poll the module refuses, the dialog reads its states and counters once,
// unless the panel's own read of a block since the loss (at its reconnect)
// is on its way or has drawn it: the dialog then waits for that read's
// outcome, and asks only for what no read of the panel's brings.
// A time-out of a Read (or of the read on opening) stays told until a
// Read or Reset sent after it has its own outcome (the states or counters
// it reads, their refusal, the reset's reply), so the counters' timed reads
// do not take it away; a time-out of a timed counter read goes with the
// next answer, the counters' next read too. A Reset is a write: its
// time-out is told in the reset's own words (the module may have taken
// it), and the next answer the dialog hears ends it. The read on opening
// goes out while the link holds, so its time-out is told as a Read's would
// be. A read's counter half is its own: its time-out is the Read's (or the
// opening's), not one of the timed reads'.
//
// The digital-input mixin's latched inputs and the analog-input mixin's
// latched alarms are this one dialog with their own texts, geometry and
// panel binding (LatchInputDialog, AiLatchedAlarmStatusDialog).

#include "panels/common/read_fields.h"
#include "panels/common/status_line_room.h"
#include "panels/common/told_write.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QCloseEvent;
class QHideEvent;
class QShowEvent;
class QLabel;
class QLayout;
class QScrollArea;
class QTimer;

namespace orlune {

// One value each for every channel dialog of the two mixins, and the
// texts their openers and dialogs share.
namespace channel_dialog {
// The title of the mixins' warnings.
QString warning_title();
// A value the user typed that the dialog cannot send.
QString invalid_input_title();
QString font_family();
QString counter_font_family();
QString read_caption();
// A column heading; filled with the accent colour.
QString column_header_style();
// A state cell (ON / OFF, latched or not); filled with the background
// colour, then the text colour.
QString state_cell_style();
QString scroll_area_style();
// A borderless scroll area over `rows` (on a widget of its own, resized
// with the view); the rows scroll vertically as needed, sideways by
// `horizontal`.
QScrollArea *scroll_rows(QWidget *parent, QLayout *rows, Qt::ScrollBarPolicy horizontal);
} // namespace channel_dialog

class HostPanel;
class LatchedTableDialog;

// What a latched-state or counter read of a panel heard (`answered`: its
// values or a refusal; else none, `why` the failure), told once to the
// panel's one count of its requests: the dialog attached hears the read's
// outcome and counts it itself; with none attached (closed, or never
// opened) the panel counts it. `keeps_poll_outage`: such an answer ends only
// a loss the count declared; an outage the polls reported stays theirs.
void latched_read_heard(HostPanel *panel, const LatchedTableDialog *dialog, bool answered, const QString &why,
                        bool keeps_poll_outage = false);

class LatchedTableDialog : public QDialog {
    Q_OBJECT
public:
    // What differs between the modules' latched-state dialogs.
    struct Look {
        // %1-%4: first and last latched-state reference, first and last
        // counter reference.
        QString title;
        // %1-%6: the same, then the first and last reset coil.
        QString summary;
        QString channel_heading;
        // %1: the channel's name, %2: its latched-state reference.
        QString channel_label;
        QString active_text;
        QString inactive_text;
        QString reset_object_name;
        // Style of the channel cells; %1 the input colour, %2 the text colour.
        QString channel_cell_style;
        int spacing = 10;
        // Extra space between the summary line and the rows.
        int summary_gap = 0;
        int grid_vertical_spacing = 10;
        // Minimum widths of the four columns; empty: the layout's own.
        QList<int> column_widths;
        // Height of the headings and of every row; 0: the layout's own.
        int row_height = 0;
        // A fixed width; 0: fit the contents, and scroll the rows above
        // MAX_UNSCROLLED rows.
        int fixed_width = 0;
        // A list equal to the one drawn last is not drawn again.
        bool skip_unchanged = false;
    };
    // Zero-based start addresses of the three blocks, channel i at + i.
    struct Blocks {
        int latched = 0;  // discrete inputs
        int counter = 0;  // input registers
        int reset = 0;    // coils
    };

    static constexpr int MAX_UNSCROLLED = 8;
    static constexpr int COUNTER_REFRESH_MS = 1000;
    static constexpr int REREAD_AFTER_RESET_MS = 250;

    // Attach a closed dialog again: listen, redraw, read, restart the timer.
    // Does nothing while it is attached.
    void ensure_connected();
    // Open and following its panel (its requests' outcomes reach it).
    bool is_attached() const { return _connected; }
    // The counter reads nobody pressed (the second's, a reset's re-read,
    // the read at the link's return, the panel's own) that went out and
    // whose outcome has not come yet: one at most of the dialog's own.
    int timed_reads_pending() const;
    // A reset's counter re-read waits for the pending timed read to end,
    // or for the reset's own outcome.
    bool reread_waits() const { return _reread_due || _reread_awaits_reset; }
    // The panel sent a read of its own of the latched states or
    // (`counters`) of the counters (at its reconnect or attach, after a
    // write): its outcome reaches the dialog as its own reads' do, in the
    // order the worker answers them; the dialog's read at the link's
    // return and a reset's re-read that would ask for the same wait for it
    // or leave it to that read. Nothing while the dialog is closed, and
    // nothing for the dialog's own reads sent through the panel.
    void panel_read_sent(bool counters);
    // A read of the panel's own it told of (panel_read_sent) does not go
    // out after all (a run of reads that stopped at an earlier silence):
    // the oldest such read of the states or (`counters`) of the counters
    // still waited for is waited for no more, and a reset's re-read it
    // stood for whose time has come goes now.
    void panel_read_dropped(bool counters);
    // Every way of closing ends here (accept, reject, Escape, the close
    // button): detached, then hidden.
    void done(int result) override;
    // Row idx's reset button: nothing unless the panel holds a link; while
    // the link is lost the line says so instead.
    void _reset_one(int idx);
    // The Read button: sent whenever the panel holds a link.
    void _read_clicked();

    bool _connected = false;
    int _channels = 1;
    QList<QLabel *> _status_labels;
    QList<QLabel *> _counter_labels;
    QTimer *_counter_timer = nullptr;
    QLabel *_summary_label = nullptr;
    // What was drawn last (empty before the first draw).
    QList<bool> _last_status_bits;
    QList<int> _last_counters;

    // The line under the rows that names a refused read; hidden without one.
    QLabel *_refusal_label = nullptr;

public Q_SLOTS:
    // An empty list is a block not known (not read yet, or refused): its
    // cells show "--", never a state or a count the module did not give;
    // so do the channels past the end of a shorter list.
    void _apply_states(const QList<bool> &bits);
    void _apply_counters(const QList<int> &counters);
    // The module refused the latched states or the counters: their cells
    // show unknown and the line names the refusal until that block is read.
    void _show_states_refused(const QString &message);
    void _show_counters_refused(const QString &message);
    // A read of the latched states or (`counters`) the counters got no
    // answer (a time-out, no link): the cells keep what they show, the line
    // says so.
    void _read_unanswered(const QString &message, bool counters);
    // What a reset's requests heard of the link; `message`: the reset's
    // outcome, which the line tells where it went unanswered, until the
    // dialog hears the module's next answer.
    void _reset_heard(bool answered, const QString &message);

protected:
    LatchedTableDialog(QWidget *parent, Look look, int channels, Blocks blocks);

    // The subclass's constructor ends with this: build, attach, show what
    // the panel holds, read.
    void start();

    // The panel binding.
    virtual QList<int> listen() = 0;
    virtual void unlisten(const QList<int> &ids) = 0;
    virtual QList<bool> panel_states() const = 0;
    virtual QList<int> panel_counters() const = 0;
    // The panel's refusal of the states or the counters, where it still
    // holds one from an earlier read (empty: none); shown at every opening.
    virtual QString panel_states_refusal() const { return {}; }
    virtual QString panel_counters_refusal() const { return {}; }
    virtual bool panel_is_connected() const = 0;
    // Whether the panel holds a link the dialog's Read and Reset can go out
    // on (also through an outage); by default while connected.
    virtual bool panel_holds_link() const { return panel_is_connected(); }
    // The reads of an opening and of the read button. The read on opening
    // asks for the counters (where opening_reads_counters() says it sends
    // them) and the states; read_once() asks for the counters as well where
    // read_asks_counters() says so.
    virtual void read_on_attach() = 0;
    virtual void read_once() = 0;
    // The read at the link's return: the latched states and (`counters`)
    // the counters, each where asked, sent while the panel holds a link
    // (also while it is offline for a poll the module refuses).
    virtual void read_at_return(bool states, bool counters) = 0;
    virtual bool opening_reads_counters() const { return panel_is_connected(); }
    virtual bool read_asks_counters() const { return false; }
    // One counter read; it may outlive the dialog (it holds the panel only).
    virtual std::function<void()> counter_reader() const = 0;
    // The open dialog's timed counter read (the second's, a reset's
    // re-read), asked while the module can be asked: true where it went out
    // to the worker. One that did not has no outcome to wait for, and the
    // read it stood for is still to be made. By default the counter_reader's
    // read, taken as sent.
    virtual bool send_timed_counter_read()
    {
        counter_reader()();
        return true;
    }
    virtual void reset_channel(int idx) = 0;
    // What the counter re-read after a reset lives as long as: the dialog
    // by default, the panel where closing must not cancel it.
    virtual QObject *reread_context() { return this; }
    // The name of channel index i in its row.
    virtual QString channel_name(int i) const;

    void closeEvent(QCloseEvent *event) override;
    // A showing that comes without ensure_connected() attaches too.
    void showEvent(QShowEvent *event) override;
    // A hide (not the window system's, as a minimised window) detaches.
    void hideEvent(QHideEvent *event) override;

private:
    void build_ui();
    void attach();
    // Listening ends and the counters' timed reads stop; nothing while
    // detached already.
    void detach();

    Look _look;
    Blocks _blocks;
    QList<int> _listener_ids;
    bool _states_drawn = false;
    bool _counters_drawn = false;
    QString _states_refusal;
    QString _counters_refusal;
    // The lost-link or silence wording a request put on the line.
    QString _link_lost;
    // The line tells a time-out (not the lost link); whether only counter
    // reads met it (the next answer ends it); and whether a Read or Reset
    // went out since, whose outcome ends one of theirs.
    bool _silence_told = false;
    bool _silence_automatic = false;
    bool _asked_since_silence = false;
    void _show_refusals();
    // `automatic`: the words come from a counter read, not from a Read or
    // Reset.
    void _say_link(const QString &text, bool automatic);
    // A Read or Reset of the dialog's goes out (the read of an opening too).
    void _asking();
    // The link's part of the line as the window's link state makes it
    // (ReadFields::follow_link_line, the rule every dialog's line follows).
    void _link_rule_said(const QString &text);
    // While the panel's link is down (lost, re-opened, none) the cells show
    // no state or count: "--" until the next answer draws them.
    void _show_unknown_in_outage();
    // The counter reads the dialog sent whose outcome has not come yet, in
    // the order the worker answers them: each outcome (an answer, a
    // refusal, a time-out) is the first one's. `read`: the read it belongs
    // to; `own`: it is a Read's or the opening's, not a timed read's.
    struct CounterRead {
        int read = 0;
        bool own = false;
        // The panel's own read (at its reconnect, after a write).
        bool panel = false;
        // A panel read that went out: whether a reset's re-read was due
        // then, and how many re-reads still to come it stood for
        // (panel_read_dropped gives them back).
        bool took_due_reread = false;
        int covered_rereads = 0;
    };
    QList<CounterRead> _counter_reads;
    // More than the link's time-outs let wait at once.
    static constexpr int MAX_PENDING_COUNTER_READS = 8;
    void _sent_counter_read(CounterRead read);
    // When the pending timed read went out, and how long its outcome may
    // take: the link's time-out for it and for the requests queued ahead
    // of it, with a margin. Past this, its outcome is taken as never coming
    // (the worker had nothing to send it on).
    QElapsedTimer _timed_read_sent;
    int _timed_read_give_up_ms = 0;
    static constexpr int TIMED_READ_GIVE_UP_MARGIN_MS = 2000;
    int _give_up_ms_now(int margin_ms = TIMED_READ_GIVE_UP_MARGIN_MS);
    // The pending timed reads are no longer waited for; `panel_too`: nor
    // the panel's own.
    void _forget_timed_reads(bool panel_too = true);
    // Whether a timed read is pending and not given up; one past its time
    // is forgotten here.
    bool _timed_read_waits();
    // The counter re-read after a reset: it goes out unless a timed read is
    // pending, and then once that read ends (its outcome came).
    void _reread_counters();
    bool _reread_due = false;
    // The link is down and the cells show "--" (_show_unknown_in_outage):
    // once it holds again, the dialog reads its states and counters once.
    bool _awaiting_return = false;
    // What the panel learnt of its link (a loss, the return, the host's view
    // of its link): the cells go unknown at the loss; the read at the return
    // goes at the next second's tick, unless an answer drew the states
    // since (a Read's, or the panel's own read at its reconnect).
    void _link_state_moved();
    // The link holds: the panel is connected and its link refuses nothing.
    bool _link_holds();
    // The module can be asked: the panel holds a link that refuses nothing
    // (also where the panel is offline for a poll the module refuses).
    bool _module_answers();
    // The read at the link's return, where the module can be asked again
    // and no answer drew the states since the loss; true where the tick is
    // taken by it (it went out, or the panel's own read of the states is
    // awaited).
    bool _read_at_return();
    // The latched-state reads sent and not answered yet, in the order the
    // worker answers them: each outcome (the states, a refusal, a time-out)
    // is the first one's. `read`: the read it belongs to (0: the panel's
    // own); `automatic`: nobody pressed it (the read at the link's return,
    // the panel's own), so its outcome is told as a timed read's is.
    struct StatesRead {
        int read = 0;
        bool automatic = false;
    };
    QList<StatesRead> _states_reads;
    void _sent_states_read(StatesRead read);
    StatesRead _take_states_read();
    // The panel's own read of the states that went out and whose outcome
    // has not come yet; one past the link's time-outs is forgotten here.
    bool _panel_states_read_waits();
    QElapsedTimer _panel_states_sent;
    int _panel_states_give_up_ms = 0;
    // Forgets the panel's pending reads of the states.
    void _forget_panel_states_reads();
    // The dialog's own requests going out through the panel (its reads
    // then are not the panel's own).
    int _sending_own = 0;
    template <typename Send> void _send_own(Send send)
    {
        ++_sending_own;
        struct End {
            int &depth;
            ~End() { --depth; }
        } end{_sending_own};
        send();
    }
    // A counter read went out: the second's tick counts from it.
    void _counters_asked();
    // Reset re-reads whose time has not come yet, and how many re-reads a
    // counter read that went out since their reset was pressed stands for
    // (the panel's own or a timed one: queued behind the reset, the module
    // answers it once it took the reset): each such re-read is left to it,
    // so one read follows a reset.
    int _rereads_scheduled = 0;
    int _reread_covered = 0;
    // A counter read goes out now: every re-read still to come is left to it.
    void _cover_rereads();
    // A re-read whose time came and that a read since its press stands for
    // (one such re-read the less to come).
    bool _take_reread_cover();
    void _reread_after_reset();
    // Resets sent whose outcome has not come yet; a re-read whose time came
    // before it waits for it, and so do the second's reads.
    int _resets_owed = 0;
    bool _reread_awaits_reset = false;
    // When the latest reset went out, and how long its outcome may take:
    // its two writes and a request ahead of them at the link's time-outs,
    // with a smaller margin than a read's (the second's reads wait for it);
    // past this it is taken as never coming.
    QElapsedTimer _reset_sent;
    int _reset_give_up_ms = 0;
    static constexpr int RESET_GIVE_UP_MARGIN_MS = 500;
    bool _reset_outcome_waits();
    // Every read of the dialog's gets a number of its own (0: none); the
    // latest Read or opening asks for the states.
    int _reads = 0;
    int _own_read = 0;
    // The read whose request went unanswered last (0: an answer came since,
    // or the dialog closed): its other request that goes unanswered is the
    // same silence while the panel has heard no answer since.
    int _silent_read = 0;
    // A timed counter read (the second's or a reset's re-read) goes out now.
    void _timed_counter_read();
    // Whose outcome the counters' next outcome is; a timed read's of no
    // known read where the dialog sent none (the panel's own read).
    CounterRead _take_counter_read();
    // The module answered a request of the dialog (not what an opening
    // shows of the panel's earlier answers); `own`: the answer is the
    // outcome of a Read or Reset (states, their refusal, a reset's reply),
    // not of the counters' timed reads.
    void _answered(bool own = false);
    bool _replaying = false;
    // A request of read `read` (0: one of its own, as a Reset) went
    // unanswered: the panel's count hears it, the line tells it unless the
    // dialog is closed. `automatic`: a timed read's.
    void _unanswered(const QString &message, int read, bool automatic);
    // The link as the module's last answer shows it.
    ReadFields _link{this};
    std::optional<StatusLineRoom> _line_room;
    // A Reset held back at a loss: "… was not sent." beside the link's
    // words, kept after the return until a Reset's next outcome.
    ToldWrite _told{_link, this, [this](const QString &text) { _say_link(text, false); }};
};

} // namespace orlune
