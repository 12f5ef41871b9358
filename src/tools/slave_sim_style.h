#pragma once
// Look of the slave simulator process: its colours, the style sheets of its
// buttons, tabs and labels, and the application palette it starts with.

#include <QString>

class QApplication;

namespace orlune::slave_sim {

QString BG_COLOR();
QString PANEL_COLOR();
QString INPUT_COLOR();
QString TEXT_COLOR();
QString ACCENT_COLOR();
QString ERROR_COLOR();
QString BORDER_COLOR();
QString WHITE();
// Background of the table's index column; text colour of a set bit.
QString INDEX_COLUMN_COLOR();
QString SET_BIT_TEXT_COLOR();

// A table's colour set: its main colour (active tab, set bits), and the
// hover and pressed colours of its active tab. Empty texts for an unknown code.
struct FcColorSet {
    QString main_color;
    QString second_color;
    QString third_color;
};
FcColorSet FC_COLORS(int fc);
bool has_fc_colors(int fc);

QString PANEL_FONT_FAMILY();

QString _btn_blue();
QString _btn_red();
QString _fc_tab_active(int fc);
QString _fc_tab_inactive();
QString heading_style();
QString idle_status_style();
QString online_status_style();
QString error_status_style();
QString controls_group_style();
QString table_style();

// Widget style, palette and application style sheet of the simulator process.
void apply_palette(QApplication &app);

} // namespace orlune::slave_sim
