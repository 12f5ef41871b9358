/*
 * Builds the page of a digital-input module from its register map and keeps it in step with the
 * link, with a set of rules settling where modules differ. The page builders fill label maps,
 * which the result handlers later look up to show states, speeds and counters. Attaching a client
 * starts the polling; the worker's signals, wired in connect_worker(), bring each status to
 * _apply_di_status(), which stores the bits and repaints the cells. A finished write comes back
 * through on_write_done(), which reads the details again or tells the failure. When the link fails
 * or goes, the same labels are turned to unknown, and the rules decide how much of the page that
 * covers.
 */
#include "panels/common/digital_input_module_panel.h"

#include "core/message_box.h"
#include "core/scramble.h"
#include "panels/common/panel_helpers.h"
#include "panels/common/digital_input_dialogs.h"
#include "core/register_refs.h"

#include <algorithm>
#include <utility>

#include <QCloseEvent>
#include <QFont>
#include <QFrame>
#include <QScrollArea>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace orlune {

namespace {
QString panel_font_family() { return dic::dialog_font_family(); }
} // namespace

DigitalInputModulePanel::DigitalInputModulePanel(const DiModuleMap &map, const DiPanelRules &rules, QWidget *parent)
    : DigitalPanelBase(parent), digital_input_panel(this), di_address(map.status_addr), di_length(map.input_count), _map(map), _rules(rules)
{
    // All three lists are as long as the map's input count and indexed from 0, so input 1 is entry
    // 0.
    inputs = QList<bool>(di_length, false);
    latch_inputs = QList<bool>(di_length, false);
    latch_counters = QList<int>(di_length, 0);
    // Every counting input keeps its own mode and pulses per revolution.
    _di_mode_dict = QMap<int, int>{};
    _di_ppr_dict = QMap<int, int>{};
    // Unlike the lists above, these caches are keyed by the input number as the captions show it
    // (DI1 is key 1). Mode 0 and the map's smallest pulses per revolution stand in until other
    // values are cached.
    for (int ch : _map.counting_channels) {
        _set_di_mode_cache(ch, 0);
        _set_di_ppr_cache(ch, _map.ppr_min);
    }

    // Only made here; attach_client() and a refresh start it.
    make_detail_timer(DETAIL_POLL_MS, [this] { _poll_di_details(); });

    // A refresh shows the title online at once. A recovery notice (a good
    // read after failures, a latch read too) only marks the panel connected
    // again: the title keeps its error look and the host hears nothing until
    // the states arrive, so its own refresh brings the polling back.
    PanelLinkRules link = panel_link_rules();
    // Changed on a copy of the rules in force, so the link rules not named here keep their values.
    link.refresh_shows_online = true;
    link.announce_recovery = false;
    set_panel_link_rules(link);
}

DigitalInputModulePanel::~DigitalInputModulePanel()
{
    // The worker thread must not deliver into a half-destroyed panel; the
    // base destructor stops it, but the mixin's dialogs go first.
    stop_all_timers();
}

// ---------------------------------------------------------------- layout pieces

QVBoxLayout *DigitalInputModulePanel::make_main_layout(const QString &title, const DiFrameLook &look)
{
    // In a window narrower than the panel's content the page scrolls
    // rather than squeezing captions and values out of sight.
    QVBoxLayout *main = nullptr;
    // Either way the caller gets the layout to fill. With scrolling it belongs to the page inside
    // the scroll area, otherwise it is installed on the panel itself. A Qt widget takes one layout
    // only, so a panel builds its page once.
    if (look.page_scrolls) {
        QScrollArea *page = nullptr;
        main = make_scrolling_page(dic::scroll_area_style(), false, &page);
        page->setObjectName(SL("di_page_scroll"));
    } else {
        main = new QVBoxLayout(this);
    }
    main->setSpacing(look.main_spacing);
    main->setContentsMargins(look.main_margin, look.main_margin, look.main_margin, look.main_margin);
    add_header(main, title, look);
    if (look.after_header > 0)
        main->addSpacing(look.after_header);
    return main;
}

void DigitalInputModulePanel::add_header(QVBoxLayout *layout, const QString &title, const DiFrameLook &look)
{
    set_title_look(look.title);
    title_label = add_title_header(layout, title, {look.header_spacing, look.brand_point_size, look.brand_bold});
}

// The input group alone has a stretch factor, so spare height goes to it and the button row stays
// at the bottom at its own height. Spacings and margins are the defaults of DiFrameLook.
void DigitalInputModulePanel::build_detail_column_page(const QString &title, const TitleLook &title_look)
{
    DiFrameLook look;
    look.title = title_look;
    QVBoxLayout *main = make_main_layout(title, look);
    main->addWidget(make_detail_column_group(), 2);
    main->addLayout(make_action_row());
}

// For panels that bring their own widget for the inputs; the layout takes it over as a child of
// the page. A gap of 0 for before_buttons or after_header adds no spacing item at all.
void DigitalInputModulePanel::build_tiled_page(const QString &title, QWidget *inputs, int main_spacing,
                                               int before_buttons, int after_header, bool page_scrolls)
{
    DiFrameLook look;
    look.main_spacing = main_spacing;
    look.main_margin = 8;
    look.header_spacing = 4;
    look.brand_point_size = 10;
    look.brand_bold = false;
    look.after_header = after_header;
    look.page_scrolls = page_scrolls;
    QVBoxLayout *main = make_main_layout(title, look);
    main->addWidget(inputs, 1);
    if (before_buttons > 0)
        main->addSpacing(before_buttons);
    main->addLayout(make_action_row());
}

// Covers state, both speeds and the counter of every input in the detail map. A label that is null
// is passed over, so this may run before the details are built.
void DigitalInputModulePanel::blank_details()
{
    for (const DiDetailLabels &labels : _di_detail_label_map())
        for (QLabel *l : {labels.state.data(), labels.rps.data(), labels.rpm.data(), labels.counter.data()})
            if (l)
                l->setText(dic::status_placeholder());
}

// Hands back the group and, through `box`, its empty layout. `box` is written without a check and
// must not be null.
QGroupBox *DigitalInputModulePanel::make_input_group(QVBoxLayout **box, int spacing, int margin)
{
    input_group = new QGroupBox(SL("Digital inputs"), this);
    input_group->setStyleSheet(group_box_style());
    auto *layout = new QVBoxLayout(input_group);
    layout->setSpacing(spacing);
    layout->setContentsMargins(margin, margin, margin, margin);
    *box = layout;
    return input_group;
}

QGroupBox *DigitalInputModulePanel::make_detail_column_group()
{
    QVBoxLayout *box = nullptr;
    QGroupBox *group = make_input_group(&box, 8, 10);
    // Caption and swatch of the off state, then of the on state.
    add_binary_legend_row(box, LegendSizes{std::nullopt, 28, 22, 12});

    auto *grid = new QGridLayout;
    grid->setSpacing(6);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnMinimumWidth(2, 60);
    const QList<QLabel *> states =
        fill_two_counter_grid(grid, _map.status_addr, dic::off_text(), DiDetailCellLook::centred_panel_face());
    // Keys are 0-based positions, the same index show_input() gets for a status bit: the cell of
    // input 1 is key 0.
    for (int i = 0; i < states.size(); ++i) {
        states[i]->setMinimumSize(90, 30);
        di_status_labels[i] = states[i];
    }
    box->addLayout(grid);
    box->addStretch(0);
    return group;
}

QLabel *DigitalInputModulePanel::make_value_label(int min_width, int point_size, int weight)
{
    auto *l = new QLabel(dic::status_placeholder(), this);
    l->setAlignment(Qt::AlignCenter);
    l->setFont(QFont(panel_font_family(), point_size, weight));
    l->setStyleSheet(SL("QLabel { color: %1; }").arg(theme().TEXT_COLOR));
    l->setMinimumWidth(min_width);
    l->setMinimumHeight(26);
    return l;
}

// The rules large modules share: details are read right at attach and after a refresh, each status
// reports the link as good, latches are read again after a write, and an outage blanks speeds and
// counters too. Only the padding of a short status is left to the caller.
DiPanelRules DiPanelRules::large_module(bool pad_short_status)
{
    DiPanelRules r;
    r.details_at_attach = true;
    r.comm_ok_every_status = true;
    r.latches_after_write = true;
    r.blank_on_outage = true;
    r.pad_short_status = pad_short_status;
    return r;
}

// Tiles left, details right. The stretch below each grid keeps it at the top when the other column
// is taller, and the details column alone takes spare width.
QHBoxLayout *DigitalInputModulePanel::make_tiles_and_details(QGridLayout *tiles, QGridLayout *details, int spacing)
{
    auto *content_row = new QHBoxLayout;
    content_row->setContentsMargins(0, 0, 0, 0);
    content_row->setSpacing(spacing);
    auto column = [](QGridLayout *grid) {
        auto *col = new QVBoxLayout;
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        col->addLayout(grid);
        col->addStretch(1);
        return col;
    };
    content_row->addLayout(column(tiles), 0);
    content_row->addLayout(column(details), 1);
    return content_row;
}

QGridLayout *DigitalInputModulePanel::make_detail_blocks(int label_min_width, bool rpm_first, bool wrap)
{
    auto *detail_grid = new QGridLayout;
    detail_grid->setHorizontalSpacing(14);
    detail_grid->setVerticalSpacing(8);
    // Blocks run two to a row: with four counting inputs, the third (idx 2) lands in row 1, column
    // 0.
    for (int idx = 0; idx < _map.counting_channels.size(); ++idx) {
        const int input = _map.counting_channels[idx];
        auto *block = new QWidget(this);
        auto *block_lay = new QVBoxLayout(block);
        block_lay->setContentsMargins(0, 0, 0, 0);
        block_lay->setSpacing(6);
        block_lay->addWidget(make_heading(SL("DI%1 details").arg(input)));
        DiDetailLabels labels;
        labels.state = make_value_label(label_min_width, 9, QFont::DemiBold);
        labels.rpm = make_value_label(label_min_width, 9, QFont::DemiBold);
        labels.rps = make_value_label(label_min_width, 9, QFont::DemiBold);
        labels.counter = make_value_label(label_min_width, 9, QFont::DemiBold);
        QLabel *first_speed = rpm_first ? labels.rpm : labels.rps;
        QLabel *second_speed = rpm_first ? labels.rps : labels.rpm;
        // State first and counter last; rpm_first only swaps the two speeds between them. The
        // labels keep their roles in DiDetailLabels whatever the order, so code that fills them
        // need not know it.
        for (QLabel *l : {labels.state.data(), first_speed, second_speed, labels.counter.data()}) {
            l->setWordWrap(wrap);
            block_lay->addWidget(l);
        }
        _di_detail_labels[input] = labels;
        // Chosen by input number, not by position in the list: if the counting channels were 3 and
        // 4, neither of these two members would be set, and the map above would still hold both.
        if (input == 1)
            di1_detail_labels = labels;
        else if (input == 2)
            di2_detail_labels = labels;
        detail_grid->addWidget(block, idx / 2, idx % 2);
    }
    return detail_grid;
}

QLabel *DigitalInputModulePanel::make_heading(const QString &text) { return make_column_heading(text, this); }

// The minimum width is measured once, from the caption given here; a longer caption set later
// would not raise it.
QPushButton *DigitalInputModulePanel::make_button(QHBoxLayout *row, const QString &caption)
{
    auto *b = new QPushButton(caption, this);
    b->setFixedHeight(45);
    b->setCursor(Qt::PointingHandCursor);
    // As wide as its caption needs, and a layout short of room must not
    // squeeze it below that.
    b->setMinimumWidth(b->sizeHint().width());
    row->addWidget(b);
    return b;
}

QBoxLayout *DigitalInputModulePanel::make_action_row(const std::function<void(QHBoxLayout *row)> &before_settings)
{
    // Channels and offsets are read in pairs below, so the shorter list sets the count and neither
    // is indexed past its end.
    const int n = qMin(_map.counting_channels.size(), _map.counting_offsets.size());
    auto *area = new QVBoxLayout;
    area->setSpacing(10);
    if (n > 2)
        area->setContentsMargins(8, 10, 8, 10);
    else
        area->setContentsMargins(10, 12, 10, 12);
    auto *row = new QHBoxLayout;
    row->setSpacing(n > 2 ? 12 : 14);
    area->addLayout(row);
    // With more than two counting inputs the mode, reset and latch buttons
    // fill the first row and the settings button has the second to itself.
    QHBoxLayout *last = row;
    if (n > 2) {
        last = new QHBoxLayout;
        last->setSpacing(12);
        last->setContentsMargins(0, 4, 0, 0);
        area->addLayout(last);
    }
    for (int i = 0; i < n; ++i) {
        const int ch = _map.counting_channels[i];
        const int off = _map.counting_offsets[i];
        // The second caption line gives the register references of this input's mode and pulses
        // per revolution: reference base plus block address plus the input's own offset.
        QPushButton *b = make_button(row, SL("DI%1 mode / PPR\n%2, %3")
                                              .arg(ch)
                                              .arg(HOLDING_REF_BASE + _map.mode_addr + off)
                                              .arg(HOLDING_REF_BASE + _map.ppr_addr + off));
        // The input number is captured by value, as the loop variable is gone by the time the
        // button is clicked.
        connect(b, &QPushButton::clicked, this, [this, ch] { _open_di_mode_dialog(ch); });
        di_mode_buttons[ch] = b;
        if (i == 0)
            di1_mode_btn = b;
        else if (i == 1)
            di2_mode_btn = b;
    }
    // Smallest and largest offset rather than first and last, so the map may list them in any
    // order. An empty list gives 0, because there is no element to dereference.
    const int first_off = _map.counting_offsets.isEmpty() ? 0 : *std::min_element(_map.counting_offsets.begin(), _map.counting_offsets.end());
    const int last_off = _map.counting_offsets.isEmpty() ? 0 : *std::max_element(_map.counting_offsets.begin(), _map.counting_offsets.end());
    // The added 1 turns a zero-based address into a coil number: address 0 with offsets 0 to 3
    // reads "coils 1-4".
    reset_counter_btn = make_button(row, SL("Reset counters\ncoils %1-%2")
                                              .arg(_map.counter_reset_coil_addr + first_off + 1)
                                              .arg(_map.counter_reset_coil_addr + last_off + 1));
    // Both ranges are inclusive, hence the -1: 24 inputs starting at reference N end at N + 23.
    latch_input_btn = make_button(row, SL("Latched inputs\n%1-%2, %3-%4")
                                            .arg(DISCRETE_REF_BASE + _map.latch_status_addr)
                                            .arg(DISCRETE_REF_BASE + _map.latch_status_addr + di_length - 1)
                                            .arg(INPUT_REG_REF_BASE + _map.latch_counter_addr)
                                            .arg(INPUT_REG_REF_BASE + _map.latch_counter_addr + di_length - 1));
    // Extra buttons go into the row that holds the settings button, just left of it. The check
    // matters, since calling an empty std::function throws.
    if (before_settings)
        before_settings(last);
    baudpar_btn = make_button(last, SL("Communication\nsettings"));
    row->addStretch();
    // With a single row the stretch has been added already; a second one is needed only when the
    // settings button has its own row.
    if (last != row)
        last->addStretch();
    connect(reset_counter_btn, &QPushButton::clicked, this, [this] { _reset_production_counter(); });
    connect(latch_input_btn, &QPushButton::clicked, this, [this] { _open_latch_input_dialog(); });
    connect(baudpar_btn, &QPushButton::clicked, this, [this] { _show_baud_parity_dialog(); });
    return area;
}

// ---------------------------------------------------------------- worker wiring

PanelWorkerBase *DigitalInputModulePanel::create_worker() { return create_module_worker(); }

// The cast is unchecked: whatever create_module_worker() returns must be a DigitalInputWorker.
void DigitalInputModulePanel::connect_worker(PanelWorkerBase *base)
{
    auto *w = static_cast<DigitalInputWorker *>(base);
    connect_digital_inputs(w, this);
    connect_result(w, &DigitalInputWorker::di_status_ready, [this](const QList<bool> &b) { _apply_di_status(b); });
    connect_result(w, &PanelWorkerBase::request_unanswered,
                   [this](int block, const QString &m) { on_request_unanswered(block, m); });
    // What is noted here about each operation is what on_write_done() later takes to title the box
    // of a failed write.
    connect_write_result(w, &PanelWorkerBase::write_sent,
                         [this](int op, bool went_out) { _writes_sent.heard(op, went_out); });
    connect_write_result(w, &PanelWorkerBase::write_heard,
                         [this](int op, bool answered, const QString &m) { on_write_heard(op, answered, m); });
}

// ---------------------------------------------------------------- host protocol

void DigitalInputModulePanel::attach_client(ModbusClientPtr client_, int unit_id_, const QString &mode_, int poll_ms)
{
    // Example: the user's time-out is 2 s and the rule says 1 s. The first attach keeps 2 and sets
    // 1; attaching again over the same link finds 1 and leaves the kept 2 alone. Had the time-out
    // been changed to 3 in between, 3 would be kept instead.
    if (client_ && _rules.attach_timeout_s) {
        // The user's time-out is what the link had before this panel gave
        // it its own (a re-attach over the same link finds its own there
        // already): it goes back when the panel lets go of the link.
        if (_own_timeout_on.lock() != client_ || client_->timeout_s() != *_rules.attach_timeout_s)
            _timeout_before = client_->timeout_s();
        _own_timeout_on = client_;
        client_->set_timeout_s(*_rules.attach_timeout_s);
    }
    // The client is moved away here, so everything that needs client_ stands above this line.
    DigitalPanelBase::attach_client(std::move(client_), unit_id_, mode_, poll_ms);
    set_title_online();
    start_detail_timer();
    _request_poll();
    if (_rules.details_at_attach)
        _poll_di_details();
}

// The old time-out goes back only if the link still exists and still has the panel's own value;
// one set by someone else in the meantime stays.
void DigitalInputModulePanel::detach_client()
{
    // The panel's own time-out holds while it is shown; another panel
    // taking the link works with the user's.
    if (const ModbusClientPtr held = std::exchange(_own_timeout_on, {}).lock();
        held && _rules.attach_timeout_s && _timeout_before && held->timeout_s() == *_rules.attach_timeout_s)
        held->set_timeout_s(*_timeout_before);
    _timeout_before.reset();
    DigitalPanelBase::detach_client();
    set_title_offline();
    inputs = QList<bool>(di_length, false);
    if (_rules.blank_on_outage)
        blank_readouts();
}

void DigitalInputModulePanel::_before_refresh_restart()
{
    start_detail_timer();
}

void DigitalInputModulePanel::_after_refresh_restart()
{
    // As at attach: the status first, so the indicators do not wait for the
    // details (up to sixteen requests) and a dead link shows at once.
    if (_rules.details_at_attach)
        _poll_di_details();
}

void DigitalInputModulePanel::closeEvent(QCloseEvent *event) { close_panel(event); }

// ---------------------------------------------------------------- results

void DigitalInputModulePanel::show_input(int index, bool on)
{
    QLabel *l = di_status_labels.value(index);
    if (!l)
        return;
    const PanelTheme &t = theme();
    if (on) {
        l->setText(dic::on_text());
        l->setStyleSheet(dic::on_style().arg(_rules.accent_on_look ? t.ACCENT_COLOR : t.ONLINE_COLOR));
    } else {
        l->setText(dic::off_text());
        // off_style() has two places to fill, cell colour then text colour; the two-argument arg()
        // fills both in one pass.
        l->setStyleSheet(dic::off_style().arg(t.INPUT_COLOR, t.TEXT_COLOR));
    }
}

void DigitalInputModulePanel::show_input_not_read(int index)
{
    show_di_cell_unknown(di_status_labels.value(index));
}

// Goes by the labels that exist, not by the input count. Speeds and counters are not blanked here;
// that is what blank_readouts() adds.
void DigitalInputModulePanel::show_inputs_unknown()
{
    for (auto it = di_status_labels.cbegin(); it != di_status_labels.cend(); ++it)
        show_input_not_read(it.key());
    show_detail_states_unknown();
}

void DigitalInputModulePanel::blank_readouts()
{
    show_inputs_unknown();
    blank_details();
}

// A status longer than the module is cut to its inputs. A short one, say 16 bits for 24 inputs, is
// either padded with off to 24 or left at 16, and then the last eight cells keep what they showed.
void DigitalInputModulePanel::_apply_di_status(const QList<bool> &bits)
{
    inputs = bits.mid(0, di_length);
    // Counted before the padding, as it tells real bits from added ones: with 16 given of 24,
    // indexes 16 to 23 are shown as not read when short_status_not_read is set, otherwise as off.
    const int given = static_cast<int>(inputs.size());
    if (_rules.pad_short_status)
        while (inputs.size() < di_length)
            inputs.append(false);
    // At this point `inputs` holds the new states, while the cells, di_states and the title are
    // brought up to date only afterwards; a directly connected slot should read `inputs`.
    if (end_outage_on_data()) {
        Q_EMIT io_updated();
    } else if (_rules.comm_ok_every_status) {
        Q_EMIT comm_ok();
        Q_EMIT io_updated();
    }
    for (int i = 0; i < inputs.size(); ++i) {
        if (i >= given && _rules.short_status_not_read)
            show_input_not_read(i);
        else
            show_input(i, inputs[i]);
    }
    di_states = QList<bool>(inputs);
    set_title_online();
}

void DigitalInputModulePanel::on_outage_started()
{
    // The base has stopped polling until the host refreshes or attaches
    // again; the title says what happened.
    set_title_error();
    // Nothing says what the inputs do now: no state shown is taken for live.
    if (_rules.blank_on_outage)
        blank_readouts();
    else
        show_inputs_unknown();
}

// Blanks the same readouts as on_outage_started(), but leaves the title to others.
void DigitalInputModulePanel::show_values_unknown()
{
    DigitalPanelBase::show_values_unknown();
    if (_rules.blank_on_outage)
        blank_readouts();
    else
        show_inputs_unknown();
}

void DigitalInputModulePanel::on_read_refused(int block, const QString &message, CommFailureKind kind,
                                              const QString &read)
{
    DigitalPanelBase::on_read_refused(block, message, kind, read);
    _on_di_read_refused(block, message);
}

// The digital-input part hears of both outcomes first. A failure then ends here, so only a write
// that went in leads to the reads below.
void DigitalInputModulePanel::on_write_done(int operation, bool ok, const QString &message)
{
    _on_di_write_done(operation, ok, message);
    if (!ok) {
        // Titled by what of it went out; a failure without a message was
        // told already.
        const WriteWentOut went_out = _writes_sent.take(operation);
        if (!message.isEmpty())
            message_box::warning(this, write_outcome_title(went_out), message);
        return;
    }
    _poll_details();
    // The counters first, then the latched states: an open latch dialog
    // shows a reset as soon as it landed.
    if (_rules.latches_after_write)
        refresh_latches();
}

} // namespace orlune
