// A writing dialog whose panel has lost its link: each Read and Write the
// user presses says that the link is lost and how to get it back (close
// the dialog, Reconnect or F5 in the main window), on the dialog's line or
// in a box, and sends nothing. In the running main window against the
// module's stand-in, which goes silent until the panel is offline.

#include "link_texts.h"
#include "refused_read_dialogs.h"
#include "recorded_boxes.h"
#include "worker_drain.h"

#include "app/module_registry.h"
#include "panels/analog_out/ao_common_dialogs.h"
#include "panels/analog_out/ao_common_panel.h"
#include "panels/analog_out/panel_1ao_300ma.h"
#include "panels/common/class_com_mgr.h"
#include "panels/common/analog_input_module_panel.h"
#include "panels/common/digital_input_module_panel.h"
#include "panels/common/master_mode_dialog.h"
#include "panels/common/output_module_panel.h"
#include "panels/common/panel_common.h"
#include "panels/common/read_fields.h"
#include "panels/digital/panel_2do.h"
#include "panels/digital/panel_8do.h"
#include "panels/loadcell/panel_1ld.h"
#include "base/pref_keys.h"
#include "base/user_prefs.h"
#include "panels/sensor/panel_qor_vek1.h"
#include "panels/sensor/panel_qor_vek1_map.h"
#include "panels/uio/panel_uio444.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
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
        LoopbackDevice *device = &dev;
        dev.set_request_count_hook([weak, device](int function, int address, int count) {
            const bool address_tick = function == FC_HOLDING && address == 100 && count == 1;
            auto s = weak.lock();
            if (!s)
                return;
            std::lock_guard<std::mutex> lock(s->mutex);
            const QString request = QStringLiteral("FC %1 at %2 (%3)").arg(function).arg(address).arg(count);
            if (s->silence_armed && !address_tick) {
                // This request goes unanswered, with the client's retries of
                // it; the first other request is answered, and all after it.
                s->silence_armed = false;
                s->silenced = request;
                device->set_silent(true);
            } else if (!s->silenced.isEmpty() && request != s->silenced) {
                s->silenced.clear();
                device->set_silent(false);
            }
            if (!address_tick)
                s->requests.append(request);
        });
    }
    // The next request a press sends (not the address tick) finds the
    // stand-in silent, and so do its retries; the first other request is
    // answered again, whoever sends it.
    void silence_next_press()
    {
        std::lock_guard<std::mutex> lock(_state->mutex);
        _state->silence_armed = true;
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
        bool silence_armed = false;
        QString silenced;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};

struct LostRow {
    int uid = 0;
    // Opens the dialog the way the panel's button does.
    std::function<void(Run &)> open;
    // The panel's polls rest while the dialog is open: the link is lost
    // first, then the dialog opens and its read on show finds no answer.
    bool open_after_loss = false;
    // Sets what a Write needs beyond what the module gave (a list that has
    // no entry chosen, a calculator).
    std::function<void(QDialog *)> prepare;
    // Buttons pressed beyond Read and Write (a row's Reset), by the start
    // of their text.
    QStringList also_press = {};
    // The panel's polls rest while the dialog is open, and its opener
    // refuses while the link is lost: the polls run again with the dialog
    // open (as after the host's refresh) and find the stand-in silent.
    bool polls_rest = false;
    // The dialog holds every poll and opens only while the panel is
    // connected: the link is lost by the module dropping it, which the
    // dialog's own requests (its address tick) meet.
    bool drop_while_open = false;
};

// A dialog of each family with a Read button whose requests show the link
// as the module's last answer does (the calibration and sensor-type dialogs
// read only as they open, and are in the lost-link table).
struct AnswerRow {
    int uid = 0;
    std::function<void(Run &)> open;
    std::function<void(QDialog *)> prepare = {};
    // The panel's opener refuses while its link is lost, or the dialog
    // reads on show: the lost state comes first, then the dialog opens.
    bool open_after_loss = false;
    // The loss is the dialog's own: with the polls resting, two of its
    // Reads in a row go unanswered.
    bool lost_by_its_reads = false;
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

// The module falls silent, or (`drop`) drops its TCP link; the panel and
// the window count the link lost, and no reconnect comes by itself.
void lose_link(Run &run, bool drop = false)
{
    if (drop)
        run.rig->device.drop_connections();
    else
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

// The last Write the dialog shows (a delay dialog's "Write all", the
// settings dialog's watchdog Write, the dialog's one Write elsewhere), or
// its last Reset where it writes nothing else (latched states).
QPushButton *write_button(QDialog *dialog)
{
    QPushButton *last = nullptr;
    QPushButton *reset = nullptr;
    for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
        if (!b->isVisibleTo(dialog))
            continue;
        if (b->text().startsWith(QStringLiteral("Write")))
            last = b;
        else if (b->text().startsWith(QStringLiteral("Reset")))
            reset = b;
    }
    return last ? last : reset;
}

bool is_write(const QString &request)
{
    for (int fc : {5, 6, 15, 16})
        if (request.startsWith(QStringLiteral("FC %1 at").arg(fc)))
            return true;
    return false;
}

QStringList writes_of(const QStringList &requests)
{
    QStringList writes;
    for (const QString &r : requests)
        if (is_write(r))
            writes.append(r);
    return writes;
}

// What the dialog's visible lines say now, for a failure's text.
QString lines_of(QDialog *dialog)
{
    QStringList shown;
    for (QLabel *line : dialog->findChildren<QLabel *>())
        if (line->isVisibleTo(dialog) && !line->text().isEmpty())
            shown.append(line->text());
    return shown.join(QStringLiteral(" | "));
}

bool says_unanswered(QDialog *dialog)
{
    const QString lines = lines_of(dialog);
    return lines.contains(QStringLiteral("did not answer")) || lines.contains(QStringLiteral("Not connected")) ||
           lines.contains(QStringLiteral("not connected")) || says_link_lost(lines);
}

void keep_reconnecting(MainWindow &w)
{
    w._last_conn_prefs[prefkey::keep_panel_connected().toStdString()] = true;
}

void drain(Run &run)
{
    if (QObject *worker = run.panel->worker())
        QVERIFY(drain_worker(worker, 8000));
    QCoreApplication::processEvents();
}

// The dialog's first read is answered, and the test's own requests are
// the only ones: the panel's polls rest.
void settle_opened(Run &run)
{
    drain(run);
    run.panel->stop_polling();
    drain(run);
}

// Opens the row's dialog and runs `steps` on it while it shows (nullptr
// when it did not open); the dialog is closed after them.
void with_dialog(Run &run, const AnswerRow &row, const std::function<void(QDialog *)> &steps)
{
    row.open(run);
    if (QTest::currentTestFailed())
        return;
    QDialog *dialog = shown_dialog(run);
    const QPointer<QDialog> guard(dialog);
    if (dialog)
        settle_opened(run);
    steps(dialog);
    if (guard)
        guard->reject();
}

// Presses the dialog's Write (after the row's preparation): a write
// reaches the stand-in, and no line says the link is lost after it.
void write_goes_out(Run &run, const PressLog &log, const AnswerRow &row, QDialog *dialog, const RecordedBoxes &boxes)
{
    const QPointer<QDialog> guard(dialog);
    if (row.prepare)
        row.prepare(dialog);
    QPushButton *write = write_button(dialog);
    QVERIFY2(write, "the dialog has a Write");
    const QStringList before = log.requests();
    write->click();
    QTRY_VERIFY2_WITH_TIMEOUT(!writes_of(log.requests().mid(before.size())).isEmpty(),
                              qPrintable(QStringLiteral("Write sent nothing; the dialog says: ") + lines_of(dialog) +
                                         QStringLiteral(" | boxes: ") + boxes.texts().join(QStringLiteral(" | "))),
                              8000);
    drain(run);
    QVERIFY2(guard && lines_saying_lost(dialog).isEmpty(), qPrintable(lines_of(dialog)));
}

// Presses the dialog's Read: a request reaches the stand-in.
void read_is_sent(Run &run, const PressLog &log, QDialog *dialog)
{
    QPushButton *read = read_button(read_and_write_buttons(dialog));
    QVERIFY2(read, "the dialog has a Read");
    const QStringList before = log.requests();
    read->click();
    QTRY_VERIFY2_WITH_TIMEOUT(log.requests().size() > before.size(), "Read is sent", 8000);
    drain(run);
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

void open_loadcell_mode(Run &run)
{
    auto *panel = qobject_cast<Ch1ldPanel *>(run.panel);
    QVERIFY(panel);
    panel->_open_loadcell_mode_dialog();
}

void open_ai_master_mode(Run &run)
{
    auto *panel = dynamic_cast<AnalogInputModulePanel *>(run.panel);
    QVERIFY(panel);
    panel->_open_master_mode_dialog();
}

void open_peak_graph(Run &run)
{
    auto *panel = qobject_cast<Ch1ldPanel *>(run.panel);
    QVERIFY(panel);
    panel->_open_peak_graph_dialog();
}

void open_sensor_type(Run &run)
{
    auto *panel = qobject_cast<QorVek1Panel *>(run.panel);
    QVERIFY(panel);
    QVERIFY(QTest::qWaitFor([panel] { return panel->sensor_type_known; }, 8000));
    panel->_open_sensor_config();
}

// `offline_answers`: only dialogs that can hear the module answer while
// their panel is offline (the settings dialog of a module whose panel opens
// it only while connected, and holds every poll, meets an outage only as a
// dropped link).
void add_answer_rows(bool offline_answers = false)
{
    QTest::addColumn<AnswerRow>("row");
    const auto add = [](const char *name, const AnswerRow &row) { QTest::newRow(name) << row; };
    if (!offline_answers)
        add("2AO communication settings", {11, open_settings});
    add("energy meter communication settings", {12, open_settings, {}, true});
    // The module falls silent under the open dialog: its address tick is
    // all that asks, and two of its time-outs are the meter's loss.
    if (offline_answers)
        add("energy meter communication settings, silent while open", {12, open_settings});
    add("load cell mode", {22, open_loadcell_mode});
    add("load cell gain", {22, opens(Dialog::LoadcellGain)});
    add("load cell alarm settings", {22, opens(Dialog::LoadcellAlarm)});
    add("8DO relay delays", {8, open_relay_delays});
    add("4DI/4DO latched inputs", {6, open_latch_inputs});
    add("8DO Y5 high-speed output", {8, open_hso_y5});
    add("0-10 V alarm settings", {10, opens(Dialog::AlarmSettings)});
    add("universal alarm delays", {18, open_alarm_delays});
    add("24DI/24DO relay delays", {1, open_relay_delays});
    if (offline_answers) {
        add("universal alarm delays, two Reads unanswered", {18, open_alarm_delays, {}, false, true});
        add("24DI/24DO relay delays, two Reads unanswered", {1, open_relay_delays, {}, false, true});
    }
    add("2AO master mode", {11, open_ao_master_mode});
    add("8AI 4-20 mA master mode", {19, open_ai_master_mode});
    add("0-10 V latched alarms", {10, opens(Dialog::Latched)});
    add("load cell alarm status", {22, opens(Dialog::LoadcellLatched)});
}

// How the link is lost under a dialog whose panel rests its polls for it.
enum class Loss {
    Polls,        // the panel's polls run again under the dialog and meet the silence
    OwnTick,      // the settings dialog's address tick meets it twice
    OpeningRead,  // the module is silent as the dialog opens: its read, then its tick
    TwoReads,     // two of the dialog's Reads in a row go unanswered
};

struct LineRow {
    int uid = 0;
    std::function<void(Run &)> open;
    Loss loss = Loss::Polls;
};

// What a dialog's visible lines say of the link, for a failure's text.
QString link_lines(QDialog *dialog)
{
    QStringList told;
    for (QLabel *l : dialog->findChildren<QLabel *>())
        if (l->isVisibleTo(dialog) && says_link_state(l->text()))
            told.append(l->text());
    return told.join(QStringLiteral(" | "));
}

// The dialog has a visible line that holds `words`.
bool a_line_holds(QDialog *dialog, const QString &words)
{
    for (QLabel *l : dialog->findChildren<QLabel *>())
        if (l->isVisibleTo(dialog) && l->text().contains(words))
            return true;
    return false;
}

// The words of `state` as the panel gives them on a line of its open
// dialog that follows the state, with or without the dialog's Read going
// out over a lost link (a dialog shows one of the two).
bool a_line_gives_the_words_of(Run &run, QDialog *dialog, LinkState state)
{
    return a_line_holds(dialog, run.panel->link_words_for(state, dialog, false, true).text) ||
           a_line_holds(dialog, run.panel->link_words_for(state, dialog, true, true).text);
}

// A request the window thread makes while the panel's poll waits for an
// answer that never comes.
struct BehindPollRow {
    int uid = 0;
    // Opens the dialog the press is made in (none: the panel's own control).
    std::function<void(Run &)> open;
    // The press, on the window thread.
    std::function<void(Run &, QDialog *)> press;
    // The press tells its outcome on a line or in a box.
    bool tells = true;
    // The panel's poll: function code and start address.
    int poll_function = 1;
    int poll_address = 0;
};

// A request the window thread makes while the panel's worker runs a pass
// of requests to a module that answers every one, a little slowly; or a
// click the window hands the worker itself in the midst of its step.
struct DuringPassRow {
    int uid = 0;
    std::function<void(Run &)> open;
    std::function<void(Run &, QDialog *)> press;
    int reply_ms = 30;
    double timeout_s = 0.5;
    // The press writes (else it reads).
    bool writes = true;
    // Requests of the press's own, one after another on the window thread.
    int own_requests = 1;
    // A click the worker sends: pressed while the answer to the worker's
    // request `after` is still on its way (the stand-in holds it until the
    // press is made), and counted to the press's first request `pressed`
    // (function 0: its first write). `prime` (optional) sets the worker
    // going on the part of its work that holds `after` (a write whose
    // read-back it is).
    bool on_worker = false;
    // Requests the module needs together with the one on the wire at the
    // press (the second delay block of one read, the rest of a high-speed
    // channel's record): the press waits for them.
    int together_ahead = 0;
    Request after{0, -1};
    Request pressed{0, -1};
    std::function<void(Run &, QDialog *)> prime = {};
};

// Holds the stand-in's answer to one request while a test presses: armed
// for a request, it keeps the device's thread at the next one that
// arrives (at most a few seconds) until released.
class AnswerHold {
public:
    void watch(LoopbackDevice &dev)
    {
        std::weak_ptr<State> weak = _state;
        dev.set_request_count_hook([weak](int function, int address, int) {
            auto s = weak.lock();
            if (!s)
                return;
            std::unique_lock<std::mutex> lock(s->mutex);
            if (!s->armed || s->function != function || s->address != address)
                return;
            s->armed = false;
            s->arrived = true;
            s->changed.wait_for(lock, std::chrono::seconds(4), [&s] { return s->released; });
        });
    }
    void arm(const Request &request)
    {
        std::lock_guard<std::mutex> lock(_state->mutex);
        _state->function = request.function;
        _state->address = request.address;
        _state->armed = true;
        _state->arrived = false;
        _state->released = false;
    }
    bool arrived() const
    {
        std::lock_guard<std::mutex> lock(_state->mutex);
        return _state->arrived;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(_state->mutex);
            _state->armed = false;
            _state->released = true;
        }
        _state->changed.notify_all();
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        int function = 0;
        int address = -1;
        bool armed = false;
        bool arrived = false;
        bool released = false;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};

QPushButton *button_named(QDialog *dialog, const QString &text)
{
    for (QPushButton *b : dialog->findChildren<QPushButton *>())
        if (b->isVisibleTo(dialog) && b->text() == text)
            return b;
    return nullptr;
}

void press_read(Run &, QDialog *dialog)
{
    QPushButton *read = button_named(dialog, QStringLiteral("Read"));
    QVERIFY2(read && read->isEnabled(), "the dialog has a Read that can be pressed");
    read->click();
}

void press_write_ch1(Run &, QDialog *dialog)
{
    QPushButton *write = button_named(dialog, QStringLiteral("Write CH 1"));
    QVERIFY2(write && write->isEnabled(), "the dialog has a Write CH 1 that can be pressed");
    write->click();
}

// The first row's Write of a delay dialog: output 1's delays.
void press_first_row_write(Run &, QDialog *dialog)
{
    QPushButton *write = button_named(dialog, QStringLiteral("Write"));
    QVERIFY2(write && write->isEnabled(), "the dialog has a row Write that can be pressed");
    write->click();
}

QList<QPushButton *> output_buttons(Run &run)
{
    if (auto *p = dynamic_cast<OutputModulePanel<DigitalPanelBase> *>(run.panel))
        return p->buttons;
    if (auto *q = dynamic_cast<OutputModulePanel<DigitalInputModulePanel> *>(run.panel))
        return q->buttons;
    return {};
}

void press_output_1(Run &run, QDialog *)
{
    const QList<QPushButton *> buttons = output_buttons(run);
    QVERIFY2(!buttons.isEmpty() && buttons.first()->isEnabled(), "output 1 can be switched");
    buttons.first()->click();
}

void open_output_delays(Run &run)
{
    if (auto *p = dynamic_cast<OutputModulePanel<DigitalPanelBase> *>(run.panel))
        p->_open_relay_delay_dialog();
    else if (auto *q = dynamic_cast<OutputModulePanel<DigitalInputModulePanel> *>(run.panel))
        q->_open_relay_delay_dialog();
}

void open_latched_alarms(Run &run) { open_dialog(run, Dialog::Latched); }
void open_calibration(Run &run) { open_dialog(run, Dialog::Offsets); }

QPushButton *button_starting(QDialog *dialog, const QString &text)
{
    for (QPushButton *b : dialog->findChildren<QPushButton *>())
        if (b->isVisibleTo(dialog) && b->text().startsWith(text))
            return b;
    return nullptr;
}

void press_write(Run &, QDialog *dialog)
{
    QPushButton *write = write_button(dialog);
    QVERIFY2(write, "the dialog has a Write");
    write->click();
}

void press_write_output_1(Run &, QDialog *dialog)
{
    QPushButton *write = button_starting(dialog, QStringLiteral("Write output 1"));
    QVERIFY2(write, "the dialog has Write output 1");
    write->click();
}

void press_y2_enable(Run &run, QDialog *)
{
    auto *panel = qobject_cast<Do2Panel *>(run.panel);
    QVERIFY(panel && panel->y2_enable_btn);
    QVERIFY2(!panel->y2_enable_btn->isHidden() && panel->y2_enable_btn->isEnabled(),
             "the Y2 enable button can be pressed");
    panel->y2_enable_btn->click();
}

// The latched-inputs dialog of a digital-input panel, and its first Reset.
void open_latched_inputs(Run &run)
{
    auto *inputs = dynamic_cast<digital_input_panel *>(run.panel);
    QVERIFY(inputs);
    inputs->_open_latch_input_dialog();
}

void press_first_reset(Run &, QDialog *dialog)
{
    QPushButton *reset = button_starting(dialog, QStringLiteral("Reset (coil"));
    QVERIFY2(reset && reset->isEnabled(), "the dialog has a Reset that can be pressed");
    reset->click();
}

// The load cell's Tare, pressed on the panel.
void press_tare(Run &run, QDialog *)
{
    auto *panel = qobject_cast<Ch1ldPanel *>(run.panel);
    QVERIFY(panel);
    panel->request_tare();
}

// Relay 1 of the universal I/O module.
void press_relay_1(Run &run, QDialog *)
{
    auto *panel = qobject_cast<Uio444_20maPanel *>(run.panel);
    QVERIFY(panel && !panel->_relay_buttons.isEmpty());
    QVERIFY2(panel->_relay_buttons.first()->isEnabled(), "relay 1 can be switched");
    panel->_relay_buttons.first()->click();
}

// Channel 1's set-point Write of an analog output panel, with a value it holds.
void press_setpoint_1(Run &run, QDialog *)
{
    auto *panel = qobject_cast<AnalogOutputPanel *>(run.panel);
    QVERIFY(panel && !panel->ao_widgets.isEmpty());
    const AoChannelWidgets &row = panel->ao_widgets.first();
    QVERIFY(row.setpoint_edit && row.write_button);
    row.setpoint_edit->setText(QStringLiteral("7000"));
    QVERIFY2(row.write_button->isEnabled(), "the set-point Write can be pressed");
    row.write_button->click();
}

// The sensor's "Write type", as its dialog's OK sends it.
void press_sensor_type(Run &run, QDialog *)
{
    auto *panel = qobject_cast<QorVek1Panel *>(run.panel);
    QVERIFY(panel);
    Q_EMIT panel->_sig_set_sensor_type(qor_vek1::SENSOR_TYPE_MIN + 1);
}

void read_identification(Run &run, QDialog *)
{
    run.rig->window->_update_device_info_for_selection(UNIT, QStringLiteral("the module"));
}

// Its first request is the identification read, as the line's is.
void press_scan(Run &run, QDialog *)
{
    run.rig->window->scan_modules();
}

// The window-thread writes of the analog output modules' dialogs, and the
// master-mode dialog of an input module.
enum class OutputWrite { Calibration, MasterMode, InputMasterMode };

struct OutputWriteRow {
    int uid = 0;
    OutputWrite dialog = OutputWrite::Calibration;
    // The panel's polls rest while the dialog is open.
    bool polls_rest = false;
    // Where the Write's first register goes (0-based): output 1's offset,
    // or the master-mode block.
    int written() const
    {
        switch (dialog) {
        case OutputWrite::Calibration: return 900;
        case OutputWrite::MasterMode: return 990;
        case OutputWrite::InputMasterMode: return 790;
        }
        return -1;
    }
};

void open_output_write_dialog(Run &run, OutputWrite dialog)
{
    if (dialog == OutputWrite::InputMasterMode) {
        open_ai_master_mode(run);
        return;
    }
    // The 300 mA module's own openers hold its polls.
    if (auto *ao1 = qobject_cast<AO1_300maPanel *>(run.panel)) {
        if (dialog == OutputWrite::Calibration)
            ao1->_open_ao_calibration_dialog();
        else
            ao1->_open_master_mode_dialog();
        return;
    }
    if (dialog == OutputWrite::Calibration)
        open_ao_calibration(run);
    else
        open_ao_master_mode(run);
}

// A Write pressed while the link is lost, and what of the dialog that
// Write would have changed had it gone out (the fields a calculator's set
// button fills), to see that nothing there looks written.
struct HeldPress {
    // Empty: the dialog's last Write (write_button).
    std::function<void(QDialog *)> press;
    // The texts of those fields, as one text; empty: nothing to compare.
    std::function<QString(QDialog *)> fields;
};

// The calibration calculators' second tab set for a gain of 2 and an
// offset of 0 on the first target, then its Set and write.
HeldPress input_calibration_set()
{
    return {[](QDialog *d) {
                auto *cal = qobject_cast<CalibrationConfigDialog *>(d);
                QVERIFY(cal);
                cal->_mm_raw_min_edit->setText(QStringLiteral("0"));
                cal->_mm_raw_max_edit->setText(QStringLiteral("1000"));
                cal->_mm_eng_min_edit->setText(QStringLiteral("0"));
                cal->_mm_eng_max_edit->setText(QStringLiteral("2000"));
                cal->_mm_gain_result->clear();
                cal->_set_gain_minmax();
            },
            [](QDialog *d) {
                auto *cal = qobject_cast<CalibrationConfigDialog *>(d);
                return cal ? cal->_offset_edits.first()->text() + QStringLiteral(" | ") + cal->_gain_edits.first()->text()
                           : QString();
            }};
}

HeldPress output_calibration_set()
{
    return {[](QDialog *d) {
                auto *cal = qobject_cast<AoCalibrationConfigDialog *>(d);
                QVERIFY(cal);
                cal->_mm_out_min_edit->setText(QStringLiteral("0"));
                cal->_mm_out_max_edit->setText(QStringLiteral("20"));
                cal->_mm_eng_min_edit->setText(QStringLiteral("0"));
                cal->_mm_eng_max_edit->setText(QStringLiteral("40000"));
                cal->_set_gain_minmax();
            },
            [](QDialog *d) {
                auto *cal = qobject_cast<AoCalibrationConfigDialog *>(d);
                return cal ? cal->_offset_edits.first()->text() + QStringLiteral(" | ") + cal->_gain_edits.first()->text()
                           : QString();
            }};
}

} // namespace

Q_DECLARE_METATYPE(HeldPress)
Q_DECLARE_METATYPE(BehindPollRow)
Q_DECLARE_METATYPE(DuringPassRow)
Q_DECLARE_METATYPE(LostRow)
Q_DECLARE_METATYPE(AnswerRow)
Q_DECLARE_METATYPE(LineRow)
Q_DECLARE_METATYPE(OutputWriteRow)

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
        add("8DO communication settings", {8, open_settings, false, {}, {}, false, true});
        add("2AO communication settings", {11, open_settings, false, {}, {}, false, true});
        add("energy meter communication settings", {12, open_settings, true});
        add("load cell mode", {22, open_loadcell_mode, false, {}, {}, true});
        add("Qor Vek1 sensor type", {13, open_sensor_type});
        add("8AI 4-20 mA master mode", {19, open_ai_master_mode});
        add("load cell alarm status", {22, opens(Dialog::LoadcellLatched), false, {}, {QStringLiteral("Reset")}});
        add("load cell peak graph", {22, open_peak_graph, false, {}, {QStringLiteral("Reset")}});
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
        if (row.open_after_loss) {
            lose_link(*run);
            if (QTest::currentTestFailed())
                return;
        }
        row.open(*run);
        if (QTest::currentTestFailed())
            return;
        QDialog *dialog = shown_dialog(*run);
        QVERIFY2(dialog, qPrintable(QStringLiteral("the dialog is open; boxes: ") + boxes.texts().join(QStringLiteral(" | "))));
        const QPointer<QDialog> guard(dialog);
        drain(*run);
        if (row.open_after_loss) {
            QTRY_VERIFY2_WITH_TIMEOUT(!lines_saying_lost(dialog).isEmpty(), qPrintable(lines_of(dialog)), 8000);
        } else {
            if (row.polls_rest)
                run->panel->resume_polling();
            lose_link(*run, row.drop_while_open);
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
            // The settings dialog's earlier press goes out on the panel's
            // worker: its outcome has come before the next press.
            if (auto *settings = qobject_cast<BaudParityDialog *>(dialog))
                QTRY_VERIFY_WITH_TIMEOUT(!settings->request_under_way(), 8000);
            QVERIFY2(button->isEnabled(), qPrintable(name + QStringLiteral(" can be pressed")));
            button->click();
            QCoreApplication::processEvents();
            QVERIFY2(guard, qPrintable(name + QStringLiteral(" keeps the dialog open")));
            const bool read = name.startsWith(QStringLiteral("Read"));
            // Over a dropped link the Read meets no link before the stand-in.
            if (read && !row.drop_while_open) {
                // A Read goes out: it is how the user learns that the module
                // answers again. Unanswered, it leaves the link lost.
                QTRY_VERIFY2_WITH_TIMEOUT(log.requests().size() > before.size(),
                                          qPrintable(name + QStringLiteral(" is sent")), 8000);
                drain(*run);
            }
            const auto said = [&] {
                QStringList texts;
                for (QLabel *line : lines_saying_lost(dialog))
                    texts.append(line->text());
                for (int i = boxes_before; i < boxes.seen.size(); ++i)
                    if (says_link_lost(boxes.seen.at(i).text))
                        texts.append(boxes.seen.at(i).text);
                return texts;
            };
            QTRY_VERIFY2_WITH_TIMEOUT(!said().isEmpty(),
                                      qPrintable(name + QStringLiteral(" said: ") + lines_of(dialog) +
                                                 QStringLiteral(" | boxes: ") +
                                                 boxes.texts().mid(boxes_before).join(QStringLiteral(" | "))),
                                      8000);
            if (read)
                continue;
            // Nothing a Write or Reset queued reached the stand-in.
            drain(*run);
            const QStringList after = log.requests();
            QVERIFY2(after == before,
                     qPrintable(name + QStringLiteral(" sent: ") + after.mid(before.size()).join(QStringLiteral(", "))));
        }
        if (guard)
            guard->reject();
    }

    // The dialog's own Read finds the stand-in silent once; the module then
    // answers again: the dialog says the read timed out, keeps its fields,
    // and the Write that follows goes out, with no word of a lost link. One
    // time-out is no loss: the panel stays up and tells no loss.
    void one_time_out_then_write_goes_out_data() { add_answer_rows(); }
    void one_time_out_then_write_goes_out()
    {
        QFETCH(AnswerRow, row);
        PressLog log;
        auto run = open_run(row.uid, 0, {0, -1}, [&log](LoopbackDevice &dev) { log.watch(dev); });
        QVERIFY(run);
        QVERIFY2(QTest::qWaitFor([&] { return run->log.total() >= 3; }, 8000), "the panel polls");
        RecordedBoxes boxes;
        with_dialog(*run, row, [&](QDialog *dialog) {
            QVERIFY2(dialog, qPrintable(QStringLiteral("the dialog is open; boxes: ") +
                                        boxes.texts().join(QStringLiteral(" | "))));
            const QPointer<QDialog> guard(dialog);
            QVERIFY2(!says_unanswered(dialog), qPrintable(lines_of(dialog)));
            MainWindow &w = *run->rig->window;
            const int lost = run->lost->count();
            // The Read's request alone finds no answer: a tick after it is
            // answered, so the silence stays one.
            log.silence_next_press();
            QPushButton *read = read_button(read_and_write_buttons(dialog));
            QVERIFY2(read, "the dialog has a Read");
            const int dbg_mark = log.requests().size();
            read->click();
            QTRY_VERIFY2_WITH_TIMEOUT(lines_of(dialog).contains(QStringLiteral("did not answer the read (time-out)")),
                                      qPrintable(lines_of(dialog) + log.requests().mid(dbg_mark).join(QStringLiteral(", "))), 10000);
            // One silence: the line says so and that a second counts the
            // link as lost; nothing says the link is lost yet.
            QVERIFY2(lines_of(dialog).contains(link_silence_text()), qPrintable(lines_of(dialog)));
            QVERIFY2(lines_saying_lost(dialog).isEmpty(), qPrintable(lines_of(dialog)));
            QVERIFY2(!run->panel->link_lost(), "one time-out is no loss");
            drain(*run);
            QCOMPARE(run->lost->count(), lost);
            QVERIFY2(!run->panel->comm_down() && !run->panel->link_lost() && !w._comm_lost_state,
                     "one time-out is no loss");
            stop_reconnecting(w);
            run->rig->device.set_silent(false);
            QVERIFY(guard);
            write_goes_out(*run, log, row, dialog, boxes);
            // The module answers: nothing stays lost, no loss was told.
            QCOMPARE(run->lost->count(), lost);
            QVERIFY2(!run->panel->comm_down() && !run->panel->link_lost() && !w._comm_lost_state,
                     "nothing is lost once the module answers");
        });
    }

    // The panel is offline and its polls rest; the module answers again. The
    // dialog's read (on show, or its Read) answers: from then on neither
    // Read nor Write is refused for a lost link, and the lost-link words go.
    // Where the loss is the dialog's own, its first unanswered Read is no
    // loss and the second in a row is; the answer ends it with one comm_ok.
    void an_answer_ends_the_lost_link_data() { add_answer_rows(true); }
    void an_answer_ends_the_lost_link()
    {
        QFETCH(AnswerRow, row);
        PressLog log;
        auto run = open_run(row.uid, 0, {0, -1}, [&log](LoopbackDevice &dev) { log.watch(dev); });
        QVERIFY(run);
        QVERIFY2(QTest::qWaitFor([&] { return run->log.total() >= 3; }, 8000), "the panel polls");
        RecordedBoxes boxes;
        if (row.open_after_loss) {
            lose_link(*run);
            if (QTest::currentTestFailed())
                return;
            run->rig->device.set_silent(false);
        }
        with_dialog(*run, row, [&](QDialog *dialog) {
            QVERIFY2(dialog, qPrintable(QStringLiteral("the dialog is open; boxes: ") +
                                        boxes.texts().join(QStringLiteral(" | "))));
            const QPointer<QDialog> guard(dialog);
            QSignalSpy ok(run->panel, &HostPanel::comm_ok);
            if (row.lost_by_its_reads) {
                // Only the dialog's own requests: the polls rest since it opened.
                MainWindow &w = *run->rig->window;
                const int lost = run->lost->count();
                run->rig->device.set_silent(true);
                QPushButton *read = read_button(read_and_write_buttons(dialog));
                QVERIFY2(read, "the dialog has a Read");
                read->click();
                QTRY_VERIFY2_WITH_TIMEOUT(lines_of(dialog).contains(ReadFields::silence_text()),
                                          qPrintable(lines_of(dialog)), 10000);
                drain(*run);
                QCOMPARE(run->lost->count(), lost);
                QVERIFY2(!run->panel->comm_down() && !run->panel->link_lost() && !w._comm_lost_state,
                         "one time-out is no loss");
                read->click();
                QTRY_VERIFY2_WITH_TIMEOUT(run->panel->comm_down() && w._comm_lost_state,
                                          qPrintable(QStringLiteral("the second time-out is the loss; the dialog says: ") +
                                                     lines_of(dialog)),
                                          10000);
                stop_reconnecting(w);
                QCOMPARE(run->lost->count(), lost + 1);
                QVERIFY2(run->panel->link_lost(), "the panel counts the link lost");
                QVERIFY2(!lines_saying_lost(dialog).isEmpty(), qPrintable(lines_of(dialog)));
                drain(*run);
                QCOMPARE(ok.count(), 0);
                // The window brings the polls back on the answer's comm_ok;
                // they rest again at once, so no poll's status tells the host
                // anew (some modules tell it with every status).
                QObject::connect(run->panel, &HostPanel::comm_ok, run->panel, [p = run->panel] { p->stop_polling(); });
                run->rig->device.set_silent(false);
                read_is_sent(*run, log, dialog);
                if (QTest::currentTestFailed())
                    return;
                QCOMPARE(ok.count(), 1);
            } else if (!row.open_after_loss) {
                // The panel's polls find the module silent while the dialog
                // is open; then it answers again.
                run->panel->resume_polling();
                lose_link(*run);
                if (QTest::currentTestFailed())
                    return;
                QVERIFY2(run->panel->link_lost(), "the panel counts the link lost");
                // Only the dialog's own requests from here: a poll's answer
                // would end the outage before the dialog's could.
                run->panel->stop_polling();
                drain(*run);
                run->rig->device.set_silent(false);
                read_is_sent(*run, log, dialog);
                if (QTest::currentTestFailed())
                    return;
            }
            // The polls rest: whatever ends the lost state now is the
            // dialog's answer, which ends the panel's outage as a poll's
            // answer would: the window no longer counts the link lost, so
            // no reconnect closes a link that answers.
            QTRY_VERIFY2_WITH_TIMEOUT(!run->panel->link_lost(), "the dialog's answer shows the link is there", 8000);
            QTRY_VERIFY2_WITH_TIMEOUT(!run->panel->comm_down() && !run->rig->window->_comm_lost_state,
                                      "the dialog's answer ends the outage", 8000);
            QVERIFY2(!run->rig->window->_auto_refresh_timer->isActive(), "no reconnect is due");
            if (auto *settings = qobject_cast<BaudParityDialog *>(dialog)) {
                // The settings dialog holds the polls until it closes: the
                // window's resume after the answer restarts none, and reads
                // nothing again; the answer filled the address.
                QVERIFY2(!run->panel->is_polling(), "the polls rest under the settings dialog");
                QVERIFY(!settings->address_edit->text().isEmpty());
            }
            QVERIFY2(!says_unanswered(dialog), qPrintable(lines_of(dialog)));
            // Read again and Write: both go out.
            read_is_sent(*run, log, dialog);
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(guard && !says_unanswered(dialog), qPrintable(lines_of(dialog)));
            write_goes_out(*run, log, row, dialog, boxes);
            // The answer that ended the loss told the host once.
            if (row.lost_by_its_reads)
                QCOMPARE(ok.count(), 1);
        });
    }

    // The module drops its TCP link while the dialog is open. The dialog's
    // request that meets no link is the panel's loss: the panel and the main
    // window show it, the automatic reconnect runs with the dialog open, and
    // after it the dialog's Read answers without the dialog being closed.
    void the_link_comes_back_with_the_dialog_open_data() { add_answer_rows(); }
    void the_link_comes_back_with_the_dialog_open()
    {
        QFETCH(AnswerRow, row);
        PressLog log;
        auto run = open_run(row.uid, 0, {0, -1}, [&log](LoopbackDevice &dev) { log.watch(dev); });
        QVERIFY(run);
        QVERIFY2(QTest::qWaitFor([&] { return run->log.total() >= 3; }, 8000), "the panel polls");
        MainWindow &w = *run->rig->window;
        keep_reconnecting(w);
        RecordedBoxes boxes;
        with_dialog(*run, row, [&](QDialog *dialog) {
            QVERIFY2(dialog, qPrintable(QStringLiteral("the dialog is open; boxes: ") +
                                        boxes.texts().join(QStringLiteral(" | "))));
            const QPointer<QDialog> guard(dialog);
            QVERIFY2(!w._comm_lost_state, "the window counts the link good");
            run->rig->device.drop_connections();
            QPushButton *read = read_button(read_and_write_buttons(dialog));
            QVERIFY2(read, "the dialog has a Read");
            // The client notices the drop; the dialog's next Read meets no link.
            QTRY_VERIFY_WITH_TIMEOUT(!run->panel->link_open(), 5000);
            read->click();
            QTRY_VERIFY2_WITH_TIMEOUT(run->panel->comm_down() && w._comm_lost_state,
                                      qPrintable(QStringLiteral("the loss is shown; the dialog says: ") +
                                                 lines_of(dialog)),
                                      8000);
            QVERIFY2(guard, "the dialog stays open");
            QVERIFY2(w._auto_refresh_timer->isActive(), "the automatic reconnect runs");
            // The reconnect, with the dialog open.
            QTRY_VERIFY2_WITH_TIMEOUT(!w._comm_lost_state && !run->panel->comm_down() && run->panel->link_open(),
                                      "the automatic reconnect brings the link back", 15000);
            QVERIFY(guard);
            if (auto *settings = qobject_cast<BaudParityDialog *>(dialog)) {
                // The reconnect re-attached the panel under the dialog: its
                // address tick reads again by itself, whose answer fills the
                // address and ends the lost-link words, and the polls the
                // dialog holds keep resting (the meter's come back).
                auto *base = qobject_cast<PanelStatusBase *>(run->panel);
                QVERIFY(base);
                QTRY_VERIFY2_WITH_TIMEOUT(!settings->status_text().contains(QStringLiteral("link to the module is lost")) &&
                                              !settings->address_edit->text().isEmpty(),
                                          qPrintable(settings->status_text()), 8000);
                QCOMPARE(base->is_polling(), base->comm_read_rules().refresh_polls_under_dialog);
            }
            drain(*run);
            run->panel->stop_polling();
            drain(*run);
            read_is_sent(*run, log, dialog);
            if (QTest::currentTestFailed())
                return;
            QTRY_VERIFY2_WITH_TIMEOUT(!says_unanswered(dialog), qPrintable(lines_of(dialog)), 5000);
            QVERIFY2(!run->panel->link_lost(), "the dialog's answer shows the link is there");
        });
    }

    // A delay dialog's Write that the module leaves unanswered is told as a
    // write (the module may have taken it), and one time-out takes nothing
    // offline. The polls then find the module silent: the line tells the
    // lost link, still with what is unknown of the write. The window
    // reconnects with the dialog open: once the link is back, the line
    // speaks of no loss (the 4DI/4DO panel reads no delays at the
    // reconnect: its line still says the module may have taken the write).
    //
    // Where the module's delay writes are retried, each attempt is a
    // request of the panel's: the second one unanswered is the loss at
    // once, and no third goes out.
    void a_delay_write_s_line_through_the_loss_and_the_reconnect_data()
    {
        QTest::addColumn<AnswerRow>("row");
        QTest::addColumn<bool>("retried");
        const auto add = [](const char *name, const AnswerRow &row, bool retried) {
            QTest::newRow(name) << row << retried;
        };
        add("24DI/24DO relay delays", {1, open_relay_delays}, false);
        add("24DO relay delays", {4, open_relay_delays}, true);
        add("8DO relay delays", {8, open_relay_delays}, true);
        add("4DI/4DO relay delays", {6, open_relay_delays}, true);
        add("universal alarm delays", {18, open_alarm_delays}, true);
    }
    void a_delay_write_s_line_through_the_loss_and_the_reconnect()
    {
        QFETCH(AnswerRow, row);
        QFETCH(bool, retried);
        PressLog log;
        auto run = open_run(row.uid, 0, {0, -1}, [&log](LoopbackDevice &dev) { log.watch(dev); });
        QVERIFY(run);
        QVERIFY2(QTest::qWaitFor([&] { return run->log.total() >= 3; }, 8000), "the panel polls");
        MainWindow &w = *run->rig->window;
        RecordedBoxes boxes;
        with_dialog(*run, row, [&](QDialog *dialog) {
            auto *delays = qobject_cast<AlarmDelayDialog *>(dialog);
            QVERIFY2(delays, "the delay dialog is open");
            const QPointer<QDialog> guard(dialog);
            const auto line = [delays] {
                return delays->_refusal_label->isVisibleTo(delays) ? delays->_refusal_label->text() : QString();
            };
            // The write's own words, as its box gives them: what went
            // unanswered, that the module may have taken it.
            const QString written = QStringLiteral(", so it may have taken it.");
            const QString head = QStringLiteral("The module did not answer writing the ON delay of ");
            const int lost = run->lost->count();
            // The write's request alone finds no answer (with its retries).
            log.silence_next_press();
            const QStringList before = log.requests();
            if (delays->_row_write_enabled)
                delays->_write_one_clicked(0);
            else
                delays->_write_clicked();
            QTRY_VERIFY2_WITH_TIMEOUT(line().contains(written), qPrintable(lines_of(dialog)), 10000);
            QVERIFY2(line().startsWith(head), qPrintable(line()));
            QVERIFY2(!writes_of(log.requests().mid(before.size())).isEmpty(), "the write went out");
            if (retried) {
                QTRY_COMPARE_WITH_TIMEOUT(run->lost->count(), lost + 1, 5000);
                drain(*run);
                QCOMPARE(writes_of(log.requests().mid(before.size())).size(), 2);
                QTRY_VERIFY2_WITH_TIMEOUT(line().contains(written) &&
                                              line().contains(QStringLiteral("link to the module is lost")),
                                          qPrintable(line()), 5000);
                QCOMPARE(run->lost->count(), lost + 1);
                return;
            }
            QVERIFY2(!line().contains(QStringLiteral("the read")) && lines_saying_lost(dialog).isEmpty(),
                     qPrintable(line()));
            drain(*run);
            QCOMPARE(run->lost->count(), lost);
            QVERIFY2(!run->panel->comm_down() && !w._comm_lost_state, "one time-out is no loss");

            // The polls go on and are answered (the stand-in's silence was
            // the write's alone); then the module falls silent.
            const int asked = int(log.requests().size());
            run->panel->resume_polling();
            QTRY_VERIFY_WITH_TIMEOUT(log.requests().size() > asked, 8000);
            drain(*run);
            lose_link(*run);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(guard);
            QTRY_VERIFY2_WITH_TIMEOUT(says_link_lost(line()) && line().contains(written), qPrintable(line()), 5000);

            // The window reconnects with the dialog open.
            run->rig->device.set_silent(false);
            w._on_refresh_clicked();
            QTRY_VERIFY2_WITH_TIMEOUT(!w._refresh_busy && !w._comm_lost_state && !run->panel->comm_down() &&
                                          run->panel->link_open(),
                                      "the reconnect brings the link back", 15000);
            QVERIFY(guard);
            QTRY_VERIFY2_WITH_TIMEOUT(!line().contains(QStringLiteral("link to the module is lost")) &&
                                          !line().contains(QStringLiteral("re-opening")),
                                      qPrintable(line()), 8000);
            QVERIFY2(!run->panel->link_lost(), "the link is back");
            // What is left to say is the write's open outcome, unless the
            // panel's read of the delays after the reconnect told it.
            QVERIFY2(line().isEmpty() || line().contains(written), qPrintable(line()));
        });
    }

    // A calibration Write of one channel while the module is silent: the
    // offset write goes out and draws no answer, and its attempts are the
    // loss. The line says the module may have taken it, and keeps saying so
    // through the loss and the window's attempt to re-open the link (the
    // module still silent), past every timed clear of the line: the link's
    // words stand beside it as sentences of their own, and none of them
    // says that nothing was sent. Once the module answers again the link's
    // words go and the write's stay. No box tells the write: its dialog
    // shows it, and the gain write held back behind it is no failure of
    // its own.
    //
    // Closed while the write is on the wire, the dialog shows nothing: one
    // box tells the whole calibration once both parts have their outcome,
    // the offset write that went out and the gains the loss held back.
    void a_calibration_write_s_doubt_stays_through_the_loss_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<bool>("closed");
        QTest::newRow("8AI V/I calibration") << 24 << false;
        QTest::newRow("Qor 4-20 mA calibration") << 26 << false;
        QTest::newRow("4-20 mA calibration") << 9 << false;
        QTest::newRow("8AI V/I calibration, closed while writing") << 24 << true;
        QTest::newRow("4-20 mA calibration, closed while writing") << 9 << true;
    }
    void a_calibration_write_s_doubt_stays_through_the_loss()
    {
        QFETCH(int, uid);
        QFETCH(bool, closed);
        PressLog log;
        auto run = open_run(uid, 0, {0, -1}, [&log](LoopbackDevice &dev) { log.watch(dev); });
        QVERIFY(run);
        QVERIFY2(QTest::qWaitFor([&] { return run->log.total() >= 3; }, 8000), "the panel polls");
        MainWindow &w = *run->rig->window;
        keep_reconnecting(w);
        RecordedBoxes boxes;
        open_dialog(*run, Dialog::Offsets);
        auto *panel = dynamic_cast<analog_input_panel *>(run->panel);
        QVERIFY(panel);
        const QPointer<CalibrationConfigDialog> dialog = panel->_calibration_dialog;
        QVERIFY2(dialog && dialog->isVisible(), "the calibration dialog is open");
        const auto shown = [&dialog] {
            for (const QList<QLineEdit *> &edits : {dialog->_offset_edits, dialog->_gain_edits})
                for (const QLineEdit *edit : edits)
                    if (edit->text().isEmpty())
                        return false;
            return true;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(dialog && shown(), "the dialog shows the module's values", 8000);
        // No poll ahead of the write: its first request goes out.
        run->panel->stop_polling();
        drain(*run);
        const auto line = [&dialog] { return dialog ? dialog->_status_lbl->text() : QString(); };
        const QString doubt = QStringLiteral("may have taken");
        // The write's doubt, with the link's words (where `link` is given)
        // after a full stop of their own; nothing says nothing was sent.
        const auto holds_the_doubt = [&](const QString &link = QString()) {
            const QString text = line();
            return text.contains(doubt) && !text.contains(QStringLiteral("othing is sent")) &&
                   !text.contains(QStringLiteral("othing was sent")) && !text.contains(QStringLiteral("..")) &&
                   (link.isEmpty() || text.contains(QStringLiteral(". ") + link));
        };
        const QString lost = QStringLiteral("The link to the module is lost");
        const QString reopening = QStringLiteral("The main window is re-opening the link");

        const QStringList before = log.requests();
        run->rig->device.set_silent(true);
        QCOMPARE(dialog->_write_channel(0), CalibrationConfigDialog::WriteOutcome::Sent);
        if (closed)
            dialog->close();
        QTRY_VERIFY2_WITH_TIMEOUT(run->panel->link_lost() && w._comm_lost_state, qPrintable(line()), 20000);
        QVERIFY2(writes_of(log.requests().mid(before.size())).value(0).startsWith(QStringLiteral("FC 6 at 600")),
                 qPrintable(log.requests().mid(before.size()).join(QStringLiteral(", "))));
        if (closed) {
            // Both writes have their outcome: one box for the two.
            drain(*run);
            QTRY_VERIFY2_WITH_TIMEOUT(!boxes.seen.isEmpty(), "the calibration is told", 5000);
            drain(*run);
            QCOMPARE(dialog->_cal_write_pending, 0);
            QVERIFY2(boxes.seen.size() == 1 && boxes.seen.first().text.contains(doubt) &&
                         boxes.seen.first().text.contains(QStringLiteral(" not sent.")),
                     qPrintable(boxes.texts().join(QStringLiteral(" | "))));
            return;
        }
        QTRY_VERIFY2_WITH_TIMEOUT(holds_the_doubt(lost), qPrintable(line()), 5000);
        // The window's attempt to re-open the link, which the silent module
        // does not answer.
        QTRY_VERIFY2_WITH_TIMEOUT(run->panel->link_state() == LinkState::Reopening, qPrintable(line()), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(holds_the_doubt(reopening), qPrintable(line()), 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(!w._reconnect_running() && w._comm_lost_state, qPrintable(line()), 30000);
        QVERIFY2(dialog, "the dialog stays open");
        QTRY_VERIFY2_WITH_TIMEOUT(holds_the_doubt(lost), qPrintable(line()), 5000);
        // The module answers again; the window's next attempt brings the
        // link back.
        run->rig->device.set_silent(false);
        QTRY_VERIFY2_WITH_TIMEOUT(!w._comm_lost_state && !w._reconnect_running() && !run->panel->link_lost() &&
                                      run->panel->link_open(),
                                  qPrintable(line()), 30000);
        drain(*run);
        QTRY_VERIFY2_WITH_TIMEOUT(!line().contains(lost) && !line().contains(reopening), qPrintable(line()), 8000);
        QVERIFY2(holds_the_doubt(), qPrintable(line()));
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        if (dialog)
            dialog->reject();
    }

    // An output calibration Write of one output, or a master-mode Write,
    // while the module is silent: the write goes out in the window thread
    // and draws no answer. The line says the module may have taken it and
    // keeps saying so past every timed clear, 10 s and more; where the
    // panel's polls then meet the silence, through the loss and the
    // window's attempt to re-open the link, the link's words stand after
    // it as sentences of their own, and none of them says that nothing was
    // or is sent. Once the module answers again the link's words go and
    // the write's stay. No box tells the write while its dialog shows it;
    // closed (at once after the Write, or once the link is back) while its
    // line still tells it, the dialog tells it in one box.
    void an_output_write_s_doubt_stays_on_its_line_data()
    {
        QTest::addColumn<OutputWriteRow>("row");
        QTest::addColumn<bool>("closed");
        const OutputWriteRow ao2{11, OutputWrite::Calibration, false};
        const OutputWriteRow ao4{23, OutputWrite::Calibration, false};
        const OutputWriteRow ao300{25, OutputWrite::Calibration, true};
        const OutputWriteRow ao2_master{11, OutputWrite::MasterMode, false};
        const OutputWriteRow vi8_master{24, OutputWrite::InputMasterMode, false};
        QTest::newRow("2AO calibration") << ao2 << false;
        QTest::newRow("4AO calibration") << ao4 << false;
        QTest::newRow("300 mA output calibration, its polls rest") << ao300 << false;
        QTest::newRow("2AO master mode") << ao2_master << false;
        QTest::newRow("8AI V/I master mode") << vi8_master << false;
        QTest::newRow("2AO calibration, closed after the Write") << ao2 << true;
        QTest::newRow("300 mA output calibration, closed after the Write") << ao300 << true;
        QTest::newRow("2AO master mode, closed after the Write") << ao2_master << true;
        QTest::newRow("8AI V/I master mode, closed after the Write") << vi8_master << true;
    }
    void an_output_write_s_doubt_stays_on_its_line()
    {
        QFETCH(OutputWriteRow, row);
        QFETCH(bool, closed);
        PressLog log;
        auto run = open_run(row.uid, 0, {0, -1}, [&log](LoopbackDevice &dev) { log.watch(dev); });
        QVERIFY(run);
        QVERIFY2(QTest::qWaitFor([&] { return run->log.total() >= 3; }, 8000), "the panel polls");
        MainWindow &w = *run->rig->window;
        keep_reconnecting(w);
        RecordedBoxes boxes;
        open_output_write_dialog(*run, row.dialog);
        if (QTest::currentTestFailed())
            return;
        const QPointer<QDialog> dialog = shown_dialog(*run);
        QVERIFY2(dialog, "the dialog is open");
        auto *calibration = qobject_cast<AoCalibrationConfigDialog *>(dialog.data());
        auto *master = qobject_cast<MasterModeConfigDialog *>(dialog.data());
        QVERIFY(calibration || master);
        QLabel *status = calibration ? calibration->_status_lbl : master->_status_lbl;
        const auto shown = [&] {
            if (!dialog)
                return false;
            if (master)
                return !master->start_address_edit->text().isEmpty() && master->channel_count_combo->currentIndex() >= 0;
            for (const QList<QLineEdit *> &edits : {calibration->_offset_edits, calibration->_gain_edits})
                for (const QLineEdit *edit : edits)
                    if (edit->text().isEmpty())
                        return false;
            return true;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(shown(), "the dialog shows the module's values", 8000);
        // No poll ahead of the write: it goes out first.
        run->panel->stop_polling();
        drain(*run);
        const auto line = [&] { return dialog ? status->text() : QString(); };
        const QString doubt = QStringLiteral("may have taken it");
        const auto holds_the_doubt = [&](const QString &text, const QString &link = QString()) {
            return text.contains(doubt) && !text.contains(QStringLiteral("othing is sent")) &&
                   !text.contains(QStringLiteral("othing was sent")) && !text.contains(QStringLiteral("..")) &&
                   (link.isEmpty() || text.contains(QStringLiteral(". ") + link));
        };
        const QString lost = QStringLiteral("The link to the module is lost");
        const QString reopening = QStringLiteral("The main window is re-opening the link");
        // Every text the line shows from the Write on, as the user sees it.
        QStringList seen;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (dialog && dialog->isVisible() && (seen.isEmpty() || seen.last() != line()))
                seen.append(line());
        });

        const QStringList before = log.requests();
        run->rig->device.set_silent(true);
        QElapsedTimer since_write;
        since_write.start();
        if (calibration)
            calibration->_write_buttons.first()->click();
        else
            master->btn_write->click();
        // The Write goes to the panel's worker: its outcome shows once the
        // module's silence is judged, and the line tells it from then on.
        QTRY_VERIFY_WITH_TIMEOUT(!(calibration ? calibration->access_under_way() : master->access_under_way()), 10000);
        watch.start();
        const QStringList writes = writes_of(log.requests().mid(before.size()));
        QVERIFY2(writes.size() == 1 && writes.first().startsWith(QStringLiteral("FC 6 at %1").arg(row.written())),
                 qPrintable(log.requests().mid(before.size()).join(QStringLiteral(", "))));
        QVERIFY2(holds_the_doubt(line()), qPrintable(line()));
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        const QString told = line();
        if (closed) {
            // Escape at once: the line goes with the dialog, a box tells it.
            dialog->reject();
            QVERIFY2(boxes.seen.size() == 1 && boxes.seen.first().text == told,
                     qPrintable(boxes.texts().join(QStringLiteral(" | "))));
            return;
        }
        // The line after every clear a message of it started.
        const auto no_clear_due = [&] {
            const QList<QTimer *> timers = status->findChildren<QTimer *>(QStringLiteral("timed_status_clear"));
            return std::none_of(timers.cbegin(), timers.cend(), [](const QTimer *t) { return t->isActive(); });
        };
        if (row.polls_rest) {
            // Under this dialog the panel asks nothing: one silence, no loss.
            QTRY_VERIFY2_WITH_TIMEOUT(since_write.elapsed() >= 10000 && no_clear_due(), qPrintable(line()), 20000);
            QVERIFY2(!run->panel->link_lost() && !w._comm_lost_state, "one time-out is no loss");
            QCOMPARE(line(), told);
        } else {
            run->panel->resume_polling();
            QTRY_VERIFY2_WITH_TIMEOUT(run->panel->link_lost() && w._comm_lost_state, qPrintable(line()), 20000);
            QTRY_VERIFY2_WITH_TIMEOUT(holds_the_doubt(line(), lost), qPrintable(line()), 5000);
            // The window's attempt to re-open the link, which the silent
            // module does not answer.
            QTRY_VERIFY2_WITH_TIMEOUT(run->panel->link_state() == LinkState::Reopening, qPrintable(line()), 20000);
            QTRY_VERIFY2_WITH_TIMEOUT(holds_the_doubt(line(), reopening), qPrintable(line()), 5000);
            QTRY_VERIFY2_WITH_TIMEOUT(!w._reconnect_running() && w._comm_lost_state, qPrintable(line()), 30000);
            QVERIFY2(dialog, "the dialog stays open");
            QTRY_VERIFY2_WITH_TIMEOUT(holds_the_doubt(line(), lost) && since_write.elapsed() >= 10000 && no_clear_due(),
                                      qPrintable(line()), 15000);
            // The module answers again; the window's next attempt brings
            // the link back.
            run->rig->device.set_silent(false);
            QTRY_VERIFY2_WITH_TIMEOUT(!w._comm_lost_state && !w._reconnect_running() && !run->panel->link_lost() &&
                                          run->panel->link_open(),
                                      qPrintable(line()), 30000);
            drain(*run);
            QTRY_VERIFY2_WITH_TIMEOUT(!line().contains(lost) && !line().contains(reopening), qPrintable(line()), 8000);
            QCOMPARE(line().simplified(), told.simplified());
        }
        watch.stop();
        // Nothing the line showed meanwhile left the write out.
        for (const QString &text : std::as_const(seen))
            QVERIFY2(holds_the_doubt(text), qPrintable(seen.join(QStringLiteral(" | "))));
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        // Closed now, with its line still telling the write: one box.
        dialog->reject();
        QVERIFY2(boxes.seen.size() == 1 && boxes.seen.first().text.simplified() == told.simplified(),
                 qPrintable(boxes.texts().join(QStringLiteral(" | "))));
    }

    // The settings dialog's Write meets a silent module: its box says the
    // module may have taken the write, and follows the loss that the write's
    // silence and the dialog's address tick declare, and the window's
    // reconnect. Once the link is back, it says to press Read values and
    // nothing more: the loss and its end have started the count of
    // silences afresh, so no second time-out is said to count the link as
    // lost.
    void a_settings_write_box_after_the_loss_and_the_return_data()
    {
        QTest::addColumn<int>("uid");
        QTest::newRow("14RO") << 16;
        QTest::newRow("2AO") << 11;
        QTest::newRow("8AI V/I") << 24;
        QTest::newRow("8DI") << 7;
    }
    void a_settings_write_box_after_the_loss_and_the_return()
    {
        QFETCH(int, uid);
        auto run = open_run(uid, 0, {0, -1});
        QVERIFY(run);
        QVERIFY2(QTest::qWaitFor([&] { return run->log.total() >= 3; }, 8000), "the panel polls");
        MainWindow &w = *run->rig->window;
        keep_reconnecting(w);
        open_settings(*run);
        const QPointer<BaudParityDialog> dialog = qobject_cast<BaudParityDialog *>(shown_dialog(*run));
        QVERIFY(dialog);
        settle_opened(*run);
        QTRY_VERIFY_WITH_TIMEOUT(dialog && dialog->field_known(dialog->baud_index_combo) &&
                                     dialog->field_known(dialog->parity_index_combo),
                                 8000);
        // No handler answers the box: it is shown and runs as for the user.
        const message_box::AutoAnswer previous = message_box::set_auto_answer({});
        const auto restore = qScopeGuard([&previous] { message_box::set_auto_answer(previous); });

        HostPanel *panel = run->panel;
        LoopbackDevice &device = run->rig->device;
        QString at_loss, at_return;
        bool reopened = false;
        QTimer watch;
        watch.setInterval(10);
        QElapsedTimer since;
        since.start();
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QMessageBox *box = dialog ? dialog->findChild<QMessageBox *>() : nullptr;
            if (!box || !box->isVisible())
                return;
            if (since.elapsed() > 90000) {
                box->accept();
                return;
            }
            if (panel->link_lost() && box->text().contains(QStringLiteral("link to the module is lost")))
                at_loss = box->text();
            // The module answers again once the window re-opens the link.
            if (!at_loss.isEmpty() && panel->link_state() == LinkState::Reopening) {
                reopened = true;
                device.set_silent(false);
            }
            if (reopened && !w._comm_lost_state && !w._reconnect_running() && !panel->link_lost() &&
                panel->link_state() == LinkState::Good && !says_link_state(box->text())) {
                at_return = box->text();
                box->accept();
            }
        });
        watch.start();
        device.set_silent(true);
        dialog->btn_write_baud->click();
        // The Write goes out on the panel's worker; its box shows once its
        // outcome has come, and stays until the link is back.
        QTest::qWaitFor([&] { return !at_return.isEmpty() || since.elapsed() > 95000; }, 100000);
        watch.stop();
        device.set_silent(false);
        const QString head = QStringLiteral("The module did not answer writing the baud rate (HR 40102) to unit %1, so "
                                            "it may have taken it. Nothing went in before it; the frame (HR 40103) "
                                            "was not written.\n\n")
                                 .arg(UNIT);
        QVERIFY2(at_loss.startsWith(head) &&
                     at_loss.contains(QStringLiteral("Once the link is back, press Read values to see what it holds.")),
                 qPrintable(at_loss));
        QCOMPARE(at_return, head + QStringLiteral("Press Read values to see what it holds."));
        if (dialog)
            dialog->reject();
    }

    // The stand-in goes silent while the dialog is open and Read is
    // pressed: no refusal comes, the read times out and the line says so
    // and what to do, not that the link is lost. The second request in a row
    // that goes unanswered (a Read again, or the panel's polls where they go
    // on under the dialog) takes the panel offline; a Write then sends
    // nothing and says the link is lost. Only an answer ends the loss: once
    // the module answers a Read again, a Write goes out.
    void unanswered_read_says_so_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<int>("dialog");
        QTest::newRow("0-10 V alarm settings") << 10 << int(Dialog::AlarmSettings);
        QTest::newRow("2AI V/I alarm settings") << 20 << int(Dialog::AlarmSettings);
        QTest::newRow("300 mA input alarms") << 25 << int(Dialog::AlarmSettings);
        QTest::newRow("universal alarm settings") << 18 << int(Dialog::AlarmSettings);
    }
    void unanswered_read_says_so()
    {
        QFETCH(int, uid);
        QFETCH(int, dialog);
        PressLog log;
        auto run = open_run(uid, 0, {0, -1}, [&log](LoopbackDevice &dev) { log.watch(dev); });
        QVERIFY(run);
        QVERIFY2(QTest::qWaitFor([&] { return run->log.total() >= 1; }, 8000), "the panel reads the module");
        RecordedBoxes boxes;
        open_dialog(*run, Dialog(dialog));
        QDialog *shown = shown_dialog(*run);
        QVERIFY2(shown, "the dialog is open");
        const QPointer<QDialog> guard(shown);
        drain(*run);
        QVERIFY2(lines_saying_lost(shown).isEmpty(), "the link holds at opening");
        run->rig->device.set_silent(true);
        QPushButton *read = read_button(read_and_write_buttons(shown));
        QVERIFY2(read, "the dialog has a Read");
        read->click();
        QTRY_VERIFY2_WITH_TIMEOUT(lines_of(shown).contains(QStringLiteral("did not answer the read (time-out)")) ||
                                      run->panel->comm_down(),
                                  qPrintable(lines_of(shown)), 8000);
        if (!run->panel->comm_down()) {
            // One time-out is the module's silence of the moment.
            QVERIFY2(lines_saying_lost(shown).isEmpty(), qPrintable(lines_of(shown)));
            drain(*run);
            if (!run->panel->comm_down())
                read->click();
        }
        QVERIFY2(QTest::qWaitFor([&] { return run->panel->comm_down(); }, 15000), "the panel goes offline");
        stop_reconnecting(*run->rig->window);
        drain(*run);
        QVERIFY(guard);
        QPushButton *write = write_button(shown);
        QVERIFY(write);
        QStringList before = log.requests();
        write->click();
        QTRY_VERIFY2_WITH_TIMEOUT(!lines_saying_lost(shown).isEmpty(), qPrintable(lines_of(shown)), 5000);
        drain(*run);
        QVERIFY2(writes_of(log.requests().mid(before.size())).isEmpty(), "nothing is written over a lost link");
        // The module answers again: a time-out never ended the loss, the
        // answer to the dialog's Read does.
        run->rig->device.set_silent(false);
        read_is_sent(*run, log, shown);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY2_WITH_TIMEOUT(!run->panel->link_lost(), qPrintable(lines_of(shown)), 8000);
        before = log.requests();
        write->click();
        QTRY_VERIFY2_WITH_TIMEOUT(!writes_of(log.requests().mid(before.size())).isEmpty(),
                                  qPrintable(QStringLiteral("Write sent nothing; the dialog says: ") + lines_of(shown)),
                                  8000);
        drain(*run);
        guard->reject();
    }

    // The module goes silent before the dialog opens, with the panel's
    // polls resting: the dialog's first read times out. That is the
    // module's silence of the moment, not yet a lost link: the line says
    // the read timed out, and the dialog's next Read goes out and, answered,
    // fills the dialog.
    void a_first_read_that_times_out_is_no_lost_link_data() { unanswered_read_says_so_data(); }
    void a_first_read_that_times_out_is_no_lost_link()
    {
        QFETCH(int, uid);
        QFETCH(int, dialog);
        PressLog log;
        auto run = open_run(uid, 0, {0, -1}, [&log](LoopbackDevice &dev) { log.watch(dev); });
        QVERIFY(run);
        QVERIFY2(QTest::qWaitFor([&] { return run->log.total() >= 1; }, 8000), "the panel reads the module");
        RecordedBoxes boxes;
        run->panel->stop_polling();
        drain(*run);
        run->rig->device.set_silent(true);
        open_dialog(*run, Dialog(dialog));
        QDialog *shown = shown_dialog(*run);
        QVERIFY2(shown, "the dialog is open");
        const QPointer<QDialog> guard(shown);
        QTRY_VERIFY2_WITH_TIMEOUT(lines_of(shown).contains(QStringLiteral("did not answer the read (time-out)")),
                                  qPrintable(lines_of(shown)), 10000);
        drain(*run);
        stop_reconnecting(*run->rig->window);
        QVERIFY2(lines_saying_lost(shown).isEmpty(), qPrintable(lines_of(shown)));
        run->rig->device.set_silent(false);
        read_is_sent(*run, log, shown);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY2_WITH_TIMEOUT(!says_unanswered(shown), qPrintable(lines_of(shown)), 5000);
        QVERIFY2(!run->panel->link_lost(), "the dialog's answer shows the link is there");
        if (guard)
            guard->reject();
    }

    // The window re-opens the lost link under the open settings dialog: the
    // new link is open, its probe not answered yet. Until the probe is
    // answered the link counts as lost: a Write then sends nothing and says
    // the link is being re-opened. The probe's answer ends the outage once,
    // and a Write goes out again.
    void a_write_during_the_reconnect_sends_nothing_data()
    {
        QTest::addColumn<int>("uid");
        QTest::newRow("2AO communication settings") << 11;
        QTest::newRow("energy meter communication settings") << 12;
    }
    void a_write_during_the_reconnect_sends_nothing()
    {
        QFETCH(int, uid);
        PressLog log;
        auto run = open_run(uid, 0, {0, -1}, [&log](LoopbackDevice &dev) { log.watch(dev); });
        QVERIFY(run);
        QVERIFY2(QTest::qWaitFor([&] { return run->log.total() >= 3; }, 8000), "the panel polls");
        MainWindow &w = *run->rig->window;
        RecordedBoxes boxes;
        open_settings(*run);
        auto *dialog = qobject_cast<BaudParityDialog *>(shown_dialog(*run));
        QVERIFY(dialog);
        const QPointer<QDialog> guard(dialog);
        settle_opened(*run);
        lose_link(*run);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(run->panel->link_lost());
        QSignalSpy ok(run->panel, &HostPanel::comm_ok);

        // The window re-opens the link; the module is still silent to the
        // probe that reaches it over the new link.
        const int asked = run->rig->device.request_count();
        w._on_refresh_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(run->rig->device.request_count() > asked, 8000);
        QVERIFY(w._refresh_busy);
        QVERIFY(run->panel->link_refuses_requests());
        QCOMPARE(run->panel->link_state(), LinkState::Reopening);
        const QStringList before = log.requests();
        dialog->btn_write_baud->click();
        QCoreApplication::processEvents();
        QVERIFY(guard);
        // The Write is told as not sent, the link's words after it.
        QCOMPARE(dialog->status_text(), QStringLiteral("Writing the baud rate and parity to unit 1 was not sent. ") +
                                            lost_text(dialog, uid == 12));
        QVERIFY2(dialog->status_text().contains(QStringLiteral("re-opening")), qPrintable(dialog->status_text()));
        QVERIFY2(w._refresh_busy, "the probe was still under way when Write was pressed");

        // The next probe is answered: the link is back, once.
        run->rig->device.set_silent(false);
        QTRY_VERIFY_WITH_TIMEOUT(!w._refresh_busy && !w._comm_lost_state && !run->panel->comm_down(), 15000);
        QVERIFY(!run->panel->link_lost());
        // The window ended its outage itself; a panel whose data tells the
        // host tells it once at most.
        QVERIFY2(ok.count() <= 1, qPrintable(QString::number(ok.count())));
        QCOMPARE(writes_of(log.requests().mid(before.size())), QStringList());
        AnswerRow row{uid, open_settings};
        run->panel->stop_polling();
        drain(*run);
        write_goes_out(*run, log, row, dialog, boxes);
        if (guard)
            guard->reject();
    }

    // The dialog's line follows the window's link state through a loss and
    // the return: once the panel counts the link lost (whoever's silence
    // declared it: its polls', the dialog's own tick's, two of its Reads)
    // the line gives the window's lost-link words, and no word of a single
    // time-out ("Read again") stays; the automatic reconnect brings the
    // link back, and the line leaves them without a Read being pressed.
    void a_line_follows_the_loss_and_the_return_data()
    {
        QTest::addColumn<LineRow>("row");
        const auto add = [](const char *name, const LineRow &row) { QTest::newRow(name) << row; };
        add("2DO communication settings, lost by its own tick", {15, open_settings, Loss::OwnTick});
        add("2DO communication settings, its opening read unanswered", {15, open_settings, Loss::OpeningRead});
        add("8DO communication settings, its opening read unanswered", {8, open_settings, Loss::OpeningRead});
        add("300 mA input alarms, two Reads unanswered", {25, opens(Dialog::AlarmSettings), Loss::TwoReads});
        add("2AI V/I alarm settings, two Reads unanswered", {20, opens(Dialog::AlarmSettings), Loss::TwoReads});
        add("0-10 V alarm settings, the polls' loss", {10, opens(Dialog::AlarmSettings), Loss::Polls});
        add("0-10 V calibration, the polls' loss", {10, opens(Dialog::Offsets), Loss::Polls});
        add("2AO master mode, the polls' loss", {11, open_ao_master_mode, Loss::Polls});
        add("load cell gain, the polls' loss", {22, opens(Dialog::LoadcellGain), Loss::Polls});
        add("8DO Y5 high-speed output, the polls' loss", {8, open_hso_y5, Loss::Polls});
    }
    void a_line_follows_the_loss_and_the_return()
    {
        QFETCH(LineRow, row);
        PressLog log;
        auto run = open_run(row.uid, 0, {0, -1}, [&log](LoopbackDevice &dev) { log.watch(dev); });
        QVERIFY(run);
        QVERIFY2(QTest::qWaitFor([&] { return run->log.total() >= 3; }, 8000), "the panel polls");
        MainWindow &w = *run->rig->window;
        keep_reconnecting(w);
        RecordedBoxes boxes;
        if (row.loss == Loss::OpeningRead) {
            run->panel->stop_polling();
            drain(*run);
            run->rig->device.set_silent(true);
        }
        row.open(*run);
        if (QTest::currentTestFailed())
            return;
        QDialog *dialog = shown_dialog(*run);
        QVERIFY2(dialog, "the dialog is open");
        const QPointer<QDialog> guard(dialog);
        switch (row.loss) {
        case Loss::OpeningRead:
            // The opening read's silence is one time-out: the line says so.
            QTRY_VERIFY2_WITH_TIMEOUT(lines_of(dialog).contains(link_silence_text()) || run->panel->link_lost(),
                                      qPrintable(lines_of(dialog)), 10000);
            break;
        case Loss::OwnTick:
            settle_opened(*run);
            run->rig->device.set_silent(true);
            break;
        case Loss::TwoReads: {
            settle_opened(*run);
            run->rig->device.set_silent(true);
            QPushButton *read = read_button(read_and_write_buttons(dialog));
            QVERIFY2(read, "the dialog has a Read");
            read->click();
            QTRY_VERIFY2_WITH_TIMEOUT(lines_of(dialog).contains(link_silence_text()), qPrintable(lines_of(dialog)),
                                      10000);
            drain(*run);
            QVERIFY2(!run->panel->link_lost(), "one time-out is no loss");
            read->click();
            break;
        }
        case Loss::Polls:
            settle_opened(*run);
            run->panel->resume_polling();
            run->rig->device.set_silent(true);
            break;
        }
        QTRY_VERIFY2_WITH_TIMEOUT(run->panel->link_lost() && w._comm_lost_state,
                                  qPrintable(QStringLiteral("the loss is declared; the dialog says: ") + lines_of(dialog)),
                                  15000);
        QVERIFY(guard);
        // The window's lost-link words, and no word of one time-out.
        QTRY_VERIFY2_WITH_TIMEOUT(a_line_gives_the_words_of(*run, dialog, LinkState::Lost),
                                  qPrintable(lines_of(dialog)), 5000);
        QVERIFY2(!lines_of(dialog).contains(QStringLiteral("Read again")) &&
                     !lines_of(dialog).contains(QStringLiteral("second time-out in a row")),
                 qPrintable(lines_of(dialog)));

        // The module answers again; the window reconnects by itself.
        run->rig->device.set_silent(false);
        QTRY_VERIFY2_WITH_TIMEOUT(!w._comm_lost_state && !w._refresh_busy && !run->panel->link_lost() &&
                                      run->panel->link_open(),
                                  "the automatic reconnect brings the link back", 20000);
        QVERIFY(guard);
        // The line goes on the window's own notice that the reconnect has
        // ended (a panel whose polls rest under the dialog hears no poll's
        // answer).
        QTRY_VERIFY2_WITH_TIMEOUT(link_lines(dialog).isEmpty(), qPrintable(lines_of(dialog)), 8000);
        if (guard)
            guard->reject();
    }

    // A Write pressed while the link counts as lost sends nothing, and the
    // dialog's line says that Write was not sent, beside the link's words.
    // Once the module answers again and the window has reconnected, the
    // link's words are gone but the line still says the Write was not sent,
    // past every clear the dialog's messages started, until that Write's
    // next outcome; a calculator's Set and write leaves the fields it would
    // have filled as they were, so none looks written. A dialog that tells
    // a write that did not go through in a box as it closes (master mode,
    // the output calibration, a high-speed output) does so for this one
    // too, titled by what went out ("Write not sent"), in words that name
    // no control of the dialog just closed: the Write's own, and the link's
    // state as the panel shows it where the dialog is closed before the
    // module answers.
    void a_write_held_back_at_the_loss_stays_told_after_the_return_data()
    {
        QTest::addColumn<LineRow>("row");
        QTest::addColumn<QString>("held");
        QTest::addColumn<bool>("boxed");
        QTest::addColumn<HeldPress>("press");
        QTest::addColumn<bool>("closed_in_loss");
        const HeldPress write;
        const QString master_2ao = QStringLiteral("Writing the master mode settings (HR 40991-40994) was not sent.");
        const QString y5 = QStringLiteral("Writing the mode, frequency and duty of Y5 was not sent.");
        const QString delays = QStringLiteral("Writing the ON/OFF delays of every channel was not sent.");
        QTest::newRow("2AO master mode") << LineRow{11, open_ao_master_mode} << master_2ao << true << write << false;
        QTest::newRow("8AI 4-20 mA master mode")
            << LineRow{19, open_ai_master_mode}
            << QStringLiteral("Writing the master mode settings (HR 40791-40794) was not sent.") << true << write
            << false;
        QTest::newRow("0-10 V alarm settings")
            << LineRow{10, opens(Dialog::AlarmSettings)}
            << QStringLiteral("Writing the alarm configuration was not sent.") << false << write << false;
        QTest::newRow("2AI V/I alarm settings")
            << LineRow{20, opens(Dialog::AlarmSettings)}
            << QStringLiteral("Writing the alarm configuration was not sent.") << false << write << false;
        QTest::newRow("8AI V/I alarm settings")
            << LineRow{24, opens(Dialog::AlarmSettings)}
            << QStringLiteral("Writing the alarm configuration was not sent.") << false << write << false;
        QTest::newRow("8DO relay delays") << LineRow{8, open_relay_delays} << delays << false << write << false;
        QTest::newRow("24DI/24DO relay delays") << LineRow{1, open_relay_delays} << delays << false << write << false;
        QTest::newRow("universal alarm delays") << LineRow{18, open_alarm_delays} << delays << false << write << false;
        QTest::newRow("4-20 mA calibration")
            << LineRow{9, opens(Dialog::Offsets)}
            << QStringLiteral("Writing the calibration of all channels was not sent.") << false << write << false;
        QTest::newRow("8AI V/I calibration, Set and write")
            << LineRow{24, opens(Dialog::Offsets)}
            << QStringLiteral("Writing offset 0 and gain 2.000000 to channel 1 was not sent.") << false
            << input_calibration_set() << false;
        QTest::newRow("2AO output calibration")
            << LineRow{11, open_ao_calibration}
            << QStringLiteral("Writing the offset and gain of output 2 was not sent.") << true << write << false;
        QTest::newRow("4AO output calibration, Set and write")
            << LineRow{23, open_ao_calibration}
            << QStringLiteral("Writing offset 0 and gain 2.00000000 to output 1 was not sent.") << true
            << output_calibration_set() << false;
        QTest::newRow("8DO Y5 high-speed output") << LineRow{8, open_hso_y5} << y5 << true << write << false;
        QTest::newRow("load cell mode")
            << LineRow{22, open_loadcell_mode}
            << QStringLiteral("Writing the mode and measurement settings was not sent.") << false << write << false;
        QTest::newRow("load cell gain") << LineRow{22, opens(Dialog::LoadcellGain)}
                                        << QStringLiteral("Writing the gain was not sent.") << false << write << false;
        QTest::newRow("load cell alarm settings")
            << LineRow{22, opens(Dialog::LoadcellAlarm)}
            << QStringLiteral("Writing the alarm configuration was not sent.") << false << write << false;
        // The communication settings' three Writes, and the latched
        // dialog's Reset.
        const HeldPress baud{[](QDialog *d) { qobject_cast<BaudParityDialog *>(d)->btn_write_baud->click(); }, {}};
        QTest::newRow("2AO communication settings, baud and parity")
            << LineRow{11, open_settings} << QStringLiteral("Writing the baud rate and parity to unit 1 was not sent.")
            << false << baud << false;
        QTest::newRow("2AO communication settings, watchdog")
            << LineRow{11, open_settings}
            << QStringLiteral("Writing the watchdog interval and action to unit 1 was not sent.") << false << write
            << false;
        QTest::newRow("0-10 V latched alarms, Reset")
            << LineRow{10, opens(Dialog::Latched)} << QStringLiteral("Resetting channel 4 was not sent.") << false
            << write << false;
        QTest::newRow("2AO master mode, closed during the loss")
            << LineRow{11, open_ao_master_mode} << master_2ao << true << write << true;
        QTest::newRow("8DO Y5 high-speed output, closed during the loss")
            << LineRow{8, open_hso_y5} << y5 << true << write << true;
    }
    void a_write_held_back_at_the_loss_stays_told_after_the_return()
    {
        QFETCH(LineRow, row);
        QFETCH(QString, held);
        QFETCH(bool, boxed);
        QFETCH(HeldPress, press);
        QFETCH(bool, closed_in_loss);
        PressLog log;
        auto run = open_run(row.uid, 0, {0, -1}, [&log](LoopbackDevice &dev) { log.watch(dev); });
        QVERIFY(run);
        QVERIFY2(QTest::qWaitFor([&] { return run->log.total() >= 3; }, 8000), "the panel polls");
        MainWindow &w = *run->rig->window;
        RecordedBoxes boxes;
        row.open(*run);
        if (QTest::currentTestFailed())
            return;
        QDialog *dialog = shown_dialog(*run);
        QVERIFY2(dialog, "the dialog is open");
        const QPointer<QDialog> guard(dialog);
        settle_opened(*run);
        run->panel->resume_polling();
        lose_link(*run);
        if (QTest::currentTestFailed())
            return;

        const QString fields_before = press.fields ? press.fields(dialog) : QString();
        const QStringList before = log.requests();
        if (press.press) {
            press.press(dialog);
        } else {
            QPushButton *write = write_button(dialog);
            QVERIFY2(write, "the dialog has a Write");
            write->click();
        }
        QCoreApplication::processEvents();
        QVERIFY(guard);
        QVERIFY2(a_line_holds(dialog, held + QStringLiteral(" ")) && !lines_saying_lost(dialog).isEmpty(),
                 qPrintable(lines_of(dialog)));
        drain(*run);
        QCOMPARE(writes_of(log.requests().mid(before.size())), QStringList());
        if (press.fields)
            QCOMPARE(press.fields(dialog), fields_before);

        if (closed_in_loss) {
            // The box stands over the panel: the Write's words, then the
            // link's state; nothing of the dialog's Read.
            guard->reject();
            QCOMPARE(boxes.seen.size(), 1);
            const auto &box = boxes.seen.first();
            QCOMPARE(box.title, QStringLiteral("Write not sent"));
            QVERIFY2(box.text.startsWith(held + QStringLiteral(" ")) && says_link_lost(box.text),
                     qPrintable(box.text));
            QVERIFY2(!box.text.contains(QStringLiteral("Read")), qPrintable(box.text));
            run->rig->device.set_silent(false);
            return;
        }

        // The module answers again; Reconnect (F5) brings the link back.
        run->rig->device.set_silent(false);
        w._on_refresh_clicked();
        QTRY_VERIFY2_WITH_TIMEOUT(!w._comm_lost_state && !w._refresh_busy && !run->panel->link_lost() &&
                                      run->panel->link_open(),
                                  "the reconnect brings the link back", 20000);
        QVERIFY(guard);
        QTRY_VERIFY2_WITH_TIMEOUT(link_lines(dialog).isEmpty(), qPrintable(lines_of(dialog)), 8000);
        drain(*run);
        // Every clear the dialog's messages started, run now rather than
        // waited for: the Write is still told.
        const auto clears_due = [&] {
            QList<QTimer *> due;
            if (guard)
                for (QTimer *t : guard->findChildren<QTimer *>(QStringLiteral("timed_status_clear")))
                    if (t->isActive())
                        due.append(t);
            return due;
        };
        for (QTimer *t : clears_due())
            t->start(0);
        QTRY_VERIFY(clears_due().isEmpty());
        QCoreApplication::processEvents();
        QVERIFY(guard);
        QVERIFY2(a_line_holds(dialog, held), qPrintable(lines_of(dialog)));
        QVERIFY2(link_lines(dialog).isEmpty(), qPrintable(lines_of(dialog)));
        if (press.fields)
            QCOMPARE(press.fields(dialog), fields_before);
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));

        guard->reject();
        if (boxed) {
            QCOMPARE(boxes.seen.size(), 1);
            QCOMPARE(boxes.seen.first().title, QStringLiteral("Write not sent"));
            // The module answers now: the Write's words alone.
            QCOMPARE(boxes.seen.first().text, held);
        } else {
            QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        }
    }

    // A dialog kept open while the user presses Disconnect: no link is held
    // now, so its line says the fields were cleared and gives the words for
    // no link; it never says that the panel took the link anew, nor sends
    // the user to a control that would reach no module.
    void a_kept_dialog_after_disconnect_data()
    {
        QTest::addColumn<LineRow>("row");
        QTest::newRow("2AO output calibration") << LineRow{11, open_ao_calibration};
        QTest::newRow("4AO output calibration") << LineRow{23, open_ao_calibration};
        QTest::newRow("2AO master mode") << LineRow{11, open_ao_master_mode};
    }
    void a_kept_dialog_after_disconnect()
    {
        QFETCH(LineRow, row);
        auto run = open_run(row.uid, 0, {0, -1});
        QVERIFY(run);
        QVERIFY2(QTest::qWaitFor([&] { return run->log.total() >= 3; }, 8000), "the panel polls");
        RecordedBoxes boxes;
        row.open(*run);
        if (QTest::currentTestFailed())
            return;
        QDialog *dialog = shown_dialog(*run);
        QVERIFY2(dialog, "the dialog is open");
        const QPointer<QDialog> guard(dialog);
        settle_opened(*run);
        HostPanel *panel = run->panel;
        run->rig->window->disconnect_client();
        QVERIFY2(guard && dialog->isVisible(), "the dialog stays open");
        QCOMPARE(panel->link_state(), LinkState::NoLink);
        QTRY_VERIFY2_WITH_TIMEOUT(a_line_holds(dialog, panel->link_words_for(LinkState::NoLink, dialog).text),
                                  qPrintable(lines_of(dialog)), 5000);
        const QString lines = lines_of(dialog);
        QVERIFY2(lines.contains(ReadFields::module_changed_text(false, false)), qPrintable(lines));
        for (const QString &absent : {QStringLiteral("took the link anew"), QStringLiteral("Open this dialog again"),
                                      QStringLiteral("Press Read"), QStringLiteral("link to the module is lost")})
            QVERIFY2(!lines.contains(absent), qPrintable(lines));
        // Past the line's own clearing of its texts it still says so.
        const auto clearing = [&] {
            if (!guard)
                return false;
            const QList<QTimer *> timers = dialog->findChildren<QTimer *>(QStringLiteral("timed_status_clear"));
            return std::any_of(timers.cbegin(), timers.cend(), [](const QTimer *t) { return t->isActive(); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(!clearing(), 15000);
        QVERIFY2(guard && a_line_holds(dialog, panel->link_words_for(LinkState::NoLink, dialog).text),
                 qPrintable(lines_of(dialog)));
        if (guard)
            guard->reject();
    }

    // A dialog left open over its panel while the engineer chooses another
    // module in the main window: the window's link is good and the new
    // panel polls, so each Read and Write of the dialog says that its panel
    // is no longer shown, sends nothing, and names no loss.
    void a_dialog_of_a_panel_let_go_says_so_data()
    {
        QTest::addColumn<LostRow>("row");
        const auto add = [](const char *name, const LostRow &row) { QTest::newRow(name) << row; };
        add("0-10 V calibration", {10, opens(Dialog::Offsets)});
        add("0-10 V alarm settings", {10, opens(Dialog::AlarmSettings)});
        add("2AO output calibration", {11, open_ao_calibration});
        add("2AO master mode", {11, open_ao_master_mode});
        add("8AI 4-20 mA master mode", {19, open_ai_master_mode});
        add("load cell gain", {22, opens(Dialog::LoadcellGain)});
    }
    void a_dialog_of_a_panel_let_go_says_so()
    {
        QFETCH(LostRow, row);
        PressLog log;
        auto run = open_run(row.uid, 0, {0, -1}, [&log](LoopbackDevice &dev) { log.watch(dev); });
        QVERIFY(run);
        QVERIFY2(QTest::qWaitFor([&] { return run->log.total() >= 3; }, 8000), "the panel polls");
        RecordedBoxes boxes;
        row.open(*run);
        if (QTest::currentTestFailed())
            return;
        QDialog *dialog = shown_dialog(*run);
        QVERIFY2(dialog, "the dialog is open");
        const QPointer<QDialog> guard(dialog);
        settle_opened(*run);
        HostPanel *panel = run->panel;
        MainWindow &w = *run->rig->window;
        const ModuleRegistryEntry *other = first_entry_with_uid(1);
        QVERIFY(other && other->key != panel->module_key());
        // A slow module: the choice's reads keep its take under way a
        // while. Sampled as often as the window paints, the dialog's lines
        // never name a loss meanwhile, and the panel words the take.
        run->rig->device.set_reply_delay_ms(250);
        bool take_seen = false;
        QStringList told_in_take;
        QList<LinkState> states_in_take;
        QTimer look;
        look.setInterval(2);
        QObject::connect(&look, &QTimer::timeout, [&] {
            if (w._takes_under_way == 0 || !guard)
                return;
            take_seen = true;
            const QString lines = lines_of(dialog);
            if (says_unanswered(dialog) || lines.contains(QStringLiteral("Reconnect")))
                told_in_take.append(lines);
            if (!states_in_take.contains(panel->link_state()))
                states_in_take.append(panel->link_state());
        });
        look.start();
        w.module_select_combo->setCurrentIndex(other->combo_index);
        QTRY_VERIFY_WITH_TIMEOUT(w._active_panel && w._active_panel.data() != panel && w._takes_under_way == 0, 8000);
        look.stop();
        run->rig->device.set_reply_delay_ms(0);
        QVERIFY2(take_seen, "the choice's take was under way a while");
        QVERIFY2(told_in_take.isEmpty(), qPrintable(told_in_take.join(QStringLiteral(" || "))));
        // Good while it still holds the link the take lets go of next, then
        // the take's own state: never a loss.
        QVERIFY(states_in_take.contains(LinkState::Taking));
        for (const LinkState state : std::as_const(states_in_take))
            QVERIFY2(state == LinkState::Taking || state == LinkState::Good, qPrintable(QString::number(int(state))));
        // Once the take has ended the host tells its panels so: the lines
        // say the panel is no longer shown, and keep saying it.
        QVERIFY(guard);
        QTRY_VERIFY2_WITH_TIMEOUT(lines_of(dialog).contains(QStringLiteral("no longer shown")),
                                  qPrintable(lines_of(dialog)), 3000);
        HostPanel *shown = w._active_panel.data();
        const int polled = run->log.total();
        QTRY_VERIFY2_WITH_TIMEOUT(run->log.total() > polled + 2 && shown->is_polling(), "the new panel polls", 8000);
        // The new panel's own requests rest, so whatever reaches the
        // stand-in now is the dialog's.
        shown->stop_all_timers();
        shown->stop_polling();
        if (QObject *worker = shown->worker())
            QVERIFY(drain_worker(worker, 8000));
        QCoreApplication::processEvents();
        QVERIFY2(guard && dialog->isVisible(), "the dialog stays open");
        QVERIFY(!w._comm_lost_state);
        QCOMPARE(panel->link_state(), LinkState::NotShown);
        QVERIFY2(lines_of(dialog).contains(QStringLiteral("no longer shown")) && !says_unanswered(dialog),
                 qPrintable(lines_of(dialog)));
        const QString pressed = panel->link_words_for(LinkState::NotShown, dialog).text;
        QVERIFY(pressed.contains(QStringLiteral("another module was chosen")));

        const QList<QPushButton *> buttons = read_and_write_buttons(dialog);
        QVERIFY2(!buttons.isEmpty(), "the dialog has a Read or a Write");
        for (QPushButton *button : buttons) {
            if (!guard)
                break;
            const QString name = button->text();
            const int boxes_before = boxes.seen.size();
            const QStringList before = log.requests();
            if (!button->isEnabled())
                continue;
            button->click();
            QCoreApplication::processEvents();
            QVERIFY2(guard, qPrintable(name + QStringLiteral(" keeps the dialog open")));
            const auto said = [&] {
                QString texts = lines_of(dialog);
                for (int i = boxes_before; i < boxes.seen.size(); ++i)
                    texts += QStringLiteral(" | ") + boxes.seen.at(i).text;
                return texts;
            };
            QTRY_VERIFY2_WITH_TIMEOUT(said().contains(pressed), qPrintable(name + QStringLiteral(" said: ") + said()),
                                      8000);
            const QString told = said();
            for (const QString &absent : {QStringLiteral("lost"), QStringLiteral("Reconnect"),
                                          QStringLiteral("did not answer"), QStringLiteral("Not connected")})
                QVERIFY2(!told.contains(absent), qPrintable(name + QStringLiteral(" said: ") + told));
            QCoreApplication::processEvents();
            const QStringList after = log.requests();
            QVERIFY2(after == before,
                     qPrintable(name + QStringLiteral(" sent: ") + after.mid(before.size()).join(QStringLiteral(", "))));
        }
        QVERIFY(!w._comm_lost_state);
        // Chosen again: the panel shown and attached once more, the words
        // of a panel not shown go from the dialog's lines.
        const ModuleRegistryEntry *own = registry_entry(panel->module_key());
        QVERIFY(own);
        w.module_select_combo->setCurrentIndex(own->combo_index);
        QTRY_VERIFY_WITH_TIMEOUT(w._active_panel.data() == panel && panel->holds_client(), 8000);
        QVERIFY(guard);
        QTRY_VERIFY2_WITH_TIMEOUT(!lines_of(dialog).contains(QStringLiteral("no longer shown")),
                                  qPrintable(lines_of(dialog)), 8000);
        if (guard)
            guard->reject();
    }

    // A module chosen while the module answers slowly: every button of the
    // chosen panel pressed while its take has not handed it the link yet
    // opens no dialog and no box and sends nothing; the take goes on and
    // hands the panel the link, whose presses then work as ever.
    void a_press_on_the_panel_being_taken_opens_nothing_data()
    {
        QTest::addColumn<int>("uid");
        QTest::newRow("0-10 V") << 10;
        QTest::newRow("8DI") << 7;
        QTest::newRow("4DI/4DO") << 6;
        QTest::newRow("8AI 4-20 mA") << 19;
        QTest::newRow("2AO") << 11;
    }
    void a_press_on_the_panel_being_taken_opens_nothing()
    {
        QFETCH(int, uid);
        // Polling the 2DI first.
        auto run = open_run(14, 0, {0, -1});
        QVERIFY(run);
        QVERIFY2(QTest::qWaitFor([&] { return run->log.total() >= 3; }, 8000), "the panel polls");
        RecordedBoxes boxes;
        MainWindow &w = *run->rig->window;
        const ModuleRegistryEntry *chosen = first_entry_with_uid(uid);
        QVERIFY(chosen && chosen->key != run->panel->module_key());
        // The chosen family's panel takes the module's answers as its own.
        const bench::ModuleImage *image = bench::find_module_image(uid, 0);
        QVERIFY(image);
        load_module_image(run->rig->device, *image, uid, 0);
        run->rig->device.set_reply_delay_ms(250);
        int pressed = 0;
        QStringList opened;
        QStringList sent_by_press;
        QPointer<HostPanel> taken;
        QTimer look;
        look.setInterval(2);
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto *shown = qobject_cast<HostPanel *>(w.stack->currentWidget());
            if (w._takes_under_way == 0 || !shown || shown->module_key() == run->panel->module_key() ||
                shown->holds_client() || pressed > 0)
                return;
            taken = shown;
            for (QPushButton *button : shown->findChildren<QPushButton *>()) {
                if (!button->isVisibleTo(shown) || !button->isEnabled())
                    continue;
                // A dialog that blocks in its own loop is noted and closed,
                // so the row fails rather than waits.
                const QString name = button->text();
                QTimer::singleShot(300, &look, [&opened, name] {
                    if (QWidget *modal = QApplication::activeModalWidget()) {
                        opened.append(name + QStringLiteral(": ") + modal->windowTitle());
                        if (auto *d = qobject_cast<QDialog *>(modal))
                            d->reject();
                    }
                });
                button->click();
                ++pressed;
                for (QWidget *top : QApplication::topLevelWidgets())
                    if (qobject_cast<QDialog *>(top) && top->isVisible())
                        opened.append(button->text() + QStringLiteral(": ") + top->windowTitle());
            }
            // Nothing of a press waits to go out once the link is handed over.
            if (shown->pressed_writes_pending() > 0)
                sent_by_press.append(QStringLiteral("%1 writes pending").arg(shown->pressed_writes_pending()));
        });
        look.start();
        // Chosen just as a poll reached the module: the take waits for its
        // answer, which leaves the look its 250 ms to press in.
        const int seen = run->log.total();
        QVERIFY2(QTest::qWaitFor([&] { return run->log.total() > seen; }, 8000), "the panel polls on");
        QElapsedTimer took;
        took.start();
        w.module_select_combo->setCurrentIndex(chosen->combo_index);
        QTRY_VERIFY_WITH_TIMEOUT(w._takes_under_way == 0 && w._active_panel && w._active_panel->holds_client(), 10000);
        look.stop();
        QVERIFY2(pressed > 0, "buttons of the chosen panel were pressed during its take");
        QVERIFY(taken && w._active_panel.data() == taken.data());
        QVERIFY2(opened.isEmpty(), qPrintable(opened.join(QStringLiteral(", "))));
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        QVERIFY2(sent_by_press.isEmpty(), qPrintable(sent_by_press.join(QStringLiteral(", "))));
        QVERIFY(!w._comm_lost_state);
        // The take went on as if nothing had been pressed: a handful of
        // answers at the module's pace, never a wait for the user.
        QVERIFY2(took.elapsed() < 6000, qPrintable(QString::number(took.elapsed())));
        run->rig->device.set_reply_delay_ms(0);
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(top); d && d->isVisible())
                d->reject();
    }

    // A dialog without a Read button, opened over a silent module: its
    // line says the read timed out and names no Read to press.
    void a_dialog_without_read_names_none_data()
    {
        QTest::addColumn<LineRow>("row");
        QTest::newRow("2AO output calibration") << LineRow{11, open_ao_calibration};
        QTest::newRow("Qor 0-10 V calibration") << LineRow{27, opens(Dialog::Offsets)};
        QTest::newRow("Qor 4-20 mA calibration") << LineRow{26, opens(Dialog::Offsets)};
    }
    void a_dialog_without_read_names_none()
    {
        QFETCH(LineRow, row);
        auto run = open_run(row.uid, 0, {0, -1});
        QVERIFY(run);
        QVERIFY2(QTest::qWaitFor([&] { return run->log.total() >= 3; }, 8000), "the panel polls");
        RecordedBoxes boxes;
        run->panel->stop_polling();
        drain(*run);
        run->rig->device.set_silent(true);
        row.open(*run);
        if (QTest::currentTestFailed())
            return;
        QDialog *dialog = shown_dialog(*run);
        QVERIFY2(dialog, "the dialog is open");
        const QPointer<QDialog> guard(dialog);
        QVERIFY2(read_button(read_and_write_buttons(dialog)) == nullptr, "the dialog has no Read");
        QTRY_VERIFY2_WITH_TIMEOUT(lines_of(dialog).contains(QStringLiteral("did not answer the read (time-out)")),
                                  qPrintable(lines_of(dialog)), 10000);
        stop_reconnecting(*run->rig->window);
        for (QLabel *l : dialog->findChildren<QLabel *>()) {
            if (!l->isVisibleTo(dialog) || !l->text().contains(QStringLiteral("did not answer")))
                continue;
            QVERIFY2(!l->text().contains(QStringLiteral("Read")), qPrintable(l->text()));
            QVERIFY2(l->text().contains(link_silence_text(false)) || run->panel->link_lost(), qPrintable(l->text()));
        }
        if (guard)
            guard->reject();
    }

    // The link is lost with the automatic reconnect off, and the user
    // presses F5 while the dialog is open: while the window re-opens the
    // link, the dialog's line says so (the window tells its panels that its
    // view of the link changed); once the reconnect is through, the line
    // speaks of no state of the link.
    void a_line_during_a_reconnect_names_it_data()
    {
        QTest::addColumn<LineRow>("row");
        const auto add = [](const char *name, const LineRow &row) { QTest::newRow(name) << row; };
        add("2AO communication settings", {11, open_settings, Loss::OwnTick});
        add("0-10 V alarm settings", {10, opens(Dialog::AlarmSettings)});
        add("0-10 V calibration", {10, opens(Dialog::Offsets)});
        add("0-10 V latched alarms", {10, opens(Dialog::Latched)});
        add("2AO master mode", {11, open_ao_master_mode});
        add("2AO output calibration", {11, open_ao_calibration});
        add("load cell gain", {22, opens(Dialog::LoadcellGain)});
        add("8DO relay delays", {8, open_relay_delays});
        add("8DO Y5 high-speed output", {8, open_hso_y5});
    }
    void a_line_during_a_reconnect_names_it()
    {
        QFETCH(LineRow, row);
        auto run = open_run(row.uid, 0, {0, -1});
        QVERIFY(run);
        QVERIFY2(QTest::qWaitFor([&] { return run->log.total() >= 3; }, 8000), "the panel polls");
        MainWindow &w = *run->rig->window;
        RecordedBoxes boxes;
        row.open(*run);
        if (QTest::currentTestFailed())
            return;
        QDialog *dialog = shown_dialog(*run);
        QVERIFY2(dialog, "the dialog is open");
        const QPointer<QDialog> guard(dialog);
        settle_opened(*run);
        if (row.loss == Loss::Polls)
            run->panel->resume_polling();
        lose_link(*run);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY2_WITH_TIMEOUT(a_line_gives_the_words_of(*run, dialog, LinkState::Lost),
                                  qPrintable(lines_of(dialog)), 5000);

        // F5, the module still silent to the probe over the new link.
        const int asked = run->rig->device.request_count();
        w._on_refresh_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(run->rig->device.request_count() > asked, 8000);
        QVERIFY(w._refresh_busy);
        QCOMPARE(run->panel->link_state(), LinkState::Reopening);
        QVERIFY(guard);
        // The window's own notice brings the re-opening's words to the line;
        // nothing was pressed, so it says nothing of a request not sent.
        QTRY_VERIFY2_WITH_TIMEOUT(a_line_gives_the_words_of(*run, dialog, LinkState::Reopening),
                                  qPrintable(lines_of(dialog)), 5000);
        QVERIFY2(!lines_of(dialog).contains(QStringLiteral("link to the module is lost")), qPrintable(lines_of(dialog)));
        QVERIFY2(!lines_of(dialog).contains(QStringLiteral("nothing was sent")), qPrintable(lines_of(dialog)));

        // The next probe is answered: the link is back, and so is the line,
        // again on the window's notice.
        run->rig->device.set_silent(false);
        QTRY_VERIFY_WITH_TIMEOUT(!w._refresh_busy && !w._comm_lost_state && !run->panel->link_lost(), 15000);
        QVERIFY(guard);
        QTRY_VERIFY2_WITH_TIMEOUT(link_lines(dialog).isEmpty(), qPrintable(lines_of(dialog)), 8000);
        if (guard)
            guard->reject();
    }

    // The window re-opens the lost link (F5, the module still silent to
    // its probe) under an analog dialog's open settings: a Read pressed then
    // sends nothing and says so on the dialog's line, in the words of a
    // press the re-opening keeps from going out ("so nothing was sent"),
    // also on a dialog whose line tells no write's progress; the words stay
    // while the re-opening goes on.
    void a_read_during_a_reconnect_says_nothing_was_sent_data()
    {
        QTest::addColumn<LineRow>("row");
        const auto add = [](const char *name, const LineRow &row) { QTest::newRow(name) << row; };
        add("8AI V/I alarm settings", {24, opens(Dialog::AlarmSettings)});
        add("0-10 V alarm settings", {10, opens(Dialog::AlarmSettings)});
        add("2AI V/I alarm settings", {20, opens(Dialog::AlarmSettings)});
    }
    void a_read_during_a_reconnect_says_nothing_was_sent()
    {
        QFETCH(LineRow, row);
        PressLog log;
        auto run = open_run(row.uid, 0, {0, -1}, [&log](LoopbackDevice &dev) { log.watch(dev); });
        QVERIFY(run);
        QVERIFY2(QTest::qWaitFor([&] { return run->log.total() >= 3; }, 8000), "the panel polls");
        MainWindow &w = *run->rig->window;
        RecordedBoxes boxes;
        row.open(*run);
        if (QTest::currentTestFailed())
            return;
        QDialog *dialog = shown_dialog(*run);
        QVERIFY2(dialog, "the dialog is open");
        const QPointer<QDialog> guard(dialog);
        settle_opened(*run);
        run->panel->resume_polling();
        lose_link(*run);
        if (QTest::currentTestFailed())
            return;

        const int asked = run->rig->device.request_count();
        w._on_refresh_clicked();
        QTRY_VERIFY_WITH_TIMEOUT(run->rig->device.request_count() > asked, 8000);
        QVERIFY(w._refresh_busy);
        QCOMPARE(run->panel->link_state(), LinkState::Reopening);
        QVERIFY(guard);
        QPushButton *read = read_button(read_and_write_buttons(dialog));
        QVERIFY2(read, "the dialog has a Read");
        const QString words = run->panel->link_words_for(LinkState::Reopening, dialog).text;
        QVERIFY2(words.contains(QStringLiteral("so nothing was sent")), qPrintable(words));
        const QStringList before = log.requests();
        read->click();
        QCoreApplication::processEvents();
        QVERIFY2(a_line_holds(dialog, words), qPrintable(lines_of(dialog)));
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        // Readable while the window still re-opens the link.
        QElapsedTimer shown;
        shown.start();
        while (shown.elapsed() < 1500 && w._refresh_busy) {
            QTest::qWait(100);
            QVERIFY2(!w._refresh_busy || a_line_holds(dialog, words), qPrintable(lines_of(dialog)));
        }
        QVERIFY2(w._refresh_busy, "the window still re-opens the link");
        // Nothing but the window's probe reached the stand-in meanwhile.
        QCOMPARE(log.requests().mid(before.size()), QStringList());
        if (guard)
            guard->reject();
    }

    // The module falls silent at the panel's poll, and a request is made on
    // the window thread while that poll still waits: the poll's silence is
    // the loss from the moment the worker reports it, so the request waits
    // for the link's turn within its own time-out, meets the loss there and
    // is not sent. The window is held one time-out at most, and nothing but
    // the poll reaches the module.
    void a_window_request_behind_the_poll_s_silence_is_not_sent_data()
    {
        QTest::addColumn<BehindPollRow>("row");
        QTest::newRow("2DO Y2 high-speed enable") << BehindPollRow{15, {}, press_y2_enable};
        QTest::newRow("8DO Y5 high-speed settings Write") << BehindPollRow{8, open_hso_y5, press_write};
        QTest::newRow("2AO calibration Write output 1")
            << BehindPollRow{11, open_ao_calibration, press_write_output_1, true, 3, 0};
        QTest::newRow("4AO calibration Write output 1")
            << BehindPollRow{23, open_ao_calibration, press_write_output_1, true, 3, 0};
        QTest::newRow("2AO master-mode Write") << BehindPollRow{11, open_ao_master_mode, press_write, true, 3, 0};
        QTest::newRow("the window's identification read") << BehindPollRow{15, {}, read_identification, false};
    }
    void a_window_request_behind_the_poll_s_silence_is_not_sent()
    {
        QFETCH(BehindPollRow, row);
        RecordedBoxes boxes;
        // From the first read after arming (the panel's poll), the stand-in
        // answers nothing; every request after that one is kept.
        struct Watch {
            std::mutex mutex;
            bool armed = false;
            bool met = false;
            QStringList after;
        };
        auto watch = std::make_shared<Watch>();
        auto run = open_run(row.uid, 0, {0, -1}, [watch, row](LoopbackDevice &dev) {
            LoopbackDevice *device = &dev;
            dev.set_request_count_hook([watch, device, row](int function, int address, int count) {
                std::lock_guard<std::mutex> lock(watch->mutex);
                if (watch->met) {
                    watch->after.append(QStringLiteral("FC %1 at %2 (%3)").arg(function).arg(address).arg(count));
                } else if (watch->armed && function == row.poll_function && address == row.poll_address) {
                    device->set_silent(true);
                    watch->met = true;
                }
            });
        });
        QVERIFY(run);
        MainWindow &w = *run->rig->window;
        // Time enough to tell one time-out from two on a loaded machine.
        constexpr double timeout_s = 1.5;
        w._client->set_timeout_s(timeout_s);
        // The reconnect would send what is counted here.
        w._auto_reconnect_delay_ms = 600000;
        QPointer<QDialog> dialog;
        if (row.open) {
            row.open(*run);
            dialog = shown_dialog(*run);
            QVERIFY2(dialog, "the dialog is open");
        }
        drain(*run);
        if (auto *do2 = qobject_cast<Do2Panel *>(run->panel))
            QTRY_VERIFY2_WITH_TIMEOUT(!do2->y2_enable_btn->isHidden(), "Y2 shows mode 2", 8000);
        const int polls = run->log.reads_of({row.poll_function, row.poll_address});
        QTRY_VERIFY2_WITH_TIMEOUT(run->log.reads_of({row.poll_function, row.poll_address}) > polls, "the panel polls",
                                  8000);
        QVERIFY(!run->panel->comm_down());
        {
            std::lock_guard<std::mutex> lock(watch->mutex);
            watch->armed = true;
        }
        const auto met = [&] {
            std::lock_guard<std::mutex> lock(watch->mutex);
            return watch->met;
        };
        QTRY_VERIFY_WITH_TIMEOUT(met(), 10000);
        QVERIFY2(!run->panel->comm_down(), "pressed while the poll waits for its answer");
        QElapsedTimer held;
        held.start();
        row.press(*run, dialog);
        const qint64 held_ms = held.elapsed();
        QVERIFY2(held_ms < qint64(timeout_s * 1000) + 600, qPrintable(QStringLiteral("held %1 ms").arg(held_ms)));
        QTRY_VERIFY_WITH_TIMEOUT(run->panel->comm_down(), 10000);
        drain(*run);
        {
            std::lock_guard<std::mutex> lock(watch->mutex);
            QVERIFY2(watch->after.isEmpty(), qPrintable(watch->after.join(QStringLiteral(", "))));
        }
        if (row.tells) {
            const auto told = [&] {
                QStringList texts = boxes.texts();
                if (dialog)
                    texts.append(lines_of(dialog));
                return texts.join(QStringLiteral(" | "));
            };
            QTRY_VERIFY2_WITH_TIMEOUT(told().contains(QStringLiteral("was not sent")), qPrintable(told()), 5000);
            QVERIFY2(!told().contains(QStringLiteral("may have taken it")), qPrintable(told()));
            // A box of the panel's own for the press is titled as not sent.
            for (const auto &box : boxes.seen)
                QVERIFY2(box.title.contains(QStringLiteral("not sent")), qPrintable(box.title));
        }
        if (dialog) {
            const qsizetype boxes_before = boxes.seen.size();
            dialog->reject();
            // Closed while its line tells the write that never went out:
            // one box tells it, titled as not sent.
            if (row.tells) {
                QCOMPARE(boxes.seen.size(), boxes_before + 1);
                QCOMPARE(boxes.seen.last().title, QStringLiteral("Write not sent"));
                QVERIFY2(boxes.seen.last().text.contains(QStringLiteral("was not sent")),
                         qPrintable(boxes.seen.last().text));
            }
        }
    }

    // With the module answering every request, a press on the window
    // thread during the worker's pass waits behind the one request on the
    // wire and the gap, then goes out with its whole time-out: nothing is
    // held back as busy, nothing says it was not sent.
    void a_window_request_during_a_pass_goes_out_data()
    {
        QTest::addColumn<DuringPassRow>("row");
        // A high-speed channel's mode, frequency, duty cycle and enable
        // coil are one record: a press made during it waits for the rest
        // of it (at most three requests), never for the rest of the pass.
        const auto behind_record = [](DuringPassRow row, int rest) {
            row.together_ahead = rest;
            return row;
        };
        QTest::newRow("8DO Y5 high-speed settings Write, 30 ms answers, 0.5 s")
            << behind_record(DuringPassRow{8, open_hso_y5, press_write, 30, 0.5}, 3);
        QTest::newRow("8DO Y5 high-speed settings Write, 55 ms answers, 0.3 s")
            << behind_record(DuringPassRow{8, open_hso_y5, press_write, 55, 0.3}, 3);
        QTest::newRow("12DI/12DO settings Write, 55 ms answers, 0.5 s")
            << DuringPassRow{5, open_settings, press_write, 55, 0.5};
        QTest::newRow("48DI settings Write, 30 ms answers, 0.3 s")
            << DuringPassRow{2, open_settings, press_write, 30, 0.3};
        QTest::newRow("2DO Y2 high-speed enable, 45 ms answers, 0.5 s")
            << behind_record(DuringPassRow{15, {}, press_y2_enable, 45, 0.5}, 3);
        QTest::newRow("the window's identification read, 30 ms answers, 0.2 s")
            << DuringPassRow{9, {}, read_identification, 30, 0.2, false};
        QTest::newRow("Scan during the 8DO high-speed pass, 60 ms answers, 0.5 s")
            << behind_record(DuringPassRow{8, {}, press_scan, 60, 0.5, false, 3}, 3);
        QTest::newRow("Scan during the 2DO detail polls, 800 ms answers, 1 s")
            << behind_record(DuringPassRow{15, {}, press_scan, 800, 1.0, false, 3}, 3);
        // Clicks the window hands the panel's worker: each goes out next,
        // ahead of the rest of the worker's step or pass.
        const auto click = [](int uid, std::function<void(Run &)> open, std::function<void(Run &, QDialog *)> press,
                              int reply_ms, double timeout_s, bool writes, Request after, Request pressed = {0, -1},
                              std::function<void(Run &, QDialog *)> prime = {}) {
            DuringPassRow row{uid, std::move(open), std::move(press), reply_ms, timeout_s, writes};
            row.on_worker = true;
            row.after = after;
            row.pressed = pressed;
            row.prime = std::move(prime);
            return row;
        };
        const Request hso_y5_frequency{3, 510}, do2_pass{3, 512}, ai_sensor_flags{2, 620};
        QTest::newRow("8DO DO1 switch during the high-speed pass, 60 ms answers, 0.5 s")
            << behind_record(click(8, {}, press_output_1, 60, 0.5, true, hso_y5_frequency), 2);
        QTest::newRow("8DO DO1 switch during the high-speed pass, 150 ms answers, 1 s")
            << behind_record(click(8, {}, press_output_1, 150, 1.0, true, hso_y5_frequency), 2);
        QTest::newRow("8DO relay delays Read during the high-speed pass, 60 ms answers, 0.5 s")
            << behind_record(click(8, open_output_delays, press_read, 60, 0.5, false, hso_y5_frequency, {3, 400}), 2);
        QTest::newRow("2DO Y1 switch during its pass, 150 ms answers, 1 s")
            << behind_record(click(15, {}, press_output_1, 150, 1.0, true, do2_pass), 2);
        QTest::newRow("4AI latched Read during a poll step, 60 ms answers, 0.5 s")
            << click(9, open_latched_alarms, press_read, 60, 0.5, false, ai_sensor_flags, {2, 640});
        QTest::newRow("4AI latched Read during a poll step, 150 ms answers, 1 s")
            << click(9, open_latched_alarms, press_read, 150, 1.0, false, ai_sensor_flags, {2, 640});
        QTest::newRow("4AI calibration Write CH 1 during a poll step, 150 ms answers, 1 s")
            << click(9, open_calibration, press_write_ch1, 150, 1.0, true, ai_sensor_flags);
        {
            // The read-back reads both delay blocks: the press waits for the
            // second one too, never goes between them.
            DuringPassRow row = click(1, open_output_delays, press_read, 150, 0.5, false, {3, 400}, {3, 400},
                                      press_first_row_write);
            row.together_ahead = 1;
            QTest::newRow("24DI/24DO delays Read during the read-back of a DO1 delay Write, 150 ms answers, 0.5 s")
                << row;
        }
        // The presses of the load cell, the universal I/O, the analog
        // outputs and the sensor take the same path: each goes out next,
        // ahead of the rest of the step (the load cell's stable flag, the
        // universal I/O's further inputs, the sensor's type and values).
        // On the detail pass's last read, the next poll step is queued and
        // the open dialog's timed counter read waits as a click: the reset
        // goes ahead of both.
        QTest::newRow("2DI latch Reset on the detail pass's last read, latched dialog open, 150 ms answers, 1 s")
            << click(14, open_latched_inputs, press_first_reset, 150, 1.0, true, {2, 1}, {5, 250});
        QTest::newRow("2DI latch Reset on the detail pass's last read, latched dialog open, 800 ms answers, 1 s")
            << click(14, open_latched_inputs, press_first_reset, 800, 1.0, true, {2, 1}, {5, 250});
        QTest::newRow("load cell Tare during the flags step, 150 ms answers, 1 s")
            << click(22, {}, press_tare, 150, 1.0, true, ai_sensor_flags, {5, 730});
        QTest::newRow("load cell Tare during the flags step, 800 ms answers, 1 s")
            << click(22, {}, press_tare, 800, 1.0, true, ai_sensor_flags, {5, 730});
        QTest::newRow("universal I/O Relay 1 during the inputs step, 150 ms answers, 1 s")
            << click(18, {}, press_relay_1, 150, 1.0, true, {2, 0}, {5, 0});
        QTest::newRow("300 mA set-point Write during the inputs step, 150 ms answers, 1 s")
            << click(25, {}, press_setpoint_1, 150, 1.0, true, ai_sensor_flags, {6, 0});
        QTest::newRow("sensor Write type during the status read, 800 ms answers, 1 s")
            << click(13, {}, press_sensor_type, 800, 1.0, true, {2, 0}, {6, 0});
    }
    void a_window_request_during_a_pass_goes_out()
    {
        QFETCH(DuringPassRow, row);
        RecordedBoxes boxes;
        LoopbackDevice *device = nullptr;
        AnswerHold hold;
        auto run = open_run(row.uid, 0, {0, -1}, [&device, &hold](LoopbackDevice &dev) {
            device = &dev;
            hold.watch(dev);
        });
        QVERIFY(run && device);
        // Whatever happens below, the stand-in answers again.
        const auto released = qScopeGuard([&hold] { hold.release(); });
        MainWindow &w = *run->rig->window;
        w._client->set_timeout_s(row.timeout_s);
        QPointer<QDialog> dialog;
        if (row.open) {
            row.open(*run);
            dialog = shown_dialog(*run);
            QVERIFY2(dialog, "the dialog is open");
        }
        drain(*run);
        if (auto *do2 = qobject_cast<Do2Panel *>(run->panel))
            QTRY_VERIFY2_WITH_TIMEOUT(!do2->y2_enable_btn->isHidden(), "Y2 shows mode 2", 8000);
        // Slow from here on: the panel is open and shows what it read.
        device->set_reply_delay_ms(row.reply_ms);
        // The worker is at work: requests keep reaching the module.
        const int seen = run->log.total();
        QTRY_VERIFY2_WITH_TIMEOUT(run->log.total() > seen + 2, "the worker polls", 8000);
        if (row.on_worker) {
            // The worker's request `after` is on the wire: the stand-in
            // keeps its answer until the click is made.
            hold.arm(row.after);
            if (row.prime)
                row.prime(*run, dialog);
            if (QTest::currentTestFailed())
                return;
            QTRY_VERIFY2_WITH_TIMEOUT(hold.arrived(), "the worker's request to press beside reaches the module", 8000);
        }
        const int before = run->log.total();
        const auto is_mine = [&row](const Request &r) {
            if (row.pressed.address >= 0)
                return r.function == row.pressed.function && r.address == row.pressed.address;
            return row.writes ? QList<int>{5, 6, 15, 16}.contains(r.function) : (r.function == 4 && r.address == 1000);
        };
        const auto went_out = [&] {
            const QVector<Request> since = run->log.since(before);
            return std::any_of(since.begin(), since.end(), is_mine);
        };
        QElapsedTimer held;
        held.start();
        row.press(*run, dialog);
        const qint64 held_ms = held.elapsed();
        hold.release();
        // The window's own reads (the identification, a Scan's) go out from
        // a thread of the link, the window going on meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(went_out(), 5000);
        const qint64 out_ms = held.elapsed();
        // A click goes out once the answer on the wire has come: the time
        // from the press to its first request.
        const qint64 waited_ms = held.elapsed();
        const QVector<Request> after = run->log.since(before);
        int ahead = 0;
        for (const Request &r : after) {
            if (is_mine(r))
                break;
            ++ahead;
        }
        QVERIFY2(ahead < after.size(), "the press went out");
        // The one that was on the wire may have ended after the count above;
        // the worker's next one never goes before the press. A click made
        // while the answer on the wire is held goes next.
        QVERIFY2(ahead <= (row.on_worker ? row.together_ahead : 1 + row.together_ahead),
                 qPrintable(QStringLiteral("%1 requests before the press").arg(ahead)));
        // The rest of the request on the wire, the gap and its own answer,
        // with room for a loaded machine; never a whole pass. A scan reads
        // the identification twice (the second behind the new panel's first
        // read).
        QVERIFY2(held_ms < qint64(row.timeout_s * 1000) + (2 + row.own_requests + row.together_ahead) * row.reply_ms + 400,
                 qPrintable(QStringLiteral("held %1 ms").arg(held_ms)));
        if (!row.on_worker && !row.writes) {
            // The window never waits for it: the press returns before its
            // request is answered, which goes out behind the one on the wire.
            QVERIFY2(held_ms < 300, qPrintable(QStringLiteral("the press held the window %1 ms").arg(held_ms)));
            QVERIFY2(out_ms < qint64(row.timeout_s * 1000) + (2 + row.together_ahead) * row.reply_ms + 400,
                     qPrintable(QStringLiteral("went out %1 ms after the press").arg(out_ms)));
            QVERIFY(orlune::test::wait_for_take_end(w));
        }
        if (row.on_worker)
            QVERIFY2(waited_ms < qint64(row.timeout_s * 1000) + 3 * row.reply_ms + 400,
                     qPrintable(QStringLiteral("went out %1 ms after the press").arg(waited_ms)));
        drain(*run);
        QStringList texts = boxes.texts();
        if (dialog)
            texts.append(lines_of(dialog));
        const QString told = texts.join(QStringLiteral(" | "));
        QVERIFY2(!told.contains(QStringLiteral("busy")) && !told.contains(QStringLiteral("not sent")) &&
                     !told.contains(QStringLiteral("Write failed")),
                 qPrintable(told));
        if (!row.writes) {
            const QString info = w.device_info_label->text();
            QVERIFY2(!info.contains(QStringLiteral("no identification answer")), qPrintable(info));
        }
        QVERIFY(!run->panel->comm_down());
        if (dialog)
            dialog->reject();
    }

    // The high-speed settings Write sends the frequency as two words, low
    // then high: the panel's pass, which reads the pair in one request
    // and waits for the link meanwhile, never goes between them.
    void a_frequency_s_two_words_go_out_back_to_back()
    {
        RecordedBoxes boxes;
        auto run = open_run(8, 0, {0, -1}, [](LoopbackDevice &dev) { dev.set_reply_delay_ms(20); });
        QVERIFY(run);
        open_hso_y5(*run);
        QPointer<QDialog> dialog = shown_dialog(*run);
        QVERIFY2(dialog, "the dialog is open");
        drain(*run);
        const Request low{6, 510}, high{6, 511};
        const int before = run->log.total();
        constexpr int PRESSES = 6;
        auto *hso = qobject_cast<HsoConfigDialog *>(dialog.data());
        QVERIFY(hso);
        for (int i = 1; i <= PRESSES; ++i) {
            // Write takes no press while the dialog's read-back is out.
            QTRY_VERIFY_WITH_TIMEOUT(!hso->access_under_way(), 8000);
            // The pass is at work, waiting for the link, as the Write goes.
            const int reads = run->log.reads_of({3, 510});
            QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of({3, 510}) > reads, 8000);
            press_write(*run, dialog);
            QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of(high) >= i, 8000);
        }
        const QVector<Request> sent = run->log.since(before);
        int pairs = 0;
        for (qsizetype k = 0; k < sent.size(); ++k) {
            if (sent[k].function != low.function || sent[k].address != low.address)
                continue;
            QVERIFY2(k + 1 < sent.size() && sent[k + 1].function == high.function && sent[k + 1].address == high.address,
                     qPrintable(QStringLiteral("after the low word: %1:%2")
                                    .arg(k + 1 < sent.size() ? sent[k + 1].function : 0)
                                    .arg(k + 1 < sent.size() ? sent[k + 1].address : -1)));
            ++pairs;
        }
        QCOMPARE(pairs, PRESSES);
        drain(*run);
        QVERIFY(!run->panel->comm_down());
        dialog->reject();
    }

    // A high-speed settings Write or Read pressed while the pass is at work
    // goes out from the panel's worker: a 10 ms timer of the window keeps
    // ticking all the while (any request waited for on the window thread
    // would hold it for at least one slow answer), the dialog shows the
    // access under way with Read and Write inert, and the access is one
    // record on the wire: mode, both frequency words and duty adjacent
    // (the settle pauses between them included), the read's mode,
    // frequency and duty likewise, with nothing of the pass between.
    void a_high_speed_settings_access_never_holds_the_window_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<int>("reply_ms");
        QTest::newRow("8DO Y5 settings Write, 150 ms answers") << true << 150;
        QTest::newRow("8DO Y5 settings Write, 800 ms answers") << true << 800;
        QTest::newRow("8DO Y5 settings Read, 150 ms answers") << false << 150;
        QTest::newRow("8DO Y5 settings Read, 800 ms answers") << false << 800;
    }
    void a_high_speed_settings_access_never_holds_the_window()
    {
        QFETCH(bool, write);
        QFETCH(int, reply_ms);
        RecordedBoxes boxes;
        LoopbackDevice *device = nullptr;
        auto run = open_run(8, 0, {0, -1}, [&device](LoopbackDevice &dev) { device = &dev; });
        QVERIFY(run && device);
        run->rig->window->_client->set_timeout_s(2.0);
        open_hso_y5(*run);
        QPointer<HsoConfigDialog> dialog = qobject_cast<HsoConfigDialog *>(shown_dialog(*run));
        QVERIFY2(dialog, "the dialog is open");
        QTRY_COMPARE_WITH_TIMEOUT(dialog->_status_lbl->text(), QStringLiteral("Read from the module."), 8000);
        QVERIFY(!dialog->access_under_way());
        drain(*run);
        device->set_reply_delay_ms(reply_ms);
        const QString duty = QString::number(100 + reply_ms / 10);
        if (write) {
            dialog->duty_edit->setFocus();
            dialog->duty_edit->selectAll();
            QTest::keyClicks(dialog->duty_edit, duty);
        }
        // The pass is at work, waiting for the link, as the press goes.
        const int reads = run->log.reads_of({3, 510});
        QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of({3, 510}) > reads, 15000);

        QElapsedTimer clock;
        qint64 last_tick = 0, worst_gap = 0;
        QTimer tick;
        tick.setInterval(10);
        connect(&tick, &QTimer::timeout, this, [&] {
            const qint64 now = clock.elapsed();
            worst_gap = std::max(worst_gap, now - last_tick);
            last_tick = now;
        });
        const int before = run->log.total();
        clock.start();
        tick.start();
        (write ? dialog->write_btn : dialog->read_btn)->click();
        const qint64 press_ms = clock.elapsed();
        QVERIFY(dialog->access_under_way());
        QVERIFY(!dialog->write_btn->isEnabled() && !dialog->read_btn->isEnabled());
        QVERIFY2(dialog->_status_lbl->text().startsWith(write ? QStringLiteral("Writing the mode, frequency and duty of Y5")
                                                              : QStringLiteral("Reading the mode, frequency and duty of Y5")),
                 qPrintable(dialog->_status_lbl->text()));
        QVERIFY(QTest::qWaitFor([&] { return !dialog || !dialog->access_under_way(); }, 30000));
        tick.stop();
        QVERIFY(dialog);
        QVERIFY2(press_ms < 50, qPrintable(QStringLiteral("the press took %1 ms").arg(press_ms)));
        // A few tens of milliseconds at most, on a loaded machine too; one
        // answer waited for on this thread is 150 ms or more.
        QVERIFY2(worst_gap < 120, qPrintable(QStringLiteral("the window stalled %1 ms").arg(worst_gap)));
        QVERIFY(dialog->write_btn->isEnabled() && dialog->read_btn->isEnabled());
        const QString said = dialog->_status_lbl->text();
        if (write) {
            QVERIFY2(said.startsWith(QStringLiteral("Y5 written: mode ")), qPrintable(said));
            QCOMPARE(device->holding(530, 1).value(0), quint16(duty.toUInt()));
        } else {
            QCOMPARE(said, QStringLiteral("Read from the module."));
        }

        const QVector<Request> sent = run->log.since(before);
        const auto at = [&sent](qsizetype k, Request r) {
            return k < sent.size() && sent[k].function == r.function && sent[k].address == r.address;
        };
        int units = 0;
        for (qsizetype k = 0; k < sent.size(); ++k) {
            if (write && at(k, {6, 500})) {
                QVERIFY2(at(k + 1, {6, 510}) && at(k + 2, {6, 511}) && at(k + 3, {6, 530}),
                         qPrintable(QStringLiteral("after the mode: %1:%2").arg(sent.value(k + 1).function).arg(sent.value(k + 1).address)));
                ++units;
            } else if (!write && at(k, {3, 500})) {
                // The dialog's read and the pass's Y5 record alike: mode,
                // frequency, duty, one after the other.
                QVERIFY2(at(k + 1, {3, 510}) && at(k + 2, {3, 530}),
                         qPrintable(QStringLiteral("after the mode read: %1:%2").arg(sent.value(k + 1).function).arg(sent.value(k + 1).address)));
                ++units;
            }
        }
        QVERIFY(units >= 1);
        if (write)
            QCOMPARE(units, 1);
        QVERIFY(!run->panel->comm_down());
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        dialog->reject();
    }

    // An 8DO switch pressed as soon as the panel just taken lets it: it
    // waits only for the request on the wire (and the rest of a record it
    // opened), never for the take's relay delay reads queued behind it
    // (nobody pressed those).
    void an_8do_switch_right_after_the_take_goes_ahead_of_its_reads()
    {
        // Slow, within the rig's 0.5 s time-out.
        constexpr int reply_ms = 300;
        RecordedBoxes boxes;
        auto run = open_run(8, 0, {0, -1}, [](LoopbackDevice &dev) { dev.set_reply_delay_ms(reply_ms); });
        QVERIFY(run);
        const QList<QPushButton *> buttons = output_buttons(*run);
        QVERIFY(!buttons.isEmpty());
        // As soon as the first answer after the take lets the engineer
        // switch, the take's relay delay reads are still to go.
        QVERIFY(QTest::qWaitFor([&] { return buttons.first()->isEnabled(); }, 8000));
        QCOMPARE(run->log.reads_of({3, 400}), 0);
        const int before = run->log.total();
        buttons.first()->click();
        const auto is_write = [](const Request &r) { return r.function == 5 || r.function == 15; };
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QVector<Request> since = run->log.since(before);
                return std::any_of(since.begin(), since.end(), is_write);
            }(),
            8000);
        const QVector<Request> since = run->log.since(before);
        QStringList ahead;
        for (const Request &r : since) {
            if (is_write(r))
                break;
            ahead.append(QStringLiteral("%1:%2").arg(r.function).arg(r.address));
        }
        // The request on the wire, or the rest of the high-speed channel
        // record it opened (mode, frequency, duty, enable coil: read as one),
        // never a relay delay read of the take's.
        const auto in_hso_record = [](const Request &r) {
            return (r.function == 3 && r.address >= 500 && r.address < 540) ||
                   (r.function == 1 && r.address >= 500 && r.address < 510);
        };
        int ahead_in_record = 0;
        for (const Request &r : since) {
            if (is_write(r))
                break;
            if (in_hso_record(r))
                ++ahead_in_record;
        }
        QVERIFY2(ahead.size() <= 1 || (ahead.size() <= 4 && ahead_in_record == ahead.size()),
                 qPrintable(QStringLiteral("ahead of the switch: %1").arg(ahead.join(u' '))));
        // The take's reads still go out after it.
        QTRY_VERIFY_WITH_TIMEOUT(run->log.reads_of({3, 400}) > 0, 8000);
        drain(*run);
        QVERIFY(!run->panel->comm_down());
    }

    // The 2AO calibration dialog stays open while another module is chosen
    // over a slow module (every answer 800 ms late): its Write, pressed
    // while the choice waits for the panel's request on the wire, goes out
    // behind that request and its own answer, not after the link's turn's
    // far bound, and the choice then takes its panel.
    void a_dialog_write_while_a_choice_waits_goes_out()
    {
        PressLog log;
        auto run = open_run(11, 0, {0, -1}, [&log](LoopbackDevice &dev) { log.watch(dev); });
        QVERIFY(run);
        QVERIFY2(QTest::qWaitFor([&] { return run->log.total() >= 3; }, 8000), "the panel polls");
        MainWindow &w = *run->rig->window;
        w._client->set_timeout_s(2.0);
        RecordedBoxes boxes;
        open_output_write_dialog(*run, OutputWrite::Calibration);
        if (QTest::currentTestFailed())
            return;
        const QPointer<QDialog> dialog = shown_dialog(*run);
        auto *calibration = qobject_cast<AoCalibrationConfigDialog *>(dialog.data());
        QVERIFY(calibration);
        const auto shown = [&] {
            if (!dialog)
                return false;
            for (const QList<QLineEdit *> &edits : {calibration->_offset_edits, calibration->_gain_edits})
                for (const QLineEdit *edit : edits)
                    if (edit->text().isEmpty())
                        return false;
            return true;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(shown(), "the dialog shows the module's values", 8000);
        drain(*run);
        constexpr int reply_ms = 800;
        run->rig->device.set_reply_delay_ms(reply_ms);
        // A request of the panel's is out as the choice comes.
        const int seen = run->log.total();
        QTRY_VERIFY_WITH_TIMEOUT(run->log.total() > seen, 5000);
        const ModuleRegistryEntry *other = registry_entry(QStringLiteral("2di"));
        QVERIFY(other);
        const QStringList before = log.requests();
        w.module_select_combo->setCurrentIndex(other->combo_index);
        QVERIFY(w.take_under_way());
        QElapsedTimer since;
        since.start();
        QVERIFY2(!calibration->_write_buttons.isEmpty() && calibration->_write_buttons.first()->isEnabled(),
                 "the Write can be pressed");
        calibration->_write_buttons.first()->click();
        QTRY_VERIFY2_WITH_TIMEOUT(!writes_of(log.requests().mid(before.size())).isEmpty(),
                                  qPrintable(log.requests().mid(before.size()).join(QStringLiteral(", "))), 15000);
        const qint64 out_ms = since.elapsed();
        // The request on the wire, the Write's own answer, a margin.
        QVERIFY2(out_ms < 3 * reply_ms + 1000, qPrintable(QStringLiteral("went out %1 ms after the press").arg(out_ms)));
        QVERIFY(orlune::test::wait_for_take_end(w));
        QVERIFY(w._active_panel);
        QCOMPARE(w._active_panel->module_key(), other->key);
        if (dialog)
            dialog->reject();
    }

    // A Scan pressed while an 8DO switch's write is still out waits for
    // it, and the panel it lets go of sends nothing else meanwhile (no
    // poll, no high-speed record its pass would start): once the write and
    // its read-back are answered, the next request on the wire is the
    // Scan's identification read.
    void a_scan_after_an_8do_switch_follows_the_write_data()
    {
        QTest::addColumn<int>("reply_ms");
        QTest::addColumn<double>("timeout_s");
        QTest::newRow("150 ms answers") << 150 << 1.0;
        QTest::newRow("800 ms answers") << 800 << 2.0;
    }
    void a_scan_after_an_8do_switch_follows_the_write()
    {
        QFETCH(int, reply_ms);
        QFETCH(double, timeout_s);
        RecordedBoxes boxes;
        // The module keeps its answer to the switch's write until the Scan
        // has been pressed (well inside the write's time-out).
        struct Hold {
            std::mutex mutex;
            std::condition_variable changed;
            bool armed = false, arrived = false, released = false;
        };
        auto hold = std::make_shared<Hold>();
        LoopbackDevice *device = nullptr;
        auto run = open_run(8, 0, {0, -1}, [&device, hold](LoopbackDevice &dev) {
            device = &dev;
            dev.set_request_count_hook([hold](int function, int, int) {
                if (function != 5 && function != 15)
                    return;
                std::unique_lock<std::mutex> lock(hold->mutex);
                if (!hold->armed)
                    return;
                hold->armed = false;
                hold->arrived = true;
                hold->changed.notify_all();
                hold->changed.wait_for(lock, std::chrono::milliseconds(400), [&] { return hold->released; });
            });
        });
        QVERIFY(run && device);
        const auto release = [hold] {
            {
                std::lock_guard<std::mutex> lock(hold->mutex);
                hold->armed = false;
                hold->released = true;
            }
            hold->changed.notify_all();
        };
        const auto released = qScopeGuard(release);
        MainWindow &w = *run->rig->window;
        w._client->set_timeout_s(timeout_s);
        drain(*run);
        device->set_reply_delay_ms(reply_ms);
        const QList<QPushButton *> buttons = output_buttons(*run);
        QVERIFY(!buttons.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return buttons.first()->isEnabled(); }, 8000));
        const int seen = run->log.total();
        QTRY_VERIFY2_WITH_TIMEOUT(run->log.total() > seen + 1, "the panel polls", 8000);
        {
            std::lock_guard<std::mutex> lock(hold->mutex);
            hold->armed = true;
        }
        const int before = run->log.total();
        buttons.first()->click();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                std::lock_guard<std::mutex> lock(hold->mutex);
                return hold->arrived;
            }(),
            8000);
        QVERIFY(w._pressed_writes_pending());
        w.scan_modules();
        QVERIFY2(w.detected_module_label->text().contains(QStringLiteral("waits for the write")),
                 qPrintable(w.detected_module_label->text()));
        release();
        const auto is_write = [](const Request &r) { return r.function == 5 || r.function == 15; };
        const auto is_identification = [](const Request &r) { return r.function == 4 && r.address == 1000; };
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QVector<Request> since = run->log.since(before);
                return std::any_of(since.begin(), since.end(), is_identification);
            }(),
            15000);
        QVERIFY(orlune::test::wait_for_take_end(w));
        const QVector<Request> since = run->log.since(before);
        // The switch's own read-back of the outputs belongs to it (nothing
        // goes between a write and what reads it back).
        QStringList between;
        bool written = false;
        bool read_back = false;
        for (const Request &r : since) {
            if (is_identification(r))
                break;
            if (is_write(r)) {
                written = true;
                continue;
            }
            if (!written)
                continue;
            if (!read_back && between.isEmpty() && r.function == 1 && r.address == 0) {
                read_back = true;
                continue;
            }
            between.append(QStringLiteral("%1:%2").arg(r.function).arg(r.address));
        }
        QVERIFY2(written, "the switch went out before the Scan's read");
        QVERIFY2(between.isEmpty(), qPrintable(QStringLiteral("between the switch and the Scan: %1").arg(between.join(u' '))));
        QCOMPARE(w._active_panel.data(), run->panel);
        QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
    }

    // A poll step that goes on past an unanswered request (the meter's
    // scaler block gives way to the defaults, the sensor's type counts as
    // type 0) keeps the link's turn only until that silence is judged: a
    // window request pressed while the silence runs goes out next, ahead of
    // the rest of the step.
    void a_window_request_beside_a_silence_the_step_goes_on_past_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<int>("silent_function");
        QTest::addColumn<int>("silent_address");
        QTest::addColumn<bool>("scan");
        QTest::newRow("meter, energy scaler block, identification read") << 12 << 4 << 120 << false;
        QTest::newRow("meter, energy scaler block, Scan") << 12 << 4 << 120 << true;
        QTest::newRow("sensor, type read, identification read") << 13 << 3 << 0 << false;
        QTest::newRow("sensor, type read, Scan") << 13 << 3 << 0 << true;
    }
    void a_window_request_beside_a_silence_the_step_goes_on_past()
    {
        QFETCH(int, uid);
        QFETCH(int, silent_function);
        QFETCH(int, silent_address);
        QFETCH(bool, scan);
        constexpr int reply_ms = 30;
        constexpr double timeout_s = 1.5;
        RecordedBoxes boxes;
        struct Watch {
            std::atomic<bool> armed{false};
            std::atomic<int> met{0};
        };
        auto watch = std::make_shared<Watch>();
        auto run = open_run(uid, 0, {0, -1}, [watch, silent_function, silent_address](LoopbackDevice &dev) {
            dev.set_reply_delay_ms(reply_ms);
            // Silent for that one request of every cycle, answering the rest.
            LoopbackDevice *device = &dev;
            dev.set_request_count_hook([watch, device, silent_function, silent_address](int function, int address, int) {
                const bool silent = watch->armed && function == silent_function && address == silent_address;
                device->set_silent(silent);
                if (silent)
                    ++watch->met;
            });
        });
        QVERIFY(run);
        MainWindow &w = *run->rig->window;
        w._client->set_timeout_s(timeout_s);
        drain(*run);
        const int seen = run->log.total();
        QTRY_VERIFY2_WITH_TIMEOUT(run->log.total() > seen + 2, "the worker polls", 8000);
        // The silence of a cycle before is judged and answered around; the
        // press comes during the next one's.
        watch->armed = true;
        QTRY_VERIFY_WITH_TIMEOUT(watch->met.load() >= 1, 10000);
        const int cycles = watch->met.load();
        QTRY_VERIFY_WITH_TIMEOUT(watch->met.load() > cycles, 10000);
        const int before = run->log.total();
        QElapsedTimer held;
        held.start();
        if (scan)
            w.scan_modules();
        else
            read_identification(*run, nullptr);
        const qint64 held_ms = held.elapsed();
        QVERIFY2(held_ms < 300, qPrintable(QStringLiteral("the press held the window %1 ms").arg(held_ms)));
        const auto identification_out = [&] {
            const QVector<Request> since = run->log.since(before);
            return std::any_of(since.begin(), since.end(),
                               [](const Request &r) { return r.function == 4 && r.address == 1000; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(identification_out(), 10000);
        const qint64 out_ms = held.elapsed();
        QVERIFY(orlune::test::wait_for_take_end(w));
        const QVector<Request> after = run->log.since(before);
        int ahead = 0;
        for (const Request &r : after) {
            if (r.function == 4 && r.address == 1000)
                break;
            ++ahead;
        }
        QVERIFY2(ahead < after.size(), "the press went out");
        // The silent request was on the wire (and in the log) at the press:
        // the press is the next request, whatever the step has left.
        QVERIFY2(ahead == 0, qPrintable(QStringLiteral("%1 requests before the press").arg(ahead)));
        // The rest of the silence, its own answers: not the rest of the
        // step (a time-out more for each further silence, an answer each).
        QVERIFY2(out_ms < qint64(timeout_s * 1000) + 2 * reply_ms + 400,
                 qPrintable(QStringLiteral("went out %1 ms after the press").arg(out_ms)));
        drain(*run);
        const QString info = w.device_info_label->text();
        QVERIFY2(!info.contains(QStringLiteral("no identification answer")), qPrintable(info));
        QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        QVERIFY(w._active_panel);
        QVERIFY(!w._active_panel->comm_down());
    }

    // The identification line read after a Scan waits its turn behind the
    // new panel's first reads, and has its own time-out: a module that
    // answers everything is named with its identification.
    void the_identification_line_after_a_scan_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<int>("hw");
        QTest::addColumn<int>("reply_ms");
        QTest::addColumn<double>("timeout_s");
        QTest::newRow("4-channel 4-20 mA, 55 ms answers, 0.5 s") << 9 << 0 << 55 << 0.5;
        QTest::newRow("meter gateway, 30 ms answers, 0.2 s") << 12 << 0 << 30 << 0.2;
    }
    void the_identification_line_after_a_scan()
    {
        QFETCH(int, uid);
        QFETCH(int, hw);
        QFETCH(int, reply_ms);
        QFETCH(double, timeout_s);
        RecordedBoxes boxes;
        LoopbackDevice *device = nullptr;
        auto run = open_run(uid, hw, {0, -1}, [&device](LoopbackDevice &dev) { device = &dev; });
        QVERIFY(run && device);
        MainWindow &w = *run->rig->window;
        drain(*run);
        for (int round = 0; round < 3; ++round) {
            device->set_reply_delay_ms(reply_ms);
            w._client->set_timeout_s(timeout_s);
            w.device_info_label->clear();
            w.scan_modules();
            QVERIFY(orlune::test::wait_for_take_end(w));
            QVERIFY(w._active_panel);
            QTRY_VERIFY2_WITH_TIMEOUT(w.device_info_label->text().contains(QStringLiteral("HW ")),
                                      qPrintable(w.device_info_label->text()), 5000);
            QVERIFY2(!w.device_info_label->text().contains(QStringLiteral("no identification answer")),
                     qPrintable(w.device_info_label->text()));
        }
    }

private:
    TestHome _home;
};

QTEST_MAIN(TestDialogsLinkLost)
#include "test_dialogs_link_lost.moc"
