#include "panels/common/output_module_panel.h"

#include "core/message_box.h"
#include "core/scramble.h"
#include "panels/common/digital_input_module_panel.h"

#include <QPushButton>
#include <QTimer>

namespace orlune {

// ---------------------------------------------------------------- outputs

template <class Base>
void OutputModulePanel<Base>::write_point(int index, bool state)
{
    if (!link_up())
        return;
    // The click has already toggled the button; its caption follows it
    // until the read-back confirms or corrects it.
    if (_out.caption && index >= 0 && index < buttons.size())
        buttons[index]->setText(_out.caption(index, state));
    Q_EMIT _requests->_sig_write_one(index, state);
}

template <class Base>
void OutputModulePanel<Base>::all_on()
{
    if (link_up())
        Q_EMIT _requests->_sig_write_all(true);
}

template <class Base>
void OutputModulePanel<Base>::all_off()
{
    if (link_up())
        Q_EMIT _requests->_sig_write_all(false);
}

template <class Base>
void OutputModulePanel<Base>::set_output_buttons(const QList<bool> &states, bool enabled)
{
    for (int i = 0; i < buttons.size(); ++i) {
        QPushButton *b = buttons[i];
        const bool on = i < states.size() && states[i];
        const bool blocked = b->blockSignals(true);
        b->setChecked(on);
        if (_out.caption)
            b->setText(_out.caption(i, states.isEmpty() ? std::nullopt : std::optional<bool>(on)));
        b->setEnabled(enabled);
        b->blockSignals(blocked);
    }
}

template <class Base>
void OutputModulePanel<Base>::set_outputs_enabled(bool enabled)
{
    for (QPushButton *b : std::as_const(buttons))
        b->setEnabled(enabled);
}

template <class Base>
void OutputModulePanel<Base>::_apply_status(const QList<bool> &bits)
{
    switch (_out.link) {
    case OutputPanelTraits::Link::StatusEndsOutage:
        if (this->_comm_down && this->client) {
            this->_comm_down = false;
            this->connected = true;
        }
        Q_EMIT this->comm_ok();
        break;
    case OutputPanelTraits::Link::RulesStatusOk:
        if (!this->end_outage_on_data())
            Q_EMIT this->comm_ok();
        break;
    case OutputPanelTraits::Link::Rules:
        // A status after a detach or during an outage changes nothing.
        if (!this->connected)
            return;
        break;
    }
    coils = bits.mid(0, _out.count);
    while (coils.size() < _out.count)
        coils.append(false);
    set_output_buttons(coils, true);
    if (_out.link != OutputPanelTraits::Link::Rules) {
        Q_EMIT _requests->io_updated();
        this->set_online_status(this->status_label, this->unit_id);
    }
    on_outputs_changed();
}

template <class Base>
void OutputModulePanel<Base>::_on_write_failed(int index, bool requested_state)
{
    if (index < 0 || index >= buttons.size())
        return;
    // The click toggled the button; the module did not follow.
    QPushButton *b = buttons[index];
    const bool blocked = b->blockSignals(true);
    b->setChecked(!requested_state);
    if (_out.caption)
        b->setText(_out.caption(index, !requested_state));
    b->blockSignals(blocked);
}

template <class Base>
void OutputModulePanel<Base>::detach_outputs()
{
    // A step or delay batch under way ends before its next request instead
    // of holding a link this panel no longer owns.
    if (PanelWorkerBase *w = this->_worker_object())
        w->request_stop();
    close_alarm_delay_dialog();
    set_output_buttons({}, false);
    coils = QList<bool>(_out.count, false);
    on_outputs_changed();
}

template <class Base>
void OutputModulePanel<Base>::output_outage(const QString &message)
{
    this->_comm_down = true;
    this->connected = false;
    this->_safe_stop_timer(this->_polling_timer());
    set_output_buttons(_out.outage_keeps_states ? coils : QList<bool>{}, false);
    this->set_error_status(this->status_label, this->unit_id);
    on_output_outage();
    Q_EMIT this->comm_lost(message.trimmed().isEmpty() ? this->comm_lost_fallback_text() : message);
}

template <class Base>
void OutputModulePanel<Base>::on_comm_error(const QString &message)
{
    if (_out.link == OutputPanelTraits::Link::StatusEndsOutage)
        output_outage(message);
    else
        Base::on_comm_error(message);
}

template <class Base>
void OutputModulePanel<Base>::on_comm_recovered()
{
    // Where the status ends outages, the output status that ends this one
    // brings the panel back and tells the host.
    if (_out.link != OutputPanelTraits::Link::StatusEndsOutage)
        Base::on_comm_recovered();
}

template <class Base>
void OutputModulePanel<Base>::on_outage_started()
{
    Base::on_outage_started();
    // The buttons keep the last states read but take no clicks.
    set_outputs_enabled(false);
}

template <class Base>
void OutputModulePanel<Base>::on_write_done(int operation, bool ok, const QString &message)
{
    Q_UNUSED(operation);
    _on_write_done(ok, message);
}

// ---------------------------------------------------------------- delays

template <class Base>
void OutputModulePanel<Base>::request_relay_delay_refresh()
{
    if (_out.has_delays && this->connected)
        Q_EMIT _requests->_sig_read_relay_delay();
}

template <class Base>
void OutputModulePanel<Base>::request_relay_delay_write(const QList<ChannelDelay> &configs)
{
    if (!_out.has_delays || !this->connected)
        return;
    Q_EMIT _requests->_sig_write_relay_delay(configs);
    // The read queues behind the batch in the worker thread.
    if (_out.reread_after_every_delay_batch)
        QTimer::singleShot(300, this, [this] { request_relay_delay_refresh(); });
}

template <class Base>
void OutputModulePanel<Base>::request_relay_delay_write_single(int channel_index, int on_delay, int off_delay)
{
    if (_out.has_delays && this->connected)
        Q_EMIT _requests->_sig_write_relay_delay_single(channel_index, on_delay, off_delay);
}

template <class Base>
void OutputModulePanel<Base>::_open_relay_delay_dialog()
{
    if (_out.delay_dialog_needs_live_link && this->_comm_down) {
        message_box::critical(this, SL("Communication lost"),
                              SL("The module does not answer; refresh the connection first."));
        return;
    }
    if (!this->connected) {
        message_box::warning(this, SL("Not connected"), SL("Connect to the module before opening this dialog."));
        return;
    }
    show_alarm_delay_dialog();
}

template <class Base>
void OutputModulePanel<Base>::_on_relay_delay(const QList<ChannelDelay> &configs)
{
    relay_delay_config = configs;
    Q_EMIT _requests->relay_delay_updated(configs);
    Q_EMIT _requests->alarm_delay_updated(configs);
    publish_alarm_delays(configs);
}

template <class Base>
void OutputModulePanel<Base>::_on_write_done(bool ok, const QString &message)
{
    if (ok) {
        // The dialog shows what the module now holds.
        request_relay_delay_refresh();
        return;
    }
    if (!message.isEmpty())
        message_box::warning(this, SL("Delay write failed"), message);
}

template class OutputModulePanel<DigitalPanelBase>;
template class OutputModulePanel<DigitalInputModulePanel>;

} // namespace orlune
