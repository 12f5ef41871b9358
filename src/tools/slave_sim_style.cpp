#include "tools/slave_sim_style.h"

#include "base/constants.h"
#include "core/scramble.h"
#include "tools/slave_sim_datastore.h"

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QStyleFactory>

namespace orlune::slave_sim {

QString BG_COLOR() { return SL("#eef2f6"); }
QString PANEL_COLOR() { return SL("#ffffff"); }
QString INPUT_COLOR() { return SL("#f3f5f8"); }
QString TEXT_COLOR() { return SL("#1f2a36"); }
QString ACCENT_COLOR() { return SL("#1d6fd1"); }
QString ERROR_COLOR() { return SL("#c8382e"); }
QString BORDER_COLOR() { return SL("#c5ced8"); }
QString WHITE() { return SL("#ffffff"); }
QString INDEX_COLUMN_COLOR() { return SL("#f0f3f7"); }
QString SET_BIT_TEXT_COLOR() { return SL("#ffffff"); }

FcColorSet FC_COLORS(int fc)
{
    switch (fc) {
    case FC_COIL: return {SL("#2e8b57"), SL("#36a166"), SL("#247047")};
    case FC_DI: return {SL("#1f8a9c"), SL("#26a0b4"), SL("#186e7c")};
    case FC_HR: return {SL("#d9822b"), SL("#e79443"), SL("#b86b1f")};
    case FC_IR: return {SL("#7a4fc4"), SL("#8d65d2"), SL("#623ca6")};
    default: return {};
    }
}

bool has_fc_colors(int fc) { return !FC_COLORS(fc).main_color.isEmpty(); }

QString PANEL_FONT_FAMILY() { return base_font_family(); }

QString _btn_blue()
{
    return SL("QPushButton { background-color: %1; color: #ffffff; border: none; border-radius: 6px; "
              "padding: 6px 14px; } QPushButton:hover { background-color: #2a7de0; } "
              "QPushButton:pressed { background-color: #175cae; } "
              "QPushButton:disabled { background-color: #9fb6d3; color: #eef2f6; }")
        .arg(ACCENT_COLOR());
}

QString _btn_red()
{
    return SL("QPushButton { background-color: %1; color: #ffffff; border: none; border-radius: 6px; "
              "padding: 6px 14px; } QPushButton:hover { background-color: #dc4a3f; } "
              "QPushButton:disabled { background-color: #d9a19c; color: #fdf1f0; }")
        .arg(ERROR_COLOR());
}

QString _fc_tab_active(int fc)
{
    const FcColorSet c = FC_COLORS(fc);
    return SL("QPushButton { background-color: %1; color: #ffffff; font-weight: bold; border: 1px solid %1; "
              "border-radius: 5px; padding: 4px 10px; } QPushButton:hover { background-color: %2; } "
              "QPushButton:pressed { background-color: %3; }")
        .arg(c.main_color, c.second_color, c.third_color);
}

QString _fc_tab_inactive()
{
    return SL("QPushButton { background-color: %1; color: %2; border: 1px solid %3; border-radius: 5px; "
              "padding: 4px 10px; } QPushButton:hover { background-color: %4; } "
              "QPushButton:pressed { color: %5; }")
        .arg(WHITE(), TEXT_COLOR(), BORDER_COLOR(), INPUT_COLOR(), TEXT_COLOR());
}

QString heading_style()
{
    return SL("QLabel { color: %1; background-color: %2; border-radius: 6px; padding: 6px; }")
        .arg(TEXT_COLOR(), PANEL_COLOR());
}

QString idle_status_style()
{
    return SL("QLabel { background-color: %1; color: %2; border: 1px solid #d5dce4; border-radius: 5px; "
              "padding: 6px 10px; }")
        .arg(PANEL_COLOR(), TEXT_COLOR());
}

QString online_status_style()
{
    return SL("QLabel { background-color: #e3f4e8; color: #1c5e32; border: 1px solid #9fd1ad; "
              "border-radius: 5px; padding: 6px 10px; font-weight: bold; }");
}

QString error_status_style()
{
    return SL("QLabel { background-color: #fbe7e5; color: #8e2219; border: 1px solid #e6a39d; "
              "border-radius: 5px; padding: 6px 10px; font-weight: bold; }");
}

QString controls_group_style()
{
    return SL("QGroupBox { color: %1; background-color: %2; border: 1px solid #d5dce4; border-radius: 6px; "
              "margin-top: 12px; padding-top: 6px; font-weight: bold; } "
              "QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; }")
        .arg(TEXT_COLOR(), PANEL_COLOR());
}

QString table_style()
{
    return SL("QTableWidget { color: %1; gridline-color: #dde3ea; border: 1px solid %3; border-radius: 4px; "
              "background-color: #ffffff; } "
              "QHeaderView::section { color: %2; background-color: #e8edf3; border: none; "
              "border-right: 1px solid %3; border-bottom: 1px solid %3; padding: 4px; font-weight: bold; } "
              "QTableWidget::item { padding: 2px 6px; } "
              "QTableWidget::item:selected { background-color: %5; color: #ffffff; } "
              "QScrollBar:vertical { width: 12px; background: #f0f3f7; } "
              "QScrollBar::handle:vertical { background: %6; border-radius: 5px; min-height: 24px; } "
              "QTableCornerButton::section { background-color: #e8edf3; border: none; color: %4; }")
        .arg(TEXT_COLOR(), TEXT_COLOR(), BORDER_COLOR(), TEXT_COLOR(), ACCENT_COLOR(), ACCENT_COLOR());
}

void apply_palette(QApplication &app)
{
    if (QStyle *style = QStyleFactory::create(SL("Fusion")))
        app.setStyle(style);
    QPalette pal;
    auto all = [&pal](QPalette::ColorRole role, const QString &color) { pal.setColor(role, QColor(color)); };
    all(QPalette::Window, BG_COLOR());
    all(QPalette::Base, PANEL_COLOR());
    all(QPalette::AlternateBase, SL("#f6f8fb"));
    all(QPalette::WindowText, TEXT_COLOR());
    all(QPalette::Text, TEXT_COLOR());
    all(QPalette::ButtonText, TEXT_COLOR());
    all(QPalette::Button, PANEL_COLOR());
    all(QPalette::Highlight, ACCENT_COLOR());
    all(QPalette::HighlightedText, WHITE());
    all(QPalette::ToolTipBase, PANEL_COLOR());
    all(QPalette::ToolTipText, TEXT_COLOR());
    const QColor disabled(SL("#8c96a3"));
    pal.setColor(QPalette::Disabled, QPalette::Text, disabled);
    pal.setColor(QPalette::Disabled, QPalette::ButtonText, disabled);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, disabled);
    app.setPalette(pal);
    app.setStyleSheet(SL("QMainWindow, QDialog { background-color: %1; } QLabel { color: %2; } "
                         "QToolTip { color: %3; border: 1px solid #c5ced8; padding: 4px; }")
                          .arg(BG_COLOR(), TEXT_COLOR(), TEXT_COLOR()));
}

} // namespace orlune::slave_sim
