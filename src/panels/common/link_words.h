#pragma once
// The words for the state of a panel's link, in one place, so every box and
// status line that refuses or explains for the link says the same thing and
// never sends the engineer to a button that does nothing at that moment.

#include <QString>

namespace orlune {

// What the panel and its host know of the link, newest first.
enum class LinkState {
    Good,       // the module answers (one time-out in a row refuses nothing)
    NoLink,     // no link is held: connect first
    Lost,       // the link is lost (declared by the panel or the host)
    Reopening,  // the main window is re-opening the link now
    Refused,    // the module answers but refuses the read its panel polls
    InvalidAnswer,  // the module answers, but its answers to that read are not valid
    // The module answers, but it turned down a write, or answered it with
    // what cannot be used, and the module's rules take the panel offline at
    // that: the link is re-opened for the panel to come back.
    WriteRefused,
    WriteAnswerInvalid,
    // The panel was let go of while the host keeps the link (another
    // module was chosen, or none): a dialog left open over it reaches no
    // module, and the link's state is that of the panel shown instead.
    NotShown,
    // The main window is taking the link for a module (a Scan or a module
    // choice under way) and the panel holds none meanwhile: the panel it
    // lets go of, which the take may still show again, or the one it is
    // taking and has not handed the link yet. Nothing is lost, and nothing
    // goes out from the panel until the take has ended.
    Taking,
};

struct LinkWordsContext {
    // The host reconnects on its own after a loss.
    bool auto_reconnect = false;
    // The words are shown in, or over, a dialog that blocks the main window:
    // the window's buttons are reached once it is closed.
    bool in_blocking_dialog = false;
    // The dialog showing the words has a Read that still goes out while the
    // link is lost (the way to learn whether the module answers again).
    bool read_here = false;
    // The words stand on a line because the link's state changed, not in
    // answer to a press: nothing was kept from going out, so they tell no
    // request held back.
    bool state_line = false;
    // The words stand on one line beside a write's outcome (that the module
    // may have taken it, or in its own words that it was not sent): they
    // tell no request held back, which would read as that write's.
    bool beside_sent_write = false;
    // NotShown only: the main window shows another module's panel in its
    // place (not the page of no module).
    bool other_panel_shown = false;
    // Taking only: the panel is the one the take shows, whose link it is
    // handing over (not a panel let go of while the take reads).
    bool panel_being_taken = false;
};

struct LinkWords {
    QString title;
    QString text;
};

// Empty title and text for LinkState::Good.
LinkWords link_state_words(LinkState state, const LinkWordsContext &context = {});

// A read that went unanswered once while the link held. `read_here`: the
// dialog showing it has a Read to try again with; without one the words
// name no control, only what the next silence does.
QString link_silence_text(bool read_here = true);
// Whether `line` tells such a silence, in either form.
bool tells_silence(const QString &line);

// A read that went unanswered over a lost link (its silence lost it, or the
// link was lost before): the time-out, then `lost_words`, the words for the
// lost link where they are shown.
QString link_timeout_text(const QString &lost_words);

// Whether `line` holds words of the link's state (any state, any context)
// or the silence text: a line that an answer makes untrue.
bool says_link_state(const QString &line);

// `line` without the words of any state of the link and without the
// silence text: what else it tells (a refusal, a write's outcome, the note
// of another module), trimmed. `drop_time_out`: the time-out sentence that
// led words of a lost link goes too (their loss has ended).
QString without_link_state(const QString &line, bool drop_time_out = false);

} // namespace orlune
