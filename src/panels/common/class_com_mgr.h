#pragma once
// The device communication settings dialog every module panel opens: shows
// the module's own address (read back every second by the panel), reads and
// writes baud rate and frame, device mode with master poll interval, and the
// output watchdog; after a baud or master-mode change it offers a device
// reset, after which the host's link is handed back to the user.

#include "modbus/modbus_client.h"
#include "panels/common/panel_worker_base.h"
#include "panels/common/read_fields.h"
#include "panels/common/status_line_room.h"
#include "panels/common/link_words.h"
#include "panels/common/told_write.h"

#include <QDialog>
#include <QPair>
#include <QSet>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orlune {

class HostServices;

// Holding registers every module answers (zero-based addresses).
namespace comm_settings {
constexpr int REG_DEVICE_ADDRESS = 100;         // the module's own address, read only here
constexpr int REG_BAUD_ADDR = 101;              // position in baud_values()
constexpr int REG_PARITY_ADDR = 102;            // position in parity_modes()
constexpr int REG_MODE_ADDR = 103;              // 0 normal (slave), 1 master
constexpr int REG_POLL_ADDR = 104;              // master poll interval, ms
constexpr int REG_WATCHDOG_INTERVAL_ADDR = 105; // output watchdog interval, 0 = off
constexpr int REG_WATCHDOG_ACTION_ADDR = 106;   // 0 or 1
constexpr int RESET_REGISTER_ADDRESS = 1000;    // write only
constexpr quint16 RESET_MAGIC_VALUE = 0xA55A;

constexpr int POLL_INTERVAL_MIN = 1;
constexpr int POLL_INTERVAL_MAX = 65535;
constexpr int WATCHDOG_INTERVAL_MIN = 0;
constexpr int WATCHDOG_INTERVAL_MAX = 65535;

constexpr int SETTLE_WAIT_MS = 2000;
constexpr int FOLLOW_UP_DELAY_MS = 100;

const QSet<int> &extra_widget_uids();
const QSet<int> &master_support_widget_uids();
const QSet<int> &watchdog_support_widget_uids();
// The 14 shared baud rates and the six frame codes, in register order.
const QVector<int> &baud_values();
const QStringList &parity_modes();
// How many registers from 100 a module's panel reads: 3, 5 or 7.
int registers_to_read(std::optional<int> module_uid);
} // namespace comm_settings

class BaudParityDialog : public QDialog {
    Q_OBJECT
public:
    // write_config_cb is kept for the panels' sake but never called: the
    // dialog writes the registers itself. host may be null (no main window);
    // unit_id is the unit of the panel that opens the dialog: every write and
    // the reset go to it, or to the unit set_unit_source() tells at the time.
    BaudParityDialog(QWidget *parent, const QVector<int> &baud_values, const QStringList &parity_modes,
                     std::function<void()> read_cb, std::function<void(const QVector<int> &)> write_config_cb,
                     int current_baud_index, int current_parity_index, std::function<void()> start_auto_read_cb,
                     std::function<void()> stop_auto_read_cb, std::optional<int> module_uid,
                     HostServices *host, int unit_id);

    void set_address_value(std::optional<int> addr);
    // The baud index and frame index as read (their register values); a
    // value no entry holds, or none given, leaves the choice not known. A
    // choice the user made and has not written stays as made.
    void set_serial_values(std::optional<int> baud_index, std::optional<int> frame_index);
    // The module's device mode, poll interval and watchdog, as read. A
    // value not given (a short answer that did not carry its word, a module
    // that reads no watchdog) leaves its field not known.
    void set_extra_values(std::optional<int> dev_mode, std::optional<int> poll_interval,
                          std::optional<int> watchdog_interval = std::nullopt,
                          std::optional<int> watchdog_action = std::nullopt);
    // Whether a field that a write sends holds the module's value or the
    // user's. Until the panel's read gives them, none does: a write whose
    // fields are not all known sends nothing and names every unknown one.
    bool field_known(const QWidget *field) const;
    // How the dialog reads the module again once the panel stands for
    // another one (false: no link to read over now). Without it, or when it
    // cannot read, the fields stay unknown and the status line says why.
    void set_module_change_read(std::function<bool()> read) { _module_change_read = std::move(read); }
    // The dialog's own line (why its fields went unknown); empty while
    // there is nothing to say.
    QString status_text() const;
    // What a request of the dialog's heard of the link: the panel's reads
    // for it (the settings read, the address tick) call it with their
    // result, the dialog's own writes call it themselves. An answer (values,
    // a refusal, a short reply) shows the link is there: the line's words
    // about a lost or silent link go, and no Write is held back for the
    // link after it. A request that met no link starts the panel's outage.
    void heard(const ModbusResult &result);
    // The panel's read of the settings got no answer (a time-out, no link).
    // The panel's polls rest while the dialog is open, so nothing else
    // tells the user: the line says what happened, and while the link is
    // lost, how to get it back. One time-out holds no Write back.
    void tell_unanswered(const ModbusResult &result);
    // The panel's read of the settings was refused or answered short (or
    // garbled): the line names it, beside the note of another module.
    void tell_read_failed(const QString &text);

    HostServices *_get_main_window() const { return _host; }
    ModbusClientPtr _get_client() const;
    // The unit every write and the reset go to: the panel's unit now, where
    // the panel tells it (a scan of another unit keeps the panel and this
    // dialog), else the unit the dialog was opened for.
    int _get_device_id() const { return _unit_source ? _unit_source() : _unit_id; }
    void set_unit_source(std::function<int()> unit) { _unit_source = std::move(unit); }
    // Whether a Read goes out now (the panel's rule for an offline link);
    // where it does not, the press leaves the line and the entries as they
    // are and the panel says why.
    void set_read_gate(std::function<bool()> gate) { _read_gate = std::move(gate); }
    // Whether the dialog's Read goes out while the link is lost, so the
    // words for the link may point to it.
    void set_read_goes_out_while_lost(bool goes)
    {
        _read_goes_out_lost = goes;
        _fields.set_read_goes_out_while_lost(goes);
    }
    bool resetting() const { return _resetting; }

    // ---- requests on the panel's worker
    //
    // Every request of the dialog (its Read, each Write group, the reset)
    // goes out on its panel's worker thread as a press of the panel's, and
    // its results come back here, in order, on the window thread.
    using Job = std::function<QVector<ModbusResult>(PanelWorkerBase &)>;
    using JobDone = std::function<void(const QVector<ModbusResult> &)>;
    // Hands `job` to the panel's worker as a click of `kind` (`asked`: a
    // read the engineer pressed, which goes out over a link counted lost);
    // `done` runs on the window thread with its results while the dialog
    // still stands for the panel. False where nothing can carry it (no
    // worker, no link): nothing was sent.
    using JobPoster = std::function<bool(ClickKind kind, bool asked, Job job, JobDone done)>;
    void set_job_poster(JobPoster poster) { _job_poster = std::move(poster); }
    // Sends `job` through the poster; false (nothing sent) without one.
    bool post_job(ClickKind kind, bool asked, Job job, JobDone done);
    // A request of the dialog's is on its way (its Read, a Write, the
    // reset): the dialog names it, and the buttons that would send again
    // rest until its outcome has been shown (end_request).
    void begin_request(const QString &doing);
    void end_request();
    bool request_under_way() const { return _requests > 0; }
    // Set once the address tick is not to go out any more (the reset went
    // in and the module restarts, the dialog has ended): a tick already
    // handed to the worker looks at it just before it goes out.
    std::shared_ptr<const std::atomic_bool> tick_stopped() const { return _tick_stopped; }

    // Widgets (a panel's read fills them through set_serial_values and
    // set_extra_values, never directly, so a choice the user made stays).
    QLineEdit *address_edit = nullptr;
    QComboBox *baud_index_combo = nullptr;
    QComboBox *parity_index_combo = nullptr;
    QPushButton *btn_write_baud = nullptr;
    QWidget *extra_widget = nullptr;
    QGroupBox *master_widget = nullptr;
    QComboBox *device_mode_combo = nullptr;
    QLineEdit *poll_interval_edit = nullptr;
    QPushButton *btn_write_master = nullptr;
    QGroupBox *watchdog_widget = nullptr;
    QLineEdit *watchdog_interval_edit = nullptr;
    QComboBox *watchdog_action_combo = nullptr;
    QPushButton *btn_write_watchdog = nullptr;
    QPushButton *btn_read = nullptr;
    QPushButton *btn_close = nullptr;
    QLabel *status_label = nullptr;
    // Names the request under way, beside Read values.
    QLabel *busy_label = nullptr;

Q_SIGNALS:
    // The outcome of a request of the dialog's has been shown (its boxes
    // answered): a Read, a Write group, the reset (after its settle wait
    // where it went in).
    void request_ended();

public Q_SLOTS:
    void on_read();
    void _write_baud_only();
    void _write_master_only();
    void _write_watchdog_only();
    void reject() override;

public:
    // Writes the pairs one register per request to the panel's unit, as one
    // unit on the link nothing goes between; checks every value before the
    // first write. Shows its own messages once the outcome comes; `written`
    // runs after them where every register went in. False where nothing
    // was sent (a value refused, no link, a request already under way).
    bool _write_holding_registers(const QVector<QPair<int, qint64>> &pairs, const QString &box_label,
                                  bool show_success_msg = true, std::function<void()> written = {});
    void _show_baud_write_success_dialog();
    void _show_master_write_success_dialog();
    // Writes the reset register; where the module took it, the dialog
    // waits out the module's restart (the window going on meanwhile), then
    // ends and hands the host's link back to the user.
    void _do_device_reset(int device_id, int master_mode = 0);

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void show_confirmation(const QString &text, std::optional<int> master_mode);
    // The confirmations of a Write that went in, naming what it sent.
    void _confirm_baud(const QString &rate, const QString &frame);
    void _confirm_master(const QString &rate, const QString &frame, int mode_pos);
    // The fields a Write sent (with what they showed then) that the module
    // took: those the user left alone since are the module's now.
    void _take_written(const QList<QPair<QWidget *, QString>> &sent);
    // The baud rate and frame chosen in the combos, as a confirmation names them.
    QString chosen_rate() const;
    QString chosen_frame() const;
    std::optional<int> field_value(QLineEdit *edit, int min, int max, const QString &what);
    // The watchdog interval to write: 0 (off) for an empty field or a text
    // that is no whole number; a number outside 0-65535 is refused.
    std::optional<int> watchdog_interval_value();
    // True (after a box naming it) while one of `would_send` is not known.
    bool _refuse_unknown(const QList<QWidget *> &would_send);
    void set_controls_enabled(bool enabled);
    // The buttons that send rest while a request is under way or the reset
    // runs; Close rests only during the reset.
    void _update_buttons();
    // What a Write group's outcome does on the window thread, in the order
    // its requests went out.
    void _write_outcome(const QVector<QPair<int, qint64>> &pairs, const QVector<ModbusResult> &results,
                        const QString &box_label, bool show_success_msg, int device_id,
                        const std::function<void()> &written);
    void _reset_outcome(const ModbusResult &r, int device_id, int master_mode);
    void _reset_settled(int master_mode);
    // What the dialog's line says now (Link: that a request went unanswered
    // or the link is lost).
    // Link: the words of a lost link, which any answer ends (the address
    // tick's too). Silence: a read of the dialog's own timed out, told until
    // the next Read or Write has an outcome of its own.
    enum class Line { Nothing, ModuleChanged, Link, Silence, Other };
    // The panel let go of its module: what was read or chosen here is gone
    // (the fields forget it themselves), the address goes with it, and the
    // line says why until the next module's values are shown.
    void _module_left();
    // The panel holds the next module: the dialog reads it where it can.
    void _module_taken();
    // While the panel's link is lost a Write sends nothing and the line
    // says so in the shared words; true then. (The reset is offered only
    // after a Write went in.) Whether a Read goes out is the panel's rule.
    // `doing`: the Write's words ("writing the baud rate and parity to unit
    // 1"), told as not sent beside the link's and kept after the return
    // until that group's next outcome (ToldWrite).
    bool _refuse_write_while_lost(const QString &doing);
    // What the user can do next after a Write of the group did not go
    // through at register `first` or a later one, for the link's state now:
    // Read values where the module may hold something of it, the link's
    // words where the link is lost or ended, "a second time-out in a row"
    // only for the one silence while the link holds (`same_silence`: no
    // loss came since).
    QString _write_failed_next_step(const ModbusResult &r, bool first, bool same_silence);
    // The words for the link's state now, as a line that follows it tells
    // them (a write that went out was not held back): those of a lost link
    // where the panel still counts it good, or where there is no panel.
    QString _link_state_text();
    // A warning over the dialog whose words follow the panel's link while it
    // shows (a loss a request declares meanwhile, the return): `text` gives
    // them for the state now.
    void _warn_following_link(const QString &title, const std::function<QString()> &text);
    void _say(const QString &text, Line kind = Line::Other);
    // The line's words of the link, given anew for the state it is in now
    // (what else it tells stays).
    void _line_follows_link_now();
    // `text` on the line, after the note of another module while that
    // note stands.
    void _say_beside_note(const QString &text, Line kind);

    std::function<void()> read_cb;
    std::function<void(const QVector<int> &)> write_config_cb;
    std::function<void()> start_auto_read_cb;
    std::function<void()> stop_auto_read_cb;
    QVector<int> baud_values;
    QStringList parity_modes;
    std::optional<int> module_uid;

    HostServices *_host = nullptr;
    int _unit_id = 1;
    std::function<int()> _unit_source;
    std::function<bool()> _read_gate;
    bool _resetting = false;
    bool _controls_enabled = true;
    JobPoster _job_poster;
    int _requests = 0;
    std::shared_ptr<std::atomic_bool> _tick_stopped = std::make_shared<std::atomic_bool>(false);
    QString _baud_group_title, _master_group_title, _watchdog_group_title;
    ReadFields _fields{this};
    // The dialog's Read goes out while the link is lost (the words may
    // point to it); by default it does, as a dialog with a Read button.
    bool _read_goes_out_lost = true;
    std::function<bool()> _module_change_read;
    Line _line = Line::Nothing;
    // A Write held back at a loss, told on the line past the return.
    ToldWrite _told{_fields, this, [this](const QString &text) {
        _say_beside_note(text, says_link_state(text) ? Line::Link : Line::Other);
    }};
    // The dialog grows by its line's height while the line shows and gives
    // it back when the line goes, so no row is squeezed for it.
    std::optional<StatusLineRoom> _line_room;
};

} // namespace orlune
