#pragma once
// The frame and channel grid of the calibration dialogs, inputs and
// outputs alike, and their two calculator tabs: a single-point tab (offset and engineering value in, gain out) and
// a two-point tab (a raw or output range and its engineering values in,
// gain and offset out), each on a fixed-size grid of equal value editors,
// with a calculate and a set button and, where the dialog has more than one
// target, the apply-to choice; the two choices always show the same target.
// Each dialog gives its texts, styles, validators and targets; the builder
// only makes, places and wires the widgets.
//
//   tab 1   (0,0) offset caption            (0,2) gain caption
//           (1,0) offset editor             (1,2) gain result   (1,3) calculate
//           (2,0) engineering caption
//           (3,0) engineering editor  (3,1) apply caption  (3,2) target  (3,3) set
//   tab 2   (0,0-4) note
//           (1,0) range caption  (1,1) min  (1,2) max  (1,3) gain caption    (1,4) gain result
//           (2,0) eng. caption   (2,1) min  (2,2) max  (2,3) offset caption  (2,4) offset result
//                                (3,1) calculate  (3,2) apply caption  (3,3) target  (3,4) set
//
// Keyboard order follows the order the editors are made in: tab 1 offset,
// gain result, calculate, engineering value, set, target; tab 2 range min
// and max, gain result, engineering min and max, offset result, calculate,
// target, set.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QValidator;
class QVBoxLayout;
class QWidget;

namespace orlune {

// The dialog's column (14 px margins, 10 px apart) and in it a frameless
// scroll area, styled `scroll_style`, whose page holds the content column
// (no margins, 10 px apart). The page has no parent until
// finish_calibration_frame puts it in the scroll area.
struct CalibrationFrame {
    QVBoxLayout *outer = nullptr;
    QScrollArea *scroll = nullptr;
    QWidget *page = nullptr;
    QVBoxLayout *column = nullptr;
};
CalibrationFrame build_calibration_frame(QWidget *dialog, const QString &scroll_style);
// Closes the content column with a stretch, puts the page in the scroll
// area and the scroll area in the dialog's column, taking the room left.
void finish_calibration_frame(const CalibrationFrame &frame);

// The channel grid: a header row, then per channel its name, offset
// register, offset editor, gain registers, gain editor and write button.
struct CalibrationGridLook {
    QStringList headers;  // the six columns' captions
    QString header_style;
    QString row_style;    // the row's three labels, centred
    int editor_width = 190;
    int editor_height = 34;  // the editors' and the write button's
    int write_width = 140;
    QString write_object_name;  // empty: none
};

struct CalibrationGridRow {
    QString name, offset_register, gain_registers;
    QString offset_text, gain_text;  // the editors' opening texts
    QString write_text;
};

struct CalibrationGridCells {
    QLabel *name = nullptr;
    QLineEdit *offset = nullptr;
    QLineEdit *gain = nullptr;
    QPushButton *write = nullptr;
};

// The grid (12 px apart), its widgets children of `page`, added to
// `column`; every offset editor takes `offset_validator` and every gain
// editor `gain_validator`. The cells in the rows' order; the dialog wires
// them.
QList<CalibrationGridCells> build_calibration_grid(QWidget *page, QVBoxLayout *column, const CalibrationGridLook &look,
                                                   const QList<CalibrationGridRow> &rows,
                                                   QValidator *offset_validator, QValidator *gain_validator);

struct CalculatorTabsLook {
    int editor_width = 190;  // every editor, result, button and target list
    int editor_height = 34;
    QString tab_style;       // style sheet of the tab widget; empty: none
    QString caption_style;
    QString editor_style;
    QString result_style;
    QString note_style;
    QString button_object_name;

    // Tab 1.
    QString single_title;
    QString offset_caption, gain_caption, engineering_caption, apply_caption;
    QString offset_text, engineering_text;  // the editors' opening texts
    QString gain_placeholder;
    QString calculate_text, set_text;       // set_text serves both tabs

    // Tab 2.
    QString range_title;
    QString range_note;
    int range_caption_width = 150;  // minimum width of its caption column
    QString range_caption, engineering_range_caption, range_offset_caption;
    QString range_min_text, range_max_text, engineering_min_text, engineering_max_text;
    QString range_gain_placeholder, range_offset_placeholder;
    QString range_calculate_text;
    // The apply caption of tab 2 sits at the right of its cell: the label
    // fills the cell with its text on the right, or (false) is only as wide
    // as its text, placed on the right.
    bool range_apply_caption_fills_cell = true;

    // The target lists' items (text, item data); none: no lists, the
    // calculators aim at the dialog's one channel.
    QList<QPair<QString, int>> targets;
};

// Each editor's validator, made when the editor is (the dialog owns them).
struct CalculatorValidators {
    std::function<QValidator *()> offset;
    std::function<QValidator *()> engineering;
    std::function<QValidator *()> range;              // min and max of tab 2
    std::function<QValidator *()> engineering_range;  // its engineering min and max
};

struct CalculatorActions {
    std::function<void()> calculate, set, calculate_range, set_range;
};

struct CalculatorTabs {
    QTabWidget *tabs = nullptr;
    QLineEdit *offset_edit = nullptr;
    QLineEdit *gain_result = nullptr;
    QLineEdit *engineering_edit = nullptr;
    QPushButton *calculate_button = nullptr;
    QPushButton *set_button = nullptr;
    QComboBox *apply_combo = nullptr;  // null without targets
    QLineEdit *range_min_edit = nullptr;
    QLineEdit *range_max_edit = nullptr;
    QLineEdit *engineering_min_edit = nullptr;
    QLineEdit *engineering_max_edit = nullptr;
    QLineEdit *range_gain_result = nullptr;
    QLineEdit *range_offset_result = nullptr;
    QPushButton *range_calculate_button = nullptr;
    QPushButton *range_set_button = nullptr;
    QComboBox *apply_combo2 = nullptr;  // null without targets
};

// The tab widget (a child of `parent`, 950 wide at least) with both tabs.
CalculatorTabs build_calculator_tabs(QWidget *parent, const CalculatorTabsLook &look,
                                     const CalculatorValidators &validators, const CalculatorActions &actions);

// The four operations of a calibration dialog, under the names both
// dialogs give them (a virtual one reached as such).
template <class Dialog>
CalculatorActions calculator_actions(Dialog *dialog)
{
    return {[dialog] { dialog->_calculate_gain(); }, [dialog] { dialog->_set_gain(); },
            [dialog] { dialog->_calculate_gain_minmax(); }, [dialog] { dialog->_set_gain_minmax(); }};
}

// Hands the made widgets to the dialog's members of the names both dialogs
// share; the two range editors of tab 2, named after what range they hold,
// the dialog takes itself.
template <class Dialog>
void take_calculator_widgets(Dialog *dialog, const CalculatorTabs &made)
{
    dialog->_calc_offset_edit = made.offset_edit;
    dialog->_calc_gain_result = made.gain_result;
    dialog->_calc_engineering_edit = made.engineering_edit;
    dialog->_apply_combo = made.apply_combo;
    dialog->_mm_eng_min_edit = made.engineering_min_edit;
    dialog->_mm_eng_max_edit = made.engineering_max_edit;
    dialog->_mm_gain_result = made.range_gain_result;
    dialog->_mm_offset_result = made.range_offset_result;
    dialog->_apply_combo2 = made.apply_combo2;
}

} // namespace orlune
