#include "tools/panel_test_station.h"

#include "panels/common/worker_thread_end.h"
#include "panels/common/panel_helpers.h"
#include "core/message_box.h"
#include "core/register_refs.h"
#include "core/scramble.h"
#include "modbus/send_condition.h"
#include "modbus/wire_ledger.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSizePolicy>
#include <QSpinBox>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace orlune {

namespace test_station {

QString row_number_color() { return SL("#f3f5f8"); }
QString idle_cell_color() { return SL("#ffffff"); }
QString bit_on_color() { return SL("#2e7d32"); }
QString unconfirmed_cell_color() { return SL("#fff4d6"); }
QString unconfirmed_coil_tip(bool on)
{
    return SL("Switched %1 here, not confirmed by a read: the module may not hold it. The next read shows what it "
              "holds.")
        .arg(on ? on_text() : off_text());
}

} // namespace test_station

namespace {

using namespace test_station;

QString panel_font_family() { return base_font_family(); }

QFont panel_font(int points, bool bold = true)
{
    QFont f(panel_font_family(), points);
    f.setBold(bold);
    return f;
}

QString offline_title() { return SL("Offline"); }
QString offline_text() { return SL("No connection to a unit."); }
QString write_busy_title() { return SL("Busy"); }
QString write_busy_text() { return SL("A write is still running; wait for its answer."); }
QString confirm_title() { return SL("Confirm write"); }
QString idle_status_text() { return SL("Not connected"); }
QString idle_timing_text() { return SL("Last: -- ms"); }
QString neutral_status_style()
{
    return SL("QLabel { background-color: %1; color: #4a5561; padding: 4px 12px; border: 1px solid #d5dbe3; "
              "border-radius: 6px; }")
        .arg(theme().PANEL_COLOR);
}
QString online_status_style()
{
    return SL("QLabel { background-color: %1; color: #ffffff; padding: 4px 12px; border: none; border-radius: 6px; }")
        .arg(theme().ONLINE_COLOR);
}
QString fault_status_style()
{
    return SL("QLabel { background-color: #c62828; color: #ffffff; padding: 4px 12px; border: none; "
              "border-radius: 6px; }");
}
// The test station's own banner level: neither of the host's two named
// levels, so the banner takes its error look.
QString banner_level_word() { return SL("station"); }

// A Yes/No question before a write: No is the default, so Enter sends nothing.
bool confirmed(QWidget *parent, const QString &title, const QString &text)
{
    return message_box::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

void set_italic(QTableWidgetItem *item, bool italic)
{
    // The selection's bold stays as it is.
    QFont f = item->font();
    if (f.italic() == italic)
        return;
    f.setItalic(italic);
    item->setFont(f);
}

// The look of a value read from the module.
void set_value_cell_look(QTableWidgetItem *item, bool bit_on)
{
    if (bit_on) {
        item->setBackground(QColor(bit_on_color()));
        item->setForeground(QColor(idle_cell_color()));
    } else {
        item->setBackground(QColor(idle_cell_color()));
        item->setForeground(QColor(theme().TEXT_COLOR));
    }
    set_italic(item, false);
    item->setToolTip(QString());
}

// A state nobody read: neither look of a value read, and it says so.
void set_unconfirmed_cell_look(QTableWidgetItem *item, bool on)
{
    item->setBackground(QColor(unconfirmed_cell_color()));
    item->setForeground(QColor(on ? bit_on_color() : theme().TEXT_COLOR));
    set_italic(item, true);
    item->setToolTip(unconfirmed_coil_tip(on));
}

} // namespace

// ---------------------------------------------------------------- editor and delegate

NoSelectLineEdit::NoSelectLineEdit(QWidget *parent) : QLineEdit(parent)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Highlight, pal.color(QPalette::Base));
    pal.setColor(QPalette::HighlightedText, pal.color(QPalette::Text));
    setPalette(pal);
}

void NoSelectLineEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    deselect();
}

QWidget *ValueDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    auto *editor = new NoSelectLineEdit(parent);
    Q_EMIT editing_started(index.row());
    return editor;
}

void ValueDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *e = qobject_cast<QLineEdit *>(editor))
        e->setText(index.model()->data(index, Qt::EditRole).toString());
}

void ValueDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *e = qobject_cast<QLineEdit *>(editor))
        model->setData(index, e->text(), Qt::EditRole);
}

void ValueDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                         const QModelIndex &) const
{
    editor->setGeometry(option.rect);
}

void ValueDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->state &= ~QStyle::State_Selected;
}

void ValueDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    Q_EMIT editing_finished(index.row());
    QStyledItemDelegate::destroyEditor(editor, index);
}

// ---------------------------------------------------------------- coil forcing dialog

ForceCoilDialog::ForceCoilDialog(QWidget *parent, int default_address, int default_count) : QDialog(parent)
{
    setWindowTitle(SL("Force multiple coils"));
    setModal(true);
    resize(340, 180);
    auto *outer = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft);

    address_spin = new QSpinBox(this);
    address_spin->setRange(1, 65536);
    address_spin->setValue(default_address);
    count_spin = new QSpinBox(this);
    count_spin->setRange(1, 1968);  // the most one write-coils request carries
    count_spin->setValue(default_count);
    on_radio = new QRadioButton(on_text(), this);
    off_radio = new QRadioButton(off_text(), this);
    state_group = new QButtonGroup(this);
    state_group->addButton(on_radio, 1);
    state_group->addButton(off_radio, 0);
    on_radio->setChecked(true);
    auto *state_row = new QHBoxLayout;
    state_row->addWidget(on_radio);
    state_row->addWidget(off_radio);
    state_row->addStretch();

    form->addRow(SL("Start coil:"), address_spin);
    form->addRow(SL("Number of coils:"), count_spin);
    form->addRow(SL("State:"), state_row);
    outer->addLayout(form);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);
}

ForceCoilDialog::Values ForceCoilDialog::get_values() const
{
    return {address_spin->value(), count_spin->value(), on_radio->isChecked()};
}

// ---------------------------------------------------------------- construction

TestStationPanel::TestStationPanel(QWidget *parent) : HostPanel(parent), _gate(std::make_shared<SessionGate>())
{
    _gate->target = this;
    data_type = key_signed_decimal();

    setObjectName(SL("testStationPanel"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(SL("QWidget#testStationPanel { background-color: %1; }").arg(theme().BG_COLOR));
    QPalette pal = palette();
    pal.setColor(QPalette::Highlight, pal.color(QPalette::Base));
    pal.setColor(QPalette::HighlightedText, pal.color(QPalette::Text));
    setPalette(pal);

    timer = new QTimer(this);
    timer->setSingleShot(false);
    connect(timer, &QTimer::timeout, this, &TestStationPanel::_request_poll);

    _build_ui();
    _set_poll_button_state(false);
}

TestStationPanel::~TestStationPanel()
{
    {
        std::lock_guard<std::mutex> lock(_gate->mutex);
        _gate->target = nullptr;
    }
    _shutdown_worker(2000);
}

void TestStationPanel::_build_ui()
{
    auto *outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(SL("QScrollArea { background-color: %1; border: none; } "
                             "QScrollArea > QWidget > QWidget#testStationPage { background-color: %2; } "
                             "QScrollBar:vertical { background: transparent; width: 12px; margin: 2px; } "
                             "QScrollBar::handle:vertical { background: %3; border-radius: 4px; min-height: 28px; } "
                             "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; } "
                             "QScrollBar:horizontal { height: 12px; } "
                             "QScrollBar::handle:horizontal { background: %4; border-radius: 4px; }")
                              .arg(theme().BG_COLOR, theme().BG_COLOR, theme().ACCENT_COLOR, theme().ACCENT_COLOR));
    outer->addWidget(scroll);

    auto *container = new QWidget;
    container->setObjectName(SL("testStationPage"));
    auto *main = new QVBoxLayout(container);
    main->setSpacing(8);
    main->setContentsMargins(10, 10, 10, 10);
    scroll->setWidget(container);

    auto *header = new QVBoxLayout;
    auto *brand = new QLabel(SL("ORLUNE · GENERIC MODBUS MASTER"));
    brand->setAlignment(Qt::AlignCenter);
    brand->setFont(panel_font(11));
    brand->setStyleSheet(SL("QLabel { color: #6b7785; letter-spacing: 2px; background: transparent; }"));
    auto *title = new QLabel(SL("Modbus Test Station"));
    title->setFont(panel_font(18));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(SL("QLabel { color: %1; background-color: %2; border: 1px solid #d5dbe3; "
                            "border-radius: 8px; padding: 8px; }")
                             .arg(theme().TEXT_COLOR, theme().PANEL_COLOR));
    header->addWidget(brand);
    header->addWidget(title);
    main->addLayout(header);

    main->addWidget(_build_controls(), 0);
    main->addWidget(_build_table(), 1);

    auto *footer_container = new QWidget;
    auto *footer_layout = new QVBoxLayout(footer_container);
    footer_layout->setContentsMargins(12, 10, 12, 10);
    footer_layout->setSpacing(10);
    footer_layout->addStretch(1);
    footer_layout->addWidget(_build_status_bar());
    auto *btn_row = new QHBoxLayout;
    btn_row->setSpacing(12);
    force_coils_btn = new QPushButton(SL("Force multiple coils"));
    force_coils_btn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    force_coils_btn->setMinimumHeight(46);
    connect(force_coils_btn, &QPushButton::clicked, this, &TestStationPanel::_open_force_coils_dialog);
    btn_row->addWidget(force_coils_btn);
    footer_layout->addLayout(btn_row);
    main->addWidget(footer_container, 1);
}

QSpinBox *TestStationPanel::_add_setting_spin(QGridLayout *lay, int row, const QString &label, int lo, int hi,
                                              int value)
{
    lay->addWidget(new QLabel(label), row, 0);
    auto *spin = new QSpinBox;
    spin->setRange(lo, hi);
    spin->setValue(value);
    connect(spin, &QSpinBox::valueChanged, this, [this] { _on_settings_changed(); });
    lay->addWidget(spin, row, 1);
    return spin;
}

QGroupBox *TestStationPanel::_build_controls()
{
    auto *group = new QGroupBox(SL("Request settings"));
    group->setStyleSheet(SL("QGroupBox { color: %1; background-color: %2; border: 1px solid #d5dbe3; "
                            "border-radius: 8px; margin-top: 16px; padding: 12px 10px 10px 10px; font-weight: bold; } "
                            "QGroupBox::title { subcontrol-origin: margin; left: 12px; padding: 0 4px; } "
                            "QLabel { font-weight: normal; }")
                             .arg(theme().TEXT_COLOR, theme().PANEL_COLOR));
    auto *lay = new QGridLayout(group);
    lay->setSpacing(8);
    lay->setColumnMinimumWidth(0, 170);
    lay->setColumnStretch(1, 1);
    int row = 0;

    lay->addWidget(new QLabel(SL("Function:")), row, 0);
    func_combo = new QComboBox;
    func_combo->addItem(SL("Read Discrete Inputs (02)"), 2);
    func_combo->addItem(SL("Read Coils (01)"), 1);
    func_combo->addItem(SL("Read Input Registers (04)"), 4);
    func_combo->addItem(SL("Read Holding Registers (03)"), 3);
    func_combo->setCurrentIndex(0);
    connect(func_combo, &QComboBox::currentIndexChanged, this, [this] { _on_settings_changed(); });
    lay->addWidget(func_combo, row++, 1);

    addr_spin = _add_setting_spin(lay, row++, SL("Start address (1-based):"), 1, 65536, address);
    len_spin = _add_setting_spin(lay, row++, SL("Count:"), 1, 125, length);

    data_type_label = new QLabel(SL("Data type:"));
    lay->addWidget(data_type_label, row, 0);
    data_type_combo = new QComboBox;
    for (const DisplayType &t : display_types())
        data_type_combo->addItem(t.label, t.key);
    if (const int idx = data_type_combo->findData(key_signed_decimal()); idx >= 0)
        data_type_combo->setCurrentIndex(idx);
    connect(data_type_combo, &QComboBox::currentIndexChanged, this, [this] { _on_data_type_changed(); });
    lay->addWidget(data_type_combo, row++, 1);

    auto *btn_row = new QHBoxLayout;
    read_once_btn = new QPushButton(SL("Read once"));
    connect(read_once_btn, &QPushButton::clicked, this, &TestStationPanel::_read_once);
    start_poll_btn = new QPushButton(SL("Start poll"));
    start_poll_btn->setFont(panel_font(10));
    connect(start_poll_btn, &QPushButton::clicked, this, &TestStationPanel::_start_poll);
    stop_poll_btn = new QPushButton(SL("Stop poll"));
    stop_poll_btn->setFont(panel_font(10));
    connect(stop_poll_btn, &QPushButton::clicked, this, &TestStationPanel::_stop_poll);
    btn_row->addWidget(read_once_btn);
    btn_row->addWidget(start_poll_btn);
    btn_row->addWidget(stop_poll_btn);
    btn_row->addStretch();
    lay->addLayout(btn_row, row, 0, 1, 2);

    _update_data_type_visibility();
    return group;
}

void TestStationPanel::_set_poll_button_state(bool polling)
{
    const QString inactive = SL("QPushButton { background-color: %1; color: %2; border: 1px solid #c5ccd6; "
                                "border-radius: 6px; padding: 6px 16px; }")
                                 .arg(theme().PANEL_COLOR, theme().TEXT_COLOR);
    const QString start_active = SL("QPushButton { background-color: %1; color: #ffffff; border: none; "
                                    "border-radius: 6px; padding: 6px 16px; }")
                                     .arg(theme().ONLINE_COLOR);
    const QString stop_active = SL("QPushButton { background-color: #c62828; color: #ffffff; border: none; "
                                   "border-radius: 6px; padding: 6px 16px; }");
    if (start_poll_btn)
        start_poll_btn->setStyleSheet(polling ? inactive : start_active);
    if (stop_poll_btn)
        stop_poll_btn->setStyleSheet(polling ? stop_active : inactive);
}

void TestStationPanel::_update_data_type_visibility()
{
    const bool registers = func_code == 3 || func_code == 4;
    if (data_type_label)
        data_type_label->setVisible(registers);
    if (data_type_combo)
        data_type_combo->setVisible(registers);
}

QTableWidget *TestStationPanel::_build_table()
{
    table = new QTableWidget(0, 3);
    table->setHorizontalHeaderLabels({SL("Index"), SL("Address"), SL("Value")});
    table->horizontalHeader()->setStretchLastSection(true);
    // Selection shows as bold text (see _on_table_selection_changed), not as a highlight colour.
    table->setStyleSheet(SL("QTableWidget { color: %1; background-color: #ffffff; gridline-color: #d5dbe3; "
                            "border: 1px solid #d5dbe3; selection-background-color: #ffffff; selection-color: %1; } "
                            "QHeaderView::section { color: %2; background-color: #e9edf2; padding: 4px; "
                            "border: none; border-right: 1px solid #d5dbe3; font-weight: bold; } "
                            "QTableWidget QLineEdit { color: %3; }")
                             .arg(theme().TEXT_COLOR, theme().TEXT_COLOR, theme().TEXT_COLOR));
    table->setColumnWidth(0, 50);
    table->setColumnWidth(1, 90);
    table->setEditTriggers(QAbstractItemView::DoubleClicked);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectItems);
    table->verticalHeader()->setDefaultSectionSize(24);
    // The index column numbers the rows already.
    table->verticalHeader()->setVisible(false);
    table->setFixedHeight(240 + table->horizontalHeader()->height() + 4);

    auto *delegate = new ValueDelegate(table);
    connect(delegate, &ValueDelegate::editing_started, this, &TestStationPanel::_on_editing_started);
    connect(delegate, &ValueDelegate::editing_finished, this, &TestStationPanel::_on_editing_finished);
    table->setItemDelegateForColumn(2, delegate);

    connect(table, &QTableWidget::itemChanged, this, &TestStationPanel::_on_item_changed);
    connect(table, &QTableWidget::cellClicked, this, &TestStationPanel::_on_table_cell_clicked);
    connect(table, &QTableWidget::itemActivated, this, &TestStationPanel::_on_table_item_activated);
    connect(table, &QTableWidget::itemSelectionChanged, this, &TestStationPanel::_on_table_selection_changed);
    return table;
}

QFrame *TestStationPanel::_build_status_bar()
{
    auto *frame = new QFrame;
    frame->setStyleSheet(SL("QFrame { background-color: %1; border-radius: 6px; }").arg(theme().PANEL_COLOR));
    auto *lay = new QHBoxLayout(frame);
    lay->setSpacing(8);
    lay->setContentsMargins(10, 5, 10, 5);
    status_label = new QLabel(idle_status_text());
    status_label->setFont(panel_font(12));
    status_label->setStyleSheet(neutral_status_style());
    status_label->setFixedHeight(40);
    timing_label = new QLabel(idle_timing_text());
    timing_label->setFont(panel_font(12));
    timing_label->setStyleSheet(SL("QLabel { background-color: %1; color: %2; padding: 4px 12px; border: none; }")
                                    .arg(theme().PANEL_COLOR, theme().ACCENT_COLOR));
    timing_label->setFixedHeight(40);
    lay->addWidget(status_label);
    lay->addWidget(timing_label);
    lay->addStretch();
    return frame;
}

// ---------------------------------------------------------------- worker and sessions

template <class... Args, class Handler>
void TestStationPanel::_connect_result(void (TestStationWorker::*signal)(Args...), Handler handler)
{
    TestStationWorker *w = _worker;
    connect_session_result(_gate, w, signal, [w] { return w->op_session(); }, handler);
}

int TestStationPanel::pressed_writes_pending() const
{
    return _worker && _pressed_writes ? std::max(0, _pressed_writes->load()) : 0;
}

void TestStationPanel::_ensure_worker()
{
    if (_thread && _worker && _thread->isRunning())
        return;
    // Never reuse half a pair, nor a pair whose thread has ended (closed or
    // shut down by the host): requests queued to it would never be answered.
    _shutdown_worker(0);
    auto *t = new QThread;  // not parented: a running thread must never die with the panel
    t->setObjectName(SL("test-station-worker"));
    auto *w = new TestStationWorker;
    w->moveToThread(t);
    _thread = t;
    _worker = w;
    connect(this, &TestStationPanel::_sig_poll, w, &TestStationWorker::poll, Qt::QueuedConnection);
    // Each write pressed is counted from its press until the worker has
    // ended it, so a Scan or a module chosen waits for it before it takes
    // the link; the station's poll is one read, so a write waits behind at
    // most the request on the wire.
    auto pending = std::make_shared<std::atomic<int>>(0);
    _pressed_writes = pending;
    const auto pressed_write = [this, w, pending](auto signal, auto slot) {
        connect(
            this, signal, w,
            [w, pending, slot](auto... args) {
                pending->fetch_add(1);
                QMetaObject::invokeMethod(
                    w,
                    [w, pending, slot, args...] {
                        struct Ends {
                            std::atomic<int> &n;
                            ~Ends() { n.fetch_sub(1); }
                        } ends{*pending};
                        (w->*slot)(args...);
                    },
                    Qt::QueuedConnection);
            },
            Qt::DirectConnection);
    };
    pressed_write(&TestStationPanel::_sig_write_reg, &TestStationWorker::write_single_register);
    pressed_write(&TestStationPanel::_sig_write_regs, &TestStationWorker::write_multiple_registers);
    pressed_write(&TestStationPanel::_sig_write_coil, &TestStationWorker::write_single_coil);
    pressed_write(&TestStationPanel::_sig_write_coils, &TestStationWorker::write_multiple_coils);
    connect(this, &TestStationPanel::_sig_reset, w, &TestStationWorker::reset, Qt::QueuedConnection);
    _connect_result(&TestStationWorker::data_ready, [this](const QVariantList &v) { _apply_data(v); });
    _connect_result(&TestStationWorker::comm_error,
                    [this](const QString &m, CommFailureKind kind, FailedRequest request) {
                        _on_comm_error(m, kind, request);
                    });
    _connect_result(&TestStationWorker::timing_ready, [this](double ms) { _on_timing(ms); });
    _connect_result(&TestStationWorker::write_success, [this](const QString &m) { _on_write_success(m); });
    _connect_result(&TestStationWorker::request_refused, [this](bool was_write) { _on_request_refused(was_write); });
    _connect_result(&TestStationWorker::write_not_sent, [this](const QString &m) { _on_write_not_sent(m); });
    w->set_session(_gate->session.load());
    t->start();
}

void TestStationPanel::_new_session()
{
    const quint64 s = ++_session_counter;
    _gate->session.store(s);
    if (_worker)
        _worker->set_session(s);
}

void TestStationPanel::_configure_worker()
{
    if (_worker)
        _worker->configure(client, unit_id, func_code, address, length, data_type);
}

bool TestStationPanel::_shutdown_worker(int wait_ms)
{
    if (!_worker && !_thread)
        return true;
    // Whatever the old worker still reports belongs to no session.
    _gate->session.store(++_session_counter);
    return let_go_of_worker(this, _worker, _thread, wait_ms, [](TestStationWorker &w) { w.stop(); });
}

// ---------------------------------------------------------------- host protocol

void TestStationPanel::attach_client(ModbusClientPtr new_client, int new_unit_id, const QString &mode, int poll_ms)
{
    Q_UNUSED(mode);
    client = std::move(new_client);
    unit_id = new_unit_id;
    connected = true;
    _comm_down = false;
    // A write still out belongs to the session that ends here: its answer
    // will not reach this one.
    _write_in_progress = false;
    _written_row.reset();
    _written_coil.reset();
    _single_read_pending = false;
    _poll_pending = false;
    _refresh_once_after_reg_write = false;
    _consecutive_errors = 0;
    _poll_ms = std::max(50, poll_ms);
    // Judged before the worker takes the link (and opens its door for the
    // station): taking the link is no answer, not even where the link's
    // newest request was answered. The station says "Online" only with an
    // answer of its own after the take.
    _take = judge_take(client.get());
    if (_take.doubt == TakeDoubt::None)
        _take.doubt = TakeDoubt::Waiting;
    _take_asked = false;

    _ensure_worker();
    _new_session();
    Q_EMIT _sig_reset();
    _configure_worker();
    _rebuild_table_model();
    _show_take_status();
    const bool will_poll = _polling_enabled || _polling_was_enabled_before_fault;
    if (_take.doubt == TakeDoubt::Waiting && !will_poll)
        _ask_module_on_take();

    if (will_poll) {
        timer->start(std::max(50, _poll_ms));
        _set_poll_button_state(true);
        _polling_was_enabled_before_fault = false;
        _polling_enabled = true;
    } else {
        _set_poll_button_state(false);
        _polling_was_enabled_before_fault = false;
    }
}

bool TestStationPanel::refresh(ModbusClientPtr new_client, std::optional<int> new_unit_id,
                               std::optional<QString> mode, std::optional<int> poll_ms)
{
    Q_UNUSED(mode);
    if (new_client)
        client = std::move(new_client);
    if (!client)
        return false;
    if (new_unit_id)
        unit_id = *new_unit_id;
    // The host hands the link back on an answer.
    _take = Take{};
    _take_asked = false;
    _comm_down = false;
    _write_in_progress = false;
    _written_row.reset();
    _written_coil.reset();
    _consecutive_errors = 0;
    connected = true;
    _polling_enabled = _polling_enabled || _polling_was_enabled_before_fault;
    _poll_pending = false;
    _refresh_once_after_reg_write = false;
    // A read sent before the reconnect belongs to the old session and is
    // never answered to this one.
    _single_read_pending = false;
    if (poll_ms)
        _poll_ms = std::max(50, *poll_ms);

    _ensure_worker();
    _new_session();
    // The worker always gets the link the host hands over now.
    _configure_worker();
    Q_EMIT _sig_reset();
    timer->stop();
    timer->start(std::max(50, _poll_ms));
    if (_polling_enabled)
        _set_poll_button_state(true);
    _show_online_status();
    return true;
}

void TestStationPanel::detach_client()
{
    _take = Take{};
    _take_asked = false;
    connected = false;
    _comm_down = false;
    _write_in_progress = false;
    _written_row.reset();
    _written_coil.reset();
    _consecutive_errors = 0;
    _polling_enabled = false;
    _single_read_pending = false;
    _poll_pending = false;
    _refresh_once_after_reg_write = false;
    client.reset();
    // Results still on their way belong to the link that was taken away.
    _gate->session.store(++_session_counter);
    timer->stop();
    _set_poll_button_state(false);
    _show_idle_status();
    if (table) {
        const QSignalBlocker block(table);
        for (int row = 0; row < table->rowCount(); ++row) {
            QTableWidgetItem *item = _value_cell(row);
            item->setText(no_value_text());
        }
    }
}

QTableWidgetItem *TestStationPanel::_value_cell(int row)
{
    QTableWidgetItem *item = table->item(row, 2);
    if (!item) {
        item = new QTableWidgetItem;
        table->setItem(row, 2, item);
    }
    return item;
}

void TestStationPanel::stop_polling() { timer->stop(); }

void TestStationPanel::resume_polling()
{
    if (client && connected && !_comm_down && _worker)
        timer->start(std::max(50, _poll_ms));
}

void TestStationPanel::stop_all_timers() { timer->stop(); }

bool TestStationPanel::fast_shutdown(int wait_ms)
{
    timer->stop();
    return _shutdown_worker(wait_ms);
}

bool TestStationPanel::is_polling() const { return timer->isActive(); }

void TestStationPanel::forget_client()
{
    timer->stop();
    client.reset();
    connected = false;
}

void TestStationPanel::closeEvent(QCloseEvent *event)
{
    timer->stop();
    _shutdown_worker(500);
    detach_client();
    QWidget::closeEvent(event);
}

// ---------------------------------------------------------------- settings

void TestStationPanel::_on_editing_started(int row) { _editing_row = row; }

void TestStationPanel::_on_editing_finished(int row)
{
    if (_editing_row && *_editing_row == row)
        _editing_row.reset();
}

void TestStationPanel::_on_settings_changed()
{
    const int new_code = func_combo->currentData().toInt();
    if (new_code != func_code)
        _coil_write_warned_for_func = false;
    func_code = new_code;
    address = addr_spin->value();
    length = len_spin->value();
    _update_data_type_visibility();
    // A fault the device answered, or one it has answered since, gives way
    // to the new settings; a silence nothing has answered since stays the
    // fault: the link is no better for a new address.
    if (_comm_down && _answered_since_fault()) {
        _comm_down = false;
        _consecutive_errors = 0;
        connected = true;
        Q_EMIT comm_ok();
    }
    if (_worker && client)
        _configure_worker();
    _rebuild_table_model();
    if (!_say_range_problem() && connected && !_comm_down)
        _show_take_status();
}

bool TestStationPanel::_answered_since_fault() const
{
    if (_fault_answered)
        return true;
    const std::shared_ptr<const WireLedger> ledger = _fault_ledger.lock();
    if (!ledger)
        return !client || !client->wire_ledger();
    return ledger->answered_after(_fault_floor);
}

void TestStationPanel::_on_data_type_changed()
{
    data_type = data_type_combo->currentData().toString();
    if ((func_code == 3 || func_code == 4) && _worker && client)
        _configure_worker();
    _rebuild_table_model();
}

QString TestStationPanel::display_addr(int offset_1_based) const
{
    return QString::number(table_ref(func_code, offset_1_based));
}

void TestStationPanel::_rebuild_table_model()
{
    // The cell a write still out would be put back into is gone with the
    // old layout.
    _written_row.reset();
    _written_coil.reset();
    if (!table)
        return;
    const QSignalBlocker block(table);
    table->setRowCount(length);
    const QColor text(theme().TEXT_COLOR);
    for (int i = 0; i < length; ++i) {
        auto *index_item = new QTableWidgetItem(QString::number(i));
        index_item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        index_item->setBackground(QColor(row_number_color()));
        index_item->setForeground(text);
        auto *addr_item = new QTableWidgetItem(display_addr(address + i));
        addr_item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        addr_item->setBackground(QColor(idle_cell_color()));
        addr_item->setForeground(text);
        auto *value_item = new QTableWidgetItem(no_value_text());
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (func_code == 3)
            flags |= Qt::ItemIsEditable;
        value_item->setFlags(flags);
        table->setItem(i, 0, index_item);
        table->setItem(i, 1, addr_item);
        table->setItem(i, 2, value_item);
    }
}

int TestStationPanel::_get_reg_count_needed() const { return registers_per_value(data_type); }

std::optional<QVector<quint16>> TestStationPanel::encode_multi_registers(const QString &text, QString *error) const
{
    return test_station::encode_multi_registers(text, data_type, error);
}

// ---------------------------------------------------------------- polling

QString TestStationPanel::_range_problem() const
{
    const long long last = static_cast<long long>(address) + length - 1;
    if (last <= LAST_ADDRESS)
        return QString();
    return SL("Addresses %1-%2 run past address %3: start lower or read fewer.").arg(address).arg(last).arg(LAST_ADDRESS);
}

bool TestStationPanel::_say_range_problem()
{
    // A range past the last address is never sent: the device cannot answer
    // it, and a refused request must not read as a silent device.
    const QString problem = _range_problem();
    if (problem.isEmpty())
        return false;
    if (status_label) {
        status_label->setText(problem);
        status_label->setStyleSheet(fault_status_style());
    }
    return true;
}

void TestStationPanel::_request_poll()
{
    if (!_polling_enabled || !connected || _comm_down || !_worker)
        return;
    if (_poll_pending)
        return;
    if (_say_range_problem())
        return;
    _poll_pending = true;
    Q_EMIT _sig_poll();
}

void TestStationPanel::_read_once()
{
    if (!client || !_worker)
        return;
    if (_say_range_problem())
        return;
    _single_read_pending = true;
    Q_EMIT _sig_poll();
}

void TestStationPanel::_start_poll()
{
    if (!connected || _comm_down)
        return;
    _polling_enabled = true;
    timer->start(std::max(50, _poll_ms));
    _set_poll_button_state(true);
}

void TestStationPanel::_stop_poll()
{
    _polling_enabled = false;
    timer->stop();
    if (table) {
        const QSignalBlocker block(table);
        for (int row = 0; row < table->rowCount(); ++row) {
            QTableWidgetItem *item = _value_cell(row);
            item->setText(SL("-"));
            set_value_cell_look(item, false);
            _last_values[row] = SL("-");
        }
    }
    _set_poll_button_state(false);
}

// ---------------------------------------------------------------- results

void TestStationPanel::_show_online_status()
{
    if (!status_label)
        return;
    status_label->setText(SL("Online · unit %1").arg(unit_id));
    status_label->setStyleSheet(online_status_style());
}

void TestStationPanel::_show_take_status()
{
    if (_take_waits_no_more()) {
        _show_online_status();
        return;
    }
    if (!status_label)
        return;
    if (_take.doubt == TakeDoubt::Lost) {
        status_label->setText(SL("Unit %1 · no answer yet: the link counts as lost").arg(unit_id));
        status_label->setStyleSheet(fault_status_style());
        return;
    }
    status_label->setText(SL("Unit %1 · waiting for an answer").arg(unit_id));
    status_label->setStyleSheet(neutral_status_style());
}

bool TestStationPanel::_take_waits_no_more(bool heard_one)
{
    if (!take_answered(_take, heard_one))
        return false;
    _take = Take{};
    return true;
}

void TestStationPanel::_ask_module_on_take()
{
    if (!_worker || !client)
        return;
    _take_asked = true;
    // On the worker's thread, in line with the station's own requests. The
    // address register answers on every module.
    const QPointer<TestStationPanel> self(this);
    const TestStationWorker *w = _worker;
    const quint64 session = current_session();
    QMetaObject::invokeMethod(
        _worker,
        [self, w, c = client, unit = unit_id, session] {
            ModbusResult r = ModbusResult::link_failure(SL("The test station's worker has stopped."));
            if (!w->stopped()) {
                const AskedRequest asked;
                r = c->read_holding_registers(100, 1, unit);
            }
            QMetaObject::invokeMethod(qApp, [self, r, session] {
                if (self)
                    self->_take_ask_heard(r, session);
            });
        },
        Qt::QueuedConnection);
}

void TestStationPanel::_take_ask_heard(const ModbusResult &r, quint64 session)
{
    if (session != current_session())
        return;
    _take_asked = false;
    if (r.is_timeout()) {
        _asked_read_unanswered(r.describe(), r.wire_seq, session);
        // One silence is no fault: the station says it went unanswered.
        if (status_label && connected && !_comm_down && _take.in_doubt()) {
            status_label->setText(SL("Unit %1 · no answer to the station's read (time-out)").arg(unit_id));
            status_label->setStyleSheet(neutral_status_style());
        }
        return;
    }
    // Something newer has told the station's state since (a fault, values,
    // a write's answer), or the take is over.
    if (!connected || _comm_down || !_take.in_doubt())
        return;
    if (!r.is_answer()) {
        // Held back or met no link: nothing was heard of the module.
        _show_take_status();
        return;
    }
    _take = Take{};
    if (r.is_ok_or_short()) {
        if (!_say_range_problem())
            _show_online_status();
        return;
    }
    // The module answers, only not with the register's value: it is there,
    // and its answer is told as what it was.
    if (!status_label)
        return;
    status_label->setText(orlune::comm_failure_kind(r) == CommFailureKind::InvalidAnswer
                              ? SL("Unit %1 · answer not valid to the station's read").arg(unit_id)
                              : SL("Unit %1 · the station's read was refused").arg(unit_id));
    status_label->setStyleSheet(fault_status_style());
}

void TestStationPanel::_asked_read_unanswered(const QString &why, quint64 wire_seq, quint64 session)
{
    if (session != current_session() || _comm_down || !_take.in_doubt() || !client)
        return;
    // One silence is no loss; the second in a row on the wire is, told as
    // a failed read of the station's.
    const std::shared_ptr<const WireLedger> ledger = client->wire_ledger();
    if (!ledger || ledger->run_ending_at(wire_seq).value_or(0) < SILENCES_TO_LOSS)
        return;
    _single_read_pending = true;
    _on_comm_error(SL("Read failed: %1").arg(why), CommFailureKind::Silence, FailedRequest::Poll);
}

void TestStationPanel::host_heard_answer()
{
    // A request of the station's own tells the take's outcome itself, as
    // the module answered it: a refusal is no online look.
    if (_take_asked || _polling_enabled || _single_read_pending || _write_in_progress)
        return;
    if (!_take.in_doubt() || !_take_waits_no_more(true))
        return;
    if (connected && !_comm_down && !_say_range_problem())
        _show_online_status();
}

void TestStationPanel::_show_idle_status()
{
    if (!status_label)
        return;
    status_label->setText(idle_status_text());
    status_label->setStyleSheet(neutral_status_style());
}

void TestStationPanel::_apply_data(const QVariantList &values)
{
    _single_read_pending = false;
    _poll_pending = false;
    _take = Take{};
    if (_comm_down) {
        _comm_down = false;
        _consecutive_errors = 0;
        connected = true;
        Q_EMIT comm_ok();
    }
    _show_online_status();
    if (!table)
        return;
    const int needed = _get_reg_count_needed();
    const int count = static_cast<int>(values.size());
    const bool bits = func_code == 1 || func_code == 2;
    {
        const QSignalBlocker block(table);
        for (int row = 0; row < length; ++row) {
            if (row >= table->rowCount())
                break;
            if (_editing_row && *_editing_row == row)
                continue;
            QTableWidgetItem *item = _value_cell(row);
            QString text = no_value_text();
            if (bits) {
                if (row < count)
                    text = values[row].toBool() ? on_text() : off_text();
            } else if (needed == 1) {
                if (row < count)
                    text = DataTypeConverter::convert_value(QVariantList{values[row]}, data_type);
            } else if (row % needed == 0) {
                if (row + needed <= count) {
                    QVariantList words = values.mid(row, needed);
                    if (needed == 2)
                        std::reverse(words.begin(), words.end());
                    text = DataTypeConverter::convert_value(words, data_type);
                }
            } else {
                text = QString();
            }
            item->setText(text);
            set_value_cell_look(item, bits && text == on_text());
            _last_values[row] = text;
        }
    }
    Q_EMIT io_updated();
}

void TestStationPanel::_on_timing(double ms)
{
    if (timing_label)
        timing_label->setText(SL("Last: %1 ms").arg(QString::number(ms, 'f', 1)));
}

void TestStationPanel::_on_write_success(const QString &msg)
{
    Q_UNUSED(msg);
    _write_in_progress = false;
    _poll_pending = false;
    _consecutive_errors = 0;
    _written_row.reset();
    _written_coil.reset();
    // The device answered: a take that waited for it is good.
    if (_take.in_doubt() && _take_waits_no_more(true) && connected && !_comm_down && !_say_range_problem())
        _show_online_status();
    if (_refresh_once_after_reg_write) {
        _refresh_once_after_reg_write = false;
        _read_once();
    }
}

void TestStationPanel::_on_comm_error(const QString &msg, CommFailureKind kind, FailedRequest request)
{
    if (!_polling_enabled && !_single_read_pending && !_write_in_progress) {
        _poll_pending = false;
        _consecutive_errors = 0;
        return;
    }
    // A write's own failure is told as that write's, in a box that stays
    // after the banner gives way to the reconnect's; also when a poll or a
    // read queued before it faulted the station first.
    const bool write_failed = _write_in_progress && request == FailedRequest::Write;
    if (write_failed) {
        // The write gate opens at the write's own end only (this failure,
        // its success, or word that it was not sent): a fault that a poll
        // declares while a write waits behind it must not drop that write's
        // answer, nor let a second write go out beside it.
        _write_in_progress = false;
        // A register write the module refused, or one never sent, leaves
        // the cell with what was read, not with what was typed. One that
        // went out and drew no answer that can be trusted keeps what was
        // typed: the module may hold it, and the station restores nothing.
        // Another request's failure leaves it as typed too: the write is
        // still out, and the module may take it. A clicked coil's cell
        // shows what was read while its write is out; once the write may
        // have been taken, it shows the clicked state, never the one
        // before it.
        if (_written_row && table) {
            QTableWidgetItem *cell = table->item(*_written_row, 2);
            if (write_outcome(kind) != WriteOutcome::MayHaveTaken)
                _restore_cell(cell);
            else if (_written_coil)
                _show_clicked_coil(cell, *_written_coil);
        }
        _written_row.reset();
        _written_coil.reset();
    }
    _single_read_pending = false;
    _poll_pending = false;
    _refresh_once_after_reg_write = false;
    ++_consecutive_errors;
    if (_consecutive_errors < _error_threshold)
        return;
    // Remember whether polling was on when the fault began; a failed one-off
    // read during the fault must not wipe that memory.
    if (!_comm_down)
        _polling_was_enabled_before_fault = _polling_enabled;
    // What the fault's newest report told: the device's answer (a refusal,
    // an answer not valid), or a silence that only a later answer undoes.
    const std::shared_ptr<const WireLedger> ledger = client ? client->wire_ledger() : nullptr;
    _fault_ledger = ledger;
    _fault_floor = ledger ? ledger->newest() : 0;
    _fault_answered = module_answered(kind);
    // The fault's own look stands for the take's.
    _take = Take{};
    _comm_down = true;
    connected = false;
    _polling_enabled = false;
    if (status_label) {
        // The device that answered, only not usably, is not said to be silent.
        status_label->setText(kind == CommFailureKind::InvalidAnswer ? SL("Answer not valid – communication fault")
                              : kind == CommFailureKind::Refusal     ? SL("Request refused – communication fault")
                                                                     : SL("No answer – communication fault"));
        status_label->setStyleSheet(fault_status_style());
    }
    if (_consecutive_errors == _error_threshold) {
        const QString details = msg.isEmpty() ? SL("The device did not answer the request.") : msg;
        if (HostServices *host = host_services())
            host->show_comm_banner(SL("Test station: request failed"), details, banner_level_word());
    }
    _reporting_kind = kind;
    _reporting_request = request;
    const QPointer<TestStationPanel> alive(this);
    Q_EMIT comm_lost(msg);
    if (!alive)
        return;
    _reporting_kind = CommFailureKind::Silence;
    _reporting_request = FailedRequest::Poll;
    // The kind is the write's own judgement (write_outcome_kind): only one
    // that never went out is a link that ended.
    if (write_failed && !msg.isEmpty())
        message_box::warning(this, write_outcome_title(went_out_of(write_outcome(kind))), msg);
}

void TestStationPanel::_on_request_refused(bool was_write)
{
    // The request was never sent: nothing is pending any more.
    _poll_pending = false;
    _single_read_pending = false;
    if (!was_write)
        return;
    _on_write_not_sent(SL("The write was not sent: the test station has no open link. Reconnect and try again."));
}

void TestStationPanel::_on_write_not_sent(const QString &message)
{
    if (_written_row && table)
        _restore_cell(table->item(*_written_row, 2));
    _written_row.reset();
    _written_coil.reset();
    _write_in_progress = false;
    _refresh_once_after_reg_write = false;
    message_box::warning(this, SL("Write not sent"), message);
}

// ---------------------------------------------------------------- table editing and writes

void TestStationPanel::_restore_cell(QTableWidgetItem *item)
{
    if (!item || !table)
        return;
    const QSignalBlocker block(table);
    const QString text = _last_values.value(item->row(), SL("0"));
    item->setText(text);
    set_value_cell_look(item, (func_code == 1 || func_code == 2) && text == on_text());
}

void TestStationPanel::_show_clicked_coil(QTableWidgetItem *item, bool on)
{
    if (!item || !table)
        return;
    const QSignalBlocker block(table);
    item->setText(on ? on_text() : off_text());
    // Until a read of the row: with polling off that is the next Read.
    set_unconfirmed_cell_look(item, on);
}

void TestStationPanel::_on_item_changed(QTableWidgetItem *item)
{
    if (!item || item->column() != 2)
        return;
    if (!_editing_row)
        return;  // a change made by the program, never a write
    if (!connected || _comm_down || !_worker) {
        // Nothing can be written: the cell goes back to what was read.
        _restore_cell(item);
        return;
    }
    if (_write_in_progress) {
        message_box::warning(this, write_busy_title(), write_busy_text());
        _restore_cell(item);
        return;
    }
    const int row = item->row();
    const int write_address = address + row;
    const QString text = item->text().trimmed();
    if (func_code != 3) {
        _restore_cell(item);
        return;
    }
    // Text that is no value of the type goes back without a word. A whole
    // number past one register is clamped, and the question names the value
    // that goes out; a wider type's question shows the text as typed (the
    // grammar takes no inner white space, so the trimmed text is all of it).
    const int regs = _get_reg_count_needed();
    std::optional<int> value;
    std::optional<QVector<quint16>> words;
    if (regs == 1)
        value = single_register_value(text);
    else
        words = encode_multi_registers(text);
    if (!value && !words) {
        _restore_cell(item);
        return;
    }
    if (static_cast<long long>(write_address) + regs - 1 > LAST_ADDRESS) {
        // Said, since nothing in the cell is wrong: the device has no such registers.
        _restore_cell(item);
        message_box::warning(this, SL("Value not written"),
                             SL("Nothing was written: a %1-register value at %2 runs past address %3.")
                                 .arg(regs)
                                 .arg(write_address)
                                 .arg(LAST_ADDRESS));
        return;
    }
    const QString shown = value ? QString::number(*value) : text;
    const bool yes =
        confirmed(this, confirm_title(), SL("Write %1 to holding register %2?").arg(shown).arg(write_address));
    // The question's event loop may have rebuilt the table: the row stands, the item may not.
    QTableWidgetItem *cell = table ? table->item(row, 2) : nullptr;
    if (!yes || !_write_may_go()) {
        _restore_cell(cell);
        return;
    }
    _refresh_once_after_reg_write = !_polling_enabled;
    _write_in_progress = true;
    _written_row = row;
    _written_coil.reset();
    if (value) {
        Q_EMIT _sig_write_reg(write_address, *value & 0xFFFF);
        return;
    }
    QVariantList out;
    for (auto it = words->crbegin(); it != words->crend(); ++it)
        out.append(int(*it));
    Q_EMIT _sig_write_regs(write_address, out);
}

void TestStationPanel::_toggle_coil_row(int row)
{
    if (func_code != 1)
        return;
    if (!connected || _comm_down || !_worker)
        return;
    if (_write_in_progress) {
        message_box::warning(this, write_busy_title(), write_busy_text());
        return;
    }
    QString current;
    if (table) {
        if (QTableWidgetItem *item = table->item(row, 2))
            current = item->text().trimmed();
    }
    const bool is_on = current.compare(on_text(), Qt::CaseInsensitive) == 0 || current == SL("1")
        || current.compare(alt_on_text(), Qt::CaseInsensitive) == 0;
    const bool new_state = !is_on;
    const QString state_text = new_state ? on_text() : off_text();
    const int coil = address + row;
    if (!_coil_write_confirmed_here()) {
        _coil_write_warned_for_func = false;
        if (!confirmed(this, confirm_title(), SL("Switch %1 coil %2?").arg(state_text).arg(coil)))
            return;
        // A yes to a write that cannot go out is no yes to the next one:
        // that click asks again.
        if (!_write_may_go())
            return;
        _coil_write_warned_for_func = true;
        _coil_write_warned_client = client;
        _coil_write_warned_unit = unit_id;
    }
    _refresh_once_after_reg_write = !_polling_enabled;
    _write_in_progress = true;
    _written_row = row;
    _written_coil = new_state;
    Q_EMIT _sig_write_coil(coil, new_state);
}

bool TestStationPanel::_coil_write_confirmed_here() const
{
    // A new connection is a new client, even to the same address; a
    // reconnect of this one keeps it.
    return _coil_write_warned_for_func && client && _coil_write_warned_client.lock() == client
        && _coil_write_warned_unit == unit_id;
}

bool TestStationPanel::_write_may_go()
{
    if (!connected || _comm_down || !_worker) {
        message_box::warning(this, offline_title(), offline_text());
        return false;
    }
    if (_write_in_progress) {
        message_box::warning(this, write_busy_title(), write_busy_text());
        return false;
    }
    return true;
}

void TestStationPanel::_open_force_coils_dialog()
{
    if (!_write_may_go())
        return;
    if (_force_dialog)
        return;
    const int default_address = addr_spin ? addr_spin->value() : address;
    const int default_count = len_spin ? len_spin->value() : length;
    auto *dialog = new ForceCoilDialog(this, default_address, default_count);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    _force_dialog = dialog;
    connect(dialog, &QDialog::accepted, this, [this, dialog] { _send_coils_write(dialog->get_values()); });
    dialog->open();
}

void TestStationPanel::_send_coils_write(const ForceCoilDialog::Values &v)
{
    // The link may have gone while the dialog was open.
    if (!_write_may_go())
        return;
    QVariantList values;
    values.reserve(v.count);
    for (int i = 0; i < v.count; ++i)
        values.append(v.on);
    _refresh_once_after_reg_write = !_polling_enabled;
    _write_in_progress = true;
    Q_EMIT _sig_write_coils(v.address, values);
}

void TestStationPanel::_on_table_cell_clicked(int row, int col)
{
    if (col == 2)
        _toggle_coil_row(row);
}

void TestStationPanel::_on_table_item_activated(QTableWidgetItem *item)
{
    if (item && item->column() == 2)
        _toggle_coil_row(item->row());
}

void TestStationPanel::_on_table_selection_changed()
{
    if (!table)
        return;
    // Font changes raise itemChanged; with an editor open that must not read
    // as the user's edit.
    const QSignalBlocker block(table);
    for (int row : std::as_const(_bold_rows)) {
        if (QTableWidgetItem *item = table->item(row, 2)) {
            QFont f = item->font();
            f.setBold(false);
            item->setFont(f);
        }
    }
    QSet<int> rows;
    for (QTableWidgetItem *item : table->selectedItems())
        rows.insert(item->row());
    for (int row : std::as_const(rows)) {
        if (QTableWidgetItem *item = table->item(row, 2)) {
            QFont f = item->font();
            f.setBold(true);
            item->setFont(f);
        }
    }
    _bold_rows = rows;
}

} // namespace orlune
