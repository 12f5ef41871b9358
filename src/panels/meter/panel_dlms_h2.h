#pragma once
// The energy-meter gateway panel for gateway hardware version 2 (module uid
// 12, reached from the registry by the hardware version). The gateway has
// fixed scales and no billing; the panel picks the meter layout (by hand, or
// from the last digit of the gateway's version text at every attach), runs
// that layout's worker and shows each poll result in four section cards of
// name, value and unit.
//
// Link rule (shared with the hardware-3 panel): the panel counts the
// worker's errors itself. From the second counted error without good data in
// between, every counted error stops the poll timer, blanks the values and
// emits comm_lost; every good result emits comm_ok (and restarts the poll
// timer after a loss). Texts that mark a problem with a value rather than
// with the link do not count.
//
// GUI thread only, except the worker, which lives in its own thread and is
// reached by queued signals.

#include "panels/common/panel_common.h"
#include "panels/meter/panel_dlms.h"
#include "panels/meter/panel_dlms_h2_worker.h"

#include <QHash>
#include <QPair>
#include <QStringList>

#include <optional>

class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;

namespace orlune {

class ScrollHintOverlay;

class DlmsPanelH2 : public PanelStatusBase {
    Q_OBJECT
public:
    // ---- meter models: the hardware-3 panel's keys, labels and detection
    // rule; the worker kind picks this panel's own workers.
    using WorkerKind = DlmsPanel::WorkerKind;
    using ModelInfo = DlmsPanel::ModelInfo;
    static QString DEFAULT_MODEL_KEY() { return DlmsPanel::DEFAULT_MODEL_KEY(); }
    static QStringList MODEL_ORDER() { return DlmsPanel::MODEL_ORDER(); }
    static const QHash<QString, ModelInfo> &MODEL_INFO() { return DlmsPanel::MODEL_INFO(); }
    static std::optional<QString> _model_key_from_version(const QString &version_str)
    {
        return DlmsPanel::_model_key_from_version(version_str);
    }

    // One value card: its grid (name, value, unit) and the value and unit
    // labels of the rows now shown, by row name.
    struct SectionEntry {
        QGridLayout *grid = nullptr;
        QStringList order;
        QHash<QString, QPair<QLabel *, QLabel *>> rows;
    };

    explicit DlmsPanelH2(QWidget *parent = nullptr);
    ~DlmsPanelH2() override;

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
    dlms_h2::DlmsH2WorkerBase *meter_worker() const;

    // ---- widgets
    QScrollArea *_scroll = nullptr;
    ScrollHintOverlay *_scroll_overlay = nullptr;
    QComboBox *model_combo = nullptr;
    QPushButton *refresh_btn = nullptr;
    QLabel *status_lbl = nullptr;
    QHash<QString, SectionEntry> section_widgets;
    QStringList section_order;
    QPushButton *btn_baud = nullptr;

    static QString value_placeholder();

    // ---- operations
    void _request_poll();
    void _manual_refresh();
    void _on_model_changed(int index);
    void _set_model(const QString &key, bool restart_worker);
    void _auto_select_model();
    std::optional<QString> _read_version_str();
    void _reset_sections();
    void _set_section_rows(const QString &key, const GatewayRows &values);
    void _update_ui(const GatewayReading &data);
    void _on_error(const QString &msg);

Q_SIGNALS:
    void _sig_reset();

protected:
    PanelWorkerBase *create_worker() override;
    void connect_worker(PanelWorkerBase *worker) override;
    QTimer *_polling_timer() const override { return _timer; }
    LabelDefaults _label_defaults() const override;

private:
    void _build_ui();
    QFrame *_section_card(const QString &title, const QString &key);
    void _restart_worker();
    void _start_polling(bool poll_now);

    std::optional<WorkerKind> _running_kind;
};

} // namespace orlune
