// Every dialog that writes a block it reads, over a module that did not
// give it: Write sends no field the module never gave and the user never
// set, and names the field; once the user has set the rest, the values set
// are what the module holds. One row per writing dialog, on each module
// that has it.

#include "writing_dialog_rig.h"

#include "writing_rows_analog.h"
#include "writing_rows_analog_inputs.h"
#include "writing_rows_digital.h"
#include "writing_rows_loadcell.h"
#include "writing_rows_settings.h"

using namespace orlune;
using namespace orlune::test;
using namespace orlune::test::refused;

class TestRefusedReadsWritingDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void writes_only_what_was_read_or_set_data()
    {
        QTest::addColumn<WritingRow>("row");
        for (const auto &[name, row] : analog_writing_rows())
            QTest::newRow(qPrintable(name)) << row;
        for (const auto &[name, row] : analog_inputs_writing_rows())
            QTest::newRow(qPrintable(name)) << row;
        for (const auto &[name, row] : digital_writing_rows())
            QTest::newRow(qPrintable(name)) << row;
        for (const auto &[name, row] : loadcell_writing_rows())
            QTest::newRow(qPrintable(name)) << row;
        for (const auto &[name, row] : settings_writing_rows())
            QTest::newRow(qPrintable(name)) << row;
    }
    void writes_only_what_was_read_or_set()
    {
        QFETCH(WritingRow, row);
        check_writing_row(row);
    }

    // The dialog left open while the panel takes another module: nothing
    // of the first module's, nor typed for it, reaches the second. Once
    // across a scan of unit 2, once across another device.
    static void module_change_rows(ModuleChange how)
    {
        QTest::addColumn<WritingRow>("row");
        QTest::addColumn<ModuleChange>("how");
        const auto add = [how](const auto &rows) {
            for (const auto &[name, row] : rows) {
                // A modal dialog leaves the window no Scan nor Disconnect.
                if (row.modal)
                    continue;
                QTest::newRow(qPrintable(name)) << row << how;
            }
        };
        add(analog_module_change_rows());
        add(analog_inputs_module_change_rows());
        add(digital_module_change_rows());
        add(loadcell_module_change_rows());
        add(settings_module_change_rows());
    }
    void keeps_nothing_of_another_unit_data() { module_change_rows(ModuleChange::ScanOtherUnit); }
    void keeps_nothing_of_another_unit()
    {
        QFETCH(WritingRow, row);
        QFETCH(ModuleChange, how);
        check_module_change_row(row, how);
    }
    void keeps_nothing_of_another_device_data() { module_change_rows(ModuleChange::ReconnectOtherDevice); }
    void keeps_nothing_of_another_device()
    {
        QFETCH(WritingRow, row);
        QFETCH(ModuleChange, how);
        check_module_change_row(row, how);
    }

    // Two rows typed, the first written: the read-back after it keeps what
    // was typed in the second, and the second's Write sends that.
    void typed_rows_stay_until_written_data()
    {
        QTest::addColumn<TypedRowsCase>("c");
        const auto add = [](const auto &cases) {
            for (const auto &[name, c] : cases)
                QTest::newRow(qPrintable(name)) << c;
        };
        add(analog_typed_rows_cases());
        add(analog_inputs_typed_rows_cases());
        add(digital_typed_rows_cases());
        add(loadcell_typed_rows_cases());
        add(settings_typed_rows_cases());
    }
    void typed_rows_stay_until_written()
    {
        QFETCH(TypedRowsCase, c);
        check_typed_rows_case(c);
    }

private:
    TestHome _home;
};

QTEST_MAIN(TestRefusedReadsWritingDialogs)
#include "test_refused_reads_writing_dialogs.moc"
