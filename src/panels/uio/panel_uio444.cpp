#include "panels/uio/panel_uio444.h"

#include "base/constants.h"
#include "core/message_box.h"
#include "core/scramble.h"
#include "panels/common/panel_helpers.h"
#include "panels/common/relay_switch.h"

#include <QCloseEvent>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace orlune {

using ai::indicator_style;
using ai::row_style;
using ai::value_font_family;

using namespace uio444;

namespace {

constexpr int CONFIG_BUTTON_HEIGHT = 52;

} // namespace

QString Uio444_20maPanel::module_title() { return SL("Universal I/O Module 4AI/4DI/4RO"); }

Uio444_20maPanel::Uio444_20maPanel(QWidget *parent) : DigitalPanelBase(parent), digital_input_panel(this)
{
    di1_mode = 0;
    di2_mode = 0;
    di1_ppr = DI_PPR_MIN;
    di2_ppr = DI_PPR_MIN;
    latch_inputs = QList<bool>(di_length, false);
    latch_counters = QList<int>(di_length, 0);
    relay_states = QList<bool>(RELAY_COUNT, false);
    _poll_ms = DEFAULT_POLL_MS;

    // One change of looks per outage, every report to the host; the
    // worker's recovery brings the online looks and comm_ok back, and so
    // does a refresh.
    // Only an attach while connected detaches first; one during an outage
    // keeps the running worker and the dialogs.
    PanelLinkRules rules;
    rules.stop_polling_on_outage = true;
    rules.announce_recovery = true;
    rules.refresh_shows_online = true;
    rules.attach_detach = AttachDetach::WhileConnected;
    set_panel_link_rules(rules);
    set_detail_timer_rules({.runs_with_settings_dialog = true});

    setObjectName(SL("uio444_panel"));
    setStyleSheet(SL("QWidget#uio444_panel { background-color: %1; }").arg(theme().BG_COLOR));
    build_ui();

    make_detail_timer(DETAIL_POLL_MS, [this] { _poll_di_details(); });
}

Uio444_20maPanel::~Uio444_20maPanel()
{
    // Nothing may tick into a half-destroyed panel; the base destructor
    // stops the worker thread.
    stop_all_timers();
}

QHash<QString, int> Uio444_20maPanel::panel_register_map() const
{
    QHash<QString, int> map = di_map().register_map();
    const QList<QPair<QString, int>> named = {
        {SL("DI_STATUS_ADDR"), DI_STATUS_ADDR},
        {SL("DI_SENSOR_OPEN_ADDR"), DI_SENSOR_OPEN_ADDR},
        {SL("DI_AI_ALARM_STATUS_ADDR"), DI_AI_ALARM_STATUS_ADDR},
        {SL("DI_AI_ALARM_LATCH_STATUS_ADDR"), DI_AI_ALARM_LATCH_STATUS_ADDR},
        {SL("DI_LATCH_STATUS_ADDR"), DI_LATCH_STATUS_ADDR},
        {SL("DO_CONTROL_ADDR"), DO_CONTROL_ADDR},
        {SL("COUNTER_RESET_COIL_ADDR"), COUNTER_RESET_COIL_ADDR},
        {SL("LATCH_RESET_COIL_ADDR"), LATCH_RESET_COIL_ADDR},
        {SL("AI_RAW_ADDR"), AI_RAW_ADDR},
        {SL("AI_FLOAT_ADDR"), AI_FLOAT_ADDR},
        {SL("DI_RPS_ADDR"), DI_RPS_ADDR},
        {SL("DI_RPM_ADDR"), DI_RPM_ADDR},
        {SL("DI_COUNTER_ADDR"), DI_COUNTER_ADDR},
        {SL("LATCH_COUNTER_ADDR"), LATCH_COUNTER_ADDR},
        {SL("AI_OFFSET_ADDR"), AI_OFFSET_ADDR},
        {SL("AI_GAIN_ADDR"), AI_GAIN_ADDR},
        {SL("AI_ALARM_MODE_ADDR"), AI_ALARM_MODE_ADDR},
        {SL("AI_ALARM_MIN_ADDR"), AI_ALARM_MIN_ADDR},
        {SL("AI_ALARM_MAX_ADDR"), AI_ALARM_MAX_ADDR},
        {SL("AI_ALARM_OUTSEL_ADDR"), AI_ALARM_OUTSEL_ADDR},
        {SL("AI_ALARM_ON_DELAY_ADDR"), AI_ALARM_ON_DELAY_ADDR},
        {SL("AI_ALARM_OFF_DELAY_ADDR"), AI_ALARM_OFF_DELAY_ADDR},
        {SL("AI_ALARM_COUNTER_ADDR"), AI_ALARM_COUNTER_ADDR},
        {SL("AI_ALARM_COUNTER_RESET_COIL_ADDR"), AI_ALARM_COUNTER_RESET_COIL_ADDR},
        {SL("DI_MODE_ADDR"), DI_MODE_ADDR},
        {SL("DI_PPR_ADDR"), DI_PPR_ADDR},
        {SL("DI_PPR_MIN"), DI_PPR_MIN},
        {SL("DI_PPR_MAX"), DI_PPR_MAX},
    };
    for (const auto &[name, value] : named)
        map.insert(name, value);
    map.insert(cm::REG_AI_OFFSET_START(), AI_OFFSET_ADDR);
    map.insert(cm::REG_AI_GAIN_START(), AI_GAIN_ADDR);
    return map;
}

std::optional<qsizetype> Uio444_20maPanel::panel_sequence_length(const QString &name) const
{
    if (name == cm::AI_SEQUENCE_NAMES().value(1))  // the value labels
        return _ai_labels.size();
    return std::nullopt;
}

QString Uio444_20maPanel::ai_value_unit() const { return is_float_mode ? SL("mA") : SL("µA"); }

QString Uio444_20maPanel::alarm_delay_channel_prefix() const { return SL("AI"); }

// ---------------------------------------------------------------- layout

void Uio444_20maPanel::build_ui()
{
    const PanelTheme &t = theme();
    QVBoxLayout *main = make_scrolling_page(
        SL("QScrollArea { background-color: %1; border: none; }"
           " QScrollArea > QWidget > QWidget { background-color: %2; }"
           " QScrollBar:vertical { width: 12px; background: transparent; }"
           " QScrollBar::handle:vertical { background: %3; border-radius: 5px; min-height: 30px; }"
           " QScrollBar:horizontal { height: 12px; background: transparent; }"
           " QScrollBar::handle:horizontal { background: %4; border-radius: 5px; min-width: 30px; }")
            .arg(t.BG_COLOR, t.BG_COLOR, t.ACCENT_COLOR, t.ACCENT_COLOR),
        true, &scroll);
    title_label = add_title_header(main, module_title());

    main->addWidget(build_ai_group());
    main->addWidget(build_di_group());
    main->addWidget(build_relay_group());

    // The link state shows through the title; the status line is kept for
    // the base's status texts and never shown.
    status_label = new QLabel(this);
    status_label->setFont(QFont(base_font_family(), 14, QFont::Bold));
    set_offline_status(status_label);
    status_label->setFixedHeight(45);
    status_label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    status_label->hide();
    set_title_offline();

    auto *config_grid = new QGridLayout;
    config_grid->setHorizontalSpacing(12);
    config_grid->setVerticalSpacing(10);
    build_config_buttons(config_grid);
    main->addLayout(config_grid);
}

QWidget *Uio444_20maPanel::build_ai_group()
{
    const PanelTheme &t = theme();
    auto *ai_group = new QGroupBox(SL("Analog inputs 4-20 mA"), this);
    ai_group->setStyleSheet(group_box_style(GROUP_PADDING_ANALOG));
    auto *ai_layout = new QGridLayout(ai_group);
    ai_layout->setSpacing(10);
    const int widths[4] = {170, 140, 120, 140};
    for (int col = 0; col < 4; ++col)
        ai_layout->setColumnMinimumWidth(col, widths[col]);
    ai_layout->setColumnStretch(1, 1);
    // Channel names stand out a size above the status cells; the values
    // have a face of their own.
    const QFont channel_font(base_font_family(), 11, QFont::Bold);
    const QFont value_font(value_font_family(), 10, QFont::Bold);
    const QFont status_font(base_font_family(), 10, QFont::Bold);
    for (int i = 0; i < AI_CHANNELS; ++i) {
        auto *ch = new QLabel(QString(), this);
        ch->setAlignment(Qt::AlignCenter);
        ch->setFont(channel_font);
        ch->setStyleSheet(row_style(t.TEXT_COLOR, t.ACCENT_COLOR));
        _ai_channel_labels.append(ch);
        ai_layout->addWidget(ch, i, 0);

        auto *val = new QLabel(SL("--"), this);
        val->setAlignment(Qt::AlignCenter);
        val->setFont(value_font);
        val->setStyleSheet(row_style(t.ACCENT_COLOR, t.ACCENT_COLOR));
        _ai_labels.append(val);
        ai_layout->addWidget(val, i, 1);

        auto *sensor = new QLabel(SL("Sensor OK (DI %1)").arg(di_ref(DI_SENSOR_OPEN_ADDR + i)), this);
        sensor->setAlignment(Qt::AlignCenter);
        sensor->setFont(status_font);
        sensor->setStyleSheet(indicator_style(t.ONLINE_COLOR));
        _sensor_labels.append(sensor);
        ai_layout->addWidget(sensor, i, 2);

        auto *alarm = new QLabel(SL("No alarm (DI %1)").arg(di_ref(DI_AI_ALARM_STATUS_ADDR + i)), this);
        alarm->setAlignment(Qt::AlignCenter);
        alarm->setFont(status_font);
        alarm->setStyleSheet(indicator_style(t.ONLINE_COLOR));
        _alarm_labels.append(alarm);
        ai_layout->addWidget(alarm, i, 3);
    }
    _refresh_ai_channel_labels();
    return ai_group;
}

QWidget *Uio444_20maPanel::build_di_group()
{
    const PanelTheme &t = theme();
    auto *di_group = new QGroupBox(SL("Digital inputs"), this);
    di_group->setStyleSheet(group_box_style(GROUP_PADDING_ANALOG));
    auto *di_layout = new QGridLayout(di_group);
    di_layout->setSpacing(6);
    const QFont label_font(base_font_family(), 10, QFont::Bold);
    auto make = [this, &label_font](const QString &text, const QString &style) {
        auto *l = new QLabel(text, this);
        l->setAlignment(Qt::AlignCenter);
        l->setFont(label_font);
        l->setStyleSheet(style);
        l->setMinimumHeight(28);
        return l;
    };
    fill_two_counter_grid(di_layout, DI_STATUS_ADDR, dic::status_placeholder(), make);
    return di_group;
}

QWidget *Uio444_20maPanel::build_relay_group()
{
    const PanelTheme &t = theme();
    auto *rl_group = new QGroupBox(SL("Relays (coils %1-%2)").arg(coil_ref(DO_CONTROL_ADDR)).arg(coil_ref(DO_CONTROL_ADDR + 3)),
                                   this);
    rl_group->setStyleSheet(group_box_style(GROUP_PADDING_ANALOG));
    auto *rl_layout = new QGridLayout(rl_group);
    rl_layout->setSpacing(10);
    auto *bulk_row = new QHBoxLayout;
    bulk_row->setSpacing(10);
    btn_all_on = new QPushButton(SL("All ON"), rl_group);
    btn_all_off = new QPushButton(SL("All OFF"), rl_group);
    btn_all_on->setFixedHeight(34);
    btn_all_off->setFixedHeight(34);
    connect(btn_all_on, &QPushButton::clicked, this, [this] { _set_all_relays(true); });
    connect(btn_all_off, &QPushButton::clicked, this, [this] { _set_all_relays(false); });
    bulk_row->addWidget(btn_all_on);
    bulk_row->addWidget(btn_all_off);
    bulk_row->addStretch(1);
    rl_layout->addLayout(bulk_row, 0, 0, 1, 2);
    const QString style = SL("QPushButton { background-color: %1; color: %2; border: 1px solid #b8c2cc;"
                             " border-radius: 6px; }"
                             " QPushButton:checked { background-color: %3; color: white; border-color: %4; }"
                             " QPushButton:disabled { color: #9aa5b1; }")
                              .arg(t.INPUT_COLOR, t.TEXT_COLOR, t.ACCENT_COLOR, t.ACCENT_COLOR);
    for (int i = 0; i < RELAY_COUNT; ++i) {
        auto *b = new QPushButton(SL("Relay %1").arg(i + 1), rl_group);
        b->setCheckable(true);
        b->setEnabled(false);
        b->setFixedSize(130, 45);
        b->setFont(QFont(base_font_family(), 11, QFont::Bold));
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(style);
        b->setToolTip(SL("Relay %1, coil %2").arg(i + 1).arg(coil_ref(DO_CONTROL_ADDR + i)));
        connect(b, &QPushButton::clicked, this, [this, i](bool checked) { _write_relay(i, checked); });
        rl_layout->addWidget(b, 1 + i / 2, i % 2);
        _relay_buttons.append(b);
    }
    rl_layout->setColumnStretch(2, 1);
    return rl_group;
}

void Uio444_20maPanel::build_config_buttons(QGridLayout *grid)
{
    auto make = [this, grid](const QString &caption, int row, int col, int col_span = 1) {
        auto *b = new QPushButton(caption, this);
        b->setFixedHeight(CONFIG_BUTTON_HEIGHT);
        b->setMinimumWidth(0);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        grid->addWidget(b, row, col, 1, col_span);
        return b;
    };
    btn_calibration = make(SL("Offset and gain calibration\nHR %1-%2, %3-%4")
                               .arg(hr_ref(AI_OFFSET_ADDR))
                               .arg(hr_ref(AI_OFFSET_ADDR + 3))
                               .arg(hr_ref(AI_GAIN_ADDR))
                               .arg(hr_ref(AI_GAIN_ADDR + 7)),
                           0, 0, 2);
    btn_type = make(SL("Data type\nIR %1 / %2").arg(ir_ref(AI_RAW_ADDR)).arg(ir_ref(AI_FLOAT_ADDR)), 0, 2);
    btn_alarm = make(SL("Alarm configuration\nHR %1-%2").arg(hr_ref(AI_ALARM_MODE_ADDR)).arg(hr_ref(AI_ALARM_OUTSEL_ADDR + 3)),
                     0, 3);
    btn_alarm_delay = make(SL("Alarm ON/OFF delays\nHR %1, %2")
                               .arg(hr_ref(AI_ALARM_ON_DELAY_ADDR))
                               .arg(hr_ref(AI_ALARM_OFF_DELAY_ADDR)),
                           1, 0);
    btn_ai_latched_alarm = make(SL("Latched alarms\nDI %1-%2")
                                    .arg(di_ref(DI_AI_ALARM_LATCH_STATUS_ADDR))
                                    .arg(di_ref(DI_AI_ALARM_LATCH_STATUS_ADDR + 3)),
                                1, 1);
    latch_input_btn = make(SL("Latched inputs\nDI %1-%2, IR %3-%4")
                               .arg(di_ref(DI_LATCH_STATUS_ADDR))
                               .arg(di_ref(DI_LATCH_STATUS_ADDR + di_length - 1))
                               .arg(ir_ref(LATCH_COUNTER_ADDR))
                               .arg(ir_ref(LATCH_COUNTER_ADDR + di_length - 1)),
                           2, 0);
    di1_mode_btn = make(SL("DI1 mode / PPR\nHR %1, %2").arg(hr_ref(DI_MODE_ADDR)).arg(hr_ref(DI_PPR_ADDR)), 2, 1);
    di2_mode_btn = make(SL("DI2 mode / PPR\nHR %1, %2").arg(hr_ref(DI_MODE_ADDR + 1)).arg(hr_ref(DI_PPR_ADDR + 1)), 2, 2);
    reset_counter_btn = make(SL("Production counter reset\ncoils %1, %2")
                                 .arg(coil_ref(COUNTER_RESET_COIL_ADDR))
                                 .arg(coil_ref(COUNTER_RESET_COIL_ADDR + 1)),
                             2, 3);
    btn_baud = make(SL("Communication\nsettings"), 1, 2);
    for (int col = 0; col < 4; ++col)
        grid->setColumnStretch(col, 1);

    connect(btn_calibration, &QPushButton::clicked, this, [this] { _open_config_dialog(); });
    connect(btn_type, &QPushButton::clicked, this, [this] { _open_data_type(); });
    connect(btn_alarm, &QPushButton::clicked, this, [this] { _open_alarm_config_dialog(); });
    connect(btn_alarm_delay, &QPushButton::clicked, this, [this] { _open_alarm_delay_dialog(); });
    connect(btn_ai_latched_alarm, &QPushButton::clicked, this, [this] { _open_ai_latched_alarm_status_dialog(); });
    connect(latch_input_btn, &QPushButton::clicked, this, [this] { _open_latch_input_dialog(); });
    connect(di1_mode_btn, &QPushButton::clicked, this, [this] { _open_di_mode_dialog(1); });
    connect(di2_mode_btn, &QPushButton::clicked, this, [this] { _open_di_mode_dialog(2); });
    connect(reset_counter_btn, &QPushButton::clicked, this, [this] { _reset_production_counter(); });
    connect(btn_baud, &QPushButton::clicked, this, [this] { _show_baud_parity_dialog(); });
}

void Uio444_20maPanel::set_relay_buttons(const QList<bool> &states, bool enabled)
{
    for (int i = 0; i < _relay_buttons.size(); ++i)
        set_quietly(_relay_buttons[i], i < states.size() && states[i], enabled);
}

// ---------------------------------------------------------------- worker wiring

PanelWorkerBase *Uio444_20maPanel::create_worker()
{
    auto *w = new Uio444Worker;
    w->set_float_mode(is_float_mode);
    return w;
}

void Uio444_20maPanel::connect_worker(PanelWorkerBase *base)
{
    auto *w = static_cast<Uio444Worker *>(base);
    using P = Uio444_20maPanel;
    using W = Uio444Worker;
    using A = AnalogInputWorker;
    connect_digital_inputs(w, this);
    // The relays and the alarm delays are clicks of the worker's, as the
    // analog and latched requests are: each waits behind the request on
    // the wire, and a Scan or a choice waits for the writes among them.
    const auto session = [this] { return current_session(); };
    connect_click(this, &P::_sig_write_relay, w, &W::write_relay, ClickKind::Write, session);
    connect_click(this, &P::_sig_write_all_relays, w, &W::write_all_relays, ClickKind::Write, session);
    connect_click(this, &P::_sig_read_alarm_delay, w, &W::read_alarm_delay, ClickKind::Read, session);
    connect_click(this, &P::_sig_write_alarm_delay, w, &W::write_alarm_delay, ClickKind::Write, session);
    connect_click(this, &P::_sig_write_alarm_delay_single, w, &W::write_alarm_delay_single, ClickKind::Write,
                  session);

    connect_ai_results(w, [this](auto *worker, auto signal, auto handler) { connect_result(worker, signal, handler); });
    // The latched inputs' reads that went unanswered (the analog blocks'
    // come through connect_ai_results).
    connect_result(w, &PanelWorkerBase::request_unanswered,
                   [this](int block, const QString &message) { _on_di_request_unanswered(block, message); });
    // The alarm delays are read the way of every delay block: what each
    // read heard goes once to the panel's count of its requests.
    connect_result(w, &W::alarm_delay_ready, [this](const QList<ChannelDelay> &c) {
        RelayDelayBlock::heard_by_panel(*this, *this, true);
        _on_alarm_delay(c);
        Q_EMIT alarm_delay_updated(c);
    });
    connect_result(w, &PanelWorkerBase::request_unanswered, [this](int tag, const QString &message) {
        if (tag == int(AiBlock::AlarmDelays))
            RelayDelayBlock::heard_by_panel(*this, *this, false, message);
    });
    // What went out of each write titles its box.
    connect_write_result(w, &PanelWorkerBase::write_sent,
                         [this](int op, bool went_out) { _ai_writes_sent.heard(op, went_out); });
    // What each write's requests heard reaches the dialog that wrote, and
    // through it or from here the panel's count of its requests.
    connect_write_result(w, &PanelWorkerBase::write_heard, [this](int op, bool answered, const QString &why) {
        if (ai_write_heard(op, answered, why))
            return;
        if (op == W::OpWriteAlarmDelays || op == W::OpWriteAlarmDelaySingle)
            publish_alarm_delay_write_heard(answered, why);
        else
            _on_di_write_heard(op, answered, why);
    });
    connect_result(w, &W::di_ready, [this](const QList<bool> &bits) {
        _on_di(bits);
        Q_EMIT io_updated();
    });
    connect_result(w, &W::relay_ready, [this](const QList<bool> &bits) { _on_relay(bits); });
}

// ---------------------------------------------------------------- requests


void Uio444_20maPanel::_send_write_alarm_config(const QList<AlarmChannelConfig> &configs)
{
    // Polls wait until the write has answered.
    _write_guard_active = true;
    Q_EMIT ai_requests._sig_write_alarm_config(configs);
}

void Uio444_20maPanel::_send_read_alarm_delay() { Q_EMIT _sig_read_alarm_delay(); }

void Uio444_20maPanel::_send_write_alarm_delay(const QList<ChannelDelay> &configs)
{
    _write_guard_active = true;
    Q_EMIT _sig_write_alarm_delay(configs);
}

void Uio444_20maPanel::request_alarm_delay_write_single(int channel_index, int on_delay, int off_delay)
{
    if (!panel_attached())
        return;
    _write_guard_active = true;
    Q_EMIT _sig_write_alarm_delay_single(channel_index, on_delay, off_delay);
}

void Uio444_20maPanel::_refresh_after_write(int op)
{
    Q_UNUSED(op);
    request_holding_refresh();
    request_gain_refresh();
    request_alarm_config_refresh();
    request_alarm_delay_refresh();
    request_ai_alarm_counter_refresh();
    request_ai_alarm_latched_status_refresh();
}

void Uio444_20maPanel::read_configuration()
{
    // Only what the panel shows or a write needs at once: the alarm
    // settings and latched alarms are read when their dialogs open (some
    // modules refuse a block read there, and an attach must not take the
    // module offline for it).
    request_holding_refresh();
    read_configuration_after_offsets();
}

void Uio444_20maPanel::read_configuration_after_offsets()
{
    request_gain_refresh();
    request_alarm_delay_refresh();
    request_ai_alarm_counter_refresh();
}

// ---------------------------------------------------------------- polling

bool Uio444_20maPanel::polls_allowed() const { return connected && client && !_comm_down && !_write_guard_active; }

void Uio444_20maPanel::_request_poll()
{
    if (polls_allowed())
        request_digital_poll(worker());
}

void Uio444_20maPanel::_poll_details()
{
    if (polls_allowed())
        digital_input_panel::_poll_details();
}

// ---------------------------------------------------------------- link

void Uio444_20maPanel::attach_client(ModbusClientPtr client_, int unit_id_, const QString &mode_, int poll_ms)
{
    // The base detaches a connected panel first (see the link rules), which
    // resets the relay buttons; an attach during an outage keeps the last
    // states shown until this link's first read-back.
    _write_guard_active = false;
    DigitalPanelBase::attach_client(std::move(client_), unit_id_, mode_, poll_ms);
    _send_set_float_mode(is_float_mode);
    _refresh_ai_channel_labels();
    // Now, or with the module's first answer to the take.
    tell_take_good();
    // The configuration goes first and only then the polls. Taken while the
    // loss stands, or after an unanswered request, the rest waits for the
    // answer to the offsets' read: its silence is the loss, and nothing
    // more goes out after it.
    request_holding_refresh();
    if (take_follows_silence())
        _safe_stop_timer(timer);
    after_loss_answered(SL("attach reads"), [this] {
        read_configuration_after_offsets();
        if (!timer->isActive())
            _safe_start_timer(timer, _poll_ms);
        start_detail_timer();
        _request_poll();
    });
}

bool Uio444_20maPanel::refresh_values(ModbusClientPtr client_, const QVariant &unit_id_, const QVariant &mode_,
                                      const QVariant &poll_ms)
{
    // A poll interval that is no number falls back to the module's own.
    QVariant interval = poll_ms;
    if (interval.isValid() && !try_coerce_int(interval))
        interval = DEFAULT_POLL_MS;
    if (!DigitalPanelBase::refresh_values(std::move(client_), unit_id_, mode_, interval))
        return false;
    Q_EMIT comm_ok();
    return true;
}

void Uio444_20maPanel::_before_refresh_restart()
{
    // A new worker session: the guard of an earlier write would never clear.
    _write_guard_active = false;
    // The worker keeps its float mode across sessions.
    _refresh_ai_channel_labels();
    read_configuration();
    start_detail_timer();
}

void Uio444_20maPanel::detach_client()
{
    if (Uio444Worker *w = uio_worker())
        w->stop();
    DigitalPanelBase::detach_client();
    _write_guard_active = false;
    set_relay_buttons({}, false);
    relay_states = QList<bool>(RELAY_COUNT, false);
    forget_ai_values();
}

void Uio444_20maPanel::on_outage_started()
{
    // The write's answer may never come; polls resume with the link.
    _write_guard_active = false;
    for (QPushButton *b : std::as_const(_relay_buttons))
        b->setEnabled(false);
    // The values keep their last readings; the states of the sensors,
    // alarms and inputs show unknown until the module answers again.
    show_ai_states_unknown();
    show_di_states_unknown();
}

void Uio444_20maPanel::show_values_unknown()
{
    DigitalPanelBase::show_values_unknown();
    for (QPushButton *b : std::as_const(_relay_buttons))
        b->setEnabled(false);
    for (const QPointer<QLabel> &label : std::as_const(_ai_labels))
        if (label)
            label->setText(SL("--"));
    show_ai_states_unknown();
    show_di_states_unknown();
}

void Uio444_20maPanel::_set_online()
{
    if (_comm_down)
        return;
    if (!_online_shown)
        set_online_status(status_label, unit_id);
    Q_EMIT comm_ok();
}

void Uio444_20maPanel::closeEvent(QCloseEvent *event)
{
    stop_all_timers();
    // Never wait here for a bus call in progress: the thread ends after it
    // and then cleans up after itself.
    shutdown_worker(0);
    detach_client();
    DigitalPanelBase::closeEvent(event);
}

// ---------------------------------------------------------------- relays

void Uio444_20maPanel::_write_relay(int idx, bool checked)
{
    if (connected)
        Q_EMIT _sig_write_relay(idx, checked);
}

void Uio444_20maPanel::_set_all_relays(bool state)
{
    if (connected)
        Q_EMIT _sig_write_all_relays(state);
}

void Uio444_20maPanel::_on_relay(const QList<bool> &bits)
{
    relay_states = bits;
    // A read-back after a detach or during an outage changes nothing.
    if (!connected)
        return;
    set_relay_buttons(relay_states, true);
}

// ---------------------------------------------------------------- write results

void Uio444_20maPanel::on_read_refused(int block, const QString &message, CommFailureKind kind, const QString &read)
{
    DigitalPanelBase::on_read_refused(block, message, kind, read);
    if (block == int(AiBlock::AlarmDelays))
        RelayDelayBlock::heard_by_panel(*this, *this, true);
    if (const auto b = ai_block_of(block))
        ai_block_refused(*b, message, kind);
    else
        _on_di_read_refused(block, message);
}

void Uio444_20maPanel::on_write_done(int operation, bool ok, const QString &message)
{
    _write_guard_active = false;
    _on_di_write_done(operation, ok, message);
    if (operation == Uio444Worker::OpWriteAlarmDelays || operation == Uio444Worker::OpWriteAlarmDelaySingle)
        publish_alarm_delays_written(ok, message);
    if (!ok && (operation == Uio444Worker::OpWriteRelay || operation == Uio444Worker::OpWriteAllRelays)) {
        // The buttons keep the state clicked until the relays are read
        // again (the switch may have been taken), and take clicks only
        // while the link is up; the box says how the switch ended.
        for (QPushButton *b : std::as_const(_relay_buttons))
            b->setEnabled(connected && !_comm_down);
        tell_switch_failed(this, message, _ai_writes_sent.take(operation));
        return;
    }
    // Re-reads after a success (the configuration blocks, whatever was
    // written; a mode or pulses-per-revolution write asks for no details:
    // the mode dialog does as it closes), the calibration dialog's answer,
    // and a warning for a failure nobody else showed.
    _on_ai_write_done(operation, ok, message);
}

} // namespace orlune
