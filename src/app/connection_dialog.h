#pragma once
// The connection setup dialog: mode, unit id, serial or network link
// parameters and the timing of the link. The creator connects btn_connect to
// its own handler and accepts the dialog only when get_params() returns a
// record; the dialog itself never accepts.

#include "app/connection_params.h"
#include "platform/serial_ports.h"

#include <QDialog>
#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace orlune {

class ConnectionSetupDialog : public QDialog {
    Q_OBJECT
public:
    // `defaults`: the last accepted record, possibly read back from storage and
    // so with missing fields or texts in place of numbers.
    ConnectionSetupDialog(QWidget *parent, const QList<int> &baud_values, const QStringList &parity_modes,
                          const QString &current_mode = DEFAULT_CONNECTION_MODE(), int current_device_id = 1,
                          const std::optional<QVariantMap> &defaults = std::nullopt);

    // Reads the fields back; on invalid input shows a warning and returns nothing.
    std::optional<ConnectionParams> get_params();

    QList<int> baud_values;
    QStringList parity_modes;

    QComboBox *mode_combo = nullptr;
    QSpinBox *device_id_spin = nullptr;
    QGroupBox *rtu_group = nullptr;
    QComboBox *com_combo = nullptr;
    QPushButton *refresh_ports_btn = nullptr;
    ComMgr conn_commgr;
    QComboBox *baud_combo = nullptr;
    QComboBox *parity_index_combo = nullptr;
    QLabel *deflabel = nullptr;
    QGroupBox *tcp_group = nullptr;
    QLineEdit *ip_edit = nullptr;
    QSpinBox *port_spin = nullptr;
    QSpinBox *panel_refresh_spin = nullptr;
    QSpinBox *timeout_spin = nullptr;
    QSpinBox *request_gap_spin = nullptr;
    QCheckBox *keep_panel_connected_check = nullptr;
    QPushButton *btn_connect = nullptr;
    QPushButton *btn_cancel = nullptr;

public Q_SLOTS:
    // Rescans the ports; keeps `select_port`, or the port selected now when
    // none is asked for, else selects the first.
    void _refresh_com_ports(bool checked = false, const std::optional<QString> &select_port = std::nullopt);
    void _defer_focus_connect();
    void _on_mode_changed(int _index);
    void _update_mode_visibility(const QString &mode_key);

private:
    // Return in a field (or leaving it for nothing else of this dialog) hands
    // the focus to Connect; a click or Tab into another field leaves it there.
    void _on_field_edit_finished(QWidget *field);
    // The one place this dialog raises a message box.
    void show_warning(const QString &title, const QString &text);
};

} // namespace orlune
