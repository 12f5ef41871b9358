#include "loopback_device.h"
#include "recorded_boxes.h"
#include "test_panel.h"
#include "window_fixture.h"

#include "app/device_info.h"
#include "app/main_window.h"
#include "app/module_registry.h"
#include "app/connection_params.h"
#include "platform/tool_window.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QtTest>

#include <string_view>
#include <thread>

using namespace orlune;
using orlune::test::LoopbackDevice;
using orlune::test::TestPanel;

namespace {

// Every panel the window builds is a TestPanel, kept in `created`.
struct Connected : orlune::test::ConnectedWindow {
    // In order of creation, so first() is the oldest panel and last() the newest. The list does
    // not own them: each is built with the parent the window passes in. A test that replaces
    // panel_factory has to append to it itself.
    QList<TestPanel *> created;

    // The 5 is the unit the tests work with: it comes back as panel->unit_id() after a scan and is
    // the unit passed to _read_device_info_block.
    explicit Connected(LoopbackDevice::Framing framing = LoopbackDevice::Framing::Tcp)
        : ConnectedWindow(5, framing, 0.3) {}

    bool open()
    {
        return ConnectedWindow::open({}, [this](MainWindow &w) {
            // The factory keeps a pointer to this object, so a Connected must not be copied or
            // moved away while its window can still build panels.
            w.panel_factory = [this](const ModuleRegistryEntry &, QWidget *parent) {
                auto *p = new TestPanel(parent);
                created << p;
                return p;
            };
        });
    }
};

// The uid must be in the table; the assertion checks that in debug builds only. For a uid with
// variants this gives the first entry, so 12 yields the listed gateway and not the hidden one.
const ModuleRegistryEntry &entry_with_uid(int uid)
{
    const ModuleRegistryEntry *e = first_entry_with_uid(uid);
    Q_ASSERT(e);
    return *e;
}

} // namespace

class TestPanelHosting : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    // Qt Test runs this before the other slots and runs none of them if it fails, so no window is
    // built without the test home active.
    void initTestCase() { QVERIFY(_home.activate()); }

    void parse_identification_block_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<QString>("info");
        QTest::addColumn<int>("uid");      // -1: absent
        QTest::addColumn<int>("hw");
        QTest::addColumn<int>("fw");
        QTest::addColumn<int>("build");
        // The block is 26 bytes of text followed by one byte each for uid, hardware, firmware and
        // build. Here 3 letters and 23 NULs fill the text, and 0c 03 07 0b read as 12, 3, 7 and
        // 11.
        QByteArray full = QByteArray("ABC") + QByteArray(23, '\0') + QByteArray::fromHex("0c03070b");
        QTest::newRow("text then NULs") << full << "ABC" << 12 << 3 << 7 << 11;
        QByteArray ctrl = QByteArray(" A\rB ") + QByteArray(21, '\0') + QByteArray::fromHex("01020304");
        QTest::newRow("control bytes dropped, spaces kept") << ctrl << " AB " << 1 << 2 << 3 << 4;
        // The literal is split after \x7f because a hex escape takes in every hex digit that
        // follows, and the A would become part of it. The six bytes and 20 NULs again make 26.
        QByteArray high = QByteArray("\x7f" "A" "\x80\xff" "~ ", 6) + QByteArray(20, '\0') + QByteArray::fromHex("05060708");
        QTest::newRow("127 and high bytes dropped") << high << "A~ " << 5 << 6 << 7 << 8;
        QTest::newRow("only NULs") << QByteArray(26, '\0') + QByteArray::fromHex("09000000") << "" << 9 << 0 << 0 << 0;
        // Exactly the text and nothing after it. The 24 trailing spaces stay in the result, so a
        // caller that wants the bare name has to trim it.
        QTest::newRow("26 bytes: no numbers") << QByteArray("XY") + QByteArray(24, ' ') << "XY                        " << -1 << -1 << -1 << -1;
        // Each number is taken on its own as far as the block reaches: bytes 26 and 27 give uid 4
        // and hardware 2, while firmware and build stay absent instead of reading as 0.
        QTest::newRow("28 bytes: uid and hw only") << QByteArray(26, 'Q') + QByteArray::fromHex("0402") << QString(26, 'Q') << 4 << 2 << -1 << -1;
        QTest::newRow("empty") << QByteArray() << "" << -1 << -1 << -1 << -1;
    }
    void parse_identification_block()
    {
        QFETCH(QByteArray, block);
        QFETCH(QString, info);
        QFETCH(int, uid);
        QFETCH(int, hw);
        QFETCH(int, fw);
        QFETCH(int, build);
        const DeviceInfoFields f = parse_device_info_fields(block);
        QCOMPARE(f.info_str, info);
        QCOMPARE(f.uid.value_or(-1), uid);
        QCOMPARE(f.hw_ver.value_or(-1), hw);
        QCOMPARE(f.fw_ver.value_or(-1), fw);
        QCOMPARE(f.build_id.value_or(-1), build);
        // A read that brought no block at all is passed as nullopt and must give empty fields as
        // well.
        QVERIFY(!parse_device_info_fields(std::nullopt).uid);
    }

    void scan_opens_caches_and_reattaches_the_module_panel()
    {
        Connected c;
        QVERIFY(c.open());
        const ModuleRegistryEntry &entry = entry_with_uid(entry_with_uid(1).uid);
        // The numbers after the uid are hardware 1, firmware 4 and build 9; the 4 is what the
        // device line shows further down as "FW 4".
        c.device.write_identification(QStringLiteral("DI module"), entry.uid, 1, 4, 9);
        MainWindow &w = *c.window;

        // The scan only starts here and goes on in the event loop, so nothing about its result can
        // be checked before the wait has returned.
        w.scan_modules();
        QVERIFY(orlune::test::wait_for_take_end(w));
        QCOMPARE(c.created.size(), 1);
        TestPanel *panel = c.created.first();
        QCOMPARE(w.stack->currentWidget(), panel);
        QCOMPARE(w._active_panel.data(), panel);
        QCOMPARE(panel->unit_id(), 5);
        QCOMPARE(panel->mode(), MODE_MODBUS_TCP());   // the mode value, never its label
        QCOMPARE(panel->poll_ms(), 250);
        QVERIFY(panel->client());
        QCOMPARE(panel->module_key(), entry.key);
        QCOMPARE(w.module_select_combo->currentIndex(), entry.combo_index);
        QCOMPARE(w.device_list->count(), 1);
        QCOMPARE(w.device_list->item(0)->data(Qt::UserRole).toString(), entry.key);
        QVERIFY(w.detected_module_label->text().contains(entry.display_name));
        QVERIFY(w.device_info_label->text().contains(QStringLiteral("DI module")));
        QVERIFY(w.device_info_label->text().contains(QStringLiteral("FW 4")));
        QCOMPARE(w._last_module_key, entry.key);

        // A rescan keeps the same widget and attaches it again.
        w.scan_modules();
        QVERIFY(orlune::test::wait_for_take_end(w));
        QCOMPARE(c.created.size(), 1);
        // The log is not cleared between the scans, so the two attaches are one from each. The
        // detach shows that the panel was let go of before it was attached a second time.
        QCOMPARE(panel->calls.count(QStringLiteral("attach")), 2);
        QVERIFY(panel->calls.contains(QStringLiteral("detach")));
    }

    void scan_resolves_the_meter_gateway_variant_data()
    {
        QTest::addColumn<int>("hw");
        QTest::addColumn<bool>("hidden_variant");
        QTest::newRow("hw 2") << 2 << true;
        QTest::newRow("hw 1") << 1 << true;
        QTest::newRow("hw 3") << 3 << false;
        QTest::newRow("hw 9") << 9 << false;
    }
    void scan_resolves_the_meter_gateway_variant()
    {
        QFETCH(int, hw);
        QFETCH(bool, hidden_variant);
        Connected c;
        QVERIFY(c.open());
        c.device.write_identification(QStringLiteral("meter"), 12, hw, 1, 1);
        c.window->scan_modules();
        QVERIFY(orlune::test::wait_for_take_end(*c.window));
        // The key is what tells the variants apart. Both share one selector row, so the index
        // check at the end would pass for either of them.
        const ModuleRegistryEntry *opened = registry_entry(c.window->_last_module_key);
        QVERIFY(opened);
        QCOMPARE(opened->uid, 12);
        QCOMPARE(opened->combo_hidden, hidden_variant);
        QCOMPARE(c.window->module_select_combo->currentIndex(), opened->combo_index);
    }

    // A module that answers the identification read with fewer registers,
    // in good order, is identified by the words that came: 14 registers
    // still hold the uid and the hardware version; 13 hold neither.
    void scan_takes_a_short_identification_answer_data()
    {
        QTest::addColumn<int>("registers");
        QTest::addColumn<int>("hw");
        QTest::addColumn<int>("block_bytes");
        QTest::addColumn<bool>("found");
        QTest::addColumn<bool>("hidden_variant");
        QTest::newRow("14 registers, hw 2") << 14 << 2 << 28 << true << true;
        QTest::newRow("14 registers, hw 3") << 14 << 3 << 28 << true << false;
        QTest::newRow("13 registers: no uid") << 13 << 2 << 26 << false << false;
    }
    void scan_takes_a_short_identification_answer()
    {
        QFETCH(int, registers);
        QFETCH(int, hw);
        QFETCH(int, block_bytes);
        QFETCH(bool, found);
        QFETCH(bool, hidden_variant);
        Connected c;
        QVERIFY(c.open());
        MainWindow &w = *c.window;
        c.device.write_identification(QStringLiteral("meter"), 12, hw, 7, 9);
        // Two bytes come per register: 14 registers make 28 bytes and end right after the hardware
        // version, 13 make 26 and end with the text.
        c.device.set_reply_word_limit(registers);

        std::optional<QByteArray> block;
        bool read = false;
        // The answer comes later, through the event loop, and the callback writes into the locals
        // above. They say nothing about the answer until read has turned true.
        w._read_device_info_block(5, [&](const std::optional<QByteArray> &b, const ModbusResult &) {
            block = b;
            read = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(read, 10000);
        QVERIFY(block);
        QCOMPARE(block->size(), block_bytes);
        const DeviceInfoFields f = w._parse_device_info_fields(block);
        QCOMPARE(f.info_str.trimmed(), QStringLiteral("meter"));
        QCOMPARE(f.uid.value_or(-1), found ? 12 : -1);
        // The device was given 7 and 9 for these two, but they are bytes 28 and 29 of the block,
        // and the longest answer here ends at byte 27.
        QVERIFY(!f.fw_ver);
        QVERIFY(!f.build_id);

        w.scan_modules();
        QVERIFY(orlune::test::wait_for_take_end(w));
        // Without a uid the scan ends as if no module were there, although the text "meter" was
        // read correctly. The welcome page is shown and the list stays empty.
        if (!found) {
            QCOMPARE(w.stack->currentWidget(), w.welcome_page);
            QCOMPARE(w.device_list->count(), 0);
            return;
        }
        const ModuleRegistryEntry *opened = registry_entry(w._last_module_key);
        QVERIFY(opened);
        QCOMPARE(opened->uid, 12);
        QCOMPARE(opened->combo_hidden, hidden_variant);
        QCOMPARE(w.device_list->count(), 1);
        QCOMPARE(w.stack->currentWidget(), c.created.last());
    }

    void failed_scans_take_the_no_module_path_data()
    {
        QTest::addColumn<int>("uid");       // -1: the device stays silent; -2: it is gone
        QTest::newRow("unknown uid") << 250;
        QTest::newRow("silent unit") << -1;
        QTest::newRow("no link") << -2;
    }
    void failed_scans_take_the_no_module_path()
    {
        QFETCH(int, uid);
        Connected c;
        QVERIFY(c.open());
        MainWindow &w = *c.window;
        // A good scan comes first so that the failing one has something to clear: an active panel,
        // a list row, a selector row and a device line with "first" and "FW 4".
        c.device.write_identification(QStringLiteral("first"), entry_with_uid(1).uid, 1, 4, 9);
        w.scan_modules();
        QVERIFY(orlune::test::wait_for_take_end(w));
        QVERIFY(w._active_panel);
        QVERIFY(w.device_info_label->text().contains(QStringLiteral("first")));
        w._mark_comm_ok();  // as the panel's first good poll does
        QVERIFY(w._comm_status_label->text().contains(QStringLiteral("Communication OK")));

        // Noted while the device still runs: the "no link" row starts it again on the same port,
        // which is where the window will try to reconnect.
        const quint16 port = c.device.port();
        // The -2 has to be tested before the check for a negative uid, which would otherwise take
        // it for the silent unit. Only the value 250 reaches the last branch, as an identification
        // that no table entry matches.
        if (uid == -2)
            c.device.stop();
        else if (uid < 0)
            c.device.set_silent(true);
        else
            c.device.write_identification(QStringLiteral("odd"), uid, 1, 1, 1);
        QElapsedTimer t;
        t.start();
        w.scan_modules();
        QVERIFY(orlune::test::wait_for_take_end(w));
        // The limit covers all three failures, so a unit that never answers must not hold up the
        // scan for longer than one that answers with an unknown uid is allowed to.
        QVERIFY(t.elapsed() < 3000);
        QCOMPARE(w.stack->currentWidget(), w.welcome_page);
        QCOMPARE(w.module_select_combo->currentIndex(), 0);
        QCOMPARE(w.device_list->count(), 0);
        QVERIFY(w.scan_btn->isEnabled());
        // The panel of the earlier scan is detached and no longer the active one,
        // so a later refresh cannot bring it back for a module that is not there.
        QVERIFY(!w._active_panel);
        // The widget itself still exists, which is why it can be asked; only its link has been
        // taken away.
        QVERIFY(!c.created.first()->client());
        // Nor does the device line keep the earlier module's identification:
        // it shows the link alone where the link held, and the failed link
        // where it did not.
        const QString info = w.device_info_label->text();
        QVERIFY2(!info.contains(QStringLiteral("first")) && !info.contains(QStringLiteral("FW 4")), qPrintable(info));
        if (uid == -2) {
            QVERIFY2(info.startsWith(w._conn_desc) && info.contains(link_state_words(LinkState::Lost).title) &&
                         !info.contains(QStringLiteral("Not connected")),
                     qPrintable(info));
            // The link line says the link failed and offers Reconnect, which
            // brings both lines back once the device is there again.
            const QString line = w._comm_status_label->text();
            QVERIFY2(line.startsWith(QStringLiteral("Communication lost")), qPrintable(line));
            QVERIFY(!w.refresh_btn->isHidden());
            // The device must be listening again before the refresh is asked for, as the reconnect
            // needs something to reach. The identification is not read back: the device line ends
            // as the bare link, with no module named.
            QVERIFY(c.device.start(port));
            w._on_refresh_clicked();
            QVERIFY(QTest::qWaitFor([&] { return !w._refresh_busy && !w._comm_lost_state; }, 15000));
            QTRY_VERIFY_WITH_TIMEOUT(w._comm_status_label->text().startsWith(QStringLiteral("Communication OK")), 10000);
            QCOMPARE(w.device_info_label->text(), QStringLiteral("Connected: %1").arg(w._conn_desc));
        } else {
            QCOMPARE(info, QStringLiteral("Connected: %1").arg(w._conn_desc));
        }
    }

    // Something answers at the unit, only not with an identification: a
    // Scan names the answer as not valid (or the read as refused), with
    // what came, on its label, its page and the device line, and takes no
    // panel; a module chosen by hand keeps its panel and its device line
    // says the same of the answer. Neither tells it as no answer.
    void an_invalid_identification_answer_is_named_data()
    {
        QTest::addColumn<QString>("spoilt");
        QTest::addColumn<bool>("scan");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("label_says");
        QTest::addColumn<QString>("page_says");
        QTest::addColumn<QString>("line_says");
        const struct {
            const char *name;
            const char *reason;
        } spoilt[] = {
            {"another function", "function"},
            {"one register too many", "wrong number of registers"},
            {"a foreign transaction", "transaction"},
            {"a refusal", "Modbus exception 2: Illegal data address"},
        };
        // Each kind of bad answer gives two rows with the same expected words, one for a scan and
        // one for a choice by hand. Only the refusal has wording of its own, since there the
        // module did answer in good order.
        for (const auto &sp : spoilt) {
            // The names are plain char pointers, so comparing them directly would compare
            // addresses; the string_view makes it a comparison of the text.
            const bool refusal = std::string_view(sp.name) == "a refusal";
            const QString label = refusal ? QStringLiteral("refused the read of its identification")
                                          : QStringLiteral("not validly");
            const QString page = refusal ? QStringLiteral("Identification refused") : QStringLiteral("No valid answer");
            const QString line = refusal ? QStringLiteral("The module refused the read of its identification")
                                         : QStringLiteral("is not valid");
            QTest::newRow(qPrintable(QStringLiteral("Scan, %1").arg(QLatin1String(sp.name))))
                << QString::fromLatin1(sp.name) << true << QString::fromLatin1(sp.reason) << label << page << line;
            QTest::newRow(qPrintable(QStringLiteral("chosen by hand, %1").arg(QLatin1String(sp.name))))
                << QString::fromLatin1(sp.name) << false << QString::fromLatin1(sp.reason) << label << page << line;
        }
    }
    void an_invalid_identification_answer_is_named()
    {
        QFETCH(QString, spoilt);
        QFETCH(bool, scan);
        QFETCH(QString, reason);
        QFETCH(QString, label_says);
        QFETCH(QString, page_says);
        QFETCH(QString, line_says);
        // Declared before the window and therefore destroyed after it, so the recorder is still in
        // place while the window closes. The last check needs it: a bad identification answer is
        // told in the labels and on the page, never in a message box.
        orlune::test::RecordedBoxes boxes;
        Connected c;
        QVERIFY(c.open());
        MainWindow &w = *c.window;
        const ModuleRegistryEntry &entry = entry_with_uid(1);
        c.device.write_identification(QStringLiteral("DI module"), entry.uid, 1, 4, 9);
        // The identification stored in the device stays valid in every case; only the way it is
        // answered is spoilt. That makes the failure one of the answer and not of an unknown
        // module.
        if (spoilt == QStringLiteral("another function"))
            c.device.set_reply_function(3);
        else if (spoilt == QStringLiteral("one register too many"))
            c.device.set_long_reply(true);
        else if (spoilt == QStringLiteral("a refusal"))
            // Only the identification read is turned down.
            c.device.set_refusal([](int function, int address) {
                // The returned number is the Modbus exception code, 2 for an illegal data address,
                // and 0 lets a request through. Function 4 reads input registers, where the
                // identification block starts.
                return function == 4 && address == device_info::START_ADDRESS ? 2 : 0;
            });
        else
            c.device.set_reply_transaction_shift(7);
        // The two ways part here: a scan has nothing but the answer to go by and builds no panel,
        // while a choice by hand already names the module and keeps its panel. The device line is
        // checked for both after the branch.
        if (scan) {
            QVERIFY(orlune::test::scan_and_wait(w));
            const QString label = w.detected_module_label->text();
            QVERIFY2(label.contains(label_says) && !label.contains(QStringLiteral("No known module")),
                     qPrintable(label));
            QCOMPARE(w.stack->currentWidget(), w.welcome_page);
            QVERIFY(!w._active_panel);
            QVERIFY(c.created.isEmpty());
            const QString page = w.welcome_page->text();
            QVERIFY2(page.contains(page_says) && page.contains(line_says) && page.contains(reason, Qt::CaseInsensitive),
                     qPrintable(page));
        } else {
            // The stand-in panel's own poll would meet the same answers: it
            // waits past the test.
            w._last_conn_prefs["poll_ms"] = UserPrefs::parse("60000");
            w.module_select_combo->setCurrentIndex(entry.combo_index);
            QVERIFY(orlune::test::wait_for_take_end(w));
            QVERIFY(w._active_panel);
            QCOMPARE(w._active_panel->module_key(), entry.key);
        }
        const QString line = w.device_info_label->text();
        QVERIFY2(line.startsWith(w._conn_desc) && line.contains(line_says) && line.contains(reason, Qt::CaseInsensitive) &&
                     !line.contains(QStringLiteral("no identification answer")),
                 qPrintable(line));
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
    }

    void manual_selection_reads_the_bus_only_for_a_variant_family()
    {
        Connected c;
        QVERIFY(c.open());
        MainWindow &w = *c.window;
        // The device says uid 12 throughout. The first choice below is uid 1 all the same and gets
        // its own panel, so a choice by hand is not overruled by what the device reports.
        c.device.write_identification(QStringLiteral("meter"), 12, 2, 1, 1);
        const ModuleRegistryEntry &plain = entry_with_uid(1);

        // Requests are counted as a difference from here, because the window may have sent some
        // already. The count is taken anew before each choice for the same reason.
        int before = c.device.request_count();
        w.module_select_combo->setCurrentIndex(plain.combo_index);
        QVERIFY(orlune::test::wait_for_take_end(w));
        QCOMPARE(w._active_panel->module_key(), plain.key);
        // Only the device-information line reads the block; nothing before attach.
        QCOMPARE(c.device.request_count() - before, 1);
        QCOMPARE(w.device_list->item(0)->data(Qt::UserRole).toString(), plain.key);

        const ModuleRegistryEntry &meter = entry_with_uid(12);
        before = c.device.request_count();
        w.module_select_combo->setCurrentIndex(meter.combo_index);
        QVERIFY(orlune::test::wait_for_take_end(w));
        QVERIFY(registry_entry(w._active_panel->module_key())->combo_hidden);   // hw 2 -> older gateway
        QCOMPARE(c.device.request_count() - before, 2);   // variant read + information line

        // The test station's entry reads no identification: the line is the
        // link's alone, no longer the meter's.
        before = c.device.request_count();
        w.module_select_combo->setCurrentIndex(test_station_entry().combo_index);
        QVERIFY(orlune::test::wait_for_take_end(w));
        QCOMPARE(w._active_panel->module_key(), test_station_entry().key);
        QCOMPARE(w.device_info_label->text(), QStringLiteral("Connected: %1").arg(w._conn_desc));
        QCOMPARE(c.device.request_count(), before);
    }

    // The stored poll interval is read one way wherever the window falls back
    // on it: for a panel opened from the selector and for the resume after a
    // link loss, leniently and held to 0..120000 ms.
    void stored_poll_interval_data()
    {
        QTest::addColumn<QString>("stored");  // JSON text of poll_ms; empty: no such key
        QTest::addColumn<int>("poll_ms");
        QTest::newRow("absent") << "" << 250;
        QTest::newRow("integer") << "500" << 500;
        QTest::newRow("text") << "\"750\"" << 750;
        // The fraction is cut off, not rounded: 99.9 gives 99, where rounding would give 100.
        QTest::newRow("float cut") << "99.9" << 99;
        QTest::newRow("above the range") << "130000" << 120000;
        // A number out of range is moved to the nearest limit, so -5 becomes 0. The fallback of
        // 250 is only for a key that is missing or a text that holds no number.
        QTest::newRow("below the range") << "-5" << 0;
        QTest::newRow("letters") << "\"abc\"" << 250;
    }
    void stored_poll_interval()
    {
        QFETCH(QString, stored);
        QFETCH(int, poll_ms);
        Connected c;
        QVERIFY(c.open());
        MainWindow &w = *c.window;
        // Any interval already in the preferences has to go first, or the "absent" row would test
        // that value and not the fallback.
        w._last_conn_prefs.erase("poll_ms");
        // The column holds JSON text, so the quotes matter: 500 is stored as a number and "750"
        // with its quotes as a string, and both have to be understood.
        if (!stored.isEmpty())
            w._last_conn_prefs["poll_ms"] = UserPrefs::parse(stored.toStdString());
        w.module_select_combo->setCurrentIndex(entry_with_uid(1).combo_index);
        QVERIFY(orlune::test::wait_for_take_end(w));
        TestPanel *panel = c.created.first();
        QCOMPARE(panel->poll_ms(), poll_ms);

        // Resume with no interval of the panel's own: the stored one again.
        w._active_poll_ms.reset();
        QVERIFY(panel->refresh(nullptr, std::nullopt, std::nullopt, 1));
        w._resume_active_panel_polling();
        QCOMPARE(panel->poll_ms(), poll_ms);
    }

    void choosing_the_placeholder_or_an_unknown_row_disconnects_the_view()
    {
        Connected c;
        QVERIFY(c.open());
        MainWindow &w = *c.window;
        w.module_select_combo->setCurrentIndex(entry_with_uid(1).combo_index);
        QVERIFY(orlune::test::wait_for_take_end(w));
        auto *panel = c.created.first();
        QVERIFY(panel->client());
        // There is no wait after this: going back to the placeholder takes effect within the call,
        // and the checks follow at once.
        w.module_select_combo->setCurrentIndex(0);
        QCOMPARE(w.stack->currentWidget(), w.welcome_page);
        QVERIFY(!panel->client());
        QVERIFY(w.connected);   // the link itself stays open
        // The hidden panel is no longer the active one: resuming after a
        // link loss (the automatic refresh) leaves it alone.
        QVERIFY(!w._active_panel);
        // Emptied so that whatever is in the log afterwards can only come from the resume.
        panel->calls.clear();
        w._resume_active_panel_polling();
        QVERIFY(panel->calls.isEmpty());
        QVERIFY(!panel->client());

        w.module_select_combo->setCurrentIndex(entry_with_uid(1).combo_index);
        QVERIFY(orlune::test::wait_for_take_end(w));
        w.device_list->item(0)->setData(Qt::UserRole, QStringLiteral("no-such-module"));
        // Qt signals a row change only when the row differs, so the selection is cleared first;
        // choosing row 0 while it is still current would do nothing.
        w.device_list->setCurrentRow(-1);
        w.device_list->setCurrentRow(0);
        QCOMPARE(w.stack->currentWidget(), w.welcome_page);
    }

    void a_panel_that_cannot_attach_stays_shown_without_the_link()
    {
        orlune::test::RecordedBoxes boxes;
        Connected c;
        QVERIFY(c.open());
        MainWindow &w = *c.window;
        const ModuleRegistryEntry &first = entry_with_uid(1);
        w.module_select_combo->setCurrentIndex(first.combo_index);
        QVERIFY(orlune::test::wait_for_take_end(w));
        // The first module's label and list row are kept for comparison, since the failed attach
        // of the second must leave both as they were.
        const QString detected = w.detected_module_label->text();
        const QString row = w.device_list->item(0)->text();
        boxes.seen.clear();

        // The next module's panel refuses the link with a long reason.
        const ModuleRegistryEntry &second = entry_with_uid(first.uid + 1);
        // Replaces the factory set in Connected::open for the panels built from here on. The first
        // module's panel exists already and is not touched by it.
        w.panel_factory = [&c](const ModuleRegistryEntry &, QWidget *parent) {
            auto *p = new TestPanel(parent);
            p->attach_error = QString(300, QLatin1Char('x'));
            c.created << p;
            return p;
        };
        w.module_select_combo->setCurrentIndex(second.combo_index);
        QVERIFY(orlune::test::wait_for_take_end(w));
        TestPanel *refused = c.created.last();
        QCOMPARE(refused->calls.first(), QStringLiteral("attach"));
        QCOMPARE(w.stack->currentWidget(), refused);          // kept on screen
        QCOMPARE(w._active_panel.data(), refused);
        QVERIFY(!refused->client());
        // After the refused attach the panel is shut down and holds no client, yet stays the shown
        // and active one, so the user sees which module failed.
        QVERIFY(refused->calls.contains(QStringLiteral("shutdown")));
        QVERIFY(!refused->comm_lost_hooked());
        QCOMPARE(w.module_select_combo->currentIndex(), second.combo_index);
        QCOMPARE(w.detected_module_label->text(), detected);   // labels keep their contents
        QCOMPARE(w.device_list->item(0)->text(), row);
        QCOMPARE(boxes.count(BoxKind::Warning), 1);
        const QString text = boxes.seen.last().text;
        // The reason of 300 letters is cut to 100 in the box. The count takes in every x of the
        // text, so a wording or module name with an x in it would break this check.
        QCOMPARE(text.count(QLatin1Char('x')), 100);
        QVERIFY(!w._comm_banner->isHidden());
        QVERIFY(w._comm_status_label->text().contains(second.display_name));
    }

    void without_a_link_manual_choice_only_names_the_module()
    {
        MainWindow w;
        int made = 0;
        // No Connected here, so there is no link at all. The counter shows that the window does
        // not even build a panel then; it only copies the selector's text to the label.
        w.panel_factory = [&made](const ModuleRegistryEntry &, QWidget *p) { ++made; return new TestPanel(p); };
        w.module_select_combo->setCurrentIndex(entry_with_uid(1).combo_index);
        QVERIFY(orlune::test::wait_for_take_end(w));
        QCOMPARE(made, 0);
        QCOMPARE(w.detected_module_label->text(), w.module_select_combo->currentText());
    }

    void shutdown_visits_the_shown_panel_first_then_the_cache()
    {
        Connected c;
        QVERIFY(c.open());
        MainWindow &w = *c.window;
        w.module_select_combo->setCurrentIndex(entry_with_uid(1).combo_index);
        // Chosen without waiting for the first take to end. Both panels are built all the same,
        // which leaves one shown and one that is merely kept.
        w.module_select_combo->setCurrentIndex(entry_with_uid(entry_with_uid(1).uid + 1).combo_index);
        QVERIFY(orlune::test::wait_for_take_end(w));
        QCOMPARE(c.created.size(), 2);
        // Switching from one panel to the other has already logged calls, which would spoil the
        // counts below.
        for (auto *p : c.created)
            p->calls.clear();
        w._shutdown_all_panels_fast();
        // Exactly one each: the shown panel is among the kept ones too and must not be shut down a
        // second time when those are gone through.
        for (auto *p : c.created)
            QCOMPARE(p->calls.count(QStringLiteral("shutdown")), 1);
        w._detach_all_panels();
        // The log still runs from before the shutdown, so a single detach also shows that the
        // shutdown did not detach the panels itself.
        for (auto *p : c.created)
            QCOMPARE(p->calls.count(QStringLiteral("detach")), 1);
    }

    void a_running_tool_window_raises_itself_on_request()
    {
        QWidget tool;
        // The process id keeps two test runs on one machine from answering each other's requests.
        const QString title = QStringLiteral("Orlune test tool %1").arg(QCoreApplication::applicationPid());
        ToolWindowRaiser raiser(&tool, title);
        QVERIFY(raiser.is_listening());
        tool.showMinimized();

        bool answered = false;
        // Asked from a second thread because the call waits for its answer, and the raiser lives
        // in this one. The QTRY below keeps the event loop turning meanwhile, which lets the
        // raiser receive the request and restore the window.
        std::thread asker([&] { answered = raise_tool_window(title, 2000); });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 3000);
        asker.join();
        QVERIFY(!tool.isMinimized());

        // Starts as true so that the false checked below must have come from the call. Nobody
        // listens under this title, so the thread can be joined without running the event loop,
        // and the call ends after its 300 ms at the latest.
        bool other = true;
        std::thread nobody([&] { other = raise_tool_window(title + QStringLiteral(" other"), 300); });
        nobody.join();
        QVERIFY(!other);
    }

    void tool_process_check_needs_our_program_and_switch()
    {
        // This process does run, but it was not started with the switch asked for, so a living
        // process id alone is not enough. The other two ids belong to no running tool.
        const qint64 self = QCoreApplication::applicationPid();
        QVERIFY(!tool_process_running(self, QStringLiteral("--simulator")));
        QVERIFY(!tool_process_running(0, QStringLiteral("--simulator")));
        QVERIFY(!tool_process_running(999999999, QStringLiteral("--simulator")));
    }
};

QTEST_MAIN(TestPanelHosting)
#include "test_panel_hosting.moc"
