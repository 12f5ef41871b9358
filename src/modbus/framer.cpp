#include "modbus/framer.h"

#include "core/scramble.h"

#include <QModbusRequest>
#include <QModbusResponse>

namespace orlune {

quint16 crc16_modbus(const char *data, qsizetype size)
{
    quint16 crc = 0xFFFF;
    for (qsizetype i = 0; i < size; ++i) {
        crc ^= static_cast<quint8>(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<quint16>((crc >> 1) ^ 0xA001) : static_cast<quint16>(crc >> 1);
    }
    return crc;
}

namespace {

constexpr qsizetype kMaxPduData = 252;  // 253-byte PDU minus the function code

// Data size of a PDU from what has arrived so far; -1 when it cannot be told yet
// (or never can, for an unknown function code: the caller tells those apart).
template <typename Pdu>
int pdu_data_size(const QByteArray &pdu_bytes)
{
    if (pdu_bytes.isEmpty())
        return -1;
    const auto fc = static_cast<QModbusPdu::FunctionCode>(static_cast<quint8>(pdu_bytes.at(0)));
    Pdu pdu(fc, pdu_bytes.mid(1));
    return Pdu::calculateDataSize(pdu);
}

bool is_known_function(quint8 fc)
{
    switch (fc & 0x7F) {
    case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: case 0x08:
    case 0x0B: case 0x0C: case 0x0F: case 0x10: case 0x11: case 0x14: case 0x15: case 0x16:
    case 0x17: case 0x18: case 0x2B:
        return true;
    default:
        return false;
    }
}

template <typename Pdu>
Frame decode_rtu(const QByteArray &buf)
{
    Frame f;
    if (buf.size() < 2)
        return f;
    const quint8 fc = static_cast<quint8>(buf.at(1));
    if (!is_known_function(fc)) {
        f.status = Frame::Status::Invalid;
        f.consumed = buf.size();
        // Decimal and without "0x": a hexadecimal byte here would read as an
        // exception code to whoever explains the failure.
        f.reason = SL("Unknown function code %1 in reply").arg(fc);
        return f;
    }
    // Requests/responses whose length depends on a byte count need that byte first.
    int data_size = pdu_data_size<Pdu>(buf.mid(1));
    if (data_size < 0) {
        if (buf.size() < 2 + 5) // longest fixed header before a byte count (write multiple: 5 bytes)
            return f;
        f.status = Frame::Status::Invalid;
        f.consumed = buf.size();
        f.reason = SL("Reply length cannot be determined");
        return f;
    }
    if (data_size > kMaxPduData) {
        f.status = Frame::Status::Invalid;
        f.consumed = buf.size();
        f.reason = SL("Reply longer than a Modbus frame");
        return f;
    }
    const qsizetype total = 1 + 1 + data_size + 2;
    if (buf.size() < total) {
        // A byte-count field may only now have arrived; the size computed from a
        // partial PDU can grow, so recompute next time.
        return f;
    }
    f.consumed = total;
    const quint16 crc_calc = crc16_modbus(buf.constData(), total - 2);
    const quint16 crc_wire = static_cast<quint16>(static_cast<quint8>(buf.at(total - 2))
                                                  | (static_cast<quint8>(buf.at(total - 1)) << 8));
    if (crc_calc != crc_wire) {
        f.status = Frame::Status::Invalid;
        f.reason = SL("CRC error in reply");
        return f;
    }
    f.status = Frame::Status::Complete;
    f.unit = static_cast<quint8>(buf.at(0));
    f.function_code = fc;
    f.data = buf.mid(2, data_size);
    return f;
}

template <typename Pdu>
Frame decode_mbap(const QByteArray &buf)
{
    Frame f;
    if (buf.size() < 7)
        return f;
    auto u16 = [&buf](int i) {
        return static_cast<quint16>((static_cast<quint8>(buf.at(i)) << 8) | static_cast<quint8>(buf.at(i + 1)));
    };
    const quint16 tid = u16(0);
    const quint16 proto = u16(2);
    const quint16 len = u16(4);
    if (proto != 0 || len < 2 || len > 254) {
        f.status = Frame::Status::Invalid;
        f.consumed = buf.size();
        f.reason = SL("Malformed MBAP header");
        return f;
    }
    const qsizetype total = 6 + len;
    if (buf.size() < total)
        return f;
    f.consumed = total;
    const quint8 fc = static_cast<quint8>(buf.at(7));
    const QByteArray data = buf.mid(8, len - 2);
    Pdu pdu(static_cast<QModbusPdu::FunctionCode>(fc), data);
    const int expected = Pdu::calculateDataSize(pdu);
    if (expected >= 0 && expected != data.size()) {
        f.status = Frame::Status::Invalid;
        f.reason = SL("MBAP length does not match the PDU");
        f.transaction_id = tid;
        return f;
    }
    f.status = Frame::Status::Complete;
    f.transaction_id = tid;
    f.unit = static_cast<quint8>(buf.at(6));
    f.function_code = fc;
    f.data = data;
    return f;
}

} // namespace

QByteArray RtuFramer::encode(int unit, quint16, const QModbusPdu &pdu) const
{
    QByteArray out;
    out.reserve(pdu.size() + 3);
    out.append(static_cast<char>(unit & 0xFF));
    out.append(static_cast<char>(pdu.functionCode() | (pdu.isException() ? 0x80 : 0)));
    out.append(pdu.data());
    const quint16 crc = crc16_modbus(out);
    out.append(static_cast<char>(crc & 0xFF));
    out.append(static_cast<char>(crc >> 8));
    return out;
}

Frame RtuFramer::decode_response(const QByteArray &buffer) const { return decode_rtu<QModbusResponse>(buffer); }
Frame RtuFramer::decode_request(const QByteArray &buffer) const { return decode_rtu<QModbusRequest>(buffer); }

QByteArray MbapFramer::encode(int unit, quint16 transaction_id, const QModbusPdu &pdu) const
{
    const QByteArray data = pdu.data();
    const quint16 len = static_cast<quint16>(data.size() + 2);
    QByteArray out;
    out.reserve(7 + 1 + data.size());
    out.append(static_cast<char>(transaction_id >> 8));
    out.append(static_cast<char>(transaction_id & 0xFF));
    out.append('\0');
    out.append('\0');
    out.append(static_cast<char>(len >> 8));
    out.append(static_cast<char>(len & 0xFF));
    out.append(static_cast<char>(unit & 0xFF));
    out.append(static_cast<char>(pdu.functionCode() | (pdu.isException() ? 0x80 : 0)));
    out.append(data);
    return out;
}

Frame MbapFramer::decode_response(const QByteArray &buffer) const { return decode_mbap<QModbusResponse>(buffer); }
Frame MbapFramer::decode_request(const QByteArray &buffer) const { return decode_mbap<QModbusRequest>(buffer); }

std::unique_ptr<Framer> make_framer(Framer::Kind kind)
{
    if (kind == Framer::Kind::Rtu)
        return std::make_unique<RtuFramer>();
    return std::make_unique<MbapFramer>();
}

} // namespace orlune
