#include "panels/meter/panel_dlms_h2.h"

#include "app/constants.h"
#include "core/scramble.h"
#include "panels/common/scroll_hint_overlay.h"
#include "panels/common/theme.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

namespace orlune {

using namespace dlms;
using dlms_h2::DlmsH2WorkerBase;

namespace {

QLabel *plain_label(const QString &text)
{
    auto *l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    return l;
}

void clear_grid(QGridLayout *grid)
{
    while (grid->count() > 0) {
        QLayoutItem *item = grid->takeAt(0);
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
}

} // namespace

QString DlmsPanelH2::value_placeholder() { return SL("--"); }

// ================================================================= construction

DlmsPanelH2::DlmsPanelH2(QWidget *parent) : PanelStatusBase(parent)
{
    set_comm_read_rules({.not_connected_box = false, .error_reply_box = false});
    _model_key = DEFAULT_MODEL_KEY();
    _worker_class = MODEL_INFO().value(_model_key).worker_class;
    _poll_ms = 1000;
    _current_baud_index = 7;  // 9600
    _build_ui();
    _timer = new QTimer(this);
    connect(_timer, &QTimer::timeout, this, &DlmsPanelH2::_request_poll);
}

DlmsPanelH2::~DlmsPanelH2() = default;

PanelStatusBase::LabelDefaults DlmsPanelH2::_label_defaults() const
{
    const PanelTheme &t = theme();
    return {t.ANALOG_PADDING, t.ANALOG_FONT_SIZE, 20};
}

void DlmsPanelH2::_build_ui()
{
    const ThemeColors &c = Theme();
    setStyleSheet(SL("DlmsPanelH2 { background: %1; color: %2; }"
                     "QFrame#card { background: #ffffff; border: 1px solid #d5dbe3; border-radius: 8px; }"
                     "QLabel#cardTitle { color: %3; font-size: 14px; font-weight: bold; }"
                     "QLabel#name { color: %4; }"
                     "QLabel#value { font-family: monospace; font-weight: bold; }"
                     "QLabel#unit { color: #6b7785; font-family: monospace; }")
                      .arg(c.BG_COLOR, c.TEXT_COLOR, c.TEXT_COLOR, c.TEXT_COLOR));
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    _scroll = new QScrollArea(this);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _scroll->setStyleSheet(SL("QScrollArea { background: %1; } QScrollArea > QWidget > QWidget { background: %2; }"
                              "QScrollBar:vertical { width: 12px; background: transparent; }"
                              "QScrollBar::handle:vertical { background: %3; border-radius: 5px; min-height: 30px; }"
                              "QScrollBar::handle:horizontal { background: %4; border-radius: 5px; }")
                               .arg(c.BG_COLOR, c.BG_COLOR, c.ACCENT_COLOR, c.ACCENT_COLOR));
    auto *container = new QWidget;
    auto *root = new QVBoxLayout(container);
    root->setContentsMargins(10, 10, 10, 10);
    root->setSpacing(10);

    root->addWidget(make_brand_label());
    root->addWidget(make_title_label(SL("Energy Meter Gateway (HW 2)")));
    auto *header_row = new QHBoxLayout;
    header_row->setContentsMargins(0, 0, 0, 0);
    header_row->setSpacing(10);
    header_row->addStretch();
    auto *model_lbl = new QLabel(SL("Meter:"));
    model_lbl->setFont(QFont(base_font_family(), 10, QFont::Bold));
    header_row->addWidget(model_lbl);
    model_combo = new QComboBox;
    model_combo->setObjectName(SL("meterModel"));
    for (const QString &key : MODEL_ORDER())
        model_combo->addItem(MODEL_INFO().value(key).display_name);
    model_combo->setMinimumWidth(160);
    model_combo->setCurrentIndex(static_cast<int>(MODEL_ORDER().indexOf(_model_key)));
    connect(model_combo, &QComboBox::currentIndexChanged, this, &DlmsPanelH2::_on_model_changed);
    header_row->addWidget(model_combo);
    refresh_btn = new QPushButton(SL("Refresh"));
    refresh_btn->setFixedHeight(28);
    refresh_btn->setMinimumWidth(90);
    connect(refresh_btn, &QPushButton::clicked, this, &DlmsPanelH2::_manual_refresh);
    header_row->addWidget(refresh_btn);
    root->addLayout(header_row);

    _scroll_overlay = new ScrollHintOverlay(_scroll);

    status_lbl = new QLabel(this);
    status_label = status_lbl;
    set_offline_status(status_lbl, SL("Offline"));
    status_lbl->hide();

    root->addWidget(_section_card(SL("Identification"), SECTION_IDENT()));
    root->addWidget(_section_card(SL("Energy"), SECTION_ENERGY()));
    root->addWidget(_section_card(SL("Maximum demand"), SECTION_DEMAND()));
    root->addWidget(_section_card(SL("Instantaneous values"), SECTION_INSTANT()));
    root->addStretch(1);
    _scroll->setWidget(container);
    main->addWidget(_scroll);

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
    main->addLayout(bottom_layout);
}

QFrame *DlmsPanelH2::_section_card(const QString &title, const QString &key)
{
    auto *card = new QFrame;
    card->setObjectName(SL("card"));
    auto *card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(10, 8, 10, 8);
    card_layout->setSpacing(8);
    auto *lbl = new QLabel(title);
    lbl->setObjectName(SL("cardTitle"));
    card_layout->addWidget(lbl);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(0, 1);
    grid->setColumnMinimumWidth(1, 120);
    grid->setColumnMinimumWidth(2, 70);
    card_layout->addLayout(grid);
    SectionEntry entry;
    entry.grid = grid;
    section_widgets.insert(key, entry);
    if (!section_order.contains(key))
        section_order.append(key);
    return card;
}

// ================================================================= worker

PanelWorkerBase *DlmsPanelH2::create_worker()
{
    _running_kind = _worker_class;
    if (_worker_class == WorkerKind::Kt410m)
        return new dlms_h2::DlmsKt410mWorker;
    return new dlms_h2::DlmsWorker;
}

DlmsH2WorkerBase *DlmsPanelH2::meter_worker() const
{
    return qobject_cast<DlmsH2WorkerBase *>(_worker_object());
}

void DlmsPanelH2::connect_worker(PanelWorkerBase *base)
{
    auto *w = static_cast<DlmsH2WorkerBase *>(base);
    connect(this, &DlmsPanelH2::_sig_reset, w, &DlmsH2WorkerBase::reset, Qt::QueuedConnection);
    connect_result(w, &DlmsH2WorkerBase::data_ready, [this](const GatewayReading &d) { _update_ui(d); });
    connect_result(w, &DlmsH2WorkerBase::error, [this](const QString &m) { _on_error(m); });
}

void DlmsPanelH2::_restart_worker()
{
    shutdown_worker(1000);
    start_worker_session();
    _timer->stop();
    _start_polling(true);
}

void DlmsPanelH2::_start_polling(bool poll_now)
{
    _safe_start_timer(_timer, _poll_ms);
    if (poll_now)
        _request_poll();
}

// ================================================================= host operations

void DlmsPanelH2::attach_client(ModbusClientPtr client_, int unit_id_, const QString &mode_, int poll_ms)
{
    detach_client();
    _take_connection(std::move(client_), unit_id_, poll_ms, 1000);
    mode = mode_;
    _error_count = 0;
    _auto_model = true;
    _auto_select_model();
    // A worker of another layout's class cannot be reused.
    if (_running_kind && *_running_kind != _worker_class)
        shutdown_worker(1000);
    start_worker_session();
    set_online_status(status_lbl, unit_id);
    _start_polling(true);
}

bool DlmsPanelH2::refresh_values(ModbusClientPtr client_, const QVariant &unit_id_, const QVariant &mode_,
                                 const QVariant &poll_ms)
{
    if (!_apply_refresh(std::move(client_), unit_id_, mode_, poll_ms, 1000))
        return false;
    _error_count = 0;
    if (!_worker_object()) {
        attach_client(client, unit_id, mode, _poll_ms);
        return client && client->is_connected();
    }
    // A new client or unit id always reaches the running worker: the new
    // session configures it with both.
    if (!start_worker_session())
        return false;
    Q_EMIT _sig_reset();
    _timer->stop();
    _start_polling(true);
    return true;
}

void DlmsPanelH2::detach_client()
{
    _safe_stop_timer(_addr_timer);
    _safe_stop_timer(_timer);
    end_worker_session();
    _drop_connection();
    set_offline_status(status_lbl, SL("Offline"));
    set_title_offline();
}

void DlmsPanelH2::resume_polling()
{
    if (connected && client && !_comm_down && !_baud_parity_dialog())
        _start_polling(false);
}

void DlmsPanelH2::_request_poll()
{
    if (connected && !_comm_down && _worker_object())
        emit_poll();
}

void DlmsPanelH2::_manual_refresh()
{
    if (!client)
        return;
    _comm_down = false;
    _error_count = 0;
    if (_worker_object())
        Q_EMIT _sig_reset();
    if (!_timer->isActive())
        _safe_start_timer(_timer, _poll_ms);
    _request_poll();
}

// ================================================================= model choice

void DlmsPanelH2::_on_model_changed(int index)
{
    if (index < 0 || index >= MODEL_ORDER().size())
        return;
    _auto_model = false;
    _set_model(MODEL_ORDER().at(index), true);
}

void DlmsPanelH2::_set_model(const QString &key, bool restart_worker)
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

void DlmsPanelH2::_auto_select_model()
{
    if (!_auto_model)
        return;
    if (const auto key = _model_key_from_version(_read_version_str().value_or(QString())))
        _set_model(*key, false);
}

std::optional<QString> DlmsPanelH2::_read_version_str()
{
    if (!client)
        return std::nullopt;
    return read_version_text(*client, unit_id, true);
}

// ================================================================= sections

void DlmsPanelH2::_reset_sections()
{
    for (auto it = section_widgets.begin(); it != section_widgets.end(); ++it) {
        clear_grid(it->grid);
        it->rows.clear();
        it->order.clear();
    }
}

void DlmsPanelH2::_set_section_rows(const QString &key, const GatewayRows &values)
{
    auto it = section_widgets.find(key);
    if (it == section_widgets.end())
        return;
    SectionEntry &entry = *it;
    QSet<QString> names;
    for (const GatewayRow &r : values)
        names.insert(r.name);
    const QSet<QString> shown(entry.order.cbegin(), entry.order.cend());
    if (names != shown) {
        clear_grid(entry.grid);
        entry.rows.clear();
        entry.order.clear();
        for (int i = 0; i < values.size(); ++i) {
            const GatewayRow &r = values[i];
            if (entry.rows.contains(r.name))
                continue;
            auto *name_lbl = plain_label(r.name);
            name_lbl->setObjectName(SL("name"));
            name_lbl->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            auto *val_lbl = plain_label(value_placeholder());
            val_lbl->setObjectName(SL("value"));
            val_lbl->setMinimumWidth(120);
            auto *unit_lbl = plain_label(r.unit);
            unit_lbl->setObjectName(SL("unit"));
            unit_lbl->setMinimumWidth(70);
            const int row = static_cast<int>(entry.order.size());
            entry.grid->addWidget(name_lbl, row, 0);
            entry.grid->addWidget(val_lbl, row, 1);
            entry.grid->addWidget(unit_lbl, row, 2);
            entry.rows.insert(r.name, {val_lbl, unit_lbl});
            entry.order.append(r.name);
        }
    }
    for (const GatewayRow &r : values) {
        const auto labels = entry.rows.value(r.name);
        if (!labels.first)
            continue;
        labels.first->setText(r.value);
        labels.second->setText(r.unit);
    }
}

// ================================================================= results and errors

void DlmsPanelH2::_update_ui(const GatewayReading &data)
{
    _error_count = 0;
    const bool was_down = _comm_down;
    _comm_down = false;
    Q_EMIT comm_ok();
    for (const auto &section : data)
        _set_section_rows(section.first, section.second);
    set_online_status(status_lbl, unit_id);
    set_title_online();
    // Leaving the lost state through a good result: poll again, so the host
    // does not hear comm_ok over values that no longer change.
    if (was_down && client && connected && !_baud_parity_dialog() && !_timer->isActive())
        _start_polling(false);
}

void DlmsPanelH2::_on_error(const QString &msg)
{
    if (DlmsPanel::is_non_fatal_message(msg)) {
        _error_count = 0;
        return;
    }
    ++_error_count;
    if (_error_count < _error_threshold)
        return;
    _comm_down = true;
    _timer->stop();
    for (const QString &key : std::as_const(section_order)) {
        const SectionEntry &entry = section_widgets[key];
        for (const auto &labels : entry.rows) {
            labels.first->setText(value_placeholder());
            labels.second->setText(value_placeholder());
        }
    }
    set_error_status(status_lbl, unit_id, SL("No answer"));
    set_title_error();
    Q_EMIT comm_lost(msg);
}

} // namespace orlune
