// The 4AO's calibration, master-mode and data type dialogs against a
// loopback module: the calculators with this module's full scale, writing
// all four channels through a calculator (every row checked first), the
// master-mode block, and the data type switch. The float texts and entry
// validators the dialogs share with the 2AO are tested as tables there.

#include "float_words.h"
#include "loopback_device.h"
#include "recorded_boxes.h"

#include "core/word_convert.h"
#include "modbus/link_description.h"
#include "panels/analog_out/panel_4ao.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <mutex>

using namespace orlune;
using namespace orlune::ao4;
using orlune::test::float_words;
using orlune::test::LoopbackDevice;
using Boxes = orlune::test::RecordedBoxes;

namespace {

// Drives the 4AO panel's real dialogs and compares two things: what they show, and which write
// requests and register contents reach a loopback device. Tests that need the bus build a fresh
// Rig, which fills the holding registers, connects a client and attaches the panel, so registers
// and request log start the same each time. Bus work finishes after the click that starts it, so a
// test waits for access_under_way() to turn false before it looks at the log, the registers or the
// status label.
constexpr int UNIT = 6;
constexpr int FC_WRITE_ONE = 6, FC_WRITE_MANY = 16;

// The test tells a failure from the status label's style sheet alone, so if the dialogs' failure
// colour changes, this text must change with it.
bool shows_failure(const QLabel *status) { return status->styleSheet().contains(QStringLiteral("#c62828")); }

struct Rig {
    // First, so they outlive the device: the device's hook writes to them
    // until the device goes, and the panel may still poll while it closes.
    std::mutex lock;
    QList<QPair<int, int>> writes;  // (function code, protocol address)
    LoopbackDevice dev{LoopbackDevice::Framing::Tcp, UNIT};
    ModbusClientPtr client;
    // Declared last, so it is destroyed first, while the client and the device it polls still
    // exist.
    AO4Panel panel;

    // Registers and hook are in place before the panel is attached, so its first reads find these
    // values. The long default poll interval keeps timed polls largely out of the short tests.
    bool open(int poll_ms = 5000)
    {
        if (!dev.start())
            return false;
        dev.set_holding(0, {4000, 8000, 12000, 16000});
        dev.set_holding(900, {1, 2, 3, 4});
        dev.set_holding(920, float_words({1.0, 1.0, 0.5, 2.0}));
        dev.set_holding(990, {0, 2, 100, 5});
        // Only the two write function codes are logged. Polls and dialog reads also pass through
        // here and would otherwise mix into the exact lists the tests compare.
        dev.set_request_hook([this](int fc, int address) {
            if (fc != FC_WRITE_ONE && fc != FC_WRITE_MANY)
                return;
            std::lock_guard<std::mutex> g(lock);
            writes.append({fc, address});
        });
        client = make_modbus_client(dev.link(0.3));
        if (!client->connect())
            return false;
        panel.attach_client(client, UNIT, QStringLiteral("tcp"), poll_ms);
        return true;
    }
    // Returns the log and empties it in one locked step. Called before an action it discards what
    // came earlier; called after, it yields just the writes made since.
    QList<QPair<int, int>> take_writes()
    {
        std::lock_guard<std::mutex> g(lock);
        return std::exchange(writes, {});
    }
    AO4CalibrationConfigDialog *calibration()
    {
        panel.btn_calibration->click();
        // What it reads as it opens is shown before the test goes on.
        QTest::qWaitFor([this] { return !panel._calibration_dialog || !panel._calibration_dialog->access_under_way(); },
                        5000);
        return qobject_cast<AO4CalibrationConfigDialog *>(panel._calibration_dialog.data());
    }
};

} // namespace

class TestPanel4aoDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void gain_calculators_data()
    {
        QTest::addColumn<bool>("from_range");
        QTest::addColumn<QStringList>("inputs");  // offset, eng  |  out min, out max, eng min, eng max
        QTest::addColumn<QString>("gain");        // empty: refused
        QTest::addColumn<QString>("offset");
        QTest::addColumn<QString>("said");        // part of the status text
        // Full scale is 20000 counts for 20 mA: 100 / (20000 - 4000) = 0.00625.
        QTest::newRow("defaults") << false << QStringList{"4000", "100"} << "0.00625000" << "" << "";
        // The span 20000 - 20000 is zero, so no gain exists and the division must be refused.
        QTest::newRow("offset at full scale") << false << QStringList{"20000", "100"} << "" << "" << "20000";
        // Beyond full scale the span is negative but still usable: 100 / (20000 - 25000) = -0.02.
        QTest::newRow("offset beyond full scale") << false << QStringList{"25000", "100"} << "-0.02000000" << "" << "";
        // 4 to 20 mA is 16000 counts, so the gain is 100 / 16000 = 0.00625 and the offset 4000 - 0
        // / 0.00625 = 4000.
        QTest::newRow("4-20 mA for 0-100") << true << QStringList{"4", "20", "0", "100"} << "0.00625000" << "4000" << "";
        // The gain alone would be fine, but the offset is 4000 - 1000 / 0.00625 = -156000, which
        // the offset register cannot hold. Both results stay blank and the status names the
        // number.
        QTest::newRow("4-20 mA for 1000-1100") << true << QStringList{"4", "20", "1000", "1100"} << "" << ""
                                                << "-156000";
        QTest::newRow("above 20 mA") << true << QStringList{"4", "20.001", "0", "100"} << "" << "" << "20";
    }
    void gain_calculators()
    {
        QFETCH(bool, from_range);
        QFETCH(QStringList, inputs);
        QFETCH(QString, gain);
        QFETCH(QString, offset);
        QFETCH(QString, said);
        AO4Panel panel;  // the calculators need no link
        Boxes boxes;
        AO4CalibrationConfigDialog dlg(&panel);
        QCOMPARE(dlg._offset_edits.size(), 4);
        QCOMPARE(dlg._calc_offset_edit->text(), QStringLiteral("4000"));
        if (from_range) {
            dlg._mm_out_min_edit->setText(inputs[0]);
            dlg._mm_out_max_edit->setText(inputs[1]);
            dlg._mm_eng_min_edit->setText(inputs[2]);
            dlg._mm_eng_max_edit->setText(inputs[3]);
            dlg._calculate_gain_minmax();
            QCOMPARE(dlg._mm_gain_result->text(), gain);
            QCOMPARE(dlg._mm_offset_result->text(), offset);
        } else {
            dlg._calc_offset_edit->setText(inputs[0]);
            dlg._calc_engineering_edit->setText(inputs[1]);
            dlg._calculate_gain();
            QCOMPARE(dlg._calc_gain_result->text(), gain);
        }
        QCOMPARE(shows_failure(dlg._status_lbl), gain.isEmpty());
        QVERIFY2(dlg._status_lbl->text().contains(said), qPrintable(dlg._status_lbl->text()));
        QCOMPARE(boxes.seen.size(), 0);
    }

    void a_calculator_applied_to_all_writes_every_channel_in_order()
    {
        Boxes boxes;
        Rig r;
        QVERIFY(r.open());
        AO4CalibrationConfigDialog *dlg = r.calibration();
        QVERIFY(dlg);
        // The fourth gain comes from the last word pair, 926 and 927, so this shows the opening
        // read got to the end of the block.
        QCOMPARE(dlg->_gain_edits[3]->text(), QStringLiteral("2.00000000"));
        r.take_writes();
        dlg->_apply_combo2->setCurrentIndex(4);  // all outputs
        // The two calculators' target lists follow each other; -1 is the data value for all
        // outputs.
        QCOMPARE(dlg->_apply_combo->currentData().toInt(), -1);
        dlg->_set_gain_minmax();  // 4-20 mA for 0-100
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        // All offsets go first, one register each, then the gains. Each gain is a two-word float
        // sent in a single request, so its halves arrive together.
        QCOMPARE(r.take_writes(), (QList<QPair<int, int>>{{FC_WRITE_ONE, 900}, {FC_WRITE_ONE, 901},
                                                          {FC_WRITE_ONE, 902}, {FC_WRITE_ONE, 903},
                                                          {FC_WRITE_MANY, 920}, {FC_WRITE_MANY, 922},
                                                          {FC_WRITE_MANY, 924}, {FC_WRITE_MANY, 926}}));
        QCOMPARE(r.dev.holding(900, 4), (QVector<quint16>{4000, 4000, 4000, 4000}));
        QCOMPARE(r.dev.holding(920, 8), float_words({0.00625, 0.00625, 0.00625, 0.00625}));
        QVERIFY(!shows_failure(dlg->_status_lbl));
        // Read again shortly after a good write.
        r.dev.set_holding(903, {77});
        // The write left 4000 in this register, so 77 can reach the edit only through a new read.
        QTRY_COMPARE_WITH_TIMEOUT(dlg->_offset_edits[3]->text(), QStringLiteral("77"), 2000);
        QVERIFY(r.panel.poll_timer->isActive() && !r.panel._polling_paused);
        QCOMPARE(boxes.seen.size(), 0);
    }

    void a_bad_row_stops_the_write_of_all_channels_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("offset");
        QTest::addColumn<QString>("gain");
        QTest::addColumn<QString>("said");
        // 32768 is one more than a signed 16-bit register can hold. Rows count from 0 here and
        // outputs from 1 in the message. The bad row is never the first, so a write that checked
        // each row only as it reached it would already have sent something.
        QTest::newRow("third offset 32768") << 2 << "32768" << "1" << "Output 3: the offset must lie";
        QTest::newRow("third gain zero") << 2 << "0" << "0.00000000" << "Output 3: the gain must not be zero";
        QTest::newRow("fourth offset not a number") << 3 << "x" << "1" << "Output 4: the offset must be a whole";
    }
    void a_bad_row_stops_the_write_of_all_channels()
    {
        QFETCH(int, row);
        QFETCH(QString, offset);
        QFETCH(QString, gain);
        QFETCH(QString, said);
        Boxes boxes;
        Rig r;
        QVERIFY(r.open());
        AO4CalibrationConfigDialog *dlg = r.calibration();
        QVERIFY(dlg);
        const auto before = r.dev.holding(900, 4) + r.dev.holding(920, 8);
        r.take_writes();
        dlg->_offset_edits[row]->setText(offset);
        dlg->_gain_edits[row]->setText(gain);
        dlg->_write_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        // The log is checked as well as the registers, because rewriting a value already stored
        // would leave the registers looking untouched.
        QCOMPARE(r.take_writes().size(), 0);
        QCOMPARE(r.dev.holding(900, 4) + r.dev.holding(920, 8), before);
        QVERIFY2(dlg->_status_lbl->text().startsWith(said), qPrintable(dlg->_status_lbl->text()));
        QVERIFY(shows_failure(dlg->_status_lbl));
    }

    void master_mode_is_read_and_written()
    {
        Boxes boxes;
        Rig r;
        QVERIFY(r.open());
        r.panel.btn_master_mode->click();
        auto *dlg = qobject_cast<AO4MasterModeConfigDialog *>(r.panel._master_mode_dialog.data());
        QVERIFY(dlg && dlg->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        QCOMPARE(dlg->channel_count_combo->count(), 4);
        QCOMPARE(dlg->data_type_combo->currentData().toInt(), 2);
        QCOMPARE(dlg->start_address_edit->text(), QStringLiteral("100"));
        // A stored count no item carries shows no item: it is not known, and
        // a Write sends nothing until the user chooses one.
        QCOMPARE(dlg->channel_count_combo->currentIndex(), -1);
        r.take_writes();
        dlg->btn_write->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        QCOMPARE(r.take_writes().size(), 0);
        QVERIFY2(dlg->_status_lbl->text().contains(QStringLiteral("channel count")), qPrintable(dlg->_status_lbl->text()));
        dlg->channel_count_combo->setCurrentIndex(3);
        // Qt emits activated only for a user's choice, not for setCurrentIndex, so the signal is
        // raised by hand to make this count as one.
        Q_EMIT dlg->channel_count_combo->activated(3);

        // A register holds at most 65535, so 70000 must stop the whole block; 65535 below is the
        // highest address accepted.
        dlg->start_address_edit->setText(QStringLiteral("70000"));
        dlg->btn_write->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        QCOMPARE(r.take_writes().size(), 0);
        QVERIFY(shows_failure(dlg->_status_lbl));
        QCOMPARE(r.dev.holding(990, 4), (QVector<quint16>{0, 2, 100, 5}));

        dlg->start_address_edit->setText(QStringLiteral("65535"));
        dlg->btn_write->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        QCOMPARE(r.take_writes(), (QList<QPair<int, int>>{{FC_WRITE_ONE, 990}, {FC_WRITE_ONE, 991},
                                                          {FC_WRITE_ONE, 992}, {FC_WRITE_ONE, 993}}));
        // Index 3 stands for four channels, so the last register goes from 5 to 4. The first two
        // are sent again with the values read from them.
        QCOMPARE(r.dev.holding(990, 4), (QVector<quint16>{0, 2, 65535, 4}));
        QVERIFY(!shows_failure(dlg->_status_lbl));
        QVERIFY(r.panel.poll_timer->isActive());
        QCOMPARE(boxes.seen.size(), 0);
    }

    void the_data_type_changes_only_when_applied()
    {
        Boxes boxes;
        Rig r;
        QVERIFY(r.open());
        // A poll still running from the attach is let finish before the spies start, so that the
        // counts below belong to the dialog.
        QTRY_VERIFY_WITH_TIMEOUT(!r.panel.poll_in_flight(), 3000);
        QSignalSpy sent(&r.panel, &AnalogOutputPanel::_sig_set_float_mode);
        QSignalSpy polls(&r.panel, &PanelStatusBase::_sig_poll);
        // The click returns only once the dialog is closed, so the steps inside it are queued
        // first and run from the dialog's own event loop.
        QTimer::singleShot(0, &r.panel, [&r] {
            auto *d = r.panel.findChild<AO4DataTypeDialog *>();
            QVERIFY(d);
            QVERIFY(d->rb_int->isChecked());
            d->rb_float->setChecked(true);
            // Float is selected but the dialog is dismissed: the choice must leave mode, captions
            // and worker alone.
            d->reject();
        });
        r.panel.btn_data_type->click();
        QVERIFY(!r.panel.is_float_mode);
        QVERIFY(r.panel.ao_widgets[3].caption_label->text().contains(QStringLiteral("40004")));
        QCOMPARE(sent.count(), 0);
        QCOMPARE(polls.count(), 0);

        QTimer::singleShot(0, &r.panel, [&r] {
            auto *d = r.panel.findChild<AO4DataTypeDialog *>();
            QVERIFY(d);
            d->rb_float->setChecked(true);
            d->_apply();
        });
        r.panel.btn_data_type->click();
        QVERIFY(r.panel.is_float_mode);
        // A float takes two registers, so the fourth output's caption now names a pair instead of
        // the single 40004.
        QVERIFY(r.panel.ao_widgets[3].caption_label->text().contains(QStringLiteral("40027-40028")));
        QCOMPARE(sent.count(), 1);
        QCOMPARE(sent[0][0].toBool(), true);
        // One poll is asked for at once, so the new type's values need not wait for the 5 s timer.
        QCOMPARE(polls.count(), 1);
    }
};

// Widgets need a full QApplication, which this main creates. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestPanel4aoDialogs)
#include "test_panel_4ao_dialogs.moc"
