/*
 * Turns whole seconds into short text and back for a spin box, and turns mouse events on a table's
 * viewport into row heights. Typed text goes through parse_seconds, which tries a single number
 * with a unit, then hour, minute and second parts, then whatever digits are left. The resize
 * filter handles one drag at a time: a press near a row line stores the row, the mouse position
 * and the height, later moves compute the height from those, and the release clears the row. The
 * press, moves and release of a drag are consumed, so the table does not see them.
 */
#include "tools/field_monitor_widgets.h"

#include "core/scramble.h"
#include "tools/field_monitor_model.h"

#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableWidget>

#include <cmath>

namespace orlune {

namespace {

// Halves go to the even neighbour under the default rounding mode: 2.5 gives 2 and 3.5 gives 4,
// while 0.5 rounds to 0 and is lifted to 1.
int round_even_at_least_one(double v)
{
    // NaN compares false with 0 and so becomes 1, as minus infinity does.
    if (!std::isfinite(v))
        return v > 0 ? field_monitor::MAX_POLL_INTERVAL_S : 1;
    const double r = std::nearbyint(v);
    // Compared while still a double, because converting a value above the int range is undefined.
    if (r > 2147483647.0)
        return 2147483647;
    return std::max(1, int(r));
}

} // namespace

HumanIntervalSpinBox::HumanIntervalSpinBox(QWidget *parent) : QSpinBox(parent)
{
    // parse_seconds allows far larger results, so this range is what limits typed text: "30 h"
    // parses to 108000 and ends at the maximum.
    setRange(1, field_monitor::MAX_POLL_INTERVAL_S);
    setSingleStep(1);
}

// valueFromText finds a number for every text, so half-typed input such as "1h 3" need not be held
// back.
QValidator::State HumanIntervalSpinBox::validate(QString &, int &) const { return QValidator::Acceptable; }

QString HumanIntervalSpinBox::textFromValue(int val) const { return format_seconds(val); }

int HumanIntervalSpinBox::valueFromText(const QString &text) const { return parse_seconds(text); }

QString HumanIntervalSpinBox::format_seconds(int val)
{
    if (val < 60)
        return SL("%1 s").arg(val);
    if (val < 3600) {
        const int m = val / 60, s = val % 60;
        return s == 0 ? SL("%1 min").arg(m) : SL("%1m %2s").arg(m).arg(s);
    }
    // Zero minutes are still written when seconds follow: 3605 gives h 1, m 0, s 5 and reads "1h
    // 0m 5s".
    const int h = val / 3600, r = val % 3600, m = r / 60, s = r % 60;
    if (m == 0 && s == 0)
        return SL("%1 h").arg(h);
    if (s == 0)
        return SL("%1h %2m").arg(h).arg(m);
    return SL("%1h %2m %3s").arg(h).arg(m).arg(s);
}

int HumanIntervalSpinBox::parse_seconds(const QString &input)
{
    const QString text = input.trimmed().toLower();
    if (text.isEmpty())
        return 1;
    // Must run before the part patterns, which would find only "5 h" in "1.5 h" and give 18000
    // instead of 5400. Only the first letter of the unit counts.
    static const QRegularExpression single(SL("^(\\d+(?:\\.\\d*)?|\\.\\d+)\\s*([a-z]*)$"));
    const auto sm = single.match(text);
    if (sm.hasMatch()) {
        const double number = sm.captured(1).toDouble();
        QString unit = sm.captured(2).toLower();
        if (unit.isEmpty())
            unit = QStringLiteral("s");
        if (unit.startsWith(QLatin1Char('h')))
            return round_even_at_least_one(number * 3600.0);
        if (unit.startsWith(QLatin1Char('m')))
            return round_even_at_least_one(number * 60.0);
        return round_even_at_least_one(number);
    }
    // Each pattern takes its first match anywhere in the text; a number without a unit is ignored
    // here, so "1h 30" gives 3600.
    static const QRegularExpression hours(SL("(\\d+)\\s*h"));
    static const QRegularExpression minutes(SL("(\\d+)\\s*m"));
    static const QRegularExpression seconds(SL("(\\d+)\\s*s"));
    const auto hm = hours.match(text);
    const auto mm = minutes.match(text);
    const auto ssm = seconds.match(text);
    if (hm.hasMatch() || mm.hasMatch() || ssm.hasMatch()) {
        long long total = 0;
        if (hm.hasMatch())
            total += hm.captured(1).toLongLong() * 3600;
        if (mm.hasMatch())
            total += mm.captured(1).toLongLong() * 60;
        if (ssm.hasMatch())
            total += ssm.captured(1).toLongLong();
        return int(std::clamp<long long>(total, 1, 2147483647LL));
    }
    // The minus sign is kept so that "-5" stays negative and becomes 1, not 5. "about 15" gives
    // 15.
    static const QRegularExpression strip(SL("[^0-9.\\-]"));
    QString rest = text;
    rest.remove(strip);
    bool ok = false;
    const double v = rest.toDouble(&ok);
    return ok ? round_even_at_least_one(v) : 1;
}

// ---------------------------------------------------------------- row resizing

TableRowResizeFilter::TableRowResizeFilter(QTableWidget *table_, int default_height_)
    : QObject(table_->viewport()), table(table_), default_height(default_height_), start_h(default_height_)
{
    // A child of the viewport it watches: it goes with the viewport, so it
    // never outlives what it filters.
}

// Returns the row above the line near y, or -1. With unscrolled 36 px rows, y 37 lies in row 1 but
// within 3 px of its top, so the result is row 0.
int TableRowResizeFilter::_find_row_boundary(int y) const
{
    const int row = table->rowAt(y);
    if (row < 0)
        return -1;
    const QRect rect = table->visualRect(table->model()->index(row, 0));
    const int top = rect.y();
    const int below = rect.y() + rect.height();
    if (std::abs(y - below) <= GRAB_MARGIN)
        return row;
    if (row > 0 && std::abs(y - top) <= GRAB_MARGIN)
        return row - 1;
    return -1;
}

bool TableRowResizeFilter::eventFilter(QObject *, QEvent *event)
{
    // The type first: while the table is being destroyed its viewport still
    // sends events (hide, child removal), and none of those may touch it.
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
        break;
    default:
        return false;
    }
    if (!table)
        return false;
    auto *viewport = table->viewport();
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto *me = static_cast<QMouseEvent *>(event);
        const QPoint p = me->position().toPoint();
        if (resizing_row != -1) {
            const int dy = p.y() - start_y;
            // Measured from the press, not from the last move, so limiting the height adds up no
            // error: from 36, a drag of 30 px gives 66 and one of 150 px stops at 120.
            const int h = std::max(MIN_HEIGHT, std::min(MAX_HEIGHT, start_h + dy));
            if (all_rows) {
                for (int r = 0; r < table->rowCount(); ++r)
                    table->setRowHeight(r, h);
            } else {
                table->setRowHeight(resizing_row, h);
            }
            table->verticalScrollBar()->setSingleStep(h);
            return true;
        }
        const int b = _find_row_boundary(p.y());
        if (b >= 0)
            viewport->setCursor(Qt::SplitVCursor);
        else if (viewport->cursor().shape() == Qt::SplitVCursor)
            viewport->setCursor(Qt::ArrowCursor);
        return false;
    }
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::LeftButton)
            return false;
        const QPoint p = me->position().toPoint();
        const int b = _find_row_boundary(p.y());
        if (b < 0)
            return false;
        resizing_row = b;
        start_y = p.y();
        start_h = table->rowHeight(b);
        all_rows = me->modifiers().testFlag(Qt::ShiftModifier);
        return true;
    }
    // Qt sends this in place of the second press, so no drag starts and the release that follows
    // goes on to the table.
    case QEvent::MouseButtonDblClick: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::LeftButton)
            return false;
        const int b = _find_row_boundary(me->position().toPoint().y());
        if (b < 0)
            return false;
        if (me->modifiers().testFlag(Qt::ShiftModifier)) {
            for (int r = 0; r < table->rowCount(); ++r)
                table->setRowHeight(r, default_height);
        } else {
            table->setRowHeight(b, default_height);
        }
        table->verticalScrollBar()->setSingleStep(default_height);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::LeftButton || resizing_row == -1)
            return false;
        resizing_row = -1;
        viewport->setCursor(Qt::ArrowCursor);
        return true;
    }
    default:
        return false;
    }
}

} // namespace orlune
