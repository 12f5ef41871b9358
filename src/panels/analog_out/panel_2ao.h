#pragma once
// Panel of the two-channel analog output module: the family's output panel
// (ao_common_panel.h) with two channels, its worker and its dialogs.

#include "panels/analog_out/ao_common_panel.h"
#include "panels/analog_out/panel_2ao_dialogs.h"
#include "panels/analog_out/panel_2ao_worker.h"

namespace orlune {

class AO2Panel : public AnalogOutputPanel {
    Q_OBJECT
public:
    explicit AO2Panel(QWidget *parent = nullptr);

    static QString module_title();
    int module_uid() const override { return ao2::MODULE_UID; }

    AO2Worker *ao2_worker() const { return qobject_cast<AO2Worker *>(worker()); }

protected:
    AnalogOutputWorker *make_worker() const override { return new AO2Worker; }
    AoCalibrationConfigDialog *create_calibration_dialog() override { return new AO2CalibrationConfigDialog(this); }
    AoMasterModeConfigDialog *create_master_mode_dialog() override { return new AO2MasterModeConfigDialog(this); }
    AoDataTypeDialog *create_data_type_dialog(bool is_float) override { return new AO2DataTypeDialog(this, is_float); }
};

} // namespace orlune
