#pragma once
// The identification block every module answers: 15 input registers from
// address 1000, taken as 30 bytes (high byte of each register first).

#include <QByteArray>
#include <QString>
#include <QVector>

#include <optional>

namespace orlune {

namespace device_info {
constexpr int START_ADDRESS = 1000;
constexpr int REGISTER_COUNT = 15;
constexpr int TEXT_BYTES = 26;
} // namespace device_info

struct DeviceInfoFields {
    QString info_str;                // printable ASCII of bytes 0-25, in order
    std::optional<int> uid;          // byte 26
    std::optional<int> hw_ver;       // byte 27
    std::optional<int> fw_ver;       // byte 28
    std::optional<int> build_id;     // byte 29
};

// Two bytes per register word, high byte first.
QByteArray pack_device_info_words(const QVector<quint16> &words);
// Fields of a block; every field absent for a missing or empty block, and the
// numbers the block does not reach absent too.
DeviceInfoFields parse_device_info_fields(const std::optional<QByteArray> &block);

} // namespace orlune
