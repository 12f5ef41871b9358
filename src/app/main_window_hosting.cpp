// Module identification and panel hosting: reading a module's identification
// block, choosing its registry entry and hardware variant, the panel cache and
// activation, detach and fast shutdown, and the two tool launchers.

#include "app/main_window.h"
#include "modbus/link_door.h"
#include "modbus/comm_failure.h"
#include "modbus/send_condition.h"
#include "panels/common/panel_worker_base.h"

#include "app/connection_params.h"
#include "app/start_mode.h"
#include "core/message_box.h"
#include "core/scramble.h"
#include "base/pref_keys.h"
#include "core/coerce.h"
#include "platform/tool_window.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>
#include <utility>

namespace orlune {

namespace {

constexpr int kLaunchButtonRestoreMs = 4000;

// What the scan and selection print for whoever runs the program from a terminal.
void diagnostic(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

QString error_text(const std::exception_ptr &ep)
{
    try {
        if (ep)
            std::rethrow_exception(ep);
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    return SL("unknown error");
}

// A read the window did not send (see ModbusResult::held_back).
ModbusResult held_back_result(const QString &why)
{
    ModbusResult r;
    r.kind = ModbusResultKind::InvalidRequest;
    r.held_back = true;
    r.message = SL("Nothing was sent: %1").arg(why);
    return r;
}

} // namespace

// What a module chosen by hand carries from one step of its take to the next.
struct ChoiceTake {
    quint64 generation = 0;
    int index = 0;
    int unit_id = 1;
    bool station = false;
    const ModuleRegistryEntry *chosen = nullptr;
    // What the labels said before: a panel that cannot take the link gives
    // them back.
    QString label_before;
    QString line_before;
    bool line_showed_loss = false;
    // A panel made for this choice has never had the link: the panels let
    // go of are the others.
    QPointer<HostPanel> made_now;
    // Whether the take may still send (see _choice_after_judging).
    std::function<bool()> may_go_on;
};

void set_combo_silently(QComboBox *combo, int index)
{
    const bool was = combo->blockSignals(true);
    combo->setCurrentIndex(index);
    combo->blockSignals(was);
}

// ---------------------------------------------------------------- identification block

void MainWindow::_read_device_info_block(int unit_id, DeviceInfoOutcome then, std::function<bool()> still_wanted)
{
    const ModbusClientPtr c = _client;
    if (!connected || !c) {
        then(std::nullopt, held_back_result(SL("there is no link")));
        return;
    }
    // What the window thread puts on its requests holds for this one, which
    // goes out from a thread of the link.
    const bool asked = AskedRequest::here();
    if (!SendCondition::still_wanted_here()) {
        then(std::nullopt, held_back_result(SL("the take no longer wants it")));
        return;
    }
    struct Read {
        std::mutex mutex;
        ModbusResult result = ModbusResult::link_failure(SL("not sent"));
    };
    const auto read = std::make_shared<Read>();
    ++_window_reads_out;
    const bool started = _run_off_window(
        [read, c, unit_id, asked, still_wanted = std::move(still_wanted)] {
            std::optional<AskedRequest> asked_here;
            if (asked)
                asked_here.emplace();
            std::optional<SendCondition> wanted_here;
            if (still_wanted)
                wanted_here.emplace(still_wanted);
            ModbusResult r = ModbusResult::ok();
            {
                // An unanswered read keeps the link's turn until it is
                // judged here: a worker's request waiting behind it meets
                // the loss it makes, never the wire.
                const TurnKeeper judged_here;
                r = c->read_input_registers(device_info::START_ADDRESS, device_info::REGISTER_COUNT, unit_id);
                if (r.is_timeout() && r.wire_seq != 0 && !r.held_back) {
                    const std::shared_ptr<const WireLedger> ledger = c->wire_ledger();
                    const std::shared_ptr<LinkDoor> door = c->link_door();
                    if (ledger && door &&
                        ledger->run_ending_at(r.wire_seq).value_or(0) >= HostPanel::SILENCES_TO_LOSS)
                        door->close(r.wire_seq, r.describe());
                }
            }
            std::lock_guard<std::mutex> guard(read->mutex);
            read->result = std::move(r);
        },
        [this, read, then] {
            --_window_reads_out;
            ModbusResult r = ModbusResult::ok();
            {
                std::lock_guard<std::mutex> guard(read->mutex);
                r = read->result;
            }
            if (r.is_answer())
                _take_heard_answer();
            // A module that answers fewer registers in good order still
            // names itself in the words that came; the fields past their
            // end stay absent.
            if (!r.is_ok_or_short() || r.registers.isEmpty()) {
                then(std::nullopt, r);
                return;
            }
            then(pack_device_info_words(r.registers), ModbusResult::ok());
        });
    if (!started) {
        --_window_reads_out;
        then(std::nullopt, held_back_result(SL("no thread could be started for it")));
    }
}

DeviceInfoFields MainWindow::_parse_device_info_fields(const std::optional<QByteArray> &block) const
{
    return parse_device_info_fields(block);
}

void MainWindow::_show_timeout_box(const QString &title)
{
    _reset_comm_counters();
    _show_comm_banner(title.isEmpty() ? SL("MODBUS message TIME-OUT") : title,
                      SL("The module did not answer in time. Check the unit id, the wiring and the link settings."),
                      SL("timeout"));
}

int MainWindow::_current_unit_for_config() const { return device_id_spin->value(); }

// ---------------------------------------------------------------- detach and fast shutdown

void MainWindow::_detach_all_panels(HostPanel *never_attached)
{
    auto *current = qobject_cast<HostPanel *>(stack ? stack->currentWidget() : nullptr);
    if (current && current != never_attached)
        current->detach_client();
    for (HostPanel *panel : std::as_const(panels)) {
        if (panel && panel != current && panel != never_attached)
            panel->detach_client();
    }
}

void MainWindow::_shutdown_panel_thread_fast(HostPanel *panel, int wait_ms)
{
    if (!panel)
        return;
    panel->stop_all_timers();
    panel->stop_polling();
    // The panel stops its worker and thread and waits at most `wait_ms`; a
    // thread still inside a bus call is left to end on its own, and the
    // next attach builds a fresh worker.
    panel->fast_shutdown(wait_ms);
}

void MainWindow::_shutdown_all_panels_fast(int wait_ms)
{
    auto *current = qobject_cast<HostPanel *>(stack ? stack->currentWidget() : nullptr);
    if (current)
        _shutdown_panel_thread_fast(current, wait_ms);
    for (HostPanel *panel : std::as_const(panels)) {
        if (panel && panel != current)
            _shutdown_panel_thread_fast(panel, wait_ms);
    }
}

// ---------------------------------------------------------------- device information line

void MainWindow::_set_no_identification_answer(int unit_id, const QString &module_name)
{
    const QString text = SL("%1 | %2 at unit %3: no identification answer")
                             .arg(_conn_desc.isEmpty() ? SL("link") : _conn_desc, module_name, QString::number(unit_id));
    if (!_keep_device_line_for_loss(text))
        _set_device_info(text);
}

void MainWindow::_show_link_alone_line()
{
    const QString link_alone = SL("Connected: %1").arg(_conn_desc);
    if (!_keep_device_line_for_loss(link_alone))
        _set_device_info(link_alone);
}

bool MainWindow::_keep_device_line_for_loss(const QString &text)
{
    if (!connected || !_client || _conn_desc.isEmpty())
        return false;
    // While the link is re-opened the line says so; the module's line is
    // what it shows once the reconnect hands the link back.
    if (_reconnect_running()) {
        _device_info_text = text;
        if (!_device_info_shows_loss)
            _show_reconnect_notice();
        return true;
    }
    if (!_comm_lost_state)
        return false;
    // Over a link the window counts as lost the line goes on telling the
    // loss and what comes next; the module's line is what it shows once an
    // answer ends the loss.
    _device_info_text = text;
    if (!_device_info_shows_loss)
        _show_link_lost_notice();
    return true;
}

void MainWindow::_update_device_info_for_selection(int unit_id, const QString &module_name,
                                                   std::function<bool()> still_wanted, std::function<void()> then)
{
    const auto go_on = [then] {
        if (then)
            then();
    };
    if (!connected || !_client) {
        go_on();
        return;
    }
    // The attach's own reads made the loss (their silences closed the
    // door): the identification would only wait out one more time-out, and
    // the loss tells on the line itself.
    const std::shared_ptr<LinkDoor> door = _client ? _client->link_door() : nullptr;
    if (door && door->closed()) {
        go_on();
        return;
    }
    // The read is judged before a worker's request waiting behind it goes
    // out (see _read_device_info_block); the window goes on meanwhile, and
    // a later choice, Scan or Disconnect makes its outcome nobody's.
    const quint64 generation = _choice_generation;
    _read_device_info_block(
        unit_id,
        [this, generation, unit_id, module_name, go_on](const std::optional<QByteArray> &block,
                                                        const ModbusResult &failed) {
            _show_identification(generation, unit_id, module_name, block, failed);
            go_on();
        },
        std::move(still_wanted));
}

void MainWindow::_show_identification(quint64 generation, int unit_id, const QString &module_name,
                                      const std::optional<QByteArray> &block, const ModbusResult &failed)
{
    if (generation != _choice_generation || !connected || !_client)
        return;
    // Held back (at the loss, or after the take's own silence): nothing was
    // asked of the module, and the line keeps naming the module chosen.
    if (!block && failed.held_back)
        return;
    if (!block && (failed.is_exception() || comm_failure_kind(failed) == CommFailureKind::InvalidAnswer)) {
        // The module answered, not with its identification (it refused
        // the read, or its answer cannot be used): said as such.
        const QString text =
            SL("%1 | %2 at unit %3: %4")
                .arg(_conn_desc.isEmpty() ? SL("link") : _conn_desc, module_name, QString::number(unit_id),
                     PanelWorkerBase::read_failure_text(failed, SL("its identification")));
        if (!_keep_device_line_for_loss(text))
            _set_device_info(text);
        return;
    }
    if (!block) {
        _set_no_identification_answer(unit_id, module_name);
        // Counted with the silences before it on the wire (the panel let go
        // of had one out): the second in a row is the loss.
        if (_identification_silence_is_loss(failed))
            _declare_loss_for_active_panel(failed.describe());
        return;
    }
    // The answer ends a loss, except where the panel just taken is down by
    // its own count (its attach's reads went unanswered): its outage and the
    // reconnect due stand, and the reconnect brings its polls back.
    if (!(_comm_lost_state && _active_panel && _active_panel->comm_down()))
        _mark_comm_ok();
    const DeviceInfoFields f = _parse_device_info_fields(block);
    // The variant shown was the newest one's for want of an answer: the
    // module's answer decides now, and another variant's panel takes its
    // place once this step is done.
    if (const std::optional<int> family = std::exchange(_variant_unresolved_index, std::nullopt)) {
        const ModuleRegistryEntry *chosen = first_entry_with_combo_index(*family);
        HostPanel *shown = _active_panel;
        if (chosen && shown && f.hw_ver) {
            const ModuleRegistryEntry &answered = resolve_module_variant(*chosen, f.hw_ver);
            if (answered.key != shown->module_key()) {
                QTimer::singleShot(0, this, [this, generation, family = *family] {
                    if (generation == _choice_generation && connected && _client)
                        on_manual_module_selected(family);
                });
            }
        } else if (!f.hw_ver) {
            _variant_unresolved_index = family;
        }
    }
    auto num = [](const std::optional<int> &v) { return v ? QString::number(*v) : SL("?"); };
    const QStringList details = {
        SL("Info: %1").arg(f.info_str.trimmed().isEmpty() ? SL("-") : f.info_str.trimmed()),
        SL("HW %1").arg(num(f.hw_ver)),
        SL("FW %1").arg(num(f.fw_ver)),
        SL("Build %1").arg(num(f.build_id)),
    };
    const QString header = _module_line(_display_text(module_name, unit_id)) + QLatin1Char('\n');
    const QString text = header + details.join(SL(" | "));
    if (!_keep_device_line_for_loss(text))
        _set_device_info(text);
}

// ---------------------------------------------------------------- panel cache and activation

HostPanel *MainWindow::_get_or_create_panel(const ModuleRegistryEntry &entry)
{
    if (HostPanel *cached = panels.value(entry.key))
        return cached;
    HostPanel *panel = panel_factory ? panel_factory(entry, this) : (entry.factory ? entry.factory(this) : nullptr);
    if (!panel)
        return nullptr;
    panel->set_module_key(entry.key);
    panel->set_host_services(this);
    panels.insert(entry.key, panel);
    stack->addWidget(panel);
    return panel;
}

int MainWindow::_poll_ms_from_prefs() const
{
    using namespace prefs_defaults;
    return stored_int_or(_last_conn_prefs, prefkey::poll_ms(), POLL_MS, POLL_MS_MIN, POLL_MS_MAX);
}

QString MainWindow::_display_text(const QString &display_name, int unit_id) const
{
    return SL("%1 (unit %2)").arg(display_name, QString::number(unit_id));
}

QString MainWindow::_module_line(const QString &display_text) const
{
    return _conn_desc.isEmpty() ? display_text : SL("%1\n%2").arg(_conn_desc, display_text);
}

void MainWindow::_set_device_list_item(const QString &text, const QString &key)
{
    const bool was = device_list->blockSignals(true);
    device_list->clear();
    if (!text.isEmpty()) {
        auto *item = new QListWidgetItem(text);
        item->setData(Qt::UserRole, key);
        device_list->addItem(item);
        device_list->setCurrentRow(0);
    }
    device_list->blockSignals(was);
}

// ---------------------------------------------------------------- scan

void MainWindow::_begin_take(quint64 generation, bool scan)
{
    // One take goes on at a time: a later one makes the earlier nobody's.
    if (_take_generation && *_take_generation != generation)
        _finish_take();
    _take_generation = generation;
    _takes_under_way = 1;
    _take_is_scan = scan;
    if (scan) {
        scan_btn->setEnabled(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    _tell_link_view();
}

void MainWindow::_finish_take()
{
    if (!_take_generation)
        return;
    _take_generation.reset();
    _takes_under_way = 0;
    if (std::exchange(_take_is_scan, false)) {
        scan_btn->setEnabled(true);
        QApplication::restoreOverrideCursor();
    }
    // The dialogs of the panels let go of, and of the one taken, hear that
    // no take is under way any more.
    _tell_link_view();
    Q_EMIT take_ended();
}

void MainWindow::_end_take(quint64 generation)
{
    if (_take_generation == generation)
        _finish_take();
}

void MainWindow::_end_superseded_take()
{
    if (_take_generation && *_take_generation != _choice_generation)
        _finish_take();
}

bool MainWindow::_take_goes_on(quint64 generation) const
{
    return generation == _choice_generation && connected && _client && !_is_closing;
}

void MainWindow::scan_modules()
{
    // A scan is the newer word on what to show.
    const quint64 generation = ++_choice_generation;
    // Whatever comes of this one, an earlier take ends with it.
    const auto superseded = qScopeGuard([this] { _end_superseded_take(); });
    _choice_after_reconnect.reset();
    if (_waits_for_pressed_writes(SL("Scan waits for the write to the module to end…"), [this] { scan_modules(); }))
        return;
    if (_reconnect_due()) {
        // The link is being closed and opened again, or is about to be (the
        // automatic reconnect waits on its timer): a read now would meet no
        // link, and the panel would go for nothing, with no record left for
        // the reconnect to hand the link back to. The scan waits for the
        // reconnect's end (nothing blocks meanwhile).
        // A variant's panel shown for want of the module's answer stays
        // marked as such until the scan runs: the reconnect hands it no link.
        _scan_after_reconnect = true;
        detected_module_label->setText(_reconnect_wait_label());
        return;
    }
    if (!connected || !_client) {
        message_box::warning(this, SL("Not connected"), SL("Open a connection first (Connect or F2), then scan."));
        return;
    }
    _begin_take(generation, true);
    _begin_take_line();
    // What the scan does is on screen before anything waits: the selector
    // closed, the label saying so, and the scan's page (no panel about to
    // be let go of claims the module meanwhile).
    const QPointer<HostPanel> shown_before = qobject_cast<HostPanel *>(stack->currentWidget());
    detected_module_label->setText(SL("Scanning…"));
    // No module's line stands under "Scanning…": the link's alone (or its
    // loss) until the scan names the module that answers.
    _show_link_alone_line();
    _show_fixed_welcome_text(SL("<h2>Scanning…</h2><p>Reading which module answers at unit %1…</p>")
                                 .arg(device_id_spin->value()));
    stack->setCurrentWidget(welcome_page);
    _paint_before_read();
    // The request on the wire is judged before the scan lets the panel go
    // (the rest of the panel's poll step does not go out first): where its
    // silence makes the loss, the scan waits for the reconnect that loss
    // brings, once the panel's word of it has reached the window (it is
    // queued ahead of this), as a scan pressed in the reconnect's wait
    // does. Without a reconnect to come it runs then, over the lost link.
    // The window goes on meanwhile; a later choice, "Select module", Scan
    // or Disconnect ends this scan.
    _judge_request_on_wire(nullptr, [this, generation, shown_before](bool loss_made) {
        _scan_after_judging(generation, shown_before, loss_made);
    });
}

void MainWindow::_scan_after_judging(quint64 generation, QPointer<HostPanel> shown_before, bool loss_made)
{
    if (!_take_goes_on(generation)) {
        _end_take(generation);
        return;
    }
    if (loss_made) {
        // The panel stays shown, offline, until the reconnect hands the
        // link back and the scan runs.
        if (shown_before && shown_before == _active_panel)
            stack->setCurrentWidget(shown_before);
        detected_module_label->setText(SL("Scan waits for the reconnect…"));
        QTimer::singleShot(0, this, [this, generation] { _scan_after_loss_judged(0, generation); });
        _end_take(generation);
        return;
    }
    if (_reconnect_due()) {
        // A reconnect began while the request on the wire was judged (F5):
        // the scan waits for it, as one pressed now would, the panel it
        // would have let go of shown meanwhile.
        if (shown_before && shown_before == _active_panel)
            stack->setCurrentWidget(shown_before);
        _scan_after_reconnect = true;
        detected_module_label->setText(_reconnect_wait_label());
        _end_take(generation);
        return;
    }
    _variant_unresolved_index.reset();
    _label_shows_scan_not_run = false;
    // The engineer's own request: it goes out over a link the panel counts
    // as lost, and its answer ends the loss.
    const AskedRequest pressed;
    try {
        _detach_all_panels();
        _set_device_list_item(QString(), QString());
        _scan_found_no_link = false;
        const int unit_id = device_id_spin->value();
        _read_device_info_block(unit_id, [this, generation, shown_before, unit_id](const std::optional<QByteArray> &block,
                                                                                   const ModbusResult &failed) {
            _scan_identified(generation, shown_before, unit_id, block, failed);
        });
    } catch (...) {
        const QString why = error_text(std::current_exception());
        diagnostic(SL("scan error: %1").arg(why));
        _scan_failed(SL("Scan failed: %1").arg(why.left(150)));
        _end_take(generation);
    }
}

void MainWindow::_scan_failed(const QString &notice)
{
    detected_module_label->setText(notice);
    set_combo_silently(module_select_combo, 0);
    _set_scan_failed_welcome_text();
    stack->setCurrentWidget(welcome_page);
    // A module that was not found must not come back through a later
    // refresh: the active-panel record, and what its module refused, go
    // with the failed scan.
    _clear_active_panel_record();
    // Nor its identification: the line shows the link alone, as at
    // connect, at once where the link answered, and once it is good
    // again where it did not (meanwhile it says so).
    const QString link_alone = SL("Connected: %1").arg(_conn_desc);
    // A poll the module refused said the link works; a scan that finds
    // no link says otherwise, and the lines follow the scan. A lost link
    // keeps its own lines: they say already what to do.
    const bool refusal_shown = _comm_lost_state && (_device_info_shows_refusal || _line_shows_refusal);
    const bool keeps_loss = _device_info_shows_loss && _comm_lost_state && !(_scan_found_no_link && refusal_shown);
    if (keeps_loss) {
        _device_info_text = link_alone;
    } else if (_scan_found_no_link) {
        _device_info_text = link_alone;
        _set_device_info_loss(_conn_desc.isEmpty() ? notice : SL("%1 - %2").arg(_conn_desc, notice));
        // Nor may the link line still call the link good, or name a
        // refusal of a module it cannot reach: it says the link failed
        // and offers Reconnect.
        if (!_comm_lost_state || refusal_shown)
            _show_link_failed_banner();
    } else {
        _set_device_info(link_alone);
        // The link answered: an earlier scan's failed link is no longer
        // what the line may say.
        if (_line_shows_scan_no_link)
            _clear_comm_banner();
    }
}

void MainWindow::_scan_identified(quint64 generation, QPointer<HostPanel> shown_before, int unit_id,
                                  const std::optional<QByteArray> &block, const ModbusResult &failed_read)
{
    if (!_take_goes_on(generation)) {
        _end_take(generation);
        return;
    }
    if (_reconnect_running()) {
        // A reconnect began while the identification was read (F5): what
        // came of the read met the link being closed. The panel let go of
        // before the read is not handed the link again, and none is taken
        // over the link being re-opened: the scan runs once the reconnect
        // hands the link back, as one pressed now would.
        _clear_active_panel_record();
        _show_link_alone_line();
        _show_fixed_welcome_text(
            SL("<h2>Scan waits for the reconnect</h2><p>The scan reads which module answers at unit %1 once the "
               "link is back.</p>")
                .arg(unit_id));
        _scan_after_reconnect = true;
        detected_module_label->setText(_reconnect_wait_label());
        _end_take(generation);
        return;
    }
    const AskedRequest pressed;
    try {
        const DeviceInfoFields fields = _parse_device_info_fields(block);
        const ModuleRegistryEntry *found = (block && fields.uid) ? first_entry_with_uid(*fields.uid) : nullptr;
        if (const LinkFailure link = link_failure_of(*_client, failed_read); !block && !link.is_empty()) {
            // No module could answer: there was no link. The unit id and the
            // wiring are not what to check first.
            const QString sentence =
                link_failure_sentence(link, _conn_desc.isEmpty() ? _client->describe() : _conn_desc);
            // Before the record goes: the line it repaints must not call the
            // link good.
            _scan_found_no_link = true;
            // A link that was open and ended knows no more than "not
            // connected": the window's own words for its state say it better,
            // on the label and the page, beside the Disconnect it still
            // offers. A link that could not be opened says why.
            if (link.on_open) {
                _scan_failed(SL("No link: %1").arg(link.why));
                _set_scan_link_failed_welcome_text(sentence);
            } else {
                _scan_failed(link_state_words(LinkState::Lost, {.auto_reconnect = _reconnect_due()}).title);
                _set_scan_link_lost_welcome_text();
            }
            diagnostic(SL("scan: no link at unit %1: %2").arg(unit_id).arg(link.why));
            _end_take(generation);
            return;
        }
        const bool refused = !block && failed_read.is_exception();
        if (refused || (!block && comm_failure_kind(failed_read) == CommFailureKind::InvalidAnswer)) {
            // Something answered at the unit, not with an identification
            // (it turned the read down, or its answer cannot be used): said
            // as such, with what came, not as no answer.
            const QString why = PanelWorkerBase::read_failure_text(failed_read, SL("its identification"));
            if (refused) {
                _scan_failed(SL("Unit %1 answered the scan, but refused the read of its identification.").arg(unit_id));
                _show_fixed_welcome_text(
                    SL("<h2>Identification refused</h2><p>Unit %1: %2</p><p>Another device may answer at this unit "
                       "id. Check it, then scan again or choose the module type from the list.</p>")
                        .arg(unit_id)
                        .arg(why.toHtmlEscaped()));
            } else {
                _scan_failed(SL("Unit %1 answered the scan, but not validly.").arg(unit_id));
                _show_fixed_welcome_text(SL("<h2>No valid answer</h2><p>Unit %1: %2</p><p>Another device may answer "
                                            "at this unit id, or the link settings may not suit it. Check them, then "
                                            "scan again or choose the module type from the list.</p>")
                                             .arg(unit_id)
                                             .arg(why.toHtmlEscaped()));
            }
            const QString line = SL("%1 | unit %2: %3").arg(_conn_desc, QString::number(unit_id), why);
            if (!_keep_device_line_for_loss(line))
                _set_device_info(line);
            diagnostic(SL("scan: %1 at unit %2: %3")
                           .arg(refused ? SL("identification refused") : SL("no valid answer"))
                           .arg(unit_id)
                           .arg(failed_read.describe()));
            _end_take(generation);
            return;
        }
        if (!found) {
            _scan_failed(SL("No known module answered at unit %1.").arg(unit_id));
            diagnostic(SL("scan: no module found at unit %1").arg(unit_id));
            if (!block && _identification_silence_is_loss(failed_read)) {
                // After the poll's own silence the scan's is the second in a
                // row: the link counts as lost, and the scan runs again once
                // the reconnect hands the link back.
                _declare_loss_for_active_panel(failed_read.describe());
                if (_reconnect_due())
                    _scan_after_reconnect = true;
            } else if (!block && failed_read.is_timeout() && !_comm_lost_state) {
                // One silence is no loss, but nothing answered: the line
                // no longer calls the link good.
                _show_comm_banner(SL("No answer"),
                                  SL("the module at unit %1 did not answer the scan").arg(unit_id),
                                  BANNER_LEVEL_WARN());
            }
            _end_take(generation);
            return;
        }
        const ModuleRegistryEntry &entry = resolve_module_variant(*found, fields.hw_ver);
        _last_module_key = entry.key;
        _last_module_index = qMax(0, entry.combo_index);
        set_combo_silently(module_select_combo, entry.combo_index);
        const QString display_text = _display_text(entry.display_name, unit_id);
        detected_module_label->setText(display_text);

        HostPanel *current = shown_before;
        const bool is_same_module = current && current->module_key() == entry.key;
        const int poll_ms = _poll_ms_from_prefs();
        HostPanel *panel = is_same_module ? current : _get_or_create_panel(entry);
        if (!panel) {
            _scan_failed(SL("%1 found at unit %2, but its panel is not part of this build.")
                             .arg(entry.display_name, QString::number(unit_id)));
            diagnostic(SL("scan: no panel for %1").arg(entry.display_name));
            _end_take(generation);
            return;
        }
        // What the panel's last attachment refused goes before the new record
        // paints its first link-good line.
        _forget_comm_notes();
        _set_active_panel(panel, unit_id, poll_ms, entry.display_name);
        stack->setCurrentWidget(panel);
        // Nothing of the scan goes out after the second silence in a row of
        // the reads of the panel it takes (the loss they make tells on the
        // line), counted from the scan's answer on.
        const std::shared_ptr<const WireLedger> ledger = _client->wire_ledger();
        const quint64 attached_at = ledger ? ledger->newest() : 0;
        // Hooked first: what the attach's own reads tell of the link (two
        // silences in a row are the loss) reaches the window.
        _hook_panel_comm_lost(panel);
        panel->attach_client(_client, unit_id, current_mode, poll_ms);
        if (!is_same_module) {
            QTimer::singleShot(0, panel, [this, p = QPointer<HostPanel>(panel)] {
                if (p)
                    _focus_first_control_in_panel(p);
            });
        }
        diagnostic(is_same_module ? SL("scan: re-attached %1").arg(entry.display_name)
                                  : SL("scan: showing %1").arg(entry.display_name));
        _update_device_info_for_selection(unit_id, entry.display_name,
                                          [ledger, attached_at] {
                                              return !ledger ||
                                                     ledger->run_now(attached_at) < HostPanel::SILENCES_TO_LOSS;
                                          },
                                          [this, generation, display_text, key = entry.key] {
                                              if (_take_goes_on(generation))
                                                  _set_device_list_item(display_text, key);
                                              _end_take(generation);
                                          });
    } catch (...) {
        const QString why = error_text(std::current_exception());
        diagnostic(SL("scan error: %1").arg(why));
        _scan_failed(SL("Scan failed: %1").arg(why.left(150)));
        _end_take(generation);
    }
}

// ---------------------------------------------------------------- manual selection

void MainWindow::_paint_before_read()
{
    // The selector's list goes first: it would stay drawn over the panel
    // let go of for as long as the read below holds the window.
    module_select_combo->hidePopup();
    if (isVisible())
        repaint();
}

void MainWindow::on_manual_module_selected(int index)
{
    // The newest word on what to show: whatever an earlier choice left
    // for later does nothing now.
    const quint64 generation = ++_choice_generation;
    // Whatever comes of this one, an earlier take ends with it.
    const auto superseded = qScopeGuard([this] { _end_superseded_take(); });
    if (index == 0) {
        // The module chosen here is the newer word on what to show: a scan
        // waiting for a reconnect, or a choice or scan waiting for pressed
        // writes, gives way to it.
        _scan_after_reconnect = false;
        if (connected && _client && _pressed_writes_pending()) {
            // The welcome page at once, no panel on it; the batch under
            // way ends whole before its panel is let go of (its worker is
            // not stopped half-way), and only then do the panels go.
            _clear_active_panel_record();
            // Nothing of theirs but the batch goes out under the welcome
            // page: the polls and every timer of theirs (a dialog's tick) stop.
            for (HostPanel *panel : std::as_const(panels))
                if (panel) {
                    _stop_panel_polling(panel);
                    panel->stop_all_timers();
                }
            _set_default_welcome_text();
            stack->setCurrentWidget(welcome_page);
            _set_device_info(SL("Connected: %1").arg(_conn_desc));
            const auto let_go = [this, generation] {
                if (generation == _choice_generation)
                    _force_disconnected_ui_state();
            };
            // The batch may have ended just now: nothing waits then.
            if (!_waits_for_pressed_writes(SL("Select module waits for the write to the module to end…"), let_go))
                let_go();
            return;
        }
        _drop_pressed_writes_wait();
        _force_disconnected_ui_state();
        return;
    }
    if (connected && _client
        && _waits_for_pressed_writes(SL("%1 waits for the write to the module to end…").arg(module_select_combo->itemText(index)),
                                     [this, index] { on_manual_module_selected(index); }))
        return;
    _scan_after_reconnect = false;
    _variant_unresolved_index.reset();
    if (!connected || !_client) {
        detected_module_label->setText(module_select_combo->currentText());
        return;
    }
    // Which of its variants' panels a module gets is the module's own
    // answer: while the link is being re-opened there is none to have, and
    // a guessed variant's reads would go out over the link handed back.
    if (const ModuleRegistryEntry *family = first_entry_with_combo_index(index);
        family && family->hw_version && _reconnect_running()) {
        _wait_for_reconnect_to_choose(index, generation, family->display_name);
        return;
    }
    const ModuleRegistryEntry *chosen = first_entry_with_combo_index(index);
    if (!chosen) {
        _detach_all_panels();
        return;
    }
    const int unit_id = device_id_spin->value();
    const bool station = chosen->key == test_station_entry().key;
    // What the choice did is on screen before anything waits: the
    // selector closed, the module's name on the label and the device
    // line (no line of a module chosen before stays under this one),
    // and the panel in its waiting look, or the page that waits for
    // the module to tell its hardware.
    const QString label_before = detected_module_label->text();
    const QString line_before = _device_info_text;
    const bool line_showed_loss = _device_info_shows_loss;
    _begin_take(generation, false);
    _begin_take_line();
    detected_module_label->setText(_display_text(chosen->display_name, unit_id));
    // The test station reads no identification: its line is the link's
    // alone, never a module's chosen before.
    const QString named = station ? SL("Connected: %1").arg(_conn_desc)
                                  : _module_line(_display_text(chosen->display_name, unit_id));
    if (!_keep_device_line_for_loss(named))
        _set_device_info(named);
    // A panel made for this choice has never had the link: the panels let
    // go of below are the others.
    HostPanel *made_now = nullptr;
    if (!chosen->hw_version) {
        const bool cached = panels.contains(chosen->key);
        if (HostPanel *shown = _get_or_create_panel(*chosen)) {
            stack->setCurrentWidget(shown);
            if (!cached)
                made_now = shown;
        }
    } else {
        _show_fixed_welcome_text(SL("<h2>%1</h2><p>Reading which hardware the module is…</p>")
                                     .arg(chosen->display_name.toHtmlEscaped()));
        stack->setCurrentWidget(welcome_page);
    }
    _paint_before_read();
    const auto take = std::make_shared<ChoiceTake>();
    take->generation = generation;
    take->index = index;
    take->unit_id = unit_id;
    take->station = station;
    take->chosen = chosen;
    take->label_before = label_before;
    take->line_before = line_before;
    take->line_showed_loss = line_showed_loss;
    take->made_now = made_now;
    // The shown panel's request on the wire is judged before that panel is
    // let go of: where its silence makes the loss, the panel chosen finds
    // the loss standing (the word of it, queued to the panel let go of,
    // would reach nobody). The window goes on meanwhile; a later choice,
    // "Select module", Scan or Disconnect ends this one.
    if (_active_panel) {
        _judge_request_on_wire(made_now, [this, take](bool) { _choice_after_judging(take); });
        return;
    }
    _choice_after_judging(take);
}

bool MainWindow::_choice_meets_reconnect(const std::shared_ptr<ChoiceTake> &take)
{
    if (!_reconnect_running())
        return false;
    // A reconnect began while the choice waited (F5): no panel is taken
    // over the link being re-opened. The choice is made anew once the
    // reconnect hands the link back, as one pressed now would be.
    _wait_for_reconnect_to_choose(take->index, take->generation, take->chosen->display_name, take->made_now.data());
    _end_take(take->generation);
    return true;
}

bool MainWindow::_choice_goes_on(const std::shared_ptr<ChoiceTake> &take)
{
    if (!_take_goes_on(take->generation)) {
        _end_take(take->generation);
        return false;
    }
    return !_choice_meets_reconnect(take);
}

void MainWindow::_choice_after_judging(const std::shared_ptr<ChoiceTake> &take)
{
    if (!_choice_goes_on(take))
        return;
    // The engineer's own choice: its reads go out over a link the panel
    // counted as lost, and an answer ends the loss.
    const AskedRequest chosen_by_hand;
    _detach_all_panels(take->made_now.data());
    const std::shared_ptr<const WireLedger> ledger = _client->wire_ledger();
    const quint64 take_floor = ledger ? ledger->newest() : 0;
    // Once a silence of the take's own reads made the loss, met it
    // standing, or would hold the window a second time-out, nothing more
    // of the take goes out from here.
    take->may_go_on = [ledger, take_floor] { return !ledger || ledger->run_now(take_floor) == 0; };
    if (!take->chosen->hw_version) {
        _choice_attach(take, std::nullopt, ModbusResult::ok());
        return;
    }
    const SendCondition take_goes_on(take->may_go_on);
    _read_device_info_block(
        take->unit_id,
        [this, take](const std::optional<QByteArray> &block, const ModbusResult &failed) {
            _choice_attach(take, block, failed);
        },
        take->may_go_on);
}

void MainWindow::_choice_attach(const std::shared_ptr<ChoiceTake> &take, const std::optional<QByteArray> &block,
                                const ModbusResult &failed)
{
    if (!_choice_goes_on(take))
        return;
    const quint64 generation = take->generation;
    const int index = take->index;
    const int unit_id = take->unit_id;
    const bool station = take->station;
    const ModuleRegistryEntry *chosen = take->chosen;
    const AskedRequest chosen_by_hand;
    const SendCondition take_goes_on(take->may_go_on);
    try {
        const ModuleRegistryEntry *entry = chosen;
        // A variant's read that went unanswered is not asked again for the
        // line below: one click, one time-out.
        bool identification_unanswered = false;
        bool identification_made_loss = false;
        QString identification_silence;
        if (chosen->hw_version) {
            const DeviceInfoFields f = _parse_device_info_fields(block);
            identification_unanswered = failed.is_timeout() || failed.is_link_failure() || failed.held_back;
            identification_made_loss = _identification_silence_is_loss(failed);
            if (identification_made_loss) {
                identification_silence = failed.describe();
                // Nothing the panel chosen asks unasked goes out over it.
                if (const std::shared_ptr<LinkDoor> door = _client->link_door())
                    door->close(failed.wire_seq, identification_silence);
            }
            // Without the module's answer the newest variant's panel is
            // shown for now; the next identification it answers decides.
            if (!f.hw_ver)
                _variant_unresolved_index = index;
            entry = &resolve_module_variant(*chosen, f.hw_ver);
        }
        _last_module_index = index;
        _last_module_key = entry->key;
        HostPanel *panel = _get_or_create_panel(*entry);
        if (!panel)
            throw std::runtime_error(
                SL("The panel of %1 is not part of this build.").arg(entry->display_name).toStdString());
        const int poll_ms = _poll_ms_from_prefs();
        _forget_comm_notes();
        _set_active_panel(panel, unit_id, poll_ms, entry->display_name);
        stack->setCurrentWidget(panel);
        QTimer::singleShot(0, panel, [this, p = QPointer<HostPanel>(panel)] {
            if (p)
                _focus_first_control_in_panel(p);
        });
        // Hooked first: what the attach's own reads tell of the link (two
        // silences in a row are the loss) reaches the window.
        _hook_panel_comm_lost(panel);
        try {
            panel->attach_client(_client, unit_id, current_mode, poll_ms);
        } catch (...) {
            // The panel stays on screen without the link; the user sees why
            // and may choose again or reconnect.
            const QString why = error_text(std::current_exception());
            // Without the link it has nothing to tell of it: the window
            // hears it again once it takes the link.
            QObject::disconnect(panel, nullptr, this, nullptr);
            panel->set_comm_lost_hooked(false);
            _soft_detach_panel_keep_ui(panel, AttachmentEnd::Detached);
            // The labels name what the window had before: this panel never
            // took the link.
            detected_module_label->setText(take->label_before);
            if (!take->line_showed_loss)
                _set_device_info(take->line_before);
            else
                _device_info_text = take->line_before;
            // The take is over before the box: nothing of it waits behind it.
            _end_take(generation);
            message_box::warning(this, SL("Panel not attached"),
                                 SL("The panel could not take the link: %1").arg(why.left(100)));
            _show_comm_banner(SL("Panel not attached"),
                              SL("%1 is shown without the link. Choose the module again or reconnect.")
                                  .arg(entry->display_name),
                              BANNER_LEVEL_ERROR());
            return;
        }
        // The loss the variant's read made is told now: the attach sent
        // nothing after it.
        if (identification_made_loss)
            _declare_loss_for_active_panel(identification_silence);
        const QString display_text = _display_text(entry->display_name, unit_id);
        detected_module_label->setText(display_text);
        _set_device_list_item(display_text, entry->key);
        if (station) {
            _end_take(generation);
            return;
        }
        const QString shown_line = _module_line(display_text);
        if (!_keep_device_line_for_loss(shown_line))
            _set_device_info(shown_line);
        // The identification is read where the take may still go on; where
        // a lone silence of the take stopped it here, it is asked once the
        // window has painted what came of that silence, unless the link
        // counts lost by then (the loss tells on the line, and the
        // reconnect's answer reads it).
        const bool asked_now = !identification_unanswered && SendCondition::still_wanted_here();
        // Over a loss that stands the door is closed to it: it goes out
        // with the answer that ends the loss.
        _owed_identification.reset();
        if (asked_now && _comm_lost_state) {
            if (const std::shared_ptr<LinkDoor> door = _client->link_door(); door && door->closed())
                _owed_identification = OwedIdentification{generation, unit_id, entry->display_name, entry->key};
        }
        if (asked_now) {
            _update_device_info_for_selection(unit_id, entry->display_name, take->may_go_on,
                                              [this, generation] { _end_take(generation); });
            return;
        }
        _end_take(generation);
        if (identification_made_loss)
            return;
        // A timer, not a queued call: the words of what the panel's reads
        // heard meanwhile (queued to the window) are taken, and the window
        // painted, before it runs.
        QTimer::singleShot(1, this, [this, generation, unit_id, name = entry->display_name] {
            _choice_late_identification(generation, unit_id, name);
        });
    } catch (...) {
        _end_take(generation);
        const QString why = error_text(std::current_exception());
        message_box::warning(this, SL("Cannot open the module"),
                             SL("The module panel could not be opened: %1").arg(why.left(150)));
        set_combo_silently(module_select_combo, 0);
        _force_disconnected_ui_state();
    }
}

void MainWindow::_choice_late_identification(quint64 generation, int unit_id, const QString &name)
{
    if (!_take_goes_on(generation) || !_active_panel)
        return;
    if (_comm_lost_state || _reconnect_running() || _active_panel->comm_down())
        return;
    // The wire holds the loss already (the panel's next read went
    // unanswered too): two silences of the take in a row are the loss, told
    // now, and the identification would only wait out one more time-out.
    const std::shared_ptr<const WireLedger> wire = _client->wire_ledger();
    if (wire && wire->run_now() >= HostPanel::SILENCES_TO_LOSS) {
        _declare_loss_for_active_panel(SL("No response from the device (time-out)"));
        return;
    }
    const AskedRequest chosen_by_hand;
    // A request of the panel's that goes unanswered while this one waits
    // for its turn is that second silence: it stays home then.
    const quint64 from = wire ? wire->newest() : 0;
    _update_device_info_for_selection(unit_id, name, [wire, from] { return !wire || wire->run_now(from) == 0; },
                                      [this, generation, wire] {
                                          // It stayed home behind a read of the panel's that went
                                          // unanswered meanwhile (the window went on while it
                                          // waited): that was the take's second silence in a row,
                                          // the loss.
                                          if (_take_goes_on(generation) && _active_panel && !_comm_lost_state &&
                                              !_reconnect_running() && wire &&
                                              wire->run_now() >= HostPanel::SILENCES_TO_LOSS)
                                              _declare_loss_for_active_panel(
                                                  SL("No response from the device (time-out)"));
                                      });
}

void MainWindow::_wait_for_reconnect_to_choose(int index, quint64 generation, const QString &name,
                                               HostPanel *never_attached)
{
    // The panel shown before is let go of, and none is taken: the reconnect
    // hands the link back to no panel, and the choice is made anew once
    // the link is back (or says why it was not).
    _detach_all_panels(never_attached);
    _clear_active_panel_record();
    // No module's line while no panel is shown: the link's alone.
    _show_link_alone_line();
    _show_fixed_welcome_text(SL("<h2>%1</h2><p>Waits for the reconnect: the panel opens once the module has told "
                                "which hardware it is.</p>")
                                 .arg(name.toHtmlEscaped()));
    stack->setCurrentWidget(welcome_page);
    _choice_after_reconnect = ChoiceAfterReconnect{index, generation, name};
    _scan_after_reconnect = true;
    _scan_wait_clock.invalidate();
    detected_module_label->setText(_reconnect_wait_label());
    _paint_before_read();
}

void MainWindow::on_device_selected(QListWidgetItem *current, QListWidgetItem *previous)
{
    Q_UNUSED(previous);
    if (!current) {
        _force_disconnected_ui_state();
        return;
    }
    const QString key = current->data(Qt::UserRole).toString();
    const ModuleRegistryEntry *entry = key.isEmpty() ? nullptr : registry_entry(key);
    if (!entry) {
        _force_disconnected_ui_state();
        return;
    }
    module_select_combo->setCurrentIndex(entry->combo_index);
}

// ---------------------------------------------------------------- tool launchers

void MainWindow::_launch_tool(const QString &tool_switch, const QString &title, std::optional<qint64> &proc,
                              QPushButton *button, const QString &failure_title)
{
    if (proc && tool_process_running(*proc, tool_switch)) {
        // One instance per tool: bring the running one forward; if its window
        // does not answer, do nothing rather than start a second copy.
        raise_tool_window(title);
        return;
    }
    const QString caption = button->text();
    QPointer<QPushButton> btn(button);
    auto restore = [btn, caption] {
        if (!btn)
            return;
        btn->setEnabled(true);
        btn->setText(caption);
    };
    button->setEnabled(false);
    button->setText(SL("Starting…"));
    QString error;
    const std::optional<qint64> pid = start_tool_process(tool_switch, &error);
    if (!pid) {
        restore();
        message_box::warning(this, failure_title, SL("The tool could not be started: %1").arg(error));
        return;
    }
    proc = pid;
    QTimer::singleShot(kLaunchButtonRestoreMs, button, restore);
}

void MainWindow::_on_launch_slave_sim()
{
    _launch_tool(SLAVE_SIM_SWITCH(), SIM_TITLE(), _slave_sim_proc, _launch_sim_btn,
                 SL("Slave simulator not started"));
}

void MainWindow::_on_launch_field_monitor()
{
    _launch_tool(FIELD_MONITOR_SWITCH(), MONITOR_TITLE(), _field_monitor_proc, _launch_monitor_btn,
                 SL("Field monitor not started"));
}

} // namespace orlune
