#pragma once
// The link side every panel with analog inputs shares, over the panel's Qt
// base: the analog-input mixin's panel side, the worker's input results wired
// into the mixin, the online and offline looks, what an outage and a recovery
// do to the inputs, and the poll-time label.
//
// AnalogInputLink<Base> sits between a panel and its Qt base (the analog base
// for the module panel and the load cell, the analog-output base for the
// 300 mA module). A module's own rules are its hooks:
//  - _online_looks_due() / _mark_online_looks(): when _set_online restyles
//    (by default once per outage, as the base's status tracking says);
//  - _status_look(online) / _timing_look(): the borders of the status and
//    timing labels (default: the base's);
//  - _before_offline_looks(): what else goes offline with the labels;
//  - _offline_on_outage(): whether an outage shows the offline looks as well
//    as the placeholders in the value cells; _outage_value_text(): the
//    placeholder. Every outage shows the sensor and alarm indicators unknown
//    until the next flags.
//
// AnalogInputSessionPanel adds the host protocol both input modules on the
// analog base share: attach, refresh, detach, and polling that a stop pauses
// (the pause flag keeps even a direct poll request from going out).

#include "core/scramble.h"
#include "panels/common/analog_input_panel.h"
#include "panels/common/panel_common.h"

#include <QCloseEvent>
#include <QLabel>
#include <QList>

#include <utility>

namespace orlune {

template <class Base>
class AnalogInputLink : public Base, public analog_input_panel {
public:
    using Base::Base;

    // analog_input_panel: the panel side
    QWidget *host_widget() override { return this; }
    bool panel_connected() const override { return this->connected && this->client; }
    bool panel_attached() const override { return this->client != nullptr; }
    bool panel_comm_down() const override { return this->_comm_down; }
    bool panel_has_worker() const override { return this->_worker_object() != nullptr; }
    // Both the analog base and the mixin name it; the mixin reads the offsets.
    void request_holding_refresh() override { analog_input_panel::request_holding_refresh(); }
    void on_writes_gone(AttachmentEnd why) override { forget_pending_writes(why); }

    // Shows the panel online where the module's rule says the looks are due,
    // and confirms the link to the host every time; nothing while down.
    void _set_online() override
    {
        if (this->_comm_down)
            return;
        // A take the module has not answered yet shows nothing good and
        // tells the host nothing: both come with the answer.
        if (this->defer_until_answered(SL("analog online"), [this] { _set_online(); }))
            return;
        if (_online_looks_due()) {
            _mark_online_looks();
            this->set_online_status(this->status_label, this->unit_id, QString(), _status_look(true));
            this->style_timing_label(this->timing_label, _timing_look());
        }
        Q_EMIT this->comm_ok();
    }

    void _set_offline()
    {
        _before_offline_looks();
        this->set_offline_status(this->status_label, QString(), _status_look(false));
        this->reset_timing_label(this->timing_label, QString(), _timing_look());
    }

    // Shown in an input value cell while the link is down.
    static QString value_placeholder() { return SL("--"); }

protected:
    // ---- module hooks (see the head of this file)
    virtual bool _online_looks_due() const { return !this->_online_shown; }
    virtual void _mark_online_looks() {}
    virtual LabelStyle _status_look(bool online) const
    {
        Q_UNUSED(online);
        return {};
    }
    virtual LabelStyle _timing_look() const { return {}; }
    virtual void _before_offline_looks() {}
    virtual bool _offline_on_outage() const { return false; }
    virtual QString _outage_value_text() const { return value_placeholder(); }

    // A take that waits for an answer: the module's offline look where its
    // outage shows one, and always while no loss is counted; the values and
    // the sensor and alarm indicators unknown.
    void show_take_doubt_look(bool lost) override
    {
        Base::show_take_doubt_look(lost);
        if (!lost || _offline_on_outage())
            _set_offline();
    }
    void show_values_unknown() override
    {
        Base::show_values_unknown();
        for (const auto &label : std::as_const(_ai_labels))
            if (label)
                label->setText(_outage_value_text());
        show_ai_states_unknown();
    }

    // The base has marked the panel down and stopped polling.
    void on_outage_started() override
    {
        if (_offline_on_outage())
            _set_offline();
        Base::on_outage_started();
        for (const auto &label : std::as_const(_ai_labels))
            if (label)
                label->setText(_outage_value_text());
        show_ai_states_unknown();
    }

    void on_comm_recovered() override
    {
        if (!this->client)
            return;
        if (this->_recovery_already_told())
            return;
        this->connected = true;
        this->_comm_down = false;
        // The poll timer stays as it is: the host resumes polling through
        // refresh or the polling controls.
        _set_online();
    }

    // A block read on request that the module refused: the base names it
    // to the host; an analog block is then forgotten and shown unknown in
    // its open dialog.
    void on_read_refused(int block, const QString &message, CommFailureKind kind, const QString &read) override
    {
        Base::on_read_refused(block, message, kind, read);
        if (const auto b = ai_block_of(block))
            ai_block_refused(*b, message, kind);
    }

    void on_timing(double ms) override
    {
        if (this->_comm_down)
            return;
        this->update_timing_label(this->timing_label, ms);
    }

    // The mixin's requests queued to worker w and its input results passed
    // back, dropped when they belong to an earlier session.
    template <class W>
    void connect_ai_worker(W *w)
    {
        connect_ai_results(w, [this](auto *worker, auto signal, auto handler) {
            this->connect_result(worker, signal, handler);
        });
        this->connect_write_result(w, &W::write_sent,
                                   [this](int op, bool went_out) { this->_ai_writes_sent.heard(op, went_out); });
        this->connect_write_result(w, &W::write_heard, [this](int op, bool answered, const QString &why) {
            ai_write_heard(op, answered, why);
        });
    }
};

class AnalogInputSessionPanel : public AnalogInputLink<AnalogPanelBase> {
    Q_OBJECT
public:
    using AnalogInputLink<AnalogPanelBase>::AnalogInputLink;

    // HostPanel
    void attach_client(ModbusClientPtr client, int unit_id, const QString &mode, int poll_ms) override;
    bool refresh(ModbusClientPtr client = nullptr, std::optional<int> unit_id = std::nullopt,
                 std::optional<QString> mode = std::nullopt, std::optional<int> poll_ms = std::nullopt) override;
    void detach_client() override;
    // Stopping marks polling paused, so not even a direct poll request goes
    // out; resuming clears the mark and, while linked, polls at once.
    void stop_polling() override;
    void resume_polling() override;
    void pause_polling() { stop_polling(); }
    void start_polling() { resume_polling(); }

    // Poll-timer tick; also asked for directly after attach, refresh and a
    // data type change.
    void _request_poll() { _trigger_poll(); }

protected:
    // What attach and refresh do once the worker holds the new client.
    virtual void _start_session_io() = 0;
    // Runs on attach only, once the new worker session is open.
    virtual void _after_attach() {}
    // Lets a module close or forget its own dialogs and flags on detach.
    virtual void _after_detach() {}
    // When the communication settings dialog closes on a live link the poll
    // timer runs again; unlike resume_polling, the first poll follows its
    // first tick.
    void _resume_after_settings_dialog() override;
    void closeEvent(QCloseEvent *event) override;
};

} // namespace orlune
