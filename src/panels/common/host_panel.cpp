#include "panels/common/host_panel.h"

#include "core/scramble.h"
#include "modbus/link_door.h"
#include "panels/common/panel_worker_base.h"

#include <QDialog>
#include <QStackedWidget>

#include <algorithm>

namespace orlune {

int HostPanel::pressed_writes_pending() const
{
    const auto *w = qobject_cast<const PanelWorkerBase *>(worker());
    return w ? w->pressed_writes_pending() : 0;
}

void HostPanel::request_heard(const ModbusResult &result)
{
    if (result.kind == ModbusResultKind::InvalidRequest)
        return;
    if (!result.is_answer())
        request_unanswered(result.describe(), result.wire_seq);
    else
        request_answered();
}

void HostPanel::request_answered()
{
    count_answer();
    const bool ends_outage = (comm_down() && !_outage_refused) || _outage_untold;
    _answered_since_failure = true;
    _note_loss();
    if (ends_outage)
        end_outage_on_answer();
}

void HostPanel::request_answered_keeping_poll_outage()
{
    if (comm_down() && !_loss_counted && !_outage_untold) {
        // The module is there: its link is not lost, and the count of
        // silences starts afresh; the outage stays the polls' to end.
        count_answer();
        _answered_since_failure = true;
        _note_loss();
        return;
    }
    request_answered();
}

void HostPanel::request_unanswered(const QString &why, quint64 wire_seq)
{
    // Told without its number by the thread that just made the request:
    // it is that thread's latest one. A worker's report has no such place.
    if (wire_seq == 0 && !WireLedger::hearing_report())
        wire_seq = WireLedger::last_ended_here();
    const QString text = why.isEmpty() ? SL("The module cannot be reached: the link is not connected.") : why;
    if (!link_open()) {
        // Nothing reached the module: the loss a poll's failure would be.
        dialog_found_no_link(text);
        return;
    }
    // A time-out never ends a loss, nor counts towards another.
    if (link_lost())
        return;
    count_silence(text, wire_seq);
}

void HostPanel::_restart_count()
{
    _silences = 0;
    const auto ledger = link_ledger();
    _floor_of = ledger;
    _count_floor = ledger ? ledger->newest() : 0;
}

quint64 HostPanel::_floor_in(const WireLedger &ledger) const
{
    return _floor_of.lock().get() == &ledger ? _count_floor : 0;
}

int HostPanel::_wire_run(quint64 wire_seq) const
{
    const int heard = _silences + 1;
    const auto ledger = link_ledger();
    if (!ledger)
        return heard;
    const quint64 floor = _floor_in(*ledger);
    // The module answered after this request: what the silence would have
    // counted is already undone on the wire.
    if (wire_seq != 0 && ledger->answered_after(wire_seq))
        return ledger->run_now(floor);
    if (const std::optional<int> run = ledger->run_ending_at(wire_seq, floor))
        return *run;
    // Told without its number: a report of the worker's, heard in the
    // worker's own order. It adds one to what was heard before it, never
    // more than the wire still holds (an answer it lies before has reset
    // the count already).
    return std::min(heard, ledger->run_now(floor));
}

bool HostPanel::wire_holds_loss() const
{
    const auto ledger = link_ledger();
    return ledger && ledger->run_now(_floor_in(*ledger)) >= SILENCES_TO_LOSS;
}

void HostPanel::count_silence(const QString &why, quint64 wire_seq)
{
    const int run = _wire_run(wire_seq);
    if (run < SILENCES_TO_LOSS) {
        _silences = run;
        return;
    }
    _silences = 0;
    _answered_since_failure = false;
    declare_counted_loss(why);
    _note_loss();
}

void HostPanel::count_answer()
{
    const auto ledger = link_ledger();
    if (!ledger) {
        _silences = 0;
        return;
    }
    _silences = ledger->run_now(_floor_in(*ledger));
}

LinkState HostPanel::link_state() const
{
    const HostServices *host = host_services();
    const HostServices::LinkView view = host ? host->link_view() : HostServices::LinkView{};
    // Let go of for another choice while the host keeps its link: the
    // host's reconnect and loss are those of the panel it shows now. While
    // a Scan or a choice runs (its own page shown) the panel may be taken
    // again, so it is not told as let go of yet.
    if (host && view.holds_link && !view.taking && !holds_client() && !_shown_by_host())
        return LinkState::NotShown;
    if (view.reopening)
        return LinkState::Reopening;
    // A Scan or a choice runs: the panel let go of may be shown again, the
    // one being taken has no link yet. Neither has lost it.
    if (host && view.holds_link && view.taking && !holds_client())
        return LinkState::Taking;
    if (!holds_client()) {
        // Let go of by the host while it still holds the link it restores
        // (a reconnect that failed keeps the panel on screen): lost, not
        // "connect first".
        return host && view.holds_link ? LinkState::Lost : LinkState::NoLink;
    }
    if (!view.holds_link)
        return LinkState::NoLink;
    if (link_lost() || !link_open())
        return LinkState::Lost;
    if (comm_down()) {
        const bool invalid = _outage_refused && _outage_kind == CommFailureKind::InvalidAnswer;
        if (_outage_refused && _outage_request == FailedRequest::Write)
            return invalid ? LinkState::WriteAnswerInvalid : LinkState::WriteRefused;
        return invalid ? LinkState::InvalidAnswer : LinkState::Refused;
    }
    return LinkState::Good;
}

bool HostPanel::link_refuses_requests() const
{
    const LinkState state = link_state();
    return state == LinkState::NoLink || state == LinkState::Lost || state == LinkState::Reopening ||
           state == LinkState::NotShown || state == LinkState::Taking;
}

bool HostPanel::taking_link_now() const
{
    return link_state() == LinkState::Taking;
}

bool HostPanel::_shown_by_host() const
{
    // The host's page stack hides every page but the one it shows; a
    // window that is itself hidden or minimised changes nothing.
    const QWidget *top = window();
    return top == this || isVisibleTo(top);
}

bool HostPanel::_other_panel_shown() const
{
    const auto *pages = qobject_cast<const QStackedWidget *>(parentWidget());
    const QWidget *shown = pages ? pages->currentWidget() : nullptr;
    return shown && shown != this && qobject_cast<const HostPanel *>(shown);
}

LinkWords HostPanel::link_words(const QWidget *where, bool read_here, bool beside_write) const
{
    return link_words_for(link_state(), where, read_here, true, beside_write);
}

LinkWords HostPanel::refusal_words(const QWidget *where, bool read_here) const
{
    const LinkState state = link_state();
    return link_words_for(state == LinkState::Good ? LinkState::Lost : state, where, read_here);
}

LinkWords HostPanel::link_words_for(LinkState state, const QWidget *where, bool read_here, bool state_line,
                                     bool beside_write) const
{
    LinkWordsContext context;
    context.state_line = state_line;
    context.beside_sent_write = beside_write;
    const HostServices *host = host_services();
    context.auto_reconnect = host && host->link_view().auto_reconnect;
    context.read_here = read_here;
    context.other_panel_shown = state == LinkState::NotShown && _other_panel_shown();
    context.panel_being_taken = state == LinkState::Taking && _shown_by_host();
    // A dialog of the panel's that blocks the window the panel sits in.
    const QWidget *window = where ? where->window() : nullptr;
    context.in_blocking_dialog = window && window != this->window() && qobject_cast<const QDialog *>(window) &&
                                 window->windowModality() != Qt::NonModal;
    return link_state_words(state, context);
}

HostPanel::Take HostPanel::judge_take(const ModbusClient *client) const
{
    Take take;
    if (!client)
        return take;
    const std::shared_ptr<const WireLedger> ledger = client->wire_ledger();
    take.ledger = ledger;
    take.floor = ledger ? ledger->newest() : 0;
    const HostServices *host = host_services();
    const HostServices::LinkView view = host ? host->link_view() : HostServices::LinkView{};
    const std::shared_ptr<LinkDoor> door = client->link_door();
    if ((door && door->closed()) || view.counts_lost || view.reopening)
        take.doubt = TakeDoubt::Lost;
    else if (ledger && ledger->run_now() > 0)
        take.doubt = TakeDoubt::Waiting;
    return take;
}

bool HostPanel::take_answered(const Take &take, bool heard_one)
{
    if (!take.in_doubt())
        return true;
    if (const std::shared_ptr<const WireLedger> ledger = take.ledger.lock())
        return ledger->answered_after(take.floor);
    return heard_one;
}

} // namespace orlune
