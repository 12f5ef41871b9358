#include "panels/common/analog_input_panel.h"

#include "base/app_logging.h"
#include "core/float_text.h"
#include "core/message_box.h"
#include "core/same_list.h"
#include "core/scramble.h"
#include "panels/common/analog_input_dialogs.h"
#include "panels/common/calibration_dialog.h"
#include "panels/common/dialog_precheck.h"
#include "panels/common/host_panel.h"
#include "panels/common/panel_common.h"
#include "panels/common/panel_helpers.h"
#include "core/register_refs.h"

#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <exception>

namespace orlune {

namespace ai {

QString AI_RAW_ADDR() { return SL("AI_RAW_ADDR"); }
QString AI_FLOAT_ADDR() { return SL("AI_FLOAT_ADDR"); }
QString DI_SENSOR_OPEN_ADDR() { return SL("DI_SENSOR_OPEN_ADDR"); }
QString DI_AI_ALARM_STATUS_ADDR() { return SL("DI_AI_ALARM_STATUS_ADDR"); }
QString DI_AI_ALARM_LATCH_STATUS_ADDR() { return SL("DI_AI_ALARM_LATCH_STATUS_ADDR"); }
QString AI_ALARM_COUNTER_ADDR() { return SL("AI_ALARM_COUNTER_ADDR"); }
QString AI_ALARM_COUNTER_RESET_COIL_ADDR() { return SL("AI_ALARM_COUNTER_RESET_COIL_ADDR"); }

QString value_font_family() { return SL("DejaVu Sans Mono"); }

QString write_failed_title() { return SL("Write failed"); }
QString write_caption() { return SL("Write"); }

QString row_style(const QString &text, const QString &frame)
{
    return SL("QLabel { color: %1; background-color: #ffffff; border: 1px solid %2; border-radius: 6px;"
              " padding: 2px 8px; }")
        .arg(text, frame);
}

QString indicator_style(const QString &colour)
{
    return SL("QLabel { background-color: %1; color: white; border-radius: 4px; padding: 2px 8px; }").arg(colour);
}

QString value_text(double value, bool float_mode, double raw_scale)
{
    if (!std::isfinite(value))
        return SL("invalid");
    if (float_mode)
        return format_fixed_significant(value, 6);
    // nearbyint rounds in the default mode: exact halves go to the even integer.
    const double raw = std::nearbyint(value * raw_scale);
    if (std::fabs(raw) > 9.0e15)
        return SL("invalid");
    return QString::number(static_cast<qint64>(raw));
}

} // namespace ai

std::optional<QString> check_alarm_configs(const QList<AlarmChannelConfig> &configs)
{
    for (int i = 0; i < configs.size(); ++i) {
        const AlarmChannelConfig &c = configs[i];
        if (c.alarm_mode < 0 || c.alarm_mode > ai::ALARM_MODE_MAX)
            return SL("Channel %1: alarm mode %2 is not one of 0 to %3.").arg(i + 1).arg(c.alarm_mode).arg(ai::ALARM_MODE_MAX);
        if (c.alarm_min < ai::LIMIT_MIN || c.alarm_min > ai::LIMIT_MAX || c.alarm_max < ai::LIMIT_MIN ||
            c.alarm_max > ai::LIMIT_MAX)
            return SL("Channel %1: the alarm limits must lie from %2 to %3.").arg(i + 1).arg(ai::LIMIT_MIN).arg(ai::LIMIT_MAX);
        if (c.output < 0 || c.output > ai::ALARM_OUTPUT_MAX)
            return SL("Channel %1: output %2 is not one of 0 to %3.").arg(i + 1).arg(c.output).arg(ai::ALARM_OUTPUT_MAX);
    }
    return std::nullopt;
}

namespace {

QString fault_style(const QString &colour)
{
    return SL("QLabel { background-color: %1; color: white; border-radius: 4px; padding: 2px 8px; font-weight: bold; }")
        .arg(colour);
}

QString healthy_style(const QString &colour) { return ai::indicator_style(colour); }

// The display handlers run in queued result slots: a panel that lacks a
// register key or a label stops the repaint there and logs it, instead of
// throwing into the event loop.
template <class F>
void guarded(const QString &what, F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        log_exception(SL("Analog channel display: %1").arg(what), e);
    }
}

QLabel *label_at(const QList<QPointer<QLabel>> &labels, int i)
{
    return i >= 0 && i < labels.size() ? labels[i].data() : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Display

void analog_input_panel::_refresh_ai_channel_labels()
{
    guarded(SL("captions"), [this] {
        for (int i = 0; i < _ai_channel_labels.size(); ++i) {
            QLabel *label = label_at(_ai_channel_labels, i);
            if (!label)
                continue;
            if (is_float_mode) {
                const int start = INPUT_REG_REF_BASE + cm::_panel_addr(*this, ai::AI_FLOAT_ADDR()) + 2 * i;
                label->setText(SL("CH%1  (IR %2-%3, float)").arg(i + 1).arg(start).arg(start + 1));
            } else {
                const int address = INPUT_REG_REF_BASE + cm::_panel_addr(*this, ai::AI_RAW_ADDR()) + i;
                label->setText(SL("CH%1  (IR %2, raw)").arg(i + 1).arg(address));
            }
        }
    });
}

void analog_input_panel::_on_analog(const QList<double> &values)
{
    ai_values = values;
    guarded(SL("values"), [this, &values] {
        const int n = cm::_panel_ai_len(*this);
        for (int i = 0; i < n; ++i) {
            const QString unit = ai_value_unit_of(i);
            QLabel *label = label_at(_ai_labels, i);
            if (!label)
                continue;
            // A channel the answer did not carry has no value to show.
            if (i >= values.size()) {
                label->setText(SL("--"));
                continue;
            }
            const double v = values[i];
            const double scale = ai_raw_scale();
            const QString text = ai::value_text(v, is_float_mode, scale);
            // The unit goes only with a number, never after "invalid".
            const bool number = std::isfinite(v) && (is_float_mode || std::fabs(v * scale) <= 9.0e15);
            label->setText(number && !unit.isEmpty() ? SL("%1 %2").arg(text, unit) : text);
        }
        _set_online();
    });
}

void analog_input_panel::_on_sensor(const QList<bool> &bits)
{
    if (_applied_sensor_bits && same_list(*_applied_sensor_bits, bits))
        return;
    sensor_open = bits;
    guarded(SL("sensor state"), [this, &bits] {
        const int n = cm::_panel_ai_len(*this);
        const PanelTheme &t = theme();
        for (int i = 0; i < n; ++i) {
            const bool open = i < bits.size() && bits[i];
            const int address = DISCRETE_REF_BASE + cm::_panel_addr(*this, ai::DI_SENSOR_OPEN_ADDR()) + i;
            QLabel *label = label_at(_sensor_labels, i);
            if (!label)
                continue;
            if (open) {
                label->setText(SL("Sensor open (DI %1)").arg(address));
                label->setStyleSheet(fault_style(t.ERROR_COLOR));
            } else {
                label->setText(SL("Sensor OK (DI %1)").arg(address));
                label->setStyleSheet(healthy_style(t.ONLINE_COLOR));
            }
        }
        _applied_sensor_bits = bits;
    });
}

void analog_input_panel::_on_ai_alarm_status(const QList<bool> &bits)
{
    if (_applied_alarm_bits && same_list(*_applied_alarm_bits, bits))
        return;
    ai_alarm_active = bits;
    _refresh_ai_alarm_labels();
    _applied_alarm_bits = bits;
}

void analog_input_panel::_refresh_ai_alarm_labels()
{
    guarded(SL("alarm state"), [this] {
        const int n = cm::_panel_ai_len(*this);
        const PanelTheme &t = theme();
        for (int i = 0; i < n; ++i) {
            const bool on = i < ai_alarm_active.size() && ai_alarm_active[i];
            const int address = DISCRETE_REF_BASE + cm::_panel_addr(*this, ai::DI_AI_ALARM_STATUS_ADDR()) + i;
            QLabel *label = label_at(_alarm_labels, i);
            if (!label)
                continue;
            if (on) {
                label->setText(SL("ALARM (DI %1)").arg(address));
                label->setStyleSheet(fault_style(t.ERROR_COLOR));
            } else {
                label->setText(SL("No alarm (DI %1)").arg(address));
                label->setStyleSheet(healthy_style(t.ONLINE_COLOR));
            }
        }
    });
}

void analog_input_panel::show_ai_states_unknown()
{
    // A panel without state tiles (the load cell) has no addresses of them
    // to look up either.
    if (_sensor_labels.isEmpty() && _alarm_labels.isEmpty())
        return;
    guarded(SL("unknown states"), [this] {
        const int n = cm::_panel_ai_len(*this);
        const int sensor = DISCRETE_REF_BASE + cm::_panel_addr(*this, ai::DI_SENSOR_OPEN_ADDR());
        const int alarm = DISCRETE_REF_BASE + cm::_panel_addr(*this, ai::DI_AI_ALARM_STATUS_ADDR());
        // The padding of the known looks, so a cell keeps its size.
        const QString padding = SL("padding: 2px 8px;");
        for (int i = 0; i < n; ++i) {
            show_state_unknown(label_at(_sensor_labels, i),
                               SL("Sensor %1 (DI %2)").arg(unknown_state_text()).arg(sensor + i), 4, padding);
            show_state_unknown(label_at(_alarm_labels, i),
                               SL("Alarm %1 (DI %2)").arg(unknown_state_text()).arg(alarm + i), 4, padding);
        }
    });
    // The next flags repaint, also where they equal the last ones.
    _applied_sensor_bits.reset();
    _applied_alarm_bits.reset();
}

void analog_input_panel::forget_ai_values()
{
    forget_current_values();
    alarm_config.reset();
    alarm_delay_config.reset();
    ai_alarm_latched_status.clear();
    ai_alarm_counters.clear();
    _latched_carried = 0;
    _counters_carried = 0;
    _refused_blocks.clear();
    _applied_sensor_bits.reset();
    _applied_alarm_bits.reset();
}

QString written_then_refused_text(const QString &written, const QString &refusal)
{
    const QString reading = SL("Reading ");
    // "Reading the channel offsets was refused: ..." follows as "then
    // reading ...", so the line reads as one account.
    const QString rest = refusal.startsWith(reading) ? SL("reading ") + refusal.mid(reading.size()) : refusal;
    return SL("%1 Then %2").arg(written, rest);
}

void analog_input_panel::forget_pending_writes(AttachmentEnd why)
{
    // The refusals were the module's of this attachment; the next one may
    // reach another module.
    _refused_blocks.clear();
    if (_calibration_dialog) {
        const CalibrationConfigDialog::ResultTaken taken = _calibration_dialog->forget_pending_writes(why);
        // A batch the closed dialog holds the failure of is told once the
        // end of the attachment has run its course, never in the middle of
        // a scan or a detach.
        if (taken.untold) {
            QPointer<QWidget> host(host_widget());
            QTimer::singleShot(0, host, [this, host, text = *taken.untold, out = taken.went_out] {
                if (host)
                    _warn_write_failed(text, out);
            });
        }
    }
    _writes_gone_listeners.notify(why);
}

std::optional<QString> analog_input_panel::block_refusal(AiBlock block) const
{
    const auto refusal = refused_block(block);
    if (!refusal)
        return std::nullopt;
    return refusal->message;
}

std::optional<analog_input_panel::BlockRefusal> analog_input_panel::refused_block(AiBlock block) const
{
    const auto it = _refused_blocks.constFind(int(block));
    if (it == _refused_blocks.cend())
        return std::nullopt;
    return *it;
}

// ---------------------------------------------------------------------------
// Results

void analog_input_panel::_on_holdings(const QList<int> &vals)
{
    _block_answered(AiBlock::Offsets);
    publish_current_offsets(vals);
    _read_answered();
}

void analog_input_panel::_on_gains(const QList<double> &vals)
{
    _block_answered(AiBlock::Gains);
    publish_current_gains(vals);
    _read_answered();
}

void analog_input_panel::_on_alarm_config(const QList<AlarmChannelConfig> &configs)
{
    _block_answered(AiBlock::AlarmConfig);
    alarm_config = configs;
    _alarm_config_listeners.notify(configs);
    _read_answered();
}

// The stored lists keep one entry per channel (padded); the dialogs hear
// only what the answer carried.
void analog_input_panel::_on_ai_alarm_latched_status(const QList<bool> &bits)
{
    _block_answered(AiBlock::LatchedAlarms);
    int n = 1;
    guarded(SL("latched alarms"), [this, &n] { n = cm::_panel_ai_len(*this); });
    QList<bool> status(n, false);
    for (int i = 0; i < n && i < bits.size(); ++i)
        status[i] = bits[i];
    ai_alarm_latched_status = status;
    _latched_outcome(false);
    _latched_carried = static_cast<int>(std::min<qsizetype>(n, bits.size()));
    _latched_listeners.notify(ai_alarm_latched_read());
    _latched_read_heard(true);
}

void analog_input_panel::_on_ai_alarm_counters(const QList<int> &counters)
{
    _block_answered(AiBlock::AlarmCounters);
    int n = 1;
    guarded(SL("alarm counters"), [this, &n] { n = cm::_panel_ai_len(*this); });
    QList<int> out(n, 0);
    for (int i = 0; i < n && i < counters.size(); ++i)
        out[i] = counters[i];
    ai_alarm_counters = out;
    _latched_outcome(true);
    _counters_carried = static_cast<int>(std::min<qsizetype>(n, counters.size()));
    _counters_listeners.notify(ai_alarm_counters_read());
    _latched_read_heard(true);
}

void analog_input_panel::ai_block_refused(AiBlock block, const QString &message, CommFailureKind kind)
{
    _refused_blocks.insert(int(block), {message, kind});
    switch (block) {
    case AiBlock::Offsets:
    case AiBlock::Gains:
        publish_calibration_refused(block, message, kind);
        return;
    case AiBlock::AlarmConfig:
        alarm_config.reset();
        break;
    case AiBlock::LatchedAlarms:
        ai_alarm_latched_status.clear();
        _latched_carried = 0;
        _latched_outcome(false);
        break;
    case AiBlock::AlarmCounters:
        ai_alarm_counters.clear();
        _counters_carried = 0;
        _latched_outcome(true);
        break;
    case AiBlock::AlarmDelays:
        alarm_delay_config.reset();
        publish_alarm_delays_refused(message);
        break;
    default:
        break;
    }
    notify_refused(block, message, kind);
    if (block == AiBlock::LatchedAlarms || block == AiBlock::AlarmCounters)
        _latched_read_heard(true);
    else
        _read_answered();
}

void analog_input_panel::ai_block_unanswered(AiBlock block, const QString &message)
{
    if (block == AiBlock::AlarmDelays)
        publish_alarm_delays_unanswered(message);
    const bool counted = _unanswered_listeners.notify(block, message);
    if (block == AiBlock::LatchedAlarms || block == AiBlock::AlarmCounters) {
        _latched_outcome(block == AiBlock::AlarmCounters);
        _latched_read_heard(false, message);
        return;
    }
    // The alarm delays go to the panel's count where their answers do.
    if (counted || block == AiBlock::AlarmDelays)
        return;
    // A read no open dialog waits for (at attach, after a write) counts
    // like every other request of the panel's.
    if (auto *panel = qobject_cast<HostPanel *>(host_widget()))
        panel->request_unanswered(message);
}

bool analog_input_panel::ai_write_heard(int op, bool answered, const QString &why)
{
    if (op < ai::OpWriteOffsets || op > ai::OpResetAlarmCounter)
        return false;
    if (op == ai::OpResetAlarmCounter && _ai_alarm_status_dialog && _ai_alarm_status_dialog->is_attached()) {
        _ai_alarm_status_dialog->_reset_heard(answered, why);
        return true;
    }
    if (auto *panel = qobject_cast<HostPanel *>(host_widget()))
        panel->dialog_heard(answered, why);
    return true;
}

void analog_input_panel::_read_answered()
{
    // An answer is an answer whoever asked: it ends a loss the panel's count
    // declared, also where no dialog waits for it (a dialog that does hears
    // it too, which changes nothing more).
    if (auto *panel = qobject_cast<HostPanel *>(host_widget()))
        panel->request_answered();
}

void analog_input_panel::_latched_read_heard(bool answered, const QString &why)
{
    // The reads no open dialog hears (after a write, a closed dialog's last
    // one) count like every other request.
    latched_read_heard(qobject_cast<HostPanel *>(host_widget()), _ai_alarm_status_dialog, answered, why);
}

void analog_input_panel::_refresh_after_write(int op)
{
    Q_UNUSED(op);
    request_holding_refresh();
    request_gain_refresh();
    request_alarm_config_refresh();
    request_ai_alarm_counter_refresh();
    request_ai_alarm_latched_status_refresh();
}

void analog_input_panel::_on_ai_write_done(int op, bool ok, const QString &msg)
{
    const WriteWentOut went_out = _ai_writes_sent.take(op);
    // The read-back follows the polls: it rests through an outage, which a
    // write the module took does not end (the host's refresh does), so it
    // adds no traffic to a link that counts as lost.
    if (panel_connected()) {
        if (ok)
            _refresh_after_write(op);
        else if (op == ai::OpWriteGains)
            // A gain write that stopped part-way may have left a channel's
            // float half-written: show what the module holds now.
            request_gain_refresh();
    }
    bool shown = false;
    // Only offset and gain completions belong to the calibration dialog: an
    // alarm write's answer is never counted against its pending batch.
    const bool calibration = op == ai::OpWriteOffsets || op == ai::OpWriteGains;
    CalibrationConfigDialog::ResultTaken taken;
    if (calibration && _calibration_dialog) {
        taken = _calibration_dialog->take_calibration_write_result(ok, msg, went_out);
        shown = _calibration_dialog->isVisible();
    }
    _write_listeners.notify(op, ok, msg);
    if (!shown && taken.in_batch) {
        // A batch of the calibration dialog, which is off the screen: one
        // box tells all of it once its last part has come (an offset write
        // that met the silence, then the gains the loss held back).
        if (taken.untold)
            _warn_write_failed(*taken.untold, taken.went_out);
        return;
    }
    if (!ok && !shown)
        _warn_write_failed(msg.trimmed().isEmpty() ? SL("The module did not accept the write.") : msg, went_out);
}

void analog_input_panel::_warn_write_failed(const QString &text, WriteWentOut went_out)
{
    // A module's own caption stands; the shared one tells a write that
    // never went out as not sent.
    const QString title = write_failed_box_title();
    message_box::warning(host_widget(), title == ai::write_failed_title() ? write_outcome_title(went_out) : title,
                         text);
}

// ---------------------------------------------------------------------------
// Requests

void analog_input_panel::request_holding_refresh()
{
    if (panel_attached())
        _send_read_holdings();
}

quint64 analog_input_panel::_click_session() const
{
    const auto *panel = dynamic_cast<const PanelStatusBase *>(this);
    return panel ? panel->current_session() : 0;
}

void analog_input_panel::request_holding_write(const QList<int> &vals)
{
    if (panel_attached())
        _send_write_holdings(vals);
}

void analog_input_panel::request_gain_refresh()
{
    if (panel_attached())
        _send_read_gains();
}

void analog_input_panel::request_gain_write(const QList<double> &vals)
{
    if (panel_attached())
        _send_write_gains(vals);
}

void analog_input_panel::request_gain_write_after_offsets(const QList<double> &vals)
{
    if (panel_attached())
        _send_write_gains_after_offsets(vals);
}

void analog_input_panel::request_alarm_config_refresh()
{
    if (panel_attached())
        _send_read_alarm_config();
}

void analog_input_panel::request_alarm_config_write(const QList<AlarmChannelConfig> &configs)
{
    if (!panel_attached())
        return;
    _send_write_alarm_config(configs);
    _schedule_alarm_reread([this] { request_alarm_config_refresh(); });
}

void analog_input_panel::_schedule_alarm_reread(const std::function<void()> &reread)
{
    const int ms = alarm_write_reread_ms();
    if (ms <= 0)
        return;
    // Bound to the panel: the re-read never fires into a destroyed panel,
    // and it asks the panel again (its own version); like the read-back of
    // the other writes it rests while the link counts as lost then.
    QTimer::singleShot(ms, host_widget(), [this, reread] {
        if (panel_connected())
            reread();
    });
}

void analog_input_panel::request_alarm_delay_refresh()
{
    if (panel_attached())
        _send_read_alarm_delay();
}

void analog_input_panel::request_alarm_delay_write(const QList<ChannelDelay> &configs)
{
    if (!panel_attached())
        return;
    _send_write_alarm_delay(configs);
    _schedule_alarm_reread([this] { request_alarm_delay_refresh(); });
}

void analog_input_panel::_on_alarm_delay(const QList<ChannelDelay> &configs)
{
    _block_answered(AiBlock::AlarmDelays);
    alarm_delay_config = configs;
    publish_alarm_delays(configs);
}

QVariant analog_input_panel::alarm_delay_channel_count() const
{
    const int n = cm::_panel_ai_len(*this);
    return n > 0 ? QVariant(n) : QVariant();
}

QString analog_input_panel::alarm_delay_target_name() const
{
    return SL("Alarm");
}

void analog_input_panel::request_ai_alarm_latched_status_refresh()
{
    if (!panel_attached())
        return;
    _send_read_ai_alarm_latched_status();
    // The open latched-alarm dialog waits for this read's outcome rather
    // than sending one of its own beside it.
    const bool told = _ai_alarm_status_dialog && _ai_alarm_status_dialog->is_attached() && _latched_dialog_reads == 0;
    if (_ai_alarm_status_dialog)
        _ai_alarm_status_dialog->panel_read_sent(false);
    _follow_latched_read(false, told);
}

void analog_input_panel::request_ai_alarm_counter_refresh()
{
    if (!panel_attached())
        return;
    _send_read_ai_alarm_counters();
    const bool told = _ai_alarm_status_dialog && _ai_alarm_status_dialog->is_attached() && _latched_dialog_reads == 0;
    if (_ai_alarm_status_dialog)
        _ai_alarm_status_dialog->panel_read_sent(true);
    _follow_latched_read(true, told);
}

void analog_input_panel::_follow_latched_read(bool counters, bool told)
{
    auto *base = dynamic_cast<PanelStatusBase *>(host_widget());
    const void *worker = base ? base->_worker_object() : nullptr;
    if (!worker)
        return;
    LatchedReads &reads = _latched_reads[counters ? 1 : 0];
    // A new worker: what the last one owed will not come, and is not
    // waited for (the end of the attachment told the dialog).
    if (reads.worker != worker)
        reads = {worker};
    const quint64 index = ++reads.sent;
    base->after_queued_requests(
        [this, counters, index, told, worker] { _latched_read_turn_passed(counters, index, told, worker); });
}

void analog_input_panel::_latched_read_turn_passed(bool counters, quint64 index, bool told, const void *worker)
{
    LatchedReads &reads = _latched_reads[counters ? 1 : 0];
    if (reads.worker != worker)
        return;
    // Every read up to this one has had its turn, and the outcome of each
    // that went out has come: one short is this read's, which a loss kept
    // at home (a request held back brings none).
    if (reads.outcomes + reads.stayed_home >= index)
        return;
    ++reads.stayed_home;
    if (told && _ai_alarm_status_dialog)
        _ai_alarm_status_dialog->panel_read_dropped(counters);
}

void analog_input_panel::request_ai_alarm_counter_reset(int index)
{
    if (panel_attached())
        _send_write_ai_alarm_counter_reset(index);
}

// ---------------------------------------------------------------------------
// Openers

bool analog_input_panel::_may_open_kept_dialog()
{
    // The words of the link's state, as every other opener and the
    // settings button give them.
    QWidget *host = host_widget();
    return dialog_precheck(host, host_panel_of(host), panel_connected(), panel_comm_down());
}

namespace {

// Create the kept dialog on first use, else let it listen and read again;
// then bring it to the front. A dialog that cannot be built (the panel
// lacks a register key it needs) is reported, and the next opening tries again.
template <class Dialog, class Make>
void open_kept(QPointer<Dialog> &slot, QWidget *parent, const QString &what, Make make)
{
    try {
        show_kept_dialog(slot, make);
    } catch (const std::exception &e) {
        log_exception(SL("Opening the %1 failed").arg(what), e);
        message_box::critical(parent, SL("Cannot open dialog"),
                              SL("The %1 could not be opened:\n%2").arg(what, QString::fromUtf8(e.what())));
    }
}

} // namespace

void analog_input_panel::_open_calibration_dialog()
{
    if (!_may_open_kept_dialog())
        return;
    open_kept(_calibration_dialog, host_widget(), SL("calibration dialog"),
              [this] { return make_calibration_dialog(); });
}

void analog_input_panel::_open_config_dialog() { _open_calibration_dialog(); }

void analog_input_panel::_open_gain_dialog() { _open_calibration_dialog(); }

void analog_input_panel::_open_alarm_config_dialog()
{
    if (!_may_open_kept_dialog())
        return;
    open_kept(_alarm_config_dialog, host_widget(), SL("alarm configuration dialog"),
              [this] { return make_alarm_config_dialog(); });
}

void analog_input_panel::_open_alarm_delay_dialog()
{
    if (!_may_open_kept_dialog())
        return;
    try {
        show_alarm_delay_dialog();
    } catch (const std::exception &e) {
        message_box::warning(host_widget(), SL("Dialog not available"),
                             SL("The alarm delay dialog could not be opened: %1").arg(QString::fromUtf8(e.what())));
    }
}

void analog_input_panel::_open_ai_latched_alarm_status_dialog()
{
    if (!_may_open_kept_dialog())
        return;
    open_kept(_ai_alarm_status_dialog, host_widget(), SL("latched alarm dialog"),
              [this] { return new AiLatchedAlarmStatusDialog(this); });
}

CalibrationConfigDialog *analog_input_panel::make_calibration_dialog() { return new CalibrationConfigDialog(this); }

AlarmConfigDialog *analog_input_panel::make_alarm_config_dialog()
{
    AlarmConfigDialog::Options options = AlarmConfigDialog::shared_options();
    options.channels = cm::_panel_ai_len(*this);
    options.with_output = alarm_dialog_has_output();
    return new AlarmConfigDialog(this, options);
}


DataTypeDialog *analog_input_panel::make_data_type_dialog(QWidget *parent, bool is_float)
{
    return new DataTypeDialog(parent, is_float);
}

void analog_input_panel::_open_data_type()
{
    // The host's take hands the panel its link next: no dialog inside it.
    if (const HostPanel *panel = host_panel_of(host_widget()); panel && panel->taking_link_now())
        return;
    // The nested event loop may outlive the panel; nothing is touched then.
    QPointer<QWidget> host = host_widget();
    QPointer<DataTypeDialog> dlg = make_data_type_dialog(host, is_float_mode);
    const int result = dlg->exec();
    if (!host || !dlg)
        return;
    const bool use_float = dlg->use_float;
    delete dlg;
    if (result != QDialog::Accepted)
        return;
    is_float_mode = use_float;
    _refresh_ai_channel_labels();
    if (panel_has_worker())
        _send_set_float_mode(is_float_mode);
    _after_data_type_applied();
}

// ---------------------------------------------------------------------------
// Listeners

int analog_input_panel::add_alarm_config_listener(QObject *context, AlarmConfigListener fn)
{
    const int id = next_listener_id();
    _alarm_config_listeners.add(id, context, std::move(fn));
    return id;
}

int analog_input_panel::add_latched_status_listener(QObject *context, FlagsListener fn)
{
    const int id = next_listener_id();
    _latched_listeners.add(id, context, std::move(fn));
    return id;
}

int analog_input_panel::add_alarm_counters_listener(QObject *context, CountersListener fn)
{
    const int id = next_listener_id();
    _counters_listeners.add(id, context, std::move(fn));
    return id;
}

int analog_input_panel::add_write_result_listener(QObject *context, WriteResultListener fn)
{
    const int id = next_listener_id();
    _write_listeners.add(id, context, std::move(fn));
    return id;
}

int analog_input_panel::add_writes_gone_listener(QObject *context, WritesGoneListener fn)
{
    const int id = next_listener_id();
    _writes_gone_listeners.add(id, context, std::move(fn));
    return id;
}

int analog_input_panel::add_unanswered_listener(QObject *context, UnansweredListener fn)
{
    const int id = next_listener_id();
    _unanswered_listeners.add(id, context, std::move(fn));
    return id;
}

void analog_input_panel::remove_listener(int id)
{
    CalibrationHost::remove_listener(id);
    _alarm_config_listeners.remove(id);
    _latched_listeners.remove(id);
    _counters_listeners.remove(id);
    _write_listeners.remove(id);
    _writes_gone_listeners.remove(id);
    _unanswered_listeners.remove(id);
}

} // namespace orlune
