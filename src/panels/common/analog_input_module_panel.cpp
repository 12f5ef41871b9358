/*
 * Builds an analog input panel from a ModuleTraits record and starts the reads of each session.
 * The traits' channel groups, or one group standing in for them, decide the boxes, captions and
 * units, and register numbers are computed from the traits' block addresses plus the channel
 * index. _build_ui fills the label lists that the mixin and the caption code later index by
 * channel, so it has to run before a session shows anything. The worker is created and wired here,
 * and _start_session_io then orders the first requests on attach and refresh. Master-mode reads
 * and writes pass through a route assembled per request.
 */
#include "panels/common/analog_input_module_panel.h"

#include "core/scramble.h"
#include "core/register_refs.h"
#include "panels/common/panel_helpers.h"

#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace orlune {

using ai::indicator_style;
using ai::row_style;
using ai::value_font_family;

namespace {

// In pixels, for captions of two lines; a caption with more lines would be cut off, because make()
// fixes the height.
constexpr int BUTTON_HEIGHT = 52;

QString panel_font_family() { return base_font_family(); }

} // namespace

AnalogInputModulePanel::AnalogInputModulePanel(const ModuleTraits &traits, QWidget *parent)
    : AnalogInputSessionPanel(parent), _traits(traits), _groups(traits.groups)
{
    if (_groups.isEmpty())
        _groups = {{traits.group_caption, 0, traits.channels, QString(), 0}};
    set_comm_read_rules(traits.comm_read_rules);
    // The selector matches the object name set next, so the two strings must stay equal. A bare
    // QWidget rule would colour the child widgets as well.
    setStyleSheet(SL("QWidget#ai_module_panel { background-color: %1; }").arg(theme().BG_COLOR));
    setObjectName(SL("ai_module_panel"));
}

AnalogInputModulePanel::~AnalogInputModulePanel()
{
    // Nothing may tick into a half-destroyed panel; the base destructor
    // stops the worker thread.
    stop_all_timers();
}

// Counts the labels built so far, hence 0 before _build_ui has run. Any other name gives nullopt,
// which a caller can tell apart from an empty sequence.
std::optional<qsizetype> AnalogInputModulePanel::panel_sequence_length(const QString &name) const
{
    if (name == cm::AI_SEQUENCE_NAMES().value(1))  // the value labels
        return _ai_labels.size();
    return std::nullopt;
}

// Channels are zero-based and the end is exclusive: first 4 with count 4 takes channels 4 to 7.
// The first match wins if groups overlap, and a channel outside them gives nullptr, which callers
// must check. The pointer refers into _groups and is valid only while that list is unchanged.
const AiChannelGroup *AnalogInputModulePanel::group_of(int channel) const
{
    for (const AiChannelGroup &g : _groups)
        if (channel >= g.first && channel < g.first + g.count)
            return &g;
    return nullptr;
}

// An empty result means the channel has no kind of its own, and the caller then keeps the mixin's
// text. The register follows the mode: with raw at 0 and float at 20, channel index 2 is captioned
// CH3 and names address 2 in plain mode, but 20 + 2 * 2 = 24 in float mode, each turned into a
// reference number by ir_ref.
QString AnalogInputModulePanel::kind_caption(int channel, bool float_mode) const
{
    const AiChannelGroup *g = group_of(channel);
    if (!g || g->kind.isEmpty())
        return {};
    const AiRegisterBlocks &b = _traits.blocks;
    // The first register of a float pair names it, and the value itself
    // carries the float unit, so the caption stays as narrow as the plain one.
    if (float_mode)
        return SL("CH%1 %2 (IR %3)").arg(channel + 1).arg(g->kind).arg(ir_ref(b.flt + 2 * channel));
    // The raw unit stands in the caption here, unlike in float mode, so a change of mode changes
    // both the register number and the text after it.
    return SL("CH%1 %2 (IR %3, %4)").arg(channel + 1).arg(g->kind).arg(ir_ref(b.raw + channel)).arg(g->raw_unit);
}

QString AnalogInputModulePanel::kind_row_name(int channel) const
{
    const AiChannelGroup *g = group_of(channel);
    if (!g || g->kind.isEmpty())
        return {};
    return SL("CH %1  %2 (%3)").arg(channel + 1).arg(g->kind, g->raw_unit);
}

// The mixin writes its text on the rows first and the kinds then replace it where there is one; in
// the reverse order the mixin would overwrite them. Has to run again whenever is_float_mode
// changes, since the captions name the registers of the current mode.
void AnalogInputModulePanel::_refresh_ai_channel_labels()
{
    analog_input_panel::_refresh_ai_channel_labels();
    // A module that mixes kinds of input says on each row which one it is.
    for (int i = 0; i < _ai_channel_labels.size(); ++i) {
        const QString caption = kind_caption(i, is_float_mode);
        if (_ai_channel_labels[i] && !caption.isEmpty())
            _ai_channel_labels[i]->setText(caption);
    }
}

QString AnalogInputModulePanel::ai_value_unit_of(int channel) const
{
    if (!is_float_mode)
        return _traits.raw_unit;
    const AiChannelGroup *g = group_of(channel);
    // A group's own float unit wins; a group that leaves it empty, or a channel in no group, falls
    // back to the module's unit.
    return g && !g->float_unit.isEmpty() ? g->float_unit : _traits.float_unit;
}

// ---------------------------------------------------------------- layout

void AnalogInputModulePanel::_build_ui()
{
    const PanelTheme &t = theme();
    const AiRegisterBlocks &b = _traits.blocks;
    const int n = _traits.channels;
    auto *main = new QVBoxLayout(this);
    _main_layout = main;
    main->setSpacing(8);
    main->setContentsMargins(8, 8, 8, 8);

    title_label = add_title_header(main, _traits.title, {.title_panel_colours = false});

    // The state cells take the width of their longest state text, so a
    // change of state never clips the words; the value column gives way.
    const QFontMetrics indicator_fm(QFont(panel_font_family(), 9, QFont::Bold));
    auto indicator_width = [&indicator_fm](std::initializer_list<QString> samples) {
        int w = 0;
        for (const QString &s : samples)
            w = std::max(w, indicator_fm.horizontalAdvance(s));
        return w + 40;  // padding, frame and the grid's margins
    };
    const QFontMetrics caption_fm(QFont(panel_font_family(), 10, QFont::Bold));
    // The widths are measured with the last channel's numbers, the highest and so at least as long
    // as the others. For 8 channels and a float block at 20 the last pair starts at 20 + 2 * 7 =
    // 34.
    const int last_float = ir_ref(b.flt + 2 * (n - 1));
    const int last_sensor = di_ref(b.di_sensor_open + n - 1);
    const int last_alarm = di_ref(b.di_alarm_status + n - 1);
    // Every box has the same columns, so the rows of all boxes line up.
    int caption_text_width =
        caption_fm.horizontalAdvance(SL("CH%1  (IR %2-%3, float)").arg(n).arg(last_float).arg(last_float + 1));
    // Both modes are measured whichever is active, so switching the data type later does not need
    // a wider column.
    for (int i = 0; i < n; ++i)
        for (const bool float_mode : {true, false})
            caption_text_width = std::max(caption_text_width, caption_fm.horizontalAdvance(kind_caption(i, float_mode)));
    const int caption_width = std::max(170, caption_text_width + 40);
    const int sensor_width = std::max(
        120, indicator_width({SL("Sensor open (DI %1)").arg(last_sensor), SL("Sensor OK (DI %1)").arg(last_sensor)}));
    const int alarm_width =
        std::max(140, indicator_width({SL("ALARM (DI %1)").arg(last_alarm), SL("No alarm (DI %1)").arg(last_alarm)}));

    // The labels are appended in the order of the groups but looked up by channel, so the groups
    // must run from channel 0 upwards without gaps or overlaps. With two groups of four, the first
    // row of the second box must become entry 4 in each list.
    for (const AiChannelGroup &g : std::as_const(_groups)) {
        auto *box = new QGroupBox(g.title, this);
        box->setStyleSheet(group_box_style(GROUP_PADDING_ANALOG));
        group_boxes.append(box);
        auto *ai_layout = new QGridLayout(box);
        ai_layout->setHorizontalSpacing(10);
        ai_layout->setVerticalSpacing(8);
        ai_layout->setColumnMinimumWidth(0, caption_width);
        ai_layout->setColumnMinimumWidth(1, 140);
        ai_layout->setColumnMinimumWidth(2, sensor_width);
        ai_layout->setColumnMinimumWidth(3, alarm_width);
        ai_layout->setColumnStretch(1, 1);

        for (int row = 0; row < g.count; ++row) {
            // Registers are counted by channel and grid rows by box: row 0 of a group that starts
            // at 4 uses discrete input di_sensor_open + 4, yet sits in grid row 0 of its own box.
            const int i = g.first + row;
            auto *ch = new QLabel(QString(), box);
            ch->setAlignment(Qt::AlignCenter);
            ch->setFont(QFont(panel_font_family(), 10, QFont::Bold));
            ch->setStyleSheet(row_style(t.TEXT_COLOR, t.ACCENT_COLOR));
            ch->setFixedHeight(_traits.row_height);
            _ai_channel_labels.append(ch);
            ai_layout->addWidget(ch, row, 0);

            auto *val = new QLabel(SL("0"), box);
            val->setAlignment(Qt::AlignCenter);
            val->setFont(QFont(value_font_family(), 10, QFont::Bold));
            val->setStyleSheet(row_style(t.ACCENT_COLOR, t.ACCENT_COLOR));
            val->setFixedHeight(_traits.row_height);
            _ai_labels.append(val);
            ai_layout->addWidget(val, row, 1);

            auto *sensor = new QLabel(SL("Sensor (DI %1)").arg(di_ref(b.di_sensor_open + i)), box);
            sensor->setAlignment(Qt::AlignCenter);
            sensor->setFont(QFont(panel_font_family(), 9, QFont::Bold));
            sensor->setStyleSheet(indicator_style(t.ONLINE_COLOR));
            sensor->setFixedHeight(_traits.row_height);
            _sensor_labels.append(sensor);
            ai_layout->addWidget(sensor, row, 2);

            auto *alarm = new QLabel(SL("Alarm (DI %1)").arg(di_ref(b.di_alarm_status + i)), box);
            alarm->setAlignment(Qt::AlignCenter);
            alarm->setFont(QFont(panel_font_family(), 9, QFont::Bold));
            alarm->setStyleSheet(indicator_style(t.ONLINE_COLOR));
            alarm->setFixedHeight(_traits.row_height);
            _alarm_labels.append(alarm);
            ai_layout->addWidget(alarm, row, 3);
        }
        main->addWidget(box);
    }
    // Called only now because it walks the caption labels appended above; these were created with
    // empty text.
    _refresh_ai_channel_labels();

    // The base's status and timing texts; the link state shows through the
    // title, the poll time only where the module shows it.
    status_label = new QLabel(this);
    // The label exists even though it stays hidden, because _set_online and _set_offline pass it
    // on to the base's status functions.
    status_label->hide();
    timing_label = new QLabel(this);
    timing_label->setFont(QFont(panel_font_family(), 11, QFont::Bold));
    // A child left out of every layout would still appear with the panel, in its top left corner,
    // so it has to be hidden explicitly.
    if (!_timing_label_visible())
        timing_label->hide();
    main->addStretch(1);

    auto make = [this](const QString &caption) {
        auto *btn = new QPushButton(caption, this);
        btn->setFixedHeight(BUTTON_HEIGHT);
        btn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        btn->setCursor(Qt::PointingHandCursor);
        return btn;
    };
    // Offsets take one register per channel and gains two, so 8 channels end at offset + 7 and
    // gain + 15.
    btn_calibration = make(SL("Offset and gain calibration\nHR %1-%2, %3-%4")
                               .arg(hr_ref(b.offset))
                               .arg(hr_ref(b.offset) + n - 1)
                               .arg(hr_ref(b.gain))
                               .arg(hr_ref(b.gain) + 2 * n - 1));
    btn_type = make(SL("Data type\nIR %1-%2 / %3-%4")
                        .arg(ir_ref(b.raw))
                        .arg(ir_ref(b.raw) + n - 1)
                        .arg(ir_ref(b.flt))
                        .arg(ir_ref(b.flt) + 2 * n - 1));
    // One range spans the mode, minimum and maximum blocks, from the first mode register to the
    // last maximum. With the shared layout and 8 channels that is addresses 660 to 707, which
    // includes the unused numbers between the blocks.
    btn_alarm = make(SL("Alarm configuration\nHR %1-%2").arg(hr_ref(b.alarm_mode)).arg(hr_ref(b.alarm_max) + n - 1));
    btn_ai_latched_alarm = make(SL("Latched alarms\nDI %1-%2")
                                    .arg(di_ref(b.di_latch_status))
                                    .arg(di_ref(b.di_latch_status) + n - 1));
    btn_baud = make(SL("Communication\nsettings"));
    // Without a caption the button is never created, so code that uses btn_master_mode has to test
    // the pointer, as _place_buttons does.
    if (!_traits.master_mode_caption.isEmpty()) {
        btn_master_mode = make(_traits.master_mode_caption);
        connect(btn_master_mode, &QPushButton::clicked, this, [this] { _open_master_mode_dialog(); });
    }

    connect(btn_calibration, &QPushButton::clicked, this, [this] { _open_config_dialog(); });
    connect(btn_type, &QPushButton::clicked, this, [this] { _open_data_type(); });
    connect(btn_alarm, &QPushButton::clicked, this, [this] { _open_alarm_config_dialog(); });
    connect(btn_ai_latched_alarm, &QPushButton::clicked, this, [this] { _open_ai_latched_alarm_status_dialog(); });
    connect(btn_baud, &QPushButton::clicked, this, [this] { _show_baud_parity_dialog(); });

    auto *config_grid = new QGridLayout;
    config_grid->setHorizontalSpacing(12);
    config_grid->setVerticalSpacing(10);
    // Needs the buttons created above, since it adds them to the grid through their member
    // pointers.
    _place_buttons(config_grid);
    main->addLayout(config_grid);

    if (_timing_label_visible()) {
        auto *footer = new QHBoxLayout;
        footer->setSpacing(10);
        footer->addWidget(timing_label);
        footer->addStretch(1);
        main->addLayout(footer);
    }
}

// Calibration spans two of the four columns. Equal stretch on all four keeps the proportions even
// though the second row leaves its last column empty.
void AnalogInputModulePanel::_place_buttons(QGridLayout *grid)
{
    grid->addWidget(btn_calibration, 0, 0, 1, 2);
    grid->addWidget(btn_type, 0, 2);
    grid->addWidget(btn_alarm, 0, 3);
    grid->addWidget(btn_ai_latched_alarm, 1, 0);
    grid->addWidget(btn_baud, 1, 1);
    if (btn_master_mode)
        grid->addWidget(btn_master_mode, 1, 2);
    for (int col = 0; col < 4; ++col)
        grid->setColumnStretch(col, 1);
}

void AnalogInputModulePanel::_open_master_mode_dialog()
{
    if (!_may_open_kept_dialog())
        return;
    show_kept_dialog(_master_mode_dialog, [this] { return make_master_mode_dialog(); });
}

namespace {

// Filled anew for each request, so the address, limits and refusal text are those of the moment of
// the call. The route holds a plain pointer to the panel and does not own it.
master_mode::Route analog_route(AnalogInputModulePanel &panel)
{
    master_mode::Route route;
    route.panel = &panel;
    route.address = panel.master_mode_address();
    route.limits = panel.master_mode_limits();
    route.polls = master_mode::analog_polls(panel);
    route.not_connected = panel.refusal_words().text;
    return route;
}

} // namespace

// The result arrives through `done` rather than as a return value; the callback is moved into the
// request, so it must not be used here afterwards.
void AnalogInputModulePanel::read_master_mode_config(QObject *receiver, master_mode::ReadDone done)
{
    master_mode::post_read(analog_route(*this), receiver, std::move(done));
}

void AnalogInputModulePanel::write_master_mode_config(const MasterModeConfig &cfg, QObject *receiver,
                                                      master_mode::WriteDone done)
{
    master_mode::post_write(analog_route(*this), cfg, receiver, std::move(done));
}

// ---------------------------------------------------------------- worker

PanelWorkerBase *AnalogInputModulePanel::create_worker()
{
    AnalogInputWorker *w = make_ai_worker();
    // Set directly on the new object, before it is handed back to the base; later changes of mode
    // go through _send_set_float_mode instead.
    w->set_float_mode(is_float_mode);
    return w;
}

void AnalogInputModulePanel::connect_worker(PanelWorkerBase *base)
{
    // Holds only while create_worker returns an AnalogInputWorker or a class derived from it; the
    // cast is unchecked. The concrete type is needed because connect_ai_worker takes the addresses
    // of the worker's own signals.
    auto *w = static_cast<AnalogInputWorker *>(base);
    connect_ai_worker(w);
}

// ---------------------------------------------------------------- host protocol

void AnalogInputModulePanel::_start_session_io()
{
    // Queued behind the worker's configure, ahead of every read below.
    _send_set_float_mode(is_float_mode);
    _refresh_ai_channel_labels();
    // May show nothing yet: it returns at once while the link is marked down, and puts itself off
    // while an answer is still awaited.
    _set_online();
    // Stays outside the callback below, since its answer is what releases that callback after a
    // loss. Moved inside, it would wait for itself and no read would go out.
    request_holding_refresh();
    // The configuration blocks go first and only then the polls. Taken
    // while the loss stands, or after an unanswered request, the rest waits
    // for the answer to the offsets' read: its silence is the loss, and
    // nothing more goes out after it.
    _safe_stop_timer(poll_timer);
    after_loss_answered(SL("attach reads"), [this] {
        request_gain_refresh();
        request_alarm_config_refresh();
        request_ai_alarm_latched_status_refresh();
        request_ai_alarm_counter_refresh();
        // The timer was stopped above and starts again only here, so if the answer never comes
        // this code does not resume polling. The direct request after it spares the first values a
        // wait of one full _poll_ms.
        _safe_start_timer(poll_timer, _poll_ms);
        _request_poll();
    });
}

} // namespace orlune
