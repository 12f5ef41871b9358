#pragma once
// Dialogs shared by the 0-20 mA analog output modules (each module names
// its own thin subclasses): the offset and gain
// calibration with its two gain calculators, the master-mode settings, the
// set-point data type, and the decimal entry validators they and the panel
// use. The calibration and master-mode dialogs reach the module only through
// the panel's configuration accessors, which send from the panel's worker,
// and report every outcome, when it comes, in a status line of their own
// (an access under way is told there, its sending buttons inert): a success and a refusal of a press are
// cleared 3 s later; a write that did not go through stays told until the
// next outcome, and in a box where the dialog closes while it is told.
//
// Calibration relation of this module, per output:
//   engineering value = gain x (raw - offset)
// with raw the output in counts of 0.001 mA (0-20000) and the offset in the
// same counts.

#include "panels/analog_out/ao_common_map.h"
#include "panels/analog_out/ao_common_panel.h"
#include "panels/common/analog_input_dialogs.h"
#include "panels/common/master_mode_dialog.h"
#include "panels/common/read_fields.h"

#include <QDialog>
#include <QDoubleValidator>
#include <QList>
#include <QSize>

#include <optional>
#include <utility>

class QComboBox;
class QLabel;
class QLineEdit;

namespace orlune {

class AnalogOutputPanel;

namespace ao {

// Fixed-point decimal text with at most `decimals` digits after the point
// (the point "." whatever the locale), optionally negative; "" and "-" are
// unfinished input, everything else that does not match is refused. Never
// changes the text or the cursor.
class DecimalsValidator : public QDoubleValidator {
    Q_OBJECT
public:
    explicit DecimalsValidator(int decimals = 3, QObject *parent = nullptr);
    State validate(QString &input, int &pos) const override;
    int _decimals = 3;
};

// The same with AO_FLOAT_DECIMALS (8) decimals; exponents never pass.
class FixedFloatValidator : public DecimalsValidator {
    Q_OBJECT
public:
    explicit FixedFloatValidator(QObject *parent = nullptr);
    State validate(QString &input, int &pos) const override;
};

} // namespace ao

// Integer counts or float set-points; nothing is written to the module.
class AoDataTypeDialog : public DataTypeDialog {
    Q_OBJECT
public:
    AoDataTypeDialog(QWidget *parent, bool is_float, int channel_count, const ao::AoScale &scale = {});
};

// What differs between the modules' calibration dialogs.
struct AoCalibrationLayout {
    // Opening size; empty: 1150 wide, 460 high and 46 more per output.
    QSize size;
    // Opening texts of the range calculator: current range in mA and the
    // engineering values at its two ends.
    QString range_min_ma = QStringLiteral("4");
    QString range_max_ma = QStringLiteral("20");
    QString eng_min = QStringLiteral("0");
    QString eng_max = QStringLiteral("100");
};

// Offsets and gains of the outputs, one row per output, and two gain
// calculators whose set buttons fill a row and write it at once. With more
// than one output the calculators aim at a chosen output or at all of them;
// with one output they aim at it.
//
// An offset or gain the module has not given in this showing (the read
// refused, unanswered or cut short) shows unknown until the user enters it;
// a write that would send one sends nothing and names every such field. A
// failed read or read-back takes nothing away: a field read before, or
// written since, keeps its value, and the line names the failure (an
// answer that is not valid as the module's answer, not as a read that
// failed). What the
// user typed, an emptied field too, stays until its row is written: the
// read-back after another row's write does not take it, and an emptied
// field's Write says it is empty. When the panel comes to stand for
// another module, every row goes unknown with what was typed, and the
// status line says why. Every read and write tells the fields whether the
// module answered (ReadFields): the reads always go out, one that goes
// unanswered says so in the shared words, and while the panel's link is
// lost, or its client's link closed, or the panel holds none, the row
// buttons say so in those words and send nothing.
//
// A gain is shown with AO_FLOAT_DECIMALS decimals. A row that still shows the
// float the module reported writes that float back, until the user edits
// the row's gain. A gain the user types, and a calculator's result, are
// written as their text shows: a result too small for its eight decimals
// reads 0.00000000 and is refused as zero.
//
// A read or a write goes to the panel's worker (one unit on the wire) and
// its outcome shows when it comes: meanwhile the line says it is under way
// and the rows' and calculators' write buttons are inert.
class AoCalibrationConfigDialog : public QDialog {
    Q_OBJECT
public:
    explicit AoCalibrationConfigDialog(AnalogOutputPanel *panel, const AoCalibrationLayout &layout = {});

    // Whether a read or a write is under way (its buttons inert).
    bool access_under_way() const { return _under_way.busy(); }
    // Reads offsets and gains again (the panel calls it on every re-open).
    // A dialog shown again starts from the module: what was typed in an
    // earlier showing (perhaps for another module) is gone.
    void ensure_connected()
    {
        if (!isVisible())
            _fields.forget_all();
        _read_once();
    }
    void _read_once();
    // The read 400 ms after a good write; `written` is that write's message,
    // kept beside a failure of the read.
    void _read_back(const QString &written);
    // Channel i's editors: (offset, gain), or empty with the reason shown.
    std::optional<std::pair<qint64, double>> _parse_channel(int i);
    void _write_clicked();
    void _write_channel(int i);
    void _show_status(const QString &msg, bool ok = true);
    // Closed while the line still tells a write that did not go through: a
    // box tells it (ToldWrite).
    void done(int result) override;

    void _calculate_gain();
    void _set_gain();
    void _calculate_gain_minmax();
    void _set_gain_minmax();
    // Fills the target rows with the offset and the gain text as the
    // calculator shows it, and writes them.
    void _apply_and_write(qint64 off, const QString &gain_text);
    // The output the calculators write: 0-based, or -1 for all of them.
    int _apply_target() const;

    AnalogOutputPanel *panel = nullptr;
    QList<QLineEdit *> _offset_edits;
    QList<QLineEdit *> _gain_edits;
    const int _channel_count;
    // The panel's set-point scale: full scale and counts per mA of the calculators.
    const ao::AoScale _scale;
    const AoCalibrationLayout _layout;
    double _calc_raw_max = static_cast<double>(ao::AO_RAW_MAX);
    int _calc_default_offset = 4000;
    double _calc_default_engineering = 100.0;
    // Per row, the float the module reported behind the shown gain (empty
    // once the row's gain was typed or set by a calculator).
    QList<std::optional<double>> _exact_gains;

    QLabel *_summary_lbl = nullptr;
    QList<QPushButton *> _write_buttons;
    QLineEdit *_calc_offset_edit = nullptr;
    QLineEdit *_calc_gain_result = nullptr;
    QLineEdit *_calc_engineering_edit = nullptr;
    // The calculators' target lists; none on a one-output module.
    QComboBox *_apply_combo = nullptr;
    QLineEdit *_mm_out_min_edit = nullptr;
    QLineEdit *_mm_out_max_edit = nullptr;
    QLineEdit *_mm_eng_min_edit = nullptr;
    QLineEdit *_mm_eng_max_edit = nullptr;
    QLineEdit *_mm_gain_result = nullptr;
    QLineEdit *_mm_offset_result = nullptr;
    QComboBox *_apply_combo2 = nullptr;
    QLabel *_status_lbl = nullptr;

private:
    void _build_ui();
    // Shows a gain the module gave in row i and keeps the number behind it.
    void _show_gain(int i, double gain);
    // Row i's offset and gain editors, the fields its write sends.
    QList<QWidget *> _row_fields(int i) const;
    void _read(const QString &written);
    // The outcomes, as they come back from the panel's worker; `write`
    // and `msg`: the number ReadFields gave the write of the rows it sent,
    // and its message.
    void _read_done(const AnalogOutputPanel::CalibrationRead &outcome, const QString &written);
    void _write_done(const AnalogOutputPanel::ConfigWritten &outcome, quint64 write, const QString &msg);
    // An access goes out (the line says `doing`, the row and set buttons
    // are inert) and comes back; after it, a read asked for meanwhile.
    void _begin(const QString &doing);
    void _end();
    void _after_access();
    QList<QPushButton *> _sending_buttons() const;
    UnderWayLine _under_way;
    // A read asked for while an access was under way, with the write
    // message it reads back (empty: none).
    std::optional<QString> _read_owed;
    // Counts the panel's changes of module: an outcome of an access made
    // for an earlier one is dropped.
    quint64 _module_epoch = 0;
    QList<QPushButton *> _set_buttons;
    // Tells the fields what the requests made while `hearing` lived heard
    // of the module (after an answer, what the line said of the link goes);
    // true when the last one went unanswered.
    bool _tell(const settings_access::Hearing &hearing);
    // How a line names the offset block and the gain block, registers too.
    QString _offsets_subject() const;
    QString _gains_subject() const;
    // The rows of write `write` are written: what the module took shows
    // after the read-back; a field the user changed since stays as typed.
    void _written(quint64 write, const QString &msg);
    // Write's refusal while the link is lost, closed, being re-opened or
    // not there: nothing is sent, the line says that the write (`doing`)
    // was not sent, with the shared words of that state, and true comes
    // back.
    bool _refused_for_link(const QString &doing);
    // Write's refusal while fields of `would_send` are unknown, naming each.
    std::optional<QString> _unknown_refusal(const QList<QWidget *> &would_send) const;
    // What the module gave of each row's offset and gain: a row whose
    // field was neither read nor entered is not written.
    ReadFields _fields{this};
    // What the line tells of the last write that did not go through: on
    // the line until another message takes it, or in a box where the
    // dialog is not on the screen.
    ToldWrite _told{_fields, this, [this](const QString &text) { _show_status(text, false); }};
};

namespace ao {

// A master-mode read as the shared dialog takes it: the four registers, or
// nullopt with *error naming the first one the read did not carry. A
// register the module did not give is never stood in for by a default: the
// dialog shows the block unknown instead, as it does for a short answer.
std::optional<orlune::MasterModeConfig> master_mode_words(const MasterModeConfig &read, QString *error);
// The four registers as the panel's record, every field given.
MasterModeConfig master_mode_record(const orlune::MasterModeConfig &words);

} // namespace ao

// The output modules' master-mode block (HR 40991-40994) in the one
// master-mode dialog of every module; channel counts 1 to the module's
// outputs. The panel's accessors do the register work on its worker.
class AoMasterModeConfigDialog : public MasterModeConfigDialog {
    Q_OBJECT
public:
    explicit AoMasterModeConfigDialog(AnalogOutputPanel *panel);

    AnalogOutputPanel *panel = nullptr;
};

} // namespace orlune
