// Analog-input modules that turn down one of the blocks their panel reads
// on request: values keep coming at a healthy pace, the refusal is named,
// no outage starts; a module that stops answering still goes offline.

#include "refused_read_rig.h"

using namespace orlune;
using namespace orlune::test;
using namespace orlune::test::refused;

Q_DECLARE_METATYPE(orlune::test::refused::Request)

namespace {
constexpr int FC_COILS = 1, FC_DISCRETE = 2, FC_HOLDING = 3, FC_INPUT = 4;
} // namespace

class TestRefusedReadsAnalog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void a_refused_block_is_no_lost_link_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Request>("refused");
        QTest::addColumn<Request>("values");
        QTest::addColumn<QString>("named");
        const Request ir0{FC_INPUT, 0};
        QTest::newRow("0-10 V alarm maximum") << 10 << Request{0, 700} << ir0 << QStringLiteral("alarm configuration");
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
        QTest::newRow("0-10 V") << 10 << Request{FC_INPUT, 0};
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

QTEST_MAIN(TestRefusedReadsAnalog)
#include "test_refused_reads_analog.moc"
