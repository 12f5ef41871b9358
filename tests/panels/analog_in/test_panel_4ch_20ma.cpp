// The 4-20 mA input panel end to end: a loopback device that answers like
// the four-channel 4-20 mA module (identification block, values, sensor-open
// and alarm inputs, offsets, gains, alarm settings, latches and counters,
// communication registers), a main window that scans it, and the panel with
// its worker and dialogs against it.

#include "loopback_device.h"
#include "recorded_boxes.h"
#include "widget_texts.h"
#include "window_fixture.h"
#include "worker_drain.h"

#include "app/connection_params.h"
#include "app/main_window.h"
#include "core/message_box.h"
#include "core/word_convert.h"
#include "modbus/link_description.h"
#include "panels/analog_in/panel_4ch_20ma.h"
#include "panels/analog_in/panel_4ch_20ma_dialogs.h"
#include "panels/common/analog_input_dialogs.h"
#include "panels/common/calibration_dialog.h"
#include "panels/common/panel_worker_base.h"
#include "panels/common/read_fields.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <mutex>

using namespace orlune;
using namespace orlune::ch4_20ma;
using orlune::test::LoopbackDevice;
using orlune::test::texts;

namespace {

constexpr int UNIT = 5;

using Boxes = orlune::test::RecordedBoxes;

QVector<quint16> float_words(std::initializer_list<double> values)
{
    QVector<quint16> out;
    for (double v : values) {
        const auto w = encode_float_words(v);
        out << (*w)[0] << (*w)[1];
    }
    return out;
}

quint16 s16(int v) { return quint16(qint16(v)); }

// A 4-20 mA module on loopback. Channel 4's sensor is open, channel 2 is in
// alarm and has latched it.
void load_4ch_20ma(LoopbackDevice &d)
{
    d.write_identification(QStringLiteral("4AI 20mA test module"), MODULE_UID, 1, 2, 3);
    d.set_input(AI_RAW_ADDR, {12000, 4000, 20000, s16(-1)});
    d.set_input(AI_FLOAT_ADDR, float_words({12.0, 4.0, 20.0, 3.5}));
    d.set_discrete(DI_SENSOR_OPEN_ADDR, {false, false, false, true});
    d.set_discrete(DI_AI_ALARM_STATUS_ADDR, {false, true, false, false});
    d.set_discrete(DI_AI_ALARM_LATCH_STATUS_ADDR, {false, true, false, false});
    d.set_input(AI_ALARM_COUNTER_ADDR, {0, 3, 0, 0});
    d.set_coils(AI_ALARM_COUNTER_RESET_COIL_ADDR, {false, false, false, false});
    d.set_holding(AI_OFFSET_ADDR, {0, s16(-12), 5, 0});
    d.set_holding(AI_GAIN_ADDR, float_words({1.0, 0.995, 1.01, 1.0}));
    d.set_holding(AI_ALARM_MODE_ADDR, {0, 2, 0, 1});
    d.set_holding(AI_ALARM_MIN_ADDR, {0, s16(-100), 0, 4000});
    d.set_holding(AI_ALARM_MAX_ADDR, {0, 500, 0, 20000});
    d.set_holding(100, {UNIT, 9, 0});  // address, baud index, frame index
}

struct Connected : orlune::test::ConnectedWindow {
    explicit Connected(LoopbackDevice::Framing framing = LoopbackDevice::Framing::Tcp)
        : ConnectedWindow(UNIT, framing) {}
    bool open() { return ConnectedWindow::open(load_4ch_20ma); }
    Ch4_20maPanel *scan() { return scan_as<Ch4_20maPanel>(); }
};

// Where a widget sits in the grid layout that holds it: (row, column).
QPair<int, int> grid_cell(QWidget *w)
{
    auto *grid = qobject_cast<QGridLayout *>(w->parentWidget()->layout());
    if (!grid)
        return {-1, -1};
    const int index = grid->indexOf(w);
    int row = -1, col = -1, rs = 0, cs = 0;
    if (index >= 0)
        grid->getItemPosition(index, &row, &col, &rs, &cs);
    return {row, col};
}


// A module on loopback (unit 1) and a panel attached to it whose polls have
// stopped once the attach's reads came back: from here on the only requests
// are the ones a test makes.
struct QuietPanel {
    LoopbackDevice device{LoopbackDevice::Framing::Tcp, 1};
    ModbusClientPtr client;
    Ch4_20maPanel panel;
    std::atomic<int> coil_writes{0};
    std::atomic<int> counter_reads{0};

    ~QuietPanel()
    {
        panel.detach_client();
        if (client)
            client->close();
    }
    bool open()
    {
        if (!device.start())
            return false;
        load_4ch_20ma(device);
        device.set_request_hook([this](int fc, int address) {
            if (fc == 5)
                ++coil_writes;
            else if (fc == 4 && address == AI_ALARM_COUNTER_ADDR)
                ++counter_reads;
        });
        client = make_modbus_client(device.link(0.3));
        if (!client || !client->connect())
            return false;
        panel.attach_client(client, 1, QStringLiteral("tcp"), 50);
        return QTest::qWaitFor([this] { return panel.ai_alarm_counters == QList<int>{0, 3, 0, 0}; }, 3000);
    }
    // Polls stopped, everything queued to the worker answered and shown.
    bool quiet()
    {
        panel.stop_polling();
        if (!orlune::test::drain_worker(panel.worker()))
            return false;
        QCoreApplication::processEvents();
        return !panel.comm_down() && panel.silences() == 0;
    }
    PanelWorkerBase *worker() const { return qobject_cast<PanelWorkerBase *>(panel.worker()); }
};

} // namespace

class TestPanel4ch20ma : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void a_fresh_panel_shows_its_registers_and_refuses_link_dialogs()
    {
        Boxes boxes;
        Ch4_20maPanel panel;
        panel.resize(760, 420);
        panel.show();
        QVERIFY(!panel.connected);
        QVERIFY(!panel.worker());
        QVERIFY(!panel.poll_timer->isActive());
        QVERIFY(!panel._addr_timer->isActive());
        QCOMPARE(panel._current_baud_index, 9);
        QCOMPARE(cm::_panel_ai_len(panel), 4);
        // Every register key of the shared channel code resolves to this module's map.
        for (const auto &[key, address] :
             {std::pair{ai::AI_RAW_ADDR(), 0}, std::pair{ai::AI_FLOAT_ADDR(), 20},
              std::pair{ai::DI_SENSOR_OPEN_ADDR(), 620}, std::pair{ai::DI_AI_ALARM_STATUS_ADDR(), 600},
              std::pair{ai::DI_AI_ALARM_LATCH_STATUS_ADDR(), 640}, std::pair{ai::AI_ALARM_COUNTER_ADDR(), 600},
              std::pair{ai::AI_ALARM_COUNTER_RESET_COIL_ADDR(), 600}, std::pair{cm::REG_AI_OFFSET_START(), 600},
              std::pair{cm::REG_AI_GAIN_START(), 620}})
            QCOMPARE(cm::_panel_addr(panel, key), address);

        // One label per channel in each list, row i of the channel grid.
        const QList<QList<QPointer<QLabel>> *> lists = {&panel._ai_channel_labels, &panel._ai_labels,
                                                         &panel._sensor_labels, &panel._alarm_labels};
        for (int col = 0; col < lists.size(); ++col) {
            QCOMPARE(lists[col]->size(), 4);
            for (int i = 0; i < 4; ++i)
                QCOMPARE(grid_cell(lists[col]->at(i)), qMakePair(i, col));
        }
        for (int i = 0; i < 4; ++i) {
            QVERIFY(panel._ai_channel_labels[i]->text().contains(QString::number(30001 + i)));
            QVERIFY(panel._sensor_labels[i]->text().contains(QString::number(10621 + i)));
            QVERIFY(panel._alarm_labels[i]->text().contains(QString::number(10601 + i)));
            // Shown with no link: the waiting look, no value.
            QCOMPARE(panel._ai_labels[i]->text(), QStringLiteral("--"));
        }
        for (const auto &[btn, numbers] :
             {std::pair{panel.btn_calibration, QList<int>{40601, 40604, 40621, 40628}},
              std::pair{panel.btn_type, QList<int>{30001, 30004, 30021, 30028}},
              std::pair{panel.btn_alarm, QList<int>{40661, 40704}},
              std::pair{panel.btn_ai_latched_alarm, QList<int>{10641, 10644}}}) {
            int from = 0;
            for (int n : numbers) {  // all of them, in this order
                const int at = btn->text().indexOf(QString::number(n), from);
                QVERIFY2(at >= 0, qPrintable(btn->text()));
                from = at;
            }
        }
        QVERIFY(!panel.btn_baud->text().contains(QRegularExpression(QStringLiteral("\\d"))));
        QVERIFY(!panel.status_label->isVisible() && !panel.timing_label->isVisible());

        // The dialogs that talk to the module only warn without a link.
        for (QPushButton *b : {panel.btn_calibration, panel.btn_alarm, panel.btn_ai_latched_alarm, panel.btn_baud})
            b->click();
        QCOMPARE(boxes.seen.size(), 4);
        for (const auto &b : boxes.seen)
            QCOMPARE(b.kind, BoxKind::Warning);
        QVERIFY(!panel._calibration_dialog && !panel._alarm_config_dialog && !panel._ai_alarm_status_dialog);
        QVERIFY(!panel._baud_parity_dialog());

        // The data type needs no link; without a worker nothing is sent.
        QSignalSpy mode_sent(&panel.ai_requests, &AiWorkerRequests::_sig_set_float_mode);
        // Cancel leaves the choice as it was.
        QTimer::singleShot(0, &panel, [&panel] {
            auto *d = panel.findChild<DataTypeDialog20ma *>();
            QVERIFY(d && d->rb_int->isChecked());
            QCOMPARE(d->size(), QSize(380, 220));
            QCOMPARE(d->apply_btn->text(), QStringLiteral("Apply"));
            QCOMPARE(d->cancel_btn->text(), QStringLiteral("Cancel"));
            d->rb_float->setChecked(true);
            d->cancel_btn->click();
        });
        panel.btn_type->click();
        QVERIFY(!panel.is_float_mode);
        QTimer::singleShot(0, &panel, [&panel] {
            auto *d = panel.findChild<DataTypeDialog20ma *>();
            QVERIFY(d && d->rb_int->isChecked());
            d->rb_float->setChecked(true);
            d->_on_apply();
        });
        panel.btn_type->click();
        QVERIFY(panel.is_float_mode);
        QCOMPARE(mode_sent.count(), 0);
        QVERIFY(panel._ai_channel_labels[1]->text().contains(QStringLiteral("30023")));
    }

    void scan_shows_values_sensor_and_alarm_and_follows_the_data_type()
    {
        Boxes boxes;
        Connected c;
        QVERIFY(c.open());
        Ch4_20maPanel *panel = c.scan();
        QVERIFY(panel);
        QCOMPARE(c.window->stack->currentWidget(), panel);
        QCOMPARE(panel->unit_id, UNIT);
        QVERIFY(panel->worker_thread() && panel->worker_thread()->isRunning());
        QVERIFY(panel->is_polling());

        QTRY_COMPARE_WITH_TIMEOUT(texts(panel->_ai_labels), (QStringList{"12000", "4000", "20000", "-1"}), 3000);
        const PanelTheme &t = theme();
        QTRY_VERIFY_WITH_TIMEOUT(panel->_sensor_labels[3]->styleSheet().contains(t.ERROR_COLOR), 3000);
        QVERIFY(panel->_sensor_labels[3]->text().contains(QStringLiteral("open")));
        QVERIFY(panel->_sensor_labels[0]->styleSheet().contains(t.ONLINE_COLOR));
        QVERIFY(panel->_alarm_labels[1]->text().contains(QStringLiteral("ALARM")));
        QVERIFY(panel->_alarm_labels[1]->styleSheet().contains(t.ERROR_COLOR));
        QVERIFY(panel->_alarm_labels[2]->styleSheet().contains(t.ONLINE_COLOR));
        QVERIFY(panel->title_label->styleSheet().contains(t.TITLE_BG_ONLINE));

        // The configuration blocks were read on attach.
        QTRY_COMPARE_WITH_TIMEOUT(panel->holding_offsets(), (QList<int>{0, -12, 5, 0}), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(panel->alarm_config.has_value(), 3000);
        QCOMPARE(panel->alarm_config->at(3).alarm_min, 4000);
        QTRY_COMPARE_WITH_TIMEOUT(panel->ai_alarm_counters, (QList<int>{0, 3, 0, 0}), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(panel->ai_alarm_latched_status, (QList<bool>{false, true, false, false}), 3000);

        // The panel follows the module.
        c.device.set_input(AI_RAW_ADDR, {s16(-32768), 32767, 0, 19999});
        c.device.set_discrete(DI_SENSOR_OPEN_ADDR, {true, false, false, false});
        QTRY_COMPARE_WITH_TIMEOUT(texts(panel->_ai_labels), (QStringList{"-32768", "32767", "0", "19999"}), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(panel->_sensor_labels[0]->styleSheet().contains(t.ERROR_COLOR), 3000);
        QVERIFY(panel->_sensor_labels[3]->styleSheet().contains(t.ONLINE_COLOR));

        // Float readings: captions name the register pairs, values come from
        // them, and applying the choice asks for a poll at once (the timer is
        // slowed down here so that only that request polls).
        QVERIFY(panel->refresh(nullptr, std::nullopt, std::nullopt, 100000));
        QTRY_VERIFY_WITH_TIMEOUT(!panel->poll_in_flight(), 3000);
        QSignalSpy polls(panel, &PanelStatusBase::_sig_poll);
        QSignalSpy modes(&panel->ai_requests, &AiWorkerRequests::_sig_set_float_mode);
        QTimer::singleShot(0, panel, [panel] {
            auto *d = panel->findChild<DataTypeDialog *>();
            QVERIFY(d);
            d->rb_float->setChecked(true);
            d->_apply();
        });
        panel->btn_type->click();
        QVERIFY(panel->is_float_mode);
        QCOMPARE(modes.count(), 1);
        QCOMPARE(modes.first().first().toBool(), true);
        QCOMPARE(polls.count(), 1);
        QVERIFY(panel->_ai_channel_labels[3]->text().contains(QStringLiteral("30027")));
        const QStringList floats{"12.0000 mA", "4.00000 mA", "20.0000 mA", "3.50000 mA"};
        // One more step of the two-step cycle reaches the values.
        QTRY_VERIFY_WITH_TIMEOUT(!panel->poll_in_flight(), 3000);
        panel->_request_poll();
        QTRY_COMPARE_WITH_TIMEOUT(texts(panel->_ai_labels), floats, 3000);
        QVERIFY(panel->refresh(nullptr, std::nullopt, std::nullopt, 50));
        // A pair that is no number in either word order reads as invalid, without a unit.
        c.device.set_input(AI_FLOAT_ADDR + 6, {0xFFFF, 0xFFFF});
        QTRY_COMPARE_WITH_TIMEOUT(panel->_ai_labels[3]->text(), QStringLiteral("invalid"), 3000);
        QVERIFY(boxes.seen.isEmpty());
    }

    void calibration_writes_one_channel_and_never_rewrites_an_unreadable_one()
    {
        Boxes boxes;
        Connected c;
        QVERIFY(c.open());
        Ch4_20maPanel *panel = c.scan();
        QVERIFY(panel);
        panel->btn_calibration->click();
        CalibrationConfigDialog *dlg = panel->_calibration_dialog;
        QVERIFY(dlg && dlg->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(texts(dlg->_offset_edits), (QStringList{"0", "-12", "5", "0"}), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->_gain_edits[1]->text().startsWith(QStringLiteral("0.995")), 3000);

        dlg->_offset_edits[1]->setText(QStringLiteral("-20"));
        dlg->_gain_edits[1]->setText(QStringLiteral("1.25"));
        QCOMPARE(dlg->_write_channel(1), CalibrationConfigDialog::WriteOutcome::Sent);
        QTRY_COMPARE_WITH_TIMEOUT(c.device.holding(AI_OFFSET_ADDR, 4), (QVector<quint16>{0, s16(-20), 5, 0}), 4000);
        QTRY_COMPARE_WITH_TIMEOUT(c.device.holding(AI_GAIN_ADDR, 8), float_words({1.0, 1.25, 1.01, 1.0}), 4000);
        // Read back after the write.
        QTRY_COMPARE_WITH_TIMEOUT(panel->holding_offsets(), (QList<int>{0, -20, 5, 0}), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(panel->gain_values().value(1), 1.25, 3000);
        QVERIFY(boxes.seen.isEmpty());

        // Channel 3's gain pair stops decoding: a write of channel 1 would
        // have to put something into channel 3, so it is refused and the
        // module keeps its registers.
        QVector<quint16> gains = c.device.holding(AI_GAIN_ADDR, 8);
        gains[4] = gains[5] = 0xFFFF;
        c.device.set_holding(AI_GAIN_ADDR, gains);
        dlg->_read_once();
        QTRY_VERIFY_WITH_TIMEOUT(std::isnan(panel->gain_values().value(2)), 3000);
        std::atomic<int> writes{0};
        c.device.set_request_hook([&](int fc, int) {
            if (fc == 6 || fc == 16)
                ++writes;
        });
        dlg->_offset_edits[0]->setText(QStringLiteral("7"));
        QCOMPARE(dlg->_write_channel(0), CalibrationConfigDialog::WriteOutcome::Refused);
        QTest::qWait(300);
        QCOMPARE(writes.load(), 0);
        QCOMPARE(c.device.holding(AI_GAIN_ADDR, 8), gains);
        QCOMPARE(c.device.holding(AI_OFFSET_ADDR, 1).value(0), quint16(0));
        c.device.set_request_hook({});
        dlg->close();
    }

    void alarm_dialog_reads_and_writes_the_alarm_registers()
    {
        Boxes boxes;
        Connected c;
        QVERIFY(c.open());
        Ch4_20maPanel *panel = c.scan();
        QVERIFY(panel);
        panel->btn_alarm->click();
        AlarmConfigDialog *dlg = panel->_alarm_config_dialog;
        QVERIFY(dlg && dlg->isVisible());
        QVERIFY(qobject_cast<AlarmConfigDialog20ma *>(dlg));
        QCOMPARE(dlg->size(), QSize(700, 320));
        QVERIFY(dlg->_output_combos.isEmpty());  // this module drives no relay
        QCOMPARE(dlg->_mode_combos.size(), 4);
        QTRY_COMPARE_WITH_TIMEOUT(texts(dlg->_min_edits), (QStringList{"0", "-100", "0", "4000"}), 3000);
        QCOMPARE(texts(dlg->_max_edits), (QStringList{"0", "500", "0", "20000"}));
        QCOMPARE(dlg->_mode_combos[1]->currentData().toInt(), 2);

        dlg->_mode_combos[2]->setCurrentIndex(dlg->_mode_combos[2]->findData(3));
        dlg->_min_edits[2]->setText(QStringLiteral("-250"));
        dlg->_max_edits[2]->setText(QStringLiteral("900"));
        QCOMPARE(dlg->_write_clicked(), AiHostDialog::WriteOutcome::Sent);
        QTRY_COMPARE_WITH_TIMEOUT(c.device.holding(AI_ALARM_MAX_ADDR, 4), (QVector<quint16>{0, 500, 900, 20000}), 5000);
        QCOMPARE(c.device.holding(AI_ALARM_MODE_ADDR, 4), (QVector<quint16>{0, 2, 3, 1}));
        QCOMPARE(c.device.holding(AI_ALARM_MIN_ADDR, 4), (QVector<quint16>{0, s16(-100), s16(-250), 4000}));
        QTRY_COMPARE_WITH_TIMEOUT(panel->alarm_config->at(2).alarm_min, -250, 3000);
        QCOMPARE(panel->alarm_config->at(2).alarm_mode, 3);

        // A limit the register cannot hold is refused before anything is sent.
        std::atomic<int> writes{0};
        c.device.set_request_hook([&](int fc, int) {
            if (fc == 6)
                ++writes;
        });
        // The fields take the registers' whole range as typed.
        for (QLineEdit *e : {dlg->_min_edits[0], dlg->_max_edits[0]}) {
            e->clear();
            QTest::keyClicks(e, e == dlg->_min_edits[0] ? QStringLiteral("-32768") : QStringLiteral("32767"));
        }
        QCOMPARE(dlg->_min_edits[0]->text(), QStringLiteral("-32768"));
        QCOMPARE(dlg->_max_edits[0]->text(), QStringLiteral("32767"));
        dlg->_max_edits[0]->setText(QStringLiteral("40000"));
        QCOMPARE(dlg->_write_clicked(), AiHostDialog::WriteOutcome::Refused);
        QTest::qWait(200);
        QCOMPARE(writes.load(), 0);
        QCOMPARE(boxes.seen.size(), 1);
        c.device.set_request_hook({});
        dlg->close();
        QVERIFY(!dlg->_connected);
    }

    // An alarm write reads the alarm blocks again 300 ms after the request,
    // whether the module takes the write or refuses it part-way (a success
    // re-reads once more); the dialog then shows what the module holds.
    void alarm_write_reads_back_after_the_request_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<int>("rereads");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("min");
        QTest::newRow("written") << false << 2 << 3 << "-250";
        // Channel 3's mode goes in, its lower limit is refused.
        QTest::newRow("refused part-way") << true << 1 << 3 << "0";
    }
    void alarm_write_reads_back_after_the_request()
    {
        QFETCH(bool, refused);
        QFETCH(int, rereads);
        QFETCH(int, mode);
        QFETCH(QString, min);
        // Declared ahead of the device whose request hook writes into them.
        std::mutex lock;
        QStringList bus;
        Boxes boxes;
        Connected c;
        QVERIFY(c.open());
        Ch4_20maPanel *panel = c.scan();
        QVERIFY(panel);
        panel->btn_alarm->click();
        AlarmConfigDialog *dlg = panel->_alarm_config_dialog;
        QVERIFY(dlg && dlg->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(texts(dlg->_min_edits), (QStringList{"0", "-100", "0", "4000"}), 3000);
        // The worker serves one request at a time: a read of the alarm modes
        // after the write's first register is a read that followed the write.
        c.device.set_request_hook([&](int fc, int addr) {
            std::lock_guard<std::mutex> g(lock);
            if (fc == 6)
                bus << QStringLiteral("write");
            else if (fc == 3 && addr == AI_ALARM_MODE_ADDR)
                bus << QStringLiteral("read");
        });
        const auto rereads_seen = [&] {
            std::lock_guard<std::mutex> g(lock);
            const qsizetype first_write = bus.indexOf(QStringLiteral("write"));
            return first_write < 0 ? 0 : int(bus.mid(first_write).count(QStringLiteral("read")));
        };
        if (refused)
            c.device.set_refusal([](int fc, int addr) { return fc == 6 && addr == AI_ALARM_MIN_ADDR + 2 ? 4 : 0; });
        QElapsedTimer clock;
        QList<qint64> asked;
        QObject listening;
        connect(&panel->ai_requests, &AiWorkerRequests::_sig_read_alarm_config, &listening,
                [&] { asked << clock.elapsed(); });
        dlg->_mode_combos[2]->setCurrentIndex(dlg->_mode_combos[2]->findData(3));
        dlg->_min_edits[2]->setText(QStringLiteral("-250"));
        clock.start();
        QCOMPARE(dlg->_write_clicked(), AiHostDialog::WriteOutcome::Sent);
        QTRY_COMPARE_WITH_TIMEOUT(rereads_seen(), rereads, 8000);
        QVERIFY(!asked.isEmpty());
        QVERIFY2(asked.first() >= 290, qPrintable(QString::number(asked.first())));
        // The device has seen the read, but its answer reaches the dialog a
        // little later, and the answer of a read begun before the write may
        // still show the old values (a "0" limit among them) meanwhile.
        QTRY_COMPARE_WITH_TIMEOUT(dlg->_min_edits[2]->text(), min, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->_mode_combos[2]->currentData().toInt(), mode, 3000);
        QCOMPARE(c.device.holding(AI_ALARM_MIN_ADDR + 2, 1).value(0), s16(min.toInt()));
        QCOMPARE(c.device.holding(AI_ALARM_MODE_ADDR + 2, 1).value(0), quint16(mode));
        c.device.set_refusal({});
        c.device.set_request_hook({});
        dlg->close();
    }

    void latched_alarm_dialog_resets_a_counter_at_the_panels_unit()
    {
        Boxes boxes;
        Connected c;
        QVERIFY(c.open());
        Ch4_20maPanel *panel = c.scan();
        QVERIFY(panel);
        panel->btn_ai_latched_alarm->click();
        AiLatchedAlarmStatusDialog *dlg = panel->_ai_alarm_status_dialog;
        QVERIFY(dlg && dlg->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(dlg->_last_counters, (QList<int>{0, 3, 0, 0}), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->_last_status_bits, (QList<bool>{false, true, false, false}), 3000);
        QVERIFY(dlg->_counter_labels[1]->text().contains(QStringLiteral("30602")));

        std::mutex m;
        QList<int> coils;
        c.device.set_request_hook([&](int fc, int addr) {
            if (fc == 5) {
                std::lock_guard<std::mutex> lock(m);
                coils.append(addr);
            }
        });
        c.device.set_input(AI_ALARM_COUNTER_ADDR, {0, 0, 0, 0});
        dlg->_reset_one(1);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->_last_counters, (QList<int>{0, 0, 0, 0}), 3000);
        {
            std::lock_guard<std::mutex> lock(m);
            QCOMPARE(coils, (QList<int>{601, 601}));  // on, then off; channel 2 only
        }
        QCOMPARE(c.device.coils(601, 1).value(0), false);
        QVERIFY(boxes.seen.isEmpty());
        c.device.set_request_hook({});
        dlg->close();
    }

    // A counter reset is a request of the panel's own. With the polls
    // stopped and the module silent, one that times out (the box tells the
    // failed reset) is one silence; the next request that goes unanswered,
    // a reset or a read, is the second in a row: the loss, told once. Once
    // lost, a read that times out changes nothing; the module's next answer
    // ends the loss with one comm_ok.
    void a_counter_reset_that_times_out_is_one_silence_data()
    {
        QTest::addColumn<bool>("then_read");  // else a second reset
        QTest::newRow("then a reset") << false;
        QTest::newRow("then a read") << true;
    }

    void a_counter_reset_that_times_out_is_one_silence()
    {
        QFETCH(bool, then_read);
        Boxes boxes;
        QuietPanel q;
        QVERIFY(q.open());
        Ch4_20maPanel &panel = q.panel;
        QVERIFY(!panel._ai_alarm_status_dialog);
        QSignalSpy lost(&panel, &HostPanel::comm_lost);
        QSignalSpy ok(&panel, &HostPanel::comm_ok);
        QVERIFY(q.quiet());
        boxes.seen.clear();

        q.device.set_silent(true);
        panel.request_ai_alarm_counter_reset(1);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 3000);
        QCOMPARE(boxes.seen[0].kind, BoxKind::Warning);
        QCOMPARE(q.coil_writes.load(), 2);  // the on write and its release
        QCOMPARE(panel.silences(), 1);
        QCOMPARE(lost.count(), 0);
        QVERIFY(!panel.comm_down());

        if (then_read)
            panel.request_holding_refresh();
        else
            panel.request_ai_alarm_counter_reset(1);
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 3000);
        QVERIFY(panel.comm_down());
        QVERIFY(panel.link_lost());
        QCOMPARE(q.coil_writes.load(), then_read ? 2 : 4);

        QSignalSpy unanswered(q.worker(), &PanelWorkerBase::request_unanswered);
        panel.request_holding_refresh();
        QTRY_COMPARE_WITH_TIMEOUT(unanswered.count(), 1, 3000);
        QVERIFY(orlune::test::drain_worker(panel.worker()));
        QCoreApplication::processEvents();
        QCOMPARE(lost.count(), 1);
        QCOMPARE(panel.silences(), 0);
        QVERIFY(panel.link_lost());

        q.device.set_silent(false);
        panel.request_holding_refresh();
        QTRY_VERIFY_WITH_TIMEOUT(!panel.comm_down(), 3000);
        QVERIFY(orlune::test::drain_worker(panel.worker()));
        QCoreApplication::processEvents();
        QCOMPARE(ok.count(), 1);
        QCOMPARE(lost.count(), 1);
        QVERIFY(!panel.link_lost());
    }

    // Every answer the module gives the panel's worker breaks a run of
    // silences, whichever step asked: two reads on request left unanswered
    // with only the poll's untimed step (the sensor and alarm inputs)
    // answered between them are not two in a row, so the panel stays online
    // and keeps polling.
    void the_untimed_poll_step_answered_between_two_silences_breaks_the_run()
    {
        // Declared before the module, whose request hook counts into them.
        std::atomic<int> input_reads{0};
        std::atomic<int> value_reads{0};
        Boxes boxes;
        QuietPanel q;
        QVERIFY(q.open());
        Ch4_20maPanel &panel = q.panel;
        QSignalSpy lost(&panel, &HostPanel::comm_lost);
        QVERIFY(q.quiet());
        PanelWorkerBase *w = q.worker();
        QVERIFY(w);
        // The next poll is to run the sensor and alarm step.
        if (w->cycle_step() != 0) {
            Q_EMIT panel._sig_poll();
            QVERIFY(orlune::test::drain_worker(w));
            QCoreApplication::processEvents();
        }
        QCOMPARE(w->cycle_step(), 0);
        QSignalSpy unanswered(w, &PanelWorkerBase::request_unanswered);
        q.device.set_request_hook([&](int fc, int address) {
            if (fc == 2 && (address == DI_SENSOR_OPEN_ADDR || address == DI_AI_ALARM_STATUS_ADDR))
                ++input_reads;
            else if (fc == 4 && address == AI_RAW_ADDR)
                ++value_reads;
        });

        q.device.set_silent(true);
        panel.request_holding_refresh();
        QTRY_COMPARE_WITH_TIMEOUT(unanswered.count(), 1, 3000);
        QVERIFY(orlune::test::drain_worker(w));
        QCoreApplication::processEvents();
        QCOMPARE(panel.silences(), 1);

        q.device.set_silent(false);
        Q_EMIT panel._sig_poll();
        QVERIFY(orlune::test::drain_worker(w));
        QTRY_COMPARE_WITH_TIMEOUT(panel.silences(), 0, 3000);
        QCOMPARE(input_reads.load(), 2);
        QCOMPARE(value_reads.load(), 0);  // the untimed step alone

        q.device.set_silent(true);
        panel.request_holding_refresh();
        QTRY_COMPARE_WITH_TIMEOUT(unanswered.count(), 2, 3000);
        QVERIFY(orlune::test::drain_worker(w));
        QCoreApplication::processEvents();
        QCOMPARE(panel.silences(), 1);
        QCOMPARE(lost.count(), 0);
        QVERIFY(!panel.comm_down());
        QVERIFY(!panel.link_lost());
    }

    // With the latched-alarm dialog open its Reset's time-out is the
    // dialog's: its line tells it in the reset's own words (the module may
    // have reset the counter; never a read's time-out), its release went
    // out all the same, and the reset counts once, not once there and once
    // more at the panel. The counter read that follows the reset goes
    // unanswered too: the second in a row, the loss, told once.
    void a_reset_from_the_latched_alarm_dialog_that_times_out_counts_once()
    {
        Boxes boxes;
        QuietPanel q;
        QVERIFY(q.open());
        Ch4_20maPanel &panel = q.panel;
        panel._open_ai_latched_alarm_status_dialog();
        QPointer<AiLatchedAlarmStatusDialog> dlg = panel._ai_alarm_status_dialog.data();
        QVERIFY(dlg && dlg->is_attached());
        QTRY_COMPARE_WITH_TIMEOUT(dlg->_last_counters, (QList<int>{0, 3, 0, 0}), 3000);
        // Each timed counter read is a silence of its own: stopped here, so
        // that only the Reset and the read after it go out.
        dlg->_counter_timer->stop();
        QSignalSpy lost(&panel, &HostPanel::comm_lost);
        QVERIFY(q.quiet());

        // What the panel and the dialog show as the reset's outcome arrives.
        int ends = 0;
        int silences_then = -1;
        qsizetype lost_then = -1;
        QString line_then;
        QString said;
        QObject watch;
        connect(
            q.worker(), &PanelWorkerBase::write_done, &watch,
            [&](int op, bool, const QString &message) {
                if (op != ai::OpResetAlarmCounter)
                    return;
                ++ends;
                silences_then = panel.silences();
                lost_then = lost.count();
                line_then = dlg->_refusal_label->text();
                said = message;
            },
            Qt::QueuedConnection);
        const int reads_before = q.counter_reads.load();
        q.device.set_silent(true);
        dlg->_reset_one(1);
        QTRY_COMPARE_WITH_TIMEOUT(ends, 1, 5000);
        QCOMPARE(q.coil_writes.load(), 2);  // the on write and its release
        QCOMPARE(silences_then, 1);
        QCOMPARE(lost_then, 0);
        QVERIFY2(said.startsWith(QStringLiteral("The module did not answer the reset command for the alarm counter of "
                                                "channel 2 (coil 602), so it may have taken it.")),
                 qPrintable(said));
        QCOMPARE(line_then, said);
        QVERIFY2(!line_then.contains(ReadFields::silence_text()), qPrintable(line_then));

        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 3000);
        QCOMPARE(q.counter_reads.load(), reads_before + 1);
        QVERIFY(orlune::test::drain_worker(panel.worker()));
        QCoreApplication::processEvents();
        QCOMPARE(lost.count(), 1);
        QVERIFY(panel.link_lost());
        dlg->close();
    }

    void communication_settings_go_to_the_panels_unit()
    {
        Boxes boxes;
        // RTU framing: the device answers its own unit only.
        Connected c(LoopbackDevice::Framing::RtuOverTcp);
        QVERIFY(c.open());
        Ch4_20maPanel *panel = c.scan();
        QVERIFY(panel);
        c.device.set_holding(100, {UNIT, 11, 2});
        // The selector now names another unit; the panel's module is still at UNIT.
        c.window->device_id_spin->setValue(UNIT + 2);
        QVERIFY(!c.window->_client->read_holding_registers(100, 1, UNIT + 2).is_ok());  // nobody there
        panel->btn_baud->click();
        BaudParityDialog *dlg = panel->_baud_parity_dialog();
        QVERIFY(dlg);
        QVERIFY(!panel->is_polling());
        QTRY_COMPARE_WITH_TIMEOUT(dlg->baud_index_combo->currentIndex(), 11, 3000);
        QCOMPARE(dlg->parity_index_combo->currentIndex(), 2);
        QVERIFY(panel->_addr_timer->isActive());

        dlg->baud_index_combo->setCurrentIndex(13);
        dlg->parity_index_combo->setCurrentIndex(1);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->request_under_way(), 5000);
        dlg->_write_baud_only();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->request_under_way(), 5000);
        QCOMPARE(c.device.holding(101, 2), (QVector<quint16>{13, 1}));
        for (const auto &b : boxes.seen)
            QVERIFY2(b.kind != BoxKind::Warning && b.kind != BoxKind::Critical, qPrintable(b.text));
        QSignalSpy polls(panel, &PanelStatusBase::_sig_poll);
        dlg->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!panel->_baud_parity_dialog(), 2000);
        QVERIFY(!panel->_addr_timer->isActive());
        QVERIFY(panel->is_polling());
        QVERIFY(!panel->_polling_paused);
        // The first poll after the dialog follows the first tick.
        QCOMPARE(polls.count(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(polls.count() > 0, 3000);
    }

    void an_outage_shows_once_and_is_reported_every_time()
    {
        Boxes boxes;
        LoopbackDevice dev(LoopbackDevice::Framing::Tcp, 1);
        QVERIFY(dev.start());
        load_4ch_20ma(dev);
        ModbusClientPtr client = make_modbus_client(dev.link(0.3));
        QVERIFY(client->connect());

        Ch4_20maPanel panel;
        QSignalSpy lost(&panel, &HostPanel::comm_lost);
        QSignalSpy ok(&panel, &HostPanel::comm_ok);
        // io_updated announces values already on screen.
        QStringList shown_at_update;
        connect(&panel, &Ch4_20maPanel::io_updated, &panel,
                [&] { shown_at_update << panel._ai_labels[0]->text(); });
        panel.attach_client(client, 1, QStringLiteral("tcp"), 50);
        // Online with the module's first answer to the take.
        QTRY_COMPARE_WITH_TIMEOUT(ok.count(), 1, 3000);
        QVERIFY(shown_at_update.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(panel._ai_labels[0]->text(), QStringLiteral("12000"), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(shown_at_update.value(0), QStringLiteral("12000"), 3000);

        dev.set_silent(true);
        QTRY_VERIFY_WITH_TIMEOUT(panel._comm_down, 3000);
        QVERIFY(!panel.connected);
        QVERIFY(!panel.poll_timer->isActive());
        QCOMPARE(texts(panel._ai_labels), QStringList(4, Ch4_20maPanel::value_placeholder()));
        QVERIFY(panel.title_label->styleSheet().contains(theme().TITLE_BG_ERROR));
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 2000);
        QVERIFY(!lost.first().first().toString().isEmpty());

        // Further reads that go unanswered change nothing of a declared
        // loss: no second report, the looks stay.
        const int ok_before = ok.count();
        QSignalSpy unanswered(panel.worker(), SIGNAL(request_unanswered(int,QString)));
        Q_EMIT panel.ai_requests._sig_read_holdings();
        Q_EMIT panel.ai_requests._sig_read_gains();
        QTRY_COMPARE_WITH_TIMEOUT(unanswered.count(), 2, 3000);
        QCOMPARE(lost.count(), 1);
        QVERIFY(panel._comm_down);
        QVERIFY(!panel.poll_timer->isActive());
        // The dialogs that need the link say so (connected is cleared first).
        boxes.seen.clear();
        panel.btn_alarm->click();
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].kind, BoxKind::Warning);

        // A good read ends the outage; polling waits for the host.
        dev.set_silent(false);
        Q_EMIT panel.ai_requests._sig_read_holdings();
        QTRY_VERIFY_WITH_TIMEOUT(!panel._comm_down, 3000);
        QVERIFY(panel.connected);
        QCOMPARE(ok.count(), ok_before + 1);
        QVERIFY(!panel.poll_timer->isActive());
        QVERIFY(panel.title_label->styleSheet().contains(theme().TITLE_BG_ONLINE));

        // The host resumes through refresh: same worker, polling again.
        QObject *worker = panel.worker();
        QVERIFY(panel.refresh(nullptr, std::nullopt, std::nullopt, 40));
        QCOMPARE(panel.worker(), worker);
        QCOMPARE(panel.poll_timer->interval(), 40);
        QTRY_COMPARE_WITH_TIMEOUT(panel._ai_labels[0]->text(), QStringLiteral("12000"), 3000);

        // Paused: not even a direct request polls.
        panel.pause_polling();
        QSignalSpy polls(&panel, &PanelStatusBase::_sig_poll);
        panel._request_poll();
        QCOMPARE(polls.count(), 0);
        panel.start_polling();
        QVERIFY(panel.poll_timer->isActive());

        // Detached: a late recovery changes nothing, refresh without a client fails.
        panel.detach_client();
        QVERIFY(!panel.refresh());
        QVERIFY(!panel.poll_timer->isActive());
        QVERIFY(panel.title_label->styleSheet().contains(theme().TITLE_BG_OFFLINE));
        QVERIFY(boxes.seen.size() == 1);

        // Closing the panel detaches it.
        panel.attach_client(client, 1, QStringLiteral("tcp"), 50);
        QVERIFY(panel.connected && panel.is_polling());
        panel.close();
        QVERIFY(!panel.client && !panel.connected && !panel.is_polling());
        client->close();
    }
};

QTEST_MAIN(TestPanel4ch20ma)
#include "test_panel_4ch_20ma.moc"
