// The slave simulator window end to end: view settings and their file, the
// typed value table, editing values, the connection dialog, and server runs
// driven from the panel against the link-layer client on loopback.

#include "modbus/link_description.h"
#include "modbus/modbus_client.h"
#include "app/start_mode.h"
#include "platform/serial_ports.h"
#include "platform/tool_window.h"
#include "support/pty_pair.h"
#include "support/recorded_boxes.h"
#include "support/window_fixture.h"
#include "tools/panel_slave_simulator.h"
#include "tools/slave_sim_convert.h"
#include "tools/slave_sim_dialogs.h"
#include "tools/slave_sim_style.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>

using namespace orlune;
using namespace orlune::slave_sim;

// Qt needs this at global scope, outside the unnamed namespace below, before the type can travel
// in a QVariant.
Q_DECLARE_METATYPE(SimLinkParams)

namespace {

QString key(SimDataType t) { return data_type_key(t); }

// Replaces the whole settings file. A failed QVERIFY here returns from this helper and marks the
// test failed, but the calling test runs on. The file is closed when `f` goes out of scope, so a
// panel built after the call reads the complete text.
void write_prefs(const QByteArray &json)
{
    QFile f(_get_sim_prefs_file());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(json);
}

// Runs `act` on the next modal dialog of type D as soon as it is open.
template <typename D>
QPointer<QTimer> when_modal(std::function<void(D *)> act, int give_up_ms = 5000)
{
    // Arm this before the call that opens the dialog: that call blocks in the dialog's own event
    // loop, and the timer fires from inside it. Lambdas passed in often capture locals by
    // reference, so the timer must have fired or been deleted before the calling test returns.
    auto *timer = new QTimer;
    // The count is shared because the lambda outlives this function, and the copy it holds could
    // not be changed through a plain captured int.
    auto waited = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act, waited, give_up_ms] {
        *waited += 10;
        if (auto *d = qobject_cast<D *>(QApplication::activeModalWidget())) {
            // Stopped before `act` runs, since `act` may itself process events and a second tick
            // would run it again on the same dialog.
            timer->stop();
            timer->deleteLater();
            act(d);
        } else if (*waited > give_up_ms) {
            // Time is counted in ticks of 10 ms, not measured: with the default 5000 the timer
            // gives up on tick 501, when the count reaches 5010. The deferred delete also clears
            // the QPointer the caller holds.
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
    return timer;
}

// Texts of column 2, the value column, from top to bottom. Column 1 holds the address shown to the
// user.
QStringList value_column(const SlaveSimulatorPanel &panel)
{
    QStringList texts;
    for (int r = 0; r < panel.table->rowCount(); ++r)
        texts << panel.table->item(r, 2)->text();
    return texts;
}

// Brings a table on show as a user would. The tab goes first because switching loads that tab's
// stored address, length and type and sets the address limit; values entered before it would be
// replaced. An empty `type` keeps the type the tab came with, which is also what the bit tables
// need, as their type box is hidden.
void show_view(SlaveSimulatorPanel &panel, int fc, int address, int length, const QString &type = QString())
{
    for (QPushButton *b : panel._tab_btns)
        if (b->property("fc").toInt() == fc)
            b->click();
    panel.addr_spin->setValue(address);
    panel.len_spin->setValue(length);
    if (!type.isEmpty())
        panel.data_type_combo->setCurrentIndex(panel.data_type_combo->findData(type));
    // Rows that were just rebuilt hold the no-value text until a refresh, so it is forced here
    // instead of waiting for one.
    panel._refresh_table();
}

// Link settings in the JSON form that the panel takes and saves; the texts go in as std::string
// for that reason.
SimLinkParams tcp_params(const QString &mode, int device_id)
{
    SimLinkParams p = SimLinkParams::object();
    p["mode"] = mode.toStdString();
    p["host"] = "127.0.0.1";
    p["tcp_port"] = 0;   // the test binds any free port; the status line shows the real one
    p["device_id"] = device_id;
    return p;
}

// Call this once the panel is running: the settings ask for port 0, and the real number is in
// `_listening_port` after the server has bound. Any mode other than Modbus TCP gives an RTU over
// TCP client.
std::shared_ptr<ModbusClient> client_for(const SlaveSimulatorPanel &panel, const QString &mode)
{
    LinkDescription d;
    d.kind = mode == MODE_TCP() ? LinkKind::ModbusTcp : LinkKind::RtuOverTcp;
    d.host = "127.0.0.1";
    d.tcp_port = panel._listening_port;
    d.timeout_s = 1.0;
    return make_modbus_client(d);
}

} // namespace

// QTest runs the private slots in the order declared. A slot ending in `_data` supplies the rows
// for the slot with the same name before the suffix, and that test then runs once per row.
class TestSlaveSimulatorPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the tests; if it fails, QTest runs none of them, so no panel reads or
    // writes settings without the test home in place.
    void initTestCase() { QVERIFY(_home.activate()); }
    // Runs before each test and each data row, so a view or link saved by one cannot change the
    // defaults the next one expects. A missing file is fine: the result of the removal is ignored.
    void init() { QFile::remove(_get_sim_prefs_file()); }

    void opens_on_discrete_inputs_with_saved_views();
    void table_shows_typed_values_data();
    void table_shows_typed_values();
    void editing_from_the_table_data();
    void editing_from_the_table();
    void unstorable_values_are_refused_in_the_dialog();
    void connection_dialog_defaults_data();
    void connection_dialog_defaults();
    void serves_and_counts_through_the_window_data();
    void serves_and_counts_through_the_window();
    void serves_serial_rtu_through_the_window();
    void failed_start_keeps_the_choice_and_shows_the_error();
    void closing_while_serving_ends_the_thread();
    void auto_increment_and_reset();
    void status_line_data();
    void status_line();
    void client_list_follows_connections();
    void palette_marks_highlight_and_disabled_text();

private:
    test::TestHome _home;
};

void TestSlaveSimulatorPanel::opens_on_discrete_inputs_with_saved_views()
{
    // Good and bad entries are mixed on purpose. View "4" has address 0 although addresses start
    // at 1, "9" is no known table, and "extra" is an unknown link key. One bad entry must not cost
    // the good ones beside it.
    write_prefs(R"({"link": {"mode": "tcp", "tcp_port": 1502, "extra": 1},
                    "table_views": {"1": [5, 3, "int32"], "2": [100, 4, "hex"],
                                    "3": [100000, 2, "float32"], "4": [0, 1, "float32"], "9": [1, 1, "x"]}})");
    SlaveSimulatorPanel panel;
    QCOMPARE(panel._func_code, FC_DI);
    QCOMPARE(panel.addr_spin->value(), 100);
    QCOMPARE(panel.len_spin->value(), 4);
    // Addresses count from 1, so the highest one equals the number of bits in the table.
    QCOMPARE(panel.addr_spin->maximum(), NUM_REGS_BIT);
    QVERIFY(panel.data_type_combo->isHidden());
    QCOMPARE(panel.table->rowCount(), 4);
    // The shown address is the table's base plus the address: 10000 + 100 for discrete inputs.
    QCOMPARE(panel.table->item(0, 1)->text(), QString("10100"));
    QCOMPARE(panel.table->item(3, 2)->text(), no_value_text());   // rebuilt, not yet refreshed
    QCOMPARE(param_text(panel._params, "tcp_port"), QString("1502"));

    show_view(panel, FC_HR, 100000, 2);   // only the tab switch: the stored view comes back
    QCOMPARE(panel.addr_spin->maximum(), NUM_REGS_REG);
    QCOMPARE(panel.addr_spin->value(), 100000);
    QVERIFY(!panel.data_type_combo->isHidden());
    QCOMPARE(panel.data_type_combo->currentData().toString(), key(SimDataType::Float32));
    // The same sum with the holding register base, 40000 + 100000, which gives six digits.
    QCOMPARE(panel.table->item(0, 1)->text(), QString("140000"));
    // exactly one tab is checked, also after a click on the tab on show
    for (int i = 0; i < 2; ++i) {
        int checked = 0;
        for (QPushButton *b : panel._tab_btns)
            checked += b->isChecked();
        QCOMPARE(checked, 1);
        // On the second pass this tab is already checked. A lone checkable button would switch
        // itself off at such a click and leave a count of 0.
        panel._tab_btns[2]->click();
    }
    show_view(panel, FC_IR, 1, 10);   // its saved entry was bad: defaults
    QCOMPARE(panel.data_type_combo->currentData().toString(), default_data_type_key());
    // Changed while the input registers are on show, so it must be stored under that table, and
    // must survive the switch to the coils, where the type box is hidden.
    panel.data_type_combo->setCurrentIndex(panel.data_type_combo->findData(key(SimDataType::Int32)));
    show_view(panel, FC_COIL, 5, 3);
    QCOMPARE(panel.addr_spin->maximum(), NUM_REGS_BIT);
    QVERIFY(panel.data_type_combo->isHidden());

    // every change was saved: a new panel reads the same views back
    const auto saved = view_settings_from_prefs(_load_sim_prefs());
    QCOMPARE(saved, panel._fc_settings);
    QCOMPARE(saved[FC_IR].data_type, key(SimDataType::Int32));
    // Views and link settings share one file, so saving a view must leave the link part as it was.
    QVERIFY(link_params_from_prefs(_load_sim_prefs()) == panel._params);
}

// `address` counts from 1 as in the window, `write_at` from 0 as in the data store: address 2 is
// index 1. A value spanning several registers is expected on its first row, with empty texts on
// the rows it covers.
void TestSlaveSimulatorPanel::table_shows_typed_values_data()
{
    QTest::addColumn<int>("fc");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("write_at");
    QTest::addColumn<QVector<int>>("words");
    QTest::addColumn<QStringList>("expected");
    // 0x3FC0 followed by 0 is the 32-bit pattern of 1.5. Rows 0 and 2 start a pair, rows 1 and 3
    // stay empty.
    QTest::newRow("float32 pairs") << FC_IR << 1 << 4 << key(SimDataType::Float32) << 0 << QVector<int>{0x3FC0, 0}
                                   << QStringList{"1.5", "", "0", ""};
    // Groups count from the first row of the view, not from multiples of four: indices 1 to 4 hold
    // 0x3FF8000000000000, which is 1.5. Row 4 starts the next group and shows its value although
    // the view ends there.
    QTest::newRow("float64 from the view's first row")
        << FC_HR << 2 << 5 << key(SimDataType::Float64) << 1 << QVector<int>{0x3FF8, 0, 0, 0}
        << QStringList{"1.5", "", "", "", "0"};
    // Row 1 is the last register, where 65535 reads as -1 in int16. Rows 2 and 3 lie past the end
    // and show the no-value text, not 0.
    QTest::newRow("int16 at the table's end") << FC_HR << NUM_REGS_REG - 1 << 4 << key(SimDataType::Int16)
                                              << NUM_REGS_REG - 1 << QVector<int>{65535}
                                              << QStringList{"0", "-1", no_value_text(), no_value_text()};
    // An int32 needs two registers and one is left, so the first row has no value instead of half
    // of one.
    QTest::newRow("int32 cut by the end") << FC_HR << NUM_REGS_REG << 2 << key(SimDataType::Int32) << 0
                                          << QVector<int>{} << QStringList{no_value_text(), ""};
    // The words 0x86A0, 0x0001 with the low word first make 0x000186A0, which is 100000.
    QTest::newRow("int32 low word first") << FC_HR << 2 << 4 << key(SimDataType::Int32WordSwap) << 1
                                          << QVector<int>{0x86A0, 0x0001} << QStringList{"100000", "", "0", ""};
    // The view starts at index NUM_REGS_BIT - 5, so the bit written at NUM_REGS_BIT - 4 is row 1.
    // Row 5 is one past the last coil and is expected to read OFF, unlike a register row past the
    // end.
    QTest::newRow("coils near the end") << FC_COIL << NUM_REGS_BIT - 4 << 6 << QString() << NUM_REGS_BIT - 4
                                        << QVector<int>{1} << QStringList{"OFF", "ON", "OFF", "OFF", "OFF", "OFF"};
}

void TestSlaveSimulatorPanel::table_shows_typed_values()
{
    QFETCH(int, fc);
    QFETCH(int, address);
    QFETCH(int, length);
    QFETCH(QString, type);
    QFETCH(int, write_at);
    QFETCH(QVector<int>, words);
    QFETCH(QStringList, expected);
    SlaveSimulatorPanel panel;
    // Rows without words run on the zeroed image of a new panel.
    if (!words.isEmpty())
        panel._ds->set_values(fc, write_at, words);
    show_view(panel, fc, address, length, type);
    QCOMPARE(value_column(panel), expected);
    // This relies on the one coil row of the data, where row 1 is ON and row 0 is OFF. A second
    // coil row with another layout would need these row numbers changed.
    if (fc == FC_COIL) {
        QTableWidgetItem *on = panel.table->item(1, 2);
        QCOMPARE(on->background().color(), QColor(FC_COLORS(FC_COIL).main_color));
        QVERIFY(on->font().bold());
        QVERIFY(!panel.table->item(0, 2)->font().bold());
    }
}

// `row` is the row double-clicked, `anchor` the row where the value holding it starts, counted
// from the top of the view. For a value of n registers that is row - row % n.
void TestSlaveSimulatorPanel::editing_from_the_table_data()
{
    QTest::addColumn<int>("fc");
    QTest::addColumn<int>("address");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("row");
    QTest::addColumn<QVector<int>>("initial");   // at the anchor index
    QTest::addColumn<QString>("shown");          // what the dialog opens with
    QTest::addColumn<QString>("typed");          // empty: OK without editing
    QTest::addColumn<int>("anchor");
    QTest::addColumn<QVector<quint16>>("stored");
    QTest::newRow("int16 -1 kept by OK") << FC_HR << 1 << key(SimDataType::Int16) << 0 << QVector<int>{65535}
                                         << "-1" << QString() << 0 << QVector<quint16>{65535};
    // 65535 is above the int16 maximum but is taken as a bit pattern, the one that -1 has.
    QTest::newRow("int16 65535 typed") << FC_HR << 1 << key(SimDataType::Int16Alt) << 1 << QVector<int>{0} << "0"
                                       << "65535" << 1 << QVector<quint16>{65535};
    // 70000 does not fit in 16 bits and is stored as the maximum, 65535, rather than wrapped to
    // 4464.
    QTest::newRow("int16 clamps above") << FC_IR << 1 << key(SimDataType::UInt16) << 0 << QVector<int>{0} << "0"
                                        << "70000" << 0 << QVector<quint16>{65535};
    // The dialog must be able to read its own text: "0x00FF" accepted unchanged has to give 255
    // again.
    QTest::newRow("hex text back") << FC_HR << 1 << key(SimDataType::UInt16FormatA) << 0 << QVector<int>{255}
                                   << "0x00FF" << QString() << 0 << QVector<quint16>{255};
    // Row 3 belongs to the pair starting at 3 - 3 % 2 = 2. The new value -2 is 0xC0000000, so the
    // words become 0xC000 and 0.
    QTest::newRow("float32 second row edits the pair") << FC_HR << 1 << key(SimDataType::Float32) << 3
                                                       << QVector<int>{0x3FC0, 0} << "1.5" << "-2" << 2
                                                       << QVector<quint16>{0xC000, 0};
    // 0xFFFFFFFF is above the int32 maximum and is clamped to 0x7FFFFFFF, not stored as -1. This
    // differs from the int16 case above, where the full unsigned range is taken.
    QTest::newRow("int32 from address 2") << FC_HR << 2 << key(SimDataType::Int32) << 1 << QVector<int>{0, 7}
                                          << "7" << "0xFFFFFFFF" << 0 << QVector<quint16>{0x7FFF, 0xFFFF};
    // 5 - 5 % 4 = 4 is the anchor. With the word order swapped, 0x3FF8 comes last, and OK without
    // a change must write the words back in that same order.
    QTest::newRow("float64 row 5 anchors row 4") << FC_IR << 1 << key(SimDataType::Float64WordSwap) << 5
                                                 << QVector<int>{0, 0, 0, 0x3FF8} << "1.5" << QString() << 4
                                                 << QVector<quint16>{0, 0, 0, 0x3FF8};
    QTest::newRow("coil on to off") << FC_COIL << 1 << QString() << 2 << QVector<int>{1} << "on" << "off" << 2
                                    << QVector<quint16>{0};
}

void TestSlaveSimulatorPanel::editing_from_the_table()
{
    QFETCH(int, fc);
    QFETCH(int, address);
    QFETCH(QString, type);
    QFETCH(int, row);
    QFETCH(QVector<int>, initial);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(int, anchor);
    QFETCH(QVector<quint16>, stored);
    SlaveSimulatorPanel panel;
    show_view(panel, fc, address, 8, type);
    // Index in the data store, counted from 0: address 2 with anchor 0 gives 1. The dialog title
    // is expected to end with index + 1, the address of the value's first register, even when a
    // later row was clicked.
    const int index = address - 1 + anchor;
    panel._ds->set_values(fc, index, initial);
    QString seen;
    QString title;
    when_modal<EditValueDialog>([&](EditValueDialog *d) {
        title = d->windowTitle();
        // The text field is null for the bit tables, whose dialog has an on and an off button
        // instead.
        if (d->value_edit) {
            seen = d->value_edit->text();
            if (!typed.isEmpty())
                d->value_edit->setText(typed);
        } else {
            seen = d->on_radio->isChecked() ? "on" : "off";
            (typed == "on" ? d->on_radio : d->off_radio)->setChecked(true);
        }
        d->accept();
    });
    // Blocks until the dialog is closed by the lambda above, so `seen` and `title` are filled when
    // it returns.
    panel._on_cell_double_clicked(row, 2);
    QCOMPARE(seen, shown);
    QVERIFY2(title.endsWith(QString::number(index + 1)), qPrintable(title));
    QCOMPARE(panel._ds->get_values(fc, index, stored.size()), stored);
    // the table shows the stored value at once
    QVector<quint16> back(stored.rbegin(), stored.rend());
    // The converter is given the words in reverse of register order, hence `back`: the stored
    // 0xC000, 0 goes in as 0, 0xC000.
    const QString expected = is_bit_table(fc) ? (stored[0] ? SET_BIT_TEXT() : CLEAR_BIT_TEXT())
                                              : DataTypeConverter::convert_value(back, type);
    QCOMPARE(panel.table->item(anchor, 2)->text(), expected);
}

void TestSlaveSimulatorPanel::unstorable_values_are_refused_in_the_dialog()
{
    // Created first so that the boxes raised further down are counted.
    test::RecordedBoxes boxes;
    SlaveSimulatorPanel panel;
    show_view(panel, FC_HR, 1, 4, key(SimDataType::Float32));
    panel._ds->set_values(FC_HR, 0, {0x3FC0, 0});
    bool stayed_open = false;
    when_modal<EditValueDialog>([&](EditValueDialog *d) {
        // 1e39 is a valid number but above the largest 32-bit float, about 3.4e38. It must be
        // refused, not stored as infinity.
        d->value_edit->setText("1e39");
        d->accept();
        stayed_open = d->isVisible() && d->result() != QDialog::Accepted;
        // A decimal comma is not accepted, so this gives the second of the two warnings. Reading
        // only the leading 1 would store a wrong value without notice.
        d->value_edit->setText("1,5");
        d->accept();
        stayed_open = stayed_open && d->isVisible();
        // Closes the dialog, as the double click below would otherwise not return. Rejecting must
        // leave the registers at 1.5.
        d->reject();
    });
    panel._on_cell_double_clicked(0, 2);
    QVERIFY(stayed_open);
    QCOMPARE(boxes.count(BoxKind::Warning), 2);
    QVERIFY(boxes.texts().join(" ").contains("32-bit float"));
    QCOMPARE(panel._ds->get_values(FC_HR, 0, 2), (QVector<quint16>{0x3FC0, 0}));

    // a wide value at the last register cannot be stored whole: nothing opens
    show_view(panel, FC_HR, NUM_REGS_REG, 2, key(SimDataType::Float32));
    bool opened = false;
    QPointer<QTimer> watch = when_modal<EditValueDialog>([&](EditValueDialog *d) {
        opened = true;
        d->reject();
    });
    panel._on_cell_double_clicked(0, 2);
    // Leaves the poll timer time for several ticks, in which it would have found a dialog.
    QTest::qWait(50);
    QVERIFY(!opened);
    // No dialog came, so the timer is still polling. It must go before the test returns, as its
    // lambda refers to the local `opened`.
    delete watch.data();
    QCOMPARE(boxes.count(BoxKind::Information), 1);
}

// Each row gives the stored settings and what every field of the dialog must then show. `frame` is
// the index in the parity list.
void TestSlaveSimulatorPanel::connection_dialog_defaults_data()
{
    QTest::addColumn<QByteArray>("defaults");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("device_id");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<int>("frame");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("tcp_port");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("gap");
    QTest::newRow("none") << QByteArray("{}") << MODE_SERIAL_RTU() << 1 << "19200" << 0 << DEFAULT_BIND_HOST() << 5020
                          << 2000 << 20;
    // Each unreadable field falls back on its own, so the valid mode next to them is kept.
    QTest::newRow("not numbers fall back")
        << QByteArray(R"({"mode": "tcp", "device_id": "abc", "tcp_port": [1], "timeout_ms": "x", "parity_index": "y"})")
        << MODE_TCP() << 1 << "19200" << 0 << DEFAULT_BIND_HOST() << 5020 << 2000 << 20;
    // Numbers written as text are accepted, "17" as 17. Numbers out of range go to the nearest
    // bound: 70000 to 65535, 10 ms to 50, 20000 ms to 10000.
    QTest::newRow("texts and bounds")
        << QByteArray(R"({"mode": "rtu_over_tcp", "device_id": "17", "tcp_port": 70000, "timeout_ms": 10,
                          "request_gap_ms": 20000, "baud": "9600", "parity_index": 3, "host": "0.0.0.0"})")
        << MODE_RTU_OVER_TCP() << 17 << "9600" << 3 << ALL_INTERFACES_HOST() << 65535 << 50 << 10000;
    // A number out of range is clamped, 300 to 247, while an unknown mode, frame or host goes back
    // to its default. A baud rate that is not in the list shows 300, not the default 19200.
    QTest::newRow("unknown choices")
        << QByteArray(R"({"mode": "modem", "device_id": 300, "baud": 230400, "parity_index": 6, "host": "10.9.9.9"})")
        << MODE_SERIAL_RTU() << 247 << "300" << 0 << DEFAULT_BIND_HOST() << 5020 << 2000 << 20;
}

void TestSlaveSimulatorPanel::connection_dialog_defaults()
{
    QFETCH(QByteArray, defaults);
    QFETCH(QString, mode);
    QFETCH(int, device_id);
    QFETCH(QString, baud);
    QFETCH(int, frame);
    QFETCH(QString, host);
    QFETCH(int, tcp_port);
    QFETCH(int, timeout);
    QFETCH(int, gap);
    // A fixed port list makes the serial port in the result the same on every machine.
    ScopedSerialPortSource ports([] { return QList<SerialPortRecord>{{"/dev/ttyUSB0", "USB-RS485", "FTDI"}}; });
    ConnectionDialog dlg(nullptr, SimLinkParams::parse(defaults.toStdString()));
    QCOMPARE(dlg.mode_combo->currentData().toString(), mode);
    QCOMPARE(dlg.device_id_spin->value(), device_id);
    QCOMPARE(dlg.baud_combo->currentText(), baud);
    QCOMPARE(dlg.parity_combo->currentIndex(), frame);
    QCOMPARE(dlg.host_combo->currentData().toString(), host);
    QCOMPARE(dlg.tcp_port_spin->value(), tcp_port);
    QCOMPARE(dlg.timeout_spin->value(), timeout);
    QCOMPARE(dlg.request_gap_spin->value(), gap);
    // The dialog is not shown in this test, so isVisible() would be false for both groups.
    // isVisibleTo() tells whether a group would show along with the dialog.
    QCOMPARE(dlg.rtu_group->isVisibleTo(&dlg), mode == MODE_SERIAL_RTU());
    QCOMPARE(dlg.tcp_group->isVisibleTo(&dlg), mode != MODE_SERIAL_RTU());
    QCOMPARE(dlg.tcp_group->title().contains("RTU"), mode == MODE_RTU_OVER_TCP());

    // the result, handed back as defaults, gives the same dialog
    const SimLinkParams out = dlg.get_params();
    QCOMPARE(param_text(out, "serial_port"), QString("/dev/ttyUSB0"));
    // Frame index 3 is 8N2, so the stop bits have to follow the index.
    QCOMPARE(param_text(out, "stopbits"), frame == 3 ? QString("2") : QString("1"));
    ConnectionDialog again(nullptr, out);
    QVERIFY(again.get_params() == out);
}

void TestSlaveSimulatorPanel::serves_and_counts_through_the_window_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("Modbus TCP") << MODE_TCP();
    QTest::newRow("RTU over TCP") << MODE_RTU_OVER_TCP();
}

void TestSlaveSimulatorPanel::serves_and_counts_through_the_window()
{
    QFETCH(QString, mode);
    SlaveSimulatorWindow window;
    SlaveSimulatorPanel &panel = *window._panel;
    // If the old image were served, the first read below would return 99.
    panel._ds->set_value(FC_HR, 0, 99);   // a start serves a zeroed image
    // Starts the server without the dialog and returns before it listens, which is why the
    // starting caption can be checked at once.
    panel._apply_link_params(tcp_params(mode, 9));
    QCOMPARE(panel.connect_btn->text(), STARTING_CAPTION());
    QVERIFY(!panel.connect_btn->isEnabled());
    panel._on_connect_clicked();   // ignored while starting
    // The wait runs the event loop, without which the panel could not take the news from the
    // server thread.
    QTRY_VERIFY(panel._running);
    QCOMPARE(panel.connect_btn->text(), STOP_CAPTION());
    QCOMPARE(panel.connect_btn->width(), 200);
    const QString port = QString::number(panel._listening_port);
    QVERIFY(panel._status_label->text().contains("127.0.0.1:" + port));
    QVERIFY(panel._status_label->text().contains("RX 0 / TX 0"));
    // Saving the link at the start must keep the views of all four tables in the file.
    QVERIFY(view_settings_from_prefs(_load_sim_prefs()).size() == 4);
    QCOMPARE(param_text(link_params_from_prefs(_load_sim_prefs()), "device_id"), QString("9"));

    auto a = client_for(panel, mode);
    QVERIFY(a->connect());
    // Reads two registers from index 0 as unit 9, the id set above. The call blocks this thread,
    // the one the window lives on, and is still answered because the server has a thread of its
    // own.
    auto r = a->read_holding_registers(0, 2, 9);
    QVERIFY2(r.is_ok(), qPrintable(r.describe()));
    QCOMPARE(r.registers, (QVector<quint16>{0, 0}));
    // The reply can reach the client before the count reaches the panel, so the count is waited
    // for. The label is rewritten separately and gets its own wait.
    QTRY_COMPARE(panel._rx_count, 1);
    QCOMPARE(panel._tx_count, 1);
    QTRY_VERIFY(panel._status_label->text().contains("RX 1 / TX 1"));
    QTRY_COMPARE(panel._connected_clients.size(), 1);
    QVERIFY(panel._status_label->text().contains("Client: 127.0.0.1"));
    auto b = client_for(panel, mode);
    QVERIFY(b->connect());
    QTRY_COMPARE(panel._connected_clients.size(), 2);
    QTRY_VERIFY(panel._status_label->text().contains("(+1 more)"));
    b->close();
    QTRY_COMPARE(panel._connected_clients.size(), 1);

    // an edit from the table reaches the client; a reset while serving too
    show_view(panel, FC_HR, 1, 4, key(SimDataType::Int32));
    when_modal<EditValueDialog>([](EditValueDialog *d) {
        d->value_edit->setText("100000");
        d->accept();
    });
    // Row 1 is the second half of the int32 at row 0, so the edit goes to registers 0 and 1:
    // 100000 is 0x000186A0, high word first.
    panel._on_cell_double_clicked(1, 2);
    r = a->read_holding_registers(0, 2, 9);
    QCOMPARE(r.registers, (QVector<quint16>{0x0001, 0x86A0}));
    // The reset must clear the very image being served, not swap in one the server does not know.
    panel._on_reset_clicked();
    r = a->read_holding_registers(0, 2, 9);
    QCOMPARE(r.registers, (QVector<quint16>{0, 0}));
    QCOMPARE(value_column(panel).first(), QString("0"));
    QCOMPARE(panel._connected_clients.size(), 1);   // the client is still connected

    panel._on_connect_clicked();   // stop
    // Stopping is not immediate either: the caption changes at once, `_running` when the thread
    // has ended.
    QCOMPARE(panel.connect_btn->text(), STOPPING_CAPTION());
    QTRY_VERIFY(!panel._running);
    QCOMPARE(panel._status_label->text(), IDLE_STATUS_TEXT());
    QCOMPARE(panel.connect_btn->text(), START_CAPTION());
    QCOMPARE(panel.connect_btn->width(), 300);
    QVERIFY(panel.connect_btn->isEnabled());
    QVERIFY(panel._connected_clients.isEmpty());
    QCOMPARE(panel._rx_count, 0);
    QVERIFY(panel._server_thread == nullptr && panel._worker == nullptr);
    // The read below has to fail, and the shorter limit keeps a missing answer from costing a full
    // second.
    a->set_timeout_s(0.3);
    QVERIFY(!a->read_holding_registers(0, 1, 9).is_ok());
    a->close();
}

void TestSlaveSimulatorPanel::serves_serial_rtu_through_the_window()
{
    const QString socat = test::PtyPair::socat();
    if (socat.isEmpty())
        QSKIP("socat is not installed: no pseudo-terminal pair for the serial test");
    test::PtyPair pair;
    QVERIFY(pair.start_process(socat));
    // The names of the two linked ends: the panel opens the first, the client the second.
    const QStringList ptys = pair.wait_for_ends();
    QCOMPARE(ptys.size(), 2);

    SlaveSimulatorPanel panel;
    SimLinkParams p = SimLinkParams::object();
    p["mode"] = "serial_rtu";
    p["serial_port"] = ptys[0].toStdString();
    p["baud"] = 19200;
    p["parity"] = "N";
    p["parity_index"] = 0;
    p["stopbits"] = 1;
    p["device_id"] = 4;
    panel._apply_link_params(p);
    QTRY_VERIFY(panel._running);
    // No periodic status update runs in serial mode, which has no client list to follow.
    QVERIFY(!panel._status_timer->isActive());
    QVERIFY(panel._status_label->text().contains(ptys[0] + ", 19200 baud, 8N1"));

    LinkDescription d;
    d.kind = LinkKind::SerialRtu;
    d.port_name = ptys[1];
    d.baud_rate = 19200;
    d.timeout_s = 1.0;
    auto client = make_modbus_client(d);
    QVERIFY(client->connect());
    // Drops any bytes already waiting on the line, which would be taken for the start of the
    // reply.
    client->flush_input();
    // Written after the start, because a start zeroes the image. Index 6 comes back as bit 6 of
    // the eight read.
    panel._ds->set_value(FC_DI, 6, 1);
    auto r = client->read_discrete_inputs(0, 8, 4);
    QVERIFY2(r.is_ok(), qPrintable(r.describe()));
    QCOMPARE(r.bits[6], true);
    QTRY_VERIFY(panel._status_label->text().contains("RX 1 / TX 1"));
    client->close();
    panel._on_connect_clicked();
    QTRY_VERIFY(!panel._running);
    QCOMPARE(panel._status_label->text(), IDLE_STATUS_TEXT());
    pair.stop();
}

void TestSlaveSimulatorPanel::failed_start_keeps_the_choice_and_shows_the_error()
{
    test::RecordedBoxes boxes;
    // The one port on offer does not exist, so the dialog accepts it and opening it fails later,
    // in the server.
    ScopedSerialPortSource ports([] { return QList<SerialPortRecord>{{"/dev/orlune-missing", "USB-RS485", "FTDI"}}; });
    SlaveSimulatorPanel panel;
    when_modal<ConnectionDialog>([](ConnectionDialog *d) {
        d->mode_combo->setCurrentIndex(d->mode_combo->findData(MODE_SERIAL_RTU()));
        d->device_id_spin->setValue(12);
        d->accept();
    });
    panel._on_connect_clicked();
    QTRY_VERIFY(panel._server_failed);
    QTRY_VERIFY(panel._server_thread == nullptr);
    QTest::qWait(ServerWorker::SETTLE_MS);   // the `stopped` after the error
    // One failure gives one box, although an error and a later `stopped` both reach the panel. The
    // second must not turn the error status into the idle text either.
    QCOMPARE(boxes.count(BoxKind::Critical), 1);
    QVERIFY(boxes.texts().join(" ").contains("could not listen"));
    QCOMPARE(panel._status_label->text(), ERROR_STATUS_TEXT());
    QVERIFY(panel.connect_btn->isEnabled());
    QCOMPARE(panel.connect_btn->text(), START_CAPTION());
    // The choice is applied and saved before the outcome is known, so the user need not enter it
    // again after a failure.
    QCOMPARE(panel._ds->device_id(), 12);
    const SimLinkParams saved = link_params_from_prefs(_load_sim_prefs());
    QCOMPARE(param_text(saved, "serial_port"), QString("/dev/orlune-missing"));

    // the next dialog offers the saved choice; cancelling changes nothing
    QString offered;
    when_modal<ConnectionDialog>([&](ConnectionDialog *d) {
        offered = d->mode_combo->currentData().toString() + "/" + QString::number(d->device_id_spin->value());
        d->reject();
    });
    const auto ds_before = panel._ds;
    panel._on_connect_clicked();
    QCOMPARE(offered, MODE_SERIAL_RTU() + "/12");
    // Cancelling must leave the same data store in place, with whatever values the user had put in
    // it.
    QCOMPARE(panel._ds, ds_before);
    QVERIFY(!panel._starting);
}

void TestSlaveSimulatorPanel::closing_while_serving_ends_the_thread()
{
    auto *window = new SlaveSimulatorWindow;
    QCOMPARE(window->windowTitle(), SIM_TITLE());
    QCOMPARE(window->minimumSize(), QSize(680, 480));
    // a second launch from the main window raises this window by its title
    std::atomic<bool> raised{false};
    // The request waits up to 3000 ms for an answer that this thread has to give. It therefore
    // runs on another thread while the wait below keeps this one handling events.
    std::thread asker([&raised] { raised = raise_tool_window(SIM_TITLE(), 3000); });
    QTRY_VERIFY(raised.load());
    asker.join();
    window->_panel->_apply_link_params(tcp_params(MODE_TCP(), 1));
    QTRY_VERIFY(window->_panel->_running);
    // The panel drops its own pointer on closing; this one is cleared when the thread object is
    // really destroyed, so both can be checked.
    QPointer<QThread> thread = window->_panel->_server_thread;
    QVERIFY(thread);
    window->close();
    QVERIFY(window->_panel->_server_thread == nullptr);
    QTRY_VERIFY(thread.isNull());   // finished, then deleted by itself
    delete window;
}

void TestSlaveSimulatorPanel::auto_increment_and_reset()
{
    SlaveSimulatorPanel panel;
    // The tick is called directly, so the result does not depend on timing. Register 0 grows by 1
    // and register 1 by 10 per tick.
    for (int i = 0; i < 3; ++i)
        panel._auto_increment_tick();
    QCOMPARE(panel._ds->get_values(FC_IR, 0, 3), (QVector<quint16>{3, 30, 3}));
    // Both wrap at 60000: 59999 + 1 gives 0 and 59995 + 10 gives 5. Register 2 is not written here
    // and simply goes on from 3 to 4.
    panel._ds->set_values(FC_IR, 0, {59999, 59995});
    panel._auto_increment_tick();
    QCOMPARE(panel._ds->get_values(FC_IR, 0, 3), (QVector<quint16>{0, 5, 4}));
    panel._on_reset_clicked();
    // The first tick after a reset gives the values of a first tick, so the reset restarts the
    // counting too.
    panel._auto_increment_tick();
    QCOMPARE(panel._ds->get_values(FC_IR, 0, 3), (QVector<quint16>{1, 10, 1}));
    panel.auto_check->setChecked(true);
    QVERIFY(panel._auto_timer->isActive());
    panel.auto_check->setChecked(false);
    QVERIFY(!panel._auto_timer->isActive());
}

// Each row has settings, a text the status line must contain and one it must not.
void TestSlaveSimulatorPanel::status_line_data()
{
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QString>("client");  // the address of a connected client; empty for none
    QTest::addColumn<QString>("shows");
    QTest::addColumn<QString>("hides");
    QTest::newRow("serial, frame by index") << QByteArray(R"({"mode": "serial_rtu", "serial_port": "/dev/ttyUSB0",
        "baud": 9600, "parity_index": 3, "device_id": 7})") << "" << "/dev/ttyUSB0, 9600 baud, 8N2  |  Unit id 7"
        << "Client";
    // Index 6 names no frame, so the letter and the stop bits are used: E and 2 give 8E2. In the
    // row before, index 3 decides by itself.
    QTest::newRow("serial, index out of the list") << QByteArray(R"({"mode": "serial_rtu", "parity_index": 6,
        "parity": "E", "stopbits": 2})") << "" << "19200 baud, 8E2" << "8N1";
    QTest::newRow("serial, no index") << QByteArray(R"({"mode": "serial_rtu"})") << "" << "8N1  |  Unit id 1"
                                      << "Client";
    // Without a mode the status line takes Modbus TCP, whereas the connection dialog offers serial
    // RTU for empty settings.
    QTest::newRow("tcp by default") << QByteArray(R"({"tcp_port": 1502})") << "" << "Modbus TCP on 127.0.0.1:1502"
                                    << "baud";
    QTest::newRow("all interfaces show an address") << QByteArray(R"({"mode": "rtu_over_tcp", "host": "0.0.0.0"})")
                                                    << "" << "RTU over TCP on " << "0.0.0.0";
    // Names from the settings file and peers' addresses stand as they are:
    // a "%1" or an IPv6 zone in them is never filled with a number.
    QTest::newRow("serial port holding %1") << QByteArray(R"({"mode": "serial_rtu", "serial_port": "/dev/tty%1",
        "baud": 9600, "device_id": 7})") << "" << "|  /dev/tty%1, 9600 baud, 8N1  |  Unit id 7" << "9600 baud, 9600";
    // The frame is 8, the letter and the stop bits, so "%1" and 2 join to "8%12". If the 2 were
    // filled into the letter, the text would hold "82".
    QTest::newRow("parity letter holding %1") << QByteArray(R"({"mode": "serial_rtu", "parity_index": 6,
        "parity": "%1", "stopbits": 2, "device_id": 4})") << "" << "19200 baud, 8%12  |  Unit id 4" << "82";
    // Filling the zone with the port would turn "fe80::1%2" into "fe80::11502".
    QTest::newRow("host with a zone") << QByteArray(R"({"mode": "tcp", "host": "fe80::1%2", "tcp_port": 1502,
        "device_id": 3})") << "" << "Modbus TCP on fe80::1%2:1502  |  Client: " + no_value_text() + "  |  Unit id 3"
        << "fe80::11502";
    QTest::newRow("client with a zone") << QByteArray(R"({"mode": "rtu_over_tcp", "host": "plc%1", "tcp_port": 1502,
        "device_id": 3})") << "fe80::7%2" << "RTU over TCP on plc%1:1502  |  Client: fe80::7%2  |  Unit id 3"
        << "plc1502";
}

void TestSlaveSimulatorPanel::status_line()
{
    QFETCH(QByteArray, params);
    QFETCH(QString, client);
    QFETCH(QString, shows);
    QFETCH(QString, hides);
    SlaveSimulatorPanel panel;
    // Set directly, as the text is built from the settings and the client list, with no server
    // running.
    panel._params = SimLinkParams::parse(params.toStdString());
    if (!client.isEmpty())
        panel._on_client_connected(client, 4000);
    const QString text = panel._build_online_status_text();
    QVERIFY2(text.contains(shows), qPrintable(text));
    QVERIFY2(!text.contains(hides), qPrintable(text));
    QVERIFY(text.contains("RX 0 / TX 0"));
}

void TestSlaveSimulatorPanel::client_list_follows_connections()
{
    SlaveSimulatorPanel panel;
    panel._running = true;   // the status line is rewritten only while serving
    panel._params = SimLinkParams::parse(R"({"mode": "tcp"})");
    panel._on_client_connected("10.0.0.1", 4000);
    // The same address and port reported twice is one connection and must be listed once, or the
    // count of further clients would be too high.
    panel._on_client_connected("10.0.0.1", 4000);
    QCOMPARE(panel._connected_clients.size(), 1);
    panel._on_client_connected("10.0.0.2", 4001);
    QVERIFY(panel._status_label->text().contains("Client: 10.0.0.2 (+1 more)"));
    panel._on_client_lost("10.0.0.9", 1);   // not listed: the list stays
    QCOMPARE(panel._connected_clients.size(), 2);
    QCOMPARE(panel._last_remote_ip, QString("10.0.0.2"));
    // The client last shown is gone, so the line falls back to the one that remains. The bar right
    // after the address proves that "(+1 more)" is gone as well.
    panel._on_client_lost("10.0.0.2", 4001);
    QVERIFY(panel._status_label->text().contains("Client: 10.0.0.1  |"));
    panel._on_client_lost("10.0.0.1", 4000);
    QCOMPARE(panel._last_remote_ip, no_value_text());
    QVERIFY(panel._status_label->text().contains("Client: " + no_value_text()));
    // in serial RTU the client status changes nothing
    panel._params = SimLinkParams::parse(R"({"mode": "serial_rtu"})");
    panel._status_label->setText("kept");
    panel._update_client_status();
    QCOMPARE(panel._status_label->text(), QString("kept"));
    // No server stands behind this flag, so it is taken back before the panel is destroyed.
    panel._running = false;
}

void TestSlaveSimulatorPanel::palette_marks_highlight_and_disabled_text()
{
    // This changes the palette of the whole application, so a test added after this one would run
    // with it.
    apply_palette(*qApp);
    const QPalette p = QApplication::palette();
    // The highlight keeps the accent color when disabled, while disabled text must differ from
    // active text to be told apart.
    QCOMPARE(p.color(QPalette::Disabled, QPalette::Highlight), QColor(ACCENT_COLOR()));
    QCOMPARE(p.color(QPalette::Active, QPalette::HighlightedText), QColor(WHITE()));
    QVERIFY(p.color(QPalette::Disabled, QPalette::Text) != p.color(QPalette::Active, QPalette::Text));
    QCOMPARE(p.color(QPalette::Disabled, QPalette::Window), p.color(QPalette::Active, QPalette::Window));
}

// Supplies main() with a QApplication, which the widgets need. The include after it is required
// because the class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestSlaveSimulatorPanel)
#include "test_slave_simulator_panel.moc"
