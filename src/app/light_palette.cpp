/*
 * Gives the whole application one light look in three steps: the style, then the palette, then a
 * style sheet on top. Colours come from the shared theme, apart from a few fixed here.
 */
#include "app/light_palette.h"

#include "core/scramble.h"
#include "base/theme.h"

#include <QApplication>
#include <QColor>
#include <QPalette>

namespace orlune {

void apply_soft_light_palette(QApplication &app)
{
    // The style first: choosing a style replaces the application palette.
    QApplication::setStyle(SL("Fusion"));

    const ThemeColors &t = Theme();
    QPalette pal;
    pal.setColor(QPalette::Window, QColor(t.BG_COLOR));
    pal.setColor(QPalette::Base, QColor(t.PANEL_COLOR));
    pal.setColor(QPalette::AlternateBase, QColor(SL("#f5f7fa")));
    pal.setColor(QPalette::WindowText, QColor(t.TEXT_COLOR));
    pal.setColor(QPalette::Text, QColor(t.TEXT_COLOR));
    pal.setColor(QPalette::ButtonText, QColor(t.TEXT_COLOR));
    pal.setColor(QPalette::ToolTipBase, QColor(t.PANEL_COLOR));
    pal.setColor(QPalette::ToolTipText, QColor(t.TEXT_COLOR));
    pal.setColor(QPalette::Button, QColor(t.PANEL_COLOR));
    pal.setColor(QPalette::Highlight, QColor(t.ACCENT_COLOR));
    pal.setColor(QPalette::Link, QColor(t.ACCENT_COLOR));
    pal.setColor(QPalette::HighlightedText, QColor(SL("#ffffff")));
    const QColor disabled(SL("#9aa5b1"));
    // The calls above name no colour group and so write the active, inactive and disabled colours
    // alike. These three must follow them, or the grey would be overwritten.
    pal.setColor(QPalette::Disabled, QPalette::Text, disabled);
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    QApplication::setPalette(pal);

    // The three values fill %1 to %3 in one pass; labels and tool tips share the text colour, so
    // it is passed twice.
    app.setStyleSheet(SL("QMainWindow, QDialog { background-color: %1; }\n"
                         "QLabel { color: %2; }\n"
                         "QToolTip { color: %3; border: 1px solid #c5ccd6; padding: 3px; }\n"
                         "QComboBox, QSpinBox, QLineEdit { padding: 2px 4px; }")
                          .arg(t.BG_COLOR, t.TEXT_COLOR, t.TEXT_COLOR));
}

} // namespace orlune
