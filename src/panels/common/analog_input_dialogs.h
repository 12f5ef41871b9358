#pragma once
// The shared dialogs of the analog-input panels: data type, channel offsets,
// channel gains, alarm configuration and latched alarm status.
//
// Each talks to its panel only through analog_input_panel: it reads the
// panel's cached blocks, listens to the panel's updates while open and asks
// the panel to read or write; the panel's worker does the bus work at the
// panel's unit id. Closing a kept dialog only hides it and stops its
// listening; the opener calls ensure_connected() before showing it again.

#include "panels/common/analog_input_module_change.h"
#include "panels/common/analog_input_panel.h"
#include "panels/common/latched_table_dialog.h"
#include "panels/common/master_mode_dialog.h"
#include "panels/common/read_fields.h"

#include <QDialog>
#include <QPointer>
#include <QSize>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QPushButton;
class QHBoxLayout;
class QCloseEvent;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QShowEvent;
class QTimer;
class QValidator;
class QVBoxLayout;

namespace orlune {

class HostPanel;

// Integer (raw register) or floating-point channel values; modal. Apply
// takes the choice; Escape and closing the window leave it. Reports the
// choice only; the opener applies it.
//
// As the universal module uses it, the dialog starts at 340 x 210 with Apply
// alone. A module's own named dialog gives its title, start size and, where
// the module offers one, a Cancel button (which leaves the choice too).
class DataTypeDialog : public QDialog {
    Q_OBJECT
public:
    struct Look {
        QString title;              // empty: a plain "Data type"
        QSize size{340, 210};       // start size (the user may resize)
        bool with_cancel = false;   // Cancel beside Apply
    };
    // The look of the analog-input modules' named dialogs: 380 x 220, Apply
    // and Cancel, the module's title.
    static Look module_look(const QString &title);

    // The shared look.
    DataTypeDialog(QWidget *parent, bool is_float);
    DataTypeDialog(QWidget *parent, bool is_float, const Look &look);

    bool use_float = false;
    QRadioButton *rb_int = nullptr;
    QRadioButton *rb_float = nullptr;
    QPushButton *apply_btn = nullptr;
    QPushButton *cancel_btn = nullptr;  // only where the look has one
    // The row of the dialog's buttons (a module's dialog may add its own).
    QHBoxLayout *button_row = nullptr;

public Q_SLOTS:
    void _apply();
    void _on_apply() { _apply(); }
};

// Runs `dlg` (a child of its panel) modally, then deletes it. The choice
// when it was applied; nothing when it was left, or when the panel went
// while it ran (taking the dialog with it): the caller then touches neither.
std::optional<bool> run_data_type_dialog(DataTypeDialog *dlg);

// Common ground of the dialogs that follow a panel: listening while open,
// the fields Write sends and what the module gave of them, the line under
// the buttons, and the write completions of the operation they sent.
//
// The line is hidden while it has nothing to say. Every dialog shows on it
// what the rule of unread fields and the end of an attachment need: a block
// the module refused (also one refused before the dialog opened), a Write
// refused for a field, and a write whose outcome became unknown when the
// panel let go of the link. What became of the link is the module's last
// answer (ReadFields): Read always goes out, a read of a shown block that
// goes unanswered says so in the shared words (one time-out, or the lost
// link), Write sends nothing while the link counts as lost (and the line
// keeps that it was not sent past the return, see check_connected), and an
// answer takes those words away. Only a dialog whose look has a status line of
// its own also tells a write under way, a write done, and a Write made
// without a link. A failed write is reported by the panel's warning box
// alone, the dialog open or not, and the line is emptied.
class AiHostDialog : public QDialog {
    Q_OBJECT
public:
    enum class WriteOutcome { Sent, NotConnected, Refused };

    analog_input_panel *panel = nullptr;
    bool _connected = false;
    QLabel *_status_lbl = nullptr;

    // Listen again and read once, unless still listening: a new showing,
    // whose fields start from unknown.
    void ensure_connected();

protected:
    AiHostDialog(analog_input_panel *panel, int write_op);

    // Register the dialog's listeners on the panel; returns their ids.
    virtual QList<int> _listen() = 0;
    // What a (re)connection does after listening starts: show, read, timers.
    virtual void _after_connect() = 0;
    virtual void _after_disconnect() {}
    // The module's blocks the dialog shows, and how it shows one of them
    // refused (its fields unknown, the refusal on the line).
    virtual QList<AiBlock> _shown_blocks() const = 0;
    virtual void _show_block_refused(AiBlock block, const QString &message) = 0;
    // Each shown block the panel holds as refused in this attachment, shown
    // so: a dialog opened over a refused block says at once why its fields
    // are unknown. Runs at every (re)connection.
    void _show_remembered_refusals();
    // Construction's last step.
    void start_listening();
    // The fields a write of the dialog's sends: once it went in, they show
    // the module's values (its read-back replaces them).
    virtual QList<QWidget *> _written_fields() const = 0;
    // What the dialog keeps beside its fields for the module (dropped when
    // the panel's module changes).
    virtual void _forget_module_state() {}
    // The dialog's own read, as it reads when shown.
    virtual void _read_again() = 0;
    // A refusal as the line shows it: after a write that went in, that the
    // write stands and its read-back was refused.
    QString _refusal_text(const QString &message);
    // A read of the dialog's block answered: a later refusal is no
    // read-back of the write before.
    void _read_answered();
    // A read of the dialog's (its opening's, or Read's) has had no answer
    // yet: a loss of the link meanwhile is that read's failure.
    bool _read_waiting = false;

    void closeEvent(QCloseEvent *event) override;

    QLabel *make_status_label();
    // Read and Write buttons below the editors, then the line (hidden while
    // empty).
    void add_read_write_row(QVBoxLayout *outer, const std::function<void()> &read, std::function<void()> write,
                            int spacing = -1);
    // The line shows `msg` (an empty one hides it).
    void _show_status(const QString &msg, bool ok);
    // The line as a new dialog has it: empty, hidden, in no style.
    void _clear_status();
    // Call right after the dialog handed a write to the panel: the line
    // tells it under way, or (without a status line of its own) is emptied.
    void note_write_sent(const QString &what);
    // A write done, as the line tells it: with the fields the user changed
    // while it was under way, which it did not write.
    static QString written_text(const QStringList &changed_since);
    // Refusal helpers: a warning box over the dialog, the same words on the line.
    void refuse(const QString &text);
    // Write's check: false while the link counts as lost or is being
    // re-opened (the line says so and how to get it back, on every dialog;
    // Read's press says the same) or the panel holds no client (a dialog
    // with a status line of its own says nothing was written). One time-out
    // of a read refuses nothing: the write goes out and tells its own
    // outcome. A Write the link kept from going out stays told on the line
    // ("Writing <what> was not sent.", `what` naming its values: "the
    // alarm configuration") ahead of whatever else the line says (the
    // link's words, which follow the link and go at its return, a read's
    // outcome), until the line tells something else: the Write's next
    // outcome, a refusal of a press, another module, a new showing.
    bool check_connected(const QString &what);

    // The fields Write sends. One the module did not give (refused, not
    // carried by its answer, or a value a list does not offer) and the user
    // did not set is unknown, and Write sends nothing while one is.
    ReadFields _fields{this};

    // What the line tells beyond the rule's texts and a press a lost or
    // re-opening link kept from going out: a write done, and a write under
    // way or made without a link. Both only where the dialog's look has a
    // status line of its own.
    bool _line_tells_success = true;
    bool _line_tells_progress = true;

    // One of the dialog's blocks was shown from the module: a note that the
    // fields were cleared for it goes once its values are on screen.
    void _values_shown() { _module_change->block_shown(); }
    // What a request of the dialog's blocks heard, told to the fields (and
    // so to the panel): an answer (values or a refusal) reached the dialog;
    // a read of a shown block went unanswered (`message`: the failure).
    // The listeners call them as the answers come.
    void _heard_answer() { _link.answered(); }
    void _heard_no_answer(const QString &message);
    // The note of a change of module still waits for the new module's
    // values on the line.
    bool _module_note_waits() const { return _module_change->note_waits(); }

private:
    // The window as tall as its layout needs with the line shown; the
    // height it took goes back when the line goes. rows_height: the
    // window's height before the line showed, where it was hidden.
    void _fit_line(std::optional<int> rows_height);
    void _give_back_line_height();
    std::optional<int> _height_before_line;
    int _height_for_line = 0;
    // An answer took away the link's words: the line empties, or tells the
    // Write held back alone.
    void _link_words_gone();
    // What the dialog's requests found of the link, and whether the line
    // says so (an answer takes it away).
    LinkLine _link{_fields, [this] { _link_words_gone(); }};
    // The Write held back at the loss, as the line tells it
    // (held_back_write_text), ahead of whatever else the line says.
    ToldWrite _told{_fields, this, [this](const QString &text) {
                        _show_status(text, false);
                        _link.said();
                    }};
    int _write_op = 0;
    // The dialog's writes sent and not ended, oldest first (ReadFields'
    // numbers), and what the latest one writes.
    QList<quint64> _writes_sent;
    QString _writing_what;
    // The change of module and the notes of an attachment's end.
    std::unique_ptr<AiModuleChange> _module_change;
    // A write went in and no read answered since.
    bool _written_then = false;
    QList<int> _listener_ids;
};

// Rows of one editor per channel whose values are one register block of the
// module (offsets, gains). The editors show the panel's last read.
class ChannelValuesDialog : public AiHostDialog {
    Q_OBJECT
public:
    int _channel_count = 1;
    QList<QLineEdit *> _value_edits;

    WriteOutcome _write_clicked();

protected:
    ChannelValuesDialog(analog_input_panel *panel, int write_op);

    struct Layout {
        QString title, header, register_heading, value_heading;
        QStringList row_references;
        QValidator *validator = nullptr;
        // How Write's refusal names a row's field; %1: the channel's name.
        QString field_name;
        // A status line of its own under the buttons, telling a write under
        // way and done; without it a write says nothing (the re-read values
        // tell it, the panel's box a failure).
        bool status_line = false;
    };
    void _build_ui(const Layout &layout);
    // Show texts (one per channel); known[i]: the text is the module's value,
    // else the row is unknown (shown "unreadable" where unreadable[i]: the
    // module holds something that is not a value). A row the user is typing
    // in keeps what is being typed.
    void _show_rows(const QStringList &texts, const QList<bool> &known, const QList<bool> &unreadable = {});

    // Check the editors' texts (all of them) and send them; an error names a channel.
    virtual std::optional<QString> _check_and_store(const QStringList &texts) = 0;
    virtual void _send_stored() = 0;
    virtual void _read() = 0;
    void _after_connect() override { _read(); }
    void _read_again() override { _read(); }
    QList<QWidget *> _written_fields() const override;
    // The one block the rows show; refused, every row is unknown.
    virtual AiBlock _block() const = 0;
    QList<AiBlock> _shown_blocks() const override { return {_block()}; }
    void _show_block_refused(AiBlock block, const QString &message) override;
    // The panel's listener of the block's refusals (for _listen()).
    int _listen_to_refusals();
};

class OffsetConfigDialog : public ChannelValuesDialog {
    Q_OBJECT
public:
    // Throws PanelLookupError when the panel has no offset register key.
    // status_line: a module whose dialog has a status line of its own.
    explicit OffsetConfigDialog(analog_input_panel *parent_panel, bool status_line = false);

public Q_SLOTS:
    void _apply_current_offsets(const QList<int> &signed_offsets);

protected:
    QList<int> _listen() override;
    std::optional<QString> _check_and_store(const QStringList &texts) override;
    void _send_stored() override;
    void _read() override;
    AiBlock _block() const override { return AiBlock::Offsets; }

private:
    QList<int> _to_send;
};

class GainConfigDialog : public ChannelValuesDialog {
    Q_OBJECT
public:
    // Throws PanelLookupError when the panel has no gain register key.
    // status_line: a module whose dialog has a status line of its own.
    explicit GainConfigDialog(analog_input_panel *parent_panel, bool status_line = false);

public Q_SLOTS:
    void _apply_current_gains(const QList<double> &gain_values);

protected:
    QList<int> _listen() override;
    std::optional<QString> _check_and_store(const QStringList &texts) override;
    void _send_stored() override;
    void _read() override;

    AiBlock _block() const override { return AiBlock::Gains; }

    // How a module's dialog writes a gain; by default significant digits. A
    // subclass that sets it calls _apply_current_gains(panel->gain_values())
    // again.
    std::function<QString(double)> _gain_text;

private:
    QList<double> _to_send;
};

// Alarm mode, limits and driven output of each channel.
class AlarmConfigDialog : public AiHostDialog {
    Q_OBJECT
public:
    struct Options {
        int channels = 4;
        bool with_output = true; // modules without alarm relays hide the column
        // What every limit field lets be typed (one validator for all of
        // them): by default the limit registers' signed range.
        QPair<int, int> entry_range = {ai::LIMIT_MIN, ai::LIMIT_MAX};
        // Limits Write accepts, per channel, where the module's channels
        // differ; a channel past the end accepts the entry range.
        QList<QPair<int, int>> limits = {};
        // The module's own title and starting size (empty: the shared ones).
        QString title = {};
        QSize size = {};
        // Caption of each channel row, where it says more than the
        // panel's channel name (a module mixing kinds of input).
        QStringList row_names = {};
        int row_spacing = 10;  // between the dialog's items and the grid's rows
        // Extra height of a taller window collects below the buttons, so the
        // rows stay at the top; false: the layout spreads it.
        bool stretch_below_buttons = false;
    };
    // The shared dialog as it stands, with shared_options().
    explicit AlarmConfigDialog(analog_input_panel *parent_panel);
    AlarmConfigDialog(analog_input_panel *parent_panel, Options options);

    // The shared dialog's own set-up (the universal module opens it as it
    // is): four rows with the output column, limits typed and written
    // within +-SHARED_LIMIT. The modules' named dialogs start from Options{}.
    static constexpr int SHARED_LIMIT = 32000;
    static Options shared_options();

    QList<QComboBox *> _mode_combos;
    QList<QLineEdit *> _min_edits;
    QList<QLineEdit *> _max_edits;
    QList<QComboBox *> _output_combos; // empty without the output column

    WriteOutcome _write_clicked();

    static QStringList mode_names();
    static QStringList output_names();

public Q_SLOTS:
    void _apply_config(const QList<AlarmChannelConfig> &configs);
    // The module refused the alarm settings: every field shows them unknown
    // (no mode, empty limits) unless the user set it, the line names the
    // refusal, and Write sends nothing while a field is unknown.
    void _show_config_refused(const QString &message);

protected:
    QList<int> _listen() override;
    void _after_connect() override;
    void _after_disconnect() override;
    void _read_again() override { _after_connect(); }
    QList<QWidget *> _written_fields() const override { return _sent_fields(); }
    void _forget_module_state() override;
    QList<AiBlock> _shown_blocks() const override { return {AiBlock::AlarmConfig}; }
    void _show_block_refused(AiBlock block, const QString &message) override;
    // Each showing starts with an empty line, but for a refusal the panel
    // still holds.
    void showEvent(QShowEvent *event) override;

private:
    void _build_ui();
    // The fields Write sends, channel by channel.
    QList<QWidget *> _sent_fields() const;
    Options _options;
    QList<int> _row_output; // the module's output of each row, kept when the column is hidden
    bool _refusal_shown = false;
};

// Latched alarm state and alarm counter of each channel, with a counter
// reset per channel; the counters are read every second while open.
// The latched alarms and alarm counters of a panel: the shared
// latched-state dialog with the analog-input texts, 700 wide.
class AiLatchedAlarmStatusDialog : public LatchedTableDialog {
    Q_OBJECT
public:
    // Throws PanelLookupError when the panel lacks one of the three register keys.
    explicit AiLatchedAlarmStatusDialog(analog_input_panel *parent_panel);

    analog_input_panel *panel = nullptr;

protected:
    QList<int> listen() override;
    void unlisten(const QList<int> &ids) override;
    QList<bool> panel_states() const override { return panel->ai_alarm_latched_read(); }
    QList<int> panel_counters() const override { return panel->ai_alarm_counters_read(); }
    QString panel_states_refusal() const override
    {
        return panel->block_refusal(AiBlock::LatchedAlarms).value_or(QString());
    }
    QString panel_counters_refusal() const override
    {
        return panel->block_refusal(AiBlock::AlarmCounters).value_or(QString());
    }
    bool panel_is_connected() const override { return panel->panel_connected(); }
    // The panel's requests go out while it holds a client, also through an
    // outage.
    bool panel_holds_link() const override { return panel->panel_attached(); }
    void read_on_attach() override { read_once(); }
    // The latched states, then the counters.
    void read_once() override;
    void read_at_return(bool states, bool counters) override;
    bool read_asks_counters() const override { return true; }
    bool opening_reads_counters() const override { return panel->panel_attached(); }
    std::function<void()> counter_reader() const override;
    // The timed read goes out only while the panel counts its link good; a
    // tick that sent nothing leaves no outcome to wait for.
    bool send_timed_counter_read() override;
    void reset_channel(int idx) override { panel->request_ai_alarm_counter_reset(idx); }
    // Closing the dialog does not cancel the counter re-read after a reset.
    QObject *reread_context() override { return panel->host_widget(); }
    QString channel_name(int i) const override;
};

} // namespace orlune
