#pragma once
// The two-channel V/I module's own dialogs: thin on the shared analog-input,
// calibration and master-mode dialogs, with this module's sizes, texts,
// full scales and value ranges. Channel 1 is the voltage input (raw mV),
// channel 2 the current input (raw uA).

#include "panels/common/analog_input_dialogs.h"
#include "panels/common/calibration_dialog.h"
#include "panels/common/master_mode_dialog.h"

#include <QStringList>

class QPushButton;

namespace orlune {

class Ch2viPanel;

// Integer (raw) or float channel values; Apply takes the choice, Cancel,
// Escape and closing the window leave it. Nothing is written to the module.
class DataTypeDialog2vi : public DataTypeDialog {
    Q_OBJECT
public:
    DataTypeDialog2vi(QWidget *parent, bool is_float);
};

// Alarm mode and limits of the two inputs; limits from 0 to each channel's
// raw full scale (10000 mV, 20000 uA). No output column.
class AlarmConfigDialog2vi : public AlarmConfigDialog {
    Q_OBJECT
public:
    explicit AlarmConfigDialog2vi(analog_input_panel *parent_panel);
};

// The shared calibration dialog with two targets of different full scale:
// choosing a channel loads its full scale into both calculators, and the
// single-point "set" always recalculates and writes that one channel.
class CalibrationConfigDialog2vi : public CalibrationConfigDialog {
    Q_OBJECT
public:
    static constexpr double FULL_SCALE[2] = {10000.0, 20000.0};
    static QStringList UNITS();

    explicit CalibrationConfigDialog2vi(CalibrationHost *parent_panel);

    int _target() const;

protected:
    // The channel with its unit, as its caption and target item show it.
    QString _confirmation_target(int row) const override;

private:
    void _relabel_units();
    static QString channel_caption(int channel_number);
};

// The master-mode block HR 790-793, channel count 1 or 2.
class MasterModeConfigDialog2vi : public MasterModeConfigDialog {
    Q_OBJECT
public:
    explicit MasterModeConfigDialog2vi(Ch2viPanel *panel);

    Ch2viPanel *panel = nullptr;
};

} // namespace orlune
