#pragma once
// The 4-channel 4-20 mA module's own dialogs: thin on the shared analog-input
// dialogs, with this module's sizes, buttons and texts.

#include "panels/common/analog_input_dialogs.h"

class QPushButton;

namespace orlune {

class analog_input_panel;

// Integer (raw) or float channel values; Apply takes the choice, Cancel,
// Escape and closing the window leave it.
class DataTypeDialog20ma : public DataTypeDialog {
    Q_OBJECT
public:
    DataTypeDialog20ma(QWidget *parent, bool is_float);
};

// Alarm mode and lower and upper limit of the four current inputs; the
// module drives no relay from its alarms, so there is no output column.
class AlarmConfigDialog20ma : public AlarmConfigDialog {
    Q_OBJECT
public:
    explicit AlarmConfigDialog20ma(analog_input_panel *parent_panel);
};

} // namespace orlune
