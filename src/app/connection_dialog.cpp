#include "app/connection_dialog.h"

#include "core/message_box.h"

#include "core/scramble.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <limits>

namespace orlune {

namespace {

QString modbus_tcp_title() { return SL("Modbus TCP"); }
QString socket_title() { return SL("RTU over TCP socket"); }

// The stored integer, clamped into the box's range by the box itself; a
// stored value that holds no integer is treated like an absent one.
int stored_int(const QVariantMap &d, const QString &key, int fallback)
{
    if (!d.contains(key))
        return fallback;
    const std::optional<qint64> v = loose_int(d.value(key));
    if (!v)
        return fallback;
    return static_cast<int>(std::clamp<qint64>(*v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QSpinBox *make_spin(int lo, int hi, int value)
{
    auto *spin = new QSpinBox;
    spin->setRange(lo, hi);
    spin->setValue(value);
    return spin;
}

} // namespace

ConnectionSetupDialog::ConnectionSetupDialog(QWidget *parent, const QList<int> &baud_values_,
                                             const QStringList &parity_modes_, const QString &current_mode,
                                             int current_device_id, const std::optional<QVariantMap> &defaults_)
    : QDialog(parent), baud_values(baud_values_), parity_modes(parity_modes_)
{
    using namespace conn_limits;
    setWindowTitle(SL("Connection setup"));
    setModal(true);
    const QVariantMap defaults = defaults_.value_or(QVariantMap());

    auto *main_layout = new QVBoxLayout(this);

    // Mode and unit id.
    auto *mode_form = new QFormLayout;
    mode_form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    mode_combo = new QComboBox;
    for (const auto &[value, label] : CONNECTION_MODES())
        mode_combo->addItem(label, value);
    {
        const QVariant wanted = defaults.contains(conn_key::mode()) ? defaults.value(conn_key::mode())
                                                                    : QVariant(current_mode);
        const QString mode = normalize_connection_mode(wanted, DEFAULT_CONNECTION_MODE());
        int idx = mode_combo->findData(mode);
        if (idx < 0)
            idx = mode_combo->findData(DEFAULT_CONNECTION_MODE());
        if (idx >= 0)
            mode_combo->setCurrentIndex(idx);
    }
    mode_form->addRow(SL("Connection mode:"), mode_combo);
    device_id_spin = make_spin(UNIT_ID_MIN, UNIT_ID_MAX, stored_int(defaults, conn_key::unit_id(), current_device_id));
    mode_form->addRow(SL("Unit ID:"), device_id_spin);
    main_layout->addLayout(mode_form);

    // Serial link.
    rtu_group = new QGroupBox(SL("Serial port (Modbus RTU)"));
    auto *rtu_form = new QFormLayout(rtu_group);
    com_combo = new QComboBox;
    refresh_ports_btn = new QPushButton(SL("Refresh"));
    refresh_ports_btn->setMaximumWidth(90);
    connect(refresh_ports_btn, &QPushButton::clicked, this, [this](bool checked) { _refresh_com_ports(checked); });
    auto *com_row_widget = new QWidget;
    auto *com_row = new QHBoxLayout(com_row_widget);
    com_row->setContentsMargins(0, 0, 0, 0);
    com_row->setSpacing(6);
    com_row->addWidget(com_combo, 1);
    com_row->addWidget(refresh_ports_btn, 0);
    rtu_form->addRow(SL("Serial port:"), com_row_widget);
    {
        std::optional<QString> select;
        if (defaults.contains(conn_key::com_port())) {
            const QVariant v = defaults.value(conn_key::com_port());
            select = v.isNull() ? QString() : v.toString();
        }
        _refresh_com_ports(false, select);
    }

    baud_combo = new QComboBox;
    baud_combo->setEditable(false);
    for (int b : baud_values)
        baud_combo->addItem(QString::number(b));
    {
        QString wanted = QString::number(BAUDRATE_DEFAULT);
        if (defaults.contains(conn_key::baudrate())) {
            const QVariant v = defaults.value(conn_key::baudrate());
            const std::optional<qint64> n = loose_int(v);
            wanted = n ? QString::number(*n) : v.toString();
        }
        const int idx = baud_combo->findText(wanted, Qt::MatchExactly);
        if (idx >= 0)
            baud_combo->setCurrentIndex(idx);
    }
    rtu_form->addRow(SL("Baud rate:"), baud_combo);

    parity_index_combo = new QComboBox;
    parity_index_combo->addItems(parity_modes);
    {
        // An index outside the list would leave the selector without an entry.
        const int idx = stored_int(defaults, conn_key::parity_index(), 0);
        parity_index_combo->setCurrentIndex(idx >= 0 && idx < parity_index_combo->count() ? idx : 0);
    }
    rtu_form->addRow(SL("Frame:"), parity_index_combo);

    deflabel = new QLabel(SL("Frame: data bits, parity (N none, E even, O odd), stop bits.\n"
                             "The module must use the same baud rate and frame."));
    deflabel->setWordWrap(true);
    rtu_form->addRow(deflabel);
    main_layout->addWidget(rtu_group);

    // Network link.
    tcp_group = new QGroupBox(modbus_tcp_title());
    auto *tcp_form = new QFormLayout(tcp_group);
    ip_edit = new QLineEdit(defaults.contains(conn_key::host()) ? defaults.value(conn_key::host()).toString()
                                                                : default_host());
    tcp_form->addRow(SL("Host:"), ip_edit);
    port_spin = make_spin(TCP_PORT_MIN, TCP_PORT_MAX, stored_int(defaults, conn_key::tcp_port(), SOCKET_PORT_DEFAULT));
    tcp_form->addRow(SL("Port:"), port_spin);
    main_layout->addWidget(tcp_group);

    // Timing, for every mode.
    auto *common_form = new QFormLayout;
    panel_refresh_spin =
        make_spin(POLL_MS_MIN, POLL_MS_MAX, stored_int(defaults, conn_key::poll_ms(), POLL_MS_DEFAULT));
    common_form->addRow(SL("Poll interval (ms):"), panel_refresh_spin);
    timeout_spin =
        make_spin(TIMEOUT_MS_MIN, TIMEOUT_MS_MAX, stored_int(defaults, conn_key::timeout_ms(), TIMEOUT_MS_DEFAULT));
    common_form->addRow(SL("Response time-out (ms):"), timeout_spin);
    request_gap_spin = make_spin(REQUEST_GAP_MS_MIN, REQUEST_GAP_MS_MAX,
                                 stored_int(defaults, conn_key::request_gap_ms(), REQUEST_GAP_MS_DEFAULT));
    common_form->addRow(SL("Request gap (ms):"), request_gap_spin);
    keep_panel_connected_check = new QCheckBox;
    keep_panel_connected_check->setChecked(loose_flag(defaults.value(conn_key::keep_panel_connected())));
    common_form->addRow(SL("Reconnect automatically:"), keep_panel_connected_check);
    main_layout->addLayout(common_form);

    // Buttons.
    auto *btn_row = new QHBoxLayout;
    btn_connect = new QPushButton(SL("Connect"));
    btn_connect->setFocusPolicy(Qt::StrongFocus);
    QTimer::singleShot(0, btn_connect, [b = btn_connect] { b->setFocus(); });
    btn_cancel = new QPushButton(SL("Cancel"));
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    btn_row->addWidget(btn_connect);
    btn_row->addWidget(btn_cancel);
    main_layout->addLayout(btn_row);

    connect(mode_combo, &QComboBox::currentIndexChanged, this, &ConnectionSetupDialog::_on_mode_changed);
    _update_mode_visibility(mode_combo->currentData().toString());

    // Connected only now, so filling the fields above fired none of them.
    connect(com_combo, &QComboBox::activated, this, [this](int) { _defer_focus_connect(); });
    connect(baud_combo, &QComboBox::activated, this, [this](int) { _defer_focus_connect(); });
    auto on_edit_finished = [this](QWidget *field) { return [this, field] { _on_field_edit_finished(field); }; };
    connect(device_id_spin, &QSpinBox::editingFinished, this, on_edit_finished(device_id_spin));
    connect(ip_edit, &QLineEdit::editingFinished, this, on_edit_finished(ip_edit));
    connect(port_spin, &QSpinBox::editingFinished, this, on_edit_finished(port_spin));
    connect(panel_refresh_spin, &QSpinBox::editingFinished, this, on_edit_finished(panel_refresh_spin));
    connect(timeout_spin, &QSpinBox::editingFinished, this, on_edit_finished(timeout_spin));
    connect(request_gap_spin, &QSpinBox::editingFinished, this, on_edit_finished(request_gap_spin));
    connect(keep_panel_connected_check, &QCheckBox::stateChanged, this, [this](int) { _defer_focus_connect(); });
}

void ConnectionSetupDialog::_refresh_com_ports(bool /*checked*/, const std::optional<QString> &select_port)
{
    std::optional<QString> wanted = select_port;
    if (!wanted && conn_commgr.count() > 0 && com_combo->currentIndex() >= 0
        && com_combo->currentIndex() < conn_commgr.count())
        wanted = conn_commgr.name(com_combo->currentIndex());

    QStringList texts;
    try {
        conn_commgr.scan();
        texts = conn_commgr.list_ports_full_name();
    } catch (const std::exception &) {
        // The selector keeps what it showed; the next refresh tries again.
        return;
    }

    {
        const QSignalBlocker block(com_combo);
        com_combo->clear();
        if (!texts.isEmpty()) {
            com_combo->addItems(texts);
            com_combo->setEnabled(true);
            const int idx = wanted ? static_cast<int>(conn_commgr.list_ports_name().indexOf(*wanted)) : -1;
            com_combo->setCurrentIndex(idx >= 0 ? idx : 0);
        } else {
            com_combo->addItem(no_ports_placeholder());
            com_combo->setEnabled(false);
        }
    }
    _defer_focus_connect();
}

void ConnectionSetupDialog::_defer_focus_connect()
{
    if (!btn_connect)
        return;
    QTimer::singleShot(0, btn_connect, [b = QPointer<QPushButton>(btn_connect)] {
        if (b)
            b->setFocus();
    });
}

void ConnectionSetupDialog::_on_field_edit_finished(QWidget *field)
{
    // A field's edit also finishes when the user clicks or tabs into another
    // field; the focus has moved there by now, and taking it back would send
    // what they type next to the Connect button.
    QWidget *now = QApplication::focusWidget();
    if (now && now != field && !field->isAncestorOf(now) && isAncestorOf(now))
        return;
    _defer_focus_connect();
}

void ConnectionSetupDialog::_on_mode_changed(int /*_index*/)
{
    _update_mode_visibility(mode_combo->currentData().toString());
    _defer_focus_connect();
}

void ConnectionSetupDialog::_update_mode_visibility(const QString &mode_key)
{
    rtu_group->setVisible(is_serial_connection_mode(mode_key));
    tcp_group->setVisible(is_network_connection_mode(mode_key));
    tcp_group->setTitle(is_socket_connection_mode(mode_key) ? socket_title() : modbus_tcp_title());
    adjustSize();
}

std::optional<ConnectionParams> ConnectionSetupDialog::get_params()
{
    ConnectionParams p;
    p.mode = normalize_connection_mode(mode_combo->currentData(), DEFAULT_CONNECTION_MODE());
    p.com_port.clear();
    const int pos = com_combo->currentIndex();
    if (is_serial_connection_mode(p.mode) && conn_commgr.count() > 0 && pos >= 0 && pos < conn_commgr.count())
        p.com_port = conn_commgr.name(pos);
    p.unit_id = device_id_spin->value();
    p.baudrate = baud_combo->currentText().toInt();
    p.host = ip_edit->text().trimmed();
    p.tcp_port = port_spin->value();
    p.poll_ms = panel_refresh_spin->value();
    p.timeout_ms = timeout_spin->value();
    p.request_gap_ms = request_gap_spin->value();
    p.keep_panel_connected = keep_panel_connected_check->isChecked();
    p.parity_index = parity_index_combo->currentIndex();

    const QString problem = validate_connection_params(p, baud_values);
    if (!problem.isEmpty()) {
        show_warning(SL("Invalid connection parameters"), problem);
        return std::nullopt;
    }
    return p;
}

void ConnectionSetupDialog::show_warning(const QString &title, const QString &text)
{
    message_box::warning(this, title, text);
}

} // namespace orlune
