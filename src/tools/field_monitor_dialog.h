#pragma once
// The editor of one channel row of the field monitor. It never changes the
// record or the list it is given: a save leaves new records in
// batch_configs_result (one per target row, each with its row_id), a
// confirmed delete sets is_deleted; the window applies either.
//
// The test read and the link check each run on a thread of their own with a
// client of their own, so the window keeps painting for the whole time-out.
// While one runs, Test read and Link check stay disabled; OK and Cancel do
// not: a dialog closed (or destroyed) meanwhile drops the late outcome, and
// the thread never touches the dialog.

#include "tools/field_monitor_model.h"

#include <QDialog>
#include <QList>

#include <functional>

#include <optional>
#include <utility>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTextEdit;

namespace orlune {

class RowConfigDialog : public QDialog {
    Q_OBJECT
public:
    RowConfigDialog(QWidget *parent, const ChannelConfig &config, const QList<ChannelConfig> &all_configs);

    const ChannelConfig &cfg;
    const QList<ChannelConfig> &all_configs;
    std::optional<QList<ChannelConfig>> batch_configs_result;
    bool is_deleted = false;

    ChannelConfig _collect_single_config() const;
    std::pair<int, QString> _get_auto_address_step(std::optional<int> reg_type = std::nullopt,
                                                   std::optional<QString> data_type = std::nullopt) const;
    QString _generate_batch_label(int i) const;
    // (ok, message) of one read over a temporary client; never throws. It
    // blocks for the read: the dialog calls it on a thread of its own.
    static std::pair<bool, QString> _do_test(const ChannelConfig &cfg);
    // Test reads and link checks of every dialog whose thread has not yet
    // handed its outcome back to the window thread.
    static int background_runs();

    // Widgets (tests drive them).
    QLineEdit *label_edit = nullptr;
    QCheckBox *enable_check = nullptr;
    QPushButton *delete_btn = nullptr;
    QComboBox *conn_mode_combo = nullptr;
    QWidget *rtu_widget = nullptr;
    QComboBox *com_combo = nullptr;
    QPushButton *refresh_ports_btn = nullptr;
    QComboBox *baud_combo = nullptr;
    QComboBox *parity_combo = nullptr;
    QWidget *tcp_widget = nullptr;
    QLineEdit *ip_edit = nullptr;
    QSpinBox *port_spin = nullptr;
    QSpinBox *device_id_spin = nullptr;
    QComboBox *reg_type_combo = nullptr;
    QSpinBox *addr_spin = nullptr;
    QLabel *addr_preview_label = nullptr;
    QComboBox *data_type_combo = nullptr;
    QSpinBox *timeout_spin = nullptr;
    QSpinBox *offline_spin = nullptr;
    QGroupBox *scale_group = nullptr;
    QCheckBox *scale_check = nullptr;
    QWidget *scale_controls = nullptr;
    QDoubleSpinBox *multiplier_spin = nullptr;
    QDoubleSpinBox *offset_spin = nullptr;
    QSpinBox *decimals_spin = nullptr;
    QLineEdit *unit_edit = nullptr;
    QLabel *scale_preview_label = nullptr;
    QCheckBox *batch_check = nullptr;
    QWidget *batch_controls = nullptr;
    QSpinBox *batch_count_spin = nullptr;
    QLabel *batch_step_label = nullptr;
    QLabel *batch_preview_label = nullptr;
    QLabel *batch_note_label = nullptr;
    QPushButton *test_btn = nullptr;
    QPushButton *diag_btn = nullptr;
    QLabel *test_result_label = nullptr;
    QPushButton *ok_btn = nullptr;
    QPushButton *cancel_btn = nullptr;
    // The last link-check report dialog (null until a check ran).
    QDialog *_report_dialog = nullptr;
    QTextEdit *_report_view = nullptr;

    static QString no_port_entry_text();
    static QString port_separator();
    static QString success_style();
    static QString failure_style();

public Q_SLOTS:
    void _refresh_com_ports();
    void _update_visibility();
    void _update_addr_preview();
    void _update_scale_preview();
    void _on_scale_toggled(bool checked);
    void _on_batch_toggled(bool checked);
    void _update_batch_preview();
    void _on_save_applied();
    void _on_delete_clicked();
    void _on_test_read();
    void _on_diagnose_link();

private:
    void _build_ui();
    void _load_config_to_ui(const ChannelConfig &c);
    void _refresh_batch_if_present();
    // Keeps Test read and Link check off while a request is under way.
    void _set_busy(bool busy);
    // Runs `work` on a thread of its own; `then` gets its outcome on the
    // window thread, unless this dialog has gone or has been closed since.
    template <typename R>
    void _run_off_window(std::function<R()> work, std::function<void(R)> then);
    void _show_link_report(const ChannelConfig &c, const QString &report);
    // Bumped whenever the dialog closes: an outcome of an earlier opening is dropped.
    int _opening = 0;
    // Stored port kept in the list even when the system no longer lists it.
    QString _stored_port;
};

} // namespace orlune
