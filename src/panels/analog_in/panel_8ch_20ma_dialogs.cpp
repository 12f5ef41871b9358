#include "panels/analog_in/panel_8ch_20ma_dialogs.h"

#include "core/float_text.h"
#include "core/scramble.h"
#include "panels/common/panel_cm_multifuction.h"
#include "panels/analog_in/panel_8ch_20ma.h"
#include "panels/analog_in/panel_8ch_20ma_map.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <cmath>

namespace orlune {

namespace {
AlarmConfigDialog::Options eight_rows()
{
    AlarmConfigDialog::Options o;
    o.channels = ch8_20ma::CHANNEL_COUNT;
    o.with_output = false;
    return o;
}
} // namespace

DataTypeDialog8ch20ma::DataTypeDialog8ch20ma(QWidget *parent, bool is_float)
    : DataTypeDialog(parent, is_float, module_look(SL("Data type of the 8-channel 4-20 mA inputs")))
{
}

DataTypeDialog8chVi::DataTypeDialog8chVi(QWidget *parent, bool is_float)
    : DataTypeDialog(parent, is_float, module_look(SL("Data type of the 8-channel V/I inputs")))
{
}

AlarmConfigDialog8ch20ma::AlarmConfigDialog8ch20ma(analog_input_panel *parent_panel)
    : AlarmConfigDialog8ch20ma(parent_panel, eight_rows())
{
}

AlarmConfigDialog8ch20ma::AlarmConfigDialog8ch20ma(analog_input_panel *parent_panel, Options options)
    : AlarmConfigDialog(parent_panel, std::move(options))
{
    resize(700, 480);
}

namespace {
AlarmConfigDialog::Options eight_kind_rows(const Ch8_20maPanel *panel)
{
    AlarmConfigDialog::Options o = eight_rows();
    for (int i = 0; i < o.channels; ++i)
        o.row_names.append(panel ? panel->kind_row_name(i) : QString());
    return o;
}
} // namespace

AlarmConfigDialog8chVi::AlarmConfigDialog8chVi(Ch8_20maPanel *parent_panel)
    : AlarmConfigDialog8ch20ma(parent_panel, eight_kind_rows(parent_panel))
{
}

CalibrationConfigDialog8chVi::CalibrationConfigDialog8chVi(Ch8_20maPanel *parent_panel)
    : CalibrationConfigDialog(parent_panel), _panel8(parent_panel)
{
    for (int i = 0; i < _channel_count; ++i) {
        const AiChannelGroup *g = _panel8->group_of(i);
        FULL_SCALE.append(g ? g->full_scale : _calc_raw_value);
        // The rows say which kind of input they calibrate, as the targets do.
        if (g && i < _channel_lbls.size() && _channel_lbls[i])
            _channel_lbls[i]->setText(SL("%1 (%2)").arg(channel_label_text(i + 1), g->float_unit));
    }
    // The single channels, then one target per group; each works from the
    // full scale of its (first) channel.
    const auto &groups = _panel8->channel_groups();
    QList<CalculatorTarget> targets;
    auto add = [&](const QString &name, int data, double fs) {
        targets.append({name, data, fs,
                        SL("Single point for %1: gain = engineering value / (raw + offset), with raw = %2.")
                            .arg(name, QString::number(static_cast<qint64>(fs)))});
    };
    for (int i = 0; i < _channel_count; ++i) {
        const AiChannelGroup *g = _panel8->group_of(i);
        add(g ? SL("%1 (%2)").arg(channel_label_text(i + 1), g->float_unit) : channel_label_text(i + 1), i,
            FULL_SCALE.value(i, _calc_raw_value));
    }
    for (int gi = 0; gi < groups.size(); ++gi)
        add(SL("%1-%2 (%3)")
                .arg(channel_label_text(groups[gi].first + 1))
                .arg(groups[gi].first + groups[gi].count)
                .arg(groups[gi].float_unit),
            GROUP_FIRST - gi, FULL_SCALE.value(groups[gi].first, _calc_raw_value));
    _rebuild_target_combos(targets);
}

QList<int> CalibrationConfigDialog8chVi::_target_rows() const
{
    const int target = _apply_combo->currentData().toInt();
    const auto &groups = _panel8->channel_groups();
    const int gi = GROUP_FIRST - target;
    if (target <= GROUP_FIRST && gi < groups.size()) {
        QList<int> rows;
        for (int i = groups[gi].first; i < groups[gi].first + groups[gi].count && i < _channel_count; ++i)
            rows.append(i);
        return rows;
    }
    return CalibrationConfigDialog::_target_rows();
}

double CalibrationConfigDialog8chVi::_target_fs() const
{
    const QList<int> rows = _target_rows();
    return rows.isEmpty() ? _calc_raw_value : FULL_SCALE.value(rows.first(), _calc_raw_value);
}

QString CalibrationConfigDialog8chVi::_target_name() const { return _apply_combo->currentText(); }

void CalibrationConfigDialog8chVi::_set_gain()
{
    if (_refuse_unknown_calculator_offset())
        return;
    const auto off = parse_decimal_int(_calc_offset_edit->text().trimmed());
    const auto eng = parse_decimal_float(_calc_engineering_edit->text().trimmed());
    if (!off || !eng) {
        _show_status(SL("Enter the offset as a whole number and the engineering value as a number."), false);
        return;
    }
    if (*off < -32768 || *off > 32767) {
        _show_status(SL("Offset %1 is outside -32768 to 32767.").arg(*off), false);
        return;
    }
    const QList<int> rows = _targets();
    QStringList gains;
    for (int i : rows) {
        const double fs = FULL_SCALE.value(i, _calc_raw_value);
        const double denominator = fs + static_cast<double>(*off);
        const double gain = *eng / denominator;
        if (std::fabs(denominator) < 1e-12 || !std::isfinite(gain)) {
            _show_status(SL("Channel %1: raw value %2 plus the offset is zero: no gain can be computed.")
                             .arg(i + 1)
                             .arg(static_cast<qint64>(fs)),
                         false);
            return;
        }
        gains.append(cm::format_float_text(gain, cm::CM_GAIN_TOTAL_DIGITS));
    }
    _apply_to_rows(rows, gains, *off, gains.value(0));
}

} // namespace orlune
