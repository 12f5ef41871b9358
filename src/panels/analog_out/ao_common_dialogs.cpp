#include "panels/analog_out/ao_common_dialogs.h"

#include "core/float_text.h"
#include "core/scramble.h"
#include "panels/analog_out/ao_common_panel.h"
#include "panels/common/calibration_calculator_tabs.h"
#include "panels/common/panel_common.h"
#include "modbus/comm_failure.h"

#include <QComboBox>
#include <QFrame>
#include <QHash>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orlune {

using namespace ao;

namespace {

// A success and a refusal of a press clear after this time; a write that
// did not go through stays told (`kept`).
void show_status_line(QDialog *dialog, QLabel *label, const QString &msg, bool ok, bool kept)
{
    show_timed_status(dialog, label, msg, ok, {.clear_ms = 3000, .kept = kept});
}

constexpr int RE_READ_DELAY_MS = 400;
constexpr double GAIN_ZERO = 1e-12;

// A write the module took, then a read-back that failed: the rows go on
// showing what was written, which is what the module took.
QString written_not_read_back_text(const QString &written, const QString &error)
{
    return SL("%1 The read-back failed, so the fields show what was written: %2").arg(written, error);
}

} // namespace

// ===================================================================== validators

namespace ao {

DecimalsValidator::DecimalsValidator(int decimals, QObject *parent) : QDoubleValidator(parent), _decimals(decimals) {}

QValidator::State DecimalsValidator::validate(QString &input, int &pos) const
{
    Q_UNUSED(pos);
    const QString s = input.trimmed();
    if (s.isEmpty() || s == QLatin1String("-"))
        return Intermediate;
    // A trailing point ("12.") passes so that a point can be typed at all.
    const QRegularExpression pattern(
        SL("^-?(?:[0-9]+(?:\\.[0-9]{0,%1})?|\\.[0-9]{1,%1})$").arg(std::max(0, _decimals)));
    return pattern.match(s).hasMatch() ? Acceptable : Invalid;
}

FixedFloatValidator::FixedFloatValidator(QObject *parent) : DecimalsValidator(AO_FLOAT_DECIMALS, parent) {}

QValidator::State FixedFloatValidator::validate(QString &input, int &pos) const
{
    const QString s = input.trimmed();
    if (!s.isEmpty() && s != QLatin1String("-") && s.contains(QLatin1Char('e'), Qt::CaseInsensitive))
        return Invalid;
    return DecimalsValidator::validate(input, pos);
}

} // namespace ao

// ===================================================================== data type

namespace {

// The output modules' data type dialog: its own title and size, with Cancel.
DataTypeDialog::Look output_data_type_look()
{
    DataTypeDialog::Look look;
    look.title = SL("Set-point data type");
    look.size = QSize(390, 225);
    look.with_cancel = true;
    return look;
}

} // namespace

AoDataTypeDialog::AoDataTypeDialog(QWidget *parent, bool is_float, int channel_count, const AoScale &scale)
    : DataTypeDialog(parent, is_float, output_data_type_look())
{
    if (auto *heading = findChild<QLabel *>())
        heading->setText(SL("Write and read the set-points as"));
    const int n = std::clamp(channel_count, 1, AO_MAX_CHANNELS);
    rb_int->setText((n == 1 ? SL("Integer: counts of %1 mA (HR %2)").arg(scale.count_text()).arg(REG_AO_START)
                    : SL("Integer: counts of %1 mA (HR %2-%3)")
                          .arg(scale.count_text())
                          .arg(REG_AO_START)
                          .arg(int_setpoint_ref(n - 1))));
    rb_float->setText(SL("Float: mA, two registers each (HR %1-%2)")
                          .arg(REG_AO_FLOAT_START)
                          .arg(float_setpoint_ref(n - 1) + 1));
}

// ===================================================================== calibration

namespace {

QString channel_label(int number) { return SL("Output %1").arg(number); }

} // namespace

AoCalibrationConfigDialog::AoCalibrationConfigDialog(AnalogOutputPanel *panel_, const AoCalibrationLayout &layout)
    : QDialog(panel_), panel(panel_), _channel_count(panel_->channel_count()), _scale(panel_->ao_scale()),
      _layout(layout)
{
    _calc_raw_max = static_cast<double>(_scale.raw_max);
    _calc_default_offset = _scale.calc_default_offset;
    _exact_gains = QList<std::optional<double>>(_channel_count);
    setWindowTitle(SL("Output calibration: offset and gain"));
    setModal(false);
    resize(_layout.size.isValid() ? _layout.size : QSize(1150, 460 + 46 * _channel_count));
    const PanelTheme &t = theme();
    setStyleSheet(SL("QDialog { background-color: %1; color: %2; }"
                     " QLineEdit { background: #ffffff; border: 1px solid #b8c2cc; border-radius: 4px; padding: 2px; }"
                     " QLineEdit[readOnly=\"true\"] { background: %3; }"
                     " QPushButton { padding: 4px 10px; }")
                      .arg(t.BG_COLOR, t.TEXT_COLOR, t.PANEL_COLOR));
    _build_ui();
    // What the calculators start from, before any entry of the user's.
    QHash<QLineEdit *, QString> calculator_start;
    for (QLineEdit *edit : {_calc_offset_edit, _calc_gain_result, _calc_engineering_edit, _mm_out_min_edit,
                            _mm_out_max_edit, _mm_eng_min_edit, _mm_eng_max_edit, _mm_gain_result, _mm_offset_result})
        if (edit)
            calculator_start.insert(edit, edit->text());
    // The floats behind the shown gains were another module's; the fields
    // went unknown with them. So were the calculators' entries (measured on
    // that module's output) and their results: Set and write must not put
    // them into this one. No Read button: opening the dialog reads.
    _fields.on_module_change([this, calculator_start] {
        // An outcome still to come is the earlier module's.
        ++_module_epoch;
        _read_owed.reset();
        for (auto &exact : _exact_gains)
            exact.reset();
        for (auto it = calculator_start.cbegin(); it != calculator_start.cend(); ++it)
            it.key()->setText(it.value());
        // A write told on the line was another module's.
        _told.forget();
        _show_status(_fields.module_note_text(), false);
    });
    // The status line clears its texts: it comes back to this note until
    // the dialog, opened again, shows the module's values.
    // Opening again reads only over a link: with none held, the note says
    // what went, and the line the words for no link.
    _fields.set_module_note_with_step(_status_lbl, SL("Open this dialog again to read the module's values."));
    // The line follows the window's link state: the loss the panel counts,
    // the return, no link, a reconnect under way.
    _fields.follow_link_line_as_status(_status_lbl, [this](const QString &text) { _show_status(text, false); });
    _read_once();
}

void AoCalibrationConfigDialog::_build_ui()
{
    const PanelTheme &t = theme();
    const int n = _channel_count;
    const QString header_style = SL("QLabel { color: %1; font-weight: bold; }").arg(t.TEXT_COLOR);
    const QString row_style = SL("QLabel { color: %1; }").arg(t.TEXT_COLOR);
    const QString note_style = SL("QLabel { color: #52606d; font-size: 11px; }");

    const CalibrationFrame frame = build_calibration_frame(this, SL("QScrollArea { background: transparent; }"));
    QWidget *content = frame.page;
    QVBoxLayout *main = frame.column;

    const int w = 190, h = 34;
    const QString offsets = n > 1 ? SL("%1-%2").arg(REG_OFFSET_START).arg(REG_OFFSET_START + n - 1)
                                  : QString::number(REG_OFFSET_START);
    _summary_lbl = new QLabel(SL("Offsets: HR %1    Gains: HR %2-%3 (float, low word first)")
                                  .arg(offsets)
                                  .arg(REG_GAIN_START)
                                  .arg(REG_GAIN_START + 2 * n - 1),
                              content);
    main->addWidget(_summary_lbl);
    auto *hint = new QLabel(SL("Output value = gain x (raw - offset), raw in counts of %1 mA (%2-%3). "
                               "Each row writes its own output.")
                                .arg(_scale.count_text())
                                .arg(_scale.raw_min)
                                .arg(_scale.raw_max),
                            content);
    hint->setWordWrap(true);
    hint->setStyleSheet(note_style);
    main->addWidget(hint);

    CalibrationGridLook grid_look;
    grid_look.headers = {SL("Output"), SL("Offset register"), SL("Offset"), SL("Gain registers"), SL("Gain"),
                         SL("Write")};
    grid_look.header_style = header_style;
    grid_look.row_style = row_style;
    grid_look.editor_width = w;
    grid_look.editor_height = h;
    grid_look.write_object_name = SL("writeButton");
    const QStringList &headers = grid_look.headers;
    QList<CalibrationGridRow> rows;
    for (int i = 0; i < n; ++i)
        rows.append({channel_label(i + 1), QString::number(offset_ref(i)),
                     SL("%1 / %2").arg(gain_ref(i)).arg(gain_ref(i) + 1), SL("0"), SL("1.00000000"),
                     SL("Write output %1").arg(i + 1)});
    auto *offset_validator = new QIntValidator(-32768, 32767, this);
    auto *gain_validator = new ao::FixedFloatValidator(this);
    const QList<CalibrationGridCells> cells =
        build_calibration_grid(content, main, grid_look, rows, offset_validator, gain_validator);
    for (int i = 0; i < n; ++i) {
        QLineEdit *off = cells[i].offset;
        QLineEdit *gain = cells[i].gain;
        _offset_edits.append(off);
        // What the user types is what is meant, even the shown text again.
        connect(gain, &QLineEdit::textEdited, this, [this, i] { _exact_gains[i].reset(); });
        _gain_edits.append(gain);
        connect(cells[i].write, &QPushButton::clicked, this, [this, i](bool) { _write_channel(i); });
        _write_buttons.append(cells[i].write);
        _fields.add(off, SL("the offset of output %1").arg(i + 1));
        _fields.add(gain, SL("the gain of output %1").arg(i + 1));
    }

    auto *box = new QFrame(content);
    box->setObjectName(SL("calcBox"));
    box->setStyleSheet(SL("QFrame#calcBox { border: 1px solid #c9d1da; border-radius: 8px; background: %1; }").arg(t.PANEL_COLOR));
    auto *box_lay = new QVBoxLayout(box);
    box_lay->setContentsMargins(12, 8, 12, 10);
    box_lay->setSpacing(6);
    auto *calc_title = new QLabel(SL("Gain calculators"), box);
    calc_title->setStyleSheet(header_style);
    box_lay->addWidget(calc_title);
    const bool with_targets = n > 1;
    auto *calc_note = new QLabel((with_targets ? SL("Full-scale output is %1 counts (%2 mA). A set button fills the chosen "
                                                    "output's offset and gain and writes them at once.")
                                               : SL("Full-scale output is %1 counts (%2 mA). A set button fills the "
                                                    "output's offset and gain and writes them at once."))
                                     .arg(static_cast<int>(_calc_raw_max))
                                     .arg(_scale.ma_text(static_cast<qint64>(_calc_raw_max))),
                                 box);
    calc_note->setWordWrap(true);
    calc_note->setStyleSheet(note_style);
    box_lay->addWidget(calc_note);
    CalculatorTabsLook look;
    look.editor_width = w;
    look.editor_height = h;
    look.caption_style = SL("QLabel { color: %1; }").arg(t.TEXT_COLOR);
    look.editor_style = SL("QLineEdit { font-size: 12px; }");
    look.result_style = SL("QLineEdit { background: %1; color: %2; font-weight: bold; }").arg(t.PANEL_COLOR, t.ACCENT_COLOR);
    look.note_style = note_style;
    look.button_object_name = SL("calcButton");
    // First tab: gain from the engineering value at full-scale output.
    look.single_title = SL("From engineering value");
    look.offset_caption = SL("Offset (counts)");
    look.gain_caption = SL("Gain");
    look.engineering_caption =
        SL("Engineering value at %1 mA").arg(format_float_text(_calc_raw_max / _scale.counts_per_ma, 0));
    look.apply_caption = SL("Apply to");
    look.offset_text = QString::number(_calc_default_offset);
    look.engineering_text = format_float_text(_calc_default_engineering, 0);
    look.gain_placeholder = SL("calculated gain");
    look.calculate_text = SL("Calculate");
    look.set_text = SL("Set and write");
    // Second tab: gain and offset from a current range and its two values.
    look.range_title = SL("From mA range");
    look.range_note = SL("Enter the output range in mA (0 to %1, three decimals) and the engineering values "
                         "at its two ends.")
                          .arg(format_float_text(static_cast<double>(_scale.raw_max) / _scale.counts_per_ma, 0));
    look.range_caption_width = w;
    look.range_caption = SL("Output range (mA)");
    look.engineering_range_caption = SL("Engineering range");
    look.range_offset_caption = SL("Offset (counts)");
    look.range_min_text = _layout.range_min_ma;
    look.range_max_text = _layout.range_max_ma;
    look.engineering_min_text = _layout.eng_min;
    look.engineering_max_text = _layout.eng_max;
    look.range_gain_placeholder = headers[4];
    look.range_offset_placeholder = headers[2];
    look.range_calculate_text = SL("Calculate from range");
    look.range_apply_caption_fills_cell = false;
    if (with_targets) {
        for (int i = 0; i < n; ++i)
            look.targets.append({channel_label(i + 1), i});
        look.targets.append({SL("All outputs"), -1});
    }
    // One range validator for the four editors of the second tab.
    QValidator *range_validator = nullptr;
    const auto shared_range_validator = [this, &range_validator]() -> QValidator * {
        if (!range_validator)
            range_validator = new ao::DecimalsValidator(3, this);
        return range_validator;
    };
    const CalculatorTabs made = build_calculator_tabs(
        box, look,
        {[this] { return new QIntValidator(-32768, 32767, this); }, [this] { return new ao::FixedFloatValidator(this); },
         shared_range_validator, shared_range_validator},
        calculator_actions(this));
    QTabWidget *tabs = made.tabs;
    take_calculator_widgets(this, made);
    _set_buttons = {made.set_button, made.range_set_button};
    _mm_out_min_edit = made.range_min_edit;
    _mm_out_max_edit = made.range_max_edit;
    // The keyboard goes through this dialog's calculators in its own order:
    // the target before the set button, and both range rows before the
    // results.
    if (_apply_combo)
        QWidget::setTabOrder(_apply_combo, made.set_button);
    QWidget::setTabOrder(_mm_eng_max_edit, _mm_gain_result);

    box_lay->addWidget(tabs);
    main->addWidget(box);
    finish_calibration_frame(frame);

    _status_lbl = new QLabel(this);
    _status_lbl->setAlignment(Qt::AlignCenter);
    // A refusal naming several outputs' fields is longer than the dialog is
    // wide: it wraps rather than widen the dialog.
    _status_lbl->setWordWrap(true);
    _status_lbl->setStyleSheet(dialog_status_style(true));
    frame.outer->addWidget(_status_lbl);
}

void AoCalibrationConfigDialog::_show_status(const QString &msg, bool ok)
{
    _told.shown(msg);
    show_status_line(this, _status_lbl, msg, ok, _told.told());
}

void AoCalibrationConfigDialog::done(int result)
{
    const bool shown = isVisible();
    QDialog::done(result);
    _told.after_done(this, shown, _status_lbl);
}

void AoCalibrationConfigDialog::_read_once() { _read(QString()); }

void AoCalibrationConfigDialog::_read_back(const QString &written) { _read(written); }

void AoCalibrationConfigDialog::_read(const QString &written)
{
    // Nobody pressed for it (the dialog's opening, the read-back after a
    // write): while the link counts as lost it is held back at the link's
    // door, and the line tells the loss it follows; the module's return
    // reaches the dialog through the window's link state.
    if (_under_way.busy()) {
        // One access at a time: the read follows the one under way.
        // A read-back owed keeps its write's message.
        if (!_read_owed || _read_owed->isEmpty())
            _read_owed = written;
        return;
    }
    _begin(SL("Reading the offsets and gains…"));
    const quint64 module = _module_epoch;
    panel->read_calibration(this, [this, module, written](const AnalogOutputPanel::CalibrationRead &o) {
        _end();
        if (module == _module_epoch)
            _read_done(o, written);
        _after_access();
    });
}

void AoCalibrationConfigDialog::_read_done(const AnalogOutputPanel::CalibrationRead &outcome, const QString &written)
{
    QString error = outcome.error;
    settings_access::Hearing hearing;
    heard_here(outcome.heard);
    const auto &offsets = outcome.offsets;
    const auto &gains = outcome.gains;
    const bool unanswered = _tell(hearing);
    // What the answer did not carry keeps what this showing read or a
    // write put in (ReadFields); only a field never known shows unknown.
    for (int i = 0; i < _channel_count; ++i) {
        if (offsets && i < offsets->size())
            _fields.show_read(_offset_edits[i], QString::number(offsets->at(i)));
        else
            _fields.show_unknown(_offset_edits[i]);
        if (gains && i < gains->size()) {
            _show_gain(i, gains->at(i));
        } else {
            _fields.show_unknown(_gain_edits[i]);
            // A gain still shown from an earlier read keeps its float.
            if (!_fields.known(_gain_edits[i]))
                _exact_gains[i].reset();
        }
    }
    if (offsets && gains)
        return;
    // No answer at all: the shared words for one silence or a lost link.
    if (unanswered) {
        error = _fields.unanswered_text();
    } else if (const auto &last = hearing.last(); last && !last->is_short_reply() &&
                                                  comm_failure_kind(*last) == CommFailureKind::InvalidAnswer) {
        // The module answered the block that failed (the gains are asked
        // only once the offsets came), but not with what was asked: its
        // answer, not a read that "failed", which would send the engineer
        // to the cable.
        const QString what = offsets ? _gains_subject() : _offsets_subject();
        _show_status(written.isEmpty()
                         ? _told.beside(_status_lbl, SL("The module's answer to the read of %1 is not valid: %2")
                                                         .arg(what, last->describe()))
                         : SL("%1 The module's answer to the read-back of %2 is not valid, so the fields show what "
                              "was written: %3")
                               .arg(written, what, last->describe()),
                     false);
        return;
    }
    // A read of the dialog's opening again is no outcome of a write the line
    // tells: it stands beside it.
    _show_status(written.isEmpty() ? _told.beside(_status_lbl, error) : written_not_read_back_text(written, error),
                 false);
}

QString AoCalibrationConfigDialog::_offsets_subject() const
{
    return _channel_count > 1 ? SL("the offsets (HR %1-%2)").arg(REG_OFFSET_START).arg(REG_OFFSET_START + _channel_count - 1)
                              : SL("the offset (HR %1)").arg(REG_OFFSET_START);
}

QString AoCalibrationConfigDialog::_gains_subject() const
{
    return SL("%1 (HR %2-%3)")
        .arg(_channel_count > 1 ? SL("the gains") : SL("the gain"))
        .arg(REG_GAIN_START)
        .arg(REG_GAIN_START + 2 * _channel_count - 1);
}

bool AoCalibrationConfigDialog::_tell(const settings_access::Hearing &hearing)
{
    // What the line tells of a write stays; only the link's words an answer
    // made untrue go.
    return _told.heard(hearing, _status_lbl, [this](const QString &text) { _show_status(text, false); });
}

void AoCalibrationConfigDialog::_written(quint64 write, const QString &msg)
{
    // What the rows still show of this write is the module's now; a field
    // typed into while it was out stays the user's, and the read-back
    // leaves it as typed until the user writes it.
    _fields.write_taken(write);
    _show_status(msg);
    QTimer::singleShot(RE_READ_DELAY_MS, this, [this, msg] { _read_back(msg); });
}

void AoCalibrationConfigDialog::_show_gain(int i, double gain)
{
    const QString text = format_float_text(gain);
    _fields.show_read(_gain_edits[i], text);
    // A gain the user typed and has not written stays as typed, and stands
    // for itself even where its text matches the module's.
    if (!_fields.set_by_user(_gain_edits[i]))
        _exact_gains[i] = gain;
}

std::optional<QString> AoCalibrationConfigDialog::_unknown_refusal(const QList<QWidget *> &would_send) const
{
    const std::optional<QString> refusal = _fields.refusal(would_send);
    if (!refusal)
        return std::nullopt;
    // This dialog has no read button: opening it again reads the module.
    return SL("%1 Or open this dialog again to read the module.").arg(*refusal);
}

QList<QWidget *> AoCalibrationConfigDialog::_row_fields(int i) const
{
    return {_offset_edits[i], _gain_edits[i]};
}

std::optional<std::pair<qint64, double>> AoCalibrationConfigDialog::_parse_channel(int i)
{
    // An emptied field is the user's (the read-back leaves it empty), but
    // no offset or gain: the row says so rather than send a stand-in.
    if (_offset_edits[i]->text().trimmed().isEmpty()) {
        _show_status(SL("Output %1: the offset is empty. Enter a whole number from -32768 to 32767.").arg(i + 1),
                     false);
        return std::nullopt;
    }
    const auto offset = parse_decimal_int(_offset_edits[i]->text());
    if (!offset) {
        _show_status(SL("Output %1: the offset must be a whole number.").arg(i + 1), false);
        return std::nullopt;
    }
    if (*offset < -32768 || *offset > 32767) {
        _show_status(SL("Output %1: the offset must lie from -32768 to 32767.").arg(i + 1), false);
        return std::nullopt;
    }
    // A row that still shows the text of the float the module reported
    // stands for that float, not for its rounding; a module's NaN or
    // infinity is no gain to write back.
    const QString gain_text = _gain_edits[i]->text().trimmed();
    if (gain_text.isEmpty()) {
        _show_status(SL("Output %1: the gain is empty. Enter a decimal number with at most %2 decimals.")
                         .arg(i + 1)
                         .arg(AO_FLOAT_DECIMALS),
                     false);
        return std::nullopt;
    }
    const std::optional<double> exact = _exact_gains.value(i);
    const bool shows_exact = exact && std::isfinite(*exact) && gain_text == format_float_text(*exact);
    const auto gain = shows_exact ? exact : parse_decimal_float(gain_text);
    if (!gain) {
        _show_status(SL("Output %1: the gain must be a decimal number with at most %2 decimals.")
                         .arg(i + 1)
                         .arg(AO_FLOAT_DECIMALS),
                     false);
        return std::nullopt;
    }
    if (std::fabs(*gain) < GAIN_ZERO) {
        _show_status(SL("Output %1: the gain must not be zero.").arg(i + 1), false);
        return std::nullopt;
    }
    // Caught here, not at the gain's own request: the offset goes out first
    // and would otherwise be written without its gain.
    if (!encode_float_pair(*gain)) {
        _show_status(SL("Output %1: the gain is too large for a single-precision float.").arg(i + 1), false);
        return std::nullopt;
    }
    return std::make_pair(*offset, *gain);
}

bool AoCalibrationConfigDialog::_refused_for_link(const QString &doing)
{
    // A panel may rest its polls while this dialog is open (the 300 mA
    // module does), so a link that closed meanwhile counts as lost too. With
    // no link at all (a Disconnect) the words say to connect first: opening
    // the dialog again would read nothing either. The Write held back stays
    // told as not sent past the link's return, until its next outcome.
    return _told.hold_back_without_link(doing);
}

void AoCalibrationConfigDialog::_write_clicked()
{
    if (_under_way.busy())
        return;
    if (_refused_for_link(_channel_count > 1 ? SL("writing the offsets and gains of all outputs")
                                             : SL("writing the offset and gain of output 1")))
        return;
    QList<QWidget *> all;
    for (int i = 0; i < _channel_count; ++i)
        all += _row_fields(i);
    if (const auto refusal = _unknown_refusal(all)) {
        _show_status(*refusal, false);
        return;
    }
    QList<qint64> offsets;
    QList<double> gains;
    for (int i = 0; i < _channel_count; ++i) {
        const auto parsed = _parse_channel(i);
        if (!parsed)
            return;
        offsets.append(parsed->first);
        gains.append(parsed->second);
    }
    // One run, offsets first: a failure names what went in before it.
    _begin(_channel_count > 1 ? SL("Writing the offsets and gains of all outputs…")
                              : SL("Writing the offset and gain of output 1…"));
    const quint64 module = _module_epoch;
    // No read answered before the write ends shows over what it carries.
    const quint64 write = _fields.write_sent(all);
    panel->write_calibration(offsets, gains, this, [this, module, write](const AnalogOutputPanel::ConfigWritten &o) {
        _end();
        if (module == _module_epoch)
            _write_done(o, write, SL("Offsets and gains of all outputs written."));
        else
            _fields.write_ended(write);
        _after_access();
    });
}

void AoCalibrationConfigDialog::_write_done(const AnalogOutputPanel::ConfigWritten &outcome, quint64 write,
                                            const QString &msg)
{
    settings_access::Hearing hearing;
    heard_here(outcome.heard);
    _tell(hearing);
    if (!outcome.written) {
        // The rows keep what they show; reads show in them again.
        _fields.write_ended(write);
        _told.tell_write(outcome.error, outcome.heard.went_out ? WriteWentOut::Some : WriteWentOut::Nothing);
        return;
    }
    _written(write, msg);
}

QList<QPushButton *> AoCalibrationConfigDialog::_sending_buttons() const
{
    QList<QPushButton *> buttons = _write_buttons;
    for (QPushButton *b : _set_buttons)
        if (b)
            buttons.append(b);
    return buttons;
}

void AoCalibrationConfigDialog::_begin(const QString &doing)
{
    _under_way.begin(_status_lbl, doing, _told);
    for (QPushButton *b : _sending_buttons())
        b->setEnabled(false);
}

void AoCalibrationConfigDialog::_end()
{
    _under_way.end(_status_lbl);
    for (QPushButton *b : _sending_buttons())
        b->setEnabled(true);
}

void AoCalibrationConfigDialog::_after_access()
{
    if (std::optional<QString> owed = std::exchange(_read_owed, std::nullopt))
        _read(*owed);
}

void AoCalibrationConfigDialog::_write_channel(int i)
{
    if (i < 0 || i >= _channel_count || _under_way.busy())
        return;
    if (_refused_for_link(SL("writing the offset and gain of output %1").arg(i + 1)))
        return;
    if (const auto refusal = _unknown_refusal(_row_fields(i))) {
        _show_status(*refusal, false);
        return;
    }
    const auto parsed = _parse_channel(i);
    if (!parsed)
        return;
    _begin(SL("Writing the offset and gain of output %1…").arg(i + 1));
    const quint64 module = _module_epoch;
    const quint64 write = _fields.write_sent(_row_fields(i));
    panel->write_calibration_single(
        i, parsed->first, parsed->second, this, [this, module, write, i](const AnalogOutputPanel::ConfigWritten &o) {
            _end();
            if (module == _module_epoch)
                _write_done(o, write, SL("Offset and gain of output %1 written.").arg(i + 1));
            else
                _fields.write_ended(write);
            _after_access();
        });
}

void AoCalibrationConfigDialog::_calculate_gain()
{
    const auto offset_value = parse_decimal_float(_calc_offset_edit->text());
    const auto engineering_value = parse_decimal_float(_calc_engineering_edit->text());
    if (!offset_value || !engineering_value) {
        _show_status(SL("Enter the offset and the engineering value as numbers."), false);
        _calc_gain_result->clear();
        return;
    }
    const double denominator = _calc_raw_max - *offset_value;
    if (std::fabs(denominator) < GAIN_ZERO) {
        _show_status(SL("The offset must differ from full scale (%1 counts).").arg(static_cast<int>(_calc_raw_max)),
                     false);
        _calc_gain_result->clear();
        return;
    }
    const double gain_value = *engineering_value / denominator;
    if (std::fabs(gain_value) < GAIN_ZERO) {
        _show_status(SL("The gain comes out as zero: enter an engineering value other than 0."), false);
        _calc_gain_result->clear();
        return;
    }
    _calc_gain_result->setText(format_float_text(gain_value));
    _show_status(SL("Gain calculated."));
}

void AoCalibrationConfigDialog::_set_gain()
{
    _calculate_gain();
    // The gain goes on as the result field shows it: a result too small for
    // its eight decimals reads as zero there, and the row refuses it.
    const QString text = _calc_gain_result->text().trimmed();
    if (text.isEmpty())
        return;
    const auto off = parse_decimal_int(_calc_offset_edit->text());
    if (!off) {
        _show_status(SL("The offset must be a whole number of counts to be written."), false);
        return;
    }
    _apply_and_write(*off, text);
}

void AoCalibrationConfigDialog::_calculate_gain_minmax()
{
    auto clear = [this] {
        _mm_gain_result->clear();
        _mm_offset_result->clear();
    };
    const auto out_min_ma = parse_decimal_float(_mm_out_min_edit->text());
    const auto out_max_ma = parse_decimal_float(_mm_out_max_edit->text());
    const auto eng_min = parse_decimal_float(_mm_eng_min_edit->text());
    const auto eng_max = parse_decimal_float(_mm_eng_max_edit->text());
    if (!out_min_ma || !out_max_ma || !eng_min || !eng_max) {
        _show_status(SL("Enter all four range values as numbers."), false);
        clear();
        return;
    }
    // Halfway values go to the even neighbour (the default rounding mode).
    const double raw_min = std::nearbyint(*out_min_ma * _scale.counts_per_ma);
    const double raw_max = std::nearbyint(*out_max_ma * _scale.counts_per_ma);
    if (!(_scale.raw_min <= raw_min && raw_min < raw_max && raw_max <= _scale.raw_max)) {
        _show_status(SL("The current range must rise from its lower to its upper end within 0 to %1 mA.")
                         .arg(format_float_text(static_cast<double>(_scale.raw_max) / _scale.counts_per_ma, 1)),
                     false);
        clear();
        return;
    }
    const double gain = (*eng_max - *eng_min) / (raw_max - raw_min);
    if (std::fabs(gain) < GAIN_ZERO) {
        _show_status(SL("The gain comes out as zero: the two engineering values must differ."), false);
        clear();
        return;
    }
    const double offset = std::nearbyint(raw_min - *eng_min / gain);
    if (!(offset >= -32768.0 && offset <= 32767.0)) {
        _show_status(SL("The offset comes out as %1, outside -32768 to 32767.").arg(format_float_text(offset, 0)),
                     false);
        clear();
        return;
    }
    _mm_gain_result->setText(format_float_text(gain));
    _mm_offset_result->setText(QString::number(static_cast<int>(offset)));
    _show_status(SL("Gain and offset calculated."));
}

void AoCalibrationConfigDialog::_set_gain_minmax()
{
    _calculate_gain_minmax();
    // Gain and offset go on as the result fields show them.
    const QString gain_text = _mm_gain_result->text().trimmed();
    const QString off_text = _mm_offset_result->text().trimmed();
    if (gain_text.isEmpty() || off_text.isEmpty())
        return;
    const auto off = parse_decimal_int(off_text);
    if (!off) {
        _show_status(SL("The calculated offset is not a whole number and cannot be written."), false);
        return;
    }
    _apply_and_write(*off, gain_text);
}

int AoCalibrationConfigDialog::_apply_target() const
{
    return _apply_combo ? _apply_combo->currentData().toInt() : 0;
}

void AoCalibrationConfigDialog::_apply_and_write(qint64 off, const QString &gain_text)
{
    // One access at a time: the rows take nothing while one is under way.
    if (_under_way.busy())
        return;
    const int target = _apply_target();
    // Held back before the rows take the values: a row never shows as set
    // what did not go to the module.
    if (_refused_for_link(SL("writing offset %1 and gain %2 to %3")
                              .arg(off)
                              .arg(gain_text, target < 0 ? SL("all outputs") : SL("output %1").arg(target + 1))))
        return;
    for (int i = 0; i < _channel_count; ++i) {
        if (target >= 0 && i != target)
            continue;
        // The user's choice through the calculator, sent as it shows: no
        // number read earlier hides behind the text.
        _fields.show_chosen(_gain_edits[i], gain_text);
        _exact_gains[i].reset();
        _fields.show_chosen(_offset_edits[i], QString::number(off));
    }
    if (target < 0)
        _write_clicked();
    else
        _write_channel(target);
}

// ===================================================================== master mode

std::optional<orlune::MasterModeConfig> ao::master_mode_words(const MasterModeConfig &read, QString *error)
{
    const std::optional<qint64> regs[4] = {read.reg_type, read.data_type, read.start_adr, read.ch_count};
    int words[4] = {};
    for (int i = 0; i < 4; ++i) {
        if (!regs[i]) {
            if (error)
                *error = SL("Reading the master mode settings failed: the module did not give HR %1.")
                             .arg(REG_MASTER_MODE_START + i);
            return std::nullopt;
        }
        words[i] = static_cast<int>(*regs[i]);
    }
    orlune::MasterModeConfig out;
    out.register_type = words[0];
    out.data_type = words[1];
    out.start_address = words[2];
    out.channel_count = words[3];
    return out;
}

ao::MasterModeConfig ao::master_mode_record(const orlune::MasterModeConfig &words)
{
    MasterModeConfig out;
    out.reg_type = words.register_type;
    out.data_type = words.data_type;
    out.start_adr = words.start_address;
    out.ch_count = words.channel_count;
    return out;
}

namespace {

// The output panel's accessors as the master-mode dialog's host. One per
// panel, a child of it, so it outlives every dialog the panel keeps.
class AoMasterHost : public QObject, public MasterModeHost {
public:
    explicit AoMasterHost(AnalogOutputPanel *panel) : QObject(panel), _panel(panel) {}

    void read_master_mode_config(QObject *receiver, master_mode::ReadDone done) override
    {
        _panel->read_master_mode_config(receiver, std::move(done));
    }
    void write_master_mode_config(const orlune::MasterModeConfig &cfg, QObject *receiver,
                                  master_mode::WriteDone done) override
    {
        _panel->write_master_mode_config(ao::master_mode_record(cfg), receiver, std::move(done));
    }
    MasterModeLimits master_mode_limits() const override
    {
        MasterModeLimits l;
        l.channel_count_max = std::max(1, _panel->channel_count());
        return l;
    }
    int master_mode_address() const override { return ref_address(REG_MASTER_MODE_START); }

private:
    AnalogOutputPanel *_panel;
};

MasterModeHost *ao_master_host(AnalogOutputPanel *panel)
{
    // No meta-object of its own: found by its C++ type.
    for (QObject *child : panel->children())
        if (auto *host = dynamic_cast<AoMasterHost *>(child))
            return host;
    return new AoMasterHost(panel);
}

} // namespace

AoMasterModeConfigDialog::AoMasterModeConfigDialog(AnalogOutputPanel *panel_)
    : MasterModeConfigDialog(panel_, ao_master_host(panel_)), panel(panel_)
{
    setWindowTitle(SL("Master mode settings"));
}

} // namespace orlune
