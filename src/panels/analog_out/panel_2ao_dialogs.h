#pragma once
// Dialogs of the two-channel analog output module: the family's shared
// calibration, master-mode and data type dialogs over two outputs.

#include "panels/analog_out/ao_common_dialogs.h"
#include "panels/analog_out/panel_2ao_map.h"

namespace orlune {

class AO2DataTypeDialog : public AoDataTypeDialog {
    Q_OBJECT
public:
    AO2DataTypeDialog(QWidget *parent, bool is_float) : AoDataTypeDialog(parent, is_float, ao2::AO_CHANNEL_COUNT) {}
};

class AO2CalibrationConfigDialog : public AoCalibrationConfigDialog {
    Q_OBJECT
public:
    explicit AO2CalibrationConfigDialog(AnalogOutputPanel *panel) : AoCalibrationConfigDialog(panel) {}
};

class AO2MasterModeConfigDialog : public AoMasterModeConfigDialog {
    Q_OBJECT
public:
    explicit AO2MasterModeConfigDialog(AnalogOutputPanel *panel) : AoMasterModeConfigDialog(panel) {}
};

} // namespace orlune
