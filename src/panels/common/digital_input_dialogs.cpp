#include "panels/common/digital_input_dialogs.h"
#include "panels/common/master_mode_dialog.h"
#include "panels/common/dialog_precheck.h"

#include "core/coerce.h"
#include "core/float_text.h"
#include "core/message_box.h"
#include "core/scramble.h"
#include "panels/common/host_panel.h"
#include "panels/common/panel_common.h"
#include "panels/common/panel_helpers.h"
#include "core/register_refs.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

namespace orlune {

namespace {

constexpr int ROW_HEIGHT = 34;
// Largest channel count that is sized to its contents rather than scrolled.
constexpr int MAX_UNSCROLLED_CHANNELS = 8;
constexpr int DEFAULT_DELAY_CHANNELS = 4;
constexpr int DEFAULT_ON_BASE = 400;
constexpr int DEFAULT_OFF_BASE = 450;
constexpr int TALL_DELAY_DIALOG_HEIGHT = 620;

QLabel *heading(const QString &text, QWidget *parent) { return make_column_heading(text, parent, ROW_HEIGHT); }

// A whole number from a loose value, within int.
std::optional<int> loose_int_value(const QVariant &v)
{
    const auto x = loose_int(v);
    if (!x || *x < std::numeric_limits<int>::min() || *x > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*x);
}

} // namespace

// ---------------------------------------------------------------- shared texts

namespace dic {
QString dialog_font_family() { return channel_dialog::font_family(); }
QString counter_font_family() { return channel_dialog::counter_font_family(); }
QString warning_title() { return channel_dialog::warning_title(); }
QString status_placeholder() { return SL("--"); }
QString read_caption() { return channel_dialog::read_caption(); }
QString on_text() { return SL("ON"); }
QString off_text() { return SL("OFF"); }
// White on the active colour, which is filled in later.
QString on_style() { return channel_dialog::state_cell_style().arg(SL("%1"), SL("white")); }
QString off_style() { return channel_dialog::state_cell_style(); }
QString input_cell_style()
{
    return SL("QLabel { background-color: %1; color: %2; border-radius: 4px; padding: 2px 8px; }");
}
QString tile_style(TileLook look, int radius)
{
    const PanelTheme &t = theme();
    switch (look) {
    case TileLook::On:
        return SL("QLabel { background-color: %1; color: white; border: 1px solid %1; border-radius: %2px; }")
            .arg(t.ACCENT_COLOR)
            .arg(radius);
    case TileLook::Idle:
        // A lighter border than off: nothing has been read yet.
        return SL("QLabel { background-color: %1; color: %2; border: 1px solid #c9d1da; border-radius: %3px; }")
            .arg(t.INPUT_COLOR, t.TEXT_COLOR)
            .arg(radius);
    case TileLook::Off:
        break;
    }
    return SL("QLabel { background-color: %1; color: %2; border: 1px solid #b8c2cc; border-radius: %3px; }")
        .arg(t.INPUT_COLOR, t.TEXT_COLOR)
        .arg(radius);
}
QLabel *make_tile(QWidget *parent, const QString &text, int point_size, QSize size, const QString &style)
{
    auto *l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setFont(QFont(dialog_font_family(), point_size, QFont::Bold));
    l->setFixedSize(size);
    l->setStyleSheet(style);
    return l;
}
QString offline_indicator_style()
{
    return SL("QLabel { background-color: #eceff1; color: #9aa5b1; border: 1px dashed #b8c2cc; border-radius: 5px; }");
}
} // namespace dic

// ================================================================ AlarmDelayHost

AlarmDelayHost::~AlarmDelayHost()
{
    // The dialog points back at this host; it goes first.
    delete _alarm_delay_dialog.data();
}

int AlarmDelayHost::add_alarm_delay_listener(QObject *context, DelaysListener fn)
{
    return _delay_listeners.add(context, std::move(fn));
}

void AlarmDelayHost::remove_alarm_delay_listener(int id) { _delay_listeners.remove(id); }

int AlarmDelayHost::add_alarm_delay_written_listener(QObject *context, std::function<void(const bool &)> fn)
{
    return _written_listeners.add(context, std::move(fn));
}

void AlarmDelayHost::remove_alarm_delay_written_listener(int id) { _written_listeners.remove(id); }

bool AlarmDelayHost::has_alarm_delay_listener(int id) const { return _delay_listeners.contains(id); }

void AlarmDelayHost::publish_alarm_delays(const QList<ChannelDelay> &configs) { _delay_listeners.notify(configs); }

void AlarmDelayHost::publish_alarm_delays_written(bool ok, const QString &message)
{
    // The line first: what listens after the dialog sees it told.
    if (!ok && _alarm_delay_dialog && _alarm_delay_dialog->_connected)
        _alarm_delay_dialog->write_failed(message);
    _written_listeners.notify(ok);
}

void AlarmDelayHost::publish_alarm_delays_refused(const QString &message)
{
    if (_alarm_delay_dialog && _alarm_delay_dialog->_connected)
        _alarm_delay_dialog->show_refused(message);
}

void AlarmDelayHost::publish_alarm_delays_unanswered(const QString &message)
{
    if (_alarm_delay_dialog && _alarm_delay_dialog->_connected)
        _alarm_delay_dialog->read_unanswered(message);
}

void AlarmDelayHost::publish_alarm_delay_write_heard(bool answered, const QString &message)
{
    if (_alarm_delay_dialog && _alarm_delay_dialog->_connected) {
        _alarm_delay_dialog->write_heard(answered, message);
        return;
    }
    if (auto *panel = qobject_cast<HostPanel *>(host_widget()))
        panel->closed_dialog_write_heard(answered, message);
}

void AlarmDelayHost::publish_alarm_delay_writes_gone()
{
    if (_alarm_delay_dialog)
        _alarm_delay_dialog->writes_gone();
}

AlarmDelayDialog *AlarmDelayHost::show_alarm_delay_dialog()
{
    return show_kept_dialog(_alarm_delay_dialog, [this] { return new AlarmDelayDialog(this); });
}

void AlarmDelayHost::close_alarm_delay_dialog() { close_kept_dialog(_alarm_delay_dialog); }

void close_delay_and_latch_dialogs(digital_input_panel &panel, AlarmDelayHost &delays)
{
    delays.close_alarm_delay_dialog();
    panel.close_latch_dialog();
}

// ================================================================ DiModeDialog

QString DiModeDialog::title_text(int di_index, int mode_reg, int ppr_reg)
{
    return SL("Input %1 mode (HR %2) and pulses per revolution (HR %3)").arg(di_index).arg(mode_reg).arg(ppr_reg);
}

DiModeDialog::DiModeDialog(QWidget *parent, digital_input_panel *worker_panel, int di_index_,
                           std::optional<int> current_mode_, std::optional<int> current_ppr_, DiSettingsNote note)
    : QDialog(parent), panel(worker_panel), di_index(di_index_), current_mode(current_mode_)
{
    if (!panel)
        throw PanelLookupError(SL("The input mode dialog needs a module panel."));
    // Looked up first: a panel without its bounds gets no dialog.
    cm::_panel_addr(*panel, cm::DI_PPR_MIN());
    cm::_panel_addr(*panel, cm::DI_PPR_MAX());
    // Shown as the module gave it; one outside the bounds is the module's
    // value all the same, and the PPR write refuses it until corrected.
    current_ppr = current_ppr_;
    selected_mode = current_mode.value_or(-1);

    const int reg_offset = cm::_resolve_di_register_offset(*panel, di_index);
    const int mode_reg = HOLDING_REF_BASE + cm::_panel_addr(*panel, cm::DI_MODE_ADDR()) + reg_offset;
    const int ppr_reg = HOLDING_REF_BASE + cm::_panel_addr(*panel, cm::DI_PPR_ADDR()) + reg_offset;
    setWindowTitle(title_text(di_index, mode_reg, ppr_reg));
    setModal(true);
    resize(560, 180);
    const PanelTheme &t = theme();
    setStyleSheet(SL("QDialog { background-color: %1; color: %2; }"
                     " QLabel { color: %3; }"
                     " QPushButton { background-color: %4; color: white; border: none; border-radius: 4px;"
                     " padding: 6px 10px; font-weight: bold; }"
                     " QLineEdit, QComboBox { background-color: white; color: %5; border: 1px solid #b8c2cc;"
                     " border-radius: 4px; padding: 3px 6px; }")
                      .arg(t.BG_COLOR, t.TEXT_COLOR, t.TEXT_COLOR, t.ACCENT_COLOR, t.TEXT_COLOR));
    _build_ui();
    // What the line says of the link stays true to the panel's state.
    _fields.follow_link_line(_refusal_label, [this](const QString &text) {
        _refusal_label->setText(text);
        _refusal_label->setVisible(!text.isEmpty());
    });
    // The fields stand for the panel's module; another module's record
    // fills them again as it comes.
    _fields.on_module_change([this] {
        current_mode.reset();
        current_ppr.reset();
        _unlisted_mode.reset();
        // Nothing is asked of the module the panel takes until its record comes.
        _note = DiSettingsNote{false, {}};
        _refusal_label->setText(_fields.module_note_text());
        _refusal_label->show();
        // What became of a write to the module before is that module's.
        for (QString &words : _write_outcomes)
            words.clear();
        _show_write_outcomes();
    });
    show_module_values(current_mode, current_ppr, note);
}

void DiModeDialog::show_module_values(std::optional<int> mode, std::optional<int> ppr, const DiSettingsNote &note)
{
    current_mode = mode;
    current_ppr = ppr;
    _note = note;
    const bool mode_shown = mode && _fields.show_read(combo, *mode);
    // A mode the list does not offer is the module's all the same: it is
    // named as such, never as one the module did not give. A record without
    // the mode (a refused read) takes nothing away: the last one given in
    // this showing is still the module's.
    if (mode)
        _unlisted_mode = mode_shown ? std::nullopt : mode;
    if (mode)
        selected_mode = *mode;
    if (!mode_shown)
        _fields.show_unknown(combo);
    if (ppr) {
        // The whole value the module holds, also one outside the bounds the
        // field lets the user type (a signed -32768, say).
        const QString text = QString::number(*ppr);
        ppr_edit->setMaxLength(std::max(ppr_edit->maxLength(), static_cast<int>(text.size())));
        _fields.show_read(ppr_edit, text);
    } else {
        // One read before in this showing keeps its value.
        _fields.show_unknown(ppr_edit);
    }
    _show_missing(_fields.known(combo), _fields.known(ppr_edit), note);
}

void DiModeDialog::_show_missing(bool mode_known, bool ppr_known, const DiSettingsNote &note)
{
    // What the module did not give is named where the values stand.
    QStringList unknown;
    if (!mode_known && !_unlisted_mode)
        unknown << SL("the mode (HR %1)").arg(_mode_reg);
    if (!ppr_known)
        unknown << SL("the pulses per revolution (HR %1)").arg(_ppr_reg);
    const QString unlisted = _unlisted_mode && !mode_known ? unlisted_mode_text() + SL(" Choose one before writing it.")
                                                           : QString();
    if (unknown.isEmpty()) {
        // A refused read with both fields kept: the refusal is named all
        // the same, and what the fields show is what was read or set.
        QString text = unlisted;
        if (!note.refused.isEmpty())
            text = (text.isEmpty() ? QString() : text + QLatin1Char(' ')) +
                   SL("%1 The fields show what was read or set before.").arg(note.refused.join(QLatin1Char(' ')));
        _refusal_label->setVisible(!text.isEmpty());
        _refusal_label->setText(text);
        return;
    }
    const bool several = unknown.size() > 1;
    const QString what = SL("%1 of input %2").arg(ReadFields::joined_names(unknown)).arg(di_index);
    QString text;
    if (!note.refused.isEmpty()) {
        // The module refused a settings read: that refusal, in its words,
        // is why (it may have hit another input's register).
        QStringList said;
        for (const QString &r : note.refused) {
            QString t = r.trimmed();
            while (t.endsWith(QLatin1Char('.')))
                t.chop(1);
            said << t;
        }
        text = SL("%1. So %2 %3 not known. Set %4 before writing %4.")
                   .arg(said.join(SL("; ")), what, several ? SL("are") : SL("is"),
                        several ? SL("them") : SL("it"));
    } else if (!note.answered) {
        text = SL("Not read yet: %1. Set %2 before writing %2, or wait for the module's answer.")
                   .arg(what, several ? SL("them") : SL("it"));
    } else {
        text = SL("The module did not give %1, so %2 not known. Set %3 before writing %3.")
                   .arg(what, several ? SL("they are") : SL("it is"), several ? SL("them") : SL("it"));
    }
    if (!unlisted.isEmpty())
        text = unlisted + QLatin1Char(' ') + text;
    _refusal_label->setText(text);
    _refusal_label->show();
}

QString DiModeDialog::unlisted_mode_text() const
{
    return SL("The module holds mode %1 for input %2 (HR %3), none of the listed modes.")
        .arg(_unlisted_mode.value_or(-1))
        .arg(di_index)
        .arg(_mode_reg);
}

void DiModeDialog::_build_ui()
{
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(10, 10, 10, 10);
    main->setSpacing(8);

    const int reg_offset = cm::_resolve_di_register_offset(*panel, di_index);
    const int mode_reg = HOLDING_REF_BASE + cm::_panel_addr(*panel, cm::DI_MODE_ADDR()) + reg_offset;
    const int ppr_reg = HOLDING_REF_BASE + cm::_panel_addr(*panel, cm::DI_PPR_ADDR()) + reg_offset;
    _mode_reg = mode_reg;
    _ppr_reg = ppr_reg;

    header = new QLabel(SL("Input %1 mode (HR %2)").arg(di_index).arg(mode_reg), this);
    header->setFont(QFont(dic::dialog_font_family(), 11, QFont::Bold));
    header->setFixedWidth(230);

    combo = new QComboBox(this);
    combo->addItem(SL("Input"), 0);
    combo->addItem(SL("Speed"), 1);
    combo->addItem(SL("Pulse counter"), 2);
    combo->setFixedWidth(150);

    ppr_label = new QLabel(SL("Pulses/rev. (HR %1)").arg(ppr_reg), this);
    ppr_label->setFont(QFont(dic::dialog_font_family(), 10, QFont::Bold));
    ppr_label->setFixedWidth(230);

    ppr_edit = new QLineEdit(this);
    ppr_edit->setFixedWidth(90);
    ppr_edit->setAlignment(Qt::AlignCenter);
    const int ppr_min = cm::_panel_addr(*panel, cm::DI_PPR_MIN());
    const int ppr_max = cm::_panel_addr(*panel, cm::DI_PPR_MAX());
    ppr_edit->setMaxLength(static_cast<int>(
        std::max(QString::number(ppr_min).size(), QString::number(ppr_max).size())));
    ppr_edit->setValidator(new QIntValidator(ppr_min, ppr_max, this));

    // A mode the list does not offer, or a value the module did not give,
    // shows as not known: no entry chosen, an empty entry.
    _fields.add(combo, SL("the mode of input %1").arg(di_index));
    _fields.add(ppr_edit, SL("the pulses per revolution of input %1").arg(di_index));

    // The row names what each button writes; a longer caption does not fit
    // the buttons' 95 px in bold.
    auto *mode_btn = new QPushButton(SL("Write"), this);
    mode_btn->setFixedWidth(95);
    connect(mode_btn, &QPushButton::clicked, this, [this] { _write_mode(); });
    auto *ppr_btn = new QPushButton(SL("Write"), this);
    ppr_btn->setFixedWidth(95);
    connect(ppr_btn, &QPushButton::clicked, this, [this] { _write_ppr(); });

    auto *form = new QGridLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setHorizontalSpacing(6);
    form->setVerticalSpacing(10);
    const Qt::Alignment align = Qt::AlignVCenter | Qt::AlignLeft;
    form->addWidget(header, 0, 0, align);
    form->addWidget(combo, 0, 1, align);
    form->addWidget(mode_btn, 0, 2, align);
    form->addWidget(ppr_label, 1, 0, align);
    form->addWidget(ppr_edit, 1, 1, align);
    form->addWidget(ppr_btn, 1, 2, align);
    main->addLayout(form);

    // Names what the module did not give, and why (show_module_values).
    _refusal_label = new QLabel(this);
    _refusal_label->setWordWrap(true);
    _refusal_label->setStyleSheet(SL("QLabel { color: %1; font-weight: bold; }").arg(theme().WARNING_COLOR));
    _refusal_label->hide();
    main->addWidget(_refusal_label);

    _write_line = new QLabel(this);
    _write_line->setWordWrap(true);
    _write_line->setStyleSheet(SL("QLabel { color: %1; font-weight: bold; }").arg(theme().ERROR_COLOR));
    _write_line->hide();
    main->addWidget(_write_line);
}

bool DiModeDialog::_refuse_unknown(QWidget *field)
{
    const auto refusal = _fields.refusal({field});
    if (!refusal)
        return false;
    // The shared wording, where it fits: before the module's first answer
    // (the first seconds after an attach) nothing was asked of it yet, and
    // the mode is chosen from a list, not entered. This dialog has no Read
    // button.
    const QString name = field == combo ? SL("the mode of input %1").arg(di_index)
                                        : SL("the pulses per revolution of input %1").arg(di_index);
    const bool not_asked = !_note.answered || *refusal == ReadFields::not_read_yet_text({name});
    QString text;
    if (field != combo) {
        text = not_asked ? ReadFields::not_read_yet_text({name}) : *refusal;
    } else if (_unlisted_mode) {
        text = SL("Nothing was written: %1 Choose one.").arg(unlisted_mode_text());
    } else {
        text = (not_asked ? SL("Nothing was written: %1 is not known (not read yet from the module the panel holds "
                               "now). Choose one.")
                          : SL("Nothing was written: %1 is not known (the module did not give it). Choose one."))
                   .arg(name);
    }
    message_box::warning(this, dic::warning_title(), text);
    return true;
}

std::optional<int> DiModeDialog::_validated_ppr()
{
    const int ppr_min = cm::_panel_addr(*panel, cm::DI_PPR_MIN());
    const int ppr_max = cm::_panel_addr(*panel, cm::DI_PPR_MAX());
    const auto value = parse_decimal_int(ppr_edit->text().trimmed());
    if (value && *value >= ppr_min && *value <= ppr_max)
        return static_cast<int>(*value);
    message_box::warning(this, dic::warning_title(),
                         SL("Pulses per revolution must be a whole number from %1 to %2.").arg(ppr_min).arg(ppr_max));
    return std::nullopt;
}

bool DiModeDialog::_refuse_unsendable()
{
    if (const auto lost = _fields.link_lost_text()) {
        message_box::warning(this, dic::warning_title(), *lost);
        return true;
    }
    // A link held through an outage still takes the write: one time-out
    // refuses nothing by itself.
    if (!panel || !panel->panel_holds_link()) {
        message_box::warning(this, dic::warning_title(), link_refusal_words(_fields.panel(), this).text);
        return true;
    }
    return false;
}

void DiModeDialog::write_heard(bool answered, const QString &message)
{
    // The words of the write come with its answer (write_done), on the
    // write line, where no read takes them away.
    _fields.heard(answered, message);
}

void DiModeDialog::write_done(Control control, bool ok, const QString &message)
{
    _write_outcomes[int(control)] = ok ? QString() : message;
    _show_write_outcomes();
}

void DiModeDialog::_show_write_outcomes()
{
    QStringList told;
    for (const QString &words : _write_outcomes)
        if (!words.isEmpty())
            told.append(words);
    _write_line->setText(told.join(QLatin1Char(' ')));
    _write_line->setVisible(!told.isEmpty());
}

void DiModeDialog::_write_mode()
{
    if (_refuse_unsendable())
        return;
    if (_refuse_unknown(combo))
        return;
    selected_mode = combo->currentData().toInt();
    panel->request_di_mode_write(di_index, selected_mode);
    // Sent, its answer told by the panel: the next read of the input shows
    // what the module holds, the written mode or, where the write failed,
    // the old; a read that fails first leaves the choice the user's, never
    // passed off as the module's.
    _fields.yield_to_next_read({combo});
}

void DiModeDialog::_write_ppr()
{
    if (_refuse_unsendable())
        return;
    if (_refuse_unknown(ppr_edit))
        return;
    const auto ppr_val = _validated_ppr();
    if (!ppr_val)
        return;
    panel->request_di_ppr_write(di_index, *ppr_val);
    _fields.yield_to_next_read({ppr_edit});
}

// ================================================================ LatchInputDialog

namespace {

LatchedTableDialog::Look latch_input_look()
{
    LatchedTableDialog::Look look;
    look.title = SL("Latched inputs (DI %1-%2, IR %3-%4)");
    look.summary = SL("Latched states: DI %1-%2    Counters: IR %3-%4    Reset coils: %5-%6");
    look.channel_heading = SL("Input");
    look.channel_label = SL("Input %1 (DI %2)");
    look.active_text = dic::on_text();
    look.inactive_text = dic::off_text();
    look.reset_object_name = SL("latchResetButton");
    look.channel_cell_style = dic::input_cell_style();
    look.spacing = 10;
    look.grid_vertical_spacing = 10;
    look.column_widths = {150, 80, 160, 110};
    look.row_height = ROW_HEIGHT;
    look.skip_unchanged = true;
    return look;
}

digital_input_panel *latch_host(digital_input_panel *panel)
{
    if (!panel)
        throw PanelLookupError(SL("The latched-input dialog needs a module panel."));
    return panel;
}

LatchedTableDialog::Blocks latch_blocks(digital_input_panel *panel)
{
    const digital_input_panel &p = *latch_host(panel);
    return {cm::_panel_addr(p, cm::DI_LATCH_STATUS_ADDR()), cm::_panel_addr(p, cm::LATCH_COUNTER_ADDR()),
            cm::_panel_addr(p, cm::LATCH_RESET_COIL_ADDR())};
}

} // namespace

LatchInputDialog::LatchInputDialog(digital_input_panel *parent_panel)
    : LatchedTableDialog(latch_host(parent_panel)->host_widget(), latch_input_look(),
                         cm::_panel_latch_len(*latch_host(parent_panel)), latch_blocks(parent_panel)),
      panel(parent_panel)
{
    start();
}

QList<int> LatchInputDialog::listen()
{
    return {panel->add_latch_inputs_listener(this, [this](const QList<bool> &b) { _apply_states(b); }),
            panel->add_latch_counters_listener(this, [this](const QList<int> &c) { _apply_counters(c); })};
}

void LatchInputDialog::unlisten(const QList<int> &ids)
{
    for (int id : ids)
        panel->remove_latch_listener(id);
}

void LatchInputDialog::read_on_attach()
{
    panel->refresh_latches();
}

void LatchInputDialog::read_at_return(bool states, bool counters)
{
    // Straight to the worker, as a Read: the panel's own latch reads wait
    // for it to be connected, and a panel that a refused status poll keeps
    // offline is not, though its module answers.
    if (!panel->panel_holds_link())
        return;
    if (counters)
        panel->_emit_read_latch_counters();
    if (states)
        panel->_emit_read_latch_inputs();
}

std::function<void()> LatchInputDialog::counter_reader() const
{
    digital_input_panel *p = panel;
    return [p] { p->request_latch_counter_refresh(); };
}

// ================================================================ AlarmDelayDialog

QString AlarmDelayDialog::default_target_name() { return SL("Output"); }
QString AlarmDelayDialog::default_channel_prefix() { return SL("CH"); }

namespace {
// The word that makes the reference headings name the alarm registers.
QString header_keyword() { return SL("alarm"); }
} // namespace

AlarmDelayDialog::AlarmDelayDialog(AlarmDelayHost *parent_panel)
    : QDialog(parent_panel ? parent_panel->host_widget() : nullptr), panel(parent_panel)
{
    if (!panel)
        throw PanelLookupError(SL("The delay dialog needs a module panel."));
    _connected = false;

    QVariant count_value = panel->alarm_delay_channel_count();
    if (!count_value.isValid() || count_value.isNull())
        count_value = panel->alarm_delay_fallback_count();
    int count = DEFAULT_DELAY_CHANNELS;
    if (count_value.isValid() && !count_value.isNull()) {
        const auto c = loose_int_value(count_value);
        count = c ? std::max(1, *c) : DEFAULT_DELAY_CHANNELS;
    }
    _channel_count = count;

    _delay_target_name = panel->alarm_delay_target_name().trimmed();
    if (_delay_target_name.isEmpty())
        _delay_target_name = default_target_name();
    _delay_channel_prefix = panel->alarm_delay_channel_prefix().trimmed();
    if (_delay_channel_prefix.isEmpty())
        _delay_channel_prefix = default_channel_prefix();
    _row_write_enabled = panel->alarm_delay_row_write() && panel->provides_alarm_delay_write_single();

    setWindowTitle(SL("%1 ON/OFF delays (%2 channels)").arg(_delay_target_name).arg(count));
    setModal(true);
    if (count > MAX_UNSCROLLED_CHANNELS)
        _dialog_height = TALL_DELAY_DIALOG_HEIGHT;
    _on_edits.clear();
    _off_edits.clear();
    const PanelTheme &t = theme();
    setStyleSheet(SL("QDialog { background-color: %1; color: %2; }"
                     " QLabel { color: %3; }"
                     " QPushButton { background-color: %4; color: white; border: none; border-radius: 4px;"
                     " padding: 6px 12px; font-weight: bold; }"
                     " QLineEdit { background-color: white; border: 1px solid #b8c2cc; border-radius: 4px; padding: 2px 6px; }")
                      .arg(t.BG_COLOR, t.TEXT_COLOR, t.TEXT_COLOR, t.ACCENT_COLOR));
    _fields.set_read_button(true);
    _fields.on_module_change([this] { _module_changed(); });
    _build_ui(count);
    // What the line says of the link stays true to the panel's state; a
    // write told on it keeps its words (_told), with the link's beside them.
    _fields.follow_link_line(_refusal_label, [this](const QString &text) {
        if (text.isEmpty()) {
            _refusal_label->hide();
            _refusal_label->clear();
        } else {
            _say(_told.in(text) ? _write_line(false) : text);
        }
    });

    _listen();
    panel->request_alarm_delay_refresh();
}

void AlarmDelayDialog::_listen()
{
    _listener = panel->add_alarm_delay_listener(this, [this](const QList<ChannelDelay> &c) { _apply_config(c); });
    _written_listener = panel->add_alarm_delay_written_listener(this, [this](const bool &ok) { delays_written(ok); });
    _connected = true;
}

void AlarmDelayDialog::_build_ui(int num_channels)
{
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(14, 14, 14, 14);
    main->setSpacing(10);
    const int num_relays = std::max(1, num_channels);

    auto base = [](const QVariant &v, int fallback) {
        if (!v.isValid() || v.isNull())
            return fallback;
        return loose_int_value(v).value_or(fallback);
    };
    const int on_base = base(panel->alarm_delay_on_base(), DEFAULT_ON_BASE);
    const int off_base = base(panel->alarm_delay_off_base(), DEFAULT_OFF_BASE);
    const int on_start = HOLDING_REF_BASE + on_base;
    const int off_start = HOLDING_REF_BASE + off_base;

    _intro_label = new QLabel(SL("ON delays: HR %1-%2, OFF delays: HR %3-%4, one pair per %5.")
                                  .arg(on_start)
                                  .arg(on_start + num_relays - 1)
                                  .arg(off_start)
                                  .arg(off_start + num_relays - 1)
                                  .arg(_delay_target_name.toLower()),
                              this);
    main->addWidget(_intro_label);
    _refusal_label = new QLabel(this);
    _refusal_label->setWordWrap(true);
    _refusal_label->setStyleSheet(SL("QLabel { color: %1; font-weight: bold; }").arg(theme().WARNING_COLOR));
    _refusal_label->hide();
    main->addWidget(_refusal_label);
    if (_row_write_enabled)
        main->addWidget(new QLabel(SL("Each row's Write button writes that channel alone."), this));

    auto *grid = new QGridLayout;
    grid->setSpacing(10);
    const bool keyword = _delay_target_name.toLower() == header_keyword();
    grid->addWidget(heading(_delay_target_name, this), 0, 0);
    grid->addWidget(heading(keyword ? SL("Alarm ON reg.") : SL("ON reg."), this), 0, 1);
    grid->addWidget(heading(SL("ON delay"), this), 0, 2);
    grid->addWidget(heading(keyword ? SL("Alarm OFF reg.") : SL("OFF reg."), this), 0, 3);
    grid->addWidget(heading(SL("OFF delay"), this), 0, 4);
    if (_row_write_enabled)
        grid->addWidget(heading(SL("Write"), this), 0, 5);

    auto *validator = new QIntValidator(0, 65535, this);
    const PanelTheme &t = theme();
    const QString reg_style = SL("QLabel { color: %1; border: 1px solid %2; border-radius: 4px; }");
    for (int i = 0; i < num_relays; ++i) {
        auto *ch_lbl = new QLabel(SL("%1 %2").arg(_delay_channel_prefix).arg(i + 1), this);
        ch_lbl->setAlignment(Qt::AlignCenter);
        ch_lbl->setFixedHeight(ROW_HEIGHT);
        ch_lbl->setMinimumWidth(88);
        ch_lbl->setStyleSheet(dic::input_cell_style().arg(t.INPUT_COLOR, t.TEXT_COLOR));
        grid->addWidget(ch_lbl, i + 1, 0);

        // The ON pair (register, delay) in columns 1-2, the OFF pair in 3-4.
        for (const auto &[reg_first, edits, col] : {std::tuple{on_start, &_on_edits, 1},
                                                   std::tuple{off_start, &_off_edits, 3}}) {
            auto *reg = new QLabel(QString::number(reg_first + i), this);
            reg->setAlignment(Qt::AlignCenter);
            reg->setFixedHeight(ROW_HEIGHT);
            reg->setFixedWidth(120);
            reg->setStyleSheet(reg_style.arg(t.ACCENT_COLOR, t.ACCENT_COLOR));
            grid->addWidget(reg, i + 1, col);

            auto *edit = new QLineEdit(this);
            edit->setAlignment(Qt::AlignCenter);
            edit->setFixedHeight(ROW_HEIGHT);
            edit->setFixedWidth(120);
            edit->setValidator(validator);
            edits->append(edit);
            // Not known until the module gives it or the user types it.
            _fields.add(edit, SL("the %1 delay of %2 %3")
                                  .arg(col == 1 ? SL("ON") : SL("OFF"), _delay_channel_prefix)
                                  .arg(i + 1));
            grid->addWidget(edit, i + 1, col + 1);
        }

        if (_row_write_enabled) {
            auto *write_row_btn = new QPushButton(SL("Write"), this);
            write_row_btn->setFixedHeight(ROW_HEIGHT);
            write_row_btn->setMinimumWidth(72);
            connect(write_row_btn, &QPushButton::clicked, this, [this, i](bool) { _write_one_clicked(i); });
            grid->addWidget(write_row_btn, i + 1, 5);
        }
    }

    QScrollArea *scroll = channel_dialog::scroll_rows(this, grid, Qt::ScrollBarAlwaysOff);
    if (num_relays > MAX_UNSCROLLED_CHANNELS) {
        scroll->setMinimumHeight(300);
        scroll->setMaximumHeight(460);
    } else {
        scroll->setMinimumHeight(180);
        scroll->setMaximumHeight(320);
    }
    main->addWidget(scroll);

    auto *btn_row = new QHBoxLayout;
    btn_row->setSpacing(10);
    auto *read_once_btn = new QPushButton(dic::read_caption(), this);
    connect(read_once_btn, &QPushButton::clicked, this, [this] { _read_clicked(); });
    btn_row->addWidget(read_once_btn);
    auto *write_btn = new QPushButton(_row_write_enabled ? SL("Write all") : SL("Write"), this);
    connect(write_btn, &QPushButton::clicked, this, [this] { _write_clicked(); });
    btn_row->addWidget(write_btn);
    main->addLayout(btn_row);

    QPointer<QWidget> host(scroll->widget());
    QTimer::singleShot(0, this, [this, host, num_relays] {
        if (host)
            _fit_width(host, num_relays);
    });
}

void AlarmDelayDialog::_fit_width(QWidget *scroll_host, int num_relays)
{
    const int content_w = scroll_host->sizeHint().width();
    const QMargins m = layout() ? layout()->contentsMargins() : QMargins();
    const int target_w = content_w + m.left() + m.right() + 24;
    if (num_relays <= MAX_UNSCROLLED_CHANNELS) {
        adjustSize();
        resize(std::max(target_w, width()), height());
    } else {
        resize(std::max(target_w, 500), _dialog_height);
    }
}

void AlarmDelayDialog::ensure_connected()
{
    if (_connected)
        return;
    // A new showing: what an earlier one read or the user typed there is no
    // choice for this one; its read fills the fields.
    _fields.forget_all();
    _unknown = false;
    _told.forget();
    _refusal_label->hide();
    _refusal_label->clear();
    _listen();
    panel->request_alarm_delay_refresh();
}

void AlarmDelayDialog::closeEvent(QCloseEvent *event)
{
    if (_connected) {
        panel->remove_alarm_delay_listener(_listener);
        panel->remove_alarm_delay_written_listener(_written_listener);
        _listener = _written_listener = 0;
        // Writes asked before the close hand nothing back to a later showing.
        _pending_writes.clear();
        _heard_unanswered = false;
        _connected = false;
    }
    QDialog::closeEvent(event);
}

bool AlarmDelayDialog::field_known(const QLineEdit *edit) const { return _fields.known(edit); }

void AlarmDelayDialog::_read_clicked()
{
    // Sent also while the link counts as lost: its answer is how the user
    // learns that the module is there again.
    if (_say_not_sent())
        return;
    // The user asks for the module's delays: each entry gives way to the
    // value the answer carries for it; a read that fails leaves them set.
    _fields.drop_user_entries();
    send_pressed_read(this, [this] { panel->request_alarm_delay_refresh(); });
}

void AlarmDelayDialog::_say(const QString &text)
{
    _refusal_label->setText(text);
    _refusal_label->show();
    // A line of several rows (a write's words with the link's) takes room
    // the dialog was not sized for: once it is laid out, the dialog grows
    // so no row slides under the buttons.
    QTimer::singleShot(0, this, [this] { _fit_height(); });
}

void AlarmDelayDialog::_fit_height()
{
    QLayout *l = layout();
    if (!l || !isVisible())
        return;
    l->activate();
    const int needed = l->hasHeightForWidth() ? l->totalHeightForWidth(width()) : l->totalSizeHint().height();
    if (needed > height())
        resize(width(), needed);
}

bool AlarmDelayDialog::_say_not_sent()
{
    if (panel->alarm_delay_requests_go_out())
        return false;
    // The link's state in the panel's words: lost, let go of, being re-opened.
    _say(link_refusal_words(_fields.panel(), this).text);
    return true;
}

void AlarmDelayDialog::read_unanswered(const QString &message)
{
    // What the fields show stays: a read that fails takes nothing away.
    _fields.unanswered(message);
    // A write that went out unanswered stays told through the reads after
    // it (its own read-back, say): the module may have taken it, and no read
    // said what it holds.
    // One that did not go out (or was refused) stays told ahead of the
    // read's silence: the read is no outcome of it.
    const bool told = _refusal_label->isVisibleTo(this) && _told.on(_refusal_label);
    _say(told && _write_told_unanswered ? _write_line(true)
         : told                         ? _told.ahead_of(_fields.unanswered_text())
                                        : _fields.unanswered_text());
}

void AlarmDelayDialog::write_heard(bool answered, const QString &message)
{
    _fields.heard(answered, message);
    _heard_unanswered = !answered;
}

void AlarmDelayDialog::write_failed(const QString &message)
{
    const bool unanswered = std::exchange(_heard_unanswered, false);
    // A failure without words of its own (none is expected): a write that
    // went out unanswered in the shared words, else nothing to add to the
    // panel's box.
    if (message.trimmed().isEmpty()) {
        if (unanswered)
            _say(_fields.unanswered_write_text());
        return;
    }
    _told.tell(message, WriteWentOut::Some);
    _write_told_unanswered = unanswered;
    _say(_write_line(true));
}

QString AlarmDelayDialog::_write_line(bool fresh)
{
    // Lost, not there, being re-opened: the write's words, then the link's
    // state in the words that stand beside a write's outcome; once the link
    // is back, the write's words alone.
    const QString told = _told.now();
    if (_fields.link_refuses() || !_write_told_unanswered)
        return told;
    // It went out and no answer came: Read shows what the module holds,
    // and the next silence is the second in a row.
    return fresh ? SL("%1 Press Read to see what it holds; a second time-out in a row counts the link as lost.")
                       .arg(told)
                 : SL("%1 Press Read to see what it holds.").arg(told);
}

bool AlarmDelayDialog::_held_back(const QString &doing)
{
    if (panel->alarm_delay_requests_go_out())
        return false;
    // The link's state in the panel's words: lost, let go of, being re-opened.
    _told.tell_held_back(doing, link_refusal_words(_fields.panel(), this).text);
    return true;
}

void AlarmDelayDialog::_module_changed()
{
    // The fields are unknown again (ReadFields forgot them); a write sent to
    // the earlier module hands nothing back here. The panel reads the delays
    // of the module it takes at its attach, and that answer fills the fields.
    _pending_writes.clear();
    _heard_unanswered = false;
    _told.forget();
    _unknown = true;
    _refusal_label->setText(_fields.module_note_text());
    _refusal_label->show();
    QTimer::singleShot(0, this, [this] { _fit_height(); });
}

void AlarmDelayDialog::_note_sent(const QList<int> &rows)
{
    QList<std::pair<QLineEdit *, QString>> sent;
    for (int i : rows) {
        sent.append({_on_edits[i], _on_edits[i]->text()});
        sent.append({_off_edits[i], _off_edits[i]->text()});
    }
    _pending_writes.append(sent);
}

void AlarmDelayDialog::delays_written(bool ok)
{
    // A write that went in: a refusal or silence named before is past, and
    // left on the line it would make the write look failed.
    if (ok) {
        _fields.answered();
        _refusal_label->hide();
        _refusal_label->clear();
        _told.forget();
        _write_told_unanswered = _heard_unanswered = false;
    }
    // The panel's worker answers its writes in the order they were asked.
    if (_pending_writes.isEmpty())
        return;
    const QList<std::pair<QLineEdit *, QString>> sent = _pending_writes.takeFirst();
    if (!ok)
        return;  // what the user typed stays theirs; the panel says why
    // The module took them: they are its values now, and the read that
    // follows shows what it holds, whatever that is. A field typed into
    // again since the write stays the user's.
    QList<QWidget *> taken;
    for (const auto &[edit, text] : sent)
        if (edit->text() == text)
            taken.append(edit);
    _fields.take_written(taken);
}

void AlarmDelayDialog::show_refused(const QString &message)
{
    // A refusal is the module's answer: the link is there.
    _fields.answered();
    _unknown = true;
    // A write the line tells stays told ahead of the refusal of a read.
    _refusal_label->setText(_told.on(_refusal_label) ? _told.ahead_of(message) : message);
    _refusal_label->show();
    QTimer::singleShot(0, this, [this] { _fit_height(); });
    // A delay read in this showing, or written, keeps its value; what the
    // user typed stays theirs; only a delay never read is not known.
    _fields.show_all_unknown();
}

void AlarmDelayDialog::_apply_config(const QList<ChannelDelay> &configs)
{
    if (configs.isEmpty())
        return;
    _fields.answered();
    const int rows = static_cast<int>(_on_edits.size());
    const int given = std::min<int>(rows, static_cast<int>(configs.size()));
    for (int i = 0; i < rows; ++i) {
        if (i < given) {
            _fields.show_read(_on_edits[i], QString::number(configs[i].on_delay));
            _fields.show_read(_off_edits[i], QString::number(configs[i].off_delay));
        } else {
            // A channel the answer did not carry: not 0; known only where
            // this showing read it before.
            _fields.show_unknown({_on_edits[i], _off_edits[i]});
        }
    }
    _unknown = given < rows;
    if (_unknown) {
        _refusal_label->setText(SL("The module gave the delays of %1 of the %2 channels; the others are not known.")
                                    .arg(given)
                                    .arg(rows));
        _refusal_label->show();
        QTimer::singleShot(0, this, [this] { _fit_height(); });
    } else if (_told.on(_refusal_label) && _told.went_out() == WriteWentOut::Nothing) {
        // The values read say nothing of a Write that never went out: it
        // stays told. One that went out is shown by them.
        _say(_told.now());
    } else {
        _refusal_label->hide();
        _refusal_label->clear();
    }
}

std::optional<std::pair<int, int>> AlarmDelayDialog::_parse_row_delays(int index)
{
    if (index < 0 || index >= _on_edits.size() || index >= _off_edits.size()) {
        message_box::warning(this, channel_dialog::invalid_input_title(),
                             SL("%1 %2: each delay must be a whole number from 0 to 65535.")
                                 .arg(_delay_channel_prefix)
                                 .arg(index + 1));
        return std::nullopt;
    }
    // A delay nobody read or typed is never sent, not even as 0.
    if (const auto refusal = _fields.refusal({_on_edits[index], _off_edits[index]})) {
        message_box::warning(this, channel_dialog::invalid_input_title(), *refusal);
        return std::nullopt;
    }
    auto read = [](QLineEdit *edit) -> std::optional<int> {
        const QString text = edit->text().trimmed();
        // A delay the user emptied goes out as 0 (one never read nor
        // emptied was refused above).
        if (text.isEmpty())
            return 0;
        const auto v = parse_decimal_int(text);
        if (!v || *v < 0 || *v > 65535)
            return std::nullopt;
        return static_cast<int>(*v);
    };
    const auto on = read(_on_edits[index]);
    const auto off = on ? read(_off_edits[index]) : std::nullopt;
    if (on && off)
        return std::make_pair(*on, *off);
    message_box::warning(this, channel_dialog::invalid_input_title(),
                         SL("%1 %2: each delay must be a whole number from 0 to 65535.")
                             .arg(_delay_channel_prefix)
                             .arg(index + 1));
    return std::nullopt;
}

void AlarmDelayDialog::_write_one_clicked(int index)
{
    // A Write the lost link keeps from going out stays told as not sent
    // past the link's return, until that Write's next outcome.
    const QString doing = SL("writing the ON/OFF delays of %1 %2").arg(_delay_channel_prefix).arg(index + 1);
    if (_told.hold_back_while_lost(doing))
        return;
    const auto row = _parse_row_delays(index);
    if (!row || _held_back(doing))
        return;
    // Noted only as it goes out, so no later answer is taken for it.
    _note_sent({index});
    panel->request_alarm_delay_write_single(index, row->first, row->second);
}

void AlarmDelayDialog::_write_clicked()
{
    const QString doing = SL("writing the ON/OFF delays of every channel");
    if (_told.hold_back_while_lost(doing))
        return;
    // Every delay nobody read or typed, named in one message.
    QList<QWidget *> all;
    for (int i = 0; i < _on_edits.size() && i < _off_edits.size(); ++i)
        all << _on_edits[i] << _off_edits[i];
    if (const auto refusal = _fields.refusal(all)) {
        message_box::warning(this, channel_dialog::invalid_input_title(), *refusal);
        return;
    }
    QList<ChannelDelay> configs;
    for (int i = 0; i < _on_edits.size(); ++i) {
        const auto row = _parse_row_delays(i);
        if (!row)
            return;
        configs.append({row->first, row->second});
    }
    if (_held_back(doing))
        return;
    QList<int> rows;
    for (int i = 0; i < configs.size(); ++i)
        rows.append(i);
    _note_sent(rows);
    panel->request_alarm_delay_write(configs);
}

} // namespace orlune
