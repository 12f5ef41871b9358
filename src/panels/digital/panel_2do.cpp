/*
 * Builds the page of an output module whose Y2 can also run as a high-speed output. The
 * constructor hands the base its traits, creates the high-speed block _hso and then lays out the
 * output buttons, the Y2 column and the row of settings buttons. The Y2 column puts its value
 * cells and enable button into _hso's tables, so the block can update widgets that the panel laid
 * out. Status from the worker reaches the buttons through the base's connect_outputs, and a click
 * on the Y2 settings button goes through a link check before the block opens its dialog.
 */
#include "panels/digital/panel_2do.h"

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

namespace {

// An empty state means unknown and gives the bare name, so a button never claims ON or OFF without
// a reading. Index 1 gives "Y2" when unknown and "Y2", line break, "ON" when the state is true.
QString output_caption(int index, std::optional<bool> state)
{
    const QString name = SL("Y%1").arg(index + 1);
    if (!state)
        return name;
    return SL("%1\n%2").arg(name, *state ? SL("ON") : SL("OFF"));
}

} // namespace

// ---------------------------------------------------------------- Y2 dialog

HsoDialogSetup Y2HsoConfigDialog::y2_setup()
{
    const HsoChannelEntry y2 = do2::y2_channel();
    // The channel's own entry fills the setup first; the lines below replace only wording, so they
    // must stay after it.
    HsoDialogSetup s = HsoDialogSetup::for_channel(y2);
    s.window_title = SL("2DO - Y2 high-speed output");
    s.header = SL("Y2 high-speed output: mode, frequency and duty cycle");
    s.mode_label = SL("Y2 mode:");
    s.freq_label = SL("Frequency (Hz):");
    s.duty_label = SL("Duty (0.1 %):");
    s.freq_note = SL("Whole hertz, 0-%1 on this module.").arg(do2::HSO_MAX_FREQ_HZ);
    s.name_channel_in_status = false;
    return s;
}

// y2_setup() runs before the base dialog is constructed, so it must not use anything of the
// dialog. The block is asked of the panel at this moment too, which is why the panel has to have
// its block before a dialog is made.
Y2HsoConfigDialog::Y2HsoConfigDialog(Do2Panel *panel) : HsoConfigDialog(panel, panel->hso_block(), y2_setup()) {}

// ---------------------------------------------------------------- panel

QString Do2Panel::module_title() { return SL("2DO Digital Output Module"); }

OutputPanelTraits Do2Panel::traits()
{
    OutputPanelTraits t = OutputPanelTraits::relay_outputs(do2::OUTPUT_COUNT, do2::RELAY_ON_DELAY_ADDR,
                                                           do2::RELAY_OFF_DELAY_ADDR);
    t.outage_keeps_states = false;
    t.delay_dialog_needs_live_link = true;
    // The lambda captures nothing: traits() is evaluated before the panel's own members exist, so
    // the caption must depend on its arguments alone.
    t.caption = [](int index, std::optional<bool> state) { return output_caption(index, state); };
    return t;
}

Do2Panel::Do2Panel(QWidget *parent) : OutputModulePanel(traits(), parent), _y2(do2::y2_channel())
{
    // Settings reads that fail say nothing and leave the dialog as it is.
    // The address read-back asks every second while a client is held, also
    // while the panel is offline (its answer ends the outage); once the loss
    // is counted it rests until a read in the dialog is answered or the link
    // comes back.
    set_comm_read_rules({.error_reply_box = false,
                         .failure_clears_address = false,
                         .readback_keeps_last = true,
                         .readback_reads_on = true});
    // A second attach, or one after a lost link, keeps the buttons and the
    // dialogs until the next status: nothing is detached.
    set_attach_detach_rule(AttachDetach::Never);
    // Y2's enable button is a plain checkable button in the output group's
    // look; its caption tells the state.
    HsoTableLook y2_look;
    y2_look.enable_own_look = false;
    // Must come before y2_column(), which writes into the block's tables. The factory runs later,
    // when a dialog is wanted, and ignores the channel name because _y2 is the one channel in the
    // list.
    _hso = new HsoOutputBlock(this, {_y2}, y2_look,
                              [this](const QString &) -> HsoConfigDialog * { return new Y2HsoConfigDialog(this); });
    set_hso_table(_hso);
    setStyleSheet(SL("orlune--Do2Panel { background-color: %1; }").arg(theme().BG_COLOR));
    QVBoxLayout *main = build_page_header(module_title());

    // Creates output_group, the parent of the widgets y2_column() makes, so it has to precede that
    // call. The title names the first and last coil inclusive, hence the length minus 1.
    QVBoxLayout *group = build_output_group(SL("Outputs (coils %1-%2)")
                                                .arg(do2::coil_ref(start_address))
                                                .arg(do2::coil_ref(start_address + point_length - 1)),
                                            8, LegendSizes{std::nullopt, 28, 22, 12});
    group->setContentsMargins(10, 10, 10, 10);
    all_on_btn->setFixedHeight(34);
    all_off_btn->setFixedHeight(34);
    io_grid->setHorizontalSpacing(20);
    io_grid->setVerticalSpacing(8);
    // All outputs share row 0, output i in column i. No name function is passed; the captions come
    // from output_caption through the traits.
    fill_output_grid([](int i) { return Cell{0, i}; }, {},
                     [this](int i) { return SL("Output Y%1, coil %2").arg(i + 1).arg(do2::coil_ref(start_address + i)); },
                     QSize(90, 56));
    auto *content_row = new QHBoxLayout;
    content_row->setSpacing(16);
    auto *btn_center = new QHBoxLayout;
    // Stretches on both sides, and above and below in btn_wrap, keep the buttons centred in their
    // half of the row. The Y2 column gets the same stretch factor of 1.
    btn_center->addStretch();
    btn_center->addLayout(io_grid);
    btn_center->addStretch();
    auto *btn_wrap = new QVBoxLayout;
    btn_wrap->addStretch();
    btn_wrap->addLayout(btn_center);
    btn_wrap->addStretch();
    content_row->addLayout(btn_wrap, 1);
    content_row->addLayout(y2_column(), 1);
    group->addLayout(content_row);
    group->addStretch();
    main->addWidget(output_group, 1);

    auto *config_grid = new QGridLayout;
    config_grid->setHorizontalSpacing(12);
    config_grid->setVerticalSpacing(10);
    // Two lines in the buttons' 52 px, and short enough for their least
    // width, so that the three fit beside each other in a narrow window.
    make_relay_delay_button(QString(), true);
    hso_btn = new QPushButton(SL("Y2 high-speed output\nmode, frequency, duty"), this);
    make_settings_button(SL("Communication\nsettings"));
    // All three buttons must exist by now: the two make_ calls above set relay_delay_btn and
    // baudpar_btn. At their least width they need 3 x 200 px plus two gaps of 12 px, 624 px in
    // all.
    for (QPushButton *b : {relay_delay_btn, hso_btn, baudpar_btn}) {
        b->setFixedHeight(52);
        b->setMinimumWidth(200);
        b->setMaximumWidth(b == baudpar_btn ? 260 : 280);
        b->setCursor(Qt::PointingHandCursor);
    }
    relay_delay_btn->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    hso_btn->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(hso_btn, &QPushButton::clicked, this, [this] { _open_hso_dialog(); });
    config_grid->addWidget(relay_delay_btn, 0, 0, Qt::AlignLeft);
    config_grid->addWidget(hso_btn, 0, 1, Qt::AlignLeft);
    config_grid->addWidget(baudpar_btn, 0, 2, Qt::AlignLeft);
    main->addLayout(config_grid);
}

Do2Panel::~Do2Panel()
{
    // Stopped while the panel is still whole, so that no tick can reach members already destroyed.
    stop_all_timers();
}

// Needs _hso and output_group to be set. The labels and the button belong to output_group; the
// returned layout has no parent until the caller adds it to a row.
QLayout *Do2Panel::y2_column()
{
    auto *hso_col = new QVBoxLayout;
    hso_col->setSpacing(4);
    hso_col->addWidget(HsoOutputBlock::make_title(SL("Y2 high-speed output"), output_group));
    auto *hso_grid = new QGridLayout;
    hso_grid->setHorizontalSpacing(5);
    hso_grid->setVerticalSpacing(6);
    hso_grid->setContentsMargins(0, 0, 0, 0);
    // Four rows: the headings in row 0, then mode, frequency and duty in rows 1 to 3.
    for (int r = 0; r < 4; ++r)
        hso_grid->setRowMinimumHeight(r, 30);
    const QString header_style = HsoOutputBlock::heading_style();
    const QString label_style = SL("QLabel { color: #4a5563; font-weight: normal; border: none; }");
    const QString value_style = HsoOutputBlock::value_style(6);
    const QStringList headers = {SL("Register"), SL("Parameter"), SL("Value")};
    for (int c = 0; c < 3; ++c) {
        auto *h = new QLabel(headers[c], output_group);
        h->setStyleSheet(header_style);
        h->setAlignment(Qt::AlignCenter);
        hso_grid->addWidget(h, 0, c);
    }
    QHash<QString, QLabel *> values;
    // Each row's key is the one the block finds the value cell by. Frequency takes two consecutive
    // registers, so its reference shows both, joined by a slash.
    const struct {
        QString ref, name, key;
    } rows[] = {
        {QString::number(do2::hr_ref(do2::HSO_MODE_ADDR)), SL("Mode"), HsoOutputBlock::key_mode()},
        {SL("%1/%2").arg(do2::hr_ref(do2::HSO_FREQ_ADDR)).arg(do2::hr_ref(do2::HSO_FREQ_ADDR + 1)), SL("Frequency"),
         HsoOutputBlock::key_freq()},
        {QString::number(do2::hr_ref(do2::HSO_DUTY_ADDR)), SL("Duty"), HsoOutputBlock::key_duty()},
    };
    int r = 1;
    for (const auto &row : rows) {
        auto *ref = new QLabel(row.ref, output_group);
        ref->setStyleSheet(label_style);
        ref->setAlignment(Qt::AlignCenter);
        ref->setFixedWidth(95);
        auto *name = new QLabel(row.name, output_group);
        name->setStyleSheet(label_style);
        name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        name->setFixedWidth(80);
        // Shows the missing-value mark until a reading is put in, so an unread register is not
        // taken for a zero.
        auto *value = new QLabel(hso::missing_value(), output_group);
        value->setStyleSheet(value_style);
        value->setAlignment(Qt::AlignCenter);
        value->setMinimumWidth(80);
        hso_grid->addWidget(ref, r, 0);
        hso_grid->addWidget(name, r, 1);
        hso_grid->addWidget(value, r, 2);
        values.insert(row.key, value);
        ++r;
    }
    // The first two columns hold labels of fixed width, 95 and 80 px; spare width goes to the
    // values.
    hso_grid->setColumnStretch(2, 1);
    hso_col->addLayout(hso_grid);
    y2_enable_btn = new QPushButton(output_group);
    y2_enable_btn->setCheckable(true);
    y2_enable_btn->setFixedHeight(34);
    y2_enable_btn->setMinimumWidth(100);
    y2_enable_btn->setToolTip(SL("Enable coil %1, used in mode 2").arg(do2::coil_ref(do2::HSO_ENABLE_COIL_ADDR)));
    // Connected to clicked, not toggled: setChecked() from code does not emit clicked, so showing
    // a state read from the module cannot set off a write. The button has already flipped when the
    // handler runs.
    connect(y2_enable_btn, &QPushButton::clicked, this, [this] { _on_y2_enable_clicked(); });
    // Starts hidden, since no mode has been read yet and the coil matters in mode 2 only.
    y2_enable_btn->hide();
    // The block shows Y2's values and enable button as it does the other
    // modules' channels; the panel keeps the cells by its own keys.
    _hso->value_labels.insert(_y2.name, values);
    // Both tables hold pointers to the same labels, so a text set through either one shows in the
    // same cell.
    _hso_value_labels = HsoOutputBlock::panel_keyed(values);
    _hso->enable_btns.insert(_y2.name, y2_enable_btn);
    _hso->style_enable_btn(_y2.name, false, y2_enable_btn);
    auto *enable_row = new QHBoxLayout;
    enable_row->addWidget(y2_enable_btn);
    enable_row->addStretch();
    hso_col->addLayout(enable_row);
    hso_col->addStretch();
    return hso_col;
}

// ---------------------------------------------------------------- worker wiring

void Do2Panel::connect_worker(PanelWorkerBase *base)
{
    // The outputs, the delays and the Y2 status passes (the base's table).
    connect_outputs(static_cast<OutputModuleWorker *>(base), &OutputModuleWorker::status_ready);
}

// ---------------------------------------------------------------- Y2

void Do2Panel::_open_hso_dialog()
{
    // A link lost during a session gets the link-lost box and no dialog. A panel that is not
    // connected passes this test, even with _comm_down set, and goes on to the block's own call.
    if (connected && _comm_down) {
        show_link_lost_box();
        return;
    }
    _hso->open_dialog_when_connected(_y2.name);
}

} // namespace orlune
