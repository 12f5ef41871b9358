#pragma once
// The outcome of one Modbus request.
//
// How results map onto the behaviour the rest of the program talks about:
//   - "the request throws"          -> kind LinkFailure (not connected, socket or
//                                      port error, link closed while waiting)
//   - "the result is an error"      -> kind Timeout, Exception (with its code),
//                                      BadResponse (a corrupt or foreign reply) or
//                                      InvalidRequest (refused before it was sent)
//   - "the result is a success"     -> kind Ok, with bits or words filled
//   - a read answered in good order but with fewer values than asked (a
//     "short reply": the byte count agrees with the frame and is smaller than
//     the request's) -> kind ShortReply, with the bits or words that came.
//     The device did answer, so it is no failure of the link (the request
//     counter counts it as answered); but is_ok() stays false, so a caller
//     that indexes a full reply never reads past its end. A caller whose use of the read takes "what came" asks for
//     is_ok_or_short() and bounds every index by the size it got; every
//     other caller treats it as an error result.
// Nothing on the bus path throws C++ exceptions; callers branch on the kind.

#include <QString>
#include <QVector>

#include <cstdint>

namespace orlune {

enum class ModbusResultKind {
    Ok,
    Exception,    // the device answered with an exception response
    Timeout,      // no (complete) answer within the time-out, after all retries
    BadResponse,  // an answer arrived but was corrupt (CRC, length) or from another unit
    LinkFailure,  // no link: not connected, socket/port error, link closed meanwhile
    InvalidRequest, // refused before sending: address, count or unit out of range
    ShortReply,   // a consistent read answer with fewer values than asked (see above)
};

struct ModbusResult {
    ModbusResultKind kind = ModbusResultKind::LinkFailure;
    int exception_code = 0;          // valid when kind == Exception
    QVector<quint16> registers;      // register reads: as many words as asked when Ok,
                                     // the words that came when ShortReply
    QVector<bool> bits;              // coil / discrete input reads: whole bytes of bits
                                     // (at least as many as asked when Ok, fewer when
                                     // ShortReply)
    QString message;                 // human-readable reason for a failure
    // The request's place among its link's requests, in the order they
    // ended on the wire (see WireLedger); 0 where no one numbered it.
    quint64 wire_seq = 0;
    // A link failure of a request whose frame had been written before the
    // link ended: it may have reached the module (a write may have gone
    // in), though no answer came. False for every other result.
    bool went_out = false;
    // Not sent (kind InvalidRequest): when its turn on the link came, its
    // thread no longer wanted it (see SendCondition), e.g. a request nobody
    // asked for once the panel's link counts as lost.
    bool held_back = false;

    // A complete answer: every value asked for is there.
    bool is_ok() const { return kind == ModbusResultKind::Ok; }
    bool is_error() const { return kind != ModbusResultKind::Ok; }
    bool is_short_reply() const { return kind == ModbusResultKind::ShortReply; }
    // The device answered the read in good order, with all values or fewer.
    bool is_ok_or_short() const { return is_ok() || is_short_reply(); }
    // "Throws" in the sense above: the request never reached a working link.
    bool is_link_failure() const { return kind == ModbusResultKind::LinkFailure; }
    bool is_exception() const { return kind == ModbusResultKind::Exception; }
    bool is_timeout() const { return kind == ModbusResultKind::Timeout; }
    // The request went out and the module answered it: with values, a
    // refusal or something that cannot be used. Not a silence, not a link
    // that ended, not a request the client turned down before sending it.
    bool is_answer() const
    {
        return !is_timeout() && !is_link_failure() && kind != ModbusResultKind::InvalidRequest;
    }

    // The request went out and drew no answer that can be trusted (none in
    // time, one that is not valid, or a link that ended after it was
    // written): a write may have been taken all the same.
    bool may_have_been_taken() const
    {
        return is_timeout() || kind == ModbusResultKind::BadResponse || kind == ModbusResultKind::ShortReply ||
               (is_link_failure() && went_out);
    }

    static ModbusResult ok() { ModbusResult r; r.kind = ModbusResultKind::Ok; return r; }
    static ModbusResult words(QVector<quint16> w) { ModbusResult r = ok(); r.registers = std::move(w); return r; }
    static ModbusResult coils(QVector<bool> b) { ModbusResult r = ok(); r.bits = std::move(b); return r; }
    static ModbusResult exception(int code);
    static ModbusResult timeout(const QString &why = QString());
    static ModbusResult bad_response(const QString &why);
    static ModbusResult short_registers(QVector<quint16> w, int asked);
    static ModbusResult short_bits(QVector<bool> b, int asked);
    static ModbusResult link_failure(const QString &why);

    // A short English description fit for a status line or a log.
    QString describe() const;
};

QString modbus_exception_text(int code);

} // namespace orlune
