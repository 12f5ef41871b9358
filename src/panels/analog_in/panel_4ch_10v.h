#pragma once
// Panel of the four-channel 0-10 V voltage input module: the shared
// analog-input module panel (panels/common/analog_input_module_panel.h) with
// this module's register map, worker, dialogs, title and units.

#include "panels/analog_in/panel_4ch_10v_map.h"
#include "panels/analog_in/panel_4ch_10v_worker.h"
#include "panels/common/analog_input_module_panel.h"

namespace orlune {

class Ch10vPanel : public AnalogInputModulePanel {
    Q_OBJECT
public:
    explicit Ch10vPanel(QWidget *parent = nullptr);

    static QString module_title();

    DataTypeDialog *make_data_type_dialog(QWidget *parent, bool is_float) override;
    AlarmConfigDialog *make_alarm_config_dialog() override;

protected:
    AnalogInputWorker *make_ai_worker() override { return new Ai4_10vWorker; }
};

} // namespace orlune
