#pragma once
// The slave simulator's two dialogs: the connection dialog that chooses how
// the simulated slave is served, and the editor of one value of the image.

#include "platform/serial_ports.h"
#include "tools/slave_sim_convert.h"
#include "tools/slave_sim_server.h"

#include <QDialog>
#include <QPair>
#include <QVector>

#include <memory>
#include <optional>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace orlune::slave_sim {

// The baud rates and frame codes the dialog offers, in order; a frame code
// ending in "2" means two stop bits.
const QVector<int> &BAUD_VALUES();
const QStringList &PARITY_MODES();
const QStringList &PARITY_LETTERS();

// The machine's own IPv4 address for the status line: the address of the
// interface that routes outwards (a datagram socket is connected, nothing is
// sent), else the first IPv4 address of an up interface that is not a
// loopback, else LOCAL_IP_FALLBACK. Never blocks on a name look-up.
QString _get_local_ip();

// (label, address) of every IPv4 address of the machine's interfaces but
// loopback ones, in the interfaces' order; an interface that is down keeps
// its addresses with a marked label.
QVector<QPair<QString, QString>> _get_network_interfaces();

class ConnectionDialog : public QDialog {
    Q_OBJECT
public:
    // `defaults`: the link parameters last accepted (an empty object for
    // none). A stored value of the wrong kind falls back to its default; the
    // dialog always opens.
    explicit ConnectionDialog(QWidget *parent = nullptr, const SimLinkParams &defaults = SimLinkParams::object());

    SimLinkParams get_params() const;

    void _refresh_ports();
    void _populate_host_combo();
    void _refresh_interfaces();
    void _update_vis();

    QComboBox *mode_combo = nullptr;
    QSpinBox *device_id_spin = nullptr;
    QGroupBox *rtu_group = nullptr;
    std::unique_ptr<ComMgr> _commgr;
    QComboBox *serial_combo = nullptr;
    QPushButton *refresh_btn = nullptr;
    QComboBox *baud_combo = nullptr;
    QComboBox *parity_combo = nullptr;
    QLabel *deflabel = nullptr;
    QGroupBox *tcp_group = nullptr;
    QComboBox *host_combo = nullptr;
    QPushButton *refresh_ip_btn = nullptr;
    QSpinBox *tcp_port_spin = nullptr;
    QSpinBox *timeout_spin = nullptr;
    QSpinBox *request_gap_spin = nullptr;
    QPushButton *btn_connect = nullptr;
    QPushButton *btn_cancel = nullptr;
};

class EditValueDialog : public QDialog {
    Q_OBJECT
public:
    // `address` is the 0-based index (the title shows it 1-based);
    // `current_text` pre-fills a register value, `current_on` a bit.
    EditValueDialog(QWidget *parent, int fc, int address, const QString &current_text, bool current_on = false,
                    const QString &data_type = SL_DEFAULT_TYPE());

    static QString SL_DEFAULT_TYPE();

    void accept() override;
    // The value the fields hold, or the reason it cannot be used: unreadable
    // text, or a value the data type cannot hold (checked by packing it).
    std::optional<SimValue> _compute_value(QString *why) const;
    // The accepted value; empty unless the dialog was accepted.
    std::optional<SimValue> get_value() const { return _pending_value; }

    int fc = 0;
    QString data_type;
    std::optional<SimValue> _pending_value;
    QButtonGroup *state_group = nullptr;
    QRadioButton *on_radio = nullptr;
    QRadioButton *off_radio = nullptr;
    QLineEdit *value_edit = nullptr;
};

} // namespace orlune::slave_sim
