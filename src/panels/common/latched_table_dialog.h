#pragma once
// The window in which both channel mixins show latched states: one row per
// channel with its latched state, its counter and a button that resets the
// channel, a line naming the three register ranges above the rows, a button
// below that reads everything once. While it is open (attached to its
// panel) it follows the panel's updates and reads the counters every
// second; a reset reads the counters again 250 ms later. Closing detaches
// it and hides it; the panel keeps it and attaches it again at the next
// opening.
//
// What its requests hear tells the panel's link (a ReadFields without
// fields): an answer (states, counters, a refusal, a reset's reply) shows
// the module is there; one that goes unanswered is told in the shared
// words, and where it met no link the panel's outage starts. Read always
// goes out; a Reset is refused in the shared words while the link is lost.
// The lost-link words go with the next answer of any kind. A time-out of
// a Read or Reset (or of the read on opening) stays told until a Read or
// Reset sent after it has its own outcome (the states it reads, their
// refusal, the reset's reply), so the counters' timed reads do not take it
// away; a time-out of a counter read goes with the next answer, the
// counters' next read too. The read on opening goes out while the link
// holds, so its time-out is told as a Read's would be.
//
// The digital-input mixin's latched inputs and the analog-input mixin's
// latched alarms are this one dialog with their own texts, geometry and
// panel binding (LatchInputDialog, AiLatchedAlarmStatusDialog).

#include "panels/common/read_fields.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QCloseEvent;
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
    void ensure_connected();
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
    // What a reset's requests heard of the link.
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
    // The reads of an opening and of the read button.
    virtual void read_on_attach() = 0;
    virtual void read_once() = 0;
    // One counter read; it may outlive the dialog (it holds the panel only).
    virtual std::function<void()> counter_reader() const = 0;
    virtual void reset_channel(int idx) = 0;
    // What the counter re-read after a reset lives as long as: the dialog
    // by default, the panel where closing must not cancel it.
    virtual QObject *reread_context() { return this; }
    // The name of channel index i in its row.
    virtual QString channel_name(int i) const;

    void closeEvent(QCloseEvent *event) override;

private:
    void build_ui();
    void attach();
    void show_unknown(bool states);
    void update_refusal_line();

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
    // The module answered a request of the dialog (not what an opening
    // shows of the panel's earlier answers); `own`: the answer is the
    // outcome of a Read or Reset (states, their refusal, a reset's reply),
    // not of the counters' timed reads.
    void _answered(bool own = false);
    bool _replaying = false;
    // A request of the latest read went unanswered (and no answer came
    // since): the read's other requests tell nothing more of the link.
    bool _read_silent = false;
    // The link as the module's last answer shows it.
    ReadFields _link{this};
};

} // namespace orlune
