#pragma once
// Two lists alike, element by element. Empty lists never reach QList's own
// comparison, which hands their (possibly null) storage to memcmp.

#include <QList>

namespace orlune {

template <class T>
bool same_list(const QList<T> &a, const QList<T> &b)
{
    return a.size() == b.size() && (a.isEmpty() || a == b);
}

} // namespace orlune
