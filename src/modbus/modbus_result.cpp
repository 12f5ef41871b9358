/*
 * Each factory fills a default ModbusResult with a kind, a message and the payload that goes with
 * it, leaving wire_seq, went_out and held_back at their defaults. describe() hands that message
 * back, except for Ok and exceptions, whose text it makes anew from the kind and code.
 */
#include "modbus/modbus_result.h"

#include "core/scramble.h"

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
    // A null QString counts as empty too, so a call without an argument gets the standard text.
    r.message = why.isEmpty() ? SL("No response from the device (time-out)") : why;
    return r;
}

ModbusResult ModbusResult::bad_response(const QString &why)
{
    ModbusResult r;
    r.kind = ModbusResultKind::BadResponse;
    r.message = why;
    return r;
}

ModbusResult ModbusResult::short_registers(QVector<quint16> w, int asked)
{
    ModbusResult r;
    r.kind = ModbusResultKind::ShortReply;
    // The size is read before w is moved from below: 6 words for 10 asked gives "The device
    // answered 6 of 10 registers".
    r.message = SL("The device answered %1 of %2 registers").arg(w.size()).arg(asked);
    r.registers = std::move(w);
    return r;
}

ModbusResult ModbusResult::short_bits(QVector<bool> b, int asked)
{
    ModbusResult r;
    r.kind = ModbusResultKind::ShortReply;
    r.message = SL("The device answered %1 of %2 bits").arg(b.size()).arg(asked);
    r.bits = std::move(b);
    return r;
}

ModbusResult ModbusResult::link_failure(const QString &why)
{
    // went_out stays false here, so may_have_been_taken() is false until the flag is set on the
    // result.
    ModbusResult r;
    r.kind = ModbusResultKind::LinkFailure;
    r.message = why;
    return r;
}

QString ModbusResult::describe() const
{
    switch (kind) {
    case ModbusResultKind::Ok: return SL("OK");
    case ModbusResultKind::Exception:
        return SL("Modbus exception %1: %2").arg(exception_code).arg(modbus_exception_text(exception_code));
    case ModbusResultKind::Timeout:
    case ModbusResultKind::BadResponse:
    case ModbusResultKind::ShortReply:
    case ModbusResultKind::InvalidRequest:
    case ModbusResultKind::LinkFailure: return message;
    }
    // Reached only if kind holds a value outside the enum.
    return message;
}

QString modbus_exception_text(int code)
{
    switch (code) {
    case 1: return SL("Illegal function");
    case 2: return SL("Illegal data address");
    case 3: return SL("Illegal data value");
    case 4: return SL("Server device failure");
    case 5: return SL("Acknowledge");
    case 6: return SL("Server device busy");
    case 8: return SL("Memory parity error");
    case 10: return SL("Gateway path unavailable");
    case 11: return SL("Gateway target device failed to respond");
    // Codes such as 7 and 9 land here; describe() still shows the number.
    default: return SL("Unknown exception");
    }
}

} // namespace orlune
