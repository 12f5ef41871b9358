#pragma once
// Dialogs of the four-channel analog output module: the family's shared
// calibration, master-mode and data type dialogs over four outputs.

#include "panels/analog_out/ao_common_dialogs.h"
#include "panels/analog_out/panel_4ao_map.h"

namespace orlune {

class AO4DataTypeDialog : public AoDataTypeDialog {
    Q_OBJECT
public:
    AO4DataTypeDialog(QWidget *parent, bool is_float) : AoDataTypeDialog(parent, is_float, ao4::AO_CHANNEL_COUNT) {}
};

class AO4CalibrationConfigDialog : public AoCalibrationConfigDialog {
    Q_OBJECT
public:
    explicit AO4CalibrationConfigDialog(AnalogOutputPanel *panel) : AoCalibrationConfigDialog(panel) {}
};

class AO4MasterModeConfigDialog : public AoMasterModeConfigDialog {
    Q_OBJECT
public:
    explicit AO4MasterModeConfigDialog(AnalogOutputPanel *panel) : AoMasterModeConfigDialog(panel) {}
};

} // namespace orlune
