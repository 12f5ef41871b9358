#pragma once
// The test station: the engineer's generic Modbus master page. Pick a read
// function, a 1-based start address, a count and (for registers) a display
// type; read once or poll into a three-column table; toggle single coils,
// force a run of coils and write holding registers by editing their cells.
//
// Hosted by the main window like a module panel (HostPanel), but standing
// for no module: it keeps its own fault state (the first failed request
// that was waited for faults it), tells the host through comm_lost/comm_ok,
// and never restarts polling by itself after a fault; the host does, by
// refresh() or attach_client().

#include "panels/common/host_panel.h"
#include "panels/common/panel_common.h"
#include "tools/test_station_convert.h"
#include "tools/test_station_worker.h"

#include <QDialog>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>

#include <atomic>
#include <memory>
#include <optional>

class QButtonGroup;
class QComboBox;
class QFrame;
class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QTableWidgetItem;
class QThread;
class QTimer;

namespace orlune {

namespace test_station {
// Colours of the value table.
QString row_number_color();
QString idle_cell_color();
QString bit_on_color();
// A coil's cell that shows the state clicked, which no read has confirmed
// (the module may or may not have taken the write): its background, and
// the tooltip that says so for the state shown.
QString unconfirmed_cell_color();
QString unconfirmed_coil_tip(bool on);
} // namespace test_station

// The value column's editor: a line edit that never shows a selection, so
// typing goes to the cursor instead of replacing the whole value.
class NoSelectLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit NoSelectLineEdit(QWidget *parent = nullptr);

protected:
    void focusInEvent(QFocusEvent *event) override;
};

// Tells the panel which row is being edited, so polling never overwrites a
// value while the user types it.
class ValueDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;

Q_SIGNALS:
    void editing_started(int row) const;
    void editing_finished(int row) const;

protected:
    // A selected value keeps its own colours (a set bit stays green); the
    // selection shows as bold text.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

// Forces a run of coils ON or OFF.
class ForceCoilDialog : public QDialog {
    Q_OBJECT
public:
    explicit ForceCoilDialog(QWidget *parent = nullptr, int default_address = 1, int default_count = 1);

    struct Values {
        int address = 1;
        int count = 1;
        bool on = true;
    };
    Values get_values() const;

    QSpinBox *address_spin = nullptr;
    QSpinBox *count_spin = nullptr;
    QRadioButton *on_radio = nullptr;
    QRadioButton *off_radio = nullptr;
    QButtonGroup *state_group = nullptr;
};

class TestStationPanel : public HostPanel {
    Q_OBJECT
public:
    explicit TestStationPanel(QWidget *parent = nullptr);
    ~TestStationPanel() override;

    // ---- state (construction order)
    ModbusClientPtr client;
    bool connected = false;
    int unit_id = 1;
    int func_code = 2;
    int address = 1;
    int length = 10;
    QString data_type;
    bool _comm_down = false;
    // A write was sent and its own outcome (success, failure, not sent) has
    // not come back; another request's fault leaves it set, so the write's
    // failure is still told as the write's and no second write goes out
    // beside it. Cleared too when a new session drops the write's answer.
    bool _write_in_progress = false;
    int _consecutive_errors = 0;
    const int _error_threshold = 1;
    int _poll_ms = 500;
    bool _polling_enabled = false;
    bool _polling_was_enabled_before_fault = false;
    bool _single_read_pending = false;
    bool _poll_pending = false;
    bool _refresh_once_after_reg_write = false;
    bool _coil_write_warned_for_func = false;
    // The link and unit that confirmation was given on: it never lets a click
    // switch a coil of another device or unit without asking.
    std::weak_ptr<ModbusClient> _coil_write_warned_client;
    int _coil_write_warned_unit = 0;

    QLabel *status_label = nullptr;
    QLabel *timing_label = nullptr;
    QComboBox *func_combo = nullptr;
    QSpinBox *addr_spin = nullptr;
    QSpinBox *len_spin = nullptr;
    QComboBox *data_type_combo = nullptr;
    QLabel *data_type_label = nullptr;
    QPushButton *read_once_btn = nullptr;
    QPushButton *start_poll_btn = nullptr;
    QPushButton *stop_poll_btn = nullptr;
    QPushButton *force_coils_btn = nullptr;
    QTableWidget *table = nullptr;

    QThread *_thread = nullptr;
    TestStationWorker *_worker = nullptr;
    // The writes pressed and handed to `_worker` that it has not ended yet
    // (one count per worker: a worker let go of takes its own along).
    std::shared_ptr<std::atomic<int>> _pressed_writes;
    QTimer *timer = nullptr;
    std::optional<int> _editing_row;
    QMap<int, QString> _last_values;
    QSet<int> _bold_rows;
    // Row of the cell write waiting for its answer (a typed register, a
    // clicked coil). When the write fails in a way the module may have
    // taken, the cell shows what was typed or clicked until it is read
    // again; otherwise a register cell goes back to what was read.
    std::optional<int> _written_row;
    // The state a clicked coil was switched to, while its write waits.
    std::optional<bool> _written_coil;
    // The coil-forcing dialog while it is open.
    QPointer<ForceCoilDialog> _force_dialog;

    // ---- host protocol
    void attach_client(ModbusClientPtr client, int unit_id, const QString &mode, int poll_ms = 500) override;
    bool refresh(ModbusClientPtr client = nullptr, std::optional<int> unit_id = std::nullopt,
                 std::optional<QString> mode = std::nullopt, std::optional<int> poll_ms = std::nullopt) override;
    void detach_client() override;
    // The host's polling stop leaves the panel's own polling choice alone:
    // it only stops the timer, and refresh()/attach_client() restart it.
    void stop_polling() override;
    void resume_polling() override;
    void stop_all_timers() override;
    bool fast_shutdown(int wait_ms) override;
    bool comm_down() const override { return _comm_down; }
    bool is_polling() const override;
    void forget_client() override;
    QThread *worker_thread() const override { return _thread; }
    QObject *worker() const override { return _worker; }
    int pressed_writes_pending() const override;
    // An answer the host heard ends a take that waited for one.
    void host_heard_answer() override;
    // The read the station asks at its take is still out.
    bool take_read_out() const { return _take_asked; }

    // ---- builders
    void _build_ui();
    QGroupBox *_build_controls();
    void _set_poll_button_state(bool polling);
    void _update_data_type_visibility();
    QTableWidget *_build_table();
    QFrame *_build_status_bar();

    // ---- settings, table, worker
    void _on_editing_started(int row);
    void _on_editing_finished(int row);
    void _on_settings_changed();
    void _on_data_type_changed();
    void _rebuild_table_model();
    QString display_addr(int offset_1_based) const;
    void _ensure_worker();
    void _request_poll();
    int _get_reg_count_needed() const;
    std::optional<QVector<quint16>> encode_multi_registers(const QString &text, QString *error = nullptr) const;

    // ---- table editing and writes
    void _on_item_changed(QTableWidgetItem *item);
    void _toggle_coil_row(int row);
    void _open_force_coils_dialog();
    void _on_table_cell_clicked(int row, int col);
    void _on_table_item_activated(QTableWidgetItem *item);
    void _on_table_selection_changed();

    // ---- worker results
    void _apply_data(const QVariantList &values);
    void _on_timing(double ms);
    void _on_write_success(const QString &msg);
    void _on_comm_error(const QString &msg, CommFailureKind kind = CommFailureKind::Silence,
                        FailedRequest request = FailedRequest::Poll);
    CommFailureKind comm_failure_kind() const override { return _reporting_kind; }
    FailedRequest failed_request() const override { return _reporting_request; }
    void _on_request_refused(bool was_write);
    // A write the worker could not send (nothing to send, a value no
    // register holds, the worker busy): the cell goes back, the reason is
    // told, and the link is left alone.
    void _on_write_not_sent(const QString &message);

    // ---- polling
    void _read_once();
    void _start_poll();
    void _stop_poll();

    quint64 current_session() const { return _gate->session.load(); }

Q_SIGNALS:
    void io_updated();
    void _sig_poll();
    void _sig_write_reg(int address, int value);
    void _sig_write_regs(int address, const QVariantList &values);
    void _sig_write_coil(int address, bool state);
    void _sig_write_coils(int address, const QVariantList &values);
    void _sig_reset();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // What the failure whose comm_lost goes out now told of the link.
    CommFailureKind _reporting_kind = CommFailureKind::Silence;
    FailedRequest _reporting_request = FailedRequest::Poll;
    // The cell back to what was last read, in the look of a value read.
    void _restore_cell(QTableWidgetItem *item);
    // A clicked coil's state after a write the module may have taken: shown
    // unconfirmed (its own look, italic, with a tooltip saying no read has
    // confirmed it) until the next read of the row.
    void _show_clicked_coil(QTableWidgetItem *item, bool on);
    // One row of the request settings: the label and a spin box whose
    // every change takes the settings anew.
    QSpinBox *_add_setting_spin(QGridLayout *lay, int row, const QString &label, int lo, int hi, int value);
    // The value cell of `row` (the table has one), made when it is missing.
    QTableWidgetItem *_value_cell(int row);
    void _show_online_status();
    void _show_idle_status();
    // The status of the link taken: "Online · unit N" where the take is
    // good, else what it waits for (see HostPanel::TakeDoubt).
    void _show_take_status();
    // Whether the take waits no more: it was good, or the link answered a
    // request after it (`heard_one`: the caller heard an answer, the word
    // where the link keeps no ledger); it is over then.
    bool _take_waits_no_more(bool heard_one = false);
    // Taken with nothing of its own to send (no polls): the station asks
    // the module once (its address register) from its worker's thread, so
    // the take's doubt and the window's line end with the module's answer,
    // and "Online" is shown only where that answer gives the value.
    void _ask_module_on_take();
    // That read's outcome, on the window thread.
    void _take_ask_heard(const ModbusResult &r, quint64 session);
    void _asked_read_unanswered(const QString &why, quint64 wire_seq, quint64 session);
    // The take's read is out: its own outcome tells the take's look.
    bool _take_asked = false;
    Take _take;
    // Whether the device answered since the fault began (the fault itself
    // may be its answer: a refusal, an answer not valid): only then does a
    // change of the settings tell the host the link is good.
    bool _answered_since_fault() const;
    // Where the fault began on the link's ledger, and whether it was an
    // answer.
    std::weak_ptr<const WireLedger> _fault_ledger;
    quint64 _fault_floor = 0;
    bool _fault_answered = false;
    void _send_coils_write(const ForceCoilDialog::Values &v);
    // Whether a write may be sent now: the link is usable and no other write
    // is out. Asked again after a question or dialog, whose event loop lets
    // a fault in; when false, a box has said why and nothing is sent.
    bool _write_may_go();
    // The coil-write confirmation was given for this function code, link and unit.
    bool _coil_write_confirmed_here() const;
    // Opens a new session: results of requests made before are dropped.
    void _new_session();
    // The last address a request may reach (reference numbers are 1-based).
    static constexpr int LAST_ADDRESS = 65536;
    // Why the chosen range cannot be read, or empty.
    QString _range_problem() const;
    // Shows the range problem in the status line; true when there is one.
    bool _say_range_problem();
    void _configure_worker();
    // Stops the worker and its thread, waiting at most wait_ms; a thread still
    // inside a bus call finishes on its own and deletes itself.
    bool _shutdown_worker(int wait_ms);
    template <class... Args, class Handler>
    void _connect_result(void (TestStationWorker::*signal)(Args...), Handler handler);

    std::shared_ptr<SessionGate> _gate;
    quint64 _session_counter = 0;
};

} // namespace orlune
