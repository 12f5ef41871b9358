#include "panels/common/class_com_mgr.h"
#include "modbus/send_condition.h"

#include "core/message_box.h"
#include "modbus/comm_failure.h"
#include "core/scramble.h"
#include "panels/common/dialog_precheck.h"
#include "panels/common/heard_client.h"
#include "panels/common/host_panel.h"
#include "panels/common/link_words.h"
#include "panels/common/panel_helpers.h"
#include "panels/common/panel_worker_base.h"
#include "core/serial_rates.h"
#include "core/coerce.h"
#include "core/register_refs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

#include <exception>

namespace orlune {

namespace comm_settings {

const QSet<int> &extra_widget_uids()
{
    static const QSet<int> s = {8, 11, 15, 19, 20, 23, 25, 26, 27};
    return s;
}

const QSet<int> &master_support_widget_uids()
{
    static const QSet<int> s = {11, 19, 20, 23, 26, 27};
    return s;
}

const QSet<int> &watchdog_support_widget_uids()
{
    static const QSet<int> s = {8, 11, 15, 23, 25};
    return s;
}

const QVector<int> &baud_values()
{
    return baud_rates();
}

const QStringList &parity_modes()
{
    return frame_codes();
}

int registers_to_read(std::optional<int> module_uid)
{
    if (!module_uid)
        return 3;
    static const QSet<int> seven = {8, 11, 15, 23, 25};
    static const QSet<int> five = {19, 20, 22, 24, 26, 27};
    if (seven.contains(*module_uid))
        return 7;
    if (five.contains(*module_uid))
        return 5;
    return 3;
}

} // namespace comm_settings

namespace {

QString frame_separator()
{
    return SL(" - ");
}

QFormLayout *make_form(QWidget *group)
{
    auto *form = new QFormLayout(group);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return form;
}

QHBoxLayout *button_row(QPushButton *button)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(button);
    return row;
}

} // namespace

BaudParityDialog::BaudParityDialog(QWidget *parent, const QVector<int> &baud_values_, const QStringList &parity_modes_,
                                   std::function<void()> read_cb_,
                                   std::function<void(const QVector<int> &)> write_config_cb_,
                                   int current_baud_index, int current_parity_index,
                                   std::function<void()> start_auto_read_cb_,
                                   std::function<void()> stop_auto_read_cb_, std::optional<int> module_uid_,
                                   HostServices *host, int unit_id)
    : QDialog(parent),
      read_cb(std::move(read_cb_)),
      write_config_cb(std::move(write_config_cb_)),
      start_auto_read_cb(std::move(start_auto_read_cb_)),
      stop_auto_read_cb(std::move(stop_auto_read_cb_)),
      baud_values(baud_values_),
      parity_modes(parity_modes_),
      module_uid(module_uid_),
      _host(host),
      _unit_id(unit_id)
{
    using namespace comm_settings;
    setWindowTitle(SL("Device communication settings"));
    setModal(true);

    const bool has_master = module_uid && master_support_widget_uids().contains(*module_uid);
    const bool has_watchdog = module_uid && watchdog_support_widget_uids().contains(*module_uid);
    const bool has_extra = module_uid && extra_widget_uids().contains(*module_uid);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);

    // Serial interface
    _baud_group_title = SL("Serial interface");
    auto *baud_group = new QGroupBox(_baud_group_title, this);
    auto *baud_form = make_form(baud_group);
    address_edit = new QLineEdit(this);
    address_edit->setReadOnly(true);
    address_edit->setPlaceholderText(SL("unknown"));
    baud_form->addRow(SL("Module address (read from device):"), address_edit);

    const QString entry_format = SL("%1") + frame_separator() + SL("%2");
    // Each entry carries its position, the value its register holds. The
    // panel's kept indexes are no reading of this module: the combos show
    // nothing until the panel's read selects what the module holds.
    Q_UNUSED(current_baud_index);
    Q_UNUSED(current_parity_index);
    baud_index_combo = new QComboBox(baud_group);
    for (int i = 0; i < baud_values.size(); ++i)
        baud_index_combo->addItem(entry_format.arg(i).arg(baud_values[i]), i);
    baud_form->addRow(SL("Baud rate:"), baud_index_combo);

    parity_index_combo = new QComboBox(baud_group);
    for (int i = 0; i < parity_modes.size(); ++i)
        parity_index_combo->addItem(entry_format.arg(i).arg(parity_modes[i]), i);
    baud_form->addRow(SL("Frame (data, parity, stop):"), parity_index_combo);

    btn_write_baud = new QPushButton(SL("Write"), baud_group);
    connect(btn_write_baud, &QPushButton::clicked, this, &BaudParityDialog::_write_baud_only);
    baud_form->addRow(button_row(btn_write_baud));
    layout->addWidget(baud_group);

    // Device mode and watchdog
    extra_widget = new QWidget(this);
    auto *extra_layout = new QVBoxLayout(extra_widget);
    extra_layout->setContentsMargins(0, 0, 0, 0);
    extra_layout->setSpacing(10);

    _master_group_title = SL("Device mode");
    master_widget = new QGroupBox(_master_group_title, extra_widget);
    auto *master_form = make_form(master_widget);
    device_mode_combo = new QComboBox(master_widget);
    device_mode_combo->addItem(SL("Normal (slave) mode"), 0);
    if (has_master)
        device_mode_combo->addItem(SL("Master mode"), 1);
    master_form->addRow(SL("Operating mode:"), device_mode_combo);
    poll_interval_edit = new QLineEdit(master_widget);
    master_form->addRow(SL("Master poll interval (ms, %1-%2):").arg(POLL_INTERVAL_MIN).arg(POLL_INTERVAL_MAX),
                        poll_interval_edit);
    btn_write_master = new QPushButton(SL("Write"), master_widget);
    connect(btn_write_master, &QPushButton::clicked, this, &BaudParityDialog::_write_master_only);
    master_form->addRow(button_row(btn_write_master));
    master_widget->setVisible(has_master);
    extra_layout->addWidget(master_widget);

    _watchdog_group_title = SL("Output watchdog");
    watchdog_widget = new QGroupBox(_watchdog_group_title, extra_widget);
    auto *wd_form = make_form(watchdog_widget);
    watchdog_interval_edit = new QLineEdit(watchdog_widget);
    wd_form->addRow(SL("Watchdog interval (ms, %1-%2, 0 = off):").arg(WATCHDOG_INTERVAL_MIN).arg(WATCHDOG_INTERVAL_MAX),
                    watchdog_interval_edit);
    watchdog_action_combo = new QComboBox(watchdog_widget);
    watchdog_action_combo->addItem(SL("Keep outputs as they are"), 0);
    watchdog_action_combo->addItem(SL("Switch all outputs off"), 1);
    wd_form->addRow(SL("When the watchdog expires:"), watchdog_action_combo);
    btn_write_watchdog = new QPushButton(SL("Write"), watchdog_widget);
    connect(btn_write_watchdog, &QPushButton::clicked, this, &BaudParityDialog::_write_watchdog_only);
    wd_form->addRow(button_row(btn_write_watchdog));
    watchdog_widget->setVisible(has_watchdog);
    extra_layout->addWidget(watchdog_widget);

    layout->addWidget(extra_widget);
    extra_widget->setVisible(has_extra);

    auto *read_row = new QHBoxLayout;
    btn_read = new QPushButton(SL("Read values"), this);
    connect(btn_read, &QPushButton::clicked, this, &BaudParityDialog::on_read);
    read_row->addWidget(btn_read);
    // The request under way is named beside the button, in its row, so the
    // dialog keeps its height while it shows.
    busy_label = new QLabel(this);
    busy_label->setVisible(false);
    read_row->addWidget(busy_label, 1);
    layout->addLayout(read_row);

    // Why the fields went unknown; a long text wraps inside the dialog
    // instead of widening it.
    status_label = new QLabel(this);
    status_label->setWordWrap(true);
    status_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    status_label->setVisible(false);
    layout->addWidget(status_label);
    _line_room.emplace(this, status_label);

    btn_close = new QPushButton(SL("Close"), this);
    connect(btn_close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(btn_close, 0, Qt::AlignRight);

    // What each write sends, not known until the module gives it or the
    // user sets it. The panel's read selects the module's entries through
    // set_serial_values and set_extra_values only, so a choice the user
    // made is never replaced by a read before it is written.
    _fields.set_read_button(true);
    _fields.add(baud_index_combo, SL("the baud rate"));
    _fields.add(parity_index_combo, SL("the frame"));
    _fields.add(device_mode_combo, SL("the device mode"));
    _fields.add(poll_interval_edit, SL("the master poll interval"));
    _fields.add(watchdog_interval_edit, SL("the watchdog interval"));
    _fields.add(watchdog_action_combo, SL("the watchdog action"));
    _fields.on_module_change([this] { _module_left(); });
    _fields.on_module_taken([this] { _module_taken(); });
    // The line follows the window's link state: the lost-link words once
    // the panel counts the link lost (whoever's silence declared it, the
    // address tick's too), the words of a reconnect under way or of no
    // link, and none of them once the module answers again.
    _fields.follow_link_line(status_label, [this](const QString &text) {
        // What the rule keeps beside the link's words is what the line
        // told before (the note of another module stays that note).
        const bool note_stays = _line == Line::ModuleChanged && !without_link_state(text, true).isEmpty();
        _say(text, note_stays ? Line::ModuleChanged : says_link_state(text) ? Line::Link : Line::Other);
    });

    // Ended: a tick handed to the worker before sends nothing for it.
    connect(this, &QDialog::finished, this, [flag = _tick_stopped] { flag->store(true); });

    if (start_auto_read_cb)
        start_auto_read_cb();
}

bool BaudParityDialog::post_job(ClickKind kind, bool asked, Job job, JobDone done)
{
    return _job_poster && _job_poster(kind, asked, std::move(job), std::move(done));
}

void BaudParityDialog::begin_request(const QString &doing)
{
    ++_requests;
    busy_label->setText(doing);
    busy_label->setVisible(true);
    _update_buttons();
}

void BaudParityDialog::end_request()
{
    if (_requests > 0)
        --_requests;
    if (_requests == 0) {
        busy_label->clear();
        busy_label->setVisible(false);
    }
    _update_buttons();
}

void BaudParityDialog::set_address_value(std::optional<int> addr)
{
    address_edit->setText(addr ? QString::number(*addr) : QString());
}

void BaudParityDialog::set_serial_values(std::optional<int> baud_index, std::optional<int> frame_index)
{
    // A position without an entry shows none: not known, so never written
    // back as another rate or frame.
    _fields.show_if_given(baud_index_combo, baud_index);
    _fields.show_if_given(parity_index_combo, frame_index);
    // The module's values are shown: the note that the fields were cleared
    // for another module has served its turn.
    if ((_line == Line::ModuleChanged || _line == Line::Link || _line == Line::Silence) &&
        (baud_index || frame_index))
        _say(_told.on(status_label) ? _told.words() : QString());
}

void BaudParityDialog::set_extra_values(std::optional<int> dev_mode, std::optional<int> poll_interval,
                                        std::optional<int> watchdog_interval, std::optional<int> watchdog_action)
{
    // A code without an entry shows no entry: not known, so never written
    // back as another code. A word the answer did not carry is not known
    // either, whatever a module without it would work with.
    _fields.show_if_given(device_mode_combo, dev_mode);
    _fields.show_if_given(poll_interval_edit, poll_interval);
    _fields.show_if_given(watchdog_interval_edit, watchdog_interval);
    _fields.show_if_given(watchdog_action_combo, watchdog_action);
}

bool BaudParityDialog::field_known(const QWidget *field) const { return _fields.known(field); }

QString BaudParityDialog::status_text() const { return status_label->text(); }

void BaudParityDialog::_say(const QString &text, Line kind)
{
    _told.shown(text);
    _line = text.isEmpty() ? Line::Nothing : kind;
    _line_room->show_text(text);
}

void BaudParityDialog::_module_left()
{
    // The address shown is the earlier module's; the fields forgot theirs.
    // The line says why until the module's values are shown.
    address_edit->clear();
    _say(_fields.module_note_text(), Line::ModuleChanged);
}

void BaudParityDialog::_module_taken()
{
    // Once per change of module, with the new link held: read it as on
    // opening. Where the panel cannot read now the note stays, and Read
    // reads once the link is there.
    if (_resetting || !_module_change_read)
        return;
    _module_change_read();
}

void BaudParityDialog::heard(const ModbusResult &result)
{
    _fields.heard(result);
    // The module answered: the words about a silent or lost link are no
    // longer true, and what the answer brought says its own outcome.
    if (result.is_answer() && _line == Line::Link)
        _say(_told.on(status_label) ? _told.words() : QString());
}

void BaudParityDialog::tell_unanswered(const ModbusResult &result)
{
    if (_fields.link_refuses()) {
        // Lost (this silence may be the one that declared it, or nothing
        // reached the module): the shared words say what to do now.
        const QString lost = _fields.lost_wording();
        _say_beside_note(result.is_timeout() ? link_timeout_text(lost) : lost, Line::Link);
        return;
    }
    if (result.is_timeout()) {
        _say_beside_note(ReadFields::silence_text(), Line::Silence);
        return;
    }
    _say_beside_note(SL("The read did not reach the module: %1. Read again.").arg(result.describe()), Line::Link);
}

void BaudParityDialog::tell_read_failed(const QString &text)
{
    _say_beside_note(text, Line::Other);
}

void BaudParityDialog::_line_follows_link_now()
{
    const HostPanel *panel = _fields.panel();
    if (!panel || !says_link_state(status_text()))
        return;
    const LinkState state = panel->link_state();
    const QString words =
        state == LinkState::Good ? QString() : panel->link_words_for(state, this, _read_goes_out_lost, true).text;
    if (_line == Line::ModuleChanged) {
        _say(words.isEmpty() ? _fields.module_note_text() : SL("%1 %2").arg(_fields.module_note_text(), words),
             Line::ModuleChanged);
        return;
    }
    const QString rest = without_link_state(status_text());
    const QString now = rest.isEmpty() ? words : words.isEmpty() ? rest : SL("%1 %2").arg(rest, words);
    _say(now, words.isEmpty() ? Line::Other : Line::Link);
}

void BaudParityDialog::_say_beside_note(const QString &text, Line kind)
{
    // The note of another module stays beside it until that module's values
    // are shown.
    if (_line == Line::ModuleChanged) {
        _say(SL("%1 %2").arg(_fields.module_note_text(), text), Line::ModuleChanged);
        return;
    }
    _say(text, kind);
}

bool BaudParityDialog::_refuse_write_while_lost(const QString &doing)
{
    return _told.hold_back_while_lost(SL("%1 to unit %2").arg(doing).arg(_get_device_id()));
}

bool BaudParityDialog::_refuse_unknown(const QList<QWidget *> &would_send)
{
    const auto refusal = _fields.refusal(would_send);
    if (!refusal)
        return false;
    message_box::warning(this, SL("Not known"), *refusal);
    return true;
}

ModbusClientPtr BaudParityDialog::_get_client() const
{
    return _host ? _host->client() : nullptr;
}

void BaudParityDialog::on_read()
{
    if (!read_cb || _resetting || request_under_way())
        return;
    if (_read_gate && !_read_gate()) {
        // Nothing goes out: the entries stay, and the panel says why.
        read_cb();
        // The press's outcome is the newest word of the link: the line
        // tells the state it was told in, not the words an earlier state
        // (a loss) left on it.
        _line_follows_link_now();
        return;
    }
    // The user asks for the module's values: an entry of theirs gives way
    // to a value the answer carries for it, and stays where the read fails
    // or the answer does not carry it. A field the user left alone keeps
    // what the last read gave unless this read gives another value.
    _fields.drop_user_entries();
    // The note of another module stays until its values are shown.
    if (_line != Line::ModuleChanged)
        _say(QString());
    // Pressed: it goes out over a link the panel counts as lost.
    const AskedRequest pressed;
    read_cb();
}

void BaudParityDialog::closeEvent(QCloseEvent *event)
{
    if (_resetting) {
        // The reset owns the dialog's end; closing now would re-enter it.
        event->ignore();
        return;
    }
    if (stop_auto_read_cb)
        stop_auto_read_cb();
    QDialog::closeEvent(event);
}

void BaudParityDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The first size came from the layout, with the line where it showed.
    _line_room->sized();
}

void BaudParityDialog::reject()
{
    if (_resetting)
        return;
    QDialog::reject();
}

void BaudParityDialog::set_controls_enabled(bool enabled)
{
    _controls_enabled = enabled;
    _update_buttons();
}

void BaudParityDialog::_update_buttons()
{
    const bool sends = _controls_enabled && !_resetting && _requests == 0;
    for (QPushButton *b : {btn_write_baud, btn_write_master, btn_write_watchdog, btn_read})
        b->setEnabled(sends);
    btn_close->setEnabled(_controls_enabled && !_resetting);
}

namespace {

// A register of the settings block as a failed write names it: "the baud
// rate (HR 40102)".
QString setting_named(int address)
{
    using namespace comm_settings;
    QString name;
    switch (address) {
    case REG_BAUD_ADDR: name = SL("the baud rate"); break;
    case REG_PARITY_ADDR: name = SL("the frame"); break;
    case REG_MODE_ADDR: name = SL("the device mode"); break;
    case REG_POLL_ADDR: name = SL("the master poll interval"); break;
    case REG_WATCHDOG_INTERVAL_ADDR: name = SL("the watchdog interval"); break;
    case REG_WATCHDOG_ACTION_ADDR: name = SL("the watchdog action"); break;
    default: name = SL("the register"); break;
    }
    return SL("%1 (HR %2)").arg(name).arg(hr_ref(address));
}

QString out_of_range_text(const QString &what, int min, int max)
{
    return SL("%1 must be a whole number from %2 to %3. Nothing was written.").arg(what).arg(min).arg(max);
}

} // namespace

std::optional<int> BaudParityDialog::watchdog_interval_value()
{
    using namespace comm_settings;
    // The field reads "0 = off": an emptied field, or one that holds no
    // whole number, switches the watchdog off. A number typed outside the
    // register's range is a mistake, not a wish for "off".
    const auto n = parse_int_text(watchdog_interval_edit->text());
    if (!n)
        return 0;
    if (*n < WATCHDOG_INTERVAL_MIN || *n > WATCHDOG_INTERVAL_MAX) {
        message_box::warning(this, SL("Invalid value"),
                             out_of_range_text(SL("The watchdog interval"), WATCHDOG_INTERVAL_MIN,
                                               WATCHDOG_INTERVAL_MAX));
        watchdog_interval_edit->setFocus();
        return std::nullopt;
    }
    return static_cast<int>(*n);
}

std::optional<int> BaudParityDialog::field_value(QLineEdit *edit, int min, int max, const QString &what)
{
    const auto n = parse_int_text(edit->text());
    if (!n || *n < min || *n > max) {
        message_box::warning(this, SL("Invalid value"), out_of_range_text(what, min, max));
        edit->setFocus();
        return std::nullopt;
    }
    return static_cast<int>(*n);
}

bool BaudParityDialog::_write_holding_registers(const QVector<QPair<int, qint64>> &pairs, const QString &box_label,
                                                bool show_success_msg, std::function<void()> written)
{
    if (_resetting || request_under_way())
        return false;
    const ModbusClientPtr client = _get_client();
    // The host holds no link, or no panel's worker can carry the write:
    // the shared words for no link, which say where Connect is from over
    // this dialog.
    const auto no_link = [this] {
        const HostPanel *panel = _fields.panel();
        const LinkWords words =
            panel ? panel->link_words_for(LinkState::NoLink, this) : link_refusal_words(nullptr, this);
        message_box::warning(this, words.title, words.text);
    };
    if (!client || !_job_poster) {
        no_link();
        return false;
    }
    const int device_id = _get_device_id();

    // Every value is checked before the first one is sent.
    QVector<QPair<int, quint16>> words;
    for (const auto &p : pairs) {
        const auto w = register_u16(p.second);
        if (!w) {
            message_box::warning(this, SL("Invalid value"),
                                 SL("%1: the value %2 for register %3 is outside 0-65535. Nothing was written.")
                                     .arg(box_label)
                                     .arg(p.second)
                                     .arg(p.first));
            return false;
        }
        words.append({p.first, *w});
    }

    // The write has an outcome of its own now: an earlier read's silence
    // is no longer the news.
    if (_line == Line::Silence)
        _say(QString());
    // Nor is a Write held back before: this one goes out.
    if (_told.on(status_label))
        _say(QString());
    _told.forget();
    // The group's registers go out on the worker's thread as one unit:
    // no request of the panel's passes (a details read between two
    // registers would leave the module on a half-written frame), nor of
    // another thread. Each stops the group where it did not go through.
    const Job job = [words, device_id](PanelWorkerBase &w) {
        QVector<ModbusResult> results;
        const ModbusClientPtr c = w.client();
        if (!c) {
            results << ModbusResult::link_failure(SL("Not connected."));
            return results;
        }
        const PanelWorkerBase::Record group(w);
        for (const auto &[address, word] : words) {
            results << c->write_register(address, word, device_id);
            // Told to the panel's count by the dialog, at its place on the wire.
            HeardModbusClient::mark_told();
            if (!results.last().is_ok())
                break;
        }
        return results;
    };
    begin_request(SL("Writing %1 to unit %2…").arg(box_label.toLower()).arg(device_id));
    const bool posted = post_job(ClickKind::Write, false, job,
                                 [this, pairs, box_label, show_success_msg, device_id,
                                  written](const QVector<ModbusResult> &results) {
                                     end_request();
                                     // The outcome may raise a box, in whose loop the
                                     // dialog can be closed and deleted.
                                     const QPointer<BaudParityDialog> alive(this);
                                     _write_outcome(pairs, results, box_label, show_success_msg, device_id, written);
                                     if (alive)
                                         Q_EMIT request_ended();
                                 });
    if (!posted) {
        end_request();
        no_link();
        return false;
    }
    return true;
}

void BaudParityDialog::_write_outcome(const QVector<QPair<int, qint64>> &pairs, const QVector<ModbusResult> &results,
                                      const QString &box_label, bool show_success_msg, int device_id,
                                      const std::function<void()> &written)
{
    QPointer<BaudParityDialog> self(this);
    for (int i = 0; i < results.size() && i < pairs.size(); ++i) {
        const ModbusResult &r = results[i];
        heard(r);
        if (!self)
            return;
        if (r.is_ok())
            continue;
        // Named as the user knows them: what went in before this one, and
        // what of the group is not sent after it.
        QStringList before, after;
        for (int j = 0; j < pairs.size(); ++j)
            if (j != i)
                (j < i ? before : after) << setting_named(pairs[j].first);
        const QString doing = SL("writing %1 to unit %2").arg(setting_named(pairs[i].first)).arg(device_id);
        const QString outcome = write_failure_text(doing, r, before, after);
        spdlog::warn("{}", outcome.toStdString());
        // Nothing more of this group goes out; the next Write tries again
        // unless the link is lost by then. The box is worded for the
        // link's state while it shows: a request that goes out meanwhile
        // (the address tick) may declare the loss.
        const bool first = i == 0;
        const HostPanel *panel = _fields.panel();
        const quint64 loss_serial = panel ? panel->loss_serial() : 0;
        QPointer<const HostPanel> panel_then(panel);
        // Nothing of the group went out where its first write was not sent.
        const WriteWentOut went_out = first ? went_out_of(r) : WriteWentOut::Some;
        _warn_following_link(write_outcome_title(went_out), [this, r, first, outcome, loss_serial, panel_then] {
            const bool same_silence = !panel_then || panel_then->loss_serial() == loss_serial;
            return SL("%1\n\n%2").arg(outcome, _write_failed_next_step(r, first, same_silence)).trimmed();
        });
        return;
    }
    if (results.size() < pairs.size())
        return;

    if (show_success_msg)
        message_box::information(this, SL("Settings written"),
                                 SL("%1 written to unit %2.").arg(box_label).arg(device_id));
    if (self && written)
        written();
}

QString BaudParityDialog::_link_state_text()
{
    const HostPanel *panel = _fields.panel();
    if (!panel)
        return link_state_words(LinkState::Lost, {.read_here = _read_goes_out_lost, .state_line = true}).text;
    const LinkState state = panel->link_state();
    return panel->link_words_for(state == LinkState::Good ? LinkState::Lost : state, this, _read_goes_out_lost, true)
        .text;
}

QString BaudParityDialog::_write_failed_next_step(const ModbusResult &r, bool first, bool same_silence)
{
    const bool lost = _fields.link_refuses();
    switch (write_outcome(r)) {
    case WriteOutcome::Taken:
        break;
    case WriteOutcome::Refused:
        // The module took nothing of this register; the ones before it are in.
        return first ? QString() : SL("Press Read values to see what the module holds, then write again.");
    case WriteOutcome::MayHaveTaken: {
        // It went out: what the module holds now is for a read to show,
        // and the link's words are those of its state, never that nothing
        // was sent. A link that ended counts as lost where no panel tells
        // its state.
        if (lost || (!_fields.panel() && r.is_link_failure()))
            return SL("%1 %2").arg(first ? SL("Once the link is back, press Read values to see what it holds.")
                                         : SL("Once the link is back, press Read values to see what the module "
                                              "holds, then write again."),
                                   _link_state_text());
        const QString read = first ? SL("Press Read values to see what it holds")
                                   : SL("Press Read values to see what the module holds, then write again");
        // One time-out while the link holds is no loss yet; once a loss
        // came and went since, the count has started afresh.
        if (r.is_timeout() && same_silence)
            return SL("%1; a second time-out in a row counts the link as lost.").arg(read);
        return read + QLatin1Char('.');
    }
    case WriteOutcome::NotSent:
        // The link ended before it went out, or it was held back at a loss
        // that still stands. Only then do the words name a lost link.
        if (lost || r.is_link_failure())
            return first ? _fields.lost_wording()
                         : SL("Once the link is back, press Read values to see what the module holds, then write "
                              "again. %1")
                               .arg(_fields.lost_wording());
        // Held back at a loss that is over now: nothing of it went out.
        if (r.held_back)
            return first ? SL("Press Write to send it.")
                         : SL("Press Read values to see what the module holds, then write again.");
        return first ? QString() : SL("Press Read values to see what the module holds.");
    }
    return QString();
}

void BaudParityDialog::_warn_following_link(const QString &title, const std::function<QString()> &text)
{
    QString shown = text();
    QPointer<BaudParityDialog> self(this);
    QList<QMetaObject::Connection> follows;
    if (HostPanel *panel = _fields.panel()) {
        // The box is a child of the dialog while it shows; a box the
        // program's own handler answers instead has nothing to re-word.
        const auto reword = [this, &shown, &text] {
            const QString now = text();
            if (now == shown)
                return;
            for (QMessageBox *box : findChildren<QMessageBox *>(Qt::FindDirectChildrenOnly))
                if (box->text() == shown)
                    box->setText(now);
            shown = now;
        };
        follows << connect(panel, &HostPanel::comm_lost, this, reword)
                << connect(panel, &HostPanel::comm_ok, this, reword)
                << connect(panel, &HostPanel::link_view_changed, this, reword);
    }
    message_box::warning(this, title, shown);
    if (!self)
        return;
    for (const QMetaObject::Connection &c : std::as_const(follows))
        disconnect(c);
}

namespace {

// What a field shows now, to tell whether the user changed it while the
// Write that sent it was on its way.
QString field_state(const QWidget *field)
{
    if (const auto *combo = qobject_cast<const QComboBox *>(field))
        return QString::number(combo->currentIndex());
    if (const auto *edit = qobject_cast<const QLineEdit *>(field))
        return edit->text();
    return QString();
}

QList<QPair<QWidget *, QString>> field_states(const QList<QWidget *> &fields)
{
    QList<QPair<QWidget *, QString>> states;
    for (QWidget *f : fields)
        states.append({f, field_state(f)});
    return states;
}

} // namespace

void BaudParityDialog::_take_written(const QList<QPair<QWidget *, QString>> &sent)
{
    // The module holds what was sent now; a field the user changed since
    // holds the user's choice, still to be written.
    QList<QWidget *> fields;
    for (const auto &[field, state] : sent)
        if (field_state(field) == state)
            fields << field;
    _fields.take_written(fields);
}

void BaudParityDialog::_write_baud_only()
{
    using namespace comm_settings;
    if (_refuse_write_while_lost(SL("writing the baud rate and parity")))
        return;
    if (_refuse_unknown({baud_index_combo, parity_index_combo}))
        return;
    const QVector<QPair<int, qint64>> pairs = {{REG_BAUD_ADDR, baud_index_combo->currentData().toInt()},
                                               {REG_PARITY_ADDR, parity_index_combo->currentData().toInt()}};
    const auto sent = field_states({baud_index_combo, parity_index_combo});
    const QString rate = chosen_rate(), frame = chosen_frame();
    _write_holding_registers(pairs, _baud_group_title, false, [this, sent, rate, frame] {
        // The module holds what was chosen now; a later read shows its values.
        _take_written(sent);
        _confirm_baud(rate, frame);
    });
}

void BaudParityDialog::_write_master_only()
{
    using namespace comm_settings;
    if (_refuse_write_while_lost(SL("writing the device mode and the master poll interval")))
        return;
    if (_refuse_unknown({device_mode_combo, poll_interval_edit}))
        return;
    const auto poll = field_value(poll_interval_edit, POLL_INTERVAL_MIN, POLL_INTERVAL_MAX,
                                  SL("The master poll interval"));
    if (!poll)
        return;
    const bool master = device_mode_combo->currentIndex() != 0;
    const QVector<QPair<int, qint64>> pairs = {{REG_MODE_ADDR, device_mode_combo->currentData().toInt()},
                                               {REG_POLL_ADDR, *poll}};
    const auto sent = field_states({device_mode_combo, poll_interval_edit});
    const QString rate = chosen_rate(), frame = chosen_frame();
    const int mode_pos = device_mode_combo->currentIndex();
    _write_holding_registers(pairs, _master_group_title, !master, [this, sent, master, rate, frame, mode_pos] {
        _take_written(sent);
        if (master)
            _confirm_master(rate, frame, mode_pos);
    });
}

void BaudParityDialog::_write_watchdog_only()
{
    using namespace comm_settings;
    if (_refuse_write_while_lost(SL("writing the watchdog interval and action")))
        return;
    if (_refuse_unknown({watchdog_interval_edit, watchdog_action_combo}))
        return;
    const auto interval = watchdog_interval_value();
    if (!interval)
        return;
    const QVector<QPair<int, qint64>> pairs = {{REG_WATCHDOG_INTERVAL_ADDR, *interval},
                                               {REG_WATCHDOG_ACTION_ADDR, watchdog_action_combo->currentData().toInt()}};
    const auto sent = field_states({watchdog_interval_edit, watchdog_action_combo});
    _write_holding_registers(pairs, _watchdog_group_title, true, [this, sent] { _take_written(sent); });
}

namespace {

QString confirmation_address(QLineEdit *edit)
{
    const QString text = edit->text().trimmed();
    return text.isEmpty() ? edit->placeholderText() : text;
}

} // namespace

QString BaudParityDialog::chosen_rate() const
{
    const int pos = baud_index_combo->currentIndex();
    return pos >= 0 && pos < baud_values.size() ? QString::number(baud_values[pos]) : baud_index_combo->currentText();
}

QString BaudParityDialog::chosen_frame() const
{
    const QString frame_text = parity_index_combo->currentText();
    const int sep = frame_text.indexOf(frame_separator());
    return sep >= 0 ? frame_text.mid(sep + frame_separator().size()) : frame_text;
}

void BaudParityDialog::_show_baud_write_success_dialog()
{
    _confirm_baud(chosen_rate(), chosen_frame());
}

void BaudParityDialog::_confirm_baud(const QString &rate, const QString &frame)
{
    const QString text =
        SL("<p><b>The serial settings were written.</b></p>"
           "<table cellspacing=\"4\">"
           "<tr><td>Module address:</td><td><b>%1</b></td></tr>"
           "<tr><td>Baud rate:</td><td><b>%2</b></td></tr>"
           "<tr><td>Frame:</td><td><b>%3</b></td></tr></table>"
           "<p>The module uses the new settings after a reset. Reset it now? "
           "The connection is closed afterwards; connect again with the new settings.</p>")
            .arg(confirmation_address(address_edit).toHtmlEscaped(), rate.toHtmlEscaped(), frame.toHtmlEscaped());
    show_confirmation(text, std::nullopt);
}

void BaudParityDialog::_show_master_write_success_dialog()
{
    _confirm_master(chosen_rate(), chosen_frame(), device_mode_combo->currentIndex());
}

void BaudParityDialog::_confirm_master(const QString &rate, const QString &frame, int mode_pos)
{
    const QString text =
        SL("<p><b>Master mode was written.</b></p>"
           "<table cellspacing=\"4\">"
           "<tr><td>Module address:</td><td><b>%1</b></td></tr>"
           "<tr><td>Baud rate:</td><td><b>%2</b></td></tr>"
           "<tr><td>Frame:</td><td><b>%3</b></td></tr>"
           "<tr><td>Device mode:</td><td><b>%4</b> (1 = master)</td></tr></table>"
           "<p>After a reset the module polls on its own as bus master. Reset it now? "
           "The connection is closed and the slave simulator is started so the module finds a slave.</p>")
            .arg(confirmation_address(address_edit).toHtmlEscaped(), rate.toHtmlEscaped(), frame.toHtmlEscaped(),
                 QString::number(mode_pos));
    show_confirmation(text, mode_pos);
}

void BaudParityDialog::show_confirmation(const QString &text, std::optional<int> master_mode)
{
    const ModbusClientPtr client = _get_client();
    const int device_id = _get_device_id();

    QMessageBox box(this);
    box.setWindowTitle(SL("Settings written"));
    box.setIcon(QMessageBox::Information);
    box.setTextFormat(Qt::RichText);
    box.setText(text);
    QPushButton *reset_button = nullptr;
    if (client) {
        reset_button = box.addButton(SL("Reset module"), QMessageBox::ActionRole);
        reset_button->setStyleSheet(SL("QPushButton { background-color: #c62828; color: #ffffff; "
                                       "font-weight: bold; padding: 6px 14px; border: 1px solid #8e0000; "
                                       "border-radius: 4px; } QPushButton:hover { background-color: #b71c1c; }"));
    }
    QPushButton *later = box.addButton(SL("Later"), QMessageBox::AcceptRole);
    box.setDefaultButton(later);
    message_box::exec(box);
    if (reset_button && box.clickedButton() == reset_button)
        _do_device_reset(device_id, master_mode.value_or(0));
}

void BaudParityDialog::_do_device_reset(int device_id, int master_mode)
{
    using namespace comm_settings;
    if (_resetting || request_under_way())
        return;

    // The reset owns the dialog from the press on: nothing may re-enter it,
    // close it or read through it while the write is on its way, and no
    // address tick goes out behind it to a module that may be restarting.
    _resetting = true;
    _tick_stopped->store(true);
    begin_request(SL("Resetting unit %1…").arg(device_id));
    const Job job = [device_id](PanelWorkerBase &w) {
        QVector<ModbusResult> results;
        const ModbusClientPtr c = w.client();
        if (!c) {
            results << ModbusResult::link_failure(SL("Not connected."));
            return results;
        }
        results << c->write_register(RESET_REGISTER_ADDRESS, RESET_MAGIC_VALUE, device_id);
        // Told to the panel's count by the dialog, at its place on the wire.
        HeardModbusClient::mark_told();
        return results;
    };
    const bool posted = post_job(ClickKind::Write, false, job,
                                                  [this, device_id, master_mode](const QVector<ModbusResult> &rs) {
                                                      end_request();
                                                      _reset_outcome(rs.value(0), device_id, master_mode);
                                                  });
    if (posted)
        return;
    end_request();
    _resetting = false;
    _tick_stopped->store(false);
    _update_buttons();
    const QPointer<BaudParityDialog> alive(this);
    message_box::warning(this, SL("Reset not sent"),
                         SL("%1\n\nThe module keeps running with its previous settings until it is reset or "
                            "powered off and on again.")
                             .arg(write_failure_text(SL("the reset of unit %1").arg(device_id),
                                                     CommFailureKind::LinkEnded, SL("no connection"))));
    if (alive)
        Q_EMIT request_ended();
}

void BaudParityDialog::_reset_outcome(const ModbusResult &r, int device_id, int master_mode)
{
    using namespace comm_settings;
    QPointer<BaudParityDialog> self(this);
    heard(r);
    if (!self)
        return;
    // Only an answer that acknowledges the write counts: no answer is no
    // confirmed reset.
    const QString said = write_failure_text(SL("the reset of unit %1").arg(device_id), r);
    const WriteOutcome outcome = write_outcome(r);
    if (outcome != WriteOutcome::Taken) {
        // The dialog stays for what comes next, its tick with it.
        _resetting = false;
        _tick_stopped->store(false);
        _update_buttons();
    }
    if (outcome == WriteOutcome::MayHaveTaken) {
        // It went out and drew no answer that can be trusted (a module that
        // restarts at once may never answer, or drop the link): it may be
        // restarting with the new settings as much as running on, and the
        // box tells what holds either way.
        message_box::warning(this, SL("Reset not confirmed"),
                             SL("%1 The module may be restarting with the new settings now; then it answers no "
                                "more over this link: connect again with the new settings. If it did not take the "
                                "reset, it keeps running with its previous settings until it is reset or powered "
                                "off and on again.")
                                 .arg(said));
        if (self)
            Q_EMIT request_ended();
        return;
    }
    if (outcome != WriteOutcome::Taken) {
        // Refused, or never sent: nothing reset the module.
        message_box::warning(this, outcome == WriteOutcome::NotSent ? SL("Reset not sent") : SL("Reset failed"),
                             SL("%1\n\nThe module keeps running with its previous settings until it is reset or "
                                "powered off and on again.")
                                 .arg(said));
        if (self)
            Q_EMIT request_ended();
        return;
    }

    // Settle: the module restarts. Nothing may re-enter the dialog meanwhile,
    // and the address read-back must not poll a module that is rebooting.
    // The window goes on while it waits.
    set_controls_enabled(false);
    if (stop_auto_read_cb)
        stop_auto_read_cb();
    busy_label->setText(SL("Unit %1 restarts…").arg(device_id));
    busy_label->setVisible(true);
    QTimer::singleShot(SETTLE_WAIT_MS, this, [this, master_mode] { _reset_settled(master_mode); });
}

void BaudParityDialog::_reset_settled(int master_mode)
{
    using namespace comm_settings;
    QPointer<BaudParityDialog> self(this);
    busy_label->clear();
    busy_label->setVisible(false);
    HostServices *host = _get_main_window();
    done(0);
    _resetting = false;
    set_controls_enabled(true);
    const auto ended = [self] {
        if (self)
            Q_EMIT self->request_ended();
    };

    if (!host) {
        message_box::information(nullptr, SL("No main window"),
                                 SL("The module was reset. Connect again with the new settings from the main "
                                    "window's connection setup."));
        ended();
        return;
    }
    try {
        host->disconnect_client();
    } catch (const std::exception &e) {
        spdlog::warn("{}", SL("Disconnecting after the reset failed: %1").arg(QString::fromUtf8(e.what())).toStdString());
    }
    QObject *context = dynamic_cast<QObject *>(host);
    QTimer::singleShot(FOLLOW_UP_DELAY_MS, context ? context : static_cast<QObject *>(qApp), [host, master_mode] {
        if (master_mode == 1)
            host->launch_slave_simulator();
        else
            host->open_connection_setup();
    });
    ended();
}

} // namespace orlune
