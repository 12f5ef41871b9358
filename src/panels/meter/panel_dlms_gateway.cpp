#include "panels/meter/panel_dlms_gateway.h"

#include "modbus/link_door.h"
#include "modbus/send_condition.h"

#include "base/constants.h"
#include "core/register_refs.h"
#include "core/scramble.h"
#include "panels/common/class_com_mgr.h"
#include "panels/common/panel_worker_base.h"
#include "panels/common/worker_job.h"
#include "panels/common/scroll_hint_overlay.h"
#include "base/theme.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace orlune {

namespace {

// Markers of a problem with a value rather than with the link; a message
// with the override text always counts as a link failure.
const QStringList &non_fatal_parse_markers()
{
    static const QStringList markers{SL("parse"), SL("decode"), SL("format"), SL("unexpected value"),
                                     SL("value out of range"), SL("could not convert value"),
                                     SL("invalid date"), SL("bad value")};
    return markers;
}
QString override_text() { return SL("no response"); }

} // namespace

// ================================================================= models

QString DlmsGatewayPanel::KT410M_MODEL_KEY() { return SL("kt410m"); }
QString DlmsGatewayPanel::DEFAULT_MODEL_KEY() { return SL("default"); }

QStringList DlmsGatewayPanel::MODEL_ORDER()
{
    return {KT410M_MODEL_KEY(), DEFAULT_MODEL_KEY()};
}

const QHash<QString, DlmsGatewayPanel::ModelInfo> &DlmsGatewayPanel::MODEL_INFO()
{
    static const QHash<QString, ModelInfo> info{
        {KT410M_MODEL_KEY(), {SL("KT410M"), WorkerKind::Kt410m}},
        {DEFAULT_MODEL_KEY(), {SL("Generic"), WorkerKind::Default}},
    };
    return info;
}

std::optional<QString> DlmsGatewayPanel::_model_key_from_version(const QString &version_str)
{
    QChar last;
    for (QChar c : version_str)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            last = c;
    if (last == QLatin1Char('1') || last == QLatin1Char('2'))
        return KT410M_MODEL_KEY();
    if (last == QLatin1Char('3'))
        return DEFAULT_MODEL_KEY();
    return std::nullopt;
}

QString DlmsGatewayPanel::value_placeholder() { return SL("--"); }

bool DlmsGatewayPanel::is_non_fatal_message(const QString &msg)
{
    const QString low = msg.toLower();
    bool hit = false;
    for (const QString &m : non_fatal_parse_markers())
        if (low.contains(m)) {
            hit = true;
            break;
        }
    return hit && !low.contains(override_text());
}

// ================================================================= construction

DlmsGatewayPanel::DlmsGatewayPanel(QWidget *parent, const QString &model_key, GatewayTraits traits)
    : PanelStatusBase(parent), _traits(std::move(traits))
{
    _model_key = MODEL_INFO().contains(model_key) ? model_key : DEFAULT_MODEL_KEY();
    _worker_class = MODEL_INFO().value(_model_key).worker_class;
    _poll_ms = 1000;
    _current_baud_index = 7;  // 9600
    // Both gateway generations: a failed settings read or address read-back
    // empties the address field, a refusal raises no box (the dialog's line
    // names it), and Read without a client does nothing at all (the
    // settings button already warns when there is no link). The dialog
    // opens with a client alone, its address tick tries again at every
    // second through an outage (after a time-out too, until the link is
    // declared lost), and the host's refresh restarts the polls also under
    // the open dialog.
    set_comm_read_rules({.not_connected_box = false,
                         .error_reply_box = false,
                         .opens_offline = true,
                         .readback_reads_on = true,
                         .refresh_polls_under_dialog = true});
    _timer = new QTimer(this);
    connect(_timer, &QTimer::timeout, this, &DlmsGatewayPanel::_request_poll);
}

PanelStatusBase::LabelDefaults DlmsGatewayPanel::_label_defaults() const
{
    const PanelTheme &t = theme();
    return {t.ANALOG_PADDING, t.ANALOG_FONT_SIZE, 20};
}

QFont DlmsGatewayPanel::gateway_font(int points, bool bold)
{
    QFont f(base_font_family(), points);
    f.setBold(bold);
    return f;
}

QScrollArea *DlmsGatewayPanel::_make_scroll()
{
    auto *s = new QScrollArea(this);
    s->setWidgetResizable(true);
    s->setFrameShape(QFrame::NoFrame);
    s->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    s->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return s;
}

void DlmsGatewayPanel::_build_live_scroll()
{
    const ThemeColors &c = Theme();
    _scroll = _make_scroll();
    _scroll->setStyleSheet(SL("QScrollArea { background: %1; } QScrollArea > QWidget > QWidget { background: %2; }"
                              "QScrollBar:vertical { width: 12px; background: transparent; }"
                              "QScrollBar::handle:vertical { background: %3; border-radius: 5px; min-height: 30px; }"
                              "QScrollBar::handle:horizontal { background: %4; border-radius: 5px; }")
                               .arg(c.BG_COLOR, c.BG_COLOR, c.ACCENT_COLOR, c.ACCENT_COLOR));
}

QVBoxLayout *DlmsGatewayPanel::_open_live_page(QVBoxLayout **main)
{
    *main = new QVBoxLayout(this);
    (*main)->setContentsMargins(0, 0, 0, 0);
    (*main)->setSpacing(0);
    _build_live_scroll();
    auto *container = new QWidget;
    auto *root = new QVBoxLayout(container);
    root->setContentsMargins(10, 10, 10, 10);
    root->setSpacing(10);
    return root;
}

void DlmsGatewayPanel::_close_live_page(QVBoxLayout *root,
                                        const std::function<QFrame *(const QString &, const QString &)> &card)
{
    root->addWidget(card(SL("Identification"), dlms::SECTION_IDENT()));
    root->addWidget(card(SL("Energy"), dlms::SECTION_ENERGY()));
    root->addWidget(card(SL("Maximum demand"), dlms::SECTION_DEMAND()));
    root->addWidget(card(SL("Instantaneous values"), dlms::SECTION_INSTANT()));
    root->addStretch(1);
    _scroll->setWidget(root->parentWidget());
}

void DlmsGatewayPanel::_build_header(QVBoxLayout *root, QLabel *title_in_row)
{
    auto *header_row = new QHBoxLayout;
    header_row->setContentsMargins(0, 0, 0, 0);
    header_row->setSpacing(10);
    if (title_in_row)
        header_row->addWidget(title_in_row);
    header_row->addStretch();
    auto *model_lbl = new QLabel(SL("Meter:"));
    model_lbl->setFont(gateway_font(10, true));
    header_row->addWidget(model_lbl);
    model_combo = new QComboBox;
    model_combo->setObjectName(_traits.combo_object_name);
    for (const QString &key : MODEL_ORDER())
        model_combo->addItem(MODEL_INFO().value(key).display_name);
    model_combo->setMinimumWidth(160);
    model_combo->setCurrentIndex(static_cast<int>(MODEL_ORDER().indexOf(_model_key)));
    // Connected after the current index is set: building never changes the model.
    connect(model_combo, &QComboBox::currentIndexChanged, this, &DlmsGatewayPanel::_on_model_changed);
    header_row->addWidget(model_combo);
    refresh_btn = new QPushButton(SL("Refresh"));
    refresh_btn->setFixedHeight(28);
    refresh_btn->setMinimumWidth(90);
    connect(refresh_btn, &QPushButton::clicked, this, &DlmsGatewayPanel::_manual_refresh);
    header_row->addWidget(refresh_btn);
    root->addLayout(header_row);
}

void DlmsGatewayPanel::_build_status_and_overlay()
{
    _scroll_overlay = new ScrollHintOverlay(_scroll);
    _rail_style = _scroll_overlay->rail()->styleSheet();
    // The button moves whenever the page is laid out anew.
    refresh_btn->installEventFilter(this);
    // Kept hidden: the status handlers still write into it.
    status_lbl = new QLabel(this);
    status_label = status_lbl;
    set_offline_status(status_lbl, SL("Offline"));
    status_lbl->setMinimumHeight(28);
    status_lbl->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    status_lbl->hide();
}

void DlmsGatewayPanel::_keep_rail_below_header()
{
    QWidget *page = _scroll ? _scroll->widget() : nullptr;
    if (!_scroll_overlay || !page || !page->isAncestorOf(refresh_btn))
        return;
    constexpr int gap = 4;
    const int button_bottom = refresh_btn->mapTo(page, QPoint(0, refresh_btn->height())).y();
    const int inset = std::max(0, button_bottom + gap - ScrollHintOverlay::RAIL_TOP);
    if (inset == _rail_inset)
        return;
    _rail_inset = inset;
    // ".QFrame": the rail alone, not the labels in it (QLabel is a QFrame).
    _scroll_overlay->rail()->setStyleSheet(_rail_style + SL(" .QFrame { margin-top: %1px; }").arg(inset));
}

bool DlmsGatewayPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == refresh_btn && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        _keep_rail_below_header();
    return PanelStatusBase::eventFilter(watched, event);
}

QHBoxLayout *DlmsGatewayPanel::_build_settings_row()
{
    auto *bottom_layout = new QHBoxLayout;
    bottom_layout->setContentsMargins(10, 8, 10, 10);
    btn_baud = new QPushButton(SL("Communication settings"));
    btn_baud->setFixedHeight(38);
    btn_baud->setCursor(Qt::PointingHandCursor);
    btn_baud->setStyleSheet(SL("QPushButton { background: #ffffff; border: 1px solid #c3ccd6; border-radius: 6px; "
                               "padding: 4px 18px; font-weight: bold; }"));
    connect(btn_baud, &QPushButton::clicked, this, [this] { _show_baud_parity_dialog(); });
    bottom_layout->addStretch();
    bottom_layout->addWidget(btn_baud);
    bottom_layout->addStretch();
    return bottom_layout;
}

QFrame *DlmsGatewayPanel::_card_with_grid(const QString &title, QGridLayout **grid)
{
    auto *card = new QFrame;
    card->setObjectName(SL("card"));
    auto *card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(10, 8, 10, 8);
    card_layout->setSpacing(8);
    auto *title_lbl = new QLabel(title);
    title_lbl->setObjectName(SL("cardTitle"));
    card_layout->addWidget(title_lbl);
    *grid = new QGridLayout;
    (*grid)->setHorizontalSpacing(16);
    (*grid)->setVerticalSpacing(6);
    card_layout->addLayout(*grid);
    return card;
}

QString DlmsGatewayPanel::card_style(const QString &text_colour, bool bold_values, bool scale_column)
{
    return SL("QFrame#card { background: #ffffff; border: 1px solid #d5dbe3; border-radius: 8px; }"
              "QLabel#cardTitle { color: %1; font-size: 14px; font-weight: bold; }"
              "QLabel#name { color: %1; }"
              "QLabel#value { font-family: monospace;%2 }"
              "%3 { color: #6b7785; font-family: monospace; }")
        .arg(text_colour, bold_values ? SL(" font-weight: bold;") : QString(),
             scale_column ? SL("QLabel#scale, QLabel#unit") : SL("QLabel#unit"));
}

QLabel *DlmsGatewayPanel::_plain_label(const QString &text)
{
    auto *l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    return l;
}

void DlmsGatewayPanel::_clear_grid(QGridLayout *grid)
{
    while (grid->count() > 0) {
        QLayoutItem *item = grid->takeAt(0);
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
}

// ================================================================= worker and polling

void DlmsGatewayPanel::_restart_worker()
{
    // Never waited for: a worker still inside a bus call ends on its own,
    // and its results no longer count for this panel's session.
    shutdown_worker(0);
    start_worker_session();
    _timer->stop();
    _start_polling(true);
}

void DlmsGatewayPanel::_start_polling(bool poll_now)
{
    if (!_live_page_shown())
        return;
    _safe_start_timer(_timer, _poll_ms);
    if (poll_now)
        _request_poll();
}

void DlmsGatewayPanel::_resume_after_settings_dialog()
{
    // Only where a poll would be requested anyway: on the live page, with
    // the link up. A loss still declared at the close keeps them stopped:
    // the answer that ends it (to Refresh, a billing read, the host's
    // reconnect) brings them back. The first poll comes one interval after
    // the close.
    if (connected && client && !_comm_down)
        _start_polling(false);
}

// ================================================================= host operations

void DlmsGatewayPanel::attach_client(ModbusClientPtr client_, int unit_id_, const QString &mode_, int poll_ms)
{
    // The module's attach rule runs the detach first.
    _take_connection(std::move(client_), unit_id_, poll_ms, 1000);
    mode = mode_;
    _error_count = 0;
    _auto_model = true;
    _version_held_back = false;
    _version_owed = false;
    // Where a loss stands (the link's door closed) or the host holds back
    // what this thread would send now (the take's read before it went
    // unanswered), the version read stays home as such a request would,
    // rather than be the second silence in a row: it is asked once the
    // window has shown what came of that silence, or with the answer that
    // ends the loss. Asked here, before the worker's configure opens the
    // door for the new attachment.
    // A settings dialog open as the link is taken (the host's reconnect
    // under it) lets the polls run as its rule says; one opened while the
    // take is under way holds them.
    _dialog_at_take = _baud_parity_dialog();
    const std::shared_ptr<LinkDoor> door = client ? client->link_door() : nullptr;
    const bool stays_home = (door && door->closed()) || !SendCondition::still_wanted_here();
    // A worker of another model's class cannot be reused.
    if (_running_kind && *_running_kind != _worker_class)
        shutdown_worker(0);
    start_worker_session();
    set_online_status(status_lbl, unit_id);
    if (stays_home) {
        _version_held_back = true;
        _version_owed = true;
        _take_version(std::nullopt, false);
        return;
    }
    // The version read is the attach's read, on the worker's thread behind
    // its configure; the model follows its answer, and the polls follow
    // the model.
    if (!_ask_version(false, [this](const std::optional<QString> &text) { _take_version(text, false); }))
        _start_polls();
}

bool DlmsGatewayPanel::_ask_version([[maybe_unused]] bool judged_first,
                                    std::function<void(const std::optional<QString> &)> then)
{
    PanelWorkerBase *const w = _worker_object();
    if (!client || !w || !_auto_model)
        return false;
    struct Version {
        std::optional<QString> text;
        std::optional<ModbusResult> heard;
    };
    const bool stops_at_nul = _traits.version_stops_at_nul;
    const quint64 session = current_session();
    return post_worker_job<Version>(
        w, session, ClickKind::Read, this,
        [stops_at_nul](PanelWorkerBase &worker) {
            Version v;
            const ModbusClientPtr c = worker.client();
            if (!c)
                return v;
            // Its silence keeps the link's turn until it is judged here:
            // where it is the second in a row on the wire (the take's read
            // before it, or an earlier version read, went unanswered), the
            // link's door closes at it before anything queued behind it
            // goes out, the panel's first poll included.
            const TurnKeeper judged_here;
            v.text = dlms::read_version_text(*c, worker.unit_id(), stops_at_nul,
                                             [&v](const ModbusResult &r, int, int) { v.heard = r; });
            const std::shared_ptr<const WireLedger> wire = c->wire_ledger();
            const std::shared_ptr<LinkDoor> door = c->link_door();
            if (v.heard && v.heard->is_timeout() && wire && door && wire->run_now() >= SILENCES_TO_LOSS)
                door->close(wire->newest(), SL("the module did not answer the meter's version read"));
            return v;
        },
        [this, session, then](const Version &v) {
            // Let go of meanwhile (another module chosen, Disconnect): what
            // it heard is nobody's now.
            if (session != current_session() || !client)
                return;
            // What it heard counts in the panel's one count like every
            // other request of the panel's, so its silence and the first
            // poll's are the loss.
            if (v.heard)
                request_heard(*v.heard);
            _version_held_back = v.heard && v.heard->held_back;
            // Held back, or unanswered: the layout has not followed the
            // version yet.
            _version_owed = v.heard && !v.heard->is_answer();
            then(v.text);
        });
}

bool DlmsGatewayPanel::_follow_version(const std::optional<QString> &text)
{
    if (_auto_model)
        if (const auto key = _model_key_from_version(text.value_or(QString())))
            _set_model(*key, false);
    return _running_kind && *_running_kind != _worker_class;
}

void DlmsGatewayPanel::_take_version(const std::optional<QString> &text, bool again)
{
    if (!connected || !client)
        return;
    if (_version_held_back) {
        // Held back (by the host, or at the link's door where the take came
        // over a loss): asked once more, from here, once the window has
        // shown what came of the silence before it, unless the link counts
        // lost by now; otherwise it goes out with the answer that ends the
        // loss (_after_good_result), and the polls wait for that answer.
        if (!again) {
            const quint64 session = current_session();
            QTimer::singleShot(1, this, [this, session] {
                if (session != current_session() || !connected || !client)
                    return;
                if (!_comm_down && !link_refuses_requests() && take_doubt() != TakeDoubt::Lost &&
                    _ask_version(true, [this](const std::optional<QString> &t) { _take_version(t, true); }))
                    return;
                _start_polls();
            });
            return;
        }
        _start_polls();
        return;
    }
    if (_follow_version(text)) {
        // Another model's worker: built anew for this attachment.
        shutdown_worker(0);
        start_worker_session();
    }
    // Asked again after the silence before it and unanswered too: the wire
    // holds the loss (the host tells it), and no poll goes out over it.
    if (again) {
        const std::shared_ptr<const WireLedger> wire = client->wire_ledger();
        if (wire && wire->run_now() >= SILENCES_TO_LOSS)
            return;
    }
    _start_polls();
}

void DlmsGatewayPanel::_start_polls()
{
    // With a loss standing nothing unasked goes out: the polls wait for the
    // answer that ends it (the host's reconnect hands the link back with
    // one), so they do not hold the link while the reconnect is due. A
    // version read the take held back goes out first then, and the polls
    // follow the model it names.
    after_loss_answered(SL("polls"), [this] {
        // Over a link that still counts lost the version waits for the
        // answer that ends the loss (_after_good_result).
        if (_version_held_back && _auto_model && !_comm_down && !link_refuses_requests()) {
            _version_held_back = false;
            _version_owed = false;
            if (_ask_version(false, [this](const std::optional<QString> &text) {
                    if (!_version_owed && _follow_version(text)) {
                        _restart_worker();
                        return;
                    }
                    _poll_now();
                }))
                return;
        }
        _poll_now();
    });
}

void DlmsGatewayPanel::_poll_now()
{
    // The settings dialog opened meanwhile holds the polls: its close
    // brings them back.
    const BaudParityDialog *open = _baud_parity_dialog();
    if (open && (open != _dialog_at_take.data() || settings_dialog_rests_polls()))
        return;
    if (connected && client)
        _start_polling(true);
}

void DlmsGatewayPanel::_ask_held_back_version()
{
    if (!_version_owed || !_auto_model || !connected || !client)
        return;
    _version_held_back = false;
    _version_owed = false;
    // The answer that ended the loss came: the version read the take held
    // back goes out now, and the meter's layout follows it.
    _ask_version(false, [this](const std::optional<QString> &text) {
        if (_version_owed || !connected || !client)
            return;
        if (_follow_version(text))
            _restart_worker();
    });
}

bool DlmsGatewayPanel::refresh_values(ModbusClientPtr client_, const QVariant &unit_id_, const QVariant &mode_,
                                      const QVariant &poll_ms)
{
    if (!_apply_refresh(std::move(client_), unit_id_, mode_, poll_ms, 1000))
        return false;
    _error_count = 0;
    if (!_worker_object()) {
        attach_client(client, unit_id, mode, _poll_ms);
        return client && client->is_connected();
    }
    // The worker always takes the client and unit id just handed over.
    if (!start_worker_session())
        return false;
    Q_EMIT _sig_reset();
    _timer->stop();
    _start_polling(true);
    // The host's probe was answered: a version read held back goes out now.
    _ask_held_back_version();
    return true;
}

void DlmsGatewayPanel::detach_client()
{
    _safe_stop_timer(_addr_timer);
    _safe_stop_timer(_timer);
    end_worker_session();
    _drop_connection();
    set_offline_status(status_lbl, SL("Offline"));
    set_title_offline();
    _after_detach();
}

void DlmsGatewayPanel::resume_polling()
{
    if (connected && client && !_comm_down && !_baud_parity_dialog())
        _start_polling(false);
}

void DlmsGatewayPanel::_request_poll()
{
    if (connected && !_comm_down && _worker_object())
        emit_poll();
}

void DlmsGatewayPanel::_manual_refresh()
{
    if (!client)
        return;
    if (_worker_object())
        Q_EMIT _sig_reset();
    if (!_live_page_shown())
        return;
    // A loss declared holds until the gateway answers: the refresh asks it
    // once, and only the good result ends the loss (and brings the polls
    // back), so nothing that waits for the link goes out before. The
    // engineer pressed it: it goes out over the lost link as any pressed
    // request does. Its silence is one more error of the polls' rule, told
    // again.
    if (_comm_down) {
        if (connected && _worker_object())
            send_asked(_worker_object(), [this] { emit_poll(); });
        return;
    }
    if (!_timer->isActive())
        _safe_start_timer(_timer, _poll_ms);
    _request_poll();
}

// ================================================================= model choice

void DlmsGatewayPanel::_on_model_changed(int index)
{
    if (index < 0 || index >= MODEL_ORDER().size())
        return;
    _auto_model = false;
    _set_model(MODEL_ORDER().at(index), true);
}

void DlmsGatewayPanel::_set_model(const QString &key, bool restart_worker)
{
    const auto it = MODEL_INFO().constFind(key);
    if (it == MODEL_INFO().constEnd())
        return;
    if (key == _model_key && _worker_class == it->worker_class)
        return;
    _model_key = key;
    _worker_class = it->worker_class;
    const int idx = static_cast<int>(MODEL_ORDER().indexOf(key));
    if (model_combo->currentIndex() != idx) {
        model_combo->blockSignals(true);
        model_combo->setCurrentIndex(idx);
        model_combo->blockSignals(false);
    }
    _reset_sections();
    if (restart_worker && client)
        _restart_worker();
}

// ================================================================= results and errors

bool DlmsGatewayPanel::_accept_good_result()
{
    _error_count = 0;
    const bool was_down = _comm_down;
    _comm_down = false;
    Q_EMIT comm_ok();
    return was_down;
}

void DlmsGatewayPanel::_after_good_result(bool was_down)
{
    set_online_status(status_lbl, unit_id);
    set_title_online();
    // An address tick that rested in the outage reads again.
    if (was_down)
        _settings_dialog_link_back();
    // The gateway answers: a version read the take held back, or that went
    // unanswered, goes out now.
    _ask_held_back_version();
    // Leaving the lost state through a good result: poll again, so the host
    // does not hear comm_ok over values that no longer change.
    if (was_down && client && connected && !_baud_parity_dialog() && !_timer->isActive())
        _start_polling(false);
}

void DlmsGatewayPanel::show_take_doubt_look(bool lost)
{
    if (!lost) {
        PanelStatusBase::show_take_doubt_look(false);
        return;
    }
    set_error_status(status_lbl, unit_id, SL("No answer"));
    set_title_error();
}

void DlmsGatewayPanel::end_outage_on_answer()
{
    if (!_comm_down || !client || !client->is_connected())
        return;
    _after_good_result(_accept_good_result());
}

void DlmsGatewayPanel::_on_error(const QString &msg, CommFailureKind kind)
{
    if (is_non_fatal_message(msg)) {
        _error_count = 0;
        return;
    }
    ++_error_count;
    if (_error_count < _error_threshold)
        return;
    _declare_loss(msg, kind);
}

void DlmsGatewayPanel::_declare_loss(const QString &msg, CommFailureKind kind)
{
    // A further error after this one repeats the loss, as it would after
    // the count.
    _error_count = std::max(_error_count, _error_threshold);
    _comm_down = true;
    _timer->stop();
    _blank_values();
    // The gateway that answered, only not usably, is not said to be silent.
    set_error_status(status_lbl, unit_id,
                     kind == CommFailureKind::InvalidAnswer ? SL("Answer not valid")
                     : kind == CommFailureKind::Refusal     ? SL("Read refused")
                                                            : SL("No answer"));
    set_title_error();
    _declaring_kind = kind;
    Q_EMIT comm_lost(msg);
    _declaring_kind.reset();
}

} // namespace orlune
