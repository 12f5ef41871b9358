// The test station panel end to end against a loopback device: typed reads
// of the four tables, periodic polling at the host's interval without piling
// up, the fault state, register edits and coil writes with confirmation, and
// the main window opening it from the module selector and through F12.

#include "loopback_device.h"
#include "real_message_box.h"
#include "window_fixture.h"

#include "app/connection_params.h"
#include "app/counting_modbus_client.h"
#include "app/main_window.h"
#include "app/module_registry.h"
#include "core/message_box.h"
#include "modbus/link_client.h"
#include "modbus/link_description.h"
#include "tools/panel_test_station.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QElapsedTimer>
#include <QtTest>

#include <functional>
#include <mutex>
#include <tuple>

using namespace orlune;
using namespace orlune::test_station;
using orlune::test::LoopbackDevice;

namespace {

constexpr int UNIT = 4;

// Records every box; questions are answered Yes or No. `while_asked` runs
// while a question is open, before it is answered: what the program's event
// loop would do meanwhile (a poll tick, a link falling silent).
struct Answers {
    bool yes = true;
    QList<BoxRequest> seen;
    std::function<void()> while_asked;
    message_box::AutoAnswer previous;
    Answers()
    {
        previous = message_box::set_auto_answer([this](const BoxRequest &r) {
            seen.append(r);
            if (r.kind != BoxKind::Question)
                return int(QMessageBox::Ok);
            if (while_asked)
                while_asked();
            return int(yes ? QMessageBox::Yes : QMessageBox::No);
        });
    }
    ~Answers() { message_box::set_auto_answer(previous); }
    int count(BoxKind k) const
    {
        int n = 0;
        for (const auto &r : seen)
            n += r.kind == k;
        return n;
    }
};

struct Station {
    LoopbackDevice device{LoopbackDevice::Framing::Tcp, UNIT};
    ModbusClientPtr client;
    TestStationPanel panel;
    QSignalSpy updated{&panel, &TestStationPanel::io_updated};
    QSignalSpy lost{&panel, &HostPanel::comm_lost};
    QSignalSpy ok{&panel, &HostPanel::comm_ok};
    std::mutex mutex;
    QList<QPair<int, int>> requests;  // (function code, protocol address)

    // The device outlives the members its hook writes to: unhook it first, so
    // a request still arriving during teardown touches nothing freed.
    ~Station() { device.set_request_hook({}); }

    // `counting`: over the host's counting client, which numbers every
    // request of the link in its ledger, as the main window's does.
    bool open(double timeout_s = 0.5, int poll_ms = 500, bool counting = false)
    {
        if (!device.start())
            return false;
        device.set_request_hook([this](int fc, int addr) {
            std::lock_guard<std::mutex> g(mutex);
            requests.append({fc, addr});
        });
        client = make_modbus_client(device.link(timeout_s, 0));
        if (counting)
            client = std::make_shared<CountingModbusClient>(client, [] { return 0; });
        if (!client->connect())
            return false;
        panel.attach_client(client, UNIT, QStringLiteral("tcp"), poll_ms);
        // The read the station asks at its take has its outcome first, so
        // a row's count of requests starts after it.
        if (!QTest::qWaitFor([this] { return !panel.take_read_out(); }, 5000))
            return false;
        std::lock_guard<std::mutex> g(mutex);
        requests.clear();
        return true;
    }
    int count(int fc)
    {
        std::lock_guard<std::mutex> g(mutex);
        int n = 0;
        for (const auto &r : requests)
            n += r.first == fc;
        return n;
    }
    void choose(int func_code, int address, int length, const QString &type = key_signed_decimal())
    {
        panel.data_type_combo->setCurrentIndex(panel.data_type_combo->findData(type));
        panel.func_combo->setCurrentIndex(panel.func_combo->findData(func_code));
        panel.addr_spin->setValue(address);
        panel.len_spin->setValue(length);
    }
    bool read()
    {
        const auto before = updated.size();
        panel._read_once();
        return QTest::qWaitFor([&] { return updated.size() > before; }, 3000);
    }
    QStringList column(int col) const
    {
        QStringList out;
        for (int r = 0; r < panel.table->rowCount(); ++r)
            out << (panel.table->item(r, col) ? panel.table->item(r, col)->text() : QStringLiteral("<none>"));
        return out;
    }
    // Edits a value cell the way the user does: double-click editor, type, Enter.
    void edit(int row, const QString &text)
    {
        QTableWidgetItem *item = panel.table->item(row, 2);
        panel.table->editItem(item);
        auto *editor = panel.table->findChild<NoSelectLineEdit *>();
        QVERIFY(editor);
        QCOMPARE(panel._editing_row, std::optional<int>(row));
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!panel._editing_row);
    }
};

} // namespace

class TestPanelTestStation : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void a_new_panel_starts_on_discrete_inputs_and_waits_for_a_link()
    {
        Answers answers;
        TestStationPanel panel;
        QCOMPARE(panel.func_code, 2);
        QCOMPARE(panel.func_combo->currentData().toInt(), 2);
        QCOMPARE(panel.address, 1);
        QCOMPARE(panel.length, 10);
        QCOMPARE(panel.data_type, key_signed_decimal());
        QCOMPARE(panel.data_type_combo->currentIndex(), 3);
        QVERIFY(panel.data_type_combo->isHidden());
        QCOMPARE(panel.addr_spin->maximum(), 65536);
        QCOMPARE(panel.len_spin->maximum(), 125);
        QCOMPARE(panel.table->rowCount(), 0);
        QVERIFY(!panel.worker() && !panel.is_polling());
        QVERIFY(panel.start_poll_btn->styleSheet() != panel.stop_poll_btn->styleSheet());

        // Without a link nothing is sent and nothing breaks; settings still lay out the table.
        panel._read_once();
        panel._start_poll();
        QVERIFY(!panel._polling_enabled && !panel.is_polling());
        panel.func_combo->setCurrentIndex(panel.func_combo->findData(3));
        QVERIFY(!panel.data_type_combo->isHidden());
        QCOMPARE(panel.table->rowCount(), 10);
        panel.force_coils_btn->click();
        QCOMPARE(answers.count(BoxKind::Warning), 1);
        QVERIFY(!panel.refresh());
    }

    void reads_show_each_table_typed_data()
    {
        QTest::addColumn<int>("func_code");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<bool>("fails");
        const QString nv = no_value_text();
        QTest::newRow("coils") << 1 << 1 << 3 << key_signed_decimal() << QStringList{"1", "2", "3"}
                               << QStringList{"ON", "OFF", "ON"} << false;
        QTest::newRow("discrete inputs") << 2 << 2 << 2 << key_signed_decimal() << QStringList{"10002", "10003"}
                                         << QStringList{"OFF", "ON"} << false;
        QTest::newRow("input registers signed") << 4 << 1 << 2 << key_signed_decimal()
                                                << QStringList{"30001", "30002"} << QStringList{"-1", "2"} << false;
        QTest::newRow("input registers hex") << 4 << 1 << 1 << key_word_format_1() << QStringList{"30001"}
                                             << QStringList{"0xFFFF"} << false;
        QTest::newRow("holding int32, length 5")
            << 3 << 11 << 5 << key_int32() << QStringList{"40011", "40012", "40013", "40014", "40015"}
            << QStringList{"305419896", "", "-2", "", nv} << false;
        QTest::newRow("holding float64, length 10")
            << 3 << 21 << 10 << key_float64() << QStringList{"40021", "40022", "40023", "40024", "40025", "40026",
                                                             "40027", "40028", "40029", "40030"}
            << QStringList{"1.0000000000", "", "", "", "-2.0000000000", "", "", "", nv, ""} << false;
        QTest::newRow("holding beyond the device's answer")
            << 3 << 65535 << 3 << key_unsigned_decimal() << QStringList{"105535", "105536", "105537"}
            << QStringList{nv, nv, nv} << true;
    }
    void reads_show_each_table_typed()
    {
        QFETCH(int, func_code);
        QFETCH(int, address);
        QFETCH(int, length);
        QFETCH(QString, type);
        QFETCH(QStringList, addresses);
        QFETCH(QStringList, values);
        QFETCH(bool, fails);
        Answers answers;
        Station s;
        QVERIFY(s.open());
        s.device.set_coils(0, {true, false, true, true});
        s.device.set_discrete(0, {true, false, true});
        s.device.set_input(0, {65535, 2});
        s.device.set_holding(10, {0x1234, 0x5678, 0xFFFF, 0xFFFE, 7, 7});
        s.device.set_holding(20, {0x3FF0, 0, 0, 0, 0xC000, 0, 0, 0, 1, 2});
        s.choose(func_code, address, length, type);
        QCOMPARE(s.column(1), addresses);
        if (fails) {
            // A range past the last address is never sent and says so; the
            // link is fine, so the panel does not fault.
            const int reads_before = s.count(3);
            s.panel._read_once();
            QTest::qWait(150);
            QCOMPARE(s.count(3), reads_before);
            QVERIFY(s.panel.status_label->text().contains(QStringLiteral("run past address 65536")));
            QVERIFY(!s.panel._comm_down);
            QCOMPARE(s.lost.size(), 0);
        } else {
            QVERIFY(s.read());
        }
        QCOMPARE(s.column(2), values);
        QCOMPARE(s.column(0).first(), QStringLiteral("0"));
        const bool bits = func_code <= 2;
        for (int r = 0; r < values.size() && !fails; ++r) {
            const auto *item = s.panel.table->item(r, 2);
            const bool on = bits && values[r] == on_text();
            QCOMPARE(item->background().color(), QColor(on ? bit_on_color() : idle_cell_color()));
        }
        // Only holding registers open an editor.
        QCOMPARE(bool(s.panel.table->item(0, 2)->flags() & Qt::ItemIsEditable), func_code == 3);
        QVERIFY(answers.seen.isEmpty());
    }

    // A device that answers a read in good order with fewer values than asked:
    // the rows it covers show them, the rest show no value (a multi-register
    // value cut in half shows none), and a link that was declared down is back.
    void a_short_reply_shows_what_came_data()
    {
        QTest::addColumn<int>("func_code");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("word_limit");
        QTest::addColumn<int>("bit_limit");
        QTest::addColumn<QStringList>("values");
        const QString nv = no_value_text();
        QTest::newRow("holding, 3 words of 5") << 3 << 1 << 5 << key_signed_decimal() << 3 << -1
                                               << QStringList{"1", "-1", "3", nv, nv};
        QTest::newRow("input, 1 word of 4") << 4 << 1 << 4 << key_unsigned_decimal() << 1 << -1
                                            << QStringList{"65535", nv, nv, nv};
        QTest::newRow("holding int32, the second value cut in half")
            << 3 << 11 << 6 << key_int32() << 3 << -1 << QStringList{"305419896", "", nv, "", nv, ""};
        QTest::newRow("holding float64, 6 words of 8")
            << 3 << 21 << 8 << key_float64() << 6 << -1
            << QStringList{"1.0000000000", "", "", "", nv, "", "", ""};
        // Bits travel in whole bytes: one byte of two brings 8 states, the
        // device's own 3 and 5 clear ones.
        QTest::newRow("coils, 1 byte of 2") << 1 << 1 << 12 << key_signed_decimal() << 0 << 3
                                            << QStringList{"ON", "ON", "OFF", "OFF", "OFF", "OFF", "OFF", "OFF",
                                                           nv, nv, nv, nv};
        QTest::newRow("discrete inputs, no bits at all") << 2 << 1 << 4 << key_signed_decimal() << 0 << 0
                                                         << QStringList{nv, nv, nv, nv};
    }
    void a_short_reply_shows_what_came()
    {
        QFETCH(int, func_code);
        QFETCH(int, address);
        QFETCH(int, length);
        QFETCH(QString, type);
        QFETCH(int, word_limit);
        QFETCH(int, bit_limit);
        QFETCH(QStringList, values);
        Answers answers;
        Station s;
        QVERIFY(s.open(0.2));
        QVector<bool> coils(16, true);
        coils[2] = false;
        s.device.set_coils(0, coils);
        s.device.set_discrete(0, QVector<bool>(8, true));
        s.device.set_input(0, {65535, 2, 3, 4});
        s.device.set_holding(0, {1, 65535, 3, 4, 5});
        s.device.set_holding(10, {0x1234, 0x5678, 0xFFFF, 0xFFFE, 7, 7});
        s.device.set_holding(20, {0x3FF0, 0, 0, 0, 0xC000, 0, 0, 0});
        s.choose(func_code, address, length, type);

        // First the link goes down, so the short answer has to bring it back.
        s.device.set_silent(true);
        s.panel._read_once();
        QTRY_COMPARE_WITH_TIMEOUT(s.lost.size(), 1, 3000);
        QVERIFY(s.panel._comm_down);

        s.device.set_reply_word_limit(word_limit);
        s.device.set_reply_bit_limit(bit_limit);
        s.device.set_silent(false);
        QVERIFY(s.read());
        QCOMPARE(s.column(2), values);
        QCOMPARE(s.ok.size(), 1);
        QCOMPARE(s.lost.size(), 1);
        QVERIFY(s.panel.connected && !s.panel._comm_down);
        QCOMPARE(s.panel._consecutive_errors, 0);
        const bool bits = func_code <= 2;
        for (int r = 0; r < values.size(); ++r) {
            const auto *item = s.panel.table->item(r, 2);
            const bool on = bits && values[r] == on_text();
            QCOMPARE(item->background().color(), QColor(on ? bit_on_color() : idle_cell_color()));
            QCOMPARE(s.panel._last_values.value(r), values[r]);
        }
        QVERIFY(answers.seen.isEmpty());
    }

    void polling_follows_the_interval_and_never_piles_up()
    {
        Answers answers;
        Station s;
        QVERIFY(s.open(2.0, 100));
        QCOMPARE(s.panel._poll_ms, 100);
        s.choose(3, 1, 2);
        s.panel._start_poll();
        QCOMPARE(s.panel.timer->interval(), 100);
        // The first request goes out with the first tick, not at once.
        QCOMPARE(s.count(3), 0);
        QTest::qWait(1000);
        const int fast = s.count(3);
        QVERIFY2(fast >= 4 && fast <= 12, qPrintable(QString::number(fast)));

        // A device slower than the interval: ticks during a request send nothing.
        s.device.set_reply_delay_ms(300);
        QTRY_VERIFY(!s.panel._poll_pending);
        const int before = s.count(3);
        QTest::qWait(1500);
        const int slow = s.count(3) - before;
        QVERIFY2(slow >= 2 && slow <= 6, qPrintable(QString::number(slow)));

        s.device.set_reply_delay_ms(0);
        s.panel._stop_poll();
        QCOMPARE(s.column(2), (QStringList{"-", "-"}));
        QVERIFY(!s.panel.is_polling());
        QTest::qWait(300);
        const int stopped = s.count(3);
        QTest::qWait(300);
        QCOMPARE(s.count(3), stopped);
        QVERIFY(answers.seen.isEmpty());
    }

    void the_host_interval_is_kept_within_bounds_data()
    {
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("used");
        QTest::newRow("10 ms") << 10 << 50;
        QTest::newRow("0 ms") << 0 << 50;
        QTest::newRow("250 ms") << 250 << 250;
    }
    void the_host_interval_is_kept_within_bounds()
    {
        QFETCH(int, given);
        QFETCH(int, used);
        Station s;
        QVERIFY(s.open(0.5, given));
        QCOMPARE(s.panel._poll_ms, used);
        QVERIFY(s.panel.refresh(nullptr, std::nullopt, std::nullopt, given));
        QCOMPARE(s.panel.timer->interval(), used);
        QVERIFY(s.panel.refresh());   // keeps client and interval
        QCOMPARE(s.panel.timer->interval(), used);
    }

    // A poll the worker refuses (stopped, no client) must not leave the
    // pending flag set, or periodic polling would stop without a word.
    void a_refused_poll_does_not_stop_polling()
    {
        Station s;
        QVERIFY(s.open(0.5, 50));
        s.choose(3, 1, 1);
        s.panel._start_poll();
        QTRY_VERIFY(s.updated.size() >= 1);
        s.panel._worker->stop();
        QTRY_VERIFY(s.count(3) > 0);
        QTest::qWait(200);   // ticks reach a stopped worker
        const auto before = s.updated.size();
        Q_EMIT s.panel._sig_reset();
        QTRY_VERIFY(s.updated.size() > before);
        QVERIFY(s.panel._polling_enabled);
    }

    // Taken, first or again over a link whose last request was answered,
    // with nothing to poll: the station shows no online look until the
    // module answers the one read it asks of its take, sent from its
    // worker's thread (the attach returns before a slow module's answer),
    // and then the look of that answer: online for the register's value,
    // its own words for a silence (one is no fault), a refusal or an answer
    // that is not valid. Nothing else goes out.
    void a_take_is_online_only_with_the_answer_to_its_read_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<bool>("again");
        QTest::addColumn<QString>("status");
        const QString unit = QString::number(UNIT);
        const struct {
            const char *module;
            QString status;
        } kinds[] = {
            {"healthy", QStringLiteral("Online · unit %1").arg(unit)},
            {"silent", QStringLiteral("Unit %1 · no answer to the station's read (time-out)").arg(unit)},
            {"refusing", QStringLiteral("Unit %1 · the station's read was refused").arg(unit)},
            {"answer not valid", QStringLiteral("Unit %1 · answer not valid to the station's read").arg(unit)},
        };
        for (const auto &k : kinds)
            for (const bool again : {false, true})
                QTest::addRow("%s, %s", k.module, again ? "taken again" : "first take")
                    << QString::fromLatin1(k.module) << again << k.status;
    }
    void a_take_is_online_only_with_the_answer_to_its_read()
    {
        QFETCH(QString, module);
        QFETCH(bool, again);
        QFETCH(QString, status);
        Answers answers;
        Station s;
        if (again) {
            // A first take, answered: the link's newest request has its answer.
            QVERIFY(s.open(1.0, 500, true));
            QTRY_COMPARE_WITH_TIMEOUT(s.panel.status_label->text(), QStringLiteral("Online · unit %1").arg(UNIT), 5000);
        } else {
            QVERIFY(s.device.start());
            s.device.set_request_hook([&s](int fc, int addr) {
                std::lock_guard<std::mutex> g(s.mutex);
                s.requests.append({fc, addr});
            });
            s.client = std::make_shared<CountingModbusClient>(make_modbus_client(s.device.link(1.0, 0)), [] { return 0; });
            QVERIFY(s.client->connect());
        }
        const int lost = s.lost.size();
        if (module == QStringLiteral("silent"))
            s.device.set_silent(true);
        else if (module == QStringLiteral("refusing"))
            s.device.set_exception(2);
        else if (module == QStringLiteral("answer not valid"))
            s.device.set_long_reply(true);
        // Slower than any attach: its answer comes after the attach returned.
        s.device.set_reply_delay_ms(600);
        const int served = s.device.request_count();
        // Sampled as often as the window paints: no online look until the
        // module has answered.
        bool online_early = false;
        QTimer look;
        look.setInterval(2);
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (s.panel.status_label->text().startsWith(QStringLiteral("Online")) && s.panel.take_read_out())
                online_early = true;
        });
        look.start();
        QElapsedTimer held;
        held.start();
        s.panel.attach_client(s.client, UNIT, QStringLiteral("tcp"), 500);
        QVERIFY2(held.elapsed() < 500, qPrintable(QString::number(held.elapsed())));
        QVERIFY2(!s.panel.status_label->text().startsWith(QStringLiteral("Online")),
                 qPrintable(s.panel.status_label->text()));
        QVERIFY(s.panel.take_read_out());
        QTRY_VERIFY_WITH_TIMEOUT(!s.panel.take_read_out(), 5000);
        QCOMPARE(s.panel.status_label->text(), status);
        QVERIFY(!online_early);
        // One read, and nothing after it.
        QTest::qWait(300);
        QCOMPARE(s.device.request_count(), served + 1);
        QCOMPARE(s.panel.status_label->text(), status);
        QCOMPARE(s.lost.size(), lost);
        QVERIFY(!s.panel._comm_down);
        QVERIFY(answers.seen.isEmpty());
        // The next answer with values, to a Read, shows the station online.
        s.device.set_silent(false);
        s.device.set_exception(0);
        s.device.set_long_reply(false);
        s.device.set_reply_delay_ms(0);
        QVERIFY(s.read());
        QCOMPARE(s.panel.status_label->text(), QStringLiteral("Online · unit %1").arg(UNIT));
    }

    void the_first_failed_request_faults_the_panel_until_the_link_is_back()
    {
        Answers answers;
        Station s;
        QVERIFY(s.open(0.2, 100));
        s.choose(3, 1, 2);
        s.panel._start_poll();
        QTRY_VERIFY(s.updated.size() >= 1);
        s.device.set_silent(true);
        QTRY_COMPARE_WITH_TIMEOUT(s.lost.size(), 1, 3000);
        QVERIFY(s.panel._comm_down && !s.panel.connected);
        QVERIFY(!s.panel._polling_enabled && s.panel._polling_was_enabled_before_fault);
        QVERIFY(!s.lost.at(0).at(0).toString().isEmpty());
        QVERIFY(s.panel.comm_down());
        // No new periodic request while faulted; a one-off read still goes out.
        s.panel._start_poll();
        QVERIFY(!s.panel._polling_enabled);
        s.panel._read_once();
        QTRY_COMPARE_WITH_TIMEOUT(s.lost.size(), 2, 3000);

        // A good one-off read ends the fault and says so once.
        s.device.set_silent(false);
        QVERIFY(s.read());
        QCOMPARE(s.ok.size(), 1);
        QVERIFY(s.panel.connected && !s.panel._comm_down);
        QVERIFY(!s.panel._polling_enabled);
        QVERIFY(s.read());
        QCOMPARE(s.ok.size(), 1);

        // The host's attach brings back the polling that was on at the fault.
        s.panel.attach_client(s.client, UNIT, QStringLiteral("tcp"), 100);
        QVERIFY(s.panel._polling_enabled && s.panel.is_polling());
        QVERIFY(!s.panel._polling_was_enabled_before_fault);

        // A settings change also ends a fault at once.
        s.device.set_silent(true);
        QTRY_COMPARE_WITH_TIMEOUT(s.lost.size(), 3, 3000);
        s.panel.len_spin->setValue(3);
        QCOMPARE(s.ok.size(), 2);
        QVERIFY(s.panel.connected);
        s.panel.len_spin->setValue(4);
        QCOMPARE(s.ok.size(), 2);
        QVERIFY(answers.seen.isEmpty());
    }

    // A change of the settings during a fault tells the host the link is
    // good only where the device answered since the fault began, or the
    // fault was its answer (a refusal): a silence nothing answered since
    // stays the fault, with its look, until a request is answered.
    void a_settings_change_in_a_fault_needs_an_answer_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("answered_since");
        QTest::addColumn<bool>("good");
        QTest::newRow("a silence, nothing answered since") << "silence" << false << false;
        QTest::newRow("a silence, another request answered since") << "silence" << true << true;
        QTest::newRow("a refusal") << "refusal" << false << true;
    }
    void a_settings_change_in_a_fault_needs_an_answer()
    {
        QFETCH(QString, fault);
        QFETCH(bool, answered_since);
        QFETCH(bool, good);
        Answers answers;
        Station s;
        QVERIFY(s.open(0.2, 100, true));
        s.choose(3, 1, 2);
        QVERIFY(s.read());
        if (fault == QStringLiteral("silence"))
            s.device.set_silent(true);
        else
            s.device.set_exception(2);
        s.panel._read_once();
        QTRY_COMPARE_WITH_TIMEOUT(s.lost.size(), 1, 3000);
        QVERIFY(s.panel._comm_down);
        const QString fault_look = s.panel.status_label->text();
        s.device.set_silent(false);
        s.device.set_exception(0);
        if (answered_since)
            QVERIFY(s.client->read_holding_registers(0, 1, UNIT).is_ok());
        const int ok_before = s.ok.size();

        s.panel.addr_spin->setValue(5);
        QCOMPARE(s.ok.size() - ok_before, good ? 1 : 0);
        QCOMPARE(s.panel._comm_down, !good);
        if (good) {
            QCOMPARE(s.panel.status_label->text(), QStringLiteral("Online · unit %1").arg(UNIT));
        } else {
            QCOMPARE(s.panel.status_label->text(), fault_look);
            // The next answer ends the fault, and says so once.
            QVERIFY(s.read());
            QCOMPARE(s.ok.size() - ok_before, 1);
            QVERIFY(!s.panel._comm_down);
            QCOMPARE(s.panel.status_label->text(), QStringLiteral("Online · unit %1").arg(UNIT));
        }
        QVERIFY(answers.seen.isEmpty());
    }

    void an_error_nobody_waits_for_is_dropped()
    {
        Station s;
        QVERIFY(s.open(0.3, 50));
        s.choose(3, 1, 1);
        s.device.set_silent(true);
        s.panel._start_poll();
        QTRY_VERIFY(s.panel._poll_pending);
        s.panel._stop_poll();
        QTRY_VERIFY_WITH_TIMEOUT(!s.panel._poll_pending, 2000);
        QCOMPARE(s.lost.size(), 0);
        QVERIFY(!s.panel._comm_down);
    }

    void edited_holding_registers_are_written_after_confirmation_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("answer_yes");
        QTest::addColumn<QString>("asked_value");        // empty: no question
        QTest::addColumn<QVector<quint16>>("device_after");  // from register 10 (row 0)
        const QString s16 = key_signed_decimal();
        const QVector<quint16> untouched{7, 8};
        // A single register's question names the value in decimal, clamped
        // into -32768..65535.
        QTest::newRow("hex") << s16 << "0x1F" << true << "31" << QVector<quint16>{31, 8};
        QTest::newRow("underscores") << s16 << "1_000" << true << "1000" << QVector<quint16>{1000, 8};
        QTest::newRow("top of a register") << s16 << "65535" << true << "65535" << QVector<quint16>{65535, 8};
        QTest::newRow("minus one") << s16 << "-1" << true << "-1" << QVector<quint16>{65535, 8};
        QTest::newRow("bottom of a register") << s16 << "-32768" << true << "-32768" << QVector<quint16>{32768, 8};
        QTest::newRow("too large is clamped") << s16 << "70000" << true << "65535" << QVector<quint16>{65535, 8};
        QTest::newRow("too small is clamped") << s16 << "-40000" << true << "-32768" << QVector<quint16>{32768, 8};
        QTest::newRow("beyond 64 bits is clamped") << s16 << "99999999999999999999999" << true << "65535"
                                                   << QVector<quint16>{65535, 8};
        QTest::newRow("clamped, declined") << s16 << "70000" << false << "65535" << untouched;
        // Text that is no value of the type goes back silently, unasked.
        QTest::newRow("hex without prefix") << s16 << "1F" << true << "" << untouched;
        QTest::newRow("leading zero") << s16 << "007" << true << "" << untouched;
        QTest::newRow("text") << s16 << "abc" << true << "" << untouched;
        QTest::newRow("declined") << s16 << "5" << false << "5" << untouched;
        // Wider types: the question shows the text as typed.
        QTest::newRow("int32 low word first") << key_int32_swapped() << " 305_419_896 " << true << "305_419_896"
                                              << QVector<quint16>{0x5678, 0x1234};
        QTest::newRow("int32 with a point") << key_int32() << "1.5" << true << "" << untouched;
        QTest::newRow("int32 too large") << key_int32() << "2147483648" << true << "" << untouched;
        QTest::newRow("float32 inf") << key_float32() << "inf" << true << "inf" << QVector<quint16>{0x7F80, 0};
        QTest::newRow("float32 overflow") << key_float32() << "1e39" << true << "" << untouched;
        QTest::newRow("float32 past double range") << key_float32() << "1e400" << true << "" << untouched;
        QTest::newRow("float64 one and a half") << key_float64() << "1.5" << true << "1.5" << QVector<quint16>{0x3FF8, 0};
        QTest::newRow("float64 overflow") << key_float64() << "1e400" << true << "" << untouched;
    }
    void edited_holding_registers_are_written_after_confirmation()
    {
        QFETCH(QString, type);
        QFETCH(QString, typed);
        QFETCH(bool, answer_yes);
        QFETCH(QString, asked_value);
        QFETCH(QVector<quint16>, device_after);
        Answers answers;
        answers.yes = answer_yes;
        Station s;
        QVERIFY(s.open());
        s.panel.show();
        s.device.set_holding(9, {7, 8});
        s.choose(3, 10, 4, type);
        QVERIFY(s.read());
        const QString shown = s.column(2).first();
        const int reads_before = s.count(3);

        s.edit(0, typed);
        // One question or none, and never another box.
        QCOMPARE(answers.seen.size(), asked_value.isEmpty() ? 0 : 1);
        if (!asked_value.isEmpty()) {
            const BoxRequest &box = answers.seen.first();
            QCOMPARE(box.kind, BoxKind::Question);
            QCOMPARE(box.text, QStringLiteral("Write %1 to holding register 10?").arg(asked_value));
            QCOMPARE(box.default_button, QMessageBox::No);
        }
        if (device_after == QVector<quint16>{7, 8}) {
            QTest::qWait(100);
            QCOMPARE(s.count(6) + s.count(16), 0);
            QCOMPARE(s.column(2).first(), shown);   // the cell shows what was read again
            QVERIFY(!s.panel._write_in_progress);
        } else {
            QTRY_COMPARE(s.device.holding(9, 2), device_after);
            QCOMPARE(s.count(6) + s.count(16), 1);
            // Polling is off: exactly one read follows the write.
            QTRY_COMPARE(s.count(3), reads_before + 1);
            QTest::qWait(100);
            QCOMPARE(s.count(3), reads_before + 1);
            QVERIFY(!s.panel._write_in_progress);
        }
    }

    // On the real box No is the default and has the focus: Enter sends nothing.
    void enter_on_the_write_question_sends_nothing()
    {
        Station s;
        QVERIFY(s.open());
        s.panel.show();
        s.device.set_holding(9, {7, 8});
        s.choose(3, 10, 2);
        QVERIFY(s.read());
        orlune::test::EnterOnRealBoxes enter;
        s.edit(0, QStringLiteral("70000"));
        QCOMPARE(enter.seen.size(), 1);
        QCOMPARE(enter.seen[0].default_button, QMessageBox::No);
        QVERIFY(enter.seen[0].default_has_focus);
        QVERIFY(!s.panel._write_in_progress);
        QCOMPARE(s.column(2).first(), QStringLiteral("7"));
        QCOMPARE(s.device.holding(9, 1), QVector<quint16>{7});
    }

    void a_range_past_the_last_address_says_so()
    {
        Answers answers;
        Station s;
        QVERIFY(s.open());
        s.panel.show();
        const int reads_before = s.count(3);
        s.choose(3, 65530, 10);
        s.panel._read_once();
        QTest::qWait(150);
        QCOMPARE(s.count(3), reads_before);   // never sent
        QVERIFY2(s.panel.status_label->text().contains(QStringLiteral("65530-65539 run past address 65536")),
                 qPrintable(s.panel.status_label->text()));
        QVERIFY(!s.panel._comm_down);
        // A range up to the top reads; a float64 in its last row would run past it.
        s.choose(3, 65529, 7, key_float64());
        QVERIFY(!s.panel.status_label->text().contains(QStringLiteral("run past")));
        QVERIFY(s.read());
        s.edit(6, QStringLiteral("1.5"));
        QCOMPARE(answers.count(BoxKind::Warning), 1);
        QVERIFY2(answers.seen.last().text.contains(QStringLiteral("runs past address 65536")), qPrintable(answers.seen.last().text));
        QCOMPARE(s.count(16), 0);
    }

    void a_cell_that_cannot_be_written_goes_back_to_what_was_read()
    {
        Answers answers;
        Station s;
        QVERIFY(s.open(1.0));
        s.panel.show();
        s.device.set_holding(0, {7, 5, 6});
        s.choose(3, 1, 3);
        // Never read: a refused edit shows "0", without a word.
        s.edit(1, QStringLiteral("zz"));
        QCOMPARE(s.column(2).at(1), QStringLiteral("0"));
        QVERIFY(answers.seen.isEmpty());
        QVERIFY(s.read());

        // While a write waits for its answer a second edit is refused with a warning.
        s.device.set_reply_delay_ms(400);
        s.edit(0, QStringLiteral("11"));
        QVERIFY(s.panel._write_in_progress);
        s.edit(2, QStringLiteral("12"));
        QCOMPARE(answers.count(BoxKind::Warning), 1);
        QCOMPARE(s.column(2).at(2), QStringLiteral("6"));
        QTRY_VERIFY(!s.panel._write_in_progress);
        // Read back from the device once the write is through.
        QTRY_COMPARE(s.panel._last_values.value(0), QStringLiteral("11"));
        s.device.set_reply_delay_ms(0);

        // A write the device refuses leaves the cell with the value read before.
        s.device.set_exception(2);
        s.edit(0, QStringLiteral("99"));
        QTRY_VERIFY(s.panel._comm_down);
        QCOMPARE(s.column(2).at(0), QStringLiteral("11"));
        // Faulted: an edit is not written and the cell goes back.
        s.edit(0, QStringLiteral("98"));
        QCOMPARE(s.column(2).at(0), QStringLiteral("11"));
        QCOMPARE(s.device.holding(0, 1), QVector<quint16>{11});
    }

    void a_poll_result_leaves_the_row_being_edited_alone()
    {
        Station s;
        QVERIFY(s.open());
        s.device.set_holding(0, {1, 2, 3});
        s.choose(3, 1, 3);
        QVERIFY(s.read());
        s.panel._on_editing_started(1);
        s.device.set_holding(0, {4, 5, 6});
        QVERIFY(s.read());
        QCOMPARE(s.column(2), (QStringList{"4", "2", "6"}));
        QCOMPARE(s.panel._last_values.value(1), QStringLiteral("2"));
        s.panel._on_editing_finished(2);
        QCOMPARE(s.panel._editing_row, std::optional<int>(1));
        s.panel._on_editing_finished(1);
        QVERIFY(!s.panel._editing_row);
    }

    void clicking_a_coil_value_toggles_it_after_one_confirmation()
    {
        Answers answers;
        answers.yes = false;
        Station s;
        QVERIFY(s.open());
        s.device.set_coils(9, {false, true, false, false, true});
        s.choose(1, 10, 5);
        QVERIFY(s.read());

        // Index and address columns, and other tables, do nothing.
        s.panel._on_table_cell_clicked(4, 0);
        s.panel._on_table_cell_clicked(4, 1);
        QVERIFY(answers.seen.isEmpty());

        s.panel._on_table_cell_clicked(4, 2);   // coil 14 is ON: asks to switch it OFF; declined
        QCOMPARE(answers.seen.size(), 1);
        QVERIFY(answers.seen[0].text.contains(off_text()) && answers.seen[0].text.contains(QStringLiteral("14")));
        QCOMPARE(s.count(5), 0);
        answers.yes = true;
        s.panel._on_table_cell_clicked(4, 2);
        QCOMPARE(answers.seen.size(), 2);
        QTRY_COMPARE(s.device.coils(13, 1), QVector<bool>{false});
        QTRY_COMPARE(s.column(2).at(4), off_text());   // polling off: read once after the write

        // Later toggles write without asking, until the function changes.
        s.panel._on_table_item_activated(s.panel.table->item(0, 2));
        QTRY_COMPARE(s.device.coils(9, 1), QVector<bool>{true});
        QTRY_VERIFY(!s.panel._write_in_progress);
        QCOMPARE(answers.seen.size(), 2);
        s.choose(3, 10, 5);
        s.choose(1, 10, 5);
        QVERIFY(s.read());
        s.device.set_reply_delay_ms(300);
        s.panel._on_table_cell_clicked(0, 2);
        QCOMPARE(answers.seen.size(), 3);
        s.panel._on_table_cell_clicked(1, 2);   // a write is still on its way
        QCOMPARE(answers.count(BoxKind::Warning), 1);
        QTRY_COMPARE(s.device.coils(9, 1), QVector<bool>{false});
        QCOMPARE(s.device.coils(10, 1), QVector<bool>{true});
    }

    // The confirmation given for a coil write holds for the link and unit it
    // was given on, and for nothing else.
    void a_coil_confirmation_holds_for_its_link_and_unit_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("asks_again");
        QTest::newRow("the link reconnected") << "refresh" << false;
        QTest::newRow("the link handed over again") << "reattach" << false;
        QTest::newRow("another unit id on the link") << "other unit" << true;
        QTest::newRow("a new connection to the same device") << "new client" << true;
        QTest::newRow("a new connection to another device") << "other device" << true;
    }
    void a_coil_confirmation_holds_for_its_link_and_unit()
    {
        QFETCH(QString, then);
        QFETCH(bool, asks_again);
        Answers answers;
        Station s;
        QVERIFY(s.open());
        LoopbackDevice other{LoopbackDevice::Framing::Tcp, UNIT};
        QVERIFY(other.start());
        s.choose(1, 1, 4);
        QVERIFY(s.read());
        s.panel._on_table_cell_clicked(0, 2);
        QCOMPARE(answers.count(BoxKind::Question), 1);
        QTRY_COMPARE(s.device.coils(0, 1), QVector<bool>{true});
        QTRY_VERIFY(!s.panel._write_in_progress);

        ModbusClientPtr next;
        if (then == "refresh") {
            QVERIFY(s.panel.refresh(s.client, UNIT));
        } else if (then == "reattach") {
            s.panel.detach_client();
            s.panel.attach_client(s.client, UNIT, QStringLiteral("tcp"), 500);
        } else if (then == "other unit") {
            QVERIFY(s.panel.refresh(s.client, UNIT + 1));
        } else {
            next = make_modbus_client((then == "other device" ? other : s.device).link(0.5, 0));
            QVERIFY(next->connect());
            s.panel.detach_client();
            s.panel.attach_client(next, UNIT, QStringLiteral("tcp"), 500);
        }
        QVERIFY(s.panel.connected);

        answers.yes = false;
        const int writes = s.count(5);
        s.panel._on_table_cell_clicked(1, 2);
        QCOMPARE(answers.count(BoxKind::Question), asks_again ? 2 : 1);
        if (asks_again) {
            QVERIFY(!s.panel._write_in_progress);  // declined: nothing is sent
            QCOMPARE(s.count(5), writes);
            QCOMPARE(other.coils(1, 1), QVector<bool>{false});
            QCOMPARE(s.device.coils(1, 1), QVector<bool>{false});
        } else {
            QTRY_COMPARE(s.device.coils(1, 1), QVector<bool>{true});
        }
    }

    // As the user meets it: confirm once, disconnect, connect to another
    // device, click a coil: the question comes before anything is switched.
    void a_new_connection_asks_again_before_a_coil_is_switched()
    {
        Answers answers;
        orlune::test::ConnectedWindow c(UNIT);
        QVERIFY(c.open());
        MainWindow &w = *c.window;
        auto open_station = [&] {
            w.module_select_combo->setCurrentIndex(test_station_entry().combo_index);
            auto *panel = qobject_cast<TestStationPanel *>(w._active_panel.data());
            if (panel)
                panel->func_combo->setCurrentIndex(panel->func_combo->findData(1));
            // The read the station asks at its take has ended first.
            if (panel && !QTest::qWaitFor([panel] { return !panel->take_read_out(); }, 5000))
                return static_cast<TestStationPanel *>(nullptr);
            return panel;
        };
        TestStationPanel *panel = open_station();
        QVERIFY(panel && panel->connected);
        panel->_on_table_cell_clicked(2, 2);
        QCOMPARE(answers.count(BoxKind::Question), 1);
        QTRY_COMPARE(c.device.coils(2, 1), QVector<bool>{true});
        QTRY_VERIFY(!panel->_write_in_progress);
        panel->_read_once();
        QTRY_COMPARE(panel->table->item(2, 2)->text(), on_text());
        panel->_on_table_cell_clicked(2, 2);  // confirmed: no question
        QTRY_COMPARE(c.device.coils(2, 1), QVector<bool>{false});
        QCOMPARE(answers.count(BoxKind::Question), 1);
        QTRY_VERIFY(!panel->_write_in_progress);

        w.disconnect_client();
        LoopbackDevice elsewhere{LoopbackDevice::Framing::Tcp, UNIT};
        QVERIFY(elsewhere.start());
        ConnectionParams p;
        p.mode = MODE_MODBUS_TCP();
        p.host = QStringLiteral("127.0.0.1");
        p.tcp_port = elsewhere.port();
        p.unit_id = UNIT;
        p.timeout_ms = 500;
        p.request_gap_ms = 0;
        w._last_conn_prefs = connection_prefs(p, 9);
        w._connect_with_params(p);
        QTRY_VERIFY_WITH_TIMEOUT(!w._connect_busy, 10000);
        QVERIFY(w.connected);
        panel = open_station();
        QVERIFY(panel && panel->connected);

        answers.yes = false;
        const int requests = elsewhere.request_count();
        panel->_on_table_cell_clicked(2, 2);
        QCOMPARE(answers.count(BoxKind::Question), 2);
        QVERIFY(!panel->_write_in_progress);
        QCOMPARE(elsewhere.coils(2, 1), QVector<bool>{false});
        QCOMPARE(elsewhere.request_count(), requests);
    }

    void forcing_coils_writes_the_whole_run()
    {
        Answers answers;
        Station s;
        QVERIFY(s.open());
        s.device.set_coils(0, QVector<bool>(20, true));
        s.choose(3, 5, 6);   // the table shows holding registers: forcing still writes coils
        s.panel.force_coils_btn->click();
        QPointer<ForceCoilDialog> dialog = s.panel._force_dialog;
        QVERIFY(dialog);
        QCOMPARE(dialog->get_values().address, 5);
        QCOMPARE(dialog->get_values().count, 6);
        QVERIFY(dialog->get_values().on);
        dialog->off_radio->setChecked(true);
        dialog->accept();
        QTRY_COMPARE(s.device.coils(4, 6), QVector<bool>(6, false));
        QCOMPARE(s.device.coils(3, 1), QVector<bool>{true});
        QCOMPARE(s.device.coils(10, 1), QVector<bool>{true});
        QTRY_VERIFY(!s.panel._write_in_progress);
        QTRY_VERIFY(!dialog);
        QVERIFY(answers.seen.isEmpty());

        ForceCoilDialog plain;
        QCOMPARE(plain.get_values().address, 1);
        QCOMPARE(plain.get_values().count, 1);
        QCOMPARE(plain.count_spin->maximum(), 1968);
    }

    void a_write_the_worker_refuses_is_reported_and_frees_the_write_gate()
    {
        Answers answers;
        Station s;
        QVERIFY(s.open());
        QVERIFY(s.read());   // the worker has taken the attach's reset
        s.panel._worker->stop();
        s.panel.force_coils_btn->click();
        QVERIFY(s.panel._force_dialog);
        s.panel._force_dialog->accept();
        QVERIFY(s.panel._write_in_progress);
        QTRY_VERIFY(!s.panel._write_in_progress);
        QCOMPARE(answers.count(BoxKind::Warning), 1);
        QCOMPARE(s.count(15), 0);
        Q_EMIT s.panel._sig_reset();
        QTRY_VERIFY(!s.panel._force_dialog);
        s.panel.force_coils_btn->click();
        s.panel._force_dialog->accept();
        QTRY_COMPARE(s.count(15), 1);
    }

    // A write the worker cannot send (no values, a value no register holds)
    // is told as not sent, with its reason, and frees the write gate; the
    // link and the module are not in question: no fault, no loss.
    void a_write_that_cannot_go_out_is_told_not_sent_data()
    {
        QTest::addColumn<bool>("coils");  // else one register
        QTest::addColumn<QString>("why");
        QTest::newRow("no coils") << true << "nothing to write";
        QTest::newRow("a value past one register") << false << "does not fit one register";
    }
    void a_write_that_cannot_go_out_is_told_not_sent()
    {
        QFETCH(bool, coils);
        QFETCH(QString, why);
        Answers answers;
        Station s;
        QVERIFY(s.open());
        QVERIFY(s.read());
        // As the panel's own write steps leave it, once they let a write go.
        s.panel._write_in_progress = true;
        if (coils)
            Q_EMIT s.panel._sig_write_coils(5, {});
        else
            Q_EMIT s.panel._sig_write_reg(5, 70000);
        QTRY_VERIFY(!s.panel._write_in_progress);
        QTRY_COMPARE(answers.count(BoxKind::Warning), 1);
        const QString text = answers.seen.last().text;
        QVERIFY2(text.contains(QStringLiteral("was not sent: ")) && text.contains(why), qPrintable(text));
        QCOMPARE(s.count(15) + s.count(6), 0);
        QCOMPARE(s.lost.size(), 0);
        QVERIFY(!s.panel._comm_down);
        QVERIFY(s.read());
    }

    // A write that went out and did not go through is told in a box in that
    // write's words, which stays when the banner gives way to the reconnect's:
    // a refusal as refused with the module's reason, and the cell goes back
    // to what was read; a silence, an answer that is not valid or a link
    // the module dropped as the frame reached it as one the module may have
    // taken, and the cell keeps what was typed (the station restores
    // nothing, and the module may hold it) until a read shows the module's.
    // A clicked coil's cell alike: it shows the clicked state once the
    // module may have taken it, never the state before it.
    //
    // Also when the write waits behind a poll that meets the same fault:
    // the poll's failure faults the station first and leaves the cell as
    // typed (the write is still out); the write's own failure then comes in
    // its own box.
    void a_write_that_fails_is_told_in_a_box_data()
    {
        QTest::addColumn<bool>("coil");  // a clicked coil, else a typed register
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("behind_poll");
        QTest::addColumn<QString>("said");  // %1: what was written
        QTest::addColumn<bool>("may_have_taken");
        for (const bool coil : {false, true}) {
            const char *what = coil ? "coil" : "register";
            for (const bool behind : {false, true}) {
                const char *where = behind ? ", queued behind a poll" : "";
                QTest::addRow("%s refused%s", what, where) << coil << "refused" << behind << "Writing %1 was refused: " << false;
                QTest::addRow("%s unanswered%s", what, where)
                    << coil << "unanswered" << behind << "did not answer writing %1, so it may have taken it" << true;
                QTest::addRow("%s answered invalidly%s", what, where)
                    << coil << "invalid" << behind << "answer to writing %1 was not valid" << true;
            }
            QTest::addRow("%s, link closed after the frame went out", what)
                << coil << "dropped" << false << "The link ended before the module answered writing %1 (" << true;
        }
    }
    void a_write_that_fails_is_told_in_a_box()
    {
        QFETCH(bool, coil);
        QFETCH(QString, fault);
        QFETCH(bool, behind_poll);
        QFETCH(QString, said);
        QFETCH(bool, may_have_taken);
        said = said.arg(coil ? QStringLiteral("coil 1") : QStringLiteral("register 1"));
        const int function = coil ? 5 : 6;
        // What the cell shows: as read, and as typed or clicked.
        const QString read = coil ? off_text() : QStringLiteral("7");
        const QString written = coil ? on_text() : QStringLiteral("99");
        Answers answers;
        // What each report to the host found: which request failed, and the cell.
        QStringList told;
        Station s;
        // Polling on at an interval no tick reaches within the test: the one
        // poll is the one sent while the question is open.
        QVERIFY(s.open(0.5, 600000));
        s.panel.show();
        s.device.set_holding(0, {7, 5});
        s.device.set_coils(0, {false, true});
        s.choose(coil ? 1 : 3, 1, 2);
        QVERIFY(s.read());
        QCOMPARE(s.column(2).at(0), read);
        if (behind_poll) {
            s.panel._start_poll();
            // The poll tick comes while the question is open, so the write
            // the answer sends is queued behind a poll that is out.
            answers.while_asked = [&] { s.panel._request_poll(); };
        }
        QObject::connect(&s.panel, &HostPanel::comm_lost, &s.panel, [&] {
            const bool write = s.panel.failed_request() == FailedRequest::Write;
            told << (write ? QStringLiteral("write") : QStringLiteral("poll")) + QStringLiteral(", cell ")
                        + s.panel.table->item(0, 2)->text();
        });
        if (fault == "unanswered")
            s.device.set_silent(true);
        else if (fault == "refused")
            s.device.set_exception(2);
        else if (fault == "dropped")
            s.device.set_drop_on_request([function](int fc, int) { return fc == function; });
        else
            s.device.set_reply_transaction_shift(7);
        if (coil)
            s.panel._on_table_cell_clicked(0, 2);
        else
            s.edit(0, QStringLiteral("99"));
        QTRY_COMPARE_WITH_TIMEOUT(answers.count(BoxKind::Warning), 1, 5000);
        const BoxRequest box = *std::find_if(answers.seen.cbegin(), answers.seen.cend(),
                                             [](const BoxRequest &r) { return r.kind == BoxKind::Warning; });
        QCOMPARE(box.title, QStringLiteral("Write failed"));
        QVERIFY2(box.text.contains(said), qPrintable(box.text));
        const QString written_cell = QStringLiteral("write, cell ") + (may_have_taken ? written : read);
        // A coil's cell changes at its write's end only; a typed one is
        // typed from the start.
        const QString polled_cell = QStringLiteral("poll, cell ") + (coil ? read : written);
        const QStringList expected = behind_poll ? QStringList{polled_cell, written_cell} : QStringList{written_cell};
        QCOMPARE(told, expected);
        QCOMPARE(s.lost.size(), expected.size());
        QCOMPARE(s.lost.last().at(0).toString(), box.text);
        QVERIFY(s.panel._comm_down && !s.panel._write_in_progress);
        QCOMPARE(s.count(function), 1);
        QCOMPARE(s.column(2).at(0), may_have_taken ? written : read);
        // A clicked coil the module may have taken shows as not confirmed,
        // in a look of its own and saying so, until a read of it; every
        // other cell in the look of a value read.
        const auto unconfirmed_look = [&] {
            const QTableWidgetItem *cell = s.panel.table->item(0, 2);
            return std::tuple{cell->toolTip(), cell->background().color() == QColor(unconfirmed_cell_color()),
                              cell->font().italic()};
        };
        const auto read_look = std::tuple{QString(), false, false};
        const auto clicked_look = std::tuple{unconfirmed_coil_tip(true), true, true};
        QCOMPARE(unconfirmed_look(), (coil && may_have_taken ? clicked_look : read_look));

        // The module answers again. The read goes out behind anything the
        // worker still had, so by its answer every report has come: nothing
        // more was told, and the cell shows what the module now holds (an
        // answer that was not valid came from a module that took the write).
        s.device.set_silent(false);
        s.device.set_exception(0);
        s.device.set_reply_transaction_shift(0);
        s.device.set_drop_on_request({});
        if (fault == "dropped")
            QVERIFY(s.client->connect());
        QVERIFY(s.read());
        QCOMPARE(answers.count(BoxKind::Warning), 1);
        QCOMPARE(told.size(), expected.size());
        QCOMPARE(unconfirmed_look(), read_look);
        const bool taken = fault == "invalid";
        if (coil) {
            QCOMPARE(s.device.coils(0, 1).at(0), taken);
            QCOMPARE(s.column(2).at(0), taken ? on_text() : off_text());
        } else {
            QCOMPARE(s.column(2).at(0), QString::number(s.device.holding(0, 1).at(0)));
            QCOMPARE(s.device.holding(0, 1).at(0), taken ? quint16(99) : quint16(7));
        }
    }

    // A fault that comes while the user is asked to confirm a write (or is
    // in the coil-forcing dialog) sends nothing once the answer is yes, and
    // says that there is no connection; a register cell goes back to what
    // was read, and a coil click asks again next time.
    void a_write_confirmed_after_the_link_failed_is_not_sent_data()
    {
        QTest::addColumn<QString>("write");
        QTest::newRow("register cell") << "register";
        QTest::newRow("coil click") << "coil";
        QTest::newRow("forced coils") << "forced";
    }
    void a_write_confirmed_after_the_link_failed_is_not_sent()
    {
        QFETCH(QString, write);
        Answers answers;
        Station s;
        QVERIFY(s.open(0.3, 100));
        s.panel.show();
        s.device.set_holding(0, {7, 5});
        s.device.set_coils(0, {false, true});
        s.choose(write == "register" ? 3 : 1, 1, 2);
        QVERIFY(s.read());
        s.panel._start_poll();
        // The module falls silent; the polls that run meanwhile fault the station.
        auto fault = [&] {
            s.device.set_silent(true);
            QVERIFY(QTest::qWaitFor([&] { return s.panel._comm_down; }, 5000));
        };
        answers.while_asked = fault;
        if (write == "register") {
            s.edit(0, QStringLiteral("99"));
        } else if (write == "coil") {
            s.panel._on_table_cell_clicked(0, 2);
        } else {
            s.panel.force_coils_btn->click();
            QPointer<ForceCoilDialog> dialog = s.panel._force_dialog;
            QVERIFY(dialog);
            fault();
            dialog->accept();
        }
        QVERIFY(s.panel._comm_down);
        QCOMPARE(answers.count(BoxKind::Question), write == "forced" ? 0 : 1);
        QCOMPARE(answers.count(BoxKind::Warning), 1);
        QCOMPARE(answers.seen.last().title, QStringLiteral("Offline"));
        QCOMPARE(answers.seen.last().text, QStringLiteral("No connection to a unit."));
        QVERIFY(!s.panel._write_in_progress);
        QCOMPARE(s.lost.size(), 1);

        // The module answers again; by the read's answer a write sent would
        // have reached it, and none did.
        answers.while_asked = {};
        s.device.set_silent(false);
        QVERIFY(s.read());
        QCOMPARE(s.count(5) + s.count(6) + s.count(15) + s.count(16), 0);
        QCOMPARE(s.device.holding(0, 2), (QVector<quint16>{7, 5}));
        QCOMPARE(s.device.coils(0, 2), (QVector<bool>{false, true}));
        if (write == "register")
            QCOMPARE(s.column(2).at(0), QStringLiteral("7"));
        if (write == "coil") {
            answers.yes = false;
            s.panel._on_table_cell_clicked(0, 2);
            QCOMPARE(answers.count(BoxKind::Question), 2);
        }
        QCOMPARE(answers.count(BoxKind::Warning), 1);
    }

    void selecting_a_cell_makes_its_value_bold()
    {
        Station s;
        QVERIFY(s.open());
        s.choose(3, 1, 6);
        s.panel.table->setCurrentCell(3, 1);
        QVERIFY(s.panel.table->item(3, 2)->font().bold());
        s.panel.table->setCurrentCell(5, 0);
        QVERIFY(!s.panel.table->item(3, 2)->font().bold());
        QVERIFY(s.panel.table->item(5, 2)->font().bold());
        QCOMPARE(s.panel._bold_rows, (QSet<int>{5}));
    }

    void detaching_lets_the_link_go_and_keeps_the_worker()
    {
        Station s;
        QVERIFY(s.open(0.5, 100));
        s.choose(1, 1, 3);
        s.panel._start_poll();
        QTRY_VERIFY(s.updated.size() >= 1);
        QThread *thread = s.panel._thread;
        s.panel.detach_client();
        QVERIFY(!s.panel.client && !s.panel.connected && !s.panel.is_polling());
        QCOMPARE(s.column(2), (QStringList{no_value_text(), no_value_text(), no_value_text()}));
        QVERIFY(thread->isRunning());
        const auto after = s.updated.size();
        QTest::qWait(300);
        QCOMPARE(s.updated.size(), after);   // a result still on its way is dropped

        // Attached again: same worker, and polling stays off after a detach.
        s.panel.attach_client(s.client, UNIT, QStringLiteral("tcp"), 100);
        QCOMPARE(s.panel._thread, thread);
        QVERIFY(!s.panel._polling_enabled);
        QVERIFY(s.read());
    }

    void after_the_host_shut_the_worker_down_refresh_builds_a_new_one()
    {
        Station s;
        QVERIFY(s.open(0.5, 100));
        s.choose(3, 1, 1);
        s.panel._start_poll();
        QTRY_VERIFY(s.updated.size() >= 1);
        // The host's soft detach before a reconnect.
        s.panel.stop_polling();
        QVERIFY(s.panel.fast_shutdown(1500));
        s.panel.forget_client();
        QVERIFY(!s.panel.worker() && !s.panel.worker_thread());
        QVERIFY(s.panel.refresh(s.client, UNIT, QStringLiteral("tcp"), 100));
        QVERIFY(s.panel.worker_thread()->isRunning());
        const auto before = s.updated.size();
        QTRY_VERIFY(s.updated.size() > before);   // polling was on, and is again
    }

    void closing_during_a_request_neither_waits_long_nor_kills_the_thread()
    {
        QPointer<QThread> thread;
        {
            Station s;
            QVERIFY(s.open(2.0));
            s.choose(3, 1, 1);
            s.device.set_silent(true);
            s.panel._read_once();
            thread = s.panel._thread;
            QTRY_VERIFY(s.panel._worker->busy());
            QElapsedTimer t;
            t.start();
            s.panel.close();
            QVERIFY2(t.elapsed() < 1500, qPrintable(QString::number(t.elapsed())));
            QVERIFY(!s.panel.worker() && !s.panel.connected);
            QVERIFY(thread && thread->isRunning());   // still inside the request, not destroyed
        }
        // The request times out; the thread then ends and cleans up after itself.
        QTRY_VERIFY_WITH_TIMEOUT(!thread, 5000);
    }

    void the_main_window_opens_the_station_from_the_selector_and_with_f12()
    {
        Answers answers;
        orlune::test::ConnectedWindow c(UNIT);
        QVERIFY(c.open([](LoopbackDevice &d) { d.set_holding(0, {0x002A}); }));
        MainWindow &w = *c.window;
        w.module_select_combo->setCurrentIndex(test_station_entry().combo_index);
        auto *panel = qobject_cast<TestStationPanel *>(w._active_panel.data());
        QVERIFY(panel);
        QCOMPARE(w.stack->currentWidget(), panel);
        QVERIFY(panel->connected);
        QCOMPARE(panel->unit_id, UNIT);
        panel->func_combo->setCurrentIndex(panel->func_combo->findData(3));
        panel->data_type_combo->setCurrentIndex(panel->data_type_combo->findData(key_word_format_1()));
        panel->_read_once();
        QTRY_COMPARE(panel->table->item(0, 2)->text(), QStringLiteral("0x002A"));

        // Away to the welcome page and back through F12: the same panel, attached again.
        w.module_select_combo->setCurrentIndex(0);
        QVERIFY(!panel->connected);
        w.quick_connect_and_open_test_station();
        QCOMPARE(w._active_panel.data(), panel);
        QVERIFY(panel->connected);

        // A fault shows the banner and the host stops the panel's timer.
        panel->_start_poll();
        c.device.set_silent(true);
        QTRY_VERIFY_WITH_TIMEOUT(w._comm_lost_state, 4000);
        QVERIFY(panel->comm_down());
        QVERIFY(!panel->_polling_enabled);
        QVERIFY(!w._comm_status_label->text().isEmpty());
        // The link comes back: the host's reconnect resumes polling.
        c.device.set_silent(false);
        w._on_refresh_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(panel->is_polling() && panel->_polling_enabled, 20000);
        const int before = c.device.request_count();
        QTRY_VERIFY_WITH_TIMEOUT(c.device.request_count() > before + 2, 5000);
        QVERIFY(!panel->comm_down());
    }

    void f12_connects_with_the_stored_settings_and_opens_the_station()
    {
        Answers answers;
        LoopbackDevice device(LoopbackDevice::Framing::Tcp, 1);
        QVERIFY(device.start());
        device.set_input(4, {321});
        ConnectionParams p;
        p.mode = MODE_MODBUS_TCP();
        p.host = QStringLiteral("127.0.0.1");
        p.tcp_port = device.port();
        p.timeout_ms = 500;
        p.request_gap_ms = 0;
        p.poll_ms = 100;
        MainWindow w;
        w._last_conn_prefs = connection_prefs(p, 9);
        QVERIFY(!w.connected);
        Q_EMIT w.f12_shortcut->activated();
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<TestStationPanel *>(w._active_panel.data()), 10000);
        auto *panel = qobject_cast<TestStationPanel *>(w._active_panel.data());
        QVERIFY(w.connected && panel->connected);
        QCOMPARE(w.stack->currentWidget(), panel);
        panel->func_combo->setCurrentIndex(panel->func_combo->findData(4));
        panel->addr_spin->setValue(5);
        panel->_read_once();
        QTRY_COMPARE(panel->table->item(0, 2)->text(), QStringLiteral("321"));
        QCOMPARE(panel->table->item(0, 1)->text(), QStringLiteral("30005"));
        QVERIFY(answers.seen.isEmpty());
    }
};

QTEST_MAIN(TestPanelTestStation)
#include "test_panel_test_station.moc"
