// The channel configuration dialog: defaults and ranges, loading and
// collecting, previews, batch bounds and labels, saving and deleting, the
// port list, the test read against a loopback peer and the link check.

#include "loopback_device.h"
#include "real_message_box.h"
#include "window_fixture.h"

#include "core/message_box.h"
#include "platform/serial_ports.h"
#include "tools/field_monitor_diag.h"
#include "tools/field_monitor_dialog.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

using namespace orlune;
using namespace orlune::field_monitor;
using orlune::test::LoopbackDevice;

namespace {

// Builds n channels by passing 0 to n-1 to the constructor, so a channel's place in the list
// equals its row id. The dialog tests rely on that match: all[10] is the record whose row_id is
// 10. With n at zero the list is empty.
QList<ChannelConfig> table_of(int n)
{
    QList<ChannelConfig> l;
    for (int i = 0; i < n; ++i)
        l.append(ChannelConfig(i));
    return l;
}

// Describes row 0 as a channel that talks to the loopback device, choosing the connection mode
// from the device's framing. The port is copied here, so the device must already be started; a
// later stop leaves the channel pointing at a port where nobody listens. Register addresses count
// from 1 while the device's own setters count from 0, so addr 5 reads what set_holding(4, ...)
// stored.
ChannelConfig tcp_channel(const LoopbackDevice &dev, int reg_type, int addr, const QString &dt)
{
    ChannelConfig c(0);
    c.conn_type = dev.framing() == LoopbackDevice::Framing::Tcp ? MODE_MODBUS_TCP() : MODE_SOCKET_TELNET();
    c.ip = QStringLiteral("127.0.0.1");
    c.tcp_port = dev.port();
    c.reg_type = reg_type;
    c.reg_addr = addr;
    c.data_type = dt;
    c.timeout_ms = 500;
    return c;
}

} // namespace

// Qt Test runs these private slots in the order they are declared. A slot ending in _data fills a
// table, and the slot of the same name without the suffix then runs once for each row of it. Tests
// build their own dialogs, so no dialog state passes from one to the next.
class TestFieldMonitorDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before the other slots. If the activation fails, Qt Test skips the remaining tests
    // instead of running them without the test home.
    void initTestCase() { QVERIFY(home.activate()); }
    void defaults_and_ranges();
    void load_and_collect();
    void address_preview_data();
    void address_preview();
    void scale_preview_data();
    void scale_preview();
    void batch_bounds_data();
    void batch_bounds();
    void batch_labels_data();
    void batch_labels();
    void save_and_batch_results();
    void delete_confirmation_data();
    void delete_confirmation();
    void port_list();
    void test_read_data();
    void test_read();
    void link_check_report_copied();
    void requests_leave_the_window_free_data();
    void requests_leave_the_window_free();

private:
    // A member rather than a local of initTestCase, so that it lives as long as the test object
    // and covers all the tests.
    orlune::test::TestHome home;
};

// Checks a dialog opened on an untouched row. Titles count rows from 1, so all[0] must show 1 and
// all[99] must show 100.
void TestFieldMonitorDialog::defaults_and_ranges()
{
    const auto all = table_of(100);
    RowConfigDialog dlg(nullptr, all[0], all);
    QVERIFY(dlg.windowTitle().contains(QStringLiteral("1")));
    QCOMPARE(dlg.size(), QSize(840, 520));
    QCOMPARE(dlg.minimumSize(), QSize(700, 380));
    QCOMPARE(dlg.port_spin->minimum(), 1);
    QCOMPARE(dlg.port_spin->maximum(), 65535);
    QCOMPARE(dlg.device_id_spin->maximum(), 247);
    // The address box counts registers from 1, so its limits 1 and 65536 stand for wire addresses
    // 0 and 65535.
    QCOMPARE(dlg.addr_spin->minimum(), 1);
    QCOMPARE(dlg.addr_spin->maximum(), 65536);
    QCOMPARE(dlg.timeout_spin->singleStep(), 50);
    QCOMPARE(dlg.timeout_spin->minimum(), 50);
    QCOMPARE(dlg.timeout_spin->maximum(), 10000);
    QCOMPARE(dlg.offline_spin->maximum(), 50);
    QCOMPARE(dlg.multiplier_spin->decimals(), 6);
    QCOMPARE(dlg.decimals_spin->maximum(), 6);
    // The item data carries the register type number and the item order differs from it: index 0
    // holds type 3 and index 2 holds type 1. Other tests therefore mostly pick an entry with
    // findData instead of an index.
    QCOMPARE(dlg.reg_type_combo->itemData(0).toInt(), 3);
    QCOMPARE(dlg.reg_type_combo->itemData(2).toInt(), 1);
    // Only OK is a default button.
    for (QPushButton *b : dlg.findChildren<QPushButton *>())
        QCOMPARE(b->isDefault(), b == dlg.ok_btn);
    // The result is empty until OK fills it, so it has to be tested before it is dereferenced.
    QVERIFY(!dlg.batch_configs_result);
    QVERIFY(!dlg.is_deleted);
    // An untouched row opens enabled; cancelling leaves no result.
    QVERIFY(dlg.enable_check->isChecked());
    dlg.cancel_btn->click();
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QVERIFY(!dlg.batch_configs_result);
    RowConfigDialog last(nullptr, all[99], all);
    QVERIFY(last.windowTitle().contains(QStringLiteral("100")));
}

// Loads a record whose fields mostly differ from the defaults and collects it again, which shows
// that each checked field reaches its widget and comes back. Three values are meant to change on
// the way: the label is trimmed, the timeout is limited to 10000, and parity index 9 ends on the
// last entry, index 5.
void TestFieldMonitorDialog::load_and_collect()
{
    auto all = table_of(100);
    ChannelConfig c(4);
    c.enabled = false;
    c.label = QStringLiteral("  Pump 2 ");
    c.conn_type = MODE_MODBUS_TCP();
    c.ip = QStringLiteral("10.1.2.3");
    c.tcp_port = 1502;
    c.device_id = 17;
    c.reg_type = 1;
    c.reg_addr = 33;
    c.data_type = DTYPE_F32();
    c.scale_enabled = true;
    c.multiplier = 0.5;
    c.offset = -1.25;
    c.decimals = 3;
    c.unit = QStringLiteral("kPa");
    c.timeout_ms = 20000;  // above the box's range: shown and collected at its maximum
    c.offline_threshold = 4;
    c.parity_index = 9;
    all[4] = c;
    // A separate copy taken before the dialog opens, because the dialog is handed both the record
    // and the list that holds it. Comparing with it after OK reveals a write through either one.
    const ChannelConfig original = all[4];
    RowConfigDialog dlg(nullptr, all[4], all);
    QVERIFY(!dlg.enable_check->isChecked());  // it has a label: not untouched
    QVERIFY(!dlg.data_type_combo->isEnabled());  // coils: no data type, no scaling
    QVERIFY(!dlg.scale_group->isEnabled());
    // isHidden() tells whether a widget itself was hidden. isVisible() would be false for both
    // widgets here, because the dialog is never shown.
    QVERIFY(dlg.rtu_widget->isHidden());
    QVERIFY(!dlg.tcp_widget->isHidden());
    QCOMPARE(dlg.parity_combo->currentIndex(), 5);
    const ChannelConfig got = dlg._collect_single_config();
    QCOMPARE(got.label, QStringLiteral("Pump 2"));
    QCOMPARE(got.conn_type, MODE_MODBUS_TCP());
    QCOMPARE(got.ip, c.ip);
    QCOMPARE(got.tcp_port, 1502);
    QCOMPARE(got.device_id, 17);
    QCOMPARE(got.reg_type, 1);
    QCOMPARE(got.reg_addr, 33);
    // The data type box is disabled for coils but still keeps its value, so F32 survives the round
    // trip. Dropping it would lose the choice when someone switches to coils and back.
    QCOMPARE(got.data_type, DTYPE_F32());
    QCOMPARE(got.multiplier, 0.5);
    QCOMPARE(got.offset, -1.25);
    QCOMPARE(got.decimals, 3);
    QCOMPARE(got.unit, QStringLiteral("kPa"));
    QCOMPARE(got.timeout_ms, 10000);
    QCOMPARE(got.offline_threshold, 4);
    QCOMPARE(got.row_id, 4);
    // Collecting a second time gives an equal record, so reading the widgets does not alter them.
    // Previews and OK can both collect without affecting each other.
    QCOMPARE(dlg._collect_single_config(), got);
    dlg.ok_btn->click();
    QCOMPARE(all[4], original);  // the dialog never writes the record it was given
    QCOMPARE(dlg.batch_configs_result->size(), 1);

    // Switching the mode between the two TCP kinds keeps the host fields.
    RowConfigDialog d2(nullptr, all[4], all);
    d2.conn_mode_combo->setCurrentIndex(d2.conn_mode_combo->findData(MODE_SOCKET_TELNET()));
    QVERIFY(!d2.tcp_widget->isHidden());
    // Index 0 is register type 3, holding registers. Leaving coils must enable the data type box
    // again within the same dialog, not just when a dialog is opened.
    d2.reg_type_combo->setCurrentIndex(0);
    QVERIFY(d2.data_type_combo->isEnabled());
}

// The wire address is the entered address less one, and the reference is the entered address plus
// a base for the register type: 0 for coils, 10000 for discrete inputs, 30000 for inputs and 40000
// for holding registers. The last row takes holding address 65536 to wire address 65535 and
// reference 40000 + 65536 = 105536.
void TestFieldMonitorDialog::address_preview_data()
{
    QTest::addColumn<int>("reg_type");
    QTest::addColumn<int>("addr");
    QTest::addColumn<QString>("text");
    QTest::newRow("coil 1") << 1 << 1 << "wire address 0, ref. 1";
    QTest::newRow("discrete 1") << 2 << 1 << "wire address 0, ref. 10001";
    QTest::newRow("input 1") << 4 << 1 << "wire address 0, ref. 30001";
    QTest::newRow("holding 1") << 3 << 1 << "wire address 0, ref. 40001";
    QTest::newRow("holding 65536") << 3 << 65536 << "wire address 65535, ref. 105536";
}

void TestFieldMonitorDialog::address_preview()
{
    QFETCH(int, reg_type);
    QFETCH(int, addr);
    QFETCH(QString, text);
    const auto all = table_of(100);
    RowConfigDialog dlg(nullptr, all[0], all);
    // Address and type are set one after the other and the label is read once at the end, so it
    // has to reflect both values, not just the one changed last.
    dlg.addr_spin->setValue(addr);
    dlg.reg_type_combo->setCurrentIndex(dlg.reg_type_combo->findData(reg_type));
    QCOMPARE(dlg.addr_preview_label->text(), text);
}

void TestFieldMonitorDialog::scale_preview_data()
{
    QTest::addColumn<double>("m");
    QTest::addColumn<double>("c");
    QTest::addColumn<int>("d");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("starts");
    QTest::newRow("identity") << 1.0 << 0.0 << 2 << "" << "Raw 254 shows as 254.00  (";
    QTest::newRow("half, 0 dec") << 0.5 << 0.0 << 0 << "" << "Raw 254 shows as 127  (";
    QTest::newRow("63.5 to even") << 0.25 << 0.0 << 0 << "" << "Raw 254 shows as 64  (";
    QTest::newRow("254.5 to even") << 1.0 << 0.5 << 0 << "" << "Raw 254 shows as 254  (";
    // 254 * 0.1 gives 25.4 at one decimal. The unit is typed with a space on both sides and must
    // appear trimmed, with a single space after the number.
    QTest::newRow("unit") << 0.1 << 0.0 << 1 << " bar " << "Raw 254 shows as 25.4 bar  (";
}

void TestFieldMonitorDialog::scale_preview()
{
    QFETCH(double, m);
    QFETCH(double, c);
    QFETCH(int, d);
    QFETCH(QString, unit);
    QFETCH(QString, starts);
    const auto all = table_of(100);
    RowConfigDialog dlg(nullptr, all[0], all);
    dlg.scale_check->setChecked(true);
    QVERIFY(!dlg.scale_controls->isHidden());
    dlg.multiplier_spin->setValue(m);
    dlg.offset_spin->setValue(c);
    dlg.decimals_spin->setValue(d);
    dlg.unit_edit->setText(unit);
    // Compares the start of the text up to the opening bracket; what the bracket holds is not
    // checked here.
    QVERIFY2(dlg.scale_preview_label->text().startsWith(starts), qPrintable(dlg.scale_preview_label->text()));
}

// The column row is an index from 0, while the row names count from 1. The largest batch is the
// smaller of 50 and the rows left including this one, and the starting count is the smaller of 10
// and that maximum. Index 94 of 100 leaves 6 rows, so both are 6. With one row left, no batch of
// at least two is possible and the controls are not made at all.
void TestFieldMonitorDialog::batch_bounds_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("has_batch");
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("start");
    QTest::newRow("row 1") << 100 << 0 << true << 50 << 10;
    QTest::newRow("row 91") << 100 << 90 << true << 10 << 10;
    QTest::newRow("row 95") << 100 << 94 << true << 6 << 6;
    QTest::newRow("row 99") << 100 << 98 << true << 2 << 2;
    QTest::newRow("row 100") << 100 << 99 << false << 0 << 0;
    QTest::newRow("short list") << 12 << 11 << false << 0 << 0;
}

void TestFieldMonitorDialog::batch_bounds()
{
    QFETCH(int, rows);
    QFETCH(int, row);
    QFETCH(bool, has_batch);
    QFETCH(int, max);
    QFETCH(int, start);
    const auto all = table_of(rows);
    RowConfigDialog dlg(nullptr, all[row], all);
    QCOMPARE(dlg.batch_check != nullptr, has_batch);
    // Without batch controls their pointers are null, so code that uses them must check first. The
    // note has to contain the row count and one less: for 12 rows, 12 and 11, where 11 is the last
    // row that still has another after it. OK must still save the single row.
    if (!has_batch) {
        QVERIFY(!dlg.batch_count_spin && !dlg.batch_preview_label);
        QVERIFY(dlg.batch_note_label->text().contains(QString::number(rows)));
        QVERIFY(dlg.batch_note_label->text().contains(QString::number(rows - 1)));
        dlg.ok_btn->click();
        QCOMPARE(dlg.batch_configs_result->size(), 1);
        return;
    }
    QCOMPARE(dlg.batch_count_spin->minimum(), 2);
    QCOMPARE(dlg.batch_count_spin->maximum(), max);
    QCOMPARE(dlg.batch_count_spin->value(), start);
    QVERIFY(dlg.batch_controls->isHidden());
}

// The labels column lists the names for offsets 0, 1, 2 and so on from the edited row. A number at
// the end counts up and keeps at least its width: AI-009 is followed by AI-010, and Pump 9 by Pump
// 10. Without a number at the end, the first row keeps the text as it is and the next gets a 2. An
// empty label falls back to the row's own number, so index 4 begins at Channel 5.
void TestFieldMonitorDialog::batch_labels_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("Tank 1") << "Tank 1" << 0 << QStringList{"Tank 1", "Tank 2", "Tank 3"};
    QTest::newRow("Pump 9") << "Pump 9" << 0 << QStringList{"Pump 9", "Pump 10", "Pump 11"};
    QTest::newRow("AI-007") << "AI-007" << 0 << QStringList{"AI-007", "AI-008", "AI-009", "AI-010"};
    QTest::newRow("Valve 09") << "Valve 09" << 0 << QStringList{"Valve 09", "Valve 10", "Valve 11"};
    QTest::newRow("Flow 099") << "Flow 099" << 0 << QStringList{"Flow 099", "Flow 100", "Flow 101"};
    QTest::newRow("no number") << "Pump" << 0 << QStringList{"Pump", "Pump 2", "Pump 3"};
    QTest::newRow("empty at row index 4") << "" << 4 << QStringList{"Channel 5", "Channel 6", "Channel 7"};
    // Typed placeholders are text: only the label format's own places are filled.
    QTest::newRow("no number, holding %1") << "Tank %1 level" << 0
                                           << QStringList{"Tank %1 level", "Tank %1 level 2", "Tank %1 level 3"};
    // Filling a label format with chained arg() calls would break this row. Once the base is
    // inserted, the text reads "%2 of %1 pumps %2", and the next arg(2) replaces the lowest
    // marker, giving "%2 of 2 pumps %2". Both values have to be filled in a single step.
    QTest::newRow("no number, holding %2 and %1") << "%2 of %1 pumps" << 0
                                                  << QStringList{"%2 of %1 pumps", "%2 of %1 pumps 2"};
    QTest::newRow("number after a percent sign") << "Pump %2" << 0 << QStringList{"Pump %2", "Pump %3", "Pump %4"};
}

void TestFieldMonitorDialog::batch_labels()
{
    QFETCH(QString, base);
    QFETCH(int, row);
    QFETCH(QStringList, labels);
    const auto all = table_of(100);
    RowConfigDialog dlg(nullptr, all[row], all);
    dlg.label_edit->setText(base);
    QStringList got;
    // Offset 0 is the edited row itself. The loop length comes from the expected list, so rows of
    // the table may list different numbers of labels.
    for (int i = 0; i < labels.size(); ++i)
        got << dlg._generate_batch_label(i);
    QCOMPARE(got, labels);
}

// Follows batches from the controls through the preview to the saved records. Each block opens its
// own dialog, because OK ends one and leaves a result in it.
void TestFieldMonitorDialog::save_and_batch_results()
{
    const auto all = table_of(100);
    {
        // Batch of three two-register values from address 100: 100, 102, 104.
        RowConfigDialog dlg(nullptr, all[10], all);
        dlg.data_type_combo->setCurrentIndex(dlg.data_type_combo->findData(DTYPE_F32()));
        dlg.addr_spin->setValue(100);
        dlg.batch_check->setChecked(true);
        QVERIFY(!dlg.batch_controls->isHidden());
        dlg.batch_count_spin->setValue(3);
        // The step comes as a pair: first is the number of registers to advance per row and second
        // is the text shown for it. F32 takes two registers, so the step is 2.
        QCOMPARE(dlg.batch_step_label->text(), dlg._get_auto_address_step().second);
        QCOMPARE(dlg._get_auto_address_step().first, 2);
        // Two line breaks mean three lines, one for each row of the batch. The preview has a
        // length limit: six rows are listed without an ellipsis, while seven end in one.
        QCOMPARE(dlg.batch_preview_label->text().count(QLatin1Char('\n')), 2);
        dlg.batch_count_spin->setValue(7);
        QVERIFY(dlg.batch_preview_label->text().endsWith(QStringLiteral("...")));
        dlg.batch_count_spin->setValue(6);
        QVERIFY(!dlg.batch_preview_label->text().contains(QStringLiteral("...")));
        dlg.batch_count_spin->setValue(3);
        dlg.ok_btn->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        const auto &r = *dlg.batch_configs_result;
        QCOMPARE(r.size(), 3);
        QCOMPARE((QList<int>{r[0].row_id, r[1].row_id, r[2].row_id}), (QList<int>{10, 11, 12}));
        QCOMPARE((QList<int>{r[0].reg_addr, r[1].reg_addr, r[2].reg_addr}), (QList<int>{100, 102, 104}));
        // default_channel_name counts from 1, so row id 10 becomes channel 11 and row id 12
        // becomes channel 13.
        QCOMPARE(r[0].label, default_channel_name(11));
        QCOMPARE(r[2].label, default_channel_name(13));
    }
    {
        // Coils step by one whatever data type the disabled box holds.
        RowConfigDialog dlg(nullptr, all[0], all);
        dlg.data_type_combo->setCurrentIndex(dlg.data_type_combo->findData(DTYPE_F64()));
        dlg.reg_type_combo->setCurrentIndex(dlg.reg_type_combo->findData(1));
        // F64 would advance by 4 registers. The register type is considered first, so a coil batch
        // does not leave gaps between its addresses.
        QCOMPARE(dlg._get_auto_address_step().first, 1);
    }
    {
        // Near the top of the register range the batch is cut to what fits.
        RowConfigDialog dlg(nullptr, all[0], all);
        dlg.data_type_combo->setCurrentIndex(dlg.data_type_combo->findData(DTYPE_INT32()));
        dlg.addr_spin->setValue(65531);
        dlg.batch_check->setChecked(true);
        // Ten rows are requested, but each takes two registers from 65531 on. The third covers
        // 65535 and 65536, and a fourth would begin at 65537, so three are kept. Preview and OK
        // must reach the same count.
        dlg.batch_count_spin->setValue(10);
        // The last row ends at the last register: the preview counts it.
        QVERIFY2(dlg.batch_preview_label->text().endsWith(QStringLiteral("\nOnly 3 rows fit up to register 65536.")),
                 qPrintable(dlg.batch_preview_label->text()));
        dlg.ok_btn->click();
        const auto &r = *dlg.batch_configs_result;
        QCOMPARE(r.size(), 3);  // 65531-65532, 65533-65534, 65535-65536
        QCOMPARE(r.last().reg_addr + r.last().get_reg_count() - 1, 65536);
    }
    {
        // Where not even the first row fits, the preview says so in the
        // words OK then refuses it with, and OK leaves the dialog open.
        RowConfigDialog dlg(nullptr, all[0], all);
        dlg.data_type_combo->setCurrentIndex(dlg.data_type_combo->findData(DTYPE_F64()));
        dlg.addr_spin->setValue(65534);
        dlg.batch_check->setChecked(true);
        // The expected wording is taken from the same check on the same collected record, so
        // preview and message box are compared with one source. F64 needs four registers, and
        // 65534 + 3 = 65537 lies one past the end.
        const QString problem = register_span_problem(dlg._collect_single_config());
        QCOMPARE(problem, QStringLiteral("register 65534 (4 registers) is outside 1-65536"));
        QVERIFY2(dlg.batch_preview_label->text().contains(problem), qPrintable(dlg.batch_preview_label->text()));
        QList<BoxRequest> seen;
        // The handler answers the box in code and records what was asked. It replaces the previous
        // handler, which is returned so that it can be put back.
        auto prev = message_box::set_auto_answer([&seen](const BoxRequest &r) {
            seen.append(r);
            return int(QMessageBox::Ok);
        });
        dlg.ok_btn->click();
        // Restored before the checks below, because a failing QCOMPARE returns from the function
        // at once. The handler would then stay installed with a reference to the local list after
        // that list is gone.
        message_box::set_auto_answer(prev);
        QCOMPARE(seen.size(), 1);
        QVERIFY(seen[0].text.contains(problem));
        QVERIFY(!dlg.batch_configs_result);
        // Zero is both the initial result of a QDialog and the value of Rejected, so this shows
        // that OK did not accept the dialog.
        QCOMPARE(dlg.result(), 0);
        // One address lower the row fits again, and so does the preview.
        dlg.addr_spin->setValue(65533);
        QVERIFY(dlg.batch_preview_label->text().startsWith(QStringLiteral("Row 1: address 65533")));
        dlg.ok_btn->click();
        // The batch box is still checked, yet one record is saved: the first row covers 65533 to
        // 65536, and a second would start at 65537.
        QCOMPARE(dlg.batch_configs_result->size(), 1);
    }
    {
        // A batch never passes the end of the table.
        RowConfigDialog dlg(nullptr, all[98], all);
        dlg.batch_check->setChecked(true);
        // Row index 98 leaves two rows, so the spin box limits 50 to its maximum of 2 and the
        // batch covers row ids 98 and 99.
        dlg.batch_count_spin->setValue(50);
        dlg.ok_btn->click();
        QCOMPARE(dlg.batch_configs_result->size(), 2);
        QCOMPARE(dlg.batch_configs_result->last().row_id, 99);
    }
}

void TestFieldMonitorDialog::delete_confirmation_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("no") << int(QMessageBox::No) << false;
    // The real box: No is its default and has the focus, so Enter keeps the row.
    QTest::newRow("enter on the real box") << int(QMessageBox::NoButton) << false;
}

void TestFieldMonitorDialog::delete_confirmation()
{
    QFETCH(int, answer);
    QFETCH(bool, deleted);
    auto all = table_of(100);
    all[6].label = QStringLiteral("Stored name");
    RowConfigDialog dlg(nullptr, all[6], all);
    // The edit is never saved, so the question must name the channel by its stored label. That is
    // the record the deletion would remove.
    dlg.label_edit->setText(QStringLiteral("Edited name"));
    if (answer == QMessageBox::NoButton) {
        dlg.show();
        // Has to exist before the click, since the box is opened by it and the recorded boxes are
        // read as soon as click() returns.
        orlune::test::EnterOnRealBoxes enter;
        dlg.delete_btn->click();
        QCOMPARE(enter.seen.size(), 1);
        QCOMPARE(enter.seen[0].title, QStringLiteral("Delete row 7"));
        QCOMPARE(enter.seen[0].default_button, QMessageBox::No);
        QVERIFY(enter.seen[0].default_has_focus);
        QVERIFY(!dlg.is_deleted);
        QVERIFY(dlg.isVisible());
        return;
    }
    QList<BoxRequest> seen;
    auto prev = message_box::set_auto_answer([&](const BoxRequest &r) {
        seen.append(r);
        return answer;
    });
    dlg.delete_btn->click();
    // The handler refers to seen and answer, both locals. Putting the previous one back before the
    // first check keeps a failed check from leaving it behind.
    message_box::set_auto_answer(prev);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].default_button, QMessageBox::No);
    QCOMPARE(seen[0].kind, BoxKind::Question);
    QVERIFY(seen[0].text.contains(QStringLiteral("Stored name")));
    QVERIFY(seen[0].text.contains(QStringLiteral("7")));
    QCOMPARE(dlg.is_deleted, deleted);
    // A confirmed deletion ends as Accepted but carries no records. A caller must therefore look
    // at is_deleted before using batch_configs_result; Accepted alone does not mean that there is
    // something to save.
    QCOMPARE(dlg.result(), deleted ? int(QDialog::Accepted) : 0);
    QVERIFY(!dlg.batch_configs_result);
}

// Replaces the system's port list with fixed ones, so the outcome does not depend on the machine.
// Each source is declared before its dialog and so outlives it, which also covers the refresh
// button.
void TestFieldMonitorDialog::port_list()
{
    auto all = table_of(100);
    {
        ScopedSerialPortSource none([] { return QList<SerialPortRecord>{}; });
        RowConfigDialog dlg(nullptr, all[0], all);
        // With no ports the box still has one entry, and its data is empty. The port name is taken
        // from the data, not from the text shown.
        QCOMPARE(dlg.com_combo->count(), 1);
        QCOMPARE(dlg.com_combo->currentData().toString(), QString());
        // The no-port entry's text never becomes a port name.
        QCOMPARE(dlg._collect_single_config().com_port, QString());
    }
    {
        ScopedSerialPortSource two([] {
            return QList<SerialPortRecord>{{QStringLiteral("ttyUSB0"), QStringLiteral("RS-485 adapter"), QString()},
                                           {QStringLiteral("ttyS0"), QStringLiteral("Serial"), QString()}};
        });
        all[3].com_port = QStringLiteral("ttyUSB7");  // stored, but unplugged now
        RowConfigDialog dlg(nullptr, all[3], all);
        // A stored port that is absent gets its own entry, marked as not present. Otherwise,
        // opening the dialog and pressing OK would swap the stored name for another port or for
        // none.
        QCOMPARE(dlg.com_combo->currentData().toString(), QStringLiteral("ttyUSB7"));
        QVERIFY(dlg.com_combo->currentText().contains(QStringLiteral("not present")));
        QCOMPARE(dlg._collect_single_config().com_port, QStringLiteral("ttyUSB7"));
        // A refresh keeps the selection.
        dlg.com_combo->setCurrentIndex(dlg.com_combo->findData(QStringLiteral("ttyS0")));
        dlg.refresh_ports_btn->click();
        QCOMPARE(dlg.com_combo->currentData().toString(), QStringLiteral("ttyS0"));
        dlg.ok_btn->click();
        QCOMPARE(dlg.batch_configs_result->first().com_port, QStringLiteral("ttyS0"));
    }
}

void TestFieldMonitorDialog::test_read_data()
{
    QTest::addColumn<int>("mode");  // 0 value, 1 closed port, 2 exception reply, 3 coil, 4 no serial port,
                                    // 5 float with one word of two, 6 coil reply with no bits
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("contains");
    // Raw 1234 times 0.01 gives 12.34, followed by the unit. The time taken varies, so the
    // expected text stops just before it.
    QTest::newRow("scaled value, raw and ms") << 0 << true << "12.34 bar (raw 1234, ";
    QTest::newRow("closed port") << 1 << false << "Could not connect";
    QTest::newRow("exception reply") << 2 << false << "Modbus exception 2";
    QTest::newRow("coil") << 3 << true << "ON (";
    QTest::newRow("no serial port") << 4 << false << "No serial port chosen";
    // A consistent short answer is an answer: what came is shown.
    QTest::newRow("short register reply") << 5 << true << "-- (raw --, ";
    QTest::newRow("short bit reply") << 6 << true << "OFF (";
}

void TestFieldMonitorDialog::test_read()
{
    QFETCH(int, mode);
    QFETCH(bool, ok);
    QFETCH(QString, contains);
    LoopbackDevice dev;
    QVERIFY(dev.start());
    dev.set_holding(4, {1234});
    dev.set_coils(4, {true});
    auto all = table_of(100);
    // Address 5 here is index 4 in the device, where the value and the coil were stored. Modes 3
    // and 6 read coils, and mode 5 asks for a two-register type.
    all[0] = tcp_channel(dev, (mode == 3 || mode == 6) ? 1 : 3, 5, mode == 5 ? DTYPE_F32() : DTYPE_U16());
    all[0].scale_enabled = true;
    all[0].multiplier = 0.01;
    all[0].unit = QStringLiteral("bar");
    if (mode == 4) {
        all[0].conn_type = MODE_RTU_SERIAL();
        all[0].com_port.clear();
    }
    // Stops the device only after tcp_channel has taken its port, so the dialog tries a port that
    // was valid and is now closed.
    if (mode == 1)
        dev.stop();
    if (mode == 2)
        dev.set_exception(2);
    if (mode == 5)
        dev.set_reply_word_limit(1);
    if (mode == 6)
        dev.set_reply_bit_limit(0);
    ScopedSerialPortSource none([] { return QList<SerialPortRecord>{}; });
    RowConfigDialog dlg(nullptr, all[0], all);
    const int before = dev.request_count();
    dlg.test_btn->click();
    // The click only starts the read; the count of background runs drops to zero when it has
    // ended. The label and buttons are checked right after that with no further wait, so the
    // outcome must be applied by the time the count drops.
    QTRY_COMPARE_WITH_TIMEOUT(RowConfigDialog::background_runs(), 0, 10000);
    QVERIFY2(dlg.test_result_label->text().contains(contains), qPrintable(dlg.test_result_label->text()));
    QCOMPARE(dlg.test_result_label->styleSheet(), ok ? RowConfigDialog::success_style() : RowConfigDialog::failure_style());
    QVERIFY(dlg.test_btn->isEnabled());
    QVERIFY(dlg.ok_btn->isEnabled());
    if (ok)
        QVERIFY(dlg.test_result_label->text().contains(QStringLiteral(" ms)")));
    // One test read sends exactly one request in these modes: neither an exception nor a short
    // reply leads to another try.
    if (mode == 0 || mode == 2 || mode == 5 || mode == 6)
        QCOMPARE(dev.request_count(), before + 1);
    QVERIFY(!dlg.batch_configs_result);  // a test read never saves
}

// Runs the link check twice, first against a live device and then against a stopped one. A timer
// started before each click acts as the user: it waits for the report window, inspects it and
// closes it, after which the verdict appears in the dialog.
void TestFieldMonitorDialog::link_check_report_copied()
{
    LoopbackDevice dev;
    QVERIFY(dev.start());
    auto all = table_of(100);
    all[0] = tcp_channel(dev, 3, 1, DTYPE_S16());
    RowConfigDialog dlg(nullptr, all[0], all);
    QString copied;
    QString shown;
    QString missing_glyphs;
    bool buttons_enabled = false;
    QString label_while_open;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, &dlg, [&] {
        // Early ticks find no report window and just return. Once it is visible the timer stops
        // first, so the steps below run a single time.
        if (!dlg._report_dialog || !dlg._report_dialog->isVisible())
            return;
        poll.stop();
        shown = dlg._report_view->toPlainText();
        // Every mark of the report is a glyph of the view's font, never a box.
        const QFontMetrics fm(dlg._report_view->font());
        // Goes through whole code points, so a symbol stored as a surrogate pair is looked up as
        // one character. Values below 0x20, such as line breaks, have no glyph and are skipped.
        for (const char32_t c : shown.toUcs4())
            if (c >= 0x20 && !fm.inFontUcs4(c))
                missing_glyphs.append(QString::fromUcs4(&c, 1));
        // The findings are stored and checked after the wait, because a failing QVERIFY in this
        // lambda would leave only the lambda and the test would carry on.
        buttons_enabled = dlg.diag_btn->isEnabled() && dlg.test_btn->isEnabled();
        label_while_open = dlg.test_result_label->text();
        for (QPushButton *b : dlg._report_dialog->findChildren<QPushButton *>())
            if (b->text().startsWith(QStringLiteral("Copy")))
                b->click();
        copied = QApplication::clipboard()->text();
        dlg._report_dialog->reject();  // Escape or the frame: the same verdict follows
    });
    poll.start();
    dlg.diag_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(dlg.test_result_label->text().contains(QStringLiteral("passed")), 15000);
    QVERIFY(shown.contains(monitor_diag::link_check_success_marker()));
    QVERIFY2(missing_glyphs.isEmpty(), qPrintable(missing_glyphs));
    QCOMPARE(copied, shown);
    QVERIFY(shown.contains(QLatin1Char('\n')));
    QVERIFY(buttons_enabled);
    // While the report is open the label still says that the check is running; the verdict is
    // written only once the report is closed.
    QVERIFY(label_while_open.contains(QStringLiteral("Checking")));
    QVERIFY(dlg.test_result_label->text().contains(QStringLiteral("passed")));

    dev.stop();
    QTimer poll2;
    poll2.setInterval(20);
    connect(&poll2, &QTimer::timeout, &dlg, [&] {
        // Also requires a text different from the first report, so the timer acts only on the new
        // one. This one is closed with accept() where the first used reject(): either way of
        // closing leads to a verdict.
        if (dlg._report_dialog && dlg._report_dialog->isVisible() && dlg._report_view->toPlainText() != shown) {
            poll2.stop();
            dlg._report_dialog->accept();
        }
    });
    poll2.start();
    dlg.diag_btn->click();
    QTRY_VERIFY_WITH_TIMEOUT(dlg.test_result_label->text().contains(QStringLiteral("failed")), 15000);
    QCOMPARE(dlg.test_result_label->styleSheet(), RowConfigDialog::failure_style());
}

// Combines both kinds of request with the three endings, giving six rows with names built by
// printf-style formatting.
void TestFieldMonitorDialog::requests_leave_the_window_free_data()
{
    QTest::addColumn<bool>("link_check");
    QTest::addColumn<int>("ending");  // 0 the outcome comes, 1 the dialog is closed, 2 it is destroyed
    for (const bool link_check : {false, true}) {
        const char *name = link_check ? "link check" : "test read";
        QTest::addRow("%s, outcome shown", name) << link_check << 0;
        QTest::addRow("%s, dialog closed meanwhile", name) << link_check << 1;
        QTest::addRow("%s, dialog destroyed meanwhile", name) << link_check << 2;
    }
}

// A slow device must not hold the window: its timers keep ticking while the
// request waits on the wire, and the outcome lands only on a dialog that is
// still open.
void TestFieldMonitorDialog::requests_leave_the_window_free()
{
    QFETCH(bool, link_check);
    QFETCH(int, ending);
    LoopbackDevice dev;
    QVERIFY(dev.start());
    dev.set_holding(5, {1234});
    // The reply takes 800 ms, far above the 100 ms gap allowed at the end, so waiting for it on
    // the window's thread would show. It is also well below the 4000 ms timeout, so the request
    // itself succeeds.
    dev.set_reply_delay_ms(800);
    auto all = table_of(100);
    all[0] = tcp_channel(dev, 3, 6, DTYPE_U16());
    all[0].timeout_ms = 4000;
    // Created on the heap because one ending deletes it halfway through. The QPointer turns null
    // when that happens, so the guard's delete then does nothing. In the other endings, and when a
    // check fails early, the guard removes the dialog.
    auto *dlg = new RowConfigDialog(nullptr, all[0], all);
    QPointer<RowConfigDialog> alive(dlg);
    const auto cleanup = qScopeGuard([&] { delete alive.data(); });
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    const QString idle_text = dlg->test_result_label->text();

    QElapsedTimer since_tick;
    qint64 longest_gap = 0;
    QTimer tick;
    tick.setInterval(10);
    // Each tick measures the time since the one before and keeps the longest. The elapsed timer is
    // started before the tick timer, so the first restart() has a valid start to measure from.
    connect(&tick, &QTimer::timeout, &tick, [&] { longest_gap = std::max(longest_gap, since_tick.restart()); });
    since_tick.start();
    tick.start();

    const int before = dev.request_count();
    (link_check ? dlg->diag_btn : dlg->test_btn)->click();
    // Under way: shown, nothing that would send again can be pressed, and
    // the dialog can still be left.
    QVERIFY(dlg->test_result_label->text().startsWith(link_check ? QStringLiteral("Checking the link")
                                                                 : QStringLiteral("Reading")));
    QVERIFY(!dlg->test_btn->isEnabled());
    QVERIFY(!dlg->diag_btn->isEnabled());
    QVERIFY(dlg->ok_btn->isEnabled());
    QVERIFY(dlg->cancel_btn->isEnabled());
    // The counter is static, so it can still be read after the dialog has been deleted, which the
    // last ending depends on.
    QCOMPARE(RowConfigDialog::background_runs(), 1);
    // Waits until the device has counted the request, so that closing or deleting the dialog
    // happens while the delayed reply is still outstanding.
    QTRY_COMPARE_WITH_TIMEOUT(dev.request_count(), before + 1, 10000);

    if (ending == 0) {
        if (link_check) {
            QTRY_VERIFY_WITH_TIMEOUT(dlg->_report_dialog && dlg->_report_dialog->isVisible(), 10000);
            QVERIFY(dlg->_report_view->toPlainText().contains(monitor_diag::link_check_success_marker()));
            QVERIFY(dlg->test_result_label->text().startsWith(QStringLiteral("Checking the link")));
            dlg->_report_dialog->accept();
            // Read directly after accept() with no wait: closing the report must set the verdict
            // before control returns here.
            QCOMPARE(dlg->test_result_label->text(), QStringLiteral("Link check passed"));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(dlg->test_result_label->text().startsWith(QStringLiteral("OK: ")), 10000);
            QVERIFY2(dlg->test_result_label->text().contains(QStringLiteral("(raw 1234, ")),
                     qPrintable(dlg->test_result_label->text()));
        }
        QCOMPARE(dlg->test_result_label->styleSheet(), RowConfigDialog::success_style());
        QVERIFY(dlg->test_btn->isEnabled());
        QVERIFY(dlg->diag_btn->isEnabled());
        QCOMPARE(RowConfigDialog::background_runs(), 0);
    } else {
        if (ending == 1) {
            dlg->cancel_btn->click();
            QVERIFY(!dlg->isVisible());
        } else {
            // From here on dlg points to a deleted object. The code below uses it only when ending
            // is 1, where the dialog was closed but still exists.
            delete dlg;
        }
        // The run must finish and be counted down even with no open dialog to receive its outcome.
        // Waiting for that gives a late result its chance to appear before the checks below look
        // for one.
        QTRY_COMPARE_WITH_TIMEOUT(RowConfigDialog::background_runs(), 0, 10000);
        // The late outcome showed nowhere: no report, no verdict, no window.
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY2(!w->isVisible(), qPrintable(w->windowTitle()));
        if (ending == 1) {
            QVERIFY(!alive.isNull());
            QVERIFY(!dlg->_report_dialog);
            // A closed dialog returns to its idle state: the label has its earlier text and both
            // buttons can be pressed, as though no request had been started.
            QCOMPARE(dlg->test_result_label->text(), idle_text);
            QVERIFY(dlg->test_btn->isEnabled());
            QVERIFY(dlg->diag_btn->isEnabled());
        }
        QCOMPARE(dev.request_count(), before + 1);
    }
    // The timer is due every 10 ms, so the limit leaves room for ordinary delays. The measurement
    // spans everything since the click, including the opening of the report and the closing or
    // deletion of the dialog.
    QVERIFY2(longest_gap < 100, qPrintable(QString::number(longest_gap)));
}

// Supplies main() with an application object and runs the test class. The moc output is included
// after it because a class with Q_OBJECT defined in a .cpp file needs its generated code in the
// same file.
QTEST_MAIN(TestFieldMonitorDialog)
#include "test_field_monitor_dialog.moc"
