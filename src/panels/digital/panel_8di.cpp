#include "panels/digital/panel_8di.h"

#include "core/scramble.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/common/panel_helpers.h"
#include "core/register_refs.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlune {

DiModuleMap di8::module_map()
{
    // Both modes, then both pulse counts; a mode that cannot be read voids
    // the whole record.
    return ORLUNE_DI_MODULE_MAP((QList<int>{1, 2}), (QList<int>{0, 1}), AllModesFirst, 50);
}

Di8ModbusWorker::Di8ModbusWorker(QObject *parent) : DigitalInputWorker(di8::module_map(), parent) {}

namespace {
DiPanelRules di8_rules()
{
    DiPanelRules r;
    r.details_at_attach = false;  // the first details follow the first details tick
    r.attach_timeout_s = di8::ATTACH_TIMEOUT_S;
    return r;
}
} // namespace

QString Di8Panel::module_title() { return SL("8DI Digital Input Module"); }

Di8Panel::Di8Panel(QWidget *parent) : DigitalInputModulePanel(di8::module_map(), di8_rules(), parent)
{
    setStyleSheet(SL("Di8Panel, orlune--Di8Panel { background-color: %1; }").arg(theme().BG_COLOR));
    build_ui();
}

void Di8Panel::build_ui()
{
    auto *main = new QVBoxLayout(this);
    main->setSpacing(8);
    main->setContentsMargins(10, 10, 10, 10);
    add_header(main, module_title());
    main->addWidget(di_panel(), 2);
    main->addLayout(make_action_row());
    di1_mode_btn = mode_buttons.value(0);
    di2_mode_btn = mode_buttons.value(1);
    reset_counter_btn = _reset_counter_btn;
    latch_input_btn = _latch_input_btn;
    baudpar_btn = _baudpar_btn;
}

QGroupBox *Di8Panel::di_panel()
{
    const PanelTheme &t = theme();
    input_group = new QGroupBox(SL("Digital inputs"), this);
    input_group->setStyleSheet(group_box_style());
    auto *box = new QVBoxLayout(input_group);
    add_legend_row(box);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    grid->addWidget(make_heading(SL("Input")), 0, 0);
    grid->addWidget(make_heading(SL("State")), 0, 1);
    grid->addWidget(make_heading(QString()), 0, 2);
    grid->addWidget(make_heading(SL("DI1 details")), 0, 3);
    grid->addWidget(make_heading(SL("DI2 details")), 0, 4);
    grid->setColumnMinimumWidth(2, 60);

    for (int i = 0; i < di_length; ++i) {
        grid->addWidget(make_caption(SL("DI%1 (%2)").arg(i + 1).arg(DISCRETE_REF_BASE + di8::DI_STATUS_ADDR + i)), i + 1, 0);
        QLabel *st = make_indicator();
        di_status_labels[i] = st;
        _di_labels.append(st);
        grid->addWidget(st, i + 1, 1);
    }
    // The details of DI1 and DI2 run beside the first four input rows.
    for (int input = 1; input <= 2; ++input) {
        DiDetailLabels labels;
        labels.state = make_value_label();
        labels.rps = make_value_label();
        labels.rpm = make_value_label();
        labels.counter = make_value_label();
        const int col = 2 + input;
        grid->addWidget(labels.state, 1, col);
        grid->addWidget(labels.rps, 2, col);
        grid->addWidget(labels.rpm, 3, col);
        grid->addWidget(labels.counter, 4, col);
        _di_detail_labels[input] = labels;
        (input == 1 ? di1_detail_labels : di2_detail_labels) = labels;
    }
    grid->setRowStretch(di_length + 1, 1);
    box->addLayout(grid);
    return input_group;
}

} // namespace orlune
