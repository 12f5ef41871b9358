#pragma once
// Common ground of every module panel: the write-once panel parameters and
// theme, the product documentation registry, and the three panel bases
// (PanelStatusBase, DigitalPanelBase, AnalogPanelBase) that hold the shared
// client binding, poll rule, refresh sequence, worker lifecycle and the
// status, title and timing labels.

#include "modbus/modbus_client.h"
#include "panels/common/class_com_mgr.h"
#include "base/app_resources.h"
#include "base/constants.h"
#include "panels/common/heard_client.h"
#include "panels/common/host_panel.h"
#include "panels/common/panel_helpers.h"
#include "panels/common/worker_thread_end.h"
#include "core/coerce.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <mutex>
#include <type_traits>
#include <optional>

class QBoxLayout;
class QCloseEvent;
class QShowEvent;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QThread;
class QTimer;

namespace orlune {


class PanelWorkerBase;

// ---------------------------------------------------------------- constants

// Panel parameters; constant for the life of the process.
struct PanelParams {
    int DEFAULT_POLL_MS = 250;
    int DEFAULT_UNIT_ID = 1;
    // No panel timer runs faster than this, whatever interval it is given:
    // a 0 ms timer would spin the GUI thread's event loop.
    int MIN_TIMER_MS = 20;
};
inline constexpr PanelParams CONPAR{};

// Colours, style values, sizes and status texts of all panels. Built once,
// on first use, and only ever handed out as a const reference.
struct PanelTheme {
    // base colours
    QString BG_COLOR, PANEL_COLOR, INPUT_COLOR, TEXT_COLOR, ACCENT_COLOR, ONLINE_COLOR, ERROR_COLOR,
        BORDER_COLOR, WARNING_COLOR;
    // status label
    QString STATUS_TEXT_ONLINE, STATUS_TEXT_TIMEOUT, STATUS_TEXT_OFFLINE;
    QString STATUS_COLOR_WHITE, STATUS_COLOR_GRAY, STATUS_PADDING;
    int STATUS_RADIUS = 6;
    int STATUS_FONT_SIZE = 14;
    QString STATUS_BORDER_ONLINE, STATUS_BORDER_ERROR, STATUS_BORDER_OFFLINE;
    // title label
    QString TITLE_PADDING;
    int TITLE_RADIUS = 8;
    int TITLE_FONT_SIZE = 20;
    int TITLE_FONT_WEIGHT = 900;
    QString TITLE_LETTER_SPACING;
    int TITLE_NOTE_FONT_SIZE = 11;
    QString TITLE_ONLINE_PREFIX;
    QString TITLE_BG_OFFLINE, TITLE_BG_ONLINE, TITLE_BG_ERROR;
    QString TITLE_TEXT_OFFLINE, TITLE_TEXT_ONLINE, TITLE_TEXT_ERROR;
    QString TITLE_BORDER_OFFLINE, TITLE_BORDER_ONLINE, TITLE_BORDER_ERROR;
    QString TITLE_LINK_COLOR_OFFLINE, TITLE_LINK_COLOR_ONLINE, TITLE_LINK_COLOR_ERROR;
    QString TITLE_CODE_COLOR_OFFLINE, TITLE_CODE_COLOR_ONLINE, TITLE_CODE_COLOR_ERROR;
    // on/off legend
    QString LEGEND_TEXT_OFF, LEGEND_TEXT_ON;
    int LEGEND_FONT_SIZE = 12;
    int LEGEND_BOX_WIDTH = 28;
    int LEGEND_BOX_HEIGHT = 20;
    int LEGEND_SPACING = 10;
    QString LEGEND_OFF_TEXT_COLOR, LEGEND_BORDER_OFF, LEGEND_BORDER_ON;
    int LEGEND_BOX_RADIUS = 3;
    // analog status and timing labels
    int ANALOG_FONT_SIZE = 11;
    QString ANALOG_PADDING;
};
const PanelTheme &theme();

// ---------------------------------------------------------------- loose values

// try_coerce_int / coerce_int (loose integers narrowed to int) live in
// core/coerce.h with the other loose conversions.

// HTML escaping for rich text: & < > " and the apostrophe (as &#x27;).
QString html_escape(const QString &text);

// ---------------------------------------------------------------- documentation

struct ProductDocsEntry {
    QString key;
    QString order_code;
    QString slug;
    QString product_url;
    QString datasheet_url;
    int uid = -1;
};

QString product_base_url();
QString datasheet_base_url();
// uid -> entry, in registry order.
const QVector<QPair<int, ProductDocsEntry>> &product_docs_registry();
// Completes empty links from the base addresses and the slug; returns entry.
ProductDocsEntry &populate_product_urls(ProductDocsEntry &entry);
// By uid first (any value that converts), then by key, then by order code
// (also matched against slugs). Every result is a copy.
std::optional<ProductDocsEntry> get_product_docs_info(const QVariant &uid = QVariant(),
                                                      const QString &key = QString(),
                                                      const QString &order_code = QString());

// ---------------------------------------------------------------- status base

// Style values of a status label; unset fields take the caller's defaults.
struct LabelStyle {
    std::optional<QString> padding;
    std::optional<int> radius;
    std::optional<QString> border;
    std::optional<int> font_size;
};

// Optional parts of a title binding; unset fields keep their earlier values.
struct TitleBinding {
    std::optional<int> module_uid;
    std::optional<QString> module_key;
    std::optional<QString> order_code;
    std::optional<QString> product_url;
    std::optional<QString> datasheet_url;
};

// Marks a request to a worker as on its way; false when one already is (or
// there is no flag), so requests never pile up behind a slow link.
inline bool claim_in_flight(const std::shared_ptr<std::atomic_bool> &flag)
{
    bool expected = false;
    return flag && flag->compare_exchange_strong(expected, true);
}

// Results of a worker reach the panel only for the session they were
// produced in; the gate also lets the worker thread post safely while the
// panel is being destroyed.
struct SessionGate {
    std::mutex mutex;
    QObject *target = nullptr;
    std::atomic<quint64> session{0};
    // The first session of the link the panel holds now: a refresh or an
    // attach that keeps the link opens sessions past it, a detach (and an
    // attach that detaches first) moves it past every session so far.
    std::atomic<quint64> attachment{0};
};

// Panel-side link-state rules of a module; the worker side is
// PanelWorkerBase::LinkRules. Set once in the panel's constructor.
//
// What every panel does (not a rule): each comm_error of its worker reaches
// the host as one comm_lost (with the worker's text, or a fixed one when
// empty); the first of an outage marks the panel down (_comm_down set,
// connected cleared), shows the error title and status and runs
// on_outage_started(). Polling never restarts by itself after an outage:
// the host's refresh or attach restarts it.
//
//  stop_polling_on_outage  The first failure of an outage stops the poll
//      timer and the panel's other polling timers (stop_extra_timers; the
//      settings dialog's address tick is left alone). Default true.
//  announce_recovery  comm_recovered (while the panel holds a client)
//      shows the online status and title and emits comm_ok, and a good poll
//      result brings the online look back after a refresh. When false,
//      comm_recovered only marks the panel connected again; the looks and
//      comm_ok then come from the module's own data handler
//      (end_outage_on_data()), from the next answer a dialog hears, or from
//      refresh / attach (HostPanel::outage_untold() until then); a recovery
//      that follows data the panel showed during the outage tells the host
//      at once. Default true (false on the panels of the digital input
//      modules).
//  refresh_shows_online  A digital panel's refresh shows the online status
//      and title at once, before its first poll. When false, a refresh
//      paints no status of its own: the title keeps its error or online
//      look until the next status the module sends (a module still silent
//      never looks online). Default false.
//  attach_detach  What an attach does with a panel that holds a client
//      (a second attach, an attach after a failed refresh or during an
//      outage):
//      Never: it never detaches. The running worker is reset and configured
//        with the new client and unit id in a new session (results of the
//        old one are still dropped) and the timers restart; the counts, the
//        blocks read and open dialogs keep what they hold, while the
//        buttons and readouts show the take's waiting look until the
//        module answers.
//      WhileConnected: it detaches first only while the panel is connected;
//        one whose link is down (an outage, a refresh that failed) takes the
//        new link as Never does.
//      Always: every attach starts from a full detach.
//      Default WhileConnected.
//  attach_and_detach_reset_timing  A digital panel's attach and its detach
//      put the poll-timing readout back to its idle text. When false,
//      neither does: the last duration stays shown through a scan, a change
//      of module or a disconnect, until the next poll measures another.
//      Default true.
enum class AttachDetach { Never, WhileConnected, Always };

struct PanelLinkRules {
    bool stop_polling_on_outage = true;
    bool announce_recovery = true;
    bool refresh_shows_online = false;
    AttachDetach attach_detach = AttachDetach::WhileConnected;
    bool attach_and_detach_reset_timing = true;
};

// How a module's panel reads its settings block (holding registers from
// 100: address, baud index, frame index, then device mode, master poll
// interval, watchdog interval and action where the module has them) into
// the settings dialog. Set once in the panel's constructor.
//
// What every panel does (not a rule): a time-out or a link failure raises
// no box; a reply of fewer than three words counts as failed; a baud or
// frame index outside its list leaves that choice as it was; what a read
// shows is never kept as the next dialog's preselection. A refused, short
// or garbled read and one that went unanswered are named on the dialog's
// line, whether or not a box names them too.
//
//  not_connected_box  A read without a link warns with the settings
//      button's pair (settings_no_link_box()); false: it returns quietly.
//      Default true.
//  error_reply_box  A refused read (an exception reply) raises the
//      read-failure box. Default true.
//  failure_clears_address  A failed read empties the address field; false:
//      the dialog keeps what it shows. Default true.
//  short_reply_defaults  A reply of at least three words but fewer than
//      the block shows what came, and the device mode, master poll interval
//      and watchdog fields whose words are missing show unknown (a module
//      without them works with 0, 10, 0, 0, but nothing says this one
//      does); false: it counts as failed (the address field empties as the
//      failure rule says, and the choices and the further fields keep what
//      the last read gave, so a later write never sends values the module
//      did not report). Default true.
//  readback_keeps_last  A failed address read-back (the once-a-second tick)
//      leaves the last address shown; false: the field is emptied. Default
//      false.
//  opens_offline  The settings button opens the dialog whenever the panel
//      holds a client, also while it is offline; false: it opens nothing
//      unless the panel is connected, and warns (settings_no_link_box()
//      without a client, the shared lost-link words with one). Default
//      false.
//  readback_reads_on  The address tick reads at every second while the
//      panel holds a client, also while the panel is offline (its answer
//      ends the outage, and the address comes back by itself), short of a
//      lost link, over which it rests (below). False: a tick while not
//      connected does nothing. Default false.
//  refresh_polls_under_dialog  The host's refresh (a reconnect) restarts
//      the polls also while the dialog is open; false: polls the dialog
//      paused rest until it closes, whatever re-opened the link. Default
//      false.
//
// Not a rule either: the address tick reads on after a refused read or one
// that met no link; each tick comes a second after the last one's read came
// back; its time-outs count towards the panel's loss (the second in a row
// declares it), and once the loss is declared it rests until a read in the
// dialog is answered or the panel's link comes back. Nothing the user does
// in the dialog wakes it (see the .cpp).
struct CommSettingsReadRules {
    bool not_connected_box = true;
    bool error_reply_box = true;
    bool failure_clears_address = true;
    bool short_reply_defaults = true;
    bool readback_keeps_last = false;
    bool opens_offline = false;
    bool readback_reads_on = false;
    bool refresh_polls_under_dialog = false;
};

class PanelStatusBase : public HostPanel {
    Q_OBJECT
public:
    explicit PanelStatusBase(QWidget *parent = nullptr);
    ~PanelStatusBase() override;

    void set_panel_link_rules(const PanelLinkRules &rules) { _panel_rules = rules; }
    const PanelLinkRules &panel_link_rules() const { return _panel_rules; }
    void set_attach_detach_rule(AttachDetach rule) { _panel_rules.attach_detach = rule; }
    void set_comm_read_rules(const CommSettingsReadRules &rules) { _comm_read_rules = rules; }
    const CommSettingsReadRules &comm_read_rules() const { return _comm_read_rules; }
    // The warning a press of the settings button, and of the dialog's Read,
    // gets without a link (title, text); a panel whose other buttons warn
    // alike hands over the same pair.
    struct NoLinkBox {
        QString title, text;
    };
    void set_settings_no_link_box(const NoLinkBox &box) { _settings_no_link = box; }
    NoLinkBox settings_no_link_box() const;
    // Text sent with comm_lost when the worker's message is empty.
    static QString comm_lost_fallback_text();

    // Link state shared by all panels. The bases write these; a panel's own
    // code may read them and sets _comm_down/connected on worker reports.
    ModbusClientPtr client;
    int unit_id = CONPAR.DEFAULT_UNIT_ID;
    QString mode;
    int _poll_ms = CONPAR.DEFAULT_POLL_MS;
    bool connected = false;
    bool _comm_down = false;
    // An answer on request ended the outage before the worker's recovery of
    // it came (that recovery then brings nothing more); the next failure
    // the worker reports clears it.
    bool _outage_ended_by_answer = false;
    // The worker's own recovery of an outage that an answer on request has
    // ended already (the host heard of it then): true once, for it.
    bool _recovery_already_told() { return !_comm_down && std::exchange(_outage_ended_by_answer, false); }

    // ---- small tolerant helpers
    static int _coerce_int(const QVariant &value, int default_value) { return coerce_int(value, default_value); }
    int _coerce_poll_ms(const QVariant &poll_ms, int default_ms) const { return coerce_int(poll_ms, default_ms); }
    static void _disable_client_retries(const ModbusClientPtr &client);
    static void _safe_stop_timer(QTimer *timer);
    void _safe_start_timer(QTimer *timer, const QVariant &interval_ms);
    QString _status_style(const QString &background, const QString &color, const QString &padding, int radius,
                          const QString &border, int font_size) const;
    void _apply_status_label(QLabel *label, const QString &text, const QString &background, const QString &color,
                             const QString &padding, int radius, const QString &border, int font_size);

    // ---- title label
    // The small brand line above a module's title.
    QLabel *make_brand_label(int point_size = 10, bool bold = false);
    // A module title label, centred and bound to the title behaviour; with
    // `panel_colours` it starts as text colour on the panel colour.
    QLabel *make_title_label(const QString &title, bool panel_colours = true);
    // The brand line over the module title, in a header of their own at the
    // end of `layout`; the title label is returned (bound to the title states).
    struct TitleHeaderLook {
        int spacing = 4;
        int brand_point_size = 10;
        bool brand_bold = false;
        // The title starts as text colour on the panel colour.
        bool title_panel_colours = true;
    };
    QLabel *add_title_header(QVBoxLayout *layout, const QString &title, const TitleHeaderLook &look);
    QLabel *add_title_header(QVBoxLayout *layout, const QString &title) { return add_title_header(layout, title, {}); }
    // A page that scrolls in a window smaller than its content: the panel's
    // own layout holds the scroll area alone (in *area when asked), and the
    // layout returned, inside it, takes the page (spacing and margins 10).
    // The area is drawn in `area_style`, with the vertical bar always shown
    // where `vertical_bar_always`.
    QVBoxLayout *make_scrolling_page(const QString &area_style, bool vertical_bar_always,
                                     QScrollArea **area = nullptr);
    enum class TitleState { Online, Error, Offline };
    void bind_title_label(QLabel *label, const QString &base_text, const TitleBinding &binding = {});
    void set_title_online();
    void set_title_error();
    void set_title_offline();
    void _set_title_text(std::optional<TitleState> state = std::nullopt, const QVariant &online = QVariant());
    void _apply_title_style(const QString &background, const QString &color, const QString &border);
    QString _title_style(const QString &background, const QString &color, const QString &padding, int radius,
                         const QString &border, int font_size, int font_weight, const QString &letter_spacing) const;
    QString _get_title_padding() const;
    int _get_title_radius() const;
    int _get_title_font_size() const;
    int _get_title_font_weight() const;
    QString _get_title_letter_spacing() const;
    int _get_title_note_font_size() const;
    QString _get_title_offline_border() const;
    std::optional<ProductDocsEntry> _get_product_docs_info() const;
    QLabel *title_label() const { return _title_label; }

    // Per-panel title overrides (set in a panel's constructor).
    QVariant _title_padding, _title_radius, _title_font_size, _title_font_weight, _title_letter_spacing,
        _title_note_font_size, _title_border_offline, _title_online_prefix;
    // A module's own title look in the state styles, in place of the
    // theme's; a field left unset takes the theme's value. Most modules keep
    // the theme's; the few that differ hand theirs over through their family
    // base's look record before the title is built.
    struct TitleLook {
        std::optional<QString> padding;         // a style-sheet padding value
        std::optional<int> radius;              // corner radius, px
        std::optional<int> font_size;           // px
        std::optional<QString> border_offline;  // a style-sheet border value
    };
    void set_title_look(const TitleLook &look);
    // Further key sources of the documentation look-up.
    std::optional<QString> _docs_key_alt, _docs_key_fallback;

    // ---- worker lifecycle (shared by every panel)
    QThread *worker_thread() const override { return _worker_thread; }
    QObject *worker() const override;
    PanelWorkerBase *_worker_object() const { return _worker; }
    // Runs `then` in the GUI thread once the worker has taken every request
    // queued to it before this call, after the results those requests sent
    // (nothing without a worker, or once the panel is gone).
    void after_queued_requests(std::function<void()> then);
    // True while a poll was emitted and its step has not ended yet.
    bool poll_in_flight() const { return _poll_in_flight && _poll_in_flight->load(); }
    quint64 current_session() const { return _gate->session.load(); }
    bool fast_shutdown(int wait_ms) override;
    bool comm_down() const override { return _comm_down; }
    bool link_open() const override { return client && client->is_connected(); }
    bool holds_client() const override { return bool(client); }
    CommFailureKind comm_failure_kind() const override { return _comm_failure_kind; }
    FailedRequest failed_request() const override { return _failed_request; }
    void end_attachment(AttachmentEnd why) override;
    // Drop the borrowed client (panel and worker) and stop polling; the
    // widgets keep what they show until the next attach or refresh.
    void forget_client() override;
    std::shared_ptr<const WireLedger> link_ledger() const override
    {
        return client ? client->wire_ledger() : nullptr;
    }

    // ---- only an answer makes the panel look good (see HostPanel::TakeDoubt)
    //
    // The one gate every online look, live value and comm_ok of an attach
    // passes. Each take (_take_connection) is judged; while it waits for an
    // answer, set_online_status() and set_title_online() paint nothing and
    // are owed, as is what the module hands defer_until_answered(), and the
    // panel shows the take's doubt look (show_take_doubt_look) with its
    // values unknown (show_values_unknown). The first answer to a request of
    // the link numbered after the take shows what is owed, in the order it
    // was asked for; an outage the panel starts meanwhile takes its place
    // (its end paints the panel good), and so does the host's refresh,
    // which hands the link back on an answer.
    TakeDoubt take_doubt() const { return _take.doubt; }
    void host_heard_answer() override;

    // ---- status and timing labels; unset LabelStyle fields take the
    // base's defaults (the analog panels use a smaller padding and font)
    QLabel *status_label = nullptr;     // optional, set by the panel
    QLabel *timing_label = nullptr;     // optional, set by the panel
    void set_online_status(QLabel *label, int unit_id, const QString &prefix = QString(), const LabelStyle &style = {});
    void set_error_status(QLabel *label, int unit_id, const QString &prefix = QString(), const LabelStyle &style = {});
    void set_offline_status(QLabel *label, const QString &text = QString(), const LabelStyle &style = {});
    void style_timing_label(QLabel *label, const LabelStyle &style = {});
    void reset_timing_label(QLabel *label, const QString &text = QString(), const LabelStyle &style = {});
    void update_timing_label(QLabel *label, const QVariant &ms, const QString &prefix = QString(),
                             const LabelStyle &style = {});

    // HostPanel: refresh() takes the loosely typed form below; polling is
    // the base's poll timer running
    bool refresh(ModbusClientPtr client = nullptr, std::optional<int> unit_id = std::nullopt,
                 std::optional<QString> mode = std::nullopt, std::optional<int> poll_ms = std::nullopt) override;
    virtual bool refresh_values(ModbusClientPtr client, const QVariant &unit_id, const QVariant &mode,
                                const QVariant &poll_ms) = 0;
    void stop_polling() override;
    void resume_polling() override;
    void stop_all_timers() override;
    bool is_polling() const override;
    bool holds_live_worker() const override;

    // ---- communication settings dialog (every module panel offers it)
    // Pauses polling, opens the dialog, reads the settings into it and keeps
    // the module address read back every second while it is open. It opens
    // while the panel is connected (or, where the module's rules say so,
    // while it holds a client), and its Read goes out under the same rule.
    BaudParityDialog *_show_baud_parity_dialog();
    // Why the settings cannot be reached now (no client, or a link lost the
    // main window still holds), as a warning box.
    void _warn_settings_unreachable();
    BaudParityDialog *_baud_parity_dialog() const { return _comm_dialog; }
    // The open settings dialog holds the panel's polls: the host's refresh
    // starts none until it closes (unless the module's rules let a refresh
    // restart them).
    bool settings_dialog_rests_polls() const
    {
        return _comm_dialog && !_comm_read_rules.refresh_polls_under_dialog;
    }
    // Synchronous read of the settings block into the open dialog.
    void _read_comm_config();
    void _start_auto_addr_read();
    void _stop_auto_addr_read();
    // Once the panel counts its link lost the tick rests (see the .cpp); a
    // good read in the dialog, or the link's return, wakes it.
    bool addr_tick_paused() const { return _addr_tick_paused; }
    QTimer *_addr_timer = nullptr;
    int _current_baud_index = 9;  // 19200
    int _current_parity_index = 0;

Q_SIGNALS:
    void _sig_poll();

protected:
    // The panel's worker, created on first attach and again whenever the
    // previous one's thread has ended. Null: the panel has no worker.
    virtual PanelWorkerBase *create_worker() { return nullptr; }
    // The client the worker polls with: `client`, through which every
    // answer the module gives the worker's requests (any poll step, block
    // read or write) reaches worker_answer_heard() in this thread.
    ModbusClientPtr worker_client();
    // The module answered one of the worker's requests: a run of silences
    // of the panel's own requests is broken. A module whose count is its
    // polls' errors since their last good data keeps that count instead.
    virtual void worker_answer_heard() { count_answer(); }
    // One of the worker's requests went unanswered (a time-out; `wire_seq`:
    // its number on the wire): the count hears it in its place there, once
    // the worker's step that sent it has ended.
    void worker_silence_heard(const QString &why, quint64 wire_seq);
    // Whether the panel's count is that of its requests (the rule of most
    // modules): then every silence of the worker's reaches it as above, and
    // the worker sends no poll once the wire holds the loss. A module whose
    // count is its polls' errors since their last good data says no.
    virtual bool count_follows_every_request() const { return true; }
    // Hook for connecting the module worker's own result signals (use
    // connect_result so results of an earlier session are dropped).
    virtual void connect_worker(PanelWorkerBase *worker) { Q_UNUSED(worker); }

    // Ensure a live worker in a running thread, open a new session and hand
    // it the panel's client and unit id. True when a live worker with a live
    // client will poll.
    bool start_worker_session();
    void stop_worker_requests() override;
    // Close the session: results still on their way are dropped, writes'
    // included, and the worker lets go of its client.
    void end_worker_session();
    // Stop the worker thread, waiting at most wait_ms; a thread still inside
    // a bus call finishes on its own and deletes itself.
    bool shutdown_worker(int wait_ms);
    bool worker_live() const;
    // Emit _sig_poll unless a poll is still in flight.
    bool emit_poll();

    // The link parts both bases take the same way: a new client and unit id
    // with the client's retries off (after the detach the attach_detach rule
    // asks for), the link dropped, and what a refresh hands over (null or
    // invalid values keep the current ones; true when there is a client to
    // poll with).
    void _take_connection(ModbusClientPtr client, const QVariant &unit_id, const QVariant &poll_ms,
                          int default_poll_ms);
    // Whether an attach now runs the panel's detach first (the attach_detach
    // rule against the current link state).
    bool attach_detaches_now() const;
    void _drop_connection();
    bool _apply_refresh(ModbusClientPtr client, const QVariant &unit_id, const QVariant &mode,
                        const QVariant &poll_ms, int default_poll_ms);

    // The timer whose ticks poll the module (the digital and analog bases
    // each own one).
    virtual QTimer *_polling_timer() const = 0;
    // What unset LabelStyle fields of the status and timing labels take.
    struct LabelDefaults {
        QString padding;
        int font_size = 0;
        int timing_extra_width = 0;  // added to the widest timing text
    };
    virtual LabelDefaults _label_defaults() const = 0;

    // Worker reports (already filtered by session). Defaults keep the link
    // flags, the host and the status and timing labels informed; panels add
    // their own looks.
    virtual void on_comm_error(const QString &message);
    // A dialog's request met no link: the outage a poll's comm_error starts.
    void report_link_failure(const QString &why) override;
    // A dialog's answer ends the outage as a poll's would (the module's
    // recovery looks, comm_ok); the worker forgets the outage too, so its
    // next failure starts a new one.
    void end_outage_on_answer() override;
    virtual void on_comm_recovered();
    // A read on request that the module refused (the worker's read_refused,
    // with what the answer was and which read it answered). The default
    // names it to the host (tell_read_refused); a panel whose dialog shows
    // the block also marks the block unknown there.
    virtual void on_read_refused(int block, const QString &message, CommFailureKind kind, const QString &read);
    // Names a refused read to the host once per text in each session (an
    // attach or a refresh), so a block read again and again never repeats
    // the note; also for a read the panel makes itself. The newest outcome
    // of one read (`read`, as the worker names it) stands for every older
    // one: the older notes of that read end.
    void tell_read_refused(const QString &message, CommFailureKind kind, const QString &read);
    // Runs once at the first failure of an outage, after the base has marked
    // the panel down (e.g. to blank the shown values).
    virtual void on_outage_started() {}
    // For a module whose data ends an outage (announce_recovery false): call
    // it first in the data handler. When the panel is still marked down, or
    // its recovery left the host untold, it clears the mark, shows the
    // online looks and emits comm_ok; true then.
    bool end_outage_on_data();
    virtual void on_timing(double ms);
    // A write's outcome; by default a failure's box, titled by what of the
    // write went out (the worker's write_sent).
    virtual void on_write_done(int operation, bool ok, const QString &message);

    // Connect a worker signal to a handler that runs in the GUI thread only
    // for results of the session current when they were emitted. The signal
    // may be declared in a base class of the worker's.
    template <class W, class S, class... Args, class Handler>
    void connect_result(W *worker, void (S::*signal)(Args...), Handler handler)
    {
        static_assert(std::is_base_of_v<S, W>, "the signal must be the worker's");
        connect_session_result(_gate, worker, signal, [worker] { return worker->session(); }, handler);
    }
    // The same for the end of a write the panel sent: it is handled while
    // the panel still holds the link it was sent on, also when a refresh or
    // an attach that keeps the link opened a new session in between (the
    // user is owed its refusal box and the read-back of its success). A
    // detach drops it; what waits on it hears so from the detach instead.
    template <class W, class S, class... Args, class Handler>
    void connect_write_result(W *worker, void (S::*signal)(Args...), Handler handler)
    {
        static_assert(std::is_base_of_v<S, W>, "the signal must be the worker's");
        connect_session_result(
            _gate, worker, signal, [worker] { return worker->session(); }, handler, ResultScope::Attachment);
    }

    // Registers of the settings block this panel reads (3, 5 or 7).
    int comm_config_register_count() const;
    // Timers the panel owns besides its poll timer.
    virtual void stop_extra_timers() {}
    // Runs as the settings dialog opens, before it is made; the default
    // runs stop_polling().
    virtual void _pause_for_settings_dialog() { stop_polling(); }
    // Runs when the settings dialog closes while the panel is still linked
    // (connected, with a client); after a device reset that dropped the link
    // polling stays stopped. It resumes what _pause_for_settings_dialog()
    // paused. The default runs resume_polling(), the counterpart of
    // stop_polling(), so a panel whose stop_polling() also stops its detail
    // or status timers gets them back; a panel that must resume otherwise
    // (no poll at once, only on a visible tab, ...) overrides this.
    virtual void _resume_after_settings_dialog();

    // Runs when the attachment ends (a detach, the host's soft detach and
    // fast shutdown, a worker rebuilt, another link or unit): no write
    // answer sent before can reach the panel any more, so a dialog still
    // waiting for one must stop saying the write is under way, and says why.
    virtual void on_writes_gone(AttachmentEnd why) { Q_UNUSED(why); }

    // The panel's link is back (a refresh, an outage's end) while the
    // settings dialog is open: its address tick reads again, and polls the
    // refresh started rest until it closes where the dialog holds them.
    void _settings_dialog_link_back();
    // Set from the start of a worker session under a settings dialog that
    // holds the polls until that attach or refresh has run its course: the
    // poll it asks for at once does not go out.
    bool _refresh_rests_polls = false;

    // Whether the status label shows the online look; a good result of the
    // current session brings it back after an outage ended by a refresh.
    bool _online_shown = false;

    // ---- the take's gate (see take_doubt())
    // True where the take is good now: no doubt, or the answer has come
    // (what waited for it has just been shown).
    bool take_good();
    // Where the take waits for an answer, `look` waits with it (one asked
    // for again under the same key takes the earlier one's place) and true
    // comes back; false: the take is good, and the caller goes on now.
    bool defer_until_answered(const QString &key, std::function<void()> look);
    // An attach's further reads: now, unless the take found the loss
    // standing (its first read asks the module, and that read's silence
    // confirms the loss); then with the answer that ends it, in this
    // session only (the reconnect's attach asks them anew).
    void after_loss_answered(const QString &key, std::function<void()> reads);
    // The comm_ok of an attach: now where the take is good, else with the
    // answer.
    void tell_take_good();
    // The module answered a request of the panel's (a module whose count
    // of silences is its own tells it here): a take that waited for an
    // answer looks good now.
    void take_answer_heard() { _check_take_answered(true); }
    // The panel's values while its take waits: unknown, as the module shows
    // them unknown in an outage. Default: nothing is shown as a value.
    virtual void show_values_unknown() {}
    // The same for a take of the link and unit the panel held already in
    // its outage (the host attached it again without a detach): the
    // values read before are still the module's last word, and the panel
    // keeps them as its outage does. Default: as any take.
    virtual void show_values_held() { show_values_unknown(); }
    // The status and title while the take waits: `lost` (a loss stands),
    // the look of an outage; otherwise a plain waiting look (offline, no
    // word of a loss), so a module that answers a moment later shows no
    // flicker of "lost".
    virtual void show_take_doubt_look(bool lost);
    // An answer to one of the panel's own requests ends the take's doubt
    // too.
    void count_answer() override;
    // Taken after an unanswered request or over a standing loss, a silence
    // after the take is the second in a row on the link (or confirms the
    // loss), whoever's request the first one was: the loss, at once.
    void count_silence(const QString &why, quint64 wire_seq) override;
    // The one waiting look of a take, before any request of it has been
    // answered: the status and title of show_take_doubt_look(`lost`) and
    // the values of show_values_unknown() (show_values_held() where
    // `held_again`). Each family fills in its parts through those two.
    void show_take_waiting_look(bool lost, bool held_again = false);
    // Whether the take came over a standing loss, or (on a panel whose
    // count is that of its requests) after a request of the link that went
    // unanswered: one silence of the take then confirms the loss or is the
    // second in a row, and the take sends nothing unasked after it. Until
    // an answer to a request after the take.
    bool take_follows_silence() const
    {
        if (_take_answered_now())
            return false;
        return _take.doubt == TakeDoubt::Lost || (_take_follows_silence && count_follows_every_request());
    }
    // A panel made visible while it holds no link (the host shows it just
    // before it takes one): it shows the waiting look at once, so the
    // window never paints what the panel showed for an earlier take.
    void showEvent(QShowEvent *event) override;

private:
    PanelLinkRules _panel_rules;
    CommSettingsReadRules _comm_read_rules;
    NoLinkBox _settings_no_link;  // empty: the shared pair
    void discard_worker_now();
    // Ends the session and the attachment: no result sent so far counts.
    void _close_attachment(AttachmentEnd why = AttachmentEnd::Detached);
    // What the worker's failure told of the link, while the comm_lost of its
    // comm_error goes out; a silence otherwise (the panel's own count).
    CommFailureKind _comm_failure_kind = CommFailureKind::Silence;
    FailedRequest _failed_request = FailedRequest::Poll;
    // The failure path of _read_comm_config: box where the rules ask for
    // one, then the address field as the rules say.
    void _comm_read_failed(bool box, const QString &reason);

    QLabel *_title_label = nullptr;
    QString _title_base_text;
    TitleBinding _title_binding;

    PanelWorkerBase *_worker = nullptr;
    QThread *_worker_thread = nullptr;
    // What went out of each of the worker's writes, for on_write_done's box.
    WritesSent _status_writes_sent;
    std::shared_ptr<std::atomic_bool> _poll_in_flight;
    std::shared_ptr<SessionGate> _gate;
    quint64 _session_counter = 0;
    // The notes named to the host in the current session, each with the
    // read it answers.
    struct NamedRefusal {
        QString message;
        QString read;
    };
    QList<NamedRefusal> _named_refusals;
    // The link the current attachment's sessions run on (compared only,
    // never used).
    const void *_attached_client = nullptr;
    int _attached_unit = -1;

    // The far end of the held client's link closing it, as the client tells
    // without a request: the loss a poll's link failure would be, also while
    // nothing polls (a dialog resting the polls). Watched anew with every
    // session; a notice of an earlier attachment's link, or one that comes
    // while the panel is down already or holds another client or none, is
    // dropped.
    void _watch_link_closure(quint64 session);
    void _on_link_closed(const ModbusClient *closed, const QString &why);
    ModbusClient::LinkClosedSubscription _closure_watch;
    // What the worker is handed for `client` (see worker_client()): while
    // the worker still holds it, a refresh hands it the very client it had.
    // Not owned here, so a panel that let go of its link (and whose worker
    // let go too) keeps no closed client alive.
    std::weak_ptr<HeardModbusClient> _heard_client;
    // The worker the held client was made for: its door asks that worker
    // whether the loss stands, so a worker made anew gets a client anew.
    const QObject *_heard_worker = nullptr;
    quint64 _heard_serial = 0;

    // The module the panel's values stand for (see module_epoch()): the
    // client and unit id last taken, the link the client describes, and
    // whether the host's refresh let go of it to re-open the same link.
    void _note_module(const ModbusClient *taken, int unit);
    const void *_module_client = nullptr;
    QString _module_link;
    int _module_unit = -1;
    bool _module_may_reopen = false;
    bool _taking_connection = false;

    void _pause_auto_addr_read();
    void _resume_auto_addr_read();

    QPointer<BaudParityDialog> _comm_dialog;
    bool _addr_read_busy = false;
    // The last tick stayed home for a loss the wire held and the count had
    // not heard of yet (see the address timer).
    bool _tick_waited_for_word = false;
    // The newest request of the link the address tick has taken into
    // account: an unanswered one after it makes the tick wait an interval.
    quint64 _tick_seen_seq = 0;
    // A tick rested for such a request and none has read since: the next
    // one reads, whatever the link's other requests drew meanwhile.
    bool _tick_rested = false;
    bool _addr_tick_paused = false;

    // The take's gate (see take_doubt()).
    // `held_again`: the take is of the link and unit the panel held.
    void _judge_take(bool held_again = false);
    // Whether the answer has come (`heard_one`: the caller heard one, the
    // word where the link keeps no ledger); ends the doubt then.
    bool _check_take_answered(bool heard_one);
    // The doubt is over: what is owed is shown where `show_owed` and the
    // panel is not down (an outage's end paints its own looks).
    void _end_take_doubt(bool show_owed);
    // The host's view of the link changed: a take that waited with no loss
    // counted shows the loss the host now counts.
    void _take_view_changed();
    Take _take;
    // Set by _judge_take: the link's judgement of the take was Lost or
    // Waiting (see take_follows_silence()).
    bool _take_follows_silence = false;
    bool _take_answered_now() const { return !_take.in_doubt() || take_answered(_take); }
    struct OwedLook {
        QString key;
        std::function<void()> show;
    };
    QList<OwedLook> _take_owes;
};

// ---------------------------------------------------------------- digital base

// How a digital panel's details timer (counting inputs) goes with the
// settings dialog. Set once in the panel's constructor.
//
//  runs_with_settings_dialog  Opening the settings dialog pauses only the
//      status poll: the details timer ticks on while the dialog is open and
//      is left running, not restarted, when it closes. False: opening stops
//      both, and closing the dialog on a linked panel starts both again.
//      Default false.
struct DetailTimerRules {
    bool runs_with_settings_dialog = false;
};

class DigitalPanelBase : public PanelStatusBase {
    Q_OBJECT
public:
    explicit DigitalPanelBase(QWidget *parent = nullptr);

    void set_detail_timer_rules(const DetailTimerRules &rules) { _detail_rules = rules; }
    const DetailTimerRules &detail_timer_rules() const { return _detail_rules; }

    QTimer *timer = nullptr;            // poll timer, owned by the panel
    // The details timer of a panel with counting inputs (null on the
    // others): it stops with the polls and the outage, and comes back with
    // resume_polling() while details_may_resume().
    QTimer *_detail_timer = nullptr;

    void init_digital_connection(ModbusClientPtr client, const QVariant &unit_id, const QVariant &mode,
                                 const QVariant &poll_ms, int default_poll_ms = CONPAR.DEFAULT_POLL_MS);
    void clear_digital_connection();
    // Null client / invalid variants keep the current values. Timing label
    // texts left empty take "Last: -- ms" and "Last".
    bool apply_digital_refresh(ModbusClientPtr client = nullptr, const QVariant &unit_id = QVariant(),
                               const QVariant &mode = QVariant(), const QVariant &poll_ms = QVariant(),
                               int default_poll_ms = CONPAR.DEFAULT_POLL_MS);
    void request_digital_poll(QObject *worker);
    void restart_digital_polling(QTimer *timer, const std::function<void()> &poll_callback);

    void style_active_label(QLabel *label);
    struct LegendSizes {
        std::optional<int> font_size, box_width, box_height, spacing;
    };
    void add_binary_legend_row(QBoxLayout *layout, const LegendSizes &sizes = {});

    // HostPanel
    void attach_client(ModbusClientPtr client, int unit_id, const QString &mode, int poll_ms) override;
    bool refresh_values(ModbusClientPtr client, const QVariant &unit_id, const QVariant &mode,
                        const QVariant &poll_ms) override;
    void detach_client() override;
    void stop_polling() override;
    void resume_polling() override;

    // The details tick of a panel with counting inputs (its digital-input
    // mixin): the details are asked for while the panel is linked, up and
    // has a live worker. A panel without counting inputs asks nothing.
    void _poll_di_details();

protected:
    // What closing a digital panel does: the timers stop, close_dialogs
    // closes what the panel keeps open, the worker ends (a bounded wait; a
    // thread still inside a bus call finishes on its own) and the panel
    // detaches, so a later attach builds a live worker again.
    void close_panel(QCloseEvent *event, const std::function<void()> &close_dialogs = {});
    // Makes the details timer: every interval_ms it runs tick.
    void make_detail_timer(int interval_ms, const std::function<void()> &tick);
    // Starts it from a full interval (a running one starts over).
    void start_detail_timer();
    // Whether resume_polling() brings a stopped details timer back: while
    // linked and the settings dialog is closed (or the details run with it).
    virtual bool details_may_resume() const;
    void stop_extra_timers() override;
    void _pause_for_settings_dialog() override;
    virtual void _request_poll() { request_digital_poll(worker()); }
    // A refresh runs, in this order: the before hook, the poll timer's
    // restart with one status poll at once, the after hook.
    virtual void _before_refresh_restart() {}
    virtual void _after_refresh_restart() {}
    QTimer *_polling_timer() const override { return timer; }
    LabelDefaults _label_defaults() const override;

    // The requests of the panel's digital-input mixin (`inputs`, the panel
    // itself) queued to worker w, and w's detail and latch results passed
    // back into it. The input states stay with the panel: each module shows
    // them its own way.
    template <class W, class M>
    void connect_digital_inputs(W *w, M *inputs)
    {
        inputs->di_requests.bind(w, [this] { return current_session(); });
        if constexpr (requires { &W::details_ready; })
            connect_result(w, &W::details_ready, [inputs](const auto &d) { inputs->_apply_details(d); });
        connect_result(w, &W::latch_ready, [inputs](const QList<bool> &b) { inputs->_on_latch_inputs(b); });
        connect_result(w, &W::latch_counter_ready, [inputs](const QList<int> &c) { inputs->_on_latch_counters(c); });
        // The end of a production-counter reset, as the end of every write.
        connect_write_result(w, &W::counter_reset_done,
                             [inputs](int di_index, int coil, const auto &pulse) {
                                 inputs->_on_counter_reset_done(di_index, coil, pulse);
                             });
    }

private:
    DetailTimerRules _detail_rules;
};

// ---------------------------------------------------------------- analog base

class AnalogPanelBase : public PanelStatusBase {
    Q_OBJECT
public:
    explicit AnalogPanelBase(QWidget *parent = nullptr);

    QTimer *poll_timer = nullptr;       // owned by the panel
    bool _polling_paused = false;
    int _error_count = 0;

    void init_analog_connection(ModbusClientPtr client, const QVariant &unit_id, const QVariant &poll_ms,
                                int default_poll_ms = CONPAR.DEFAULT_POLL_MS);
    void clear_analog_connection();
    bool apply_analog_refresh(ModbusClientPtr client = nullptr, const QVariant &unit_id = QVariant(),
                              const QVariant &mode = QVariant(), const QVariant &poll_ms = QVariant(),
                              int default_poll_ms = CONPAR.DEFAULT_POLL_MS);
    bool request_analog_poll(bool require_worker = false, bool paused = false);
    virtual QTimer *_get_refresh_timer() const { return poll_timer; }
    void _after_refresh_restart() { request_holding_refresh(); }
    void _trigger_refresh_poll() { _trigger_poll(); }

    // HostPanel
    void attach_client(ModbusClientPtr client, int unit_id, const QString &mode, int poll_ms) override;
    bool refresh_values(ModbusClientPtr client, const QVariant &unit_id, const QVariant &mode,
                        const QVariant &poll_ms) override;
    void detach_client() override;

protected:
    // Has the module's holding registers read again; default: nothing to read.
    virtual void request_holding_refresh() {}
    virtual void _trigger_poll() { request_analog_poll(true, _polling_paused); }
    QTimer *_polling_timer() const override { return poll_timer; }
    LabelDefaults _label_defaults() const override;
};

} // namespace orlune
