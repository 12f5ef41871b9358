#include "panels/digital/panel_24do.h"

#include "core/message_box.h"
#include "core/scramble.h"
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

QString panel_font_family() { return dic::dialog_font_family(); }

QString active_text(const QString &count, int total) { return SL("Outputs on: %1 / %2").arg(count).arg(total); }


} // namespace

QString output_buttons::style()
{
    const PanelTheme &t = theme();
    return SL("QPushButton { background-color: %1; color: %2; border: 1px solid #b8c2cc;"
              " border-radius: 6px; }"
              " QPushButton:checked { background-color: %3; color: white; border: 1px solid %4; }"
              " QPushButton:disabled { color: #9aa5b1; }"
              " QPushButton:checked:disabled { background-color: #8fa9d6; color: #eef2f7;"
              " border: 1px solid #8fa9d6; }")
        .arg(t.INPUT_COLOR, t.TEXT_COLOR, t.ACCENT_COLOR, t.ACCENT_COLOR);
}

QPushButton *output_buttons::make(QWidget *parent, const QString &caption, const QString &tooltip, bool enabled)
{
    auto *b = new QPushButton(caption, parent);
    b->setCheckable(true);
    b->setEnabled(enabled);
    b->setFixedSize(80, 42);
    b->setFont(QFont(panel_font_family(), 13, QFont::Bold));
    b->setStyleSheet(style());
    b->setToolTip(tooltip);
    return b;
}

output_buttons::AllRow output_buttons::add_all_row(QBoxLayout *layout, QWidget *parent, QObject *context,
                                                    const std::function<void()> &all_on,
                                                    const std::function<void()> &all_off)
{
    AllRow r;
    auto *all_row = new QHBoxLayout;
    all_row->setSpacing(8);
    r.on = new QPushButton(SL("All ON"), parent);
    r.on->setMinimumWidth(100);
    QObject::connect(r.on, &QPushButton::clicked, context, [all_on] { all_on(); });
    r.off = new QPushButton(SL("All OFF"), parent);
    r.off->setMinimumWidth(100);
    QObject::connect(r.off, &QPushButton::clicked, context, [all_off] { all_off(); });
    all_row->addWidget(r.on);
    all_row->addWidget(r.off);
    all_row->addStretch();
    layout->addLayout(all_row);
    return r;
}

QList<QPushButton *> output_buttons::fill_grid(QGridLayout *grid, QWidget *parent, int count, bool enabled,
                                               const std::function<QString(int)> &caption,
                                               const std::function<QString(int)> &tooltip,
                                               const std::function<GridCell(int)> &cell, QObject *context,
                                               const std::function<void(int, bool)> &write)
{
    QList<QPushButton *> made;
    for (int i = 0; i < count; ++i) {
        QPushButton *b = make(parent, caption(i), tooltip(i), enabled);
        QObject::connect(b, &QPushButton::clicked, context, [write, i](bool checked) { write(i, checked); });
        const GridCell c = cell(i);
        grid->addWidget(b, c.row, c.column);
        made.append(b);
    }
    return made;
}

QString Do24Panel::module_title() { return SL("24DO Digital Output Module"); }

Do24Panel::Do24Panel(QWidget *parent)
    : DigitalPanelBase(parent), delay_target_name(SL("Relay")), delay_channel_prefix(SL("DO"))
{
    coils = QList<bool>(point_length, false);
    relay_delay_config = QList<ChannelDelay>(point_length, ChannelDelay{});
    setStyleSheet(SL("orlune--Do24Panel { background-color: %1; }").arg(theme().BG_COLOR));
    build_ui();
}

Do24Panel::~Do24Panel()
{
    // Nothing may tick into a panel that is going away; the base destructor
    // then ends the worker.
    stop_all_timers();
}

// ---------------------------------------------------------------- layout

void Do24Panel::build_ui()
{
    auto *main = new QVBoxLayout(this);
    main->setSpacing(6);
    main->setContentsMargins(8, 8, 8, 8);

    auto *header = new QVBoxLayout;
    header->setSpacing(4);
    brand_label = make_brand_label(10, true);
    header->addWidget(brand_label);

    _title_padding = SL("8px 14px");
    _title_font_size = 18;
    title_label = make_title_label(module_title());
    header->addWidget(title_label);
    main->addLayout(header);

    main->addWidget(io_panel(), 1);

    auto *delay_row = new QHBoxLayout;
    delay_row->setSpacing(10);
    delay_row->setContentsMargins(4, 8, 4, 8);
    const int on = Do24ModbusWorker::RELAY_ON_DELAY_ADDR;
    const int off = Do24ModbusWorker::RELAY_OFF_DELAY_ADDR;
    relay_delay_btn = new QPushButton(SL("Relay ON/OFF delays\nON %1-%2, OFF %3-%4")
                                          .arg(do24::hr_ref(on))
                                          .arg(do24::hr_ref(on + point_length - 1))
                                          .arg(do24::hr_ref(off))
                                          .arg(do24::hr_ref(off + point_length - 1)),
                                      this);
    relay_delay_btn->setFixedHeight(52);
    relay_delay_btn->setMinimumWidth(260);
    relay_delay_btn->setCursor(Qt::PointingHandCursor);
    connect(relay_delay_btn, &QPushButton::clicked, this, [this] { _open_relay_delay_dialog(); });
    delay_row->addWidget(relay_delay_btn);
    baudpar_btn = new QPushButton(SL("Communication\nsettings"), this);
    baudpar_btn->setFixedHeight(52);
    baudpar_btn->setMinimumWidth(150);
    baudpar_btn->setCursor(Qt::PointingHandCursor);
    connect(baudpar_btn, &QPushButton::clicked, this, [this] { _show_baud_parity_dialog(); });
    delay_row->addWidget(baudpar_btn);
    delay_row->addStretch();
    main->addLayout(delay_row);

    main->addWidget(status_bar());
}

QGroupBox *Do24Panel::io_panel()
{
    const PanelTheme &t = theme();
    output_group = new QGroupBox(SL("Outputs (coils %1-%2)")
                                     .arg(do24::coil_ref(start_address))
                                     .arg(do24::coil_ref(start_address + point_length - 1)),
                                 this);
    output_group->setStyleSheet(group_box_style());
    auto *layout = new QVBoxLayout(output_group);
    layout->setSpacing(4);
    add_binary_legend_row(layout);

    const output_buttons::AllRow all = output_buttons::add_all_row(
        layout, output_group, this, [this] { all_on(); }, [this] { all_off(); });
    all_on_btn = all.on;
    all_off_btn = all.off;

    io_grid = new QGridLayout;
    io_grid->setSpacing(6);
    layout->addLayout(io_grid);
    layout->addStretch();
    create_buttons();
    return output_group;
}

void Do24Panel::create_buttons()
{
    for (QPushButton *b : buttons)
        b->deleteLater();
    buttons.clear();
    coils = QList<bool>(point_length, false);

    const bool online = connected && !_comm_down;
    buttons = output_buttons::fill_grid(
        io_grid, output_group, point_length, online, [](int i) { return SL("DO %1").arg(i + 1); },
        [this](int i) { return SL("Output %1, coil %2").arg(i + 1).arg(do24::coil_ref(start_address + i)); },
        [](int i) { return output_buttons::GridCell{i / do24::OUTPUTS_PER_ROW, i % do24::OUTPUTS_PER_ROW}; }, this,
        [this](int i, bool checked) { write_point(i, checked); });
}

QFrame *Do24Panel::status_bar()
{
    auto *frame = new QFrame(this);
    auto *row = new QHBoxLayout(frame);
    row->setSpacing(5);
    row->setContentsMargins(0, 0, 0, 0);
    const QFont font(panel_font_family(), 14, QFont::Bold);
    timing_label = new QLabel(frame);
    timing_label->setFont(font);
    reset_timing_label(timing_label);
    timing_label->setFixedHeight(45);
    active_label = new QLabel(active_text(SL("--"), point_length), frame);
    active_label->setFont(font);
    style_active_label(active_label);
    active_label->setFixedHeight(45);
    row->addWidget(timing_label);
    row->addWidget(active_label);
    row->addStretch();
    return frame;
}

void Do24Panel::update_active()
{
    if (!active_label)
        return;
    active_label->setText(active_text(QString::number(coils.count(true)), point_length));
}

void Do24Panel::set_buttons_enabled(bool enabled)
{
    for (QPushButton *b : buttons)
        b->setEnabled(enabled);
}

// ---------------------------------------------------------------- worker wiring

PanelWorkerBase *Do24Panel::create_worker() { return new Do24ModbusWorker; }

void Do24Panel::connect_worker(PanelWorkerBase *base)
{
    auto *w = static_cast<OutputModuleWorker *>(base);
    connect(this, &Do24Panel::_sig_write_one, w, &Do24ModbusWorker::write_single, Qt::QueuedConnection);
    connect(this, &Do24Panel::_sig_write_all, w, &Do24ModbusWorker::write_all, Qt::QueuedConnection);
    connect(this, &Do24Panel::_sig_read_relay_delay, w, &Do24ModbusWorker::read_relay_delay, Qt::QueuedConnection);
    connect(this, &Do24Panel::_sig_write_relay_delay, w, &Do24ModbusWorker::write_relay_delay, Qt::QueuedConnection);
    connect(this, &Do24Panel::_sig_write_relay_delay_single, w, &Do24ModbusWorker::write_single_relay_delay,
            Qt::QueuedConnection);

    connect_result(w, &Do24ModbusWorker::status_ready, [this](const QList<bool> &b) { _apply_status(b); });
    connect_result(w, &Do24ModbusWorker::write_failed, [this](int i, bool s) { _on_write_failed(i, s); });
    connect_result(w, &Do24ModbusWorker::relay_delay_ready,
                   [this](const QList<ChannelDelay> &c) { _on_relay_delay(c); });
}

// ---------------------------------------------------------------- link

void Do24Panel::attach_client(ModbusClientPtr client_, int unit_id_, const QString &mode_, int poll_ms)
{
    DigitalPanelBase::attach_client(std::move(client_), unit_id_, mode_, poll_ms);
    set_buttons_enabled(true);
    // The states and the delays need not wait for the first tick.
    _request_poll();
    request_relay_delay_refresh();
}

bool Do24Panel::refresh_values(ModbusClientPtr client_, const QVariant &unit_id_, const QVariant &mode_,
                               const QVariant &poll_ms)
{
    if (!DigitalPanelBase::refresh_values(std::move(client_), unit_id_, mode_, poll_ms))
        return false;
    request_relay_delay_refresh();
    return true;
}

void Do24Panel::detach_client()
{
    // A delay batch under way ends before its next register instead of
    // writing on for seconds to a link this panel no longer holds.
    if (PanelWorkerBase *w = _worker_object())
        w->request_stop();
    DigitalPanelBase::detach_client();
    close_alarm_delay_dialog();
    for (int i = 0; i < buttons.size(); ++i) {
        set_quietly(buttons[i], [](QPushButton *b) {
            b->setChecked(false);
            b->setEnabled(false);
        });
        if (i < coils.size())
            coils[i] = false;
    }
    update_active();
}

void Do24Panel::closeEvent(QCloseEvent *event)
{
    stop_all_timers();
    close_alarm_delay_dialog();
    shutdown_worker(500);
    detach_client();
    DigitalPanelBase::closeEvent(event);
}

void Do24Panel::on_comm_error(const QString &message)
{
    _comm_down = true;
    connected = false;
    _safe_stop_timer(timer);
    set_buttons_enabled(false);
    set_error_status(status_label, unit_id);
    Q_EMIT comm_lost(message);
}

void Do24Panel::on_comm_recovered()
{
    // The output status that ended the outage has already brought the panel
    // back (_apply_status) and told the host.
}

// ---------------------------------------------------------------- outputs

void Do24Panel::write_point(int index, bool state)
{
    if (!connected || _comm_down)
        return;
    Q_EMIT _sig_write_one(index, state);
}

void Do24Panel::all_on()
{
    if (connected && !_comm_down)
        Q_EMIT _sig_write_all(true);
}

void Do24Panel::all_off()
{
    if (connected && !_comm_down)
        Q_EMIT _sig_write_all(false);
}

void Do24Panel::_apply_status(const QList<bool> &bits)
{
    if (_comm_down) {
        _comm_down = false;
        connected = true;
    }
    Q_EMIT comm_ok();
    Q_EMIT io_updated();
    coils = bits.mid(0, point_length);
    for (int i = 0; i < coils.size() && i < buttons.size(); ++i) {
        const bool on = coils[i];
        set_quietly(buttons[i], [on](QPushButton *b) {
            b->setChecked(on);
            b->setEnabled(true);
        });
    }
    update_active();
    set_title_online();
}

void Do24Panel::_on_write_failed(int index, bool requested_state)
{
    if (index < 0 || index >= buttons.size())
        return;
    set_quietly(buttons[index], [requested_state](QPushButton *b) { b->setChecked(!requested_state); });
}

// ---------------------------------------------------------------- delays

void Do24Panel::request_relay_delay_refresh()
{
    if (connected)
        Q_EMIT _sig_read_relay_delay();
}

void Do24Panel::request_relay_delay_write(const QList<ChannelDelay> &configs)
{
    if (connected)
        Q_EMIT _sig_write_relay_delay(configs);
}

void Do24Panel::request_relay_delay_write_single(int channel_index, int on_delay, int off_delay)
{
    if (connected)
        Q_EMIT _sig_write_relay_delay_single(channel_index, on_delay, off_delay);
}

void Do24Panel::_open_relay_delay_dialog()
{
    if (!connected) {
        message_box::warning(this, SL("Not connected"),
                             SL("Connect to the module before opening the relay delays."));
        return;
    }
    show_alarm_delay_dialog();
}

void Do24Panel::_on_relay_delay(const QList<ChannelDelay> &configs)
{
    relay_delay_config = configs;
    Q_EMIT relay_delay_updated(configs);
    Q_EMIT alarm_delay_updated(configs);
    publish_alarm_delays(configs);
}

void Do24Panel::on_write_done(int operation, bool ok, const QString &message)
{
    Q_UNUSED(operation);
    _on_write_done(ok, message);
}

void Do24Panel::_on_write_done(bool ok, const QString &message)
{
    if (ok) {
        // The dialog shows what the module now holds.
        request_relay_delay_refresh();
        return;
    }
    message_box::warning(this, SL("Delay write failed"), message);
}

} // namespace orlune
