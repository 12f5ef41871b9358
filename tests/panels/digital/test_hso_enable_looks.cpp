// The look of a high-speed output's enable button, one row per module with
// high-speed outputs, each panel against a loopback module whose channel
// runs in mode 2: the 8DO and PNP buttons carry an on and an off look of
// their own; the 2DO's Y2 button keeps an empty style sheet of its own, so
// only its output group's style applies. The caption tells the state on all
// of them, after a status, a click and a detach alike. A button that an
// outage disables pales as the output buttons beside it do, on still told
// from off. A click the silent module does not answer counts as every
// request of the panel's own does: one is a silence, two in a row the loss.

#include "link_texts.h"
#include "loopback_device.h"
#include "recorded_boxes.h"
#include "window_fixture.h"
#include "worker_drain.h"

#include "app/counting_modbus_client.h"
#include "modbus/link_description.h"
#include "panels/common/high_speed_output_block.h"
#include "panels/common/high_speed_output_dialogs.h"
#include "panels/common/output_module_worker.h"
#include "panels/digital/panel_4di4do_pnp_worker.h"
#include "panels/digital/panel_2do.h"
#include "panels/digital/panel_4di4do_pnp.h"
#include "panels/digital/panel_8do.h"

#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>

using namespace orlune;
using orlune::test::LoopbackDevice;
using Boxes = orlune::test::RecordedBoxes;

namespace {

constexpr int UNIT = 5;

struct Subject {
    std::unique_ptr<HostPanel> panel;
    HsoOutputBlock *block = nullptr;
};

Subject make_subject(const QString &module)
{
    Subject s;
    if (module == QLatin1String("2do")) {
        auto p = std::make_unique<Do2Panel>();
        s.block = p->hso_block();
        s.panel = std::move(p);
    } else if (module == QLatin1String("8do")) {
        auto p = std::make_unique<Do8Panel>();
        s.block = p->hso_block();
        s.panel = std::move(p);
    } else if (module == QLatin1String("pnp")) {
        auto p = std::make_unique<Dido4PnpPanel>();
        s.block = p->hso_block();
        s.panel = std::move(p);
    }
    return s;
}

// An enable click's write has gone out from the panel's worker and its
// outcome has come back to the window.
bool enable_written(HsoOutputBlock *block, const QString &channel)
{
    return QTest::qWaitFor([&] { return !block->enable_write_pending(channel); }, 8000);
}

// The button's face beside its caption, as drawn.
QColor face(QPushButton *btn)
{
    const QImage image = btn->grab().toImage();
    return image.pixelColor(6, image.height() / 2);
}

} // namespace

class TestHsoEnableLooks : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void enable_button_look_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<bool>("own_look");
        QTest::addColumn<bool>("outage_disables");  // else a click still tries the held client
        QTest::newRow("2do") << "2do" << "Y2" << false << false;
        QTest::newRow("8do") << "8do" << "Y6" << true << false;
        QTest::newRow("pnp") << "pnp" << "Y2" << true << true;
    }

    void enable_button_look()
    {
        QFETCH(QString, module);
        QFETCH(QString, channel);
        QFETCH(bool, own_look);
        QFETCH(bool, outage_disables);
        Boxes boxes;
        LoopbackDevice device(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(device.start());
        Subject s = make_subject(module);
        QVERIFY(s.panel && s.block);
        const HsoChannelEntry *entry = s.block->channel(channel);
        QVERIFY(entry);
        // The channel runs in mode 2 with its enable coil on.
        device.set_holding(entry->mode_addr, {2});
        device.set_holding(entry->freq_addr, {1000, 0});
        device.set_holding(entry->duty_addr, {500});
        device.set_coils(entry->enable_coil_addr, {true});
        ModbusClientPtr client = make_modbus_client(device.link(0.3));
        QVERIFY(client && client->connect());
        QPushButton *btn = s.block->enable_btns.value(channel);
        QVERIFY(btn);
        const QString built_style = btn->styleSheet();
        const QString built_text = btn->text();
        QCOMPARE(built_style.isEmpty(), !own_look);

        s.panel->attach_client(client, UNIT, QStringLiteral("tcp"), 100);
        QTRY_VERIFY_WITH_TIMEOUT(btn->isVisibleTo(s.panel.get()) && btn->isChecked(), 5000);
        const QString on_style = btn->styleSheet();
        QVERIFY(btn->text() != built_text);
        if (own_look)
            QVERIFY(!on_style.isEmpty() && on_style != built_style);
        else
            QVERIFY(on_style.isEmpty());
        const QColor on_face = face(btn);
        const QString on_text = btn->text();

        // Switched off by a click: the coil goes off, the off look returns.
        btn->click();
        QVERIFY(enable_written(s.block, channel));
        QCOMPARE(device.coils(entry->enable_coil_addr, 1).value(0), false);
        QVERIFY(!btn->isChecked());
        QCOMPARE(btn->styleSheet(), built_style);
        QCOMPARE(btn->text(), built_text);
        const QColor off_face = face(btn);
        if (own_look)
            QVERIFY(off_face != on_face);

        // On again from the module.
        device.set_coils(entry->enable_coil_addr, {true});
        QTRY_VERIFY_WITH_TIMEOUT(btn->isChecked(), 5000);
        QCOMPARE(btn->styleSheet(), on_style);
        QCOMPARE(face(btn), on_face);

        // The module falls silent. A button the outage disables keeps its
        // state and caption but pales, and stays apart from the off look;
        // one it leaves enabled keeps the live look.
        device.set_silent(true);
        QTRY_VERIFY_WITH_TIMEOUT(s.panel->comm_down(), 5000);
        QCOMPARE(btn->isEnabled(), !outage_disables);
        QVERIFY(btn->isChecked());
        QCOMPARE(btn->text(), on_text);
        QCOMPARE(btn->styleSheet(), on_style);
        if (own_look && outage_disables) {
            const QColor pale = face(btn);
            QVERIFY2(pale.lightness() > on_face.lightness(), qPrintable(pale.name()));
            QVERIFY2(pale != off_face, qPrintable(pale.name()));
        } else if (own_look) {
            QCOMPARE(face(btn), on_face);
        }
        // The module answers again: the next status enables it as it was.
        device.set_silent(false);
        QVERIFY(s.panel->refresh());
        QTRY_VERIFY_WITH_TIMEOUT(!s.panel->comm_down() && btn->isEnabled(), 5000);
        QCOMPARE(face(btn), on_face);

        // Detached: hidden, unchecked, off.
        s.panel->detach_client();
        QVERIFY(!btn->isVisibleTo(s.panel.get()));
        QVERIFY(!btn->isChecked());
        QCOMPARE(btn->styleSheet(), built_style);
        QCOMPARE(btn->text(), built_text);
        QVERIFY(boxes.seen.isEmpty());
        client->close();
    }

    // A settings Write that puts the channel into mode 2 shows its enable
    // button, but no read has told the coil since: the button shows no
    // state and takes no click (never "Off" over a coil that is on) until
    // a status read made after the write tells it, then the coil's state.
    void a_mode_2_write_leaves_the_enable_button_unknown_until_read_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("channel");
        QTest::newRow("2do") << "2do" << "Y2";
        QTest::newRow("8do") << "8do" << "Y6";
        QTest::newRow("pnp") << "pnp" << "Y1";
    }

    void a_mode_2_write_leaves_the_enable_button_unknown_until_read()
    {
        QFETCH(QString, module);
        QFETCH(QString, channel);
        Boxes boxes;
        LoopbackDevice device(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(device.start());
        Subject s = make_subject(module);
        QVERIFY(s.panel && s.block);
        const HsoChannelEntry *entry = s.block->channel(channel);
        QVERIFY(entry);
        // Mode 1, with the coil on from before: the button is not shown.
        device.set_holding(entry->mode_addr, {1});
        device.set_holding(entry->freq_addr, {1000, 0});
        device.set_holding(entry->duty_addr, {500});
        device.set_coils(entry->enable_coil_addr, {true});
        // Slow enough for the write's outcome to come before the next
        // status pass has read the coil.
        device.set_reply_delay_ms(120);
        ModbusClientPtr client = make_modbus_client(device.link(1.0));
        QVERIFY(client && client->connect());
        QPushButton *btn = s.block->enable_btns.value(channel);
        QVERIFY(btn);
        QLabel *mode_cell = s.block->value_labels.value(channel).value(HsoOutputBlock::key_mode());
        QVERIFY(mode_cell);
        s.panel->attach_client(client, UNIT, QStringLiteral("tcp"), 100);
        QTRY_COMPARE_WITH_TIMEOUT(mode_cell->text(), QStringLiteral("PWM"), 8000);
        QVERIFY(!btn->isVisibleTo(s.panel.get()));

        HsoConfigDialog *dlg = s.block->open_dialog(channel);
        QVERIFY(dlg);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way() && dlg->mode_combo->currentData().toInt() == 1, 8000);
        dlg->mode_combo->setCurrentIndex(dlg->mode_combo->findData(2));
        Q_EMIT dlg->mode_combo->activated(dlg->mode_combo->currentIndex());
        dlg->write_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 8000);
        QVERIFY2(dlg->last_status_ok(), qPrintable(dlg->_status_lbl->text()));
        QCOMPARE(device.holding(entry->mode_addr, 1).value(0), quint16(2));

        // Shown with the row's mode 2, its coil not told by any read yet.
        const QString coil = entry->enable_coil_text();
        QCOMPARE(mode_cell->text(), QStringLiteral("PWM + EN"));
        QVERIFY(btn->isVisibleTo(s.panel.get()));
        QVERIFY(s.block->enable_unknown(channel));
        QVERIFY(!btn->isEnabled());
        QVERIFY(!btn->isChecked());
        QCOMPARE(btn->text(), QStringLiteral("Enable (coil %1)").arg(coil));
        // The pass reads the coil after the write: on, as the module holds it.
        QTRY_VERIFY_WITH_TIMEOUT(btn->isChecked() && btn->isEnabled(), 8000);
        QCOMPARE(btn->text(), QStringLiteral("On (coil %1)").arg(coil));
        QVERIFY(!s.block->enable_unknown(channel));
        QVERIFY(boxes.seen.isEmpty());
        s.panel->detach_client();
        client->close();
    }

    // A click is a request of the panel's own, counted as every other. With
    // the link held and the polls stopped, a click the silent module does
    // not answer is one silence: a box says the module may have taken the
    // switch, and the button stays as clicked until a status read shows
    // what the module holds. The second in a row is the loss, told once. Once lost,
    // a third click sends nothing: it is refused in the words every box of
    // the panel gives for a lost link, or, where the loss disables the
    // button, it does not happen at all.
    void unanswered_clicks_are_counted_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<bool>("loss_disables");
        QTest::newRow("2do") << "2do" << "Y2" << false;
        QTest::newRow("8do") << "8do" << "Y6" << false;
        QTest::newRow("pnp") << "pnp" << "Y2" << true;
    }

    void unanswered_clicks_are_counted()
    {
        QFETCH(QString, module);
        QFETCH(QString, channel);
        QFETCH(bool, loss_disables);
        Boxes boxes;
        LoopbackDevice device(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(device.start());
        Subject s = make_subject(module);
        QVERIFY(s.panel && s.block);
        const HsoChannelEntry *entry = s.block->channel(channel);
        QVERIFY(entry);
        device.set_holding(entry->mode_addr, {2});
        device.set_holding(entry->freq_addr, {1000, 0});
        device.set_holding(entry->duty_addr, {500});
        device.set_coils(entry->enable_coil_addr, {true});
        std::atomic<int> coil_writes{0};
        device.set_request_hook([&coil_writes](int fc, int) {
            if (fc == 5)
                ++coil_writes;
        });
        ModbusClientPtr client = make_modbus_client(device.link(0.3));
        QVERIFY(client && client->connect());
        QPushButton *btn = s.block->enable_btns.value(channel);
        QVERIFY(btn);
        HostPanel *panel = s.panel.get();
        QSignalSpy lost(panel, &HostPanel::comm_lost);
        panel->attach_client(client, UNIT, QStringLiteral("tcp"), 100);
        QTRY_VERIFY_WITH_TIMEOUT(btn->isVisibleTo(panel) && btn->isChecked() && btn->isEnabled(), 5000);
        panel->stop_polling();
        QVERIFY(orlune::test::drain_worker(panel->worker()));
        QCoreApplication::processEvents();
        QVERIFY(!panel->comm_down());
        QCOMPARE(panel->silences(), 0);
        QVERIFY(boxes.seen.isEmpty());

        device.set_silent(true);
        const QString off_text = btn->text().replace(QStringLiteral("On"), QStringLiteral("Off"));
        btn->click();
        QVERIFY(enable_written(s.block, channel));
        QCOMPARE(coil_writes.load(), 1);
        QVERIFY(!btn->isChecked());
        QCOMPARE(btn->text(), off_text);
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].kind, BoxKind::Warning);
        QCOMPARE(boxes.seen[0].title, QStringLiteral("%1: enable failed").arg(channel));
        // It went out: the module may have switched, as every switch says.
        QVERIFY2(boxes.seen[0].text.startsWith(QStringLiteral("The module did not answer switching the enable coil of %1")
                                                   .arg(channel)) &&
                     boxes.seen[0].text.endsWith(QStringLiteral(" off, so it may have taken it. The button shows the "
                                                                "module's state from its next status read.")),
                 qPrintable(boxes.seen[0].text));
        QCOMPARE(panel->silences(), 1);
        QCOMPARE(lost.count(), 0);
        QVERIFY(!panel->comm_down());

        btn->click();
        QVERIFY(enable_written(s.block, channel));
        QCOMPARE(coil_writes.load(), 2);
        QVERIFY(btn->isChecked());
        QCOMPARE(boxes.seen.size(), 2);
        QCOMPARE(lost.count(), 1);
        QVERIFY(panel->link_lost());

        QCOMPARE(btn->isEnabled(), !loss_disables);
        btn->click();
        QVERIFY(enable_written(s.block, channel));
        QVERIFY(orlune::test::drain_worker(panel->worker()));
        QCoreApplication::processEvents();
        QCOMPARE(coil_writes.load(), 2);
        QVERIFY(btn->isChecked());
        QCOMPARE(boxes.seen.size(), loss_disables ? 2 : 3);
        if (!loss_disables)
            QCOMPARE(boxes.seen[2].text, orlune::test::lost_text(panel, false));
        QCOMPARE(lost.count(), 1);

        panel->detach_client();
        client->close();
    }

    // The box and the button read the click's one judgement: where the
    // module may have switched (no answer, or a link it dropped as the
    // write reached it), the box says the button shows the module's state
    // from its next status read, and the button stays as clicked until
    // then; a refusal switched nothing, and the button goes back.
    // An enable click, or a settings Write of the channel's dialog, made
    // while a status pass reads the channel (slow answers, so the pass goes
    // on well past the write and its read-back): once the click has
    // switched, or the dialog's Write has gone in, the row shows what was
    // written with every status pass that reaches it (and the dialog's
    // read-back), never the values the pass read before the write.
    void a_write_during_the_status_pass_stays_shown_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<bool>("settings");  // the dialog's Write, else an enable click
        QTest::newRow("8do enable") << "8do" << "Y5" << false;
        QTest::newRow("8do settings") << "8do" << "Y5" << true;
        QTest::newRow("pnp enable") << "pnp" << "Y1" << false;
        QTest::newRow("pnp settings") << "pnp" << "Y1" << true;
    }

    void a_write_during_the_status_pass_stays_shown()
    {
        QFETCH(QString, module);
        QFETCH(QString, channel);
        QFETCH(bool, settings);
        Boxes boxes;
        LoopbackDevice device(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(device.start());
        Subject s = make_subject(module);
        QVERIFY(s.panel && s.block);
        const HsoChannelEntry *entry = s.block->channel(channel);
        QVERIFY(entry);
        for (const HsoChannelEntry &ch : s.block->channels()) {
            device.set_holding(ch.mode_addr, {2});
            device.set_holding(ch.freq_addr, {1000, 0});
            device.set_holding(ch.duty_addr, {500});
            device.set_coils(ch.enable_coil_addr, {true});
        }
        ModbusClientPtr raw = make_modbus_client(device.link(2.0));
        QVERIFY(raw && raw->connect());
        // As the window hands it: every request numbered on the wire.
        auto client = std::make_shared<CountingModbusClient>(raw, [] { return 0; });
        s.panel->attach_client(client, UNIT, QStringLiteral("tcp"), 100);
        QPushButton *btn = s.block->enable_btns.value(channel);
        QVERIFY(btn);
        QLabel *freq = s.block->value_labels.value(channel).value(HsoOutputBlock::key_freq());
        QLabel *duty = s.block->value_labels.value(channel).value(HsoOutputBlock::key_duty());
        QVERIFY(freq && duty);
        QTRY_VERIFY_WITH_TIMEOUT(btn->isVisibleTo(s.panel.get()) && btn->isChecked(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(freq->text(), QStringLiteral("1000 Hz"), 5000);

        QPointer<HsoConfigDialog> dlg;
        if (settings) {
            dlg = s.block->open_dialog(channel);
            QVERIFY(dlg);
            QTRY_VERIFY_WITH_TIMEOUT(dlg->_status_lbl->text().startsWith(QStringLiteral("Read from the module")),
                                     5000);
            dlg->freq_edit->setText(QStringLiteral("3000"));
            dlg->duty_edit->setText(QStringLiteral("250"));
        }

        // Each status pass as it reaches the row (after the panel's own
        // handler), from the moment the write shows as done.
        QObject scope;
        bool watching = false;
        int passes = 0;
        QStringList wrong;
        const auto after_pass = [&] {
            if (!watching)
                return;
            ++passes;
            const bool as_written = settings ? freq->text() == QStringLiteral("3000 Hz") &&
                                                   duty->text() == QStringLiteral("25.0 %")
                                             : !btn->isChecked();
            if (!as_written)
                wrong << QStringLiteral("pass %1: %2, %3, %4")
                             .arg(passes)
                             .arg(freq->text(), duty->text(), btn->isChecked() ? "on" : "off");
        };
        if (auto *w = qobject_cast<Di4DoPnpWorker *>(s.panel->worker()))
            connect(w, &Di4DoPnpWorker::hso_status_ready, &scope, after_pass, Qt::QueuedConnection);
        else if (auto *o = qobject_cast<OutputModuleWorker *>(s.panel->worker()))
            connect(o, &OutputModuleWorker::hso_status_ready, &scope, after_pass, Qt::QueuedConnection);
        else
            QFAIL("a worker with high-speed outputs");

        device.set_reply_delay_ms(120);
        // Pressed as a pass reads the channel's mode, its first request.
        auto mode_reads = std::make_shared<std::atomic_int>(0);
        const int mode_addr = entry->mode_addr;
        device.set_request_count_hook([mode_reads, mode_addr](int fc, int address, int) {
            if (fc == 3 && address == mode_addr)
                mode_reads->fetch_add(1);
        });
        const int before = mode_reads->load();
        QTRY_VERIFY_WITH_TIMEOUT(mode_reads->load() > before, 8000);
        if (settings) {
            dlg->_write_clicked();
            QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 8000);
            QVERIFY2(dlg->_status_lbl->text().contains(QStringLiteral("written")), qPrintable(dlg->_status_lbl->text()));
            QCOMPARE(freq->text(), QStringLiteral("3000 Hz"));
            QCOMPARE(duty->text(), QStringLiteral("25.0 %"));
            watching = true;
            QTRY_VERIFY_WITH_TIMEOUT(dlg->_status_lbl->text().contains(QStringLiteral("read back")), 8000);
            QCOMPARE(freq->text(), QStringLiteral("3000 Hz"));
            QCOMPARE(duty->text(), QStringLiteral("25.0 %"));
        } else {
            btn->click();
            QVERIFY(enable_written(s.block, channel));
            QCOMPARE(device.coils(entry->enable_coil_addr, 1).value(0), false);
            QVERIFY(!btn->isChecked());
            watching = true;
        }
        const int seen_by_then = passes;
        QTRY_VERIFY_WITH_TIMEOUT(passes >= seen_by_then + 3, 20000);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("; "))));
        if (dlg)
            dlg->close();
        QVERIFY(boxes.seen.isEmpty());
        s.panel->detach_client();
        client->close();
    }

    void a_click_goes_back_only_where_nothing_switched_data()
    {
        QTest::addColumn<QString>("fault");  // silent, dropped, refused
        QTest::addColumn<QString>("starts");
        QTest::addColumn<bool>("may_have_switched");
        QTest::newRow("unanswered") << "silent" << "The module did not answer switching the enable coil of Y6" << true;
        QTest::newRow("link closed after the write went out")
            << "dropped" << "The link ended before the module answered switching the enable coil of Y6" << true;
        QTest::newRow("refused") << "refused" << "Switching the enable coil of Y6 (coil" << false;
    }
    void a_click_goes_back_only_where_nothing_switched()
    {
        QFETCH(QString, fault);
        QFETCH(QString, starts);
        QFETCH(bool, may_have_switched);
        Boxes boxes;
        LoopbackDevice device(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(device.start());
        Subject s = make_subject(QStringLiteral("8do"));
        QVERIFY(s.panel && s.block);
        const HsoChannelEntry *entry = s.block->channel(QStringLiteral("Y6"));
        QVERIFY(entry);
        device.set_holding(entry->mode_addr, {2});
        device.set_holding(entry->freq_addr, {1000, 0});
        device.set_holding(entry->duty_addr, {500});
        device.set_coils(entry->enable_coil_addr, {true});
        ModbusClientPtr client = make_modbus_client(device.link(0.3));
        QVERIFY(client && client->connect());
        QPushButton *btn = s.block->enable_btns.value(QStringLiteral("Y6"));
        QVERIFY(btn);
        HostPanel *panel = s.panel.get();
        panel->attach_client(client, UNIT, QStringLiteral("tcp"), 100);
        QTRY_VERIFY_WITH_TIMEOUT(btn->isVisibleTo(panel) && btn->isChecked() && btn->isEnabled(), 5000);
        panel->stop_polling();
        QVERIFY(orlune::test::drain_worker(panel->worker()));
        QCoreApplication::processEvents();
        const QString on_text = btn->text();
        const QString on_style = btn->styleSheet();

        if (fault == QLatin1String("silent"))
            device.set_silent(true);
        else if (fault == QLatin1String("dropped"))
            device.set_drop_on_request([](int fc, int) { return fc == 5; });
        else
            device.set_exception(4);
        btn->click();
        QVERIFY(enable_written(s.block, QStringLiteral("Y6")));
        QCOMPARE(boxes.seen.size(), 1);
        const QString text = boxes.seen[0].text;
        QVERIFY2(text.startsWith(starts), qPrintable(text));
        const QString next_read = QStringLiteral("The button shows the module's state from its next status read.");
        QCOMPARE(text.endsWith(QStringLiteral(", so it may have taken it. ") + next_read), may_have_switched);
        QCOMPARE(text.contains(next_read), may_have_switched);
        QCOMPARE(btn->isChecked(), !may_have_switched);
        if (may_have_switched) {
            QVERIFY(btn->text() != on_text);
        } else {
            QCOMPARE(btn->text(), on_text);
            QCOMPARE(btn->styleSheet(), on_style);
        }
        // Each fault struck before the module took the coil.
        QCOMPARE(device.coils(entry->enable_coil_addr, 1).value(0), true);
        device.set_silent(false);
        device.set_drop_on_request({});
        device.set_exception(0);
        panel->detach_client();
        client->close();
    }
};

QTEST_MAIN(TestHsoEnableLooks)
#include "test_hso_enable_looks.moc"
