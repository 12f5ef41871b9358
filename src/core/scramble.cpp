#include "core/scramble.h"

namespace orlune {

QByteArray _b(const unsigned char *b, std::size_t n, std::uint8_t k)
{
    QByteArray out(static_cast<qsizetype>(n), Qt::Uninitialized);
    for (std::size_t i = 0; i < n; ++i)
        out[static_cast<qsizetype>(i)] = static_cast<char>(b[i] ^ k);
    return out;
}

QByteArray _b(const QByteArray &b, std::uint8_t k)
{
    return _b(reinterpret_cast<const unsigned char *>(b.constData()), static_cast<std::size_t>(b.size()), k);
}

QString _s(const unsigned char *b, std::size_t n, std::uint8_t k)
{
    // QString::fromUtf8 substitutes U+FFFD for ill-formed sequences and never fails.
    return QString::fromUtf8(_b(b, n, k));
}

QString _s(const QByteArray &b, std::uint8_t k)
{
    return QString::fromUtf8(_b(b, k));
}

} // namespace orlune
