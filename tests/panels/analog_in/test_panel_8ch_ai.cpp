// The eight-channel analog input panels end to end (8-channel 4-20 mA, uid
// 19, and 8-channel V/I, uid 24): a loopback device answering like the
// module, a main window that scans it, and the panel with its worker, its
// master-mode access and its dialogs against it.

#include "await_access.h"
#include "loopback_device.h"
#include "recorded_boxes.h"
#include "widget_texts.h"
#include "window_fixture.h"

#include "panels/common/class_com_mgr.h"
#include "app/main_window.h"
#include "app/counting_modbus_client.h"
#include "modbus/link_door.h"
#include "core/word_convert.h"
#include "modbus/link_description.h"
#include "panels/analog_in/panel_8ch_20ma.h"
#include "panels/analog_in/panel_8ch_20ma_dialogs.h"
#include "panels/analog_in/panel_8ch_vi.h"
#include "panels/common/analog_input_dialogs.h"
#include "panels/common/calibration_dialog.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QRegularExpression>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

using namespace orlune;
using namespace orlune::ch8_20ma;
using orlune::test::LoopbackDevice;
using orlune::test::texts;
using Boxes = orlune::test::RecordedBoxes;

namespace {

constexpr int UNIT = 3;

QVector<quint16> float_words(const QList<double> &values)
{
    QVector<quint16> out;
    for (double v : values) {
        const auto w = encode_float_words(v);
        out << (*w)[0] << (*w)[1];
    }
    return out;
}

quint16 s16(int v) { return quint16(qint16(v)); }

// An eight-channel module: channel 8's sensor is open, channel 5 in alarm.
void load_8ch(LoopbackDevice &d, int uid)
{
    d.write_identification(QStringLiteral("8AI test module"), uid, 1, 2, 3);
    d.set_input(AI_RAW_ADDR, {4000, 5000, 6000, 7000, 1000, 2000, 3000, s16(-5)});
    d.set_input(AI_FLOAT_ADDR, float_words({4.0, 5.0, 6.0, 7.0, 1.0, 2.0, 3.0, 8.5}));
    d.set_discrete(DI_SENSOR_OPEN_ADDR, {false, false, false, false, false, false, false, true});
    d.set_discrete(DI_AI_ALARM_STATUS_ADDR, {false, false, false, false, true, false, false, false});
    d.set_holding(AI_GAIN_ADDR, float_words(QList<double>(8, 1.0)));
    d.set_holding(AI_MASTER_MODE_ADDR, {1, 2, 300, 8});
    d.set_holding(100, {UNIT, 9, 0, 1, 250});
}

struct Request {
    int fc;
    int address;
    bool operator==(const Request &) const = default;
};

// Records the device's requests.
struct Log {
    QMutex mutex;
    QList<Request> list;
    // Takes its hook off the device when it goes, before the locals the
    // hook writes to, while a panel may still be polling.
    LoopbackDevice *device = nullptr;
    ~Log()
    {
        if (device)
            device->set_request_hook({});
    }
    void attach(LoopbackDevice &d, std::function<bool(int, int)> refuse = {})
    {
        device = &d;
        d.set_request_hook([this, &d, refuse](int f, int a) {
            {
                QMutexLocker lock(&mutex);
                list.append({f, a});
            }
            d.set_exception(refuse && refuse(f, a) ? 4 : 0);
        });
    }
    QList<Request> take()
    {
        QMutexLocker lock(&mutex);
        return std::exchange(list, {});
    }
};

// One panel attached to a loopback module without a main window.
struct Bench {
    LoopbackDevice dev{LoopbackDevice::Framing::Tcp, 1};
    ModbusClientPtr client;
    Log log;
    std::unique_ptr<Ch8_20maPanel> panel;

    bool open(int uid, int poll_ms = 50)
    {
        if (!dev.start())
            return false;
        load_8ch(dev, uid);
        log.attach(dev);
        client = make_modbus_client(dev.link(0.3));
        if (!client->connect())
            return false;
        panel.reset(uid == ch8_vi::MODULE_UID ? new Ch8viPanel : new Ch8_20maPanel);
        panel->attach_client(client, 1, QStringLiteral("tcp"), poll_ms);
        return true;
    }
    ~Bench()
    {
        panel.reset();
        if (client)
            client->close();
    }
};

QPair<int, int> grid_cell(QWidget *w)
{
    auto *grid = qobject_cast<QGridLayout *>(w->parentWidget()->layout());
    int row = -1, col = -1, rs = 0, cs = 0;
    if (grid && grid->indexOf(w) >= 0)
        grid->getItemPosition(grid->indexOf(w), &row, &col, &rs, &cs);
    return {row, col};
}

} // namespace

class TestPanel8chAi : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void scan_opens_the_panel_which_reads_its_configuration_then_polls_data()
    {
        QTest::addColumn<int>("uid");
        QTest::newRow("8-channel 4-20 mA") << ch8_20ma::MODULE_UID;
        QTest::newRow("8-channel V/I") << ch8_vi::MODULE_UID;
    }
    void scan_opens_the_panel_which_reads_its_configuration_then_polls()
    {
        QFETCH(int, uid);
        Boxes boxes;
        orlune::test::ConnectedWindow c(UNIT);
        Log log;
        QVERIFY(c.open([uid, &log](LoopbackDevice &d) {
            load_8ch(d, uid);
            log.attach(d);
        }));
        auto *panel = c.scan_as<Ch8_20maPanel>();
        QVERIFY(panel);
        QCOMPARE(panel->module_uid(), uid);
        QCOMPARE(bool(qobject_cast<Ch8viPanel *>(panel)), uid == ch8_vi::MODULE_UID);
        QCOMPARE(c.window->stack->currentWidget(), panel);
        QTRY_COMPARE_WITH_TIMEOUT(texts(panel->_ai_labels).value(7), QStringLiteral("-5"), 3000);
        // After the identification: the five configuration blocks, then the poll.
        QList<Request> seen = log.take();
        seen.erase(seen.begin(), std::find(seen.begin(), seen.end(), Request{3, AI_OFFSET_ADDR}));
        // (The window's own identification reads may fall in between.)
        seen.removeIf([](const Request &r) { return r.fc == 4 && r.address == 1000; });
        QCOMPARE(seen.mid(0, 10), (QList<Request>{{3, 600}, {3, 620}, {3, 660}, {3, 680}, {3, 700}, {2, 640}, {4, 600},
                                                  {2, 620}, {2, 600}, {4, 0}}));

        // Eight rows: IR 30001-30008, sensors 10621-10628, alarms 10601-10608.
        QCOMPARE(panel->_ai_labels.size(), 8);
        for (int i = 0; i < 8; ++i) {
            QVERIFY(panel->_ai_channel_labels[i]->text().contains(QString::number(30001 + i)));
            QVERIFY(panel->_sensor_labels[i]->text().contains(QString::number(10621 + i)));
            QVERIFY(panel->_alarm_labels[i]->text().contains(QString::number(10601 + i)));
        }
        QTRY_VERIFY_WITH_TIMEOUT(panel->_sensor_labels[7]->styleSheet().contains(theme().ERROR_COLOR), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(panel->_alarm_labels[4]->styleSheet().contains(theme().ERROR_COLOR), 3000);
        QVERIFY(panel->title_label->styleSheet().contains(theme().TITLE_BG_ONLINE));
        QVERIFY(boxes.seen.isEmpty());
    }

    // What the user sees under the rows: the button grid of four equal
    // columns, calibration across the first two, master mode beside the
    // communication settings and the last cell free; under it the footer
    // with the poll time of the running link.
    void buttons_in_four_columns_and_the_poll_time_in_the_footer_data()
    {
        QTest::addColumn<int>("uid");
        QTest::newRow("8-channel 4-20 mA") << ch8_20ma::MODULE_UID;
        QTest::newRow("8-channel V/I") << ch8_vi::MODULE_UID;
    }
    void buttons_in_four_columns_and_the_poll_time_in_the_footer()
    {
        QFETCH(int, uid);
        Bench b;
        QVERIFY(b.open(uid));
        Ch8_20maPanel &p = *b.panel;
        p.resize(900, 760);
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));

        QGridLayout *grid = nullptr;
        for (QGridLayout *g : p.findChildren<QGridLayout *>())
            if (g->indexOf(p.btn_calibration) >= 0)
                grid = g;
        QVERIFY(grid);
        auto cell = [grid](QWidget *w) {
            int row = -1, col = -1, rs = 0, cs = 0;
            grid->getItemPosition(grid->indexOf(w), &row, &col, &rs, &cs);
            return QList<int>{row, col, rs, cs};
        };
        QCOMPARE(cell(p.btn_calibration), (QList<int>{0, 0, 1, 2}));
        QCOMPARE(cell(p.btn_type), (QList<int>{0, 2, 1, 1}));
        QCOMPARE(cell(p.btn_alarm), (QList<int>{0, 3, 1, 1}));
        QCOMPARE(cell(p.btn_ai_latched_alarm), (QList<int>{1, 0, 1, 1}));
        QCOMPARE(cell(p.btn_baud), (QList<int>{1, 1, 1, 1}));
        QVERIFY(p.btn_master_mode);
        QCOMPARE(cell(p.btn_master_mode), (QList<int>{1, 2, 1, 1}));
        QVERIFY(!grid->itemAtPosition(1, 3));
        for (int col = 0; col < 4; ++col)
            QCOMPARE(grid->columnStretch(col), 1);
        // Equal columns: calibration is as wide as two of the others.
        QVERIFY(qAbs(p.btn_calibration->width() - (2 * p.btn_type->width() + grid->horizontalSpacing())) <= 2);
        QCOMPARE(p.btn_master_mode->height(), p.btn_baud->height());

        // The footer sits below the buttons and shows the link's poll time.
        QVERIFY(p.timing_label->isVisible());
        QVERIFY(p.timing_label->mapTo(&p, QPoint(0, 0)).y() > p.btn_master_mode->mapTo(&p, QPoint(0, 0)).y());
        QTRY_VERIFY_WITH_TIMEOUT(p.timing_label->text().contains(QRegularExpression(QStringLiteral("\\d"))), 3000);
        // The status text is kept but never shown: the title is the state.
        QVERIFY(!p.status_label->isVisible());
    }

    // The V/I module: channels 1-4 current in one box, 5-8 voltage in another.
    void vi_groups_carry_their_units()
    {
        Bench b;
        QVERIFY(b.open(ch8_vi::MODULE_UID));
        Ch8_20maPanel &p = *b.panel;
        QCOMPARE(p.group_boxes.size(), 2);
        QVERIFY(p.group_boxes[1]->title().contains(QStringLiteral("Voltage")));
        // Channel 5 heads the voltage box with sensor 10625 and alarm 10605.
        QCOMPARE(p._ai_labels[4]->parentWidget(), p.group_boxes[1]);
        QCOMPARE(grid_cell(p._ai_labels[4]), qMakePair(0, 1));
        QVERIFY(p._sensor_labels[4]->text().contains(QStringLiteral("10625")));
        QVERIFY(p._alarm_labels[4]->text().contains(QStringLiteral("10605")));
        QCOMPARE(p._ai_labels[3]->parentWidget(), p.group_boxes[0]);

        QTRY_COMPARE_WITH_TIMEOUT(texts(p._ai_labels),
                                  (QStringList{"4000", "5000", "6000", "7000", "1000", "2000", "3000", "-5"}),
                                  3000);
        // The module's own data type dialog switches to float values.
        QTimer::singleShot(0, &p, [&p] {
            auto *d = p.findChild<DataTypeDialog8chVi *>();
            QVERIFY(d);
            d->rb_float->setChecked(true);
            d->_apply();
        });
        p.btn_type->click();
        QVERIFY(p.is_float_mode);
        QTRY_COMPARE_WITH_TIMEOUT(texts(p._ai_labels),
                                  (QStringList{"4.00000 mA", "5.00000 mA", "6.00000 mA", "7.00000 mA", "1.00000 V", "2.00000 V",
                                               "3.00000 V", "8.50000 V"}), 3000);
    }

    // The mixed module's rows say which channels are current and which
    // voltage, with the raw unit; the 4-20 mA module keeps its plain rows.
    void captions_and_alarm_rows_name_the_kind_of_input_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("flt");
        QTest::addColumn<QString>("alarm_row");
        QTest::newRow("4-20 mA ch1") << ch8_20ma::MODULE_UID << 0 << "CH1  (IR 30001, raw)"
                                     << "CH1  (IR 30021-30022, float)" << "CH 1";
        QTest::newRow("V/I ch1") << ch8_vi::MODULE_UID << 0 << QString::fromUtf8("CH1 4-20mA (IR 30001, µA)")
                                 << "CH1 4-20mA (IR 30021)" << QString::fromUtf8("CH 1  4-20mA (µA)");
        QTest::newRow("V/I ch4") << ch8_vi::MODULE_UID << 3 << QString::fromUtf8("CH4 4-20mA (IR 30004, µA)")
                                 << "CH4 4-20mA (IR 30027)" << QString::fromUtf8("CH 4  4-20mA (µA)");
        QTest::newRow("V/I ch5") << ch8_vi::MODULE_UID << 4 << "CH5 0-10V (IR 30005, mV)"
                                 << "CH5 0-10V (IR 30029)" << "CH 5  0-10V (mV)";
        QTest::newRow("V/I ch8") << ch8_vi::MODULE_UID << 7 << "CH8 0-10V (IR 30008, mV)"
                                 << "CH8 0-10V (IR 30035)" << "CH 8  0-10V (mV)";
    }
    void captions_and_alarm_rows_name_the_kind_of_input()
    {
        QFETCH(int, uid);
        QFETCH(int, channel);
        QFETCH(QString, raw);
        QFETCH(QString, flt);
        QFETCH(QString, alarm_row);
        Bench b;
        QVERIFY(b.open(uid));
        Ch8_20maPanel &p = *b.panel;
        QTRY_VERIFY_WITH_TIMEOUT(p.alarm_config.has_value(), 3000);
        QCOMPARE(p._ai_channel_labels[channel]->text(), raw);
        // The caption column is wide enough for the longest caption.
        auto *rows = qobject_cast<QGridLayout *>(p._ai_channel_labels[channel]->parentWidget()->layout());
        QVERIFY(rows);
        QVERIFY(rows->columnMinimumWidth(0) > p._ai_channel_labels[channel]->fontMetrics().horizontalAdvance(flt));
        QVERIFY(rows->columnMinimumWidth(0) > p._ai_channel_labels[channel]->fontMetrics().horizontalAdvance(raw));
        p.is_float_mode = true;
        p._refresh_ai_channel_labels();
        QCOMPARE(p._ai_channel_labels[channel]->text(), flt);
        p.is_float_mode = false;
        p._refresh_ai_channel_labels();
        QCOMPARE(p._ai_channel_labels[channel]->text(), raw);

        p.btn_alarm->click();
        QPointer<AlarmConfigDialog> d = p._alarm_config_dialog;
        QVERIFY(d);
        auto *grid = qobject_cast<QGridLayout *>(d->_mode_combos[channel]->parentWidget()->layout()->itemAt(1)->layout());
        QVERIFY(grid);
        auto *caption = qobject_cast<QLabel *>(grid->itemAtPosition(channel + 1, 0)->widget());
        QVERIFY(caption);
        QCOMPARE(caption->text(), alarm_row);
        d->close();
    }

    void raw_text_rounds_halves_to_even_and_never_shows_minus_zero_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("0.0135") << 0.0135 << "14";
        QTest::newRow("0.0125") << 0.0125 << "12";
        QTest::newRow("-0.0005") << -0.0005 << "0";
        QTest::newRow("-0.0004") << -0.0004 << "0";
        QTest::newRow("-0.0015") << -0.0015 << "-2";
    }
    void raw_text_rounds_halves_to_even_and_never_shows_minus_zero()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(ai::value_text(value, false), text);
    }

    void an_outage_shows_placeholders_and_a_refresh_brings_the_online_look_back()
    {
        Boxes boxes;
        Bench b;
        QVERIFY(b.open(ch8_20ma::MODULE_UID));
        Ch8_20maPanel &p = *b.panel;
        QSignalSpy lost(&p, &HostPanel::comm_lost);
        QTRY_COMPARE_WITH_TIMEOUT(p._ai_labels[0]->text(), QStringLiteral("4000"), 3000);

        b.dev.set_silent(true);
        QTRY_VERIFY_WITH_TIMEOUT(p._comm_down, 3000);
        QVERIFY(!p.poll_timer->isActive());
        QCOMPARE(texts(p._ai_labels), QStringList(8, Ch8_20maPanel::value_placeholder()));
        QVERIFY(p.title_label->styleSheet().contains(theme().TITLE_BG_ERROR));
        QVERIFY(lost.count() >= 1);

        // Refresh at the same unit id while the module answers again.
        b.dev.set_silent(false);
        QVERIFY(p.refresh(b.client, 1, QStringLiteral("tcp"), 50));
        QTRY_VERIFY_WITH_TIMEOUT(!p._comm_down, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(p.title_label->styleSheet().contains(theme().TITLE_BG_ONLINE), 3000);
        QVERIFY(p.poll_timer->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(p._ai_labels[0]->text(), QStringLiteral("4000"), 3000);

        // Detach, refresh without a client, attach again: polling as before.
        p.detach_client();
        QVERIFY(!p.refresh());
        QVERIFY(p.title_label->styleSheet().contains(theme().TITLE_BG_OFFLINE));
        b.log.take();
        p.attach_client(b.client, 1, QStringLiteral("tcp"), 50);
        QTRY_COMPARE_WITH_TIMEOUT(p._ai_labels[0]->text(), QStringLiteral("4000"), 3000);
        QVERIFY(p.worker_thread() && p.worker_thread()->isRunning());
        QVERIFY(boxes.seen.isEmpty());
    }

    void master_mode_writes_four_registers_and_refuses_what_does_not_fit()
    {
        Boxes boxes;
        Bench b;
        QVERIFY(b.open(ch8_20ma::MODULE_UID, 40));
        Ch8_20maPanel &p = *b.panel;
        const master_mode::ReadOutcome read = test::read_master_mode_now(p);
        const auto &cfg = read.cfg;
        QVERIFY2(cfg, qPrintable(read.error));
        QCOMPARE(cfg->register_type, 1);
        QCOMPARE(cfg->start_address, 300);
        QCOMPARE(cfg->channel_count, 8);
        QVERIFY(p.poll_timer->isActive());  // resumed after the read

        // Defaults: 0, 0, 0, 1, one register at a time, 50 ms apart.
        b.log.take();
        p.pause_polling();
        QElapsedTimer t;
        t.start();
        const master_mode::WriteOutcome defaults = test::write_master_mode_now(p, MasterModeConfig{});
        QVERIFY2(defaults.written, qPrintable(defaults.error));
        QVERIFY(t.elapsed() >= 4 * 50 - 10);
        QCOMPARE(b.dev.holding(AI_MASTER_MODE_ADDR, 4), (QVector<quint16>{0, 0, 0, 1}));
        QList<Request> writes;
        for (const Request &r : b.log.take())
            if (r.fc == 6)
                writes.append(r);
        QCOMPARE(writes, (QList<Request>{{6, 790}, {6, 791}, {6, 792}, {6, 793}}));
        // Polling paused before the call stays paused.
        QVERIFY(p._polling_paused && !p.poll_timer->isActive());
        p.resume_polling();

        // A failure at 792 names 40793; 790 and 791 keep their new values.
        b.log.attach(b.dev, [](int f, int a) { return f == 6 && a == 792; });
        MasterModeConfig next{1, 1, 12, 4};
        const master_mode::WriteOutcome failed = test::write_master_mode_now(p, next);
        QVERIFY(!failed.written);
        QVERIFY2(failed.error.contains(QStringLiteral("40793")), qPrintable(failed.error));
        QCOMPARE(b.dev.holding(AI_MASTER_MODE_ADDR, 4), (QVector<quint16>{1, 1, 0, 1}));
        QVERIFY(p.poll_timer->isActive());

        // Out of range: refused, nothing written, polling untouched.
        b.log.attach(b.dev);
        b.log.take();
        for (const MasterModeConfig &bad : {MasterModeConfig{0, 0, 70000, 1}, MasterModeConfig{0, 0, -1, 1},
                                            MasterModeConfig{0, 0, 0, 9}, MasterModeConfig{0, 0, 0, 0},
                                            MasterModeConfig{2, 0, 0, 1}}) {
            const master_mode::WriteOutcome refused = test::write_master_mode_now(p, bad);
            QVERIFY(!refused.written);
            QVERIFY(refused.error.startsWith(QStringLiteral("Nothing was written: ")));
        }
        for (const Request &r : b.log.take())
            QVERIFY(r.fc != 6);
        QCOMPARE(b.dev.holding(AI_MASTER_MODE_ADDR, 4), (QVector<quint16>{1, 1, 0, 1}));

        // Without a client nothing is tried.
        p.detach_client();
        b.log.take();
        QVERIFY(!test::read_master_mode_now(p).cfg);
        QVERIFY(!test::write_master_mode_now(p, MasterModeConfig{}).written);
        QVERIFY(b.log.take().isEmpty());
    }

    // The master-mode Write over a module that answers slowly goes to the
    // panel's worker: the window's 10 ms timer keeps its pace, the dialog
    // says the write is under way with Read and Write inert, the four
    // registers go out back to back with their 50 ms pauses although
    // another thread reads on the same link meanwhile, and the outcome
    // shows when it comes, the polls running again after it.
    void a_master_mode_write_on_a_slow_module_leaves_the_window_free_data()
    {
        QTest::addColumn<int>("delay_ms");
        QTest::newRow("150 ms answers") << 150;
        QTest::newRow("800 ms answers") << 800;
    }
    void a_master_mode_write_on_a_slow_module_leaves_the_window_free()
    {
        QFETCH(int, delay_ms);
        Boxes boxes;
        LoopbackDevice dev{LoopbackDevice::Framing::Tcp, 1};
        QVERIFY(dev.start());
        load_8ch(dev, ch8_20ma::MODULE_UID);
        // One request at a time on the link, as the window hands it out.
        ModbusClientPtr client = std::make_shared<CountingModbusClient>(
            make_modbus_client(dev.link(3.0)), [] { return 0; }, CountingModbusClient::Report{},
            CountingModbusClient::Report{}, std::make_shared<LinkTurn>());
        QVERIFY(client->connect());
        Log log;
        log.attach(dev);
        Ch8_20maPanel p;
        p.attach_client(client, 1, QStringLiteral("tcp"), 50);
        QTRY_VERIFY_WITH_TIMEOUT(p.is_polling(), 5000);
        p.btn_master_mode->click();
        QPointer<MasterModeConfigDialog> d = p._master_mode_dialog;
        QVERIFY(d && d->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!d->access_under_way(), 5000);
        QCOMPARE(d->start_address_edit->text(), QStringLiteral("300"));
        d->start_address_edit->setText(QStringLiteral("1234"));

        dev.set_reply_delay_ms(delay_ms);
        qint64 longest = 0;
        QElapsedTimer since;
        QTimer pulse;
        pulse.setInterval(10);
        connect(&pulse, &QTimer::timeout, [&] { longest = std::max(longest, since.restart()); });
        since.start();
        pulse.start();
        std::atomic_bool stop{false};
        std::thread rival([&] {
            while (!stop.load())
                client->read_coils(0, 1, 1);
        });
        QList<Request> before;
        QTRY_VERIFY_WITH_TIMEOUT((before += log.take()).contains(Request{1, 0}), 5000);
        QTest::mouseClick(d->btn_write, Qt::LeftButton);
        QVERIFY(d->access_under_way());
        QVERIFY(!d->btn_write->isEnabled() && !d->btn_read->isEnabled());
        QVERIFY2(d->_status_lbl->text().startsWith(QStringLiteral("Writing the master mode settings")),
                 qPrintable(d->_status_lbl->text()));
        QTRY_VERIFY_WITH_TIMEOUT(!d->access_under_way(), 20 * delay_ms + 5000);
        stop = true;
        rival.join();
        pulse.stop();
        QVERIFY2(longest < 100, qPrintable(QStringLiteral("the window stalled %1 ms").arg(longest)));
        QCOMPARE(d->_status_lbl->text(), QStringLiteral("Master mode settings written."));
        QVERIFY(d->btn_write->isEnabled() && d->btn_read->isEnabled());
        QCOMPARE(dev.holding(AI_MASTER_MODE_ADDR, 4), (QVector<quint16>{1, 2, 1234, 8}));
        const QList<Request> seen = log.take();
        const qsizetype first = seen.indexOf(Request{6, AI_MASTER_MODE_ADDR});
        QVERIFY(first >= 0);
        QCOMPARE(seen.mid(first, 4), (QList<Request>{{6, 790}, {6, 791}, {6, 792}, {6, 793}}));
        // The dialog rests the panel's polls while it is open; closed, they run.
        dev.set_reply_delay_ms(0);
        d->close();
        QTRY_VERIFY_WITH_TIMEOUT(p.is_polling(), 5000);
        QVERIFY(boxes.seen.isEmpty());
        p.detach_client();
        client->close();
    }

    void master_dialog_refuses_a_bad_start_address_and_rereads_after_a_write()
    {
        Boxes boxes;
        Bench b;
        QVERIFY(b.open(ch8_20ma::MODULE_UID));
        Ch8_20maPanel &p = *b.panel;
        p.btn_master_mode->click();
        QPointer<MasterModeConfigDialog> d = p._master_mode_dialog;
        QVERIFY(qobject_cast<MasterModeConfigDialog8ch20ma *>(d) && d->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!d->access_under_way(), 5000);
        QCOMPARE(d->channel_count_combo->count(), 8);
        QCOMPARE(d->start_address_edit->text(), QStringLiteral("300"));
        QCOMPARE(d->channel_count_combo->currentData().toInt(), 8);

        b.log.take();
        d->start_address_edit->setText(QStringLiteral("70000"));
        QVERIFY(!d->_write_clicked());
        QCOMPARE(d->_status_lbl->text(), invalid_input_text());
        for (const Request &r : b.log.take())
            QVERIFY(r.fc != 6);

        // A good write; 400 ms later the controls show what the module holds.
        d->start_address_edit->setText(QStringLiteral("1234"));
        d->channel_count_combo->setCurrentIndex(2);
        QVERIFY(d->_write_clicked());
        QTRY_VERIFY_WITH_TIMEOUT(!d->access_under_way(), 5000);
        QCOMPARE(b.dev.holding(AI_MASTER_MODE_ADDR + 2, 2), (QVector<quint16>{1234, 3}));
        b.dev.set_holding(AI_MASTER_MODE_ADDR + 2, {4321});
        QTRY_COMPARE_WITH_TIMEOUT(d->start_address_edit->text(), QStringLiteral("4321"), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(!d->access_under_way(), 5000);

        // The third register refused: the status names 40793, no re-read.
        b.log.attach(b.dev, [](int f, int a) { return f == 6 && a == 792; });
        d->start_address_edit->setText(QStringLiteral("55"));
        QVERIFY(d->_write_clicked());
        QTRY_VERIFY_WITH_TIMEOUT(!d->access_under_way(), 5000);
        QVERIFY2(d->_status_lbl->text().contains(QStringLiteral("40793")), qPrintable(d->_status_lbl->text()));
        QTest::qWait(600);
        QCOMPARE(d->start_address_edit->text(), QStringLiteral("55"));
        b.log.attach(b.dev);

        // Opening again re-reads and shows the same window.
        b.dev.set_holding(AI_MASTER_MODE_ADDR + 2, {7});
        p.btn_master_mode->click();
        QCOMPARE(p._master_mode_dialog, d);
        QTRY_COMPARE_WITH_TIMEOUT(d->start_address_edit->text(), QStringLiteral("7"), 5000);
        QVERIFY(boxes.seen.isEmpty());
    }

    // An alarm write takes over 2.4 s; the poll ticks during it must not
    // pile up and then run back to back.
    void polls_asked_during_a_long_write_do_not_pile_up()
    {
        Boxes boxes;
        Bench b;
        QVERIFY(b.open(ch8_20ma::MODULE_UID, 20));
        Ch8_20maPanel &p = *b.panel;
        QTRY_VERIFY_WITH_TIMEOUT(p.alarm_config.has_value(), 3000);
        QSignalSpy done(p.ai_worker(), &PanelWorkerBase::write_done);
        QList<AlarmChannelConfig> configs(8, AlarmChannelConfig{1, -10, 10, 0});
        p.request_alarm_config_write(configs);
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 15000);
        QVERIFY(done.first().at(1).toBool());
        b.log.take();
        QTest::qWait(200);
        int polls = 0;
        for (const Request &r : b.log.take())
            polls += (r.fc == 4 && (r.address == 0 || r.address == 20)) || (r.fc == 2 && r.address == 620);
        // About ten at the 20 ms pace; a pile would be over a hundred.
        QVERIFY2(polls <= 20, qPrintable(QString::number(polls)));
        QVERIFY(polls >= 1);
    }

    void alarm_dialog_has_eight_rows_and_refuses_a_bare_minus()
    {
        Boxes boxes;
        Bench b;
        QVERIFY(b.open(ch8_20ma::MODULE_UID));
        Ch8_20maPanel &p = *b.panel;
        QTRY_VERIFY_WITH_TIMEOUT(p.alarm_config.has_value(), 3000);
        p.btn_alarm->click();
        QPointer<AlarmConfigDialog> d = p._alarm_config_dialog;
        QVERIFY(qobject_cast<AlarmConfigDialog8ch20ma *>(d));
        QCOMPARE(d->_mode_combos.size(), 8);
        QVERIFY(d->_output_combos.isEmpty());

        // A three-record answer after a whole one changes only rows 1-3:
        // rows 4-8 keep what the module gave (a read cut short tells nothing
        // new of them), never defaults Write would send.
        d->_apply_config(QList<AlarmChannelConfig>(8, AlarmChannelConfig{4, 9, 99, 0}));
        d->_apply_config({{2, -5, 5, 0}, {1, 1, 2, 0}, {3, 3, 4, 0}});
        QCOMPARE(d->_min_edits[2]->text(), QStringLiteral("3"));
        for (int i = 3; i < 8; ++i) {
            QCOMPARE(d->_mode_combos[i]->currentData().toInt(), 4);
            QCOMPARE(d->_min_edits[i]->text(), QStringLiteral("9"));
            QCOMPARE(d->_max_edits[i]->text(), QStringLiteral("99"));
        }
        d->_apply_config(*p.alarm_config);

        b.log.take();
        d->_max_edits[6]->setText(QStringLiteral("-"));
        QCOMPARE(d->_write_clicked(), AiHostDialog::WriteOutcome::Refused);
        QCOMPARE(boxes.count(BoxKind::Warning), 1);
        QTest::qWait(150);
        for (const Request &r : b.log.take())
            QVERIFY(r.fc != 6);
    }

    void communication_settings_read_five_registers_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<bool>("extra_rows");
        QTest::newRow("8-channel 4-20 mA") << ch8_20ma::MODULE_UID << true;
        QTest::newRow("8-channel V/I") << ch8_vi::MODULE_UID << false;
    }
    void communication_settings_read_five_registers()
    {
        QFETCH(int, uid);
        QFETCH(bool, extra_rows);
        Boxes boxes;
        Bench b;
        QVERIFY(b.open(uid));
        b.panel->show();
        BaudParityDialog *d = b.panel->_show_baud_parity_dialog();
        QVERIFY(d);
        QVERIFY(!b.panel->poll_timer->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(d->address_edit->text(), QString::number(UNIT), 3000);
        // HR 100-104: the device mode and master poll interval come with it,
        // shown only where the module has them.
        QCOMPARE(d->master_widget && d->master_widget->isVisibleTo(d), extra_rows);
        if (extra_rows)
            QCOMPARE(d->poll_interval_edit->text(), QStringLiteral("250"));
        d->reject();
        QTRY_VERIFY_WITH_TIMEOUT(b.panel->poll_timer->isActive(), 2000);
        QVERIFY(boxes.seen.isEmpty());
    }

    // V/I calibration: the raw full scale follows the target; a group target
    // writes its four channels in one batch of eight offsets and eight gains.
    void vi_calibration_sets_a_group_in_one_batch()
    {
        Boxes boxes;
        Bench b;
        QVERIFY(b.open(ch8_vi::MODULE_UID));
        Ch8_20maPanel &p = *b.panel;
        b.dev.set_holding(AI_OFFSET_ADDR, {0, 0, 0, 0, 11, 12, 13, 14});
        QTRY_VERIFY_WITH_TIMEOUT(p.alarm_config.has_value(), 3000);
        p.request_holding_refresh();
        QTRY_COMPARE_WITH_TIMEOUT(p.holding_offsets().value(7), 14, 3000);
        p.btn_calibration->click();
        auto *d = qobject_cast<CalibrationConfigDialog8chVi *>(p._calibration_dialog.data());
        QVERIFY(d);
        QCOMPARE(d->_apply_combo->count(), 10);  // eight channels, two groups, no "all"
        QCOMPARE(d->_apply_combo->findData(-1), -1);
        QVERIFY(d->_channel_lbls[3]->text().endsWith(QStringLiteral("(mA)")));
        QVERIFY(d->_channel_lbls[4]->text().endsWith(QStringLiteral("(V)")));
        QCOMPARE(d->_calc_raw_value, 20000.0);
        d->_apply_combo->setCurrentIndex(4);  // channel 5
        QCOMPARE(d->_calc_raw_value, 10000.0);
        QCOMPARE(d->_mm_raw_max_edit->text(), QStringLiteral("10000"));
        d->_apply_combo->setCurrentIndex(d->_apply_combo->findData(CalibrationConfigDialog8chVi::GROUP_FIRST));
        QCOMPARE(d->_targets(), (QList<int>{0, 1, 2, 3}));
        QCOMPARE(d->_calc_raw_value, 20000.0);

        // Entries that give no gain: the single-point calculator's own
        // words, the channel named where its full scale gives none; nothing
        // is sent.
        QTest::qWait(200);
        b.log.take();
        d->_calc_offset_edit->setText(QStringLiteral("0"));
        d->_calc_engineering_edit->setText(QStringLiteral("many"));
        d->_set_gain();
        QCOMPARE(d->_status_lbl->text(), QStringLiteral("Enter a number for the offset and for the engineering value."));
        d->_calc_offset_edit->setText(QStringLiteral("1.5"));
        d->_calc_engineering_edit->setText(QStringLiteral("100"));
        d->_set_gain();
        QCOMPARE(d->_status_lbl->text(), QStringLiteral("Enter the offset as a whole number."));
        // -20000 + 20000 is zero.
        d->_calc_offset_edit->setText(QStringLiteral("-20000"));
        d->_set_gain();
        QCOMPARE(d->_status_lbl->text(),
                 QStringLiteral("Channel 1: raw value 20000 plus the offset is zero: no gain can be computed."));
        QCOMPARE(d->_offset_edits[0]->text(), QStringLiteral("0"));
        QTest::qWait(200);
        for (const Request &r : b.log.take())
            QVERIFY(r.fc != 6);

        // The user's order: Calculate with offset 0 (gain 100 / 20000 shown),
        // then change the offset to -4000 and set. The gain written is
        // computed again from the two fields, 100 / 16000, not the result
        // still shown.
        d->_calc_offset_edit->setText(QStringLiteral("0"));
        d->_calculate_gain();
        QCOMPARE(d->_calc_gain_result->text(), QStringLiteral("0.005000"));
        d->_calc_offset_edit->setText(QStringLiteral("-4000"));
        d->_set_gain();
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(d->_offset_edits[i]->text(), QStringLiteral("-4000"));
            QCOMPARE(d->_gain_edits[i]->text(), QStringLiteral("0.006250"));
        }
        QTRY_COMPARE_WITH_TIMEOUT(d->_cal_write_pending, 0, 8000);
        QList<Request> writes;
        for (const Request &r : b.log.take())
            if (r.fc == 6)
                writes.append(r);
        QCOMPARE(writes.size(), 8 + 16);  // one batch each, every register once
        QCOMPARE(writes.first(), (Request{6, 600}));
        QCOMPARE(writes.last(), (Request{6, 635}));
        QCOMPARE(b.dev.holding(AI_OFFSET_ADDR, 8),
                 (QVector<quint16>{s16(-4000), s16(-4000), s16(-4000), s16(-4000), 11, 12, 13, 14}));
        QCOMPARE(decode_float_words(b.dev.holding(AI_GAIN_ADDR + 6, 1)[0], b.dev.holding(AI_GAIN_ADDR + 7, 1)[0]),
                 std::optional<double>(double(float(0.00625))));
        QCOMPARE(decode_float_words(b.dev.holding(AI_GAIN_ADDR + 8, 1)[0], b.dev.holding(AI_GAIN_ADDR + 9, 1)[0]),
                 std::optional<double>(1.0));

        // Disconnected: the offset the calculator had from the module went
        // with it, and is named; typed again, the status says the set was
        // not sent, and the rows keep what the module took before.
        p.detach_client();
        d->_set_gain();
        QVERIFY2(d->_status_lbl->text().contains(CalibrationConfigDialog::calculator_offset_name()),
                 qPrintable(d->_status_lbl->text()));
        d->_calc_offset_edit->setText(QStringLiteral("-4000"));
        Q_EMIT d->_calc_offset_edit->textEdited(d->_calc_offset_edit->text());
        const QString gain_before = d->_gain_edits[0]->text();
        d->_calc_engineering_edit->setText(QStringLiteral("200"));
        d->_set_gain();
        QVERIFY2(d->_status_lbl->text().startsWith(QStringLiteral("Writing offset -4000 and gain ")) &&
                     d->_status_lbl->text().contains(QStringLiteral(" was not sent.")),
                 qPrintable(d->_status_lbl->text()));
        QCOMPARE(d->_gain_edits[0]->text(), gain_before);
    }

    // A second set sent before the first batch has answered: the first
    // batch's two answers must not close the second, which is done only
    // once its own gains are in the module.
    void a_calibration_batch_closes_only_on_its_own_answers()
    {
        Boxes boxes;
        Bench b;
        QVERIFY(b.open(ch8_vi::MODULE_UID));
        Ch8_20maPanel &p = *b.panel;
        QTRY_VERIFY_WITH_TIMEOUT(p.alarm_config.has_value(), 3000);
        p.btn_calibration->click();
        auto *d = qobject_cast<CalibrationConfigDialog8chVi *>(p._calibration_dialog.data());
        QVERIFY(d);
        QTest::qWait(300);  // the dialog's own read of offsets and gains
        d->_apply_combo->setCurrentIndex(d->_apply_combo->findData(CalibrationConfigDialog8chVi::GROUP_FIRST));
        d->_calc_offset_edit->setText(QStringLiteral("0"));
        d->_calc_engineering_edit->setText(QStringLiteral("20"));
        d->_calc_gain_result->clear();
        d->_set_gain();
        QCOMPARE(d->_cal_write_pending, 2);
        d->_calc_engineering_edit->setText(QStringLiteral("40"));
        d->_calc_gain_result->clear();
        d->_set_gain();
        QCOMPARE(d->_gain_edits[3]->text(), QStringLiteral("0.002000"));
        QTRY_COMPARE_WITH_TIMEOUT(d->_cal_write_pending, 0, 15000);
        QCOMPARE(decode_float_words(b.dev.holding(AI_GAIN_ADDR + 6, 1)[0], b.dev.holding(AI_GAIN_ADDR + 7, 1)[0]),
                 std::optional<double>(double(float(0.002))));
        QVERIFY2(!d->_status_lbl->text().isEmpty(), "the batch's outcome is shown");
        QVERIFY(boxes.seen.isEmpty());
    }

    // A gain write that fails part-way names the channel whose float may be
    // half-written and reads the gains again.
    void a_failed_gain_write_rereads_the_gains()
    {
        Boxes boxes;
        Bench b;
        QVERIFY(b.open(ch8_20ma::MODULE_UID));
        Ch8_20maPanel &p = *b.panel;
        QTRY_VERIFY_WITH_TIMEOUT(p.alarm_config.has_value(), 3000);
        b.log.attach(b.dev, [](int f, int a) { return f == 6 && a == 623; });
        p.request_gain_write(QList<double>(8, 2.0));
        QTRY_COMPARE_WITH_TIMEOUT(boxes.count(BoxKind::Warning), 1, 8000);
        const QString text = boxes.texts().join(QLatin1Char('\n'));
        QVERIFY2(text.contains(QStringLiteral("40624")) && text.contains(QStringLiteral("channel 2")), qPrintable(text));
        QTest::qWait(300);
        const QList<Request> seen = b.log.take();
        const qsizetype failed_at = seen.lastIndexOf(Request{6, 623});
        QVERIFY(failed_at >= 0);
        QVERIFY(seen.indexOf(Request{3, AI_GAIN_ADDR}, failed_at) > failed_at);
    }

    // A write completion goes to the dialog whose operation sent it: an alarm
    // write's answer never counts against a pending calibration batch, and
    // an alarm dialog that sent nothing does not take a calibration answer.
    void a_write_completion_reaches_only_its_own_dialog()
    {
        Boxes boxes;
        Bench b;
        QVERIFY(b.open(ch8_20ma::MODULE_UID));
        Ch8_20maPanel &p = *b.panel;
        QTRY_VERIFY_WITH_TIMEOUT(p.alarm_config.has_value(), 3000);
        p.btn_alarm->click();
        p.btn_calibration->click();
        auto *alarm = p._alarm_config_dialog.data();
        auto *cal = p._calibration_dialog.data();
        QVERIFY(alarm && cal);
        cal->_cal_write_pending = 2;  // a batch of offsets and gains under way
        alarm->_status_lbl->clear();

        p._on_ai_write_done(ai::OpWriteAlarmConfig, false, QStringLiteral("alarm refused"));
        QCOMPARE(cal->_cal_write_pending, 2);
        QCOMPARE(boxes.count(BoxKind::Warning), 1);  // nobody sent it: the panel says so
        p._on_ai_write_done(ai::OpWriteOffsets, false, QStringLiteral("offsets refused"));
        QCOMPARE(cal->_cal_write_pending, 1);
        QVERIFY(alarm->_status_lbl->text().isEmpty());
        p._on_ai_write_done(ai::OpWriteGains, true, QString());
        QCOMPARE(cal->_cal_write_pending, 0);
        QVERIFY(cal->_status_lbl->text().contains(QStringLiteral("offsets refused")));
    }

    void screenshots_data()
    {
        QTest::addColumn<int>("uid");
        QTest::newRow("20ma") << ch8_20ma::MODULE_UID;
        QTest::newRow("vi") << ch8_vi::MODULE_UID;
    }
    void screenshots()
    {
        QFETCH(int, uid);
        const QString dir = qEnvironmentVariable("ORLUNE_SHOTS");
        if (dir.isEmpty())
            QSKIP("set ORLUNE_SHOTS to a directory to save pictures of the panel and its dialogs");
        Boxes boxes;
        orlune::test::ConnectedWindow c(UNIT);
        QVERIFY(c.open([uid](LoopbackDevice &d) { load_8ch(d, uid); }));
        c.window->resize(1400, 980);
        c.window->show();
        auto *panel = c.scan_as<Ch8_20maPanel>();
        QVERIFY(panel);
        QTest::qWait(1200);
        const QString tag = QString::number(uid);
        c.window->grab().save(dir + "/window_" + tag + ".png");
        panel->btn_alarm->click();
        QTest::qWait(500);
        panel->_alarm_config_dialog->grab().save(dir + "/alarm_" + tag + ".png");
        panel->_alarm_config_dialog->close();
        panel->btn_master_mode->click();
        QTest::qWait(300);
        panel->_master_mode_dialog->grab().save(dir + "/master_" + tag + ".png");
        panel->_master_mode_dialog->close();
        panel->btn_ai_latched_alarm->click();
        QTest::qWait(500);
        panel->_ai_alarm_status_dialog->grab().save(dir + "/latched_" + tag + ".png");
        panel->_ai_alarm_status_dialog->close();
        panel->btn_calibration->click();
        QTest::qWait(500);
        panel->_calibration_dialog->grab().save(dir + "/calibration_" + tag + ".png");
        panel->_calibration_dialog->close();
    }
};

QTEST_MAIN(TestPanel8chAi)
#include "test_panel_8ch_ai.moc"
