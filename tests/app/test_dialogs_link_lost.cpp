// A writing dialog whose panel has lost its link: each Read and Write the
// user presses says that the link is lost and how to get it back (close
// the dialog, Reconnect or F5 in the main window), on the dialog's line or
// in a box, and sends nothing. In the running main window against the
// module's stand-in, which goes silent until the panel is offline.

#include "refused_read_dialogs.h"
#include "recorded_boxes.h"
#include "worker_drain.h"

#include "panels/analog_out/ao_common_panel.h"
#include "panels/common/digital_input_module_panel.h"
#include "panels/common/output_module_panel.h"
#include "panels/common/panel_common.h"
#include "panels/digital/panel_8do.h"
#include "panels/sensor/panel_qor_vek1.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>

using namespace orlune;
using namespace orlune::test;
using namespace orlune::test::refused;

namespace {

constexpr int FC_HOLDING = 3;

// Every request the stand-in sees, but the settings dialog's once-a-second
// read of the module's address (HR 100 alone), which no press sends.
class PressLog {
public:
    void watch(LoopbackDevice &dev)
    {
        std::weak_ptr<State> weak = _state;
        dev.set_request_count_hook([weak](int function, int address, int count) {
            const bool address_tick = function == FC_HOLDING && address == 100 && count == 1;
            if (auto s = weak.lock(); s && !address_tick) {
                std::lock_guard<std::mutex> lock(s->mutex);
                s->requests.append(QStringLiteral("FC %1 at %2 (%3)").arg(function).arg(address).arg(count));
            }
        });
    }
    QStringList requests() const
    {
        std::lock_guard<std::mutex> lock(_state->mutex);
        return _state->requests;
    }

private:
    struct State {
        std::mutex mutex;
        QStringList requests;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};

struct LostRow {
    int uid = 0;
    // Opens the dialog the way the panel's button does.
    std::function<void(Run &)> open;
    // The panel's polls rest while the dialog is open (and its opener
    // refuses while the link is lost): the dialog's own Read is what finds
    // the stand-in silent, and each Read tries again; Write sends nothing.
    bool read_finds_out = false;
    // Sets what a Write needs beyond what the module gave (a list that has
    // no entry chosen, a calculator).
    std::function<void(QDialog *)> prepare;
    // Buttons pressed beyond Read and Write (a row's Reset), by the start
    // of their text.
    QStringList also_press = {};
};

QDialog *shown_dialog(Run &run)
{
    for (QDialog *d : run.panel->findChildren<QDialog *>())
        if (d->isVisible())
            return d;
    return nullptr;
}

// The Read and Write buttons of the dialog, as the user sees them.
QList<QPushButton *> read_and_write_buttons(QDialog *dialog, const QStringList &also = {})
{
    QList<QPushButton *> buttons;
    for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
        const QString text = b->text();
        const bool other = std::any_of(also.begin(), also.end(), [&](const QString &a) { return text.startsWith(a); });
        if (b->isVisibleTo(dialog) &&
            (text.startsWith(QStringLiteral("Read")) || text.startsWith(QStringLiteral("Write")) || other))
            buttons.append(b);
    }
    return buttons;
}

bool says_link_lost(const QString &text)
{
    return text.contains(QStringLiteral("link to the module is lost")) && text.contains(QStringLiteral("Reconnect")) &&
           text.contains(QStringLiteral("F5"));
}

// The dialog's lines that say so now.
QList<QLabel *> lines_saying_lost(QDialog *dialog)
{
    QList<QLabel *> lines;
    for (QLabel *l : dialog->findChildren<QLabel *>())
        if (l->isVisibleTo(dialog) && says_link_lost(l->text()))
            lines.append(l);
    return lines;
}

void stop_reconnecting(MainWindow &w)
{
    // The window would try to reconnect in a few seconds; the user has not
    // pressed Reconnect yet.
    w._auto_refresh_timer->stop();
}

void lose_link(Run &run)
{
    run.rig->device.set_silent(true);
    QVERIFY2(QTest::qWaitFor([&] { return run.panel->comm_down(); }, 15000), "the panel goes offline");
    MainWindow &w = *run.rig->window;
    QTRY_VERIFY_WITH_TIMEOUT(w._comm_lost_state, 5000);
    stop_reconnecting(w);
}

QPushButton *read_button(const QList<QPushButton *> &buttons)
{
    for (QPushButton *b : buttons)
        if (b->text().startsWith(QStringLiteral("Read")))
            return b;
    return nullptr;
}

// ------------------------------------------------ openers

std::function<void(Run &)> opens(Dialog dialog)
{
    return [dialog](Run &run) { open_dialog(run, dialog); };
}

void open_relay_delays(Run &run)
{
    if (auto *p = dynamic_cast<OutputModulePanel<DigitalPanelBase> *>(run.panel))
        p->_open_relay_delay_dialog();
    else if (auto *q = dynamic_cast<OutputModulePanel<DigitalInputModulePanel> *>(run.panel))
        q->_open_relay_delay_dialog();
}

void open_alarm_delays(Run &run)
{
    auto *inputs = dynamic_cast<analog_input_panel *>(run.panel);
    QVERIFY(inputs);
    inputs->_open_alarm_delay_dialog();
}

void open_latch_inputs(Run &run)
{
    auto *panel = dynamic_cast<digital_input_panel *>(run.panel);
    QVERIFY(panel);
    panel->_open_latch_input_dialog();
}

void open_settings(Run &run)
{
    auto *panel = dynamic_cast<PanelStatusBase *>(run.panel);
    QVERIFY(panel);
    panel->_show_baud_parity_dialog();
}

void open_ao_calibration(Run &run)
{
    auto *panel = dynamic_cast<AnalogOutputPanel *>(run.panel);
    QVERIFY(panel);
    panel->_open_calibration_dialog();
}

void open_ao_master_mode(Run &run)
{
    auto *panel = dynamic_cast<AnalogOutputPanel *>(run.panel);
    QVERIFY(panel);
    panel->_open_master_mode_dialog();
}

void open_hso_y5(Run &run)
{
    auto *panel = qobject_cast<Do8Panel *>(run.panel);
    QVERIFY(panel);
    panel->_open_hso_dialog_for("Y5");
}

void open_sensor_type(Run &run)
{
    auto *panel = qobject_cast<QorVek1Panel *>(run.panel);
    QVERIFY(panel);
    QVERIFY(QTest::qWaitFor([panel] { return panel->sensor_type_known; }, 8000));
    panel->_open_sensor_config();
}

} // namespace

Q_DECLARE_METATYPE(LostRow)

class TestDialogsLinkLost : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(_home.activate()); }

    void read_and_write_say_the_link_is_lost_data()
    {
        QTest::addColumn<LostRow>("row");
        const auto add = [](const char *name, const LostRow &row) { QTest::newRow(name) << row; };
        add("8DO relay delays", {8, open_relay_delays});
        add("24DO relay delays", {4, open_relay_delays});
        add("4DI/4DO relay delays", {6, open_relay_delays});
        add("universal alarm delays", {18, open_alarm_delays});
        add("0-10 V alarm settings", {10, opens(Dialog::AlarmSettings)});
        add("0-10 V calibration", {10, opens(Dialog::Offsets)});
        add("0-10 V latched alarms", {10, opens(Dialog::Latched), false, {}, {QStringLiteral("Reset")}});
        add("4DI/4DO latched inputs", {6, open_latch_inputs, false, {}, {QStringLiteral("Reset")}});
        add("4-20 mA alarm settings", {9, opens(Dialog::AlarmSettings)});
        add("8DO Y5 high-speed output", {8, open_hso_y5});
        add("2AO output calibration", {11, open_ao_calibration});
        add("2AO master mode", {11, open_ao_master_mode});
        add("load cell gain", {22, opens(Dialog::LoadcellGain)});
        add("load cell alarm settings", {22, opens(Dialog::LoadcellAlarm)});
        add("8DO communication settings", {8, open_settings, true});
        add("2AO communication settings", {11, open_settings, true});
        add("Qor Vek1 sensor type", {13, open_sensor_type});
    }
    void read_and_write_say_the_link_is_lost()
    {
        QFETCH(LostRow, row);
        PressLog log;
        auto run = open_run(row.uid, 0, {0, -1}, [&log](LoopbackDevice &dev) { log.watch(dev); });
        QVERIFY(run);
        QVERIFY2(QTest::qWaitFor([&] { return run->log.total() >= 3; }, 8000), "the panel polls");
        // The boxes a press raises are answered, not shown.
        RecordedBoxes boxes;
        row.open(*run);
        if (QTest::currentTestFailed())
            return;
        QDialog *dialog = shown_dialog(*run);
        QVERIFY2(dialog, qPrintable(QStringLiteral("the dialog is open; boxes: ") + boxes.texts().join(QStringLiteral(" | "))));
        const QPointer<QDialog> guard(dialog);
        // The dialog's own read is answered first.
        if (QObject *worker = run->panel->worker())
            QVERIFY(drain_worker(worker, 8000));
        QCoreApplication::processEvents();
        if (row.read_finds_out) {
            run->rig->device.set_silent(true);
            QPushButton *read = read_button(read_and_write_buttons(dialog));
            QVERIFY2(read, "the dialog has a Read");
            read->click();
            QCoreApplication::processEvents();
            QVERIFY2(!lines_saying_lost(dialog).isEmpty(), "the Read that found no answer says the link is lost");
            stop_reconnecting(*run->rig->window);
        } else {
            lose_link(*run);
        }
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(guard, "the dialog stays open while the link is lost");
        if (row.prepare)
            row.prepare(dialog);

        const QList<QPushButton *> buttons = read_and_write_buttons(dialog, row.also_press);
        QVERIFY2(!buttons.isEmpty(), "the dialog has a Read or a Write");
        for (QPushButton *button : buttons) {
            if (!guard)
                break;
            const QString name = button->text();
            // What an earlier press put on the line is gone, so this press
            // must say it again.
            for (QLabel *line : lines_saying_lost(dialog))
                line->clear();
            const int boxes_before = boxes.seen.size();
            const QStringList before = log.requests();
            QVERIFY2(button->isEnabled(), qPrintable(name + QStringLiteral(" can be pressed")));
            button->click();
            QCoreApplication::processEvents();
            QVERIFY2(guard, qPrintable(name + QStringLiteral(" keeps the dialog open")));
            QStringList said;
            for (QLabel *line : lines_saying_lost(dialog))
                said.append(line->text());
            for (int i = boxes_before; i < boxes.seen.size(); ++i)
                if (says_link_lost(boxes.seen.at(i).text))
                    said.append(boxes.seen.at(i).text);
            QStringList shown;
            for (QLabel *line : dialog->findChildren<QLabel *>())
                if (line->isVisibleTo(dialog) && !line->text().isEmpty())
                    shown.append(line->text());
            for (int i = boxes_before; i < boxes.seen.size(); ++i)
                shown.append(QStringLiteral("box: ") + boxes.seen.at(i).text);
            QVERIFY2(!said.isEmpty(), qPrintable(name + QStringLiteral(" said: ") + shown.join(QStringLiteral(" | "))));
            // Nothing the press queued reached the stand-in (a Read that is
            // how the dialog finds out tries again).
            if (row.read_finds_out && name.startsWith(QStringLiteral("Read")))
                continue;
            if (QObject *worker = run->panel->worker())
                QVERIFY(drain_worker(worker, 8000));
            QCoreApplication::processEvents();
            const QStringList after = log.requests();
            QVERIFY2(after == before,
                     qPrintable(name + QStringLiteral(" sent: ") + after.mid(before.size()).join(QStringLiteral(", "))));
        }
        if (guard)
            guard->reject();
    }

    // The stand-in goes silent while the dialog is open and Read is
    // pressed: no refusal comes, the read times out and the panel goes
    // offline; the dialog's line says the read went unanswered and how to
    // get the link back.
    void unanswered_read_says_the_link_is_lost_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<int>("dialog");
        QTest::newRow("0-10 V alarm settings") << 10 << int(Dialog::AlarmSettings);
        QTest::newRow("2AI V/I alarm settings") << 20 << int(Dialog::AlarmSettings);
        QTest::newRow("300 mA input alarms") << 25 << int(Dialog::AlarmSettings);
        QTest::newRow("universal alarm settings") << 18 << int(Dialog::AlarmSettings);
    }
    void unanswered_read_says_the_link_is_lost()
    {
        QFETCH(int, uid);
        QFETCH(int, dialog);
        auto run = open_run(uid, 0, {0, -1});
        QVERIFY(run);
        QVERIFY2(QTest::qWaitFor([&] { return run->log.total() >= 1; }, 8000), "the panel reads the module");
        RecordedBoxes boxes;
        open_dialog(*run, Dialog(dialog));
        QDialog *shown = shown_dialog(*run);
        QVERIFY2(shown, "the dialog is open");
        const QPointer<QDialog> guard(shown);
        if (QObject *worker = run->panel->worker())
            QVERIFY(drain_worker(worker, 8000));
        QCoreApplication::processEvents();
        QVERIFY2(lines_saying_lost(shown).isEmpty(), "the link holds at opening");
        run->rig->device.set_silent(true);
        QPushButton *read = read_button(read_and_write_buttons(shown));
        QVERIFY2(read, "the dialog has a Read");
        read->click();
        QVERIFY2(QTest::qWaitFor([&] { return run->panel->comm_down(); }, 15000), "the panel goes offline");
        stop_reconnecting(*run->rig->window);
        QVERIFY(guard);
        QTRY_VERIFY_WITH_TIMEOUT(!lines_saying_lost(shown).isEmpty(), 5000);
        QVERIFY2(lines_saying_lost(shown).first()->text().contains(QStringLiteral("did not answer")),
                 qPrintable(lines_saying_lost(shown).first()->text()));
        guard->reject();
    }

private:
    TestHome _home;
};

QTEST_MAIN(TestDialogsLinkLost)
#include "test_dialogs_link_lost.moc"
