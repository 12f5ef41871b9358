/*
 * Fits the shared data type, calibration, alarm and master-mode dialogs to this module by passing
 * channel counts, scales and options to their base constructors, then adjusting texts and sizes.
 * The input calibration dialog builds its captions from parallel name and unit lists and hands the
 * base one calculator target per input. _target() reads the chosen index back and keeps it within
 * FULL_SCALE.
 */
#include "panels/analog_out/panel_1ao_300ma_dialogs.h"

#include "core/scramble.h"
#include "panels/analog_out/panel_1ao_300ma.h"
#include "panels/common/panel_cm_multifuction.h"
#include "core/register_refs.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace orlune {

using namespace ao1;

namespace {


} // namespace

// ===================================================================== data type

AO1DataTypeDialog::AO1DataTypeDialog(QWidget *parent, bool is_float)
    : AoDataTypeDialog(parent, is_float, AO_CHANNEL_COUNT, ao_scale())
{
    resize(420, 240);
    // findChild returns the first QLabel it meets among the children, so the heading has to be the
    // label found first; with no label at all the text is left out.
    if (auto *heading = findChild<QLabel *>())
        heading->setText(SL("Write and read the output and inputs as"));
    rb_int->setText(SL("Integer: output in counts of 0.01 mA (HR %1),\ninputs in counts (IR %2-%3)")
                        .arg(REG_AO_START)
                        .arg(ir_ref(AI_RAW_ADDR))
                        .arg(ir_ref(AI_RAW_ADDR + AI_CHANNEL_COUNT - 1)));
    // A float takes two registers, so the last address for two inputs is 20 + 2 x 2 - 1 = 23.
    rb_float->setText(SL("Float: output in mA (HR %1-%2),\ninputs as floats (IR %3-%4)")
                          .arg(REG_AO_FLOAT_START)
                          .arg(REG_AO_FLOAT_START + 1)
                          .arg(ir_ref(AI_FLOAT_ADDR))
                          .arg(ir_ref(AI_FLOAT_ADDR + 2 * AI_CHANNEL_COUNT - 1)));
}

// ===================================================================== output calibration

AoCalibrationLayout AO1CalibrationConfigDialog::layout()
{
    AoCalibrationLayout l;
    l.size = QSize(1100, 480);
    // The whole output range for 0 to 100.
    l.range_min_ma = SL("0.000");
    l.range_max_ma = SL("300.000");
    l.eng_min = SL("0.000");
    l.eng_max = SL("100.000");
    return l;
}

// layout() is static, so it can be called here before the base it feeds has been constructed.
AO1CalibrationConfigDialog::AO1CalibrationConfigDialog(AnalogOutputPanel *panel)
    : AoCalibrationConfigDialog(panel, layout())
{
}

// ===================================================================== input calibration

QStringList AI2CalibrationConfigDialog::NAMES() { return {SL("Input 1"), SL("Input 2")}; }

QStringList AI2CalibrationConfigDialog::UNITS()
{
    return {SL("0-%1 counts").arg(AI0_RAW_MAX), SL("0-%1 counts").arg(AI1_RAW_MAX)};
}

QStringList AI2CalibrationConfigDialog::NOTE_UNITS()
{
    return {SL("raw counts of input 1"), SL("raw counts of input 2")};
}

QString AI2CalibrationConfigDialog::input_caption(int i)
{
    // value() yields an empty string for an index outside the lists instead of asserting; index 0
    // gives "Input 1 (0-40000 counts)".
    return SL("%1 (%2)").arg(NAMES().value(i), UNITS().value(i));
}

AI2CalibrationConfigDialog::AI2CalibrationConfigDialog(AO1_300maPanel *parent_panel)
    : CalibrationConfigDialog(parent_panel)
{
    setWindowTitle(SL("Input calibration: offset and gain"));
    for (int i = 0; i < _channel_lbls.size(); ++i)
        _channel_lbls[i]->setText(input_caption(i));
    QList<CalculatorTarget> targets;
    // Caption, note unit and full scale are picked by the same i, so the lists and FULL_SCALE must
    // keep one order.
    for (int i = 0; i < AI_CHANNEL_COUNT; ++i) {
        const double fs = FULL_SCALE[static_cast<std::size_t>(i)];
        targets.append({input_caption(i), i, fs, single_point_note(fs, NOTE_UNITS().value(i))});
    }
    _rebuild_target_combos(targets);
    _recalculate_on_set = true;
}

int AI2CalibrationConfigDialog::_target() const
{
    // A missing combo gives 0, and so does an empty selection, since toInt() of an invalid
    // QVariant is 0. A negative or too large index also falls back to input 1.
    const int target = _apply_combo ? _apply_combo->currentData().toInt() : 0;
    return target >= 0 && target < static_cast<int>(FULL_SCALE.size()) ? target : 0;
}

// ===================================================================== input alarms

namespace {

AlarmConfigDialog::Options alarm_options()
{
    AlarmConfigDialog::Options o;
    o.channels = AI_CHANNEL_COUNT;
    o.with_output = false;
    return o;
}

} // namespace

AI2AlarmConfigDialog::AI2AlarmConfigDialog(analog_input_panel *parent_panel)
    : AlarmConfigDialog(parent_panel, alarm_options())
{
    setWindowTitle(SL("Input alarm settings"));
    // Two rows need less room than the shared dialog's default.
    setMinimumWidth(700);
    adjustSize();
    resize(700, sizeHint().height());
}

// ===================================================================== input master mode

AIMasterModeConfigDialog::AIMasterModeConfigDialog(QWidget *parent, MasterModeHost *host)
    : MasterModeConfigDialog(parent, host)
{
    setWindowTitle(SL("Input master mode"));
}

} // namespace orlune
