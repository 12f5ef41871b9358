#pragma once
// The main window: connection bar, module selector, panel stack and
// communication banner, and the owner of the process's one Modbus link (the
// client, its request lock and gap, the request counters, the active panel
// and the cache of panel widgets).
//
// Members are public: the link supervision and panel hosting code that works
// on this state lives in this same class, and the tests look at it directly.

#include "app/counting_modbus_client.h"
#include "app/device_info.h"
#include "app/module_registry.h"
#include "base/user_prefs.h"
#include "modbus/link_door.h"
#include "modbus/modbus_client.h"
#include "panels/common/host_panel.h"
#include "panels/common/link_words.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QProperty>
#include <QSet>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QShortcut;
class QSpinBox;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace orlune {

using UiCallback = std::function<void()>;

struct ConnectionParams;
struct RefreshJob;
struct LinkBridge;
struct ChoiceTake;

// Lets the request callbacks of a counting client reach the window only while
// it exists: a panel worker may still be inside a request while the window is
// being destroyed.
class MainWindow;

// Idle texts of the connection bar, shown at construction and again after
// every disconnect; the connect button's idle style goes with its text.
QString idle_connect_text();
QString idle_connect_style();
QString idle_detected_text();
// The selector and the device list change from code only with their signals
// blocked, so their handlers run for the user's own choices alone.
void set_combo_silently(QComboBox *combo, int index);
QString startup_device_info_text();
struct CounterGate {
    std::mutex mutex;
    MainWindow *window = nullptr;
};

// Communication banner levels; any other level gives the error look.
QString BANNER_LEVEL_OK();
QString BANNER_LEVEL_WARN();
QString BANNER_LEVEL_ERROR();

// What the connect worker hands to its completion.
struct ConnectResult {
    bool ok = false;
    QString desc;
    ModbusClientPtr raw_client;  // set as soon as built, even when its connect failed
    QString error;
};

// A request that never reached a working link, in the words the connect
// dialog uses for the same failure: the reason the last opening of the link
// failed ("Connection refused", "Cannot open /dev/ttyUSB0: ..."), else the
// request's own.
struct LinkFailure {
    bool on_open = false;  // the link could not be opened again
    QString why;
    bool is_empty() const { return why.isEmpty(); }
};
// Empty unless `result` is a link failure. Safe from any thread.
LinkFailure link_failure_of(const ModbusClient &client, const ModbusResult &result);
// "Could not connect to <desc>: <why>" or "The link to <desc> failed: <why>".
QString link_failure_sentence(const LinkFailure &failure, const QString &desc);

// What the refresh worker hands to its completion.
struct RefreshResult {
    bool link_ok = false;
    bool ping_ok = false;
    ModbusClientPtr link_client;
    QString link_desc;
    bool cancelled = false;
    int ping_count = 0;
    QString error_text;
    bool client_reused = false;
    // Why the last ping found no working link (empty when it timed out or
    // the module refused it): what the link itself said.
    LinkFailure link_failure;
    // Pings the unit answered with what is no answer to them (another
    // function, unit, count or transaction): the unit is there, its answers
    // are not valid.
    int invalid_answers = 0;
    // Pings the unit turned down (an exception reply): it is there too.
    int refused_answers = 0;
    // The last refusal's reason ("Modbus exception 2: Illegal data address").
    QString refusal_reason;
    // What was wrong with the last answer that was not valid ("Reply has
    // the wrong number of registers").
    QString invalid_reason;
    // The probe's last attempt drew an answer of any kind: a silence after
    // an answer that could not be used says the module is gone again.
    bool last_answered = false;
};

// Connection choices taken from the stored preferences at start.
struct ConnectionChoice {
    QString mode;
    int baud_index = 9;
    int parity_index = 0;
};
ConnectionChoice choose_connection_from_prefs(const UserPrefs &prefs, const QString &current_mode,
                                              int current_baud_index, const QVector<int> &baud_values,
                                              int parity_count);
// The unit id the window starts with: the stored one brought into 1..247;
// 1 when none is stored or the stored value is no number.
int unit_id_from_prefs(const UserPrefs &prefs);
// The stored connection preferences for parameters the connection dialog
// accepted, recorded with `baud_index`.
UserPrefs connection_prefs(const ConnectionParams &params, int baud_index);

QVector<int> default_baud_values();
QStringList default_parity_modes();

class MainWindow : public QMainWindow, public HostServices {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // HostServices
    ModbusClientPtr client() const override { return _client; }
    int unit_id() const override;
    void disconnect_client() override;
    void open_connection_setup() override;
    void launch_slave_simulator() override;
    void show_comm_banner(const QString &title, const QString &details, const QString &level) override
    {
        _show_comm_banner(title, details, level);
    }
    LinkView link_view() const override;

    // --- state (construction order) ---
    ModbusClientPtr _client;  // the counting client of the open link
    bool connected = false;
    bool _is_closing = false;
    QString current_mode;
    QMap<QString, HostPanel *> panels;  // registry key -> panel, for the window's life
    QVector<int> baud_values;
    QStringList parity_modes;
    int current_baud_index = 9;
    int current_parity_index = 0;
    int _comm_fail_count = 0;
    int _comm_fail_threshold = 2;
    bool _comm_lost_state = false;
    // Request counters: raised from whichever thread runs a request.
    mutable std::mutex _counter_mutex;
    std::shared_ptr<CounterGate> _counter_gate;
    int _comm_rx_count = 0;
    int _comm_tx_count = 0;
    std::atomic<int> _comm_counter_generation{0};
    std::atomic<double> _last_counter_ui_update_ts{0.0};
    double _last_comm_popup_ts = 0.0;
    double _comm_popup_debounce_s = 2.0;
    bool _refresh_busy = false;
    // A refresh was asked for and starts shortly (the active panel has let
    // go of the link already): from then on until the refresh ends, the
    // link is being re-opened.
    bool _refresh_start_pending = false;
    // Scan pressed while the link was being re-opened, or while the
    // automatic reconnect waited on its timer to re-open it: it runs once
    // the reconnect has brought the link back (or the link is good again
    // before the reconnect started), or says why it could not.
    bool _scan_after_reconnect = false;
    // A module with hardware variants chosen by hand while the link is
    // being re-opened (or about to be): its panel is chosen from the
    // module's own answer, so the choice waits with the scan's wait and is
    // made anew once the reconnect has brought the link back. It stands
    // only while no later choice, scan or disconnect came (the generation).
    struct ChoiceAfterReconnect {
        int index = 0;
        quint64 generation = 0;
        QString name;
    };
    std::optional<ChoiceAfterReconnect> _choice_after_reconnect;
    // The choice above, where it still stands.
    const ChoiceAfterReconnect *_standing_choice_after_reconnect() const;
    void _wait_for_reconnect_to_choose(int index, quint64 generation, const QString &name,
                                       HostPanel *never_attached = nullptr);
    // The module label while a scan or such a choice waits for the reconnect.
    QString _reconnect_wait_label() const;
    // The module label says why such a scan did not run, beside the panel
    // the reconnect kept: once the link is good again it names that
    // panel's module again.
    bool _label_shows_scan_not_run = false;
    bool _reconnect_running() const { return _refresh_busy || _refresh_start_pending; }
    // A reconnect runs, or the automatic one waits on its timer: the link is
    // about to be closed and opened again, so nothing read over it now tells
    // what answers on it.
    bool _reconnect_due() const;
    // Judges the request on the wire before a take lets the panels go: the
    // panels' workers send nothing unasked from here on (their polls and
    // the rest of a step stay home), a thread of the link waits (bounded)
    // for that request to end and be judged, and `then(loss_made)` runs on
    // the window thread with whether its silence made the loss (the window
    // had not heard of it yet). Nothing waits here; `then` looks at the
    // take's generation itself. `never_attached`: a panel made for the
    // take, left out of the detach.
    void _judge_request_on_wire(HostPanel *never_attached, std::function<void(bool)> then);
    // Runs `work` on a thread of the link and `then` on the window thread
    // once it has ended, by a queued call (never while the window closes).
    // Returns at once; false (nothing run, `then` neither) where no thread
    // could be started. `work` touches nothing of the window; whatever it
    // fills is shared with `then`, never the caller's stack. A later choice,
    // "Select module", Scan or Disconnect may have come meanwhile: `then`
    // looks at _choice_generation (and the link) before it goes on.
    bool _run_off_window(std::function<void()> work, std::function<void()> then);
    // A write the engineer pressed on a panel that its worker has not ended
    // yet goes out whole before a scan or a module chosen by hand takes the
    // link from that panel. Where one is pending, the module label says
    // `waiting`, `then` runs once none is (while the window is still
    // connected), and true comes back; nothing blocks meanwhile, and a
    // later scan or choice takes the place of the one waiting.
    bool _waits_for_pressed_writes(const QString &waiting, std::function<void()> then);
    bool _pressed_writes_pending() const;
    std::function<void()> _after_pressed_writes;
    QTimer *_pressed_writes_timer = nullptr;
    int _pressed_writes_count() const;
    int _pressed_writes_bound_ms(int pending) const;
    QElapsedTimer _pressed_writes_since;
    int _pressed_writes_bound = 0;
    // Set while what waited runs past the wait's bound: the box told that
    // the module may hold part of the writes, and nothing waits again.
    bool _pressed_writes_given_up = false;
    // "Select module" or Disconnect came while a scan or a choice waited for
    // pressed writes: that wait ends (nothing is opened after it). The
    // batch itself ends whole behind "Select module"; Disconnect closes the
    // link under it, and the engineer hears what may not have gone out.
    void _drop_pressed_writes_wait();
    void _tell_pressed_writes_cut();

    // --- a module chosen by hand
    //
    // The choice shows the panel chosen (the selector closed, the panel in
    // its waiting look, the line naming it) before any read of it waits,
    // and once a silence of its own reads made the loss or met it standing
    // it sends nothing more until an answer. Moves on with every choice,
    // "Select module", scan and disconnect: what an earlier one queued for
    // later then does nothing.
    quint64 _choice_generation = 0;
    // Scans and module choices under way: the one whose steps go on (a
    // later choice, "Select module", Scan, Disconnect or closing the window
    // ends it). From its first step to its last a panel let go of may be
    // taken again, and the panels' dialogs hear when it begins and ends.
    int _takes_under_way = 0;
    std::optional<quint64> _take_generation;
    // The take is a Scan: its button is greyed and the wait cursor shown
    // until it ends.
    bool _take_is_scan = false;
    void _begin_take(quint64 generation, bool scan);
    // The take of `generation` has done its last step.
    void _end_take(quint64 generation);
    // A take a later word (a choice, Scan, "Select module", Disconnect,
    // closing) made nobody's ends now.
    void _end_superseded_take();
    void _finish_take();
    // The take of `generation` may do its next step: still the newest
    // word, over the link it began on, the window not closing.
    bool _take_goes_on(quint64 generation) const;
    // For the tests: a take's steps are still to come.
    bool take_under_way() const { return _take_generation.has_value(); }
    // The window's own reads (the identification, the variant, the
    // reconnect's hand-over) out on a thread of the link, their outcome not
    // shown yet.
    int _window_reads_out = 0;
    // For the tests: a take's steps or a read of the window's are still to
    // come.
    bool window_steps_pending() const { return take_under_way() || _window_reads_out > 0; }
    // A module chosen by hand while a loss stood: its identification could
    // not be read over the closed door, and goes out once an answer ends
    // the loss (where the choice still stands).
    struct OwedIdentification {
        quint64 generation = 0;
        int unit_id = 1;
        QString name;
        QString key;
    };
    std::optional<OwedIdentification> _owed_identification;
    // The choice's hardware-variant read drew no answer: the panel shown is
    // the newest variant's for now, and the next identification the module
    // answers decides (the registry's combo index of the family).
    std::optional<int> _variant_unresolved_index;
    // Paints the window now: the action's look is on screen before a read
    // holds the window.
    void _paint_before_read();
    // Paints `widgets` now, taking no event: a queued step of a take runs
    // after the press that paints them, never in its middle.
    void _paint_widgets_now(std::initializer_list<QWidget *> widgets);
    // The device line of a lost link.
    void _show_link_lost_notice();
    // What the device line tells the engineer to expect or do about a link
    // that is down, from the window's state now: a reconnect runs (Reconnect
    // is greyed and F5 does nothing meanwhile), the automatic one is due, or
    // the window waits for a press of F5 or Reconnect. One sentence.
    QString _link_next_step() const;
    // The device line while a reconnect runs, from its press (or the
    // automatic reconnect's start) until it ends.
    void _show_reconnect_notice();

    // --- what the panels hear of link_view()
    //
    // link_view() as the panels last heard it: each change of it (a
    // reconnect starts or ends, the link is taken or let go, the automatic
    // reconnect is armed, stopped or switched off) is told to every panel
    // the window keeps, so lines that give the link's state read it anew.
    LinkView _told_link_view;
    // Inside a step that changes several parts of the view at once (a
    // reconnect's end re-attaches the panel after it clears the reconnect),
    // the panels hear of it once the step is done, never half-way.
    int _link_view_hold = 0;
    bool _link_view_check_posted = false;
    // Tells the panels when link_view() differs from what they last heard.
    void _tell_link_view();
    // The same once the caller is done (the automatic reconnect's timer
    // starts and stops inside steps of their own).
    void _tell_link_view_soon();
    struct LinkViewHold {
        explicit LinkViewHold(MainWindow *w) : window(w) { ++window->_link_view_hold; }
        ~LinkViewHold()
        {
            if (--window->_link_view_hold == 0)
                window->_tell_link_view();
        }
        LinkViewHold(const LinkViewHold &) = delete;
        LinkViewHold &operator=(const LinkViewHold &) = delete;
        MainWindow *window;
    };
    // --- a loss that stands as a panel is taken
    //
    // Taking a panel (a scan, a module chosen by hand, the test station)
    // opens the link's door for that panel's own requests, but the loss
    // stands: the window keeps the link counted lost, its line and the
    // reconnect due, until a request of the link is answered. Set while such
    // a loss waits for its answer; read from the threads whose answers the
    // counting client reports.
    std::atomic<bool> _kept_loss_waits{false};
    // One word of an answer on its way to the GUI thread at a time.
    std::atomic<bool> _kept_loss_answer_posted{false};
    // Queues `job` to the window thread unless one queued under `posted`
    // has not run yet; from any thread.
    void _post_once(std::atomic<bool> &posted, std::function<void()> job);
    // The link's order of requests as the panel was taken, and the newest
    // request then: only an answer after it ends the loss.
    std::weak_ptr<const WireLedger> _kept_loss_ledger;
    quint64 _kept_loss_floor = 0;
    // Whether the link counts as lost as a panel is taken now: the window
    // declared the loss, or a panel's silence closed the link's door (its
    // word of it goes with the panel let go of), or a reconnect re-opens
    // the link; and no answer has come since (the newest request on the
    // wire went unanswered). A refusal the window keeps is the module's
    // answer: the panel taken is asked anew.
    bool _loss_stands_at_take() const;
    // Keeps that loss for the panel just recorded, and declares it where
    // the window had not heard of it yet.
    void _keep_loss_for_new_panel();
    // An answer came on the link after the panel was taken (or nothing is
    // known of the link's order): the kept loss may end.
    bool _kept_loss_answered() const;
    // From now on the link's next answer is told to _end_kept_loss_on_answer.
    void _wait_for_next_answer();
    // Names `note` on the link line as the one outcome of `of_read`.
    void _name_comm_note(const QString &note, const QString &of_read);
    // The counting client reported an answer while a kept loss waits: it
    // ends as a panel's own word of its link being good would end it.
    void _end_kept_loss_on_answer();
    // --- only an answer makes the link look good
    //
    // The one test every word of the link being good passes (the line's
    // "Communication OK", the end of a loss, a refresh's end, a panel's ok):
    // the newest request on the link's wire was answered (a refusal or an
    // answer that cannot be used is an answer too). Where it went
    // unanswered, nothing since has said the module is there.
    bool _link_answer_stands() const;
    // Whether every silence of the newest unanswered run on `ledger`
    // (`run` requests up to `newest`) was passed over by its step, with an
    // answer before them.
    bool _silences_passed_over(const std::shared_ptr<const WireLedger> &ledger, quint64 newest, int run) const;
    // The silences steps passed over by decision, newest last, a few dozen
    // kept; guarded by the mutex (written from the requesting threads).
    struct PassedOver {
        std::weak_ptr<const WireLedger> ledger;
        quint64 seq = 0;
    };
    mutable std::mutex _passed_over_mutex;
    std::deque<PassedOver> _passed_over;
    // One repaint of the line at a silence on its way at a time.
    std::atomic<bool> _silence_repaint_posted{false};
    // The good word was asked for while the newest request went unanswered:
    // the line waits (plainly, where no loss is counted) and the next answer
    // of the link says it. A loss that stands is kept as it is.
    void _await_answer_for_good();
    // Set while the line waits for that answer with no loss counted.
    bool _good_awaited = false;
    void _show_waiting_banner();
    // The identification the window read for the panel just taken went
    // unanswered: counted with the silences before it on the wire, where it
    // is the second in a row it is the loss.
    bool _identification_silence_is_loss(const ModbusResult &failed) const;
    void _declare_loss_for_active_panel(const QString &why);
    // A scan pressed after a silence that made the loss waits for the
    // reconnect that loss brings, once the window holds the loss.
    // `generation`: the scan's; a later choice, scan or disconnect ends it.
    void _scan_after_loss_judged(int tries, quint64 generation);
    static constexpr int kScanLossWordTries = 40;
    static constexpr int kScanLossWordPollMs = 50;
    // Set while an ok report resumes the active panel: the panel's own
    // refresh reports ok again before its poll timer runs, and that report
    // must not start a resume of its own (the two would call each other
    // until the stack runs out).
    bool _resuming_active_panel = false;
    // Set while the window puts its panel back offline after an answer
    // older than the link's closure ended the panel's outage, where the
    // window keeps the loss already: the loss the panel tells again is that
    // one.
    bool _panel_loss_retold = false;
    // The refused reads of the active panel's attachment (the module
    // answered without a block it was asked for), each named once: the link
    // line names them at warning level while the link is good. A note goes
    // when its read answers again, and all go with the attachment: a new
    // attach or refresh, a disconnect, a new link, a scan that finds no
    // module.
    QStringList _comm_notes;
    // Which read each note answers: the newest outcome of a read is its one
    // note.
    QHash<QString, QString> _comm_note_reads;
    // The link line shows the link-good title followed by the notes.
    bool _line_names_notes = false;
    bool _refresh_cancel_requested = false;
    UiCallback _after_refresh_cancel_action;
    bool _refresh_timed_out = false;
    int _refresh_ping_attempts = 3;
    int _refresh_generation = 0;
    int _refresh_guard_ms = 6000;
    ModbusClientPtr _refresh_client_snapshot;
    QString _conn_desc;
    std::shared_ptr<LinkTurn> _modbus_lock;
    std::atomic<double> _modbus_min_gap_s{0.0};
    QPointer<HostPanel> _active_panel;
    std::optional<int> _active_unit_id;
    std::optional<int> _active_poll_ms;
    std::optional<QString> _active_module_name;
    QSet<QString> _ignore_first_panel_error;
    QSet<QString> _panel_error_seen;
    QTimer *_refresh_guard_timer = nullptr;
    QTimer *_auto_refresh_timer = nullptr;
    // Whether the automatic reconnect is due is part of link_view(): the
    // panels hear of each start and stop of its timer.
    QPropertyNotifier _auto_refresh_watch;
    bool _connect_busy = false;

    // Pause between a loss and the automatic reconnect it arms, ms.
    int _auto_reconnect_delay_ms = 5000;

    // --- a poll the module keeps refusing ---
    //
    // A refused poll says the link works; the window still gives it one
    // automatic reconnect (the module may be starting up). A poll answered
    // with what cannot be used (an invalid answer) says the same and is
    // braked the same way: "refusal" below stands for either. Should the module
    // refuse the poll again soon after that reconnect, the refusal is kept:
    // the window names it, re-opens nothing more and offers Reconnect, while
    // a probe (the refused read itself, off the GUI thread) asks the module
    // now and then, so a silence or a closed link is still a loss that arms
    // the automatic reconnect, and the module's values for that read end
    // the kept state. The engineer's Reconnect, a scan, a connect
    // or a disconnect end the kept state; after a real loss, or long after
    // that reconnect, a refusal is a new one. (A panel's comm_ok tells
    // nothing here: a poll of several reads tells of its first answer
    // while the read the module refuses is still to come.)
    //
    // The one automatic reconnect for the current refusal was armed, or a
    // reconnect found the module by a refusal of its own read (that read is
    // the reconnect's, and no other re-open gets a different answer).
    bool _refusal_reconnect_spent = false;
    // Runs from the end of that reconnect: a refusal within
    // _refusal_kept_window_ms of it (plus two poll intervals) is the same
    // refusal kept up; one later follows polls the module answered.
    QElapsedTimer _refusal_reconnect_clock;
    // The reconnect makes the choice of a module whose hardware was not
    // told again: that choice goes on the reconnect's take, so the one
    // reconnect a refusal gets stays spent through it.
    // The generation of that choice: a choice made while it waits on the
    // wire is a new take of its own.
    std::optional<quint64> _choice_again_for_reconnect;
    int _refusal_kept_window_ms = 30000;
    bool _refusal_kept_up() const;
    // The kept state: the refusal named, no automatic reconnect, the probe
    // running.
    bool _refusal_kept = false;
    // Which answer the kept state names: a refusal or an invalid answer.
    CommFailureKind _refusal_kept_kind = CommFailureKind::Refusal;
    // Pause between two probes of the kept state, ms.
    int _refusal_probe_ms = 5000;
    QTimer *_refusal_probe_timer = nullptr;
    // Moves on whenever the kept state starts or ends, so a probe's late
    // answer is told apart.
    int _refusal_probe_generation = 0;
    // The probe out now, if any (one at a time; a reconnect waits for it).
    std::shared_ptr<RefreshJob> _refusal_probe_job;
    // A reconnect was due while the probe was out: it starts as the probe
    // reports back.
    bool _refresh_waits_for_probe = false;
    // Probe time-outs in a row: the second is the loss.
    int _refusal_probe_silences = 0;
    void _keep_refusal(CommFailureKind kind);
    // The device line for a poll the module answered with `kind` (a refusal
    // or an invalid answer), at its first report or `kept`.
    QString _module_answer_notice(CommFailureKind kind, bool kept) const;
    // The device line for a write the module answered with `kind`, where the
    // panel's rules take it offline at that.
    QString _write_answer_notice(CommFailureKind kind) const;
    // The reconnect under way was asked for by a write the module turned
    // down (see _refusal_kept_up).
    bool _reconnect_for_write = false;
    bool _active_is_test_station() const;
    void _end_refusal_probe();
    // The refusal is over as far as the window knows: a later one gets its
    // own reconnect.
    void _forget_refusal_reconnect();
    void _on_refusal_probe_tick();
    // `answered`: the module answered the probe (values or a refusal);
    // otherwise `failure` says what the link said (empty: a time-out).
    void _finish_refusal_probe(int generation, bool answered, bool answered_well, const LinkFailure &failure);

    // --- the refused read asked again; a scan's wait through failed attempts ---
    //
    // What the kept refusal's probe asks: the read the module turned down
    // (or answered with what cannot be used) last as the refusal was kept,
    // as it went out; none where the client kept no such read (the probe
    // then asks the address register, which tells only whether the module
    // is there).
    std::optional<ReadRequest> _refused_read;
    // The module answered that read with its values (`answered_well` above):
    // the refusal is over, the panel polls again and the line says the link
    // is good, with nobody pressing anything.
    void _end_kept_refusal_on_answer();
    // A scan waiting for the reconnect waits through the automatic
    // reconnect's failed attempts for at most this long after the first of
    // them, ms; past it, or with no further attempt to come, it is told as
    // not run.
    int _scan_wait_bound_ms = 60000;
    // Runs from the first failed attempt the waiting scan met.
    QElapsedTimer _scan_wait_clock;
    // At a failed attempt: the scan that waits goes on waiting.
    bool _scan_waits_past_failure(bool pending_connect);
    // The words the module line was given for a scan that did not run,
    // while they stand there; once the link is back they no longer say the
    // reconnect failed.
    QString _scan_not_run_text;
    // The module chosen by hand whose wait that was (empty: a scan's).
    QString _scan_not_run_module;
    void _retell_scan_not_run_on_link_back();

    // --- widgets (header, banner, connection section) ---
    QFrame *_comm_banner = nullptr;
    QLabel *_comm_status_label = nullptr;
    QPushButton *refresh_btn = nullptr;
    int _refresh_attempts = 0;
    QStackedWidget *stack = nullptr;
    QPushButton *connect_btn = nullptr;
    QShortcut *f2_shortcut = nullptr;
    QShortcut *f3_shortcut = nullptr;
    QShortcut *f12_shortcut = nullptr;
    QShortcut *f5_shortcut = nullptr;
    QPushButton *_launch_monitor_btn = nullptr;
    QPushButton *_launch_sim_btn = nullptr;

    // --- module section, information fields, footer, welcome page ---
    QComboBox *module_select_combo = nullptr;
    int _last_module_index = 0;
    QString _last_module_key;
    bool _restore_last_panel_on_next_connect = false;
    QPushButton *scan_btn = nullptr;
    QLabel *detected_module_label = nullptr;
    QLabel *device_info_label = nullptr;
    // The device information line as the connect, the disconnect or the
    // module's identification last wrote it. A link-lost notice or a failed
    // reconnect shows in its place until the link is marked good again.
    QString _device_info_text;
    bool _device_info_shows_loss = false;
    // The last scan found no link: its notice and page give way once the
    // link is good again, so they never stand under a good banner.
    bool _scan_found_no_link = false;
    // The link line is the failed link a scan found (no panel said so).
    bool _line_shows_scan_no_link = false;
    // The device line, or the link line, says the module answers but
    // refused the read its panel polls: a statement about a link that works,
    // which a scan that then finds no link makes untrue.
    bool _device_info_shows_refusal = false;
    bool _line_shows_refusal = false;
    void _set_device_info(const QString &text);
    void _set_device_info_loss(const QString &text, bool refusal = false);
    QLabel *clink_label = nullptr;
    QToolButton *about_btn = nullptr;
    QString _default_welcome_text;
    QString _scan_failed_welcome_text;
    // The scan could not open the link: what failed, and what to do.
    void _set_scan_link_failed_welcome_text(const QString &sentence);
    // The scan found that the open link had ended: the lost link's words,
    // as every line of the window gives them, with what comes next.
    void _set_scan_link_lost_welcome_text();
    QLabel *welcome_page = nullptr;
    // Paints the welcome page's words from the window's state now, where
    // they say what comes next for the link (the engineer's Reconnect, the
    // automatic one, a reconnect running): painted again whenever that
    // changes. Empty for a page whose words are fixed.
    std::function<QString()> _welcome_words;
    void _show_welcome_words(std::function<QString()> words);
    void _show_fixed_welcome_text(const QString &text);
    // Hidden holders of state, never shown: the unit id and the current module.
    std::unique_ptr<QSpinBox> device_id_spin;
    std::unique_ptr<QListWidget> device_list;
    UserPrefs _last_conn_prefs;
    UiCallback _after_connect_action;
    bool _did_set_initial_focus = false;

    // --- request counting ---
    void _reset_comm_counters();
    QString _comm_counter_text() const;
    int _get_comm_counter_generation() const;
    double _get_modbus_min_gap_s() const;
    void _set_modbus_min_gap_from_params(const UserPrefs &params, int default_ms = 20);
    ModbusClientPtr _wrap_client_for_counting(const ModbusClientPtr &client);
    void _on_comm_attempt(int gen);
    void _on_comm_success(int gen);
    // Every answer of the link's, a refusal as well as a success (any thread).
    void _on_comm_answer();
    // Every request of the link that went unanswered in its time (any
    // thread, as it is judged): `passed_over` where its step goes on past
    // the silence by decision (see PassedOverSilence).
    void _on_comm_silence(const std::weak_ptr<const WireLedger> &ledger, quint64 wire_seq, bool passed_over);
    // At a silence the line stops saying the link is good: it waits for the
    // next answer (or the loss that a panel's count declares).
    void _show_silence_on_line();
    int tx_count() const;
    int rx_count() const;

    // --- banner and welcome page ---
    void _show_comm_banner(const QString &title, const QString &details = QString(), const QString &level = QString());
    void _clear_comm_banner();
    // The link line of a link that failed (with Reconnect), where no panel
    // noticed the loss first: the window's words for its state.
    void _show_link_failed_banner();
    void _set_default_welcome_text();
    void _set_scan_failed_welcome_text();
    // A scan that waited for a reconnect did not run: why.
    // `module`: the module chosen by hand that waited, where it was no scan.
    void _set_scan_not_run_welcome_text(const QString &why, const QString &module = QString());

    // --- keyboard focus ---
    void _focus_module_controls();
    bool _is_valid_module_index(const QVariant &idx) const;
    void _focus_first_control_in_panel(QWidget *panel);

    // --- link supervision and panel hosting entry points ---
    void quick_connect_and_scan();
    void quick_connect_and_open_test_station();
    void _on_refresh_clicked();
    void _on_refresh_shortcut();
    void scan_modules();
    void on_manual_module_selected(int index);
    // The steps of a Scan and of a module chosen by hand after the first
    // (which paints the take's look): each runs on the window thread once
    // what it waited for has come, and looks at the take's generation
    // first.
    void _scan_after_judging(quint64 generation, QPointer<HostPanel> shown_before, bool loss_made);
    void _scan_identified(quint64 generation, QPointer<HostPanel> shown_before, int unit_id,
                          const std::optional<QByteArray> &block, const ModbusResult &failed);
    // The scan found no module (or no link): the label says `notice`.
    void _scan_failed(const QString &notice);
    void _choice_after_judging(const std::shared_ptr<ChoiceTake> &take);
    // True where a reconnect runs: the choice then waits for it (see
    // _wait_for_reconnect_to_choose) and its take ends.
    bool _choice_meets_reconnect(const std::shared_ptr<ChoiceTake> &take);
    // Whether the choice's next step may run: not superseded, the link up,
    // no reconnect begun meanwhile (each of which ends it here).
    bool _choice_goes_on(const std::shared_ptr<ChoiceTake> &take);
    void _choice_attach(const std::shared_ptr<ChoiceTake> &take, const std::optional<QByteArray> &block,
                        const ModbusResult &failed);
    // The choice's identification, held back behind a lone silence of the
    // take, asked once the window has painted what came of it.
    void _choice_late_identification(quint64 generation, int unit_id, const QString &name);
    void on_device_selected(QListWidgetItem *current, QListWidgetItem *previous);
    void show_about_dialog();
    void _on_launch_slave_sim();
    void _on_launch_field_monitor();
    void _on_refresh_guard_timeout();
    void _on_auto_refresh_timeout();
    // Ends every panel's worker thread. `wait_ms` 0 (every path but the
    // program's close) never holds the window: a thread still inside a bus
    // call ends and deletes itself once its request is over.
    void _shutdown_all_panels_fast(int wait_ms = 0);
    // How long the program's close waits for a worker inside a bus call.
    static constexpr int kCloseWorkerWaitMs = 1500;

    // --- panel hosting: identification, panel cache, activation, tools ---
    std::optional<qint64> _slave_sim_proc;
    std::optional<qint64> _field_monitor_proc;
    // Makes the panel of a registry entry (the entry's own factory unless a
    // test puts its panels here). Returns null when the entry has no panel.
    std::function<HostPanel *(const ModuleRegistryEntry &, QWidget *)> panel_factory;
    // The identification block's read, on a thread of the link: `then`
    // gets the block (none where the read failed, `failed` saying how) on
    // the window thread. The read is asked as the calling thread's
    // requests are (AskedRequest) and only where `still_wanted` (asked with
    // the link's turn held) and the calling thread's conditions want it;
    // its silence is judged before anything waiting behind it goes out:
    // where it is the second in a row on the wire, the door closes at it.
    // `then` looks at _choice_generation itself.
    using DeviceInfoOutcome = std::function<void(const std::optional<QByteArray> &block, const ModbusResult &failed)>;
    void _read_device_info_block(int unit_id, DeviceInfoOutcome then, std::function<bool()> still_wanted = {});
    DeviceInfoFields _parse_device_info_fields(const std::optional<QByteArray> &block) const;
    void _show_timeout_box(const QString &title = QString());
    int _current_unit_for_config() const;
    // Every panel lets go of the link but `never_attached` (one made just
    // now, which never had it).
    void _detach_all_panels(HostPanel *never_attached = nullptr);
    void _shutdown_panel_thread_fast(HostPanel *panel, int wait_ms = 0);
    // The identification read for the device line (off the window thread,
    // see _read_device_info_block, `still_wanted` with it); `then` runs on
    // the window thread once its outcome is on the line, or at once where
    // nothing is read.
    void _update_device_info_for_selection(int unit_id, const QString &module_name,
                                           std::function<bool()> still_wanted = {},
                                           std::function<void()> then = {});
    // The identification's outcome on the device line, where the take of
    // `generation` is still the newest word.
    void _show_identification(quint64 generation, int unit_id, const QString &module_name,
                              const std::optional<QByteArray> &block, const ModbusResult &failed);
    void _set_no_identification_answer(int unit_id, const QString &module_name);
    // The device line names the link alone (or keeps its loss): no module's.
    void _show_link_alone_line();
    // The module's device line `text` while the window counts the link lost:
    // kept for the loss's end, the loss's own line shown meanwhile. False
    // (nothing done) where the link is not counted lost.
    bool _keep_device_line_for_loss(const QString &text);
    HostPanel *_get_or_create_panel(const ModuleRegistryEntry &entry);
    int _poll_ms_from_prefs() const;
    QString _display_text(const QString &display_name, int unit_id) const;
    // The device line of a module: the link's description, then the module.
    QString _module_line(const QString &display_text) const;
    void _set_device_list_item(const QString &text, const QString &key);
    void _launch_tool(const QString &tool_switch, const QString &title, std::optional<qint64> &proc,
                      QPushButton *button, const QString &failure_title);

    // --- link supervision ---
    // Connect: the dialog, quick connect, the background worker and its completion.
    void _connect_with_params(const ConnectionParams &params);
    void _finish_connect(const ConnectionParams &params, const ConnectResult &result);
    void _quick_connect_with_followup(UiCallback after_connect_action, const QString &status_message);
    void _open_test_station_panel();
    void _open_module_by_key(const QString &module_key);
    void _force_disconnected_ui_state();
    // Active panel supervision.
    void _set_active_panel(HostPanel *panel, int unit_id, int poll_ms, const QString &module_name);
    void _hook_panel_comm_lost(HostPanel *panel);
    // `sender`: the panel whose signal is served; null when called directly.
    void _on_panel_comm_lost(const QString &msg = QString(), HostPanel *sender = nullptr);
    void _on_panel_comm_ok(HostPanel *sender = nullptr);
    void _put_panel_back_offline(HostPanel *panel);
    void _on_panel_read_refused(const QString &message, CommFailureKind kind, const QString &read,
                                HostPanel *sender);
    // The refused read the note names answered again (or a newer answer
    // to it stands for it): the note goes.
    void _on_panel_read_refusal_ended(const QString &message, HostPanel *sender);
    // The attachment ended or starts anew: the panel names its refusals anew.
    // Forgets what the module refused; a line that named it is painted again
    // without it at once, since a window without a panel makes no read that
    // would repaint it.
    void _forget_comm_notes();
    // No panel is active any more; its refusals go with it.
    void _clear_active_panel_record();
    QString _comm_note_details() const;
    // "Communication OK", with the refused read where there is one (at
    // warning level then).
    void _show_link_good_banner();
    // The link's newest request as the latest choice or Scan began: the
    // line calls the link good for that take only once a request after it
    // was answered (an answer of the panel let go of says nothing of it).
    std::weak_ptr<const WireLedger> _take_ledger;
    quint64 _take_floor = 0;
    bool _take_awaits_answer() const;
    // A choice or a Scan begins: a link-good line of the panel let go of
    // goes, and none comes back before the take's first answer.
    void _begin_take_line();
    // The link-good line the take's start cleared comes back at the take's
    // first answer the window itself heard.
    bool _take_cleared_line = false;
    void _take_heard_answer();
    void _mark_comm_ok();
    void _stop_panel_polling(HostPanel *panel);
    // `why`: what a dialog of the panel still waiting for a write's answer
    // tells of it (the host's refresh, or a panel that could not attach).
    void _soft_detach_panel_keep_ui(HostPanel *panel, AttachmentEnd why = AttachmentEnd::LinkRefreshed);
    void _resume_active_panel_polling();
    // Refresh and reconnect.
    void _start_auto_refresh(int delay_ms);
    void _do_refresh_reconnect();
    // How long a refresh may take before the guard abandons it: never less
    // than the work it guards (close, settle, connect, every ping).
    int _refresh_guard_interval_ms() const;
    void _finish_refresh(int refresh_gen, const RefreshResult &result, double timeout_s, int unit_id);
    void _keep_panel_after_refresh_failure(int unit_id, const QString &reason);
    // The reconnect a scan waits for has ended: with the link back (`why_not`
    // empty) the scan runs now, else the window says why it did not.
    // `pending_connect`: a connect follows the reconnect; the scan follows
    // that connect instead.
    void _end_scan_wait(const QString &why_not, bool pending_connect = false);
    // Marks a running refresh as to stop; `release_client`: the window lets go
    // of the client, so the worker closes whatever it re-opens.
    void _cancel_running_refresh(bool release_client);
    // Background link work whose workers have not reported back yet:
    // refreshes and the kept refusal's probe.
    std::vector<std::shared_ptr<RefreshJob>> _refresh_jobs;
    std::shared_ptr<LinkBridge> _link_bridge;     // how background workers reach this window

    // Emitted from any thread with work for the GUI thread.
Q_SIGNALS:
    void _ui_invoke(orlune::UiCallback fn);
    // A Scan or a module choice did its last step, or was ended.
    void take_ended();

public Q_SLOTS:
    void _run_ui_callback(orlune::UiCallback fn);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void _build_header_banner_and_connection(QVBoxLayout *&left_panel_layout, QString &label_style);
    void _build_module_section(QVBoxLayout *left_panel_layout, const QString &label_style, const UserPrefs &prefs);

public:
    // Declared last, so it goes first: ends the link's background work while
    // the members it may still touch are alive.
    struct LinkWorkerFence {
        std::function<void()> on_destroy;
        ~LinkWorkerFence()
        {
            if (on_destroy)
                on_destroy();
        }
    } _link_fence;
};

} // namespace orlune

Q_DECLARE_METATYPE(orlune::UiCallback)
