#pragma once
// Panel of the 8-channel V/I input module: the 8-channel 4-20 mA panel with
// its channels in two boxes, channels 1-4 current (raw uA, float mA, full
// scale 20000) and channels 5-8 voltage (raw mV, float V, full scale 10000).
// Same registers, same worker behaviour, its own module uid.

#include "panels/analog_in/panel_8ch_20ma.h"

namespace orlune {

class Ch8viPanel : public Ch8_20maPanel {
    Q_OBJECT
public:
    explicit Ch8viPanel(QWidget *parent = nullptr);

    static QString module_title();
    static QList<AiChannelGroup> channel_groups_vi();

    Ai8viWorker *vi_worker() const { return qobject_cast<Ai8viWorker *>(worker()); }

    DataTypeDialog *make_data_type_dialog(QWidget *parent, bool is_float) override;
    AlarmConfigDialog *make_alarm_config_dialog() override;
    // The calibration dialog with the two groups' full scales and targets.
    CalibrationConfigDialog *make_calibration_dialog() override;

protected:
    Ai8_20maWorker *make_worker() const override { return new Ai8viWorker; }
    MasterModeConfigDialog *make_master_mode_dialog() override;
};

} // namespace orlune
