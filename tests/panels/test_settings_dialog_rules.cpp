// The shared settings-dialog and attach rules of the module panels, as one
// table across the modules, against a loopback module: what a settings read
// shows and which box it raises for each kind of reply, how the address
// read-back goes on after a refusal and declares the loss at its second
// time-out, that it never waits behind a worker's silent request and sends
// nothing once two silences stand on the wire, what opening and closing
// the dialog do to the details timer, what closing resumes, and that
// attaching an attached panel detaches it first.

#include "link_texts.h"
#include "support/loopback_device.h"
#include "support/recorded_boxes.h"
#include "support/worker_drain.h"

#include "app/counting_modbus_client.h"
#include "core/message_box.h"
#include "panels/common/class_com_mgr.h"
#include "app/module_registry.h"
#include "panels/common/digital_input_panel.h"
#include "modbus/link_description.h"
#include "panels/analog_out/panel_2ao.h"
#include "panels/common/panel_common.h"
#include "panels/common/read_fields.h"
#include "panels/digital/panel_2di.h"
#include "panels/digital/panel_2do.h"
#include "panels/digital/panel_48di.h"
#include "panels/digital/panel_4di4do.h"
#include "panels/digital/panel_8di.h"
#include "panels/digital/panel_8do.h"
#include "panels/loadcell/panel_1ld.h"
#include "panels/sensor/panel_qor_vek1.h"
#include "panels/sensor/panel_qor_vek1_dialogs.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

using namespace orlune;
using namespace orlune::test;

namespace {

constexpr int UNIT = 3;
// address 3, baud 115200, frame 8O1, mode 1, poll 250, watchdog 1500 ms, action 1
const QVector<quint16> FIRST{3, 13, 2, 1, 250, 1500, 1};
// what the module holds when the dialog reads again
const QVector<quint16> SECOND{5, 10, 1, 0, 300, 2000, 0};

enum Reply { Full, Short2, Short3, Short4, Timeout, LinkFailure, Refused, WrongCount, OtherTransaction };

// The registry's panel of a module, as the host makes it (hardware variant
// where the uid has several).
PanelStatusBase *make_panel(int uid, int hw = -1)
{
    const ModuleRegistryEntry *e = first_entry_with_uid(uid);
    if (!e)
        return nullptr;
    const ModuleRegistryEntry &v = hw >= 0 ? resolve_module_variant(*e, hw) : *e;
    return qobject_cast<PanelStatusBase *>(v.factory(nullptr));
}

// Counts the panel's own detach, so a test sees that an attach ran it.
template <class P>
class Counted : public P {
public:
    Counted() : P(nullptr) {}
    int detaches = 0;
    void detach_client() override
    {
        ++detaches;
        P::detach_client();
    }
};

// The host that holds the link a dialog writes over.
struct LinkHost : HostServices {
    ModbusClientPtr link;
    ModbusClientPtr client() const override { return link; }
    int unit_id() const override { return UNIT; }
    void disconnect_client() override {}
    void open_connection_setup() override {}
    void launch_slave_simulator() override {}
};

// The dialog's requests go out on the panel's worker: their outcome has
// come once it names none under way.
bool idle(const BaudParityDialog *dlg, int timeout_ms = 8000)
{
    return QTest::qWaitFor([dlg] { return !dlg->request_under_way(); }, timeout_ms);
}

} // namespace

class TestSettingsDialogRules : public QObject {
    Q_OBJECT

    std::unique_ptr<LoopbackDevice> device;
    ModbusClientPtr client;

    ModbusClientPtr new_client(LoopbackDevice &d)
    {
        ModbusClientPtr c = make_modbus_client(d.link(0.3));
        return c && c->connect() ? c : nullptr;
    }

private Q_SLOTS:
    void init()
    {
        device = std::make_unique<LoopbackDevice>(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(device->start());
        device->set_holding(100, FIRST);
        client = new_client(*device);
        QVERIFY(client);
    }
    void cleanup()
    {
        if (client)
            client->close();
        client.reset();
        device.reset();
    }

    // module x reply -> address field, baud choice, device mode, poll and
    // watchdog fields, read-failure boxes and the dialog's line, after a
    // full read. A failed read takes away the address only (where the
    // module's rule says so): the choices and fields keep what the full read
    // gave. A short reply shows the words it carried, and the fields of the
    // words it did not carry keep what the full read gave (where a module
    // takes a short reply as failed, it is a failed read). Whatever the
    // read brought short of the whole block is named on the line, also on
    // a module that raises no box for it; a full read leaves the line empty.
    void settings_read_follows_the_module_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<int>("hw");
        QTest::addColumn<int>("reply");
        QTest::addColumn<QString>("address");  // after the second read
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("mode");         // device mode entry's code, -1 none
        QTest::addColumn<QString>("poll");     // master poll field; "-" where the module has none
        QTest::addColumn<QString>("watchdog"); // watchdog interval field; "-" where the module has none
        QTest::addColumn<int>("boxes");
        QTest::addColumn<QString>("line");     // what the line holds; empty: the line is empty

        struct Module {
            const char *name;
            int uid, hw;
            bool poll;          // reads device mode and master poll interval
            bool master;        // offers master mode (else only normal mode is an entry)
            bool watchdog;      // reads the output watchdog
            bool defaults;      // a 3- or 4-word reply shows what came
            bool refusal_box;   // an exception reply warns
            bool keeps;         // a failed read leaves the address as it was
        };
        const Module modules[] = {
            {"2DI", 14, -1, false, false, false, true, true, false},
            {"4AI 4-20 mA", 9, -1, false, false, false, true, true, false},
            {"24DO", 4, -1, false, false, false, true, true, false},
            {"universal I/O", 18, -1, false, false, false, true, true, false},
            {"4AO", 23, -1, true, true, true, true, true, false},
            {"300 mA", 25, -1, true, false, true, true, true, false},
            {"8DO", 8, -1, true, false, true, true, true, false},
            {"2DO", 15, -1, true, false, true, true, false, true},
            {"2AO", 11, -1, true, true, true, true, true, false},
            {"8AI 4-20 mA", 19, -1, true, true, false, false, true, false},
            {"2AI V/I", 20, -1, true, true, false, false, true, false},
            {"8AI V/I", 24, -1, true, false, false, false, true, false},
            {"Qor 4AI 4-20 mA", 26, -1, true, true, false, false, true, false},
            {"Qor 4AI 0-10 V", 27, -1, true, true, false, false, true, false},
            {"load cell", 22, -1, true, false, false, false, false, false},
            {"sensor", 13, -1, false, false, false, true, false, false},
            {"gateway hw2", 12, 2, false, false, false, true, false, false},
        };
        for (const Module &m : modules) {
            // The entry a mode code shows: a module without master mode has
            // no entry for code 1.
            const auto mode = [&m](int code) { return m.poll && (m.master || code == 0) ? code : -1; };
            const auto poll = [&m](const char *text) { return m.poll ? QString::fromLatin1(text) : QStringLiteral("-"); };
            const auto wd = [&m](const char *text) {
                return m.watchdog ? QString::fromLatin1(text) : QStringLiteral("-");
            };
            const QString failed_address = m.keeps ? QStringLiteral("3") : QString();
            // The block the module's panel reads, as the line names it.
            const int words = m.watchdog ? 7 : m.poll ? 5 : 3;
            const QString block = QStringLiteral("Reading HR 40101-%1 ").arg(40100 + words);
            const auto short_line = [&](int came) {
                return block + QStringLiteral("failed: The device answered %1 of %2 registers").arg(came).arg(words);
            };
            auto row = [&](const char *reply) -> QTestData & { return QTest::addRow("%s, %s", m.name, reply); };
            // What a failed read leaves: the first read's values, the
            // address as the rule says.
            const auto failed = [&](const char *reply, int kind, int boxes, const QString &line) {
                row(reply) << m.uid << m.hw << kind << failed_address << 13 << mode(1) << poll("250") << wd("1500")
                           << boxes << line;
            };
            row("full") << m.uid << m.hw << int(Full) << QStringLiteral("5") << 10 << mode(0) << poll("300")
                        << wd("2000") << 0 << QString();
            // Two words are too few for any module; three are the whole
            // block of a module that reads three.
            if (words == 3)
                failed("2 words", int(Short2), 0, short_line(2));
            if (m.defaults)
                row("3 words") << m.uid << m.hw << int(Short3) << QStringLiteral("5") << 10 << mode(1)
                               << poll("250") << wd("1500") << 0 << (words == 3 ? QString() : short_line(3));
            else
                failed("3 words", int(Short3), 0, short_line(3));
            if (m.poll && m.defaults)
                row("4 words") << m.uid << m.hw << int(Short4) << QStringLiteral("5") << 10 << mode(0)
                               << poll("250") << wd("1500") << 0 << short_line(4);
            else if (m.poll)
                failed("4 words", int(Short4), 0, short_line(4));
            failed("time-out", int(Timeout), 0, ReadFields::silence_text());
            failed("link failure", int(LinkFailure), 0, QStringLiteral("Reconnect (F5)"));
            failed("refused", int(Refused), m.refusal_box ? 1 : 0, block + QStringLiteral("was refused: "));
            // An answer that cannot be used is the module's answer to the
            // read, as every other read words it: the blocks of three, five
            // and seven words.
            if (m.uid == 14 || m.uid == 8 || m.uid == 19) {
                const QString invalid =
                    QStringLiteral("The module's answer to the read of HR 40101-%1 is not valid: ").arg(40100 + words);
                failed("the wrong count", int(WrongCount), 0,
                       invalid + QStringLiteral("Reply has the wrong number of registers"));
                failed("another transaction", int(OtherTransaction), 0, invalid + QStringLiteral("Reply for transaction "));
            }
        }
    }
    void settings_read_follows_the_module()
    {
        QFETCH(int, uid);
        QFETCH(int, hw);
        QFETCH(int, reply);
        QFETCH(QString, address);
        QFETCH(int, baud);
        QFETCH(int, mode);
        QFETCH(QString, poll);
        QFETCH(QString, watchdog);
        QFETCH(int, boxes);
        QFETCH(QString, line);

        RecordedBoxes recorded;
        std::unique_ptr<PanelStatusBase> panel(make_panel(uid, hw));
        QVERIFY(panel);
        const int kept_baud = panel->_current_baud_index;
        panel->attach_client(client, UNIT, QStringLiteral("tcp"), 100000);
        QTest::qWait(300);  // the polls of the attach are answered
        BaudParityDialog *dlg = panel->_show_baud_parity_dialog();
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("3"), 2000);
        QCOMPARE(dlg->baud_index_combo->currentIndex(), 13);
        QCOMPARE(recorded.seen.size(), 0);

        device->set_holding(100, SECOND);
        switch (Reply(reply)) {
        case Full:
            break;
        case Short2:
            device->set_reply_word_limit(2);
            break;
        case Short3:
            device->set_reply_word_limit(3);
            break;
        case Short4:
            device->set_reply_word_limit(4);
            break;
        case Timeout:
            device->set_silent(true);
            break;
        case LinkFailure:
            client->close();
            break;
        case Refused:
            device->set_refusal([](int fc, int address) { return fc == 3 && address == 100 ? 2 : 0; });
            break;
        case WrongCount:
            device->set_long_reply(true);
            break;
        case OtherTransaction:
            device->set_reply_transaction_shift(5);
            break;
        }
        dlg->btn_read->click();
        QVERIFY(idle(dlg));

        QCOMPARE(dlg->address_edit->text(), address);
        QCOMPARE(dlg->baud_index_combo->currentIndex(), baud);
        if (poll != QStringLiteral("-")) {
            QCOMPARE(dlg->device_mode_combo->currentIndex() < 0 ? -1 : dlg->device_mode_combo->currentData().toInt(),
                     mode);
            QCOMPARE(dlg->field_known(dlg->device_mode_combo), mode >= 0);
            QCOMPARE(dlg->poll_interval_edit->text(), poll);
            QCOMPARE(dlg->field_known(dlg->poll_interval_edit), !poll.isEmpty());
        }
        if (watchdog != QStringLiteral("-")) {
            QCOMPARE(dlg->watchdog_interval_edit->text(), watchdog);
            QCOMPARE(dlg->field_known(dlg->watchdog_interval_edit), !watchdog.isEmpty());
        }
        QCOMPARE(recorded.count(BoxKind::Warning), boxes);
        QCOMPARE(recorded.seen.size(), boxes);
        if (line.isEmpty())
            QVERIFY2(dlg->status_text().isEmpty(), qPrintable(dlg->status_text()));
        else
            QVERIFY2(dlg->status_text().contains(line), qPrintable(dlg->status_text()));
        // What a read shows never becomes the next dialog's preselection.
        QCOMPARE(panel->_current_baud_index, kept_baud);
        dlg->reject();
        panel->detach_client();
    }

    // module x how the panel comes to another module -> what the open
    // settings dialog keeps. What was read or chosen for the first module
    // is gone: after an attach to another device the dialog reads that one
    // (its values, not the first module's, nor the user's); after the
    // panel's own detach, or an attach to another device whose settings
    // read gets no answer, its fields stay unknown, its line says why (and
    // that the read went unanswered) and an untouched Write sends nothing:
    // it names the fields it lacks, or, once the panel's own polls of the
    // silent device ended in an outage, says the link is lost. The
    // host's refresh of the same link keeps what was read and chosen.
    void a_change_of_module_leaves_nothing_of_the_first_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<int>("how");  // 0 another device, 1 the panel's detach, 2 the host's refresh,
                                       // 3 another device that does not answer
        QTest::addColumn<bool>("poll");
        QTest::addColumn<bool>("watchdog");
        QTest::addColumn<bool>("outage");  // how 3: the panel's polls of the silent device end in an outage
        const struct {
            const char *name;
            int uid;
            bool poll, watchdog;
        } modules[] = {{"2DI", 14, false, false},   {"2AO", 11, true, true},      {"4AO", 23, true, true},
                       {"8DO", 8, true, true},      {"2DO", 15, true, true},      {"2AI V/I", 20, true, false},
                       {"8AI 4-20 mA", 19, true, false}, {"load cell", 22, true, false}};
        for (const auto &m : modules) {
            QTest::addRow("%s, another device", m.name) << m.uid << 0 << m.poll << m.watchdog << false;
            QTest::addRow("%s, detach", m.name) << m.uid << 1 << m.poll << m.watchdog << false;
            QTest::addRow("%s, host refresh", m.name) << m.uid << 2 << m.poll << m.watchdog << false;
        }
        // The 8DO's attach polls at once, so its panel goes offline; the
        // 2AO's first poll comes one interval (100 s here) later, so its
        // panel stays online.
        QTest::addRow("8DO, another device that does not answer") << 8 << 3 << true << true << true;
        QTest::addRow("2AO, another device that does not answer") << 11 << 3 << true << true << false;
    }
    void a_change_of_module_leaves_nothing_of_the_first()
    {
        QFETCH(int, uid);
        QFETCH(int, how);
        QFETCH(bool, poll);
        QFETCH(bool, watchdog);
        QFETCH(bool, outage);
        RecordedBoxes recorded;
        std::unique_ptr<PanelStatusBase> panel(make_panel(uid));
        QVERIFY(panel);
        panel->attach_client(client, UNIT, QStringLiteral("tcp"), 100000);
        QTest::qWait(300);
        BaudParityDialog *dlg = panel->_show_baud_parity_dialog();
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("3"), 2000);
        QCOMPARE(dlg->baud_index_combo->currentIndex(), 13);
        // The user's entries for the first module.
        dlg->parity_index_combo->setCurrentIndex(4);
        Q_EMIT dlg->parity_index_combo->activated(4);
        if (poll) {
            dlg->poll_interval_edit->setFocus();
            dlg->poll_interval_edit->selectAll();
            QTest::keyClicks(dlg->poll_interval_edit, QStringLiteral("777"));
        }
        if (watchdog) {
            dlg->watchdog_interval_edit->setFocus();
            dlg->watchdog_interval_edit->selectAll();
            QTest::keyClicks(dlg->watchdog_interval_edit, QStringLiteral("888"));
        }
        const quint64 epoch = panel->module_epoch();

        LoopbackDevice second(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(second.start());
        second.set_holding(100, SECOND);
        ModbusClientPtr other;
        switch (how) {
        case 0:
            other = new_client(second);
            QVERIFY(other);
            panel->attach_client(other, UNIT, QStringLiteral("tcp"), 100000);
            break;
        case 1:
            panel->detach_client();
            break;
        case 3:
            other = new_client(second);
            QVERIFY(other);
            second.set_silent(true);
            panel->attach_client(other, UNIT, QStringLiteral("tcp"), 100000);
            break;
        default:
            // The same link opened anew, as the host's refresh does.
            panel->end_attachment(AttachmentEnd::LinkRefreshed);
            other = new_client(*device);
            QVERIFY(other);
            panel->attach_client(other, UNIT, QStringLiteral("tcp"), 100000);
            break;
        }
        QCOMPARE(panel->module_epoch() == epoch, how == 2);

        if (how == 2) {
            // Nothing changed: the entries stay the user's and the reads stay.
            QTest::qWait(100);
            QCOMPARE(dlg->parity_index_combo->currentIndex(), 4);
            QCOMPARE(dlg->baud_index_combo->currentIndex(), 13);
            if (poll)
                QCOMPARE(dlg->poll_interval_edit->text(), QStringLiteral("777"));
            if (watchdog)
                QCOMPARE(dlg->watchdog_interval_edit->text(), QStringLiteral("888"));
            QVERIFY(dlg->status_text().isEmpty());
        } else if (how == 0) {
            // Read again: the second module's own values.
            QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("5"), 2000);
            QCOMPARE(dlg->baud_index_combo->currentIndex(), 10);
            QCOMPARE(dlg->parity_index_combo->currentIndex(), 1);
            if (poll)
                QCOMPARE(dlg->poll_interval_edit->text(), QStringLiteral("300"));
            if (watchdog)
                QCOMPARE(dlg->watchdog_interval_edit->text(), QStringLiteral("2000"));
            // The note that the fields were cleared went with the values' coming.
            QVERIFY2(dlg->status_text().isEmpty(), qPrintable(dlg->status_text()));
        } else {
            if (how == 3) {
                // The read after the attach went out and found no answer.
                QTRY_VERIFY_WITH_TIMEOUT(second.request_count() > 0, 2000);
                QTRY_VERIFY_WITH_TIMEOUT(dlg->status_text().contains(QStringLiteral("did not answer")), 3000);
                QVERIFY2(dlg->status_text().startsWith(ReadFields::module_changed_text(true)),
                         qPrintable(dlg->status_text()));
                // One time-out: a silence, or the loss where the polls
                // timed out too; either in the one wording of the link.
                QVERIFY2(says_link_state(dlg->status_text().mid(ReadFields::module_changed_text(true).size()).trimmed()),
                         qPrintable(dlg->status_text()));
                if (outage)
                    QTRY_VERIFY_WITH_TIMEOUT(panel->link_lost(), 5000);
            }
            QTest::qWait(100);
            QVERIFY(dlg->address_edit->text().isEmpty());
            QCOMPARE(dlg->baud_index_combo->currentIndex(), -1);
            QCOMPARE(dlg->parity_index_combo->currentIndex(), -1);
            QVERIFY(!dlg->field_known(dlg->parity_index_combo));
            if (poll)
                QVERIFY(dlg->poll_interval_edit->text().isEmpty());
            if (watchdog)
                QVERIFY(dlg->watchdog_interval_edit->text().isEmpty());
            if (how == 1) {
                // No link is held now: the line says what went, and the
                // words for no link, never that a link was taken anew.
                const HostPanel *host_panel = panel.get();
                QCOMPARE(dlg->status_text(), QStringLiteral("%1 %2").arg(ReadFields::module_changed_text(true, false),
                                                                        host_panel->link_words_for(LinkState::NoLink, dlg).text));
            }
            QCOMPARE(recorded.seen.size(), 0);
            // An untouched Write sends nothing: it names both fields it
            // lacks, or (the panel offline) says the link is lost. While the
            // panel holds its link, one unanswered read is no lost link: the
            // line keeps saying what happened.
            // What the attach queued to the worker has run: its outcome is
            // in before the Write, however slow the machine.
            if (how == 3)
                QVERIFY(drain_worker(panel->worker(), 8000));
            const QString line = dlg->status_text();
            const int asked = device->request_count() + second.request_count();
            dlg->btn_write_baud->click();
            QCOMPARE(device->request_count() + second.request_count(), asked);
            if (!outage) {
                QCOMPARE(recorded.seen.size(), 1);
                QVERIFY2(recorded.seen.back().text.contains(QStringLiteral("the baud rate and the frame")),
                         qPrintable(recorded.seen.back().text));
                if (how == 3) {
                    QVERIFY(!panel->link_lost());
                    QCOMPARE(dlg->status_text(), line);
                    QVERIFY2(dlg->status_text().endsWith(ReadFields::silence_text()),
                             qPrintable(dlg->status_text()));
                }
            } else {
                QCOMPARE(recorded.seen.size(), 0);
                QVERIFY2(dlg->status_text().contains(QStringLiteral("link to the module is lost")),
                         qPrintable(dlg->status_text()));
                // Still beside the note: no values came.
                QVERIFY2(dlg->status_text().startsWith(ReadFields::module_changed_text(true)),
                         qPrintable(dlg->status_text()));
            }
        }
        dlg->reject();
        panel->detach_client();
        if (other)
            other->close();
    }

    // The sensor type dialog left open while the panel takes another
    // device: the type it was opened with is the first module's, so no
    // entry stays chosen and the line says why; the host's refresh of the
    // same link keeps it.
    void sensor_type_dialog_across_a_change_of_module_data()
    {
        QTest::addColumn<bool>("refresh");
        QTest::newRow("another device") << false;
        QTest::newRow("host refresh") << true;
    }
    void sensor_type_dialog_across_a_change_of_module()
    {
        QFETCH(bool, refresh);
        RecordedBoxes recorded;
        device->set_holding(0, {2});
        QorVek1Panel panel(nullptr);
        panel.attach_client(client, UNIT, QStringLiteral("tcp"), 200);
        QTRY_VERIFY_WITH_TIMEOUT(panel.sensor_type_known && panel.current_sensor_type == 2, 3000);
        panel._open_sensor_config();
        qor_vek1::SensorConfigDialog *dlg = panel.sensor_dialog();
        QVERIFY(dlg);
        QCOMPARE(dlg->combo->currentIndex(), 2);
        QVERIFY(dlg->btn_apply->isEnabled());

        LoopbackDevice second(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(second.start());
        second.set_holding(0, {1});
        ModbusClientPtr other;
        if (refresh) {
            panel.end_attachment(AttachmentEnd::LinkRefreshed);
            other = new_client(*device);
        } else {
            other = new_client(second);
        }
        QVERIFY(other);
        panel.attach_client(other, UNIT, QStringLiteral("tcp"), 200);
        if (refresh) {
            QCOMPARE(dlg->combo->currentIndex(), 2);
            QVERIFY(dlg->btn_apply->isEnabled());
            QVERIFY(!dlg->unknown_label->isVisibleTo(dlg));
        } else {
            QCOMPARE(dlg->combo->currentIndex(), -1);
            QVERIFY(!dlg->btn_apply->isEnabled());
            QVERIFY(dlg->unknown_label->isVisibleTo(dlg));
            QVERIFY2(dlg->unknown_label->text().contains(QStringLiteral("another module")),
                     qPrintable(dlg->unknown_label->text()));
            QVERIFY(dlg->unknown_label->wordWrap());
            // What the user picks for the new module is what goes.
            dlg->combo->setCurrentIndex(3);
            Q_EMIT dlg->combo->activated(3);
            QVERIFY(dlg->btn_apply->isEnabled());
        }
        QSignalSpy sent(&panel, &QorVek1Panel::_sig_set_sensor_type);
        dlg->btn_apply->click();
        QCOMPARE(sent.count(), 1);
        QCOMPARE(sent.first().value(0).toInt(), refresh ? 2 : 3);
        panel.detach_client();
        other->close();
    }

    // module -> whether Read without a link warns. Where it does, its box is
    // the settings button's own (kind, title and text): one cause, one box.
    void read_without_a_link_warns_as_the_button_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("read_warns");
        // These modules' Read returns quietly without a link.
        const QSet<QString> quiet{QStringLiteral("qor_vek1"), QStringLiteral("1ld"), QStringLiteral("dlms"),
                                  QStringLiteral("dlms_h2")};
        for (const ModuleRegistryEntry &e : MODULE_REGISTRY()) {
            if (e.uid < 0)
                continue;  // the test station has no settings dialog
            QTest::addRow("%s", qPrintable(e.key)) << e.key << !quiet.contains(e.key);
        }
    }
    void read_without_a_link_warns_as_the_button()
    {
        QFETCH(QString, key);
        QFETCH(bool, read_warns);
        RecordedBoxes recorded;
        const ModuleRegistryEntry *e = registry_entry(key);
        QVERIFY(e && e->factory);
        std::unique_ptr<PanelStatusBase> panel(qobject_cast<PanelStatusBase *>(e->factory(nullptr)));
        QVERIFY(panel);

        QVERIFY(!panel->_show_baud_parity_dialog());
        QCOMPARE(recorded.seen.size(), 1);
        const BoxRequest button = recorded.seen.front();
        QCOMPARE(button.kind, BoxKind::Warning);
        QVERIFY(!button.title.isEmpty() && !button.text.isEmpty());

        panel->attach_client(client, UNIT, QStringLiteral("tcp"), 100000);
        QPointer<BaudParityDialog> dlg = panel->_show_baud_parity_dialog();
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("3"), 2000);
        panel->detach_client();
        QVERIFY(dlg);  // the link goes, the dialog stays
        if (panel->worker())
            (void)drain_worker(panel->worker());  // what was under way has ended
        const int requests = device->request_count();
        dlg->btn_read->click();
        QCOMPARE(recorded.seen.size(), read_warns ? 2 : 1);
        if (read_warns) {
            const BoxRequest &read = recorded.seen.back();
            QCOMPARE(read.kind, button.kind);
            QCOMPARE(read.title, button.title);
            // The same state in the same words; over the dialog they say
            // where the window's Connect is found.
            QCOMPARE(button.text, panel->link_words().text);
            QCOMPARE(read.text, lost_text(dlg, false));
        }
        QCOMPARE(device->request_count(), requests);  // nothing went to the module
        dlg->reject();
    }

    // module -> the address read-back after failures, with the module
    // silent under the open dialog (its polls rest, so the tick is all that
    // asks): a refused read leaves the field as the module's rule says and
    // the next tick reads again; a first time-out counts one silence and
    // the next tick comes a whole interval after it came back (the window
    // is free in between, not held for two time-outs in one stretch); the
    // second in a row declares the panel's loss (one comm_lost, two
    // requests in all) and the tick rests, so the window is held for two
    // time-outs at most. Then Write sends nothing and says the link is
    // lost, and Read follows the offline rule (refused with the settings
    // button's words; the meter's reads on). Clicks and keys in the dialog
    // send nothing over the lost link, also once the module answers again:
    // the meter's Read, whose answer ends the loss, or the host's refresh
    // brings the link and the tick back. Either way one comm_ok ends the
    // outage, and the polls the dialog holds keep resting.
    void address_tick_after_failures_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<int>("hw");
        QTest::addColumn<bool>("keeps");  // a failed read-back leaves the last address
        QTest::addColumn<bool>("meter");  // the dialog's Read goes out offline
        for (int uid : {4, 1, 3, 2, 5, 6, 7, 8, 9, 10, 19, 13, 11, 18, 16, 14, 20, 15, 22, 23, 24, 25, 26, 27, 29})
            QTest::addRow("uid %d", uid) << uid << -1 << (uid == 15 || uid == 8) << false;
        QTest::addRow("uid 12 hw 2") << 12 << 2 << false << true;
        QTest::addRow("uid 12 hw 3") << 12 << 3 << false << true;
    }
    void address_tick_after_failures()
    {
        QFETCH(int, uid);
        QFETCH(int, hw);
        QFETCH(bool, keeps);
        QFETCH(bool, meter);
        RecordedBoxes recorded;
        std::unique_ptr<PanelStatusBase> panel(make_panel(uid, hw));
        QVERIFY(panel);
        panel->attach_client(client, UNIT, QStringLiteral("tcp"), 100000);
        QVERIFY(drain_worker(panel->worker()));
        BaudParityDialog *dlg = panel->_show_baud_parity_dialog();
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("3"), 2000);
        // What follows a failure is the point here, not the pace: a quicker
        // tick keeps the table short.
        constexpr int tick_ms = 150;
        panel->_addr_timer->setInterval(tick_ms);

        auto refused = std::make_shared<std::atomic_int>(0);
        device->set_refusal([refused](int fc, int address) {
            if (fc != 3 || address != 100)
                return 0;
            ++*refused;
            return 4;
        });
        QTRY_VERIFY_WITH_TIMEOUT(*refused >= 1, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), keeps ? QStringLiteral("3") : QString(), 2000);
        QVERIFY(!panel->addr_tick_paused());
        QVERIFY(panel->_addr_timer->isActive());
        // With nothing done in the dialog, the next tick shows the module's
        // address again.
        device->set_holding(100, {7});
        device->set_refusal({});
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("7"), 3000);

        // When each request reached the module.
        struct Arrivals {
            std::mutex lock;
            QElapsedTimer clock;
            QVector<qint64> at;
        };
        auto arrivals = std::make_shared<Arrivals>();
        arrivals->clock.start();
        device->set_request_hook([arrivals](int, int) {
            std::lock_guard<std::mutex> guard(arrivals->lock);
            arrivals->at.append(arrivals->clock.elapsed());
        });
        QSignalSpy lost(panel.get(), &HostPanel::comm_lost);
        QSignalSpy ok(panel.get(), &HostPanel::comm_ok);
        const int asked = device->request_count();
        device->set_silent(true);
        QTRY_VERIFY_WITH_TIMEOUT(panel->comm_down(), 5000);
        QCOMPARE(lost.count(), 1);
        QCOMPARE(device->request_count() - asked, 2);
        {
            // The second read left a whole interval after the first one's
            // time-out (0.3 s) came back.
            std::lock_guard<std::mutex> guard(arrivals->lock);
            QVERIFY(arrivals->at.size() >= 2);
            const qint64 gap = arrivals->at.last() - arrivals->at[arrivals->at.size() - 2];
            QVERIFY2(gap >= 300 + tick_ms * 2 / 3, qPrintable(QStringLiteral("%1 ms apart").arg(gap)));
        }
        device->set_request_hook({});
        QVERIFY(panel->link_lost());
        QVERIFY(panel->addr_tick_paused());
        QVERIFY(!panel->_addr_timer->isActive());
        QCOMPARE(dlg->address_edit->text(), keeps ? QStringLiteral("7") : QString());
        // The tick's own silence declared the loss: the line gives the
        // lost-link words at once, before anything is pressed.
        QCOMPARE(dlg->status_text(), lost_text(dlg, meter));

        // Write over the lost link: nothing goes out, the line says why.
        const int before_write = device->request_count();
        dlg->btn_write_baud->click();
        QCOMPARE(device->request_count(), before_write);
        // The Write held back is told as not sent, in front of the link's words.
        QCOMPARE(dlg->status_text(),
                 QStringLiteral("Writing the baud rate and parity to unit %1 was not sent. ").arg(UNIT) +
                     lost_text(dlg, meter));
        QCOMPARE(recorded.seen.size(), 0);
        if (!meter) {
            // Read: refused as the settings button refuses, nothing sent.
            panel->_read_comm_config();
            QCOMPARE(device->request_count(), before_write);
            QCOMPARE(recorded.seen.size(), panel->comm_read_rules().not_connected_box ? 1 : 0);
            if (!recorded.seen.isEmpty())
                QCOMPARE(recorded.seen.back().text, lost_text(dlg, false));
            recorded.seen.clear();
        }
        QCOMPARE(lost.count(), 1);
        QCOMPARE(ok.count(), 0);

        // Clicks and keys in the dialog, before and after the module
        // answers again: the tick keeps resting and nothing goes out.
        const auto press_about = [&] {
            QTest::mouseClick(dlg->address_edit, Qt::LeftButton);
            QTest::keyClick(dlg, Qt::Key_Shift);
            QTest::keyClick(dlg->address_edit, Qt::Key_Tab);
            QTest::mouseClick(dlg->btn_write_baud, Qt::LeftButton);
            QVERIFY(panel->addr_tick_paused());
            QVERIFY(!panel->_addr_timer->isActive());
        };
        press_about();
        device->set_holding(100, {9});
        device->set_silent(false);
        press_about();
        // Longer than a woken tick would take to ask.
        QTest::qWait(4 * tick_ms);
        QCOMPARE(device->request_count(), before_write);
        QVERIFY(panel->link_lost());
        QCOMPARE(lost.count(), 1);
        QCOMPARE(recorded.seen.size(), 0);

        if (meter) {
            // The meter's Read goes out over the lost link; its answer ends
            // the loss and wakes the tick.
            dlg->btn_read->click();
            QTRY_COMPARE_WITH_TIMEOUT(device->request_count(), before_write + 1, 5000);
        } else {
            QVERIFY(panel->refresh(client, UNIT));
        }
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("9"), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->comm_down(), 3000);
        QVERIFY(!panel->link_lost());
        // The link is back: the line no longer tells a state of it.
        QVERIFY2(!says_link_state(dlg->status_text()), qPrintable(dlg->status_text()));
        QVERIFY(!panel->addr_tick_paused());
        QVERIFY(panel->_addr_timer->isActive());
        QCOMPARE(lost.count(), 1);
        // The Read's answer tells the host once; after the host's own
        // refresh (it restored the link itself) a panel may tell it once.
        if (meter)
            QCOMPARE(ok.count(), 1);
        else
            QVERIFY2(ok.count() <= 1, qPrintable(QString::number(ok.count())));
        // The dialog holds the polls; only a host's refresh of a module that
        // polls under it starts them (the meter came back by its own Read).
        if (meter || !panel->comm_read_rules().refresh_polls_under_dialog)
            QVERIFY(!panel->is_polling());
        QCOMPARE(recorded.seen.size(), 0);
        dlg->reject();
        panel->detach_client();
    }

    // module -> a Write the silent module does not answer is one silence;
    // the address tick that goes out while its box shows is the second,
    // and the loss. The box is the real one, open while the window's event
    // loop runs: once the loss is declared ("Link lost" in the window) it
    // gives the lost-link words, that the module may have taken the write
    // and to read once the link is back, and no longer says that a second
    // time-out would count the link as lost.
    void a_write_box_follows_the_loss_its_tick_declares_data()
    {
        QTest::addColumn<int>("uid");
        QTest::newRow("2DO") << 15;
        QTest::newRow("2AO") << 11;
    }
    void a_write_box_follows_the_loss_its_tick_declares()
    {
        QFETCH(int, uid);
        // No handler answers the box: it is shown and run as for the user.
        const message_box::AutoAnswer previous = message_box::set_auto_answer({});
        const auto restore = qScopeGuard([&previous] { message_box::set_auto_answer(previous); });
        // The host that holds the link the dialog writes over.
        LinkHost host;
        host.link = client;
        std::unique_ptr<PanelStatusBase> panel(make_panel(uid));
        QVERIFY(panel);
        panel->set_host_services(&host);
        panel->attach_client(client, UNIT, QStringLiteral("tcp"), 100000);
        QVERIFY(drain_worker(panel->worker()));
        BaudParityDialog *dlg = panel->_show_baud_parity_dialog();
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("3"), 2000);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->field_known(dlg->baud_index_combo), 2000);
        panel->_addr_timer->setInterval(150);

        // What the box said while the link held, and once the loss stood.
        QString while_held, at_loss;
        QTimer watch;
        watch.setInterval(10);
        QElapsedTimer since;
        since.start();
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto *box = dlg->findChild<QMessageBox *>();
            if (!box || !box->isVisible())
                return;
            if (!panel->link_lost()) {
                while_held = box->text();
                if (since.elapsed() < 8000)
                    return;
            } else {
                at_loss = box->text();
            }
            box->accept();
        });
        watch.start();
        device->set_silent(true);
        dlg->btn_write_baud->click();
        // The Write's outcome comes from the worker; its box shows until
        // the watch has seen it follow the loss.
        QVERIFY(QTest::qWaitFor([&] { return !at_loss.isEmpty(); }, 15000));
        watch.stop();
        QVERIFY2(panel->link_lost(), "the tick's silence declares the loss while the box shows");
        const QString head = QStringLiteral("The module did not answer writing the baud rate (HR 40102) to unit 3, so "
                                            "it may have taken it. Nothing went in before it; the frame (HR 40103) "
                                            "was not written.\n\n");
        // Seen before the tick's silence came back, the box told the one
        // silence while the link held.
        if (!while_held.isEmpty())
            QCOMPARE(while_held, head + QStringLiteral("Press Read values to see what it holds; a second time-out in a "
                                                       "row counts the link as lost."));
        QCOMPARE(at_loss, head + QStringLiteral("Once the link is back, press Read values to see what it holds. ") +
                              lost_text(dlg, false));
        device->set_silent(false);
        dlg->reject();
        panel->detach_client();
        panel->set_host_services(nullptr);
    }

    // A Write (or a communication reset) in the settings dialog that the
    // module does not answer held the window its time-out: the address tick
    // then waits a whole interval before its read, instead of sending at
    // once because its second ran out meanwhile. The window is held one
    // time-out, not two.
    void the_tick_waits_an_interval_after_an_unanswered_write_data()
    {
        QTest::addColumn<int>("uid");
        QTest::newRow("2DO") << 15;
        QTest::newRow("48DI") << 2;
    }
    void the_tick_waits_an_interval_after_an_unanswered_write()
    {
        QFETCH(int, uid);
        RecordedBoxes recorded;
        constexpr int timeout_ms = 800;
        constexpr int tick_ms = 400;
        ModbusClientPtr raw = make_modbus_client(device->link(timeout_ms / 1000.0));
        QVERIFY(raw && raw->connect());
        auto host = std::make_shared<CountingModbusClient>(
            raw, [] { return 0; }, CountingModbusClient::Report{}, CountingModbusClient::Report{},
            std::make_shared<LinkTurn>(), [] { return 0.02; });
        // The host whose link the dialog writes over.
        LinkHost services;
        services.link = host;
        std::unique_ptr<PanelStatusBase> panel(make_panel(uid));
        QVERIFY(panel);
        panel->set_host_services(&services);
        panel->attach_client(host, UNIT, QStringLiteral("tcp"), 100000);
        QVERIFY(drain_worker(panel->worker()));
        BaudParityDialog *dlg = panel->_show_baud_parity_dialog();
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("3"), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->field_known(dlg->baud_index_combo), 3000);
        panel->_addr_timer->setInterval(tick_ms);
        panel->_addr_timer->start();

        struct Wire {
            std::mutex lock;
            QElapsedTimer clock;
            QVector<std::pair<bool, qint64>> requests;  // a tick's read, when it came
        };
        auto wire = std::make_shared<Wire>();
        wire->clock.start();
        device->set_request_count_hook([wire](int fc, int address, int count) {
            const bool ticked = fc == 3 && address == comm_settings::REG_DEVICE_ADDRESS && count == 1;
            std::lock_guard<std::mutex> guard(wire->lock);
            wire->requests.append({ticked, wire->clock.elapsed()});
        });
        device->set_silent(true);
        QElapsedTimer held;
        held.start();
        dlg->btn_write_baud->click();
        const qint64 held_ms = held.elapsed();
        QVERIFY2(held_ms < timeout_ms + 500, qPrintable(QStringLiteral("held %1 ms").arg(held_ms)));
        // The write goes out on the worker; its outcome comes back after
        // its time-out.
        QVERIFY(idle(dlg));
        const qint64 write_back = wire->clock.elapsed();
        // The tick's read comes, a whole interval after the write came back.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                std::lock_guard<std::mutex> guard(wire->lock);
                for (const auto &r : wire->requests)
                    if (r.first)
                        return true;
                return false;
            }(),
            5000);
        {
            std::lock_guard<std::mutex> guard(wire->lock);
            QStringList seen;
            for (const auto &r : wire->requests)
                seen.append(QStringLiteral("%1 at %2 ms").arg(r.first ? "tick" : "other").arg(r.second));
            // The write first.
            QVERIFY2(!wire->requests.isEmpty() && !wire->requests.first().first, qPrintable(seen.join(", ")));
            for (const auto &r : wire->requests) {
                if (!r.first)
                    continue;
                QVERIFY2(r.second >= write_back + tick_ms * 2 / 3,
                         qPrintable(QStringLiteral("the tick read %1 ms after the write came back")
                                        .arg(r.second - write_back)));
                break;
            }
        }
        device->set_request_count_hook({});
        device->set_silent(false);
        dlg->reject();
        panel->detach_client();
        panel->set_host_services(nullptr);
    }

    // The meter's polls run under the settings dialog after the host's
    // refresh; a gateway that leaves the scaler blocks of every cycle
    // unanswered (and answers the rest) leaves an unanswered request since
    // every look of the tick, the cycle's last. The tick rests one interval after it, then
    // reads: the address follows the gateway all the while.
    void the_tick_reads_beside_a_silent_scaler_block_in_every_cycle()
    {
        RecordedBoxes recorded;
        constexpr int timeout_ms = 50;
        // Longer than the poll interval: a cycle ends between two looks.
        constexpr int tick_ms = 1200;
        constexpr int poll_ms = 1000;
        ModbusClientPtr raw = make_modbus_client(device->link(timeout_ms / 1000.0));
        QVERIFY(raw && raw->connect());
        auto host = std::make_shared<CountingModbusClient>(
            raw, [] { return 0; }, CountingModbusClient::Report{}, CountingModbusClient::Report{},
            std::make_shared<LinkTurn>(), [] { return 0.02; });
        LinkHost services;
        services.link = host;
        std::unique_ptr<PanelStatusBase> panel(make_panel(12));
        QVERIFY(panel);
        panel->set_host_services(&services);
        panel->attach_client(host, UNIT, QStringLiteral("tcp"), poll_ms);
        QVERIFY(drain_worker(panel->worker()));
        BaudParityDialog *dlg = panel->_show_baud_parity_dialog();
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("3"), 3000);
        panel->_addr_timer->setInterval(tick_ms);
        panel->_addr_timer->start();

        struct Wire {
            std::mutex lock;
            QElapsedTimer clock;
            QVector<qint64> ticks;  // when each tick's read came
            int silent_scalers = 0;
        };
        auto wire = std::make_shared<Wire>();
        wire->clock.start();
        LoopbackDevice *dev = device.get();
        // The scaler blocks (IR 30121, 30141, 30161) go unanswered every
        // cycle, the cycle's last request among them.
        dev->set_request_count_hook([wire, dev](int fc, int address, int count) {
            const bool scaler = fc == 4 && (address == 120 || address == 140 || address == 160);
            dev->set_silent(scaler);
            std::lock_guard<std::mutex> guard(wire->lock);
            if (scaler)
                ++wire->silent_scalers;
            if (fc == 3 && address == comm_settings::REG_DEVICE_ADDRESS && count == 1)
                wire->ticks.append(wire->clock.elapsed());
        });
        // The host's reconnect hands the link again: the polls run on under
        // the open dialog.
        QVERIFY(panel->refresh(host, UNIT, QStringLiteral("tcp"), poll_ms));
        const auto scalers = [&] {
            std::lock_guard<std::mutex> guard(wire->lock);
            return wire->silent_scalers;
        };
        QTRY_VERIFY_WITH_TIMEOUT(scalers() >= 6, 10000);
        // The gateway now holds another address: the tick reads it.
        device->set_holding(comm_settings::REG_DEVICE_ADDRESS, {7});
        const qint64 changed = wire->clock.elapsed();
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("7"), 8 * tick_ms + 2000);
        {
            std::lock_guard<std::mutex> guard(wire->lock);
            QStringList seen;
            for (const qint64 t : wire->ticks)
                seen.append(QString::number(t));
            // Whatever the cycles drew: the read after the change at the
            // tick after its rest, two intervals at most, and the rest of a
            // cycle that held the turn at its look (the tick's read, handed
            // to the worker, goes out behind the request on the wire and
            // the step under way).
            qint64 first_after = -1;
            for (const qint64 t : wire->ticks)
                if (t > changed) {
                    first_after = t;
                    break;
                }
            QVERIFY2(first_after >= 0, qPrintable(seen.join(QStringLiteral(", "))));
            QVERIFY2(first_after - changed < 3 * tick_ms,
                     qPrintable(QStringLiteral("read %1 ms after the change; ticks at %2")
                                    .arg(first_after - changed)
                                    .arg(seen.join(QStringLiteral(", ")))));
        }
        // The cycles went on meanwhile, each with its silence.
        const int by_then = scalers();
        QTRY_VERIFY_WITH_TIMEOUT(scalers() > by_then, 5000);
        QVERIFY2(!panel->link_lost(), "a scaler block's silence between answers is no lost link");
        device->set_request_count_hook({});
        device->set_silent(false);
        dlg->reject();
        panel->detach_client();
        panel->set_host_services(nullptr);
    }

    // module x the pass that runs on under the settings dialog, every
    // request answered (the meter's cycles after the host's reconnect; the
    // details of a digital module at slow answers) -> the address tick reads
    // all the while, and the address field follows the module: within two
    // intervals beside the meter's short cycles; beside a digital module's
    // details, whose pass is one step of the worker's, once the step under
    // way has ended (the tick is a timed read of the worker's: it never
    // splits a pass, and waits at most for the rest of one). The pass goes
    // on beside it, and nothing counts as lost.
    void the_tick_reads_beside_a_pass_that_never_pauses_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<int>("poll_ms");
        QTest::addColumn<int>("reply_ms");
        QTest::addColumn<bool>("reconnect");
        // Seven requests of about 40 ms: the cycle overruns its 250 ms, and
        // the cycles come every other interval.
        QTest::newRow("meter, 250 ms polls after the reconnect") << 12 << 250 << 20 << true;
        QTest::newRow("meter, slower answers") << 12 << 250 << 60 << true;
        QTest::newRow("meter, cycles back to back") << 12 << 100 << 20 << true;
        QTest::newRow("48DI details, 150 ms answers") << 2 << 500 << 150 << false;
        QTest::newRow("48DI details, 200 ms answers") << 2 << 500 << 200 << false;
        QTest::newRow("12DI/12DO details, 150 ms answers") << 5 << 500 << 150 << false;
    }
    void the_tick_reads_beside_a_pass_that_never_pauses()
    {
        QFETCH(int, uid);
        QFETCH(int, poll_ms);
        QFETCH(int, reply_ms);
        QFETCH(bool, reconnect);
        RecordedBoxes recorded;
        constexpr int tick_ms = 1000;
        constexpr int watched_ms = 8000;
        ModbusClientPtr raw = make_modbus_client(device->link(1.0));
        QVERIFY(raw && raw->connect());
        auto host = std::make_shared<CountingModbusClient>(
            raw, [] { return 0; }, CountingModbusClient::Report{}, CountingModbusClient::Report{},
            std::make_shared<LinkTurn>(), [] { return 0.02; });
        LinkHost services;
        services.link = host;
        std::unique_ptr<PanelStatusBase> panel(make_panel(uid));
        QVERIFY(panel);
        panel->set_host_services(&services);
        panel->attach_client(host, UNIT, QStringLiteral("tcp"), poll_ms);
        QVERIFY(drain_worker(panel->worker()));
        device->set_reply_delay_ms(reply_ms);
        BaudParityDialog *dlg = panel->_show_baud_parity_dialog();
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("3"), 5000);
        QCOMPARE(panel->_addr_timer->interval(), tick_ms);
        if (reconnect)
            QVERIFY(panel->refresh(host, UNIT, QStringLiteral("tcp"), poll_ms));
        else
            QVERIFY(qobject_cast<DigitalPanelBase *>(panel.get())->_detail_timer->isActive());

        struct Wire {
            std::mutex lock;
            QElapsedTimer clock;
            QVector<qint64> ticks;  // when each tick's read came
            int others = 0;
        };
        auto wire = std::make_shared<Wire>();
        wire->clock.start();
        device->set_request_count_hook([wire](int fc, int address, int count) {
            std::lock_guard<std::mutex> guard(wire->lock);
            if (fc == 3 && address == comm_settings::REG_DEVICE_ADDRESS && count == 1)
                wire->ticks.append(wire->clock.elapsed());
            else
                ++wire->others;
        });
        QSignalSpy lost(panel.get(), &HostPanel::comm_lost);
        // The gateway now holds another address: the tick shows it soon.
        device->set_holding(comm_settings::REG_DEVICE_ADDRESS, {7});
        // The longest stretch without a tick's read: two intervals, and
        // beside a details pass the rest of the step under way (some
        // twenty requests) as well.
        const int longest_ms = reconnect ? 2 * tick_ms : 2 * tick_ms + 20 * reply_ms;
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("7"), longest_ms + 500);
        QTRY_VERIFY_WITH_TIMEOUT(wire->clock.elapsed() >= watched_ms, watched_ms + 1000);
        device->set_request_count_hook({});
        {
            std::lock_guard<std::mutex> guard(wire->lock);
            QStringList seen;
            for (const qint64 t : wire->ticks)
                seen.append(QString::number(t));
            const QString told = seen.join(QStringLiteral(", "));
            QVERIFY2(wire->ticks.size() >= watched_ms / longest_ms, qPrintable(told));
            qint64 before = 0;
            for (const qint64 t : std::as_const(wire->ticks)) {
                QVERIFY2(t - before <= longest_ms,
                         qPrintable(QStringLiteral("%1 ms without a read; reads at %2").arg(t - before).arg(told)));
                before = t;
            }
            QVERIFY2(wire->clock.elapsed() - before <= longest_ms + 500, qPrintable(told));
            // The pass ran on all the while.
            QVERIFY2(wire->others >= 2 * wire->ticks.size(),
                     qPrintable(QStringLiteral("%1 requests of the pass").arg(wire->others)));
        }
        QCOMPARE(lost.count(), 0);
        QVERIFY(!panel->link_lost());
        QCOMPARE(recorded.seen.size(), 0);
        dlg->reject();
        panel->detach_client();
        panel->set_host_services(nullptr);
        raw->close();
    }

    // module x which goes out first once the module falls silent (a detail
    // poll of the worker's, which runs on under the settings dialog, or the
    // dialog's address tick) x the tick's pace (a quick one, or its own
    // second, after which the detail poll's silence is the second in a row
    // while the tick waits for its next second) -> over the host's counting
    // client, which lets one request through at a time: the tick never
    // waits behind the worker's silent request, so the window is never held
    // longer than one time-out; nothing goes out once two silences in a row
    // stand on the wire (the count stands at the loss, whoever's silences
    // they are, and hears each as it ends): no tick, no further detail poll
    // until the host hands the link again; and the loss is shown at once,
    // well within a second of the time-out that declared it, after which
    // the tick rests. The host's reconnect brings the tick and the detail
    // polls back.
    void the_tick_behind_a_silent_poll_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<bool>("tick_first");
        QTest::addColumn<int>("tick_ms");
        const struct {
            const char *name;
            int uid;
        } modules[] = {{"universal I/O", 18}, {"48DI", 2}, {"12DI/12DO", 5}};
        for (const auto &m : modules) {
            QTest::addRow("%s, detail poll first", m.name) << m.uid << false << 100;
            QTest::addRow("%s, tick first", m.name) << m.uid << true << 100;
            QTest::addRow("%s, tick first at its own second", m.name) << m.uid << true << 1000;
        }
    }
    void the_tick_behind_a_silent_poll()
    {
        QFETCH(int, uid);
        QFETCH(bool, tick_first);
        QFETCH(int, tick_ms);
        RecordedBoxes recorded;
        constexpr int timeout_ms = 1000;
        constexpr int detail_ms = 100;
        // At its own second the tick keeps its pace: it restarts itself
        // after its time-out, and comes again a second later.
        const bool paced = tick_ms >= 1000;
        ModbusClientPtr raw = make_modbus_client(device->link(timeout_ms / 1000.0));
        QVERIFY(raw && raw->connect());
        // As the host wraps its link: one request at a time, a short gap.
        auto host = std::make_shared<CountingModbusClient>(
            raw, [] { return 0; }, CountingModbusClient::Report{}, CountingModbusClient::Report{},
            std::make_shared<LinkTurn>(), [] { return 0.02; });
        std::unique_ptr<PanelStatusBase> base(make_panel(uid));
        auto *panel = qobject_cast<DigitalPanelBase *>(base.get());
        QVERIFY(panel);
        QVERIFY(panel->detail_timer_rules().runs_with_settings_dialog);
        panel->attach_client(host, UNIT, QStringLiteral("tcp"), 100000);
        QVERIFY(drain_worker(panel->worker()));
        BaudParityDialog *dlg = panel->_show_baud_parity_dialog();
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("3"), 3000);
        QTimer *tick = panel->_addr_timer;
        QTimer *details = panel->_detail_timer;
        QVERIFY(details && details->isActive());
        // The order is the point: each timer starts when the one that goes
        // first has its request under way.
        tick->stop();
        details->stop();
        tick->setInterval(tick_ms);
        details->setInterval(detail_ms);

        struct Wire {
            std::mutex lock;
            QElapsedTimer clock;
            QVector<std::pair<bool, qint64>> requests;  // the tick's read, when it came
        };
        auto wire = std::make_shared<Wire>();
        wire->clock.start();
        device->set_request_count_hook([wire, tick, details, tick_first, paced](int fc, int address, int count) {
            const bool ticked = fc == 3 && address == comm_settings::REG_DEVICE_ADDRESS && count == 1;
            std::lock_guard<std::mutex> guard(wire->lock);
            wire->requests.append({ticked, wire->clock.elapsed()});
            const auto then = [](QTimer *t, bool start) {
                QMetaObject::invokeMethod(t, [t, start] { start ? t->start() : t->stop(); }, Qt::QueuedConnection);
            };
            if (wire->requests.size() == 1) {
                if (tick_first) {
                    if (!paced)
                        then(tick, false);
                    then(details, true);
                } else {
                    then(tick, true);
                }
            } else if (wire->requests.size() == 2 && tick_first && !paced) {
                then(tick, true);
            }
        });
        // The longest the window went without serving its events.
        QElapsedTimer gui;
        gui.start();
        qint64 last = 0, longest = 0;
        QTimer probe;
        probe.setInterval(50);
        connect(&probe, &QTimer::timeout, [&] {
            longest = std::max(longest, gui.elapsed() - last);
            last = gui.elapsed();
        });
        probe.start();
        qint64 shown_at = -1;
        connect(panel, &HostPanel::comm_lost, [&] {
            if (shown_at < 0)
                shown_at = wire->clock.elapsed();
        });
        QSignalSpy lost(panel, &HostPanel::comm_lost);

        device->set_silent(true);
        (tick_first ? tick : details)->start();
        QTRY_VERIFY_WITH_TIMEOUT(panel->link_lost(), 10000);
        QVERIFY(panel->addr_tick_paused());
        // Longer than a tick that did not rest, or the next detail poll,
        // would take to ask.
        QTest::qWait(std::max(5 * tick_ms, 1500));
        probe.stop();

        {
            std::lock_guard<std::mutex> guard(wire->lock);
            const auto &requests = wire->requests;
            QVERIFY(requests.size() >= 2);
            QCOMPARE(requests[0].first, tick_first);
            // Each silent request held the link until its time-out, so they
            // came in the wire's order: the second one's silence declared
            // the loss, and nothing went out after it.
            QVERIFY2(requests.size() == 2,
                     qPrintable(QStringLiteral("%1 requests went out, the last one %2 ms after the loss was due")
                                    .arg(requests.size())
                                    .arg(requests.last().second - requests[1].second - timeout_ms)));
            QVERIFY2(longest <= timeout_ms + 500,
                     qPrintable(QStringLiteral("the window was held %1 ms").arg(longest)));
            QCOMPARE(lost.count(), 1);
            const qint64 declared_at = requests[1].second + timeout_ms;
            QVERIFY2(shown_at - declared_at <= 500,
                     qPrintable(QStringLiteral("the loss was shown %1 ms after it was due").arg(shown_at - declared_at)));
            wire->requests.clear();
        }
        QCOMPARE(recorded.seen.size(), 0);

        // The module answers again and the host hands the link back: the
        // tick reads the address again, and the detail polls go out again
        // (at their own pace, which leaves the tick a free link now and
        // then: the tick never waits its turn).
        details->setInterval(2000);
        device->set_silent(false);
        QVERIFY(panel->refresh(host, UNIT));
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("3"), 15000);
        QVERIFY(!panel->link_lost());
        QTRY_VERIFY_WITH_TIMEOUT(details->isActive(), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     std::lock_guard<std::mutex> guard(wire->lock);
                                     return std::any_of(wire->requests.cbegin(), wire->requests.cend(),
                                                        [](const auto &r) { return !r.first; });
                                 }()),
                                 15000);
        device->set_request_count_hook({});
        dlg->reject();
        panel->detach_client();
        raw->close();
    }

    // module -> whether the details timer of the counting inputs goes on
    // while the settings dialog is open. Either way the status poll rests,
    // and after the dialog closes both timers run.
    void details_timer_with_the_settings_dialog_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<bool>("runs");
        QTest::newRow("2DI pauses") << 14 << false;
        QTest::newRow("8DI pauses") << 7 << false;
        QTest::newRow("24DI pauses") << 3 << false;
        QTest::newRow("48DI runs on") << 2 << true;
        QTest::newRow("12DI/12DO runs on") << 5 << true;
        QTest::newRow("4DI/4DO pauses") << 6 << false;
        QTest::newRow("4DI/4DO PNP pauses") << 29 << false;
        QTest::newRow("universal I/O runs on") << 18 << true;
    }
    void details_timer_with_the_settings_dialog()
    {
        QFETCH(int, uid);
        QFETCH(bool, runs);
        RecordedBoxes recorded;
        std::unique_ptr<PanelStatusBase> base(make_panel(uid));
        auto *panel = qobject_cast<DigitalPanelBase *>(base.get());
        auto *inputs = dynamic_cast<digital_input_panel *>(base.get());
        QVERIFY(panel && inputs);
        QCOMPARE(panel->detail_timer_rules().runs_with_settings_dialog, runs);
        panel->attach_client(client, UNIT, QStringLiteral("tcp"), 100000);
        QVERIFY(drain_worker(panel->worker()));
        QVERIFY(panel->_detail_timer && panel->_detail_timer->isActive());

        BaudParityDialog *dlg = panel->_show_baud_parity_dialog();
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("3"), 2000);
        QVERIFY(!panel->is_polling());
        QCOMPARE(panel->_detail_timer->isActive(), runs);
        if (runs) {
            // The details are asked for while the dialog stays open.
            QSignalSpy details(&inputs->di_requests, &DiWorkerRequests::_sig_poll_details);
            QVERIFY(details.wait(3000));
            QVERIFY(dlg->isVisible());
        }
        dlg->btn_close->click();
        QCoreApplication::processEvents();
        QVERIFY(panel->is_polling());
        QVERIFY(panel->_detail_timer->isActive());
        QCOMPARE(recorded.seen.size(), 0);
        panel->detach_client();
    }

    // module whose details pass runs on under the dialog, over a module that
    // answers in 150 ms -> a serial group Write pressed while a details read
    // is on the wire: the window's own 10 ms timer keeps its beat through
    // the press and the Write (no request is waited for on the window
    // thread), and the group's two registers follow each other on the wire
    // with nothing between them (no details read splits the frame from the
    // baud rate), the details pass going on after them.
    void a_group_write_during_a_details_pass_data()
    {
        QTest::addColumn<int>("uid");
        QTest::newRow("12DI/12DO") << 5;
        QTest::newRow("48DI") << 2;
    }
    void a_group_write_during_a_details_pass()
    {
        QFETCH(int, uid);
        RecordedBoxes recorded(RecordedBoxes::CustomBoxes::ClickButton);
        recorded.click = QStringLiteral("Later");
        LinkHost host;
        host.link = client;
        std::unique_ptr<PanelStatusBase> base(make_panel(uid));
        auto *panel = qobject_cast<DigitalPanelBase *>(base.get());
        auto *inputs = dynamic_cast<digital_input_panel *>(base.get());
        QVERIFY(panel && inputs);
        QVERIFY(panel->detail_timer_rules().runs_with_settings_dialog);
        panel->set_host_services(&host);
        panel->attach_client(client, UNIT, QStringLiteral("tcp"), 100000);
        QVERIFY(drain_worker(panel->worker()));
        BaudParityDialog *dlg = panel->_show_baud_parity_dialog();
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("3"), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(dlg->field_known(dlg->baud_index_combo) && !dlg->request_under_way(), 3000);
        device->set_reply_delay_ms(150);

        struct Wire {
            std::mutex lock;
            QVector<std::pair<int, int>> requests;  // function code, address
        };
        auto wire = std::make_shared<Wire>();
        // The details are asked for while the dialog stays open.
        QSignalSpy details(&inputs->di_requests, &DiWorkerRequests::_sig_poll_details);
        QVERIFY(details.wait(5000));
        device->set_request_hook([wire](int fc, int address) {
            std::lock_guard<std::mutex> guard(wire->lock);
            wire->requests.append({fc, address});
        });
        // A details read is on the wire.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                std::lock_guard<std::mutex> guard(wire->lock);
                return !wire->requests.isEmpty();
            }(),
            5000);

        QElapsedTimer clock;
        qint64 last_beat = -1, longest_gap = 0;
        QTimer beat;
        beat.setInterval(10);
        connect(&beat, &QTimer::timeout, this, [&] {
            const qint64 now = clock.elapsed();
            if (last_beat >= 0)
                longest_gap = std::max(longest_gap, now - last_beat);
            last_beat = now;
        });
        clock.start();
        beat.start();
        dlg->baud_index_combo->setCurrentIndex(9);
        dlg->parity_index_combo->setCurrentIndex(1);
        dlg->btn_write_baud->click();
        const qint64 press_ms = clock.elapsed();
        QVERIFY(dlg->request_under_way());
        // Nothing is pressed twice meanwhile.
        QVERIFY(!dlg->btn_write_baud->isEnabled() && !dlg->btn_read->isEnabled());
        QVERIFY(idle(dlg));
        // A few reads of the pass after the group.
        const auto read_after_group = [&wire] {
            std::lock_guard<std::mutex> guard(wire->lock);
            const int baud = wire->requests.indexOf({6, comm_settings::REG_BAUD_ADDR});
            return baud > 0 && baud + 2 < wire->requests.size();
        };
        const auto wire_text = [&wire] {
            std::lock_guard<std::mutex> guard(wire->lock);
            QStringList seen;
            for (const auto &[fc, address] : wire->requests)
                seen << QStringLiteral("%1:%2").arg(fc).arg(address);
            return seen.join(QStringLiteral(" "));
        };
        QTRY_VERIFY2_WITH_TIMEOUT(read_after_group(), qPrintable(wire_text()), 10000);
        beat.stop();
        device->set_request_hook({});
        device->set_reply_delay_ms(0);
        QVERIFY2(press_ms < 40, qPrintable(QStringLiteral("the press held the window %1 ms").arg(press_ms)));
        QVERIFY2(longest_gap < 100, qPrintable(QStringLiteral("the window stalled %1 ms").arg(longest_gap)));
        QCOMPARE(device->holding(comm_settings::REG_BAUD_ADDR, 2), (QVector<quint16>{9, 1}));
        {
            std::lock_guard<std::mutex> guard(wire->lock);
            QStringList seen;
            for (const auto &[fc, address] : wire->requests)
                seen << QStringLiteral("%1:%2").arg(fc).arg(address);
            const int baud = wire->requests.indexOf({6, comm_settings::REG_BAUD_ADDR});
            QVERIFY2(baud > 0, qPrintable(seen.join(QStringLiteral(" "))));
            QVERIFY2(baud + 1 < wire->requests.size() &&
                         wire->requests.at(baud + 1) == std::make_pair(6, int(comm_settings::REG_PARITY_ADDR)),
                     qPrintable(seen.join(QStringLiteral(" "))));
            // The pass went on after the group.
            QVERIFY2(baud + 2 < wire->requests.size(), qPrintable(seen.join(QStringLiteral(" "))));
        }
        QCOMPARE(recorded.count(BoxKind::Warning), 0);
        QCOMPARE(recorded.count(BoxKind::Exec), 1);  // the confirmation, left with "Later"
        dlg->reject();
        panel->detach_client();
        panel->set_host_services(nullptr);
    }

    // module -> every timer that ran before the settings dialog opened runs
    // again after it closed (the poll timer stopped while it was open).
    void closing_the_dialog_resumes_what_opening_paused_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<int>("hw");
        for (int uid : {2, 3, 7, 14, 6, 29, 5, 1, 8, 15, 4, 16, 18, 9, 19, 22, 11, 25, 13})
            QTest::addRow("uid %d", uid) << uid << -1;
        QTest::addRow("uid 12 hw 2") << 12 << 2;
        QTest::addRow("uid 12 hw 3") << 12 << 3;
    }
    void closing_the_dialog_resumes_what_opening_paused()
    {
        QFETCH(int, uid);
        QFETCH(int, hw);
        RecordedBoxes recorded;
        std::unique_ptr<PanelStatusBase> panel(make_panel(uid, hw));
        QVERIFY(panel);
        panel->show();
        panel->attach_client(client, UNIT, QStringLiteral("tcp"), 100000);
        QTest::qWait(300);
        QVERIFY(!panel->comm_down());
        QSet<QTimer *> running;
        for (QTimer *t : panel->findChildren<QTimer *>())
            if (t->isActive() && t != panel->_addr_timer)
                running.insert(t);
        QVERIFY(panel->is_polling());

        BaudParityDialog *dlg = panel->_show_baud_parity_dialog();
        QVERIFY(dlg);
        QVERIFY(!panel->is_polling());
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("3"), 2000);
        dlg->btn_close->click();
        QCoreApplication::processEvents();

        for (QTimer *t : std::as_const(running))
            QVERIFY2(t->isActive(), qPrintable(QStringLiteral("timer of %1 ms left stopped").arg(t->interval())));
        QVERIFY(!panel->_addr_timer->isActive());
        panel->detach_client();
    }

    // module -> the dialog through an outage that begins while it is open
    // (the module drops its link; the dialog's address tick meets no link):
    // while the panel is not connected its tick asks the module nothing
    // (the energy meter's, the 2DO's and the 8DO's try again at every
    // second, and meet no link); the host's refresh brings the tick back,
    // whose first answer fills the address and ends the lost-link words,
    // while the polls the dialog paused keep resting (the meter's refresh
    // restarts them); closed in an outage the dialog leaves the polls
    // stopped; and pressed while offline, with the panel still holding its
    // client, the settings button says in the shared words that the link is
    // lost and opens nothing (the meter opens it with its client).
    void the_dialog_through_an_outage_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<int>("hw");
        QTest::addColumn<bool>("meter");
        for (int uid : {4, 1, 3, 2, 5, 6, 7, 8, 9, 10, 19, 13, 11, 18, 16, 14, 20, 15, 22, 23, 24, 25, 26, 27, 29})
            QTest::addRow("uid %d", uid) << uid << -1 << false;
        QTest::addRow("uid 12 hw 2") << 12 << 2 << true;
        QTest::addRow("uid 12 hw 3") << 12 << 3 << true;
    }
    void the_dialog_through_an_outage()
    {
        QFETCH(int, uid);
        QFETCH(int, hw);
        QFETCH(bool, meter);
        RecordedBoxes recorded;
        std::unique_ptr<PanelStatusBase> panel(make_panel(uid, hw));
        QVERIFY(panel);
        QCOMPARE(panel->comm_read_rules().opens_offline, meter);
        QCOMPARE(panel->comm_read_rules().refresh_polls_under_dialog, meter);
        panel->attach_client(client, UNIT, QStringLiteral("tcp"), 200);
        QVERIFY(drain_worker(panel->worker()));
        QPointer<BaudParityDialog> dlg = panel->_show_baud_parity_dialog();
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("3"), 2000);
        panel->_addr_timer->setInterval(150);
        QVERIFY(!panel->is_polling());

        // The module drops the link: the tick meets no link, the panel goes
        // offline (the meter after its second failure).
        device->drop_connections();
        QTRY_VERIFY_WITH_TIMEOUT(panel->comm_down(), 8000);
        QVERIFY(dlg);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->link_open(), 3000);
        {
            QSignalSpy ticks(panel->_addr_timer, &QTimer::timeout);
            const int requests = device->request_count();
            QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 3, 5000);
            QCOMPARE(device->request_count(), requests);
            // A tick that meets no link comes back at once: it does not rest.
            QVERIFY(!panel->addr_tick_paused());
        }
        {
            // Read while offline: nothing goes out and the settings button's
            // warning says why; the meter's dialog reads on with its client.
            const int boxes = recorded.seen.size();
            const QString line = dlg->status_text();
            panel->_read_comm_config();
            QVERIFY(dlg);
            const bool warns = !meter && panel->comm_read_rules().not_connected_box;
            QCOMPARE(recorded.seen.size(), boxes + (warns ? 1 : 0));
            if (warns)
                QCOMPARE(recorded.seen.back().text, lost_text(dlg, false));
            if (!meter)
                QCOMPARE(dlg->status_text(), line);
        }

        // The host's refresh re-opens the link under the open dialog.
        std::atomic_int polls{0};
        device->set_request_hook([&polls](int fc, int address) {
            if (!(fc == 3 && address == 100))
                ++polls;
        });
        device->set_holding(100, {9});
        ModbusClientPtr second = new_client(*device);
        QVERIFY(second);
        QVERIFY(panel->refresh(second));
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QStringLiteral("9"), 3000);
        QVERIFY2(!dlg->status_text().contains(QStringLiteral("lost")), qPrintable(dlg->status_text()));
        QCOMPARE(panel->is_polling(), meter);
        if (!meter) {
            // What the refresh reads once is its own; no poll follows while
            // the dialog stays open.
            QVERIFY(drain_worker(panel->worker()));
            const int after_refresh = polls.load();
            QSignalSpy ticks(panel->_addr_timer, &QTimer::timeout);
            QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 3, 5000);
            QVERIFY(drain_worker(panel->worker()));
            QCOMPARE(polls.load(), after_refresh);
        }

        // Lost again, the dialog closes in the outage: the polls stay stopped.
        device->drop_connections();
        QTRY_VERIFY_WITH_TIMEOUT(panel->comm_down(), 8000);
        dlg->btn_close->click();
        QCoreApplication::processEvents();
        QVERIFY(!dlg || !dlg->isVisible());
        QVERIFY(!panel->is_polling());

        // The settings button while offline.
        const int boxes = recorded.seen.size();
        QPointer<BaudParityDialog> again = panel->_show_baud_parity_dialog();
        QCOMPARE(bool(again), meter);
        QCOMPARE(recorded.seen.size(), boxes + (meter ? 0 : 1));
        if (!meter)
            QCOMPARE(recorded.seen.back().text, lost_text(panel.get(), false));
        if (again)
            again->reject();
        device->set_request_hook({});
        panel->detach_client();
        second->close();
    }

    // After a device reset the link is gone: closing resumes nothing.
    void closing_after_the_link_went_resumes_nothing()
    {
        RecordedBoxes recorded;
        std::unique_ptr<PanelStatusBase> panel(make_panel(7));
        panel->attach_client(client, UNIT, QStringLiteral("tcp"), 100000);
        BaudParityDialog *dlg = panel->_show_baud_parity_dialog();
        QVERIFY(dlg);
        panel->detach_client();
        dlg->btn_close->click();
        QCoreApplication::processEvents();
        for (QTimer *t : panel->findChildren<QTimer *>())
            QVERIFY(!t->isActive());
    }

    // module x state of the first link -> attaching again runs the panel's
    // own detach as the module's rule says (the digital input and output
    // modules never; the 4DI/4DO, load cell, sensor and 2AO only while the
    // link is up: during an outage they take the new link as it stands),
    // and the panel then works on the new link only.
    void attaching_an_attached_panel_takes_the_new_link_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("down");  // the first link is down when the second attach comes
        QTest::addColumn<int>("expected_detaches");
        const struct {
            const char *name;
            bool detaches_while_up;
        } modules[] = {{"2DI", false}, {"8DI", false},      {"48DI", false},  {"4DI/4DO", true}, {"2DO", false},
                       {"8DO", false}, {"load cell", true}, {"sensor", true}, {"2AO", true}};
        for (int k = 0; k < 9; ++k) {
            QTest::addRow("%s, live", modules[k].name) << k << false << (modules[k].detaches_while_up ? 1 : 0);
            QTest::addRow("%s, link down", modules[k].name) << k << true << 0;
        }
    }
    void attaching_an_attached_panel_takes_the_new_link()
    {
        QFETCH(int, kind);
        QFETCH(bool, down);
        QFETCH(int, expected_detaches);
        RecordedBoxes recorded;
        std::unique_ptr<PanelStatusBase> panel;
        std::function<int()> detaches;
        auto use = [&](auto *p) {
            panel.reset(p);
            detaches = [p] { return p->detaches; };
        };
        switch (kind) {
        case 0: use(new Counted<Di2Panel>); break;
        case 1: use(new Counted<Di8Panel>); break;
        case 2: use(new Counted<Di48Panel>); break;
        case 3: use(new Counted<Dido4Panel>); break;
        case 4: use(new Counted<Do2Panel>); break;
        case 5: use(new Counted<Do8Panel>); break;
        case 6: use(new Counted<Ch1ldPanel>); break;
        case 7: use(new Counted<QorVek1Panel>); break;
        default: use(new Counted<AO2Panel>); break;
        }

        panel->attach_client(client, UNIT, QStringLiteral("tcp"), 50);
        QCOMPARE(detaches(), 0);  // nothing attached yet: nothing to let go of
        if (down) {
            device->set_silent(true);
            QTRY_VERIFY_WITH_TIMEOUT(panel->comm_down(), 5000);
        }

        LoopbackDevice second(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(second.start());
        second.set_holding(100, FIRST);
        ModbusClientPtr other = new_client(second);
        QVERIFY(other);
        panel->attach_client(other, UNIT, QStringLiteral("tcp"), 50);
        QCOMPARE(detaches(), expected_detaches);
        QCOMPARE(panel->client, other);
        QVERIFY(panel->connected && !panel->comm_down());
        // The panel polls the new module; the old one hears nothing more
        // from it once the requests already under way have ended.
        QTRY_VERIFY_WITH_TIMEOUT(second.request_count() > 0, 3000);
        QTest::qWait(200);
        const int settled = device->request_count();
        QTest::qWait(400);
        QCOMPARE(device->request_count(), settled);
        panel->detach_client();
        other->close();
    }
};

QTEST_MAIN(TestSettingsDialogRules)
#include "test_settings_dialog_rules.moc"
