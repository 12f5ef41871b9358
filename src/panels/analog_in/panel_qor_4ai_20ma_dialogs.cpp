/*
 * Fits the shared dialogs to the 4-20 mA module with its own titles and sizes. The gain dialog
 * adds an input range and a number format, which comes from the text function defined here. Typed
 * and displayed gains share one decimal count.
 */
#include "panels/analog_in/panel_qor_4ai_20ma_dialogs.h"

#include "panels/analog_in/panel_qor_4ai.h"
#include "core/float_text.h"
#include "core/scramble.h"

#include <cmath>

#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace orlune {

namespace {
constexpr int GAIN_DECIMALS = 8;
} // namespace

DataTypeDialog4ai::DataTypeDialog4ai(QWidget *parent, bool is_float)
    : DataTypeDialog(parent, is_float, module_look(SL("Data type of the 4-20 mA inputs")))
{
}

AlarmConfigDialog4ai::AlarmConfigDialog4ai(analog_input_panel *parent_panel)
    : AlarmConfigDialog(parent_panel, qor_alarm_options(SL("Alarm configuration of the 4-20 mA inputs")))
{
}

MasterModeConfigDialog4ai::MasterModeConfigDialog4ai(QWidget *panel, MasterModeHost *host)
    : MasterModeConfigDialog(panel, host)
{
    setWindowTitle(SL("Master mode of the 4-20 mA input module"));
}

OffsetConfigDialog4ai::OffsetConfigDialog4ai(analog_input_panel *parent_panel) : OffsetConfigDialog(parent_panel)
{
    resize(500, 450);
}

namespace qor_4ai_20ma {

QString format_float_text(double value, int decimals)
{
    // NaN and infinity give the same text as a true zero.
    if (!std::isfinite(value))
        return QStringLiteral("0");
    QString text = format_fixed_decimals(value, decimals);
    // Zeros are cut only behind a point; otherwise 100 with 0 decimals would shrink to "1".
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    // With 8 decimals, -0.000000001 rounds to "-0.00000000", which the trimming leaves as "-0".
    if (text.isEmpty() || text == SL("-0"))
        return QStringLiteral("0");
    return text;
}

} // namespace qor_4ai_20ma

GainConfigDialog4ai::GainConfigDialog4ai(analog_input_panel *parent_panel) : GainConfigDialog(parent_panel)
{
    resize(520, 450);
    // The module's gains carry 8 decimals, typed as plain decimals within
    // the range a write accepts.
    auto *validator = new QDoubleValidator(-ai::GAIN_LIMIT, ai::GAIN_LIMIT, GAIN_DECIMALS, this);
    // Qt's default notation would also accept exponents such as 1e-3.
    validator->setNotation(QDoubleValidator::StandardNotation);
    for (QLineEdit *edit : std::as_const(_value_edits))
        edit->setValidator(validator);
    // Installed before the current gains are applied, so the 8-decimal format is in place by then.
    _gain_text = [](double v) { return qor_4ai_20ma::format_float_text(v, GAIN_DECIMALS); };
    _apply_current_gains(panel->gain_values());
}

} // namespace orlune
