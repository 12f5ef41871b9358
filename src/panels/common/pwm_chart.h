#pragma once
// Preview of one high-speed output's pulse train: one or two periods of the
// rectangular wave with the on and off parts shaded, the on time, the off
// time and the period written into the picture, a dimension arrow over the
// first period and a title with the channel, the duty cycle and the
// frequency. It only draws; the geometry is the pure function pwm_waveform.

#include <QChartView>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QVector>

#include <optional>

class QChart;
class QGraphicsSimpleTextItem;

namespace orlune {

// Everything the chart draws, in milliseconds (x) and signal level (y).
struct PwmWaveform {
    double freq_hz = 1.0;   // after the floor of 0.001 Hz
    double duty_pct = 50.0; // after clamping to 0-100
    double period_ms = 0.0;
    double on_ms = 0.0;
    double off_ms = 0.0;
    int periods = 1;        // two from 2.0 Hz on
    double total_ms = 0.0;
    QVector<QPointF> points;                 // the wave, starting low at 0
    QVector<QPair<double, double>> on_bands; // [from, to] per period
    QVector<QPair<double, double>> off_bands;
    std::optional<QPointF> on_label;         // only when the on part is wide enough
    std::optional<QPointF> off_label;
    QPointF arrow_from, arrow_to, period_label;
};

PwmWaveform pwm_waveform(double freq_hz, double duty_pct);

class PWMDutyCycleChart : public QChartView {
    Q_OBJECT
public:
    explicit PWMDutyCycleChart(QWidget *parent = nullptr, const QString &channel_name = QStringLiteral("Y7"));

    void update_waveform(double freq_hz, double duty_pct);

    double freq_hz() const { return _freq_hz; }
    double duty_pct() const { return _duty_pct; }
    const PwmWaveform &waveform() const { return _wave; }
    QString title_text() const;
    QString on_label_text() const;
    QString off_label_text() const;
    QString period_label_text() const;

    // The picture's own size: 8 x 2.5 inches at 110 dots per inch.
    QSize sizeHint() const override { return {880, 275}; }
    // Where the plot area lies in a chart of `size`: its edges at fixed
    // fractions of the width (0.08 and 0.97 from the left) and of the height
    // (0.14 and 0.83 from the bottom), whatever the size.
    static QRectF plot_area_for(const QSizeF &size);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _draw();
    void place_plot_area();
    void place_labels();

    QString _channel_name;
    double _freq_hz = 1.0;
    double _duty_pct = 50.0;
    PwmWaveform _wave;
    QChart *_chart = nullptr;
    QGraphicsSimpleTextItem *_on_item = nullptr;
    QGraphicsSimpleTextItem *_off_item = nullptr;
    QGraphicsSimpleTextItem *_period_item = nullptr;
    QGraphicsSimpleTextItem *_title_item = nullptr;
};

} // namespace orlune
