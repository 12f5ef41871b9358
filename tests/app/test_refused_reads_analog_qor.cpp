// The 8AI V/I and the two Qor analog inputs refusing one of the blocks
// their panel reads on request, as test_refused_reads_analog does for the
// other three analog inputs; and the Qor Vek1 sensor module refusing its
// sensor type, which it is asked for with every poll.

#include "refused_read_analog_rows.h"

using namespace orlune;
using namespace orlune::test;
using namespace orlune::test::refused;

namespace {
constexpr int FC_HOLDING = 3;
constexpr int FC_INPUT = 4;
} // namespace

class TestRefusedReadsAnalogQor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    // Every block these modules read at attach.
    void a_refused_block_is_no_lost_link_data()
    {
        add_analog_input_rows({{"8AI V/I", 24}, {"Qor 4AI 4-20 mA", 26}, {"Qor 4AI 0-10 V", 27}});
        QTest::newRow("Qor Vek1 sensor type") << 13 << Request{FC_HOLDING, 0} << Request{FC_INPUT, 0}
                                              << QStringLiteral("sensor type (HR 40001) was refused");
    }
    void a_refused_block_is_no_lost_link()
    {
        QFETCH(int, uid);
        QFETCH(Request, refused);
        QFETCH(Request, values);
        QFETCH(QString, named);
        check_refused_block(uid, 0, refused, values, named);
    }

    void a_silent_module_goes_offline_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Request>("values");
        QTest::newRow("8AI V/I") << 24 << Request{FC_INPUT, 0};
        QTest::newRow("Qor 4AI 0-10 V") << 27 << Request{FC_INPUT, 0};
        QTest::newRow("Qor Vek1") << 13 << Request{FC_INPUT, 0};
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

QTEST_MAIN(TestRefusedReadsAnalogQor)
#include "test_refused_reads_analog_qor.moc"
