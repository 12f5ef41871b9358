#include "panels/digital/panel_8do.h"

#include "core/message_box.h"
#include "core/scramble.h"
#include "panels/common/panel_helpers.h"

#include <QCloseEvent>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSizePolicy>
#include <QTimer>
#include <QVBoxLayout>

namespace orlune {

QString Do8Panel::module_title() { return SL("8DO Digital Output Module"); }

Do8Panel::Do8Panel(QWidget *parent)
    : OutputModulePanel(OutputPanelTraits::relay_outputs(do8::OUTPUT_COUNT, do8::RELAY_ON_DELAY_ADDR,
                                                         do8::RELAY_OFF_DELAY_ADDR),
                        parent)
{
    // The address read-back keeps the last address through a failure and
    // asks every second while a client is held, also while the panel is
    // offline (its answer ends the outage); once the loss is counted it
    // rests until a read in the dialog is answered or the link comes back.
    set_comm_read_rules({.readback_keeps_last = true, .readback_reads_on = true});
    // A second attach, or one after a lost link, keeps the buttons, the
    // last poll time and the dialogs until the next status: nothing is
    // detached. No attach or detach clears the last poll time.
    PanelLinkRules rules = panel_link_rules();
    rules.attach_detach = AttachDetach::Never;
    rules.attach_and_detach_reset_timing = false;
    set_panel_link_rules(rules);
    _hso = new HsoOutputBlock(this, do8::HSO_CHANNELS());
    set_hso_table(_hso);
    setStyleSheet(SL("orlune--Do8Panel { background-color: %1; }").arg(theme().BG_COLOR));
    build_ui();
}

Do8Panel::~Do8Panel()
{
    stop_all_timers();
}

// ---------------------------------------------------------------- layout

void Do8Panel::build_ui()
{
    QVBoxLayout *main = build_page_header(module_title());
    main->addWidget(io_panel(), 1);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    make_relay_delay_button();
    make_settings_button(SL("Communication\nsettings"));
    auto place = [&](QPushButton *b, int row, int col, int max_w, bool fixed) {
        b->setFixedHeight(52);
        b->setMinimumWidth(200);
        b->setMaximumWidth(max_w);
        if (fixed)
            b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        b->setCursor(Qt::PointingHandCursor);
        grid->addWidget(b, row, col, Qt::AlignLeft);
    };
    place(relay_delay_btn, 0, 0, 280, true);
    place(baudpar_btn, 0, 1, 260, false);
    int col = 0;
    for (const HsoChannelEntry &ch : do8::HSO_CHANNELS()) {
        auto *b = new QPushButton(SL("%1 high-speed output\nmode %2, duty %3").arg(ch.name, ch.mode_reg_text(),
                                                                                   ch.duty_reg_text()),
                                  this);
        place(b, 1, col++, 280, true);
        const QString name = ch.name;
        connect(b, &QPushButton::clicked, this, [this, name] { _open_hso_dialog_for(name); });
        hso_config_btns.insert(name, b);
    }
    main->addLayout(grid);
    main->addWidget(build_status_bar(5, 0));
}

QGroupBox *Do8Panel::io_panel()
{
    QVBoxLayout *layout = build_output_group(SL("Outputs (coils %1-%2)")
                                                 .arg(do8::coil_ref(start_address))
                                                 .arg(do8::coil_ref(start_address + point_length - 1)));
    fill_output_grid([](int i) { return Cell{i / 4, i % 4}; }, [](int i) { return SL("DO %1").arg(i + 1); },
                     [this](int i) { return SL("Output %1, coil %2").arg(i + 1).arg(do8::coil_ref(start_address + i)); });
    auto *content = new QHBoxLayout;
    content->setSpacing(16);
    auto *left = new QVBoxLayout;
    left->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    auto *inner = new QHBoxLayout;
    inner->addStretch();
    inner->addLayout(io_grid);
    inner->addStretch();
    left->addStretch();
    left->addLayout(inner);
    left->addStretch();
    content->addLayout(left, 1);

    content->addLayout(_hso->build_column(output_group), 1);
    // The value cells by the keys this panel has always used.
    _hso_value_labels.clear();
    for (auto it = _hso->value_labels.cbegin(); it != _hso->value_labels.cend(); ++it)
        _hso_value_labels.insert(it.key(), HsoOutputBlock::panel_keyed(it.value()));
    hso_enable_btns = _hso->enable_btns;
    layout->addLayout(content);
    layout->addStretch();
    return output_group;
}

// ---------------------------------------------------------------- worker wiring

PanelWorkerBase *Do8Panel::create_worker() { return new Do8ModbusWorker; }

void Do8Panel::connect_worker(PanelWorkerBase *base)
{
    // The outputs, the delays and the high-speed status passes (the base's
    // table).
    connect_outputs(static_cast<OutputModuleWorker *>(base), &OutputModuleWorker::status_ready);
}

// ---------------------------------------------------------------- high-speed outputs

void Do8Panel::_on_hso_status(const QList<HsoStatus> &all_status) { _hso->apply_status(all_status, link_up()); }

} // namespace orlune
