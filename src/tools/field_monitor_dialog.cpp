/*
 * Edits one channel row in a modal dialog and can read from the device with the settings on screen
 * before they are saved. The constructor builds the controls, then loads the channel into them;
 * whatever needs the settings later collects them from the controls again. OK checks the collected
 * settings and leaves one or more rows in batch_configs_result, while deleting sets is_deleted
 * instead, and both then accept the dialog. Test read and link check work on a thread of their own
 * with a copy of the settings, and their outcome returns to the window thread. The _opening
 * counter tells an outcome for the present opening from one that came too late.
 */
#include "tools/field_monitor_dialog.h"

#include "core/message_box.h"
#include "core/scramble.h"
#include "modbus/modbus_client.h"
#include "panels/common/panel_common.h"
#include "platform/serial_ports.h"
#include "core/count_text.h"
#include "tools/field_monitor_diag.h"
#include "tools/field_monitor_worker.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSerialPortInfo>
#include <QSpinBox>
#include <QTextEdit>
#include <QThread>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <optional>

namespace orlune {

using namespace field_monitor;

namespace {

QString plain_button_style()
{
    return SL("QPushButton { padding: 5px 12px; border: 1px solid #c9d1da; border-radius: 4px; background: #ffffff; }"
              "QPushButton:disabled { color: #9aa5b1; }");
}

QString ms_text(double ms) { return monitor_fixed_text(ms, 1); }

// Also put back when the dialog closes during a request, so a later opening does not start with
// "Reading...".
QString idle_hint_text() { return SL("Test read reads this channel once with the settings above."); }
QString idle_hint_style() { return SL("QLabel { color: #6b7785; padding: 4px 8px; }"); }
QString under_way_style()
{
    return SL("QLabel { color: #1f2933; background: #fff8e1; border: 1px solid #ffe082; border-radius: 4px; padding: 4px 8px; }");
}

} // namespace

QString RowConfigDialog::no_port_entry_text() { return SL("No serial port found"); }
// Used both to build the port entries and to cut the port name out of an entry's text, so the two
// must stay in step: "COM3 - USB Serial" is cut to "COM3".
QString RowConfigDialog::port_separator() { return SL(" - "); }
QString RowConfigDialog::success_style()
{
    return SL("QLabel { color: #1b5e20; background: #e8f5e9; border: 1px solid #a5d6a7; border-radius: 4px; padding: 4px 8px; }");
}
QString RowConfigDialog::failure_style()
{
    return SL("QLabel { color: #8e0000; background: #ffebee; border: 1px solid #ef9a9a; border-radius: 4px; padding: 4px 8px; }");
}

RowConfigDialog::RowConfigDialog(QWidget *parent, const ChannelConfig &config, const QList<ChannelConfig> &all)
    : QDialog(parent), cfg(config), all_configs(all)
{
    setWindowTitle(SL("Configure channel %1").arg(config.row_id + 1));
    setModal(true);
    resize(840, 520);
    setMinimumSize(700, 380);
    _build_ui();
    // Needs the controls of _build_ui. Loading also fires their change signals, so the previews
    // follow the loaded values.
    _load_config_to_ui(config);
    // Called outright because a combo box signals only a change: a channel whose link kind is
    // already the selected entry would otherwise leave both link panels showing.
    _update_visibility();
    // A request still under way when the dialog closes is forgotten: its
    // outcome must not show on a closed dialog, nor a later opening wait for it.
    connect(this, &QDialog::finished, this, [this] {
        // A request remembers the number it started under. One started at 0 finds 1 after the
        // dialog has closed, and its outcome is dropped.
        ++_opening;
        // The dropped outcome will not switch the buttons on again, so that is done here. The
        // property is unset before the first request and then reads as false.
        if (property("busy").toBool()) {
            _set_busy(false);
            test_result_label->setText(idle_hint_text());
            test_result_label->setStyleSheet(idle_hint_style());
        }
    });
}

// Puts two columns of groups into a scroll area and the buttons below it, so the buttons stay in
// reach at any height. Most controls get their entries and start values before their signals are
// connected. That order matters: the handlers read controls that are created further down, and a
// signal during the build would reach them too early.
void RowConfigDialog::_build_ui()
{
    auto *main_layout = new QVBoxLayout(this);
    main_layout->setSpacing(10);
    main_layout->setContentsMargins(12, 12, 12, 12);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content_widget = new QWidget(this);
    auto *cols_layout = new QHBoxLayout(content_widget);
    cols_layout->setSpacing(16);
    cols_layout->setContentsMargins(4, 4, 4, 4);
    auto *left_col = new QVBoxLayout;
    left_col->setSpacing(10);
    auto *right_col = new QVBoxLayout;
    right_col->setSpacing(10);
    cols_layout->addLayout(left_col, 1);
    cols_layout->addLayout(right_col, 1);

    // Identity
    auto *id_group = new QGroupBox(SL("Channel"));
    auto *id_form = new QFormLayout(id_group);
    label_edit = new QLineEdit(this);
    label_edit->setPlaceholderText(SL("e.g. Tank 1 level"));
    // The typed tag is the base of the generated row names, so the batch preview has to follow it.
    connect(label_edit, &QLineEdit::textChanged, this, [this] { _refresh_batch_if_present(); });
    id_form->addRow(SL("Tag:"), label_edit);
    auto *status_row = new QHBoxLayout;
    enable_check = new QCheckBox(SL("Channel enabled (polled)"), this);
    enable_check->setStyleSheet(SL("QCheckBox { font-weight: bold; }"));
    enable_check->setToolTip(SL("Only enabled channels are polled and counted as active."));
    delete_btn = new QPushButton(SL("Delete row"), this);
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter would press the
    // focused one. Only OK is meant to answer Enter, so the other buttons of this dialog's own
    // rows switch it off.
    delete_btn->setAutoDefault(false);
    delete_btn->setDefault(false);
    delete_btn->setStyleSheet(SL("QPushButton { color: #c62828; padding: 4px 10px; }"));
    delete_btn->setToolTip(SL("Remove this row; the rows below move up by one."));
    connect(delete_btn, &QPushButton::clicked, this, &RowConfigDialog::_on_delete_clicked);
    status_row->addWidget(enable_check);
    status_row->addStretch(1);
    status_row->addWidget(delete_btn);
    id_form->addRow(SL("Status:"), status_row);
    left_col->addWidget(id_group);

    // Link
    auto *conn_group = new QGroupBox(SL("Link"));
    auto *conn_layout = new QVBoxLayout(conn_group);
    auto *conn_form = new QFormLayout;
    conn_mode_combo = new QComboBox(this);
    // The second part of each pair is shown and the first is kept as item data. Loading and
    // collecting work with the data, so the shown wording can change without touching stored
    // channels.
    for (const auto &m : CONNECTION_MODES())
        conn_mode_combo->addItem(m.second, m.first);
    // Connected after the entries are in: adding the first entry changes the current index, and
    // _update_visibility reads reg_type_combo, which does not exist yet.
    connect(conn_mode_combo, &QComboBox::currentIndexChanged, this, [this] { _update_visibility(); });
    conn_form->addRow(SL("Link kind:"), conn_mode_combo);
    conn_layout->addLayout(conn_form);

    rtu_widget = new QWidget(this);
    auto *rtu_form = new QFormLayout(rtu_widget);
    rtu_form->setContentsMargins(0, 4, 0, 0);
    auto *com_row = new QHBoxLayout;
    com_combo = new QComboBox(this);
    refresh_ports_btn = new QPushButton(SL("Refresh"), this);
    refresh_ports_btn->setAutoDefault(false);
    refresh_ports_btn->setDefault(false);
    refresh_ports_btn->setMaximumWidth(110);
    connect(refresh_ports_btn, &QPushButton::clicked, this, &RowConfigDialog::_refresh_com_ports);
    com_row->addWidget(com_combo, 1);
    com_row->addWidget(refresh_ports_btn, 0);
    rtu_form->addRow(SL("Serial port:"), com_row);
    baud_combo = new QComboBox(this);
    for (int b : BAUD_VALUES())
        baud_combo->addItem(QString::number(b), b);
    baud_combo->setCurrentText(QStringLiteral("19200"));
    rtu_form->addRow(SL("Baud rate:"), baud_combo);
    parity_combo = new QComboBox(this);
    for (int i = 0; i < PARITY_MODES().size(); ++i)
        parity_combo->addItem(PARITY_MODES().at(i), i);
    rtu_form->addRow(SL("Frame:"), parity_combo);
    conn_layout->addWidget(rtu_widget);

    tcp_widget = new QWidget(this);
    auto *tcp_form = new QFormLayout(tcp_widget);
    tcp_form->setContentsMargins(0, 4, 0, 0);
    ip_edit = new QLineEdit(DEFAULT_IP(), this);
    tcp_form->addRow(SL("Host:"), ip_edit);
    port_spin = new QSpinBox(this);
    port_spin->setRange(1, 65535);
    port_spin->setValue(502);
    tcp_form->addRow(SL("TCP port:"), port_spin);
    conn_layout->addWidget(tcp_widget);
    left_col->addWidget(conn_group);

    // Register
    auto *reg_group = new QGroupBox(SL("Register"));
    auto *reg_form = new QFormLayout(reg_group);
    device_id_spin = new QSpinBox(this);
    device_id_spin->setRange(MIN_DEVICE_ID, MAX_DEVICE_ID);
    device_id_spin->setValue(1);
    reg_form->addRow(SL("Device id:"), device_id_spin);
    reg_type_combo = new QComboBox(this);
    // The item data is the number stored in reg_type, the same as the function code in the text.
    // The order of the entries is free, as they are looked up by this number.
    reg_type_combo->addItem(SL("Holding registers (FC3)"), 3);
    reg_type_combo->addItem(SL("Input registers (FC4)"), 4);
    reg_type_combo->addItem(SL("Coils (FC1)"), 1);
    reg_type_combo->addItem(SL("Discrete inputs (FC2)"), 2);
    connect(reg_type_combo, &QComboBox::currentIndexChanged, this, [this] {
        _update_addr_preview();
        _update_visibility();
        _refresh_batch_if_present();
    });
    reg_form->addRow(SL("Register type:"), reg_type_combo);
    auto *addr_row = new QHBoxLayout;
    addr_spin = new QSpinBox(this);
    addr_spin->setRange(1, MAX_REGISTER_NUMBER);
    addr_spin->setValue(1);
    addr_preview_label = new QLabel(SL("wire address 0"), this);
    addr_preview_label->setStyleSheet(SL("QLabel { color: #6b7785; }"));
    // Two handlers on one signal: the wire address beside the field and the addresses in the batch
    // preview both derive from this value.
    connect(addr_spin, &QSpinBox::valueChanged, this, &RowConfigDialog::_update_addr_preview);
    connect(addr_spin, &QSpinBox::valueChanged, this, &RowConfigDialog::_update_batch_preview);
    addr_row->addWidget(addr_spin, 1);
    addr_row->addWidget(addr_preview_label, 1);
    reg_form->addRow(SL("Address (1-based):"), addr_row);
    data_type_combo = new QComboBox(this);
    for (const auto &d : DATA_TYPES())
        data_type_combo->addItem(d.second, d.first);
    connect(data_type_combo, &QComboBox::currentIndexChanged, this, [this] { _refresh_batch_if_present(); });
    reg_form->addRow(SL("Data type:"), data_type_combo);
    left_col->addWidget(reg_group);
    left_col->addStretch(1);

    // Timing
    auto *comm_group = new QGroupBox(SL("Communication"));
    auto *comm_form = new QFormLayout(comm_group);
    timeout_spin = new QSpinBox(this);
    timeout_spin->setRange(MIN_TIMEOUT_MS, MAX_TIMEOUT_MS);
    timeout_spin->setSingleStep(50);
    timeout_spin->setValue(1000);
    timeout_spin->setSuffix(SL(" ms"));
    comm_form->addRow(SL("Time-out:"), timeout_spin);
    offline_spin = new QSpinBox(this);
    offline_spin->setRange(0, MAX_OFFLINE_THRESHOLD);
    offline_spin->setValue(0);
    // A spin box shows this text in place of its minimum, so it stands for 0 only as long as the
    // range starts at 0.
    offline_spin->setSpecialValueText(SL("Never offline"));
    offline_spin->setToolTip(SL("Consecutive failed reads after which the row is shown offline; 0 never marks it offline."));
    comm_form->addRow(SL("Offline after:"), offline_spin);
    right_col->addWidget(comm_group);

    // Scaling
    scale_group = new QGroupBox(SL("Scaling"));
    auto *scale_layout = new QVBoxLayout(scale_group);
    scale_check = new QCheckBox(SL("Scale the value (raw x multiplier + offset)"), this);
    connect(scale_check, &QCheckBox::toggled, this, &RowConfigDialog::_on_scale_toggled);
    scale_layout->addWidget(scale_check);
    scale_controls = new QWidget(this);
    auto *s_form = new QFormLayout(scale_controls);
    s_form->setContentsMargins(0, 4, 0, 0);
    auto *mc_row = new QHBoxLayout;
    multiplier_spin = new QDoubleSpinBox(this);
    multiplier_spin->setRange(-MAX_SCALE_MAGNITUDE, MAX_SCALE_MAGNITUDE);
    multiplier_spin->setDecimals(6);
    multiplier_spin->setValue(1.0);
    offset_spin = new QDoubleSpinBox(this);
    offset_spin->setRange(-MAX_SCALE_MAGNITUDE, MAX_SCALE_MAGNITUDE);
    offset_spin->setDecimals(6);
    offset_spin->setValue(0.0);
    // Both spin boxes are connected only after they have their start values. The handler also
    // reads decimals_spin and unit_edit, which are created below.
    connect(multiplier_spin, &QDoubleSpinBox::valueChanged, this, &RowConfigDialog::_update_scale_preview);
    connect(offset_spin, &QDoubleSpinBox::valueChanged, this, &RowConfigDialog::_update_scale_preview);
    mc_row->addWidget(new QLabel(SL("x")));
    mc_row->addWidget(multiplier_spin, 1);
    mc_row->addWidget(new QLabel(SL("+")));
    mc_row->addWidget(offset_spin, 1);
    s_form->addRow(SL("Multiplier, offset:"), mc_row);
    auto *du_row = new QHBoxLayout;
    decimals_spin = new QSpinBox(this);
    decimals_spin->setRange(0, MAX_DECIMALS);
    decimals_spin->setValue(2);
    unit_edit = new QLineEdit(this);
    unit_edit->setPlaceholderText(SL("e.g. bar"));
    connect(decimals_spin, &QSpinBox::valueChanged, this, &RowConfigDialog::_update_scale_preview);
    connect(unit_edit, &QLineEdit::textChanged, this, &RowConfigDialog::_update_scale_preview);
    du_row->addWidget(new QLabel(SL("Decimals")));
    du_row->addWidget(decimals_spin, 1);
    du_row->addWidget(new QLabel(SL("Unit")));
    du_row->addWidget(unit_edit, 1);
    s_form->addRow(SL("Display:"), du_row);
    // Matches the start values above: 254 x 1 + 0 with two decimals. The handlers have not run by
    // then, so a change to those values needs a change here too.
    scale_preview_label = new QLabel(SL("Raw 254 shows as 254.00"), this);
    scale_preview_label->setStyleSheet(SL("QLabel { color: #2563c9; }"));
    s_form->addRow(scale_preview_label);
    scale_layout->addWidget(scale_controls);
    scale_controls->hide();
    right_col->addWidget(scale_group);

    // Batch, or a note where no batch can start
    const int avail_following = int(all_configs.size()) - cfg.row_id;
    const int max_batch = std::min(MAX_BATCH_FILL_CHANNELS, avail_following);
    if (avail_following > 1 && max_batch >= 2) {
        auto *batch_group = new QGroupBox(SL("Batch fill"));
        auto *batch_layout = new QVBoxLayout(batch_group);
        batch_check = new QCheckBox(SL("Fill several rows starting at row %1").arg(cfg.row_id + 1), this);
        connect(batch_check, &QCheckBox::toggled, this, &RowConfigDialog::_on_batch_toggled);
        batch_layout->addWidget(batch_check);
        batch_controls = new QWidget(this);
        auto *b_form = new QFormLayout(batch_controls);
        b_form->setContentsMargins(0, 4, 0, 0);
        batch_count_spin = new QSpinBox(this);
        batch_count_spin->setRange(2, max_batch);
        // Proposes ten rows, or fewer where the table ends sooner: a maximum of 3 proposes 3, a
        // maximum of 40 proposes 10.
        batch_count_spin->setValue(std::max(2, std::min(10, max_batch)));
        connect(batch_count_spin, &QSpinBox::valueChanged, this, &RowConfigDialog::_update_batch_preview);
        b_form->addRow(SL("Rows:"), batch_count_spin);
        batch_step_label = new QLabel(this);
        batch_step_label->setStyleSheet(SL("QLabel { color: #6b7785; }"));
        b_form->addRow(SL("Address step:"), batch_step_label);
        batch_preview_label = new QLabel(this);
        batch_preview_label->setStyleSheet(SL("QLabel { font-family: monospace; }"));
        batch_preview_label->setWordWrap(true);
        b_form->addRow(SL("Preview:"), batch_preview_label);
        batch_layout->addWidget(batch_controls);
        batch_controls->hide();
        right_col->addWidget(batch_group);
    } else {
        // No batch control is made in this branch, which is why other methods test batch_check,
        // batch_controls and batch_step_label before use. With 10 rows the note names row 9, the
        // last one with a row below it.
        auto *note_group = new QGroupBox(SL("Batch fill"));
        auto *note_layout = new QVBoxLayout(note_group);
        const int n = int(all_configs.size());
        batch_note_label = new QLabel(
            SL("A batch fills this row and the rows below it; the table has %1 rows, so a batch can start at row %2 at the latest.")
                .arg(n)
                .arg(n - 1),
            this);
        batch_note_label->setWordWrap(true);
        batch_note_label->setStyleSheet(SL("QLabel { color: #6b7785; }"));
        note_layout->addWidget(batch_note_label);
        right_col->addWidget(note_group);
    }
    right_col->addStretch(1);

    scroll->setWidget(content_widget);
    main_layout->addWidget(scroll, 1);
    auto *sep = new QFrame(this);
    sep->setFrameShape(QFrame::HLine);
    sep->setFrameShadow(QFrame::Sunken);
    sep->setStyleSheet(SL("QFrame { color: #c9d1da; }"));
    main_layout->addWidget(sep);

    auto *bottom_bar = new QHBoxLayout;
    bottom_bar->setContentsMargins(4, 2, 4, 2);
    test_btn = new QPushButton(SL("Test read"), this);
    test_btn->setAutoDefault(false);
    test_btn->setDefault(false);
    test_btn->setStyleSheet(plain_button_style());
    connect(test_btn, &QPushButton::clicked, this, &RowConfigDialog::_on_test_read);
    diag_btn = new QPushButton(SL("Link check"), this);
    diag_btn->setAutoDefault(false);
    diag_btn->setDefault(false);
    diag_btn->setStyleSheet(plain_button_style());
    diag_btn->setToolTip(SL("Checks the channel's link step by step (open, then one Modbus read) and shows a report."));
    connect(diag_btn, &QPushButton::clicked, this, &RowConfigDialog::_on_diagnose_link);
    test_result_label = new QLabel(idle_hint_text(), this);
    test_result_label->setStyleSheet(idle_hint_style());
    test_result_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The label shows error and device texts. As plain text they appear exactly as they are, where
    // the automatic format could take a part of them for markup.
    test_result_label->setTextFormat(Qt::PlainText);
    ok_btn = new QPushButton(SL("OK"), this);
    ok_btn->setAutoDefault(true);
    ok_btn->setDefault(true);
    ok_btn->setStyleSheet(SL("QPushButton { background: %1; color: white; font-weight: bold; padding: 5px 18px; border-radius: 4px; }")
                              .arg(theme().ACCENT_COLOR));
    connect(ok_btn, &QPushButton::clicked, this, &RowConfigDialog::_on_save_applied);
    cancel_btn = new QPushButton(SL("Cancel"), this);
    cancel_btn->setAutoDefault(false);
    cancel_btn->setDefault(false);
    cancel_btn->setStyleSheet(plain_button_style());
    connect(cancel_btn, &QPushButton::clicked, this, &QDialog::reject);
    bottom_bar->addWidget(test_btn);
    bottom_bar->addWidget(diag_btn);
    bottom_bar->addWidget(test_result_label, 1);
    bottom_bar->addSpacing(16);
    bottom_bar->addWidget(ok_btn);
    bottom_bar->addWidget(cancel_btn);
    main_layout->addLayout(bottom_bar);
}

// For handlers that can fire on any row, including those where the batch controls were not made.
void RowConfigDialog::_refresh_batch_if_present()
{
    if (batch_check)
        _update_batch_preview();
}

void RowConfigDialog::_load_config_to_ui(const ChannelConfig &c)
{
    label_edit->setText(c.label);
    // A row with no tag, address 1 and no serial port is taken as not configured yet. Its enable
    // box starts ticked, so filling in the row and pressing OK is enough to have it polled.
    const bool untouched = c.label.isEmpty() && c.reg_addr == 1 && c.com_port.isEmpty();
    enable_check->setChecked(c.enabled || untouched);
    const int mode_idx = conn_mode_combo->findData(c.conn_type);
    // findData gives -1 for a value the list does not hold; the selection then stays as it is
    // instead of being cleared. The register and data types below follow the same rule.
    if (mode_idx >= 0)
        conn_mode_combo->setCurrentIndex(mode_idx);
    // Must be set before the refresh, which adds an entry for this port when the port is not
    // present. Otherwise the loop below could not find it.
    _stored_port = c.com_port;
    _refresh_com_ports();
    for (int i = 0; i < com_combo->count(); ++i) {
        if (com_combo->itemData(i).toString() == c.com_port && !c.com_port.isEmpty()) {
            com_combo->setCurrentIndex(i);
            break;
        }
    }
    baud_combo->setCurrentText(QString::number(c.baud));
    // Brings an index from outside the list to its nearest end: with four frames, 9 becomes 3 and
    // -1 becomes 0.
    parity_combo->setCurrentIndex(std::max(0, std::min(c.parity_index, int(PARITY_MODES().size()) - 1)));
    ip_edit->setText(c.ip);
    port_spin->setValue(c.tcp_port);
    device_id_spin->setValue(c.device_id);
    const int rt_idx = reg_type_combo->findData(c.reg_type);
    if (rt_idx >= 0)
        reg_type_combo->setCurrentIndex(rt_idx);
    addr_spin->setValue(c.reg_addr);
    // Setting an address of 1 changes nothing and signals nothing, so the label is refreshed
    // outright. It would otherwise keep its first text without the reference number.
    _update_addr_preview();
    const int dt_idx = data_type_combo->findData(c.data_type);
    if (dt_idx >= 0)
        data_type_combo->setCurrentIndex(dt_idx);
    scale_check->setChecked(c.scale_enabled);
    multiplier_spin->setValue(c.multiplier);
    offset_spin->setValue(c.offset);
    decimals_spin->setValue(c.decimals);
    unit_edit->setText(c.unit);
    // Called outright for the same reason: the check box signals only when its state changes.
    _on_scale_toggled(c.scale_enabled);
    timeout_spin->setValue(c.timeout_ms);
    offline_spin->setValue(c.offline_threshold);
    _refresh_batch_if_present();
}

// Rebuilds the port list and tries to keep the choice. Ports come from the lister or, when that
// failed, from Qt's enumeration; a placeholder stands in when neither found one. Every entry
// carries the bare port name as data, the placeholder an empty one, and _collect_single_config
// relies on that.
void RowConfigDialog::_refresh_com_ports()
{
    // Both are read before the list is cleared, as clearing loses the current entry.
    const QString remembered = com_combo->currentText();
    const QString remembered_data = com_combo->currentData().toString();
    com_combo->clear();
    QStringList found;
    bool lister_failed = !HAS_COMMGR();
    if (HAS_COMMGR()) {
        try {
            ComMgr mgr;
            mgr.scan();
            for (const auto &item : mgr._items) {
                com_combo->addItem(SL("%1%2%3").arg(item.first, port_separator(), item.second), item.first);
                found << item.first;
            }
        } catch (...) {
            // A failure after some ports were already listed does not count: those entries stay
            // and the enumeration is not asked, so no port is listed twice.
            lister_failed = found.isEmpty();
        }
    }
    // The lister reads the same enumeration on this platform, so asking the
    // enumeration again only helps when the lister itself failed.
    if (found.isEmpty() && lister_failed && HAS_SERIAL()) {
        try {
            for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
                com_combo->addItem(SL("%1%2%3").arg(info.portName(), port_separator(), info.description()),
                                   info.portName());
                found << info.portName();
            }
        } catch (...) {
        }
    }
    if (found.isEmpty())
        com_combo->addItem(no_port_entry_text(), QString());
    // A port the channel already uses stays choosable even while it is
    // unplugged: OK must never move the channel to another device.
    if (!_stored_port.isEmpty() && !found.contains(_stored_port))
        com_combo->addItem(SL("%1%2(not present)").arg(_stored_port, port_separator()), _stored_port);

    // The entry chosen before the refresh is looked for first, by its data or the start of its
    // text, and the first match wins.
    int select = -1;
    for (int i = 0; i < com_combo->count(); ++i) {
        const QString data = com_combo->itemData(i).toString();
        if ((!remembered_data.isEmpty() && data == remembered_data) || (!remembered.isEmpty() && com_combo->itemText(i).startsWith(remembered))
            || (remembered.isEmpty() && com_combo->itemText(i).startsWith(remembered))) {
            select = i;
            break;
        }
    }
    // The stored port is the second choice. It has an entry by now, either found or added above.
    if (select < 0 && !_stored_port.isEmpty())
        select = com_combo->findData(_stored_port);
    // The list holds at least one entry here, the placeholder if nothing else, so index 0 exists.
    com_combo->setCurrentIndex(select < 0 ? 0 : select);
}

// Reads the controls into a fresh ChannelConfig that takes only the row id from the one being
// edited. A field added to ChannelConfig has to be collected here and loaded in
// _load_config_to_ui, or it falls back to its default on OK. Nothing is checked here, so callers
// that save must do so themselves.
ChannelConfig RowConfigDialog::_collect_single_config() const
{
    ChannelConfig c(cfg.row_id);
    c.enabled = enable_check->isChecked();
    c.label = label_edit->text().trimmed();
    c.conn_type = conn_mode_combo->currentData().toString();
    const QVariant port_data = com_combo->currentData();
    if (port_data.isValid()) {
        // The no-port entry carries an empty port name: no text of ours ever becomes a port.
        c.com_port = port_data.toString();
    } else {
        const QString text = com_combo->currentText();
        // Only for an entry without data: "COM3 - USB Serial" gives "COM3", and a text without the
        // separator is taken whole.
        const int cut = text.indexOf(port_separator());
        c.com_port = (cut >= 0 ? text.left(cut) : text).trimmed();
    }
    bool ok = false;
    const int baud = baud_combo->currentText().toInt(&ok);
    // A text that is no number gives the usual 19200 instead of the 0 that toInt returns.
    c.baud = ok ? baud : 19200;
    c.parity_index = parity_combo->currentIndex();
    c.ip = ip_edit->text().trimmed();
    c.tcp_port = port_spin->value();
    c.device_id = device_id_spin->value();
    c.reg_type = reg_type_combo->currentData().toInt();
    c.reg_addr = addr_spin->value();
    c.data_type = data_type_combo->currentData().toString();
    c.scale_enabled = scale_check->isChecked();
    c.multiplier = multiplier_spin->value();
    c.offset = offset_spin->value();
    c.decimals = decimals_spin->value();
    c.unit = unit_edit->text().trimmed();
    c.timeout_ms = timeout_spin->value();
    c.offline_threshold = offline_spin->value();
    return c;
}

void RowConfigDialog::_update_visibility()
{
    const bool serial = conn_mode_combo->currentData().toString() == MODE_RTU_SERIAL();
    rtu_widget->setVisible(serial);
    tcp_widget->setVisible(!serial);
    const int rt = reg_type_combo->currentData().toInt();
    // Coils and discrete inputs are single bits: they have no data type to decode and nothing to
    // scale. The controls are only disabled and keep their values, so switching back to registers
    // brings the earlier choice back, and collecting still reads them.
    const bool bit = rt == 1 || rt == 2;
    data_type_combo->setEnabled(!bit);
    scale_group->setEnabled(!bit);
}

// Shows what goes over the wire and the conventional reference number. Address 5 of the holding
// registers gives wire address 4 and reference 40005; for the input registers it is 30005, for
// discrete inputs 10005 and for coils plain 5.
void RowConfigDialog::_update_addr_preview()
{
    const int type = reg_type_combo->currentData().toInt();
    const int address = addr_spin->value();
    const int wire = std::max(0, address - 1);
    long long ref = address;
    if (type == 4)
        ref = 30000LL + address;
    else if (type == 3)
        ref = 40000LL + address;
    else if (type == 2)
        ref = 10000LL + address;
    addr_preview_label->setText(SL("wire address %1, ref. %2").arg(wire).arg(ref));
}

// Works the entered scaling through for a raw value of 254: a multiplier of 0.1 and an offset of 2
// give 27.4. With zero decimals the result is shown as a rounded whole number.
void RowConfigDialog::_update_scale_preview()
{
    const double m = multiplier_spin->value();
    const double c = offset_spin->value();
    const int d = decimals_spin->value();
    const QString unit = unit_edit->text().trimmed();
    const QString unit_part = unit.isEmpty() ? QString() : SL(" %1").arg(unit);
    const double result = 254.0 * m + c;
    const QString result_text = d > 0 ? monitor_fixed_text(result, d) : monitor_rounded_int_text(result);
    // All texts go in with one arg call, which fills the places in a single pass. In a chain of
    // calls a "%3" typed as the unit would be taken for a place to fill.
    scale_preview_label->setText(SL("Raw 254 shows as %1%2  (254 x %3 + %4)")
                                     .arg(result_text, unit_part, monitor_fixed_text(m, 6), monitor_fixed_text(c, 6)));
}

void RowConfigDialog::_on_scale_toggled(bool checked)
{
    scale_controls->setVisible(checked);
    // The preview is brought up to date only when it comes into view.
    if (checked)
        _update_scale_preview();
}

// Gives the distance between the addresses of neighbouring batch rows, and its description. The
// distance is the number of registers one value occupies, so rows follow each other without gap or
// overlap: 32-bit values from address 100 go to 100, 102, 104. An argument left out is read from
// its control; saving passes the collected settings instead.
std::pair<int, QString> RowConfigDialog::_get_auto_address_step(std::optional<int> reg_type,
                                                                std::optional<QString> data_type) const
{
    const int rt = reg_type ? *reg_type : reg_type_combo->currentData().toInt();
    const QString dt = data_type ? *data_type : data_type_combo->currentData().toString();
    // Tested before the data type, whose control keeps its selection while it is disabled. Coils
    // with a 64-bit type still selected must step by 1, not by 4.
    if (rt == 1 || rt == 2)
        return {1, SL("+1 per row (one bit each)")};
    if (dt == DTYPE_F32() || dt == DTYPE_F32_SWAPPED() || dt == DTYPE_INT32() || dt == DTYPE_INT32_SWAPPED())
        return {2, SL("+2 per row (32-bit values)")};
    if (dt == DTYPE_F64() || dt == DTYPE_F64_REVERSED())
        return {4, SL("+4 per row (64-bit values)")};
    // Any other data type counts as one register. A wider type added later needs a branch above,
    // or its rows would overlap.
    return {1, SL("+1 per row (16-bit values)")};
}

// Names row i of a batch, where i = 0 is the row being edited. A number at the end of the tag is
// counted on, a tag without one gets a number appended, and an empty tag gives the default name
// for the row's number in the table.
QString RowConfigDialog::_generate_batch_label(int i) const
{
    const QString base_text = label_edit->text().trimmed();
    const int current_row_num = cfg.row_id + i + 1;
    if (base_text.isEmpty())
        return default_channel_name(current_row_num);
    if (i == 0)
        return base_text;
    // The first group takes as little as possible, so all digits at the end land in the last one.
    // If it took as much as possible, "Pump 19" would split before the 9 and the next name would
    // be "Pump 110" instead of "Pump 20".
    static const QRegularExpression pattern(SL("^(.*?)([\\s_\\-#.]?)(\\d+)$"));
    const auto m = pattern.match(base_text);
    if (m.hasMatch()) {
        const QString digits = m.captured(3);
        const long long next_num = digits.toLongLong() + i;
        // Only a leading zero asks for a fixed width. "Tank_07" gives "Tank_10" for i = 3 and
        // "Tank_08" for i = 1, while "Pump 9" simply goes on to "Pump 10". A number that outgrows
        // the width is not cut.
        const int width = digits.startsWith(QLatin1Char('0')) ? int(digits.size()) : 0;
        QString fmt_num = QString::number(next_num);
        if (width > 0)
            fmt_num = fmt_num.rightJustified(width, QLatin1Char('0'));
        return m.captured(1) + m.captured(2) + fmt_num;
    }
    // One fill: a "%1" typed into the label stays as typed.
    return SL("%1 %2").arg(base_text, QString::number(i + 1));
}

void RowConfigDialog::_on_batch_toggled(bool checked)
{
    if (!batch_controls)
        return;
    batch_controls->setVisible(checked);
    _update_batch_preview();
}

// Shows the rows a batch would fill, worked out with the same step, fit and names that
// _on_save_applied uses; a change to one side belongs in the other as well. The step text is kept
// current even while the batch is switched off.
void RowConfigDialog::_update_batch_preview()
{
    const auto [step, step_desc] = _get_auto_address_step();
    if (batch_step_label)
        batch_step_label->setText(step_desc);
    if (!batch_check || !batch_check->isChecked())
        return;
    const int wanted = batch_count_spin->value();
    const int base_addr = addr_spin->value();
    const int fits = channels_that_fit(base_addr, step);
    if (fits < 1) {
        // Not even the first row fits: OK refuses it, in the same words.
        batch_preview_label->setText(
            SL("No row fits: %1.").arg(register_span_problem(_collect_single_config())));
        return;
    }
    // The preview lists what will be saved, not what was asked for: with 10 rows wanted and 4
    // fitting, it lists 4 and the closing line says so.
    const int count = std::min(wanted, fits);
    QStringList lines;
    // Six rows are shown at most, so a long batch does not stretch the dialog; the dots below
    // stand for the rest. With base 100 and step 2 the lines show 100, 102 and so on.
    for (int i = 0; i < count && i < 6; ++i) {
        const int row_idx = cfg.row_id + i;
        lines << SL("Row %1: address %2, %3").arg(row_idx + 1).arg(base_addr + i * step).arg(_generate_batch_label(i));
    }
    QString text = lines.join(QLatin1Char('\n'));
    if (count > 6)
        text += SL("\n...");
    if (count < wanted)
        // A row may end at the last register itself.
        text += SL("\nOnly %1 up to register %2.")
                    .arg(count_text(count, SL("%1 row fits"), SL("%1 rows fit")))
                    .arg(MAX_REGISTER_NUMBER);
    batch_preview_label->setText(text);
}

// Checks the settings, builds the resulting rows and closes the dialog. The result is stored
// before accept, because accept ends the dialog and whoever waits for it may read the result at
// once.
void RowConfigDialog::_on_save_applied()
{
    const ChannelConfig base_cfg = _collect_single_config();
    // What the setup loader would refuse is never saved: a setup holding it
    // could not be opened again, and every row of it would be lost.
    if (const QString problem = channel_range_problem(base_cfg); !problem.isEmpty()) {
        message_box::warning(this, SL("Channel not saved"),
                             SL("Row %1 cannot be saved: %2.").arg(cfg.row_id + 1).arg(problem));
        // The dialog stays open with everything typed, so the problem can be corrected.
        return;
    }
    if (batch_check && batch_check->isChecked()) {
        const int step = _get_auto_address_step(base_cfg.reg_type, base_cfg.data_type).first;
        // At least the first row fits here: it passed the check above.
        const int count = std::min(batch_count_spin->value(), channels_that_fit(base_cfg.reg_addr, step));
        QList<ChannelConfig> batch_list;
        for (int i = 0; i < count; ++i) {
            const int target_row = cfg.row_id + i;
            // Keeps the batch inside the table whatever the count says.
            if (target_row >= all_configs.size())
                break;
            // Rows of a batch differ only in row id, tag and address. Everything else, including
            // the enabled state and the scaling, is the same in all of them.
            ChannelConfig row_copy = base_cfg;
            row_copy.row_id = target_row;
            row_copy.label = _generate_batch_label(i);
            row_copy.reg_addr = base_cfg.reg_addr + i * step;
            batch_list.append(row_copy);
        }
        batch_configs_result = batch_list;
    } else {
        // A single row is also handed over as a list, so the result is read in one way for both
        // cases.
        batch_configs_result = QList<ChannelConfig>{base_cfg};
    }
    accept();
}

void RowConfigDialog::_on_delete_clicked()
{
    const int ch_num = cfg.row_id + 1;
    // The question names the channel by its stored tag, not by what has since been typed into the
    // field.
    const QString name = cfg.label.isEmpty() ? default_channel_name(ch_num) : cfg.label;
    // No is the preselected answer, so a stray Enter does not delete the row.
    const auto reply = message_box::question(this, SL("Delete row %1").arg(ch_num),
                                             SL("Delete row %1 (%2)? The rows below move up by one.").arg(ch_num).arg(name),
                                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (reply == QMessageBox::Yes) {
        // Accepting alone would look like OK. This flag marks the deletion, and
        // batch_configs_result is left untouched.
        is_deleted = true;
        accept();
    }
}

void RowConfigDialog::_set_busy(bool busy)
{
    // Only what would send again is held back; the rest stays usable, and
    // OK or Cancel close the dialog without waiting for the wire.
    test_btn->setEnabled(!busy);
    diag_btn->setEnabled(!busy);
    // Read when the dialog closes, to tell whether a request is still under way.
    setProperty("busy", busy);
}

namespace {

// Counted on the window thread only: started there, handed back there.
int g_background_runs = 0;

} // namespace

// Also counts runs whose dialog has closed or is gone: a run leaves the count only when its finish
// arrives on the window thread.
int RowConfigDialog::background_runs() { return g_background_runs; }

// Runs work on a new thread and, once it has finished, then on the window thread. work must not
// touch the dialog or its widgets. then is skipped when the dialog is gone, has been closed since
// the start, or work threw, so it may use the dialog freely.
template <typename R>
void RowConfigDialog::_run_off_window(std::function<R()> work, std::function<void(R)> then)
{
    // The thread writes the outcome before it finishes; the window thread
    // reads it only after the queued finish, so the two never overlap.
    auto outcome = std::make_shared<std::optional<R>>();
    QThread *thread = QThread::create([outcome, work = std::move(work)] {
        // An exception that left the thread's function would end the whole program. It is turned
        // into an empty outcome instead.
        try {
            *outcome = work();
        } catch (...) {
            outcome->reset();
        }
    });
    // The thread object lives on the window thread and is nobody's child:
    // neither closing nor destroying the dialog can end it while it runs.
    const QPointer<RowConfigDialog> guard(this);
    // The number is copied now; comparing it on arrival shows whether the dialog has been closed
    // in between.
    const int opening = _opening;
    ++g_background_runs;
    // The thread object is the receiver and lives on the window thread, so this runs there,
    // although the signal comes from the finishing thread.
    connect(thread, &QThread::finished, thread, [guard, opening, outcome, then = std::move(then)] {
        // Counted down before any return below, so a run whose dialog has closed is not left in
        // the count.
        --g_background_runs;
        // The pointer is tested first: it becomes null when the dialog is destroyed, and _opening
        // must not be read then. The buttons need no care here, as closing has already reset them.
        if (!guard || guard->_opening != opening)
            return;
        if (!*outcome) {
            // No outcome to tell: the buttons must not stay off for good.
            guard->_set_busy(false);
            return;
        }
        then(std::move(**outcome));
    });
    // Connected after the handler above, so the outcome is delivered before the thread object is
    // due for deletion.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Started only when both connections stand; a very short run could otherwise finish unheard.
    thread->start();
}

// Connects, reads the channel once and closes again, all on the background thread with the
// time-out of the collected settings. Gives success and the text to show. No failure leaves it as
// an exception: each becomes a false result with a message.
std::pair<bool, QString> RowConfigDialog::_do_test(const ChannelConfig &c)
{
    // Declared outside the try block so that the client can still be closed after an exception.
    ModbusClientPtr client;
    std::pair<bool, QString> result;
    try {
        QElapsedTimer t;
        t.start();
        // The channel keeps milliseconds and the link takes seconds: 1000 becomes 1.0.
        const double timeout_s = c.timeout_ms / 1000.0;
        if (c.conn_type == MODE_RTU_SERIAL() && c.com_port.isEmpty()) {
            result = {false, SL("No serial port chosen")};
        } else {
            client = make_modbus_client(channel_link(c, timeout_s));
            if (!client || !client->connect()) {
                result = {false, SL("Could not connect to %1").arg(c.get_summary_conn())};
            } else {
                // The address in the dialog is 1-based, so 1 is read as wire address 0.
                const ModbusResult res = channel_read(*client, c, std::max(0, c.reg_addr - 1), c.get_reg_count());
                // The timer started before the link was opened, so the time shown is for
                // connecting and reading together.
                const double ms = double(t.nsecsElapsed()) / 1.0e6;
                // A consistent short answer is an answer, not an error: the
                // state reads off without bits, a value without its words
                // shows the placeholder.
                if (!res.is_ok_or_short()) {
                    result = {false, SL("%1 (%2 ms)").arg(res.describe(), ms_text(ms))};
                } else if (c.reg_type == 1 || c.reg_type == 2) {
                    // The emptiness test comes first, since first() needs at least one element.
                    const bool state = !res.bits.isEmpty() && res.bits.first();
                    result = {true, SL("%1 (%2 ms)").arg(state ? SL("ON") : SL("OFF"), ms_text(ms))};
                } else {
                    const DecodedValue dv = DataConverter::decode_raw(res.registers, c.data_type);
                    const QString scaled = DataConverter::apply_scaling(dv.value, c);
                    result = {true, SL("%1 (raw %2, %3 ms)").arg(scaled, dv.raw_text, ms_text(ms))};
                }
            }
        }
    } catch (const std::exception &e) {
        // Cut to 35 characters, as the label has to share the bottom bar with the buttons.
        result = {false, SL("Error: %1").arg(QString::fromUtf8(e.what()).left(35))};
    } catch (...) {
        result = {false, SL("Error: %1").arg(SL("unknown failure"))};
    }
    if (client) {
        // An exception while closing is swallowed so that the result already found is still
        // reported.
        try {
            client->close();
        } catch (...) {
        }
    }
    return result;
}

void RowConfigDialog::_on_test_read()
{
    // Takes what is on screen, saved or not. The controls stay usable during the read, and later
    // edits do not reach this copy.
    const ChannelConfig c = _collect_single_config();
    _set_busy(true);
    test_result_label->setText(SL("Reading..."));
    test_result_label->setStyleSheet(under_way_style());
    // The thread gets its own copy of the settings and makes, uses and
    // closes its own client; the dialog only hears the outcome.
    _run_off_window<std::pair<bool, QString>>([c] { return _do_test(c); },
                                              [this](std::pair<bool, QString> outcome) {
                                                  // Holding the dialog by a plain pointer is enough
                                                  // here, because _run_off_window calls this only
                                                  // while the dialog exists and has not been closed
                                                  // since the start.
                                                  const auto &[ok, message] = outcome;
                                                  _set_busy(false);
                                                  test_result_label->setText(ok ? SL("OK: %1").arg(message)
                                                                                : SL("Failed: %1").arg(message));
                                                  test_result_label->setStyleSheet(ok ? success_style()
                                                                                      : failure_style());
                                              });
}

void RowConfigDialog::_on_diagnose_link()
{
    const ChannelConfig c = _collect_single_config();
    _set_busy(true);
    test_result_label->setText(SL("Checking the link..."));
    test_result_label->setStyleSheet(under_way_style());
    _run_off_window<QString>([c] { return monitor_diag::run_single_channel_diagnostic(c); },
                             [this, c](QString report) {
                                 // The buttons come back before the report opens. The label keeps
                                 // its "under way" text until the report is closed.
                                 _set_busy(false);
                                 _show_link_report(c, report);
                             });
}

// Opens the report in a window of its own and returns at once. The verdict rests only on the
// success marker in the text, so the marker must not turn up in the report of a check that failed.
void RowConfigDialog::_show_link_report(const ChannelConfig &c, const QString &report)
{
    auto *dlg = new QDialog(this);
    // A closed report is kept until the next one replaces it or the dialog that owns it goes.
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    dlg->setWindowTitle(SL("Link check - row %1 (%2)").arg(c.row_id + 1).arg(c.label.isEmpty() ? SL("unnamed") : c.label));
    dlg->resize(650, 440);
    auto *lay = new QVBoxLayout(dlg);
    lay->setContentsMargins(12, 12, 12, 12);
    lay->setSpacing(10);
    auto *view = new QTextEdit(dlg);
    view->setReadOnly(true);
    view->setFont(QFont(SL("Monospace"), 10));
    view->setStyleSheet(SL("QTextEdit { background: #fbfcfd; border: 1px solid #c9d1da; }"));
    // Set as plain text, so nothing in the report is read as markup and copying gives the same
    // text back.
    view->setPlainText(report);
    lay->addWidget(view);
    auto *row = new QHBoxLayout;
    auto *copy_btn = new QPushButton(SL("Copy report"), dlg);
    connect(copy_btn, &QPushButton::clicked, dlg, [view] { QApplication::clipboard()->setText(view->toPlainText()); });
    auto *close_btn = new QPushButton(SL("Close"), dlg);
    close_btn->setStyleSheet(plain_button_style());
    close_btn->setDefault(true);
    connect(close_btn, &QPushButton::clicked, dlg, &QDialog::accept);
    row->addWidget(copy_btn);
    row->addStretch(1);
    row->addWidget(close_btn);
    lay->addLayout(row);
    // Deleting null on the first report does nothing. Later the old window takes its text view
    // with it, so _report_view has to be set anew right after.
    delete _report_dialog;
    _report_dialog = dlg;
    _report_view = view;

    // The verdict follows the report's closing, however it is closed; the
    // report is modal over this dialog without a loop of its own.
    const bool passed = report.contains(monitor_diag::link_check_success_marker());
    connect(dlg, &QDialog::finished, this, [this, passed] {
        test_result_label->setText(passed ? SL("Link check passed") : SL("Link check failed - see the report"));
        test_result_label->setStyleSheet(passed ? success_style() : failure_style());
    });
    dlg->setWindowModality(Qt::WindowModal);
    dlg->open();
}

} // namespace orlune
