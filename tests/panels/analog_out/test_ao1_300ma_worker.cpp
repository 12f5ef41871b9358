// The 300 mA output module's worker against a loopback module, run directly
// in the test thread: which requests each operation sends, in which order,
// and what it answers with.

#include "float_words.h"
#include "loopback_device.h"

#include "core/word_convert.h"
#include "modbus/link_description.h"
#include "panels/analog_out/panel_1ao_300ma_worker.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <mutex>

using namespace orlune;
using orlune::test::float_words;
using orlune::test::LoopbackDevice;

namespace {

constexpr int UNIT = 7;
constexpr int FC_COIL = 5, FC_WRITE_ONE = 6, FC_WRITE_MANY = 16;

struct Rig {
    // First, so they outlive the device whose hook writes to them.
    mutable std::mutex lock;
    QList<QPair<int, int>> seen;  // (function code, address)
    LoopbackDevice dev{LoopbackDevice::Framing::Tcp, UNIT};
    ModbusClientPtr client;
    AO1AI2Worker worker;

    bool open()
    {
        if (!dev.start())
            return false;
        dev.set_input(0, {40000, 0xFFFF});
        dev.set_input(20, float_words({12.5, -3.25}));
        dev.set_holding(0, {0xFFFF});
        dev.set_holding(20, float_words({150.5}));
        dev.set_discrete(600, {true, false});
        dev.set_discrete(620, {false, true});
        dev.set_request_hook([this](int fc, int address) {
            std::lock_guard<std::mutex> g(lock);
            seen.append({fc, address});
        });
        client = make_modbus_client(dev.link(0.3));
        if (!client->connect())
            return false;
        worker.configure(client, UNIT, 1);
        return true;
    }
    QList<QPair<int, int>> take()
    {
        std::lock_guard<std::mutex> g(lock);
        return std::exchange(seen, {});
    }
};

using Requests = QList<QPair<int, int>>;

} // namespace

class TestAo1300maWorker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void a_cycle_reads_the_bits_then_the_values_with_the_readback_data()
    {
        QTest::addColumn<bool>("use_float");
        QTest::addColumn<Requests>("values_step");
        QTest::addColumn<QList<double>>("inputs");
        QTest::addColumn<QVariant>("output");
        // Raw input words are unsigned counts, reported as they are: 40000
        // and 65535, never negative, never scaled; the raw read-back is the
        // unsigned register word.
        QTest::newRow("integer") << false << Requests{{4, 0}, {3, 0}} << QList<double>{40000.0, 65535.0}
                                 << QVariant(65535);
        QTest::newRow("float") << true << Requests{{4, 20}, {3, 20}} << QList<double>{12.5, -3.25} << QVariant(150.5);
    }
    void a_cycle_reads_the_bits_then_the_values_with_the_readback()
    {
        QFETCH(bool, use_float);
        QFETCH(Requests, values_step);
        QFETCH(QList<double>, inputs);
        QFETCH(QVariant, output);
        Rig r;
        QVERIFY(r.open());
        r.worker.set_float_mode(use_float);
        QSignalSpy sensor(&r.worker, &AO1AI2Worker::sensor_ready);
        QSignalSpy alarm(&r.worker, &AO1AI2Worker::ai_alarm_ready);
        QSignalSpy analog(&r.worker, &AO1AI2Worker::analog_ready);
        QSignalSpy data(&r.worker, &AO1AI2Worker::data_ready);
        QSignalSpy timing(&r.worker, &AO1AI2Worker::timing_ready);

        r.worker.poll();
        QCOMPARE(r.take(), (Requests{{2, 620}, {2, 600}}));
        QCOMPARE(sensor.count(), 1);
        QCOMPARE(sensor[0][0].value<QList<bool>>(), (QList<bool>{false, true}));
        QCOMPARE(alarm[0][0].value<QList<bool>>(), (QList<bool>{true, false}));
        QCOMPARE(timing.count(), 0);

        r.worker.poll();
        QCOMPARE(r.take(), values_step);
        QCOMPARE(analog.count(), 1);
        QCOMPARE(analog[0][0].value<QList<double>>(), inputs);
        QCOMPARE(data.count(), 1);
        const QVariantMap m = data[0][0].toMap();
        QCOMPARE(m.value(AnalogOutputWorker::key_setpoint_values()).toList(), QVariantList{output});
        QCOMPARE(m.value(AnalogOutputWorker::key_float_mode()).toBool(), use_float);
        QCOMPARE(timing.count(), 1);
    }

    // A failed read-back withholds the input values as well; an outage ends
    // only after two good reads in a row.
    void a_failed_readback_withholds_the_values_and_recovery_takes_two_reads()
    {
        Rig r;
        QVERIFY(r.open());
        QSignalSpy analog(&r.worker, &AO1AI2Worker::analog_ready);
        QSignalSpy errors(&r.worker, &AO1AI2Worker::comm_error);
        QSignalSpy recovered(&r.worker, &AO1AI2Worker::comm_recovered);
        r.worker.poll();  // bits
        r.dev.set_refusal([](int fc, int) { return fc == 3 ? 2 : 0; });
        r.worker.poll();  // values: the input read succeeds, the read-back is refused
        QCOMPARE(analog.count(), 0);
        QCOMPARE(errors.count(), 1);
        QVERIFY(errors[0][0].toString().contains(QStringLiteral("read-back")));
        r.dev.set_refusal({});
        r.worker.poll();
        QCOMPARE(recovered.count(), 0);
        r.worker.poll();
        QCOMPARE(recovered.count(), 1);
        QCOMPARE(analog.count(), 1);
    }

    void the_float_codec_falls_back_to_the_other_word_order_data()
    {
        QTest::addColumn<qint64>("w0");
        QTest::addColumn<qint64>("w1");
        QTest::addColumn<double>("expected");  // NaN: not a number either way
        QTest::newRow("zero") << qint64(0) << qint64(0) << 0.0;
        QTest::newRow("the bound itself") << qint64(0x23F0) << qint64(0x4974) << 999999.0;
        QTest::newRow("-2.5") << qint64(0x0000) << qint64(0xC020) << -2.5;
        QTest::newRow("one million reads swapped") << qint64(0x2400) << qint64(0x4974)
                                                   << double(float_from_words(0x4974, 0x2400));
        QTest::newRow("infinity reads swapped") << qint64(0x0000) << qint64(0x7F80)
                                                << double(float_from_words(0x7F80, 0x0000));
        QTest::newRow("NaN both ways") << qint64(0xFFFF) << qint64(0xFFFF) << qQNaN();
        QTest::newRow("words masked") << qint64(-1 - 0xFFFF) << qint64(0x13F80) << 1.0;
    }
    void the_float_codec_falls_back_to_the_other_word_order()
    {
        QFETCH(qint64, w0);
        QFETCH(qint64, w1);
        QFETCH(double, expected);
        const double got = AO1AI2Worker::_decode_float(w0, w1);
        if (std::isnan(expected))
            QVERIFY(std::isnan(got));
        else
            QCOMPARE(got, expected);
    }

    void setpoint_writes_data()
    {
        QTest::addColumn<bool>("use_float");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<Requests>("sent");
        QTest::addColumn<QVariant>("written");  // invalid: refused
        QTest::newRow("full scale") << false << QVariant(30000) << Requests{{FC_WRITE_ONE, 0}} << QVariant(30000);
        QTest::newRow("zero") << false << QVariant(0) << Requests{{FC_WRITE_ONE, 0}} << QVariant(0);
        QTest::newRow("above full scale") << false << QVariant(30001) << Requests{} << QVariant();
        QTest::newRow("negative") << false << QVariant(-1) << Requests{} << QVariant();
        QTest::newRow("float") << true << QVariant(150.5) << Requests{{FC_WRITE_MANY, 20}} << QVariant(150.5);
        QTest::newRow("float infinite") << true << QVariant(qInf()) << Requests{} << QVariant();
    }
    void setpoint_writes()
    {
        QFETCH(bool, use_float);
        QFETCH(QVariant, value);
        QFETCH(Requests, sent);
        QFETCH(QVariant, written);
        Rig r;
        QVERIFY(r.open());
        r.worker.set_float_mode(use_float);
        QSignalSpy done(&r.worker, &AO1AI2Worker::write_complete);
        QSignalSpy errors(&r.worker, &AO1AI2Worker::comm_error);
        r.worker.write_ao(0, value);
        QCOMPARE(r.take(), sent);
        QCOMPARE(done.count(), 1);
        QCOMPARE(done[0][0].toInt(), 0);
        QCOMPARE(done[0][1].toBool(), written.isValid());
        QCOMPARE(done[0][2], written);
        QCOMPARE(errors.count(), 0);  // a refused value says nothing about the link
        if (written.isValid() && !use_float)
            QCOMPARE(r.dev.holding(0, 1).value(0), quint16(written.toInt()));
        if (written.isValid() && use_float)
            QCOMPARE(r.dev.holding(20, 2), float_words({150.5}));
    }

    void input_configuration_writes_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<Requests>("sent");
        QTest::newRow("alarm settings, per input mode, min, max")
            << int(AO1AI2Worker::OpWriteAlarmConfig)
            << Requests{{6, 660}, {6, 680}, {6, 700}, {6, 661}, {6, 681}, {6, 701}};
        QTest::newRow("offsets") << int(AO1AI2Worker::OpWriteOffsets) << Requests{{6, 600}, {6, 601}};
        QTest::newRow("counter reset of input 2") << int(AO1AI2Worker::OpResetAlarmCounter)
                                                  << Requests{{FC_COIL, 601}, {FC_COIL, 601}};
    }
    void input_configuration_writes()
    {
        QFETCH(int, op);
        QFETCH(Requests, sent);
        Rig r;
        QVERIFY(r.open());
        QSignalSpy done(&r.worker, &AO1AI2Worker::write_done);
        if (op == AO1AI2Worker::OpWriteAlarmConfig) {
            r.worker.write_alarm_config({{1, -100, 500}, {0, 0, 0}});
            QCOMPARE(r.dev.holding(660, 2), (QVector<quint16>{1, 0}));
            QCOMPARE(r.dev.holding(680, 1), (QVector<quint16>{0xFF9C}));
            QCOMPARE(r.dev.holding(700, 1), (QVector<quint16>{500}));
        } else if (op == AO1AI2Worker::OpWriteOffsets) {
            r.worker.write_holdings({-1, 32767});
            QCOMPARE(r.dev.holding(600, 2), (QVector<quint16>{0xFFFF, 32767}));
        } else {
            r.worker.reset_ai_alarm_counter(1);
            QCOMPARE(r.dev.coils(601, 1), QVector<bool>{false});  // pulsed on, then off
        }
        QCOMPARE(r.take(), sent);
        QCOMPARE(done.count(), 1);
        QCOMPARE(done[0][0].toInt(), op);
        QVERIFY(done[0][1].toBool());
    }

    // The counter reset succeeds only when its off write did too: a coil
    // left on would hold the counter at zero.
    void a_counter_reset_whose_off_write_fails_is_a_failure()
    {
        std::atomic_int coil_writes{0};
        Rig r;
        QVERIFY(r.open());
        r.dev.set_refusal([&coil_writes](int fc, int) { return fc == FC_COIL && ++coil_writes == 2 ? 4 : 0; });
        QSignalSpy done(&r.worker, &AO1AI2Worker::write_done);
        r.worker.reset_ai_alarm_counter(0);
        QCOMPARE(done.count(), 1);
        QVERIFY(!done[0][1].toBool());
        QVERIFY(done[0][2].toString().contains(QStringLiteral("coil 601")));
    }

    // A limit outside the signed register is refused before anything is sent.
    void an_alarm_limit_of_40000_writes_nothing()
    {
        Rig r;
        QVERIFY(r.open());
        QSignalSpy done(&r.worker, &AO1AI2Worker::write_done);
        r.worker.write_alarm_config({{1, 0, 500}, {1, 0, 40000}});
        QCOMPARE(r.take(), Requests{});
        QCOMPARE(done.count(), 1);
        QVERIFY(!done[0][1].toBool());
    }
};

QTEST_MAIN(TestAo1300maWorker)
#include "test_ao1_300ma_worker.moc"
