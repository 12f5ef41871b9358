#include "panels/common/class_com_mgr.h"
#include "base/constants.h"
#include "core/message_box.h"
#include "core/register_refs.h"
#include "core/scramble.h"
#include "modbus/link_door.h"
#include "modbus/send_condition.h"
#include "panels/common/heard_client.h"
#include "panels/common/panel_common.h"
#include "panels/common/panel_helpers.h"
#include "panels/common/panel_worker_base.h"
#include "panels/common/worker_job.h"

#include <QAbstractEventDispatcher>
#include <QComboBox>
#include <QDebug>
#include <QFrame>
#include <QLabel>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QShowEvent>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace orlune {

PanelStatusBase::PanelStatusBase(QWidget *parent) : HostPanel(parent), _gate(std::make_shared<SessionGate>())
{
    _gate->target = this;
    // An outage started while the take waited: its end paints the panel
    // good, so what the attach owed goes with it (the take still waits for
    // an answer).
    connect(this, &HostPanel::comm_lost, this, [this] {
        if (_comm_down)
            _take_owes.clear();
    });
    connect(this, &HostPanel::link_view_changed, this, [this] { _take_view_changed(); });
    _addr_timer = new QTimer(this);
    _addr_timer->setInterval(1000);
    // What became of a tick's read (nothing: it stayed home), on the window
    // thread.
    const auto tick_heard = std::make_shared<std::function<void(std::optional<ModbusResult>)>>();
    const auto tick = [this, tick_heard]() {
        // While not connected the tick asks nothing (the host's refresh
        // brings the link back, and the tick with it), unless the module
        // reads on through an outage.
        const bool reads_on = _comm_read_rules.readback_reads_on;
        if (!client || !_comm_dialog || _addr_read_busy)
            return;
        // A request of the dialog's is on its way: what it hears (a Write's
        // silence) decides whether the tick rests, so the tick waits for
        // its outcome rather than queueing behind it.
        if (_comm_dialog->request_under_way())
            return;
        if (!connected && !reads_on)
            return;
        // Over an open link the panel counts lost, whoever declared the
        // loss, a read would only wait out its time-out: the tick rests
        // (see below).
        if (link_lost() && link_open()) {
            _pause_auto_addr_read();
            return;
        }
        // Every request of the panel's reaches its count as it ends, a
        // worker's (a detail poll that runs on under the dialog) once the
        // worker's step is over. Asked again with the link's turn held,
        // just before the read goes out: where the wire holds the second
        // silence in a row, the count stands at the loss whether or not its
        // word has come yet, and the read stays home (the word, on its way,
        // declares the loss).
        // The word is waited for one tick: where it has not come by the
        // next one, the count takes the loss from the wire itself, at the
        // newest request, and still nothing goes out.
        // A request of the link that went unanswered since the tick looked
        // last (a Write or a reset in the dialog, a worker's read) held the
        // window or the wire its time-out: the tick counts its second from
        // now, so the window is free in between, as after its own silence.
        // It rests one interval only, then tries at every tick until its
        // read goes out, whatever the link's other requests drew meanwhile:
        // a module that leaves a request of every poll cycle unanswered (and
        // answers the rest) would keep it resting for good, with the address
        // never read. Only the link counted lost keeps it resting (above).
        if (const std::shared_ptr<const WireLedger> ledger = link_ledger()) {
            const quint64 newest = ledger->newest();
            // Another link numbers its requests afresh.
            if (newest < _tick_seen_seq)
                _tick_seen_seq = 0;
            if (!_tick_rested && newest > _tick_seen_seq && ledger->run_now() > 0) {
                _tick_seen_seq = newest;
                _tick_rested = true;
                _addr_timer->start();
                return;
            }
            _tick_seen_seq = std::max(_tick_seen_seq, newest);
        }
        const auto still_wanted = [this] { return !(link_lost() && link_open()) && !wire_holds_loss(); };
        // The read goes out on the worker's thread as a timed read of the
        // panel's: behind the request on the wire and the step under way,
        // never ahead of a press, and held back at the link's door once the
        // loss stands. The window waits for none of it; the outcome comes
        // back to tick_heard().
        PanelWorkerBase *const w = _worker_object();
        if (!still_wanted() || !w) {
            (*tick_heard)(std::nullopt);
            return;
        }
        const int unit = unit_id;
        const quint64 session = current_session();
        const std::shared_ptr<const std::atomic_bool> stopped = _comm_dialog->tick_stopped();
        _addr_read_busy = true;
        const bool posted = post_worker_job<std::optional<ModbusResult>>(
            w, current_session(), ClickKind::Read, this,
            [unit, stopped](PanelWorkerBase &worker) -> std::optional<ModbusResult> {
                const ModbusClientPtr c = worker.client();
                // The dialog ended, or its reset went in, while the read
                // waited for its turn: the module is not to be asked.
                if (stopped->load() || !c)
                    return std::nullopt;
                ModbusResult r = c->read_holding_registers(comm_settings::REG_DEVICE_ADDRESS, 1, unit);
                // Told to the panel's count with the outcome, at its place
                // on the wire.
                HeardModbusClient::mark_told();
                return r;
            },
            [this, tick_heard, session](const std::optional<ModbusResult> &r) {
                _addr_read_busy = false;
                // Read over a link let go of since: nothing of the one held now.
                (*tick_heard)(current_session() == session ? r : std::nullopt);
            });
        if (!posted) {
            _addr_read_busy = false;
            (*tick_heard)(std::nullopt);
        }
    };
    *tick_heard = [this](std::optional<ModbusResult> sent) {
        if (sent && sent->held_back)
            sent.reset();
        const bool loss_on_wire = !sent && !link_lost() && wire_holds_loss();
        if (loss_on_wire && _tick_waited_for_word) {
            _tick_waited_for_word = false;
            const std::shared_ptr<const WireLedger> ledger = link_ledger();
            request_unanswered(SL("The module does not answer: the requests before went unanswered."),
                               ledger ? ledger->newest() : 0);
            return;
        }
        _tick_waited_for_word = loss_on_wire;
        // Nothing was sent: the count may stand at the loss now (the word,
        // on its way, declares it), or the dialog let the tick go. The next
        // tick asks again.
        if (!sent)
            return;
        _tick_rested = false;
        const ModbusResult &r = *sent;
        _tick_seen_seq = std::max(_tick_seen_seq, r.wire_seq);
        // What the tick heard goes through the panel's one count of its
        // requests: an answer ends a loss, the second time-out in a row
        // declares one, no link is one.
        if (_comm_dialog)
            _comm_dialog->heard(r);
        else
            request_heard(r);
        const bool good = r.is_ok() && !r.registers.isEmpty();
        if (_comm_dialog && (good || !_comm_read_rules.readback_keeps_last))
            _comm_dialog->set_address_value(good ? std::optional<int>(r.registers.first()) : std::nullopt);
        // A read that waited out the link's time-out took that long, and the
        // timer's second ran out meanwhile: the next tick counts its second
        // from its outcome, so the link is free in between.
        // After a first time-out the next tick tries again (it is all that
        // asks while the dialog rests the polls, so it finds the silence);
        // once the loss is declared the tick rests until a read in the
        // dialog is answered or the link comes back. Nothing the user does
        // in the dialog wakes it, and one tick is under way at a time, so a
        // silent module holds the link for one time-out at a time and for
        // two at most. A refusal, or a request that met no link, comes back
        // at once: the next tick simply tries again.
        if (link_lost() && link_open())
            _pause_auto_addr_read();
        else if (_addr_timer->isActive())
            _addr_timer->start();
    };
    connect(_addr_timer, &QTimer::timeout, this, tick);
    // The loss declared, whoever's silence declared it (a detail poll's, the
    // tick's own, a read in the dialog): the tick rests from now on, not
    // from its next second.
    connect(this, &HostPanel::comm_lost, this, [this] {
        if (_comm_dialog && link_lost() && link_open())
            _pause_auto_addr_read();
    });
}

PanelStatusBase::~PanelStatusBase()
{
    {
        std::lock_guard<std::mutex> lock(_gate->mutex);
        _gate->target = nullptr;
    }
    shutdown_worker(2000);
}

// ---------------------------------------------------------------- helpers

void PanelStatusBase::_disable_client_retries(const ModbusClientPtr &client)
{
    if (client)
        client->set_retries(0);
}

void PanelStatusBase::_safe_stop_timer(QTimer *timer)
{
    if (timer)
        timer->stop();
}

void PanelStatusBase::_safe_start_timer(QTimer *timer, const QVariant &interval_ms)
{
    if (!timer)
        return;
    // The one floor of every panel timer: a 0 ms (or negative) interval
    // would spin the GUI thread; polls never pile up anyway (emit_poll).
    timer->start(std::max(CONPAR.MIN_TIMER_MS, coerce_int(interval_ms, 0)));
}

QString PanelStatusBase::_status_style(const QString &background, const QString &color, const QString &padding,
                                       int radius, const QString &border, int font_size) const
{
    return SL("QLabel { background-color: %1; color: %2; padding: %3; border-radius: %4px; "
              "font-size: %5px; border: %6; font-weight: bold; }")
        .arg(background, color, padding, QString::number(radius), QString::number(font_size), border);
}

void PanelStatusBase::_apply_status_label(QLabel *label, const QString &text, const QString &background,
                                          const QString &color, const QString &padding, int radius,
                                          const QString &border, int font_size)
{
    if (!label)
        return;
    label->setText(text);
    label->setStyleSheet(_status_style(background, color, padding, radius, border, font_size));
}

// ---------------------------------------------------------------- title

QLabel *PanelStatusBase::make_brand_label(int point_size, bool bold)
{
    auto *brand = new QLabel(SL("Orlune I/O modules"), this);
    brand->setAlignment(Qt::AlignCenter);
    brand->setFont(QFont(base_font_family(), point_size, bold ? QFont::Bold : QFont::Normal));
    brand->setStyleSheet(SL("QLabel { color: #6b7785; letter-spacing: 1px; }"));
    return brand;
}

QLabel *PanelStatusBase::make_title_label(const QString &title, bool panel_colours)
{
    auto *label = new QLabel(title, this);
    label->setFont(QFont(base_font_family(), 18, QFont::Bold));
    label->setAlignment(Qt::AlignCenter);
    if (panel_colours) {
        const PanelTheme &t = theme();
        label->setStyleSheet(SL("QLabel { color: %1; background-color: %2; }").arg(t.TEXT_COLOR, t.PANEL_COLOR));
    }
    bind_title_label(label, title);
    return label;
}

QLabel *PanelStatusBase::add_title_header(QVBoxLayout *layout, const QString &title, const TitleHeaderLook &look)
{
    auto *header = new QVBoxLayout;
    header->setSpacing(look.spacing);
    header->addWidget(make_brand_label(look.brand_point_size, look.brand_bold));
    QLabel *label = make_title_label(title, look.title_panel_colours);
    header->addWidget(label);
    layout->addLayout(header);
    return label;
}

QVBoxLayout *PanelStatusBase::make_scrolling_page(const QString &area_style, bool vertical_bar_always,
                                                  QScrollArea **area)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    if (vertical_bar_always)
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(area_style);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
    auto *container = new QWidget;
    container->setAutoFillBackground(false);
    scroll->setWidget(container);
    auto *main = new QVBoxLayout(container);
    main->setSpacing(10);
    main->setContentsMargins(10, 10, 10, 10);
    if (area)
        *area = scroll;
    return main;
}

void PanelStatusBase::bind_title_label(QLabel *label, const QString &base_text, const TitleBinding &binding)
{
    _title_label = label;
    _title_base_text = base_text;
    if (binding.module_uid)
        _title_binding.module_uid = binding.module_uid;
    if (binding.module_key)
        _title_binding.module_key = binding.module_key;
    if (binding.order_code)
        _title_binding.order_code = binding.order_code;
    if (binding.product_url)
        _title_binding.product_url = binding.product_url;
    if (binding.datasheet_url)
        _title_binding.datasheet_url = binding.datasheet_url;
    if (label) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setTextFormat(Qt::RichText);
        label->setOpenExternalLinks(true);
        label->setTextInteractionFlags(Qt::TextBrowserInteraction | Qt::LinksAccessibleByMouse);
    }
    _set_title_text(TitleState::Offline);
}

void PanelStatusBase::set_title_online()
{
    if (defer_until_answered(SL("online title"), [this] { set_title_online(); }))
        return;
    const PanelTheme &t = theme();
    _set_title_text(TitleState::Online);
    _apply_title_style(t.TITLE_BG_ONLINE, t.TITLE_TEXT_ONLINE, t.TITLE_BORDER_ONLINE);
}

void PanelStatusBase::set_title_error()
{
    const PanelTheme &t = theme();
    _set_title_text(TitleState::Error);
    _apply_title_style(t.TITLE_BG_ERROR, t.TITLE_TEXT_ERROR, t.TITLE_BORDER_ERROR);
}

void PanelStatusBase::set_title_offline()
{
    const PanelTheme &t = theme();
    _set_title_text(TitleState::Offline);
    _apply_title_style(t.TITLE_BG_OFFLINE, t.TITLE_TEXT_OFFLINE, _get_title_offline_border());
}

QString PanelStatusBase::_title_style(const QString &background, const QString &color, const QString &padding,
                                      int radius, const QString &border, int font_size, int font_weight,
                                      const QString &letter_spacing) const
{
    return SL("QLabel { color: %1; padding: %2; background-color: %3; border-radius: %4px; border: %5; "
              "font-size: %6px; font-weight: %7; letter-spacing: %8; }")
        .arg(color, padding, background, QString::number(radius), border, QString::number(font_size),
             QString::number(font_weight), letter_spacing);
}

void PanelStatusBase::_apply_title_style(const QString &background, const QString &color, const QString &border)
{
    if (!_title_label)
        return;
    const QString padding = _get_title_padding();
    const int radius = _get_title_radius();
    const int font_size = _get_title_font_size();
    const int weight = _get_title_font_weight();
    const QString spacing = _get_title_letter_spacing();
    _title_label->setStyleSheet(_title_style(background, color, padding, radius, border, font_size, weight, spacing));
}

QString PanelStatusBase::_get_title_padding() const
{
    return _title_padding.isValid() ? _title_padding.toString() : theme().TITLE_PADDING;
}

int PanelStatusBase::_get_title_radius() const
{
    return coerce_int(_title_radius, theme().TITLE_RADIUS);
}

int PanelStatusBase::_get_title_font_size() const
{
    return coerce_int(_title_font_size, theme().TITLE_FONT_SIZE);
}

int PanelStatusBase::_get_title_font_weight() const
{
    return coerce_int(_title_font_weight, theme().TITLE_FONT_WEIGHT);
}

QString PanelStatusBase::_get_title_letter_spacing() const
{
    return _title_letter_spacing.isValid() ? _title_letter_spacing.toString() : theme().TITLE_LETTER_SPACING;
}

int PanelStatusBase::_get_title_note_font_size() const
{
    return coerce_int(_title_note_font_size, theme().TITLE_NOTE_FONT_SIZE);
}

QString PanelStatusBase::_get_title_offline_border() const
{
    return _title_border_offline.isValid() ? _title_border_offline.toString() : theme().TITLE_BORDER_OFFLINE;
}

void PanelStatusBase::set_title_look(const TitleLook &look)
{
    auto put = [](QVariant &field, const auto &value) {
        field = value ? QVariant(*value) : QVariant();
    };
    put(_title_padding, look.padding);
    put(_title_radius, look.radius);
    put(_title_font_size, look.font_size);
    put(_title_border_offline, look.border_offline);
}

std::optional<ProductDocsEntry> PanelStatusBase::_get_product_docs_info() const
{
    QVariant uid;
    if (_title_binding.module_uid)
        uid = *_title_binding.module_uid;
    else if (module_uid() >= 0)
        uid = module_uid();

    std::optional<QString> key = _title_binding.module_key;
    if (!key)
        key = _docs_key_alt;
    if (!key)
        key = _docs_key_fallback;

    auto info = get_product_docs_info(uid, key.value_or(QString()), _title_binding.order_code.value_or(QString()));
    if (!info)
        return std::nullopt;
    if (_title_binding.product_url && !_title_binding.product_url->isEmpty())
        info->product_url = *_title_binding.product_url;
    if (_title_binding.datasheet_url && !_title_binding.datasheet_url->isEmpty())
        info->datasheet_url = *_title_binding.datasheet_url;
    if (_title_binding.order_code && !_title_binding.order_code->isEmpty())
        info->order_code = *_title_binding.order_code;
    return info;
}

void PanelStatusBase::_set_title_text(std::optional<TitleState> state, const QVariant &online)
{
    if (!_title_label)
        return;
    const PanelTheme &t = theme();
    QString base = _title_base_text.trimmed();
    if (base.isEmpty())
        base = _title_label->text().trimmed();

    if (!state)
        state = (online.metaType().id() == QMetaType::Bool && online.toBool()) ? TitleState::Online
                                                                                : TitleState::Offline;
    QString title = base;
    QString link_color = t.TITLE_LINK_COLOR_OFFLINE;
    QString code_color = t.TITLE_CODE_COLOR_OFFLINE;
    if (*state == TitleState::Online) {
        const QString prefix =
            (_title_online_prefix.isValid() ? _title_online_prefix.toString() : t.TITLE_ONLINE_PREFIX).trimmed();
        title = SL("%1 %2").arg(prefix, base).trimmed();
        link_color = t.TITLE_LINK_COLOR_ONLINE;
        code_color = t.TITLE_CODE_COLOR_ONLINE;
    } else if (*state == TitleState::Error) {
        link_color = t.TITLE_LINK_COLOR_ERROR;
        code_color = t.TITLE_CODE_COLOR_ERROR;
    }
    const QString escaped_title = html_escape(title);
    const QString plain = SL("<div align=\"center\">%1</div>").arg(escaped_title);

    const auto info = _get_product_docs_info();
    if (!info) {
        _title_label->setText(plain);
        return;
    }
    const QString code = info->order_code.trimmed();
    const QString product = info->product_url.trimmed();
    const QString datasheet = info->datasheet_url.trimmed();

    QStringList pieces;
    if (!code.isEmpty()) {
        const QString code_e = html_escape(code);
        if (!product.isEmpty())
            pieces << SL("<span style=\"color:%1;\">Order code </span><a href=\"%2\" title=\"%3\" "
                         "style=\"color:%4; text-decoration:none;\"><b>%5</b></a>")
                          .arg(code_color, html_escape(product), code_e, link_color, code_e);
        else
            pieces << SL("<span style=\"color:%1;\">Order code <b>%2</b></span>").arg(code_color, code_e);
    }
    if (!datasheet.isEmpty()) {
        const QString tooltip = code.isEmpty() ? SL("Open datasheet") : SL("Datasheet of %1").arg(code);
        pieces << SL("<a href=\"%1\" title=\"%2\" style=\"color:%3; text-decoration:none;\">Datasheet</a>")
                      .arg(html_escape(datasheet), html_escape(tooltip), link_color);
    }
    if (pieces.isEmpty()) {
        _title_label->setText(plain);
        return;
    }
    const QString separator = SL("<span style=\"color:%1;\">&nbsp;&nbsp;|&nbsp;&nbsp;</span>").arg(code_color);
    _title_label->setText(SL("<div align=\"center\">%1<br/><span style=\"font-size:%2px; font-weight:600; "
                             "letter-spacing:0px;\">%3</span></div>")
                              .arg(escaped_title, QString::number(_get_title_note_font_size()),
                                   pieces.join(separator)));
}

// ---------------------------------------------------------------- worker lifecycle

QObject *PanelStatusBase::worker() const
{
    return _worker;
}

bool PanelStatusBase::worker_live() const
{
    return _worker && _worker_thread && _worker_thread->isRunning();
}

void PanelStatusBase::_note_module(const ModbusClient *taken, int unit)
{
    if (!taken)
        return;
    const QString link = taken->describe();
    // The host's refresh re-opens the link it let go of with a new client:
    // the same link and unit id still reach the same module. Anything else
    // may be another device, so what was read or typed for the earlier one
    // must not be shown, let alone written, as this one's.
    // The link is compared as well: a client made anew may take the address
    // of one let go of.
    const bool same =
        unit == _module_unit && link == _module_link && (taken == _module_client || _module_may_reopen);
    _module_client = taken;
    _module_link = link;
    _module_unit = unit;
    _module_may_reopen = false;
    // A scan lets go of the module before it takes one: that is one change,
    // and the number moved already.
    if (!same && !module_awaited())
        begin_new_module();
    module_held();
}

void PanelStatusBase::end_attachment(AttachmentEnd why)
{
    _close_attachment(why);
    if (why == AttachmentEnd::LinkRefreshed) {
        _module_may_reopen = true;
        return;
    }
    // The host let go for another reason (a scan, a failed attach, another
    // link): whatever comes next is taken as another module.
    _module_client = nullptr;
    _module_may_reopen = false;
    // Let go of already (a Disconnect before the scan): still one change.
    if (!module_awaited())
        begin_new_module();
}

bool PanelStatusBase::start_worker_session()
{
    _note_module(client.get(), unit_id);
    // A worker let go of while it still writes what was pressed (a long
    // delay batch) would hold this session's polls behind the batch, the
    // panel showing what nobody read meanwhile: a fresh one polls at once,
    // and each of the batch's writes takes the link's turn beside it.
    const bool busy_let_go = _worker && _worker->stopped() && _worker->pressed_writes_pending() > 0;
    if (!worker_live() || busy_let_go) {
        // A worker left stuck in a bus call (or stopped by a close) is
        // replaced: what was owed to it will not come.
        if (_worker || _worker_thread)
            _close_attachment(AttachmentEnd::NewSession);
        shutdown_worker(0);
        PanelWorkerBase *w = create_worker();
        if (!w)
            return false;
        _poll_in_flight = std::make_shared<std::atomic_bool>(false);
        w->set_in_flight_flag(_poll_in_flight);
        auto *t = new QThread;  // never parented: a running thread must not die with its owner
        t->setObjectName(SL("panel-worker"));
        w->moveToThread(t);
        connect(this, &PanelStatusBase::_sig_poll, w, &PanelWorkerBase::poll, Qt::QueuedConnection);
        connect_result(w, &PanelWorkerBase::comm_error,
                       [this](const QString &m, CommFailureKind kind, FailedRequest request) {
                           // Set for the comm_lost that on_comm_error sends: the
                           // host reads them while it serves that signal.
                           const QScopedValueRollback<CommFailureKind> told(_comm_failure_kind, kind);
                           const QScopedValueRollback<FailedRequest> answered(_failed_request, request);
                           on_comm_error(m);
                       });
        connect_result(w, &PanelWorkerBase::comm_recovered, [this]() { on_comm_recovered(); });
        connect_result(w, &PanelWorkerBase::timing_ready, [this](double ms) {
            // A poll step the module answered in full breaks a run of
            // silences (every answer of the worker's does, see
            // worker_client(); a count that only good data ends hears it
            // here).
            count_answer();
            on_timing(ms);
        });
        connect_write_result(w, &PanelWorkerBase::write_sent,
                             [this](int op, bool out) { _status_writes_sent.heard(op, out); });
        connect_write_result(w, &PanelWorkerBase::write_done,
                             [this](int op, bool ok, const QString &m) { on_write_done(op, ok, m); });
        connect_result(w, &PanelWorkerBase::read_refused,
                       [this](int block, const QString &m, CommFailureKind kind, const QString &read) {
                           on_read_refused(block, m, kind, read);
                       });
        connect_result(w, &PanelWorkerBase::read_refusal_ended, [this](int, const QString &m) {
            // Only a text named in this session is the host's to drop; it
            // may be named again should the block be refused again.
            if (_named_refusals.removeIf([&m](const NamedRefusal &n) { return n.message == m; }) == 0)
                return;
            QMetaObject::invokeMethod(
                this, [this, m] { Q_EMIT read_refusal_ended(m); }, Qt::QueuedConnection);
        });
        connect_worker(w);
        _worker = w;
        _worker_thread = t;
        t->start();
    }
    // A write's answer belongs to the module it was sent to: a session on
    // another client or unit id starts a new attachment.
    if (client.get() != _attached_client || unit_id != _attached_unit) {
        _close_attachment(AttachmentEnd::NewSession);
        _attached_client = client.get();
        _attached_unit = unit_id;
    }
    const quint64 session = ++_session_counter;
    _gate->session.store(session);
    _named_refusals.clear();
    if (_comm_dialog) {
        // The host's reconnect hands the link back (a soft detach, then this
        // attach) under the open settings dialog: the polls the dialog holds
        // keep resting, the attach's first one too, and once the attach has
        // run its course the address tick reads again.
        if (settings_dialog_rests_polls())
            _refresh_rests_polls = true;
        QTimer::singleShot(0, this, [this] {
            _refresh_rests_polls = false;
            if (connected)
                _settings_dialog_link_back();
        });
    }
    _watch_link_closure(session);
    PanelWorkerBase *w = _worker;
    ModbusClientPtr c = worker_client();
    const int unit = unit_id;
    // A poll of the session before may still be queued or running; its
    // result is thrown away at the gate, so it must not hold back the first
    // poll of this session. The new session gets a flag of its own, handed
    // over in the worker's thread together with the new client.
    auto in_flight = std::make_shared<std::atomic_bool>(false);
    _poll_in_flight = in_flight;
    // Where the count is of the panel's requests, the worker sends no poll
    // once the wire holds the silences that declare the loss.
    const int wire_loss = count_follows_every_request() ? SILENCES_TO_LOSS : 0;
    // Taken while a loss stands: the take's first silence confirms it.
    // Taken after an unanswered request, the take's first silence is the
    // second in a row: the loss as well.
    const bool take_lost = take_follows_silence();
    QMetaObject::invokeMethod(
        w,
        [w, c, unit, session, in_flight, wire_loss, take_lost] {
            w->set_in_flight_flag(in_flight);
            w->set_wire_loss_silences(wire_loss);
            w->set_take_lost(take_lost);
            w->configure(c, unit, session);
        },
        Qt::QueuedConnection);
    return c && c->is_connected();
}

ModbusClientPtr PanelStatusBase::worker_client()
{
    if (!client)
        return nullptr;
    if (const auto held = _heard_client.lock(); held && held->inner() == client && _heard_worker == _worker)
        return held;
    // The answer comes in the worker's thread; the gate brings it here, and
    // only while the panel still hands its worker this very client.
    const std::shared_ptr<SessionGate> gate = _gate;
    const quint64 serial = ++_heard_serial;
    const bool tell_silences = count_follows_every_request();
    const auto on_answer = [this, gate, serial] {
        post_to_target(gate, [this, serial] {
            if (_heard_serial != serial || !client)
                return;
            // Whatever the module's count makes of it, it is an answer: a
            // take that waited for one looks good now.
            take_answer_heard();
            worker_answer_heard();
        });
    };
    const auto on_silence = [this, gate, serial, tell_silences](const ModbusResult &r) {
        // A time-out is a silence the count weighs; a link that failed is
        // told by the link's closure and by the poll that met it. Only a
        // request numbered on the wire can be told twice without counting
        // twice (the count places it there): over a link that keeps no
        // order, the worker's own reports stay the only word.
        if (!tell_silences || !r.is_timeout() || r.wire_seq == 0)
            return;
        const QString why = r.describe();
        const quint64 seq = r.wire_seq;
        HeardModbusClient::note_untold(seq);
        const auto tell = [this, gate, serial, why, seq] {
            // The step told of it itself (a read's own words, a write's
            // outcome, the poll's failure), or a later silence of the same
            // step stands for it: nothing to add.
            if (!HeardModbusClient::take_untold(seq))
                return;
            post_to_target(gate, [this, serial, why, seq] {
                if (_heard_serial == serial && client)
                    worker_silence_heard(why, seq);
            });
        };
        // Judged once the worker's step that made it has ended, so whatever
        // the step itself says of this request reaches the panel first, and
        // the silence only adds what nobody told (a detail poll's).
        // Meanwhile no detail poll goes out: the worker reads the wire
        // itself (PanelWorkerBase::loss_stands).
        if (QAbstractEventDispatcher *here = QAbstractEventDispatcher::instance())
            QMetaObject::invokeMethod(here, tell, Qt::QueuedConnection);
        else
            tell();
    };
    // The door of every request the worker makes: once the panel's count
    // stands at the loss, only what was asked for goes out. The test runs
    // in the worker's thread, the only one that uses this client.
    PanelWorkerBase *w = _worker;
    HeardModbusClient::HoldsBack holds_back;
    HeardModbusClient::HeldHeard on_held;
    if (tell_silences && w) {
        holds_back = [w] { return w->holds_back_unasked(); };
        const std::weak_ptr<const WireLedger> ledger = client->wire_ledger();
        // Held back where the wire holds the loss before its word reached
        // the panel: the count is told now, at the newest request.
        on_held = [this, gate, serial, ledger, w] {
            const auto held = ledger.lock();
            const quint64 seq = held ? held->newest() : 0;
            if (seq == 0)
                return;
            // Held back because the loss stands for the worker (the door
            // closed, the silences in a row its attachment has seen on the
            // wire), not only for a condition of its own step: asked here,
            // in the worker's thread, as it was held.
            const bool at_loss = w->loss_stands();
            const auto tell = [this, gate, serial, seq, at_loss] {
                post_to_target(gate, [this, serial, seq, at_loss] {
                    if (_heard_serial != serial || !client || link_lost())
                        return;
                    const QString why = SL("The module does not answer: the requests before went unanswered.");
                    worker_silence_heard(why, seq);
                    // The count started afresh after what the worker saw
                    // (at a word of the link that was no answer: the looks
                    // of an attach) and does not reach the loss: a request
                    // held back at it is the loss all the same, told now,
                    // never left unseen with nothing going out again.
                    if (at_loss && !link_lost())
                        declare_counted_loss(why);
                });
            };
            // After the worker's step, as a silence is: whatever the step
            // says of the requests that made the loss comes first.
            if (QAbstractEventDispatcher *here = QAbstractEventDispatcher::instance())
                QMetaObject::invokeMethod(here, tell, Qt::QueuedConnection);
            else
                tell();
        };
    }
    HeardModbusClient::Asked asked;
    if (w)
        asked = [w] { return w->slot_asked(); };
    auto heard = std::make_shared<HeardModbusClient>(client, on_answer, on_silence, holds_back, on_held, asked);
    if (w)
        heard->set_let_go([w] { return w->stopped(); });
    _heard_client = heard;
    _heard_worker = w;
    return heard;
}

void PanelStatusBase::worker_silence_heard(const QString &why, quint64 wire_seq)
{
    // Judged at its place on the wire: a loss the worker's own words
    // declared already stands, and a silence answered since counts nothing.
    const WireLedger::HearingReport heard_late;
    request_unanswered(why, wire_seq);
}

void PanelStatusBase::_watch_link_closure(quint64 session)
{
    _closure_watch.reset();
    if (!client)
        return;
    // The notice comes in the client's I/O thread; the gate brings it to
    // this one, and drops it once the panel is gone or has let go of the
    // attachment it was watched for.
    const std::shared_ptr<SessionGate> gate = _gate;
    const ModbusClient *watched = client.get();
    _closure_watch = client->on_link_closed([this, gate, session, watched](const QString &why) {
        post_to_target(gate, [this, gate, session, watched, why] {
            if (session >= gate->attachment.load())
                _on_link_closed(watched, why);
        });
    });
}

void PanelStatusBase::_on_link_closed(const ModbusClient *closed, const QString &why)
{
    if (!client || client.get() != closed || _comm_down)
        return;
    report_link_failure(why);
}

bool PanelStatusBase::holds_live_worker() const
{
    return client && client->is_connected() && worker_live();
}

void PanelStatusBase::on_read_refused(int block, const QString &message, CommFailureKind kind, const QString &read)
{
    Q_UNUSED(block);
    tell_read_refused(message, kind, read);
}

void PanelStatusBase::tell_read_refused(const QString &message, CommFailureKind kind, const QString &read)
{
    if (message.isEmpty())
        return;
    if (std::any_of(_named_refusals.cbegin(), _named_refusals.cend(),
                    [&message](const NamedRefusal &n) { return n.message == message; }))
        return;
    // The newer answer to a read stands for it alone, whatever its reason
    // says: a short answer after an exception reply is what the module does
    // now, and an answer under another transaction names a new number each
    // time. A read without a name stands for itself.
    const QString of_read = read.isEmpty() ? message : read;
    for (qsizetype i = 0; i < _named_refusals.size();) {
        if (_named_refusals.at(i).read != of_read) {
            ++i;
            continue;
        }
        const QString older = _named_refusals.takeAt(i).message;
        QMetaObject::invokeMethod(
            this, [this, older] { Q_EMIT read_refusal_ended(older); }, Qt::QueuedConnection);
    }
    _named_refusals.append({message, of_read});
    qWarning().noquote() << message;
    // Queued: a read the panel makes itself inside attach_client() ends
    // before the host has hooked the panel's signals.
    QMetaObject::invokeMethod(
        this, [this, message, kind, of_read] { Q_EMIT read_refused(message, kind, of_read); }, Qt::QueuedConnection);
}

void PanelStatusBase::_close_attachment(AttachmentEnd why)
{
    const quint64 closed = ++_session_counter;
    _gate->session.store(closed);
    _gate->attachment.store(closed);
    on_writes_gone(why);
    Q_EMIT attachment_closed();
}

void PanelStatusBase::stop_worker_requests()
{
    if (PanelWorkerBase *w = _worker)
        w->request_stop();
}

void PanelStatusBase::end_worker_session()
{
    _close_attachment();
    _closure_watch.reset();
    if (PanelWorkerBase *w = _worker) {
        // Set here, not queued: a poll or read already running stops after
        // its current request, so a scan or a new attach rarely waits long
        // for the link (a write batch that has begun still runs to its end,
        // so the module never keeps half of it). The queued configure lets go
        // of the client.
        w->request_stop();
        const int unit = unit_id;
        QMetaObject::invokeMethod(w, [w, unit] { w->configure(nullptr, unit, 0); }, Qt::QueuedConnection);
    }
}

bool PanelStatusBase::shutdown_worker(int wait_ms)
{
    if (!_worker && !_worker_thread)
        return true;
    _close_attachment();
    _poll_in_flight.reset();
    return let_go_of_worker(this, _worker, _worker_thread, wait_ms, [](PanelWorkerBase &w) { w.request_stop(); });
}

void PanelStatusBase::after_queued_requests(std::function<void()> then)
{
    PanelWorkerBase *w = _worker;
    if (!w)
        return;
    // The worker takes its queued slots in order, and what each sent is
    // posted to the panel before this is.
    QMetaObject::invokeMethod(
        w, [gate = _gate, then = std::move(then)]() mutable { post_to_target(gate, std::move(then)); },
        Qt::QueuedConnection);
}

bool PanelStatusBase::emit_poll()
{
    if (!_worker || _refresh_rests_polls || !claim_in_flight(_poll_in_flight))
        return false;
    Q_EMIT _sig_poll();
    return true;
}

bool PanelStatusBase::fast_shutdown(int wait_ms)
{
    stop_all_timers();
    end_worker_session();
    return shutdown_worker(wait_ms);
}

void PanelStatusBase::forget_client()
{
    stop_all_timers();
    end_worker_session();
    client.reset();
    connected = false;
}

void PanelStatusBase::on_write_done(int operation, bool ok, const QString &message)
{
    // Titled by what of the write went out, as its requests tell it, never
    // by its words.
    const WriteWentOut went_out = _status_writes_sent.take(operation);
    // A failure without a message was told already (link supervision).
    if (!ok && !message.isEmpty())
        message_box::warning(this, write_outcome_title(went_out), message);
}

// ---------------------------------------------------------------- the take's gate

void PanelStatusBase::_judge_take(bool held_again)
{
    // What an earlier take owed belongs to it.
    _take_owes.clear();
    _take = judge_take(client.get());
    _take_follows_silence = _take.in_doubt();
    // Taking the link is no answer, also over a link whose last request was
    // answered: the module may have gone silent since. Until a request
    // after the take is answered the panel claims nothing (no online look,
    // no live value, no comm_ok); a module that answers shows it a moment
    // later.
    if (!_take.in_doubt() && client)
        _take.doubt = TakeDoubt::Waiting;
    if (!_take.in_doubt())
        return;
    show_take_waiting_look(_take.doubt == TakeDoubt::Lost, held_again);
}

void PanelStatusBase::show_take_waiting_look(bool lost, bool held_again)
{
    show_take_doubt_look(lost);
    if (held_again)
        show_values_held();
    else
        show_values_unknown();
}

void PanelStatusBase::showEvent(QShowEvent *event)
{
    // Shown by the host on its way to a take (a choice, a Scan, a panel
    // chosen again): whatever an earlier take left on it is no word of the
    // module's now. A panel that holds its link (a window restored, a
    // panel shown again over its own outage) keeps what it shows.
    if (!event->spontaneous() && !client) {
        const HostServices *host = host_services();
        const HostServices::LinkView view = host ? host->link_view() : HostServices::LinkView{};
        show_take_waiting_look(view.counts_lost || view.reopening);
    }
    HostPanel::showEvent(event);
}

bool PanelStatusBase::take_good()
{
    return _check_take_answered(false);
}

void PanelStatusBase::after_loss_answered(const QString &key, std::function<void()> reads)
{
    const quint64 session = current_session();
    auto in_session = [this, session, reads = std::move(reads)] {
        if (session == current_session())
            reads();
    };
    // Also taken after an unanswered request: the take's first silence is
    // the second in a row, and nothing it queued goes out after it.
    if (!take_follows_silence() || !defer_until_answered(key, in_session))
        in_session();
}

bool PanelStatusBase::defer_until_answered(const QString &key, std::function<void()> look)
{
    if (take_good())
        return false;
    _take_owes.removeIf([&key](const OwedLook &owed) { return owed.key == key; });
    _take_owes.append({key, std::move(look)});
    return true;
}

void PanelStatusBase::tell_take_good()
{
    if (!defer_until_answered(SL("comm_ok"), [this] { Q_EMIT comm_ok(); }))
        Q_EMIT comm_ok();
}

bool PanelStatusBase::_check_take_answered(bool heard_one)
{
    if (!_take.in_doubt())
        return true;
    if (!take_answered(_take, heard_one))
        return false;
    _end_take_doubt(true);
    return true;
}

void PanelStatusBase::_end_take_doubt(bool show_owed)
{
    _take = Take{};
    const QList<OwedLook> owed = std::exchange(_take_owes, {});
    if (!show_owed)
        return;
    const QPointer<PanelStatusBase> alive(this);
    for (const OwedLook &look : owed) {
        // An owed look (the host hearing comm_ok) may have taken the panel
        // down or away meanwhile.
        if (!alive || _comm_down || !client)
            return;
        look.show();
    }
}

void PanelStatusBase::host_heard_answer()
{
    take_answer_heard();
}

void PanelStatusBase::count_answer()
{
    HostPanel::count_answer();
    take_answer_heard();
}

void PanelStatusBase::count_silence(const QString &why, quint64 wire_seq)
{
    if (take_follows_silence() && !_comm_down) {
        const std::shared_ptr<const WireLedger> ledger = _take.ledger.lock();
        if (ledger && ledger->run_now(_take.floor) >= 1) {
            declare_counted_loss(why);
            return;
        }
    }
    HostPanel::count_silence(why, wire_seq);
}

void PanelStatusBase::show_take_doubt_look(bool lost)
{
    if (lost)
        set_error_status(status_label, unit_id);
    else
        set_offline_status(status_label);
}

void PanelStatusBase::_take_view_changed()
{
    if (_check_take_answered(false) || _take.doubt != TakeDoubt::Waiting || _comm_down)
        return;
    const HostServices *host = host_services();
    const HostServices::LinkView view = host ? host->link_view() : HostServices::LinkView{};
    if (!view.counts_lost && !view.reopening)
        return;
    _take.doubt = TakeDoubt::Lost;
    _take_follows_silence = true;
    show_take_doubt_look(true);
}

// ---------------------------------------------------------------- settings dialog

namespace {

// What the dialog's line says of a settings read that came back without the
// block, in the words of the other refused reads: "Reading HR 40101-40103
// was refused: ..." / "Reading HR 40101-40107 failed: The device answered
// 3 of 7 registers" / "The module's answer to the read of HR 40101-40103 is
// not valid: ..." for an answer that cannot be used (corrupt, foreign, of
// another size): the module answered, so no read "failed".
QString settings_read_text(const ModbusResult &r, const QString &block)
{
    if (r.is_exception())
        return SL("Reading %1 was refused: %2").arg(block, r.describe());
    if (!r.is_short_reply() && comm_failure_kind(r) == CommFailureKind::InvalidAnswer)
        return PanelWorkerBase::read_failure_text(r, block);
    return SL("Reading %1 failed: %2").arg(block, r.describe());
}

} // namespace

int PanelStatusBase::comm_config_register_count() const
{
    return comm_settings::registers_to_read(module_uid() >= 0 ? std::optional<int>(module_uid()) : std::nullopt);
}

PanelStatusBase::NoLinkBox PanelStatusBase::settings_no_link_box() const
{
    if (!_settings_no_link.title.isEmpty() || !_settings_no_link.text.isEmpty())
        return _settings_no_link;
    const LinkWords words = link_words_for(LinkState::NoLink, this);
    return {words.title, words.text};
}

void PanelStatusBase::_warn_settings_unreachable()
{
    const LinkState state = link_state();
    // A take of the host's hands the panel its link next: no box inside it.
    if (state == LinkState::Taking)
        return;
    // A module with a box of its own for "no link" keeps it; every other
    // state of the link is told in the shared words.
    if ((state == LinkState::NoLink || (state == LinkState::Good && !client)) &&
        (!_settings_no_link.title.isEmpty() || !_settings_no_link.text.isEmpty())) {
        message_box::warning(this, _settings_no_link.title, _settings_no_link.text);
        return;
    }
    const LinkWords words = refusal_words(_comm_dialog ? static_cast<QWidget *>(_comm_dialog.data()) : this);
    message_box::warning(_comm_dialog ? static_cast<QWidget *>(_comm_dialog.data()) : this, words.title, words.text);
}

BaudParityDialog *PanelStatusBase::_show_baud_parity_dialog()
{
    if (!client || (!connected && !_comm_read_rules.opens_offline)) {
        _warn_settings_unreachable();
        return nullptr;
    }
    if (_comm_dialog)
        return _comm_dialog;
    _pause_for_settings_dialog();
    auto *dlg = new BaudParityDialog(
        this, comm_settings::baud_values(), comm_settings::parity_modes(), [this] { _read_comm_config(); },
        // The dialog writes the settings with its own buttons; no panel
        // hands it a write callback.
        {},
        _current_baud_index, _current_parity_index, [this] { _start_auto_addr_read(); },
        [this] { _stop_auto_addr_read(); }, module_uid() >= 0 ? std::optional<int>(module_uid()) : std::nullopt,
        host_services(), unit_id);
    _comm_dialog = dlg;
    dlg->set_unit_source([this] { return unit_id; });
    // The dialog's requests are presses of this panel's, on its worker's
    // thread. Their outcome goes to the dialog while it is this panel's;
    // once it has ended, what they heard still reaches the panel's one count
    // of its requests. A request the worker never took (the worker let go
    // of before its turn) comes back as not sent, so nothing waits for it.
    dlg->set_job_poster([this, dlg](ClickKind kind, bool asked, BaudParityDialog::Job job,
                                    BaudParityDialog::JobDone done) {
        PanelWorkerBase *const w = _worker_object();
        if (!w || !client)
            return false;
        QPointer<PanelStatusBase> panel(this);
        QPointer<BaudParityDialog> to(dlg);
        const quint64 session = current_session();
        const auto deliver = [panel, to, kind, done, session](const QVector<ModbusResult> &results) {
            if (!panel)
                return;
            // A read over a link the panel has let go of since tells nothing
            // of the one it holds now (the dialog reads the module it stands
            // for now itself): it ends with nothing shown.
            if (kind == ClickKind::Read && panel->current_session() != session) {
                if (to && panel->_comm_dialog == to)
                    done({});
                return;
            }
            if (to && panel->_comm_dialog == to) {
                done(results);
                return;
            }
            for (const ModbusResult &r : results) {
                if (kind == ClickKind::Write)
                    panel->closed_dialog_write_heard(r.is_answer(), r.describe());
                else
                    panel->request_heard(r);
            }
        };
        struct Untaken {
            std::function<void()> tell;
            std::atomic_bool ran{false};
            ~Untaken()
            {
                if (!ran.load() && tell)
                    tell();
            }
        };
        auto untaken = std::make_shared<Untaken>();
        untaken->tell = [deliver] {
            if (QCoreApplication *app = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    app,
                    [deliver] {
                        ModbusResult r;
                        r.kind = ModbusResultKind::InvalidRequest;
                        r.held_back = true;
                        r.message = SL("The panel let go of the link before the request went out.");
                        deliver({r});
                    },
                    Qt::QueuedConnection);
        };
        bool posted = false;
        const auto post = [&] {
            posted = post_worker_job<QVector<ModbusResult>>(
                w, current_session(), kind, this,
                [untaken, job = std::move(job)](PanelWorkerBase &worker) {
                    untaken->ran.store(true);
                    return job(worker);
                },
                deliver);
        };
        if (asked)
            send_asked(w, post);
        else
            post();
        if (!posted)
            untaken->ran.store(true);
        return posted;
    });
    // Offline the Read sends nothing, as the settings button opens nothing
    // then; the energy meter's dialog, open with a client alone, reads on.
    dlg->set_read_gate([this] { return client && (connected || _comm_read_rules.opens_offline); });
    dlg->set_read_goes_out_while_lost(_comm_read_rules.opens_offline);
    // Once the panel stands for another module the dialog reads it as on
    // opening, when the panel holds that module's link by then.
    dlg->set_module_change_read([this] {
        if (!client || _module_client != client.get() || (!connected && !_comm_read_rules.opens_offline))
            return false;
        if (!_addr_timer->isActive() && !_addr_tick_paused)
            _start_auto_addr_read();
        // Told while the panel takes the module, before its worker is
        // handed the new link: the read goes to the worker behind that.
        QTimer::singleShot(0, this, [this] { _read_comm_config(); });
        return true;
    });
    connect(dlg, &QDialog::finished, this, [this, dlg] {
        if (_comm_dialog == dlg)
            _comm_dialog = nullptr;
        _stop_auto_addr_read();
        // Closed in an outage, the polls stay stopped: the host's refresh
        // brings them back with the link.
        if (connected && client)
            _resume_after_settings_dialog();
        dlg->deleteLater();
    });
    QTimer::singleShot(0, dlg, [this] { _read_comm_config(); });
    dlg->open();
    return dlg;
}

void PanelStatusBase::_read_comm_config()
{
    BaudParityDialog *dlg = _comm_dialog;
    if (!dlg)
        return;
    // Offline the Read sends nothing, as the settings button opens nothing
    // then; the energy meter's dialog, open with a client alone, reads on.
    if (!client || (!connected && !_comm_read_rules.opens_offline)) {
        // The same box as the settings button's: one warning for one cause.
        if (_comm_read_rules.not_connected_box)
            _warn_settings_unreachable();
        return;
    }
    const int count = comm_config_register_count();
    const int unit = unit_id;
    // On the worker's thread, as a press where the Read button asked for it
    // (it goes out over a link counted lost), else (the dialog's opening,
    // another module) as a read nobody pressed.
    const bool asked = AskedRequest::here();
    // What the read brought, shown where the dialog is still this panel's.
    const auto shown = [this, count](BaudParityDialog *d, const ModbusResult &r) {
        if (!_comm_dialog || _comm_dialog != d)
            return;
        // An answer shows the link is there; no link starts the panel's outage
        // (which may take the dialog with it).
        d->heard(r);
        if (!_comm_dialog)
            return;
        // "HR 40101-40107", as the module's data sheet names the block.
        const QString block = SL("HR %1-%2")
                                  .arg(hr_ref(comm_settings::REG_DEVICE_ADDRESS))
                                  .arg(hr_ref(comm_settings::REG_DEVICE_ADDRESS + count - 1));
        // A refused read is the module's answer: the dialog's line names it, and
        // a box too where the module asks for one. A silent module or a dropped
        // link is told on the line alone; a box on every press of Read would
        // only repeat it.
        if (r.is_exception()) {
            d->tell_read_failed(settings_read_text(r, block));
            _comm_read_failed(_comm_read_rules.error_reply_box, r.describe());
            return;
        }
        // A reply that ends early is no success on the link, but the words that
        // came are the module's.
        const bool short_reply = r.is_short_reply();
        const auto &w = r.registers;
        const bool too_short = w.size() < 3 || (w.size() < count && !_comm_read_rules.short_reply_defaults);
        if ((!r.is_ok() && !short_reply) || too_short) {
            // Polling rests while the dialog is open, so only the dialog learns
            // that nothing answers: it says so, and how to get the link back.
            if (r.is_timeout() || r.is_link_failure())
                d->tell_unanswered(r);
            else
                d->tell_read_failed(settings_read_text(r, block));
            _comm_read_failed(false, QString());
            return;
        }
        d->set_address_value(w[0]);
        _resume_auto_addr_read();
        // What the module reports is shown in the dialog only: the panel's kept
        // indexes stay as they were (no dialog preselects them, a rate nobody
        // read being no choice to write).
        d->set_serial_values(int(w[1]), int(w[2]));
        // A word the module did not send is not known: a module without it
        // works with 0, 10, 0, 0, but this one may hold anything there, and a
        // write must not send it back as read.
        const auto word = [&w](int i) { return i < w.size() ? std::optional<int>(w[i]) : std::nullopt; };
        if (count >= 7)
            d->set_extra_values(word(3), word(4), word(5), word(6));
        else if (count >= 5)
            d->set_extra_values(word(3), word(4));
        // What came is shown; the line says that the rest did not.
        if (short_reply)
            d->tell_read_failed(settings_read_text(r, block));
    };
    dlg->begin_request(SL("Reading the settings…"));
    QPointer<BaudParityDialog> to(dlg);
    const bool posted = dlg->post_job(
        ClickKind::Read, asked,
        [count, unit](PanelWorkerBase &w) {
            QVector<ModbusResult> results;
            const ModbusClientPtr c = w.client();
            results << (c ? c->read_holding_registers(comm_settings::REG_DEVICE_ADDRESS, count, unit)
                          : ModbusResult::link_failure(SL("Not connected.")));
            // Told to the panel's count with the outcome, at its place on
            // the wire.
            HeardModbusClient::mark_told();
            return results;
        },
        [to, shown](const QVector<ModbusResult> &results) {
            if (!to)
                return;
            to->end_request();
            if (!results.isEmpty())
                shown(to, results.first());
            if (to)
                Q_EMIT to->request_ended();
        });
    if (posted)
        return;
    dlg->end_request();
    // No worker to carry it: nothing goes out, as without a link.
    if (_comm_read_rules.not_connected_box)
        _warn_settings_unreachable();
}

void PanelStatusBase::_comm_read_failed(bool box, const QString &reason)
{
    if (box)
        message_box::warning(this, SL("Read failed"),
                             SL("Reading the communication settings of unit %1 failed: %2")
                                 .arg(QString::number(unit_id), reason));
    if (_comm_dialog && _comm_read_rules.failure_clears_address)
        _comm_dialog->set_address_value(std::nullopt);
}

void PanelStatusBase::_resume_after_settings_dialog()
{
    resume_polling();
}

void PanelStatusBase::_start_auto_addr_read()
{
    _addr_tick_paused = false;
    _addr_read_busy = false;
    // A dialog opened afresh rests after a new silence as any tick does.
    _tick_rested = false;
    if (client)
        _addr_timer->start(1000);
}

void PanelStatusBase::_stop_auto_addr_read()
{
    _addr_tick_paused = false;
    // A read handed to the worker meanwhile tells its outcome as it comes;
    // the next dialog's tick does not wait for it.
    _addr_read_busy = false;
    _addr_timer->stop();
}

void PanelStatusBase::_pause_auto_addr_read()
{
    if (!_addr_timer->isActive())
        return;
    _addr_timer->stop();
    _addr_tick_paused = true;
}

void PanelStatusBase::_resume_auto_addr_read()
{
    if (!_addr_tick_paused)
        return;
    _addr_tick_paused = false;
    if (_comm_dialog && client)
        _addr_timer->start(1000);
}

void PanelStatusBase::_settings_dialog_link_back()
{
    if (!_comm_dialog || !client)
        return;
    // The link is back under the open dialog: a resting tick, or one a
    // detach stopped, reads again, and its first answer fills the address
    // and ends the words about the lost link.
    _addr_tick_paused = false;
    if (!_addr_timer->isActive())
        _addr_timer->start(1000);
    // What the refresh started the dialog still holds.
    if (settings_dialog_rests_polls())
        _pause_for_settings_dialog();
}

} // namespace orlune
