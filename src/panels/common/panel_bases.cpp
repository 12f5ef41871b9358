#include "core/scramble.h"
#include "modbus/link_door.h"
#include "modbus/wire_ledger.h"
#include "panels/common/panel_common.h"
#include "panels/common/digital_input_panel.h"
#include "panels/common/panel_worker_base.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QStyle>
#include <QTimer>

#include <cmath>
#include <memory>
#include <mutex>
#include <utility>

namespace orlune {

namespace {

QString status_line(const QString &prefix, int unit_id)
{
    return SL("%1 - Unit %2").arg(prefix, QString::number(unit_id));
}

// The words of the status label at a comm error, for what the report that
// the panel holds while its comm_lost goes out told: a module that turned
// the request down or answered it with what cannot be used is no silence.
QString comm_error_words(CommFailureKind kind, FailedRequest request)
{
    switch (kind) {
    case CommFailureKind::Refusal:
        return request == FailedRequest::Write ? SL("Write refused") : SL("Read refused");
    case CommFailureKind::InvalidAnswer:
        return SL("Answer not valid");
    case CommFailureKind::Silence:
    case CommFailureKind::LinkEnded:
        break;
    }
    return theme().STATUS_TEXT_TIMEOUT;
}

std::optional<double> finite_ms(const QVariant &ms)
{
    if (!ms.isValid() || ms.isNull())
        return std::nullopt;
    bool ok = false;
    const double v = ms.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

int timing_min_width(QLabel *label, int extra)
{
    const QFontMetrics fm = label->fontMetrics();
    return std::max(fm.horizontalAdvance(SL("Last: 99 ms")), fm.horizontalAdvance(SL("Last: 9999.9 ms"))) + extra;
}

void set_timing_text(QLabel *label, const QVariant &ms, const QString &prefix)
{
    const QString p = prefix.isNull() ? SL("Last") : prefix;
    if (const auto v = finite_ms(ms))
        label->setText(SL("%1: %2 ms").arg(p, QString::number(*v, 'f', 1)));
    else
        label->setText(SL("%1: -- ms").arg(p));
}

// The label's font follows its style sheet only once it is polished.
void polish(QLabel *label)
{
    label->ensurePolished();
    label->style()->unpolish(label);
    label->style()->polish(label);
}

// Unset fields of a label style take the base's defaults.
struct ResolvedStyle {
    QString padding;
    int radius;
    QString border;
    int font_size;
};
ResolvedStyle resolve(const LabelStyle &s, const QString &default_padding, int default_font_size,
                      const QString &default_border)
{
    return {s.padding.value_or(default_padding), s.radius.value_or(theme().STATUS_RADIUS),
            s.border.value_or(default_border), s.font_size.value_or(default_font_size)};
}

} // namespace

// ================================================================= shared by both bases

void PanelStatusBase::set_online_status(QLabel *label, int unit_id_, const QString &prefix, const LabelStyle &style)
{
    // Only an answer since the take shows the panel online.
    if (defer_until_answered(SL("online status"), [this, shown = QPointer<QLabel>(label), unit_id_, prefix, style] {
            set_online_status(shown.data(), unit_id_, prefix, style);
        }))
        return;
    const PanelTheme &t = theme();
    const LabelDefaults d = _label_defaults();
    const auto s = resolve(style, d.padding, d.font_size, t.STATUS_BORDER_ONLINE);
    _apply_status_label(label, status_line(prefix.isNull() ? t.STATUS_TEXT_ONLINE : prefix, unit_id_), t.ONLINE_COLOR,
                        t.STATUS_COLOR_WHITE, s.padding, s.radius, s.border, s.font_size);
    _online_shown = true;
    set_title_online();
}

void PanelStatusBase::set_error_status(QLabel *label, int unit_id_, const QString &prefix, const LabelStyle &style)
{
    const PanelTheme &t = theme();
    const LabelDefaults d = _label_defaults();
    const auto s = resolve(style, d.padding, d.font_size, t.STATUS_BORDER_ERROR);
    _apply_status_label(label,
                        status_line(prefix.isNull() ? comm_error_words(comm_failure_kind(), failed_request()) : prefix,
                                    unit_id_),
                        t.ERROR_COLOR, t.STATUS_COLOR_WHITE, s.padding, s.radius, s.border, s.font_size);
    _online_shown = false;
    set_title_error();
}

void PanelStatusBase::set_offline_status(QLabel *label, const QString &text, const LabelStyle &style)
{
    const PanelTheme &t = theme();
    const LabelDefaults d = _label_defaults();
    const auto s = resolve(style, d.padding, d.font_size, t.STATUS_BORDER_OFFLINE);
    _apply_status_label(label, text.isNull() ? t.STATUS_TEXT_OFFLINE : text, t.PANEL_COLOR, t.STATUS_COLOR_GRAY,
                        s.padding, s.radius, s.border, s.font_size);
    _online_shown = false;
    set_title_offline();
}

void PanelStatusBase::style_timing_label(QLabel *label, const LabelStyle &style)
{
    if (!label)
        return;
    const PanelTheme &t = theme();
    const LabelDefaults d = _label_defaults();
    const auto s = resolve(style, d.padding, d.font_size, t.STATUS_BORDER_OFFLINE);
    label->setStyleSheet(_status_style(t.PANEL_COLOR, t.ACCENT_COLOR, s.padding, s.radius, s.border, s.font_size));
    polish(label);
    label->setMinimumWidth(timing_min_width(label, d.timing_extra_width));
    label->setAlignment(Qt::AlignCenter);
}

void PanelStatusBase::reset_timing_label(QLabel *label, const QString &text, const LabelStyle &style)
{
    if (!label)
        return;
    style_timing_label(label, style);
    label->setText(text.isNull() ? SL("Last: -- ms") : text);
}

void PanelStatusBase::update_timing_label(QLabel *label, const QVariant &ms, const QString &prefix,
                                          const LabelStyle &style)
{
    if (!label)
        return;
    style_timing_label(label, style);
    set_timing_text(label, ms, prefix);
}

void PanelStatusBase::_take_connection(ModbusClientPtr client_, const QVariant &unit_id_, const QVariant &poll_ms,
                                       int default_poll_ms)
{
    // Where the module's rule asks for it, the panel's own detach runs
    // first: its buttons, dialogs and worker session let go of the previous
    // link before the new one is taken. Otherwise the attach goes on over
    // what the panel shows; start_worker_session() still opens a new session
    // with the new client and unit id.
    const int new_unit = coerce_int(unit_id_, CONPAR.DEFAULT_UNIT_ID);
    // Taken again over the link and unit it holds, in the outage it shows
    // or while connected with no detach of its own first: the last states
    // read stay, as in the outage's look, until an answer.
    const bool held_again = client_ && client_ == client && new_unit == unit_id
                            && (_comm_down || (connected && !attach_detaches_now()));
    // Before the panel's own detach below, which is part of this attach.
    _note_module(client_.get(), new_unit);
    if (attach_detaches_now()) {
        // Writes owed by the old link or unit end because another one is
        // taken, not because the user let go.
        if (client_.get() != _attached_client || new_unit != _attached_unit)
            _close_attachment(AttachmentEnd::NewSession);
        _taking_connection = true;
        detach_client();
        _taking_connection = false;
    }
    client = std::move(client_);
    unit_id = new_unit;
    connected = true;
    _comm_down = false;
    outage_told();
    _poll_ms = _coerce_poll_ms(poll_ms, default_poll_ms);
    _disable_client_retries(client);
    // Judged before the worker's session opens the link's door for the
    // panel: taking the link is no answer.
    _judge_take(held_again);
}

bool PanelStatusBase::attach_detaches_now() const
{
    switch (_panel_rules.attach_detach) {
    case AttachDetach::Never: return false;
    case AttachDetach::WhileConnected: return connected;
    case AttachDetach::Always: return true;
    }
    return true;
}

void PanelStatusBase::_drop_connection()
{
    // A detach of the panel's own lets go of the module: what its dialogs
    // read or were given for it stops standing for any module. The detach
    // an attach runs first is part of that attach, which decides itself.
    _module_may_reopen = false;
    connected = false;
    _comm_down = false;
    outage_told();
    client.reset();
    // Let go of: no take waits, and nothing it owed is shown.
    _end_take_doubt(false);
    // Told once the link is gone, so no dialog's hook reads the old module.
    if (!_taking_connection) {
        _module_client = nullptr;
        if (!module_awaited())
            begin_new_module();
    }
}

bool PanelStatusBase::_apply_refresh(ModbusClientPtr client_, const QVariant &unit_id_, const QVariant &mode_,
                                     const QVariant &poll_ms, int default_poll_ms)
{
    if (client_)
        client = std::move(client_);
    if (unit_id_.isValid())
        unit_id = coerce_int(unit_id_, unit_id);
    if (mode_.isValid())
        mode = mode_.toString();
    if (poll_ms.isValid())
        _poll_ms = _coerce_poll_ms(poll_ms, default_poll_ms);
    if (!client)
        return false;
    connected = true;
    _comm_down = false;
    outage_told();
    // The host hands the link back on an answer (its probe's, or the
    // panel's own): the take waits no more, and the refresh paints the
    // panel by its own rules.
    _end_take_doubt(false);
    return true;
}

bool PanelStatusBase::refresh(ModbusClientPtr client_, std::optional<int> unit_id_, std::optional<QString> mode_,
                              std::optional<int> poll_ms)
{
    // What an open settings dialog holds through the refresh, the worker
    // session it starts sees to.
    const bool polling = refresh_values(std::move(client_), unit_id_ ? QVariant(*unit_id_) : QVariant(),
                                        mode_ ? QVariant(*mode_) : QVariant(),
                                        poll_ms ? QVariant(*poll_ms) : QVariant());
    // The host hands the link back once its probe was answered.
    if (polling)
        heard_link();
    return polling;
}

void PanelStatusBase::stop_polling()
{
    _safe_stop_timer(_polling_timer());
}

void PanelStatusBase::resume_polling()
{
    if (connected && client && !_baud_parity_dialog())
        _safe_start_timer(_polling_timer(), _poll_ms);
}

void PanelStatusBase::stop_all_timers()
{
    _safe_stop_timer(_polling_timer());
    _safe_stop_timer(_addr_timer);
    stop_extra_timers();
}

bool PanelStatusBase::is_polling() const
{
    const QTimer *t = _polling_timer();
    return t && t->isActive();
}

QString PanelStatusBase::comm_lost_fallback_text()
{
    return SL("The module does not answer.");
}

void PanelStatusBase::on_comm_error(const QString &message)
{
    _outage_ended_by_answer = false;
    // The panel changes its looks once per outage; the host hears of every
    // report and keeps its own count.
    if (!_comm_down) {
        _comm_down = true;
        connected = false;
        if (_panel_rules.stop_polling_on_outage) {
            _safe_stop_timer(_polling_timer());
            stop_extra_timers();
        }
        set_error_status(status_label, unit_id);
        on_outage_started();
    }
    Q_EMIT comm_lost(message.trimmed().isEmpty() ? comm_lost_fallback_text() : message);
}

void PanelStatusBase::report_link_failure(const QString &why)
{
    // The worker hears of the loss before anything queued behind the
    // request that declared it goes out.
    if (PanelWorkerBase *w = _worker_object())
        w->set_panel_loss(true);
    // And every other request of the link, the window's own among them,
    // from the newest one the count has heard of.
    if (client) {
        const std::shared_ptr<LinkDoor> door = client->link_door();
        const std::shared_ptr<const WireLedger> ledger = client->wire_ledger();
        if (door)
            door->close(ledger ? ledger->newest() : 0, declaring_counted_loss()
                                                            ? SL("the requests before went unanswered")
                                                            : SL("the link to it ended"));
    }
    on_comm_error(why);
}

void PanelStatusBase::on_comm_recovered()
{
    // A detached panel stays detached.
    if (!client)
        return;
    if (_recovery_already_told())
        return;
    const bool was_down = _comm_down;
    if (PanelWorkerBase *w = _worker_object())
        w->set_panel_loss(false);
    _comm_down = false;
    connected = true;
    if (was_down)
        _settings_dialog_link_back();
    if (!_panel_rules.announce_recovery) {
        if (!was_down)
            return;
        // The window still shows the outage. Where the read's data came
        // first, nothing follows: the host hears now. Otherwise the data
        // that follows tells it where the module's data ends outages.
        const bool data_came = data_shown_in_outage();
        outage_ended_untold();
        if (data_came) {
            end_outage_on_data();
            return;
        }
        // What the worker sent with this recovery reaches the panel before
        // a word passed through the worker now comes back: where that data
        // told the host nothing (a status that only paints), it hears then.
        PanelWorkerBase *w = _worker_object();
        if (!w)
            return;
        const std::shared_ptr<SessionGate> gate = _gate;
        const quint64 episode = untold_episode();
        QMetaObject::invokeMethod(
            w,
            [this, gate, episode] {
                post_to_target(gate, [this, episode] {
                    if (outage_untold() && untold_episode() == episode)
                        end_outage_on_data();
                });
            },
            Qt::QueuedConnection);
        return;
    }
    set_online_status(status_label, unit_id);
    Q_EMIT comm_ok();
}

void PanelStatusBase::end_outage_on_answer()
{
    if (!(_comm_down || outage_untold()) || !client || !client->is_connected())
        return;
    if (_comm_down) {
        if (PanelWorkerBase *w = _worker_object()) {
            _outage_ended_by_answer = true;
            QMetaObject::invokeMethod(w, [w] { w->outage_ended_by_panel(); }, Qt::QueuedConnection);
        }
        if (_panel_rules.announce_recovery)
            on_comm_recovered();
    }
    // A module whose own data ends its outages (its recovery above waits for
    // them) ends this one with the answer all the same.
    end_outage_on_data();
}

bool PanelStatusBase::end_outage_on_data()
{
    // An outage the worker's recovery ended without a word to the host ends
    // here as one still marked would: the window hears of it.
    if (!(_comm_down || outage_untold()) || !client)
        return false;
    const bool was_down = std::exchange(_comm_down, false);
    if (PanelWorkerBase *w = _worker_object())
        w->set_panel_loss(false);
    connected = true;
    outage_told();
    if (was_down)
        _settings_dialog_link_back();
    set_online_status(status_label, unit_id);
    Q_EMIT comm_ok();
    return true;
}

void PanelStatusBase::on_timing(double ms)
{
    if (_panel_rules.announce_recovery && !_online_shown && connected && !_comm_down)
        set_online_status(status_label, unit_id);
    update_timing_label(timing_label, ms);
}

// ================================================================= digital

DigitalPanelBase::DigitalPanelBase(QWidget *parent) : PanelStatusBase(parent)
{
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] { _request_poll(); });
}

void DigitalPanelBase::init_digital_connection(ModbusClientPtr client_, const QVariant &unit_id_,
                                               const QVariant &mode_, const QVariant &poll_ms, int default_poll_ms)
{
    _take_connection(std::move(client_), unit_id_, poll_ms, default_poll_ms);
    mode = mode_.toString();
}

void DigitalPanelBase::clear_digital_connection()
{
    _drop_connection();
}

bool DigitalPanelBase::apply_digital_refresh(ModbusClientPtr client_, const QVariant &unit_id_, const QVariant &mode_,
                                             const QVariant &poll_ms, int default_poll_ms)
{
    return _apply_refresh(std::move(client_), unit_id_, mode_, poll_ms, default_poll_ms);
}

void DigitalPanelBase::request_digital_poll(QObject *worker)
{
    if (connected && !_comm_down && worker)
        emit_poll();
}

void DigitalPanelBase::restart_digital_polling(QTimer *timer_, const std::function<void()> &poll_callback)
{
    _safe_stop_timer(timer_);
    _safe_start_timer(timer_, _poll_ms);
    if (poll_callback)
        poll_callback();
}

PanelStatusBase::LabelDefaults DigitalPanelBase::_label_defaults() const
{
    const PanelTheme &t = theme();
    return {t.STATUS_PADDING, t.STATUS_FONT_SIZE, 24};
}

void DigitalPanelBase::make_detail_timer(int interval_ms, const std::function<void()> &tick)
{
    _detail_timer = new QTimer(this);
    _detail_timer->setInterval(interval_ms);
    connect(_detail_timer, &QTimer::timeout, this, tick);
}

void DigitalPanelBase::start_detail_timer()
{
    if (_detail_timer)
        _safe_start_timer(_detail_timer, _detail_timer->interval());
}

bool DigitalPanelBase::details_may_resume() const
{
    return connected && client && (!_baud_parity_dialog() || _detail_rules.runs_with_settings_dialog);
}

void DigitalPanelBase::stop_polling()
{
    PanelStatusBase::stop_polling();
    _safe_stop_timer(_detail_timer);
}

void DigitalPanelBase::resume_polling()
{
    PanelStatusBase::resume_polling();
    // A details timer still running keeps its pace.
    if (_detail_timer && !_detail_timer->isActive() && details_may_resume())
        start_detail_timer();
}

void DigitalPanelBase::_pause_for_settings_dialog()
{
    if (_detail_rules.runs_with_settings_dialog)
        PanelStatusBase::stop_polling();
    else
        stop_polling();
}

void DigitalPanelBase::stop_extra_timers() { _safe_stop_timer(_detail_timer); }

void DigitalPanelBase::_poll_di_details()
{
    auto *inputs = dynamic_cast<digital_input_panel *>(this);
    if (inputs && connected && client && !_comm_down && worker_live())
        inputs->_poll_details();
}

void DigitalPanelBase::style_active_label(QLabel *label)
{
    if (!label)
        return;
    const PanelTheme &t = theme();
    label->setStyleSheet(_status_style(t.PANEL_COLOR, t.ACCENT_COLOR, t.STATUS_PADDING, t.STATUS_RADIUS,
                                       t.STATUS_BORDER_OFFLINE, t.STATUS_FONT_SIZE));
}

void DigitalPanelBase::add_binary_legend_row(QBoxLayout *layout, const LegendSizes &sizes)
{
    if (!layout)
        return;
    const PanelTheme &t = theme();
    const int font_size = sizes.font_size.value_or(t.LEGEND_FONT_SIZE);
    const int box_w = sizes.box_width.value_or(t.LEGEND_BOX_WIDTH);
    const int box_h = sizes.box_height.value_or(t.LEGEND_BOX_HEIGHT);
    const QString caption_style = SL("QLabel { color: %1; font-size: %2px; font-weight: bold; }");
    const QString box_style = SL("QLabel { background-color: %1; border: %2; border-radius: %3px; }");

    auto *row = new QHBoxLayout;
    row->setSpacing(sizes.spacing.value_or(t.LEGEND_SPACING));
    auto *off_caption = new QLabel(t.LEGEND_TEXT_OFF);
    off_caption->setStyleSheet(caption_style.arg(t.LEGEND_OFF_TEXT_COLOR, QString::number(font_size)));
    auto *off_box = new QLabel;
    off_box->setFixedSize(box_w, box_h);
    off_box->setStyleSheet(box_style.arg(t.INPUT_COLOR, t.LEGEND_BORDER_OFF, QString::number(t.LEGEND_BOX_RADIUS)));
    auto *on_caption = new QLabel(t.LEGEND_TEXT_ON);
    on_caption->setStyleSheet(caption_style.arg(t.ACCENT_COLOR, QString::number(font_size)));
    auto *on_box = new QLabel;
    on_box->setFixedSize(box_w, box_h);
    on_box->setStyleSheet(box_style.arg(t.ACCENT_COLOR, t.LEGEND_BORDER_ON, QString::number(t.LEGEND_BOX_RADIUS)));
    row->addWidget(off_caption);
    row->addWidget(off_box);
    row->addStretch();
    row->addWidget(on_caption);
    row->addWidget(on_box);
    row->addStretch(1);
    layout->addLayout(row);
}

void DigitalPanelBase::attach_client(ModbusClientPtr client_, int unit_id_, const QString &mode_, int poll_ms)
{
    init_digital_connection(std::move(client_), unit_id_, mode_, poll_ms);
    start_worker_session();
    set_online_status(status_label, unit_id);
    if (panel_link_rules().attach_and_detach_reset_timing)
        reset_timing_label(timing_label);
    _safe_start_timer(timer, _poll_ms);
}

bool DigitalPanelBase::refresh_values(ModbusClientPtr client_, const QVariant &unit_id_, const QVariant &mode_,
                                      const QVariant &poll_ms)
{
    if (!apply_digital_refresh(std::move(client_), unit_id_, mode_, poll_ms))
        return false;
    // The worker always gets the client and unit id just applied; without a
    // live worker and client nothing would poll, so the host must attach anew.
    if (!start_worker_session())
        return false;
    if (panel_link_rules().refresh_shows_online)
        set_online_status(status_label, unit_id);
    _before_refresh_restart();
    restart_digital_polling(timer, [this] { _request_poll(); });
    _after_refresh_restart();
    return true;
}

void DigitalPanelBase::close_panel(QCloseEvent *event, const std::function<void()> &close_dialogs)
{
    // How long closing waits for a worker inside a bus call.
    constexpr int CLOSE_WAIT_MS = 500;
    stop_all_timers();
    if (close_dialogs)
        close_dialogs();
    fast_shutdown(CLOSE_WAIT_MS);
    detach_client();
    PanelStatusBase::closeEvent(event);
}

void DigitalPanelBase::detach_client()
{
    stop_all_timers();
    end_worker_session();
    clear_digital_connection();
    set_offline_status(status_label);
    if (panel_link_rules().attach_and_detach_reset_timing)
        reset_timing_label(timing_label);
}

// ================================================================= analog

AnalogPanelBase::AnalogPanelBase(QWidget *parent) : PanelStatusBase(parent)
{
    poll_timer = new QTimer(this);
    connect(poll_timer, &QTimer::timeout, this, [this] { _trigger_poll(); });
}

void AnalogPanelBase::init_analog_connection(ModbusClientPtr client_, const QVariant &unit_id_,
                                             const QVariant &poll_ms, int default_poll_ms)
{
    _take_connection(std::move(client_), unit_id_, poll_ms, default_poll_ms);
    _error_count = 0;
}

void AnalogPanelBase::clear_analog_connection()
{
    _drop_connection();
}

bool AnalogPanelBase::apply_analog_refresh(ModbusClientPtr client_, const QVariant &unit_id_, const QVariant &mode_,
                                           const QVariant &poll_ms, int default_poll_ms)
{
    if (!_apply_refresh(std::move(client_), unit_id_, mode_, poll_ms, default_poll_ms))
        return false;
    _error_count = 0;
    _polling_paused = false;
    return true;
}

bool AnalogPanelBase::request_analog_poll(bool require_worker, bool paused)
{
    if (!connected || _comm_down || paused)
        return false;
    if (require_worker && !_worker_object())
        return false;
    return emit_poll();
}

PanelStatusBase::LabelDefaults AnalogPanelBase::_label_defaults() const
{
    const PanelTheme &t = theme();
    return {t.ANALOG_PADDING, t.ANALOG_FONT_SIZE, 20};
}

void AnalogPanelBase::attach_client(ModbusClientPtr client_, int unit_id_, const QString &mode_, int poll_ms)
{
    init_analog_connection(std::move(client_), unit_id_, poll_ms);
    mode = mode_;
    start_worker_session();
    set_online_status(status_label, unit_id);
    reset_timing_label(timing_label);
    _safe_start_timer(poll_timer, _poll_ms);
}

bool AnalogPanelBase::refresh_values(ModbusClientPtr client_, const QVariant &unit_id_, const QVariant &mode_,
                                     const QVariant &poll_ms)
{
    if (!apply_analog_refresh(std::move(client_), unit_id_, mode_, poll_ms))
        return false;
    if (!start_worker_session())
        return false;
    if (QTimer *t = _get_refresh_timer()) {
        _safe_stop_timer(t);
        _safe_start_timer(t, _poll_ms);
    }
    _after_refresh_restart();
    _trigger_refresh_poll();
    return true;
}

void AnalogPanelBase::detach_client()
{
    clear_analog_connection();
    stop_all_timers();
    end_worker_session();
    set_offline_status(status_label);
    reset_timing_label(timing_label);
}

} // namespace orlune
