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

#include "app/connection_params.h"
#include "modbus/link_description.h"

#include <QApplication>
#include <QSpinBox>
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
    // Module-change rows: set-up of the first module (settings of its own
    // where the row writes), and whether the untouched Write after the
    // change must reach the second module (it reads the second module and
    // can write all it shows), so that a Write that went nowhere, or to the
    // unit the panel held before, fails the row.
    std::function<void(LoopbackDevice &)> first_module;
    bool write_lands = false;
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

// Opens a dialog with `open` and runs `body` while it is open (inside its
// loop where it runs modally; the dialog is closed then).
inline void with_open_dialog(const std::function<void()> &open, bool modal, const std::function<void()> &body)
{
    if (!modal) {
        open();
        if (!QTest::currentTestFailed())
            body();
        return;
    }
    bool ran = false;
    QObject scope;
    std::function<void()> when_modal = [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(20, &scope, when_modal);
            return;
        }
        ran = true;
        body();
        dialog->reject();
    };
    QTimer::singleShot(0, &scope, when_modal);
    open();
    QVERIFY2(ran, "the dialog ran modally");
}

inline void check_writing_row(const WritingRow &row)
{
    auto run = open_run(row.uid, row.hw_version, row.refused, row.device);
    QVERIFY(run);
    QVERIFY(QTest::qWaitFor([&] { return run->log.reads_of(row.values) >= 1; }, 8000));
    // Boxes the opening raises (a refused read's warning) are answered, not shown.
    RecordedBoxes opening;
    // The opener may wait for the panel before it opens the dialog: the
    // steps start once a modal dialog runs, inside its loop.
    with_open_dialog([&] { row.open(*run); }, row.modal, [&] { check_opened_writing_dialog(row, *run); });
}

// ---------------------------------------------------------------- another module

// How the panel comes to stand for another module while the dialog stays
// open: the window's unit id set to 2 and Scan (the device answers there
// now, with other settings; the same panel is kept), or Disconnect and a
// connection to another device of the same type holding other settings.
enum class ModuleChange { ScanOtherUnit, ReconnectOtherDevice };

// The module the panel holds now: the second device, or the first one
// answering as unit 2.
inline LoopbackDevice &current_device(Run &run)
{
    return run.other ? *run.other : run.rig->device;
}

// A value the second module holds where the first module's `read` was and
// the user typed `typed`: neither of them, so that a write of either shows.
inline quint16 other_module_value(quint16 read, quint16 typed)
{
    quint16 v = quint16(read + 1);
    if (v == typed)
        v = quint16(read + 2);
    return v;
}

inline void change_module(Run &run, ModuleChange how, int uid, int hw_version,
                          const std::function<void(LoopbackDevice &)> &differ)
{
    MainWindow *w = run.rig->window.get();
    if (how == ModuleChange::ScanOtherUnit) {
        differ(run.rig->device);
        run.rig->device.set_unit_id(2);
        // Unit 1 is gone from the bus: what still goes there reaches nothing.
        run.rig->device.set_tcp_unit_filter(true);
        w->device_id_spin->setValue(2);
        w->scan_modules();
        QVERIFY(orlune::test::wait_for_take_end(*w));
    } else {
        const bench::ModuleImage *image = bench::find_module_image(uid, hw_version);
        QVERIFY(image);
        run.other = std::make_unique<LoopbackDevice>(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(run.other->start());
        load_module_image(*run.other, *image, uid, hw_version);
        differ(*run.other);
        run.log.watch(*run.other);
        w->disconnect_client();
        // What a finished connect to the other device leaves, as the
        // window fixture's first connect.
        auto raw = make_modbus_client(run.other->link(0.5, 0));
        QVERIFY(raw->connect());
        w->_client = w->_wrap_client_for_counting(raw);
        w->connected = true;
        w->_conn_desc = QStringLiteral("127.0.0.1:%1").arg(run.other->port());
        w->current_mode = MODE_MODBUS_TCP();
        w->scan_modules();
        QVERIFY(orlune::test::wait_for_take_end(*w));
    }
    QVERIFY2(w->_active_panel.data() == run.panel, "the same panel takes the other module");
}

// A writing dialog left open while the panel takes another module: what
// the dialog read from the first module and the user left as it was, and
// what the user typed for it, never reach the second one, whichever Write
// the user presses next without touching a field.
// The rows of `rows` named in `names`: one row for each dialog on each
// module, where a table holds several cases of one dialog.
inline std::vector<std::pair<QString, WritingRow>> rows_named(const std::vector<std::pair<QString, WritingRow>> &rows,
                                                              const QStringList &names)
{
    std::vector<std::pair<QString, WritingRow>> picked;
    for (const auto &entry : rows)
        if (names.contains(entry.first))
            picked.push_back(entry);
    return picked;
}

inline void check_module_change_row(const WritingRow &row, ModuleChange how)
{
    auto run = open_run(row.uid, row.hw_version, {0, -1}, row.first_module);
    QVERIFY(run);
    QVERIFY(QTest::qWaitFor([&] { return run->log.reads_of(row.values) >= 1; }, 8000));
    RecordedBoxes boxes;
    row.open(*run);
    if (QTest::currentTestFailed())
        return;
    settle(*run, row);
    if (QTest::currentTestFailed())
        return;
    // What the first module holds where the row writes, then the user's
    // entries for it.
    QList<quint16> first;
    for (const Written &w : row.expected)
        first.append(w.coil ? quint16(run->rig->device.coils(w.address, 1).value(0))
                            : run->rig->device.holding(w.address, 1).value(0));
    // Some fields typed, the rest left as the first module gave them: both
    // must stay with it.
    row.set_some(*run);
    if (QTest::currentTestFailed())
        return;

    QList<quint16> second;
    for (int i = 0; i < row.expected.size(); ++i) {
        const Written &w = row.expected.at(i);
        second.append(w.coil ? quint16(!first.at(i)) : other_module_value(first.at(i), quint16(w.value)));
    }
    const QList<Written> expected = row.expected;
    change_module(*run, how, row.uid, row.hw_version, [expected, second](LoopbackDevice &dev) {
        for (int i = 0; i < expected.size(); ++i) {
            if (expected.at(i).coil)
                dev.set_coils(expected.at(i).address, {bool(second.at(i))});
            else
                dev.set_holding(expected.at(i).address, {second.at(i)});
        }
    });
    if (QTest::currentTestFailed())
        return;
    // A panel whose polls rest under the dialog reads the other module
    // through the dialog alone.
    const Request &heard = row.read_while_open.address >= 0 ? row.read_while_open : row.values;
    const int reads = run->log.reads_of(heard);
    QVERIFY2(QTest::qWaitFor([&] { return run->log.reads_of(heard) > reads; }, 8000),
             "the panel reads the other module");
    settle(*run, row);
    if (QTest::currentTestFailed())
        return;

    const auto writes_at = [&run, &row](int address) {
        int n = 0;
        for (int function : row.write_functions)
            n += run->log.reads_of({function, address});
        return n;
    };
    QList<int> writes_before;
    for (const Written &w : row.expected)
        writes_before.append(writes_at(w.address));
    row.write(*run);
    settle(*run, row);
    if (row.write_again) {
        row.write_again(*run);
        settle(*run, row);
    }
    if (QTest::currentTestFailed())
        return;
    LoopbackDevice &now = current_device(*run);
    if (row.write_lands) {
        for (int i = 0; i < row.expected.size(); ++i)
            QVERIFY2(writes_at(row.expected.at(i).address) > writes_before.at(i),
                     qPrintable(QStringLiteral("the Write reached the second module at register %1")
                                    .arg(row.expected.at(i).address)));
    }
    for (int i = 0; i < row.expected.size(); ++i) {
        const Written &w = row.expected.at(i);
        const quint16 held = w.coil ? quint16(now.coils(w.address, 1).value(0)) : now.holding(w.address, 1).value(0);
        // The dialog may have read the second module and written its own
        // value back (a float gain's words rounded on the way): only the
        // first module's value or the one typed for it betray a fault.
        QVERIFY2(held != first.at(i) && held != quint16(w.value),
                 qPrintable(QStringLiteral("register %1 of the second module holds %2, not its own %3 "
                                           "(the first module held %4, %5 was typed for it)")
                                .arg(w.address)
                                .arg(held)
                                .arg(second.at(i))
                                .arg(first.at(i))
                                .arg(w.value)));
    }
}

// ---------------------------------------------------------------- typed, not written

// A dialog with a Write button per row: two rows typed, the first one
// written; the read-back after that write must leave the second row's
// entries as typed, and its own Write then sends them.
struct TypedRowsCase {
    int uid = 0;
    int hw_version = 0;
    Request values;  // a block the panel polls
    std::function<void(Run &)> open;
    // How the requests a press queued reach the stand-in (empty: two more
    // polls of `values`).
    std::function<void(Run &)> settle;
    // Types rows 1 and 2, values the stand-in does not hold.
    std::function<void(Run &)> type_both;
    std::function<void(Run &)> write_first;
    // The read that follows the first write (the stand-in sees it).
    Request read_back;
    // True while row 2 shows what was typed into it.
    std::function<bool(Run &)> second_shows_typed;
    std::function<void(Run &)> write_second;
    // Row 1's and row 2's values in the module after both writes.
    QList<Written> expected;
};

inline void settle_typed(Run &run, const TypedRowsCase &c)
{
    if (c.settle)
        c.settle(run);
    else
        settle(run, c.values);
}

inline void check_typed_rows_case(const TypedRowsCase &c)
{
    auto run = open_run(c.uid, c.hw_version, {0, -1});
    QVERIFY(run);
    QVERIFY(QTest::qWaitFor([&] { return run->log.reads_of(c.values) >= 1; }, 8000));
    RecordedBoxes boxes;
    c.open(*run);
    if (QTest::currentTestFailed())
        return;
    settle_typed(*run, c);
    c.type_both(*run);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(c.second_shows_typed(*run), "row 2 shows what was typed");
    const int read_backs = run->log.reads_of(c.read_back);
    c.write_first(*run);
    QVERIFY2(QTest::qWaitFor([&] { return run->log.reads_of(c.read_back) > read_backs; }, 8000),
             "the first write is read back");
    settle_typed(*run, c);
    QCoreApplication::processEvents();
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(c.second_shows_typed(*run), "the read-back after row 1's write kept what was typed in row 2");
    c.write_second(*run);
    for (const Written &w : c.expected) {
        const auto holds = [&] {
            return w.coil ? run->rig->device.coils(w.address, 1).value(0) == bool(w.value)
                          : run->rig->device.holding(w.address, 1).value(0) == quint16(w.value);
        };
        QVERIFY2(QTest::qWaitFor(holds, 8000),
                 qPrintable(QStringLiteral("register %1 holds %2, not the typed %3")
                                .arg(w.address)
                                .arg(run->rig->device.holding(w.address, 1).value(0))
                                .arg(w.value)));
    }
}

} // namespace orlune::test::refused

Q_DECLARE_METATYPE(orlune::test::refused::WritingRow)
Q_DECLARE_METATYPE(orlune::test::refused::ModuleChange)
Q_DECLARE_METATYPE(orlune::test::refused::TypedRowsCase)

// ---------------------------------------------------------------- a read that fails keeps

namespace orlune::test::refused {

// A writing dialog over a module that answered its read: a later read of
// the same block that fails (refused) takes nothing away. Two checks share
// the row:
// - check_refused_reread(): a good read, then the block refused and read
//   again: every field shows what it showed, the line names the refusal,
//   and an untouched Write sends what the fields show.
// - check_taken_then_refused(): values typed, the block's reads refused,
//   Write: the module takes the values, its read-back is refused, the
//   fields still show what was written, and an untouched Write sends it
//   again.
struct KeptRow {
    int uid = 0;
    int hw_version = 0;
    // A block the panel polls, to know the panel runs.
    Request values;
    // Opens the dialog the way its button does; it reads on its own.
    std::function<void(Run &)> open;
    // The dialog, once open.
    std::function<QWidget *(Run &)> dialog;
    // True once the module's values are shown (the opening read answered).
    std::function<bool(Run &)> shows_read;
    // The reads refused from then on (function code and start address;
    // function code 0: every read function at the address). The first is
    // the one whose refusal the check waits for.
    QList<Request> refused;
    // Reads the block again as a user would (Read, F5, ...).
    std::function<void(Run &)> reread;
    // True once the dialog says the read was refused (its line, a box).
    std::function<bool(Run &, const RecordedBoxes &)> says_refused;
    // Presses Write: every Write button whose fields `written` covers.
    std::function<void(Run &)> write;
    // Where the Write puts its values. check_refused_reread(): the module's
    // values as first read, which the Write must put back after the check
    // changed them behind the refused reads. check_taken_then_refused():
    // the values `type` enters.
    QList<Written> written;
    std::function<void(Run &)> type;
    // The fields compared (empty: every editable line, list and spin box
    // of the dialog).
    std::function<QList<QWidget *>(Run &)> fields;
    // The dialog runs modally (its opener returns once it is closed).
    bool modal = false;
};

// What the compared fields show, one text per field.
inline QStringList shown_fields(Run &run, const KeptRow &row)
{
    QList<QWidget *> fields;
    if (row.fields) {
        fields = row.fields(run);
    } else if (QWidget *d = row.dialog(run)) {
        for (QWidget *w : d->findChildren<QWidget *>()) {
            auto *edit = qobject_cast<QLineEdit *>(w);
            if (edit && !edit->isReadOnly() && !qobject_cast<QComboBox *>(edit->parent()) &&
                !qobject_cast<QAbstractSpinBox *>(edit->parent()))
                fields.append(w);
            else if (qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractSpinBox *>(w))
                fields.append(w);
        }
    }
    QStringList shown;
    for (QWidget *w : fields) {
        const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                        : w->objectName();
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            shown.append(QStringLiteral("%1 '%2' [%3]").arg(name, edit->text(), edit->placeholderText()));
        else if (auto *combo = qobject_cast<QComboBox *>(w))
            shown.append(QStringLiteral("%1 #%2 '%3'").arg(name).arg(combo->currentIndex()).arg(combo->currentText()));
        else if (auto *spin = qobject_cast<QAbstractSpinBox *>(w))
            shown.append(QStringLiteral("%1 '%2'").arg(name, spin->text()));
    }
    return shown;
}

inline void compare_shown(const QStringList &before, const QStringList &after, const char *what)
{
    QCOMPARE(after.size(), before.size());
    for (int i = 0; i < before.size(); ++i)
        QVERIFY2(after.at(i) == before.at(i),
                 qPrintable(QStringLiteral("%1: %2 became %3").arg(QLatin1String(what), before.at(i), after.at(i))));
}

inline quint16 held_at(LoopbackDevice &dev, const Written &w)
{
    return w.coil ? quint16(dev.coils(w.address, 1).value(0)) : dev.holding(w.address, 1).value(0);
}

inline void put_at(LoopbackDevice &dev, const Written &w, quint16 value)
{
    if (w.coil)
        dev.set_coils(w.address, {bool(value)});
    else
        dev.set_holding(w.address, {value});
}

// The reads of `blocks` refused from now on (writes still taken).
inline void refuse_reads(LoopbackDevice &dev, const QList<Request> &blocks)
{
    dev.set_refusal([blocks](int function, int address) {
        if (function < 1 || function > 4)
            return 0;
        for (const Request &b : blocks)
            if (b.address == address && (b.function == 0 || b.function == function))
                return 4;
        return 0;
    });
}

// Refused reads of the row's first block, as the stand-in saw them.
inline int refused_reads(const Run &run, const KeptRow &row)
{
    const Request first = row.refused.value(0);
    if (first.function != 0)
        return run.log.reads_of(first);
    int n = 0;
    for (int f = 1; f <= 4; ++f)
        n += run.log.reads_of({f, first.address});
    return n;
}

// The module's values go back in with a Write nobody touched: the check
// first changed them behind the refused reads, so only a Write of what the
// fields show puts them back.
inline void check_untouched_write_sends(Run &run, const KeptRow &row, const QList<quint16> &shown_values)
{
    LoopbackDevice &dev = run.rig->device;
    for (int i = 0; i < row.written.size(); ++i) {
        const Written &w = row.written.at(i);
        put_at(dev, w, w.coil ? quint16(!shown_values.at(i)) : quint16(shown_values.at(i) + 1));
    }
    row.write(run);
    if (QTest::currentTestFailed())
        return;
    for (int i = 0; i < row.written.size(); ++i) {
        const Written &w = row.written.at(i);
        QVERIFY2(QTest::qWaitFor([&] { return held_at(dev, w) == shown_values.at(i); }, 8000),
                 qPrintable(QStringLiteral("the untouched Write left %2 at register %1, not the %3 shown")
                                .arg(w.address)
                                .arg(held_at(dev, w))
                                .arg(shown_values.at(i))));
    }
}

inline void check_refused_reread(const KeptRow &row)
{
    auto run = open_run(row.uid, row.hw_version, {0, -1});
    QVERIFY(run);
    QVERIFY(QTest::qWaitFor([&] { return run->log.reads_of(row.values) >= 1; }, 8000));
    RecordedBoxes boxes;
    with_open_dialog([&] { row.open(*run); }, row.modal, [&] {
        QVERIFY2(QTest::qWaitFor([&] { return row.shows_read(*run); }, 8000), "the dialog shows the module's values");
        QCoreApplication::processEvents();
        const QStringList before = shown_fields(*run, row);
        QVERIFY(!before.isEmpty());
        QList<quint16> read_values;
        for (const Written &w : row.written)
            read_values.append(held_at(run->rig->device, w));

        refuse_reads(run->rig->device, row.refused);
        const int refusals = refused_reads(*run, row);
        row.reread(*run);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(QTest::qWaitFor([&] { return refused_reads(*run, row) > refusals; }, 8000), "the re-read went out");
        QVERIFY2(QTest::qWaitFor([&] { return row.says_refused(*run, boxes); }, 8000),
                 "the dialog names the refusal");
        QCoreApplication::processEvents();
        compare_shown(before, shown_fields(*run, row), "after the refused re-read");
        if (QTest::currentTestFailed())
            return;
        check_untouched_write_sends(*run, row, read_values);
    });
}

inline void check_taken_then_refused(const KeptRow &row)
{
    auto run = open_run(row.uid, row.hw_version, {0, -1});
    QVERIFY(run);
    QVERIFY(QTest::qWaitFor([&] { return run->log.reads_of(row.values) >= 1; }, 8000));
    RecordedBoxes boxes;
    with_open_dialog([&] { row.open(*run); }, row.modal, [&] {
        QVERIFY2(QTest::qWaitFor([&] { return row.shows_read(*run); }, 8000), "the dialog shows the module's values");
        row.type(*run);
        if (QTest::currentTestFailed())
            return;
        QCoreApplication::processEvents();
        const QStringList typed = shown_fields(*run, row);
        for (const Written &w : row.written)
            QVERIFY2(held_at(run->rig->device, w) != quint16(w.value),
                     qPrintable(QStringLiteral("the stand-in holds %1 at %2 already").arg(w.value).arg(w.address)));

        refuse_reads(run->rig->device, row.refused);
        const int refusals = refused_reads(*run, row);
        row.write(*run);
        if (QTest::currentTestFailed())
            return;
        QList<quint16> values;
        for (const Written &w : row.written) {
            values.append(quint16(w.value));
            QVERIFY2(QTest::qWaitFor([&] { return held_at(run->rig->device, w) == quint16(w.value); }, 8000),
                     qPrintable(QStringLiteral("the module took %1 at %2, not %3")
                                    .arg(held_at(run->rig->device, w))
                                    .arg(w.address)
                                    .arg(w.value)));
        }
        QVERIFY2(QTest::qWaitFor([&] { return refused_reads(*run, row) > refusals; }, 8000),
                 "the read-back went out");
        QVERIFY2(QTest::qWaitFor([&] { return row.says_refused(*run, boxes); }, 8000),
                 "the dialog names the refused read-back");
        QCoreApplication::processEvents();
        compare_shown(typed, shown_fields(*run, row), "after the refused read-back");
        if (QTest::currentTestFailed())
            return;
        check_untouched_write_sends(*run, row, values);
    });
}

} // namespace orlune::test::refused

Q_DECLARE_METATYPE(orlune::test::refused::KeptRow)
