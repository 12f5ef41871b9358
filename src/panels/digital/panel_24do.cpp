#include "panels/digital/panel_24do.h"

#include "core/scramble.h"
#include "panels/common/panel_helpers.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlune {

QString Do24Panel::module_title() { return SL("24DO Digital Output Module"); }

namespace {
OutputPanelTraits do24_traits()
{
    OutputPanelTraits t = OutputPanelTraits::relay_outputs(do24::OUTPUT_COUNT, do24::RELAY_ON_DELAY_ADDR,
                                                           do24::RELAY_OFF_DELAY_ADDR);
    // The host's refresh reads the relay delays again after the first poll.
    t.refresh_reads_delays = true;
    return t;
}
} // namespace

Do24Panel::Do24Panel(QWidget *parent) : OutputModulePanel(do24_traits(), parent)
{
    // A second attach, or one after a lost link, keeps the buttons, the
    // count, the last poll time and the delay dialog until the next status:
    // nothing is detached. No attach or detach clears the last poll time.
    PanelLinkRules rules = panel_link_rules();
    rules.attach_detach = AttachDetach::Never;
    rules.attach_and_detach_reset_timing = false;
    set_panel_link_rules(rules);
    setStyleSheet(SL("orlune--Do24Panel { background-color: %1; }").arg(theme().BG_COLOR));
    QVBoxLayout *main = build_page_header(module_title());

    QVBoxLayout *group = build_output_group(SL("Outputs (coils %1-%2)")
                                                .arg(do24::coil_ref(start_address))
                                                .arg(do24::coil_ref(start_address + point_length - 1)));
    // No stretch after the grid: the legend, the All row and the grid share
    // the group's height, so the rows spread over the page instead of
    // packing at its top.
    group->addLayout(io_grid);
    fill_output_grid([](int i) { return Cell{i / do24::OUTPUTS_PER_ROW, i % do24::OUTPUTS_PER_ROW}; },
                     [](int i) { return SL("DO %1").arg(i + 1); },
                     [this](int i) { return SL("Output %1, coil %2").arg(i + 1).arg(do24::coil_ref(start_address + i)); });
    main->addWidget(output_group, 1);

    auto *config_row = new QHBoxLayout;
    config_row->setSpacing(10);
    config_row->setContentsMargins(4, 8, 4, 8);
    make_relay_delay_button()->setMinimumWidth(260);
    make_settings_button(SL("Communication\nsettings"));
    baudpar_btn->setFixedHeight(52);
    baudpar_btn->setMinimumWidth(150);
    config_row->addWidget(relay_delay_btn);
    config_row->addWidget(baudpar_btn);
    config_row->addStretch();
    main->addLayout(config_row);
    main->addWidget(build_status_bar(5, 0));
}

Do24Panel::~Do24Panel()
{
    // Nothing may tick into a panel that is going away; the base destructor
    // then ends the worker.
    stop_all_timers();
}

void Do24Panel::connect_worker(PanelWorkerBase *base)
{
    connect_outputs(static_cast<OutputModuleWorker *>(base), &OutputModuleWorker::status_ready);
}

} // namespace orlune
