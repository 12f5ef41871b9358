#include "panels/loadcell/panel_1ld_alarm_dialogs.h"
#include "panels/common/dialog_precheck.h"

#include "core/scramble.h"
#include "panels/common/analog_input_dialogs.h"
#include "panels/common/master_mode_dialog.h"

#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace orlune {

using namespace ld1;
using namespace ld1_dialogs;

QString AlarmConfigDialog1ld::_HEADER_BLUE() { return header_blue(); }

AlarmConfigDialog1ld::AlarmConfigDialog1ld(Ch1ldPanel *panel_) : Dialog1ld(panel_, STATUS_MS)
{
    setWindowTitle(SL("Load cell alarm configuration"));
    setModal(false);
    setFixedSize(560, 250);
    setStyleSheet(dialog_style());
    _build_ui();
    _fields.set_read_button(true);
    _follow_status_line();
    _fields.set_module_note(_status_lbl);
    // Left open while the panel takes another module: the settings went
    // unknown (the dialog reads when it opens, not on an attach).
    _fields.on_module_change([this] {
        _write_epoch.reset();
        _show_status(_fields.module_note_text(), false);
    });
    // For the dialog's life; heeded while it is open.
    connect(panel, &Ch1ldPanel::block_refused, this, &AlarmConfigDialog1ld::_show_refused);
    connect(panel, &Ch1ldPanel::block_unanswered, this, &AlarmConfigDialog1ld::_show_unanswered_block);
    _listen_and_read();
}

void AlarmConfigDialog1ld::_show_refused(int block, const QString &message, CommFailureKind kind)
{
    if (!_connected || block != int(AiBlock::AlarmConfig))
        return;
    _fields.answered();
    _show_read_outcome(_read_back.failed(_fields, {mode_combo, min_edit, max_edit}, message,
                                         kind == CommFailureKind::Refusal),
                       false);
}

void AlarmConfigDialog1ld::_show_unanswered_block(int block, const QString &message)
{
    if (!_connected || block != int(AiBlock::AlarmConfig))
        return;
    note_heard(false, message);
    _show_read_outcome(
        _read_back.failed(_fields, {mode_combo, min_edit, max_edit}, unanswered_read_text(_fields, this, panel)), false);
}

void AlarmConfigDialog1ld::_build_ui()
{
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(14, 14, 14, 14);
    main->setSpacing(10);
    main->addWidget(desc_label(SL("The alarm mode and its two limits, in the module's raw units (signed "
                                  "16-bit)."),
                               this));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    grid->addWidget(header_cell(SL("Channel"), 40, this), 0, 0);
    // The register under each caption: the limit columns are narrow in the
    // dialog's fixed width.
    grid->addWidget(header_cell(SL("Mode\nHR %1").arg(hr_ref(LOADCELL_ALARM_MODE_ADDR)), 40, this), 0, 1);
    grid->addWidget(header_cell(SL("Minimum\nHR %1").arg(hr_ref(LOADCELL_ALARM_MIN_ADDR)), 40, this), 0, 2);
    grid->addWidget(header_cell(SL("Maximum\nHR %1").arg(hr_ref(LOADCELL_ALARM_MAX_ADDR)), 40, this), 0, 3);
    grid->addWidget(row_label_cell(SL("Load cell"), this), 1, 0);
    mode_combo = new QComboBox(this);
    // The same mode names as the other analog inputs' alarm settings.
    const QStringList modes = AlarmConfigDialog::mode_names();
    for (int i = 0; i < modes.size(); ++i)
        mode_combo->addItem(SL("%1: %2").arg(i).arg(modes[i]), i);
    grid->addWidget(mode_combo, 1, 1);
    min_edit = int_edit(SL("0"), -32768, 32767, this);
    max_edit = int_edit(SL("0"), -32768, 32767, this);
    grid->addWidget(min_edit, 1, 2);
    grid->addWidget(max_edit, 1, 3);
    // Unknown until the module's answer fills them.
    _fields.add(mode_combo, SL("the alarm mode"));
    _fields.add(min_edit, SL("the lower limit"));
    _fields.add(max_edit, SL("the upper limit"));
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(3, 1);
    main->addLayout(grid);
    _status_lbl = make_status_line(this);
    main->addWidget(_status_lbl);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    read_btn = new QPushButton(read_caption(), this);
    write_btn = new QPushButton(write_caption(), this);
    row->addWidget(read_btn);
    row->addWidget(write_btn);
    main->addLayout(row);
    connect(read_btn, &QPushButton::clicked, this, [this] {
        if (!_read_pressed())
            return;
        // The user asked for the module's settings: what they set gives way
        // to what the answer carries.
        _fields.drop_user_entries();
        send_pressed_read(this, [this] { panel->request_alarm_config_refresh(); });
    });
    connect(write_btn, &QPushButton::clicked, this, [this] { _write_clicked(); });
}

void AlarmConfigDialog1ld::handle_write_result(bool ok)
{
    // What the module took is its own now: a later read shows what it
    // holds. An answer of a write to an earlier module is not this one's.
    if (ok && _write_epoch == panel->module_epoch())
        _fields.take_written({mode_combo, min_edit, max_edit});
    _write_epoch.reset();
}

QList<QMetaObject::Connection> AlarmConfigDialog1ld::_connect_panel()
{
    return {connect(panel, &Ch1ldPanel::alarm_config_updated, this, [this](const LoadcellAlarmConfig &cfg) {
        _fields.answered();
        _apply_config(cfg);
    })};
}

void AlarmConfigDialog1ld::_read_on_show() { panel->request_alarm_config_refresh(); }

void AlarmConfigDialog1ld::_begin_new_showing()
{
    // As when it was built: nothing known until the read on show answers.
    _fields.forget_all();
    _read_back.drop();
}

void AlarmConfigDialog1ld::_apply_config(const LoadcellAlarmConfig &cfg)
{
    // A mode the list does not offer stays unknown: Write would send it back
    // as another code.
    _fields.show_read(mode_combo, cfg.alarm_mode);
    _fields.show_read(min_edit, QString::number(cfg.alarm_min));
    _fields.show_read(max_edit, QString::number(cfg.alarm_max));
    _show_read_outcome(_read_back.answered(read_ok_text()));
}

bool AlarmConfigDialog1ld::_write_clicked()
{
    if (_refused_for_lost_link(SL("writing the alarm configuration")))
        return false;
    if (const auto refusal = _fields.refusal({mode_combo, min_edit, max_edit})) {
        _show_status(*refusal, false);
        return false;
    }
    // A limit that is no whole number, or past what the signed registers
    // hold: the master-mode dialogs' one invalid-input message.
    QString error;
    const auto lo = field_value(min_edit, SL("minimum"), -32768, 32767, &error);
    const auto hi = lo ? field_value(max_edit, SL("maximum"), -32768, 32767, &error) : std::nullopt;
    if (!lo || !hi) {
        _show_status(invalid_input_text(), false);
        return false;
    }
    _write_epoch = panel->module_epoch();
    panel->request_loadcell_alarm_config_write(
        {mode_combo->currentData().toInt(), static_cast<int>(*lo), static_cast<int>(*hi)});
    return true;
}

AlarmStatusDialog1ld::AlarmStatusDialog1ld(Ch1ldPanel *panel_) : Dialog1ld(panel_, STATUS_MS)
{
    setWindowTitle(SL("Load cell alarm status"));
    setModal(false);
    setFixedSize(700, 250);
    setStyleSheet(dialog_style());
    _build_ui();
    _fields.set_read_button(true);
    _follow_status_line();
    // The latched state and the counter are the module's: at a change of
    // module they are no longer known, and the line says why until the new
    // module's come; an open dialog reads them once the panel holds it.
    _fields.set_module_note(_status_lbl, [this] { return ReadFields::module_changed_text(false, _fields.holds_link()); });
    _fields.on_module_change([this] { _show_unknown(); });
    _fields.on_module_taken([this] {
        if (_connected && isVisible())
            _send_reads();
    });
    // For the dialog's life; heeded while it is open.
    connect(panel, &Ch1ldPanel::block_refused, this,
            [this](int block, const QString &message) { _show_refused(block, message); });
    connect(panel, &Ch1ldPanel::block_unanswered, this, &AlarmStatusDialog1ld::_show_unanswered_block);
    _listen_and_read();
}

void AlarmStatusDialog1ld::_show_unknown()
{
    status_lbl_value->setText(SL("--"));
    status_lbl_value->setStyleSheet(row_label_style());
    counter_lbl_value->setText(SL("--"));
}

void AlarmStatusDialog1ld::_show_refused(int block, const QString &message)
{
    if (!_connected)
        return;
    if (block == int(AiBlock::LatchedAlarms)) {
        status_lbl_value->setText(SL("--"));
        status_lbl_value->setStyleSheet(row_label_style());
    } else if (block == int(AiBlock::AlarmCounters)) {
        counter_lbl_value->setText(SL("--"));
    } else {
        return;
    }
    _fields.answered();
    _fields.values_shown();
    _show_read_outcome(message, false);
}

void AlarmStatusDialog1ld::_show_unanswered_block(int block, const QString &message)
{
    if (!_connected || (block != int(AiBlock::LatchedAlarms) && block != int(AiBlock::AlarmCounters)))
        return;
    // The counter's read follows the latched alarm's at once: both going
    // unanswered is the one silence of the press.
    if (!std::exchange(_press_went_unanswered, true))
        note_heard(false, message);
    _show_unanswered();
}

void AlarmStatusDialog1ld::_build_ui()
{
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(12, 12, 12, 12);
    main->setSpacing(10);
    main->addWidget(desc_label(SL("The latched alarm stays set until the module clears it; the counter counts the "
                                  "alarms since its last reset."),
                               this));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    grid->addWidget(header_cell(SL("Channel"), 34, this), 0, 0);
    grid->addWidget(header_cell(SL("Latched (DI %1)").arg(di_ref(DI_LOADCELL_ALARM_LATCHED_ADDR)), 34, this), 0, 1);
    grid->addWidget(header_cell(SL("Alarm counter (IR %1-%2)")
                                    .arg(ir_ref(AI_LOADCELL_ALARM_COUNTER_ADDR))
                                    .arg(ir_ref(AI_LOADCELL_ALARM_COUNTER_ADDR + 1)),
                                34, this),
                    0, 2);
    grid->addWidget(header_cell(SL("Action"), 34, this), 0, 3);
    grid->addWidget(row_label_cell(SL("Load cell"), this), 1, 0);
    status_lbl_value = new QLabel(SL("--"), this);
    counter_lbl_value = new QLabel(SL("-"), this);
    for (QLabel *l : {status_lbl_value, counter_lbl_value}) {
        l->setAlignment(Qt::AlignCenter);
        l->setFont(QFont(base_font_family(), 10, QFont::Bold));
        l->setFixedHeight(38);
    }
    status_lbl_value->setStyleSheet(row_label_style());
    counter_lbl_value->setStyleSheet(SL("QLabel { color: %1; border: 1px solid %2; border-radius: 4px; background: white; }")
                                         .arg(theme().ACCENT_COLOR, theme().ACCENT_COLOR));
    grid->addWidget(status_lbl_value, 1, 1);
    grid->addWidget(counter_lbl_value, 1, 2);
    _reset_btn = new QPushButton(SL("Reset counter"), this);
    _reset_btn->setFixedHeight(38);
    grid->addWidget(_reset_btn, 1, 3);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 2);
    grid->setColumnStretch(3, 1);
    main->addLayout(grid);
    _status_lbl = make_status_line(this);
    main->addWidget(_status_lbl);
    read_btn = new QPushButton(read_caption(), this);
    main->addWidget(read_btn);
    connect(read_btn, &QPushButton::clicked, this, &AlarmStatusDialog1ld::_read_clicked);
    connect(_reset_btn, &QPushButton::clicked, this, &AlarmStatusDialog1ld::_reset_clicked);
}

QList<QMetaObject::Connection> AlarmStatusDialog1ld::_connect_panel()
{
    return {connect(panel, &Ch1ldPanel::ai_alarm_latched_status_updated, this,
                    [this](bool latched) {
                        _fields.answered();
                        _apply_latched_status(latched);
                    }),
            connect(panel, &Ch1ldPanel::ai_alarm_counter_updated, this, [this](qint64 counter) {
                _fields.answered();
                _apply_counter(counter);
            })};
}

void AlarmStatusDialog1ld::_read_clicked()
{
    // Sent whatever the link's state: it is how the user learns that the
    // module answers again.
    if (_read_pressed())
        send_pressed_read(this, [this] { _send_reads(); });
}

void AlarmStatusDialog1ld::_send_reads()
{
    _press_went_unanswered = false;
    panel->request_ai_alarm_latched_status_refresh();
    panel->request_ai_alarm_counter_refresh();
}

void AlarmStatusDialog1ld::_apply_latched_status(bool status)
{
    // The module the panel holds now: the note of a change gives way.
    _fields.values_shown();
    if (status) {
        status_lbl_value->setText(SL("LATCHED"));
        status_lbl_value->setStyleSheet(
            SL("QLabel { background-color: %1; color: white; border-radius: 4px; }").arg(theme().ERROR_COLOR));
    } else {
        status_lbl_value->setText(SL("Normal"));
        status_lbl_value->setStyleSheet(row_label_style());
    }
    // The same words as the alarm settings' read: the state is what the
    // read is for; the counter that follows it adds none of its own.
    _show_read_outcome(read_ok_text());
}

void AlarmStatusDialog1ld::_apply_counter(qint64 counter)
{
    _fields.values_shown();
    counter_lbl_value->setText(QString::number(counter));
}

void AlarmStatusDialog1ld::_reset_clicked()
{
    if (_refused_for_lost_link(SL("resetting the alarm counter")))
        return;
    panel->request_loadcell_alarm_counter_reset();
    _show_status(SL("Counter reset requested."));
    QTimer::singleShot(REREAD_MS, this, [this, epoch = panel->module_epoch()] {
        // What the reset left is read from the module it went to.
        if (panel->module_epoch() == epoch)
            _send_reads();
    });
}

} // namespace orlune
