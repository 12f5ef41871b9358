// The analog-input channel mixin and its shared dialogs on a small analog
// panel whose worker reads and writes a four-channel module emulated on
// loopback: channel display, requests, result routing, openers, and the data
// type, offset, gain, alarm configuration and latched alarm dialogs.

#include "loopback_device.h"
#include "recorded_boxes.h"
#include "widget_texts.h"

#include "core/message_box.h"
#include "modbus/modbus_client.h"
#include "panels/common/analog_input_dialogs.h"
#include "core/word_convert.h"
#include "panels/common/analog_input_panel.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/common/calibration_dialog.h"
#include "panels/common/panel_common.h"
#include "panels/common/panel_worker_base.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

using namespace orlune;
using orlune::test::LoopbackDevice;
using orlune::test::RecordedBoxes;
using orlune::test::texts;

namespace {

// The user's typing: the text as typed, so the field counts as theirs.
void type(QLineEdit *edit, const QString &text)
{
    edit->setText(text);
    // setText alone emits no textEdited, because Qt keeps that signal for edits made by the user.
    // Emitting it by hand marks the field as typed; tests that call setText without it rely on the
    // field not being marked.
    Q_EMIT edit->textEdited(text);
}

// The module's map (zero-based protocol addresses).
constexpr int RAW = 0, FLT = 20;                       // input registers
// Addresses are zero-based, while captions and titles show the one-based reference with its table
// digit: SENSOR_DI 620 is shown as 10621, OFFSET_HR 600 as 40601. The number 600 occurs in several
// constants because discrete inputs, input registers, coils and holding registers are separate
// tables.
constexpr int ALARM_DI = 600, SENSOR_DI = 620, LATCH_DI = 640;
constexpr int COUNTER_IR = 600, RESET_COIL = 600;
// Offsets, modes, limits and outputs take one register per channel, gains take two. Gains
// therefore fill 620 to 627, which the gain dialog's title shows as 40621 and 40628.
constexpr int OFFSET_HR = 600, GAIN_HR = 620, MODE_HR = 660, MIN_HR = 680, MAX_HR = 700, OUT_HR = 720;
constexpr int N = 4;

// The encoded result is dereferenced without a test, so callers must pass values that have a float
// encoding, such as 4.5 or 0.995. Each value gives two registers, so channel i starts at word 2 *
// i of a joined block.
QVector<quint16> float_words(double v)
{
    const auto w = encode_float_words(v);
    return {(*w)[0], (*w)[1]};
}

// ---------------------------------------------------------------- worker

class AiWorker : public PanelWorkerBase {
    Q_OBJECT
public:
    // poll_step tests this once in its value step, so one emitted list never mixes raw and float
    // channels. A change takes effect at the next value step.
    std::atomic_bool use_float{false};

    // These tests make the device refuse writes with an exception while the
    // panel stays online, so refused answers do not count as an outage here.
    AiWorker() { set_error_reply_is_comm_error(false); }

    // Called directly while the worker is being created, and through a queued call once the panel
    // has a worker.
    void set_float_mode(bool f) { use_float = f; }
    void read_holdings()
    {
        // A failed read emits nothing, so the panel keeps the offsets it had. The other on-demand
        // reads below behave the same way.
        const auto r = read(&ModbusClient::read_holding_registers, OFFSET_HR, N);
        if (!r)
            return;
        QList<int> v;
        // Registers arrive unsigned, and the cast restores the sign: 65524 becomes -12.
        for (quint16 w : r->registers)
            v.append(qint16(w));
        Q_EMIT holding_ready(v);
    }
    void read_gains()
    {
        const auto r = read(&ModbusClient::read_holding_registers, GAIN_HR, 2 * N);
        if (!r)
            return;
        QList<double> v;
        // The i + 1 bound leaves out a trailing half pair. A pair that decodes to no number is
        // appended as NaN and not skipped, so the channels after it keep their positions.
        for (int i = 0; i + 1 < r->registers.size(); i += 2)
            v.append(decode_float_words(r->registers[i], r->registers[i + 1]).value_or(std::nan("")));
        Q_EMIT gain_ready(v);
    }
    void read_alarm_config()
    {
        QList<QVector<quint16>> blocks;
        // The order of the bases fixes the meaning of blocks[0] to blocks[3] below: mode, minimum,
        // maximum, output. If one of the four reads fails nothing is emitted, so the dialog never
        // gets a row built from fewer than four blocks.
        for (int base : {MODE_HR, MIN_HR, MAX_HR, OUT_HR}) {
            const auto r = read(&ModbusClient::read_holding_registers, base, N);
            if (!r)
                return;
            blocks.append(r->registers);
        }
        QList<AlarmChannelConfig> out;
        // The limits are signed and the mode and output are not: a stored minimum of 65436 comes
        // out as -100.
        for (int i = 0; i < N; ++i)
            out.append({blocks[0][i], qint16(blocks[1][i]), qint16(blocks[2][i]), blocks[3][i]});
        Q_EMIT alarm_ready(out);
    }
    void read_latched()
    {
        // Modbus packs bits into whole bytes, so an answer to a request for four bits can bring
        // padding along. Taking the first N keeps that padding from looking like further channels.
        if (const auto r = read(&ModbusClient::read_discrete_inputs, LATCH_DI, N))
            Q_EMIT latched_ready(QList<bool>(r->bits.begin(), r->bits.begin() + N));
    }
    void read_counters()
    {
        // Counters stay unsigned here, unlike the offsets: 65535 is a count of 65535, not -1.
        if (const auto r = read(&ModbusClient::read_input_registers, COUNTER_IR, N))
            Q_EMIT counters_ready(QList<int>(r->registers.begin(), r->registers.end()));
    }
    void write_holdings(const QList<int> &vals)
    {
        QVector<qint64> words;
        // 0x10000 is one more than a 16-bit register can hold, so a value such as 40000, which has
        // no signed 16-bit form, turns into a word that the checked write rejects instead of one
        // that wraps to a negative offset.
        for (int v : vals)
            words.append(register_i16(qint64(v)).value_or(0x10000)); // out of range: refused below
        QString error;
        // The length is tested first, so a list that does not have one value per channel never
        // reaches the bus.
        const bool ok = vals.size() == N && write_registers_checked(OFFSET_HR, words, &error);
        report_write(ai::OpWriteOffsets, ok, ok ? QString() : error);
    }
    void write_gains(const QList<double> &vals)
    {
        QVector<qint64> words;
        for (double v : vals) {
            const auto w = encode_float_words(v);
            // Encoding comes before the single write below. One gain without a float encoding
            // therefore ends the method with all gain registers untouched, and the report quotes
            // the value.
            if (!w || vals.size() != N) {
                report_write(ai::OpWriteGains, false, QStringLiteral("gain %1 cannot be written").arg(v));
                return;
            }
            words << (*w)[0] << (*w)[1];
        }
        QString error;
        const bool ok = write_registers_checked(GAIN_HR, words, &error);
        report_write(ai::OpWriteGains, ok, error);
    }
    void write_alarm_config(const QList<AlarmChannelConfig> &configs)
    {
        // The configurations are checked before the first register is written. A list of the wrong
        // length that passes the check has no error text of its own, so value_or supplies one.
        if (const auto error = check_alarm_configs(configs); error || configs.size() != N) {
            report_write(ai::OpWriteAlarmConfig, false, error.value_or(QStringLiteral("four channels expected")));
            return;
        }
        QVector<QPair<int, qint64>> pairs;
        for (int i = 0; i < N; ++i) {
            // Each channel adds four address and value pairs, sixteen in all. Limits pass through
            // qint16 and quint16 before they are widened, so -100 goes out as 65436, a register
            // value, and not as a negative 64-bit number.
            pairs << qMakePair(MODE_HR + i, qint64(configs[i].alarm_mode))
                  << qMakePair(MIN_HR + i, qint64(quint16(qint16(configs[i].alarm_min))))
                  << qMakePair(MAX_HR + i, qint64(quint16(qint16(configs[i].alarm_max))))
                  << qMakePair(OUT_HR + i, qint64(configs[i].output));
        }
        QString error;
        const bool ok = write_batch_checked(pairs, &error);
        report_write(ai::OpWriteAlarmConfig, ok, error);
    }
    void reset_counter(int index)
    {
        // The index is zero-based and becomes a coil address by addition, so the range test keeps
        // the pulse within coils 600 to 603. Messages count channels from one.
        if (index < 0 || index >= N) {
            report_write(ai::OpResetAlarmCounter, false, QStringLiteral("no channel %1").arg(index + 1));
            return;
        }
        // The pulse shows up on the wire as two writes to the same coil, which the latched
        // dialog's test counts, and the coil ends off. The text below is given the one-based coil
        // number: 603 for index 2.
        const ResetPulse pulse = pulse_reset_coil(RESET_COIL + index);
        report_write(ai::OpResetAlarmCounter, pulse.done(),
                     reset_pulse::failure_text(pulse, QStringLiteral("the alarm counter of channel %1").arg(index + 1),
                                               RESET_COIL + index + 1, QStringLiteral("the alarm counter"), QString()));
    }

Q_SIGNALS:
    // In raw mode the values are register counts divided by 1000, in float mode the decoded
    // numbers. NaN stands for a pair that could not be decoded.
    void analog_ready(const QList<double> &values);
    void sensor_ready(const QList<bool> &bits);
    void alarm_status_ready(const QList<bool> &bits);
    void holding_ready(const QList<int> &vals);
    void gain_ready(const QList<double> &vals);
    void alarm_ready(const QList<AlarmChannelConfig> &configs);
    void latched_ready(const QList<bool> &bits);
    void counters_ready(const QList<int> &counters);

protected:
    // Step 0 reads the flags and step 1 the values, so a failure in one step does not hold back
    // signals the other has already sent.
    int poll_step_count() const override { return 2; }
    bool poll_step(int step) override
    {
        if (step == 0) {
            const auto s = read(&ModbusClient::read_discrete_inputs, SENSOR_DI, N);
            // The alarm bits are asked for only if the sensor bits came. Testing a alone is then
            // enough below: when it holds an answer, s holds one too. Both signals go out together
            // or not at all.
            const auto a = s ? read(&ModbusClient::read_discrete_inputs, ALARM_DI, N) : std::nullopt;
            if (!a)
                return false;
            Q_EMIT sensor_ready(QList<bool>(s->bits.begin(), s->bits.begin() + N));
            Q_EMIT alarm_status_ready(QList<bool>(a->bits.begin(), a->bits.begin() + N));
            return true;
        }
        QList<double> values;
        if (use_float) {
            // Two registers per channel, from a bank of its own: float mode reads 20 to 27 where
            // raw mode reads 0 to 3.
            const auto r = read(&ModbusClient::read_input_registers, FLT, 2 * N);
            if (!r)
                return false;
            for (int i = 0; i + 1 < r->registers.size(); i += 2)
                values.append(decode_float_words(r->registers[i], r->registers[i + 1]).value_or(std::nan("")));
        } else {
            const auto r = read(&ModbusClient::read_input_registers, RAW, N);
            if (!r)
                return false;
            // The signed count is scaled to thousandths, so 12345 travels as 12.345. The panel
            // scales it back for display, which is why the live test expects to see 12345 again.
            for (quint16 w : r->registers)
                values.append(qint16(w) / 1000.0);
        }
        Q_EMIT analog_ready(values);
        return true;
    }

private:
    // Fn is a pointer to one of the client's read methods, all called with address, count and
    // unit. Callers need to test just one optional: it is empty both when the bus cannot be used
    // and when the answer fails check.
    template <class Fn>
    std::optional<ModbusResult> read(Fn fn, int address, int count)
    {
        // This must come before client() is dereferenced on the next line.
        if (!can_use_bus())
            return std::nullopt;
        ModbusResult r = (client().get()->*fn)(address, count, unit_id());
        if (!check(r))
            return std::nullopt;
        return r;
    }
};

// ---------------------------------------------------------------- panel

class AiPanel : public AnalogPanelBase, public analog_input_panel {
public:
    // Builds one row of four labels per channel. The four lists grow in step, so index i means
    // channel i + 1 in each of them.
    explicit AiPanel(int channels = N) : channels(channels)
    {
        auto *layout = new QVBoxLayout(this);
        auto *title = new QLabel(this);
        layout->addWidget(title);
        bind_title_label(title, QStringLiteral("Test 4AI"));
        status_label = new QLabel(this);
        timing_label = new QLabel(this);
        layout->addWidget(status_label);
        for (int i = 0; i < channels; ++i) {
            auto *row = new QHBoxLayout;
            for (auto *list : {&_ai_channel_labels, &_ai_labels, &_sensor_labels, &_alarm_labels}) {
                auto *l = new QLabel(this);
                l->setMinimumWidth(150);
                row->addWidget(l);
                list->append(l);
            }
            layout->addLayout(row);
        }
        // Runs after the loop because it writes into the channel labels, which have to exist
        // first.
        _refresh_ai_channel_labels();
    }

    // Also handed to the mixin through panel_value, so the number of label rows and the channel
    // count the mixin works with agree.
    int channels;
    // Set to false, it takes the offset block out of the register map, which makes the calibration
    // dialog fail to build.
    bool with_offset_key = true;
    QStringList sent; // requests handed to the worker, in order
    std::function<void(const QString &)> on_sent; // told of each as it goes
    // Counts calls of _set_online, which in this panel does nothing else.
    int online_calls = 0;

    // The cast holds because create_worker makes nothing but an AiWorker. Without a worker the
    // result is null, which send tests for.
    AiWorker *ai_worker() const { return static_cast<AiWorker *>(_worker_object()); }

    // analog_input_panel
    QWidget *host_widget() override { return this; }
    // Both are needed: the flag alone does not mean that there is a client to talk through.
    bool panel_connected() const override { return connected && client; }
    bool panel_comm_down() const override { return _comm_down; }
    bool panel_has_worker() const override { return _worker_object() != nullptr; }
    void _set_online() override { ++online_calls; }
    // The qualified name selects the mixin's version. An unqualified call here would call this
    // override again without end.
    void request_holding_refresh() override { analog_input_panel::request_holding_refresh(); }

    QHash<QString, int> panel_register_map() const override
    {
        // Maps the mixin's register names to the module's zero-based start addresses. Titles and
        // captions derive their numbers from these, so a changed constant shows up in the texts
        // the tests compare.
        QHash<QString, int> m{{ai::AI_RAW_ADDR(), RAW},
                              {ai::AI_FLOAT_ADDR(), FLT},
                              {ai::DI_SENSOR_OPEN_ADDR(), SENSOR_DI},
                              {ai::DI_AI_ALARM_STATUS_ADDR(), ALARM_DI},
                              {ai::DI_AI_ALARM_LATCH_STATUS_ADDR(), LATCH_DI},
                              {ai::AI_ALARM_COUNTER_ADDR(), COUNTER_IR},
                              {ai::AI_ALARM_COUNTER_RESET_COIL_ADDR(), RESET_COIL},
                              {cm::REG_AI_GAIN_START(), GAIN_HR}};
        if (with_offset_key)
            m.insert(cm::REG_AI_OFFSET_START(), OFFSET_HR);
        return m;
    }
    QVariant panel_value(const QString &name) const override
    {
        // Answers to the first channel-count name only. Other names get an invalid QVariant,
        // meaning the panel has no such value.
        return name == cm::AI_COUNT_NAMES().first() ? QVariant(channels) : QVariant();
    }

    void _send_read_holdings() override { send("read_holdings", [](AiWorker *w) { w->read_holdings(); }); }
    void _send_write_holdings(const QList<int> &v) override
    {
        // The list is captured by value because the lambda runs later from the event queue, when
        // the caller's list may be gone.
        send("write_holdings", [v](AiWorker *w) { w->write_holdings(v); });
    }
    void _send_read_gains() override { send("read_gains", [](AiWorker *w) { w->read_gains(); }); }
    void _send_write_gains(const QList<double> &v) override
    {
        send("write_gains", [v](AiWorker *w) { w->write_gains(v); });
    }
    void _send_read_alarm_config() override { send("read_alarm_config", [](AiWorker *w) { w->read_alarm_config(); }); }
    void _send_write_alarm_config(const QList<AlarmChannelConfig> &c) override
    {
        send("write_alarm_config", [c](AiWorker *w) { w->write_alarm_config(c); });
    }
    void _send_read_ai_alarm_latched_status() override { send("read_latched", [](AiWorker *w) { w->read_latched(); }); }
    void _send_read_ai_alarm_counters() override { send("read_counters", [](AiWorker *w) { w->read_counters(); }); }
    void _send_write_ai_alarm_counter_reset(int i) override
    {
        send(QStringLiteral("reset_counter %1").arg(i), [i](AiWorker *w) { w->reset_counter(i); });
    }
    // The emulated module has no delay registers, so the delay requests are recorded and go no
    // further. The delay test supplies the answer itself through _on_alarm_delay.
    void _send_read_alarm_delay() override { note(QStringLiteral("read_alarm_delay")); }
    void _send_write_alarm_delay(const QList<ChannelDelay> &c) override
    {
        // The number of channels is part of the text, so a test can tell a full write,
        // "write_alarm_delay 4", from an empty one, "write_alarm_delay 0".
        note(QStringLiteral("write_alarm_delay %1").arg(c.size()));
    }
    void _send_set_float_mode(bool f) override
    {
        // arg turns the bool into 1 or 0, which gives the texts "set_float_mode 1" and
        // "set_float_mode 0" that the data type test looks for.
        send(QStringLiteral("set_float_mode %1").arg(f), [f](AiWorker *w) { w->set_float_mode(f); });
    }

    void detach_client() override
    {
        // The base lets go of the client first, then the mixin's values are forgotten, so a
        // detached panel does not go on offering numbers from a module it no longer talks to.
        AnalogPanelBase::detach_client();
        forget_ai_values();
    }

protected:
    PanelWorkerBase *create_worker() override
    {
        auto *w = new AiWorker;
        // Hands over the mode chosen so far. A data type picked while no worker existed is thus
        // used from the first poll, without a set_float_mode request.
        w->set_float_mode(is_float_mode);
        return w;
    }
    void connect_worker(PanelWorkerBase *base) override
    {
        auto *w = static_cast<AiWorker *>(base);
        // Each worker signal feeds the mixin handler for the same data. Results of writes take
        // another path: they arrive in on_write_done with their operation number.
        connect_result(w, &AiWorker::analog_ready, [this](const QList<double> &v) { _on_analog(v); });
        connect_result(w, &AiWorker::sensor_ready, [this](const QList<bool> &v) { _on_sensor(v); });
        connect_result(w, &AiWorker::alarm_status_ready, [this](const QList<bool> &v) { _on_ai_alarm_status(v); });
        connect_result(w, &AiWorker::holding_ready, [this](const QList<int> &v) { _on_holdings(v); });
        connect_result(w, &AiWorker::gain_ready, [this](const QList<double> &v) { _on_gains(v); });
        connect_result(w, &AiWorker::alarm_ready, [this](const QList<AlarmChannelConfig> &v) { _on_alarm_config(v); });
        connect_result(w, &AiWorker::latched_ready, [this](const QList<bool> &v) { _on_ai_alarm_latched_status(v); });
        connect_result(w, &AiWorker::counters_ready, [this](const QList<int> &v) { _on_ai_alarm_counters(v); });
    }
    // The operation number is passed on unchanged, because the mixin uses it to choose between
    // calibration, alarm and counter handling.
    void on_write_done(int op, bool ok, const QString &msg) override { _on_ai_write_done(op, ok, msg); }

private:
    void note(const QString &what)
    {
        // The entry is appended before the callback runs, so a callback that looks at sent finds
        // the request already there.
        sent.append(what);
        if (on_sent)
            on_sent(what);
    }
    template <class F>
    void send(const QString &what, F f)
    {
        // Recorded even when there is no worker, so tests can check which requests the mixin makes
        // without any traffic.
        note(what);
        if (AiWorker *w = ai_worker())
            QMetaObject::invokeMethod(w, [w, f] { f(w); }, Qt::QueuedConnection);
    }
};

} // namespace

// Qt Test runs init and cleanup around each test function and each data row, so every case starts
// with a fresh device image, client and box recorder. Some cases call the mixin's handlers
// directly on an unattached panel; others attach to the loopback device and wait with QTRY macros
// for polled results. A slot ending in _data supplies the rows for the slot of the same name.
class TestAnalogInputPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    // display and results
    void values_text_data();
    void values_text();
    void flags_captions_and_repeats();
    void latched_and_counters_are_cut_to_channels_data();
    void latched_and_counters_are_cut_to_channels();

    // requests and routing
    void requests_follow_link_state();
    void alarm_write_reads_back_after_the_request_data();
    void alarm_write_reads_back_after_the_request();
    void write_results_are_routed_by_operation();

    // against the module
    void live_image_reaches_labels();
    void data_type_dialog_switches_reading();
    void openers_check_link_and_keep_one_dialog();
    void alarm_delay_dialog_shows_what_the_panel_reads();
    void calibration_opener_reports_build_failure();
    void offset_dialog_reads_and_writes();
    void offset_and_gain_refusals_data();
    void offset_and_gain_refusals();
    void gain_dialog_unreadable_pair_and_write();
    void alarm_dialog_reads_writes_and_refuses();
    void latched_dialog_shows_resets_and_polls_counters();


private:
    void attach(AiPanel *p) { p->attach_client(client, 1, QStringLiteral("tcp"), 50); }
    template <class D>
    D *open_and_wait(AiPanel *p, void (analog_input_panel::*opener)(), QPointer<D> analog_input_panel::*slot)
    {
        (p->*opener)();
        return (p->*slot).data();
    }

    // The emulated module. Tests change its registers during a run to see the panel follow, and
    // read them back to see what was really written.
    std::unique_ptr<LoopbackDevice> dev;
    ModbusClientPtr client;
    // Collects the message boxes the code under test raises, so a test can check their kind, title
    // and text. Tests clear seen between phases to count just the boxes of the next one.
    std::unique_ptr<RecordedBoxes> recorded;
};

void TestAnalogInputPanel::init()
{
    // Comes first, so a box raised from here on is recorded.
    recorded = std::make_unique<RecordedBoxes>();
    dev = std::make_unique<LoopbackDevice>();
    QVERIFY(dev->start());
    // The raw bank holds both ends of the signed range, -32768 and 32767, so a lost sign or a
    // wrapped value shows in the label texts.
    dev->set_input(RAW, {12345, quint16(qint16(-32768)), 32767, 2});
    QVector<quint16> f;
    for (double v : {4.5, 12.25, -1.5, 20.0})
        f += float_words(v);
    // The float bank deliberately differs from the raw one. The label texts alone then show which
    // bank a poll has read.
    dev->set_input(FLT, f);
    dev->set_discrete(SENSOR_DI, {false, true, false, false});
    dev->set_discrete(ALARM_DI, {false, false, true, false});
    dev->set_discrete(LATCH_DI, {true, false, false, true});
    // 65535 is the largest count a register holds; it would show as -1 if counters were treated as
    // signed.
    dev->set_input(COUNTER_IR, {3, 0, 7, 65535});
    dev->set_holding(OFFSET_HR, {0, quint16(qint16(-12)), 5, 0});
    QVector<quint16> g;
    for (double v : {1.0, 0.995, 1.01, 2.0})
        g += float_words(v);
    dev->set_holding(GAIN_HR, g);
    // Channel 4 has mode 4 but channel 3 has mode 2, and the outputs skip 2. A combo box that took
    // the stored number from the wrong row or block would therefore show a different value.
    dev->set_holding(MODE_HR, {0, 1, 2, 4});
    dev->set_holding(MIN_HR, {0, quint16(qint16(-100)), 40, 0});
    dev->set_holding(MAX_HR, {0, 500, 900, 120});
    dev->set_holding(OUT_HR, {0, 1, 3, 4});
    client = make_modbus_client(dev->link(0.5, 0));
    QVERIFY(client->connect());
}

void TestAnalogInputPanel::cleanup()
{
    // The client is closed while the device still exists, so the connection ends before the other
    // side of it is destroyed.
    if (client)
        client->close();
    client.reset();
    dev.reset();
    recorded.reset();
}

// ---------------------------------------------------------------- display

void TestAnalogInputPanel::values_text_data()
{
    QTest::addColumn<bool>("float_mode");
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QStringList>("shown");
    const double nan = std::nan("");
    // The last value is the point of this row: 0.0025 * 1000 is 2.5, and a half goes to the even
    // neighbour, 2. The first three values check that whole counts, including both extremes,
    // survive the division and multiplication by 1000.
    QTest::newRow("raw, halves to even") << false << QList<double>{12.345, -32.768, 32.767, 0.0025}
                                         << QStringList{"12345", "-32768", "32767", "2"};
    // Here the even neighbour lies above: 1235.5 gives 1236 and 1.5 gives 2. The value -0.5 rounds
    // to zero and must read "0", without a minus sign.
    QTest::newRow("raw rounds up") << false << QList<double>{1.2355, 0.0015, -0.0005, 0}
                                   << QStringList{"1236", "2", "0", "0"};
    // A channel a short answer did not carry has no value: "--", never 0.
    QTest::newRow("raw, short list") << false << QList<double>{1.0, 2.0} << QStringList{"1000", "2000", "--", "--"};
    // Float values show six significant digits, so the number of decimals depends on the size:
    // 4.50000 but 12.2500.
    QTest::newRow("float") << true << QList<double>{4.5, 12.25, -1.5, 20.0}
                           << QStringList{"4.50000", "12.2500", "-1.50000", "20.0000"};
    // Two kinds of gap stay apart: a value that came but is not a number reads "invalid", a
    // channel that did not come reads "--".
    QTest::newRow("float, undecodable and short") << true << QList<double>{nan, 3.0}
                                                  << QStringList{"invalid", "3.00000", "--", "--"};
    // Infinity and 1e300 have no integer count to show, so they are refused by text before any
    // conversion to a whole number could overflow. The valid 0 beside them still appears.
    QTest::newRow("raw, not a number") << false << QList<double>{nan, std::numeric_limits<double>::infinity(), 1e300, 0}
                                       << QStringList{"invalid", "invalid", "invalid", "0"};
}

void TestAnalogInputPanel::values_text()
{
    QFETCH(bool, float_mode);
    QFETCH(QList<double>, values);
    QFETCH(QStringList, shown);
    AiPanel p;
    // Set before the values are delivered, because the handler formats them according to the mode
    // in force at that moment.
    p.is_float_mode = float_mode;
    p._on_analog(values);
    QCOMPARE(texts(p._ai_labels), shown);
    QCOMPARE(p.ai_values.size(), values.size()); // kept as received
    // One list of values marks the panel online exactly once, however many channels it carries.
    QCOMPARE(p.online_calls, 1);
}

void TestAnalogInputPanel::flags_captions_and_repeats()
{
    AiPanel p;
    const PanelTheme &t = theme();
    // Every colour a style sheet is filled with must read as a colour.
    for (const QString &c : {t.BG_COLOR, t.PANEL_COLOR, t.INPUT_COLOR, t.TEXT_COLOR, t.ACCENT_COLOR, t.ONLINE_COLOR,
                             t.ERROR_COLOR})
        QVERIFY2(QColor::isValidColorName(c), qPrintable(c));
    // RAW is 0, so the one-based reference of channel 1 is 30001 and that of channel 4 is 30004.
    QCOMPARE(texts(p._ai_channel_labels).join('|'),
             QStringLiteral("CH1  (IR 30001, raw)|CH2  (IR 30002, raw)|CH3  (IR 30003, raw)|CH4  (IR 30004, raw)"));
    p.is_float_mode = true;
    p._refresh_ai_channel_labels();
    // In float mode channel i covers references 30021 + 2 * i and the one after it, so the fourth
    // channel reads 30027-30028.
    QVERIFY(p._ai_channel_labels[0]->text().contains("30021-30022"));
    QVERIFY(p._ai_channel_labels[3]->text().contains("30027-30028"));

    // Two flags for four channels. The channels past the end of the list are painted as having no
    // fault, while sensor_open keeps the two flags as they came.
    p._on_sensor({false, true});
    QVERIFY(p._sensor_labels[1]->text().contains("open") && p._sensor_labels[1]->text().contains("10622"));
    QVERIFY(p._sensor_labels[1]->styleSheet().contains(t.ERROR_COLOR));
    for (int i : {0, 2, 3}) {
        QVERIFY(p._sensor_labels[i]->text().contains(QString::number(10621 + i)));
        QVERIFY(p._sensor_labels[i]->styleSheet().contains(t.ONLINE_COLOR));
    }
    QCOMPARE(p.sensor_open, (QList<bool>{false, true}));

    // The same flags again change nothing; new flags repaint.
    p._sensor_labels[0]->setText("marker");
    p._on_sensor({false, true});
    QCOMPARE(p._sensor_labels[0]->text(), QStringLiteral("marker"));
    p._on_sensor({true, true, false, false});
    QVERIFY(p._sensor_labels[0]->styleSheet().contains(t.ERROR_COLOR));

    // The third flag belongs to address 602, shown as 10603. The fourth channel gets no flag and
    // is painted in the online colour.
    p._on_ai_alarm_status({false, false, true});
    QVERIFY(p._alarm_labels[2]->text().contains("ALARM") && p._alarm_labels[2]->text().contains("10603"));
    QVERIFY(p._alarm_labels[2]->styleSheet().contains(t.ERROR_COLOR));
    QVERIFY(p._alarm_labels[3]->styleSheet().contains(t.ONLINE_COLOR));
    p._alarm_labels[3]->setText("marker");
    p._on_ai_alarm_status({false, false, true});
    QCOMPARE(p._alarm_labels[3]->text(), QStringLiteral("marker"));
}

void TestAnalogInputPanel::latched_and_counters_are_cut_to_channels_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<QList<bool>>("bits");
    QTest::addColumn<QList<bool>>("latched");
    QTest::addColumn<QList<int>>("counters");
    QTest::addColumn<QList<int>>("stored");
    // What the dialogs hear: only what the answer carried.
    QTest::addColumn<QList<bool>>("heard_latched");
    QTest::addColumn<QList<int>>("heard_counted");
    // Six bits and five counters for four channels: what lies beyond the fourth is dropped from
    // the stored lists and from what listeners hear.
    QTest::newRow("long") << 4 << QList<bool>{1, 0, 1, 1, 1, 1} << QList<bool>{1, 0, 1, 1} << QList<int>{1, 2, 3, 4, 5}
                          << QList<int>{1, 2, 3, 4} << QList<bool>{1, 0, 1, 1} << QList<int>{1, 2, 3, 4};
    // One entry for four channels: the stored lists are padded with false and 0, but listeners get
    // just the one entry, so a padded 0 cannot pass for a counter that was read.
    QTest::newRow("short") << 4 << QList<bool>{1} << QList<bool>{1, 0, 0, 0} << QList<int>{7} << QList<int>{7, 0, 0, 0}
                           << QList<bool>{1} << QList<int>{7};
    // An empty answer still leaves a stored list of two entries, while listeners hear an empty
    // list.
    QTest::newRow("two channels") << 2 << QList<bool>{} << QList<bool>{0, 0} << QList<int>{7} << QList<int>{7, 0}
                                  << QList<bool>{} << QList<int>{7};
}

void TestAnalogInputPanel::latched_and_counters_are_cut_to_channels()
{
    QFETCH(int, channels);
    QFETCH(QList<bool>, bits);
    QFETCH(QList<bool>, latched);
    QFETCH(QList<int>, counters);
    QFETCH(QList<int>, stored);
    QFETCH(QList<bool>, heard_latched);
    QFETCH(QList<int>, heard_counted);
    AiPanel p(channels);
    QList<bool> heard_bits;
    QList<int> heard_counters;
    // The context object for both listeners. It is declared after the lists that the lambdas
    // capture by reference, so it is destroyed before them.
    QObject ctx;
    p.add_latched_status_listener(&ctx, [&](const QList<bool> &b) { heard_bits = b; });
    p.add_alarm_counters_listener(&ctx, [&](const QList<int> &c) { heard_counters = c; });
    p._on_ai_alarm_latched_status(bits);
    p._on_ai_alarm_counters(counters);
    // The panel's lists stay padded to the channels; a channel past the
    // answer's end is not shown as read.
    QCOMPARE(p.ai_alarm_latched_status, latched);
    QCOMPARE(heard_bits, heard_latched);
    QCOMPARE(p.ai_alarm_latched_read(), heard_latched);
    QCOMPARE(p.ai_alarm_counters, stored);
    QCOMPARE(heard_counters, heard_counted);
    QCOMPARE(p.ai_alarm_counters_read(), heard_counted);
}


// ---------------------------------------------------------------- requests

void TestAnalogInputPanel::requests_follow_link_state()
{
    AiPanel p;
    // Makes ten requests in a fixed order, so the list compared below also proves that each passes
    // through exactly once and none overtakes another.
    auto all = [&p] {
        p.request_holding_refresh();
        p.request_holding_write({1, 2, 3, 4});
        p.request_gain_refresh();
        p.request_gain_write({1, 1, 1, 1});
        p.request_alarm_config_refresh();
        p.request_ai_alarm_latched_status_refresh();
        p.request_ai_alarm_counter_refresh();
        p.request_ai_alarm_counter_reset(2);
        p.request_alarm_delay_refresh();
        p.request_alarm_delay_write({{1, 2}, {3, 4}, {5, 6}, {7, 8}});
    };
    // Without a link the requests vanish silently: nothing is recorded as sent, and the last check
    // of this test shows that no box appeared either.
    all();
    QVERIFY(p.sent.isEmpty());
    // The link state is set by hand instead of by attaching, so there is no worker. The requests
    // are recorded but nothing reaches the device.
    p.connected = true;
    p.client = client;
    all();
    QCOMPARE(p.sent, (QStringList{"read_holdings", "write_holdings", "read_gains", "write_gains", "read_alarm_config",
                                  "read_latched", "read_counters", "reset_counter 2", "read_alarm_delay",
                                  "write_alarm_delay 4"}));
    QVERIFY(recorded->seen.isEmpty());
}

// The mixin's own rule for an alarm or delay write: the block is read again
// 300 ms after the request, whatever becomes of the write, so a batch that
// failed part-way shows what the module holds; a success re-reads besides.
// A re-read due while the link is gone asks nothing, and two writes 100 ms
// apart each get their own re-read.
void TestAnalogInputPanel::alarm_write_reads_back_after_the_request_data()
{
    QTest::addColumn<bool>("delays");
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("read");
    QTest::addColumn<int>("op");
    // How many further reads of this block a successful result brings, on top of the timed one.
    QTest::addColumn<int>("reads_after_success");
    QTest::newRow("alarm configuration") << false << "write_alarm_config" << "read_alarm_config"
                                         << int(ai::OpWriteAlarmConfig) << 1;
    // The mixin's re-reads after a success leave the delays to the panel
    // that has them.
    QTest::newRow("alarm delays") << true << "write_alarm_delay 0" << "read_alarm_delay"
                                  << int(ai::OpWriteAlarmConfig) << 0;
}

void TestAnalogInputPanel::alarm_write_reads_back_after_the_request()
{
    QFETCH(bool, delays);
    QFETCH(QString, write);
    QFETCH(QString, read);
    QFETCH(int, op);
    QFETCH(int, reads_after_success);
    AiPanel p;
    p.connected = true;
    p.client = client;
    // Empty lists are enough, because without a worker nothing is written and only the order and
    // time of the requests matter.
    auto request = [&p, delays] {
        if (delays)
            p.request_alarm_delay_write({});
        else
            p.request_alarm_config_write({});
    };
    // Fires after any re-read the mixin started at the same moment.
    auto past_reread = [&p](bool *flag) {
        // Waits 50 ms longer than the re-read delay, so when the flag is set a re-read started
        // together with it must have come due.
        QTimer::singleShot(ai::ALARM_WRITE_REREAD_MS + 50, &p, [flag] { *flag = true; });
    };
    QCOMPARE(p.alarm_write_reread_ms(), 300);

    QElapsedTimer clock;
    // Started before the request, so the measured time can be longer than the real delay but not
    // shorter.
    clock.start();
    request();
    QCOMPARE(p.sent, QStringList{write});
    // Refused at once: the re-read comes all the same, at its time.
    p._on_ai_write_done(op, false, QStringLiteral("refused"));
    // The refusal itself triggers no read; the one awaited next comes from the timer.
    QCOMPARE(p.sent, QStringList{write});
    QTRY_COMPARE(p.sent.count(read), 1);
    // The bound is 290 and not 300, which leaves room for a timer that fires slightly early.
    QVERIFY2(clock.elapsed() >= 290, qPrintable(QString::number(clock.elapsed())));
    p._on_ai_write_done(op, true, QString());
    // Checked without waiting: the re-read after a success is requested inside _on_ai_write_done.
    QCOMPARE(p.sent.count(read), 1 + reads_after_success);

    // The link gone before the re-read is due: nothing is asked.
    p.sent.clear();
    bool past = false;
    request();
    past_reread(&past);
    // The link goes after the write was accepted but before its re-read is due, so the refusal has
    // to happen when the timer fires.
    p.connected = false;
    QTRY_VERIFY(past);
    QCOMPARE(p.sent, QStringList{write});

    // Two writes 100 ms apart: two re-reads, each 300 ms after its own write.
    p.connected = true;
    p.sent.clear();
    QList<qint64> read_at;
    // Notes the time of each re-read as it is requested, which the sent list alone cannot tell.
    p.on_sent = [&](const QString &what) {
        if (what == read)
            read_at.append(clock.elapsed());
    };
    clock.restart();
    request();
    QTest::qWait(100);
    // Taken just before the second request, so second + 290 is a lower bound for that request's
    // own re-read. If the second write merely restarted one shared timer, there would be one read
    // and the wait for two would time out.
    const qint64 second = clock.elapsed();
    request();
    QTRY_COMPARE(read_at.size(), 2);
    QVERIFY(read_at[0] >= 290);
    QVERIFY(read_at[1] >= second + 290);
    // The callback refers to read_at, which is destroyed before p, so it is removed while both
    // still exist.
    p.on_sent = {};
}

void TestAnalogInputPanel::write_results_are_routed_by_operation()
{
    AiPanel p;
    p.show();
    attach(&p);
    p._open_calibration_dialog();
    QVERIFY(p._calibration_dialog);
    // Stands for a calibration write of two parts, offsets and gains, whose answers are both
    // outstanding.
    p._calibration_dialog->_cal_write_pending = 2;
    // Drops the reads that attaching and opening the dialog may have asked for, so the list below
    // holds only what the alarm result causes.
    p.sent.clear();

    // An alarm write's answer does not count against the calibration batch,
    // and a success re-reads every block.
    p._on_ai_write_done(ai::OpWriteAlarmConfig, true, QString());
    QCOMPARE(p._calibration_dialog->_cal_write_pending, 2);
    QCOMPARE(p.sent, (QStringList{"read_holdings", "read_gains", "read_alarm_config", "read_counters", "read_latched"}));

    // Failures: shown by the visible calibration dialog, else in a box,
    // one for the whole batch once its last part has come.
    p._on_ai_write_done(ai::OpWriteGains, false, "device busy");
    QCOMPARE(p._calibration_dialog->_cal_write_pending, 1);
    QVERIFY(recorded->seen.isEmpty());
    // Closed between the two answers, so the failure has no visible dialog to appear in and must
    // go to a box.
    p._calibration_dialog->close();
    p._on_ai_write_done(ai::OpWriteOffsets, false, "device still busy");
    QCOMPARE(recorded->seen.size(), 1);
    QCOMPARE(recorded->seen[0].kind, BoxKind::Warning);
    // Both failure texts are joined with a space, so the first one is not lost although it came
    // while the dialog was still open.
    QCOMPARE(recorded->seen[0].text, QStringLiteral("device busy device still busy"));
    // A failed counter reset is not part of a calibration batch: it gets its own box at once, even
    // with an empty text.
    p._on_ai_write_done(ai::OpResetAlarmCounter, false, QString());
    QCOMPARE(recorded->seen.size(), 2);
    p.detach_client();
}

// ---------------------------------------------------------------- against the module

void TestAnalogInputPanel::live_image_reaches_labels()
{
    AiPanel p;
    attach(&p);
    // Values and flags come from different poll steps, so each is awaited separately.
    QTRY_COMPARE(texts(p._ai_labels), (QStringList{"12345", "-32768", "32767", "2"}));
    QTRY_COMPARE(p.sensor_open, (QList<bool>{false, true, false, false}));
    QVERIFY(p._sensor_labels[1]->styleSheet().contains(theme().ERROR_COLOR));
    QTRY_COMPARE(p.ai_alarm_active, (QList<bool>{false, false, true, false}));
    QVERIFY(p._alarm_labels[2]->text().contains("ALARM"));
    QVERIFY(p.online_calls > 0);

    // Nothing is requested here. The label has to change because a later poll brings flags that
    // differ from the last ones.
    dev->set_discrete(SENSOR_DI, {false, false, false, false});
    QTRY_VERIFY(p._sensor_labels[1]->styleSheet().contains(theme().ONLINE_COLOR));
    p.detach_client();
}

void TestAnalogInputPanel::data_type_dialog_switches_reading()
{
    AiPanel p;
    // No worker yet: the mode and captions change, nothing is sent.
    auto answer = [&p](bool pick_float, bool apply) {
        // Queued before the dialog is opened, because the opener returns only after the dialog has
        // been answered. The timer fires in the event loop that runs while the dialog is open,
        // finds the dialog and answers it.
        QTimer::singleShot(0, &p, [&p, pick_float, apply] {
            auto *d = p.findChild<DataTypeDialog *>();
            QVERIFY(d);
            // The dialog must start on the mode in use, so applying it untouched changes nothing.
            QCOMPARE(d->rb_float->isChecked(), p.is_float_mode);
            (pick_float ? d->rb_float : d->rb_int)->setChecked(true);
            apply ? d->_apply() : d->reject();
        });
    };
    answer(true, true);
    p._open_data_type();
    QVERIFY(p.is_float_mode);
    QVERIFY(p._ai_channel_labels[1]->text().contains("30023"));
    QVERIFY(p.sent.isEmpty());

    attach(&p);
    // The mode was chosen before the worker existed, so these float texts show that create_worker
    // passed it on. The checks that follow confirm that no request was sent for it.
    QTRY_COMPARE(texts(p._ai_labels), (QStringList{"4.50000", "12.2500", "-1.50000", "20.0000"}));

    // Rejected: nothing changes.
    answer(false, false);
    p._open_data_type();
    QVERIFY(p.is_float_mode);
    QVERIFY(p.sent.isEmpty());

    // Applied, even unchanged, hands the mode to the worker once.
    answer(true, true);
    p._open_data_type();
    QCOMPARE(p.sent, QStringList{"set_float_mode 1"});
    answer(false, true);
    p._open_data_type();
    QCOMPARE(p.sent.last(), QStringLiteral("set_float_mode 0"));
    QVERIFY(p._ai_channel_labels[1]->text().contains("30002"));
    // The queued mode change has reached the worker once the labels show the raw bank again.
    QTRY_COMPARE(texts(p._ai_labels), (QStringList{"12345", "-32768", "32767", "2"}));
    p.detach_client();
}

void TestAnalogInputPanel::openers_check_link_and_keep_one_dialog()
{
    AiPanel p;
    p._open_alarm_config_dialog();
    p._open_ai_latched_alarm_status_dialog();
    p._open_config_dialog();
    // Three openers, three boxes: each refusal is reported once.
    QCOMPARE(recorded->seen.size(), 3);
    // Every opener gives the panel's words for no link (as the digital
    // inputs' latched-input opener and the settings button do).
    QCOMPARE(p.link_state(), LinkState::NoLink);
    const LinkWords no_link = p.link_words_for(LinkState::NoLink, &p);
    for (const auto &b : recorded->seen) {
        QCOMPARE(b.kind, BoxKind::Warning);
        QCOMPARE(b.title, no_link.title);
        QCOMPARE(b.text, no_link.text);
    }
    QVERIFY(!p._alarm_config_dialog && !p._ai_alarm_status_dialog && !p._calibration_dialog);

    attach(&p);
    // Marks the link down by hand while the client stays attached, which separates this state from
    // having no link. It is answered with a critical box, where no link gives a warning.
    p._comm_down = true;
    recorded->seen.clear();
    p._open_gain_dialog();
    p._open_alarm_config_dialog();
    QCOMPARE(recorded->seen.size(), 2);
    // Connected with its link marked down: the panel's words for its state.
    const LinkWords down = p.refusal_words(&p);
    QVERIFY(!down.text.isEmpty());
    for (const auto &b : recorded->seen) {
        QCOMPARE(b.kind, BoxKind::Critical);
        QCOMPARE(b.title, down.title);
        QCOMPARE(b.text, down.text);
    }
    QVERIFY(!p._alarm_config_dialog && !p._calibration_dialog);

    p._comm_down = false;
    recorded->seen.clear();
    p.sent.clear();
    p._open_alarm_config_dialog();
    auto *first = p._alarm_config_dialog.data();
    QVERIFY(first && first->isVisible());
    p._open_alarm_config_dialog(); // still listening: no second read
    QCOMPARE(p._alarm_config_dialog.data(), first);
    QCOMPARE(p.sent.count("read_alarm_config"), 1);
    // Closing hides the dialog and stops it listening but keeps the object. Opening again
    // therefore returns the same pointer and has to read once more, since updates were missed
    // meanwhile.
    first->close();
    QVERIFY(!first->_connected);
    p._open_alarm_config_dialog();
    QCOMPARE(p._alarm_config_dialog.data(), first);
    QVERIFY(first->_connected && first->isVisible());
    QCOMPARE(p.sent.count("read_alarm_config"), 2);
    first->close();

    // A kept dialog is not raised while the link is down.
    p._comm_down = true;
    // The link is tested before a kept dialog is reused, so it stays hidden and a box appears
    // instead.
    p._open_alarm_config_dialog();
    QVERIFY(!first->isVisible());
    p._comm_down = false;

    // The general opener and the gain opener share one calibration dialog, so the second call
    // finds the first one's object.
    p._open_config_dialog();
    auto *cal = p._calibration_dialog.data();
    p._open_gain_dialog();
    QCOMPARE(p._calibration_dialog.data(), cal);
    cal->close();
    // The single box comes from the attempt with the link down; the openings that succeeded added
    // none.
    QVERIFY(recorded->seen.size() == 1 && recorded->seen[0].kind == BoxKind::Critical);
    p.detach_client();
}

void TestAnalogInputPanel::alarm_delay_dialog_shows_what_the_panel_reads()
{
    AiPanel p;
    p._open_alarm_delay_dialog();
    QCOMPARE(recorded->count(BoxKind::Warning), 1);
    QVERIFY(!p.alarm_delay_dialog());

    attach(&p);
    // Cleared after attaching, so the count below covers the dialog's own read alone.
    p.sent.clear();
    p._open_alarm_delay_dialog();
    AlarmDelayDialog *d = p.alarm_delay_dialog();
    QVERIFY(d && d->isVisible() && d->isModal());
    QCOMPARE(d->_on_edits.size(), N);  // one row per analog channel
    QCOMPARE(p.sent.count("read_alarm_delay"), 1);
    const QList<ChannelDelay> delays{{10, 20}, {0, 65535}, {3, 4}, {5, 6}};
    // Delivers the answer by hand. The second channel's 65535 checks that a delay is treated as
    // unsigned.
    p._on_alarm_delay(delays);
    QCOMPARE(p.alarm_delay_config.value_or(QList<ChannelDelay>()), delays);
    QCOMPARE(d->_on_edits[0]->text(), QStringLiteral("10"));
    QCOMPARE(d->_off_edits[1]->text(), QStringLiteral("65535"));
    d->_write_clicked();
    QVERIFY(p.sent.contains(QStringLiteral("write_alarm_delay %1").arg(N)));
    d->close();
    p.detach_client();
    // Detaching forgets the delays, so a later dialog cannot show those of the previous module.
    QVERIFY(!p.alarm_delay_config);
}

void TestAnalogInputPanel::calibration_opener_reports_build_failure()
{
    AiPanel p;
    p.with_offset_key = false;
    attach(&p);
    p._open_calibration_dialog();
    QVERIFY(!p._calibration_dialog);
    QCOMPARE(recorded->seen.size(), 1);
    QCOMPARE(recorded->seen[0].kind, BoxKind::Critical);
    // The box has to name the missing register key, which tells the panel's author what its map
    // lacks.
    QVERIFY(recorded->seen[0].text.contains(cm::REG_AI_OFFSET_START()));
    // With the key back the same panel opens the dialog, so the failed attempt must have left
    // nothing behind that blocks a second one.
    p.with_offset_key = true;
    p._open_calibration_dialog();
    QVERIFY(p._calibration_dialog && p._calibration_dialog->isVisible());
    p._calibration_dialog->close();
    p.detach_client();
}

void TestAnalogInputPanel::offset_dialog_reads_and_writes()
{
    AiPanel p;
    attach(&p);
    // Made directly, not through an opener, so the test holds the pointer and deletes it at the
    // end.
    auto *d = new OffsetConfigDialog(&p);
    QVERIFY(d->windowTitle().contains("40601") && d->windowTitle().contains("40604"));
    // Nothing is known before the module's offsets arrive.
    QCOMPARE(texts(d->_value_edits), QStringList(4, QString()));
    // No status line of its own: the line is hidden while it has nothing to say.
    QVERIFY(d->_status_lbl && d->_status_lbl->isHidden());

    // Before the module's offsets arrived, a write would put values nobody
    // read into the other channels: refused, naming every one of them at
    // once, and pointing to the dialog's Read button.
    type(d->_value_edits[1], "7");
    QCOMPARE(d->_write_clicked(), AiHostDialog::WriteOutcome::Refused);
    QCOMPARE(recorded->seen.size(), 1);
    for (const char *named : {"the offset of CH 1", "the offset of CH 3", "the offset of CH 4", "press Read"})
        QVERIFY2(recorded->seen[0].text.contains(named), qPrintable(recorded->seen[0].text));
    QVERIFY2(!recorded->seen[0].text.contains("CH 2"), qPrintable(recorded->seen[0].text));
    QVERIFY(p.sent.filter("write").isEmpty());
    // The module's offsets arrive; what the user typed in CH 2 stays.
    QTRY_COMPARE(texts(d->_value_edits), (QStringList{"0", "7", "5", "0"}));
    // The refusal stays readable in the status line after the values have arrived; the next write
    // that goes out clears it.
    QVERIFY(d->_status_lbl->text().contains("the offset of CH 1"));

    type(d->_value_edits[1], "-300");
    QCOMPARE(d->_write_clicked(), AiHostDialog::WriteOutcome::Sent);
    // The line says nothing of the write.
    QVERIFY(d->_status_lbl->isHidden());
    // Checks the module's registers first and the panel's copy after it. The second wait is met
    // only by a read after the write, since the panel held -12 for channel 2 before.
    QTRY_COMPARE(dev->holding(OFFSET_HR, 4), (QVector<quint16>{0, quint16(qint16(-300)), 5, 0}));
    QTRY_COMPARE(p.holding_offsets(), (QList<int>{0, -300, 5, 0})); // read back after the write

    // A failed write is reported in the panel's box, with the dialog shown
    // as with it closed.
    d->show();
    // The device answers with an exception until this is set back to 0. The write is still
    // reported as sent, because the refusal comes later as a result. The worker does not count
    // such answers as an outage, so the panel stays online.
    dev->set_exception(4);
    recorded->seen.clear();
    QCOMPARE(d->_write_clicked(), AiHostDialog::WriteOutcome::Sent);
    QTRY_COMPARE(recorded->seen.size(), 1);
    QCOMPARE(recorded->seen[0].kind, BoxKind::Warning);
    QCOMPARE(recorded->seen[0].title, ai::write_failed_title());
    d->close();
    // The dialog is closed but the write still goes out, and its failure is reported in the same
    // kind of box.
    d->_write_clicked();
    QTRY_COMPARE(recorded->seen.size(), 2);
    QCOMPARE(recorded->seen[1].title, ai::write_failed_title());
    dev->set_exception(0);

    // Closed: updates no longer reach it; reopened: one read.
    p._on_holdings({9, 9, 9, 9});
    QCOMPARE(d->_value_edits[0]->text(), QStringLiteral("0"));
    p.sent.clear();
    d->ensure_connected();
    // The second call finds the dialog already listening and must not ask for another read.
    d->ensure_connected();
    QCOMPARE(p.sent, QStringList{"read_holdings"});

    // Not connected: nothing is sent.
    p.detach_client();
    p.sent.clear();
    QCOMPARE(d->_write_clicked(), AiHostDialog::WriteOutcome::NotConnected);
    QVERIFY(p.sent.isEmpty());
    delete d;
}

void TestAnalogInputPanel::offset_and_gain_refusals_data()
{
    QTest::addColumn<bool>("gain");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("sent");
    // Surrounding blanks and a leading plus sign are accepted, as are both ends of the signed
    // 16-bit range. One step past either end, an empty field, a fraction and hex notation are
    // refused.
    QTest::newRow("offset blanks") << false << 0 << " 12 " << true;
    QTest::newRow("offset plus") << false << 1 << "+7" << true;
    QTest::newRow("offset min") << false << 2 << "-32768" << true;
    QTest::newRow("offset max") << false << 3 << "32767" << true;
    QTest::newRow("offset empty") << false << 0 << "" << false;
    QTest::newRow("offset too big") << false << 1 << "32768" << false;
    QTest::newRow("offset too small") << false << 2 << "-32769" << false;
    QTest::newRow("offset fraction") << false << 3 << "1.5" << false;
    QTest::newRow("offset hex") << false << 3 << "0x10" << false;
    // Gains are accepted from -99999 to 99999 inclusive, so 99999.01 is just outside. Exponent
    // notation is refused even where the number itself, 1000 for 1e3, would fit.
    QTest::newRow("gain max") << true << 0 << "99999.0" << true;
    QTest::newRow("gain min") << true << 1 << "-99999" << true;
    QTest::newRow("gain over") << true << 2 << "99999.01" << false;
    QTest::newRow("gain empty") << true << 0 << "" << false;
    QTest::newRow("gain minus") << true << 3 << "-" << false;
    QTest::newRow("gain exponent") << true << 3 << "1e3" << false;
}

void TestAnalogInputPanel::offset_and_gain_refusals()
{
    QFETCH(bool, gain);
    QFETCH(int, row);
    QFETCH(QString, text);
    QFETCH(bool, sent);
    AiPanel p;
    attach(&p);
    // Both branches are cast to the common base, since a conditional expression needs one type and
    // the two dialogs are different classes.
    ChannelValuesDialog *d = gain ? static_cast<ChannelValuesDialog *>(new GainConfigDialog(&p))
                                  : static_cast<ChannelValuesDialog *>(new OffsetConfigDialog(&p));
    // Waits until the module's values are known. Before that a write is refused because of the
    // unknown channels, and the row's text would not be what is tested.
    QTRY_VERIFY(gain ? p.current_gains().has_value() : p.current_offsets().has_value());
    const QStringList before = texts(d->_value_edits);
    // Set without the typed signal. The channel is already known here, so the outcome depends on
    // the text alone.
    d->_value_edits[row]->setText(text);
    p.sent.clear();
    const auto outcome = d->_write_clicked();
    QCOMPARE(outcome == AiHostDialog::WriteOutcome::Sent, sent);
    QCOMPARE(p.sent.size(), sent ? 1 : 0);
    if (!sent) {
        QCOMPARE(recorded->seen.size(), 1);
        QVERIFY(recorded->seen[0].text.contains(QStringLiteral("Channel %1").arg(row + 1)));
        QCOMPARE(d->_value_edits[row]->text(), text); // editors keep their text
        // A refusal must not reformat or clear the rows before the bad one either.
        QCOMPARE(texts(d->_value_edits).mid(0, row), before.mid(0, row));
    }
    delete d;
    p.detach_client();
}

void TestAnalogInputPanel::gain_dialog_unreadable_pair_and_write()
{
    // Each gain takes two registers, so channel 3 starts at GAIN_HR + 4.
    dev->set_holding(GAIN_HR + 4, {0x7F80, 0x7F80}); // channel 3: no float either way
    AiPanel p;
    attach(&p);
    p.show();
    auto *d = new GainConfigDialog(&p);
    QVERIFY(d->windowTitle().contains("40621") && d->windowTitle().contains("40628"));
    // The unreadable gain leaves its editor blank and the other three are filled as usual: one bad
    // pair does not spoil the list.
    QTRY_COMPARE(texts(d->_value_edits), (QStringList{"1.000000", "0.995000", "", "2.000000"}));
    QVERIFY(d->_value_edits[2]->placeholderText().contains("unreadable"));
    QVERIFY(std::isnan(p.gain_values()[2]));

    // The unreadable channel is never written back as a number nobody entered.
    type(d->_value_edits[0], "1.5");
    // A valid number, but set without the typed signal, so the channel still counts as unknown and
    // the write is refused.
    d->_value_edits[2]->setText("0");
    QCOMPARE(d->_write_clicked(), AiHostDialog::WriteOutcome::Refused);
    QVERIFY2(recorded->seen.last().text.contains("the gain of CH 3"), qPrintable(recorded->seen.last().text));
    QCOMPARE(dev->holding(GAIN_HR + 4, 2), (QVector<quint16>{0x7F80, 0x7F80}));

    // Typed by the user, it is written with the rest.
    type(d->_value_edits[0], "1.5");
    type(d->_value_edits[2], "0.75");
    QCOMPARE(d->_write_clicked(), AiHostDialog::WriteOutcome::Sent);
    // The write covers all eight registers, so the channels nobody touched must go out with the
    // module's own values, 0.995 and 2.0.
    QVector<quint16> expected;
    for (double v : {1.5, 0.995, 0.75, 2.0})
        expected += float_words(v);
    QTRY_COMPARE(dev->holding(GAIN_HR, 8), expected);
    QTRY_COMPARE(texts(d->_value_edits), (QStringList{"1.500000", "0.995000", "0.750000", "2.000000"}));

    // The calibration dialog's one-channel write builds on the other
    // channels' module values: an unreadable gain there refuses it too.
    dev->set_holding(GAIN_HR + 4, {0x7F80, 0x7F80});
    p.request_gain_refresh();
    QTRY_VERIFY(std::isnan(p.gain_values().value(2)));
    p._open_calibration_dialog();
    // Channel 1 itself is fine. The refusal comes from channel 3, whose gain would have to be sent
    // along with it.
    QCOMPARE(p._calibration_dialog->_write_channel(0), CalibrationConfigDialog::WriteOutcome::Refused);
    QCOMPARE(p._calibration_dialog->_gain_edits[2]->text(), QString());
    p._calibration_dialog->close();
    // Leaves time for a write sent by mistake to reach the module before its registers are
    // compared.
    QTest::qWait(100);
    QCOMPARE(dev->holding(GAIN_HR + 4, 2), (QVector<quint16>{0x7F80, 0x7F80}));

    // The editor being typed in keeps what is typed; the channels a short
    // list does not carry keep what the module gave before.
    d->show();
    d->activateWindow();
    d->_value_edits[1]->setFocus();
    QTRY_VERIFY(d->_value_edits[1]->hasFocus());
    d->_value_edits[1]->clear();
    // Real key events, so the editor has the focus and its text counts as typed, as it would for a
    // user.
    QTest::keyClicks(d->_value_edits[1], "3.2");
    // The list carries channels 1 and 2 only. Channel 1 takes the 5, channel 2 has the focus and
    // keeps "3.2".
    p._on_gains({5, 5});
    QCOMPARE(texts(d->_value_edits).mid(0, 2), (QStringList{"5.000000", "3.2"}));
    QCOMPARE(d->_value_edits[3]->text(), QStringLiteral("2.000000"));
    // Channel 3 last came as a pair that is no number: what it showed before
    // is no longer the module's, and a short list does not bring it back.
    QCOMPARE(d->_value_edits[2]->text(), QString());
    d->close();
    delete d;
    p.detach_client();
}

void TestAnalogInputPanel::alarm_dialog_reads_writes_and_refuses()
{
    AiPanel p;
    attach(&p);
    p._open_alarm_config_dialog();
    AlarmConfigDialog *d = p._alarm_config_dialog;
    QVERIFY(d && d->isModal());
    // Once the maxima have arrived the remaining columns can be compared without waiting, because
    // one configuration list fills them all.
    QTRY_COMPARE(texts(d->_max_edits), (QStringList{"0", "500", "900", "120"}));
    QCOMPARE(texts(d->_min_edits), (QStringList{"0", "-100", "40", "0"}));
    QCOMPARE(d->_mode_combos[3]->currentData().toInt(), 4);
    QCOMPARE(d->_output_combos[2]->currentData().toInt(), 3);

    // A mode or output no entry offers leaves no entry chosen (never the
    // one shown before, which Write would send); the limits still apply. A
    // short list changes no channel it does not carry: those keep what the
    // module gave before.
    p._on_alarm_config({{7, 1, 2, 9}, {2, 3, 4, 2}});
    QCOMPARE(d->_mode_combos[0]->currentIndex(), -1);
    QCOMPARE(d->_output_combos[0]->currentIndex(), -1);
    QCOMPARE(d->_min_edits[0]->text(), QStringLiteral("1"));
    QCOMPARE(d->_mode_combos[1]->currentData().toInt(), 2);
    QCOMPARE(d->_max_edits[3]->text(), QStringLiteral("120"));
    QCOMPARE(d->_mode_combos[3]->currentData().toInt(), 4);
    p._on_alarm_config({});
    QCOMPARE(d->_min_edits[0]->text(), QStringLiteral("1")); // empty list: nothing changes

    // Write names the first field left unknown and sends nothing.
    p.sent.clear();
    QCOMPARE(d->_write_clicked(), AiHostDialog::WriteOutcome::Refused);
    QVERIFY2(recorded->seen.last().text.contains("the alarm mode of CH 1"), qPrintable(recorded->seen.last().text));
    QVERIFY(d->_status_lbl->text().contains("the alarm mode of CH 1"));
    QVERIFY(p.sent.filter("write").isEmpty());
    // Chosen by the user, that mode goes out as chosen: the next unknown
    // field is named.
    d->_mode_combos[0]->setCurrentIndex(1);
    // QComboBox emits activated for a choice by the user but not for setCurrentIndex, so the test
    // emits it to mark the mode as chosen.
    Q_EMIT d->_mode_combos[0]->activated(1);
    QCOMPARE(d->_write_clicked(), AiHostDialog::WriteOutcome::Refused);
    QVERIFY2(recorded->seen.last().text.contains("the output of CH 1"), qPrintable(recorded->seen.last().text));
    // Read again: every field holds the module's value.
    d->findChildren<QPushButton *>().first()->click();
    QTRY_COMPARE(texts(d->_max_edits), (QStringList{"0", "500", "900", "120"}));
    QCOMPARE(d->_mode_combos[0]->currentData().toInt(), 0);

    // Bad limits: the first bad channel is named and nothing is written.
    recorded->seen.clear();
    d->_min_edits[2]->setText("-");
    QCOMPARE(d->_write_clicked(), AiHostDialog::WriteOutcome::Refused);
    QVERIFY(recorded->seen.last().text.contains("Channel 3"));
    // Past the shared dialog's entry range, though the register would hold it.
    d->_min_edits[2]->setText("32001");
    QCOMPARE(d->_write_clicked(), AiHostDialog::WriteOutcome::Refused);
    QVERIFY(recorded->seen.last().text.contains("Channel 3"));
    QVERIFY(recorded->seen.last().text.contains("-32000 to 32000"));
    // After two refusals the module must still hold the minima it started with.
    QCOMPARE(dev->holding(MIN_HR, 4), (QVector<quint16>{0, quint16(qint16(-100)), 40, 0}));

    // A good write: empty limit is 0, blanks are trimmed, min above max goes as typed.
    d->_min_edits[2]->setText(" 15 ");
    d->_max_edits[0]->setText("");
    d->_min_edits[3]->setText("300");
    // Set without the activated signal: the read before made this mode known, so a plain change of
    // index is sent as it stands.
    d->_mode_combos[0]->setCurrentIndex(3);
    d->_output_combos[0]->setCurrentIndex(2);
    p.sent.clear();
    QCOMPARE(d->_write_clicked(), AiHostDialog::WriteOutcome::Sent);
    // No line while the batch runs: the read-back rows tell the outcome.
    QVERIFY(d->_status_lbl->isHidden());
    // Channel 3 shows the trimmed 15. Channel 4 shows 300 although its maximum is 120, because the
    // dialog does not compare the two limits.
    QTRY_COMPARE(dev->holding(MIN_HR, 4), (QVector<quint16>{0, quint16(qint16(-100)), 15, 300}));
    QCOMPARE(dev->holding(MODE_HR, 4), (QVector<quint16>{3, 1, 2, 4}));
    QCOMPARE(dev->holding(OUT_HR, 4), (QVector<quint16>{2, 1, 3, 4}));
    // The line tells no result of its own.
    QTRY_COMPARE(d->_status_lbl->text(), QString());
    // Twice: 300 ms after the request, and from the write's result.
    QTRY_COMPARE(p.sent.count("read_alarm_config"), 2);

    // Closed: configurations no longer change it.
    d->close();
    p._on_alarm_config({{1, 11, 22, 0}});
    // The list delivered after closing carried 11 for this field, so the old 0 proves that the
    // dialog no longer listens.
    QCOMPARE(d->_min_edits[0]->text(), QStringLiteral("0"));
    p.detach_client();
}

void TestAnalogInputPanel::latched_dialog_shows_resets_and_polls_counters()
{
    QList<QPair<int, int>> requests;
    std::mutex m;
    dev->set_request_hook([&](int fc, int addr) {
        // The hook and the counting lambda can run at the same time, the hook while the device
        // serves a request and the lambda in the test, so both take the lock before touching the
        // list.
        std::lock_guard<std::mutex> lock(m);
        requests.append({fc, addr});
    });
    auto count = [&](int fc, int addr) {
        std::lock_guard<std::mutex> lock(m);
        return int(requests.count({fc, addr}));
    };
    AiPanel p;
    attach(&p);
    p._open_ai_latched_alarm_status_dialog();
    AiLatchedAlarmStatusDialog *d = p._ai_alarm_status_dialog;
    QVERIFY(d);
    QCOMPARE(d->width(), 700);
    QVERIFY(d->windowTitle().contains("10641") && d->windowTitle().contains("30604"));
    // Counter i has reference 30601 + i, from the zero-based address 600. The fourth must read
    // 65535.
    QTRY_COMPARE(texts(d->_counter_labels),
                 (QStringList{"IR 30601: 3", "IR 30602: 0", "IR 30603: 7", "IR 30604: 65535"}));
    QTRY_COMPARE(d->_status_labels[0]->text(), QStringLiteral("LATCHED"));
    QCOMPARE(d->_status_labels[1]->text(), QStringLiteral("Not latched"));
    // Channel 4 is latched but shows the online colour: the colour follows the present state, in
    // which only channel 3 is in alarm, and not the latch.
    QVERIFY(d->_status_labels[3]->styleSheet().contains(theme().ONLINE_COLOR));

    // Counters are read every second while open.
    const int reads = count(4, COUNTER_IR);
    QTRY_VERIFY_WITH_TIMEOUT(count(4, COUNTER_IR) >= reads + 2, 4000);

    // Reset of row 3 pulses coil 603 (address 602) and reads the counters back.
    const auto buttons = d->findChildren<QPushButton *>("aiAlarmCounterReset");
    QCOMPARE(buttons.size(), 4);
    QVERIFY(buttons[2]->text().contains("603"));
    // The test clears the register itself before the click, so the read after the reset has a new
    // value to show.
    dev->set_input(COUNTER_IR + 2, {0});
    buttons[2]->click();
    // Function code 5 writes a single coil. Two writes make up the pulse, and the coil must be off
    // at the end.
    QTRY_COMPARE(count(5, RESET_COIL + 2), 2);
    QCOMPARE(dev->coils(RESET_COIL + 2, 1), QVector<bool>{false});
    QTRY_COMPARE(d->_counter_labels[2]->text(), QStringLiteral("IR 30603: 0"));

    // Closed: the timer stops and updates no longer reach it.
    d->close();
    QVERIFY(!d->_counter_timer->isActive());
    // The panel stores these counters while the closed dialog keeps its old text. Reopening then
    // shows them straight away, before the new read has answered.
    p._on_ai_alarm_counters({1, 1, 1, 1});
    QCOMPARE(d->_counter_labels[0]->text(), QStringLiteral("IR 30601: 3"));
    // Reopened: the panel's latest lists at once, one read of each, timer on.
    p.sent.clear();
    p._open_ai_latched_alarm_status_dialog();
    QCOMPARE(d->_counter_labels[0]->text(), QStringLiteral("IR 30601: 1"));
    QCOMPARE(p.sent, (QStringList{"read_latched", "read_counters"}));
    QVERIFY(d->_counter_timer->isActive());
    d->close();

    // Not connected: a reset asks for nothing.
    p.detach_client();
    p.sent.clear();
    // Called directly because the method itself must refuse without a link, whatever state its
    // button is in.
    d->_reset_one(1);
    // Gives a delayed request time to appear before the list is checked for being empty.
    QTest::qWait(300);
    QVERIFY(p.sent.isEmpty());
    // The hook captures the local list and mutex, while the device lives on until cleanup, so it
    // has to be removed before this function returns.
    dev->set_request_hook({});
}

// Supplies main with an application object, which the widgets need. The moc output is included
// after it because the classes with Q_OBJECT are defined in this source file and not in a header.
QTEST_MAIN(TestAnalogInputPanel)
#include "test_analog_input_panel.moc"
