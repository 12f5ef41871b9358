// Output modules (24DO, 8DO, 2DO) that turn down the relay delays their
// panel reads at attach, or a value of the high-speed output status their
// poll reads: the output states keep coming at a healthy pace,
// the refusal is named on the link line and in the delay dialog, which
// shows the delays unknown and writes nothing the user did not type; no
// outage starts. A module that stops answering still goes offline. The
// modules with inputs too are in test_refused_reads_digital_combined.cpp.

#include "refused_read_digital.h"

using namespace orlune;
using namespace orlune::test;
using namespace orlune::test::refused;

Q_DECLARE_METATYPE(orlune::test::refused::Check)
Q_DECLARE_METATYPE(orlune::test::refused::RowOptions)

class TestRefusedReadsDigital : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void a_refused_block_is_no_lost_link_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Request>("refused");
        QTest::addColumn<Request>("values");
        QTest::addColumn<QString>("named");
        QTest::addColumn<Check>("dialog");
        QTest::addColumn<RowOptions>("options");

        const Request none{0, -1};
        const Check no_dialog;
        // The output modules: the delays, read at attach.
        for (const auto &[name, uid, count] : {std::tuple{"24DO", 4, 24}, std::tuple{"8DO", 8, 8},
                                              std::tuple{"2DO", 15, 2}}) {
            QTest::addRow("%s ON delays", name) << uid << Request{FC_HOLDING, 400} << output_states()
                                                << on_delays(count) << delay_dialog_unknown() << RowOptions{};
            QTest::addRow("%s OFF delays", name) << uid << Request{FC_HOLDING, 450} << output_states()
                                                 << off_delays(count) << no_dialog << RowOptions{};
        }
        QTest::newRow("24DO delays answered short") << 4 << none << output_states()
                                                    << QStringLiteral("relay delays (registers 40401-40424) failed")
                                                    << delay_dialog_unknown() << short_on_delays(14);
        // Answered with one register too many: named with the delays'
        // refusals, the panel online.
        QTest::newRow("24DO ON delays answered with the wrong count")
            << 4 << none << output_states()
            << QStringLiteral("The module's answer to the read of the relay delays (registers 40401-40424) is not valid")
            << delay_dialog_unknown() << RowOptions{long_answer_at({FC_HOLDING, 400}), {}};
        // Both blocks refused: each is named, not the first alone.
        QTest::newRow("24DO ON and OFF delays")
            << 4 << none << output_states() << on_delays(24) << also_named(off_delays(24), delay_dialog_unknown())
            << refuse_both_delay_blocks();
        // The high-speed status, read in every poll; one value refused.
        QTest::newRow("8DO high-speed status") << 8 << Request{FC_HOLDING, 500} << output_states()
                                               << QStringLiteral("the mode of Y5 (register 40501) was refused")
                                               << no_dialog << RowOptions{};
        // Answers that are no answer to a high-speed read: told in the
        // words every read on request has for them, the panel online.
        const QString mode_not_valid =
            QStringLiteral("The module's answer to the read of the mode of Y5 (register 40501) is not valid");
        QTest::newRow("8DO high-speed mode answered with the wrong count")
            << 8 << none << output_states() << mode_not_valid << no_dialog
            << RowOptions{long_answer_at({FC_HOLDING, 500}), {}};
        QTest::newRow("8DO high-speed mode answered under another function")
            << 8 << none << output_states() << mode_not_valid << no_dialog
            << RowOptions{foreign_answer_at({FC_HOLDING, 500}, 4), {}};
        QTest::newRow("8DO high-speed mode answered for another transaction")
            << 8 << none << output_states() << mode_not_valid << no_dialog
            << RowOptions{foreign_answer_at({FC_HOLDING, 500}, 0), {}};
        QTest::newRow("2DO high-speed status") << 15 << Request{FC_HOLDING, 531} << output_states()
                                               << QStringLiteral("the duty cycle of Y2 (register 40532) was refused")
                                               << no_dialog << RowOptions{};

    }
    void a_refused_block_is_no_lost_link()
    {
        QFETCH(int, uid);
        QFETCH(Request, refused);
        QFETCH(Request, values);
        QFETCH(QString, named);
        QFETCH(Check, dialog);
        QFETCH(RowOptions, options);
        check_refused_block(uid, 0, refused, values, named, dialog, options);
    }

    void a_silent_module_goes_offline_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Request>("values");
        QTest::newRow("24DO") << 4 << output_states();
        QTest::newRow("8DO") << 8 << output_states();
    }
    void a_silent_module_goes_offline()
    {
        QFETCH(int, uid);
        QFETCH(Request, values);
        check_silent_goes_offline(uid, 0, values);
    }

private:
    TestHome _home;
};

QTEST_MAIN(TestRefusedReadsDigital)
#include "test_refused_reads_digital.moc"
