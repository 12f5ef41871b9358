#include "panels/digital/panel_12di12do.h"

#include "base/constants.h"
#include "core/message_box.h"
#include "core/register_refs.h"
#include "core/scramble.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/common/panel_helpers.h"

#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace orlune {

namespace {

DiPanelRules dido12_rules()
{
    DiPanelRules r = DiPanelRules::large_module(true);
    // Attach and refresh ask for the details themselves, after the first poll.
    r.details_at_attach = false;
    return r;
}

QString input_caption(int number) { return SL("DI%1").arg(number); }
QString input_on_caption(int number) { return SL("DI%1 ON").arg(number); }
QString input_offline_caption(int number) { return SL("DI%1 --").arg(number); }

} // namespace

QString Dido12Panel::module_title() { return SL("12DI/12DO Digital I/O Module"); }

OutputPanelTraits Dido12Panel::traits()
{
    OutputPanelTraits t;
    t.count = dido12::DO_LENGTH;
    t.on_delay_addr = RELAY_ON_DELAY_ADDR;
    t.off_delay_addr = RELAY_OFF_DELAY_ADDR;
    t.delay_target_name = SL("Relay output");
    t.delay_channel_prefix = SL("DO");
    t.link = OutputPanelTraits::Link::RulesStatusOk;
    return t;
}

Dido12Panel::Dido12Panel(QWidget *parent)
    : OutputModulePanel(traits(), dido12::module_map(), dido12_rules(), parent)
{
    di_states = QList<bool>(di_length, false);
    _poll_ms = CONPAR.DEFAULT_POLL_MS;

    // One change of looks per outage, every report to the host; the
    // worker's recovery only marks the panel connected, comm_ok comes with
    // each status applied.
    PanelLinkRules rules = panel_link_rules();
    rules.stop_polling_on_outage = true;
    rules.announce_recovery = false;
    // A second attach, or one after a lost link, keeps the buttons, inputs
    // and dialogs: the worker is configured afresh, nothing is detached.
    rules.attach_detach = AttachDetach::Never;
    set_panel_link_rules(rules);
    set_detail_timer_rules({.runs_with_settings_dialog = true});

    setStyleSheet(SL("orlune--Dido12Panel { background-color: %1; }").arg(theme().BG_COLOR));
    build_ui();
}

Dido12Panel::~Dido12Panel()
{
    stop_all_timers();
    close_config_dialogs();
}

// ---------------------------------------------------------------- layout

void Dido12Panel::build_ui()
{
    auto *main = new QVBoxLayout(this);
    main->setSpacing(8);
    main->setContentsMargins(8, 8, 8, 8);
    DiFrameLook header;
    header.header_spacing = 4;
    header.brand_point_size = 10;
    header.brand_bold = false;
    add_header(main, module_title(), header);
    // Where the window is narrower than the inputs, their details and the
    // outputs, the row scrolls sideways rather than squeezing them on top
    // of one another.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QWidget *row = io_panels();
    row->setAutoFillBackground(false);
    scroll->setWidget(row);
    scroll->viewport()->setAutoFillBackground(false);
    main->addWidget(scroll, 1);
    main->addLayout(bottom_buttons());
}

QWidget *Dido12Panel::io_panels()
{
    auto *row = new QWidget(this);
    auto *lay = new QHBoxLayout(row);
    lay->setSpacing(10);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(di_panel(), 7);
    lay->addWidget(do_panel(), 4);
    return row;
}

QGroupBox *Dido12Panel::di_panel()
{
    auto *group = new QGroupBox(SL("Digital inputs (%1-%2)")
                                    .arg(DISCRETE_REF_BASE + dido12::DI_STATUS_ADDR)
                                    .arg(DISCRETE_REF_BASE + dido12::DI_STATUS_ADDR + di_length - 1),
                                this);
    group->setStyleSheet(group_box_style());
    auto *layout = new QVBoxLayout(group);
    layout->setSpacing(10);
    layout->setContentsMargins(10, 10, 10, 10);
    add_binary_legend_row(layout);
    layout->addSpacing(4);

    io_grid = new QGridLayout;
    io_grid->setHorizontalSpacing(16);
    io_grid->setVerticalSpacing(8);
    for (int col = 0; col < 2; ++col)
        io_grid->setColumnMinimumWidth(col, 105);
    for (int i = 0; i < di_length; ++i) {
        QLabel *l = dic::make_tile(this, input_caption(i + 1), 10, {90, 34}, dic::tile_style(dic::TileLook::Idle, 6));
        io_grid->addWidget(l, i % dido12::ROWS_PER_COLUMN, qMin(1, i / dido12::ROWS_PER_COLUMN), Qt::AlignLeft);
        di_labels.append(l);
        di_status_labels[i] = l;
    }

    // One block per counting input: input 1 and 2 on top, 5 and 6 below.
    QGridLayout *detail_grid = make_detail_blocks(0, false);
    for (int col = 0; col < 2; ++col)
        detail_grid->setColumnMinimumWidth(col, 245);
    QHBoxLayout *content = make_tiles_and_details(io_grid, detail_grid, 26);
    layout->addLayout(content);
    return group;
}

QGroupBox *Dido12Panel::do_panel()
{
    QVBoxLayout *layout =
        build_output_group(SL("Outputs (coils %1-%2)").arg(do_address + 1).arg(do_address + do_length), 10);
    layout->setContentsMargins(10, 10, 10, 10);
    for (QPushButton *b : {all_on_btn, all_off_btn}) {
        b->setMinimumWidth(0);
        b->setFixedHeight(36);
        b->setCursor(Qt::PointingHandCursor);
    }
    // io_grid of this panel is its input grid; the output grid is the base's.
    QGridLayout *grid = OutputModulePanel::io_grid;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    for (int col = 0; col < 2; ++col)
        grid->setColumnMinimumWidth(col, 115);
    fill_output_grid(
        [](int i) { return Cell{i % dido12::ROWS_PER_COLUMN, qMin(1, i / dido12::ROWS_PER_COLUMN), Qt::AlignLeft}; },
        [](int i) { return SL("DO%1").arg(i + 1); },
        [this](int i) { return SL("Output %1, coil %2").arg(i + 1).arg(do_address + i + 1); }, QSize(100, 38), 10);
    // No stretch after the grid: the legend, the All row and the grid share
    // the group's height, so the output rows spread down the group beside
    // the inputs instead of packing at its top.
    layout->addLayout(grid);
    return output_group;
}

QBoxLayout *Dido12Panel::bottom_buttons()
{
    // The mode buttons, the counter reset and the latches in the first
    // row; the delays and the settings in the second.
    return make_action_row([this](QHBoxLayout *row) {
        row->setAlignment(Qt::AlignLeft);
        const QString on = SL("%1-%2").arg(HOLDING_REF_BASE + RELAY_ON_DELAY_ADDR)
                               .arg(HOLDING_REF_BASE + RELAY_ON_DELAY_ADDR + do_length - 1);
        const QString off = SL("%1-%2").arg(HOLDING_REF_BASE + RELAY_OFF_DELAY_ADDR)
                                .arg(HOLDING_REF_BASE + RELAY_OFF_DELAY_ADDR + do_length - 1);
        delay_cfg_btn = make_button(row, SL("ON/OFF delays\n%1, %2").arg(on, off));
        delay_cfg_btn->setToolTip(SL("ON delays in holding registers %1, OFF delays in %2").arg(on, off));
        connect(delay_cfg_btn, &QPushButton::clicked, this, [this] { _open_relay_delay_dialog(); });
    });
}

// ---------------------------------------------------------------- worker wiring

void Dido12Panel::connect_worker(PanelWorkerBase *base)
{
    DigitalInputModulePanel::connect_worker(base);
    auto *w = static_cast<Dido12ModbusWorker *>(base);
    connect_outputs(w, &Dido12ModbusWorker::do_status_ready);
}

// ---------------------------------------------------------------- host protocol

void Dido12Panel::request_configuration()
{
    _poll_di_details();
    refresh_latches();
    request_relay_delay_refresh();
}

void Dido12Panel::attach_client(ModbusClientPtr client_, int unit_id_, const QString &mode_, int poll_ms)
{
    // The first poll, then the details, latches and delays.
    DigitalInputModulePanel::attach_client(std::move(client_), unit_id_, mode_, poll_ms);
    request_configuration();
}

bool Dido12Panel::refresh_values(ModbusClientPtr client_, const QVariant &unit_id_, const QVariant &mode_,
                                 const QVariant &poll_ms)
{
    // The worker takes the client and unit id just applied; false when no
    // live worker with a client would poll, so the host attaches anew.
    if (!DigitalPanelBase::refresh_values(std::move(client_), unit_id_, mode_, poll_ms))
        return false;
    request_configuration();
    return true;
}

void Dido12Panel::close_config_dialogs() { close_delay_and_latch_dialogs(*this, *this); }

void Dido12Panel::detach_client()
{
    // The delay and latch dialogs close with the outputs (the traits'
    // default); the settings dialog stays open, its address tick stops with
    // the timers.
    detach_outputs();
    DigitalInputModulePanel::detach_client();
    latch_inputs = QList<bool>(di_length, false);
    latch_counters = QList<int>(di_length, 0);
}

BaudParityDialog *Dido12Panel::_open_comm_settings()
{
    // The details are read through the worker and go on meanwhile (the
    // details timer rule).
    return _show_baud_parity_dialog();
}

// ---------------------------------------------------------------- inputs

void Dido12Panel::show_input(int index, bool on)
{
    QLabel *l = di_labels.value(index);
    if (!l)
        return;
    l->setText(on ? input_on_caption(index + 1) : input_caption(index + 1));
    l->setStyleSheet(dic::tile_style(on, 6));
}

void Dido12Panel::blank_readouts()
{
    for (int i = 0; i < di_labels.size(); ++i) {
        di_labels[i]->setText(input_offline_caption(i + 1));
        di_labels[i]->setStyleSheet(dic::offline_indicator_style());
    }
    blank_details();
}

// ---------------------------------------------------------------- outputs

bool Dido12Panel::is_delay_write(int operation) const
{
    return Di4DoWorker::is_delay_write(operation);
}

void Dido12Panel::on_output_write_done(int operation, bool ok, const QString &message)
{
    // Details, latch counters and latched inputs again (or the warning) ...
    DigitalInputModulePanel::on_write_done(operation, ok, message);
    // ... and the delays, which a delay write changed.
    if (ok)
        request_relay_delay_refresh();
}

} // namespace orlune
