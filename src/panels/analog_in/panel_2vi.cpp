#include "panels/analog_in/panel_2vi.h"
#include "panels/analog_in/panel_2vi_dialogs.h"

#include "core/message_box.h"
#include "core/scramble.h"
#include "panels/analog_in/master_mode_module_traits.h"
#include "panels/common/calibration_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QThread>

#include <cmath>

namespace orlune {

using namespace ch2vi;

namespace {

AnalogInputModulePanel::ModuleTraits traits_2vi()
{
    // Raw values are the plain signed count (mV on channel 1, µA on channel
    // 2); float values carry their channel's unit (see _on_analog).
    return master_mode_module_traits(MODULE_UID, Ch2viPanel::module_title(), SL("Voltage and current inputs"),
                                     QString(), CHANNELS);
}

QString float_unit(int channel) { return channel == 0 ? SL("V") : SL("mA"); }

} // namespace

QString Ch2viPanel::module_title() { return SL("2AI V/I Input Module"); }

Ch2viPanel::Ch2viPanel(QWidget *parent) : AnalogInputModulePanel(traits_2vi(), parent)
{
    _build_ui();
    _set_offline();
}

Ch2viPanel::~Ch2viPanel()
{
    // The kept dialogs are children and go after this part of the panel is
    // gone: nothing they emit may reach it any more (their close
    // notifications end with the open-dialog set already).
    for (QDialog *dlg : findChildren<QDialog *>())
        disconnect(dlg, nullptr, this, nullptr);
}

DataTypeDialog *Ch2viPanel::make_data_type_dialog(QWidget *parent, bool is_float)
{
    return new DataTypeDialog2vi(parent, is_float);
}

AlarmConfigDialog *Ch2viPanel::make_alarm_config_dialog() { return new AlarmConfigDialog2vi(this); }

CalibrationConfigDialog *Ch2viPanel::make_calibration_dialog() { return new CalibrationConfigDialog2vi(this); }

// ---------------------------------------------------------------- layout

void Ch2viPanel::_refresh_ai_channel_labels()
{
    if (_ai_channel_labels.size() < CHANNELS)
        return;
    for (int ch = 0; ch < CHANNELS; ++ch) {
        QLabel *label = _ai_channel_labels[ch];
        if (!label)
            continue;
        const QString what = ch == 0 ? SL("CH1 voltage") : SL("CH2 current");
        if (is_float_mode)
            label->setText(SL("%1  (IR %2, float)").arg(what).arg(ir_ref(AI_FLOAT_ADDR + 2 * ch)));
        else
            label->setText(SL("%1  (IR %2, raw)").arg(what).arg(ir_ref(AI_RAW_ADDR + ch)));
    }
}

void Ch2viPanel::_on_analog(const QList<double> &values)
{
    AnalogInputModulePanel::_on_analog(values);
    if (!is_float_mode)
        return;
    // One number format for both channels; each float carries its own unit.
    // A channel the answer did not carry shows "--", without a unit.
    for (int ch = 0; ch < CHANNELS && ch < _ai_labels.size() && ch < values.size(); ++ch) {
        QLabel *label = _ai_labels[ch];
        const double v = values[ch];
        if (label && std::isfinite(v))
            label->setText(SL("%1 %2").arg(label->text(), float_unit(ch)));
    }
}

// ---------------------------------------------------------------- session

void Ch2viPanel::_start_session_io()
{
    // Only a poll: each configuration block is read by the dialog that shows it.
    _send_set_float_mode(is_float_mode);
    _refresh_ai_channel_labels();
    _active_config_dialog_ids.clear();
    _set_online();
    _safe_stop_timer(poll_timer);
    _safe_start_timer(poll_timer, _poll_ms);
    _request_poll();
}

void Ch2viPanel::_refresh_after_write(int op)
{
    Q_UNUSED(op);
    request_holding_refresh();
    request_gain_refresh();
    if (_alarm_config_dialog && _alarm_config_dialog->isVisible())
        request_alarm_config_refresh();
    if (_ai_alarm_status_dialog && _ai_alarm_status_dialog->isVisible()) {
        request_ai_alarm_counter_refresh();
        request_ai_alarm_latched_status_refresh();
    }
}

// ---------------------------------------------------------------- dialogs

void Ch2viPanel::_open_config_dialog()
{
    open_tracked(_active_config_dialog_ids, _dialog_opening,
                 [this] { AnalogInputModulePanel::_open_calibration_dialog(); },
                 [this]() -> QDialog * { return _calibration_dialog.data(); });
}

void Ch2viPanel::_open_alarm_config_dialog()
{
    open_tracked(_active_config_dialog_ids, _dialog_opening,
                 [this] { AnalogInputModulePanel::_open_alarm_config_dialog(); },
                 [this]() -> QDialog * { return _alarm_config_dialog.data(); });
}

void Ch2viPanel::_open_ai_latched_alarm_status_dialog()
{
    open_tracked(_active_config_dialog_ids, _dialog_opening,
                 [this] { AnalogInputModulePanel::_open_ai_latched_alarm_status_dialog(); },
                 [this]() -> QDialog * { return _ai_alarm_status_dialog.data(); });
}

void Ch2viPanel::_open_master_mode_dialog()
{
    open_tracked(_active_config_dialog_ids, _dialog_opening,
                 [this] { AnalogInputModulePanel::_open_master_mode_dialog(); },
                 [this]() -> QDialog * { return _master_mode_dialog.data(); });
}

MasterModeConfigDialog *Ch2viPanel::make_master_mode_dialog() { return new MasterModeConfigDialog2vi(this); }

} // namespace orlune
