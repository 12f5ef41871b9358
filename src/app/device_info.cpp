/*
 * Packs register words into bytes and cuts the identification block's fields out of such bytes;
 * both halves rely on the same high-byte-first order.
 */
#include "app/device_info.h"

namespace orlune {

QByteArray pack_device_info_words(const QVector<quint16> &words)
{
    QByteArray data;
    data.reserve(words.size() * 2);
    for (quint16 word : words) {
        // The word 0x4142 becomes 0x41 then 0x42, which the parser reads as "AB".
        data.append(static_cast<char>(word >> 8));
        data.append(static_cast<char>(word & 0xFF));
    }
    return data;
}

DeviceInfoFields parse_device_info_fields(const std::optional<QByteArray> &block)
{
    DeviceInfoFields f;
    if (!block || block->isEmpty())
        return f;
    const QByteArray &b = *block;
    QByteArray printable;
    // Unprintable bytes are dropped, not replaced, so the text may be shorter than 26 characters.
    for (qsizetype i = 0; i < qMin<qsizetype>(device_info::TEXT_BYTES, b.size()); ++i) {
        const auto c = static_cast<quint8>(b.at(i));
        if (c >= 32 && c <= 126)
            printable.append(static_cast<char>(c));
    }
    f.info_str = QString::fromLatin1(printable);
    auto byte_at = [&b](qsizetype i) -> std::optional<int> {
        if (b.size() > i)
            return static_cast<quint8>(b.at(i));
        return std::nullopt;
    };
    f.uid = byte_at(26);
    f.hw_ver = byte_at(27);
    f.fw_ver = byte_at(28);
    f.build_id = byte_at(29);
    return f;
}

} // namespace orlune
