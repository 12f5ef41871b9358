#pragma once
// The output side that every panel with switched outputs shares (2DO, 8DO,
// 24DO, 14-relay, and the outputs of the 24DI/24DO and 12DI/12DO): the
// output buttons and the states last read, switching one output or all of
// them, the status and outage handlers, the refused-switch path, the
// bridge between the shared delay dialog and the worker's ON/OFF delays and,
// on a page that has one, the link side of its high-speed output table.
//
// A module is its traits record over this base: how many outputs, where
// its delays live and what the dialog calls them, whether an output status
// ends an outage by itself or the panel's link rules do, whether the
// buttons keep the last states read during an outage, and the caption of a
// button. Everything here runs in the GUI thread; requests reach the worker
// as clicks (PanelWorkerBase::post_click) through the signals of
// requests(), results come back through connect_outputs().
//
// Nothing is switched unless the panel is connected and not in an outage.
// The panel sets buttons itself only with their signals blocked, so only a
// user's click writes; a refused single switch (write_failed) puts that
// button back, and every switch that went out and failed (one output or
// all of them: refused, answered with what is not valid, unanswered, the
// link gone) is told in a box in that switch's words, titled as not sent
// where it never went out (tell_switch_failed); an output status after it
// may end the outage the switch began (the module answered), never what
// the box says. Delay requests go out whenever the panel is connected
// (the delay dialog's own whenever the panel holds a link, also in an
// outage: the dialog decides whether the link counts as lost); a good delay
// write reads the delays again, a failed one warns. A timed re-read rests in an
// outage like the polls.

#include "panels/common/dialog_precheck.h"
#include "panels/common/digital_input_module_panel.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/common/high_speed_output.h"
#include "panels/common/panel_common.h"
#include "panels/common/panel_helpers.h"

#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <type_traits>

class QCloseEvent;
class QFrame;
class QGridLayout;
class QGroupBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orlune {

class HsoOutputBlock;

// The requests of an output side (each a click of the worker's) and what
// it tells its listeners.
class OutputRequests : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void _sig_write_one(int index, bool state);
    void _sig_write_all(bool state);
    void _sig_read_relay_delay();
    // The read-back of a delay batch: it rests in an outage met on its way.
    void _sig_reread_relay_delay();
    void _sig_write_relay_delay(const QList<orlune::ChannelDelay> &configs);
    void _sig_write_relay_delay_single(int channel_index, int on_delay, int off_delay);
    // After every output status applied.
    void io_updated();
    // After every delay read (the same list under both names).
    void relay_delay_updated(const QList<orlune::ChannelDelay> &configs);
    void alarm_delay_updated(const QList<orlune::ChannelDelay> &configs);
};

struct OutputPanelTraits {
    int count = 0;
    // ON/OFF delays: none on the 14-relay module.
    bool has_delays = true;
    int on_delay_addr = 400;
    int off_delay_addr = 450;
    QString delay_target_name;     // what the delay dialog says is delayed
    QString delay_channel_prefix;  // its row prefix
    // Who takes the panel down and brings it back.
    enum class Link {
        // Every worker report takes every step (output_outage: the host
        // counts them); every output status ends an outage and reports
        // comm_ok.
        StatusEndsOutage,
        // The panel's link rules take the outage; every output status is a
        // comm_ok and ends an outage still open.
        RulesStatusOk,
        // The link rules alone; an output status only paints, and only
        // while connected.
        Rules,
    };
    Link link = Link::StatusEndsOutage;
    // During an outage the buttons keep the last states read (disabled);
    // false: they show all off.
    bool outage_keeps_states = true;
    // An output status with fewer states than outputs: the outputs it does
    // not cover show off and every button is enabled, as after a full
    // status; false: only the outputs it covers change, the others keep
    // their states and enabled flags, and the count covers the states that
    // arrived.
    bool pad_short_status = false;
    // The delay dialog refuses to open during an outage, with a box.
    bool delay_dialog_needs_live_link = false;
    // A refresh reads the delays again after its poll; false: it only
    // polls, and an open delay dialog keeps what was typed into it.
    bool refresh_reads_delays = false;
    // A batch delay write is followed by a delay read whatever its outcome
    // (a batch cut short leaves part of the list unwritten); else only a
    // good write reads them again.
    bool reread_after_every_delay_batch = false;
    // Detaching closes the delay dialog and, on a panel with inputs, the
    // latched-input dialog; false: both stay open and the next attach feeds
    // them again (the host detaches on every scan, module change and
    // disconnect, so values typed into an open dialog would go with it).
    bool detach_closes_dialogs = true;
    // Caption of output index with its state (nullopt: none known yet);
    // unset: the caption never changes.
    std::function<QString(int index, std::optional<bool> state)> caption;
    // The status bar's count: "<active_word>: n / count".
    QString active_word;
    // The brand line over the page title.
    int brand_point_size = 10;
    bool brand_bold = false;

    // Outputs whose ON/OFF delays start at on_addr and off_addr, called
    // "Relay" outputs "DO n" in the delay dialog.
    static OutputPanelTraits relay_outputs(int count, int on_addr, int off_addr);
};

// The base of an output panel, with a page title and a settings button
// where the base has none of its own (a digital-input module's panel has
// both: the combined modules keep one of each).
template <class Base>
class OutputPageTitle : public Base {
public:
    using Base::Base;
};
template <>
class OutputPageTitle<DigitalPanelBase> : public DigitalPanelBase {
public:
    using DigitalPanelBase::DigitalPanelBase;
    QLabel *title_label = nullptr;
    QPushButton *baudpar_btn = nullptr;
    // What went out of each write (the worker's write_sent), for the title
    // of its box; a digital-input module's base keeps its own.
    WritesSent _writes_sent;
};

template <class Base>
class OutputModulePanel : public OutputPageTitle<Base>, public AlarmDelayHost {
public:
    template <class... BaseArgs>
    explicit OutputModulePanel(OutputPanelTraits traits, BaseArgs &&...base_args)
        : OutputPageTitle<Base>(std::forward<BaseArgs>(base_args)...),
          _out(std::move(traits)),
          _requests(new OutputRequests(this))
    {
        coils = QList<bool>(_out.count, false);
        relay_delay_config = QList<ChannelDelay>(_out.count, ChannelDelay{});
    }

    const OutputPanelTraits &output_traits() const { return _out; }
    OutputRequests *requests() const { return _requests; }

    // Outputs; nothing is sent while detached or in an outage.
    void write_point(int index, bool state);
    void all_on();
    void all_off();
    // Worker results (GUI thread, current session only).
    void _apply_status(const QList<bool> &bits);
    void _on_write_failed(int index, bool requested_state);
    // A switch that did not go through: told in a box, in the worker's
    // words, whatever a status answered after it does to the outage.
    void _on_switch_failed(const QString &message, bool went_out);

    // Delays; nothing is sent unless connected.
    void request_relay_delay_refresh();
    void request_relay_delay_write(const QList<ChannelDelay> &configs);
    void request_relay_delay_write_single(int channel_index, int on_delay, int off_delay);
    void _open_relay_delay_dialog();
    AlarmDelayDialog *_relay_delay_dialog() const { return alarm_delay_dialog(); }
    void _on_relay_delay(const QList<ChannelDelay> &configs);
    // `went_out`: what of it went out, as the worker sent it (write_sent).
    void _on_write_done(bool ok, const QString &message, WriteWentOut went_out);

    // AlarmDelayHost: the dialog's requests, sent while the panel holds a
    // link (alarm_delay_requests_go_out), the rest as the relay-delay
    // requests above.
    QWidget *host_widget() override { return this; }
    void request_alarm_delay_refresh() override;
    void request_alarm_delay_write(const QList<ChannelDelay> &configs) override;
    void request_alarm_delay_write_single(int channel_index, int on_delay, int off_delay) override;
    bool alarm_delay_requests_go_out() const override { return _out.has_delays && this->client; }
    bool provides_alarm_delay_write_single() const override { return true; }
    QVariant alarm_delay_channel_count() const override { return _out.count; }
    QString alarm_delay_target_name() const override { return _out.delay_target_name; }
    QString alarm_delay_channel_prefix() const override { return _out.delay_channel_prefix; }
    bool alarm_delay_row_write() const override { return true; }
    QVariant alarm_delay_on_base() const override { return _out.on_delay_addr; }
    QVariant alarm_delay_off_base() const override { return _out.off_delay_addr; }

    // HostPanel: attach asks at once for the states and the delays, a
    // refresh for the delays where the traits say so; detach locks and
    // clears the outputs; closing ends the worker and lets go of the link.
    void attach_client(ModbusClientPtr client, int unit_id, const QString &mode, int poll_ms) override;
    bool refresh_values(ModbusClientPtr client, const QVariant &unit_id, const QVariant &mode,
                        const QVariant &poll_ms) override;
    void detach_client() override;

    // The status bar's count of outputs on, from the states last read.
    virtual void update_active();
    // The count while the states it counts are not known (before the first
    // status and from the start of an outage until the next one): "--" in
    // place of every number.
    virtual void show_active_unknown();
    QString active_text(const QString &count) const;

    // States last read, output 1 first, and the buttons, button i for output i.
    QList<bool> coils;
    QList<QPushButton *> buttons;
    QList<ChannelDelay> relay_delay_config;

    // The widgets every output page has (null where a page has none).
    QGroupBox *output_group = nullptr;
    QGridLayout *io_grid = nullptr;
    QPushButton *all_on_btn = nullptr;
    QPushButton *all_off_btn = nullptr;
    QPushButton *relay_delay_btn = nullptr;
    QLabel *active_label = nullptr;

protected:
    // Wires the worker's output slots and results: its single and batch
    // writes, the delay read and writes, the output status signal given,
    // write_failed where the worker has it, and relay_delay_ready.
    template <class W, class Single, class All, class StatusSignal>
    void connect_outputs(W *w, Single write_single, All write_all, StatusSignal status_ready)
    {
        // Each is a click of the worker's: it waits behind the request on
        // the wire, not behind the rest of the worker's step or pass.
        const auto session = [this] { return this->current_session(); };
        const auto read = ClickKind::Read;
        const auto write = ClickKind::Write;
        using R = OutputRequests;
        connect_click(_requests, &R::_sig_write_one, w, write_single, write, session);
        connect_click(_requests, &R::_sig_write_all, w, write_all, write, session);
        connect_click(_requests, &R::_sig_read_relay_delay, w, &W::read_relay_delay, read, session);
        if constexpr (requires { &W::reread_relay_delay; })
            connect_click(_requests, &R::_sig_reread_relay_delay, w, &W::reread_relay_delay, read, session);
        else
            connect_click(_requests, &R::_sig_reread_relay_delay, w, &W::read_relay_delay, read, session);
        connect_click(_requests, &R::_sig_write_relay_delay, w, &W::write_relay_delay, write, session);
        connect_click(_requests, &R::_sig_write_relay_delay_single, w, &W::write_single_relay_delay, write, session);
        this->connect_result(w, status_ready, [this](const QList<bool> &b) { _apply_status(b); });
        if constexpr (requires { &W::write_failed; })
            this->connect_result(w, &W::write_failed, [this](int i, bool s) { _on_write_failed(i, s); });
        // Owed to the user whatever the link does meanwhile (a worker
        // without it answers its switches through write_done).
        if constexpr (requires { &W::switch_failed; })
            this->connect_write_result(w, &W::switch_failed,
                                       [this](const QString &m, bool out) { _on_switch_failed(m, out); });
        this->connect_result(w, &W::relay_delay_ready, [this](const QList<ChannelDelay> &c) { _on_relay_delay(c); });
        // What the link told of the requests, for the dialogs waiting on
        // them; a panel on the digital-input module base has it wired there.
        if constexpr (!std::is_base_of_v<DigitalInputModulePanel, Base>) {
            this->connect_result(w, &PanelWorkerBase::request_unanswered,
                                 [this](int block, const QString &m) { on_request_unanswered(block, m); });
            this->connect_write_result(w, &PanelWorkerBase::write_sent,
                                       [this](int op, bool went_out) { this->_writes_sent.heard(op, went_out); });
            this->connect_write_result(w, &PanelWorkerBase::write_heard, [this](int op, bool answered, const QString &m) {
                on_write_heard(op, answered, m);
            });
        }
        if constexpr (requires { &W::hso_status_ready; })
            connect_hso_status(w);
    }
    // The status passes of the page's high-speed output table
    // (set_hso_table), for a worker whose output side connect_outputs took
    // under a worker class without them.
    template <class W>
    void connect_hso_status(W *w)
    {
        if (_hso_table)
            this->connect_result(w, &W::hso_status_ready,
                                 [this](const QList<HsoStatus> &all) { _show_hso_status(all); });
    }
    template <class W, class StatusSignal>
    void connect_outputs(W *w, StatusSignal status_ready)
    {
        connect_outputs(w, &W::write_single, &W::write_all, status_ready);
    }

    bool link_up() const { return this->connected && !this->_comm_down; }

    // A page with a high-speed output table (set before the first attach):
    // the worker's status passes reach it while the panel is connected, a
    // detach closes its dialogs and blanks it. An outage leaves its enable
    // buttons as they look (a click then sends nothing: a box gives the
    // link's state); the next status pass sets them.
    void set_hso_table(HsoOutputBlock *table) { _hso_table = table; }
    // The box of a dialog that needs the module to answer, during an outage:
    // the link's state in the shared words.
    void show_link_lost_box();

    // ---- page pieces
    // The page's main layout (spacing 6, margins 8) with the brand line (in
    // the traits' brand look) and the title. The title takes the module's
    // own title look where it has one (unset: the theme's).
    QVBoxLayout *build_page_header(const QString &title, const PanelStatusBase::TitleLook &title_look = {});
    // output_group with `caption`: the ON/OFF legend, then the All ON / All
    // OFF row; its layout, to which the panel adds its grid.
    QVBoxLayout *build_output_group(const QString &caption, int spacing = 4,
                                    const DigitalPanelBase::LegendSizes &legend = {}, int all_row_spacing = 8);
    // One checkable output button per output, button i at cell(i) of
    // io_grid, `size` pixels at `point_size` bold; a user's click writes.
    struct Cell {
        int row = 0;
        int column = 0;
        Qt::Alignment align = {};
    };
    void fill_output_grid(const std::function<Cell(int)> &cell, const std::function<QString(int)> &caption,
                          const std::function<QString(int)> &tooltip, QSize size = QSize(80, 42),
                          int point_size = 13);
    // The delay button, its caption naming the ON and OFF registers (the
    // two ranges alone, without their ON and OFF words, when `short_refs`).
    QPushButton *make_relay_delay_button(const QString &word = QString(), bool short_refs = false);
    // The communication settings button.
    QPushButton *make_settings_button(const QString &caption);
    // The timing and active labels (45 high, 14 pt bold), then `extra` when
    // given, then a stretch; a negative margin keeps the style's own.
    QFrame *build_status_bar(int spacing, int margin, QWidget *extra = nullptr);
    // Button `index` to `state`, with its caption, enabled or not.
    void set_output_button(int index, bool state, bool enabled);
    // Every button to `states` (off where none is given, with the off
    // caption), enabled or not.
    void set_output_buttons(const QList<bool> &states, bool enabled);
    void set_outputs_enabled(bool enabled);
    // Detached: the worker's step ends before its next request (a delay
    // batch under way runs as the module's delay rules say), the dialogs
    // close where the traits say so, every button shows off, disabled.
    void detach_outputs();
    // The outage handler of a panel whose every report takes every step:
    // marked down, polling stopped, buttons locked, error looks, comm_lost
    // to the host each time (the host counts them).
    void output_outage(const QString &message);
    // Outage and recovery by the traits: a panel whose output status
    // reports comm_ok takes every report itself (output_outage) and waits
    // for the next status to come back; else the base's link rules decide
    // and the buttons only lock at the start of an outage.
    void on_comm_error(const QString &message) override;
    void on_comm_recovered() override;
    void on_outage_started() override;
    // While the take waits for an answer no output state is the module's:
    // the buttons show none and take no clicks (the first status brings
    // both back), and the count is unknown.
    void show_values_unknown() override;
    // Taken again over the link and unit it holds (in an outage, or while
    // connected with no detach first): the buttons keep the last states
    // read and take no clicks, as in the outage, and the count of them
    // stays as shown, until the module answers.
    void show_values_held() override;
    // What a combined module shows of its inputs meanwhile: an input
    // cannot be shown disabled, so it shows no state until the first
    // answer (by default the input side's unknown look).
    virtual void show_inputs_while_held();
    // A write's answer: the delay dialog hears of a delay write's outcome,
    // then the panel takes it (on_output_write_done).
    void on_write_done(int operation, bool ok, const QString &message) override;
    // The panel's part of a write's answer. By default (a panel whose only
    // writes through write_done are the delay writes) a good write reads the
    // delays again and a failed one warns.
    virtual void on_output_write_done(int operation, bool ok, const QString &message);
    // The worker's operations that write the delays (OutputModuleWorker's).
    virtual bool is_delay_write(int operation) const;
    // A read on request that got no answer: the delay dialog hears of its
    // delays; on a panel with inputs, the input side of its blocks.
    virtual void on_request_unanswered(int block, const QString &message);
    // What a write's requests heard: the delay dialog of a delay write's;
    // on a panel with inputs, the input side of the others.
    virtual void on_write_heard(int operation, bool answered, const QString &message);
    // The attachment ended: no delay write sent before is answered.
    void on_writes_gone(AttachmentEnd why) override;
    // A read on request the module refused: named to the host by the base;
    // refused delays are forgotten and the open delay dialog shows them
    // unknown; on a panel with inputs, refused latches and details as the
    // digital-input mixin shows them.
    void on_read_refused(int block, const QString &message, CommFailureKind kind, const QString &read) override;
    // After the states or the link changed (by default the number on).
    virtual void on_outputs_changed() { update_active(); }
    void closeEvent(QCloseEvent *event) override;
    // Once per report of an outage, after the buttons are locked.
    virtual void on_output_outage() {}

    OutputPanelTraits _out;

private:
    // A status pass of the high-speed table; one queued before a detach or
    // during an outage shows nothing.
    void _show_hso_status(const QList<HsoStatus> &all);

    // The delay requests as they go out, whoever decided they may.
    void _send_delay_write(const QList<ChannelDelay> &configs);

    OutputRequests *_requests = nullptr;
    HsoOutputBlock *_hso_table = nullptr;
    // The buttons show no state: nothing read since the take's waiting
    // look, so an outage keeps none either.
    bool _states_unknown = false;
    void _show_states_unknown();
};

} // namespace orlune
