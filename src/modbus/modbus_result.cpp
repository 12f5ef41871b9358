#include "modbus/modbus_result.h"

namespace orlune {

ModbusResult ModbusResult::exception(int code)
{
    ModbusResult r;
    r.kind = ModbusResultKind::Exception;
    r.exception_code = code;
    r.message = modbus_exception_text(code);
    return r;
}

ModbusResult ModbusResult::timeout(const QString &why)
{
    ModbusResult r;
    r.kind = ModbusResultKind::Timeout;
    r.message = why.isEmpty() ? QStringLiteral("No response from the device (time-out)") : why;
    return r;
}

ModbusResult ModbusResult::bad_response(const QString &why)
{
    ModbusResult r;
    r.kind = ModbusResultKind::BadResponse;
    r.message = why;
    return r;
}

ModbusResult ModbusResult::link_failure(const QString &why)
{
    ModbusResult r;
    r.kind = ModbusResultKind::LinkFailure;
    r.message = why;
    return r;
}

QString ModbusResult::describe() const
{
    switch (kind) {
    case ModbusResultKind::Ok: return QStringLiteral("OK");
    case ModbusResultKind::Exception:
        return QStringLiteral("Modbus exception %1: %2").arg(exception_code).arg(modbus_exception_text(exception_code));
    case ModbusResultKind::Timeout:
    case ModbusResultKind::BadResponse:
    case ModbusResultKind::InvalidRequest:
    case ModbusResultKind::LinkFailure: return message;
    }
    return message;
}

QString modbus_exception_text(int code)
{
    switch (code) {
    case 1: return QStringLiteral("Illegal function");
    case 2: return QStringLiteral("Illegal data address");
    case 3: return QStringLiteral("Illegal data value");
    case 4: return QStringLiteral("Server device failure");
    case 5: return QStringLiteral("Acknowledge");
    case 6: return QStringLiteral("Server device busy");
    case 8: return QStringLiteral("Memory parity error");
    case 10: return QStringLiteral("Gateway path unavailable");
    case 11: return QStringLiteral("Gateway target device failed to respond");
    default: return QStringLiteral("Unknown exception");
    }
}

} // namespace orlune
