// The one gain write of the analog-input modules, run by two different
// workers against a loopback device: the universal module's (four channels,
// a pause after each channel's pair) and the load cell's (one channel, a
// pause after each register). The slots run in the test thread.

#include "loopback_device.h"

#include "core/word_convert.h"
#include "panels/loadcell/panel_1ld_worker.h"
#include "panels/uio/panel_uio444_worker.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>
#include <mutex>

using namespace orlune;
using orlune::test::LoopbackDevice;
using Request = QPair<int, int>;

namespace {

constexpr int FC6 = 6;

struct Rig {
    std::mutex mutex;
    QList<Request> requests;
    int refused_address = -1;
    LoopbackDevice device{LoopbackDevice::Framing::Tcp, 1};
    ModbusClientPtr client;
    std::unique_ptr<PanelWorkerBase> worker;

    ~Rig()
    {
        worker.reset();
        if (client)
            client->close();
    }
    bool open(const QString &module)
    {
        if (!device.start())
            return false;
        device.set_request_hook([this](int fc, int addr) {
            std::lock_guard<std::mutex> lock(mutex);
            requests.append({fc, addr});
            device.set_exception(fc == FC6 && addr == refused_address ? 4 : 0);
        });
        client = make_modbus_client(device.link(0.3));
        if (!client || !client->connect())
            return false;
        if (module == QLatin1String("uio"))
            worker = std::make_unique<Uio444Worker>();
        else
            worker = std::make_unique<Ai1ldWorker>();
        worker->configure(client, 1, 1);
        return true;
    }
    void write(const QList<double> &gains)
    {
        if (auto *u = dynamic_cast<Uio444Worker *>(worker.get()))
            u->write_gains(gains);
        else
            static_cast<Ai1ldWorker *>(worker.get())->write_gains(gains);
    }
    QList<Request> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(requests, {});
    }
};

QList<Request> fc6_from(int first, int count)
{
    QList<Request> out;
    for (int i = 0; i < count; ++i)
        out.append({FC6, first + i});
    return out;
}

} // namespace

class TestGainWrite : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void one_gain_write_for_every_module_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("min_ms");  // the module's pauses
        QTest::newRow("universal: a pause after each pair") << "uio" << 4 << 400;
        QTest::newRow("load cell: a pause after each register") << "1ld" << 1 << 200;
    }

    void one_gain_write_for_every_module()
    {
        QFETCH(QString, module);
        QFETCH(int, channels);
        QFETCH(int, min_ms);
        Rig rig;
        QVERIFY(rig.open(module));
        QSignalSpy done(rig.worker.get(), &PanelWorkerBase::write_done);
        QSignalSpy errors(rig.worker.get(), &PanelWorkerBase::comm_error);

        // Written whole, low word first, with the module's pauses.
        QList<double> gains;
        for (int ch = 0; ch < channels; ++ch)
            gains.append(1.25 + ch);
        QElapsedTimer t;
        t.start();
        rig.write(gains);
        QVERIFY2(t.elapsed() >= min_ms, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(rig.take(), fc6_from(620, 2 * channels));
        QVERIFY(done.last()[1].toBool());
        for (int ch = 0; ch < channels; ++ch) {
            const auto w = encode_float_words(gains[ch]);
            QCOMPARE(rig.device.holding(620 + 2 * ch, 2), (QVector<quint16>{(*w)[0], (*w)[1]}));
        }

        // A gain that is not known, or that would not read back as written,
        // refuses the whole write before the bus.
        for (double bad : {std::nan(""), 100000.0, -double(INFINITY)}) {
            QList<double> with_bad = gains;
            with_bad.last() = bad;
            rig.write(with_bad);
            QCOMPARE(rig.take(), QList<Request>{});
            QVERIFY(!done.last()[1].toBool());
            QVERIFY2(done.last()[2].toString().startsWith(QStringLiteral("Nothing was written")),
                     qPrintable(done.last()[2].toString()));
        }

        // The last channel's second word refused three times: the answer
        // names the register and says the gain may be half-written.
        const int second_word = 620 + 2 * channels - 1;
        rig.refused_address = second_word;
        rig.write(gains);
        const QList<Request> seen = rig.take();
        QCOMPARE(seen.count(Request(FC6, second_word)), 3);
        QVERIFY(!done.last()[1].toBool());
        const QString text = done.last()[2].toString();
        QVERIFY2(text.contains(QString::number(40001 + second_word)) && text.contains(QStringLiteral("half-written")),
                 qPrintable(text));
        // Writes never count as link failures.
        QCOMPARE(errors.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestGainWrite)
#include "test_gain_write.moc"
