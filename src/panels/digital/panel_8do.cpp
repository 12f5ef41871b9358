#include "panels/digital/panel_8do.h"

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
#include <QSizePolicy>
#include <QTimer>
#include <QVBoxLayout>

namespace orlune {

namespace {

QString panel_font_family() { return dic::dialog_font_family(); }

QString active_text(const QString &count, int total) { return SL("Outputs on: %1 / %2").arg(count).arg(total); }


const QString KEY_MODE = QStringLiteral("mode");
const QString KEY_FREQ = QStringLiteral("freq");
const QString KEY_DUTY = QStringLiteral("duty");

QString no_channel_text(const QString &channel)
{
    return SL("There is no high-speed output \"%1\" on this module.").arg(channel);
}

} // namespace

QString Do8Panel::module_title() { return SL("8DO Digital Output Module"); }

Do8Panel::Do8Panel(QWidget *parent)
    : DigitalPanelBase(parent), delay_target_name(SL("Relay")), delay_channel_prefix(SL("DO"))
{
    coils = QList<bool>(point_length, false);
    relay_delay_config = QList<ChannelDelay>(point_length, ChannelDelay{});
    set_comm_read_rules({.readback_keeps_last = true});
    HsoOutputBlock::Look look;
    look.name_width = 40;
    look.mode_min = 100;
    look.freq_min = 80;
    look.duty_min = 70;
    look.enable_min = 110;
    _hso = new HsoOutputBlock(
        this, do8::HSO_CHANNELS(), [this](const QString &ch, bool state) { return write_hso_enable(ch, state); },
        [this](const QString &ch) -> HsoConfigDialog * {
            const HsoChannelEntry *entry = channel_entry(ch);
            return entry ? new HsoConfigDialog(this, this, HsoDialogSetup::for_channel(*entry)) : nullptr;
        },
        look);
    setStyleSheet(SL("orlune--Do8Panel { background-color: %1; }").arg(theme().BG_COLOR));
    build_ui();
}

Do8Panel::~Do8Panel()
{
    stop_all_timers();
}

const HsoChannelEntry *Do8Panel::channel_entry(const QString &channel) const
{
    return find_hso_channel(do8::HSO_CHANNELS(), channel);
}

// ---------------------------------------------------------------- layout

void Do8Panel::build_ui()
{
    auto *main = new QVBoxLayout(this);
    main->setSpacing(6);
    main->setContentsMargins(8, 8, 8, 8);

    auto *header = new QVBoxLayout;
    header->setSpacing(4);
    auto *brand = make_brand_label();
    header->addWidget(brand);
    title_label = make_title_label(module_title());
    header->addWidget(title_label);
    main->addLayout(header);

    main->addWidget(io_panel(), 1);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    const int on = Do8ModbusWorker::RELAY_ON_DELAY_ADDR;
    const int off = Do8ModbusWorker::RELAY_OFF_DELAY_ADDR;
    relay_delay_btn = new QPushButton(SL("Relay ON/OFF delays\nON %1-%2, OFF %3-%4")
                                          .arg(do8::hr_ref(on))
                                          .arg(do8::hr_ref(on) + 7)
                                          .arg(do8::hr_ref(off))
                                          .arg(do8::hr_ref(off) + 7),
                                      this);
    baudpar_btn = new QPushButton(SL("Communication\nsettings"), this);
    auto place = [&](QPushButton *b, int row, int col, int max_w, bool fixed) {
        b->setFixedHeight(52);
        b->setMinimumWidth(200);
        b->setMaximumWidth(max_w);
        if (fixed)
            b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        b->setCursor(Qt::PointingHandCursor);
        grid->addWidget(b, row, col, Qt::AlignLeft);
    };
    place(relay_delay_btn, 0, 0, 280, true);
    place(baudpar_btn, 0, 1, 260, false);
    connect(relay_delay_btn, &QPushButton::clicked, this, [this] { _open_relay_delay_dialog(); });
    connect(baudpar_btn, &QPushButton::clicked, this, [this] { _show_baud_parity_dialog(); });
    int col = 0;
    for (const HsoChannelEntry &ch : do8::HSO_CHANNELS()) {
        auto *b = new QPushButton(SL("%1 high-speed output\nmode %2, duty %3").arg(ch.name, ch.mode_reg_text(),
                                                                                   ch.duty_reg_text()),
                                  this);
        place(b, 1, col++, 280, true);
        const QString name = ch.name;
        connect(b, &QPushButton::clicked, this, [this, name] { _open_hso_dialog_for(name); });
        hso_config_btns.insert(name, b);
    }
    main->addLayout(grid);
    main->addWidget(status_bar());
}

QWidget *Do8Panel::status_bar()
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

QGroupBox *Do8Panel::io_panel()
{
    const PanelTheme &t = theme();
    output_group = new QGroupBox(SL("Outputs (coils %1-%2)")
                                     .arg(do8::coil_ref(start_address))
                                     .arg(do8::coil_ref(start_address + point_length - 1)),
                                 this);
    output_group->setStyleSheet(group_box_style());
    auto *layout = new QVBoxLayout(output_group);
    layout->setSpacing(4);
    add_binary_legend_row(layout);

    auto *batch = new QHBoxLayout;
    batch->setSpacing(8);
    all_on_btn = new QPushButton(SL("All ON"), output_group);
    all_off_btn = new QPushButton(SL("All OFF"), output_group);
    all_on_btn->setMinimumWidth(100);
    all_off_btn->setMinimumWidth(100);
    connect(all_on_btn, &QPushButton::clicked, this, [this] { all_on(); });
    connect(all_off_btn, &QPushButton::clicked, this, [this] { all_off(); });
    batch->addWidget(all_on_btn);
    batch->addWidget(all_off_btn);
    batch->addStretch();
    layout->addLayout(batch);

    auto *content = new QHBoxLayout;
    content->setSpacing(16);
    io_grid = new QGridLayout;
    io_grid->setSpacing(6);
    create_buttons();
    auto *left = new QVBoxLayout;
    left->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    auto *inner = new QHBoxLayout;
    inner->addStretch();
    inner->addLayout(io_grid);
    inner->addStretch();
    left->addStretch();
    left->addLayout(inner);
    left->addStretch();
    content->addLayout(left, 0);

    content->addLayout(_hso->build_column(output_group, panel_font_family()), 1);
    // The value cells by the keys this panel has always used.
    _hso_value_labels.clear();
    for (auto it = _hso->value_labels.cbegin(); it != _hso->value_labels.cend(); ++it)
        _hso_value_labels.insert(it.key(), {{KEY_MODE, it.value().value(HsoOutputBlock::key_mode())},
                                            {KEY_FREQ, it.value().value(HsoOutputBlock::key_freq())},
                                            {KEY_DUTY, it.value().value(HsoOutputBlock::key_duty())}});
    hso_enable_btns = _hso->enable_btns;
    layout->addLayout(content);
    layout->addStretch();
    return output_group;
}

void Do8Panel::create_buttons()
{
    for (QPushButton *b : buttons)
        b->deleteLater();
    buttons.clear();
    coils = QList<bool>(point_length, false);
    const PanelTheme &t = theme();
    const QString style = SL("QPushButton { background-color: %1; color: %2; border: 1px solid #b8c2cc;"
                             " border-radius: 6px; }"
                             " QPushButton:checked { background-color: %3; color: white; }"
                             " QPushButton:disabled { color: #9aa5b1; }")
                              .arg(t.INPUT_COLOR, t.TEXT_COLOR, t.ACCENT_COLOR);
    for (int i = 0; i < point_length; ++i) {
        auto *b = new QPushButton(SL("DO %1").arg(i + 1), output_group);
        b->setCheckable(true);
        b->setEnabled(link_up());
        b->setFixedSize(80, 42);
        b->setFont(QFont(panel_font_family(), 13, QFont::Bold));
        b->setStyleSheet(style);
        b->setToolTip(SL("Output %1, coil %2").arg(i + 1).arg(do8::coil_ref(start_address + i)));
        connect(b, &QPushButton::clicked, this, [this, i](bool checked) { write_point(i, checked); });
        io_grid->addWidget(b, i / 4, i % 4);
        buttons.append(b);
    }
}

void Do8Panel::update_active()
{
    if (active_label)
        active_label->setText(active_text(QString::number(coils.count(true)), point_length));
}

void Do8Panel::set_output_buttons(const QList<bool> &states, bool enabled)
{
    for (int i = 0; i < buttons.size(); ++i) {
        const bool on = i < states.size() && states[i];
        set_quietly(buttons[i], [&](QPushButton *b) {
            b->setChecked(on);
            b->setEnabled(enabled);
        });
    }
}

// ---------------------------------------------------------------- worker wiring

PanelWorkerBase *Do8Panel::create_worker() { return new Do8ModbusWorker; }

void Do8Panel::connect_worker(PanelWorkerBase *base)
{
    auto *w = static_cast<OutputModuleWorker *>(base);
    connect(this, &Do8Panel::_sig_write_one, w, &OutputModuleWorker::write_single, Qt::QueuedConnection);
    connect(this, &Do8Panel::_sig_write_all, w, &OutputModuleWorker::write_all, Qt::QueuedConnection);
    connect(this, &Do8Panel::_sig_read_relay_delay, w, &OutputModuleWorker::read_relay_delay, Qt::QueuedConnection);
    connect(this, &Do8Panel::_sig_write_relay_delay, w, &OutputModuleWorker::write_relay_delay, Qt::QueuedConnection);
    connect(this, &Do8Panel::_sig_write_relay_delay_single, w, &OutputModuleWorker::write_single_relay_delay,
            Qt::QueuedConnection);

    connect_result(w, &OutputModuleWorker::status_ready, [this](const QList<bool> &b) { _apply_status(b); });
    connect_result(w, &OutputModuleWorker::write_failed, [this](int i, bool s) { _on_write_failed(i, s); });
    connect_result(w, &OutputModuleWorker::relay_delay_ready,
                   [this](const QList<ChannelDelay> &c) { _on_relay_delay(c); });
    connect_result(w, &OutputModuleWorker::hso_status_ready, [this](const QList<HsoStatus> &all) {
        if (connected)
            _on_hso_status(all);
    });
}

// ---------------------------------------------------------------- link

void Do8Panel::attach_client(ModbusClientPtr client_, int unit_id_, const QString &mode_, int poll_ms)
{
    DigitalPanelBase::attach_client(std::move(client_), unit_id_, mode_, poll_ms);
    for (QPushButton *b : buttons)
        b->setEnabled(true);
    set_title_online();
    _request_poll();
    request_relay_delay_refresh();
}

bool Do8Panel::refresh_values(ModbusClientPtr client_, const QVariant &unit_id_, const QVariant &mode_,
                              const QVariant &poll_ms)
{
    if (!DigitalPanelBase::refresh_values(std::move(client_), unit_id_, mode_, poll_ms))
        return false;
    request_relay_delay_refresh();
    return true;
}

void Do8Panel::detach_client()
{
    if (PanelWorkerBase *w = _worker_object())
        w->request_stop();
    DigitalPanelBase::detach_client();
    close_alarm_delay_dialog();
    close_hso_dialogs();
    set_output_buttons({}, false);
    coils = QList<bool>(point_length, false);
    update_active();
    _hso->reset();
}

void Do8Panel::close_hso_dialogs() { _hso->close_dialogs(); }

void Do8Panel::closeEvent(QCloseEvent *event)
{
    stop_all_timers();
    close_alarm_delay_dialog();
    close_hso_dialogs();
    shutdown_worker(500);
    detach_client();
    DigitalPanelBase::closeEvent(event);
}

void Do8Panel::on_comm_error(const QString &message)
{
    _comm_down = true;
    connected = false;
    _safe_stop_timer(timer);
    set_output_buttons(coils, false);
    _hso->disable_enable_buttons();
    set_title_error();
    Q_EMIT comm_lost(message);
}

void Do8Panel::on_comm_recovered()
{
    // The output status that ended the outage has already brought the panel
    // back (_apply_status) and told the host.
}

// ---------------------------------------------------------------- outputs

void Do8Panel::write_point(int index, bool state)
{
    if (link_up())
        Q_EMIT _sig_write_one(index, state);
}

void Do8Panel::all_on()
{
    if (link_up())
        Q_EMIT _sig_write_all(true);
}

void Do8Panel::all_off()
{
    if (link_up())
        Q_EMIT _sig_write_all(false);
}

void Do8Panel::_apply_status(const QList<bool> &bits)
{
    if (_comm_down) {
        _comm_down = false;
        connected = true;
    }
    Q_EMIT comm_ok();
    Q_EMIT io_updated();
    coils = bits.mid(0, point_length);
    set_output_buttons(coils, true);
    update_active();
    set_title_online();
}

void Do8Panel::_on_write_failed(int index, bool requested_state)
{
    if (index < 0 || index >= buttons.size())
        return;
    set_quietly(buttons[index], [requested_state](QPushButton *b) { b->setChecked(!requested_state); });
}

// ---------------------------------------------------------------- high-speed outputs

void Do8Panel::_on_hso_status(const QList<HsoStatus> &all_status) { _hso->apply_status(all_status, link_up()); }

void Do8Panel::_open_hso_dialog_for(const QString &channel)
{
    if (!connected) {
        message_box::warning(this, SL("Not connected"), SL("Connect to the module before opening this dialog."));
        return;
    }
    _hso->open_dialog(channel);
}

HsoConfigResult Do8Panel::read_hso_config(const QString &channel)
{
    if (!client)
        return {{}, SL("Not connected: connect to the module first.")};
    const HsoChannelEntry *ch = channel_entry(channel);
    if (!ch)
        return {{}, no_channel_text(channel)};
    return hso::read_config(client, unit_id, *ch);
}

QString Do8Panel::write_hso_config(const QString &channel, qint64 mode, qint64 freq_hz, qint64 duty_raw)
{
    if (!client)
        return SL("Not connected: connect to the module first.");
    const HsoChannelEntry *ch = channel_entry(channel);
    if (!ch)
        return no_channel_text(channel);
    return hso::write_config(client, unit_id, *ch, mode, freq_hz, duty_raw);
}

HsoEnableResult Do8Panel::read_hso_enable(const QString &channel)
{
    const HsoChannelEntry *ch = channel_entry(channel);
    if (!ch)
        return {false, no_channel_text(channel)};
    return hso::read_enable(client, unit_id, *ch);
}

QString Do8Panel::write_hso_enable(const QString &channel, bool state)
{
    if (!client)
        return SL("Not connected: connect to the module first.");
    const HsoChannelEntry *ch = channel_entry(channel);
    if (!ch)
        return no_channel_text(channel);
    return hso::write_enable(client, unit_id, *ch, state);
}

// ---------------------------------------------------------------- delays

void Do8Panel::request_relay_delay_refresh()
{
    if (connected)
        Q_EMIT _sig_read_relay_delay();
}

void Do8Panel::request_relay_delay_write(const QList<ChannelDelay> &configs)
{
    if (connected)
        Q_EMIT _sig_write_relay_delay(configs);
}

void Do8Panel::request_relay_delay_write_single(int channel_index, int on_delay, int off_delay)
{
    if (connected)
        Q_EMIT _sig_write_relay_delay_single(channel_index, on_delay, off_delay);
}

void Do8Panel::_open_relay_delay_dialog()
{
    if (!connected) {
        message_box::warning(this, SL("Not connected"), SL("Connect to the module before opening this dialog."));
        return;
    }
    show_alarm_delay_dialog();
}

void Do8Panel::_on_relay_delay(const QList<ChannelDelay> &configs)
{
    relay_delay_config = configs;
    Q_EMIT relay_delay_updated(configs);
    Q_EMIT alarm_delay_updated(configs);
    publish_alarm_delays(configs);
}

void Do8Panel::on_write_done(int operation, bool ok, const QString &message)
{
    Q_UNUSED(operation);
    _on_write_done(ok, message);
}

void Do8Panel::_on_write_done(bool ok, const QString &message)
{
    if (ok) {
        request_relay_delay_refresh();
        return;
    }
    message_box::warning(this, SL("Delay write failed"), message);
}

} // namespace orlune
