#pragma once
// The shared colour theme. Every colour is a 7-character "#rrggbb" text that
// QColor accepts and that can be put into a style-sheet template.
//
// Only the four colours the application shell needs live here for now; the
// rest of the panels' theme (status colours, panel constants) is added by the
// panel common base.

#include "core/scramble.h"

#include <QString>

namespace orlune {

struct ThemeColors {
    QString BG_COLOR;      // window background
    QString PANEL_COLOR;   // panels, inputs, buttons, tool tips
    QString TEXT_COLOR;    // all ordinary text
    QString ACCENT_COLOR;  // highlight, links, the connect button
};

// Built once on first use and never changed afterwards.
inline const ThemeColors &Theme()
{
    static const ThemeColors theme{
        SL("#eef1f5"),
        SL("#ffffff"),
        SL("#1f2933"),
        SL("#2563c9"),
    };
    return theme;
}

} // namespace orlune
