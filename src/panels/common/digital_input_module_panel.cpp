#include "panels/common/digital_input_module_panel.h"

#include "core/message_box.h"
#include "core/scramble.h"
#include "panels/common/digital_input_dialogs.h"
#include "core/register_refs.h"

#include <QCloseEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace orlune {

namespace {
// How long closing the panel waits for a worker inside a bus call; a thread
// still busy after that finishes on its own.
constexpr int CLOSE_WAIT_MS = 500;

QString panel_font_family() { return dic::dialog_font_family(); }
} // namespace

DigitalInputModulePanel::DigitalInputModulePanel(const DiModuleMap &map, const DiPanelRules &rules, QWidget *parent)
    : DigitalPanelBase(parent), di_address(map.status_addr), di_length(map.input_count), _map(map), _rules(rules)
{
    inputs = QList<bool>(di_length, false);
    latch_inputs = QList<bool>(di_length, false);
    latch_counters = QList<int>(di_length, 0);
    // Every counting input keeps its own mode and pulses per revolution.
    _di_mode_dict = QMap<int, int>{};
    _di_ppr_dict = QMap<int, int>{};
    for (int ch : _map.counting_channels) {
        _set_di_mode_cache(ch, 0);
        _set_di_ppr_cache(ch, _map.ppr_min);
    }

    _detail_timer = new QTimer(this);
    _detail_timer->setInterval(DETAIL_POLL_MS);
    connect(_detail_timer, &QTimer::timeout, this, [this] { _poll_di_details(); });
}

DigitalInputModulePanel::~DigitalInputModulePanel()
{
    // The worker thread must not deliver into a half-destroyed panel; the
    // base destructor stops it, but the mixin's dialogs go first.
    stop_all_timers();
}

// ---------------------------------------------------------------- layout pieces

void DigitalInputModulePanel::add_header(QVBoxLayout *layout, const QString &title)
{
    auto *header = new QVBoxLayout;
    header->setSpacing(6);
    auto *brand = make_brand_label(11, true);
    header->addWidget(brand);

    _title_padding = SL("8px 14px");
    _title_radius = 8;
    _title_font_size = 18;
    title_label = make_title_label(title);
    header->addWidget(title_label);
    layout->addLayout(header);
}

void DigitalInputModulePanel::add_legend_row(QVBoxLayout *layout, const QString &on_color)
{
    // The legend shows the very words and colours of the indicators.
    const PanelTheme &t = theme();
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    auto cell = [this](const QString &text, const QString &style) {
        auto *l = new QLabel(text, this);
        l->setAlignment(Qt::AlignCenter);
        l->setFont(QFont(panel_font_family(), 9, QFont::Bold));
        l->setStyleSheet(style);
        l->setFixedSize(56, 24);
        return l;
    };
    auto *caption = new QLabel(SL("Legend:"), this);
    caption->setStyleSheet(SL("QLabel { color: %1; }").arg(t.TEXT_COLOR));
    row->addWidget(caption);
    row->addWidget(cell(dic::off_text(), dic::off_style().arg(t.INPUT_COLOR, t.TEXT_COLOR)));
    row->addWidget(cell(dic::on_text(), dic::on_style().arg(on_color.isEmpty() ? t.ONLINE_COLOR : on_color)));
    row->addStretch();
    layout->addLayout(row);
}

QLabel *DigitalInputModulePanel::make_indicator(int min_width)
{
    const PanelTheme &t = theme();
    auto *l = new QLabel(dic::status_placeholder(), this);
    l->setAlignment(Qt::AlignCenter);
    l->setFont(QFont(panel_font_family(), 10, QFont::Bold));
    l->setStyleSheet(dic::off_style().arg(t.INPUT_COLOR, t.TEXT_COLOR));
    l->setMinimumWidth(min_width);
    l->setMinimumHeight(30);
    return l;
}

QLabel *DigitalInputModulePanel::make_value_label(int min_width)
{
    auto *l = new QLabel(dic::status_placeholder(), this);
    l->setAlignment(Qt::AlignCenter);
    l->setFont(QFont(panel_font_family(), 10, QFont::Bold));
    l->setStyleSheet(SL("QLabel { color: %1; }").arg(theme().TEXT_COLOR));
    l->setMinimumWidth(min_width);
    l->setMinimumHeight(26);
    return l;
}

QLabel *DigitalInputModulePanel::make_heading(const QString &text)
{
    auto *l = new QLabel(text, this);
    l->setAlignment(Qt::AlignCenter);
    l->setFont(QFont(panel_font_family(), 10, QFont::Bold));
    l->setStyleSheet(dic::column_header_style().arg(theme().ACCENT_COLOR));
    return l;
}

QLabel *DigitalInputModulePanel::make_caption(const QString &text)
{
    const PanelTheme &t = theme();
    auto *l = new QLabel(text, this);
    l->setFont(QFont(panel_font_family(), 10, QFont::Bold));
    l->setStyleSheet(dic::input_cell_style().arg(t.INPUT_COLOR, t.TEXT_COLOR));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QPushButton *DigitalInputModulePanel::make_button(QHBoxLayout *row, const QString &caption)
{
    auto *b = new QPushButton(caption, this);
    b->setFixedHeight(45);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumWidth(130);
    row->addWidget(b);
    return b;
}

QHBoxLayout *DigitalInputModulePanel::make_action_row()
{
    auto *outer = new QHBoxLayout;
    outer->setContentsMargins(10, 12, 10, 12);
    auto *row = new QHBoxLayout;
    row->setSpacing(14);
    const int n = qMin(_map.counting_channels.size(), _map.counting_offsets.size());
    // With more than two counting inputs one row of buttons is wider than
    // the panel at the window's usual sizes and would clip the captions:
    // the mode buttons then get a row of their own.
    QHBoxLayout *tools = row;
    if (n > 2) {
        auto *rows = new QVBoxLayout;
        rows->setSpacing(8);
        tools = new QHBoxLayout;
        tools->setSpacing(14);
        rows->addLayout(row);
        rows->addLayout(tools);
        outer->addLayout(rows);
    } else {
        outer->addLayout(row);
    }
    for (int i = 0; i < n; ++i) {
        const int ch = _map.counting_channels[i];
        const int off = _map.counting_offsets[i];
        QPushButton *b = make_button(row, SL("DI%1 mode / PPR\n%2, %3")
                                              .arg(ch)
                                              .arg(HOLDING_REF_BASE + _map.mode_addr + off)
                                              .arg(HOLDING_REF_BASE + _map.ppr_addr + off));
        connect(b, &QPushButton::clicked, this, [this, ch] { _open_di_mode_dialog(ch); });
        mode_buttons.append(b);
    }
    const int first_off = _map.counting_offsets.isEmpty() ? 0 : _map.counting_offsets.first();
    const int last_off = _map.counting_offsets.isEmpty() ? 0 : _map.counting_offsets.last();
    _reset_counter_btn = make_button(tools, SL("Reset counters\ncoils %1-%2")
                                              .arg(_map.counter_reset_coil_addr + first_off + 1)
                                              .arg(_map.counter_reset_coil_addr + last_off + 1));
    _latch_input_btn = make_button(tools, SL("Latched inputs\n%1-%2, %3-%4")
                                            .arg(DISCRETE_REF_BASE + _map.latch_status_addr)
                                            .arg(DISCRETE_REF_BASE + _map.latch_status_addr + di_length - 1)
                                            .arg(INPUT_REG_REF_BASE + _map.latch_counter_addr)
                                            .arg(INPUT_REG_REF_BASE + _map.latch_counter_addr + di_length - 1));
    _baudpar_btn = make_button(tools, SL("Communication\nsettings"));
    row->addStretch();
    if (tools != row)
        tools->addStretch();
    connect(_reset_counter_btn, &QPushButton::clicked, this, [this] { _reset_production_counter(); });
    connect(_latch_input_btn, &QPushButton::clicked, this, [this] { _open_latch_input_dialog(); });
    connect(_baudpar_btn, &QPushButton::clicked, this, [this] { _show_baud_parity_dialog(); });
    return outer;
}

// ---------------------------------------------------------------- worker wiring

PanelWorkerBase *DigitalInputModulePanel::create_worker()
{
    DigitalInputWorker *w = create_module_worker();
    _details_in_flight = std::make_shared<std::atomic_bool>(false);
    w->set_details_flag(_details_in_flight);
    return w;
}

void DigitalInputModulePanel::connect_worker(PanelWorkerBase *base)
{
    auto *w = static_cast<DigitalInputWorker *>(base);
    using W = DigitalInputWorker;
    using P = DigitalInputModulePanel;
    connect(this, &P::_sig_poll_details, w, &W::poll_details, Qt::QueuedConnection);
    connect(this, &P::_sig_write_di_mode, w, &W::write_di_mode, Qt::QueuedConnection);
    connect(this, &P::_sig_write_di_ppr, w, &W::write_di_ppr, Qt::QueuedConnection);
    connect(this, &P::_sig_read_latch_inputs, w, &W::read_latch_inputs, Qt::QueuedConnection);
    connect(this, &P::_sig_read_latch_counters, w, &W::read_latch_counters, Qt::QueuedConnection);
    connect(this, &P::_sig_write_latch_reset, w, &W::reset_latch_counter, Qt::QueuedConnection);

    connect_result(w, &W::di_status_ready, [this](const QList<bool> &b) { _apply_di_status(b); });
    connect_result(w, &W::details_ready, [this](const DiDetails &d) { _apply_details(d); });
    connect_result(w, &W::latch_ready, [this](const QList<bool> &b) { _on_latch_inputs(b); });
    connect_result(w, &W::latch_counter_ready, [this](const QList<int> &c) { _on_latch_counters(c); });
}

void DigitalInputModulePanel::_emit_poll_details()
{
    // One details request at a time: a slow link runs them at its own pace.
    if (!_details_in_flight || !worker_live())
        return;
    bool expected = false;
    if (!_details_in_flight->compare_exchange_strong(expected, true))
        return;
    Q_EMIT _sig_poll_details();
}

// ---------------------------------------------------------------- host protocol

void DigitalInputModulePanel::attach_client(ModbusClientPtr client_, int unit_id_, const QString &mode_, int poll_ms)
{
    if (client_ && _rules.attach_timeout_s)
        client_->set_timeout_s(*_rules.attach_timeout_s);
    DigitalPanelBase::attach_client(std::move(client_), unit_id_, mode_, poll_ms);
    set_title_online();
    _safe_start_timer(_detail_timer, DETAIL_POLL_MS);
    _request_poll();
    if (_rules.details_at_attach)
        _poll_di_details();
}

void DigitalInputModulePanel::detach_client()
{
    DigitalPanelBase::detach_client();
    set_title_offline();
    inputs = QList<bool>(di_length, false);
    if (_rules.blank_on_outage)
        blank_readouts();
}

void DigitalInputModulePanel::stop_polling()
{
    DigitalPanelBase::stop_polling();
    _safe_stop_timer(_detail_timer);
}

void DigitalInputModulePanel::resume_polling()
{
    DigitalPanelBase::resume_polling();
    if (connected && client && !_baud_parity_dialog())
        _safe_start_timer(_detail_timer, DETAIL_POLL_MS);
}

void DigitalInputModulePanel::_before_refresh_restart()
{
    set_title_online();
    _safe_stop_timer(_detail_timer);
    _safe_start_timer(_detail_timer, DETAIL_POLL_MS);
    if (_rules.details_at_attach)
        _poll_di_details();
}

void DigitalInputModulePanel::stop_extra_timers() { _safe_stop_timer(_detail_timer); }

void DigitalInputModulePanel::closeEvent(QCloseEvent *event)
{
    // Closing ends the worker (bounded wait) and detaches; a later attach
    // builds a live worker again.
    stop_all_timers();
    fast_shutdown(CLOSE_WAIT_MS);
    detach_client();
    DigitalPanelBase::closeEvent(event);
}

void DigitalInputModulePanel::_poll_di_details()
{
    if (connected && client && !_comm_down && worker_live())
        _poll_details();
}

// ---------------------------------------------------------------- results

void DigitalInputModulePanel::show_input(int index, bool on)
{
    QLabel *l = di_status_labels.value(index);
    if (!l)
        return;
    const PanelTheme &t = theme();
    if (on) {
        l->setText(dic::on_text());
        l->setStyleSheet(dic::on_style().arg(t.ONLINE_COLOR));
    } else {
        l->setText(dic::off_text());
        l->setStyleSheet(dic::off_style().arg(t.INPUT_COLOR, t.TEXT_COLOR));
    }
}

void DigitalInputModulePanel::blank_readouts()
{
    const PanelTheme &t = theme();
    for (QLabel *l : std::as_const(di_status_labels)) {
        if (!l)
            continue;
        l->setText(dic::status_placeholder());
        l->setStyleSheet(dic::off_style().arg(t.INPUT_COLOR, t.TEXT_COLOR));
    }
    for (const DiDetailLabels &labels : _di_detail_label_map())
        for (QLabel *l : {labels.state.data(), labels.rps.data(), labels.rpm.data(), labels.counter.data()})
            if (l)
                l->setText(dic::status_placeholder());
}

void DigitalInputModulePanel::_apply_di_status(const QList<bool> &bits)
{
    inputs = bits.mid(0, di_length);
    if (_rules.pad_short_status)
        while (inputs.size() < di_length)
            inputs.append(false);
    if (end_outage_on_data()) {
        Q_EMIT io_updated();
    } else if (_rules.comm_ok_every_status) {
        Q_EMIT comm_ok();
        Q_EMIT io_updated();
    }
    for (int i = 0; i < inputs.size(); ++i)
        show_input(i, inputs[i]);
    di_states = QList<bool>(inputs);
    set_title_online();
}

void DigitalInputModulePanel::on_outage_started()
{
    // The base has stopped polling until the host refreshes or attaches
    // again; the title says what happened.
    set_title_error();
    if (_rules.blank_on_outage)
        blank_readouts();
}

void DigitalInputModulePanel::on_comm_recovered()
{
    // A good read after failures: the panel is back and the host hears it
    // (comm_ok), so its supervision ends the outage and restarts polling.
    const bool was_down = _comm_down;
    DigitalPanelBase::on_comm_recovered();
    if (was_down && !_comm_down)
        set_title_online();
}

void DigitalInputModulePanel::on_write_done(int operation, bool ok, const QString &message)
{
    Q_UNUSED(operation);
    if (ok) {
        _poll_details();
        if (_rules.latches_after_write) {
            // The counters first, then the latched states: an open latch
            // dialog shows a reset as soon as it landed.
            request_latch_counter_refresh();
            request_latch_read_once();
        }
        return;
    }
    if (!message.isEmpty())
        message_box::warning(this, SL("Write failed"), message);
}

} // namespace orlune
