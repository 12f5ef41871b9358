#include "panels/common/latched_table_dialog.h"
#include "panels/common/master_mode_dialog.h"
#include "panels/common/dialog_precheck.h"

#include "core/same_list.h"
#include "core/scramble.h"
#include "panels/common/host_panel.h"
#include "panels/common/panel_common.h"
#include "panels/common/panel_helpers.h"
#include "panels/common/panel_worker_base.h"
#include "panels/common/read_fields.h"
#include "core/register_refs.h"

#include <QCloseEvent>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <utility>

namespace orlune {

namespace channel_dialog {
QString warning_title() { return SL("Warning"); }
QString invalid_input_title() { return SL("Invalid input"); }
QString font_family() { return base_font_family(); }
QString counter_font_family() { return SL("DejaVu Sans Mono"); }
QString read_caption() { return SL("Read"); }
QString column_header_style() { return SL("QLabel { color: %1; }"); }
QString state_cell_style()
{
    return SL("QLabel { background-color: %1; color: %2; border-radius: 4px; font-weight: bold; padding: 2px 6px; }");
}
QString scroll_area_style() { return SL("QScrollArea { border: none; background: transparent; }"); }
QScrollArea *scroll_rows(QWidget *parent, QLayout *rows, Qt::ScrollBarPolicy horizontal)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(horizontal);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setStyleSheet(scroll_area_style());
    auto *host = new QWidget;
    host->setLayout(rows);
    scroll->setWidget(host);
    return scroll;
}
} // namespace channel_dialog

void latched_read_heard(HostPanel *panel, const LatchedTableDialog *dialog, bool answered, const QString &why,
                        bool keeps_poll_outage)
{
    if (dialog && dialog->is_attached())
        return;
    if (!panel)
        return;
    if (keeps_poll_outage)
        panel->closed_dialog_write_heard(answered, why);
    else
        panel->dialog_heard(answered, why);
}

namespace {

QString status_cell_style(const QString &background, const QString &text)
{
    return channel_dialog::state_cell_style().arg(background, text);
}

QString counter_cell_style(const QString &text) { return SL("QLabel { color: %1; padding: 4px 8px; }").arg(text); }

QString counter_text(int reference, int value) { return SL("IR %1: %2").arg(reference).arg(value); }

} // namespace

LatchedTableDialog::LatchedTableDialog(QWidget *parent, Look look, int channels, Blocks blocks)
    : QDialog(parent), _channels(channels), _look(std::move(look)), _blocks(blocks)
{
    _link.set_read_button(true);
    const int status_first = DISCRETE_REF_BASE + _blocks.latched;
    const int counter_first = INPUT_REG_REF_BASE + _blocks.counter;
    setWindowTitle(_look.title.arg(status_first)
                       .arg(status_first + _channels - 1)
                       .arg(counter_first)
                       .arg(counter_first + _channels - 1));
    setModal(true);
    _counter_timer = new QTimer(this);
    _counter_timer->setInterval(COUNTER_REFRESH_MS);
    connect(_counter_timer, &QTimer::timeout, this, [this] { _timed_counter_read(); });
    const PanelTheme &t = theme();
    setStyleSheet(SL("QDialog { background-color: %1; color: %2; }"
                     " QLabel { color: %3; }"
                     " QPushButton { color: %4; padding: 6px 12px; font-weight: bold; }")
                      .arg(t.BG_COLOR, t.TEXT_COLOR, t.TEXT_COLOR, t.TEXT_COLOR));
}

QString LatchedTableDialog::channel_name(int i) const { return QString::number(i + 1); }

void LatchedTableDialog::start()
{
    build_ui();
    if (_look.fixed_width > 0) {
        setMinimumWidth(_look.fixed_width);
        adjustSize();
        resize(_look.fixed_width, sizeHint().height());
        _line_room->sized();
    } else if (_channels <= MAX_UNSCROLLED) {
        adjustSize();
        _line_room->sized();
    }
    // Taller: the layout sizes the dialog as it first shows (showEvent).
    // The link's part of the line follows the window's link state while
    // the dialog is open (the refusals of the blocks stay beside it).
    _link.follow_link_line(
        _refusal_label, [this](const QString &text) { _link_rule_said(text); }, [this] { return _link_lost; });
    // After the line's rule: what the panel learns of its link decides when
    // the cells go unknown and when the dialog reads them again.
    if (HostPanel *panel = _link.panel()) {
        connect(panel, &HostPanel::comm_lost, this, [this] { _link_state_moved(); });
        connect(panel, &HostPanel::comm_ok, this, [this] { _link_state_moved(); });
        connect(panel, &HostPanel::link_view_changed, this, [this] { _link_state_moved(); });
    }
    attach();
}

void LatchedTableDialog::build_ui()
{
    const PanelTheme &t = theme();
    const int status_first = DISCRETE_REF_BASE + _blocks.latched;
    const int counter_first = INPUT_REG_REF_BASE + _blocks.counter;
    const int reset_first = COIL_REF_BASE + _blocks.reset;
    const int last = _channels - 1;

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(14, 14, 14, 14);
    outer->setSpacing(_look.spacing);
    outer->setAlignment(Qt::AlignTop);
    _summary_label = new QLabel(_look.summary.arg(status_first)
                                    .arg(status_first + last)
                                    .arg(counter_first)
                                    .arg(counter_first + last)
                                    .arg(reset_first)
                                    .arg(reset_first + last),
                                this);
    outer->addWidget(_summary_label);
    if (_look.summary_gap > 0)
        outer->addSpacing(_look.summary_gap);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(_look.grid_vertical_spacing);
    for (int c = 0; c < _look.column_widths.size(); ++c)
        grid->setColumnMinimumWidth(c, _look.column_widths[c]);
    const QFont bold(channel_dialog::font_family(), 10, QFont::Bold);
    const QStringList headings = {_look.channel_heading, SL("Latched"), SL("Counter"), SL("Reset")};
    auto fix_height = [this](QWidget *w) {
        if (_look.row_height > 0)
            w->setFixedHeight(_look.row_height);
    };
    for (int c = 0; c < headings.size(); ++c)
        grid->addWidget(make_column_heading(headings[c], this, _look.row_height), 0, c);
    QFont counter_font(channel_dialog::counter_font_family(), 10);
    counter_font.setWeight(QFont::DemiBold);
    for (int i = 0; i < _channels; ++i) {
        auto *name = new QLabel(_look.channel_label.arg(channel_name(i)).arg(status_first + i), this);
        name->setAlignment(Qt::AlignCenter);
        name->setFont(bold);
        name->setStyleSheet(_look.channel_cell_style.arg(t.INPUT_COLOR, t.TEXT_COLOR));
        fix_height(name);
        grid->addWidget(name, i + 1, 0);

        auto *state = new QLabel(SL("--"), this);
        state->setAlignment(Qt::AlignCenter);
        state->setFont(bold);
        state->setStyleSheet(status_cell_style(t.INPUT_COLOR, t.TEXT_COLOR));
        fix_height(state);
        grid->addWidget(state, i + 1, 1);
        _status_labels.append(state);

        auto *counter = new QLabel(SL("IR %1").arg(counter_first + i), this);
        counter->setAlignment(Qt::AlignCenter);
        counter->setFont(counter_font);
        counter->setStyleSheet(counter_cell_style(t.TEXT_COLOR));
        fix_height(counter);
        grid->addWidget(counter, i + 1, 2);
        _counter_labels.append(counter);

        auto *reset = new QPushButton(SL("Reset (coil %1)").arg(reset_first + i), this);
        reset->setObjectName(_look.reset_object_name);
        fix_height(reset);
        connect(reset, &QPushButton::clicked, this, [this, i] { _reset_one(i); });
        grid->addWidget(reset, i + 1, 3);
    }
    grid->setRowStretch(_channels + 1, 1);

    if (_channels > MAX_UNSCROLLED) {
        QScrollArea *scroll = channel_dialog::scroll_rows(this, grid, Qt::ScrollBarAsNeeded);
        QWidget *host = scroll->widget();
        scroll->setMinimumHeight(240);
        scroll->setMaximumHeight(380);
        // Wide enough for every column, reset buttons included: only the
        // rows scroll.
        scroll->setMinimumWidth(host->sizeHint().width() + scroll->verticalScrollBar()->sizeHint().width() +
                                2 * scroll->frameWidth());
        outer->addWidget(scroll);
    } else {
        outer->addLayout(grid);
    }

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(_look.spacing);
    auto *read_btn = new QPushButton(channel_dialog::read_caption(), this);
    connect(read_btn, &QPushButton::clicked, this, [this] { _read_clicked(); });
    buttons->addWidget(read_btn);
    outer->addLayout(buttons);
    // A long text wraps inside the dialog instead of widening it.
    _refusal_label = new QLabel(this);
    _refusal_label->setWordWrap(true);
    _refusal_label->setAlignment(Qt::AlignCenter);
    _refusal_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _refusal_label->setStyleSheet(dialog_status_style(false));
    _refusal_label->hide();
    outer->addWidget(_refusal_label);
    _line_room.emplace(this, _refusal_label);
}

void LatchedTableDialog::attach()
{
    _listener_ids = listen();
    _connected = true;
    // A new showing: what the line told of an earlier one's requests is no
    // outcome of this one's read.
    _link_lost.clear();
    _states_refusal.clear();
    _counters_refusal.clear();
    _silence_told = false;
    _silence_automatic = false;
    _show_refusals();
    // What the panel holds from earlier answers: shown, but no answer to a
    // request of this showing.
    _replaying = true;
    _apply_states(panel_states());
    _apply_counters(panel_counters());
    // A block the module refused before this opening: say why its cells are
    // unknown now, not only when the read below is refused again.
    if (const QString refused = panel_states_refusal(); !refused.isEmpty())
        _show_states_refused(refused);
    if (const QString refused = panel_counters_refusal(); !refused.isEmpty())
        _show_counters_refused(refused);
    _replaying = false;
    // Opened while the link is lost: what the panel held is no state now,
    // and the link's return reads it.
    _awaiting_return = false;
    _show_unknown_in_outage();
    // What an earlier showing sent is no request of this one.
    _counter_reads.clear();
    _states_reads.clear();
    _reread_due = false;
    _reread_covered = 0;
    _reread_awaits_reset = false;
    _resets_owed = 0;
    _silent_read = 0;
    _asking();
    _own_read = ++_reads;
    _sent_states_read({_own_read, false});
    if (opening_reads_counters())
        _sent_counter_read({_own_read, true});
    // Opening the dialog over a link that holds asks for its reads, as its
    // Read does; over a lost one they wait for the link like every read
    // nobody pressed.
    if (panel_is_connected())
        send_asked(_link.panel() ? _link.panel()->worker() : nullptr,
                   [this] { _send_own([this] { read_on_attach(); }); });
    else
        _send_own([this] { read_on_attach(); });
    if (!_counter_timer->isActive())
        _counter_timer->start();
}

void LatchedTableDialog::ensure_connected()
{
    if (!_connected)
        attach();
}

void LatchedTableDialog::detach()
{
    if (!_connected)
        return;
    unlisten(std::exchange(_listener_ids, {}));
    _counter_timer->stop();
    _connected = false;
    // The outcomes still to come are no answer to a request of a showing,
    // and the panel's next silence is a new one.
    _counter_reads.clear();
    _states_reads.clear();
    _own_read = 0;
    _silent_read = 0;
    _awaiting_return = false;
    // A reset's re-read that waited for a timed read still goes out where
    // closing must not cancel it.
    if (std::exchange(_reread_due, false) && reread_context() != this)
        counter_reader()();
}

void LatchedTableDialog::closeEvent(QCloseEvent *event)
{
    // Also for a dialog never shown, which QDialog closes without done().
    detach();
    QDialog::closeEvent(event);
}

void LatchedTableDialog::done(int result)
{
    // Escape and reject() hide the dialog without a close event.
    detach();
    QDialog::done(result);
}

void LatchedTableDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    // A dialog the layout sized as it showed holds its line as it stands.
    if (!_line_room->is_sized())
        _line_room->sized();
    ensure_connected();
}

void LatchedTableDialog::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        detach();
}

void LatchedTableDialog::_asking() { _asked_since_silence = true; }

void LatchedTableDialog::panel_read_sent(bool counters)
{
    if (!_connected || _sending_own > 0)
        return;
    if (!counters) {
        _panel_states_sent.start();
        _panel_states_give_up_ms = _give_up_ms_now();
        _sent_states_read({0, true});
        return;
    }
    // It reads the counters a reset's re-read is for, whether that re-read
    // is due now or still to come: the module answers it after the reset.
    const bool took_due = std::exchange(_reread_due, false);
    _cover_rereads();
    // The dialog's timed reads wait for it as for one of their own.
    _timed_read_sent.start();
    _timed_read_give_up_ms = _give_up_ms_now();
    _sent_counter_read({0, false, true, took_due, _reread_covered});
}

void LatchedTableDialog::panel_read_dropped(bool counters)
{
    if (!_connected)
        return;
    if (!counters) {
        const auto it = std::find_if(_states_reads.begin(), _states_reads.end(),
                                     [](const StatesRead &r) { return r.read == 0; });
        if (it != _states_reads.end())
            _states_reads.erase(it);
        return;
    }
    // The reads before it have had their outcomes (the worker answers in
    // order): the oldest of the panel's still waited for is this one.
    const auto it =
        std::find_if(_counter_reads.begin(), _counter_reads.end(), [](const CounterRead &r) { return r.panel; });
    if (it == _counter_reads.end())
        return;
    const CounterRead dropped = *it;
    _counter_reads.erase(it);
    // The re-reads it stood for make their own read: those still to come
    // when their time comes, and one whose time came meanwhile (or that
    // was due when it was told) now.
    const int still_to_come = _rereads_scheduled + (_reread_awaits_reset ? 1 : 0);
    const bool one_came = dropped.took_due_reread || dropped.covered_rereads > still_to_come;
    _reread_covered = 0;
    if (one_came)
        _reread_counters();
}

int LatchedTableDialog::timed_reads_pending() const
{
    return static_cast<int>(
        std::count_if(_counter_reads.cbegin(), _counter_reads.cend(), [](const CounterRead &r) { return !r.own; }));
}

int LatchedTableDialog::_give_up_ms_now(int margin_ms)
{
    // Every attempt of the read itself, and of the requests the worker may
    // have queued ahead of it (a poll, a Read), may wait the whole
    // time-out; past the silences that declare the loss nothing unasked
    // goes out any more. A reset's on and off writes and a request ahead of
    // them are as many.
    double wait_s = 0;
    if (const auto *base = qobject_cast<const PanelStatusBase *>(_link.panel()); base && base->client) {
        const int attempts = 1 + std::max(0, base->client->retries());
        wait_s = std::max(0.0, base->client->timeout_s()) * attempts * (HostPanel::SILENCES_TO_LOSS + 1);
    }
    const double ms = wait_s * 1000.0 + margin_ms;
    return static_cast<int>(std::min(ms, double(std::numeric_limits<int>::max() / 2)));
}

void LatchedTableDialog::_forget_timed_reads(bool panel_too)
{
    _counter_reads.erase(std::remove_if(_counter_reads.begin(), _counter_reads.end(),
                                        [panel_too](const CounterRead &r) { return !r.own && (panel_too || !r.panel); }),
                         _counter_reads.end());
}

void LatchedTableDialog::_forget_panel_states_reads()
{
    _states_reads.erase(std::remove_if(_states_reads.begin(), _states_reads.end(),
                                       [](const StatesRead &r) { return r.read == 0; }),
                        _states_reads.end());
}

bool LatchedTableDialog::_panel_states_read_waits()
{
    if (std::none_of(_states_reads.cbegin(), _states_reads.cend(), [](const StatesRead &r) { return r.read == 0; }))
        return false;
    if (_panel_states_sent.isValid() && _panel_states_sent.elapsed() < _panel_states_give_up_ms)
        return true;
    // Its outcome never came (the worker had nothing to send it on).
    _forget_panel_states_reads();
    return false;
}

void LatchedTableDialog::_sent_states_read(StatesRead read)
{
    // As for the counters: the oldest are the ones that will not come.
    while (_states_reads.size() >= MAX_PENDING_COUNTER_READS)
        _states_reads.removeFirst();
    _states_reads.append(read);
}

LatchedTableDialog::StatesRead LatchedTableDialog::_take_states_read()
{
    // An outcome of no read the dialog knows of is the panel's own.
    if (_states_reads.isEmpty())
        return {0, true};
    return _states_reads.takeFirst();
}

void LatchedTableDialog::_counters_asked()
{
    // The counters are read every second: a read that went out now, the
    // panel's own too, is this second's.
    if (_counter_timer->isActive())
        _counter_timer->start();
}

bool LatchedTableDialog::_timed_read_waits()
{
    if (timed_reads_pending() == 0)
        return false;
    if (_timed_read_sent.isValid() && _timed_read_sent.elapsed() < _timed_read_give_up_ms)
        return true;
    _forget_timed_reads();
    return false;
}

bool LatchedTableDialog::_reset_outcome_waits()
{
    if (_resets_owed <= 0)
        return false;
    if (_reset_sent.isValid() && _reset_sent.elapsed() < _reset_give_up_ms)
        return true;
    // Its outcome never came (the panel let go of the link it went on):
    // the counters are read again as if it had.
    _resets_owed = 0;
    return false;
}

bool LatchedTableDialog::_link_holds()
{
    const HostPanel *panel = _link.panel();
    return panel_is_connected() && !(panel && panel->link_refuses_requests());
}

bool LatchedTableDialog::_module_answers()
{
    const HostPanel *panel = _link.panel();
    return panel_holds_link() && !(panel && panel->link_refuses_requests());
}

void LatchedTableDialog::_timed_counter_read()
{
    // The first read once the module can be asked again asks for the
    // states too, also where the panel stays offline for a poll the module
    // refuses.
    if (_awaiting_return && _read_at_return())
        return;
    // The timed reads rest while the link refuses requests (an outage, the
    // host re-opening the link), and are asked where only a refused poll
    // keeps the panel offline: the panel sends them where its own rules
    // let it. A Read pressed still goes out.
    if (!_module_answers())
        return;
    // One at a time: a slow link answers the one sent, and a pile of them
    // would keep the reconnect's probe waiting behind their time-outs. One
    // whose outcome never came (the worker had nothing to send it on) gives
    // way once the link's time-outs are past.
    if (_timed_read_waits())
        return;
    // A reset's outcome is still to come: the read that follows it (its
    // re-read, or the panel's own after a write the module took) reads the
    // counters the reset left, and one sent now would be a second.
    if (_reset_outcome_waits())
        return;
    // Only a read that went out is waited for and starts the second: one
    // the panel did not send would hold the next ticks back for nothing,
    // and a re-read it stood for stays due.
    bool sent = false;
    _send_own([this, &sent] { sent = send_timed_counter_read(); });
    if (!sent)
        return;
    // It reads the counters as the reset left them (its outcome came): a
    // re-read due now or still to come is left to it, so one read follows
    // the reset.
    _reread_due = false;
    _reread_awaits_reset = false;
    _resets_owed = 0;
    _cover_rereads();
    _timed_read_sent.start();
    _timed_read_give_up_ms = _give_up_ms_now();
    _sent_counter_read({++_reads, false});
}

void LatchedTableDialog::_reread_counters()
{
    // Never beside a pending timed read (its outcome would be taken for
    // this one's): it goes once that read ends.
    _reread_due = true;
    if (!_timed_read_waits())
        _timed_counter_read();
}

void LatchedTableDialog::_link_state_moved()
{
    if (!_connected)
        return;
    const HostPanel *panel = _link.panel();
    if (!panel)
        return;
    if (panel->link_refuses_requests()) {
        // The loss once (the line's rule shows it too where its words
        // change): an answer drawn later in the outage stays.
        if (!_awaiting_return) {
            _show_unknown_in_outage();
            _forget_timed_reads();
            _forget_panel_states_reads();
            // A reset's outcome that is still to come is the loss's now,
            // and its re-read no longer waits for it.
            _resets_owed = 0;
            _reread_awaits_reset = false;
            _reread_covered = std::min(_reread_covered, _rereads_scheduled);
        }
        return;
    }
    // The return itself is read at the next second's tick: a panel that
    // reads the states again at its reconnect draws them by then, or its
    // read is still on its way (the tick waits for it), and nothing more
    // goes out for them.
}

bool LatchedTableDialog::_read_at_return()
{
    // Not yet: the next notice of the link, or the next second, looks again.
    if (!_module_answers())
        return false;
    // An answer came since the loss (a Read's, which ended it, or that of
    // the panel's own read at its reconnect) and drew the states: the
    // counters come with the timed reads.
    if (_states_drawn) {
        _awaiting_return = false;
        return false;
    }
    // The panel's own read of the states is on its way: its outcome is the
    // return's, and the next second looks again.
    if (_panel_states_read_waits())
        return true;
    _awaiting_return = false;
    // As the opening reads: the states and the counters, once. Its counter
    // half is a timed read of its own (one at a time, given up as they
    // are), which reads the counters a reset's re-read waits for; a timed
    // read from before the loss has no outcome to wait for. Counters that
    // a read of the panel's since the loss drew, or will bring, are not
    // asked for again.
    _forget_timed_reads(false);
    const bool panel_counters = std::any_of(_counter_reads.cbegin(), _counter_reads.cend(),
                                            [](const CounterRead &r) { return r.panel; });
    const bool counters = !_counters_drawn && !panel_counters;
    _own_read = ++_reads;
    _sent_states_read({_own_read, true});
    if (counters && panel_holds_link()) {
        _reread_due = false;
        _cover_rereads();
        _timed_read_sent.start();
        _timed_read_give_up_ms = _give_up_ms_now();
        _sent_counter_read({_own_read, false});
    }
    _send_own([this, counters] { read_at_return(true, counters); });
    return true;
}

void LatchedTableDialog::_sent_counter_read(CounterRead read)
{
    // A request the worker never sent (its client gone meanwhile) has no
    // outcome: the oldest are the ones that will not come.
    while (_counter_reads.size() >= MAX_PENDING_COUNTER_READS)
        _counter_reads.removeFirst();
    _counter_reads.append(read);
    _counters_asked();
}

LatchedTableDialog::CounterRead LatchedTableDialog::_take_counter_read()
{
    if (_counter_reads.isEmpty())
        return {};
    const CounterRead read = _counter_reads.takeFirst();
    // A reset's re-read waited for this timed read: it goes now, after this
    // outcome is told.
    if (!read.own && _reread_due) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (_connected && _reread_due)
                    _reread_counters();
            },
            Qt::QueuedConnection);
    }
    return read;
}

void LatchedTableDialog::_answered(bool own)
{
    if (_replaying)
        return;
    _link.answered();
    _silent_read = 0;
    // Closed: the next opening starts its line afresh.
    if (!_connected)
        return;
    // A time-out of a Read or Reset goes only with the outcome of one sent
    // after it; one of the counters' own reads with the next answer.
    if (_silence_told && !_silence_automatic && !(own && _asked_since_silence))
        return;
    _silence_told = false;
    if (!_link_lost.isEmpty()) {
        // A Reset held back stays told: the answer is no outcome of it.
        _link_lost = _told.in(_link_lost) ? _told.words() : QString();
        _show_refusals();
    }
}

void LatchedTableDialog::_apply_states(const QList<bool> &bits)
{
    // An answer even where it draws nothing new; an empty list is none.
    if (!bits.isEmpty() && !_replaying)
        _answered(!_take_states_read().automatic);
    if (_look.skip_unchanged && _states_drawn && same_list(bits, _last_status_bits))
        return;
    _states_drawn = true;
    _last_status_bits = bits;
    if (!bits.isEmpty() && !_states_refusal.isEmpty()) {
        _states_refusal.clear();
        _show_refusals();
    }
    const PanelTheme &t = theme();
    for (int i = 0; i < _channels && i < _status_labels.size(); ++i) {
        QLabel *cell = _status_labels[i];
        // A channel the answer did not carry (none, for a block not known)
        // has no state to show.
        if (i >= bits.size()) {
            cell->setText(SL("--"));
            cell->setStyleSheet(status_cell_style(t.INPUT_COLOR, t.TEXT_COLOR));
        } else if (bits[i]) {
            cell->setText(_look.active_text);
            cell->setStyleSheet(status_cell_style(t.ONLINE_COLOR, SL("white")));
        } else {
            cell->setText(_look.inactive_text);
            cell->setStyleSheet(status_cell_style(t.INPUT_COLOR, t.TEXT_COLOR));
        }
    }
}

void LatchedTableDialog::_apply_counters(const QList<int> &counters)
{
    // The answer to a Read's (or the opening's) counter half is the Read's
    // outcome.
    if (!counters.isEmpty() && !_replaying)
        _answered(_take_counter_read().own);
    if (_look.skip_unchanged && _counters_drawn && same_list(counters, _last_counters))
        return;
    _counters_drawn = true;
    _last_counters = counters;
    if (!counters.isEmpty() && !_counters_refusal.isEmpty()) {
        _counters_refusal.clear();
        _show_refusals();
    }
    for (int i = 0; i < _channels && i < _counter_labels.size(); ++i) {
        const int reference = INPUT_REG_REF_BASE + _blocks.counter + i;
        _counter_labels[i]->setText(i < counters.size() ? counter_text(reference, counters[i])
                                                        : SL("IR %1: --").arg(reference));
    }
}

void LatchedTableDialog::_show_states_refused(const QString &message)
{
    // A refusal is the module's answer.
    if (!_replaying)
        _answered(!_take_states_read().automatic);
    _states_refusal = message;
    _apply_states({});
    _show_refusals();
}

void LatchedTableDialog::_show_counters_refused(const QString &message)
{
    if (!_replaying)
        _answered(_take_counter_read().own);
    _counters_refusal = message;
    _apply_counters({});
    _show_refusals();
}

void LatchedTableDialog::_say_link(const QString &text, bool automatic)
{
    _told.shown(text);
    _link_lost = text;
    if (!ReadFields::tells_silence(text)) {
        _silence_told = false;
        _show_refusals();
        return;
    }
    // A time-out of the user's own request stays the one told while the
    // counters' reads meet silence too.
    const bool own_told = _silence_told && !_silence_automatic;
    _silence_told = true;
    if (!automatic) {
        _silence_automatic = false;
        _asked_since_silence = false;
    } else if (!own_told) {
        _silence_automatic = true;
    }
    _show_refusals();
}

void LatchedTableDialog::_read_unanswered(const QString &message, bool counters)
{
    // The states are read by a Read, an opening, the link's return or the
    // panel itself; a counter read may be one of theirs too, or a timed one.
    if (counters) {
        const CounterRead read = _take_counter_read();
        _unanswered(message, read.read, !read.own);
        return;
    }
    const StatesRead read = _take_states_read();
    _unanswered(message, read.read, read.automatic);
}

void LatchedTableDialog::_unanswered(const QString &message, int read, bool automatic)
{
    // One read asks for the states and the counters: its second request
    // that goes unanswered is the same silence, not a second time-out,
    // unless the panel heard an answer between them (a poll's too), which
    // started its count afresh. Each timed read is a request of its own:
    // two of them unanswered in a row are the panel's loss.
    const HostPanel *panel = _link.panel();
    const bool same_read = read != 0 && read == _silent_read && (!panel || panel->silences() > 0);
    _silent_read = read;
    _link.unanswered(message, same_read);
    if (_connected)
        _say_link(_link.unanswered_text(), automatic);
}

void LatchedTableDialog::_show_unknown_in_outage()
{
    const HostPanel *panel = _link.panel();
    if (!panel || !panel->link_refuses_requests())
        return;
    // The module's states and counts are not known while its link is down;
    // the next answer draws them again (also where they did not change),
    // and the link's return reads them.
    _awaiting_return = true;
    const PanelTheme &t = theme();
    for (int i = 0; i < _channels && i < _status_labels.size(); ++i) {
        _status_labels[i]->setText(SL("--"));
        _status_labels[i]->setStyleSheet(status_cell_style(t.INPUT_COLOR, t.TEXT_COLOR));
    }
    for (int i = 0; i < _channels && i < _counter_labels.size(); ++i)
        _counter_labels[i]->setText(SL("IR %1: --").arg(INPUT_REG_REF_BASE + _blocks.counter + i));
    _states_drawn = false;
    _counters_drawn = false;
}

void LatchedTableDialog::_link_rule_said(const QString &text)
{
    _show_unknown_in_outage();
    // A timed read the loss held back has no outcome to wait for; what the
    // link does next decides whether another goes out. The panel's own
    // reads sent since the loss (its reconnect's) still have one coming.
    const HostPanel *panel = _link.panel();
    const bool down = panel && panel->link_refuses_requests();
    _forget_timed_reads(down);
    if (down)
        _forget_panel_states_reads();
    // The loss declared turns a time-out told into the lost-link words; the
    // return takes those away; a time-out told stays until its own
    // request's next outcome.
    if (!ReadFields::tells_silence(text))
        _silence_told = false;
    if (text == _link_lost)
        return;
    _link_lost = text;
    _show_refusals();
}

void LatchedTableDialog::_reset_heard(bool answered, const QString &message)
{
    if (_resets_owed > 0 && --_resets_owed == 0 && _reread_awaits_reset) {
        // Once the write's end has reached the panel, which reads the
        // counters itself there where it reads after a write (its read then
        // covers the re-read that waits).
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (_connected && std::exchange(_reread_awaits_reset, false))
                    _reread_after_reset();
            },
            Qt::QueuedConnection);
    }
    if (answered) {
        _answered(true);
        return;
    }
    // A reset is a write: its silence is counted as every request's, but
    // told in the reset's own words (it went out, so the module may have
    // taken it), never as a read's. The next answer the dialog hears, a
    // timed counter read's too, shows the module is there and ends it.
    _silent_read = 0;
    _link.unanswered(message, false);
    if (!_connected)
        return;
    const QString told = message.isEmpty() ? ReadFields::write_silence_text(true) : message;
    _say_link(_link.link_line_now(told), true);
}

void LatchedTableDialog::_show_refusals()
{
    if (!_refusal_label)
        return;
    QStringList lines;
    for (const QString &m : {_link_lost, _states_refusal, _counters_refusal})
        if (!m.isEmpty() && !lines.contains(m))
            lines.append(m);
    _line_room->show_text(lines.join(QLatin1Char('\n')));
}

void LatchedTableDialog::_read_clicked()
{
    // Sent also while the link counts as lost: its answer is how the user
    // learns that the module is there again.
    if (!panel_holds_link()) {
        // Nothing to send on (the host is taking the link anew, or let go):
        // the link's state in the panel's words; this Read went nowhere.
        _say_link(link_refusal_words(_link.panel(), this).text, false);
        return;
    }
    _asking();
    _own_read = ++_reads;
    _sent_states_read({_own_read, false});
    if (read_asks_counters())
        _sent_counter_read({_own_read, true});
    send_asked(_link.panel() ? _link.panel()->worker() : nullptr, [this] { _send_own([this] { read_once(); }); });
}

void LatchedTableDialog::_reset_one(int idx)
{
    if (_told.hold_back_while_lost(SL("resetting channel %1").arg(idx + 1)))
        return;
    if (!panel_holds_link())
        return;
    // This Reset goes out: one held back before is no longer the news.
    if (_told.in(_link_lost)) {
        _link_lost.clear();
        _show_refusals();
    }
    _told.forget();
    _asking();
    reset_channel(idx);
    ++_resets_owed;
    _reset_sent.start();
    _reset_give_up_ms = _give_up_ms_now(RESET_GIVE_UP_MARGIN_MS);
    // The re-read is a timed read of the open dialog's; one that comes
    // after the dialog closed still goes out where its context lives on.
    ++_rereads_scheduled;
    QTimer::singleShot(REREAD_AFTER_RESET_MS, reread_context(),
                       [dialog = QPointer<LatchedTableDialog>(this), read = counter_reader()] {
                           if (dialog && dialog->_rereads_scheduled > 0)
                               --dialog->_rereads_scheduled;
                           if (dialog && dialog->_connected)
                               dialog->_reread_after_reset();
                           else if (!(dialog && dialog->_take_reread_cover()))
                               read();
                       });
}

void LatchedTableDialog::_cover_rereads()
{
    // Every re-read still to come, and one that waits for its reset's
    // outcome, was pressed before this read went out.
    _reread_covered = _rereads_scheduled + (_reread_awaits_reset ? 1 : 0);
}

bool LatchedTableDialog::_take_reread_cover()
{
    if (_reread_covered <= 0)
        return false;
    --_reread_covered;
    return true;
}

void LatchedTableDialog::_reread_after_reset()
{
    // A counter read went out since the press (a timed one, or the panel's
    // own once the module took the reset): queued behind the reset, it
    // shows it, and once is enough.
    if (_take_reread_cover())
        return;
    // The reset's outcome is still to come (a slow module): the re-read
    // waits for it, and for the panel's read after it where it makes one.
    if (_resets_owed > 0) {
        _reread_awaits_reset = true;
        return;
    }
    _reread_counters();
}

} // namespace orlune
