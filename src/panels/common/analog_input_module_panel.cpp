#include "panels/common/analog_input_module_panel.h"

#include "core/scramble.h"
#include "core/register_refs.h"
#include "panels/common/panel_helpers.h"

#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace orlune {

using ai::indicator_style;
using ai::row_style;
using ai::value_font_family;

namespace {

constexpr int BUTTON_HEIGHT = 52;

QString panel_font_family() { return base_font_family(); }

} // namespace

QString AnalogInputModulePanel::value_placeholder() { return SL("--"); }

AnalogInputModulePanel::AnalogInputModulePanel(const ModuleTraits &traits, QWidget *parent)
    : AnalogPanelBase(parent), _traits(traits), _groups(traits.groups)
{
    if (_groups.isEmpty())
        _groups = {{traits.group_caption, 0, traits.channels, QString(), 0}};
    setStyleSheet(SL("QWidget#ai_module_panel { background-color: %1; }").arg(theme().BG_COLOR));
    setObjectName(SL("ai_module_panel"));
}

AnalogInputModulePanel::~AnalogInputModulePanel()
{
    // Nothing may tick into a half-destroyed panel; the base destructor
    // stops the worker thread.
    stop_all_timers();
}

std::optional<qsizetype> AnalogInputModulePanel::panel_sequence_length(const QString &name) const
{
    if (name == cm::AI_SEQUENCE_NAMES().value(1))  // the value labels
        return _ai_labels.size();
    return std::nullopt;
}

const AiChannelGroup *AnalogInputModulePanel::group_of(int channel) const
{
    for (const AiChannelGroup &g : _groups)
        if (channel >= g.first && channel < g.first + g.count)
            return &g;
    return nullptr;
}

QString AnalogInputModulePanel::kind_caption(int channel, bool float_mode) const
{
    const AiChannelGroup *g = group_of(channel);
    if (!g || g->kind.isEmpty())
        return {};
    const AiRegisterBlocks &b = _traits.blocks;
    // The first register of a float pair names it, and the value itself
    // carries the float unit, so the caption stays as narrow as the plain one.
    if (float_mode)
        return SL("CH%1 %2 (IR %3)").arg(channel + 1).arg(g->kind).arg(ir_ref(b.flt + 2 * channel));
    return SL("CH%1 %2 (IR %3, %4)").arg(channel + 1).arg(g->kind).arg(ir_ref(b.raw + channel)).arg(g->raw_unit);
}

QString AnalogInputModulePanel::kind_row_name(int channel) const
{
    const AiChannelGroup *g = group_of(channel);
    if (!g || g->kind.isEmpty())
        return {};
    return SL("CH %1  %2 (%3)").arg(channel + 1).arg(g->kind, g->raw_unit);
}

void AnalogInputModulePanel::_refresh_ai_channel_labels()
{
    analog_input_panel::_refresh_ai_channel_labels();
    // A module that mixes kinds of input says on each row which one it is.
    for (int i = 0; i < _ai_channel_labels.size(); ++i) {
        const QString caption = kind_caption(i, is_float_mode);
        if (_ai_channel_labels[i] && !caption.isEmpty())
            _ai_channel_labels[i]->setText(caption);
    }
}

QString AnalogInputModulePanel::ai_value_unit_of(int channel) const
{
    if (!is_float_mode)
        return _traits.raw_unit;
    const AiChannelGroup *g = group_of(channel);
    return g && !g->float_unit.isEmpty() ? g->float_unit : _traits.float_unit;
}

// ---------------------------------------------------------------- layout

void AnalogInputModulePanel::_build_ui()
{
    const PanelTheme &t = theme();
    const AiRegisterBlocks &b = _traits.blocks;
    const int n = _traits.channels;
    auto *main = new QVBoxLayout(this);
    _main_layout = main;
    main->setSpacing(8);
    main->setContentsMargins(8, 8, 8, 8);

    _title_padding = SL("8px 14px");
    _title_font_size = 18;
    title_label = add_title_header(main, _traits.title, {.title_panel_colours = false});

    // The state cells take the width of their longest state text, so a
    // change of state never clips the words; the value column gives way.
    const QFontMetrics indicator_fm(QFont(panel_font_family(), 9, QFont::Bold));
    auto indicator_width = [&indicator_fm](std::initializer_list<QString> samples) {
        int w = 0;
        for (const QString &s : samples)
            w = std::max(w, indicator_fm.horizontalAdvance(s));
        return w + 40;  // padding, frame and the grid's margins
    };
    const QFontMetrics caption_fm(QFont(panel_font_family(), 10, QFont::Bold));
    const int last_float = ir_ref(b.flt + 2 * (n - 1));
    const int last_sensor = di_ref(b.di_sensor_open + n - 1);
    const int last_alarm = di_ref(b.di_alarm_status + n - 1);
    // Every box has the same columns, so the rows of all boxes line up.
    int caption_text_width =
        caption_fm.horizontalAdvance(SL("CH%1  (IR %2-%3, float)").arg(n).arg(last_float).arg(last_float + 1));
    for (int i = 0; i < n; ++i)
        for (const bool float_mode : {true, false})
            caption_text_width = std::max(caption_text_width, caption_fm.horizontalAdvance(kind_caption(i, float_mode)));
    const int caption_width = std::max(170, caption_text_width + 40);
    const int sensor_width = std::max(
        120, indicator_width({SL("Sensor open (DI %1)").arg(last_sensor), SL("Sensor OK (DI %1)").arg(last_sensor)}));
    const int alarm_width =
        std::max(140, indicator_width({SL("ALARM (DI %1)").arg(last_alarm), SL("No alarm (DI %1)").arg(last_alarm)}));

    for (const AiChannelGroup &g : std::as_const(_groups)) {
        auto *box = new QGroupBox(g.title, this);
        box->setStyleSheet(group_box_style(GROUP_PADDING_ANALOG));
        group_boxes.append(box);
        auto *ai_layout = new QGridLayout(box);
        ai_layout->setHorizontalSpacing(10);
        ai_layout->setVerticalSpacing(8);
        ai_layout->setColumnMinimumWidth(0, caption_width);
        ai_layout->setColumnMinimumWidth(1, 140);
        ai_layout->setColumnMinimumWidth(2, sensor_width);
        ai_layout->setColumnMinimumWidth(3, alarm_width);
        ai_layout->setColumnStretch(1, 1);

        for (int row = 0; row < g.count; ++row) {
            const int i = g.first + row;
            auto *ch = new QLabel(QString(), box);
            ch->setAlignment(Qt::AlignCenter);
            ch->setFont(QFont(panel_font_family(), 10, QFont::Bold));
            ch->setStyleSheet(row_style(t.TEXT_COLOR, t.ACCENT_COLOR));
            ch->setFixedHeight(_traits.row_height);
            _ai_channel_labels.append(ch);
            ai_layout->addWidget(ch, row, 0);

            auto *val = new QLabel(SL("0"), box);
            val->setAlignment(Qt::AlignCenter);
            val->setFont(QFont(value_font_family(), 10, QFont::Bold));
            val->setStyleSheet(row_style(t.ACCENT_COLOR, t.ACCENT_COLOR));
            val->setFixedHeight(_traits.row_height);
            _ai_labels.append(val);
            ai_layout->addWidget(val, row, 1);

            auto *sensor = new QLabel(SL("Sensor (DI %1)").arg(di_ref(b.di_sensor_open + i)), box);
            sensor->setAlignment(Qt::AlignCenter);
            sensor->setFont(QFont(panel_font_family(), 9, QFont::Bold));
            sensor->setStyleSheet(indicator_style(t.ONLINE_COLOR));
            sensor->setFixedHeight(_traits.row_height);
            _sensor_labels.append(sensor);
            ai_layout->addWidget(sensor, row, 2);

            auto *alarm = new QLabel(SL("Alarm (DI %1)").arg(di_ref(b.di_alarm_status + i)), box);
            alarm->setAlignment(Qt::AlignCenter);
            alarm->setFont(QFont(panel_font_family(), 9, QFont::Bold));
            alarm->setStyleSheet(indicator_style(t.ONLINE_COLOR));
            alarm->setFixedHeight(_traits.row_height);
            _alarm_labels.append(alarm);
            ai_layout->addWidget(alarm, row, 3);
        }
        main->addWidget(box);
    }
    _refresh_ai_channel_labels();

    // The base's status and timing texts; the link state shows through the
    // title, the poll time only where the module shows it.
    status_label = new QLabel(this);
    status_label->hide();
    timing_label = new QLabel(this);
    timing_label->setFont(QFont(panel_font_family(), 11, QFont::Bold));
    if (!_timing_label_visible())
        timing_label->hide();
    main->addStretch(1);

    auto make = [this](const QString &caption) {
        auto *btn = new QPushButton(caption, this);
        btn->setFixedHeight(BUTTON_HEIGHT);
        btn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        btn->setCursor(Qt::PointingHandCursor);
        return btn;
    };
    btn_calibration = make(SL("Offset and gain calibration\nHR %1-%2, %3-%4")
                               .arg(hr_ref(b.offset))
                               .arg(hr_ref(b.offset) + n - 1)
                               .arg(hr_ref(b.gain))
                               .arg(hr_ref(b.gain) + 2 * n - 1));
    btn_type = make(SL("Data type\nIR %1-%2 / %3-%4")
                        .arg(ir_ref(b.raw))
                        .arg(ir_ref(b.raw) + n - 1)
                        .arg(ir_ref(b.flt))
                        .arg(ir_ref(b.flt) + 2 * n - 1));
    btn_alarm = make(SL("Alarm configuration\nHR %1-%2").arg(hr_ref(b.alarm_mode)).arg(hr_ref(b.alarm_max) + n - 1));
    btn_ai_latched_alarm = make(SL("Latched alarms\nDI %1-%2")
                                    .arg(di_ref(b.di_latch_status))
                                    .arg(di_ref(b.di_latch_status) + n - 1));
    btn_baud = make(SL("Communication\nsettings"));
    if (!_traits.master_mode_caption.isEmpty()) {
        btn_master_mode = make(_traits.master_mode_caption);
        connect(btn_master_mode, &QPushButton::clicked, this, [this] { _open_master_mode_dialog(); });
    }

    connect(btn_calibration, &QPushButton::clicked, this, [this] { _open_config_dialog(); });
    connect(btn_type, &QPushButton::clicked, this, [this] { _open_data_type(); });
    connect(btn_alarm, &QPushButton::clicked, this, [this] { _open_alarm_config_dialog(); });
    connect(btn_ai_latched_alarm, &QPushButton::clicked, this, [this] { _open_ai_latched_alarm_status_dialog(); });
    connect(btn_baud, &QPushButton::clicked, this, [this] { _show_baud_parity_dialog(); });

    auto *config_grid = new QGridLayout;
    config_grid->setHorizontalSpacing(12);
    config_grid->setVerticalSpacing(10);
    _place_buttons(config_grid);
    main->addLayout(config_grid);

    if (_timing_label_visible()) {
        auto *footer = new QHBoxLayout;
        footer->setSpacing(10);
        footer->addWidget(timing_label);
        footer->addStretch(1);
        main->addLayout(footer);
    }
}

void AnalogInputModulePanel::_place_buttons(QGridLayout *grid)
{
    grid->addWidget(btn_calibration, 0, 0, 1, 2);
    grid->addWidget(btn_type, 0, 2);
    grid->addWidget(btn_alarm, 0, 3);
    grid->addWidget(btn_ai_latched_alarm, 1, 0);
    grid->addWidget(btn_baud, 1, 1);
    if (btn_master_mode)
        grid->addWidget(btn_master_mode, 1, 2);
    for (int col = 0; col < 4; ++col)
        grid->setColumnStretch(col, 1);
}

void AnalogInputModulePanel::_open_master_mode_dialog()
{
    if (!_may_open_kept_dialog())
        return;
    if (_master_mode_dialog)
        _master_mode_dialog->ensure_connected();
    else
        _master_mode_dialog = make_master_mode_dialog();
    if (!_master_mode_dialog)
        return;
    _master_mode_dialog->show();
    _master_mode_dialog->raise();
    _master_mode_dialog->activateWindow();
}

// ---------------------------------------------------------------- worker

PanelWorkerBase *AnalogInputModulePanel::create_worker()
{
    AnalogInputWorker *w = make_ai_worker();
    w->set_float_mode(is_float_mode);
    return w;
}

void AnalogInputModulePanel::connect_worker(PanelWorkerBase *base)
{
    auto *w = static_cast<AnalogInputWorker *>(base);
    using W = AnalogInputWorker;
    ai_requests.bind(w);

    connect_result(w, &W::analog_ready, [this](const QList<double> &v) {
        _on_analog(v);
        Q_EMIT io_updated();
    });
    connect_result(w, &W::sensor_ready, [this](const QList<bool> &bits) { _on_sensor(bits); });
    connect_result(w, &W::ai_alarm_ready, [this](const QList<bool> &bits) { _on_ai_alarm_status(bits); });
    connect_result(w, &W::holding_ready, [this](const QList<int> &v) { _on_holdings(v); });
    connect_result(w, &W::gain_ready, [this](const QList<double> &v) { _on_gains(v); });
    connect_result(w, &W::alarm_ready, [this](const QList<AlarmChannelConfig> &c) { _on_alarm_config(c); });
    connect_result(w, &W::ai_alarm_latched_ready, [this](const QList<bool> &bits) { _on_ai_alarm_latched_status(bits); });
    connect_result(w, &W::ai_alarm_counter_ready, [this](const QList<int> &c) { _on_ai_alarm_counters(c); });
}

// ---------------------------------------------------------------- host protocol

void AnalogInputModulePanel::attach_client(ModbusClientPtr client_, int unit_id_, const QString &mode_, int poll_ms)
{
    _stop_auto_addr_read();
    if (connected)
        detach_client();
    init_analog_connection(std::move(client_), unit_id_, poll_ms);
    if (!mode_.isNull())
        mode = mode_;
    _polling_paused = false;
    start_worker_session();
    _start_session_io();
}

bool AnalogInputModulePanel::refresh(ModbusClientPtr client_, std::optional<int> unit_id_,
                                     std::optional<QString> mode_, std::optional<int> poll_ms)
{
    if (!apply_analog_refresh(std::move(client_), unit_id_ ? QVariant(*unit_id_) : QVariant(),
                              mode_ ? QVariant(*mode_) : QVariant(), poll_ms ? QVariant(*poll_ms) : QVariant()))
        return false;
    // Without a live worker and client nothing would poll: the host attaches anew.
    if (!start_worker_session())
        return false;
    _start_session_io();
    return true;
}

void AnalogInputModulePanel::_start_session_io()
{
    // Queued behind the worker's configure, ahead of every read below.
    forget_pending_writes();
    _send_set_float_mode(is_float_mode);
    _refresh_ai_channel_labels();
    _set_online();
    request_holding_refresh();
    request_gain_refresh();
    request_alarm_config_refresh();
    request_ai_alarm_latched_status_refresh();
    request_ai_alarm_counter_refresh();
    _safe_stop_timer(poll_timer);
    _safe_start_timer(poll_timer, _poll_ms);
    _request_poll();
}

void AnalogInputModulePanel::detach_client()
{
    AnalogPanelBase::detach_client();
    _polling_paused = false;
    forget_ai_values();
    _after_detach();
}

void AnalogInputModulePanel::stop_polling()
{
    _polling_paused = true;
    AnalogPanelBase::stop_polling();
}

void AnalogInputModulePanel::resume_polling()
{
    _polling_paused = false;
    // The communication settings dialog keeps polling off while it is open.
    if (!connected || !client || _baud_parity_dialog())
        return;
    _safe_start_timer(poll_timer, _poll_ms);
    _request_poll();
}

void AnalogInputModulePanel::_resume_after_settings_dialog()
{
    // Unlike resume_polling, no poll at once: the first follows the first tick.
    _polling_paused = false;
    _safe_start_timer(poll_timer, _poll_ms);
}

void AnalogInputModulePanel::closeEvent(QCloseEvent *event)
{
    detach_client();
    AnalogPanelBase::closeEvent(event);
}

// ---------------------------------------------------------------- link state

void AnalogInputModulePanel::_set_online()
{
    if (_comm_down)
        return;
    if (!_online_shown) {
        set_online_status(status_label, unit_id);
        style_timing_label(timing_label);
    }
    Q_EMIT comm_ok();
}

void AnalogInputModulePanel::_set_offline()
{
    set_offline_status(status_label);
    reset_timing_label(timing_label);
}

void AnalogInputModulePanel::on_outage_started()
{
    for (const auto &label : std::as_const(_ai_labels))
        if (label)
            label->setText(value_placeholder());
}

void AnalogInputModulePanel::on_comm_recovered()
{
    if (!client)
        return;
    connected = true;
    _comm_down = false;
    // The poll timer stays as it is: the host resumes polling through
    // refresh or the polling controls.
    _set_online();
}

void AnalogInputModulePanel::on_timing(double ms)
{
    if (_comm_down)
        return;
    update_timing_label(timing_label, ms);
}

} // namespace orlune
