#include "panels/loadcell/panel_1ld_dialog_shell.h"

#include "base/constants.h"
#include "core/float_text.h"
#include "core/scramble.h"
#include "panels/common/dialog_precheck.h"
#include "panels/common/master_mode_dialog.h"
#include "panels/common/read_fields.h"
#include "panels/loadcell/panel_1ld.h"

#include <QCloseEvent>
#include <QFont>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>

namespace orlune {

namespace ld1_dialogs {

QString success_colour() { return SL("#1e7e34"); }
QString failure_colour() { return SL("#c0392b"); }
QString header_blue() { return SL("#2f6db5"); }

void show_status(QObject *owner, QLabel *label, const QString &msg, bool ok, int clear_ms, bool kept)
{
    const QString style = SL("QLabel { color: %1; font-weight: bold; }");
    show_timed_status(owner, label, msg, ok,
                      {.clear_ms = clear_ms,
                       .ok_style = style.arg(success_colour()),
                       .failure_style = style.arg(failure_colour()),
                       .kept = kept});
}

QString dialog_style()
{
    const PanelTheme &t = theme();
    return SL("QDialog { background-color: %1; color: %2; } QLabel { color: %3; }"
              " QLineEdit, QComboBox { padding: 4px 6px; border: 1px solid #c9d1da; border-radius: 4px;"
              " background: white; }"
              " QPushButton { padding: 6px 14px; border: 1px solid %4; border-radius: 4px; }")
        .arg(t.BG_COLOR, t.TEXT_COLOR, t.TEXT_COLOR, t.ACCENT_COLOR);
}

QString desc_style() { return SL("QLabel { color: #5b6670; font-size: 9pt; }"); }
QString status_idle_style() { return SL("QLabel { color: #5b6670; }"); }

QLabel *make_status_line(QWidget *parent)
{
    auto *l = new QLabel(QString(), parent);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(status_idle_style());
    // A refusal that names a field runs longer than the fixed-size dialogs
    // are wide: it wraps instead of pushing the window wider or being cut.
    l->setWordWrap(true);
    return l;
}

QLabel *desc_label(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setStyleSheet(desc_style());
    return l;
}

QLabel *header_cell(const QString &text, int height, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setFont(QFont(base_font_family(), 10, QFont::Bold));
    l->setFixedHeight(height);
    l->setStyleSheet(SL("QLabel { background-color: %1; color: white; border-radius: 4px; padding: 2px 6px; }")
                         .arg(header_blue()));
    return l;
}

QString row_label_style()
{
    return SL("QLabel { background-color: %1; color: %2; border: 1px solid #c9d1da; border-radius: 4px;"
              " padding: 2px 6px; }")
        .arg(theme().PANEL_COLOR, theme().TEXT_COLOR);
}

QLabel *row_label_cell(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setFont(QFont(base_font_family(), 10, QFont::Bold));
    l->setFixedHeight(38);
    l->setStyleSheet(row_label_style());
    return l;
}

QLineEdit *int_edit(const QString &text, int lo, int hi, QWidget *parent)
{
    auto *e = new QLineEdit(text, parent);
    e->setAlignment(Qt::AlignCenter);
    e->setValidator(new QIntValidator(lo, hi, parent));
    return e;
}

std::optional<qint64> field_value(QLineEdit *edit, const QString &what, qint64 lo, qint64 hi, QString *error)
{
    const QString text = edit->text().trimmed();
    bool overflow = false;
    const auto v = parse_decimal_int(text.isEmpty() ? SL("0") : text, &overflow);
    if (!v) {
        *error = SL("The %1 \"%2\" is not a whole number.").arg(what, edit->text());
        return std::nullopt;
    }
    if (*v < lo || *v > hi) {
        *error = SL("The %1 %2 is outside %3 to %4; nothing was written.").arg(what).arg(*v).arg(lo).arg(hi);
        return std::nullopt;
    }
    return *v;
}

QString read_ok_text() { return SL("Settings read from the module."); }

QString read_caption() { return SL("Read"); }
QString write_caption() { return SL("Write"); }

void note_request(ReadFields &fields, const Ch1ldPanel *panel, bool answered, const QString &error)
{
    if (answered)
        fields.answered();
    else if (panel && panel->client)
        fields.unanswered(error);
}

QString no_client_text(const QWidget *dialog, const Ch1ldPanel *panel)
{
    return link_refusal_words(panel, dialog, false).text;
}

QString unanswered_read_text(ReadFields &fields, const QWidget *dialog, const Ch1ldPanel *panel)
{
    // What failed is the read the line stands under: the shared words say
    // that it went unanswered and what that means, once.
    return panel && panel->client ? fields.unanswered_text() : no_client_text(dialog, panel);
}

} // namespace ld1_dialogs

LinkedDialog1ld::LinkedDialog1ld(Ch1ldPanel *panel_, int status_ms)
    : QDialog(panel_), panel(panel_), _status_ms(status_ms)
{
}

void LinkedDialog1ld::_show_status(const QString &msg, bool ok)
{
    _told.shown(msg);
    ld1_dialogs::show_status(this, _status_lbl, msg, ok, _status_ms, _told.told());
}

void LinkedDialog1ld::_show_read_outcome(const QString &msg, bool ok)
{
    // A read that answers shows what a write that went out left; one that
    // never went out stays told.
    if (!_told.on(_status_lbl) || (ok && _told.went_out() == WriteWentOut::Some)) {
        _show_status(msg, ok);
        return;
    }
    if (!ok)
        _show_status(_told.beside(_status_lbl, msg), false);
}

void LinkedDialog1ld::note_heard(bool answered, const QString &why)
{
    ld1_dialogs::note_request(_fields, panel, answered, why);
}

void LinkedDialog1ld::_tell_write_failure(const QString &msg)
{
    // The link's state as it stands now beside it: the loss may have been
    // declared while the write was under way. The panel's box tells it
    // where the dialog is off the screen.
    _show_status(_told.tell(msg, WriteWentOut::Some), false);
}

void LinkedDialog1ld::_follow_status_line()
{
    _fields.follow_link_line_as_status(_status_lbl, [this](const QString &text) { _show_status(text, false); });
}

bool LinkedDialog1ld::_refused_for_lost_link(const QString &doing)
{
    if (_told.hold_back_while_lost(doing))
        return true;
    // The host let go of the link (its reconnect under way, a detach):
    // there is nothing to send with, whatever one silence forgave.
    if (panel && panel->client)
        return false;
    _told.tell_held_back(doing, ld1_dialogs::no_client_text(this, panel));
    return true;
}

void Dialog1ld::_listen_and_read()
{
    if (!_connected) {
        _panel_conns = _connect_panel();
        _connected = true;
    }
    _read_on_show();
}

void Dialog1ld::ensure_connected()
{
    // Open already: raised only, nothing read again.
    if (_connected && isVisible())
        return;
    // A dialog shown again reads as when it was built, however it was
    // closed (Escape hides it without a close event, so it may still
    // listen) and whatever module the panel holds now.
    if (!isVisible())
        _begin_new_showing();
    _listen_and_read();
}

void Dialog1ld::closeEvent(QCloseEvent *event)
{
    if (_connected) {
        for (const QMetaObject::Connection &c : std::as_const(_panel_conns))
            disconnect(c);
        _panel_conns.clear();
        _connected = false;
    }
    QDialog::closeEvent(event);
}

bool Dialog1ld::_read_pressed()
{
    if (panel && panel->client)
        return true;
    // Nothing to send with: the host let go of the link (its refresh under
    // way, a detach); nothing went out, so nothing is noted.
    _show_unanswered();
    return false;
}

void Dialog1ld::_show_unanswered()
{
    _show_read_outcome(ld1_dialogs::unanswered_read_text(_fields, this, panel), false);
}

} // namespace orlune
