#include "panels/common/analog_input_link.h"

namespace orlune {

void AnalogInputSessionPanel::attach_client(ModbusClientPtr client_, int unit_id_, const QString &mode_, int poll_ms)
{
    _stop_auto_addr_read();
    // The module's attach rule decides whether the panel detaches first.
    init_analog_connection(std::move(client_), unit_id_, poll_ms);
    if (!mode_.isNull())
        mode = mode_;
    _polling_paused = false;
    start_worker_session();
    _after_attach();
    _start_session_io();
}

bool AnalogInputSessionPanel::refresh(ModbusClientPtr client_, std::optional<int> unit_id_,
                                      std::optional<QString> mode_, std::optional<int> poll_ms)
{
    if (!apply_analog_refresh(std::move(client_), unit_id_ ? QVariant(*unit_id_) : QVariant(),
                              mode_ ? QVariant(*mode_) : QVariant(), poll_ms ? QVariant(*poll_ms) : QVariant()))
        return false;
    // Without a live worker and client nothing would poll: the host attaches anew.
    if (!start_worker_session())
        return false;
    // The host hands the link back once its probe was answered: the
    // session's own reads are heard after that answer, so a loss they make
    // stands.
    heard_link();
    _start_session_io();
    return true;
}

void AnalogInputSessionPanel::detach_client()
{
    AnalogPanelBase::detach_client();
    _polling_paused = false;
    forget_ai_values();
    _after_detach();
}

void AnalogInputSessionPanel::stop_polling()
{
    _polling_paused = true;
    AnalogPanelBase::stop_polling();
}

void AnalogInputSessionPanel::resume_polling()
{
    _polling_paused = false;
    // The communication settings dialog keeps polling off while it is open.
    if (!connected || !client || _baud_parity_dialog())
        return;
    _safe_start_timer(poll_timer, _poll_ms);
    _request_poll();
}

void AnalogInputSessionPanel::_resume_after_settings_dialog()
{
    _polling_paused = false;
    _safe_start_timer(poll_timer, _poll_ms);
}

void AnalogInputSessionPanel::closeEvent(QCloseEvent *event)
{
    detach_client();
    AnalogPanelBase::closeEvent(event);
}

} // namespace orlune
