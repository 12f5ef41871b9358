#pragma once
// Offset-and-gain calibration dialog of the analog-input panels. For every
// channel the module computes engineering value = (raw + offset) x gain; the
// dialog shows and edits each channel's offset (16-bit signed register) and
// gain (float in a register pair), offers two gain calculators and writes
// the values through its host panel.
//
// One instance per panel, a child of it: closing only hides it, and the
// panel calls ensure_connected() before showing it again. Module-specific
// subclasses run the whole constructor first, then relabel the widgets they
// reach through the member pointers below, may give the calculators targets
// of their own full scale (_rebuild_target_combos), and may replace _set_gain
// and _set_gain_minmax (the buttons reach those by virtual dispatch).

#include "panels/common/analog_input_module_change.h"
#include "panels/common/host_panel.h"
#include "panels/common/master_mode_dialog.h"
#include "panels/common/read_fields.h"
#include "panels/common/told_write.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class QComboBox;
class QIntValidator;
class QLabel;
class QLineEdit;
class QPushButton;
class QCloseEvent;

namespace orlune {

enum class AiBlock;
class CalibrationHost;
class FixedFloatValidator;

class CalibrationConfigDialog : public QDialog {
    Q_OBJECT
public:
    // What a write operation did.
    enum class WriteOutcome {
        Sent,         // both blocks handed to the panel; the batch awaits two completions
        NotConnected, // the panel has no link: nothing sent
        Refused,      // an editor or the panel's known values did not allow it; status shown
    };

    // Throws PanelLookupError when the panel cannot give its channel count or
    // the two register keys; the opener reports it.
    explicit CalibrationConfigDialog(CalibrationHost *parent_panel);
    ~CalibrationConfigDialog() override;

    // Re-listen to the panel and read once, unless still listening: a new
    // showing, whose fields start from what the panel holds of the module.
    void ensure_connected();
    // Status line under the table; emptied 4000 ms later. Never fails.
    void _show_status(const QString &msg, bool ok = true);
    // The panel passes every write completion here, with what of it went
    // out (the worker's write_sent); always returns true (the dialog has
    // taken the report). A batch whose part did not go through is told in
    // that part's words, then in those of each part after it (the worker
    // words a gain write that follows a failed offset write as what it did
    // after it), where anything of the batch went out; a batch of which
    // nothing went out is told in its first part's words alone.
    bool handle_calibration_write_result(bool ok, const QString &msg, WriteWentOut went_out = WriteWentOut::Some);
    // What the dialog made of a write completion.
    struct ResultTaken {
        // It was a part of a batch of the dialog's: the dialog tells the
        // batch as one account once its last part has come.
        bool in_batch = false;
        // The batch ended with a part that did not go through while the
        // dialog was off the screen: its whole account (every part's
        // words), for the panel's box, and what of the batch went out.
        std::optional<QString> untold;
        WriteWentOut went_out = WriteWentOut::Some;
    };
    // handle_calibration_write_result, with what became of the completion.
    ResultTaken take_calibration_write_result(bool ok, const QString &msg, WriteWentOut went_out = WriteWentOut::Some);
    // The panel's attachment ended (`why`): completions still owed will
    // never come. A write still under way says on the line that its outcome
    // is unknown, and why, and the values it sent are not taken as the
    // module's. What the fields show goes with the panel's module (the
    // host's refresh of the same module keeps it). A batch of which a part
    // did not go through while the dialog was off the screen comes back
    // for the panel's box (ResultTaken::untold): the parts after it will
    // never come, and nothing else tells it.
    ResultTaken forget_pending_writes(AttachmentEnd why = AttachmentEnd::Detached);

    // Writes (complete offset and gain blocks, offsets first). Every field
    // a write takes from the editors must hold the module's value or the
    // user's: one the module did not give (refused, not carried by a short
    // answer, a gain that did not decode) refuses the write, naming it.
    WriteOutcome _write_clicked();
    WriteOutcome _write_channel(int i);
    // Several channels from their editors in one batch (one offset write
    // and one gain write of every channel); the others keep what the module
    // holds as far as the dialog knows, and while that is not known for
    // one of them the write refuses, naming it.
    WriteOutcome _write_channels(const QList<int> &rows);

    // How a refusal names the single-point calculator's offset.
    static QString calculator_offset_name();

    // Calculators.
    void _calculate_gain();
    virtual void _set_gain();
    void _calculate_gain_minmax();
    virtual void _set_gain_minmax();

    CalibrationHost *panel = nullptr;

public Q_SLOTS:
    void _read_once();
    void _apply_current_offsets(const QList<int> &signed_offsets);
    void _apply_current_gains(const QList<double> &gain_values);
    // The module refused the offsets or the gains: their fields show the
    // block unknown (empty), the line names the refusal, and no write puts
    // a value back into a channel the user did not enter. An answer that
    // cannot be used at all (`kind`, not one that stopped short) leaves in
    // doubt the values the showing opened with as well; a short answer is
    // that read's refusal and keeps them.
    void _show_block_refused(AiBlock block, const QString &message, CommFailureKind kind);

protected:
    void closeEvent(QCloseEvent *event) override;

    // Shared by the two set operations: fill the chosen channel(s) with the
    // gain text and offset, write, and say what happened.
    void _apply_calculated(const QString &gain_text, qint64 off);
    // The same for rows that each take their own gain text (gain_texts[k]
    // for rows[k]); gain_text names the gain in the status line.
    void _apply_to_rows(const QList<int> &rows, const QStringList &gain_texts, qint64 off, const QString &gain_text);
    // The channels (0-based) the calculators' target stands for; by default
    // one channel, or all of them for the all-channels target (-1).
    virtual QList<int> _target_rows() const;
    // How a calculator's confirmation names the one row it set (0-based);
    // "channel n" by default. A module whose rows carry a unit names it too.
    virtual QString _confirmation_target(int row) const;

    // One choice of the calculators' target lists, for a module whose
    // targets differ in raw full scale: the raw value the calculators work
    // from while it is chosen, and the calculator explanation then.
    struct CalculatorTarget {
        QString name;             // the item's text in both lists
        int data = 0;             // a channel index (0 first), or a module's code for several
        double full_scale = 0.0;  // raw reading at full scale
        QString note;             // the explanation above the calculator tabs
    };
    // Refills both target lists with `targets` (quietly, the first one
    // chosen); from then on every change of target, from either tab, loads
    // it into the calculators, and the first one is loaded at once.
    void _rebuild_target_combos(const QList<CalculatorTarget> &targets);
    // The chosen target's full scale into both calculators and its note
    // above them; results computed for another full scale are emptied.
    void _on_target_changed();
    // The explanation of the single-point calculator at raw value `raw`;
    // `full_scale_of`, when given, says what that raw value is the full
    // scale of.
    static QString single_point_note(double raw, const QString &full_scale_of = QString());
    // Set and write with the calculator's offset empty and not known (the
    // module gave no offset, the user typed none): the line names it and
    // the caller writes nothing.
    bool _refuse_unknown_calculator_offset();
    // The single-point set always calculates afresh, so a gain shown for
    // another target, offset or engineering value is never written.
    bool _recalculate_on_set = false;
    // The single-point set works each target row's gain out afresh from
    // the calculator's offset and engineering value on that row's own raw
    // full scale (_row_full_scale), for a module whose rows differ in full
    // scale; the result field is then neither read nor written.
    bool _gain_per_row = false;
    virtual double _row_full_scale(int /*row*/) const { return _calc_raw_value; }

public:
    // Model (set in this order by the constructor).
    bool _connected = false;
    QList<QLineEdit *> _offset_edits;
    QList<QLineEdit *> _gain_edits;
    int _channel_count = 1;
    double _calc_raw_value = 0.0;
    qint64 _calc_default_offset = 0;
    // The calculator's offset is one the module gave, the panel's own
    // start, or typed (an empty one is unknown).
    bool _calc_offset_known = false;
    double _calc_default_engineering = 0.0;
    int _cal_write_pending = 0;
    // Completions still to come from batches sent before the one pending.
    // The worker answers in the order it was asked, so these arrive first
    // and must not close the newer batch.
    int _cal_results_owed = 0;
    bool _cal_write_failed = false;
    // The pending batch's account once a part of it did not go through:
    // that part's words, then what each part after it did.
    QString _cal_write_error;
    // Whether anything of the pending batch's parts told so far went out.
    bool _cal_write_went_out = false;

    // Widgets made by the layout.
    QPointer<QLabel> _status_lbl;
    QPushButton *_write_all_btn = nullptr;
    static QString write_all_text();
    QLabel *_range_header_lbl = nullptr;   // register-range header
    QList<QLabel *> _channel_lbls;         // channel label of each row
    QLabel *_calc_info_lbl = nullptr;      // calculator explanation above the tabs
    QLineEdit *_calc_offset_edit = nullptr;
    QLineEdit *_calc_engineering_edit = nullptr;
    QLineEdit *_calc_gain_result = nullptr;
    QComboBox *_apply_combo = nullptr;
    QLineEdit *_mm_raw_min_edit = nullptr;
    QLineEdit *_mm_raw_max_edit = nullptr;
    QLineEdit *_mm_eng_min_edit = nullptr;
    QLineEdit *_mm_eng_max_edit = nullptr;
    QLineEdit *_mm_gain_result = nullptr;
    QLineEdit *_mm_offset_result = nullptr;
    QComboBox *_apply_combo2 = nullptr;

    // Window, status and label texts; subclasses reuse the channel label.
    static QString channel_label_text(int channel_number);
    // The panel's name for a channel, else channel_label_text.
    QString channel_name(int channel_number) const;

private:
    void _build_ui();
    void _connect_host();
    void _disconnect_host();
    void _clear();
    // Each block the panel holds as refused in this attachment, shown so
    // (at construction and at every reconnection).
    void _show_remembered_refusals();
    // A showing's start (at construction and at every reconnection): the
    // fields from what the panel holds of the module, listening to it, then
    // one read.
    void _start_showing();
    // What the dialog keeps beside its fields for the module, dropped when
    // the panel's module changes (ReadFields forgot the fields).
    void _forget_module_state();
    // The calculators' entries were made for the module, and their results
    // computed from them: they go back to where the dialog started.
    void _reset_calculators();
    // The change of module and the notes of an attachment's end.
    std::unique_ptr<AiModuleChange> _module_change;
    // Write's check: true while the link counts as lost or the panel holds
    // no client; the line then says that the write (`doing`) was not sent,
    // with the link's words, and the caller writes nothing.
    bool _refused_for_link(const QString &doing);
    // The outcome of the last batch, where it failed (or the note that the
    // attachment ended before it came), or a Write the link kept from going
    // out, while the line still tells it (_told): it stays told until
    // another message takes the line (the next write's outcome, a refusal
    // of a press, a change of module). No timed clear empties it; the
    // link's words that follow the link's state stand beside it, and what a
    // read after it heard (a silence, a refusal of the block) is told after
    // it.
    void _tell_write(const QString &text, WriteWentOut went_out = WriteWentOut::Some);
    bool _line_tells_write() const;
    // An answer made the link's words on the line untrue: they go, and
    // what the line tells of a write stays.
    void _link_words_answered();
    // What a read of the dialog's blocks heard (its own or the panel's),
    // told to the fields (and so to the panel): an answer (values or a
    // refusal), or none.
    void _heard_answer() { _link.read_answered(); }
    void _heard_no_answer(const QString &message);
    // The calculator's offset from a read while it shows none known.
    void _offer_calculator_offset(const QList<int> &offsets);
    void _show_calculator_offset_unknown();

    // What the editors hold: the module's values, the user's, or nothing
    // known.
    ReadFields _fields{this};
    // What the dialog's requests found of the link, and whether the line
    // says so (an answer takes it away). One read asks for the offsets and
    // then the gains: two parts, one silence when neither answers.
    LinkLine _link{_fields, [this] { _link_words_answered(); }};
    ToldWrite _told{_fields, this, [this](const QString &text) {
                        _show_status(text, false);
                        if (says_link_state(text))
                            _link.said();
                    }};
    // The text of the module's refusal of the offsets / the gains since
    // their last read (empty: not refused).
    QString _offsets_refused;
    QString _gains_refused;
    // The offsets / the gains shown are the panel's, read before this
    // showing, and no answer of the module came since.
    bool _offsets_from_panel = false;
    bool _gains_from_panel = false;
    // A batch goes out with both blocks whole.
    void _sending_both_blocks();

    // The status guard: the widgets exist.
    bool _ui_built = false;
    // What the module holds as far as this dialog knows: the panel's last read,
    // or the blocks this dialog sent after it (writes reach the module in the
    // order sent). Reads that answer while a batch is pending may predate it
    // and are not taken; a failed batch and the end of the panel's session
    // make the values unknown.
    std::optional<QList<int>> _module_offsets;
    std::optional<QList<double>> _module_gains;
    void _take_module_values_from_panel();
    // Rows whose typed values a refused single-channel write asked to keep
    // through the read it started; a write of the row releases them.
    QSet<int> _held_rows;
    // The rows of the batch under way: once it went in, their fields show
    // the module's values (their read-back replaces them).
    QList<int> _batch_rows;
    // What the line said of the last batch that went in; a refused
    // read-back after it says the write stands. Empty: no such batch.
    QString _written_text;
    // The last batch's outcome the line told as the panel took the link
    // anew: it stays told beside the take's note, until the next write.
    QString _written_before_take;
    QList<CalculatorTarget> _calculator_targets;
    // The calculators' entries as the dialog opened (the two-point raw
    // maximum follows the target and is not among them).
    QHash<QLineEdit *, QString> _calculator_start;
    int _offsets_listener_id = 0;
    int _gains_listener_id = 0;
    int _refusal_listener_id = 0;
    int _unanswered_listener_id = 0;
};

} // namespace orlune
