#include "panels/loadcell/panel_1ld.h"
#include "panels/loadcell/panel_1ld_dialogs.h"

#include "modbus/link_door.h"
#include "modbus/send_condition.h"

#include "base/constants.h"
#include "core/float_text.h"
#include "core/message_box.h"
#include "core/scramble.h"
#include "core/word_convert.h"
#include "panels/common/dialog_precheck.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/common/heard_client.h"
#include "panels/common/panel_helpers.h"
#include "panels/common/settings_access.h"

#include <QCloseEvent>
#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace orlune {

using namespace ld1;
using ai::row_style;
using ai::value_font_family;

namespace {

constexpr int ROW_H = 34;
constexpr int BUTTON_H = 52;

QString stable_idle_style()
{
    return SL("QLabel { background-color: %1; color: %2; border: 1px solid #c9d1da; border-radius: 4px;"
              " padding: 2px 8px; }")
        .arg(theme().PANEL_COLOR, theme().TEXT_COLOR);
}

QString stable_style()
{
    return SL("QLabel { background-color: %1; color: white; border-radius: 4px; padding: 2px 8px; }")
        .arg(theme().ONLINE_COLOR);
}

QString not_stable_style()
{
    return SL("QLabel { background-color: #f0ad4e; color: white; border-radius: 4px; padding: 2px 8px; }");
}

// Status label look of this panel (the label itself is never shown; the
// title carries the link state).
LabelStyle status_style(const QString &border)
{
    LabelStyle s;
    s.padding = SL("2px 10px");
    s.border = border;
    s.font_size = 11;
    return s;
}

void set_error(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace

PeakEntry make_peak_entry(const LoadcellPeakBlock &block, int peak_drop)
{
    PeakEntry e;
    e.peak_value = block.peak_value;
    e.decay_value = static_cast<double>(block.peak_value) * (1.0 - static_cast<double>(peak_drop) / 1000.0);
    e.peak_time_ms = static_cast<qint64>(block.peak_time) * 10;
    e.time_above_threshold_ms = static_cast<qint64>(block.time_above_threshold) * 10;
    e.production_count = block.production_count;
    return e;
}

QString Ch1ldPanel::module_title() { return SL("1-Channel Load Cell Module"); }

QString Ch1ldPanel::no_client_text() const
{
    // The dialogs that show it block nothing; without a client their Read
    // sends nothing either.
    return refusal_words(nullptr, false).text;
}

Ch1ldPanel::Ch1ldPanel(QWidget *parent) : AnalogInputSessionPanel(parent)
{
    // The settings read is quiet, and a reply without all five words is no
    // reading.
    set_comm_read_rules({.not_connected_box = false, .error_reply_box = false, .short_reply_defaults = false});
    ai_values = {0.0};
    sensor_open = {false};
    stable_flags = {false};
    setObjectName(SL("loadcell_panel"));
    setStyleSheet(SL("QWidget#loadcell_panel { background-color: %1; }").arg(theme().BG_COLOR));
    _build_ui();
    poll_timer = new QTimer(this);
    connect(poll_timer, &QTimer::timeout, this, [this] { _request_poll(); });
    _set_offline();
    // What the panel keeps of the module's settings is that module's: the
    // host's own refresh keeps it, every other new attachment may reach
    // another module, whose stable window a force-mode write must not take
    // for the earlier one's, nor a calibration dialog built later show the
    // earlier one's gain as read.
    connect(this, &HostPanel::module_changed, this, [this] {
        settings_known = false;
        forget_current_values();
    });
}

Ch1ldPanel::~Ch1ldPanel()
{
    // The dialogs are children and go after this part of the panel; their
    // close notifications end with the open-dialog set.
    stop_all_timers();
}

// ---------------------------------------------------------------- layout

void Ch1ldPanel::_build_ui()
{
    const PanelTheme &t = theme();
    auto *main = new QVBoxLayout(this);
    main->setSpacing(8);
    main->setContentsMargins(8, 8, 8, 8);

    title_label = add_title_header(main, module_title(), {.title_panel_colours = false});

    auto *ai_group = new QGroupBox(SL("Load cell"), this);
    ai_group->setStyleSheet(group_box_style(GROUP_PADDING_ANALOG));
    auto *ai_layout = new QGridLayout(ai_group);
    ai_layout->setHorizontalSpacing(8);
    ai_layout->setVerticalSpacing(8);
    // The caption column takes its longest text, so no data type clips it.
    const QFontMetrics caption_fm(QFont(base_font_family(), 10, QFont::Bold));
    int caption_w = 230;
    for (int type : {0, 1, 2})
        caption_w = std::max(caption_w, caption_fm.horizontalAdvance(channel_caption(type)) + 40);
    ai_layout->setColumnMinimumWidth(0, caption_w);
    ai_layout->setColumnMinimumWidth(1, 140);
    ai_layout->setColumnMinimumWidth(2, 220);
    ai_layout->setColumnMinimumWidth(3, 140);
    ai_layout->setColumnStretch(1, 1);

    auto *ch = new QLabel(this);
    ch->setAlignment(Qt::AlignCenter);
    ch->setFont(QFont(base_font_family(), 10, QFont::Bold));
    ch->setStyleSheet(row_style(t.TEXT_COLOR, t.ACCENT_COLOR));
    ch->setFixedHeight(ROW_H);
    ch->setMinimumWidth(caption_w - 10);
    _ai_channel_labels.append(ch);
    ai_layout->addWidget(ch, 0, 0);

    auto *val = new QLabel(SL("0"), this);
    val->setAlignment(Qt::AlignCenter);
    val->setFont(QFont(value_font_family(), 11, QFont::Bold));
    val->setStyleSheet(row_style(t.ACCENT_COLOR, t.ACCENT_COLOR));
    val->setFixedHeight(ROW_H);
    _ai_labels.append(val);
    ai_layout->addWidget(val, 0, 1);

    auto *tare_row = new QHBoxLayout;
    tare_row->setSpacing(4);
    tare_btn = new QPushButton(SL("Tare"), this);
    clear_tare_btn = new QPushButton(SL("Clear tare"), this);
    for (QPushButton *b : {tare_btn, clear_tare_btn}) {
        b->setFixedHeight(ROW_H);
        b->setFont(QFont(base_font_family(), 8, QFont::Bold));
        b->setCursor(Qt::PointingHandCursor);
        tare_row->addWidget(b);
    }
    connect(tare_btn, &QPushButton::clicked, this, [this] { _on_tare_clicked(); });
    connect(clear_tare_btn, &QPushButton::clicked, this, [this] { _on_clear_tare_clicked(); });
    ai_layout->addLayout(tare_row, 0, 2);

    auto *stable = new QLabel(this);
    stable->setAlignment(Qt::AlignCenter);
    stable->setFont(QFont(base_font_family(), 9, QFont::Bold));
    stable->setFixedHeight(ROW_H);
    _stable_labels.append(stable);
    ai_layout->addWidget(stable, 0, 3);
    _refresh_ai_channel_labels();
    main->addWidget(ai_group);

    _force_group = new QGroupBox(SL("Force mode: last captured peak"), this);
    _force_group->setStyleSheet(group_box_style(GROUP_PADDING_ANALOG));
    auto *fl = new QGridLayout(_force_group);
    fl->setHorizontalSpacing(8);
    fl->setVerticalSpacing(6);
    fl->setColumnStretch(0, 1);
    fl->setColumnStretch(1, 1);
    auto flbl = [&](const QString &text) {
        auto *l = new QLabel(text, this);
        l->setAlignment(Qt::AlignCenter);
        l->setFont(QFont(base_font_family(), 9, QFont::Bold));
        l->setWordWrap(false);
        l->setStyleSheet(row_style(t.TEXT_COLOR, t.ACCENT_COLOR));
        l->setFixedHeight(ROW_H);
        l->setMinimumWidth(180);
        return l;
    };
    auto fval = [&]() {
        auto *l = new QLabel(SL("0"), this);
        l->setAlignment(Qt::AlignCenter);
        l->setFont(QFont(value_font_family(), 11, QFont::Bold));
        l->setStyleSheet(row_style(t.ACCENT_COLOR, t.ACCENT_COLOR));
        l->setFixedHeight(ROW_H);
        return l;
    };
    _peak_value_label = fval();
    _production_count_label = fval();
    _peak_time_label = fval();
    _time_above_threshold_label = fval();
    const QList<QPair<QString, QLabel *>> rows{
        {SL("Peak value (IR %1-%2)").arg(ir_ref(AI_PEAK_VALUE_ADDR)).arg(ir_ref(AI_PEAK_VALUE_ADDR + 1)), _peak_value_label},
        {SL("Production count (IR %1-%2)").arg(ir_ref(AI_PRODUCTION_COUNT_ADDR)).arg(ir_ref(AI_PRODUCTION_COUNT_ADDR + 1)),
         _production_count_label},
        {SL("Peak time, x10 ms (IR %1)").arg(ir_ref(AI_PEAK_TIME_ADDR)), _peak_time_label},
        {SL("Time above threshold, x10 ms (IR %1)").arg(ir_ref(AI_TIME_ABOVE_THRESHOLD_ADDR)),
         _time_above_threshold_label},
    };
    for (int r = 0; r < rows.size(); ++r) {
        fl->addWidget(flbl(rows[r].first), r, 0);
        fl->addWidget(rows[r].second, r, 1);
    }
    _force_group->setVisible(false);
    main->addWidget(_force_group);
    main->addStretch(1);

    auto *cfg = new QGridLayout;
    cfg->setHorizontalSpacing(12);
    cfg->setVerticalSpacing(10);
    auto make = [this](const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setFixedHeight(BUTTON_H);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    btn_cal = make(SL("Calibration\nHR %1-%2").arg(hr_ref(AI_GAIN_ADDR)).arg(hr_ref(AI_GAIN_ADDR + 1)));
    btn_type = make(SL("Data type\nIR %1 / %2 / %3").arg(ir_ref(AI_INT16_ADDR)).arg(ir_ref(AI_FLOAT_ADDR)).arg(ir_ref(AI_RAW_ADDR)));
    btn_mode = make(SL("Load cell mode\nHR %1-%2, %3-%4")
                        .arg(hr_ref(LOADCELL_MODE_ADDR))
                        .arg(hr_ref(STABLE_TIME_ADDR))
                        .arg(hr_ref(PEAK_THRESHOLD_ADDR))
                        .arg(hr_ref(PEAK_RESET_MODE_ADDR)));
    btn_alarm_config = make(SL("Alarm configuration\nHR %1, %2, %3")
                                .arg(hr_ref(LOADCELL_ALARM_MODE_ADDR))
                                .arg(hr_ref(LOADCELL_ALARM_MIN_ADDR))
                                .arg(hr_ref(LOADCELL_ALARM_MAX_ADDR)));
    btn_master = make(SL("Master mode\nsettings"));
    btn_peak_graph = make(SL("Peak graph"));
    btn_alarm_status = make(SL("Alarm status\nDI %1, IR %2-%3")
                                .arg(di_ref(DI_LOADCELL_ALARM_LATCHED_ADDR))
                                .arg(ir_ref(AI_LOADCELL_ALARM_COUNTER_ADDR))
                                .arg(ir_ref(AI_LOADCELL_ALARM_COUNTER_ADDR + 1)));
    btn_baud = make(SL("Communication\nsettings"));
    connect(btn_cal, &QPushButton::clicked, this, [this] { _open_config_dialog(); });
    connect(btn_type, &QPushButton::clicked, this, [this] { _open_data_type(); });
    connect(btn_mode, &QPushButton::clicked, this, [this] { _open_loadcell_mode_dialog(); });
    connect(btn_alarm_config, &QPushButton::clicked, this, [this] { _open_alarm_config_dialog(); });
    connect(btn_master, &QPushButton::clicked, this, [this] { _open_master_mode_dialog(); });
    connect(btn_peak_graph, &QPushButton::clicked, this, [this] { _open_peak_graph_dialog(); });
    connect(btn_alarm_status, &QPushButton::clicked, this, [this] { _open_alarm_status_dialog(); });
    connect(btn_baud, &QPushButton::clicked, this, [this] { _show_baud_parity_dialog(); });
    cfg->addWidget(btn_cal, 0, 0);
    cfg->addWidget(btn_type, 0, 1);
    cfg->addWidget(btn_mode, 0, 2);
    cfg->addWidget(btn_alarm_config, 0, 3);
    // The module's master mode is kept out of sight; the dialog behind it
    // stays complete.
    btn_master->setVisible(false);
    cfg->addWidget(btn_master, 1, 0);
    cfg->addWidget(btn_peak_graph, 1, 1);
    cfg->addWidget(btn_baud, 1, 2);
    cfg->addWidget(btn_alarm_status, 1, 0);
    for (int col = 0; col < 4; ++col)
        cfg->setColumnStretch(col, 1);
    main->addLayout(cfg);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(10);
    status_label = new QLabel(this);
    status_label->hide();
    timing_label = new QLabel(this);
    timing_label->setFont(QFont(base_font_family(), 11, QFont::Bold));
    footer->addWidget(timing_label);
    footer->addStretch(1);
    main->addLayout(footer);
}

// ---------------------------------------------------------------- worker

PanelWorkerBase *Ch1ldPanel::create_worker() { return new Ai1ldWorker; }

void Ch1ldPanel::connect_worker(PanelWorkerBase *base)
{
    auto *w = static_cast<Ai1ldWorker *>(base);
    using P = Ch1ldPanel;
    using W = Ai1ldWorker;
    // Every request of a press is a click of the worker's: it waits behind
    // the request on the wire, not behind the rest of the poll step, and a
    // Scan or a choice waits for the writes among them.
    const auto session = [this] { return current_session(); };
    const auto read = ClickKind::Read;
    const auto write = ClickKind::Write;
    connect_click(this, &P::_sig_read_gains, w, &W::read_gains, read, session);
    connect_click(this, &P::_sig_write_gains, w, &W::write_gains, write, session);
    // In line with the reads: one posted after it decodes in the new form.
    connect_click(this, &P::_sig_set_data_type, w, &W::set_data_type, ClickKind::Setting, session);
    connect_click(this, &P::_sig_set_force_mode, w, &W::set_force_mode, ClickKind::Setting, session);
    connect_click(this, &P::_sig_write_tare, w, &W::write_tare_coil, write, session);
    connect_click(this, &P::_sig_write_clear_tare, w, &W::write_clear_tare_coil, write, session);
    connect_click(this, &P::_sig_read_alarm_config, w, &W::read_ai_alarm_config, read, session);
    connect_click(this, &P::_sig_write_alarm_config, w, &W::write_ai_alarm_config, write, session);
    connect_click(this, &P::_sig_read_ai_alarm_latched_status, w, &W::read_ai_alarm_latched_status, read, session);
    connect_click(this, &P::_sig_read_ai_alarm_counter, w, &W::read_ai_alarm_counter, read, session);
    connect_click(this, &P::_sig_write_ai_alarm_counter_reset, w, &W::reset_ai_alarm_counter, write, session);

    connect_result(w, &W::analog_ready, [this](const QList<double> &v) { _on_analog(v); });
    connect_result(w, &W::stable_ready, [this](const QList<bool> &b) { _on_stable(b); });
    connect_result(w, &W::sensor_ready, [this](const QList<bool> &b) { _on_sensor(b); });
    connect_result(w, &W::gain_ready, [this](const QList<double> &v) { _on_gains(v); });
    connect_result(w, &W::peak_ready, [this](const LoadcellPeakBlock &p) { _on_peak_ready(p); });
    connect_result(w, &W::peak_captured_ready, [this](const QList<bool> &b) { _on_peak_captured(b); });
    connect_result(w, &W::ai_alarm_config_ready, [this](const LoadcellAlarmConfig &c) { _on_alarm_config_ready(c); });
    connect_result(w, &W::ai_alarm_latched_ready, [this](bool s) { _on_ai_alarm_latched_ready(s); });
    connect_result(w, &W::ai_alarm_counter_ready, [this](qint64 c) { _on_ai_alarm_counter_ready(c); });
    connect_result(w, &W::request_unanswered, [this](int block, const QString &m) {
        Q_EMIT block_unanswered(block, m);
        // A read no open dialog waits for (at attach, after a write) counts
        // like every other request of the panel's.
        if (!_dialog_hears(block))
            request_unanswered(m);
    });
    connect_write_result(w, &W::write_heard,
                         [this](int op, bool answered, const QString &why) { _on_write_heard(op, answered, why); });
    connect_write_result(w, &W::write_held, [this](int op) { _held_op = op; });
}

void Ch1ldPanel::on_read_refused(int block, const QString &message, CommFailureKind kind, const QString &read)
{
    AnalogInputSessionPanel::on_read_refused(block, message, kind, read);
    Q_EMIT block_refused(block, message, kind);
}

bool Ch1ldPanel::_dialog_hears(int block) const
{
    const auto listening = [](const Dialog1ld *dialog) { return dialog && dialog->_connected; };
    switch (static_cast<AiBlock>(block)) {
    case AiBlock::Gains:
        return listening(_ld_calibration_dialog);
    case AiBlock::AlarmConfig:
        return listening(_ld_alarm_config_dialog);
    case AiBlock::LatchedAlarms:
    case AiBlock::AlarmCounters:
        return listening(_ld_alarm_status_dialog);
    default:
        return false;
    }
}

// ---------------------------------------------------------------- host protocol

void Ch1ldPanel::_after_attach()
{
    _last_production_count.reset();
    _current_peak_entry.reset();
    _reset_stable_labels();
}

void Ch1ldPanel::_start_session_io()
{
    // Queued behind the worker's configure.
    Q_EMIT _sig_set_data_type(data_type);
    _refresh_ai_channel_labels();
    // Dialogs of an earlier attachment hold no polls of this one.
    _active_config_dialog_ids.clear();
    // The attach's reads: the peak settings, then the mode, one click of the
    // worker's queued behind its configure and ahead of its polls, which
    // follow their outcome. Failures leave the last known values; the
    // dialogs report their own. Once the wire holds the loss (the peak
    // read's silence the second in a row, or the first over a standing
    // loss) the worker's client holds the mode read back: nothing of the
    // take goes out after it.
    const quint64 session = current_session();
    _take_reads_session = session;
    const QString peak = peak_what();
    const QString mode = mode_what();
    const bool posted = settings_job(
        ClickKind::Read, false,
        [peak, mode](PanelWorkerBase &, ModbusClient &c, int unit) {
            SettingsSteps steps;
            steps.append(read_block_step(c, unit, PEAK_THRESHOLD_ADDR, PEAK_BLOCK_COUNT, peak));
            steps.append(read_block_step(c, unit, LOADCELL_MODE_ADDR, 1, mode));
            return steps;
        },
        [this, session](const SettingsSteps &steps) { _take_reads_done(session, steps); }, nullptr, false);
    if (!posted) {
        _take_reads_session = 0;
        _finish_session_io();
    }
}

void Ch1ldPanel::_take_reads_done(quint64 session, const SettingsSteps &steps)
{
    if (session != current_session() || !connected || !client)
        return;
    _take_reads_session = 0;
    // A block the module refuses is named to the host by the read itself.
    // What each read heard goes through the panel's one count of its
    // requests, in the order they went out, as every other request of its
    // own: an answer ends a loss, and the second silence in a row on the
    // wire is the loss, told to the host like any other.
    const auto counted = [this](const SettingsStep &step) {
        if (step.heard)
            request_heard(*step.heard);
    };
    if (!steps.isEmpty()) {
        took_peak_read(steps[0]);
        counted(steps[0]);
    }
    if (steps.size() > 1) {
        took_mode_read(steps[1]);
        counted(steps[1]);
    }
    _finish_session_io();
}

void Ch1ldPanel::_finish_session_io()
{
    _apply_mode_visibility();
    // The reads made the loss: the panel shows it, and its polls rest until
    // the host hands the link back, whose answer brings them back.
    if (_comm_down)
        return;
    // A mode or master-mode dialog opened while the attach's reads were
    // under way, or the communication settings dialog open, holds the
    // polls: their close brings them back.
    if (!_active_config_dialog_ids.isEmpty() || _baud_parity_dialog()) {
        _set_online();
        return;
    }
    _polling_paused = false;
    _set_online();
    _safe_stop_timer(poll_timer);
    _safe_start_timer(poll_timer, _poll_ms);
    _request_poll();
}

void Ch1ldPanel::detach_client()
{
    _stop_auto_addr_read();
    AnalogInputSessionPanel::detach_client();
}

void Ch1ldPanel::_after_detach()
{
    _active_config_dialog_ids.clear();
    _set_offline();
}

// ---------------------------------------------------------------- link state

LabelStyle Ch1ldPanel::_status_look(bool online) const
{
    return status_style(online ? SL("1px solid #1e7e34") : SL("1px solid #c9d1da"));
}

LabelStyle Ch1ldPanel::_timing_look() const { return status_style(SL("1px solid #c9d1da")); }

void Ch1ldPanel::_before_offline_looks()
{
    _is_online = false;
    for (const auto &l : std::as_const(_stable_labels)) {
        if (!l)
            continue;
        l->setText(SL("Stable: offline"));
        l->setStyleSheet(stable_idle_style());
    }
}

void Ch1ldPanel::_reset_stable_labels()
{
    for (const auto &l : std::as_const(_stable_labels)) {
        if (!l)
            continue;
        l->setText(SL("DI %1").arg(di_ref(DI_STABLE_FLAG_ADDR)));
        l->setStyleSheet(stable_idle_style());
    }
}

void Ch1ldPanel::_show_stable_unknown()
{
    for (const auto &l : std::as_const(_stable_labels)) {
        if (!l)
            continue;
        l->setText(SL("Stable: --"));
        l->setStyleSheet(dic::offline_indicator_style());
    }
}

void Ch1ldPanel::on_outage_started()
{
    // The base marked the panel down, stopped polling and shows the error title.
    _is_online = false;
    AnalogInputSessionPanel::on_outage_started();
    // The flags are not known while the link is lost, as the value beside
    // them; the next answer shows them again.
    _show_stable_unknown();
    if (_peak_graph_dialog)
        _peak_graph_dialog->show_peak_captured_unknown();
}

void Ch1ldPanel::show_values_unknown()
{
    AnalogInputSessionPanel::show_values_unknown();
    _show_stable_unknown();
    for (QLabel *l : {_peak_value_label, _production_count_label, _peak_time_label, _time_above_threshold_label})
        if (l)
            l->setText(value_placeholder());
}

// ---------------------------------------------------------------- display

QString Ch1ldPanel::value_text(double value) const
{
    if (std::isnan(value))
        return SL("invalid");
    if (data_type == 1)
        return format_fixed_decimals(value, 3);
    return QString::number(static_cast<qint64>(std::trunc(value)));
}

QString Ch1ldPanel::channel_caption(int type)
{
    if (type == 0)
        return SL("16-bit value (IR %1)").arg(ir_ref(AI_INT16_ADDR));
    if (type == 1)
        return SL("Float value (IR %1-%2)").arg(ir_ref(AI_FLOAT_ADDR)).arg(ir_ref(AI_FLOAT_ADDR + 1));
    return SL("32-bit value (IR %1-%2)").arg(ir_ref(AI_RAW_ADDR)).arg(ir_ref(AI_RAW_ADDR + 1));
}

void Ch1ldPanel::_refresh_ai_channel_labels()
{
    if (_ai_channel_labels.isEmpty() || !_ai_channel_labels[0])
        return;
    _ai_channel_labels[0]->setText(channel_caption(data_type));
}

void Ch1ldPanel::_on_analog(const QList<double> &values)
{
    ai_values = values;
    const double v = values.isEmpty() ? 0.0 : values[0];
    if (!_ai_labels.isEmpty() && _ai_labels[0])
        _ai_labels[0]->setText(value_text(v));
    _set_online();
    Q_EMIT io_updated();
}

void Ch1ldPanel::_on_stable(const QList<bool> &bits)
{
    stable_flags = bits;
    if (_stable_labels.isEmpty() || !_stable_labels[0])
        return;
    const bool stable = !bits.isEmpty() && bits[0];
    _stable_labels[0]->setText(stable ? SL("Stable (DI %1)").arg(di_ref(DI_STABLE_FLAG_ADDR))
                                      : SL("Not stable (DI %1)").arg(di_ref(DI_STABLE_FLAG_ADDR)));
    _stable_labels[0]->setStyleSheet(stable ? stable_style() : not_stable_style());
}

void Ch1ldPanel::_on_sensor(const QList<bool> &bits) { sensor_open = bits; }

void Ch1ldPanel::_on_peak_ready(const LoadcellPeakBlock &block)
{
    peak_block = block;
    if (_peak_value_label)
        _peak_value_label->setText(QString::number(block.peak_value));
    if (_production_count_label)
        _production_count_label->setText(QString::number(block.production_count));
    if (_peak_time_label)
        _peak_time_label->setText(QString::number(block.peak_time));
    if (_time_above_threshold_label)
        _time_above_threshold_label->setText(QString::number(block.time_above_threshold));
    // A new peak shows as a change of the production count; the first
    // reading after an attach, a clear or a count reset is only the baseline.
    const qint64 count = block.production_count;
    if (!_last_production_count) {
        _last_production_count = count;
    } else if (*_last_production_count != count) {
        _last_production_count = count;
        _current_peak_entry = make_peak_entry(block, peak_config.drop);
        if (_peak_graph_dialog && _peak_graph_dialog->isVisible())
            _peak_graph_dialog->refresh_from_panel();
    }
    Q_EMIT io_updated();
}

void Ch1ldPanel::_on_peak_captured(const QList<bool> &bits)
{
    peak_captured = !bits.isEmpty() && bits[0];
    if (_peak_graph_dialog && _peak_graph_dialog->isVisible())
        _peak_graph_dialog->update_peak_captured(peak_captured);
}

void Ch1ldPanel::_apply_mode_visibility()
{
    const bool force = loadcell_mode == 1;
    if (_force_group)
        _force_group->setVisible(force);
    for (const auto &l : std::as_const(_stable_labels))
        if (l)
            l->setVisible(!force);
    Q_EMIT _sig_set_force_mode(force);
}

void Ch1ldPanel::_update_timing_text(double ms)
{
    if (_comm_down || !timing_label)
        return;
    timing_label->setText(SL("Last: %1 ms").arg(format_fixed_decimals(ms, 1)));
}

// ---------------------------------------------------------------- requests

void Ch1ldPanel::request_alarm_config_refresh()
{
    if (_worker_object())
        Q_EMIT _sig_read_alarm_config();
}

void Ch1ldPanel::request_loadcell_alarm_config_write(const LoadcellAlarmConfig &cfg)
{
    if (_worker_object())
        Q_EMIT _sig_write_alarm_config(cfg, comm_down());
}

void Ch1ldPanel::_send_write_alarm_config(const QList<AlarmChannelConfig> &configs)
{
    if (configs.isEmpty())
        return;
    request_loadcell_alarm_config_write({configs[0].alarm_mode, configs[0].alarm_min, configs[0].alarm_max});
}

void Ch1ldPanel::request_ai_alarm_latched_status_refresh()
{
    if (_worker_object())
        Q_EMIT _sig_read_ai_alarm_latched_status();
}

void Ch1ldPanel::request_ai_alarm_counter_refresh()
{
    if (_worker_object())
        Q_EMIT _sig_read_ai_alarm_counter();
}

void Ch1ldPanel::request_loadcell_alarm_counter_reset()
{
    if (_worker_object())
        Q_EMIT _sig_write_ai_alarm_counter_reset(comm_down());
}

void Ch1ldPanel::request_tare(bool from_calibration_dialog)
{
    if (!_worker_object())
        return;
    // Only a tare of this attachment has an outcome to wait for: one asked
    // for without a client ends with the attachment that is gone.
    if (client)
        _tares_owed.append(from_calibration_dialog);
    Q_EMIT _sig_write_tare(comm_down());
}

void Ch1ldPanel::request_clear_tare()
{
    if (_worker_object())
        Q_EMIT _sig_write_clear_tare(comm_down());
}

bool Ch1ldPanel::_button_refused_for_lost_link(const QString &title)
{
    // A link the far end closed a moment before the panel heard of it is
    // lost as well: the panel hears of it here, as from a poll.
    if (holds_client() && !link_open())
        dialog_found_no_link(SL("The module cannot be reached: the link is not connected."));
    if (!link_refuses_requests())
        return false;
    show_link_refusal(this, this, LinkBoxKind::Warning, title);
    return true;
}

void Ch1ldPanel::_on_tare_clicked()
{
    if (!_button_refused_for_lost_link(tare_not_sent_title()))
        request_tare();
}

void Ch1ldPanel::_on_clear_tare_clicked()
{
    if (!_button_refused_for_lost_link(clear_tare_not_sent_title()))
        request_clear_tare();
}

// ---------------------------------------------------------------- results

void Ch1ldPanel::_on_gains(const QList<double> &vals)
{
    analog_input_panel::_on_gains(vals);
    Q_EMIT gains_updated(vals);
}

void Ch1ldPanel::_on_alarm_config_ready(const LoadcellAlarmConfig &cfg)
{
    alarm_settings = cfg;
    Q_EMIT alarm_config_updated(cfg);
    request_answered();
}

void Ch1ldPanel::_on_ai_alarm_latched_ready(bool status)
{
    ai_alarm_latched = status;
    Q_EMIT ai_alarm_latched_status_updated(status);
    request_answered();
}

void Ch1ldPanel::_on_ai_alarm_counter_ready(qint64 counter)
{
    ai_alarm_counter = counter;
    Q_EMIT ai_alarm_counter_updated(counter);
    request_answered();
}

bool Ch1ldPanel::_tare_is_dialogs(bool take)
{
    if (_tares_owed.isEmpty())
        return false;
    return take ? _tares_owed.takeFirst() : _tares_owed.first();
}

QString Ch1ldPanel::_command_failure_text(int op, const QString &msg,
                                         const std::optional<UnansweredCommand> &unanswered) const
{
    // While the link still counts good (a first silence) the worker's words
    // stand: look at what the module shows, Reconnect if it stays silent.
    if (!Ai1ldWorker::is_command(op) || !unanswered || unanswered->op != op || !link_refuses_requests())
        return msg;
    // That silence declared the link lost (or the command met no link): the
    // failure itself, then the words of the link's state now, which know
    // whether the main window reconnects on its own.
    const QString failure = unanswered->timed_out ? Ai1ldWorker::command_silence_text(op) : msg;
    // Beside the command's own outcome: it may have gone out, so the words
    // say nothing of requests held back.
    return SL("%1 %2").arg(failure, link_words(this, false, true).text);
}

LinkWords Ch1ldPanel::_not_sent_words(int op) const
{
    const QString title = op == Ai1ldWorker::OpTare        ? tare_not_sent_title()
                          : op == Ai1ldWorker::OpClearTare ? clear_tare_not_sent_title()
                                                           : write_not_sent_title();
    if (!Ai1ldWorker::is_command(op))
        return {title, refusal_words(this).text};
    // The reason is the link's state now, in the words that stand beside a
    // write's own (the sentence has said that nothing went out).
    const LinkState state = link_state();
    QString why = link_words_for(state == LinkState::Good ? LinkState::Lost : state, this, false, true, true).text;
    if (!why.isEmpty())
        why[0] = why.at(0).toLower();
    return {title, write_failure_text(Ai1ldWorker::command_named(op), WriteFailureKind::NotSent, why)};
}

void Ch1ldPanel::_on_write_heard(int op, bool answered, const QString &why)
{
    // Whether a command coil went out and drew no answer (the link open: a
    // time-out) or met no link, for the box its outcome raises.
    if (Ai1ldWorker::is_command(op))
        _unanswered_command = answered ? std::nullopt : std::optional<UnansweredCommand>({op, link_open()});
    // The dialog that sent the write notes what it heard of the link; what
    // the panel's own tare buttons hear is the panel's (its link verdict
    // hears every answer, no dialog's record takes it).
    Dialog1ld *dialog = nullptr;
    bool the_panels = false;
    if (op == Ai1ldWorker::OpWriteAlarmConfig)
        dialog = _ld_alarm_config_dialog;
    else if (op == Ai1ldWorker::OpWriteGains)
        dialog = _ld_calibration_dialog;
    else if (op == Ai1ldWorker::OpTare && _tare_is_dialogs(false))
        dialog = _ld_calibration_dialog;
    else if (op == Ai1ldWorker::OpTare || op == Ai1ldWorker::OpClearTare)
        the_panels = true;
    else if (op == Ai1ldWorker::OpResetAlarmCounter)
        dialog = _ld_alarm_status_dialog;
    if (dialog && dialog->_connected)
        dialog->note_heard(answered, why);
    else if (the_panels)
        dialog_heard(answered, why);
}

void Ch1ldPanel::_on_write_done(int op, bool ok, const QString &msg)
{
    // Its outcome is the tare's last word, whoever asked for it.
    if (op == Ai1ldWorker::OpTare)
        _tare_is_dialogs(true);
    // What the command heard is this outcome's, whatever shows it.
    const std::optional<UnansweredCommand> unanswered = std::exchange(_unanswered_command, std::nullopt);
    // Held back for the outage, nothing went out: a dialog's line says so
    // in its own form of the shared words (it has a Read to offer).
    const bool held = std::exchange(_held_op, std::nullopt) == op;
    // The calibration dialog hears the results of its own operations (gain
    // and tare) and reads the gain again after a good one; told apart by the
    // operation, never by words in the text.
    const bool calibration_op = op == Ai1ldWorker::OpWriteGains || op == Ai1ldWorker::OpTare;
    // After a good gain write or tare command the gain is read again: the
    // tare commands are the ones whose failures have a title of their own,
    // and a good one may have moved the module's calibration.
    const bool rereads_gain =
        op == Ai1ldWorker::OpWriteGains || op == Ai1ldWorker::OpTare || op == Ai1ldWorker::OpClearTare;
    if (ok && rereads_gain && !_ld_calibration_dialog)
        request_gain_refresh();
    if (op == Ai1ldWorker::OpWriteAlarmConfig && _ld_alarm_config_dialog)
        _ld_alarm_config_dialog->handle_write_result(ok);
    if (calibration_op && _ld_calibration_dialog) {
        LoadcellCalibrationDialog1ld *dialog = _ld_calibration_dialog;
        // One the outage held back is told as not sent, as the dialog tells
        // a press its own check held back.
        const QString doing = Ai1ldWorker::is_command(op) ? Ai1ldWorker::command_named(op) : SL("writing the gain");
        const QString told =
            held ? SL("%1 %2").arg(held_back_write_text(doing), dialog->_fields.lost_wording()) : msg;
        dialog->handle_calibration_write_result(ok, told, op == Ai1ldWorker::OpWriteGains);
        if (dialog->isVisible() || ok)
            return;
        // The hidden dialog took it too; the box says only that it failed,
        // or that it was not sent.
        if (held) {
            const LinkWords box = _not_sent_words(op);
            message_box::warning(this, box.title, box.text);
        } else {
            message_box::warning(this, write_failed_title(), _command_failure_text(op, msg, unanswered));
        }
        return;
    }
    if (ok)
        return;
    // One the outage held back never went out: its box says that it was
    // not sent, and why.
    if (held) {
        const LinkWords box = _not_sent_words(op);
        message_box::warning(this, box.title, box.text);
        return;
    }
    // The panel's own tare buttons fail under a title of their own.
    const QString title = op == Ai1ldWorker::OpTare        ? tare_failed_title()
                          : op == Ai1ldWorker::OpClearTare ? clear_tare_failed_title()
                                                           : write_failed_title();
    message_box::warning(this, title, _command_failure_text(op, msg, unanswered));
}

QString Ch1ldPanel::write_failed_title() { return SL("Write failed"); }
QString Ch1ldPanel::tare_failed_title() { return SL("Tare failed"); }
QString Ch1ldPanel::clear_tare_failed_title() { return SL("Clear tare failed"); }
QString Ch1ldPanel::write_not_sent_title() { return SL("Write not sent"); }
QString Ch1ldPanel::tare_not_sent_title() { return SL("Tare not sent"); }
QString Ch1ldPanel::clear_tare_not_sent_title() { return SL("Clear tare not sent"); }

// ---------------------------------------------------------------- settings access

bool Ch1ldPanel::settings_job(ClickKind kind, bool asked, SettingsJob job,
                              std::function<void(const SettingsSteps &)> done, QString *error, bool hold_polling)
{
    PanelWorkerBase *const w = _worker_object();
    if (!client || !w) {
        set_error(error, no_client_text());
        return false;
    }
    const quint64 session = current_session();
    // Polling runs again afterwards only if it ran before (and the link is up).
    const bool was_paused = _polling_paused;
    if (hold_polling)
        pause_polling();
    // Let go of before its turn came (a detach, another module taken),
    // the worker holds no client: nothing goes out.
    const QString none = no_client_text();
    bool posted = false;
    const auto post = [&] {
        posted = post_worker_job<SettingsSteps>(
            w, session, kind, this,
            [job, none](PanelWorkerBase &worker) -> SettingsSteps {
                const ModbusClientPtr c = worker.client();
                if (!c) {
                    SettingsStep nothing;
                    nothing.error = none;
                    return {nothing};
                }
                return job(worker, *c, worker.unit_id());
            },
            [this, session, done, hold_polling, was_paused](const SettingsSteps &steps) {
                SettingsSteps out = steps;
                if (session != current_session())
                    for (SettingsStep &step : out)
                        step.stale = true;
                if (done)
                    done(out);
                // A later attachment starts its own polls once its take's
                // reads have ended: an access of an earlier one resumes none.
                if (hold_polling && !was_paused && connected && session == current_session())
                    resume_polling();
            });
    };
    // A Read pressed goes out over a lost link, as asked.
    if (asked)
        send_asked(w, post);
    else
        post();
    if (!posted && hold_polling && !was_paused && connected)
        resume_polling();
    return posted;
}

namespace {
// "the peak settings (HR 40741-40744)": the block as a failure names it.
QString block_subject(const QString &what, int address, int count)
{
    const int first = hr_ref(address);
    const QString refs = count > 1 ? SL("HR %1-%2").arg(first).arg(first + count - 1) : SL("HR %1").arg(first);
    return SL("%1 (%2)").arg(what, refs);
}

QString range_text(const QString &what, qint64 value, qint64 lo, qint64 hi)
{
    return SL("Nothing was written: the %1 %2 is outside %3 to %4.").arg(what).arg(value).arg(lo).arg(hi);
}

// The window tells the outcome of a step's request itself (its own
// words, in its place on the wire): the worker's client need not.
void told_by_window(const SettingsStep &step)
{
    if (step.heard && step.heard->wire_seq != 0)
        HeardModbusClient::take_untold(step.heard->wire_seq);
}

// A guarded hand-over: `done` runs only while `receiver` still is.
Ch1ldPanel::SettingsDone guarded(QObject *receiver, Ch1ldPanel::SettingsDone done)
{
    return [to = QPointer<QObject>(receiver), done = std::move(done)](const SettingsStep &step) {
        if (to && done)
            done(step);
    };
}
} // namespace

QString Ch1ldPanel::mode_what() { return SL("the load cell mode"); }
QString Ch1ldPanel::settings_what() { return SL("the measurement settings"); }
QString Ch1ldPanel::peak_what() { return SL("the peak settings"); }

QString Ch1ldPanel::mode_written_name()
{
    return settings_access::written_name(SL("the load cell mode"), LOADCELL_MODE_ADDR, 1);
}

QString Ch1ldPanel::settings_written_name()
{
    return settings_access::written_name(SL("the measurement settings block"), SAMPLE_SPEED_ADDR, SETTINGS_BLOCK_COUNT);
}

QString Ch1ldPanel::peak_written_name()
{
    return settings_access::written_name(SL("the peak settings block"), PEAK_THRESHOLD_ADDR, PEAK_BLOCK_COUNT);
}

SettingsStep Ch1ldPanel::read_block_step(ModbusClient &client, int unit, int address, int count, const QString &what)
{
    SettingsStep step;
    const settings_access::Hearing hearing;
    const std::optional<QVector<quint16>> words =
        settings_access::read_holding(client, unit, address, count, what, &step.error);
    step.ok = words.has_value();
    if (words)
        step.words = *words;
    step.heard = hearing.last();
    step.went_out = hearing.anything_went_out();
    told_by_window(step);
    return step;
}

SettingsStep Ch1ldPanel::write_block_step(PanelWorkerBase &worker, ModbusClient &client, int unit,
                                          const QList<QPair<int, quint16>> &writes, const QString &what,
                                          const QStringList &went_in, const QStringList &not_yet, int together)
{
    // Each register by its number, as a failure names those around it.
    const auto refs = [](const QList<QPair<int, quint16>> &some) {
        QStringList out;
        for (const auto &w : some)
            out.append(SL("HR %1").arg(hr_ref(w.first)));
        return out;
    };
    SettingsStep step;
    step.ok = true;
    const settings_access::Hearing hearing;
    // The first `together` words are one value (the peak threshold's high
    // and low word): nothing of another thread goes between them, their
    // pause included.
    std::optional<PanelWorkerBase::Record> record;
    for (int i = 0; i < writes.size(); ++i) {
        if (i == 0 && together > 1)
            record.emplace(worker);
        const bool ok = settings_access::write_each(client, unit, {writes[i]}, 0, what, &step.error, nullptr,
                                                    went_in + refs(writes.mid(0, i)), refs(writes.mid(i + 1)) + not_yet);
        if (!ok) {
            step.ok = false;
            break;
        }
        if (i + 1 == together)
            record.reset();
        if (writes.size() > 1)
            QThread::msleep(static_cast<unsigned long>(CONFIG_WRITE_GAP_MS));
    }
    record.reset();
    step.heard = hearing.last();
    step.went_out = hearing.anything_went_out();
    told_by_window(step);
    return step;
}

SettingsStep Ch1ldPanel::command_step(ModbusClient &client, int unit, int operation)
{
    // The worker's commands' one writer and words.
    const Ai1ldWorker::CommandOutcome out = Ai1ldWorker::send_command(client, unit, operation);
    SettingsStep step;
    step.ok = out.result.is_ok();
    if (!step.ok)
        step.error = out.text;
    step.heard = out.result;
    step.went_out = write_outcome(out.result) != WriteOutcome::NotSent;
    told_by_window(step);
    return step;
}

std::optional<QVector<quint16>> Ch1ldPanel::_took_config_read(const SettingsStep &step, int address, int count,
                                                              const QString &what, QString *error)
{
    if (step.ok)
        return step.words;
    QString own_error = step.error;
    QString *e = error ? error : &own_error;
    *e = step.error;
    // The module answered without the block: the words are those of what
    // it did, a refusal or an answer that is not valid, and the block is
    // named to the host. No answer is the count's to judge, and a lost
    // link the poll's to tell.
    const std::optional<ModbusResult> &heard = step.heard;
    if (heard && heard->is_answer()) {
        const QString subject = block_subject(what, address, count);
        if (!heard->is_ok())
            *e = Ai1ldWorker::read_failure_text(*heard, subject);
        // An answer in good order with fewer words than the block is one
        // that cannot be used.
        const CommFailureKind kind =
            heard->is_ok() ? CommFailureKind::InvalidAnswer : orlune::comm_failure_kind(*heard);
        if (!step.stale)
            tell_read_refused(*e, kind, subject);
    }
    return std::nullopt;
}

std::optional<int> Ch1ldPanel::took_mode_read(const SettingsStep &step, QString *error)
{
    const auto w = _took_config_read(step, LOADCELL_MODE_ADDR, 1, mode_what(), error);
    if (!w || w->isEmpty())
        return std::nullopt;
    const int mode = (*w)[0] == 1 ? 1 : 0;
    if (!step.stale)
        loadcell_mode = mode;
    return mode;
}

std::optional<LoadcellSettings> Ch1ldPanel::took_settings_read(const SettingsStep &step, QString *error)
{
    const auto w = _took_config_read(step, SAMPLE_SPEED_ADDR, SETTINGS_BLOCK_COUNT, settings_what(), error);
    if (!w || w->size() < SETTINGS_BLOCK_COUNT)
        return std::nullopt;
    const LoadcellSettings read{(*w)[0], (*w)[1], (*w)[2], (*w)[3]};
    if (!step.stale) {
        settings = read;
        settings_known = true;
    }
    return read;
}

std::optional<PeakConfig> Ch1ldPanel::took_peak_read(const SettingsStep &step, QString *error)
{
    const auto w = _took_config_read(step, PEAK_THRESHOLD_ADDR, PEAK_BLOCK_COUNT, peak_what(), error);
    if (!w || w->size() < PEAK_BLOCK_COUNT)
        return std::nullopt;
    PeakConfig read;
    read.threshold = words_to_s32((*w)[0], (*w)[1]);
    read.drop = u16_to_s16((*w)[2]);
    read.reset_mode = (*w)[3];
    if (!step.stale)
        peak_config = read;
    return read;
}

std::optional<QList<QPair<int, quint16>>> Ch1ldPanel::mode_words(int value, QString *error) const
{
    const auto word = register_u16(static_cast<qint64>(value));
    if (!word) {
        set_error(error, range_text(SL("load cell mode"), value, 0, 65535));
        return std::nullopt;
    }
    return QList<QPair<int, quint16>>{{LOADCELL_MODE_ADDR, *word}};
}

std::optional<QList<QPair<int, quint16>>> Ch1ldPanel::settings_words(const LoadcellSettings &cfg, QString *error) const
{
    // Every value is checked before the first write: a value outside its
    // register is refused, never cut to 16 bits.
    const QList<QPair<QString, int>> values{{SL("sample speed"), cfg.sample_speed},
                                            {SL("filter strength"), cfg.filter_strength},
                                            {SL("stable window"), cfg.stable_window},
                                            {SL("stable time"), cfg.stable_time}};
    QList<QPair<int, quint16>> writes;
    for (int i = 0; i < values.size(); ++i) {
        const auto word = register_u16(static_cast<qint64>(values[i].second));
        if (!word) {
            set_error(error, range_text(values[i].first, values[i].second, 0, 65535));
            return std::nullopt;
        }
        writes.append({SAMPLE_SPEED_ADDR + i, *word});
    }
    return writes;
}

std::optional<QList<QPair<int, quint16>>> Ch1ldPanel::peak_words(const PeakConfig &cfg, QString *error) const
{
    const auto threshold = s32_words_checked(cfg.threshold);
    if (!threshold) {
        set_error(error, range_text(SL("peak threshold"), cfg.threshold, -2147483648LL, 2147483647LL));
        return std::nullopt;
    }
    const auto drop = register_i16(static_cast<qint64>(cfg.drop));
    if (!drop) {
        set_error(error, range_text(SL("peak drop"), cfg.drop, -32768, 32767));
        return std::nullopt;
    }
    const auto reset = register_u16(static_cast<qint64>(cfg.reset_mode));
    if (!reset) {
        set_error(error, range_text(SL("peak reset mode"), cfg.reset_mode, 0, 65535));
        return std::nullopt;
    }
    return QList<QPair<int, quint16>>{{PEAK_THRESHOLD_ADDR, (*threshold)[0]},
                                      {PEAK_THRESHOLD_ADDR + 1, (*threshold)[1]},
                                      {PEAK_DROP_ADDR, *drop},
                                      {PEAK_RESET_MODE_ADDR, *reset}};
}

void Ch1ldPanel::took_mode_write(const SettingsStep &step, int value)
{
    if (step.ok && !step.stale)
        loadcell_mode = value == 1 ? 1 : 0;
}

void Ch1ldPanel::took_settings_write(const SettingsStep &step, const LoadcellSettings &cfg)
{
    if (step.stale)
        return;
    if (!step.ok) {
        // Cut short, the module may hold part of it: nobody knows which.
        settings_known = false;
        return;
    }
    settings = cfg;
    settings_known = true;
}

void Ch1ldPanel::took_peak_write(const SettingsStep &step, const PeakConfig &cfg)
{
    if (step.ok && !step.stale)
        peak_config = cfg;
}

void Ch1ldPanel::took_production_count_reset(const SettingsStep &step)
{
    if (!step.ok || step.stale)
        return;
    _last_production_count.reset();
    peak_block.production_count = 0;
    if (_current_peak_entry)
        _current_peak_entry->production_count = 0;
    if (_production_count_label)
        _production_count_label->setText(SL("0"));
    if (_peak_graph_dialog && _peak_graph_dialog->isVisible())
        _peak_graph_dialog->refresh_from_panel();
}

bool Ch1ldPanel::read_loadcell_mode(QObject *receiver, SettingsDone done, bool asked, QString *error)
{
    const QString what = mode_what();
    const SettingsDone to = guarded(receiver, std::move(done));
    return settings_job(
        ClickKind::Read, asked,
        [what](PanelWorkerBase &, ModbusClient &c, int unit) {
            return SettingsSteps{read_block_step(c, unit, LOADCELL_MODE_ADDR, 1, what)};
        },
        [this, to](const SettingsSteps &steps) {
            SettingsStep step = steps.value(0);
            took_mode_read(step, &step.error);
            to(step);
        },
        error);
}

bool Ch1ldPanel::write_loadcell_mode(int value, QObject *receiver, SettingsDone done, QString *error,
                                     const QStringList &went_in, const QStringList &not_yet)
{
    const auto writes = mode_words(value, error);
    if (!writes)
        return false;
    const QString what = mode_what();
    const SettingsDone to = guarded(receiver, std::move(done));
    return settings_job(
        ClickKind::Write, false,
        [writes = *writes, what, went_in, not_yet](PanelWorkerBase &w, ModbusClient &c, int unit) {
            return SettingsSteps{write_block_step(w, c, unit, writes, what, went_in, not_yet)};
        },
        [this, to, value](const SettingsSteps &steps) {
            const SettingsStep step = steps.value(0);
            took_mode_write(step, value);
            to(step);
        },
        error);
}

bool Ch1ldPanel::read_loadcell_extra_config(QObject *receiver, SettingsDone done, bool asked, QString *error)
{
    const QString what = settings_what();
    const SettingsDone to = guarded(receiver, std::move(done));
    return settings_job(
        ClickKind::Read, asked,
        [what](PanelWorkerBase &, ModbusClient &c, int unit) {
            return SettingsSteps{read_block_step(c, unit, SAMPLE_SPEED_ADDR, SETTINGS_BLOCK_COUNT, what)};
        },
        [this, to](const SettingsSteps &steps) {
            SettingsStep step = steps.value(0);
            took_settings_read(step, &step.error);
            to(step);
        },
        error);
}

bool Ch1ldPanel::write_loadcell_extra_config(const LoadcellSettings &cfg, QObject *receiver, SettingsDone done,
                                             QString *error, const QStringList &went_in, const QStringList &not_yet)
{
    const auto writes = settings_words(cfg, error);
    if (!writes)
        return false;
    const QString what = settings_what();
    const SettingsDone to = guarded(receiver, std::move(done));
    return settings_job(
        ClickKind::Write, false,
        [writes = *writes, what, went_in, not_yet](PanelWorkerBase &w, ModbusClient &c, int unit) {
            return SettingsSteps{write_block_step(w, c, unit, writes, what, went_in, not_yet)};
        },
        [this, to, cfg](const SettingsSteps &steps) {
            const SettingsStep step = steps.value(0);
            took_settings_write(step, cfg);
            to(step);
        },
        error);
}

bool Ch1ldPanel::read_peak_config(QObject *receiver, SettingsDone done, bool asked, QString *error)
{
    const QString what = peak_what();
    const SettingsDone to = guarded(receiver, std::move(done));
    return settings_job(
        ClickKind::Read, asked,
        [what](PanelWorkerBase &, ModbusClient &c, int unit) {
            return SettingsSteps{read_block_step(c, unit, PEAK_THRESHOLD_ADDR, PEAK_BLOCK_COUNT, what)};
        },
        [this, to](const SettingsSteps &steps) {
            SettingsStep step = steps.value(0);
            took_peak_read(step, &step.error);
            to(step);
        },
        error);
}

bool Ch1ldPanel::write_peak_config(const PeakConfig &cfg, QObject *receiver, SettingsDone done, QString *error,
                                   const QStringList &went_in, const QStringList &not_yet)
{
    const auto writes = peak_words(cfg, error);
    if (!writes)
        return false;
    const QString what = peak_what();
    const SettingsDone to = guarded(receiver, std::move(done));
    return settings_job(
        ClickKind::Write, false,
        [writes = *writes, what, went_in, not_yet](PanelWorkerBase &w, ModbusClient &c, int unit) {
            // The threshold's two words are one value.
            return SettingsSteps{write_block_step(w, c, unit, writes, what, went_in, not_yet, 2)};
        },
        [this, to, cfg](const SettingsSteps &steps) {
            const SettingsStep step = steps.value(0);
            took_peak_write(step, cfg);
            to(step);
        },
        error);
}

void Ch1ldPanel::_reset_heard(const SettingsStep &step)
{
    // What the request heard is the panel's latest word on the link: an
    // answer, or (the link closed under it) the loss a poll's would be.
    // Nothing sent (no client) tells nothing.
    if (step.heard && !step.stale)
        request_heard(*step.heard);
}

bool Ch1ldPanel::write_peak_reset(QObject *receiver, SettingsDone done, QString *error)
{
    const SettingsDone to = guarded(receiver, std::move(done));
    return settings_job(
        ClickKind::Write, false,
        [](PanelWorkerBase &, ModbusClient &c, int unit) {
            return SettingsSteps{command_step(c, unit, Ai1ldWorker::OpResetPeak)};
        },
        [this, to](const SettingsSteps &steps) {
            const SettingsStep step = steps.value(0);
            _reset_heard(step);
            to(step);
        },
        error);
}

bool Ch1ldPanel::write_production_count_reset(QObject *receiver, SettingsDone done, QString *error)
{
    const SettingsDone to = guarded(receiver, std::move(done));
    return settings_job(
        ClickKind::Write, false,
        [](PanelWorkerBase &, ModbusClient &c, int unit) {
            return SettingsSteps{command_step(c, unit, Ai1ldWorker::OpResetProductionCount)};
        },
        [this, to](const SettingsSteps &steps) {
            const SettingsStep step = steps.value(0);
            _reset_heard(step);
            took_production_count_reset(step);
            to(step);
        },
        error);
}

MasterModeLimits Ch1ldPanel::master_mode_limits() const
{
    MasterModeLimits limits;
    limits.channel_count_max = 1;
    return limits;
}

namespace {

master_mode::Route ld_master_route(Ch1ldPanel &panel, const QString &not_connected)
{
    master_mode::Route route;
    route.panel = &panel;
    route.address = AI_MASTER_MODE_ADDR;
    route.pause_ms = Ch1ldPanel::CONFIG_WRITE_GAP_MS;
    route.limits = panel.master_mode_limits();
    // Polling runs again afterwards only if it ran before (and the link is up).
    QPointer<Ch1ldPanel> p(&panel);
    route.polls.pause = [p]() -> std::function<void()> {
        if (!p)
            return {};
        const bool was_paused = p->_polling_paused;
        p->pause_polling();
        return [p, was_paused] {
            if (p && !was_paused && p->connected)
                p->resume_polling();
        };
    };
    route.not_connected = not_connected;
    return route;
}

} // namespace

void Ch1ldPanel::read_master_mode_config(QObject *receiver, master_mode::ReadDone done)
{
    master_mode::post_read(ld_master_route(*this, no_client_text()), receiver, std::move(done));
}

void Ch1ldPanel::write_master_mode_config(const MasterModeConfig &cfg, QObject *receiver, master_mode::WriteDone done)
{
    // Every field is checked first: a start address above 65535 is refused,
    // never written cut to its low 16 bits.
    master_mode::post_write(ld_master_route(*this, no_client_text()), cfg, receiver, std::move(done));
}

// ---------------------------------------------------------------- dialogs

bool Ch1ldPanel::_dialog_precheck()
{
    return dialog_precheck(this, this, connected && client, _comm_down);
}

void Ch1ldPanel::_resume_after_dialogs()
{
    if (connected && client && !_comm_down)
        resume_polling();
}

void Ch1ldPanel::_open_data_type()
{
    // The host's take hands the panel its link next: no dialog inside it.
    if (taking_link_now())
        return;
    auto *dlg = new DataTypeDialog1ld(this, data_type);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    connect(dlg, &QDialog::accepted, this, [this, dlg] {
        data_type = dlg->data_type;
        _refresh_ai_channel_labels();
        if (_worker_object())
            Q_EMIT _sig_set_data_type(data_type);
        _request_poll();
    });
    dlg->open();
}

void Ch1ldPanel::_open_config_dialog()
{
    if (!_dialog_precheck())
        return;
    show_kept_dialog(_ld_calibration_dialog, [this] { return new LoadcellCalibrationDialog1ld(this); });
}

void Ch1ldPanel::_open_loadcell_mode_dialog()
{
    open_tracked(
        _active_config_dialog_ids, _dialog_opening,
        [this] {
            // A new dialog on every press: it reads the mode and the settings anew.
            if (_loadcell_mode_dialog) {
                QDialog *old = _loadcell_mode_dialog;
                _loadcell_mode_dialog = nullptr;
                old->close();
                old->deleteLater();
            }
            _loadcell_mode_dialog = new LoadcellModeDialog1ld(this);
            bring_to_front(_loadcell_mode_dialog.data());
        },
        [this]() -> QDialog * { return _loadcell_mode_dialog.data(); });
}

void Ch1ldPanel::_open_alarm_config_dialog()
{
    if (!_dialog_precheck())
        return;
    show_kept_dialog(_ld_alarm_config_dialog, [this] { return new AlarmConfigDialog1ld(this); });
}

void Ch1ldPanel::_open_alarm_status_dialog()
{
    if (!_dialog_precheck())
        return;
    show_kept_dialog(_ld_alarm_status_dialog, [this] { return new AlarmStatusDialog1ld(this); });
}

void Ch1ldPanel::_open_peak_graph_dialog()
{
    show_kept_dialog(_peak_graph_dialog, [this] { return new PeakGraphDialog1ld(this); });
}

void Ch1ldPanel::_open_master_mode_dialog()
{
    open_tracked(
        _active_config_dialog_ids, _dialog_opening,
        [this] { show_kept_dialog(_master_mode_dialog, [this] { return new MasterModeConfigDialog1ld(this); }); },
        [this]() -> QDialog * { return _master_mode_dialog.data(); });
}

} // namespace orlune
