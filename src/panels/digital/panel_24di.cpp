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


QString Di24Panel::module_title() { return SL("24DI Digital Input Module"); }

namespace {
DiPanelRules di24_rules()
{
    DiPanelRules r = DiPanelRules::large_module(true);
    // An input a short answer did not carry is not shown as off.
    r.short_status_not_read = true;
    return r;
}
} // namespace

Di24Panel::Di24Panel(QWidget *parent) : DigitalInputModulePanel(di24::module_map(), di24_rules(), parent)
{
    // A second attach, or one after a lost link, goes on over the states
    // shown: the worker is configured afresh, nothing is detached.
    set_attach_detach_rule(AttachDetach::Never);
    set_detail_timer_rules({.runs_with_settings_dialog = false});
    setStyleSheet(SL("Di24Panel, orlune--Di24Panel { background-color: %1; }").arg(theme().BG_COLOR));
    build_tiled_page(module_title(), di_panel(), 10, 0);
}

QGroupBox *Di24Panel::di_panel()
{
    QVBoxLayout *layout = nullptr;
    QGroupBox *group = make_input_group(&layout, 10, 10);
    add_binary_legend_row(layout);
    layout->addSpacing(6);

    io_grid = new QGridLayout;
    io_grid->setHorizontalSpacing(34);
    io_grid->setVerticalSpacing(10);
    for (int col = 0; col < 3; ++col)
        io_grid->setColumnMinimumWidth(col, 94);
    for (int i = 0; i < di_length; ++i) {
        QLabel *l = dic::make_tile(this, SL("DI%1").arg(i + 1), 11, {82, 36}, dic::tile_style(false, 6));
        io_grid->addWidget(l, i % di24::ROWS_PER_COLUMN, qMin(i / di24::ROWS_PER_COLUMN, 2), Qt::AlignLeft);
        indicators.append(l);
        di_status_labels[i] = l;
    }

    QGridLayout *detail_grid = make_detail_blocks(0);
    for (int col = 0; col < 2; ++col) {
        detail_grid->setColumnMinimumWidth(col, 245);
        detail_grid->setColumnStretch(col, 0);
    }

    QHBoxLayout *content_row = make_tiles_and_details(io_grid, detail_grid, 30);
    layout->addLayout(content_row);
    return group;
}

void Di24Panel::show_input(int index, bool on)
{
    QLabel *l = indicators.value(index);
    if (!l)
        return;
    l->setText(on ? SL("DI%1 ON").arg(index + 1) : SL("DI%1").arg(index + 1));
    l->setStyleSheet(dic::tile_style(on, 6));
}

void Di24Panel::show_input_not_read(int index)
{
    show_state_unknown(indicators.value(index), reset_caption(index + 1), 6);
}

QString Di24Panel::reset_caption(int number) { return SL("DI%1 %2").arg(number).arg(unknown_state_text()); }

QString Di24Panel::reset_style() { return unknown_state_style(6); }

void Di24Panel::blank_readouts()
{
    for (int i = 0; i < indicators.size(); ++i)
        show_input_not_read(i);
    blank_details();
}

} // namespace orlune
