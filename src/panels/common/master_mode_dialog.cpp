#include "panels/common/master_mode_dialog.h"
#include "modbus/send_condition.h"

#include "core/scramble.h"
#include "panels/common/host_panel.h"
#include "panels/common/latched_table_dialog.h"
#include "panels/common/link_words.h"
#include "panels/common/panel_common.h"
#include "panels/common/panel_helpers.h"
#include "panels/common/panel_worker_base.h"
#include "panels/common/settings_access.h"
#include "core/register_refs.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace orlune {

namespace master_mode {

std::optional<QString> check(const MasterModeConfig &cfg, const MasterModeLimits &l)
{
    if (cfg.register_type < 0 || cfg.register_type > l.register_type_max)
        return SL("The register type %1 is not one of 0 to %2.").arg(cfg.register_type).arg(l.register_type_max);
    if (cfg.data_type < 0 || cfg.data_type > l.data_type_max)
        return SL("The data type %1 is not one of 0 to %2.").arg(cfg.data_type).arg(l.data_type_max);
    if (cfg.start_address < 0 || cfg.start_address > l.start_address_max)
        return SL("The start address %1 is outside 0 to %2.").arg(cfg.start_address).arg(l.start_address_max);
    if (cfg.channel_count < l.channel_count_min || cfg.channel_count > l.channel_count_max)
        return SL("The channel count %1 is outside %2 to %3.")
            .arg(cfg.channel_count)
            .arg(l.channel_count_min)
            .arg(l.channel_count_max);
    return std::nullopt;
}

std::optional<MasterModeConfig> read(ModbusClient &client, int unit_id, int address, QString *error,
                                     const QString &what)
{
    const ModbusResult r = client.read_holding_registers(address, 4, unit_id);
    settings_access::Hearing::note(r);
    if (!r.is_ok() || r.registers.size() < 4) {
        const QString subject = what.isEmpty() ? SL("the master mode settings") : what;
        if (!error)
            return std::nullopt;
        // The module answered, only not with what was asked: its answer is
        // not valid, in the words every other read gives it.
        if (!r.is_ok() && !r.is_short_reply() && comm_failure_kind(r) == CommFailureKind::InvalidAnswer)
            *error = PanelWorkerBase::read_failure_text(r, subject);
        else
            *error = SL("Reading %1 failed: %2")
                         .arg(subject, r.is_ok() ? SL("the module answered %1 of 4 registers.").arg(r.registers.size())
                                                 : r.describe());
        return std::nullopt;
    }
    MasterModeConfig cfg;
    cfg.register_type = r.registers[0];
    cfg.data_type = r.registers[1];
    cfg.start_address = r.registers[2];
    cfg.channel_count = r.registers[3];
    return cfg;
}

bool write(ModbusClient &client, int unit_id, int address, const MasterModeConfig &cfg,
           const MasterModeLimits &limits, QString *error, int pause_ms)
{
    if (const auto bad = check(cfg, limits)) {
        if (error)
            *error = SL("Nothing was written: %1").arg(*bad);
        return false;
    }
    const int values[4] = {cfg.register_type, cfg.data_type, cfg.start_address, cfg.channel_count};
    for (int i = 0; i < 4; ++i) {
        const ModbusResult r = client.write_register(address + i, static_cast<quint16>(values[i]), unit_id);
        settings_access::Hearing::note(r);
        if (!r.is_ok()) {
            if (error)
                *error = write_failed_text(address, i, r);
            return false;
        }
        if (pause_ms > 0)
            QThread::msleep(static_cast<unsigned long>(pause_ms));
    }
    return true;
}

QString write_failed_text(int address, int failed, const ModbusResult &result)
{
    const QString field_names[4] = {SL("the register type"), SL("the data type"), SL("the start address"),
                                    SL("the channel count")};
    const auto named = [&](int i) { return SL("%1 (HR %2)").arg(field_names[i]).arg(HOLDING_REF_BASE + address + i); };
    // The registers go one at a time: those before the failed one hold
    // their new values, those after it were never sent.
    QStringList before, after;
    for (int i = 0; i < 4; ++i) {
        if (i < failed)
            before.append(named(i));
        else if (i > failed)
            after.append(named(i));
    }
    return write_failure_text(SL("writing %1").arg(named(failed)), result, before, after);
}

DialogAccessPolls analog_polls(AnalogPanelBase &panel)
{
    QPointer<AnalogPanelBase> p(&panel);
    return {[p]() -> std::function<void()> {
        if (!p)
            return {};
        const bool was_paused = p->_polling_paused;
        p->stop_polling();
        return [p, was_paused] {
            if (p && !was_paused && p->connected && p->client)
                p->resume_polling();
        };
    }};
}

void post_read(const Route &route, QObject *receiver, ReadDone done)
{
    if (!route.panel) {
        done(ReadOutcome{std::nullopt, route.not_connected, {}});
        return;
    }
    const int address = route.address;
    const QString what = route.read_what;
    post_dialog_access(
        *route.panel, ClickKind::Read, route.polls, receiver, ReadOutcome{std::nullopt, route.not_connected, {}},
        [address, what](PanelWorkerBase &w) {
            ReadOutcome o;
            o.cfg = read(*w.client(), w.unit_id(), address, &o.error, what);
            return o;
        },
        [done](const ReadOutcome &o, const AccessHeard &heard) {
            ReadOutcome out = o;
            out.heard = heard;
            done(out);
        });
}

void post_write(const Route &route, const MasterModeConfig &cfg, QObject *receiver, WriteDone done)
{
    // A refused value leaves polling alone: nothing goes to the bus.
    if (const auto bad = check(cfg, route.limits)) {
        done(WriteOutcome{false, SL("Nothing was written: %1").arg(*bad), {}});
        return;
    }
    if (!route.panel) {
        done(WriteOutcome{false, route.not_connected, {}});
        return;
    }
    const int address = route.address;
    const int pause_ms = route.pause_ms;
    const MasterModeLimits limits = route.limits;
    post_dialog_access(
        *route.panel, ClickKind::Write, route.polls, receiver, WriteOutcome{false, route.not_connected, {}},
        [address, pause_ms, limits, cfg](PanelWorkerBase &w) {
            // The four registers and their pauses are one unit: no poll,
            // press or other thread's request goes between them.
            const PanelWorkerBase::Record unit(w);
            WriteOutcome o;
            o.written = write(*w.client(), w.unit_id(), address, cfg, limits, &o.error, pause_ms);
            return o;
        },
        [done](const WriteOutcome &o, const AccessHeard &heard) {
            WriteOutcome out = o;
            out.heard = heard;
            done(out);
        });
}

QStringList register_type_captions() { return {SL("0 - Holding registers"), SL("1 - Input registers")}; }

QStringList data_type_captions()
{
    return {SL("0 - 16-bit integer"), SL("1 - 32-bit float"), SL("2 - 32-bit float, words swapped")};
}

} // namespace master_mode

namespace {

bool is_unanswered(const ModbusResult &r) { return r.is_timeout() || r.is_link_failure(); }

} // namespace

QString dialog_status_style(bool ok)
{
    return SL("QLabel { color: %1; font-weight: bold; padding: 4px; }")
        .arg(ok ? theme().ONLINE_COLOR : theme().ERROR_COLOR);
}

QString invalid_input_text()
{
    return SL("%1: enter whole numbers within the allowed ranges; nothing was written.")
        .arg(channel_dialog::invalid_input_title());
}

QString read_back_failed_text(const QString &written, const QString &error, bool refused)
{
    return (refused ? SL("%1 The read-back was refused: %2") : SL("%1 The read-back failed: %2"))
        .arg(written, error);
}

QString ReadBackNote::answered(const QString &read_text)
{
    const std::optional<QString> written = std::exchange(_written, std::nullopt);
    return written ? SL("%1 Read back from the module.").arg(*written) : read_text;
}

QString ReadBackNote::failed(ReadFields &fields, const QList<QWidget *> &not_carried, const QString &error,
                             bool refused)
{
    // Only a field never read nor set in this showing shows unknown: the
    // rest keep their values and stay known (ReadFields).
    fields.show_unknown(not_carried);
    const std::optional<QString> written = std::exchange(_written, std::nullopt);
    return written ? read_back_failed_text(*written, error, refused) : error;
}

bool tell_heard(ReadFields &fields, QLabel *line, const settings_access::Hearing &hearing)
{
    // Nothing went out (no client, a value refused first): nothing learnt.
    if (!hearing.last())
        return false;
    const ModbusResult &r = *hearing.last();
    fields.heard(r);
    const bool unanswered = is_unanswered(r);
    if (!unanswered && line && says_link_state(line->text()))
        line->setText(ReadFields::module_note_of(line));
    return unanswered;
}

void LinkLine::read_sent(int parts)
{
    if (parts <= 0)
        return;
    while (_reads.size() >= MAX_PENDING_READS)
        _reads.removeFirst();
    _reads.append(parts);
}

void LinkLine::reads_gone()
{
    _reads.clear();
    _read_silent = false;
}

bool LinkLine::_take_part()
{
    if (_reads.isEmpty())
        return false;
    if (--_reads.first() > 0)
        return true;
    _reads.removeFirst();
    return false;
}

void LinkLine::answered()
{
    _read_silent = false;
    _fields.answered();
    if (std::exchange(_said, false) && _clear_line)
        _clear_line();
}

void LinkLine::read_answered()
{
    _take_part();
    answered();
}

QString LinkLine::unanswered(const QString &why)
{
    // The panel's count still holds a silence: nothing it heard since the
    // read's earlier part was an answer (an answer, or the loss declared,
    // starts the count afresh).
    const HostPanel *host = _fields.panel();
    const bool nothing_heard_since = !host || host->silences() > 0;
    _fields.unanswered(why, _read_silent && nothing_heard_since);
    _read_silent = _take_part();
    return _fields.unanswered_text();
}

void LinkLine::follow(QLabel *line, std::function<void(const QString &)> show)
{
    _fields.follow_link_line(line, [this, show = std::move(show)](const QString &text) {
        show(text);
        if (says_link_state(text))
            said();
    });
}

void LinkLine::write_done(bool ok, const QString &why)
{
    if (ok)
        answered();
    else if (const HostPanel *host = _fields.panel(); host && !host->link_open())
        _fields.unanswered(why);
}

void show_timed_status(QObject *owner, QLabel *label, const QString &msg, bool ok, const TimedStatusLook &look)
{
    if (!label)
        return;
    const QString &style = ok ? look.ok_style : look.failure_style;
    label->setStyleSheet(style.isEmpty() ? dialog_status_style(ok) : style);
    label->setText(msg);
    // One clear per line, started anew by each message.
    static const QString timer_name = SL("timed_status_clear");
    auto *clear = label->findChild<QTimer *>(timer_name, Qt::FindDirectChildrenOnly);
    if (!clear) {
        clear = new QTimer(label);
        clear->setObjectName(timer_name);
        clear->setSingleShot(true);
    }
    QObject::disconnect(clear, &QTimer::timeout, nullptr, nullptr);
    if (look.kept) {
        clear->stop();
        return;
    }
    QObject::connect(clear, &QTimer::timeout, owner ? owner : label, [label, look] {
        // A single time-out stays told; otherwise the line comes back to
        // the note of a change of module, if any, and to the link's words
        // while the link is lost, not there or being re-opened.
        const std::optional<QString> rest = ReadFields::text_at_rest(label);
        if (!rest)
            return;
        if (!rest->isEmpty())
            label->setStyleSheet(look.failure_style.isEmpty() ? dialog_status_style(false) : look.failure_style);
        label->setText(*rest);
    });
    clear->start(look.clear_ms);
}

void UnderWayLine::begin(QLabel *line, const QString &doing, const ToldWrite &told)
{
    _busy = true;
    if (!line)
        return;
    _before = line->text();
    _before_style = line->styleSheet();
    _clear_left_ms = -1;
    static const QString timer_name = SL("timed_status_clear");
    if (auto *clear = line->findChild<QTimer *>(timer_name, Qt::FindDirectChildrenOnly); clear && clear->isActive()) {
        _clear_left_ms = std::max(0, clear->remainingTime());
        clear->stop();
    }
    // A write the line tells stays told, in its look, ahead of the note.
    _shown = told.ahead_of(doing);
    if (!told.on(line))
        line->setStyleSheet(dialog_status_style(true));
    line->setText(_shown);
}

void UnderWayLine::end(QLabel *line)
{
    _busy = false;
    if (!line || line->text() != _shown)
        return;
    line->setStyleSheet(_before_style);
    line->setText(_before);
    static const QString timer_name = SL("timed_status_clear");
    if (auto *clear = line->findChild<QTimer *>(timer_name, Qt::FindDirectChildrenOnly); clear && _clear_left_ms >= 0)
        clear->start(_clear_left_ms);
}

MasterModeConfigDialog::MasterModeConfigDialog(QWidget *parent, MasterModeHost *host)
    : QDialog(parent), _host(host), _limits(host ? host->master_mode_limits() : MasterModeLimits{})
{
    setWindowTitle(SL("Master mode configuration"));
    setModal(false);
    setFixedSize(580, 320);
    const PanelTheme &t = theme();
    setStyleSheet(SL("QDialog { background-color: %1; color: %2; } QLabel { color: %3; }"
                     " QPushButton { background-color: %4; color: white; border: none; border-radius: 4px;"
                     " padding: 6px 16px; font-weight: bold; }"
                     " QLineEdit, QComboBox { background-color: white; border: 1px solid #b8c2cc;"
                     " border-radius: 4px; padding: 3px 6px; }")
                      .arg(t.BG_COLOR, t.TEXT_COLOR, t.TEXT_COLOR, t.ACCENT_COLOR));
    _build_ui();
    _fields.set_read_button(true);
    _fields.set_module_note(_status_lbl);
    // The line follows the window's link state: the loss the panel counts,
    // the return, no link, a reconnect under way.
    _fields.follow_link_line_as_status(_status_lbl, [this](const QString &text) { _show_status(text, false); });
    // Nothing beside the four fields belongs to the module; the fields are
    // gone with it, and the line says why they show unknown now (a hidden
    // dialog reads when it is shown again).
    _fields.on_module_change([this] {
        // An outcome still to come is the earlier module's.
        ++_module_epoch;
        _read_back.drop();
        // The write was another module's.
        _told.forget();
        if (isVisible())
            _show_status(_fields.module_note_text(), false);
    });
    _read_once();
}

void MasterModeConfigDialog::_build_ui()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    outer->setSpacing(8);
    auto *heading = new QLabel(SL("What the module reads from its slave in master mode (HR %1-%2)")
                                   .arg(HOLDING_REF_BASE + (_host ? _host->master_mode_address() : 0))
                                   .arg(HOLDING_REF_BASE + (_host ? _host->master_mode_address() : 0) + 3),
                               this);
    heading->setStyleSheet(SL("QLabel { font-weight: bold; font-size: 10pt; }"));
    heading->setWordWrap(true);
    outer->addWidget(heading);

    auto *grid = new QGridLayout;
    grid->setSpacing(8);
    register_type_combo = new QComboBox(this);
    const QStringList register_types = master_mode::register_type_captions();
    for (int code = 0; code < register_types.size() && code <= _limits.register_type_max; ++code)
        register_type_combo->addItem(register_types[code], code);
    data_type_combo = new QComboBox(this);
    const QStringList data_types = master_mode::data_type_captions();
    for (int code = 0; code < data_types.size() && code <= _limits.data_type_max; ++code)
        data_type_combo->addItem(data_types[code], code);
    start_address_edit = new QLineEdit(SL("00000"), this);
    start_address_edit->setAlignment(Qt::AlignCenter);
    // The validator admits five digits while typing; the write checks the range.
    start_address_edit->setValidator(new QIntValidator(0, _limits.start_address_max, this));
    channel_count_combo = new QComboBox(this);
    for (int n = _limits.channel_count_min; n <= _limits.channel_count_max; ++n)
        channel_count_combo->addItem(n == 1 ? SL("1 channel") : SL("%1 channels").arg(n), n);

    const QString captions[4] = {SL("Register type"), SL("Data type"), SL("Start address"), SL("Channel count")};
    QWidget *controls[4] = {register_type_combo, data_type_combo, start_address_edit, channel_count_combo};
    for (int row = 0; row < 4; ++row) {
        grid->addWidget(new QLabel(captions[row], this), row, 0);
        grid->addWidget(controls[row], row, 1);
    }
    _fields.add(register_type_combo, SL("the register type"));
    _fields.add(data_type_combo, SL("the data type"));
    _fields.add(start_address_edit, SL("the start address"));
    _fields.add(channel_count_combo, SL("the channel count"));
    outer->addLayout(grid);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    btn_read = new QPushButton(SL("Read"), this);
    btn_write = new QPushButton(SL("Write"), this);
    connect(btn_read, &QPushButton::clicked, this, [this] { _read_clicked(); });
    connect(btn_write, &QPushButton::clicked, this, [this] { _write_clicked(); });
    buttons->addWidget(btn_read);
    buttons->addWidget(btn_write);
    outer->addLayout(buttons);

    _status_lbl = new QLabel(QString(), this);
    _status_lbl->setAlignment(Qt::AlignCenter);
    // A refusal names its field in a sentence longer than the fixed width.
    _status_lbl->setWordWrap(true);
    _status_lbl->setStyleSheet(dialog_status_style(true));
    outer->addWidget(_status_lbl);
}

QList<QWidget *> MasterModeConfigDialog::_all_fields() const
{
    return {register_type_combo, data_type_combo, start_address_edit, channel_count_combo};
}

void MasterModeConfigDialog::_tell(const settings_access::Hearing &hearing)
{
    // What the line tells of a write stays; only the link's words an
    // answer made untrue go.
    _told.heard(hearing, _status_lbl, [this](const QString &text) { _show_status(text, false); });
}

void MasterModeConfigDialog::_read_clicked()
{
    if (_under_way.busy())
        return;
    // A Read always goes out, also while the link counts as lost: it is how
    // the user learns that the module answers again.
    // What the user set gives way only to what the answer carries.
    _fields.drop_user_entries();
    _read_back.drop();
    const AskedRequest pressed;
    _read_once();
}

void MasterModeConfigDialog::_read_once()
{
    // One access at a time: a read asked for while one is under way (a
    // showing again, the read-back) follows it.
    if (_under_way.busy()) {
        _read_owed = true;
        return;
    }
    if (!_host) {
        _read_done(master_mode::ReadOutcome{});
        return;
    }
    _begin(SL("Reading the master mode settings…"));
    const quint64 module = _module_epoch;
    _host->read_master_mode_config(this, [this, module](const master_mode::ReadOutcome &o) {
        _end();
        // Read for the module the panel stood for before: nothing of it is
        // this module's.
        if (module == _module_epoch)
            _read_done(o);
        _after_access();
    });
}

void MasterModeConfigDialog::_read_done(const master_mode::ReadOutcome &outcome)
{
    QString error = outcome.error;
    settings_access::Hearing hearing;
    heard_here(outcome.heard);
    const auto &cfg = outcome.cfg;
    _tell(hearing);
    if (!cfg) {
        // No answer at all: the shared words for one silence or a lost link.
        if (hearing.last() && is_unanswered(*hearing.last()))
            error = _fields.unanswered_text();
        else if (error.isEmpty())
            error = SL("The master mode settings could not be read.");
        // Beside what the line tells of a write: the read is no outcome of it.
        _show_status(_told.beside(_status_lbl, _read_back.failed(_fields, _all_fields(), error)), false);
        return;
    }
    // A code the lists do not offer is shown as unknown, never as their
    // first entry, so Write cannot send it back as another code.
    _fields.show_read(register_type_combo, cfg->register_type);
    _fields.show_read(data_type_combo, cfg->data_type);
    _fields.show_read(start_address_edit, QString::number(cfg->start_address));
    _fields.show_read(channel_count_combo, cfg->channel_count);
    // The line keeps the write's message over its read-back; a plain read
    // says nothing.
    _read_back.drop();
}

bool MasterModeConfigDialog::_write_clicked()
{
    if (_under_way.busy())
        return false;
    // Nothing goes out while the link counts as lost; one time-out of a
    // read does not hold a Write back. The Write held back stays told as
    // not sent (the link's words beside it follow the link) until its next
    // outcome, as a write that did not go through does.
    const int first = HOLDING_REF_BASE + (_host ? _host->master_mode_address() : 0);
    if (_told.hold_back_while_lost(SL("writing the master mode settings (HR %1-%2)").arg(first).arg(first + 3)))
        return false;
    if (const auto refusal =
            _fields.refusal(_all_fields())) {
        _show_status(*refusal, false);
        return false;
    }
    const QString text = start_address_edit->text().trimmed();
    bool ok = true;
    const qlonglong start = text.isEmpty() ? 0 : text.toLongLong(&ok);
    if (!ok || start < 0 || start > _limits.start_address_max) {
        _show_status(invalid_input_text(), false);
        return false;
    }
    MasterModeConfig cfg;
    cfg.register_type = register_type_combo->currentData().toInt();
    cfg.data_type = data_type_combo->currentData().toInt();
    cfg.start_address = static_cast<int>(start);
    cfg.channel_count = channel_count_combo->currentData().toInt();
    if (!_host) {
        _write_done(master_mode::WriteOutcome{}, 0);
        return false;
    }
    _begin(SL("Writing the master mode settings (HR %1-%2)…").arg(first).arg(first + 3));
    const quint64 module = _module_epoch;
    // The fields may be typed into while the write is out: no read answered
    // before it ends shows over them, and what is typed meanwhile stays.
    const quint64 write = _fields.write_sent(_all_fields());
    _host->write_master_mode_config(cfg, this, [this, module, write](const master_mode::WriteOutcome &o) {
        _end();
        // The panel stands for another module now: the write was the
        // earlier module's, and the line says why the fields went unknown.
        if (module == _module_epoch)
            _write_done(o, write);
        else
            _fields.write_ended(write);
        _after_access();
    });
    return true;
}

void MasterModeConfigDialog::_write_done(const master_mode::WriteOutcome &outcome, quint64 write)
{
    settings_access::Hearing hearing;
    heard_here(outcome.heard);
    _tell(hearing);
    if (!outcome.written) {
        // The fields keep what they show; reads show in them again.
        _fields.write_ended(write);
        _told.tell_write(outcome.error.isEmpty() ? SL("The master mode settings were not written.") : outcome.error,
                         outcome.heard.went_out ? WriteWentOut::Some : WriteWentOut::Nothing);
        return;
    }
    // The module holds what was sent: the read-back shows what it took. A
    // field the user changed while the write was out stays as typed, and
    // the read-back leaves it so until the user writes it.
    _fields.write_taken(write);
    const QString done = SL("Master mode settings written.");
    _show_status(done, true);
    _read_back.owe(done);
    QTimer::singleShot(REREAD_MS, this, [this] { _read_once(); });
}

void MasterModeConfigDialog::_begin(const QString &doing)
{
    _under_way.begin(_status_lbl, doing, _told);
    btn_read->setEnabled(false);
    btn_write->setEnabled(false);
}

void MasterModeConfigDialog::_end()
{
    _under_way.end(_status_lbl);
    btn_read->setEnabled(true);
    btn_write->setEnabled(true);
}

void MasterModeConfigDialog::_after_access()
{
    if (std::exchange(_read_owed, false))
        _read_once();
}

void MasterModeConfigDialog::done(int result)
{
    const bool shown = isVisible();
    QDialog::done(result);
    _told.after_done(this, shown, _status_lbl);
}

void MasterModeConfigDialog::_show_status(const QString &msg, bool ok)
{
    _told.shown(msg);
    show_timed_status(this, _status_lbl, msg, ok, {.clear_ms = STATUS_MS, .kept = _told.told()});
}

} // namespace orlune
