#pragma once
// What a dialog that writes a block it also reads knows of each field it
// would send: the module's value (read), the user's (set since), or
// nothing. A field is unknown when its value was not read (the read was
// refused or went unanswered, a short answer did not carry it, or the
// module holds a value the field's list does not offer) and the user has
// not set it since. Write sends nothing while a field it would send is
// unknown and names that field; a field the user set goes out as set.
//
// Every dialog that writes what it reads keeps its fields here, so the
// rule is the same in all of them: a module's setting is never
// overwritten with a value nobody read or chose.
//
// GUI thread only. The tracked widgets must outlive this object or be
// its context's children (the usual case: the dialog owns both).

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

class QComboBox;
class QLineEdit;
class QObject;
class QWidget;

namespace orlune {

class ReadFields {
public:
    // `context` ends the widget connections (normally the dialog).
    explicit ReadFields(QObject *context);

    // Tracks a field under the name Write's refusal gives it ("CH 2 lower
    // limit", "the stable window"). It starts unknown and is shown so
    // (empty with "unknown" in grey, or no entry chosen).
    void add(QLineEdit *edit, const QString &name);
    void add(QComboBox *combo, const QString &name);

    // The module's value. A line edit the user is typing in keeps what is
    // typed; every other field shows the value and counts as read.
    void show_read(QLineEdit *edit, const QString &text);
    // Chooses the entry whose data is `value`; a value the list does not
    // hold leaves no entry chosen and the field unknown. True when shown.
    bool show_read(QComboBox *combo, const QVariant &value);
    // A value the user chose by other means than typing (a calculator's
    // result that a set button puts into the field): shown, and sent as set.
    void show_chosen(QLineEdit *edit, const QString &text);

    // The module did not give the field: it is shown unknown, unless the
    // user has set it since (their value stays and is sent as set).
    void show_unknown(QWidget *field);
    void show_unknown(const QList<QWidget *> &fields);
    // Every tracked field.
    void show_all_unknown();
    // Every tracked field unknown, what the user entered too: the fields
    // now stand for another module, or for a new showing of the dialog, and
    // an entry made for the earlier one is no choice for this one.
    void forget_all();

    // Read, or set by the user. An untracked field counts as known.
    bool known(const QWidget *field) const;
    // True when the user set the field since it was last shown.
    bool set_by_user(const QWidget *field) const;

    // The name of the first field of `would_send` that is unknown.
    std::optional<QString> first_unknown(const QList<QWidget *> &would_send) const;
    // Write's refusal for `would_send`, naming the first unknown field;
    // nullopt when every one of them is known.
    std::optional<QString> refusal(const QList<QWidget *> &would_send) const;

    // The refusal's wording for one field, for a dialog that builds its own.
    static QString unknown_field_text(const QString &name);
    static QString unknown_placeholder();

private:
    struct Field {
        QString name;
        bool read = false;      // the shown value is the module's
        bool user_set = false;  // the user changed it since
    };
    void _track(QWidget *field, const QString &name);
    void _take_user_text(QLineEdit *edit, const QString &text);
    void _paint_unknown(QWidget *field);
    QObject *_context;
    QHash<const QWidget *, Field> _fields;
};

} // namespace orlune
