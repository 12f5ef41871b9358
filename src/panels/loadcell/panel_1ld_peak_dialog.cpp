#include "panels/loadcell/panel_1ld_peak_dialog.h"
#include "panels/common/panel_helpers.h"

#include "base/constants.h"
#include "core/float_text.h"
#include "core/message_box.h"
#include "core/scramble.h"
#include "panels/common/digital_input_dialogs.h"
#include "panels/common/panel_cm_multifuction.h"
#include "panels/common/read_fields.h"
#include "panels/common/settings_access.h"
#include "panels/loadcell/panel_1ld_dialog_shell.h"

#include <QChart>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScatterSeries>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace orlune {

using namespace ld1;
using namespace ld1_dialogs;

std::array<QPointF, 4> peak_profile_points(const PeakEntry &e, double threshold)
{
    const double peak = static_cast<double>(e.peak_value);
    const double t_peak = static_cast<double>(e.peak_time_ms);
    const double t_above = static_cast<double>(e.time_above_threshold_ms);
    const double denom = std::max(std::fabs(peak - threshold), 1.0);
    const double frac = std::clamp((peak - e.decay_value) / denom, 0.0, 1.0);
    const double t_decay = t_peak + (t_above - t_peak) * frac;
    return {QPointF(0.0, threshold), QPointF(t_peak, peak), QPointF(t_decay, e.decay_value), QPointF(t_above, threshold)};
}

const QList<PeakProfileChart::Stage> &PeakProfileChart::_STAGES()
{
    static const QList<Stage> stages{
        {SL("Start (threshold)"), SL("o"), ld1_dialogs::success_colour()},
        {SL("Peak"), SL("^"), SL("#1f6feb")},
        {SL("Decay"), SL("s"), SL("#e67e22")},
        {SL("End (threshold)"), SL("v"), ld1_dialogs::failure_colour()},
    };
    return stages;
}

namespace {

// Marker image of a stage whose shape the chart has no built-in form for.
QImage triangle_image(bool down, const QColor &fill, int size)
{
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const double m = 1.5, s = size - 1.5;
    if (down) {
        path.moveTo(m, m);
        path.lineTo(s, m);
        path.lineTo(size / 2.0, s);
    } else {
        path.moveTo(size / 2.0, m);
        path.lineTo(s, s);
        path.lineTo(m, s);
    }
    path.closeSubpath();
    p.setPen(QPen(QColor(SL("#333333")), 1.0));
    p.setBrush(fill);
    p.drawPath(path);
    return img;
}

} // namespace

PeakProfileChart::PeakProfileChart(QWidget *parent) : QChartView(new QChart, parent)
{
    setRenderHint(QPainter::Antialiasing);
    setMinimumHeight(400);
    _draw_chart();
}

void PeakProfileChart::set_data(const std::optional<PeakEntry> &entry, double threshold)
{
    _entry = entry;
    _threshold = threshold;
    _draw_chart();
}

void PeakProfileChart::_draw_chart()
{
    QChart *c = chart();
    c->removeAllSeries();
    for (QAbstractAxis *a : c->axes())
        c->removeAxis(a), delete a;
    c->setBackgroundRoundness(0);
    c->setTitle(QString());
    auto *x = new QValueAxis;
    auto *y = new QValueAxis;
    x->setTitleText(SL("Time since rising above the threshold (ms)"));
    y->setTitleText(SL("Force (module units)"));
    QFont caption(base_font_family(), 9);
    x->setTitleFont(caption);
    y->setTitleFont(caption);
    QFont ticks(base_font_family(), 8);
    x->setLabelsFont(ticks);
    y->setLabelsFont(ticks);
    c->addAxis(x, Qt::AlignBottom);
    c->addAxis(y, Qt::AlignLeft);
    if (!_entry) {
        c->setTitle(SL("No peak captured yet"));
        c->setTitleFont(QFont(base_font_family(), 13));
        c->setTitleBrush(QColor(SL("#7f8c8d")));
        x->setLabelsVisible(false);
        y->setLabelsVisible(false);
        x->setGridLineVisible(false);
        y->setGridLineVisible(false);
        x->setTickCount(2);
        y->setTickCount(2);
        c->legend()->hide();
        return;
    }
    const auto pts = peak_profile_points(*_entry, _threshold);
    double x_min = 0, x_max = 0, y_min = _threshold, y_max = _threshold;
    for (const QPointF &p : pts) {
        x_min = std::min(x_min, p.x());
        x_max = std::max(x_max, p.x());
        y_min = std::min(y_min, p.y());
        y_max = std::max(y_max, p.y());
    }
    if (x_max - x_min < 1.0)
        x_max = x_min + 1.0;
    const double span = std::max(y_max - y_min, 1.0);
    // A little room on both sides, so the first and last markers show whole.
    const double x_pad = 0.03 * (x_max - x_min);
    x_min -= x_pad;
    x_max += x_pad;
    x->setRange(x_min, x_max);
    y->setRange(y_min - 0.12 * span, y_max + 0.12 * span);
    QPen grid(QColor(0, 0, 0, 140), 0.5, Qt::DotLine);
    x->setGridLinePen(grid);
    y->setGridLinePen(grid);

    auto *threshold_line = new QLineSeries;
    threshold_line->setName(SL("Threshold %1").arg(QString::number(_threshold, 'g', 10)));
    QColor fail(ld1_dialogs::failure_colour());
    fail.setAlphaF(0.65);
    threshold_line->setPen(QPen(fail, 1.6, Qt::DashLine));
    threshold_line->append(x_min, _threshold);
    threshold_line->append(x_max, _threshold);
    c->addSeries(threshold_line);

    auto *profile = new QLineSeries;
    QPen profile_pen(QColor(SL("#34495e")), 3.0);
    profile_pen.setCapStyle(Qt::RoundCap);
    profile->setPen(profile_pen);
    for (const QPointF &p : pts)
        profile->append(p);
    c->addSeries(profile);

    const auto &stages = _STAGES();
    // Series drawn with an image; their legend entries get the plain colour,
    // since a corner of the image would show there as white.
    QList<QPair<QScatterSeries *, QColor>> image_markers;
    for (int i = 0; i < stages.size(); ++i) {
        auto *m = new QScatterSeries;
        m->setName(stages[i].label);
        m->setMarkerSize(16);
        const QColor fill(stages[i].colour);
        if (stages[i].marker == SL("o")) {
            m->setMarkerShape(QScatterSeries::MarkerShapeCircle);
            m->setBrush(fill);
            m->setPen(QPen(QColor(SL("#333333")), 1.2));
        } else if (stages[i].marker == SL("s")) {
            m->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
            m->setBrush(fill);
            m->setPen(QPen(QColor(SL("#333333")), 1.2));
        } else {
            m->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
            m->setBrush(triangle_image(stages[i].marker == SL("v"), fill, 16));
            m->setPen(QColor(Qt::transparent));
            image_markers.append({m, fill});
        }
        m->append(pts[i]);
        c->addSeries(m);
    }
    for (QAbstractSeries *s : c->series()) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
    c->legend()->show();
    c->legend()->setAlignment(Qt::AlignTop);
    c->legend()->setFont(QFont(base_font_family(), 8));
    // The profile line itself needs no legend entry.
    for (QLegendMarker *lm : c->legend()->markers(profile))
        lm->setVisible(false);
    for (const auto &[series, fill] : std::as_const(image_markers))
        for (QLegendMarker *lm : c->legend()->markers(series))
            lm->setBrush(fill);
}

// ================================================================ peak graph

PeakGraphDialog1ld::PeakGraphDialog1ld(Ch1ldPanel *panel_) : QDialog(panel_), panel(panel_)
{
    setWindowTitle(SL("Load cell peak graph"));
    setModal(false);
    resize(900, 600);
    setStyleSheet(SL("QDialog { background-color: %1; color: %2; }").arg(theme().BG_COLOR, theme().TEXT_COLOR));
    _build_ui();
    refresh_from_panel();
    // The panel's attachment ends with a reset under way: its outcome can
    // no longer come here, and whether it went in is unknown.
    // Told once the window is back in its event loop: the attachment may
    // end as the panel itself goes, and the dialog with it.
    connect(panel, &HostPanel::attachment_closed, this, [this] {
        if (!_resetting)
            return;
        QTimer::singleShot(0, this, [this, serial = _reset_serial] {
            if (!_resetting || serial != _reset_serial)
                return;
            ++_reset_serial;
            _reset_ends();
            message_box::warning(this, reset_failed_title(), cm::write_outcome_unknown_text());
            Q_EMIT reset_done(false);
        });
    });
}

void PeakGraphDialog1ld::_build_ui()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 10);
    layout->setSpacing(6);
    chart = new PeakProfileChart(this);
    chart->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(chart, 1);
    table = new QTableWidget(0, 6, this);
    table->setHorizontalHeaderLabels({SL("Peak"), SL("Peak value"), SL("Decay value"), SL("Peak time (ms)"),
                                      SL("Above threshold (ms)"), SL("Production count")});
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->setVisible(false);
    // 150 px: the header names the time above threshold in few words.
    table->setColumnWidth(4, 150);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setMaximumHeight(64);
    table->setAlternatingRowColors(true);
    layout->addWidget(table);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    clear_btn = new QPushButton(SL("Clear"), this);
    clear_btn->setFixedWidth(100);
    reset_peak_btn = new QPushButton(SL("Reset peak (coil %1)").arg(coil_ref(PEAK_RESET_COIL_ADDR)), this);
    reset_peak_btn->setFixedWidth(200);
    reset_count_btn = new QPushButton(SL("Reset production count (coil %1)").arg(coil_ref(PROD_COUNT_RESET_COIL_ADDR)), this);
    reset_count_btn->setFixedWidth(220);
    row->addWidget(clear_btn);
    row->addWidget(reset_peak_btn);
    row->addWidget(reset_count_btn);
    row->addStretch(1);
    auto *caption = new QLabel(SL("Peak captured (DI %1)").arg(di_ref(DI_PEAK_CAPTURED_ADDR)), this);
    caption->setFont(QFont(base_font_family(), 9, QFont::Bold));
    caption->setStyleSheet(SL("QLabel { color: %1; }").arg(theme().TEXT_COLOR));
    row->addWidget(caption);
    _peak_captured_indicator = new QLabel(this);
    _peak_captured_indicator->setAlignment(Qt::AlignCenter);
    _peak_captured_indicator->setFont(QFont(base_font_family(), 9, QFont::Bold));
    _peak_captured_indicator->setFixedWidth(60);
    row->addWidget(_peak_captured_indicator);
    layout->addLayout(row);
    // Not known until the module's flag is read.
    show_peak_captured_unknown();
    connect(clear_btn, &QPushButton::clicked, this, &PeakGraphDialog1ld::_clear);
    connect(reset_peak_btn, &QPushButton::clicked, this, &PeakGraphDialog1ld::_reset_peak_clicked);
    connect(reset_count_btn, &QPushButton::clicked, this, &PeakGraphDialog1ld::_reset_production_count_clicked);
}

void PeakGraphDialog1ld::refresh_from_panel()
{
    chart->set_data(panel->_current_peak_entry, static_cast<double>(panel->peak_config.threshold));
    _refresh_table(panel->_current_peak_entry);
}

void PeakGraphDialog1ld::_refresh_table(const std::optional<PeakEntry> &entry)
{
    if (!entry) {
        table->setRowCount(0);
        return;
    }
    table->setRowCount(1);
    const QStringList cells{SL("Last"),
                            QString::number(entry->peak_value),
                            format_fixed_decimals(entry->decay_value, 1),
                            QString::number(entry->peak_time_ms),
                            QString::number(entry->time_above_threshold_ms),
                            QString::number(entry->production_count)};
    for (int col = 0; col < cells.size(); ++col) {
        auto *item = new QTableWidgetItem(cells[col]);
        item->setTextAlignment(Qt::AlignCenter);
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        table->setItem(0, col, item);
    }
}

void PeakGraphDialog1ld::update_peak_captured(bool captured)
{
    _peak_captured_indicator->setText(captured ? SL("YES") : SL("NO"));
    _peak_captured_indicator->setStyleSheet(
        captured ? SL("QLabel { background-color: %1; color: white; border-radius: 4px; }").arg(theme().ONLINE_COLOR)
                 : SL("QLabel { background-color: %1; color: %2; border: 1px solid #c9d1da; border-radius: 4px; }")
                       .arg(theme().PANEL_COLOR, theme().TEXT_COLOR));
}

void PeakGraphDialog1ld::_clear()
{
    panel->_current_peak_entry.reset();
    panel->_last_production_count.reset();
    refresh_from_panel();
}

void PeakGraphDialog1ld::show_peak_captured_unknown()
{
    _peak_captured_indicator->setText(SL("--"));
    _peak_captured_indicator->setStyleSheet(dic::offline_indicator_style());
}

QString PeakGraphDialog1ld::reset_failed_title() { return SL("Reset failed"); }

QString PeakGraphDialog1ld::resetting_text() { return SL("Resetting..."); }

void PeakGraphDialog1ld::_reset_ends()
{
    if (!_resetting)
        return;
    _resetting->setText(_resetting_caption);
    _resetting = nullptr;
    reset_peak_btn->setEnabled(true);
    reset_count_btn->setEnabled(true);
}

void PeakGraphDialog1ld::_reset(QPushButton *pressed, const ResetSend &send)
{
    if (_resetting)
        return;
    // Nothing goes out over a link lost by the module's last answer.
    if (panel->link_refuses_requests()) {
        message_box::warning(this, SL("Reset not sent"), panel->refusal_words(this).text);
        return;
    }
    _resetting = pressed;
    _resetting_caption = pressed->text();
    pressed->setText(resetting_text());
    reset_peak_btn->setEnabled(false);
    reset_count_btn->setEnabled(false);
    const quint64 serial = ++_reset_serial;
    QString error;
    const bool sent = send(
        this,
        [this, serial](const SettingsStep &step) {
            if (serial != _reset_serial)
                return;
            _reset_ends();
            // Nothing of it went out (held back at the loss, no link): told so.
            if (!step.ok)
                message_box::warning(this, step.went_out ? reset_failed_title() : SL("Reset not sent"), step.error);
            Q_EMIT reset_done(step.ok);
        },
        &error);
    if (!sent) {
        _reset_ends();
        message_box::warning(this, SL("Reset not sent"), error);
        Q_EMIT reset_done(false);
    }
}

void PeakGraphDialog1ld::_reset_peak_clicked()
{
    _reset(reset_peak_btn, [this](QObject *receiver, Ch1ldPanel::SettingsDone done, QString *error) {
        return panel->write_peak_reset(receiver, std::move(done), error);
    });
}

void PeakGraphDialog1ld::_reset_production_count_clicked()
{
    _reset(reset_count_btn, [this](QObject *receiver, Ch1ldPanel::SettingsDone done, QString *error) {
        return panel->write_production_count_reset(receiver, std::move(done), error);
    });
}

} // namespace orlune
