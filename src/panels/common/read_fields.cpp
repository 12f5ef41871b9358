#include "panels/common/read_fields.h"

#include "core/scramble.h"
#include "panels/common/dialog_precheck.h"
#include "panels/common/host_panel.h"
#include "panels/common/link_words.h"
#include "panels/common/panel_helpers.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace orlune {

namespace {
constexpr char MODULE_NOTE[] = "orlune_module_note";
}

ReadFields::ReadFields(QObject *context) : _context(context) { _sync(); }

void ReadFields::follow(HostPanel *panel)
{
    if (!panel || panel == _panel)
        return;
    _panel = panel;
    _panel_looked_up = true;
    _epoch = panel->module_epoch();
    QObject::connect(panel, &HostPanel::module_changed, _context, [this] { _sync(); });
    // The answer of a read asked for over the link that went can no longer
    // come: the entries that gave way to it are the user's again, and the
    // next link's first read does not take their place.
    QObject::connect(panel, &HostPanel::attachment_closed, _context, [this] { end_give_way(); });
    // The link line follows what the panel learns of its link, and what
    // its host tells of the link it holds.
    QObject::connect(panel, &HostPanel::comm_lost, _context, [this] { _link_changed(); });
    QObject::connect(panel, &HostPanel::comm_ok, _context, [this] { _link_changed(); });
    QObject::connect(panel, &HostPanel::link_view_changed, _context, [this] { _link_changed(); });
    // A Disconnect, a scan, the host's reconnect: the host takes or lets go
    // of its link around the end of the attachment; the line follows once
    // it has.
    QObject::connect(panel, &HostPanel::attachment_closed, _context, [this] { _link_changed_later(); });
    QObject::connect(panel, &HostPanel::module_changed, _context, [this] { _link_changed_later(); });
    // The next module taken: a note written while no link was held reads
    // as one taken anew.
    QObject::connect(panel, &HostPanel::module_taken, _context, [this] {
        _link_changed();
        _link_changed_later();
    });
    QObject::connect(panel, &HostPanel::module_taken, _context, [this] {
        _sync();
        const quint64 epoch = _epoch;
        QTimer::singleShot(0, _context, [this, epoch] {
            // A later change of module brings its own turn.
            if (_taken_hook && _panel && _panel->module_epoch() == epoch)
                _taken_hook();
        });
    });
}

HostPanel *ReadFields::panel()
{
    _sync();
    return _panel;
}

void ReadFields::_sync()
{
    if (!_panel && !_panel_looked_up) {
        if (HostPanel *panel = host_panel_of(_context))
            follow(panel);
    }
    if (_stale())
        _module_left();
}

bool ReadFields::_stale() const
{
    return _panel && _panel->module_epoch() != _epoch;
}

void ReadFields::_module_left()
{
    _epoch = _panel->module_epoch();
    // The writes under way were for the module let go of: a read of the
    // one the panel holds now is no older than any of them.
    _writes.clear();
    // An entry of the user's goes with the module: the note of why stays
    // until the user turns to the dialog, not only until values come.
    bool typed = false;
    for (const Field &f : std::as_const(_fields))
        typed = typed || f.user_set;
    _note_until_touched = typed;
    _values_shown_since_change = false;
    if (typed)
        _watch_touch();
    forget_all();
    for (auto it = _fields.begin(); it != _fields.end(); ++it)
        it->left_behind = true;
    if (_module_note) {
        const QString note = module_note_text();
        _module_note->setProperty(MODULE_NOTE, note);
        _module_note->setText(note);
    }
    if (_module_hook)
        _module_hook();
}

void ReadFields::set_module_note(QLabel *status_line, std::function<QString()> text)
{
    _module_note = status_line;
    _module_note_text = std::move(text);
}

void ReadFields::set_module_note_with_step(QLabel *status_line, const QString &next_step)
{
    set_module_note(status_line, [this, next_step] {
        if (!holds_link())
            return module_changed_text(false, false);
        return SL("%1 %2").arg(module_changed_text(false), next_step);
    });
}

QString ReadFields::module_note_text() const
{
    _note_given = _module_note_text ? _module_note_text() : module_changed_text(_has_read_button, holds_link());
    return _note_given;
}

bool ReadFields::holds_link() const
{
    // A panel let go of for another choice reaches no module either.
    if (!_panel)
        return true;
    const LinkState state = _panel->link_state();
    return state != LinkState::NoLink && state != LinkState::NotShown;
}

QString ReadFields::module_note_of(const QLabel *status_line)
{
    return status_line ? status_line->property(MODULE_NOTE).toString() : QString();
}

void ReadFields::_values_came()
{
    if (!_module_note)
        return;
    if (_note_until_touched) {
        _values_shown_since_change = true;
        return;
    }
    _values_shown_since_change = false;
    const QString note = module_note_of(_module_note);
    if (note.isEmpty())
        return;
    _module_note->setProperty(MODULE_NOTE, QString());
    if (_module_note->text() == note)
        _module_note->clear();
}

namespace {

// Runs `touched` at the first press or key in the dialog (the presses go to
// its children, hence the filter on the application), then goes.
class TouchWatch : public QObject {
public:
    TouchWatch(QObject *context, std::function<void()> touched) : QObject(context), _touched(std::move(touched))
    {
        qApp->installEventFilter(this);
    }
    ~TouchWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type t = event->type();
        if (t != QEvent::MouseButtonPress && t != QEvent::KeyPress)
            return false;
        auto *w = qobject_cast<QWidget *>(watched);
        auto *dialog = qobject_cast<QWidget *>(parent());
        if (!w || !dialog || w->window() != dialog->window())
            return false;
        const auto touched = std::move(_touched);
        deleteLater();
        if (touched)
            touched();
        return false;
    }

private:
    std::function<void()> _touched;
};

} // namespace

void ReadFields::_watch_touch()
{
    if (_touch_watch || !qobject_cast<QWidget *>(_context))
        return;
    _touch_watch = new TouchWatch(_context, [this] {
        _note_until_touched = false;
        _touch_watch = nullptr;
        // What came meanwhile is the module's: the note has served its turn.
        if (_values_shown_since_change)
            _values_came();
    });
}

QString ReadFields::unknown_placeholder() { return SL("unknown"); }

QString ReadFields::joined_names(const QStringList &names)
{
    if (names.size() <= 1)
        return names.value(0);
    return SL("%1 and %2").arg(names.mid(0, names.size() - 1).join(SL(", ")), names.last());
}

QString ReadFields::unknown_field_text(const QString &name, bool has_read_button)
{
    return unknown_fields_text({name}, has_read_button);
}

QString ReadFields::unknown_fields_text(const QStringList &names, bool has_read_button)
{
    if (names.size() <= 1) {
        return (has_read_button
                    ? SL("Nothing was written: %1 is not known (the module did not give it). Enter it or press Read.")
                    : SL("Nothing was written: %1 is not known (the module did not give it). Enter it."))
            .arg(names.value(0));
    }
    return (has_read_button ? SL("Nothing was written: %1 are not known (the module did not give them). Enter "
                                 "them or press Read.")
                            : SL("Nothing was written: %1 are not known (the module did not give them). Enter them."))
        .arg(joined_names(names));
}

QString ReadFields::not_read_yet_text(const QStringList &names, bool has_read_button)
{
    if (names.size() <= 1) {
        return (has_read_button ? SL("Nothing was written: %1 is not known (not read yet from the module the panel "
                                     "holds now). Enter it or press Read.")
                                : SL("Nothing was written: %1 is not known (not read yet from the module the panel "
                                     "holds now). Enter it."))
            .arg(names.value(0));
    }
    return (has_read_button ? SL("Nothing was written: %1 are not known (not read yet from the module the panel holds "
                                 "now). Enter them or press Read.")
                            : SL("Nothing was written: %1 are not known (not read yet from the module the panel holds "
                                 "now). Enter them."))
        .arg(joined_names(names));
}

QString ReadFields::module_changed_text(bool has_read_button, bool link_held)
{
    // Without a link there is no module to reach, and nothing to press.
    if (!link_held)
        return SL("The panel let go of the link: what was read or entered here before is cleared.");
    return has_read_button ? SL("The panel took the link anew and may reach another module: what was read or "
                                "entered here before is cleared. Press Read to read the module's values.")
                           : SL("The panel took the link anew and may reach another module: what was read or "
                                "entered here before is cleared.");
}

QString ReadFields::refusal_text(const QStringList &names) const
{
    return unknown_fields_text(names, _has_read_button);
}

QString ReadFields::silence_text(bool has_read_button) { return link_silence_text(has_read_button); }

bool ReadFields::tells_silence(const QString &line) { return orlune::tells_silence(line); }

namespace {

QString write_silence_head()
{
    // The write went out: a silence is no proof that it did not go in.
    return SL("The module did not answer the write (time-out), so it may have taken it.");
}

QString see_what_it_holds(bool has_read_button)
{
    return has_read_button ? SL(" Press Read to see what it holds.") : QString();
}

} // namespace

QString ReadFields::write_silence_text(bool has_read_button)
{
    return has_read_button ? SL("%1 Press Read to see what it holds; a second time-out in a row counts the link as "
                                "lost.")
                                 .arg(write_silence_head())
                           : SL("%1 A second time-out in a row counts the link as lost.").arg(write_silence_head());
}

bool ReadFields::tells_write_silence(const QString &line) { return line.startsWith(write_silence_head()); }

QString ReadFields::unanswered_write_text()
{
    _sync();
    if (!link_refuses())
        return write_silence_text(_has_read_button);
    // The write went out: the words of the state follow, not those of a
    // request held back.
    return SL("%1 %2").arg(write_silence_head(), _state_wording(true));
}

namespace {

// Hung on a followed line, so a timed clear of the line (which knows only
// the label) takes the link's words into what it comes back to.
class LinkLineHook : public QObject {
public:
    LinkLineHook(QLabel *line, std::function<QString(const QString &)> now) : QObject(line), now(std::move(now))
    {
        setObjectName(name());
    }
    std::function<QString(const QString &)> now;

    static QString name() { return QStringLiteral("orlune_link_line_hook"); }
    // The line's hooks (a class without its own meta-object is found by
    // name, then by its type).
    static QList<LinkLineHook *> of(const QLabel *line)
    {
        QList<LinkLineHook *> hooks;
        if (!line)
            return hooks;
        for (QObject *o : line->findChildren<QObject *>(name(), Qt::FindDirectChildrenOnly))
            if (auto *hook = dynamic_cast<LinkLineHook *>(o))
                hooks.append(hook);
        return hooks;
    }
};

// Runs `shown` each time the dialog shows: a kept dialog shown again
// brings a line that still tells what it told when it was hidden.
class ShowWatch : public QObject {
public:
    ShowWatch(QWidget *dialog, std::function<void()> shown) : QObject(dialog), _shown(std::move(shown))
    {
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Show && _shown)
            _shown();
        return false;
    }

private:
    std::function<void()> _shown;
};

} // namespace

ReadFields::~ReadFields()
{
    // The line may outlive these fields for a moment (the dialog's children
    // go after its members): its hook no longer reaches them.
    for (LinkLineHook *hook : LinkLineHook::of(_link_line))
        hook->now = {};
    delete _show_watch.data();
}

void ReadFields::follow_link_line(QLabel *line, std::function<void(const QString &)> say, std::function<QString()> shown)
{
    _sync();
    _link_line = line;
    _say_on_link_line = std::move(say);
    _link_line_shown = std::move(shown);
    if (!line)
        return;
    for (LinkLineHook *old : LinkLineHook::of(line))
        delete old;
    const QPointer<QObject> context(_context);
    new LinkLineHook(line, [this, context](const QString &text) { return context ? link_line_now(text) : text; });
    // A line that tells something follows again when its dialog is shown
    // (an empty one waits for the next change of the link's state).
    if (auto *dialog = qobject_cast<QWidget *>(_context); dialog && !_show_watch) {
        _show_watch = new ShowWatch(dialog, [this] {
            if (_link_line && !_link_line->text().isEmpty())
                _link_changed();
        });
    }
}

void ReadFields::follow_link_line_as_status(QLabel *line, std::function<void(const QString &)> show)
{
    const QPointer<QLabel> guarded(line);
    follow_link_line(line, [guarded, show = std::move(show)](const QString &text) {
        if (!text.isEmpty())
            show(text);
        else if (guarded)
            guarded->clear();
    });
}

std::optional<QString> ReadFields::text_at_rest(const QLabel *line)
{
    if (!line)
        return std::nullopt;
    // A read that went unanswered stays told until the dialog's next
    // request has an outcome, which brings its own message.
    if (tells_silence(line->text()))
        return std::nullopt;
    // After a change of module the line keeps saying why the fields are
    // blank until the module's values come.
    const QString note = module_note_of(line);
    const QList<LinkLineHook *> hooks = LinkLineHook::of(line);
    return !hooks.isEmpty() && hooks.first()->now ? hooks.first()->now(note) : note;
}

QList<QPair<QString, QString>> ReadFields::_note_changes() const
{
    QList<QPair<QString, QString>> changes;
    if (!_panel)
        return changes;
    // The dialog's own note, as it was last given, and as it reads now.
    if (_module_note_text && !_note_given.isEmpty()) {
        const QString given = _note_given;
        const QString now = module_note_text();
        if (now != given)
            changes.append({given, now});
    }
    // The shared notes: the longer form first (the one without Read is the
    // start of the other).
    const bool held = holds_link();
    const QString now = module_changed_text(_has_read_button, held);
    for (const bool read : {true, false}) {
        const QString before = module_changed_text(read, !held);
        if (before != now)
            changes.append({before, now});
    }
    return changes;
}

QString ReadFields::_note_follows(QString text, const QList<QPair<QString, QString>> &changes)
{
    if (text.isEmpty())
        return text;
    for (const auto &[before, after] : changes) {
        if (text.contains(before))
            return text.replace(before, after);
    }
    return text;
}

namespace {

// What else a line tells, then the words of the link's state, each a
// sentence of its own whatever the first one ended with.
QString beside(const QString &rest, const QString &words)
{
    return SL("%1 %2").arg(as_sentence(rest), words);
}

} // namespace

QString ReadFields::link_line_now(const QString &shown)
{
    _sync();
    if (!_panel)
        return shown;
    // The note of a change of module follows whether a link is held, on the
    // line and in what the line comes back to.
    const QList<QPair<QString, QString>> changes = _note_changes();
    const QString text = _note_follows(shown, changes);
    if (_module_note) {
        const QString note = module_note_of(_module_note);
        const QString note_now = _note_follows(note, changes);
        if (note_now != note)
            _module_note->setProperty(MODULE_NOTE, note_now);
    }
    const LinkState state = _panel->link_state();
    const bool refusing = _panel->link_refuses_requests();
    if (tells_write_silence(text)) {
        // A write's silence leaves its outcome open whatever follows.
        if (refusing)
            return unanswered_write_text();
        if (says_link_state(text))
            return write_silence_head() + see_what_it_holds(_has_read_button);
        return text;
    }
    // Beside a write's outcome the words tell nothing held back.
    const bool beside_write = _tells_write && _tells_write(text);
    if (refusing) {
        // One time-out, or the words of an earlier state: the words of the
        // state now, after what else the line tells.
        const QString words = _state_wording(beside_write);
        // A press answered in this state's own words for a press (a
        // re-opening that kept its request from going out) stays told so.
        const QString pressed = lost_wording();
        if (pressed != words && text.contains(pressed))
            return text;
        const QString rest = without_link_state(text);
        return rest.isEmpty() ? words : beside(rest, words);
    }
    // A single time-out stays told while the link holds; a line that tells
    // no state is not the rule's.
    if (tells_silence(text) || !says_link_state(text))
        return text;
    const QString rest = without_link_state(text, true);
    if (state == LinkState::Good) {
        // The loss has ended: what else the line told stays, or the note it
        // comes back to.
        if (rest.isEmpty() && _module_note && _module_note == _link_line)
            return module_note_of(_module_note);
        return rest;
    }
    const QString words = _state_wording(beside_write);
    return rest.isEmpty() ? words : beside(rest, words);
}

void ReadFields::_link_changed()
{
    _link_check_due = false;
    if (!_link_line)
        return;
    // A line the dialog hid says nothing now; in an open dialog it still
    // follows (the link's words show it again), in a closed one it waits
    // for the next showing, which reads anew.
    const QWidget *window = _link_line->window();
    const bool line_shown = _link_line->isVisibleTo(window);
    if (!line_shown && !window->isVisible())
        return;
    const QString text = _link_line_shown ? _link_line_shown() : line_shown ? _link_line->text() : QString();
    const QString now = link_line_now(text);
    if (now == text)
        return;
    if (_say_on_link_line) {
        _say_on_link_line(now);
        return;
    }
    _link_line->setText(now);
    if (!now.isEmpty())
        _link_line->show();
}

void ReadFields::_link_changed_later()
{
    if (_link_check_due || !_link_line)
        return;
    _link_check_due = true;
    QTimer::singleShot(0, _context, [this] {
        if (_link_check_due)
            _link_changed();
    });
}

bool ReadFields::refuse_without_link(const std::function<void(const QString &)> &say)
{
    if (refuse_while_lost(say))
        return true;
    // Lost and re-opened links were told above: what is left is no link.
    if (!link_refuses())
        return false;
    if (say)
        say(lost_wording());
    return true;
}

QString ReadFields::_state_wording(bool beside_write)
{
    _sync();
    const bool read_here = _read_goes_out_lost.value_or(_has_read_button);
    if (!_panel)
        return link_state_words(LinkState::Lost,
                                {.read_here = read_here, .state_line = true, .beside_sent_write = beside_write})
            .text;
    return _panel->link_words(qobject_cast<const QWidget *>(_context), read_here, beside_write).text;
}

QString ReadFields::lost_wording()
{
    _sync();
    const bool read_here = _read_goes_out_lost.value_or(_has_read_button);
    const auto *where = qobject_cast<const QWidget *>(_context);
    if (!_panel)
        return link_state_words(LinkState::Lost, {.read_here = read_here}).text;
    return _panel->refusal_words(where, read_here).text;
}

bool ReadFields::link_refuses()
{
    _sync();
    return _panel && _panel->link_refuses_requests();
}

QString ReadFields::unanswered_text()
{
    _sync();
    return _panel && _panel->link_refuses_requests() ? lost_wording() : silence_text(_has_read_button);
}

void ReadFields::answered()
{
    _sync();
    _in_silence = false;
    if (_panel)
        _panel->request_answered();
}

void ReadFields::unanswered(const QString &why, bool same_read, quint64 wire_seq)
{
    _sync();
    // The read brought no value: what gave way to it stays the user's.
    end_give_way();
    // The further requests of one read that goes unanswered are the same
    // silence, not a second time-out in a row.
    if (same_read && _in_silence)
        return;
    _in_silence = true;
    if (_panel)
        _panel->request_unanswered(why, wire_seq);
}

void ReadFields::heard(const ModbusResult &result)
{
    if (result.kind == ModbusResultKind::InvalidRequest)
        return;
    if (!result.is_answer()) {
        unanswered(result.describe(), false, result.wire_seq);
        return;
    }
    // A refused request, or an answer that did not come whole (corrupt,
    // from another unit), carries no value either: the module is there,
    // but nothing the entries gave way to came. A short answer carries
    // what came, and the dialog shows it and the rest unknown.
    if (!result.is_ok_or_short())
        end_give_way();
    answered();
}

std::optional<QString> ReadFields::link_lost_text()
{
    _sync();
    // A panel with no link at all is each dialog's own "not connected" case;
    // here it is a link that is lost or being re-opened.
    if (!_panel || !_panel->link_refuses_requests() || _panel->link_state() == LinkState::NoLink)
        return std::nullopt;
    return lost_wording();
}

bool ReadFields::refuse_while_lost(const std::function<void(const QString &)> &say)
{
    _sync();
    if (_panel && _panel->holds_client() && !_panel->link_open())
        unanswered();
    const std::optional<QString> lost = link_lost_text();
    if (lost && say)
        say(*lost);
    return lost.has_value();
}

void ReadFields::_track(QWidget *field, const QString &name)
{
    _sync();
    _fields.insert(field, Field{name});
    _paint_unknown(field);
}

void ReadFields::add(QLineEdit *edit, const QString &name)
{
    _track(edit, name);
    QObject::connect(edit, &QLineEdit::textEdited, _context,
                     [this, edit](const QString &text) { _take_user_text(edit, text); });
}

void ReadFields::_take_user_text(QLineEdit *edit, const QString &text)
{
    _sync();
    auto it = _fields.find(edit);
    if (it == _fields.end())
        return;
    // Emptying is a setting too: the field stays empty until it is written,
    // and the dialog decides what an empty field sends.
    Q_UNUSED(text);
    ++it->changes;
    it->user_set = true;
    it->yields = false;
    it->left_behind = false;
    edit->setPlaceholderText(QString());
}

void ReadFields::add(QComboBox *combo, const QString &name)
{
    _track(combo, name);
    QObject::connect(combo, &QComboBox::activated, _context, [this, combo](int index) {
        _sync();
        auto it = _fields.find(combo);
        if (it != _fields.end() && index >= 0) {
            ++it->changes;
            it->user_set = true;
            it->yields = false;
            it->left_behind = false;
        }
    });
}

void ReadFields::_take_give_way(Field &field, bool value_carried)
{
    // Whatever the read brought, the give-way was for it alone.
    if (std::exchange(field.yields, false) && value_carried)
        field.user_set = false;
}

bool ReadFields::held_by_write(const QWidget *field) const
{
    return std::any_of(_writes.cbegin(), _writes.cend(),
                       [field](const WriteUnderWay &w) { return w.changes_at_send.contains(field); });
}

bool ReadFields::_skip_held(Field &field, const QWidget *widget)
{
    if (!held_by_write(widget))
        return false;
    // What the write carries (or what the user typed since) stays; the
    // read it overtook tells nothing of the module after it. A give-way
    // to this read ends with it: the entry stays the user's.
    field.yields = false;
    field.left_behind = false;
    return true;
}

void ReadFields::show_read(QLineEdit *edit, const QString &text)
{
    _sync();
    auto it = _fields.find(edit);
    if (it != _fields.end() && _skip_held(*it, edit)) {
        _values_came();
        return;
    }
    if (it != _fields.end()) {
        it->left_behind = false;
        _take_give_way(*it, true);
    }
    _values_came();
    if (it != _fields.end() && it->user_set) {
        // The user's value is not written yet: the module's old one must not
        // take its place and then go out as if the user had typed it.
        it->read = true;
        return;
    }
    edit->setText(text);
    edit->setPlaceholderText(QString());
    if (it != _fields.end())
        it->read = true;
}

bool ReadFields::show_read(QComboBox *combo, const QVariant &value)
{
    _sync();
    const int index = combo->findData(value);
    auto it = _fields.find(combo);
    if (it != _fields.end() && _skip_held(*it, combo)) {
        _values_came();
        return combo->currentIndex() >= 0 && combo->currentIndex() == index;
    }
    if (it != _fields.end()) {
        it->left_behind = false;
        // A value the list lacks is the module's answer all the same: the
        // user's choice gives way to it (the list then shows no entry).
        _take_give_way(*it, true);
    }
    _values_came();
    if (it != _fields.end()) {
        if (index >= 0)
            it->unlisted.reset();
        else
            it->unlisted = value.toString();
    }
    if (it != _fields.end() && it->user_set) {
        it->read = index >= 0;
        return index >= 0;
    }
    combo->setCurrentIndex(index);
    if (it != _fields.end())
        it->read = index >= 0;
    return index >= 0;
}

void ReadFields::take_written(const QList<QWidget *> &fields)
{
    _sync();
    for (QWidget *field : fields) {
        auto it = _fields.find(field);
        if (it == _fields.end())
            continue;
        it->read = true;
        it->user_set = false;
        it->yields = false;
    }
}

quint64 ReadFields::write_sent(const QList<QWidget *> &fields)
{
    _sync();
    WriteUnderWay write;
    write.id = ++_write_seq;
    for (const QWidget *field : fields) {
        const auto it = _fields.constFind(field);
        if (it == _fields.cend() || write.changes_at_send.contains(field))
            continue;
        write.changes_at_send.insert(field, it->changes);
        write.order.append(field);
    }
    _writes.append(write);
    return write.id;
}

QStringList ReadFields::write_taken(quint64 id)
{
    _sync();
    const auto w = std::find_if(_writes.begin(), _writes.end(), [id](const WriteUnderWay &x) { return x.id == id; });
    if (w == _writes.end())
        return {};
    const WriteUnderWay write = *w;
    _writes.erase(w);
    QList<QWidget *> taken;
    QStringList changed;
    for (const QWidget *field : write.order) {
        const auto it = _fields.constFind(field);
        if (it == _fields.cend())
            continue;
        if (it->changes == write.changes_at_send.value(field))
            taken.append(const_cast<QWidget *>(field));
        else if (it->user_set && !changed.contains(it->name))
            changed.append(it->name);
    }
    take_written(taken);
    return changed;
}

void ReadFields::write_ended(quint64 id)
{
    _writes.removeIf([id](const WriteUnderWay &w) { return w.id == id; });
}

void ReadFields::drop_user_entries()
{
    _sync();
    for (auto it = _fields.begin(); it != _fields.end(); ++it)
        it->yields = it->user_set;
}

void ReadFields::end_give_way()
{
    for (auto it = _fields.begin(); it != _fields.end(); ++it)
        it->yields = false;
}

void ReadFields::yield_to_next_read(const QList<QWidget *> &fields)
{
    _sync();
    for (QWidget *field : fields) {
        auto it = _fields.find(field);
        if (it != _fields.end())
            it->yields = it->user_set;
    }
}

void ReadFields::show_chosen(QLineEdit *edit, const QString &text)
{
    _sync();
    edit->setText(text);
    edit->setPlaceholderText(QString());
    _take_user_text(edit, text);
}

void ReadFields::_paint_unknown(QWidget *field)
{
    if (auto *edit = qobject_cast<QLineEdit *>(field)) {
        edit->clear();
        edit->setPlaceholderText(unknown_placeholder());
    } else if (auto *combo = qobject_cast<QComboBox *>(field)) {
        combo->setCurrentIndex(-1);
    }
}

void ReadFields::show_if_given(QLineEdit *edit, const std::optional<int> &value)
{
    if (value)
        show_read(edit, QString::number(*value));
    else
        show_unknown(edit);
}

void ReadFields::show_if_given(QComboBox *combo, const std::optional<int> &value)
{
    if (value)
        show_read(combo, QVariant(*value));
    else
        show_unknown(combo);
}

void ReadFields::show_unknown(QWidget *field)
{
    _sync();
    auto it = _fields.find(field);
    if (it == _fields.end() || _skip_held(*it, field))
        return;
    // The read brought nothing for the field: an entry that gave way to it
    // is the user's again.
    _take_give_way(*it, false);
    // What this showing read of this module, or a write put in, stays the
    // module's value: a read that did not carry it tells nothing new.
    if (it->read)
        return;
    it->left_behind = false;
    if (!it->user_set) {
        ++it->changes;
        _paint_unknown(field);
    }
}

QString ReadFields::unreadable_placeholder() { return SL("unreadable"); }

void ReadFields::show_unreadable(QWidget *field)
{
    _sync();
    auto it = _fields.find(field);
    if (it == _fields.end())
        return;
    _values_came();
    if (_skip_held(*it, field))
        return;
    it->read = false;
    it->left_behind = false;
    // No value to take in place of an entry that gave way.
    _take_give_way(*it, false);
    if (it->user_set)
        return;
    ++it->changes;
    _paint_unknown(field);
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        edit->setPlaceholderText(unreadable_placeholder());
}

void ReadFields::show_unknown(const QList<QWidget *> &fields)
{
    for (QWidget *field : fields)
        show_unknown(field);
}

void ReadFields::show_all_unknown()
{
    _sync();
    for (auto it = _fields.begin(); it != _fields.end(); ++it)
        show_unknown(const_cast<QWidget *>(it.key()));
}

void ReadFields::forget_all()
{
    _in_silence = false;
    for (auto it = _fields.begin(); it != _fields.end(); ++it) {
        it->read = false;
        it->user_set = false;
        it->yields = false;
        it->unlisted.reset();
        ++it->changes;
        _paint_unknown(const_cast<QWidget *>(it.key()));
    }
}

bool ReadFields::known(const QWidget *field) const
{
    const auto it = _fields.constFind(field);
    if (it == _fields.cend())
        return true;
    // Read or typed for a module the panel no longer holds.
    if (_stale())
        return false;
    return it->read || it->user_set;
}

bool ReadFields::set_by_user(const QWidget *field) const
{
    const auto it = _fields.constFind(field);
    return it != _fields.cend() && !_stale() && it->user_set;
}

std::optional<QString> ReadFields::first_unknown(const QList<QWidget *> &would_send) const
{
    for (const QWidget *field : would_send) {
        if (!known(field))
            return _fields.value(field).name;
    }
    return std::nullopt;
}

QStringList ReadFields::unknown_names(const QList<QWidget *> &would_send) const
{
    QStringList names;
    for (const QWidget *field : would_send) {
        if (!known(field)) {
            const QString name = _fields.value(field).name;
            if (!names.contains(name))
                names.append(name);
        }
    }
    return names;
}

std::optional<QString> ReadFields::refusal(const QList<QWidget *> &would_send) const
{
    QStringList names;
    QStringList held;
    bool any_edit = false;
    for (const QWidget *field : would_send) {
        if (known(field))
            continue;
        const Field f = _fields.value(field);
        if (f.unlisted && !_stale()) {
            held.append(SL("%1 for %2").arg(*f.unlisted, f.name));
            continue;
        }
        if (names.contains(f.name))
            continue;
        names.append(f.name);
        any_edit = any_edit || !qobject_cast<const QComboBox *>(field);
    }
    if (names.isEmpty() && held.isEmpty())
        return std::nullopt;
    QString text;
    if (!names.isEmpty()) {
        const bool all_left_behind = std::all_of(would_send.cbegin(), would_send.cend(), [this](const QWidget *field) {
            return known(field) || _stale() || _fields.value(field).left_behind || _fields.value(field).unlisted;
        });
        text = all_left_behind ? not_read_yet_text(names, _has_read_button) : refusal_text(names);
        // A list is chosen from, not typed into.
        if (!any_edit)
            text.replace(SL(". Enter "), SL(". Choose "));
    }
    if (!held.isEmpty()) {
        const QString holds =
            SL("the module holds %1, none of the values listed. Choose one from the list.").arg(joined_names(held));
        text = text.isEmpty() ? SL("Nothing was written: %1").arg(holds)
                              : SL("%1 Also, %2").arg(text, holds);
    }
    return text;
}

} // namespace orlune
