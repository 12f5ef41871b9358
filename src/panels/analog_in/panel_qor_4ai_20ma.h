#pragma once
// Panel of the Qor four-channel 4-20 mA input module (uid 26): the shared
// Qor panel (panel_qor_4ai.h) with this module's map, worker, units and
// dialogs. Raw values are the register in microamperes, shown without unit.

#include "panels/analog_in/panel_qor_4ai.h"
#include "panels/analog_in/panel_qor_4ai_20ma_worker.h"
#include "panels/analog_in/panel_qor_4ai_map.h"

namespace orlune {

class Qor4Ai20maPanel : public QorAiPanel {
    Q_OBJECT
public:
    explicit Qor4Ai20maPanel(QWidget *parent = nullptr);

    static QString module_title();

    DataTypeDialog *make_data_type_dialog(QWidget *parent, bool is_float) override;
    AlarmConfigDialog *make_alarm_config_dialog() override;

    Qor4AiWorker *qor_worker() const { return qobject_cast<Qor4AiWorker *>(worker()); }

protected:
    AnalogInputWorker *make_ai_worker() override { return new Qor4AiWorker; }
    MasterModeConfigDialog *make_master_mode_dialog() override;
};

} // namespace orlune
