// The load-cell dialogs against a panel attached to a loopback module: the
// mode dialog's read and write order, the calibration from a known weight,
// the alarm settings and alarm status, the peak graph's table, and the peak
// profile geometry.

#include "link_texts.h"
#include "loadcell_rig.h"
#include "recorded_boxes.h"
#include "worker_drain.h"

#include "panels/loadcell/panel_1ld_dialogs.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <cmath>

using namespace orlune;
using namespace orlune::ld1;
using namespace orlune::test;

namespace {
using Boxes = RecordedBoxes;
QString cell(QTableWidget *t, int col) { return t->item(0, col) ? t->item(0, col)->text() : QString(); }

// The user's choice of the entry with `data`, and the user's typing.
void choose(QComboBox *combo, int data)
{
    const int index = combo->findData(data);
    QVERIFY(index >= 0);
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
}
// The load-cell dialogs that read and write, as the panel opens them.
enum class Which { Calibration, AlarmSettings, AlarmStatus, Mode };

// How the module answers the one read (function code, address) a row
// spoils; every other request is answered in good order.
enum class Spoilt {
    Refused,           // exception 2
    TooLong,           // one register word more than asked
    OtherTransaction,  // under another transaction id
    Silent,            // no answer
};

void spoil(LoopbackDevice &d, Spoilt how, int fc, int address)
{
    d.set_refusal([how, fc, address](int f, int a) { return how == Spoilt::Refused && f == fc && a == address ? 2 : 0; });
    d.set_request_count_hook([&d, how, fc, address](int f, int a, int) {
        const bool hit = f == fc && a == address;
        d.set_long_reply(hit && how == Spoilt::TooLong);
        d.set_reply_transaction_shift(hit && how == Spoilt::OtherTransaction ? 5 : 0);
        d.set_silent(hit && how == Spoilt::Silent);
    });
}

// The words a dialog's line starts with for a read of `what` the module
// answered without its values.
QString answered_without(Spoilt how, const QString &what)
{
    return how == Spoilt::Refused ? QStringLiteral("The module refused the read of %1").arg(what)
                                  : QStringLiteral("The module's answer to the read of %1 is not valid: ").arg(what);
}

// The mode dialog's read or write under way has shown its outcome.
bool settled(LoadcellModeDialog1ld *d)
{
    return d && QTest::qWaitFor([d] { return !d->busy(); }, 10000);
}

// A press of the mode dialog's Write, Read, or its read without a press,
// and its outcome waited for: true when everything went through. One that
// sends nothing (a field not known, the link lost) is false at once.
template <class Press, class Signal>
bool settled_press(LoadcellModeDialog1ld *d, Press press, Signal done_signal)
{
    if (!settled(d))
        return false;
    QSignalSpy done(d, done_signal);
    if (!press())
        return false;
    return QTest::qWaitFor([&done] { return done.count() > 0; }, 10000) && done.first().first().toBool();
}
bool wrote(LoadcellModeDialog1ld *d)
{
    return settled_press(d, [d] { return d->_write_clicked(); }, &LoadcellModeDialog1ld::write_done);
}
bool read_pressed(LoadcellModeDialog1ld *d)
{
    return settled_press(d, [d] { return d->_read_clicked(); }, &LoadcellModeDialog1ld::read_done);
}
bool read_again(LoadcellModeDialog1ld *d)
{
    return settled_press(d, [d] { return d->_read_once(); }, &LoadcellModeDialog1ld::read_done);
}

void type(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    edit->clearFocus();
}
} // namespace

Q_DECLARE_METATYPE(Which)
Q_DECLARE_METATYPE(Spoilt)

class TestLoadcellDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mode_dialog_reads_and_writes_in_order_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QList<int>>("written");
        QTest::newRow("scale") << 0 << QList<int>{730, 731, 732, 733, 734};
        QTest::newRow("force") << 1 << QList<int>{730, 731, 732, 733, 734, 740, 741, 742, 743};
    }
    void mode_dialog_reads_and_writes_in_order()
    {
        QFETCH(int, mode);
        QFETCH(QList<int>, written);
        Boxes boxes;
        AttachedPanel a;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        p->btn_mode->click();
        LoadcellModeDialog1ld *d = p->_loadcell_mode_dialog;
        QVERIFY(settled(d));
        QVERIFY(d);
        // What the module holds: scale mode, speed 1, filter 3, window 5, time 20, threshold 500, drop 100.
        QCOMPARE(d->mode_combo->currentData().toInt(), 0);
        QCOMPARE(d->filter_strength_combo->currentData().toInt(), 3);
        QCOMPARE(d->stable_time_edit->text(), QStringLiteral("20"));
        QCOMPARE(d->threshold_edit->text(), QStringLiteral("500"));
        QVERIFY(d->stable_window_edit->isVisibleTo(d) && !d->threshold_edit->isVisibleTo(d));

        d->mode_combo->setCurrentIndex(mode);
        QCOMPARE(d->threshold_edit->isVisibleTo(d), mode == 1);
        d->stable_window_edit->setText(QStringLiteral("7"));
        d->threshold_edit->setText(QStringLiteral("-65536"));
        d->drop_edit->setText(QStringLiteral("250"));
        a.log.take();
        QVERIFY2(wrote(d), qPrintable(d->_status_lbl->text()));
        QCOMPARE(a.log.take(FC_REG), written);
        QCOMPARE(a.device.holding(LOADCELL_MODE_ADDR, 5),
                 (QVector<quint16>{quint16(mode), 1, 3, quint16(mode == 1 ? 5 : 7), 20}));
        if (mode == 1)
            QCOMPARE(a.device.holding(PEAK_THRESHOLD_ADDR, 4), (QVector<quint16>{0, 65535, 250, 0}));
        QCOMPARE(p->loadcell_mode, mode);
        QCOMPARE(p->_force_group->isVisibleTo(p), mode == 1);
        // Read back 400 ms later; polling stays paused while the dialog is open.
        QTest::qWait(700);
        const auto after = a.log.take();
        QVERIFY2(after.contains(qMakePair(FC_HR, LOADCELL_MODE_ADDR)), qPrintable(QString::number(after.size()) + d->_status_lbl->text()));
        QVERIFY(!p->is_polling());
        d->close();
        QVERIFY(p->is_polling());
        QVERIFY(boxes.seen.isEmpty());
    }

    // The mode dialog's Write goes block by block (the mode, the
    // measurement settings, in force mode the peak settings), one register
    // at a time. Where one does not go through, the line judges it once and
    // names what went in before it and what was never sent, across blocks.
    void mode_dialog_write_that_stops_names_what_went_in_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("address");  // the register whose write fails
        QTest::addColumn<Spoilt>("how");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QList<int>>("written");
        QTest::newRow("scale, the mode refused")
            << 0 << int(LOADCELL_MODE_ADDR) << Spoilt::Refused
            << "Writing the load cell mode (HR 40731) was refused: Modbus exception 2: Illegal data address. Nothing "
               "went in before it; the measurement settings block (HR 40732-40735) was not written."
            << QList<int>{730};
        QTest::newRow("scale, the first measurement setting unanswered")
            << 0 << int(SAMPLE_SPEED_ADDR) << Spoilt::Silent
            << "The module did not answer writing the measurement settings (HR 40732), so it may have taken it. The "
               "load cell mode (HR 40731) went in before it; HR 40733, HR 40734 and HR 40735 were not written."
            << QList<int>{730, 731};
        QTest::newRow("force, the third measurement setting refused")
            << 1 << int(STABLE_WINDOW_ADDR) << Spoilt::Refused
            << "Writing the measurement settings (HR 40734) was refused: Modbus exception 2: Illegal data address. The "
               "load cell mode (HR 40731), HR 40732 and HR 40733 went in before it; HR 40735 and the peak settings block (HR "
               "40741-40744) were not written."
            << QList<int>{730, 731, 732, 733};
        QTest::newRow("force, the peak drop answered under another transaction")
            << 1 << int(PEAK_DROP_ADDR) << Spoilt::OtherTransaction
            << "The module's answer to writing the peak settings (HR 40743) was not valid (Reply for transaction "
            << QList<int>{730, 731, 732, 733, 734, 740, 741, 742};
    }
    void mode_dialog_write_that_stops_names_what_went_in()
    {
        QFETCH(int, mode);
        QFETCH(int, address);
        QFETCH(Spoilt, how);
        QFETCH(QString, said);
        QFETCH(QList<int>, written);
        Boxes boxes;
        AttachedPanel a;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        p->btn_mode->click();
        LoadcellModeDialog1ld *d = p->_loadcell_mode_dialog;
        QVERIFY(settled(d));
        QVERIFY(d);
        QCOMPARE(d->_status_lbl->text(), ld1_dialogs::read_ok_text());
        d->mode_combo->setCurrentIndex(mode);
        d->stable_window_edit->setText(QStringLiteral("7"));
        d->drop_edit->setText(QStringLiteral("250"));
        a.log.take();
        spoil(a.device, how, FC_REG, address);
        QVERIFY(!wrote(d));
        a.device.set_request_count_hook({});
        a.device.set_refusal({});
        a.device.set_silent(false);
        a.device.set_reply_transaction_shift(0);
        const QString line = d->_status_lbl->text();
        QVERIFY2(line.startsWith(said), qPrintable(line));
        if (how == Spoilt::OtherTransaction)
            QVERIFY2(line.endsWith(QStringLiteral("), so it may have taken it. The load cell mode (HR 40731), the "
                                                  "measurement settings block (HR 40732-40735), HR 40741 and HR 40742 went "
                                                  "in before it; HR 40744 was not written.")),
                     qPrintable(line));
        else if (address == int(LOADCELL_MODE_ADDR))
            // The block is named as one thing, and its verb agrees.
            QVERIFY2(line.endsWith(QStringLiteral("block (HR 40732-40735) was not written.")), qPrintable(line));
        else
            QCOMPARE(line, said);
        QCOMPARE(a.log.take(FC_REG), written);
        QVERIFY(boxes.seen.isEmpty());
        d->close();
    }

    // A block the module refuses is shown as not known: no choice in its
    // lists, empty fields, and a Write sends nothing until the user has
    // chosen and typed every setting of the mode.
    void mode_dialog_shows_refused_blocks_unknown_data()
    {
        QTest::addColumn<int>("refused");
        QTest::addColumn<int>("mode");  // shown before the Write (not chosen by the user)
        // Every field the one refusal names, in one message.
        QTest::addColumn<QStringList>("named");
        const QStringList settings{"the sample speed", "the filter strength"};
        const QStringList stability{"the stable window", "the stable time"};
        const QStringList peak{"the peak threshold", "the peak drop", "the peak reset mode"};
        QTest::newRow("mode, scale chosen") << int(LOADCELL_MODE_ADDR) << 0
                                            << QStringList{"the mode"} + settings + stability;
        QTest::newRow("measurement settings, scale") << int(SAMPLE_SPEED_ADDR) << 0 << settings + stability;
        QTest::newRow("measurement settings, force")
            << int(SAMPLE_SPEED_ADDR) << 1 << settings + peak + QStringList{"stable window and stable time"};
        QTest::newRow("peak settings, force") << int(PEAK_THRESHOLD_ADDR) << 1 << peak;
    }
    void mode_dialog_shows_refused_blocks_unknown()
    {
        QFETCH(int, refused);
        QFETCH(int, mode);
        QFETCH(QStringList, named);
        AttachedPanel a;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        a.device.set_refusal([refused](int fc, int address) { return fc == 3 && address == refused ? 4 : 0; });
        p->btn_mode->click();
        LoadcellModeDialog1ld *d = p->_loadcell_mode_dialog;
        QVERIFY(settled(d));
        QVERIFY(d);
        QVERIFY(!d->_status_lbl->text().isEmpty());
        QCOMPARE(d->reset_mode_combo->currentIndex(), -1);
        QVERIFY(d->threshold_edit->text().isEmpty());
        if (refused == int(LOADCELL_MODE_ADDR))
            QCOMPARE(d->mode_combo->currentIndex(), -1);
        if (refused != int(PEAK_THRESHOLD_ADDR)) {
            QCOMPARE(d->sample_speed_combo->currentIndex(), -1);
            QVERIFY(d->stable_window_edit->text().isEmpty());
        }
        d->mode_combo->setCurrentIndex(mode);
        a.log.take();
        QVERIFY(!wrote(d));
        QVERIFY(a.log.take(FC_REG).isEmpty());
        const QString said = d->_status_lbl->text();
        for (const QString &name : std::as_const(named))
            QVERIFY2(said.contains(name), qPrintable(name + QStringLiteral(" not named in: ") + said));
        d->close();
    }

    // What the dialogs keep beside their fields belongs to the module too:
    // left open while the panel takes another module (a detach and an
    // attach to another link, or another unit id on the same link), the
    // panel no longer knows the stable window a force-mode write keeps, the
    // calibration's worked-out gain is gone, and each dialog says why its
    // fields went unknown.
    void what_the_dialogs_keep_goes_with_the_module_data()
    {
        QTest::addColumn<bool>("other_unit");
        QTest::newRow("detach, another link") << false;
        QTest::newRow("another unit id") << true;
    }
    void what_the_dialogs_keep_goes_with_the_module()
    {
        QFETCH(bool, other_unit);
        Boxes boxes;
        AttachedPanel a;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        p->btn_cal->click();
        LoadcellCalibrationDialog1ld *cal = p->_ld_calibration_dialog;
        QVERIFY(cal);
        QTRY_COMPARE_WITH_TIMEOUT(cal->_raw_adc_edit->text(), QStringLiteral("250000"), 3000);
        cal->_weight_edit->setText(QStringLiteral("1000"));
        QVERIFY(cal->_calculate());
        p->btn_alarm_config->click();
        AlarmConfigDialog1ld *alarm = p->_ld_alarm_config_dialog;
        QVERIFY(alarm);
        QTRY_VERIFY_WITH_TIMEOUT(alarm->mode_combo->currentIndex() >= 0, 3000);
        // Open last: it holds polling, which the live reading needs.
        p->btn_mode->click();
        LoadcellModeDialog1ld *mode = p->_loadcell_mode_dialog;
        QVERIFY(settled(mode));
        QVERIFY(mode && p->settings_known);

        if (other_unit) {
            a.device.set_unit_id(2);
            p->attach_client(a.client, 2, QStringLiteral("tcp"), 50);
        } else {
            p->detach_client();
            a.client->close();
            a.client = make_modbus_client(a.device.link(0.5, 0));
            QVERIFY(a.client->connect());
            p->attach_client(a.client, 1, QStringLiteral("tcp"), 50);
        }
        QVERIFY(!p->settings_known);
        // The lines follow the new link once the attach's reads are in.
        const QString why = ReadFields::module_changed_text(true);
        QTRY_COMPARE_WITH_TIMEOUT(mode->_status_lbl->text(), why, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(alarm->_status_lbl->text(), why, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(cal->_status_lbl->text(), why, 5000);
        QVERIFY(!cal->_calculated_gain);
        QCOMPARE(cal->_calc_result_lbl->text(), LoadcellCalibrationDialog1ld::initial_result_text());
        QVERIFY(mode->stable_window_edit->text().isEmpty() && alarm->min_edit->text().isEmpty()
                && cal->_gain_edit->text().isEmpty());
        // The long reason wraps inside each dialog: every line of it shows,
        // and the fixed-size dialogs keep their width.
        for (QLabel *line : {mode->_status_lbl, alarm->_status_lbl, cal->_status_lbl})
            QTRY_VERIFY2_WITH_TIMEOUT(line->wordWrap() && line->height() >= line->heightForWidth(line->width())
                                          && line->geometry().right() < line->window()->width()
                                          && line->geometry().bottom() < line->window()->height(),
                                      qPrintable(line->window()->windowTitle()), 3000);
        QCOMPARE(alarm->width(), 560);
        QCOMPARE(cal->width(), 560);
        QCOMPARE(mode->mode_combo->currentIndex(), -1);
        QCOMPARE(mode->sample_speed_combo->currentIndex(), -1);
        QVERIFY(mode->stable_time_edit->text().isEmpty());
        QCOMPARE(alarm->mode_combo->currentIndex(), -1);
        a.log.take();
        // Apply has no gain of this module's reading to write.
        cal->_apply_to_gain_field();
        QVERIFY(!wrote(mode));
        QVERIFY(!alarm->_write_clicked());
        QTest::qWait(200);
        QCOMPARE(a.log.take(FC_REG), QList<int>{});
        QVERIFY(boxes.seen.isEmpty());
        mode->close();
    }

    // Closed (by its close button or by Escape, which only hides it) and
    // opened again after the panel took another module, the calibration
    // and alarm dialogs read the new module as when they were first opened:
    // its values show without a press of Read.
    void dialogs_shown_again_on_another_module_read_it_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("closed") << false;
        QTest::newRow("escape") << true;
    }
    void dialogs_shown_again_on_another_module_read_it()
    {
        QFETCH(bool, escape);
        AttachedPanel a;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        p->btn_cal->click();
        p->btn_alarm_config->click();
        p->btn_alarm_status->click();
        LoadcellCalibrationDialog1ld *cal = p->_ld_calibration_dialog;
        AlarmConfigDialog1ld *alarm = p->_ld_alarm_config_dialog;
        AlarmStatusDialog1ld *status = p->_ld_alarm_status_dialog;
        QVERIFY(cal && alarm && status);
        QTRY_COMPARE_WITH_TIMEOUT(cal->_gain_edit->text(), QStringLiteral("1.000000"), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(alarm->mode_combo->currentIndex() >= 0, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(status->counter_lbl_value->text(), QStringLiteral("0"), 3000);
        for (QDialog *d : std::initializer_list<QDialog *>{cal, alarm, status}) {
            if (escape)
                QTest::keyClick(d, Qt::Key_Escape);
            else
                d->close();
            QVERIFY(!d->isVisible());
        }

        a.device.set_unit_id(2);
        a.device.set_holding(AI_GAIN_ADDR, float_pair(3.0));
        a.device.set_holding(LOADCELL_ALARM_MODE_ADDR, {2});
        a.device.set_holding(LOADCELL_ALARM_MIN_ADDR, {quint16(-5)});
        a.device.set_holding(LOADCELL_ALARM_MAX_ADDR, {77});
        a.device.set_input(AI_LOADCELL_ALARM_COUNTER_ADDR, s32_words(9));
        p->attach_client(a.client, 2, QStringLiteral("tcp"), 50);
        a.log.take();
        p->btn_cal->click();
        p->btn_alarm_config->click();
        p->btn_alarm_status->click();
        QTRY_COMPARE_WITH_TIMEOUT(cal->_gain_edit->text(), QStringLiteral("3.000000"), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(alarm->mode_combo->currentData().toInt(), 2, 3000);
        QCOMPARE(alarm->min_edit->text(), QStringLiteral("-5"));
        QCOMPARE(alarm->max_edit->text(), QStringLiteral("77"));
        QTRY_COMPARE_WITH_TIMEOUT(status->counter_lbl_value->text(), QStringLiteral("9"), 3000);
        QVERIFY(cal->_fields.known(cal->_gain_edit) && alarm->_fields.known(alarm->max_edit));
        // Opened again while open: raised, nothing read again.
        QTest::qWait(100);
        a.log.take();
        p->btn_alarm_config->click();
        QTest::qWait(300);
        QVERIFY(!a.log.take(FC_HR).contains(int(LOADCELL_ALARM_MODE_ADDR)));
    }

    // A dialog shown again on the same module starts from unknown: what the
    // earlier showing read is no reading of the module now. The module
    // changed its values meanwhile and refuses the block (the panel's own
    // read while the dialog was hidden, and the read on showing), so the
    // fields stay unknown and an untouched Write sends nothing.
    void dialogs_shown_again_forget_the_earlier_showing_data()
    {
        QTest::addColumn<bool>("gain");
        QTest::addColumn<bool>("escape");
        QTest::newRow("alarm, closed") << false << false;
        QTest::newRow("alarm, escape") << false << true;
        QTest::newRow("gain, closed") << true << false;
        QTest::newRow("gain, escape") << true << true;
    }
    void dialogs_shown_again_forget_the_earlier_showing()
    {
        QFETCH(bool, gain);
        QFETCH(bool, escape);
        AttachedPanel a;
        QVERIFY(a.open(50, [](LoopbackDevice &dev) {
            dev.set_holding(LOADCELL_ALARM_MODE_ADDR, {1});
            dev.set_holding(LOADCELL_ALARM_MIN_ADDR, {11});
            dev.set_holding(LOADCELL_ALARM_MAX_ADDR, {222});
        }));
        Ch1ldPanel *p = a.panel.get();
        QPushButton *open_btn = gain ? p->btn_cal : p->btn_alarm_config;
        open_btn->click();
        QDialog *d = gain ? static_cast<QDialog *>(p->_ld_calibration_dialog.data())
                          : static_cast<QDialog *>(p->_ld_alarm_config_dialog.data());
        QVERIFY(d);
        ReadFields &fields = gain ? p->_ld_calibration_dialog->_fields : p->_ld_alarm_config_dialog->_fields;
        const QList<QWidget *> shown =
            gain ? QList<QWidget *>{p->_ld_calibration_dialog->_gain_edit}
                 : QList<QWidget *>{p->_ld_alarm_config_dialog->mode_combo, p->_ld_alarm_config_dialog->min_edit,
                                    p->_ld_alarm_config_dialog->max_edit};
        if (gain)
            QTRY_COMPARE_WITH_TIMEOUT(p->_ld_calibration_dialog->_gain_edit->text(), QStringLiteral("1.000000"), 3000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(p->_ld_alarm_config_dialog->max_edit->text(), QStringLiteral("222"), 3000);
        for (QWidget *f : shown)
            QVERIFY(fields.known(f));
        if (escape)
            QTest::keyClick(d, Qt::Key_Escape);
        else
            d->close();
        QVERIFY(!d->isVisible());

        const int block = int(gain ? AiBlock::Gains : AiBlock::AlarmConfig);
        a.device.set_holding(AI_GAIN_ADDR, float_pair(3.5));
        a.device.set_holding(LOADCELL_ALARM_MIN_ADDR, {33});
        a.device.set_holding(LOADCELL_ALARM_MAX_ADDR, {444});
        a.device.set_refusal([](int fc, int address) {
            const bool block_addr = address == AI_GAIN_ADDR || address == LOADCELL_ALARM_MODE_ADDR
                                    || address == LOADCELL_ALARM_MIN_ADDR || address == LOADCELL_ALARM_MAX_ADDR;
            return fc == FC_HR && block_addr ? 4 : 0;
        });
        const auto refused_count = [block](const QSignalSpy &spy) {
            int n = 0;
            for (const QList<QVariant> &args : spy)
                n += args.at(0).toInt() == block ? 1 : 0;
            return n;
        };
        QSignalSpy refusals(p, &Ch1ldPanel::block_refused);
        if (gain)
            p->request_gain_refresh();
        else
            p->request_alarm_config_refresh();
        QTRY_COMPARE_WITH_TIMEOUT(refused_count(refusals), 1, 3000);

        open_btn->click();
        QVERIFY(d->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(refused_count(refusals), 2, 3000);
        QCoreApplication::processEvents();
        for (QWidget *f : shown)
            QVERIFY2(!fields.known(f), qPrintable(fields.refusal(shown).value_or(QString())));
        if (gain)
            QVERIFY(p->_ld_calibration_dialog->_gain_edit->text().isEmpty());
        else
            QVERIFY(p->_ld_alarm_config_dialog->max_edit->text().isEmpty());
        a.log.take();
        QVERIFY(gain ? !p->_ld_calibration_dialog->_write_gain() : !p->_ld_alarm_config_dialog->_write_clicked());
        QTest::qWait(200);
        QCOMPARE(a.log.take(FC_REG), QList<int>{});
        QCOMPARE(a.device.holding(LOADCELL_ALARM_MAX_ADDR, 1), QVector<quint16>{444});
        QCOMPARE(a.device.holding(AI_GAIN_ADDR, 2), float_pair(3.5));
    }

    // A gain whose words decode to no number: the gain shown before is not
    // what the module holds, so the field goes unknown and says it could not
    // be read, and Write sends nothing.
    void calibration_gain_that_is_no_number()
    {
        AttachedPanel a;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        p->btn_cal->click();
        LoadcellCalibrationDialog1ld *d = p->_ld_calibration_dialog;
        QVERIFY(d);
        QTRY_COMPARE_WITH_TIMEOUT(d->_gain_edit->text(), QStringLiteral("1.000000"), 3000);
        QVERIFY(d->_fields.known(d->_gain_edit));
        // All ones: a NaN in either word order.
        a.device.set_holding(AI_GAIN_ADDR, {0xFFFF, 0xFFFF});
        d->_read_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(!d->_fields.known(d->_gain_edit), 3000);
        QVERIFY(d->_gain_edit->text().isEmpty());
        QCOMPARE(d->_gain_edit->placeholderText(), ReadFields::unreadable_placeholder());
        a.log.take();
        QVERIFY(!d->_write_gain());
        QTest::qWait(200);
        QCOMPARE(a.log.take(FC_REG), QList<int>{});
    }

    // While the panel's link is lost, every press that sends (Write, Tare,
    // the counter reset) in each load-cell dialog sends nothing and says on
    // the dialog's line that the link is lost and how to get it back. A Read
    // goes out all the same: the module answers it, the link is no longer
    // lost for the dialogs, and their Writes go out again.
    void a_lost_link_holds_writes_until_a_read_is_answered()
    {
        Boxes boxes;
        AttachedPanel a;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        p->btn_cal->click();
        p->btn_alarm_config->click();
        p->btn_alarm_status->click();
        LoadcellCalibrationDialog1ld *cal = p->_ld_calibration_dialog;
        AlarmConfigDialog1ld *alarm = p->_ld_alarm_config_dialog;
        AlarmStatusDialog1ld *status = p->_ld_alarm_status_dialog;
        QVERIFY(cal && alarm && status);
        QTRY_COMPARE_WITH_TIMEOUT(cal->_gain_edit->text(), QStringLiteral("1.000000"), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(alarm->mode_combo->currentIndex() >= 0, 3000);
        // The mode and master-mode dialogs hold polling while open; the
        // outage comes from the polls, so they are opened first, hidden
        // while it comes, and shown again.
        p->_open_loadcell_mode_dialog();
        p->_open_master_mode_dialog();
        LoadcellModeDialog1ld *mode = p->_loadcell_mode_dialog;
        QVERIFY(settled(mode));
        MasterModeConfigDialog *master = p->_master_mode_dialog;
        QVERIFY(mode && master);
        // A silent module (a poll the module refuses is an answer: the link
        // holds for the dialogs then).
        a.device.set_silent(true);
        QVERIFY(!p->comm_down());
        mode->close();
        master->close();
        QTRY_VERIFY_WITH_TIMEOUT(p->comm_down(), 10000);
        a.device.set_silent(false);
        // Shown again as they stood when the link went.
        mode->show();
        master->show();
        QVERIFY(p->link_lost());
        QVERIFY(drain_worker(p->worker()));
        a.log.take();
        const QString lost = lost_text(master);
        // Each press held back is told as not sent, beside the link's words.
        const auto says_held = [&](QLabel *line, const QString &held) {
            const bool ok = line->text() == held + QStringLiteral(" ") + lost;
            if (!ok)
                qWarning("%s", qPrintable(line->text()));
            line->clear();
            return ok;
        };
        type(alarm->max_edit, QStringLiteral("12"));
        alarm->write_btn->click();
        QVERIFY(says_held(alarm->_status_lbl, QStringLiteral("Writing the alarm configuration was not sent.")));
        QCOMPARE(alarm->max_edit->text(), QStringLiteral("12"));
        cal->write_btn->click();
        QVERIFY(says_held(cal->_status_lbl, QStringLiteral("Writing the gain was not sent.")));
        cal->tare_btn->click();
        QVERIFY(says_held(cal->_status_lbl, QStringLiteral("The tare command (coil 731) was not sent.")));
        status->_reset_btn->click();
        QVERIFY(says_held(status->_status_lbl, QStringLiteral("Resetting the alarm counter was not sent.")));
        mode->write_btn->click();
        QVERIFY(says_held(mode->_status_lbl, QStringLiteral("Writing the mode and measurement settings was not sent.")));
        // The master-mode Write held back is told as not sent, beside the
        // link's words.
        master->btn_write->click();
        QCOMPARE(master->_status_lbl->text(),
                 QStringLiteral("Writing the master mode settings (HR 40791-40794) was not sent. ") + lost);
        QVERIFY(drain_worker(p->worker()));
        for (const auto &[fc, address] : a.log.take())
            QVERIFY2(fc != FC_REG && fc != FC_COIL && fc != 16,
                     qPrintable(QStringLiteral("FC %1 at %2 went out").arg(fc).arg(address)));

        // Read goes out; the module's answer shows its values and ends the
        // lost state for every dialog of the panel.
        mode->read_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(mode->_status_lbl->text(), ld1_dialogs::read_ok_text(), 5000);
        QVERIFY(a.log.take(FC_HR).contains(int(LOADCELL_MODE_ADDR)));
        QVERIFY(!p->link_lost());
        status->read_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(status->_status_lbl->text(), ld1_dialogs::read_ok_text(), 3000);
        type(alarm->max_edit, QStringLiteral("12"));
        QVERIFY(alarm->_write_clicked());
        QTRY_COMPARE_WITH_TIMEOUT(a.device.holding(LOADCELL_ALARM_MAX_ADDR, 1), QVector<quint16>{12}, 3000);
        type(mode->stable_window_edit, QStringLiteral("9"));
        QVERIFY2(wrote(mode), qPrintable(mode->_status_lbl->text()));
        QCOMPARE(a.device.holding(STABLE_WINDOW_ADDR, 1), QVector<quint16>{9});
        QVERIFY(boxes.seen.isEmpty());
        mode->close();
        master->close();
    }

    // A read of the dialog's own that goes unanswered says so once, in the
    // shared words; with the link lost and the panel holding no client (the
    // window taking the link anew) Read and Write say that the link is lost,
    // in the same words as every other dialog.
    void the_dialogs_word_a_silence_and_a_lost_link_as_every_dialog_data()
    {
        QTest::addColumn<Which>("which");
        QTest::newRow("calibration") << Which::Calibration;
        QTest::newRow("alarm settings") << Which::AlarmSettings;
        QTest::newRow("alarm status") << Which::AlarmStatus;
        QTest::newRow("mode") << Which::Mode;
    }
    void the_dialogs_word_a_silence_and_a_lost_link_as_every_dialog()
    {
        QFETCH(Which, which);
        Boxes boxes;
        AttachedPanel a;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        QLabel *line = nullptr;
        QPushButton *read = nullptr;
        QPushButton *write = nullptr;
        switch (which) {
        case Which::Calibration: {
            p->btn_cal->click();
            LoadcellCalibrationDialog1ld *d = p->_ld_calibration_dialog;
            QVERIFY(d);
            QTRY_COMPARE_WITH_TIMEOUT(d->_gain_edit->text(), QStringLiteral("1.000000"), 3000);
            line = d->_status_lbl, read = d->read_btn, write = d->write_btn;
            break;
        }
        case Which::AlarmSettings: {
            p->btn_alarm_config->click();
            AlarmConfigDialog1ld *d = p->_ld_alarm_config_dialog;
            QVERIFY(d);
            QTRY_VERIFY_WITH_TIMEOUT(d->mode_combo->currentIndex() >= 0, 3000);
            line = d->_status_lbl, read = d->read_btn, write = d->write_btn;
            break;
        }
        case Which::AlarmStatus: {
            p->btn_alarm_status->click();
            AlarmStatusDialog1ld *d = p->_ld_alarm_status_dialog;
            QVERIFY(d);
            QTRY_COMPARE_WITH_TIMEOUT(d->counter_lbl_value->text(), QStringLiteral("0"), 3000);
            line = d->_status_lbl, read = d->read_btn, write = d->_reset_btn;
            break;
        }
        case Which::Mode: {
            p->btn_mode->click();
            LoadcellModeDialog1ld *d = p->_loadcell_mode_dialog;
            QVERIFY(settled(d));
            QVERIFY(d && d->_fields.known(d->stable_window_edit));
            line = d->_status_lbl, read = d->read_btn, write = d->write_btn;
            break;
        }
        }
        // Only the dialog's own requests from here.
        p->stop_polling();
        QVERIFY(drain_worker(p->worker()));
        a.device.set_silent(true);
        read->click();
        QTRY_COMPARE_WITH_TIMEOUT(line->text(), ReadFields::silence_text(), 5000);

        // The link lost by the polls, then the window's reconnect lets go of
        // it before it hands the panel a new one.
        if (!p->comm_down()) {
            p->resume_polling();
            QTRY_VERIFY_WITH_TIMEOUT(p->comm_down(), 5000);
        }
        QVERIFY(drain_worker(p->worker(), 8000));
        QVERIFY(p->link_lost());
        HostPanel *host = p;
        host->end_attachment(AttachmentEnd::LinkRefreshed);
        host->forget_client();
        QVERIFY(!p->client && p->link_lost());
        a.log.take();
        for (QPushButton *button : {read, write}) {
            line->clear();
            button->click();
            // A Write (Reset) held back says that it was not sent first.
            QVERIFY2(line->text() == lost_text(line, true) ||
                         (button == write && line->text().endsWith(QStringLiteral(" was not sent. ") +
                                                                   lost_text(line, true))),
                     qPrintable(button->text() + QStringLiteral(": ") + line->text()));
        }
        QVERIFY(a.log.take().isEmpty());
        QVERIFY(boxes.seen.isEmpty());
    }

    // A settings Write that goes unanswered is one silence of that write:
    // what its retries heard is told to the panel's count once, so it is not
    // the second time-out in a row that loses the link.
    void an_unanswered_settings_write_is_one_silence_data()
    {
        QTest::addColumn<Which>("which");
        QTest::newRow("calibration") << Which::Calibration;
        QTest::newRow("alarm settings") << Which::AlarmSettings;
    }
    void an_unanswered_settings_write_is_one_silence()
    {
        QFETCH(Which, which);
        Boxes boxes;
        AttachedPanel a;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        QPushButton *write = nullptr;
        if (which == Which::Calibration) {
            p->btn_cal->click();
            LoadcellCalibrationDialog1ld *d = p->_ld_calibration_dialog;
            QVERIFY(d);
            QTRY_COMPARE_WITH_TIMEOUT(d->_gain_edit->text(), QStringLiteral("1.000000"), 3000);
            write = d->write_btn;
        } else {
            p->btn_alarm_config->click();
            AlarmConfigDialog1ld *d = p->_ld_alarm_config_dialog;
            QVERIFY(d);
            QTRY_VERIFY_WITH_TIMEOUT(d->mode_combo->currentIndex() >= 0, 3000);
            write = d->write_btn;
        }
        p->stop_polling();
        QVERIFY(drain_worker(p->worker()));
        QCoreApplication::processEvents();
        QCOMPARE(p->silences(), 0);
        a.log.take();
        a.device.set_silent(true);
        write->click();
        QTRY_VERIFY_WITH_TIMEOUT(p->silences() > 0 || p->link_lost(), 8000);
        QVERIFY(drain_worker(p->worker(), 8000));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        a.device.set_silent(false);
        QVERIFY(!a.log.take().isEmpty());
        QCOMPARE(p->silences(), 1);
        QVERIFY(!p->link_lost());
    }

    // A settings Write that goes unanswered may have gone in, and its line
    // says so; when the polls then find the module silent and the link is
    // lost, the line keeps the write's words and gives the link's state
    // beside them in the words for a write's own outcome: none say that
    // nothing is written or sent (the calibration dialog's gain through the
    // worker, the mode dialog's write on the window's thread).
    void a_write_s_words_stay_beside_the_lost_link_data()
    {
        QTest::addColumn<Which>("which");
        QTest::newRow("calibration gain") << Which::Calibration;
        QTest::newRow("mode") << Which::Mode;
    }
    void a_write_s_words_stay_beside_the_lost_link()
    {
        QFETCH(Which, which);
        Boxes boxes;
        AttachedPanel a;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        QLabel *line = nullptr;
        QPushButton *write = nullptr;
        if (which == Which::Calibration) {
            p->btn_cal->click();
            LoadcellCalibrationDialog1ld *d = p->_ld_calibration_dialog;
            QVERIFY(d);
            QTRY_COMPARE_WITH_TIMEOUT(d->_gain_edit->text(), QStringLiteral("1.000000"), 3000);
            line = d->_status_lbl, write = d->write_btn;
        } else {
            p->btn_mode->click();
            LoadcellModeDialog1ld *d = p->_loadcell_mode_dialog;
            QVERIFY(settled(d));
            QVERIFY(d && d->_fields.known(d->stable_window_edit));
            line = d->_status_lbl, write = d->write_btn;
        }
        p->stop_polling();
        QVERIFY(drain_worker(p->worker()));
        QCoreApplication::processEvents();
        a.device.set_silent(true);
        write->click();
        QTRY_VERIFY2_WITH_TIMEOUT(line->text().contains(QStringLiteral("so it may have taken it")),
                                  qPrintable(line->text()), 8000);
        const QString told = line->text();
        QVERIFY2(told.startsWith(QStringLiteral("The module did not answer writing the ")), qPrintable(told));
        QVERIFY(!p->link_lost());
        // The line keeps the write's words until the link's state is told
        // beside them (its timed clear is the line's own matter).
        for (QTimer *clear : line->findChildren<QTimer *>(QStringLiteral("timed_status_clear")))
            clear->stop();
        p->resume_polling();
        QTRY_VERIFY_WITH_TIMEOUT(p->link_lost(), 8000);
        QTRY_VERIFY2_WITH_TIMEOUT(line->text().contains(QStringLiteral("The link to the module is lost.")),
                                  qPrintable(line->text()), 5000);
        QVERIFY2(line->text().startsWith(told), qPrintable(line->text()));
        QVERIFY2(!line->text().contains(QStringLiteral("nothing is")), qPrintable(line->text()));
        a.device.set_silent(false);
    }

    // The mode dialog left open (polls resting) while the module's TCP link
    // drops: its Read meets no link, which is the panel's outage as a poll's
    // failure would be. Once the panel holds a working client again (the
    // host's refresh), the same dialog's Read answers, with no need to
    // close it, and Write goes out.
    void mode_dialog_finds_a_dropped_link_and_reads_after_the_refresh()
    {
        Boxes boxes;
        AttachedPanel a;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        p->btn_mode->click();
        LoadcellModeDialog1ld *d = p->_loadcell_mode_dialog;
        QVERIFY(settled(d));
        QVERIFY(d && d->_fields.known(d->stable_window_edit));
        QVERIFY(!p->is_polling());
        QSignalSpy lost(p, &HostPanel::comm_lost);
        const quint16 port = a.device.port();
        a.device.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!a.client->is_connected(), 3000);

        QVERIFY(!read_pressed(d));
        QVERIFY(p->comm_down());
        QCOMPARE(lost.count(), 1);
        QVERIFY(p->link_lost());
        QVERIFY2(d->_status_lbl->text().endsWith(lost_text(d)), qPrintable(d->_status_lbl->text()));
        // What was read stays.
        QCOMPARE(d->stable_window_edit->text(), QStringLiteral("5"));
        QVERIFY(!wrote(d));
        QCOMPARE(d->_status_lbl->text(),
                 QStringLiteral("Writing the mode and measurement settings was not sent. ") + lost_text(d));
        // A second Read finds no link either: nothing new for the host.
        QVERIFY(!read_pressed(d));
        QCOMPARE(lost.count(), 1);

        // The module is back; the host opens the link anew and refreshes.
        QVERIFY(a.device.start(port));
        load_loadcell(a.device, 1);
        a.log.attach(a.device);
        HostPanel *host = p;
        host->end_attachment(AttachmentEnd::LinkRefreshed);
        host->forget_client();
        a.client->close();
        QVERIFY(a.client->connect());
        QVERIFY(p->refresh(a.client, 1, QStringLiteral("tcp"), 50));
        QVERIFY(d->isVisible());
        QVERIFY2(read_pressed(d), qPrintable(d->_status_lbl->text()));
        // The Read answered; the Write held back before is still told as
        // not sent (the read is no outcome of it), without the link's words.
        QCOMPARE(d->_status_lbl->text(), QStringLiteral("Writing the mode and measurement settings was not sent."));
        type(d->stable_window_edit, QStringLiteral("6"));
        QVERIFY2(wrote(d), qPrintable(d->_status_lbl->text()));
        QCOMPARE(a.device.holding(STABLE_WINDOW_ADDR, 1), QVector<quint16>{6});
        QVERIFY(boxes.seen.isEmpty());
        d->close();
    }

    // A code the module holds that a list does not offer is not shown as the
    // list's first entry: the field stays unknown and Write names it.
    void mode_dialog_codes_outside_the_lists_stay_unknown_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("named");
        QTest::newRow("sample speed 7") << int(SAMPLE_SPEED_ADDR) << 7 << 0 << "the sample speed";
        QTest::newRow("filter strength 6") << int(FILTER_STRENGTH_ADDR) << 6 << 0 << "the filter strength";
        QTest::newRow("peak reset mode 2") << int(PEAK_RESET_MODE_ADDR) << 2 << 1 << "the peak reset mode";
    }
    void mode_dialog_codes_outside_the_lists_stay_unknown()
    {
        QFETCH(int, address);
        QFETCH(int, code);
        QFETCH(int, mode);
        QFETCH(QString, named);
        AttachedPanel a;
        QVERIFY(a.open(50, [&](LoopbackDevice &dev) {
            dev.set_holding(address, {quint16(code)});
            dev.set_holding(LOADCELL_MODE_ADDR, {quint16(mode)});
        }));
        Ch1ldPanel *p = a.panel.get();
        p->btn_mode->click();
        LoadcellModeDialog1ld *d = p->_loadcell_mode_dialog;
        QVERIFY(settled(d));
        QVERIFY(d);
        QCOMPARE(d->_status_lbl->text(), QStringLiteral("Settings read from the module."));
        a.log.take();
        QVERIFY(!wrote(d));
        QVERIFY2(d->_status_lbl->text().contains(QStringLiteral("the module holds %1 for %2, none of the values listed").arg(code).arg(named)),
                 qPrintable(d->_status_lbl->text()));
        QCOMPARE(a.log.take(FC_REG), QList<int>{});
        d->close();
    }

    // Force mode writes the stable window and time the panel read or wrote,
    // and only those of this attachment: an earlier attachment's are not
    // known now, so Write refuses until a read or a scale-mode write.
    void mode_dialog_force_write_needs_this_attachments_stability()
    {
        AttachedPanel a;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        p->btn_mode->click();
        QVERIFY(settled(p->_loadcell_mode_dialog) && p->settings_known);
        p->_loadcell_mode_dialog->close();
        p->detach_client();
        QVERIFY(!p->settings_known);
        a.device.set_holding(STABLE_WINDOW_ADDR, {9, 33});
        a.device.set_refusal([](int fc, int address) { return fc == FC_HR && address == SAMPLE_SPEED_ADDR ? 4 : 0; });
        p->attach_client(a.client, 1, QStringLiteral("tcp"), 50);
        p->btn_mode->click();
        LoadcellModeDialog1ld *d = p->_loadcell_mode_dialog;
        QVERIFY(settled(d));
        QVERIFY(d);
        choose(d->mode_combo, 1);
        choose(d->sample_speed_combo, 0);
        choose(d->filter_strength_combo, 4);
        type(d->threshold_edit, QStringLiteral("900"));
        type(d->drop_edit, QStringLiteral("40"));
        choose(d->reset_mode_combo, 1);
        a.log.take();
        QVERIFY(!wrote(d));
        QCOMPARE(d->_status_lbl->text(), LoadcellModeDialog1ld::hidden_stability_unknown_text());
        QCOMPARE(a.log.take(FC_REG), QList<int>{});
        // Read again, the module gives them: they go out as it holds them,
        // next to what the user set.
        a.device.set_refusal({});
        QVERIFY(read_again(d));
        QVERIFY(p->settings_known);
        choose(d->mode_combo, 1);
        choose(d->sample_speed_combo, 0);
        choose(d->filter_strength_combo, 4);
        QVERIFY2(wrote(d), qPrintable(d->_status_lbl->text()));
        QCOMPARE(a.device.holding(LOADCELL_MODE_ADDR, 5), (QVector<quint16>{1, 0, 4, 9, 33}));
        // What the user set stays set across the read and goes out as set.
        QCOMPARE(a.device.holding(PEAK_THRESHOLD_ADDR, 4), (QVector<quint16>{900, 0, 40, 1}));
        d->close();
    }

    // A read of the mode dialog's own is told as what the module did. An
    // answer without the block (a refusal, an answer that is not valid) in
    // the read's own words, with the reason, named on the host's link line
    // like every refused read (the module took the attach's reads and
    // answers later ones so); it is an answer, so Read after Read no
    // time-out is told and no loss comes. Only no answer is a time-out.
    void mode_dialog_words_each_read_as_the_module_answered_it_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("what");
        QTest::addColumn<Spoilt>("how");
        const QString mode = QStringLiteral("the load cell mode (HR %1)").arg(hr_ref(LOADCELL_MODE_ADDR));
        QTest::newRow("the mode") << int(LOADCELL_MODE_ADDR) << mode << Spoilt::Refused;
        QTest::newRow("the measurement settings")
            << int(SAMPLE_SPEED_ADDR)
            << QStringLiteral("the measurement settings (HR %1-%2)").arg(hr_ref(SAMPLE_SPEED_ADDR)).arg(hr_ref(SAMPLE_SPEED_ADDR + 3))
            << Spoilt::Refused;
        QTest::newRow("the peak settings")
            << int(PEAK_THRESHOLD_ADDR)
            << QStringLiteral("the peak settings (HR %1-%2)").arg(hr_ref(PEAK_THRESHOLD_ADDR)).arg(hr_ref(PEAK_THRESHOLD_ADDR + 3))
            << Spoilt::Refused;
        QTest::newRow("the mode, a word too many") << int(LOADCELL_MODE_ADDR) << mode << Spoilt::TooLong;
        QTest::newRow("the mode, for another transaction") << int(LOADCELL_MODE_ADDR) << mode << Spoilt::OtherTransaction;
        QTest::newRow("the mode, no answer") << int(LOADCELL_MODE_ADDR) << mode << Spoilt::Silent;
    }
    void mode_dialog_words_each_read_as_the_module_answered_it()
    {
        QFETCH(int, address);
        QFETCH(QString, what);
        QFETCH(Spoilt, how);
        AttachedPanel a;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        QTRY_VERIFY_WITH_TIMEOUT(p->is_polling(), 3000);
        QSignalSpy named(p, &HostPanel::read_refused);
        QSignalSpy lost(p, &HostPanel::comm_lost);
        spoil(a.device, how, FC_HR, address);
        p->btn_mode->click();
        LoadcellModeDialog1ld *d = p->_loadcell_mode_dialog;
        QVERIFY(settled(d));
        QVERIFY(d);
        const QString said = d->_status_lbl->text();
        if (how == Spoilt::Silent) {
            // One time-out: the shared words, no loss yet, nothing named.
            QCOMPARE(said, ReadFields::silence_text());
            QCOMPARE(p->silences(), 1);
            QCOMPARE(lost.count(), 0);
            QCoreApplication::processEvents();
            QCOMPARE(named.count(), 0);
            d->close();
            return;
        }
        QVERIFY2(said.startsWith(answered_without(how, what)), qPrintable(said));
        QVERIFY2(!said.contains(QStringLiteral("time-out")), qPrintable(said));
        QTRY_COMPARE_WITH_TIMEOUT(named.count(), 1, 3000);
        QCOMPARE(named.at(0).at(0).toString(), said);
        // Read again, and again: each answer is an answer.
        for (int i = 0; i < 2; ++i) {
            QVERIFY(!read_pressed(d));
            const QString again = d->_status_lbl->text();
            QVERIFY2(again.startsWith(answered_without(how, what)), qPrintable(again));
            QVERIFY2(!again.contains(QStringLiteral("time-out")), qPrintable(again));
        }
        QCOMPARE(p->silences(), 0);
        QVERIFY(!p->link_lost());
        QVERIFY(!p->comm_down());
        QCOMPARE(lost.count(), 0);
        d->close();
    }

    // A write the module took whose read-back it then refused says both:
    // the write went in, the read after it was refused; the fields keep
    // what was written and read before, and Write sends them as shown. A
    // read-back answered with what cannot be used failed, and is never
    // called refused.
    void mode_dialog_write_then_refused_read_back_data()
    {
        QTest::addColumn<Spoilt>("how");
        QTest::addColumn<QString>("told");
        QTest::newRow("refused") << Spoilt::Refused << "The read-back was refused: The module refused the read of";
        QTest::newRow("a word too many") << Spoilt::TooLong << "The read-back failed: The module's answer to the read of";
    }
    void mode_dialog_write_then_refused_read_back()
    {
        QFETCH(Spoilt, how);
        QFETCH(QString, told);
        AttachedPanel a;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        p->btn_mode->click();
        LoadcellModeDialog1ld *d = p->_loadcell_mode_dialog;
        QVERIFY(settled(d));
        QVERIFY(d);
        type(d->stable_window_edit, QStringLiteral("8"));
        QVERIFY2(wrote(d), qPrintable(d->_status_lbl->text()));
        QCOMPARE(a.device.holding(STABLE_WINDOW_ADDR, 1), QVector<quint16>{8});
        spoil(a.device, how, FC_HR, SAMPLE_SPEED_ADDR);
        QTRY_VERIFY_WITH_TIMEOUT(d->_status_lbl->text().contains(QStringLiteral("The read-back")), 3000);
        const QString said = d->_status_lbl->text();
        QVERIFY2(said.startsWith(QStringLiteral("Written: scale mode.")), qPrintable(said));
        QVERIFY2(said.contains(told), qPrintable(said));
        QCOMPARE(d->stable_window_edit->text(), QStringLiteral("8"));
        QCOMPARE(d->stable_time_edit->text(), QStringLiteral("20"));
        QCOMPARE(d->filter_strength_combo->currentData().toInt(), 3);
        a.device.set_holding(LOADCELL_MODE_ADDR, {0, 0, 0, 0, 0});
        a.log.take();
        QVERIFY2(wrote(d), qPrintable(d->_status_lbl->text()));
        QCOMPARE(a.device.holding(LOADCELL_MODE_ADDR, 5), (QVector<quint16>{0, 1, 3, 8, 20}));
        d->close();
    }

    // The same in the calibration dialog: the gain went in, its read-back
    // was refused (or answered with what cannot be used); the field shows
    // 2.5, known, and Write sends it again.
    void calibration_write_then_refused_read_back_data()
    {
        QTest::addColumn<Spoilt>("how");
        QTest::addColumn<QString>("told");
        QTest::newRow("refused") << Spoilt::Refused << "The read-back was refused: Reading the gain";
        QTest::newRow("a word too many") << Spoilt::TooLong
                                         << "The read-back failed: The module's answer to the read of the gain";
    }
    void calibration_write_then_refused_read_back()
    {
        QFETCH(Spoilt, how);
        QFETCH(QString, told);
        Boxes boxes;
        AttachedPanel a;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        p->btn_cal->click();
        LoadcellCalibrationDialog1ld *d = p->_ld_calibration_dialog;
        QVERIFY(d);
        QTRY_COMPARE_WITH_TIMEOUT(d->_gain_edit->text(), QStringLiteral("1.000000"), 3000);
        type(d->_gain_edit, QStringLiteral("2.5"));
        // Every read of the gain is spoilt from now on; its write is not.
        spoil(a.device, how, FC_HR, AI_GAIN_ADDR);
        QVERIFY(d->_write_gain());
        QTRY_COMPARE_WITH_TIMEOUT(a.device.holding(AI_GAIN_ADDR, 2), float_pair(2.5), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(d->_status_lbl->text().contains(QStringLiteral("The read-back")), 3000);
        QVERIFY2(d->_status_lbl->text().contains(told), qPrintable(d->_status_lbl->text()));
        QVERIFY2(d->_status_lbl->text().contains(QStringLiteral("written"), Qt::CaseInsensitive),
                 qPrintable(d->_status_lbl->text()));
        QCOMPARE(d->_gain_edit->text(), QStringLiteral("2.5"));
        QVERIFY(d->_fields.known(d->_gain_edit));
        a.device.set_holding(AI_GAIN_ADDR, float_pair(1.0));
        QVERIFY(d->_write_gain());
        QTRY_COMPARE_WITH_TIMEOUT(a.device.holding(AI_GAIN_ADDR, 2), float_pair(2.5), 3000);
        QVERIFY(boxes.seen.isEmpty());
    }

    // A gain typed and not written stays when a read of the gain answers
    // (here the one after a tare), focused or not, and Write sends it; the
    // Read button gives the module's value back.
    void calibration_typed_gain_outlives_a_read()
    {
        AttachedPanel a;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        p->btn_cal->click();
        LoadcellCalibrationDialog1ld *d = p->_ld_calibration_dialog;
        QVERIFY(d);
        QTRY_COMPARE_WITH_TIMEOUT(d->_gain_edit->text(), QStringLiteral("1.000000"), 3000);
        type(d->_gain_edit, QStringLiteral("2.5"));
        a.log.take();
        d->tare_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(d->_status_lbl->text(), Ai1ldWorker::tare_done_text(), 3000);
        QList<QPair<int, int>> seen;
        QTRY_VERIFY_WITH_TIMEOUT((seen += a.log.take(), seen.contains(qMakePair(FC_HR, int(AI_GAIN_ADDR)))), 3000);
        QCoreApplication::processEvents();
        QCOMPARE(d->_gain_edit->text(), QStringLiteral("2.5"));
        QVERIFY(d->_write_gain());
        QTRY_COMPARE_WITH_TIMEOUT(a.device.holding(AI_GAIN_ADDR, 2), float_pair(2.5), 3000);
        type(d->_gain_edit, QStringLiteral("3.5"));
        d->read_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(d->_gain_edit->text(), QStringLiteral("2.500000"), 3000);
    }

    // The host's own refresh of the same module keeps what the dialogs
    // read and what the user typed, and the panel still knows the stable
    // window and time a force-mode write keeps.
    void the_hosts_refresh_keeps_what_was_read_and_typed()
    {
        AttachedPanel a;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        p->btn_mode->click();
        LoadcellModeDialog1ld *d = p->_loadcell_mode_dialog;
        QVERIFY(settled(d));
        QVERIFY(d && p->settings_known);
        p->btn_alarm_config->click();
        AlarmConfigDialog1ld *alarm = p->_ld_alarm_config_dialog;
        QVERIFY(alarm);
        QTRY_VERIFY_WITH_TIMEOUT(alarm->mode_combo->currentIndex() >= 0, 3000);
        type(d->threshold_edit, QStringLiteral("900"));
        type(alarm->max_edit, QStringLiteral("444"));
        const quint64 epoch = p->module_epoch();
        HostPanel *host = p;
        host->end_attachment(AttachmentEnd::LinkRefreshed);
        host->forget_client();
        QVERIFY(p->refresh(a.client, 1, QStringLiteral("tcp"), 50));
        QCOMPARE(p->module_epoch(), epoch);
        QVERIFY(p->settings_known);
        QCOMPARE(d->threshold_edit->text(), QStringLiteral("900"));
        QCOMPARE(d->stable_time_edit->text(), QStringLiteral("20"));
        QCOMPARE(alarm->max_edit->text(), QStringLiteral("444"));
        choose(d->mode_combo, 1);
        a.log.take();
        QVERIFY2(wrote(d), qPrintable(d->_status_lbl->text()));
        QCOMPARE(a.device.holding(LOADCELL_MODE_ADDR, 5), (QVector<quint16>{1, 1, 3, 5, 20}));
        QCOMPARE(a.device.holding(PEAK_THRESHOLD_ADDR, 1), QVector<quint16>{900});
        d->close();
    }

    // An entry out of its register's range is refused before any write.
    void mode_dialog_refuses_out_of_range_fields_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::newRow("stable window 70000") << 0 << "window" << "70000";
        QTest::newRow("stable time lone sign") << 0 << "time" << "+";
        QTest::newRow("threshold 2^31") << 1 << "threshold" << "2147483648";
        QTest::newRow("drop 1001") << 1 << "drop" << "1001";
    }
    void mode_dialog_refuses_out_of_range_fields()
    {
        QFETCH(int, mode);
        QFETCH(QString, field);
        QFETCH(QString, text);
        AttachedPanel a;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        p->btn_mode->click();
        LoadcellModeDialog1ld *d = p->_loadcell_mode_dialog;
        QVERIFY(settled(d));
        d->mode_combo->setCurrentIndex(mode);
        QLineEdit *e = field == QLatin1String("window") ? d->stable_window_edit
                       : field == QLatin1String("time")  ? d->stable_time_edit
                       : field == QLatin1String("threshold") ? d->threshold_edit
                                                              : d->drop_edit;
        e->setText(text);
        a.log.take();
        QVERIFY(!wrote(d));
        QVERIFY(a.log.take(FC_REG).isEmpty());
        QVERIFY(!d->_status_lbl->text().isEmpty());
    }

    void calibration_from_a_known_weight()
    {
        Boxes boxes;
        AttachedPanel a;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        p->btn_cal->click();
        LoadcellCalibrationDialog1ld *d = p->_ld_calibration_dialog;
        QVERIFY(d && d->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(d->_raw_adc_edit->text(), QStringLiteral("250000"), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(d->_gain_edit->text(), QStringLiteral("1.000000"), 3000);
        d->_weight_edit->setText(QStringLiteral("1000"));
        QVERIFY(d->_calculate());
        QCOMPARE(*d->_calculated_gain, 0.004);
        QCOMPARE(d->_calc_result_lbl->text(), QStringLiteral("Gain: 0.004000"));
        a.log.take();
        d->_apply_to_gain_field();
        QTRY_COMPARE_WITH_TIMEOUT(a.device.holding(AI_GAIN_ADDR, 2), float_pair(0.004), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(p->gain_values(), QList<double>{double(0.004f)}, 3000);
        QCOMPARE(a.log.take(FC_REG), (QList<int>{620, 621}));
        // A reading of 0 gives no gain.
        a.device.set_input(AI_RAW_ADDR, {0, 0});
        QTRY_COMPARE_WITH_TIMEOUT(d->_raw_adc_edit->text(), QStringLiteral("0"), 3000);
        d->_calculated_gain.reset();
        QVERIFY(!d->_calculate());
        QVERIFY(!d->_calculated_gain);
        // The gain field takes only what a gain read decodes again.
        d->_gain_edit->setText(QStringLiteral("100000"));
        QVERIFY(!d->_write_gain());
        QVERIFY(boxes.seen.isEmpty());
    }

    // A refused gain is not known: Write names it and sends nothing (no box);
    // a gain the user applies from a calculation goes out all the same.
    void calibration_over_a_refused_gain()
    {
        Boxes boxes;
        AttachedPanel a;
        QVERIFY(a.open(50, [](LoopbackDevice &dev) {
            dev.set_refusal([](int fc, int address) { return fc == FC_HR && address == AI_GAIN_ADDR ? 4 : 0; });
        }));
        Ch1ldPanel *p = a.panel.get();
        p->btn_cal->click();
        LoadcellCalibrationDialog1ld *d = p->_ld_calibration_dialog;
        QVERIFY(d);
        QTRY_VERIFY_WITH_TIMEOUT(!d->_status_lbl->text().isEmpty(), 3000);
        QVERIFY(d->_gain_edit->text().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(d->_raw_adc_edit->text(), QStringLiteral("250000"), 3000);
        a.log.take();
        QVERIFY(!d->_write_gain());
        QVERIFY2(d->_status_lbl->text().contains(QStringLiteral("the gain is not known")),
                 qPrintable(d->_status_lbl->text()));
        d->_weight_edit->setText(QStringLiteral("1000"));
        QVERIFY(d->_calculate());
        d->_apply_to_gain_field();
        QTRY_COMPARE_WITH_TIMEOUT(a.device.holding(AI_GAIN_ADDR, 2), float_pair(0.004), 3000);
        QCOMPARE(a.log.take(FC_REG), (QList<int>{620, 621}));
        QVERIFY(boxes.seen.isEmpty());
    }

    // Tare shows "requested", then the worker's answer; without a link it is refused.
    void calibration_tare_reports_the_outcome()
    {
        Boxes boxes;
        AttachedPanel a;
        QVERIFY(a.open());
        Ch1ldPanel *p = a.panel.get();
        p->btn_cal->click();
        LoadcellCalibrationDialog1ld *d = p->_ld_calibration_dialog;
        a.device.set_refusal([](int fc, int) { return fc == FC_COIL ? 4 : 0; });
        d->tare_btn->click();
        QVERIFY(d->_status_lbl->text().contains(QStringLiteral("requested")));
        QTRY_VERIFY_WITH_TIMEOUT(d->_status_lbl->text().contains(QStringLiteral("731")), 3000);
        QVERIFY(boxes.seen.isEmpty());  // the visible dialog shows it
        a.device.set_refusal({});
        d->tare_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(d->_status_lbl->text(), Ai1ldWorker::tare_done_text(), 3000);
        // An alarm write's answer is not taken for the calibration's.
        p->request_loadcell_alarm_config_write({1, 0, 10});
        QTest::qWait(800);
        QCOMPARE(d->_status_lbl->text(), Ai1ldWorker::tare_done_text());
        p->detach_client();
        d->tare_btn->click();
        // Let go of: the words for no link, shown in the dialog.
        QCOMPARE(p->link_state(), LinkState::NoLink);
        QCOMPARE(d->_status_lbl->text(),
                 QStringLiteral("The tare command (coil 731) was not sent. ") + p->link_words_for(LinkState::NoLink, d).text);
    }

    void alarm_config_dialog()
    {
        Boxes boxes;
        AttachedPanel a;
        QVERIFY(a.open(50, [](LoopbackDevice &dev) {
            dev.set_holding(LOADCELL_ALARM_MODE_ADDR, {2});
            dev.set_holding(LOADCELL_ALARM_MIN_ADDR, {65535});
            dev.set_holding(LOADCELL_ALARM_MAX_ADDR, {32768});
        }));
        Ch1ldPanel *p = a.panel.get();
        p->btn_alarm_config->click();
        AlarmConfigDialog1ld *d = p->_ld_alarm_config_dialog;
        QVERIFY(d);
        QTRY_COMPARE_WITH_TIMEOUT(d->min_edit->text(), QStringLiteral("-1"), 3000);
        QCOMPARE(d->max_edit->text(), QStringLiteral("-32768"));
        QCOMPARE(d->mode_combo->currentData().toInt(), 2);
        d->mode_combo->setCurrentIndex(3);
        d->min_edit->setText(QStringLiteral("-100"));
        d->max_edit->setText(QStringLiteral("2500"));
        a.log.take();
        QVERIFY(d->_write_clicked());
        QTRY_COMPARE_WITH_TIMEOUT(a.device.holding(LOADCELL_ALARM_MAX_ADDR, 1), QVector<quint16>{2500}, 3000);
        QCOMPARE(a.log.take(FC_REG), (QList<int>{660, 680, 700}));
        QCOMPARE(a.device.holding(LOADCELL_ALARM_MIN_ADDR, 1), QVector<quint16>{65436});
        QCOMPARE(a.device.holding(LOADCELL_ALARM_MODE_ADDR, 1), QVector<quint16>{3});
        // A lone sign, and 70000 (never written as 4464): the one
        // invalid-input message of the master-mode dialogs; nothing is sent.
        for (const QString &typed : {QStringLiteral("-"), QStringLiteral("70000")}) {
            d->max_edit->setText(typed);
            QVERIFY(!d->_write_clicked());
            QCOMPARE(d->_status_lbl->text(), invalid_input_text());
        }
        QCOMPARE(a.log.take(FC_REG), QList<int>{});
        // A failure at 680 names 40681.
        d->max_edit->setText(QStringLiteral("10"));
        a.device.set_refusal([](int fc, int address) { return fc == FC_REG && address == 680 ? 4 : 0; });
        QVERIFY(d->_write_clicked());
        QTRY_COMPARE_WITH_TIMEOUT(boxes.count(BoxKind::Warning), 1, 5000);
        QVERIFY2(boxes.seen[0].text.contains(QStringLiteral("40681")), qPrintable(boxes.seen[0].text));
        QCOMPARE(a.device.holding(LOADCELL_ALARM_MAX_ADDR, 1), QVector<quint16>{2500});
    }

    // A mode code the list does not offer is shown as no mode, and Write
    // names it rather than sending another code; chosen, it goes out.
    void alarm_config_mode_outside_the_list()
    {
        AttachedPanel a;
        QVERIFY(a.open(50, [](LoopbackDevice &dev) {
            dev.set_holding(LOADCELL_ALARM_MODE_ADDR, {7});
            dev.set_holding(LOADCELL_ALARM_MIN_ADDR, {55});
            dev.set_holding(LOADCELL_ALARM_MAX_ADDR, {77});
        }));
        Ch1ldPanel *p = a.panel.get();
        p->btn_alarm_config->click();
        AlarmConfigDialog1ld *d = p->_ld_alarm_config_dialog;
        QVERIFY(d);
        QTRY_COMPARE_WITH_TIMEOUT(d->min_edit->text(), QStringLiteral("55"), 3000);
        QCOMPARE(d->mode_combo->currentIndex(), -1);
        a.log.take();
        QVERIFY(!d->_write_clicked());
        QVERIFY2(d->_status_lbl->text().contains(QStringLiteral("alarm mode")), qPrintable(d->_status_lbl->text()));
        choose(d->mode_combo, 2);
        d->max_edit->setText(QStringLiteral("88"));
        QVERIFY(d->_write_clicked());
        QTRY_COMPARE_WITH_TIMEOUT(a.device.holding(LOADCELL_ALARM_MAX_ADDR, 1), QVector<quint16>{88}, 3000);
        QCOMPARE(a.log.take(FC_REG), (QList<int>{660, 680, 700}));
        QCOMPARE(a.device.holding(LOADCELL_ALARM_MODE_ADDR, 1), QVector<quint16>{2});
        QCOMPARE(a.device.holding(LOADCELL_ALARM_MIN_ADDR, 1), QVector<quint16>{55});
    }

    void alarm_status_dialog()
    {
        Boxes boxes;
        AttachedPanel a;
        QVERIFY(a.open(50, [](LoopbackDevice &dev) {
            dev.set_input(AI_LOADCELL_ALARM_COUNTER_ADDR, {4464, 1});
            dev.set_discrete(DI_LOADCELL_ALARM_LATCHED_ADDR, {true});
        }));
        Ch1ldPanel *p = a.panel.get();
        p->btn_alarm_status->click();
        AlarmStatusDialog1ld *d = p->_ld_alarm_status_dialog;
        QVERIFY(d);
        QTRY_COMPARE_WITH_TIMEOUT(d->counter_lbl_value->text(), QStringLiteral("70000"), 3000);
        const QString line = d->_status_lbl->text();
        QCOMPARE(d->status_lbl_value->text(), QStringLiteral("LATCHED"));
        // The line after the latched state: the words the alarm settings'
        // read shows (the module's own dialog beside it).
        p->btn_alarm_config->click();
        AlarmConfigDialog1ld *settings = p->_ld_alarm_config_dialog;
        QVERIFY(settings);
        QTRY_VERIFY_WITH_TIMEOUT(!settings->_status_lbl->text().isEmpty(), 3000);
        QCOMPARE(line, settings->_status_lbl->text());
        settings->close();
        // The counter's answer adds no message of its own.
        d->_status_lbl->clear();
        a.device.set_input(AI_LOADCELL_ALARM_COUNTER_ADDR, {7, 0});
        p->request_ai_alarm_counter_refresh();
        QTRY_COMPARE_WITH_TIMEOUT(d->counter_lbl_value->text(), QStringLiteral("7"), 3000);
        QCOMPARE(d->_status_lbl->text(), QString());
        // The latched state refused, the counter answered: the line names
        // the refusal, and the counter's answer leaves it there.
        a.device.set_refusal([](int fc, int address) { return fc == FC_DI && address == DI_LOADCELL_ALARM_LATCHED_ADDR ? 2 : 0; });
        a.device.set_input(AI_LOADCELL_ALARM_COUNTER_ADDR, {5, 0});
        d->read_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(d->counter_lbl_value->text(), QStringLiteral("5"), 3000);
        QCOMPARE(d->status_lbl_value->text(), QStringLiteral("--"));
        QVERIFY2(d->_status_lbl->text().contains(QStringLiteral("was refused")), qPrintable(d->_status_lbl->text()));
        a.device.set_refusal({});
        d->read_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(d->status_lbl_value->text(), QStringLiteral("LATCHED"), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(d->_status_lbl->text(), ld1_dialogs::read_ok_text(), 3000);
        a.device.set_input(AI_LOADCELL_ALARM_COUNTER_ADDR, {0, 0});
        a.log.take();
        d->_reset_btn->click();
        // The counter is read again after the reset coil. The Read's own
        // counter read may still be on its way before it, so the wait is for
        // the read that follows the reset, not for the first 0 shown.
        QList<QPair<int, int>> seen;
        const auto read_after_reset = [&] {
            seen += a.log.take();
            const int reset_at = seen.indexOf(qMakePair(FC_COIL, LOADCELL_ALARM_COUNTER_RESET_COIL_ADDR));
            return reset_at >= 0 && seen.indexOf(qMakePair(FC_IR, AI_LOADCELL_ALARM_COUNTER_ADDR), reset_at) > reset_at;
        };
        QTRY_VERIFY_WITH_TIMEOUT(read_after_reset(), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(d->counter_lbl_value->text(), QStringLiteral("0"), 3000);
        // Closed, it hears nothing; reopened, it reads again.
        d->close();
        a.device.set_input(AI_LOADCELL_ALARM_COUNTER_ADDR, {9, 0});
        p->request_ai_alarm_counter_refresh();
        QTest::qWait(300);
        QCOMPARE(d->counter_lbl_value->text(), QStringLiteral("0"));
        p->btn_alarm_status->click();
        QTRY_COMPARE_WITH_TIMEOUT(d->counter_lbl_value->text(), QStringLiteral("9"), 3000);
        QVERIFY(boxes.seen.isEmpty());
    }

    void peak_graph_shows_the_entry()
    {
        Boxes boxes;
        AttachedPanel a;
        QVERIFY(a.open(50, [](LoopbackDevice &dev) {
            dev.set_holding(LOADCELL_MODE_ADDR, {1});
            dev.set_input(AI_FORCE_BLOCK_ADDR, {0xFF9C, 0xFFFF, 1, 0, 0, 0, 37, 120});
        }));
        Ch1ldPanel *p = a.panel.get();
        p->btn_peak_graph->click();
        PeakGraphDialog1ld *d = p->_peak_graph_dialog;
        QVERIFY(d && d->isVisible());
        QCOMPARE(d->table->rowCount(), 0);
        QVERIFY(!d->chart->entry());
        // The time-above-threshold column is 150 wide, the production count
        // takes the rest; the count-reset button is 220 wide.
        QCOMPARE(d->table->columnWidth(4), 150);
        QVERIFY(d->table->horizontalHeader()->stretchLastSection());
        QCOMPARE(d->reset_count_btn->width(), 220);
        QTRY_VERIFY_WITH_TIMEOUT(p->_last_production_count.has_value(), 3000);
        a.device.set_input(AI_PRODUCTION_COUNT_ADDR, {2, 0});
        QTRY_COMPARE_WITH_TIMEOUT(d->table->rowCount(), 1, 3000);
        QCOMPARE(cell(d->table, 1), QStringLiteral("-100"));
        QCOMPARE(cell(d->table, 2), QStringLiteral("-90.0"));
        QCOMPARE(cell(d->table, 3), QStringLiteral("370"));
        QCOMPARE(cell(d->table, 4), QStringLiteral("1200"));
        QCOMPARE(cell(d->table, 5), QStringLiteral("2"));
        QVERIFY(d->chart->entry().has_value());
        QCOMPARE(d->chart->threshold(), 500.0);
        // Production-count reset from the dialog: coil 733, count 0 at once.
        a.log.take();
        QSignalSpy reset(d, &PeakGraphDialog1ld::reset_done);
        d->reset_count_btn->click();
        // Under way, both resets are inert; the outcome follows.
        QVERIFY(d->resetting() && !d->reset_peak_btn->isEnabled() && !d->reset_count_btn->isEnabled());
        QCOMPARE(d->reset_count_btn->text(), PeakGraphDialog1ld::resetting_text());
        QTRY_COMPARE_WITH_TIMEOUT(reset.count(), 1, 5000);
        QVERIFY(reset.first().first().toBool());
        QVERIFY(d->reset_peak_btn->isEnabled() && d->reset_count_btn->isEnabled());
        QCOMPARE(a.log.take(FC_COIL), QList<int>{PROD_COUNT_RESET_COIL_ADDR});
        QCOMPARE(cell(d->table, 5), QStringLiteral("0"));
        QCOMPARE(cell(d->table, 3), QStringLiteral("370"));
        // A refused peak reset shows a warning naming coil 733.
        a.device.set_refusal([](int fc, int) { return fc == FC_COIL ? 4 : 0; });
        d->reset_peak_btn->click();
        QTRY_COMPARE_WITH_TIMEOUT(boxes.count(BoxKind::Warning), 1, 5000);
        QVERIFY(boxes.seen[0].text.contains(QStringLiteral("733")));
        d->clear_btn->click();
        QCOMPARE(d->table->rowCount(), 0);
        QVERIFY(!p->_current_peak_entry && !p->_last_production_count);
    }

    void profile_points_data()
    {
        QTest::addColumn<PeakEntry>("entry");
        QTest::addColumn<double>("threshold");
        QTest::addColumn<double>("t_decay");
        const auto e = [](qint64 peak, double decay, qint64 tp, qint64 ta) { return PeakEntry{peak, decay, tp, ta, 0}; };
        QTest::newRow("half way") << e(1000, 750.0, 100, 300) << 500.0 << 200.0;
        QTest::newRow("peak on the threshold: rise counts as 1") << e(100, 99.5, 100, 300) << 100.0 << 200.0;
        QTest::newRow("no drop: decay on the peak") << e(1000, 1000.0, 100, 300) << 500.0 << 100.0;
        QTest::newRow("decay below threshold held at the end") << e(1000, 200.0, 100, 300) << 500.0 << 300.0;
        QTest::newRow("decay above the peak held at the peak") << e(1000, 1200.0, 100, 300) << 500.0 << 100.0;
        QTest::newRow("all times 0") << e(1000, 900.0, 0, 0) << 0.0 << 0.0;
    }
    void profile_points()
    {
        QFETCH(PeakEntry, entry);
        QFETCH(double, threshold);
        QFETCH(double, t_decay);
        const auto pts = peak_profile_points(entry, threshold);
        QCOMPARE(pts[0], QPointF(0, threshold));
        QCOMPARE(pts[1], QPointF(entry.peak_time_ms, entry.peak_value));
        QCOMPARE(pts[2], QPointF(t_decay, entry.decay_value));
        QCOMPARE(pts[3], QPointF(entry.time_above_threshold_ms, threshold));
    }

    void peak_entry_decay()
    {
        QCOMPARE(make_peak_entry({2000, 1, 37, 120}, 250), (PeakEntry{2000, 1500.0, 370, 1200, 1}));
        QCOMPARE(make_peak_entry({2000, 1, 0, 0}, 1000).decay_value, 0.0);
        QCOMPARE(make_peak_entry({2000, 1, 0, 0}, 0).decay_value, 2000.0);
    }
};

QTEST_MAIN(TestLoadcellDialogs)
#include "test_loadcell_dialogs.moc"
