#pragma once
// The load-cell peak graph dialog and its profile chart: the last captured
// peak as the panel holds it.

#include "panels/loadcell/panel_1ld.h"

#include <QChartView>
#include <QDialog>
#include <QList>
#include <QPointF>
#include <QString>

#include <array>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTableWidget;

namespace orlune {

// The four profile points of a peak: start on the threshold at 0, the peak,
// the decay point and back on the threshold at the time above threshold.
// The decay point lies the share of the rise that the drop takes back
// (held within 0..1) of the way from the peak time to the end time.
std::array<QPointF, 4> peak_profile_points(const PeakEntry &entry, double threshold);

// Profile line, threshold line and four stage markers of the last captured
// peak; a message instead when there is none.
class PeakProfileChart : public QChartView {
    Q_OBJECT
public:
    struct Stage {
        QString label;
        QString marker;  // o circle, ^ up, s square, v down
        QString colour;
    };
    static const QList<Stage> &_STAGES();

    explicit PeakProfileChart(QWidget *parent = nullptr);

    void set_data(const std::optional<PeakEntry> &entry, double threshold);
    const std::optional<PeakEntry> &entry() const { return _entry; }
    double threshold() const { return _threshold; }

private:
    void _draw_chart();
    std::optional<PeakEntry> _entry;
    double _threshold = 0.0;
};

// The last captured peak as chart and table, the peak-captured lamp, and
// the clear, peak reset and production-count reset buttons.
class PeakGraphDialog1ld : public QDialog {
    Q_OBJECT
public:
    explicit PeakGraphDialog1ld(Ch1ldPanel *panel);

    void ensure_connected() { refresh_from_panel(); }
    void refresh_from_panel();
    void update_peak_captured(bool captured);
    // The flag is not known (the link is lost, or it was not read yet).
    void show_peak_captured_unknown();
    static QString reset_failed_title();

    Ch1ldPanel *panel = nullptr;
    PeakProfileChart *chart = nullptr;
    QTableWidget *table = nullptr;
    QLabel *_peak_captured_indicator = nullptr;
    QPushButton *clear_btn = nullptr;
    QPushButton *reset_peak_btn = nullptr;
    QPushButton *reset_count_btn = nullptr;

public Q_SLOTS:
    void _clear();
    void _reset_peak_clicked();
    void _reset_production_count_clicked();

    // A reset is under way: both reset buttons are inert meanwhile.
    bool resetting() const { return _resetting != nullptr; }
    static QString resetting_text();

Q_SIGNALS:
    // A reset's outcome is told (true: done).
    void reset_done(bool ok);

private:
    void _build_ui();
    void _refresh_table(const std::optional<PeakEntry> &entry);
    // A reset sent with `send` through the panel's worker, refused while
    // the link is lost; a failure in a box once its outcome comes.
    using ResetSend = std::function<bool(QObject *, Ch1ldPanel::SettingsDone, QString *)>;
    void _reset(QPushButton *pressed, const ResetSend &send);
    void _reset_ends();
    // The button of the reset under way, and its caption.
    QPushButton *_resetting = nullptr;
    QString _resetting_caption;
    quint64 _reset_serial = 0;
};

} // namespace orlune
