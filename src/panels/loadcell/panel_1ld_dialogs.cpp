#include "panels/loadcell/panel_1ld_dialogs.h"

#include "base/constants.h"
#include "core/float_text.h"
#include "core/message_box.h"
#include "core/scramble.h"
#include "panels/common/analog_input_dialogs.h"

#include <QChart>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleValidator>
#include <QFont>
#include <QGraphicsSimpleTextItem>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QIntValidator>
#include <QLabel>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScatterSeries>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <utility>

namespace orlune {

using namespace ld1;

namespace ld1_dialogs {

QString success_colour() { return SL("#1e7e34"); }
QString failure_colour() { return SL("#c0392b"); }

void show_status(QObject *owner, QLabel *label, const QString &msg, bool ok, int clear_ms)
{
    const QString style = SL("QLabel { color: %1; font-weight: bold; }");
    show_timed_status(owner, label, msg, ok,
                      {.clear_ms = clear_ms, .ok_style = style.arg(success_colour()),
                       .failure_style = style.arg(failure_colour())});
}

} // namespace ld1_dialogs

namespace {

using ld1_dialogs::show_status;

QString dialog_style()
{
    const PanelTheme &t = theme();
    return SL("QDialog { background-color: %1; color: %2; } QLabel { color: %3; }"
              " QLineEdit, QComboBox { padding: 4px 6px; border: 1px solid #c9d1da; border-radius: 4px;"
              " background: white; }"
              " QPushButton { padding: 6px 14px; border: 1px solid %4; border-radius: 4px; }")
        .arg(t.BG_COLOR, t.TEXT_COLOR, t.TEXT_COLOR, t.ACCENT_COLOR);
}

QString desc_style() { return SL("QLabel { color: #5b6670; font-size: 9pt; }"); }
QString status_idle_style() { return SL("QLabel { color: #5b6670; }"); }

QLabel *make_status_line(QWidget *parent)
{
    auto *l = new QLabel(QString(), parent);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(status_idle_style());
    // A refusal that names a field runs longer than the fixed-size dialogs
    // are wide: it wraps instead of pushing the window wider or being cut.
    l->setWordWrap(true);
    return l;
}

QLabel *desc_label(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setStyleSheet(desc_style());
    return l;
}

QLabel *header_cell(const QString &text, int height, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setFont(QFont(base_font_family(), 10, QFont::Bold));
    l->setFixedHeight(height);
    l->setStyleSheet(SL("QLabel { background-color: %1; color: white; border-radius: 4px; padding: 2px 6px; }")
                         .arg(AlarmConfigDialog1ld::_HEADER_BLUE()));
    return l;
}

QString row_label_style()
{
    return SL("QLabel { background-color: %1; color: %2; border: 1px solid #c9d1da; border-radius: 4px;"
              " padding: 2px 6px; }")
        .arg(theme().PANEL_COLOR, theme().TEXT_COLOR);
}

QLabel *row_label_cell(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setFont(QFont(base_font_family(), 10, QFont::Bold));
    l->setFixedHeight(38);
    l->setStyleSheet(row_label_style());
    return l;
}

QLineEdit *int_edit(const QString &text, int lo, int hi, QWidget *parent)
{
    auto *e = new QLineEdit(text, parent);
    e->setAlignment(Qt::AlignCenter);
    e->setValidator(new QIntValidator(lo, hi, parent));
    return e;
}

// A whole number typed into `edit` within lo..hi. Only a field that is
// known gets here (read from the module or set by the user), so a blank is
// one the user emptied, and counts as 0. The validators let an unfinished
// entry stand (a lone sign, 70000 in a 0-65535 field), so the range is
// checked here before anything is written.
std::optional<qint64> field_value(QLineEdit *edit, const QString &what, qint64 lo, qint64 hi, QString *error)
{
    const QString text = edit->text().trimmed();
    bool overflow = false;
    const auto v = parse_decimal_int(text.isEmpty() ? SL("0") : text, &overflow);
    if (!v) {
        *error = SL("The %1 \"%2\" is not a whole number.").arg(what, edit->text());
        return std::nullopt;
    }
    if (*v < lo || *v > hi) {
        *error = SL("The %1 %2 is outside %3 to %4; nothing was written.").arg(what).arg(*v).arg(lo).arg(hi);
        return std::nullopt;
    }
    return *v;
}

QString read_ok_text() { return SL("Settings read from the module."); }

// A write the module took whose read-back it then refused (or did not
// answer): the write is not taken back by the failure of the read after it.
QString read_back_failed_text(const QString &written, const QString &error, bool refused)
{
    return (refused ? SL("%1 Reading it back was refused. %2") : SL("%1 Reading it back failed. %2")).arg(written, error);
}
QString read_caption() { return SL("Read"); }
QString write_caption() { return SL("Write"); }

} // namespace

// ================================================================ data type

DataTypeDialog1ld::DataTypeDialog1ld(QWidget *parent, int data_type_) : QDialog(parent), data_type(data_type_)
{
    setWindowTitle(SL("Load cell value data type"));
    setModal(true);
    resize(390, 230);
    setStyleSheet(SL("QDialog { background-color: %1; color: %2; }").arg(theme().BG_COLOR, theme().TEXT_COLOR));
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    layout->setContentsMargins(16, 16, 16, 16);
    auto *heading = new QLabel(SL("Read the weight as:"), this);
    heading->setFont(QFont(base_font_family(), 11, QFont::Bold));
    layout->addWidget(heading);
    rb_int16 = new QRadioButton(SL("Signed 16-bit integer (IR %1)").arg(ir_ref(AI_INT16_ADDR)), this);
    rb_int = new QRadioButton(SL("Signed 32-bit integer (IR %1-%2)").arg(ir_ref(AI_RAW_ADDR)).arg(ir_ref(AI_RAW_ADDR + 1)), this);
    rb_float = new QRadioButton(SL("32-bit float (IR %1-%2)").arg(ir_ref(AI_FLOAT_ADDR)).arg(ir_ref(AI_FLOAT_ADDR + 1)), this);
    layout->addWidget(rb_int16);
    layout->addWidget(rb_int);
    layout->addWidget(rb_float);
    rb_int16->setChecked(data_type == 0);
    rb_float->setChecked(data_type == 1);
    rb_int->setChecked(data_type == 2);
    auto *note = desc_label(SL("The choice only tells the program which registers to read; nothing is written to "
                               "the module."),
                            this);
    layout->addWidget(note);
    layout->addStretch(1);
    auto *row = new QHBoxLayout;
    auto *apply = new QPushButton(SL("Apply"), this);
    auto *cancel = new QPushButton(SL("Cancel"), this);
    row->addWidget(apply);
    row->addWidget(cancel);
    layout->addLayout(row);
    connect(apply, &QPushButton::clicked, this, &DataTypeDialog1ld::_on_apply);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void DataTypeDialog1ld::_on_apply()
{
    data_type = rb_float->isChecked() ? 1 : rb_int->isChecked() ? 2 : 0;
    accept();
}

// ================================================================ mode dialog

LoadcellModeDialog1ld::LoadcellModeDialog1ld(Ch1ldPanel *panel_) : QDialog(panel_), panel(panel_)
{
    setWindowTitle(SL("Load cell mode and measurement settings"));
    setModal(false);
    resize(560, 700);
    setStyleSheet(dialog_style());
    _build_ui();
    _set_peak_visible(false);
    _set_scale_only_visible(true);
    _fields.set_read_button(true);
    // Left open while the panel takes another module: the fields went
    // unknown (the dialog reads when it opens, not on an attach), and a
    // read-back owed to a write on the earlier module is no longer due.
    _fields.on_module_change([this] {
        _read_back_of.reset();
        _show_status(ReadFields::module_changed_text(true), false);
    });
    _read_once();
}

void LoadcellModeDialog1ld::_build_ui()
{
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(10, 10, 10, 10);
    main->setSpacing(8);
    main->addWidget(new QLabel(SL("Load cell mode and measurement settings"), this));
    auto *grid = new QGridLayout;
    grid->setSpacing(8);
    int row = 0;
    auto add_row = [&](const QString &caption, QWidget *editor) {
        auto *l = new QLabel(caption, this);
        grid->addWidget(l, row, 0);
        grid->addWidget(editor, row, 1);
        ++row;
        return l;
    };
    auto add_desc = [&](const QString &text) {
        auto *d = desc_label(text, this);
        grid->addWidget(d, row, 0, 1, 2);
        ++row;
        return d;
    };

    mode_combo = new QComboBox(this);
    mode_combo->addItem(SL("Scale mode (weighing, stable flag)"), 0);
    mode_combo->addItem(SL("Force mode (peak capture and production count)"), 1);
    add_row(SL("Mode (HR %1)").arg(hr_ref(LOADCELL_MODE_ADDR)), mode_combo);
    connect(mode_combo, &QComboBox::currentIndexChanged, this, &LoadcellModeDialog1ld::_on_mode_combo_changed);

    sample_speed_combo = new QComboBox(this);
    sample_speed_combo->addItem(SL("Slow"), 0);
    sample_speed_combo->addItem(SL("Fast"), 1);
    add_row(SL("Sample speed (HR %1)").arg(hr_ref(SAMPLE_SPEED_ADDR)), sample_speed_combo);
    add_desc(SL("A slower sample speed gives a quieter reading; a faster one follows quick changes."));

    filter_strength_combo = new QComboBox(this);
    const QStringList filters{SL("Off"), SL("Fast"), SL("Light"), SL("Medium"), SL("Strong"), SL("Maximum")};
    for (int i = 0; i < filters.size(); ++i)
        filter_strength_combo->addItem(filters[i], i);
    add_row(SL("Filter strength (HR %1)").arg(hr_ref(FILTER_STRENGTH_ADDR)), filter_strength_combo);
    add_desc(SL("A stronger filter smooths the reading more and reacts more slowly."));

    stable_window_edit = int_edit(SL("0"), 0, 65535, this);
    auto *lbl_window = add_row(SL("Stable window (HR %1)").arg(hr_ref(STABLE_WINDOW_ADDR)), stable_window_edit);
    auto *window_desc = add_desc(SL("The reading counts as stable while it stays within this band (0-65535)."));

    // Stable time and force heading share rows 7 and 8 (one of each view).
    stable_time_edit = int_edit(SL("0"), 0, 65535, this);
    auto *lbl_time = new QLabel(SL("Stable time (HR %1)").arg(hr_ref(STABLE_TIME_ADDR)), this);
    grid->addWidget(lbl_time, row, 0);
    grid->addWidget(stable_time_edit, row, 1);
    auto *time_desc = new QLabel(SL("How long the reading must stay in the band before it counts as stable (0-65535)."), this);
    time_desc->setWordWrap(true);
    time_desc->setStyleSheet(desc_style());
    grid->addWidget(time_desc, row + 1, 0, 1, 2);
    auto *peak_header = new QLabel(SL("Peak capture (force mode)"), this);
    peak_header->setStyleSheet(SL("QLabel { color: %1; font-weight: bold; font-size: 11pt; }").arg(theme().ACCENT_COLOR));
    grid->addWidget(peak_header, row, 0, 1, 2);
    ++row;

    threshold_edit = int_edit(SL("0"), std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), this);
    auto *lbl_threshold = add_row(SL("Peak threshold (HR %1-%2)").arg(hr_ref(PEAK_THRESHOLD_ADDR)).arg(hr_ref(PEAK_THRESHOLD_ADDR + 1)),
                                  threshold_edit);
    auto *threshold_desc = add_desc(SL("A peak is captured when the force rises above this level and falls back below it."));
    drop_edit = int_edit(SL("100"), 0, 1000, this);
    auto *lbl_drop = add_row(SL("Peak drop, 1/1000 (HR %1)").arg(hr_ref(PEAK_DROP_ADDR)), drop_edit);
    auto *drop_desc = add_desc(SL("How far below the peak the force must fall, in thousandths of the peak (0-1000)."));
    reset_mode_combo = new QComboBox(this);
    reset_mode_combo->addItem(SL("Reset by command"), 0);
    reset_mode_combo->addItem(SL("Reset at the next peak"), 1);
    auto *lbl_reset = add_row(SL("Peak reset mode (HR %1)").arg(hr_ref(PEAK_RESET_MODE_ADDR)), reset_mode_combo);
    auto *reset_desc = add_desc(SL("When the module forgets a captured peak."));

    _scale_only_widgets = {lbl_window, stable_window_edit, window_desc, lbl_time, stable_time_edit, time_desc};
    _peak_widgets = {peak_header,  lbl_threshold, threshold_edit, threshold_desc,   lbl_drop,
                     drop_edit,    drop_desc,     lbl_reset,      reset_mode_combo, reset_desc};
    // Everything starts unknown until the first read fills it; the view stays
    // the scale view meanwhile.
    {
        const QSignalBlocker block(mode_combo);
        _fields.add(mode_combo, SL("the mode"));
    }
    _fields.add(sample_speed_combo, SL("the sample speed"));
    _fields.add(filter_strength_combo, SL("the filter strength"));
    _fields.add(stable_window_edit, SL("the stable window"));
    _fields.add(stable_time_edit, SL("the stable time"));
    _fields.add(threshold_edit, SL("the peak threshold"));
    _fields.add(drop_edit, SL("the peak drop"));
    _fields.add(reset_mode_combo, SL("the peak reset mode"));
    main->addLayout(grid);
    main->addStretch(1);
    _status_lbl = make_status_line(this);
    main->addWidget(_status_lbl);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    read_btn = new QPushButton(read_caption(), this);
    write_btn = new QPushButton(write_caption(), this);
    buttons->addWidget(read_btn);
    buttons->addWidget(write_btn);
    main->addLayout(buttons);
    connect(read_btn, &QPushButton::clicked, this, [this] { _read_clicked(); });
    connect(write_btn, &QPushButton::clicked, this, [this] { _write_clicked(); });
}

bool LoadcellModeDialog1ld::_read_clicked()
{
    // The user asked for the module's values: what they set gives way.
    _fields.drop_user_entries();
    _read_back_of.reset();
    return _read_once();
}

void LoadcellModeDialog1ld::_show_view_of_combo()
{
    // The view is the mode the combo shows: the module's, or the user's
    // choice not written yet. No mode shown leaves the view as it is.
    if (mode_combo->currentIndex() < 0)
        return;
    const bool force = mode_combo->currentData().toInt() == 1;
    _set_peak_visible(force);
    _set_scale_only_visible(!force);
}

void LoadcellModeDialog1ld::_set_peak_visible(bool visible)
{
    for (QWidget *w : std::as_const(_peak_widgets))
        w->setVisible(visible);
}

void LoadcellModeDialog1ld::_set_scale_only_visible(bool visible)
{
    for (QWidget *w : std::as_const(_scale_only_widgets))
        w->setVisible(visible);
}

void LoadcellModeDialog1ld::_show_status(const QString &msg, bool ok)
{
    show_status(this, _status_lbl, msg, ok, STATUS_MS);
}

void LoadcellModeDialog1ld::_on_mode_combo_changed(int index)
{
    Q_UNUSED(index);
    const bool force = mode_combo->currentData().toInt() == 1;
    _set_peak_visible(force);
    _set_scale_only_visible(!force);
}

QList<QWidget *> LoadcellModeDialog1ld::_settings_fields() const
{
    return {sample_speed_combo, filter_strength_combo, stable_window_edit, stable_time_edit};
}

QList<QWidget *> LoadcellModeDialog1ld::_peak_fields() const { return {threshold_edit, drop_edit, reset_mode_combo}; }

QString LoadcellModeDialog1ld::hidden_stability_also_unknown_text()
{
    return SL("Force mode also keeps the stable window and stable time, and they are not known (not read or "
              "written since the module was attached): press Read, or write them in scale mode first.");
}

QString LoadcellModeDialog1ld::hidden_stability_unknown_text()
{
    return SL("Nothing was written: force mode keeps the stable window and stable time, and they are not known "
              "(not read or written since the module was attached). Press Read, or write them in scale mode "
              "first.");
}

bool LoadcellModeDialog1ld::_read_once()
{
    // The write this read follows, if it is its read-back (taken once).
    const std::optional<QString> written = std::exchange(_read_back_of, std::nullopt);
    QString error;
    bool refused = false;
    const auto fail = [&] {
        _show_status(written ? read_back_failed_text(*written, error, refused) : error, false);
        return false;
    };
    // What the module did not give is shown as not known, never as the
    // widgets' first entries, so a Write cannot send it unread. A failed
    // read-back takes nothing away: what was written is the module's, and
    // what was read or set before stays as it was.
    const auto not_given = [&](const QList<QWidget *> &fields) {
        if (written)
            return;
        const QSignalBlocker block(mode_combo);
        _fields.show_unknown(fields);
    };
    const auto mode = panel->read_loadcell_mode(&error, &refused);
    if (!mode) {
        // The view stays as it is: no mode means no reason to switch it.
        not_given(QList<QWidget *>{mode_combo} + _settings_fields() + _peak_fields());
        return fail();
    }
    {
        const QSignalBlocker block(mode_combo);
        _fields.show_read(mode_combo, *mode);
    }
    _show_view_of_combo();
    panel->_apply_mode_visibility();
    const auto s = panel->read_loadcell_extra_config(&error, &refused);
    if (!s) {
        not_given(_settings_fields() + _peak_fields());
        return fail();
    }
    // A code the list does not offer stays unknown rather than becoming the
    // first entry, which Write would then send as another code.
    _fields.show_read(sample_speed_combo, s->sample_speed);
    _fields.show_read(filter_strength_combo, s->filter_strength);
    _fields.show_read(stable_window_edit, QString::number(s->stable_window));
    _fields.show_read(stable_time_edit, QString::number(s->stable_time));
    const auto p = panel->read_peak_config(&error, &refused);
    if (!p) {
        not_given(_peak_fields());
        return fail();
    }
    _fields.show_read(threshold_edit, QString::number(p->threshold));
    _fields.show_read(drop_edit, QString::number(p->drop));
    _fields.show_read(reset_mode_combo, p->reset_mode);
    _show_status(written ? SL("%1 Read back from the module.").arg(*written) : read_ok_text());
    return true;
}

bool LoadcellModeDialog1ld::_write_clicked()
{
    // Which fields go out depends on the mode; with the mode not known the
    // fields of the view shown are named with it, so one press names all
    // that is missing.
    const bool mode_known = _fields.known(mode_combo) && mode_combo->currentIndex() >= 0;
    const int value = mode_known ? mode_combo->currentData().toInt() : -1;
    const bool force = mode_known ? value == 1 : threshold_edit->isVisibleTo(this);
    const QList<QWidget *> mode_fields =
        force ? _peak_fields() : QList<QWidget *>{stable_window_edit, stable_time_edit};
    const QList<QWidget *> would_send = QList<QWidget *>{mode_combo, sample_speed_combo, filter_strength_combo} + mode_fields;
    // The hidden stability fields are not used in force mode: the module
    // keeps what the panel last read or wrote, which must be known.
    const bool hidden_unknown = force && !panel->settings_known;
    if (const auto refusal = _fields.refusal(would_send)) {
        _show_status(hidden_unknown ? SL("%1 %2").arg(*refusal, hidden_stability_also_unknown_text()) : *refusal,
                     false);
        return false;
    }
    if (hidden_unknown) {
        _show_status(hidden_stability_unknown_text(), false);
        return false;
    }
    // Every field is checked before the first register is written.
    QString error;
    LoadcellSettings s;
    s.sample_speed = sample_speed_combo->currentData().toInt();
    s.filter_strength = filter_strength_combo->currentData().toInt();
    PeakConfig p;
    if (force) {
        s.stable_window = panel->settings.stable_window;
        s.stable_time = panel->settings.stable_time;
        const auto threshold = field_value(threshold_edit, SL("peak threshold"), -2147483648LL, 2147483647LL, &error);
        const auto drop = threshold ? field_value(drop_edit, SL("peak drop"), 0, 1000, &error) : std::nullopt;
        if (!threshold || !drop) {
            _show_status(error, false);
            return false;
        }
        p.threshold = *threshold;
        p.drop = static_cast<int>(*drop);
        p.reset_mode = reset_mode_combo->currentData().toInt();
    } else {
        const auto window = field_value(stable_window_edit, SL("stable window"), 0, 65535, &error);
        const auto time = window ? field_value(stable_time_edit, SL("stable time"), 0, 65535, &error) : std::nullopt;
        if (!window || !time) {
            _show_status(error, false);
            return false;
        }
        s.stable_window = static_cast<int>(*window);
        s.stable_time = static_cast<int>(*time);
    }
    if (!panel->write_loadcell_mode(value, &error)) {
        _show_status(error, false);
        return false;
    }
    // What went in is the module's now: a later read shows what it holds.
    _fields.take_written({mode_combo});
    panel->_apply_mode_visibility();
    if (!panel->write_loadcell_extra_config(s, &error)) {
        _show_status(error, false);
        return false;
    }
    _fields.take_written(force ? QList<QWidget *>{sample_speed_combo, filter_strength_combo} : _settings_fields());
    if (force && !panel->write_peak_config(p, &error)) {
        _show_status(error, false);
        return false;
    }
    if (force)
        _fields.take_written(_peak_fields());
    const QString written = SL("Written: %1.").arg(force ? SL("force mode") : SL("scale mode"));
    _show_status(written);
    _read_back_of = written;
    QTimer::singleShot(REREAD_MS, this, [this, epoch = panel->module_epoch()] {
        // The panel took another module since: nothing of this write is
        // there to read back.
        if (panel->module_epoch() == epoch)
            _read_once();
    });
    return true;
}

// ================================================================ calibration

LoadcellCalibrationDialog1ld::LoadcellCalibrationDialog1ld(Ch1ldPanel *parent_panel)
    : QDialog(parent_panel), panel(parent_panel)
{
    setWindowTitle(SL("Load cell calibration"));
    setModal(false);
    setFixedSize(560, 440);
    setStyleSheet(dialog_style());
    _build_ui();
    _fields.set_read_button(true);
    // Left open while the panel takes another module: the gain went unknown
    // (the dialog reads when it opens, not on an attach), and a gain worked
    // out over the earlier module's reading is no gain for this one.
    _fields.on_module_change([this] {
        _calculated_gain.reset();
        _calc_result_lbl->setText(initial_result_text());
        _read_back_of.reset();
        _gain_write_epoch.reset();
        _show_status(ReadFields::module_changed_text(true), false);
    });
    // A gain the panel has not read from this module stays unknown until
    // the read asked for below answers.
    _apply_gains(panel->gain_values());
    _update_live_value();
    _connect_panel();
    // For the dialog's life; heeded while it is open.
    connect(panel, &Ch1ldPanel::block_refused, this, &LoadcellCalibrationDialog1ld::_show_refused);
    panel->request_gain_refresh();
}

void LoadcellCalibrationDialog1ld::_build_ui()
{
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(10, 10, 10, 10);
    main->setSpacing(8);
    main->addWidget(new QLabel(SL("Gain from a known weight"), this));
    main->addWidget(desc_label(SL("1. Empty the scale and press Tare. 2. Put a known weight on it and enter that "
                                  "weight. 3. Press Calculate: the gain is the weight over the live reading. "
                                  "4. Apply writes it to the module. Use the 32-bit or 16-bit data type so the "
                                  "reading is a whole number."),
                               this));
    auto *calc = new QGridLayout;
    calc->setSpacing(8);
    calc->setColumnStretch(1, 1);
    calc->addWidget(new QLabel(SL("Live reading"), this), 0, 0);
    _raw_adc_edit = new QLineEdit(SL("0"), this);
    _raw_adc_edit->setAlignment(Qt::AlignCenter);
    _raw_adc_edit->setReadOnly(true);
    _raw_adc_edit->setStyleSheet(SL("QLineEdit { background-color: %1; color: %2; border: 1px solid %3; }")
                                     .arg(theme().PANEL_COLOR, theme().ACCENT_COLOR, theme().ACCENT_COLOR));
    calc->addWidget(_raw_adc_edit, 0, 1);
    tare_btn = new QPushButton(SL("Tare"), this);
    calc->addWidget(tare_btn, 0, 2);
    calc->addWidget(new QLabel(SL("Known weight"), this), 1, 0);
    _weight_edit = int_edit(SL("0"), -99999999, 99999999, this);
    calc->addWidget(_weight_edit, 1, 1);
    calc_btn = new QPushButton(SL("Calculate"), this);
    calc->addWidget(calc_btn, 2, 0);
    _calc_result_lbl = new QLabel(initial_result_text(), this);
    _calc_result_lbl->setAlignment(Qt::AlignCenter);
    _calc_result_lbl->setFont(QFont(SL("DejaVu Sans Mono"), 11, QFont::Bold));
    _calc_result_lbl->setFixedHeight(34);
    _calc_result_lbl->setStyleSheet(SL("QLabel { color: %1; border: 1px solid %2; border-radius: 4px; background: white; }")
                                        .arg(theme().ACCENT_COLOR, theme().ACCENT_COLOR));
    calc->addWidget(_calc_result_lbl, 2, 1);
    apply_btn = new QPushButton(SL("Apply and write gain"), this);
    calc->addWidget(apply_btn, 2, 2);
    main->addLayout(calc);
    main->addStretch(1);
    main->addWidget(new QLabel(SL("Gain register (HR %1-%2, float)").arg(hr_ref(AI_GAIN_ADDR)).arg(hr_ref(AI_GAIN_ADDR + 1)), this));
    auto *gain = new QGridLayout;
    gain->setSpacing(8);
    gain->setColumnStretch(1, 1);
    auto *gain_caption = new QLabel(SL("Gain"), this);
    gain_caption->setAlignment(Qt::AlignCenter);
    gain->addWidget(gain_caption, 0, 0);
    _gain_edit = new QLineEdit(SL("1.0"), this);
    _gain_edit->setAlignment(Qt::AlignCenter);
    // What a gain read decodes again: a larger gain would read back as
    // another number.
    auto *v = new QDoubleValidator(-ai::GAIN_LIMIT, ai::GAIN_LIMIT, 6, this);
    v->setNotation(QDoubleValidator::StandardNotation);
    _gain_edit->setValidator(v);
    gain->addWidget(_gain_edit, 0, 1);
    read_btn = new QPushButton(read_caption(), this);
    gain->addWidget(read_btn, 0, 2);
    main->addLayout(gain);
    _status_lbl = make_status_line(this);
    main->addWidget(_status_lbl);
    write_btn = new QPushButton(SL("Write gain"), this);
    main->addWidget(write_btn);
    _fields.add(_gain_edit, SL("the gain"));

    connect(tare_btn, &QPushButton::clicked, this, &LoadcellCalibrationDialog1ld::_on_tare_clicked);
    connect(calc_btn, &QPushButton::clicked, this, [this] { _calculate(); });
    connect(apply_btn, &QPushButton::clicked, this, &LoadcellCalibrationDialog1ld::_apply_to_gain_field);
    connect(read_btn, &QPushButton::clicked, this, [this] { _read_clicked(); });
    connect(write_btn, &QPushButton::clicked, this, [this] { _write_gain(); });
}

QString LoadcellCalibrationDialog1ld::initial_result_text() { return SL("Gain: -"); }

void LoadcellCalibrationDialog1ld::_read_clicked()
{
    // The user asked for the module's gain: what they set gives way.
    _fields.drop_user_entries();
    _read_back_of.reset();
    panel->request_gain_refresh();
}

void LoadcellCalibrationDialog1ld::_connect_panel()
{
    _gains_conn = connect(panel, &Ch1ldPanel::gains_updated, this, &LoadcellCalibrationDialog1ld::_apply_gains);
    _live_conn = connect(panel, &Ch1ldPanel::io_updated, this, &LoadcellCalibrationDialog1ld::_update_live_value);
    _connected = true;
}

void LoadcellCalibrationDialog1ld::ensure_connected()
{
    if (_connected)
        return;
    _connect_panel();
    panel->request_gain_refresh();
}

void LoadcellCalibrationDialog1ld::closeEvent(QCloseEvent *event)
{
    if (_connected) {
        disconnect(_gains_conn);
        disconnect(_live_conn);
        _connected = false;
    }
    QDialog::closeEvent(event);
}

void LoadcellCalibrationDialog1ld::_show_status(const QString &msg, bool ok)
{
    show_status(this, _status_lbl, msg, ok, STATUS_MS);
}

void LoadcellCalibrationDialog1ld::_apply_gains(const QList<double> &gain_values)
{
    // A gain the user set and has not written stays: the field keeps it
    // (ReadFields), focused or not.
    if (gain_values.isEmpty() || !_gain_edit)
        return;
    _read_back_of.reset();
    const double g = gain_values[0];
    // A pair that decodes to no number gives no gain to write back.
    if (std::isnan(g))
        _fields.show_unknown(_gain_edit);
    else
        _fields.show_read(_gain_edit, format_fixed_significant(g, cm::CM_GAIN_TOTAL_DIGITS));
}

void LoadcellCalibrationDialog1ld::_show_refused(int block, const QString &message)
{
    if (!_connected || block != int(AiBlock::Gains) || !_gain_edit)
        return;
    _fields.show_unknown(_gain_edit);
    // The read after a good write: the write went in all the same.
    const std::optional<QString> written = std::exchange(_read_back_of, std::nullopt);
    _show_status(written ? read_back_failed_text(*written, message, true) : message, false);
}

void LoadcellCalibrationDialog1ld::_update_live_value()
{
    if (!_raw_adc_edit || panel->ai_values.isEmpty())
        return;
    const double v = panel->ai_values[0];
    if (std::isnan(v))
        _raw_adc_edit->setText(SL("invalid"));
    else if (panel->data_type == 1)
        _raw_adc_edit->setText(format_fixed_significant(v, 3));
    else
        _raw_adc_edit->setText(QString::number(static_cast<qint64>(std::trunc(v))));
}

void LoadcellCalibrationDialog1ld::_on_tare_clicked()
{
    // Only the worker's answer says whether the tare was done.
    if (!panel->panel_connected() || !panel->_worker_object()) {
        _show_status(Ch1ldPanel::not_connected_text(), false);
        return;
    }
    panel->request_tare();
    _show_status(SL("Tare requested..."));
}

bool LoadcellCalibrationDialog1ld::_calculate()
{
    const QString raw_text = _raw_adc_edit->text().trimmed();
    const QString weight_text = _weight_edit->text().trimmed();
    const auto raw = parse_decimal_int(raw_text.isEmpty() ? SL("0") : raw_text);
    const auto weight = parse_decimal_int(weight_text.isEmpty() ? SL("0") : weight_text);
    if (!raw || !weight) {
        _show_status(SL("Reading and weight must be whole numbers."), false);
        return false;
    }
    if (*raw == 0) {
        _show_status(SL("The live reading is 0: no gain can be calculated."), false);
        return false;
    }
    const double g = static_cast<double>(*weight) / static_cast<double>(*raw);
    _calculated_gain = g;
    const QString text = format_fixed_significant(g, cm::CM_GAIN_TOTAL_DIGITS);
    _calc_result_lbl->setText(SL("Gain: %1").arg(text));
    _show_status(SL("%1 / %2 = %3").arg(*weight).arg(*raw).arg(text));
    return true;
}

void LoadcellCalibrationDialog1ld::_apply_to_gain_field()
{
    if (!_calculated_gain) {
        _show_status(SL("Calculate a gain first."), false);
        return;
    }
    // The user's choice, as if typed: it goes out even over a gain not read.
    _fields.show_chosen(_gain_edit, format_fixed_significant(*_calculated_gain, cm::CM_GAIN_TOTAL_DIGITS));
    _write_gain();
}

bool LoadcellCalibrationDialog1ld::_write_gain()
{
    if (!panel->panel_connected()) {
        _show_status(Ch1ldPanel::not_connected_text(), false);
        return false;
    }
    if (const auto refusal = _fields.refusal({_gain_edit})) {
        _show_status(*refusal, false);
        return false;
    }
    const auto g = parse_decimal_float(_gain_edit->text().trimmed());
    if (!g) {
        message_box::warning(this, SL("Invalid gain"), SL("Enter the gain as a number."));
        return false;
    }
    if (*g == 0.0) {
        _show_status(SL("A gain of 0 would zero every reading; not written."), false);
        return false;
    }
    if (std::fabs(*g) > ai::GAIN_LIMIT) {
        _show_status(SL("The gain must be a number from -99999 to 99999; not written."), false);
        return false;
    }
    _show_status(SL("Writing the gain..."));
    _gain_write_epoch = panel->module_epoch();
    panel->request_gain_write({*g});
    return true;
}

bool LoadcellCalibrationDialog1ld::handle_calibration_write_result(bool ok, const QString &msg, bool gain_write)
{
    _show_status(msg, ok);
    if (gain_write) {
        // The gain the module took is its own now, so the read-back shows
        // what it holds; an answer of a write to an earlier module is not
        // this one's.
        if (ok && _gain_write_epoch == panel->module_epoch())
            _fields.take_written({_gain_edit});
        _gain_write_epoch.reset();
    }
    if (ok) {
        _read_back_of = msg;
        panel->request_gain_refresh();
    }
    return true;
}

// ================================================================ peak chart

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
    update_peak_captured(false);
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
    _peak_captured_indicator->setText(captured ? SL("YES") : SL("--"));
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

void PeakGraphDialog1ld::_reset_peak_clicked()
{
    QString error;
    if (!panel->write_peak_reset(&error))
        message_box::warning(this, SL("Reset failed"), error);
}

void PeakGraphDialog1ld::_reset_production_count_clicked()
{
    QString error;
    if (!panel->write_production_count_reset(&error))
        message_box::warning(this, SL("Reset failed"), error);
}

// ================================================================ master mode

MasterModeConfigDialog1ld::MasterModeConfigDialog1ld(Ch1ldPanel *panel_)
    : MasterModeConfigDialog(panel_, panel_), panel(panel_)
{
    setWindowTitle(SL("Load cell master mode (HR %1-%2)").arg(hr_ref(AI_MASTER_MODE_ADDR)).arg(hr_ref(AI_MASTER_MODE_ADDR + 3)));
}

// ================================================================ alarm configuration

QString AlarmConfigDialog1ld::_HEADER_BLUE() { return SL("#2f6db5"); }

AlarmConfigDialog1ld::AlarmConfigDialog1ld(Ch1ldPanel *panel_) : QDialog(panel_), panel(panel_)
{
    setWindowTitle(SL("Load cell alarm configuration"));
    setModal(false);
    setFixedSize(560, 250);
    setStyleSheet(dialog_style());
    _build_ui();
    _fields.set_read_button(true);
    // Left open while the panel takes another module: the settings went
    // unknown (the dialog reads when it opens, not on an attach).
    _fields.on_module_change([this] {
        _write_epoch.reset();
        _show_status(ReadFields::module_changed_text(true), false);
    });
    _conn = connect(panel, &Ch1ldPanel::alarm_config_updated, this, &AlarmConfigDialog1ld::_apply_config);
    // For the dialog's life; heeded while it is open.
    connect(panel, &Ch1ldPanel::block_refused, this, &AlarmConfigDialog1ld::_show_refused);
    _connected = true;
    panel->request_alarm_config_refresh();
}

void AlarmConfigDialog1ld::_show_refused(int block, const QString &message)
{
    if (!_connected || block != int(AiBlock::AlarmConfig))
        return;
    _fields.show_all_unknown();
    _show_status(message, false);
}

void AlarmConfigDialog1ld::_build_ui()
{
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(14, 14, 14, 14);
    main->setSpacing(10);
    main->addWidget(desc_label(SL("The alarm mode and its two limits, in the module's raw units (signed "
                                  "16-bit)."),
                               this));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    grid->addWidget(header_cell(SL("Channel"), 40, this), 0, 0);
    // The register under each caption: the limit columns are narrow in the
    // dialog's fixed width.
    grid->addWidget(header_cell(SL("Mode\nHR %1").arg(hr_ref(LOADCELL_ALARM_MODE_ADDR)), 40, this), 0, 1);
    grid->addWidget(header_cell(SL("Minimum\nHR %1").arg(hr_ref(LOADCELL_ALARM_MIN_ADDR)), 40, this), 0, 2);
    grid->addWidget(header_cell(SL("Maximum\nHR %1").arg(hr_ref(LOADCELL_ALARM_MAX_ADDR)), 40, this), 0, 3);
    grid->addWidget(row_label_cell(SL("Load cell"), this), 1, 0);
    mode_combo = new QComboBox(this);
    // The same mode names as the other analog inputs' alarm settings.
    const QStringList modes = AlarmConfigDialog::mode_names();
    for (int i = 0; i < modes.size(); ++i)
        mode_combo->addItem(SL("%1: %2").arg(i).arg(modes[i]), i);
    grid->addWidget(mode_combo, 1, 1);
    min_edit = int_edit(SL("0"), -32768, 32767, this);
    max_edit = int_edit(SL("0"), -32768, 32767, this);
    grid->addWidget(min_edit, 1, 2);
    grid->addWidget(max_edit, 1, 3);
    // Unknown until the module's answer fills them.
    _fields.add(mode_combo, SL("the alarm mode"));
    _fields.add(min_edit, SL("the lower limit"));
    _fields.add(max_edit, SL("the upper limit"));
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(3, 1);
    main->addLayout(grid);
    _status_lbl = make_status_line(this);
    main->addWidget(_status_lbl);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    read_btn = new QPushButton(read_caption(), this);
    write_btn = new QPushButton(write_caption(), this);
    row->addWidget(read_btn);
    row->addWidget(write_btn);
    main->addLayout(row);
    connect(read_btn, &QPushButton::clicked, this, [this] {
        // The user asked for the module's settings: what they set gives way.
        _fields.drop_user_entries();
        panel->request_alarm_config_refresh();
    });
    connect(write_btn, &QPushButton::clicked, this, [this] { _write_clicked(); });
}

void AlarmConfigDialog1ld::handle_write_result(bool ok)
{
    // What the module took is its own now: a later read shows what it
    // holds. An answer of a write to an earlier module is not this one's.
    if (ok && _write_epoch == panel->module_epoch())
        _fields.take_written({mode_combo, min_edit, max_edit});
    _write_epoch.reset();
}

void AlarmConfigDialog1ld::ensure_connected()
{
    if (_connected)
        return;
    _conn = connect(panel, &Ch1ldPanel::alarm_config_updated, this, &AlarmConfigDialog1ld::_apply_config);
    _connected = true;
    panel->request_alarm_config_refresh();
}

void AlarmConfigDialog1ld::closeEvent(QCloseEvent *event)
{
    if (_connected) {
        disconnect(_conn);
        _connected = false;
    }
    QDialog::closeEvent(event);
}

void AlarmConfigDialog1ld::_show_status(const QString &msg, bool ok)
{
    show_status(this, _status_lbl, msg, ok, STATUS_MS);
}

void AlarmConfigDialog1ld::_apply_config(const LoadcellAlarmConfig &cfg)
{
    // A mode the list does not offer stays unknown: Write would send it back
    // as another code.
    _fields.show_read(mode_combo, cfg.alarm_mode);
    _fields.show_read(min_edit, QString::number(cfg.alarm_min));
    _fields.show_read(max_edit, QString::number(cfg.alarm_max));
    _show_status(read_ok_text());
}

bool AlarmConfigDialog1ld::_write_clicked()
{
    if (const auto refusal = _fields.refusal({mode_combo, min_edit, max_edit})) {
        _show_status(*refusal, false);
        return false;
    }
    // A limit that is no whole number, or past what the signed registers
    // hold: the master-mode dialogs' one invalid-input message.
    QString error;
    const auto lo = field_value(min_edit, SL("minimum"), -32768, 32767, &error);
    const auto hi = lo ? field_value(max_edit, SL("maximum"), -32768, 32767, &error) : std::nullopt;
    if (!lo || !hi) {
        _show_status(invalid_input_text(), false);
        return false;
    }
    _write_epoch = panel->module_epoch();
    panel->request_loadcell_alarm_config_write(
        {mode_combo->currentData().toInt(), static_cast<int>(*lo), static_cast<int>(*hi)});
    return true;
}

// ================================================================ alarm status

AlarmStatusDialog1ld::AlarmStatusDialog1ld(Ch1ldPanel *panel_) : QDialog(panel_), panel(panel_)
{
    setWindowTitle(SL("Load cell alarm status"));
    setModal(false);
    setFixedSize(700, 250);
    setStyleSheet(dialog_style());
    _build_ui();
    _latched_conn = connect(panel, &Ch1ldPanel::ai_alarm_latched_status_updated, this,
                            &AlarmStatusDialog1ld::_apply_latched_status);
    _counter_conn = connect(panel, &Ch1ldPanel::ai_alarm_counter_updated, this, &AlarmStatusDialog1ld::_apply_counter);
    // For the dialog's life; heeded while it is open.
    connect(panel, &Ch1ldPanel::block_refused, this, &AlarmStatusDialog1ld::_show_refused);
    _connected = true;
    panel->request_ai_alarm_latched_status_refresh();
    panel->request_ai_alarm_counter_refresh();
}

void AlarmStatusDialog1ld::_show_refused(int block, const QString &message)
{
    if (!_connected)
        return;
    if (block == int(AiBlock::LatchedAlarms)) {
        status_lbl_value->setText(SL("--"));
        status_lbl_value->setStyleSheet(row_label_style());
    } else if (block == int(AiBlock::AlarmCounters)) {
        counter_lbl_value->setText(SL("--"));
    } else {
        return;
    }
    _show_status(message, false);
}

void AlarmStatusDialog1ld::_build_ui()
{
    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(12, 12, 12, 12);
    main->setSpacing(10);
    main->addWidget(desc_label(SL("The latched alarm stays set until the module clears it; the counter counts the "
                                  "alarms since its last reset."),
                               this));
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    grid->addWidget(header_cell(SL("Channel"), 34, this), 0, 0);
    grid->addWidget(header_cell(SL("Latched (DI %1)").arg(di_ref(DI_LOADCELL_ALARM_LATCHED_ADDR)), 34, this), 0, 1);
    grid->addWidget(header_cell(SL("Alarm counter (IR %1-%2)")
                                    .arg(ir_ref(AI_LOADCELL_ALARM_COUNTER_ADDR))
                                    .arg(ir_ref(AI_LOADCELL_ALARM_COUNTER_ADDR + 1)),
                                34, this),
                    0, 2);
    grid->addWidget(header_cell(SL("Action"), 34, this), 0, 3);
    grid->addWidget(row_label_cell(SL("Load cell"), this), 1, 0);
    status_lbl_value = new QLabel(SL("--"), this);
    counter_lbl_value = new QLabel(SL("-"), this);
    for (QLabel *l : {status_lbl_value, counter_lbl_value}) {
        l->setAlignment(Qt::AlignCenter);
        l->setFont(QFont(base_font_family(), 10, QFont::Bold));
        l->setFixedHeight(38);
    }
    status_lbl_value->setStyleSheet(row_label_style());
    counter_lbl_value->setStyleSheet(SL("QLabel { color: %1; border: 1px solid %2; border-radius: 4px; background: white; }")
                                         .arg(theme().ACCENT_COLOR, theme().ACCENT_COLOR));
    grid->addWidget(status_lbl_value, 1, 1);
    grid->addWidget(counter_lbl_value, 1, 2);
    _reset_btn = new QPushButton(SL("Reset counter"), this);
    _reset_btn->setFixedHeight(38);
    grid->addWidget(_reset_btn, 1, 3);
    grid->setColumnStretch(0, 2);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 2);
    grid->setColumnStretch(3, 1);
    main->addLayout(grid);
    _status_lbl = make_status_line(this);
    main->addWidget(_status_lbl);
    read_btn = new QPushButton(read_caption(), this);
    main->addWidget(read_btn);
    connect(read_btn, &QPushButton::clicked, this, &AlarmStatusDialog1ld::_read_clicked);
    connect(_reset_btn, &QPushButton::clicked, this, &AlarmStatusDialog1ld::_reset_clicked);
}

void AlarmStatusDialog1ld::ensure_connected()
{
    if (_connected)
        return;
    _latched_conn = connect(panel, &Ch1ldPanel::ai_alarm_latched_status_updated, this,
                            &AlarmStatusDialog1ld::_apply_latched_status);
    _counter_conn = connect(panel, &Ch1ldPanel::ai_alarm_counter_updated, this, &AlarmStatusDialog1ld::_apply_counter);
    _connected = true;
    _read_clicked();
}

void AlarmStatusDialog1ld::closeEvent(QCloseEvent *event)
{
    if (_connected) {
        disconnect(_latched_conn);
        disconnect(_counter_conn);
        _connected = false;
    }
    QDialog::closeEvent(event);
}

void AlarmStatusDialog1ld::_show_status(const QString &msg, bool ok)
{
    show_status(this, _status_lbl, msg, ok, STATUS_MS);
}

void AlarmStatusDialog1ld::_read_clicked()
{
    panel->request_ai_alarm_latched_status_refresh();
    panel->request_ai_alarm_counter_refresh();
}

void AlarmStatusDialog1ld::_apply_latched_status(bool status)
{
    if (status) {
        status_lbl_value->setText(SL("LATCHED"));
        status_lbl_value->setStyleSheet(
            SL("QLabel { background-color: %1; color: white; border-radius: 4px; }").arg(theme().ERROR_COLOR));
    } else {
        status_lbl_value->setText(SL("Normal"));
        status_lbl_value->setStyleSheet(row_label_style());
    }
    _show_status(read_ok_text());
}

void AlarmStatusDialog1ld::_apply_counter(qint64 counter) { counter_lbl_value->setText(QString::number(counter)); }

void AlarmStatusDialog1ld::_reset_clicked()
{
    panel->request_loadcell_alarm_counter_reset();
    _show_status(SL("Counter reset requested."));
    QTimer::singleShot(REREAD_MS, this, &AlarmStatusDialog1ld::_read_clicked);
}

} // namespace orlune
