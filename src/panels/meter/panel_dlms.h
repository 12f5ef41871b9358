#pragma once
// The energy-meter gateway panel (module uid 12). It picks the meter model
// behind the gateway (by hand, or from the last digit of the gateway's
// version text at every attach), runs that model's worker, shows each poll
// result in four section cards on its live tab, reads the billing records on
// its billing tab and labels them from billing profiles imported from JSON or
// CSV files.
//
// Link rule: the panel counts the worker's errors itself. From the second
// counted error without good data in between, every counted error stops the
// poll timer, blanks the values and emits comm_lost; every good result emits
// comm_ok (and restarts the poll timer after a loss). Texts that mark a
// problem with the data rather than the link do not count.
//
// Polling runs only while the live tab shows. GUI thread only, except the
// worker, which lives in its own thread and is reached by queued signals.

#include "panels/common/panel_common.h"
#include "panels/meter/panel_dlms_map.h"
#include "panels/meter/panel_dlms_profile.h"

#include <QHash>
#include <QStringList>
#include <QVector>

#include <functional>
#include <optional>

class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QTabWidget;

namespace orlune {

class DlmsBaseWorker;
class ScrollHintOverlay;

class DlmsPanel : public PanelStatusBase {
    Q_OBJECT
public:
    // ---- meter models
    enum class WorkerKind { Kt410m, Default };
    struct ModelInfo {
        QString display_name;
        WorkerKind worker_class;
    };
    static QString KT410M_MODEL_KEY();
    static QString DEFAULT_MODEL_KEY();
    // Selector order: the KT410M model first.
    static QStringList MODEL_ORDER();
    static const QHash<QString, ModelInfo> &MODEL_INFO();
    static std::optional<QString> _model_key_from_version(const QString &version_str);

    // The shown rows of one section card.
    struct SectionEntry {
        QGridLayout *grid = nullptr;
        QStringList order;                        // row names in the order built
        QHash<QString, QVector<QLabel *>> rows;   // raw, scale, unit, scaled[, description]
    };

    explicit DlmsPanel(QWidget *parent = nullptr, const QString &default_model_key = DEFAULT_MODEL_KEY());
    ~DlmsPanel() override;

    int module_uid() const override { return dlms::MODULE_UID; }

    // HostPanel
    void attach_client(ModbusClientPtr client, int unit_id, const QString &mode, int poll_ms) override;
    bool refresh_values(ModbusClientPtr client, const QVariant &unit_id, const QVariant &mode,
                        const QVariant &poll_ms) override;
    void detach_client() override;
    void resume_polling() override;

    // ---- state (read by tests and the host)
    QString _model_key;
    WorkerKind _worker_class;
    bool _auto_model = true;
    int _error_count = 0;
    int _error_threshold = 2;
    QTimer *_timer = nullptr;  // poll timer
    QVector<BillingProfileItem> _billing_profile_items;
    QString _billing_profile_name;
    DlmsBaseWorker *meter_worker() const;

    // ---- widgets
    QTabWidget *tab_widget = nullptr;
    QScrollArea *_scroll = nullptr;
    QScrollArea *_billing_scroll = nullptr;
    ScrollHintOverlay *_scroll_overlay = nullptr;
    QComboBox *model_combo = nullptr;
    QPushButton *refresh_btn = nullptr;
    QLabel *status_lbl = nullptr;
    QHash<QString, SectionEntry> section_widgets;
    QPushButton *btn_read_billing = nullptr;
    QComboBox *combo_billing_profile = nullptr;
    QPushButton *btn_import_profile = nullptr;
    QLabel *lbl_coil_status = nullptr;
    QLabel *lbl_billing_count = nullptr;
    QLabel *lbl_profile_status = nullptr;
    QLabel *lbl_billing_msg = nullptr;
    QPushButton *btn_baud = nullptr;

    // The import dialog; tests replace it. Returns the chosen path or "".
    std::function<QString()> profile_file_picker;

    // Texts shared with tests.
    static QString value_placeholder();
    static QString description_placeholder();

    // ---- operations
    void _request_poll();
    void _manual_refresh();
    void _on_tab_changed(int index);
    void _on_model_changed(int index);
    void _set_model(const QString &key, bool restart_worker);
    void _auto_select_model();
    std::optional<QString> _read_version_str();
    void _reset_sections();
    void _set_section_rows(const QString &key, const SectionRows &values);
    void _on_error(const QString &msg);
    void _update_ui(const SectionMap &data);
    static bool is_non_fatal_message(const QString &msg);
    void _on_read_billing_clicked();
    void _on_billing_status(const BillingStatus &status);
    void _on_billing_data_ready(const SectionRows &items);
    void _on_billing_error(const QString &err_msg);
    void _on_billing_profile_changed(int index);
    void _on_import_profile_clicked();
    void _refresh_billing_descriptions();
    // Kept for the settings dialog's interface: writes 101 and 102.
    void _write_comm_config(int baud_idx, int par_idx, int dev_mode, int poll_int);

Q_SIGNALS:
    void _sig_reset();
    void _sig_read_billing();

protected:
    PanelWorkerBase *create_worker() override;
    void connect_worker(PanelWorkerBase *worker) override;
    QTimer *_polling_timer() const override { return _timer; }
    LabelDefaults _label_defaults() const override;

private:
    void _build_ui();
    QFrame *_section_card(const QString &title, const QString &key);
    void _restart_worker();
    void _start_timer_on_live_tab(bool poll_now);
    void _set_idle_billing_widgets();
    void _apply_description(QLabel *label, int position) const;
    QString _scaled_value_text(const SectionRow &row, const QString &unit_str) const;

    std::optional<WorkerKind> _running_kind;
};

// The same panel starting with the KT410M model.
class DlmsKt410mPanel : public DlmsPanel {
    Q_OBJECT
public:
    explicit DlmsKt410mPanel(QWidget *parent = nullptr) : DlmsPanel(parent, KT410M_MODEL_KEY()) {}
};

} // namespace orlune
