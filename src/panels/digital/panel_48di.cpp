#include "panels/digital/panel_48di.h"

#include "core/scramble.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/common/scroll_hint_overlay.h"
#include "panels/common/panel_helpers.h"
#include "core/register_refs.h"

#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orlune {

DiModuleMap di48::module_map()
{
    // Mode and pulse count input by input; an input whose mode cannot be
    // read sits out that poll alone.
    DiModuleMap map = ORLUNE_DI_MODULE_MAP(DI_MODE_CHANNELS, DI_MODE_OFFSETS, PerInput, 50);
    // A latch read answers with its data or a failure, never with the end of
    // an outage: a latch read queued before an outage does not bring the
    // panel back; ending an outage is the status poll's.
    map.latch_reads_recover = false;
    return map;
}

Di48ModbusWorker::Di48ModbusWorker(QObject *parent) : DigitalInputWorker(di48::module_map(), parent) {}


QString Di48Panel::module_title() { return SL("48DI Digital Input Module"); }

Di48Panel::Di48Panel(QWidget *parent) : DigitalInputModulePanel(di48::module_map(), DiPanelRules::large_module(false), parent)
{
    // A second attach, or one after a lost link, goes on over the states
    // shown: the worker is configured afresh, nothing is detached.
    set_attach_detach_rule(AttachDetach::Never);
    set_detail_timer_rules({.runs_with_settings_dialog = true});
    setStyleSheet(SL("Di48Panel, orlune--Di48Panel { background-color: %1; }").arg(theme().BG_COLOR));
    // The grid scrolls in its own area; the page itself does not.
    build_tiled_page(module_title(), io_panel(), 6, 6, 0, false);
}

QGroupBox *Di48Panel::io_panel()
{
    const PanelTheme &t = theme();
    QVBoxLayout *layout = nullptr;
    QGroupBox *group = make_input_group(&layout, 4, 10);
    layout->setContentsMargins(10, 14, 10, 14);
    // The legend stays in view while the grid scrolls.
    add_binary_legend_row(layout);

    io_grid = new QGridLayout;
    io_grid->setSpacing(6);
    for (int i = 0; i < di_length; ++i) {
        QLabel *l = dic::make_tile(this, QString::number(i + 1), 10, {56, 32}, dic::tile_style(false, 5));
        l->setToolTip(SL("Input %1, discrete input %2").arg(i + 1).arg(di_ref(di48::DI_STATUS_ADDR + i)));
        io_grid->addWidget(l, i / di48::INDICATORS_PER_ROW, i % di48::INDICATORS_PER_ROW);
        indicators.append(l);
        di_status_labels[i] = l;
    }

    QGridLayout *detail_grid = make_detail_blocks(0);

    auto *scroll_content = new QWidget(this);
    scroll_content->setObjectName(SL("di48_scroll_content"));
    scroll_content->setStyleSheet(SL("QWidget#di48_scroll_content { background-color: %1; }").arg(t.PANEL_COLOR));
    auto *scroll_layout = new QVBoxLayout(scroll_content);
    scroll_layout->setContentsMargins(2, 2, 2, 2);
    scroll_layout->setSpacing(10);
    scroll_layout->addLayout(io_grid);
    auto *sep = new QLabel(SL("Counting inputs"), this);
    sep->setAlignment(Qt::AlignCenter);
    sep->setStyleSheet(SL("QLabel { color: %1; background-color: %2; border-top: 1px solid %1;"
                          " padding-top: 6px; font-weight: bold; }")
                           .arg(t.ACCENT_COLOR, t.PANEL_COLOR));
    scroll_layout->addWidget(sep);
    scroll_layout->addLayout(detail_grid);
    scroll_layout->addStretch(1);

    _di_scroll = new QScrollArea(this);
    _di_scroll->setWidgetResizable(true);
    _di_scroll->setWidget(scroll_content);
    _di_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _di_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _di_scroll->setFrameShape(QFrame::NoFrame);
    _di_scroll->setStyleSheet(dic::scroll_area_style());
    // The fade band blends into the white grid it lies over.
    _di_scroll_overlay = new ScrollHintOverlay(_di_scroll, t.PANEL_COLOR);
    layout->addWidget(_di_scroll, 1);
    return group;
}

void Di48Panel::show_input(int index, bool on)
{
    QLabel *l = indicators.value(index);
    if (!l)
        return;
    l->setStyleSheet(dic::tile_style(on, 5));
}

void Di48Panel::blank_readouts()
{
    for (QLabel *l : std::as_const(indicators))
        l->setStyleSheet(dic::offline_indicator_style());
    blank_details();
}

} // namespace orlune
