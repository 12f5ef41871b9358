#include "panels/digital/panel_2do.h"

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

QString output_caption(int index, std::optional<bool> state)
{
    const QString name = SL("Y%1").arg(index + 1);
    if (!state)
        return name;
    return SL("%1\n%2").arg(name, *state ? SL("ON") : SL("OFF"));
}


const QString KEY_MODE = QStringLiteral("mode");
const QString KEY_FREQ = QStringLiteral("freq");
const QString KEY_DUTY = QStringLiteral("duty");

} // namespace

// ---------------------------------------------------------------- Y2 dialog

HsoDialogSetup Y2HsoConfigDialog::y2_setup()
{
    const HsoChannelEntry y2 = do2::y2_channel();
    HsoDialogSetup s = HsoDialogSetup::for_channel(y2);
    s.window_title = SL("2DO - Y2 high-speed output");
    s.header = SL("Y2 high-speed output: mode, frequency and duty cycle");
    s.mode_label = SL("Y2 mode:");
    s.freq_label = SL("Frequency (Hz):");
    s.duty_label = SL("Duty (0.1 %):");
    s.freq_note = SL("Whole hertz, 0-%1 on this module.").arg(do2::HSO_MAX_FREQ_HZ);
    s.name_channel_in_status = false;
    return s;
}

Y2HsoConfigDialog::Y2HsoConfigDialog(Do2Panel *panel) : HsoConfigDialog(panel, panel, y2_setup()) {}

// ---------------------------------------------------------------- panel

QString Do2Panel::module_title() { return SL("2DO Digital Output Module"); }

Do2Panel::Do2Panel(QWidget *parent)
    : DigitalPanelBase(parent), delay_target_name(SL("Relay")), delay_channel_prefix(SL("DO")), _y2(do2::y2_channel())
{
    coils = QList<bool>(point_length, false);
    relay_delay_config = QList<ChannelDelay>(point_length, ChannelDelay{});
    // Settings reads that fail say nothing and leave the dialog as it is.
    set_comm_read_rules({.error_reply_box = false, .failure_clears_address = false, .readback_keeps_last = true});
    setStyleSheet(SL("orlune--Do2Panel { background-color: %1; }").arg(theme().BG_COLOR));
    build_ui();
}

Do2Panel::~Do2Panel()
{
    stop_all_timers();
}

void Do2Panel::build_ui()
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

    auto *config_grid = new QGridLayout;
    config_grid->setHorizontalSpacing(12);
    config_grid->setVerticalSpacing(10);
    const int on = Do2ModbusWorker::RELAY_ON_DELAY_ADDR;
    const int off = Do2ModbusWorker::RELAY_OFF_DELAY_ADDR;
    relay_delay_btn = new QPushButton(SL("Relay ON/OFF delays\nON %1-%2, OFF %3-%4")
                                          .arg(do2::hr_ref(on))
                                          .arg(do2::hr_ref(on) + 1)
                                          .arg(do2::hr_ref(off))
                                          .arg(do2::hr_ref(off) + 1),
                                      this);
    hso_btn = new QPushButton(SL("Y2 high-speed output\nmode, frequency, duty"), this);
    baudpar_btn = new QPushButton(SL("Communication\nsettings"), this);
    for (QPushButton *b : {relay_delay_btn, hso_btn, baudpar_btn}) {
        b->setFixedHeight(52);
        b->setMinimumWidth(200);
        b->setMaximumWidth(b == baudpar_btn ? 260 : 280);
        b->setCursor(Qt::PointingHandCursor);
    }
    relay_delay_btn->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    hso_btn->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(relay_delay_btn, &QPushButton::clicked, this, [this] { _open_relay_delay_dialog(); });
    connect(hso_btn, &QPushButton::clicked, this, [this] { _open_hso_dialog(); });
    connect(baudpar_btn, &QPushButton::clicked, this, [this] { _show_baud_parity_dialog(); });
    config_grid->addWidget(relay_delay_btn, 0, 0, Qt::AlignLeft);
    config_grid->addWidget(hso_btn, 0, 1, Qt::AlignLeft);
    config_grid->addWidget(baudpar_btn, 0, 2, Qt::AlignLeft);
    main->addLayout(config_grid);
}

QWidget *Do2Panel::io_panel()
{
    const PanelTheme &t = theme();
    auto *group = new QGroupBox(SL("Outputs (coils %1-%2)")
                                    .arg(do2::coil_ref(start_address))
                                    .arg(do2::coil_ref(start_address + point_length - 1)),
                                this);
    group->setStyleSheet(group_box_style());
    auto *layout = new QVBoxLayout(group);
    layout->setSpacing(8);
    layout->setContentsMargins(10, 10, 10, 10);
    add_binary_legend_row(layout, LegendSizes{std::nullopt, 28, 22, 12});

    auto *all_row = new QHBoxLayout;
    all_row->setSpacing(8);
    all_on_btn = new QPushButton(SL("All ON"), group);
    all_off_btn = new QPushButton(SL("All OFF"), group);
    for (QPushButton *b : {all_on_btn, all_off_btn}) {
        b->setFixedHeight(34);
        b->setMinimumWidth(100);
        all_row->addWidget(b);
    }
    connect(all_on_btn, &QPushButton::clicked, this, [this] { all_on(); });
    connect(all_off_btn, &QPushButton::clicked, this, [this] { all_off(); });
    all_row->addStretch();
    layout->addLayout(all_row);

    auto *content_row = new QHBoxLayout;
    content_row->setSpacing(16);
    io_grid = new QGridLayout;
    io_grid->setHorizontalSpacing(20);
    io_grid->setVerticalSpacing(8);
    io_grid->setContentsMargins(0, 0, 0, 0);
    buttons.clear();
    coils = QList<bool>(point_length, false);
    const QString style = SL("QPushButton { background-color: %1; color: %2; border: 1px solid #b8c2cc;"
                             " border-radius: 6px; }"
                             " QPushButton:checked { background-color: %3; color: white; }"
                             " QPushButton:disabled { color: #9aa5b1; }")
                              .arg(t.INPUT_COLOR, t.TEXT_COLOR, t.ACCENT_COLOR);
    for (int i = 0; i < point_length; ++i) {
        auto *b = new QPushButton(output_caption(i, std::nullopt), group);
        b->setCheckable(true);
        b->setEnabled(link_up());
        b->setFixedSize(90, 56);
        b->setFont(QFont(panel_font_family(), 13, QFont::Bold));
        b->setStyleSheet(style);
        b->setToolTip(SL("Output Y%1, coil %2").arg(i + 1).arg(do2::coil_ref(start_address + i)));
        connect(b, &QPushButton::clicked, this, [this, i](bool checked) { _on_output_btn_clicked(i, checked); });
        io_grid->addWidget(b, 0, i);
        buttons.append(b);
    }
    auto *btn_center = new QHBoxLayout;
    btn_center->addStretch();
    btn_center->addLayout(io_grid);
    btn_center->addStretch();
    auto *btn_wrap = new QVBoxLayout;
    btn_wrap->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    btn_wrap->addStretch();
    btn_wrap->addLayout(btn_center);
    btn_wrap->addStretch();
    content_row->addLayout(btn_wrap, 1);

    auto *hso_col = new QVBoxLayout;
    hso_col->setSpacing(4);
    auto *hso_title = new QLabel(SL("Y2 high-speed output"), group);
    hso_title->setFont(QFont(panel_font_family(), 13, QFont::Bold));
    hso_title->setStyleSheet(SL("QLabel { color: %1; border: none; }").arg(t.TEXT_COLOR));
    hso_col->addWidget(hso_title);
    auto *hso_grid = new QGridLayout;
    hso_grid->setHorizontalSpacing(5);
    hso_grid->setVerticalSpacing(6);
    hso_grid->setContentsMargins(0, 0, 0, 0);
    for (int r = 0; r < 4; ++r)
        hso_grid->setRowMinimumHeight(r, 30);
    const QString header_style = SL("QLabel { color: %1; font-weight: bold; border: none; }").arg(t.ACCENT_COLOR);
    const QString label_style = SL("QLabel { color: #4a5563; font-weight: normal; border: none; }");
    const QString value_style = SL("QLabel { background-color: white; border: 1px solid #c9d1da; border-radius: 4px;"
                                   " padding: 2px 6px; font-weight: bold; }");
    const QStringList headers = {SL("Register"), SL("Parameter"), SL("Value")};
    for (int c = 0; c < 3; ++c) {
        auto *h = new QLabel(headers[c], group);
        h->setStyleSheet(header_style);
        h->setAlignment(Qt::AlignCenter);
        hso_grid->addWidget(h, 0, c);
    }
    _hso_value_labels.clear();
    const struct {
        QString ref, name, key;
    } rows[] = {
        {QString::number(do2::hr_ref(do2::HSO_MODE_ADDR)), SL("Mode"), KEY_MODE},
        {SL("%1/%2").arg(do2::hr_ref(do2::HSO_FREQ_ADDR)).arg(do2::hr_ref(do2::HSO_FREQ_ADDR + 1)), SL("Frequency"),
         KEY_FREQ},
        {QString::number(do2::hr_ref(do2::HSO_DUTY_ADDR)), SL("Duty"), KEY_DUTY},
    };
    int r = 1;
    for (const auto &row : rows) {
        auto *ref = new QLabel(row.ref, group);
        ref->setStyleSheet(label_style);
        ref->setAlignment(Qt::AlignCenter);
        ref->setFixedWidth(95);
        auto *name = new QLabel(row.name, group);
        name->setStyleSheet(label_style);
        name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        name->setFixedWidth(80);
        auto *value = new QLabel(hso::missing_value(), group);
        value->setStyleSheet(value_style);
        value->setAlignment(Qt::AlignCenter);
        value->setMinimumWidth(80);
        hso_grid->addWidget(ref, r, 0);
        hso_grid->addWidget(name, r, 1);
        hso_grid->addWidget(value, r, 2);
        _hso_value_labels.insert(row.key, value);
        ++r;
    }
    hso_grid->setColumnStretch(2, 1);
    hso_col->addLayout(hso_grid);
    y2_enable_btn = new QPushButton(group);
    y2_enable_btn->setCheckable(true);
    y2_enable_btn->setFixedHeight(34);
    y2_enable_btn->setMinimumWidth(100);
    y2_enable_btn->setToolTip(SL("Enable coil %1, used in mode 2").arg(do2::coil_ref(do2::HSO_ENABLE_COIL_ADDR)));
    connect(y2_enable_btn, &QPushButton::clicked, this, [this] { _on_y2_enable_clicked(); });
    y2_enable_btn->hide();
    _style_y2_enable_btn(false);
    auto *enable_row = new QHBoxLayout;
    enable_row->addWidget(y2_enable_btn);
    enable_row->addStretch();
    hso_col->addLayout(enable_row);
    hso_col->addStretch();
    content_row->addLayout(hso_col, 1);
    layout->addLayout(content_row);
    layout->addStretch();
    return group;
}

void Do2Panel::_style_y2_enable_btn(bool state)
{
    if (!y2_enable_btn)
        return;
    y2_enable_btn->setStyleSheet(QString());
    y2_enable_btn->setText(state ? SL("Y2 PWM enabled") : SL("Y2 PWM disabled"));
}

void Do2Panel::set_output_buttons(const QList<bool> &states, bool enabled)
{
    for (int i = 0; i < buttons.size(); ++i) {
        const bool on = i < states.size() && states[i];
        set_quietly(buttons[i], [&](QPushButton *b) {
            b->setChecked(on);
            b->setText(output_caption(i, on));
            b->setEnabled(enabled);
        });
    }
}

// ---------------------------------------------------------------- worker wiring

PanelWorkerBase *Do2Panel::create_worker() { return new Do2ModbusWorker; }

void Do2Panel::connect_worker(PanelWorkerBase *base)
{
    auto *w = static_cast<OutputModuleWorker *>(base);
    connect(this, &Do2Panel::_sig_write_one, w, &OutputModuleWorker::write_single, Qt::QueuedConnection);
    connect(this, &Do2Panel::_sig_write_all, w, &OutputModuleWorker::write_all, Qt::QueuedConnection);
    connect(this, &Do2Panel::_sig_read_relay_delay, w, &OutputModuleWorker::read_relay_delay, Qt::QueuedConnection);
    connect(this, &Do2Panel::_sig_write_relay_delay, w, &OutputModuleWorker::write_relay_delay, Qt::QueuedConnection);
    connect(this, &Do2Panel::_sig_write_relay_delay_single, w, &OutputModuleWorker::write_single_relay_delay,
            Qt::QueuedConnection);

    connect_result(w, &OutputModuleWorker::status_ready, [this](const QList<bool> &b) { _apply_status(b); });
    connect_result(w, &OutputModuleWorker::write_failed, [this](int i, bool s) { _on_write_failed(i, s); });
    connect_result(w, &OutputModuleWorker::relay_delay_ready,
                   [this](const QList<ChannelDelay> &c) { _on_relay_delay(c); });
    connect_result(w, &OutputModuleWorker::hso_status_ready, [this](const QList<HsoStatus> &all) {
        // Results queued before a detach or an outage show nothing.
        if (!all.isEmpty() && connected)
            _on_y2_status(all.first());
    });
}

// ---------------------------------------------------------------- link

void Do2Panel::attach_client(ModbusClientPtr client_, int unit_id_, const QString &mode_, int poll_ms)
{
    DigitalPanelBase::attach_client(std::move(client_), unit_id_, mode_, poll_ms);
    for (QPushButton *b : buttons)
        b->setEnabled(true);
    set_title_online();
    // The states, Y2 and the delays need not wait for the first tick.
    _request_poll();
    request_relay_delay_refresh();
}

bool Do2Panel::refresh_values(ModbusClientPtr client_, const QVariant &unit_id_, const QVariant &mode_,
                              const QVariant &poll_ms)
{
    // The base hands the worker (rebuilt when it was stopped) the new client
    // and unit id before it polls.
    if (!DigitalPanelBase::refresh_values(std::move(client_), unit_id_, mode_, poll_ms))
        return false;
    request_relay_delay_refresh();
    return true;
}

void Do2Panel::detach_client()
{
    // A step or delay batch under way ends before its next request instead of
    // holding a link this panel no longer owns.
    if (PanelWorkerBase *w = _worker_object())
        w->request_stop();
    DigitalPanelBase::detach_client();
    close_alarm_delay_dialog();
    close_hso_dialog();
    set_output_buttons({}, false);
    coils = QList<bool>(point_length, false);
    _y2_mode.reset();
    _y2_enabled = false;
    if (y2_enable_btn) {
        y2_enable_btn->hide();
        set_quietly(y2_enable_btn, [](QPushButton *b) { b->setChecked(false); });
        _style_y2_enable_btn(false);
    }
    for (QLabel *l : std::as_const(_hso_value_labels))
        l->setText(hso::missing_value());
}

void Do2Panel::close_hso_dialog()
{
    if (_hso_dialog) {
        _hso_dialog->close();
        _hso_dialog->deleteLater();
    }
    _hso_dialog = nullptr;
}

void Do2Panel::closeEvent(QCloseEvent *event)
{
    stop_all_timers();
    close_alarm_delay_dialog();
    close_hso_dialog();
    shutdown_worker(500);
    detach_client();
    DigitalPanelBase::closeEvent(event);
}

void Do2Panel::on_comm_error(const QString &message)
{
    _comm_down = true;
    connected = false;
    _safe_stop_timer(timer);
    set_output_buttons({}, false);
    if (y2_enable_btn)
        y2_enable_btn->setEnabled(false);
    set_title_error();
    Q_EMIT comm_lost(message);
}

void Do2Panel::on_comm_recovered()
{
    // The output status that ended the outage has already brought the panel
    // back (_apply_status) and told the host.
}

// ---------------------------------------------------------------- outputs

void Do2Panel::_on_output_btn_clicked(int idx, bool checked)
{
    if (idx < 0 || idx >= buttons.size())
        return;
    buttons[idx]->setText(output_caption(idx, checked));
    write_point(idx, checked);
}

void Do2Panel::write_point(int index, bool state)
{
    if (link_up())
        Q_EMIT _sig_write_one(index, state);
}

void Do2Panel::all_on()
{
    if (link_up())
        Q_EMIT _sig_write_all(true);
}

void Do2Panel::all_off()
{
    if (link_up())
        Q_EMIT _sig_write_all(false);
}

void Do2Panel::_apply_status(const QList<bool> &bits)
{
    if (_comm_down) {
        _comm_down = false;
        connected = true;
    }
    Q_EMIT comm_ok();
    Q_EMIT io_updated();
    coils = bits.mid(0, point_length);
    set_output_buttons(coils, true);
    set_title_online();
}

void Do2Panel::_on_write_failed(int index, bool requested_state)
{
    if (index < 0 || index >= buttons.size())
        return;
    set_quietly(buttons[index], [&](QPushButton *b) {
        b->setChecked(!requested_state);
        b->setText(output_caption(index, !requested_state));
    });
}

// ---------------------------------------------------------------- Y2

void Do2Panel::_on_y2_status(const Y2HsoStatus &status)
{
    _y2_mode = status.mode;
    auto set = [this](const QString &key, const QString &text) {
        if (QLabel *l = _hso_value_labels.value(key))
            l->setText(text);
    };
    const QString mode_text = hso::mode_short_label(status.mode);
    set(KEY_MODE, mode_text.isEmpty() ? hso::missing_value() : mode_text);
    set(KEY_FREQ, status.freq_hz ? SL("%1 Hz").arg(*status.freq_hz) : hso::missing_value());
    set(KEY_DUTY, status.duty_raw ? SL("%1 %").arg(QString::number(*status.duty_raw / 10.0, 'f', 1))
                                  : hso::missing_value());
    if (!y2_enable_btn)
        return;
    const bool controlled = status.mode == 2;
    y2_enable_btn->setVisible(controlled);
    if (!controlled)
        return;
    y2_enable_btn->setEnabled(link_up());
    if (status.enabled && *status.enabled != _y2_enabled) {
        _y2_enabled = *status.enabled;
        set_quietly(y2_enable_btn, [this](QPushButton *b) { b->setChecked(_y2_enabled); });
        _style_y2_enable_btn(_y2_enabled);
    }
}

void Do2Panel::_on_y2_enable_clicked()
{
    const bool state = y2_enable_btn->isChecked();
    const QString error = write_hso_enable(state);
    if (!error.isEmpty()) {
        set_quietly(y2_enable_btn, [state](QPushButton *b) { b->setChecked(!state); });
        message_box::warning(this, SL("Y2 enable failed"), error);
        return;
    }
    _y2_enabled = state;
    _style_y2_enable_btn(state);
}

void Do2Panel::_open_hso_dialog()
{
    if (!connected) {
        message_box::warning(this, SL("Not connected"), SL("Connect to the module before opening this dialog."));
        return;
    }
    if (_comm_down) {
        message_box::critical(this, SL("Communication lost"),
                              SL("The module does not answer; refresh the connection first."));
        return;
    }
    if (!_hso_dialog)
        _hso_dialog = new Y2HsoConfigDialog(this);
    else
        _hso_dialog->ensure_connected();
    _hso_dialog->show();
    _hso_dialog->raise();
    _hso_dialog->activateWindow();
    QPointer<Y2HsoConfigDialog> dlg = _hso_dialog;
    QTimer::singleShot(0, this, [dlg] {
        if (dlg)
            dlg->_read_once();
    });
}

HsoConfigResult Do2Panel::read_hso_config() { return hso::read_config(client, unit_id, _y2); }

QString Do2Panel::write_hso_config(qint64 mode, qint64 freq_hz, qint64 duty_raw)
{
    return hso::write_config(client, unit_id, _y2, mode, freq_hz, duty_raw);
}

HsoEnableResult Do2Panel::read_hso_enable() { return hso::read_enable(client, unit_id, _y2); }

QString Do2Panel::write_hso_enable(bool state) { return hso::write_enable(client, unit_id, _y2, state); }

// ---------------------------------------------------------------- delays

void Do2Panel::request_relay_delay_refresh()
{
    if (connected)
        Q_EMIT _sig_read_relay_delay();
}

void Do2Panel::request_relay_delay_write(const QList<ChannelDelay> &configs)
{
    if (connected)
        Q_EMIT _sig_write_relay_delay(configs);
}

void Do2Panel::request_relay_delay_write_single(int channel_index, int on_delay, int off_delay)
{
    if (connected)
        Q_EMIT _sig_write_relay_delay_single(channel_index, on_delay, off_delay);
}

void Do2Panel::_open_relay_delay_dialog()
{
    if (!connected) {
        message_box::warning(this, SL("Not connected"), SL("Connect to the module before opening this dialog."));
        return;
    }
    if (_comm_down) {
        message_box::critical(this, SL("Communication lost"),
                              SL("The module does not answer; refresh the connection first."));
        return;
    }
    show_alarm_delay_dialog();
}

void Do2Panel::_on_relay_delay(const QList<ChannelDelay> &configs)
{
    relay_delay_config = configs;
    Q_EMIT relay_delay_updated(configs);
    Q_EMIT alarm_delay_updated(configs);
    publish_alarm_delays(configs);
}

void Do2Panel::on_write_done(int operation, bool ok, const QString &message)
{
    Q_UNUSED(operation);
    _on_write_done(ok, message);
}

void Do2Panel::_on_write_done(bool ok, const QString &message)
{
    if (ok) {
        request_relay_delay_refresh();
        return;
    }
    message_box::warning(this, SL("Delay write failed"), message);
}

} // namespace orlune
