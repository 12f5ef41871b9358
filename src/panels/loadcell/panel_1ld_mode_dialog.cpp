#include "panels/loadcell/panel_1ld_mode_dialog.h"
#include "modbus/send_condition.h"

#include "core/scramble.h"
#include "modbus/comm_failure.h"
#include "panels/loadcell/panel_1ld.h"
#include "panels/common/master_mode_dialog.h"
#include "panels/common/panel_cm_multifuction.h"
#include "panels/common/settings_access.h"
#include "panels/loadcell/panel_1ld_dialog_shell.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>
#include <utility>

namespace orlune {

using namespace ld1;
using namespace ld1_dialogs;

LoadcellModeDialog1ld::LoadcellModeDialog1ld(Ch1ldPanel *panel_) : LinkedDialog1ld(panel_, STATUS_MS)
{
    setWindowTitle(SL("Load cell mode and measurement settings"));
    setModal(false);
    resize(560, 700);
    setStyleSheet(dialog_style());
    _build_ui();
    _set_peak_visible(false);
    _set_scale_only_visible(true);
    _fields.set_read_button(true);
    _follow_status_line();
    _fields.set_module_note(_status_lbl);
    // Left open while the panel takes another module: the fields went
    // unknown (the dialog reads when it opens, not on an attach), and a
    // read-back owed to a write on the earlier module is no longer due.
    _fields.on_module_change([this] {
        _read_back.drop();
        _show_status(_fields.module_note_text(), false);
    });
    // The panel's attachment ends with a request under way: its outcome
    // can no longer come here. A Write's line says that whether it went in
    // is unknown.
    // Told once the window is back in its event loop: the attachment may
    // end as the panel itself goes, and the dialog with it.
    connect(panel, &HostPanel::attachment_closed, this, [this] {
        if (!_under_way)
            return;
        QTimer::singleShot(0, this, [this, serial = _request_serial] {
            if (!_under_way || serial != _request_serial)
                return;
            const bool writing = *_under_way == Doing::Write;
            _ends(serial);
            ++_request_serial;
            if (writing) {
                _tell_write_failure(cm::write_outcome_unknown_text());
                Q_EMIT write_done(false);
            } else {
                Q_EMIT read_done(false);
            }
        });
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

QString LoadcellModeDialog1ld::reading_text() { return SL("Reading..."); }
QString LoadcellModeDialog1ld::writing_text() { return SL("Writing..."); }

quint64 LoadcellModeDialog1ld::_begin(Doing doing)
{
    _under_way = doing;
    read_btn->setEnabled(false);
    write_btn->setEnabled(false);
    (doing == Doing::Read ? read_btn : write_btn)->setText(doing == Doing::Read ? reading_text() : writing_text());
    return ++_request_serial;
}

bool LoadcellModeDialog1ld::_ends(quint64 serial)
{
    if (!_under_way || serial != _request_serial)
        return false;
    _under_way.reset();
    read_btn->setText(read_caption());
    write_btn->setText(write_caption());
    read_btn->setEnabled(true);
    write_btn->setEnabled(true);
    return true;
}

bool LoadcellModeDialog1ld::_read_clicked()
{
    if (_under_way)
        return false;
    // A Read goes out whatever the link's state: it is how the user learns
    // that the module answers again. What the user set gives way to what
    // the answer carries.
    _fields.drop_user_entries();
    _read_back.drop();
    return _read(true);
}

void LoadcellModeDialog1ld::_heard(const SettingsStep &step)
{
    // Nothing went out (no client): nothing is learnt of the link.
    if (step.heard)
        _fields.heard(*step.heard);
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

bool LoadcellModeDialog1ld::_read_once() { return _read(false); }

bool LoadcellModeDialog1ld::_read(bool asked)
{
    if (_under_way)
        return false;
    const quint64 serial = _begin(Doing::Read);
    // The three blocks one after the other in one press of the worker's,
    // stopping at the first that does not come.
    Ch1ldPanel *const p = panel;
    const QPointer<LoadcellModeDialog1ld> self(this);
    const auto shown = [self, serial](const Ch1ldPanel::SettingsSteps &steps, const ReadValues &values) {
        if (self && self->_ends(serial))
            self->_show_reads(steps, values);
    };
    QString error;
    const bool sent = p->settings_job(
        ClickKind::Read, asked,
        [mode = Ch1ldPanel::mode_what(), settings = Ch1ldPanel::settings_what(),
         peak = Ch1ldPanel::peak_what()](PanelWorkerBase &, ModbusClient &c, int unit) {
            Ch1ldPanel::SettingsSteps steps;
            steps.append(Ch1ldPanel::read_block_step(c, unit, LOADCELL_MODE_ADDR, 1, mode));
            if (steps.last().ok)
                steps.append(Ch1ldPanel::read_block_step(c, unit, SAMPLE_SPEED_ADDR, SETTINGS_BLOCK_COUNT, settings));
            if (steps.last().ok)
                steps.append(Ch1ldPanel::read_block_step(c, unit, PEAK_THRESHOLD_ADDR, PEAK_BLOCK_COUNT, peak));
            return steps;
        },
        [p, shown](const Ch1ldPanel::SettingsSteps &steps) {
            // The panel takes what was read whether or not the dialog is
            // still there to show it.
            Ch1ldPanel::SettingsSteps out = steps;
            ReadValues values;
            if (!out.isEmpty())
                values.mode = p->took_mode_read(out[0], &out[0].error);
            if (out.size() > 1)
                values.settings = p->took_settings_read(out[1], &out[1].error);
            if (out.size() > 2)
                values.peak = p->took_peak_read(out[2], &out[2].error);
            if (values.mode && !out[0].stale)
                p->_apply_mode_visibility();
            shown(out, values);
        },
        &error);
    if (!sent) {
        _ends(serial);
        SettingsStep nothing;
        nothing.error = error;
        _show_reads({nothing}, {});
    }
    return sent;
}

void LoadcellModeDialog1ld::_show_reads(const QList<SettingsStep> &steps, const ReadValues &values)
{
    // A read that fails keeps every field as it was (what was read or
    // written before, what the user set); only what was never read shows
    // unknown, never the widgets' first entries, so a Write cannot send it
    // unread. The view stays as it is: no mode means no reason to switch it.
    // Each read notes what it heard, and its line tells what the module
    // did: an answer without the block (a refusal, an answer that is not
    // valid) in the read's own words, which the panel took from the result;
    // no answer in the words of a silence or of the link's state, which say
    // what it means for the link.
    const auto fail = [&](const SettingsStep &step, const QList<QWidget *> &not_carried) {
        const QSignalBlocker block(mode_combo);
        const std::optional<ModbusResult> &heard = step.heard;
        const bool answered = heard && heard->is_answer();
        const QString said = answered ? step.error : unanswered_read_text(_fields, this, panel);
        const bool refused = answered && comm_failure_kind(*heard) == CommFailureKind::Refusal;
        _show_read_outcome(_read_back.failed(_fields, not_carried, said, refused), false);
        Q_EMIT read_done(false);
    };
    const SettingsStep none;
    const SettingsStep &mode_step = steps.isEmpty() ? none : steps[0];
    _heard(mode_step);
    if (!values.mode)
        return fail(mode_step, QList<QWidget *>{mode_combo} + _settings_fields() + _peak_fields());
    {
        const QSignalBlocker block(mode_combo);
        _fields.show_read(mode_combo, *values.mode);
    }
    _show_view_of_combo();
    const SettingsStep &settings_step = steps.size() > 1 ? steps[1] : none;
    _heard(settings_step);
    if (!values.settings)
        return fail(settings_step, _settings_fields() + _peak_fields());
    // A code the list does not offer stays unknown rather than becoming the
    // first entry, which Write would then send as another code.
    const LoadcellSettings &s = *values.settings;
    _fields.show_read(sample_speed_combo, s.sample_speed);
    _fields.show_read(filter_strength_combo, s.filter_strength);
    _fields.show_read(stable_window_edit, QString::number(s.stable_window));
    _fields.show_read(stable_time_edit, QString::number(s.stable_time));
    const SettingsStep &peak_step = steps.size() > 2 ? steps[2] : none;
    _heard(peak_step);
    if (!values.peak)
        return fail(peak_step, _peak_fields());
    const PeakConfig &p = *values.peak;
    _fields.show_read(threshold_edit, QString::number(p.threshold));
    _fields.show_read(drop_edit, QString::number(p.drop));
    _fields.show_read(reset_mode_combo, p.reset_mode);
    _show_read_outcome(_read_back.answered(read_ok_text()));
    Q_EMIT read_done(true);
}

namespace {
// What a field shows, to tell whether the user changed it after a Write
// took it.
QString shown_value(QWidget *field)
{
    if (auto *combo = qobject_cast<QComboBox *>(field))
        return QString::number(combo->currentIndex());
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        return edit->text();
    return QString();
}
} // namespace

bool LoadcellModeDialog1ld::_write_clicked()
{
    if (_under_way)
        return false;
    if (_refused_for_lost_link(SL("writing the mode and measurement settings")))
        return false;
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
    WritePlan plan;
    plan.value = value;
    plan.force = force;
    LoadcellSettings &s = plan.settings;
    s.sample_speed = sample_speed_combo->currentData().toInt();
    s.filter_strength = filter_strength_combo->currentData().toInt();
    PeakConfig &p = plan.peak;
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
    const auto mode_words = panel->mode_words(value, &error);
    const auto settings_words = mode_words ? panel->settings_words(s, &error) : std::nullopt;
    const auto peak_words =
        settings_words && force ? panel->peak_words(p, &error) : std::optional<QList<QPair<int, quint16>>>{};
    if (!mode_words || !settings_words || (force && !peak_words)) {
        _tell_write_failure(error);
        return false;
    }
    // What each field shows as it goes out: one the user changes while the
    // write is under way stays the user's.
    for (QWidget *field : would_send)
        plan.sent.insert(field, shown_value(field));
    // The blocks go one after the other in one press of the worker's: a
    // failure names those before it, which went in, and those after it,
    // never sent.
    const QString mode_block = Ch1ldPanel::mode_written_name();
    const QString settings_block = Ch1ldPanel::settings_written_name();
    const QStringList peak_block = force ? QStringList{Ch1ldPanel::peak_written_name()} : QStringList{};
    const quint64 serial = _begin(Doing::Write);
    Ch1ldPanel *const panel_ = panel;
    const QPointer<LoadcellModeDialog1ld> self(this);
    const bool sent = panel->settings_job(
        ClickKind::Write, false,
        [mode_words = *mode_words, settings_words = *settings_words,
         peak_words = peak_words.value_or(QList<QPair<int, quint16>>{}), force, mode_block, settings_block,
         peak_block](PanelWorkerBase &w, ModbusClient &c, int unit) {
            Ch1ldPanel::SettingsSteps steps;
            steps.append(Ch1ldPanel::write_block_step(w, c, unit, mode_words, Ch1ldPanel::mode_what(), {},
                                                      QStringList{settings_block} + peak_block));
            if (!steps.last().ok)
                return steps;
            steps.append(Ch1ldPanel::write_block_step(w, c, unit, settings_words, Ch1ldPanel::settings_what(),
                                                      {mode_block}, peak_block));
            if (!steps.last().ok || !force)
                return steps;
            // The threshold's two words are one value.
            steps.append(Ch1ldPanel::write_block_step(w, c, unit, peak_words, Ch1ldPanel::peak_what(),
                                                      {mode_block, settings_block}, {}, 2));
            return steps;
        },
        [panel_, self, serial, plan](const Ch1ldPanel::SettingsSteps &steps) {
            // What went in is the module's, whether or not the dialog is
            // still there to show it.
            if (!steps.isEmpty())
                panel_->took_mode_write(steps[0], plan.value);
            if (!steps.isEmpty() && steps[0].ok && !steps[0].stale)
                panel_->_apply_mode_visibility();
            if (steps.size() > 1)
                panel_->took_settings_write(steps[1], plan.settings);
            if (steps.size() > 2)
                panel_->took_peak_write(steps[2], plan.peak);
            if (self && self->_ends(serial))
                self->_show_writes(plan, steps);
        },
        &error);
    if (!sent) {
        _ends(serial);
        _tell_write_failure(error);
    }
    return sent;
}

void LoadcellModeDialog1ld::_show_writes(const WritePlan &plan, const QList<SettingsStep> &steps)
{
    // What went in is the module's now (a later read shows what it holds),
    // in the fields the user left as they went out.
    const auto take = [&](const QList<QWidget *> &fields) {
        QList<QWidget *> unchanged;
        for (QWidget *field : fields)
            if (plan.sent.value(field) == shown_value(field))
                unchanged.append(field);
        _fields.take_written(unchanged);
    };
    const QList<QList<QWidget *>> blocks{
        {mode_combo},
        plan.force ? QList<QWidget *>{sample_speed_combo, filter_strength_combo} : _settings_fields(),
        _peak_fields()};
    const int expected = plan.force ? 3 : 2;
    for (int i = 0; i < expected; ++i) {
        const SettingsStep none;
        const SettingsStep &step = i < steps.size() ? steps[i] : none;
        // Each write notes what it heard; a failed one tells its own outcome.
        _heard(step);
        if (!step.ok) {
            _tell_write_failure(step.error);
            Q_EMIT write_done(false);
            return;
        }
        take(blocks[i]);
    }
    const QString written = SL("Written: %1.").arg(plan.force ? SL("force mode") : SL("scale mode"));
    _show_status(written);
    _read_back.owe(written);
    QTimer::singleShot(REREAD_MS, this, [this, epoch = panel->module_epoch()] {
        // The panel took another module since: nothing of this write is
        // there to read back.
        if (panel->module_epoch() == epoch)
            _read_once();
    });
    Q_EMIT write_done(true);
}

} // namespace orlune
