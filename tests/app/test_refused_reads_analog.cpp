// Analog-input modules that turn down one of the blocks their panel reads
// on request: values keep coming at a healthy pace, the refusal is named,
// no outage starts; a module that stops answering still goes offline.
// (The dialogs that show a refused block: test_refused_reads_analog_dialogs.)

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

    // Every block the six 4- and 8-channel analog inputs read at attach.
    // The offsets and the counters share their addresses with status
    // inputs the poll reads (DI 600, DI 620), so those rows refuse the
    // holding or input registers alone.
    void a_refused_block_is_no_lost_link_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<Request>("refused");
        QTest::addColumn<Request>("values");
        QTest::addColumn<QString>("named");
        const Request ir0{FC_INPUT, 0};
        const struct {
            const char *name;
            int uid;
        } modules[] = {{"4AI 4-20 mA", 9},  {"4AI 0-10 V", 10},      {"8AI 4-20 mA", 19},
                       {"8AI V/I", 24},     {"Qor 4AI 4-20 mA", 26}, {"Qor 4AI 0-10 V", 27}};
        const struct {
            const char *name;
            Request refused;
            const char *named;
        } blocks[] = {
            {"offsets", {FC_HOLDING, 600}, "channel offsets"},
            {"gains", {FC_HOLDING, 620}, "channel gains"},
            {"alarm mode", {0, 660}, "alarm configuration"},
            {"alarm minimum", {0, 680}, "alarm configuration"},
            {"alarm maximum", {0, 700}, "alarm configuration"},
            {"latched alarms", {FC_DISCRETE, 640}, "latched alarms"},
            {"alarm counters", {FC_INPUT, 600}, "alarm counters"},
        };
        for (const auto &m : modules)
            for (const auto &b : blocks)
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(m.name), QLatin1String(b.name))))
                    << m.uid << b.refused << ir0 << QString::fromLatin1(b.named);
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
        QTest::newRow("8AI V/I") << 24 << Request{FC_INPUT, 0};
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
