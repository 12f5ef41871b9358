#pragma once
// Turning PDUs into bytes on the wire and back. The client and the socket
// server share these, so an RTU frame means the same on both ends.

#include <QByteArray>
#include <QModbusPdu>

#include <memory>

namespace orlune {

quint16 crc16_modbus(const char *data, qsizetype size);
inline quint16 crc16_modbus(const QByteArray &bytes) { return crc16_modbus(bytes.constData(), bytes.size()); }

struct Frame {
    enum class Status { NeedMore, Complete, Invalid };
    Status status = Status::NeedMore;
    qsizetype consumed = 0;      // bytes of the buffer this frame (or the junk) used
    int unit = 0;
    quint16 transaction_id = 0;  // MBAP only
    quint8 function_code = 0;    // as on the wire, exception bit included
    QByteArray data;             // the PDU after the function code
    QString reason;              // why a frame is Invalid
};

class Framer {
public:
    enum class Kind { Rtu, Mbap };
    virtual ~Framer() = default;
    virtual Kind kind() const = 0;
    virtual QByteArray encode(int unit, quint16 transaction_id, const QModbusPdu &pdu) const = 0;
    virtual Frame decode_response(const QByteArray &buffer) const = 0;
    virtual Frame decode_request(const QByteArray &buffer) const = 0;
};

class RtuFramer final : public Framer {
public:
    Kind kind() const override { return Kind::Rtu; }
    QByteArray encode(int unit, quint16 transaction_id, const QModbusPdu &pdu) const override;
    Frame decode_response(const QByteArray &buffer) const override;
    Frame decode_request(const QByteArray &buffer) const override;
};

class MbapFramer final : public Framer {
public:
    Kind kind() const override { return Kind::Mbap; }
    QByteArray encode(int unit, quint16 transaction_id, const QModbusPdu &pdu) const override;
    Frame decode_response(const QByteArray &buffer) const override;
    Frame decode_request(const QByteArray &buffer) const override;
};

std::unique_ptr<Framer> make_framer(Framer::Kind kind);

} // namespace orlune
