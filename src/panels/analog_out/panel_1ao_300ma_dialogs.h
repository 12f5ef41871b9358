#pragma once
// Dialogs of the 300 mA output module: the output family's data type,
// calibration and master-mode dialogs over the one 300 mA output (counts of
// 0.01 mA, full scale 30000), and the analog-input dialogs over the two
// inputs (calibration with each input's own full scale, alarm settings,
// master mode of the input block).
//
// Two calibration models live side by side on this module:
//   output:  value = gain x (raw - offset)
//   inputs:  value = (raw + offset) x gain

#include "panels/analog_out/ao_common_dialogs.h"
#include "panels/analog_out/panel_1ao_300ma_map.h"
#include "panels/common/analog_input_dialogs.h"
#include "panels/common/calibration_dialog.h"
#include "panels/common/master_mode_dialog.h"

#include <array>

namespace orlune {

class AO1_300maPanel;

// One choice for the output and both inputs.
class AO1DataTypeDialog : public AoDataTypeDialog {
    Q_OBJECT
public:
    AO1DataTypeDialog(QWidget *parent, bool is_float);
};

// Output offset (HR 900) and gain (HR 920-921); calculators over 0-30000
// (0-300 mA), both writing the one output.
class AO1CalibrationConfigDialog : public AoCalibrationConfigDialog {
    Q_OBJECT
public:
    explicit AO1CalibrationConfigDialog(AnalogOutputPanel *panel);
    static AoCalibrationLayout layout();
};

// Output master mode, HR 990-993, one channel.
class AO1MasterModeConfigDialog : public AoMasterModeConfigDialog {
    Q_OBJECT
public:
    explicit AO1MasterModeConfigDialog(AnalogOutputPanel *panel) : AoMasterModeConfigDialog(panel) {}
};

// Offsets and gains of the two inputs. The calculators take the full scale
// of the input chosen as target (40000 for input 1, 30000 for input 2); the
// all-inputs target is not offered, since one gain cannot suit both scales.
// Rows, targets, the calculator note and the confirmation name each input
// with its unit: the raw counts the calculators work in, over the input's
// range.
class AI2CalibrationConfigDialog : public CalibrationConfigDialog {
    Q_OBJECT
public:
    static constexpr std::array<double, 2> FULL_SCALE = {double(ao1::AI0_RAW_MAX), double(ao1::AI1_RAW_MAX)};
    static QStringList NAMES();
    static QStringList UNITS();
    // The unit of each input's raw value as the calculator's note names it.
    static QStringList NOTE_UNITS();

    explicit AI2CalibrationConfigDialog(AO1_300maPanel *parent_panel);

    // Caption of input index i (0 first): its name with its unit.
    static QString input_caption(int i);

    // The input index (0 or 1) the calculators' target names.
    int _target() const;

protected:
    QString _confirmation_target(int row) const override { return input_caption(row); }
};

// Alarm mode and limits of the two inputs (no driven output). Limits are
// signed registers: -32768..32767 in raw input units.
class AI2AlarmConfigDialog : public AlarmConfigDialog {
    Q_OBJECT
public:
    explicit AI2AlarmConfigDialog(analog_input_panel *parent_panel);
};

// Master mode of the inputs, HR 790-793, one or two channels.
class AIMasterModeConfigDialog : public MasterModeConfigDialog {
    Q_OBJECT
public:
    AIMasterModeConfigDialog(QWidget *parent, MasterModeHost *host);
};

} // namespace orlune
