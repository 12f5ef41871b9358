// The Qor four-channel analog input panels (4-20 mA, uid 26; 0-10 V, uid
// 27) end to end against a loopback module with their map: what a scan
// opens and what attach reads and polls, the master-mode block read and
// written from the GUI thread with polling paused around it, the master-mode
// and alarm dialogs' refusals, the link state through an outage, the
// communication settings, and the module's own offset and gain dialogs.
// What the panels share with the other analog-input panels is tested there.

#include "await_access.h"
#include "loopback_device.h"
#include "recorded_boxes.h"
#include "widget_texts.h"
#include "window_fixture.h"
#include "worker_drain.h"

#include "panels/common/class_com_mgr.h"
#include "app/device_info.h"
#include "app/main_window.h"
#include "core/message_box.h"
#include "core/word_convert.h"
#include "modbus/link_description.h"
#include "panels/analog_in/panel_qor_4ai_10v.h"
#include "panels/analog_in/panel_qor_4ai_10v_dialogs.h"
#include "panels/analog_in/panel_qor_4ai_20ma.h"
#include "panels/analog_in/panel_qor_4ai_20ma_dialogs.h"
#include "panels/common/calibration_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QRegularExpression>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using namespace orlune;
using namespace orlune::qor_4ai_20ma;  // both modules share these addresses
using orlune::test::LoopbackDevice;
using orlune::test::texts;
using Boxes = orlune::test::RecordedBoxes;

namespace {

constexpr int UNIT = 2;

quint16 s16(int v) { return quint16(qint16(v)); }

QVector<quint16> float_words(std::initializer_list<double> values)
{
    QVector<quint16> out;
    for (double v : values) {
        const auto w = encode_float_words(v);
        out << (*w)[0] << (*w)[1];
    }
    return out;
}

// A Qor module on loopback: channel 2's sensor is open, channel 3 in alarm
// with one latched alarm, channel 4's upper limit register holds 65535.
void load_qor(LoopbackDevice &d, int uid)
{
    d.write_identification(QStringLiteral("Qor 4AI test module"), uid, 1, 0, 0);
    d.set_input(AI_RAW_ADDR, {4000, 12500, 20000, s16(-3)});
    d.set_input(AI_FLOAT_ADDR, float_words({4.0, 12.5, 20.0, -0.003}));
    d.set_discrete(DI_SENSOR_OPEN_ADDR, {false, true, false, false});
    d.set_discrete(DI_AI_ALARM_STATUS_ADDR, {false, false, true, false});
    d.set_discrete(DI_AI_ALARM_LATCH_STATUS_ADDR, {false, false, true, false});
    d.set_input(AI_ALARM_COUNTER_ADDR, {0, 0, 1, 0});
    d.set_holding(AI_OFFSET_ADDR, {0, 5, 0, s16(-4)});
    d.set_holding(AI_GAIN_ADDR, float_words({1.0, 1.0, 1.0, 1.0}));
    d.set_holding(AI_ALARM_MODE_ADDR, {0, 0, 2, 0});
    d.set_holding(AI_ALARM_MIN_ADDR, {0, 0, 0, 0});
    d.set_holding(AI_ALARM_MAX_ADDR, {0, 0, 18000, 65535});
    d.set_holding(AI_MASTER_MODE_ADDR, {1, 2, 300, 3});
    d.set_holding(100, {UNIT, 9, 0, 1, 250});
}

QorAiPanel *make_panel(int uid)
{
    if (uid == qor_4ai_10v::MODULE_UID)
        return new Qor4Ai10vPanel;
    return new Qor4Ai20maPanel;
}

struct Request {
    int fc;
    int address;
    bool operator==(const Request &) const = default;
};

// A failed check prints the requests in the order the module heard them.
QString describe(const QList<Request> &list)
{
    QStringList out;
    for (const Request &r : list)
        out << QStringLiteral("%1@%2").arg(r.fc).arg(r.address);
    return out.join(u' ');
}

// Records the device's requests; refuses those `refuse` says yes to.
struct Log {
    QMutex mutex;
    QList<Request> list;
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
    QList<Request> writes()
    {
        QList<Request> out;
        for (const Request &r : take())
            if (r.fc == 5 || r.fc == 6)
                out.append(r);
        return out;
    }
};

// One panel attached to a loopback module without a main window.
struct Bench {
    LoopbackDevice dev{LoopbackDevice::Framing::Tcp, 1};
    ModbusClientPtr client;
    Log log;
    std::unique_ptr<QorAiPanel> panel;

    bool open(int uid, int poll_ms = 50)
    {
        if (!dev.start())
            return false;
        load_qor(dev, uid);
        log.attach(dev);
        client = make_modbus_client(dev.link(0.3));
        if (!client->connect())
            return false;
        panel.reset(make_panel(uid));
        panel->attach_client(client, UNIT, QStringLiteral("tcp"), poll_ms);
        return true;
    }
    // The attach's configuration reads are done.
    bool settled()
    {
        return QTest::qWaitFor([this] { return panel->alarm_config.has_value() && !panel->ai_alarm_counters.isEmpty(); },
                               3000);
    }
    ~Bench()
    {
        panel.reset();
        if (client)
            client->close();
    }
};

QPair<int, int> grid_cell(QWidget *w, int *col_span = nullptr)
{
    auto *grid = qobject_cast<QGridLayout *>(w->parentWidget()->layout());
    QList<QGridLayout *> grids = w->parentWidget()->findChildren<QGridLayout *>();
    int row = -1, col = -1, rs = 0, cs = 0;
    for (QGridLayout *g : grids) {
        if (g->indexOf(w) >= 0) {
            g->getItemPosition(g->indexOf(w), &row, &col, &rs, &cs);
            break;
        }
    }
    Q_UNUSED(grid);
    if (col_span)
        *col_span = cs;
    return {row, col};
}

void both_modules()
{
    QTest::addColumn<int>("uid");
    QTest::newRow("4-20 mA") << qor_4ai_20ma::MODULE_UID;
    QTest::newRow("0-10 V") << qor_4ai_10v::MODULE_UID;
}

} // namespace

class TestPanelQor4ai : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void a_scan_opens_the_panel_that_reads_five_blocks_then_polls_data() { both_modules(); }
    void a_scan_opens_the_panel_that_reads_five_blocks_then_polls()
    {
        QFETCH(int, uid);
        Boxes boxes;
        orlune::test::ConnectedWindow c(UNIT);
        QVERIFY(c.open([uid](LoopbackDevice &d) { load_qor(d, uid); }));
        Log log;
        log.attach(c.device);
        auto *panel = c.scan_as<QorAiPanel>();
        QVERIFY(panel);
        QCOMPARE(panel->module_uid(), uid);
        QCOMPARE(c.window->stack->currentWidget(), panel);
        QCOMPARE(bool(qobject_cast<Qor4Ai10vPanel *>(panel)), uid == 27);

        // Raw: the register itself, without unit.
        QTRY_COMPARE_WITH_TIMEOUT(texts(panel->_ai_labels), (QStringList{"4000", "12500", "20000", "-3"}), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(panel->ai_alarm_counters == (QList<int>{0, 0, 1, 0}), 3000);
        for (int i = 0; i < 4; ++i) {
            QVERIFY(panel->_ai_channel_labels[i]->text().contains(QString::number(30001 + i)));
            QVERIFY(panel->_sensor_labels[i]->text().contains(QString::number(10621 + i)));
            QVERIFY(panel->_alarm_labels[i]->text().contains(QString::number(10601 + i)));
        }
        QVERIFY(panel->_sensor_labels[1]->styleSheet().contains(theme().ERROR_COLOR));
        QVERIFY(panel->_alarm_labels[2]->styleSheet().contains(theme().ERROR_COLOR));

        // Attach: the five configuration blocks, then DI 620/600 and IR 0.
        // The window reads the identification block once more for its
        // information line while the panel's worker starts, from its own
        // thread, so that read can fall between any two of the panel's.
        QList<Request> seen = log.take();
        seen.removeAll(Request{4, device_info::START_ADDRESS});
        const QList<Request> config{{3, 600}, {3, 620}, {3, 660}, {3, 680}, {3, 700}, {2, 640}, {4, 600}};
        int at = 0;
        for (const Request &r : seen)
            if (at < config.size() && r == config[at])
                ++at;
        QCOMPARE(at, config.size());
        const qsizetype first_poll = seen.indexOf(Request{2, 620});
        QVERIFY(first_poll > seen.indexOf(Request{4, 600}));
        QVERIFY2(seen.value(first_poll + 1) == (Request{2, 600}), qPrintable(describe(seen)));
        QVERIFY2(seen.indexOf(Request{4, 0}, first_poll) > first_poll + 1, qPrintable(describe(seen)));
        QVERIFY(!seen.contains(Request{4, 20}));
        QVERIFY(!seen.contains(Request{3, AI_MASTER_MODE_ADDR}));  // the panel's own, on demand only

        // Buttons: calibration over two columns, master mode in row 1, column 2.
        int span = 0;
        QCOMPARE(grid_cell(panel->btn_calibration, &span), qMakePair(0, 0));
        QCOMPARE(span, 2);
        QCOMPARE(grid_cell(panel->btn_ai_latched_alarm), qMakePair(1, 0));
        QCOMPARE(grid_cell(panel->btn_baud), qMakePair(1, 1));
        QCOMPARE(grid_cell(panel->btn_master_mode), qMakePair(1, 2));
        QCOMPARE(panel->btn_master_mode->height(), 52);
        QVERIFY(panel->timing_label->isVisible() && !panel->status_label->isVisible());
        QVERIFY(panel->btn_calibration->text().contains(QStringLiteral("40628")));

        // Float: relabelled captions, then IR 20.
        QTimer::singleShot(0, panel, [panel] {
            auto *d = panel->findChild<DataTypeDialog *>();
            QVERIFY(d);
            d->rb_float->setChecked(true);
            d->_apply();
        });
        panel->btn_type->click();
        QVERIFY(panel->is_float_mode);
        for (int i = 0; i < 4; ++i)
            QVERIFY(panel->_ai_channel_labels[i]->text().contains(QString::number(30021 + 2 * i)));
        log.take();
        const QString unit = uid == 26 ? QStringLiteral("mA") : QStringLiteral("V");
        QTRY_VERIFY_WITH_TIMEOUT(panel->_ai_labels[1]->text().startsWith(QStringLiteral("12.5")), 3000);
        QVERIFY(panel->_ai_labels[1]->text().endsWith(unit));
        QVERIFY(log.take().contains(Request{4, 20}));
        QVERIFY2(boxes.seen.isEmpty(), boxes.seen.isEmpty() ? "" : qPrintable(boxes.seen.first().text));
    }

    void master_mode_registers_are_refused_or_written_in_order_data() { both_modules(); }
    void master_mode_registers_are_refused_or_written_in_order()
    {
        QFETCH(int, uid);
        Boxes boxes;
        Bench b;
        QVERIFY(b.open(uid));
        QVERIFY(b.settled());
        QorAiPanel &p = *b.panel;
        const master_mode::ReadOutcome read = test::read_master_mode_now(p);
        const auto &cfg = read.cfg;
        QVERIFY2(cfg, qPrintable(read.error));
        QCOMPARE(cfg->register_type, 1);
        QCOMPARE(cfg->data_type, 2);
        QCOMPARE(cfg->start_address, 300);
        QCOMPARE(cfg->channel_count, 3);
        QVERIFY(p.poll_timer->isActive());  // polling that ran runs again

        // Values the registers cannot hold are refused: nothing is written
        // (70000 is never sent as 4464) and polling is not touched.
        b.log.take();
        for (const MasterModeConfig &bad : {MasterModeConfig{0, 0, 70000, 1}, MasterModeConfig{0, 0, -1, 1},
                                            MasterModeConfig{0, 0, 0, 5}, MasterModeConfig{0, 0, 0, 0},
                                            MasterModeConfig{2, 0, 0, 1}, MasterModeConfig{0, 3, 0, 1}}) {
            const master_mode::WriteOutcome refused = test::write_master_mode_now(p, bad);
            QVERIFY(!refused.written);
            QVERIFY(refused.error.contains(QStringLiteral("Nothing was written")));
            QVERIFY(p.poll_timer->isActive() && !p._polling_paused);
        }
        QCOMPARE(b.log.writes(), QList<Request>{});
        QCOMPARE(b.dev.holding(AI_MASTER_MODE_ADDR, 4), (QVector<quint16>{1, 2, 300, 3}));

        // The four registers in order; polling paused before stays paused.
        p.pause_polling();
        const master_mode::WriteOutcome written = test::write_master_mode_now(p, MasterModeConfig{0, 1, 65535, 4});
        QVERIFY2(written.written, qPrintable(written.error));
        QCOMPARE(b.log.writes(), (QList<Request>{{6, 790}, {6, 791}, {6, 792}, {6, 793}}));
        QCOMPARE(b.dev.holding(AI_MASTER_MODE_ADDR, 4), (QVector<quint16>{0, 1, 65535, 4}));
        QVERIFY(p._polling_paused && !p.poll_timer->isActive());
        p.resume_polling();

        // 791 refused: the message names 40792; 790 holds its new value,
        // 792 and 793 are untouched; polling runs again.
        b.log.attach(b.dev, [](int f, int a) { return f == 6 && a == 791; });
        const master_mode::WriteOutcome failed = test::write_master_mode_now(p, MasterModeConfig{1, 2, 7, 2});
        QVERIFY(!failed.written);
        QVERIFY2(failed.error.contains(QStringLiteral("40792")), qPrintable(failed.error));
        QCOMPARE(b.dev.holding(AI_MASTER_MODE_ADDR, 4), (QVector<quint16>{1, 1, 65535, 4}));
        QVERIFY(p.poll_timer->isActive() && !p._polling_paused);
        b.log.attach(b.dev);

        // Without a client neither goes out.
        p.detach_client();
        QVERIFY(!test::read_master_mode_now(p).cfg);
        QVERIFY(!test::write_master_mode_now(p, MasterModeConfig{}).written);
        QVERIFY(!p.refresh());
    }

    void master_mode_dialog_refuses_bad_text_and_reads_back_data() { both_modules(); }
    void master_mode_dialog_refuses_bad_text_and_reads_back()
    {
        QFETCH(int, uid);
        Boxes boxes;
        // Detached: a warning, no dialog.
        {
            std::unique_ptr<QorAiPanel> idle(make_panel(uid));
            idle->btn_master_mode->click();
            QVERIFY(!idle->_master_mode_dialog);
            QCOMPARE(boxes.count(BoxKind::Warning), 1);
        }
        boxes.seen.clear();

        Bench b;
        QVERIFY(b.open(uid));
        QVERIFY(b.settled());
        QorAiPanel &p = *b.panel;
        b.log.take();
        p.btn_master_mode->click();
        QPointer<MasterModeConfigDialog> d = p._master_mode_dialog;
        QVERIFY(d && d->isVisible() && !d->isModal());
        QCOMPARE(bool(qobject_cast<MasterModeConfigDialog4vi *>(d)), uid == 27);
        QTRY_VERIFY_WITH_TIMEOUT(!d->access_under_way(), 5000);
        QCOMPARE(b.log.take().count(Request{3, AI_MASTER_MODE_ADDR}), 1);
        QCOMPARE(d->channel_count_combo->count(), 4);
        QCOMPARE(d->channel_count_combo->itemData(0).toInt(), 1);
        QCOMPARE(d->channel_count_combo->currentData().toInt(), 3);
        QCOMPARE(d->start_address_edit->text(), QStringLiteral("300"));

        for (const QString &bad : {QStringLiteral("70000"), QStringLiteral("+")}) {
            d->start_address_edit->setText(bad);
            QVERIFY(!d->_write_clicked());
            QVERIFY(!d->_status_lbl->text().isEmpty());
        }
        QCOMPARE(b.log.writes(), QList<Request>{});

        // A good write; 400 ms later the controls show what the module holds.
        d->start_address_edit->setText(QStringLiteral(" 1234 "));
        d->channel_count_combo->setCurrentIndex(3);
        QVERIFY(d->_write_clicked());
        QTRY_VERIFY_WITH_TIMEOUT(!d->access_under_way(), 5000);
        QCOMPARE(b.dev.holding(AI_MASTER_MODE_ADDR + 2, 2), (QVector<quint16>{1234, 4}));
        b.dev.set_holding(AI_MASTER_MODE_ADDR + 2, {4321});
        QTest::qWait(200);
        QCOMPARE(d->start_address_edit->text(), QStringLiteral(" 1234 "));
        QTRY_COMPARE_WITH_TIMEOUT(d->start_address_edit->text(), QStringLiteral("4321"), 2000);

        // Reopening re-reads into the same window.
        d->close();
        b.dev.set_holding(AI_MASTER_MODE_ADDR + 2, {7});
        p.btn_master_mode->click();
        QCOMPARE(p._master_mode_dialog, d);
        QTRY_COMPARE_WITH_TIMEOUT(d->start_address_edit->text(), QStringLiteral("7"), 5000);
        QVERIFY(boxes.seen.isEmpty());
    }

    void an_alarm_limit_out_of_range_is_refused_before_anything_is_sent_data() { both_modules(); }
    void an_alarm_limit_out_of_range_is_refused_before_anything_is_sent()
    {
        QFETCH(int, uid);
        Boxes boxes;
        Bench b;
        QVERIFY(b.open(uid));
        QVERIFY(b.settled());
        b.panel->btn_alarm->click();
        QPointer<AlarmConfigDialog> d = b.panel->_alarm_config_dialog;
        QVERIFY(d && d->isVisible() && d->isModal());
        QCOMPARE(bool(qobject_cast<AlarmConfigDialog4vi *>(d)), uid == 27);
        QCOMPARE(d->_mode_combos.size(), 4);
        QVERIFY(d->_output_combos.isEmpty());
        // Register 65535 is the signed limit -1.
        QTRY_COMPARE_WITH_TIMEOUT(texts(d->_max_edits), (QStringList{"0", "0", "18000", "-1"}), 3000);
        QTest::qWait(200);

        b.log.take();
        d->_max_edits[2]->setText(QStringLiteral("40000"));
        QCOMPARE(d->_write_clicked(), AiHostDialog::WriteOutcome::Refused);
        QCOMPARE(boxes.count(BoxKind::Warning), 1);
        QVERIFY2(boxes.seen.first().text.contains(QStringLiteral("Channel 3")), qPrintable(boxes.seen.first().text));
        QTest::qWait(200);
        QCOMPARE(b.log.writes(), QList<Request>{});

        // The full signed range goes out, channel by channel.
        d->_max_edits[2]->setText(QStringLiteral("32767"));
        d->_min_edits[0]->setText(QStringLiteral("-32768"));
        QCOMPARE(d->_write_clicked(), AiHostDialog::WriteOutcome::Sent);
        QTRY_COMPARE_WITH_TIMEOUT(b.dev.holding(AI_ALARM_MAX_ADDR, 4), (QVector<quint16>{0, 0, 32767, 65535}), 5000);
        QCOMPARE(b.dev.holding(AI_ALARM_MIN_ADDR, 1), (QVector<quint16>{32768}));
        QCOMPARE(b.log.writes().mid(0, 4), (QList<Request>{{6, 660}, {6, 680}, {6, 700}, {6, 661}}));
        QCOMPARE(boxes.count(BoxKind::Warning), 1);
    }

    // A failed write shows one box, unless the calibration dialog is open
    // and shows it; a failed gain write reads the gains again.
    void a_failed_write_shows_one_box_unless_calibration_shows_it()
    {
        Boxes boxes;
        Bench b;
        QVERIFY(b.open(qor_4ai_10v::MODULE_UID));
        QVERIFY(b.settled());
        QorAiPanel &p = *b.panel;
        b.log.attach(b.dev, [](int f, int a) { return f == 6 && (a == 661 || a == 625); });
        p.request_alarm_config_write(QList<AlarmChannelConfig>(4, AlarmChannelConfig{1, -1, 1, 0}));
        QTRY_COMPARE_WITH_TIMEOUT(boxes.count(BoxKind::Warning), 1, 8000);
        QVERIFY2(boxes.seen.first().text.contains(QStringLiteral("40662")), qPrintable(boxes.seen.first().text));
        QTest::qWait(300);
        QCOMPARE(boxes.seen.size(), 1);

        p.btn_calibration->click();
        QVERIFY(p._calibration_dialog && p._calibration_dialog->isVisible());
        b.log.take();
        p.request_gain_write({1.0, 1.0, 1.5, 1.0});
        // The refused high word of channel 3 ends the write; the gains are
        // read again after it.
        QList<Request> seen;
        QTRY_VERIFY_WITH_TIMEOUT((seen += b.log.take(), seen.contains(Request{6, 625}) &&
                                                            seen.indexOf(Request{3, AI_GAIN_ADDR},
                                                                         seen.indexOf(Request{6, 625})) > 0),
                                 8000);
        QVERIFY(!seen.contains(Request{6, 626}));
        QTest::qWait(200);
        QCOMPARE(boxes.seen.size(), 1);
        b.log.attach(b.dev);
    }

    // The calibration dialog opens over the values the panel read at its
    // attach, then reads them itself. An answer to that read that cannot
    // be used is the module's answer to it: the line says so with the
    // reason, the panel's values of that block are no longer shown (nor
    // sent for the channels a write does not name), and the panel stays
    // online with the run of silences before it broken. A refusal keeps
    // its words and the values, and so does an answer too short for the
    // block: that read's refusal, from the module whose whole block the
    // panel read.
    void the_calibration_dialogs_opening_read_answered_invalidly_data()
    {
        QTest::addColumn<QString>("fault");  // long, shift, short, refused
        QTest::addColumn<bool>("offsets");   // the offsets answered so
        QTest::addColumn<bool>("gains");     // the gains answered so
        QTest::addColumn<QString>("said");   // the line, transaction ids as N
        const QString long_offsets = QStringLiteral(
            "The module's answer to the read of the channel offsets is not valid: Reply has the wrong number of registers");
        QTest::newRow("offsets with a register too many") << "long" << true << false << long_offsets;
        QTest::newRow("gains with a register too many")
            << "long" << false << true
            << QStringLiteral("The module's answer to the read of the channel gains is not valid: Reply has the wrong "
                              "number of registers");
        QTest::newRow("both under another transaction")
            << "shift" << true << true
            << QStringLiteral("The module's answer to the read of the channel gains is not valid: Reply for "
                              "transaction N while transaction N was asked");
        // Too short for the block: worded as a read that failed.
        QTest::newRow("gains a register short")
            << "short" << false << true
            << QStringLiteral("Reading the channel gains failed: The device answered 7 of 8 registers");
        QTest::newRow("offsets refused")
            << "refused" << true << false
            << QStringLiteral("Reading the channel offsets was refused: Modbus exception 2: Illegal data address");
    }
    void the_calibration_dialogs_opening_read_answered_invalidly()
    {
        QFETCH(QString, fault);
        QFETCH(bool, offsets);
        QFETCH(bool, gains);
        QFETCH(QString, said);
        Boxes boxes;
        Bench b;
        QVERIFY(b.open(qor_4ai_20ma::MODULE_UID));
        QVERIFY(b.settled());
        QorAiPanel &p = *b.panel;
        QSignalSpy lost(&p, &HostPanel::comm_lost);
        // No poll from here: one read of the panel's that the module does
        // not answer is a silence of one.
        p.stop_polling();
        QVERIFY(orlune::test::drain_worker(p.worker()));
        b.dev.set_silent(true);
        p.request_holding_refresh();
        QTRY_COMPARE_WITH_TIMEOUT(p.silences(), 1, 3000);
        b.dev.set_silent(false);

        LoopbackDevice *dev = &b.dev;
        const auto hit = [offsets, gains](int function, int address) {
            return function == 3 && ((offsets && address == AI_OFFSET_ADDR) || (gains && address == AI_GAIN_ADDR));
        };
        dev->set_request_count_hook([dev, fault, hit](int function, int address, int) {
            dev->set_long_reply(fault == QLatin1String("long") && hit(function, address));
            dev->set_reply_transaction_shift(fault == QLatin1String("shift") && hit(function, address) ? 1 : 0);
            dev->set_reply_word_limit(fault == QLatin1String("short") && hit(function, address) ? 7 : 0);
        });
        if (fault == QLatin1String("refused"))
            dev->set_refusal([hit](int function, int address) { return hit(function, address) ? 2 : 0; });
        b.log.take();
        p.btn_calibration->click();
        QPointer<CalibrationConfigDialog> dlg = p._calibration_dialog.data();
        QVERIFY(dlg && dlg->isVisible());
        // Both blocks read, and their outcomes in.
        QList<Request> seen;
        QTRY_VERIFY_WITH_TIMEOUT((seen += b.log.take(), seen.contains(Request{3, AI_GAIN_ADDR})), 5000);
        QVERIFY(orlune::test::drain_worker(p.worker()));
        QCoreApplication::processEvents();
        QString line = dlg->_status_lbl->text();
        line.replace(QRegularExpression(QStringLiteral("transaction \\d+")), QStringLiteral("transaction N"));
        QCOMPARE(line, said);

        const bool invalid = fault == QLatin1String("long") || fault == QLatin1String("shift");
        const QStringList attach_offsets{"0", "5", "0", "-4"};
        const QStringList attach_gains(4, QStringLiteral("1.000000"));
        QCOMPARE(texts(dlg->_offset_edits), invalid && offsets ? QStringList(4, QString()) : attach_offsets);
        QCOMPARE(texts(dlg->_gain_edits), invalid && gains ? QStringList(4, QString()) : attach_gains);
        for (int i = 0; i < 4; ++i) {
            if (invalid && offsets)
                QCOMPARE(dlg->_offset_edits[i]->placeholderText(), ReadFields::unknown_placeholder());
            if (invalid && gains)
                QCOMPARE(dlg->_gain_edits[i]->placeholderText(), ReadFields::unknown_placeholder());
        }
        // An answer: the silence before it no longer counts; the panel is
        // online and nothing was lost.
        QCOMPARE(p.silences(), 0);
        QVERIFY(!p.comm_down());
        QVERIFY(!p.link_lost());
        QCOMPARE(lost.count(), 0);

        if (invalid && offsets) {
            // One channel's Write would send the other channels' offsets:
            // none is known, so nothing goes out, and the line says why.
            dev->set_request_count_hook({});
            dev->set_long_reply(false);
            dev->set_reply_transaction_shift(0);
            b.log.take();
            QTest::keyClicks(dlg->_offset_edits[0], QStringLiteral("7"));
            if (gains)
                QTest::keyClicks(dlg->_gain_edits[0], QStringLiteral("1"));
            QCOMPARE(dlg->_write_channel(0), CalibrationConfigDialog::WriteOutcome::Refused);
            QVERIFY(orlune::test::drain_worker(p.worker()));
            for (const Request &r : b.log.take())
                QVERIFY2(r.fc != 6 && r.fc != 16, qPrintable(describe({r})));
            QVERIFY2(dlg->_status_lbl->text().contains(QStringLiteral("the offset of channels 2, 3 and 4")),
                     qPrintable(dlg->_status_lbl->text()));
        }
        dev->set_request_count_hook({});
        dev->set_long_reply(false);
        dev->set_reply_transaction_shift(0);
        dev->set_reply_word_limit(0);
        dev->set_refusal({});
        QCOMPARE(boxes.seen.size(), 0);
    }

    void the_calibration_calculator_uses_the_modules_full_scale_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<double>("full_scale");
        QTest::newRow("4-20 mA") << 26 << 20000.0;
        QTest::newRow("0-10 V") << 27 << 10000.0;
    }
    void the_calibration_calculator_uses_the_modules_full_scale()
    {
        QFETCH(int, uid);
        QFETCH(double, full_scale);
        Boxes boxes;
        Bench b;
        QVERIFY(b.open(uid));
        b.panel->btn_calibration->click();
        QVERIFY(b.panel->_calibration_dialog);
        QCOMPARE(b.panel->_calibration_dialog->_calc_raw_value, full_scale);
    }

    // An outage changes the looks once but reaches the host per report; its
    // end, by recovery or by refresh, shows the panel online again.
    void an_outage_ends_online_by_recovery_or_refresh_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<bool>("by_refresh");
        QTest::newRow("4-20 mA, recovery") << 26 << false;
        QTest::newRow("0-10 V, refresh") << 27 << true;
    }
    void an_outage_ends_online_by_recovery_or_refresh()
    {
        QFETCH(int, uid);
        QFETCH(bool, by_refresh);
        Boxes boxes;
        Bench b;
        QVERIFY(b.open(uid));
        QVERIFY(b.settled());
        QorAiPanel &p = *b.panel;
        QSignalSpy lost(&p, &HostPanel::comm_lost);
        QSignalSpy ok(&p, &HostPanel::comm_ok);
        p.pause_polling();
        QTest::qWait(200);
        b.dev.set_silent(true);
        Q_EMIT p.ai_requests._sig_read_holdings();
        Q_EMIT p.ai_requests._sig_read_gains();
        // The second read in a row that goes unanswered is the loss, once.
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 4000);
        QVERIFY(p._comm_down);
        QVERIFY(p.title_label->styleSheet().contains(theme().TITLE_BG_ERROR));
        QCOMPARE(texts(p._ai_labels), QStringList(4, QorAiPanel::value_placeholder()));

        b.dev.set_silent(false);
        ok.clear();
        if (by_refresh) {
            QVERIFY(p.refresh(nullptr, std::nullopt, std::nullopt, 50));
            QVERIFY(p.poll_timer->isActive());
        } else {
            Q_EMIT p.ai_requests._sig_read_holdings();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!p._comm_down, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(p.title_label->styleSheet().contains(theme().TITLE_BG_ONLINE), 3000);
        QVERIFY(p.status_label->styleSheet().contains(theme().ONLINE_COLOR));
        QCOMPARE(ok.count(), 1);
        if (!by_refresh)
            QVERIFY(!p.poll_timer->isActive());  // the host resumes polling
    }

    // Attach, detach, attach: each request reaches one worker, once.
    void a_reattached_panel_sends_each_request_once()
    {
        Boxes boxes;
        Bench b;
        QVERIFY(b.open(qor_4ai_20ma::MODULE_UID));
        QVERIFY(b.settled());
        QorAiPanel &p = *b.panel;
        p.detach_client();
        QVERIFY(!p.connected);
        p.attach_client(b.client, UNIT, QStringLiteral("tcp"), 50);
        QVERIFY(b.settled());
        p.pause_polling();
        QTest::qWait(300);
        b.log.take();
        p.request_holding_refresh();
        QTest::qWait(400);
        QCOMPARE(b.log.take(), (QList<Request>{{3, AI_OFFSET_ADDR}}));
    }

    void communication_settings_read_five_registers_and_the_address_data() { both_modules(); }
    void communication_settings_read_five_registers_and_the_address()
    {
        QFETCH(int, uid);
        Boxes boxes;
        Bench b;
        QVERIFY(b.open(uid));
        QVERIFY(b.settled());
        b.panel->show();
        QTest::qWait(100);
        b.log.take();
        BaudParityDialog *d = b.panel->_show_baud_parity_dialog();
        QVERIFY(d);
        QVERIFY(!b.panel->poll_timer->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(d->address_edit->text(), QString::number(UNIT), 3000);
        QVERIFY(d->master_widget && d->master_widget->isVisibleTo(d));
        QVERIFY(!d->watchdog_widget->isVisibleTo(d));
        QCOMPARE(d->device_mode_combo->currentData().toInt(), 1);
        QCOMPARE(d->poll_interval_edit->text(), QStringLiteral("250"));
        // The address alone once a second while open.
        b.dev.set_holding(100, {9});
        QTRY_COMPARE_WITH_TIMEOUT(d->address_edit->text(), QStringLiteral("9"), 3000);
        d->reject();
        QTRY_VERIFY_WITH_TIMEOUT(b.panel->poll_timer->isActive(), 2000);
        QVERIFY(boxes.seen.isEmpty());
    }

    // Nothing in the panel opens them, but the 4-20 mA module's offset and
    // gain dialogs work on their own.
    void the_offset_and_gain_dialogs_show_their_registers()
    {
        Boxes boxes;
        Bench b;
        QVERIFY(b.open(qor_4ai_20ma::MODULE_UID));
        QVERIFY(b.settled());
        QTest::qWait(200);
        b.log.take();
        auto *offsets = new OffsetConfigDialog4ai(b.panel.get());
        auto *gains = new GainConfigDialog4ai(b.panel.get());
        QVERIFY(offsets->isModal() && gains->isModal());
        QCOMPARE(offsets->size(), QSize(500, 450));
        QCOMPARE(gains->size(), QSize(520, 450));
        QStringList refs;
        for (QLabel *l : offsets->findChildren<QLabel *>())
            refs << l->text();
        for (const char *r : {"40601", "40602", "40603", "40604"})
            QVERIFY2(refs.contains(QLatin1String(r)), r);
        refs.clear();
        for (QLabel *l : gains->findChildren<QLabel *>())
            refs << l->text();
        QVERIFY2(refs.join(' ').contains(QStringLiteral("40621")) && refs.join(' ').contains(QStringLiteral("40628")),
                 qPrintable(refs.join(' ')));
        QTest::qWait(300);
        const QList<Request> reads = b.log.take();
        QCOMPARE(reads.count(Request{3, AI_OFFSET_ADDR}), 1);
        QCOMPARE(reads.count(Request{3, AI_GAIN_ADDR}), 1);
        QCOMPARE(texts(offsets->_value_edits), (QStringList{"0", "5", "0", "-4"}));
        QCOMPARE(texts(gains->_value_edits), QStringList(4, QStringLiteral("1")));
        gains->_apply_current_gains({0.5, 2.0, 2.0 / 3.0, -0.000000001});
        QCOMPARE(texts(gains->_value_edits), (QStringList{"0.5", "2", "0.66666667", "0"}));

        offsets->_value_edits[1]->setText(QStringLiteral("-7"));
        QCOMPARE(offsets->_write_clicked(), AiHostDialog::WriteOutcome::Sent);
        QTRY_COMPARE_WITH_TIMEOUT(b.dev.holding(AI_OFFSET_ADDR, 4), (QVector<quint16>{0, s16(-7), 0, s16(-4)}), 5000);
        QVERIFY(boxes.seen.isEmpty());
    }

    // What the offset and gain editors let a user type.
    void the_offset_and_gain_editors_take_only_their_numbers_data()
    {
        QTest::addColumn<bool>("gain");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("offset letters") << false << "abc" << "";
        QTest::newRow("offset lowest") << false << "-32768" << "-32768";
        QTest::newRow("offset no point") << false << "12.5" << "125";
        QTest::newRow("offset no exponent") << false << "1e3" << "13";
        QTest::newRow("gain 8 decimals") << true << "0.12345678" << "0.12345678";
        QTest::newRow("gain no 9th decimal") << true << "0.123456789" << "0.12345678";
        QTest::newRow("gain lowest") << true << "-99999" << "-99999";
        QTest::newRow("gain no exponent") << true << "1e5" << "15";
        QTest::newRow("gain letters") << true << "abc" << "";
    }
    void the_offset_and_gain_editors_take_only_their_numbers()
    {
        QFETCH(bool, gain);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        std::unique_ptr<Qor4Ai20maPanel> panel(new Qor4Ai20maPanel);
        ChannelValuesDialog *d = gain ? static_cast<ChannelValuesDialog *>(new GainConfigDialog4ai(panel.get()))
                                      : new OffsetConfigDialog4ai(panel.get());
        QLineEdit *edit = d->_value_edits[2];
        edit->clear();
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), shown);
    }

    // Before any read the gain dialog shows no gain: not the module's
    // default 1, which Write would then send as if read.
    void the_gain_dialog_shows_unknown_before_the_first_read()
    {
        std::unique_ptr<Qor4Ai20maPanel> panel(new Qor4Ai20maPanel);
        auto *gains = new GainConfigDialog4ai(panel.get());
        QCOMPARE(texts(gains->_value_edits), QStringList(4, QString()));
        for (QLineEdit *e : std::as_const(gains->_value_edits))
            QCOMPARE(e->placeholderText(), QStringLiteral("unknown"));
    }
};

QTEST_MAIN(TestPanelQor4ai)
#include "test_panel_qor_4ai.moc"
