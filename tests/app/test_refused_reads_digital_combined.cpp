// Modules with inputs and outputs (4DI/4DO, PNP, 24DI/24DO, 12DI/12DO) that
// turn down one of the blocks their panel reads on request (relay delays,
// latched inputs, latch counters, input details, the PNP's high-speed
// output status): the input states keep
// coming at a healthy pace, the refusal is named on the link line and in
// the block's dialog or labels, which show the block unknown and write
// nothing the user did not type; no outage starts. A module that stops
// answering still goes offline.

#include "refused_read_digital.h"

using namespace orlune;
using namespace orlune::test;
using namespace orlune::test::refused;

// Drives simulated combined input/output modules through a data table: a row picks a module, the
// request it turns down or answers unusably, the text that must name the failure and the check of
// what the dialog or labels then show. Qt Test fills the table from the `_data` slot, then runs
// the slot of the same name once per row, which fetches the columns and hands them to the shared
// checks. A second, smaller table does the same for modules that fall silent. Check and RowOptions
// are declared as metatypes at global scope so that they can travel through the table as column
// values.
Q_DECLARE_METATYPE(orlune::test::refused::Check)
Q_DECLARE_METATYPE(orlune::test::refused::RowOptions)

class TestRefusedReadsDigitalCombined : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first row; if it fails, none of the test slots run.
    void initTestCase() { QVERIFY(_home.activate()); }

    // Each row must stream its values in the order and with the exact types of the columns below,
    // as Qt Test matches them by position and stops on a type mismatch.
    void a_refused_block_is_no_lost_link_data()
    {
        QTest::addColumn<int>("uid");
        // Function code and zero-based address of the read to turn down. The texts use the
        // one-based reference numbers, so holding address 400 appears as 40401.
        QTest::addColumn<Request>("refused");
        // The read whose answers must keep coming; for the modules in this table it is the input
        // states.
        QTest::addColumn<Request>("values");
        QTest::addColumn<QString>("named");
        QTest::addColumn<Check>("dialog");
        QTest::addColumn<RowOptions>("options");

        // Matches no real read, since Modbus addresses start at 0. Rows use it when the module
        // does answer, but with something unusable that their options set up.
        const Request none{0, -1};
        // For rows that check the naming of the failure and bring no dialog or label check of
        // their own.
        const Check no_dialog;
        // The four-input modules: latches and delays at attach, details every
        // poll of them, the latch counters when the latched-input dialog is open.
        for (const auto &[name, uid] : {std::pair{"4DI/4DO", 6}, std::pair{"PNP", 29}}) {
            // Address 200 is input 10201, and four inputs end at 10204. The latch checks take true
            // when the states are refused and false when the counters are.
            QTest::addRow("%s latched inputs", name)
                << uid << Request{FC_DISCRETE, 200} << input_states() << QStringLiteral("latched inputs 10201-10204")
                << latch_dialog_unknown(true) << RowOptions{};
            // Without the provoked dialog the counters would not be requested on these modules,
            // and there would be no refusal to see.
            QTest::addRow("%s latch counters", name)
                << uid << Request{FC_INPUT, 250} << input_states() << QStringLiteral("latch counters 30251-30254")
                << latch_dialog_unknown(false) << provoke(open_latch_dialog());
            QTest::addRow("%s ON delays", name) << uid << Request{FC_HOLDING, 400} << input_states()
                                                << on_delays(4) << delay_dialog_unknown() << RowOptions{};
            QTest::addRow("%s OFF delays", name) << uid << Request{FC_HOLDING, 450} << input_states()
                                                 << off_delays(4) << no_dialog << RowOptions{};
            // A refused mode must leave all of the input's detail cells unknown, where a refused
            // speed or count below costs just its own cell.
            QTest::addRow("%s DI1 mode", name) << uid << Request{FC_HOLDING, 800} << input_states()
                                               << QStringLiteral("mode of input 1 (40801)")
                                               << details_unknown(1, DetailCell::All) << RowOptions{};
            QTest::addRow("%s DI1 pulses per revolution", name)
                << uid << Request{FC_HOLDING, 810} << input_states()
                << QStringLiteral("pulses per revolution of input 1 (40811)") << no_dialog << RowOptions{};
            // Same address as the mode above, but under the input-register function, hence 30801
            // and not 40801. The function code is what tells the two requests apart.
            QTest::addRow("%s DI1 speed", name) << uid << Request{FC_INPUT, 800} << input_states()
                                                << QStringLiteral("speed of input 1 (30801)")
                                                << details_unknown(1, DetailCell::Rps) << RowOptions{};
            QTest::addRow("%s DI1 speed per minute", name) << uid << Request{FC_INPUT, 810} << input_states()
                                                           << QStringLiteral("speed of input 1 (30811)")
                                                           << details_unknown(1, DetailCell::Rpm) << RowOptions{};
            // A pulse count fills two registers: address 822 is 30823, and the count runs on into
            // 30824.
            QTest::addRow("%s DI2 pulse count", name) << uid << Request{FC_INPUT, 822} << input_states()
                                                      << QStringLiteral("pulse count of input 2 (30823-30824)")
                                                      << details_unknown(2, DetailCell::Counter) << RowOptions{};
        }

        // The PNP's high-speed status, read with the details; one value refused.
        QTest::newRow("PNP high-speed status")
            << 29 << Request{FC_HOLDING, 512} << input_states()
            << QStringLiteral("the frequency of Y2 (registers 40513-40514) was refused") << no_dialog << RowOptions{};
        // Shared by the three rows below: however the answer is unusable, the user must read the
        // same sentence, and it differs from the "was refused" of the row above.
        const QString frequency_not_valid = QStringLiteral(
            "The module's answer to the read of the frequency of Y2 (registers 40513-40514) is not valid");
        QTest::newRow("PNP high-speed frequency answered with the wrong count")
            << 29 << Request{0, -1} << input_states() << frequency_not_valid << no_dialog
            << RowOptions{long_answer_at({FC_HOLDING, 512}), {}};
        // The request goes out under function 3 and the answer comes back under 4, so its data
        // must not be taken for the frequency.
        QTest::newRow("PNP high-speed frequency answered under another function")
            << 29 << Request{0, -1} << input_states() << frequency_not_valid << no_dialog
            << RowOptions{foreign_answer_at({FC_HOLDING, 512}, 4), {}};
        // With 0 in place of a function code the mismatch lies in the transaction, the number by
        // which Modbus TCP pairs an answer with its request.
        QTest::newRow("PNP high-speed frequency answered for another transaction")
            << 29 << Request{0, -1} << input_states() << frequency_not_valid << no_dialog
            << RowOptions{foreign_answer_at({FC_HOLDING, 512}, 0), {}};

        // The 24DI/24DO: delays, latched inputs and latch counters at attach.
        QTest::newRow("24DI/24DO ON delays") << 1 << Request{FC_HOLDING, 400} << input_states() << on_delays(24)
                                             << delay_dialog_unknown() << RowOptions{};
        // Checks the naming alone; the row further down with a wrong count for this same block
        // also looks at the delay dialog.
        QTest::newRow("24DI/24DO OFF delays") << 1 << Request{FC_HOLDING, 450} << input_states() << off_delays(24)
                                              << no_dialog << RowOptions{};
        QTest::newRow("24DI/24DO latched inputs")
            << 1 << Request{FC_DISCRETE, 200} << input_states() << QStringLiteral("latched inputs 10201-10224")
            << latch_dialog_unknown(true) << RowOptions{};
        // Needs no provoked dialog, unlike the four-input modules, because this panel asks for the
        // counters at attach.
        QTest::newRow("24DI/24DO latch counters")
            << 1 << Request{FC_INPUT, 250} << input_states() << QStringLiteral("latch counters 30251-30274")
            << latch_dialog_unknown(false) << RowOptions{};
        // Too few registers are reported as a read that "failed", whereas too many are reported as
        // an answer that "is not valid".
        QTest::newRow("24DI/24DO delays answered short")
            << 1 << none << input_states() << QStringLiteral("relay delays (registers 40401-40424) failed")
            << delay_dialog_unknown() << short_on_delays(14);
        // Answered with what cannot be used: the read's own answer, the
        // panel online.
        QTest::newRow("24DI/24DO OFF delays answered with the wrong count")
            << 1 << none << input_states()
            << QStringLiteral("The module's answer to the read of the relay delays (registers 40451-40474) is not valid")
            << delay_dialog_unknown() << RowOptions{long_answer_at({FC_HOLDING, 450}), {}};
        QTest::newRow("24DI/24DO latched inputs answered with the wrong count")
            << 1 << none << input_states()
            << QStringLiteral("The module's answer to the read of the latched inputs 10201-10224 is not valid")
            << latch_dialog_unknown(true) << RowOptions{long_answer_at({FC_DISCRETE, 200}), {}};

        // The 12DI/12DO: all of it at attach, details every poll of them.
        QTest::newRow("12DI/12DO latch counters")
            << 5 << Request{FC_INPUT, 250} << input_states() << QStringLiteral("latch counters 30251-30262")
            << latch_dialog_unknown(false) << RowOptions{};
        // Twelve inputs from 10201 end at 10212; the range in the text has to follow the module's
        // input count.
        QTest::newRow("12DI/12DO latched inputs")
            << 5 << Request{FC_DISCRETE, 200} << input_states() << QStringLiteral("latched inputs 10201-10212")
            << latch_dialog_unknown(true) << RowOptions{};
        QTest::newRow("12DI/12DO ON delays") << 5 << Request{FC_HOLDING, 400} << input_states() << on_delays(12)
                                             << delay_dialog_unknown() << RowOptions{};
        QTest::newRow("12DI/12DO OFF delays") << 5 << Request{FC_HOLDING, 450} << input_states() << off_delays(12)
                                              << no_dialog << RowOptions{};
        QTest::newRow("12DI/12DO DI1 mode") << 5 << Request{FC_HOLDING, 800} << input_states()
                                            << QStringLiteral("mode of input 1 (40801)")
                                            << details_unknown(1, DetailCell::All) << RowOptions{};
        QTest::newRow("12DI/12DO DI1 pulses per revolution")
            << 5 << Request{FC_HOLDING, 810} << input_states()
            << QStringLiteral("pulses per revolution of input 1 (40811)") << no_dialog << RowOptions{};
        QTest::newRow("12DI/12DO DI1 speed") << 5 << Request{FC_INPUT, 800} << input_states()
                                             << QStringLiteral("speed of input 1 (30801)")
                                             << details_unknown(1, DetailCell::Rps) << RowOptions{};
        // Address 826 is 30827-30828. Take the address from this module's own layout: counting on
        // two registers per input from input 2 at 822, as on the four-input modules, would give
        // 830.
        QTest::newRow("12DI/12DO DI6 pulse count") << 5 << Request{FC_INPUT, 826} << input_states()
                                                   << QStringLiteral("pulse count of input 6 (30827-30828)")
                                                   << details_unknown(6, DetailCell::Counter) << RowOptions{};
    }
    // The names fetched here must equal the column names above, and the types must agree, or the
    // fetch aborts the test.
    void a_refused_block_is_no_lost_link()
    {
        QFETCH(int, uid);
        QFETCH(Request, refused);
        QFETCH(Request, values);
        QFETCH(QString, named);
        QFETCH(Check, dialog);
        QFETCH(RowOptions, options);
        // Kept as the last statement: a failed QVERIFY inside a helper returns from the helper
        // alone, so steps added after this call would still run.
        check_refused_block(uid, 0, refused, values, named, dialog, options);
    }

    // No column for a refused request: here the module stops answering altogether, which, unlike a
    // refusal, must take the panel offline.
    void a_silent_module_goes_offline_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Request>("values");
        QTest::newRow("4DI/4DO") << 6 << input_states();
        QTest::newRow("12DI/12DO") << 5 << input_states();
    }
    void a_silent_module_goes_offline()
    {
        QFETCH(int, uid);
        QFETCH(Request, values);
        check_silent_goes_offline(uid, 0, values);
    }

private:
    // A member, so that the one activation in initTestCase serves all rows and the object outlives
    // them.
    TestHome _home;
};

// Generates main(). The .moc include after it is needed because the Q_OBJECT class is defined in a
// source file and not in a header.
QTEST_MAIN(TestRefusedReadsDigitalCombined)
#include "test_refused_reads_digital_combined.moc"
