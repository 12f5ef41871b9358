#pragma once
// The texts a list of labels or line edits shows, for comparing in one go.

#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QStringList>

namespace orlune::test {

// A label that is gone reads "<gone>", so the comparison fails instead of crashing.
inline QStringList texts(const QList<QPointer<QLabel>> &labels)
{
    QStringList out;
    for (const auto &l : labels)
        out.append(l ? l->text() : QStringLiteral("<gone>"));
    return out;
}

inline QStringList texts(const QList<QLabel *> &labels)
{
    QStringList out;
    for (auto *l : labels)
        out.append(l->text());
    return out;
}

inline QStringList texts(const QList<QLineEdit *> &edits)
{
    QStringList out;
    for (auto *e : edits)
        out.append(e->text());
    return out;
}

} // namespace orlune::test
