// What the analog-input panels make of a read that the module answers in
// good order with fewer values than asked, one row per module and read, each
// panel with its real worker against a loopback device that answers that one
// block short (fewer words or bits, byte count to match).
//
// The poll's value block: the channels the answer carried show their
// values, the rest "--", in float and raw mode alike (never 0 for a channel
// the answer did not carry), and the link stays up.
//
// The offsets, latched alarms and alarm counters take the values that came:
// the dialog shows them, and a channel the answer did not carry keeps what
// the panel's attach read of the same module gave (where the panel reads
// the offsets as it attaches) or shows unknown (an empty offset, "--",
// never offset 0, "Not latched" or counter 0), no comm_error is sent and
// the host does not hear of a lost link. The
// gains and the alarm settings need every word of a channel, so a short
// answer to them gives no values: the module refused the block
// (read_refused), as with an exception answer on any read; the link stays
// up. An answer whose byte count disagrees with what follows is no answer:
// a failed read. The load cell's reads on request each need every word
// they ask for: short, they are refused as well.

#include "loopback_device.h"
#include "recorded_boxes.h"
#include "widget_texts.h"
#include "window_fixture.h"

#include "core/word_convert.h"
#include "modbus/link_description.h"
#include "panels/analog_in/panel_2vi.h"
#include "panels/analog_in/panel_2vi_worker.h"
#include "panels/analog_in/panel_4ch_10v.h"
#include "panels/analog_in/panel_4ch_10v_worker.h"
#include "panels/analog_in/panel_4ch_20ma.h"
#include "panels/analog_in/panel_4ch_20ma_worker.h"
#include "panels/analog_in/panel_8ch_20ma.h"
#include "panels/analog_in/panel_8ch_20ma_worker.h"
#include "panels/analog_in/panel_8ch_vi.h"
#include "panels/analog_in/panel_qor_4ai_10v.h"
#include "panels/analog_in/panel_qor_4ai_10v_worker.h"
#include "panels/analog_in/panel_qor_4ai_20ma.h"
#include "panels/analog_in/panel_qor_4ai_20ma_worker.h"
#include "panels/analog_out/panel_1ao_300ma.h"
#include "panels/analog_out/panel_1ao_300ma_worker.h"
#include "panels/common/analog_input_dialogs.h"
#include "panels/common/analog_input_panel.h"
#include "panels/common/analog_input_worker.h"
#include "panels/common/calibration_dialog.h"
#include "panels/loadcell/panel_1ld_map.h"
#include "panels/loadcell/panel_1ld_worker.h"
#include "panels/uio/panel_uio444.h"
#include "panels/uio/panel_uio444_worker.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>

using namespace orlune;
using orlune::test::LoopbackDevice;

namespace {

enum Read { Offsets, Latched, Counters, Gains, AlarmConfig };

// How the device answers the row's block.
enum Fault {
    Whole,         // as asked
    WordLimit,     // at most `amount` words, byte count to match
    OneWordLess,   // one word less than asked, byte count to match
    BitLimit,      // at most `amount` bits (whole bytes), byte count to match
    Exception,     // an exception answer (server device failure)
    Inconsistent,  // a byte count one more than the bytes that follow
};

struct Module {
    std::function<HostPanel *()> panel;
    std::function<AnalogInputWorker *()> worker;  // for the module's blocks and channel count
};

const std::map<QString, Module> &modules()
{
    static const std::map<QString, Module> table = {
        {QStringLiteral("4ch_20ma"), {[] { return new Ch4_20maPanel; }, [] { return new Ai4_20maWorker; }}},
        {QStringLiteral("4ch_10v"), {[] { return new Ch10vPanel; }, [] { return new Ai4_10vWorker; }}},
        {QStringLiteral("2vi"), {[] { return new Ch2viPanel; }, [] { return new Ai2viWorker; }}},
        {QStringLiteral("8ch_20ma"), {[] { return new Ch8_20maPanel; }, [] { return new Ai8_20maWorker; }}},
        {QStringLiteral("8ch_vi"), {[] { return new Ch8viPanel; }, [] { return new Ai8viWorker; }}},
        {QStringLiteral("qor_4ai_20ma"), {[] { return new Qor4Ai20maPanel; }, [] { return new Qor4AiWorker; }}},
        {QStringLiteral("qor_4ai_10v"), {[] { return new Qor4Ai10vPanel; }, [] { return new Qor4ViWorker; }}},
        {QStringLiteral("uio444_20ma"), {[] { return new Uio444_20maPanel; }, [] { return new Uio444Worker; }}},
        {QStringLiteral("1ao_300ma"), {[] { return new AO1_300maPanel; }, [] { return new AO1AI2Worker; }}},
    };
    return table;
}

// The module's analog blocks: channel 1's offset -10, channel n's 10 n;
// gains 1.0; every alarm latched; counter of channel n 6 + n.
void load(LoopbackDevice &d, const AiRegisterBlocks &b, int channels)
{
    QVector<quint16> offsets, gains, latched_counts;
    for (int ch = 0; ch < channels; ++ch) {
        offsets << quint16(qint16(ch == 0 ? -10 : 10 * (ch + 1)));
        const auto g = encode_float_words(1.0);
        gains << (*g)[0] << (*g)[1];
        latched_counts << quint16(7 + ch);
    }
    d.set_holding(b.offset, offsets);
    d.set_holding(b.gain, gains);
    d.set_holding(b.alarm_mode, QVector<quint16>(channels, 1));
    d.set_holding(b.alarm_min, QVector<quint16>(channels, 0));
    d.set_holding(b.alarm_max, QVector<quint16>(channels, 100));
    if (b.alarm_outsel >= 0)
        d.set_holding(b.alarm_outsel, QVector<quint16>(channels, 0));
    d.set_discrete(b.di_latch_status, QVector<bool>(channels, true));
    d.set_input(b.alarm_counter, latched_counts);
}

// The requests that make up the row's read: function code and first address;
// `span` addresses from there (the alarm settings of a module that reads
// them one register at a time).
struct Target {
    int fc = 0;
    int address = 0;
    int span = 1;
};

Target target_of(Read read, const AiRegisterBlocks &b, int channels, bool per_register)
{
    switch (read) {
    case Offsets: return {3, b.offset};
    case Latched: return {2, b.di_latch_status};
    case Counters: return {4, b.alarm_counter};
    case Gains: return {3, b.gain};
    case AlarmConfig: return {3, b.alarm_mode, per_register ? channels : 1};
    }
    return {};
}

enum LoadcellRead { LcGain, LcAlarmSettings, LcLatched, LcCounter };

QVector<quint16> float_words(double v)
{
    const auto w = encode_float_words(v);
    return {(*w)[0], (*w)[1]};
}

QStringList counter_numbers(const QList<QLabel *> &labels)
{
    QStringList out;
    for (const QString &t : orlune::test::texts(labels))
        out << t.section(QLatin1Char(':'), -1).trimmed();
    return out;
}

} // namespace

class TestOnRequestShortReadsAnalog : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void short_answer_on_request_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<int>("read");
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("amount");
        // What the read's dialog shows afterwards: the offset fields, the
        // latched-state cells or the counter numbers, channel 1 first.
        // Empty: the read failed, and the link is reported lost.
        QTest::addColumn<QStringList>("shown");
        const auto row = [](const char *name, const char *module, Read read, Fault fault, int amount,
                            QStringList shown) {
            QTest::newRow(name) << QString::fromLatin1(module) << int(read) << int(fault) << amount << shown;
        };
        const QStringList none;
        // Channels past the end of the answer show unknown.
        const QStringList four_free(4, QStringLiteral("--"));
        const QStringList eight_free(8, QStringLiteral("--"));
        const QStringList two_free(2, QStringLiteral("--"));

        // 4-20 mA, four channels.
        row("4ch_20ma offsets", "4ch_20ma", Offsets, WordLimit, 2, {"-10", "20", "30", "40"});
        row("4ch_20ma latched", "4ch_20ma", Latched, BitLimit, 0, four_free);
        row("4ch_20ma counters", "4ch_20ma", Counters, WordLimit, 1, {"7", "--", "--", "--"});
        row("4ch_20ma gains", "4ch_20ma", Gains, OneWordLess, 0, none);
        row("4ch_20ma alarm settings", "4ch_20ma", AlarmConfig, WordLimit, 3, none);
        row("4ch_20ma offsets, exception", "4ch_20ma", Offsets, Exception, 0, none);
        // 0-10 V, four channels.
        row("4ch_10v offsets", "4ch_10v", Offsets, WordLimit, 3, {"-10", "20", "30", "40"});
        row("4ch_10v latched", "4ch_10v", Latched, BitLimit, 0, four_free);
        row("4ch_10v counters", "4ch_10v", Counters, WordLimit, 2, {"7", "8", "--", "--"});
        row("4ch_10v gains", "4ch_10v", Gains, WordLimit, 7, none);
        row("4ch_10v alarm settings", "4ch_10v", AlarmConfig, OneWordLess, 0, none);
        row("4ch_10v counters, inconsistent", "4ch_10v", Counters, Inconsistent, 0, none);
        // V/I, two channels.
        row("2vi offsets", "2vi", Offsets, WordLimit, 1, {"-10", ""});
        row("2vi latched", "2vi", Latched, BitLimit, 0, two_free);
        row("2vi counters", "2vi", Counters, WordLimit, 1, {"7", "--"});
        row("2vi gains", "2vi", Gains, WordLimit, 3, none);
        row("2vi alarm settings", "2vi", AlarmConfig, WordLimit, 1, none);
        row("2vi latched, exception", "2vi", Latched, Exception, 0, none);
        // 8-channel 4-20 mA.
        row("8ch_20ma offsets", "8ch_20ma", Offsets, WordLimit, 5, {"-10", "20", "30", "40", "50", "60", "70", "80"});
        row("8ch_20ma latched", "8ch_20ma", Latched, BitLimit, 0, eight_free);
        row("8ch_20ma counters", "8ch_20ma", Counters, WordLimit, 5, {"7", "8", "9", "10", "11", "--", "--", "--"});
        row("8ch_20ma gains", "8ch_20ma", Gains, WordLimit, 15, none);
        row("8ch_20ma alarm settings", "8ch_20ma", AlarmConfig, WordLimit, 7, none);
        row("8ch_20ma offsets, inconsistent", "8ch_20ma", Offsets, Inconsistent, 0, none);
        // 8-channel V/I.
        row("8ch_vi offsets", "8ch_vi", Offsets, WordLimit, 1, {"-10", "20", "30", "40", "50", "60", "70", "80"});
        row("8ch_vi latched", "8ch_vi", Latched, BitLimit, 0, eight_free);
        row("8ch_vi counters", "8ch_vi", Counters, WordLimit, 7, {"7", "8", "9", "10", "11", "12", "13", "--"});
        row("8ch_vi gains", "8ch_vi", Gains, OneWordLess, 0, none);
        row("8ch_vi alarm settings", "8ch_vi", AlarmConfig, WordLimit, 2, none);
        row("8ch_vi counters, exception", "8ch_vi", Counters, Exception, 0, none);
        // Qor 4-20 mA.
        row("qor_4ai_20ma offsets", "qor_4ai_20ma", Offsets, WordLimit, 2, {"-10", "20", "30", "40"});
        row("qor_4ai_20ma latched", "qor_4ai_20ma", Latched, BitLimit, 0, four_free);
        row("qor_4ai_20ma counters", "qor_4ai_20ma", Counters, WordLimit, 3, {"7", "8", "9", "--"});
        row("qor_4ai_20ma gains", "qor_4ai_20ma", Gains, WordLimit, 7, none);
        row("qor_4ai_20ma alarm settings", "qor_4ai_20ma", AlarmConfig, WordLimit, 3, none);
        row("qor_4ai_20ma latched, inconsistent", "qor_4ai_20ma", Latched, Inconsistent, 0, none);
        // Qor 0-10 V: the same as its sibling; a short gain or alarm block
        // alone fails.
        row("qor_4ai_10v offsets", "qor_4ai_10v", Offsets, OneWordLess, 0, {"-10", "20", "30", "40"});
        row("qor_4ai_10v latched", "qor_4ai_10v", Latched, BitLimit, 0, four_free);
        row("qor_4ai_10v counters", "qor_4ai_10v", Counters, WordLimit, 1, {"7", "--", "--", "--"});
        row("qor_4ai_10v gains", "qor_4ai_10v", Gains, WordLimit, 6, none);
        row("qor_4ai_10v alarm settings", "qor_4ai_10v", AlarmConfig, WordLimit, 1, none);
        row("qor_4ai_10v offsets, exception", "qor_4ai_10v", Offsets, Exception, 0, none);
        // Universal I/O, four analog inputs; its alarm settings are read one
        // register at a time, so a short answer there holds no word.
        row("uio444_20ma offsets", "uio444_20ma", Offsets, WordLimit, 2, {"-10", "20", "30", "40"});
        row("uio444_20ma latched", "uio444_20ma", Latched, BitLimit, 0, four_free);
        row("uio444_20ma counters", "uio444_20ma", Counters, WordLimit, 3, {"7", "8", "9", "--"});
        row("uio444_20ma gains", "uio444_20ma", Gains, WordLimit, 7, none);
        row("uio444_20ma alarm settings", "uio444_20ma", AlarmConfig, OneWordLess, 0, none);
        row("uio444_20ma counters, exception", "uio444_20ma", Counters, Exception, 0, none);
        // 300 mA output module, two inputs.
        row("1ao_300ma offsets", "1ao_300ma", Offsets, WordLimit, 1, {"-10", ""});
        row("1ao_300ma latched", "1ao_300ma", Latched, BitLimit, 0, two_free);
        row("1ao_300ma counters", "1ao_300ma", Counters, WordLimit, 1, {"7", "--"});
        row("1ao_300ma gains", "1ao_300ma", Gains, WordLimit, 3, none);
        row("1ao_300ma alarm settings", "1ao_300ma", AlarmConfig, WordLimit, 1, none);
        row("1ao_300ma offsets, inconsistent", "1ao_300ma", Offsets, Inconsistent, 0, none);
    }

    void short_answer_on_request()
    {
        QFETCH(QString, module);
        QFETCH(int, read);
        QFETCH(int, fault);
        QFETCH(int, amount);
        QFETCH(QStringList, shown);
        const bool fails = shown.isEmpty();

        const auto it = modules().find(module);
        QVERIFY(it != modules().end());
        const std::unique_ptr<AnalogInputWorker> probe(it->second.worker());
        const AiRegisterBlocks blocks = probe->traits().blocks;
        const int channels = probe->channels();
        const Target target =
            target_of(Read(read), blocks, channels, probe->traits().alarm_reads_per_register);

        orlune::test::RecordedBoxes boxes;
        LoopbackDevice device(LoopbackDevice::Framing::Tcp, 1);
        QVERIFY(device.start());
        load(device, blocks, channels);
        const ModbusClientPtr client = make_modbus_client(device.link(0.3, 0));
        QVERIFY(client->connect());

        std::unique_ptr<HostPanel> host(it->second.panel());
        auto *panel = dynamic_cast<analog_input_panel *>(host.get());
        QVERIFY(panel);
        QSignalSpy lost(host.get(), &HostPanel::comm_lost);
        host->attach_client(client, 1, QStringLiteral("tcp"), 100);
        QVERIFY(host->worker());
        int comm_errors = 0;
        connect(static_cast<PanelWorkerBase *>(host->worker()), &PanelWorkerBase::comm_error, host.get(),
                [&comm_errors] { ++comm_errors; });
        int refusals = 0;
        connect(static_cast<PanelWorkerBase *>(host->worker()), &PanelWorkerBase::read_refused, host.get(),
                [&refusals] { ++refusals; });
        // Polling runs: the attach is done with.
        QTRY_VERIFY_WITH_TIMEOUT(!panel->ai_values.isEmpty(), 5000);
        QCOMPARE(lost.count(), 0);

        // From here on the module answers the row's block as the row says.
        std::atomic_bool armed{true};
        device.set_request_hook([&device, &armed, target, fault, amount](int fc, int address) {
            const bool hit = armed.load() && fc == target.fc && address >= target.address
                             && address < target.address + target.span;
            device.set_reply_word_limit(hit && fault == WordLimit ? amount : 0);
            device.set_short_reply(hit && fault == OneWordLess);
            device.set_reply_bit_limit(hit && fault == BitLimit ? amount : -1);
            device.set_exception(hit && fault == Exception ? 4 : 0);
            device.set_inconsistent_reply(hit && fault == Inconsistent);
        });

        // Results of the row's read after the fault, counted where the
        // mixin hands them to the dialogs.
        int answers = 0;
        QObject context;
        const auto count = [&answers](const auto &) { ++answers; };
        switch (Read(read)) {
        case Offsets: panel->add_offsets_listener(&context, count); break;
        case Gains: panel->add_gains_listener(&context, count); break;
        case Latched: panel->add_latched_status_listener(&context, count); break;
        case Counters: panel->add_alarm_counters_listener(&context, count); break;
        case AlarmConfig: panel->add_alarm_config_listener(&context, count); break;
        }

        // The dialog that shows the read asks for it as it opens.
        switch (Read(read)) {
        case Offsets:
        case Gains: panel->analog_input_panel::_open_calibration_dialog(); break;
        case Latched:
        case Counters: panel->analog_input_panel::_open_ai_latched_alarm_status_dialog(); break;
        case AlarmConfig: panel->request_alarm_config_refresh(); break;
        }

        if (fails) {
            // An answer that came in good order but without the block (an
            // exception, too few words for a channel's value) is a refusal;
            // one that disagrees with itself is the module's answer to that
            // read too. Either is named where the read was asked: the link
            // stays up, the polls go on, and no value reaches the dialogs.
            QTRY_VERIFY_WITH_TIMEOUT(refusals > 0, 5000);
            QCOMPARE(lost.count(), 0);
            QCOMPARE(comm_errors, 0);
            QCOMPARE(answers, 0);
        } else {
            if (Read(read) == Offsets) {
                QVERIFY(panel->_calibration_dialog);
                // The panel keeps the shorter list as it came.
                QTRY_COMPARE_WITH_TIMEOUT(panel->holding_offsets().size(), fault == WordLimit ? amount : channels - 1,
                                          5000);
                QTRY_COMPARE_WITH_TIMEOUT(orlune::test::texts(panel->_calibration_dialog->_offset_edits), shown, 5000);
            } else {
                QVERIFY(panel->_ai_alarm_status_dialog);
                if (Read(read) == Latched) {
                    // Every alarm is latched in the module: the short answer
                    // carries none of them. The panel's list stays padded;
                    // the dialog shows them unknown.
                    QTRY_COMPARE_WITH_TIMEOUT(panel->ai_alarm_latched_status, QList<bool>(channels, false), 5000);
                    QCOMPARE(orlune::test::texts(panel->_ai_alarm_status_dialog->_status_labels), shown);
                } else {
                    QTRY_COMPARE_WITH_TIMEOUT(counter_numbers(panel->_ai_alarm_status_dialog->_counter_labels), shown,
                                              5000);
                }
            }
            QVERIFY(answers > 0);
            // Asked again, the module answers short again, and the link
            // stays up throughout.
            const int before = answers;
            switch (Read(read)) {
            case Offsets: panel->request_holding_refresh(); break;
            case Latched: panel->request_ai_alarm_latched_status_refresh(); break;
            default: panel->request_ai_alarm_counter_refresh(); break;
            }
            QTRY_VERIFY_WITH_TIMEOUT(answers > before, 5000);
            QCOMPARE(comm_errors, 0);
            QCOMPARE(lost.count(), 0);
            QVERIFY(!host->comm_down());
        }
        armed = false;
        device.set_request_hook({});
        host.reset();
        client->close();
        QVERIFY2(fails || boxes.seen.isEmpty(), boxes.seen.isEmpty() ? "" : qPrintable(boxes.seen.first().text));
    }

    void short_value_answer_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<bool>("as_float");
        QTest::addColumn<int>("words");    // the most the value answer holds
        QTest::addColumn<int>("carried");  // channels with all of their words in it
        const auto row = [](const char *name, const char *module, bool as_float, int words, int carried) {
            QTest::newRow(name) << QString::fromLatin1(module) << as_float << words << carried;
        };
        // A float channel needs both of its words; half a pair is none.
        row("4ch_10v float, CH4 missing", "4ch_10v", true, 6, 3);
        row("8ch_20ma float, CH8 missing", "8ch_20ma", true, 14, 7);
        row("8ch_vi float, CH7-8 missing", "8ch_vi", true, 12, 6);
        row("4ch_20ma float, half of CH2", "4ch_20ma", true, 3, 1);
        row("2vi float, CH2 missing", "2vi", true, 2, 1);
        row("qor_4ai_20ma float, CH3-4 missing", "qor_4ai_20ma", true, 5, 2);
        row("qor_4ai_10v float, CH4 missing", "qor_4ai_10v", true, 7, 3);
        row("uio444_20ma float, CH2-4 missing", "uio444_20ma", true, 2, 1);
        row("1ao_300ma float, no whole pair", "1ao_300ma", true, 1, 0);
        // A raw channel is one word.
        row("4ch_10v raw, CH3-4 missing", "4ch_10v", false, 2, 2);
        row("8ch_vi raw, CH6-8 missing", "8ch_vi", false, 5, 5);
    }

    void short_value_answer()
    {
        QFETCH(QString, module);
        QFETCH(bool, as_float);
        QFETCH(int, words);
        QFETCH(int, carried);

        const auto it = modules().find(module);
        QVERIFY(it != modules().end());
        const std::unique_ptr<AnalogInputWorker> probe(it->second.worker());
        const AiRegisterBlocks blocks = probe->traits().blocks;
        const int channels = probe->channels();

        orlune::test::RecordedBoxes boxes;
        LoopbackDevice device(LoopbackDevice::Framing::Tcp, 1);
        QVERIFY(device.start());
        load(device, blocks, channels);
        // Channel n holds n + 0.5 as a float, n as a raw value (n V, n mA).
        for (int ch = 0; ch < channels; ++ch) {
            device.set_input(blocks.flt + 2 * ch, float_words(1.5 + ch));
            device.set_input(blocks.raw + ch, {quint16((ch + 1) * 1000)});
        }
        const ModbusClientPtr client = make_modbus_client(device.link(0.3, 0));
        QVERIFY(client->connect());

        std::unique_ptr<HostPanel> host(it->second.panel());
        auto *panel = dynamic_cast<analog_input_panel *>(host.get());
        QVERIFY(panel);
        QCOMPARE(panel->_ai_labels.size(), channels);
        panel->is_float_mode = as_float;
        // The output module keeps its own data type for inputs and output.
        if (auto *ao = dynamic_cast<AO1_300maPanel *>(host.get()))
            ao->AnalogOutputPanel::is_float_mode = as_float;
        QSignalSpy lost(host.get(), &HostPanel::comm_lost);
        host->attach_client(client, 1, QStringLiteral("tcp"), 100);

        // Whole answers first: every channel shows a value.
        const QStringList unknown(channels, QStringLiteral("--"));
        QTRY_VERIFY_WITH_TIMEOUT(panel->ai_values.size() == channels, 5000);
        const QStringList whole = orlune::test::texts(panel->_ai_labels);
        for (const QString &t : whole)
            QVERIFY2(t != unknown.first() && !t.isEmpty(), qPrintable(whole.join(QLatin1String(" | "))));

        // From here on the value block comes short.
        const int value_address = as_float ? blocks.flt : blocks.raw;
        std::atomic_bool armed{true};
        device.set_request_hook([&device, &armed, value_address, words](int fc, int address) {
            device.set_reply_word_limit(armed.load() && fc == 4 && address == value_address ? words : 0);
        });
        const QStringList expected = whole.mid(0, carried) + unknown.mid(carried);
        QTRY_COMPARE_WITH_TIMEOUT(orlune::test::texts(panel->_ai_labels), expected, 5000);
        QCOMPARE(panel->ai_values.size(), carried);
        QCOMPARE(lost.count(), 0);
        QVERIFY(!host->comm_down());

        // Whole again: the channels show their values again.
        armed = false;
        QTRY_COMPARE_WITH_TIMEOUT(orlune::test::texts(panel->_ai_labels), whole, 5000);
        device.set_request_hook({});
        host.reset();
        client->close();
        QVERIFY2(boxes.seen.isEmpty(), boxes.seen.isEmpty() ? "" : qPrintable(boxes.seen.first().text));
    }

    void load_cell_short_answer_on_request_data()
    {
        QTest::addColumn<int>("read");
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("amount");
        QTest::addColumn<QString>("shown");  // the data signal; empty: a refused read
        QTest::newRow("gain") << int(LcGain) << int(Whole) << 0 << "gain 2.5";
        QTest::newRow("gain, short") << int(LcGain) << int(WordLimit) << 1 << "";
        QTest::newRow("alarm settings") << int(LcAlarmSettings) << int(Whole) << 0 << "alarm 2 -5 300";
        QTest::newRow("alarm settings, short") << int(LcAlarmSettings) << int(OneWordLess) << 0 << "";
        QTest::newRow("latched alarm") << int(LcLatched) << int(Whole) << 0 << "latched 1";
        QTest::newRow("latched alarm, short") << int(LcLatched) << int(BitLimit) << 0 << "";
        QTest::newRow("alarm counter") << int(LcCounter) << int(Whole) << 0 << "counter 65537";
        QTest::newRow("alarm counter, short") << int(LcCounter) << int(WordLimit) << 1 << "";
        QTest::newRow("alarm counter, exception") << int(LcCounter) << int(Exception) << 0 << "";
    }

    void load_cell_short_answer_on_request()
    {
        QFETCH(int, read);
        QFETCH(int, fault);
        QFETCH(int, amount);
        QFETCH(QString, shown);
        using namespace ld1;
        LoopbackDevice device(LoopbackDevice::Framing::Tcp, 1);
        QVERIFY(device.start());
        const auto g = encode_float_words(2.5);
        device.set_holding(AI_GAIN_ADDR, {(*g)[0], (*g)[1]});
        device.set_holding(LOADCELL_ALARM_MODE_ADDR, {2});
        device.set_holding(LOADCELL_ALARM_MIN_ADDR, {quint16(qint16(-5))});
        device.set_holding(LOADCELL_ALARM_MAX_ADDR, {300});
        device.set_discrete(DI_LOADCELL_ALARM_LATCHED_ADDR, {true});
        device.set_input(AI_LOADCELL_ALARM_COUNTER_ADDR, {1, 1});  // low word first: 65537
        const ModbusClientPtr client = make_modbus_client(device.link(0.3, 0));
        QVERIFY(client->connect());
        device.set_reply_word_limit(fault == WordLimit ? amount : 0);
        device.set_short_reply(fault == OneWordLess);
        device.set_reply_bit_limit(fault == BitLimit ? amount : -1);
        device.set_exception(fault == Exception ? 4 : 0);

        // In the test thread: each slot ends before it returns.
        Ai1ldWorker w;
        QStringList data, errors, refusals;
        connect(&w, &PanelWorkerBase::comm_error, &w, [&errors](const QString &m) { errors << m; });
        connect(&w, &PanelWorkerBase::read_refused, &w, [&refusals](int, const QString &m) { refusals << m; });
        connect(&w, &Ai1ldWorker::gain_ready, &w,
                [&data](const QList<double> &v) { data << QStringLiteral("gain %1").arg(v.value(0)); });
        connect(&w, &Ai1ldWorker::ai_alarm_config_ready, &w, [&data](const LoadcellAlarmConfig &c) {
            data << QStringLiteral("alarm %1 %2 %3").arg(c.alarm_mode).arg(c.alarm_min).arg(c.alarm_max);
        });
        connect(&w, &Ai1ldWorker::ai_alarm_latched_ready, &w,
                [&data](bool on) { data << QStringLiteral("latched %1").arg(int(on)); });
        connect(&w, &Ai1ldWorker::ai_alarm_counter_ready, &w,
                [&data](qint64 n) { data << QStringLiteral("counter %1").arg(n); });
        w.configure(client, 1, 1);
        switch (LoadcellRead(read)) {
        case LcGain: w.read_gains(); break;
        case LcAlarmSettings: w.read_ai_alarm_config(); break;
        case LcLatched: w.read_ai_alarm_latched_status(); break;
        case LcCounter: w.read_ai_alarm_counter(); break;
        }
        QCOMPARE(data, shown.isEmpty() ? QStringList() : QStringList{shown});
        // Without its data the read is a refusal by a module that answered,
        // never a failure of the link.
        QCOMPARE(refusals.size(), shown.isEmpty() ? 1 : 0);
        QCOMPARE(errors.size(), 0);
        client->close();
    }
};

QTEST_MAIN(TestOnRequestShortReadsAnalog)
#include "test_on_request_short_reads_analog.moc"
