/*
 * Two small dialogs built on plain Qt signals. The data-type one turns a code into a checked radio
 * button when it is built and turns the button back into a code on Apply, so data_type holds the
 * old choice until then. The master-mode one hands its panel to the shared dialog's constructor
 * and adds only a typed panel pointer and its own title.
 */
#include "panels/loadcell/panel_1ld_dialogs.h"

#include "base/constants.h"
#include "core/scramble.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace orlune {

using namespace ld1;
using namespace ld1_dialogs;

// ================================================================ data type

DataTypeDialog1ld::DataTypeDialog1ld(QWidget *parent, int data_type_) : QDialog(parent), data_type(data_type_)
{
    setWindowTitle(SL("Load cell value data type"));
    setModal(true);
    resize(390, 230);
    setStyleSheet(SL("QDialog { background-color: %1; color: %2; }").arg(theme().BG_COLOR, theme().TEXT_COLOR));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(16, 16, 16, 16);
    auto *heading = new QLabel(SL("Read the weight as:"), this);
    heading->setFont(QFont(base_font_family(), 11, QFont::Bold));
    layout->addWidget(heading);
    rb_int16 = new QRadioButton(SL("Signed 16-bit integer (IR %1)").arg(ir_ref(AI_INT16_ADDR)), this);
    // A 32-bit value fills two registers, so the caption names a pair: protocol addresses 40 and
    // 41 here, 20 and 21 for the float.
    rb_int = new QRadioButton(SL("Signed 32-bit integer (IR %1-%2)").arg(ir_ref(AI_RAW_ADDR)).arg(ir_ref(AI_RAW_ADDR + 1)), this);
    rb_float = new QRadioButton(SL("32-bit float (IR %1-%2)").arg(ir_ref(AI_FLOAT_ADDR)).arg(ir_ref(AI_FLOAT_ADDR + 1)), this);
    layout->addWidget(rb_int16);
    layout->addWidget(rb_int);
    layout->addWidget(rb_float);
    // The codes do not follow the order of the buttons: from top to bottom they are 0, 2, 1. The
    // buttons share one parent, so Qt keeps at most one checked.
    rb_int16->setChecked(data_type == 0);
    rb_float->setChecked(data_type == 1);
    rb_int->setChecked(data_type == 2);
    auto *note = desc_label(SL("The choice only tells the program which registers to read; nothing is written to "
                               "the module."),
                            this);
    layout->addWidget(note);
    layout->addStretch(1);
    auto *row = new QHBoxLayout;
    auto *apply = new QPushButton(SL("Apply"), this);
    auto *cancel = new QPushButton(SL("Cancel"), this);
    row->addWidget(apply);
    row->addWidget(cancel);
    layout->addLayout(row);
    connect(apply, &QPushButton::clicked, this, &DataTypeDialog1ld::_on_apply);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void DataTypeDialog1ld::_on_apply()
{
    // Stored before accept(), so whoever is told of the acceptance already finds the new code.
    data_type = rb_float->isChecked() ? 1 : rb_int->isChecked() ? 2 : 0;
    accept();
}

// ================================================================ master mode

MasterModeConfigDialog1ld::MasterModeConfigDialog1ld(Ch1ldPanel *panel_)
    : MasterModeConfigDialog(panel_, panel_), panel(panel_)
{
    // The block is four registers long, hence the + 3: 790 to 793.
    setWindowTitle(SL("Load cell master mode (HR %1-%2)").arg(hr_ref(AI_MASTER_MODE_ADDR)).arg(hr_ref(AI_MASTER_MODE_ADDR + 3)));
}

} // namespace orlune
