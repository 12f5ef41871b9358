// Digital input modules (2DI, 8DI, 24DI, 48DI) that turn down one of the
// blocks their panel reads on request (the counting inputs' details every
// poll of them, the latched inputs and counters of the 2DI's dialog): the
// input states keep coming at a healthy pace, the refusal is named once on
// the link line, the details it fed show unknown, the dialog shows its
// block unknown; no outage starts. A module that stops answering still
// goes offline.

#include "refused_read_digital.h"

using namespace orlune;
using namespace orlune::test;
using namespace orlune::test::refused;

Q_DECLARE_METATYPE(orlune::test::refused::Check)
Q_DECLARE_METATYPE(orlune::test::refused::RowOptions)

class TestRefusedReadsDigitalInputs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void a_refused_block_is_no_lost_link_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Request>("refused");
        QTest::addColumn<QString>("named");
        QTest::addColumn<Check>("dialog");
        QTest::addColumn<RowOptions>("options");

        const Check no_dialog;
        // Mode and pulses per revolution of the first counting input, then
        // the speed and count registers where the image has an input in
        // those modes.
        struct Module {
            const char *name;
            int uid;
            int first;  // the first counting input
        };
        for (const Module &m : {Module{"2DI", 14, 1}, Module{"8DI", 7, 1}, Module{"24DI", 3, 1},
                                Module{"48DI", 2, 25}}) {
            QTest::addRow("%s first mode", m.name) << m.uid << Request{FC_HOLDING, 800}
                                                   << QStringLiteral("mode of input %1 (40801)").arg(m.first)
                                                   << details_unknown(m.first, DetailCell::All) << RowOptions{};
            QTest::addRow("%s first pulses per revolution", m.name)
                << m.uid << Request{FC_HOLDING, 810}
                << QStringLiteral("pulses per revolution of input %1 (40811)").arg(m.first) << no_dialog
                << RowOptions{};
        }
        QTest::newRow("8DI DI1 speed") << 7 << Request{FC_INPUT, 800} << QStringLiteral("speed of input 1 (30801)")
                                       << details_unknown(1, DetailCell::Rps) << RowOptions{};
        QTest::newRow("8DI DI2 pulse count") << 7 << Request{FC_INPUT, 822}
                                             << QStringLiteral("pulse count of input 2 (30823-30824)")
                                             << details_unknown(2, DetailCell::Counter) << RowOptions{};
        QTest::newRow("24DI DI2 speed per minute") << 3 << Request{FC_INPUT, 811}
                                                   << QStringLiteral("speed of input 2 (30812)")
                                                   << details_unknown(2, DetailCell::Rpm) << RowOptions{};
        QTest::newRow("24DI DI5 pulse count") << 3 << Request{FC_INPUT, 824}
                                              << QStringLiteral("pulse count of input 5 (30825-30826)")
                                              << details_unknown(5, DetailCell::Counter) << RowOptions{};
        QTest::newRow("48DI DI26 speed") << 2 << Request{FC_INPUT, 801} << QStringLiteral("speed of input 26 (30802)")
                                         << details_unknown(26, DetailCell::Rps) << RowOptions{};
        QTest::newRow("48DI DI29 pulse count") << 2 << Request{FC_INPUT, 824}
                                               << QStringLiteral("pulse count of input 29 (30825-30826)")
                                               << details_unknown(29, DetailCell::Counter) << RowOptions{};
        // A pulse count answered with one word of its two.
        QTest::newRow("8DI details answered short")
            << 7 << Request{0, -1} << QStringLiteral("pulse count of input 2 (30823-30824) failed")
            << details_unknown(2, DetailCell::Counter)
            << RowOptions{short_answer_at({FC_INPUT, 822}, 1), {}};
        // The 2DI reads its latches only for its dialog.
        QTest::newRow("2DI latched inputs") << 14 << Request{FC_DISCRETE, 200}
                                            << QStringLiteral("latched inputs 10201-10202")
                                            << latch_dialog_unknown(true) << provoke(open_latch_dialog());
        QTest::newRow("2DI latch counters") << 14 << Request{FC_INPUT, 250}
                                            << QStringLiteral("latch counters 30251-30252")
                                            << latch_dialog_unknown(false) << provoke(open_latch_dialog());
    }
    void a_refused_block_is_no_lost_link()
    {
        QFETCH(int, uid);
        QFETCH(Request, refused);
        QFETCH(QString, named);
        QFETCH(Check, dialog);
        QFETCH(RowOptions, options);
        check_refused_block(uid, 0, refused, input_states(), named, dialog, options);
    }

    void a_silent_module_goes_offline_data()
    {
        QTest::addColumn<int>("uid");
        QTest::newRow("8DI") << 7;
        QTest::newRow("2DI") << 14;
    }
    void a_silent_module_goes_offline()
    {
        QFETCH(int, uid);
        check_silent_goes_offline(uid, 0, input_states());
    }

private:
    TestHome _home;
};

QTEST_MAIN(TestRefusedReadsDigitalInputs)
#include "test_refused_reads_digital_inputs.moc"
