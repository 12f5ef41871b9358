#include "panels/analog_in/panel_8ch_20ma.h"

#include "core/message_box.h"
#include "panels/analog_in/panel_8ch_20ma_dialogs.h"
#include "core/scramble.h"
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

using namespace ch8_20ma;

namespace {

constexpr int ROW_HEIGHT = 32;
constexpr int BUTTON_HEIGHT = 52;

QString panel_font_family() { return SL("DejaVu Sans"); }
QString value_font_family() { return SL("DejaVu Sans Mono"); }

// Row cells: text colour, then the frame colour.
QString row_style(const QString &text, const QString &frame)
{
    return SL("QLabel { color: %1; background-color: #ffffff; border: 1px solid %2; border-radius: 6px;"
              " padding: 1px 8px; }")
        .arg(text, frame);
}

// The indicators' look before the first reading; the same shape as the
// mixin's healthy look, so the first reading changes only words and colour.
QString indicator_style(const QString &colour)
{
    return SL("QLabel { background-color: %1; color: white; border-radius: 4px; padding: 2px 8px; }").arg(colour);
}

} // namespace

QString Ch8_20maPanel::module_title() { return SL("8AI 4-20 mA Input Module"); }

QString Ch8_20maPanel::value_placeholder() { return SL("--"); }

QList<AiChannelGroup> Ch8_20maPanel::channel_groups_20ma()
{
    return {{SL("Current inputs 4-20 mA"), 0, CHANNEL_COUNT, SL("mA"), 20000}};
}

Ch8_20maPanel::Ch8_20maPanel(QWidget *parent)
    : Ch8_20maPanel(MODULE_UID, module_title(), SL("Ch8_20maPanel"), channel_groups_20ma(), parent)
{
}

Ch8_20maPanel::Ch8_20maPanel(int module_uid, const QString &title, const QString &style_name,
                             QList<AiChannelGroup> groups, QWidget *parent)
    : AnalogPanelBase(parent), _module_uid(module_uid), _groups(std::move(groups))
{
    setObjectName(style_name);
    setStyleSheet(SL("#%1 { background-color: %2; }").arg(style_name, theme().BG_COLOR));
    _build_ui(title);
    _set_offline();
}

Ch8_20maPanel::~Ch8_20maPanel()
{
    // Nothing may tick into a half-destroyed panel; the base destructor
    // stops the worker thread.
    stop_all_timers();
}

const AiChannelGroup *Ch8_20maPanel::group_of(int channel) const
{
    for (const AiChannelGroup &g : _groups)
        if (channel >= g.first && channel < g.first + g.count)
            return &g;
    return nullptr;
}

QString Ch8_20maPanel::ai_value_unit_of(int channel) const
{
    const AiChannelGroup *g = group_of(channel);
    if (!g)
        return QString();
    // Raw values are the plain signed register value, with no unit after it.
    return is_float_mode ? g->float_unit : QString();
}

std::optional<qsizetype> Ch8_20maPanel::panel_sequence_length(const QString &name) const
{
    if (name == cm::AI_SEQUENCE_NAMES().value(1))  // the value labels
        return _ai_labels.size();
    return std::nullopt;
}

// ---------------------------------------------------------------- layout

void Ch8_20maPanel::_build_ui(const QString &title)
{
    const PanelTheme &t = theme();
    auto *main = new QVBoxLayout(this);
    main->setSpacing(6);
    main->setContentsMargins(8, 8, 8, 8);

    auto *header = new QVBoxLayout;
    header->setSpacing(4);
    brand_label = make_brand_label();
    header->addWidget(brand_label);

    _title_padding = SL("8px 14px");
    _title_font_size = 18;
    title_label = make_title_label(title, false);
    header->addWidget(title_label);
    main->addLayout(header);

    // The state cells take the width of their longest state text, so a
    // change of state never clips the words; the value column gives way.
    const QFontMetrics indicator_fm(QFont(panel_font_family(), 9, QFont::Bold));
    auto indicator_width = [&indicator_fm](std::initializer_list<QString> samples) {
        int w = 0;
        for (const QString &s : samples)
            w = std::max(w, indicator_fm.horizontalAdvance(s));
        return w + 28;  // padding and frame
    };
    const int sensor_width =
        std::max(120, indicator_width({SL("Sensor open (DI 10628)"), SL("Sensor OK (DI 10628)")}));
    const int alarm_width = std::max(140, indicator_width({SL("ALARM (DI 10608)"), SL("No alarm (DI 10608)")}));

    for (const AiChannelGroup &g : std::as_const(_groups)) {
        auto *box = new QGroupBox(g.title, this);
        box->setStyleSheet(group_box_style("10px 10px 8px 10px"));
        group_boxes.append(box);
        auto *grid = new QGridLayout(box);
        grid->setHorizontalSpacing(10);
        grid->setVerticalSpacing(5);
        grid->setColumnMinimumWidth(0, 190);
        grid->setColumnMinimumWidth(1, 140);
        grid->setColumnMinimumWidth(2, sensor_width);
        grid->setColumnMinimumWidth(3, alarm_width);
        grid->setColumnStretch(1, 1);
        for (int row = 0; row < g.count; ++row) {
            const int i = g.first + row;
            auto *ch = new QLabel(QString(), box);
            ch->setAlignment(Qt::AlignCenter);
            ch->setFont(QFont(panel_font_family(), 10, QFont::Bold));
            ch->setStyleSheet(row_style(t.TEXT_COLOR, t.ACCENT_COLOR));
            ch->setFixedHeight(ROW_HEIGHT);
            _ai_channel_labels.append(ch);
            grid->addWidget(ch, row, 0);

            auto *val = new QLabel(SL("0"), box);
            val->setAlignment(Qt::AlignCenter);
            val->setFont(QFont(value_font_family(), 10, QFont::Bold));
            val->setStyleSheet(row_style(t.ACCENT_COLOR, t.ACCENT_COLOR));
            val->setFixedHeight(ROW_HEIGHT);
            _ai_labels.append(val);
            grid->addWidget(val, row, 1);

            auto *sensor = new QLabel(SL("Sensor (DI %1)").arg(di_ref(DI_SENSOR_OPEN_ADDR + i)), box);
            sensor->setAlignment(Qt::AlignCenter);
            sensor->setFont(QFont(panel_font_family(), 9, QFont::Bold));
            sensor->setStyleSheet(indicator_style(t.ONLINE_COLOR));
            sensor->setFixedHeight(ROW_HEIGHT);
            _sensor_labels.append(sensor);
            grid->addWidget(sensor, row, 2);

            auto *alarm = new QLabel(SL("Alarm (DI %1)").arg(di_ref(DI_AI_ALARM_STATUS_ADDR + i)), box);
            alarm->setAlignment(Qt::AlignCenter);
            alarm->setFont(QFont(panel_font_family(), 9, QFont::Bold));
            alarm->setStyleSheet(indicator_style(t.ONLINE_COLOR));
            alarm->setFixedHeight(ROW_HEIGHT);
            _alarm_labels.append(alarm);
            grid->addWidget(alarm, row, 3);
        }
        main->addWidget(box);
    }
    _refresh_ai_channel_labels();
    main->addStretch(1);

    const int n = CHANNEL_COUNT;
    auto *config_grid = new QGridLayout;
    config_grid->setHorizontalSpacing(12);
    config_grid->setVerticalSpacing(8);
    auto make = [this](const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setFixedHeight(BUTTON_HEIGHT);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    btn_calibration = make(SL("Offset and gain calibration\nHR %1-%2, %3-%4")
                               .arg(hr_ref(AI_OFFSET_ADDR))
                               .arg(hr_ref(AI_OFFSET_ADDR) + n - 1)
                               .arg(hr_ref(AI_GAIN_ADDR))
                               .arg(hr_ref(AI_GAIN_ADDR) + 2 * n - 1));
    btn_type = make(SL("Data type\nIR %1-%2 / %3-%4")
                        .arg(ir_ref(AI_RAW_ADDR))
                        .arg(ir_ref(AI_RAW_ADDR) + n - 1)
                        .arg(ir_ref(AI_FLOAT_ADDR))
                        .arg(ir_ref(AI_FLOAT_ADDR) + 2 * n - 1));
    btn_alarm = make(SL("Alarm configuration\nHR %1-%2").arg(hr_ref(AI_ALARM_MODE_ADDR)).arg(hr_ref(AI_ALARM_MAX_ADDR) + n - 1));
    btn_ai_latched_alarm = make(SL("Latched alarms\nDI %1-%2")
                                    .arg(di_ref(DI_AI_ALARM_LATCH_STATUS_ADDR))
                                    .arg(di_ref(DI_AI_ALARM_LATCH_STATUS_ADDR) + n - 1));
    btn_master_mode = make(SL("Master mode\nHR %1-%2").arg(hr_ref(AI_MASTER_MODE_ADDR)).arg(hr_ref(AI_MASTER_MODE_ADDR) + 3));
    btn_baud = make(SL("Communication\nsettings"));

    connect(btn_calibration, &QPushButton::clicked, this, [this] { _open_config_dialog(); });
    connect(btn_type, &QPushButton::clicked, this, [this] { _open_data_type(); });
    connect(btn_alarm, &QPushButton::clicked, this, [this] { _open_alarm_config_dialog(); });
    connect(btn_ai_latched_alarm, &QPushButton::clicked, this, [this] { _open_ai_latched_alarm_status_dialog(); });
    connect(btn_master_mode, &QPushButton::clicked, this, [this] { _open_master_mode_dialog(); });
    connect(btn_baud, &QPushButton::clicked, this, [this] { _show_baud_parity_dialog(); });

    config_grid->addWidget(btn_calibration, 0, 0);
    config_grid->addWidget(btn_type, 0, 1);
    config_grid->addWidget(btn_alarm, 0, 2);
    config_grid->addWidget(btn_ai_latched_alarm, 1, 0);
    config_grid->addWidget(btn_master_mode, 1, 1);
    config_grid->addWidget(btn_baud, 1, 2);
    for (int col = 0; col < 3; ++col)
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

PanelWorkerBase *Ch8_20maPanel::create_worker()
{
    Ai8_20maWorker *w = make_worker();
    w->set_float_mode(is_float_mode);
    return w;
}

void Ch8_20maPanel::connect_worker(PanelWorkerBase *base)
{
    // The signals and slots are the 4-20 mA worker's, which this one extends.
    using W = Ai4_20maWorker;
    auto *w = static_cast<W *>(base);
    constexpr auto queued = Qt::QueuedConnection;
    connect(this, &Ch8_20maPanel::_sig_read_holdings, w, &W::read_holdings, queued);
    connect(this, &Ch8_20maPanel::_sig_read_gains, w, &W::read_gains, queued);
    connect(this, &Ch8_20maPanel::_sig_write_holdings, w, &W::write_holdings, queued);
    connect(this, &Ch8_20maPanel::_sig_write_gains, w, &W::write_gains, queued);
    connect(this, &Ch8_20maPanel::_sig_read_alarm_config, w, &W::read_alarm_config, queued);
    connect(this, &Ch8_20maPanel::_sig_write_alarm_config, w, &W::write_alarm_config, queued);
    connect(this, &Ch8_20maPanel::_sig_read_ai_alarm_latched_status, w, &W::read_ai_alarm_latched_status, queued);
    connect(this, &Ch8_20maPanel::_sig_read_ai_alarm_counters, w, &W::read_ai_alarm_counters, queued);
    connect(this, &Ch8_20maPanel::_sig_write_ai_alarm_counter_reset, w, &W::reset_ai_alarm_counter, queued);
    connect(this, &Ch8_20maPanel::_sig_set_float_mode, w, &W::set_float_mode, queued);

    connect_result(w, &W::analog_ready, [this](const QList<double> &v) {
        _on_analog(v);
        Q_EMIT io_updated();
    });
    connect_result(w, &W::sensor_ready, [this](const QList<bool> &b) { _on_sensor(b); });
    connect_result(w, &W::ai_alarm_ready, [this](const QList<bool> &b) { _on_ai_alarm_status(b); });
    connect_result(w, &W::holding_ready, [this](const QList<int> &v) { _on_holdings(v); });
    connect_result(w, &W::gain_ready, [this](const QList<double> &v) { _on_gains(v); });
    connect_result(w, &W::alarm_ready, [this](const QList<AlarmChannelConfig> &c) { _on_alarm_config(c); });
    connect_result(w, &W::ai_alarm_latched_ready, [this](const QList<bool> &b) { _on_ai_alarm_latched_status(b); });
    connect_result(w, &W::ai_alarm_counter_ready, [this](const QList<int> &c) { _on_ai_alarm_counters(c); });
}

// ---------------------------------------------------------------- host protocol

void Ch8_20maPanel::attach_client(ModbusClientPtr client_, int unit_id_, const QString &mode_, int poll_ms)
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

bool Ch8_20maPanel::refresh(ModbusClientPtr client_, std::optional<int> unit_id_, std::optional<QString> mode_,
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

void Ch8_20maPanel::_start_session_io()
{
    // Queued behind the worker's configure: the data type first, then the
    // five configuration blocks, then the first poll.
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

void Ch8_20maPanel::detach_client()
{
    AnalogPanelBase::detach_client();
    _polling_paused = false;
    forget_ai_values();
}

void Ch8_20maPanel::stop_polling()
{
    _polling_paused = true;
    AnalogPanelBase::stop_polling();
}

void Ch8_20maPanel::resume_polling()
{
    _polling_paused = false;
    // The communication settings dialog keeps polling off while it is open.
    if (!connected || !client || _baud_parity_dialog())
        return;
    _safe_start_timer(poll_timer, _poll_ms);
    _request_poll();
}

void Ch8_20maPanel::_resume_after_settings_dialog()
{
    // Unlike resume_polling, no poll at once: the first follows the first tick.
    _polling_paused = false;
    _safe_start_timer(poll_timer, _poll_ms);
}

void Ch8_20maPanel::closeEvent(QCloseEvent *event)
{
    detach_client();
    AnalogPanelBase::closeEvent(event);
}

// ---------------------------------------------------------------- master mode



MasterModeLimits Ch8_20maPanel::master_mode_limits() const
{
    MasterModeLimits l;
    l.register_type_max = MASTER_REGISTER_TYPE_MAX;
    l.data_type_max = MASTER_DATA_TYPE_MAX;
    l.start_address_max = MASTER_START_ADDRESS_MAX;
    l.channel_count_min = MASTER_CHANNEL_COUNT_MIN;
    l.channel_count_max = MASTER_CHANNEL_COUNT_MAX;
    return l;
}

std::optional<MasterModeConfig> Ch8_20maPanel::read_master_mode_config(QString *error)
{
    return master_mode::read_paused(*this, AI_MASTER_MODE_ADDR, error);
}

bool Ch8_20maPanel::write_master_mode_config(const MasterModeConfig &cfg, QString *error)
{
    return master_mode::write_paused(*this, AI_MASTER_MODE_ADDR, cfg, master_mode_limits(), error);
}

void Ch8_20maPanel::_open_master_mode_dialog()
{
    if (!panel_connected()) {
        message_box::warning(this, SL("Not connected"), SL("No module is connected. Connect to the module first."));
        return;
    }
    if (_comm_down) {
        message_box::critical(this, SL("Communication lost"),
                              SL("Communication with the module is down. Wait until it is back, then try again."));
        return;
    }
    if (_master_mode_dialog)
        _master_mode_dialog->ensure_connected();
    else
        _master_mode_dialog = make_master_mode_dialog();
    _master_mode_dialog->show();
    _master_mode_dialog->raise();
    _master_mode_dialog->activateWindow();
}

DataTypeDialog *Ch8_20maPanel::make_data_type_dialog(QWidget *parent, bool is_float)
{
    return new DataTypeDialog8ch20ma(parent, is_float);
}

AlarmConfigDialog *Ch8_20maPanel::make_alarm_config_dialog() { return new AlarmConfigDialog8ch20ma(this); }

MasterModeConfigDialog *Ch8_20maPanel::make_master_mode_dialog() { return new MasterModeConfigDialog8ch20ma(this, this); }

// ---------------------------------------------------------------- link state

void Ch8_20maPanel::_set_online()
{
    if (_comm_down)
        return;
    if (!_online_shown) {
        set_online_status(status_label, unit_id);
        style_timing_label(timing_label);
    }
    Q_EMIT comm_ok();
}

void Ch8_20maPanel::_set_offline()
{
    set_offline_status(status_label);
    reset_timing_label(timing_label);
}

void Ch8_20maPanel::on_outage_started()
{
    // The base has stopped the poll timer and shown the error look, which
    // clears the online marker, so the end of the outage (recovery or a
    // refresh at the same unit id) shows the online look again.
    for (const auto &label : std::as_const(_ai_labels))
        if (label)
            label->setText(value_placeholder());
}

void Ch8_20maPanel::on_comm_recovered()
{
    if (!client)
        return;
    connected = true;
    _comm_down = false;
    // The poll timer stays as it is: the host resumes polling through
    // refresh or the polling controls.
    _set_online();
}

void Ch8_20maPanel::on_timing(double ms)
{
    if (_comm_down)
        return;
    update_timing_label(timing_label, ms);
}

} // namespace orlune
