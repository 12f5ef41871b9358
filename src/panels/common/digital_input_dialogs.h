#pragma once
// Dialogs of the digital-input channel code: the input mode dialog (mode and
// pulses per revolution of one input), the latched-input dialog (latched
// state and latch counter of every latch channel, on the shared
// latched-state dialog) and the ON/OFF delay
// dialog that digital-output, combined and analog-alarm panels share.
//
// None of them touches the bus: they ask their panel, and the panel's worker
// does the reading and writing.

#include "panels/common/digital_input_panel.h"
#include "panels/common/latched_table_dialog.h"
#include "panels/common/read_fields.h"
#include "panels/common/told_write.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QVariant>

#include <optional>
#include <utility>

class QCloseEvent;
class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;

namespace orlune {

class AlarmDelayDialog;

// Texts and looks that the digital-input panels and their dialogs share.
namespace dic {
QString dialog_font_family();
QString counter_font_family();
QString warning_title();
QString status_placeholder();
QString read_caption();
QString on_text();
QString off_text();
// The state cells' looks: on_style filled with the active colour,
// off_style with the cell colour and the text colour.
QString on_style();
QString off_style();
// Filled with the accent colour.
using channel_dialog::column_header_style;
// Filled with the cell colour and the text colour.
QString input_cell_style();
using channel_dialog::scroll_area_style;
// The looks of an input tile (the indicators of the 24DI, the 48DI and the
// combined modules' inputs) with the given corner radius: before the first
// reading, off and on, filled in.
enum class TileLook { Idle, Off, On };
QString tile_style(TileLook look, int radius);
inline QString tile_style(bool on, int radius) { return tile_style(on ? TileLook::On : TileLook::Off, radius); }
// An input tile: its caption centred, in the panel's face at point_size
// bold, of a fixed size, in `style`.
QLabel *make_tile(QWidget *parent, const QString &text, int point_size, QSize size, const QString &style);
// An input whose state is not known (detached, link lost): greyed out.
QString offline_indicator_style();
} // namespace dic

// Closes a dialog its panel keeps and lets it go. The panel forgets it
// before it closes, so nothing the close sets off finds it again; the next
// opening makes a fresh one.
template <class D>
void close_kept_dialog(QPointer<D> &kept)
{
    D *dlg = std::exchange(kept, nullptr);
    if (!dlg)
        return;
    dlg->close();
    dlg->deleteLater();
}

// ON and OFF delay of one channel, in the module's own unit (0-65535).
struct ChannelDelay {
    int on_delay = 0;
    int off_delay = 0;
    bool operator==(const ChannelDelay &o) const { return on_delay == o.on_delay && off_delay == o.off_delay; }
};

// What the delay dialog needs of its panel. The panel keeps at most one
// dialog (show_alarm_delay_dialog() makes it on first use and shows the same
// one afterwards) and publishes every read of the delays with
// publish_alarm_delays().
class AlarmDelayHost {
public:
    using DelaysListener = std::function<void(const QList<ChannelDelay> &)>;
    virtual ~AlarmDelayHost();

    virtual QWidget *host_widget() = 0;
    // Read all channels' delays; the answer comes through publish_alarm_delays().
    virtual void request_alarm_delay_refresh() = 0;
    // Write every channel's delays, channel 1 first.
    virtual void request_alarm_delay_write(const QList<ChannelDelay> &configs) = 0;
    // Write one channel (0-based); offered when provides_alarm_delay_write_single().
    virtual void request_alarm_delay_write_single(int channel_index, int on_delay, int off_delay)
    {
        Q_UNUSED(channel_index);
        Q_UNUSED(on_delay);
        Q_UNUSED(off_delay);
    }
    virtual bool provides_alarm_delay_write_single() const { return false; }
    // Whether a request of the delay dialog goes out now (the panel holds a
    // link to send it on); false: the dialog sends nothing, notes nothing
    // as sent, and says why.
    virtual bool alarm_delay_requests_go_out() const { return true; }

    // Settings, each with a default when invalid / empty.
    // Number of delay channels, else the fallback count, else 4.
    virtual QVariant alarm_delay_channel_count() const { return {}; }
    virtual QVariant alarm_delay_fallback_count() const { return {}; }
    // What is delayed ("Relay", "Alarm", ...) and the row-label prefix.
    virtual QString alarm_delay_target_name() const { return {}; }
    virtual QString alarm_delay_channel_prefix() const { return {}; }
    // Asks for a write button on every row (together with the single write).
    virtual bool alarm_delay_row_write() const { return false; }
    // Zero-based holding register of channel 1's ON / OFF delay (defaults 400 / 450).
    virtual QVariant alarm_delay_on_base() const { return {}; }
    virtual QVariant alarm_delay_off_base() const { return {}; }

    int add_alarm_delay_listener(QObject *context, DelaysListener fn);
    void remove_alarm_delay_listener(int id);
    // The answers to delay writes (publish_alarm_delays_written).
    int add_alarm_delay_written_listener(QObject *context, std::function<void(const bool &)> fn);
    void remove_alarm_delay_written_listener(int id);
    bool has_alarm_delay_listener(int id) const;

    // The panel's delay dialog: made on first use, re-attached afterwards,
    // then shown, raised and activated. The caller checks the link first.
    AlarmDelayDialog *show_alarm_delay_dialog();
    AlarmDelayDialog *alarm_delay_dialog() const { return _alarm_delay_dialog; }
    // Close the dialog and let it go: the next show_alarm_delay_dialog()
    // makes a fresh one.
    void close_alarm_delay_dialog();

protected:
    // Call after every read of the delays, in the GUI thread.
    void publish_alarm_delays(const QList<ChannelDelay> &configs);
    // The module refused the delays: the open dialog names the refusal and
    // shows unknown only the delays it never read.
    void publish_alarm_delays_refused(const QString &message);
    // The answer to a delay write (all channels or one), in the GUI thread:
    // what the open dialog sent is the module's once it took it, so the
    // read that follows shows what the module holds.
    // `message`: the write's outcome in its own words (empty for one that
    // went in), which a failure puts on the open dialog's line.
    void publish_alarm_delays_written(bool ok, const QString &message = QString());
    // What the link told of the open dialog's requests: a delay read that
    // got no answer (a time-out, no link), and what a delay write's requests
    // heard (PanelWorkerBase::write_heard), before its answer above.
    void publish_alarm_delays_unanswered(const QString &message);
    void publish_alarm_delay_write_heard(bool answered, const QString &message);
    // The attachment ended: no answer to a delay write sent before comes.
    void publish_alarm_delay_writes_gone();

private:
    UpdateListeners<QList<ChannelDelay>> _delay_listeners;
    UpdateListeners<bool> _written_listeners;
    QPointer<AlarmDelayDialog> _alarm_delay_dialog;
};


// Close a panel's delay and latched-input dialogs: the link they speak for
// is going away, and a dialog left open would show the old module's values.
void close_delay_and_latch_dialogs(digital_input_panel &panel, AlarmDelayHost &delays);

// ---------------------------------------------------------------------------

class DiModeDialog : public QDialog {
    Q_OBJECT
public:
    // Throws PanelLookupError when the panel lacks a bound or a start address.
    DiModeDialog(QWidget *parent, digital_input_panel *worker_panel, int di_index,
                 std::optional<int> current_mode, std::optional<int> current_ppr, DiSettingsNote note = {});

    // A record of the module's values for the input while the dialog runs:
    // shown where the user has not set the field, and the line under the
    // fields says what is still missing and why.
    void show_module_values(std::optional<int> mode, std::optional<int> ppr, const DiSettingsNote &note);
    // What the requests of a mode or pulses-per-revolution write heard of
    // the link, for the panel's count of its requests.
    void write_heard(bool answered, const QString &message);
    // The two controls that write, each with its own Write button.
    enum class Control { Mode, Ppr };
    // The answer to that control's write: a failure's words (the panel's
    // box says the same) stand on the write line under the fields until
    // that control's next answer, whatever reads come meanwhile: refused,
    // or in the words of a write the module may have taken. A write that
    // went in takes its control's words away.
    void write_done(Control control, bool ok, const QString &message);

    // The typed pulses per revolution, or nothing after a warning.
    std::optional<int> _validated_ppr();
    void _write_mode();
    void _write_ppr();

    digital_input_panel *panel = nullptr;
    int di_index = 1;
    // What the module gave (nothing: not known); the dialog shows only these
    // as read.
    std::optional<int> current_mode;
    // The module's mode (-1 when not given), then the mode last written.
    int selected_mode = -1;
    std::optional<int> current_ppr;
    QComboBox *combo = nullptr;
    QLabel *ppr_label = nullptr;
    QLineEdit *ppr_edit = nullptr;
    QLabel *header = nullptr;
    // Names what the module did not give; hidden when it gave both.
    QLabel *_refusal_label = nullptr;
    // What became of the last write of each control that did not go
    // through (write_done); hidden when nothing is to be told.
    QLabel *_write_line = nullptr;

    static QString title_text(int di_index, int mode_reg, int ppr_reg);

private:
    void _build_ui();
    void _show_missing(bool mode_known, bool ppr_known, const DiSettingsNote &note);
    int _mode_reg = 0, _ppr_reg = 0;
    // True (after a box naming it) while `field` is neither read nor set:
    // each button sends its own field only, so each checks only its own.
    bool _refuse_unknown(QWidget *field);
    // A box before a Write that cannot go out (the link is lost, or the
    // panel holds none); true then.
    bool _refuse_unsendable();
    // "The module holds mode 5 for input 1 (HR 40801), none of the listed modes."
    QString unlisted_mode_text() const;
    // The write line from the words kept for each control.
    void _show_write_outcomes();
    // The words of each control's last write that did not go through
    // (empty: none to tell), by Control.
    QString _write_outcomes[2];
    // The latest record's note, and a mode it gave that the list lacks.
    DiSettingsNote _note;
    std::optional<int> _unlisted_mode;
    ReadFields _fields{this};
};

// ---------------------------------------------------------------------------

// The latched inputs of a panel: the shared latched-state dialog with the
// digital-input texts.
class LatchInputDialog : public LatchedTableDialog {
    Q_OBJECT
public:
    // Throws PanelLookupError when the panel has no latch count or lacks a
    // latch start address.
    explicit LatchInputDialog(digital_input_panel *parent_panel);

    digital_input_panel *panel = nullptr;

protected:
    QList<int> listen() override;
    void unlisten(const QList<int> &ids) override;
    // What the module's answers carried, never the panel's padding.
    QList<bool> panel_states() const override { return panel->latch_states_read(); }
    QList<int> panel_counters() const override { return panel->latch_counters_read(); }
    bool panel_is_connected() const override { return panel->panel_connected(); }
    bool panel_holds_link() const override { return panel->panel_holds_link(); }
    void read_on_attach() override;
    // Sent while the panel holds a link, also through an outage.
    void read_once() override { panel->_emit_read_latch_inputs(); }
    // Also while the panel is offline for a status poll the module refuses.
    void read_at_return(bool states, bool counters) override;
    std::function<void()> counter_reader() const override;
    // The panel's counter read, sent while it is connected: where a status
    // poll the module refuses keeps it offline nothing goes out, and the
    // dialog waits for no outcome of it.
    bool send_timed_counter_read() override { return panel->request_latch_counter_refresh(); }
    void reset_channel(int idx) override { panel->request_latch_reset(idx); }
};

// ---------------------------------------------------------------------------

class AlarmDelayDialog : public QDialog {
    Q_OBJECT
public:
    explicit AlarmDelayDialog(AlarmDelayHost *parent_panel);

    void ensure_connected();
    // The row's (ON, OFF) delays, or nothing after the invalid-row warning.
    std::optional<std::pair<int, int>> _parse_row_delays(int index);
    void _write_one_clicked(int index);
    void _write_clicked();
    // The Read button: the module's delays in place of the user's entries.
    void _read_clicked();

    // The module refused the delays: the refusal named under the intro
    // line; a delay read in this showing (or written) keeps its value, one
    // never read is not known (empty) until a read fills it. A delay left
    // unknown is never sent; what the user types goes out as typed.
    void show_refused(const QString &message);
    // The answer to the oldest write not answered yet: taken, its fields
    // (those not typed into since) are the module's from here on, and the
    // line no longer names an earlier refusal.
    void delays_written(bool ok);
    // A delay write that did not go through, in its own words (the words of
    // its box: refused, may have taken it, not sent): told on the line, with
    // the link's state beside it as it follows the panel's (none of the
    // words for a request held back); for one that went out and drew no
    // answer, while the link holds, how to see what the module holds. A
    // Write pressed while the link is lost is told there as not sent. Both
    // stay told past the link's return, until the next outcome of a Write.
    void write_failed(const QString &message);
    // A delay read of the panel's went without an answer: the line says so
    // in the shared words (a write's time-out told before stays told);
    // nothing shown is taken away.
    void read_unanswered(const QString &message);
    // What a delay write's requests heard of the link, for the panel's
    // count; its words come with its outcome (write_failed).
    void write_heard(bool answered, const QString &message);
    // No answer to the writes sent so far will come: none is waited for.
    void writes_gone()
    {
        _pending_writes.clear();
        _heard_unanswered = false;
    }
    // True after an answer that did not give every channel's delays (a
    // refusal, or a list shorter than the rows), until one that did.
    bool delays_unknown() const { return _unknown; }
    // Whether a delay field holds the module's value or the user's.
    bool field_known(const QLineEdit *edit) const;

    AlarmDelayHost *panel = nullptr;
    bool _connected = false;
    QString _delay_target_name;
    QString _delay_channel_prefix;
    bool _row_write_enabled = false;
    int _dialog_height = 0;
    int _channel_count = 4;
    QList<QLineEdit *> _on_edits;
    QList<QLineEdit *> _off_edits;
    QLabel *_intro_label = nullptr;
    QLabel *_refusal_label = nullptr;

    static QString default_target_name();
    static QString default_channel_prefix();

public Q_SLOTS:
    void _apply_config(const QList<ChannelDelay> &configs);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void _build_ui(int num_channels);
    void _fit_width(QWidget *scroll_host, int num_relays);
    void _module_changed();
    // `text` on the line under the intro.
    void _say(const QString &text);
    // Grows the dialog to the height its rows and lines need now (never
    // shrinks it).
    void _fit_height();
    // The panel holds no link to send on: says so on the line, true.
    bool _say_not_sent();
    // What a Write of `rows` sent: each field with its text then, until the
    // write's answer (delays_written).
    void _note_sent(const QList<int> &rows);
    QList<QList<std::pair<QLineEdit *, QString>>> _pending_writes;
    int _listener = 0;
    int _written_listener = 0;
    void _listen();
    // Whether the failed write told on the line (_told) went out and drew
    // no answer (write_heard before its outcome).
    bool _write_told_unanswered = false;
    bool _heard_unanswered = false;
    // The line for that write as the link stands now; `fresh`: at its
    // outcome (or a read's silence after it), where one time-out is all the
    // panel has counted.
    QString _write_line(bool fresh);
    // A Write with no link to send it on (the panel's requests do not go
    // out now) sends nothing: the line says that it (`doing`) was not sent,
    // with the link's words, and true comes back.
    bool _held_back(const QString &doing);
    bool _unknown = false;
    // Every ON and OFF delay: read, typed, or not known.
    ReadFields _fields{this};
    // The last failed write, or a Write the link kept from going out, as
    // the line tells it until that Write's next outcome.
    ToldWrite _told{_fields, this, [this](const QString &text) {
                        _write_told_unanswered = false;
                        _say(text);
                    }};
};

} // namespace orlune
