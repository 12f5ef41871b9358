#pragma once
// The three connection modes. A mode value is what is stored and passed
// around; the label is what the user reads.

#include <QString>
#include <QVector>

#include <optional>
#include <utility>

namespace orlune {

QString MODE_RTU_SERIAL();
QString MODE_MODBUS_TCP();
QString MODE_SOCKET_TELNET();
QString DEFAULT_CONNECTION_MODE();

// Mode value -> display label, in the order the modes are offered.
const QVector<std::pair<QString, QString>> &CONNECTION_MODES();
bool is_connection_mode(const QString &mode);
// Display label of a mode value; empty for an unknown value.
QString connection_mode_label(const QString &mode);

// The trimmed mode when it is one of the three values, else `fallback`.
std::optional<QString> normalize_connection_mode(const QString &mode,
                                                 std::optional<QString> fallback = std::nullopt);

} // namespace orlune
