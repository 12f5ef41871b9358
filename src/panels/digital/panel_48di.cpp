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
    return ORLUNE_DI_MODULE_MAP(DI_MODE_CHANNELS, DI_MODE_OFFSETS, PerInput, 50);
}

Di48ModbusWorker::Di48ModbusWorker(QObject *parent) : DigitalInputWorker(di48::module_map(), parent) {}

namespace {
DiPanelRules di48_rules()
{
    DiPanelRules r;
    r.details_at_attach = true;
    r.comm_ok_every_status = true;
    r.latches_after_write = true;
    r.blank_on_outage = true;
    return r;
}

QString panel_font_family() { return dic::dialog_font_family(); }
QString indicator_off_style()
{
    return SL("QLabel { background-color: %1; color: %2; border: 1px solid #b8c2cc; border-radius: 5px; }");
}
QString indicator_on_style()
{
    return SL("QLabel { background-color: %1; color: white; border: 1px solid #1b5e20; border-radius: 5px; }");
}
// Detached or link lost: the state is unknown, so the cell is greyed out.
QString indicator_offline_style()
{
    return SL("QLabel { background-color: #eceff1; color: #9aa5b1; border: 1px dashed #b8c2cc; border-radius: 5px; }");
}
} // namespace

QString Di48Panel::module_title() { return SL("48DI Digital Input Module"); }

Di48Panel::Di48Panel(QWidget *parent) : DigitalInputModulePanel(di48::module_map(), di48_rules(), parent)
{
    setStyleSheet(SL("Di48Panel, orlune--Di48Panel { background-color: %1; }").arg(theme().BG_COLOR));
    build_ui();
}

void Di48Panel::build_ui()
{
    auto *main = new QVBoxLayout(this);
    main->setSpacing(8);
    main->setContentsMargins(10, 10, 10, 10);
    add_header(main, module_title());
    main->addWidget(io_panel(), 1);
    main->addSpacing(6);
    main->addLayout(make_action_row());
    for (int i = 0; i < mode_buttons.size() && i < di48::DI_MODE_CHANNELS.size(); ++i)
        di_mode_buttons[di48::DI_MODE_CHANNELS[i]] = mode_buttons[i];
    reset_counter_btn = _reset_counter_btn;
    latch_input_btn = _latch_input_btn;
    baudpar_btn = _baudpar_btn;
}

QGroupBox *Di48Panel::io_panel()
{
    const PanelTheme &t = theme();
    auto *group = new QGroupBox(SL("Digital inputs"), this);
    group->setStyleSheet(group_box_style());
    auto *layout = new QVBoxLayout(group);
    layout->setSpacing(10);
    layout->setContentsMargins(10, 10, 10, 10);
    // The legend stays in view while the grid scrolls.
    add_legend_row(layout);

    io_grid = new QGridLayout;
    io_grid->setSpacing(6);
    for (int i = 0; i < di_length; ++i) {
        auto *l = new QLabel(QString::number(i + 1), this);
        l->setAlignment(Qt::AlignCenter);
        l->setFont(QFont(panel_font_family(), 10, QFont::Bold));
        l->setFixedSize(56, 32);
        l->setStyleSheet(indicator_off_style().arg(t.INPUT_COLOR, t.TEXT_COLOR));
        l->setToolTip(SL("Input %1, discrete input %2").arg(i + 1).arg(DISCRETE_REF_BASE + di48::DI_STATUS_ADDR + i));
        io_grid->addWidget(l, i / di48::INDICATORS_PER_ROW, i % di48::INDICATORS_PER_ROW);
        indicators.append(l);
        di_status_labels[i] = l;
    }

    auto *detail_grid = new QGridLayout;
    detail_grid->setHorizontalSpacing(14);
    detail_grid->setVerticalSpacing(8);
    for (int idx = 0; idx < di48::DI_MODE_CHANNELS.size(); ++idx) {
        const int input = di48::DI_MODE_CHANNELS[idx];
        auto *block = new QWidget(this);
        auto *block_lay = new QVBoxLayout(block);
        block_lay->setContentsMargins(0, 0, 0, 0);
        block_lay->setSpacing(6);
        block_lay->addWidget(make_heading(SL("DI%1 details").arg(input)));
        DiDetailLabels labels;
        labels.state = make_value_label(220);
        labels.rpm = make_value_label(220);
        labels.rps = make_value_label(220);
        labels.counter = make_value_label(220);
        for (QLabel *l : {labels.state.data(), labels.rpm.data(), labels.rps.data(), labels.counter.data()})
            block_lay->addWidget(l);
        _di_detail_labels[input] = labels;
        detail_grid->addWidget(block, idx / 2, idx % 2);
    }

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
    _di_scroll_overlay = new ScrollHintOverlay(_di_scroll);
    layout->addWidget(_di_scroll, 1);
    return group;
}

void Di48Panel::show_input(int index, bool on)
{
    QLabel *l = indicators.value(index);
    if (!l)
        return;
    const PanelTheme &t = theme();
    if (on)
        l->setStyleSheet(indicator_on_style().arg(t.ONLINE_COLOR));
    else
        l->setStyleSheet(indicator_off_style().arg(t.INPUT_COLOR, t.TEXT_COLOR));
}

void Di48Panel::blank_readouts()
{
    for (QLabel *l : std::as_const(indicators))
        l->setStyleSheet(indicator_offline_style());
    for (const DiDetailLabels &labels : _di_detail_label_map())
        for (QLabel *l : {labels.state.data(), labels.rps.data(), labels.rpm.data(), labels.counter.data()})
            if (l)
                l->setText(dic::status_placeholder());
}

} // namespace orlune
