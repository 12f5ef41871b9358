#include "panels/digital/panel_24di.h"

#include "core/scramble.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/common/panel_helpers.h"

#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlune {

DiModuleMap di24::module_map()
{
    // Mode and pulse count input by input; an input whose mode cannot be
    // read sits out that poll alone.
    return ORLUNE_DI_MODULE_MAP(DI_MODE_CHANNELS, DI_MODE_OFFSETS, PerInput, 50);
}

Di24ModbusWorker::Di24ModbusWorker(QObject *parent) : DigitalInputWorker(di24::module_map(), parent) {}

namespace {
DiPanelRules di24_rules()
{
    DiPanelRules r;
    r.details_at_attach = true;
    r.comm_ok_every_status = true;
    r.latches_after_write = true;
    r.blank_on_outage = true;
    r.pad_short_status = true;
    return r;
}

QString panel_font_family() { return dic::dialog_font_family(); }
QString indicator_off_style()
{
    return SL("QLabel { background-color: %1; color: %2; border: 1px solid #b8c2cc; border-radius: 6px; }");
}
QString indicator_on_style()
{
    return SL("QLabel { background-color: %1; color: white; border: 1px solid #1b5e20; border-radius: 6px; }");
}
} // namespace

QString Di24Panel::module_title() { return SL("24DI Digital Input Module"); }

Di24Panel::Di24Panel(QWidget *parent) : DigitalInputModulePanel(di24::module_map(), di24_rules(), parent)
{
    setStyleSheet(SL("Di24Panel, orlune--Di24Panel { background-color: %1; }").arg(theme().BG_COLOR));
    build_ui();
}

void Di24Panel::build_ui()
{
    auto *main = new QVBoxLayout(this);
    main->setSpacing(8);
    main->setContentsMargins(10, 10, 10, 10);
    add_header(main, module_title());
    main->addWidget(di_panel(), 1);
    main->addLayout(make_action_row());
    for (int i = 0; i < mode_buttons.size() && i < di24::DI_MODE_CHANNELS.size(); ++i)
        di_mode_buttons[di24::DI_MODE_CHANNELS[i]] = mode_buttons[i];
    reset_counter_btn = _reset_counter_btn;
    latch_input_btn = _latch_input_btn;
    baudpar_btn = _baudpar_btn;
}

QGroupBox *Di24Panel::di_panel()
{
    const PanelTheme &t = theme();
    auto *group = new QGroupBox(SL("Digital inputs"), this);
    group->setStyleSheet(group_box_style());
    auto *layout = new QVBoxLayout(group);
    layout->setSpacing(10);
    layout->setContentsMargins(10, 10, 10, 10);
    add_legend_row(layout, t.ACCENT_COLOR);
    layout->addSpacing(6);

    io_grid = new QGridLayout;
    io_grid->setHorizontalSpacing(16);
    io_grid->setVerticalSpacing(10);
    for (int col = 0; col < 3; ++col)
        io_grid->setColumnMinimumWidth(col, 86);
    for (int i = 0; i < di_length; ++i) {
        auto *l = new QLabel(SL("DI%1").arg(i + 1), this);
        l->setAlignment(Qt::AlignCenter);
        l->setFont(QFont(panel_font_family(), 11, QFont::Bold));
        l->setFixedSize(82, 36);
        l->setStyleSheet(indicator_off_style().arg(t.INPUT_COLOR, t.TEXT_COLOR));
        io_grid->addWidget(l, i % di24::ROWS_PER_COLUMN, qMin(i / di24::ROWS_PER_COLUMN, 2), Qt::AlignLeft);
        indicators.append(l);
        di_status_labels[i] = l;
    }

    auto *detail_grid = new QGridLayout;
    detail_grid->setHorizontalSpacing(14);
    detail_grid->setVerticalSpacing(8);
    for (int idx = 0; idx < di24::DI_MODE_CHANNELS.size(); ++idx) {
        const int input = di24::DI_MODE_CHANNELS[idx];
        auto *block = new QWidget(this);
        auto *block_lay = new QVBoxLayout(block);
        block_lay->setContentsMargins(0, 0, 0, 0);
        block_lay->setSpacing(6);
        block_lay->addWidget(make_heading(SL("DI%1 details").arg(input)));
        DiDetailLabels labels;
        labels.state = make_value_label(200);
        labels.rpm = make_value_label(200);
        labels.rps = make_value_label(200);
        labels.counter = make_value_label(200);
        for (QLabel *l : {labels.state.data(), labels.rpm.data(), labels.rps.data(), labels.counter.data()})
            block_lay->addWidget(l);
        _di_detail_labels[input] = labels;
        if (input == 1)
            di1_detail_labels = labels;
        else if (input == 2)
            di2_detail_labels = labels;
        detail_grid->addWidget(block, idx / 2, idx % 2);
    }
    for (int col = 0; col < 2; ++col) {
        detail_grid->setColumnMinimumWidth(col, 205);
        detail_grid->setColumnStretch(col, 0);
    }

    auto *content_row = new QHBoxLayout;
    content_row->setContentsMargins(0, 0, 0, 0);
    content_row->setSpacing(18);
    auto *left_col = new QVBoxLayout;
    left_col->setContentsMargins(0, 0, 0, 0);
    left_col->addLayout(io_grid);
    left_col->addStretch(1);
    auto *right_col = new QVBoxLayout;
    right_col->setContentsMargins(0, 0, 0, 0);
    right_col->addLayout(detail_grid);
    right_col->addStretch(1);
    content_row->addLayout(left_col, 0);
    content_row->addLayout(right_col, 1);
    layout->addLayout(content_row);
    return group;
}

void Di24Panel::show_input(int index, bool on)
{
    QLabel *l = indicators.value(index);
    if (!l)
        return;
    const PanelTheme &t = theme();
    if (on) {
        l->setText(SL("DI%1 ON").arg(index + 1));
        l->setStyleSheet(indicator_on_style().arg(t.ACCENT_COLOR));
    } else {
        l->setText(SL("DI%1").arg(index + 1));
        l->setStyleSheet(indicator_off_style().arg(t.INPUT_COLOR, t.TEXT_COLOR));
    }
}

void Di24Panel::blank_readouts()
{
    for (int i = 0; i < indicators.size(); ++i)
        show_input(i, false);
    for (const DiDetailLabels &labels : _di_detail_label_map())
        for (QLabel *l : {labels.state.data(), labels.rps.data(), labels.rpm.data(), labels.counter.data()})
            if (l)
                l->setText(dic::status_placeholder());
}

} // namespace orlune
