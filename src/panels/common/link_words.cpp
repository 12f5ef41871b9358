#include "panels/common/link_words.h"

#include "core/scramble.h"

namespace orlune {

namespace {

QString in_main_window(const LinkWordsContext &c)
{
    return c.in_blocking_dialog ? SL("in the main window once this dialog is closed") : SL("in the main window");
}

QString read_here_hint(const LinkWordsContext &c)
{
    return c.read_here ? SL(" Read here tells whether the module answers again.") : QString();
}

QString timeout_sentence()
{
    return SL("The module did not answer the read (time-out).");
}

} // namespace

LinkWords link_state_words(LinkState state, const LinkWordsContext &c)
{
    switch (state) {
    case LinkState::Good:
        return {};
    case LinkState::NoLink:
        return {SL("Not connected"),
                SL("No module is connected. Connect to it first: Connect (F2) %1.").arg(in_main_window(c))};
    case LinkState::Reopening:
        return {SL("Reconnecting"),
                SL("The main window is re-opening the link to the module now, so nothing was sent. Try again once "
                   "it shows \"Communication OK\".")};
    case LinkState::Lost: {
        const QString lost = c.read_here ? SL("The link to the module is lost: nothing is written to it until it "
                                              "answers again.")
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
    }
    return {};
}

QString link_silence_text()
{
    return SL("%1 Read again: a second time-out in a row counts the link as lost.").arg(timeout_sentence());
}

QString link_timeout_text(const QString &lost_words)
{
    return SL("%1 %2").arg(timeout_sentence(), lost_words);
}

bool says_link_state(const QString &line)
{
    if (line.isEmpty())
        return false;
    if (line.contains(link_silence_text()))
        return true;
    for (const LinkState state :
         {LinkState::NoLink, LinkState::Lost, LinkState::Reopening, LinkState::Refused, LinkState::InvalidAnswer}) {
        for (int bits = 0; bits < 8; ++bits) {
            const LinkWordsContext c{.auto_reconnect = bool(bits & 1),
                                     .in_blocking_dialog = bool(bits & 2),
                                     .read_here = bool(bits & 4)};
            if (line.contains(link_state_words(state, c).text))
                return true;
        }
    }
    return false;
}

} // namespace orlune
