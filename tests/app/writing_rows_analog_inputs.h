#pragma once
// The rows of test_refused_reads_writing_dialogs for the analog inputs
// modules' dialogs: the shared alarm configuration dialog (over a refused
// alarm block, and over a mode or an output the lists do not offer) and the
// shared calibration dialog (over refused offsets, and over an offset answer
// cut short), on each module that opens them.

#include "refused_read_dialogs.h"
#include "writing_dialog_rig.h"

#include "core/word_convert.h"
#include "panels/common/latched_table_dialog.h"

#include <QPushButton>

#include <memory>
#include <utility>
#include <vector>

namespace orlune::test::refused {

namespace writing_inputs {

constexpr int FC_READ_DISCRETE = 2;
constexpr int FC_READ_HOLDING = 3;
constexpr int FC_READ_INPUT = 4;
// The shared blocks of the analog inputs (holding registers).
constexpr int OFFSETS = 600;
constexpr int GAINS = 620;
constexpr int ALARM_MODE = 660;
constexpr int ALARM_MIN = 680;
constexpr int ALARM_MAX = 700;
constexpr int ALARM_OUTPUT = 720;
constexpr int LATCHED_ALARMS = 640;  // discrete inputs

// A module as its rows need it: uid, channels, the alarm output column, how
// its dialogs name a channel (%1: its number), and whether its polls rest
// while a configuration dialog is open.
struct Inputs {
    int uid = 0;
    int channels = 4;
    bool output = false;
    const char *channel = "CH %1";
    bool polls_rest = false;
    // The raw reading at full scale of channel 1, which the single-point
    // calculator works from.
    double full_scale = 20000.0;
};

inline QString channel_of(const Inputs &m, int number) { return QString::fromLatin1(m.channel).arg(number); }

inline AlarmConfigDialog *alarm_dialog(Run &run)
{
    analog_input_panel *p = ai_of(run);
    return p ? p->_alarm_config_dialog.data() : nullptr;
}

inline CalibrationConfigDialog *calibration_dialog(Run &run)
{
    analog_input_panel *p = ai_of(run);
    return p ? p->_calibration_dialog.data() : nullptr;
}

inline QString alarm_said(Run &run, const RecordedBoxes &boxes)
{
    AlarmConfigDialog *d = alarm_dialog(run);
    return (d ? d->_status_lbl->text() : QString()) + QLatin1Char('|') + boxes.texts().join(QLatin1Char('|'));
}

// The answers of the dialog's block the panel owes once the dialog's own
// read is out (the attach's too, where it was not handled yet), and those it
// has handled: a row changes fields only once the dialog's read has come
// back, so no answer overwrites what it sets.
struct Answers {
    int owed = 1;
    int handled = 0;
    bool done() const { return handled >= owed; }
};

// Opens `dialog` counting the answers of its block: the alarm settings, or
// the gains (the calibration dialog reads them after the offsets).
inline std::function<void(Run &)> open_counting(Dialog dialog, std::shared_ptr<Answers> answers)
{
    return [dialog, answers](Run &run) {
        analog_input_panel *p = ai_of(run);
        QVERIFY(p);
        const bool alarms = dialog == Dialog::AlarmSettings;
        const AiBlock block = alarms ? AiBlock::AlarmConfig : AiBlock::Gains;
        const bool attach_read = run.log.reads_of({FC_READ_HOLDING, alarms ? ALARM_MODE : GAINS}) > 0;
        const bool attach_handled = (alarms ? p->alarm_config.has_value() : p->current_gains().has_value()) ||
                                    p->block_refusal(block).has_value();
        answers->owed = attach_read && !attach_handled ? 2 : 1;
        answers->handled = 0;
        QWidget *context = p->host_widget();
        if (alarms)
            p->add_alarm_config_listener(context, [answers](const QList<AlarmChannelConfig> &) { ++answers->handled; });
        else
            p->add_gains_listener(context, [answers](const QList<double> &) { ++answers->handled; });
        p->add_refusal_listener(context, [answers, block](const AiBlock &b, const QString &, CommFailureKind) {
            answers->handled += b == block ? 1 : 0;
        });
        open_dialog(run, dialog);
    };
}

// A module whose polls rest while the dialog is open: its latched alarms
// read marks the end of what a press queued.
inline void mark_by_latched_read(const Inputs &m, WritingRow &row)
{
    if (!m.polls_rest)
        return;
    row.mark = [](Run &run) { ai_of(run)->request_ai_alarm_latched_status_refresh(); };
    row.marked = {FC_READ_DISCRETE, LATCHED_ALARMS};
}

inline WritingRow alarm_row(const Inputs &m, const std::shared_ptr<Answers> &answers)
{
    WritingRow row;
    row.uid = m.uid;
    row.values = {FC_READ_INPUT, 0};
    mark_by_latched_read(m, row);
    row.open = open_counting(Dialog::AlarmSettings, answers);
    row.write = [](Run &run) {
        AlarmConfigDialog *d = alarm_dialog(run);
        QVERIFY(d);
        d->_write_clicked();
    };
    row.said = alarm_said;
    return row;
}

// The module refuses its alarm minima: every field is unknown. Modes (and
// outputs) are picked, minima typed, and the maxima of all channels but the
// last; Write names that one. Values the image does not hold.
inline WritingRow alarm_refused(const Inputs &m)
{
    auto answers = std::make_shared<Answers>();
    WritingRow row = alarm_row(m, answers);
    row.refused = {FC_READ_HOLDING, ALARM_MIN};
    row.shows_refused = [answers](Run &run) {
        AlarmConfigDialog *d = alarm_dialog(run);
        return answers->done() && d && d->_status_lbl->text().contains(QStringLiteral("alarm configuration")) &&
               d->_mode_combos[0]->currentIndex() < 0 && d->_max_edits[0]->text().isEmpty();
    };
    const int n = m.channels;
    const bool output = m.output;
    row.set_some = [n, output](Run &run) {
        AlarmConfigDialog *d = alarm_dialog(run);
        QVERIFY(d);
        for (int i = 0; i < n; ++i) {
            pick(d->_mode_combos[i], 1 + i % 4);
            type_into(d->_min_edits[i], QString::number(100 + i));
            if (i < n - 1)
                type_into(d->_max_edits[i], QString::number(1000 + i));
            if (output)
                pick(d->_output_combos[i], 4 - i % 4);
        }
    };
    row.named = QStringLiteral("the upper limit of %1").arg(channel_of(m, n));
    row.set_rest = [n](Run &run) { type_into(alarm_dialog(run)->_max_edits[n - 1], QString::number(1000 + n - 1)); };
    for (int i = 0; i < n; ++i) {
        row.expected.append({ALARM_MODE + i, 1 + i % 4});
        row.expected.append({ALARM_MIN + i, 100 + i});
        row.expected.append({ALARM_MAX + i, 1000 + i});
        if (output)
            row.expected.append({ALARM_OUTPUT + i, 4 - i % 4});
    }
    return row;
}

// The module holds a value in channel 2's `block` (the modes or the
// outputs) that the list does not offer: that field is unknown, the others
// read. Every other list is picked again and a limit changed; Write names
// channel 2's field, and once it is chosen the values set go out.
inline WritingRow alarm_off_the_list(const Inputs &m, int block)
{
    auto answers = std::make_shared<Answers>();
    WritingRow row = alarm_row(m, answers);
    const bool modes = block == ALARM_MODE;
    row.device = [block](LoopbackDevice &dev) { dev.set_holding(block + 1, {quint16(block == ALARM_MODE ? 7 : 9)}); };
    const auto field = [modes](AlarmConfigDialog *d, int i) { return modes ? d->_mode_combos[i] : d->_output_combos[i]; };
    row.shows_refused = [field, answers](Run &run) {
        AlarmConfigDialog *d = alarm_dialog(run);
        return answers->done() && d && !d->_min_edits[0]->text().isEmpty() && field(d, 1)->currentIndex() < 0 &&
               field(d, 0)->currentIndex() >= 0;
    };
    const int n = m.channels;
    const bool output = m.output;
    row.set_some = [n, output, field](Run &run) {
        AlarmConfigDialog *d = alarm_dialog(run);
        QVERIFY(d);
        type_into(d->_min_edits[0], QStringLiteral("111"));
        for (int i = 0; i < n; ++i) {
            QList<QComboBox *> lists{d->_mode_combos[i]};
            if (output)
                lists.append(d->_output_combos[i]);
            for (QComboBox *list : lists)
                if (list != field(d, 1))
                    pick_again(list);
        }
    };
    row.named = (modes ? QStringLiteral("the alarm mode of %1") : QStringLiteral("the output of %1")).arg(channel_of(m, 2));
    row.set_rest = [field](Run &run) { pick(field(alarm_dialog(run), 1), 3); };
    row.expected = {{block + 1, 3}, {ALARM_MIN, 111}};
    return row;
}

inline void press_write_all(Run &run)
{
    CalibrationConfigDialog *d = calibration_dialog(run);
    QVERIFY(d);
    d->_write_all_btn->click();
}

inline QString calibration_said(Run &run, const RecordedBoxes &)
{
    CalibrationConfigDialog *d = calibration_dialog(run);
    return d ? d->_status_lbl->text() : QString();
}

// The module refuses its offsets: every offset is unknown. All but the last
// are typed with a gain; a write of every channel names the last offset.
inline WritingRow calibration_refused(const Inputs &m)
{
    WritingRow row;
    row.uid = m.uid;
    row.refused = {FC_READ_HOLDING, OFFSETS};
    row.values = {FC_READ_INPUT, 0};
    mark_by_latched_read(m, row);
    auto answers = std::make_shared<Answers>();
    row.open = open_counting(Dialog::Offsets, answers);
    const int n = m.channels;
    row.shows_refused = [n, answers](Run &run) {
        CalibrationConfigDialog *d = calibration_dialog(run);
        if (!answers->done() || !d || d->_gain_edits[0]->text().isEmpty())
            return false;
        for (int i = 0; i < n; ++i)
            if (!d->_offset_edits[i]->text().isEmpty())
                return false;
        return true;
    };
    row.set_some = [n](Run &run) {
        CalibrationConfigDialog *d = calibration_dialog(run);
        QVERIFY(d);
        for (int i = 0; i < n - 1; ++i)
            type_into(d->_offset_edits[i], QString::number(11 + i));
        type_into(d->_gain_edits[0], QStringLiteral("1.25"));
    };
    row.write = press_write_all;
    row.said = calibration_said;
    row.named = QStringLiteral("the offset of %1").arg(channel_of(m, n));
    row.set_rest = [n](Run &run) { type_into(calibration_dialog(run)->_offset_edits[n - 1], QString::number(11 + n - 1)); };
    for (int i = 0; i < n; ++i)
        row.expected.append({OFFSETS + i, 11 + i});
    const auto words = encode_float_words(1.25);
    row.expected.append({GAINS, (*words)[0]});
    row.expected.append({GAINS + 1, (*words)[1]});
    return row;
}

// The module answers its offsets short, with the first `carried` channels:
// the rest are unknown. Channel 1's offset typed, its own Write refuses
// (the block goes whole, and the others' offsets are not known), naming
// them; typed, they go out with a write of every channel.
inline WritingRow calibration_short(const Inputs &m, int carried)
{
    WritingRow row;
    row.uid = m.uid;
    row.device = short_answer_at({FC_READ_HOLDING, OFFSETS}, carried);
    row.values = {FC_READ_INPUT, 0};
    mark_by_latched_read(m, row);
    auto answers = std::make_shared<Answers>();
    row.open = open_counting(Dialog::Offsets, answers);
    const int n = m.channels;
    row.shows_refused = [n, carried, answers](Run &run) {
        CalibrationConfigDialog *d = calibration_dialog(run);
        return answers->done() && d && !d->_offset_edits[carried - 1]->text().isEmpty() && d->_offset_edits[n - 1]->text().isEmpty() &&
               d->_offset_edits[n - 1]->placeholderText() == ReadFields::unknown_placeholder();
    };
    row.set_some = [](Run &run) { type_into(calibration_dialog(run)->_offset_edits[0], QStringLiteral("21")); };
    row.write = [](Run &run) {
        CalibrationConfigDialog *d = calibration_dialog(run);
        QVERIFY(d);
        d->_write_channel(0);
    };
    row.write_again = press_write_all;
    row.said = calibration_said;
    QStringList missing;
    for (int i = carried; i < n; ++i)
        missing.append(QString::number(i + 1));
    row.named = missing.size() == 1
        ? QStringLiteral("offset of channel %1").arg(missing.first())
        : QStringLiteral("offset of channels %1 and %2").arg(missing.mid(0, missing.size() - 1).join(QStringLiteral(", ")),
                                                             missing.last());
    row.set_rest = [n, carried](Run &run) {
        for (int i = carried; i < n; ++i)
            type_into(calibration_dialog(run)->_offset_edits[i], QString::number(31 + i));
    };
    row.expected.append({OFFSETS, 21});
    for (int i = carried; i < n; ++i)
        row.expected.append({OFFSETS + i, 31 + i});
    return row;
}

// How a press's requests reach the stand-in on a module whose polls rest
// while the dialog is open: its latched alarms read marks them done.
inline std::function<void(Run &)> settle_by_mark(const Inputs &m)
{
    if (!m.polls_rest)
        return {};
    return [](Run &run) {
        const Request marked{FC_READ_DISCRETE, LATCHED_ALARMS};
        const int reads = run.log.reads_of(marked);
        ai_of(run)->request_ai_alarm_latched_status_refresh();
        QVERIFY(QTest::qWaitFor([&] { return run.log.reads_of(marked) > reads; }, 8000));
    };
}

// The calibration dialog with nothing refused: channels 1 and 2 typed
// (offset and gain), channel 1 written; the read-back after that write
// leaves channel 2 as typed, and channel 2's Write sends what was typed.
inline TypedRowsCase calibration_typed_rows(const Inputs &m)
{
    TypedRowsCase c;
    c.uid = m.uid;
    c.values = {FC_READ_INPUT, 0};
    c.settle = settle_by_mark(m);
    auto answers = std::make_shared<Answers>();
    c.open = [answers](Run &run) {
        open_counting(Dialog::Offsets, answers)(run);
        QVERIFY2(QTest::qWaitFor([&] { return answers->done(); }, 8000), "the dialog read the module");
    };
    const QStringList offsets{QStringLiteral("101"), QStringLiteral("222")};
    const QStringList gains{QStringLiteral("1.5"), QStringLiteral("2.25")};
    c.type_both = [offsets, gains](Run &run) {
        CalibrationConfigDialog *d = calibration_dialog(run);
        QVERIFY(d);
        for (int i = 0; i < 2; ++i) {
            type_into(d->_offset_edits[i], offsets[i]);
            type_into(d->_gain_edits[i], gains[i]);
        }
    };
    c.write_first = [](Run &run) {
        CalibrationConfigDialog *d = calibration_dialog(run);
        QVERIFY(d);
        QCOMPARE(d->_write_channel(0), CalibrationConfigDialog::WriteOutcome::Sent);
    };
    c.read_back = {FC_READ_HOLDING, OFFSETS};
    c.second_shows_typed = [offsets, gains](Run &run) {
        CalibrationConfigDialog *d = calibration_dialog(run);
        return d && d->_offset_edits[1]->text() == offsets[1] && d->_gain_edits[1]->text() == gains[1];
    };
    c.write_second = [](Run &run) {
        CalibrationConfigDialog *d = calibration_dialog(run);
        QVERIFY(d);
        QCOMPARE(d->_write_channel(1), CalibrationConfigDialog::WriteOutcome::Sent);
    };
    for (int i = 0; i < 2; ++i) {
        c.expected.append({OFFSETS + i, offsets[i].toInt()});
        const auto words = encode_float_words(gains[i].toDouble());
        c.expected.append({GAINS + 2 * i, (*words)[0]});
        c.expected.append({GAINS + 2 * i + 1, (*words)[1]});
    }
    return c;
}

// The calibration dialog's calculators filled for the first module, its
// entries and its results, and left so across the change of module; the
// calculator's "Set and write" pressed on the second one once the dialog
// shows that module's values. What goes out must stem from nothing entered
// or computed for the first module:
// - one point: engineering value 55 entered and the gain calculated on
//   channel 1 (the offset the module gave, 0 on both modules); the set puts
//   the gain the second module's own entries give, not 55 / (raw + 0);
// - two points: raw 1000 / 9000 and engineering 5 / 105 entered and
//   calculated (offset -600, gain 0.0125); the set puts what the dialog's
//   own start gives. The first module's offset of channel 1 is 7, so that
//   neither module holds what that start writes.
inline WritingRow calculator_change_row(const Inputs &m, bool two_points)
{
    WritingRow row;
    row.uid = m.uid;
    row.values = {FC_READ_INPUT, 0};
    mark_by_latched_read(m, row);
    auto answers = std::make_shared<Answers>();
    row.open = open_counting(Dialog::Offsets, answers);
    row.write_lands = true;
    if (two_points)
        row.first_module = [](LoopbackDevice &dev) { dev.set_holding(OFFSETS, {7}); };
    row.set_some = [answers, two_points](Run &run) {
        CalibrationConfigDialog *d = calibration_dialog(run);
        QVERIFY(d);
        QVERIFY2(QTest::qWaitFor([&] { return answers->done(); }, 8000), "the dialog read the first module");
        d->_apply_combo->setCurrentIndex(0);
        if (two_points) {
            type_into(d->_mm_raw_min_edit, QStringLiteral("1000"));
            type_into(d->_mm_raw_max_edit, QStringLiteral("9000"));
            type_into(d->_mm_eng_min_edit, QStringLiteral("5"));
            type_into(d->_mm_eng_max_edit, QStringLiteral("105"));
            d->_calculate_gain_minmax();
            QCOMPARE(d->_mm_offset_result->text(), QStringLiteral("-600"));
            QVERIFY(!d->_mm_gain_result->text().isEmpty());
        } else {
            type_into(d->_calc_engineering_edit, QStringLiteral("55"));
            d->_calculate_gain();
            QVERIFY(!d->_calc_gain_result->text().isEmpty());
        }
    };
    row.write = [two_points](Run &run) {
        CalibrationConfigDialog *d = calibration_dialog(run);
        QVERIFY(d);
        // The second module's values are on screen (and in the calculator's
        // offset) before the set is pressed.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         return !d->_offset_edits.last()->text().isEmpty() && !d->_gain_edits.last()->text().isEmpty() &&
                                !d->_calc_offset_edit->text().isEmpty();
                     },
                     8000),
                 "the dialog shows the second module's values");
        if (two_points)
            d->_set_gain_minmax();
        else
            d->_set_gain();
    };
    const auto first_word = [](double gain) { return int((*encode_float_words(gain))[0]); };
    if (two_points)
        row.expected = {{OFFSETS, int(quint16(qint16(-600)))}, {GAINS, first_word(0.0125)}};
    else
        row.expected = {{GAINS, first_word(55.0 / m.full_scale)}};
    return row;
}

// ---------------------------------------------------------------- a read that fails keeps

inline QList<Request> alarm_blocks(const Inputs &m)
{
    QList<Request> blocks{{FC_READ_HOLDING, ALARM_MODE}, {FC_READ_HOLDING, ALARM_MIN}, {FC_READ_HOLDING, ALARM_MAX}};
    if (m.output)
        blocks.append({FC_READ_HOLDING, ALARM_OUTPUT});
    return blocks;
}

// The alarm dialog once it shows the module's settings: Read refused again,
// Write of every channel.
inline KeptRow alarm_kept_row(const Inputs &m)
{
    KeptRow row;
    row.uid = m.uid;
    row.values = {FC_READ_INPUT, 0};
    auto answers = std::make_shared<Answers>();
    row.open = open_counting(Dialog::AlarmSettings, answers);
    row.dialog = [](Run &run) -> QWidget * { return alarm_dialog(run); };
    const int n = m.channels;
    row.shows_read = [answers, n](Run &run) {
        AlarmConfigDialog *d = alarm_dialog(run);
        return answers->done() && d && d->_mode_combos[n - 1]->currentIndex() >= 0 &&
               !d->_max_edits[n - 1]->text().isEmpty();
    };
    row.refused = alarm_blocks(m);
    row.reread = [](Run &run) {
        AlarmConfigDialog *d = alarm_dialog(run);
        QVERIFY(d);
        QPushButton *read = nullptr;
        for (QPushButton *b : d->findChildren<QPushButton *>())
            if (b->text() == channel_dialog::read_caption())
                read = b;
        QVERIFY(read);
        read->click();
    };
    row.says_refused = [](Run &run, const RecordedBoxes &) {
        AlarmConfigDialog *d = alarm_dialog(run);
        return d && d->_status_lbl->isVisible() && d->_status_lbl->text().contains(QStringLiteral("alarm configuration"));
    };
    row.write = [](Run &run) {
        AlarmConfigDialog *d = alarm_dialog(run);
        QVERIFY(d);
        QCOMPARE(d->_write_clicked(), AiHostDialog::WriteOutcome::Sent);
    };
    for (int i = 0; i < n; ++i) {
        row.written.append({ALARM_MODE + i, 0});
        row.written.append({ALARM_MIN + i, 0});
        row.written.append({ALARM_MAX + i, 0});
        if (m.output)
            row.written.append({ALARM_OUTPUT + i, 0});
    }
    return row;
}

// The same dialog with every field set by the user, written: values the
// stand-in's images do not hold.
inline KeptRow alarm_taken_row(const Inputs &m)
{
    KeptRow row = alarm_kept_row(m);
    const int n = m.channels;
    const bool output = m.output;
    row.type = [n, output](Run &run) {
        AlarmConfigDialog *d = alarm_dialog(run);
        QVERIFY(d);
        for (int i = 0; i < n; ++i) {
            pick(d->_mode_combos[i], 1 + (i + 1) % 4);
            type_into(d->_min_edits[i], QString::number(101 + i));
            type_into(d->_max_edits[i], QString::number(1001 + i));
            if (output)
                pick(d->_output_combos[i], 4 - i % 4);
        }
    };
    row.written.clear();
    for (int i = 0; i < n; ++i) {
        row.written.append({ALARM_MODE + i, 1 + (i + 1) % 4});
        row.written.append({ALARM_MIN + i, 101 + i});
        row.written.append({ALARM_MAX + i, 1001 + i});
        if (output)
            row.written.append({ALARM_OUTPUT + i, 4 - i % 4});
    }
    return row;
}

// The calibration dialog once it shows the module's offsets and gains: its
// blocks read again and refused (the dialog has no Read button: its own
// read, as after a refused write of one channel), then channel 1's Write,
// which sends the other channels as the dialog knows the module holds them.
inline KeptRow calibration_kept_row(const Inputs &m)
{
    KeptRow row;
    row.uid = m.uid;
    row.values = {FC_READ_INPUT, 0};
    auto answers = std::make_shared<Answers>();
    row.open = open_counting(Dialog::Offsets, answers);
    row.dialog = [](Run &run) -> QWidget * { return calibration_dialog(run); };
    row.shows_read = [answers](Run &run) {
        CalibrationConfigDialog *d = calibration_dialog(run);
        return answers->done() && d && !d->_offset_edits.last()->text().isEmpty() &&
               !d->_gain_edits.last()->text().isEmpty();
    };
    row.refused = {{FC_READ_HOLDING, OFFSETS}, {FC_READ_HOLDING, GAINS}};
    row.reread = [](Run &run) {
        CalibrationConfigDialog *d = calibration_dialog(run);
        QVERIFY(d);
        d->_read_once();
    };
    row.says_refused = [](Run &run, const RecordedBoxes &) {
        CalibrationConfigDialog *d = calibration_dialog(run);
        return d && d->_status_lbl->text().contains(QStringLiteral("was refused"));
    };
    row.write = [](Run &run) {
        CalibrationConfigDialog *d = calibration_dialog(run);
        QVERIFY(d);
        QCOMPARE(d->_write_channel(0), CalibrationConfigDialog::WriteOutcome::Sent);
    };
    for (int i = 0; i < m.channels; ++i)
        row.written << Written{OFFSETS + i, 0} << Written{GAINS + 2 * i, 0} << Written{GAINS + 2 * i + 1, 0};
    return row;
}

// Every channel typed, written with one Write of all channels (twice).
inline KeptRow calibration_taken_row(const Inputs &m)
{
    KeptRow row = calibration_kept_row(m);
    const int n = m.channels;
    // Gains whose words are both other than the images' (1.0: 0x3F80, 0).
    const auto gain = [](int i) { return QStringLiteral("1.1%1").arg(1 + i); };
    row.type = [n, gain](Run &run) {
        CalibrationConfigDialog *d = calibration_dialog(run);
        QVERIFY(d);
        for (int i = 0; i < n; ++i) {
            type_into(d->_offset_edits[i], QString::number(11 + i));
            type_into(d->_gain_edits[i], gain(i));
        }
    };
    row.write = [](Run &run) {
        CalibrationConfigDialog *d = calibration_dialog(run);
        QVERIFY(d);
        QCOMPARE(d->_write_clicked(), CalibrationConfigDialog::WriteOutcome::Sent);
    };
    row.written.clear();
    for (int i = 0; i < n; ++i) {
        const auto words = encode_float_words(gain(i).toDouble());
        row.written << Written{OFFSETS + i, 11 + i} << Written{GAINS + 2 * i, (*words)[0]}
                    << Written{GAINS + 2 * i + 1, (*words)[1]};
    }
    return row;
}

// The modules whose inputs open the shared alarm and calibration dialogs.
inline std::vector<std::pair<QString, Inputs>> input_modules()
{
    return {{QStringLiteral("0-10 V"), Inputs{10, 4, false, "CH %1", false, 10000.0}},
            {QStringLiteral("4-20 mA"), Inputs{9, 4, false}},
            {QStringLiteral("universal"), Inputs{18, 4, true}},
            {QStringLiteral("8-channel 4-20 mA"), Inputs{19, 8, false}},
            {QStringLiteral("300 mA inputs"), Inputs{25, 2, false, "Input %1", true, 40000.0}},
            {QStringLiteral("2AI V/I"), Inputs{20, 2, false, "CH %1", true, 10000.0}},
            {QStringLiteral("8-channel V/I"), Inputs{24, 8, false}},
            {QStringLiteral("Qor 4AI 4-20 mA"), Inputs{26, 4, false}},
            {QStringLiteral("Qor 4AI 0-10 V"), Inputs{27, 4, false, "CH %1", false, 10000.0}}};
}

// The modules the cases of a refused or short block cover beyond the two
// rows every module has.
inline bool with_every_case(const QString &module)
{
    return !module.startsWith(QStringLiteral("2AI")) && !module.startsWith(QStringLiteral("8-channel V/I")) &&
           !module.startsWith(QStringLiteral("Qor"));
}

} // namespace writing_inputs

inline std::vector<std::pair<QString, WritingRow>> analog_inputs_writing_rows()
{
    using namespace writing_inputs;
    std::vector<std::pair<QString, WritingRow>> rows;
    for (const auto &[module, m] : input_modules()) {
        rows.emplace_back(module + QStringLiteral(" alarms refused"), alarm_refused(m));
        rows.emplace_back(module + QStringLiteral(" offsets refused"), calibration_refused(m));
        if (!with_every_case(module))
            continue;
        rows.emplace_back(module + QStringLiteral(" alarm mode off the list"), alarm_off_the_list(m, ALARM_MODE));
        rows.emplace_back(module + QStringLiteral(" offsets short"), calibration_short(m, m.channels / 2));
    }
    rows.emplace_back(QStringLiteral("universal alarm output off the list"),
                      alarm_off_the_list(Inputs{18, 4, true}, ALARM_OUTPUT));
    return rows;
}

// One row for each of these dialogs on each module, for the change of module.
inline std::vector<std::pair<QString, WritingRow>> analog_inputs_module_change_rows()
{
    QStringList names;
    for (const auto &[module, m] : writing_inputs::input_modules())
        names << module + QStringLiteral(" alarms refused") << module + QStringLiteral(" offsets refused");
    auto rows = rows_named(analog_inputs_writing_rows(), names);
    // The calibration dialog's calculators, filled for the first module.
    for (const auto &[module, m] : writing_inputs::input_modules()) {
        rows.emplace_back(module + QStringLiteral(" calculator one point"), writing_inputs::calculator_change_row(m, false));
        rows.emplace_back(module + QStringLiteral(" calculator two points"), writing_inputs::calculator_change_row(m, true));
    }
    return rows;
}

// Dialogs with a Write per row: two rows typed, the first one written. The
// alarm dialog writes every channel with one Write, so only the calibration
// dialog is here, on each module.
inline std::vector<std::pair<QString, TypedRowsCase>> analog_inputs_typed_rows_cases()
{
    std::vector<std::pair<QString, TypedRowsCase>> cases;
    for (const auto &[module, m] : writing_inputs::input_modules())
        cases.emplace_back(module + QStringLiteral(" calibration"), writing_inputs::calibration_typed_rows(m));
    return cases;
}

// A good read, then the block refused and read again: one row per writing
// dialog (alarm settings, calibration) on each module.
inline std::vector<std::pair<QString, KeptRow>> analog_inputs_kept_rows()
{
    std::vector<std::pair<QString, KeptRow>> rows;
    for (const auto &[module, m] : writing_inputs::input_modules()) {
        rows.emplace_back(module + QStringLiteral(" alarms"), writing_inputs::alarm_kept_row(m));
        rows.emplace_back(module + QStringLiteral(" calibration"), writing_inputs::calibration_kept_row(m));
    }
    // The panels whose refresh (Reconnect, F5) reads the dialogs' blocks
    // again: the refresh as the re-read.
    for (const auto &[module, m] : writing_inputs::input_modules()) {
        if (module != QStringLiteral("0-10 V") && module != QStringLiteral("8-channel 4-20 mA"))
            continue;
        for (KeptRow row : {writing_inputs::alarm_kept_row(m), writing_inputs::calibration_kept_row(m)}) {
            const bool alarms = row.refused.size() > 2;
            row.reread = [](Run &run) { run.rig->window->_on_refresh_clicked(); };
            rows.emplace_back(module + (alarms ? QStringLiteral(" alarms at F5") : QStringLiteral(" calibration at F5")),
                              row);
        }
    }
    return rows;
}

// Values typed and written, the module takes them, its read-back refused:
// the same dialogs.
inline std::vector<std::pair<QString, KeptRow>> analog_inputs_taken_rows()
{
    std::vector<std::pair<QString, KeptRow>> rows;
    for (const auto &[module, m] : writing_inputs::input_modules()) {
        rows.emplace_back(module + QStringLiteral(" alarms"), writing_inputs::alarm_taken_row(m));
        rows.emplace_back(module + QStringLiteral(" calibration"), writing_inputs::calibration_taken_row(m));
    }
    return rows;
}

} // namespace orlune::test::refused
