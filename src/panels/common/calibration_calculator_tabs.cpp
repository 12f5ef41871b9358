/*
 * Builds the widgets of a calibration dialog: a scrolling frame, a grid with one editable row per
 * channel, and two calculator tabs. It computes and sends nothing itself: texts and sizes come in
 * through the look structures, button presses go out through the callbacks, and the created
 * widgets are handed back for the caller to read and fill. The frame takes two calls, with the
 * content added to its column in between. The grid and the tabs can be placed in that column but
 * do not depend on the frame.
 */
#include "panels/common/calibration_calculator_tabs.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace orlune {

// The page is created without a parent and the scroll area is not yet in the outer layout, so
// nothing of the frame shows until finish_calibration_frame gets the same structure. The caller
// adds its content to f.column before that. The dialog must not have a layout already, since Qt
// refuses a second one.
CalibrationFrame build_calibration_frame(QWidget *dialog, const QString &scroll_style)
{
    CalibrationFrame f;
    f.outer = new QVBoxLayout(dialog);
    f.outer->setContentsMargins(14, 14, 14, 14);
    f.outer->setSpacing(10);
    f.scroll = new QScrollArea(dialog);
    f.scroll->setWidgetResizable(true);
    f.scroll->setFrameShape(QFrame::NoFrame);
    f.scroll->setStyleSheet(scroll_style);
    f.page = new QWidget;
    f.column = new QVBoxLayout(f.page);
    f.column->setContentsMargins(0, 0, 0, 0);
    f.column->setSpacing(10);
    return f;
}

// To be called once, after the last content. The stretch takes the spare height, so the content
// stays at the top; anything added to the column later would land below it.
void finish_calibration_frame(const CalibrationFrame &frame)
{
    frame.column->addStretch(1);
    // The scroll area takes ownership of the page here. Qt wants the page's layout in place by
    // now, which build_calibration_frame saw to.
    frame.scroll->setWidget(frame.page);
    // The scroll area goes below whatever the caller has already put in the outer layout, and its
    // stretch of 1 gives it the remaining height.
    frame.outer->addWidget(frame.scroll, 1);
}

// The returned list runs parallel to rows: cells[i] belongs to rows[i]. With no rows, only the
// headers are laid out and the list is empty. Both validators are shared by the editors of their
// column and stay the caller's property, so they have to live as long as the editors are in use.
QList<CalibrationGridCells> build_calibration_grid(QWidget *page, QVBoxLayout *column, const CalibrationGridLook &look,
                                                   const QList<CalibrationGridRow> &rows,
                                                   QValidator *offset_validator, QValidator *gain_validator)
{
    auto *grid = new QGridLayout;
    grid->setSpacing(12);
    for (int c = 0; c < look.headers.size(); ++c) {
        auto *l = new QLabel(look.headers[c], page);
        l->setStyleSheet(look.header_style);
        grid->addWidget(l, 0, c);
    }
    const auto centred = [&](const QString &text) {
        auto *l = new QLabel(text, page);
        l->setAlignment(Qt::AlignCenter);
        l->setStyleSheet(look.row_style);
        return l;
    };
    const auto editor = [&](const QString &text, QValidator *validator) {
        auto *e = new QLineEdit(text, page);
        e->setAlignment(Qt::AlignCenter);
        e->setValidator(validator);
        e->setFixedSize(look.editor_width, look.editor_height);
        return e;
    };
    QList<CalibrationGridCells> cells;
    for (int i = 0; i < rows.size(); ++i) {
        const CalibrationGridRow &row = rows[i];
        CalibrationGridCells made;
        made.name = centred(row.name);
        // Grid row 0 holds the headers, so rows[0] sits in grid row 1 and rows[3] in grid row 4.
        grid->addWidget(made.name, i + 1, 0);
        grid->addWidget(centred(row.offset_register), i + 1, 1);
        made.offset = editor(row.offset_text, offset_validator);
        grid->addWidget(made.offset, i + 1, 2);
        grid->addWidget(centred(row.gain_registers), i + 1, 3);
        made.gain = editor(row.gain_text, gain_validator);
        grid->addWidget(made.gain, i + 1, 4);
        // The button is returned unconnected; a press does nothing until a handler is attached
        // through the cells.
        made.write = new QPushButton(row.write_text, page);
        if (!look.write_object_name.isEmpty())
            made.write->setObjectName(look.write_object_name);
        made.write->setFixedSize(look.write_width, look.editor_height);
        grid->addWidget(made.write, i + 1, 5);
        cells.append(made);
    }
    // The grid had no parent until now; the column takes it over, while its widgets already belong
    // to the page.
    column->addLayout(grid);
    return cells;
}

namespace {

// Creates the styled widgets of one tab page, all as children of that page. It keeps only a
// reference to the look, so it must not outlive the call that was given it.
struct Maker {
    const CalculatorTabsLook &look;
    QWidget *page;

    QLabel *caption(const QString &text) const
    {
        auto *l = new QLabel(text, page);
        l->setStyleSheet(look.caption_style);
        return l;
    }
    QLineEdit *sized(QLineEdit *e, const QString &style) const
    {
        e->setAlignment(Qt::AlignCenter);
        e->setStyleSheet(style);
        e->setFixedSize(look.editor_width, look.editor_height);
        return e;
    }
    // The validator comes from a factory that runs once for each editor, so two editors given the
    // same factory call it twice. An empty factory leaves the input unrestricted.
    QLineEdit *editor(const QString &text, const std::function<QValidator *()> &validator) const
    {
        auto *e = sized(new QLineEdit(text, page), look.editor_style);
        if (validator)
            e->setValidator(validator());
        return e;
    }
    QLineEdit *result(const QString &placeholder) const
    {
        auto *e = sized(new QLineEdit(page), look.result_style);
        e->setPlaceholderText(placeholder);
        e->setReadOnly(true);
        return e;
    }
    QPushButton *button(const QString &text, const std::function<void()> &action) const
    {
        auto *b = new QPushButton(text, page);
        if (!look.button_object_name.isEmpty())
            b->setObjectName(look.button_object_name);
        b->setFixedSize(look.editor_width, look.editor_height);
        // The lambda holds its own copy of the action, so the caller's structure may go away after
        // the build. An empty action is checked at the press, because calling an empty
        // std::function throws.
        QObject::connect(b, &QPushButton::clicked, b, [action] {
            if (action)
                action();
        });
        return b;
    }
    // Each call fills a new combo box from the same list in the same order, so an index means the
    // same target in both tabs. The mirroring at the end of build_calculator_tabs relies on this.
    QComboBox *targets() const
    {
        auto *combo = new QComboBox(page);
        for (const auto &[text, data] : look.targets)
            combo->addItem(text, data);
        combo->setFixedSize(look.editor_width, look.editor_height);
        return combo;
    }
};

// SetFixedSize holds the page at the size its contents ask for, so the editors do not spread out
// when the tab widget is wider.
QGridLayout *fixed_grid(QWidget *page)
{
    auto *grid = new QGridLayout(page);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    grid->setContentsMargins(4, 8, 4, 4);
    grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return grid;
}

} // namespace

// An empty target list leaves out both combo boxes and their captions, and the other widgets keep
// their cells. The Tab key follows the order in which widgets are created, not their grid
// position, so moving the creation lines changes the keyboard path.
CalculatorTabs build_calculator_tabs(QWidget *parent, const CalculatorTabsLook &look,
                                     const CalculatorValidators &validators, const CalculatorActions &actions)
{
    CalculatorTabs out;
    const bool with_targets = !look.targets.isEmpty();
    out.tabs = new QTabWidget(parent);
    if (!look.tab_style.isEmpty())
        out.tabs->setStyleSheet(look.tab_style);
    out.tabs->setMinimumWidth(950);

    // Tab 1: single point.
    auto *tab1 = new QWidget(out.tabs);
    auto *grid = fixed_grid(tab1);
    // The minimum widths keep a column open even when it is empty: without targets nothing stands
    // in column 1, yet the buttons stay in column 3.
    for (int col = 0; col < 4; ++col) {
        grid->setColumnMinimumWidth(col, look.editor_width);
        grid->setColumnStretch(col, 0);
    }
    grid->setColumnStretch(4, 1);
    const Maker one{look, tab1};
    QLabel *offset_caption = one.caption(look.offset_caption);
    QLabel *gain_caption = one.caption(look.gain_caption);
    out.offset_edit = one.editor(look.offset_text, validators.offset);
    out.gain_result = one.result(look.gain_placeholder);
    out.calculate_button = one.button(look.calculate_text, actions.calculate);
    QLabel *engineering_caption = one.caption(look.engineering_caption);
    out.engineering_edit = one.editor(look.engineering_text, validators.engineering);
    out.set_button = one.button(look.set_text, actions.set);
    grid->addWidget(offset_caption, 0, 0);
    grid->addWidget(gain_caption, 0, 2);
    grid->addWidget(out.offset_edit, 1, 0);
    grid->addWidget(out.gain_result, 1, 2);
    grid->addWidget(out.calculate_button, 1, 3);
    grid->addWidget(engineering_caption, 2, 0);
    grid->addWidget(out.engineering_edit, 3, 0);
    if (with_targets) {
        grid->addWidget(one.caption(look.apply_caption), 3, 1);
        out.apply_combo = one.targets();
        grid->addWidget(out.apply_combo, 3, 2);
    }
    grid->addWidget(out.set_button, 3, 3);
    out.tabs->addTab(tab1, look.single_title);

    // Tab 2: two points.
    auto *tab2 = new QWidget(out.tabs);
    auto *grid2 = fixed_grid(tab2);
    grid2->setColumnMinimumWidth(0, look.range_caption_width);
    for (int col = 1; col <= 4; ++col)
        grid2->setColumnMinimumWidth(col, look.editor_width);
    grid2->setColumnStretch(5, 1);
    const Maker two{look, tab2};
    auto *note = new QLabel(look.range_note, tab2);
    note->setStyleSheet(look.note_style);
    QLabel *range_caption = two.caption(look.range_caption);
    out.range_min_edit = two.editor(look.range_min_text, validators.range);
    out.range_max_edit = two.editor(look.range_max_text, validators.range);
    QLabel *range_gain_caption = two.caption(look.gain_caption);
    out.range_gain_result = two.result(look.range_gain_placeholder);
    QLabel *engineering_range_caption = two.caption(look.engineering_range_caption);
    out.engineering_min_edit = two.editor(look.engineering_min_text, validators.engineering_range);
    out.engineering_max_edit = two.editor(look.engineering_max_text, validators.engineering_range);
    QLabel *range_offset_caption = two.caption(look.range_offset_caption);
    out.range_offset_result = two.result(look.range_offset_placeholder);
    out.range_calculate_button = two.button(look.range_calculate_text, actions.calculate_range);
    QLabel *apply_caption2 = nullptr;
    if (with_targets) {
        apply_caption2 = two.caption(look.apply_caption);
        // Here the label fills its whole cell and aligns the text inside it. In the other case the
        // layout shrinks the label to its text and pushes it to the right, which shows as soon as
        // the caption style draws a background or border.
        if (look.range_apply_caption_fills_cell)
            apply_caption2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        out.apply_combo2 = two.targets();
    }
    out.range_set_button = two.button(look.set_text, actions.set_range);
    // The note spans all five columns; in column 0 alone a long text would widen the caption
    // column.
    grid2->addWidget(note, 0, 0, 1, 5);
    grid2->addWidget(range_caption, 1, 0);
    grid2->addWidget(out.range_min_edit, 1, 1);
    grid2->addWidget(out.range_max_edit, 1, 2);
    grid2->addWidget(range_gain_caption, 1, 3);
    grid2->addWidget(out.range_gain_result, 1, 4);
    grid2->addWidget(engineering_range_caption, 2, 0);
    grid2->addWidget(out.engineering_min_edit, 2, 1);
    grid2->addWidget(out.engineering_max_edit, 2, 2);
    grid2->addWidget(range_offset_caption, 2, 3);
    grid2->addWidget(out.range_offset_result, 2, 4);
    grid2->addWidget(out.range_calculate_button, 3, 1);
    if (with_targets) {
        if (look.range_apply_caption_fills_cell)
            grid2->addWidget(apply_caption2, 3, 2);
        else
            grid2->addWidget(apply_caption2, 3, 2, Qt::AlignRight | Qt::AlignVCenter);
        grid2->addWidget(out.apply_combo2, 3, 3);
    }
    grid2->addWidget(out.range_set_button, 3, 4);

    // Both tabs always aim at the same target; Qt emits nothing when the
    // index is already current, so the mirroring stops after one step.
    if (with_targets) {
        // Picking index 2 in the first tab sets the second combo box to 2; its signal then asks
        // the first for 2, which it already has. Both start at the first entry, so they agree
        // before any choice is made.
        QObject::connect(out.apply_combo, &QComboBox::currentIndexChanged, out.apply_combo2,
                         &QComboBox::setCurrentIndex);
        QObject::connect(out.apply_combo2, &QComboBox::currentIndexChanged, out.apply_combo,
                         &QComboBox::setCurrentIndex);
    }
    out.tabs->addTab(tab2, look.range_title);
    return out;
}

} // namespace orlune
