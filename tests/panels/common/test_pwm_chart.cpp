// The PWM preview's geometry (a pure function) and the chart that draws it.

#include "panels/common/pwm_chart.h"
#include "panels/common/high_speed_output_dialogs.h"

#include <QAbstractAxis>
#include <QChart>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QtTest>

#include <cmath>

using namespace orlune;

namespace {

// A host that answers every read with one setting.
class FixedHost : public HsoDialogHost {
public:
    // Calls done before it returns, so whoever asked has the answer without a turn of the event
    // loop. The channel, the flag and the context object are ignored: the first read and later
    // ones give the same setting.
    void read_hso_config(const QString &, bool, QObject *, Done done) override
    {
        HsoAccess a;
        a.result.config.mode = 1;
        a.result.config.freq_hz = 1000;
        a.result.config.duty_raw = 500;
        done(a);
    }
    // Answers with a default HsoAccess and stores nothing, so a read after a write still gives the
    // fixed setting.
    void write_hso_config(const QString &, qint64, qint64, qint64, QObject *, Done done) override { done({}); }
};

// The x axis's caption as the chart's scene holds it.
QGraphicsTextItem *time_caption(PWMDutyCycleChart &chart)
{
    // The axis offers its title as a string but not the item that draws it, so the item is looked
    // up by its text. The literal must match the chart's axis title exactly, or the search finds
    // nothing.
    for (QGraphicsItem *item : chart.scene()->items()) {
        auto *text = dynamic_cast<QGraphicsTextItem *>(item);
        if (text && text->isVisible() && text->toPlainText() == QStringLiteral("Time (ms)"))
            return text;
    }
    // Null while no visible caption exists; the caller has to check for it.
    return nullptr;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named with _data fills the rows for its
// namesake. The first two tests call the pure function alone; the others need a widget.
class TestPwmChart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void the_worked_example_over_two_periods()
    {
        // 50 Hz gives a period of 1000 / 50 = 20 ms; 25 % of it is 5 ms on, which leaves 15 ms
        // off, and two periods span 40 ms.
        const PwmWaveform w = pwm_waveform(50.0, 25.0);
        QCOMPARE(w.period_ms, 20.0);
        QCOMPARE(w.on_ms, 5.0);
        QCOMPARE(w.off_ms, 15.0);
        QCOMPARE(w.periods, 2);
        QCOMPARE(w.total_ms, 40.0);
        QList<double> xs, ys;
        for (const QPointF &p : w.points) {
            xs.append(p.x());
            ys.append(p.y());
        }
        // One starting point, then five for each period: low and high at its start, high and low
        // at the end of the on time, low at its end. Two points with the same x make a vertical
        // edge, so the steps are not drawn as slopes.
        QCOMPARE(xs, (QList<double>{0, 0, 0, 5, 5, 20, 20, 20, 25, 25, 40}));
        QCOMPARE(ys, (QList<double>{0, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0}));
        // The bands of both kinds meet without a gap or overlap: 0 to 5, 5 to 20, 20 to 25, 25 to
        // 40.
        QCOMPARE(w.on_bands, (QVector<QPair<double, double>>{{0, 5}, {20, 25}}));
        QCOMPARE(w.off_bands, (QVector<QPair<double, double>>{{5, 20}, {25, 40}}));
        // Labels belong to the first period only, at the middle of its bands: 5 / 2 = 2.5 and (5 +
        // 20) / 2 = 12.5, at half the signal's height.
        QCOMPARE(w.on_label, std::optional<QPointF>(QPointF(2.5, 0.5)));
        QCOMPARE(w.off_label, std::optional<QPointF>(QPointF(12.5, 0.5)));
        // The signal's high level is 1, so the arrow at 1.2 and its label at 1.3 stay clear of the
        // trace.
        QCOMPARE(w.arrow_from, QPointF(0, 1.2));
        QCOMPARE(w.arrow_to, QPointF(20, 1.2));
        QCOMPARE(w.period_label, QPointF(10, 1.3));
    }

    void limits_periods_and_labels_data()
    {
        QTest::addColumn<double>("freq");
        QTest::addColumn<double>("duty");
        QTest::addColumn<double>("freq_used");
        QTest::addColumn<double>("duty_used");
        QTest::addColumn<int>("periods");
        QTest::addColumn<bool>("on_label");
        QTest::addColumn<bool>("off_label");
        QTest::newRow("0 Hz floors to 0.001") << 0.0 << 50.0 << 0.001 << 50.0 << 1 << true << true;
        QTest::newRow("negative floors") << -5.0 << 50.0 << 0.001 << 50.0 << 1 << true << true;
        // A NaN compares as neither below nor above the floor, so a plain less-than check would
        // let it through into the period.
        QTest::newRow("NaN floors") << qQNaN() << 50.0 << 0.001 << 50.0 << 1 << true << true;
        QTest::newRow("2.0 Hz: two periods") << 2.0 << 50.0 << 2.0 << 50.0 << 2 << true << true;
        QTest::newRow("1.999 Hz: one period") << 1.999 << 50.0 << 1.999 << 50.0 << 1 << true << true;
        // With the duty held at 0 the on time has no width, so there is no band to label; the next
        // row is the mirror case.
        QTest::newRow("duty below 0") << 100.0 << -3.0 << 100.0 << 0.0 << 2 << false << true;
        QTest::newRow("duty above 100") << 100.0 << 150.0 << 100.0 << 100.0 << 2 << true << false;
        // These rows put the limit at 2 % of the whole drawn span, which itself gets no label. At
        // 100 Hz the span is 20 ms: 4 % is 0.4 ms on, exactly 2 %, while 4.1 % is 0.41 ms, just
        // over. With one period drawn the same limit falls at a duty of 2 %.
        QTest::newRow("two periods: 4 % has no on label") << 100.0 << 4.0 << 100.0 << 4.0 << 2 << false << true;
        QTest::newRow("two periods: 4.1 % has one") << 100.0 << 4.1 << 100.0 << 4.1 << 2 << true << true;
        QTest::newRow("one period: 2 % has none") << 1.0 << 2.0 << 1.0 << 2.0 << 1 << false << true;
        QTest::newRow("one period: 98 % has no off label") << 1.0 << 98.0 << 1.0 << 98.0 << 1 << true << false;
    }

    void limits_periods_and_labels()
    {
        QFETCH(double, freq);
        QFETCH(double, duty);
        QFETCH(double, freq_used);
        QFETCH(double, duty_used);
        QFETCH(int, periods);
        QFETCH(bool, on_label);
        QFETCH(bool, off_label);
        const PwmWaveform w = pwm_waveform(freq, duty);
        QCOMPARE(w.freq_hz, freq_used);
        QCOMPARE(w.duty_pct, duty_used);
        QCOMPARE(w.periods, periods);
        // 6 or 11 points, also at 0 % and 100 %, where the phase without width keeps its points.
        QCOMPARE(w.points.size(), 1 + 5 * periods);
        QCOMPARE(w.total_ms, periods * 1000.0 / freq_used);
        QCOMPARE(w.on_label.has_value(), on_label);
        QCOMPARE(w.off_label.has_value(), off_label);
        // An unlimited duty would break this: 150 % of a 10 ms period would leave -5 ms off.
        QVERIFY(w.on_ms >= 0.0 && w.off_ms >= 0.0);
        // The arrow always spans the first period.
        QCOMPARE(w.arrow_to.x(), w.period_ms);
    }

    void the_chart_starts_at_1_hz_50_percent_and_follows_updates()
    {
        PWMDutyCycleChart chart(nullptr, QStringLiteral("Y6"));
        QVERIFY(!chart.parent());
        QCOMPARE(chart.waveform().total_ms, 1000.0);
        QCOMPARE(chart.waveform().on_label, std::optional<QPointF>(QPointF(250, 0.5)));
        QVERIFY(chart.title_text().startsWith(QStringLiteral("Y6")));
        // Both values are out of range: 0 Hz becomes 0.001 Hz, whose single period lasts 1000 /
        // 0.001 = 1,000,000 ms, and 120 % becomes 100 %. The getters return the limited values,
        // not those passed in.
        chart.update_waveform(0.0, 120.0);
        QCOMPARE(chart.freq_hz(), 0.001);
        QCOMPARE(chart.duty_pct(), 100.0);
        QCOMPARE(chart.waveform().total_ms, 1.0e6);
        chart.update_waveform(50.0, 25.0);
        QVERIFY2(chart.title_text().contains(QStringLiteral("25.0 %")) && chart.title_text().contains(QStringLiteral("50 Hz")),
                 qPrintable(chart.title_text()));
        QCOMPARE(chart.on_label_text(), QStringLiteral("ON 5.00 ms"));
        QCOMPARE(chart.off_label_text(), QStringLiteral("OFF 15.00 ms"));
        QCOMPARE(chart.minimumHeight(), 210);
    }

    // The plot area stands at its fractions of the widget, at the preferred
    // size and after every resize: left 0.08 and right 0.97 of the width,
    // bottom 0.14 and top 0.83 of the height counted from the bottom.
    void the_plot_area_keeps_its_fractions_of_the_widget_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("preferred 880 x 275") << QSize(880, 275);
        QTest::newRow("the dialog's 680 x 300") << QSize(680, 300);
        QTest::newRow("minimum height") << QSize(600, 210);
        QTest::newRow("large") << QSize(1400, 520);
    }
    void the_plot_area_keeps_its_fractions_of_the_widget()
    {
        QFETCH(QSize, size);
        PWMDutyCycleChart chart(nullptr, QStringLiteral("Y7"));
        QCOMPARE(chart.sizeHint(), QSize(880, 275));
        // Shown at the preferred size first, so that the other rows go through a real resize of a
        // visible widget.
        chart.resize(880, 275);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        chart.resize(size);
        const double w = size.width(), h = size.height();
        // Qt counts y downwards, so the top edge is 1 - 0.83 = 0.17 and the bottom edge 1 - 0.14 =
        // 0.86 of the height. For 880 x 275 that is x from 70.4 to 853.6 and y from 46.75 to
        // 236.5.
        const QRectF expected(QPointF(0.08 * w, 0.17 * h), QPointF(0.97 * w, 0.86 * h));
        auto near = [](const QRectF &a, const QRectF &b) {
            return std::abs(a.left() - b.left()) < 1.0 && std::abs(a.right() - b.right()) < 1.0
                   && std::abs(a.top() - b.top()) < 1.0 && std::abs(a.bottom() - b.bottom()) < 1.0;
        };
        // Waited for first: until the chart has the widget's new size, its plot area says nothing
        // about that size.
        QTRY_VERIFY2_WITH_TIMEOUT(chart.chart()->size() == QSizeF(size), "the chart fills the widget", 5000);
        QTRY_VERIFY_WITH_TIMEOUT(near(chart.chart()->plotArea(), expected), 5000);
        QCOMPARE(PWMDutyCycleChart::plot_area_for(QSizeF(size)), expected);
        // A redraw keeps it there.
        chart.update_waveform(50.0, 25.0);
        // Checked without waiting, so a redraw may not move the plot area even until the next
        // layout.
        QVERIFY(near(chart.chart()->plotArea(), expected));
    }

    void the_grid_is_vertical_dotted_and_half_transparent()
    {
        PWMDutyCycleChart chart;
        const QList<QAbstractAxis *> x = chart.chart()->axes(Qt::Horizontal);
        const QList<QAbstractAxis *> y = chart.chart()->axes(Qt::Vertical);
        // A failed QCOMPARE leaves the test, so first() below is not reached with an empty list.
        QCOMPARE(x.size(), 1);
        QCOMPARE(y.size(), 1);
        QVERIFY(x.first()->isGridLineVisible());
        QVERIFY(!y.first()->isGridLineVisible());
        const QPen grid = x.first()->gridLinePen();
        QCOMPARE(grid.style(), Qt::DotLine);
        QCOMPARE(grid.widthF(), 0.5);
        // A colour stores its alpha as an integer, so one half is not held exactly; 128 of 255,
        // for example, reads back as 0.502.
        QVERIFY(std::abs(grid.color().alphaF() - 0.5) < 0.01);
    }

    // At the dialog's opening size, with a status line long enough to wrap
    // to two lines (or three), the time axis keeps its caption inside the
    // chart, below the plot and its tick labels; also where the dialog read
    // its values before it was first shown.
    void the_time_caption_stays_inside_the_chart_in_the_dialog_data()
    {
        // Counts copies of the sentence, not lines: four copies make the row of three lines.
        QTest::addColumn<int>("repeat");
        QTest::addColumn<bool>("read_first");
        QTest::newRow("no message") << 0 << false;
        QTest::newRow("two lines") << 2 << false;
        QTest::newRow("three lines") << 4 << false;
        QTest::newRow("read before shown, two lines") << 2 << true;
    }
    void the_time_caption_stays_inside_the_chart_in_the_dialog()
    {
        QFETCH(int, repeat);
        QFETCH(bool, read_first);
        // Declared before the dialog, so it is destroyed after it and the dialog's pointer to it
        // stays valid.
        FixedHost host;
        HsoDialogSetup setup;
        setup.channel_name = QStringLiteral("Y5");
        setup.window_title = setup.header = QStringLiteral("Y5 high-speed output");
        HsoConfigDialog dlg(nullptr, &host, setup);
        if (read_first)
            dlg._read_once();
        // As its panel opens it: shown, then read.
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        if (!read_first)
            dlg._read_once();
        QCOMPARE(dlg.size(), QSize(760, 680));
        const QString sentence = QStringLiteral("Reading the duty cycle of Y5 (register HR 40531) failed: exception 4 "
                                                "(the module could not carry out the request). ");
        if (repeat > 0) {
            dlg._show_status(sentence.repeated(repeat), false);
            // The label has to take its wrapped height before the caption is measured, or the
            // check could pass on the layout without the message.
            QTRY_VERIFY_WITH_TIMEOUT(dlg._status_lbl->height() >= 2 * dlg._status_lbl->fontMetrics().height(), 5000);
        }
        PWMDutyCycleChart &chart = *dlg.chart;
        // Looked up anew at each try, since the layout may still be changing. A missing caption
        // gives an empty rectangle, which placed() counts as not yet there.
        const auto caption_box = [&] {
            QGraphicsTextItem *caption = time_caption(chart);
            return caption ? caption->sceneBoundingRect() : QRectF();
        };
        const auto placed = [&] {
            const QRectF box = caption_box();
            const QRectF inside(QPointF(0, 0), chart.chart()->size());
            // The chart must match the viewport as well: a caption inside a chart larger than its
            // view could still be cut off on screen.
            return chart.chart()->size() == QSizeF(chart.viewport()->size()) && !box.isEmpty() &&
                   inside.contains(box) && box.top() > chart.chart()->plotArea().bottom();
        };
        // The message is built after the wait, so its numbers show the last layout; four zeros for
        // the caption mean that none was found.
        QTRY_VERIFY2_WITH_TIMEOUT(placed(), qPrintable(QStringLiteral("the caption at %1,%2 %3x%4 in a chart of "
                                                                      "%5x%6 whose plot ends at %7")
                                                           .arg(caption_box().x())
                                                           .arg(caption_box().y())
                                                           .arg(caption_box().width())
                                                           .arg(caption_box().height())
                                                           .arg(chart.chart()->size().width())
                                                           .arg(chart.chart()->size().height())
                                                           .arg(chart.chart()->plotArea().bottom())),
                                  5000);
    }
};

// Creates the application object the widgets need. The class is declared in a .cpp file, so its
// generated meta-object code has to be included below.
QTEST_MAIN(TestPwmChart)
#include "test_pwm_chart.moc"
