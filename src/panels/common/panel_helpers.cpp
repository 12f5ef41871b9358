/*
 * Turns what became of a write to the module into the sentences and box titles a user reads, and
 * styles a few shared widgets. The three write_failure_text overloads reduce their input to a
 * WriteOutcome, fetch the words of doubt from the matching write_may_have_gone_in_text where the
 * module may hold the value, and pass both to judged_text, which builds the message.
 * retried_write_failure_text sits on top of them and adds the number of attempts. Some functions
 * look for phrases that others produce, so a changed wording can break a match elsewhere.
 */
#include "panels/common/panel_helpers.h"

#include "base/constants.h"
#include "core/scramble.h"
#include "panels/common/latched_table_dialog.h"
#include "panels/common/panel_common.h"

#include <QFont>
#include <QRegularExpression>
#include <QLabel>

namespace orlune {

QString state_word(bool state)
{
    return state ? SL("on") : SL("off");
}

QString cannot_write_text()
{
    return SL("The module cannot be written now: there is no connection, or the panel is closing or busy.");
}

// Ends without a full stop so that write_answer_not_valid_text can continue the sentence. Both
// values go into one arg() call, so a "%2" inside to_what is not taken for the place of why.
QString write_answer_not_valid_head(const QString &to_what, const QString &why)
{
    return SL("The module's answer to %1 was not valid (%2)").arg(to_what, why);
}

QString write_answer_not_valid_text(const QString &to_what, const QString &why)
{
    return SL("%1, so it may have taken it.").arg(write_answer_not_valid_head(to_what, why));
}

QString write_unanswered_text(const QString &to_what)
{
    return SL("The module did not answer %1, so it may have taken it.").arg(to_what);
}

std::optional<QString> write_may_have_gone_in_text(const QString &to_what, CommFailureKind kind, const QString &why)
{
    switch (kind) {
    case CommFailureKind::InvalidAnswer:
        return write_answer_not_valid_text(to_what, why);
    case CommFailureKind::Silence:
        return write_unanswered_text(to_what);
    case CommFailureKind::Refusal:
    case CommFailureKind::LinkEnded:
        break;
    }
    return std::nullopt;
}

namespace {
// `to_what` with the reason `why` in one parenthesis: a name that ends in
// a reference ("the peak reset (coil 732)") takes the reason inside it
// ("(coil 732: The remote host closed the connection)"), so two
// parentheses never stand in one name.
QString named_with_reason(const QString &to_what, const QString &why)
{
    // Without a reason the name stays as it is, so no empty parenthesis appears.
    if (why.isEmpty())
        return to_what;
    const QString name = to_what.trimmed();
    // Also where only the attempts follow the reference ("(coil 732) after
    // 2 attempts"): other words after it ("to unit 3") keep the reason in
    // a parenthesis of its own at the end.
    static const QRegularExpression tail(QStringLiteral("\\)( after \\d+ attempts)?$"));
    const QRegularExpressionMatch m = tail.match(name);
    // The match starts at the closing parenthesis, and an opening one must stand before it. "the
    // peak reset (coil 732) after 2 attempts" with the reason "closed" is cut before ")" and
    // becomes "the peak reset (coil 732: closed) after 2 attempts".
    if (m.hasMatch() && name.lastIndexOf(QLatin1Char('('), m.capturedStart()) >= 0)
        return SL("%1: %2%3").arg(name.left(m.capturedStart()), why, name.mid(m.capturedStart()));
    return SL("%1 (%2)").arg(name, why);
}
} // namespace

std::optional<QString> write_may_have_gone_in_text(const QString &to_what, WriteFailureKind kind, const QString &why)
{
    switch (kind) {
    case WriteFailureKind::LinkEndedAfterSending:
        // No time-out: the link closed under the write once it was sent.
        return SL("The link ended before the module answered %1, so it may have taken it.")
            .arg(named_with_reason(to_what, why));
    case WriteFailureKind::InvalidAnswer:
        return write_answer_not_valid_text(to_what, why);
    case WriteFailureKind::Silence:
        return write_unanswered_text(to_what);
    // Neither kind leaves any doubt: a refusal is the module's answer, and an unsent write cannot
    // have been taken. The caller gets nullopt and words these itself.
    case WriteFailureKind::Refusal:
    case WriteFailureKind::NotSent:
        break;
    }
    return std::nullopt;
}

std::optional<QString> write_may_have_gone_in_text(const QString &to_what, const ModbusResult &result)
{
    // The outcome is judged before the failure kind is asked for, so a result that was taken,
    // refused or never sent yields no text.
    if (write_outcome(result) != WriteOutcome::MayHaveTaken)
        return std::nullopt;
    return write_may_have_gone_in_text(to_what, write_failure_kind_of(result), result.describe());
}

QString as_sentence(const QString &text)
{
    const QString t = text.trimmed();
    // Only the last character counts, so a reason that already ends in a stop does not get a
    // second one. Empty text stays empty instead of turning into a lone full stop.
    if (t.isEmpty() || t.endsWith(QLatin1Char('.')) || t.endsWith(QLatin1Char('!')) || t.endsWith(QLatin1Char('?')))
        return t;
    return t + QLatin1Char('.');
}

namespace {
QString raised(const QString &doing)
{
    QString head = doing;
    if (!head.isEmpty())
        head[0] = head.at(0).toUpper();
    return head;
}

// Common end of the write_failure_text overloads. The caller supplies `open` because its wording
// depends on the caller's own kind type; `why` is used here only for refused and unsent writes.
QString judged_text(const QString &doing, WriteOutcome outcome, const std::optional<QString> &open,
                    const QString &why, const QStringList &before, const QStringList &after)
{
    QString text;
    switch (outcome) {
    case WriteOutcome::Taken:
        return QString();
    case WriteOutcome::Refused:
        text = as_sentence(SL("%1 was refused: %2").arg(raised(doing), why));
        break;
    case WriteOutcome::MayHaveTaken:
        // A doubtful outcome for which the kind gave no words is told as an unanswered write, so
        // the message is never blank.
        text = open ? *open : write_unanswered_text(doing);
        break;
    case WriteOutcome::NotSent: {
        // The reason of a request held back at the loss opens with "Nothing
        // was sent", which the sentence has said already.
        QString reason = why;
        const QString said = SL("Nothing was sent: ");
        // The prefix must match to the last space. "Nothing was sent: the link is lost" leaves
        // "the link is lost", giving "... was not sent: the link is lost."
        if (reason.startsWith(said))
            reason = reason.mid(said.size());
        text = as_sentence(SL("%1 was not sent: %2").arg(raised(doing), reason));
        // Held back ahead of everything its run would have sent: nothing at
        // all went out, which one sentence says for every write after it.
        if (before.isEmpty())
            return after.isEmpty() ? text : text + SL(" Nothing was written.");
        break;
    }
    }
    // The text is a finished sentence by now, and writes_around_text brings its own leading space
    // or is empty, so the two join directly.
    return text + writes_around_text(before, after);
}
} // namespace

QString held_back_write_text(const QString &doing)
{
    return as_sentence(SL("%1 was not sent").arg(raised(doing)));
}

QString write_failure_text(const QString &doing, const ModbusResult &result, const QStringList &before,
                           const QStringList &after)
{
    const WriteOutcome outcome = write_outcome(result);
    const std::optional<QString> open =
        outcome == WriteOutcome::MayHaveTaken ? write_may_have_gone_in_text(doing, result) : std::nullopt;
    return judged_text(doing, outcome, open, result.describe(), before, after);
}

QString write_failure_text(const QString &doing, CommFailureKind kind, const QString &why,
                           const QStringList &before, const QStringList &after)
{
    const WriteOutcome outcome = write_outcome(kind);
    const std::optional<QString> open =
        outcome == WriteOutcome::MayHaveTaken ? write_may_have_gone_in_text(doing, kind, why) : std::nullopt;
    return judged_text(doing, outcome, open, why, before, after);
}

QString write_failure_text(const QString &doing, WriteFailureKind kind, const QString &why,
                           const QStringList &before, const QStringList &after)
{
    const WriteOutcome outcome = write_outcome(kind);
    const std::optional<QString> open =
        outcome == WriteOutcome::MayHaveTaken ? write_may_have_gone_in_text(doing, kind, why) : std::nullopt;
    return judged_text(doing, outcome, open, why, before, after);
}

QString retried_write_failure_text(const QString &doing, WriteFailureKind kind, const QString &why, int out,
                                   int refused, const QStringList &before, const QStringList &after)
{
    // Zero attempts are handled like one, since a count is worth telling only from two upwards.
    if (out <= 1)
        return write_failure_text(doing, kind, why, before, after);
    switch (write_outcome(kind)) {
    case WriteOutcome::Refused: {
        // One sentence for the refusal and the attempts: the module's reason
        // is that of the last one.
        const QString attempts = refused >= out ? SL("at each of %1 attempts").arg(out)
                                                : SL("at the last of %1 attempts").arg(out);
        return as_sentence(SL("%1 was refused %2: %3").arg(raised(doing), attempts, why)) +
               writes_around_text(before, after);
    }
    // The phrase "after N attempts" has to keep the form that the pattern in named_with_reason
    // looks for; otherwise the reason would land in a second parenthesis behind it.
    case WriteOutcome::MayHaveTaken:
        // The doubt's words name the write; the count goes with its name.
        return write_failure_text(SL("%1 after %2 attempts").arg(doing).arg(out), kind, why, before, after);
    // An unsent write is told without the attempt count, through the plain wording below.
    case WriteOutcome::Taken:
    case WriteOutcome::NotSent:
        break;
    }
    return write_failure_text(doing, kind, why, before, after);
}

WriteWentOut went_out_of(WriteOutcome outcome)
{
    // A refused write counts as gone out, because the module had to receive it to refuse it; its
    // box is therefore titled "Write failed".
    return outcome == WriteOutcome::NotSent ? WriteWentOut::Nothing : WriteWentOut::Some;
}

WriteWentOut went_out_of(const ModbusResult &result)
{
    return went_out_of(write_outcome(result));
}

QString write_outcome_title(WriteWentOut went_out)
{
    return went_out == WriteWentOut::Nothing ? SL("Write not sent") : SL("Write failed");
}

QString names_joined(const QStringList &names)
{
    // value(0) gives an empty string for an empty list, where first() would need an element.
    if (names.size() <= 1)
        return names.value(0);
    return SL("%1 and %2").arg(names.mid(0, names.size() - 1).join(SL(", ")), names.last());
}

QString writes_around_text(const QStringList &before, const QStringList &after)
{
    // The verb follows the number of names, not their wording: one name takes "was", two or more
    // take "were". It stays empty when nothing was left unsent, which the branches below test.
    const QString not_written =
        after.isEmpty() ? QString()
                        : (after.size() == 1 ? SL("%1 was not written") : SL("%1 were not written")).arg(names_joined(after));
    if (before.isEmpty())
        return not_written.isEmpty() ? QString() : SL(" Nothing went in before it; %1.").arg(not_written);
    // The sentence may open with a name ("the register type (HR 40991)").
    QString went_in = names_joined(before);
    // Needs at least one character: `before` is not empty here, but its first name must not be
    // blank either.
    went_in[0] = went_in.at(0).toUpper();
    if (not_written.isEmpty())
        return SL(" %1 went in before it.").arg(went_in);
    return SL(" %1 went in before it; %2.").arg(went_in, not_written);
}

QString group_box_style(const char *padding)
{
    // The colours are copied into the string at this call, so a sheet already set on a box keeps
    // them until it is built and set again.
    const PanelTheme &t = theme();
    return SL("QGroupBox { color: %1; background-color: %2; border: 1px solid #c9d1da;"
              " border-radius: 8px; margin-top: 14px; padding: %3; font-weight: bold; }"
              " QGroupBox::title { subcontrol-origin: margin; left: 12px; padding: 0 4px; }")
        .arg(t.TEXT_COLOR, t.PANEL_COLOR, QLatin1String(padding));
}

QString unknown_state_text() { return SL("--"); }

QString unknown_state_style(int radius, const QString &extra)
{
    // `extra` lands last in the block, where it overrides an earlier declaration of the same
    // property. It must hold whole declarations, such as "padding: 4px;".
    const QString more = extra.isEmpty() ? QString() : extra + QLatin1Char(' ');
    return SL("QLabel { background-color: #eceff1; color: #9aa5b1; border: 1px dashed #b8c2cc; border-radius: %1px; %2}")
        .arg(radius)
        .arg(more);
}

void show_state_unknown(QLabel *tile, const QString &text, int radius, const QString &extra)
{
    if (!tile)
        return;
    tile->setText(text);
    // Replaces the tile's whole style sheet, so the code that shows a known state again has to set
    // its full look, not just a colour.
    tile->setStyleSheet(unknown_state_style(radius, extra));
}

QLabel *make_column_heading(const QString &text, QWidget *parent, int height)
{
    auto *l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setFont(QFont(channel_dialog::font_family(), 10, QFont::Bold));
    // The shared header style carries a place marker that the accent colour fills here.
    l->setStyleSheet(channel_dialog::column_header_style().arg(theme().ACCENT_COLOR));
    if (height > 0)
        l->setFixedHeight(height);
    return l;
}

} // namespace orlune
