#include "panels/digital/panel_24di24do.h"

#include "base/constants.h"
#include "core/message_box.h"
#include "core/scramble.h"
#include "panels/common/digital_input_dialogs.h"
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

QString inputs_outputs_text(const QString &inputs, const QString &outputs, int di_total, int do_total)
{
    return SL("Inputs on: %1 / %2    Outputs on: %3 / %4").arg(inputs).arg(di_total).arg(outputs).arg(do_total);
}

} // namespace

QString Di24d24Panel::module_title() { return SL("24DI/24DO Digital I/O Module"); }

OutputPanelTraits Di24d24Panel::traits()
{
    OutputPanelTraits t;
    t.count = di24do::DO_LENGTH;
    t.on_delay_addr = di24do::RELAY_ON_DELAY_ADDR;
    t.off_delay_addr = di24do::RELAY_OFF_DELAY_ADDR;
    t.delay_target_name = SL("Relay");
    t.delay_channel_prefix = SL("DO");
    t.delay_dialog_needs_live_link = true;
    t.reread_after_every_delay_batch = true;
    t.detach_closes_dialogs = false;
    return t;
}

Di24d24Panel::Di24d24Panel(QWidget *parent) : OutputModulePanel(traits(), parent), digital_input_panel(this)
{
    // Only an output status ends an outage; recovery alone changes nothing.
    PanelLinkRules rules;
    rules.stop_polling_on_outage = true;
    rules.announce_recovery = false;
    // A second attach, or one after a lost link, keeps the buttons, inputs
    // and dialogs and the last poll time: the worker is configured afresh,
    // nothing is detached. No attach or detach clears the last poll time.
    rules.attach_detach = AttachDetach::Never;
    rules.attach_and_detach_reset_timing = false;
    set_panel_link_rules(rules);

    inputs = QList<bool>(di_length, false);
    latch_inputs = QList<bool>(latch_channel_count, false);
    latch_counters = QList<int>(latch_channel_count, 0);
    setStyleSheet(SL("orlune--Di24d24Panel { background-color: %1; }").arg(theme().BG_COLOR));
    build_ui();
}

Di24d24Panel::~Di24d24Panel()
{
    // Nothing may tick into a panel that is going away; the base destructor
    // then ends the worker.
    stop_all_timers();
}

QHash<QString, int> Di24d24Panel::panel_register_map() const
{
    return {
        {cm::DI_STATUS_ADDR(), di_address},
        {cm::DI_LATCH_STATUS_ADDR(), di24do::DI_LATCH_STATUS_ADDR},
        {cm::LATCH_RESET_COIL_ADDR(), di24do::LATCH_RESET_COIL_ADDR},
        {cm::LATCH_COUNTER_ADDR(), di24do::LATCH_COUNTER_ADDR},
    };
}

// ---------------------------------------------------------------- layout

void Di24d24Panel::build_ui()
{
    // The title's own size, 18 px, on the theme's box.
    QVBoxLayout *main = build_page_header(module_title(), {.font_size = 18});

    main->addWidget(io_panels(), 1);

    // Delays and latches, then the settings, as wide as the delay button.
    auto *first = new QHBoxLayout;
    first->setSpacing(10);
    first->setContentsMargins(4, 0, 4, 0);
    make_relay_delay_button()->setFixedHeight(45);
    alarm_delay_btn = relay_delay_btn;
    const int delay_width = relay_delay_btn->sizeHint().width();
    relay_delay_btn->setMinimumWidth(delay_width);
    const int latch = di24do::DI_LATCH_STATUS_ADDR;
    const int counter = di24do::LATCH_COUNTER_ADDR;
    latch_status_btn = new QPushButton(SL("Latched inputs\n%1-%2, counters %3-%4")
                                           .arg(di24do::di_ref(latch))
                                           .arg(di24do::di_ref(latch + latch_channel_count - 1))
                                           .arg(di24do::ir_ref(counter))
                                           .arg(di24do::ir_ref(counter + latch_channel_count - 1)),
                                       this);
    latch_status_btn->setFixedHeight(45);
    latch_status_btn->setCursor(Qt::PointingHandCursor);
    connect(latch_status_btn, &QPushButton::clicked, this, [this] { _open_latch_input_dialog(); });
    first->addWidget(relay_delay_btn);
    first->addWidget(latch_status_btn);
    first->addStretch();
    main->addLayout(first);

    auto *second = new QHBoxLayout;
    second->setSpacing(10);
    second->setContentsMargins(4, 0, 4, 0);
    make_settings_button(SL("Communication settings"))->setFixedSize(delay_width, 45);
    second->addWidget(baudpar_btn);
    second->addStretch();
    main->addLayout(second);

    main->addWidget(build_status_bar(5, -1));
}

QWidget *Di24d24Panel::io_panels()
{
    // Neither group takes a stretch factor, so they share the row's width.
    auto *row = new QWidget(this);
    auto *io = new QHBoxLayout(row);
    io->setSpacing(10);
    io->addWidget(di_panel());
    io->addWidget(do_panel());
    return row;
}

QGroupBox *Di24d24Panel::di_panel()
{
    input_group = new QGroupBox(SL("Inputs (%1-%2)")
                                    .arg(di24do::di_ref(di_address))
                                    .arg(di24do::di_ref(di_address + di_length - 1)),
                                this);
    input_group->setStyleSheet(group_box_style());
    auto *layout = new QVBoxLayout(input_group);
    layout->setSpacing(4);
    add_binary_legend_row(layout, LegendSizes{10, 22, 16, 5});
    di_grid = new QGridLayout;
    di_grid->setSpacing(4);
    for (int i = 0; i < di_length; ++i) {
        QLabel *l = dic::make_tile(input_group, SL("DI %1").arg(i + 1), 9, {50, 28}, dic::tile_style(false, 6));
        l->setToolTip(SL("Input %1, discrete input %2").arg(i + 1).arg(di24do::di_ref(di_address + i)));
        di_grid->addWidget(l, i / di24do::POINTS_PER_ROW, i % di24do::POINTS_PER_ROW);
        indicators.append(l);
    }
    layout->addLayout(di_grid);
    // The row gives both groups the page's spare height. Spread around the
    // items, it would leave the inputs' rows above the outputs' (the output
    // group holds one item more); with both grids at the foot of their
    // groups, and the rows above them at the head, the two sections stand
    // level, row by row.
    layout->setAlignment(di_grid, Qt::AlignBottom);
    return input_group;
}

QGroupBox *Di24d24Panel::do_panel()
{
    QVBoxLayout *layout = build_output_group(SL("Outputs (coils %1-%2)")
                                                 .arg(di24do::coil_ref(do_address))
                                                 .arg(di24do::coil_ref(do_address + do_length - 1)),
                                             4, LegendSizes{10, 22, 16, 5}, 6);
    for (QPushButton *b : {all_on_btn, all_off_btn}) {
        b->setMinimumWidth(0);
        b->setMaximumWidth(70);
    }
    io_grid->setSpacing(4);
    layout->addLayout(io_grid);
    // At the foot of the group, as the inputs' grid (see di_panel).
    layout->setAlignment(io_grid, Qt::AlignBottom);
    fill_output_grid([](int i) { return Cell{i / di24do::POINTS_PER_ROW, i % di24do::POINTS_PER_ROW}; },
                     [](int i) { return SL("DO %1").arg(i + 1); },
                     [this](int i) { return SL("Output %1, coil %2").arg(i + 1).arg(di24do::coil_ref(do_address + i)); },
                     QSize(50, 28), 9);
    do_grid = io_grid;
    return output_group;
}

void Di24d24Panel::show_input(int index, bool on)
{
    if (QLabel *l = indicators.value(index))
        l->setStyleSheet(dic::tile_style(on, 6));
}

void Di24d24Panel::show_inputs_offline()
{
    for (QLabel *l : std::as_const(indicators))
        l->setStyleSheet(dic::offline_indicator_style());
}

void Di24d24Panel::update_active()
{
    if (active_label)
        active_label->setText(inputs_outputs_text(QString::number(inputs.count(true)),
                                                  QString::number(coils.count(true)), di_length, do_length));
}

void Di24d24Panel::show_active_unknown()
{
    // An outage stops the reads of both, so neither count is known.
    if (active_label)
        active_label->setText(inputs_outputs_text(SL("--"), SL("--"), di_length, do_length));
}

// ---------------------------------------------------------------- worker wiring

PanelWorkerBase *Di24d24Panel::create_worker() { return new Di24d24ModbusWorker; }

void Di24d24Panel::connect_worker(PanelWorkerBase *base)
{
    auto *w = static_cast<Di24d24ModbusWorker *>(base);
    using W = Di24d24ModbusWorker;
    connect_outputs(w, &W::do_status_ready);
    connect(this, &Di24d24Panel::_sig_read_back, w, &W::read_back, Qt::QueuedConnection);
    // A latch read of the read-back that does not go out after all: the
    // open latched-input dialog, told of it with the read-back, waits for
    // it no more.
    connect_result(w, &W::latch_read_dropped, [this](bool counters) {
        if (_latch_dialog)
            _latch_dialog->panel_read_dropped(counters);
    });
    connect_digital_inputs(w, this);
    connect_result(w, &W::di_status_ready, [this](const QList<bool> &b) { _apply_di_status(b); });
}

void Di24d24Panel::_on_latch_inputs(const QList<bool> &bits)
{
    digital_input_panel::_on_latch_inputs(bits);
    Q_EMIT latch_inputs_updated(latch_inputs);
}

void Di24d24Panel::_on_latch_counters(const QList<int> &counters)
{
    digital_input_panel::_on_latch_counters(counters);
    Q_EMIT latch_counters_updated(latch_counters);
}

// ---------------------------------------------------------------- link

void Di24d24Panel::attach_client(ModbusClientPtr client_, int unit_id_, const QString &mode_, int poll_ms)
{
    DigitalPanelBase::attach_client(std::move(client_), unit_id_, mode_, poll_ms);
    // Before the module answers the take, the first output status enables
    // them.
    if (take_good())
        set_outputs_enabled(true);
    // The first states, the delays and the latches need not wait for a tick.
    _request_poll();
    request_relay_delay_refresh();
    request_latch_read_once();
    request_latch_counter_refresh();
}

void Di24d24Panel::show_values_unknown()
{
    OutputModulePanel<DigitalPanelBase>::show_values_unknown();
    show_inputs_offline();
}

void Di24d24Panel::detach_client()
{
    detach_outputs();
    DigitalPanelBase::detach_client();
    // The delay and latch dialogs stay open: the next attach feeds them again.
    inputs = QList<bool>(di_length, false);
    show_inputs_offline();
    update_active();
}

void Di24d24Panel::closeEvent(QCloseEvent *event)
{
    // The delay and latch dialogs stay open, as after a detach.
    close_panel(event);
}

void Di24d24Panel::on_output_outage()
{
    // Nothing is read now: the inputs show that rather than a false OFF
    // (the count is unknown already).
    show_inputs_offline();
}

// ---------------------------------------------------------------- inputs and outputs

void Di24d24Panel::_apply_di_status(const QList<bool> &bits)
{
    // A short report restyles only the inputs it covers; the others keep
    // their look and are not counted.
    inputs = bits.mid(0, di_length);
    for (int i = 0; i < inputs.size(); ++i)
        show_input(i, inputs[i]);
    update_active();
}

// ---------------------------------------------------------------- delays and latches

void Di24d24Panel::on_output_write_done(int operation, bool ok, const QString &message)
{
    const WriteWentOut went_out = _writes_sent.take(operation);
    if (!ok) {
        // Titled by what of it went out; a failure without a message was
        // told already.
        if (!message.isEmpty())
            message_box::warning(this, write_outcome_title(went_out), message);
        return;
    }
    // The dialogs show what the module now holds; the reads rest should a
    // poll queued ahead of them take the panel offline meanwhile. The worker
    // reads the latch counters and states back: the open latched-input
    // dialog takes those reads for its own (a reset's re-read leaves the
    // counters to them), and hears of each one the read-back stops before
    // (latch_read_dropped), so it waits for none that never went out.
    if (connected && client) {
        Q_EMIT _sig_read_back();
        if (_latch_dialog) {
            _latch_dialog->panel_read_sent(true);
            _latch_dialog->panel_read_sent(false);
        }
    }
}

} // namespace orlune
