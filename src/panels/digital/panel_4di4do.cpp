#include "panels/digital/panel_4di4do.h"

#include "core/message_box.h"
#include "core/scramble.h"
#include "panels/common/panel_helpers.h"
#include "panels/common/relay_switch.h"
#include "core/register_refs.h"

#include <QCloseEvent>
#include <QFrame>
#include <QScrollArea>
#include <QSizePolicy>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace orlune {

QString Dido4Panel::module_title() { return SL("4DI/4DO I/O Module"); }
QString Dido4Panel::SL_relay_target() { return SL("Relay"); }

OutputPanelTraits Dido4Panel::relay_traits()
{
    OutputPanelTraits t = OutputPanelTraits::relay_outputs(dido4::RELAY_COUNT, dido4::RELAY_ON_DELAY_ADDR,
                                                           dido4::RELAY_OFF_DELAY_ADDR);
    // The link rules take the outages; a relay status only paints, every
    // relay of it: one missing from a short status shows off, and all four
    // buttons take clicks again.
    t.link = OutputPanelTraits::Link::Rules;
    t.pad_short_status = true;
    // The delay and latched-input dialogs outlive a detach.
    t.detach_closes_dialogs = false;
    return t;
}

Dido4Panel::Dido4Panel(QWidget *parent) : Dido4Panel(parent, module_title(), true, relay_traits()) {}

Dido4Panel::Dido4Panel(QWidget *parent, const QString &title, bool build_page, OutputPanelTraits traits)
    : OutputModulePanel(std::move(traits), parent), digital_input_panel(this), _title_text(title)
{
    di1_mode = 0;
    di2_mode = 0;
    di1_ppr = dido4::DI_PPR_MIN;
    di2_ppr = dido4::DI_PPR_MIN;
    latch_inputs = QList<bool>(di_length, false);
    latch_counters = QList<int>(di_length, 0);
    _poll_ms = dido4::DEFAULT_POLL_MS;

    // One change of looks per outage, every report to the host; recovery
    // only marks the panel connected (comm_ok comes from attach and refresh,
    // and so do the online looks).
    // Only an attach while connected detaches first; one during an outage
    // keeps the dialogs and the running worker.
    PanelLinkRules rules;
    rules.stop_polling_on_outage = true;
    rules.announce_recovery = false;
    rules.refresh_shows_online = true;
    rules.attach_detach = AttachDetach::WhileConnected;
    set_panel_link_rules(rules);
    set_detail_timer_rules({.runs_with_settings_dialog = false});

    setStyleSheet(SL("orlune--Dido4Panel { background-color: %1; }").arg(theme().BG_COLOR));
    if (build_page)
        build_ui();

    make_detail_timer(di2::DETAIL_POLL_MS, [this] { _poll_di_details(); });
}

Dido4Panel::~Dido4Panel()
{
    stop_all_timers();
}

QHash<QString, int> Dido4Panel::panel_register_map() const { return dido4::module_map().register_map(); }

// ---------------------------------------------------------------- layout

void Dido4Panel::build_ui(QLayout *output_side, int config_columns)
{
    // The whole page scrolls, so a small window shows every part of it.
    const PanelTheme &t = theme();
    QVBoxLayout *main = make_scrolling_page(SL("QScrollArea { background-color: %1; border: none; }"
                                               " QScrollArea > QWidget > QWidget { background-color: %2; }")
                                                .arg(t.BG_COLOR, t.BG_COLOR),
                                            true);
    title_label = add_title_header(main, _title_text);

    main->addWidget(input_block());
    main->addWidget(relay_block(output_side));
    main->addLayout(config_buttons(config_columns));
}

QGroupBox *Dido4Panel::input_block()
{
    auto *group = new QGroupBox(SL("Digital inputs"), this);
    group->setStyleSheet(group_box_style());
    auto *box = new QVBoxLayout(group);
    box->setSpacing(6);
    add_binary_legend_row(box);
    auto *grid = new QGridLayout;
    fill_two_counter_grid(grid, dido4::DI_STATUS_ADDR, dic::off_text(), DiDetailCellLook::fixed_width_left());
    box->addLayout(grid);
    return group;
}

QGroupBox *Dido4Panel::relay_block(QLayout *output_side)
{
    auto *group = new QGroupBox(SL("%3 (coils %1-%2)")
                                    .arg(dido4::DO_CONTROL_ADDR + 1)
                                    .arg(dido4::DO_CONTROL_ADDR + 4)
                                    .arg(_outputs_title.isEmpty() ? SL("Relays") : _outputs_title),
                                this);
    group->setStyleSheet(group_box_style());
    auto *grid = new QGridLayout;
    output_group = group;
    io_grid = grid;
    auto caption = [](int i) { return SL("DO%1").arg(i + 1); };
    auto tooltip = [](int i) { return SL("Relay %1, coil %2").arg(i + 1).arg(dido4::DO_CONTROL_ADDR + i + 1); };
    // The all-on/all-off row heads the block, both buttons at their natural
    // width at the left.
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    all_on_btn = new QPushButton(SL("All ON"), group);
    all_off_btn = new QPushButton(SL("All OFF"), group);
    connect(all_on_btn, &QPushButton::clicked, this, [this] { all_on(); });
    connect(all_off_btn, &QPushButton::clicked, this, [this] { all_off(); });
    for (QPushButton *b : {all_on_btn, all_off_btn}) {
        b->setFixedHeight(34);
        row->addWidget(b);
    }
    row->addStretch(1);
    if (!output_side) {
        // The relays in two rows of two under the all-on/all-off row.
        grid->setSpacing(10);
        grid->addLayout(row, 0, 0, 1, 2);
        fill_output_grid([](int i) { return Cell{1 + i / 2, i % 2}; }, caption, tooltip, QSize(130, 45), 11);
        // The grid is the group's own layout, with no stretch under it: its
        // rows share the group's height instead of packing at its top.
        group->setLayout(grid);
        return group;
    }
    // The all-on/all-off row on top, the output block centred at the left
    // and the module's own column at the right.
    auto *box = new QVBoxLayout(group);
    box->setSpacing(8);
    grid->setSpacing(8);
    fill_output_grid([](int i) { return Cell{i / 2, i % 2}; }, caption, tooltip, QSize(110, 44), 11);
    all_on_btn->setMinimumWidth(100);
    all_off_btn->setMinimumWidth(100);
    box->addLayout(row);
    auto *content = new QHBoxLayout;
    content->setSpacing(20);
    auto *wrap = new QVBoxLayout;
    wrap->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    auto *center = new QHBoxLayout;
    center->addStretch();
    center->addLayout(grid);
    center->addStretch();
    wrap->addStretch();
    wrap->addLayout(center);
    wrap->addStretch();
    content->addLayout(wrap, 1);
    content->addLayout(output_side, 1);
    box->addLayout(content);
    return group;
}

QLayout *Dido4Panel::config_buttons(int columns)
{
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    int n = 0;
    auto make = [this, grid, &n, columns](const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setFixedHeight(52);
        // Never narrower than the caption: the page scrolls sideways instead.
        b->setMinimumWidth(b->sizeHint().width());
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setCursor(Qt::PointingHandCursor);
        grid->addWidget(b, n / columns, n % columns);
        ++n;
        return b;
    };
    latch_input_btn = make(SL("Latched inputs\n%1-%2, %3-%4")
                               .arg(DISCRETE_REF_BASE + dido4::DI_LATCH_STATUS_ADDR)
                               .arg(DISCRETE_REF_BASE + dido4::DI_LATCH_STATUS_ADDR + di_length - 1)
                               .arg(INPUT_REG_REF_BASE + dido4::LATCH_COUNTER_ADDR)
                               .arg(INPUT_REG_REF_BASE + dido4::LATCH_COUNTER_ADDR + di_length - 1));
    di1_mode_btn = make(SL("DI1 mode / PPR\n%1, %2")
                            .arg(HOLDING_REF_BASE + dido4::DI_MODE_ADDR)
                            .arg(HOLDING_REF_BASE + dido4::DI_PPR_ADDR));
    di2_mode_btn = make(SL("DI2 mode / PPR\n%1, %2")
                            .arg(HOLDING_REF_BASE + dido4::DI_MODE_ADDR + 1)
                            .arg(HOLDING_REF_BASE + dido4::DI_PPR_ADDR + 1));
    reset_counter_btn = make(SL("Reset counters\ncoils %1, %2")
                                 .arg(di2::COUNTER_RESET_COIL_ADDR + 1)
                                 .arg(di2::COUNTER_RESET_COIL_ADDR + 2));
    // Four columns leave no room for the ON/OFF words in the caption.
    relay_delay_btn = make((columns > 3 ? SL("%5 ON/OFF delays\n%1-%2, %3-%4") : SL("%5 ON/OFF delays\nON %1-%2, OFF %3-%4"))
                               .arg(HOLDING_REF_BASE + dido4::RELAY_ON_DELAY_ADDR)
                               .arg(HOLDING_REF_BASE + dido4::RELAY_ON_DELAY_ADDR + 3)
                               .arg(HOLDING_REF_BASE + dido4::RELAY_OFF_DELAY_ADDR)
                               .arg(HOLDING_REF_BASE + dido4::RELAY_OFF_DELAY_ADDR + 3)
                               .arg(SL_relay_target()));
    for (const auto &[caption, action] : std::as_const(_extra_config_buttons)) {
        QPushButton *b = make(caption);
        connect(b, &QPushButton::clicked, this, action);
    }
    baudpar_btn = make(SL("Communication\nsettings"));
    for (int c = 0; c < columns; ++c)
        grid->setColumnStretch(c, 1);
    connect(latch_input_btn, &QPushButton::clicked, this, [this] { _open_latch_input_dialog(); });
    connect(di1_mode_btn, &QPushButton::clicked, this, [this] { _open_di_mode_dialog(1); });
    connect(di2_mode_btn, &QPushButton::clicked, this, [this] { _open_di_mode_dialog(2); });
    connect(reset_counter_btn, &QPushButton::clicked, this, [this] { _reset_production_counter(); });
    connect(relay_delay_btn, &QPushButton::clicked, this, [this] { _open_relay_delay_dialog(); });
    connect(baudpar_btn, &QPushButton::clicked, this, [this] { _show_baud_parity_dialog(); });
    return grid;
}

// ---------------------------------------------------------------- worker wiring

void Dido4Panel::connect_worker(PanelWorkerBase *base)
{
    auto *w = static_cast<Di4DoWorker *>(base);
    connect_outputs(w, &Di4DoWorker::write_relay, &Di4DoWorker::write_all_relays, &Di4DoWorker::relay_ready);
    connect_digital_inputs(w, this);
    connect_result(w, &DigitalInputWorker::di_status_ready, [this](const QList<bool> &b) {
        _on_di(b);
        Q_EMIT io_updated();
    });
}

// ---------------------------------------------------------------- link

void Dido4Panel::attach_client(ModbusClientPtr client_, int unit_id_, const QString &mode_, int poll_ms)
{
    DigitalPanelBase::attach_client(std::move(client_), unit_id_, mode_, poll_ms);
    // Now, or with the module's first answer to the take.
    tell_take_good();
    // The latches, the delays, then the first poll; details at the detail tick.
    request_latch_read_once();
    // Taken while the loss stands, the delays wait for the answer after the latches' read.
    after_loss_answered(SL("relay delays"), [this] { request_relay_delay_refresh(); });
    start_detail_timer();
    _request_poll();
}

bool Dido4Panel::refresh_values(ModbusClientPtr client_, const QVariant &unit_id_, const QVariant &mode_,
                                const QVariant &poll_ms)
{
    // A poll interval that is no number falls back to the module's own.
    QVariant interval = poll_ms;
    if (interval.isValid() && !try_coerce_int(interval))
        interval = dido4::DEFAULT_POLL_MS;
    if (!DigitalPanelBase::refresh_values(std::move(client_), unit_id_, mode_, interval))
        return false;
    Q_EMIT comm_ok();
    return true;
}

void Dido4Panel::_before_refresh_restart()
{
    request_latch_read_once();
    request_relay_delay_refresh();
    start_detail_timer();
}

void Dido4Panel::on_outage_started()
{
    OutputModulePanel<DigitalPanelBase>::on_outage_started();
    // Nothing says what the inputs do while the link is lost: no state shown
    // is taken for live until the next states come.
    show_di_states_unknown();
}

void Dido4Panel::show_values_unknown()
{
    OutputModulePanel<DigitalPanelBase>::show_values_unknown();
    show_di_states_unknown();
}

void Dido4Panel::detach_client()
{
    detach_outputs();
    DigitalPanelBase::detach_client();
}

void Dido4Panel::closeEvent(QCloseEvent *event)
{
    // The delay and latched-input dialogs outlive a close, as they do a detach.
    close_panel(event);
}

// ---------------------------------------------------------------- relays

bool Dido4Panel::is_delay_write(int operation) const
{
    return Di4DoWorker::is_delay_write(operation);
}

void Dido4Panel::on_output_write_done(int operation, bool ok, const QString &message)
{
    _on_di_write_done(operation, ok, message);
    const WriteWentOut went_out = _writes_sent.take(operation);
    // No read-back after a good write: the next detail poll shows a mode or
    // pulses per revolution, the delay dialog reads when asked.
    if (ok)
        return;
    // A relay switch that failed leaves its button as clicked; the box says
    // how the switch ended (tell_switch_failed).
    if (operation == Di4DoWorker::OpWriteRelay || operation == Di4DoWorker::OpWriteAllRelays) {
        tell_switch_failed(this, message, went_out);
        return;
    }
    // Any other write: titled as not sent where nothing of it went out.
    if (!message.isEmpty())
        message_box::warning(this, write_outcome_title(went_out), message);
}

} // namespace orlune
