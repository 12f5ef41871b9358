#include "panels/digital/panel_14ro.h"

#include "core/scramble.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlune {

QString Ro14Panel::module_title() { return SL("14RO Relay Output Module"); }

OutputPanelTraits Ro14Panel::traits()
{
    OutputPanelTraits t;
    t.count = ro14::OUTPUT_COUNT;
    t.has_delays = false;
    t.active_word = SL("Relays on");
    return t;
}

Ro14Panel::Ro14Panel(QWidget *parent) : OutputModulePanel(traits(), parent)
{
    // Every relay status ends an outage itself (see _apply_status).
    PanelLinkRules rules;
    rules.stop_polling_on_outage = true;
    rules.announce_recovery = false;
    // A second attach, or one after a lost link, keeps the relay states
    // shown until the next status: nothing is detached.
    rules.attach_detach = AttachDetach::Never;
    // Every attach and every detach show the idle poll time again.
    rules.attach_and_detach_reset_timing = true;
    set_panel_link_rules(rules);
    setStyleSheet(SL("orlune--Ro14Panel { background-color: %1; }").arg(theme().BG_COLOR));

    QVBoxLayout *main = build_page_header(module_title());
    QVBoxLayout *group = build_output_group(SL("Relays (coils %1-%2)")
                                                .arg(ro14::coil_ref(start_address))
                                                .arg(ro14::coil_ref(start_address + point_length - 1)));
    // An empty row between the two rows of relays.
    io_grid->setRowMinimumHeight(1, 18);
    // No stretch after the grid: the legend, the All row and the grid share
    // the group's height, so the relay rows spread over the page instead of
    // packing at its top.
    group->addLayout(io_grid);
    fill_output_grid([](int i) { return Cell{2 * (i / ro14::RELAYS_PER_ROW), i % ro14::RELAYS_PER_ROW}; },
                     [](int i) { return SL("R %1").arg(i + 1); },
                     [this](int i) { return SL("Relay %1, coil %2").arg(i + 1).arg(ro14::coil_ref(start_address + i)); });
    main->addWidget(output_group, 1);

    make_settings_button(SL("Communication settings"))->setFixedSize(200, 45);
    main->addWidget(build_status_bar(8, 4, baudpar_btn));
    // A panel never attached looks as one just detached: the title in its
    // offline frame, not the plain caption it was made with.
    set_offline_status(status_label);
}

Ro14Panel::~Ro14Panel()
{
    // Nothing may tick into a panel that is going away; the base destructor
    // then ends the worker.
    stop_all_timers();
}

void Ro14Panel::connect_worker(PanelWorkerBase *base)
{
    connect_outputs(static_cast<OutputModuleWorker *>(base), &OutputModuleWorker::status_ready);
}

} // namespace orlune
