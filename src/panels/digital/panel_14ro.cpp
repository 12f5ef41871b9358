#include "panels/digital/panel_14ro.h"

#include "app/constants.h"
#include "core/scramble.h"
#include "panels/digital/panel_24do.h"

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

OutputPanelTraits Ro14Panel::traits()
{
    OutputPanelTraits t;
    t.count = ro14::OUTPUT_COUNT;
    t.has_delays = false;
    return t;
}

Ro14Panel::Ro14Panel(QWidget *parent) : OutputModulePanel(traits(), parent)
{
    // Every relay status ends an outage itself (see _apply_status).
    PanelLinkRules rules;
    rules.stop_polling_on_outage = true;
    rules.announce_recovery = false;
    set_panel_link_rules(rules);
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
    relay_group->setStyleSheet(SL("QGroupBox { color: %1; background-color: %2; border: 1px solid #c9d1da;"
                                  " border-radius: 8px; margin-top: 14px; padding: 10px; font-weight: bold; }"
                                  " QGroupBox::title { subcontrol-origin: margin; left: 12px; padding: 0 4px; }")
                                   .arg(t.TEXT_COLOR, t.PANEL_COLOR));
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
    layout->addLayout(io_grid);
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
    row->setSpacing(8);
    row->setContentsMargins(4, 4, 4, 4);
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
    baudpar_btn->setFixedSize(200, 45);
    baudpar_btn->setCursor(Qt::PointingHandCursor);
    connect(baudpar_btn, &QPushButton::clicked, this, [this] { _show_baud_parity_dialog(); });
    row->addWidget(timing_label);
    row->addWidget(active_label);
    row->addWidget(baudpar_btn);
    row->addStretch(1);
    return frame;
}

void Ro14Panel::update_active()
{
    if (active_label)
        active_label->setText(active_text(QString::number(coils.count(true)), point_length));
}

// ---------------------------------------------------------------- worker wiring

PanelWorkerBase *Ro14Panel::create_worker() { return new Ro14ModbusWorker; }

void Ro14Panel::connect_worker(PanelWorkerBase *base)
{
    connect_outputs(static_cast<OutputModuleWorker *>(base), &OutputModuleWorker::status_ready);
}

// ---------------------------------------------------------------- link

void Ro14Panel::attach_client(ModbusClientPtr client_, int unit_id_, const QString &mode_, int poll_ms)
{
    // The base hands the worker the client with its stop flag cleared (a new
    // worker when the old one was closed), so polling starts at once.
    DigitalPanelBase::attach_client(std::move(client_), unit_id_, mode_, poll_ms);
    set_outputs_enabled(true);
    _request_poll();
}

void Ro14Panel::detach_client()
{
    detach_outputs();
    DigitalPanelBase::detach_client();
}

void Ro14Panel::closeEvent(QCloseEvent *event)
{
    stop_all_timers();
    shutdown_worker(500);
    detach_client();
    DigitalPanelBase::closeEvent(event);
}

} // namespace orlune
