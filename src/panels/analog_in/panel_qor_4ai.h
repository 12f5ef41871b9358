#pragma once
// Panel shared by the Qor four-channel analog input modules (4-20 mA, uid
// 26; 0-10 V, uid 27): the shared analog-input module panel with a
// master-mode button, the poll time in the footer, and the module's
// master-mode block (four holding registers) read and written in the GUI
// thread through the borrowed client, with polling paused around each
// exchange. A module is a thin subclass: what tells it apart (QorAiPanel::
// Module: uid, title, caption, unit, raw full scale for the gain
// calculator) and its named dialogs.

#include "panels/common/analog_input_dialogs.h"
#include "panels/common/analog_input_module_panel.h"
#include "panels/common/master_mode_dialog.h"

#include <QPointer>

class QPushButton;

namespace orlune {

// The Qor modules' alarm dialog: four rows, no output column, modal, starts
// at 700 x 300; the module gives its title.
AlarmConfigDialog::Options qor_alarm_options(const QString &title);

class QorAiPanel : public AnalogInputModulePanel {
    Q_OBJECT
public:
    ~QorAiPanel() override;

    // True when a kept dialog may open; otherwise a box says why.
    bool _dialog_precheck();

protected:
    // What tells the two modules apart; the rest of their traits is shared.
    struct Module {
        int uid = -1;
        QString title;
        QString group_caption;  // caption of the input rows
        QString float_unit;     // after a float value; raw values have none
        double raw_full_scale = 0.0;  // raw reading at full scale, for the gain calculator
    };
    QorAiPanel(const Module &module, QWidget *parent);

    MasterModeConfigDialog *make_master_mode_dialog() override = 0;

    bool _timing_label_visible() const override { return true; }

};

} // namespace orlune
