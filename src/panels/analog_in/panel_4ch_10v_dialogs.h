#pragma once
// The four-channel 0-10 V module's own dialogs: thin on the shared
// analog-input dialogs, with this module's sizes, buttons and texts.

#include "panels/common/analog_input_dialogs.h"

class QPushButton;

namespace orlune {

class analog_input_panel;

// Integer (raw mV) or float channel values; Apply takes the choice, Cancel,
// Escape and closing the window leave it. Nothing is written to the module.
class DataTypeDialog10v : public DataTypeDialog {
    Q_OBJECT
public:
    DataTypeDialog10v(QWidget *parent, bool is_float);
};

// Alarm mode and lower and upper limit of the four voltage inputs; the
// module drives no relay from its alarms, so there is no output column.
class AlarmConfigDialog10v : public AlarmConfigDialog {
    Q_OBJECT
public:
    explicit AlarmConfigDialog10v(analog_input_panel *parent_panel);
};

} // namespace orlune
