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
    }
    void writes_only_what_was_read_or_set()
    {
        QFETCH(WritingRow, row);
        check_writing_row(row);
    }

private:
    TestHome _home;
};

QTEST_MAIN(TestRefusedReadsWritingDialogs)
#include "test_refused_reads_writing_dialogs.moc"
