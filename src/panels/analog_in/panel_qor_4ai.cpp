#include "panels/analog_in/panel_qor_4ai.h"

#include "core/scramble.h"
#include "panels/analog_in/panel_qor_4ai_map.h"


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

// Both Qor modules have a master mode; the gain calculator takes the
// module's full scale.
AnalogInputModulePanel::ModuleTraits qor_traits(AnalogInputModulePanel::ModuleTraits traits, double raw_full_scale)
{
    traits.master_mode_caption = SL("Master mode\nsettings");
    traits.calibration_full_scale = raw_full_scale;
    return traits;
}

} // namespace

QorAiPanel::QorAiPanel(const ModuleTraits &traits, int master_mode_address, double raw_full_scale, QWidget *parent)
    : AnalogInputModulePanel(qor_traits(traits, raw_full_scale), parent), _master_mode_address(master_mode_address)
{
}

QorAiPanel::~QorAiPanel() = default;

// ---------------------------------------------------------------- dialogs

bool QorAiPanel::_dialog_precheck() { return _may_open_kept_dialog(); }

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
