#pragma once
// The Qor four-channel 0-10 V module's own dialogs: thin on the shared
// analog-input and master-mode dialogs, with this module's sizes and texts.

#include "panels/common/analog_input_dialogs.h"
#include "panels/common/master_mode_dialog.h"

class QPushButton;

namespace orlune {

class analog_input_panel;

// Integer (raw mV) or float (V) channel values; 380 x 220, modal.
class DataTypeDialog4vi : public DataTypeDialog {
    Q_OBJECT
public:
    DataTypeDialog4vi(QWidget *parent, bool is_float);
};

// Alarm mode and lower and upper limit (-32768..32767) of the four inputs;
// no output column. Modal, starts at 700 x 300.
class AlarmConfigDialog4vi : public AlarmConfigDialog {
    Q_OBJECT
public:
    explicit AlarmConfigDialog4vi(analog_input_panel *parent_panel);
};

// Register type, data type, start address (0-65535) and channel count (1-4)
// of master mode; 580 x 320, non-modal.
class MasterModeConfigDialog4vi : public MasterModeConfigDialog {
    Q_OBJECT
public:
    MasterModeConfigDialog4vi(QWidget *panel, MasterModeHost *host);
};

} // namespace orlune
