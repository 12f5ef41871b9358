#include "panels/analog_in/panel_4ch_20ma.h"
#include "panels/analog_in/panel_4ch_20ma_dialogs.h"

#include "core/scramble.h"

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

using namespace ch4_20ma;

namespace {

constexpr int ROW_HEIGHT = 42;
constexpr int BUTTON_HEIGHT = 52;

QString panel_font_family() { return SL("DejaVu Sans"); }
QString value_font_family() { return SL("DejaVu Sans Mono"); }

// Row cells: text colour, then the frame colour.
QString row_style(const QString &text, const QString &frame)
{
    return SL("QLabel { color: %1; background-color: #ffffff; border: 1px solid %2; border-radius: 6px;"
              " padding: 2px 8px; }")
        .arg(text, frame);
}

// The indicators' look before the first reading; the same shape as the
// mixin's healthy look, so the first reading changes only words and colour.
QString indicator_style(const QString &colour)
{
    return SL("QLabel { background-color: %1; color: white; border-radius: 4px; padding: 2px 8px; }").arg(colour);
}

} // namespace

QString Ch4_20maPanel::module_title() { return SL("4AI 4-20 mA Input Module"); }

QString Ch4_20maPanel::value_placeholder() { return SL("--"); }

Ch4_20maPanel::Ch4_20maPanel(QWidget *parent) : AnalogPanelBase(parent)
{
    setStyleSheet(SL("Ch4_20maPanel, orlune--Ch4_20maPanel { background-color: %1; }").arg(theme().BG_COLOR));
    _build_ui();
    _set_offline();
}

Ch4_20maPanel::~Ch4_20maPanel()
{
    // Nothing may tick into a half-destroyed panel; the base destructor
    // stops the worker thread.
    stop_all_timers();
}

// Raw values are the plain signed register value, with no unit after it.
QString Ch4_20maPanel::ai_value_unit() const { return is_float_mode ? SL("mA") : QString(); }

DataTypeDialog *Ch4_20maPanel::make_data_type_dialog(QWidget *parent, bool is_float)
{
    return new DataTypeDialog20ma(parent, is_float);
}

AlarmConfigDialog *Ch4_20maPanel::make_alarm_config_dialog()
{
    return new AlarmConfigDialog20ma(this);
}

std::optional<qsizetype> Ch4_20maPanel::panel_sequence_length(const QString &name) const
{
    if (name == cm::AI_SEQUENCE_NAMES().value(1))  // the value labels
        return _ai_labels.size();
    return std::nullopt;
}

// ---------------------------------------------------------------- layout

void Ch4_20maPanel::_build_ui()
{
    const PanelTheme &t = theme();
    auto *main = new QVBoxLayout(this);
    main->setSpacing(8);
    main->setContentsMargins(8, 8, 8, 8);

    auto *header = new QVBoxLayout;
    header->setSpacing(4);
    brand_label = new QLabel(SL("Orlune I/O modules"), this);
    brand_label->setAlignment(Qt::AlignCenter);
    brand_label->setFont(QFont(panel_font_family(), 10, QFont::Normal));
    brand_label->setStyleSheet(SL("QLabel { color: #6b7785; letter-spacing: 1px; }"));
    header->addWidget(brand_label);

    _title_padding = SL("8px 14px");
    _title_font_size = 18;
    title_label = new QLabel(module_title(), this);
    title_label->setFont(QFont(panel_font_family(), 18, QFont::Bold));
    title_label->setAlignment(Qt::AlignCenter);
    bind_title_label(title_label, module_title());
    header->addWidget(title_label);
    main->addLayout(header);

    auto *ai_group = new QGroupBox(SL("Current inputs 4-20 mA"), this);
    ai_group->setStyleSheet(SL("QGroupBox { color: %1; background-color: %2; border: 1px solid #c9d1da;"
                               " border-radius: 8px; margin-top: 14px; padding: 12px 10px 10px 10px;"
                               " font-weight: bold; }"
                               " QGroupBox::title { subcontrol-origin: margin; left: 12px; padding: 0 4px; }")
                                .arg(t.TEXT_COLOR, t.PANEL_COLOR));
    auto *ai_layout = new QGridLayout(ai_group);
    ai_layout->setHorizontalSpacing(10);
    ai_layout->setVerticalSpacing(8);
    // The state cells take the width of their longest state text, so a
    // change of state never clips the words; the value column gives way.
    const QFontMetrics indicator_fm(QFont(panel_font_family(), 9, QFont::Bold));
    auto indicator_width = [&indicator_fm](std::initializer_list<QString> samples) {
        int w = 0;
        for (const QString &s : samples)
            w = std::max(w, indicator_fm.horizontalAdvance(s));
        return w + 28;  // padding and frame
    };
    ai_layout->setColumnMinimumWidth(0, 170);
    ai_layout->setColumnMinimumWidth(1, 140);
    ai_layout->setColumnMinimumWidth(2, std::max(120, indicator_width({SL("Sensor open (DI 10624)"), SL("Sensor OK (DI 10624)")})));
    ai_layout->setColumnMinimumWidth(3, std::max(140, indicator_width({SL("ALARM (DI 10604)"), SL("No alarm (DI 10604)")})));
    ai_layout->setColumnStretch(1, 1);

    for (int i = 0; i < 4; ++i) {
        const int sensor_addr = di_ref(DI_SENSOR_OPEN_ADDR + i);
        const int alarm_addr = di_ref(DI_AI_ALARM_STATUS_ADDR + i);

        auto *ch = new QLabel(QString(), this);
        ch->setAlignment(Qt::AlignCenter);
        ch->setFont(QFont(panel_font_family(), 10, QFont::Bold));
        ch->setStyleSheet(row_style(t.TEXT_COLOR, t.ACCENT_COLOR));
        ch->setFixedHeight(ROW_HEIGHT);
        _ai_channel_labels.append(ch);
        ai_layout->addWidget(ch, i, 0);

        auto *val = new QLabel(SL("0"), this);
        val->setAlignment(Qt::AlignCenter);
        val->setFont(QFont(value_font_family(), 10, QFont::Bold));
        val->setStyleSheet(row_style(t.ACCENT_COLOR, t.ACCENT_COLOR));
        val->setFixedHeight(ROW_HEIGHT);
        _ai_labels.append(val);
        ai_layout->addWidget(val, i, 1);

        auto *sensor = new QLabel(SL("Sensor (DI %1)").arg(sensor_addr), this);
        sensor->setAlignment(Qt::AlignCenter);
        sensor->setFont(QFont(panel_font_family(), 9, QFont::Bold));
        sensor->setStyleSheet(indicator_style(t.ONLINE_COLOR));
        sensor->setFixedHeight(ROW_HEIGHT);
        _sensor_labels.append(sensor);
        ai_layout->addWidget(sensor, i, 2);

        auto *alarm = new QLabel(SL("Alarm (DI %1)").arg(alarm_addr), this);
        alarm->setAlignment(Qt::AlignCenter);
        alarm->setFont(QFont(panel_font_family(), 9, QFont::Bold));
        alarm->setStyleSheet(indicator_style(t.ONLINE_COLOR));
        alarm->setFixedHeight(ROW_HEIGHT);
        _alarm_labels.append(alarm);
        ai_layout->addWidget(alarm, i, 3);
    }
    _refresh_ai_channel_labels();
    main->addWidget(ai_group);
    main->addStretch(1);

    auto *config_grid = new QGridLayout;
    config_grid->setHorizontalSpacing(12);
    config_grid->setVerticalSpacing(10);
    auto make = [this](const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setFixedHeight(BUTTON_HEIGHT);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    btn_calibration = make(SL("Offset and gain calibration\nHR %1-%2, %3-%4")
                               .arg(hr_ref(AI_OFFSET_ADDR))
                               .arg(hr_ref(AI_OFFSET_ADDR) + 3)
                               .arg(hr_ref(AI_GAIN_ADDR))
                               .arg(hr_ref(AI_GAIN_ADDR) + 7));
    btn_type = make(SL("Data type\nIR %1-%2 / %3-%4")
                        .arg(ir_ref(AI_RAW_ADDR))
                        .arg(ir_ref(AI_RAW_ADDR) + 3)
                        .arg(ir_ref(AI_FLOAT_ADDR))
                        .arg(ir_ref(AI_FLOAT_ADDR) + 7));
    btn_alarm = make(SL("Alarm configuration\nHR %1-%2").arg(hr_ref(AI_ALARM_MODE_ADDR)).arg(hr_ref(AI_ALARM_MAX_ADDR) + 3));
    btn_ai_latched_alarm = make(SL("Latched alarms\nDI %1-%2")
                                    .arg(di_ref(DI_AI_ALARM_LATCH_STATUS_ADDR))
                                    .arg(di_ref(DI_AI_ALARM_LATCH_STATUS_ADDR) + 3));
    btn_baud = make(SL("Communication\nsettings"));

    connect(btn_calibration, &QPushButton::clicked, this, [this] { _open_config_dialog(); });
    connect(btn_type, &QPushButton::clicked, this, [this] { _open_data_type(); });
    connect(btn_alarm, &QPushButton::clicked, this, [this] { _open_alarm_config_dialog(); });
    connect(btn_ai_latched_alarm, &QPushButton::clicked, this, [this] { _open_ai_latched_alarm_status_dialog(); });
    connect(btn_baud, &QPushButton::clicked, this, [this] { _show_baud_parity_dialog(); });

    config_grid->addWidget(btn_calibration, 0, 0, 1, 2);
    config_grid->addWidget(btn_type, 0, 2);
    config_grid->addWidget(btn_alarm, 0, 3);
    config_grid->addWidget(btn_ai_latched_alarm, 1, 0);
    config_grid->addWidget(btn_baud, 1, 1);
    for (int col = 0; col < 4; ++col)
        config_grid->setColumnStretch(col, 1);
    main->addLayout(config_grid);

    // The link state shows through the title; these two only carry the
    // base's status and timing texts and are never shown.
    status_label = new QLabel(this);
    status_label->hide();
    timing_label = new QLabel(this);
    timing_label->hide();
}

// ---------------------------------------------------------------- worker

PanelWorkerBase *Ch4_20maPanel::create_worker()
{
    auto *w = new Ai4_20maWorker;
    w->set_float_mode(is_float_mode);
    return w;
}

void Ch4_20maPanel::connect_worker(PanelWorkerBase *base)
{
    auto *w = static_cast<Ai4_20maWorker *>(base);
    constexpr auto queued = Qt::QueuedConnection;
    connect(this, &Ch4_20maPanel::_sig_read_holdings, w, &Ai4_20maWorker::read_holdings, queued);
    connect(this, &Ch4_20maPanel::_sig_read_gains, w, &Ai4_20maWorker::read_gains, queued);
    connect(this, &Ch4_20maPanel::_sig_write_holdings, w, &Ai4_20maWorker::write_holdings, queued);
    connect(this, &Ch4_20maPanel::_sig_write_gains, w, &Ai4_20maWorker::write_gains, queued);
    connect(this, &Ch4_20maPanel::_sig_read_alarm_config, w, &Ai4_20maWorker::read_alarm_config, queued);
    connect(this, &Ch4_20maPanel::_sig_write_alarm_config, w, &Ai4_20maWorker::write_alarm_config, queued);
    connect(this, &Ch4_20maPanel::_sig_read_ai_alarm_latched_status, w,
            &Ai4_20maWorker::read_ai_alarm_latched_status, queued);
    connect(this, &Ch4_20maPanel::_sig_read_ai_alarm_counters, w, &Ai4_20maWorker::read_ai_alarm_counters, queued);
    connect(this, &Ch4_20maPanel::_sig_write_ai_alarm_counter_reset, w, &Ai4_20maWorker::reset_ai_alarm_counter,
            queued);
    connect(this, &Ch4_20maPanel::_sig_set_float_mode, w, &Ai4_20maWorker::set_float_mode, queued);

    connect_result(w, &Ai4_20maWorker::analog_ready, [this](const QList<double> &v) {
        _on_analog(v);
        Q_EMIT io_updated();
    });
    connect_result(w, &Ai4_20maWorker::sensor_ready, [this](const QList<bool> &b) { _on_sensor(b); });
    connect_result(w, &Ai4_20maWorker::ai_alarm_ready, [this](const QList<bool> &b) { _on_ai_alarm_status(b); });
    connect_result(w, &Ai4_20maWorker::holding_ready, [this](const QList<int> &v) { _on_holdings(v); });
    connect_result(w, &Ai4_20maWorker::gain_ready, [this](const QList<double> &v) { _on_gains(v); });
    connect_result(w, &Ai4_20maWorker::alarm_ready,
                   [this](const QList<AlarmChannelConfig> &c) { _on_alarm_config(c); });
    connect_result(w, &Ai4_20maWorker::ai_alarm_latched_ready,
                   [this](const QList<bool> &b) { _on_ai_alarm_latched_status(b); });
    connect_result(w, &Ai4_20maWorker::ai_alarm_counter_ready,
                   [this](const QList<int> &c) { _on_ai_alarm_counters(c); });
}

// ---------------------------------------------------------------- host protocol

void Ch4_20maPanel::attach_client(ModbusClientPtr client_, int unit_id_, const QString &mode_, int poll_ms)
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

bool Ch4_20maPanel::refresh(ModbusClientPtr client_, std::optional<int> unit_id_, std::optional<QString> mode_,
                            std::optional<int> poll_ms)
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

void Ch4_20maPanel::_start_session_io()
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

void Ch4_20maPanel::detach_client()
{
    AnalogPanelBase::detach_client();
    _polling_paused = false;
    forget_ai_values();
}

void Ch4_20maPanel::stop_polling()
{
    _polling_paused = true;
    AnalogPanelBase::stop_polling();
}

void Ch4_20maPanel::resume_polling()
{
    _polling_paused = false;
    // The communication settings dialog keeps polling off while it is open.
    if (!connected || !client || _baud_parity_dialog())
        return;
    _safe_start_timer(poll_timer, _poll_ms);
    _request_poll();
}

void Ch4_20maPanel::_resume_after_settings_dialog()
{
    // Unlike resume_polling, no poll at once: the first follows the first tick.
    _polling_paused = false;
    _safe_start_timer(poll_timer, _poll_ms);
}

void Ch4_20maPanel::closeEvent(QCloseEvent *event)
{
    detach_client();
    AnalogPanelBase::closeEvent(event);
}

// ---------------------------------------------------------------- link state

void Ch4_20maPanel::_set_online()
{
    if (_comm_down)
        return;
    if (!_online_shown) {
        set_online_status(status_label, unit_id);
        style_timing_label(timing_label);
    }
    Q_EMIT comm_ok();
}

void Ch4_20maPanel::_set_offline()
{
    set_offline_status(status_label);
    reset_timing_label(timing_label);
}

void Ch4_20maPanel::on_outage_started()
{
    for (const auto &label : std::as_const(_ai_labels))
        if (label)
            label->setText(value_placeholder());
}

void Ch4_20maPanel::on_comm_recovered()
{
    if (!client)
        return;
    connected = true;
    _comm_down = false;
    // The poll timer stays as it is: the host resumes polling through
    // refresh or the polling controls.
    _set_online();
}

void Ch4_20maPanel::on_timing(double ms)
{
    if (_comm_down)
        return;
    update_timing_label(timing_label, ms);
}

} // namespace orlune
