// Times sequential read-holding-registers requests through the link layer and
// through a bare blocking QTcpSocket loop against the same local device, and
// prints what the layer adds per request. Run: make bench  (or
// build/bench/bench_link_layer [requests]).

#include "loopback_device.h"

#include "modbus/framer.h"
#include "modbus/link_description.h"
#include "modbus/modbus_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QModbusRequest>
#include <QTcpSocket>
#include <QTextStream>

#include <cstdio>

using namespace orlune;
using orlune::test::LoopbackDevice;

namespace {

// Returns requests per second, or 0 when connecting or a timed request fails, which main treats as
// a failed run. Warm-up results are ignored.
double layer_rate(LoopbackDevice &dev, int n)
{
    auto client = make_modbus_client(dev.link(1.0, 0));
    if (!client->connect())
        return 0;
    for (int i = 0; i < 50; ++i)
        client->read_holding_registers(0, 10, 1);   // warm-up
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        if (!client->read_holding_registers(0, 10, 1).is_ok()) {
            std::fprintf(stderr, "request %d failed\n", i);
            return 0;
        }
    }
    const double s = t.nsecsElapsed() / 1e9;
    client->close();
    return n / s;
}

// Issues the same read as layer_rate, ten registers from address 0, framed to match the device, so
// both rates time the same exchange.
double bare_rate(LoopbackDevice &dev, int n)
{
    const auto framer = make_framer(dev.framing() == LoopbackDevice::Framing::Tcp ? Framer::Kind::Mbap : Framer::Kind::Rtu);
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), dev.port());
    if (!s.waitForConnected(2000))
        return 0;
    // Turns off Nagle's algorithm, so a small request is not held back until earlier data is
    // acknowledged.
    s.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QModbusRequest req(QModbusPdu::ReadHoldingRegisters, quint16(0), quint16(10));
    // TCP may deliver a reply in pieces, so bytes pile up in buf and the whole buffer is decoded
    // again after each read. The 1000 ms limit applies to each wait, not to the whole reply.
    auto one = [&](quint16 tid) {
        s.write(framer->encode(1, tid, req));
        QByteArray buf;
        for (;;) {
            if (!s.waitForReadyRead(1000))
                return false;
            buf += s.readAll();
            const Frame f = framer->decode_response(buf);
            if (f.status == Frame::Status::Complete)
                return true;
            if (f.status == Frame::Status::Invalid)
                return false;
        }
    };
    for (int i = 0; i < 50; ++i)
        one(static_cast<quint16>(i));
    QElapsedTimer t;
    t.start();
    // The cast wraps, so request 65536 carries id 0 again.
    for (int i = 0; i < n; ++i)
        if (!one(static_cast<quint16>(i)))
            return 0;
    return n / (t.nsecsElapsed() / 1e9);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5000;
    std::printf("%-14s %12s %12s %16s\n", "link", "layer req/s", "bare req/s", "added per req");
    for (auto framing : {LoopbackDevice::Framing::Tcp, LoopbackDevice::Framing::RtuOverTcp}) {
        LoopbackDevice dev(framing);
        if (!dev.start()) {
            std::fprintf(stderr, "device did not start\n");
            return 1;
        }
        const double layer = layer_rate(dev, n);
        const double bare = bare_rate(dev, n);
        // Must precede the divisions below, which need both rates above zero. A count of 0, or an
        // argument that is not a number, also ends here.
        if (layer <= 0 || bare <= 0) {
            std::fprintf(stderr, "benchmark run failed\n");
            return 1;
        }
        // Compares time per request, not rates: 10000 req/s against 12500 is 100 us less 80 us, so
        // 20 us added.
        const double added_us = (1.0 / layer - 1.0 / bare) * 1e6;
        std::printf("%-14s %12.0f %12.0f %13.1f us\n",
                    framing == LoopbackDevice::Framing::Tcp ? "modbus-tcp" : "rtu-over-tcp", layer, bare, added_us);
    }
    return 0;
}
