// A scan of the unit whose panel is on screen, with a dialog open that reads
// its block when the panel takes a module: the rescan is one change of
// module, and the dialog reads its block at most once for it, on top of
// what the panel reads at its own attach. Counted at the module's stand-in
// in the running main window: the reads of the dialog's block by a rescan
// with the dialog open, against a rescan without it and against the reads
// the dialog made when it opened.

#include "refused_read_dialogs.h"

#include "panels/common/class_com_mgr.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/common/digital_input_module_panel.h"
#include "panels/common/digital_input_panel.h"
#include "panels/common/output_module_panel.h"
#include "panels/common/panel_common.h"
#include "panels/analog_out/ao_common_panel.h"
#include "panels/loadcell/panel_1ld.h"
#include "panels/sensor/panel_qor_vek1.h"
#include "panels/sensor/panel_qor_vek1_map.h"
#include "panels/uio/panel_uio444.h"
#include "recorded_boxes.h"
#include "worker_drain.h"

#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>

using namespace orlune;
using namespace orlune::test;
using namespace orlune::test::refused;

namespace {

constexpr int FC_DISCRETE = 2, FC_HOLDING = 3, FC_INPUT = 4;

// A read of a dialog's block: function code, start address and the least
// count that makes it the block's read (the settings dialog reads HR 100
// with the words after it; the address tick reads HR 100 alone).
struct Block {
    QString name;
    int function = FC_HOLDING;
    int address = 0;
    int least_count = 1;
};

// Every read the stand-in sees, with its count.
class CountedLog {
public:
    void watch(LoopbackDevice &dev)
    {
        std::weak_ptr<State> weak = _state;
        dev.set_request_count_hook([weak](int function, int address, int count) {
            if (auto s = weak.lock()) {
                std::lock_guard<std::mutex> lock(s->mutex);
                s->reads.append({QString(), function, address, count});
            }
        });
    }
    int reads_of(const Block &block) const
    {
        std::lock_guard<std::mutex> lock(_state->mutex);
        int n = 0;
        for (const Block &r : _state->reads)
            n += r.function == block.function && r.address == block.address && r.least_count >= block.least_count;
        return n;
    }
    QList<int> reads_of(const QList<Block> &blocks) const
    {
        QList<int> n;
        for (const Block &b : blocks)
            n.append(reads_of(b));
        return n;
    }

private:
    struct State {
        std::mutex mutex;
        QList<Block> reads;  // least_count holds the read's count
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};

QList<int> minus(const QList<int> &after, const QList<int> &before)
{
    QList<int> d;
    for (int i = 0; i < after.size(); ++i)
        d.append(after.at(i) - before.value(i));
    return d;
}

struct RescanRow {
    int uid = 0;
    int hw_version = 0;
    // The panel's polls rest while the dialog is open: its worker's queue,
    // not its polls, tells when the reads are through.
    bool polls_rest = false;
    // The dialog's blocks, each counted.
    QList<Block> blocks;
    // Opens the dialog (or the dialogs) the way the panel's buttons do.
    std::function<void(Run &)> open;
};

QList<QDialog *> open_dialogs(Run &run)
{
    QList<QDialog *> shown;
    for (QDialog *d : run.panel->findChildren<QDialog *>())
        if (d->isVisible())
            shown.append(d);
    return shown;
}

// Lets what an action set off reach the stand-in: the zero-delay steps of
// the event loop, the panel worker's queue, and (where the panel polls) a
// few polls of its values, until a round adds no read of the blocks.
void settle(Run &run, const CountedLog &log, const RescanRow &row, bool polls)
{
    for (int round = 0; round < 20; ++round) {
        const QList<int> seen = log.reads_of(row.blocks);
        for (int pass = 0; pass < 2; ++pass) {
            QCoreApplication::processEvents();
            if (QObject *worker = run.panel->worker())
                QVERIFY(drain_worker(worker, 8000));
        }
        if (polls) {
            const int requests = run.log.total();
            QVERIFY2(QTest::qWaitFor([&] { return run.log.total() >= requests + 3; }, 8000), "the panel polls");
        }
        if (round > 0 && log.reads_of(row.blocks) == seen)
            return;
    }
    QFAIL("the reads of the dialog's block never came to an end");
}

void rescan(Run &run)
{
    MainWindow &w = *run.rig->window;
    // The scan goes on from the event loop after the call returns: the
    // panel it leaves is known once it has ended.
    QVERIFY2(orlune::test::scan_and_wait(w), "the rescan ends");
    QVERIFY2(w._active_panel.data() == run.panel, "the rescan keeps the panel");
}

QString counts_text(const RescanRow &row, const QList<int> &plain, const QList<int> &opened,
                    const QList<int> &with_dialog)
{
    QStringList parts;
    for (int i = 0; i < row.blocks.size(); ++i)
        parts.append(QStringLiteral("%1: %2 with the dialog open, %3 without it, %4 at its opening")
                         .arg(row.blocks.at(i).name)
                         .arg(with_dialog.value(i))
                         .arg(plain.value(i))
                         .arg(opened.value(i)));
    return parts.join(QStringLiteral("; "));
}

// ------------------------------------------------ the dialogs

const Block OFFSETS{QStringLiteral("HR 600 (offsets)"), FC_HOLDING, 600};
const Block GAINS{QStringLiteral("HR 620 (gains)"), FC_HOLDING, 620};
const Block ALARM_MODES{QStringLiteral("HR 660 (alarm modes)"), FC_HOLDING, 660};
const Block DELAYS{QStringLiteral("HR 400 (ON delays)"), FC_HOLDING, 400};
const Block SETTINGS{QStringLiteral("HR 100-102 (communication settings)"), FC_HOLDING,
                     comm_settings::REG_DEVICE_ADDRESS, 3};
const Block LOADCELL_MODE{QStringLiteral("HR 730 (load cell mode)"), FC_HOLDING, ld1::LOADCELL_MODE_ADDR};

std::function<void(Run &)> opens(std::initializer_list<Dialog> dialogs)
{
    const QList<Dialog> list(dialogs);
    return [list](Run &run) {
        for (Dialog d : list)
            open_dialog(run, d);
    };
}

void open_settings(Run &run)
{
    auto *panel = dynamic_cast<PanelStatusBase *>(run.panel);
    QVERIFY(panel);
    QVERIFY(panel->_show_baud_parity_dialog());
}

void open_relay_delays(Run &run)
{
    if (auto *p = dynamic_cast<OutputModulePanel<DigitalPanelBase> *>(run.panel))
        p->_open_relay_delay_dialog();
    else if (auto *q = dynamic_cast<OutputModulePanel<DigitalInputModulePanel> *>(run.panel))
        q->_open_relay_delay_dialog();
    auto *host = dynamic_cast<AlarmDelayHost *>(run.panel);
    QVERIFY2(host && host->alarm_delay_dialog(), "the delay dialog is open");
}

void open_alarm_delays(Run &run)
{
    auto *inputs = dynamic_cast<analog_input_panel *>(run.panel);
    QVERIFY(inputs);
    inputs->_open_alarm_delay_dialog();
    auto *host = dynamic_cast<AlarmDelayHost *>(run.panel);
    QVERIFY2(host && host->alarm_delay_dialog(), "the delay dialog is open");
}

void open_loadcell_mode(Run &run)
{
    auto *p = qobject_cast<Ch1ldPanel *>(run.panel);
    QVERIFY(p);
    p->_open_loadcell_mode_dialog();
}

// The modules whose inputs open the shared alarm and calibration dialogs,
// and whether their polls rest while one is open.
struct Inputs {
    const char *name;
    int uid;
    bool polls_rest;
};
const Inputs INPUT_MODULES[] = {
    {"0-10 V", 10, false},           {"4-20 mA", 9, false},       {"universal", 18, true},
    {"8-channel 4-20 mA", 19, false}, {"300 mA inputs", 25, true}, {"2AI V/I", 20, true},
    {"8-channel V/I", 24, false},     {"Qor 4AI 4-20 mA", 26, false}, {"Qor 4AI 0-10 V", 27, false},
};

// The modules whose settings dialog a row opens: each panel of the
// registry that has one.
struct Module {
    const char *name;
    int uid;
};
const Module SETTINGS_MODULES[] = {
    {"24DI/24DO", 1}, {"48DI", 2},        {"24DI", 3},        {"24DO", 4},       {"12DI/12DO", 5},
    {"4DI/4DO", 6},   {"8DI", 7},         {"8DO", 8},         {"4AI 4-20 mA", 9}, {"4AI 0-10 V", 10},
    {"2AO", 11},      {"Qor Vek1", 13},   {"2DI", 14},        {"2DO", 15},       {"14RO", 16},
    {"universal", 18}, {"8AI 4-20 mA", 19}, {"2AI V/I", 20},  {"load cell", 22}, {"4AO", 23},
    {"8AI V/I", 24},  {"1AO 300 mA", 25}, {"Qor 4AI 4-20 mA", 26}, {"Qor 4AI 0-10 V", 27}, {"4DI/4DO PNP", 29},
};

// ------------------------------------------------ writes pressed before a scan

constexpr int FC_WRITE_COIL = 5, FC_WRITE_REGISTER = 6, FC_WRITE_REGISTERS = 16;

// Every request the stand-in sees, in order, with the value of a single
// write (the count of a read).
class OrderedLog {
public:
    struct Seen {
        int function = 0;
        int address = 0;
        int value = 0;
    };
    void watch(LoopbackDevice &dev)
    {
        std::weak_ptr<State> weak = _state;
        dev.set_request_count_hook([weak](int function, int address, int value) {
            if (auto s = weak.lock()) {
                std::lock_guard<std::mutex> lock(s->mutex);
                s->seen.append({function, address, value});
            }
        });
    }
    QList<Seen> all() const
    {
        std::lock_guard<std::mutex> lock(_state->mutex);
        return _state->seen;
    }

private:
    struct State {
        std::mutex mutex;
        QList<Seen> seen;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};

bool is_write(int function) { return function == FC_WRITE_COIL || function == FC_WRITE_REGISTER || function == FC_WRITE_REGISTERS; }
bool is_identification(const OrderedLog::Seen &r) { return r.function == FC_INPUT && r.address == 1000; }

// A write the user presses on the panel, and the writes it must put on the
// wire: function code, address and (for a coil) the value, in order.
struct PressedWriteRow {
    int uid = 0;
    int reply_ms = 0;
    std::function<void(Run &)> press;
    QList<OrderedLog::Seen> writes;
    // Another module chosen by hand (its registry key) instead of a scan.
    QString chosen;
    // The read the panel taken afterwards polls with (function, address).
    Block poll;
    // The scan is pressed at once, while the press still waits behind the
    // worker's step: nothing of it has gone out yet.
    bool at_once = false;
};

QDialog *open_and_read(Run &run, const std::function<void(Run &)> &open)
{
    open(run);
    if (QObject *worker = run.panel->worker())
        drain_worker(worker, 8000);
    QCoreApplication::processEvents();
    const QList<QDialog *> shown = open_dialogs(run);
    return shown.isEmpty() ? nullptr : shown.first();
}

void click_named(QDialog *dialog, const QString &text)
{
    QVERIFY2(dialog, "the dialog is open");
    for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
        if (b->isVisibleTo(dialog) && b->text() == text) {
            QVERIFY2(b->isEnabled(), qPrintable(text + QStringLiteral(" can be pressed")));
            b->click();
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("the dialog has no ") + text));
}

// "Write all channels" in the calibration dialog, then the dialog closed.
void write_all_channels(Run &run)
{
    QDialog *dialog = open_and_read(run, opens({Dialog::Offsets}));
    click_named(dialog, QStringLiteral("Write all channels"));
    if (dialog)
        dialog->reject();
}

// "Write all" in the relay delay dialog, then the dialog closed.
void write_all_delays(Run &run)
{
    QDialog *dialog = open_and_read(run, open_relay_delays);
    click_named(dialog, QStringLiteral("Write all"));
    if (dialog)
        dialog->reject();
}

void reset_latch_1(Run &run)
{
    auto *inputs = dynamic_cast<digital_input_panel *>(run.panel);
    QVERIFY(inputs);
    inputs->request_latch_reset(0);
}

void press_tare(Run &run)
{
    auto *panel = qobject_cast<Ch1ldPanel *>(run.panel);
    QVERIFY(panel);
    panel->request_tare();
}

void press_relay_1(Run &run)
{
    auto *panel = qobject_cast<Uio444_20maPanel *>(run.panel);
    QVERIFY(panel && !panel->_relay_buttons.isEmpty());
    QVERIFY2(QTest::qWaitFor([&] { return panel->_relay_buttons.first()->isEnabled(); }, 15000), "relay 1 can be switched");
    panel->_relay_buttons.first()->click();
}

void press_setpoint_1(Run &run)
{
    auto *panel = qobject_cast<AnalogOutputPanel *>(run.panel);
    QVERIFY(panel && !panel->ao_widgets.isEmpty());
    const AoChannelWidgets &row = panel->ao_widgets.first();
    QVERIFY(row.setpoint_edit && row.write_button);
    row.setpoint_edit->setText(QStringLiteral("7000"));
    QVERIFY2(QTest::qWaitFor([&] { return row.write_button->isEnabled(); }, 8000), "the Write can be pressed");
    row.write_button->click();
}

void press_sensor_type(Run &run)
{
    auto *panel = qobject_cast<QorVek1Panel *>(run.panel);
    QVERIFY(panel);
    Q_EMIT panel->_sig_set_sensor_type(qor_vek1::SENSOR_TYPE_MIN + 1);
}

QList<OrderedLog::Seen> registers(int from, int count)
{
    QList<OrderedLog::Seen> w;
    for (int a = from; a < from + count; ++a)
        w.append({FC_WRITE_REGISTER, a, -1});
    return w;
}

// ON1, OFF1, ON2, OFF2, ...: the delays of each output in turn.
QList<OrderedLog::Seen> delay_pairs(int outputs)
{
    QList<OrderedLog::Seen> w;
    for (int i = 0; i < outputs; ++i)
        w << OrderedLog::Seen{FC_WRITE_REGISTER, 400 + i, -1} << OrderedLog::Seen{FC_WRITE_REGISTER, 450 + i, -1};
    return w;
}

QString seen_text(const QList<OrderedLog::Seen> &seen)
{
    QStringList parts;
    for (const OrderedLog::Seen &r : seen)
        parts.append(QStringLiteral("%1:%2").arg(r.function).arg(r.address));
    return parts.join(QLatin1Char(' '));
}

} // namespace

Q_DECLARE_METATYPE(RescanRow)
Q_DECLARE_METATYPE(PressedWriteRow)

class TestRescanReads : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void a_rescan_reads_an_open_dialogs_block_once_data()
    {
        QTest::addColumn<RescanRow>("row");
        const auto add = [](const QString &name, const RescanRow &row) { QTest::newRow(qPrintable(name)) << row; };
        for (const Inputs &m : INPUT_MODULES) {
            const QString module = QString::fromLatin1(m.name);
            RescanRow row;
            row.uid = m.uid;
            row.polls_rest = m.polls_rest;
            row.blocks = {OFFSETS, GAINS};
            row.open = opens({Dialog::Offsets});
            add(module + QStringLiteral(" calibration"), row);
            row.blocks = {ALARM_MODES};
            row.open = opens({Dialog::AlarmSettings});
            add(module + QStringLiteral(" alarm settings"), row);
        }
        {
            // Both at once: each block once more, not once per dialog.
            RescanRow row;
            row.uid = 10;
            row.blocks = {OFFSETS, ALARM_MODES};
            row.open = opens({Dialog::Offsets, Dialog::AlarmSettings});
            add(QStringLiteral("0-10 V calibration and alarm settings"), row);
        }

        // The delay dialogs that stay open across a detach (the other
        // panels close theirs when they let go of the module).
        add(QStringLiteral("4DI/4DO relay delays"), RescanRow{6, 0, false, {DELAYS}, open_relay_delays});
        add(QStringLiteral("24DI/24DO relay delays"), RescanRow{1, 0, false, {DELAYS}, open_relay_delays});
        add(QStringLiteral("universal alarm delays"), RescanRow{18, 0, true, {DELAYS}, open_alarm_delays});

        // The load cell's dialogs.
        add(QStringLiteral("load cell gain"), RescanRow{22, 0, false, {GAINS}, opens({Dialog::LoadcellGain})});
        add(QStringLiteral("load cell alarm settings"),
            RescanRow{22, 0, false, {ALARM_MODES}, opens({Dialog::LoadcellAlarm})});
        add(QStringLiteral("load cell mode"), RescanRow{22, 0, true, {LOADCELL_MODE}, open_loadcell_mode});

        // The communication settings dialog of every panel; its polls rest
        // while it is open, and it reads in the GUI thread.
        for (const Module &m : SETTINGS_MODULES)
            add(QString::fromLatin1(m.name) + QStringLiteral(" communication settings"),
                RescanRow{m.uid, 0, true, {SETTINGS}, open_settings});
    }
    void a_rescan_reads_an_open_dialogs_block_once()
    {
        QFETCH(RescanRow, row);
        CountedLog log;
        auto run = open_run(row.uid, row.hw_version, {0, -1}, [&log](LoopbackDevice &dev) { log.watch(dev); });
        QVERIFY(run);
        QVERIFY2(QTest::qWaitFor([&] { return run->log.total() >= 3; }, 8000), "the panel polls");
        settle(*run, log, row, true);
        if (QTest::currentTestFailed())
            return;
        // A box a read raises is answered, not shown.
        RecordedBoxes boxes;

        // What the panel's own attach reads of the blocks.
        QList<int> before = log.reads_of(row.blocks);
        rescan(*run);
        settle(*run, log, row, true);
        if (QTest::currentTestFailed())
            return;
        const QList<int> plain = minus(log.reads_of(row.blocks), before);

        // What one read of the dialog's is.
        before = log.reads_of(row.blocks);
        row.open(*run);
        if (QTest::currentTestFailed())
            return;
        settle(*run, log, row, !row.polls_rest);
        if (QTest::currentTestFailed())
            return;
        const QList<int> opened = minus(log.reads_of(row.blocks), before);
        const int shown = open_dialogs(*run).size();
        QVERIFY2(shown > 0, "the dialog is open");
        for (int i = 0; i < row.blocks.size(); ++i)
            QVERIFY2(opened.at(i) > 0, qPrintable(QStringLiteral("the dialog reads %1 when it opens").arg(row.blocks.at(i).name)));

        before = log.reads_of(row.blocks);
        rescan(*run);
        settle(*run, log, row, !row.polls_rest);
        if (QTest::currentTestFailed())
            return;
        const QList<int> with_dialog = minus(log.reads_of(row.blocks), before);
        QCOMPARE(open_dialogs(*run).size(), shown);
        const QString counts = counts_text(row, plain, opened, with_dialog);
        qInfo().noquote() << counts;
        for (int i = 0; i < row.blocks.size(); ++i)
            QVERIFY2(with_dialog.at(i) <= plain.at(i) + opened.at(i), qPrintable(counts));
    }

    // A write pressed on the panel shortly before a scan or another module
    // chosen by hand goes out whole before the scan's first read: every
    // register of a calibration (offsets and gains), both writes of a
    // reset, all of a delay list; nothing of it is told as not sent, and
    // the panel taken afterwards polls at once.
    void a_write_pressed_before_a_scan_goes_out_whole_data()
    {
        QTest::addColumn<PressedWriteRow>("row");
        const auto calibration = [](int channels) { return registers(600, channels) + registers(620, 2 * channels); };
        const QList<OrderedLog::Seen> latch_reset{{FC_WRITE_COIL, 250, 0xFF00}, {FC_WRITE_COIL, 250, 0}};
        const Block inputs_2di{QStringLiteral("2DI inputs"), FC_DISCRETE, 0};
        const Block ai_values{QStringLiteral("4AI values"), FC_INPUT, 0};
        QTest::newRow("4AI 4-20 mA Write all channels, then Scan")
            << PressedWriteRow{9, 150, write_all_channels, calibration(4), {}, ai_values};
        QTest::newRow("4AI 4-20 mA Write all channels, then the 2DI chosen by hand")
            << PressedWriteRow{9, 150, write_all_channels, calibration(4), QStringLiteral("2di"), inputs_2di};
        QTest::newRow("8AI V/I Write all channels, then Scan")
            << PressedWriteRow{24, 60, write_all_channels, calibration(8), {}, ai_values};
        QTest::newRow("2DI latch reset, then Scan")
            << PressedWriteRow{14, 150, reset_latch_1, latch_reset, {}, inputs_2di};
        QTest::newRow("2DI latch reset, then the 8DI chosen by hand")
            << PressedWriteRow{14, 150, reset_latch_1, latch_reset, QStringLiteral("8di"),
                               {QStringLiteral("8DI inputs"), FC_DISCRETE, 0}};
        QTest::newRow("24DI/24DO delay Write all, then Scan")
            << PressedWriteRow{1, 40, write_all_delays, delay_pairs(24), {}, {QStringLiteral("24DI/24DO outputs"), 1, 0}};
        // Pressed during a slow step and the Scan at once: the press waits
        // only behind the request on the wire, and the Scan waits for it.
        const auto at_once = [](int uid, std::function<void(Run &)> press, OrderedLog::Seen write, Block poll) {
            PressedWriteRow row{uid, 300, std::move(press), {write}, {}, std::move(poll)};
            row.at_once = true;
            return row;
        };
        QTest::newRow("load cell Tare, then Scan at once")
            << at_once(22, press_tare, {FC_WRITE_COIL, 730, 0xFF00}, {QStringLiteral("load cell flags"), FC_DISCRETE, 620});
        QTest::newRow("universal I/O Relay 1, then Scan at once")
            << at_once(18, press_relay_1, {FC_WRITE_COIL, 0, -1}, {QStringLiteral("universal I/O inputs"), FC_DISCRETE, 0});
        QTest::newRow("300 mA set-point Write, then Scan at once")
            << at_once(25, press_setpoint_1, {FC_WRITE_REGISTER, 0, 7000}, {QStringLiteral("300 mA flags"), FC_DISCRETE, 620});
        QTest::newRow("sensor Write type, then Scan at once")
            << at_once(13, press_sensor_type, {FC_WRITE_REGISTER, 0, qor_vek1::SENSOR_TYPE_MIN + 1},
                       {QStringLiteral("sensor status"), FC_DISCRETE, 0});
    }
    void a_write_pressed_before_a_scan_goes_out_whole()
    {
        QFETCH(PressedWriteRow, row);
        OrderedLog log;
        LoopbackDevice *device = nullptr;
        auto run = open_run(row.uid, 0, {0, -1}, [&](LoopbackDevice &dev) {
            device = &dev;
            log.watch(dev);
        });
        QVERIFY(run && device);
        QVERIFY2(QTest::qWaitFor([&] { return run->log.total() >= 3; }, 8000), "the panel polls");
        RecordedBoxes boxes;
        MainWindow &w = *run->rig->window;
        if (row.uid == 1) {
            // Every output on, as the module holds them: the panel taken
            // again must not show them off for long.
            device->set_coils(0, QVector<bool>(24, true));
        }
        if (row.at_once) {
            // The panel has read what it shows (its buttons can be pressed).
            if (QObject *worker = run->panel->worker())
                drain_worker(worker, 8000);
            QCoreApplication::processEvents();
        }
        device->set_reply_delay_ms(row.reply_ms);
        const qsizetype start = log.all().size();
        row.press(*run);
        if (QTest::currentTestFailed())
            return;
        // The batch is under way: its first write has reached the module.
        const auto first_write = [&] {
            const QList<OrderedLog::Seen> seen = log.all().mid(start);
            for (qsizetype i = 0; i < seen.size(); ++i)
                if (is_write(seen.at(i).function))
                    return start + i;
            return qsizetype(-1);
        };
        if (!row.at_once)
            QTRY_VERIFY2_WITH_TIMEOUT(first_write() >= 0, "the write goes out", 8000);
        QElapsedTimer held;
        held.start();
        if (row.chosen.isEmpty()) {
            w.scan_modules();
        } else {
            const ModuleRegistryEntry *entry = registry_entry(row.chosen);
            QVERIFY(entry);
            w.module_select_combo->setCurrentIndex(entry->combo_index);
        }
        // The window is not held for the batch: the scan or choice runs
        // when it ends.
        QVERIFY2(held.elapsed() < 2000, qPrintable(QStringLiteral("held %1 ms").arg(held.elapsed())));
        QTRY_VERIFY2_WITH_TIMEOUT(first_write() >= 0, qPrintable(seen_text(log.all().mid(start))), 8000);
        const qsizetype from = first_write();
        // Every write of the batch, in order, before anything of the
        // scan or the panel chosen.
        const auto writes_in = [&] {
            QList<OrderedLog::Seen> out;
            for (const OrderedLog::Seen &r : log.all().mid(from))
                if (is_write(r.function))
                    out.append(r);
            return out;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(writes_in().size() >= row.writes.size(), qPrintable(seen_text(log.all().mid(from))),
                                  30000);
        const QList<OrderedLog::Seen> written = writes_in();
        for (qsizetype i = 0; i < row.writes.size(); ++i) {
            const OrderedLog::Seen &want = row.writes.at(i);
            const OrderedLog::Seen &got = written.at(i);
            QVERIFY2(got.function == want.function && got.address == want.address &&
                         (want.value < 0 || got.value == want.value),
                     qPrintable(QStringLiteral("write %1 of %2: %3").arg(i + 1).arg(row.writes.size()).arg(seen_text(written))));
        }
        // The panel taken afterwards is on screen and polls.
        QTRY_VERIFY2_WITH_TIMEOUT(w._active_panel && (row.chosen.isEmpty() || w._active_panel->module_key() == row.chosen),
                                  "the scan or choice has run", 30000);
        HostPanel *taken = w._active_panel.data();
        const auto polled_after = [&](qsizetype at) {
            const QList<OrderedLog::Seen> seen = log.all();
            for (qsizetype i = at; i < seen.size(); ++i)
                if (seen.at(i).function == row.poll.function && seen.at(i).address == row.poll.address)
                    return true;
            return false;
        };
        const qsizetype last_write = [&] {
            const QList<OrderedLog::Seen> seen = log.all();
            qsizetype at = from, found = 0;
            for (qsizetype i = from; i < seen.size() && found < row.writes.size(); ++i)
                if (is_write(seen.at(i).function)) {
                    at = i;
                    ++found;
                }
            return at;
        }();
        QTRY_VERIFY2_WITH_TIMEOUT(polled_after(last_write + 1), qPrintable(seen_text(log.all().mid(last_write))), 8000);
        // Nothing of the scan went before or between the batch's writes.
        const QList<OrderedLog::Seen> during = log.all().mid(start, last_write - start + 1);
        QVERIFY2(std::none_of(during.begin(), during.end(), is_identification), qPrintable(seen_text(during)));
        QVERIFY2(!taken->comm_down(), "the panel taken is online");
        const QString told = boxes.texts().join(QStringLiteral(" | "));
        QVERIFY2(!told.contains(QStringLiteral("not sent")) && !told.contains(QStringLiteral("not written")) &&
                     !told.contains(QStringLiteral("failed")),
                 qPrintable(told));
        if (row.uid == 1) {
            // The outputs the module holds on, once the panel taken polled.
            auto *outputs = dynamic_cast<OutputModulePanel<DigitalPanelBase> *>(taken);
            QVERIFY(outputs);
            QTRY_VERIFY2_WITH_TIMEOUT(std::all_of(outputs->coils.begin(), outputs->coils.end(), [](bool on) { return on; }),
                                      "the outputs show on", 4000);
        }
    }

    // "Select module" or Disconnect while a scan or a choice waits for the
    // writes pressed before: what waited is not run (no panel opened
    // after), and the batch ends whole behind "Select module", or is told
    // where Disconnect closed the link under it.
    void a_wait_for_pressed_writes_ends_at_select_module_or_disconnect_data()
    {
        QTest::addColumn<bool>("scan");
        QTest::addColumn<bool>("disconnect");
        QTest::newRow("a choice, then Select module") << false << false;
        QTest::newRow("a scan, then Select module") << true << false;
        QTest::newRow("a choice, then Disconnect") << false << true;
        QTest::newRow("a scan, then Disconnect") << true << true;
    }
    void a_wait_for_pressed_writes_ends_at_select_module_or_disconnect()
    {
        QFETCH(bool, scan);
        QFETCH(bool, disconnect);
        OrderedLog log;
        LoopbackDevice *device = nullptr;
        auto run = open_run(9, 0, {0, -1}, [&](LoopbackDevice &dev) {
            device = &dev;
            log.watch(dev);
        });
        QVERIFY(run && device);
        QVERIFY2(QTest::qWaitFor([&] { return run->log.total() >= 3; }, 8000), "the panel polls");
        RecordedBoxes boxes;
        MainWindow &w = *run->rig->window;
        HostPanel *pressed_on = w._active_panel.data();
        device->set_reply_delay_ms(150);
        const qsizetype start = log.all().size();
        write_all_channels(*run);
        if (QTest::currentTestFailed())
            return;
        const QList<OrderedLog::Seen> batch = registers(600, 4) + registers(620, 8);
        const auto writes_since = [&] {
            QList<OrderedLog::Seen> out;
            for (const OrderedLog::Seen &r : log.all().mid(start))
                if (is_write(r.function))
                    out.append(r);
            return out;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(!writes_since().isEmpty(), "the write goes out", 8000);
        const ModuleRegistryEntry *other = registry_entry(QStringLiteral("2di"));
        QVERIFY(other);
        if (scan)
            w.scan_modules();
        else
            w.module_select_combo->setCurrentIndex(other->combo_index);
        QVERIFY2(w._after_pressed_writes, "it waits for the writes");
        QVERIFY(w._pressed_writes_pending());
        if (disconnect)
            w.disconnect_client();
        else
            w.module_select_combo->setCurrentIndex(0);
        QVERIFY(!w._after_pressed_writes || !disconnect);
        // The writes end (whole, or cut by the closed link), and then for
        // as long again nothing is opened and nothing is scanned.
        if (!disconnect)
            QTRY_VERIFY_WITH_TIMEOUT(pressed_on->pressed_writes_pending() == 0, 15000);
        const qsizetype ended = log.all().size();
        QTest::qWait(800);
        QVERIFY2(!w._active_panel, "no panel is taken after");
        QCOMPARE(w.stack->currentWidget(), static_cast<QWidget *>(w.welcome_page));
        const QList<OrderedLog::Seen> after = log.all().mid(ended);
        QVERIFY2(std::none_of(after.begin(), after.end(), is_identification), qPrintable(seen_text(after)));
        const QString told = boxes.texts().join(QStringLiteral(" | "));
        const QList<OrderedLog::Seen> written = writes_since();
        if (!disconnect) {
            // Behind "Select module" the batch ended whole, in order, and
            // nothing says otherwise.
            QVERIFY2(written.size() >= batch.size(), qPrintable(seen_text(written)));
            for (qsizetype i = 0; i < batch.size(); ++i)
                QVERIFY2(written.at(i).function == batch.at(i).function && written.at(i).address == batch.at(i).address,
                         qPrintable(seen_text(written)));
            QVERIFY2(!told.contains(QStringLiteral("incomplete")), qPrintable(told));
            QVERIFY(w.connected);
        } else if (written.size() < batch.size()) {
            // The link closed under the batch: the engineer hears it.
            QTRY_VERIFY2_WITH_TIMEOUT(boxes.texts().join(QStringLiteral(" | ")).contains(QStringLiteral("only part")),
                                      qPrintable(seen_text(written)), 3000);
        }
    }

private:
    TestHome _home;
};

QTEST_MAIN(TestRescanReads)
#include "test_rescan_reads.moc"
