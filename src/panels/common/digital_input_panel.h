#pragma once
// What every module panel with digital inputs shares: the live input states,
// which inputs can run as speed or counter inputs and at which register
// offset each sits, their cached modes and pulses per revolution, the detail
// labels of those inputs, the production-counter reset, the input mode
// dialog's opener and write requests, and the latched inputs with their
// dialog.
//
// A panel inherits digital_input_panel next to its Qt panel base and hands
// the mixin that base: the mixin reads the panel's link state there and
// sends its requests to the panel's worker through di_requests, which the
// panel binds to each new worker (DigitalPanelBase::connect_digital_inputs,
// which also passes the worker's detail and latch results back in).
// The latched-input dialog listens for new latch values through listener
// hooks, the way the calibration dialog listens to its host.
//
// Everything here runs in the GUI thread.

#include "modbus/modbus_client.h"
#include "panels/common/panel_cm_multifuction.h"
#include "panels/common/panel_worker_base.h"

#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDialog;
class QPushButton;
class QWidget;

namespace orlune {

class DiModeDialog;
class LatchInputDialog;
class PanelStatusBase;

// Modes of a mode-capable input (the value of its mode register).
enum class DiInputMode { Input = 0, Speed = 1, Counter = 2 };

// The labels that show one mode-capable input's state, speed or count. Any
// of them may be missing.
struct DiDetailLabels {
    QPointer<QLabel> state;
    QPointer<QLabel> rps;
    QPointer<QLabel> rpm;
    QPointer<QLabel> counter;
    bool empty() const { return !state && !rps && !rpm && !counter; }
};

// How the detail cells of a two-counter input grid look: the modules'
// pages differ in the order of the two speeds, the cells' alignment and
// their face.
struct DiDetailCellLook {
    // Per minute above per second; false: per second above per minute.
    bool rpm_first = true;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    QFont font;
    // Indent of the text in pixels; -1: the label's own.
    int indent = -1;
    int min_width = 0;
    int min_height = 0;

    // Left-aligned in a fixed-width face (so digits stay in their columns),
    // indented 8 px, at least 32 px high, per minute above per second: the
    // combined modules' grids.
    static DiDetailCellLook fixed_width_left();
    // Centred in the panel's face, 10 pt bold, at least 200 x 26 px, per
    // second above per minute: the small input modules' grids.
    static DiDetailCellLook centred_panel_face();
};

// The digital modules' reads on request, as their workers tag a refusal
// of one (PanelWorkerBase::read_refused); apart from the analog inputs'
// tags, so a module with both kinds tells them apart.
enum class DigitalRead { RelayDelays = 100, LatchedStates, LatchCounters, Details };

// What a worker's detail poll read of one mode-capable input; a field is
// empty when it was not read (or does not belong to the input's mode).
// What the mode dialog says of an input's values it does not have: whether
// the module has answered for the input yet (before that, a missing value
// is not read yet rather than not given), and the refusals of the settings
// reads that came meanwhile, in the module's own words.
struct DiSettingsNote {
    bool answered = true;
    QStringList refused;
};

struct DiDetail {
    std::optional<int> mode;
    std::optional<int> ppr;
    std::optional<bool> discrete;
    std::optional<double> rps;
    std::optional<double> rpm;
    std::optional<qint64> counter;
};
// Input number (from 1) -> what was read of it. Inputs that are not
// mode-capable are ignored by the mixin.
using DiDetails = QMap<int, DiDetail>;

// Update notifications from a panel to its open dialogs. A listener with a
// context object is dropped once that object is gone.
template <class T>
class UpdateListeners {
public:
    using Fn = std::function<void(const T &)>;

    int add(QObject *context, Fn fn)
    {
        const int id = _next_id++;
        _list.add(id, context, std::move(fn));
        return id;
    }
    // For owners that number the listeners of several lists from one counter.
    void add_with_id(int id, QObject *context, Fn fn) { _list.add(id, context, std::move(fn)); }
    void remove(int id) { _list.remove(id); }
    bool contains(int id) const { return _list.contains(id); }
    void notify(const T &value) { _list.notify(value); }

private:
    ListenerList<void(T)> _list;
    int _next_id = 1;
};

// The requests of a digital-input panel to its worker, and the flag that
// keeps one details request on its way at a time. bind() ties them to a new
// worker W: the latch reads and resets always, the detail poll and the mode
// and pulses-per-revolution writes where W has them. All but the detail
// poll are clicks of the worker's (PanelWorkerBase::post_click), pressed in
// the session `session` gives.
class DiWorkerRequests : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    template <class W>
    void bind(W *w, std::function<quint64()> session = [] { return quint64(0); })
    {
        using R = DiWorkerRequests;
        const auto read = ClickKind::Read;
        const auto write = ClickKind::Write;
        if constexpr (requires { &W::poll_details; }) {
            _details_in_flight = std::make_shared<std::atomic_bool>(false);
            w->set_details_flag(_details_in_flight);
            connect(this, &R::_sig_poll_details, w, &W::poll_details, Qt::QueuedConnection);
            connect_click(this, &R::_sig_write_di_mode, w, &W::write_di_mode, write, session);
            connect_click(this, &R::_sig_write_di_ppr, w, &W::write_di_ppr, write, session);
        }
        connect_click(this, &R::_sig_read_latch_inputs, w, &W::read_latch_inputs, read, session);
        connect_click(this, &R::_sig_read_latch_counters, w, &W::read_latch_counters, read, session);
        connect_click(this, &R::_sig_write_latch_reset, w, &W::reset_latch_counter, write, session);
        // The production-counter reset runs on the worker like every other
        // write, so the window is never held by it; its outcome comes back here.
        connect_click(this, &R::_sig_reset_counter_coil, w, &PanelWorkerBase::reset_counter_coil, write, session);
        // Passed on for a mixin without a host panel; a host panel takes it
        // through its own gate instead.
        connect(w, &PanelWorkerBase::counter_reset_done, this, &DiWorkerRequests::counter_reset_done,
                Qt::QueuedConnection);
    }

    // Asks for details unless the last request is still on its way (a slow
    // link runs them at its own pace) or no worker with details is bound.
    void poll_details();

Q_SIGNALS:
    void _sig_poll_details();
    void _sig_write_di_mode(int reg_offset, int mode_value);
    void _sig_write_di_ppr(int reg_offset, int ppr_value);
    void _sig_read_latch_inputs();
    void _sig_read_latch_counters();
    void _sig_write_latch_reset(int index);
    void _sig_reset_counter_coil(int coil, int hold_ms, int di_index);
    // The worker's outcome of a production-counter reset (tag: the input).
    void counter_reset_done(int di_index, int coil, const orlune::ResetPulse &pulse);

private:
    std::shared_ptr<std::atomic_bool> _details_in_flight;
};

class digital_input_panel : public virtual ChannelHostPanel {
public:
    ~digital_input_panel() override;

    // host: the panel base this mixin is part of; its link state and client
    // are the panel's. A host that answers the questions below itself
    // passes none.
    explicit digital_input_panel(PanelStatusBase *host = nullptr);

    // ------------------------------------------------ what the panel provides

    // The panel itself: parent of the mixin's dialogs and boxes.
    virtual QWidget *host_widget();
    // True while a client is attached.
    virtual bool panel_connected() const;
    // True while the panel's link is in an outage.
    virtual bool panel_comm_down() const;
    // True while the panel holds a link its dialogs' requests can go out
    // on: attached, also through an outage (the dialogs decide themselves
    // whether the link counts as lost). A host that answers the questions
    // here itself: while connected.
    virtual bool panel_holds_link() const;
    // The borrowed client (null while detached) and the module's unit id.
    virtual ModbusClientPtr panel_client() const;
    virtual int panel_unit_id() const;
    // Which module the panel stands for (HostPanel::module_epoch()): what
    // was read of the inputs' settings under one number is no value under
    // the next; the host's own refresh of the same module keeps it.
    virtual quint64 panel_module_epoch() const;
    // Requests to the panel's worker, through di_requests.
    virtual void _emit_poll_details() { di_requests.poll_details(); }
    virtual void _emit_write_di_mode(int reg_offset, int mode_value) { Q_EMIT di_requests._sig_write_di_mode(reg_offset, mode_value); }
    virtual void _emit_write_di_ppr(int reg_offset, int ppr_value) { Q_EMIT di_requests._sig_write_di_ppr(reg_offset, ppr_value); }
    virtual void _emit_read_latch_inputs() { Q_EMIT di_requests._sig_read_latch_inputs(); }
    virtual void _emit_read_latch_counters() { Q_EMIT di_requests._sig_read_latch_counters(); }
    virtual void _emit_write_latch_reset(int index) { Q_EMIT di_requests._sig_write_latch_reset(index); }
    virtual void _emit_reset_counter_coil(int coil, int hold_ms, int di_index)
    {
        Q_EMIT di_requests._sig_reset_counter_coil(coil, hold_ms, di_index);
    }

    // The queued requests to the panel's worker.
    DiWorkerRequests di_requests;

    // ------------------------------------------------ settings (defaults)

    // The states the panel last applied itself; _on_di leaves the labels
    // alone when the new states equal them. Default: none.
    virtual std::optional<QList<bool>> _di_applied_states() const { return std::nullopt; }
    // Mode-capable inputs (numbers from 1), in register-offset order.
    // Default: inputs 1 and 2.
    virtual std::optional<QList<int>> di_mode_channels() const { return std::nullopt; }
    // Register offset of each mode-capable input, in the same order; used
    // only when it has exactly one entry per mode-capable input.
    virtual std::optional<QList<int>> di_mode_offsets() const { return std::nullopt; }

    // ------------------------------------------------ input states and caches

    // New live states: normalised to one entry per input and shown on
    // _di_labels. Throws PanelLookupError when the panel has no input count.
    void _on_di(const QList<bool> &bits);
    // The state cells of _di_labels unknown until the next states come:
    // while the link is lost nothing says what the inputs do.
    void show_di_states_unknown();
    // The input state the detail lines repeat, unknown likewise.
    void show_detail_states_unknown();
    // One input state cell unknown, at the size its on and off looks give it.
    static void show_di_cell_unknown(QLabel *cell);
    // Normalised list of mode-capable inputs: duplicates and numbers below 1
    // dropped; never empty.
    virtual QList<int> _di_mode_channel_list() const;
    bool provides_di_mode_register_offset() const override { return true; }
    // Register offset of a mode-capable input; nothing for any other input.
    std::optional<int> _di_mode_register_offset(int di_index) const override;
    // Input number -> its detail labels: _di_detail_labels when it has
    // entries, else inputs 1 and 2 with di1/di2_detail_labels.
    virtual QMap<int, DiDetailLabels> _di_detail_label_map() const;

    void _set_di_mode_cache(int di_index, int mode_val);
    int _get_di_mode_cache(int di_index) const;
    void _set_di_ppr_cache(int di_index, int ppr_val);
    // Throws PanelLookupError when it needs the lower bound and the panel has none.
    int _get_di_ppr_cache(int di_index) const;

    // What the module itself gave of a mode-capable input's mode and pulses
    // per revolution, on the link the panel holds now: nothing while no
    // details record has carried it, and again after a record without it
    // or a refused detail read. The caches above start from defaults for
    // the detail labels; the mode dialog shows only these as read, so a
    // default is never offered as the module's value.
    std::optional<int> _di_mode_read(int di_index) const;
    std::optional<int> _di_ppr_read(int di_index) const;
    // Whether the module has answered for the input yet, and the refusals
    // of the settings reads since (what the mode dialog names when a value
    // is missing).
    DiSettingsNote _di_settings_note(int di_index) const;

    // Asks the worker for the inputs' details while connected and the link is up.
    virtual void _poll_details();

    // ------------------------------------------------ details and counter resets

    // The worker's details: caches each input's mode and pulses per
    // revolution, then writes its detail labels.
    virtual void _apply_details(const DiDetails &details);
    virtual void _set_detail_labels(const DiDetailLabels &labels, int di_index, std::optional<int> mode,
                                    std::optional<bool> discrete, std::optional<double> rps,
                                    std::optional<double> rpm, std::optional<qint64> counter);
    // Opens the modal counter-reset dialog (one button per mode-capable input).
    virtual void _reset_production_counter();
    // The counter-reset dialog, not yet shown; null (after a warning) when
    // the panel is not connected or has no mode-capable input.
    QDialog *_build_counter_reset_dialog();
    // Asks the panel's worker to pulse one input's counter-reset coil (on,
    // 50 ms, off; the shared reset pulse) and returns at once; the outcome
    // comes back to _on_counter_reset_done. True when the reset was sent;
    // over a link that refuses requests nothing goes out and the box says why.
    virtual bool _do_reset_single_counter(int di_index);
    // The worker's outcome of that reset: the panel's one count of its
    // requests hears it as one request, and a failure is shown in a box.
    void _on_counter_reset_done(int di_index, int coil, const ResetPulse &pulse);

    // ------------------------------------------------ input mode dialog

    virtual void _open_di_mode_dialog(int di_index);
    // Hand a mode / pulses-per-revolution write (the mode dialog's) to the
    // worker. False (and nothing sent) while the panel holds no link, for an
    // input that is not mode-capable, or for a value the register does not
    // take.
    virtual bool request_di_mode_write(int di_index, int mode_val);
    virtual bool request_di_ppr_write(int di_index, int ppr_val);

    // ------------------------------------------------ latched inputs

    virtual void _open_latch_input_dialog();
    // Sent while connected; true where the read went to the worker.
    virtual bool request_latch_read_once();
    virtual bool request_latch_counter_refresh();
    // The latched-input dialog's reset: sent while the panel holds a link.
    virtual void request_latch_reset(int index);
    // The counters, then the latched states, read again.
    void refresh_latches()
    {
        request_latch_counter_refresh();
        request_latch_read_once();
    }
    // Worker results: stored as one entry per latch channel, then passed on
    // to the listeners (the latched-input dialog). What each latch read
    // heard goes once to the panel's one count of its requests: through the
    // open dialog, else from here (_latch_read_heard).
    virtual void _on_latch_inputs(const QList<bool> &bits);
    virtual void _on_latch_counters(const QList<int> &counters);
    // A read of the inputs' blocks that the module refused (the worker's
    // read_refused, DigitalRead tags): the latched states or counters are
    // forgotten and the open latched-input dialog shows them unknown with
    // the refusal; a refused detail read puts every detail label back to "--"
    // (what the details record then brings is shown over it). False for a
    // tag of another block. The panel names the refusal to the host itself.
    bool _on_di_read_refused(int block, const QString &message);
    // A read on request of the inputs' blocks that got no answer (the
    // worker's request_unanswered): the open latched-input dialog hears it.
    // False for a tag of another block.
    bool _on_di_request_unanswered(int block, const QString &message);
    // A latch read heard an answer (values or a refusal) or none: told to
    // the panel's count where no open dialog tells it (latched_read_heard).
    void _latch_read_heard(bool answered, const QString &why = QString());
    // Whether a latch read's answer ends an outage the polls reported; where
    // not, the end of one is left to the status poll.
    virtual bool _latch_answers_end_poll_outage() const { return true; }
    // What a write's requests heard (the worker's write_heard): a mode or
    // pulses-per-revolution write tells the open mode dialog, a latch reset
    // the open latched-input dialog; a write whose dialog has closed counts
    // at the panel (HostPanel::closed_dialog_write_heard).
    void _on_di_write_heard(int operation, bool answered, const QString &message);
    // The answer to a write (the worker's write_done): that of a mode or
    // pulses-per-revolution write goes to the open mode dialog, whose line
    // keeps what became of it. The panel's box is the caller's, as before.
    void _on_di_write_done(int operation, bool ok, const QString &message);

    using LatchInputsListener = std::function<void(const QList<bool> &)>;
    using LatchCountersListener = std::function<void(const QList<int> &)>;
    int add_latch_inputs_listener(QObject *context, LatchInputsListener fn);
    int add_latch_counters_listener(QObject *context, LatchCountersListener fn);
    void remove_latch_listener(int id);
    bool has_latch_listener(int id) const;

    // ------------------------------------------------ layout

    // The input grid of a module with two counting inputs: a heading row
    // (Input, State, a gap, the first two counting inputs' details), then
    // per input its caption with the reference number of discrete input
    // status_addr + i and its state cell (initial text state_text, kept in
    // _di_labels), and beside the first four inputs the two counting
    // inputs' details down the rows (state, the two speeds, count) in
    // `look`. make(text, style) makes each heading, caption and state cell
    // in the panel's own look; none given: centred, in the panel's face at
    // 10 pt bold. Returns the state cells, in input order.
    using CellMaker = std::function<QLabel *(const QString &text, const QString &style)>;
    QList<QLabel *> fill_two_counter_grid(QGridLayout *grid, int status_addr, const QString &state_text,
                                          const DiDetailCellLook &look, const CellMaker &make = {});
    // The same with the details in the combined modules' fixed-width look.
    void fill_two_counter_grid(QGridLayout *grid, int status_addr, const QString &state_text, const CellMaker &make)
    {
        fill_two_counter_grid(grid, status_addr, state_text, DiDetailCellLook::fixed_width_left(), make);
    }

    // ------------------------------------------------ state kept for the panel

    // The input side's widgets, made by the panel's layout (null where a
    // page has none): the counting inputs' mode buttons (DI1, DI2), the
    // counter reset and latched-input buttons.
    QPushButton *di1_mode_btn = nullptr;
    QPushButton *di2_mode_btn = nullptr;
    QPushButton *reset_counter_btn = nullptr;
    QPushButton *latch_input_btn = nullptr;

    // State label of each input, in input order (may be shorter than the count).
    QList<QPointer<QLabel>> _di_labels;
    // The cells show unknown: the next states repaint them, whatever the
    // panel last applied.
    bool _di_states_unknown = false;
    // The normalised live states.
    QList<bool> di_states;
    // Per-input mode / pulses-per-revolution dictionaries; a panel that wants
    // them for inputs beyond 1 and 2 engages them (e.g. `_di_mode_dict = QMap<int, int>{}`).
    std::optional<QMap<int, int>> _di_mode_dict;
    std::optional<QMap<int, int>> _di_ppr_dict;
    // Caches of inputs 1 and 2 (empty until first set).
    std::optional<int> di1_mode, di2_mode, di1_ppr, di2_ppr;
    // Detail labels: by input number, or for inputs 1 and 2 alone.
    QMap<int, DiDetailLabels> _di_detail_labels;
    DiDetailLabels di1_detail_labels, di2_detail_labels;
    // Latched states and counters, one entry per latch channel after the first result.
    QList<bool> latch_inputs;
    QList<int> latch_counters;
    // What the last answers on the panel's present link carried, cut to the
    // latch count but never padded: the latched-input dialog shows only
    // these, and a channel an answer did not carry as not known. Empty
    // before the first answer, after a refusal, and on another link.
    QList<bool> latch_states_read() const;
    QList<int> latch_counters_read() const;
    QPointer<LatchInputDialog> _latch_dialog;
    // Close the latched-input dialog for good (a later open builds a new one).
    void close_latch_dialog();

private:
    // The module's own values, by input number, and the link they came on.
    struct DiSettingsRead {
        std::optional<int> mode;
        std::optional<int> ppr;
    };
    const DiSettingsRead *_di_settings_read_of(int di_index) const;
    QMap<int, DiSettingsRead> _di_settings_read;
    // The refusals of the settings reads, in the order they came.
    QStringList _di_settings_refused;
    // The module the record and the refusals belong to.
    quint64 _di_settings_epoch = 0;
    bool _di_settings_held = false;
    // Forgets the record when the panel stands for another module now.
    void _di_settings_follow_module();
    // The open mode dialog, fed with every record that comes while it runs.
    QPointer<DiModeDialog> _di_mode_dialog;
    // The latch answers as they came, and the link each came on.
    struct LatchRead {
        const void *client = nullptr;
        int unit = -1;
    };
    bool _on_latch_link(const LatchRead &from) const;
    QList<bool> _latch_states_read;
    QList<int> _latch_counters_read;
    LatchRead _latch_states_from, _latch_counters_from;

    PanelStatusBase *_host = nullptr;
    UpdateListeners<QList<bool>> _latch_inputs_listeners;
    UpdateListeners<QList<int>> _latch_counters_listeners;
    int _next_latch_listener_id = 1;
};

} // namespace orlune
