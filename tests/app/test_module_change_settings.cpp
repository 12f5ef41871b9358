// The communication settings dialog, left open while the panel takes
// another module, on every module there is: the baud rate and frame the
// first module gave, or that the user chose for it, never reach the second
// one when its Write is pressed untouched; nor do the master mode or the
// watchdog settings, on the modules that have them. Once across a scan of
// unit 2, once across another device.

#include "writing_dialog_rig.h"

#include "panels/common/class_com_mgr.h"
#include "panels/common/panel_common.h"

using namespace orlune;
using namespace orlune::test;
using namespace orlune::test::refused;

namespace {

constexpr int FC_COILS = 1, FC_DISCRETE = 2, FC_HOLDING = 3, FC_INPUT = 4;
// What the user picks for the first module: the stand-ins hold baud index
// 9 and frame 0, so both differ from what was read.
constexpr int TYPED_BAUD = 5, TYPED_FRAME = 2;

BaudParityDialog *dialog(Run &run) { return run.panel->findChild<BaudParityDialog *>(); }

// The address tick (HR 100, once a second while the dialog is open) goes
// on whatever the panel's own polling does meanwhile. The dialog's own
// requests go out on the panel's worker: their outcomes have come once the
// dialog names none under way.
void one_address_tick(Run &run)
{
    const Request tick{FC_HOLDING, comm_settings::REG_DEVICE_ADDRESS};
    const int reads = run.log.reads_of(tick);
    QVERIFY2(QTest::qWaitFor([&] { return run.log.reads_of(tick) > reads; }, 8000), "the address tick reads again");
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     BaudParityDialog *d = dialog(run);
                     return d && !d->request_under_way();
                 },
                 8000),
             "the dialog's requests had their outcome");
}

WritingRow serial_row(int uid, int hw_version, Request values)
{
    WritingRow row;
    row.uid = uid;
    row.hw_version = hw_version;
    row.values = values;
    // The polls rest under the open dialog, also after the host re-opens
    // the link: the dialog's own reads are what reach the other module.
    row.read_while_open = {FC_HOLDING, comm_settings::REG_DEVICE_ADDRESS};
    row.open = [](Run &run) {
        auto *panel = dynamic_cast<PanelStatusBase *>(run.panel);
        QVERIFY(panel);
        QVERIFY(panel->_show_baud_parity_dialog());
    };
    // The dialog reads and writes through the panel's worker: once the
    // next tick has gone out and the dialog names no request under way,
    // its outcome is shown.
    row.settle = [](Run &run) {
        one_address_tick(run);
        if (QTest::currentTestFailed())
            return;
        BaudParityDialog *d = dialog(run);
        QVERIFY2(d && d->field_known(d->baud_index_combo), "the dialog shows the module's baud rate");
    };
    row.set_some = [](Run &run) {
        BaudParityDialog *d = dialog(run);
        QVERIFY(d);
        pick(d->baud_index_combo, TYPED_BAUD);
        pick(d->parity_index_combo, TYPED_FRAME);
    };
    row.write = [](Run &run) {
        BaudParityDialog *d = dialog(run);
        QVERIFY(d);
        d->_write_baud_only();
    };
    row.expected = {{comm_settings::REG_BAUD_ADDR, TYPED_BAUD}, {comm_settings::REG_PARITY_ADDR, TYPED_FRAME}};
    // The second module's own settings are read and shown: its Write sends
    // them, to the unit the panel holds now.
    row.write_lands = true;
    return row;
}

// The master group (device mode and poll interval) or the watchdog group
// (interval and action) of the modules that have one, beside the serial
// group: the first module holds settings of its own there, and the user
// types another poll interval or watchdog interval for it. (The mode and
// the action have two values each, so a second module cannot hold a third
// one to tell them apart; they go out as read.)
WritingRow group_row(int uid, Request values, bool master)
{
    WritingRow row = serial_row(uid, 0, values);
    row.first_module = [](LoopbackDevice &dev) {
        dev.set_holding(comm_settings::REG_MODE_ADDR, {0, 20, 500, 1});
    };
    row.settle = [master](Run &run) {
        one_address_tick(run);
        if (QTest::currentTestFailed())
            return;
        BaudParityDialog *d = dialog(run);
        QVERIFY2(d && d->field_known(master ? d->poll_interval_edit : d->watchdog_interval_edit),
                 "the dialog shows the module's settings");
    };
    row.set_some = [master](Run &run) {
        BaudParityDialog *d = dialog(run);
        QVERIFY(d);
        type_into(master ? d->poll_interval_edit : d->watchdog_interval_edit,
                  master ? QStringLiteral("44") : QStringLiteral("750"));
    };
    row.write = [master](Run &run) {
        BaudParityDialog *d = dialog(run);
        QVERIFY(d);
        if (master)
            d->_write_master_only();
        else
            d->_write_watchdog_only();
    };
    if (master)
        row.expected = {{comm_settings::REG_POLL_ADDR, 44}};
    else
        row.expected = {{comm_settings::REG_WATCHDOG_INTERVAL_ADDR, 750}};
    return row;
}

// Every module the stand-in serves, with a block its panel polls.
std::vector<std::pair<QString, WritingRow>> serial_rows()
{
    struct Module {
        const char *name;
        int uid;
        int hw;
        Request values;
    };
    const Module modules[] = {
        {"24DI/24DO", 1, 0, {FC_DISCRETE, 0}},
        {"48DI", 2, 0, {FC_DISCRETE, 0}},
        {"24DI", 3, 0, {FC_DISCRETE, 0}},
        {"24DO", 4, 0, {FC_COILS, 0}},
        {"12DI/12DO", 5, 0, {FC_DISCRETE, 0}},
        {"4DI/4DO", 6, 0, {FC_DISCRETE, 0}},
        {"8DI", 7, 0, {FC_DISCRETE, 0}},
        {"8DO", 8, 0, {FC_COILS, 0}},
        {"4AI 4-20 mA", 9, 0, {FC_INPUT, 0}},
        {"4AI 0-10 V", 10, 0, {FC_INPUT, 0}},
        {"2AO", 11, 0, {FC_HOLDING, 0}},
        {"energy-meter gateway, hardware 3", 12, 0, {FC_INPUT, 0}},
        {"energy-meter gateway, hardware 1", 12, 1, {FC_INPUT, 0}},
        {"energy-meter gateway, hardware 2", 12, 2, {FC_INPUT, 0}},
        {"Qor Vek1", 13, 0, {FC_INPUT, 0}},
        {"2DI", 14, 0, {FC_DISCRETE, 0}},
        {"2DO", 15, 0, {FC_COILS, 0}},
        {"14RO", 16, 0, {FC_COILS, 0}},
        {"universal I/O", 18, 0, {FC_INPUT, 0}},
        {"8AI 4-20 mA", 19, 0, {FC_INPUT, 0}},
        {"2AI V/I", 20, 0, {FC_INPUT, 0}},
        {"load cell", 22, 0, {FC_INPUT, 40}},
        {"4AO", 23, 0, {FC_HOLDING, 0}},
        {"8AI V/I", 24, 0, {FC_INPUT, 0}},
        {"300 mA", 25, 0, {FC_INPUT, 0}},
        {"Qor 4AI 4-20 mA", 26, 0, {FC_INPUT, 0}},
        {"Qor 4AI 0-10 V", 27, 0, {FC_INPUT, 0}},
        {"4DI/4DO PNP", 29, 0, {FC_DISCRETE, 0}},
    };
    std::vector<std::pair<QString, WritingRow>> rows;
    for (const Module &m : modules)
        rows.emplace_back(QStringLiteral("%1 serial settings").arg(QLatin1String(m.name)),
                          serial_row(m.uid, m.hw, m.values));
    // The 2AO's, 4AO's and 2DO's groups are rows of the writing-dialog
    // table too, over a short settings answer.
    rows.emplace_back(QStringLiteral("2AO master mode"), group_row(11, {FC_HOLDING, 0}, true));
    rows.emplace_back(QStringLiteral("4AO master mode"), group_row(23, {FC_HOLDING, 0}, true));
    rows.emplace_back(QStringLiteral("8AI 4-20 mA master mode"), group_row(19, {FC_INPUT, 0}, true));
    rows.emplace_back(QStringLiteral("2AI V/I master mode"), group_row(20, {FC_INPUT, 0}, true));
    rows.emplace_back(QStringLiteral("Qor 4AI 4-20 mA master mode"), group_row(26, {FC_INPUT, 0}, true));
    rows.emplace_back(QStringLiteral("Qor 4AI 0-10 V master mode"), group_row(27, {FC_INPUT, 0}, true));
    rows.emplace_back(QStringLiteral("2AO output watchdog"), group_row(11, {FC_HOLDING, 0}, false));
    rows.emplace_back(QStringLiteral("4AO output watchdog"), group_row(23, {FC_HOLDING, 0}, false));
    rows.emplace_back(QStringLiteral("8DO output watchdog"), group_row(8, {FC_COILS, 0}, false));
    rows.emplace_back(QStringLiteral("2DO output watchdog"), group_row(15, {FC_COILS, 0}, false));
    rows.emplace_back(QStringLiteral("300 mA output watchdog"), group_row(25, {FC_INPUT, 0}, false));
    return rows;
}

} // namespace

class TestModuleChangeSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    static void rows(ModuleChange how)
    {
        QTest::addColumn<WritingRow>("row");
        QTest::addColumn<ModuleChange>("how");
        for (const auto &[name, row] : serial_rows())
            QTest::newRow(qPrintable(name)) << row << how;
    }
    void keeps_nothing_of_another_unit_data() { rows(ModuleChange::ScanOtherUnit); }
    void keeps_nothing_of_another_unit()
    {
        QFETCH(WritingRow, row);
        QFETCH(ModuleChange, how);
        check_module_change_row(row, how);
    }
    void keeps_nothing_of_another_device_data() { rows(ModuleChange::ReconnectOtherDevice); }
    void keeps_nothing_of_another_device()
    {
        QFETCH(WritingRow, row);
        QFETCH(ModuleChange, how);
        check_module_change_row(row, how);
    }

private:
    TestHome _home;
};

QTEST_MAIN(TestModuleChangeSettings)
#include "test_module_change_settings.moc"
