/*
 * Asks the user how the simulated slave is to be served and what value one entry of its image
 * takes. The connection dialog turns a stored parameter object into widgets, falling back field by
 * field, and get_params() turns the widgets back into an object with the same keys, which the
 * server worker reads. Port and interface lists can be refilled while it is open; a refill finds
 * the former choice again by name or address, since row numbers may shift. The value editor reads
 * its field, limits a whole number and packs the value on trial before it lets the dialog close.
 */
#include "tools/slave_sim_dialogs.h"

#include "panels/common/class_com_mgr.h"
#include "core/coerce.h"
#include "core/message_box.h"
#include "core/scramble.h"
#include "tools/slave_sim_datastore.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QUdpSocket>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace orlune::slave_sim {

const QVector<int> &BAUD_VALUES() { return comm_settings::baud_values(); }
const QStringList &PARITY_MODES() { return comm_settings::parity_modes(); }
// Entry i belongs to entry i of PARITY_MODES(). The letters repeat, N standing at 0 and at 3, so a
// letter alone does not identify a row; the dialog therefore restores its choice from
// parity_index.
const QStringList &PARITY_LETTERS()
{
    static const QStringList v = {SL("N"), SL("E"), SL("O"), SL("N"), SL("E"), SL("O")};
    return v;
}

namespace {

// A prefix test is enough because the whole 127 block is loopback, not just one address of it.
bool is_loopback_text(const QString &ip)
{
    return ip.startsWith(SL("127."));
}

// A stored whole number, or the fallback when the entry is absent or holds
// something that is not a number.
int stored_int(const SimLinkParams &params, const QString &key, int fallback)
{
    if (!has_param(params, key))
        return fallback;
    const auto v = loose_int(params.at(key.toStdString()));
    if (!v)
        return fallback;
    // Clamped rather than cast, so 3000000000 becomes 2147483647 and not a wrapped negative
    // number; a spin box that gets it then cuts it to its own range.
    return int(std::clamp<std::int64_t>(*v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

QString _get_local_ip()
{
    {
        QUdpSocket probe;
        // Connecting a datagram socket only makes the system pick a route and with it a local
        // address. The target is given as a numeric address, so no name look-up starts.
        probe.connectToHost(QHostAddress(SL("192.0.2.1")), 80);   // documentation range: never reached
        if (probe.state() == QAbstractSocket::ConnectedState || probe.waitForConnected(100)) {
            const QHostAddress local = probe.localAddress();
            if (local.protocol() == QAbstractSocket::IPv4Protocol && !local.isLoopback() && !local.isNull())
                return local.toString();
        }
    }
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (!(iface.flags() & QNetworkInterface::IsUp) || (iface.flags() & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &e : iface.addressEntries())
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && !e.ip().isLoopback())
                return e.ip().toString();
    }
    return LOCAL_IP_FALLBACK();
}

QVector<QPair<QString, QString>> _get_network_interfaces()
{
    QVector<QPair<QString, QString>> result;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        const bool up = iface.flags() & QNetworkInterface::IsUp;
        for (const QNetworkAddressEntry &e : iface.addressEntries()) {
            if (e.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            const QString ip = e.ip().toString();
            if (is_loopback_text(ip))
                continue;
            // Both texts go in through one arg() call, which replaces in a single pass: a percent
            // sign followed by a digit in an interface name stays as it is.
            QString label = SL("%1 (%2)").arg(ip, iface.humanReadableName());
            if (!up)
                label += SL(" - down");
            result.append({label, ip});
        }
    }
    return result;
}

// Puts each stored value in as soon as its widget is filled. Order matters: lists are filled
// before a selection is looked up in them, and both group boxes exist before _update_vis() runs.
ConnectionDialog::ConnectionDialog(QWidget *parent, const SimLinkParams &defaults_in) : QDialog(parent)
{
    const SimLinkParams defaults = defaults_in.is_object() ? defaults_in : SimLinkParams::object();
    setWindowTitle(SL("Simulator link"));
    setModal(true);
    auto *main_layout = new QVBoxLayout(this);

    auto *mode_form = new QFormLayout;
    mode_form->setLabelAlignment(Qt::AlignRight);
    mode_combo = new QComboBox(this);
    // The field monitor's words for the three links.
    mode_combo->addItem(SL("Modbus RTU (serial)"), MODE_SERIAL_RTU());
    mode_combo->addItem(SL("Modbus TCP"), MODE_TCP());
    mode_combo->addItem(SL("RTU over TCP socket"), MODE_RTU_OVER_TCP());
    const QString saved_mode = has_param(defaults, simkey::mode()) ? param_text(defaults, simkey::mode()) : MODE_SERIAL_RTU();
    if (const int idx = mode_combo->findData(saved_mode); idx >= 0)
        mode_combo->setCurrentIndex(idx);
    mode_form->addRow(SL("Link:"), mode_combo);
    device_id_spin = new QSpinBox(this);
    // The range comes before the value in this and the other spin boxes: a new QSpinBox ends at
    // 99, so a time-out of 2000 set first would be cut to 99 and stay there. Afterwards setValue()
    // limits a stored number by itself, for example unit id 300 to 247.
    device_id_spin->setRange(1, 247);
    device_id_spin->setValue(stored_int(defaults, simkey::device_id(), 1));
    mode_form->addRow(SL("Unit id:"), device_id_spin);
    main_layout->addLayout(mode_form);

    rtu_group = new QGroupBox(SL("Serial port"), this);
    auto *rtu_form = new QFormLayout(rtu_group);
    _commgr = std::make_unique<ComMgr>();
    serial_combo = new QComboBox(this);
    auto *com_row_layout = new QHBoxLayout;
    com_row_layout->setContentsMargins(0, 0, 0, 0);
    com_row_layout->setSpacing(6);
    com_row_layout->addWidget(serial_combo, 1);
    refresh_btn = new QPushButton(SL("Refresh"), this);
    refresh_btn->setMaximumWidth(90);
    QObject::connect(refresh_btn, &QPushButton::clicked, this, [this] { _refresh_ports(); });
    com_row_layout->addWidget(refresh_btn, 0);
    auto *com_row_widget = new QWidget(this);
    com_row_widget->setLayout(com_row_layout);
    rtu_form->addRow(SL("Port:"), com_row_widget);
    _refresh_ports();
    const QString saved_sp = param_text(defaults, simkey::serial_port());
    if (!saved_sp.isEmpty()) {
        // The combo box shows full names while the stored text is the plain port name, so the
        // search runs over the name list; row i of the box is port i of that list. With no ports
        // found the search gives -1 and the placeholder row stays.
        const int pos = int(_commgr->list_ports_name().indexOf(saved_sp));
        if (pos >= 0 && pos < serial_combo->count())
            serial_combo->setCurrentIndex(pos);
    }

    baud_combo = new QComboBox(this);
    baud_combo->setEditable(false);
    for (int b : BAUD_VALUES())
        baud_combo->addItem(QString::number(b), b);
    const int saved_baud = stored_int(defaults, simkey::baud(), DEFAULT_SERVER_BAUD);
    if (const int bi = baud_combo->findText(QString::number(saved_baud), Qt::MatchExactly); bi >= 0)
        baud_combo->setCurrentIndex(bi);
    rtu_form->addRow(SL("Baud rate:"), baud_combo);

    parity_combo = new QComboBox(this);
    for (int i = 0; i < PARITY_MODES().size(); ++i)
        parity_combo->addItem(PARITY_MODES()[i], PARITY_LETTERS()[i]);
    const int saved_index = stored_int(defaults, simkey::parity_index(), 0);
    if (saved_index >= 0 && saved_index < parity_combo->count())
        parity_combo->setCurrentIndex(saved_index);
    rtu_form->addRow(SL("Frame:"), parity_combo);
    deflabel = new QLabel(SL("The simulator answers on this port as a slave with 8 data bits."), this);
    deflabel->setWordWrap(true);
    rtu_form->addRow(deflabel);
    main_layout->addWidget(rtu_group);

    tcp_group = new QGroupBox(SL("Network"), this);
    auto *tcp_form = new QFormLayout(tcp_group);
    host_combo = new QComboBox(this);
    host_combo->setEditable(false);
    _populate_host_combo();
    const QString saved_host = has_param(defaults, simkey::host()) ? param_text(defaults, simkey::host()) : DEFAULT_BIND_HOST();
    // Row 0 is the loopback entry, so an address the machine no longer has falls back to serving
    // this computer only.
    const int host_idx = host_combo->findData(saved_host);
    host_combo->setCurrentIndex(host_idx >= 0 ? host_idx : 0);
    auto *ip_row_layout = new QHBoxLayout;
    ip_row_layout->setContentsMargins(0, 0, 0, 0);
    ip_row_layout->setSpacing(6);
    ip_row_layout->addWidget(host_combo, 1);
    refresh_ip_btn = new QPushButton(SL("Refresh"), this);
    refresh_ip_btn->setMaximumWidth(90);
    QObject::connect(refresh_ip_btn, &QPushButton::clicked, this, [this] { _refresh_interfaces(); });
    ip_row_layout->addWidget(refresh_ip_btn, 0);
    auto *ip_row_widget = new QWidget(this);
    ip_row_widget->setLayout(ip_row_layout);
    tcp_form->addRow(SL("Listen on:"), ip_row_widget);
    tcp_port_spin = new QSpinBox(this);
    tcp_port_spin->setRange(1, 65535);
    tcp_port_spin->setValue(stored_int(defaults, simkey::tcp_port(), DEFAULT_SERVER_TCP_PORT));
    tcp_form->addRow(SL("TCP port:"), tcp_port_spin);
    main_layout->addWidget(tcp_group);

    auto *common_form = new QFormLayout;
    timeout_spin = new QSpinBox(this);
    timeout_spin->setRange(50, 30000);
    timeout_spin->setValue(stored_int(defaults, simkey::timeout_ms(), 2000));
    common_form->addRow(SL("Time-out (ms):"), timeout_spin);
    request_gap_spin = new QSpinBox(this);
    request_gap_spin->setRange(0, 10000);
    request_gap_spin->setValue(stored_int(defaults, simkey::request_gap_ms(), 20));
    common_form->addRow(SL("Request gap (ms):"), request_gap_spin);
    main_layout->addLayout(common_form);

    auto *btn_row = new QHBoxLayout;
    btn_connect = new QPushButton(SL("Start server"), this);
    btn_connect->setFocusPolicy(Qt::StrongFocus);
    btn_connect->setDefault(true);
    // The focus is set on the next turn of the event loop, when this constructor is over. The
    // button is the timer's context object, so the call is dropped if the dialog is gone by then.
    QTimer::singleShot(0, btn_connect, [b = btn_connect] { b->setFocus(); });
    QObject::connect(btn_connect, &QPushButton::clicked, this, &QDialog::accept);
    btn_cancel = new QPushButton(SL("Cancel"), this);
    QObject::connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    btn_row->addWidget(btn_connect);
    btn_row->addWidget(btn_cancel);
    main_layout->addLayout(btn_row);

    // Connected after the stored mode was set, so that selection raised no call; the direct call
    // below brings the groups in line once.
    QObject::connect(mode_combo, &QComboBox::currentIndexChanged, this, [this] { _update_vis(); });
    _update_vis();
}

// Rescans the ports and keeps the selection on the same port, not the same row. If the chosen port
// was row 2 and the port of row 0 has gone, it is selected again as row 1.
void ConnectionDialog::_refresh_ports()
{
    QString remembered;
    if (serial_combo->count() > 0 && serial_combo->currentIndex() >= 0) {
        try {
            // The name must be taken before scan(), because afterwards the row would index the new
            // list. If name() throws, the selection is forgotten and the rescan goes on.
            remembered = _commgr->name(serial_combo->currentIndex());
        } catch (...) {
            remembered.clear();
        }
    }
    serial_combo->clear();
    _commgr->scan();
    const QStringList shown = _commgr->list_ports_full_name();
    const QStringList names = _commgr->list_ports_name();
    if (!shown.isEmpty()) {
        serial_combo->addItems(shown);
        serial_combo->setEnabled(true);
        if (const int pos = int(names.indexOf(remembered)); !remembered.isEmpty() && pos >= 0)
            serial_combo->setCurrentIndex(pos);
    } else {
        serial_combo->addItem(SL("No serial port found"));
        serial_combo->setEnabled(false);
    }
}

// The two fixed rows come first and in this order: row 0 is the fallback of both callers when
// their address is not found.
void ConnectionDialog::_populate_host_combo()
{
    host_combo->clear();
    host_combo->addItem(SL("This computer only (%1)").arg(DEFAULT_BIND_HOST()), DEFAULT_BIND_HOST());
    host_combo->addItem(SL("All interfaces (%1)").arg(ALL_INTERFACES_HOST()), ALL_INTERFACES_HOST());
    for (const auto &choice : _get_network_interfaces())
        host_combo->addItem(choice.first, choice.second);
}

void ConnectionDialog::_refresh_interfaces()
{
    QString current = host_combo->currentData().toString();
    if (current.isEmpty())
        current = DEFAULT_BIND_HOST();
    _populate_host_combo();
    const int idx = host_combo->findData(current);
    host_combo->setCurrentIndex(idx >= 0 ? idx : 0);
}

void ConnectionDialog::_update_vis()
{
    const QString mode = mode_combo->currentData().toString();
    // Hidden groups keep their values, and get_params() reads them all the same, so switching the
    // link back and forth loses nothing.
    rtu_group->setVisible(mode == MODE_SERIAL_RTU());
    tcp_group->setVisible(is_tcp_mode(mode));
    tcp_group->setTitle(mode == MODE_RTU_OVER_TCP() ? SL("Network (RTU frames over TCP)") : SL("Network"));
    adjustSize();
}

// Reads the widgets whatever link is chosen, so the result carries the serial and the network
// settings together. The keys are those of simkey, with numbers stored as numbers and texts as
// UTF-8.
SimLinkParams ConnectionDialog::get_params() const
{
    QString port;
    if (_commgr->count() > 0) {
        const int idx = serial_combo->currentIndex();
        try {
            port = idx >= 0 ? _commgr->name(idx) : QString();
        } catch (...) {
            port.clear();
        }
    } else {
        port = serial_combo->currentText();
    }
    const QString frame = parity_combo->currentText();
    QString host = host_combo->currentData().toString();
    if (host.isEmpty())
        host = DEFAULT_BIND_HOST();
    const int baud = baud_combo->currentData().toInt();
    QString parity = parity_combo->currentData().toString();
    if (parity.isEmpty())
        parity = SL("N");

    SimLinkParams p = SimLinkParams::object();
    p[simkey::mode().toStdString()] = mode_combo->currentData().toString().toStdString();
    p[simkey::host().toStdString()] = host.toStdString();
    p[simkey::tcp_port().toStdString()] = tcp_port_spin->value();
    p[simkey::serial_port().toStdString()] = port.toStdString();
    // toInt() gives 0 when no rate is selected, and 0 is never stored.
    p[simkey::baud().toStdString()] = baud ? baud : DEFAULT_SERVER_BAUD;
    p[simkey::parity().toStdString()] = parity.toStdString();
    p[simkey::parity_index().toStdString()] = parity_combo->currentIndex();
    p[simkey::stopbits().toStdString()] = frame.endsWith(QLatin1Char('2')) ? 2 : 1;
    p[simkey::device_id().toStdString()] = device_id_spin->value();
    p[simkey::timeout_ms().toStdString()] = timeout_spin->value();
    p[simkey::request_gap_ms().toStdString()] = request_gap_spin->value();
    return p;
}

QString EditValueDialog::SL_DEFAULT_TYPE() { return default_data_type_key(); }

// Builds either the two radio buttons or the text field, and the pointers of the other kind stay
// null; _compute_value() tests for that. An id that names no bit table, known or not, gets the
// text field.
EditValueDialog::EditValueDialog(QWidget *parent, int fc_in, int address, const QString &current_text,
                                 bool current_on, const QString &data_type_in)
    : QDialog(parent), fc(fc_in), data_type(data_type_in)
{
    QString name;
    switch (fc) {
    case FC_COIL: name = SL("Coil"); break;
    case FC_DI: name = SL("Discrete input"); break;
    case FC_HR: name = SL("Holding register"); break;
    case FC_IR: name = SL("Input register"); break;
    default: name = SL("Entry"); break;
    }
    // Widened before adding 1, so the largest int does not overflow: 2147483647 is shown as
    // 2147483648.
    setWindowTitle(SL("Edit %1 %2").arg(name).arg(qint64(address) + 1));
    setModal(true);
    setMinimumWidth(340);   // room for the title on every window manager
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    if (is_bit_table(fc)) {
        state_group = new QButtonGroup(this);
        on_radio = new QRadioButton(SL("ON"), this);
        off_radio = new QRadioButton(SL("OFF"), this);
        state_group->addButton(on_radio, 1);
        state_group->addButton(off_radio, 0);
        (current_on ? on_radio : off_radio)->setChecked(true);
        auto *row = new QHBoxLayout;
        row->addWidget(on_radio);
        row->addWidget(off_radio);
        row->addStretch();
        form->addRow(SL("State:"), row);
    } else {
        QString label;
        // The ranges in these labels are the limits _compute_value() clamps to; change them
        // together.
        if (is_float_key(data_type))
            label = SL("Value (floating point):");
        else if (is_long_key(data_type))
            label = SL("Value (-2147483648 to 2147483647):");
        else
            label = SL("Value (-32768 to 65535):");
        value_edit = new QLineEdit(current_text, this);
        value_edit->selectAll();
        form->addRow(label, value_edit);
    }
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK goes to the override, which may refuse to close; Cancel goes straight to
    // QDialog::reject() and leaves _pending_value empty.
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &EditValueDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Works in steps, first reading the text, then limiting a whole number, then packing on trial, and
// stops at the first that fails. `why` may be null; a failure then comes back without its reason.
std::optional<SimValue> EditValueDialog::_compute_value(QString *why) const
{
    if (is_bit_table(fc))
        return SimValue(on_radio && on_radio->isChecked());
    const QString text = value_edit ? value_edit->text().trimmed() : QString();
    SimValue value;
    if (is_float_key(data_type)) {
        const auto d = parse_user_float(text);
        if (!d) {
            if (why)
                *why = SL("\"%1\" is not a number.").arg(text);
            return std::nullopt;
        }
        value = *d;
    } else {
        // A readable whole number out of range is limited, not refused: 70000 becomes 65535 in a
        // 16-bit entry and 3000000000 becomes 2147483647 in a long one. Only text that cannot be
        // read as a whole number ends in an error here.
        const auto i = parse_user_int(text);
        if (!i) {
            if (why)
                *why = SL("\"%1\" is not a whole number.").arg(text);
            return std::nullopt;
        }
        // A 16-bit entry is taken signed or unsigned: -1 and 65535 are the
        // same register content, so the text the table shows is accepted back.
        value = is_long_key(data_type) ? std::clamp<qint64>(*i, std::numeric_limits<qint32>::min(),
                                                            std::numeric_limits<qint32>::max())
                                       : std::clamp<qint64>(*i, -32768, 65535);
    }
    QString pack_error;
    // The packed result is not used here; only the verdict counts, so the caller gets a value that
    // is known to pack into its data type.
    if (!DataTypeConverter::pack_value(value, data_type, &pack_error)) {
        if (why)
            *why = pack_error;
        return std::nullopt;
    }
    return value;
}

void EditValueDialog::accept()
{
    QString why;
    const auto value = _compute_value(&why);
    if (!value) {
        message_box::warning(this, SL("Invalid value"), SL("The value cannot be stored: %1").arg(why));
        return;
    }
    // Set before QDialog::accept(), which emits the closing signals; a slot on them already finds
    // the value in get_value().
    _pending_value = value;
    QDialog::accept();
}

} // namespace orlune::slave_sim
