#include "panels/common/digital_input_panel.h"

#include "core/message_box.h"
#include "core/scramble.h"
#include "panels/common/dialog_precheck.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/common/digital_input_worker.h"
#include "panels/common/host_panel.h"
#include "panels/common/read_fields.h"
#include "panels/common/panel_common.h"
#include "panels/common/panel_helpers.h"
#include "core/register_refs.h"

#include <QDialog>
#include <QFont>
#include <QGridLayout>
#include <QLoggingCategory>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <cmath>

namespace orlune {

DiDetailCellLook DiDetailCellLook::fixed_width_left()
{
    DiDetailCellLook look;
    look.rpm_first = true;
    look.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    look.font = QFont(dic::counter_font_family(), 10, QFont::DemiBold);
    look.font.setStyleHint(QFont::Monospace);
    look.indent = 8;
    look.min_height = 32;
    return look;
}

DiDetailCellLook DiDetailCellLook::centred_panel_face()
{
    DiDetailCellLook look;
    look.rpm_first = false;
    look.alignment = Qt::AlignCenter;
    look.font = QFont(dic::dialog_font_family(), 10, QFont::Bold);
    look.min_width = 200;
    look.min_height = 26;
    return look;
}

namespace {

// Pause between the on and the off write of a counter reset.
constexpr unsigned long COUNTER_RESET_PULSE_MS = 50;

} // namespace

void DiWorkerRequests::poll_details()
{
    if (claim_in_flight(_details_in_flight))
        Q_EMIT _sig_poll_details();
}

// Without a host the panel answers these itself; a host-less mixin that
// does not is a programming error, caught here rather than as a crash.
QWidget *digital_input_panel::host_widget()
{
    Q_ASSERT(_host);
    return _host;
}
bool digital_input_panel::panel_connected() const { return _host && _host->connected; }
bool digital_input_panel::panel_comm_down() const { return _host && _host->_comm_down; }
bool digital_input_panel::panel_holds_link() const { return _host ? _host->client != nullptr : panel_connected(); }
ModbusClientPtr digital_input_panel::panel_client() const { return _host ? _host->client : nullptr; }
int digital_input_panel::panel_unit_id() const { return _host ? _host->unit_id : 0; }
quint64 digital_input_panel::panel_module_epoch() const { return _host ? _host->module_epoch() : 0; }

digital_input_panel::digital_input_panel(PanelStatusBase *host) : _host(host)
{
    // A host panel takes the outcome through its own gate, as every write's
    // end (DigitalPanelBase::connect_digital_inputs): one that arrives after
    // the panel let go of the link it was sent on is dropped. Without a
    // host the mixin has no link of its own to outlive.
    if (!host)
        QObject::connect(&di_requests, &DiWorkerRequests::counter_reset_done, &di_requests,
                         [this](int di_index, int coil, const ResetPulse &pulse) {
                             _on_counter_reset_done(di_index, coil, pulse);
                         });
}

digital_input_panel::~digital_input_panel()
{
    // The dialog holds a pointer to this panel; it must not outlive the
    // mixin's part of the object while the widget part tears down its children.
    delete _latch_dialog.data();
}

// ---------------------------------------------------------------- layout

QList<QLabel *> digital_input_panel::fill_two_counter_grid(QGridLayout *grid, int status_addr, const QString &state_text,
                                                           const DiDetailCellLook &look, const CellMaker &make_cell)
{
    const PanelTheme &t = theme();
    QWidget *parent = host_widget();
    const CellMaker make = make_cell ? make_cell : [parent](const QString &text, const QString &style) {
        auto *l = new QLabel(text, parent);
        l->setAlignment(Qt::AlignCenter);
        l->setFont(QFont(dic::dialog_font_family(), 10, QFont::Bold));
        l->setStyleSheet(style);
        return l;
    };
    const QList<int> counting = _di_mode_channel_list().mid(0, 2);
    const QString heading = dic::column_header_style().arg(t.ACCENT_COLOR);
    grid->addWidget(make(SL("Input"), heading), 0, 0);
    grid->addWidget(make(SL("State"), heading), 0, 1);
    grid->addWidget(make(QString(), SL("QLabel { background: transparent; }")), 0, 2);
    for (int k = 0; k < counting.size(); ++k)
        grid->addWidget(make(SL("DI%1 details").arg(counting[k]), heading), 0, 3 + k);

    QList<QLabel *> states;
    const int n = cm::_panel_di_len(*this);
    for (int i = 0; i < n; ++i) {
        grid->addWidget(make(SL("DI%1 (%2)").arg(i + 1).arg(DISCRETE_REF_BASE + status_addr + i),
                             dic::input_cell_style().arg(t.INPUT_COLOR, t.TEXT_COLOR)),
                        i + 1, 0);
        QLabel *st = make(state_text, dic::off_style().arg(t.INPUT_COLOR, t.TEXT_COLOR));
        _di_labels.append(st);
        states.append(st);
        grid->addWidget(st, i + 1, 1);
    }

    const QString value_style = SL("QLabel { color: %1; }").arg(t.TEXT_COLOR);
    auto value_label = [&] {
        auto *l = new QLabel(dic::status_placeholder(), parent);
        l->setAlignment(look.alignment);
        l->setFont(look.font);
        if (look.indent >= 0)
            l->setIndent(look.indent);
        l->setMinimumWidth(look.min_width);
        l->setMinimumHeight(look.min_height);
        l->setStyleSheet(value_style);
        return l;
    };
    // By detail kind down the rows beside the first four inputs: state, the
    // two speeds, count.
    for (int k = 0; k < counting.size(); ++k) {
        const int col = 3 + k;
        DiDetailLabels labels;
        labels.state = value_label();
        labels.rps = value_label();
        labels.rpm = value_label();
        labels.counter = value_label();
        grid->addWidget(labels.state, 1, col);
        grid->addWidget(look.rpm_first ? labels.rpm : labels.rps, 2, col);
        grid->addWidget(look.rpm_first ? labels.rps : labels.rpm, 3, col);
        grid->addWidget(labels.counter, 4, col);
        _di_detail_labels[counting[k]] = labels;
        (k == 0 ? di1_detail_labels : di2_detail_labels) = labels;
    }
    return states;
}

// ---------------------------------------------------------------- input states

void digital_input_panel::_on_di(const QList<bool> &bits)
{
    const int n = cm::_panel_di_len(*this);
    QList<bool> states(n, false);
    for (int i = 0; i < n && i < bits.size(); ++i)
        states[i] = bits[i];

    if (const auto applied = _di_applied_states(); !_di_states_unknown && applied && *applied == states)
        return;
    _di_states_unknown = false;
    di_states = states;

    const PanelTheme &t = theme();
    const int u = std::min<int>(n, _di_labels.size());
    for (int i = 0; i < u; ++i) {
        QLabel *label = _di_labels[i];
        if (!label)
            continue;
        if (states[i]) {
            label->setText(dic::on_text());
            label->setStyleSheet(dic::on_style().arg(t.ONLINE_COLOR));
        } else {
            label->setText(dic::off_text());
            label->setStyleSheet(dic::off_style().arg(t.INPUT_COLOR, t.TEXT_COLOR));
        }
    }
}

void digital_input_panel::show_di_cell_unknown(QLabel *cell)
{
    // The corners, weight and padding of the on and off looks.
    show_state_unknown(cell, unknown_state_text(), 4, SL("font-weight: bold; padding: 2px 6px;"));
}

void digital_input_panel::show_di_states_unknown()
{
    for (const QPointer<QLabel> &cell : std::as_const(_di_labels))
        show_di_cell_unknown(cell);
    show_detail_states_unknown();
    _di_states_unknown = true;
}

void digital_input_panel::show_detail_states_unknown()
{
    // A detail line of an input in plain input mode repeats the input's
    // state ("DI 10001: ON"): it goes unknown with the state cells. Speeds
    // and counters are readings of their own and stay by the module's rules.
    const QMap<int, DiDetailLabels> label_map = _di_detail_label_map();
    for (auto it = label_map.cbegin(); it != label_map.cend(); ++it) {
        const DiDetailLabels &labels = it.value();
        if (labels.state && _get_di_mode_cache(it.key()) == 0 && labels.state->text() != dic::status_placeholder())
            _set_detail_labels(labels, it.key(), 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    }
}

QList<int> digital_input_panel::_di_mode_channel_list() const
{
    QList<int> result;
    if (const auto raw = di_mode_channels()) {
        for (int v : *raw)
            if (v >= 1 && !result.contains(v))
                result.append(v);
    }
    if (result.isEmpty())
        result = {1, 2};
    return result;
}

std::optional<int> digital_input_panel::_di_mode_register_offset(int di_index) const
{
    const QList<int> channels = _di_mode_channel_list();
    const qsizetype position = channels.indexOf(di_index);
    if (position < 0)
        return std::nullopt;
    const auto offsets = di_mode_offsets();
    if (offsets && offsets->size() == channels.size())
        return offsets->at(position);
    return static_cast<int>(position);
}

QMap<int, DiDetailLabels> digital_input_panel::_di_detail_label_map() const
{
    if (!_di_detail_labels.isEmpty())
        return _di_detail_labels;
    return {{1, di1_detail_labels}, {2, di2_detail_labels}};
}

void digital_input_panel::_set_di_mode_cache(int di_index, int mode_val)
{
    if (_di_mode_dict)
        (*_di_mode_dict)[di_index] = mode_val;
    if (di_index == 1)
        di1_mode = mode_val;
    else if (di_index == 2)
        di2_mode = mode_val;
}

int digital_input_panel::_get_di_mode_cache(int di_index) const
{
    if (_di_mode_dict && _di_mode_dict->contains(di_index))
        return _di_mode_dict->value(di_index);
    if (di_index == 1)
        return di1_mode.value_or(0);
    if (di_index == 2)
        return di2_mode.value_or(0);
    return 0;
}

void digital_input_panel::_set_di_ppr_cache(int di_index, int ppr_val)
{
    if (_di_ppr_dict)
        (*_di_ppr_dict)[di_index] = ppr_val;
    if (di_index == 1)
        di1_ppr = ppr_val;
    else if (di_index == 2)
        di2_ppr = ppr_val;
}

int digital_input_panel::_get_di_ppr_cache(int di_index) const
{
    if (_di_ppr_dict && _di_ppr_dict->contains(di_index))
        return _di_ppr_dict->value(di_index);
    const int lower = cm::_panel_addr(*this, cm::DI_PPR_MIN());
    if (di_index == 1)
        return di1_ppr.value_or(lower);
    if (di_index == 2)
        return di2_ppr.value_or(lower);
    return lower;
}

const digital_input_panel::DiSettingsRead *digital_input_panel::_di_settings_read_of(int di_index) const
{
    // Values read from another module are not this one's.
    if (!_di_settings_held || _di_settings_epoch != panel_module_epoch())
        return nullptr;
    const auto it = _di_settings_read.constFind(di_index);
    return it != _di_settings_read.constEnd() ? &it.value() : nullptr;
}

void digital_input_panel::_di_settings_follow_module()
{
    if (_di_settings_held && _di_settings_epoch == panel_module_epoch())
        return;
    _di_settings_read.clear();
    _di_settings_refused.clear();
    _di_settings_epoch = panel_module_epoch();
    _di_settings_held = true;
}

DiSettingsNote digital_input_panel::_di_settings_note(int di_index) const
{
    DiSettingsNote note;
    note.answered = _di_settings_read_of(di_index) != nullptr;
    if (_di_settings_held && _di_settings_epoch == panel_module_epoch())
        note.refused = _di_settings_refused;
    return note;
}

std::optional<int> digital_input_panel::_di_mode_read(int di_index) const
{
    const DiSettingsRead *r = _di_settings_read_of(di_index);
    return r ? r->mode : std::nullopt;
}

std::optional<int> digital_input_panel::_di_ppr_read(int di_index) const
{
    const DiSettingsRead *r = _di_settings_read_of(di_index);
    return r ? r->ppr : std::nullopt;
}

void digital_input_panel::_poll_details()
{
    if (panel_connected() && !panel_comm_down())
        _emit_poll_details();
}

// ---------------------------------------------------------------- details

void digital_input_panel::_apply_details(const DiDetails &details)
{
    if (details.isEmpty())
        return;
    const QMap<int, DiDetailLabels> label_map = _di_detail_label_map();
    _di_settings_follow_module();
    bool all_given = true;
    for (int di_index : _di_mode_channel_list()) {
        const auto it = details.constFind(di_index);
        const DiDetail d = it != details.constEnd() ? it.value() : DiDetail{};
        if (d.mode)
            _set_di_mode_cache(di_index, *d.mode);
        if (d.ppr)
            _set_di_ppr_cache(di_index, *d.ppr);
        // A record without the input's mode or pulses per revolution says
        // the module did not give them this time: not the last read either.
        _di_settings_read[di_index] = {d.mode, d.ppr};
        all_given = all_given && d.mode && d.ppr;
        if (_di_mode_dialog && _di_mode_dialog->di_index == di_index)
            _di_mode_dialog->show_module_values(d.mode, d.ppr, _di_settings_note(di_index));
        const auto lit = label_map.constFind(di_index);
        if (lit == label_map.constEnd() || lit->empty())
            continue;
        _set_detail_labels(*lit, di_index, _get_di_mode_cache(di_index), d.discrete, d.rps, d.rpm, d.counter);
    }
    // A record with every input's values: the refusals before it are past.
    if (all_given)
        _di_settings_refused.clear();
}

namespace {
QString value_text(double v)
{
    // Speeds are whole register values; show them without a trailing ".0".
    return QString::number(v, 'f', v == std::trunc(v) ? 0 : 2);
}
} // namespace

void digital_input_panel::_set_detail_labels(const DiDetailLabels &labels, int di_index, std::optional<int> mode,
                                             std::optional<bool> discrete, std::optional<double> rps,
                                             std::optional<double> rpm, std::optional<qint64> counter)
{
    if (!mode)
        return;
    const int reg_offset = cm::_resolve_di_register_offset(*this, di_index);
    const int di_addr = DISCRETE_REF_BASE + cm::_panel_addr(*this, cm::DI_STATUS_ADDR()) + (di_index - 1);
    const int rps_addr = INPUT_REG_REF_BASE + cm::_panel_addr(*this, cm::DI_RPS_ADDR()) + reg_offset;
    const int rpm_addr = INPUT_REG_REF_BASE + cm::_panel_addr(*this, cm::DI_RPM_ADDR()) + reg_offset;
    const int counter_start = INPUT_REG_REF_BASE + cm::_panel_addr(*this, cm::DI_COUNTER_ADDR()) + 2 * reg_offset;

    for (QLabel *l : {labels.state.data(), labels.rps.data(), labels.rpm.data(), labels.counter.data()})
        if (l)
            l->setText(dic::status_placeholder());

    switch (*mode) {
    case 0:
        if (labels.state) {
            labels.state->setText(SL("DI %1: --").arg(di_addr));
            if (discrete)
                labels.state->setText(*discrete ? SL("DI %1: ON (input %2)").arg(di_addr).arg(di_index)
                                                : SL("DI %1: OFF (input %2)").arg(di_addr).arg(di_index));
        }
        break;
    case 1:
        if (labels.rps) {
            labels.rps->setText(SL("IR %1: -- rev/s").arg(rps_addr));
            if (rps)
                labels.rps->setText(SL("IR %1: %2 rev/s").arg(rps_addr).arg(value_text(*rps)));
        }
        if (labels.rpm) {
            labels.rpm->setText(SL("IR %1: -- rev/min").arg(rpm_addr));
            if (rpm)
                labels.rpm->setText(SL("IR %1: %2 rev/min").arg(rpm_addr).arg(value_text(*rpm)));
        }
        break;
    case 2:
        if (labels.counter) {
            labels.counter->setText(SL("IR %1: -- pulses").arg(counter_start));
            if (counter)
                labels.counter->setText((*counter == 1 ? SL("IR %1: %2 pulse") : SL("IR %1: %2 pulses")).arg(counter_start).arg(*counter));
        }
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- counter reset

QDialog *digital_input_panel::_build_counter_reset_dialog()
{
    QWidget *host = host_widget();
    if (!panel_connected() || !panel_client()) {
        show_link_refusal(host, host_panel_of(host));
        return nullptr;
    }
    const QList<int> channels = _di_mode_channel_list();
    if (channels.isEmpty())
        return nullptr;
    // Looked up before anything is built, so a panel without the entry gets
    // no half-made dialog.
    const int base_coil = cm::_panel_addr(*this, cm::COUNTER_RESET_COIL_ADDR());

    auto *dlg = new QDialog(host);
    dlg->setWindowTitle(SL("Reset production counter"));
    dlg->setModal(true);
    dlg->resize(370, 150 + 44 * ((static_cast<int>(channels.size()) + 1) / 2));
    const PanelTheme &t = theme();
    dlg->setStyleSheet(SL("QDialog { background-color: %1; color: %2; }"
                          " QLabel { color: %3; }"
                          " QPushButton { padding: 8px 10px; font-weight: bold; }")
                           .arg(t.BG_COLOR, t.TEXT_COLOR, t.TEXT_COLOR));
    auto *layout = new QVBoxLayout(dlg);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    auto *label = new QLabel(SL("Choose the input whose production counter is set back to 0:"), dlg);
    label->setFont(QFont(dic::dialog_font_family(), 10, QFont::Bold));
    label->setWordWrap(true);
    layout->addWidget(label);
    auto *btn_grid = new QGridLayout;
    btn_grid->setHorizontalSpacing(10);
    btn_grid->setVerticalSpacing(10);
    for (int idx = 0; idx < channels.size(); ++idx) {
        const int di_index = channels[idx];
        const auto reg_offset = _di_mode_register_offset(di_index);
        // Two to a row in the dialog's 370 px: the instruction above says
        // what a click does, the caption names the input and its coil.
        const QString caption = reg_offset ? SL("Input %1 (coil %2)").arg(di_index).arg(base_coil + *reg_offset + 1)
                                           : SL("Input %1").arg(di_index);
        auto *btn = new QPushButton(caption, dlg);
        QObject::connect(btn, &QPushButton::clicked, dlg, [this, dlg, di_index](bool) {
            _do_reset_single_counter(di_index);
            dlg->accept();
        });
        btn_grid->addWidget(btn, idx / 2, idx % 2);
    }
    layout->addLayout(btn_grid);
    return dlg;
}

void digital_input_panel::_reset_production_counter()
{
    QDialog *dlg = nullptr;
    try {
        dlg = _build_counter_reset_dialog();
    } catch (const PanelLookupError &e) {
        message_box::critical(host_widget(), dic::warning_title(), e.message());
        return;
    }
    if (!dlg)
        return;
    QPointer<QDialog> guard(dlg);
    dlg->exec();
    if (!guard)
        return;  // the panel (its parent) went away meanwhile, and the dialog with it
    delete dlg;
}

bool digital_input_panel::_do_reset_single_counter(int di_index)
{
    // The link as the module's latest answer shows it, as the panel's other
    // dialogs judge it: nothing goes out over a lost one, and the user hears why.
    HostPanel *host = qobject_cast<HostPanel *>(host_widget());
    if (!panel_client() || (host ? host->link_refuses_requests() : !panel_connected())) {
        show_link_refusal(host_widget(), host);
        return false;
    }
    const auto reg_offset = _di_mode_register_offset(di_index);
    if (!reg_offset)
        return false;
    int coil = 0;
    try {
        coil = cm::_panel_addr(*this, cm::COUNTER_RESET_COIL_ADDR()) + *reg_offset;
    } catch (const PanelLookupError &e) {
        message_box::critical(host_widget(), dic::warning_title(), e.message());
        return false;
    }
    // Both writes and their time-outs are the worker's: the window goes on.
    _emit_reset_counter_coil(coil, COUNTER_RESET_PULSE_MS, di_index);
    return true;
}

void digital_input_panel::_on_counter_reset_done(int di_index, int coil, const ResetPulse &pulse)
{
    HostPanel *host = qobject_cast<HostPanel *>(host_widget());
    // Each of the reset's writes reaches the panel's count by its number on
    // the wire as it ends; its outcome is heard here as well, as every
    // reset's write_heard is (without its number: it adds nothing the wire
    // does not hold). A panel that let go of the link meanwhile has no
    // count for it, and a reset that sent nothing is no request.
    if (host && panel_client() && pulse.sent) {
        ModbusResult heard = pulse.last();
        heard.wire_seq = 0;
        host->request_heard(heard);
    }
    if (pulse.done())
        return;
    QString text = reset_pulse::failure_text(pulse, SL("the production counter of input %1").arg(di_index), coil + 1,
                                             SL("the counter"),
                                             SL("The counter of input %1 tells whether it was reset once the "
                                                "module answers again; while the link is lost it is not read.")
                                                 .arg(di_index));
    // The link's state now, where the on write's silence lost it, in the
    // words that stand beside a write that went out.
    if (pulse.unconfirmed() && host && host->link_refuses_requests())
        text = SL("%1 %2").arg(text, host->link_words(host_widget(), false, true).text);
    message_box::warning(host_widget(), dic::warning_title(), text);
}

// ---------------------------------------------------------------- input mode dialog

void digital_input_panel::_open_di_mode_dialog(int di_index)
{
    QWidget *host = host_widget();
    if (!panel_connected() || !panel_client()) {
        show_link_refusal(host, host_panel_of(host));
        return;
    }
    if (!_di_mode_register_offset(di_index)) {
        message_box::warning(host, dic::warning_title(),
                             SL("Input %1 has no selectable mode on this module.").arg(di_index));
        return;
    }
    DiModeDialog *dlg = nullptr;
    try {
        // What the module gave, not the caches' defaults: a value it did not
        // give opens as not known, and only a value the user sets goes out.
        dlg = new DiModeDialog(host, this, di_index, _di_mode_read(di_index), _di_ppr_read(di_index),
                               _di_settings_note(di_index));
    } catch (const PanelLookupError &e) {
        message_box::critical(host, dic::warning_title(), e.message());
        return;
    }
    QPointer<DiModeDialog> guard(dlg);
    _di_mode_dialog = dlg;
    dlg->exec();
    if (!guard)
        return;  // the panel (its parent) went away meanwhile
    delete dlg;
    _poll_details();
}

namespace {
bool in_register(int v) { return v >= 0 && v <= 0xFFFF; }
} // namespace

bool digital_input_panel::request_di_mode_write(int di_index, int mode_val)
{
    if (!panel_holds_link())
        return false;
    const auto offset = _di_mode_register_offset(di_index);
    if (!offset)
        return false;
    // Only the three modes exist; anything else would put the input in an
    // undefined state.
    if (mode_val < static_cast<int>(DiInputMode::Input) || mode_val > static_cast<int>(DiInputMode::Counter))
        return false;
    _emit_write_di_mode(*offset, mode_val);
    return true;
}

bool digital_input_panel::request_di_ppr_write(int di_index, int ppr_val)
{
    if (!panel_holds_link())
        return false;
    const auto offset = _di_mode_register_offset(di_index);
    if (!offset)
        return false;
    if (!in_register(ppr_val))
        return false;
    // The module's own bounds, where the panel gives them.
    try {
        if (ppr_val < cm::_panel_addr(*this, cm::DI_PPR_MIN()) || ppr_val > cm::_panel_addr(*this, cm::DI_PPR_MAX()))
            return false;
    } catch (const PanelLookupError &) {
    }
    _emit_write_di_ppr(*offset, ppr_val);
    return true;
}

// ---------------------------------------------------------------- latched inputs

void digital_input_panel::_open_latch_input_dialog()
{
    QWidget *host = host_widget();
    if (!dialog_precheck(host, host_panel_of(host), panel_connected(), panel_comm_down()))
        return;
    show_kept_dialog(_latch_dialog, [this, host]() -> LatchInputDialog * {
        try {
            return new LatchInputDialog(this);
        } catch (const PanelLookupError &e) {
            message_box::critical(host, dic::warning_title(), e.message());
            return nullptr;
        }
    });
}

void digital_input_panel::close_latch_dialog() { close_kept_dialog(_latch_dialog); }

bool digital_input_panel::request_latch_read_once()
{
    if (!panel_connected())
        return false;
    _emit_read_latch_inputs();
    // The open latched-input dialog waits for this read's outcome rather
    // than sending one of its own beside it.
    if (_latch_dialog)
        _latch_dialog->panel_read_sent(false);
    return true;
}

bool digital_input_panel::request_latch_counter_refresh()
{
    if (!panel_connected())
        return false;
    _emit_read_latch_counters();
    if (_latch_dialog)
        _latch_dialog->panel_read_sent(true);
    return true;
}

void digital_input_panel::request_latch_reset(int index)
{
    if (panel_holds_link())
        _emit_write_latch_reset(index);
}

bool digital_input_panel::_on_latch_link(const LatchRead &from) const
{
    return from.client == panel_client().get() && from.unit == panel_unit_id();
}

QList<bool> digital_input_panel::latch_states_read() const
{
    return _on_latch_link(_latch_states_from) ? _latch_states_read : QList<bool>{};
}

QList<int> digital_input_panel::latch_counters_read() const
{
    return _on_latch_link(_latch_counters_from) ? _latch_counters_read : QList<int>{};
}

void digital_input_panel::_on_latch_inputs(const QList<bool> &bits)
{
    const int n = cm::_panel_latch_len(*this);
    QList<bool> stored(n, false);
    for (int i = 0; i < n && i < bits.size(); ++i)
        stored[i] = bits[i];
    latch_inputs = stored;
    // The dialog gets what came, not the padding: a channel the answer did
    // not carry is not known there, never "not latched".
    _latch_states_read = bits.mid(0, n);
    _latch_states_from = {panel_client().get(), panel_unit_id()};
    _latch_inputs_listeners.notify(_latch_states_read);
    _latch_read_heard(true);
    // A recovery this read ends comes after its data: it tells the host then.
    if (_host)
        _host->module_data_shown();
}

void digital_input_panel::_on_latch_counters(const QList<int> &counters)
{
    const int n = cm::_panel_latch_len(*this);
    QList<int> stored(n, 0);
    for (int i = 0; i < n && i < counters.size(); ++i)
        stored[i] = counters[i];
    latch_counters = stored;
    _latch_counters_read = counters.mid(0, n);
    _latch_counters_from = {panel_client().get(), panel_unit_id()};
    _latch_counters_listeners.notify(_latch_counters_read);
    _latch_read_heard(true);
    // As for the states.
    if (_host)
        _host->module_data_shown();
}

bool digital_input_panel::_on_di_read_refused(int block, const QString &message)
{
    switch (DigitalRead(block)) {
    case DigitalRead::LatchedStates:
    case DigitalRead::LatchCounters: {
        const bool states = DigitalRead(block) == DigitalRead::LatchedStates;
        // Not the last good read, nor "not latched": nothing is known.
        if (states) {
            latch_inputs.clear();
            _latch_states_read.clear();
        } else {
            latch_counters.clear();
            _latch_counters_read.clear();
        }
        // The open dialog shows it; one opened later reads anew.
        if (_latch_dialog && _latch_dialog->is_attached()) {
            if (states)
                _latch_dialog->_show_states_refused(message);
            else
                _latch_dialog->_show_counters_refused(message);
        }
        _latch_read_heard(true);
        return true;
    }
    case DigitalRead::Details:
        // The refusal does not say which input it hit: every input's mode and
        // pulses per revolution wait for the record that follows it. The
        // mode dialog names the refusal where it lacks a value.
        _di_settings_follow_module();
        _di_settings_read.clear();
        if (!_di_settings_refused.contains(message))
            _di_settings_refused.append(message);
        for (const DiDetailLabels &labels : _di_detail_label_map())
            for (QLabel *l : {labels.state.data(), labels.rps.data(), labels.rpm.data(), labels.counter.data()})
                if (l)
                    l->setText(dic::status_placeholder());
        // The open mode dialog names the refusal now; what it read of this
        // module before keeps its value there.
        if (_di_mode_dialog)
            _di_mode_dialog->show_module_values(std::nullopt, std::nullopt,
                                                _di_settings_note(_di_mode_dialog->di_index));
        return true;
    case DigitalRead::RelayDelays:
        break;
    }
    return false;
}

bool digital_input_panel::_on_di_request_unanswered(int block, const QString &message)
{
    if (DigitalRead(block) != DigitalRead::LatchedStates && DigitalRead(block) != DigitalRead::LatchCounters)
        return false;
    if (_latch_dialog && _latch_dialog->is_attached())
        _latch_dialog->_read_unanswered(message, DigitalRead(block) == DigitalRead::LatchCounters);
    _latch_read_heard(false, message);
    return true;
}

void digital_input_panel::_latch_read_heard(bool answered, const QString &why)
{
    // The latch reads no open dialog hears (the panel's own at attach or
    // after a write, a closed dialog's last one) count like every other
    // request.
    latched_read_heard(qobject_cast<HostPanel *>(host_widget()), _latch_dialog, answered, why,
                       !_latch_answers_end_poll_outage());
}

void digital_input_panel::_on_di_write_heard(int operation, bool answered, const QString &message)
{
    if (operation == DigitalInputWorker::OpWriteMode || operation == DigitalInputWorker::OpWritePpr) {
        if (_di_mode_dialog) {
            _di_mode_dialog->write_heard(answered, message);
            return;
        }
        // Its dialog closed before the answer came: the panel counts it.
        if (auto *panel = qobject_cast<HostPanel *>(host_widget()))
            panel->closed_dialog_write_heard(answered, message);
    } else if (operation == DiLatchBlock::OpLatchReset) {
        if (_latch_dialog && _latch_dialog->is_attached()) {
            _latch_dialog->_reset_heard(answered, message);
            return;
        }
        if (auto *panel = qobject_cast<HostPanel *>(host_widget()))
            panel->closed_dialog_write_heard(answered, message);
    }
}

void digital_input_panel::_on_di_write_done(int operation, bool ok, const QString &message)
{
    const bool mode = operation == DigitalInputWorker::OpWriteMode;
    if ((mode || operation == DigitalInputWorker::OpWritePpr) && _di_mode_dialog)
        _di_mode_dialog->write_done(mode ? DiModeDialog::Control::Mode : DiModeDialog::Control::Ppr, ok, message);
}

int digital_input_panel::add_latch_inputs_listener(QObject *context, LatchInputsListener fn)
{
    const int id = _next_latch_listener_id++;
    _latch_inputs_listeners.add_with_id(id, context, std::move(fn));
    return id;
}

int digital_input_panel::add_latch_counters_listener(QObject *context, LatchCountersListener fn)
{
    const int id = _next_latch_listener_id++;
    _latch_counters_listeners.add_with_id(id, context, std::move(fn));
    return id;
}

void digital_input_panel::remove_latch_listener(int id)
{
    _latch_inputs_listeners.remove(id);
    _latch_counters_listeners.remove(id);
}

bool digital_input_panel::has_latch_listener(int id) const
{
    return _latch_inputs_listeners.contains(id) || _latch_counters_listeners.contains(id);
}

} // namespace orlune
