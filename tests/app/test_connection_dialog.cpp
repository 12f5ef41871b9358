/*
 * Drives a ConnectionSetupDialog through its widgets and checks what get_params() reads back,
 * which group shows, which serial port is selected and where the keyboard focus goes. Port scans
 * are answered by a callback that initTestCase() installs; it reads the ports list and the
 * enumeration_fails flag of the test object, so a test changes those two and then builds a dialog
 * or clicks refresh. init() restores both before the next test or data row. Tests that expect a
 * warning create a BoxCloser first, since it has to answer the box while the call that opened it
 * is still waiting. Focus tests let deferred events run before they judge the result.
 */
#include "app/connection_dialog.h"
#include "tools/field_monitor_model.h"
#include "tools/slave_sim_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QMap>
#include <QTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <memory>
#include <stdexcept>

using namespace orlune;

namespace {

// Answers every message box that shows up while it lives and keeps its text.
class BoxCloser {
public:
    // Polling works even while a modal box blocks its caller: the box runs a nested event loop,
    // and the timer keeps firing in it. The box is therefore closed from inside the very call that
    // opened it, and that call can return.
    BoxCloser()
    {
        _timer.setInterval(10);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            // The list of top-level widgets also holds hidden ones, so the visibility check below
            // keeps an already answered box from being recorded a second time.
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(w);
                if (box && box->isVisible()) {
                    texts << box->text();
                    // Ends the box's own event loop with the result Ok.
                    box->done(QMessageBox::Ok);
                }
            }
        });
        _timer.start();
    }
    QStringList texts;

private:
    // Declared after texts, hence destroyed before it: no tick can append to a list that is
    // already gone.
    QTimer _timer;
};

using Ports = QList<SerialPortRecord>;

// Lets every event and zero-time timer posted so far run: what the dialog
// deferred to "the next turn of the event loop" has happened afterwards.
bool settle()
{
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    // Polls while processing events and gives up with false after 5 s, so a stuck event loop fails
    // the caller's QVERIFY instead of hanging the test.
    return QTest::qWaitFor([&ran] { return ran; }, 5000);
}

// Where a click into a field lands: a spin box's text, not its arrows.
QWidget *click_target(QWidget *field)
{
    // The editor inside a spin box passes its focus on to the spin box. Clicks go to the editor,
    // but the focus checks compare with the spin box itself.
    if (auto *spin = qobject_cast<QSpinBox *>(field))
        return spin->findChild<QLineEdit *>();
    return field;
}

// Reads a spin box by value, so a prefix or suffix in its display would not disturb the
// comparison. The field must be a spin box or a line edit; the last cast is not checked.
QString field_text(QWidget *field)
{
    if (auto *spin = qobject_cast<QSpinBox *>(field))
        return QString::number(spin->value());
    return qobject_cast<QLineEdit *>(field)->text();
}

// Keys as the keyboard sends them: to whichever widget holds the focus.
// False when nothing holds it (the keys would go nowhere).
[[nodiscard]] bool type_here(const QString &text)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return false;
    // Select everything first, so that the typed text replaces the old content instead of being
    // added to it.
    QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
    // The focus is looked up again, because the key press before may have moved it.
    QTest::keyClicks(QApplication::focusWidget(), text);
    return true;
}

} // namespace

// Lets the optional map serve as a test data column for addColumn and QFETCH. The macro has to
// stand at global scope, ahead of the first such use.
Q_DECLARE_METATYPE(std::optional<QVariantMap>)

class TestConnectionDialog : public QObject {
    Q_OBJECT

    Ports ports{{"ttyUSB0", "FT232R USB UART", "FTDI"}, {"ttyUSB1", "CP2102 USB to UART", "Silicon Labs"}};
    // While true, a port scan throws instead of returning the list.
    bool enumeration_fails = false;
    // Created once and held as long as the test object, because its callback refers back to that
    // object.
    std::unique_ptr<ScopedSerialPortSource> source;

    // Builds a fresh dialog without a parent, owned by the caller. Without defaults nothing counts
    // as stored, and mode and unit come from the last two arguments. Several tests call make()
    // bare and rely on the default mode being the serial one.
    std::unique_ptr<ConnectionSetupDialog> make(const std::optional<QVariantMap> &defaults = std::nullopt,
                                                const QString &mode = DEFAULT_CONNECTION_MODE(), int unit = 1)
    {
        return std::make_unique<ConnectionSetupDialog>(nullptr, BAUD_VALUES(), PARITY_MODES(), mode, unit, defaults);
    }

    // Combo entries show display strings, so the name is looked up in conn_commgr by the same
    // index; both must keep the same order. An index with no record behind it gives an empty
    // string.
    static QString selected_port(ConnectionSetupDialog &d)
    {
        const int i = d.com_combo->currentIndex();
        return i >= 0 && i < d.conn_commgr.count() ? d.conn_commgr.name(i) : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The callback captures the test object and not a copy of the list, so a change to ports
        // takes effect at the next scan.
        source = std::make_unique<ScopedSerialPortSource>([this] {
            if (enumeration_fails)
                throw std::runtime_error("no access to the port list");
            return ports;
        });
    }
    // QtTest calls this before each test function and each data row. Resetting here and not at the
    // end of a test matters because a failed QCOMPARE or QVERIFY returns at once and would skip
    // any cleanup.
    void init()
    {
        ports = {{"ttyUSB0", "FT232R USB UART", "FTDI"}, {"ttyUSB1", "CP2102 USB to UART", "Silicon Labs"}};
        enumeration_fails = false;
    }

    // The first three columns are input: the stored map plus the current mode and unit. The others
    // are what the widgets must show. A stored value wins over a current one, and fields without a
    // stored value fall back to a default.
    void initial_values_data()
    {
        QTest::addColumn<std::optional<QVariantMap>>("defaults");
        QTest::addColumn<QString>("current_mode");
        QTest::addColumn<int>("current_unit");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("unit");
        QTest::addColumn<QString>("baud");
        QTest::addColumn<int>("frame");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("poll");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("gap");
        QTest::addColumn<bool>("keep");
        using R = std::optional<QVariantMap>;
        const QString S = MODE_RTU_SERIAL(), T = MODE_MODBUS_TCP(), K = MODE_SOCKET_TELNET(), H = default_host();
        // Makes a stored map holding just the given keys, so that the remaining fields of a row
        // exercise the fallback for a missing key.
        auto rec = [](std::initializer_list<std::pair<QString, QVariant>> kv) {
            QVariantMap m;
            for (const auto &[k, v] : kv)
                m.insert(k, v);
            return R(m);
        };

        // With no map at all the current mode and unit are taken over: TCP and 5.
        QTest::newRow("nothing stored") << R() << T << 5 << T << 5 << "19200" << 0 << H << 23 << 250 << 2000 << 20
                                        << false;
        QTest::newRow("unknown current mode") << R() << "bogus" << 1 << S << 1 << "19200" << 0 << H << 23 << 250
                                              << 2000 << 20 << false;
        // An empty stored mode is still a stored mode. It is not replaced by the current one (TCP)
        // but ends up as serial, like the unknown word in the row above.
        QTest::newRow("stored empty mode beats current")
            << rec({{conn_key::mode(), ""}}) << T << 1 << S << 1 << "19200" << 0 << H << 23 << 250 << 2000 << 20
            << false;
        // Blanks around the stored mode are ignored. The port falls back to 23 in Modbus TCP mode
        // too.
        QTest::newRow("stored tcp padded, no port")
            << rec({{conn_key::mode(), " modbus_tcp "}}) << S << 1 << T << 1 << "19200" << 0 << H << 23 << 250
            << 2000 << 20 << false;
        QTest::newRow("stored socket") << rec({{conn_key::mode(), K}, {conn_key::host(), "plc7"},
                                               {conn_key::tcp_port(), 4001}})
                                       << S << 1 << K << 1 << "19200" << 0 << "plc7" << 4001 << 250 << 2000 << 20
                                       << false;
        QTest::newRow("unit text 12") << rec({{conn_key::unit_id(), "12"}}) << S << 9 << S << 12 << "19200" << 0 << H
                                      << 23 << 250 << 2000 << 20 << false;
        // A readable number out of range goes to the nearest limit, not to the current unit: 0
        // shows 1 and not 9; in the next row 300 shows 247.
        QTest::newRow("unit 0 shows 1") << rec({{conn_key::unit_id(), 0}}) << S << 9 << S << 1 << "19200" << 0 << H
                                        << 23 << 250 << 2000 << 20 << false;
        QTest::newRow("unit 300 shows 247") << rec({{conn_key::unit_id(), 300}}) << S << 9 << S << 247 << "19200"
                                            << 0 << H << 23 << 250 << 2000 << 20 << false;
        // Text that is no number counts as not stored, so the current unit 9 stays.
        QTest::newRow("unit unreadable") << rec({{conn_key::unit_id(), "abc"}}) << S << 9 << S << 9 << "19200" << 0
                                         << H << 23 << 250 << 2000 << 20 << false;
        // Each value lands on its nearest limit: poll 200000 becomes 120000, time-out 10 becomes
        // 50, gap -5 becomes 0.
        QTest::newRow("timing clamped") << rec({{conn_key::poll_ms(), 200000}, {conn_key::timeout_ms(), 10},
                                                {conn_key::request_gap_ms(), -5}})
                                        << S << 1 << S << 1 << "19200" << 0 << H << 23 << 120000 << 50 << 0 << false;
        // A stored gap of 0 is a real value and must not be mistaken for a missing one, which
        // would show 20. The time-out is stored as text and still read as a number.
        QTest::newRow("timing as stored") << rec({{conn_key::poll_ms(), 1000}, {conn_key::timeout_ms(), "750"},
                                                  {conn_key::request_gap_ms(), 0}})
                                          << S << 1 << S << 1 << "19200" << 0 << H << 23 << 1000 << 750 << 0 << false;
        QTest::newRow("baud text 9600") << rec({{conn_key::baudrate(), "9600"}}) << S << 1 << S << 1 << "9600" << 0
                                        << H << 23 << 250 << 2000 << 20 << false;
        // A rate that is not in the list shows 300, unlike a missing one, which shows 19200.
        QTest::newRow("baud not offered") << rec({{conn_key::baudrate(), 12345}}) << S << 1 << S << 1 << "300" << 0
                                          << H << 23 << 250 << 2000 << 20 << false;
        QTest::newRow("frame 4") << rec({{conn_key::parity_index(), 4}}) << S << 1 << S << 1 << "19200" << 4 << H
                                 << 23 << 250 << 2000 << 20 << false;
        // An index past the end of the list selects entry 0; index 4 in the row above is still
        // inside it.
        QTest::newRow("frame out of list") << rec({{conn_key::parity_index(), 9}}) << S << 1 << S << 1 << "19200"
                                           << 0 << H << 23 << 250 << 2000 << 20 << false;
        QTest::newRow("keep 1") << rec({{conn_key::keep_panel_connected(), 1}}) << S << 1 << S << 1 << "19200" << 0
                                << H << 23 << 250 << 2000 << 20 << true;
        QTest::newRow("keep 0") << rec({{conn_key::keep_panel_connected(), 0}}) << S << 1 << S << 1 << "19200" << 0
                                << H << 23 << 250 << 2000 << 20 << false;
        // A stored empty host stays empty; the default host is used only when the key is absent.
        QTest::newRow("empty host kept") << rec({{conn_key::host(), ""}}) << S << 1 << S << 1 << "19200" << 0 << ""
                                         << 23 << 250 << 2000 << 20 << false;
    }
    void initial_values()
    {
        QFETCH(std::optional<QVariantMap>, defaults);
        QFETCH(QString, current_mode);
        QFETCH(int, current_unit);
        auto d = make(defaults, current_mode, current_unit);
        // QTEST compares the value with the column of the given name in the current row.
        QTEST(d->mode_combo->currentData().toString(), "mode");
        QTEST(d->device_id_spin->value(), "unit");
        QTEST(d->baud_combo->currentText(), "baud");
        QTEST(d->parity_index_combo->currentIndex(), "frame");
        QTEST(d->ip_edit->text(), "host");
        QTEST(d->port_spin->value(), "port");
        QTEST(d->panel_refresh_spin->value(), "poll");
        QTEST(d->timeout_spin->value(), "timeout");
        QTEST(d->request_gap_spin->value(), "gap");
        QTEST(d->keep_panel_connected_check->isChecked(), "keep");

        QFETCH(QString, mode);
        // The dialog is not shown in this test, so isVisible() would be false for both groups.
        // isHidden() tells whether a group was hidden explicitly.
        QCOMPARE(d->rtu_group->isHidden(), !is_serial_connection_mode(mode));
        QCOMPARE(d->tcp_group->isHidden(), !is_network_connection_mode(mode));
        QCOMPARE(d->mode_combo->count(), 3);
        QCOMPARE(d->baud_combo->count(), BAUD_VALUES().size());
        QVERIFY(!d->baud_combo->isEditable());
        QCOMPARE(d->parity_index_combo->count(), PARITY_MODES().size());
    }

    // The main window's and the simulator's link choices use the field
    // monitor's words, in its order; the stored mode values stay their own.
    void link_kinds_read_as_in_the_field_monitor()
    {
        // Only the second half of each pair is the visible wording. Comparing whole lists checks
        // order and count as well as the words.
        QStringList monitor_words;
        for (const auto &m : field_monitor::CONNECTION_MODES())
            monitor_words << m.second;
        auto texts_of = [](const QComboBox *combo) {
            QStringList out;
            for (int i = 0; i < combo->count(); ++i)
                out << combo->itemText(i);
            return out;
        };
        auto d = make();
        QCOMPARE(texts_of(d->mode_combo), monitor_words);
        // Same wording, different data: the third entry carries the main program's own value here
        // and the simulator's own value below.
        QCOMPARE(d->mode_combo->itemData(2).toString(), MODE_SOCKET_TELNET());
        slave_sim::ConnectionDialog sim;
        QCOMPARE(texts_of(sim.mode_combo), monitor_words);
        QCOMPARE(sim.mode_combo->itemData(2).toString(), slave_sim::MODE_RTU_OVER_TCP());
    }

    void mode_switch_shows_the_right_group()
    {
        auto d = make();
        // isVisible() is true only when the parents are shown as well, so the dialog has to be on
        // screen.
        d->show();
        const QString tcp_title = d->tcp_group->title();
        // A value other than the default 23, to prove that switching modes does not reset the
        // port.
        d->port_spin->setValue(1502);
        QVERIFY(d->rtu_group->isVisible());
        QVERIFY(!d->tcp_group->isVisible());

        d->mode_combo->setCurrentIndex(d->mode_combo->findData(MODE_SOCKET_TELNET()));
        QVERIFY(!d->rtu_group->isVisible());
        QVERIFY(d->tcp_group->isVisible());
        // Both network modes share one group, and only its title tells them apart. The title must
        // come back when Modbus TCP is chosen below.
        QVERIFY(d->tcp_group->title() != tcp_title);
        QCOMPARE(d->port_spin->value(), 1502);

        d->mode_combo->setCurrentIndex(d->mode_combo->findData(MODE_MODBUS_TCP()));
        QVERIFY(d->tcp_group->isVisible());
        QCOMPARE(d->tcp_group->title(), tcp_title);
        QCOMPARE(d->port_spin->value(), 1502);

        d->mode_combo->setCurrentIndex(d->mode_combo->findData(MODE_RTU_SERIAL()));
        QVERIFY(d->rtu_group->isVisible());
        QVERIFY(!d->tcp_group->isVisible());
    }

    void stored_port_selection_data()
    {
        QTest::addColumn<std::optional<QVariantMap>>("defaults");
        QTest::addColumn<QString>("selected");
        using R = std::optional<QVariantMap>;
        // The stored port is the second entry, so this row cannot pass by merely taking the first
        // one, as the other three rows do.
        QTest::newRow("stored present") << R(QVariantMap{{conn_key::com_port(), "ttyUSB1"}}) << "ttyUSB1";
        QTest::newRow("stored gone") << R(QVariantMap{{conn_key::com_port(), "ttyUSB7"}}) << "ttyUSB0";
        QTest::newRow("stored empty") << R(QVariantMap{{conn_key::com_port(), ""}}) << "ttyUSB0";
        QTest::newRow("nothing stored") << R() << "ttyUSB0";
    }
    void stored_port_selection()
    {
        QFETCH(std::optional<QVariantMap>, defaults);
        auto d = make(defaults);
        QTEST(selected_port(*d), "selected");
        QVERIFY(d->com_combo->isEnabled());
        QCOMPARE(d->com_combo->count(), 2);
        QCOMPARE(d->com_combo->itemText(0), d->conn_commgr.display(0));
    }

    void refresh_keeps_the_selected_port()
    {
        auto d = make(QVariantMap{{conn_key::com_port(), "ttyUSB1"}});
        // Created after the constructor has filled the list, so it counts changes from the
        // refreshes alone. The index goes from 1 to 2 and then to 0 below, yet the count must stay
        // 0, which requires the refill to hold back the combo's signals.
        QSignalSpy changed(d->com_combo, &QComboBox::currentIndexChanged);
        d->refresh_ports_btn->click();
        QCOMPARE(selected_port(*d), QStringLiteral("ttyUSB1"));
        QCOMPARE(d->com_combo->currentIndex(), 1);

        // A port that sorts first appears: the choice stays, one place down.
        ports.append({"ttyUSB9", "USB-RS485 converter", ""});
        // The selection has to be restored by name: keeping index 1 would now point at a different
        // port.
        d->refresh_ports_btn->click();
        QCOMPARE(d->com_combo->count(), 3);
        QCOMPARE(d->conn_commgr.name(0), QStringLiteral("ttyUSB9"));
        QCOMPARE(selected_port(*d), QStringLiteral("ttyUSB1"));
        QCOMPARE(d->com_combo->currentIndex(), 2);

        // The chosen port is unplugged: the first entry is taken.
        ports.removeIf([](const SerialPortRecord &p) { return p.name == QLatin1String("ttyUSB1"); });
        d->refresh_ports_btn->click();
        QCOMPARE(selected_port(*d), QStringLiteral("ttyUSB9"));
        QCOMPARE(changed.count(), 0); // refills never look like a user's choice
    }

    void refresh_without_ports_shows_placeholder()
    {
        // Cleared before the dialog is built, because the constructor already scans.
        ports.clear();
        auto d = make();
        QCOMPARE(d->com_combo->count(), 1);
        QCOMPARE(d->com_combo->itemText(0), no_ports_placeholder());
        QVERIFY(!d->com_combo->isEnabled());
        d->refresh_ports_btn->click();
        // The placeholder must be replaced by a refresh, not added a second time.
        QCOMPARE(d->com_combo->count(), 1);
        QVERIFY(!d->com_combo->isEnabled());

        ports = {{"ttyS0", "", ""}, {"ttyUSB0", "", ""}};
        d->refresh_ports_btn->click();
        QVERIFY(d->com_combo->isEnabled());
        QCOMPARE(d->com_combo->count(), 2);
        // The USB port is selected although the scan reports ttyS0 first.
        QCOMPARE(selected_port(*d), QStringLiteral("ttyUSB0"));
    }

    void failed_scan_keeps_the_selector()
    {
        auto d = make(QVariantMap{{conn_key::com_port(), "ttyUSB1"}});
        // Set after construction, so the dialog already has a good list. The exception must not
        // escape from the click, and list and choice must stay as they were.
        enumeration_fails = true;
        d->refresh_ports_btn->click();
        QCOMPARE(d->com_combo->count(), 2);
        QCOMPARE(selected_port(*d), QStringLiteral("ttyUSB1"));
    }

    void connect_button_takes_the_focus()
    {
        auto d = make();
        d->show();
        // The dialog may set the focus in a later turn of the event loop, so this waits for it
        // instead of checking once.
        QTRY_COMPARE(d->focusWidget(), d->btn_connect);

        // Moves the focus to a given widget and waits until it is there, then runs the action.
        // Without that first step the button might simply still hold the focus, and the check
        // would prove nothing.
        auto away_then = [&](QWidget *w, const std::function<void()> &action) {
            w->setFocus();
            QTRY_COMPARE(d->focusWidget(), w);
            action();
            QTRY_COMPARE(d->focusWidget(), d->btn_connect);
        };
        away_then(d->parity_index_combo, [&] { d->refresh_ports_btn->click(); });
        // Index 1 must differ from the mode the dialog starts in; otherwise setCurrentIndex()
        // would emit nothing and the focus would stay.
        away_then(d->parity_index_combo, [&] { d->mode_combo->setCurrentIndex(1); });
        // The signal is emitted while the field still holds the focus, as happens on Return.
        // Leaving a field for another one emits it too, and that case is covered by the focus test
        // further down.
        away_then(d->ip_edit, [&] { Q_EMIT d->ip_edit->editingFinished(); });
        away_then(d->timeout_spin, [&] { Q_EMIT d->timeout_spin->editingFinished(); });
        away_then(d->parity_index_combo, [&] { d->keep_panel_connected_check->toggle(); });
        d->mode_combo->setCurrentIndex(0);
        // Emitted by hand, because setCurrentIndex() does not send activated(); that signal stands
        // for a choice made by the user.
        away_then(d->parity_index_combo, [&] { Q_EMIT d->baud_combo->activated(2); });

        // Picking a frame code is no reason to move on.
        d->parity_index_combo->setFocus();
        Q_EMIT d->parity_index_combo->activated(1);
        // That nothing happens cannot be polled for, so a deferred focus change gets 50 ms to show
        // up before the check.
        QTest::qWait(50);
        QCOMPARE(d->focusWidget(), d->parity_index_combo);

        // With no port at all the button still gets the focus after a refresh.
        ports.clear();
        away_then(d->parity_index_combo, [&] { d->refresh_ports_btn->click(); });
        QVERIFY(!d->com_combo->isEnabled());
    }

    // The user types into a field and clicks or tabs into the next one: the
    // focus stays where they put it, and what they type next lands there.
    // Return hands the focus on to Connect.
    void moving_into_another_field_keeps_the_focus_there_data()
    {
        // A row with by_tab set needs two fields that follow each other directly in the tab order,
        // since just one Tab is sent.
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("by_tab");
        QTest::addColumn<QString>("typed");
        QTest::newRow("host, click into the port") << "host" << "127.0.0.1" << "port" << false << "1502";
        QTest::newRow("host, Tab into the port") << "host" << "127.0.0.1" << "port" << true << "1502";
        QTest::newRow("port, click into the host") << "port" << "1502" << "host" << false << "10.0.0.7";
        QTest::newRow("unit id, click into the time-out") << "unit" << "14" << "timeout" << false << "750";
        QTest::newRow("poll interval, Tab into the time-out") << "poll" << "500" << "timeout" << true << "900";
        QTest::newRow("time-out, click into the gap") << "timeout" << "900" << "gap" << false << "40";
    }
    void moving_into_another_field_keeps_the_focus_there()
    {
        QFETCH(QString, from);
        QFETCH(QString, first);
        QFETCH(QString, to);
        QFETCH(bool, by_tab);
        QFETCH(QString, typed);
        // Modbus TCP mode keeps the network group on screen, so that the host and port fields can
        // be clicked.
        auto d = make(QVariantMap{{conn_key::mode(), MODE_MODBUS_TCP()}});
        // The keys must match the names in the data rows; an unknown name would give a null
        // pointer from value() below.
        const QMap<QString, QWidget *> fields{{"unit", d->device_id_spin}, {"host", d->ip_edit},
                                              {"port", d->port_spin},      {"poll", d->panel_refresh_spin},
                                              {"timeout", d->timeout_spin}, {"gap", d->request_gap_spin}};
        d->show();
        // QApplication::focusWidget() needs an active window, unlike the dialog's own
        // focusWidget() used in the previous test.
        QVERIFY(QTest::qWaitForWindowActive(d.get()));
        // Wait for the initial focus on Connect to arrive. Coming late, it could take the focus
        // away from the field clicked next.
        QTRY_COMPARE(QApplication::focusWidget(), d->btn_connect);

        QWidget *source = fields.value(from);
        QWidget *target = fields.value(to);
        QTest::mouseClick(click_target(source), Qt::LeftButton, {}, click_target(source)->rect().center());
        // Runs whatever the click has deferred, so that a focus change arriving late is seen by
        // the next check.
        QVERIFY(settle());
        QCOMPARE(QApplication::focusWidget(), source);
        QVERIFY(type_here(first));
        QCOMPARE(field_text(source), first);

        if (by_tab)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        else
            QTest::mouseClick(click_target(target), Qt::LeftButton, {}, click_target(target)->rect().center());
        // Leaving the source field ends its edit, which is a moment when the dialog may hand the
        // focus to Connect. After this turn the focus must still be on the target.
        QVERIFY(settle());
        QCOMPARE(QApplication::focusWidget(), target);
        QVERIFY(type_here(typed));
        QVERIFY(settle());
        QCOMPARE(field_text(target), typed);
        QCOMPARE(field_text(source), first);
        QCOMPARE(QApplication::focusWidget(), target);

        // Return finishes the edit: Connect is next.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(QApplication::focusWidget(), d->btn_connect);
        QCOMPARE(field_text(target), typed);
    }

    void params_in_serial_mode()
    {
        auto d = make(QVariantMap{{conn_key::com_port(), "ttyUSB1"}});
        // The fields get values that differ from the defaults, so a field that get_params() failed
        // to read would show up. setValue() clamps, so the checks also prove that poll 0 and gap
        // 10000 lie within the allowed ranges.
        d->device_id_spin->setValue(17);
        d->baud_combo->setCurrentIndex(d->baud_combo->findText("57600"));
        d->parity_index_combo->setCurrentIndex(2);
        d->ip_edit->setText("  plc7 ");
        d->port_spin->setValue(1502);
        d->panel_refresh_spin->setValue(0);
        d->timeout_spin->setValue(300);
        d->request_gap_spin->setValue(10000);
        d->keep_panel_connected_check->setChecked(true);
        // No box is expected, but if one did appear it would block get_params(); this way it is
        // closed and then reported by the check on texts.
        BoxCloser boxes;
        const auto p = d->get_params();
        QVERIFY(p);
        QVERIFY(boxes.texts.isEmpty());
        QCOMPARE(p->mode, MODE_RTU_SERIAL());
        QCOMPARE(p->unit_id, 17);
        QCOMPARE(p->com_port, QStringLiteral("ttyUSB1"));
        QCOMPARE(p->baudrate, 57600);
        QCOMPARE(p->parity_index, 2);
        QCOMPARE(p->host, QStringLiteral("plc7")); // network fields come back in every mode
        QCOMPARE(p->tcp_port, 1502);
        QCOMPARE(p->poll_ms, 0);
        QCOMPARE(p->timeout_ms, 300);
        QCOMPARE(p->request_gap_ms, 10000);
        QCOMPARE(p->keep_panel_connected, true);
        QCOMPARE(d->get_params(), p); // reading changes nothing
    }

    void params_in_network_modes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("tcp") << MODE_MODBUS_TCP();
        QTest::newRow("socket") << MODE_SOCKET_TELNET();
    }
    void params_in_network_modes()
    {
        QFETCH(QString, mode);
        auto d = make(QVariantMap{{conn_key::com_port(), "ttyUSB1"}});
        d->mode_combo->setCurrentIndex(d->mode_combo->findData(mode));
        // Leading blank and trailing tab must both be trimmed from the host.
        d->ip_edit->setText(" 10.0.0.5\t");
        d->port_spin->setValue(502);
        BoxCloser boxes;
        const auto p = d->get_params();
        QVERIFY(p);
        QCOMPARE(p->mode, mode);
        QCOMPARE(p->com_port, QString()); // the hidden serial choice does not leak
        QCOMPARE(p->host, QStringLiteral("10.0.0.5"));
        QCOMPARE(p->tcp_port, 502);
        // Left untouched, the baud rate comes back with its default even though the mode does not
        // use it.
        QCOMPARE(p->baudrate, 19200);
        // The two network modes must map to different link kinds, as they differ in how requests
        // are framed.
        QCOMPARE(to_link_description(*p).kind,
                 mode == MODE_MODBUS_TCP() ? LinkKind::ModbusTcp : LinkKind::RtuOverTcp);
    }

    void invalid_fields_warn_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("no_ports");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("warning");
        // The host "x" is only filler here; the missing port is what triggers the warning.
        // Warnings are compared word for word, so a change of wording in the dialog has to be
        // repeated in these rows.
        QTest::newRow("serial without port") << MODE_RTU_SERIAL() << true << "x"
                                             << "Please select a serial port.";
        // Three blanks count as no host at all, whereas the blank inside "plc 7" in the next row
        // survives trimming and makes the name invalid.
        QTest::newRow("blank host") << MODE_MODBUS_TCP() << false << "   "
                                    << "Please enter the host name or IP address of the device.";
        QTest::newRow("bad host") << MODE_SOCKET_TELNET() << false << "plc 7"
                                  << "The host is neither a valid IP address nor a valid host name.";
    }
    void invalid_fields_warn()
    {
        QFETCH(QString, mode);
        QFETCH(bool, no_ports);
        QFETCH(QString, host);
        QFETCH(QString, warning);
        if (no_ports)
            ports.clear();
        auto d = make();
        d->mode_combo->setCurrentIndex(d->mode_combo->findData(mode));
        d->ip_edit->setText(host);
        BoxCloser boxes;
        QCOMPARE(d->get_params(), std::nullopt);
        // Comparing the whole list also checks that exactly one box was shown.
        QCOMPARE(boxes.texts, QStringList{warning});
        QCOMPARE(d->ip_edit->text(), host); // the entry stays for correction
    }

    void buttons_end_the_dialog()
    {
        auto d = make();
        QSignalSpy finished(d.get(), &QDialog::finished);
        // open() returns at once, unlike exec(), so the test can click the buttons itself.
        d->open();
        d->btn_connect->click(); // nothing attached: the dialog stays
        QVERIFY(d->isVisible());
        QCOMPARE(finished.count(), 0);
        d->btn_cancel->click();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Rejected));
        QVERIFY(!d->isVisible());
    }

    void creator_gate_accepts_valid_input_only()
    {
        // How a creator uses the dialog: accept only when the fields read back.
        ports.clear();
        auto d = make();
        // The dialog is the context object, so the connection ends with it. The captured pointer
        // is a local that outlives the clicks below.
        QObject::connect(d->btn_connect, &QPushButton::clicked, d.get(), [&d] {
            if (d->get_params())
                d->accept();
        });
        QSignalSpy finished(d.get(), &QDialog::finished);
        d->open();
        BoxCloser boxes;
        // Serial mode without a port: get_params() warns and returns nothing, so accept() is not
        // reached and the dialog stays open.
        d->btn_connect->click();
        QCOMPARE(finished.count(), 0);
        QCOMPARE(boxes.texts.size(), 1);
        // A network mode needs no serial port, and the default host passes the check, so the same
        // button now accepts.
        d->mode_combo->setCurrentIndex(d->mode_combo->findData(MODE_MODBUS_TCP()));
        d->btn_connect->click();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(QDialog::Accepted));
    }
};

// Supplies main() with a QApplication, which widgets need, and runs the private slots in the order
// they are declared, each _data slot ahead of its test.
QTEST_MAIN(TestConnectionDialog)
#include "test_connection_dialog.moc"
