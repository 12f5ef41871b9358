// The Qor Vek1 sensor module: reference numbers, float decoding against the
// per-type ranges, the worker's poll cycle and sensor-type write against a
// loopback module, and the panel's layout by type, poll interval, dialogs and
// host operations.

#include "loopback_device.h"
#include "recorded_boxes.h"
#include "window_fixture.h"
#include "worker_drain.h"

#include "app/counting_modbus_client.h"
#include "app/main_window.h"
#include "modbus/link_description.h"
#include "modbus/send_condition.h"
#include "panels/sensor/panel_qor_vek1.h"
#include "panels/sensor/panel_qor_vek1_dialogs.h"
#include "panels/sensor/panel_qor_vek1_worker.h"
#include "panels/common/class_com_mgr.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/common/link_words.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>

#include <atomic>
#include <thread>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

using namespace orlune;
using namespace orlune::qor_vek1;
using orlune::test::LoopbackDevice;
using Boxes = orlune::test::RecordedBoxes;

Q_DECLARE_METATYPE(orlune::LinkState)

namespace {

// A float in two registers, low word first (the module's own order).
QVector<quint16> float_words(float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return {static_cast<quint16>(bits & 0xFFFF), static_cast<quint16>(bits >> 16)};
}

struct CountLog {
    QMutex mutex;
    QVector<QVector<int>> seen;  // fc, address, count or value
    void attach(LoopbackDevice &dev)
    {
        dev.set_request_count_hook([this](int fc, int addr, int count) {
            QMutexLocker lock(&mutex);
            seen.append({fc, addr, count});
        });
    }
    QVector<QVector<int>> take()
    {
        QMutexLocker lock(&mutex);
        auto out = seen;
        seen.clear();
        return out;
    }
};

void load_sensor(LoopbackDevice &dev, int type)
{
    dev.write_identification(QStringLiteral("Qor Vek1 sensor"), 13, 1, 1, 0);
    dev.set_holding(100, {1, 9, 0});
    dev.set_holding(0, {static_cast<quint16>(type)});
    dev.set_input(0, {215, 45, 1013, 19});
    QVector<quint16> floats = float_words(21.5f) + float_words(45.25f) + float_words(1013.25f) + float_words(19.5f);
    dev.set_input(10, floats);
    dev.set_discrete(0, {false, false, false, false});
}

struct Rig {
    LoopbackDevice dev;
    CountLog log;
    ModbusClientPtr client;
    bool open(int type = 2)
    {
        if (!dev.start())
            return false;
        load_sensor(dev, type);
        log.attach(dev);
        client = make_modbus_client(dev.link(0.3));
        return client->connect();
    }
};

// A worker driven from the test thread: configure, then poll directly.
struct WorkerRig : Rig {
    QorVek1Worker worker;
    bool open_worker(int type = 2, bool floats = false)
    {
        if (!open(type))
            return false;
        worker.configure(client, 1, 1);
        worker.set_float_mode(floats);
        return true;
    }
};

QString row_value(QorVek1Panel &panel, int p) { return panel.sensor_rows[p].val_lbl->text(); }

// The rows as shown: each one's caption, or "hidden".
QStringList shown_rows(const QorVek1Panel &panel)
{
    QStringList shown;
    for (const auto &row : panel.sensor_rows)
        shown << (row.container->isHidden() ? QStringLiteral("hidden") : row.name_lbl->text());
    return shown;
}
// The running window over a keep-connected link (the automatic reconnect
// armed on a loss) to a type 2 module polled every 100 ms, scanned: its
// panel, or null where the window did not open or scan it.
QorVek1Panel *scan_kept_type_2(test::ConnectedWindow &c)
{
    if (!c.open([](LoopbackDevice &d) { load_sensor(d, 2); },
                [&c](MainWindow &w) { keep_connected(w, c.device, 1, 100); }))
        return nullptr;
    return c.scan_as<QorVek1Panel>();
}

// A host whose view of its link the test sets.
class ViewHost : public HostServices {
public:
    LinkView view;
    ModbusClientPtr client() const override { return nullptr; }
    int unit_id() const override { return 1; }
    void disconnect_client() override {}
    void open_connection_setup() override {}
    void launch_slave_simulator() override {}
    LinkView link_view() const override { return view; }
};

const QStringList TYPE_2_ROWS{QStringLiteral("Temperature (30001)"), QStringLiteral("Relative humidity (30002)"),
                              QStringLiteral("Air pressure (30003)"), QStringLiteral("hidden")};

} // namespace

class TestQorVek1 : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void reference_numbers_data()
    {
        QTest::addColumn<int>("reference");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("kind");
        const int di = int(RegisterKind::DiscreteInput), ir = int(RegisterKind::InputRegister),
                  hr = int(RegisterKind::HoldingRegister);
        QTest::newRow("10001") << 10001 << 0 << di;
        QTest::newRow("19999") << 19999 << 9998 << di;
        QTest::newRow("20000") << 20000 << 0 << hr;
        QTest::newRow("30001") << 30001 << 0 << ir;
        QTest::newRow("30011") << 30011 << 10 << ir;
        QTest::newRow("39999") << 39999 << 9998 << ir;
        QTest::newRow("40000") << 40000 << 0 << hr;
        QTest::newRow("40001") << 40001 << 0 << hr;
        QTest::newRow("49999") << 49999 << 9998 << hr;
        QTest::newRow("50000") << 50000 << 0 << hr;
        QTest::newRow("5") << 5 << 0 << hr;
    }
    void reference_numbers()
    {
        QFETCH(int, reference);
        QFETCH(int, address);
        QFETCH(int, kind);
        const auto [a, k] = QorVek1Worker::_get_offset(reference);
        QCOMPARE(a, address);
        QCOMPARE(int(k), kind);
    }

    // The range cases as one table: two registers as read (r1 the lower),
    // the (type, channel) range they are tested against, and the value
    // found (invalid: none). The arrangements are tried in a fixed order and
    // the first inside the range wins, but never a nonzero misread that
    // would show as 0.
    void float_ranges_data()
    {
        QTest::addColumn<int>("r1");
        QTest::addColumn<int>("r2");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("pressure 300.0") << 0x0000 << 0x4396 << 2 << 2 << QVariant(300.0);
        QTest::newRow("pressure 1100.0") << 0x8000 << 0x4489 << 2 << 2 << QVariant(1100.0);
        QTest::newRow("pressure 1100.5") << 0x9000 << 0x4489 << 2 << 2 << QVariant();
        QTest::newRow("pressure 299.9") << 0xF333 << 0x4395 << 2 << 2 << QVariant();
        QTest::newRow("humidity -0.3") << 0x999A << 0xBE99 << 2 << 1 << QVariant();
        QTest::newRow("48.5647 on type 1") << 0x4242 << 0x4242 << 1 << 0 << QVariant(48.5647);
        QTest::newRow("100.13 above type 1 temperature") << 0x42C8 << 0x42C8 << 1 << 0 << QVariant();
        QTest::newRow("type 1 channel 2: default range") << 0x42C8 << 0x42C8 << 1 << 2 << QVariant(100.1304);
        QTest::newRow("type 7: default range") << 0x42C8 << 0x42C8 << 7 << 0 << QVariant(100.1304);
        QTest::newRow("195.26 above the default range") << 0x4343 << 0x4343 << 7 << 0 << QVariant();
        QTest::newRow("low word first") << 0x0000 << 0x41AE << 0 << 0 << QVariant(21.75);
        QTest::newRow("high word first: the tiny misreads are passed over")
            << 0x41AE << 0x0000 << 0 << 0 << QVariant(21.75);
        QTest::newRow("200.0 is over range, not 0") << 0x0000 << 0x4348 << 0 << 0 << QVariant();
        QTest::newRow("151.5 is over range, not 0") << 0x8000 << 0x4317 << 0 << 0 << QVariant();
        QTest::newRow("a true zero") << 0x0000 << 0x0000 << 1 << 1 << QVariant(0.0);
        QTest::newRow("minus zero reads as zero") << 0x0000 << 0x8000 << 0 << 0 << QVariant(0.0);
        QTest::newRow("high word first, pressure") << 0x447D << 0x5000 << 2 << 2 << QVariant(1013.25);
        QTest::newRow("bytes swapped, pressure") << 0x0050 << 0x7D44 << 2 << 2 << QVariant(1013.25);
        QTest::newRow("bytes swapped, high word first") << 0x7D44 << 0x0050 << 2 << 2 << QVariant(1013.25);
        QTest::newRow("NaN everywhere") << 0xFFFF << 0xFFFF << 0 << 0 << QVariant();
        QTest::newRow("not a register word") << -1 << 0 << 0 << 0 << QVariant();
        QTest::newRow("above 65535") << 0 << 70000 << 0 << 0 << QVariant();
    }
    void float_ranges()
    {
        QFETCH(int, r1);
        QFETCH(int, r2);
        QFETCH(int, type);
        QFETCH(int, channel);
        QFETCH(QVariant, expected);
        const auto v = QorVek1Worker::_decode_float(r1, r2, type, channel);
        QCOMPARE(v.has_value(), expected.isValid());
        if (v)
            QCOMPARE(*v, expected.toDouble());
        if (v && *v == 0.0)
            QVERIFY(!std::signbit(*v));  // shown as 0, never -0
    }

    void float_values_are_rounded_to_4_decimals()
    {
        const auto w = float_words(1.23456789f);
        QCOMPARE(*QorVek1Worker::_decode_float(w[0], w[1]), 1.2346);
        const auto p = float_words(1013.25f);
        QCOMPARE(*QorVek1Worker::_decode_float(p[0], p[1], 2, 2), 1013.25);
    }

    // ---------------------------------------------------------------- worker

    void a_cycle_reads_what_the_type_calls_for_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("floats");
        QTest::addColumn<int>("value_address");
        QTest::addColumn<int>("value_count");
        QTest::addColumn<int>("channels");
        QTest::newRow("type 2 integers") << 2 << false << 0 << 3 << 3;
        QTest::newRow("type 2 floats") << 2 << true << 10 << 6 << 3;
        QTest::newRow("type 3 integers") << 3 << false << 0 << 1 << 1;
        QTest::newRow("type 3 floats") << 3 << true << 10 << 2 << 1;
        QTest::newRow("type 0 floats") << 0 << true << 10 << 8 << 4;
        QTest::newRow("type 7 integers") << 7 << false << 0 << 4 << 4;
    }
    void a_cycle_reads_what_the_type_calls_for()
    {
        QFETCH(int, type);
        QFETCH(bool, floats);
        QFETCH(int, value_address);
        QFETCH(int, value_count);
        QFETCH(int, channels);
        WorkerRig rig;
        QVERIFY(rig.open_worker(type, floats));
        QSignalSpy data(&rig.worker, &QorVek1Worker::data_ready);
        QSignalSpy config(&rig.worker, &QorVek1Worker::config_read);
        QSignalSpy errors(&rig.worker, &QorVek1Worker::comm_error);
        rig.worker.poll();
        const QVector<QVector<int>> expected{{2, 0, 4}, {3, 0, 1}, {4, value_address, value_count}};
        QCOMPARE(rig.log.take(), expected);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(config.count(), 1);
        QCOMPARE(config.first().first().toInt(), type);
        QCOMPARE(data.count(), 1);
        const auto sample = data.first().first().value<SensorSample>();
        QCOMPARE(sample.sensor_type, type);
        QCOMPARE(sample.inputs.size(), channels);
        QCOMPARE(sample.values.size(), channels);
        if (type == 2)
            QCOMPARE(*sample.values[2], floats ? 1013.25 : 1013.0);
        QVERIFY(!rig.worker.busy());
    }

    void integer_words_and_status_bits_data()
    {
        QTest::addColumn<bool>("floats");
        QTest::addColumn<bool>("bit_set");
        QTest::addColumn<quint16>("word");
        QTest::addColumn<QVariant>("expected");  // invalid: no value
        QTest::newRow("32767") << false << false << quint16(32767) << QVariant(32767.0);
        QTest::newRow("32768") << false << false << quint16(32768) << QVariant(-32768.0);
        QTest::newRow("65535") << false << false << quint16(65535) << QVariant(-1.0);
        QTest::newRow("0") << false << false << quint16(0) << QVariant(0.0);
        QTest::newRow("bit blanks an integer") << false << true << quint16(25) << QVariant();
        QTest::newRow("bit leaves a float") << true << true << quint16(0) << QVariant(21.5);
    }
    void integer_words_and_status_bits()
    {
        QFETCH(bool, floats);
        QFETCH(bool, bit_set);
        QFETCH(quint16, word);
        QFETCH(QVariant, expected);
        WorkerRig rig;
        QVERIFY(rig.open_worker(0, floats));
        rig.dev.set_input(0, {word});
        rig.dev.set_discrete(0, {bit_set});
        QSignalSpy data(&rig.worker, &QorVek1Worker::data_ready);
        rig.worker.poll();
        QCOMPARE(data.count(), 1);
        const auto sample = data.first().first().value<SensorSample>();
        QCOMPARE(sample.inputs[0], bit_set);
        QCOMPARE(sample.values[0].has_value(), expected.isValid());
        if (expected.isValid())
            QCOMPARE(*sample.values[0], expected.toDouble());
    }

    void failed_reads()
    {
        WorkerRig rig;
        QVERIFY(rig.open_worker(2));
        QSignalSpy data(&rig.worker, &QorVek1Worker::data_ready);
        QSignalSpy config(&rig.worker, &QorVek1Worker::config_read);
        QSignalSpy errors(&rig.worker, &QorVek1Worker::comm_error);
        // A refused sensor-type read: the cycle goes on as type 0.
        rig.dev.set_refusal([](int fc, int) { return fc == 3 ? 2 : 0; });
        rig.worker.poll();
        QCOMPARE(errors.count(), 0);
        QCOMPARE(config.takeFirst().first().toInt(), 0);
        QCOMPARE(data.takeFirst().first().value<SensorSample>().values.size(), 4);
        // A refused status read: one comm_error naming the module's refusal
        // (it is there and says no), nothing else; every further failure is
        // reported again.
        rig.dev.set_refusal([](int fc, int) { return fc == 2 ? 2 : 0; });
        rig.worker.poll();
        rig.worker.poll();
        QCOMPARE(errors.count(), 2);
        QCOMPARE(errors.first().at(0).toString(),
                 QStringLiteral("The module refused the read of the sensor status inputs: Modbus exception 2: "
                                "Illegal data address"));
        QVERIFY(errors.first().at(1).toBool());
        QCOMPARE(config.count(), 0);
        QCOMPARE(data.count(), 0);
        // A module that does not answer at all: the cycle ends at its first
        // read, whose silence is told before anything else goes out.
        rig.dev.set_refusal({});
        rig.dev.set_silent(true);
        errors.clear();
        rig.log.take();
        rig.worker.poll();
        QCOMPARE(rig.log.take().size(), 1);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().at(0).toString(), QorVek1Worker::comm_failure_text());
        QVERIFY(!errors.first().at(1).toBool());
        rig.dev.set_silent(false);
        // The sensor type's read unanswered: it takes no part in the
        // cycle's outcome, which goes on with type 0 and its values.
        rig.dev.set_request_count_hook([&rig](int fc, int addr, int count) {
            {
                QMutexLocker lock(&rig.log.mutex);
                rig.log.seen.append({fc, addr, count});
            }
            rig.dev.set_silent(fc == 3);
        });
        errors.clear();
        rig.worker.poll();
        const QVector<QVector<int>> seen = rig.log.take();
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen.at(1).value(0), 3);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(data.count(), 1);
        rig.log.attach(rig.dev);
        rig.dev.set_silent(false);
        data.clear();
        // Stopped: no request at all until configured again.
        rig.log.take();
        rig.worker.stop();
        rig.worker.poll();
        QCOMPARE(rig.log.take().size(), 0);
        rig.worker.configure(rig.client, 1, 2);
        rig.worker.poll();
        QCOMPARE(data.count(), 1);
    }

    // A module that refuses its sensor-type read is named once per
    // attachment, and the cycle goes on with the type this attachment read
    // last (a write's read-back counts); before any, with type 0.
    void refused_sensor_type_read()
    {
        WorkerRig rig;
        QVERIFY(rig.open_worker(2));
        QSignalSpy data(&rig.worker, &QorVek1Worker::data_ready);
        QSignalSpy config(&rig.worker, &QorVek1Worker::config_read);
        QSignalSpy errors(&rig.worker, &QorVek1Worker::comm_error);
        QSignalSpy refused(&rig.worker, &QorVek1Worker::read_refused);
        auto last_sample = [&data] { return data.last().first().value<SensorSample>(); };
        auto refuse_type = [&rig](bool on) {
            if (on)
                rig.dev.set_refusal([](int fc, int address) { return fc == 3 && address == 0 ? 4 : 0; });
            else
                rig.dev.set_refusal({});
        };
        rig.worker.poll();
        QCOMPARE(config.last().first().toInt(), 2);
        QCOMPARE(refused.count(), 0);

        refuse_type(true);
        for (int i = 0; i < 3; ++i)
            rig.worker.poll();
        QCOMPARE(errors.count(), 0);
        QCOMPARE(data.count(), 4);
        for (const QList<QVariant> &c : config)
            QCOMPARE(c.first().toInt(), 2);
        QCOMPARE(last_sample().sensor_type, 2);
        QCOMPARE(last_sample().values.size(), 3);
        QCOMPARE(last_sample().values[2], std::optional<double>(1013.0));
        QCOMPARE(refused.count(), 1);
        QCOMPARE(refused.first().at(0).toInt(), QorVek1Worker::READ_SENSOR_TYPE);
        QVERIFY2(refused.first().at(1).toString().startsWith(
                     QStringLiteral("Reading the sensor type (HR 40001) was refused: ")),
                 qPrintable(refused.first().at(1).toString()));

        // A refresh at the same module is the same attachment.
        rig.worker.configure(rig.client, 1, 2);
        rig.worker.poll();
        QCOMPARE(config.last().first().toInt(), 2);
        QCOMPARE(refused.count(), 1);

        // A detach ends it: the next attachment knows no type yet and names
        // the refusal again, once.
        rig.worker.configure(nullptr, 1, 0);
        rig.worker.configure(rig.client, 1, 3);
        rig.worker.poll();
        rig.worker.poll();
        QCOMPARE(config.last().first().toInt(), 0);
        QCOMPARE(last_sample().values.size(), 4);
        QCOMPARE(refused.count(), 2);

        // The type a write reads back is the module's type too. That
        // answer ended the refusal, so the next one is named anew.
        refuse_type(false);
        rig.worker.write_sensor_type(3);
        QCOMPARE(config.last().first().toInt(), 3);
        refuse_type(true);
        rig.worker.poll();
        QCOMPARE(config.last().first().toInt(), 3);
        QCOMPARE(last_sample().values.size(), 1);
        QCOMPARE(refused.count(), 3);
        QCOMPARE(errors.count(), 0);
    }

    // In the running window: a type read that the module refuses, or
    // answers short, is named on the link line, once, not with every poll;
    // the link stays good and the pressure keeps its unit. A refusal of
    // another kind later (a short answer after an exception reply) is named
    // in its turn, so the line does not go on with the older text.
    void refused_sensor_type_in_the_window_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::newRow("refused") << QStringList{QStringLiteral("refused")};
        QTest::newRow("short") << QStringList{QStringLiteral("short")};
        QTest::newRow("short after refused") << QStringList{QStringLiteral("refused"), QStringLiteral("short")};
        // Answers that are no answer to the type read: told as every read
        // on request tells them, not passed over.
        QTest::newRow("another function") << QStringList{QStringLiteral("function")};
        QTest::newRow("one word too many") << QStringList{QStringLiteral("long")};
        QTest::newRow("another transaction") << QStringList{QStringLiteral("transaction")};
        QTest::newRow("not valid after refused") << QStringList{QStringLiteral("refused"), QStringLiteral("long")};
    }
    void refused_sensor_type_in_the_window()
    {
        QFETCH(QStringList, answers);
        Boxes boxes;
        test::ConnectedWindow c(1);
        QVERIFY(c.open([](LoopbackDevice &d) { load_sensor(d, 2); }));
        auto *panel = c.scan_as<QorVek1Panel>();
        QVERIFY(panel);
        QTRY_COMPARE_WITH_TIMEOUT(row_value(*panel, 2), QStringLiteral("1013 hPa"), 5000);
        QSignalSpy named(panel, &HostPanel::read_refused);
        QSignalSpy lost(panel, &HostPanel::comm_lost);
        auto type_reads = std::make_shared<std::atomic_int>(0);
        // How the module spoils its answers to the type read alone.
        auto spoilt = std::make_shared<std::atomic_int>(0);
        enum Spoilt { None, Function, Long, Transaction };
        LoopbackDevice *dev = &c.device;
        c.device.set_request_count_hook([type_reads, spoilt, dev](int fc, int address, int) {
            const bool type = fc == 3 && address == 0;
            if (type)
                ++*type_reads;
            dev->set_reply_function(type && spoilt->load() == Function ? 4 : 0);
            dev->set_long_reply(type && spoilt->load() == Long);
            dev->set_reply_transaction_shift(type && spoilt->load() == Transaction ? 7 : 0);
        });
        for (int i = 0; i < answers.size(); ++i) {
            const bool refused = answers[i] == QLatin1String("refused");
            const bool is_short = answers[i] == QLatin1String("short");
            c.device.set_short_reply(is_short);
            spoilt->store(answers[i] == QLatin1String("function") ? Function
                          : answers[i] == QLatin1String("long")   ? Long
                          : answers[i] == QLatin1String("transaction") ? Transaction
                                                                       : None);
            if (refused)
                c.device.set_refusal([](int fc, int address) { return fc == 3 && address == 0 ? 4 : 0; });
            else
                c.device.set_refusal({});
            const QString said = refused    ? QStringLiteral("Reading the sensor type (HR 40001) was refused: ")
                                 : is_short ? QStringLiteral("Reading the sensor type (HR 40001) failed: ")
                                            : QStringLiteral("The module's answer to the read of the sensor type "
                                                             "(HR 40001) is not valid: ");
            QTRY_COMPARE_WITH_TIMEOUT(named.count(), i + 1, 5000);
            QVERIFY2(named.last().at(0).toString().startsWith(said), qPrintable(named.last().at(0).toString()));
            QTRY_VERIFY2_WITH_TIMEOUT(c.window->_comm_status_label->text().contains(said.chopped(2), Qt::CaseInsensitive),
                                      qPrintable(c.window->_comm_status_label->text()), 5000);
            // Named once, not with every poll.
            const int reads = type_reads->load();
            QTRY_VERIFY_WITH_TIMEOUT(type_reads->load() >= reads + 3, 8000);
            QCOMPARE(named.count(), i + 1);
            QCOMPARE(lost.count(), 0);
            QVERIFY(!panel->comm_down());
            QCOMPARE(panel->current_sensor_type, 2);
            QVERIFY(panel->sensor_rows[3].container->isHidden());
        }
        c.device.set_short_reply(false);
        spoilt->store(None);
        QTRY_COMPARE_WITH_TIMEOUT(row_value(*panel, 2), QStringLiteral("1013 hPa"), 5000);
        // The sensor dialog offers the type this attachment read.
        panel->_open_sensor_config();
        QVERIFY(panel->sensor_dialog());
        QCOMPARE(panel->sensor_dialog()->combo->currentData().toInt(), 2);
        panel->sensor_dialog()->close();
    }

    // A type the module never gave in this attachment is not offered as its
    // own: the cycle goes on with type 0, the dialog chooses nothing.
    void sensor_type_never_read_is_not_offered()
    {
        Boxes boxes;
        test::ConnectedWindow c(1);
        QVERIFY(c.open([](LoopbackDevice &d) {
            load_sensor(d, 2);
            d.set_refusal([](int fc, int address) { return fc == 3 && address == 0 ? 4 : 0; });
        }));
        auto *panel = c.scan_as<QorVek1Panel>();
        QVERIFY(panel);
        QSignalSpy data(panel, &HostPanel::comm_ok);
        QTRY_VERIFY_WITH_TIMEOUT(data.count() >= 2, 5000);
        QCOMPARE(panel->current_sensor_type, 0);
        // Nor do the rows name a quantity: the pressure is no temperature.
        QCOMPARE(row_value(*panel, 2), QStringLiteral("1013"));
        QCOMPARE(panel->sensor_rows[2].name_lbl->text(), QStringLiteral("Channel 3 (30003)"));
        panel->_open_sensor_config();
        QVERIFY(panel->sensor_dialog());
        QCOMPARE(panel->sensor_dialog()->combo->currentIndex(), -1);
        QVERIFY(!panel->sensor_dialog()->btn_apply->isEnabled());
        panel->sensor_dialog()->close();
    }

    // While the module has given no type in this attachment (its type read
    // refused from the attach on), the cycle goes on as type 0 but the rows
    // name no quantity: each channel with its register, its value plain or
    // "--". Once the type is read, that type's rows, captions and units.
    void rows_without_a_type_read_data()
    {
        QTest::addColumn<bool>("floats");
        QTest::addColumn<QStringList>("plain");  // the four rows, no type read
        QTest::addColumn<QStringList>("typed");  // type 2's three rows once read
        // 1013.25 is outside the range the cycle's stand-in type takes for a
        // float: no value.
        QTest::newRow("integers") << false << QStringList{"215", "45", "1013", "19"}
                                  << QStringList{"215 °C", "45 %RH", "1013 hPa"};
        QTest::newRow("floats") << true << QStringList{"21.50", "45.25", "--", "19.50"}
                                << QStringList{"21.50 °C", "45.25 %RH", "1013.25 hPa"};
    }
    void rows_without_a_type_read()
    {
        QFETCH(bool, floats);
        QFETCH(QStringList, plain);
        QFETCH(QStringList, typed);
        Rig rig;
        QVERIFY(rig.open(2));
        rig.dev.set_refusal([](int fc, int address) { return fc == 3 && address == 0 ? 4 : 0; });
        QorVek1Panel panel;
        panel.show();
        panel.is_float_mode = floats;
        const auto values = [&panel] {
            QStringList out;
            for (int p = 0; p < 4; ++p)
                if (!panel.sensor_rows[p].container->isHidden())
                    out << row_value(panel, p);
            return out;
        };
        const auto captions = [&panel] {
            QStringList out;
            for (int p = 0; p < 4; ++p)
                if (!panel.sensor_rows[p].container->isHidden())
                    out << panel.sensor_rows[p].name_lbl->text();
            return out;
        };
        const QStringList channels =
            floats ? QStringList{"Channel 1 (30011/12)", "Channel 2 (30013/14)", "Channel 3 (30015/16)",
                                 "Channel 4 (30017/18)"}
                   : QStringList{"Channel 1 (30001)", "Channel 2 (30002)", "Channel 3 (30003)", "Channel 4 (30004)"};
        panel.attach_client(rig.client, 1, QStringLiteral("tcp"), 100);
        // Before the first poll as after it.
        QCOMPARE(captions(), channels);
        QTRY_COMPARE_WITH_TIMEOUT(values(), plain, 5000);
        QCOMPARE(captions(), channels);
        QVERIFY(!panel.sensor_type_known);
        QVERIFY(!panel.comm_down());

        // The module gives its type, 0: that type's captions and units, on
        // the same four rows (the stand-in was 0 as well).
        rig.dev.set_holding(0, {0});
        rig.dev.set_refusal({});
        QTRY_VERIFY_WITH_TIMEOUT(panel.sensor_type_known, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(row_value(panel, 3).endsWith(QString::fromUtf8("\u00B0C")), 5000);
        QVERIFY(panel.sensor_rows[0].name_lbl->text().startsWith(QLatin1String("Sensor 1 (")));
        QCOMPARE(panel.current_sensor_type, 0);

        // Type 2: its three rows.
        rig.dev.set_holding(0, {2});
        QTRY_COMPARE_WITH_TIMEOUT(values(), typed, 5000);
        QCOMPARE(panel.current_sensor_type, 2);
        QVERIFY(panel.sensor_rows[3].container->isHidden());
        QVERIFY(panel.sensor_rows[0].name_lbl->text().startsWith(QLatin1String("Temperature (")));
        QVERIFY(panel.sensor_rows[2].name_lbl->text().startsWith(QLatin1String("Air pressure (")));
        panel.detach_client();
    }

    // Only types 0-3 are written; a write is followed by a read-back.
    void sensor_type_write_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("written");
        QTest::newRow("1") << 1 << true;
        QTest::newRow("3") << 3 << true;
        QTest::newRow("-1") << -1 << false;
        QTest::newRow("4") << 4 << false;
        QTest::newRow("65536") << 65536 << false;
    }
    void sensor_type_write()
    {
        QFETCH(int, type);
        QFETCH(bool, written);
        WorkerRig rig;
        QVERIFY(rig.open_worker(2));
        QSignalSpy config(&rig.worker, &QorVek1Worker::config_read);
        QSignalSpy done(&rig.worker, &QorVek1Worker::write_done);
        QElapsedTimer clock;
        clock.start();
        rig.worker.write_sensor_type(type);
        const auto seen = rig.log.take();
        if (!written) {
            QCOMPARE(seen.size(), 0);
            QCOMPARE(done.count(), 1);
            QCOMPARE(done.first().at(1).toBool(), false);
            QCOMPARE(rig.dev.holding(0, 1).first(), quint16(2));
            return;
        }
        const QVector<QVector<int>> expected{{6, 0, type}, {3, 0, 1}};
        QCOMPARE(seen, expected);
        QVERIFY(clock.elapsed() >= 95);
        QCOMPARE(config.count(), 1);
        QCOMPARE(config.first().first().toInt(), type);
        QCOMPARE(done.count(), 0);
    }

    // A type write the module answers with what is not its answer, or not
    // at all, or whose link the module drops as the frame reaches it, may
    // have been taken: the words say so, as the settings dialog's Write
    // does. The read that follows shows the type the module holds; a link
    // that ended is told as the link's failure too, in the same words, and
    // nothing follows it. A write held back at the loss was not sent, and
    // is told so.
    void a_failed_sensor_type_write_says_what_came_back_data()
    {
        QTest::addColumn<QString>("spoilt");  // what happens to the write or its answer
        QTest::addColumn<QStringList>("said");
        QTest::addColumn<int>("held");        // the type the module holds afterwards
        QTest::addColumn<bool>("link_told");  // told as the link's failure, not as the write's outcome
        QTest::addColumn<int>("read_back");   // types the read-back reported
        QTest::newRow("answered under another transaction")
            << "other transaction"
            << QStringList{"The module's answer to writing sensor type 1 was not valid (Reply for transaction",
                           "), so it may have taken it."}
            << 1 << false << 1;
        QTest::newRow("unanswered") << "silent"
                                    << QStringList{"The module did not answer writing sensor type 1, so it may have "
                                                   "taken it."}
                                    << 2 << false << 1;
        QTest::newRow("link closed after the frame went out")
            << "dropped"
            << QStringList{"The link ended before the module answered writing sensor type 1 (",
                           "), so it may have taken it."}
            << 2 << true << 0;
        QTest::newRow("held back at the loss")
            << "held"
            << QStringList{"Writing sensor type 1 was not sent: the link to the module counts as "
                           "lost"}
            << 2 << false << 0;
    }
    void a_failed_sensor_type_write_says_what_came_back()
    {
        QFETCH(QString, spoilt);
        QFETCH(QStringList, said);
        QFETCH(int, held);
        QFETCH(bool, link_told);
        QFETCH(int, read_back);
        WorkerRig rig;
        QVERIFY(rig.open_worker(2));
        LoopbackDevice *dev = &rig.dev;
        if (spoilt == QLatin1String("dropped")) {
            dev->set_drop_on_request([](int fc, int) { return fc == 6; });
        } else if (spoilt == QLatin1String("held")) {
            // Through the host's door, which holds back a request no longer
            // wanted when its turn comes, as at the loss.
            rig.worker.configure(std::make_shared<CountingModbusClient>(rig.client, [] { return 0; }), 1, 1);
        } else {
            dev->set_request_hook([dev, spoilt](int fc, int) {
                if (spoilt == QLatin1String("silent"))
                    dev->set_silent(fc == 6);
                else
                    dev->set_reply_transaction_shift(fc == 6 ? 5 : 0);
            });
        }
        rig.log.take();
        QSignalSpy config(&rig.worker, &QorVek1Worker::config_read);
        QSignalSpy done(&rig.worker, &QorVek1Worker::write_done);
        QSignalSpy errors(&rig.worker, &QorVek1Worker::comm_error);
        {
            const SendCondition at_the_loss([&spoilt] { return spoilt != QLatin1String("held"); });
            rig.worker.write_sensor_type(1);
        }
        // Every outcome is the write's own; a link that ended is the link's too.
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.first().at(0).toInt(), QorVek1Worker::OP_SENSOR_TYPE);
        QCOMPARE(done.first().at(1).toBool(), false);
        QCOMPARE(errors.count(), link_told ? 1 : 0);
        const QString text = done.first().at(2).toString();
        if (link_told)
            QCOMPARE(errors.first().first().toString(), text);
        for (const QString &part : said)
            QVERIFY2(text.contains(part), qPrintable(text));
        QVERIFY2(text.startsWith(said.first()), qPrintable(text));
        // Only the module's no is a refusal.
        QVERIFY2(!text.contains(QStringLiteral("accept")) && !text.contains(QStringLiteral("refused")),
                 qPrintable(text));
        QCOMPARE(rig.dev.holding(0, 1).first(), quint16(held));
        QCOMPARE(config.count(), read_back);
        if (read_back > 0)
            QCOMPARE(config.first().first().toInt(), held);
        // Held back, nothing reached the module.
        if (spoilt == QLatin1String("held"))
            QCOMPARE(rig.log.take(), QVector<QVector<int>>{});
    }

    // The type write answered, its read-back meets a lost link: the loss is
    // told as the read-back's, with the type the module took.
    void a_type_taken_whose_read_back_meets_the_loss_says_so()
    {
        WorkerRig rig;
        QVERIFY(rig.open_worker(2));
        std::atomic_bool written{false};
        rig.dev.set_request_hook([&written](int fc, int) {
            if (fc == 6)
                written = true;
        });
        QSignalSpy errors(&rig.worker, &QorVek1Worker::comm_error);
        std::thread writer([&rig] { rig.worker.write_sensor_type(1); });
        QTRY_VERIFY_WITH_TIMEOUT(written.load(), 3000);
        rig.dev.drop_connections();
        writer.join();
        QCOMPARE(rig.dev.holding(0, 1).first(), quint16(1));
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 3000);
        const QString text = errors.first().first().toString();
        QVERIFY2(text.startsWith(QStringLiteral("The module took sensor type 1; reading it back failed: ")),
                 qPrintable(text));
    }

    // ---------------------------------------------------------------- panel

    void a_new_panel()
    {
        QorVek1Panel panel;
        QCOMPARE(panel.sensor_rows.size(), 4);
        QVERIFY(panel.sensor_rows[2].line && !panel.sensor_rows[3].line);
        QVERIFY(panel.sensor_rows[3].name_lbl->text().contains(QLatin1String("30004")));
        QVERIFY(panel.sensor_rows[0].status_lbl->text().contains(QLatin1String("10001")));
        QVERIFY(panel.status_bar->isHidden());
        QVERIFY(!panel.poll_timer->isActive() && !panel._addr_timer->isActive());
        QCOMPARE(panel._current_baud_index, 9);
        QVERIFY(!panel.refresh(nullptr, std::nullopt, std::nullopt, std::nullopt));
        QVERIFY(!panel.connected);
        Boxes boxes;
        panel.btn_sensor_cfg->click();
        panel.btn_baud->click();
        QCOMPARE(boxes.count(BoxKind::Warning), 2);
        QVERIFY(!panel.sensor_dialog());
    }

    // The sensor-type button refuses in the words of the link's state, as
    // every other opener and the settings button give them: connect first
    // where there is no link, the lost link (and the automatic reconnect
    // where it runs), the re-opening under way, the refused poll. One
    // warning over the panel, and no dialog. `situation`: "never attached",
    // "host unlinked" (a host without a link), "silent" (the module falls
    // silent), "reopening" (then the host re-opens the link), "refused"
    // (the module refuses the read of the status inputs), "window" (the
    // module falls silent under the main window that reconnects on its own).
    void the_sensor_type_button_words_the_link_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<LinkState>("state");
        QTest::newRow("never attached") << "never attached" << false << LinkState::NoLink;
        QTest::newRow("host without a link") << "host unlinked" << false << LinkState::NoLink;
        QTest::newRow("lost, automatic reconnect on") << "silent" << true << LinkState::Lost;
        QTest::newRow("lost, automatic reconnect off") << "silent" << false << LinkState::Lost;
        QTest::newRow("host re-opening the link") << "reopening" << true << LinkState::Reopening;
        QTest::newRow("status inputs refused") << "refused" << false << LinkState::Refused;
        QTest::newRow("main window, lost, automatic reconnect on") << "window" << true << LinkState::Lost;
    }
    void the_sensor_type_button_words_the_link()
    {
        QFETCH(QString, situation);
        QFETCH(bool, automatic);
        QFETCH(LinkState, state);
        Boxes boxes;
        const auto was = [&](const char *s) { return situation == QLatin1String(s); };
        Rig rig;
        ViewHost host;
        host.view.auto_reconnect = automatic;
        std::unique_ptr<QorVek1Panel> own;
        test::ConnectedWindow c(1);
        QorVek1Panel *panel = nullptr;
        if (was("window")) {
            QVERIFY(c.open([](LoopbackDevice &d) { load_sensor(d, 2); },
                           [&c](MainWindow &w) { keep_connected(w, c.device, 1, 100); }));
            panel = c.scan_as<QorVek1Panel>();
            QVERIFY(panel);
            QTRY_VERIFY_WITH_TIMEOUT(panel->sensor_type_known, 5000);
            c.device.set_silent(true);
            QTRY_VERIFY_WITH_TIMEOUT(panel->comm_down() && c.window->_comm_lost_state, 8000);
            QVERIFY(c.window->link_view().auto_reconnect);
            QVERIFY(!c.window->_reconnect_running());
        } else {
            own = std::make_unique<QorVek1Panel>();
            panel = own.get();
            if (!was("never attached"))
                panel->set_host_services(&host);
            if (was("host unlinked"))
                host.view.holds_link = false;
            if (was("silent") || was("reopening") || was("refused")) {
                QVERIFY(rig.open(2));
                panel->attach_client(rig.client, 1, QStringLiteral("tcp"), 100);
                QTRY_VERIFY_WITH_TIMEOUT(panel->sensor_type_known, 5000);
                QVERIFY(panel->connected && !panel->comm_down());
                if (was("refused"))
                    rig.dev.set_refusal([](int fc, int address) { return fc == 2 && address == 0 ? 2 : 0; });
                else
                    rig.dev.set_silent(true);
                QTRY_VERIFY_WITH_TIMEOUT(panel->comm_down(), 8000);
                QCOMPARE(panel->link_lost(), !was("refused"));
                if (was("reopening"))
                    host.view.reopening = true;
            }
        }
        QCOMPARE(panel->link_state(), state);

        panel->btn_sensor_cfg->click();
        const LinkWords words = link_state_words(state, {.auto_reconnect = automatic});
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.count(BoxKind::Warning), 1);
        QCOMPARE(boxes.seen[0].title, words.title);
        QCOMPARE(boxes.seen[0].text, words.text);
        // Only what is there and does something now is named.
        QCOMPARE(words.text.contains(QStringLiteral("Connect (F2)")), state == LinkState::NoLink);
        QCOMPARE(words.text.contains(QStringLiteral("automatically")), automatic && state == LinkState::Lost);
        QVERIFY(!words.text.contains(QStringLiteral("dialog")));
        QVERIFY(!panel->sensor_dialog());
        if (own)
            own->detach_client();
    }

    void layout_by_type_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QVector<bool>>("rows");
        QTest::addColumn<QVector<bool>>("lines");
        QTest::newRow("0") << 0 << QVector<bool>{true, true, true, true} << QVector<bool>{true, true, true};
        QTest::newRow("1") << 1 << QVector<bool>{true, true, false, false} << QVector<bool>{true, true, false};
        QTest::newRow("2") << 2 << QVector<bool>{true, true, true, false} << QVector<bool>{true, true, true};
        QTest::newRow("3") << 3 << QVector<bool>{true, false, false, false} << QVector<bool>{false, false, false};
    }
    void layout_by_type()
    {
        QFETCH(int, type);
        QFETCH(QVector<bool>, rows);
        QFETCH(QVector<bool>, lines);
        QorVek1Panel panel;
        panel._on_config_read(3);  // from another layout first
        panel._on_config_read(type);
        for (int p = 0; p < 4; ++p)
            QCOMPARE(!panel.sensor_rows[p].container->isHidden(), rows[p]);
        for (int p = 0; p < 3; ++p)
            QCOMPARE(!panel.sensor_rows[p].line->isHidden(), lines[p]);
        // A type the panel does not know keeps the rows.
        panel._on_config_read(5);
        QCOMPARE(panel.current_sensor_type, 5);
        for (int p = 0; p < 4; ++p)
            QCOMPARE(!panel.sensor_rows[p].container->isHidden(), rows[p]);
    }

    // Scan, values with units, type 3 as one row, poll interval floor,
    // outage, refresh and re-attach.
    void end_to_end()
    {
        Boxes boxes;
        test::ConnectedWindow c(1);
        QVERIFY(c.open([](LoopbackDevice &d) { load_sensor(d, 2); }));
        auto *panel = c.scan_as<QorVek1Panel>();
        QVERIFY(panel);
        QTRY_COMPARE_WITH_TIMEOUT(row_value(*panel, 2), QStringLiteral("1013 hPa"), 5000);
        QCOMPARE(row_value(*panel, 1), QStringLiteral("45 %RH"));
        QVERIFY(panel->sensor_rows[3].container->isHidden());

        c.device.set_holding(0, {3});
        QTRY_VERIFY_WITH_TIMEOUT(panel->sensor_rows[1].container->isHidden(), 5000);
        QCOMPARE(panel->current_sensor_type, 3);
        QVERIFY(panel->sensor_rows[0].line->isHidden());

        QSignalSpy lost(panel, &HostPanel::comm_lost);
        c.device.set_exception(2);
        QTRY_VERIFY_WITH_TIMEOUT(lost.count() >= 1, 5000);
        QVERIFY(panel->comm_down());
        QVERIFY(!panel->poll_timer->isActive());
        c.device.set_exception(0);
        c.device.set_input(0, {33});
        QVERIFY(panel->refresh(nullptr, std::nullopt, std::nullopt, 20));
        QCOMPARE(panel->poll_timer->interval(), 50);
        QTRY_COMPARE_WITH_TIMEOUT(row_value(*panel, 0), QStringLiteral("33 %"), 5000);
        QVERIFY(!panel->comm_down());

        panel->detach_client();
        QVERIFY(!panel->poll_timer->isActive());
        QVERIFY(!panel->connected);
        c.device.set_input(0, {44});
        c.window->scan_modules();
        QTRY_COMPARE_WITH_TIMEOUT(row_value(*panel, 0), QStringLiteral("44 %"), 5000);
    }

    // An attach after a detach starts from four rows without a type before
    // any poll (the module may be another one now), and so does one that
    // ends an outage on another device; an attach that ends an outage on
    // the same link goes on with the running worker and keeps the layout.
    void reattach_layout_data()
    {
        QTest::addColumn<bool>("detach");
        QTest::addColumn<bool>("other_device");
        QTest::addColumn<int>("type");
        QTest::newRow("after a detach") << true << false << 0;
        QTest::newRow("after an outage") << false << false << 3;
        QTest::newRow("after an outage, another device") << false << true << 0;
    }
    void reattach_layout()
    {
        QFETCH(bool, detach);
        QFETCH(bool, other_device);
        QFETCH(int, type);
        Rig rig;
        QVERIFY(rig.open(3));
        Rig other;
        QVERIFY(other.open(3));
        QorVek1Panel panel;
        // A long interval: the only polls are the ones asked for here.
        panel.attach_client(rig.client, 1, QStringLiteral("tcp"), 60000);
        panel._trigger_poll();
        QTRY_COMPARE_WITH_TIMEOUT(panel.current_sensor_type, 3, 5000);
        QVERIFY(panel.sensor_rows[1].container->isHidden());
        if (detach) {
            panel.detach_client();
        } else {
            rig.dev.set_exception(4);
            panel._trigger_poll();
            QTRY_VERIFY_WITH_TIMEOUT(panel.comm_down(), 5000);
            rig.dev.set_exception(0);
        }
        // The worker thread lives on in all cases.
        QorVek1Worker *const worker = panel.sensor_worker();
        QVERIFY(worker && panel.worker_thread()->isRunning());

        panel.attach_client(other_device ? other.client : rig.client, 1, QStringLiteral("tcp"), 60000);
        QCOMPARE(panel.sensor_worker(), worker);
        QCOMPARE(panel.current_sensor_type, type);
        for (int p = 0; p < 4; ++p)
            QCOMPARE(!panel.sensor_rows[p].container->isHidden(), type == 0 || p == 0);
        // After a detach no type is read yet: the channel and its register,
        // no quantity.
        if (type == 0)
            QCOMPARE(panel.sensor_rows[0].name_lbl->text(), QStringLiteral("Channel 1 (30001)"));
    }

    void poll_interval_data()
    {
        QTest::addColumn<QVariant>("poll_ms");
        QTest::addColumn<int>("interval");
        QTest::newRow("20") << QVariant(20) << 50;
        QTest::newRow("250") << QVariant(250) << 250;
        QTest::newRow("not a number") << QVariant(QStringLiteral("fast")) << 500;
    }
    void poll_interval()
    {
        QFETCH(QVariant, poll_ms);
        QFETCH(int, interval);
        Rig rig;
        QVERIFY(rig.open());
        QorVek1Panel panel;
        panel.attach_client(rig.client, 1, QStringLiteral("tcp"), 1000);
        QVERIFY(panel.refresh_values(nullptr, QVariant(), QVariant(), poll_ms));
        QCOMPARE(panel.poll_timer->interval(), interval);
        if (interval == 50) {
            // Requests follow the floor, not the 20 ms asked for.
            QTest::qWait(300);
            rig.log.take();
            QTest::qWait(1000);
            const int polls = static_cast<int>(rig.log.take().size()) / 3;
            QVERIFY2(polls <= 22, qPrintable(QString::number(polls)));
            QVERIFY2(polls >= 3, qPrintable(QString::number(polls)));
        }
    }

    // Applying type 1 in the dialog writes HR 0 and reads it back; the rows
    // follow the read-back.
    void applying_a_sensor_type()
    {
        Rig rig;
        QVERIFY(rig.open(2));
        QorVek1Panel panel;
        panel.attach_client(rig.client, 1, QStringLiteral("tcp"), 100);
        QTRY_COMPARE_WITH_TIMEOUT(panel.current_sensor_type, 2, 5000);
        rig.log.take();
        panel.btn_sensor_cfg->click();
        auto *dlg = panel.sensor_dialog();
        QVERIFY(dlg);
        QCOMPARE(dlg->combo->currentIndex(), 2);
        dlg->combo->setCurrentIndex(1);
        dlg->btn_apply->click();
        QTRY_COMPARE_WITH_TIMEOUT(panel.current_sensor_type, 1, 5000);
        // Polls go on around it; the write is followed at once by its read-back.
        const auto seen = rig.log.take();
        const qsizetype at = seen.indexOf(QVector<int>{6, 0, 1});
        QVERIFY(at >= 0 && at + 1 < seen.size());
        QCOMPARE(seen.count(QVector<int>{6, 0, 1}), 1);
        QCOMPARE(seen[at + 1], (QVector<int>{3, 0, 1}));
        QCOMPARE(rig.dev.holding(0, 1).first(), quint16(1));
        QVERIFY(panel.sensor_rows[2].container->isHidden());
    }

    // A type the module took (its write answered in good order) is the
    // module's type until a read says otherwise: with the read-back refused
    // or cut short, and every poll's read of the type too, the rows follow
    // the written type, the dialog offers it as the module's, and an
    // untouched Write sends it again, not the type before.
    void a_type_written_and_taken_is_the_modules_data()
    {
        QTest::addColumn<bool>("short_answer");
        QTest::newRow("read-back refused") << false;
        QTest::newRow("read-back short") << true;
    }
    void a_type_written_and_taken_is_the_modules()
    {
        QFETCH(bool, short_answer);
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open(2));
        QorVek1Panel panel;
        QSignalSpy named(&panel, &HostPanel::read_refused);
        panel.attach_client(rig.client, 1, QStringLiteral("tcp"), 100);
        QTRY_COMPARE_WITH_TIMEOUT(panel.current_sensor_type, 2, 5000);
        QVERIFY(!panel.sensor_rows[2].container->isHidden());
        // Writes are taken; no read of the type gives it any more.
        if (short_answer)
            rig.dev.set_short_reply(true);
        else
            rig.dev.set_refusal([](int fc, int address) { return fc == 3 && address == 0 ? 4 : 0; });
        panel.btn_sensor_cfg->click();
        QVERIFY(panel.sensor_dialog());
        panel.sensor_dialog()->combo->setCurrentIndex(1);
        panel.sensor_dialog()->btn_apply->click();
        QTRY_COMPARE_WITH_TIMEOUT(rig.dev.holding(0, 1).first(), quint16(1), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(panel.current_sensor_type, 1, 5000);
        QVERIFY(panel.sensor_type_known);
        // Polls go on with the type taken: temperature and humidity.
        rig.log.take();
        int type_reads = 0;
        QTRY_VERIFY_WITH_TIMEOUT((type_reads += int(rig.log.take().count(QVector<int>{3, 0, 1}))) >= 3, 8000);
        QCOMPARE(panel.current_sensor_type, 1);
        QVERIFY(panel.sensor_rows[2].container->isHidden());
        QVERIFY(panel.sensor_rows[1].name_lbl->text().startsWith(QLatin1String("Relative humidity (")));
        QVERIFY(!named.isEmpty());

        // The dialog offers the module's type; an untouched Write sends it.
        panel.btn_sensor_cfg->click();
        QVERIFY(panel.sensor_dialog());
        QCOMPARE(panel.sensor_dialog()->combo->currentData().toInt(), 1);
        rig.log.take();
        panel.sensor_dialog()->btn_apply->click();
        QVector<QVector<int>> seen;
        QTRY_VERIFY_WITH_TIMEOUT((seen += rig.log.take(), std::any_of(seen.begin(), seen.end(), [](const QVector<int> &r) {
                                      return r.value(0) == 6;
                                  })),
                                 5000);
        for (const QVector<int> &r : std::as_const(seen))
            if (r.value(0) == 6)
                QCOMPARE(r, (QVector<int>{6, 0, 1}));
        QCOMPARE(rig.dev.holding(0, 1).first(), quint16(1));
        QVERIFY(boxes.seen.isEmpty());
        panel.detach_client();
    }

    // While the link is lost no input state is the module's: each badge
    // shows it unknown (grey, "--") beside a value of "--", and the next
    // sample shows both again, also when the host's refresh hands the
    // panel a new client.
    void input_states_are_unknown_in_an_outage_data()
    {
        QTest::addColumn<bool>("new_client");
        QTest::newRow("refresh") << false;
        QTest::newRow("refresh with a new client") << true;
    }
    void input_states_are_unknown_in_an_outage()
    {
        QFETCH(bool, new_client);
        Rig rig;
        QVERIFY(rig.open(2));
        rig.dev.set_discrete(0, {false, true, false, false});
        QorVek1Panel panel;
        panel.attach_client(rig.client, 1, QStringLiteral("tcp"), 100);
        QTRY_COMPARE_WITH_TIMEOUT(panel.sensor_rows[1].status_lbl->text(), QStringLiteral("DI 10002: FAULT"), 5000);
        QCOMPARE(panel.sensor_rows[0].status_lbl->text(), QStringLiteral("DI 10001: OK"));
        QCOMPARE(row_value(panel, 0), QStringLiteral("215 \u00B0C"));
        const QString ok_look = panel.sensor_rows[0].status_lbl->styleSheet();
        const QString fault_look = panel.sensor_rows[1].status_lbl->styleSheet();

        rig.dev.set_exception(4);
        QTRY_VERIFY_WITH_TIMEOUT(panel.comm_down(), 5000);
        for (int p = 0; p < 3; ++p) {
            QCOMPARE(panel.sensor_rows[p].status_lbl->text(), QorVek1Panel::unknown_input_text(p));
            QCOMPARE(panel.sensor_rows[p].status_lbl->styleSheet(), dic::offline_indicator_style());
            QCOMPARE(row_value(panel, p), QorVek1Panel::no_value_text());
        }
        QCOMPARE(QorVek1Panel::unknown_input_text(0), QStringLiteral("DI 10001: --"));

        rig.dev.set_exception(0);
        ModbusClientPtr client;
        if (new_client) {
            client = make_modbus_client(rig.dev.link(0.3));
            QVERIFY(client->connect());
        }
        QVERIFY(panel.refresh(client, std::nullopt, std::nullopt, std::nullopt));
        QTRY_COMPARE_WITH_TIMEOUT(panel.sensor_rows[1].status_lbl->text(), QStringLiteral("DI 10002: FAULT"), 5000);
        QCOMPARE(panel.sensor_rows[1].status_lbl->styleSheet(), fault_look);
        QCOMPARE(panel.sensor_rows[0].status_lbl->text(), QStringLiteral("DI 10001: OK"));
        QCOMPARE(panel.sensor_rows[0].status_lbl->styleSheet(), ok_look);
        QCOMPARE(row_value(panel, 0), QStringLiteral("215 \u00B0C"));
        panel.detach_client();
    }

    // The window's automatic reconnect under the settings dialog, which
    // holds the polls: the same module on the same link, so the rows keep
    // the sensor type read before the drop (their values unknown until a
    // poll reads them) under the online title. Once the dialog closes, the
    // cycles go on with that type, also while the module refuses the
    // type's read.
    void the_reconnect_under_the_settings_dialog_keeps_the_sensor_type()
    {
        Boxes boxes;
        test::ConnectedWindow c(1);
        auto *panel = scan_kept_type_2(c);
        QVERIFY(panel);
        MainWindow &w = *c.window;
        QTRY_COMPARE_WITH_TIMEOUT(row_value(*panel, 2), QStringLiteral("1013 hPa"), 5000);
        QCOMPARE(shown_rows(*panel), TYPE_2_ROWS);
        QPointer<BaudParityDialog> dlg = panel->_show_baud_parity_dialog();
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("1"), 3000);
        QVERIFY(!panel->is_polling());

        c.device.drop_connections();
        QTRY_VERIFY_WITH_TIMEOUT(panel->comm_down() && w._comm_lost_state && w._auto_refresh_timer->isActive(), 5000);
        QCOMPARE(row_value(*panel, 0), QorVek1Panel::no_value_text());
        // The armed reconnect goes now rather than in five seconds.
        w._auto_refresh_timer->start(0);
        QTRY_VERIFY_WITH_TIMEOUT(!w._refresh_busy && !w._comm_lost_state && panel->link_open(), 15000);
        QVERIFY(dlg && dlg->isVisible());
        QVERIFY(!panel->comm_down());
        QVERIFY(panel->sensor_type_known);
        QCOMPARE(panel->current_sensor_type, 2);
        QCOMPARE(shown_rows(*panel), TYPE_2_ROWS);
        for (int p = 0; p < 3; ++p)
            QCOMPARE(row_value(*panel, p), QorVek1Panel::no_value_text());
        QVERIFY(panel->title_lbl->styleSheet().contains(theme().TITLE_BG_ONLINE));
        // The dialog's read-back answers meanwhile; the rows stay so.
        dlg->address_edit->clear();
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("1"), 5000);
        QCOMPARE(shown_rows(*panel), TYPE_2_ROWS);

        c.device.set_refusal([](int fc, int address) { return fc == 3 && address == 0 ? 4 : 0; });
        dlg->reject();
        QTRY_COMPARE_WITH_TIMEOUT(row_value(*panel, 2), QStringLiteral("1013 hPa"), 5000);
        QCOMPARE(row_value(*panel, 1), QStringLiteral("45 %RH"));
        QCOMPARE(shown_rows(*panel), TYPE_2_ROWS);
        QVERIFY(panel->sensor_type_known);
        c.device.set_refusal({});
    }

    // A type outside 0-3 selects no entry; apply needs a selection.
    void the_sensor_dialog_needs_a_selection()
    {
        qor_vek1::SensorConfigDialog dlg(nullptr, 7);
        QCOMPARE(dlg.combo->currentIndex(), -1);
        QVERIFY(!dlg.btn_apply->isEnabled());
        dlg.on_apply();
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QCOMPARE(dlg.selected_type, 7);
        dlg.combo->setCurrentIndex(0);
        QVERIFY(dlg.btn_apply->isEnabled());
        QVERIFY(dlg.unknown_label->text().contains(QStringLiteral("7")));

        // A type the module did not give: no entry, named, nothing to apply.
        qor_vek1::SensorConfigDialog unknown(nullptr, std::nullopt);
        QCOMPARE(unknown.combo->currentIndex(), -1);
        QVERIFY(!unknown.btn_apply->isEnabled());
        QVERIFY(unknown.unknown_label->isVisibleTo(&unknown));
        QVERIFY(unknown.unknown_label->text().contains(QStringLiteral("sensor type")));
        QCOMPARE(unknown.selected_type, -1);
        qor_vek1::SensorConfigDialog known(nullptr, 2);
        QCOMPARE(known.combo->currentIndex(), 2);
        QVERIFY(!known.unknown_label->isVisibleTo(&known));
    }

    // The sensor type dialog opens 350 wide whatever its list holds: an
    // entry longer than the list is wide is cut to it, its full text the
    // entry's tool tip, and the closed list's tip is the chosen entry's
    // text. With a type the list offers it is 350 x 200; a line about a
    // type not known makes it as tall as that line needs, never wider, and
    // no line is cut.
    void the_sensor_dialog_keeps_its_size_data()
    {
        QTest::addColumn<int>("type");  // -1: not given
        QTest::newRow("type 2") << 2;
        QTest::newRow("type 0") << 0;
        QTest::newRow("no type given") << -1;
        QTest::newRow("type 7") << 7;
    }
    void the_sensor_dialog_keeps_its_size()
    {
        QFETCH(int, type);
        const bool offered = type >= 0 && type <= 3;
        qor_vek1::SensorConfigDialog dlg(nullptr, type < 0 ? std::nullopt : std::optional<int>(type));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCoreApplication::processEvents();
        auto whole_and_fitted = [&dlg] {
            QCOMPARE(dlg.width(), 350);
            for (QLabel *l : dlg.findChildren<QLabel *>())
                if (l->isVisibleTo(&dlg) && l->wordWrap())
                    QVERIFY2(l->height() >= l->heightForWidth(l->width()), qPrintable(l->text()));
        };
        if (offered)
            QCOMPARE(dlg.size(), QSize(350, 200));
        else
            QVERIFY(dlg.height() >= 200);
        whole_and_fitted();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(dlg.combo->count(), 4);
        for (int i = 0; i < dlg.combo->count(); ++i)
            QCOMPARE(dlg.combo->itemData(i, Qt::ToolTipRole).toString(), dlg.combo->itemText(i));
        QCOMPARE(dlg.combo->toolTip(), dlg.combo->currentText());
        // The longest entry chosen: the dialog stays as it is.
        const QSize opened = dlg.size();
        dlg.combo->setCurrentIndex(2);
        QVERIFY(dlg.combo->currentText().contains(QStringLiteral("pressure")));
        QCOMPARE(dlg.combo->toolTip(), dlg.combo->currentText());
        QCoreApplication::processEvents();
        QCOMPARE(dlg.size(), opened);
        whole_and_fitted();
    }

    // Open while the panel takes another module, the dialog says so on its
    // line: it grows as tall as the line needs, and stays 350 wide.
    void the_sensor_dialog_fits_the_line_of_a_change_of_module()
    {
        Rig rig;
        QVERIFY(rig.open(2));
        Rig other;
        QVERIFY(other.open(1));
        QorVek1Panel panel;
        panel.attach_client(rig.client, 1, QStringLiteral("tcp"), 100);
        QTRY_VERIFY_WITH_TIMEOUT(panel.sensor_type_known && panel.current_sensor_type == 2, 5000);
        panel._open_sensor_config();
        qor_vek1::SensorConfigDialog *dlg = panel.sensor_dialog();
        QVERIFY(dlg);
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        QCOMPARE(dlg->size(), QSize(350, 200));
        panel.attach_client(other.client, 1, QStringLiteral("tcp"), 100);
        QVERIFY(dlg->unknown_label->isVisibleTo(dlg));
        QCoreApplication::processEvents();
        QCOMPARE(dlg->width(), 350);
        QVERIFY(dlg->height() > 200);
        for (QLabel *l : dlg->findChildren<QLabel *>())
            if (l->isVisibleTo(dlg) && l->wordWrap())
                QVERIFY2(l->height() >= l->heightForWidth(l->width()), qPrintable(l->text()));
        dlg->reject();
        panel.detach_client();
    }

    // In the running window, the module falls silent with the sensor type
    // dialog open and a type the list offers: the lost-link line makes the
    // dialog as tall as the line needs, 350 wide. Once the module answers
    // and the window's own reconnect has the link back, the line goes, and
    // the dialog is 350 x 200 again: no empty band stands where the line
    // was.
    void the_sensor_dialog_goes_back_to_its_size_after_a_loss()
    {
        Boxes boxes;
        test::ConnectedWindow c(1);
        auto *panel = scan_kept_type_2(c);
        QVERIFY(panel);
        MainWindow &w = *c.window;
        QTRY_VERIFY_WITH_TIMEOUT(panel->sensor_type_known && panel->current_sensor_type == 2, 5000);
        panel->_open_sensor_config();
        const QPointer<qor_vek1::SensorConfigDialog> dlg = panel->sensor_dialog();
        QVERIFY(dlg);
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        QCOMPARE(dlg->size(), QSize(350, 200));
        QVERIFY(!dlg->unknown_label->isVisibleTo(dlg));
        const auto lines_whole = [&dlg] {
            for (QLabel *l : dlg->findChildren<QLabel *>())
                if (l->isVisibleTo(dlg) && l->wordWrap() && l->height() < l->heightForWidth(l->width()))
                    return false;
            return true;
        };

        c.device.set_silent(true);
        QTRY_VERIFY_WITH_TIMEOUT(panel->link_lost() && w._comm_lost_state, 10000);
        QVERIFY(dlg);
        QTRY_VERIFY2_WITH_TIMEOUT(dlg->unknown_label->isVisibleTo(dlg) && says_link_state(dlg->unknown_label->text()),
                                  qPrintable(dlg->unknown_label->text()), 5000);
        QCoreApplication::processEvents();
        QCOMPARE(dlg->width(), 350);
        QVERIFY2(dlg->height() > 200, qPrintable(QString::number(dlg->height())));
        QVERIFY(lines_whole());

        // The module answers again; the window reconnects by itself.
        c.device.set_silent(false);
        QTRY_VERIFY_WITH_TIMEOUT(!w._comm_lost_state && !w._refresh_busy && !panel->link_lost() && panel->link_open(),
                                 20000);
        QVERIFY(dlg);
        QTRY_VERIFY2_WITH_TIMEOUT(!dlg->unknown_label->isVisibleTo(dlg), qPrintable(dlg->unknown_label->text()), 8000);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->size(), QSize(350, 200), 2000);
        QVERIFY(lines_whole());
        dlg->reject();
    }

    // In the running window, every type write that fails is told in one
    // box in that write's words, which stands when the link's line moves on
    // (to the reconnect, where the link ended): refused, answered with what
    // is not its answer, unanswered, or the link closed after the frame
    // went out.
    void a_failed_type_write_is_told_in_a_box_data()
    {
        QTest::addColumn<QString>("spoilt");
        QTest::addColumn<QString>("said");  // how the box's text starts
        QTest::newRow("refused") << "refused" << "Writing sensor type 1 was refused: Modbus exception 4";
        QTest::newRow("answered under another transaction")
            << "other transaction" << "The module's answer to writing sensor type 1 was not valid (";
        QTest::newRow("unanswered") << "silent" << "The module did not answer writing sensor type 1, so it may have taken it.";
        QTest::newRow("link closed after the frame went out")
            << "dropped" << "The link ended before the module answered writing sensor type 1 (";
    }
    void a_failed_type_write_is_told_in_a_box()
    {
        QFETCH(QString, spoilt);
        QFETCH(QString, said);
        Boxes boxes;
        test::ConnectedWindow c(1);
        auto *panel = scan_kept_type_2(c);
        QVERIFY(panel);
        QTRY_VERIFY_WITH_TIMEOUT(panel->sensor_type_known && panel->current_sensor_type == 2, 5000);
        LoopbackDevice *dev = &c.device;
        if (spoilt == QLatin1String("dropped"))
            dev->set_drop_on_request([](int fc, int) { return fc == 6; });
        else if (spoilt == QLatin1String("refused"))
            dev->set_refusal([](int fc, int) { return fc == 6 ? 4 : 0; });
        else
            dev->set_request_count_hook([dev, spoilt](int fc, int, int) {
                if (spoilt == QLatin1String("silent"))
                    dev->set_silent(fc == 6);
                else
                    dev->set_reply_transaction_shift(fc == 6 ? 5 : 0);
            });
        panel->btn_sensor_cfg->click();
        QVERIFY(panel->sensor_dialog());
        panel->sensor_dialog()->combo->setCurrentIndex(1);
        panel->sensor_dialog()->btn_apply->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 8000);
        QCOMPARE(boxes.seen[0].kind, BoxKind::Warning);
        QCOMPARE(boxes.seen[0].title, QStringLiteral("Write failed"));
        QVERIFY2(boxes.seen[0].text.startsWith(said), qPrintable(boxes.seen[0].text));
        if (spoilt != QLatin1String("refused"))
            QVERIFY2(boxes.seen[0].text.endsWith(QStringLiteral("so it may have taken it.")), qPrintable(boxes.seen[0].text));
        // The panel polls again (after the reconnect where the link ended):
        // nothing more was told.
        const int cycles = c.device.request_count();
        QTRY_VERIFY_WITH_TIMEOUT(!panel->link_lost() && !panel->comm_down() && !c.window->_comm_lost_state
                                     && c.device.request_count() >= cycles + 6,
                                 20000);
        QCOMPARE(boxes.seen.size(), 1);
        dev->set_request_count_hook({});
        dev->set_silent(false);
        dev->set_reply_transaction_shift(0);
        if (panel->sensor_dialog())
            panel->sensor_dialog()->close();
    }

    // A type write and its read-back that the module leaves unanswered are
    // two requests in a row without an answer: the panel's link is lost at
    // once, and the poll queued behind them sends nothing.
    void an_unanswered_type_write_and_read_back_are_the_loss()
    {
        Boxes boxes;
        test::ConnectedWindow c(1);
        auto *panel = scan_kept_type_2(c);
        QVERIFY(panel);
        QTRY_VERIFY_WITH_TIMEOUT(panel->sensor_type_known && panel->current_sensor_type == 2, 5000);
        c.window->_auto_refresh_timer->stop();
        panel->stop_polling();
        QVERIFY(test::drain_worker(panel->worker(), 8000));
        QCoreApplication::processEvents();
        std::atomic<int> requests{0};
        c.device.set_request_hook([&requests](int, int) { ++requests; });
        c.device.set_silent(true);
        Q_EMIT panel->_sig_set_sensor_type(1);
        panel->resume_polling();
        QTRY_VERIFY_WITH_TIMEOUT(panel->link_lost(), 8000);
        QVERIFY(test::drain_worker(panel->worker(), 8000));
        QCoreApplication::processEvents();
        QCOMPARE(requests.load(), 2);
        c.device.set_request_hook({});
        c.device.set_silent(false);
    }

    // The data type changes the captions at once, also offline.
    void the_data_type_dialog()
    {
        QorVek1Panel panel;
        panel.btn_data_type->click();
        auto *dlg = panel.data_type_dialog();
        QVERIFY(dlg);
        QVERIFY(dlg->rb_int->isChecked());
        dlg->rb_float->setChecked(true);
        dlg->btn_apply->click();
        QVERIFY(panel.is_float_mode);
        QVERIFY(panel.sensor_rows[3].name_lbl->text().contains(QLatin1String("30017/18")));
        QCOMPARE(QorVek1Panel::unit_text(2, 2), QStringLiteral("hPa"));
    }
};

QTEST_MAIN(TestQorVek1)
#include "test_qor_vek1.moc"
