// What a writing dialog knows of each field: what a read may replace, what
// goes with the module, and how Write's refusal names what is missing.

#include "test_panel.h"

#include "panels/common/master_mode_dialog.h"
#include "panels/common/read_fields.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

using namespace orlune;

namespace {

// A panel whose module the test moves on, as the host's operations do.
// A panel that goes from one module to the next over a link it holds.
class MovingPanel : public test::TestPanel {
public:
    bool holds_client() const override { return true; }
    bool link_open() const override { return true; }
    void take_another_module() { begin_new_module(); }
    void hold_module() { module_held(); }
};

// A panel whose link the test breaks and mends as its polls would, and
// whose client the test closes.
class LinkPanel : public test::TestPanel {
public:
    bool comm_down() const override { return down; }
    bool link_open() const override { return open; }
    bool holds_client() const override { return true; }
    CommFailureKind comm_failure_kind() const override
    {
        return refusing ? CommFailureKind::Refusal : CommFailureKind::Silence;
    }
    void poll_fails()
    {
        down = true;
        Q_EMIT comm_lost(QStringLiteral("Reading the inputs failed: time-out"));
    }
    // The module answers the poll with an exception reply.
    void poll_refused()
    {
        down = true;
        refusing = true;
        Q_EMIT comm_lost(QStringLiteral("The module refused the read of the inputs: exception 2"));
        refusing = false;
    }
    bool down = false;
    bool open = true;
    bool refusing = false;
    QStringList reported;

protected:
    void report_link_failure(const QString &why) override
    {
        reported.append(why);
        poll_fails();
    }
    void end_outage_on_answer() override
    {
        down = false;
        Q_EMIT comm_ok();
    }
};

struct Rig {
    MovingPanel panel;
    QDialog *dialog = new QDialog(&panel);
    ReadFields fields{dialog};
    QLineEdit *first = new QLineEdit(dialog);
    QLineEdit *second = new QLineEdit(dialog);
    QComboBox *mode = new QComboBox(dialog);
    Rig()
    {
        mode->addItem(QStringLiteral("Input"), 0);
        mode->addItem(QStringLiteral("Counter"), 1);
        fields.add(first, QStringLiteral("the ON delay"));
        fields.add(second, QStringLiteral("the OFF delay"));
        fields.add(mode, QStringLiteral("the mode"));
    }
};

void type(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    edit->clearFocus();
}

void choose(QComboBox *combo, int index)
{
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
}

} // namespace

class TestReadFields : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A read answer shows the module's value only where the user has not set
    // one; a write of the field gives it back to the module.
    void a_read_keeps_what_the_user_set()
    {
        Rig r;
        r.fields.show_read(r.first, QStringLiteral("10"));
        r.fields.show_read(r.second, QStringLiteral("20"));
        r.fields.show_read(r.mode, 0);
        type(r.first, QStringLiteral("111"));
        type(r.second, QStringLiteral("222"));
        choose(r.mode, 1);

        // Not focused any more, the typed text still stands against a read.
        r.fields.show_read(r.first, QStringLiteral("10"));
        r.fields.show_read(r.second, QStringLiteral("20"));
        r.fields.show_read(r.mode, 0);
        QCOMPARE(r.first->text(), QStringLiteral("111"));
        QCOMPARE(r.second->text(), QStringLiteral("222"));
        QCOMPARE(r.mode->currentData().toInt(), 1);
        QVERIFY(r.fields.set_by_user(r.second));

        // Row 1 was written: its read-back shows what the module took.
        r.fields.take_written({r.first});
        r.fields.show_read(r.first, QStringLiteral("110"));
        r.fields.show_read(r.second, QStringLiteral("20"));
        QCOMPARE(r.first->text(), QStringLiteral("110"));
        QCOMPARE(r.second->text(), QStringLiteral("222"));

        // Emptied by the user: that is a setting, kept through reads until
        // it is written.
        type(r.second, QString());
        QVERIFY(r.fields.set_by_user(r.second));
        QVERIFY(r.fields.known(r.second));
        r.fields.show_read(r.second, QStringLiteral("20"));
        QCOMPARE(r.second->text(), QString());

        // An explicit Read: an entry gives way to the value its answer
        // carries for it, and only to that: an answer that did not carry
        // the field leaves it the user's, also against the next answer.
        type(r.second, QStringLiteral("333"));
        r.fields.drop_user_entries();
        r.fields.show_read(r.mode, 0);
        QCOMPARE(r.mode->currentData().toInt(), 0);
        QVERIFY(!r.fields.set_by_user(r.mode));
        r.fields.show_unknown(r.second);
        QCOMPARE(r.second->text(), QStringLiteral("333"));
        QVERIFY(r.fields.set_by_user(r.second));
        r.fields.show_read(r.second, QStringLiteral("20"));
        QCOMPARE(r.second->text(), QStringLiteral("333"));
        QVERIFY(r.fields.set_by_user(r.second));
    }

    // A Read's give-way lasts for that read's outcome alone. The user typed
    // into one field, emptied another and chose in a list, then asked to
    // read (or wrote, where the write's answer does not come to the
    // fields); `outcome` is what that read brought, `taken` whether the
    // entries took the module's values. A later read (a reconnect's
    // re-read) shows the module's values only where the user's entries
    // gave way to it: after a refusal or a silence the entries stay, and
    // Write sends them.
    void a_give_way_lasts_for_its_reads_outcome_data()
    {
        QTest::addColumn<bool>("after_write");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("taken");
        QTest::newRow("Read answered with the fields") << false << "values" << true;
        QTest::newRow("Read answered without them") << false << "not carried" << false;
        QTest::newRow("Read answered short, with the fields") << false << "short heard" << true;
        QTest::newRow("Read refused, the block shown unknown") << false << "refused" << false;
        QTest::newRow("Read refused, heard as a reply") << false << "exception heard" << false;
        QTest::newRow("Read answered in a corrupt reply") << false << "corrupt heard" << false;
        QTest::newRow("Read unanswered") << false << "silence" << false;
        QTest::newRow("Read unanswered, heard as a reply") << false << "time-out heard" << false;
        QTest::newRow("Read answered in words that are no values") << false << "unreadable" << false;
        QTest::newRow("Read lost with the attachment") << false << "attachment closed" << false;
        QTest::newRow("write, then a read answered") << true << "values" << true;
        QTest::newRow("write, then a read refused") << true << "refused" << false;
        QTest::newRow("write, then a read unanswered") << true << "silence" << false;
    }
    void a_give_way_lasts_for_its_reads_outcome()
    {
        QFETCH(bool, after_write);
        QFETCH(QString, outcome);
        QFETCH(bool, taken);
        Rig r;
        const QList<QWidget *> all{r.first, r.second, r.mode};
        r.fields.show_read(r.first, QStringLiteral("10"));
        r.fields.show_read(r.second, QStringLiteral("20"));
        r.fields.show_read(r.mode, 0);
        type(r.first, QStringLiteral("333"));
        type(r.second, QString());
        choose(r.mode, 1);
        if (after_write)
            r.fields.yield_to_next_read(all);
        else
            r.fields.drop_user_entries();

        if (outcome == QLatin1String("values")) {
            // The answer is heard before its values are shown.
            r.fields.answered();
            r.fields.show_read(r.first, QStringLiteral("11"));
            r.fields.show_read(r.second, QStringLiteral("21"));
            r.fields.show_read(r.mode, 0);
        } else if (outcome == QLatin1String("not carried")) {
            r.fields.answered();
            r.fields.show_unknown(all);
        } else if (outcome == QLatin1String("refused")) {
            r.fields.answered();
            r.fields.show_all_unknown();
        } else if (outcome == QLatin1String("exception heard")) {
            r.fields.heard(ModbusResult::exception(2));
        } else if (outcome == QLatin1String("short heard")) {
            // The words that came are values: shown after the answer is heard.
            r.fields.heard(ModbusResult::short_registers({11, 21, 0}, 4));
            r.fields.show_read(r.first, QStringLiteral("11"));
            r.fields.show_read(r.second, QStringLiteral("21"));
            r.fields.show_read(r.mode, 0);
        } else if (outcome == QLatin1String("corrupt heard")) {
            r.fields.heard(ModbusResult::bad_response(QStringLiteral("CRC error")));
        } else if (outcome == QLatin1String("silence")) {
            r.fields.unanswered(QStringLiteral("Reading the delays failed: time-out"));
        } else if (outcome == QLatin1String("time-out heard")) {
            r.fields.heard(ModbusResult::timeout());
        } else if (outcome == QLatin1String("unreadable")) {
            r.fields.answered();
            r.fields.show_unreadable(r.first);
            r.fields.show_unreadable(r.second);
            r.fields.show_unknown(r.mode);
        } else if (outcome == QLatin1String("attachment closed")) {
            Q_EMIT r.panel.attachment_closed();
        } else {
            QFAIL("unknown outcome");
        }
        // The read after it: the automatic one, with the module's values.
        r.fields.answered();
        r.fields.show_read(r.first, QStringLiteral("12"));
        r.fields.show_read(r.second, QStringLiteral("22"));
        r.fields.show_read(r.mode, 0);

        if (taken) {
            QCOMPARE(r.first->text(), QStringLiteral("12"));
            QCOMPARE(r.second->text(), QStringLiteral("22"));
            QCOMPARE(r.mode->currentData().toInt(), 0);
            for (QWidget *field : all)
                QVERIFY(!r.fields.set_by_user(field));
        } else {
            QCOMPARE(r.first->text(), QStringLiteral("333"));
            QCOMPARE(r.second->text(), QString());
            QCOMPARE(r.mode->currentData().toInt(), 1);
            for (QWidget *field : all)
                QVERIFY(r.fields.set_by_user(field));
        }
        // Either way every field is known: Write sends what is shown.
        QVERIFY(!r.fields.refusal(all));
    }

    // A write sent with the fields showing ON 10 (typed), OFF 20 (read) and
    // mode Counter: until it ends, the answers of reads made before it (the
    // module's older 1, 2 and Input, as values, as unknown, as unreadable,
    // or to a Read pressed meanwhile) change nothing shown. `typed_since`:
    // the user types 15 into ON while it is under way. `outcome`: the
    // module took it, or it ended untaken, or the dialog was shown anew
    // meanwhile (every field unknown). After it, a read shows the module's
    // values wherever the field is the module's.
    void a_write_under_way_holds_its_fields_against_older_reads_data()
    {
        QTest::addColumn<QString>("older");
        QTest::addColumn<bool>("typed_since");
        QTest::addColumn<QString>("outcome");
        for (const char *older : {"values", "unknown", "unreadable", "read pressed"})
            for (bool typed : {false, true})
                QTest::addRow("%s, %s, taken", older, typed ? "typed since" : "untouched")
                    << QString::fromLatin1(older) << typed << QStringLiteral("taken");
        QTest::newRow("values, untouched, not taken") << "values" << false << "ended";
        QTest::newRow("values, typed since, not taken") << "values" << true << "ended";
        QTest::newRow("values, shown anew, taken") << "values" << false << "shown anew";
    }
    void a_write_under_way_holds_its_fields_against_older_reads()
    {
        QFETCH(QString, older);
        QFETCH(bool, typed_since);
        QFETCH(QString, outcome);
        Rig r;
        const QList<QWidget *> all{r.first, r.second, r.mode};
        r.fields.show_read(r.first, QStringLiteral("1"));
        r.fields.show_read(r.second, QStringLiteral("20"));
        r.fields.show_read(r.mode, 0);
        type(r.first, QStringLiteral("10"));
        choose(r.mode, 1);
        const quint64 write = r.fields.write_sent(all);
        QVERIFY(r.fields.held_by_write(r.first) && r.fields.held_by_write(r.mode));
        if (typed_since)
            type(r.first, QStringLiteral("15"));
        const QString on = typed_since ? QStringLiteral("15") : QStringLiteral("10");

        if (older == QLatin1String("read pressed"))
            r.fields.drop_user_entries();
        if (older == QLatin1String("values") || older == QLatin1String("read pressed")) {
            r.fields.show_read(r.first, QStringLiteral("1"));
            r.fields.show_read(r.second, QStringLiteral("2"));
            QVERIFY(!r.fields.show_read(r.mode, 0));
        } else if (older == QLatin1String("unknown")) {
            r.fields.show_all_unknown();
        } else {
            for (QWidget *field : all)
                r.fields.show_unreadable(field);
        }
        QCOMPARE(r.first->text(), on);
        QCOMPARE(r.second->text(), QStringLiteral("20"));
        QCOMPARE(r.mode->currentData().toInt(), 1);
        QVERIFY(!r.fields.refusal(all));

        if (outcome == QLatin1String("shown anew"))
            r.fields.forget_all();
        QStringList changed;
        if (outcome == QLatin1String("ended"))
            r.fields.write_ended(write);
        else
            changed = r.fields.write_taken(write);
        QVERIFY(!r.fields.held_by_write(r.first));
        QCOMPARE(changed, typed_since && outcome == QLatin1String("taken") ? QStringList{QStringLiteral("the ON delay")}
                                                                          : QStringList());
        // A read made after it.
        r.fields.show_read(r.first, QStringLiteral("10"));
        r.fields.show_read(r.second, QStringLiteral("20"));
        r.fields.show_read(r.mode, 1);
        if (outcome == QLatin1String("shown anew")) {
            // Nothing was left of what it carried: the read fills every field.
            QCOMPARE(r.first->text(), QStringLiteral("10"));
            QVERIFY(!r.fields.set_by_user(r.first));
            return;
        }
        // What the user typed or chose stays theirs where this write did not
        // take it: typed since, or a write the module did not take.
        const bool ons_users = typed_since || outcome == QLatin1String("ended");
        QCOMPARE(r.fields.set_by_user(r.first), ons_users);
        QCOMPARE(r.fields.set_by_user(r.mode), outcome == QLatin1String("ended"));
        QCOMPARE(r.first->text(), ons_users ? on : QStringLiteral("10"));
        // The module's value reaches a field that is the module's again.
        r.fields.show_read(r.second, QStringLiteral("21"));
        QCOMPARE(r.second->text(), QStringLiteral("21"));
    }

    // A read that fails takes nothing away: what this showing read, or a
    // write put in, stays shown and known; only a field never read shows
    // unknown.
    void a_failed_read_keeps_every_field()
    {
        Rig r;
        r.fields.show_read(r.first, QStringLiteral("10"));
        r.fields.show_read(r.mode, 1);
        type(r.second, QStringLiteral("222"));
        r.fields.take_written({r.second});
        r.fields.show_all_unknown();
        QCOMPARE(r.first->text(), QStringLiteral("10"));
        QCOMPARE(r.second->text(), QStringLiteral("222"));
        QCOMPARE(r.mode->currentData().toInt(), 1);
        QVERIFY(!r.fields.refusal({r.first, r.second, r.mode}));

        // A field no answer ever carried is the one Write names.
        Rig fresh;
        fresh.fields.show_read(fresh.first, QStringLiteral("10"));
        fresh.fields.show_unknown({fresh.first, fresh.second});
        QCOMPARE(fresh.first->text(), QStringLiteral("10"));
        QCOMPARE(fresh.second->placeholderText(), ReadFields::unknown_placeholder());
        QCOMPARE(fresh.fields.unknown_names({fresh.first, fresh.second, fresh.mode}),
                 QStringList({QStringLiteral("the OFF delay"), QStringLiteral("the mode")}));
        // A word carried that decodes to no value: no longer what was shown.
        fresh.fields.show_unreadable(fresh.first);
        QCOMPARE(fresh.first->text(), QString());
        QCOMPARE(fresh.first->placeholderText(), ReadFields::unreadable_placeholder());
        QVERIFY(!fresh.fields.known(fresh.first));
        // The module answering with a value its list lacks is an answer: the
        // list shows no entry and counts as unknown.
        fresh.fields.show_read(fresh.mode, 1);
        QVERIFY(!fresh.fields.show_read(fresh.mode, 7));
        QVERIFY(!fresh.fields.known(fresh.mode));
    }

    // A change of module is heard twice: when the module is let go of, and
    // once, from the event loop, when the panel holds the next one.
    void the_next_module_is_taken_once()
    {
        Rig r;
        int left = 0;
        int taken = 0;
        r.fields.on_module_change([&] { ++left; });
        r.fields.on_module_taken([&] { ++taken; });
        r.panel.take_another_module();
        r.panel.hold_module();
        r.panel.hold_module();
        QCOMPARE(left, 1);
        QCOMPARE(taken, 0);
        QTRY_COMPARE(taken, 1);
        // Let go of again before the turn came: only the latest module reads.
        r.panel.take_another_module();
        r.panel.hold_module();
        r.panel.take_another_module();
        r.panel.hold_module();
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(left, 3);
        QCOMPARE(taken, 2);
    }

    // Another module: nothing read or typed for the earlier one is known,
    // and the dialog hears of it once.
    void another_module_forgets_read_and_typed()
    {
        Rig r;
        int heard = 0;
        r.fields.on_module_change([&] { ++heard; });
        r.fields.show_read(r.first, QStringLiteral("10"));
        type(r.second, QStringLiteral("222"));
        r.fields.show_read(r.mode, 1);
        QVERIFY(!r.fields.refusal({r.first, r.second, r.mode}));

        r.panel.take_another_module();
        QCOMPARE(heard, 1);
        QVERIFY(r.first->text().isEmpty());
        QVERIFY(r.second->text().isEmpty());
        QCOMPARE(r.mode->currentIndex(), -1);
        QVERIFY(!r.fields.known(r.first));
        QVERIFY(!r.fields.set_by_user(r.second));
        // Nothing was asked of the module held now: the refusal says so,
        // not that this module did not give the values.
        const QString refused = r.fields.refusal({r.first, r.second, r.mode}).value_or(QString());
        QVERIFY2(refused.contains(QStringLiteral("the ON delay, the OFF delay and the mode are not known (not read yet "
                                                 "from the module the panel holds now)")),
                 qPrintable(refused));
        // Once asked and not given, the usual words.
        r.fields.show_unknown(r.first);
        r.fields.show_read(r.second, QStringLiteral("20"));
        r.fields.show_read(r.mode, 0);
        QVERIFY(r.fields.refusal({r.first, r.second, r.mode})->contains(QStringLiteral("the module did not give it")));

        // What the next module gives is its own.
        r.fields.show_read(r.first, QStringLiteral("30"));
        QVERIFY(r.fields.known(r.first));
        QCOMPARE(heard, 1);
    }

    // A status line that clears its texts comes back to why the fields are
    // blank after a change of module, until the next module's values come.
    void the_module_note_stays_until_values_come()
    {
        Rig r;
        auto *line = new QLabel(r.dialog);
        r.fields.set_read_button(true);
        r.fields.set_module_note(line);
        r.fields.show_read(r.first, QStringLiteral("10"));
        r.panel.take_another_module();
        const QString note = ReadFields::module_changed_text(true);
        QCOMPARE(line->text(), note);
        show_timed_status(r.dialog, line, QStringLiteral("Nothing was written."), false, {.clear_ms = 1});
        QCOMPARE(line->text(), QStringLiteral("Nothing was written."));
        QTRY_COMPARE(line->text(), note);
        // The next module's values are shown: the note goes with them.
        r.fields.show_read(r.first, QStringLiteral("30"));
        QVERIFY(line->text().isEmpty());
        show_timed_status(r.dialog, line, QStringLiteral("Read from the module."), true, {.clear_ms = 1});
        QTRY_VERIFY(line->text().isEmpty());
    }

    // A list is chosen from; a value the module holds that its list lacks is
    // named as the module's, not as one it did not give.
    void refusal_of_lists()
    {
        Rig r;
        r.fields.show_read(r.first, QStringLiteral("10"));
        r.fields.show_read(r.second, QStringLiteral("20"));
        QCOMPARE(r.fields.refusal({r.first, r.second, r.mode}).value_or(QString()),
                 QStringLiteral("Nothing was written: the mode is not known (the module did not give it). Choose it."));
        QVERIFY(!r.fields.show_read(r.mode, 7));
        QCOMPARE(r.fields.refusal({r.first, r.second, r.mode}).value_or(QString()),
                 QStringLiteral("Nothing was written: the module holds 7 for the mode, none of the values listed. "
                                "Choose one from the list."));
        // A failed read after it tells nothing new.
        r.fields.show_unknown(r.mode);
        QVERIFY(r.fields.refusal({r.mode})->contains(QStringLiteral("holds 7 for the mode")));
        // Chosen by the user: known, and nothing to refuse.
        choose(r.mode, 0);
        QVERIFY(!r.fields.refusal({r.first, r.second, r.mode}));
    }

    // A dialog given its panel later than it was built follows it too.
    void a_dialog_parented_later_follows_its_panel()
    {
        MovingPanel panel;
        QDialog dialog;
        ReadFields fields(&dialog);
        auto *edit = new QLineEdit(&dialog);
        fields.follow(&panel);
        fields.add(edit, QStringLiteral("the gain"));
        fields.show_read(edit, QStringLiteral("1.5"));
        panel.take_another_module();
        QVERIFY(!fields.known(edit));
    }

    // Whether a Write is refused for a lost link follows the panel's one
    // count of its requests: a token per event, and at each "?" one letter
    // of `verdicts` (L: refused as lost, - : goes out); at each "t" one
    // letter of `texts` for what an unanswered request says (S: the
    // time-out, L: the lost link); `losses`: the losses the requests
    // declared.
    // The dialog's link line: "read-line" and "write-line" show what an
    // unanswered read or write says, "back" is the link back (comm_ok);
    // at each "l" one letter of `texts` for what the line says then (S, L
    // as above; W: the write's time-out; X: the write's time-out and the
    // lost link; B: the write's time-out with the link back; 0: nothing).
    void the_link_follows_the_latest_answer_data()
    {
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("verdicts");
        QTest::addColumn<QString>("texts");
        QTest::addColumn<int>("losses");
        QTest::newRow("polls fail after an answer") << "answer down ?" << "L" << "" << 0;
        QTest::newRow("an answer after the loss lifts it") << "down answer ?" << "-" << "" << 0;
        QTest::newRow("a failure after that answer") << "down answer down ?" << "L" << "" << 0;
        QTest::newRow("one time-out refuses nothing") << "answer silence ? t" << "-" << "S" << 0;
        QTest::newRow("the second time-out in a row is the loss")
            << "answer silence ? silence ? t" << "-L" << "L" << 1;
        QTest::newRow("a third after the loss declares nothing more")
            << "silence silence silence ? t" << "L" << "L" << 1;
        QTest::newRow("an answer between two time-outs") << "silence answer silence ? t" << "-" << "S" << 0;
        QTest::newRow("a time-out never ends a loss") << "down silence ? t" << "L" << "L" << 0;
        QTest::newRow("a time-out in a loss counts towards no other")
            << "down silence answer silence ? t" << "-" << "S" << 0;
        QTest::newRow("a reported loss starts the count afresh") << "silence down up silence ? t" << "-" << "S" << 0;
        QTest::newRow("no link") << "answer nolink ?" << "L" << "" << 1;
        QTest::newRow("no link, then an answer after the reconnect") << "answer nolink up answer ?" << "-" << "" << 1;
        QTest::newRow("panel back online") << "down up ?" << "-" << "" << 0;
        QTest::newRow("a refused poll is no lost link") << "answer refused ? online" << "-D" << "" << 0;
        QTest::newRow("a refused poll after a loss") << "down refused ?" << "-" << "" << 0;
        QTest::newRow("the second request of one read") << "answer silence again ? t" << "-" << "S" << 0;
        QTest::newRow("a dialog's answer ends the outage") << "down online answer online ?" << "DU-" << "" << 0;
        QTest::newRow("an answer ends no refused poll's outage") << "refused answer online" << "D" << "" << 0;
        QTest::newRow("a write's time-out is told as a write") << "answer silence write-line l" << "" << "W" << 0;
        QTest::newRow("the write's time-out that is the loss")
            << "answer silence silence write-line l" << "" << "X" << 1;
        QTest::newRow("a write's line through the polls' loss and back")
            << "answer silence write-line down l back l" << "" << "XB" << 0;
        QTest::newRow("a write's line through a loss an answer ends")
            << "answer silence write-line silence l answer l" << "" << "XB" << 1;
        QTest::newRow("a read's line through the loss and back")
            << "answer silence read-line down l back l" << "" << "L0" << 0;
        QTest::newRow("the link back keeps one time-out told") << "answer silence read-line back l" << "" << "S" << 0;
        QTest::newRow("a refused poll keeps one time-out told")
            << "answer silence write-line refused l" << "" << "W" << 0;
        QTest::newRow("the lost link's words go when it is back") << "down read-line l back l" << "" << "L0" << 0;
        // A write's own words that end without a full stop: the link's words
        // follow them as a sentence of their own, and go when it is back.
        QTest::newRow("a retried write's line through the loss and back")
            << "answer retry-line down l back l" << "" << "JR" << 0;
        // The dialog tells the line holds a write's outcome: the lost
        // link's words beside it hold nothing back.
        QTest::newRow("a write's outcome told through the loss and back")
            << "answer told retry-line down l back l" << "" << "KR" << 0;
    }
    void the_link_follows_the_latest_answer()
    {
        QFETCH(QString, events);
        QFETCH(QString, verdicts);
        QFETCH(QString, texts);
        QFETCH(int, losses);
        LinkPanel panel;
        auto *dialog = new QDialog(&panel);
        ReadFields fields{dialog};
        auto *line = new QLabel(dialog);
        fields.follow_link_line(line);
        const QString write_head = ReadFields::write_silence_text().section(QLatin1Char('.'), 0, 0);
        // A retried write's words as its worker gives them, without a stop.
        const QString retried = QStringLiteral("Writing register 40601 failed: No valid answer after 2 attempts: "
                                               "time-out; the module may have taken the value all the same");
        const auto line_letter = [&] {
            const QString text = line->text();
            if (text.isEmpty())
                return QLatin1Char('0');
            // These fields have no Read button: the silence names none.
            if (text == ReadFields::silence_text(false))
                return QLatin1Char('S');
            const QString state_words = panel.link_words(dialog).text;
            if (text == fields.lost_wording())
                return QLatin1Char('L');
            if (text == ReadFields::write_silence_text())
                return QLatin1Char('W');
            // The words of the lost link beside a write that went out:
            // none say that nothing is sent.
            const QString beside_write = panel.link_words(dialog, false, true).text;
            if (!beside_write.isEmpty() && text.startsWith(write_head) && text.endsWith(beside_write) &&
                !text.contains(QStringLiteral("othing is sent")))
                return QLatin1Char('X');
            if (!state_words.isEmpty() && text == retried + QStringLiteral(". ") + state_words)
                return QLatin1Char('J');
            if (!beside_write.isEmpty() && text == retried + QStringLiteral(". ") + beside_write &&
                !text.contains(QStringLiteral("othing is sent")))
                return QLatin1Char('K');
            if (text == retried + QLatin1Char('.'))
                return QLatin1Char('R');
            if (text.startsWith(write_head) && !text.contains(QStringLiteral("time-out in a row")))
                return QLatin1Char('B');
            return QLatin1Char('?');
        };
        QString said_verdicts;
        QString said_texts;
        for (const QString &event : events.split(QLatin1Char(' '))) {
            if (event == QLatin1String("read-line")) {
                line->setText(fields.unanswered_text());
            } else if (event == QLatin1String("write-line")) {
                line->setText(fields.unanswered_write_text());
            } else if (event == QLatin1String("retry-line")) {
                line->setText(retried);
            } else if (event == QLatin1String("told")) {
                fields.set_write_told_on_line([retried](const QString &text) { return text.contains(retried); });
            } else if (event == QLatin1String("back")) {
                panel.down = false;
                Q_EMIT panel.comm_ok();
            } else if (event == QLatin1String("l")) {
                said_texts += line_letter();
            } else if (event == QLatin1String("answer")) {
                fields.answered();
            } else if (event == QLatin1String("down")) {
                panel.poll_fails();
            } else if (event == QLatin1String("up")) {
                panel.down = false;
                panel.open = true;
            } else if (event == QLatin1String("silence")) {
                fields.unanswered(QStringLiteral("Reading the mode failed: time-out"));
            } else if (event == QLatin1String("again")) {
                fields.unanswered(QStringLiteral("Reading the mode failed: time-out"), true);
            } else if (event == QLatin1String("refused")) {
                panel.poll_refused();
            } else if (event == QLatin1String("online")) {
                said_verdicts += panel.comm_down() ? QLatin1Char('D') : QLatin1Char('U');
            } else if (event == QLatin1String("nolink")) {
                panel.open = false;
                fields.unanswered(QStringLiteral("Reading the mode failed: Not connected"));
                QCOMPARE(panel.reported.last(), QStringLiteral("Reading the mode failed: Not connected"));
                QVERIFY2(panel.comm_down(), "a request that met no link is the panel's loss");
            } else if (event == QLatin1String("?")) {
                const auto lost = fields.link_lost_text();
                if (lost)
                    QCOMPARE(*lost, fields.lost_wording());
                said_verdicts += lost ? QLatin1Char('L') : QLatin1Char('-');
            } else if (event == QLatin1String("t")) {
                const QString text = fields.unanswered_text();
                QVERIFY(text == ReadFields::silence_text(false) || text == fields.lost_wording());
                said_texts += text == ReadFields::silence_text(false) ? QLatin1Char('S') : QLatin1Char('L');
            }
        }
        QCOMPARE(said_verdicts, verdicts);
        QCOMPARE(said_texts, texts);
        QCOMPARE(panel.reported.size(), losses);
    }

    void refusal_names_every_missing_field_data()
    {
        QTest::addColumn<int>("missing");
        QTest::addColumn<bool>("read_button");
        QTest::addColumn<QString>("text");
        QTest::newRow("one, no Read button")
            << 1 << false
            << "Nothing was written: the ON delay is not known (the module did not give it). Enter it.";
        QTest::newRow("one, with a Read button")
            << 1 << true
            << "Nothing was written: the ON delay is not known (the module did not give it). Enter it or press Read.";
        QTest::newRow("two") << 2 << false
                             << "Nothing was written: the ON delay and the OFF delay are not known (the module did "
                                "not give them). Enter them.";
        QTest::newRow("three, with a Read button")
            << 3 << true
            << "Nothing was written: the ON delay, the OFF delay and the mode are not known (the module did not give "
               "them). Enter them or press Read.";
    }
    void refusal_names_every_missing_field()
    {
        QFETCH(int, missing);
        QFETCH(bool, read_button);
        QFETCH(QString, text);
        Rig r;
        r.fields.set_read_button(read_button);
        const QList<QWidget *> all{r.first, r.second, r.mode};
        // The fields past `missing` are read.
        if (missing < 2)
            r.fields.show_read(r.second, QStringLiteral("20"));
        if (missing < 3)
            r.fields.show_read(r.mode, 0);
        QCOMPARE(r.fields.refusal(all).value_or(QString()), text);
    }
};

QTEST_MAIN(TestReadFields)
#include "test_read_fields.moc"
