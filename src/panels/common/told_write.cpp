#include "panels/common/told_write.h"

#include "core/message_box.h"
#include "core/scramble.h"
#include "panels/common/host_panel.h"
#include "panels/common/link_words.h"
#include "panels/common/master_mode_dialog.h"
#include "panels/common/read_fields.h"

#include <QLabel>
#include <QWidget>

#include <utility>

namespace orlune {

ToldWrite::ToldWrite(ReadFields &fields, QWidget *dialog, Show show)
    : _fields(fields), _dialog(dialog), _show(std::move(show))
{
    _fields.set_write_told_on_line([this](const QString &text) { return in(text); });
}

ToldWrite::~ToldWrite() { _fields.set_write_told_on_line({}); }

QString ToldWrite::tell(const QString &outcome, WriteWentOut went_out)
{
    _outcome = outcome.trimmed();
    _went_out = went_out;
    // What the line keeps of it, whatever words of the link stand beside
    // it; an outcome told only in the link's words follows the link as
    // those words do.
    _core = without_link_state(_outcome).simplified();
    return _fields.link_line_now(_outcome);
}

void ToldWrite::tell_write(const QString &outcome, WriteWentOut went_out)
{
    if (const std::optional<QString> line = tell_on(_dialog, outcome, went_out); line && _show)
        _show(*line);
}

void ToldWrite::tell_held_back(const QString &doing, const QString &why)
{
    // The Write's own words first: the link's for the press follow it, and
    // go at the link's return while the Write's stay.
    const QString held = held_back_write_text(doing);
    const QString line = tell(why.trimmed().isEmpty() ? held : SL("%1 %2").arg(held, why), WriteWentOut::Nothing);
    if (_show)
        _show(line);
}

bool ToldWrite::hold_back_while_lost(const QString &doing)
{
    return _fields.refuse_while_lost([this, &doing](const QString &lost) { tell_held_back(doing, lost); });
}

bool ToldWrite::hold_back_without_link(const QString &doing)
{
    return _fields.refuse_without_link([this, &doing](const QString &words) { tell_held_back(doing, words); });
}

void ToldWrite::shown(const QString &msg)
{
    if (told() && !in(msg))
        forget();
}

bool ToldWrite::in(const QString &text) const { return told() && text.simplified().contains(_core); }

bool ToldWrite::on(const QLabel *line) const { return line && in(line->text()); }

QString ToldWrite::words() const { return told() ? as_sentence(without_link_state(_outcome, true)) : QString(); }

QString ToldWrite::now() { return told() ? _fields.link_line_now(_outcome) : QString(); }

QString ToldWrite::ahead_of(const QString &text) const
{
    if (!told() || in(text))
        return text;
    return text.trimmed().isEmpty() ? words() : SL("%1 %2").arg(words(), text);
}

QString ToldWrite::beside(const QLabel *line, const QString &other)
{
    if (!on(line))
        return other;
    if (_fields.link_refuses())
        return _fields.link_line_now(line->text());
    // The write's own words and the newest outcome: an earlier outcome told
    // beside them gives way, never piles up.
    return SL("%1 %2").arg(words(), other);
}

bool ToldWrite::heard(const settings_access::Hearing &hearing, QLabel *line,
                      const std::function<void(const QString &)> &show)
{
    if (!on(line))
        return tell_heard(_fields, line, hearing);
    const bool unanswered = tell_heard(_fields, nullptr, hearing);
    if (!hearing.last() || unanswered) {
        // No answer: the words of the link follow its state as ever.
        _fields.follow_now();
        return unanswered;
    }
    const QString now = _fields.link_line_now(without_link_state(line->text(), true));
    if (now != line->text())
        show(now);
    return false;
}

void ToldWrite::forget()
{
    _outcome.clear();
    _core.clear();
    _went_out = WriteWentOut::Some;
}

QString ToldWrite::_box_text(const QWidget *parent) const
{
    const QString own = words();
    // The box stands over the panel once the dialog has gone: the link's
    // state as the panel shows it now, with nothing of the dialog's Read.
    const HostPanel *panel = _fields.panel();
    if (!panel || !panel->link_refuses_requests())
        return own;
    const QString link = panel->link_words(parent, false, true).text;
    return link.isEmpty() ? own : SL("%1 %2").arg(own, link);
}

void ToldWrite::tell_in_box(QWidget *parent, QLabel *line)
{
    if (!on(line))
        return;
    const QString text = _box_text(parent);
    const WriteWentOut went_out = _went_out;
    forget();
    // Told in the box: a showing again starts from the module.
    line->clear();
    box(parent, text, went_out);
}

void ToldWrite::box(QWidget *parent, const QString &outcome, WriteWentOut went_out)
{
    // A write held back before anything of it went out is titled so: the
    // module was never asked.
    message_box::warning(parent, write_outcome_title(went_out), outcome);
}

std::optional<QString> ToldWrite::tell_on(QWidget *dialog, const QString &outcome, WriteWentOut went_out)
{
    if (left_screen(dialog)) {
        box(dialog->parentWidget(), outcome, went_out);
        return std::nullopt;
    }
    return tell(outcome, went_out);
}

void ToldWrite::after_done(QWidget *dialog, bool was_shown, QLabel *line)
{
    if (was_shown)
        tell_in_box(dialog->parentWidget(), line);
}

bool ToldWrite::left_screen(const QWidget *dialog)
{
    return dialog && dialog->isHidden() && dialog->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

} // namespace orlune
