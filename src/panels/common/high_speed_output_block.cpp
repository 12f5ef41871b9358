#include "panels/common/high_speed_output_block.h"

#include "base/constants.h"
#include "core/message_box.h"
#include "core/scramble.h"
#include "panels/common/dialog_precheck.h"
#include "panels/common/panel_common.h"
#include "panels/common/panel_helpers.h"
#include "panels/common/read_fields.h"
#include "panels/common/settings_access.h"
#include "panels/common/worker_job.h"

#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace orlune {

QString HsoOutputBlock::key_mode() { return QStringLiteral("mode"); }
QString HsoOutputBlock::key_freq() { return QStringLiteral("freq_hz"); }
QString HsoOutputBlock::key_duty() { return QStringLiteral("duty_raw"); }

QHash<QString, QLabel *> HsoOutputBlock::panel_keyed(const QHash<QString, QLabel *> &row)
{
    return {{QStringLiteral("mode"), row.value(key_mode())},
            {QStringLiteral("freq"), row.value(key_freq())},
            {QStringLiteral("duty"), row.value(key_duty())}};
}

QLabel *HsoOutputBlock::make_title(const QString &text, QWidget *parent)
{
    auto *title = new QLabel(text, parent);
    title->setFont(QFont(base_font_family(), 13, QFont::Bold));
    title->setStyleSheet(SL("QLabel { color: %1; border: none; }").arg(theme().TEXT_COLOR));
    return title;
}

QString HsoOutputBlock::heading_style()
{
    return SL("QLabel { color: %1; font-weight: bold; border: none; }").arg(theme().ACCENT_COLOR);
}

QString HsoOutputBlock::value_style(int padding)
{
    return SL("QLabel { background-color: white; border: 1px solid #c9d1da; border-radius: 4px;"
              " padding: 2px %1px; font-weight: bold; }")
        .arg(padding);
}

HsoOutputBlock::HsoOutputBlock(PanelStatusBase *panel, QVector<HsoChannelEntry> channels, const Look &look,
                               MakeDialog make_dialog)
    : QObject(panel), _panel(panel), _look(look), _channels(std::move(channels)), _make_dialog(std::move(make_dialog))
{
    if (!_make_dialog)
        _make_dialog = [this](const QString &name) -> HsoConfigDialog * {
            const HsoChannelEntry *entry = channel(name);
            return entry ? new HsoConfigDialog(_panel, this, HsoDialogSetup::for_channel(*entry)) : nullptr;
        };
    for (const HsoChannelEntry &ch : _channels) {
        _dialogs.insert(ch.name, nullptr);
        enabled.insert(ch.name, false);
    }
}

QLayout *HsoOutputBlock::build_column(QWidget *parent)
{
    const PanelTheme &t = theme();
    auto *column = new QVBoxLayout;
    column->setSpacing(6);
    column->addWidget(make_title(SL("High-speed outputs"), parent));

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setRowMinimumHeight(0, 36);
    const QString header_style = heading_style();
    const QString channel_style = SL("QLabel { color: %1; font-weight: bold; border: none; }").arg(t.TEXT_COLOR);
    const QString cell_style = value_style(_look.value_padding);
    const QStringList headers = {SL("Output"), SL("Mode"), SL("Frequency"), SL("Duty"), SL("Enable")};
    for (int c = 0; c < headers.size(); ++c) {
        auto *h = new QLabel(headers[c], parent);
        h->setStyleSheet(header_style);
        h->setAlignment(Qt::AlignCenter);
        grid->addWidget(h, 0, c);
    }
    value_labels.clear();
    enable_btns.clear();
    int row = 1;
    for (const HsoChannelEntry &ch : std::as_const(_channels)) {
        grid->setRowMinimumHeight(row, 32);
        auto *name = new QLabel(ch.name, parent);
        name->setStyleSheet(channel_style);
        name->setAlignment(Qt::AlignCenter);
        name->setFixedWidth(_look.name_width);
        name->setToolTip(SL("Mode %1, frequency %2, duty %3")
                             .arg(ch.mode_reg_text(), ch.freq_reg_text(), ch.duty_reg_text()));
        grid->addWidget(name, row, 0);
        QHash<QString, QLabel *> labels;
        const struct {
            QString key;
            int min_w, max_w;
        } cols[] = {{key_mode(), _look.mode_min, _look.mode_max}, {key_freq(), _look.freq_min, 0}, {key_duty(), _look.duty_min, 0}};
        int c = 1;
        for (const auto &col : cols) {
            auto *v = new QLabel(hso::missing_value(), parent);
            v->setStyleSheet(cell_style);
            v->setAlignment(Qt::AlignCenter);
            v->setMinimumWidth(col.min_w);
            if (col.max_w > 0)
                v->setMaximumWidth(col.max_w);
            grid->addWidget(v, row, c++);
            labels.insert(col.key, v);
        }
        value_labels.insert(ch.name, labels);
        auto *btn = new QPushButton(parent);
        btn->setCheckable(true);
        btn->setFixedHeight(30);
        btn->setMinimumWidth(_look.enable_min);
        const QString channel = ch.name;
        connect(btn, &QPushButton::clicked, this, [this, channel] { on_enable_clicked(channel); });
        btn->hide();
        style_enable_btn(ch.name, false, btn);
        enable_btns.insert(ch.name, btn);
        grid->addWidget(btn, row, 4);
        ++row;
    }
    column->addLayout(grid);
    column->addStretch(0);
    return column;
}

void HsoOutputBlock::style_enable_btn(const QString &channel, bool state, QPushButton *btn)
{
    if (!btn)
        btn = enable_btns.value(channel);
    if (!btn)
        return;
    const HsoChannelEntry *ch = this->channel(channel);
    const QString coil = ch ? ch->enable_coil_text() : QString();
    // A button that takes no clicks (an outage) pales like the output
    // buttons beside it, still telling on from off.
    if (!_look.enable_own_look)
        btn->setStyleSheet(QString());
    else if (state)
        btn->setStyleSheet(SL("QPushButton { background-color: #2e7d32; color: white; font-weight: bold;"
                              " border-radius: 5px; padding: 2px 8px; }"
                              " QPushButton:disabled { background-color: #9cc49e; color: #eef2f7; }"));
    else
        btn->setStyleSheet(SL("QPushButton { background-color: #eceff1; color: #37474f; border: 1px solid #b0bec5;"
                              " border-radius: 5px; padding: 2px 8px; }"
                              " QPushButton:disabled { color: #9aa5b1; }"));
    btn->setText(state ? SL("On (coil %1)").arg(coil) : SL("Off (coil %1)").arg(coil));
}

void HsoOutputBlock::apply_status(const QList<HsoStatus> &all_status, bool link_up)
{
    for (const HsoStatus &s : all_status) {
        if (!value_labels.contains(s.channel))
            continue;
        // Read before a write of the channel that has told its outcome (or
        // before a read shown since): it would paint over what the write
        // told with what it replaced.
        if (s.read_at != 0
            && s.read_at < std::max(_written_at.value(s.channel, 0), _shown_at.value(s.channel, 0)))
            continue;
        const auto &labels = value_labels[s.channel];
        // A code the module does not define is no mode the user can act on.
        const QString mode_text = hso::mode_short_label(s.mode);
        labels.value(key_mode())->setText(mode_text.isEmpty() ? hso::missing_value() : mode_text);
        labels.value(key_freq())->setText(s.freq_hz ? SL("%1 Hz").arg(*s.freq_hz) : hso::missing_value());
        labels.value(key_duty())->setText(
            s.duty_raw ? SL("%1 %").arg(QString::number(*s.duty_raw / 10.0, 'f', 1)) : hso::missing_value());
        _row_mode[s.channel] = s.mode;
        const bool controlled = s.mode == 2;
        // Outside mode 2 the pass reads no coil: once the channel comes to
        // mode 2 again, its coil is told by the read that finds it there.
        if (!controlled)
            _coil_known[s.channel] = false;
        QPushButton *btn = enable_btns.value(s.channel);
        if (!btn)
            continue;
        btn->setVisible(controlled);
        if (!controlled)
            continue;
        // While its own write is out the button waits for that outcome.
        if (s.enabled && !_enable_pending.contains(s.channel)) {
            _coil_known[s.channel] = true;
            enabled[s.channel] = *s.enabled;
            set_quietly(btn, [&](QPushButton *b) { b->setChecked(*s.enabled); });
            style_enable_btn(s.channel, *s.enabled, btn);
        } else if (!_coil_known.value(s.channel, false)) {
            show_enable_unknown(s.channel, btn);
        }
        const bool clickable = link_up && _coil_known.value(s.channel, false);
        if (_enable_pending.contains(s.channel))
            _enable_after[s.channel] = clickable;
        else
            btn->setEnabled(clickable);
    }
}

void HsoOutputBlock::show_enable_unknown(const QString &channel, QPushButton *btn)
{
    if (!btn)
        return;
    style_enable_btn(channel, false, btn);
    const HsoChannelEntry *ch = this->channel(channel);
    btn->setText(SL("Enable (coil %1)").arg(ch ? ch->enable_coil_text() : QString()));
    set_quietly(btn, [](QPushButton *b) { b->setChecked(false); });
    btn->setEnabled(false);
}


void HsoOutputBlock::on_enable_clicked(const QString &channel)
{
    QPushButton *btn = enable_btns.value(channel);
    if (!btn)
        return;
    const bool state = btn->isChecked();
    if (_enable_pending.contains(channel)) {
        // One write of the coil at a time: the click that is out decides.
        set_quietly(btn, [state](QPushButton *b) { b->setChecked(!state); });
        return;
    }
    // Until the module has taken it the button shows what it held, and
    // takes no further click; it takes clicks again as it did before, or
    // as what came meanwhile (a status, an outage) has it.
    set_quietly(btn, [state](QPushButton *b) { b->setChecked(!state); });
    _enable_pending.insert(channel);
    _enable_after[channel] = btn->isEnabled();
    btn->setEnabled(false);
    write_hso_enable(channel, state, this, [this, channel, state](const HsoAccess &access) {
        enable_written(channel, state, access);
    });
}

void HsoOutputBlock::enable_written(const QString &channel, bool state, const HsoAccess &access)
{
    _enable_pending.remove(channel);
    QPushButton *btn = enable_btns.value(channel);
    if (!btn)
        return;
    ModbusResult last;
    last.kind = ModbusResultKind::InvalidRequest;
    if (access.last)
        last = *access.last;
    note_written(channel, last);
    // What the click's request heard is the panel's to count, as every
    // other request of its own.
    _panel->request_heard(last);
    const QString &error = access.result.error;
    if (!error.isEmpty()) {
        // The box and the button read the write's one judgement. Where the
        // module may have switched (no answer, one that is not valid, a
        // link that ended after the write went out), the old state is no
        // claim: the button stays as clicked until the next status read
        // sets it to what the module holds. A refusal, or a write never
        // sent, switched nothing: the button goes back.
        const bool may_have_switched = write_outcome(last) == WriteOutcome::MayHaveTaken;
        if (may_have_switched) {
            set_quietly(btn, [state](QPushButton *b) { b->setChecked(state); });
            style_enable_btn(channel, state, btn);
        } else {
            set_quietly(btn, [state](QPushButton *b) { b->setChecked(!state); });
        }
        btn->setEnabled(_enable_after.value(channel, false));
        message_box::warning(_panel,
                             write_outcome(last) == WriteOutcome::NotSent ? SL("%1: enable not sent").arg(channel)
                                                                          : SL("%1: enable failed").arg(channel),
                             may_have_switched
                                 ? SL("%1 The button shows the module's state from its next status read.").arg(error)
                                 : error);
        return;
    }
    enabled[channel] = state;
    _coil_known[channel] = true;
    set_quietly(btn, [state](QPushButton *b) { b->setChecked(state); });
    style_enable_btn(channel, state, btn);
    btn->setEnabled(_enable_after.value(channel, false));
}

void HsoOutputBlock::disable_enable_buttons()
{
    for (QPushButton *b : std::as_const(enable_btns))
        b->setEnabled(false);
    for (auto it = _enable_after.begin(); it != _enable_after.end(); ++it)
        it.value() = false;
}

void HsoOutputBlock::reset()
{
    // Whatever is still out was sent for the attachment that ends here.
    ++_serial;
    _enable_pending.clear();
    _enable_after.clear();
    _row_mode.clear();
    _coil_known.clear();
    for (auto it = enable_btns.begin(); it != enable_btns.end(); ++it) {
        it.value()->hide();
        set_quietly(it.value(), [](QPushButton *b) { b->setChecked(false); });
        style_enable_btn(it.key(), false, it.value());
        enabled[it.key()] = false;
    }
    for (const auto &labels : std::as_const(value_labels))
        for (QLabel *l : labels)
            l->setText(hso::missing_value());
    // The wire numbers of earlier writes are those of the link they went
    // on: a new link counts from 1 again, and its statuses would be passed
    // over as older than those writes for as long as it takes to catch up.
    _written_at.clear();
    _shown_at.clear();
}

HsoConfigDialog *HsoOutputBlock::open_dialog(const QString &channel)
{
    if (!this->channel(channel))
        return nullptr;
    QPointer<HsoConfigDialog> &kept = _dialogs[channel];
    if (!show_kept_dialog(kept, [&] { return _make_dialog(channel); }))
        return nullptr;
    QPointer<HsoConfigDialog> dlg = kept;
    QTimer::singleShot(0, this, [dlg] {
        if (dlg)
            dlg->_read_once();
    });
    return kept;
}

void HsoOutputBlock::open_dialog_when_connected(const QString &channel)
{
    if (!dialog_precheck(_panel, _panel, _panel->connected, false))
        return;
    open_dialog(channel);
}

void HsoOutputBlock::close_dialogs()
{
    for (auto it = _dialogs.begin(); it != _dialogs.end(); ++it) {
        if (it.value()) {
            it.value()->close();
            it.value()->deleteLater();
        }
        it.value() = nullptr;
    }
}

namespace {
QString no_channel_text(const QString &channel)
{
    return SL("There is no high-speed output \"%1\" on this module; nothing was sent.").arg(channel);
}
} // namespace

QString HsoOutputBlock::refusal(const QString &channel, const HsoChannelEntry **entry, bool read_button,
                                bool reading) const
{
    *entry = this->channel(channel);
    // Nothing is written over no link, a lost one or one being re-opened;
    // the words are those every box of the panel gives for the link's
    // state. A read still goes out over a lost link: its answer is how the
    // engineer learns that the module is back.
    const LinkState state = _panel->client ? _panel->link_state() : LinkState::NoLink;
    const bool refused =
        reading ? state == LinkState::NoLink || state == LinkState::Reopening : !_panel->client || _panel->link_refuses_requests();
    if (refused)
        return _panel->refusal_words(_panel, read_button).text;
    return *entry ? QString() : no_channel_text(channel);
}

namespace {

// The request's result where one went out (`last` as the accessors leave it).
std::optional<ModbusResult> sent_result(const ModbusResult &last)
{
    return last.kind == ModbusResultKind::InvalidRequest ? std::nullopt : std::optional<ModbusResult>(last);
}

// Whether the request whose result is `last` went out to the module.
bool reached_module(const ModbusResult &last)
{
    return last.kind != ModbusResultKind::InvalidRequest && write_outcome(last) != WriteOutcome::NotSent;
}

// Nothing could be asked of the worker.
HsoAccess not_sent(const QString &why) { return {{{}, why}, std::nullopt, false}; }

} // namespace

bool HsoOutputBlock::post_access(const QString &channel, bool read_button, ClickKind kind, bool asked, Access access,
                                 std::function<void(const HsoAccess &)> back, const Done &done)
{
    const bool reading = kind == ClickKind::Read;
    const HsoChannelEntry *ch = nullptr;
    if (QString why = refusal(channel, &ch, read_button, reading); !why.isEmpty()) {
        if (done)
            done(not_sent(why));
        return false;
    }
    PanelWorkerBase *worker = _panel->_worker_object();
    const quint64 session = _panel->current_session();
    std::function<HsoAccess(PanelWorkerBase &)> job = [entry = *ch, session, access](PanelWorkerBase &w) {
        if (w.session() != session || w.stopped())
            return not_sent(hso::not_connected());
        HsoAccess out;
        ModbusResult last;
        last.kind = ModbusResultKind::InvalidRequest;
        access(w, entry, out, &last);
        out.last = sent_result(last);
        return out;
    };
    bool posted = false;
    const auto post = [&] {
        posted = post_worker_job<HsoAccess>(worker, session, kind, this, job, back, not_sent(hso::not_connected()));
    };
    if (asked)
        send_asked(worker, post);
    else
        post();
    if (!posted && done)
        done(not_sent(hso::not_connected()));
    return posted;
}

void HsoOutputBlock::read_hso_config(const QString &channel, bool asked, QObject *receiver, Done done)
{
    // Mode, frequency and duty are one record: read at one moment, with
    // nothing of the pass or another thread between them.
    Access access = [](PanelWorkerBase &w, const HsoChannelEntry &entry, HsoAccess &out, ModbusResult *last) {
        {
            const PanelWorkerBase::Record whole(w);
            out.result = hso::read_config(w.client(), w.unit_id(), entry, last);
        }
        out.went_out = reached_module(*last);
    };
    const quint64 serial = _serial;
    const QPointer<QObject> to(receiver);
    std::function<void(const HsoAccess &)> back = [this, channel, serial, to, done](const HsoAccess &access) {
        // Read now, after whatever was written: the row shows it too.
        if (serial == _serial && access.result.ok()) {
            if (access.last)
                _shown_at[channel] = std::max(_shown_at.value(channel, 0), access.last->wire_seq);
            show_values(channel, access.result.config);
        }
        if (to && done)
            done(access);
    };
    post_access(channel, true, ClickKind::Read, asked, std::move(access), std::move(back), done);
}

void HsoOutputBlock::note_written(const QString &channel, const ModbusResult &last)
{
    if (last.wire_seq != 0)
        _written_at[channel] = std::max(_written_at.value(channel, 0), last.wire_seq);
}

void HsoOutputBlock::show_values(const QString &channel, const HsoConfig &config)
{
    if (!_panel->connected || !value_labels.contains(channel))
        return;
    const auto &labels = value_labels[channel];
    const QString mode_text = hso::mode_short_label(config.mode);
    labels.value(key_mode())->setText(mode_text.isEmpty() ? hso::missing_value() : mode_text);
    labels.value(key_freq())->setText(SL("%1 Hz").arg(config.freq_hz));
    labels.value(key_duty())->setText(SL("%1 %").arg(QString::number(config.duty_raw / 10.0, 'f', 1)));
    _row_mode[channel] = config.mode;
    if (config.mode != 2)
        _coil_known[channel] = false;
    // The enable button goes with mode 2, as a status pass shows it; its
    // state waits for the next pass, which reads the coil: until then a
    // button whose coil no read has told in mode 2 shows none.
    if (QPushButton *btn = enable_btns.value(channel)) {
        btn->setVisible(config.mode == 2);
        if (config.mode == 2 && !_coil_known.value(channel, false))
            show_enable_unknown(channel, btn);
    }
}

void HsoOutputBlock::write_hso_config(const QString &channel, qint64 mode, qint64 freq_hz, qint64 duty_raw,
                                      QObject *receiver, Done done)
{
    Access access = [mode, freq_hz, duty_raw](PanelWorkerBase &w, const HsoChannelEntry &entry, HsoAccess &out,
                                              ModbusResult *last) {
        // What of the run went out titles a box of its failure, also where
        // a later request of it was held back: heard here, on this thread.
        settings_access::Hearing hearing;
        {
            // Mode, its pause, both words of the frequency, the pause and
            // the duty are one record: neither the pass nor a request of
            // another thread finds the module with the new mode and the
            // old frequency or duty.
            const PanelWorkerBase::Record whole(w);
            out.result.error = hso::write_config(w.client(), w.unit_id(), entry, mode, freq_hz, duty_raw, 50, last);
        }
        out.went_out = hearing.anything_went_out();
    };
    const quint64 serial = _serial;
    const QPointer<QObject> to(receiver);
    std::function<void(const HsoAccess &)> back = [this, channel, serial, to, done, mode, freq_hz,
                                                   duty_raw](const HsoAccess &access) {
        if (serial == _serial) {
            if (access.last)
                note_written(channel, *access.last);
            // The module answered each value as written: the row shows them
            // until a read after the write (the dialog's read-back, the next
            // pass) says what it holds. A channel the write put into mode 2
            // has an enable coil no read has told yet.
            if (access.result.ok()) {
                const bool coil_told = _row_mode.value(channel) == 2 && _coil_known.value(channel, false);
                if (mode == 2 && !coil_told)
                    _coil_known[channel] = false;
                show_values(channel, {int(mode), quint32(freq_hz), int(duty_raw)});
            }
        }
        if (to && done)
            done(access);
    };
    post_access(channel, true, ClickKind::Write, false, std::move(access), std::move(back), done);
}

void HsoOutputBlock::read_hso_enable(const QString &channel, QObject *receiver, Done done)
{
    Access access = [](PanelWorkerBase &w, const HsoChannelEntry &entry, HsoAccess &out, ModbusResult *last) {
        const HsoEnableResult read = hso::read_enable(w.client(), w.unit_id(), entry, last);
        out.result.error = read.error;
        if (read.ok())
            out.enabled = read.enabled;
        out.went_out = reached_module(*last);
    };
    // Told whenever the receiver lives, as a settings read is: the coil's
    // state is the caller's to judge, and the block keeps nothing of it.
    const QPointer<QObject> to(receiver);
    std::function<void(const HsoAccess &)> back = [to, done](const HsoAccess &access) {
        if (to && done)
            done(access);
    };
    post_access(channel, false, ClickKind::Read, false, std::move(access), std::move(back), done);
}

void HsoOutputBlock::write_hso_enable(const QString &channel, bool state, QObject *receiver, Done done)
{
    Access access = [state](PanelWorkerBase &w, const HsoChannelEntry &entry, HsoAccess &out, ModbusResult *last) {
        out.result.error = hso::write_enable(w.client(), w.unit_id(), entry, state, last);
        out.went_out = reached_module(*last);
    };
    // An outcome of an earlier attachment is no word of this one's coil.
    const quint64 serial = _serial;
    const QPointer<QObject> to(receiver);
    std::function<void(const HsoAccess &)> back = [this, serial, to, done](const HsoAccess &access) {
        if (serial == _serial && to && done)
            done(access);
    };
    post_access(channel, false, ClickKind::Write, false, std::move(access), std::move(back), done);
}

} // namespace orlune
