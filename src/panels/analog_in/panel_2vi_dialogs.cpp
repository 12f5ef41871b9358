/*
 * Adapts the shared dialogs to a module whose two channels differ in unit and full scale. The base
 * constructors run first, and the bodies here then replace titles, labels, limits and calculator
 * targets. Channel captions count from 1 but rows, targets and the full-scale arrays count from 0,
 * so conversions between the two recur throughout.
 */
#include "panels/analog_in/panel_2vi_dialogs.h"

#include "core/float_text.h"
#include "core/scramble.h"
#include "panels/analog_in/panel_2vi.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace orlune {

using namespace ch2vi;

DataTypeDialog2vi::DataTypeDialog2vi(QWidget *parent, bool is_float)
    : DataTypeDialog(parent, is_float, module_look(SL("Data type of the V/I inputs")))
{
}

namespace {

AlarmConfigDialog::Options alarm_options_2vi()
{
    AlarmConfigDialog::Options o;
    o.channels = CHANNELS;
    o.with_output = false;
    o.row_spacing = 8;
    // Any register word can be typed; Write holds each channel to its
    // full scale.
    o.entry_range = {0, 65535};
    // Appended in channel order, as a limit's position decides its channel: 15000 lies within the
    // second pair (0-20000) but beyond the first (0-10000).
    for (int ch = 0; ch < CHANNELS; ++ch)
        o.limits.append({0, FULL_SCALE_RAW[ch]});
    return o;
}

} // namespace

AlarmConfigDialog2vi::AlarmConfigDialog2vi(analog_input_panel *parent_panel)
    : AlarmConfigDialog(parent_panel, alarm_options_2vi())
{
    setWindowTitle(SL("Alarm configuration of the V/I inputs"));
    // Never narrower than 700, and as tall as its rows need.
    setMinimumWidth(700);
    adjustSize();
    // The width is set outright, and only the height follows the size hint, so the dialog grows
    // with its rows.
    resize(700, sizeHint().height());
}

// ---------------------------------------------------------------- calibration

QStringList CalibrationConfigDialog2vi::UNITS() { return {SL("V"), SL("mA")}; }

// Takes the number counted from 1: 2 looks up unit index 1, "mA". A number outside 1-2 gets an
// empty unit, because value() checks its bounds.
QString CalibrationConfigDialog2vi::channel_caption(int channel_number)
{
    return SL("%1 (%2)").arg(channel_label_text(channel_number), UNITS().value(channel_number - 1));
}

CalibrationConfigDialog2vi::CalibrationConfigDialog2vi(CalibrationHost *parent_panel)
    : CalibrationConfigDialog(parent_panel)
{
    setWindowTitle(SL("Offset and gain calibration of the V/I inputs"));
    _relabel_units();
    // Exactly the two channels, each with its own full scale.
    const QStringList unit_words = {SL("10 V in millivolts"), SL("20 mA in microamperes")};
    QList<CalculatorTarget> targets;
    // For i = 1 the entry pairs the caption of channel 2 with target 1, full scale 20000 and the
    // microampere wording.
    for (int i = 0; i < CHANNELS; ++i)
        targets.append(
            {channel_caption(i + 1), i, FULL_SCALE[i], single_point_note(FULL_SCALE[i], unit_words.value(i))});
    _rebuild_target_combos(targets);
    _recalculate_on_set = true;
}

QString CalibrationConfigDialog2vi::_confirmation_target(int row) const
{
    return SL("channel %1 (%2)").arg(row + 1).arg(UNITS().value(row));
}

void CalibrationConfigDialog2vi::_relabel_units()
{
    for (int i = 0; i < _channel_lbls.size(); ++i)
        if (_channel_lbls[i])
            _channel_lbls[i]->setText(channel_caption(i + 1));
    // Offsets take one register per channel, hence + 1 for the last of two. Gains are floats of
    // two registers each, so two channels fill four and end at + 3.
    if (_range_header_lbl)
        _range_header_lbl->setText(SL("Offset registers %1 - %2    Gain registers %3 - %4 (one float per two registers)"
                                      "    Raw counts: mV on channel 1, µA on channel 2")
                                       .arg(hr_ref(AI_OFFSET_ADDR))
                                       .arg(hr_ref(AI_OFFSET_ADDR) + 1)
                                       .arg(hr_ref(AI_GAIN_ADDR))
                                       .arg(hr_ref(AI_GAIN_ADDR) + 3));
}

// Without a combo, or with data that is not the number 1, the answer is 0, so the result can
// always index the two-element FULL_SCALE.
int CalibrationConfigDialog2vi::_target() const
{
    const int t = _apply_combo ? _apply_combo->currentData().toInt() : 0;
    return t == 1 ? 1 : 0;
}

// ---------------------------------------------------------------- master mode

MasterModeConfigDialog2vi::MasterModeConfigDialog2vi(Ch2viPanel *panel_)
    : MasterModeConfigDialog(panel_, panel_), panel(panel_)
{
    setWindowTitle(SL("Master mode of the V/I module"));
}

} // namespace orlune
