#include "panels/common/pwm_chart.h"

#include "core/scramble.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QFont>
#include <QGraphicsLayout>
#include <QGraphicsSimpleTextItem>
#include <QLineSeries>
#include <QPen>
#include <QValueAxis>

#include <algorithm>

namespace orlune {

PwmWaveform pwm_waveform(double freq_hz, double duty_pct)
{
    PwmWaveform w;
    // The floor keeps the period finite; the clamp keeps both parts within it.
    w.freq_hz = (freq_hz < 0.001 || !(freq_hz == freq_hz)) ? 0.001 : freq_hz;
    w.duty_pct = std::max(0.0, std::min(100.0, duty_pct == duty_pct ? duty_pct : 0.0));
    w.period_ms = 1000.0 / w.freq_hz;
    w.on_ms = w.period_ms * w.duty_pct / 100.0;
    w.off_ms = w.period_ms - w.on_ms;
    w.periods = w.freq_hz >= 2.0 ? 2 : 1;
    const double T = w.period_ms;
    w.points.append({0.0, 0.0});
    for (int p = 0; p < w.periods; ++p) {
        const double t0 = p * T;
        w.points.append({t0, 0.0});
        w.points.append({t0, 1.0});
        w.points.append({t0 + w.on_ms, 1.0});
        w.points.append({t0 + w.on_ms, 0.0});
        w.points.append({t0 + T, 0.0});
        w.on_bands.append({t0, t0 + w.on_ms});
        w.off_bands.append({t0 + w.on_ms, t0 + T});
    }
    w.total_ms = w.periods * T;
    if (w.on_ms > 0.02 * w.total_ms)
        w.on_label = QPointF(w.on_ms / 2.0, 0.5);
    if (w.off_ms > 0.02 * w.total_ms)
        w.off_label = QPointF(w.on_ms + w.off_ms / 2.0, 0.5);
    w.arrow_from = {0.0, 1.2};
    w.arrow_to = {T, 1.2};
    w.period_label = {T / 2.0, 1.3};
    return w;
}

namespace {

const QColor BACKGROUND(0xf7, 0xf9, 0xfc);
const QColor ON_FILL(0x2e, 0x7d, 0x32);
const QColor OFF_FILL(0x9e, 0x9e, 0x9e);
const QColor LINE(0x1f, 0x5f, 0xbf);
const QColor ON_TEXT(0x1b, 0x5e, 0x20);
const QColor OFF_TEXT(0x55, 0x5f, 0x6b);
const QColor ARROW(0x6a, 0x1b, 0x9a);
const QColor TITLE(0x24, 0x2f, 0x3d);

QString ms_text(double ms)
{
    if (ms >= 100.0)
        return QString::number(ms, 'f', 1);
    if (ms >= 1.0)
        return QString::number(ms, 'f', 2);
    return QString::number(ms, 'f', 3);
}

QLineSeries *polyline(QChart *chart, const QVector<QPointF> &pts, const QPen &pen)
{
    auto *s = new QLineSeries(chart);
    s->append(QList<QPointF>(pts.begin(), pts.end()));
    s->setPen(pen);
    chart->addSeries(s);
    return s;
}

} // namespace

PWMDutyCycleChart::PWMDutyCycleChart(QWidget *parent, const QString &channel_name)
    : QChartView(parent), _channel_name(channel_name)
{
    setMinimumHeight(210);
    setRenderHint(QPainter::Antialiasing);
    _chart = new QChart;
    _chart->legend()->hide();
    _chart->setBackgroundBrush(BACKGROUND);
    _chart->setPlotAreaBackgroundBrush(BACKGROUND);
    _chart->setPlotAreaBackgroundVisible(true);
    // The chart is the whole widget: no frame, no inset; the plot area then
    // sits at its fractions of the widget itself. The view paints the
    // background (a chart with a plot area of its own choosing keeps its
    // background at the size it had then).
    setFrameShape(QFrame::NoFrame);
    _chart->setMargins(QMargins(0, 0, 0, 0));
    _chart->layout()->setContentsMargins(0, 0, 0, 0);
    _chart->setBackgroundVisible(false);
    setBackgroundBrush(BACKGROUND);
    setChart(_chart);
    _on_item = new QGraphicsSimpleTextItem(_chart);
    _off_item = new QGraphicsSimpleTextItem(_chart);
    _period_item = new QGraphicsSimpleTextItem(_chart);
    _title_item = new QGraphicsSimpleTextItem(_chart);
    QFont f = font();
    f.setPointSize(9);
    f.setBold(true);
    for (const auto &[item, colour] : {std::pair{_on_item, ON_TEXT}, std::pair{_off_item, OFF_TEXT}, std::pair{_period_item, ARROW}}) {
        item->setFont(f);
        item->setBrush(colour);
        item->setZValue(10);
    }
    QFont title_font = font();
    title_font.setPointSize(10);
    title_font.setBold(true);
    _title_item->setFont(title_font);
    _title_item->setBrush(TITLE);
    _title_item->setZValue(10);
    connect(_chart, &QChart::plotAreaChanged, this, [this] { place_labels(); });
    _draw();
    place_plot_area();
}

QRectF PWMDutyCycleChart::plot_area_for(const QSizeF &size)
{
    const double w = size.width();
    const double h = size.height();
    // Fractions measured from the bottom of the figure; Qt counts from the top.
    return QRectF(QPointF(0.08 * w, (1.0 - 0.83) * h), QPointF(0.97 * w, (1.0 - 0.14) * h));
}

QString PWMDutyCycleChart::title_text() const
{
    return SL("%1 - duty %2 % at %3 Hz")
        .arg(_channel_name, QString::number(_duty_pct, 'f', 1), QString::number(_freq_hz, 'g', 8));
}

QString PWMDutyCycleChart::on_label_text() const { return SL("ON %1 ms").arg(ms_text(_wave.on_ms)); }
QString PWMDutyCycleChart::off_label_text() const { return SL("OFF %1 ms").arg(ms_text(_wave.off_ms)); }
QString PWMDutyCycleChart::period_label_text() const
{
    return SL("T = %1 ms (%2 Hz)").arg(ms_text(_wave.period_ms), QString::number(_wave.freq_hz, 'g', 8));
}

void PWMDutyCycleChart::update_waveform(double freq_hz, double duty_pct)
{
    _wave = pwm_waveform(freq_hz, duty_pct);
    _freq_hz = _wave.freq_hz;
    _duty_pct = _wave.duty_pct;
    _draw();
}

void PWMDutyCycleChart::_draw()
{
    _wave = pwm_waveform(_freq_hz, _duty_pct);
    _chart->removeAllSeries();
    for (QAbstractAxis *a : _chart->axes()) {
        _chart->removeAxis(a);
        delete a;
    }

    auto band = [this](double from, double to, const QColor &colour, double opacity) {
        auto *upper = new QLineSeries(_chart);
        upper->append(from, 1.0);
        upper->append(to, 1.0);
        auto *lower = new QLineSeries(_chart);
        lower->append(from, 0.0);
        lower->append(to, 0.0);
        auto *area = new QAreaSeries(upper, lower);
        QColor c = colour;
        c.setAlphaF(opacity);
        area->setBrush(c);
        area->setPen(Qt::NoPen);
        _chart->addSeries(area);
    };
    for (const auto &[a, b] : _wave.on_bands)
        band(a, b, ON_FILL, 0.18);
    for (const auto &[a, b] : _wave.off_bands)
        band(a, b, OFF_FILL, 0.13);

    QPen wave_pen(LINE, 2.2);
    wave_pen.setCapStyle(Qt::FlatCap);
    polyline(_chart, _wave.points, wave_pen);

    // Dimension arrow over the first period, heads at both ends.
    const double T = _wave.period_ms;
    const double head = T * 0.025;
    QPen arrow_pen(ARROW, 1.3);
    polyline(_chart, {_wave.arrow_from, _wave.arrow_to}, arrow_pen);
    polyline(_chart, {{head, 1.26}, {0.0, 1.2}, {head, 1.14}}, arrow_pen);
    polyline(_chart, {{T - head, 1.26}, {T, 1.2}, {T - head, 1.14}}, arrow_pen);

    QFont tick_font = font();
    tick_font.setPointSize(9);
    auto *x = new QValueAxis;
    x->setRange(0.0, _wave.total_ms);
    x->setTitleText(SL("Time (ms)"));
    x->setTitleFont(tick_font);
    x->setLabelsFont(tick_font);
    x->setLabelFormat(SL("%.4g"));
    QColor grid_colour(0x90, 0x9a, 0xa6);
    grid_colour.setAlphaF(0.5);
    QPen grid(grid_colour);
    grid.setStyle(Qt::DotLine);
    grid.setWidthF(0.5);
    x->setGridLinePen(grid);
    auto *y = new QCategoryAxis;
    y->setRange(-0.22, 1.6);
    y->append(SL("LOW"), 0.0);
    y->append(SL("HIGH"), 1.0);
    y->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    y->setLabelsFont(tick_font);
    y->setGridLineVisible(false);
    _chart->addAxis(x, Qt::AlignBottom);
    _chart->addAxis(y, Qt::AlignLeft);
    for (QAbstractSeries *s : _chart->series()) {
        s->attachAxis(x);
        s->attachAxis(y);
    }

    _title_item->setText(title_text());
    _on_item->setText(on_label_text());
    _off_item->setText(off_label_text());
    _period_item->setText(period_label_text());
    _on_item->setVisible(_wave.on_label.has_value());
    _off_item->setVisible(_wave.off_label.has_value());
    // The new axes are laid out around the plot area.
    _chart->layout()->invalidate();
    place_labels();
    viewport()->update();
}

void PWMDutyCycleChart::place_labels()
{
    auto centre = [this](QGraphicsSimpleTextItem *item, const QPointF &at, bool bottom_aligned) {
        const QPointF p = _chart->mapToPosition(at);
        const QRectF r = item->boundingRect();
        item->setPos(p.x() - r.width() / 2.0, bottom_aligned ? p.y() - r.height() : p.y() - r.height() / 2.0);
    };
    if (_wave.on_label)
        centre(_on_item, *_wave.on_label, false);
    if (_wave.off_label)
        centre(_off_item, *_wave.off_label, false);
    centre(_period_item, _wave.period_label, true);
    // The title stands centred over the plot area, 6 points above it.
    const QRectF plot = _chart->plotArea();
    const QRectF r = _title_item->boundingRect();
    const double gap = 6.0 * logicalDpiY() / 72.0;
    _title_item->setPos(plot.center().x() - r.width() / 2.0, plot.top() - gap - r.height());
}

void PWMDutyCycleChart::place_plot_area()
{
    const QSizeF size = _chart->size();
    if (!size.isEmpty()) {
        _chart->setPlotArea(plot_area_for(size));
        // A plot area set by hand is not laid out again when only the chart
        // around it changes (a resize that keeps the rectangle's fractions,
        // axes made anew while hidden): the axes, their labels and the time
        // caption would stay where an earlier size put them, over the plot
        // or outside the chart.
        _chart->layout()->invalidate();
    }
    place_labels();
}

void PWMDutyCycleChart::resizeEvent(QResizeEvent *event)
{
    QChartView::resizeEvent(event);
    place_plot_area();
}

} // namespace orlune
