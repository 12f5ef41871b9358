// The 2AO worker's poll and set-point write against a loopback module, run
// directly in the test thread: what each request sends and which signals it
// answers with.

#include "float_words.h"
#include "loopback_device.h"

#include "core/word_convert.h"
#include "modbus/link_description.h"
#include "panels/analog_out/panel_2ao_worker.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace orlune;
using orlune::test::float_words;
using orlune::test::LoopbackDevice;

namespace {

// Each test opens a Rig, sets the worker's form and the module's exception code, attaches its
// signal spies and then calls the worker's methods directly. The answers are therefore already in
// the spies when the call returns, and the counts are compared without waiting. The module keeps
// the integer set-points in registers 0-1 and the float ones in 20-23, and the tests read those
// registers back to see what a request changed.
constexpr int UNIT = 4;

struct Rig {
    // Members are destroyed in reverse order, so the worker and the client go before the device
    // they talk to.
    LoopbackDevice dev{LoopbackDevice::Framing::Tcp, UNIT};
    ModbusClientPtr client;
    AO2Worker worker;

    bool open()
    {
        if (!dev.start())
            return false;
        // 0xFFFF tells an unsigned reading from a signed one: the integer poll must give 65535,
        // not -1.
        dev.set_holding(0, {0xFFFF, 222});
        // Each value fills two registers, 4.5 in 20-21 and 19.75 in 22-23. Both are exact in
        // binary, so the tests can compare them without a tolerance.
        dev.set_holding(20, float_words({4.5, 19.75}));
        client = make_modbus_client(dev.link(0.3));
        if (!client->connect())
            return false;
        worker.configure(client, UNIT, 1);
        return true;
    }
    // Both blocks are returned, integers first, so a write that landed in the other form's
    // registers would show up as well.
    QVector<quint16> setpoints() const { return dev.holding(0, 2) + dev.holding(20, 4); }
};

} // namespace

class TestAo2Worker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void a_poll_reads_the_block_of_its_form_data()
    {
        QTest::addColumn<bool>("use_float");
        QTest::addColumn<int>("exception");
        QTest::addColumn<QVariantList>("values");  // empty: the poll failed
        QTest::newRow("integer, unsigned") << false << 0 << QVariantList{65535, 222};
        QTest::newRow("float pairs") << true << 0 << QVariantList{4.5, 19.75};
        QTest::newRow("refused") << false << 2 << QVariantList{};
    }
    void a_poll_reads_the_block_of_its_form()
    {
        QFETCH(bool, use_float);
        QFETCH(int, exception);
        QFETCH(QVariantList, values);
        Rig r;
        QVERIFY(r.open());
        r.worker.set_float_mode(use_float);
        // The code stays set for both polls below, which is why the refused row ends with two
        // errors.
        r.dev.set_exception(exception);
        QSignalSpy data(&r.worker, &AO2Worker::data_ready);
        QSignalSpy errors(&r.worker, &AO2Worker::comm_error);
        QSignalSpy timing(&r.worker, &AO2Worker::timing_ready);
        r.worker.poll();
        QCOMPARE(data.count(), values.isEmpty() ? 0 : 1);
        QCOMPARE(timing.count(), values.isEmpty() ? 0 : 1);
        QCOMPARE(errors.count(), values.isEmpty() ? 1 : 0);
        if (!values.isEmpty()) {
            const QVariantMap m = data[0][0].toMap();
            QCOMPARE(m.value(AO2Worker::key_setpoint_values()).toList(), values);
            QCOMPARE(m.value(AO2Worker::key_float_mode()).toBool(), use_float);
        }
        // Every failed poll is reported, not only the first of an outage.
        r.worker.poll();
        QCOMPARE(errors.count(), values.isEmpty() ? 2 : 0);
    }

    void a_write_sends_one_checked_request_data()
    {
        QTest::addColumn<bool>("use_float");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("exception");
        QTest::addColumn<QVariant>("written");  // invalid: refused
        QTest::addColumn<int>("errors");        // comm_error count
        QTest::addColumn<QVector<quint16>>("after");  // HR 0-1 and 20-23
        const QVector<quint16> before = QVector<quint16>{0xFFFF, 222} + float_words({4.5, 19.75});
        QTest::newRow("integer full scale") << false << 0 << QVariant(20000) << 0 << QVariant(20000) << 0
                                            << QVector<quint16>{20000, 222} + float_words({4.5, 19.75});
        QTest::newRow("integer fraction cut") << false << 1 << QVariant(12.7) << 0 << QVariant(12) << 0
                                              << QVector<quint16>{0xFFFF, 12} + float_words({4.5, 19.75});
        // The worker itself turns this value down: write_complete reports failure but no
        // comm_error comes, unlike the rows where the module refuses.
        QTest::newRow("integer above range") << false << 1 << QVariant(20001) << 0 << QVariant() << 0 << before;
        QTest::newRow("integer below range") << false << 0 << QVariant(-1) << 0 << QVariant() << 0 << before;
        // Channels count from 0, so 2 is the first one past the two outputs.
        QTest::newRow("no third output") << false << 2 << QVariant(5) << 0 << QVariant() << 0 << before;
        QTest::newRow("float without range check") << true << 1 << QVariant(25.0) << 0 << QVariant(25.0) << 0
                                                    << QVector<quint16>{0xFFFF, 222} + float_words({4.5, 25.0});
        QTest::newRow("float not a number") << true << 0 << QVariant(std::numeric_limits<double>::quiet_NaN()) << 0
                                            << QVariant() << 0 << before;
        QTest::newRow("float text that is no number") << true << 0 << QVariant(QStringLiteral("abc")) << 0
                                                      << QVariant() << 0 << before;
        QTest::newRow("refused by the module") << false << 1 << QVariant(100) << 4 << QVariant() << 1 << before;
        QTest::newRow("float refused by the module") << true << 0 << QVariant(1.0) << 4 << QVariant() << 1 << before;
    }
    void a_write_sends_one_checked_request()
    {
        QFETCH(bool, use_float);
        QFETCH(int, channel);
        QFETCH(QVariant, value);
        QFETCH(int, exception);
        QFETCH(QVariant, written);
        QFETCH(int, errors);
        QFETCH(QVector<quint16>, after);
        Rig r;
        QVERIFY(r.open());
        r.worker.set_float_mode(use_float);
        r.dev.set_exception(exception);
        QSignalSpy done(&r.worker, &AO2Worker::write_complete);
        QSignalSpy lost(&r.worker, &AO2Worker::comm_error);
        r.worker.write_ao(channel, value);
        // Exactly one write_complete is due whether the value was written, turned down by the
        // worker or refused by the module.
        QCOMPARE(done.count(), 1);
        QCOMPARE(done[0][0].toInt(), channel);
        QCOMPARE(done[0][1].toBool(), written.isValid());
        if (written.isValid())
            QCOMPARE(done[0][2].toDouble(), written.toDouble());
        QCOMPARE(lost.count(), errors);
        // The message counts outputs from 1: a refused write to channel 0 must name "channel 1".
        if (errors)
            QVERIFY(lost[0][0].toString().contains(QStringLiteral("channel %1").arg(channel + 1)));
        r.dev.set_exception(0);
        QCOMPARE(r.setpoints(), after);
    }

    void a_stopped_worker_refuses_until_configured_again()
    {
        Rig r;
        QVERIFY(r.open());
        QSignalSpy done(&r.worker, &AO2Worker::write_complete);
        QSignalSpy data(&r.worker, &AO2Worker::data_ready);
        r.worker.stop();
        r.worker.poll();
        r.worker.write_ao(0, 100);
        QCOMPARE(data.count(), 0);
        // The stopped poll gives no data, while the stopped write still answers, with a failure,
        // so its caller is not left waiting.
        QCOMPARE(done.count(), 1);
        QVERIFY(!done[0][1].toBool());
        QCOMPARE(r.dev.holding(0, 1).value(0), quint16(0xFFFF));
        // The same client is handed over again without a new connect(), as stop() must leave the
        // link usable.
        r.worker.configure(r.client, UNIT, 2);
        r.worker.poll();
        r.worker.write_ao(0, 100);
        QCOMPARE(data.count(), 1);
        // Entry 0 is the write refused while stopped, so the second write's outcome is entry 1.
        QVERIFY(done[1][1].toBool());
        QCOMPARE(r.dev.holding(0, 1).value(0), quint16(100));
    }
};

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included here, after the
// class.
QTEST_MAIN(TestAo2Worker)
#include "test_ao2_worker.moc"
