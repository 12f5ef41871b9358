#pragma once
// Panel of the four-channel 4-20 mA current input module: the shared
// analog-input module panel (panels/common/analog_input_module_panel.h) with
// this module's register map, worker, title and units.

#include "panels/analog_in/panel_4ch_20ma_map.h"
#include "panels/analog_in/panel_4ch_20ma_worker.h"
#include "panels/common/analog_input_module_panel.h"

namespace orlune {

class Ch4_20maPanel : public AnalogInputModulePanel {
    Q_OBJECT
public:
    explicit Ch4_20maPanel(QWidget *parent = nullptr);

    static QString module_title();

    DataTypeDialog *make_data_type_dialog(QWidget *parent, bool is_float) override;
    AlarmConfigDialog *make_alarm_config_dialog() override;

protected:
    AnalogInputWorker *make_ai_worker() override { return new Ai4_20maWorker; }
};

} // namespace orlune
