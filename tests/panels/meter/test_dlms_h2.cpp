// The hardware-2 energy-meter gateway: fixed-scale decoding of its blocks,
// the requests of a poll cycle, the scan choosing this panel by hardware
// version, model detection, the link rule and the host operations, all
// against a loopback gateway.

#include "dlms_image.h"
#include "loopback_device.h"
#include "recorded_boxes.h"
#include "window_fixture.h"

#include "app/main_window.h"
#include "modbus/link_description.h"
#include "panels/meter/panel_dlms.h"
#include "panels/meter/panel_dlms_h2.h"
#include "panels/meter/panel_dlms_h2_worker.h"
#include "panels/meter/panel_dlms_worker.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>

using namespace orlune;
using orlune::test::LoopbackDevice;
using Boxes = orlune::test::RecordedBoxes;

namespace {

using test::put32;

// Packs two characters per register, the first in the low byte, so "V3" becomes 0x3356. Registers
// past the text stay zero, and text past the given register count is dropped.
QVector<quint16> text_words(const QByteArray &text, int registers) { return test::gateway_text(text, registers); }

// A hardware-2 gateway: active energy 500 (0.050), voltage 23012 (230.12)
// in both layouts' places; the serial number ends at a NUL with junk after it.
void load_h2(LoopbackDevice &dev, int hw, const QByteArray &version)
{
    // The hardware version is the one field of this block that varies between the tests. The scan
    // test relies on it to get either this panel or the other one.
    dev.write_identification(QStringLiteral("Energy meter gateway"), 12, hw, 1, 0);
    dev.set_holding(100, {1, 7, 0});
    // The explicit length of 8 keeps the bytes behind the NUL, where a plain C string would stop
    // at "SN-77". The serial takes registers 0-7 and the version register 8, which gives the nine
    // registers of the identification read.
    QVector<quint16> ident = text_words(QByteArray("SN-77\0XY", 8), 8);
    ident += text_words(version, 1);
    dev.set_input(0, ident);
    // Each block has the size of the longer KT410M layout (16, 14 and 28 words). The standard
    // layout reads only the first 4, 10 and 12 of them, so one image serves both models.
    QVector<quint16> energy(16, 0), demand(14, 0), instant(28, 0);
    put32(energy, 0, 500);
    put32(demand, 0, 123456);
    // Words 4-6 hold the first demand date of the standard layout. The KT410M layout takes its
    // dates from words 8 and 11, which stay zero here.
    demand[4] = 2024; demand[5] = 2; demand[6] = 29;
    put32(instant, 0, 5000);
    // Each value takes two words, low word first, so word 6 starts the fourth value, which is row
    // 3 in both layouts.
    put32(instant, 6, 23012);
    dev.set_input(20, energy);
    dev.set_input(40, demand);
    dev.set_input(60, instant);
}

// The device is declared before the client, so it is destroyed after it: the rig lets go of its
// client while the device still exists.
struct Rig {
    LoopbackDevice dev;
    ModbusClientPtr client;
    // Loads the register image before the client connects, so that no request can meet an empty
    // device. Returns false when either the device or the connection fails to start; callers check
    // this before they attach a panel.
    bool open(int hw = 2, const QByteArray &version = "V3")
    {
        if (!dev.start())
            return false;
        load_h2(dev, hw, version);
        client = make_modbus_client(dev.link(0.3));
        return client->connect();
    }
};

// Looks a row up by its place on screen: order gives the key, and rows gives the pair of labels,
// of which the first shows the value. A row that does not exist yet yields a marker text, so the
// waiting comparisons can call this before the first reading has built the section.
QString value_of(DlmsPanelH2 &panel, const QString &section, int row)
{
    const auto &entry = panel.section_widgets[section];
    if (row >= entry.order.size())
        return QStringLiteral("<no row>");
    return entry.rows.value(entry.order[row]).first->text();
}

} // namespace

// The decoding tests pass words straight to the static block decoder and need no device. The bus
// tests run a worker or a panel against the loopback gateway, and the link rule test calls the
// panel's handlers directly, so its outcome does not depend on timing.
class TestDlmsH2 : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    // Qt Test runs this before the other slots and skips them all if it fails, so no panel is
    // built without the test home.
    void initTestCase() { QVERIFY(_home.activate()); }

    // ---------------------------------------------------------------- decoding

    void values_data()
    {
        // The column word is the offset of the raw value inside its block, and row is the decoded
        // row expected to show it. With two words per value, row is word / 2: word 18 gives row 9.
        QTest::addColumn<bool>("kt410m");
        QTest::addColumn<QString>("block");
        QTest::addColumn<int>("word");
        QTest::addColumn<qint64>("raw");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");
        // Energy is scaled by 1/10000 and keeps at least three decimals: 500 gives 0.050 and 70000
        // gives 7.000, while 123456 needs all four and gives 12.3456. Frequency and voltage have
        // two fixed decimals.
        QTest::newRow("energy 500") << false << "energy" << 0 << qint64(500) << 0 << "0.050";
        QTest::newRow("energy 123456") << false << "energy" << 0 << qint64(123456) << 0 << "12.3456";
        // put32 stores -15 as 0xFFFFFFF1, that is the words 0xFFF1 and 0xFFFF. The decoder has to
        // read the pair as signed, or a huge positive energy would come out.
        QTest::newRow("energy -15") << false << "energy" << 0 << qint64(-15) << 0 << "-0.0015";
        QTest::newRow("frequency 5000") << false << "instant" << 0 << qint64(5000) << 0 << "50.00";
        QTest::newRow("power factor 998") << false << "instant" << 2 << qint64(998) << 1 << "0.998";
        QTest::newRow("voltage 23012") << false << "instant" << 6 << qint64(23012) << 3 << "230.12";
        QTest::newRow("KT410M voltage L3") << true << "instant" << 18 << qint64(23012) << 9 << "230.12";
        // Word 14 lies beyond the four energy words of the standard layout, so this row also shows
        // that the KT410M block is longer.
        QTest::newRow("KT410M reactive energy 4") << true << "energy" << 14 << qint64(70000) << 7 << "7.000";
    }
    void values()
    {
        QFETCH(bool, kt410m);
        QFETCH(QString, block);
        QFETCH(int, word);
        QFETCH(qint64, raw);
        QFETCH(int, row);
        QFETCH(QString, text);
        dlms_h2::DlmsWorker standard;
        dlms_h2::DlmsKt410mWorker kt;
        const dlms_h2::MeterLayout &m = kt410m ? kt.layout() : standard.layout();
        const dlms_h2::Block &b = block == QLatin1String("energy") ? m.energy : m.instant;
        // Sized from the layout because the decoder refuses fewer words than the block's count.
        // The row's word and the one after it must both lie inside that count.
        QVector<quint16> words(b.count, 0);
        put32(words, word, raw);
        QString failure;
        const auto rows = dlms_h2::DlmsH2WorkerBase::decode_block(b, words, &failure);
        // A failed decode leaves no rows, so this has to stop the test before the access below.
        QVERIFY(rows);
        QCOMPARE(rows->at(row).value, text);
    }

    void dates_and_short_answers()
    {
        dlms_h2::DlmsWorker standard;
        dlms_h2::DlmsKt410mWorker kt;
        const dlms_h2::Block &d = standard.layout().demand;
        QVector<quint16> words(d.count, 0);
        words[4] = 2024; words[5] = 2; words[6] = 29;
        // 2023 was not a leap year, so this date cannot exist, unlike 2024-02-29 just above. It
        // must not fail the block: the row is still delivered, with a text that shows the year as
        // received.
        words[7] = 2023; words[8] = 2; words[9] = 29;
        QString failure;
        auto rows = dlms_h2::DlmsH2WorkerBase::decode_block(d, words, &failure);
        QVERIFY(rows && rows->size() == 4);
        QCOMPARE(rows->at(2).value, QStringLiteral("2024-02-29"));
        QCOMPARE(rows->at(3).value, dlms::date_text(2023, 2, 29));
        QVERIFY(rows->at(3).value.contains(QLatin1String("2023")));
        // KT410M: words 4-7 play no part, the dates sit at 8 and 11.
        QVector<quint16> kt_words(14, 0);
        // Filling the unused words with 0xFFFF makes a wrong offset visible: a decoder using the
        // standard offsets would read 0xFFFF as the year instead of 2025.
        for (int i = 4; i < 8; ++i)
            kt_words[i] = 0xFFFF;
        kt_words[8] = 2025; kt_words[9] = 12; kt_words[10] = 31;
        rows = dlms_h2::DlmsH2WorkerBase::decode_block(kt.layout().demand, kt_words, &failure);
        QVERIFY(rows);
        QCOMPARE(rows->at(0).value, QStringLiteral("0.000"));
        QCOMPARE(rows->at(2).value, QStringLiteral("2025-12-31"));
        // An answer shorter than the block fails with its own text.
        QVERIFY(!dlms_h2::DlmsH2WorkerBase::decode_block(standard.layout().energy, {1, 2, 3}, &failure));
        QVERIFY(failure.contains(QLatin1String("3 of 4")));
        // A non-fatal text would not count against the link, so a short answer has to fall outside
        // that group.
        QVERIFY(!DlmsPanel::is_non_fatal_message(failure));
    }

    void text_fields_end_at_the_first_nul_data()
    {
        QTest::addColumn<QVector<quint16>>("registers");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QVector<quint16>{} << QString();
        // The low byte comes first: 0x3156 holds 0x56 'V' and then 0x31 '1'.
        QTest::newRow("V1") << QVector<quint16>{0x3156} << QStringLiteral("V1");
        QTest::newRow("trailing NUL") << QVector<quint16>{0x0033} << QStringLiteral("3");
        QTest::newRow("blanks") << QVector<quint16>{0x2020} << QString();
        // The bytes are A, B, NUL, blank. Trimming blanks alone would leave the NUL at the end of
        // the text, so the cut at the NUL matters even when only a blank follows.
        QTest::newRow("NUL before a blank") << QVector<quint16>{0x4241, 0x2000} << QStringLiteral("AB");
        QTest::newRow("junk after the NUL") << QVector<quint16>{0x4241, 0x5800} << QStringLiteral("AB");
        // A NUL in front of the first character does not end the text. It is skipped, otherwise
        // this field and the version below would come out empty.
        QTest::newRow("leading NUL") << QVector<quint16>{0x4100} << QStringLiteral("A");
        QTest::newRow("version behind a NUL") << QVector<quint16>{0x3300} << QStringLiteral("3");
        QTest::newRow("NUL, blank, junk") << QVector<quint16>{0x4241, 0x2000, 0x5958} << QStringLiteral("AB");
        // The separators 0x1C-0x1F are white space at the ends too, also at
        // the end that the NUL makes.
        QTest::newRow("separators at both ends") << QVector<quint16>{0x411C, 0x1F42} << QStringLiteral("AB");
        // The bytes are A, B, 0x1D, NUL, X, Y. The cut at the NUL has to come before the trimming,
        // because the separator stands at an end only once the junk is gone.
        QTest::newRow("separator before the NUL") << QVector<quint16>{0x4241, 0x001D, 0x5958} << QStringLiteral("AB");
        QTest::newRow("blank and separator before the NUL")
            << QVector<quint16>{0x4241, 0x1E20, 0x5800} << QStringLiteral("AB");
    }
    void text_fields_end_at_the_first_nul()
    {
        QFETCH(QVector<quint16>, registers);
        QFETCH(QString, expected);
        const QString text = dlms::decode_ascii_registers(registers, true);
        QCOMPARE(text, expected);
        QVERIFY(!text.contains(QChar(0)));
    }

    // ---------------------------------------------------------------- the bus

    void a_cycle_reads_four_blocks_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QVector<int>>("counts");
        QTest::addColumn<int>("instant_rows");
        // Nine registers are serial plus version. Energy is two values (4 words), demand two
        // values and two three-word dates (4 + 6 = 10), and the last block six values (12).
        QTest::newRow("V3 standard") << QByteArray("V3") << QVector<int>{9, 4, 10, 12} << 6;
        // Eight energy values make 16 words and fourteen instantaneous values 28. The demand block
        // has 14 words because four unused ones lie between its two values and its two dates.
        QTest::newRow("V1 KT410M") << QByteArray("V1") << QVector<int>{9, 16, 14, 28} << 14;
    }
    void a_cycle_reads_four_blocks()
    {
        QFETCH(QByteArray, version);
        QFETCH(QVector<int>, counts);
        QFETCH(int, instant_rows);
        Rig rig;
        QVERIFY(rig.open(2, version));
        // Attached after the rig has connected and before the panel starts, so the list begins
        // with the panel's own first request.
        test::RequestLog log;
        log.attach(rig.dev);
        DlmsPanelH2 panel;
        QSignalSpy ok(&panel, &HostPanel::comm_ok);
        // The long interval keeps a second cycle out of the log, which is compared as a whole and
        // in order.
        panel.attach_client(rig.client, 1, QStringLiteral("tcp"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(ok.count() == 1, 5000);
        const auto seen = log.take_counted();
        // The version read at attach, then one cycle.
        const QVector<test::SeenRequest> expected{{4, 8, 1}, {4, 0, counts[0]}, {4, 20, counts[1]},
                                                  {4, 40, counts[2]}, {4, 60, counts[3]}};
        QCOMPARE(seen, expected);
        QCOMPARE(panel.section_widgets[dlms::SECTION_INSTANT()].order.size(), instant_rows);
        QCOMPARE(value_of(panel, dlms::SECTION_ENERGY(), 0), QStringLiteral("0.050"));
        QCOMPARE(value_of(panel, dlms::SECTION_IDENT(), 0), QStringLiteral("SN-77"));
        QCOMPARE(value_of(panel, dlms::SECTION_IDENT(), 1), QString::fromLatin1(version));
    }

    // A block answered with one register less than the cycle reads fails
    // the cycle with a text naming what came, not with the text of a
    // refused block; the panel takes it as a failure of the link.
    void a_short_block_fails_with_its_own_text_data()
    {
        // The column address is the protocol address of the block to shorten, and requests is how
        // many requests go out up to and including it. The error text names the register as 30001
        // + address, so block 20 appears as 30021.
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("error");
        QTest::newRow("identification") << 0 << 1 << DlmsBaseWorker::short_answer_text(30001, 8, 9);
        QTest::newRow("energy") << 20 << 2 << DlmsBaseWorker::short_answer_text(30021, 3, 4);
        QTest::newRow("maximum demand") << 40 << 3 << DlmsBaseWorker::short_answer_text(30041, 9, 10);
        QTest::newRow("instantaneous") << 60 << 4 << DlmsBaseWorker::short_answer_text(30061, 11, 12);
    }
    void a_short_block_fails_with_its_own_text()
    {
        QFETCH(int, address);
        QFETCH(int, requests);
        QFETCH(QString, error);
        Rig rig;
        QVERIFY(rig.open());
        std::atomic<int> shorted{address};
        std::atomic<int> seen{0};
        // Runs for every request and switches the short reply on or off each time, so only the
        // chosen input block loses a register and the others are answered in full.
        rig.dev.set_request_count_hook([&](int fc, int addr, int) {
            ++seen;
            rig.dev.set_short_reply(fc == 4 && addr == shorted.load());
        });
        qRegisterMetaType<GatewayReading>();
        // The worker is used without a panel or timer, so each poll call is exactly one cycle and
        // its signals can be counted as soon as it returns.
        dlms_h2::DlmsWorker w;
        w.configure(rig.client, 1, 1);
        QSignalSpy data(&w, &dlms_h2::DlmsH2WorkerBase::data_ready);
        QSignalSpy errors(&w, &GatewayWorkerBase::error);
        w.poll();
        // The cycle stops at the first bad block: a short energy block means two requests, and the
        // two later blocks are never asked for. No partial reading is delivered either.
        QCOMPARE(seen.load(), requests);
        QCOMPARE(data.count(), 0);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toString(), error);
        QVERIFY(!DlmsPanelH2::is_non_fatal_message(error));
        // No address equals -1, so the next poll gets full answers. The worker must recover
        // without being configured again.
        shorted = -1;
        w.poll();
        QCOMPARE(data.count(), 1);
        // The hook refers to the local counters, so it comes off while they still exist.
        rig.dev.set_request_count_hook({});
    }

    void the_scan_picks_the_panel_by_hardware_version_data()
    {
        QTest::addColumn<int>("hw");
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<bool>("h2");
        QTest::addColumn<int>("model_index");
        // Version V3 selects the standard model at index 1, while V1 and V2 select the KT410M
        // model at index 0. For hardware 3 the index is not compared, since the test returns once
        // the panel type is known.
        QTest::newRow("hw 2, V3") << 2 << QByteArray("V3") << true << 1;
        QTest::newRow("hw 1, V1") << 1 << QByteArray("V1") << true << 0;
        QTest::newRow("hw 2, V2") << 2 << QByteArray("V2") << true << 0;
        QTest::newRow("hw 3") << 3 << QByteArray("V3") << false << 1;
    }
    void the_scan_picks_the_panel_by_hardware_version()
    {
        QFETCH(int, hw);
        QFETCH(QByteArray, version);
        QFETCH(bool, h2);
        QFETCH(int, model_index);
        Boxes boxes;
        test::ConnectedWindow c(1);
        QVERIFY(c.open([&](LoopbackDevice &d) { load_h2(d, hw, version); }));
        QVERIFY(test::scan_and_wait(*c.window));
        QWidget *active = c.window->_active_panel.data();
        auto *panel = qobject_cast<DlmsPanelH2 *>(active);
        QCOMPARE(panel != nullptr, h2);
        if (!h2) {
            QVERIFY(qobject_cast<DlmsPanel *>(active));
            return;
        }
        // Compared without waiting: by the end of the scan the model must already be chosen. The
        // values below come from a later poll and do need a wait.
        QCOMPARE(panel->model_combo->currentIndex(), model_index);
        QTRY_COMPARE_WITH_TIMEOUT(value_of(*panel, dlms::SECTION_ENERGY(), 0), QStringLiteral("0.050"), 5000);
        // Voltage (L1) is the fourth row of both layouts.
        QCOMPARE(value_of(*panel, dlms::SECTION_INSTANT(), 3), QStringLiteral("230.12"));
        QVERIFY(panel->_timer->isActive());
        QCOMPARE(panel->_timer->interval(), panel->_poll_ms);
    }

    // Two counted failures put the panel down; polling stays off until a
    // refresh; detach, refresh and a new attach keep working.
    void outage_refresh_and_reattach()
    {
        Rig rig;
        QVERIFY(rig.open());
        DlmsPanelH2 panel;
        QSignalSpy lost(&panel, &HostPanel::comm_lost);
        QSignalSpy ok(&panel, &HostPanel::comm_ok);
        panel.attach_client(rig.client, 1, QStringLiteral("tcp"), 50);
        QTRY_COMPARE_WITH_TIMEOUT(value_of(panel, dlms::SECTION_ENERGY(), 0), QStringLiteral("0.050"), 5000);
        // From here on each request is refused. The identification block is the first read of a
        // cycle, so its text is the one reported with the loss.
        rig.dev.set_exception(2);
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 5000);
        QCOMPARE(lost.first().first().toString(), DlmsBaseWorker::ident_block_failed());
        QVERIFY(panel.comm_down());
        QVERIFY(!panel._timer->isActive());
        QCOMPARE(value_of(panel, dlms::SECTION_ENERGY(), 0), DlmsPanelH2::value_placeholder());
        // The second label of the row is reset along with the value, so nothing from the last good
        // reading stays on screen.
        QCOMPARE(panel.section_widgets[dlms::SECTION_ENERGY()].rows.constBegin()->second->text(),
                 DlmsPanelH2::value_placeholder());

        rig.dev.set_exception(0);
        // 900 gives 0.090. Each stage of this test uses its own energy value, so an old label
        // cannot pass for a fresh reading.
        rig.dev.set_input(20, {900, 0});
        // A null client and empty options mean "keep what was set". The refresh has to clear the
        // down state and start polling again, which the panel does not do by itself after an
        // outage.
        QVERIFY(panel.refresh(nullptr, std::nullopt, std::nullopt, std::nullopt));
        QTRY_COMPARE_WITH_TIMEOUT(value_of(panel, dlms::SECTION_ENERGY(), 0), QStringLiteral("0.090"), 5000);
        QVERIFY(!panel.comm_down());
        QCOMPARE(panel._timer->interval(), 50);  // a refresh without an interval keeps it

        panel.detach_client();
        QVERIFY(!panel._timer->isActive());
        // Once detached there is no client to keep, so a refresh without one is turned down.
        QVERIFY(!panel.refresh(nullptr, std::nullopt, std::nullopt, std::nullopt));
        rig.dev.set_input(20, {700, 0});
        panel.attach_client(rig.client, 1, QStringLiteral("tcp"), 50);
        QTRY_COMPARE_WITH_TIMEOUT(value_of(panel, dlms::SECTION_ENERGY(), 0), QStringLiteral("0.070"), 5000);

        // After the host's fast shutdown a refresh attaches afresh.
        panel.fast_shutdown(1500);
        QVERIFY(!panel.worker());
        rig.dev.set_input(20, {600, 0});
        // The shutdown removed the worker, so this call names client, unit and interval, and has
        // to create a new worker.
        QVERIFY(panel.refresh(rig.client, 1, std::nullopt, 50));
        QVERIFY(panel.worker());
        QTRY_COMPARE_WITH_TIMEOUT(value_of(panel, dlms::SECTION_ENERGY(), 0), QStringLiteral("0.060"), 5000);
    }

    // A refresh that names another unit (or client) restarts the worker with
    // it, not with the one it started with.
    void refresh_hands_the_new_unit_to_the_worker()
    {
        // The device answers as unit 5 only, so a wrong unit shows up as silence and not as
        // another unit's data.
        LoopbackDevice dev(LoopbackDevice::Framing::RtuOverTcp, 5);
        QVERIFY(dev.start());
        load_h2(dev, 2, "V3");
        ModbusClientPtr client = make_modbus_client(dev.link(0.2));
        QVERIFY(client->connect());
        DlmsPanelH2 panel;
        QSignalSpy lost(&panel, &HostPanel::comm_lost);
        panel.attach_client(client, 7, QStringLiteral("rtu"), 50);  // nobody at unit 7
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 5000);
        // Only the unit changes and the null client keeps the current one. A worker still asking
        // unit 7 would never bring the value awaited below.
        QVERIFY(panel.refresh(nullptr, 5, std::nullopt, 50));
        QTRY_COMPARE_WITH_TIMEOUT(value_of(panel, dlms::SECTION_ENERGY(), 0), QStringLiteral("0.050"), 5000);
        QCOMPARE(panel.unit_id, 5);
    }

    void link_rule_data()
    {
        // Each letter is one event: E a block failure, 0 an error with empty text, G a good
        // reading, N a problem with a value. The panel is never attached, so these are the only
        // events it sees.
        QTest::addColumn<QString>("events");
        QTest::addColumn<int>("lost");
        QTest::addColumn<bool>("down");
        QTest::newRow("one error") << "E" << 0 << false;
        QTest::newRow("two errors") << "EE" << 1 << true;
        // The second error and each one after it report a loss, so three errors give two signals.
        QTest::newRow("each further error") << "EEE" << 2 << true;
        QTest::newRow("good data between") << "EGE" << 0 << false;
        // A value problem proves that the gateway answered, so it resets the count: the last E is
        // again a first error. If N were merely ignored, that E would be the second and take the
        // panel down.
        QTest::newRow("a value problem between") << "ENE" << 0 << false;
        QTest::newRow("empty text counts") << "E0" << 1 << true;
    }
    void link_rule()
    {
        QFETCH(QString, events);
        QFETCH(int, lost);
        QFETCH(bool, down);
        DlmsPanelH2 panel;
        // Puts a known value on screen without a device, so the end of the test can tell a kept
        // value from the placeholder.
        panel._set_section_rows(dlms::SECTION_ENERGY(), {{QStringLiteral("A"), QStringLiteral("1.000"), QStringLiteral("kWh")}});
        QSignalSpy lost_spy(&panel, &HostPanel::comm_lost);
        for (QChar e : events) {
            if (e == QLatin1Char('E'))
                panel._on_error(DlmsBaseWorker::energy_block_failed());
            else if (e == QLatin1Char('0'))
                panel._on_error(QString());
            else if (e == QLatin1Char('N'))
                panel._on_error(QStringLiteral("Could not DECODE the text"));
            else
                panel._update_ui({});
        }
        QCOMPARE(lost_spy.count(), lost);
        QCOMPARE(panel.comm_down(), down);
        // The case with good data passes an empty reading and still expects 1.000, so a reading
        // without rows must leave the section as it is.
        QCOMPARE(value_of(panel, dlms::SECTION_ENERGY(), 0),
                 down ? DlmsPanelH2::value_placeholder() : QStringLiteral("1.000"));
    }

    // A manual model choice replaces the worker at once; the next attach
    // detects the model again.
    void choosing_a_model_by_hand()
    {
        Rig rig;
        QVERIFY(rig.open(2, "V3"));
        DlmsPanelH2 panel;
        panel.attach_client(rig.client, 1, QStringLiteral("tcp"), 100);
        // Two energy rows mean that the standard model's data has arrived. Waiting for them
        // ensures that the automatic detection is over before the model is changed by hand.
        QTRY_COMPARE_WITH_TIMEOUT(panel.section_widgets[dlms::SECTION_ENERGY()].order.size(), 2, 5000);
        QVERIFY(qobject_cast<dlms_h2::DlmsWorker *>(panel.worker()));
        // Changing the combo box index runs the same handler as a user's choice. It turns
        // automatic detection off and swaps the worker before returning, so the next two checks
        // need no wait.
        panel.model_combo->setCurrentIndex(0);
        QVERIFY(!panel._auto_model);
        QVERIFY(qobject_cast<dlms_h2::DlmsKt410mWorker *>(panel.worker()));
        QTRY_COMPARE_WITH_TIMEOUT(panel.section_widgets[dlms::SECTION_ENERGY()].order.size(), 8, 5000);
        panel._on_model_changed(5);  // out of range: nothing
        QVERIFY(qobject_cast<dlms_h2::DlmsKt410mWorker *>(panel.worker()));
        panel.attach_client(rig.client, 1, QStringLiteral("tcp"), 100);
        // Detection is on again at once, but the manual choice stays in the combo box until the
        // version answer arrives, so the checks below wait.
        QVERIFY(panel._auto_model);
        // The version read is the worker's: the model follows its answer.
        QTRY_COMPARE_WITH_TIMEOUT(panel.model_combo->currentIndex(), 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<dlms_h2::DlmsWorker *>(panel.worker()), 5000);
    }

    void settings_dialog_needs_a_connection()
    {
        Boxes boxes;
        DlmsPanelH2 panel;
        QCOMPARE(panel._current_baud_index, 7);
        QCOMPARE(panel._poll_ms, 1000);
        // Without a client the click must end in one warning. The direct call below likewise
        // yields no dialog.
        panel.btn_baud->click();
        QCOMPARE(boxes.count(BoxKind::Warning), 1);
        QVERIFY(!panel._baud_parity_dialog());
    }
};

// The panels are widgets and need the application object this macro creates. The moc file has to
// be included here because the test class is declared in this source file and not in a header.
QTEST_MAIN(TestDlmsH2)
#include "test_dlms_h2.moc"
