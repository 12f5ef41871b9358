#include "panels/common/analog_input_dialogs.h"

#include "core/float_text.h"
#include "core/message_box.h"
#include "core/scramble.h"
#include "panels/common/host_panel.h"
#include "panels/common/dialog_precheck.h"
#include "panels/common/master_mode_dialog.h"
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
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <limits>
#include <utility>

namespace orlune {

namespace {

// One look for the dialogs of the analog panels.
QString header_font_family() { return channel_dialog::font_family(); }

QString dialog_style()
{
    const PanelTheme &t = theme();
    return SL("QDialog { background-color: %1; color: %2; }"
              " QLabel { color: %3; }"
              " QPushButton { background-color: %4; color: white; border: none; border-radius: 4px;"
              " padding: 5px 14px; font-weight: bold; }"
              " QPushButton:pressed { background-color: #0f4c7d; }"
              " QLineEdit, QComboBox { background-color: white; border: 1px solid #b8c2cc; border-radius: 4px;"
              " padding: 2px 6px; }")
        .arg(t.BG_COLOR, t.TEXT_COLOR, t.TEXT_COLOR, t.ACCENT_COLOR);
}

QString column_header_style(const QString &accent) { return channel_dialog::column_header_style().arg(accent); }

QString reference_style(const QString &accent)
{
    return SL("QLabel { color: %1; border: 1px solid %2; border-radius: 4px; padding: 2px 8px; }").arg(accent, accent);
}

// The panel's name for channel n (1 first), else "CH n".
QString channel_name(const CalibrationHost *panel, int n)
{
    const QString name = panel ? panel->channel_display_name(n) : QString();
    return name.isEmpty() ? SL("CH %1").arg(n) : name;
}

// How a message names channel n (1 first): the panel's name, else "Channel n".
QString channel_in_message(const CalibrationHost *panel, int n)
{
    const QString name = panel ? panel->channel_display_name(n) : QString();
    return name.isEmpty() ? SL("Channel %1").arg(n) : name;
}

QString row_label_style(const QString &input, const QString &text)
{
    return SL("QLabel { background-color: %1; color: %2; border-radius: 4px; padding: 4px 8px; }").arg(input, text);
}

QFont header_font()
{
    QFont f(header_font_family(), 10);
    f.setWeight(QFont::Bold);
    return f;
}

QString warning_title() { return channel_dialog::invalid_input_title(); }

QString read_caption() { return channel_dialog::read_caption(); }
QString write_caption() { return ai::write_caption(); }

// Which rows hold the module's values; an empty list is a block not read yet.
template <class T>
QList<bool> rows_known(const QList<T> &values, int n)
{
    return cm::channels_known(values.isEmpty() ? std::nullopt : std::optional<QList<T>>(values), n);
}

} // namespace

// ===========================================================================
// DataTypeDialog

DataTypeDialog::Look DataTypeDialog::module_look(const QString &title)
{
    Look look;
    look.title = title;
    look.size = QSize(380, 220);
    look.with_cancel = true;
    return look;
}

DataTypeDialog::DataTypeDialog(QWidget *parent, bool is_float) : DataTypeDialog(parent, is_float, Look()) {}

DataTypeDialog::DataTypeDialog(QWidget *parent, bool is_float, const Look &look) : QDialog(parent)
{
    setWindowTitle(look.title.isEmpty() ? SL("Data type") : look.title);
    setModal(true);
    resize(look.size);
    use_float = is_float;
    const PanelTheme &t = theme();
    setStyleSheet(SL("QDialog { background-color: %1; color: %2; }"
                     " QRadioButton { font-size: 13px; }"
                     " QPushButton { padding: 5px 18px; font-weight: bold; }")
                      .arg(t.BG_COLOR, t.TEXT_COLOR));

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(16, 16, 16, 16);

    auto *heading = new QLabel(SL("Read the channel values as"), this);
    QFont f(header_font_family(), 11);
    f.setWeight(QFont::Bold);
    heading->setFont(f);
    layout->addWidget(heading);

    rb_int = new QRadioButton(SL("Integer (raw register value)"), this);
    rb_float = new QRadioButton(SL("Floating point (two registers per channel)"), this);
    rb_float->setChecked(is_float);
    rb_int->setChecked(!is_float);
    layout->addWidget(rb_int);
    layout->addWidget(rb_float);

    auto *note = new QLabel(SL("Changes how this program reads and shows the values; nothing is written to the module."),
                            this);
    note->setWordWrap(true);
    note->setStyleSheet(SL("QLabel { color: #52606d; font-size: 11px; font-style: italic; }"));
    layout->addWidget(note);
    layout->addStretch(1);

    button_row = new QHBoxLayout();
    apply_btn = new QPushButton(SL("Apply"), this);
    connect(apply_btn, &QPushButton::clicked, this, &DataTypeDialog::_apply);
    button_row->addWidget(apply_btn);
    if (look.with_cancel) {
        cancel_btn = new QPushButton(SL("Cancel"), this);
        connect(cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
        button_row->addWidget(cancel_btn);
    }
    layout->addLayout(button_row);
}

void DataTypeDialog::_apply()
{
    use_float = rb_float->isChecked();
    accept();
}

std::optional<bool> run_data_type_dialog(DataTypeDialog *dlg)
{
    if (!dlg)
        return std::nullopt;
    QPointer<DataTypeDialog> guard(dlg);
    QPointer<QWidget> parent(dlg->parentWidget());
    const int result = dlg->exec();
    if (!guard || !parent)
        return std::nullopt;
    const bool use_float = dlg->use_float;
    delete dlg;
    if (result != QDialog::Accepted)
        return std::nullopt;
    return use_float;
}

// ===========================================================================
// AiHostDialog

AiHostDialog::AiHostDialog(analog_input_panel *panel_, int write_op)
    : QDialog(panel_ ? panel_->host_widget() : nullptr), panel(panel_), _write_op(write_op)
{
    if (!panel)
        throw PanelLookupError(SL("The dialog needs a module panel."));
    if (_write_op != 0) {
        // Kept for the dialog's life: only the completion of a write this
        // dialog sent is taken, whether or not it is open. A failure is the
        // panel's to report, in its warning box, whether or not the dialog is
        // on screen; the line only stops saying the write is under way.
        panel->add_write_result_listener(this, [this](const int &op, const bool &ok, const QString &msg) {
            // The dialog's writes end in the order they were sent.
            if (op != _write_op || _writes_sent.isEmpty())
                return;
            const quint64 write = _writes_sent.takeFirst();
            _link.write_done(ok, msg);
            QStringList changed_since;
            if (ok) {
                // What the fields written still show of this write is the
                // module's now: the read-back that follows shows what the
                // module took. A field the user changed since it was sent
                // stays the user's.
                changed_since = _fields.write_taken(write);
                _written_then = true;
            } else {
                _fields.write_ended(write);
            }
            if (!_writes_sent.isEmpty()) {
                // A later Write is under way: the line tells it until its
                // own outcome (a failure of this one has the panel's box).
                if (_line_tells_progress)
                    _show_status(SL("Writing %1...").arg(_writing_what), true);
                else
                    _clear_status();
                return;
            }
            if (ok && _line_tells_success)
                _show_status(written_text(changed_since), true);
            else
                _clear_status();
        });
        // A detach drops the answer: the line must not say "Writing..." for good.
        panel->add_writes_gone_listener(this, [this](const AttachmentEnd &why) {
            if (_writes_sent.isEmpty())
                return;
            for (const quint64 write : std::exchange(_writes_sent, {}))
                _fields.write_ended(write);
            _module_change->say(cm::write_outcome_unknown_text(why));
        });
    }
    AiModuleChange::Dialog dialog;
    dialog.forget = [this] {
        _written_then = false;
        _forget_module_state();
    };
    dialog.listening = [this] { return _connected; };
    dialog.read = [this] {
        if (panel->panel_connected()) {
            _read_again();
        }
    };
    dialog.show = [this](const QString &text) { _show_status(text, false); };
    dialog.shown = [this] { return _status_lbl ? _status_lbl->text() : QString(); };
    dialog.clear = [this] { _clear_status(); };
    _module_change = std::make_unique<AiModuleChange>(_fields, std::move(dialog));
}

void AiHostDialog::_read_answered()
{
    _written_then = false;
    _read_waiting = false;
}

void AiHostDialog::_heard_no_answer(const QString &message)
{
    // One time-out says so and how to try again; a lost link says so in
    // the words every dialog uses. The write before stays written.
    const QString said = _link.unanswered(message);
    if (!_connected)
        return;
    _read_waiting = false;
    _show_status(std::exchange(_written_then, false) ? SL("Written to the module. %1").arg(said)
                                                     : _told.ahead_of(said),
                 false);
    _link.said();
}

QString AiHostDialog::_refusal_text(const QString &message)
{
    // A refusal is an answer: the read waits no more.
    _read_waiting = false;
    // The read-back of a write that went in: the write stands.
    if (std::exchange(_written_then, false))
        return written_then_refused_text(SL("Written to the module."), message);
    return _told.ahead_of(message);
}

void AiHostDialog::_link_words_gone()
{
    // An answer takes away the link's words; a Write held back stays told.
    if (_told.told())
        _show_status(_told.words(), false);
    else
        _clear_status();
}

void AiHostDialog::start_listening()
{
    _listener_ids = _listen();
    _listener_ids << panel->add_unanswered_listener(this, [this](const AiBlock &block, const QString &message) {
        if (!_shown_blocks().contains(block))
            return false;
        _heard_no_answer(message);
        return true;
    });
    _connected = true;
    _show_remembered_refusals();
    _read_waiting = true;
    _after_connect();
}

void AiHostDialog::_show_remembered_refusals()
{
    for (AiBlock block : _shown_blocks())
        if (const auto message = panel->block_refusal(block))
            _show_block_refused(block, *message);
}

void AiHostDialog::ensure_connected()
{
    if (_connected)
        return;
    // A new showing starts from unknown: what the last one read or the user
    // typed there is no reading of the module now (it may have changed
    // since, or refused the block meanwhile).
    _fields.forget_all();
    start_listening();
}

void AiHostDialog::closeEvent(QCloseEvent *event)
{
    _written_then = false;
    _read_waiting = false;
    // A new showing starts with a line of its own.
    _told.forget();
    if (_connected) {
        for (int id : std::as_const(_listener_ids)) {
            try {
                panel->remove_listener(id);
            } catch (...) {
            }
        }
        _listener_ids.clear();
        _after_disconnect();
        _connected = false;
    }
    QDialog::closeEvent(event);
}

QLabel *AiHostDialog::make_status_label()
{
    _status_lbl = new QLabel(this);
    _status_lbl->setAlignment(Qt::AlignCenter);
    _status_lbl->setWordWrap(true);
    // Nothing to say yet: the button row ends the dialog.
    _status_lbl->hide();
    // The line follows the window's link state: the loss the panel counts,
    // the return, no link, a reconnect under way.
    _link.follow(_status_lbl, [this](const QString &text) { _module_change->show_by_link_rule(text); });
    return _status_lbl;
}

void AiHostDialog::add_read_write_row(QVBoxLayout *outer, const std::function<void()> &read,
                                      std::function<void()> write, int spacing)
{
    auto *buttons = new QHBoxLayout();
    if (spacing >= 0)
        buttons->setSpacing(spacing);
    auto *read_btn = new QPushButton(read_caption(), this);
    auto *write_btn = new QPushButton(write_caption(), this);
    // A refusal may point to the Read button.
    _fields.set_read_button(true);
    connect(read_btn, &QPushButton::clicked, this, [this, read] {
        // Without a link nothing is sent. While the window re-opens the
        // link (or counts it lost) the line says so and when to try again,
        // as Write's does, on every dialog's line (one that tells no
        // progress of its own too); with no link at all, where the line
        // tells progress.
        if (!panel->panel_attached()) {
            if (!_fields.refuse_while_lost([this](const QString &words) {
                    _show_status(_told.ahead_of(words), false);
                    _link.said();
                }) &&
                _line_tells_progress)
                _show_status(link_refusal_words(_fields.panel(), this).text, false);
            return;
        }
        // Sent also while the link counts as lost: the answer, or its
        // silence, is how the user learns whether the module is back.
        // The user asks for the module's values: their entries give way to
        // what this read's answer carries. Its refusal (the block shown
        // unknown), its silence (heard by the fields) or the end of the
        // attachment leaves them the user's, also against the reads after
        // it (a reconnect's re-read): Write then sends what the user set.
        _fields.drop_user_entries();
        _written_then = false;
        _read_waiting = true;
        send_pressed_read(this, [&read] { read(); });
    });
    connect(write_btn, &QPushButton::clicked, this, std::move(write));
    buttons->addWidget(read_btn);
    buttons->addWidget(write_btn);
    outer->addLayout(buttons);
    outer->addWidget(make_status_label());
}

bool AiHostDialog::check_connected(const QString &what)
{
    // A modal dialog stands before the main window's Reconnect: while the
    // link counts as lost the line says what to do, whatever else it tells,
    // and nothing is sent. One time-out of a read holds nothing back. The
    // Write held back stays told as not sent ahead of the link's words,
    // which follow the link, until its next outcome.
    if (_told.hold_back_while_lost(SL("writing %1").arg(what)))
        return false;
    if (panel->panel_attached())
        return true;
    if (_line_tells_progress)
        _show_status(link_refusal_words(_fields.panel(), this).text, false);
    return false;
}

void AiHostDialog::_show_status(const QString &msg, bool ok)
{
    if (!_status_lbl)
        return;
    _module_change->line_replaced();
    _link.replaced();
    // Another message takes the line: a Write held back is told no more
    // where the message does not keep its words.
    _told.shown(msg);
    // The window's height before the line takes room: showing the line can
    // raise the window's minimum, and so its height, at once.
    const std::optional<int> rows_height =
        _status_lbl->isHidden() ? std::optional<int>(height()) : std::nullopt;
    _status_lbl->setStyleSheet(dialog_status_style(ok));
    _status_lbl->setText(msg);
    _status_lbl->setVisible(!msg.isEmpty());
    if (!msg.isEmpty())
        _fit_line(rows_height);
    else
        _give_back_line_height();
}

void AiHostDialog::_fit_line(std::optional<int> rows_height)
{
    // A window sized to its rows while the line was hidden grows to take
    // the line whole; the rows keep their height. A taller window has the
    // room already and stays as the user left it.
    QLayout *lay = layout();
    if (!lay)
        return;
    const int before = rows_height.value_or(height());
    const int need = lay->hasHeightForWidth() ? lay->totalHeightForWidth(width()) : lay->totalSizeHint().height();
    if (height() < need)
        resize(width(), need);
    if (!_height_before_line && height() > before)
        _height_before_line = before;
    if (_height_before_line)
        _height_for_line = height();
}

void AiHostDialog::_give_back_line_height()
{
    // The height the line took goes back with it, unless the user has
    // sized the window since.
    const std::optional<int> before = std::exchange(_height_before_line, std::nullopt);
    if (!before || height() != _height_for_line)
        return;
    // The window's minimum still counts the line until the layout runs
    // again, and would hold the window at the taller height.
    if (QLayout *lay = layout())
        lay->activate();
    resize(width(), *before);
}

void AiHostDialog::_clear_status()
{
    _told.forget();
    if (!_status_lbl)
        return;
    _module_change->line_replaced();
    _link.replaced();
    _status_lbl->clear();
    _status_lbl->setStyleSheet(QString());
    _status_lbl->hide();
    _give_back_line_height();
}

QString AiHostDialog::written_text(const QStringList &changed_since)
{
    if (changed_since.isEmpty())
        return SL("Written to the module.");
    QString names = ReadFields::joined_names(changed_since);
    if (!names.isEmpty())
        names[0] = names.at(0).toUpper();
    return (changed_since.size() == 1 ? SL("Written to the module. %1 changed since and is not written yet.")
                                      : SL("Written to the module. %1 changed since and are not written yet."))
        .arg(names);
}

void AiHostDialog::note_write_sent(const QString &what)
{
    // No read answered before this write ends shows over what it carries.
    _writes_sent.append(_fields.write_sent(_written_fields()));
    _writing_what = what;
    // What the line said belonged to the values before this write.
    if (_line_tells_progress)
        _show_status(SL("Writing %1...").arg(what), true);
    else
        _clear_status();
}

void AiHostDialog::refuse(const QString &text)
{
    _show_status(text, false);
    message_box::warning(this, warning_title(), text);
}

// ===========================================================================
// ChannelValuesDialog

ChannelValuesDialog::ChannelValuesDialog(analog_input_panel *panel_, int write_op) : AiHostDialog(panel_, write_op)
{
    _channel_count = cm::_panel_ai_len(*panel);
    setModal(true);
    setStyleSheet(dialog_style());
}

void ChannelValuesDialog::_build_ui(const Layout &lay)
{
    _line_tells_progress = lay.status_line;
    _line_tells_success = lay.status_line;
    setWindowTitle(lay.title);
    const PanelTheme &t = theme();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(14, 14, 14, 14);
    outer->setSpacing(10);
    outer->addWidget(new QLabel(lay.header, this));

    auto *grid = new QGridLayout();
    grid->setSpacing(12);
    grid->addWidget(new QLabel(lay.register_heading, this), 0, 0);
    grid->addWidget(new QLabel(lay.value_heading, this), 0, 1);
    for (int i = 0; i < _channel_count; ++i) {
        auto *ref = new QLabel(lay.row_references.value(i), this);
        ref->setAlignment(Qt::AlignCenter);
        ref->setStyleSheet(reference_style(t.ACCENT_COLOR));
        grid->addWidget(ref, i + 1, 0);

        auto *edit = new QLineEdit(this);
        edit->setAlignment(Qt::AlignCenter);
        if (lay.validator)
            edit->setValidator(lay.validator);
        grid->addWidget(edit, i + 1, 1);
        _value_edits.append(edit);
        _fields.add(edit, lay.field_name.arg(channel_name(panel, i + 1)));
    }
    outer->addLayout(grid);
    add_read_write_row(outer, [this] { _read(); }, [this] { _write_clicked(); });
}

void ChannelValuesDialog::_show_rows(const QStringList &texts, const QList<bool> &known,
                                     const QList<bool> &unreadable)
{
    _read_waiting = false;
    for (int i = 0; i < _channel_count && i < _value_edits.size(); ++i) {
        QLineEdit *edit = _value_edits[i];
        if (known.value(i, false)) {
            _fields.show_read(edit, texts.value(i));
            continue;
        }
        if (unreadable.value(i, false))
            _fields.show_unreadable(edit);
        else
            _fields.show_unknown(edit);
    }
    _values_shown();
}

void ChannelValuesDialog::_show_block_refused(AiBlock block, const QString &message)
{
    if (block != _block())
        return;
    _fields.show_all_unknown();
    _show_status(_refusal_text(message), false);
}

QList<QWidget *> ChannelValuesDialog::_written_fields() const
{
    QList<QWidget *> fields;
    for (QLineEdit *e : _value_edits)
        fields.append(e);
    return fields;
}

int ChannelValuesDialog::_listen_to_refusals()
{
    return panel->add_refusal_listener(this, [this](const AiBlock &block, const QString &message, CommFailureKind) {
        if (block != _block())
            return;
        // A refusal is the module's answer: the link is there.
        _heard_answer();
        _show_block_refused(block, message);
    });
}

AiHostDialog::WriteOutcome ChannelValuesDialog::_write_clicked()
{
    if (!check_connected(_block() == AiBlock::Offsets ? SL("the channel offsets") : SL("the channel gains")))
        return WriteOutcome::NotConnected;
    // The block is written whole: a row holding no value read from the
    // module nor entered would overwrite that channel with a default.
    QList<QWidget *> rows;
    for (QLineEdit *e : std::as_const(_value_edits))
        rows.append(e);
    if (const auto refusal = _fields.refusal(rows)) {
        refuse(*refusal);
        return WriteOutcome::Refused;
    }
    QStringList texts;
    for (QLineEdit *e : std::as_const(_value_edits))
        texts.append(e->text());
    if (const auto error = _check_and_store(texts)) {
        refuse(*error);
        return WriteOutcome::Refused;
    }
    _send_stored();
    return WriteOutcome::Sent;
}

// ===========================================================================
// OffsetConfigDialog

OffsetConfigDialog::OffsetConfigDialog(analog_input_panel *parent_panel, bool status_line)
    : ChannelValuesDialog(parent_panel, ai::OpWriteOffsets)
{
    const int first = HOLDING_REF_BASE + cm::_panel_addr(*panel, cm::REG_AI_OFFSET_START());
    const int last = first + _channel_count - 1;
    resize(420, 280);
    Layout lay;
    lay.title = SL("Channel offsets (HR %1-%2)").arg(first).arg(last);
    lay.header = SL("Offset registers %1 to %2, one signed value per channel").arg(first).arg(last);
    lay.register_heading = SL("Register");
    lay.value_heading = SL("Offset");
    for (int i = 0; i < _channel_count; ++i)
        lay.row_references.append(QString::number(first + i));
    // Only whole numbers in the registers' signed range can be typed.
    lay.validator = new QIntValidator(ai::LIMIT_MIN, ai::LIMIT_MAX, this);
    lay.field_name = SL("the offset of %1");
    lay.status_line = status_line;
    _build_ui(lay);
    _apply_current_offsets(panel->holding_offsets());
    start_listening();
}

QList<int> OffsetConfigDialog::_listen()
{
    return {panel->add_offsets_listener(this,
                                        [this](const QList<int> &v) {
                                            _heard_answer();
                                            _apply_current_offsets(v);
                                        }),
            _listen_to_refusals()};
}

void OffsetConfigDialog::_read() { panel->request_holding_refresh(); }

void OffsetConfigDialog::_apply_current_offsets(const QList<int> &signed_offsets)
{
    // Rows the list covers hold the module's values; a shorter list leaves
    // the rest unknown.
    const QList<bool> known = rows_known(signed_offsets, _channel_count);
    QStringList texts;
    for (int i = 0; i < _channel_count; ++i)
        texts.append(i < signed_offsets.size() ? QString::number(signed_offsets[i]) : QString());
    _show_rows(texts, known);
}

std::optional<QString> OffsetConfigDialog::_check_and_store(const QStringList &texts)
{
    QList<int> values;
    for (int i = 0; i < _channel_count; ++i) {
        const auto v = parse_decimal_int(texts.value(i));
        if (!v || *v < ai::LIMIT_MIN || *v > ai::LIMIT_MAX)
            return SL("Channel %1: the offset must be a whole number from %2 to %3.")
                .arg(i + 1)
                .arg(ai::LIMIT_MIN)
                .arg(ai::LIMIT_MAX);
        values.append(static_cast<int>(*v));
    }
    _to_send = values;
    return std::nullopt;
}

void OffsetConfigDialog::_send_stored()
{
    note_write_sent(SL("offsets"));
    panel->request_holding_write(_to_send);
}

// ===========================================================================
// GainConfigDialog

GainConfigDialog::GainConfigDialog(analog_input_panel *parent_panel, bool status_line)
    : ChannelValuesDialog(parent_panel, ai::OpWriteGains)
{
    const int first = HOLDING_REF_BASE + cm::_panel_addr(*panel, cm::REG_AI_GAIN_START());
    const int last = first + 2 * _channel_count - 1;
    resize(440, 280);
    Layout lay;
    lay.title = SL("Channel gains (HR %1-%2)").arg(first).arg(last);
    lay.header = SL("Gain registers %1 to %2, one float per two registers").arg(first).arg(last);
    lay.register_heading = SL("Register");
    lay.value_heading = SL("Gain");
    for (int i = 0; i < _channel_count; ++i)
        lay.row_references.append(SL("%1/%2").arg(first + 2 * i).arg(first + 2 * i + 1));
    lay.validator = new FixedFloatValidator(this);
    lay.field_name = SL("the gain of %1");
    lay.status_line = status_line;
    _build_ui(lay);
    _apply_current_gains(panel->gain_values());
    start_listening();
}

QList<int> GainConfigDialog::_listen()
{
    return {panel->add_gains_listener(this,
                                      [this](const QList<double> &v) {
                                          _heard_answer();
                                          _apply_current_gains(v);
                                      }),
            _listen_to_refusals()};
}

void GainConfigDialog::_read() { panel->request_gain_refresh(); }

void GainConfigDialog::_apply_current_gains(const QList<double> &gain_values)
{
    const QList<bool> known = rows_known(gain_values, _channel_count);
    QStringList texts;
    QList<bool> unreadable;
    for (int i = 0; i < _channel_count; ++i) {
        const bool carried = i < gain_values.size();
        const double v = carried ? gain_values[i] : 0.0;
        // A pair that did not decode shows empty ("unreadable"), never as 0.
        unreadable.append(carried && !std::isfinite(v));
        if (!carried || !std::isfinite(v))
            texts.append(QString());
        else
            texts.append(_gain_text ? _gain_text(v) : cm::format_float_text(v, cm::CM_GAIN_TOTAL_DIGITS));
    }
    _show_rows(texts, known, unreadable);
}

std::optional<QString> GainConfigDialog::_check_and_store(const QStringList &texts)
{
    QList<double> values;
    for (int i = 0; i < _channel_count; ++i) {
        const QString text = texts.value(i).trimmed();
        // Plain decimal text only, as the editor admits; no exponent forms.
        const bool plain = !text.contains(QLatin1Char('e'), Qt::CaseInsensitive);
        const auto v = plain ? parse_decimal_float(text) : std::nullopt;
        if (!v || std::fabs(*v) > ai::GAIN_LIMIT)
            return SL("Channel %1: the gain must be a number from %2 to %3.")
                .arg(i + 1)
                .arg(-ai::GAIN_LIMIT, 0, 'f', 1)
                .arg(ai::GAIN_LIMIT, 0, 'f', 1);
        values.append(*v);
    }
    _to_send = values;
    return std::nullopt;
}

void GainConfigDialog::_send_stored()
{
    note_write_sent(SL("gains"));
    panel->request_gain_write(_to_send);
}

// ===========================================================================
// AlarmConfigDialog

QStringList AlarmConfigDialog::mode_names()
{
    return {SL("Off"), SL("Below minimum"), SL("Above maximum"), SL("Outside min-max"), SL("Inside min-max")};
}

QStringList AlarmConfigDialog::output_names()
{
    return {SL("None"), SL("Relay 1"), SL("Relay 2"), SL("Relay 3"), SL("Relay 4")};
}

AlarmConfigDialog::Options AlarmConfigDialog::shared_options()
{
    Options o;
    o.entry_range = {-SHARED_LIMIT, SHARED_LIMIT};
    return o;
}

AlarmConfigDialog::AlarmConfigDialog(analog_input_panel *parent_panel)
    : AlarmConfigDialog(parent_panel, shared_options())
{
}

AlarmConfigDialog::AlarmConfigDialog(analog_input_panel *parent_panel, Options options)
    : AiHostDialog(parent_panel, ai::OpWriteAlarmConfig), _options(options)
{
    // No alarm dialog has a status line of its own: the alarm settings the
    // module holds after a write come back into the rows, and a failed write
    // is the panel's box. The line says only what the rule of unread fields
    // and the end of an attachment need.
    _line_tells_success = false;
    _line_tells_progress = false;
    _options.channels = std::max(1, _options.channels);
    setWindowTitle(_options.title.isEmpty() ? SL("Alarm configuration") : _options.title);
    setModal(true);
    resize(_options.size.isValid() ? _options.size : QSize(780, 340));
    setStyleSheet(dialog_style());
    _row_output = QList<int>(_options.channels, 0);
    _build_ui();
    start_listening();
}

void AlarmConfigDialog::_build_ui()
{
    const PanelTheme &t = theme();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(14, 14, 14, 14);
    outer->setSpacing(_options.row_spacing);
    auto *hint = new QLabel(SL("For each channel choose when its alarm is raised and between which limits "
                               "(in the module's register units)%1. Write sends all channels.")
                                .arg(_options.with_output ? SL(", and which relay it drives") : QString()),
                            this);
    hint->setWordWrap(true);
    outer->addWidget(hint);

    auto *grid = new QGridLayout();
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(_options.row_spacing);
    QStringList headers = {SL("Channel"), SL("Alarm mode"), SL("Minimum"), SL("Maximum")};
    if (_options.with_output)
        headers.append(SL("Output"));
    for (int col = 0; col < headers.size(); ++col)
        grid->addWidget(make_column_heading(headers[col], this), 0, col);
    // One validator for every limit field, over the module's entry range;
    // a channel's own narrower range is checked by Write.
    auto *validator = new QIntValidator(_options.entry_range.first, _options.entry_range.second, this);
    const QStringList modes = mode_names();
    const QStringList outputs = output_names();
    for (int i = 0; i < _options.channels; ++i) {
        const int row = i + 1;
        const QString name = _options.row_names.value(i);
        auto *caption = new QLabel(name.isEmpty() ? channel_name(panel, i + 1) : name, this);
        caption->setAlignment(Qt::AlignCenter);
        caption->setStyleSheet(row_label_style(t.INPUT_COLOR, t.TEXT_COLOR));
        grid->addWidget(caption, row, 0);
        const QString channel = channel_name(panel, i + 1);

        auto *mode = new QComboBox(this);
        for (int m = 0; m < modes.size(); ++m)
            mode->addItem(modes[m], m);
        grid->addWidget(mode, row, 1);
        _mode_combos.append(mode);
        _fields.add(mode, SL("the alarm mode of %1").arg(channel));

        for (auto *list : {&_min_edits, &_max_edits}) {
            auto *edit = new QLineEdit(this);
            edit->setAlignment(Qt::AlignCenter);
            edit->setValidator(validator);
            grid->addWidget(edit, row, list == &_min_edits ? 2 : 3);
            list->append(edit);
            _fields.add(edit, (list == &_min_edits ? SL("the lower limit of %1") : SL("the upper limit of %1"))
                                  .arg(channel));
        }

        if (_options.with_output) {
            auto *output = new QComboBox(this);
            for (int o = 0; o < outputs.size(); ++o)
                output->addItem(outputs[o], o);
            grid->addWidget(output, row, 4);
            _output_combos.append(output);
            _fields.add(output, SL("the output of %1").arg(channel));
        }
    }
    outer->addLayout(grid);
    add_read_write_row(
        outer, [this] { panel->request_alarm_config_refresh(); }, [this] { _write_clicked(); }, 10);
    if (_options.stretch_below_buttons)
        outer->addStretch(1);
}

QList<int> AlarmConfigDialog::_listen()
{
    return {panel->add_alarm_config_listener(this,
                                             [this](const QList<AlarmChannelConfig> &c) {
                                                 _heard_answer();
                                                 _apply_config(c);
                                             }),
            panel->add_refusal_listener(this, [this](const AiBlock &block, const QString &message, CommFailureKind) {
                if (block != AiBlock::AlarmConfig)
                    return;
                // A refusal is the module's answer: the link is there.
                _heard_answer();
                _show_config_refused(message);
            })};
}

void AlarmConfigDialog::_show_config_refused(const QString &message)
{
    _fields.show_all_unknown();
    _refusal_shown = true;
    _show_status(_refusal_text(message), false);
}

void AlarmConfigDialog::_show_block_refused(AiBlock block, const QString &message)
{
    if (block == AiBlock::AlarmConfig)
        _show_config_refused(message);
}

void AlarmConfigDialog::_after_connect() { panel->request_alarm_config_refresh(); }

void AlarmConfigDialog::_after_disconnect()
{
    // Closed, not only hidden: what the line said (a write's outcome, the
    // note of a change of module) belongs to this showing; the next one
    // starts empty and reads anew.
    _clear_status();
}

void AlarmConfigDialog::_forget_module_state()
{
    // The outputs kept for a hidden column were the earlier module's.
    _row_output = QList<int>(_options.channels, 0);
    _refusal_shown = false;
}

void AlarmConfigDialog::showEvent(QShowEvent *event)
{
    // An outcome on the line belongs to the earlier showing, perhaps to an
    // earlier link; the window coming back from the task bar keeps it. A
    // refusal the panel still holds is this showing's too, and so is the
    // note of a change of module made while the dialog was hidden, as long
    // as its rows wait for the new module's values.
    if (!event->spontaneous()) {
        if (!_module_note_waits())
            _clear_status();
        _show_remembered_refusals();
    }
    AiHostDialog::showEvent(event);
}

QList<QWidget *> AlarmConfigDialog::_sent_fields() const
{
    QList<QWidget *> fields;
    for (int i = 0; i < _options.channels; ++i) {
        fields << _mode_combos[i] << _min_edits[i] << _max_edits[i];
        if (_options.with_output)
            fields << _output_combos[i];
    }
    return fields;
}

void AlarmConfigDialog::_apply_config(const QList<AlarmChannelConfig> &configs)
{
    if (configs.isEmpty())
        return;
    _read_answered();
    // Read again after a refusal: the line no longer speaks for the rows.
    if (std::exchange(_refusal_shown, false))
        _clear_status();
    for (int i = 0; i < _options.channels; ++i) {
        if (i >= configs.size()) {
            // A row the module's answer did not cover: its settings are not known.
            QList<QWidget *> row = {_mode_combos[i], _min_edits[i], _max_edits[i]};
            if (_options.with_output)
                row << _output_combos[i];
            _fields.show_unknown(row);
            continue;
        }
        const AlarmChannelConfig &c = configs[i];
        // A mode or output the list does not offer stays unknown, never
        // shown as (and written back as) another one.
        _fields.show_read(_mode_combos[i], c.alarm_mode);
        _fields.show_read(_min_edits[i], QString::number(c.alarm_min));
        _fields.show_read(_max_edits[i], QString::number(c.alarm_max));
        if (_options.with_output)
            _fields.show_read(_output_combos[i], c.output);
        _row_output[i] = c.output;
    }
    _values_shown();
}

AiHostDialog::WriteOutcome AlarmConfigDialog::_write_clicked()
{
    if (!check_connected(SL("the alarm configuration")))
        return WriteOutcome::NotConnected;
    // Nothing goes out while a field the write sends holds neither the
    // module's value nor the user's.
    if (const auto refusal = _fields.refusal(_sent_fields())) {
        refuse(*refusal);
        return WriteOutcome::Refused;
    }
    QList<AlarmChannelConfig> configs;
    for (int i = 0; i < _options.channels; ++i) {
        // A limit the module gave and the user emptied counts as 0.
        auto limit = [](const QLineEdit *e) -> std::optional<int> {
            QString text = e->text().trimmed();
            if (text.isEmpty())
                text = SL("0");
            const auto v = parse_decimal_int(text);
            if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
                return std::nullopt;
            return static_cast<int>(*v);
        };
        const auto lo = limit(_min_edits[i]);
        const auto hi = limit(_max_edits[i]);
        if (!lo || !hi) {
            refuse(SL("%1: the alarm limits must be whole numbers.").arg(channel_in_message(panel, i + 1)));
            return WriteOutcome::Refused;
        }
        // The channel's own range where the module has one, else the entry
        // range; the message says which limit is off.
        const auto [low, high] = i < _options.limits.size() ? _options.limits[i] : _options.entry_range;
        if (*lo < low || *lo > high) {
            refuse(SL("%1: the lower limit must lie from %2 to %3.").arg(channel_in_message(panel, i + 1)).arg(low).arg(high));
            return WriteOutcome::Refused;
        }
        if (*hi < low || *hi > high) {
            refuse(SL("%1: the upper limit must lie from %2 to %3.").arg(channel_in_message(panel, i + 1)).arg(low).arg(high));
            return WriteOutcome::Refused;
        }
        AlarmChannelConfig c;
        c.alarm_mode = _mode_combos[i]->currentData().toInt();
        c.alarm_min = *lo;
        c.alarm_max = *hi;
        c.output = _options.with_output ? _output_combos[i]->currentData().toInt() : _row_output[i];
        configs.append(c);
    }
    // Out-of-range limits are refused here with the channel named, before
    // anything is sent, rather than failing part-way in the module.
    if (const auto error = check_alarm_configs(configs)) {
        refuse(*error);
        return WriteOutcome::Refused;
    }
    note_write_sent(SL("the alarm configuration"));
    panel->request_alarm_config_write(configs);
    return WriteOutcome::Sent;
}

// ===========================================================================
// AiLatchedAlarmStatusDialog

namespace {

LatchedTableDialog::Look latched_alarm_look()
{
    LatchedTableDialog::Look look;
    look.title = SL("Latched alarms (DI %1-%2) and alarm counters (IR %3-%4)");
    look.summary = SL("Latched states DI %1-%2   Counters IR %3-%4   Reset coils %5-%6");
    look.channel_heading = SL("Channel");
    look.channel_label = SL("%1  (DI %2)");
    look.active_text = SL("LATCHED");
    look.inactive_text = SL("Not latched");
    look.reset_object_name = SL("aiAlarmCounterReset");
    look.channel_cell_style = row_label_style(SL("%1"), SL("%2"));
    look.spacing = 8;
    look.summary_gap = 2;
    look.grid_vertical_spacing = 8;
    look.fixed_width = 700;
    return look;
}

analog_input_panel *latched_alarm_host(analog_input_panel *panel)
{
    if (!panel)
        throw PanelLookupError(SL("The latched alarm dialog needs a module panel."));
    return panel;
}

LatchedTableDialog::Blocks latched_alarm_blocks(analog_input_panel *panel)
{
    const analog_input_panel &p = *latched_alarm_host(panel);
    return {cm::_panel_addr(p, ai::DI_AI_ALARM_LATCH_STATUS_ADDR()), cm::_panel_addr(p, ai::AI_ALARM_COUNTER_ADDR()),
            cm::_panel_addr(p, ai::AI_ALARM_COUNTER_RESET_COIL_ADDR())};
}

} // namespace

AiLatchedAlarmStatusDialog::AiLatchedAlarmStatusDialog(analog_input_panel *parent_panel)
    : LatchedTableDialog(latched_alarm_host(parent_panel)->host_widget(), latched_alarm_look(),
                         cm::_panel_ai_len(*latched_alarm_host(parent_panel)), latched_alarm_blocks(parent_panel)),
      panel(parent_panel)
{
    start();
}

QString AiLatchedAlarmStatusDialog::channel_name(int i) const { return orlune::channel_name(panel, i + 1); }

QList<int> AiLatchedAlarmStatusDialog::listen()
{
    return {panel->add_latched_status_listener(this, [this](const QList<bool> &b) { _apply_states(b); }),
            panel->add_alarm_counters_listener(this, [this](const QList<int> &c) { _apply_counters(c); }),
            panel->add_refusal_listener(this, [this](const AiBlock &block, const QString &message, CommFailureKind) {
                if (block == AiBlock::LatchedAlarms)
                    _show_states_refused(message);
                else if (block == AiBlock::AlarmCounters)
                    _show_counters_refused(message);
            }),
            panel->add_unanswered_listener(this, [this](const AiBlock &block, const QString &message) {
                if (block != AiBlock::LatchedAlarms && block != AiBlock::AlarmCounters)
                    return false;
                _read_unanswered(message, block == AiBlock::AlarmCounters);
                return true;
            })};
}

void AiLatchedAlarmStatusDialog::unlisten(const QList<int> &ids)
{
    for (int id : ids)
        panel->remove_listener(id);
}

void AiLatchedAlarmStatusDialog::read_once()
{
    const analog_input_panel::LatchedDialogReads own(*panel);
    panel->request_ai_alarm_latched_status_refresh();
    panel->request_ai_alarm_counter_refresh();
}

void AiLatchedAlarmStatusDialog::read_at_return(bool states, bool counters)
{
    const analog_input_panel::LatchedDialogReads own(*panel);
    if (states)
        panel->request_ai_alarm_latched_status_refresh();
    if (counters)
        panel->request_ai_alarm_counter_refresh();
}

bool AiLatchedAlarmStatusDialog::send_timed_counter_read()
{
    if (!panel->panel_connected())
        return false;
    const analog_input_panel::LatchedDialogReads own(*panel);
    panel->request_ai_alarm_counter_refresh();
    return true;
}

std::function<void()> AiLatchedAlarmStatusDialog::counter_reader() const
{
    analog_input_panel *p = panel;
    // The counters' timed re-read rests while the link is down; a Read
    // pressed there still goes out (read_once).
    return [p] {
        if (!p->panel_connected())
            return;
        const analog_input_panel::LatchedDialogReads own(*p);
        p->request_ai_alarm_counter_refresh();
    };
}

} // namespace orlune
