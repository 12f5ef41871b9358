#include "panels/common/high_speed_output_dialogs.h"
#include "modbus/send_condition.h"

#include "core/scramble.h"
#include "panels/common/panel_common.h"
#include "panels/common/pwm_chart.h"
#include "panels/common/settings_access.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSizePolicy>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace orlune {

HsoDialogHost::~HsoDialogHost() = default;

HsoDialogSetup HsoDialogSetup::for_channel(const HsoChannelEntry &ch)
{
    HsoDialogSetup s;
    s.channel_name = ch.name;
    const QString regs = SL("mode %1, frequency %2, duty %3")
                             .arg(ch.mode_reg_text(), ch.freq_reg_text(), ch.duty_reg_text());
    s.window_title = SL("%1 high-speed output (%2)").arg(ch.name, regs);
    s.header = s.window_title;
    s.mode_label = SL("%1 mode (%2):").arg(ch.name, ch.mode_reg_text());
    s.freq_label = SL("Frequency, Hz (%1):").arg(ch.freq_reg_text());
    s.duty_label = SL("Duty, 0.1 % (%1):").arg(ch.duty_reg_text());
    s.freq_note = SL("Whole hertz, 0-%1; stored as 32 bits, low word first.").arg(ch.max_freq_hz);
    s.max_freq_hz = ch.max_freq_hz;
    return s;
}

namespace {

QString time_text(double ms) { return SL("%1 ms").arg(QString::number(ms, 'f', 3)); }

// Trimmed; an empty field counts as 0.
QString field_text(const QLineEdit *edit)
{
    const QString t = edit->text().trimmed();
    return t.isEmpty() ? SL("0") : t;
}

} // namespace

HsoConfigDialog::HsoConfigDialog(QWidget *parent, HsoDialogHost *host, const HsoDialogSetup &setup)
    : QDialog(parent), _host(host), _setup(setup)
{
    setWindowTitle(_setup.window_title);
    setModal(false);
    setMinimumSize(720, 620);
    resize(760, 680);
    const PanelTheme &t = theme();
    setStyleSheet(SL("QDialog { background-color: %1; color: %2; } QLabel { color: %3; }"
                     " QPushButton { padding: 6px 14px; } QPushButton:default { border: 2px solid %4; }")
                      .arg(t.BG_COLOR, t.TEXT_COLOR, t.TEXT_COLOR, t.ACCENT_COLOR));
    _read_back_timer = new QTimer(this);
    _read_back_timer->setSingleShot(true);
    _read_back_timer->setInterval(READ_BACK_MS);
    connect(_read_back_timer, &QTimer::timeout, this, [this] {
        _read_back_of = _read_back_done;
        _read_once();
    });
    _build_ui();
    _update_chart();
}

void HsoConfigDialog::_build_ui()
{
    const PanelTheme &t = theme();
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(18, 14, 18, 14);
    main->setSpacing(12);

    header_label = new QLabel(_setup.header, this);
    header_label->setStyleSheet(SL("QLabel { color: %1; font-size: 15px; font-weight: bold; }").arg(t.ACCENT_COLOR));
    main->addWidget(header_label);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    const QString note_style = SL("QLabel { color: #6b7785; font-size: 11px; }");

    mode_combo = new QComboBox(this);
    for (const auto &[value, label] : hso::mode_labels())
        mode_combo->addItem(label, value);
    freq_edit = new QLineEdit(this);
    freq_edit->setAlignment(Qt::AlignCenter);
    freq_edit->setValidator(new QIntValidator(0, _setup.max_freq_hz, this));
    connect(freq_edit, &QLineEdit::textChanged, this, [this] { _on_param_changed(); });
    auto *freq_note = new QLabel(_setup.freq_note, this);
    freq_note->setStyleSheet(note_style);
    duty_edit = new QLineEdit(this);
    duty_edit->setAlignment(Qt::AlignCenter);
    duty_edit->setValidator(new QIntValidator(0, 1000, this));
    connect(duty_edit, &QLineEdit::textChanged, this, [this] { _on_param_changed(); });
    auto *duty_note = new QLabel(SL("Tenths of a percent, 0-1000 (500 = 50.0 %)."), this);
    duty_note->setStyleSheet(note_style);

    grid->addWidget(new QLabel(_setup.mode_label, this), 0, 0);
    grid->addWidget(mode_combo, 0, 1);
    grid->addWidget(new QLabel(_setup.freq_label, this), 1, 0);
    grid->addWidget(freq_edit, 1, 1);
    grid->addWidget(freq_note, 2, 1);
    grid->addWidget(new QLabel(_setup.duty_label, this), 3, 0);
    grid->addWidget(duty_edit, 3, 1);
    grid->addWidget(duty_note, 4, 1);
    grid->setColumnStretch(1, 1);
    main->addLayout(grid);

    auto *chart_box = new QGroupBox(SL("Waveform preview"), this);
    chart_box->setStyleSheet(SL("QGroupBox { color: %1; background-color: %2; border: 1px solid #c9d1da;"
                                " border-radius: 6px; margin-top: 12px; font-weight: bold; }"
                                " QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; }")
                                 .arg(t.TEXT_COLOR, t.PANEL_COLOR));
    auto *chart_vbox = new QVBoxLayout(chart_box);
    chart_vbox->setContentsMargins(8, 8, 8, 8);
    chart = new PWMDutyCycleChart(this, _setup.channel_name);
    chart->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    chart_vbox->addWidget(chart);
    main->addWidget(chart_box, 1);

    auto *time_row = new QHBoxLayout;
    time_row->setSpacing(16);
    time_row->addStretch();
    auto *on_icon = new QLabel(SL("ON time"), this);
    on_icon->setStyleSheet(SL("QLabel { color: #1b5e20; font-weight: bold; }"));
    _on_time_lbl = new QLabel(hso::missing_value(), this);
    _on_time_lbl->setAlignment(Qt::AlignCenter);
    _on_time_lbl->setMinimumWidth(110);
    _on_time_lbl->setStyleSheet(SL("QLabel { background-color: #e8f5e9; border: 1px solid #a5d6a7;"
                                   " border-radius: 4px; padding: 3px 8px; }"));
    auto *off_icon = new QLabel(SL("OFF time"), this);
    off_icon->setStyleSheet(SL("QLabel { color: #555f6b; font-weight: bold; }"));
    _off_time_lbl = new QLabel(hso::missing_value(), this);
    _off_time_lbl->setAlignment(Qt::AlignCenter);
    _off_time_lbl->setMinimumWidth(110);
    _off_time_lbl->setStyleSheet(SL("QLabel { background-color: #eceff1; border: 1px solid #b0bec5;"
                                    " border-radius: 4px; padding: 3px 8px; }"));
    time_row->addWidget(on_icon);
    time_row->addWidget(_on_time_lbl);
    time_row->addSpacing(30);
    time_row->addWidget(off_icon);
    time_row->addWidget(_off_time_lbl);
    time_row->addStretch();
    main->addLayout(time_row);

    _status_lbl = new QLabel(this);
    _status_lbl->setAlignment(Qt::AlignCenter);
    // A refusal names registers and the module's answer: it wraps inside
    // the dialog instead of widening it or being cut at both ends.
    _status_lbl->setWordWrap(true);
    _status_lbl->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _status_lbl->setStyleSheet(SL("QLabel { font-weight: bold; }"));
    main->addWidget(_status_lbl);

    auto *btn_row = new QHBoxLayout;
    btn_row->setSpacing(12);
    read_btn = new QPushButton(SL("Read from module"), this);
    read_btn->setMinimumHeight(40);
    read_btn->setAutoDefault(false);
    write_btn = new QPushButton(SL("Write to module"), this);
    write_btn->setMinimumHeight(40);
    write_btn->setAutoDefault(false);
    connect(read_btn, &QPushButton::clicked, this, [this] { _read_clicked(); });
    connect(write_btn, &QPushButton::clicked, this, [this] { _write_clicked(); });
    btn_row->addWidget(read_btn);
    btn_row->addWidget(write_btn);
    main->addLayout(btn_row);

    // Nothing is known of the channel until the module gives it (the panel
    // reads on every open) or the user sets it.
    _fields.set_read_button(true);
    _fields.set_module_note(_status_lbl);
    // The line follows the window's link state: the loss the panel counts,
    // the return, no link, a reconnect under way.
    _fields.follow_link_line_as_status(_status_lbl, [this](const QString &text) { _show_status(text, false); });
    _fields.on_module_change([this] {
        // The panel reads on every open (and closes its dialogs when it lets
        // go of the module); until then the fields are unknown and say why.
        _read_back_timer->stop();
        _read_back_of.clear();
        // What an access under way brings back is the module's before.
        ++_module_serial;
        _read_owed = false;
        _read_owed_asked = false;
        // The write told on the line was another module's.
        _told.forget();
        _update_chart();
        _show_status(_fields.module_note_text(), false);
    });
    _fields.add(mode_combo, SL("the mode of %1").arg(_setup.channel_name));
    _fields.add(freq_edit, SL("the frequency of %1").arg(_setup.channel_name));
    _fields.add(duty_edit, SL("the duty cycle of %1").arg(_setup.channel_name));
    // After the tracking above has counted a keystroke as the user's, so the
    // preview follows the first one too.
    for (QLineEdit *edit : {freq_edit, duty_edit})
        connect(edit, &QLineEdit::textEdited, this, [this] { _update_chart(); });
}

void HsoConfigDialog::ensure_connected()
{
    if (isVisible())
        return;
    // What an earlier showing read or the user typed there is no choice for
    // this one. A read-back still due goes out all the same, as a plain
    // read: this showing wrote nothing.
    _fields.forget_all();
    _read_back_done.clear();
    _read_back_of.clear();
    _told.forget();
    _status_lbl->clear();
    _update_chart();
}

void HsoConfigDialog::_show_status(const QString &msg, bool ok)
{
    _last_ok = ok;
    _told.shown(msg);
    // The latest text stays its full time; an earlier one's clear is moot.
    // After a change of module the line comes back to why the fields are
    // blank, until the module's values come (ReadFields' note); a read that
    // went unanswered stays told until the next request has an outcome, and
    // the link's words stay while its state holds. A write that did not go
    // through is not cleared.
    show_timed_status(this, _status_lbl, msg, ok,
                      {.clear_ms = STATUS_CLEAR_MS,
                       .ok_style = SL("QLabel { color: #2e7d32; font-weight: bold; }"),
                       .failure_style = SL("QLabel { color: #c62828; font-weight: bold; }"),
                       .kept = _told.told() || _busy != Busy::No});
}

void HsoConfigDialog::done(int result)
{
    const bool shown = isVisible();
    QDialog::done(result);
    _told.after_done(this, shown, _status_lbl);
}

void HsoConfigDialog::_update_chart()
{
    bool ok = false;
    double freq = field_text(freq_edit).toDouble(&ok);
    if (!ok)
        freq = 0.0;
    double duty_raw = field_text(duty_edit).toDouble(&ok);
    if (!ok)
        duty_raw = 0.0;
    const double duty_pct = duty_raw / 10.0;
    // A frequency or duty nobody read or typed previews nothing: neither as
    // 0 nor as the chart's last picture.
    const bool known = _fields.known(freq_edit) && _fields.known(duty_edit);
    chart->setVisible(known);
    if (!known || !(freq > 0.0)) {
        _on_time_lbl->setText(hso::missing_value());
        _off_time_lbl->setText(hso::missing_value());
        return;
    }
    const double period_ms = 1000.0 / freq;
    const double on_ms = period_ms * duty_pct / 100.0;
    _on_time_lbl->setText(time_text(on_ms));
    _off_time_lbl->setText(time_text(period_ms - on_ms));
    chart->update_waveform(freq, duty_pct);
}

void HsoConfigDialog::_note_heard(const HsoAccess &access)
{
    if (!access.last)
        return;
    // Told to the fields as every dialog's access tells them; while the line
    // tells a write, only the link's words an answer made untrue go. The
    // requests went out on another thread: what they heard is noted here.
    settings_access::Hearing hearing;
    settings_access::Hearing::note(*access.last);
    _told.heard(hearing, _status_lbl, [this](const QString &text) { _show_status(text, false); });
}

bool HsoConfigDialog::_went_unanswered(const HsoAccess &access)
{
    return access.last && (access.last->is_timeout() || access.last->is_link_failure());
}

void HsoConfigDialog::_access_began(Busy what, const QString &doing)
{
    _busy = what;
    read_btn->setEnabled(false);
    write_btn->setEnabled(false);
    // A read is no outcome of a write the line tells: the write's words stay beside it.
    const bool beside_write = _busy == Busy::Reading && _told.on(_status_lbl);
    _show_status(beside_write ? _told.beside(_status_lbl, doing) : doing, true);
}

void HsoConfigDialog::_access_ended()
{
    _busy = Busy::No;
    read_btn->setEnabled(true);
    write_btn->setEnabled(true);
    if (!std::exchange(_read_owed, false))
        return;
    if (std::exchange(_read_owed_asked, false))
        _read_clicked();
    else
        _read_once();
}

void HsoConfigDialog::_read_clicked()
{
    if (_busy != Busy::No) {
        // Sent once the access under way has ended.
        _read_owed = true;
        _read_owed_asked = true;
        return;
    }
    // Always sent, also while the link counts as lost: its answer is how
    // the user learns that the module is there again. Each entry gives way
    // to the value this read's answer carries; a read that fails leaves
    // them set, also against the reads after it.
    _fields.drop_user_entries();
    _read_once(true);
}

void HsoConfigDialog::_read_once(bool asked)
{
    if (_busy != Busy::No) {
        // The read-back or a showing's read while another access is out: it
        // goes as that one ends, after whatever it did.
        _read_owed = true;
        return;
    }
    // The text of the write this read follows, if it is that write's read-back.
    const QString written = std::exchange(_read_back_of, QString());
    if (!_host) {
        // Nothing was read: nothing to give way to.
        _fields.end_give_way();
        _show_status(SL("The dialog has lost its module panel."), false);
        return;
    }
    _access_began(Busy::Reading, SL("Reading the mode, frequency and duty of %1...").arg(_setup.channel_name));
    const quint64 serial = _module_serial;
    _host->read_hso_config(_setup.channel_name, asked, this, [this, written, serial](const HsoAccess &access) {
        _busy = Busy::No;
        if (serial == _module_serial)
            _read_ended(access, written);
        _access_ended();
    });
}

void HsoConfigDialog::_read_ended(const HsoAccess &access, const QString &written)
{
    const HsoConfigResult &r = access.result;
    _note_heard(access);
    if (!r.ok()) {
        // The combo, the fields, the labels and the chart keep what they
        // showed; what was never read stays unknown, and an entry that gave
        // way to this read stays the user's. No answer at all is told in
        // the words every dialog uses for it.
        _fields.show_all_unknown();
        const QString why = _went_unanswered(access) ? _fields.unanswered_text() : r.error;
        // Beside what the line tells of a write: the read is no outcome of it.
        _show_status(written.isEmpty() ? _told.beside(_status_lbl, why)
                                       : SL("%1. Reading it back failed: %2").arg(written, why),
                     false);
        return;
    }
    // A mode the list does not offer stays unknown: Write never sends
    // another mode in its place.
    const bool mode_listed = _fields.show_read(mode_combo, r.config.mode);
    _fields.show_read(freq_edit, QString::number(r.config.freq_hz));
    _fields.show_read(duty_edit, QString::number(r.config.duty_raw));
    _update_chart();
    // The read-back of a write that went in says first that it was written.
    const QString read = written.isEmpty() ? SL("Read from the module") : SL("%1; read back").arg(written);
    // A plain read is no outcome of a write the line tells: the write's
    // words stay, and a mode the list lacks is named beside them.
    const bool beside_write = written.isEmpty() && _told.on(_status_lbl);
    if (mode_listed) {
        if (!beside_write)
            _show_status(SL("%1.").arg(read), true);
        else if (_status_lbl->text() != _told.now())
            // The write's words as they stood before the read went out.
            _show_status(_told.now(), false);
    } else {
        const QString unlisted = SL("%1; its mode %2 is none of the modes offered. Choose one before writing.")
                                     .arg(read)
                                     .arg(r.config.mode);
        _show_status(beside_write ? _told.beside(_status_lbl, unlisted) : unlisted, false);
    }
}

void HsoConfigDialog::_write_clicked()
{
    if (_busy != Busy::No)
        return;
    if (_told.hold_back_while_lost(SL("writing the mode, frequency and duty of %1").arg(_setup.channel_name)))
        return;
    if (const auto refusal = _fields.refusal({mode_combo, freq_edit, duty_edit})) {
        _show_status(*refusal, false);
        return;
    }
    bool ok_mode = false, ok_freq = false, ok_duty = false;
    const int mode = mode_combo->currentIndex() >= 0 ? mode_combo->currentData().toInt(&ok_mode) : 0;
    const qint64 freq = field_text(freq_edit).toLongLong(&ok_freq, 10);
    const qint64 duty = field_text(duty_edit).toLongLong(&ok_duty, 10);
    if (!ok_mode || !ok_freq || !ok_duty) {
        _show_status(SL("Mode, frequency and duty must be whole numbers; nothing was written."), false);
        return;
    }
    if (freq < 0 || freq > _setup.max_freq_hz) {
        _show_status(SL("The frequency must lie between 0 and %1 Hz; nothing was written.").arg(_setup.max_freq_hz),
                     false);
        return;
    }
    if (duty < 0 || duty > 1000) {
        _show_status(SL("The duty must lie between 0 and 1000 (0-100.0 %); nothing was written."), false);
        return;
    }
    if (!_host) {
        _show_status(SL("The dialog has lost its module panel."), false);
        return;
    }
    // A read-back still owed to an earlier write would tell that write's
    // success over this one's outcome.
    _read_back_timer->stop();
    _access_began(Busy::Writing, SL("Writing the mode, frequency and duty of %1...").arg(_setup.channel_name));
    const quint64 serial = _module_serial;
    _host->write_hso_config(_setup.channel_name, mode, freq, duty, this,
                            [this, serial, mode, freq, duty](const HsoAccess &access) {
                                _busy = Busy::No;
                                // Written for the module before: its line told of the change.
                                if (serial == _module_serial)
                                    _write_ended(access, mode, freq, duty);
                                _access_ended();
                            });
}

void HsoConfigDialog::_write_ended(const HsoAccess &access, int mode, qint64 freq, qint64 duty)
{
    _note_heard(access);
    if (!access.result.ok()) {
        _told.tell_write(access.result.error, access.went_out ? WriteWentOut::Some : WriteWentOut::Nothing);
        return;
    }
    // What was sent is the module's now; the read-back shows what it took.
    // A field the user changed while the write was out holds what was not
    // sent: it stays the user's.
    QList<QWidget *> sent;
    if (mode_combo->currentIndex() >= 0 && mode_combo->currentData().toInt() == mode)
        sent.append(mode_combo);
    bool ok = false;
    if (field_text(freq_edit).toLongLong(&ok, 10) == freq && ok)
        sent.append(freq_edit);
    if (field_text(duty_edit).toLongLong(&ok, 10) == duty && ok)
        sent.append(duty_edit);
    _fields.take_written(sent);
    _update_chart();
    const QString pct = QString::number(double(duty) / 10.0, 'f', 1);
    const QString done = _setup.name_channel_in_status
                             ? SL("%1 written: mode %2, %3 Hz, duty %4 %").arg(_setup.channel_name).arg(mode).arg(freq).arg(pct)
                             : SL("Written: mode %1, %2 Hz, duty %3 %").arg(mode).arg(freq).arg(pct);
    _show_status(done, true);
    _read_back_done = done;
    _read_back_timer->start();
}

} // namespace orlune
