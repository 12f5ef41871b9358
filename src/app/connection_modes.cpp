#include "app/connection_modes.h"

#include "core/scramble.h"

namespace orlune {

QString MODE_RTU_SERIAL() { return SL("rtu_serial"); }
QString MODE_MODBUS_TCP() { return SL("modbus_tcp"); }
QString MODE_SOCKET_TELNET() { return SL("rtu_over_tcp"); }
QString DEFAULT_CONNECTION_MODE() { return MODE_RTU_SERIAL(); }

const QVector<std::pair<QString, QString>> &CONNECTION_MODES()
{
    static const QVector<std::pair<QString, QString>> modes{
        {MODE_RTU_SERIAL(), SL("Modbus RTU (serial port)")},
        {MODE_MODBUS_TCP(), SL("Modbus TCP")},
        {MODE_SOCKET_TELNET(), SL("RTU over TCP socket")},
    };
    return modes;
}

bool is_connection_mode(const QString &mode)
{
    for (const auto &m : CONNECTION_MODES())
        if (m.first == mode)
            return true;
    return false;
}

QString connection_mode_label(const QString &mode)
{
    for (const auto &m : CONNECTION_MODES())
        if (m.first == mode)
            return m.second;
    return QString();
}

std::optional<QString> normalize_connection_mode(const QString &mode, std::optional<QString> fallback)
{
    const QString t = mode.trimmed();
    if (is_connection_mode(t))
        return t;
    return fallback;
}

} // namespace orlune
