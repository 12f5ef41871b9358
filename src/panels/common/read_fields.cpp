#include "panels/common/read_fields.h"

#include "core/scramble.h"

#include <QComboBox>
#include <QLineEdit>

namespace orlune {

ReadFields::ReadFields(QObject *context) : _context(context) {}

QString ReadFields::unknown_placeholder() { return SL("unknown"); }

QString ReadFields::unknown_field_text(const QString &name)
{
    return SL("Nothing was written: %1 is not known (the module did not give it). Enter it or press Read.")
        .arg(name);
}

void ReadFields::_track(QWidget *field, const QString &name)
{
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
    auto it = _fields.find(edit);
    if (it == _fields.end())
        return;
    // Emptying the field takes the user's value back: what shows then is
    // what the module gave, or nothing known.
    it->user_set = !text.trimmed().isEmpty();
    if (!it->user_set && !it->read)
        edit->setPlaceholderText(unknown_placeholder());
}

void ReadFields::add(QComboBox *combo, const QString &name)
{
    _track(combo, name);
    QObject::connect(combo, &QComboBox::activated, _context, [this, combo](int index) {
        auto it = _fields.find(combo);
        if (it != _fields.end() && index >= 0)
            it->user_set = true;
    });
}

void ReadFields::show_read(QLineEdit *edit, const QString &text)
{
    auto it = _fields.find(edit);
    // Keep what the user is typing; a field that merely has the focus (the
    // first one, when the dialog opens) takes the module's value.
    if (edit->hasFocus() && edit->isModified() && (it == _fields.end() || it->user_set))
        return;
    edit->setText(text);
    edit->setPlaceholderText(QString());
    if (it != _fields.end()) {
        it->read = true;
        it->user_set = false;
    }
}

bool ReadFields::show_read(QComboBox *combo, const QVariant &value)
{
    const int index = combo->findData(value);
    combo->setCurrentIndex(index);
    auto it = _fields.find(combo);
    if (it != _fields.end()) {
        it->read = index >= 0;
        it->user_set = false;
    }
    return index >= 0;
}

void ReadFields::show_chosen(QLineEdit *edit, const QString &text)
{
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

void ReadFields::show_unknown(QWidget *field)
{
    auto it = _fields.find(field);
    if (it == _fields.end())
        return;
    it->read = false;
    if (!it->user_set)
        _paint_unknown(field);
}

void ReadFields::show_unknown(const QList<QWidget *> &fields)
{
    for (QWidget *field : fields)
        show_unknown(field);
}

void ReadFields::show_all_unknown()
{
    for (auto it = _fields.begin(); it != _fields.end(); ++it) {
        it->read = false;
        if (!it->user_set)
            _paint_unknown(const_cast<QWidget *>(it.key()));
    }
}

void ReadFields::forget_all()
{
    for (auto it = _fields.begin(); it != _fields.end(); ++it) {
        it->read = false;
        it->user_set = false;
        _paint_unknown(const_cast<QWidget *>(it.key()));
    }
}

bool ReadFields::known(const QWidget *field) const
{
    const auto it = _fields.constFind(field);
    return it == _fields.cend() || it->read || it->user_set;
}

bool ReadFields::set_by_user(const QWidget *field) const
{
    const auto it = _fields.constFind(field);
    return it != _fields.cend() && it->user_set;
}

std::optional<QString> ReadFields::first_unknown(const QList<QWidget *> &would_send) const
{
    for (const QWidget *field : would_send) {
        if (!known(field))
            return _fields.value(field).name;
    }
    return std::nullopt;
}

std::optional<QString> ReadFields::refusal(const QList<QWidget *> &would_send) const
{
    if (const auto name = first_unknown(would_send))
        return unknown_field_text(*name);
    return std::nullopt;
}

} // namespace orlune
