// The 0-10 V input panel end to end: a loopback device that answers like
// the four-channel 0-10 V module, a main window that scans it, and the panel
// with its worker and dialogs against it. What it shares with the other
// four-channel analog panel is tested there; here the module's own map,
// units, dialogs and life cycle.

#include "link_texts.h"
#include "loopback_device.h"
#include "recorded_boxes.h"
#include "widget_texts.h"
#include "window_fixture.h"

#include "panels/common/class_com_mgr.h"
#include "app/main_window.h"
#include "core/message_box.h"
#include "core/word_convert.h"
#include "modbus/link_description.h"
#include "panels/analog_in/panel_4ch_10v.h"
#include "panels/analog_in/panel_4ch_10v_dialogs.h"
#include "panels/common/calibration_dialog.h"
#include "panels/common/read_fields.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QElapsedTimer>
#include <QtTest>

#include <mutex>

using orlune::test::lost_text;
using namespace orlune;
using namespace orlune::ch4_10v;
using orlune::test::LoopbackDevice;
using orlune::test::texts;

namespace {

constexpr int UNIT = 3;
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

// A 0-10 V module on loopback. Channel 1's sensor is open, channel 3 is in
// alarm and has latched it twice.
void load_4ch_10v(LoopbackDevice &d)
{
    d.write_identification(QStringLiteral("4AI 10V test module"), MODULE_UID, 1, 0, 0);
    d.set_input(AI_RAW_ADDR, {2500, 10000, 7300, s16(-5)});
    d.set_input(AI_FLOAT_ADDR, float_words({2.5, 10.0, 7.25, -0.005}));
    d.set_discrete(DI_SENSOR_OPEN_ADDR, {true, false, false, false});
    d.set_discrete(DI_AI_ALARM_STATUS_ADDR, {false, false, true, false});
    d.set_discrete(DI_AI_ALARM_LATCH_STATUS_ADDR, {false, false, true, false});
    d.set_input(AI_ALARM_COUNTER_ADDR, {0, 0, 2, 0});
    d.set_coils(AI_ALARM_COUNTER_RESET_COIL_ADDR, {false, false, false, false});
    d.set_holding(AI_OFFSET_ADDR, {0, 3, 0, s16(-7)});
    d.set_holding(AI_GAIN_ADDR, float_words({1.0, 1.0, 0.998, 1.0}));
    d.set_holding(AI_ALARM_MODE_ADDR, {0, 0, 2, 0});
    d.set_holding(AI_ALARM_MIN_ADDR, {0, 0, 0, 0});
    d.set_holding(AI_ALARM_MAX_ADDR, {0, 0, 7000, 0});
    d.set_holding(100, {UNIT, 9, 0});
}

struct Connected : orlune::test::ConnectedWindow {
    Connected() : ConnectedWindow(UNIT) {}
    bool open() { return ConnectedWindow::open(load_4ch_10v); }
    Ch10vPanel *scan() { return scan_as<Ch10vPanel>(); }
};

// Requests the device saw, by function code and address.
// Detaches itself from the device when it goes, also when a failed check
// ends the test early.
struct RequestLog {
    std::mutex m;
    QList<QPair<int, int>> seen;
    LoopbackDevice *device = nullptr;
    ~RequestLog()
    {
        if (device)
            device->set_request_hook({});
    }
    void attach(LoopbackDevice &d)
    {
        device = &d;
        d.set_request_hook([this](int fc, int a) {
            std::lock_guard<std::mutex> lock(m);
            seen.append({fc, a});
        });
    }
    QList<QPair<int, int>> take()
    {
        std::lock_guard<std::mutex> lock(m);
        auto out = seen;
        seen.clear();
        return out;
    }
};

// Counts style changes of one widget.
class StyleChanges : public QObject {
public:
    explicit StyleChanges(QWidget *w) { w->installEventFilter(this); }
    int count = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::StyleChange)
            ++count;
        return false;
    }
};

} // namespace

class TestPanel4ch10v : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void scan_opens_the_panel_with_the_modules_values_in_volts()
    {
        Boxes boxes;
        Connected c;
        QVERIFY(c.open());
        Ch10vPanel *panel = c.scan();
        QVERIFY(panel);
        QCOMPARE(c.window->stack->currentWidget(), panel);
        QCOMPARE(panel->module_uid(), 10);
        QCOMPARE(panel->unit_id, UNIT);
        QVERIFY(!panel->status_label->isVisible() && !panel->timing_label->isVisible());
        for (int i = 0; i < 4; ++i) {
            QVERIFY(panel->_ai_channel_labels[i]->text().contains(QString::number(30001 + i)));
            QTRY_VERIFY_WITH_TIMEOUT(panel->_sensor_labels[i]->text().contains(QString::number(10621 + i)), 3000);
            QVERIFY(panel->_alarm_labels[i]->text().contains(QString::number(10601 + i)));
        }
        // Raw: the register in millivolts.
        QTRY_COMPARE_WITH_TIMEOUT(texts(panel->_ai_labels), (QStringList{"2500 mV", "10000 mV", "7300 mV", "-5 mV"}),
                                  3000);
        QCOMPARE(panel->ai_values, (QList<double>{2.5, 10.0, 7.3, -0.005}));
        const PanelTheme &t = theme();
        QTRY_VERIFY_WITH_TIMEOUT(panel->_sensor_labels[0]->styleSheet().contains(t.ERROR_COLOR), 3000);
        QVERIFY(panel->_sensor_labels[1]->styleSheet().contains(t.ONLINE_COLOR));
        QVERIFY(panel->_alarm_labels[2]->text().contains(QStringLiteral("ALARM")));
        QVERIFY(panel->_alarm_labels[3]->styleSheet().contains(t.ONLINE_COLOR));
        // Every configuration block was read on attach.
        QTRY_COMPARE_WITH_TIMEOUT(panel->holding_offsets(), (QList<int>{0, 3, 0, -7}), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(panel->gain_values().value(2), double(0.998f), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(panel->alarm_config.has_value(), 3000);
        QCOMPARE(panel->alarm_config->at(2).alarm_max, 7000);
        QTRY_COMPARE_WITH_TIMEOUT(panel->ai_alarm_counters, (QList<int>{0, 0, 2, 0}), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(panel->ai_alarm_latched_status, (QList<bool>{false, false, true, false}), 3000);

        // The module's own data type dialog: Cancel leaves the choice.
        for (const bool apply : {false, true}) {
            QTimer::singleShot(0, panel, [panel, apply] {
                auto *d = panel->findChild<DataTypeDialog10v *>();
                QVERIFY(d && d->cancel_btn);
                d->rb_float->setChecked(true);
                if (apply)
                    d->_on_apply();
                else
                    d->cancel_btn->click();
            });
            panel->btn_type->click();
            QCOMPARE(panel->is_float_mode, apply);
        }
        QCOMPARE(panel->_ai_channel_labels[1]->text().contains(QStringLiteral("30023")), true);
        QTRY_COMPARE_WITH_TIMEOUT(texts(panel->_ai_labels),
                                  (QStringList{"2.50000 V", "10.0000 V", "7.25000 V", "-0.00500 V"}), 3000);
        // Nothing of the choice reached the module.
        QCOMPARE(c.device.holding(AI_OFFSET_ADDR, 4), (QVector<quint16>{0, 3, 0, s16(-7)}));
        QVERIFY(boxes.seen.isEmpty());
    }

    void configuration_writes_read_back()
    {
        Boxes boxes;
        Connected c;
        QVERIFY(c.open());
        Ch10vPanel *panel = c.scan();
        QVERIFY(panel);

        // Offsets and gains through the calibration dialog.
        panel->btn_calibration->click();
        CalibrationConfigDialog *cal = panel->_calibration_dialog;
        QVERIFY(cal && cal->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(texts(cal->_offset_edits), (QStringList{"0", "3", "0", "-7"}), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(cal->_gain_edits[2]->text().startsWith(QStringLiteral("0.998")), 3000);
        cal->_offset_edits[3]->setText(QStringLiteral("12"));
        cal->_gain_edits[3]->setText(QStringLiteral("1.5"));
        QCOMPARE(cal->_write_channel(3), CalibrationConfigDialog::WriteOutcome::Sent);
        QTRY_COMPARE_WITH_TIMEOUT(c.device.holding(AI_OFFSET_ADDR, 4), (QVector<quint16>{0, 3, 0, 12}), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(c.device.holding(AI_GAIN_ADDR + 6, 2), float_words({1.5}), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(panel->holding_offsets(), (QList<int>{0, 3, 0, 12}), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(panel->gain_values().value(3), 1.5, 3000);
        cal->close();
        QTest::qWait(600);  // the re-reads that follow the write

        // Alarm settings: the module's own dialog, four rows, modes 0-4, no
        // output column; one read on opening.
        RequestLog log;
        log.attach(c.device);
        panel->btn_alarm->click();
        auto *alarm = qobject_cast<AlarmConfigDialog10v *>(panel->_alarm_config_dialog.data());
        QVERIFY(alarm && alarm->isVisible());
        QCOMPARE(alarm->_mode_combos.size(), 4);
        QVERIFY(alarm->_output_combos.isEmpty());
        for (int m = 0; m <= 4; ++m)
            QCOMPARE(alarm->_mode_combos[0]->itemData(m).toInt(), m);
        QCOMPARE(alarm->_mode_combos[0]->count(), 5);
        QTRY_COMPARE_WITH_TIMEOUT(texts(alarm->_max_edits), (QStringList{"0", "0", "7000", "0"}), 3000);
        QTest::qWait(300);
        QCOMPARE(log.take().count({3, AI_ALARM_MODE_ADDR}), 1);

        alarm->_mode_combos[1]->setCurrentIndex(alarm->_mode_combos[1]->findData(1));
        alarm->_min_edits[1]->setText(QStringLiteral("-150"));
        alarm->_max_edits[1]->setText(QStringLiteral("9500"));
        QCOMPARE(alarm->_write_clicked(), AiHostDialog::WriteOutcome::Sent);
        QTRY_COMPARE_WITH_TIMEOUT(c.device.holding(AI_ALARM_MAX_ADDR, 4), (QVector<quint16>{0, 9500, 7000, 0}), 5000);
        QCOMPARE(c.device.holding(AI_ALARM_MODE_ADDR, 4), (QVector<quint16>{0, 1, 2, 0}));
        QCOMPARE(c.device.holding(AI_ALARM_MIN_ADDR, 4), (QVector<quint16>{0, s16(-150), 0, 0}));
        // Written channel by channel: mode, low, high of channel 1 first.
        const auto writes = [&log] {
            QList<int> out;
            for (const auto &r : log.take())
                if (r.first == 6)
                    out.append(r.second);
            return out;
        }();
        QCOMPARE(writes.mid(0, 4), (QList<int>{660, 680, 700, 661}));
        QTRY_COMPARE_WITH_TIMEOUT(panel->alarm_config->at(1).alarm_min, -150, 3000);
        alarm->close();

        // A counter reset pulses the channel's coil.
        panel->btn_ai_latched_alarm->click();
        AiLatchedAlarmStatusDialog *latched = panel->_ai_alarm_status_dialog;
        QVERIFY(latched && latched->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(latched->_last_counters, (QList<int>{0, 0, 2, 0}), 3000);
        c.device.set_input(AI_ALARM_COUNTER_ADDR, {0, 0, 0, 0});
        log.take();
        latched->_reset_one(2);
        QList<int> coils;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const auto &r : log.take())
                    if (r.first == 5)
                        coils.append(r.second);
                return coils.size() >= 2;
            }(),
            3000);
        QCOMPARE(coils, (QList<int>{602, 602}));  // on, then off; channel 3 only
        QTRY_COMPARE_WITH_TIMEOUT(latched->_last_counters, (QList<int>{0, 0, 0, 0}), 3000);
        QCOMPARE(c.device.coils(602, 1).value(0), false);
        latched->close();
        c.device.set_request_hook({});
        QVERIFY2(boxes.seen.isEmpty(), boxes.seen.isEmpty() ? "" : qPrintable(boxes.seen.first().text));
    }

    // A rescan is one change of module: the open calibration and alarm
    // dialogs read their blocks once for it, beside what the panel reads as
    // it takes the module, and the note that their fields were cleared
    // stays until the new values are shown and goes when they come. While
    // the link is lost, their Write says so and how to get it back.
    void a_rescan_with_the_dialogs_open_reads_their_blocks_once()
    {
        Boxes boxes;
        Connected c;
        QVERIFY(c.open());
        Ch10vPanel *panel = c.scan();
        QVERIFY(panel);
        QTRY_VERIFY_WITH_TIMEOUT(panel->alarm_config.has_value(), 3000);
        RequestLog log;
        log.attach(c.device);
        const QPair<int, int> offsets{3, AI_OFFSET_ADDR}, modes{3, AI_ALARM_MODE_ADDR};
        // The requests from a rescan until the panel has polled its values
        // five times since.
        const auto settle = [&](QList<QPair<int, int>> &seen) {
            QVERIFY(QTest::qWaitFor(
                [&] {
                    seen += log.take();
                    return std::count_if(seen.begin(), seen.end(), [](const auto &r) { return r.first == 4; }) >= 5;
                },
                8000));
        };
        QList<QPair<int, int>> alone;
        log.take();
        QVERIFY(orlune::test::scan_and_wait(*c.window));
        settle(alone);
        QVERIFY(c.window->_active_panel.data() == panel);

        panel->btn_calibration->click();
        panel->btn_alarm->click();
        QPointer<CalibrationConfigDialog> cal = panel->_calibration_dialog.data();
        QPointer<AlarmConfigDialog> alarm = panel->_alarm_config_dialog.data();
        QVERIFY(cal && alarm);
        QTRY_COMPARE_WITH_TIMEOUT(texts(cal->_offset_edits), (QStringList{"0", "3", "0", "-7"}), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(texts(alarm->_max_edits), (QStringList{"0", "0", "7000", "0"}), 3000);
        // Each answer a little late, so the dialogs show the note before
        // their values come.
        c.device.set_reply_delay_ms(60);
        QList<QPair<int, int>> with_dialogs;
        log.take();
        QVERIFY(orlune::test::scan_and_wait(*c.window));
        QVERIFY(c.window->_active_panel.data() == panel);
        // "Press Read" only where the dialog has a Read button: the alarm
        // dialog has one, the calibration dialog writes per row only.
        const QString note = ReadFields::module_changed_text(false);
        QVERIFY2(cal->_status_lbl->text().contains(note), qPrintable(cal->_status_lbl->text()));
        QVERIFY2(!cal->_status_lbl->text().contains(QStringLiteral("Read"), Qt::CaseSensitive),
                 qPrintable(cal->_status_lbl->text()));
        QVERIFY2(alarm->_status_lbl->text().contains(ReadFields::module_changed_text(true)),
                 qPrintable(alarm->_status_lbl->text()));
        settle(with_dialogs);
        QTRY_COMPARE_WITH_TIMEOUT(texts(cal->_offset_edits), (QStringList{"0", "3", "0", "-7"}), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(texts(alarm->_max_edits), (QStringList{"0", "0", "7000", "0"}), 3000);
        QTRY_VERIFY2_WITH_TIMEOUT(!cal->_status_lbl->text().contains(note), qPrintable(cal->_status_lbl->text()), 3000);
        QTRY_VERIFY2_WITH_TIMEOUT(!alarm->_status_lbl->text().contains(note), qPrintable(alarm->_status_lbl->text()),
                                  3000);
        with_dialogs += log.take();
        for (const auto &block : {offsets, modes})
            QVERIFY2(with_dialogs.count(block) == alone.count(block) + 1,
                     qPrintable(QStringLiteral("HR %1 read %2 times with the dialogs open, %3 without")
                                    .arg(block.second)
                                    .arg(with_dialogs.count(block))
                                    .arg(alone.count(block))));
        c.device.set_reply_delay_ms(0);

        // The module goes silent and the panel marks the link lost.
        c.device.set_silent(true);
        QTRY_VERIFY_WITH_TIMEOUT(panel->comm_down(), 15000);
        const QString lost = lost_text(alarm);
        QCOMPARE(alarm->_write_clicked(), AiHostDialog::WriteOutcome::NotConnected);
        // The Write held back is told as not sent, beside the link's words.
        QCOMPARE(alarm->_status_lbl->text(), QStringLiteral("Writing the alarm configuration was not sent. ") + lost);
        QVERIFY(alarm->_status_lbl->isVisible());
        QCOMPARE(cal->_write_channel(0), CalibrationConfigDialog::WriteOutcome::NotConnected);
        // The calibration dialog has no Read to offer.
        QCOMPARE(cal->_status_lbl->text(),
                 QStringLiteral("Writing the calibration of channel 1 was not sent. ") + lost_text(cal, false));
        c.device.set_silent(false);
        alarm->close();
        cal->close();
    }

    void communication_dialog_pauses_polling_and_reads_the_address()
    {
        Boxes boxes;
        Connected c;
        QVERIFY(c.open());
        Ch10vPanel *panel = c.scan();
        QVERIFY(panel);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->holding_offsets().isEmpty(), 3000);
        QTest::qWait(200);
        RequestLog log;
        log.attach(c.device);
        panel->btn_baud->click();
        BaudParityDialog *dlg = panel->_baud_parity_dialog();
        QVERIFY(dlg);
        QVERIFY(!panel->is_polling());
        QTest::qWait(2300);
        const auto seen = log.take();
        int polls = 0, full = 0;
        for (const auto &r : seen) {
            if (r.first == 2 || r.first == 4)
                ++polls;
            if (r == qMakePair(3, 100))
                ++full;
        }
        // A poll already under way may still finish; nothing starts after it.
        QVERIFY2(polls <= 2, qPrintable(QString::number(polls)));
        // HR 100-102 at once, then the address once a second.
        QVERIFY2(full >= 3 && full <= 5, qPrintable(QString::number(full)));
        // However it closes, polling runs again; the first poll waits for
        // the first tick.
        QSignalSpy polls_after(panel, &PanelStatusBase::_sig_poll);
        dlg->close();
        QVERIFY(!panel->_baud_parity_dialog());
        QVERIFY(panel->is_polling());
        QCOMPARE(polls_after.count(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(polls_after.count() > 0, 3000);
        c.device.set_request_hook({});
    }

    void unanswered_reads_change_the_looks_once_and_reach_the_host_once()
    {
        Boxes boxes;
        LoopbackDevice dev(LoopbackDevice::Framing::Tcp, 1);
        QVERIFY(dev.start());
        load_4ch_10v(dev);
        ModbusClientPtr client = make_modbus_client(dev.link(0.25));
        QVERIFY(client->connect());

        Ch10vPanel panel;
        QSignalSpy lost(&panel, &HostPanel::comm_lost);
        QSignalSpy ok(&panel, &HostPanel::comm_ok);
        panel.attach_client(client, 1, QStringLiteral("tcp"), 50);
        QTRY_COMPARE_WITH_TIMEOUT(panel._ai_labels[0]->text(), QStringLiteral("2500 mV"), 3000);
        // Every value update confirms the link.
        const int ok_now = ok.count();
        QTRY_VERIFY_WITH_TIMEOUT(ok.count() >= ok_now + 2, 3000);

        // Let the attach's reads finish; then only explicit reads go out.
        panel.pause_polling();
        QTest::qWait(300);
        dev.set_silent(true);
        StyleChanges title_changes(panel.title_label);
        // The second read in a row that goes unanswered declares the loss,
        // once; the third changes nothing of it.
        QSignalSpy unanswered(panel.worker(), SIGNAL(request_unanswered(int,QString)));
        Q_EMIT panel.ai_requests._sig_read_holdings();
        QTRY_COMPARE_WITH_TIMEOUT(unanswered.count(), 1, 4000);
        QCOMPARE(lost.count(), 0);
        QVERIFY(!panel._comm_down);
        Q_EMIT panel.ai_requests._sig_read_gains();
        Q_EMIT panel.ai_requests._sig_read_ai_alarm_counters();
        QTRY_COMPARE_WITH_TIMEOUT(unanswered.count(), 3, 4000);
        QCOMPARE(lost.count(), 1);
        QVERIFY(panel._comm_down);
        QCOMPARE(texts(panel._ai_labels), QStringList(4, Ch10vPanel::value_placeholder()));
        QVERIFY(panel.title_label->styleSheet().contains(theme().TITLE_BG_ERROR));
        QCOMPARE(title_changes.count, 1);

        // Recovery: online again, the poll timer stays stopped.
        dev.set_silent(false);
        panel.start_polling();  // the host's resume; an outage keeps it off
        QVERIFY(!panel.poll_timer->isActive());
        Q_EMIT panel.ai_requests._sig_read_holdings();
        QTRY_VERIFY_WITH_TIMEOUT(!panel._comm_down, 3000);
        QVERIFY(!panel.poll_timer->isActive());
        QVERIFY(panel.title_label->styleSheet().contains(theme().TITLE_BG_ONLINE));

        // Refresh polls again with the same worker.
        QObject *worker = panel.worker();
        QVERIFY(panel.refresh(nullptr, std::nullopt, std::nullopt, 40));
        QCOMPARE(panel.worker(), worker);
        QVERIFY(panel.poll_timer->isActive());
        dev.set_input(AI_RAW_ADDR, {1111, 0, 0, 0});
        QTRY_COMPARE_WITH_TIMEOUT(panel._ai_labels[0]->text(), QStringLiteral("1111 mV"), 3000);

        // Detach: the panel keeps what it showed and stops; refresh cannot
        // bring back a detached panel.
        panel.detach_client();
        dev.set_input(AI_RAW_ADDR, {2222, 0, 0, 0});
        QTest::qWait(300);
        QCOMPARE(panel._ai_labels[0]->text(), QStringLiteral("1111 mV"));
        QVERIFY(!panel.refresh());
        QVERIFY(!panel.poll_timer->isActive());

        // Reconnect: a new link, polling and values again.
        client->close();
        ModbusClientPtr again = make_modbus_client(dev.link(0.25));
        QVERIFY(again->connect());
        panel.attach_client(again, 1, QStringLiteral("tcp"), 50);
        QTRY_COMPARE_WITH_TIMEOUT(panel._ai_labels[0]->text(), QStringLiteral("2222 mV"), 3000);
        QVERIFY(panel.worker_thread()->isRunning());
        panel.close();
        QVERIFY(!panel.connected && !panel.is_polling());
        again->close();
    }

    // While the link is lost the sensor and alarm tiles say that nothing is
    // known, in their own cells; the host's refresh hands over a new client
    // and the module's next answer shows its states again, in their looks.
    void sensor_and_alarm_tiles_are_unknown_while_the_link_is_lost()
    {
        Boxes boxes;
        LoopbackDevice dev(LoopbackDevice::Framing::Tcp, 1);
        QVERIFY(dev.start());
        load_4ch_10v(dev);
        ModbusClientPtr client = make_modbus_client(dev.link(0.25));
        QVERIFY(client->connect());
        Ch10vPanel panel;
        panel.resize(1300, 800);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.attach_client(client, 1, QStringLiteral("tcp"), 50);

        QStringList live, unknown;
        for (int i = 0; i < 4; ++i) {
            live << QStringLiteral("%1 (DI %2)").arg(i == 0 ? "Sensor open" : "Sensor OK").arg(10621 + i);
            unknown << QStringLiteral("Sensor -- (DI %1)").arg(10621 + i);
        }
        for (int i = 0; i < 4; ++i) {
            live << QStringLiteral("%1 (DI %2)").arg(i == 2 ? "ALARM" : "No alarm").arg(10601 + i);
            unknown << QStringLiteral("Alarm -- (DI %1)").arg(10601 + i);
        }
        auto tiles = [&panel] { return texts(panel._sensor_labels) + texts(panel._alarm_labels); };
        auto looks = [&panel] {
            QStringList out;
            for (const auto *list : {&panel._sensor_labels, &panel._alarm_labels})
                for (const QPointer<QLabel> &l : *list)
                    out << l->styleSheet();
            return out;
        };
        auto sizes = [&panel] {
            QList<QSize> out;
            for (const auto *list : {&panel._sensor_labels, &panel._alarm_labels})
                for (const QPointer<QLabel> &l : *list)
                    out << l->size();
            return out;
        };
        QTRY_COMPARE_WITH_TIMEOUT(tiles(), live, 3000);
        const QStringList live_looks = looks();
        const QList<QSize> live_sizes = sizes();

        dev.set_silent(true);
        QTRY_VERIFY_WITH_TIMEOUT(panel._comm_down, 3000);
        QCOMPARE(tiles(), unknown);
        const PanelTheme &t = theme();
        for (const QString &look : looks())
            QVERIFY2(!look.contains(t.ONLINE_COLOR) && !look.contains(t.ERROR_COLOR) && look.contains("dashed"),
                     qPrintable(look));
        QCoreApplication::processEvents();
        QCOMPARE(sizes(), live_sizes);

        // The refresh itself shows nothing of the module: its next answer does.
        dev.set_silent(false);
        dev.set_reply_delay_ms(300);
        ModbusClientPtr fresh = make_modbus_client(dev.link(1.0));
        QVERIFY(fresh->connect());
        QVERIFY(panel.refresh(fresh, 1, QStringLiteral("tcp"), 50));
        QCOMPARE(tiles(), unknown);
        QTRY_COMPARE_WITH_TIMEOUT(tiles(), live, 4000);
        QCOMPARE(looks(), live_looks);
        QVERIFY(!panel._comm_down);

        // A state that changed meanwhile shows as it is now.
        dev.set_reply_delay_ms(0);
        dev.set_discrete(DI_SENSOR_OPEN_ADDR, {false, false, false, true});
        QTRY_VERIFY_WITH_TIMEOUT(panel._sensor_labels[3]->text().startsWith("Sensor open"), 3000);
        QCOMPARE(panel._sensor_labels[0]->text(), QStringLiteral("Sensor OK (DI 10621)"));
        panel.close();
        client->close();
        fresh->close();
    }

    // A panel that goes while its worker waits for a slow module leaves the
    // thread to finish the call and clean up after itself.
    void a_panel_closed_during_a_slow_call_leaves_its_thread_to_finish()
    {
        Boxes boxes;
        LoopbackDevice dev(LoopbackDevice::Framing::Tcp, 1);
        QVERIFY(dev.start());
        load_4ch_10v(dev);
        ModbusClientPtr client = make_modbus_client(dev.link(5.0));
        QVERIFY(client->connect());
        auto *panel = new Ch10vPanel;
        panel->attach_client(client, 1, QStringLiteral("tcp"), 50);
        QTRY_COMPARE_WITH_TIMEOUT(panel->_ai_labels[0]->text(), QStringLiteral("2500 mV"), 3000);
        panel->pause_polling();
        QTest::qWait(300);
        QPointer<QThread> thread = panel->worker_thread();
        QVERIFY(thread && thread->isRunning());
        dev.set_reply_delay_ms(3000);
        Q_EMIT panel->ai_requests._sig_read_holdings();
        QTest::qWait(200);  // the worker is inside the call now
        QElapsedTimer t;
        t.start();
        delete panel;
        QVERIFY2(t.elapsed() < 2900, "the panel waited for the whole call");
        QVERIFY(thread);  // still running, not destroyed
        QTRY_VERIFY_WITH_TIMEOUT(!thread, 8000);  // finished and deleted itself
        client->close();
    }

};

QTEST_MAIN(TestPanel4ch10v)
#include "test_panel_4ch_10v.moc"
