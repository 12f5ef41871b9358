#pragma once
// A Modbus device on 127.0.0.1 for tests: a real server on a free port, in a
// thread of its own (so a test thread may block in a synchronous request),
// with an editable register image, exception and silent modes, and a helper
// that writes a module's identification block.

#include "modbus/link_description.h"

#include <QString>
#include <QVector>

#include <atomic>
#include <functional>

class QThread;

namespace orlune::test {

class FixtureServer;

class LoopbackDevice {
public:
    enum class Framing { Tcp, RtuOverTcp };

    explicit LoopbackDevice(Framing framing = Framing::Tcp, int unit_id = 1);
    ~LoopbackDevice();
    LoopbackDevice(const LoopbackDevice &) = delete;
    LoopbackDevice &operator=(const LoopbackDevice &) = delete;

    // Listens on `port` (0: any free port).
    bool start(quint16 port = 0);
    void stop();
    quint16 port() const { return _port; }
    Framing framing() const { return _framing; }
    // A description for make_modbus_client() pointing at this device.
    LinkDescription link(double timeout_s = 0.5, int retries = 0) const;

    void set_unit_id(int unit);

    void set_holding(int address, const QVector<quint16> &values);
    void set_input(int address, const QVector<quint16> &values);
    void set_coils(int address, const QVector<bool> &values);
    void set_discrete(int address, const QVector<bool> &values);
    QVector<quint16> holding(int address, int count) const;
    QVector<quint16> input(int address, int count) const;
    QVector<bool> coils(int address, int count) const;
    QVector<bool> discrete(int address, int count) const;

    // Answer every request with this exception code (0: answer normally).
    void set_exception(int code);
    // Answer nothing at all, like a device that is off or at another address.
    void set_silent(bool silent);
    // Ends every client's TCP connection at once (a module that drops its
    // link), also one a client has opened that the device has not taken
    // yet; the device goes on listening, so a reconnect is served.
    void drop_connections();
    // Damage the CRC of every answer (RTU framing only).
    void set_corrupt_crc(bool corrupt);
    // Wait this long before answering (blocks only the device's own thread).
    void set_reply_delay_ms(int ms);
    // Hold the next write request (function 5, 6, 15 or 16) before looking
    // at it, until release_held_write() or max_hold_ms have passed: its
    // writer waits for the answer meanwhile, so a test can act in the middle
    // of a write batch (wait for write_held(), act, release). The longest
    // hold frees the device when the test thread itself waits on the link.
    void hold_next_write(int max_hold_ms = 5000);
    bool write_held() const;
    void release_held_write();
    // What is wrong with the answer to a write (the write itself is done).
    enum class EchoFault {
        None,
        Address,          // another address
        ValueOrQuantity,  // another value (single write) or quantity (multiple write)
    };
    void set_echo_fault(EchoFault fault);
    // Over RTU framing, answer requests to every unit id, like a gateway in
    // front of several devices sharing one image.
    void set_answer_all_units(bool all);
    // Over Modbus TCP, answer only requests to this device's unit id (a
    // request to another one goes unanswered and uncounted), as a gateway
    // in front of one device does; by default every unit id is answered.
    void set_tcp_unit_filter(bool on);
    // Answer register reads with one word less than asked (byte count to
    // match), like a module that holds fewer registers there.
    void set_short_reply(bool short_reply);
    // Answer register reads with at most this many words (0: as asked),
    // like a module whose block ends early.
    void set_reply_word_limit(int words);
    // Answer coil and discrete-input reads with at most this many bits
    // (negative, the default: as asked; 0: a reply with no bits). The framing
    // carries whole bytes, so the answer holds ceil(bits / 8) bytes (byte
    // count to match) and the bits past the limit in its last byte read 0.
    void set_reply_bit_limit(int bits);
    // Answer register, coil and discrete-input reads with more values than
    // asked (one register word, or one byte of bits, more), byte count to
    // match: a consistent answer that is no answer to the request ("Reply
    // has the wrong number of registers/bits").
    void set_long_reply(bool long_reply);
    // Answer register, coil and discrete-input reads with a byte count one
    // more than the bytes that follow: an answer that disagrees with itself.
    void set_inconsistent_reply(bool inconsistent);
    // Answer every request under this function code (0: the request's own),
    // the data being that of the right answer: a device that mixes requests up.
    void set_reply_function(int function_code);
    // Over Modbus TCP, answer under the request's transaction id plus this
    // (0: the request's own): a device whose answers belong to no request.
    void set_reply_transaction_shift(int shift);
    // Called in the device's thread for each request: (function code, address).
    void set_request_hook(std::function<void(int, int)> hook);
    // The same with the request's third and fourth data bytes as a number:
    // the count of a read, the value of a single write. (function code,
    // address, count or value.)
    void set_request_count_hook(std::function<void(int, int, int)> hook);
    // Per request (function code, address): an exception code to answer
    // with, or 0 to answer normally; like a module of another type at this
    // unit id that knows some registers and refuses the rest.
    void set_refusal(std::function<int(int, int)> refuse);
    // The same with the request's count (function code, address, count or
    // value): a device that maps only part of a block refuses a longer read.
    // Replaces set_refusal's rule and is replaced by it.
    void set_counted_refusal(std::function<int(int, int, int)> refuse);
    // Per request (function code, address): true ends the connection that
    // carried it instead of answering, like a module that drops its link
    // the moment that frame reaches it. Its sender's frame has gone out, and
    // no answer comes; the device goes on listening. An empty rule (the
    // default) drops nothing.
    void set_drop_on_request(std::function<bool(int, int)> drop);

    int request_count() const;
    // From a request hook only (it runs in the device's thread): waits until
    // bytes of a later request have reached the device, at most max_ms, and
    // tells whether they did. An answer held back until then reaches its
    // client while the client waits for that later request's answer.
    bool wait_for_next_request(int max_ms) const;

    // Identification block at input registers 1000-1014: 26 bytes of printable
    // text, then module uid, hardware version, firmware version, build; two
    // bytes per register, high byte first.
    void write_identification(const QString &text, int uid, int hw_version, int fw_version, int build);
    static QVector<quint16> identification_words(const QString &text, int uid, int hw_version, int fw_version, int build);

private:
    template <typename F>
    void in_thread(F &&f) const;

    Framing _framing;
    int _unit;
    QThread *_thread = nullptr;
    FixtureServer *_server = nullptr;
    quint16 _port = 0;
};

} // namespace orlune::test
