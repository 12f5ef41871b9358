#pragma once
// The Qor four-channel 4-20 mA module's own dialogs: thin on the shared
// analog-input and master-mode dialogs, with this module's sizes and texts.
// The offset and gain dialogs are complete but nothing in the panel opens
// them: its calibration button opens the shared calibration dialog.

#include "panels/common/analog_input_dialogs.h"
#include "panels/common/master_mode_dialog.h"

class QPushButton;

namespace orlune {

class analog_input_panel;

// Integer (raw uA) or float (mA) channel values; 380 x 220, modal. Apply
// takes the choice; Cancel, Escape and closing the window leave it.
class DataTypeDialog4ai : public DataTypeDialog {
    Q_OBJECT
public:
    DataTypeDialog4ai(QWidget *parent, bool is_float);
};

// Alarm mode and lower and upper limit (-32768..32767) of the four inputs;
// no output column. Modal, starts at 700 x 300.
class AlarmConfigDialog4ai : public AlarmConfigDialog {
    Q_OBJECT
public:
    explicit AlarmConfigDialog4ai(analog_input_panel *parent_panel);
};

// Register type, data type, start address (0-65535) and channel count (1-4)
// of master mode; 580 x 320, non-modal.
class MasterModeConfigDialog4ai : public MasterModeConfigDialog {
    Q_OBJECT
public:
    MasterModeConfigDialog4ai(QWidget *panel, MasterModeHost *host);
};

// The four offsets (HR 40601-40604); modal, starts at 500 x 450.
class OffsetConfigDialog4ai : public OffsetConfigDialog {
    Q_OBJECT
public:
    explicit OffsetConfigDialog4ai(analog_input_panel *parent_panel);
};

namespace qor_4ai_20ma {
// `value` with `decimals` digits after the point, then without trailing
// zeros and point: 1.0 gives "1", 2/3 with 8 decimals "0.66666667"; a
// value that rounds to zero gives "0" (never "-0").
QString format_float_text(double value, int decimals);
} // namespace qor_4ai_20ma

// The four gains (HR 40621-40628, one float per pair), each written with 8
// decimals at most; a channel not read yet shows unknown. Modal, starts at
// 520 x 450.
class GainConfigDialog4ai : public GainConfigDialog {
    Q_OBJECT
public:
    explicit GainConfigDialog4ai(analog_input_panel *parent_panel);
};

} // namespace orlune
