#pragma once
// Panel of the Qor four-channel 0-10 V input module (uid 27): the shared
// Qor panel (panel_qor_4ai.h) with this module's map, worker, units, full
// scale (10000 mV for the gain calculator) and dialogs. Raw values are the
// register in millivolts, shown without unit.

#include "panels/analog_in/panel_qor_4ai.h"
#include "panels/analog_in/panel_qor_4ai_10v_worker.h"
#include "panels/analog_in/panel_qor_4ai_map.h"

namespace orlune {

class Qor4Ai10vPanel : public QorAiPanel {
    Q_OBJECT
public:
    explicit Qor4Ai10vPanel(QWidget *parent = nullptr);

    static QString module_title();

    DataTypeDialog *make_data_type_dialog(QWidget *parent, bool is_float) override;
    AlarmConfigDialog *make_alarm_config_dialog() override;

    Qor4ViWorker *qor_worker() const { return qobject_cast<Qor4ViWorker *>(worker()); }

protected:
    AnalogInputWorker *make_ai_worker() override { return new Qor4ViWorker; }
    MasterModeConfigDialog *make_master_mode_dialog() override;
};

} // namespace orlune
