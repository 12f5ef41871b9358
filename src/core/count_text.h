#pragma once
// A count and the word after it in the number that reads right: "1 event",
// "2 events", "0 events". Both forms carry %1 for the count, so each stays a
// whole text of the program (and a language whose words differ in more
// than an ending can still say it).

#include <QString>

namespace orlune {

inline QString count_text(qint64 n, const QString &one, const QString &many)
{
    return (n == 1 ? one : many).arg(n);
}

} // namespace orlune
