#include "panels/loadcell/panel_1ld_calibration_dialog.h"
#include "panels/common/dialog_precheck.h"

#include "core/float_text.h"
#include "core/message_box.h"
#include "core/scramble.h"
#include "panels/common/analog_input_dialogs.h"
#include "panels/common/master_mode_dialog.h"
#include "panels/loadcell/panel_1ld.h"

#include <QDoubleValidator>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace orlune {

using namespace ld1;
using namespace ld1_dialogs;

LoadcellCalibrationDialog1ld::LoadcellCalibrationDialog1ld(Ch1ldPanel *parent_panel)
    : Dialog1ld(parent_panel, STATUS_MS)
{
    setWindowTitle(SL("Load cell calibration"));
    setModal(false);
    setFixedSize(560, 440);
    setStyleSheet(dialog_style());
    _build_ui();
    _fields.set_read_button(true);
    _follow_status_line();
    _fields.set_module_note(_status_lbl);
    // Left open while the panel takes another module: the gain went unknown
    // (the dialog reads when it opens, not on an attach), and a gain worked
    // out over the earlier module's reading is no gain for this one.
    _fields.on_module_change([this] {
        _calculated_gain.reset();
        _calc_result_lbl->setText(initial_result_text());
        _read_back.drop();
        _gain_write_epoch.reset();
        _show_status(_fields.module_note_text(), false);
    });
    // A gain the panel has not read from this module stays unknown until
    // the read asked for below answers.
    _apply_gains(panel->gain_values());
    _update_live_value();
    // For the dialog's life; heeded while it is open.
    connect(panel, &Ch1ldPanel::block_refused, this, &LoadcellCalibrationDialog1ld::_show_refused);
    connect(panel, &Ch1ldPanel::block_unanswered, this, &LoadcellCalibrationDialog1ld::_show_unanswered_block);
    _listen_and_read();
}

void LoadcellCalibrationDialog1ld::_build_ui()
{
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(10, 10, 10, 10);
    main->setSpacing(8);
    main->addWidget(new QLabel(SL("Gain from a known weight"), this));
    main->addWidget(desc_label(SL("1. Empty the scale and press Tare. 2. Put a known weight on it and enter that "
                                  "weight. 3. Press Calculate: the gain is the weight over the live reading. "
                                  "4. Apply writes it to the module. Use the 32-bit or 16-bit data type so the "
                                  "reading is a whole number."),
                               this));
    auto *calc = new QGridLayout;
    calc->setSpacing(8);
    calc->setColumnStretch(1, 1);
    calc->addWidget(new QLabel(SL("Live reading"), this), 0, 0);
    _raw_adc_edit = new QLineEdit(SL("0"), this);
    _raw_adc_edit->setAlignment(Qt::AlignCenter);
    _raw_adc_edit->setReadOnly(true);
    _raw_adc_edit->setStyleSheet(SL("QLineEdit { background-color: %1; color: %2; border: 1px solid %3; }")
                                     .arg(theme().PANEL_COLOR, theme().ACCENT_COLOR, theme().ACCENT_COLOR));
    calc->addWidget(_raw_adc_edit, 0, 1);
    tare_btn = new QPushButton(SL("Tare"), this);
    calc->addWidget(tare_btn, 0, 2);
    calc->addWidget(new QLabel(SL("Known weight"), this), 1, 0);
    _weight_edit = int_edit(SL("0"), -99999999, 99999999, this);
    calc->addWidget(_weight_edit, 1, 1);
    calc_btn = new QPushButton(SL("Calculate"), this);
    calc->addWidget(calc_btn, 2, 0);
    _calc_result_lbl = new QLabel(initial_result_text(), this);
    _calc_result_lbl->setAlignment(Qt::AlignCenter);
    _calc_result_lbl->setFont(QFont(SL("DejaVu Sans Mono"), 11, QFont::Bold));
    _calc_result_lbl->setFixedHeight(34);
    _calc_result_lbl->setStyleSheet(SL("QLabel { color: %1; border: 1px solid %2; border-radius: 4px; background: white; }")
                                        .arg(theme().ACCENT_COLOR, theme().ACCENT_COLOR));
    calc->addWidget(_calc_result_lbl, 2, 1);
    apply_btn = new QPushButton(SL("Apply and write gain"), this);
    calc->addWidget(apply_btn, 2, 2);
    main->addLayout(calc);
    main->addStretch(1);
    main->addWidget(new QLabel(SL("Gain register (HR %1-%2, float)").arg(hr_ref(AI_GAIN_ADDR)).arg(hr_ref(AI_GAIN_ADDR + 1)), this));
    auto *gain = new QGridLayout;
    gain->setSpacing(8);
    gain->setColumnStretch(1, 1);
    auto *gain_caption = new QLabel(SL("Gain"), this);
    gain_caption->setAlignment(Qt::AlignCenter);
    gain->addWidget(gain_caption, 0, 0);
    _gain_edit = new QLineEdit(SL("1.0"), this);
    _gain_edit->setAlignment(Qt::AlignCenter);
    // What a gain read decodes again: a larger gain would read back as
    // another number.
    auto *v = new QDoubleValidator(-ai::GAIN_LIMIT, ai::GAIN_LIMIT, 6, this);
    v->setNotation(QDoubleValidator::StandardNotation);
    _gain_edit->setValidator(v);
    gain->addWidget(_gain_edit, 0, 1);
    read_btn = new QPushButton(read_caption(), this);
    gain->addWidget(read_btn, 0, 2);
    main->addLayout(gain);
    _status_lbl = make_status_line(this);
    main->addWidget(_status_lbl);
    write_btn = new QPushButton(SL("Write gain"), this);
    main->addWidget(write_btn);
    _fields.add(_gain_edit, SL("the gain"));

    connect(tare_btn, &QPushButton::clicked, this, &LoadcellCalibrationDialog1ld::_on_tare_clicked);
    connect(calc_btn, &QPushButton::clicked, this, [this] { _calculate(); });
    connect(apply_btn, &QPushButton::clicked, this, &LoadcellCalibrationDialog1ld::_apply_to_gain_field);
    connect(read_btn, &QPushButton::clicked, this, [this] { _read_clicked(); });
    connect(write_btn, &QPushButton::clicked, this, [this] { _write_gain(); });
}

QString LoadcellCalibrationDialog1ld::initial_result_text() { return SL("Gain: -"); }

void LoadcellCalibrationDialog1ld::_read_clicked()
{
    // Sent whatever the link's state: it is how the user learns that the
    // module answers again.
    if (!_read_pressed())
        return;
    // The user asked for the module's gain: what they set gives way to the
    // gain the answer carries.
    _fields.drop_user_entries();
    _read_back.drop();
    send_pressed_read(this, [this] { panel->request_gain_refresh(); });
}

QList<QMetaObject::Connection> LoadcellCalibrationDialog1ld::_connect_panel()
{
    return {connect(panel, &Ch1ldPanel::gains_updated, this,
                    [this](const QList<double> &gains) {
                        _fields.answered();
                        _apply_gains(gains);
                    }),
            connect(panel, &Ch1ldPanel::io_updated, this, &LoadcellCalibrationDialog1ld::_update_live_value)};
}

void LoadcellCalibrationDialog1ld::_read_on_show() { panel->request_gain_refresh(); }

void LoadcellCalibrationDialog1ld::_begin_new_showing()
{
    // As when it was built: the gain the panel holds of the current module
    // (none after a refused gain read), else unknown until the read answers.
    _fields.forget_all();
    _read_back.drop();
    _apply_gains(panel->gain_values());
}

void LoadcellCalibrationDialog1ld::_apply_gains(const QList<double> &gain_values)
{
    // A gain the user set and has not written stays: the field keeps it
    // (ReadFields), focused or not.
    if (gain_values.isEmpty() || !_gain_edit)
        return;
    // The line keeps the write's message over its read-back.
    _read_back.drop();
    const double g = gain_values[0];
    // A pair that decodes to no number gives no gain to write back.
    if (std::isnan(g))
        _fields.show_unreadable(_gain_edit);
    else
        _fields.show_read(_gain_edit, format_fixed_significant(g, cm::CM_GAIN_TOTAL_DIGITS));
}

void LoadcellCalibrationDialog1ld::_show_refused(int block, const QString &message, CommFailureKind kind)
{
    if (!_connected || block != int(AiBlock::Gains) || !_gain_edit)
        return;
    _fields.answered();
    _show_read_outcome(_read_back.failed(_fields, {_gain_edit}, message, kind == CommFailureKind::Refusal), false);
}

void LoadcellCalibrationDialog1ld::_show_unanswered_block(int block, const QString &message)
{
    if (!_connected || block != int(AiBlock::Gains) || !_gain_edit)
        return;
    note_heard(false, message);
    _show_read_outcome(_read_back.failed(_fields, {_gain_edit}, unanswered_read_text(_fields, this, panel)), false);
}

void LoadcellCalibrationDialog1ld::_update_live_value()
{
    if (!_raw_adc_edit || panel->ai_values.isEmpty())
        return;
    const double v = panel->ai_values[0];
    if (std::isnan(v))
        _raw_adc_edit->setText(SL("invalid"));
    else if (panel->data_type == 1)
        _raw_adc_edit->setText(format_fixed_significant(v, 3));
    else
        _raw_adc_edit->setText(QString::number(static_cast<qint64>(std::trunc(v))));
}

void LoadcellCalibrationDialog1ld::_on_tare_clicked()
{
    if (_refused_for_lost_link(Ai1ldWorker::command_named(Ai1ldWorker::OpTare)))
        return;
    // Only the worker's answer says whether the tare was done. A panel
    // whose link counts as down still holds its client: the tare goes out
    // after a single time-out and tells its own outcome.
    if (!panel->_worker_object()) {
        _show_status(no_client_text(this, panel), false);
        return;
    }
    panel->request_tare(true);
    _show_status(SL("Tare requested..."));
}

bool LoadcellCalibrationDialog1ld::_calculate()
{
    const QString raw_text = _raw_adc_edit->text().trimmed();
    const QString weight_text = _weight_edit->text().trimmed();
    const auto raw = parse_decimal_int(raw_text.isEmpty() ? SL("0") : raw_text);
    const auto weight = parse_decimal_int(weight_text.isEmpty() ? SL("0") : weight_text);
    if (!raw || !weight) {
        _show_status(SL("Reading and weight must be whole numbers."), false);
        return false;
    }
    if (*raw == 0) {
        _show_status(SL("The live reading is 0: no gain can be calculated."), false);
        return false;
    }
    const double g = static_cast<double>(*weight) / static_cast<double>(*raw);
    _calculated_gain = g;
    const QString text = format_fixed_significant(g, cm::CM_GAIN_TOTAL_DIGITS);
    _calc_result_lbl->setText(SL("Gain: %1").arg(text));
    _show_status(SL("%1 / %2 = %3").arg(*weight).arg(*raw).arg(text));
    return true;
}

void LoadcellCalibrationDialog1ld::_apply_to_gain_field()
{
    if (!_calculated_gain) {
        _show_status(SL("Calculate a gain first."), false);
        return;
    }
    const QString gain = format_fixed_significant(*_calculated_gain, cm::CM_GAIN_TOTAL_DIGITS);
    // Held back before the field takes it: the gain field never shows as
    // set what did not go to the module.
    if (_refused_for_lost_link(SL("writing the gain %1").arg(gain)))
        return;
    // The user's choice, as if typed: it goes out even over a gain not read.
    _fields.show_chosen(_gain_edit, gain);
    _write_gain();
}

bool LoadcellCalibrationDialog1ld::_write_gain()
{
    if (_refused_for_lost_link(SL("writing the gain")))
        return false;
    if (const auto refusal = _fields.refusal({_gain_edit})) {
        _show_status(*refusal, false);
        return false;
    }
    const auto g = parse_decimal_float(_gain_edit->text().trimmed());
    if (!g) {
        message_box::warning(this, SL("Invalid gain"), SL("Enter the gain as a number."));
        return false;
    }
    if (*g == 0.0) {
        _show_status(SL("A gain of 0 would zero every reading; not written."), false);
        return false;
    }
    if (std::fabs(*g) > ai::GAIN_LIMIT) {
        _show_status(SL("The gain must be a number from -99999 to 99999; not written."), false);
        return false;
    }
    _show_status(SL("Writing the gain..."));
    _gain_write_epoch = panel->module_epoch();
    panel->request_gain_write({*g});
    return true;
}

bool LoadcellCalibrationDialog1ld::handle_calibration_write_result(bool ok, const QString &msg, bool gain_write)
{
    if (ok)
        _show_status(msg, ok);
    else
        _tell_write_failure(msg);
    if (gain_write) {
        // The gain the module took is its own now, so the read-back shows
        // what it holds; an answer of a write to an earlier module is not
        // this one's.
        if (ok && _gain_write_epoch == panel->module_epoch())
            _fields.take_written({_gain_edit});
        _gain_write_epoch.reset();
    }
    if (ok) {
        _read_back.owe(msg);
        panel->request_gain_refresh();
    }
    return true;
}

} // namespace orlune
