// The 300 mA output panel end to end against a loopback device that answers
// like the module: the scan, the rows and buttons, the set-point flow, both
// calibration dialogs, the alarm and master-mode dialogs, polling held by
// open dialogs, and the session hand-over.

#include "await_access.h"
#include "float_words.h"
#include "loopback_device.h"
#include "recorded_boxes.h"
#include "window_fixture.h"

#include "app/main_window.h"
#include "core/word_convert.h"
#include "modbus/link_description.h"
#include "panels/analog_out/panel_1ao_300ma.h"
#include "panels/common/read_fields.h"

#include <QComboBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <mutex>

using namespace orlune;
using namespace orlune::ao1;
using orlune::test::float_words;
using orlune::test::LoopbackDevice;
using Boxes = orlune::test::RecordedBoxes;

namespace {

constexpr int UNIT = 3;
constexpr int FC_WRITE_ONE = 6, FC_WRITE_MANY = 16;
using Requests = QList<QPair<int, int>>;

void load_module(LoopbackDevice &d)
{
    d.write_identification(QStringLiteral("300 mA test module"), MODULE_UID, 1, 2, 3);
    d.set_holding(0, {12000});
    d.set_holding(20, float_words({120.0}));
    d.set_holding(900, {0});
    d.set_holding(920, float_words({1.0}));
    d.set_holding(990, {1, 1, 7, 1});
    d.set_holding(600, {5, 0xFFFE});
    d.set_holding(620, float_words({1.0, 2.0}));
    d.set_holding(660, {0, 1});
    d.set_holding(680, {0, 10});
    d.set_holding(700, {0, 20});
    d.set_holding(790, {1, 2, 9, 2});
    d.set_holding(100, {UNIT, 11, 2, 1, 50, 300, 1});
    d.set_input(0, {40000, 1234});
    d.set_input(20, float_words({12.5, 3.25}));
}

struct RequestLog {
    mutable std::mutex lock;
    Requests seen;
    // Takes its hook off the device when it goes, before the locals the
    // hook writes to, while a panel may still be polling.
    LoopbackDevice *device = nullptr;
    ~RequestLog()
    {
        if (device)
            device->set_request_hook({});
    }
    void watch(LoopbackDevice &dev)
    {
        device = &dev;
        dev.set_request_hook([this](int fc, int address) {
            std::lock_guard<std::mutex> g(lock);
            seen.append({fc, address});
        });
    }
    int count() const
    {
        std::lock_guard<std::mutex> g(lock);
        return seen.size();
    }
    Requests take()
    {
        std::lock_guard<std::mutex> g(lock);
        return std::exchange(seen, {});
    }
    Requests writes()
    {
        Requests out;
        for (const auto &r : take())
            if (r.first == FC_WRITE_ONE || r.first == FC_WRITE_MANY || r.first == 5)
                out.append(r);
        return out;
    }
};

struct Rig {
    // The device's request hook writes into the log until the device is
    // gone, and the panel's worker may still be writing when the rig goes:
    // the log is declared first so that it goes last.
    RequestLog log;
    LoopbackDevice dev{LoopbackDevice::Framing::Tcp, UNIT};
    ModbusClientPtr client;
    AO1_300maPanel panel;

    bool open(int poll_ms = 40)
    {
        if (!dev.start())
            return false;
        load_module(dev);
        log.watch(dev);
        client = make_modbus_client(dev.link(0.3));
        if (!client->connect())
            return false;
        panel.attach_client(client, UNIT, QStringLiteral("tcp"), poll_ms);
        return true;
    }
    QString readback() const { return panel.ao_widgets[0].readback_label->text(); }
    QStringList inputs() const
    {
        QStringList out;
        for (const auto &l : panel._ai_labels)
            out << l->text();
        return out;
    }
    void write(const QString &text)
    {
        panel.ao_widgets[0].setpoint_edit->setText(text);
        panel.ao_widgets[0].write_button->click();
    }
};

QString title_state(PanelStatusBase &panel)
{
    const QString style = panel.title_label()->styleSheet();
    if (style.contains(theme().TITLE_BG_ERROR))
        return QStringLiteral("error");
    if (style.contains(theme().TITLE_BG_ONLINE))
        return QStringLiteral("online");
    return QStringLiteral("offline");
}

QStringList visible_button_texts(QWidget *w)
{
    QStringList out;
    for (auto *b : w->findChildren<QPushButton *>())
        if (!b->isHidden() && b->parentWidget() == w)
            out << b->text();
    return out;
}

} // namespace

class TestPanel1ao300ma : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void scanning_opens_the_panel_with_its_rows_buttons_and_poll_cycle()
    {
        Boxes boxes;
        RequestLog log;  // outlives the device that writes into it
        orlune::test::ConnectedWindow c(UNIT);
        QVERIFY(c.open(load_module));
        auto *panel = c.scan_as<AO1_300maPanel>();
        QVERIFY(panel);
        QCOMPARE(c.window->stack->currentWidget(), panel);
        QCOMPARE(panel->module_uid(), 25);
        QCOMPARE(panel->ao_widgets.size(), 1);
        QVERIFY(panel->ao_widgets[0].caption_label->text().contains(QStringLiteral("40001")));
        QCOMPARE(panel->_ai_labels.size(), 2);
        const QStringList captions{panel->_ai_channel_labels[0]->text(), panel->_ai_channel_labels[1]->text()};
        QVERIFY(captions[0].contains(QStringLiteral("30001")) && captions[1].contains(QStringLiteral("30002")));
        QVERIFY(panel->_sensor_labels[0]->text().contains(QStringLiteral("10621")));
        QVERIFY(panel->_sensor_labels[1]->text().contains(QStringLiteral("10622")));
        QVERIFY(panel->_alarm_labels[0]->text().contains(QStringLiteral("10601")));
        QVERIFY(panel->_alarm_labels[1]->text().contains(QStringLiteral("10602")));
        QCOMPARE(visible_button_texts(panel).size(), 6);  // the configuration buttons, master mode hidden
        QVERIFY(panel->btn_ao_master->isHidden() && panel->btn_ai_master->isHidden());
        const auto *v = qobject_cast<const QIntValidator *>(panel->ao_widgets[0].setpoint_edit->validator());
        QVERIFY(v && v->bottom() == 0 && v->top() == 30000);

        // Input 1 reads 40000 counts: shown unsigned, never as -25536.
        QTRY_COMPARE_WITH_TIMEOUT(panel->_ai_labels[0]->text(), QStringLiteral("40000"), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(panel->ao_widgets[0].readback_label->text(), QStringLiteral("12000"), 3000);
        log.watch(c.device);
        QTRY_VERIFY_WITH_TIMEOUT(log.count() >= 8, 3000);
        // The cycle DI 620, DI 600, IR 0, HR 0 over and over, entered anywhere.
        const Requests seen = log.take();
        const Requests cycle{{2, 620}, {2, 600}, {4, 0}, {3, 0}};
        const int start = cycle.indexOf(seen.first());
        QVERIFY(start >= 0);
        for (int i = 0; i < seen.size(); ++i)
            QCOMPARE(seen[i], cycle[(start + i) % cycle.size()]);
        QCOMPARE(boxes.seen.size(), 0);
    }

    // Online, and comm_ok to the host, only once the module has answered;
    // the first error of an outage shows the panel offline with no poll
    // time; after the host's refresh the next answer brings it online again.
    void link_state_follows_the_modules_answers()
    {
        Boxes boxes;
        Rig r;
        QVERIFY(r.dev.start());
        load_module(r.dev);
        r.client = make_modbus_client(r.dev.link(1.0));  // slower than the delays below
        QVERIFY(r.client->connect());
        AO1_300maPanel &p = r.panel;
        p.resize(1000, 760);
        p.show();
        QSignalSpy ok(&p, &PanelStatusBase::comm_ok);
        QSignalSpy lost(&p, &PanelStatusBase::comm_lost);
        const QString offline = theme().STATUS_TEXT_OFFLINE;
        const QString no_time = QStringLiteral("Last: -- ms");
        // The poll time sits at the left end of the status bar, the link
        // state at the right.
        QVERIFY(p.timing_label->isVisible() && p.status_label->isVisible());
        QVERIFY(p.timing_label->geometry().right() < p.status_label->geometry().left());
        QCOMPARE(p.timing_label->parentWidget(), p.status_label->parentWidget());

        r.dev.set_reply_delay_ms(700);
        p.attach_client(r.client, UNIT, QStringLiteral("tcp"), 100);
        QTest::qWait(300);  // asked, not answered yet
        QCOMPARE(p.status_label->text(), offline);
        QCOMPARE(title_state(p), QStringLiteral("offline"));
        QCOMPARE(ok.count(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(ok.count() >= 1, 3000);
        QVERIFY2(p.status_label->text().startsWith(theme().STATUS_TEXT_ONLINE), qPrintable(p.status_label->text()));
        QCOMPARE(title_state(p), QStringLiteral("online"));
        r.dev.set_reply_delay_ms(0);
        QTRY_VERIFY_WITH_TIMEOUT(p.timing_label->text() != no_time, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(r.readback(), QStringLiteral("12000"), 3000);

        r.dev.set_silent(true);
        QTRY_VERIFY_WITH_TIMEOUT(lost.count() >= 1, 5000);
        QCOMPARE(p.status_label->text(), offline);
        QCOMPARE(title_state(p), QStringLiteral("offline"));
        QCOMPARE(p.timing_label->text(), no_time);
        QVERIFY(p._comm_down && !p.connected && !p.poll_timer->isActive());
        QCOMPARE(p.ao_widgets[0].state_label->text(), AnalogOutputPanel::state_link_error_text());
        QCOMPARE(r.readback(), AnalogOutputPanel::readback_placeholder());
        QCOMPARE(r.inputs(), (QStringList{AO1_300maPanel::value_placeholder(), AO1_300maPanel::value_placeholder()}));
        QTest::qWait(400);  // results still on their way change nothing
        QCOMPARE(p.status_label->text(), offline);
        QCOMPARE(p.timing_label->text(), no_time);

        ok.clear();
        r.dev.set_silent(false);
        r.dev.set_reply_delay_ms(500);
        QVERIFY(p.refresh());
        QCOMPARE(p.status_label->text(), offline);
        QCOMPARE(ok.count(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(ok.count() >= 1, 3000);
        QVERIFY(p.status_label->text().startsWith(theme().STATUS_TEXT_ONLINE));
        QCOMPARE(title_state(p), QStringLiteral("online"));
        QCOMPARE(boxes.seen.size(), 0);
    }

    void setpoint_entry_checks_and_writes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("warning");  // a word the warning names
        QTest::addColumn<bool>("refused");     // the module refuses the write
        QTest::newRow("full scale") << QStringLiteral("30000") << true << QString() << false;
        QTest::newRow("one count above") << QStringLiteral("30001") << false << QStringLiteral("30000") << false;
        QTest::newRow("not a number") << QStringLiteral("12.5") << false << QStringLiteral("0.01 mA") << false;
        QTest::newRow("refused by the module")
            << QStringLiteral("30000") << true << QStringLiteral("Writing the set-point of channel 1 was refused: ")
            << true;
    }
    void setpoint_entry_checks_and_writes()
    {
        QFETCH(QString, text);
        QFETCH(bool, sent);
        QFETCH(QString, warning);
        QFETCH(bool, refused);
        Boxes boxes;
        Rig r;
        QVERIFY(r.open());
        QTRY_COMPARE_WITH_TIMEOUT(r.readback(), QStringLiteral("12000"), 3000);
        r.log.take();
        if (refused) {
            // Told in a box in the write's words, the row's state cell too.
            r.dev.set_exception(4);
            r.write(text);
            QTRY_VERIFY_WITH_TIMEOUT(r.panel._write_pending.isEmpty(), 3000);
            QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 3000);
            QCOMPARE(boxes.seen[0].title, QStringLiteral("Write failed"));
            QVERIFY2(boxes.seen[0].text.startsWith(warning), qPrintable(boxes.seen[0].text));
            QCOMPARE(r.panel.ao_widgets[0].state_label->text(), AO1_300maPanel::state_write_failed_text());
            QCOMPARE(r.log.writes(), (Requests{{FC_WRITE_ONE, 0}}));
            return;
        }
        // Slow answers: the row must show the value sent as soon as the
        // write is acknowledged, before any poll reads it back.
        r.write(text);
        if (!sent) {
            QCOMPARE(boxes.seen.size(), 1);
            QVERIFY(boxes.texts().join(' ').contains(warning));
            QVERIFY(boxes.texts().join(' ').contains(QStringLiteral("0 ")) || warning != QStringLiteral("30000"));
            QVERIFY(r.panel._write_pending.isEmpty());
            QTest::qWait(150);
            QCOMPARE(r.log.writes(), Requests{});
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(r.panel._write_pending.isEmpty(), 3000);
        QCOMPARE(r.readback(), text);
        QCOMPARE(r.dev.holding(0, 1).value(0), quint16(30000));
        QCOMPARE(r.log.writes(), (Requests{{FC_WRITE_ONE, 0}}));
        QVERIFY(r.panel.poll_timer->isActive());
        QCOMPARE(boxes.seen.size(), 0);
    }

    // One data type for the output and the inputs: captions, validator and
    // the blocks polled all follow it.
    void float_mode_switches_output_and_inputs_together()
    {
        Boxes boxes;
        Rig r;
        QVERIFY(r.open());
        QTRY_COMPARE_WITH_TIMEOUT(r.readback(), QStringLiteral("12000"), 3000);
        QTimer::singleShot(0, &r.panel, [&r] {
            auto *d = r.panel.findChild<AO1DataTypeDialog *>();
            QVERIFY(d);
            d->rb_float->setChecked(true);
            d->_apply();
        });
        r.panel.btn_data_type->click();
        QVERIFY(r.panel.float_mode());
        QVERIFY(r.panel.ao_widgets[0].caption_label->text().contains(QStringLiteral("40021-40022")));
        QVERIFY(r.panel._ai_channel_labels[1]->text().contains(QStringLiteral("30023-30024")));
        QTRY_COMPARE_WITH_TIMEOUT(r.readback(), QStringLiteral("120.00000000"), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(r.inputs(), (QStringList{"12.5000", "3.25000"}), 3000);
        r.log.take();
        QTRY_VERIFY_WITH_TIMEOUT(r.log.count() >= 4, 3000);
        for (const auto &req : r.log.take())
            QVERIFY(req == qMakePair(4, 20) || req == qMakePair(3, 20) || req.first == 2);
        QCOMPARE(boxes.seen.size(), 0);
    }

    // A value list read in one data type and shown after a switch to the
    // other keeps its scale: a float shows rounded in integer mode (12.7 as
    // 13), raw counts show as they are in float mode; never a thousand
    // times too large or small.
    void values_read_before_a_switch_keep_their_scale_data()
    {
        QTest::addColumn<bool>("float_mode");
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("floats shown as integers") << false << QList<double>{12.7, 2.5} << QStringList{"13", "2"};
        QTest::newRow("counts shown as floats") << true << QList<double>{40000.0, 1234.0}
                                                << QStringList{"40000.0", "1234.00"};
    }
    void values_read_before_a_switch_keep_their_scale()
    {
        QFETCH(bool, float_mode);
        QFETCH(QList<double>, values);
        QFETCH(QStringList, shown);
        AO1_300maPanel panel;
        panel.AnalogOutputPanel::is_float_mode = float_mode;
        panel.analog_input_panel::is_float_mode = float_mode;
        panel._on_analog(values);
        QStringList texts;
        for (const auto &l : panel._ai_labels)
            texts << l->text();
        QCOMPARE(texts, shown);
    }

    // Against the module: every value shown after a switch from float to
    // integer is the float rounded or the raw count, never the float scaled.
    void a_switch_to_integer_never_shows_a_scaled_float()
    {
        Boxes boxes;
        Rig r;
        QVERIFY(r.dev.start());
        load_module(r.dev);
        r.dev.set_input(20, float_words({12.7, 3.25}));
        r.client = make_modbus_client(r.dev.link(0.3));
        QVERIFY(r.client->connect());
        r.panel.AnalogOutputPanel::is_float_mode = true;
        r.panel.analog_input_panel::is_float_mode = true;
        r.panel.attach_client(r.client, UNIT, QStringLiteral("tcp"), 20);
        QTRY_COMPARE_WITH_TIMEOUT(r.inputs(), (QStringList{"12.7000", "3.25000"}), 3000);
        QStringList seen;
        connect(&r.panel, &AO1_300maPanel::io_updated, &r.panel, [&] {
            if (!r.panel.float_mode())
                seen << r.inputs().value(0);
        });
        QTimer::singleShot(0, &r.panel, [&r] {
            auto *d = r.panel.findChild<AO1DataTypeDialog *>();
            QVERIFY(d);
            d->rb_int->setChecked(true);
            d->_apply();
        });
        r.panel.btn_data_type->click();
        QVERIFY(!r.panel.float_mode());
        QTRY_VERIFY_WITH_TIMEOUT(seen.contains(QStringLiteral("40000")), 3000);
        for (const QString &text : seen)
            QVERIFY2(text == QStringLiteral("40000") || text == QStringLiteral("13"), qPrintable(seen.join(' ')));
        QCOMPARE(boxes.seen.size(), 0);
    }

    void output_calibration_calculators_and_write()
    {
        Boxes boxes;
        Rig r;
        QVERIFY(r.open(5000));
        r.panel._open_ao_calibration_dialog();
        auto *d = qobject_cast<AO1CalibrationConfigDialog *>(r.panel._ao_calibration_dialog.data());
        QVERIFY(d);
        QTRY_VERIFY_WITH_TIMEOUT(!d->access_under_way(), 5000);
        d->_calculate_gain();
        QCOMPARE(d->_calc_gain_result->text(), QStringLiteral("0.00333333"));  // 100 / 30000
        d->_mm_out_min_edit->setText(QStringLiteral("4"));
        d->_mm_out_max_edit->setText(QStringLiteral("20"));
        d->_mm_eng_min_edit->setText(QStringLiteral("0"));
        d->_mm_eng_max_edit->setText(QStringLiteral("100"));
        d->_calculate_gain_minmax();
        QCOMPARE(d->_mm_gain_result->text(), QStringLiteral("0.06250000"));  // mA x 100 counts
        QCOMPARE(d->_mm_offset_result->text(), QStringLiteral("400"));
        r.log.take();
        d->_set_gain_minmax();
        QVERIFY(d->access_under_way());
        QTRY_VERIFY_WITH_TIMEOUT(!d->access_under_way(), 5000);
        QCOMPARE(r.dev.holding(900, 1).value(0), quint16(400));
        QCOMPARE(r.dev.holding(920, 2), float_words({0.0625}));
        QCOMPARE(r.log.writes(), (Requests{{FC_WRITE_ONE, 900}, {FC_WRITE_MANY, 920}}));
        QCOMPARE(boxes.seen.size(), 0);
    }

    // The output gain reads as the worker reads floats: a pair that makes
    // no sense in the usual word order (not a number, or beyond +-999999)
    // is read the other way round.
    void output_gain_reads_with_the_word_order_fallback_data()
    {
        QTest::addColumn<QVector<quint16>>("words");
        QTest::addColumn<double>("gain");
        QTest::newRow("usual order") << float_words({0.0625}) << 0.0625;
        QTest::newRow("swapped, NaN the usual way") << QVector<quint16>{0x3F80, 0x7F80}
                                                    << double(float_from_words(0x7F80, 0x3F80));
        QTest::newRow("swapped, 1e6 the usual way") << QVector<quint16>{0x2400, 0x4974}
                                                    << double(float_from_words(0x4974, 0x2400));
    }
    void output_gain_reads_with_the_word_order_fallback()
    {
        QFETCH(QVector<quint16>, words);
        QFETCH(double, gain);
        Rig r;
        QVERIFY(r.open(5000));
        r.dev.set_holding(920, words);
        const AnalogOutputPanel::CalibrationRead read = test::read_calibration_now(r.panel, false, true);
        const auto &gains = read.gains;
        QVERIFY2(gains.has_value(), qPrintable(read.error));
        QCOMPARE(gains->size(), 1);
        QCOMPARE(gains->value(0), gain);
    }

    void input_calibration_uses_each_inputs_full_scale_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("gain");
        QTest::newRow("input 1, 40000") << 0 << QStringLiteral("0.002500");
        QTest::newRow("input 2, 30000") << 1 << QStringLiteral("0.003333");
    }
    void input_calibration_uses_each_inputs_full_scale()
    {
        QFETCH(int, target);
        QFETCH(QString, gain);
        Boxes boxes;
        Rig r;
        QVERIFY(r.open(5000));
        r.panel._open_ai_calibration_dialog();
        auto *d = qobject_cast<AI2CalibrationConfigDialog *>(r.panel._ai_calibration_dialog.data());
        QVERIFY(d);
        QCOMPARE(d->_channel_lbls[0]->text(), AI2CalibrationConfigDialog::input_caption(0));
        QCOMPARE(d->_apply_combo->findData(-1), -1);  // no all-inputs target
        d->_apply_combo->setCurrentIndex(d->_apply_combo->findData(target));
        d->_calc_offset_edit->setText(QStringLiteral("0"));
        d->_calc_engineering_edit->setText(QStringLiteral("100"));
        d->_calculate_gain();
        QVERIFY2(d->_calc_gain_result->text().startsWith(gain), qPrintable(d->_calc_gain_result->text()));
        QCOMPARE(boxes.seen.size(), 0);
    }

    // A gain calculated for one offset is never written with another: the
    // set calculates afresh from the fields as they are.
    void input_calibration_set_recalculates_from_the_current_fields()
    {
        Boxes boxes;
        Rig r;
        QVERIFY(r.open());
        r.panel._open_ai_calibration_dialog();
        auto *d = qobject_cast<AI2CalibrationConfigDialog *>(r.panel._ai_calibration_dialog.data());
        QVERIFY(d);
        QTRY_VERIFY_WITH_TIMEOUT(r.panel.current_gains().has_value() && r.panel.current_offsets().has_value(), 3000);
        d->_apply_combo->setCurrentIndex(d->_apply_combo->findData(0));
        d->_calc_offset_edit->setText(QStringLiteral("0"));
        d->_calc_engineering_edit->setText(QStringLiteral("100"));
        d->_calculate_gain();
        QVERIFY(d->_calc_gain_result->text().startsWith(QStringLiteral("0.002500")));
        r.log.take();
        d->_calc_offset_edit->setText(QStringLiteral("1000"));  // 100 / (40000 + 1000)
        d->_set_gain();
        QVERIFY2(d->_gain_edits[0]->text().startsWith(QStringLiteral("0.002439")), qPrintable(d->_gain_edits[0]->text()));
        QTRY_COMPARE_WITH_TIMEOUT(r.dev.holding(600, 1).value(0), quint16(1000), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(float_from_words(r.dev.holding(620, 2).value(0), r.dev.holding(620, 2).value(1)) -
                                      100.0 / 41000.0) < 1e-7,
                                 3000);
        // Input 2 keeps what it had.
        QCOMPARE(r.dev.holding(601, 1).value(0), quint16(0xFFFE));
        QCOMPARE(r.dev.holding(622, 2), float_words({2.0}));
        QCOMPARE(boxes.count(BoxKind::Warning), 0);
    }

    // Offsets and gains not read yet (the module answers slowly): the gain
    // calculated for input 1 must not carry made-up values of input 2 into
    // its registers, which are written as one block.
    void input_calibration_never_writes_unread_values()
    {
        Boxes boxes;
        Rig r;
        QVERIFY(r.open());
        QTRY_COMPARE_WITH_TIMEOUT(r.inputs()[0], QStringLiteral("40000"), 3000);
        r.dev.set_reply_delay_ms(250);
        r.log.take();
        r.panel._open_ai_calibration_dialog();
        auto *d = qobject_cast<AI2CalibrationConfigDialog *>(r.panel._ai_calibration_dialog.data());
        QVERIFY(d);
        d->_apply_combo->setCurrentIndex(d->_apply_combo->findData(0));
        // No offset read yet: the calculator offers none; the user types one.
        d->_calc_offset_edit->setText(QStringLiteral("0"));
        Q_EMIT d->_calc_offset_edit->textEdited(d->_calc_offset_edit->text());
        d->_set_gain();
        QVERIFY2(d->_status_lbl->text().contains(QStringLiteral("was not written")), qPrintable(d->_status_lbl->text()));
        QTRY_VERIFY_WITH_TIMEOUT(r.panel.current_gains().has_value(), 3000);
        QTest::qWait(300);
        QCOMPARE(r.log.writes(), Requests{});
        QCOMPARE(r.dev.holding(620, 4), float_words({1.0, 2.0}));
        QVERIFY(!d->_status_lbl->text().isEmpty());
    }

    // Shown again, the inputs' calibration dialog opens over the offsets
    // the panel read for its first showing; the module answers the new
    // showing's read of them with a register too many. The line names that
    // answer as not valid, the offsets read before are not shown, and the
    // panel stays online.
    void input_calibration_opening_read_answered_invalidly()
    {
        Boxes boxes;
        Rig r;
        QVERIFY(r.open(5000));
        r.panel._open_ai_calibration_dialog();
        auto *d = qobject_cast<AI2CalibrationConfigDialog *>(r.panel._ai_calibration_dialog.data());
        QVERIFY(d);
        QTRY_COMPARE_WITH_TIMEOUT(d->_offset_edits[1]->text(), QStringLiteral("-2"), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!d->_gain_edits[1]->text().isEmpty(), 3000);
        d->close();
        QVERIFY(r.panel.current_offsets().has_value());
        QSignalSpy lost(&r.panel, &HostPanel::comm_lost);
        LoopbackDevice *dev = &r.dev;
        dev->set_request_count_hook(
            [dev](int fc, int address, int) { dev->set_long_reply(fc == 3 && address == AI_OFFSET_ADDR); });
        r.log.take();
        r.panel._open_ai_calibration_dialog();
        QCOMPARE(r.panel._ai_calibration_dialog.data(), d);
        QVERIFY(d->isVisible());
        Requests seen;
        QTRY_VERIFY_WITH_TIMEOUT((seen += r.log.take(), seen.contains(qMakePair(3, AI_GAIN_ADDR))), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(d->_status_lbl->text(),
                                  QStringLiteral("The module's answer to the read of the channel offsets is not "
                                                 "valid: Reply has the wrong number of registers"),
                                  3000);
        for (QLineEdit *edit : std::as_const(d->_offset_edits)) {
            QCOMPARE(edit->text(), QString());
            QCOMPARE(edit->placeholderText(), ReadFields::unknown_placeholder());
        }
        for (QLineEdit *edit : std::as_const(d->_gain_edits))
            QVERIFY(!edit->text().isEmpty());
        QVERIFY(!r.panel.comm_down());
        QCOMPARE(lost.count(), 0);
        dev->set_request_count_hook({});
        dev->set_long_reply(false);
        QCOMPARE(boxes.seen.size(), 0);
    }

    // "Write Input 1" writes the offsets one register at a time, then each
    // input's gain as one request. A gain write that does not go through is
    // judged once (refused: it was refused; answered under another
    // transaction: the module may have taken it) and names the offsets that
    // went in before it and the gain that was never sent.
    void input_calibration_gain_write_names_the_offsets_that_went_in_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("said");  // how the line starts
        QTest::newRow("gain of input 1 refused")
            << true
            << "Writing the gain of channel 1 (registers 40621-40622) was refused: Modbus exception 4: Server device "
               "failure.";
        QTest::newRow("gain of input 1 answered under another transaction")
            << false << "The module's answer to writing the gain of channel 1 (registers 40621-40622) was not valid "
                        "(Reply for transaction ";
    }
    void input_calibration_gain_write_names_the_offsets_that_went_in()
    {
        QFETCH(bool, refused);
        QFETCH(QString, said);
        const QString around = QStringLiteral(" The offset of channel 1 (register 40601) and the offset of channel 2 "
                                              "(register 40602) went in before it; the gain of channel 2 (registers "
                                              "40623-40624) was not written.");
        Boxes boxes;
        Rig r;
        QVERIFY(r.open(5000));
        r.panel._open_ai_calibration_dialog();
        auto *d = qobject_cast<AI2CalibrationConfigDialog *>(r.panel._ai_calibration_dialog.data());
        QVERIFY(d);
        QTRY_COMPARE_WITH_TIMEOUT(d->_offset_edits[1]->text(), QStringLiteral("-2"), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(r.panel.current_gains().has_value(), 3000);
        d->_offset_edits[0]->setText(QStringLiteral("7"));
        Q_EMIT d->_offset_edits[0]->textEdited(d->_offset_edits[0]->text());
        d->_gain_edits[0]->setText(QStringLiteral("3"));
        Q_EMIT d->_gain_edits[0]->textEdited(d->_gain_edits[0]->text());
        LoopbackDevice *device = &r.dev;
        r.dev.set_refusal([refused](int function, int at) { return refused && function == FC_WRITE_MANY && at == 620 ? 4 : 0; });
        r.dev.set_request_count_hook([device, refused](int function, int at, int) {
            device->set_reply_transaction_shift(!refused && function == FC_WRITE_MANY && at == 620 ? 1 : 0);
        });
        r.log.take();
        QCOMPARE(d->_write_channel(0), CalibrationConfigDialog::WriteOutcome::Sent);
        QTRY_VERIFY2_WITH_TIMEOUT(d->_status_lbl->text().endsWith(around), qPrintable(d->_status_lbl->text()), 5000);
        const QString line = d->_status_lbl->text();
        QVERIFY2(line.startsWith(said), qPrintable(line));
        if (!refused)
            QVERIFY2(line.contains(QStringLiteral("), so it may have taken it.")), qPrintable(line));
        r.dev.set_request_count_hook({});
        r.dev.set_reply_transaction_shift(0);
        // The offsets went in; the gain of input 1 too where only its answer
        // was spoilt; input 2's gain was never sent.
        QCOMPARE(r.log.writes(), (Requests{{FC_WRITE_ONE, 600}, {FC_WRITE_ONE, 601}, {FC_WRITE_MANY, 620}}));
        QCOMPARE(r.dev.holding(600, 2), (QVector<quint16>{7, 0xFFFE}));
        QCOMPARE(r.dev.holding(620, 4), float_words({refused ? 1.0 : 3.0, 2.0}));
        QCOMPARE(boxes.count(BoxKind::Warning), 0);
    }

    // The link ends once an input offset's frame is in: no time-out
    // happened and the module may have taken it; the line says so in the
    // words of a link that ended, and what was never sent.
    void an_input_offset_write_the_link_ended_under_may_have_gone_in()
    {
        Boxes boxes;
        Rig r;
        QVERIFY(r.open(5000));
        r.panel._open_ai_calibration_dialog();
        auto *d = qobject_cast<AI2CalibrationConfigDialog *>(r.panel._ai_calibration_dialog.data());
        QVERIFY(d);
        QTRY_COMPARE_WITH_TIMEOUT(d->_offset_edits[1]->text(), QStringLiteral("-2"), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(r.panel.current_gains().has_value(), 3000);
        d->_offset_edits[0]->setText(QStringLiteral("7"));
        Q_EMIT d->_offset_edits[0]->textEdited(d->_offset_edits[0]->text());
        r.dev.set_drop_on_request([](int function, int at) { return function == FC_WRITE_ONE && at == 600; });
        r.log.take();
        QCOMPARE(d->_write_channel(0), CalibrationConfigDialog::WriteOutcome::Sent);
        QTRY_VERIFY2_WITH_TIMEOUT(d->_status_lbl->text().contains(QStringLiteral("so it may have taken it")),
                                  qPrintable(d->_status_lbl->text()), 5000);
        r.dev.set_drop_on_request({});
        const QString line = d->_status_lbl->text();
        QVERIFY2(line.startsWith(QStringLiteral("The link ended before the module answered writing register 40601 (")),
                 qPrintable(line));
        QVERIFY2(line.contains(QStringLiteral("Nothing went in before it; the offset of channel 2 (register 40602) "
                                              "was not written.")),
                 qPrintable(line));
        QVERIFY2(!line.contains(QStringLiteral("did not answer")), qPrintable(line));
        // One frame went out; nothing after it.
        QCOMPARE(r.log.writes(), (Requests{{FC_WRITE_ONE, 600}}));
    }

    // Without a link the set action says that it was not sent.
    void input_calibration_set_without_a_link_says_nothing_was_written()
    {
        Boxes boxes;
        Rig r;
        QVERIFY(r.open(5000));
        r.panel._open_ai_calibration_dialog();
        auto *d = qobject_cast<AI2CalibrationConfigDialog *>(r.panel._ai_calibration_dialog.data());
        QVERIFY(d);
        QTRY_VERIFY_WITH_TIMEOUT(r.panel.current_gains().has_value(), 3000);
        r.panel.detach_client();
        r.log.take();
        // The offset the calculator had from the module went with the link:
        // the user types one.
        d->_calc_offset_edit->setText(QStringLiteral("0"));
        Q_EMIT d->_calc_offset_edit->textEdited(d->_calc_offset_edit->text());
        d->_set_gain();
        QVERIFY2(d->_status_lbl->text().contains(QStringLiteral(" was not sent.")), qPrintable(d->_status_lbl->text()));
        QTest::qWait(150);
        QCOMPARE(r.log.writes(), Requests{});
    }

    void alarm_dialog_writes_both_inputs_and_refuses_40000()
    {
        Boxes boxes;
        Rig r;
        QVERIFY(r.open(5000));
        r.panel._open_ai_alarm_config_dialog();
        auto *d = qobject_cast<AI2AlarmConfigDialog *>(r.panel._ai_alarm_dialog.data());
        QVERIFY(d);
        QCOMPARE(d->_min_edits.size(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(d->_max_edits[1]->text(), QStringLiteral("20"), 3000);
        r.log.take();
        d->_max_edits[1]->setText(QStringLiteral("40000"));
        QCOMPARE(d->_write_clicked(), AiHostDialog::WriteOutcome::Refused);
        QVERIFY2(boxes.texts().join(' ').contains(QStringLiteral("Input 2")), qPrintable(boxes.texts().join(' ')));
        QTest::qWait(150);
        QCOMPARE(r.log.writes(), Requests{});

        d->_mode_combos[0]->setCurrentIndex(d->_mode_combos[0]->findData(1));
        d->_min_edits[0]->setText(QStringLiteral("-100"));
        d->_max_edits[0]->setText(QStringLiteral("500"));
        d->_max_edits[1]->setText(QStringLiteral("32767"));
        QCOMPARE(d->_write_clicked(), AiHostDialog::WriteOutcome::Sent);
        QTRY_COMPARE_WITH_TIMEOUT(r.dev.holding(701, 1).value(0), quint16(32767), 5000);
        QCOMPARE(r.dev.holding(660, 1).value(0), quint16(1));
        QCOMPARE(r.dev.holding(680, 1).value(0), quint16(0xFF9C));
        const Requests writes = r.log.writes();
        QCOMPARE(writes, (Requests{{6, 660}, {6, 680}, {6, 700}, {6, 661}, {6, 681}, {6, 701}}));
    }

    void master_mode_dialogs_write_their_blocks_data()
    {
        QTest::addColumn<bool>("inputs");
        QTest::addColumn<int>("block");
        QTest::newRow("output") << false << 990;
        QTest::newRow("inputs") << true << 790;
    }
    void master_mode_dialogs_write_their_blocks()
    {
        QFETCH(bool, inputs);
        QFETCH(int, block);
        Boxes boxes;
        Rig r;
        QVERIFY(r.open(5000));
        QLineEdit *start = nullptr;
        std::function<void()> write;
        QLabel *status = nullptr;
        QComboBox *register_type = nullptr;
        std::function<bool()> under_way;
        if (inputs) {
            r.panel._open_ai_master_mode_dialog();
            auto *d = r.panel._ai_master_dialog.data();
            QVERIFY(d);
            QCOMPARE(d->channel_count_combo->count(), 2);
            register_type = d->register_type_combo;
            start = d->start_address_edit;
            status = d->_status_lbl;
            write = [d] { d->_write_clicked(); };
            under_way = [d] { return d->access_under_way(); };
        } else {
            r.panel._open_master_mode_dialog();
            auto *d = qobject_cast<AO1MasterModeConfigDialog *>(r.panel._ao_master_dialog.data());
            QVERIFY(d);
            QCOMPARE(d->channel_count_combo->count(), 1);
            register_type = d->register_type_combo;
            start = d->start_address_edit;
            status = d->_status_lbl;
            write = [d] { d->_write_clicked(); };
            under_way = [d] { return d->access_under_way(); };
        }
        QTRY_VERIFY_WITH_TIMEOUT(!under_way(), 5000);
        QCOMPARE(start->text(), inputs ? QStringLiteral("9") : QStringLiteral("7"));  // read when opened
        // The output's and the inputs' dialogs name each code alike: the
        // same code never reads as two register kinds on one module.
        QCOMPARE(register_type->count(), 2);
        QCOMPARE(register_type->itemText(0), QStringLiteral("0 - Holding registers"));
        QCOMPARE(register_type->itemData(0).toInt(), 0);
        QCOMPARE(register_type->itemText(1), QStringLiteral("1 - Input registers"));
        QCOMPARE(register_type->itemData(1).toInt(), 1);
        r.log.take();
        start->setText(QStringLiteral("65536"));
        write();
        QVERIFY(!status->text().isEmpty());
        QCOMPARE(r.log.writes(), Requests{});
        start->setText(QStringLiteral("65535"));
        write();
        QTRY_VERIFY_WITH_TIMEOUT(!under_way(), 5000);
        QCOMPARE(r.log.writes(), (Requests{{6, block}, {6, block + 1}, {6, block + 2}, {6, block + 3}}));
        QCOMPARE(r.dev.holding(block + 2, 1).value(0), quint16(65535));
        if (!inputs) {
            // Fields left empty are written as their defaults.
            QVERIFY(test::write_master_mode_now(r.panel, ao::MasterModeConfig{}).written);
            QCOMPARE(r.dev.holding(990, 4), (QVector<quint16>{0, 0, 0, 1}));
        }
        QCOMPARE(boxes.seen.size(), 0);
    }

    // Polling is held while any configuration dialog is open and runs again
    // when the last one closes.
    void polling_resumes_when_the_last_open_dialog_closes()
    {
        Boxes boxes;
        Rig r;
        QVERIFY(r.open());
        QVERIFY(r.panel.poll_timer->isActive());
        r.panel._open_ao_calibration_dialog();
        r.panel._open_ai_alarm_config_dialog();
        QCOMPARE(r.panel._active_config_dialog_ids.size(), 2);
        QVERIFY(!r.panel.poll_timer->isActive());
        r.panel._ao_calibration_dialog->close();
        QVERIFY(!r.panel.poll_timer->isActive());
        r.panel._ai_alarm_dialog->close();
        QVERIFY(r.panel._active_config_dialog_ids.isEmpty());
        QVERIFY(r.panel.poll_timer->isActive());
        // Reopening counts the same dialog again.
        r.panel._open_ao_calibration_dialog();
        QVERIFY(!r.panel.poll_timer->isActive());
        r.panel._ao_calibration_dialog->close();
        QVERIFY(r.panel.poll_timer->isActive());
        // A dialog that goes away without closing releases polling too.
        r.panel._open_master_mode_dialog();
        QVERIFY(!r.panel.poll_timer->isActive());
        delete r.panel._ao_master_dialog.data();
        QVERIFY(r.panel._active_config_dialog_ids.isEmpty());
        QVERIFY(r.panel.poll_timer->isActive());
        // The panel goes with dialogs still open; they must not reach it then.
        r.panel._open_ao_calibration_dialog();
        r.panel._open_ai_master_mode_dialog();
        QCOMPARE(r.panel._active_config_dialog_ids.size(), 2);
        QCOMPARE(boxes.seen.size(), 0);
    }

    void a_dialog_does_not_open_while_detached()
    {
        Boxes boxes;
        AO1_300maPanel panel;
        panel._open_ai_calibration_dialog();
        panel._open_master_mode_dialog();
        QCOMPARE(boxes.count(BoxKind::Warning), 2);
        QVERIFY(!panel._ai_calibration_dialog && !panel._ao_master_dialog);
        QVERIFY(panel._active_config_dialog_ids.isEmpty());
    }

    // Detach and attach clear a write still pending, so polling is not held
    // for an answer that will never come; refresh hands the new client and
    // unit id to the worker.
    void detach_refresh_and_reconnect_keep_working()
    {
        Boxes boxes;
        Rig r;
        QVERIFY(r.open());
        QTRY_COMPARE_WITH_TIMEOUT(r.readback(), QStringLiteral("12000"), 3000);
        r.dev.set_reply_delay_ms(800);
        r.log.take();
        r.write(QStringLiteral("100"));
        QCOMPARE(r.panel._write_pending.size(), 1);
        // Detach once the write is at the device, still unanswered: the
        // device finishes it before anything the test sets in its image.
        const auto write_seen = [&r] {
            std::lock_guard<std::mutex> g(r.log.lock);
            return std::any_of(r.log.seen.cbegin(), r.log.seen.cend(),
                               [](const auto &q) { return q.first == FC_WRITE_ONE || q.first == FC_WRITE_MANY; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(write_seen(), 5000);
        r.panel.detach_client();
        QVERIFY(r.panel._write_pending.isEmpty());
        r.dev.set_reply_delay_ms(0);
        QVERIFY(!r.panel.refresh());

        r.panel.attach_client(r.client, UNIT, QStringLiteral("tcp"), 40);
        r.dev.set_holding(0, {2222});
        QTRY_COMPARE_WITH_TIMEOUT(r.readback(), QStringLiteral("2222"), 3000);
        QVERIFY(r.panel.poll_timer->isActive());

        ModbusClientPtr second = make_modbus_client(r.dev.link(0.3));
        QVERIFY(second->connect());
        r.dev.set_unit_id(UNIT + 1);
        QVERIFY(r.panel.refresh(second, UNIT + 1));
        r.client->close();
        r.dev.set_holding(0, {3333});
        r.dev.set_input(0, {39999, 1});
        QTRY_COMPARE_WITH_TIMEOUT(r.readback(), QStringLiteral("3333"), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(r.inputs(), (QStringList{"39999", "1"}), 3000);
        r.write(QStringLiteral("1234"));
        QTRY_VERIFY_WITH_TIMEOUT(r.panel._write_pending.isEmpty(), 3000);
        QCOMPARE(r.dev.holding(0, 1).value(0), quint16(1234));
    }
};

QTEST_MAIN(TestPanel1ao300ma)
#include "test_panel_1ao_300ma.moc"
