// The 2AO output panel end to end against a loopback device that answers
// like the two-channel analog output module: scan, set-points in both
// forms written and read back, the data type switch, entry checks, link
// loss, the configuration accessors with polling paused around them, and the
// communication settings.

#include "await_access.h"
#include "float_words.h"
#include "loopback_device.h"
#include "recorded_boxes.h"
#include "widget_texts.h"
#include "window_fixture.h"

#include "panels/common/class_com_mgr.h"
#include "app/main_window.h"
#include "core/word_convert.h"
#include "modbus/link_description.h"
#include "panels/analog_out/panel_2ao.h"
#include "panels/analog_out/panel_2ao_dialogs.h"

#include <QComboBox>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <mutex>

using namespace orlune;
using namespace orlune::ao2;
using orlune::test::float_words;
using orlune::test::LoopbackDevice;
using orlune::test::texts;
using Boxes = orlune::test::RecordedBoxes;

namespace {

// Shared by the loopback device, each attach and the first communication register, so the dialog
// test can expect the panel's own unit back from the module.
constexpr int UNIT = 3;
// Protocol addresses of the module's registers.
constexpr int INT_SP = 0, FLOAT_SP = 20, OFFSETS = 900, GAINS = 920, MASTER = 990;

double float_at(const LoopbackDevice &d, int address)
{
    const auto w = d.holding(address, 2);
    return float_from_words(w[0], w[1]);
}

// Sets the starting state the tests compare against, so a changed number here has to be followed
// in their expected values. Rig calls it before the client connects, and the window tests hand it
// to ConnectedWindow::open.
void load_2ao(LoopbackDevice &d)
{
    d.write_identification(QStringLiteral("2AO test module"), MODULE_UID, 1, 2, 3);
    d.set_holding(INT_SP, {4000, 12000});
    // Both values are exact in single precision, so the labels can be expected as 4.00000000 and
    // 12.25000000 to the last digit.
    d.set_holding(FLOAT_SP, float_words({4.0, 12.25}));
    // Offsets are signed 16-bit numbers: 0xFFFF is read back as -1.
    d.set_holding(OFFSETS, {0xFFFF, 5});
    // 0.995 has no exact single precision form, so the gain read back equals 0.995f widened to
    // double and not the double 0.995.
    d.set_holding(GAINS, float_words({1.0, 0.995}));
    // In order: register type, data type, start address and channel count, as the master mode read
    // takes them apart.
    d.set_holding(MASTER, {0, 2, 100, 2});
    // Registers 100 to 106. The dialog shows 100 as the address, 101 and 102 as the baud and
    // parity indexes, 104 as the poll interval and 105 as the watchdog interval. Register 106
    // stays 1 when the watchdog interval is written.
    d.set_holding(100, {UNIT, 11, 2, 1, 50, 300, 1});
}

// A panel attached straight to a loopback device (no main window).
struct Rig {
    LoopbackDevice dev{LoopbackDevice::Framing::Tcp, UNIT};
    ModbusClientPtr client;
    AO2Panel panel;

    // Fills the device before connecting, so that the first poll already finds the expected
    // values. The short default interval lets a test watch polls arrive; tests that must not be
    // disturbed pass 5000, which is longer than their 3000 ms waits. Returns false when the device
    // or the link does not come up, for the caller's QVERIFY.
    bool open(int poll_ms = 40)
    {
        if (!dev.start())
            return false;
        load_2ao(dev);
        client = make_modbus_client(dev.link(0.3));
        if (!client->connect())
            return false;
        panel.resize(900, 520);
        // The focus tests need a shown window: an entry in a hidden one cannot become the focus
        // widget of an active window.
        panel.show();
        panel.attach_client(client, UNIT, QStringLiteral("tcp"), poll_ms);
        return true;
    }
    // Takes the labels and not the entries, because an entry can hold text the user typed while
    // the label goes on showing the module's value.
    QStringList readbacks() const
    {
        return {panel.ao_widgets[0].readback_label->text(), panel.ao_widgets[1].readback_label->text()};
    }
    QStringList states() const
    {
        return {panel.ao_widgets[0].state_label->text(), panel.ao_widgets[1].state_label->text()};
    }
    QLineEdit *edit(int ch) const { return panel.ao_widgets[ch].setpoint_edit; }
    // Drives the data type dialog from outside. The click does not return until the dialog closes,
    // so the step that picks a button and applies it must be queued before the click; it then runs
    // in the dialog's own event loop. Callers can rely on the choice having been made when this
    // returns.
    void choose_data_type(bool use_float)
    {
        QTimer::singleShot(0, &panel, [this, use_float] {
            auto *d = panel.findChild<AO2DataTypeDialog *>();
            QVERIFY(d);
            (use_float ? d->rb_float : d->rb_int)->setChecked(true);
            d->_apply();
        });
        panel.btn_data_type->click();
    }
};

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// supplies rows, and the slot of the same name without the ending runs once per row. Most tests
// create Boxes before the panel, so it is still recording while the panel is torn down.
class TestPanel2ao : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    // Runs before the tests; if it fails, Qt Test does not run them.
    void initTestCase() { QVERIFY(_home.activate()); }

    void a_new_panel_is_idle_and_in_integer_form()
    {
        Boxes boxes;
        AO2Panel panel;
        QCOMPARE(panel.module_uid(), 11);
        QVERIFY(!panel.connected && !panel.client && !panel.worker());
        QVERIFY(!panel.poll_timer->isActive() && !panel._addr_timer->isActive());
        QCOMPARE(panel._current_baud_index, 9);
        QCOMPARE(panel.ao_widgets.size(), 2);
        for (int i = 0; i < 2; ++i) {
            // The map leads from an entry back to its channel, so a focus or key event that knows
            // just the widget can find its output.
            QCOMPARE(panel._edit_to_channel.value(panel.ao_widgets[i].setpoint_edit), i);
            QVERIFY(panel.ao_widgets[i].caption_label->text().contains(QString::number(40001 + i)));
            QVERIFY(qobject_cast<const QIntValidator *>(panel.ao_widgets[i].setpoint_edit->validator()));
            // Without a focus policy, a click on Write leaves the focus in the entry, so the click
            // does not end the user's editing there.
            QCOMPARE(panel.ao_widgets[i].write_button->focusPolicy(), Qt::NoFocus);
        }
        // Every dialog that talks to the module only warns without a link.
        for (QPushButton *b : {panel.btn_calibration, panel.btn_master_mode, panel.btn_comm,
                               panel.ao_widgets[0].write_button})
            b->click();
        QCOMPARE(boxes.count(BoxKind::Warning), 4);
        QVERIFY(!panel._calibration_dialog && !panel._master_mode_dialog && !panel._baud_parity_dialog());

        // The data type needs no link: captions and validators follow at once.
        QSignalSpy sent(&panel, &AO2Panel::_sig_set_float_mode);
        // Queued before the click for the same reason as in Rig::choose_data_type: the click
        // blocks until the dialog is closed.
        QTimer::singleShot(0, &panel, [&panel] {
            auto *d = panel.findChild<AO2DataTypeDialog *>();
            QVERIFY(d && d->rb_int->isChecked());
            d->rb_float->setChecked(true);
            d->_apply();
        });
        panel.btn_data_type->click();
        QVERIFY(panel.is_float_mode);
        // No worker exists yet, so the choice is kept in the panel and no signal goes out for it.
        QCOMPARE(sent.count(), 0);
        QVERIFY(panel.ao_widgets[1].caption_label->text().contains(QStringLiteral("40023-40024")));
        QVERIFY(qobject_cast<const ao2::FixedFloatValidator *>(panel.ao_widgets[1].setpoint_edit->validator()));
    }

    void scanning_the_module_opens_the_panel_and_shows_its_setpoints()
    {
        Boxes boxes;
        orlune::test::ConnectedWindow c(UNIT);
        QVERIFY(c.open(load_2ao));
        AO2Panel *panel = c.scan_as<AO2Panel>();
        QVERIFY(panel);
        QCOMPARE(c.window->stack->currentWidget(), panel);
        QCOMPARE(panel->unit_id, UNIT);
        // Waits on output 2 alone; the checks below do not wait and count on the same poll having
        // filled the rest of the panel.
        QTRY_COMPARE_WITH_TIMEOUT(panel->ao_widgets[1].readback_label->text(), QStringLiteral("12000"), 3000);
        QCOMPARE(panel->ao_widgets[0].setpoint_edit->text(), QStringLiteral("4000"));
        QCOMPARE(panel->ao_widgets[0].state_label->text(), AO2Panel::state_good_text());
        QVERIFY(panel->title_label->styleSheet().contains(theme().TITLE_BG_ONLINE));
        QCOMPARE(boxes.seen.size(), 0);
    }

    void setpoints_are_written_and_read_back_in_both_forms_data()
    {
        QTest::addColumn<bool>("use_float");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        // The blanks around the number must be dropped before it is converted. 20000 is also the
        // highest integer accepted, since 20001 is refused as out of range.
        QTest::newRow("integer, output 1") << false << 0 << QStringLiteral(" 20000 ") << QStringLiteral("20000");
        QTest::newRow("integer, output 2, zero") << false << 1 << QStringLiteral("0") << QStringLiteral("0");
        QTest::newRow("float, output 2") << true << 1 << QStringLiteral("12.5") << QStringLiteral("12.50000000");
        // The nearest single to 0.1 is about 0.1000000015, which shows as 0.10000000 with eight
        // decimals.
        QTest::newRow("float, output 1, rounded to single") << true << 0 << QStringLiteral("0.1")
                                                            << QStringLiteral("0.10000000");
    }
    // Follows one set-point from the key press to the module and back: focus marks the channel as
    // edited, Return sends the write and pauses polling, the answer updates the label and resumes
    // polling, and later polls take over again.
    void setpoints_are_written_and_read_back_in_both_forms()
    {
        QFETCH(bool, use_float);
        QFETCH(int, channel);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        Boxes boxes;
        Rig r;
        QVERIFY(r.open());
        QTRY_COMPARE_WITH_TIMEOUT(r.readbacks(), (QStringList{"4000", "12000"}), 3000);
        if (use_float) {
            // The labels change only when a poll in the new form has been answered, hence the wait
            // after the switch.
            r.choose_data_type(true);
            QTRY_COMPARE_WITH_TIMEOUT(r.readbacks(), (QStringList{"4.00000000", "12.25000000"}), 3000);
            QVERIFY(r.panel.ao_widgets[0].caption_label->text().contains(QStringLiteral("40021-40022")));
        }
        QSignalSpy sent(&r.panel, &AO2Panel::_sig_write);
        r.panel.activateWindow();
        // Focus events reach the entry only in an active window, so setting the focus before this
        // wait could leave _editing empty.
        QVERIFY(QTest::qWaitForWindowActive(&r.panel));
        r.edit(channel)->setFocus(Qt::MouseFocusReason);
        QVERIFY(r.panel._editing.contains(channel));
        r.edit(channel)->setText(typed);
        QTest::keyClick(r.edit(channel), Qt::Key_Return);
        QCOMPARE(sent.count(), 1);
        // The write is marked pending and polling paused within the key press itself. No event
        // loop runs between the key press and these checks, so the answer cannot have been handled
        // yet.
        QVERIFY(r.panel._write_pending.contains(channel));
        QVERIFY(r.panel._polling_paused && !r.panel.poll_timer->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(r.panel._write_pending.isEmpty(), 3000);
        QVERIFY(!r.panel._polling_paused && r.panel.poll_timer->isActive());
        // Not waited for: the label must already show the value when the channel leaves
        // _write_pending, with no help from a poll.
        QCOMPARE(r.readbacks()[channel], shown);
        // The expected text is narrowed to float first, because that is all the two registers can
        // hold. Output 2 is read at 20 + 2 * 1 = 22.
        if (use_float)
            QCOMPARE(float_at(r.dev, FLOAT_SP + 2 * channel), static_cast<double>(static_cast<float>(shown.toDouble())));
        else
            QCOMPARE(r.dev.holding(INT_SP + channel, 1).value(0), quint16(shown.toInt()));
        // The next polls keep showing what the module holds.
        r.dev.set_holding(INT_SP, {111, 222});
        // Both forms are filled whichever row runs, so a panel polling the wrong registers would
        // show the other pair and fail.
        r.dev.set_holding(FLOAT_SP, float_words({1.5, 2.5}));
        const QStringList polled = use_float ? QStringList{"1.50000000", "2.50000000"} : QStringList{"111", "222"};
        QTRY_COMPARE_WITH_TIMEOUT(r.readbacks(), polled, 3000);
        QCOMPARE(boxes.seen.size(), 0);
    }

    void the_data_type_changes_only_when_applied()
    {
        Boxes boxes;
        Rig r;
        QVERIFY(r.open(5000));
        // Lets the poll started by attaching finish before the spies exist; with the next one 5000
        // ms away, each poll counted below was asked for by the dialog.
        QTRY_VERIFY_WITH_TIMEOUT(!r.panel.poll_in_flight(), 3000);
        QSignalSpy sent(&r.panel, &AO2Panel::_sig_set_float_mode);
        QSignalSpy polls(&r.panel, &PanelStatusBase::_sig_poll);
        QTimer::singleShot(0, &r.panel, [&r] {
            auto *d = r.panel.findChild<AO2DataTypeDialog *>();
            QVERIFY(d);
            d->rb_float->setChecked(true);
            // The Cancel button is found by its text, after the other type has been selected, so a
            // choice that took effect without Apply would show in is_float_mode.
            for (auto *b : d->findChildren<QPushButton *>())
                if (b->text() == QStringLiteral("Cancel"))
                    b->click();
        });
        r.panel.btn_data_type->click();
        QVERIFY(!r.panel.is_float_mode);
        QCOMPARE(sent.count(), 0);
        QCOMPARE(polls.count(), 0);
        // Applying the same type still re-sends it and asks for a poll.
        r.choose_data_type(false);
        QCOMPARE(sent.count(), 1);
        QCOMPARE(sent[0][0].toBool(), false);
        QCOMPARE(polls.count(), 1);
    }

    void bad_entries_are_refused_before_anything_is_sent_data()
    {
        QTest::addColumn<bool>("use_float");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("box_title");  // empty: refused silently
        QTest::newRow("above range") << false << QStringLiteral("20001") << QStringLiteral("Set-point out of range");
        QTest::newRow("negative") << false << QStringLiteral("-1") << QStringLiteral("Set-point out of range");
        // Not a whole number at all, so it gets a different title from a whole number outside the
        // range.
        QTest::newRow("fraction in integer form") << false << QStringLiteral("12.5") << QStringLiteral("Invalid set-point");
        QTest::newRow("empty") << false << QStringLiteral("   ") << QString();
        // This is 1e40. A double holds it, but the largest single is about 3.4e38, so it would
        // become infinite in the registers.
        QTest::newRow("float too large for single") << true << QStringLiteral("1") + QString(40, QLatin1Char('0'))
                                                     << QStringLiteral("Invalid set-point");
    }
    void bad_entries_are_refused_before_anything_is_sent()
    {
        QFETCH(bool, use_float);
        QFETCH(QString, typed);
        QFETCH(QString, box_title);
        Rig r;
        QVERIFY(r.open(5000));  // no poll of its own during the test
        if (use_float)
            r.choose_data_type(true);
        // Created after the data type switch, so that the box counts below belong to the entry
        // alone.
        Boxes boxes;
        QSignalSpy sent(&r.panel, &AO2Panel::_sig_write);
        // setText does not ask the validator, so text that could not be typed still reaches the
        // panel's own check behind Write.
        r.edit(0)->setText(typed);
        r.panel.ao_widgets[0].write_button->click();
        QCOMPARE(sent.count(), 0);
        // A refused entry must not leave polling paused: with no write under way, no answer would
        // come to resume it.
        QVERIFY(r.panel._write_pending.isEmpty() && !r.panel._polling_paused);
        if (box_title.isEmpty()) {
            QCOMPARE(boxes.seen.size(), 0);
        } else {
            QCOMPARE(boxes.seen.size(), 1);
            QCOMPARE(boxes.seen[0].kind, BoxKind::Warning);
            QCOMPARE(boxes.seen[0].title, box_title);
        }
    }

    // A set-point typed into an entry stays there through the polls, the
    // focus in the entry or elsewhere, while the read-back label beside it
    // shows the module's value; Write sends it. Written, emptied or dropped
    // with Escape, the entry follows the polls again. A change of module
    // empties it: the value was typed for the module the panel let go of.
    void a_typed_set_point_stays_until_written_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("written") << QStringLiteral("written");
        QTest::newRow("Escape") << QStringLiteral("Escape");
        QTest::newRow("emptied") << QStringLiteral("emptied");
        QTest::newRow("another module") << QStringLiteral("another module");
    }
    // Checks the typed text against three separate polls, with the focus in its entry, in the
    // other entry and outside both. Each time the device gets a new value and the label is waited
    // for first; without that proof that a poll arrived, finding the entry unchanged would mean
    // nothing.
    void a_typed_set_point_stays_until_written()
    {
        QFETCH(QString, end);
        Boxes boxes;
        Rig r;
        QVERIFY(r.open());
        QTRY_COMPARE_WITH_TIMEOUT(r.edit(0)->text(), QStringLiteral("4000"), 3000);
        r.panel.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&r.panel));
        r.edit(0)->setFocus(Qt::MouseFocusReason);
        r.edit(0)->selectAll();
        // Real key events, since Qt reports typing as an edit by the user but not a text set by
        // the program.
        QTest::keyClicks(r.edit(0), QStringLiteral("15000"));
        r.dev.set_holding(INT_SP, {5000, 6000});
        QTRY_COMPARE_WITH_TIMEOUT(r.readbacks(), (QStringList{"5000", "6000"}), 3000);
        QCOMPARE(r.edit(0)->text(), QStringLiteral("15000"));
        QCOMPARE(r.edit(1)->text(), QStringLiteral("6000"));
        // Clicked into the other output's entry: the typed value stays
        // through the polls that follow.
        r.edit(1)->setFocus(Qt::MouseFocusReason);
        // The channel is no longer being edited, so from here on it is the typed text itself, and
        // not the focus, that has to keep the polls off.
        QVERIFY(!r.panel._editing.contains(0));
        r.dev.set_holding(INT_SP, {5100});
        QTRY_COMPARE_WITH_TIMEOUT(r.readbacks()[0], QStringLiteral("5100"), 3000);
        QCOMPARE(r.edit(0)->text(), QStringLiteral("15000"));
        // Out of the entries altogether, the same.
        r.panel.btn_data_type->setFocus(Qt::TabFocusReason);
        r.dev.set_holding(INT_SP, {5200});
        QTRY_COMPARE_WITH_TIMEOUT(r.readbacks()[0], QStringLiteral("5200"), 3000);
        QCOMPARE(r.edit(0)->text(), QStringLiteral("15000"));
        QCOMPARE(r.states()[0], AnalogOutputPanel::state_good_text());

        if (end == QLatin1String("written")) {
            r.panel.ao_widgets[0].write_button->click();
            QTRY_COMPARE_WITH_TIMEOUT(r.dev.holding(INT_SP, 1).value(0), quint16(15000), 3000);
            QTRY_VERIFY_WITH_TIMEOUT(r.panel._write_pending.isEmpty(), 3000);
            QCOMPARE(r.readbacks()[0], QStringLiteral("15000"));
        } else if (end == QLatin1String("Escape")) {
            r.edit(0)->setFocus(Qt::MouseFocusReason);
            QTest::keyClick(r.edit(0), Qt::Key_Escape);
            // The module's value at once, not at the next poll.
            QCOMPARE(r.edit(0)->text(), QStringLiteral("5200"));
        } else if (end == QLatin1String("emptied")) {
            r.edit(0)->setFocus(Qt::MouseFocusReason);
            r.edit(0)->selectAll();
            QTest::keyClick(r.edit(0), Qt::Key_Backspace);
            QCOMPARE(r.edit(0)->text(), QString());
            // The focus alone also keeps polls out of an entry, so it has to leave before the
            // emptied entry can be filled again.
            r.panel.btn_data_type->setFocus(Qt::TabFocusReason);
        } else {
            // Detaching must drop 15000 at once. The click on Write comes straight after the new
            // attach, before any poll answer can be handled, so the entry is still empty. Had the
            // old text survived, the module would hold 15000 instead of 5300.
            r.panel.detach_client();
            QCOMPARE(r.edit(0)->text(), QString());
            // Write sends nothing from an empty entry.
            r.dev.set_holding(INT_SP, {5300});
            r.panel.attach_client(r.client, UNIT, QStringLiteral("tcp"), 40);
            r.panel.ao_widgets[0].write_button->click();
            QVERIFY(r.panel._write_pending.isEmpty());
            QTRY_COMPARE_WITH_TIMEOUT(r.edit(0)->text(), QStringLiteral("5300"), 3000);
            QCOMPARE(r.dev.holding(INT_SP, 1).value(0), quint16(5300));
        }
        // The entry is the polls' again, wherever the focus is.
        r.dev.set_holding(INT_SP, {8000});
        QTRY_COMPARE_WITH_TIMEOUT(r.edit(0)->text(), QStringLiteral("8000"), 3000);
        QCOMPARE(r.readbacks()[0], QStringLiteral("8000"));
        QCOMPARE(boxes.seen.size(), 0);
    }

    // Clicking into an entry (no key yet) keeps the polls off it while the
    // focus stays: the user is about to type there.
    void polls_leave_an_entry_alone_while_the_user_edits_it()
    {
        Boxes boxes;
        Rig r;
        QVERIFY(r.open());
        QTRY_COMPARE_WITH_TIMEOUT(r.edit(0)->text(), QStringLiteral("4000"), 3000);
        r.panel.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&r.panel));
        r.edit(0)->setFocus(Qt::MouseFocusReason);
        r.dev.set_holding(INT_SP, {5000, 6000});
        // Polling goes on while the user edits; just the one entry is left out, as output 2 and
        // both labels show.
        QTRY_COMPARE_WITH_TIMEOUT(r.readbacks(), (QStringList{"5000", "6000"}), 3000);
        QCOMPARE(r.edit(0)->text(), QStringLiteral("4000"));
        QCOMPARE(r.edit(1)->text(), QStringLiteral("6000"));
        // Left untouched, the entry is the polls' again.
        r.panel.btn_data_type->setFocus(Qt::TabFocusReason);
        QVERIFY(r.panel._editing.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(r.edit(0)->text(), QStringLiteral("5000"), 3000);
    }

    // The panel shows what it sent, not what the entry holds when the
    // module's answer comes.
    void a_completed_write_shows_the_value_that_was_sent()
    {
        Boxes boxes;
        Rig r;
        // With no timer poll during the test, the value shown at the end can come only from the
        // completed write.
        QVERIFY(r.open(5000));
        // Keeps the answer away long enough for the entry to be changed between sending and
        // completion.
        r.dev.set_reply_delay_ms(150);
        r.edit(0)->setText(QStringLiteral("15000"));
        r.panel.ao_widgets[0].write_button->click();
        r.edit(0)->setText(QStringLiteral("555"));  // changed while the write is on its way
        QTRY_VERIFY_WITH_TIMEOUT(r.panel._write_pending.isEmpty(), 3000);
        QCOMPARE(r.readbacks()[0], QStringLiteral("15000"));
        QCOMPARE(r.edit(0)->text(), QStringLiteral("15000"));
        QCOMPARE(r.dev.holding(INT_SP, 1).value(0), quint16(15000));
    }

    // A write whose answer can no longer arrive (its session ended) must not
    // hold polling back for good.
    void detach_and_attach_release_a_write_still_on_its_way()
    {
        Boxes boxes;
        Rig r;
        QVERIFY(r.open());
        QTRY_COMPARE_WITH_TIMEOUT(r.readbacks()[0], QStringLiteral("4000"), 3000);
        // The answer is still outstanding when the panel detaches, which is the state this test is
        // about.
        r.dev.set_reply_delay_ms(400);
        r.edit(1)->setText(QStringLiteral("7000"));
        r.panel.ao_widgets[1].write_button->click();
        QVERIFY(r.panel._write_pending.contains(1));
        r.panel.detach_client();
        // Checked directly after detaching: the release belongs to detach_client itself and does
        // not wait for the late answer.
        QVERIFY(r.panel._write_pending.isEmpty() && !r.panel._polling_paused);
        r.dev.set_reply_delay_ms(0);
        r.panel.attach_client(r.client, UNIT, QStringLiteral("tcp"), 40);
        QVERIFY(r.panel.poll_timer->isActive());
        // A poll of the new session runs after whatever the worker still had
        // of the old one (the write lands if it was on the wire already).
        r.dev.set_holding(INT_SP, {1234});
        // Only output 1 is waited for, because the old write of 7000 may still reach output 2.
        // Once a poll of the new session has been answered, that write is over, and output 2 can
        // be set to 4321 without being overwritten.
        QTRY_COMPARE_WITH_TIMEOUT(r.readbacks()[0], QStringLiteral("1234"), 3000);
        r.dev.set_holding(INT_SP, {1234, 4321});
        QTRY_COMPARE_WITH_TIMEOUT(r.readbacks(), (QStringList{"1234", "4321"}), 3000);
        // The late answer of the earlier session changes nothing.
        QVERIFY(r.panel._write_pending.isEmpty());
    }

    void a_lost_link_is_shown_once_reported_every_time_and_ended_by_refresh()
    {
        Boxes boxes;
        Rig r;
        QVERIFY(r.open());
        QSignalSpy lost(&r.panel, &HostPanel::comm_lost);
        QSignalSpy ok(&r.panel, &HostPanel::comm_ok);
        // Waits for one good poll first, so that the silence is a change from a working link to a
        // lost one.
        QTRY_VERIFY_WITH_TIMEOUT(ok.count() >= 1, 3000);
        r.dev.set_silent(true);
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 3000);
        QVERIFY(r.panel._comm_down && !r.panel.connected && !r.panel.poll_timer->isActive());
        QCOMPARE(r.states(), (QStringList{AO2Panel::state_link_error_text(), AO2Panel::state_link_error_text()}));
        // The old values are taken away, so a reading from before the outage cannot pass for a
        // current one.
        QCOMPARE(r.readbacks(), (QStringList{AO2Panel::readback_placeholder(), AO2Panel::readback_placeholder()}));
        QVERIFY(r.panel.title_label->styleSheet().contains(theme().TITLE_BG_ERROR));
        // A further failure report during the outage reaches the host again,
        // with a text even when the worker gave none.
        r.dev.set_silent(false);
        // Calls the error handler directly with an empty text. The device answers again by now,
        // but the poll timer is stopped, so the panel stays down until refresh is called.
        r.panel._on_error(QString());
        QCOMPARE(lost.count(), 2);
        QVERIFY(!lost.last().value(0).toString().isEmpty());
        // Writes and dialogs wait for the link.
        r.panel.ao_widgets[0].write_button->click();
        r.panel.btn_calibration->click();
        // Two clicks, two boxes; either kind of box is accepted here.
        QCOMPARE(boxes.count(BoxKind::Warning) + boxes.count(BoxKind::Critical), 2);
        QVERIFY(!r.panel._calibration_dialog);

        QVERIFY(r.panel.refresh());
        QTRY_COMPARE_WITH_TIMEOUT(r.states(), (QStringList{AO2Panel::state_good_text(), AO2Panel::state_good_text()}), 3000);
        QVERIFY(!r.panel._comm_down && r.panel.connected && r.panel.poll_timer->isActive());
    }

    // A set-point write that did not go through takes the panel offline and
    // is told in a box in that write's words, which the refresh after it
    // leaves standing. `refreshed`: a refresh that keeps the link comes
    // while the write waits for its answer; the write is still told.
    void a_failed_set_point_write_is_told_in_its_own_box_data()
    {
        QTest::addColumn<int>("fault");  // 0 refused, 1 another transaction id, 2 silent
        QTest::addColumn<QString>("words");
        QTest::addColumn<bool>("refreshed");
        const QString unanswered =
            QStringLiteral("The module did not answer writing the set-point of channel 2, so it may have taken it.");
        QTest::newRow("refused") << 0 << QStringLiteral("Writing the set-point of channel 2 was refused: ") << false;
        QTest::newRow("answer of another transaction")
            << 1 << QStringLiteral("The module's answer to writing the set-point of channel 2 was not valid (") << false;
        QTest::newRow("unanswered") << 2 << unanswered << false;
        QTest::newRow("unanswered, refreshed meanwhile") << 2 << unanswered << true;
    }
    // Lets a write to output 2 fail in one of three ways and follows it to the signal, the state
    // label and the box. Polling is slow, so the failure is the write's and not that of a timer
    // poll.
    void a_failed_set_point_write_is_told_in_its_own_box()
    {
        QFETCH(int, fault);
        QFETCH(QString, words);
        QFETCH(bool, refreshed);
        Boxes boxes;
        // Declared before the Rig and so destroyed after it, because the device's hook refers to
        // this counter.
        std::atomic<int> writes{0};
        Rig r;
        QVERIFY(r.open(5000));
        QSignalSpy lost(&r.panel, &HostPanel::comm_lost);
        if (fault == 0)
            r.dev.set_exception(2);
        else if (fault == 1)
            r.dev.set_reply_transaction_shift(1);
        else
            r.dev.set_silent(true);
        r.dev.set_request_hook([&writes](int fc, int) {
            // Modbus functions 6 and 16 write one register and several registers; the reads of a
            // poll are not counted.
            if (fc == 6 || fc == 16)
                ++writes;
        });
        r.edit(1)->setText(QStringLiteral("100"));
        r.panel.ao_widgets[1].write_button->click();
        if (refreshed) {
            // The refresh must come after the write has reached the device; an earlier one would
            // not overlap with the unanswered write.
            QTRY_VERIFY_WITH_TIMEOUT(writes.load() >= 1, 3000);
            QVERIFY(r.panel.refresh());
            QTRY_COMPARE_WITH_TIMEOUT(boxes.count(BoxKind::Warning), 1, 3000);
            QCOMPARE(boxes.seen[0].title, QStringLiteral("Write failed"));
            QVERIFY2(boxes.seen[0].text.startsWith(words), qPrintable(boxes.seen[0].text));
            r.dev.set_request_hook({});
            r.dev.set_silent(false);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(r.panel._write_pending.isEmpty(), 3000);
        QCOMPARE(lost.count(), 1);
        QVERIFY(lost[0][0].toString().contains(QStringLiteral("channel 2")));
        QCOMPARE(r.states()[1], AO2Panel::state_write_failed_text());
        QVERIFY(r.panel._comm_down && !r.panel.poll_timer->isActive());
        // Waited for separately, because the box may appear later than the write leaves
        // _write_pending.
        QTRY_COMPARE_WITH_TIMEOUT(boxes.count(BoxKind::Warning), 1, 3000);
        QCOMPARE(boxes.seen[0].title, QStringLiteral("Write failed"));
        QVERIFY2(boxes.seen[0].text.startsWith(words), qPrintable(boxes.seen[0].text));
        // A refusal is a definite no. After a missing or invalid answer the module may already
        // hold the new value, and the text has to say so.
        if (fault != 0)
            QVERIFY2(boxes.seen[0].text.endsWith(QStringLiteral("so it may have taken it.")),
                     qPrintable(boxes.seen[0].text));
        // The module answers again: the panel comes back, the box stays the
        // only one and says what it said.
        r.dev.set_exception(0);
        r.dev.set_reply_transaction_shift(0);
        r.dev.set_silent(false);
        QVERIFY(r.panel.refresh());
        QTRY_COMPARE_WITH_TIMEOUT(r.states()[1], AO2Panel::state_good_text(), 3000);
        QCOMPARE(boxes.seen.size(), 1);
    }

    // Each accessor runs with polling paused (seen from the device while the
    // request is served) and resumes it afterwards, also when it fails.
    void configuration_access_runs_between_pause_and_resume_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<bool>("refuse");  // the module answers with an exception
        QTest::addColumn<QVector<quint16>>("expected");  // registers 900-901, 920-923, 990-993 afterwards
        // Ten registers in the order the test reads them at the end: two offsets, two gains of two
        // registers each, and four for master mode. Each row lists all ten, so a write that spills
        // into a neighbouring block is caught.
        const QVector<quint16> before = QVector<quint16>{0xFFFF, 5} + float_words({1.0, 0.995}) + QVector<quint16>{0, 2, 100, 2};
        QTest::newRow("read offsets") << "read_offsets" << false << before;
        QTest::newRow("read gains") << "read_gains" << false << before;
        QTest::newRow("read master mode") << "read_master" << false << before;
        // -5 is stored as 65536 - 5 = 65531.
        QTest::newRow("write offsets") << "write_offsets" << false
                                       << QVector<quint16>{5, 65531} + float_words({1.0, 0.995}) + QVector<quint16>{0, 2, 100, 2};
        QTest::newRow("write one gain") << "write_gain_1" << false
                                        << QVector<quint16>{0xFFFF, 5} + float_words({1.0, 1.1}) + QVector<quint16>{0, 2, 100, 2};
        QTest::newRow("write gains") << "write_gains" << false
                                     << QVector<quint16>{0xFFFF, 5} + float_words({2.0, -0.5}) + QVector<quint16>{0, 2, 100, 2};
        // The test sets just the register type and the start address; the 0 and the 1 are what a
        // new MasterModeConfig holds for data type and channel count.
        QTest::newRow("write master mode") << "write_master" << false
                                           << QVector<quint16>{0xFFFF, 5} + float_words({1.0, 0.995}) + QVector<quint16>{1, 0, 65535, 1};
        QTest::newRow("refused read") << "read_offsets" << true << before;
        QTest::newRow("refused write") << "write_master" << true << before;
    }
    void configuration_access_runs_between_pause_and_resume()
    {
        QFETCH(QString, op);
        QFETCH(bool, refuse);
        QFETCH(QVector<quint16>, expected);
        Boxes boxes;
        Rig r;
        QVERIFY(r.open(30));
        QTRY_COMPARE_WITH_TIMEOUT(r.readbacks()[0], QStringLiteral("4000"), 3000);
        std::atomic<int> config_requests{0};
        std::atomic<int> while_polling{0};
        AO2Panel *panel = &r.panel;
        // Looks at the pause from the device's side while a request is being served. Set-point
        // polls use addresses far below 900 and are skipped, so a count in while_polling means a
        // configuration request ran without the pause.
        r.dev.set_request_hook([&](int, int address) {
            if (address < 900)
                return;
            ++config_requests;
            // The GUI thread waits in the accessor meanwhile.
            if (!panel->_polling_paused)
                ++while_polling;
        });
        if (refuse)
            r.dev.set_exception(4);
        QString error;
        bool ok = false;
        // Each access is handed to the panel's worker; its outcome is waited for.
        const auto written = [&](auto post) {
            const AnalogOutputPanel::ConfigWritten o = test::write_config_now(post);
            error = o.error;
            return o.written;
        };
        if (op == "read_offsets") {
            // The two flags choose what is read: offsets here, gains in the next branch.
            const auto o = test::read_calibration_now(r.panel, true, false);
            error = o.error;
            ok = o.offsets.has_value();
            // A refused read leaves the optional empty, so it is looked into only after success.
            if (ok)
                QCOMPARE(*o.offsets, (QList<int>{-1, 5}));
        } else if (op == "read_gains") {
            const auto o = test::read_calibration_now(r.panel, false, true);
            error = o.error;
            ok = o.gains.has_value();
            if (ok)
                QCOMPARE(*o.gains, (QList<double>{1.0, static_cast<double>(0.995f)}));
        } else if (op == "read_master") {
            const master_mode::ReadOutcome o = test::read_master_mode_now(r.panel);
            error = o.error;
            ok = o.cfg.has_value();
            if (ok)
                QCOMPARE((QList<int>{o.cfg->register_type, o.cfg->data_type, o.cfg->start_address, o.cfg->channel_count}),
                         (QList<int>{0, 2, 100, 2}));
        } else if (op == "write_offsets") {
            ok = written([&](QObject *rc, auto done) { r.panel.write_offset_config({5, -5}, rc, done); });
        } else if (op == "write_gain_1") {
            ok = written([&](QObject *rc, auto done) { r.panel.write_gain_single(1, 1.1, rc, done); });
        } else if (op == "write_gains") {
            ok = written([&](QObject *rc, auto done) { r.panel.write_gain_config({2.0, -0.5}, rc, done); });
        } else if (op == "write_master") {
            ao::MasterModeConfig cfg;
            cfg.reg_type = 1;
            cfg.start_adr = 65535;
            const master_mode::WriteOutcome o = test::write_master_mode_now(r.panel, cfg);
            error = o.error;
            ok = o.written;
        }
        // The counters were declared after the Rig and end before it, so the hook that refers to
        // them is removed first.
        r.dev.set_request_hook({});
        QCOMPARE(ok, !refuse);
        QCOMPARE(error.isEmpty(), !refuse);
        // Register 900 is named 40901 and register 990 is named 40991, so both refused rows
        // contain 40.
        if (refuse)
            QVERIFY2(error.contains(QStringLiteral("40")), qPrintable(error));  // names the register
        // Without at least one request seen, the zero expected below would prove nothing.
        QVERIFY(config_requests.load() >= 1);
        QCOMPARE(while_polling.load(), 0);
        QVERIFY(!r.panel._polling_paused && r.panel.poll_timer->isActive());
        r.dev.set_exception(0);
        QCOMPARE(r.dev.holding(OFFSETS, 2) + r.dev.holding(GAINS, 4) + r.dev.holding(MASTER, 4), expected);
        QCOMPARE(boxes.seen.size(), 0);
    }

    // A value that does not fit is refused before the first register of the
    // operation is written, and polling is never paused for it.
    void out_of_range_configuration_values_write_nothing_data()
    {
        QTest::addColumn<QString>("op");
        // The first offset, 5, is valid. If values were checked one by one while writing, register
        // 900 would already have changed from 0xFFFF to 5.
        QTest::newRow("second offset too large") << "offsets";
        QTest::newRow("offset of a third output") << "offset_index";
        QTest::newRow("gain that is not a number") << "gain_nan";
        // 1e39 is finite as a double but above the single precision limit of about 3.4e38.
        QTest::newRow("gain beyond single precision") << "gains_huge";
        // Cut down to 16 bits, 70000 would turn into 4464 and be written as a plausible address.
        QTest::newRow("master start address above 65535") << "master";
        QTest::newRow("one offset only") << "offset_count";
    }
    void out_of_range_configuration_values_write_nothing()
    {
        QFETCH(QString, op);
        Rig r;
        QVERIFY(r.open(5000));
        const auto before = r.dev.holding(OFFSETS, 2) + r.dev.holding(GAINS, 4) + r.dev.holding(MASTER, 4);
        QString error;
        // Starts as true, so a row whose op matches no branch fails instead of passing unnoticed.
        bool ok = true;
        const auto written = [&](auto post) {
            const AnalogOutputPanel::ConfigWritten o = test::write_config_now(post);
            error = o.error;
            return o.written;
        };
        if (op == "offsets")
            ok = written([&](QObject *rc, auto done) { r.panel.write_offset_config({5, 40000}, rc, done); });
        else if (op == "offset_index")
            ok = written([&](QObject *rc, auto done) { r.panel.write_offset_single(2, 0, rc, done); });
        else if (op == "gain_nan")
            ok = written([&](QObject *rc, auto done) { r.panel.write_gain_single(0, std::nan(""), rc, done); });
        else if (op == "gains_huge")
            ok = written([&](QObject *rc, auto done) { r.panel.write_gain_config({1.0, 1e39}, rc, done); });
        else if (op == "master") {
            ao::MasterModeConfig cfg;
            cfg.reg_type = 1;
            cfg.start_adr = 70000;
            const master_mode::WriteOutcome o = test::write_master_mode_now(r.panel, cfg);
            error = o.error;
            ok = o.written;
        } else if (op == "offset_count")
            ok = written([&](QObject *rc, auto done) { r.panel.write_offset_config({5}, rc, done); });
        QVERIFY(!ok);
        QVERIFY(!error.isEmpty());
        QCOMPARE(r.dev.holding(OFFSETS, 2) + r.dev.holding(GAINS, 4) + r.dev.holding(MASTER, 4), before);
        QVERIFY(r.panel.poll_timer->isActive() && !r.panel._polling_paused);
    }

    void communication_settings_are_read_and_written_at_the_panels_unit()
    {
        Boxes boxes;
        orlune::test::ConnectedWindow c(UNIT);
        QVERIFY(c.open(load_2ao));
        AO2Panel *panel = c.scan_as<AO2Panel>();
        QVERIFY(panel);
        // Gives the window's panel and device the same names as in Rig, so the steps below read
        // like those of the other tests.
        struct {
            AO2Panel &panel;
            LoopbackDevice &dev;
        } r{*panel, c.device};
        r.panel.btn_comm->click();
        BaudParityDialog *dlg = r.panel._baud_parity_dialog();
        QVERIFY(dlg);
        // Opening the dialog stops polling before its first read has been answered; polling comes
        // back once the dialog has gone.
        QVERIFY(!r.panel.is_polling());
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QString::number(UNIT), 3000);
        QCOMPARE(dlg->baud_index_combo->currentIndex(), 11);
        QCOMPARE(dlg->parity_index_combo->currentIndex(), 2);
        QVERIFY(dlg->master_widget->isVisibleTo(dlg) && dlg->watchdog_widget->isVisibleTo(dlg));
        QCOMPARE(dlg->poll_interval_edit->text(), QStringLiteral("50"));
        QCOMPARE(dlg->watchdog_interval_edit->text(), QStringLiteral("300"));
        QVERIFY(r.panel._addr_timer->isActive());
        dlg->watchdog_interval_edit->setText(QStringLiteral("1000"));
        // The dialog handles one request at a time here: its opening read has to finish before the
        // watchdog write is started.
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->request_under_way(), 5000);
        dlg->_write_watchdog_only();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->request_under_way(), 5000);
        // 105 takes the new interval and 106 keeps the 1 it was loaded with.
        QCOMPARE(r.dev.holding(105, 2), (QVector<quint16>{1000, 1}));
        dlg->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!r.panel._baud_parity_dialog(), 2000);
        QVERIFY(!r.panel._addr_timer->isActive());
        QVERIFY(r.panel.is_polling());
        // Boxes of other kinds are allowed, since a successful write may be confirmed in one.
        for (const auto &b : boxes.seen)
            QVERIFY2(b.kind != BoxKind::Warning && b.kind != BoxKind::Critical, qPrintable(b.text));
    }
};

QTEST_MAIN(TestPanel2ao)
#include "test_panel_2ao.moc"
