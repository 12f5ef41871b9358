// The monitor window's widget tree: header, channel table, status strip and
// error-log drawer, and the filling of the table's rows and the drawer.

#include "tools/panel_field_monitor.h"

#include "base/app_resources.h"
#include "base/constants.h"
#include "core/scramble.h"
#include "panels/common/panel_common.h"
#include "core/count_text.h"
#include "tools/field_diagnostics.h"
#include "tools/field_monitor_widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orlune {

using namespace field_monitor;

namespace {

QString font_family() { return base_font_family(); }

QFont monitor_font(int pt, bool bold)
{
    QFont f(font_family(), pt);
    f.setBold(bold);
    return f;
}

// Returns a template: the caller fills in the colour with arg before the text can serve as a style
// sheet.
QString field_label_style() { return SL("QLabel { color: %1; }"); }

QLabel *field_label(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(monitor_font(9, true));
    l->setStyleSheet(field_label_style().arg(theme().TEXT_COLOR));
    return l;
}

} // namespace

// Each builder appends its part to main_layout, so the call order is also the order on screen from
// top to bottom. Filling the rows ends with the view filter and the active count, and the badge
// writes to the drawer's widgets, so these calls come after all three builders.
void FieldMonitorWindow::_build_ui()
{
    auto *central = new QWidget(this);
    setCentralWidget(central);
    main_layout = new QVBoxLayout(central);
    main_layout->setContentsMargins(12, 10, 12, 10);
    main_layout->setSpacing(8);
    _build_header();
    _build_table();
    _build_status_and_drawer();
    _update_poll_btn_styles(false);
    _populate_table_rows();
    _update_log_drawer_badge();
}

// Builds three rows inside one frame: logo and title, polling controls with the setup menu, and
// recording controls with the view filter. Every input gets its starting value before its signal
// is connected, so building the header runs none of the change handlers.
void FieldMonitorWindow::_build_header()
{
    const PanelTheme &t = theme();
    auto *header_frame = new QFrame(this);
    // The style sheet selects the frame by this name. A plain QFrame rule would also give its
    // background and border to the separator and the labels inside, because QLabel is itself a
    // QFrame.
    header_frame->setObjectName(SL("monitorHeader"));
    header_frame->setStyleSheet(
        SL("QFrame#monitorHeader { background: %1; border: 1px solid #d5dce4; border-radius: 8px; }").arg(t.PANEL_COLOR));
    auto *header_layout = new QVBoxLayout(header_frame);
    header_layout->setContentsMargins(10, 8, 10, 8);
    header_layout->setSpacing(8);

    auto *top_row = new QHBoxLayout;
    top_row->setContentsMargins(0, 0, 0, 0);
    top_row->setSpacing(12);
    // The logo is created without a parent; it gets the header frame as its parent when the top
    // row joins the header's layout.
    QWidget *logo = create_logo_widget(nullptr);
    // The logo is resized only if it is a label that really holds a picture; anything else is
    // shown as it comes. The picture is fitted into 160 by 38 with its proportions kept, so one of
    // 320 by 152 becomes 80 by 38.
    if (auto *pix_label = qobject_cast<QLabel *>(logo); pix_label && !pix_label->pixmap().isNull())
        pix_label->setPixmap(pix_label->pixmap().scaled(160, 38, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    top_row->addWidget(logo, 0, Qt::AlignVCenter);
    auto *title_layout = new QVBoxLayout;
    title_layout->setSpacing(1);
    title_layout->setContentsMargins(0, 0, 0, 0);
    auto *heading_lbl = new QLabel(SL("Field Monitor"), this);
    heading_lbl->setFont(monitor_font(13, true));
    heading_lbl->setStyleSheet(SL("QLabel { color: %1; }").arg(t.TEXT_COLOR));
    auto *caption_lbl = new QLabel(SL("Multi-device Modbus polling over serial RTU, Modbus TCP and RTU over TCP"), this);
    caption_lbl->setFont(monitor_font(8, true));
    caption_lbl->setStyleSheet(SL("QLabel { color: #6b7785; }"));
    title_layout->addWidget(heading_lbl);
    title_layout->addWidget(caption_lbl);
    top_row->addLayout(title_layout, 0);
    top_row->addStretch(1);
    header_layout->addLayout(top_row);

    auto *sep = new QFrame(this);
    sep->setFrameShape(QFrame::HLine);
    sep->setFrameShadow(QFrame::Plain);
    sep->setFixedHeight(1);
    sep->setStyleSheet(SL("QFrame { background: #d5dce4; border: none; }"));
    header_layout->addWidget(sep);

    auto *tools_row = new QHBoxLayout;
    tools_row->setContentsMargins(0, 2, 0, 2);
    tools_row->setSpacing(8);
    poll_toggle_btn = new QPushButton(SL("Start polling"), this);
    // Both names point to the one toggle button. Code that disables or restyles start_btn changes
    // stop_btn as well.
    start_btn = poll_toggle_btn;
    stop_btn = poll_toggle_btn;
    poll_toggle_btn->setFont(monitor_font(9, true));
    poll_toggle_btn->setFixedHeight(32);
    poll_toggle_btn->setMinimumWidth(150);
    connect(poll_toggle_btn, &QPushButton::clicked, this, &FieldMonitorWindow::_on_poll_toggle_clicked);
    tools_row->addWidget(poll_toggle_btn);
    tools_row->addSpacing(12);
    auto *interval_box = new QHBoxLayout;
    interval_box->addWidget(field_label(SL("Poll every"), this));
    interval_spin = new HumanIntervalSpinBox(this);
    interval_spin->setToolTip(SL("Time from the start of one poll pass to the next; type e.g. 5, 1m 30s or 0.5 h."));
    interval_spin->setFixedHeight(30);
    interval_spin->setMinimumWidth(95);
    // Set before the connection below, so the stored interval is shown without being reported as a
    // user's change.
    interval_spin->setValue(_poll_interval_s);
    connect(interval_spin, &QSpinBox::valueChanged, this, &FieldMonitorWindow::_on_interval_changed);
    interval_box->addWidget(interval_spin);
    tools_row->addLayout(interval_box);
    tools_row->addSpacing(10);
    auto *gap_box = new QHBoxLayout;
    gap_box->addWidget(field_label(SL("Gap"), this));
    gap_spin = new QSpinBox(this);
    gap_spin->setRange(0, MAX_GAP_MS);
    gap_spin->setSingleStep(5);
    gap_spin->setValue(_inter_packet_gap_ms);
    gap_spin->setSuffix(SL(" ms"));
    gap_spin->setFixedHeight(30);
    gap_spin->setToolTip(SL("Pause between two requests of one pass."));
    connect(gap_spin, &QSpinBox::valueChanged, this, &FieldMonitorWindow::_on_gap_changed);
    gap_box->addWidget(gap_spin);
    tools_row->addLayout(gap_box);
    tools_row->addSpacing(14);
    setup_menu_btn = new QPushButton(SL("Setup"), this);
    setup_menu_btn->setFont(monitor_font(9, false));
    setup_menu_btn->setFixedHeight(30);
    setup_menu_btn->setToolTip(SL("Save, load or clear the channel setup."));
    // The button is the menu's parent and deletes it. The actions belong to the menu, so the act_
    // members are plain pointers that are valid as long as the button exists.
    auto *setup_menu = new QMenu(setup_menu_btn);
    act_save_setup = setup_menu->addAction(SL("Save setup"));
    act_save_setup->setToolTip(SL("Save the setup to its current file."));
    act_save_as_setup = setup_menu->addAction(SL("Save setup as..."));
    act_save_as_setup->setToolTip(SL("Save the setup under a new name."));
    act_load_setup = setup_menu->addAction(SL("Load setup..."));
    act_load_setup->setToolTip(SL("Load a setup file."));
    setup_menu->addSeparator();
    act_clear_setup = setup_menu->addAction(SL("Clear setup"));
    act_clear_setup->setToolTip(SL("Reset all 100 channels."));
    connect(act_save_setup, &QAction::triggered, this, &FieldMonitorWindow::_on_save_setup_clicked);
    // The lambda takes no argument, so the checked flag that triggered carries is not handed on to
    // the dialog function.
    connect(act_save_as_setup, &QAction::triggered, this, [this] { _save_setup_as_dialog(); });
    connect(act_load_setup, &QAction::triggered, this, &FieldMonitorWindow::_load_config_dialog);
    connect(act_clear_setup, &QAction::triggered, this, &FieldMonitorWindow::_on_clear_setup_clicked);
    setup_menu_btn->setMenu(setup_menu);
    tools_row->addWidget(setup_menu_btn);
    tools_row->addStretch(1);
    header_layout->addLayout(tools_row);

    auto *rec_row = new QHBoxLayout;
    rec_row->setContentsMargins(0, 2, 0, 2);
    rec_row->setSpacing(8);
    rec_toggle_btn = new QPushButton(SL("Start recording"), this);
    rec_toggle_btn->setFont(monitor_font(9, true));
    rec_toggle_btn->setFixedHeight(30);
    rec_toggle_btn->setToolTip(SL("Record the enabled channels' values into a CSV file."));
    connect(rec_toggle_btn, &QPushButton::clicked, this, &FieldMonitorWindow::_on_rec_toggle_clicked);
    // Gives the new button its idle caption and colours. It must come after the button's creation,
    // since the function writes to rec_toggle_btn.
    _update_rec_btn_styles(false);
    rec_row->addWidget(rec_toggle_btn);
    auto *rec_int_box = new QHBoxLayout;
    rec_int_box->addWidget(field_label(SL("Record every"), this));
    rec_interval_spin = new HumanIntervalSpinBox(this);
    rec_interval_spin->setToolTip(SL("Time between two recorded rows; never shorter than the poll interval."));
    rec_interval_spin->setFixedHeight(30);
    rec_interval_spin->setMinimumWidth(85);
    // The poll interval is the lower limit, because a row is written at most once per poll cycle.
    // setValue clamps to it: with polling every 10 s and a stored recording interval of 5 s the
    // box shows 10 s.
    rec_interval_spin->setMinimum(_poll_interval_s);
    rec_interval_spin->setValue(_rec_interval_s);
    connect(rec_interval_spin, &QSpinBox::valueChanged, this, &FieldMonitorWindow::_on_rec_interval_changed);
    rec_int_box->addWidget(rec_interval_spin);
    rec_row->addLayout(rec_int_box);
    // Stays hidden until _update_rec_status_ui shows it for a recording.
    rec_status_pill = new QLabel(QString(), this);
    rec_status_pill->setFixedHeight(26);
    rec_status_pill->hide();
    rec_row->addWidget(rec_status_pill);
    // The style's own folder icon: a folder glyph in the caption needs an
    // emoji font that a plain installation lacks, and draws an empty box.
    rec_folder_btn = new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon), QString(), this);
    // The button has only an icon, so this name is what a screen reader can announce.
    rec_folder_btn->setAccessibleName(SL("Recordings folder"));
    rec_folder_btn->setToolTip(SL("Open the recordings folder."));
    rec_folder_btn->setFixedHeight(30);
    rec_folder_btn->setFixedWidth(34);
    connect(rec_folder_btn, &QPushButton::clicked, this, &FieldMonitorWindow::_on_open_recordings_folder);
    rec_row->addWidget(rec_folder_btn);
    rec_row->addSpacing(16);
    auto *view_box = new QHBoxLayout;
    view_box->addWidget(field_label(SL("Show"), this));
    view_filter_combo = new QComboBox(this);
    view_filter_combo->setFont(monitor_font(9, false));
    view_filter_combo->setFixedHeight(30);
    view_filter_combo->setMinimumWidth(165);
    view_filter_combo->addItem(SL("Enabled channels"), VIEW_ACTIVE_KEY());
    // The number in this caption, like the one in the tooltip of the clear action, is literal text
    // and does not follow TOTAL_CHANNELS.
    view_filter_combo->addItem(SL("All 100 channels"), VIEW_ALL_KEY());
    view_filter_combo->addItem(SL("Channels in error"), VIEW_ERRORS_KEY());
    view_filter_combo->setToolTip(SL("Which channel rows the table shows."));
    // Connected only after the entries are in. Adding the first entry to an empty combo box
    // changes its current index, and the handler would then run before _build_table has created
    // the table.
    connect(view_filter_combo, &QComboBox::currentIndexChanged, this, &FieldMonitorWindow::_on_view_filter_changed);
    view_box->addWidget(view_filter_combo);
    rec_row->addLayout(view_box);
    rec_row->addStretch(1);
    header_layout->addLayout(rec_row);

    main_layout->addWidget(header_frame, 0);
}

// Creates one row per channel for good, so a table row and the index in configs are the same
// number. The cells are filled later by _populate_table_rows.
void FieldMonitorWindow::_build_table()
{
    table = new QTableWidget(TOTAL_CHANNELS, 9, this);
    table->setHorizontalHeaderLabels({SL("#"), SL("Tag"), SL("Connection"), SL("Device"), SL("Register"),
                                      SL("Format"), SL("Value"), SL("Status"), SL("")});
    table->verticalHeader()->setVisible(false);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setStyleSheet(
        SL("QTableWidget { background: #ffffff; gridline-color: #e2e7ee; border: 1px solid #d5dce4; border-radius: 6px; }"
           "QTableWidget::item:selected { background: #dbe7fb; color: #1f2933; }"
           "QHeaderView::section { background: #f4f6f9; color: #1f2933; font-weight: bold; border: none;"
           " border-bottom: 1px solid #d5dce4; padding: 4px; }"));
    QHeaderView *hh = table->horizontalHeader();
    for (int s = 0; s < 9; ++s)
        hh->setSectionResizeMode(s, QHeaderView::Interactive);
    hh->setCascadingSectionResizes(false);
    hh->setHighlightSections(false);
    // One width in pixels for each of the nine columns, in column order. The list is filled before
    // the reset below is called, so the defaults exist by then.
    _default_col_widths = {48, 165, 190, 65, 95, 145, 170, 125, 75};
    _reset_column_widths();
    // The same 36 is used as the row height, as the scroll step and in the resize filter; change
    // the three together.
    for (int r = 0; r < TOTAL_CHANNELS; ++r)
        table->setRowHeight(r, 36);
    table->verticalScrollBar()->setSingleStep(36);
    _row_resize_filter = new TableRowResizeFilter(table, 36);
    // Mouse events over the cells of an item view go to its viewport, so a filter on the table
    // itself would not receive them.
    table->viewport()->installEventFilter(_row_resize_filter);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QTableWidget::customContextMenuRequested, this, &FieldMonitorWindow::_show_table_context_menu);
    // A double click in any column opens the settings of that row's channel; the column number is
    // dropped.
    connect(table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { _open_config_for_row(row); });
    main_layout->addWidget(table, 1);
}

// Creates fresh items for every channel. setItem and setCellWidget dispose of what the cell held
// before, so the function can run again after the setup has changed. Values and states start over
// at the placeholder and at WAIT or DISABLED.
void FieldMonitorWindow::_populate_table_rows()
{
    // Replacing several hundred items would otherwise emit a change signal for each one.
    const QSignalBlocker block(table);
    const QColor row_number_bg(SL("#f4f6f9"));
    const QColor initial_status(SL("#6b7785"));
    // Stops at the shorter of the two, so a setup with more or fewer channels than the table has
    // rows reads past neither.
    for (int i = 0; i < configs.size() && i < table->rowCount(); ++i) {
        const ChannelConfig &c = configs.at(i);
        auto *num = new QTableWidgetItem(SL("%1").arg(i + 1));
        num->setTextAlignment(Qt::AlignCenter);
        num->setBackground(row_number_bg);
        table->setItem(i, 0, num);
        // A user's own label is shown in bold, the default name in normal weight. Channel numbers
        // start at 1 for the user, so index 0 is channel 1.
        auto *tag = new QTableWidgetItem(c.label.isEmpty() ? default_channel_name(i + 1) : c.label);
        tag->setFont(monitor_font(9, !c.label.isEmpty()));
        table->setItem(i, 1, tag);
        // This and the next columns show the placeholder for a disabled channel, even though its
        // settings are still stored in configs.
        table->setItem(i, 2, new QTableWidgetItem(c.enabled ? c.get_summary_conn() : VALUE_PLACEHOLDER()));
        auto *dev = new QTableWidgetItem(c.enabled ? QString::number(c.device_id) : VALUE_PLACEHOLDER());
        dev->setTextAlignment(Qt::AlignCenter);
        table->setItem(i, 3, dev);
        auto *reg = new QTableWidgetItem(c.enabled ? c.get_summary_reg() : VALUE_PLACEHOLDER());
        reg->setTextAlignment(Qt::AlignCenter);
        table->setItem(i, 4, reg);
        table->setItem(i, 5, new QTableWidgetItem(c.enabled ? c.get_summary_format() : VALUE_PLACEHOLDER()));
        auto *val = new QTableWidgetItem(VALUE_PLACEHOLDER());
        val->setFont(monitor_font(12, true));
        val->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        table->setItem(i, 6, val);
        auto *status = new QTableWidgetItem(c.enabled ? SL("WAIT") : SL("DISABLED"));
        status->setTextAlignment(Qt::AlignCenter);
        status->setForeground(initial_status);
        table->setItem(i, 7, status);
        auto *cfg_btn = new QPushButton(SL("Configure"), table);
        cfg_btn->setStyleSheet(
            SL("QPushButton { padding: 2px 6px; border: 1px solid #c9d1da; border-radius: 4px; background: #f7f9fb; }"
               "QPushButton:hover { background: #e8eef6; }"));
        // The row index is captured by value when the button is made. This holds because the rows
        // keep their order; sorting the table would separate the buttons from their channels.
        connect(cfg_btn, &QPushButton::clicked, this, [this, i] { _open_config_for_row(i); });
        table->setCellWidget(i, 8, cfg_btn);
    }
    // Turns the signals on again already here, so that the filter and the count below run with a
    // table that reports normally. The blocker alone would hold them back until the function
    // returns.
    table->blockSignals(false);
    _apply_view_filter();
    _update_active_count_display();
}

// Adds the status strip, the drawer's toggle button and the drawer below the channel table. None
// of them gets a stretch factor, so extra window height goes to the table. As in the header, start
// values are set before the signals are connected.
void FieldMonitorWindow::_build_status_and_drawer()
{
    const PanelTheme &t = theme();
    auto *status_bar = new QFrame(this);
    status_bar->setObjectName(SL("monitorStatus"));
    status_bar->setStyleSheet(
        SL("QFrame#monitorStatus { background: %1; border: 1px solid #d5dce4; border-radius: 6px; }").arg(t.PANEL_COLOR));
    auto *sb_layout = new QHBoxLayout(status_bar);
    sb_layout->setContentsMargins(12, 6, 12, 6);
    status_pill = new QLabel(SL("STOPPED"), this);
    status_pill->setFont(monitor_font(10, true));
    status_pill->setStyleSheet(SL("QLabel { background: #e2e7ee; color: #4a5563; border-radius: 10px; padding: 3px 12px; }"));
    sb_layout->addWidget(status_pill);
    cycle_time_lbl = new QLabel(SL("Cycle: no pass yet"), this);
    cycle_time_lbl->setFont(monitor_font(10, true));
    cycle_time_lbl->setStyleSheet(SL("QLabel { color: %1; padding-left: 8px; }").arg(t.TEXT_COLOR));
    sb_layout->addWidget(cycle_time_lbl);
    // The zero stands only until _populate_table_rows has run, which ends by updating the active
    // count.
    active_count_lbl = new QLabel(SL("Active: 0 / %1").arg(TOTAL_CHANNELS), this);
    active_count_lbl->setFont(monitor_font(10, false));
    active_count_lbl->setStyleSheet(SL("QLabel { color: %1; padding-left: 8px; }").arg(t.TEXT_COLOR));
    sb_layout->addWidget(active_count_lbl);
    sb_layout->addStretch(1);
    counters_lbl = new QLabel(SL("TX 0 | RX 0 | ERR 0"), this);
    counters_lbl->setFont(monitor_font(10, true));
    counters_lbl->setStyleSheet(field_label_style().arg(t.ACCENT_COLOR));
    sb_layout->addWidget(counters_lbl);
    main_layout->addWidget(status_bar, 0);

    log_drawer_toggle_btn = new QPushButton(SL("Error log"), this);
    log_drawer_toggle_btn->setFont(monitor_font(9, true));
    log_drawer_toggle_btn->setCursor(Qt::PointingHandCursor);
    log_drawer_toggle_btn->setFixedHeight(28);
    log_drawer_toggle_btn->setStyleSheet(
        SL("QPushButton { text-align: left; padding: 2px 10px; border: 1px solid #d5dce4; border-radius: 5px; background: #f4f6f9; }"
           "QPushButton:hover { background: #e8eef6; }"));
    connect(log_drawer_toggle_btn, &QPushButton::clicked, this, &FieldMonitorWindow::_toggle_log_drawer);
    main_layout->addWidget(log_drawer_toggle_btn, 0);

    log_drawer_panel = new QFrame(this);
    log_drawer_panel->setObjectName(SL("monitorLogDrawer"));
    log_drawer_panel->setStyleSheet(
        SL("QFrame#monitorLogDrawer { background: %1; border: 1px solid #d5dce4; border-radius: 6px; }").arg(t.PANEL_COLOR));
    // The drawer starts open here, and _update_log_drawer_badge chooses the arrow and caption of
    // the toggle button from this state.
    log_drawer_panel->setVisible(true);
    auto *drawer_layout = new QVBoxLayout(log_drawer_panel);
    drawer_layout->setContentsMargins(10, 8, 10, 8);
    drawer_layout->setSpacing(6);
    auto *drawer_toolbar = new QHBoxLayout;
    drawer_toolbar->setContentsMargins(0, 0, 0, 0);
    drawer_toolbar->setSpacing(10);
    enable_error_log_cb = new QCheckBox(SL("Log errors"), this);
    enable_error_log_cb->setFont(monitor_font(9, true));
    enable_error_log_cb->setChecked(_error_logging_enabled);
    enable_error_log_cb->setToolTip(SL("Classify every failed read and keep it in the error log."));
    // The setting exists in two places: the member, which is saved with the configuration, and the
    // switch inside monitor_diag. Both are set before the save. The box got its check mark before
    // this connection, so building the window saves nothing.
    connect(enable_error_log_cb, &QCheckBox::toggled, this, [this](bool checked) {
        _error_logging_enabled = checked;
        monitor_diag::set_enabled(checked);
        _save_auto_config();
    });
    drawer_toolbar->addWidget(enable_error_log_cb);
    auto_open_error_cb = new QCheckBox(SL("Open on error"), this);
    auto_open_error_cb->setFont(monitor_font(9, false));
    auto_open_error_cb->setChecked(_auto_open_error_log);
    auto_open_error_cb->setToolTip(SL("Open this drawer when an error is logged while it is closed."));
    connect(auto_open_error_cb, &QCheckBox::toggled, this, [this](bool checked) {
        _auto_open_error_log = checked;
        _save_auto_config();
    });
    drawer_toolbar->addWidget(auto_open_error_cb);
    drawer_toolbar->addSpacing(10);
    auto *lbl_filter = new QLabel(SL("Filter:"), this);
    lbl_filter->setFont(monitor_font(9, false));
    drawer_toolbar->addWidget(lbl_filter);
    log_filter_combo = new QComboBox(this);
    // The numbers stored with the entries are the case numbers in _event_matches_filter, so a new
    // entry needs a case there. The captions can be changed freely.
    log_filter_combo->addItem(SL("All events"), 0);
    log_filter_combo->addItem(SL("Network errors"), 1);
    log_filter_combo->addItem(SL("Serial errors"), 2);
    log_filter_combo->addItem(SL("Device exceptions"), 3);
    log_filter_combo->addItem(SL("Time-outs"), 4);
    log_filter_combo->setFont(monitor_font(9, false));
    // Connected after the entries were added, because the first one changes the current index and
    // the refresh would then use log_table, which is created further down.
    connect(log_filter_combo, &QComboBox::currentIndexChanged, this, [this] { _refresh_error_log_table(); });
    drawer_toolbar->addWidget(log_filter_combo);
    drawer_toolbar->addSpacing(10);
    log_events_count_lbl = new QLabel(SL("0 events"), this);
    log_events_count_lbl->setFont(monitor_font(9, true));
    log_events_count_lbl->setStyleSheet(SL("QLabel { color: #4a5563; }"));
    drawer_toolbar->addWidget(log_events_count_lbl);
    drawer_toolbar->addStretch(1);
    auto *btn_export_log = new QPushButton(SL("Export CSV..."), this);
    btn_export_log->setFont(monitor_font(9, false));
    connect(btn_export_log, &QPushButton::clicked, this, &FieldMonitorWindow::_on_export_error_log_csv);
    drawer_toolbar->addWidget(btn_export_log);
    auto *btn_clear_log = new QPushButton(SL("Clear"), this);
    btn_clear_log->setFont(monitor_font(9, false));
    connect(btn_clear_log, &QPushButton::clicked, this, &FieldMonitorWindow::_on_clear_error_log);
    drawer_toolbar->addWidget(btn_clear_log);
    auto *btn_open_logfile = new QPushButton(SL("Log files"), this);
    btn_open_logfile->setFont(monitor_font(9, false));
    btn_open_logfile->setToolTip(SL("The diagnostics log files: export them as ZIP, open their folder or the current file."));
    // A button with a menu opens it when pressed, so its own clicked signal is not connected; the
    // work hangs on the three actions.
    auto *log_menu = new QMenu(btn_open_logfile);
    QAction *act_zip = log_menu->addAction(SL("Export all logs as ZIP..."));
    act_zip->setToolTip(SL("Put every diagnostics log file into one ZIP archive."));
    connect(act_zip, &QAction::triggered, this, &FieldMonitorWindow::_on_export_all_logs_zip);
    QAction *act_folder = log_menu->addAction(SL("Open the logs folder"));
    act_folder->setToolTip(SL("Show the folder of the diagnostics log files."));
    connect(act_folder, &QAction::triggered, this, &FieldMonitorWindow::_on_open_logs_folder);
    log_menu->addSeparator();
    QAction *act_view = log_menu->addAction(SL("Open the current log file"));
    act_view->setToolTip(SL("Open the diagnostics log file in its viewer."));
    connect(act_view, &QAction::triggered, this, &FieldMonitorWindow::_on_open_log_file);
    btn_open_logfile->setMenu(log_menu);
    drawer_toolbar->addWidget(btn_open_logfile);
    drawer_layout->addLayout(drawer_toolbar);

    // Starts without rows; they come from _append_event_to_table, which fills the six columns in
    // this order.
    log_table = new QTableWidget(0, 6, this);
    log_table->setHorizontalHeaderLabels({TIME_HEADER(), SL("CH"), SL("Tag"), SL("Device"), SL("Category"), SL("Cause and advice")});
    log_table->setFont(monitor_font(9, false));
    log_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    log_table->setSelectionMode(QAbstractItemView::SingleSelection);
    log_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    log_table->setAlternatingRowColors(true);
    log_table->verticalHeader()->setVisible(false);
    log_table->setShowGrid(true);
    log_table->setStyleSheet(SL("QTableWidget { background: #ffffff; alternate-background-color: #f7f9fb; gridline-color: #e2e7ee; }"));
    // The first five columns can be resized by the user and get the widths below. The last one
    // takes the remaining width, since cause and advice are the longest text.
    for (int s = 0; s < 5; ++s)
        log_table->horizontalHeader()->setSectionResizeMode(s, QHeaderView::Interactive);
    log_table->horizontalHeader()->setSectionResizeMode(5, QHeaderView::Stretch);
    const int widths[5] = {150, 55, 130, 140, 150};
    for (int c = 0; c < 5; ++c)
        log_table->setColumnWidth(c, widths[c]);
    // A fixed height keeps the drawer from growing with the number of events; the list scrolls
    // instead.
    log_table->setFixedHeight(180);
    connect(log_table, &QTableWidget::cellDoubleClicked, this, &FieldMonitorWindow::_on_log_table_double_clicked);
    drawer_layout->addWidget(log_table);
    main_layout->addWidget(log_drawer_panel, 0);
}

// ---------------------------------------------------------------- error-log drawer

void FieldMonitorWindow::_toggle_log_drawer()
{
    // isHidden reflects only an explicit hide. isVisible would also be false while the window
    // itself is not shown, and the toggle would then go the wrong way.
    log_drawer_panel->setVisible(log_drawer_panel->isHidden());
    _update_log_drawer_badge();
    // No rows are added while the drawer is closed, so the list has to be rebuilt on opening to
    // catch up.
    if (!log_drawer_panel->isHidden())
        _refresh_error_log_table();
    _save_auto_config();
}

// Counts all stored events, not the rows shown, so the number does not change with the filter and
// can be larger than the row count of the table.
void FieldMonitorWindow::_update_log_drawer_badge()
{
    const int n = int(monitor_diag::get_events().size());
    const QString events = count_text(n, SL("%1 event"), SL("%1 events"));
    log_drawer_toggle_btn->setText(log_drawer_panel->isHidden() ? SL("\u25B8 Error log (%1) - click to open").arg(events)
                                                                : SL("\u25BE Error log (%1) - click to close").arg(events));
    log_events_count_lbl->setText(events);
}

namespace {

// A fixed-width family, which keeps the padded labels of the event report in line.
QString report_font_family() { return SL("DejaVu Sans Mono"); }

QFont cell_font(const QString &family, int pt, bool bold)
{
    QFont f(family, pt);
    f.setBold(bold);
    return f;
}

// The device id only means something beside a real endpoint.
QString endpoint_text(const monitor_diag::DiagnosticEvent &evt)
{
    // An id of 0 or less, or an endpoint that is only the placeholder, leaves the endpoint text
    // alone. COM3 with id 7 becomes "COM3 (ID 7)".
    if (evt.device_id <= 0 || evt.endpoint == VALUE_PLACEHOLDER())
        return evt.endpoint;
    return SL("%1 (ID %2)").arg(evt.endpoint, QString::number(evt.device_id));
}

// True if at least one word occurs anywhere in the text, also inside a longer word. The comparison
// is case-sensitive and the words are in capitals, so the text has to be in capitals too.
bool category_has(const QString &cat, std::initializer_list<const char *> words)
{
    for (const char *w : words)
        if (cat.contains(QLatin1String(w)))
            return true;
    return false;
}

// Keyword sets of the drawer's filter and of the category colours. Network and
// serial keywords name only their own link's failures, so one link's events
// never pass the other link's choice by a shared word.
const std::initializer_list<const char *> NETWORK_WORDS{"CONNECTION", "NETWORK", "HOST", "PROTOCOL", "REFUSED", "TCP", "UNREACHABLE"};
// A list declared at namespace scope keeps its backing array for the whole run of the program, so
// these can be passed around by value.
const std::initializer_list<const char *> SERIAL_WORDS{"SERIAL", "PORT", "FRAME", "NOISE"};
const std::initializer_list<const char *> DEVICE_WORDS{"ILLEGAL", "DEVICE", "EXCEPTION", "GATEWAY", "BUSY", "ACKNOWLEDGE", "PARITY"};

// The first matching group decides, so the order of the tests matters. "DEVICE BUSY" contains
// words of two groups: it passes the red test without a match, then BUSY makes it orange, and the
// violet test for DEVICE is never reached.
QString category_color(const monitor_diag::DiagnosticEvent &evt)
{
    // Events that are not errors are green whatever words their category contains.
    if (!monitor_diag::is_error_event(evt))
        return SL("#2e7d32");
    const QString &c = evt.category;
    if (category_has(c, {"NOISE", "NO CONNECTION", "UNREACHABLE", "NETWORK"}))
        return SL("#c62828");
    if (category_has(c, {"PORT", "BUSY"}) || c.contains(TIMEOUT_WORD()))
        return SL("#ef6c00");
    if (category_has(c, {"ILLEGAL", "DEVICE", "EXCEPTION", "GATEWAY", "ACKNOWLEDGE", "PARITY"}))
        return SL("#6a1b9a");
    // Errors whose category matches none of the groups get the theme's general error colour.
    return theme().ERROR_COLOR;
}

} // namespace

// Decides whether an event passes the drawer's choice, where filt is the number stored with the
// combo entry. The choices overlap: a device exception that came over a network link passes both 1
// and 3, and a time-out on a serial line passes both 2 and 4.
bool FieldMonitorWindow::_event_matches_filter(const monitor_diag::DiagnosticEvent &evt, int filt) const
{
    if (filt == 0)
        return true;
    // Information events are therefore listed only under "All events".
    if (!monitor_diag::is_error_event(evt))
        return false;
    // The keyword lists are in capitals and the search is case-sensitive.
    const QString cat = evt.category.toUpper();
    switch (filt) {
    case 1:
        // The link type alone is enough. The keywords add events whose connection mode is not a
        // network mode but whose category names a network failure.
        return fdiag::is_network_mode(evt.connection_mode) || category_has(cat, NETWORK_WORDS);
    case 2:
        return evt.connection_mode == MODE_RTU_SERIAL() || category_has(cat, SERIAL_WORDS);
    case 3:
        return category_has(cat, DEVICE_WORDS);
    case 4:
        return cat.contains(TIMEOUT_WORD());
    // A number without a case lets every error pass, so the list is not left empty.
    default:
        return true;
    }
}

// Adds one row at the end without testing the filter; both callers do that first. The warnings,
// the channel span, the cause and the advice are joined into one line, and the full details go
// into its tooltip.
void FieldMonitorWindow::_append_event_to_table(const DiagEventPtr &evt)
{
    if (!evt)
        return;
    const int row = log_table->rowCount();
    log_table->insertRow(row);
    auto *ts = new QTableWidgetItem(evt->timestamp);
    ts->setFont(cell_font(report_font_family(), 8, false));
    // The first cell carries the event itself. A double click can then find it from the row alone,
    // although filtering and trimming make row numbers differ from positions in the event store.
    ts->setData(Qt::UserRole, QVariant::fromValue(evt));

    // Information events belong to no channel.
    QString ch_str;
    // A block read names its whole span, so "CH 3-6" is shown as "3-6" in the narrow column. A
    // single channel shows its index plus one, so index 4 reads "5".
    if (!evt->channel_span.isEmpty())
        ch_str = QString(evt->channel_span).remove(SL("CH "));
    else if (evt->channel_index >= 0)
        ch_str = QString::number(evt->channel_index + 1);
    else
        ch_str = VALUE_PLACEHOLDER();
    auto *ch = new QTableWidgetItem(ch_str);
    ch->setTextAlignment(Qt::AlignCenter);
    ch->setFont(cell_font(base_font_family(), 9, true));

    auto *ep = new QTableWidgetItem(endpoint_text(*evt));
    ep->setFont(cell_font(report_font_family(), 8, false));

    auto *cat = new QTableWidgetItem(evt->category);
    cat->setFont(cell_font(base_font_family(), 8, true));
    cat->setForeground(QColor(category_color(*evt)));

    // Advice that is empty or only the placeholder is left out, together with its dash.
    QString summary_text = !evt->action_advice.isEmpty() && evt->action_advice != VALUE_PLACEHOLDER()
                               ? SL("%1 - %2").arg(evt->root_cause, evt->action_advice)
                               : evt->root_cause;
    // The prefixes are added from the inside out: first the span, then the warnings in front of
    // it. The result reads like "warning | [CH 3-6] cause - advice".
    if (!evt->channel_span.isEmpty())
        summary_text = SL("[%1] %2").arg(evt->channel_span, summary_text);
    if (!evt->warnings.isEmpty())
        summary_text = SL("%1 | %2").arg(evt->warnings.join(QLatin1Char(' ')), summary_text);
    // Keeps cause, advice, block and raw details on separate lines. These line breaks survive in
    // the rich-text tooltip because its paragraph is set to pre-wrap.
    QString tip = SL("Cause: %1\nAdvice: %2").arg(evt->root_cause, evt->action_advice);
    if (!evt->block_details.isEmpty())
        tip += SL("\nBlock: %1").arg(evt->block_details);
    if (!evt->raw_details.isEmpty())
        tip += SL("\nDetails: %1").arg(evt->raw_details);
    auto *summary = new QTableWidgetItem(summary_text);
    // Peer texts (error texts, host names) go into the tooltip as escaped plain text.
    summary->setToolTip(SL("<p style='white-space:pre-wrap'>%1</p>").arg(tip.toHtmlEscaped()));

    log_table->setItem(row, 0, ts);
    log_table->setItem(row, 1, ch);
    log_table->setItem(row, 2, new QTableWidgetItem(evt->channel_tag));
    log_table->setItem(row, 3, ep);
    log_table->setItem(row, 4, cat);
    log_table->setItem(row, 5, summary);

    QScrollBar *sb = log_table->verticalScrollBar();
    // Read before the trimming and scrolling below can move the bar, with a tolerance of 4 units.
    // The view follows new events only for a user who is at the end; one who has scrolled up to
    // read is not pulled away.
    const bool was_at_bottom = !sb || sb->value() >= sb->maximum() - 4;
    // Holds the list at 1000 rows by dropping the top one, the oldest. This has to come after the
    // cells are set, because the removal moves the new row up by one and the row number would no
    // longer fit.
    if (log_table->rowCount() > 1000)
        log_table->removeRow(0);
    if (was_at_bottom)
        log_table->scrollToBottom();
}

// Rebuilds the list from the event store with the current filter. Opening the drawer, changing the
// filter and clearing the log all come through here.
void FieldMonitorWindow::_refresh_error_log_table()
{
    log_table->setRowCount(0);
    // With no current entry the data is an invalid variant, which converts to 0 and so means all
    // events.
    const int filt = log_filter_combo->currentData().toInt();
    for (const DiagEventPtr &evt : monitor_diag::get_events())
        if (evt && _event_matches_filter(*evt, filt))
            _append_event_to_table(evt);
    _update_log_drawer_badge();
}

void FieldMonitorWindow::_on_clear_error_log()
{
    // The store is emptied first, since the refresh reads its rows back from there.
    monitor_diag::clear_events();
    _refresh_error_log_table();
    _update_log_drawer_badge();
}

// Takes in one new event while the window exists. With the drawer open it costs a single added
// row; with the drawer closed only the count on the button changes, unless an error is set to open
// the drawer.
void FieldMonitorWindow::_on_diagnostic_event_logged(DiagEventPtr evt)
{
    if (!evt)
        return;
    // Only an error may open the drawer; an information event leaves it closed.
    if (monitor_diag::is_error_event(*evt) && _auto_open_error_log && log_drawer_panel->isHidden()) {
        log_drawer_panel->show();
        _update_log_drawer_badge();
        // Events that arrived while the drawer was closed are missing from the list, so it is
        // rebuilt from the store. The return keeps this event from being appended a second time
        // after that.
        _refresh_error_log_table();
        return;
    }
    _update_log_drawer_badge();
    // The filter has to be tested here, because _append_event_to_table takes whatever it is given.
    if (!log_drawer_panel->isHidden() && _event_matches_filter(*evt, log_filter_combo->currentData().toInt()))
        _append_event_to_table(evt);
}

void FieldMonitorWindow::_on_log_table_double_clicked(int row, int)
{
    // The event sits in column 0, whichever column was clicked. A missing item or an empty event
    // ends the call without a dialog.
    QTableWidgetItem *item = log_table->item(row, 0);
    if (!item)
        return;
    const auto evt = item->data(Qt::UserRole).value<DiagEventPtr>();
    if (!evt)
        return;
    // The report is turned into text before the dialog opens, so clearing the log or trimming the
    // list does not change what it shows.
    const QStringList lines = event_report_lines(*evt);
    const QString ch_title = event_channel_title(*evt);
    auto *dlg = new QDialog(this);
    // The dialog is opened without waiting for it, so it must delete itself when closed. Otherwise
    // each one would stay in memory as a child of the window until that is destroyed.
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setWindowTitle(SL("Event - %1").arg(ch_title));
    dlg->resize(680, 500);
    auto *lay = new QVBoxLayout(dlg);
    lay->setContentsMargins(14, 12, 14, 12);
    lay->setSpacing(10);
    auto *header = new QLabel(ch_title, dlg);
    // The title contains the channel's tag. Without this setting the label would guess the format,
    // and a tag with markup in it would be rendered instead of shown.
    header->setTextFormat(Qt::PlainText);
    header->setFont(cell_font(base_font_family(), 11, true));
    header->setStyleSheet(SL("QLabel { color: %1; }").arg(theme().TEXT_COLOR));
    lay->addWidget(header);
    auto *text = new QPlainTextEdit(lines.join(QLatin1Char('\n')), dlg);
    text->setReadOnly(true);
    text->setFont(QFont(report_font_family(), 10));
    lay->addWidget(text);
    auto *row_lay = new QHBoxLayout;
    auto *copy = new QPushButton(SL("Copy"), dlg);
    // The dialog is the context object, so the connection ends with it and the captured text
    // widget, its child, is never used after deletion.
    connect(copy, &QPushButton::clicked, dlg, [text] { QApplication::clipboard()->setText(text->toPlainText()); });
    auto *close = new QPushButton(SL("Close"), dlg);
    // Makes the Enter key close the dialog.
    close->setDefault(true);
    connect(close, &QPushButton::clicked, dlg, &QDialog::accept);
    row_lay->addWidget(copy);
    row_lay->addStretch(1);
    row_lay->addWidget(close);
    lay->addLayout(row_lay);
    // open returns at once and polling goes on; the dialog is modal to this window only.
    dlg->open();
}

// Names the source of an event in one of three forms: "CH 3-6 (Boiler)" for a block, "Channel 5
// (Boiler)" for a single channel with index 4, and the bare tag for an event that belongs to no
// channel.
QString event_channel_title(const monitor_diag::DiagnosticEvent &evt)
{
    if (!evt.channel_span.isEmpty())
        return SL("%1 (%2)").arg(evt.channel_span, evt.channel_tag);
    // The tag is filled in last, so a percent sign followed by a digit inside it is not taken for
    // another place to fill.
    if (evt.channel_index >= 0)
        return SL("Channel %1 (%2)").arg(evt.channel_index + 1).arg(evt.channel_tag);
    return evt.channel_tag;
}

// Builds the report as separate lines, which the caller joins. The heading and the root cause are
// present in every report; the other sections appear only when the event has data for them, and
// each brings its own separator line so that no empty section is left behind.
QStringList event_report_lines(const monitor_diag::DiagnosticEvent &evt)
{
    const QString sep = QString(48, QLatin1Char('-'));
    // Indents by two spaces. Only the start of the text is indented, so the later lines of a value
    // with line breaks begin at the margin.
    auto detail = [](const QString &v) { return SL("  %1").arg(v); };
    QStringList l;
    l << SL("Time:       %1").arg(evt.timestamp) << SL("Channel:    %1").arg(event_channel_title(evt))
      << SL("Endpoint:   %1").arg(endpoint_text(evt)) << SL("Connection: %1").arg(evt.connection_mode)
      << SL("Category:   %1 (%2)").arg(evt.category, evt.severity);
    // A block section needs both the span and the details; either one alone adds nothing here.
    if (!evt.channel_span.isEmpty() && !evt.block_details.isEmpty())
        l << sep << SL("Block read %1:").arg(evt.channel_span) << detail(evt.block_details);
    l << sep << SL("Root cause:") << detail(evt.root_cause);
    if (!evt.action_advice.isEmpty() && evt.action_advice != VALUE_PLACEHOLDER())
        l << QString() << SL("What to do:") << detail(evt.action_advice);
    l << sep;
    // The whole network section depends on a known MAC address. Host name, latencies and drops are
    // left out without it, even if the event has them.
    if (evt.mac_address && !evt.mac_address->isEmpty()) {
        l << SL("Network:") << SL("  MAC: %1 (%2)").arg(*evt.mac_address, evt.mac_vendor.value_or(QString()))
          << SL("  Host name: %1")
                 .arg(evt.hostname && !evt.hostname->isEmpty() ? *evt.hostname : SL("(no host name)"));
        // Tests whether a latency was measured, not its size, so a measured 0 ms is still printed.
        // The two latencies are independent of each other.
        if (evt.tcp_latency_ms)
            l << SL("  TCP connect: %1 ms").arg(monitor_fixed_text(*evt.tcp_latency_ms, 1));
        if (evt.modbus_latency_ms)
            l << SL("  Modbus reply: %1 ms").arg(monitor_fixed_text(*evt.modbus_latency_ms, 1));
        // A single drop is the event being reported, so the line appears from the second one in a
        // row.
        if (evt.consecutive_drops > 1)
            l << SL("  Consecutive drops: %1").arg(evt.consecutive_drops);
        l << sep;
    }
    if (!evt.warnings.isEmpty()) {
        l << SL("Warnings:");
        for (const QString &w : evt.warnings)
            l << SL("  ! %1").arg(w);
        l << sep;
    }
    // Comes last and needs no closing separator, as nothing follows it.
    if (!evt.raw_details.isEmpty())
        l << SL("Raw details:") << detail(evt.raw_details);
    return l;
}

} // namespace orlune
