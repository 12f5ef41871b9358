/*
 * Runs Qt Test slots over the main window, its logo and icon helpers, and the functions that turn
 * stored preferences and command-line arguments into start-up settings. The window tests share one
 * path: a preferences file is written or left absent, a real MainWindow is constructed, and its
 * widgets and fields are read directly. The preferences file is the state the tests have in
 * common, so it is deleted before every test and every data row. The table tests call the deciding
 * functions without a window, each fed by the slot of the same name ending in _data.
 */
#include "window_fixture.h"

#include "base/app_resources.h"
#include "app/connection_dialog.h"
#include "app/connection_params.h"
#include "app/main_window.h"
#include "app/module_registry.h"
#include "base/pref_keys.h"
#include "app/start_mode.h"
#include "base/user_prefs.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QTemporaryDir>
#include <QtTest>

#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <stdexcept>

using namespace orlune;

namespace {

// Must run before the MainWindow that is to see the data is constructed. Truncation drops any
// earlier content. A failed open is recorded as a test failure, but QVERIFY returns only from this
// helper, so the calling test still goes on.
void write_prefs(const QByteArray &data)
{
    QFile f(get_config_file());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// A file that can't be opened and an empty file both come back as an empty array, so a caller
// can't tell them apart.
QByteArray read_prefs()
{
    QFile f(get_config_file());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Qt Test finds the tests through the private slots and runs them in declaration order. The names
// initTestCase, init and those ending in _data are reserved for set-up and tables and are not run
// as tests themselves.
class TestMainWindow : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void logo_widget_fits_its_limits_data()
    {
        QTest::addColumn<int>("max_width");
        QTest::addColumn<int>("max_height");
        QTest::newRow("header default") << 180 << 80;
        QTest::newRow("monitor header") << 160 << 38;
        QTest::newRow("narrow") << 40 << 200;
    }
    void logo_widget_fits_its_limits()
    {
        QFETCH(int, max_width);
        QFETCH(int, max_height);
        QWidget parent;
        // The cast gives null if the helper returns some other widget, which the next check
        // catches before the label is used. The label belongs to the parent on the stack and goes
        // with it.
        auto *label = qobject_cast<QLabel *>(create_logo_widget(&parent, max_width, max_height));
        QVERIFY(label && label->parent() == &parent);
        const QPixmap pm = label->pixmap();
        QVERIFY(!pm.isNull());
        QVERIFY(pm.width() <= max_width && pm.height() <= max_height);
        // At least one side must touch its limit. With 160 x 38, an image twice as wide as tall
        // passes at 76 x 38 and fails at 60 x 30.
        QVERIFY(pm.width() == max_width || pm.height() == max_height);  // as large as the limits let it
        QCOMPARE(label->alignment(), Qt::AlignHCenter | Qt::AlignTop);
        // A logo that cannot be made: the fallback text, never a throw.
        auto *fallback = qobject_cast<QLabel *>(create_logo_widget(&parent, QStringLiteral("not an image"), 160, 38));
        QVERIFY(fallback && fallback->pixmap().isNull() && !fallback->text().isEmpty());
    }

    // An installed program has no resources folder beside it or in its
    // working folder: the icon built into the program stands in, silently.
    void the_icon_needs_no_resources_folder()
    {
        QTemporaryDir elsewhere;
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        // Precondition of the test: if the icon file could be found from here, a good icon would
        // prove nothing about the built-in one.
        QVERIFY(!QFileInfo::exists(get_resource_path(app_icon_relative_path())));
        // Captures what is logged while the icon is made, at info level and above, the default of
        // a new logger. The previous logger and working folder are put back before the icon is
        // checked, because a failing check leaves the slot at once.
        auto ring = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
        auto previous = spdlog::default_logger();
        spdlog::set_default_logger(std::make_shared<spdlog::logger>("icon-test", ring));
        const QIcon icon = create_app_icon();
        spdlog::set_default_logger(previous);
        QDir::setCurrent(before);
        QVERIFY(!icon.isNull());
        // QIcon may return a pixmap smaller than asked for, so the exact size shows that the icon
        // really can fill 64 x 64.
        QCOMPARE(icon.pixmap(64).size(), QSize(64, 64));
        // The conditional keeps front() from being called on an empty vector, since the message
        // argument can be evaluated even when the check passes.
        QVERIFY2(ring->last_formatted().empty(), ring->last_formatted().empty() ? "" : ring->last_formatted().front().c_str());
    }

    // Runs once before the first test, wherever it is declared. If activation fails, Qt Test runs
    // none of the tests.
    void initTestCase() { QVERIFY(_home.activate()); }
    // Runs before each test and again before each data row. The results of remove are ignored
    // because a file that is already missing is the wanted state.
    void init()
    {
        QFile::remove(get_config_file());
        QFile::remove(get_legacy_config_file());
    }

    void constructs_with_its_widgets()
    {
        MainWindow w;
        // The test does not call show(): the constructor itself must leave the window visible and
        // maximized.
        QVERIFY(w.isVisible());
        QVERIFY(w.windowState() & Qt::WindowMaximized);
        QCOMPARE(w.minimumSize(), QSize(1024, 768));
        QVERIFY(!w.windowTitle().isEmpty());

        // Selector: the placeholder and every listed entry at its own row.
        QCOMPARE(w.module_select_combo->count(), 28);
        QCOMPARE(w.module_select_combo->currentIndex(), 0);
        QVERIFY(!w.module_select_combo->itemData(0).isValid());
        for (const auto &e : MODULE_REGISTRY()) {
            // findData returns the first matching row, or -1 for none. Two listed entries with the
            // same key would both find the first row, so the one with the other combo_index would
            // fail.
            const int row = w.module_select_combo->findData(e.key);
            if (e.combo_hidden) {
                QCOMPARE(row, -1);
            } else {
                QCOMPARE(row, e.combo_index);
                QCOMPARE(w.module_select_combo->itemText(row), e.display_name);
            }
        }

        QCOMPARE(w.stack->count(), 1);
        QCOMPARE(w.stack->currentWidget(), static_cast<QWidget *>(w.welcome_page));
        QCOMPARE(w.welcome_page->text(), w._default_welcome_text);
        QVERIFY(w._comm_banner->isVisible());
        QVERIFY(w._comm_status_label->text().isEmpty());
        QVERIFY(!w.refresh_btn->isVisible());
        QVERIFY(w.connect_btn->isVisible() && !w.connect_btn->autoDefault() && !w.connect_btn->isDefault());
        QVERIFY(w._launch_monitor_btn->isVisible() && w._launch_sim_btn->isVisible());
        QVERIFY(w.scan_btn->isEnabled());
        QVERIFY(!w.detected_module_label->text().isEmpty());
        QVERIFY(!w.device_info_label->text().isEmpty());
        QVERIFY(w.clink_label->openExternalLinks());
        QVERIFY(w.about_btn->isVisible());

        // Hidden holders of state.
        QVERIFY(!w.device_id_spin->isVisible());
        // The range 1 to 247 is that of Modbus unit addresses. The stored-preferences test relies
        // on it too, expecting 300 to arrive as 247.
        QCOMPARE(w.device_id_spin->minimum(), 1);
        QCOMPARE(w.device_id_spin->maximum(), 247);
        QVERIFY(!w.device_list->isVisible());

        // Fresh link state.
        QVERIFY(!w.client());
        QVERIFY(!w.connected);
        QVERIFY(w._modbus_lock);
        QCOMPARE(w._ignore_first_panel_error.size(), 15);
        QCOMPARE(w.current_mode, DEFAULT_CONNECTION_MODE());
        // Index 9 standing for 19200 is the fallback that the connection table below expects.
        // Reordering the rates would break both, and also give saved baud_index values another
        // meaning.
        QCOMPARE(w.current_baud_index, 9);
        QCOMPARE(w.baud_values.value(9), 19200);
        QCOMPARE(w.parity_modes.size(), 6);
    }

    void function_keys_are_bound()
    {
        MainWindow w;
        QCOMPARE(w.f2_shortcut->key(), QKeySequence(Qt::Key_F2));
        QCOMPARE(w.f3_shortcut->key(), QKeySequence(Qt::Key_F3));
        QCOMPARE(w.f12_shortcut->key(), QKeySequence(Qt::Key_F12));
        QCOMPARE(w.f5_shortcut->key(), QKeySequence(Qt::Key_F5));
        for (QShortcut *s : {w.f2_shortcut, w.f3_shortcut, w.f12_shortcut, w.f5_shortcut}) {
            QCOMPARE(s->parent(), static_cast<QObject *>(&w));
            QVERIFY(s->isEnabled());
        }
    }

    void connect_button_gets_the_first_focus()
    {
        MainWindow w;
        w.activateWindow();
        // Activation and focus arrive through the event loop, so the test keeps it running for up
        // to two seconds instead of checking at once.
        QVERIFY(QTest::qWaitFor([&] { return w.connect_btn->hasFocus(); }, 2000));
        QVERIFY(w._did_set_initial_focus);
    }

    void empty_preferences_give_defaults()
    {
        MainWindow w;
        // Compares the dumped text, so key order and number format count as well as the values. A
        // new preference has to be added here at its place in the order.
        QCOMPARE(QString::fromStdString(w._last_conn_prefs.dump()),
                 QStringLiteral("{\"mode\":\"%1\",\"unit_id\":1,\"serial_port\":\"\",\"baud\":19200,"
                                "\"host\":\"%2\",\"tcp_port\":23,\"poll_ms\":250,\"timeout_ms\":2000,"
                                "\"min_gap_ms\":20,\"keep_panel_connected\":false,\"baud_index\":9,"
                                "\"parity_index\":0}")
                     .arg(DEFAULT_CONNECTION_MODE(), default_host()));
        // One built-in default host: the connection dialog offers the same.
        ConnectionSetupDialog dlg(&w, {9600, 19200}, default_parity_modes());
        QCOMPARE(dlg.ip_edit->text(), default_host());
    }

    void stored_preferences_are_applied_and_saved_on_close()
    {
        // Every value needs some handling: 300 is above the range, the mode and the rate carry
        // blanks, and "foreign" is an unknown key. Without a baud_index, the rate 9600 decides and
        // gives index 7.
        write_prefs("{\"unit_id\": 300, \"mode\": \" modbus_tcp \", \"baud\": \" 9600 \", \"parity_index\": 5,"
                    " \"host\": \"10.1.2.3\", \"foreign\": 1}");
        {
            MainWindow w;
            QCOMPARE(w.device_id_spin->value(), 247);
            QCOMPARE(w.current_mode, MODE_MODBUS_TCP());
            QCOMPARE(w.current_baud_index, 7);
            QCOMPARE(w.current_parity_index, 5);
            QCOMPARE(w._last_conn_prefs.at("unit_id").get<int>(), 247);
            w.device_id_spin->setValue(17);
            // Closing is what writes the preferences. The value 17 set just before must therefore
            // reach the file in place of the loaded 247.
            w.close();
            QVERIFY(w._is_closing);
        }
        const UserPrefs saved = UserPrefs::parse(read_prefs().toStdString());
        // Twelve is the number of keys in the default set, so the keys absent from the written
        // file are filled in and saved too.
        QCOMPARE(saved.size(), size_t(12));
        QCOMPARE(saved.at("unit_id").get<int>(), 17);
        QCOMPARE(saved.at("host").get<std::string>(), std::string("10.1.2.3"));
        QVERIFY(!saved.contains("foreign"));
    }

    void unit_id_that_is_no_number_does_not_stop_the_window()
    {
        write_prefs("{\"unit_id\": \"abc\"}");
        MainWindow w;
        QCOMPARE(w.device_id_spin->value(), 1);
    }

    void unit_id_from_prefs_table_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("expected");
        QTest::newRow("absent") << "{}" << 1;
        QTest::newRow("0") << "{\"unit_id\": 0}" << 1;
        QTest::newRow("300") << "{\"unit_id\": 300}" << 247;
        QTest::newRow("fraction") << "{\"unit_id\": 12.8}" << 12;
        QTest::newRow("digits text") << "{\"unit_id\": \" 12 \"}" << 12;
        QTest::newRow("letters") << "{\"unit_id\": \"abc\"}" << 1;
        QTest::newRow("list") << "{\"unit_id\": [5]}" << 1;
        // The number exceeds 64-bit integers, yet must still end at the upper limit instead of
        // wrapping or falling back to 1.
        QTest::newRow("huge") << "{\"unit_id\": 99999999999999999999}" << 247;
    }
    void unit_id_from_prefs_table()
    {
        QFETCH(QString, json);
        QFETCH(int, expected);
        QCOMPARE(unit_id_from_prefs(UserPrefs::parse(json.toStdString())), expected);
    }

    // A baud_index counts only as a whole number from 0 to 13; otherwise the rate is looked up in
    // the list, and failing that index 9 stands. So 14 with 9600 gives 7, while 3.0 without a rate
    // gives 9. A frame index must be an integer from 0 to 5, or it becomes 0.
    void connection_choice_table_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("baud_index");
        QTest::addColumn<int>("parity_index");
        const QString rtu = MODE_RTU_SERIAL();
        QTest::newRow("empty") << "{}" << rtu << 9 << 0;
        QTest::newRow("index 13 wins over rate") << "{\"baud_index\": 13, \"baud\": 9600}" << rtu << 13 << 0;
        QTest::newRow("index 14 ignored, rate decides") << "{\"baud_index\": 14, \"baud\": 9600}" << rtu << 7 << 0;
        QTest::newRow("index -1 ignored") << "{\"baud_index\": -1, \"baud\": 62500}" << rtu << 12 << 0;
        QTest::newRow("index as text ignored") << "{\"baud_index\": \"3\", \"baud\": 9600}" << rtu << 7 << 0;
        QTest::newRow("index as float ignored") << "{\"baud_index\": 3.0}" << rtu << 9 << 0;
        QTest::newRow("rate not in list") << "{\"baud\": 56000}" << rtu << 9 << 0;
        QTest::newRow("rate letters") << "{\"baud\": \"fast\"}" << rtu << 9 << 0;
        QTest::newRow("frame 5") << "{\"parity_index\": 5}" << rtu << 9 << 5;
        QTest::newRow("frame 6") << "{\"parity_index\": 6}" << rtu << 9 << 0;
        QTest::newRow("frame -1") << "{\"parity_index\": -1}" << rtu << 9 << 0;
        QTest::newRow("frame as text") << "{\"parity_index\": \"2\"}" << rtu << 9 << 0;
        QTest::newRow("mode with blanks") << "{\"mode\": \" rtu_over_tcp \"}" << MODE_SOCKET_TELNET() << 9 << 0;
        QTest::newRow("unknown mode") << "{\"mode\": \"usb\"}" << rtu << 9 << 0;
        QTest::newRow("empty mode") << "{\"mode\": \"\"}" << rtu << 9 << 0;
        QTest::newRow("mode not text") << "{\"mode\": 3}" << rtu << 9 << 0;
    }
    void connection_choice_table()
    {
        QFETCH(QString, json);
        QFETCH(QString, mode);
        QFETCH(int, baud_index);
        QFETCH(int, parity_index);
        // The arguments after the preferences are the fallback mode, the fallback baud index, the
        // rates and the number of frames. Rows with an unusable mode expect serial RTU, so they
        // also pin the default mode.
        const ConnectionChoice c = choose_connection_from_prefs(UserPrefs::parse(json.toStdString()),
                                                                DEFAULT_CONNECTION_MODE(), 9, default_baud_values(), 6);
        QCOMPARE(c.mode, mode);
        QCOMPARE(c.baud_index, baud_index);
        QCOMPARE(c.parity_index, parity_index);
    }

    void ui_callbacks_run_later_survive_throws_and_stop_at_close()
    {
        MainWindow w;
        QStringList ran;
        Q_EMIT w._ui_invoke([&] { ran << "first"; });
        QVERIFY(ran.isEmpty());  // never inside the emitting call
        Q_EMIT w._ui_invoke([] { throw std::runtime_error("step failed"); });
        // Neither the throwing callback nor this empty one adds to the list, so reaching two
        // entries in order shows that both were passed over without stopping the queue.
        Q_EMIT w._ui_invoke(UiCallback());
        Q_EMIT w._ui_invoke([&] { ran << "after throw"; });
        QVERIFY(QTest::qWaitFor([&] { return ran.size() == 2; }, 2000));
        QCOMPARE(ran, QStringList({"first", "after throw"}));

        Q_EMIT w._ui_invoke([&] { ran << "queued before close"; });
        w.close();
        // Keeps the event loop running so that the pending callback has its chance. Without this
        // wait the size would still be 2 even if closing stopped nothing.
        QTest::qWait(50);
        QCOMPARE(ran.size(), 2);
    }

    void start_mode_table_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("mode");
        const int main = int(StartMode::MainWindow), sim = int(StartMode::SlaveSimulator),
                  mon = int(StartMode::FieldMonitor);
        QTest::newRow("none") << QStringList{"orlune"} << main;
        QTest::newRow("no switch") << QStringList{"orlune", "-style", "fusion"} << main;
        QTest::newRow("simulator") << QStringList{"orlune", "--simulator"} << sim;
        QTest::newRow("monitor") << QStringList{"orlune", "--monitor"} << mon;
        QTest::newRow("long monitor") << QStringList{"orlune", "x", "--field-monitor"} << mon;
        // The monitor switch stands first and still loses, so precedence does not depend on
        // position. The next two rows require the whole argument to match, including case.
        QTest::newRow("both, simulator wins") << QStringList{"orlune", "--monitor", "--simulator"} << sim;
        QTest::newRow("other case") << QStringList{"orlune", "--Simulator"} << main;
        QTest::newRow("inside longer argument") << QStringList{"orlune", "--simulator=1"} << main;
    }
    void start_mode_table()
    {
        QFETCH(QStringList, args);
        QFETCH(int, mode);
        QCOMPARE(int(choose_start_mode(args)), mode);
    }
};

// Supplies main() with the application object that widgets need. The moc output is included after
// the class because Q_OBJECT is used in a source file, not a header.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
