#pragma once
// Panel of the four-channel analog output module: the family's output panel
// (ao_common_panel.h) with four channels, its worker and its dialogs.

#include "panels/analog_out/ao_common_panel.h"
#include "panels/analog_out/panel_4ao_dialogs.h"
#include "panels/analog_out/panel_4ao_worker.h"

namespace orlune {

// One output's card on the panel (caption, read-back, entry, write button,
// state), at its channel index in ao_widgets.
using AO4ChannelCard = AoChannelWidgets;

class AO4Panel : public AnalogOutputPanel {
    Q_OBJECT
public:
    explicit AO4Panel(QWidget *parent = nullptr);

    static QString module_title();
    int module_uid() const override { return ao4::MODULE_UID; }

    AO4Worker *ao4_worker() const { return qobject_cast<AO4Worker *>(worker()); }

protected:
    AnalogOutputWorker *make_worker() const override { return new AO4Worker; }
    AoCalibrationConfigDialog *create_calibration_dialog() override { return new AO4CalibrationConfigDialog(this); }
    AoMasterModeConfigDialog *create_master_mode_dialog() override { return new AO4MasterModeConfigDialog(this); }
    AoDataTypeDialog *create_data_type_dialog(bool is_float) override { return new AO4DataTypeDialog(this, is_float); }
};

} // namespace orlune
