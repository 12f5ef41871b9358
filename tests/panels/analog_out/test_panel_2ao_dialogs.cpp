// The 2AO module's number texts, float pairs and entry validators, and its
// calibration and master-mode dialogs against a loopback module.

#include "float_words.h"
#include "loopback_device.h"
#include "recorded_boxes.h"

#include "core/word_convert.h"
#include "modbus/link_description.h"
#include "panels/analog_out/panel_2ao.h"
#include "panels/analog_out/panel_2ao_dialogs.h"
#include "panels/common/read_fields.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace orlune;
using namespace orlune::ao2;
using orlune::test::float_words;
using orlune::test::LoopbackDevice;
using Boxes = orlune::test::RecordedBoxes;

namespace {

// The loopback device and attach_client both take this unit number, so the panel addresses the
// same unit that the device was built for.
constexpr int UNIT = 2;

// One module, one client and one panel for each test that builds a Rig, so register contents and
// dialog state never pass from one test to the next. Members are destroyed in reverse order: the
// panel goes first, then this reference to the client, then the device they talk to.
struct Rig {
    LoopbackDevice dev{LoopbackDevice::Framing::Tcp, UNIT};
    ModbusClientPtr client;
    AO2Panel panel;

    // Returns false when the device does not start or the client does not connect, so callers wrap
    // it in QVERIFY before they touch the panel. The registers are filled before the panel is
    // attached, so whatever the panel or its dialogs read first is already one of these known
    // values.
    bool open()
    {
        if (!dev.start())
            return false;
        dev.set_holding(0, {4000, 12000});
        // The two offsets, one signed 16-bit register per output: 0xFFFF is -1, and the dialog is
        // expected to show it as such.
        dev.set_holding(900, {0xFFFF, 5});
        // The gains are 32-bit floats and take two registers each: output 1 has 920 and 921,
        // output 2 has 922 and 923.
        dev.set_holding(920, float_words({1.0, 0.995}));
        // The master-mode block in register order: register type 0, data type 2, start address
        // 100, channel count 2.
        dev.set_holding(990, {0, 2, 100, 2});
        client = make_modbus_client(dev.link(0.3));
        if (!client->connect())
            return false;
        panel.attach_client(client, UNIT, QStringLiteral("tcp"), 5000);
        return true;
    }
    // Opens the dialog through the panel's own button and returns it once its first read has
    // ended. The wait also ends when no dialog exists, and qobject_cast then gives null, so a
    // caller checks the pointer before using it. Calling this again while the dialog exists
    // presses the same button.
    AO2CalibrationConfigDialog *calibration()
    {
        panel.btn_calibration->click();
        // What it reads as it opens is shown before the test goes on.
        QTest::qWaitFor([this] { return !panel._calibration_dialog || !panel._calibration_dialog->access_under_way(); },
                        5000);
        return qobject_cast<AO2CalibrationConfigDialog *>(panel._calibration_dialog.data());
    }
};

// Collects the texts in channel order, so that one comparison covers the number of rows, their
// order and their contents.
QStringList edit_texts(const QList<QLineEdit *> &edits)
{
    QStringList out;
    for (auto *e : edits)
        out << e->text();
    return out;
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data only fills the table
// for the slot of the same name without that ending, which then runs once per row. The two names
// must be kept in step, or the test runs without its rows and QFETCH finds no data.
class TestPanel2aoDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The value column is a QVariant because the formatter accepts both numbers and texts. Text is
    // trimmed and parsed, and text that is no number counts as 0.
    void float_texts_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("text");
        QTest::newRow("1.5") << QVariant(1.5) << 8 << "1.50000000";
        QTest::newRow("negative zero") << QVariant(-0.0) << 8 << "0.00000000";
        // Plain rounding would turn 9e-9 into 0.00000001. The expected zero shows that a magnitude
        // below the last shown place, here 1e-8, is dropped before rounding.
        QTest::newRow("below the last place") << QVariant(9e-9) << 8 << "0.00000000";
        // A negative value that shows as zero must also lose its sign, so "-0.00000000" never
        // appears.
        QTest::newRow("small negative") << QVariant(-5e-9) << 8 << "0.00000000";
        QTest::newRow("last place") << QVariant(1e-8) << 8 << "0.00000001";
        QTest::newRow("negative") << QVariant(-2.25) << 3 << "-2.250";
        QTest::newRow("not a number text") << QVariant(QStringLiteral("abc")) << 8 << "0.00000000";
        QTest::newRow("number text") << QVariant(QStringLiteral(" 2.5 ")) << 2 << "2.50";
        QTest::newRow("no grouping") << QVariant(1234567.891) << 2 << "1234567.89";
        // Ties go to the even digit: 2.5 gives 2 and not 3. The next row does the same with 0.125,
        // which binary holds exactly and which is therefore a true tie.
        QTest::newRow("no places, tie to even") << QVariant(2.5) << 0 << "2";
        QTest::newRow("tie to even") << QVariant(0.125) << 2 << "0.12";
        QTest::newRow("nan") << QVariant(std::numeric_limits<double>::quiet_NaN()) << 8 << "nan";
        QTest::newRow("minus infinity") << QVariant(-std::numeric_limits<double>::infinity()) << 8 << "-inf";
        QTest::newRow("infinity text") << QVariant(QStringLiteral(" inf ")) << 8 << "inf";
        QTest::newRow("minus infinity text") << QVariant(QStringLiteral("-Infinity")) << 3 << "-inf";
        QTest::newRow("nan text") << QVariant(QStringLiteral("NaN")) << 8 << "nan";
        // This is not a tie, although it looks like one: the double nearest to 0.0025 lies
        // slightly above it, so it rounds up to 0.003.
        QTest::newRow("exponent text") << QVariant(QStringLiteral("2.5e-3")) << 3 << "0.003";
    }
    void float_texts()
    {
        QFETCH(QVariant, value);
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QCOMPARE(format_float_text(value, decimals), text);
    }

    // The words are 64-bit so that rows can hold values outside 0 to 65535, which the decoder must
    // reduce to 16 bits itself.
    void float_pairs_data()
    {
        QTest::addColumn<qint64>("word0");
        QTest::addColumn<qint64>("word1");
        QTest::addColumn<double>("value");
        QTest::newRow("zero") << qint64(0) << qint64(0) << 0.0;
        // The second word is the upper half: 0x3F80 followed by 0x0000 makes 0x3F800000, which is
        // 1.0 in single precision.
        QTest::newRow("one, low word first") << qint64(0) << qint64(0x3F80) << 1.0;
        // 0xBF80 - 65536 is -16512. Taken modulo 65536 it is 0xBF80 again, and 0xBF800000 is -1.0.
        QTest::newRow("negative word taken modulo 65536") << qint64(0) << qint64(0xBF80 - 65536) << -1.0;
        QTest::newRow("65536 is 0") << qint64(65536) << qint64(0x3F80 + 65536) << 1.0;
        QTest::newRow("infinity stays") << qint64(0) << qint64(0x7F80) << std::numeric_limits<double>::infinity();
    }
    void float_pairs()
    {
        QFETCH(qint64, word0);
        QFETCH(qint64, word1);
        QFETCH(double, value);
        QCOMPARE(AO2Worker::_decode_float(word0, word1), value);
        // No other word order is ever tried: a NaN pattern stays NaN.
        QVERIFY(std::isnan(AO2Worker::_decode_float(0, 0x7FC0)));
        // The same two words swapped put 0x7FC0 in the lower half. That is a tiny but ordinary
        // number, so the result shows which word is taken as the upper one.
        QVERIFY(!std::isnan(AO2Worker::_decode_float(0x7FC0, 0)));
        QCOMPARE(AO2Worker::_decode_float(-1, 0x3F80), AO2Worker::_decode_float(65535, 0x3F80));
        // Every finite row must survive encoding and decoding unchanged. The encoder returns an
        // empty optional for infinity, so the result has to be tested before it is dereferenced.
        if (std::isfinite(value)) {
            const auto w = AO2Worker::_encode_float_words(value);
            QVERIFY(w);
            QCOMPARE(AO2Worker::_decode_float((*w)[0], (*w)[1]), value);
        } else {
            QVERIFY(!AO2Worker::_encode_float_words(value));  // never written
        }
        // 0.1 has no exact single-precision form, so the round trip gives the nearest float and
        // not the double 0.1. The expected value is narrowed in the same way.
        QCOMPARE(AO2Worker::_decode_float(AO2Worker::_encode_float_words(0.1)->at(0), AO2Worker::_encode_float_words(0.1)->at(1)),
                 static_cast<double>(0.1f));
        // Output 2's registers, as protocol addresses.
        QCOMPARE(ref_address(float_setpoint_ref(1)), 22);
        // The argument is a zero-based output index. A gain takes two registers, so output 2
        // starts at 920 + 2 = 922, while its one-register offset is at 900 + 1 = 901.
        QCOMPARE(ref_address(gain_ref(1)), 922);
        QCOMPARE(ref_address(int_setpoint_ref(1)), 1);
        QCOMPARE(ref_address(offset_ref(1)), 901);
    }

    void validators_data()
    {
        QTest::addColumn<int>("decimals");  // 8: the float set-point/gain validator
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("state");
        // Intermediate means that more typing could still make the text valid, as with an empty
        // field or a lone minus. Invalid makes a line edit reject the keystroke, so exponents and
        // surplus decimals cannot be typed at all.
        const int I = QValidator::Invalid, M = QValidator::Intermediate, A = QValidator::Acceptable;
        QTest::newRow("empty") << 8 << "" << M;
        QTest::newRow("blanks") << 8 << "   " << M;
        QTest::newRow("minus") << 8 << " - " << M;
        QTest::newRow("exponent") << 8 << "1e3" << I;
        QTest::newRow("exponent upper") << 8 << "-2.5E-1" << I;
        QTest::newRow("e alone") << 8 << "e" << I;
        QTest::newRow("8 decimals") << 8 << "1.12345678" << A;
        QTest::newRow("9 decimals") << 8 << "1.123456789" << I;
        QTest::newRow("whole negative") << 8 << "-3" << A;
        QTest::newRow("trailing point") << 8 << "5." << A;
        QTest::newRow("blanks around") << 8 << " 1.5 " << A;
        QTest::newRow("comma") << 8 << "1,5" << I;
        QTest::newRow("3 decimals") << 3 << "12.345" << A;
        QTest::newRow("4 decimals") << 3 << "12.3456" << I;
    }
    // The decimals column also picks the validator under test: 8 selects FixedFloatValidator, any
    // other value the three-place one. A row with another number of places would still be checked
    // against three.
    void validators()
    {
        QFETCH(int, decimals);
        QFETCH(QString, text);
        QFETCH(int, state);
        ao2::FixedFloatValidator fixed;
        ao2::DecimalsValidator three(3);
        QValidator &v = decimals == 8 ? static_cast<QValidator &>(fixed) : static_cast<QValidator &>(three);
        // The verdict may not depend on where the cursor stands, and validate, which receives the
        // text by reference, may not rewrite it. Both are checked with the cursor at the start and
        // at the end.
        for (int pos : {0, static_cast<int>(text.size())}) {
            QString copy = text;
            QCOMPARE(static_cast<int>(v.validate(copy, pos)), state);
            QCOMPARE(copy, text);
        }
    }

    // Follows one dialog through a good read, a write with its read-back, a reopening, a failed
    // read while shown and a failed read on a new showing. The steps build on each other, because
    // register contents and field texts carry over from one to the next.
    void calibration_reads_writes_and_rereads_the_module()
    {
        Boxes boxes;
        Rig r;
        QVERIFY(r.open());
        AO2CalibrationConfigDialog *dlg = r.calibration();
        QVERIFY(dlg && dlg->isVisible());
        QCOMPARE(dlg->size(), QSize(1150, 552));
        QCOMPARE(edit_texts(dlg->_offset_edits), (QStringList{"-1", "5"}));
        QCOMPARE(edit_texts(dlg->_gain_edits), (QStringList{"1.00000000", "0.99500000"}));
        QCOMPARE(dlg->_apply_combo->count(), 3);
        // The first two entries stand for the single outputs. The last carries -1 as its data and
        // means all outputs.
        QCOMPARE(dlg->_apply_combo->itemData(2).toInt(), -1);

        dlg->_offset_edits[1]->setText(QStringLiteral("-20"));
        dlg->_gain_edits[1]->setText(QStringLiteral("1.1"));
        dlg->_write_buttons[1]->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        // -20 is stored as 65536 - 20 = 65516. Output 1's register must still hold 0xFFFF, since
        // only the second row's button was pressed.
        QCOMPARE(r.dev.holding(900, 2), (QVector<quint16>{0xFFFF, 65516}));
        QCOMPARE(r.dev.holding(922, 2), float_words({1.1}));
        QVERIFY(!dlg->_status_lbl->text().isEmpty());
        // Polling has to be running again once the write is over, otherwise the panel behind the
        // dialog would stop updating.
        QVERIFY(r.panel.poll_timer->isActive());
        // Read back 400 ms later, as the module holds it.
        QTRY_COMPARE_WITH_TIMEOUT(dlg->_gain_edits[1]->text(), QStringLiteral("1.10000002"), 2000);
        // The status text goes after 3 s.
        QTRY_COMPARE_WITH_TIMEOUT(dlg->_status_lbl->text(), QString(), 5000);

        // Opening again reads again into the same window.
        r.dev.set_holding(900, {7, 8});
        // The same pointer shows that the dialog is kept and reused, so field contents must be
        // refreshed by reading and cannot count on a new object.
        QCOMPARE(r.calibration(), dlg);
        QCOMPARE(edit_texts(dlg->_offset_edits), (QStringList{"7", "8"}));
        QCOMPARE(boxes.seen.size(), 0);

        // A failed read says why and changes no field: what this showing
        // read stays the module's, and a Write sends it as shown.
        r.dev.set_exception(2);
        dlg->ensure_connected();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        QCOMPARE(edit_texts(dlg->_offset_edits), (QStringList{"7", "8"}));
        QCOMPARE(edit_texts(dlg->_gain_edits), (QStringList{"1.00000000", "1.10000002"}));
        // This colour in the style sheet is how the tests tell an error line from an ordinary
        // status line.
        QVERIFY(dlg->_status_lbl->styleSheet().contains(QStringLiteral("#c62828")));
        QVERIFY(!dlg->_status_lbl->text().isEmpty());
        r.dev.set_exception(0);
        // The registers are changed behind the dialog's back. If they hold 7 and 8 after the
        // Write, the values came from the fields and the write really took place.
        r.dev.set_holding(900, {30, 40});
        dlg->_write_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        QCOMPARE(r.dev.holding(900, 2), (QVector<quint16>{7, 8}));
        // The field shows 1.10000002, yet it encodes to the same two words as 1.1, so writing a
        // value back as shown does not make it drift.
        QCOMPARE(r.dev.holding(922, 2), float_words({1.1}));

        // A new showing starts from the module: over a refused read its
        // rows are unknown, and a Write sends nothing of them.
        dlg->hide();
        r.dev.set_exception(2);
        QCOMPARE(r.calibration(), dlg);
        QCOMPARE(edit_texts(dlg->_offset_edits), (QStringList{"", ""}));
        QCOMPARE(edit_texts(dlg->_gain_edits), (QStringList{"", ""}));
        QVERIFY(!dlg->_status_lbl->text().isEmpty());
        r.dev.set_exception(0);
        // 3 and 4 were never shown in the dialog. Finding them untouched after the Write proves
        // that neither empty fields nor the earlier 7 and 8 were sent.
        r.dev.set_holding(900, {3, 4});
        dlg->_write_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        QCOMPARE(r.dev.holding(900, 2), (QVector<quint16>{3, 4}));
        QVERIFY(dlg->_status_lbl->text().contains(QStringLiteral("offset")));
        // A good read fills them again.
        dlg->ensure_connected();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        QCOMPARE(edit_texts(dlg->_offset_edits), (QStringList{"3", "4"}));
    }

    // Offsets and gains the module did not give stay unknown until the user
    // enters them, by typing or through a calculator's set button: a write
    // that would send one sends nothing and names it; a row whose fields
    // are all known is written as it shows.
    void calibration_sends_only_what_was_read_or_entered()
    {
        Boxes boxes;
        Rig r;
        QVERIFY(r.open());
        // Only function 3, the read of holding registers, is refused, and only at address 920. The
        // offsets are still read and writes still go through, which leaves rows with a known
        // offset and an unknown gain.
        r.dev.set_refusal([](int function, int address) { return function == 3 && address == 920 ? 4 : 0; });
        AO2CalibrationConfigDialog *dlg = r.calibration();
        QVERIFY(dlg);
        QCOMPARE(edit_texts(dlg->_offset_edits), (QStringList{"-1", "5"}));
        QCOMPARE(edit_texts(dlg->_gain_edits), (QStringList{"", ""}));
        QCOMPARE(dlg->_gain_edits[1]->placeholderText(), QStringLiteral("unknown"));
        // Takes the two offsets and all four gain words as one list, so a single comparison shows
        // that no part of either row was written.
        const auto held = [&r] { return r.dev.holding(900, 2) + r.dev.holding(920, 4); };
        const auto before = held();

        dlg->_write_channel(0);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        QCOMPARE(held(), before);
        QVERIFY2(dlg->_status_lbl->text().contains(QStringLiteral("the gain of output 1")),
                 qPrintable(dlg->_status_lbl->text()));

        // A gain typed is the user's: another refused read keeps it.
        QTest::keyClicks(dlg->_gain_edits[0], QStringLiteral("1.5"));
        dlg->ensure_connected();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        QCOMPARE(dlg->_gain_edits[0]->text(), QStringLiteral("1.5"));
        // Output 1 is complete by now, but output 2's gain is still unknown. Writing all rows is
        // all or nothing, so output 1 is held back as well.
        dlg->_write_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        QCOMPARE(held(), before);
        QVERIFY2(dlg->_status_lbl->text().contains(QStringLiteral("the gain of output 2")),
                 qPrintable(dlg->_status_lbl->text()));
        dlg->_write_channel(0);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        QCOMPARE(r.dev.holding(900, 2), (QVector<quint16>{0xFFFF, 5}));
        // Output 1 now has the typed 1.5, while output 2 keeps the 0.995 that the module held from
        // the start and the dialog never got to read.
        QCOMPARE(r.dev.holding(920, 4), float_words({1.5, 0.995}));

        // A calculator's result is the user's choice too: output 2 is
        // written though its gain was never read.
        dlg->_apply_combo->setCurrentIndex(1);
        dlg->_set_gain_minmax();  // 4-20 mA for 0-100
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        // 4 mA gives offset 4000, and a span of 100 over 20000 - 4000 = 16000 gives the gain
        // 0.00625. Only output 2, chosen by index 1, changes.
        QCOMPARE(r.dev.holding(900, 2), (QVector<quint16>{0xFFFF, 4000}));
        QCOMPARE(r.dev.holding(920, 4), float_words({1.5, 0.00625}));

        // Shown again (over this module or another one), the dialog starts
        // from the module: what was typed in the earlier showing is gone.
        QVERIFY(dlg->isVisible());
        QTest::keyClicks(dlg->_gain_edits[0], QStringLiteral("7"));
        dlg->hide();
        dlg->ensure_connected();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        QCOMPARE(edit_texts(dlg->_gain_edits), (QStringList{"", ""}));
        // A fresh snapshot is needed here, because the calculator's write above has changed the
        // registers since the first one was taken.
        const auto shown_again = held();
        dlg->_write_channel(0);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        QCOMPARE(held(), shown_again);

        // A good read makes every field the module's again.
        r.dev.set_refusal({});
        // Both gains differ from everything written or typed before, so the texts below can only
        // come from this read.
        r.dev.set_holding(920, float_words({2.0, 3.0}));
        dlg->ensure_connected();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        QCOMPARE(edit_texts(dlg->_gain_edits), (QStringList{"2.00000000", "3.00000000"}));
        QCOMPARE(boxes.seen.size(), 0);
    }

    // The dialog left open over a Disconnect: every way it writes sends
    // nothing, says that the write was not sent and, in the one wording of
    // a panel without a link, to connect first; it never points at opening
    // the dialog again, which would read nothing either. A calculator's set
    // leaves the row's fields as they were.
    void calibration_writes_after_a_disconnect_say_connect_first_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("typed");
        QTest::addColumn<QString>("held");
        QTest::newRow("Write, as read") << "write all" << false
                                        << "Writing the offsets and gains of all outputs was not sent.";
        QTest::newRow("output 2's Write, typed") << "write output 2" << true
                                                 << "Writing the offset and gain of output 2 was not sent.";
        // The numbers come from the range calculator's fields as they stand when the dialog opens,
        // 4-20 mA for 0-100: offset 4000 and gain 100 / 16000 = 0.00625.
        QTest::newRow("a calculator's set") << "calculator" << false
                                            << "Writing offset 4000 and gain 0.00625000 to output 1 was not sent.";
    }
    void calibration_writes_after_a_disconnect_say_connect_first()
    {
        QFETCH(QString, press);
        QFETCH(bool, typed);
        QFETCH(QString, held);
        Boxes boxes;
        Rig r;
        QVERIFY(r.open());
        AO2CalibrationConfigDialog *dlg = r.calibration();
        QVERIFY(dlg && dlg->isVisible());
        QCOMPARE(edit_texts(dlg->_offset_edits), (QStringList{"-1", "5"}));
        r.panel.detach_client();
        QVERIFY(dlg->isVisible());
        QCOMPARE(r.panel.link_state(), LinkState::NoLink);
        if (typed) {
            QTest::keyClicks(dlg->_offset_edits[1], QStringLiteral("7"));
            QTest::keyClicks(dlg->_gain_edits[1], QStringLiteral("1.25"));
        }
        // Counted after the detach and after any typing, so traffic from opening the dialog does
        // not enter the comparison at the end.
        const int asked = r.dev.request_count();
        // Taken before the button is pressed, because a write that is not sent must leave the
        // fields exactly as the user last saw them, whether they were read or typed.
        const QStringList offsets = edit_texts(dlg->_offset_edits);
        const QStringList gains = edit_texts(dlg->_gain_edits);
        if (press == QLatin1String("write all")) {
            dlg->_write_clicked();
            QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        } else if (press == QLatin1String("write output 2")) {
            dlg->_write_buttons[1]->click();
            QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        } else {
            dlg->_apply_combo->setCurrentIndex(0);
            dlg->_set_gain_minmax();
            QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        }
        const QString line = dlg->_status_lbl->text();
        // The second half is built with the function the panels share for link states. A change of
        // its wording does not break this comparison, but the checks below still pin the part that
        // tells the user to connect.
        QCOMPARE(line, QStringLiteral("%1 %2").arg(held, link_state_words(LinkState::NoLink,
                                                                           {.in_blocking_dialog = dlg->isModal()})
                                                              .text));
        QCOMPARE(edit_texts(dlg->_offset_edits), offsets);
        QCOMPARE(edit_texts(dlg->_gain_edits), gains);
        QVERIFY2(line.contains(QStringLiteral("Connect (F2)")), qPrintable(line));
        QVERIFY2(!line.contains(QStringLiteral("open this dialog again")), qPrintable(line));
        QCOMPARE(r.dev.request_count(), asked);
        QCOMPARE(boxes.seen.size(), 0);
    }

    // A master-mode read reaches the shared dialog only whole: a register
    // the read did not carry is never stood in for by a default.
    void master_mode_words_take_only_a_whole_read_data()
    {
        // The number is an index into the list of fields in the test below, in register order. The
        // register named in the error is therefore 40991 plus this index.
        QTest::addColumn<int>("missing");  // -1: none
        QTest::addColumn<QString>("named");
        QTest::newRow("whole") << -1 << QString();
        QTest::newRow("no register type") << 0 << QStringLiteral("40991");
        QTest::newRow("no data type") << 1 << QStringLiteral("40992");
        QTest::newRow("no start address") << 2 << QStringLiteral("40993");
        QTest::newRow("no channel count") << 3 << QStringLiteral("40994");
    }
    void master_mode_words_take_only_a_whole_read()
    {
        QFETCH(int, missing);
        QFETCH(QString, named);
        ao::MasterModeConfig read;
        read.reg_type = 1;
        read.data_type = 2;
        // 65535 and 0 are the ends of the 16-bit range. Both must pass through unchanged, which
        // shows that a 0 that was read is not mistaken for a value that is absent.
        read.start_adr = 65535;
        read.ch_count = 0;
        // The order must match the row indexes above: resetting entry 2, for example, removes the
        // start address, and the error then has to name 40993.
        std::optional<qint64> *regs[4] = {&read.reg_type, &read.data_type, &read.start_adr, &read.ch_count};
        if (missing >= 0)
            regs[missing]->reset();
        QString error;
        const auto words = ao::master_mode_words(read, &error);
        QCOMPARE(words.has_value(), missing < 0);
        if (words) {
            QCOMPARE((QList<int>{words->register_type, words->data_type, words->start_address, words->channel_count}),
                     (QList<int>{1, 2, 65535, 0}));
            QVERIFY(error.isEmpty());
        } else {
            QVERIFY2(error.contains(named), qPrintable(error));
        }
    }

    void a_channel_with_a_bad_editor_writes_nothing_data()
    {
        QTest::addColumn<QStringList>("offsets");
        QTest::addColumn<QStringList>("gains");
        QTest::addColumn<QString>("said");
        QTest::addColumn<int>("faulty");  // the channel whose own write is refused too
        // An offset is a signed 16-bit register, so 32767 is the largest value and 32768 the first
        // one refused.
        QTest::newRow("offset 32768") << QStringList{"0", "32768"} << QStringList{"1", "1"} << "Output 2: the offset must lie" << 1;
        QTest::newRow("offset 12.0") << QStringList{"12.0", "0"} << QStringList{"1", "1"} << "Output 1: the offset must be a whole" << 0;
        QTest::newRow("lone minus") << QStringList{"-", "0"} << QStringList{"1", "1"} << "Output 1: the offset must be a whole" << 0;
        QTest::newRow("gain zero") << QStringList{"0", "0"} << QStringList{"1", "-0.0"} << "Output 2: the gain must not be zero" << 1;
        QTest::newRow("gain empty") << QStringList{"0", "0"} << QStringList{"1", ""} << "Output 2: the gain is empty" << 1;
        QTest::newRow("offset empty") << QStringList{"0", " "} << QStringList{"1", "1"} << "Output 2: the offset is empty" << 1;
        // Beyond single precision: refused before the offset goes out.
        QTest::newRow("gain beyond float") << QStringList{"0", "0"} << QStringList{"1", QStringLiteral("1%1").arg(QString(40, QLatin1Char('0')))}
                                           << "Output 2: the gain" << 1;
        // Both rows are faulty here. Rows are checked in output order, so the message is about
        // output 1.
        QTest::newRow("first fault wins") << QStringList{"x", "0"} << QStringList{"1", ""} << "Output 1: the offset" << 0;
    }
    void a_channel_with_a_bad_editor_writes_nothing()
    {
        QFETCH(QStringList, offsets);
        QFETCH(QStringList, gains);
        QFETCH(QString, said);
        Rig r;
        QVERIFY(r.open());
        AO2CalibrationConfigDialog *dlg = r.calibration();
        QVERIFY(dlg);
        // Taken after the dialog's first read. An unchanged count shows that the fault is found
        // before anything goes out, so the good row and the good half of the bad row are not sent
        // either.
        const int before = r.dev.request_count();
        for (int i = 0; i < 2; ++i) {
            dlg->_offset_edits[i]->setText(offsets[i]);
            dlg->_gain_edits[i]->setText(gains[i]);
        }
        dlg->_write_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        QCOMPARE(r.dev.request_count(), before);
        QVERIFY2(dlg->_status_lbl->text().startsWith(said), qPrintable(dlg->_status_lbl->text()));
        QFETCH(int, faulty);
        // The row's own Write must refuse with the same message as the Write for all rows.
        dlg->_write_channel(faulty);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        QCOMPARE(r.dev.request_count(), before);
        QVERIFY2(dlg->_status_lbl->text().startsWith(said), qPrintable(dlg->_status_lbl->text()));
    }

    // Expected gains follow engineering / (20000 - offset) for the first calculator. The range
    // form divides the engineering span by the output span times 1000, and its offset is the lower
    // output times 1000 minus the lower engineering value divided by the gain.
    void gain_calculators_data()
    {
        QTest::addColumn<bool>("from_range");
        QTest::addColumn<QStringList>("inputs");  // offset, eng  |  out min, out max, eng min, eng max
        QTest::addColumn<QString>("gain");        // empty: refused
        QTest::addColumn<QString>("offset");
        QTest::newRow("defaults") << false << QStringList{"4000", "100"} << "0.00625000" << "";
        // The divisor 20000 - 20000 is zero, so no gain exists. In the next row the gain itself
        // would come out as zero, which is refused too.
        QTest::newRow("offset at full scale") << false << QStringList{"20000", "100"} << "" << "";
        QTest::newRow("engineering zero") << false << QStringList{"4000", "0"} << "" << "";
        QTest::newRow("negative engineering") << false << QStringList{"0", "-50"} << "-0.00250000" << "";
        // 100 / (20000 - 32768) = 100 / -12768 = -0.00783208. This calculator only works out a
        // gain, so an offset beyond 16 bits does not stop it.
        QTest::newRow("offset above 16 bits") << false << QStringList{"32768", "100"} << "-0.00783208" << "";
        QTest::newRow("empty offset") << false << QStringList{"", "100"} << "" << "";
        QTest::newRow("4-20 mA for 0-100") << true << QStringList{"4", "20", "0", "100"} << "0.00625000" << "4000";
        // The gain is 100 / 20000 = 0.005, and the offset is 0 + 50 / 0.005 = 10000, the middle of
        // the output range, where the engineering value is 0.
        QTest::newRow("0-20 mA for -50-50") << true << QStringList{"0", "20", "-50", "50"} << "0.00500000" << "10000";
        // A falling range gives a negative gain, -100 / 16000 = -0.00625, and the offset 4000 +
        // 100 / 0.00625 = 20000.
        QTest::newRow("falling") << true << QStringList{"4", "20", "100", "0"} << "-0.00625000" << "20000";
        // The gain is 16000 / 16000 = 1, so the offset is 4000 + 0.5 = 4000.5, halfway between two
        // whole numbers, and goes to the even 4000.
        QTest::newRow("offset halfway, to even") << true << QStringList{"4", "20", "-0.5", "15999.5"} << "1.00000000" << "4000";
        QTest::newRow("reversed range") << true << QStringList{"20", "4", "0", "100"} << "" << "";
        QTest::newRow("above 20 mA") << true << QStringList{"4", "20.001", "0", "100"} << "" << "";
        QTest::newRow("equal values") << true << QStringList{"4", "20", "5", "5"} << "" << "";
        // The gain would be 0.00625 and the offset 4000 - 300 / 0.00625 = -44000, which is below
        // -32768.
        QTest::newRow("offset out of range") << true << QStringList{"4", "20", "300", "400"} << "" << "";
        // The gain would be 0.001 / 16000 = 6.25e-8, which puts the offset near -1.6e12. The range
        // has to be checked before the value is narrowed to an integer type.
        QTest::newRow("offset far beyond 32 bits") << true << QStringList{"4", "20", "100000", "100000.001"} << "" << "";
    }
    void gain_calculators()
    {
        QFETCH(bool, from_range);
        QFETCH(QStringList, inputs);
        QFETCH(QString, gain);
        QFETCH(QString, offset);
        AO2Panel panel;  // the calculators need no link
        Boxes boxes;
        AO2CalibrationConfigDialog dlg(&panel);
        if (from_range) {
            // The result field is filled beforehand, so a refused calculation passes only if it
            // clears the old result. A user could otherwise take it for the answer to the new
            // inputs.
            dlg._mm_gain_result->setText(QStringLiteral("stale"));
            dlg._mm_out_min_edit->setText(inputs[0]);
            dlg._mm_out_max_edit->setText(inputs[1]);
            dlg._mm_eng_min_edit->setText(inputs[2]);
            dlg._mm_eng_max_edit->setText(inputs[3]);
            dlg._calculate_gain_minmax();
            QCOMPARE(dlg._mm_gain_result->text(), gain);
            QCOMPARE(dlg._mm_offset_result->text(), offset);
        } else {
            dlg._calc_gain_result->setText(QStringLiteral("stale"));
            dlg._calc_offset_edit->setText(inputs[0]);
            dlg._calc_engineering_edit->setText(inputs[1]);
            dlg._calculate_gain();
            QCOMPARE(dlg._calc_gain_result->text(), gain);
        }
        // The error colour must appear exactly when the expected gain is empty, so a successful
        // calculation may not leave an error line behind.
        QCOMPARE(dlg._status_lbl->styleSheet().contains(QStringLiteral("#c62828")), gain.isEmpty());
        QCOMPARE(boxes.seen.size(), 0);
    }

    void set_writes_the_chosen_output_or_all_of_them()
    {
        Boxes boxes;
        Rig r;
        QVERIFY(r.open());
        AO2CalibrationConfigDialog *dlg = r.calibration();
        // The two target selectors move together.
        dlg->_apply_combo2->setCurrentIndex(1);
        QCOMPARE(dlg->_apply_combo->currentIndex(), 1);
        dlg->_set_gain_minmax();  // 4-20 mA for 0-100 on output 2 only
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        QCOMPARE(r.dev.holding(900, 2), (QVector<quint16>{0xFFFF, 4000}));
        QCOMPARE(r.dev.holding(920, 4), float_words({1.0, 0.00625}));
        // The field of the output that was not chosen keeps its value as well, not only its
        // register.
        QCOMPARE(dlg->_offset_edits[0]->text(), QStringLiteral("-1"));

        dlg->_apply_combo->setCurrentIndex(2);  // all outputs
        dlg->_calc_offset_edit->setText(QStringLiteral("0"));
        dlg->_calc_engineering_edit->setText(QStringLiteral("20"));
        dlg->_set_gain();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        QCOMPARE(r.dev.holding(900, 2), (QVector<quint16>{0, 0}));
        // 20 / (20000 - 0) = 0.001, written to both outputs together with offset 0.
        QCOMPARE(r.dev.holding(920, 4), float_words({0.001, 0.001}));
        QCOMPARE(boxes.seen.size(), 0);
    }

    void master_mode_is_read_written_and_read_back()
    {
        Boxes boxes;
        Rig r;
        QVERIFY(r.open());
        r.panel.btn_master_mode->click();
        AO2MasterModeConfigDialog *dlg = qobject_cast<AO2MasterModeConfigDialog *>(r.panel._master_mode_dialog.data());
        QVERIFY(dlg && dlg->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        QCOMPARE(dlg->size(), QSize(580, 320));
        QCOMPARE(dlg->register_type_combo->currentData().toInt(), 0);
        QCOMPARE(dlg->data_type_combo->currentIndex(), 2);
        QCOMPARE(dlg->start_address_edit->text(), QStringLiteral("100"));
        QCOMPARE(dlg->channel_count_combo->currentData().toInt(), 2);

        dlg->register_type_combo->setCurrentIndex(1);
        dlg->start_address_edit->setText(QString());  // written as 0
        dlg->btn_write->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        QCOMPARE(r.dev.holding(990, 4), (QVector<quint16>{1, 2, 0, 2}));
        // The block is changed between the write and its delayed read-back. The new start address
        // can appear in the field only if the dialog really reads the module again after writing.
        r.dev.set_holding(990, {5, 1, 65535, 0});
        QTRY_COMPARE_WITH_TIMEOUT(dlg->start_address_edit->text(), QStringLiteral("65535"), 2000);
        // Values no item carries show no item: they are not known, and a
        // Write sends nothing while they are not chosen, naming both with
        // what the module holds.
        QCOMPARE(dlg->register_type_combo->currentIndex(), -1);
        QCOMPARE(dlg->channel_count_combo->currentIndex(), -1);
        QCOMPARE(dlg->data_type_combo->currentData().toInt(), 1);
        const int before = r.dev.request_count();
        dlg->btn_write->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        QCOMPARE(r.dev.request_count(), before);
        QVERIFY2(dlg->_status_lbl->text().contains(QStringLiteral("the module holds 5 for the register type and 0 for the channel count, none of the values "
                                                                 "listed")),
                 qPrintable(dlg->_status_lbl->text()));
        // setCurrentIndex alone does not emit activated, the signal Qt sends for a choice made by
        // the user. It is emitted by hand so that the dialog counts these values as chosen.
        for (QComboBox *combo : {dlg->register_type_combo, dlg->channel_count_combo}) {
            combo->setCurrentIndex(1);
            Q_EMIT combo->activated(1);
        }

        // A start address beyond 16 bits is refused; nothing is sent.
        dlg->start_address_edit->setText(QStringLiteral("70000"));
        dlg->btn_write->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        // The earlier count still applies, because the Write with the unknown values sent nothing
        // either.
        QCOMPARE(r.dev.request_count(), before);
        QVERIFY(dlg->_status_lbl->styleSheet().contains(QStringLiteral("#c62828")));

        // A refused write names its register; the fields keep the user's values.
        dlg->start_address_edit->setText(QStringLiteral("12"));
        r.dev.set_exception(4);
        dlg->btn_write->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        // 40991 is the reference number of address 990, the first register of the block (40001 +
        // 990).
        QVERIFY2(dlg->_status_lbl->text().contains(QStringLiteral("40991")), qPrintable(dlg->_status_lbl->text()));
        QCOMPARE(dlg->start_address_edit->text(), QStringLiteral("12"));
        QVERIFY(r.panel.poll_timer->isActive());
        QCOMPARE(boxes.seen.size(), 0);
    }

    // A master-mode Read the module answers with what cannot be used is
    // its answer to that read, in the words every other read gives it, with
    // the reason; a refusal keeps its words. The panel stays online.
    void master_mode_read_is_told_as_the_module_answered_data()
    {
        QTest::addColumn<QString>("fault");  // refused, long, shifted
        QTest::addColumn<QString>("said");   // how the line starts
        const QString invalid = QStringLiteral("The module's answer to the read of HR 40991-40994 is not valid: ");
        QTest::newRow("refused") << "refused"
                                 << "Reading HR 40991-40994 failed: Modbus exception 2: Illegal data address";
        QTest::newRow("answered with the wrong count")
            << "long" << invalid + QStringLiteral("Reply has the wrong number of registers");
        QTest::newRow("answered under another transaction")
            << "shifted" << invalid + QStringLiteral("Reply for transaction ");
    }
    void master_mode_read_is_told_as_the_module_answered()
    {
        QFETCH(QString, fault);
        QFETCH(QString, said);
        Boxes boxes;
        Rig r;
        QVERIFY(r.open());
        r.panel.btn_master_mode->click();
        auto *dlg = qobject_cast<AO2MasterModeConfigDialog *>(r.panel._master_mode_dialog.data());
        QVERIFY(dlg && dlg->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        QCOMPARE(dlg->start_address_edit->text(), QStringLiteral("100"));
        // The fault strikes the master-mode block alone.
        const auto hit = [](int fc, int address) { return fc == 3 && address == 990; };
        LoopbackDevice *dev = &r.dev;
        if (fault == QLatin1String("refused"))
            dev->set_refusal([hit](int fc, int address) { return hit(fc, address) ? 2 : 0; });
        // The hook sets both reply faults anew for each request from its function and address, so
        // a fault switched on for the master-mode read is off again for the next request to
        // another address.
        dev->set_request_count_hook([dev, fault, hit](int fc, int address, int) {
            dev->set_long_reply(fault == QLatin1String("long") && hit(fc, address));
            dev->set_reply_transaction_shift(fault == QLatin1String("shifted") && hit(fc, address) ? 5 : 0);
        });
        dlg->btn_read->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        QVERIFY2(dlg->_status_lbl->text().startsWith(said), qPrintable(dlg->_status_lbl->text()));
        // A refused or unusable reply still shows that the module answers, so it must not count as
        // a loss of communication.
        QVERIFY(!r.panel.comm_down());
        // The hook goes first: while it is installed, another request could set again the flags
        // that are cleared below.
        dev->set_request_count_hook({});
        dev->set_refusal({});
        dev->set_long_reply(false);
        dev->set_reply_transaction_shift(0);
        QCOMPARE(boxes.seen.size(), 0);
    }

    // The master-mode dialog left open while the panel lets go of its
    // module: what was read and typed goes, the line says why and points to
    // Read, Write sends nothing, and Read shows the module the panel holds.
    void master_mode_forgets_the_module_it_read()
    {
        Boxes boxes;
        Rig r;
        QVERIFY(r.open());
        r.panel.btn_master_mode->click();
        auto *dlg = qobject_cast<AO2MasterModeConfigDialog *>(r.panel._master_mode_dialog.data());
        QVERIFY(dlg && dlg->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        QCOMPARE(dlg->start_address_edit->text(), QStringLiteral("100"));
        QTest::keyClicks(dlg->start_address_edit, QStringLiteral("7"));
        r.panel.detach_client();
        // Checked without waiting, so the dialog must have forgotten its values by the time
        // detach_client returns.
        QCOMPARE(dlg->start_address_edit->text(), QString());
        QCOMPARE(dlg->data_type_combo->currentIndex(), -1);
        // No link is held: what went, and the words for no link; no Read to
        // press, no link taken anew.
        QTRY_COMPARE(dlg->_status_lbl->text(),
                     QStringLiteral("%1 %2").arg(ReadFields::module_changed_text(true, false),
                                                 r.panel.link_words_for(LinkState::NoLink, dlg).text));

        // Each value differs from the one read at first (0, 2, 100, 2). A Write that still sent
        // any of the old values would therefore show in the registers.
        r.dev.set_holding(990, {1, 0, 7, 1});
        // Attaching alone fills no field. The Write that follows must still refuse, although a
        // link is there again, until Read has been pressed.
        r.panel.attach_client(r.client, UNIT, QStringLiteral("tcp"), 5000);
        dlg->btn_write->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        QCOMPARE(r.dev.holding(990, 4), (QVector<quint16>{1, 0, 7, 1}));
        QVERIFY2(dlg->_status_lbl->text().contains(QStringLiteral("press Read")), qPrintable(dlg->_status_lbl->text()));
        dlg->btn_read->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        QCOMPARE(dlg->start_address_edit->text(), QStringLiteral("7"));
        QCOMPARE(dlg->register_type_combo->currentData().toInt(), 1);
        QCOMPARE(boxes.seen.size(), 0);
    }
};

// Supplies main with the application object that the widgets need. The moc output is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestPanel2aoDialogs)
#include "test_panel_2ao_dialogs.moc"
