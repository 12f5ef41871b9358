#pragma once
// The load-cell panel's dialogs. None of them touches the bus: they call the
// panel's settings methods (GUI thread, polling paused around each access)
// or its worker requests, and show what comes back. The non-modal ones keep
// a status line that clears itself (3 s; 5 s in the calibration dialog).

#include "panels/common/master_mode_dialog.h"
#include "panels/common/read_fields.h"
#include "panels/loadcell/panel_1ld.h"

#include <QChartView>
#include <QDialog>
#include <QPointF>
#include <QString>

#include <array>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace orlune {

namespace ld1_dialogs {
// Status colours of every load-cell dialog; the peak chart's first and last
// stage take them too.
QString success_colour();
QString failure_colour();
// Shows msg on `label` in the success or failure colour and empties it
// `clear_ms` later (the timer belongs to `owner`).
void show_status(QObject *owner, QLabel *label, const QString &msg, bool ok, int clear_ms);
} // namespace ld1_dialogs

// 16-bit integer, float or 32-bit integer reading; Apply takes the choice,
// Cancel, Escape and closing leave it. Nothing is written to the module.
class DataTypeDialog1ld : public QDialog {
    Q_OBJECT
public:
    explicit DataTypeDialog1ld(QWidget *parent, int data_type = 2);

    int data_type = 2;
    QRadioButton *rb_int16 = nullptr;
    QRadioButton *rb_int = nullptr;
    QRadioButton *rb_float = nullptr;

public Q_SLOTS:
    void _on_apply();
};

// Mode (scale or force), measurement settings and, in force mode, the peak
// settings. Reads when built; writes mode, settings and (force mode) peak
// settings in that order, stopping at the first failure, and reads back
// 400 ms after a good write. A setting the module did not give and the user
// did not set is not known: Write then sends nothing and names it. In force
// mode the hidden stable window and time go out as the panel last read or
// wrote them in this attachment; when it has neither, Write refuses.
class LoadcellModeDialog1ld : public QDialog {
    Q_OBJECT
public:
    static constexpr int REREAD_MS = 400;
    static constexpr int STATUS_MS = 3000;

    explicit LoadcellModeDialog1ld(Ch1ldPanel *panel);

    void ensure_connected() { _read_once(); }
    void _set_peak_visible(bool visible);
    void _set_scale_only_visible(bool visible);
    void _show_status(const QString &msg, bool ok = true);
    void _on_mode_combo_changed(int index);
    // Write's refusal in force mode while the panel knows no stable window
    // and stable time of this module; the second is its tail after a
    // refusal that names visible fields too.
    static QString hidden_stability_unknown_text();
    static QString hidden_stability_also_unknown_text();

    Ch1ldPanel *panel = nullptr;
    QComboBox *mode_combo = nullptr;
    QComboBox *sample_speed_combo = nullptr;
    QComboBox *filter_strength_combo = nullptr;
    QLineEdit *stable_window_edit = nullptr;
    QLineEdit *stable_time_edit = nullptr;
    QLineEdit *threshold_edit = nullptr;
    QLineEdit *drop_edit = nullptr;
    QComboBox *reset_mode_combo = nullptr;
    // What the module gave or the user set of each field Write sends.
    ReadFields _fields{this};
    QLabel *_status_lbl = nullptr;
    QPushButton *read_btn = nullptr;
    QPushButton *write_btn = nullptr;
    QList<QWidget *> _peak_widgets;
    QList<QWidget *> _scale_only_widgets;

public Q_SLOTS:
    // True when everything was read.
    bool _read_once();
    // The Read button: the module's values in place of what the user set.
    bool _read_clicked();
    // True when everything was written.
    bool _write_clicked();

private:
    void _build_ui();
    void _show_view_of_combo();
    // The success text of the write whose read-back is due (the read says
    // it was written, also when reading it back fails).
    std::optional<QString> _read_back_of;
    // HR 731-734 and HR 740-743 as their widgets.
    QList<QWidget *> _settings_fields() const;
    QList<QWidget *> _peak_fields() const;
};

// Tare, and the gain from a known weight over the live reading.
class LoadcellCalibrationDialog1ld : public QDialog {
    Q_OBJECT
public:
    static constexpr int STATUS_MS = 5000;

    explicit LoadcellCalibrationDialog1ld(Ch1ldPanel *parent_panel);

    void ensure_connected();
    void _show_status(const QString &msg, bool ok = true);
    // Every gain or tare result of the panel's worker comes here while the
    // panel holds the dialog. A good one has the gain read again; a good
    // gain write (`gain_write`) leaves the field to the module's value.
    bool handle_calibration_write_result(bool ok, const QString &msg, bool gain_write = false);
    static QString initial_result_text();

    Ch1ldPanel *panel = nullptr;
    QLineEdit *_raw_adc_edit = nullptr;
    QLineEdit *_weight_edit = nullptr;
    QLabel *_calc_result_lbl = nullptr;
    QLineEdit *_gain_edit = nullptr;
    QLabel *_status_lbl = nullptr;
    QPushButton *tare_btn = nullptr;
    QPushButton *calc_btn = nullptr;
    QPushButton *apply_btn = nullptr;
    QPushButton *read_btn = nullptr;
    QPushButton *write_btn = nullptr;
    std::optional<double> _calculated_gain;
    bool _connected = false;
    // The gain: read from the module, typed or applied by the user, or not known.
    ReadFields _fields{this};
    // The module the last gain write went to, until its answer.
    std::optional<quint64> _gain_write_epoch;
    // The message of a good write whose gain read-back is due.
    std::optional<QString> _read_back_of;

public Q_SLOTS:
    // The Read button.
    void _read_clicked();
    void _apply_gains(const QList<double> &gain_values);
    // The module refused the gain: the field shows it unknown (empty) and
    // Write sends nothing until a gain is typed, applied or read.
    void _show_refused(int block, const QString &message);
    void _update_live_value();
    void _on_tare_clicked();
    // True when the gain was handed to the worker.
    bool _write_gain();
    bool _calculate();
    void _apply_to_gain_field();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void _build_ui();
    void _connect_panel();
    QMetaObject::Connection _gains_conn, _live_conn;
};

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

private:
    void _build_ui();
    void _refresh_table(const std::optional<PeakEntry> &entry);
};

// The master-mode block HR 790-793, one channel.
class MasterModeConfigDialog1ld : public MasterModeConfigDialog {
    Q_OBJECT
public:
    explicit MasterModeConfigDialog1ld(Ch1ldPanel *panel);

    Ch1ldPanel *panel = nullptr;
};

// Alarm mode and limits of the one channel.
class AlarmConfigDialog1ld : public QDialog {
    Q_OBJECT
public:
    static constexpr int STATUS_MS = 3000;
    static QString _HEADER_BLUE();

    explicit AlarmConfigDialog1ld(Ch1ldPanel *panel);

    void ensure_connected();
    void _show_status(const QString &msg, bool ok = true);

    Ch1ldPanel *panel = nullptr;
    QComboBox *mode_combo = nullptr;
    QLineEdit *min_edit = nullptr;
    QLineEdit *max_edit = nullptr;
    QLabel *_status_lbl = nullptr;
    QPushButton *read_btn = nullptr;
    QPushButton *write_btn = nullptr;
    bool _connected = false;
    // The mode and the two limits: read, set by the user, or not known.
    ReadFields _fields{this};
    // The module the last write went to, until its answer.
    std::optional<quint64> _write_epoch;

    // The worker's answer to the write (the panel hands every one on).
    void handle_write_result(bool ok);

public Q_SLOTS:
    void _apply_config(const orlune::LoadcellAlarmConfig &cfg);
    // The module refused the alarm settings: no mode chosen, empty limits;
    // Write sends nothing while one of the three is neither read nor set.
    void _show_refused(int block, const QString &message);
    // True when the settings went to the worker.
    bool _write_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void _build_ui();
    QMetaObject::Connection _conn;
};

// Latched alarm and alarm counter, with the counter reset.
class AlarmStatusDialog1ld : public QDialog {
    Q_OBJECT
public:
    static constexpr int STATUS_MS = 3000;
    static constexpr int REREAD_MS = 400;

    explicit AlarmStatusDialog1ld(Ch1ldPanel *panel);

    void ensure_connected();
    void _show_status(const QString &msg, bool ok = true);

    Ch1ldPanel *panel = nullptr;
    QLabel *status_lbl_value = nullptr;
    QLabel *counter_lbl_value = nullptr;
    QPushButton *_reset_btn = nullptr;
    QPushButton *read_btn = nullptr;
    QLabel *_status_lbl = nullptr;
    bool _connected = false;

public Q_SLOTS:
    void _read_clicked();
    void _apply_latched_status(bool status);
    void _apply_counter(qint64 counter);
    // The module refused the latched alarm or the counter: "--" there.
    void _show_refused(int block, const QString &message);
    void _reset_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void _build_ui();
    QMetaObject::Connection _latched_conn, _counter_conn;
};

} // namespace orlune
