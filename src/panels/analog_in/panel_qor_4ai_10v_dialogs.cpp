#include "panels/analog_in/panel_qor_4ai_10v_dialogs.h"

#include "core/scramble.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace orlune {

DataTypeDialog4vi::DataTypeDialog4vi(QWidget *parent, bool is_float) : DataTypeDialog(parent, is_float)
{
    setWindowTitle(SL("Data type of the 0-10 V inputs"));
    resize(380, 220);
    cancel_btn = new QPushButton(SL("Cancel"), this);
    connect(cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
    if (button_row)
        button_row->addWidget(cancel_btn);
}

AlarmConfigDialog4vi::AlarmConfigDialog4vi(analog_input_panel *parent_panel)
    : AlarmConfigDialog(parent_panel, Options{4, false})
{
    setWindowTitle(SL("Alarm configuration of the 0-10 V inputs"));
    resize(700, 300);
}

MasterModeConfigDialog4vi::MasterModeConfigDialog4vi(QWidget *panel, MasterModeHost *host)
    : MasterModeConfigDialog(panel, host)
{
    setWindowTitle(SL("Master mode of the 0-10 V input module"));
}

} // namespace orlune
