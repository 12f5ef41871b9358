#pragma once
// Two small widgets of the field monitor window: the interval spin box that
// speaks hours, minutes and seconds, and the event filter that lets the user
// drag row heights of a table whose row header is hidden.

#include <QObject>
#include <QPointer>
#include <QTableWidget>
#include <QSpinBox>

class QTableWidget;

namespace orlune {

// Whole seconds, 1 to 86400, shown in the smallest fitting unit mix ("90" is
// shown as "1m 30s"). Reads one number with an optional unit ("1.5 h",
// "2 min"), hour/minute/second parts in any order ("1h 30m"), or whatever
// number remains once other characters are removed; anything else is 1 s.
// No keystroke is ever refused.
class HumanIntervalSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit HumanIntervalSpinBox(QWidget *parent = nullptr);

    QValidator::State validate(QString &text, int &pos) const override;
    QString textFromValue(int val) const override;
    int valueFromText(const QString &text) const override;

    static QString format_seconds(int val);
    static int parse_seconds(const QString &text);
};

// Installed on a table's viewport: drag the line under a row to change its
// height (every row with Shift held at the press), within 22 to 120 px;
// double-click the line to restore the default height. Acts on the table it
// serves, which is also its parent.
class TableRowResizeFilter : public QObject {
    Q_OBJECT
public:
    explicit TableRowResizeFilter(QTableWidget *table, int default_height = 36);

    int _find_row_boundary(int y) const;
    bool eventFilter(QObject *obj, QEvent *event) override;

    QPointer<QTableWidget> table;
    int default_height = 36;
    int resizing_row = -1;
    int start_y = 0;
    int start_h = 36;
    bool all_rows = false;

    static constexpr int GRAB_MARGIN = 3;
    static constexpr int MIN_HEIGHT = 22;
    static constexpr int MAX_HEIGHT = 120;
};

} // namespace orlune
