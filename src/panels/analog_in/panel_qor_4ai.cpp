#include "panels/analog_in/panel_qor_4ai.h"

#include "core/scramble.h"
#include "panels/analog_in/panel_qor_4ai_map.h"

#include <QGridLayout>
#include <QPushButton>
#include <QSizePolicy>

namespace orlune {

AlarmConfigDialog::Options qor_alarm_options(const QString &title)
{
    AlarmConfigDialog::Options o;
    o.channels = 4;
    o.with_output = false;
    o.title = title;
    o.size = QSize(700, 300);
    return o;
}

namespace {

constexpr int BUTTON_HEIGHT = 52;

} // namespace

QorAiPanel::QorAiPanel(const ModuleTraits &traits, int master_mode_address, double raw_full_scale, QWidget *parent)
    : AnalogInputModulePanel(traits, parent), _master_mode_address(master_mode_address), _raw_full_scale(raw_full_scale)
{
}

QorAiPanel::~QorAiPanel() = default;

void QorAiPanel::_place_buttons(QGridLayout *grid)
{
    btn_master_mode = new QPushButton(SL("Master mode\nsettings"), this);
    btn_master_mode->setFixedHeight(BUTTON_HEIGHT);
    btn_master_mode->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    btn_master_mode->setCursor(Qt::PointingHandCursor);
    connect(btn_master_mode, &QPushButton::clicked, this, [this] { _open_master_mode_dialog(); });

    grid->addWidget(btn_calibration, 0, 0, 1, 2);
    grid->addWidget(btn_type, 0, 2);
    grid->addWidget(btn_alarm, 0, 3);
    grid->addWidget(btn_ai_latched_alarm, 1, 0);
    grid->addWidget(btn_baud, 1, 1);
    grid->addWidget(btn_master_mode, 1, 2);
    for (int col = 0; col < 4; ++col)
        grid->setColumnStretch(col, 1);
}

// ---------------------------------------------------------------- dialogs

bool QorAiPanel::_dialog_precheck() { return _may_open_kept_dialog(); }

void QorAiPanel::_open_master_mode_dialog()
{
    if (!_dialog_precheck())
        return;
    if (_master_mode_dialog)
        _master_mode_dialog->ensure_connected();
    else
        _master_mode_dialog = make_master_mode_dialog();
    _master_mode_dialog->show();
    _master_mode_dialog->raise();
    _master_mode_dialog->activateWindow();
}

// ---------------------------------------------------------------- master mode



MasterModeLimits QorAiPanel::master_mode_limits() const
{
    MasterModeLimits l;
    l.register_type_max = qor_4ai::MASTER_REGISTER_TYPE_MAX;
    l.data_type_max = qor_4ai::MASTER_DATA_TYPE_MAX;
    l.start_address_max = qor_4ai::MASTER_START_ADDRESS_MAX;
    l.channel_count_min = qor_4ai::MASTER_CHANNEL_COUNT_MIN;
    l.channel_count_max = qor_4ai::MASTER_CHANNEL_COUNT_MAX;
    return l;
}

std::optional<MasterModeConfig> QorAiPanel::read_master_mode_config(QString *error)
{
    return master_mode::read_paused(*this, _master_mode_address, error);
}

bool QorAiPanel::write_master_mode_config(const MasterModeConfig &cfg, QString *error)
{
    return master_mode::write_paused(*this, _master_mode_address, cfg, master_mode_limits(), error);
}

} // namespace orlune
