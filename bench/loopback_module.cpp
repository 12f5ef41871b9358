// A stand-in module on this machine for trying the program without hardware:
// serves a module's identification block and a slowly changing register image
// on 127.0.0.1 (Modbus TCP, or RTU over TCP with --rtu).
//
//   build/bench/loopback_module --uid 14 --port 1502 [--unit 1] [--rtu]
//
// Then connect the main window to 127.0.0.1:1502 and scan unit 1.

#include "loopback_device.h"

#include "core/word_convert.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <cmath>
#include <cstdio>

using orlune::test::LoopbackDevice;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("uid"), QStringLiteral("Module uid of the identification block."), QStringLiteral("uid"), QStringLiteral("14")});
    parser.addOption({QStringLiteral("port"), QStringLiteral("TCP port on 127.0.0.1."), QStringLiteral("port"), QStringLiteral("1502")});
    parser.addOption({QStringLiteral("unit"), QStringLiteral("Unit id answered on RTU framing."), QStringLiteral("unit"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("rtu"), QStringLiteral("RTU frames over TCP instead of Modbus TCP.")});
    parser.process(app);

    LoopbackDevice dev(parser.isSet(QStringLiteral("rtu")) ? LoopbackDevice::Framing::RtuOverTcp : LoopbackDevice::Framing::Tcp,
                       parser.value(QStringLiteral("unit")).toInt());
    if (!dev.start(static_cast<quint16>(parser.value(QStringLiteral("port")).toInt()))) {
        std::fprintf(stderr, "cannot listen on port %s\n", qPrintable(parser.value(QStringLiteral("port"))));
        return 1;
    }
    const int uid = parser.value(QStringLiteral("uid")).toInt();
    dev.write_identification(QStringLiteral("Loopback module"), uid, 1, 2, 3);
    // Calibration as shipped: no offset, gain 1.0 on every analog channel.
    const auto one = orlune::encode_float_words(1.0);
    dev.set_holding(620, {(*one)[0], (*one)[1], (*one)[0], (*one)[1], (*one)[0], (*one)[1], (*one)[0], (*one)[1]});
    dev.set_holding(100, {static_cast<quint16>(parser.value(QStringLiteral("unit")).toInt()), 9, 0, 0, 10, 0, 0});
    std::printf("module uid %d listening on 127.0.0.1:%d\n", uid, dev.port());
    std::fflush(stdout);

    int tick = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++tick;
        dev.set_discrete(0, {tick % 2 == 0, tick % 3 == 0});
        QVector<quint16> raw;
        QVector<quint16> floats;
        for (int ch = 0; ch < 4; ++ch) {
            const double ma = 12.0 + 6.0 * std::sin((tick + ch * 3) / 4.0);
            raw.append(static_cast<quint16>(std::lround(ma * 1000.0)));
            const auto w = orlune::encode_float_words(ma);
            floats << (*w)[0] << (*w)[1];
        }
        dev.set_input(0, raw);
        dev.set_input(20, floats);
        dev.set_input(820, {static_cast<quint16>(tick * 7), 0, static_cast<quint16>(tick * 3), 0});
    });
    timer.start(1000);
    return app.exec();
}
