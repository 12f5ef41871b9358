#include "panels/analog_out/ao_common_panel.h"

#include "core/float_text.h"
#include "core/message_box.h"
#include "core/scramble.h"
#include "panels/analog_out/ao_common_dialogs.h"
#include "core/word_convert.h"
#include "panels/common/dialog_precheck.h"
#include "panels/common/panel_helpers.h"
#include "panels/common/read_fields.h"
#include "panels/common/settings_access.h"

#include <QCloseEvent>
#include <QFocusEvent>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace orlune {

using namespace ao;

namespace {

QString panel_font_family() { return base_font_family(); }

QFont panel_font(int pt, bool bold)
{
    QFont f(panel_font_family(), pt);
    f.setBold(bold);
    return f;
}

QString state_style(const QString &colour)
{
    return SL("QLabel { background-color: %1; color: #ffffff; border-radius: 4px; padding: 2px 6px; }").arg(colour);
}

QString integer_readback(qint64 value) { return QString::number(value); }

constexpr int READBACK_WIDTH = 120;
constexpr int READBACK_PT = 13;

// The value column is 120 wide whatever it shows. A float's eight decimals
// do not fit it at 13 pt in every font (two integer digits in DejaVu Sans
// Bold already overrun it), so such a text is set smaller rather than cut.
void show_readback(QLabel *label, const QString &text)
{
    QFont f = panel_font(READBACK_PT, true);
    while (f.pointSize() > 7 && QFontMetrics(f).horizontalAdvance(text) > READBACK_WIDTH - 4)
        f.setPointSize(f.pointSize() - 1);
    label->setFont(f);
    label->setText(text);
}

// Status label looks of this panel (the label itself is never shown).
LabelStyle status_look(const QString &border)
{
    LabelStyle s;
    s.padding = SL("4px 10px");
    s.radius = 4;
    s.border = border;
    return s;
}

LabelStyle offline_look()
{
    LabelStyle s = status_look(SL("1px solid #c3cad3"));
    s.radius = 6;
    return s;
}

} // namespace

QString AnalogOutputPanel::readback_placeholder() { return SL("--"); }
QString AnalogOutputPanel::state_good_text() { return SL("OK"); }
QString AnalogOutputPanel::state_missing_text() { return SL("No value"); }
QString AnalogOutputPanel::state_write_failed_text() { return SL("Write failed"); }
QString AnalogOutputPanel::state_link_error_text() { return SL("Link error"); }
QString AnalogOutputPanel::write_caption() { return SL("Write"); }
QString AnalogOutputPanel::state_unknown_text() { return unknown_state_text(); }
QString AnalogOutputPanel::state_enter_value_text() { return SL("Enter a value"); }

QString AnalogOutputPanel::setpoint_unknown_text(int channel_number)
{
    return SL("Nothing was written: output %1 has no set-point to send. The panel holds no value of it from this "
              "module yet; enter one, or wait for the module's read-back.")
        .arg(channel_number);
}

AnalogOutputPanel::AnalogOutputPanel(QWidget *parent, int channel_count, const QString &title, bool build_layout)
    : AnalogPanelBase(parent), _channel_count(std::clamp(channel_count, 1, AO_MAX_CHANNELS)), _title(title)
{
    // An outage stops polling until the host refreshes; the poll results
    // themselves bring the online looks back.
    PanelLinkRules rules;
    rules.stop_polling_on_outage = true;
    rules.announce_recovery = false;
    set_panel_link_rules(rules);
    const PanelTheme &t = theme();
    setStyleSheet(SL("orlune--AnalogOutputPanel { background-color: %1; } QLabel { color: %2; }").arg(t.BG_COLOR, t.TEXT_COLOR));
    _module_entry_texts = QVector<QString>(_channel_count);
    // What the rows show or hold was read from, or typed for, the module the
    // panel let go of.
    connect(this, &HostPanel::module_changed, this, [this] { _forget_module_values(); });
    if (build_layout)
        _init_ui();
}

AnalogOutputPanel::~AnalogOutputPanel()
{
    // Nothing may tick into a half-destroyed panel; the base destructor
    // stops the worker thread.
    stop_all_timers();
}

// ---------------------------------------------------------------- layout

void AnalogOutputPanel::_init_ui()
{
    const PanelTheme &t = theme();
    auto *main = new QVBoxLayout(this);
    main->setSpacing(15);
    main->setContentsMargins(15, 15, 15, 15);

    brand_label = make_brand_label(10, true);
    main->addWidget(brand_label);

    title_label = new QLabel(_title, this);
    title_label->setFont(panel_font(14, true));
    title_label->setAlignment(Qt::AlignCenter);
    title_label->setStyleSheet(SL("QLabel { color: %1; background-color: %2; border: 1px solid %3; border-radius: 8px; }")
                                   .arg(t.TEXT_COLOR, t.PANEL_COLOR, t.BORDER_COLOR));
    bind_title_label(title_label, _title);
    main->addWidget(title_label);

    ao_container = new QFrame(this);
    ao_container->setObjectName(SL("aoContainer"));
    ao_container->setStyleSheet(
        SL("QFrame#aoContainer { border: 1px solid %1; border-radius: 8px; }").arg(t.BORDER_COLOR));
    auto *grid = new QGridLayout(ao_container);
    grid->setSpacing(10);
    grid->setContentsMargins(15, 15, 15, 15);
    for (int n = 1; n <= _channel_count; ++n) {
        ao_widgets.append(_create_ao_channel(n));
        grid->addLayout(ao_widgets.last().row_layout, n - 1, 0);
    }
    main->addWidget(ao_container);

    scale_note_label = new QLabel(this);
    scale_note_label->setAlignment(Qt::AlignCenter);
    scale_note_label->setWordWrap(true);
    scale_note_label->setFont(panel_font(10, false));
    scale_note_label->setStyleSheet(SL("QLabel { color: #52606d; }"));
    main->addWidget(scale_note_label);

    _refresh_display_mode_ui();
    main->addStretch(1);

    auto *config = new QGridLayout;
    config->setHorizontalSpacing(12);
    config->setVerticalSpacing(10);
    auto btn = [this](const QString &label, std::function<void()> slot) {
        auto *b = new QPushButton(label, this);
        b->setFixedHeight(52);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(b, &QPushButton::clicked, this, [slot] { slot(); });
        return b;
    };
    btn_calibration = btn(SL("Calibration (offset and gain)\nHR %1-%2, %3-%4")
                              .arg(REG_OFFSET_START)
                              .arg(REG_OFFSET_START + _channel_count - 1)
                              .arg(REG_GAIN_START)
                              .arg(REG_GAIN_START + 2 * _channel_count - 1),
                          [this] { _open_calibration_dialog(); });
    btn_data_type = btn(SL("Data type\ninteger or float set-points"), [this] { _open_data_type(); });
    btn_comm = btn(SL("Communication settings"), [this] { _show_baud_parity_dialog(); });
    btn_master_mode = btn(SL("Master mode\nHR %1-%2").arg(REG_MASTER_MODE_START).arg(REG_MASTER_MODE_START + 3),
                          [this] { _open_master_mode_dialog(); });
    config->addWidget(btn_calibration, 0, 0);
    config->addWidget(btn_data_type, 0, 1);
    config->addWidget(btn_comm, 1, 0);
    config->addWidget(btn_master_mode, 1, 1);
    for (int col = 0; col < 3; ++col)
        config->setColumnStretch(col, 1);
    main->addLayout(config);

    main->addWidget(_build_status_bar());
}

AoChannelWidgets AnalogOutputPanel::_create_ao_channel(int ch_num)
{
    const PanelTheme &t = theme();
    const int ch_idx = ch_num - 1;
    AoChannelWidgets w;
    w.row_layout = new QHBoxLayout;
    w.row_layout->setSpacing(15);

    w.caption_label = new QLabel(SL("Output %1 (AO%2)").arg(ch_num).arg(ch_num), this);
    w.caption_label->setFont(panel_font(11, true));
    // Fixed widths keep the rows' columns in line whatever their texts.
    w.caption_label->setFixedWidth(240);

    const QString caption_style = SL("QLabel { color: #52606d; }");
    auto *readback_caption = new QLabel(SL("Read back:"), this);
    readback_caption->setStyleSheet(caption_style);

    w.readback_label = new QLabel(this);
    w.readback_label->setFixedWidth(READBACK_WIDTH);
    show_readback(w.readback_label, readback_placeholder());
    w.readback_label->setAlignment(Qt::AlignCenter);
    w.readback_label->setStyleSheet(SL("QLabel { color: #1f4e8c; }"));

    auto *setpoint_caption = new QLabel(SL("Set-point:"), this);
    setpoint_caption->setStyleSheet(caption_style);

    w.setpoint_edit = new QLineEdit(SL("0"), this);
    w.setpoint_edit->setFont(panel_font(10, false));
    w.setpoint_edit->setFixedWidth(110);
    w.setpoint_edit->setAlignment(Qt::AlignCenter);
    w.setpoint_edit->setStyleSheet(
        SL("QLineEdit { border: 1px solid %1; border-radius: 4px; color: %2; padding: 3px; }"
           " QLineEdit:focus { border: 2px solid %3; }")
            .arg(t.BORDER_COLOR, t.TEXT_COLOR, t.ACCENT_COLOR));

    w.write_button = new QPushButton(write_caption(), this);
    w.write_button->setFixedSize(90, 35);
    w.write_button->setCursor(Qt::PointingHandCursor);
    w.write_button->setFocusPolicy(Qt::NoFocus);
    QLineEdit *edit = w.setpoint_edit;
    connect(w.write_button, &QPushButton::clicked, this, [this, ch_idx, edit] { _on_write_click(ch_idx, edit); });

    w.state_label = new QLabel(SL("Waiting"), this);
    w.state_label->setFont(panel_font(9, true));
    w.state_label->setFixedSize(110, 26);
    w.state_label->setAlignment(Qt::AlignCenter);
    w.state_label->setStyleSheet(
        SL("QLabel { background-color: %1; border-radius: 4px; padding: 2px 6px; }").arg(t.INPUT_COLOR));

    connect(w.setpoint_edit, &QLineEdit::textEdited, this,
            [this, ch_idx](const QString &text) { _on_setpoint_edited(ch_idx, text); });
    _edit_to_channel.insert(w.setpoint_edit, ch_idx);
    w.setpoint_edit->installEventFilter(this);

    for (QWidget *x : {static_cast<QWidget *>(w.caption_label), static_cast<QWidget *>(readback_caption),
                       static_cast<QWidget *>(w.readback_label), static_cast<QWidget *>(setpoint_caption),
                       static_cast<QWidget *>(w.setpoint_edit), static_cast<QWidget *>(w.write_button),
                       static_cast<QWidget *>(w.state_label)})
        w.row_layout->addWidget(x);
    w.row_layout->addStretch(1);
    return w;
}

QFrame *AnalogOutputPanel::_build_status_bar()
{
    auto *frame = new QFrame(this);
    frame->setStyleSheet(SL("QFrame { background-color: %1; border-radius: 6px; }").arg(theme().PANEL_COLOR));
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(10, 5, 10, 5);
    status_label = new QLabel(SL("Offline"), frame);
    status_label->setFont(panel_font(11, true));
    set_offline_status(status_label, QString(), offline_look());
    status_label->setFixedHeight(30);
    status_label->hide();
    row->addStretch(1);
    return frame;
}

void AnalogOutputPanel::_forget_module_values()
{
    // Typed or not, an entry's value was for the earlier module: Write must
    // not send it to this one, nor may the row say "OK" of it.
    _typed.clear();
    _module_entry_texts.fill(QString());
    _link_error_rows.clear();
    for (int i = 0; i < ao_widgets.size(); ++i) {
        AoChannelWidgets &w = ao_widgets[i];
        w.setpoint_edit->clear();
        w.setpoint_edit->setPlaceholderText(ReadFields::unknown_placeholder());
        _show_row_unknown(w);
    }
}

void AnalogOutputPanel::_show_row_unknown(AoChannelWidgets &w)
{
    show_readback(w.readback_label, readback_placeholder());
    show_state_unknown(w.state_label, state_unknown_text(), 4, SL("padding: 2px 6px;"));
    w.state_label->setToolTip(QString());
}

bool AnalogOutputPanel::_setpoint_unknown(int ch) const
{
    if (ch < 0 || ch >= ao_widgets.size())
        return false;
    return ao_widgets[ch].setpoint_edit->text().trimmed().isEmpty() && _module_entry_texts.value(ch).isEmpty();
}

void AnalogOutputPanel::_set_state(int ch_idx, const QString &text, const QString &colour)
{
    if (ch_idx < 0 || ch_idx >= ao_widgets.size())
        return;
    _link_error_rows.remove(ch_idx);
    QLabel *l = ao_widgets[ch_idx].state_label;
    l->setText(text);
    l->setStyleSheet(state_style(colour));
    l->setToolTip(QString());
}

// ---------------------------------------------------------------- worker

PanelWorkerBase *AnalogOutputPanel::create_worker()
{
    AnalogOutputWorker *w = make_worker();
    w->set_float_mode(is_float_mode);
    return w;
}

void AnalogOutputPanel::connect_worker(PanelWorkerBase *base)
{
    auto *w = static_cast<AnalogOutputWorker *>(base);
    connect_setpoint_clicks(w, &AnalogOutputWorker::write_ao, &AnalogOutputWorker::set_float_mode);
    connect_result(w, &AnalogOutputWorker::data_ready, [this](const QVariantMap &d) { _update_ui_data(d); });
    connect_result(w, &AnalogOutputWorker::write_complete,
                   [this](int ch, bool ok, const QVariant &written) { _on_write_complete(ch, ok, written); });
    connect_write_result(w, &AnalogOutputWorker::setpoint_failed,
                         [this](const QString &m, bool went_out) { _on_setpoint_failed(m, went_out); });
}

// ---------------------------------------------------------------- host protocol

void AnalogOutputPanel::_release_pending_writes()
{
    _write_pending.clear();
    // Only an entry that really has the focus is being edited.
    _editing.clear();
    for (int i = 0; i < ao_widgets.size(); ++i)
        if (ao_widgets[i].setpoint_edit->hasFocus())
            _editing.insert(i);
}

void AnalogOutputPanel::attach_client(ModbusClientPtr client_, int unit_id_, const QString &mode_, int poll_ms)
{
    // The module's attach rule decides whether the panel detaches first.
    init_analog_connection(std::move(client_), unit_id_, poll_ms);
    mode = mode_;
    _polling_paused = false;
    _release_pending_writes();
    start_worker_session();
    // Queued behind the worker's configure, ahead of the first poll.
    Q_EMIT _sig_set_float_mode(is_float_mode);
    _refresh_display_mode_ui();
    // A module that holds its polls for its open dialogs keeps them resting
    // under an attach that leaves those dialogs open (the host's reconnect).
    if (_may_resume_polling())
        _safe_start_timer(poll_timer, _poll_ms);
    else
        _pause_poll();
    _show_link_back_under_resting_polls();
}

bool AnalogOutputPanel::refresh_values(ModbusClientPtr client_, const QVariant &unit_id_, const QVariant &mode_,
                              const QVariant &poll_ms)
{
    _release_pending_writes();
    if (!AnalogPanelBase::refresh_values(std::move(client_), unit_id_, mode_, poll_ms))
        return false;
    // The refresh started the timer again; what of the panel's own holds the
    // polls (an open dialog of a module that rests them for it) still does.
    if (!_may_resume_polling())
        _pause_poll();
    _show_link_back_under_resting_polls();
    return true;
}

void AnalogOutputPanel::_show_link_back_under_resting_polls()
{
    // Elsewhere the first poll's answer, a poll interval away, shows the
    // panel online; under a dialog that holds the polls none comes until it
    // closes, while the host's probe (and the settings dialog's read-back
    // every second) hear the module.
    if (!(settings_dialog_rests_polls() || !_may_resume_polling()) || !client || !connected || _comm_down)
        return;
    _show_online_looks();
    _show_rows_unpolled();
}

void AnalogOutputPanel::end_outage_on_answer()
{
    AnalogPanelBase::end_outage_on_answer();
    if (!_comm_down)
        _show_rows_unpolled();
}

void AnalogOutputPanel::detach_client()
{
    _stop_auto_addr_read();
    AnalogPanelBase::detach_client();
    _polling_paused = false;
    _release_pending_writes();
    set_offline_status(status_label, QString(), offline_look());
}

void AnalogOutputPanel::closeEvent(QCloseEvent *event)
{
    _stop_auto_addr_read();
    detach_client();
    AnalogPanelBase::closeEvent(event);
}

// ---------------------------------------------------------------- polling control

void AnalogOutputPanel::resume_polling()
{
    // The panel's own resume: a set-point write not yet answered, or (on a
    // module that holds the polls for its open dialogs) such a dialog, keeps
    // them resting, and the end of the last hold brings them back.
    if (client)
        _resume_poll();
}

void AnalogOutputPanel::_trigger_poll()
{
    // Also a poll asked for at once (the host's refresh) waits for what of
    // the panel's own holds the polls.
    request_analog_poll(true, _polling_paused || !_may_resume_polling());
}

void AnalogOutputPanel::_pause_poll()
{
    _polling_paused = true;
    _safe_stop_timer(poll_timer);
}

void AnalogOutputPanel::_resume_poll()
{
    if (!_may_resume_polling())
        return;
    _polling_paused = false;
    // The pause of the write or the access is over; an open settings dialog
    // holds the polls on its own, and its close brings them back.
    if (connected && !settings_dialog_rests_polls())
        _safe_start_timer(poll_timer, _poll_ms);
}

// ---------------------------------------------------------------- set-point entry

void AnalogOutputPanel::_set_editing(int ch_idx, bool editing)
{
    if (editing)
        _editing.insert(ch_idx);
    else
        _editing.remove(ch_idx);
}

void AnalogOutputPanel::_on_setpoint_edited(int ch_idx, const QString &text)
{
    _set_editing(ch_idx, true);
    // An emptied entry hands the channel back to the polls once it loses
    // the focus; a value stays through them.
    if (text.trimmed().isEmpty())
        _typed.remove(ch_idx);
    else
        _typed.insert(ch_idx);
}

void AnalogOutputPanel::_drop_typed(int ch_idx)
{
    if (ch_idx < 0 || ch_idx >= ao_widgets.size())
        return;
    _typed.remove(ch_idx);
    // The polls keep the entry current again, the focus in it or not. With
    // no value of the module yet, the entry is unknown again.
    _set_editing(ch_idx, false);
    ao_widgets[ch_idx].setpoint_edit->setText(_module_entry_texts.value(ch_idx));
}

bool AnalogOutputPanel::eventFilter(QObject *obj, QEvent *event)
{
    const auto it = _edit_to_channel.constFind(obj);
    if (it != _edit_to_channel.constEnd()) {
        const int ch = it.value();
        switch (event->type()) {
        case QEvent::FocusIn: {
            // Focus the window hands out on its own (a page shown, the window
            // activated) is not the user starting to edit: polls keep the
            // entry current until the user clicks, tabs or types into it.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::OtherFocusReason &&
                reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason)
                _set_editing(ch, true);
            break;
        }
        case QEvent::FocusOut:
            // Leaving the entry does not drop what was typed in it (_typed).
            _set_editing(ch, false);
            break;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                _on_write_click(ch, qobject_cast<QLineEdit *>(obj));
                return true;
            }
            if (key == Qt::Key_Escape && (_typed.contains(ch) || _editing.contains(ch))) {
                _drop_typed(ch);
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return AnalogPanelBase::eventFilter(obj, event);
}

void AnalogOutputPanel::_on_write_click(int ch_idx, QLineEdit *edit)
{
    // The host's take hands the panel its link next: the press sends
    // nothing and raises no box over the take; the entry keeps its value
    // for a press once the panel shows the module.
    if (!connected && taking_link_now())
        return;
    if (!connected) {
        // Not attached, or offline: nothing goes out. The box is the
        // write's, so it says that the set-point was not written and that
        // nothing was sent, and the link's state says why and what to do in
        // the words that stand beside a write's own outcome (they say
        // nothing more of what was sent).
        const LinkState state = link_state();
        message_box::warning(
            this, SL("Set-point not written"),
            SL("The set-point of channel %1 was not written: nothing was sent to the module. %2")
                .arg(ch_idx + 1)
                .arg(link_words_for(state == LinkState::Good ? LinkState::Lost : state, this, false, false, true).text));
        return;
    }
    if (!edit)
        return;
    const QString text = edit->text().trimmed();
    if (text.isEmpty()) {
        // An entry the user emptied sends nothing, silently; one that holds
        // no value of this module says why nothing went out.
        if (_setpoint_unknown(ch_idx)) {
            _set_state(ch_idx, state_enter_value_text(), theme().ERROR_COLOR);
            ao_widgets[ch_idx].state_label->setToolTip(setpoint_unknown_text(ch_idx + 1));
        }
        return;
    }
    const AoScale scale = ao_scale();
    QVariant value;
    if (is_float_mode) {
        const auto v = parse_decimal_float(text);
        if (!v || !encode_float_pair(*v)) {
            message_box::warning(this, SL("Invalid set-point"),
                                 SL("\"%1\" is not a number a float set-point can hold. Use a decimal number "
                                    "with a point, e.g. 12.5.")
                                     .arg(text));
            return;
        }
        value = *v;
    } else {
        const auto v = parse_decimal_int(text);
        if (!v) {
            message_box::warning(this, SL("Invalid set-point"),
                                 SL("\"%1\" is not a whole number. Integer set-points are counts of %2 mA.")
                                     .arg(text, scale.count_text()));
            return;
        }
        if (*v < scale.raw_min || *v > scale.raw_max) {
            message_box::warning(this, SL("Set-point out of range"),
                                 SL("An integer set-point must lie from %1 to %2 (%3 to %4 mA).")
                                     .arg(scale.raw_min)
                                     .arg(scale.raw_max)
                                     .arg(scale.raw_min == 0 ? SL("0") : scale.ma_text(scale.raw_min),
                                          scale.ma_text(scale.raw_max)));
            return;
        }
        value = static_cast<int>(*v);
    }
    if (!_worker_object())
        return;
    _pause_poll();
    _write_pending.insert(ch_idx);
    Q_EMIT _sig_write(ch_idx, value);
}

void AnalogOutputPanel::_refresh_display_mode_ui()
{
    const AoScale scale = ao_scale();
    if (_entry_form_float != is_float_mode) {
        // A value typed in the other form means something else in this one:
        // the polls replace it with the module's value in the new form.
        _entry_form_float = is_float_mode;
        _typed.clear();
        _module_entry_texts.fill(QString());
    }
    scale_note_label->setText(
        is_float_mode
            ? SL("Float set-points in mA: one single-precision value per output in two registers, low word first.")
            : SL("Integer set-points: counts of %1 mA, %2 to %3 (%3 = %4 mA).")
                  .arg(scale.count_text())
                  .arg(scale.raw_min)
                  .arg(scale.raw_max)
                  .arg(scale.ma_text(scale.raw_max)));
    for (int i = 0; i < ao_widgets.size(); ++i) {
        AoChannelWidgets &w = ao_widgets[i];
        QValidator *old = const_cast<QValidator *>(w.setpoint_edit->validator());
        if (is_float_mode) {
            const int start = float_setpoint_ref(i);
            w.caption_label->setText(
                SL("AO%1 · HR %3-%4").arg(i + 1).arg(start).arg(start + 1));
            w.setpoint_edit->setValidator(new ao::FixedFloatValidator(w.setpoint_edit));
        } else {
            w.caption_label->setText(SL("AO%1 · HR %3").arg(i + 1).arg(int_setpoint_ref(i)));
            w.setpoint_edit->setValidator(new QIntValidator(scale.raw_min, scale.raw_max, w.setpoint_edit));
        }
        if (old && old->parent() == w.setpoint_edit)
            old->deleteLater();
    }
}

void AnalogOutputPanel::_open_data_type()
{
    // The host's take hands the panel its link next: no dialog inside it.
    if (taking_link_now())
        return;
    // Nothing when the dialog was left, or when the panel went while it ran.
    const std::optional<bool> use_float = run_data_type_dialog(create_data_type_dialog(is_float_mode));
    if (!use_float)
        return;
    is_float_mode = *use_float;
    _refresh_display_mode_ui();
    if (_worker_object())
        Q_EMIT _sig_set_float_mode(is_float_mode);
    _trigger_poll();
}

// ---------------------------------------------------------------- worker results

void AnalogOutputPanel::_update_ui_data(const QVariantMap &data)
{
    _show_data_online();

    // A data set without values shows 0 on every output, not only the first two.
    const QVariantList values = data.contains(AnalogOutputWorker::key_setpoint_values())
                                    ? data.value(AnalogOutputWorker::key_setpoint_values()).toList()
                                    : QVariantList(ao_widgets.size(), 0);
    const bool as_float = data.contains(AnalogOutputWorker::key_float_mode()) ? data.value(AnalogOutputWorker::key_float_mode()).toBool()
                                                                     : is_float_mode;
    const PanelTheme &t = theme();
    for (int i = 0; i < ao_widgets.size(); ++i) {
        AoChannelWidgets &w = ao_widgets[i];
        const QVariant val = i < values.size() ? values[i] : QVariant();
        if (!val.isValid() || val.isNull()) {
            _set_state(i, state_missing_text(), t.ERROR_COLOR);
            show_readback(w.readback_label, readback_placeholder());
            continue;
        }
        _set_state(i, state_good_text(), t.ONLINE_COLOR);
        const qint64 as_int = val.toLongLong();
        show_readback(w.readback_label, as_float ? format_float_text(val) : integer_readback(as_int));
        _module_entry_texts[i] = as_float ? format_float_text(val) : QString::number(as_int);
        // The module's value is known: an entry emptied from now on is the
        // user's, not unknown.
        w.setpoint_edit->setPlaceholderText(QString());
        // A value the user typed stays until it is written: the read-back
        // label beside it shows the module's meanwhile.
        if (!_write_pending.contains(i) && !_editing.contains(i) && !_typed.contains(i))
            w.setpoint_edit->setText(_module_entry_texts[i]);
    }
}

void AnalogOutputPanel::_show_data_online()
{
    // Every good poll shows the panel online and tells the host so, not only
    // the first after an outage.
    if (!end_outage_on_data()) {
        _show_online_looks();
        Q_EMIT comm_ok();
    }
}

void AnalogOutputPanel::_show_online_looks()
{
    set_online_status(status_label, unit_id, QString(), status_look(theme().STATUS_BORDER_ONLINE));
}

void AnalogOutputPanel::_show_rows_unpolled()
{
    for (int ch : std::as_const(_link_error_rows)) {
        if (ch < 0 || ch >= ao_widgets.size())
            continue;
        _show_row_unknown(ao_widgets[ch]);
    }
    _link_error_rows.clear();
}

void AnalogOutputPanel::_on_write_complete(int channel, bool success, const QVariant &written)
{
    if (channel >= 0 && channel < ao_widgets.size()) {
        AoChannelWidgets &w = ao_widgets[channel];
        if (success && written.isValid()) {
            // What the module now holds is what was sent, whatever the entry
            // says by now.
            const bool as_float = written.metaType().id() == QMetaType::Double;
            const QString shown = as_float ? format_float_text(written) : integer_readback(written.toLongLong());
            show_readback(w.readback_label, shown);
            const QString entry_text = as_float ? format_float_text(written) : QString::number(written.toLongLong());
            // An entry the user is typing in keeps its text unless it still
            // says the value that was sent.
            const QString typed = w.setpoint_edit->text().trimmed();
            const bool same_value =
                as_float ? (parse_decimal_float(typed) && static_cast<float>(*parse_decimal_float(typed)) ==
                                                              static_cast<float>(written.toDouble()))
                         : (parse_decimal_int(typed) && *parse_decimal_int(typed) == written.toLongLong());
            if (channel < _module_entry_texts.size())
                _module_entry_texts[channel] = entry_text;
            w.setpoint_edit->setPlaceholderText(QString());
            // The value sent is written: the entry is the polls' again. A
            // value typed since (another one) stays until it is written too.
            if (same_value)
                _typed.remove(channel);
            if ((!_editing.contains(channel) && !_typed.contains(channel)) || same_value)
                w.setpoint_edit->setText(entry_text);
            _set_state(channel, state_good_text(), theme().ONLINE_COLOR);
        } else {
            _set_state(channel, state_write_failed_text(), theme().ERROR_COLOR);
        }
    }
    _write_pending.remove(channel);
    _resume_poll();
}

void AnalogOutputPanel::_on_setpoint_failed(const QString &message, bool went_out)
{
    // The state cell and the window's line follow the polls, which may bring
    // the module back at once: the write's own outcome stands apart, titled
    // by whether its request went out.
    if (!message.isEmpty())
        message_box::warning(this, write_outcome_title(went_out ? WriteWentOut::Some : WriteWentOut::Nothing),
                             message);
}

void AnalogOutputPanel::show_values_unknown()
{
    AnalogPanelBase::show_values_unknown();
    for (AoChannelWidgets &w : ao_widgets)
        _show_row_unknown(w);
}

void AnalogOutputPanel::on_outage_started()
{
    // A write pause ends with the link: nothing is polled until the host
    // refreshes or attaches anew.
    _polling_paused = false;
    for (int i = 0; i < ao_widgets.size(); ++i) {
        _set_state(i, state_link_error_text(), theme().ERROR_COLOR);
        show_readback(ao_widgets[i].readback_label, readback_placeholder());
        _link_error_rows.insert(i);
    }
}

// ---------------------------------------------------------------- dialogs

bool AnalogOutputPanel::_dialog_precheck()
{
    return dialog_precheck(this, this, connected, _comm_down);
}

void AnalogOutputPanel::_open_calibration_dialog()
{
    if (_dialog_precheck())
        show_kept_dialog(_calibration_dialog, [this] { return create_calibration_dialog(); });
}

void AnalogOutputPanel::_open_master_mode_dialog()
{
    if (_dialog_precheck())
        show_kept_dialog(_master_mode_dialog, [this] { return create_master_mode_dialog(); });
}

// ---------------------------------------------------------------- configuration registers

std::optional<quint16> AnalogOutputPanel::_s16_to_u16(qint64 v)
{
    return register_i16(v);
}

namespace {

using settings_access::set_error;

QString channel_index_text(int index, int count)
{
    return SL("There is no output channel %1: the module has outputs 1 to %2.").arg(index + 1).arg(count);
}

QString offset_range_text(int channel, qint64 value)
{
    return SL("Nothing was written: the offset of output %1 (%2) is outside -32768 to 32767.").arg(channel + 1).arg(value);
}

QString gain_value_text(int channel, double value)
{
    return SL("Nothing was written: the gain of output %1 (%2) cannot be stored as a float.")
        .arg(channel + 1)
        .arg(format_float_text(value));
}

} // namespace

DialogAccessPolls AnalogOutputPanel::_access_polls()
{
    QPointer<AnalogOutputPanel> p(this);
    return {[p]() -> std::function<void()> {
        if (!p)
            return {};
        p->_pause_poll();
        return [p] {
            if (p)
                p->_resume_poll();
        };
    }};
}

void AnalogOutputPanel::read_calibration(QObject *receiver, CalibrationReadDone done, bool offsets, bool gains)
{
    const int n = _channel_count;
    const int offset_address = _reg_offset(REG_OFFSET_START);
    const int gain_address = _reg_offset(REG_GAIN_START);
    QPointer<AnalogOutputPanel> self(this);
    // The word order of the gains is the panel's own (a module may read
    // them the other way round): decoded back on the window thread.
    struct Words {
        std::optional<QVector<quint16>> offsets;
        std::optional<QVector<quint16>> gains;
        QString error;
    };
    post_dialog_access(
        *this, ClickKind::Read, _access_polls(), receiver, Words{std::nullopt, std::nullopt, refusal_words().text},
        [=](PanelWorkerBase &w) {
            // Offsets and gains are one record: read at one moment.
            const PanelWorkerBase::Record record(w);
            Words out;
            if (offsets) {
                out.offsets = settings_access::read_holding(*w.client(), w.unit_id(), offset_address, n, QString(),
                                                            &out.error);
                if (!out.offsets)
                    return out;
            }
            if (gains)
                out.gains = settings_access::read_holding(*w.client(), w.unit_id(), gain_address, 2 * n, QString(),
                                                          &out.error);
            return out;
        },
        [self, n, done](const Words &words, const AccessHeard &heard) {
            CalibrationRead out;
            out.error = words.error;
            out.heard = heard;
            if (words.offsets) {
                QList<int> list;
                for (int ch = 0; ch < n && ch < words.offsets->size(); ++ch)
                    list.append(u16_to_s16((*words.offsets)[ch]));
                out.offsets = list;
            }
            if (words.gains && self) {
                QList<double> list;
                for (int ch = 0; ch < n && 2 * ch + 1 < words.gains->size(); ++ch)
                    list.append(self->_decode_gain_words((*words.gains)[2 * ch], (*words.gains)[2 * ch + 1]));
                out.gains = list;
            }
            done(out);
        });
}

std::optional<AnalogOutputPanel::CalibrationWrite> AnalogOutputPanel::_offset_write(int index, qint64 value,
                                                                                   QString *error) const
{
    if (index < 0 || index >= _channel_count) {
        set_error(error, channel_index_text(index, _channel_count));
        return std::nullopt;
    }
    const auto w = _s16_to_u16(value);
    if (!w) {
        set_error(error, offset_range_text(index, value));
        return std::nullopt;
    }
    return CalibrationWrite{offset_ref(index), {*w}, SL("the offset of output %1").arg(index + 1)};
}

std::optional<AnalogOutputPanel::CalibrationWrite> AnalogOutputPanel::_gain_write(int index, double gain,
                                                                                 QString *error) const
{
    if (index < 0 || index >= _channel_count) {
        set_error(error, channel_index_text(index, _channel_count));
        return std::nullopt;
    }
    const auto p = AnalogOutputWorker::_encode_float_words(gain);
    if (!p) {
        set_error(error, gain_value_text(index, gain));
        return std::nullopt;
    }
    // Both words in one request: the module never runs on half of a new gain.
    return CalibrationWrite{gain_ref(index), {(*p)[0], (*p)[1]}, SL("the gain of output %1").arg(index + 1)};
}

namespace {

// "HR 40901", or a gain's "HR 40921-40922".
QString calibration_registers(const AnalogOutputPanel::CalibrationWrite &w)
{
    return w.words.size() > 1 ? SL("HR %1-%2").arg(w.reference).arg(w.reference + w.words.size() - 1)
                              : SL("HR %1").arg(w.reference);
}

// What a calibration write that did not go through says, in the one
// wording of a write's failure, with the writes around it: those before it
// went in, those after it were never sent.
QString calibration_failed_text(const QList<AnalogOutputPanel::CalibrationWrite> &writes, int failed,
                                const ModbusResult &r)
{
    const auto named = [&writes](int i) { return SL("%1 (%2)").arg(writes[i].what, calibration_registers(writes[i])); };
    QStringList before, after;
    for (int i = 0; i < writes.size(); ++i) {
        if (i < failed)
            before.append(named(i));
        else if (i > failed)
            after.append(named(i));
    }
    return write_failure_text(SL("writing %1").arg(named(failed)), r, before, after);
}

} // namespace

void AnalogOutputPanel::_write_calibration(const QList<CalibrationWrite> &writes, QObject *receiver,
                                           ConfigWriteDone done)
{
    QList<QPair<int, QVector<quint16>>> requests;
    for (const CalibrationWrite &w : writes)
        requests.append({_reg_offset(w.reference), w.words});
    post_dialog_access(
        *this, ClickKind::Write, _access_polls(), receiver, ConfigWritten{false, refusal_words().text, {}},
        [writes, requests](PanelWorkerBase &w) {
            // The run is one unit: nothing goes between its writes.
            const PanelWorkerBase::Record unit(w);
            ModbusClient &c = *w.client();
            for (int i = 0; i < requests.size(); ++i) {
                const auto &[address, words] = requests[i];
                const ModbusResult r = words.size() == 1 ? c.write_register(address, words[0], w.unit_id())
                                                         : c.write_registers(address, words, w.unit_id());
                settings_access::Hearing::note(r);
                if (!r.is_ok())
                    return ConfigWritten{false, calibration_failed_text(writes, i, r), {}};
            }
            return ConfigWritten{true, QString(), {}};
        },
        [done](const ConfigWritten &o, const AccessHeard &heard) {
            ConfigWritten out = o;
            out.heard = heard;
            done(out);
        });
}

namespace {

void refuse(const AnalogOutputPanel::ConfigWriteDone &done, const QString &error)
{
    done(AnalogOutputPanel::ConfigWritten{false, error, {}});
}

} // namespace

void AnalogOutputPanel::write_offset_config(const QList<qint64> &values, QObject *receiver, ConfigWriteDone done)
{
    _write_channels(&values, nullptr, receiver, std::move(done));
}

void AnalogOutputPanel::write_offset_single(int index, qint64 value, QObject *receiver, ConfigWriteDone done)
{
    QString error;
    const auto w = _offset_write(index, value, &error);
    if (!w)
        return refuse(done, error);
    _write_calibration({*w}, receiver, std::move(done));
}

void AnalogOutputPanel::write_calibration(const QList<qint64> &offsets, const QList<double> &gains, QObject *receiver,
                                          ConfigWriteDone done)
{
    _write_channels(&offsets, &gains, receiver, std::move(done));
}

void AnalogOutputPanel::_write_channels(const QList<qint64> *offsets, const QList<double> *gains, QObject *receiver,
                                        ConfigWriteDone done)
{
    if (offsets && offsets->size() != _channel_count)
        return refuse(done, (offsets->size() == 1 ? SL("%1 offsets are needed, one per output; %2 was given.")
                                                  : SL("%1 offsets are needed, one per output; %2 were given."))
                                .arg(_channel_count)
                                .arg(offsets->size()));
    if (gains && gains->size() != _channel_count)
        return refuse(done, (gains->size() == 1 ? SL("%1 gains are needed, one per output; %2 was given.")
                                                : SL("%1 gains are needed, one per output; %2 were given."))
                                .arg(_channel_count)
                                .arg(gains->size()));
    // All are checked before the first is written: offsets first, then gains.
    QList<CalibrationWrite> writes;
    QString error;
    for (int ch = 0; offsets && ch < _channel_count; ++ch) {
        const auto w = _offset_write(ch, offsets->at(ch), &error);
        if (!w)
            return refuse(done, error);
        writes.append(*w);
    }
    for (int ch = 0; gains && ch < _channel_count; ++ch) {
        const auto w = _gain_write(ch, gains->at(ch), &error);
        if (!w)
            return refuse(done, error);
        writes.append(*w);
    }
    _write_calibration(writes, receiver, std::move(done));
}

void AnalogOutputPanel::write_calibration_single(int index, qint64 offset, double gain, QObject *receiver,
                                                 ConfigWriteDone done)
{
    QString error;
    const auto o = _offset_write(index, offset, &error);
    if (!o)
        return refuse(done, error);
    const auto g = _gain_write(index, gain, &error);
    if (!g)
        return refuse(done, error);
    _write_calibration({*o, *g}, receiver, std::move(done));
}

void AnalogOutputPanel::write_gain_config(const QList<double> &values, QObject *receiver, ConfigWriteDone done)
{
    _write_channels(nullptr, &values, receiver, std::move(done));
}

void AnalogOutputPanel::write_gain_single(int index, double gain, QObject *receiver, ConfigWriteDone done)
{
    QString error;
    const auto w = _gain_write(index, gain, &error);
    if (!w)
        return refuse(done, error);
    _write_calibration({*w}, receiver, std::move(done));
}

namespace {

master_mode::Route ao_master_route(AnalogOutputPanel &panel, DialogAccessPolls polls)
{
    master_mode::Route route;
    route.panel = &panel;
    route.address = AnalogOutputPanel::_reg_offset(REG_MASTER_MODE_START);
    // This module paces nothing between the four writes.
    route.pause_ms = 0;
    // The block named as this panel's other register reads name theirs.
    route.read_what = SL("HR %1-%2").arg(REG_MASTER_MODE_START).arg(REG_MASTER_MODE_START + 3);
    // Each register takes any 16-bit word here, and the dialog keeps to
    // the module's choices.
    route.limits.register_type_max = route.limits.data_type_max = route.limits.start_address_max = 65535;
    route.limits.channel_count_min = 0;
    route.limits.channel_count_max = 65535;
    route.polls = std::move(polls);
    route.not_connected = panel.refusal_words().text;
    return route;
}

} // namespace

void AnalogOutputPanel::read_master_mode_config(QObject *receiver, master_mode::ReadDone done)
{
    master_mode::post_read(ao_master_route(*this, _access_polls()), receiver, std::move(done));
}

void AnalogOutputPanel::write_master_mode_config(const ao::MasterModeConfig &cfg, QObject *receiver,
                                                 master_mode::WriteDone done)
{
    const qint64 values[4] = {cfg.reg_type.value_or(0), cfg.data_type.value_or(0), cfg.start_adr.value_or(0),
                              cfg.ch_count.value_or(1)};
    for (int i = 0; i < 4; ++i) {
        if (!register_u16(values[i])) {
            done(master_mode::WriteOutcome{false,
                                           SL("Nothing was written: %1 for register %2 is outside 0 to 65535.")
                                               .arg(values[i])
                                               .arg(REG_MASTER_MODE_START + i),
                                           {}});
            return;
        }
    }
    // The four registers as any master-mode block is written.
    orlune::MasterModeConfig words;
    words.register_type = static_cast<int>(values[0]);
    words.data_type = static_cast<int>(values[1]);
    words.start_address = static_cast<int>(values[2]);
    words.channel_count = static_cast<int>(values[3]);
    master_mode::post_write(ao_master_route(*this, _access_polls()), words, receiver, std::move(done));
}

} // namespace orlune
