// The load-cell panel end to end against a loopback device that answers like
// the module: the scan opens it, the value follows the data type, tare and
// clear tare, force mode and its peak entry, the settings written on the GUI
// thread with their range checks, the link precheck of the dialogs, the
// communication settings and the life cycle.

#include "await_access.h"
#include "link_texts.h"
#include "loadcell_rig.h"
#include "recorded_boxes.h"
#include "window_fixture.h"
#include "worker_drain.h"

#include "panels/common/class_com_mgr.h"
#include "panels/common/digital_input_dialogs.h"
#include "app/counting_modbus_client.h"
#include "app/main_window.h"
#include "panels/loadcell/panel_1ld_dialogs.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace orlune;
using namespace orlune::ld1;
using namespace orlune::test;

namespace {

using Boxes = RecordedBoxes;
constexpr int UNIT = 3;

struct Connected : ConnectedWindow {
    Connected() : ConnectedWindow(UNIT) {}
    bool open()
    {
        return ConnectedWindow::open([](LoopbackDevice &d) { load_loadcell(d, UNIT); });
    }
};

// A settings access of the panel's, sent through its worker, and its
// outcome waited for: true when it went through; *error gets its words.
// One that sends nothing (a value refused, no client) is false at once.
template <class Send>
bool settled(Send send, QString *error = nullptr)
{
    std::optional<SettingsStep> got;
    QObject receiver;
    QString refused;
    if (!send(&receiver, [&got](const SettingsStep &step) { got = step; }, &refused)) {
        if (error)
            *error = refused;
        return false;
    }
    if (!QTest::qWaitFor([&got] { return got.has_value(); }, 10000))
        return false;
    if (error)
        *error = got->error;
    return got->ok;
}

QString value_text(Ch1ldPanel *p) { return p->_ai_labels.value(0) ? p->_ai_labels[0]->text() : QString(); }

bool is_write(int fc) { return fc == FC_COIL || fc == FC_REG || fc == 15 || fc == 16; }

QStringList writes_in(const QList<QPair<int, int>> &requests)
{
    QStringList writes;
    for (const auto &[fc, address] : requests)
        if (is_write(fc))
            writes.append(QStringLiteral("FC %1 at %2").arg(fc).arg(address));
    return writes;
}

// The writes a press on the panel or in one of its dialogs asks for, each
// with where it tells its outcome: a box (title) or the calibration
// dialog's line.
enum class Press { Tare, ClearTare, DialogTare, Gain, AlarmSettings, CounterReset };

} // namespace

Q_DECLARE_METATYPE(Press)

class TestPanel1ld : public QObject {
    Q_OBJECT
    TestHome _home;

    // Choose a data type in the panel's dialog (opened without blocking).
    static void choose_type(Ch1ldPanel *panel, int type)
    {
        panel->btn_type->click();
        auto *d = panel->findChild<DataTypeDialog1ld *>();
        QVERIFY(d && d->isVisible());
        QCOMPARE(d->rb_int->isChecked(), panel->data_type == 2);
        (type == 0 ? d->rb_int16 : type == 1 ? d->rb_float : d->rb_int)->setChecked(true);
        d->_on_apply();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void scan_opens_the_panel_and_the_value_follows_the_data_type()
    {
        Boxes boxes;
        Connected c;
        QVERIFY(c.open());
        auto *panel = qobject_cast<Ch1ldPanel *>([&] {
            return orlune::test::scan_and_wait(*c.window) ? c.window->_active_panel.data() : nullptr;
        }());
        QVERIFY(panel);
        QCOMPARE(c.window->stack->currentWidget(), panel);
        QCOMPARE(panel->module_uid(), 22);
        QCOMPARE(panel->unit_id, UNIT);
        QTRY_COMPARE_WITH_TIMEOUT(value_text(panel), QStringLiteral("250000"), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(panel->_stable_labels[0]->text().startsWith(QStringLiteral("Stable (DI 10731)")), 3000);
        QVERIFY(panel->_ai_channel_labels[0]->text().contains(QStringLiteral("30041")));
        QVERIFY(!panel->_force_group->isVisibleTo(panel));
        QCOMPARE(panel->gain_values(), QList<double>{});

        choose_type(panel, 1);
        QVERIFY(panel->_ai_channel_labels[0]->text().contains(QStringLiteral("30021")));
        QTRY_COMPARE_WITH_TIMEOUT(value_text(panel), QStringLiteral("12.500"), 3000);
        choose_type(panel, 0);
        QTRY_COMPARE_WITH_TIMEOUT(value_text(panel), QStringLiteral("1234"), 3000);
        c.device.set_discrete(DI_STABLE_FLAG_ADDR, {false});
        QTRY_VERIFY_WITH_TIMEOUT(panel->_stable_labels[0]->text().startsWith(QStringLiteral("Not stable")), 3000);
        // The shared channel code finds the addresses by name; the offset key
        // is not offered (730-731 are mode and sample speed).
        QCOMPARE(cm::_panel_addr(*panel, QStringLiteral("AI_GAIN_ADDR")), 620);
        QCOMPARE(cm::_panel_addr(*panel, QStringLiteral("AI_MASTER_MODE_ADDR")), 790);
        QVERIFY_THROWS_EXCEPTION(PanelLookupError, cm::_panel_addr(*panel, cm::REG_AI_OFFSET_START()));
        QVERIFY(boxes.seen.isEmpty());
    }

    // Each command writes its coil ON once; OFF is never written.
    void tare_and_clear_tare_write_their_coil_once()
    {
        Boxes boxes;
        AttachedPanel a;
        QVERIFY(a.open());
        QTRY_COMPARE_WITH_TIMEOUT(value_text(a.panel.get()), QStringLiteral("250000"), 3000);
        a.log.take();
        a.panel->tare_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(a.device.coils(TARE_NOW_COIL_ADDR, 1), QVector<bool>{true}, 3000);
        a.panel->clear_tare_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(a.device.coils(CLEAR_TARE_COIL_ADDR, 1), QVector<bool>{true}, 3000);
        // Each good command reads the gain again (holding registers 620-621).
        QList<QPair<int, int>> seen;
        QTRY_VERIFY_WITH_TIMEOUT((seen += a.log.take(), seen.count({FC_HR, AI_GAIN_ADDR}) >= 2), 3000);
        QList<int> coils;
        for (const auto &r : std::as_const(seen))
            if (r.first == FC_COIL)
                coils.append(r.second);
        QCOMPARE(coils, (QList<int>{TARE_NOW_COIL_ADDR, CLEAR_TARE_COIL_ADDR}));
        QCOMPARE(a.device.coils(TARE_NOW_COIL_ADDR, 1), QVector<bool>{true});
        // A refused tare shows the worker's message once.
        a.device.set_refusal([](int fc, int) { return fc == FC_COIL ? 4 : 0; });
        a.panel->tare_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.count(BoxKind::Warning), 1, 3000);
        QVERIFY2(boxes.seen[0].text.contains(QStringLiteral("731")), qPrintable(boxes.seen[0].text));
        // Link state is not touched by a failed write.
        QVERIFY(!a.panel->_comm_down);
    }

    // A failed write's box: a tare that no calibration dialog shows fails
    // under the tare title, a clear tare under its own; every other failure,
    // and a tare the hidden calibration dialog showed too, under the
    // write-failed title.
    void failed_write_box_titles_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<bool>("dialog_hidden");  // a calibration dialog held, closed
        QTest::addColumn<int>("fc");               // the write the module refuses
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("names");
        const QString tare = Ch1ldPanel::tare_failed_title(), failed = Ch1ldPanel::write_failed_title();
        const QString clear = Ch1ldPanel::clear_tare_failed_title();
        QTest::newRow("tare") << "tare" << false << FC_COIL << TARE_NOW_COIL_ADDR << tare << "731";
        QTest::newRow("clear tare") << "clear tare" << false << FC_COIL << CLEAR_TARE_COIL_ADDR << clear << "732";
        QTest::newRow("tare, calibration dialog hidden")
            << "tare" << true << FC_COIL << TARE_NOW_COIL_ADDR << failed << "731";
        // Not the calibration dialog's: it keeps its own title.
        QTest::newRow("clear tare, calibration dialog hidden")
            << "clear tare" << true << FC_COIL << CLEAR_TARE_COIL_ADDR << clear << "732";
        QTest::newRow("gain") << "gain" << false << FC_REG << AI_GAIN_ADDR << failed << "40621";
        QTest::newRow("gain, calibration dialog hidden")
            << "gain" << true << FC_REG << AI_GAIN_ADDR << failed << "40621";
        QTest::newRow("alarm settings")
            << "alarm settings" << false << FC_REG << LOADCELL_ALARM_MIN_ADDR << failed << "40681";
        QTest::newRow("alarm counter reset")
            << "alarm counter reset" << false << FC_COIL << LOADCELL_ALARM_COUNTER_RESET_COIL_ADDR << failed << "601";
    }
    void failed_write_box_titles()
    {
        QFETCH(QString, write);
        QFETCH(bool, dialog_hidden);
        QFETCH(int, fc);
        QFETCH(int, address);
        QFETCH(QString, title);
        QFETCH(QString, names);
        QVERIFY(Ch1ldPanel::tare_failed_title() != Ch1ldPanel::write_failed_title());
        QVERIFY(Ch1ldPanel::clear_tare_failed_title() != Ch1ldPanel::tare_failed_title());
        Boxes boxes;
        AttachedPanel a;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        QTRY_COMPARE_WITH_TIMEOUT(value_text(p), QStringLiteral("250000"), 3000);
        if (dialog_hidden) {
            p->btn_cal->click();
            LoadcellCalibrationDialog1ld *d = p->_ld_calibration_dialog;
            QVERIFY(d);
            QTRY_COMPARE_WITH_TIMEOUT(d->_gain_edit->text(), QStringLiteral("1.000000"), 3000);
            d->close();
            QVERIFY(!d->isVisible());
        }
        a.device.set_refusal([fc, address](int f, int at) { return f == fc && at == address ? 4 : 0; });
        if (write == QLatin1String("tare"))
            p->tare_btn->click();
        else if (write == QLatin1String("clear tare"))
            p->clear_tare_btn->click();
        else if (write == QLatin1String("gain"))
            p->request_gain_write({2.0});
        else if (write == QLatin1String("alarm settings"))
            p->request_loadcell_alarm_config_write({1, -5, 5});
        else
            p->request_loadcell_alarm_counter_reset();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.count(BoxKind::Warning), 1, 5000);
        QCOMPARE(boxes.seen[0].title, title);
        QVERIFY2(boxes.seen[0].text.contains(names), qPrintable(boxes.seen[0].text));
    }

    void force_mode_shows_the_peak_and_builds_the_entry()
    {
        Boxes boxes;
        AttachedPanel a;
        QVERIFY(a.open(50, [](LoopbackDevice &d) {
            d.set_holding(LOADCELL_MODE_ADDR, {1});
            d.set_holding(PEAK_THRESHOLD_ADDR, {500, 0, 250, 0});
            d.set_input(AI_FORCE_BLOCK_ADDR, {2000, 0, 5, 0, 0, 0, 37, 120});
        }));
        Ch1ldPanel *p = a.panel.get();
        QCOMPARE(p->loadcell_mode, 1);
        QCOMPARE(p->peak_config, (PeakConfig{500, 250, 0}));
        QVERIFY(p->_force_group->isVisibleTo(p));
        QVERIFY(!p->_stable_labels[0]->isVisibleTo(p));
        QTRY_COMPARE_WITH_TIMEOUT(p->_production_count_label->text(), QStringLiteral("5"), 3000);
        QCOMPARE(p->_peak_value_label->text(), QStringLiteral("2000"));
        QCOMPARE(p->_peak_time_label->text(), QStringLiteral("37"));
        QCOMPARE(p->_time_above_threshold_label->text(), QStringLiteral("120"));
        // The first reading only sets the baseline.
        QVERIFY(!p->_current_peak_entry);
        a.device.set_input(AI_FORCE_BLOCK_ADDR + 2, {6, 0});
        QTRY_VERIFY_WITH_TIMEOUT(p->_current_peak_entry.has_value(), 3000);
        QCOMPARE(*p->_current_peak_entry, (PeakEntry{2000, 1500.0, 370, 1200, 6}));

        // Production-count reset: coil 733, the count and the entry's count zeroed.
        a.log.take();
        QString error;
        QVERIFY2(settled([p](QObject *r, auto done, QString *e) { return p->write_production_count_reset(r, done, e); }, &error),
                 qPrintable(error));
        QCOMPARE(a.log.take(FC_COIL), QList<int>{PROD_COUNT_RESET_COIL_ADDR});
        QCOMPARE(p->_production_count_label->text(), QStringLiteral("0"));
        QCOMPARE(p->_current_peak_entry->production_count, 0);
        QCOMPARE(p->_current_peak_entry->peak_time_ms, 370);
        QVERIFY(!p->_last_production_count);
        QVERIFY(p->is_polling());
        QVERIFY(boxes.seen.isEmpty());

        // The peak dialog's resets are worded as the worker's commands: a
        // refusal says it was refused with its reason; an answer that is not
        // valid says the module may have taken it, and the count shown stays.
        p->stop_polling();
        QVERIFY(drain_worker(p->worker(), 8000));
        a.device.set_refusal([](int f, int) { return f == FC_COIL ? 4 : 0; });
        QVERIFY(!settled([p](QObject *r, auto done, QString *e) { return p->write_peak_reset(r, done, e); }, &error));
        a.device.set_refusal({});
        QVERIFY2(error.startsWith(QStringLiteral("The peak reset (coil %1) was refused: Modbus exception 4")
                                      .arg(PEAK_RESET_COIL_ADDR + 1)),
                 qPrintable(error));
        p->_production_count_label->setText(QStringLiteral("5"));
        a.device.set_reply_transaction_shift(5);
        QVERIFY(!settled([p](QObject *r, auto done, QString *e) { return p->write_production_count_reset(r, done, e); }, &error));
        a.device.set_reply_transaction_shift(0);
        QVERIFY2(error.startsWith(QStringLiteral("The module's answer to the production-count reset (coil %1) was not "
                                                 "valid")
                                      .arg(PROD_COUNT_RESET_COIL_ADDR + 1)),
                 qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("so it may have taken it")), qPrintable(error));
        QCOMPARE(p->_production_count_label->text(), QStringLiteral("5"));

        // The link ends once the reset's frame is in: the module may have
        // taken it, and the peak shown tells only once it answers again.
        a.device.set_drop_on_request([](int f, int) { return f == FC_COIL; });
        QVERIFY(!settled([p](QObject *r, auto done, QString *e) { return p->write_peak_reset(r, done, e); }, &error));
        a.device.set_drop_on_request({});
        QVERIFY2(error.startsWith(QStringLiteral("The link ended before the module answered the peak reset (coil %1: ")
                                      .arg(PEAK_RESET_COIL_ADDR + 1)),
                 qPrintable(error));
        QVERIFY2(error.endsWith(QStringLiteral("), so it may have taken it. The peak shown tells whether it did once "
                                               "the module answers again; while the link is lost it is not read.")),
                 qPrintable(error));
    }

    // Peak and measurement settings: words as the module keeps them, and
    // every value checked against its register before the first write.
    void settings_writes_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QList<int>>("written");        // registers written, in order
        QTest::addColumn<QVector<quint16>>("block");    // what the block then holds
        QTest::newRow("threshold -65536") << "threshold" << qint64(-65536) << QList<int>{740, 741, 742, 743}
                                          << QVector<quint16>{0, 65535, 100, 0};
        QTest::newRow("threshold -1") << "threshold" << qint64(-1) << QList<int>{740, 741, 742, 743}
                                      << QVector<quint16>{65535, 65535, 100, 0};
        QTest::newRow("threshold 2^31 refused") << "threshold" << qint64(2147483648LL) << QList<int>{}
                                                << QVector<quint16>{500, 0, 100, 0};
        QTest::newRow("drop -1") << "drop" << qint64(-1) << QList<int>{740, 741, 742, 743}
                                 << QVector<quint16>{500, 0, 65535, 0};
        QTest::newRow("drop 70000 refused") << "drop" << qint64(70000) << QList<int>{}
                                            << QVector<quint16>{500, 0, 100, 0};
        QTest::newRow("reset mode 65536 refused") << "reset" << qint64(65536) << QList<int>{}
                                                  << QVector<quint16>{500, 0, 100, 0};
        QTest::newRow("stable time 70000 refused") << "stable_time" << qint64(70000) << QList<int>{}
                                                   << QVector<quint16>{1, 3, 5, 20};
        QTest::newRow("stable time 65535") << "stable_time" << qint64(65535) << QList<int>{731, 732, 733, 734}
                                           << QVector<quint16>{1, 3, 5, 65535};
    }
    void settings_writes()
    {
        QFETCH(QString, what);
        QFETCH(qint64, value);
        QFETCH(QList<int>, written);
        QFETCH(QVector<quint16>, block);
        Boxes boxes;
        AttachedPanel a;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        QVERIFY(settled([p](QObject *r, auto done, QString *e) { return p->read_loadcell_extra_config(r, done, false, e); }));
        QVERIFY(p->is_polling());
        a.log.take();
        QString error;
        bool ok = false;
        int first = PEAK_THRESHOLD_ADDR;
        if (what == QLatin1String("stable_time")) {
            LoadcellSettings s = p->settings;
            s.stable_time = static_cast<int>(value);
            ok = settled([p, s](QObject *r, auto done, QString *e) { return p->write_loadcell_extra_config(s, r, done, e); }, &error);
            first = SAMPLE_SPEED_ADDR;
        } else {
            PeakConfig cfg = p->peak_config;
            if (what == QLatin1String("threshold"))
                cfg.threshold = value;
            else if (what == QLatin1String("drop"))
                cfg.drop = static_cast<int>(value);
            else
                cfg.reset_mode = static_cast<int>(value);
            ok = settled([p, cfg](QObject *r, auto done, QString *e) { return p->write_peak_config(cfg, r, done, e); }, &error);
        }
        QCOMPARE(ok, !written.isEmpty());
        QCOMPARE(a.log.take(FC_REG), written);
        QCOMPARE(a.device.holding(first, 4), block);
        if (!ok)
            QVERIFY2(error.contains(QString::number(value)), qPrintable(error));
        // Polling runs again afterwards (or was never paused).
        QVERIFY(p->is_polling());
        QVERIFY(!p->_polling_paused);
        QVERIFY(boxes.seen.isEmpty());
    }

    void a_failed_block_write_names_the_register_and_stops()
    {
        AttachedPanel a;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        a.device.set_refusal([](int fc, int address) { return fc == FC_REG && address == PEAK_DROP_ADDR ? 4 : 0; });
        const PeakConfig before = p->peak_config;
        a.log.take();
        QString error;
        QVERIFY(!settled([p](QObject *r, auto done, QString *e) { return p->write_peak_config({7, 1, 1}, r, done, e); }, &error));
        QVERIFY2(error.contains(QStringLiteral("40743")), qPrintable(error));
        QCOMPARE(a.log.take(FC_REG), (QList<int>{740, 741, 742}));
        QCOMPARE(p->peak_config, before);
        // Not connected: nothing is paused or written.
        p->detach_client();
        QVERIFY(!settled([p](QObject *r, auto done, QString *e) { return p->read_peak_config(r, done, false, e); }, &error));
        QCOMPARE(p->link_state(), LinkState::NoLink);
        QCOMPARE(error, p->link_words_for(LinkState::NoLink).text);
    }

    // The master-mode block through the shared dialog: one channel, and a
    // start address above 65535 refused, never written as its low 16 bits.
    void master_mode_block()
    {
        Boxes boxes;
        AttachedPanel a;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        const master_mode::ReadOutcome read = test::read_master_mode_now(*p);
        QVERIFY2(read.cfg, qPrintable(read.error));
        QCOMPARE(read.cfg->start_address, 100);
        a.log.take();
        const master_mode::WriteOutcome too_far = test::write_master_mode_now(*p, MasterModeConfig{0, 1, 70000, 1});
        QVERIFY(!too_far.written);
        QVERIFY2(too_far.error.contains(QStringLiteral("70000")), qPrintable(too_far.error));
        QVERIFY(!test::write_master_mode_now(*p, MasterModeConfig{0, 1, 5, 2}).written);
        QVERIFY(a.log.take(FC_REG).isEmpty());
        const master_mode::WriteOutcome written = test::write_master_mode_now(*p, MasterModeConfig{0, 1, 65535, 1});
        QVERIFY2(written.written, qPrintable(written.error));
        QCOMPARE(a.log.take(FC_REG), (QList<int>{790, 791, 792, 793}));
        QCOMPARE(a.device.holding(AI_MASTER_MODE_ADDR, 4), (QVector<quint16>{0, 1, 65535, 1}));
        QVERIFY(p->is_polling());
        // The dialog behind the hidden button still works.
        QVERIFY(!p->btn_master->isVisibleTo(p));
        p->_open_master_mode_dialog();
        QVERIFY(p->_master_mode_dialog && p->_master_mode_dialog->isVisible());
        QVERIFY(!p->is_polling());
        p->_master_mode_dialog->close();
        QVERIFY(p->is_polling());
        QVERIFY(boxes.seen.isEmpty());
    }

    // A panel that is not connected (never attached, or after its link
    // failed, which clears `connected`) gets the not-connected warning; the
    // link-down box is for a connected panel whose link is marked down.
    void dialogs_need_a_live_link_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("kind");
        QTest::newRow("never attached") << "never attached" << int(BoxKind::Warning);
        QTest::newRow("link failed") << "link failed" << int(BoxKind::Warning);
        QTest::newRow("connected, link marked down") << "link down" << int(BoxKind::Critical);
    }
    void dialogs_need_a_live_link()
    {
        QFETCH(QString, state);
        QFETCH(int, kind);
        Boxes boxes;
        AttachedPanel a;
        Ch1ldPanel *p = nullptr;
        std::unique_ptr<Ch1ldPanel> alone;
        if (state != QLatin1String("never attached")) {
            QVERIFY(a.open());
            p = a.panel.get();
            a.device.set_exception(4);
            QTRY_VERIFY_WITH_TIMEOUT(p->_comm_down, 3000);
            QVERIFY(!p->connected);
            if (state == QLatin1String("link down"))
                p->connected = true;
        } else {
            alone = std::make_unique<Ch1ldPanel>();
            p = alone.get();
        }
        const int boxes_before = boxes.seen.size();
        for (QPushButton *b : {p->btn_cal, p->btn_mode, p->btn_alarm_config, p->btn_alarm_status})
            b->click();
        QCOMPARE(boxes.seen.size() - boxes_before, 4);
        QCOMPARE(boxes.count(BoxKind(kind)), 4);
        QVERIFY(p->findChildren<QDialog *>().isEmpty());
        // The peak graph needs no link.
        p->btn_peak_graph->click();
        QVERIFY(p->_peak_graph_dialog && p->_peak_graph_dialog->isVisible());
    }

    void comm_settings_read_hr_100_to_104()
    {
        Boxes boxes;
        AttachedPanel a;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        a.device.set_holding(101, {11});
        a.log.take();
        p->btn_baud->click();
        BaudParityDialog *comm = p->_baud_parity_dialog();
        QVERIFY(comm);
        QVERIFY(!p->is_polling());
        QTRY_COMPARE_WITH_TIMEOUT(comm->baud_index_combo->currentIndex(), 11, 3000);
        QVERIFY(a.log.take().contains(qMakePair(FC_HR, 100)));
        comm->reject();
        QVERIFY(p->is_polling());
        QVERIFY(boxes.seen.isEmpty());
    }

    // Polling pauses while the mode dialog is open and resumes when it closes.
    void mode_dialog_holds_polling()
    {
        Boxes boxes;
        AttachedPanel a;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        p->btn_mode->click();
        QVERIFY(p->_loadcell_mode_dialog && p->_loadcell_mode_dialog->isVisible());
        QVERIFY(!p->is_polling());
        QCOMPARE(p->_active_config_dialog_ids.size(), 1);
        // Pressing again replaces the dialog; polling stays paused.
        QPointer<LoadcellModeDialog1ld> first = p->_loadcell_mode_dialog;
        p->btn_mode->click();
        QVERIFY(p->_loadcell_mode_dialog != first);
        QVERIFY(!p->is_polling());
        QCOMPARE(p->_active_config_dialog_ids.size(), 1);
        p->_loadcell_mode_dialog->close();
        QVERIFY(p->_active_config_dialog_ids.isEmpty());
        QVERIFY(p->is_polling());
        QVERIFY(boxes.seen.isEmpty());
    }

    // While the link is lost a state tile is no more known than the value
    // beside it: the stable flag (and in force mode the peak graph's
    // peak-captured lamp) shows grey "--". The next answer shows it again,
    // also when the host's refresh hands the panel a new client.
    void state_tiles_are_unknown_in_an_outage_data()
    {
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("new_client");
        QTest::newRow("stable flag, refresh") << false << false;
        QTest::newRow("stable flag, refresh with a new client") << false << true;
        QTest::newRow("peak captured, refresh with a new client") << true << true;
    }
    void state_tiles_are_unknown_in_an_outage()
    {
        QFETCH(bool, force);
        QFETCH(bool, new_client);
        Boxes boxes;
        AttachedPanel a;
        QVERIFY(a.open(50, [force](LoopbackDevice &d) {
            if (!force)
                return;
            d.set_holding(LOADCELL_MODE_ADDR, {1});
            d.set_discrete(DI_PEAK_CAPTURED_ADDR, {true});
        }));
        Ch1ldPanel *p = a.panel.get();
        QLabel *tile = p->_stable_labels[0];
        QString known = QStringLiteral("Stable (DI 10731)");
        if (force) {
            p->btn_peak_graph->click();
            QVERIFY(p->_peak_graph_dialog);
            tile = p->_peak_graph_dialog->_peak_captured_indicator;
            known = QStringLiteral("YES");
        }
        QTRY_COMPARE_WITH_TIMEOUT(tile->text(), known, 3000);
        const QString lit = tile->styleSheet();

        a.device.set_exception(4);
        QTRY_VERIFY_WITH_TIMEOUT(p->comm_down(), 3000);
        QCOMPARE(value_text(p), QStringLiteral("--"));
        QCOMPARE(tile->text(), force ? QStringLiteral("--") : QStringLiteral("Stable: --"));
        QCOMPARE(tile->styleSheet(), dic::offline_indicator_style());

        a.device.set_exception(0);
        ModbusClientPtr client;
        if (new_client) {
            client = make_modbus_client(a.device.link(0.5, 0));
            QVERIFY(client->connect());
        }
        QVERIFY(p->refresh(client, std::nullopt, std::nullopt, 50));
        QTRY_COMPARE_WITH_TIMEOUT(tile->text(), known, 3000);
        QCOMPARE(tile->styleSheet(), lit);
        QTRY_COMPARE_WITH_TIMEOUT(value_text(p), QStringLiteral("250000"), 3000);
        QVERIFY(boxes.seen.isEmpty());
        p->detach_client();
    }

    void life_cycle_detach_refresh_reconnect()
    {
        Boxes boxes;
        AttachedPanel a;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        QTRY_COMPARE_WITH_TIMEOUT(value_text(p), QStringLiteral("250000"), 3000);
        QSignalSpy lost(p, &HostPanel::comm_lost);
        QObject *worker = p->worker();
        QVERIFY(p->refresh(nullptr, std::nullopt, std::nullopt, 50));
        QCOMPARE(p->worker(), worker);
        a.device.set_input(AI_RAW_ADDR, s32_words(-7));
        QTRY_COMPARE_WITH_TIMEOUT(value_text(p), QStringLiteral("-7"), 3000);

        // A failure still on its way when the panel detaches changes nothing.
        a.device.set_reply_delay_ms(300);
        a.device.set_exception(4);
        QTest::qWait(60);
        p->detach_client();
        QTest::qWait(700);
        QCOMPARE(lost.count(), 0);
        QVERIFY(!p->_comm_down && !p->connected && !p->is_polling());
        QVERIFY(!p->refresh());
        a.log.take();
        QTest::qWait(200);
        QVERIFY(a.log.take().isEmpty());

        // Reconnect on a new link.
        a.device.set_reply_delay_ms(0);
        a.device.set_exception(0);
        a.client->close();
        a.client = make_modbus_client(a.device.link(0.5, 0));
        QVERIFY(a.client->connect());
        a.device.set_input(AI_RAW_ADDR, s32_words(42));
        p->attach_client(a.client, 1, QStringLiteral("tcp"), 50);
        QTRY_COMPARE_WITH_TIMEOUT(value_text(p), QStringLiteral("42"), 3000);

        // An outage: every failure reaches the host, the looks change once.
        a.device.set_exception(4);
        QTRY_VERIFY_WITH_TIMEOUT(p->_comm_down, 3000);
        QCOMPARE(value_text(p), QStringLiteral("--"));
        QVERIFY(!p->is_polling());
        a.device.set_exception(0);
        QVERIFY(p->refresh());
        QTRY_COMPARE_WITH_TIMEOUT(value_text(p), QStringLiteral("42"), 3000);
        QVERIFY(lost.count() >= 1);
        QVERIFY(boxes.seen.isEmpty());
    }

    // A write asked for while the link still held, in the first second of a
    // silence: it waits behind a poll that goes unanswered, and the worker
    // takes it once the outage is reported. Nothing goes out; the box (or
    // the calibration dialog's line) says so: a command, that it was not
    // sent, and the link's state as the reason; another write, the shared
    // words of a lost link; under a title that says it was not sent.
    void a_write_taken_after_the_outage_is_reported_sends_nothing_data()
    {
        QTest::addColumn<Press>("press");
        QTest::addColumn<QString>("title");    // empty: the calibration dialog's line says it
        // How a command's box names it; empty: the lost-link words. For the
        // calibration dialog's line: the words that say it was not sent.
        QTest::addColumn<QString>("command");
        const QString not_sent = Ch1ldPanel::write_not_sent_title();
        QTest::newRow("tare") << Press::Tare << Ch1ldPanel::tare_not_sent_title()
                              << "The tare command (coil 731)";
        QTest::newRow("clear tare") << Press::ClearTare << Ch1ldPanel::clear_tare_not_sent_title()
                                    << "The clear-tare command (coil 732)";
        QTest::newRow("calibration dialog tare") << Press::DialogTare << QString()
                                                 << "The tare command (coil 731) was not sent.";
        QTest::newRow("gain") << Press::Gain << QString() << "Writing the gain was not sent.";
        QTest::newRow("alarm settings") << Press::AlarmSettings << not_sent << QString();
        QTest::newRow("alarm counter reset") << Press::CounterReset << not_sent << "The alarm counter reset (coil 601)";
    }
    void a_write_taken_after_the_outage_is_reported_sends_nothing()
    {
        QFETCH(Press, press);
        QFETCH(QString, title);
        QFETCH(QString, command);
        Boxes boxes;
        AttachedPanel a;
        // Room for the press between a poll going out and its time-out.
        a.time_out_s = 1.5;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        QTRY_COMPARE_WITH_TIMEOUT(value_text(p), QStringLiteral("250000"), 3000);
        LoadcellCalibrationDialog1ld *cal = nullptr;
        AlarmConfigDialog1ld *alarm = nullptr;
        AlarmStatusDialog1ld *status = nullptr;
        if (press == Press::DialogTare || press == Press::Gain) {
            p->btn_cal->click();
            cal = p->_ld_calibration_dialog;
            QVERIFY(cal);
            QTRY_COMPARE_WITH_TIMEOUT(cal->_gain_edit->text(), QStringLiteral("1.000000"), 3000);
        } else if (press == Press::AlarmSettings) {
            p->btn_alarm_config->click();
            alarm = p->_ld_alarm_config_dialog;
            QVERIFY(alarm);
            QTRY_VERIFY_WITH_TIMEOUT(alarm->mode_combo->currentIndex() >= 0, 3000);
        } else if (press == Press::CounterReset) {
            p->btn_alarm_status->click();
            status = p->_ld_alarm_status_dialog;
            QVERIFY(status);
            QTRY_VERIFY_WITH_TIMEOUT(status->counter_lbl_value->text() == QStringLiteral("0"), 3000);
        }
        QVERIFY(p->is_polling());

        a.device.set_silent(true);
        a.log.take();
        // A poll is out and will not be answered; the panel hears of it a
        // whole time-out later.
        QVERIFY(QTest::qWaitFor([&] { return a.log.any(); }, 5000));
        QVERIFY(!p->comm_down());
        switch (press) {
        case Press::Tare: p->tare_btn->click(); break;
        case Press::ClearTare: p->clear_tare_btn->click(); break;
        case Press::DialogTare: cal->tare_btn->click(); break;
        case Press::Gain: cal->write_btn->click(); break;
        case Press::AlarmSettings: QVERIFY(alarm->_write_clicked()); break;
        case Press::CounterReset: status->_reset_btn->click(); break;
        }
        QVERIFY(boxes.seen.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(p->comm_down(), 10000);
        if (title.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(cal->_status_lbl->text(), command + QStringLiteral(" ") + lost_text(cal, true),
                                      5000);
            QVERIFY(boxes.seen.isEmpty());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(boxes.count(BoxKind::Warning), 1, 5000);
            QCOMPARE(boxes.seen[0].title, title);
            if (command.isEmpty()) {
                QCOMPARE(boxes.seen[0].text, lost_text(p, false));
            } else {
                // The link's state is the reason, in the words that stand
                // beside a write's own (the sentence says nothing went out).
                QString why = link_state_words(LinkState::Lost, {.beside_sent_write = true}).text;
                why[0] = why.at(0).toLower();
                QCOMPARE(boxes.seen[0].text, QStringLiteral("%1 was not sent: %2").arg(command, why));
            }
        }
        QVERIFY(drain_worker(p->worker(), 8000));
        const QStringList sent = writes_in(a.log.take());
        QVERIFY2(sent.isEmpty(), qPrintable(sent.join(QStringLiteral(", "))));
    }

    // The panel already shows the link lost: its Tare and Clear tare send
    // nothing, and a box says so in the shared words at once.
    void tare_buttons_over_a_lost_link_send_nothing_data()
    {
        QTest::addColumn<bool>("clear");
        QTest::newRow("tare") << false;
        QTest::newRow("clear tare") << true;
    }
    void tare_buttons_over_a_lost_link_send_nothing()
    {
        QFETCH(bool, clear);
        Boxes boxes;
        AttachedPanel a;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        QTRY_COMPARE_WITH_TIMEOUT(value_text(p), QStringLiteral("250000"), 3000);
        a.device.set_silent(true);
        QTRY_VERIFY_WITH_TIMEOUT(p->comm_down(), 5000);
        QVERIFY(p->link_lost());
        QVERIFY(drain_worker(p->worker(), 8000));
        a.log.take();
        (clear ? p->clear_tare_btn : p->tare_btn)->click();
        QCOMPARE(boxes.count(BoxKind::Warning), 1);
        QCOMPARE(boxes.seen[0].title,
                 clear ? Ch1ldPanel::clear_tare_not_sent_title() : Ch1ldPanel::tare_not_sent_title());
        QCOMPARE(boxes.seen[0].text, lost_text(p, false));
        QVERIFY(drain_worker(p->worker(), 8000));
        const QStringList sent = writes_in(a.log.take());
        QVERIFY2(sent.isEmpty(), qPrintable(sent.join(QStringLiteral(", "))));
    }

    // A command that went out while the link held and drew no answer may
    // have been taken: the box says so and names its coil. After a first
    // silence the link still counts good: the box says how to see whether
    // it went in, and to press Reconnect should the module stay silent.
    // Where that silence is the second in a row it declares the link lost:
    // the box gives the failure, then the words of the link's state now
    // (the automatic reconnect where the main window runs it), not the
    // advice for a single silence. The titles stay the commands' own.
    // `before`: what went unanswered just before ("press": the same
    // command; "read": the alarm status dialog's Read; empty: nothing).
    // `window`: the panel under a main window that reconnects on its own.
    void an_unanswered_command_may_have_been_taken_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("coil");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("from_dialog");
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("window");
        const QString tare = Ch1ldPanel::tare_failed_title(), clear = Ch1ldPanel::clear_tare_failed_title();
        const QString failed = Ch1ldPanel::write_failed_title();
        const int reset = LOADCELL_ALARM_COUNTER_RESET_COIL_ADDR;
        QTest::newRow("tare") << int(Ai1ldWorker::OpTare) << TARE_NOW_COIL_ADDR << "tare command" << tare << false
                              << "" << false;
        QTest::newRow("clear tare") << int(Ai1ldWorker::OpClearTare) << CLEAR_TARE_COIL_ADDR << "clear-tare command"
                                    << clear << false << "" << false;
        QTest::newRow("alarm counter reset") << int(Ai1ldWorker::OpResetAlarmCounter) << reset
                                             << "alarm counter reset" << failed << false << "" << false;
        QTest::newRow("alarm counter reset in its dialog")
            << int(Ai1ldWorker::OpResetAlarmCounter) << reset << "alarm counter reset" << failed << true << ""
            << false;
        QTest::newRow("tare, the second silence in a row")
            << int(Ai1ldWorker::OpTare) << TARE_NOW_COIL_ADDR << "tare command" << tare << false << "press" << false;
        QTest::newRow("clear tare, the second silence in a row")
            << int(Ai1ldWorker::OpClearTare) << CLEAR_TARE_COIL_ADDR << "clear-tare command" << clear << false
            << "press" << false;
        QTest::newRow("alarm counter reset after an unanswered Read")
            << int(Ai1ldWorker::OpResetAlarmCounter) << reset << "alarm counter reset" << failed << true << "read"
            << false;
        QTest::newRow("tare, the second silence in a row, the main window reconnecting on its own")
            << int(Ai1ldWorker::OpTare) << TARE_NOW_COIL_ADDR << "tare command" << tare << false << "press" << true;
        QTest::newRow("clear tare, the second silence in a row, the main window reconnecting on its own")
            << int(Ai1ldWorker::OpClearTare) << CLEAR_TARE_COIL_ADDR << "clear-tare command" << clear << false
            << "press" << true;
    }
    void an_unanswered_command_may_have_been_taken()
    {
        QFETCH(int, op);
        QFETCH(int, coil);
        QFETCH(QString, command);
        QFETCH(QString, title);
        QFETCH(bool, from_dialog);
        QFETCH(QString, before);
        QFETCH(bool, window);
        Boxes boxes;
        std::unique_ptr<ConnectedWindow> c;
        std::unique_ptr<AttachedPanel> a;
        RequestLog window_log;
        Ch1ldPanel *p = nullptr;
        LoopbackDevice *device = nullptr;
        RequestLog *log = nullptr;
        if (window) {
            c = std::make_unique<ConnectedWindow>(UNIT);
            QVERIFY(c->open([](LoopbackDevice &d) { load_loadcell(d, UNIT); },
                            [&c](MainWindow &w) { keep_connected(w, c->device, UNIT, 100); }));
            p = c->scan_as<Ch1ldPanel>();
            QVERIFY(p);
            device = &c->device;
            window_log.attach(*device);
            log = &window_log;
        } else {
            a = std::make_unique<AttachedPanel>();
            QVERIFY(a->open());
            p = a->panel.get();
            device = &a->device;
            log = &a->log;
        }
        QTRY_COMPARE_WITH_TIMEOUT(value_text(p), QStringLiteral("250000"), 3000);
        AlarmStatusDialog1ld *status = nullptr;
        if (from_dialog) {
            p->btn_alarm_status->click();
            status = p->_ld_alarm_status_dialog;
            QVERIFY(status);
            QTRY_COMPARE_WITH_TIMEOUT(status->counter_lbl_value->text(), QStringLiteral("0"), 3000);
        }
        p->stop_polling();
        QVERIFY(drain_worker(p->worker(), 8000));
        QCOMPARE(p->silences(), 0);
        device->set_silent(true);
        const auto press = [&] {
            if (op == Ai1ldWorker::OpTare)
                p->tare_btn->click();
            else if (op == Ai1ldWorker::OpClearTare)
                p->clear_tare_btn->click();
            else if (status)
                status->_reset_btn->click();
            else
                p->request_loadcell_alarm_counter_reset();
        };
        const QString taken = QStringLiteral("The module did not answer the %1 (coil %2), so it may have taken it.")
                                  .arg(command)
                                  .arg(coil + 1);
        int boxes_before = 0;
        if (before == QLatin1String("press")) {
            press();
            QTRY_COMPARE_WITH_TIMEOUT(boxes.count(BoxKind::Warning), 1, 5000);
            boxes_before = 1;
        } else if (before == QLatin1String("read")) {
            status->read_btn->click();
            QTRY_COMPARE_WITH_TIMEOUT(p->silences(), 1, 5000);
            QVERIFY(drain_worker(p->worker(), 8000));
            QCOMPARE(p->silences(), 1);
        }
        if (!before.isEmpty())
            QVERIFY(!p->comm_down() && !p->link_refuses_requests());
        log->take();
        press();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.count(BoxKind::Warning), boxes_before + 1, 5000);
        QCOMPARE(boxes.seen.size(), boxes_before + 1);
        QCOMPARE(log->take(FC_COIL), QList<int>{coil});
        for (const BoxRequest &box : std::as_const(boxes.seen)) {
            QCOMPARE(box.title, title);
            QVERIFY2(box.text.startsWith(taken), qPrintable(box.text));
            QVERIFY2(!box.text.contains(QStringLiteral("time-out")), qPrintable(box.text));
        }
        const QString text = boxes.seen.last().text;
        if (before.isEmpty()) {
            // One silence: the worker's advice, and the link still good.
            QVERIFY2(text.contains(QStringLiteral("Reconnect (F5)")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("if it stays silent")), qPrintable(text));
            QVERIFY(!says_link_state(text));
            QVERIFY(!p->comm_down());
            return;
        }
        if (before == QLatin1String("press"))
            QVERIFY2(boxes.seen[0].text.contains(QStringLiteral("if it stays silent")), qPrintable(boxes.seen[0].text));
        // The loss is declared: the failure, then the link's state now, in
        // the words that stand beside a write that may have gone in (none
        // that say nothing is sent).
        QVERIFY(p->comm_down());
        QVERIFY(p->link_lost());
        QCOMPARE(p->link_state(), LinkState::Lost);
        const QString lost =
            link_state_words(LinkState::Lost, {.auto_reconnect = window, .beside_sent_write = true}).text;
        QCOMPARE(text, taken + QStringLiteral(" ") + lost);
        QCOMPARE(lost, p->link_words(p, false, true).text);
        QVERIFY2(!text.contains(QStringLiteral("nothing is")), qPrintable(text));
        QCOMPARE(text.contains(QStringLiteral("reconnects automatically")), window);
        QVERIFY2(!text.contains(QStringLiteral("stays silent")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("live value")), qPrintable(text));
        if (window)
            QVERIFY(c->window->_comm_lost_state);
    }

    // The calibration dialog's tare whose outcome never comes (held back
    // for the outage, or still out when the panel lets go of the link) is
    // owed no more: the panel's own next tare is the panel's, and its
    // silence is not filed in the dialog's record of the link.
    void the_next_tare_after_a_dialog_tare_without_outcome_is_the_panels_data()
    {
        QTest::addColumn<bool>("detach");
        QTest::newRow("held back for the outage") << false;
        QTest::newRow("out at a detach") << true;
    }
    void the_next_tare_after_a_dialog_tare_without_outcome_is_the_panels()
    {
        QFETCH(bool, detach);
        Boxes boxes;
        AttachedPanel a;
        a.time_out_s = 1.5;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        QTRY_COMPARE_WITH_TIMEOUT(value_text(p), QStringLiteral("250000"), 3000);
        p->btn_cal->click();
        LoadcellCalibrationDialog1ld *cal = p->_ld_calibration_dialog;
        QVERIFY(cal);
        QTRY_COMPARE_WITH_TIMEOUT(cal->_gain_edit->text(), QStringLiteral("1.000000"), 3000);
        if (detach) {
            a.device.hold_next_write(5000);
            cal->tare_btn->click();
            QTRY_VERIFY_WITH_TIMEOUT(a.device.write_held(), 5000);
            p->detach_client();
            a.device.release_held_write();
            if (QObject *worker = p->worker())
                QVERIFY(drain_worker(worker, 8000));
            QCoreApplication::processEvents();
            p->attach_client(a.client, 1, QStringLiteral("tcp"), 50);
            QTRY_COMPARE_WITH_TIMEOUT(value_text(p), QStringLiteral("250000"), 3000);
        } else {
            a.device.set_silent(true);
            a.log.take();
            QVERIFY(QTest::qWaitFor([&] { return a.log.any(); }, 5000));
            QVERIFY(!p->comm_down());
            cal->tare_btn->click();
            QTRY_COMPARE_WITH_TIMEOUT(cal->_status_lbl->text(),
                                      QStringLiteral("The tare command (coil 731) was not sent. ") +
                                          lost_text(cal, true),
                                      10000);
            a.device.set_silent(false);
        }
        // The dialog's Read answers (after an outage it ends it): the
        // dialog's record has heard the module.
        cal->read_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(!p->comm_down() && !p->link_lost(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(cal->_gain_edit->text(), QStringLiteral("1.000000"), 3000);
        QVERIFY(drain_worker(p->worker(), 8000));
        p->stop_polling();
        QVERIFY(drain_worker(p->worker(), 8000));
        QCOMPARE(p->silences(), 0);

        // The panel's own tare goes out and draws no answer.
        a.device.set_silent(true);
        a.log.take();
        p->tare_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(cal->_status_lbl->text().contains(QStringLiteral("may have taken it")), 5000);
        QCOMPARE(a.log.take(FC_COIL), QList<int>{TARE_NOW_COIL_ADDR});
        QVERIFY(boxes.seen.isEmpty());
    }

    // Over a module that answers every request 800 ms late, the panel's own
    // requests (the take's reads, the mode dialog's Read and Write, the
    // peak dialog's resets) go out from its worker: the window's 10 ms beat
    // never stops for longer than a loaded machine's hiccup, far below one
    // answer; while a request is under way its dialog shows it and its
    // sending buttons are inert, and its outcome shows once it is in.
    void the_panels_requests_never_hold_the_window_data()
    {
        QTest::addColumn<QString>("press");
        for (const char *press : {"take", "mode read", "mode write", "peak reset", "count reset"})
            QTest::newRow(press) << QString::fromLatin1(press);
    }
    void the_panels_requests_never_hold_the_window()
    {
        QFETCH(QString, press);
        constexpr int DELAY_MS = 800;
        constexpr qint64 BEAT_BOUND_MS = 150;
        Boxes boxes;
        AttachedPanel a;
        a.time_out_s = 3.0;
        const bool take = press == QLatin1String("take");
        QElapsedTimer beat;
        qint64 longest = 0;
        QTimer ticker;
        ticker.setInterval(10);
        QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, beat.restart()); });
        const auto watch = [&] {
            beat.start();
            ticker.start();
        };
        if (take)
            watch();
        QElapsedTimer took;
        took.start();
        QVERIFY(a.open(50, [take](LoopbackDevice &d) {
            d.set_holding(LOADCELL_MODE_ADDR, {1});
            if (take)
                d.set_reply_delay_ms(DELAY_MS);
        }));
        Ch1ldPanel *p = a.panel.get();
        if (take) {
            // Both reads were answered, one after the other.
            QVERIFY2(took.elapsed() >= 2 * DELAY_MS, qPrintable(QString::number(took.elapsed())));
            QCOMPARE(p->loadcell_mode, 1);
            QTRY_VERIFY_WITH_TIMEOUT(p->is_polling(), 5000);
        } else if (press.startsWith(QLatin1String("mode"))) {
            p->btn_mode->click();
            LoadcellModeDialog1ld *d = p->_loadcell_mode_dialog;
            QVERIFY(d && QTest::qWaitFor([d] { return !d->busy(); }, 5000));
            a.device.set_reply_delay_ms(DELAY_MS);
            watch();
            const bool write = press == QLatin1String("mode write");
            QSignalSpy done(d, write ? &LoadcellModeDialog1ld::write_done : &LoadcellModeDialog1ld::read_done);
            (write ? d->write_btn : d->read_btn)->click();
            QVERIFY(d->busy() && !d->read_btn->isEnabled() && !d->write_btn->isEnabled());
            QCOMPARE((write ? d->write_btn : d->read_btn)->text(),
                     write ? LoadcellModeDialog1ld::writing_text() : LoadcellModeDialog1ld::reading_text());
            QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 20000);
            QVERIFY2(done.first().first().toBool(), qPrintable(d->_status_lbl->text()));
            QVERIFY(!d->busy() && d->read_btn->isEnabled() && d->write_btn->isEnabled());
            QCOMPARE(d->_status_lbl->text(), write ? QStringLiteral("Written: force mode.") : ld1_dialogs::read_ok_text());
        } else {
            p->btn_peak_graph->click();
            PeakGraphDialog1ld *d = p->_peak_graph_dialog;
            QVERIFY(d);
            a.device.set_reply_delay_ms(DELAY_MS);
            watch();
            QSignalSpy done(d, &PeakGraphDialog1ld::reset_done);
            const bool peak = press == QLatin1String("peak reset");
            a.log.take();
            (peak ? d->reset_peak_btn : d->reset_count_btn)->click();
            QVERIFY(d->resetting() && !d->reset_peak_btn->isEnabled() && !d->reset_count_btn->isEnabled());
            QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
            QVERIFY(done.first().first().toBool());
            QCOMPARE(a.log.take(FC_COIL), QList<int>{peak ? PEAK_RESET_COIL_ADDR : PROD_COUNT_RESET_COIL_ADDR});
        }
        longest = std::max(longest, beat.elapsed());
        QVERIFY2(longest <= BEAT_BOUND_MS, qPrintable(QStringLiteral("the window was held %1 ms").arg(longest)));
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
    }

    // The peak threshold's two words are one value: written while another
    // thread reads the module over the same link as fast as it can, nothing
    // goes between them on the wire, while that thread's reads do go between
    // the block's other registers.
    void the_peak_thresholds_two_words_go_out_together()
    {
        LoopbackDevice device{LoopbackDevice::Framing::Tcp, 1};
        QVERIFY(device.start());
        load_loadcell(device, 1);
        device.set_holding(LOADCELL_MODE_ADDR, {1});
        // The link's turn, as the window's client hands it out.
        auto client = std::make_shared<CountingModbusClient>(make_modbus_client(device.link(1.0, 0)), [] { return 0; },
                                                             CountingModbusClient::Report{},
                                                             CountingModbusClient::Report{}, std::make_shared<LinkTurn>());
        QVERIFY(client->connect());
        RequestLog log;
        log.attach(device);
        Ch1ldPanel panel;
        panel.attach_client(client, 1, QStringLiteral("tcp"), 50);
        QVERIFY(QTest::qWaitFor([&panel] { return !panel.take_reads_pending(); }, 5000));
        // Another thread's reads of a register nothing else reads.
        constexpr int OTHER = 100;
        std::atomic_bool stop{false};
        std::thread other([&] {
            while (!stop.load())
                client->read_holding_registers(OTHER, 1, 1);
        });
        log.take();
        QString error;
        const bool ok = settled(
            [&panel](QObject *r, auto done, QString *e) { return panel.write_peak_config({70000, 250, 1}, r, done, e); },
            &error);
        stop.store(true);
        other.join();
        QVERIFY2(ok, qPrintable(error));
        // The low word first, as the module keeps it.
        QCOMPARE(device.holding(PEAK_THRESHOLD_ADDR, 4), (QVector<quint16>{70000 - 65536, 1, 250, 1}));
        const QList<QPair<int, int>> seen = log.take();
        const auto at = [&seen](int address) {
            for (int i = 0; i < seen.size(); ++i)
                if (seen[i] == QPair<int, int>{FC_REG, address})
                    return i;
            return -1;
        };
        const int first = at(PEAK_THRESHOLD_ADDR), second = at(PEAK_THRESHOLD_ADDR + 1), drop = at(PEAK_DROP_ADDR);
        QVERIFY(first >= 0 && second >= 0 && drop >= 0);
        QCOMPARE(second, first + 1);
        // The other thread had its turn in the pauses the record does not hold.
        bool between = false;
        for (int i = second + 1; i < drop; ++i)
            between = between || seen[i] == QPair<int, int>{FC_HR, OTHER};
        QVERIFY(between);
        panel.detach_client();
        client->close();
    }

    // A mode dialog Write under way over a slow module, then the dialog
    // closed and gone, or the panel let go of the link: the write still
    // ends on the worker's thread and the panel keeps what went in; a
    // dialog still open says that whether the write went in is unknown;
    // nothing crashes and no box opens.
    void a_write_under_way_survives_its_dialog_and_its_attachment_data()
    {
        QTest::addColumn<bool>("dialog_gone");
        QTest::newRow("the dialog closed and deleted") << true;
        QTest::newRow("the panel detached") << false;
    }
    void a_write_under_way_survives_its_dialog_and_its_attachment()
    {
        QFETCH(bool, dialog_gone);
        Boxes boxes;
        AttachedPanel a;
        a.time_out_s = 3.0;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        p->btn_mode->click();
        QPointer<LoadcellModeDialog1ld> d = p->_loadcell_mode_dialog.data();
        QVERIFY(d && QTest::qWaitFor([&d] { return !d->busy(); }, 5000));
        a.device.set_reply_delay_ms(300);
        d->stable_window_edit->setText(QStringLiteral("42"));
        d->write_btn->click();
        QVERIFY(d->busy());
        if (dialog_gone) {
            d->close();
            delete d.data();
            // The scale-mode write goes in whole, and the panel knows it.
            QTRY_COMPARE_WITH_TIMEOUT(a.device.holding(STABLE_WINDOW_ADDR, 1), QVector<quint16>{42}, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(p->settings_known && p->settings.stable_window == 42, 5000);
        } else {
            QSignalSpy done(d.data(), &LoadcellModeDialog1ld::write_done);
            p->detach_client();
            QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 5000);
            QVERIFY(!done.first().first().toBool());
            QVERIFY(!d->busy() && d->write_btn->isEnabled());
            QVERIFY2(d->_status_lbl->text().startsWith(QStringLiteral("Detached before the module answered")),
                     qPrintable(d->_status_lbl->text()));
            // The batch that had begun runs to its end; its late outcome,
            // the earlier attachment's, changes nothing here.
            QTRY_COMPARE_WITH_TIMEOUT(a.device.holding(STABLE_WINDOW_ADDR, 1), QVector<quint16>{42}, 10000);
            QVERIFY(drain_worker(p->worker(), 8000));
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            QVERIFY(d->_status_lbl->text().startsWith(QStringLiteral("Detached before the module answered")));
        }
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
    }
};

QTEST_MAIN(TestPanel1ld)
#include "test_panel_1ld.moc"
