// A stand-in module on this machine for trying the program without hardware:
// serves a module's identification block and a slowly changing register image
// on 127.0.0.1 (Modbus TCP, or RTU over TCP with --rtu).
//
//   build/bench/loopback_module --uid 14 --port 1502 [--unit 1] [--rtu]
//   build/bench/loopback_module --uid 12 --hw 2 --port 1502
//     the image made for that hardware version of the module, where there is
//     one (--list shows them); without --hw the module's default image
//   build/bench/loopback_module --list
//   build/bench/loopback_module --uid 14 --port 1502 --refuse
//     answers the identification block, refuses every other request with
//     exception 2 (illegal data address): a module that is not what its
//     panel expects, which the panel must show as offline
//   build/bench/loopback_module --uid 9 --port 1502 --refuse-at 682,100
//     refuses with exception 4 every request that starts at one of these
//     (zero-based) register or bit addresses and answers the rest: a module
//     that takes a batch write only part-way, or turns down one read (in
//     place of any refusal the module's image makes itself)
//   build/bench/loopback_module --uid 9 --port 1502 --refuse-reads-at 700
//     the same for reads only: writes to those addresses are taken, so a
//     dialog over a block the module would not give can still write it
//   build/bench/loopback_module --uid 13 --port 1502 --refuse-reads-at 3:0
//     an entry fc:address refuses only reads of that function code there
//     (here the holding register 0, not the inputs at address 0)
//   build/bench/loopback_module --uid 9 --port 1502 --long-reads-at 4:0
//     answers the reads that start at these addresses (fc:address as for
//     --refuse-reads-at) with one value more than asked, byte count to
//     match: the module answers, but its answer is not valid for the
//     request (the client reports the wrong number of registers or bits)
//   build/bench/loopback_module --uid 9 --port 1502 --log-writes
//     prints every write request (function code, address, the values now
//     held), to see what a dialog really sent
//
// Then connect the main window to 127.0.0.1:1502 and scan unit 1.

#include "module_images.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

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
    parser.addOption({QStringLiteral("list"), QStringLiteral("List the modules served and exit.")});
    parser.addOption({QStringLiteral("hw"), QStringLiteral("Hardware version of the image, where a module has several."),
                      QStringLiteral("version")});
    parser.addOption({QStringLiteral("refuse"),
                      QStringLiteral("Answer only the identification block; refuse every other request with "
                                     "exception 2, like a module of another type at this unit id.")});
    parser.addOption({QStringLiteral("refuse-at"),
                      QStringLiteral("Refuse with exception 4 every request that starts at one of these zero-based "
                                     "addresses (comma-separated) and answer the rest."),
                      QStringLiteral("addresses")});
    parser.addOption({QStringLiteral("refuse-reads-at"),
                      QStringLiteral("Refuse with exception 4 every read (function codes 1-4) that starts at one of "
                                     "these zero-based addresses (comma-separated; fc:address for one function "
                                     "code only); writes there are taken."),
                      QStringLiteral("addresses")});
    parser.addOption({QStringLiteral("long-reads-at"),
                      QStringLiteral("Answer every read that starts at one of these zero-based addresses "
                                     "(comma-separated; fc:address for one function code only) with one value more "
                                     "than asked."),
                      QStringLiteral("addresses")});
    parser.addOption({QStringLiteral("log-writes"), QStringLiteral("Print every write request and the values it left.")});
    parser.addOption({QStringLiteral("short-words"),
                      QStringLiteral("Answer register reads with at most n words, in good order (the identification "
                                     "block too: 14 still names the module)."),
                      QStringLiteral("n")});
    parser.addOption({QStringLiteral("short-bits"),
                      QStringLiteral("Answer coil and input reads with at most n bits, in whole bytes."),
                      QStringLiteral("n")});
    parser.addOption({QStringLiteral("reply-delay"),
                      QStringLiteral("Answer every request after this many milliseconds, as a slow module does."),
                      QStringLiteral("ms")});
    parser.process(app);

    auto &images = orlune::bench::module_images();
    if (parser.isSet(QStringLiteral("list"))) {
        for (const auto &img : images) {
            if (img.hw_version)
                std::printf("%3d  %s (--hw %d)\n", img.uid, img.name, img.hw_version);
            else
                std::printf("%3d  %s\n", img.uid, img.name);
        }
        return 0;
    }
    const int uid = parser.value(QStringLiteral("uid")).toInt();
    const orlune::bench::ModuleImage *image = nullptr;
    const int hw = parser.isSet(QStringLiteral("hw")) ? parser.value(QStringLiteral("hw")).toInt() : 0;
    for (const auto &img : images)
        if (img.uid == uid && img.hw_version == hw)
            image = &img;
    if (!image && hw != 0) {
        std::fprintf(stderr, "no image for module uid %d of hardware %d (see --list)\n", uid, hw);
        return 1;
    }
    if (!image)
        for (const auto &img : images)
            if (img.uid == uid && !image)
                image = &img;
    if (!image) {
        std::fprintf(stderr, "no image for module uid %d (see --list)\n", uid);
        return 1;
    }

    const int unit = parser.value(QStringLiteral("unit")).toInt();
    LoopbackDevice dev(parser.isSet(QStringLiteral("rtu")) ? LoopbackDevice::Framing::RtuOverTcp : LoopbackDevice::Framing::Tcp, unit);
    if (!dev.start(static_cast<quint16>(parser.value(QStringLiteral("port")).toInt()))) {
        std::fprintf(stderr, "cannot listen on port %s\n", qPrintable(parser.value(QStringLiteral("port"))));
        return 1;
    }
    dev.write_identification(QStringLiteral("Loopback module"), uid, 1, 2, 3);
    if (image->setup)
        image->setup(dev, unit);
    if (parser.isSet(QStringLiteral("refuse"))) {
        // Reads of the identification block (input registers 1000-1014) pass.
        dev.set_refusal([](int function, int address) { return function == 4 && address >= 1000 && address <= 1014 ? 0 : 2; });
        std::printf("refusing every request but the identification block\n");
    }
    // An address alone stands for every function code; fc:address for that
    // one only (function 0 stands for all).
    const auto parse_addresses = [](const QString &list, QSet<int> *out) {
        for (const QString &entry : list.split(u',', Qt::SkipEmptyParts)) {
            const QString a = entry.section(u':', -1).trimmed();
            const QString fc = entry.contains(u':') ? entry.section(u':', 0, 0).trimmed() : QStringLiteral("0");
            bool ok = false, fc_ok = false;
            const int address = a.toInt(&ok);
            const int function = fc.toInt(&fc_ok);
            if (!ok || !fc_ok || address < 0 || address > 0xFFFF || function < 0 || function > 127) {
                std::fprintf(stderr, "not an address: %s\n", qPrintable(entry));
                return false;
            }
            out->insert(function << 16 | address);
        }
        return true;
    };
    const auto hits = [](const QSet<int> &set, int function, int address) {
        return set.contains(address) || set.contains(function << 16 | address);
    };
    // The per-request hooks the options ask for, run in turn.
    std::vector<std::function<void(int, int, int)>> hooks;
    if (!parser.isSet(QStringLiteral("refuse"))
        && (parser.isSet(QStringLiteral("refuse-at")) || parser.isSet(QStringLiteral("refuse-reads-at")))) {
        const bool reads_only = !parser.isSet(QStringLiteral("refuse-at"));
        const QString list = parser.value(reads_only ? QStringLiteral("refuse-reads-at") : QStringLiteral("refuse-at"));
        QSet<int> refused;
        if (!parse_addresses(list, &refused))
            return 1;
        dev.set_refusal([refused, reads_only, hits](int function, int address) {
            return hits(refused, function, address) && (!reads_only || (function >= 1 && function <= 4)) ? 4 : 0;
        });
        std::printf("refusing every %s at %s\n", reads_only ? "read" : "request", qPrintable(list));
    }
    if (parser.isSet(QStringLiteral("long-reads-at"))) {
        const QString list = parser.value(QStringLiteral("long-reads-at"));
        QSet<int> spoilt;
        if (!parse_addresses(list, &spoilt))
            return 1;
        LoopbackDevice *device = &dev;
        // Set before the device answers the request the hook is called for.
        hooks.push_back([device, spoilt, hits](int function, int address, int) {
            device->set_long_reply(function >= 1 && function <= 4 && hits(spoilt, function, address));
        });
        std::printf("answering every read at %s with one value more than asked\n", qPrintable(list));
    }
    if (parser.isSet(QStringLiteral("log-writes"))) {
        LoopbackDevice *device = &dev;
        hooks.push_back([device](int function, int address, int count_or_value) {
            if (function != 5 && function != 6 && function != 15 && function != 16)
                return;
            // The hook runs before the write is applied: the values are
            // printed once the device's own thread is done with it.
            const int count = function == 15 || function == 16 ? count_or_value : 1;
            QMetaObject::invokeMethod(
                qApp,
                [device, function, address, count] {
                    QStringList values;
                    if (function == 5 || function == 15) {
                        for (bool b : device->coils(address, count))
                            values << QString::number(b ? 1 : 0);
                    } else {
                        for (quint16 v : device->holding(address, count))
                            values << QString::number(v);
                    }
                    std::printf("write FC%d at %d (%s %d): %s\n", function, address,
                                function == 5 || function == 15 ? "coil" : "HR", 40001 + address,
                                qPrintable(values.join(u' ')));
                    std::fflush(stdout);
                },
                Qt::QueuedConnection);
        });
    }
    if (!hooks.empty())
        dev.set_request_count_hook([hooks](int function, int address, int count_or_value) {
            for (const auto &hook : hooks)
                hook(function, address, count_or_value);
        });
    if (parser.isSet(QStringLiteral("short-words"))) {
        dev.set_reply_word_limit(parser.value(QStringLiteral("short-words")).toInt());
        std::printf("answering at most %d words\n", parser.value(QStringLiteral("short-words")).toInt());
    }
    if (parser.isSet(QStringLiteral("short-bits"))) {
        dev.set_reply_bit_limit(parser.value(QStringLiteral("short-bits")).toInt());
        std::printf("answering at most %d bits\n", parser.value(QStringLiteral("short-bits")).toInt());
    }
    if (parser.isSet(QStringLiteral("reply-delay"))) {
        const int delay_ms = std::max(0, parser.value(QStringLiteral("reply-delay")).toInt());
        dev.set_reply_delay_ms(delay_ms);
        std::printf("answering after %d ms\n", delay_ms);
    }
    std::printf("%s (uid %d) listening on 127.0.0.1:%d\n", image->name, uid, dev.port());
    std::fflush(stdout);

    int tick = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++tick;
        if (image->tick)
            image->tick(dev, tick);
    });
    timer.start(1000);
    return app.exec();
}
