#pragma once
// A dialog that writes a block it reads, over a module that did not give
// that block (refused it, or cut its answer short): after the user changes
// some fields and picks every list again, Write sends nothing while a field
// it would send is still unknown, and the dialog names that field; once the
// user has set the rest, exactly the values set reach the module.
//
// A row file fills WritingRow records; test_refused_reads_writing_dialogs
// runs each through check_writing_row() against the module's stand-in in
// the running main window.

#include "refused_read_rig.h"
#include "recorded_boxes.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>

#include <functional>

namespace orlune::test::refused {

// A register the second Write must leave in the module: holding register
// `address` (0-based) holds `value`. For a coil, `coil` is true.
struct Written {
    int address = 0;
    int value = 0;
    bool coil = false;
};

struct WritingRow {
    int uid = 0;
    int hw_version = 0;
    // The block the stand-in refuses (function code 0: every function code).
    Request refused{0, -1};
    // More stand-in set-up before the scan (a short answer, say).
    std::function<void(LoopbackDevice &)> device;
    // A block the panel polls, to know the panel runs.
    Request values;
    // For a panel that holds its polls while the dialog is open: a read the
    // row asks for after each press, whose arrival at the stand-in shows
    // that every request queued before it went out (the worker serves them
    // in order), and that read. Empty: two more polls of the values.
    std::function<void(Run &)> mark;
    Request marked;
    // Opens the dialog the way its button does; it reads on its own.
    std::function<void(Run &)> open;
    // True once the dialog shows that its block was not given (the refusal
    // on its line, the fields unknown).
    std::function<bool(Run &)> shows_refused;
    // Changes some fields and picks every list again (as a user would),
    // leaving at least one field it would send unknown.
    std::function<void(Run &)> set_some;
    // Presses Write (every Write button whose fields the row sets).
    std::function<void(Run &)> write;
    // The second Write, where it is another button than the first (empty:
    // `write` again), e.g. a write of every channel after a refused write
    // of one.
    std::function<void(Run &)> write_again;
    // What the dialog says after a Write (its line, its box texts).
    std::function<QString(Run &, const RecordedBoxes &)> said;
    // A piece of what it says: the unknown field's name.
    QString named;
    // Sets every field left unknown.
    std::function<void(Run &)> set_rest;
    // What the module holds after the second Write: values the stand-in's
    // image does not hold already, so that only a write can put them there.
    QList<Written> expected;
    // Function codes the second Write uses at the expected addresses (the
    // first Write must use none of them anywhere).
    QList<int> write_functions{5, 6, 15, 16};
    // How the requests a press queued reach the stand-in before they are
    // counted; empty: two more polls of `values` (see settle()). A panel
    // that holds its polling while the dialog is open, and whose dialog
    // writes in the GUI thread (done when the press returns), gives its own.
    std::function<void(Run &)> settle;
    // Holding registers no Write may reach (0-based start addresses of a
    // write request): a field the row set whose own Write button it never
    // presses, in a dialog with a Write button per field.
    QList<int> not_written;
    // A block the panel reads while the dialog is open, where its polling
    // pauses for the dialog (address -1: `values`): the rig waits for it
    // to let the panel's queued requests reach the stand-in.
    Request read_while_open{0, -1};
    // The dialog runs modally (its opener returns only once it is closed):
    // the rest of the row then runs inside its event loop, and the rig
    // closes it at the end.
    bool modal = false;
};

inline int writes_seen(const Run &run, const QList<int> &functions)
{
    int n = 0;
    for (int f : functions)
        n += run.log.of_function(f);
    return n;
}

// The user's typing: the text as typed, so the field counts as theirs.
inline void type_into(QLineEdit *edit, const QString &text)
{
    QVERIFY(edit);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    edit->clearFocus();
}

// The user's choice of the entry with `data` (the same entry again counts).
inline void pick(QComboBox *combo, const QVariant &data)
{
    QVERIFY(combo);
    const int index = combo->findData(data);
    QVERIFY2(index >= 0, qPrintable(data.toString()));
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
}

// Every entry of every list the user picks again: the entry shown, or the
// first where none is.
inline void pick_again(QComboBox *combo)
{
    QVERIFY(combo);
    const int index = std::max(0, combo->currentIndex());
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
}

// Lets the panel's queued requests reach the stand-in: two more polls of
// the values after the press (a write queued before them went first).
inline void settle(Run &run, const Request &values)
{
    const int reads = run.log.reads_of(values);
    QVERIFY(QTest::qWaitFor([&] { return run.log.reads_of(values) >= reads + 2; }, 8000));
}

// The same for a row: its own step, its marking read, or two more polls
// of the block the panel reads while the dialog is open.
inline void settle(Run &run, const WritingRow &row)
{
    if (row.settle) {
        row.settle(run);
        return;
    }
    if (!row.mark) {
        settle(run, row.read_while_open.address >= 0 ? row.read_while_open : row.values);
        return;
    }
    const int reads = run.log.reads_of(row.marked);
    row.mark(run);
    QVERIFY(QTest::qWaitFor([&] { return run.log.reads_of(row.marked) > reads; }, 8000));
}

// Everything after the dialog has opened: the refused state, the first
// Write (nothing sent, a field named), the rest set, the second Write.
inline void check_opened_writing_dialog(const WritingRow &row, Run &run)
{
    QVERIFY2(QTest::qWaitFor([&] { return row.shows_refused(run); }, 8000), "the dialog shows its block not given");

    RecordedBoxes boxes;
    row.set_some(run);
    if (QTest::currentTestFailed())
        return;
    const int before = writes_seen(run, row.write_functions);
    row.write(run);
    settle(run, row);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(writes_seen(run, row.write_functions), before);
    const QString said = row.said(run, boxes);
    QVERIFY2(said.contains(row.named, Qt::CaseInsensitive), qPrintable(said));

    row.set_rest(run);
    if (QTest::currentTestFailed())
        return;
    (row.write_again ? row.write_again : row.write)(run);
    QVERIFY(QTest::qWaitFor([&] { return writes_seen(run, row.write_functions) > before; }, 8000));
    for (const Written &w : row.expected) {
        const auto holds = [&] {
            return w.coil ? run.rig->device.coils(w.address, 1).value(0) == bool(w.value)
                          : run.rig->device.holding(w.address, 1).value(0) == quint16(w.value);
        };
        QVERIFY2(QTest::qWaitFor(holds, 8000),
                 qPrintable(QStringLiteral("register %1 holds %2, not %3")
                                .arg(w.address)
                                .arg(run.rig->device.holding(w.address, 1).value(0))
                                .arg(w.value)));
    }
    if (!row.not_written.isEmpty()) {
        // The expected values are in, so every write of the press has run.
        settle(run, row);
        for (int address : row.not_written)
            for (int f : row.write_functions)
                QVERIFY2(run.log.reads_of({f, address}) == 0,
                         qPrintable(QStringLiteral("function %1 wrote register %2").arg(f).arg(address)));
    }
}

inline void check_writing_row(const WritingRow &row)
{
    auto run = open_run(row.uid, row.hw_version, row.refused, row.device);
    QVERIFY(run);
    QVERIFY(QTest::qWaitFor([&] { return run->log.reads_of(row.values) >= 1; }, 8000));
    // Boxes the opening raises (a refused read's warning) are answered, not shown.
    RecordedBoxes opening;
    if (!row.modal) {
        row.open(*run);
        if (QTest::currentTestFailed())
            return;
        check_opened_writing_dialog(row, *run);
        return;
    }
    // The opener may wait for the panel before it opens the dialog: the
    // steps start once a modal dialog runs, inside its loop.
    bool ran = false;
    QObject scope;
    std::function<void()> when_modal = [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(20, &scope, when_modal);
            return;
        }
        ran = true;
        check_opened_writing_dialog(row, *run);
        dialog->reject();
    };
    QTimer::singleShot(0, &scope, when_modal);
    row.open(*run);
    QVERIFY2(ran, "the dialog ran modally");
}

} // namespace orlune::test::refused

Q_DECLARE_METATYPE(orlune::test::refused::WritingRow)
