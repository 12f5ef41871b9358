// Every dialog that writes a block it reads, one family of dialogs per
// program (so ctest runs the families side by side), in three parts: the
// rows on one module, the rows of a read that fails on one module, and the
// rows across a change of module.
//
// - Over a module that did not give the block: Write sends no field the
//   module never gave and the user never set, and names the field; once
//   the user has set the rest, the values set are what the module holds.
// - Two rows typed, the first written: the read-back keeps the second.
// - A read that fails after a good one, or a refused read-back after a
//   write the module took, takes no field away.
// - Across a change of module: nothing read from or typed for the first
//   module reaches the second.
//
// The build makes one program per family and part: WRITING_PREFIX names
// the family, WRITING_FAILED_READS picks the rows of a read that fails,
// WRITING_ACROSS_MODULES those across a change of module.

#include "writing_dialog_rig.h"

#include WRITING_ROWS_HEADER

// analog + writing_rows -> analog_writing_rows
#define WRITING_CAT2(a, b) a##_##b
#define WRITING_CAT(a, b) WRITING_CAT2(a, b)
#define WRITING_FAMILY(name) WRITING_CAT(WRITING_PREFIX, name)

// A family may have no rows of a kind: QtTest then runs the function once
// without data.
#define WRITING_FETCH(type, name)                                                                                      \
    if (!QTest::currentDataTag())                                                                                     \
        QSKIP("this family has no dialog of the kind");                                                                \
    QFETCH(type, name)

using namespace orlune;
using namespace orlune::test;
using namespace orlune::test::refused;

class TestWritingDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

#if !defined(WRITING_ACROSS_MODULES) && !defined(WRITING_FAILED_READS)
    void writes_only_what_was_read_or_set_data()
    {
        QTest::addColumn<WritingRow>("row");
        for (const auto &[name, row] : WRITING_FAMILY(writing_rows)())
            QTest::newRow(qPrintable(name)) << row;
    }
    void writes_only_what_was_read_or_set()
    {
        WRITING_FETCH(WritingRow, row);
        check_writing_row(row);
    }

    // Two rows typed, the first written: the read-back after it keeps what
    // was typed in the second, and the second's Write sends that.
    void typed_rows_stay_until_written_data()
    {
        QTest::addColumn<TypedRowsCase>("c");
        for (const auto &[name, c] : WRITING_FAMILY(typed_rows_cases)())
            QTest::newRow(qPrintable(name)) << c;
    }
    void typed_rows_stay_until_written()
    {
        WRITING_FETCH(TypedRowsCase, c);
        check_typed_rows_case(c);
    }
#elif defined(WRITING_FAILED_READS)
    // A good read, then the block refused and read again: nothing shown
    // changes, and an untouched Write sends what is shown.
    void a_failed_read_keeps_every_field_data()
    {
        QTest::addColumn<KeptRow>("row");
        for (const auto &[name, row] : WRITING_FAMILY(kept_rows)())
            QTest::newRow(qPrintable(name)) << row;
    }
    void a_failed_read_keeps_every_field()
    {
        WRITING_FETCH(KeptRow, row);
        check_refused_reread(row);
    }
    // A write the module took, its read-back refused: the fields show what
    // was written, and an untouched Write sends it again.
    void a_write_taken_stays_shown_data()
    {
        QTest::addColumn<KeptRow>("row");
        for (const auto &[name, row] : WRITING_FAMILY(taken_rows)())
            QTest::newRow(qPrintable(name)) << row;
    }
    void a_write_taken_stays_shown()
    {
        WRITING_FETCH(KeptRow, row);
        check_taken_then_refused(row);
    }
#else
    // The dialog left open while the panel takes another module: nothing
    // of the first module's, nor typed for it, reaches the second. Once
    // across a scan of unit 2, once across another device.
    static void module_change_rows(ModuleChange how)
    {
        QTest::addColumn<WritingRow>("row");
        QTest::addColumn<ModuleChange>("how");
        for (const auto &[name, row] : WRITING_FAMILY(module_change_rows)()) {
            // A modal dialog leaves the window no Scan nor Disconnect.
            if (row.modal)
                continue;
            QTest::newRow(qPrintable(name)) << row << how;
        }
    }
    void keeps_nothing_of_another_unit_data() { module_change_rows(ModuleChange::ScanOtherUnit); }
    void keeps_nothing_of_another_unit()
    {
        WRITING_FETCH(WritingRow, row);
        WRITING_FETCH(ModuleChange, how);
        check_module_change_row(row, how);
    }
    void keeps_nothing_of_another_device_data() { module_change_rows(ModuleChange::ReconnectOtherDevice); }
    void keeps_nothing_of_another_device()
    {
        WRITING_FETCH(WritingRow, row);
        WRITING_FETCH(ModuleChange, how);
        check_module_change_row(row, how);
    }
#endif

private:
    TestHome _home;
};

QTEST_MAIN(TestWritingDialogs)
#include "writing_dialogs_part.moc"
