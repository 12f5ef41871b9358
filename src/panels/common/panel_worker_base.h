#pragma once
// The shared shape of every panel's worker: it receives the borrowed client
// and unit id from its panel, runs one poll step per request in its own
// thread, classifies bus results into comm_error / comm_recovered, and offers
// range-checked writes whose results are told apart by operation.
//
// Threading: the worker lives in its own QThread. The panel reaches it only
// through queued calls (configure, poll) and clicks (post_click); results go
// back only as signals.
// request_stop() and session() are safe from any thread.

#include "modbus/comm_failure.h"
#include "modbus/link_door.h"
#include "modbus/modbus_client.h"

#include <QHash>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QString>
#include <QVector>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace orlune {

// Register values are checked before they are written: a value that does not
// fit the register is refused, never truncated.
std::optional<quint16> register_u16(qint64 value);
std::optional<quint16> register_i16(qint64 value);  // two's complement of -32768..32767
// Finite values only, rounded to the nearest integer, then as register_u16.
std::optional<quint16> register_u16(double value);
std::optional<quint16> register_i16(double value);
// High word first.
std::optional<QPair<quint16, quint16>> register_pair_u32(qint64 value);

// Clears a flag the panel set when it sent a request (claim_in_flight) as
// the worker's step for it ends, on every way out, so the panel may send
// the next one. A null flag is left alone.
struct InFlightRelease {
    std::shared_ptr<std::atomic_bool> flag;
    explicit InFlightRelease(std::shared_ptr<std::atomic_bool> f) : flag(std::move(f)) {}
    ~InFlightRelease()
    {
        if (flag)
            flag->store(false);
    }
    InFlightRelease(const InFlightRelease &) = delete;
    InFlightRelease &operator=(const InFlightRelease &) = delete;
};

// A reset pulse: a reset coil on, a pause, off again. An on write that drew
// no answer that can be trusted (none in time, one that is not valid, or a
// link that ended after it went out) may have been taken, and a coil left
// on holds its counter at zero until it goes off, so the off write (the
// release) still goes out, also once the link counts as lost. A refusal
// took nothing and a link that ended before it went out carried nothing:
// neither is followed by a release, and the reset was not done. Every reset of a latch or a
// counter is this one pulse (PanelWorkerBase::pulse_reset_coil).
struct ResetPulse {
    // False when nothing went out (no usable bus): on then says why, and
    // the panel's count of its requests hears nothing of it.
    bool sent = true;
    ModbusResult on;
    // The release, where it went out.
    std::optional<ModbusResult> off;

    bool done() const { return on.is_ok() && off && off->is_ok(); }
    // The on write failed and nothing more went out: not reset.
    bool not_sent_on() const { return !on.is_ok() && !off; }
    // The release followed an on write the module may have taken.
    bool unconfirmed() const { return !on.is_ok() && off.has_value(); }
    // The on write went through, the release did not: the coil may still be set.
    bool release_failed() const { return on.is_ok() && off && !off->is_ok(); }
    // What the reset stands for with the panel's one count of its requests:
    // one request, heard as its last write heard (a release answered after
    // a silent on write is an answer, both silent are one silence).
    const ModbusResult &last() const { return off ? *off : on; }
};

namespace reset_pulse {
// Whether the on write's outcome is followed by the release.
bool release_follows(const ModbusResult &on);
// The words for a reset whose on write drew no trusted answer, with the
// outcome of its release `off`: "The module did not answer the reset
// command for <what> (coil <coil>), so it may have taken it. ...", then
// whether the counter may still be held at zero, then `look`, where the
// engineer sees whether it was reset. `counter` names what a coil left on
// holds ("the counter").
QString unconfirmed_text(const QString &what, int coil, const ModbusResult &on, const ModbusResult &off,
                         const QString &counter, const QString &look);
// The words for a reset that went out and was not done, the same for every
// reset: unconfirmed_text where the on write drew no trusted answer; after a
// good on write whose release failed, "<What> was reset, but switching coil
// <coil> off failed (<reason>). The coil may still be set; reset <counter>
// again." A pulse whose on write was refused or never sent: the one
// wording of a write's failure for "the reset command for <what> (coil
// <coil>)", then "<Counter> was not reset."; a done one gives nothing.
QString failure_text(const ResetPulse &pulse, const QString &what, int coil, const QString &counter,
                     const QString &look);
} // namespace reset_pulse

class RelayDelayBlock;
class HsoStatusPoll;
class PanelWorkerBase;

// What a click hands its worker: a read, or a write the module is to take
// (the window waits for those before it takes the link from the panel), or
// a setting of how the worker encodes what it reads and writes (a data
// type): it sends nothing, and no click posted after it goes before it, so
// a value pressed after a change of type is written in the new type.
enum class ClickKind { Read, Write, Setting };

// Runs `send`, which queues requests to `worker` (a panel's PanelWorkerBase,
// or null), so that the requests the worker makes in the slots it queued go
// out as asked for (a Read the engineer pressed), also once the panel's
// link counts as lost. The worker's slots run in the order they were
// queued, so only these are marked. Panel thread.
void send_asked(QObject *worker, const std::function<void()> &send);

class PanelWorkerBase : public QObject {
    Q_OBJECT
    // The relay-delay block shared by the output and relay modules runs its
    // requests with the worker's checked write helpers.
    friend class RelayDelayBlock;
    friend class DiLatchBlock;
    friend class HsoStatusPoll;

public:
    explicit PanelWorkerBase(QObject *parent = nullptr);
    ~PanelWorkerBase() override;

    // Session the worker was last configured for; results it emits belong to it.
    quint64 session() const { return _session.load(); }
    // Ask the worker to do no further bus work; any thread. The panel calls
    // it directly from the GUI thread when it detaches, so a step already
    // running ends after its current request (see stopped()) instead of
    // holding the link for the rest of the step; the next configure() with
    // a client clears it.
    void request_stop() { _stop.store(true); }
    // The host waits for the writes pressed on the panel before it takes
    // the link from it (a Scan, another module chosen): from now on the
    // worker sends what was pressed and nothing else, no step, pass or
    // click nobody pressed, until it is configured again. Any thread.
    void hold_unpressed_requests() { _unpressed_held.store(true); }
    // Test it between the requests of a multi-request step: when true the
    // step ends at once, emits nothing and leaves the link to whoever waits.
    bool stopped() const
    {
        return _stop.load() || (_unpressed_held.load() && !(_in_click && _click_pressed)) ||
               (_stop_owner && _stop_owner->stopped());
    }
    // A worker run as a part of another one (inside the owner's slots, on
    // the owner's thread) stops with it: a stop of the owner reaches the
    // part's multi-request steps too. The owner must outlive the part.
    void follow_stop_of(const PanelWorkerBase *owner) { _stop_owner = owner; }

    // Shared with the panel before the worker moves to its thread: the panel
    // sets it when it emits a poll, the worker clears it when the step ends.
    void set_in_flight_flag(std::shared_ptr<std::atomic_bool> flag) { _in_flight = std::move(flag); }

    // Worker thread (queued from the panel). A null client detaches the
    // worker. Clears the stop flag and the outage memory. Opens the link's
    // door only for a new attachment of the panel (another session, client
    // or unit id), and never for a worker run as a part of another one
    // (follow_stop_of): a re-configure of what it already serves leaves a
    // loss the door stands for as it is.
    void configure(ModbusClientPtr client, int unit_id, quint64 session);

    // The client the worker's requests go through: the one configure() was
    // handed, behind the worker's own yield point (see post_click).
    ModbusClientPtr client() const { return _client; }
    int unit_id() const { return _unit_id; }

    // ---- clicks
    //
    // A request the engineer pressed (a switch, a Read or a Write of a
    // dialog) that the panel hands its worker: it waits behind the request
    // on the wire and its gap, never behind the rest of the worker's step.
    // Every press of a panel reaches its worker this way (connect_click),
    // so none can be wired past it. The panel posts it from its own thread
    // with the session it is in. The worker takes a pressed one (a write,
    // or a read posted inside send_asked()) ahead of every read nobody
    // pressed: before the next read of the step, pass or unpressed click
    // under way (the yield point in front of each read of client()),
    // before the first read of a step or pass not begun yet (one a timer
    // queued, an attach's reads), and before the unpressed clicks that
    // wait in the queue (a timed read, an attach's read, a re-read), also
    // those posted before it. Idle, the worker takes each click from the
    // queued call its post makes. The window's turn keeps the one request
    // on the wire whole, so the click then has its own time-out. A pressed
    // click runs whole and the pressed ones in the order they were
    // pressed, the rest in the order they were posted; nothing goes
    // between a write and what reads it back, between a reset's on and
    // release, nor inside a group the module needs together (Together). A
    // click taken inside a step never starts a poll step of its own, and
    // the step goes on after it as it would have; one pressed in a session
    // the worker has not been configured for yet waits for that configure.
    // Posted inside send_asked(), a click is an asked request (it goes out
    // over a closed door). Any thread.
    void post_click(quint64 session, ClickKind kind, std::function<void()> job);
    // Writes posted with post_click that have not ended yet (queued or
    // under way). Any thread.
    int pressed_writes_pending() const { return _pressed_writes.load(); }
    // Requests the module needs together (a low and a high word, the two
    // blocks of one read, a mode read and the values it decides): while one
    // of these lives, no click is taken between the worker's requests; the
    // clicks wait for the group's end, then go ahead of what follows it.
    // Worker thread.
    class Together {
    public:
        // Counted where the clicks are taken: a part's requests go through
        // its owner's client, so a part's group holds the owner's clicks.
        explicit Together(PanelWorkerBase &worker) : _w(worker.click_owner()) { ++_w._together; }
        ~Together() { --_w._together; }
        Together(const Together &) = delete;
        Together &operator=(const Together &) = delete;

    private:
        PanelWorkerBase &_w;
    };
    // A record the module gives in more than one request (an alarm record
    // in blocks, the two delay blocks of one Read, a mode read and the
    // values it decides, a channel's high-speed settings, a calibration's
    // offsets and gains): one unit. While one lives, no click is taken
    // between its requests (Together) and no request of another thread
    // goes between them on the link (TurnHeldTogether): what it holds was
    // read at one moment. The clicks that wait go ahead of what follows.
    // A worker never holds a lock of its own around a request: whatever
    // must not be split is a Record, so a click is never taken where a
    // lock it needs is held. Worker thread.
    class Record {
    public:
        // Before it begins, after a request of its slot, the clicks that
        // wait go first where they may (between records).
        explicit Record(PanelWorkerBase &worker) : _together((worker.click_owner().yield_before_record(), worker)) {}
        Record(const Record &) = delete;
        Record &operator=(const Record &) = delete;

    private:
        Together _together;
        TurnHeldTogether _turn;
    };

    // ---- what a write makes stale
    //
    // Registers or coils a record holds: `count` from `address` of the
    // holding registers, or of the coils.
    struct Span {
        bool coils = false;
        int address = 0;
        int count = 1;
        bool meets(const Span &other) const
        {
            return coils == other.coils && address < other.address + other.count
                && other.address < address + count;
        }
    };
    // Where the worker's writes stand: a pass notes it before its first
    // request, and where a write of the worker's (a click taken between
    // its records) went into what it read since, that part was read before
    // the write and is read again before anything of it is shown, so what
    // shows after "written" was read after it. Worker thread.
    // A worker run as a part of another one (follow_stop_of) hears the
    // writes that went out through its owner's client too.
    static quint64 writes_mark() { return s_writes_seq.load(); }
    bool written_since(quint64 mark, const Span &span) const;
    bool written_since(quint64 mark, const QVector<Span> &spans) const;
    // Runs `read` (which tells whether it has something to show) again for
    // as long as a write into `spans` went out during it, while the worker
    // may go on polling: a pass overtaken by a write shows nothing it read
    // before that write. False where it ended with nothing to show.
    bool read_unwritten(const QVector<Span> &spans, const std::function<bool()> &read);

    // Which attachment the worker serves: raised by configure() whenever it
    // is handed no client (a detach) or another client or unit id than
    // before, and left alone by a configure() of the same module (a
    // refresh). What a worker learned of its module holds for one
    // attachment. Worker thread.
    quint64 attachment() const { return _attachment; }

    // ---- link-state rules of the module
    //
    // Each module sets its rules once, in its worker's constructor; the
    // panel base has the matching panel-side rules (PanelLinkRules in
    // panel_common.h). What the fields mean:
    //
    //  error_reply_is_comm_error  An answer that carries an error (a Modbus
    //      exception reply, a corrupt or foreign answer, a request refused
    //      before sending) counts as a failed read, like a time-out or a lost
    //      link: comm_error goes out and the outage starts. A module that
    //      refuses (another module type at this unit id) then shows offline
    //      instead of "online" with frozen values. When false, only a
    //      time-out or a link failure counts; the refused read just yields no
    //      data. Default true.
    //  report_every_failure  Every failed read emits comm_error, also while
    //      the outage is already known (the host counts the reports; the
    //      panel changes its looks once). When false, only the first failure
    //      of an outage is reported. Default false.
    //  writes_feed_link_state  A write that gets no answer (time-out, link
    //      failure) counts towards the outage, and a good write may end one;
    //      a write refused with an error answer never counts. When false, a
    //      write reports only through write_done. Default true.
    //  recovery_reads  Consecutive good reads needed before an outage counts
    //      as over (comm_recovered). Default 1.
    //  outage_survives_configure  configure() keeps an outage that is still
    //      open, so the first good read after a re-attach (refresh at the
    //      same unit id) ends it with comm_recovered and the panel shows its
    //      online look again. When false, configure() forgets it. Default
    //      false.
    //  recovered_before_poll_data  Inside a poll step, comm_recovered goes
    //      out where the step reports its success (check() of a good result
    //      reports it before the step emits its data). When false, it is held
    //      back until the step's data and timing_ready have gone out.
    //      Reads outside the poll (on request) always emit comm_recovered
    //      where report_comm_success() is called; use judge() and report
    //      success after the data to have it follow the data. Default false.
    //
    // configure() clears the outage memory (an attach starts afresh) unless
    // outage_survives_configure.
    struct LinkRules {
        bool error_reply_is_comm_error = true;
        bool report_every_failure = false;
        bool writes_feed_link_state = true;
        int recovery_reads = 1;
        bool recovered_before_poll_data = false;
        bool outage_survives_configure = false;
    };
    void set_link_rules(const LinkRules &rules);
    const LinkRules &link_rules() const { return _rules; }
    // Single-field setters of the rules above.
    void set_recovery_reads(int reads) { _rules.recovery_reads = reads < 1 ? 1 : reads; }
    void set_report_every_failure(bool every) { _rules.report_every_failure = every; }
    void set_writes_feed_link_state(bool feed) { _rules.writes_feed_link_state = feed; }
    void set_error_reply_is_comm_error(bool counts) { _rules.error_reply_is_comm_error = counts; }
    void set_recovered_before_poll_data(bool before) { _rules.recovered_before_poll_data = before; }
    void set_keep_outage_on_configure(bool keep) { _rules.outage_survives_configure = keep; }
    // The poll cycle goes on with the step that is due after a configure()
    // (a re-attach or refresh) instead of starting again from its first step.
    void set_keep_cycle_on_configure(bool keep) { _keep_cycle_on_configure = keep; }
    // The worker's own outage (its polls'), or a loss the panel's count of
    // its requests declared: a queued read or write that waits for the link
    // to be up rests in either. Whatever else is queued meets the loss at
    // the link's door (see loss_stands()).
    bool in_outage() const { return _comm_lost || _panel_loss.load(); }
    // A poll of the panel's timer rests in an outage (the owner's too, for
    // a worker run as a part of another one) and also where the wire
    // already holds the silences that declare the loss.
    bool polls_rest() const { return _comm_lost || (_stop_owner && _stop_owner->polls_rest()) || loss_stands(); }
    // Set from the panel's thread when its count declares the loss, and by
    // the worker itself the moment it reports a poll's failure (the
    // outage); cleared when the panel's outage ends or at the next
    // configure: at once, so a request already queued behind the one that
    // declared it sees it when its turn comes.
    void set_panel_loss(bool lost) { _panel_loss.store(lost); }
    // The panel's count of its requests stands at the loss: it declared it
    // (set_panel_loss), the worker reported its poll's failure, or the wire already holds the silences in a row
    // that declare it (see set_wire_loss_silences) while the word of the
    // last one is still on its way to the panel. A worker run as a part of
    // another one stands where its owner does. Worker thread.
    //
    // Every request the worker makes through the client its panel hands it
    // asks this just before it goes out, with the link's turn held: once it
    // stands, only a request asked for (AskedRequest) goes out; every poll,
    // timed read, retry and queued request is held back (not sent, and
    // told nowhere: the loss is told).
    bool loss_stands() const;
    // Whether the request the worker is about to make is held back at the
    // link's door: the loss stands and neither the request nor the slot
    // making it was asked for (see send_asked). Worker thread.
    bool holds_back_unasked() const { return !slot_asked() && loss_stands(); }
    // The slot now running was asked for by the engineer (send_asked).
    bool slot_asked() const { return _asked_slots > 0; }
    // How many silences in a row on the link's wire, since this worker was
    // last configured, stand for the loss the panel's count declares (0:
    // the wire is not looked at; the panel's count is not one of its
    // requests). Set by the panel with each configure.
    void set_wire_loss_silences(int silences) { _wire_loss_silences = silences < 0 ? 0 : silences; }
    // The panel was taken while a loss stood (set with each configure):
    // until the link answers a request after the configure, one silence
    // on the wire confirms that loss, and nothing unasked goes out after it.
    void set_take_lost(bool lost) { _take_lost = lost; }
    int cycle_step() const { return _cycle_step; }
    // The panel ended its outage on an answer its dialog heard: the next
    // failure is a new outage's first, reported as such (worker thread).
    void outage_ended_by_panel()
    {
        _comm_lost = false;
        _good_reads = 0;
        _panel_loss.store(false);
    }

    // "Reading <what> failed: <reason>" (the reason alone without `what`);
    // for an exception reply "The module refused the read of <what>: Modbus
    // exception <n>: <name>"; for an answer that cannot be used "The
    // module's answer to the read of <what> is not valid: <reason>". The
    // one wording of a read's failure, also for the reads a panel or a
    // dialog makes on the window thread.
    static QString read_failure_text(const ModbusResult &result, const QString &what);

public Q_SLOTS:
    // One step of the poll cycle.
    void poll();
    // A reset the panel asked for and words itself (a production counter):
    // the reset pulse on `coil`, held `hold_ms`, answered with
    // counter_reset_done(tag, coil, ...). It feeds no write_heard: what it heard
    // travels with its outcome.
    void reset_counter_coil(int coil, int hold_ms, int tag);

Q_SIGNALS:
    // A failed read (or a write that feeds the link state). `kind`: what the
    // failure tells of the link (comm_failure.h). A refusal or an invalid
    // answer is the module's answer: the link works, only the request's
    // answer cannot be used; the panel still goes offline. `request`: which
    // request it answers, the poll's or a write's, so the window words it
    // as that one's and keeps a refusal of the poll apart from a write's.
    void comm_error(const QString &message, orlune::CommFailureKind kind,
                    orlune::FailedRequest request = orlune::FailedRequest::Poll);
    void comm_recovered();
    // Duration of a successful poll step, in milliseconds.
    void timing_ready(double ms);
    // Result of a write, tagged with the operation that asked for it.
    void write_done(int operation, bool ok, const QString &message);
    // A read on request (a block asked for at attach, at a refresh or by a
    // dialog) that the module answered without the block: an exception
    // reply, or an answer too short for it. The module is there and its
    // polls go on, so this is no failure of the link: the outage state and
    // the poll are left alone. `block` is the worker's own tag of the read,
    // so the panel can tell the dialog that shows it; `message` names the
    // block and the reason. `kind` is what the answer was, as comm_error
    // carries it: a refusal (an exception reply) or an answer that cannot be
    // used (corrupt, foreign, of another size, too short for the block);
    // whoever decides by it reads it here, never from the words. `read`
    // names the read as `message` does ("the alarm configuration"), the
    // same for every outcome of that read, so a newer outcome of a read
    // stands for the older ones whatever their reasons say.
    void read_refused(int block, const QString &message, orlune::CommFailureKind kind, const QString &read);
    // A block named with read_refused in this session answered in full
    // again: `message` is a text it was named with, sent once for each text
    // (a text that another block still carries goes only with the last of
    // them). The panel ends the note, so the block is named anew if it is
    // refused again.
    void read_refusal_ended(int block, const QString &message);
    // A read on request (judge_request) that the module did not answer: a
    // time-out or no link. Sent every time, also inside an outage the
    // worker already reported (then comm_error stays quiet), so the dialog
    // waiting for the block hears that its request went unanswered. A block
    // read told through report_block_read_failure goes out through this
    // signal alone: the panel's one count of its requests hears it.
    void request_unanswered(int block, const QString &message);
    // What a write's requests heard, sent just before its write_done when the
    // write sent anything: `answered` is false when its last request got no
    // answer (a time-out, no link), true when the module answered it (also
    // with an exception reply). A write refused before any request went out
    // sends none.
    void write_heard(int operation, bool answered, const QString &message);
    // Sent just before every write_done of report_write: whether any
    // request of that write went out to the module (its frame was sent,
    // answered or not); false where nothing did (held back at the loss, no
    // link, turned down by the client, a value refused before sending).
    // The panel titles the write's box by it.
    void write_sent(int operation, bool anything_went_out);
    // The outcome of reset_counter_coil: both writes' results (the release's
    // where it went out), for the panel's box and its one count of its
    // requests (ResetPulse::last()).
    void counter_reset_done(int tag, int coil, const orlune::ResetPulse &pulse);

protected:
    // Every queued call the worker runs is one slot: what it wrote so far
    // (no click goes between its writes) starts afresh with each.
    bool event(QEvent *event) override;
    // Runs one click's job; a worker whose steps hold guards of their own
    // (a busy flag) sets them aside around `job` here.
    virtual void run_click_job(const std::function<void()> &job) { job(); }
    // One step of the poll cycle as poll() runs it, without touching the
    // panel's in-flight flag: for a worker that polls once more on its own
    // (after a write) while the panel's next poll may already be queued.
    void run_poll_step();
    // How many steps one poll cycle has; each poll() runs the next one.
    virtual int poll_step_count() const { return 1; }
    // Run one step; return true when it succeeded.
    virtual bool poll_step(int step) = 0;
    // Whether a successful step reports its duration with timing_ready
    // (a cycle whose value phase alone is the poll time says no for the rest).
    virtual bool step_timed(int step) const
    {
        Q_UNUSED(step);
        return true;
    }
    // Which failed results count as a failed read for the link state:
    // a time-out and a link failure always, an answer with an error when
    // link_rules().error_reply_is_comm_error (the default).
    virtual bool is_comm_failure(const ModbusResult &result) const;

    // Feed every bus result through here: keeps the outage state and emits
    // comm_error on its start and comm_recovered on its end. True when ok.
    // `what` names the read in the comm_error text ("Reading <what> failed:
    // <reason>"); empty: the reason alone.
    bool check(const ModbusResult &result, const QString &what = QString());
    // As check(), but a good result is left to the caller, who emits its
    // data and then calls report_comm_success() (comm_recovered after the
    // data). True when ok.
    bool judge(const ModbusResult &result, const QString &what = QString());
    // As check() and judge(), for a read whose values are used as far as
    // they came: a consistent reply with fewer values than asked is a good
    // read too. The caller bounds every index by the size it got.
    bool check_partial(const ModbusResult &result, const QString &what = QString());
    bool judge_partial(const ModbusResult &result, const QString &what = QString());

    // The same bookkeeping for a read judged by the worker itself (several
    // requests, a short answer): one failure with its message and what it
    // tells of the link (a block too short for what the worker needs is an
    // invalid answer, not a silence), or one good read. Call
    // report_comm_success after the read's data signals; within a poll step
    // comm_recovered follows the step's timing_ready.
    // `request`: a write's failure is told as the write's (see comm_error).
    // The loss stands from now for every request of the link: this
    // worker's loss flag and the link's door, closed at the newest request.
    void close_door(CommFailureKind kind);
    void report_comm_failure(const QString &message, CommFailureKind kind,
                             FailedRequest request = FailedRequest::Poll);
    // A block read on request that came back without its values: a refusal
    // is the module's answer (the block is named, the link holds); no
    // answer (a time-out, no link) is told to the panel alone
    // (request_unanswered), whose one count of its requests decides what it
    // means for the link: one time-out is no loss, the second in a row is,
    // and only an answer ends a loss. The worker's outage stays the polls'.
    // Any other failure (a corrupt answer) is named as a refusal is: the
    // module answered this read, so it is the read's outcome, not the poll's.
    // `kind` and `read` go with a named answer (see read_refused).
    void report_block_read_failure(int block, bool refused, bool unanswered, const QString &error,
                                   CommFailureKind kind, const QString &read);
    void report_comm_success();
    // A write's failure took the panel offline (the worker tells it itself,
    // as a write's): where no answer came, the worker's outage starts with
    // it, so its detail polls rest until the status poll is answered.
    void write_took_panel_offline(CommFailureKind kind)
    {
        if (module_answered(kind))
            return;
        _good_reads = 0;
        _comm_lost = true;
    }
    // A write's failure that takes the panel offline, told as the write's
    // (comm_error, FailedRequest::Write), its outage started as above. A
    // write held back at the loss never went out: nothing is told (the
    // loss is).
    void report_write_comm_error(const QString &message, CommFailureKind kind);
    // A failed read of the poll, told as check() tells it: see
    // read_failure_text(), with the kind comm_failure_kind() gives the result.
    void report_read_failure(const ModbusResult &result, const QString &what);
    // One timed poll read of `count` coils or discrete inputs from
    // `address`: the states go to `publish` (a short answer gives fewer; the
    // padding of the answer's last byte is cut off), then timing_ready and a
    // good read; a failed read is told as report_read_failure tells it,
    // naming `what`. False when the read failed; true also when the worker
    // was stopped meanwhile (nothing published).
    enum class BitTable { Coils, DiscreteInputs };
    bool read_bit_states(BitTable table, int address, int count, const QString &what,
                         const std::function<void(const QList<bool> &)> &publish);

    // Reads on request. An answer that came but does not hold the block (an
    // exception reply, a short reply) is a refusal; no answer (a time-out,
    // no link) goes out through request_unanswered alone, for the panel's
    // one count of its requests; an answer that is not valid (corrupt, for
    // another transaction, the wrong count) is that read's outcome too and
    // goes out through read_refused in the words of read_failure_text: the
    // module answered, so the panel stays online and its polls run on. True
    // for a complete answer: the caller emits the data and then calls
    // report_comm_success().
    static bool is_refusal(const ModbusResult &result)
    {
        return result.is_exception() || result.is_short_reply();
    }
    bool judge_request(const ModbusResult &result, int block, const QString &what);
    // A refusal the worker judged itself (an answer with fewer words than
    // the block's values need): "Reading <what> failed: <reason>", an
    // answer that cannot be used.
    void refuse_read(int block, const QString &what, const QString &reason);
    // The text of a refused read: "Reading <what> was refused: <reason>".
    static QString refusal_text(const ModbusResult &result, const QString &what);
    // The read of `block` answered in full: whatever read_refused named for
    // it in this session has ended (read_refusal_ended). judge_request says
    // so itself; a worker that judges a block's answer on its own calls this
    // where the block's data goes out.
    void block_answered(int block);

    // Writes. Each checks its value(s) before sending anything and returns
    // false with *error filled when a value is refused or the bus fails.
    bool write_register_checked(int address, qint64 value, QString *error = nullptr);
    bool write_registers_checked(int address, const QVector<qint64> &values, QString *error = nullptr);
    // Several single-register writes, all values checked before the first one.
    bool write_batch_checked(const QVector<QPair<int, qint64>> &pairs, QString *error = nullptr);
    // The one reset pulse every reset sends (see ResetPulse): coil
    // `address` on, `hold_ms`, off. Both writes go through the client held
    // when it starts and feed the link state as every write does; the
    // release goes out even after a stop request. Nothing is sent without
    // a usable bus (not sent; on: a link failure, "Not connected.", no
    // release).
    ResetPulse pulse_reset_coil(int address, int hold_ms = 0);
    // One holding register with up to `attempts` tries and a pause after each
    // failed one. The value is checked first (0-65535, refused otherwise). A
    // batch already under way is not cut short by a stop request. On failure
    // the write is judged by the last attempt that went out:
    // write_failure_kind() is its kind for the link (a silence for a link
    // that ended after its frame was written), write_failed_as() the same
    // in the detail its words need, and *error the last attempt's reason;
    // write_attempts_out() and write_attempts_refused() count the attempts
    // that went out and those the module refused. With none out, the kind
    // of the link that carried nothing and why nothing went. The caller
    // words it with retried_write_failure_text(). *answered (when given): the module
    // answered one of the attempts (a refusal too), so the link is there;
    // false when none drew an answer. Each attempt is a request of the
    // panel's: once the link counts as lost no further one goes out.
    bool write_register_retry(int address, qint64 value, int attempts = 3, int pause_ms = 150,
                              QString *error = nullptr, bool *answered = nullptr);
    void report_write(int operation, bool ok, const QString &message = QString());
public:
    // A write request a worker (or a helper it lends itself to) made on the
    // client directly, not through the writes above: its result counts
    // towards the write_sent of the next report_write. Worker thread only.
    void note_write_result(const ModbusResult &result);

protected:
    // What the latest write that failed told of the link: the kind of its
    // last request's result, a lost link when nothing could be sent for want
    // of one, a refusal when its value was refused before sending.
    CommFailureKind write_failure_kind() const { return _write_failure; }
    // The same in the detail a write's words need: a link that ended after
    // the frame went out is told apart from a silence, a request the client
    // turned down before sending was not sent.
    WriteFailureKind write_failed_as() const { return _write_failed_as; }
    int write_attempts_out() const { return _write_attempts_out; }
    // Whether a request of the write under way has gone out so far (what
    // its write_sent will tell).
    bool write_went_out() const { return _write_went_out; }
    int write_attempts_refused() const { return _write_attempts_refused; }
    // The one wording of the latest write_register_retry that failed, `why`
    // being its error: the panel helper of the same name for
    // write_failed_as() and the attempts that went out ("The module did not
    // answer <doing> after N attempts, so it may have taken it.", "<Doing>
    // was refused at each of N attempts: <why>.").
    QString retried_write_failure_text(const QString &doing, const QString &why, const QStringList &before = {},
                                       const QStringList &after = {}) const;

    bool can_use_bus() const { return _client && !stopped(); }
    // What a poll of a panel's timer that never ends an outage (a detail
    // poll, a status pass of the high-speed outputs) checks before it goes
    // out: the bus is there and the panel's count does not stand at the
    // loss. Once it does, none goes out until the link is heard again or
    // handed anew. The status poll keeps its own rule (its timer stops at
    // the loss, and a poll sent after it is how the module's answer ends
    // it); a read or write asked for goes on under its own rules.
    bool may_poll() const { return can_use_bus() && !polls_rest(); }
    // The next poll runs step 0 (a module whose cycle changes its shape,
    // e.g. a mode with one more step). Worker thread only.
    void restart_cycle() { _cycle_step = 0; }

private:
    class ClickYieldClient;
    struct Click {
        quint64 seq = 0;
        quint64 session = 0;
        ClickKind kind = ClickKind::Read;
        bool asked = false;
        std::function<void()> job;
        // A write, or a read asked for: the engineer pressed it.
        bool pressed() const;
    };
    // The oldest pressed click that may run now; _clicks_mutex held.
    std::deque<Click>::iterator first_pressed_click();
    // Takes the next click to run: the oldest pressed one, else (with
    // `upto`) the oldest posted up to that number; none where neither waits.
    std::optional<Click> next_click(std::optional<quint64> upto);
    // Before a read of client(): the clicks waiting for this session, where
    // the worker may take them now (see post_click).
    void yield_to_clicks();
    // Before a write of client(): no click goes between the writes of the
    // slot, nor between a write and what reads it back.
    void note_write_going_out(const Span &span)
    {
        _wrote_in_slot = true;
        _requested_in_slot = true;
        _writes.push_back({++s_writes_seq, span});
        while (_writes.size() > 64)
            _writes.pop_front();
    }
    // Before the first request of a poll step: the step has not begun, so
    // the pressed clicks that wait go ahead of all of it here, outside
    // whatever the step holds.
    void yield_before_step();
    // The worker whose clicks wait at this one's requests: itself, or for
    // a worker run as a part of another one, the outermost owner.
    PanelWorkerBase &click_owner()
    {
        PanelWorkerBase *w = this;
        while (w->_stop_owner)
            w = const_cast<PanelWorkerBase *>(w->_stop_owner);
        return *w;
    }
    // Before a record begins: a point between records, as the yield in
    // front of a read outside one.
    void yield_before_record();
    // Whether clicks may be taken at this point of the slot at all.
    bool may_take_clicks() const;
    // The clicks up to `upto` (the queued call of that post), whatever the
    // session: everything queued before it has run.
    void take_clicks_upto(quint64 upto);
    void run_click(Click click);

    bool bus_ok(const ModbusResult &r, QString *error);
    void write_not_sent(QString *error, const QString &text, CommFailureKind kind);
    bool write_feeds(const ModbusResult &r);

    ModbusClientPtr _client;
    // What configure() was handed, before the yield point.
    ModbusClientPtr _given_client;
    // The door of the link `_client` goes through (null: none), as of the
    // latest configure.
    std::shared_ptr<LinkDoor> _door;
    int _unit_id = 1;
    quint64 _attachment = 0;
    std::atomic<quint64> _session{0};
    std::atomic_bool _stop{false};
    std::atomic_bool _unpressed_held{false};
    const PanelWorkerBase *_stop_owner = nullptr;
    std::shared_ptr<std::atomic_bool> _in_flight;
    bool _comm_lost = false;
    std::atomic<bool> _panel_loss{false};
    // Slots queued by send_asked() under way (worker thread).
    int _asked_slots = 0;
    friend void send_asked(QObject *worker, const std::function<void()> &send);
    int _wire_loss_silences = 0;
    bool _take_lost = false;
    // The newest request on the wire when the worker was last configured:
    // silences before it belong to an earlier attachment.
    quint64 _wire_floor = 0;
    int _good_reads = 0;
    int _cycle_step = 0;
    bool _keep_cycle_on_configure = false;
    LinkRules _rules;
    bool _in_poll_step = false;
    // A poll step runs (also while a click taken inside it runs).
    bool _stepping = false;
    bool _recovery_pending = false;
    // Clicks posted and not taken yet, oldest first.
    std::mutex _clicks_mutex;
    std::deque<Click> _clicks;
    quint64 _click_seq = 0;
    std::atomic<int> _pressed_writes{0};
    // Groups of requests kept together (see Together) under way.
    int _together = 0;
    // The worker's latest writes, numbered (see writes_mark).
    struct WriteOut {
        quint64 seq;
        Span span;
    };
    std::deque<WriteOut> _writes;
    // Numbers every worker's writes, so a part and its owner share one order.
    static std::atomic<quint64> s_writes_seq;
    bool own_write_since(quint64 mark, const Span &span) const;
    // Worker thread: a click runs (and whether it was pressed), also read
    // by stopped() from other threads; a write of the slot under way went
    // out.
    std::atomic<bool> _in_click{false};
    std::atomic<bool> _click_pressed{false};
    bool _wrote_in_slot = false;
    // A request of the slot under way went out: the clicks are taken
    // between its requests, and ahead of its first only where nobody
    // pressed the slot (see yield_to_clicks).
    bool _requested_in_slot = false;
    // What the latest write request heard since the last report_write.
    std::optional<bool> _write_answered;
    // A request of the latest write went out since the last report_write.
    bool _write_went_out = false;
    CommFailureKind _write_failure = CommFailureKind::Silence;
    WriteFailureKind _write_failed_as = WriteFailureKind::Silence;
    // How many attempts of the latest write_register_retry went out, and how
    // many of those the module refused.
    int _write_attempts_out = 0;
    int _write_attempts_refused = 0;
    // The texts read_refused named for each block in this session (the
    // worker's own emissions, also those it forwards for a part).
    QHash<int, QStringList> _refusals;
};

// Each emission of `signal` of `sender` becomes a click of `worker` (see
// PanelWorkerBase::post_click): `slot` with the signal's arguments, pressed
// in the session `session()` gives at the emission. Panel thread.
template <class Sender, class... Args, class W, class Slot, class Session>
void connect_click(Sender *sender, void (Sender::*signal)(Args...), W *worker, Slot slot, ClickKind kind,
                   Session session)
{
    QObject::connect(
        sender, signal, worker,
        [worker, slot, kind, session](Args... args) {
            worker->post_click(session(), kind, [worker, slot, args...] { std::invoke(slot, worker, args...); });
        },
        Qt::DirectConnection);
}

} // namespace orlune

Q_DECLARE_METATYPE(orlune::ResetPulse)
