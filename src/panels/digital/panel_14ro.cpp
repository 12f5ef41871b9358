#include "panels/digital/panel_14ro.h"

#include "app/constants.h"
#include "core/scramble.h"
#include "panels/digital/panel_24do.h"
#include "panels/common/panel_helpers.h"

#include <QCloseEvent>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace orlune {

namespace {
QString active_text(const QString &count, int total) { return SL("Relays on: %1 / %2").arg(count).arg(total); }
} // namespace

QString Ro14Panel::module_title() { return SL("14RO Relay Output Module"); }

Ro14Panel::Ro14Panel(QWidget *parent) : DigitalPanelBase(parent)
{
    // Every relay status ends an outage itself (see _apply_status).
    PanelLinkRules rules;
    rules.stop_polling_on_outage = true;
    rules.announce_recovery = false;
    set_panel_link_rules(rules);

    coils = QList<bool>(point_length, false);
    setStyleSheet(SL("orlune--Ro14Panel { background-color: %1; }").arg(theme().BG_COLOR));
    build_ui();
}

Ro14Panel::~Ro14Panel()
{
    // Nothing may tick into a panel that is going away; the base destructor
    // then ends the worker.
    stop_all_timers();
}

// ---------------------------------------------------------------- layout

void Ro14Panel::build_ui()
{
    auto *main = new QVBoxLayout(this);
    main->setSpacing(6);
    main->setContentsMargins(8, 8, 8, 8);

    auto *header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(make_brand_label(10, true));
    _title_padding = SL("8px 14px");
    _title_font_size = 18;
    title_label = make_title_label(module_title());
    header->addWidget(title_label);
    main->addLayout(header);

    main->addWidget(io_panel(), 1);
    main->addWidget(status_bar());
}

QGroupBox *Ro14Panel::io_panel()
{
    const PanelTheme &t = theme();
    relay_group = new QGroupBox(SL("Relays (coils %1-%2)")
                                    .arg(ro14::coil_ref(start_address))
                                    .arg(ro14::coil_ref(start_address + point_length - 1)),
                                this);
    relay_group->setStyleSheet(group_box_style());
    auto *layout = new QVBoxLayout(relay_group);
    layout->setSpacing(4);
    add_binary_legend_row(layout);

    const output_buttons::AllRow all = output_buttons::add_all_row(
        layout, relay_group, this, [this] { all_on(); }, [this] { all_off(); });
    all_on_btn = all.on;
    all_off_btn = all.off;

    io_grid = new QGridLayout;
    io_grid->setSpacing(6);
    // An empty row between the two rows of relays.
    io_grid->setRowMinimumHeight(1, 18);
    auto *grid_row = new QHBoxLayout;
    grid_row->addStretch();
    grid_row->addLayout(io_grid);
    grid_row->addStretch();
    layout->addLayout(grid_row);
    layout->addStretch();
    create_buttons();
    return relay_group;
}

void Ro14Panel::create_buttons()
{
    for (QPushButton *b : buttons)
        b->deleteLater();
    buttons.clear();
    coils = QList<bool>(point_length, false);
    buttons = output_buttons::fill_grid(
        io_grid, relay_group, point_length, link_up(), [](int i) { return SL("R %1").arg(i + 1); },
        [this](int i) { return SL("Relay %1, coil %2").arg(i + 1).arg(ro14::coil_ref(start_address + i)); },
        [](int i) { return output_buttons::GridCell{2 * (i / ro14::RELAYS_PER_ROW), i % ro14::RELAYS_PER_ROW}; },
        this, [this](int i, bool checked) { write_point(i, checked); });
}

QFrame *Ro14Panel::status_bar()
{
    auto *frame = new QFrame(this);
    auto *row = new QHBoxLayout(frame);
    row->setSpacing(5);
    row->setContentsMargins(0, 0, 0, 0);
    const QFont font(base_font_family(), 14, QFont::Bold);
    timing_label = new QLabel(frame);
    timing_label->setFont(font);
    reset_timing_label(timing_label);
    timing_label->setFixedHeight(45);
    active_label = new QLabel(active_text(SL("--"), point_length), frame);
    active_label->setFont(font);
    style_active_label(active_label);
    active_label->setFixedHeight(45);
    baudpar_btn = new QPushButton(SL("Communication settings"), frame);
    baudpar_btn->setFixedHeight(45);
    baudpar_btn->setMinimumWidth(200);
    baudpar_btn->setCursor(Qt::PointingHandCursor);
    connect(baudpar_btn, &QPushButton::clicked, this, [this] { _show_baud_parity_dialog(); });
    row->addWidget(timing_label);
    row->addWidget(active_label);
    row->addStretch();
    row->addWidget(baudpar_btn);
    return frame;
}

void Ro14Panel::update_active()
{
    if (active_label)
        active_label->setText(active_text(QString::number(coils.count(true)), point_length));
}

void Ro14Panel::set_buttons_enabled(bool enabled)
{
    for (QPushButton *b : buttons)
        b->setEnabled(enabled);
}

// ---------------------------------------------------------------- worker wiring

PanelWorkerBase *Ro14Panel::create_worker() { return new Ro14ModbusWorker; }

void Ro14Panel::connect_worker(PanelWorkerBase *base)
{
    auto *w = static_cast<Ro14ModbusWorker *>(base);
    connect(this, &Ro14Panel::_sig_write_one, w, &Ro14ModbusWorker::write_single, Qt::QueuedConnection);
    connect(this, &Ro14Panel::_sig_write_all, w, &Ro14ModbusWorker::write_all, Qt::QueuedConnection);
    connect_result(w, &Ro14ModbusWorker::status_ready, [this](const QList<bool> &b) { _apply_status(b); });
    connect_result(w, &Ro14ModbusWorker::write_failed, [this](int i, bool s) { _on_write_failed(i, s); });
}

// ---------------------------------------------------------------- link

void Ro14Panel::attach_client(ModbusClientPtr client_, int unit_id_, const QString &mode_, int poll_ms)
{
    // The base hands the worker the client with its stop flag cleared (a new
    // worker when the old one was closed), so polling starts at once.
    DigitalPanelBase::attach_client(std::move(client_), unit_id_, mode_, poll_ms);
    set_buttons_enabled(true);
    _request_poll();
}

void Ro14Panel::detach_client()
{
    if (PanelWorkerBase *w = _worker_object())
        w->request_stop();
    DigitalPanelBase::detach_client();
    for (QPushButton *b : buttons)
        output_buttons::set_quietly(b, false, false);
    coils = QList<bool>(point_length, false);
    update_active();
}

void Ro14Panel::closeEvent(QCloseEvent *event)
{
    stop_all_timers();
    shutdown_worker(500);
    detach_client();
    DigitalPanelBase::closeEvent(event);
}

void Ro14Panel::on_comm_error(const QString &message)
{
    // Every report takes every step: the host counts them.
    _comm_down = true;
    connected = false;
    _safe_stop_timer(timer);
    set_buttons_enabled(false);
    set_error_status(status_label, unit_id);
    Q_EMIT comm_lost(message.isEmpty() ? comm_lost_fallback_text() : message);
}

void Ro14Panel::on_comm_recovered()
{
    // The relay status that ends the outage brings the panel back.
}

// ---------------------------------------------------------------- relays

void Ro14Panel::write_point(int index, bool state)
{
    if (link_up())
        Q_EMIT _sig_write_one(index, state);
}

void Ro14Panel::all_on()
{
    if (link_up())
        Q_EMIT _sig_write_all(true);
}

void Ro14Panel::all_off()
{
    if (link_up())
        Q_EMIT _sig_write_all(false);
}

void Ro14Panel::_apply_status(const QList<bool> &bits)
{
    if (_comm_down) {
        _comm_down = false;
        connected = true;
    }
    Q_EMIT comm_ok();
    Q_EMIT io_updated();
    for (int i = 0; i < point_length && i < bits.size(); ++i) {
        coils[i] = bits[i];
        output_buttons::set_quietly(buttons.value(i), bits[i], true);
    }
    update_active();
    set_online_status(status_label, unit_id);
}

void Ro14Panel::_on_write_failed(int index, bool requested_state)
{
    output_buttons::set_quietly(buttons.value(index), !requested_state);
}

} // namespace orlune
