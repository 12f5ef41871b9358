// The analog outputs' master-mode and calibration dialogs (and the 300 mA
// module's inputs' master mode) over a module that answers slowly: a Write
// goes to the panel's worker, so the window keeps handling its timers and
// keys while the module takes its time, the dialog shows the write under
// way with its sending buttons inert, the block's writes go out back to
// back although another thread sends on the same link meanwhile, and the
// outcome shows when it comes. What the user types while the write is out
// stays through its outcome and read-back, and the next Write sends it. A dialog closed or gone during the write is
// told nothing, and nothing crashes.

#include "loopback_device.h"
#include "recorded_boxes.h"

#include "app/counting_modbus_client.h"
#include "core/word_convert.h"
#include "modbus/link_description.h"
#include "modbus/link_door.h"
#include "panels/analog_out/panel_1ao_300ma.h"
#include "panels/analog_out/panel_2ao.h"
#include "panels/analog_out/panel_4ao.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

using namespace orlune;
using orlune::test::LoopbackDevice;
using Boxes = orlune::test::RecordedBoxes;

namespace {

constexpr int UNIT = 4;
constexpr int AO_MASTER = 990;
constexpr int AI_MASTER = 790;

enum class Module { Ao2, Ao4, Ao1_300ma };
enum class Dialog { Master, InputsMaster, Calibration };

std::unique_ptr<AnalogOutputPanel> make_panel(Module m)
{
    switch (m) {
    case Module::Ao2:
        return std::make_unique<AO2Panel>();
    case Module::Ao4:
        return std::make_unique<AO4Panel>();
    case Module::Ao1_300ma:
        return std::make_unique<AO1_300maPanel>();
    }
    return nullptr;
}

// What reached the module, in its order: function code and address.
struct Wire {
    std::mutex lock;
    QList<QPair<int, int>> seen;
    void watch(LoopbackDevice &dev)
    {
        dev.set_request_hook([this](int fc, int address) {
            const std::lock_guard<std::mutex> g(lock);
            seen.append({fc, address});
        });
    }
    bool any()
    {
        const std::lock_guard<std::mutex> g(lock);
        return !seen.isEmpty();
    }
    QList<QPair<int, int>> take()
    {
        const std::lock_guard<std::mutex> g(lock);
        return std::exchange(seen, {});
    }
};

// The window thread's pulse: a 10 ms timer and the longest gap between
// two of its ticks.
struct Pulse {
    QTimer timer;
    QElapsedTimer since;
    qint64 longest = 0;
    Pulse()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            longest = std::max(longest, since.restart());
        });
    }
    void start()
    {
        longest = 0;
        since.start();
        timer.start();
    }
};

// Another thread's reads on the same link for as long as it lives: what
// would go between the writes of a block nothing held together.
struct Rival {
    std::atomic_bool stop{false};
    std::thread thread;
    explicit Rival(ModbusClientPtr client)
        : thread([this, client] {
              while (!stop.load())
                  client->read_input_registers(0, 1, UNIT);
          })
    {
    }
    ~Rival()
    {
        stop = true;
        thread.join();
    }
};

struct Rig {
    LoopbackDevice dev{LoopbackDevice::Framing::Tcp, UNIT};
    ModbusClientPtr client;
    std::unique_ptr<AnalogOutputPanel> panel;

    bool open(Module m)
    {
        if (!dev.start())
            return false;
        panel = make_panel(m);
        const int n = panel->channel_count();
        dev.set_holding(900, QVector<quint16>(n, 0));
        QVector<quint16> gains;
        for (int i = 0; i < n; ++i)
            gains << float_words_of(1.0f);
        dev.set_holding(920, gains);
        dev.set_holding(AO_MASTER, {0, 0, 100, 1});
        dev.set_holding(AI_MASTER, {0, 0, 200, 1});
        // Through a counting client that lets the link's requests through one
        // at a time, as the window hands every panel its link.
        client = std::make_shared<CountingModbusClient>(make_modbus_client(dev.link(3.0)), [] { return 0; },
                                                        CountingModbusClient::Report{}, CountingModbusClient::Report{},
                                                        std::make_shared<LinkTurn>());
        if (!client->connect())
            return false;
        panel->attach_client(client, UNIT, QStringLiteral("tcp"), 50);
        return true;
    }
    static QVector<quint16> float_words_of(float f)
    {
        quint32 bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        // Low word first, as the module keeps its gains.
        return {quint16(bits & 0xFFFF), quint16(bits >> 16)};
    }
    QDialog *open_dialog(Dialog d)
    {
        switch (d) {
        case Dialog::Master:
            panel->_open_master_mode_dialog();
            return panel->_master_mode_dialog.data();
        case Dialog::InputsMaster: {
            auto *p = static_cast<AO1_300maPanel *>(panel.get());
            p->_open_ai_master_mode_dialog();
            return p->_ai_master_dialog.data();
        }
        case Dialog::Calibration:
            panel->btn_calibration->click();
            return panel->_calibration_dialog.data();
        }
        return nullptr;
    }
};

bool under_way(QDialog *d)
{
    if (auto *m = qobject_cast<MasterModeConfigDialog *>(d))
        return m->access_under_way();
    if (auto *c = qobject_cast<AoCalibrationConfigDialog *>(d))
        return c->access_under_way();
    return false;
}

QLabel *line_of(QDialog *d)
{
    if (auto *m = qobject_cast<MasterModeConfigDialog *>(d))
        return m->_status_lbl;
    if (auto *c = qobject_cast<AoCalibrationConfigDialog *>(d))
        return c->_status_lbl;
    return nullptr;
}

// The dialog's Write as the user presses it, with a value of its own.
QPushButton *write_button(QDialog *d)
{
    if (auto *m = qobject_cast<MasterModeConfigDialog *>(d)) {
        m->start_address_edit->setText(QStringLiteral("1234"));
        return m->btn_write;
    }
    if (auto *c = qobject_cast<AoCalibrationConfigDialog *>(d)) {
        c->_offset_edits[0]->setText(QStringLiteral("12"));
        return c->_write_buttons[0];
    }
    return nullptr;
}

// The field write_button() sets, where the user types while the write is out.
QLineEdit *written_field(QDialog *d)
{
    if (auto *m = qobject_cast<MasterModeConfigDialog *>(d))
        return m->start_address_edit;
    if (auto *c = qobject_cast<AoCalibrationConfigDialog *>(d))
        return c->_offset_edits[0];
    return nullptr;
}

} // namespace

class TestAoDialogAccess : public QObject {
    Q_OBJECT

    static void rows()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<int>("dialog");
        QTest::addColumn<int>("delay_ms");
        // What the user types into the written field while the write is out
        // (empty: nothing).
        QTest::addColumn<QString>("typed");
        const QString none;
        for (const int delay : {150, 800}) {
            const QByteArray at = QByteArray::number(delay) + " ms";
            QTest::newRow("2AO master mode, " + at) << int(Module::Ao2) << int(Dialog::Master) << delay << none;
            QTest::newRow("4AO master mode, " + at) << int(Module::Ao4) << int(Dialog::Master) << delay << none;
            QTest::newRow("300 mA master mode, " + at)
                << int(Module::Ao1_300ma) << int(Dialog::Master) << delay << none;
            QTest::newRow("300 mA inputs' master mode, " + at)
                << int(Module::Ao1_300ma) << int(Dialog::InputsMaster) << delay << none;
            QTest::newRow("2AO calibration, " + at)
                << int(Module::Ao2) << int(Dialog::Calibration) << delay << none;
            QTest::newRow("4AO calibration, " + at)
                << int(Module::Ao4) << int(Dialog::Calibration) << delay << none;
            QTest::newRow("300 mA calibration, " + at)
                << int(Module::Ao1_300ma) << int(Dialog::Calibration) << delay << none;
        }
        QTest::newRow("2AO master mode, 300 ms, typed while out")
            << int(Module::Ao2) << int(Dialog::Master) << 300 << QStringLiteral("4321");
        QTest::newRow("4AO calibration, 300 ms, typed while out")
            << int(Module::Ao4) << int(Dialog::Calibration) << 300 << QStringLiteral("-34");
    }

private Q_SLOTS:
    void a_write_on_a_slow_module_leaves_the_window_free_data() { rows(); }
    void a_write_on_a_slow_module_leaves_the_window_free()
    {
        QFETCH(int, module);
        QFETCH(int, dialog);
        QFETCH(int, delay_ms);
        QFETCH(QString, typed);
        Boxes boxes;
        Rig r;
        QVERIFY(r.open(Module(module)));
        QTRY_VERIFY_WITH_TIMEOUT(r.panel->is_polling(), 5000);
        QPointer<QDialog> d = r.open_dialog(Dialog(dialog));
        QVERIFY(d && d->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!under_way(d), 5000);
        QPushButton *write = write_button(d);
        QVERIFY(write && write->isEnabled());
        const bool master = Dialog(dialog) != Dialog::Calibration;
        const int block = Dialog(dialog) == Dialog::InputsMaster ? AI_MASTER : AO_MASTER;

        r.dev.set_reply_delay_ms(delay_ms);
        Wire wire;
        wire.watch(r.dev);
        Pulse pulse;
        pulse.start();
        {
            const Rival rival(r.client);
            QTRY_VERIFY_WITH_TIMEOUT(wire.any(), 5000);
            QTest::mouseClick(write, Qt::LeftButton);
            // Under way: told on the line, Write inert, nothing of it shown as done.
            QVERIFY(under_way(d));
            QVERIFY(!write->isEnabled());
            QVERIFY2(line_of(d)->text().startsWith(QStringLiteral("Writing ")), qPrintable(line_of(d)->text()));
            if (!typed.isEmpty()) {
                // The fields stay open to the keys while the write is out.
                QLineEdit *field = written_field(d);
                field->selectAll();
                QTest::keyClicks(field, typed);
                QCOMPARE(field->text(), typed);
                QVERIFY(under_way(d));
            }
            QTRY_VERIFY_WITH_TIMEOUT(!under_way(d), 20 * delay_ms + 5000);
        }
        QVERIFY2(pulse.longest < 100, qPrintable(QStringLiteral("the window stalled %1 ms").arg(pulse.longest)));
        QVERIFY(write->isEnabled());
        const QString line = line_of(d)->text();
        QCOMPARE(line, master ? QStringLiteral("Master mode settings written.")
                              : QStringLiteral("Offset and gain of output 1 written."));

        // The block's writes went out back to back: the other thread's
        // reads waited, before and after, never between them.
        const QList<QPair<int, int>> seen = wire.take();
        const QList<QPair<int, int>> expected =
            master ? QList<QPair<int, int>>{{6, block}, {6, block + 1}, {6, block + 2}, {6, block + 3}}
                   : QList<QPair<int, int>>{{6, 900}, {16, 920}};
        const qsizetype first = seen.indexOf(expected.first());
        QVERIFY2(first >= 0, "the write never reached the module");
        QCOMPARE(seen.mid(first, expected.size()), expected);
        QVERIFY(seen.count(QPair<int, int>{4, 0}) > 0);
        if (master)
            QCOMPARE(r.dev.holding(block + 2, 1).value(0), quint16(1234));
        else
            QCOMPARE(r.dev.holding(900, 1).value(0), quint16(12));
        QCOMPARE(boxes.seen.size(), 0);

        if (!typed.isEmpty()) {
            // The read-back of the write brings the module's value (the one
            // written before the user typed): it does not take the place of
            // what was typed meanwhile, which is not written yet.
            QLineEdit *field = written_field(d);
            const QPair<int, int> read_back = master ? QPair<int, int>(3, block) : QPair<int, int>(3, 920);
            QList<QPair<int, int>> after;
            QTRY_VERIFY_WITH_TIMEOUT((after += wire.take()).contains(read_back), 20 * delay_ms + 5000);
            QTRY_VERIFY_WITH_TIMEOUT(!under_way(d), 20 * delay_ms + 5000);
            QCOMPARE(field->text(), typed);
            // The next Write sends what was typed.
            QVERIFY(write->isEnabled());
            QTest::mouseClick(write, Qt::LeftButton);
            QVERIFY(under_way(d));
            QTRY_VERIFY_WITH_TIMEOUT(!under_way(d), 20 * delay_ms + 5000);
            QCOMPARE(line_of(d)->text(), line);
            if (master)
                QCOMPARE(r.dev.holding(block + 2, 1).value(0), quint16(typed.toInt()));
            else
                QCOMPARE(r.dev.holding(900, 1).value(0), quint16(qint16(typed.toInt())));
            QCOMPARE(field->text(), typed);
            QCOMPARE(boxes.seen.size(), 0);
        }
        r.dev.set_reply_delay_ms(0);
    }

    // Hidden (Escape) or deleted while its write waits for the module: the
    // outcome reaches no gone dialog and nothing crashes; a good write
    // raises no box, one the module refused is told in one box over the
    // panel where the dialog was only hidden; the panel's polls come back
    // once it is over.
    void a_dialog_gone_during_its_write_is_told_nothing_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<int>("dialog");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<bool>("refused");
        QTest::newRow("2AO master mode, hidden") << int(Module::Ao2) << int(Dialog::Master) << false << false;
        QTest::newRow("2AO master mode, deleted") << int(Module::Ao2) << int(Dialog::Master) << true << false;
        QTest::newRow("2AO master mode, hidden, refused") << int(Module::Ao2) << int(Dialog::Master) << false << true;
        QTest::newRow("2AO master mode, deleted, refused") << int(Module::Ao2) << int(Dialog::Master) << true << true;
        QTest::newRow("300 mA inputs' master mode, deleted")
            << int(Module::Ao1_300ma) << int(Dialog::InputsMaster) << true << false;
        QTest::newRow("4AO calibration, hidden") << int(Module::Ao4) << int(Dialog::Calibration) << false << false;
        QTest::newRow("4AO calibration, deleted") << int(Module::Ao4) << int(Dialog::Calibration) << true << false;
        QTest::newRow("4AO calibration, hidden, refused")
            << int(Module::Ao4) << int(Dialog::Calibration) << false << true;
    }
    void a_dialog_gone_during_its_write_is_told_nothing()
    {
        QFETCH(int, module);
        QFETCH(int, dialog);
        QFETCH(bool, deleted);
        QFETCH(bool, refused);
        Boxes boxes;
        Rig r;
        QVERIFY(r.open(Module(module)));
        QTRY_VERIFY_WITH_TIMEOUT(r.panel->is_polling(), 5000);
        QPointer<QDialog> d = r.open_dialog(Dialog(dialog));
        QVERIFY(d);
        QTRY_VERIFY_WITH_TIMEOUT(!under_way(d), 5000);
        QPushButton *write = write_button(d);
        r.dev.set_reply_delay_ms(300);
        Wire wire;
        wire.watch(r.dev);
        QTest::mouseClick(write, Qt::LeftButton);
        QVERIFY(under_way(d));
        if (deleted)
            delete d.data();
        else
            d->reject();
        QVERIFY(!d || !d->isVisible());
        if (refused)
            r.dev.set_exception(4);
        // The write goes out (whole, where the module takes it) and the
        // polls come back after it.
        const bool calibration = Dialog(dialog) == Dialog::Calibration;
        const int block = calibration ? 900 : Dialog(dialog) == Dialog::InputsMaster ? AI_MASTER : AO_MASTER;
        const QPair<int, int> awaited = refused       ? QPair<int, int>(6, block)
                                        : calibration ? QPair<int, int>(16, 920)
                                                      : QPair<int, int>(6, block + 3);
        QList<QPair<int, int>> seen;
        QTRY_VERIFY_WITH_TIMEOUT((seen += wire.take()).contains(awaited), 10000);
        // The 300 mA module rests its polls for its open dialogs on its own.
        if (!qobject_cast<AO1_300maPanel *>(r.panel.get()))
            QTRY_VERIFY_WITH_TIMEOUT(r.panel->is_polling(), 5000);
        const int boxes_due = refused && !deleted ? 1 : 0;
        QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), boxes_due, 5000);
        QTest::qWait(200);
        QCOMPARE(boxes.seen.size(), boxes_due);
        if (boxes_due)
            QVERIFY2(boxes.seen.first().text.contains(QStringLiteral("was refused")),
                     qPrintable(boxes.seen.first().text));
        r.dev.set_exception(0);
        r.dev.set_reply_delay_ms(0);
    }
};

QTEST_MAIN(TestAoDialogAccess)
#include "test_ao_dialog_access.moc"
