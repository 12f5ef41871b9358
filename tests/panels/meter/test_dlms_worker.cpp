// The meter gateway's workers against a loopback gateway: the requests of a
// poll cycle and a billing read, the decoded and scaled rows, the default
// scalers of refused scaler blocks, and the failure paths. The worker runs in
// the test thread here; the device answers from its own.

#include "dlms_image.h"
#include "loopback_device.h"

#include "modbus/link_description.h"
#include "panels/meter/panel_dlms.h"
#include "panels/meter/panel_dlms_worker.h"

#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

using namespace orlune;
using orlune::test::LoopbackDevice;

namespace {

using Requests = QVector<QPair<int, int>>;
using Counted = QVector<test::SeenRequest>;

struct Rig {
    LoopbackDevice dev;
    test::RequestLog log;
    ModbusClientPtr client;
    // Addresses (protocol) whose input-register reads the device refuses,
    // and those it answers with at most the given number of registers.
    QSet<int> refused;
    QMap<int, int> shorted;
    // Function codes the device leaves unanswered, and addresses (protocol)
    // whose input-register reads it leaves unanswered.
    QSet<int> silenced;
    QSet<int> silenced_at;
    QMutex refused_mutex;

    bool open(const QByteArray &version = "V3")
    {
        if (!dev.start())
            return false;
        test::load_gateway(dev, version);
        dev.set_request_count_hook([this](int fc, int addr, int count) {
            log.record(fc, addr, count);
            QMutexLocker lock(&refused_mutex);
            dev.set_exception(fc == 4 && refused.contains(addr) ? 2 : 0);
            dev.set_reply_word_limit(fc == 4 ? shorted.value(addr, 0) : 0);
            dev.set_silent(silenced.contains(fc) || (fc == 4 && silenced_at.contains(addr)));
        });
        client = make_modbus_client(dev.link(0.5));
        return client->connect();
    }
    void refuse(QSet<int> addresses)
    {
        QMutexLocker lock(&refused_mutex);
        refused = std::move(addresses);
    }
    void shorten(QMap<int, int> addresses)
    {
        QMutexLocker lock(&refused_mutex);
        shorted = std::move(addresses);
    }
    void silence(QSet<int> function_codes)
    {
        QMutexLocker lock(&refused_mutex);
        silenced = std::move(function_codes);
    }
    void silence_at(QSet<int> addresses)
    {
        QMutexLocker lock(&refused_mutex);
        silenced_at = std::move(addresses);
    }
};

SectionRows section(const SectionMap &map, const QString &key)
{
    for (const auto &s : map)
        if (s.first == key)
            return s.second;
    return {};
}

QStringList keys(const SectionMap &map)
{
    QStringList out;
    for (const auto &s : map)
        out << s.first;
    return out;
}

} // namespace

class TestDlmsWorker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<SectionMap>();
        qRegisterMetaType<SectionRows>();
        qRegisterMetaType<BillingStatus>();
    }

    void default_model_poll()
    {
        Rig rig;
        QVERIFY(rig.open());
        // The serial number field holds left-over bytes behind its NUL.
        rig.dev.set_input(0, test::gateway_text(QByteArray("SN-0042\0ZZ", 10), 8));
        DlmsWorker w;
        w.configure(rig.client, 1, 1);
        QSignalSpy data(&w, &DlmsBaseWorker::data_ready);
        QSignalSpy errors(&w, &DlmsBaseWorker::error);
        w.poll();
        QCOMPARE(errors.count(), 0);
        QCOMPARE(data.count(), 1);
        // The scaler blocks mirror only the values: the demand dates have
        // none, so that block is 4 registers where its values take 10.
        QCOMPARE(rig.log.take_counted(), (Counted{{4, 0, 9}, {4, 20, 8}, {4, 120, 8}, {4, 40, 10}, {4, 140, 4},
                                                  {4, 60, 14}, {4, 160, 14}}));

        const auto map = data.first().first().value<SectionMap>();
        QCOMPARE(keys(map), (QStringList{dlms::SECTION_IDENT(), dlms::SECTION_ENERGY(), dlms::SECTION_DEMAND(),
                                         dlms::SECTION_INSTANT()}));
        const SectionRows ident = section(map, dlms::SECTION_IDENT());
        QCOMPARE(ident.size(), 2);
        QCOMPARE(ident[0].scaled, QStringLiteral("SN-0042"));
        QCOMPARE(ident[1].raw.toString(), QStringLiteral("V3"));
        QCOMPARE(ident[1].unit.toString(), QStringLiteral("-"));

        const SectionRows energy = section(map, dlms::SECTION_ENERGY());
        QCOMPARE(energy.size(), 2);
        QCOMPARE(energy[0].raw.toInt(), 567);
        QCOMPARE(energy[0].scale.toInt(), -4);
        QCOMPARE(energy[0].unit.toInt(), 30);
        QCOMPARE(energy[0].scaled, QStringLiteral("0.0567"));
        QCOMPARE(energy[1].scaled, QStringLiteral("-123.4567"));

        const SectionRows demand = section(map, dlms::SECTION_DEMAND());
        QCOMPARE(demand.size(), 4);
        QCOMPARE(demand[0].scaled, QStringLiteral("0.500"));
        QCOMPARE(demand[1].scaled, QStringLiteral("700.000"));  // 7 at scaler 2
        QCOMPARE(demand[0].unit.toInt(), 27);  // W and VA from the gateway, not the fallback's "no unit"
        QCOMPARE(demand[1].unit.toInt(), 28);
        QCOMPARE(demand[2].scaled, QStringLiteral("2024-03-05"));
        QVERIFY(demand[3].scaled.contains(QStringLiteral("2023-2-29")));  // no such day: the numbers as read

        const SectionRows instant = section(map, dlms::SECTION_INSTANT());
        QCOMPARE(instant.size(), 7);
        QCOMPARE(instant[0].scaled, QStringLiteral("49.990"));
        QVERIFY(!w.busy());
    }

    void kt410m_poll()
    {
        Rig rig;
        QVERIFY(rig.open("V1"));
        DlmsKt410mWorker w;
        w.configure(rig.client, 1, 1);
        QSignalSpy data(&w, &DlmsBaseWorker::data_ready);
        w.poll();
        QCOMPARE(data.count(), 1);
        QCOMPARE(rig.log.take_counted(), (Counted{{4, 0, 10}, {4, 20, 16}, {4, 120, 16}, {4, 40, 14}, {4, 140, 4},
                                                  {4, 60, 30}, {4, 160, 30}}));
        const auto map = data.first().first().value<SectionMap>();
        QVector<int> sizes;
        for (const auto &s : map)
            sizes << s.second.size();
        QCOMPARE(sizes, (QVector<int>{2, 8, 4, 15}));
        QCOMPARE(section(map, dlms::SECTION_ENERGY())[0].scaled, QStringLiteral("0.0567"));
        const SectionRows demand = section(map, dlms::SECTION_DEMAND());
        QCOMPARE(demand[1].scaled, QStringLiteral("700.000"));
        QCOMPARE(demand[1].unit.toInt(), 28);
    }

    // Refused scaler blocks give way to the model's defaults; a refused value
    // block ends the cycle after its own request, with nothing delivered,
    // and the error says the gateway refused (it answered).
    void refused_blocks_data()
    {
        QTest::addColumn<bool>("kt410m");
        QTest::addColumn<QSet<int>>("refused");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("error");  // empty: the cycle succeeds
        QTest::newRow("scaler blocks") << false << QSet<int>{120, 140, 160} << 7 << QString();
        QTest::newRow("kt410m scaler blocks") << true << QSet<int>{120, 140, 160} << 7 << QString();
        QTest::newRow("identification") << false << QSet<int>{0} << 1 << DlmsBaseWorker::ident_block_failed();
        QTest::newRow("energy") << false << QSet<int>{20} << 2 << DlmsBaseWorker::energy_block_failed();
        QTest::newRow("demand") << true << QSet<int>{40} << 4 << DlmsBaseWorker::demand_block_failed();
        QTest::newRow("instantaneous") << false << QSet<int>{60} << 6 << DlmsBaseWorker::instant_block_failed();
    }
    void refused_blocks()
    {
        QFETCH(bool, kt410m);
        QFETCH(QSet<int>, refused);
        QFETCH(int, requests);
        QFETCH(QString, error);
        Rig rig;
        QVERIFY(rig.open());
        rig.refuse(refused);
        std::unique_ptr<DlmsBaseWorker> w(kt410m ? static_cast<DlmsBaseWorker *>(new DlmsKt410mWorker)
                                                 : new DlmsWorker);
        w->configure(rig.client, 1, 1);
        QSignalSpy data(w.get(), &DlmsBaseWorker::data_ready);
        QSignalSpy errors(w.get(), &DlmsBaseWorker::error);
        w->poll();
        QCOMPARE(rig.log.take().size(), requests);
        QVERIFY(!w->busy());
        if (!error.isEmpty()) {
            QCOMPARE(data.count(), 0);
            QCOMPARE(errors.count(), 1);
            QCOMPARE(errors.first().first().toString(), error);
            QCOMPARE(errors.first().at(1).value<CommFailureKind>(), CommFailureKind::Refusal);
            // The next cycle runs normally.
            rig.refuse({});
            w->poll();
            QCOMPARE(data.count(), 1);
            return;
        }
        QCOMPARE(errors.count(), 0);
        const auto map = data.first().first().value<SectionMap>();
        for (const SectionRow &r : section(map, dlms::SECTION_ENERGY())) {
            QCOMPARE(r.scale.toInt(), -4);
            QCOMPARE(r.unit.toInt(), 0);
        }
        QCOMPARE(section(map, dlms::SECTION_ENERGY())[0].scaled, QStringLiteral("0.0567"));
        QCOMPARE(section(map, dlms::SECTION_DEMAND())[0].scale.toInt(), -3);
        const SectionRows instant = section(map, dlms::SECTION_INSTANT());
        QCOMPARE(instant[0].scaled, QStringLiteral("49.990"));
        QCOMPARE(instant.last().scale.toInt(), -4);
    }

    // A cycle ends at its first identification or value block the gateway
    // leaves unanswered: nothing more goes out behind the silence, and the
    // error is that block's, told as a silence. (A scaler block's silence
    // gives way to the defaults: see below.)
    void a_cycle_ends_at_its_first_unanswered_block_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("error");
        QTest::newRow("identification") << 0 << 1 << DlmsBaseWorker::ident_block_failed();
        QTest::newRow("energy values") << 20 << 2 << DlmsBaseWorker::energy_block_failed();
        QTest::newRow("demand values") << 40 << 4 << DlmsBaseWorker::demand_block_failed();
    }
    void a_cycle_ends_at_its_first_unanswered_block()
    {
        QFETCH(int, address);
        QFETCH(int, requests);
        QFETCH(QString, error);
        Rig rig;
        QVERIFY(rig.open());
        rig.silence_at({address});
        DlmsWorker w;
        w.configure(rig.client, 1, 1);
        QSignalSpy data(&w, &DlmsBaseWorker::data_ready);
        QSignalSpy errors(&w, &DlmsBaseWorker::error);
        w.poll();
        const Requests seen = rig.log.take();
        QCOMPARE(seen.size(), requests);
        QCOMPARE(seen.last(), (QPair<int, int>{4, address}));
        QCOMPARE(data.count(), 0);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(), error);
        QCOMPARE(errors.first().at(1).value<CommFailureKind>(), CommFailureKind::Silence);
        QVERIFY(!w.busy());
        // The gateway answering again gives a whole cycle.
        rig.silence_at({});
        w.poll();
        QCOMPARE(data.count(), 1);
    }

    // A scaler block that yields no registers, unanswered as well as
    // refused, gives way to the model's defaults and the cycle goes on.
    void a_silent_scaler_block_gives_way_to_the_defaults_data()
    {
        QTest::addColumn<int>("address");
        QTest::newRow("energy scalers") << 120;
        QTest::newRow("demand scalers") << 140;
        QTest::newRow("instantaneous scalers") << 160;
    }
    void a_silent_scaler_block_gives_way_to_the_defaults()
    {
        QFETCH(int, address);
        Rig rig;
        QVERIFY(rig.open());
        rig.silence_at({address});
        DlmsWorker w;
        w.configure(rig.client, 1, 1);
        QSignalSpy data(&w, &DlmsBaseWorker::data_ready);
        QSignalSpy errors(&w, &DlmsBaseWorker::error);
        w.poll();
        QCOMPARE(errors.count(), 0);
        QCOMPARE(data.count(), 1);
        QVERIFY(!w.busy());
    }

    // A block that comes back shorter than the cycle reads from it (value
    // or scaler block alike) ends the cycle with a text saying so, not with
    // the text of a refused block; it is no value problem the panel could
    // pass over, and an answer the cycle could not use, not a silence.
    void short_blocks_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("words");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("error");
        // A block fails only when it ends before the words its rows read:
        // energy values and scalers at 0-1 and 4-5, the demand dates up to
        // word 9, the instantaneous values up to word 13.
        QTest::newRow("identification") << 0 << 8 << 1 << DlmsBaseWorker::short_answer_text(30001, 8, 9);
        QTest::newRow("energy values") << 20 << 5 << 2 << DlmsBaseWorker::short_answer_text(30021, 5, 6);
        QTest::newRow("energy scalers") << 120 << 5 << 3 << DlmsBaseWorker::short_answer_text(30121, 5, 6);
        QTest::newRow("demand dates") << 40 << 9 << 4 << DlmsBaseWorker::short_answer_text(30041, 9, 10);
        QTest::newRow("demand scalers") << 140 << 3 << 5 << DlmsBaseWorker::short_answer_text(30141, 3, 4);
        QTest::newRow("instantaneous values") << 60 << 13 << 6 << DlmsBaseWorker::short_answer_text(30061, 13, 14);
        QTest::newRow("instantaneous scalers") << 160 << 13 << 7
                                               << DlmsBaseWorker::short_answer_text(30161, 13, 14);
    }
    void short_blocks()
    {
        QFETCH(int, address);
        QFETCH(int, words);
        QFETCH(int, requests);
        QFETCH(QString, error);
        Rig rig;
        QVERIFY(rig.open());
        rig.shorten({{address, words}});
        DlmsWorker w;
        w.configure(rig.client, 1, 1);
        QSignalSpy data(&w, &DlmsBaseWorker::data_ready);
        QSignalSpy errors(&w, &DlmsBaseWorker::error);
        w.poll();
        QCOMPARE(rig.log.take().size(), requests);
        QCOMPARE(data.count(), 0);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(), error);
        QCOMPARE(errors.first().at(1).value<CommFailureKind>(), CommFailureKind::InvalidAnswer);
        QVERIFY(!DlmsPanel::is_non_fatal_message(error));
        // The next full answer gives a whole cycle again.
        rig.shorten({});
        w.poll();
        QCOMPARE(data.count(), 1);
    }

    void blocks_that_end_past_the_words_read()
    {
        // Energy words 6-7 and their scaler words are asked for but never
        // read: a gateway that holds only the first six still gives a cycle,
        // with the scalers that came.
        Rig rig;
        QVERIFY(rig.open());
        rig.shorten({{20, 6}, {120, 6}});
        DlmsWorker w;
        w.configure(rig.client, 1, 1);
        QSignalSpy data(&w, &DlmsBaseWorker::data_ready);
        QSignalSpy errors(&w, &DlmsBaseWorker::error);
        w.poll();
        QCOMPARE(errors.count(), 0);
        QCOMPARE(data.count(), 1);
        const SectionRows energy = section(data.first().first().value<SectionMap>(), dlms::SECTION_ENERGY());
        QCOMPARE(energy.size(), 2);
    }

    void stop_reset_and_link_failure()
    {
        Rig rig;
        QVERIFY(rig.open());
        DlmsWorker w;
        QSignalSpy data(&w, &DlmsBaseWorker::data_ready);
        QSignalSpy errors(&w, &DlmsBaseWorker::error);
        w.poll();  // never configured: nothing
        w.configure(rig.client, 1, 1);
        w.stop();
        w.poll();
        QCOMPARE(rig.log.size(), 0);
        QCOMPARE(data.count() + errors.count(), 0);
        w.reset();
        w.poll();
        QCOMPARE(data.count(), 1);

        rig.client->close();
        w.poll();
        QCOMPARE(errors.count(), 1);
        QVERIFY(!errors.first().first().toString().isEmpty());
        QVERIFY(errors.first().first().toString() != DlmsBaseWorker::ident_block_failed());
        QCOMPARE(errors.first().at(1).value<CommFailureKind>(), CommFailureKind::LinkEnded);
    }

    // ---------------------------------------------------------------- billing

    void billing_reads_in_chunks_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<Requests>("requests");
        QTest::addColumn<QString>("announced");
        QTest::newRow("1") << 1 << Requests{{1, 0}, {4, 199}, {4, 200}, {4, 500}}
                           << QStringLiteral("1 billing record announced");
        QTest::newRow("30") << 30 << Requests{{1, 0}, {4, 199}, {4, 200}, {4, 500}}
                            << QStringLiteral("30 billing records announced");
        QTest::newRow("31") << 31 << Requests{{1, 0}, {4, 199}, {4, 200}, {4, 260}, {4, 500}, {4, 560}}
                            << QStringLiteral("31 billing records announced");
        QTest::newRow("150") << 150 << Requests{{1, 0}, {4, 199}, {4, 200}, {4, 260}, {4, 320}, {4, 380}, {4, 440},
                                                {4, 500}, {4, 560}, {4, 620}, {4, 680}, {4, 740}}
                             << QStringLiteral("150 billing records announced");
    }
    void billing_reads_in_chunks()
    {
        QFETCH(int, records);
        QFETCH(Requests, requests);
        QFETCH(QString, announced);
        Rig rig;
        QVERIFY(rig.open());
        test::load_billing(rig.dev, records);
        rig.log.take();
        DlmsWorker w;
        w.configure(rig.client, 1, 1);
        w.stop();  // a billing read ignores the stop flag
        QSignalSpy status(&w, &DlmsBaseWorker::billing_status);
        QSignalSpy data(&w, &DlmsBaseWorker::billing_data_ready);
        QSignalSpy errors(&w, &DlmsBaseWorker::billing_error);
        w.read_billing();
        QCOMPARE(rig.log.take(), requests);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(status.count(), 1);
        const auto s = status.first().first().value<BillingStatus>();
        QCOMPARE(s.ready, 1);
        QCOMPARE(s.count, records);
        QCOMPARE(s.message, announced);
        QVERIFY(!s.error);
        QCOMPARE(data.count(), 1);
        const auto rows = data.first().first().value<SectionRows>();
        QCOMPARE(rows.size(), records);
        QVERIFY(rows.first().name.contains(QStringLiteral("201")) && rows.first().name.contains(QStringLiteral("502")));
        QCOMPARE(rows.first().scaled, QStringLiteral("1.000"));
        QCOMPARE(rows.last().raw.toInt(), 1000 + records - 1);
    }

    // Time stamps (unit 7) and the failure paths of a billing read.
    void billing_time_stamps_data()
    {
        QTest::addColumn<qint64>("raw");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << 0 << "0";
        QTest::newRow("truncates to zero") << qint64(999) << -3 << "0";
        QTest::newRow("unsigned count") << qint64(-1) << 0 << "2106-02-07 06:28:15 UTC";
        QTest::newRow("milliseconds") << qint64(1000) << -3 << "1970-01-01 00:00:01 UTC";
    }
    void billing_time_stamps()
    {
        QFETCH(qint64, raw);
        QFETCH(int, scale);
        QFETCH(QString, expected);
        Rig rig;
        QVERIFY(rig.open());
        QVector<quint16> value(2), scaler{test::s16(scale), 7};
        test::put32(value, 0, raw);
        rig.dev.set_input(199, {1});
        rig.dev.set_input(200, value);
        rig.dev.set_input(500, scaler);
        DlmsWorker w;
        w.configure(rig.client, 1, 1);
        QSignalSpy data(&w, &DlmsBaseWorker::billing_data_ready);
        w.read_billing();
        QCOMPARE(data.count(), 1);
        QCOMPARE(data.first().first().value<SectionRows>().first().scaled, expected);
    }

    void billing_failures()
    {
        Rig rig;
        QVERIFY(rig.open());
        DlmsWorker w;
        QSignalSpy status(&w, &DlmsBaseWorker::billing_status);
        QSignalSpy data(&w, &DlmsBaseWorker::billing_data_ready);
        QSignalSpy errors(&w, &DlmsBaseWorker::billing_error);
        QSignalSpy unanswered(&w, &DlmsBaseWorker::billing_unanswered);
        w.read_billing();  // no client: nothing went out, the panel words it
        QCOMPARE(unanswered.count(), 1);
        QVERIFY(unanswered.first().at(0).value<ModbusResult>().is_link_failure());
        QVERIFY(unanswered.first().at(1).toString().isEmpty());
        QCOMPARE(errors.count() + status.count() + data.count(), 0);
        QCOMPARE(rig.log.size(), 0);
        w.configure(rig.client, 1, 1);

        // The count register refused: one status with the error flag, nothing else.
        rig.refuse({199});
        errors.clear();
        w.read_billing();
        QCOMPARE(status.count(), 1);
        QVERIFY(status.last().first().value<BillingStatus>().error);
        QCOMPARE(status.last().first().value<BillingStatus>().count, 0);
        QCOMPARE(errors.count() + data.count(), 0);

        // No records: a status without error and nothing else.
        rig.refuse({});
        test::load_billing(rig.dev, 0);
        w.read_billing();
        QCOMPARE(status.count(), 2);
        QVERIFY(!status.last().first().value<BillingStatus>().error);
        QCOMPARE(errors.count() + data.count(), 0);

        // The second value chunk refused: the status, then one error naming the last value register.
        test::load_billing(rig.dev, 40);
        rig.refuse({260});
        w.read_billing();
        QCOMPARE(status.count(), 3);
        QCOMPARE(status.last().first().value<BillingStatus>().count, 40);
        QCOMPARE(errors.count(), 1);
        QVERIFY(errors.last().first().toString().contains(QStringLiteral("30280")));
        QCOMPARE(data.count(), 0);

        // More records than the value area holds: refused without reading it.
        rig.refuse({});
        rig.dev.set_input(199, {151});
        rig.log.take();
        w.read_billing();
        QCOMPARE(rig.log.take(), (Requests{{1, 0}, {4, 199}}));
        QCOMPARE(status.count(), 4);
        QCOMPARE(errors.count(), 2);
        QVERIFY(errors.last().first().toString().contains(QStringLiteral("151")));
        QCOMPARE(data.count(), 0);
        QCOMPARE(unanswered.count(), 1);
        QVERIFY(!w.busy());
    }

    // Each request of a billing read is told as it comes back; the read
    // stops at a request the gateway leaves unanswered, and at the ready
    // flag's silence too when that one is the silence that loses the link
    // (`to_loss`: the silences the panel still allows). The ready flag alone
    // silent while the link holds: the read goes on.
    void billing_stops_at_a_silence_data()
    {
        QTest::addColumn<QList<int>>("silent_fcs");
        QTest::addColumn<int>("to_loss");
        QTest::addColumn<Requests>("requests");
        QTest::addColumn<int>("timeouts");
        QTest::addColumn<QString>("stopped_at");  // empty: the read ran to its end
        const Requests whole{{1, 0}, {4, 199}, {4, 200}, {4, 500}};
        QTest::newRow("silent: the flag, the count, no more")
            << QList<int>{1, 4} << 2 << Requests{{1, 0}, {4, 199}} << 2 << QStringLiteral("IR 30200");
        QTest::newRow("silent, one silence left: the flag only")
            << QList<int>{1, 4} << 1 << Requests{{1, 0}} << 1 << QStringLiteral("coil 1");
        QTest::newRow("the count silent") << QList<int>{4} << 2 << Requests{{1, 0}, {4, 199}} << 1
                                          << QStringLiteral("record count at IR 30200");
        QTest::newRow("the flag silent, the rest answers") << QList<int>{1} << 2 << whole << 1 << QString();
    }
    void billing_stops_at_a_silence()
    {
        QFETCH(QList<int>, silent_fcs);
        QFETCH(int, to_loss);
        QFETCH(Requests, requests);
        QFETCH(int, timeouts);
        QFETCH(QString, stopped_at);
        Rig rig;
        QVERIFY(rig.open());
        test::load_billing(rig.dev, 3);
        DlmsWorker w;
        w.configure(rig.client, 1, 1);
        rig.log.take();
        rig.silence(QSet<int>(silent_fcs.cbegin(), silent_fcs.cend()));
        QSignalSpy heard(&w, &DlmsBaseWorker::billing_request_heard);
        QSignalSpy unanswered(&w, &DlmsBaseWorker::billing_unanswered);
        QSignalSpy data(&w, &DlmsBaseWorker::billing_data_ready);
        QSignalSpy errors(&w, &DlmsBaseWorker::billing_error);
        w.read_billing(to_loss);
        QCOMPARE(rig.log.take(), requests);
        // One report per request sent, in order, each with its outcome.
        QCOMPARE(heard.count(), requests.size());
        int heard_timeouts = 0;
        for (const auto &h : heard)
            heard_timeouts += h.at(0).value<ModbusResult>().is_timeout() ? 1 : 0;
        QCOMPARE(heard_timeouts, timeouts);
        QCOMPARE(errors.count(), 0);
        if (stopped_at.isEmpty()) {
            QCOMPARE(unanswered.count(), 0);
            QCOMPARE(data.count(), 1);
            QCOMPARE(data.first().first().value<SectionRows>().size(), 3);
        } else {
            QCOMPARE(unanswered.count(), 1);
            QCOMPARE(data.count(), 0);
            QVERIFY(unanswered.first().at(0).value<ModbusResult>().is_timeout());
            const QString request = unanswered.first().at(1).toString();
            QVERIFY2(request.endsWith(stopped_at), qPrintable(request));
            QCOMPARE(request, heard.last().at(1).toString());
        }
        QVERIFY(!w.busy());
    }
};

QTEST_GUILESS_MAIN(TestDlmsWorker)
#include "test_dlms_worker.moc"
