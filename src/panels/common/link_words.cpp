/*
 * Builds the title and text that tell the user the state of a module's link, and finds or strips
 * those same words in a line already on show. A state and its context flags go into
 * link_state_words, which joins fixed sentences with small helper fragments. Recognition keeps no
 * second copy of the wording: every_state_text runs link_state_words over the flag combinations
 * and caches the results, and says_link_state and without_link_state match lines against that
 * list. A reworded sentence is therefore still recognised, as long as its state and flags are
 * covered by the loops there.
 */
#include "panels/common/link_words.h"

#include "core/scramble.h"

#include <QStringList>

#include <algorithm>

namespace orlune {

namespace {

// A fragment without a full stop, because callers place it in the middle of a sentence through %1.
QString in_main_window(const LinkWordsContext &c)
{
    return c.in_blocking_dialog ? SL("in the main window once this dialog is closed") : SL("in the main window");
}

QString read_here_hint(const LinkWordsContext &c)
{
    // The leading space lets this follow a finished sentence directly; without a Read the empty
    // string leaves no stray space behind.
    return c.read_here ? SL(" Read here tells whether the module answers again.") : QString();
}

// The link answers: re-opening it brings the panel back.
QString back_after_write(const LinkWordsContext &c)
{
    return c.auto_reconnect
               ? SL(" The main window re-opens it automatically; you can also press Reconnect (F5) %1.")
                     .arg(in_main_window(c))
               : SL(" Press Reconnect (F5) %1 to bring the panel back.").arg(in_main_window(c));
}

QString timeout_sentence()
{
    return SL("The module did not answer the read (time-out).");
}

} // namespace

// Picks words by state first, then by context. Where a wording claims that nothing was sent,
// state_line and beside_sent_write each switch that claim off, since no request was held back. A
// flag that a state does not use simply has no effect on its words.
LinkWords link_state_words(LinkState state, const LinkWordsContext &c)
{
    switch (state) {
    case LinkState::Good:
        return {};
    case LinkState::NoLink:
        return {SL("Not connected"),
                SL("No module is connected. Connect to it first: Connect (F2) %1.").arg(in_main_window(c))};
    case LinkState::Reopening:
        if (c.state_line || c.beside_sent_write)
            return {SL("Reconnecting"), SL("The main window is re-opening the link to the module now. Wait until "
                                           "it shows \"Communication OK\".")};
        return {SL("Reconnecting"),
                SL("The main window is re-opening the link to the module now, so nothing was sent. Try again once "
                   "it shows \"Communication OK\".")};
    case LinkState::Lost: {
        // beside_sent_write is tested before read_here, so with both set the short sentence wins,
        // and the line does not claim that nothing is written next to a write's own outcome. The
        // Read hint is still appended at the end in that case.
        const QString lost = c.beside_sent_write ? SL("The link to the module is lost.")
                             : c.read_here       ? SL("The link to the module is lost: nothing is written to it "
                                                      "until it answers again.")
                                                 : SL("The link to the module is lost: nothing is sent to it until it "
                                                      "answers again.");
        const QString next =
            c.auto_reconnect
                ? SL(" The main window reconnects automatically; you can also press Reconnect (F5) %1.")
                      .arg(in_main_window(c))
                : SL(" Press Reconnect (F5) %1 to restore it.").arg(in_main_window(c));
        return {SL("Link lost"), lost + next + read_here_hint(c)};
    }
    case LinkState::Refused:
        return {SL("Read refused"),
                SL("The module answers, but it refuses the read its panel polls, so the panel is offline. Press "
                   "Reconnect (F5) %1 to try again.")
                    .arg(in_main_window(c))};
    case LinkState::InvalidAnswer:
        return {SL("Answer not valid"),
                SL("The module answers, but its answers to the read its panel polls are not valid, so the panel is "
                   "offline. Press Reconnect (F5) %1 to try again.")
                    .arg(in_main_window(c))};
    case LinkState::WriteRefused:
        return {SL("Write refused"),
                SL("The module answers, but it turned down a write, so the panel is offline until the link is "
                   "re-opened.") +
                    back_after_write(c)};
    case LinkState::WriteAnswerInvalid:
        return {SL("Answer not valid"),
                SL("The module answers, but its answer to a write was not valid, so the panel is offline until the "
                   "link is re-opened.") +
                    back_after_write(c)};
    case LinkState::NotShown: {
        // Nothing of the link is told: the window's own lines tell it for
        // the panel it shows now.
        const QString shown = c.other_panel_shown
                                  ? SL("This dialog's panel is no longer shown: another module was chosen in the main "
                                       "window.")
                                  : SL("This dialog's panel is no longer shown in the main window.");
        if (c.state_line || c.beside_sent_write)
            return {SL("Panel not shown"), shown};
        return {SL("Panel not shown"),
                SL("%1 Nothing was sent. Choose its module there again to use this dialog.").arg(shown)};
    }
    case LinkState::Taking: {
        // Nothing of the link is lost: the take names its outcome once it
        // has ended, and nothing here is to be pressed meanwhile.
        const QString what = c.panel_being_taken
                                 ? SL("The main window is handing the link to this dialog's panel now")
                                 : SL("The main window is reading which module to show now");
        // Tested before state_line, so a line with both flags gets only the bare sentence.
        if (c.beside_sent_write)
            return {SL("Module being taken"), what + SL(".")};
        if (c.state_line)
            return {SL("Module being taken"),
                    c.panel_being_taken
                        ? SL("%1: nothing is sent from this dialog until the panel has it.").arg(what)
                        : SL("%1: nothing is sent from this dialog until its panel is shown again.").arg(what)};
        return {SL("Module being taken"),
                c.panel_being_taken
                    ? SL("%1, so nothing was sent. Try again once the panel shows the module's values.").arg(what)
                    : SL("%1, so nothing was sent. Try again once it shows this dialog's panel.").arg(what)};
    }
    }
    // Reached only by a value outside the enumerators, as each case above returns.
    return {};
}

QString link_silence_text(bool read_here)
{
    return read_here ? SL("%1 Read again: a second time-out in a row counts the link as lost.").arg(timeout_sentence())
                     : SL("%1 The next request that goes unanswered counts the link as lost.").arg(timeout_sentence());
}

bool tells_silence(const QString &line)
{
    return !line.isEmpty() && (line.contains(link_silence_text(true)) || line.contains(link_silence_text(false)));
}

QString link_timeout_text(const QString &lost_words)
{
    // Both strings go through a single arg call, so a % marker inside lost_words is not taken for
    // a placeholder.
    return SL("%1 %2").arg(timeout_sentence(), lost_words);
}

namespace {

// The text of every state but Good in every context, longest first, so a
// text that holds a shorter one is taken whole.
const QStringList &every_state_text()
{
    // Built on the first call and kept for the life of the program.
    static const QStringList texts = [] {
        QStringList all;
        // Good is left out because its text is empty, and every line contains an empty string:
        // says_link_state would then be true for any line with text. A state added to the enum
        // must be added here too, or its words go unrecognised.
        for (const LinkState state : {LinkState::NoLink, LinkState::Lost, LinkState::Reopening, LinkState::Refused,
                                      LinkState::InvalidAnswer, LinkState::WriteRefused,
                                      LinkState::WriteAnswerInvalid, LinkState::NotShown, LinkState::Taking}) {
            // Seven flags give 2^7 = 128 combinations; bits = 5, for example, sets auto_reconnect
            // and read_here. An eighth flag needs its own bit and a bound of 256.
            for (int bits = 0; bits < 128; ++bits) {
                const LinkWordsContext c{.auto_reconnect = bool(bits & 1),
                                         .in_blocking_dialog = bool(bits & 2),
                                         .read_here = bool(bits & 4),
                                         .state_line = bool(bits & 8),
                                         .beside_sent_write = bool(bits & 16),
                                         .other_panel_shown = bool(bits & 32),
                                         .panel_being_taken = bool(bits & 64)};
                const QString text = link_state_words(state, c).text;
                // Many combinations give the same text: NoLink depends on in_blocking_dialog
                // alone, so its 128 rounds add two entries.
                if (!all.contains(text))
                    all.append(text);
            }
        }
        // The short NotShown text, for instance, also opens the longer one that goes on with
        // "Nothing was sent." Removing the short one first would leave that remainder on the line.
        std::sort(all.begin(), all.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
        return all;
    }();
    return texts;
}

} // namespace

bool says_link_state(const QString &line)
{
    if (line.isEmpty())
        return false;
    // Checked apart from the list, since the silence texts belong to no LinkState.
    if (tells_silence(line))
        return true;
    for (const QString &text : every_state_text())
        if (line.contains(text))
            return true;
    return false;
}

QString without_link_state(const QString &line, bool drop_time_out)
{
    QString rest = line;
    // Removal can only shorten the string, so an equal size at the end means nothing was found and
    // the inner spacing of the line is kept.
    const int before = rest.size();
    // Both silence texts begin with the time-out sentence, so they are taken whole here, before
    // that sentence may be removed alone below. They do not count as a state for had_state.
    rest.remove(link_silence_text(true));
    rest.remove(link_silence_text(false));
    bool had_state = false;
    for (const QString &text : every_state_text()) {
        if (rest.contains(text)) {
            rest.remove(text);
            had_state = true;
        }
    }
    // A time-out sentence with no state words beside it stays, even when drop_time_out is set. A
    // line from link_timeout_text that holds nothing else comes out empty with the flag, and as
    // the time-out sentence alone without it.
    if (drop_time_out && had_state)
        rest.remove(timeout_sentence());
    // Only where words went do their separating spaces go with them.
    return rest.size() == before ? line.trimmed() : rest.simplified();
}

} // namespace orlune
