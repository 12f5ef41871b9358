#pragma once
// The eight-channel analog input modules' own dialogs: thin on the shared
// analog-input and master-mode dialogs, with these modules' sizes and rows.
// The 8-channel 4-20 mA module and the 8-channel V/I module name their own,
// alike but for the name.

#include "panels/common/analog_input_dialogs.h"
#include "panels/common/master_mode_dialog.h"

namespace orlune {

class analog_input_panel;

// Integer (raw) or float channel values; starts at 380 x 220, resizable.
class DataTypeDialog8ch20ma : public DataTypeDialog {
    Q_OBJECT
public:
    DataTypeDialog8ch20ma(QWidget *parent, bool is_float);
};

// Alarm mode and lower and upper limit (-32768..32767) of the eight inputs;
// no alarm drives an output, so there is no output column. Starts at
// 700 x 480, resizable.
class AlarmConfigDialog8ch20ma : public AlarmConfigDialog {
    Q_OBJECT
public:
    explicit AlarmConfigDialog8ch20ma(analog_input_panel *parent_panel);
};

// Register type, data type, start address (0-65535) and channel count (1-8)
// of master mode; 580 x 320, non-modal.
class MasterModeConfigDialog8ch20ma : public MasterModeConfigDialog {
    Q_OBJECT
public:
    MasterModeConfigDialog8ch20ma(QWidget *panel, MasterModeHost *host) : MasterModeConfigDialog(panel, host) {}
};

class DataTypeDialog8chVi : public DataTypeDialog8ch20ma {
    Q_OBJECT
public:
    using DataTypeDialog8ch20ma::DataTypeDialog8ch20ma;
};

class AlarmConfigDialog8chVi : public AlarmConfigDialog8ch20ma {
    Q_OBJECT
public:
    using AlarmConfigDialog8ch20ma::AlarmConfigDialog8ch20ma;
};

class MasterModeConfigDialog8chVi : public MasterModeConfigDialog8ch20ma {
    Q_OBJECT
public:
    using MasterModeConfigDialog8ch20ma::MasterModeConfigDialog8ch20ma;
};

} // namespace orlune
