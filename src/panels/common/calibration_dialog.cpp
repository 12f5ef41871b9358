#include "panels/common/calibration_dialog.h"

#include <utility>

#include "panels/common/panel_common.h"

#include "core/float_text.h"
#include "panels/common/analog_input_panel.h"
#include "core/scramble.h"
#include "panels/common/calibration_calculator_tabs.h"
#include "panels/common/dialog_precheck.h"
#include "panels/common/link_words.h"
#include "panels/common/master_mode_dialog.h"
#include "panels/common/panel_cm_multifuction.h"
#include "panels/common/panel_helpers.h"
#include "panels/common/panel_worker_base.h"
#include "core/register_refs.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHash>
#include <QFrame>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cfloat>
#include <cmath>

namespace orlune {

namespace {

constexpr int OFFSET_MIN = -32768;
constexpr int OFFSET_MAX = 32767;
// Smallest magnitude of a denominator, raw span or min/max gain that counts as non-zero.
constexpr double MIN_MAGNITUDE = 1e-12;
constexpr int STATUS_CLEAR_MS = 4000;

// The three panel colours the dialog's style sheets are filled with.
struct CalibrationColours {
    QString bg, text, accent;
};

CalibrationColours calibration_colours()
{
    const PanelTheme &t = theme();
    return {t.BG_COLOR, t.TEXT_COLOR, t.ACCENT_COLOR};
}

QString int_part_text(double v) { return format_fixed_significant(std::trunc(v), 0); }

bool offset_in_range(qint64 v) { return v >= OFFSET_MIN && v <= OFFSET_MAX; }

// The single-point calculator's inputs do not read as numbers.
QString single_point_input_text() { return SL("Enter a number for the offset and for the engineering value."); }

// Raw value `raw` plus the offset is zero: the single-point formula gives
// no gain; with `channel` (1 first) the words name the channel it failed on.
QString zero_denominator_text(double raw, int channel = 0)
{
    if (channel > 0)
        return SL("Channel %1: raw value %2 plus the offset is zero: no gain can be computed.")
            .arg(channel)
            .arg(int_part_text(raw));
    return SL("Raw value %1 plus the offset is zero: no gain can be computed.").arg(int_part_text(raw));
}

// A gain travels as a 32-bit float in its register pair.
std::optional<double> read_gain(const QString &text)
{
    const auto g = parse_decimal_float(text);
    if (!g || std::fabs(*g) > double(FLT_MAX))
        return std::nullopt;
    return g;
}

std::optional<int> read_offset(const QString &text)
{
    const auto v = parse_decimal_int(text);
    if (!v || !offset_in_range(*v))
        return std::nullopt;
    return static_cast<int>(*v);
}

// An answer's channels, and beyond its end those known before: a short
// answer tells nothing new of the channels it did not carry.
template <class T>
QList<T> carried_over(const QList<T> &answer, const std::optional<QList<T>> &known)
{
    QList<T> out = answer;
    if (known)
        for (qsizetype i = answer.size(); i < known->size(); ++i)
            out.append(known->at(i));
    return out;
}

// Whether a block's failure of kind InvalidAnswer is an answer the module
// gave that cannot be used at all (corrupt, of another transaction or
// function, with more values than asked) rather than one that stopped
// short. The kind is the same for both; the worker tells them apart only
// as it words them: an unusable answer in read_failure_text's form, a
// short one as a read that failed (that read's refusal). The form is taken
// from the worker's own wording, so the two cannot drift apart.
bool tells_unusable_answer(const QString &message)
{
    struct Form {
        QString head, verdict;
    };
    static const Form form = [] {
        const QString what = QStringLiteral("\x01");
        const QString reason = QStringLiteral("\x02");
        const QString text = PanelWorkerBase::read_failure_text(ModbusResult::bad_response(reason), what);
        const qsizetype at_what = text.indexOf(what);
        const qsizetype at_reason = text.indexOf(reason, at_what + 1);
        return Form{text.left(at_what), text.mid(at_what + 1, at_reason - at_what - 1)};
    }();
    return message.startsWith(form.head) && message.indexOf(form.verdict, form.head.size()) >= 0;
}

// A field that showed a value nothing confirms now: unknown, as a field
// never read, unless the user set it (ReadFields' unreadable field, in the
// words of an unknown one).
void show_not_known(ReadFields &fields, QLineEdit *edit)
{
    fields.show_unreadable(edit);
    if (!fields.set_by_user(edit))
        edit->setPlaceholderText(ReadFields::unknown_placeholder());
}

// `text` to follow "Then" in mid-sentence.
QString mid_sentence(const QString &text)
{
    return text.isEmpty() ? text : text.left(1).toLower() + text.mid(1);
}

} // namespace

QString CalibrationConfigDialog::channel_label_text(int channel_number) { return SL("CH %1").arg(channel_number); }

QString CalibrationConfigDialog::channel_name(int channel_number) const
{
    const QString name = panel->channel_display_name(channel_number);
    return name.isEmpty() ? channel_label_text(channel_number) : name;
}

CalibrationConfigDialog::CalibrationConfigDialog(CalibrationHost *parent_panel)
    : QDialog(parent_panel ? parent_panel->host_widget() : nullptr), panel(parent_panel)
{
    if (!panel)
        throw PanelLookupError(SL("The calibration dialog needs a module panel."));

    _connected = false;
    _offset_edits.clear();
    _gain_edits.clear();
    _channel_count = cm::_panel_ai_len(*panel);

    _calc_raw_value = panel->calibration_raw_value().value_or(cm::CM_MAX_RAW_FOR_GAIN_CALC);
    // The calculator offers an offset only where the module gave one (or
    // the module's panel has its own starting offset): a 0 shown for an
    // offset nobody read would be written as if it were the module's.
    _calc_offset_known = false;
    _calc_default_offset = 0;
    if (const auto ov = panel->calibration_default_offset()) {
        _calc_default_offset = *ov;
        _calc_offset_known = true;
    } else if (const auto cur = panel->current_offsets(); cur && !cur->isEmpty()) {
        _calc_default_offset = cur->first();
        _calc_offset_known = true;
    }
    _calc_default_engineering =
        panel->calibration_default_engineering().value_or(cm::CM_GAIN_CALC_DEFAULT_ENGINEERING);

    _cal_write_pending = 0;
    _cal_write_failed = false;
    _cal_write_error.clear();
    _cal_write_went_out = false;

    setWindowTitle(SL("Offset and gain calibration"));
    setModal(false);
    resize(1050, 560);
    const CalibrationColours c = calibration_colours();
    setStyleSheet(SL("QDialog { background-color: %1; color: %2; }"
                     " QLabel { color: %3; }"
                     " QPushButton { background-color: %4; color: white; border: none; border-radius: 4px;"
                     " padding: 4px 10px; font-weight: bold; }"
                     " QPushButton:pressed { background-color: #0f4c7d; }"
                     " QLineEdit { background-color: white; border: 1px solid #b8c2cc; border-radius: 4px; padding: 2px 6px; }"
                     " QComboBox { background-color: white; border: 1px solid #b8c2cc; border-radius: 4px; padding: 2px 6px; }")
                      .arg(c.bg, c.text, c.text, c.accent));

    _build_ui();
    AiModuleChange::Dialog dialog;
    dialog.forget = [this] {
        // What went in went in: the take clears what was read or entered,
        // never the outcome the line told of a write.
        const bool told = !_written_text.isEmpty() && !_status_lbl.isNull() &&
                          _status_lbl->text().contains(_written_text);
        _written_before_take = told ? _written_text : QString();
        _forget_module_state();
    };
    dialog.listening = [this] { return _connected; };
    dialog.read = [this] {
        if (panel->panel_connected())
            _read_once();
    };
    dialog.show = [this](const QString &text) {
        const bool beside = !_written_before_take.isEmpty() && !text.contains(_written_before_take);
        _show_status(beside ? SL("%1 %2").arg(_written_before_take, text) : text, false);
    };
    dialog.shown = [this] { return _status_lbl.isNull() ? QString() : _status_lbl->text(); };
    dialog.clear = [this] {
        // The new module's values are shown: the note goes, the write's
        // outcome stays told.
        if (!_written_before_take.isEmpty())
            _show_status(_written_before_take, true);
        else
            _clear();
    };
    // The offsets and the gains make up the values shown.
    _module_change = std::make_unique<AiModuleChange>(_fields, std::move(dialog), 2);
    _start_showing();
}

void CalibrationConfigDialog::_start_showing()
{
    // A block the panel has not read stays unknown (no zeros, no unity
    // gains the module may not hold) until the read below answers.
    const auto offsets = panel->current_offsets();
    if (offsets)
        _apply_current_offsets(*offsets);
    const auto gains = panel->current_gains();
    if (gains)
        _apply_current_gains(*gains);
    // What the panel read before, until this showing hears the module.
    _offsets_from_panel = offsets.has_value();
    _gains_from_panel = gains.has_value();

    _take_module_values_from_panel();
    _connect_host();
    _connected = true;
    _show_remembered_refusals();
    _read_once();
}

void CalibrationConfigDialog::_show_remembered_refusals()
{
    // Only an analog-input panel keeps its refusals.
    const auto *ai = dynamic_cast<const analog_input_panel *>(panel);
    if (!ai)
        return;
    for (AiBlock block : {AiBlock::Offsets, AiBlock::Gains})
        if (const auto refusal = ai->refused_block(block))
            _show_block_refused(block, refusal->message, refusal->kind);
}

void CalibrationConfigDialog::_sending_both_blocks()
{
    // Both blocks go whole: what the fields show is what is sent, no longer
    // what the panel read before the showing.
    _offsets_from_panel = false;
    _gains_from_panel = false;
}

void CalibrationConfigDialog::_take_module_values_from_panel()
{
    _module_offsets = panel->current_offsets();
    _module_gains = panel->current_gains();
}

// The panel may already be half destroyed when its child dialog goes, so the
// destructor leaves it alone; the listeners die with this object's pointer.
CalibrationConfigDialog::~CalibrationConfigDialog() = default;

void CalibrationConfigDialog::_connect_host()
{
    _offsets_listener_id = panel->add_offsets_listener(this, [this](const QList<int> &v) {
        _heard_answer();
        _offsets_from_panel = false;
        if (_cal_write_pending == 0)
            _module_offsets = carried_over(v, _module_offsets);
        _offsets_refused.clear();
        _apply_current_offsets(v);
        _offer_calculator_offset(v);
        _module_change->block_shown();
    });
    _gains_listener_id = panel->add_gains_listener(this, [this](const QList<double> &v) {
        _heard_answer();
        _gains_from_panel = false;
        if (_cal_write_pending == 0)
            _module_gains = carried_over(v, _module_gains);
        _gains_refused.clear();
        _apply_current_gains(v);
        _module_change->block_shown();
    });
    _refusal_listener_id = panel->add_refusal_listener(
        this, [this](const AiBlock &block, const QString &message, CommFailureKind kind) {
            if (block != AiBlock::Offsets && block != AiBlock::Gains)
                return;
            // A refusal is the module's answer: the link is there.
            _heard_answer();
            _show_block_refused(block, message, kind);
        });
    // Only an analog-input panel tells of reads that went unanswered.
    if (auto *ai = dynamic_cast<analog_input_panel *>(panel))
        _unanswered_listener_id = ai->add_unanswered_listener(this, [this](const AiBlock &block, const QString &message) {
            if (block != AiBlock::Offsets && block != AiBlock::Gains)
                return false;
            _heard_no_answer(message);
            return true;
        });
}

void CalibrationConfigDialog::_heard_no_answer(const QString &message)
{
    // The offsets and the gains are read one after the other: one line for
    // both when neither answers.
    const QString told = _link.unanswered(message);
    if (_line_tells_write()) {
        // The read tells nothing of the write: what the line says of it
        // stays, with the read's silence beside it, or the link's state
        // once the link counts as lost (the write went out: none of the
        // words for a request held back).
        const QString rest = without_link_state(_status_lbl->text(), true);
        _show_status(_fields.link_refuses() ? _fields.link_line_now(rest)
                                            : SL("%1 %2").arg(as_sentence(rest), told),
                     false);
    } else {
        _show_status(told, false);
    }
    _link.said();
}

void CalibrationConfigDialog::_tell_write(const QString &text, WriteWentOut went_out)
{
    // The link's state as it stands now beside it: the loss may have been
    // declared while the write was under way.
    _show_status(_told.tell(text, went_out), false);
    if (_status_lbl && says_link_state(_status_lbl->text()))
        _link.said();
}

bool CalibrationConfigDialog::_line_tells_write() const { return _told.on(_status_lbl); }

void CalibrationConfigDialog::_link_words_answered()
{
    if (!_line_tells_write()) {
        _clear();
        return;
    }
    // An answer tells nothing of the write either: only the link's words go.
    _status_lbl->setText(without_link_state(_status_lbl->text(), true));
}

void CalibrationConfigDialog::_show_block_refused(AiBlock block, const QString &message, CommFailureKind kind)
{
    const bool offsets = block == AiBlock::Offsets;
    if (!offsets && block != AiBlock::Gains)
        return;
    // What the module gave or took in this showing stays known: a refused
    // re-read tells nothing new of it (ReadFields keeps the fields so, and
    // a write of some channels still fills the others from it).
    (offsets ? _offsets_refused : _gains_refused) = message;
    // A short answer is this read's refusal: the module is the one that
    // gave the whole block before, so what that read gave stays known.
    const bool invalid = kind == CommFailureKind::InvalidAnswer && tells_unusable_answer(message);
    // The values the showing opened with were the panel's, read before. An
    // answer that cannot be used (of another transaction, with more values
    // than asked) leaves in doubt that the module holds them still: they
    // are not shown, nor sent for channels a write does not name, as the
    // module's.
    bool &from_panel = offsets ? _offsets_from_panel : _gains_from_panel;
    const bool drop_panel_values = invalid && from_panel;
    if (drop_panel_values)
        from_panel = false;
    if (drop_panel_values && _cal_write_pending == 0) {
        if (offsets)
            _module_offsets.reset();
        else
            _module_gains.reset();
    }
    // A field never read shows unknown; a field the user set keeps the
    // user's value; a held row keeps what a refused write of it asked to
    // keep.
    const QList<QLineEdit *> &edits = offsets ? _offset_edits : _gain_edits;
    for (int i = 0; i < edits.size(); ++i) {
        if (_held_rows.contains(i))
            continue;
        if (drop_panel_values)
            show_not_known(_fields, edits[i]);
        else
            _fields.show_unknown(edits[i]);
    }
    // The refusal told after what the line said first, as one account.
    const auto after = [&](const QString &first) {
        return invalid ? SL("%1 Then %2").arg(first, mid_sentence(message)) : written_then_refused_text(first, message);
    };
    // The read-back of a batch that went in: the write stands, only its
    // read-back was refused.
    if (!_written_text.isEmpty()) {
        _show_status(after(_written_text), false);
        return;
    }
    // A batch that did not go through stays told: the read after it (the
    // gains read again after a gain write that stopped) is named after the
    // write's words, which stay until the next write's outcome.
    if (_line_tells_write()) {
        _show_status(_fields.link_line_now(after(_told.words())), false);
        return;
    }
    _show_status(message, false);
}

void CalibrationConfigDialog::_offer_calculator_offset(const QList<int> &offsets)
{
    if (_calc_offset_known || offsets.isEmpty() || !_calc_offset_edit)
        return;
    // Not typed over: the first channel's offset is the calculator's start,
    // as it is when the dialog opens over a read.
    if (!_calc_offset_edit->text().trimmed().isEmpty())
        return;
    _calc_default_offset = offsets.first();
    _calc_offset_known = true;
    _calc_offset_edit->setText(QString::number(_calc_default_offset));
    _calc_offset_edit->setPlaceholderText(QString());
}

void CalibrationConfigDialog::_show_calculator_offset_unknown()
{
    if (!_calc_offset_edit)
        return;
    _calc_offset_known = panel->calibration_default_offset().has_value();
    _calc_default_offset = panel->calibration_default_offset().value_or(0);
    if (_calc_offset_known) {
        _calc_offset_edit->setText(QString::number(_calc_default_offset));
        _calc_offset_edit->setPlaceholderText(QString());
    } else {
        _calc_offset_edit->clear();
        _calc_offset_edit->setPlaceholderText(ReadFields::unknown_placeholder());
    }
}

bool CalibrationConfigDialog::_refuse_unknown_calculator_offset()
{
    if (!_calc_offset_edit || _calc_offset_known || !_calc_offset_edit->text().trimmed().isEmpty())
        return false;
    _show_status(ReadFields::unknown_field_text(calculator_offset_name()), false);
    return true;
}

QString CalibrationConfigDialog::calculator_offset_name() { return SL("the calculator's offset"); }

void CalibrationConfigDialog::_forget_module_state()
{
    _offsets_from_panel = false;
    _gains_from_panel = false;
    _module_offsets.reset();
    _module_gains.reset();
    _offsets_refused.clear();
    _gains_refused.clear();
    _held_rows.clear();
    _batch_rows.clear();
    _written_text.clear();
    _told.forget();
    _reset_calculators();
}

void CalibrationConfigDialog::_reset_calculators()
{
    if (!_ui_built)
        return;
    // As the dialog opened: the engineering values and the two-point range
    // the panel starts from (the range up to the chosen target's full
    // scale), no results, and the offset only where this module gives one.
    for (auto it = _calculator_start.cbegin(); it != _calculator_start.cend(); ++it)
        it.key()->setText(it.value());
    _mm_raw_max_edit->setText(int_part_text(_calc_raw_value));
    for (QLineEdit *result : {_calc_gain_result, _mm_gain_result, _mm_offset_result})
        result->clear();
    _show_calculator_offset_unknown();
}

void CalibrationConfigDialog::_disconnect_host()
{
    try {
        panel->remove_listener(_offsets_listener_id);
    } catch (...) {
    }
    try {
        panel->remove_listener(_gains_listener_id);
    } catch (...) {
    }
    try {
        panel->remove_listener(_refusal_listener_id);
    } catch (...) {
    }
    try {
        if (_unanswered_listener_id)
            panel->remove_listener(_unanswered_listener_id);
    } catch (...) {
    }
    _unanswered_listener_id = 0;
    // What the reads sent so far bring no longer reaches the dialog.
    _link.reads_gone();
    _offsets_listener_id = 0;
    _gains_listener_id = 0;
    _refusal_listener_id = 0;
}

void CalibrationConfigDialog::closeEvent(QCloseEvent *event)
{
    if (_connected) {
        _disconnect_host();
        _connected = false;
    }
    _held_rows.clear();
    _written_text.clear();
    QDialog::closeEvent(event);
}

void CalibrationConfigDialog::ensure_connected()
{
    if (_connected)
        return;
    // A new showing starts from what the panel holds of the module now, as
    // the first one did: what the last showing read or the user typed goes,
    // and so does what its line told of a write.
    if (_line_tells_write())
        _clear();
    _told.forget();
    _fields.forget_all();
    _start_showing();
}

void CalibrationConfigDialog::_read_once()
{
    // Sent also while the link counts as lost: the answer is how the dialog
    // learns that the module answers again.
    // Nothing goes out without a client: no outcome is owed then.
    if (panel->panel_attached())
        _link.read_sent(2);
    send_pressed_read(this, [this] {
        panel->request_holding_refresh();
        panel->request_gain_refresh();
    });
}

// A channel a shorter list does not carry is unknown, never 0 or 1.0; a
// field the user is typing in keeps what is typed (ReadFields), and a held
// row keeps what a refused write of it asked to keep.
void CalibrationConfigDialog::_apply_current_offsets(const QList<int> &signed_offsets)
{
    for (int i = 0; i < _channel_count && i < _offset_edits.size(); ++i) {
        QLineEdit *edit = _offset_edits[i];
        if (_held_rows.contains(i))
            continue;
        if (i < signed_offsets.size())
            _fields.show_read(edit, QString::number(signed_offsets[i]));
        else
            _fields.show_unknown(edit);
    }
}

void CalibrationConfigDialog::_apply_current_gains(const QList<double> &gain_values)
{
    for (int i = 0; i < _channel_count && i < _gain_edits.size(); ++i) {
        QLineEdit *edit = _gain_edits[i];
        if (_held_rows.contains(i))
            continue;
        if (i < gain_values.size() && std::isfinite(gain_values[i])) {
            _fields.show_read(edit, cm::format_float_text(gain_values[i], cm::CM_GAIN_TOTAL_DIGITS));
            continue;
        }
        // A pair the module's registers did not decode to is shown as such,
        // never as a number it does not hold.
        if (i < gain_values.size())
            _fields.show_unreadable(edit);
        else
            _fields.show_unknown(edit);
    }
}

void CalibrationConfigDialog::_show_status(const QString &msg, bool ok)
{
    try {
        if (!_ui_built || _status_lbl.isNull())
            return;
        if (_module_change)
            _module_change->line_replaced();
        _link.replaced();
        // A message that no longer tells the write's outcome takes its place.
        _told.shown(msg);
        _status_lbl->setStyleSheet(dialog_status_style(ok));
        _status_lbl->setText(msg);
        // Each message starts its own timer; an earlier one is not cancelled
        // and empties whatever the line shows when it fires, but for the
        // note that the fields were cleared (it stays until the new
        // module's values are shown), a read that went unanswered (told
        // until the next request has an outcome of its own) and a write's
        // outcome that did not go through (told until another message takes
        // the line; only the link's words beside it follow the link).
        // The clears live with the line, under the name every dialog's
        // line gives its clear, so what is still due can be told.
        auto *clear = new QTimer(_status_lbl);
        clear->setObjectName(SL("timed_status_clear"));
        clear->setSingleShot(true);
        connect(clear, &QTimer::timeout, this, [this, clear]() {
            clear->deleteLater();
            if (!_status_lbl || ReadFields::tells_silence(_status_lbl->text()))
                return;
            if (_module_change && _module_change->note_waits())
                return;
            if (_line_tells_write()) {
                const QString now = _fields.link_line_now(_status_lbl->text());
                if (now != _status_lbl->text())
                    _status_lbl->setText(now);
                return;
            }
            // What an empty line says while the link is lost, not there or
            // being re-opened: the link's words stay.
            const QString rest = _fields.link_line_now(QString());
            if (rest.isEmpty())
                _clear();
            else if (_status_lbl->text() != rest) {
                _status_lbl->setStyleSheet(dialog_status_style(false));
                _status_lbl->setText(rest);
            }
        });
        clear->start(STATUS_CLEAR_MS);
    } catch (...) {
    }
}

void CalibrationConfigDialog::_clear()
{
    try {
        if (!_ui_built || _status_lbl.isNull())
            return;
        _status_lbl->setText(QString());
    } catch (...) {
    }
}

bool CalibrationConfigDialog::handle_calibration_write_result(bool ok, const QString &msg, WriteWentOut went_out)
{
    take_calibration_write_result(ok, msg, went_out);
    return true;
}

CalibrationConfigDialog::ResultTaken CalibrationConfigDialog::take_calibration_write_result(bool ok, const QString &msg,
                                                                                            WriteWentOut went_out)
{
    _link.write_done(ok, msg);
    ResultTaken taken;
    if (_cal_results_owed > 0) {
        // A late answer of a batch the pending one replaced: the pending
        // batch rewrites every channel, so only its own answers tell.
        --_cal_results_owed;
        return taken;
    }
    if (_cal_write_pending <= 0) {
        if (ok)
            _show_status(msg, ok);
        else
            _tell_write(msg, went_out);
        return taken;
    }
    taken.in_batch = true;
    if (_cal_write_failed) {
        // A part after the one that did not go through: what it did after
        // that one, unless nothing of the batch went out at all, which the
        // first part's words say already.
        const bool nothing_at_all = !_cal_write_went_out && went_out == WriteWentOut::Nothing;
        if (!nothing_at_all && !msg.trimmed().isEmpty())
            _cal_write_error += QLatin1Char(' ') + msg.trimmed();
    } else if (!ok) {
        _cal_write_failed = true;
        _cal_write_error = msg.trimmed();
        if (_cal_write_error.isEmpty())
            _cal_write_error = SL("Writing the calibration failed.");
    }
    if (went_out == WriteWentOut::Some)
        _cal_write_went_out = true;
    _cal_write_pending = std::max(0, _cal_write_pending - 1);
    if (_cal_write_pending == 0) {
        if (_cal_write_failed) {
            // Part of the batch may have landed: the module's values are unknown now.
            _module_offsets.reset();
            _module_gains.reset();
            _batch_rows.clear();
            const WriteWentOut batch_out = _cal_write_went_out ? WriteWentOut::Some : WriteWentOut::Nothing;
            if (!ToldWrite::left_screen(this)) {
                _tell_write(_cal_write_error, batch_out);
            } else {
                // Off the screen the panel's box tells the whole batch once;
                // a later showing starts with a line of its own.
                taken.untold = _cal_write_error;
                taken.went_out = batch_out;
                _clear();
            }
        } else {
            // What the rows written show is the module's now: their read-back
            // shows what it took. Rows typed and not written keep their text.
            QList<QWidget *> written;
            for (int i : std::as_const(_batch_rows))
                if (i >= 0 && i < _offset_edits.size() && i < _gain_edits.size())
                    written << _offset_edits[i] << _gain_edits[i];
            _fields.take_written(written);
            _batch_rows.clear();
            // Until the next write, a refused read-back says the write stands.
            _written_text = SL("Calibration written to the module.");
            _show_status(_written_text, true);
        }
    }
    return taken;
}

CalibrationConfigDialog::ResultTaken CalibrationConfigDialog::forget_pending_writes(AttachmentEnd why)
{
    ResultTaken taken;
    _written_text.clear();
    if (_cal_write_pending > 0) {
        // The batch's outcome, as far as it can be told: it stays told.
        const QString unknown = cm::write_outcome_unknown_text(why);
        if (_cal_write_failed && ToldWrite::left_screen(this)) {
            // A part did not go through and nothing told it yet: the parts
            // after it will never come.
            taken.in_batch = true;
            taken.untold = SL("%1 %2").arg(as_sentence(_cal_write_error), unknown);
            taken.went_out = _cal_write_went_out ? WriteWentOut::Some : WriteWentOut::Nothing;
            _clear();
        } else {
            _module_change->say(unknown);
            _told.tell(unknown, WriteWentOut::Some);
        }
        // What this dialog sent may or may not have landed: until the
        // module's values are read again, a write of some channels refuses
        // and reads rather than send stale values for the others.
        _module_offsets.reset();
        _module_gains.reset();
        _batch_rows.clear();
    }
    _cal_results_owed = 0;
    _cal_write_pending = 0;
    // Nor will the outcome of a read still under way.
    _link.reads_gone();
    // Another module goes with the panel's module epoch (ReadFields runs
    // _forget_module_state); the host's refresh of the same module keeps what was
    // read and typed.
    return taken;
}

// ---------------------------------------------------------------------------
// Writes

QString CalibrationConfigDialog::write_all_text()
{
    return SL("Write all channels");
}

bool CalibrationConfigDialog::_refused_for_link(const QString &doing)
{
    // While the link counts as lost nothing is sent, and the line says so
    // and how to get the link back; one time-out of a read holds nothing
    // back. The Write held back stays told as not sent past the link's
    // return, until its next outcome.
    if (_told.hold_back_while_lost(doing))
        return true;
    if (panel->panel_attached())
        return false;
    _told.tell_held_back(doing, link_refusal_words(_fields.panel(), this).text);
    return true;
}

CalibrationConfigDialog::WriteOutcome CalibrationConfigDialog::_write_clicked()
{
    if (_refused_for_link(SL("writing the calibration of all channels")))
        return WriteOutcome::NotConnected;
    QList<QWidget *> every_field;
    for (int i = 0; i < _channel_count; ++i)
        every_field << _offset_edits[i] << _gain_edits[i];
    if (const auto refusal = _fields.refusal(every_field)) {
        _show_status(*refusal, false);
        return WriteOutcome::Refused;
    }
    QList<int> offsets;
    QList<double> gains;
    for (int i = 0; i < _channel_count; ++i) {
        const auto off = read_offset(_offset_edits[i]->text());
        if (!off) {
            _show_status(SL("Channel %1: the offset must be a whole number from -32768 to 32767.").arg(i + 1), false);
            return WriteOutcome::Refused;
        }
        offsets.append(*off);
        const auto gain = read_gain(_gain_edits[i]->text());
        if (!gain) {
            _show_status(SL("Channel %1: the gain must be a number with at most %2 decimals.")
                             .arg(i + 1)
                             .arg(cm::CM_FLOAT_DECIMALS),
                         false);
            return WriteOutcome::Refused;
        }
        gains.append(*gain);
    }

    _held_rows.clear();
    _batch_rows.clear();
    for (int i = 0; i < _channel_count; ++i)
        _batch_rows.append(i);
    _written_text.clear();
    _written_before_take.clear();
    const int pending_writes = (offsets.isEmpty() ? 0 : 1) + (gains.isEmpty() ? 0 : 1);
    _cal_results_owed += std::max(0, _cal_write_pending);
    _cal_write_pending = pending_writes;
    _cal_write_failed = false;
    _cal_write_error.clear();
    _cal_write_went_out = false;
    _module_offsets = offsets;
    _module_gains = gains;
    _sending_both_blocks();
    _show_status(SL("Writing offsets and gains of all channels..."), true);
    if (!offsets.isEmpty())
        panel->request_holding_write(offsets);
    if (!gains.isEmpty() && !offsets.isEmpty())
        panel->request_gain_write_after_offsets(gains);
    else if (!gains.isEmpty())
        panel->request_gain_write(gains);
    return WriteOutcome::Sent;
}

CalibrationConfigDialog::WriteOutcome CalibrationConfigDialog::_write_channel(int i)
{
    return _write_channels({i});
}

CalibrationConfigDialog::WriteOutcome CalibrationConfigDialog::_write_channels(const QList<int> &rows)
{
    if (rows.isEmpty())
        return WriteOutcome::Refused;
    for (int i : rows)
        if (i < 0 || i >= _channel_count || i >= _offset_edits.size() || i >= _gain_edits.size())
            return WriteOutcome::Refused;
    // "1", "1 and 2", "1, 2 and 3".
    const QString names = [&rows] {
        QStringList out;
        for (int i : rows)
            out.append(QString::number(i + 1));
        return ReadFields::joined_names(out);
    }();
    if (_refused_for_link((rows.size() == 1 ? SL("writing the calibration of channel %1")
                                            : SL("writing the calibration of channels %1"))
                              .arg(names)))
        return WriteOutcome::NotConnected;
    // The rows written take their editors' values: each must be the
    // module's or the user's.
    QList<QWidget *> row_fields;
    for (int i : rows)
        row_fields << _offset_edits[i] << _gain_edits[i];
    if (const auto refusal = _fields.refusal(row_fields)) {
        _show_status(*refusal, false);
        return WriteOutcome::Refused;
    }
    QHash<int, QPair<int, double>> typed;
    for (int i : rows) {
        const auto off = read_offset(_offset_edits[i]->text());
        const auto gain = read_gain(_gain_edits[i]->text());
        if (!off || !gain) {
            _show_status(SL("Channel %1: enter an offset from -32768 to 32767 and a gain with at most %2 decimals.")
                             .arg(i + 1)
                             .arg(cm::CM_FLOAT_DECIMALS),
                         false);
            return WriteOutcome::Refused;
        }
        typed.insert(i, {*off, *gain});
    }

    // The blocks are written whole, so every other channel gets the value the
    // module holds (its last read, or what this dialog sent since). While one
    // of them is not known, writing a default would wipe that channel's
    // calibration.
    const int n = _channel_count;
    const auto &known_offsets = _module_offsets;
    const auto &known_gains = _module_gains;
    const QList<bool> offsets_known = cm::channels_known(known_offsets, n);
    const QList<bool> gains_known = cm::channels_known(known_gains, n);
    QList<int> no_offset, no_gain, bad_gain;
    for (int j = 0; j < n; ++j) {
        if (typed.contains(j))
            continue;
        if (!offsets_known[j])
            no_offset << j;
        if (!gains_known[j]) {
            const bool undecodable = known_gains && j < known_gains->size() && !std::isfinite(known_gains->at(j));
            (undecodable ? bad_gain : no_gain) << j;
        }
    }
    const bool others_known = no_offset.isEmpty() && no_gain.isEmpty() && bad_gain.isEmpty();
    const QString not_written = (rows.size() == 1 ? SL("Channel %1 was not written") : SL("Channels %1 were not written"))
                                    .arg(names);
    // Both blocks answered (or were refused): a fresh read would bring the
    // same, so name the channels and the way on instead of asking to wait.
    const bool answered = (known_offsets || !_offsets_refused.isEmpty()) && (known_gains || !_gains_refused.isEmpty());
    if (!others_known && answered) {
        const auto which = [](const QList<int> &channels) {
            QStringList numbers;
            for (int j : channels)
                numbers << QString::number(j + 1);
            return (numbers.size() == 1 ? SL("channel %1") : SL("channels %1")).arg(ReadFields::joined_names(numbers));
        };
        QStringList reasons;
        if (!no_offset.isEmpty())
            reasons << SL("the module did not give the offset of %1").arg(which(no_offset));
        if (!no_gain.isEmpty())
            reasons << SL("the module did not give the gain of %1").arg(which(no_gain));
        if (!bad_gain.isEmpty())
            reasons << SL("the module's gain of %1 cannot be read as a number").arg(which(bad_gain));
        _show_status(not_written +
                         SL(": %1, and a write of some channels would overwrite it. Type the values "
                            "of every channel and press \"%2\".")
                             .arg(reasons.join(SL("; ")), write_all_text()),
                     false);
        return WriteOutcome::Refused;
    }
    if (!others_known) {
        // Not read yet: fetch them, keeping these rows' typed values through
        // that read so the user can simply write again.
        _show_status(not_written +
                         SL(": the module's present offsets and gains of all channels "
                            "have not been read yet. Reading them now; try again in a moment."),
                     false);
        for (int i : rows)
            _held_rows.insert(i);
        _read_once();
        return WriteOutcome::Refused;
    }
    // Every channel not written is known, so only a written row past the
    // end of a block needs a place here.
    QList<int> offsets = known_offsets ? known_offsets->mid(0, n) : QList<int>();
    QList<double> gains = known_gains ? known_gains->mid(0, n) : QList<double>();
    offsets.resize(n, 0);
    gains.resize(n, 1.0);
    for (auto it = typed.cbegin(); it != typed.cend(); ++it) {
        offsets[it.key()] = it.value().first;
        gains[it.key()] = it.value().second;
        _held_rows.remove(it.key());
    }

    _module_offsets = offsets;
    _module_gains = gains;
    _sending_both_blocks();
    _batch_rows = rows;
    _written_text.clear();
    _written_before_take.clear();
    _cal_results_owed += std::max(0, _cal_write_pending);
    _cal_write_pending = 2;
    _cal_write_failed = false;
    _cal_write_error.clear();
    _cal_write_went_out = false;
    _show_status((rows.size() == 1 ? SL("Writing channel %1...") : SL("Writing channels %1...")).arg(names), true);
    panel->request_holding_write(offsets);
    panel->request_gain_write_after_offsets(gains);
    return WriteOutcome::Sent;
}

// ---------------------------------------------------------------------------
// Calculators

void CalibrationConfigDialog::_calculate_gain()
{
    const auto offset_value = parse_decimal_float(_calc_offset_edit->text());
    const auto engineering_value = offset_value ? parse_decimal_float(_calc_engineering_edit->text()) : std::nullopt;
    if (!offset_value || !engineering_value) {
        _show_status(single_point_input_text(), false);
        _calc_gain_result->setText(QString());
        return;
    }
    const double denominator = _calc_raw_value + *offset_value;
    if (!(std::fabs(denominator) >= MIN_MAGNITUDE)) {
        _show_status(zero_denominator_text(_calc_raw_value), false);
        _calc_gain_result->setText(QString());
        return;
    }
    const double gain_value = *engineering_value / denominator;
    if (!std::isfinite(gain_value)) {
        _show_status(single_point_input_text(), false);
        _calc_gain_result->setText(QString());
        return;
    }
    _calc_gain_result->setText(cm::format_float_text(gain_value, cm::CM_GAIN_TOTAL_DIGITS));
    _show_status(SL("Gain computed."), true);
}

void CalibrationConfigDialog::_set_gain()
{
    if (_refuse_unknown_calculator_offset())
        return;
    const QString offset_text = _calc_offset_edit->text();
    bool overflow = false;
    const auto off = parse_decimal_int(offset_text, &overflow);
    std::optional<double> engineering;
    if (_gain_per_row) {
        // Both fields are read before anything is said or set.
        engineering = parse_decimal_float(_calc_engineering_edit->text());
        if (!engineering || !parse_decimal_float(offset_text)) {
            _show_status(single_point_input_text(), false);
            return;
        }
    } else {
        if (_recalculate_on_set || _calc_gain_result->text().isEmpty())
            _calculate_gain();
        if (_calc_gain_result->text().isEmpty())
            return;
    }
    if (!off && !overflow) {
        _show_status(SL("Enter the offset as a whole number."), false);
        return;
    }
    if (!off || !offset_in_range(*off)) {
        const QString shown = off ? QString::number(*off) : offset_text.trimmed();
        _show_status(SL("Offset %1 is outside -32768 to 32767.").arg(shown), false);
        return;
    }
    if (!_gain_per_row) {
        _apply_calculated(_calc_gain_result->text(), *off);
        return;
    }
    // Each target row's gain from its own full scale; a row that gives none
    // stops the set before any editor changes.
    const QList<int> rows = _target_rows();
    QStringList gains;
    for (int row : rows) {
        const double full_scale = _row_full_scale(row);
        const double denominator = full_scale + static_cast<double>(*off);
        if (!(std::fabs(denominator) >= MIN_MAGNITUDE)) {
            _show_status(zero_denominator_text(full_scale, row + 1), false);
            return;
        }
        const double gain = *engineering / denominator;
        if (!std::isfinite(gain)) {
            _show_status(single_point_input_text(), false);
            return;
        }
        gains.append(cm::format_float_text(gain, cm::CM_GAIN_TOTAL_DIGITS));
    }
    _apply_to_rows(rows, gains, *off, gains.value(0));
}

void CalibrationConfigDialog::_calculate_gain_minmax()
{
    auto fail = [this](const QString &msg) {
        _show_status(msg, false);
        _mm_gain_result->setText(QString());
        _mm_offset_result->setText(QString());
    };
    const auto raw_min = parse_decimal_float(_mm_raw_min_edit->text());
    const auto raw_max = parse_decimal_float(_mm_raw_max_edit->text());
    const auto eng_min = parse_decimal_float(_mm_eng_min_edit->text());
    const auto eng_max = parse_decimal_float(_mm_eng_max_edit->text());
    if (!raw_min || !raw_max || !eng_min || !eng_max) {
        fail(SL("Enter numbers for both raw values and both engineering values."));
        return;
    }
    const double raw_span = *raw_max - *raw_min;
    if (!(std::fabs(raw_span) >= MIN_MAGNITUDE)) {
        fail(SL("The two raw values must differ."));
        return;
    }
    const double gain = (*eng_max - *eng_min) / raw_span;
    if (!(std::fabs(gain) >= MIN_MAGNITUDE)) {
        fail(SL("The engineering values give a gain of zero: they must differ."));
        return;
    }
    const double offset = *eng_min / gain - *raw_min;
    if (!std::isfinite(gain) || !std::isfinite(offset)) {
        fail(SL("Enter numbers for both raw values and both engineering values."));
        return;
    }
    _mm_gain_result->setText(cm::format_float_text(gain, cm::CM_GAIN_TOTAL_DIGITS));
    // nearbyint rounds in the default mode: halves go to the even integer.
    _mm_offset_result->setText(format_fixed_significant(std::nearbyint(offset), 0));
    _show_status(SL("Gain and offset computed."), true);
}

void CalibrationConfigDialog::_set_gain_minmax()
{
    if (_mm_gain_result->text().isEmpty())
        _calculate_gain_minmax();
    const QString gain_text = _mm_gain_result->text();
    const QString off_text = _mm_offset_result->text();
    if (gain_text.isEmpty() || off_text.isEmpty())
        return;
    bool overflow = false;
    const auto off = parse_decimal_int(off_text, &overflow);
    if (!off && !overflow) {
        _show_status(SL("The computed offset is not a whole number."), false);
        return;
    }
    if (!off || !offset_in_range(*off)) {
        const QString shown = off ? QString::number(*off) : off_text.trimmed();
        _show_status(SL("Offset %1 is outside -32768 to 32767.").arg(shown), false);
        return;
    }
    _apply_calculated(gain_text, *off);
}

QList<int> CalibrationConfigDialog::_target_rows() const
{
    const int target = _apply_combo->currentData().toInt();
    QList<int> rows;
    for (int i = 0; i < _channel_count; ++i)
        if (target < 0 || i == target)
            rows.append(i);
    return rows;
}

QString CalibrationConfigDialog::_confirmation_target(int row) const { return SL("channel %1").arg(row + 1); }

QString CalibrationConfigDialog::single_point_note(double raw, const QString &full_scale_of)
{
    return full_scale_of.isEmpty()
        ? SL("Single point: gain = engineering value / (raw + offset), with raw = %1.").arg(int_part_text(raw))
        : SL("Single point: gain = engineering value / (raw + offset), with raw = %1 (full scale, %2).")
              .arg(int_part_text(raw), full_scale_of);
}

void CalibrationConfigDialog::_rebuild_target_combos(const QList<CalculatorTarget> &targets)
{
    const bool first_time = _calculator_targets.isEmpty();
    _calculator_targets = targets;
    for (QComboBox *combo : {_apply_combo, _apply_combo2}) {
        const QSignalBlocker block(combo);
        combo->clear();
        for (const CalculatorTarget &t : targets)
            combo->addItem(t.name, t.data);
        combo->setCurrentIndex(0);
    }
    // The two lists mirror each other, so a choice on either tab arrives here.
    if (first_time)
        connect(_apply_combo, &QComboBox::currentIndexChanged, this, [this] { _on_target_changed(); });
    _on_target_changed();
}

void CalibrationConfigDialog::_on_target_changed()
{
    const int index = _apply_combo->currentIndex();
    if (index < 0 || index >= _calculator_targets.size())
        return;
    const CalculatorTarget &t = _calculator_targets[index];
    _calc_raw_value = t.full_scale;
    _calc_info_lbl->setText(t.note);
    _mm_raw_max_edit->setText(QString::number(static_cast<qint64>(t.full_scale)));
    _calc_gain_result->clear();
    _mm_gain_result->clear();
    _mm_offset_result->clear();
}

void CalibrationConfigDialog::_apply_calculated(const QString &gain_text, qint64 off)
{
    const QList<int> rows = _target_rows();
    _apply_to_rows(rows, QStringList(rows.size(), gain_text), off, gain_text);
}

void CalibrationConfigDialog::_apply_to_rows(const QList<int> &rows, const QStringList &gain_texts, qint64 off,
                                             const QString &gain_text)
{
    if (rows.isEmpty() || gain_texts.size() != rows.size())
        return;
    const bool all = _apply_combo->currentData().toInt() == -1;
    const QString target = all                ? SL("all channels")
                           : rows.size() == 1 ? _confirmation_target(rows.first())
                                              : _apply_combo->currentText();
    // Held back before the editors take the values: none of them shows as
    // set what never went to the module.
    if (_refused_for_link(SL("writing offset %1 and gain %2 to %3").arg(off).arg(gain_text, target)))
        return;
    // The calculator's result is the user's choice for these rows.
    for (int k = 0; k < rows.size(); ++k) {
        _fields.show_chosen(_gain_edits[rows[k]], gain_texts[k]);
        _fields.show_chosen(_offset_edits[rows[k]], QString::number(off));
    }
    // A write that did not go out says why on the status line itself.
    if ((all ? _write_clicked() : _write_channels(rows)) == WriteOutcome::Sent)
        _show_status(SL("Offset %1 and gain %2 set on %3.").arg(off).arg(gain_text, target), true);
}

// ---------------------------------------------------------------------------
// Layout

void CalibrationConfigDialog::_build_ui()
{
    const int n = _channel_count;
    resize(1150, 460 + 46 * n);

    // Both look-ups come first, so a panel without the keys gets no half-built dialog.
    const int value_editor_w = 190;
    const int value_editor_h = 34;
    const int off_start = cm::_panel_addr(*panel, cm::REG_AI_OFFSET_START()) + HOLDING_REF_BASE;
    const int gain_start = cm::_panel_addr(*panel, cm::REG_AI_GAIN_START()) + HOLDING_REF_BASE;
    const int off_end = off_start + n - 1;
    const int gain_end = gain_start + 2 * n - 1;

    const CalibrationColours colours = calibration_colours();

    const CalibrationFrame frame =
        build_calibration_frame(this, SL("QScrollArea { background: transparent; }"
                                         " QScrollBar:vertical { width: 10px; background: transparent; }"
                                         " QScrollBar::handle:vertical { background: %1; border-radius: 5px; min-height: 24px; }")
                                          .arg(colours.accent));
    QWidget *content = frame.page;
    // The page shows the dialog's own background, not the scroll area's grey.
    content->setObjectName(SL("calibrationPage"));
    content->setStyleSheet(SL("QWidget#calibrationPage { background-color: %1; }").arg(colours.bg));
    QVBoxLayout *main = frame.column;

    _range_header_lbl = new QLabel(SL("Offset registers %1 - %2    Gain registers %3 - %4 (one float per two registers)")
                                       .arg(off_start)
                                       .arg(off_end)
                                       .arg(gain_start)
                                       .arg(gain_end),
                                   this);
    main->addWidget(_range_header_lbl);
    auto *hint = new QLabel(SL("Engineering value = (raw + offset) x gain"), this);
    hint->setStyleSheet(SL("QLabel { color: #52606d; font-style: italic; }"));
    main->addWidget(hint);

    CalibrationGridLook grid_look;
    grid_look.headers = {SL("Channel"), SL("Offset reg."), SL("Offset"), SL("Gain reg."), SL("Gain"), SL("Write")};
    grid_look.header_style = SL("QLabel { color: %1; font-weight: bold; font-size: 13px; }").arg(colours.text);
    grid_look.row_style = SL("QLabel { color: %1; font-size: 13px; }").arg(colours.text);
    grid_look.editor_width = value_editor_w;
    grid_look.editor_height = value_editor_h;
    const QString &header_style = grid_look.header_style;
    const QString &row_style = grid_look.row_style;
    const QStringList &headers = grid_look.headers;
    QList<CalibrationGridRow> rows;
    for (int i = 0; i < n; ++i) {
        const int g_start = gain_start + 2 * i;
        rows.append({channel_name(i + 1), QString::number(off_start + i), SL("%1/%2").arg(g_start).arg(g_start + 1),
                     QString(), QString(), SL("Write %1").arg(channel_name(i + 1))});
    }
    auto *off_validator = new QIntValidator(OFFSET_MIN, OFFSET_MAX, this);
    auto *gain_validator = new FixedFloatValidator(this);
    const QList<CalibrationGridCells> cells =
        build_calibration_grid(content, main, grid_look, rows, off_validator, gain_validator);
    for (int i = 0; i < n; ++i) {
        _channel_lbls.append(cells[i].name);
        _offset_edits.append(cells[i].offset);
        _gain_edits.append(cells[i].gain);
        _fields.add(cells[i].offset, SL("the offset of %1").arg(channel_name(i + 1)));
        _fields.add(cells[i].gain, SL("the gain of %1").arg(channel_name(i + 1)));
        connect(cells[i].write, &QPushButton::clicked, this, [this, i](bool) { _write_channel(i); });
    }

    // Writes every channel from its editors: the way on when a channel's
    // stored gain cannot be decoded and single-channel writes are refused.
    _write_all_btn = new QPushButton(write_all_text(), this);
    _write_all_btn->setFixedHeight(value_editor_h);
    connect(_write_all_btn, &QPushButton::clicked, this, [this](bool) { _write_clicked(); });
    auto *write_all_row = new QHBoxLayout;
    write_all_row->addStretch(1);
    write_all_row->addWidget(_write_all_btn);
    main->addLayout(write_all_row);

    auto *box = new QFrame(this);
    box->setObjectName(SL("calibrationCalculatorBox"));
    box->setStyleSheet(SL("QFrame#calibrationCalculatorBox { background-color: white; border: 1px solid #d0d7de;"
                          " border-radius: 8px; }"));
    auto *box_lay = new QVBoxLayout(box);
    box_lay->setContentsMargins(12, 8, 12, 10);
    box_lay->setSpacing(6);

    auto *calc_title = new QLabel(SL("Gain calculator"), this);
    calc_title->setStyleSheet(header_style);
    box_lay->addWidget(calc_title);
    const QString info_style = SL("QLabel { color: #52606d; font-size: 12px; }");
    _calc_info_lbl = new QLabel(single_point_note(_calc_raw_value), this);
    _calc_info_lbl->setStyleSheet(info_style);
    box_lay->addWidget(_calc_info_lbl);

    CalculatorTabsLook look;
    look.editor_width = value_editor_w;
    look.editor_height = value_editor_h;
    look.tab_style = SL("QTabWidget::pane { border: 1px solid #d0d7de; border-radius: 4px; }"
                        " QTabBar::tab { padding: 6px 14px; background-color: #e4e9ee; border: 1px solid #d0d7de;"
                        " border-bottom: none; border-top-left-radius: 4px; border-top-right-radius: 4px; }"
                        " QTabBar::tab:selected { background-color: white; font-weight: bold; }");
    look.caption_style = row_style;
    look.editor_style = SL("QLineEdit { font-size: 13px; }");
    look.result_style =
        SL("QLineEdit { color: %1; background-color: #eef2f6; font-weight: bold; font-size: 13px; }").arg(colours.text);
    look.note_style = info_style;
    look.single_title = SL("One point");
    look.offset_caption = SL("Offset");
    look.gain_caption = SL("Computed gain");
    look.engineering_caption = SL("Engineering value");
    look.apply_caption = SL("Apply to");
    look.offset_text = _calc_offset_known ? QString::number(_calc_default_offset) : QString();
    look.engineering_text = cm::format_float_text(_calc_default_engineering, 0);
    look.gain_placeholder = SL("press Calculate gain");
    look.calculate_text = SL("Calculate gain");
    look.set_text = SL("Set and write");
    look.range_title = SL("Two points");
    look.range_note = SL("Enter two raw readings and the engineering values wanted at them; "
                         "the gain and offset that map both points are computed.");
    look.range_caption_width = 150;
    look.range_caption = SL("Raw min / max");
    look.engineering_range_caption = SL("Engineering min/max");
    look.range_offset_caption = SL("Computed offset");
    look.range_min_text = SL("0");
    look.range_max_text = int_part_text(_calc_raw_value);
    look.engineering_min_text = SL("0");
    look.engineering_max_text = cm::format_float_text(_calc_default_engineering, 0);
    look.range_gain_placeholder = headers[4];
    look.range_offset_placeholder = headers[2];
    look.range_calculate_text = SL("Calculate");
    for (int i = 0; i < n; ++i)
        look.targets.append({channel_name(i + 1), i});
    if (panel->calibration_all_channels_target())
        look.targets.append({SL("All channels"), -1});
    // Every editor its own validator, as the dialog owns them.
    const auto raw_validator = [this] { return new QIntValidator(-2147483647, 2147483647, this); };
    const auto number_validator = [this] { return new FixedFloatValidator(this); };
    const CalculatorTabs made = build_calculator_tabs(
        this, look, {raw_validator, number_validator, raw_validator, number_validator}, calculator_actions(this));
    QTabWidget *calc_tabs = made.tabs;
    take_calculator_widgets(this, made);
    _mm_raw_min_edit = made.range_min_edit;
    _mm_raw_max_edit = made.range_max_edit;
    if (!_calc_offset_known)
        _calc_offset_edit->setPlaceholderText(ReadFields::unknown_placeholder());
    // An offset the user types is theirs to calculate with.
    connect(_calc_offset_edit, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (text.trimmed().isEmpty() && !panel->calibration_default_offset())
            _calc_offset_known = false;
    });

    box_lay->addWidget(calc_tabs);
    main->addWidget(box);
    finish_calibration_frame(frame);
    updateGeometry();

    // Where the calculators' entries start, before any of the user's.
    for (QLineEdit *edit : {_calc_engineering_edit, _mm_raw_min_edit, _mm_eng_min_edit, _mm_eng_max_edit})
        _calculator_start.insert(edit, edit->text());

    _status_lbl = new QLabel(QString(), this);
    _status_lbl->setAlignment(Qt::AlignCenter);
    // A long message (a refusal naming channels) wraps inside the dialog's
    // width rather than widening the window past the screen.
    _status_lbl->setWordWrap(true);
    _status_lbl->setStyleSheet(SL("QLabel { padding: 4px; }"));
    frame.outer->addWidget(_status_lbl);
    // The line follows the window's link state: the loss the panel counts,
    // the return, no link, a reconnect under way.
    _link.follow(_status_lbl, [this](const QString &text) {
        if (_module_change)
            _module_change->show_by_link_rule(text);
        else if (text.isEmpty())
            _clear();
        else
            _show_status(text, false);
    });

    _ui_built = true;
}

} // namespace orlune
