// The message-box facade: auto-answer hook, the silencing guard and its
// failure judgement, and the write-configuration argument selection.

#include "core/message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace orlune;

// Most checks compare two paths: a box reaches the recording handler and lands in seen, or a
// living MessageBoxSilencer takes it first and seen stays as it was.
class TestMessageBox : public QObject {
    Q_OBJECT

private:
    QVector<BoxRequest> seen;
    message_box::AutoAnswer previous;

private Q_SLOTS:
    // QtTest calls init and cleanup around each test and each data row, so the counts in seen
    // start from zero every time.
    void init()
    {
        seen.clear();
        // set_auto_answer returns the handler it replaces, which is kept so that cleanup can put
        // it back.
        previous = message_box::set_auto_answer([this](const BoxRequest &r) {
            seen.append(r);
            return int(r.kind == BoxKind::Question ? QMessageBox::Yes : QMessageBox::Ok);
        });
    }
    // Some tests install a handler of their own and do not remove it. One of those captures locals
    // by reference, so it must not stay in place after its test.
    void cleanup() { message_box::set_auto_answer(previous); }

    void static_boxes_under_the_guard_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fails");
        // For these calls the kind decides and the words do not: an information box saying "Write
        // failed" is no failure, a warning saying "All good" is one.
        QTest::newRow("information with failure word") << int(BoxKind::Information) << QStringLiteral("Write failed")
                                                       << false;
        QTest::newRow("warning, harmless text") << int(BoxKind::Warning) << QStringLiteral("All good") << true;
        QTest::newRow("critical") << int(BoxKind::Critical) << QStringLiteral("x") << true;
        QTest::newRow("question") << int(BoxKind::Question) << QStringLiteral("Continue?") << true;
    }
    void static_boxes_under_the_guard()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(bool, fails);
        MessageBoxSilencer guard;
        QMessageBox::StandardButton answer = QMessageBox::NoButton;
        switch (BoxKind(kind)) {
        case BoxKind::Information: answer = message_box::information(nullptr, QStringLiteral("t"), text); break;
        case BoxKind::Warning: answer = message_box::warning(nullptr, QStringLiteral("t"), text); break;
        case BoxKind::Critical: answer = message_box::critical(nullptr, QStringLiteral("t"), text); break;
        default: answer = message_box::question(nullptr, QStringLiteral("t"), text); break;
        }
        // The guard answers Ok even to a question, where the handler from init would have said
        // Yes.
        QCOMPARE(answer, QMessageBox::Ok);
        QCOMPARE(guard.failed(), fails);
        QVERIFY(seen.isEmpty());
    }

    void modal_runs_are_judged_by_their_words_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fails");
        QTest::newRow("capitals in title") << QStringLiteral("WRITE ERROR") << QStringLiteral("see log") << true;
        // Title and text are joined with nothing between them before the search, so "Time" and
        // "out" form "Timeout". The blank in the next row breaks the word, and "Time out" does not
        // count.
        QTest::newRow("time|out across the seam") << QStringLiteral("Time") << QStringLiteral("out") << true;
        QTest::newRow("words apart") << QStringLiteral("Time") << QStringLiteral(" out") << false;
        QTest::newRow("seam: fa|il") << QStringLiteral("Fa") << QStringLiteral("il at step 2") << true;
        QTest::newRow("timeout in text") << QStringLiteral("Note") << QStringLiteral("Request TIMEOUT") << true;
        QTest::newRow("harmless") << QStringLiteral("Done") << QStringLiteral("Settings written") << false;
    }
    void modal_runs_are_judged_by_their_words()
    {
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(bool, fails);
        QMessageBox box;
        box.setWindowTitle(title);
        box.setText(text);
        MessageBoxSilencer guard;
        // A box run through exec gives 0 under the guard, not Ok as the static calls do.
        QCOMPARE(message_box::exec(box), 0);
        QCOMPARE(guard.failed(), fails);
        QVERIFY(!box.isVisible());
        QVERIFY(seen.isEmpty());
    }

    void the_flag_is_only_ever_set_and_guards_nest()
    {
        bool outer_flag = true;  // already true: stays true
        {
            MessageBoxSilencer outer(&outer_flag);
            message_box::information(nullptr, QStringLiteral("t"), QStringLiteral("fine"));
            // failed() is the guard's own verdict, separate from the caller's flag, which is
            // already true here.
            QVERIFY(!outer.failed());
            bool inner_flag = false;
            {
                MessageBoxSilencer inner(&inner_flag);
                message_box::warning(nullptr, QStringLiteral("t"), QStringLiteral("bad"));
                QVERIFY(inner.failed());
            }
            // The flag is read only after the inner scope has closed; while the guard lives, the
            // test asks failed() instead.
            QVERIFY(inner_flag);
            QVERIFY(!outer.failed());  // the inner guard took the box
            // With the inner guard gone, the outer one takes boxes again, so this failure is
            // counted there.
            message_box::critical(nullptr, QStringLiteral("t"), QStringLiteral("bad"));
            QVERIFY(outer.failed());
        }
        QVERIFY(outer_flag);
        // After the guards end, boxes reach the handler again.
        QCOMPARE(message_box::question(nullptr, QStringLiteral("t"), QStringLiteral("q")), QMessageBox::Yes);
        // One entry means that the three boxes raised under the guards never reached the handler.
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].kind, BoxKind::Question);
    }

    void the_guard_ends_on_an_exception()
    {
        try {
            // Unwinding destroys the guard before the catch block runs. If it stayed in force, the
            // warning below would be swallowed and seen would stay empty.
            MessageBoxSilencer guard;
            throw std::runtime_error("boom");
        } catch (const std::runtime_error &) {
        }
        message_box::warning(nullptr, QStringLiteral("t"), QStringLiteral("shown"));
        QCOMPARE(seen.size(), 1);
    }

    // The real box (the hook set aside): Enter presses the named default,
    // which also has the focus; the hook is told the same default.
    void a_question_defaults_to_the_named_button_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("default_button");
        QTest::newRow("yes or no, no") << int(QMessageBox::Yes | QMessageBox::No) << int(QMessageBox::No);
        QTest::newRow("save, discard or cancel, save")
            << int(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel) << int(QMessageBox::Save);
    }
    void a_question_defaults_to_the_named_button()
    {
        QFETCH(int, buttons);
        QFETCH(int, default_button);
        const auto wanted = QMessageBox::StandardButton(default_button);
        const auto all = QMessageBox::StandardButtons(buttons);
        // Yes comes straight from the handler, even in the row that offers only Save, Discard and
        // Cancel: the answer is not checked against the buttons.
        QCOMPARE(message_box::question(nullptr, QStringLiteral("t"), QStringLiteral("q"), all, wanted), QMessageBox::Yes);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].default_button, wanted);

        // With an empty handler and no guard, the next question opens a real box.
        message_box::set_auto_answer({});
        QMessageBox::StandardButton shown_default = QMessageBox::NoButton;
        bool default_has_focus = false;
        // question() does not return until the box closes, so the key press has to come from a
        // timer that runs inside the box's own event loop and is started before the call.
        QTimer poke;
        poke.setInterval(10);
        connect(&poke, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // The tick may come before the box is on screen; the timer then keeps running and
            // tries again 10 ms later.
            if (!box || !box->isVisible())
                return;
            poke.stop();
            // The findings are only stored here and checked after question() returns. A failing
            // QCOMPARE would leave just this lambda, with the box still open and no key pressed.
            shown_default = box->standardButton(box->defaultButton());
            default_has_focus = box->defaultButton() && box->focusWidget() == box->defaultButton();
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
        });
        poke.start();
        const auto answer = message_box::question(nullptr, QStringLiteral("t"), QStringLiteral("q"), all, wanted);
        QCOMPARE(shown_default, wanted);
        QVERIFY(default_has_focus);
        QCOMPARE(answer, wanted);
    }

    void exec_hook_can_pick_a_custom_button()
    {
        QMessageBox box;
        QPushButton *reset = box.addButton(QStringLiteral("Reset"), QMessageBox::ActionRole);
        box.addButton(QStringLiteral("Later"), QMessageBox::AcceptRole);
        message_box::set_auto_answer([&](const BoxRequest &r) {
            seen.append(r);
            // The choice is made by the click, which is what clickedButton() reports; the 0
            // returned below names no button.
            reset->click();
            return 0;
        });
        message_box::exec(box);
        QCOMPARE(box.clickedButton(), reset);
        QCOMPARE(seen.size(), 1);
    }

    void write_config_argument_selection_data()
    {
        QTest::addColumn<int>("positional");
        QTest::addColumn<bool>("variadic");
        QTest::addColumn<bool>("known");
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("passed");
        QTest::newRow("four of six") << 4 << false << true << 6 << 4;
        QTest::newRow("six of six") << 6 << false << true << 6 << 6;
        // A callback with known parameters gets at least four arguments even if it declares fewer,
        // more if it declares more, and never more than were given, as the last row shows with
        // three.
        QTest::newRow("two params get four") << 2 << false << true << 6 << 4;
        QTest::newRow("variadic gets all") << 1 << true << true << 6 << 6;
        QTest::newRow("keyword only") << 0 << false << true << 6 << 4;
        // The numbers match the row above, but here the shape is passed as nullopt, and a callback
        // of unknown shape gets everything.
        QTest::newRow("unknown shape") << 0 << false << false << 6 << 6;
        QTest::newRow("three given to four") << 4 << false << true << 3 << 3;
    }
    void write_config_argument_selection()
    {
        QFETCH(int, positional);
        QFETCH(bool, variadic);
        QFETCH(bool, known);
        QFETCH(int, given);
        QFETCH(int, passed);
        QVector<int> args;
        // The values 10, 11, 12 and so on are all different, so the comparison also catches
        // arguments that are reordered or dropped from the front instead of the end.
        for (int i = 0; i < given; ++i)
            args << i + 10;
        const auto shape = known ? std::optional<CallbackShape>(CallbackShape{positional, variadic}) : std::nullopt;
        const QVector<int> out = select_write_config_callback_args(shape, args);
        QCOMPARE(out, args.mid(0, passed));
    }
};

QTEST_MAIN(TestMessageBox)
#include "test_message_box.moc"
