#pragma once
// The eight-channel analog input modules' own dialogs: thin on the shared
// analog-input and master-mode dialogs, with these modules' sizes and rows.
// The 8-channel 4-20 mA module and the 8-channel V/I module name their own,
// alike but for the name.

#include "panels/common/analog_input_dialogs.h"
#include "panels/common/calibration_dialog.h"
#include "panels/common/master_mode_dialog.h"

namespace orlune {

class analog_input_panel;
class Ch8_20maPanel;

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

protected:
    AlarmConfigDialog8ch20ma(analog_input_panel *parent_panel, Options options);
};

// Register type, data type, start address (0-65535) and channel count (1-8)
// of master mode; 580 x 320, non-modal.
class MasterModeConfigDialog8ch20ma : public MasterModeConfigDialog {
    Q_OBJECT
public:
    MasterModeConfigDialog8ch20ma(QWidget *panel, MasterModeHost *host) : MasterModeConfigDialog(panel, host) {}
};

class DataTypeDialog8chVi : public DataTypeDialog {
    Q_OBJECT
public:
    DataTypeDialog8chVi(QWidget *parent, bool is_float);
};

// Its rows say which channels are current and which voltage, and the raw
// unit their limits are in.
class AlarmConfigDialog8chVi : public AlarmConfigDialog8ch20ma {
    Q_OBJECT
public:
    explicit AlarmConfigDialog8chVi(Ch8_20maPanel *parent_panel);
};

class MasterModeConfigDialog8chVi : public MasterModeConfigDialog8ch20ma {
    Q_OBJECT
public:
    using MasterModeConfigDialog8ch20ma::MasterModeConfigDialog8ch20ma;
};

// Calibration of a panel whose channels come in groups of different full
// scale (the V/I module: channels 1-4 current, full scale 20000; 5-8
// voltage, full scale 10000). The calculators' targets are the single
// channels and one entry per group; the raw full scale follows the target,
// and a set writes every targeted channel in one batch (one offset and one
// gain write of all channels, the others as the module holds them).
class CalibrationConfigDialog8chVi : public CalibrationConfigDialog {
    Q_OBJECT
public:
    // Item data of the group targets: GROUP_FIRST - g for group g.
    static constexpr int GROUP_FIRST = -2;

    explicit CalibrationConfigDialog8chVi(Ch8_20maPanel *parent_panel);

    // Raw full scale of each channel, channel 1 first.
    QList<double> FULL_SCALE;
    QList<int> _targets() const { return _target_rows(); }
    double _target_fs() const;
    QString _target_name() const;

protected:
    QList<int> _target_rows() const override;
    // The single-point set computes the gain again for each targeted
    // channel on that channel's own full scale, from the calculator's two
    // fields, never from the result shown (it may stem from another offset
    // or target). The min/max set writes its result as shown.
    double _row_full_scale(int row) const override;

private:
    Ch8_20maPanel *_panel8;
};

} // namespace orlune
