#pragma once
// The one interface through which the main window hosts a module panel.
// Every registry panel implements it; the host never probes a panel for
// members by name.

#include "modbus/comm_failure.h"
#include "modbus/modbus_client.h"
#include "modbus/wire_ledger.h"
#include "panels/common/link_words.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QThread;

namespace orlune {

class HostServices;

// Why a panel's attachment to a link ended, as a dialog still waiting for a
// write's answer tells the engineer (the answer will not reach it).
enum class AttachmentEnd {
    Detached,       // the panel let go of the link (detach, disconnect, a scan)
    LinkRefreshed,  // the host's refresh (Refresh, F5, the automatic one) re-opens the link
    NewSession,     // another link or unit id taken, or a stuck worker replaced
};

class HostPanel : public QWidget {
    Q_OBJECT
public:
    explicit HostPanel(QWidget *parent = nullptr) : QWidget(parent)
    {
        // Every failure the panel reports is newer than any answer before
        // it; a poll the module turned down, or answered with what cannot be
        // used, is an answer all the same: the link is there, only that
        // read does not give its values.
        connect(this, &HostPanel::comm_lost, this, [this] {
            // The host hears of this failure itself.
            _outage_untold = false;
            _data_shown_in_outage = false;
            _loss_counted = _declaring_counted_loss;
            // Offline for the poll's own refusal, a write turned down on top
            // of it changes nothing: the poll's answer is what holds the
            // panel, and the window's words and its reconnect follow that.
            if (_outage_refused && _outage_request == FailedRequest::Poll && failed_request() == FailedRequest::Write &&
                module_answered(comm_failure_kind()))
                return;
            _outage_kind = comm_failure_kind();
            _outage_request = failed_request();
            if (module_answered(_outage_kind)) {
                _outage_refused = true;
                _answered_since_failure = true;
                return;
            }
            _outage_refused = false;
            _answered_since_failure = false;
        });
        connect(this, &HostPanel::comm_ok, this, [this] { heard_link(); });
        // A loss declared starts the count of silences afresh.
        connect(this, &HostPanel::comm_lost, this, [this] {
            _restart_count();
            _note_loss();
        });
    }
    ~HostPanel() override = default;

    // Borrow the host's client until detach_client(); mode is the connection
    // mode value (never its display label).
    virtual void attach_client(ModbusClientPtr client, int unit_id, const QString &mode, int poll_ms) = 0;
    // Re-attach after a reconnect. Arguments left empty keep the panel's
    // current ones. True only when a live worker with a live client will poll.
    virtual bool refresh(ModbusClientPtr client = nullptr, std::optional<int> unit_id = std::nullopt,
                         std::optional<QString> mode = std::nullopt, std::optional<int> poll_ms = std::nullopt) = 0;
    virtual void detach_client() = 0;

    // Polling control used by link supervision.
    virtual void stop_polling() = 0;
    virtual void resume_polling() = 0;
    // Stop every timer the panel owns (poll, status, dialogs' read-back ticks).
    virtual void stop_all_timers() = 0;
    // Stop the worker and its thread, waiting at most wait_ms. A thread still
    // inside a bus call is left to finish and delete itself; the next attach
    // builds a new worker. Returns true when the thread had stopped in time.
    virtual bool fast_shutdown(int wait_ms) = 0;

    // Link-down flag: raised before comm_lost is emitted, lowered on recovery.
    virtual bool comm_down() const { return false; }
    // Read while comm_lost is served: what that report tells of the link (a
    // silence, the module refusing the poll's read, its answer to it not
    // valid, the link ended). A refusal or an invalid answer is the
    // module's answer: the link works, the panel is offline all the same.
    // A report the panel's own count of its requests makes is a silence.
    virtual CommFailureKind comm_failure_kind() const { return CommFailureKind::Silence; }
    // Read with it: which request that report answers (the poll's, or a
    // write's). A report the panel's own count makes is the poll's.
    virtual FailedRequest failed_request() const { return FailedRequest::Poll; }
    // True while the panel's poll timer runs.
    virtual bool is_polling() const { return false; }
    // Soft detach: drop the borrowed client, keep the widgets; the next
    // refresh() or attach_client() hands it a client again.
    virtual void forget_client() {}
    // The host ends the panel's attachment and says why, before it stops or
    // soft-detaches the panel: write answers still owed are gone, and the
    // dialogs that wait for one say so in those words.
    virtual void end_attachment(AttachmentEnd why) { Q_UNUSED(why); }
    // True while the panel holds a live client and a worker whose thread
    // runs: resume_polling() then brings its polls back without reading its
    // configuration again.
    virtual bool holds_live_worker() const { return false; }
    // The panel's worker sends no further read, also one already waiting
    // for the link's turn, until the panel is attached again; nothing else
    // changes (no dialog closes, no box opens), so the host may call it
    // while it holds the link's turn. The detach follows.
    virtual void stop_worker_requests() {}
    // Writes the engineer pressed on the panel that its worker has not
    // ended yet (queued or under way, see PanelWorkerBase::post_click). The
    // host lets them end before it takes the link from the panel (a scan,
    // another module chosen), so the module never keeps half of one.
    virtual int pressed_writes_pending() const;

    // ---- the link, as the module's last answer shows it (GUI thread)
    //
    // The one place where the panel and its dialogs learn whether the link
    // is lost, so none of them decides from a state older than the module's
    // last answer. It hears every outcome the panel's link carries: the
    // polls (a failure the panel reports, comm_lost; the end of an outage,
    // comm_ok), the host's reconnect (its probe answered before it hands the
    // panel the link again), the dialogs' requests and their ticks. Lost:
    // the panel is offline (comm_down) and the module has not answered any
    // request since the last failure the panel reported. A panel whose
    // module answers but refuses one poll is not lost.
    bool link_lost() const { return comm_down() && !_answered_since_failure; }
    // Moves on whenever the link comes to count as lost (link_lost()) and
    // again when it no longer does: what a dialog learnt of the link before
    // (a single time-out it may forgive, whose count a loss and its end
    // have started afresh) no longer holds once the number differs.
    quint64 loss_serial() const { return _loss_serial; }
    // ---- what each request of the panel's own tells of the link
    //
    // Every request the panel's dialogs, ticks and buttons send on the GUI
    // thread passes through here (the polls, and the worker's reads that
    // report like polls, keep their own rules; so does the host's reconnect,
    // whose probe answered is heard through refresh()):
    // - an answer (values, a refusal, a short reply) resets the count of
    //   silences and ends a loss, as a poll's answer would;
    // - a time-out counts, and the second in a row declares the panel's loss
    //   (comm_lost, the host's banner, its automatic reconnect); once lost,
    //   a time-out changes nothing: only an answer ends a loss;
    // - a request that met no link is the loss at once.
    // A request refused before it was sent (InvalidRequest) tells nothing.
    //
    // The count follows the order in which the requests ended on the wire,
    // whichever thread hears of them first (see WireLedger): a report of
    // the worker's that waited in the queue while the window thread was in
    // a request of its own takes its place before that request. An outcome
    // that carries its number (ModbusResult::wire_seq) is judged at that
    // place; one told without it is the worker's, heard in its own order,
    // and never counts a silence the wire has since answered.
    void request_heard(const ModbusResult &result);
    void request_answered();
    // An answer to a read whose answers the module's rules do not let end an
    // outage its polls reported (the end of one is then the status poll's):
    // it counts as an answer, and ends only a loss the panel's count of its
    // requests declared.
    void request_answered_keeping_poll_outage();
    // What a write heard whose dialog has closed: it counts as every other
    // request of the panel's, and an outage the polls reported stays theirs
    // to end.
    void closed_dialog_write_heard(bool answered, const QString &why)
    {
        if (answered)
            request_answered_keeping_poll_outage();
        else
            request_unanswered(why);
    }
    // `why`: the failure's text, for the loss it may declare; `wire_seq`:
    // the request's number on the wire where it is known.
    void request_unanswered(const QString &why, quint64 wire_seq = 0);
    // Time-outs heard in a row since the last answer or loss.
    int silences() const { return _silences; }
    // The silences in a row on the wire that declare the loss.
    static constexpr int SILENCES_TO_LOSS = 2;
    // The panel's link carries them now, counted from where the count last
    // started afresh, whether or not the word of each has reached the panel
    // (a worker's comes once the worker's step has ended): the count stands
    // at the loss, and nothing more is to go out unasked.
    bool wire_holds_loss() const;

    // ---- the link's state, and the words for it
    //
    // From what the panel and its host know: no link, a reconnect under
    // way (the link counts as lost until its probe is answered), a take of
    // the host's that leaves the panel without a link for now, a lost
    // link, a module that answers but refuses the poll or answers it with
    // what cannot be used, one that turned down a write or answered it with
    // what cannot be used (where the module's rules take the panel offline
    // at that), a panel let go of for another choice while the host keeps
    // the link (the host shows another page), or good.
    LinkState link_state() const;
    // True where a request would go out over no link or a lost one, while
    // the host re-opens the link, or while a take of the host's leaves the
    // panel without one: a Write then sends nothing.
    bool link_refuses_requests() const;
    // A Scan or a module choice of the host's is under way and the panel
    // holds no link meanwhile (LinkState::Taking): a press that would open
    // a dialog or send does nothing, and no box comes up inside the take.
    // Once the take has handed the panel its link, or ended, presses work
    // as ever.
    bool taking_link_now() const;
    // The words for the state now, as a line tells it that follows the
    // state (nothing was pressed, so nothing is said to be held back):
    // `where` is the widget the words are shown in or over (a dialog that
    // blocks the main window changes where the engineer finds its buttons);
    // `read_here`: the dialog's Read still goes out while the link is lost.
    // `beside_write`: they stand beside a write's outcome (LinkWordsContext).
    LinkWords link_words(const QWidget *where = nullptr, bool read_here = false, bool beside_write = false) const;
    // The words for `state`; `state_line` as in LinkWordsContext (false:
    // the words answer a press).
    LinkWords link_words_for(LinkState state, const QWidget *where = nullptr, bool read_here = false,
                             bool state_line = false, bool beside_write = false) const;
    // The words for a request the link kept from going out, or that failed
    // with no answer: those of the state now, and of a lost link where the
    // panel still counts it good.
    LinkWords refusal_words(const QWidget *where = nullptr, bool read_here = false) const;

    // The older names of the same step, for a dialog that keeps no
    // ReadFields.
    void dialog_answered() { request_answered(); }
    void dialog_found_no_link(const QString &why)
    {
        _answered_since_failure = false;
        if (!comm_down())
            declare_counted_loss(why);
        _note_loss();
    }
    void dialog_heard(bool answered, const QString &why)
    {
        if (answered)
            request_answered();
        else
            request_unanswered(why);
    }
    // The panel counts its link as back (its worker's recovery marked it
    // connected again) while the host has not heard so: the window still
    // shows the link lost and the polls rest. The next answer the panel
    // shows or a dialog hears tells the host (comm_ok).
    bool outage_untold() const { return _outage_untold; }
    // The panel showed data of the module while its outage is marked, data
    // no dialog took as an answer (a latched-state read, say): a recovery
    // the worker reports after it brings nothing more, so it tells the host
    // at once.
    void module_data_shown()
    {
        if (comm_down())
            _data_shown_in_outage = true;
    }
    // Whether the panel holds a client whose link is open: a request that
    // failed while it is went unanswered (a time-out); one that failed with
    // the link closed met no link.
    virtual bool link_open() const { return false; }
    // Whether the panel holds a client at all (its link may be closed).
    virtual bool holds_client() const { return false; }
    // The order of the requests on the panel's link (null: not known, each
    // outcome then counts in the order it is heard).
    virtual std::shared_ptr<const WireLedger> link_ledger() const { return nullptr; }

    virtual QThread *worker_thread() const { return nullptr; }
    virtual QObject *worker() const { return nullptr; }

    // Registry identity, set by the host when it creates the panel.
    QString module_key() const { return _module_key; }
    void set_module_key(const QString &key) { _module_key = key; }
    virtual int module_uid() const { return -1; }

    // What the panel's dialogs may ask of the host (client, disconnect,
    // connection setup, simulator). Set by the host when it creates the
    // panel; may stay null (a panel shown outside a main window).
    HostServices *host_services() const { return _host_services; }
    void set_host_services(HostServices *services) { _host_services = services; }

    // Which module the panel's values stand for: a new number whenever an
    // attachment may reach another module (another link or unit id, an end
    // the host gives a reason other than its own refresh). The host's
    // refresh of the same link and unit keeps the number. What a dialog read
    // or the user typed under one number is no value for the next.
    quint64 module_epoch() const { return _module_epoch; }

    // The host's view of its link (link_view()) changed: a reconnect began
    // or ended, the link was taken or let go. Lines that give the words of
    // the link's state read them anew.
    void host_link_view_changed() { Q_EMIT link_view_changed(); }
    // The host heard the module answer on the panel's link (a request of
    // its own, its identification read, say). A panel whose take still
    // waits for an answer (see TakeDoubt) shows what its take owes once the
    // link's ledger holds an answer newer than the take.
    virtual void host_heard_answer() {}

    // ---- whether a take of the link may look good at once
    //
    // Taking the link (an attach) is no answer of the module's. Where the
    // link's door is closed, or the host counts the link lost or re-opens
    // it, a loss stands (Lost); where no loss is counted but the newest
    // request on the link went unanswered, the take waits for the module's
    // word (Waiting). Either way the panel shows no online look and no live
    // value, and tells the host nothing good, until a request of the link
    // numbered after the take is answered (a refusal or an answer that
    // cannot be used is an answer too).
    enum class TakeDoubt { None, Waiting, Lost };
    struct Take {
        TakeDoubt doubt = TakeDoubt::None;
        // The link's ledger at the take and its newest number then; an
        // answer after that number ends the doubt. Held weakly: a link let
        // go of is no continuation of the take.
        std::weak_ptr<const WireLedger> ledger;
        quint64 floor = 0;
        bool in_doubt() const { return doubt != TakeDoubt::None; }
    };
    // The take of `client` now, from its door and ledger and the host's
    // view of its link.
    Take judge_take(const ModbusClient *client) const;
    // Whether `take`'s link answered a request after the take. Without a
    // ledger nothing tells, and `heard_one` (the caller heard an answer) is
    // the word.
    static bool take_answered(const Take &take, bool heard_one = false);

    // The host connects comm_lost/comm_ok once per panel.
    bool comm_lost_hooked() const { return _comm_lost_hooked; }
    void set_comm_lost_hooked(bool hooked) { _comm_lost_hooked = hooked; }

Q_SIGNALS:
    void comm_lost(const QString &message);
    void comm_ok();
    // The module answered but refused a block the panel asked for on request
    // (its settings, offsets, latched states...): the link is good, the
    // block is unknown. Sent once per block and text for each attach or
    // refresh. `kind`: what the module answered (a refusal, or an answer
    // that cannot be used); `read`: which read it answered, named as the
    // message names it, the same for each of that read's outcomes.
    void read_refused(const QString &message, orlune::CommFailureKind kind, const QString &read);
    // A refusal sent with read_refused has ended (`message`: its very
    // text): the block answered in full again, or a newer answer to the
    // same read (a short one after an exception reply, say) stands for it.
    // Should the block be refused again, read_refused names it again.
    void read_refusal_ended(const QString &message);
    // The panel's attachment to its link ended (a detach, the host's
    // refresh, a worker replaced): no answer to a request sent before can
    // reach the panel any more.
    void attachment_closed();
    // module_epoch() has moved on: values shown for the earlier module are
    // no longer the module's.
    void module_changed();
    // The panel took the module of the current module_epoch(): sent once
    // per number, at the attach that first holds it (the attach may still
    // be under way: a reader waits for the event loop). A dialog that reads
    // after a change of module reads here, so a scan (let go, then taken)
    // reads once.
    void module_taken();
    // See host_link_view_changed().
    void link_view_changed();

protected:
    // How a dialog's failure to reach the module reaches the panel's outage
    // handling (as a poll's comm_error would).
    virtual void report_link_failure(const QString &why) { Q_UNUSED(why); }
    // The loss the panel's own count of its requests finds, told as
    // report_link_failure tells it.
    void declare_counted_loss(const QString &why)
    {
        _declaring_counted_loss = true;
        report_link_failure(why);
        _declaring_counted_loss = false;
    }
    // Whether report_link_failure runs for the count's loss (not a link
    // that ended).
    bool declaring_counted_loss() const { return _declaring_counted_loss; }
    // How a dialog's answer ends the panel's outage (as a poll's answer
    // would); called only while the panel is offline for a silent or lost
    // link, or while the end of its outage is untold.
    virtual void end_outage_on_answer() {}
    // A time-out of one of the panel's own requests while the link is not
    // lost: counts it, and declares the loss at the second in a row on the
    // wire. `wire_seq`: the request's number, 0 where not known. A module
    // whose one count takes the polls' errors too counts here.
    virtual void count_silence(const QString &why, quint64 wire_seq);
    // An answer to one of the panel's own requests: the run of silences is
    // what the wire holds after the newest request (an answer heard late
    // does not undo a silence that came after it).
    virtual void count_answer();
    // The module answered on the panel's link (the host's probe before it
    // hands the link again, the end of an outage).
    void heard_link()
    {
        _restart_count();
        _answered_since_failure = true;
        _outage_refused = false;
        _outage_untold = false;
        _data_shown_in_outage = false;
        _note_loss();
    }
    // The module answered and the panel took its outage as over without
    // telling the host (see outage_untold()).
    void outage_ended_untold()
    {
        heard_link();
        _outage_untold = true;
        ++_untold_episode;
    }
    // Moves on at every such end, so a late word about an earlier one is
    // told apart.
    quint64 untold_episode() const { return _untold_episode; }
    // The host needs no telling: it hands the panel a link or takes it.
    void outage_told()
    {
        _outage_untold = false;
        _data_shown_in_outage = false;
    }
    bool data_shown_in_outage() const { return _data_shown_in_outage; }

    void begin_new_module()
    {
        ++_module_epoch;
        _module_awaited = true;
        Q_EMIT module_changed();
    }
    // No module is held since the number last moved: the next one taken
    // is the one it stands for, with no further move.
    bool module_awaited() const { return _module_awaited; }
    void module_held()
    {
        if (!_module_awaited)
            return;
        _module_awaited = false;
        Q_EMIT module_taken();
    }

private:
    // The host shows the panel (its page is the one on screen, or would be
    // with the window shown).
    bool _shown_by_host() const;
    // Another module's panel is on screen in this one's place.
    bool _other_panel_shown() const;
    // The count starts afresh (a loss declared, the link heard again):
    // silences on the wire before now no longer count.
    void _restart_count();
    // Silences in a row on the wire ending with the request `wire_seq`, or
    // at the newest request for an outcome told without its number.
    int _wire_run(quint64 wire_seq) const;
    // Where the count starts in `ledger`'s numbers.
    quint64 _floor_in(const WireLedger &ledger) const;
    // Moves the loss serial where link_lost() has changed since it last
    // looked: at every step that may declare or end a loss.
    void _note_loss()
    {
        const bool lost = link_lost();
        if (lost == _seen_lost)
            return;
        _seen_lost = lost;
        ++_loss_serial;
    }

    int _silences = 0;
    // Where the count last started afresh, in the numbers of `_floor_of`.
    quint64 _count_floor = 0;
    // Held weakly: a link let go of frees its ledger, and a new one at the
    // same address is no continuation of it.
    std::weak_ptr<const WireLedger> _floor_of;
    bool _answered_since_failure = true;
    // The panel's outage is the module's answer to the poll's read: a
    // refusal or an invalid answer (_outage_kind tells which).
    bool _outage_refused = false;
    // What the latest failure the panel reported told of the link.
    CommFailureKind _outage_kind = CommFailureKind::Silence;
    // Which request that failure answered.
    FailedRequest _outage_request = FailedRequest::Poll;
    bool _outage_untold = false;
    bool _data_shown_in_outage = false;
    // The last loss the panel reported is its count's (its own requests
    // unanswered or meeting no link), not a poll's.
    bool _loss_counted = false;
    bool _declaring_counted_loss = false;
    quint64 _untold_episode = 0;
    quint64 _loss_serial = 0;
    // link_lost() as the serial last saw it.
    bool _seen_lost = false;
    quint64 _module_epoch = 0;
    bool _module_awaited = true;
    QString _module_key;
    bool _comm_lost_hooked = false;
    HostServices *_host_services = nullptr;
};

// What a panel's dialogs may ask of the host, so no dialog walks up to the
// main window's concrete class.
class HostServices {
public:
    virtual ~HostServices() = default;
    virtual ModbusClientPtr client() const = 0;
    virtual int unit_id() const = 0;
    virtual void disconnect_client() = 0;
    virtual void open_connection_setup() = 0;
    virtual void launch_slave_simulator() = 0;
    // Tell the engineer about a failed request in the host's banner; a host
    // without one ignores it.
    virtual void show_comm_banner(const QString &title, const QString &details, const QString &level)
    {
        Q_UNUSED(title);
        Q_UNUSED(details);
        Q_UNUSED(level);
    }
    // What the host knows of its link, for the state a panel's words give.
    struct LinkView {
        bool holds_link = true;      // connected, with a client
        bool reopening = false;      // a reconnect is under way, its probe not answered yet
        bool auto_reconnect = false; // the automatic reconnect follows the loss: it is armed, or runs
        bool counts_lost = false;    // the host counts the link lost: no answer has ended its loss yet
        bool taking = false;         // a Scan or a module choice is under way: a panel let go of may be taken again
    };
    virtual LinkView link_view() const { return {}; }
};

} // namespace orlune
