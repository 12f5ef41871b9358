#include "panels/analog_out/panel_1ao_300ma.h"

#include "base/constants.h"
#include "core/message_box.h"
#include "core/scramble.h"
#include "panels/common/analog_input_register_names.h"
#include "panels/common/panel_cm_multifuction.h"
#include "panels/common/panel_helpers.h"
#include "core/register_refs.h"

#include <QDialog>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlune {

using ai::indicator_style;
using ai::value_font_family;

using namespace ao1;

namespace {

constexpr int ROW_HEIGHT = 34;
constexpr int BUTTON_HEIGHT = 50;

} // namespace

// ===================================================================== input master-mode host

class AO1_300maPanel::AiMasterHost : public MasterModeHost {
public:
    explicit AiMasterHost(AO1_300maPanel *panel) : _panel(panel) {}
    void read_master_mode_config(QObject *receiver, master_mode::ReadDone done) override
    {
        _panel->read_ai_master_mode_config(receiver, std::move(done));
    }
    void write_master_mode_config(const MasterModeConfig &cfg, QObject *receiver,
                                  master_mode::WriteDone done) override
    {
        _panel->write_ai_master_mode_config(cfg, receiver, std::move(done));
    }
    MasterModeLimits master_mode_limits() const override { return AO1_300maPanel::ai_master_mode_limits(); }
    int master_mode_address() const override { return AI_MASTER_MODE_ADDR; }

private:
    AO1_300maPanel *_panel;
};

// ===================================================================== construction

QString AO1_300maPanel::module_title() { return SL("1AO 300 mA Output Module"); }
// The output row and the input cells show one and the same "no value".
QString AO1_300maPanel::value_placeholder() { return readback_placeholder(); }

AO1_300maPanel::AO1_300maPanel(QWidget *parent)
    : AnalogInputLink<AnalogOutputPanel>(parent, AO_CHANNEL_COUNT, module_title(), false),
      _ai_master_host(std::make_unique<AiMasterHost>(this))
{
    _init_ui();
}

AO1_300maPanel::~AO1_300maPanel()
{
    // The kept dialogs are children and go after this part of the panel is
    // gone: nothing they emit may reach it any more (their close
    // notifications end with the open-dialog set already).
    for (QDialog *dlg : findChildren<QDialog *>())
        disconnect(dlg, nullptr, this, nullptr);
}

QHash<QString, int> AO1_300maPanel::panel_register_map() const
{
    return {
        ORLUNE_ANALOG_INPUT_MASTER_REGISTER_ENTRIES
        {cm::REG_AI_OFFSET_START(), AI_OFFSET_ADDR},
        {cm::REG_AI_GAIN_START(), AI_GAIN_ADDR},
    };
}

std::optional<qsizetype> AO1_300maPanel::panel_sequence_length(const QString &name) const
{
    if (name == cm::AI_SEQUENCE_NAMES().value(1)) // the value labels
        return _ai_labels.size();
    return std::nullopt;
}

void AO1_300maPanel::_init_ui()
{
    const PanelTheme &t = theme();
    auto *main = new QVBoxLayout(this);
    main->setSpacing(12);
    main->setContentsMargins(14, 14, 14, 14);

    brand_label = make_brand_label(10, true);
    main->addWidget(brand_label);
    title_label = make_title_label(module_title(), false);
    // 14 pt bold, as the other analog output pages; the bound title style
    // then sets how it shows online, offline and in error.
    title_label->setFont(QFont(base_font_family(), 14, QFont::Bold));
    main->addWidget(title_label);

    // ---- output
    auto *ao_group = new QGroupBox(SL("Output (0-300 mA)"), this);
    ao_group->setStyleSheet(group_box_style(GROUP_PADDING_ANALOG));
    auto *ao_lay = new QVBoxLayout(ao_group);
    ao_lay->setContentsMargins(12, 12, 12, 12);
    ao_lay->setSpacing(8);
    ao_container = new QFrame(ao_group);
    ao_container->setObjectName(SL("aoContainer"));
    ao_container->setStyleSheet(SL("QFrame#aoContainer { border: 1px solid %1; border-radius: 6px; }").arg(t.BORDER_COLOR));
    auto *container_layout = new QGridLayout(ao_container);
    container_layout->setSpacing(10);
    container_layout->setContentsMargins(12, 12, 12, 12);
    ao_widgets.append(_create_ao_channel(1));
    container_layout->addLayout(ao_widgets.last().row_layout, 0, 0);
    ao_lay->addWidget(ao_container);
    scale_note_label = new QLabel(ao_group);
    scale_note_label->setAlignment(Qt::AlignCenter);
    scale_note_label->setWordWrap(true);
    scale_note_label->setFont(QFont(base_font_family(), 10));
    scale_note_label->setStyleSheet(SL("QLabel { color: #52606d; border: none; }"));
    ao_lay->addWidget(scale_note_label);
    main->addWidget(ao_group);

    // ---- inputs
    auto *ai_group = new QGroupBox(SL("Analog inputs"), this);
    ai_group->setStyleSheet(group_box_style(GROUP_PADDING_ANALOG));
    auto *ai_layout = new QGridLayout(ai_group);
    ai_layout->setHorizontalSpacing(10);
    ai_layout->setVerticalSpacing(8);
    ai_layout->setContentsMargins(12, 12, 12, 12);
    ai_layout->setColumnMinimumWidth(0, 200);
    for (int col = 1; col < 4; ++col)
        ai_layout->setColumnMinimumWidth(col, 140);
    ai_layout->setColumnStretch(1, 1);
    for (int i = 0; i < AI_CHANNEL_COUNT; ++i) {
        auto *ch = new QLabel(QString(), ai_group);
        ch->setAlignment(Qt::AlignCenter);
        ch->setFont(QFont(base_font_family(), 10, QFont::Bold));
        ch->setStyleSheet(ai::row_style(t.TEXT_COLOR, t.ACCENT_COLOR));
        ch->setFixedHeight(ROW_HEIGHT);
        _ai_channel_labels.append(ch);
        ai_layout->addWidget(ch, i, 0);

        auto *val = new QLabel(SL("0"), ai_group);
        val->setAlignment(Qt::AlignCenter);
        val->setFont(QFont(value_font_family(), 11, QFont::Bold));
        val->setStyleSheet(ai::row_style(t.ACCENT_COLOR, t.ACCENT_COLOR));
        val->setFixedHeight(ROW_HEIGHT);
        _ai_labels.append(val);
        ai_layout->addWidget(val, i, 1);

        auto *sensor = new QLabel(SL("Sensor (DI %1)").arg(di_ref(DI_SENSOR_OPEN_ADDR + i)), ai_group);
        sensor->setAlignment(Qt::AlignCenter);
        sensor->setFont(QFont(base_font_family(), 9, QFont::Bold));
        sensor->setStyleSheet(indicator_style(t.ONLINE_COLOR));
        sensor->setFixedHeight(ROW_HEIGHT);
        _sensor_labels.append(sensor);
        ai_layout->addWidget(sensor, i, 2);

        auto *alarm = new QLabel(SL("Alarm (DI %1)").arg(di_ref(DI_AI_ALARM_STATUS_ADDR + i)), ai_group);
        alarm->setAlignment(Qt::AlignCenter);
        alarm->setFont(QFont(base_font_family(), 9, QFont::Bold));
        alarm->setStyleSheet(indicator_style(t.ONLINE_COLOR));
        alarm->setFixedHeight(ROW_HEIGHT);
        _alarm_labels.append(alarm);
        ai_layout->addWidget(alarm, i, 3);
    }
    main->addWidget(ai_group);

    _refresh_display_mode_ui();
    _refresh_ai_channel_labels();
    main->addStretch(1);

    // ---- configuration
    auto *config_grid = new QGridLayout;
    config_grid->setHorizontalSpacing(10);
    config_grid->setVerticalSpacing(8);
    auto btn = [this](const QString &caption, std::function<void()> slot) {
        auto *b = new QPushButton(caption, this);
        b->setFixedHeight(BUTTON_HEIGHT);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &QPushButton::clicked, this, [slot] { slot(); });
        return b;
    };
    btn_ao_calibration = btn(SL("Output calibration\nHR %1, %2-%3")
                                 .arg(REG_AO_OFFSET_START)
                                 .arg(REG_AO_GAIN_START)
                                 .arg(REG_AO_GAIN_START + 1),
                             [this] { _open_ao_calibration_dialog(); });
    btn_ai_calibration = btn(SL("Input calibration\nHR %1-%2, %3-%4")
                                 .arg(hr_ref(AI_OFFSET_ADDR))
                                 .arg(hr_ref(AI_OFFSET_ADDR) + AI_CHANNEL_COUNT - 1)
                                 .arg(hr_ref(AI_GAIN_ADDR))
                                 .arg(hr_ref(AI_GAIN_ADDR) + 2 * AI_CHANNEL_COUNT - 1),
                             [this] { _open_ai_calibration_dialog(); });
    btn_data_type = btn(SL("Data type\ninteger or float"), [this] { _open_data_type(); });
    btn_ai_alarm = btn(SL("Input alarms\nHR %1-%2").arg(hr_ref(AI_ALARM_MODE_ADDR)).arg(hr_ref(AI_ALARM_MAX_ADDR) + 1),
                       [this] { _open_ai_alarm_config_dialog(); });
    btn_ai_latched = btn(SL("Latched alarms\nDI %1-%2")
                             .arg(di_ref(DI_AI_ALARM_LATCH_STATUS_ADDR))
                             .arg(di_ref(DI_AI_ALARM_LATCH_STATUS_ADDR) + 1),
                         [this] { _open_ai_latched_alarm_status_dialog(); });
    btn_comm = btn(SL("Communication\nsettings"), [this] { _show_baud_parity_dialog(); });
    config_grid->addWidget(btn_ao_calibration, 0, 0);
    config_grid->addWidget(btn_ai_calibration, 0, 1);
    config_grid->addWidget(btn_data_type, 0, 2);
    config_grid->addWidget(btn_ai_alarm, 1, 0);
    config_grid->addWidget(btn_ai_latched, 1, 1);
    config_grid->addWidget(btn_comm, 1, 2);
    // The master-mode dialogs are reached from code only: their buttons
    // exist for that wiring and are never shown.
    btn_ao_master = btn(SL("Output master mode"), [this] { _open_master_mode_dialog(); });
    btn_ao_master->hide();
    btn_ai_master = btn(SL("Input master mode"), [this] { _open_ai_master_mode_dialog(); });
    btn_ai_master->hide();
    btn_calibration = btn_ao_calibration;
    btn_master_mode = btn_ao_master;
    for (int col = 0; col < 3; ++col)
        config_grid->setColumnStretch(col, 1);
    main->addLayout(config_grid);

    // ---- status bar: link state and the last poll time
    QFrame *bar = _build_status_bar();
    timing_label = new QLabel(bar);
    timing_label->setFont(QFont(base_font_family(), 11, QFont::Bold));
    if (auto *row = qobject_cast<QHBoxLayout *>(bar->layout())) {
        // The last poll time at the left end, the link state at the right.
        row->insertWidget(0, timing_label);
        row->addWidget(status_label);
    }
    status_label->show();
    reset_timing_label(timing_label);
    main->addWidget(bar);
}

QString AO1_300maPanel::channel_display_name(int channel_number) const
{
    return SL("Input %1").arg(channel_number);
}

void AO1_300maPanel::_refresh_ai_channel_labels()
{
    const bool as_float = float_mode();
    for (int i = 0; i < _ai_channel_labels.size(); ++i) {
        QLabel *label = _ai_channel_labels[i];
        if (!label)
            continue;
        if (as_float)
            label->setText(SL("Input %1 · IR %2-%3").arg(i + 1).arg(ir_ref(AI_FLOAT_ADDR + 2 * i)).arg(ir_ref(AI_FLOAT_ADDR + 2 * i) + 1));
        else
            label->setText(SL("Input %1 · IR %2").arg(i + 1).arg(ir_ref(AI_RAW_ADDR + i)));
    }
}

// ===================================================================== worker

PanelWorkerBase *AO1_300maPanel::create_worker()
{
    auto *w = new AO1AI2Worker;
    w->set_float_mode(float_mode());
    return w;
}

void AO1_300maPanel::connect_worker(PanelWorkerBase *base)
{
    auto *w = static_cast<AO1AI2Worker *>(base);
    using W = AO1AI2Worker;
    connect_setpoint_clicks(w, &W::write_ao, &W::set_float_mode);
    connect_ai_worker(w);
    connect_result(w, &W::data_ready, [this](const QVariantMap &d) { _update_ui_data(d); });
    connect_result(w, &W::write_complete,
                   [this](int ch, bool ok, const QVariant &written) { _on_write_complete(ch, ok, written); });
    connect_write_result(w, &W::setpoint_failed,
                         [this](const QString &m, bool went_out) { _on_setpoint_failed(m, went_out); });
}

// ===================================================================== host protocol

void AO1_300maPanel::_start_input_session()
{
    // The panel shows itself online when the module has answered, not
    // before.
    _refresh_ai_channel_labels();
}

void AO1_300maPanel::attach_client(ModbusClientPtr client_, int unit_id_, const QString &mode_, int poll_ms)
{
    // Which configuration dialogs hold polling paused is forgotten by a
    // detach only: an attach during an outage keeps those dialogs open.
    AnalogOutputPanel::attach_client(std::move(client_), unit_id_, mode_, poll_ms);
    _start_input_session();
}

bool AO1_300maPanel::refresh_values(ModbusClientPtr client_, const QVariant &unit_id_, const QVariant &mode_,
                                    const QVariant &poll_ms)
{
    if (!AnalogOutputPanel::refresh_values(std::move(client_), unit_id_, mode_, poll_ms))
        return false;
    _start_input_session();
    return true;
}

void AO1_300maPanel::detach_client()
{
    AnalogOutputPanel::detach_client();
    _active_config_dialog_ids.clear();
    forget_ai_values();
    _set_offline();
}

// ===================================================================== link state

void AO1_300maPanel::_show_data_online()
{
    // A read-back ends an outage, as any answer of the module does.
    if (!client)
        return;
    _comm_down = false;
    connected = true;
    _set_online();
}

void AO1_300maPanel::on_outage_started()
{
    AnalogInputLink<AnalogOutputPanel>::on_outage_started();
    if (!_active_config_dialog_ids.isEmpty())
        _polling_paused = true;
}

void AO1_300maPanel::_show_online_looks()
{
    set_online_status(status_label, unit_id, QString(), _status_look(true));
    style_timing_label(timing_label, _timing_look());
}

void AO1_300maPanel::_forget_module_values()
{
    AnalogOutputPanel::_forget_module_values();
    // Until this module's polls answer, no input shows the earlier one's
    // value, sensor or alarm state.
    forget_ai_values();
    for (const auto &label : std::as_const(_ai_labels))
        if (label)
            label->setText(value_placeholder());
    show_ai_states_unknown();
}

void AO1_300maPanel::_refresh_after_write(int op)
{
    Q_UNUSED(op);
    request_holding_refresh();
    request_gain_refresh();
    if (_ai_alarm_dialog && _ai_alarm_dialog->isVisible())
        request_alarm_config_refresh();
    if (_ai_alarm_status_dialog && _ai_alarm_status_dialog->isVisible()) {
        request_ai_alarm_counter_refresh();
        request_ai_alarm_latched_status_refresh();
    }
}

// ===================================================================== dialogs

AlarmConfigDialog *AO1_300maPanel::make_alarm_config_dialog() { return new AI2AlarmConfigDialog(this); }

CalibrationConfigDialog *AO1_300maPanel::make_calibration_dialog() { return new AI2CalibrationConfigDialog(this); }

void AO1_300maPanel::_open_ao_calibration_dialog()
{
    open_tracked(
        _active_config_dialog_ids, _dialog_opening,
        [this] { show_kept_dialog(_ao_calibration_dialog, [this] { return create_calibration_dialog(); }); },
        [this]() -> QDialog * { return _ao_calibration_dialog.data(); });
}

void AO1_300maPanel::_open_master_mode_dialog()
{
    open_tracked(
        _active_config_dialog_ids, _dialog_opening,
        [this] { show_kept_dialog(_ao_master_dialog, [this] { return create_master_mode_dialog(); }); },
        [this]() -> QDialog * { return _ao_master_dialog.data(); });
}

void AO1_300maPanel::_open_ai_master_mode_dialog()
{
    open_tracked(
        _active_config_dialog_ids, _dialog_opening,
        [this] {
            show_kept_dialog(_ai_master_dialog, [this] { return new AIMasterModeConfigDialog(this, _ai_master_host.get()); });
        },
        [this]() -> QDialog * { return _ai_master_dialog.data(); });
}

void AO1_300maPanel::_open_ai_calibration_dialog()
{
    open_tracked(_active_config_dialog_ids, _dialog_opening, [this] { analog_input_panel::_open_calibration_dialog(); },
                 [this]() -> QDialog * { return _ai_calibration_dialog.data(); });
}

void AO1_300maPanel::_open_ai_alarm_config_dialog()
{
    open_tracked(_active_config_dialog_ids, _dialog_opening, [this] { analog_input_panel::_open_alarm_config_dialog(); },
                 [this]() -> QDialog * { return _ai_alarm_dialog.data(); });
}

void AO1_300maPanel::_open_ai_latched_alarm_status_dialog()
{
    open_tracked(_active_config_dialog_ids, _dialog_opening,
                 [this] { analog_input_panel::_open_ai_latched_alarm_status_dialog(); },
                 [this]() -> QDialog * { return _ai_alarm_status_dialog.data(); });
}

void AO1_300maPanel::_open_data_type()
{
    const std::optional<bool> choice = run_data_type_dialog(create_data_type_dialog(float_mode()));
    if (!choice)
        return;
    const bool use_float = *choice;
    AnalogOutputPanel::is_float_mode = use_float;
    analog_input_panel::is_float_mode = use_float;
    _refresh_display_mode_ui();
    _refresh_ai_channel_labels();
    if (_worker_object())
        Q_EMIT _sig_set_float_mode(use_float);
    _trigger_poll();
}

// ===================================================================== inputs' master mode

MasterModeLimits AO1_300maPanel::ai_master_mode_limits()
{
    MasterModeLimits limits;
    limits.register_type_max = 1;
    limits.data_type_max = 2;
    limits.start_address_max = 65535;
    limits.channel_count_min = 1;
    limits.channel_count_max = AI_CHANNEL_COUNT;
    return limits;
}

namespace {

master_mode::Route ai_master_route(AO1_300maPanel &panel, DialogAccessPolls polls)
{
    master_mode::Route route;
    route.panel = &panel;
    route.address = AI_MASTER_MODE_ADDR;
    // The four writes follow one another without a pause of their own:
    // this module paces nothing here.
    route.pause_ms = 0;
    route.limits = AO1_300maPanel::ai_master_mode_limits();
    route.polls = std::move(polls);
    route.not_connected = SL("The panel has no connection to the module.");
    return route;
}

} // namespace

void AO1_300maPanel::read_ai_master_mode_config(QObject *receiver, master_mode::ReadDone done)
{
    master_mode::post_read(ai_master_route(*this, _access_polls()), receiver, std::move(done));
}

void AO1_300maPanel::write_ai_master_mode_config(const MasterModeConfig &cfg, QObject *receiver,
                                                 master_mode::WriteDone done)
{
    master_mode::post_write(ai_master_route(*this, _access_polls()), cfg, receiver, std::move(done));
}

} // namespace orlune
