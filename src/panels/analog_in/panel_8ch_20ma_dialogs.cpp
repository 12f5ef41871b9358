#include "panels/analog_in/panel_8ch_20ma_dialogs.h"

#include "core/scramble.h"
#include "panels/common/panel_cm_multifuction.h"
#include "panels/analog_in/panel_8ch_20ma.h"
#include "panels/analog_in/panel_8ch_20ma_map.h"

#include <QComboBox>
#include <QLabel>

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
    _gain_per_row = true;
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

double CalibrationConfigDialog8chVi::_row_full_scale(int row) const { return FULL_SCALE.value(row, _calc_raw_value); }

} // namespace orlune
