// The one master-mode dialog against a loopback module: what its status
// line shows and for how long when messages follow one another, and what
// its reads and writes leave in the fields.

#include "loopback_device.h"
#include "recorded_boxes.h"

#include "app/counting_modbus_client.h"
#include "modbus/link_description.h"
#include "panels/common/heard_client.h"
#include "panels/common/latched_table_dialog.h"
#include "panels/common/master_mode_dialog.h"
#include "panels/common/read_fields.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <atomic>

using namespace orlune;
using orlune::test::LoopbackDevice;
using orlune::test::RecordedBoxes;

namespace {

constexpr int UNIT = 3;
constexpr int BLOCK = 790;

// The panel side of the dialog, straight onto the loopback module: the
// access runs at the call and its outcome reaches the dialog by a queued
// call, as a panel's worker hands it back.
class LoopbackHost : public MasterModeHost {
public:
    explicit LoopbackHost(ModbusClientPtr client) : _client(std::move(client)) {}
    void read_master_mode_config(QObject *receiver, master_mode::ReadDone done) override
    {
        const settings_access::Hearing hearing;
        master_mode::ReadOutcome o;
        o.cfg = master_mode::read(*_client, UNIT, BLOCK, &o.error);
        o.heard = {hearing.last(), hearing.anything_went_out()};
        QTimer::singleShot(0, receiver, [done, o] { done(o); });
    }
    void write_master_mode_config(const MasterModeConfig &cfg, QObject *receiver, master_mode::WriteDone done) override
    {
        const settings_access::Hearing hearing;
        master_mode::WriteOutcome o;
        o.written = master_mode::write(*_client, UNIT, BLOCK, cfg, master_mode_limits(), &o.error);
        o.heard = {hearing.last(), hearing.anything_went_out()};
        QTimer::singleShot(0, receiver, [done, o] { done(o); });
    }
    int master_mode_address() const override { return BLOCK; }

private:
    ModbusClientPtr _client;
};

} // namespace

// The dialog's access has its outcome: Read and Write take presses again.
#define SETTLED(dlg) QTRY_VERIFY_WITH_TIMEOUT(!(dlg).access_under_way(), 5000)

class TestMasterModeDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each message keeps the line its full time: a read refused 1.5 s after
    // a good write is still shown when the write's three seconds are over,
    // and goes three seconds after it was shown.
    void each_message_keeps_the_line_its_full_time()
    {
        LoopbackDevice dev(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(dev.start());
        dev.set_holding(BLOCK, {1, 2, 300, 4});
        ModbusClientPtr client = make_modbus_client(dev.link(0.5));
        QVERIFY(client->connect());
        LoopbackHost host(client);
        MasterModeConfigDialog dlg(nullptr, &host);
        SETTLED(dlg);
        QCOMPARE(dlg.start_address_edit->text(), QStringLiteral("300"));
        QCOMPARE(dlg._status_lbl->text(), QString());  // a good read says nothing

        dlg.start_address_edit->setText(QStringLiteral("1234"));
        QElapsedTimer since_write;
        since_write.start();
        QVERIFY(dlg._write_clicked());
        SETTLED(dlg);
        const QString written = dlg._status_lbl->text();
        QVERIFY(!written.isEmpty());
        QCOMPARE(dev.holding(BLOCK, 4), (QVector<quint16>{1, 2, 1234, 4}));
        // The read-back 400 ms later fills the fields and keeps the message.
        dev.set_holding(BLOCK + 2, {4321});
        QTRY_COMPARE_WITH_TIMEOUT(dlg.start_address_edit->text(), QStringLiteral("4321"), 2000);
        QCOMPARE(dlg._status_lbl->text(), written);

        QTest::qWait(std::max<qint64>(0, 1500 - since_write.elapsed()));
        dev.set_exception(4);
        QElapsedTimer since_error;
        since_error.start();
        dlg._read_once();
        SETTLED(dlg);
        const QString refused = dlg._status_lbl->text();
        QVERIFY(!refused.isEmpty() && refused != written);
        // The refused read takes nothing away: every field keeps what the
        // read-back gave a moment before.
        QCOMPARE(dlg.start_address_edit->text(), QStringLiteral("4321"));
        QCOMPARE(dlg.register_type_combo->currentData().toInt(), 1);
        QCOMPARE(dlg.data_type_combo->currentData().toInt(), 2);
        QCOMPARE(dlg.channel_count_combo->currentData().toInt(), 4);
        // The write's clear comes and goes; the refusal stays its own time.
        QVERIFY(QTest::qWaitFor([&] { return dlg._status_lbl->text() != refused; }, 4 * MasterModeConfigDialog::STATUS_MS));
        QVERIFY2(since_error.elapsed() >= MasterModeConfigDialog::STATUS_MS - 500,
                 qPrintable(QStringLiteral("the refusal went %1 ms after it was shown, %2 ms after the write")
                                .arg(since_error.elapsed())
                                .arg(since_write.elapsed())));
        QCOMPARE(dlg._status_lbl->text(), QString());
        client->close();
    }

    // A Read that got no answer stays told past the line's time, until the
    // next Read has an outcome: answered, the line says nothing of it.
    void an_unanswered_read_stays_told_until_the_next_read_answers()
    {
        LoopbackDevice dev(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(dev.start());
        dev.set_holding(BLOCK, {1, 2, 300, 4});
        ModbusClientPtr client = make_modbus_client(dev.link(0.3));
        QVERIFY(client->connect());
        LoopbackHost host(client);
        MasterModeConfigDialog dlg(nullptr, &host);
        SETTLED(dlg);
        QCOMPARE(dlg.start_address_edit->text(), QStringLiteral("300"));
        dev.set_silent(true);
        dlg.btn_read->click();
        SETTLED(dlg);
        QCOMPARE(dlg._status_lbl->text(), ReadFields::silence_text());
        QTest::qWait(MasterModeConfigDialog::STATUS_MS + 500);
        QCOMPARE(dlg._status_lbl->text(), ReadFields::silence_text());
        dev.set_silent(false);
        dev.set_holding(BLOCK + 2, {301});
        dlg.btn_read->click();
        SETTLED(dlg);
        QCOMPARE(dlg.start_address_edit->text(), QStringLiteral("301"));
        QCOMPARE(dlg._status_lbl->text(), QString());
        client->close();
    }

    // A Write the module left unanswered stays told past the line's time:
    // a Read that goes unanswered then is told beside it, and one that
    // answers takes away only the read's silence. The next Write's outcome
    // takes the line. Closed while its line tells the unanswered write, the
    // dialog tells it in one box, and a showing again starts from an empty
    // line; closed after a good write, it raises none.
    void an_unanswered_write_stays_told_until_the_next_write()
    {
        LoopbackDevice dev(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(dev.start());
        dev.set_holding(BLOCK, {1, 2, 300, 4});
        ModbusClientPtr client = make_modbus_client(dev.link(0.3));
        QVERIFY(client->connect());
        LoopbackHost host(client);
        RecordedBoxes boxes;
        MasterModeConfigDialog dlg(nullptr, &host);
        dlg.show();
        SETTLED(dlg);
        QCOMPARE(dlg.start_address_edit->text(), QStringLiteral("300"));
        const auto no_clear_due = [&dlg] {
            const QList<QTimer *> timers = dlg._status_lbl->findChildren<QTimer *>(QStringLiteral("timed_status_clear"));
            return std::none_of(timers.cbegin(), timers.cend(), [](const QTimer *t) { return t->isActive(); });
        };
        LoopbackDevice *device = &dev;
        dev.set_request_count_hook([device](int function, int, int) { device->set_silent(function == 6); });
        dlg.start_address_edit->setText(QStringLiteral("1234"));
        QVERIFY(dlg._write_clicked());
        SETTLED(dlg);
        const QString told = dlg._status_lbl->text();
        QVERIFY2(told.startsWith(QStringLiteral("The module did not answer writing the register type (HR 40791), so it "
                                                "may have taken it.")),
                 qPrintable(told));
        QElapsedTimer since;
        since.start();
        QTRY_VERIFY_WITH_TIMEOUT(since.elapsed() > MasterModeConfigDialog::STATUS_MS + 500 && no_clear_due(),
                                 4 * MasterModeConfigDialog::STATUS_MS);
        QCOMPARE(dlg._status_lbl->text(), told);

        dev.set_request_count_hook({});
        dev.set_silent(true);
        dlg.btn_read->click();
        SETTLED(dlg);
        QCOMPARE(dlg._status_lbl->text(), told + QLatin1Char(' ') + ReadFields::silence_text());
        dev.set_silent(false);
        dlg.btn_read->click();
        SETTLED(dlg);
        QCOMPARE(dlg._status_lbl->text(), told);
        // A Read refused twice: the write's words with the newest outcome
        // beside them, never the same words twice.
        dev.set_exception(2);
        dlg.btn_read->click();
        SETTLED(dlg);
        const QString refused = dlg._status_lbl->text();
        QVERIFY2(refused.startsWith(told + QLatin1Char(' ')) && refused.size() > told.size() + 1, qPrintable(refused));
        dlg.btn_read->click();
        SETTLED(dlg);
        QCOMPARE(dlg._status_lbl->text(), refused);
        dev.set_exception(0);
        QVERIFY(boxes.seen.isEmpty());

        dlg.reject();
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen.first().text, told);
        QCOMPARE(dlg._status_lbl->text(), QString());
        dlg.show();
        dlg.ensure_connected();
        SETTLED(dlg);
        QCOMPARE(dlg._status_lbl->text(), QString());

        // A good write takes the line, and closing then tells nothing more.
        dev.set_silent(true);
        dlg.start_address_edit->setText(QStringLiteral("1234"));
        QVERIFY(dlg._write_clicked());
        SETTLED(dlg);
        dev.set_silent(false);
        dlg.start_address_edit->setText(QStringLiteral("1235"));
        QVERIFY(dlg._write_clicked());
        SETTLED(dlg);
        QCOMPARE(dlg._status_lbl->text(), QStringLiteral("Master mode settings written."));
        dlg.reject();
        QCOMPARE(boxes.seen.size(), 1);
        client->close();
    }

    // Closed while its line tells a write that did not go through, the
    // dialog's box is titled by what went out: "Write not sent" for a write
    // held back before its first register (nothing reached the module),
    // "Write failed" where registers went in before the one held back, or
    // where the module refused it.
    void a_closed_dialog_titles_its_write_by_what_went_out_data()
    {
        QTest::addColumn<int>("held_from");  // writes that go out before the rest is held back; -1: none held
        QTest::addColumn<bool>("refused");   // the module refuses every write
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("title");
        QTest::newRow("held back at its first register")
            << 0 << false << "Writing the register type (HR 40791) was not sent: " << "Write not sent";
        QTest::newRow("held back after two went in")
            << 2 << false << "Writing the start address (HR 40793) was not sent: " << "Write failed";
        QTest::newRow("refused at its first register")
            << -1 << true << "Writing the register type (HR 40791) was refused: " << "Write failed";
    }
    void a_closed_dialog_titles_its_write_by_what_went_out()
    {
        QFETCH(int, held_from);
        QFETCH(bool, refused);
        QFETCH(QString, said);
        QFETCH(QString, title);
        LoopbackDevice dev(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(dev.start());
        dev.set_holding(BLOCK, {1, 2, 300, 4});
        std::atomic<int> writes{0};
        dev.set_request_hook([&writes](int fc, int) {
            if (fc == 6)
                ++writes;
        });
        ModbusClientPtr plain = make_modbus_client(dev.link(0.5));
        QVERIFY(plain->connect());
        // Requests nobody asked for are held back once `armed` and the
        // writes before them went out, as at a lost link's door.
        std::atomic<bool> armed{false};
        auto client = std::make_shared<HeardModbusClient>(
            std::make_shared<CountingModbusClient>(plain, [] { return 0; }), [] {}, [](const ModbusResult &) {},
            [&] { return armed.load() && held_from >= 0 && writes.load() >= held_from; });
        LoopbackHost host(client);
        RecordedBoxes boxes;
        MasterModeConfigDialog dlg(nullptr, &host);
        dlg.show();
        SETTLED(dlg);
        QCOMPARE(dlg.start_address_edit->text(), QStringLiteral("300"));
        if (refused)
            dev.set_exception(4);
        armed = true;
        dlg.start_address_edit->setText(QStringLiteral("1234"));
        QVERIFY(dlg._write_clicked());
        SETTLED(dlg);
        QCOMPARE(writes.load(), refused ? 1 : held_from);
        const QString told = dlg._status_lbl->text();
        QVERIFY2(told.startsWith(said), qPrintable(told));
        QVERIFY(boxes.seen.isEmpty());
        dlg.reject();
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen.first().title, title);
        QVERIFY2(boxes.seen.first().text.startsWith(said), qPrintable(boxes.seen.first().text));
        plain->close();
    }

    // Over a read the module refused, Write names every field it lacks in
    // one message and points to Read. What the user set stays through a
    // read that was not asked for (the read-back after a write, a showing
    // again); Read gives the module's values over it.
    void write_names_every_unknown_field_and_read_gives_the_module_values()
    {
        LoopbackDevice dev(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(dev.start());
        dev.set_holding(BLOCK, {1, 2, 300, 4});
        dev.set_exception(2);
        ModbusClientPtr client = make_modbus_client(dev.link(0.5));
        QVERIFY(client->connect());
        LoopbackHost host(client);
        MasterModeConfigDialog dlg(nullptr, &host);
        SETTLED(dlg);
        QCOMPARE(dlg.register_type_combo->currentIndex(), -1);
        dlg.register_type_combo->setCurrentIndex(0);
        Q_EMIT dlg.register_type_combo->activated(0);
        QVERIFY(!dlg._write_clicked());
        QCOMPARE(dlg._status_lbl->text(),
                 ReadFields::unknown_fields_text({QStringLiteral("the data type"), QStringLiteral("the start address"),
                                                  QStringLiteral("the channel count")},
                                                 true));
        QVERIFY(dlg._status_lbl->text().contains(QStringLiteral("press Read")));
        QCOMPARE(dev.holding(BLOCK, 4), (QVector<quint16>{1, 2, 300, 4}));

        dev.set_exception(0);
        QTest::keyClicks(dlg.start_address_edit, QStringLiteral("1234"));
        dlg._read_once();
        SETTLED(dlg);
        QCOMPARE(dlg.start_address_edit->text(), QStringLiteral("1234"));
        QCOMPARE(dlg.register_type_combo->currentData().toInt(), 0);
        QCOMPARE(dlg.channel_count_combo->currentData().toInt(), 4);
        dlg.btn_read->click();
        SETTLED(dlg);
        QCOMPARE(dlg.start_address_edit->text(), QStringLiteral("300"));
        QCOMPARE(dlg.register_type_combo->currentData().toInt(), 1);
        client->close();
    }

    // A write the module took whose read-back it then refused says that the
    // settings were written and that reading them back failed; the fields
    // keep what was written, and an untouched Write sends it again.
    void a_write_whose_read_back_is_refused_says_it_was_written()
    {
        LoopbackDevice dev(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(dev.start());
        dev.set_holding(BLOCK, {1, 2, 300, 4});
        ModbusClientPtr client = make_modbus_client(dev.link(0.5));
        QVERIFY(client->connect());
        LoopbackHost host(client);
        MasterModeConfigDialog dlg(nullptr, &host);
        SETTLED(dlg);
        QTest::keyClicks(dlg.start_address_edit, QStringLiteral("7"));
        QVERIFY(dlg._write_clicked());
        SETTLED(dlg);
        QCOMPARE(dev.holding(BLOCK, 4), (QVector<quint16>{1, 2, 3007, 4}));
        const QString written = dlg._status_lbl->text();
        QCOMPARE(written, QStringLiteral("Master mode settings written."));
        dev.set_exception(2);
        QTRY_VERIFY_WITH_TIMEOUT(dlg._status_lbl->text() != written && !dlg.access_under_way(), 3000);
        const QString said = dlg._status_lbl->text();
        QVERIFY2(said.startsWith(written) && said.contains(QStringLiteral("The read-back failed")), qPrintable(said));
        QCOMPARE(dlg.start_address_edit->text(), QStringLiteral("3007"));
        QCOMPARE(dlg.register_type_combo->currentData().toInt(), 1);
        dev.set_holding(BLOCK, {0, 0, 0, 1});
        dev.set_exception(0);
        SETTLED(dlg);
        QVERIFY2(dlg._write_clicked(), qPrintable(dlg._status_lbl->text()));
        SETTLED(dlg);
        QCOMPARE(dev.holding(BLOCK, 4), (QVector<quint16>{1, 2, 3007, 4}));
        client->close();
    }

    // A Read that fails, refused, unanswered or answered with what cannot
    // be used, changes no field: what the earlier read gave stays, the entry
    // being typed stays the user's, the line names the failure (an answer
    // that cannot be used as the module's answer, in the words every other
    // read gives it), and an untouched Write sends what is shown.
    void a_failed_read_keeps_every_field_data()
    {
        QTest::addColumn<QString>("fault");  // refused, silent, long, shifted
        QTest::addColumn<QString>("said");   // how the line starts
        const QString invalid = QStringLiteral("The module's answer to the read of the master mode settings is not valid: ");
        QTest::newRow("refused") << "refused"
                                 << "Reading the master mode settings failed: Modbus exception 2: Illegal data address";
        QTest::newRow("timed out") << "silent" << ReadFields::silence_text();
        QTest::newRow("answered with the wrong count")
            << "long" << invalid + QStringLiteral("Reply has the wrong number of registers");
        QTest::newRow("answered under another transaction")
            << "shifted" << invalid + QStringLiteral("Reply for transaction ");
    }
    void a_failed_read_keeps_every_field()
    {
        QFETCH(QString, fault);
        QFETCH(QString, said);
        LoopbackDevice dev(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(dev.start());
        dev.set_holding(BLOCK, {1, 2, 300, 4});
        ModbusClientPtr client = make_modbus_client(dev.link(0.3));
        QVERIFY(client->connect());
        LoopbackHost host(client);
        MasterModeConfigDialog dlg(nullptr, &host);
        SETTLED(dlg);
        QCOMPARE(dlg.start_address_edit->text(), QStringLiteral("300"));
        dlg.start_address_edit->selectAll();
        QTest::keyClicks(dlg.start_address_edit, QStringLiteral("55"));
        dev.set_silent(fault == QLatin1String("silent"));
        dev.set_exception(fault == QLatin1String("refused") ? 2 : 0);
        dev.set_long_reply(fault == QLatin1String("long"));
        dev.set_reply_transaction_shift(fault == QLatin1String("shifted") ? 5 : 0);
        dlg.btn_read->click();
        SETTLED(dlg);
        QVERIFY2(dlg._status_lbl->text().startsWith(said), qPrintable(dlg._status_lbl->text()));
        QCOMPARE(dlg.register_type_combo->currentData().toInt(), 1);
        QCOMPARE(dlg.data_type_combo->currentData().toInt(), 2);
        QCOMPARE(dlg.start_address_edit->text(), QStringLiteral("55"));
        QCOMPARE(dlg.channel_count_combo->currentData().toInt(), 4);
        dev.set_silent(false);
        dev.set_exception(0);
        dev.set_long_reply(false);
        dev.set_reply_transaction_shift(0);
        dev.set_holding(BLOCK, {0, 0, 0, 1});
        QVERIFY2(dlg._write_clicked(), qPrintable(dlg._status_lbl->text()));
        SETTLED(dlg);
        QCOMPARE(dev.holding(BLOCK, 4), (QVector<quint16>{1, 2, 55, 4}));
        client->close();
    }

    // A write whose register of the four is refused, answered with what is
    // not valid or not answered at all stops there, and the line says which
    // went in before it and which were never sent. Refused, that register
    // did not go in ("was refused" with the exception); answered under
    // another transaction, or unanswered, the module may have taken it.
    void a_failed_write_names_what_went_in_before_it_data()
    {
        QTest::addColumn<int>("failed");     // the register of the four that fails, 0-3
        QTest::addColumn<QString>("fault");  // refused, transaction, silent
        QTest::addColumn<QString>("said");   // how the line starts
        QTest::addColumn<QString>("around"); // what it says of the others
        QTest::newRow("register type refused")
            << 0 << "refused" << "Writing the register type (HR 40791) was refused: Modbus exception 4: Server device failure."
            << " Nothing went in before it; the data type (HR 40792), the start address (HR 40793) and the channel "
               "count (HR 40794) were not written.";
        QTest::newRow("data type unanswered after the register type went in")
            << 1 << "silent"
            << "The module did not answer writing the data type (HR 40792), so it may have taken it."
            << " The register type (HR 40791) went in before it; the start address (HR 40793) and the channel count "
               "(HR 40794) were not written.";
        QTest::newRow("start address answered under another transaction")
            << 2 << "transaction"
            << "The module's answer to writing the start address (HR 40793) was not valid (Reply for "
               "transaction "
            << "), so it may have taken it. The register type (HR 40791) and the data type (HR 40792) went in before it;"
               " the channel count (HR 40794) was not written.";
        QTest::newRow("channel count unanswered")
            << 3 << "silent"
            << "The module did not answer writing the channel count (HR 40794), so it may have taken "
               "it."
            << " The register type (HR 40791), the data type (HR 40792) and the start address (HR 40793) went in "
               "before it.";
    }
    void a_failed_write_names_what_went_in_before_it()
    {
        QFETCH(int, failed);
        QFETCH(QString, fault);
        QFETCH(QString, said);
        QFETCH(QString, around);
        LoopbackDevice dev(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(dev.start());
        dev.set_holding(BLOCK, {0, 0, 300, 1});
        ModbusClientPtr client = make_modbus_client(dev.link(0.3));
        QVERIFY(client->connect());
        LoopbackHost host(client);
        MasterModeConfigDialog dlg(nullptr, &host);
        SETTLED(dlg);
        QCOMPARE(dlg.start_address_edit->text(), QStringLiteral("300"));
        dlg.register_type_combo->setCurrentIndex(dlg.register_type_combo->findData(1));
        dlg.data_type_combo->setCurrentIndex(dlg.data_type_combo->findData(2));
        dlg.start_address_edit->setText(QStringLiteral("1234"));
        dlg.channel_count_combo->setCurrentIndex(dlg.channel_count_combo->findData(4));
        const int spoilt = BLOCK + failed;
        LoopbackDevice *device = &dev;
        dev.set_refusal([fault, spoilt](int function, int address) {
            return fault == QLatin1String("refused") && function == 6 && address == spoilt ? 4 : 0;
        });
        dev.set_request_count_hook([device, fault, spoilt](int function, int address, int) {
            const bool spoil = function == 6 && address == spoilt;
            device->set_silent(spoil && fault == QLatin1String("silent"));
            device->set_reply_transaction_shift(spoil && fault == QLatin1String("transaction") ? 5 : 0);
        });
        QVERIFY(dlg._write_clicked());
        SETTLED(dlg);
        const QString line = dlg._status_lbl->text();
        QVERIFY2(line.startsWith(said) && line.endsWith(around), qPrintable(line));
        // The registers before it hold the new values, those after it the old.
        const QVector<quint16> sent{1, 2, 1234, 4};
        QVector<quint16> held{0, 0, 300, 1};
        for (int i = 0; i < failed; ++i)
            held[i] = sent[i];
        // One answered under another transaction went in, as the module took it.
        if (fault == QLatin1String("transaction"))
            held[failed] = sent[failed];
        QCOMPARE(dev.holding(BLOCK, 4), held);
        dev.set_request_count_hook({});
        client->close();
    }

    // A start address that is no whole number, or one the module cannot
    // hold, shows the one invalid-input message and writes nothing.
    void unusable_start_address_shows_the_invalid_input_message_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("a lone plus sign") << "+";
        QTest::newRow("five digits past 65535") << "70000";
        QTest::newRow("negative") << "-1";
    }
    void unusable_start_address_shows_the_invalid_input_message()
    {
        QFETCH(QString, typed);
        std::atomic_int writes{0};
        LoopbackDevice dev(LoopbackDevice::Framing::Tcp, UNIT);
        QVERIFY(dev.start());
        dev.set_holding(BLOCK, {1, 2, 300, 4});
        dev.set_request_hook([&writes](int fc, int) {
            if (fc == 6 || fc == 16)
                ++writes;
        });
        ModbusClientPtr client = make_modbus_client(dev.link(0.5));
        QVERIFY(client->connect());
        LoopbackHost host(client);
        MasterModeConfigDialog dlg(nullptr, &host);
        SETTLED(dlg);
        dlg.start_address_edit->setText(typed);
        QVERIFY(!dlg._write_clicked());
        QCOMPARE(dlg._status_lbl->text(), invalid_input_text());
        QVERIFY(invalid_input_text().startsWith(channel_dialog::invalid_input_title()));
        QCOMPARE(writes.load(), 0);
        QCOMPARE(dev.holding(BLOCK, 4), (QVector<quint16>{1, 2, 300, 4}));
        client->close();
    }
};

QTEST_MAIN(TestMasterModeDialog)
#include "test_master_mode_dialog.moc"
