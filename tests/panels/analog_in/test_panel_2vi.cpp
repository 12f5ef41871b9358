// The V/I input panel end to end: a loopback device that answers like the
// two-channel V/I module, a main window that scans it, and the panel with
// its worker and dialogs against it: values, calibration of one channel,
// alarm limits per channel, master mode, the polling pause while
// configuration dialogs are open, and the life cycle.

#include "await_access.h"
#include "loopback_device.h"
#include "recorded_boxes.h"
#include "widget_texts.h"
#include "window_fixture.h"
#include "worker_drain.h"

#include "panels/common/class_com_mgr.h"
#include "app/main_window.h"
#include "core/message_box.h"
#include "core/word_convert.h"
#include "modbus/link_description.h"
#include "panels/analog_in/panel_2vi.h"
#include "panels/analog_in/panel_2vi_dialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <mutex>

using namespace orlune;
using namespace orlune::ch2vi;
using orlune::test::LoopbackDevice;
using orlune::test::texts;

namespace {

// The fixture is opened with this number and load_2vi puts it first in the block at holding
// register 100, so both change together. The last test does without the fixture and gives 1
// itself.
constexpr int UNIT = 4;
using Boxes = orlune::test::RecordedBoxes;

// Gives two registers per value in the word order of encode_float_words, so channel 2's value
// starts two registers after channel 1's. Two values make four registers.
QVector<quint16> float_words(std::initializer_list<double> values)
{
    QVector<quint16> out;
    for (double v : values) {
        // The result is dereferenced without a check, so pass only values that can be encoded.
        const auto w = encode_float_words(v);
        out << (*w)[0] << (*w)[1];
    }
    return out;
}

// Two's complement view of a signed value as a register holds it: -500 becomes 65036 and -3
// becomes 65533.
quint16 s16(int v) { return quint16(qint16(v)); }

// The channels differ in nearly every block, so a panel that mixes them up fails. The tests
// compare against these numbers literally: a change here means a change in their expectations.
void load_2vi(LoopbackDevice &d)
{
    d.write_identification(QStringLiteral("2AI VI test module"), MODULE_UID, 1, 0, 0);
    d.set_input(AI_RAW_ADDR, {1234, s16(-500)});
    // Channel 2 reads 12.5 here but -500 in the raw block, so the labels show which of the two
    // blocks the panel took.
    d.set_input(AI_FLOAT_ADDR, float_words({1.234, 12.5}));
    d.set_discrete(DI_SENSOR_OPEN_ADDR, {false, true});
    d.set_discrete(DI_AI_ALARM_STATUS_ADDR, {true, false});
    d.set_discrete(DI_AI_ALARM_LATCH_STATUS_ADDR, {true, false});
    d.set_input(AI_ALARM_COUNTER_ADDR, {4, 0});
    d.set_holding(AI_OFFSET_ADDR, {5, s16(-3)});
    d.set_holding(AI_GAIN_ADDR, float_words({1.0, 1.0}));
    d.set_holding(AI_ALARM_MODE_ADDR, {1, 0});
    d.set_holding(AI_ALARM_MIN_ADDR, {100, 0});
    // The alarm tests wait for 9000 and 0 in the upper limit fields as the sign that the dialog
    // has its settings. Both fields must therefore keep values that an unread dialog would not
    // show together.
    d.set_holding(AI_ALARM_MAX_ADDR, {9000, 0});
    // In order: register type, data type, start address and channel count, as the master mode test
    // finds them in the dialog's fields.
    d.set_holding(AI_MASTER_MODE_ADDR, {1, 2, 300, 2});
    // The second word, 9, is the index the settings dialog must select in its baud box. Tests wait
    // for it to know that the block has been read.
    d.set_holding(100, {UNIT, 9, 0, 1, 500});
}

struct Connected : orlune::test::ConnectedWindow {
    Connected() : ConnectedWindow(UNIT) {}
    // Hides the base class's open() so that the device is always loaded with this module's
    // registers.
    bool open() { return ConnectedWindow::open(load_2vi); }
    Ch2viPanel *scan() { return scan_as<Ch2viPanel>(); }
    // Scan, open the alarm dialog and return it once visible (null if not).
    AlarmConfigDialog2vi *open_alarm_dialog()
    {
        // Failure is handed back as null, because QVERIFY leaves with a bare return and cannot
        // stand in a function that returns a value. Callers check the pointer instead.
        Ch2viPanel *panel = scan();
        if (!panel)
            return nullptr;
        panel->btn_alarm->click();
        // The dialog is looked up straight after the click, without waiting, so the button has to
        // create and show it within click(). The cast gives null if there is no dialog or it has
        // another type.
        auto *dlg = qobject_cast<AlarmConfigDialog2vi *>(panel->_alarm_config_dialog.data());
        return dlg && dlg->isVisible() ? dlg : nullptr;
    }
};

// Detaches itself from the device when it goes, also when a failed check
// ends the test early.
struct RequestLog {
    // Guards seen, which the hook fills while the device handles requests and take() empties from
    // the test.
    std::mutex m;
    // Function code and start address of each request, in order of arrival. In Modbus, 2 reads
    // discrete inputs, 3 holding registers, 4 input registers, and 6 writes one register.
    QList<QPair<int, int>> seen;
    LoopbackDevice *device = nullptr;
    // Uses the device, so a log must be declared after the device or the fixture that owns it:
    // locals go in reverse order, and the log then goes first. Without attach() the pointer is
    // null and nothing happens.
    ~RequestLog()
    {
        if (device)
            device->set_request_hook({});
    }
    void attach(LoopbackDevice &d)
    {
        device = &d;
        // The hook captures this, so the log has to stay where it is while attached.
        d.set_request_hook([this](int fc, int a) {
            std::lock_guard<std::mutex> lock(m);
            seen.append({fc, a});
        });
    }
    // Copies and clears under one lock, so no request is lost or reported twice between two calls.
    // Each call returns just what came since the last one, and tests also call it to throw away
    // earlier requests.
    QList<QPair<int, int>> take()
    {
        std::lock_guard<std::mutex> lock(m);
        auto out = seen;
        seen.clear();
        return out;
    }
    // Looks at the function code alone; the address plays no part.
    static int count(const QList<QPair<int, int>> &all, int fc)
    {
        return static_cast<int>(std::count_if(all.begin(), all.end(), [fc](const auto &r) { return r.first == fc; }));
    }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one it is named after. Every test builds its own device and panel, so just the activated home is
// shared and the order does not matter.
class TestPanel2vi : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void scan_shows_both_channels_and_attach_asks_only_a_poll()
    {
        Boxes boxes;
        Connected c;
        QVERIFY(c.open());
        RequestLog log;
        // Attached after open() but before the scan, so the requests of both the scan and the
        // panel's attach are on record for the checks below.
        log.attach(c.device);
        Ch2viPanel *panel = c.scan();
        QVERIFY(panel);
        QCOMPARE(c.window->stack->currentWidget(), panel);
        QCOMPARE(panel->module_uid(), 20);
        QCOMPARE(panel->_ai_labels.size(), 2);
        // The label names the register being shown: 30002 for the raw count, and 30023 once the
        // data type is switched to float further down.
        QVERIFY(panel->_ai_channel_labels[1]->text().contains(QStringLiteral("30002")));
        QVERIFY(panel->_sensor_labels[1]->text().contains(QStringLiteral("10622")));
        QVERIFY(panel->_alarm_labels[0]->text().contains(QStringLiteral("10601")));
        QVERIFY(panel->btn_master_mode);
        // Raw 1.234 V shows the count, 1234; -0.5 mA shows -500.
        QTRY_COMPARE_WITH_TIMEOUT(texts(panel->_ai_labels), (QStringList{"1234", "-500"}), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(panel->_sensor_labels[1]->text().contains(QStringLiteral("open")), 3000);
        // Checked without waiting, so the alarm labels must be filled no later than the sensor
        // labels just waited for.
        QVERIFY(panel->_alarm_labels[0]->text().contains(QStringLiteral("ALARM")));
        // The poll time shows in the footer.
        QTRY_VERIFY_WITH_TIMEOUT(panel->timing_label->text().contains(QRegularExpression(QStringLiteral("\\d"))), 3000);
        QVERIFY(!panel->timing_label->isHidden());
        QVERIFY(panel->status_label->isHidden());
        // No configuration block was read on attach.
        const auto seen = log.take();
        // An entry matches on function code and exact start address, so these checks speak of
        // reads that begin at the block's first register.
        QVERIFY(!seen.contains(qMakePair(3, AI_OFFSET_ADDR)));
        QVERIFY(!seen.contains(qMakePair(3, AI_GAIN_ADDR)));
        QVERIFY(!seen.contains(qMakePair(3, AI_ALARM_MODE_ADDR)));
        QVERIFY(!seen.contains(qMakePair(2, DI_AI_ALARM_LATCH_STATUS_ADDR)));

        // Float values with each channel's unit.
        QTimer::singleShot(0, panel, [panel] {
            // Runs while the click below is still in progress. The dialog has its own event loop
            // and click() returns after it ends, so the timer has to be queued beforehand and the
            // dialog looked up from inside.
            auto *d = panel->findChild<DataTypeDialog2vi *>();
            QVERIFY(d);
            d->rb_float->setChecked(true);
            d->_on_apply();
        });
        panel->btn_type->click();
        QVERIFY(panel->_ai_channel_labels[1]->text().contains(QStringLiteral("30023")));
        // The same poll data path now shows the float block, with six significant digits and volts
        // for channel 1, milliamperes for channel 2.
        QTRY_COMPARE_WITH_TIMEOUT(texts(panel->_ai_labels), (QStringList{"1.23400 V", "12.5000 mA"}), 3000);
        c.device.set_request_hook({});
        QVERIFY(boxes.seen.isEmpty());
    }

    void calibration_sets_channel_2_gain_from_its_full_scale()
    {
        Boxes boxes;
        Connected c;
        QVERIFY(c.open());
        Ch2viPanel *panel = c.scan();
        QVERIFY(panel);
        panel->btn_calibration->click();
        auto *dlg = qobject_cast<CalibrationConfigDialog2vi *>(panel->_calibration_dialog.data());
        QVERIFY(dlg && dlg->isVisible());
        // The first field has the focus, untouched: it takes the module's value.
        dlg->_offset_edits[0]->setFocus();
        QCOMPARE(dlg->_apply_combo->count(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(texts(dlg->_offset_edits), (QStringList{"5", "-3"}), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(panel->gain_values(), (QList<double>{1.0, 1.0}), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->_gain_edits[1]->text().startsWith(QStringLiteral("1.0")), 3000);
        // The raw full scale follows the channel chosen in the apply box: 10000 for channel 1, and
        // 20000 after index 1 is selected.
        QCOMPARE(dlg->_calc_raw_value, 10000.0);
        dlg->_apply_combo->setCurrentIndex(1);
        QCOMPARE(dlg->_calc_raw_value, 20000.0);
        QCOMPARE(dlg->_mm_raw_max_edit->text(), QStringLiteral("20000"));

        // With offset 0, the gain is the engineering value over the raw full scale: 100 / 20000 =
        // 0.005. On channel 1's scale it would be 0.01, so the result also proves which scale was
        // used.
        dlg->_calc_offset_edit->setText(QStringLiteral("0"));
        dlg->_calc_engineering_edit->setText(QStringLiteral("100"));
        dlg->_set_gain();
        QCOMPARE(dlg->_calc_gain_result->text().toDouble(), 0.005);
        // The result is shown at once, but the write is still on its way here, so the registers
        // below are waited for. If nothing is pending, the status line tells why.
        QVERIFY2(dlg->_cal_write_pending > 0, qPrintable(dlg->_status_lbl->text()));
        QTRY_COMPARE_WITH_TIMEOUT(c.device.holding(AI_GAIN_ADDR + 2, 2), float_words({0.005}), 5000);
        // Setting the gain writes the offset it was computed with too: channel 2 goes from -3 to 0
        // while channel 1 keeps 5.
        QTRY_COMPARE_WITH_TIMEOUT(c.device.holding(AI_OFFSET_ADDR, 2), (QVector<quint16>{5, 0}), 5000);
        // Channel 1 keeps what it had.
        QCOMPARE(c.device.holding(AI_GAIN_ADDR, 2), float_words({1.0}));
        // The gain comes back through a 32-bit float, about 0.00499999989, which does not compare
        // equal to the double 0.005. The expected value takes the same detour.
        QTRY_COMPARE_WITH_TIMEOUT(panel->gain_values().value(1), double(0.005f), 3000);
        dlg->close();
        // The message may be evaluated even when the check passes, and first() must not be called
        // on an empty list, hence the condition.
        QVERIFY2(boxes.seen.isEmpty(), boxes.seen.isEmpty() ? "" : qPrintable(boxes.seen.first().text));
    }

    void alarm_limits_follow_each_channels_range()
    {
        Boxes boxes;
        Connected c;
        QVERIFY(c.open());
        AlarmConfigDialog2vi *dlg = c.open_alarm_dialog();
        QVERIFY(dlg);
        QCOMPARE(dlg->_mode_combos.size(), 2);
        // Limits are typed only after the module's own have arrived, so the read cannot replace
        // them.
        QTRY_COMPARE_WITH_TIMEOUT(texts(dlg->_max_edits), (QStringList{"9000", "0"}), 3000);
        RequestLog log;
        log.attach(c.device);
        dlg->_max_edits[0]->setText(QStringLiteral("10001"));
        QCOMPARE(dlg->_write_clicked(), AiHostDialog::WriteOutcome::Refused);
        // Gives a write that was queued in spite of the refusal time to reach the device; counting
        // at once could miss it.
        QTest::qWait(300);
        QCOMPARE(RequestLog::count(log.take(), 6), 0);
        QCOMPARE(boxes.seen.size(), 1);
        // The same value is the current channel's to take.
        dlg->_max_edits[0]->setText(QStringLiteral("10000"));
        // 10000 is the top of channel 1's range and still allowed. 10001 was refused there but
        // lies within channel 2's 0 to 20000.
        dlg->_max_edits[1]->setText(QStringLiteral("10001"));
        // Sent means the write was handed over, not that it has landed, so the registers are
        // polled for the result.
        QCOMPARE(dlg->_write_clicked(), AiHostDialog::WriteOutcome::Sent);
        QTRY_COMPARE_WITH_TIMEOUT(c.device.holding(AI_ALARM_MAX_ADDR, 2), (QVector<quint16>{10000, 10001}), 5000);
        dlg->close();
        c.device.set_request_hook({});
    }

    // A limit out of its channel's range is named as the lower or the upper
    // one, with that channel's range, and nothing is written.
    void alarm_dialog_names_the_limit_out_of_range_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<bool>("upper");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        // Each lower limit row also lies above the upper limit loaded for its channel, 9000 or 0.
        // The message must name the range all the same.
        QTest::newRow("ch1 lower") << 0 << false << "10001" << "the lower limit must lie from 0 to 10000";
        QTest::newRow("ch1 upper") << 0 << true << "10001" << "the upper limit must lie from 0 to 10000";
        QTest::newRow("ch2 lower") << 1 << false << "20001" << "the lower limit must lie from 0 to 20000";
        // 40000 also exceeds 32767, so it would turn negative if taken as a signed 16-bit value.
        QTest::newRow("ch2 upper") << 1 << true << "40000" << "the upper limit must lie from 0 to 20000";
    }
    void alarm_dialog_names_the_limit_out_of_range()
    {
        QFETCH(int, channel);
        QFETCH(bool, upper);
        QFETCH(QString, value);
        QFETCH(QString, message);
        Boxes boxes;
        Connected c;
        QVERIFY(c.open());
        AlarmConfigDialog2vi *dlg = c.open_alarm_dialog();
        QVERIFY(dlg);
        // 700 wide, as tall as its content, never narrower.
        QCOMPARE(dlg->width(), 700);
        QCOMPARE(dlg->minimumWidth(), 700);
        QCOMPARE(dlg->height(), dlg->sizeHint().height());
        dlg->resize(500, dlg->height());
        QCOMPARE(dlg->width(), 700);

        QTRY_COMPARE_WITH_TIMEOUT(texts(dlg->_max_edits), (QStringList{"9000", "0"}), 3000);
        RequestLog log;
        log.attach(c.device);
        (upper ? dlg->_max_edits : dlg->_min_edits)[channel]->setText(value);
        QCOMPARE(dlg->_write_clicked(), AiHostDialog::WriteOutcome::Refused);
        QTest::qWait(200);
        QCOMPARE(RequestLog::count(log.take(), 6), 0);
        QCOMPARE(boxes.seen.size(), 1);
        QVERIFY2(boxes.seen.first().text.contains(message), qPrintable(boxes.seen.first().text));
        dlg->close();
        c.device.set_request_hook({});
    }

    // The line under the buttons shows a message the window was not sized
    // for: the window grows, the rows keep their height and the message
    // shows whole, a short one as a long one that wraps. When the module's
    // next answer takes the line away, the window gives the height back.
    void alarm_dialog_grows_for_its_line_data()
    {
        QTest::addColumn<int>("repeat");
        QTest::newRow("short message") << 1;
        QTest::newRow("long message") << 12;
    }
    void alarm_dialog_grows_for_its_line()
    {
        QFETCH(int, repeat);
        Boxes boxes;
        Connected c;
        QVERIFY(c.open());
        AlarmConfigDialog2vi *dlg = c.open_alarm_dialog();
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(texts(dlg->_max_edits), (QStringList{"9000", "0"}), 3000);
        QVERIFY(!dlg->_status_lbl->isVisible());
        QList<QWidget *> row_fields;
        for (int i = 0; i < 2; ++i)
            row_fields << dlg->_mode_combos[i] << dlg->_min_edits[i] << dlg->_max_edits[i];
        QList<int> heights;
        for (QWidget *w : std::as_const(row_fields))
            heights << w->height();
        // Taken while the status line is hidden, this is the height the window must return to
        // exactly.
        const int rows_only = dlg->height();

        QStringList words;
        for (int i = 0; i < repeat; ++i)
            words << QStringLiteral("Reading the alarm configuration (registers 40661-40702) was refused:");
        // The refusal is fed to the dialog directly; the device itself refuses nothing, so the
        // refresh further down gets a normal answer.
        dlg->_show_config_refused(words.join(QLatin1Char(' ')));
        QTRY_VERIFY(dlg->_status_lbl->isVisible());
        // Lets pending layout and resize events run, so the heights compared next are final.
        QCoreApplication::processEvents();
        for (int i = 0; i < row_fields.size(); ++i)
            QCOMPARE(row_fields[i]->height(), heights[i]);
        // The line is as tall as its text needs at its width, inside the window.
        QLabel *line = dlg->_status_lbl;
        QVERIFY2(line->height() >= line->heightForWidth(line->width()),
                 qPrintable(QStringLiteral("%1 < %2").arg(line->height()).arg(line->heightForWidth(line->width()))));
        QVERIFY(dlg->rect().contains(line->geometry()));
        QCOMPARE(dlg->width(), 700);
        QVERIFY(dlg->height() > rows_only);

        // Read again: the settings come, the refusal's line goes and so does
        // the height it took.
        dlg->panel->request_alarm_config_refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->_status_lbl->isVisible(), 3000);
        QCoreApplication::processEvents();
        QCOMPARE(dlg->height(), rows_only);
        QCOMPARE(dlg->width(), 700);
        for (int i = 0; i < row_fields.size(); ++i)
            QCOMPARE(row_fields[i]->height(), heights[i]);
        dlg->close();
    }

    void master_mode_writes_four_registers_and_reads_back()
    {
        Boxes boxes;
        Connected c;
        QVERIFY(c.open());
        Ch2viPanel *panel = c.scan();
        QVERIFY(panel);
        panel->btn_master_mode->click();
        auto *dlg = qobject_cast<MasterModeConfigDialog2vi *>(panel->_master_mode_dialog.data());
        QVERIFY(dlg && dlg->isVisible());
        QVERIFY(!panel->poll_timer->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(dlg->start_address_edit->text(), QStringLiteral("300"), 5000);
        // The boxes are compared by their item data, which is the register value, not by position.
        // They need no wait of their own, since the start address arrives with the same block.
        QCOMPARE(dlg->register_type_combo->currentData().toInt(), 1);
        QCOMPARE(dlg->data_type_combo->currentData().toInt(), 2);
        QCOMPARE(dlg->channel_count_combo->currentData().toInt(), 2);

        RequestLog log;
        log.attach(c.device);
        dlg->register_type_combo->setCurrentIndex(dlg->register_type_combo->findData(0));
        dlg->data_type_combo->setCurrentIndex(dlg->data_type_combo->findData(0));
        dlg->start_address_edit->setText(QStringLiteral("0"));
        dlg->channel_count_combo->setCurrentIndex(dlg->channel_count_combo->findData(1));
        QVERIFY(dlg->_write_clicked());
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        QCOMPARE(c.device.holding(AI_MASTER_MODE_ADDR, 4), (QVector<quint16>{0, 0, 0, 1}));
        QList<int> writes;
        for (const auto &r : log.take())
            if (r.first == 6)
                writes.append(r.second);
        // Four single writes in ascending address order, one per register, and no others.
        QCOMPARE(writes, (QList<int>{790, 791, 792, 793}));
        // Read back shortly after.
        QTest::qWait(600);
        // The log was emptied when the writes were collected, so a read found here came after
        // that.
        QVERIFY(log.take().contains(qMakePair(3, AI_MASTER_MODE_ADDR)));
        // Still paused: the dialog is open.
        QVERIFY(!panel->poll_timer->isActive());

        // A start address the register cannot hold is never written cut down.
        MasterModeConfig too_far{0, 0, 65536, 1};
        // Goes past the dialog to the panel's write. Cut to 16 bits, 65536 would be 0, which the
        // register already holds, so the count of writes is what tells a cut-down write from none.
        const master_mode::WriteOutcome refused = test::write_master_mode_now(*panel, too_far);
        QVERIFY(!refused.written);
        QVERIFY2(refused.error.contains(QStringLiteral("65536")), qPrintable(refused.error));
        QCOMPARE(RequestLog::count(log.take(), 6), 0);
        QCOMPARE(c.device.holding(AI_MASTER_MODE_ADDR + 2, 1).value(0), quint16(0));
        dlg->close();
        QVERIFY(panel->poll_timer->isActive());
        c.device.set_request_hook({});
    }

    void polling_resumes_when_the_last_configuration_dialog_closes()
    {
        Boxes boxes;
        Connected c;
        QVERIFY(c.open());
        Ch2viPanel *panel = c.scan();
        QVERIFY(panel);
        QVERIFY(panel->is_polling());
        panel->btn_alarm->click();
        panel->btn_ai_latched_alarm->click();
        panel->btn_master_mode->click();
        // Open dialogs are tracked by id, and polling stays paused until the last id is gone. A
        // plain counter would reach 4 when the alarm button is clicked again.
        QCOMPARE(panel->_active_config_dialog_ids.size(), 3);
        QVERIFY(!panel->is_polling());
        // Opening one again does not count it twice.
        panel->btn_alarm->click();
        QCOMPARE(panel->_active_config_dialog_ids.size(), 3);

        panel->_alarm_config_dialog->close();
        panel->_master_mode_dialog->close();
        QVERIFY(!panel->is_polling());
        // A successful write with the latched dialog on screen reads its
        // blocks; the alarm dialog is hidden, so its block is not read. The
        // reads the dialogs queued on opening land before recording starts,
        // and the write's reads have all landed before they are looked at.
        QVERIFY(orlune::test::drain_worker(panel->_worker_object()));
        RequestLog log;
        log.attach(c.device);
        // Calls the completion handler directly, with no write before it, so the reads recorded
        // are the ones the handler itself asks for.
        panel->_on_ai_write_done(ai::OpResetAlarmCounter, true, QStringLiteral("done"));
        QVERIFY(orlune::test::drain_worker(panel->_worker_object()));
        const auto seen = log.take();
        QVERIFY(seen.contains(qMakePair(3, AI_OFFSET_ADDR)));
        QVERIFY(seen.contains(qMakePair(3, AI_GAIN_ADDR)));
        QVERIFY(seen.contains(qMakePair(4, AI_ALARM_COUNTER_ADDR)));
        QVERIFY(seen.contains(qMakePair(2, DI_AI_ALARM_LATCH_STATUS_ADDR)));
        QVERIFY(!seen.contains(qMakePair(3, AI_ALARM_MODE_ADDR)));

        panel->_ai_alarm_status_dialog->close();
        QVERIFY(panel->_active_config_dialog_ids.isEmpty());
        QVERIFY(panel->is_polling());
        c.device.set_request_hook({});

        // The settings dialog reads HR 100-104 and, however it ends, polling resumes.
        panel->btn_baud->click();
        BaudParityDialog *comm = panel->_baud_parity_dialog();
        QVERIFY(comm);
        QVERIFY(!panel->is_polling());
        QTRY_COMPARE_WITH_TIMEOUT(comm->baud_index_combo->currentIndex(), 9, 3000);
        comm->accept();
        // The dialog must be gone from the panel as soon as accept() returns, not at some later
        // event.
        QVERIFY(!panel->_baud_parity_dialog());
        QVERIFY(panel->is_polling());
        QVERIFY(boxes.seen.isEmpty());
    }

    // Whichever way the settings dialog ends, polling runs again, and its
    // first poll waits for the first tick.
    void settings_dialog_end_resumes_polling_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("accepted") << "accept";
        QTest::newRow("rejected") << "reject";
        QTest::newRow("window closed") << "close";
        QTest::newRow("escape key") << "escape";
    }
    void settings_dialog_end_resumes_polling()
    {
        QFETCH(QString, how);
        Boxes boxes;
        Connected c;
        QVERIFY(c.open());
        Ch2viPanel *panel = c.scan();
        QVERIFY(panel);
        QVERIFY(panel->is_polling());
        panel->btn_baud->click();
        BaudParityDialog *comm = panel->_baud_parity_dialog();
        QVERIFY(comm);
        QVERIFY(!panel->is_polling());
        QTRY_COMPARE_WITH_TIMEOUT(comm->baud_index_combo->currentIndex(), 9, 3000);
        // Created before the dialog ends, so a poll sent from within the closing itself would be
        // counted. The count must be 0 right afterwards and rise only when the timer ticks.
        QSignalSpy polls_after(panel, &PanelStatusBase::_sig_poll);
        if (how == QLatin1String("accept"))
            comm->accept();
        else if (how == QLatin1String("reject"))
            comm->reject();
        else if (how == QLatin1String("close"))
            comm->close();
        else
            QTest::keyClick(comm, Qt::Key_Escape);
        QVERIFY(!panel->_baud_parity_dialog());
        QVERIFY(panel->is_polling());
        QCOMPARE(polls_after.count(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(polls_after.count() > 0, 3000);
        QVERIFY(boxes.seen.isEmpty());
    }

    void polls_never_pile_up_and_the_panel_survives_detach_refresh_and_reconnect()
    {
        Boxes boxes;
        LoopbackDevice dev(LoopbackDevice::Framing::Tcp, 1);
        QVERIFY(dev.start());
        load_2vi(dev);
        ModbusClientPtr client = make_modbus_client(dev.link(0.5));
        QVERIFY(client->connect());
        RequestLog log;
        log.attach(dev);
        // Slow answers make a backlog possible: if polls were sent without regard to the previous
        // answer, they would queue up during the half second below.
        dev.set_reply_delay_ms(30);

        // Used without a main window. Declared after the device and the client, it is destroyed
        // before them.
        Ch2viPanel panel;
        panel.attach_client(client, 1, QStringLiteral("tcp"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(panel._ai_labels[0]->text(), QStringLiteral("1234"), 3000);
        QTest::qWait(500);
        // Stopped polling ends the requests at once: nothing was queued up.
        panel.stop_polling();
        // Time for a request already under way to finish; the take() after it drops that request.
        // The 400 ms that follow have room for about a dozen replies of 30 ms, so a backlog would
        // show.
        QTest::qWait(150);
        log.take();
        QTest::qWait(400);
        QCOMPARE(log.take().size(), 0);

        // Refresh: the same worker polls again.
        QObject *worker = panel.worker();
        QVERIFY(panel.refresh(nullptr, std::nullopt, std::nullopt, 50));
        QCOMPARE(panel.worker(), worker);
        // A new value, because the label still holds 1234 from before and could not prove that
        // polling runs again.
        dev.set_input(AI_RAW_ADDR, {2000, 0});
        QTRY_COMPARE_WITH_TIMEOUT(panel._ai_labels[0]->text(), QStringLiteral("2000"), 3000);

        // Detach: polling stops and stays stopped.
        panel.detach_client();
        // Without a client there is nothing to poll, and refresh() says so by returning false
        // rather than restarting the worker.
        QVERIFY(!panel.refresh());
        QTest::qWait(200);
        log.take();
        QTest::qWait(300);
        QCOMPARE(log.take().size(), 0);

        // Reconnect on a new link.
        client->close();
        ModbusClientPtr again = make_modbus_client(dev.link(0.5));
        QVERIFY(again->connect());
        dev.set_input(AI_RAW_ADDR, {3000, 0});
        // The same panel object takes a second client after detach_client(); the changed raw
        // value, 3000, shows that its data comes over the new link.
        panel.attach_client(again, 1, QStringLiteral("tcp"), 50);
        QTRY_COMPARE_WITH_TIMEOUT(panel._ai_labels[0]->text(), QStringLiteral("3000"), 3000);
        panel.close();
        QVERIFY(!panel.connected && !panel.is_polling());
        again->close();
        dev.set_request_hook({});
    }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the class with Q_OBJECT is defined in a source file, not a header.
QTEST_MAIN(TestPanel2vi)
#include "test_panel_2vi.moc"
