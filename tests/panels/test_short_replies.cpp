// What each module's poll makes of an answer that comes in good order but
// with fewer values than asked: one row per module, against the loopback
// device answering with fewer bits or registers. The values that came are
// shown, the rest as the module shows a missing value (a shorter list, no
// value, 0), and the link is not reported lost. Where the module counts a
// short block as a failed read (the load cell's value and peak block), it
// stays one.

#include "loopback_device.h"

#include "core/word_convert.h"
#include "modbus/link_description.h"
#include "panels/analog_in/panel_2vi_worker.h"
#include "panels/analog_in/panel_4ch_10v_worker.h"
#include "panels/analog_in/panel_4ch_20ma_worker.h"
#include "panels/analog_in/panel_8ch_20ma_worker.h"
#include "panels/analog_in/panel_qor_4ai_10v_worker.h"
#include "panels/analog_in/panel_qor_4ai_20ma_worker.h"
#include "panels/analog_out/panel_1ao_300ma_worker.h"
#include "panels/analog_out/panel_2ao_worker.h"
#include "panels/analog_out/panel_4ao_worker.h"
#include "panels/digital/panel_12di12do_worker.h"
#include "panels/digital/panel_14ro_worker.h"
#include "panels/digital/panel_24di.h"
#include "panels/digital/panel_24di24do_worker.h"
#include "panels/digital/panel_24do_worker.h"
#include "panels/digital/panel_2di.h"
#include "panels/digital/panel_2do_worker.h"
#include "panels/digital/panel_48di.h"
#include "panels/digital/panel_4di4do_pnp_worker.h"
#include "panels/digital/panel_4di4do_worker.h"
#include "panels/digital/panel_8di.h"
#include "panels/digital/panel_8do_worker.h"
#include "panels/loadcell/panel_1ld_map.h"
#include "panels/loadcell/panel_1ld_worker.h"
#include "panels/sensor/panel_qor_vek1_map.h"
#include "panels/sensor/panel_qor_vek1_worker.h"
#include "panels/uio/panel_uio444_worker.h"

#include <QtTest>

#include <functional>
#include <map>
#include <memory>

using namespace orlune;
using orlune::test::LoopbackDevice;

namespace {

// One character per state, in list order; an empty list yields an empty string. A row can
// therefore tell a list that was emitted empty ("inputs: ") from a signal that never came, which
// leaves no entry at all.
QString bits_text(const QList<bool> &bits)
{
    QString s;
    for (bool b : bits)
        s += b ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

// An invalid or null variant becomes "-", so a missing value cannot be mistaken for a real 0. The
// default number format keeps six significant digits, enough for the values used here (1.5, 1000,
// 4000) to print exactly.
QString number_text(const QVariant &v) { return v.isValid() && !v.isNull() ? QString::number(v.toDouble()) : QStringLiteral("-"); }

// A list of plain doubles has no mark for a gap: a missing value appears here as 0 or as a shorter
// list, not as "-".
QString numbers_text(const QList<double> &values)
{
    QStringList parts;
    for (double v : values)
        parts << QString::number(v);
    return parts.join(QLatin1Char(' '));
}

// The two register values of one float, in the order encode_float_words gives them. The result is
// dereferenced directly, so v has to be a value that encodes.
QVector<quint16> float_words(double v)
{
    const auto w = encode_float_words(v);
    return {(*w)[0], (*w)[1]};
}

// One module's worker in the test thread against a loopback device whose
// coils and discrete inputs are all on.
struct Rig {
    LoopbackDevice device{LoopbackDevice::Framing::Tcp, 1};
    // Declared after the device and so destroyed before it.
    ModbusClientPtr client;
    QStringList shown;   // what the short poll emitted, "signal: payload"
    QStringList errors;  // comm_error texts of the short poll

    // Sets every bit to 1, so the length of a bits_text string is the number of states that came.
    // Register contents are left to the runners, since each module reads its own addresses. False
    // means that the device did not start or the client did not connect.
    bool start()
    {
        if (!device.start())
            return false;
        device.set_coils(0, QVector<bool>(100, true));
        device.set_discrete(0, QVector<bool>(100, true));
        client = make_modbus_client(device.link(0.5, 0));
        return client->connect();
    }
    // Runners connect their signals and set modes before calling this, so that nothing is missed
    // once polling starts. The worker is the context object of the connection, which therefore
    // ends with the worker and cannot outlive it.
    void attach(PanelWorkerBase &w)
    {
        QObject::connect(&w, &PanelWorkerBase::comm_error, &w, [this](const QString &m) { errors << m; });
        w.configure(client, 1, 1);
    }
    // The two-argument arg() fills both places in one pass, so a payload is never searched for
    // place markers. An empty payload leaves the trailing space that rows such as "inputs: "
    // expect.
    void show(const char *what, const QString &payload) { shown << QStringLiteral("%1: %2").arg(QLatin1String(what), payload); }
    // `before` polls with whole answers, then one with the device cut short.
    void short_poll(PanelWorkerBase &w, int before, const std::function<void()> &cut)
    {
        // `before` selects which step of the worker's cycle gets the short answer: 0 cuts the very
        // first poll, 1 the second. A module that reads its inputs in one poll and its outputs in
        // the next needs the matching count, or the row sees the wrong signal.
        for (int i = 0; i < before; ++i)
            w.poll();
        // Drops what the whole polls emitted, so that the rows compare the short poll alone. The
        // limit is set only after this point; set earlier, it would shorten the preceding answers
        // too.
        shown.clear();
        errors.clear();
        cut();
        // The worker lives in this thread, so its signals reach the lambdas directly, during the
        // call. Both lists are complete when poll() returns, and no event loop is needed.
        w.poll();
    }
};

using Runner = std::function<void(Rig &)>;

// For workers that report through di_status_ready. `bits` is the most states the device will
// answer with; 0 gives an answer without any, from which the row expects an empty list.
template <class W>
void digital_status(Rig &r, int bits)
{
    W w;
    QObject::connect(&w, &DigitalInputWorker::di_status_ready, &w,
                     [&r](const QList<bool> &b) { r.show("inputs", bits_text(b)); });
    r.attach(w);
    r.short_poll(w, 0, [&] { r.device.set_reply_bit_limit(bits); });
}

template <class W>
void output_status(Rig &r, int bits)
{
    W w;
    QObject::connect(&w, &OutputModuleWorker::status_ready, &w,
                     [&r](const QList<bool> &b) { r.show("outputs", bits_text(b)); });
    r.attach(w);
    r.short_poll(w, 0, [&] { r.device.set_reply_bit_limit(bits); });
}

// Values of an analog-input module's value step; float channel i holds
// 1.5 + i, raw channel i holds (i + 1) * 1000.
template <class W>
void analog_values(Rig &r, bool as_float, int words)
{
    W w;
    // Both register blocks are filled whichever mode is tested, and with different values, so the
    // text also shows which block was read: channel 0 gives 1.5 from the float block and 1 from
    // the raw one.
    const AiRegisterBlocks &b = w.traits().blocks;
    for (int ch = 0; ch < w.channels(); ++ch) {
        // A float takes two registers, so channel 3 starts 6 past the start of the block, while
        // raw channels lie one register apart.
        r.device.set_input(b.flt + 2 * ch, float_words(1.5 + ch));
        r.device.set_input(b.raw + ch, {static_cast<quint16>((ch + 1) * 1000)});
    }
    w.set_float_mode(as_float);
    QObject::connect(&w, &AnalogInputWorker::analog_ready, &w,
                     [&r](const QList<double> &v) { r.show("values", numbers_text(v)); });
    r.attach(w);
    // One whole poll goes first because the values are read in the second poll; analog_status cuts
    // the first one instead.
    r.short_poll(w, 1, [&] { r.device.set_reply_word_limit(words); });
}

template <class W>
void analog_status(Rig &r, int bits)
{
    W w;
    // Both lists come out of the same short poll, and the row compares them in order: sensor
    // first, then alarms.
    QObject::connect(&w, &AnalogInputWorker::sensor_ready, &w,
                     [&r](const QList<bool> &b) { r.show("sensor", bits_text(b)); });
    QObject::connect(&w, &AnalogInputWorker::ai_alarm_ready, &w,
                     [&r](const QList<bool> &b) { r.show("alarms", bits_text(b)); });
    r.attach(w);
    r.short_poll(w, 0, [&] { r.device.set_reply_bit_limit(bits); });
}

template <class W>
void setpoints(Rig &r, bool as_float, int words)
{
    W w;
    // Four channels are filled even for the module that has two; the row shows only the channels
    // the worker reports.
    for (int ch = 0; ch < 4; ++ch) {
        const auto p = AnalogOutputWorker::_encode_float_words(1.5 + ch);
        r.device.set_holding(AnalogOutputWorker::_get_offset(ao::float_setpoint_ref(ch)), {(*p)[0], (*p)[1]});
        r.device.set_holding(AnalogOutputWorker::_get_offset(ao::int_setpoint_ref(ch)),
                             {static_cast<quint16>((ch + 1) * 1000)});
    }
    w.set_float_mode(as_float);
    QObject::connect(&w, &AnalogOutputWorker::data_ready, &w, [&r](const QVariantMap &d) {
        QStringList parts;
        // The list keeps a place for each channel, with an invalid or null entry where nothing
        // came, so number_text can print "-" in that position.
        for (const QVariant &v : d.value(AnalogOutputWorker::key_setpoint_values()).toList())
            parts << number_text(v);
        r.show("set-points", parts.join(QLatin1Char(' ')));
    });
    r.attach(w);
    r.short_poll(w, 0, [&] { r.device.set_reply_word_limit(words); });
}

// Keyed by the module name that the data rows carry; a row without an entry here fails at the
// lookup, and an entry without a row is never run. Each call builds a fresh worker, so the shared
// static table holds no state between rows.
const std::map<QString, Runner> &runners()
{
    static const std::map<QString, Runner> table = {
        {QStringLiteral("2di"), [](Rig &r) { digital_status<Di2ModbusWorker>(r, 0); }},
        {QStringLiteral("8di"), [](Rig &r) { digital_status<Di8ModbusWorker>(r, 0); }},
        {QStringLiteral("24di"), [](Rig &r) { digital_status<Di24ModbusWorker>(r, 8); }},
        {QStringLiteral("48di"), [](Rig &r) { digital_status<Di48ModbusWorker>(r, 16); }},
        {QStringLiteral("4di4do_pnp"), [](Rig &r) { digital_status<Di4DoPnpWorker>(r, 0); }},
        {QStringLiteral("4di4do"),
         [](Rig &r) {
             Di4DoWorker w;
             QObject::connect(&w, &Di4DoWorker::relay_ready, &w,
                              [&r](const QList<bool> &b) { r.show("relays", bits_text(b)); });
             r.attach(w);
             // The relays are read in the second poll, hence one whole poll first.
             r.short_poll(w, 1, [&] { r.device.set_reply_bit_limit(0); });
         }},
        {QStringLiteral("12di12do"),
         [](Rig &r) {
             Dido12ModbusWorker w;
             QObject::connect(&w, &Dido12ModbusWorker::do_status_ready, &w,
                              [&r](const QList<bool> &b) { r.show("outputs", bits_text(b)); });
             r.attach(w);
             r.short_poll(w, 1, [&] { r.device.set_reply_bit_limit(8); });
         }},
        {QStringLiteral("24di24do"),
         [](Rig &r) {
             Di24d24ModbusWorker w;
             QObject::connect(&w, &Di24d24ModbusWorker::di_status_ready, &w,
                              [&r](const QList<bool> &b) { r.show("inputs", bits_text(b)); });
             QObject::connect(&w, &Di24d24ModbusWorker::do_status_ready, &w,
                              [&r](const QList<bool> &b) { r.show("outputs", bits_text(b)); });
             r.attach(w);
             // Both signals are connected but the row expects inputs alone, so it also checks that
             // the first poll emits no outputs.
             r.short_poll(w, 0, [&] { r.device.set_reply_bit_limit(8); });
         }},
        {QStringLiteral("24do"), [](Rig &r) { output_status<Do24ModbusWorker>(r, 16); }},
        {QStringLiteral("14ro"), [](Rig &r) { output_status<Ro14ModbusWorker>(r, 8); }},
        {QStringLiteral("8do"), [](Rig &r) { output_status<Do8ModbusWorker>(r, 0); }},
        {QStringLiteral("2do"), [](Rig &r) { output_status<Do2ModbusWorker>(r, 0); }},
        {QStringLiteral("4ch_20ma"), [](Rig &r) { analog_values<Ai4_20maWorker>(r, true, 3); }},
        {QStringLiteral("4ch_10v"), [](Rig &r) { analog_values<Ai4_10vWorker>(r, false, 2); }},
        {QStringLiteral("8ch_20ma"), [](Rig &r) { analog_values<Ai8_20maWorker>(r, true, 5); }},
        {QStringLiteral("8ch_vi"), [](Rig &r) { analog_values<Ai8viWorker>(r, false, 3); }},
        {QStringLiteral("2vi"), [](Rig &r) { analog_values<Ai2viWorker>(r, true, 3); }},
        {QStringLiteral("qor_4ai_20ma"), [](Rig &r) { analog_status<Qor4AiWorker>(r, 0); }},
        {QStringLiteral("qor_4ai_10v"), [](Rig &r) { analog_values<Qor4ViWorker>(r, false, 1); }},
        {QStringLiteral("uio444_20ma"),
         [](Rig &r) {
             Uio444Worker w;
             QObject::connect(&w, &Uio444Worker::di_ready, &w, [&r](const QList<bool> &b) { r.show("inputs", bits_text(b)); });
             QObject::connect(&w, &Uio444Worker::relay_ready, &w,
                              [&r](const QList<bool> &b) { r.show("relays", bits_text(b)); });
             r.attach(w);
             r.short_poll(w, 1, [&] { r.device.set_reply_bit_limit(0); });
         }},
        {QStringLiteral("1ao_300ma"),
         [](Rig &r) {
             AO1AI2Worker w;
             w.set_float_mode(true);
             QObject::connect(&w, &AnalogInputWorker::analog_ready, &w,
                              [&r](const QList<double> &v) { r.show("values", numbers_text(v)); });
             QObject::connect(&w, &AO1AI2Worker::data_ready, &w, [&r](const QVariantMap &d) {
                 QStringList parts;
                 for (const QVariant &v : d.value(AnalogOutputWorker::key_setpoint_values()).toList())
                     parts << number_text(v);
                 r.show("output", parts.join(QLatin1Char(' ')));
             });
             r.attach(w);
             // One register is less than a float, so neither input channel nor the output can be
             // formed: the inputs show "0 0" and the output "-".
             r.short_poll(w, 1, [&] { r.device.set_reply_word_limit(1); });
         }},
        {QStringLiteral("2ao"), [](Rig &r) { setpoints<AO2Worker>(r, true, 3); }},
        {QStringLiteral("4ao"), [](Rig &r) { setpoints<AO4Worker>(r, false, 2); }},
        {QStringLiteral("1ld value"),
         [](Rig &r) {
             Ai1ldWorker w;
             w.set_data_type(2);
             r.device.set_input(ld1::AI_RAW_ADDR, {1234, 0});
             QObject::connect(&w, &Ai1ldWorker::analog_ready, &w,
                              [&r](const QList<double> &v) { r.show("value", numbers_text(v)); });
             r.attach(w);
             // Two registers are set and one comes back. The row expects analog_ready to stay
             // silent, so a half-read value would show up as an extra entry.
             r.short_poll(w, 1, [&] { r.device.set_reply_word_limit(1); });
         }},
        {QStringLiteral("1ld peak block"),
         [](Rig &r) {
             Ai1ldWorker w;
             w.set_force_mode(true);
             QObject::connect(&w, &Ai1ldWorker::peak_ready, &w,
                              [&r](const LoadcellPeakBlock &) { r.show("peak", QStringLiteral("block")); });
             r.attach(w);
             // One word below the full block is the smallest possible shortage, and it must
             // already fail. The peak block is read in the third poll, after two whole ones.
             r.short_poll(w, 2, [&] { r.device.set_reply_word_limit(ld1::AI_FORCE_BLOCK_COUNT - 1); });
         }},
        {QStringLiteral("qor_vek1"),
         [](Rig &r) {
             QorVek1Worker w;
             // Rig::start() turned all discrete inputs on, so the status bits are cleared here
             // before the worker reads them.
             r.device.set_discrete(QorVek1Worker::_get_offset(qor_vek1::REG_DISCRETE_STATUS).first,
                                   QVector<bool>(8, false));
             // Four different values, so the text shows which channels were filled: with two
             // registers answered, 1 and 2 keep their places and the last two print "-".
             r.device.set_input(QorVek1Worker::_get_offset(qor_vek1::REG_DATA_INT_BASE).first, {1, 2, 3, 4});
             QObject::connect(&w, &QorVek1Worker::data_ready, &w, [&r](const SensorSample &s) {
                 QStringList parts;
                 for (const auto &v : s.values)
                     parts << (v ? QString::number(*v) : QStringLiteral("-"));
                 r.show("values", parts.join(QLatin1Char(' ')));
             });
             r.attach(w);
             r.short_poll(w, 0, [&] { r.device.set_reply_word_limit(2); });
         }},
    };
    return table;
}

} // namespace

class TestShortReplies : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest finds this by its name, the test's name plus "_data", and runs the test once for each
    // row. Renaming one slot without the other breaks the link.
    void short_answer_shows_what_came_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("failed");
        // The module name serves both as the row's tag in the test output and as the key into
        // runners(). The values must be streamed in the order of the columns above.
        const auto row = [](const char *module, QStringList shown, bool failed = false) {
            QTest::newRow(module) << QString::fromLatin1(module) << shown << failed;
        };
        // Digital inputs and outputs: the states that came; a short list
        // (the panels keep or blank the rest as their module says).
        row("2di", {"inputs: "});
        row("8di", {"inputs: "});
        row("24di", {"inputs: 11111111"});
        row("48di", {"inputs: 1111111111111111"});
        row("4di4do", {"relays: "});
        row("4di4do_pnp", {"inputs: "});
        row("12di12do", {"outputs: 11111111"});
        row("24di24do", {"inputs: 11111111"});
        row("24do", {"outputs: 1111111111111111"});
        row("14ro", {"outputs: 11111111"});
        row("8do", {"outputs: "});
        row("2do", {"outputs: "});
        row("uio444_20ma", {"relays: "});
        // Analog inputs: a float channel without both words reads 0, a raw
        // list holds the values that came.
        row("4ch_20ma", {"values: 1.5 0 0 0"});
        row("4ch_10v", {"values: 1 2"});
        // Five words make two whole floats and half of a third: 1.5 and 2.5 come through, and the
        // half-read channel shows 0 like those with no words.
        row("8ch_20ma", {"values: 1.5 2.5 0 0 0 0 0 0"});
        // Raw 1000, 2000 and 3000 are shown as 1, 2 and 3; the list ends there, with no zeros for
        // the other five channels.
        row("8ch_vi", {"values: 1 2 3"});
        row("2vi", {"values: 1.5 0"});
        row("qor_4ai_20ma", {"sensor: ", "alarms: "});
        row("qor_4ai_10v", {"values: 1"});
        // Outputs read back: a channel without its words has no value.
        row("1ao_300ma", {"values: 0 0", "output: -"});
        // Three words: the first float is whole, the second has one word and so no value.
        row("2ao", {"set-points: 1.5 -"});
        // Integer set-points take one word each and are shown unscaled, so two words fill two of
        // the four channels.
        row("4ao", {"set-points: 1000 2000 - -"});
        // The load cell's value and its peak block need every word: a
        // failed read, no value shown.
        row("1ld value", {}, true);
        row("1ld peak block", {}, true);
        // The sensor: channels without registers have no value.
        row("qor_vek1", {"values: 1 2 - -"});
    }
    void short_answer_shows_what_came()
    {
        QFETCH(QString, module);
        QFETCH(QStringList, shown);
        QFETCH(bool, failed);
        // A new rig for each row, so reply limits and register contents do not carry over.
        Rig r;
        QVERIFY(r.start());
        const auto it = runners().find(module);
        QVERIFY(it != runners().end());
        it->second(r);
        // Compares order and count as well as text, so a surplus signal fails the row just as a
        // missing one does.
        QCOMPARE(r.shown, shown);
        // Checks only whether comm_error was raised during the short poll, not its text or how
        // often it came.
        QCOMPARE(!r.errors.isEmpty(), failed);
    }
};

// Runs under a QCoreApplication, so the test needs no display. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestShortReplies)
#include "test_short_replies.moc"
