// The 2AI V/I, the 300 mA output and the load cell refusing a block read on
// request (most only for a dialog, the load cell's peak settings and mode at
// attach): the values keep coming at a healthy pace, the host names the
// refusal, no outage starts, and the dialog names it and shows the block
// unknown. A module that stops answering still goes offline.

#include "refused_read_dialogs.h"

using namespace orlune;
using namespace orlune::test;
using namespace orlune::test::refused;

namespace {
constexpr int FC_DISCRETE = 2, FC_HOLDING = 3, FC_INPUT = 4;
} // namespace

Q_DECLARE_METATYPE(orlune::test::refused::Dialog)
Q_DECLARE_METATYPE(orlune::test::refused::Provoke)

class TestRefusedReadsAnalogModules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void a_refused_block_shows_unknown_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Request>("refused");
        QTest::addColumn<Request>("values");
        QTest::addColumn<QString>("named");
        QTest::addColumn<Dialog>("dialog");
        QTest::addColumn<Provoke>("provoke");
        // Register reads answered with at most this many words once the
        // panel is attached (-1: in full).
        QTest::addColumn<int>("word_limit");
        const Request ir0{FC_INPUT, 0};
        const Request none{0, -1};
        const auto row = [](const char *name) { return &QTest::newRow(name); };

        // The 2AI V/I reads its blocks only for its dialogs.
        *row("2AI V/I alarm settings") << 20 << Request{FC_HOLDING, 700} << ir0
                                       << QStringLiteral("alarm configuration") << Dialog::AlarmSettings
                                       << Provoke::OpenDialog << -1;
        *row("2AI V/I calibration") << 20 << Request{FC_HOLDING, 600} << ir0 << QStringLiteral("channel offsets")
                                    << Dialog::Offsets << Provoke::OpenDialog << -1;
        *row("2AI V/I latched alarms") << 20 << Request{FC_DISCRETE, 640} << ir0 << QStringLiteral("latched alarms")
                                       << Dialog::Latched << Provoke::OpenDialog << -1;
        *row("2AI V/I gains short") << 20 << none << ir0 << QStringLiteral("3 of 4") << Dialog::Gains
                                    << Provoke::OpenDialog << 3;

        // The 300 mA output's inputs.
        *row("300 mA input alarms") << 25 << Request{FC_HOLDING, 700} << ir0 << QStringLiteral("alarm configuration")
                                    << Dialog::AlarmSettings << Provoke::OpenDialog << -1;
        *row("300 mA latched inputs") << 25 << Request{FC_DISCRETE, 640} << ir0 << QStringLiteral("latched alarms")
                                      << Dialog::Latched << Provoke::OpenDialog << -1;
        *row("300 mA input calibration") << 25 << Request{FC_HOLDING, 600} << ir0 << QStringLiteral("channel offsets")
                                         << Dialog::Offsets << Provoke::OpenDialog << -1;
        *row("300 mA input gains short") << 25 << none << ir0 << QStringLiteral("3 of 4") << Dialog::Gains
                                         << Provoke::OpenDialog << 3;

        // The load cell: two settings read in the panel at attach, the rest
        // for its dialogs.
        const Request ir40{FC_INPUT, 40};
        *row("load cell peak settings") << 22 << Request{FC_HOLDING, 740} << ir40 << QStringLiteral("peak settings")
                                        << Dialog::None << Provoke::Nothing << -1;
        *row("load cell mode") << 22 << Request{FC_HOLDING, 730} << ir40 << QStringLiteral("load cell mode")
                               << Dialog::None << Provoke::Nothing << -1;
        *row("load cell peak settings short") << 22 << none << ir40 << QStringLiteral("peak settings")
                                              << Dialog::None << Provoke::Refresh << 3;
        *row("load cell gain") << 22 << Request{FC_HOLDING, 620} << ir40 << QStringLiteral("the gain")
                               << Dialog::LoadcellGain << Provoke::OpenDialog << -1;
        *row("load cell alarm settings") << 22 << Request{FC_HOLDING, 660} << ir40 << QStringLiteral("alarm settings")
                                         << Dialog::LoadcellAlarm << Provoke::OpenDialog << -1;
        *row("load cell latched alarm") << 22 << Request{FC_DISCRETE, 640} << ir40 << QStringLiteral("latched alarm")
                                        << Dialog::LoadcellLatched << Provoke::OpenDialog << -1;
        *row("load cell alarm counter") << 22 << Request{FC_INPUT, 600} << ir40 << QStringLiteral("alarm counter")
                                        << Dialog::LoadcellCounter << Provoke::OpenDialog << -1;
    }
    void a_refused_block_shows_unknown()
    {
        QFETCH(int, uid);
        QFETCH(Request, refused);
        QFETCH(Request, values);
        QFETCH(QString, named);
        QFETCH(Dialog, dialog);
        QFETCH(Provoke, provoke);
        QFETCH(int, word_limit);
        check_row(uid, refused, values, named, dialog, provoke, word_limit);
    }

    void a_silent_module_goes_offline_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Request>("values");
        QTest::newRow("2AI V/I") << 20 << Request{FC_INPUT, 0};
        QTest::newRow("300 mA") << 25 << Request{FC_INPUT, 0};
        QTest::newRow("load cell") << 22 << Request{FC_INPUT, 40};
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

QTEST_MAIN(TestRefusedReadsAnalogModules)
#include "test_refused_reads_analog_modules.moc"
