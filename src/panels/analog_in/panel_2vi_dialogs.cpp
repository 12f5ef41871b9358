#include "panels/analog_in/panel_2vi_dialogs.h"

#include "core/float_text.h"
#include "core/scramble.h"
#include "panels/analog_in/panel_2vi.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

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
    resize(700, sizeHint().height());
}

// ---------------------------------------------------------------- calibration

QStringList CalibrationConfigDialog2vi::UNITS() { return {SL("V"), SL("mA")}; }

QString CalibrationConfigDialog2vi::channel_caption(int channel_number)
{
    return SL("%1 (%2)").arg(channel_label_text(channel_number), UNITS().value(channel_number - 1));
}

CalibrationConfigDialog2vi::CalibrationConfigDialog2vi(CalibrationHost *parent_panel)
    : CalibrationConfigDialog(parent_panel)
{
    setWindowTitle(SL("Offset and gain calibration of the V/I inputs"));
    _relabel_units();
    _rebuild_target_combos();
    connect(_apply_combo, &QComboBox::currentIndexChanged, this, [this] { _on_target_changed(); });
    _on_target_changed();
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
    if (_range_header_lbl)
        _range_header_lbl->setText(SL("Offset registers %1 - %2    Gain registers %3 - %4 (one float per two registers)"
                                      "    Raw counts: mV on channel 1, µA on channel 2")
                                       .arg(hr_ref(AI_OFFSET_ADDR))
                                       .arg(hr_ref(AI_OFFSET_ADDR) + 1)
                                       .arg(hr_ref(AI_GAIN_ADDR))
                                       .arg(hr_ref(AI_GAIN_ADDR) + 3));
}

void CalibrationConfigDialog2vi::_rebuild_target_combos()
{
    for (QComboBox *combo : {_apply_combo, _apply_combo2}) {
        if (!combo)
            continue;
        const QSignalBlocker block(combo);
        combo->clear();
        for (int i = 0; i < CHANNELS; ++i)
            combo->addItem(channel_caption(i + 1), i);
        combo->setCurrentIndex(0);
    }
}

int CalibrationConfigDialog2vi::_target() const
{
    const int t = _apply_combo ? _apply_combo->currentData().toInt() : 0;
    return t == 1 ? 1 : 0;
}

void CalibrationConfigDialog2vi::_on_target_changed()
{
    const int i = _target();
    const double fs = FULL_SCALE[i];
    _calc_raw_value = fs;
    const QString full = QString::number(static_cast<qint64>(fs));
    if (_calc_info_lbl)
        _calc_info_lbl->setText(SL("Single point: gain = engineering value / (raw + offset), with raw = %1 (full scale, %2).")
                                    .arg(full, i == 0 ? SL("10 V in millivolts") : SL("20 mA in microamperes")));
    if (_mm_raw_max_edit)
        _mm_raw_max_edit->setText(full);
    for (QLineEdit *e : {_calc_gain_result, _mm_gain_result, _mm_offset_result})
        if (e)
            e->clear();
}

void CalibrationConfigDialog2vi::_set_gain()
{
    // Always from the fields as they are now, never a result left from
    // another channel's full scale.
    _calculate_gain();
    const QString text = _calc_gain_result->text().trimmed();
    if (text.isEmpty())
        return;
    bool overflow = false;
    const auto off = parse_decimal_int(_calc_offset_edit->text().trimmed(), &overflow);
    if (!off && !overflow) {
        _show_status(SL("Enter the offset as a whole number."), false);
        return;
    }
    if (!off || *off < -32768 || *off > 32767) {
        _show_status(SL("Offset %1 is outside -32768 to 32767.")
                         .arg(off ? QString::number(*off) : _calc_offset_edit->text().trimmed()),
                     false);
        return;
    }
    _apply_calculated(text, *off);
}

// ---------------------------------------------------------------- master mode

MasterModeConfigDialog2vi::MasterModeConfigDialog2vi(Ch2viPanel *panel_)
    : MasterModeConfigDialog(panel_, panel_), panel(panel_)
{
    setWindowTitle(SL("Master mode of the V/I module"));
}

} // namespace orlune
