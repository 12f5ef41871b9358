// The 8DO panel end to end against a loopback device that answers like the
// module: coils 0-7, delays 400-407/450-457, high-speed outputs Y5-Y7
// (modes 500-502, frequencies 510-515 low word first, duties 530-532,
// enable coils 500-502) and the communication block at 100-106.

#include "link_texts.h"
#include "hso_access_wait.h"
#include "loopback_device.h"
#include "recorded_boxes.h"
#include "window_fixture.h"

#include "base/constants.h"
#include "panels/common/class_com_mgr.h"
#include "panels/common/high_speed_output_dialogs.h"
#include "panels/common/pwm_chart.h"
#include "panels/common/read_fields.h"
#include "panels/digital/panel_8do.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <mutex>

using orlune::test::lost_text;
using namespace orlune;
using orlune::test::LoopbackDevice;
using Boxes = orlune::test::RecordedBoxes;
using Request = QPair<int, int>;

namespace {

constexpr int UNIT = 3;
constexpr int FC1 = 1, FC3 = 3, FC5 = 5, FC6 = 6, FC15 = 15;

void load_8do(LoopbackDevice &d)
{
    d.write_identification(QStringLiteral("8DO test module"), do8::MODULE_UID, 1, 2, 3);
    d.set_coils(0, {true, false, true, false, false, false, false, true});
    d.set_holding(500, {1, 2, 0});
    d.set_holding(510, {1000, 0, 1, 2, 50, 0});
    d.set_holding(530, {500, 5, 1000});
    d.set_coils(500, {false, true, false});
    QVector<quint16> on, off;
    for (int i = 0; i < 8; ++i) {
        on.append(quint16(100 + i));
        off.append(quint16(200 + i));
    }
    d.set_holding(400, on);
    d.set_holding(450, off);
    d.set_holding(100, {UNIT, 9, 0, 0, 10, 20, 1});
}

struct Rig {
    std::mutex mutex;
    QList<Request> requests;
    LoopbackDevice device{LoopbackDevice::Framing::Tcp, UNIT};
    ModbusClientPtr client;
    Do8Panel panel;

    ~Rig()
    {
        panel.detach_client();
        if (client)
            client->close();
    }
    bool open(int poll_ms = 60000)
    {
        if (!device.start())
            return false;
        load_8do(device);
        device.set_request_hook([this](int fc, int addr) {
            std::lock_guard<std::mutex> lock(mutex);
            requests.append({fc, addr});
        });
        client = make_modbus_client(device.link(0.3));
        if (!client || !client->connect())
            return false;
        panel.attach_client(client, UNIT, QStringLiteral("tcp"), poll_ms);
        return true;
    }
    QList<Request> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        QList<Request> r = requests;
        requests.clear();
        return r;
    }
    int count(int fc)
    {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const Request &r : requests)
            n += r.first == fc;
        return n;
    }
    QString value(const char *channel, const char *key) const
    {
        return panel._hso_value_labels.value(QLatin1String(channel)).value(QLatin1String(key))->text();
    }
    bool online()
    {
        return QTest::qWaitFor([this] { return value("Y7", "duty") != hso::missing_value(); }, 3000) &&
               QTest::qWaitFor([this] { return panel.relay_delay_config.value(7) == ChannelDelay{107, 207}; }, 3000);
    }
};

QList<bool> checked(const Do8Panel &p)
{
    QList<bool> out;
    for (const QPushButton *b : p.buttons)
        out.append(b->isChecked());
    return out;
}

} // namespace

class TestPanel8do : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void attach_polls_the_outputs_and_y5_to_y7_and_reads_the_delays()
    {
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QVERIFY(rig.online());
        QList<Request> expected{{FC1, 0}};
        for (int k = 0; k < 3; ++k) {
            expected += {{FC3, 500 + k}, {FC3, 510 + 2 * k}, {FC3, 530 + k}};
            if (k == 1)
                expected.append({FC1, 501});  // only Y6 is in mode 2
        }
        expected += {{FC3, 400}, {FC3, 450}};
        QCOMPARE(rig.take(), expected);
        QCOMPARE(checked(rig.panel), (QList<bool>{true, false, true, false, false, false, false, true}));
        QCOMPARE(rig.panel.active_label->text(), QStringLiteral("Outputs on: 3 / 8"));
        QCOMPARE(rig.value("Y5", "freq"), QStringLiteral("1000 Hz"));
        QCOMPARE(rig.value("Y6", "freq"), QStringLiteral("131073 Hz"));
        QCOMPARE(rig.value("Y6", "duty"), QStringLiteral("0.5 %"));
        QCOMPARE(rig.value("Y7", "duty"), QStringLiteral("100.0 %"));
        QCOMPARE(rig.value("Y6", "mode"), QStringLiteral("PWM + EN"));
        QVERIFY(!rig.panel.hso_enable_btns["Y5"]->isVisibleTo(&rig.panel));
        QVERIFY(rig.panel.hso_enable_btns["Y6"]->isVisibleTo(&rig.panel));
        QVERIFY(rig.panel.hso_enable_btns["Y6"]->isChecked());
        QVERIFY(rig.panel.hso_enable_btns["Y6"]->text().contains(QStringLiteral("502")));
        QVERIFY(!rig.panel.timing_label->text().contains(QStringLiteral("--")));

        // Y6's enable button writes coil 501 and nothing else.
        rig.panel.hso_enable_btns["Y6"]->click();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.panel.hso_block()->enable_write_pending(QStringLiteral("Y6")), 8000);
        QCOMPARE(rig.take(), (QList<Request>{{FC5, 501}}));
        QCOMPARE(rig.device.coils(501, 1).value(0), false);
        QVERIFY(boxes.seen.isEmpty());
    }

    void outputs_switch_singly_and_together_with_read_back_data()
    {
        QTest::addColumn<int>("index");  // -1: all on, -2: all off
        QTest::addColumn<QList<Request>>("expected");
        QTest::addColumn<int>("on_count");
        QTest::newRow("output 2 on") << 1 << QList<Request>{{FC5, 1}, {FC1, 0}} << 4;
        QTest::newRow("output 8 off") << 7 << QList<Request>{{FC5, 7}, {FC1, 0}} << 2;
        QTest::newRow("all on") << -1 << QList<Request>{{FC15, 0}, {FC1, 0}} << 8;
        QTest::newRow("all off") << -2 << QList<Request>{{FC15, 0}, {FC1, 0}} << 0;
    }

    void outputs_switch_singly_and_together_with_read_back()
    {
        QFETCH(int, index);
        QFETCH(QList<Request>, expected);
        QFETCH(int, on_count);
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QVERIFY(rig.online());
        rig.take();
        if (index >= 0)
            rig.panel.buttons[index]->click();
        else
            (index == -1 ? rig.panel.all_on_btn : rig.panel.all_off_btn)->click();
        QTRY_VERIFY_WITH_TIMEOUT(rig.count(FC1) == 1, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.panel.active_label->text(), QStringLiteral("Outputs on: %1 / 8").arg(on_count), 3000);
        QCOMPARE(rig.take(), expected);
        QCOMPARE(int(rig.device.coils(0, 8).count(true)), on_count);
    }

    void a_channel_dialog_reads_writes_and_reads_back()
    {
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QVERIFY(rig.online());
        rig.take();
        rig.panel.hso_config_btns["Y5"]->click();
        QPointer<HsoConfigDialog> dlg = rig.panel.hso_dialog(QStringLiteral("Y5"));
        QVERIFY(dlg);
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way() && !dlg->_status_lbl->text().isEmpty(), 3000);
        QCOMPARE(rig.take(), (QList<Request>{{FC3, 500}, {FC3, 510}, {FC3, 530}}));
        QCOMPARE(dlg->freq_edit->text(), QStringLiteral("1000"));
        QCOMPARE(dlg->mode_combo->currentData().toInt(), 1);
        dlg->freq_edit->setText(QStringLiteral("20000"));
        dlg->duty_edit->setText(QStringLiteral("250"));
        dlg->write_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 8000);
        QVERIFY2(dlg->last_status_ok(), qPrintable(dlg->_status_lbl->text()));
        QCOMPARE(rig.take(), (QList<Request>{{FC6, 500}, {FC6, 510}, {FC6, 511}, {FC6, 530}}));
        QCOMPARE(rig.device.holding(510, 2), (QVector<quint16>{20000, 0}));
        QTRY_VERIFY_WITH_TIMEOUT(rig.count(FC3) == 3 && !dlg->access_under_way(), 2000);  // read back
        QVERIFY2(dlg->_status_lbl->text().endsWith(QStringLiteral("; read back.")), qPrintable(dlg->_status_lbl->text()));

        // Written, then closed before its read-back: the read-back goes out
        // all the same, with the dialog closed, and gives its fields what the
        // module holds. The showing after it reads anew and claims no write.
        rig.take();
        dlg->duty_edit->setText(QStringLiteral("260"));
        dlg->write_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 8000);
        QVERIFY2(dlg->last_status_ok(), qPrintable(dlg->_status_lbl->text()));
        rig.take();
        rig.device.set_holding(530, {265});
        dlg->close();
        QTRY_VERIFY_WITH_TIMEOUT(rig.count(FC3) == 3 && !dlg->access_under_way(), 3000);
        QCOMPARE(rig.take(), (QList<Request>{{FC3, 500}, {FC3, 510}, {FC3, 530}}));
        QVERIFY(!dlg->isVisible());
        QCOMPARE(dlg->duty_edit->text(), QStringLiteral("265"));
        rig.panel.hso_config_btns["Y5"]->click();
        QCOMPARE(rig.panel.hso_dialog(QStringLiteral("Y5")), dlg.data());
        QVERIFY(dlg->_status_lbl->text().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(rig.count(FC3) == 3 && !dlg->access_under_way(), 2000);  // the new showing's read
        QCOMPARE(dlg->_status_lbl->text(), QStringLiteral("Read from the module."));

        // Written, closed and opened again before the read-back is due: the
        // read-back still goes out, as a plain read of this showing, which
        // wrote nothing.
        rig.take();
        dlg->duty_edit->setText(QStringLiteral("270"));
        dlg->write_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 8000);
        QVERIFY2(dlg->last_status_ok(), qPrintable(dlg->_status_lbl->text()));
        dlg->close();
        rig.panel.hso_config_btns["Y5"]->click();
        // The showing's read, then the read-back.
        QTRY_VERIFY_WITH_TIMEOUT(rig.count(FC3) == 6 && !dlg->access_under_way(), 3000);
        QCOMPARE(dlg->_status_lbl->text(), QStringLiteral("Read from the module."));
        QCOMPARE(dlg->duty_edit->text(), QStringLiteral("270"));
        rig.take();

        // Each channel keeps its own dialog; a detach closes and drops them all.
        rig.panel.hso_config_btns["Y7"]->click();
        QVERIFY(rig.panel.hso_dialog(QStringLiteral("Y7")) && rig.panel.hso_dialog(QStringLiteral("Y7")) != dlg);
        rig.panel.hso_config_btns["Y5"]->click();
        QCOMPARE(rig.panel.hso_dialog(QStringLiteral("Y5")), dlg.data());
        rig.panel.detach_client();
        QVERIFY(!rig.panel.hso_dialog(QStringLiteral("Y5")) && !rig.panel.hso_dialog(QStringLiteral("Y7")));
        QTRY_VERIFY(!dlg);
        QVERIFY(boxes.seen.isEmpty());
        // Unknown channel names are answered, not thrown.
        const auto unknown = orlune::test::await_hso([&](QObject *to, HsoDialogHost::Done done) {
            rig.panel.read_hso_config(QStringLiteral("Y9"), to, done);
        });
        QVERIFY(unknown && !unknown->result.ok());
    }

    // A settings Write that did not go through stays told on the dialog's
    // line until another message takes it, whether the module refused a
    // register of it or left one unanswered (it may have taken it): no
    // clear is due for it, and a Read that answers afterwards leaves it.
    // Closed, the dialog tells it in one box. A good Write's words clear
    // after their time.
    void a_failed_settings_write_stays_told_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("said");
        QTest::newRow("refused") << "refused" << "was refused: Modbus exception 4";
        QTest::newRow("unanswered") << "silent" << "so it may have taken it";
    }
    void a_failed_settings_write_stays_told()
    {
        QFETCH(QString, fault);
        QFETCH(QString, said);
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QVERIFY(rig.online());
        rig.panel.hso_config_btns["Y5"]->click();
        QPointer<HsoConfigDialog> dlg = rig.panel.hso_dialog(QStringLiteral("Y5"));
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->_status_lbl->text(), QStringLiteral("Read from the module."), 3000);
        const auto clear_due = [&] {
            const QList<QTimer *> timers = dlg->_status_lbl->findChildren<QTimer *>(QStringLiteral("timed_status_clear"));
            return std::any_of(timers.cbegin(), timers.cend(), [](const QTimer *t) { return t->isActive(); });
        };
        QVERIFY(clear_due());
        // The frequency's low word (HR 510) fails; the mode goes in before it.
        LoopbackDevice *device = &rig.device;
        if (fault == QLatin1String("refused"))
            rig.device.set_refusal([](int fc, int address) { return fc == FC6 && address == 510 ? 4 : 0; });
        else
            rig.device.set_request_count_hook(
                [device](int fc, int address, int) { device->set_silent(fc == FC6 && address == 510); });
        dlg->freq_edit->setText(QStringLiteral("2000"));
        dlg->write_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 8000);
        const QString told = dlg->_status_lbl->text();
        QVERIFY2(told.contains(said) && told.contains(QStringLiteral("went in before it")), qPrintable(told));
        QVERIFY(!dlg->last_status_ok());
        QVERIFY2(!clear_due(), "no clear empties a write's failure");

        // A Read the module answers: the write stays told.
        rig.device.set_refusal({});
        rig.device.set_request_count_hook({});
        rig.device.set_silent(false);
        dlg->read_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 8000);
        QCOMPARE(dlg->freq_edit->text(), QStringLiteral("1000"));
        QVERIFY2(dlg->_status_lbl->text().contains(said), qPrintable(dlg->_status_lbl->text()));
        QVERIFY(!clear_due());
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(u'\n')));

        // Closed while it tells the write: one box tells it.
        dlg->reject();
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen[0].title, QStringLiteral("Write failed"));
        QVERIFY2(boxes.seen[0].text.contains(said), qPrintable(boxes.seen[0].text));

        // Shown again, a good Write: its words clear after their time.
        rig.panel.hso_config_btns["Y5"]->click();
        QCOMPARE(rig.panel.hso_dialog(QStringLiteral("Y5")), dlg.data());
        QTRY_COMPARE_WITH_TIMEOUT(dlg->_status_lbl->text(), QStringLiteral("Read from the module."), 3000);
        dlg->freq_edit->setText(QStringLiteral("2000"));
        dlg->write_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 8000);
        QVERIFY2(dlg->last_status_ok(), qPrintable(dlg->_status_lbl->text()));
        QVERIFY(clear_due());
        dlg->reject();
        QCOMPARE(boxes.seen.size(), 1);
    }

    // Without a client while the link counts as lost (the host is taking
    // it anew), the channel dialog's Read and Write and an enable button say
    // so in the words every dialog uses, and send nothing; a panel that
    // holds no module at all says that there is none.
    void without_a_client_a_lost_link_is_told_in_the_shared_words()
    {
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QVERIFY(rig.online());
        rig.panel.hso_config_btns["Y5"]->click();
        QPointer<HsoConfigDialog> dlg = rig.panel.hso_dialog(QStringLiteral("Y5"));
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->_status_lbl->text(), QStringLiteral("Read from the module."), 3000);
        // The link goes; the dialog's Read meets no link, the panel's loss.
        rig.client->close();
        dlg->read_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 8000);
        QVERIFY(rig.panel.link_lost());
        rig.panel.end_attachment(AttachmentEnd::LinkRefreshed);
        rig.panel.forget_client();
        QVERIFY(!rig.panel.client);
        rig.take();

        dlg->_status_lbl->clear();
        dlg->read_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 8000);
        QCOMPARE(dlg->_status_lbl->text(), lost_text(dlg, true));
        dlg->_status_lbl->clear();
        dlg->write_btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 8000);
        QCOMPARE(dlg->_status_lbl->text(), lost_text(dlg, true));
        const auto enable_of = [&] {
            return orlune::test::hso_error(orlune::test::await_hso([&](QObject *to, HsoDialogHost::Done done) {
                rig.panel.write_hso_enable(QStringLiteral("Y6"), false, to, done);
            }));
        };
        QCOMPARE(enable_of(), lost_text(&rig.panel, false));
        QCOMPARE(rig.take(), QList<Request>{});

        rig.panel.detach_client();
        QVERIFY(!rig.panel.link_lost());
        QCOMPARE(orlune::test::hso_error(orlune::test::await_hso([&](QObject *to, HsoDialogHost::Done done) {
                     rig.panel.read_hso_config(QStringLiteral("Y5"), to, done);
                 })),
                 link_state_words(LinkState::NoLink).text);
        QCOMPARE(enable_of(), link_state_words(LinkState::NoLink).text);
        QVERIFY(boxes.seen.isEmpty());
    }

    // The channel dialog shows what the module gave and nothing else: before
    // a read, after a failed one, and for a mode its list does not offer,
    // the fields are not known and Write names the first of them and sends
    // nothing; what the user set survives a failed read and goes out as set.
    void the_channel_dialog_writes_only_what_was_read_or_set()
    {
        struct Host : HsoDialogHost {
            HsoConfigResult next;
            QList<QList<qint64>> writes;
            void read_hso_config(const QString &, bool, QObject *, Done done) override { done({next, {}, false}); }
            void write_hso_config(const QString &, qint64 mode, qint64 freq, qint64 duty, QObject *,
                                  Done done) override
            {
                writes.append({mode, freq, duty});
                done({});
            }
        } host;
        HsoDialogSetup setup;
        setup.channel_name = QStringLiteral("Y5");
        HsoConfigDialog dlg(nullptr, &host, setup);
        QCOMPARE(dlg.mode_combo->currentIndex(), -1);
        QVERIFY(dlg.freq_edit->text().isEmpty() && dlg.duty_edit->text().isEmpty());
        QVERIFY(dlg.chart->isHidden());  // no preview of values nobody gave
        dlg._write_clicked();
        QVERIFY2(dlg._status_lbl->text().contains(QStringLiteral("the mode of Y5")), qPrintable(dlg._status_lbl->text()));

        host.next.config = {7, 1000, 500};
        dlg._read_once();
        QCOMPARE(dlg.mode_combo->currentIndex(), -1);  // mode 7 is none of the entries
        QCOMPARE(dlg.freq_edit->text(), QStringLiteral("1000"));
        QVERIFY(!dlg.chart->isHidden());
        QVERIFY(!dlg.last_status_ok());
        dlg._write_clicked();
        QVERIFY(dlg._status_lbl->text().contains(QStringLiteral("the mode of Y5")));

        dlg.mode_combo->setCurrentIndex(dlg.mode_combo->findData(1));
        Q_EMIT dlg.mode_combo->activated(dlg.mode_combo->currentIndex());
        // A later read that fails: everything keeps what it showed, the
        // read values as read, the chosen mode as chosen.
        host.next.error = QStringLiteral("Reading the frequency of Y5 failed");
        dlg._read_once();
        QCOMPARE(dlg._status_lbl->text(), host.next.error);
        QCOMPARE(dlg.mode_combo->currentData().toInt(), 1);
        QCOMPARE(dlg.freq_edit->text(), QStringLiteral("1000"));
        QCOMPARE(dlg.duty_edit->text(), QStringLiteral("500"));
        QVERIFY(!dlg.chart->isHidden());
        QCOMPARE(dlg.chart->freq_hz(), 1000.0);
        dlg._write_clicked();
        QCOMPARE(host.writes, (QList<QList<qint64>>{{1, 1000, 500}}));

        for (const auto &[edit, text] : {std::pair{dlg.freq_edit, "2000"}, std::pair{dlg.duty_edit, "300"}}) {
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, QLatin1String(text));
        }
        QVERIFY(!dlg.chart->isHidden());
        QCOMPARE(dlg.chart->freq_hz(), 2000.0);
        dlg._write_clicked();
        QCOMPARE(host.writes.last(), (QList<qint64>{1, 2000, 300}));
    }

    void delays_use_the_eight_register_pairs()
    {
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QVERIFY(rig.online());
        rig.panel.relay_delay_btn->click();
        QVERIFY(rig.panel._relay_delay_dialog());
        QList<ChannelDelay> list;
        for (int i = 0; i < 8; ++i)
            list.append({10 + i, 20 + i});
        rig.take();
        rig.panel.request_alarm_delay_write(list);
        QTRY_COMPARE_WITH_TIMEOUT(rig.panel.relay_delay_config, list, 6000);
        QList<int> written;
        for (const Request &r : rig.take())
            if (r.first == FC6)
                written.append(r.second);
        QCOMPARE(written, (QList<int>{400, 450, 401, 451, 402, 452, 403, 453, 404, 454, 405, 455, 406, 456, 407, 457}));
        // A value that does not fit at output 8: nothing at all is written.
        list[7].off_delay = 65536;
        rig.panel.request_alarm_delay_write(list);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 3000);
        QVERIFY2(boxes.seen[0].text.contains(QStringLiteral("output 8")), qPrintable(boxes.seen[0].text));
        QCOMPARE(rig.count(FC6), 0);
    }

    void results_queued_before_a_detach_change_nothing_and_refresh_reconnects()
    {
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QVERIFY(rig.online());
        rig.device.set_reply_delay_ms(200);
        rig.panel.refresh();
        QTest::qWait(50);
        rig.panel.detach_client();
        QTest::qWait(1500);
        QCOMPARE(checked(rig.panel), QList<bool>(8, false));
        QVERIFY(!rig.panel.buttons[0]->isEnabled());
        QCOMPARE(rig.value("Y5", "freq"), hso::missing_value());
        QVERIFY(!rig.panel.hso_enable_btns["Y6"]->isVisibleTo(&rig.panel));
        rig.device.set_reply_delay_ms(0);

        // After a close the next attach gets a live worker; a silent module
        // takes it down, the host's refresh brings it back.
        rig.panel.close();
        QVERIFY(!rig.panel.worker_thread());
        rig.panel.attach_client(rig.client, UNIT, QStringLiteral("tcp"), 50);
        QVERIFY(rig.online());
        QSignalSpy lost(&rig.panel, &HostPanel::comm_lost);
        rig.device.set_silent(true);
        QTRY_VERIFY_WITH_TIMEOUT(lost.count() >= 1, 3000);
        QVERIFY(!rig.panel.is_polling());
        QVERIFY(!rig.panel.buttons[0]->isEnabled());
        rig.device.set_silent(false);
        QSignalSpy ok(&rig.panel, &HostPanel::comm_ok);
        QVERIFY(rig.panel.refresh());
        QTRY_VERIFY_WITH_TIMEOUT(ok.count() >= 1, 3000);
        QVERIFY(rig.panel.buttons[0]->isEnabled());
        QVERIFY(rig.panel.is_polling());
        QVERIFY(boxes.seen.isEmpty());
    }

    void a_slow_link_never_gets_a_tick_queued_behind_an_unfinished_one()
    {
        Boxes boxes;
        Rig rig;
        QVERIFY(rig.open());
        QVERIFY(rig.online());
        // One tick is a coil poll and 9-10 status reads: well over the interval.
        rig.device.set_reply_delay_ms(20);
        int polls = 0;
        connect(&rig.panel, &PanelStatusBase::_sig_poll, this, [&] { ++polls; });
        rig.take();
        rig.panel.timer->start(10);
        QTest::qWait(1500);
        rig.panel.timer->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.panel.poll_in_flight(), 3000);
        int ticks = 0;
        for (const Request &r : rig.take())
            ticks += r == Request(FC1, 0);
        QVERIFY2(polls == ticks, qPrintable(QStringLiteral("%1 polls, %2 coil reads").arg(polls).arg(ticks)));
        QVERIFY2(ticks < 20, qPrintable(QString::number(ticks)));
        QVERIFY(boxes.seen.isEmpty());
    }

    void scan_opens_the_panel_and_the_settings_dialog_shows_the_watchdog()
    {
        Boxes boxes;
        orlune::test::ConnectedWindow c(UNIT);
        QVERIFY(c.open(load_8do));
        auto *panel = c.scan_as<Do8Panel>();
        QVERIFY(panel);
        QTRY_COMPARE_WITH_TIMEOUT(checked(*panel), (QList<bool>{true, false, true, false, false, false, false, true}),
                                  3000);
        panel->baudpar_btn->click();
        BaudParityDialog *dlg = panel->_baud_parity_dialog();
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->watchdog_interval_edit->text(), QStringLiteral("20"), 3000);
        QVERIFY(dlg->watchdog_widget->isVisibleTo(dlg));
        dlg->reject();
        QTRY_VERIFY_WITH_TIMEOUT(panel->is_polling(), 2000);
        QVERIFY(boxes.seen.isEmpty());
    }

    // In a window of the default size and in the program's font, the
    // high-speed cells have their own sizes (name 65, mode 95-110,
    // frequency from 85, duty from 75, enable from 125) and every value
    // and enable caption shows whole in them, the longest mode word and a
    // six-digit frequency included.
    void high_speed_values_fit_their_cells_at_the_default_size()
    {
        const QFont was = QApplication::font();
        QApplication::setFont(QFont(base_font_family(), 10));
        const auto restore = qScopeGuard([was] { QApplication::setFont(was); });
        orlune::test::ConnectedWindow c(UNIT);
        QVERIFY(c.open(load_8do));
        auto *panel = c.scan_shown_at<Do8Panel>(1300);
        QVERIFY(panel);
        for (const auto &row : std::as_const(panel->_hso_value_labels)) {
            QCOMPARE(row.value(QStringLiteral("mode"))->minimumWidth(), 95);
            QCOMPARE(row.value(QStringLiteral("mode"))->maximumWidth(), 110);
            QCOMPARE(row.value(QStringLiteral("freq"))->minimumWidth(), 85);
            QCOMPARE(row.value(QStringLiteral("duty"))->minimumWidth(), 75);
        }
        for (QPushButton *b : std::as_const(panel->hso_enable_btns))
            QCOMPARE(b->minimumWidth(), 125);
        QTRY_COMPARE_WITH_TIMEOUT(panel->_hso_value_labels["Y6"][QStringLiteral("mode")]->text(),
                                  QStringLiteral("PWM + EN"), 3000);
        QTest::qWait(50);
        for (const auto &row : std::as_const(panel->_hso_value_labels))
            for (QLabel *l : row) {
                // The cells' style makes the text bold; it is clipped at the padding.
                QFont bold = l->font();
                bold.setBold(true);
                const int needed = QFontMetrics(bold).horizontalAdvance(l->text());
                const int room = l->contentsRect().width();
                QVERIFY2(room >= needed, qPrintable(QStringLiteral("%1: %2 < %3").arg(l->text()).arg(room).arg(needed)));
            }
        QPushButton *enable = panel->hso_enable_btns["Y6"];
        QVERIFY(enable->isVisible());
        QVERIFY2(enable->width() >= enable->sizeHint().width(), qPrintable(enable->text()));
    }
};

QTEST_MAIN(TestPanel8do)
#include "test_panel_8do.moc"
