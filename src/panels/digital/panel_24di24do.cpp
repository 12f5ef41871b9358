#include "panels/digital/panel_24di24do.h"

#include "app/constants.h"
#include "core/message_box.h"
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

QString group_style()
{
    const PanelTheme &t = theme();
    return SL("QGroupBox { color: %1; background-color: %2; border: 1px solid #c9d1da;"
              " border-radius: 8px; margin-top: 14px; padding: 10px; font-weight: bold; }"
              " QGroupBox::title { subcontrol-origin: margin; left: 12px; padding: 0 4px; }")
        .arg(t.TEXT_COLOR, t.PANEL_COLOR);
}

QString indicator_off_style()
{
    const PanelTheme &t = theme();
    return SL("QLabel { background-color: %1; color: %2; border: 1px solid #b8c2cc; border-radius: 6px; }")
        .arg(t.INPUT_COLOR, t.TEXT_COLOR);
}

QString indicator_on_style()
{
    // The legend's on colour, as on the 24DI panel.
    const PanelTheme &t = theme();
    return SL("QLabel { background-color: %1; color: white; border: 1px solid %2; border-radius: 6px; }")
        .arg(t.ACCENT_COLOR, t.ACCENT_COLOR);
}

QString active_text(const QString &inputs, const QString &outputs, int di_total, int do_total)
{
    return SL("Inputs on: %1 / %2    Outputs on: %3 / %4").arg(inputs).arg(di_total).arg(outputs).arg(do_total);
}

QPushButton *config_button(QWidget *parent, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setFixedHeight(52);
    b->setMinimumWidth(200);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

QString Di24d24Panel::module_title() { return SL("24DI/24DO Digital I/O Module"); }

Di24d24Panel::Di24d24Panel(QWidget *parent)
    : DigitalPanelBase(parent), delay_target_name(SL("Relay")), delay_channel_prefix(SL("DO"))
{
    // Only an output status ends an outage; recovery alone changes nothing.
    PanelLinkRules rules;
    rules.stop_polling_on_outage = true;
    rules.announce_recovery = false;
    set_panel_link_rules(rules);

    inputs = QList<bool>(di_length, false);
    coils = QList<bool>(do_length, false);
    latch_inputs = QList<bool>(latch_channel_count, false);
    latch_counters = QList<int>(latch_channel_count, 0);
    alarm_delay_config = QList<ChannelDelay>(relay_channel_count, ChannelDelay{});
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

    auto *io = new QHBoxLayout;
    io->setSpacing(10);
    io->addWidget(di_panel(), 0);
    io->addWidget(do_panel(), 1);
    main->addLayout(io, 1);

    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->setContentsMargins(4, 8, 4, 8);
    const int on = di24do::RELAY_ON_DELAY_ADDR;
    const int off = di24do::RELAY_OFF_DELAY_ADDR;
    alarm_delay_btn = config_button(this, SL("Relay ON/OFF delays\nON %1-%2, OFF %3-%4")
                                              .arg(di24do::hr_ref(on))
                                              .arg(di24do::hr_ref(on + relay_channel_count - 1))
                                              .arg(di24do::hr_ref(off))
                                              .arg(di24do::hr_ref(off + relay_channel_count - 1)));
    connect(alarm_delay_btn, &QPushButton::clicked, this, [this] { _open_alarm_delay_dialog(); });
    const int latch = di24do::DI_LATCH_STATUS_ADDR;
    const int counter = di24do::LATCH_COUNTER_ADDR;
    latch_status_btn = config_button(this, SL("Latched inputs\n%1-%2, counters %3-%4")
                                               .arg(di24do::di_ref(latch))
                                               .arg(di24do::di_ref(latch + latch_channel_count - 1))
                                               .arg(di24do::ir_ref(counter))
                                               .arg(di24do::ir_ref(counter + latch_channel_count - 1)));
    connect(latch_status_btn, &QPushButton::clicked, this, [this] { _open_latch_input_dialog(); });
    baudpar_btn = config_button(this, SL("Communication\nsettings"));
    baudpar_btn->setMinimumWidth(150);
    connect(baudpar_btn, &QPushButton::clicked, this, [this] { _show_baud_parity_dialog(); });
    row->addWidget(alarm_delay_btn);
    row->addWidget(latch_status_btn);
    row->addWidget(baudpar_btn);
    row->addStretch();
    main->addLayout(row);

    main->addWidget(status_bar());
}

QGroupBox *Di24d24Panel::di_panel()
{
    input_group = new QGroupBox(SL("Inputs (%1-%2)")
                                    .arg(di24do::di_ref(di_address))
                                    .arg(di24do::di_ref(di_address + di_length - 1)),
                                this);
    input_group->setStyleSheet(group_style());
    auto *layout = new QVBoxLayout(input_group);
    layout->setSpacing(4);
    add_binary_legend_row(layout);
    // The all on / all off row of the outputs has no counterpart here; a
    // spacer of its height keeps the two grids level.
    layout->addSpacing(30);
    di_grid = new QGridLayout;
    di_grid->setSpacing(6);
    for (int i = 0; i < di_length; ++i) {
        auto *l = new QLabel(SL("DI %1").arg(i + 1), input_group);
        l->setAlignment(Qt::AlignCenter);
        l->setFont(QFont(base_font_family(), 12, QFont::Bold));
        l->setFixedSize(80, 42);
        l->setToolTip(SL("Input %1, discrete input %2").arg(i + 1).arg(di24do::di_ref(di_address + i)));
        di_grid->addWidget(l, i % di24do::ROWS_PER_COLUMN, i / di24do::ROWS_PER_COLUMN);
        indicators.append(l);
        show_input(i, false);
    }
    layout->addLayout(di_grid);
    layout->addStretch();
    return input_group;
}

QGroupBox *Di24d24Panel::do_panel()
{
    output_group = new QGroupBox(SL("Outputs (coils %1-%2)")
                                     .arg(di24do::coil_ref(do_address))
                                     .arg(di24do::coil_ref(do_address + do_length - 1)),
                                 this);
    output_group->setStyleSheet(group_style());
    auto *layout = new QVBoxLayout(output_group);
    layout->setSpacing(4);
    add_binary_legend_row(layout);

    const output_buttons::AllRow all = output_buttons::add_all_row(
        layout, output_group, this, [this] { all_on(); }, [this] { all_off(); });
    all_on_btn = all.on;
    all_off_btn = all.off;

    do_grid = new QGridLayout;
    do_grid->setSpacing(6);
    buttons += output_buttons::fill_grid(
        do_grid, output_group, do_length, false, [](int i) { return SL("DO %1").arg(i + 1); },
        [this](int i) { return SL("Output %1, coil %2").arg(i + 1).arg(di24do::coil_ref(do_address + i)); },
        [](int i) { return output_buttons::GridCell{i % di24do::ROWS_PER_COLUMN, i / di24do::ROWS_PER_COLUMN}; },
        this, [this](int i, bool checked) { write_point(i, checked); });
    auto *grid_row = new QHBoxLayout;
    grid_row->addLayout(do_grid);
    grid_row->addStretch();
    layout->addLayout(grid_row);
    layout->addStretch();
    return output_group;
}

QFrame *Di24d24Panel::status_bar()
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
    active_label = new QLabel(active_text(SL("--"), SL("--"), di_length, do_length), frame);
    active_label->setFont(font);
    style_active_label(active_label);
    active_label->setFixedHeight(45);
    row->addWidget(timing_label);
    row->addWidget(active_label);
    row->addStretch();
    return frame;
}

void Di24d24Panel::show_input(int index, bool on)
{
    if (QLabel *l = indicators.value(index))
        l->setStyleSheet(on ? indicator_on_style() : indicator_off_style());
}

void Di24d24Panel::show_inputs_offline()
{
    for (QLabel *l : std::as_const(indicators))
        l->setStyleSheet(dic::offline_indicator_style());
}

void Di24d24Panel::update_active()
{
    if (active_label)
        active_label->setText(active_text(QString::number(inputs.count(true)), QString::number(coils.count(true)),
                                          di_length, do_length));
}

void Di24d24Panel::set_buttons_enabled(bool enabled)
{
    for (QPushButton *b : buttons)
        b->setEnabled(enabled);
}

// ---------------------------------------------------------------- worker wiring

PanelWorkerBase *Di24d24Panel::create_worker() { return new Di24d24ModbusWorker; }

void Di24d24Panel::connect_worker(PanelWorkerBase *base)
{
    auto *w = static_cast<Di24d24ModbusWorker *>(base);
    using W = Di24d24ModbusWorker;
    connect(this, &Di24d24Panel::_sig_write_alarm_delay_single, w, &W::write_single_relay_delay, Qt::QueuedConnection);
    connect(this, &Di24d24Panel::_sig_write_one, w, &W::write_single, Qt::QueuedConnection);
    connect(this, &Di24d24Panel::_sig_write_all, w, &W::write_all, Qt::QueuedConnection);
    connect(this, &Di24d24Panel::_sig_read_alarm_delay, w, &W::read_relay_delay, Qt::QueuedConnection);
    connect(this, &Di24d24Panel::_sig_write_alarm_delay, w, &W::write_relay_delay, Qt::QueuedConnection);
    connect(this, &Di24d24Panel::_sig_read_latch_inputs, w, &W::read_latch_inputs, Qt::QueuedConnection);
    connect(this, &Di24d24Panel::_sig_read_latch_counters, w, &W::read_latch_counters, Qt::QueuedConnection);
    connect(this, &Di24d24Panel::_sig_write_latch_reset, w, &W::reset_latch_counter, Qt::QueuedConnection);

    connect_result(w, &W::di_status_ready, [this](const QList<bool> &b) { _apply_di_status(b); });
    connect_result(w, &W::do_status_ready, [this](const QList<bool> &b) { _apply_do_status(b); });
    connect_result(w, &W::write_failed, [this](int i, bool s) { _on_write_failed(i, s); });
    connect_result(w, &W::relay_delay_ready, [this](const QList<ChannelDelay> &c) { _on_alarm_delay(c); });
    connect_result(w, &W::latch_ready, [this](const QList<bool> &b) {
        _on_latch_inputs(b);
        Q_EMIT latch_inputs_updated(latch_inputs);
    });
    connect_result(w, &W::latch_counter_ready, [this](const QList<int> &c) {
        _on_latch_counters(c);
        Q_EMIT latch_counters_updated(latch_counters);
    });
}

// ---------------------------------------------------------------- link

void Di24d24Panel::attach_client(ModbusClientPtr client_, int unit_id_, const QString &mode_, int poll_ms)
{
    DigitalPanelBase::attach_client(std::move(client_), unit_id_, mode_, poll_ms);
    set_buttons_enabled(true);
    // The first states, the delays and the latches need not wait for a tick.
    _request_poll();
    request_alarm_delay_refresh();
    request_latch_read_once();
    request_latch_counter_refresh();
}

void Di24d24Panel::detach_client()
{
    // A delay batch under way ends before its next register instead of
    // writing on to a link this panel no longer holds.
    if (PanelWorkerBase *w = _worker_object())
        w->request_stop();
    DigitalPanelBase::detach_client();
    // The delay and latch dialogs stay open: the next attach feeds them again.
    for (int i = 0; i < buttons.size(); ++i)
        output_buttons::set_quietly(buttons[i], false, false);
    coils = QList<bool>(do_length, false);
    inputs = QList<bool>(di_length, false);
    show_inputs_offline();
    update_active();
}

void Di24d24Panel::closeEvent(QCloseEvent *event)
{
    stop_all_timers();
    close_delay_and_latch_dialogs(*this, *this);
    shutdown_worker(500);
    detach_client();
    DigitalPanelBase::closeEvent(event);
}

void Di24d24Panel::on_comm_error(const QString &message)
{
    // Every report takes every step: the host counts them.
    _comm_down = true;
    connected = false;
    _safe_stop_timer(timer);
    set_buttons_enabled(false);
    // Nothing is read now: the inputs show that rather than a false OFF.
    show_inputs_offline();
    set_error_status(status_label, unit_id);
    Q_EMIT comm_lost(message.isEmpty() ? comm_lost_fallback_text() : message);
}

void Di24d24Panel::on_comm_recovered()
{
    // The output status that ends the outage brings the panel back.
}

// ---------------------------------------------------------------- inputs and outputs

void Di24d24Panel::_apply_di_status(const QList<bool> &bits)
{
    for (int i = 0; i < di_length; ++i) {
        const bool on = i < bits.size() && bits[i];
        inputs[i] = on;
        show_input(i, on);
    }
    update_active();
}

void Di24d24Panel::_apply_do_status(const QList<bool> &bits)
{
    if (_comm_down) {
        _comm_down = false;
        connected = true;
    }
    Q_EMIT comm_ok();
    Q_EMIT io_updated();
    for (int i = 0; i < do_length && i < bits.size(); ++i) {
        coils[i] = bits[i];
        output_buttons::set_quietly(buttons.value(i), bits[i], true);
    }
    update_active();
    set_title_online();
}

void Di24d24Panel::write_point(int index, bool state)
{
    if (link_up())
        Q_EMIT _sig_write_one(index, state);
}

void Di24d24Panel::all_on()
{
    if (link_up())
        Q_EMIT _sig_write_all(true);
}

void Di24d24Panel::all_off()
{
    if (link_up())
        Q_EMIT _sig_write_all(false);
}

void Di24d24Panel::_on_write_failed(int index, bool requested_state)
{
    output_buttons::set_quietly(buttons.value(index), !requested_state);
}

// ---------------------------------------------------------------- delays and latches

void Di24d24Panel::request_alarm_delay_refresh()
{
    if (connected)
        Q_EMIT _sig_read_alarm_delay();
}

void Di24d24Panel::request_alarm_delay_write(const QList<ChannelDelay> &configs)
{
    if (!connected)
        return;
    Q_EMIT _sig_write_alarm_delay(configs);
    // Whatever the batch's outcome, the dialog then shows what the module
    // holds: after a write cut short part of the list was never written.
    // The read queues behind the batch in the worker thread.
    QTimer::singleShot(300, this, [this] { request_alarm_delay_refresh(); });
}

void Di24d24Panel::request_alarm_delay_write_single(int channel_index, int on_delay, int off_delay)
{
    if (connected)
        Q_EMIT _sig_write_alarm_delay_single(channel_index, on_delay, off_delay);
}

void Di24d24Panel::_open_alarm_delay_dialog()
{
    if (!connected && !_comm_down) {
        message_box::warning(this, dic::warning_title(), dic::not_connected_text());
        return;
    }
    if (_comm_down) {
        message_box::critical(this, SL("Connection lost"),
                              SL("The module does not answer. Wait until the connection is back, then try again."));
        return;
    }
    show_alarm_delay_dialog();
}

void Di24d24Panel::_on_alarm_delay(const QList<ChannelDelay> &configs)
{
    alarm_delay_config = configs;
    Q_EMIT alarm_delay_updated(configs);
    publish_alarm_delays(configs);
}

void Di24d24Panel::on_write_done(int operation, bool ok, const QString &message)
{
    Q_UNUSED(operation);
    _on_write_done(ok, message);
}

void Di24d24Panel::_on_write_done(bool ok, const QString &message)
{
    if (ok) {
        // The dialogs show what the module now holds.
        request_alarm_delay_refresh();
        request_latch_counter_refresh();
        request_latch_read_once();
        return;
    }
    if (!message.isEmpty())
        message_box::warning(this, SL("Write failed"), message);
}

} // namespace orlune
