// The calibration dialog against a small analog host panel that reads and
// writes a real Modbus device on loopback: read-back into the editors, the
// layout, write batches, the writes themselves and the two gain calculators.

#include "loopback_device.h"
#include "recorded_boxes.h"
#include "widget_texts.h"
#include "worker_drain.h"

#include "core/word_convert.h"
#include "modbus/link_description.h"
#include "modbus/modbus_client.h"
#include "panels/analog_in/panel_4ch_20ma.h"
#include "panels/analog_in/panel_8ch_vi.h"
#include "panels/common/calibration_dialog.h"
#include "panels/common/panel_cm_multifuction.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <memory>

using namespace orlune;
using orlune::test::LoopbackDevice;
using orlune::test::texts;

namespace {

constexpr int OFFSET_BASE = 100; // protocol addresses of the test module's blocks
constexpr int GAIN_BASE = 200;

QVector<quint16> float_words(float f)
{
    quint32 bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return {quint16(bits >> 16), quint16(bits & 0xffff)};
}

// The user's typing: the text as typed, so the field counts as theirs.
void type(QLineEdit *edit, const QString &text)
{
    edit->setText(text);
    Q_EMIT edit->textEdited(text);
}

float words_float(quint16 hi, quint16 lo)
{
    const quint32 bits = (quint32(hi) << 16) | lo;
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// An analog host panel with a synchronous bus path: requests are queued to
// the GUI thread's event loop (as a worker's answers would arrive) and then
// talk to the device directly.
class TestAiPanel : public QWidget, public CalibrationHost {
public:
    TestAiPanel(int channels, ModbusClientPtr client) : channels(channels), client(std::move(client)) {}

    int channels;
    ModbusClientPtr client;
    bool link_up = true;
    bool with_keys = true;
    QPointer<CalibrationConfigDialog> dialog;
    int holding_refreshes = 0;
    int gain_refreshes = 0;
    QList<QList<int>> offset_writes;
    QList<QList<double>> gain_writes;
    std::optional<double> raw_override;
    std::optional<int> offset_override;
    std::optional<double> engineering_override;

    using CalibrationHost::publish_current_gains;
    using CalibrationHost::publish_current_offsets;

    QWidget *host_widget() override { return this; }
    bool panel_connected() const override { return link_up && client; }
    QHash<QString, int> panel_register_map() const override
    {
        if (!with_keys)
            return {};
        return {{cm::REG_AI_OFFSET_START(), OFFSET_BASE}, {cm::REG_AI_GAIN_START(), GAIN_BASE}};
    }
    QVariant panel_value(const QString &name) const override
    {
        return name == cm::AI_COUNT_NAMES().first() ? QVariant(channels) : QVariant();
    }
    std::optional<double> calibration_raw_value() const override { return raw_override; }
    std::optional<int> calibration_default_offset() const override { return offset_override; }
    std::optional<double> calibration_default_engineering() const override { return engineering_override; }

    void request_holding_refresh() override
    {
        if (!panel_connected())
            return;
        ++holding_refreshes;
        QMetaObject::invokeMethod(this, [this] { read_offsets(); }, Qt::QueuedConnection);
    }
    void request_gain_refresh() override
    {
        if (!panel_connected())
            return;
        ++gain_refreshes;
        QMetaObject::invokeMethod(this, [this] { read_gains(); }, Qt::QueuedConnection);
    }
    void request_holding_write(const QList<int> &vals) override
    {
        if (!panel_connected())
            return;
        offset_writes.append(vals);
        QMetaObject::invokeMethod(this, [this, vals] {
            QVector<quint16> words;
            for (int v : vals)
                words.append(quint16(qint16(v)));
            const ModbusResult r = client->write_registers(OFFSET_BASE, words, 1);
            _on_write_done(r.is_ok(), r.is_ok() ? QString() : r.describe());
        }, Qt::QueuedConnection);
    }
    void request_gain_write(const QList<double> &vals) override
    {
        if (!panel_connected())
            return;
        gain_writes.append(vals);
        QMetaObject::invokeMethod(this, [this, vals] {
            QVector<quint16> words;
            for (double v : vals)
                words += float_words(float(v));
            const ModbusResult r = client->write_registers(GAIN_BASE, words, 1);
            _on_write_done(r.is_ok(), r.is_ok() ? QString() : r.describe());
        }, Qt::QueuedConnection);
    }

    void _on_write_done(bool ok, const QString &msg)
    {
        if (ok) {
            request_holding_refresh();
            request_gain_refresh();
        }
        if (dialog)
            dialog->handle_calibration_write_result(ok, msg);
    }

private:
    void read_offsets()
    {
        // As the module panels do: a short offset answer is the module's
        // shorter list.
        const ModbusResult r = client->read_holding_registers(OFFSET_BASE, channels, 1);
        if (!r.is_ok_or_short())
            return;
        QList<int> vals;
        for (quint16 w : r.registers)
            vals.append(qint16(w));
        publish_current_offsets(vals);
    }
    void read_gains()
    {
        const ModbusResult r = client->read_holding_registers(GAIN_BASE, 2 * channels, 1);
        if (!r.is_ok())
            return;
        QList<double> vals;
        for (int i = 0; i + 1 < r.registers.size(); i += 2)
            vals.append(double(words_float(r.registers[i], r.registers[i + 1])));
        publish_current_gains(vals);
    }
};

} // namespace

class TestCalibrationDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void fills_defaults_then_reads_module();
    void layout_data();
    void layout();
    void updates_fill_truncate_and_spare_focus();
    void batch_outcomes_data();
    void batch_outcomes();
    void write_all_reaches_module();
    void write_all_refusals_data();
    void write_all_refusals();
    void write_channel_keeps_other_channels();
    void write_channel_refused_until_values_read();
    void write_channel_names_undecodable_channels_data();
    void write_channel_names_undecodable_channels();
    void not_connected_sends_nothing();
    void bus_failure_is_reported();
    void single_point_calculator_data();
    void single_point_calculator();
    void minmax_calculator_data();
    void minmax_calculator();
    void set_gain_all_channels();
    void set_gain_one_channel_and_buttons();
    void set_refusals_change_nothing();
    void set_minmax_out_of_range_and_shared_target();
    void overrides_and_virtual_set();
    void close_and_reopen();
    void status_clears_four_seconds_after_each_message();
    void lifetimes();
    void missing_register_keys_throw();
    void a_reattach_whose_offset_read_fails_sends_nothing();
    void one_read_that_times_out_is_one_silence_data();
    void one_read_that_times_out_is_one_silence();
    void a_read_back_answered_invalidly_keeps_what_was_written_data();
    void a_read_back_answered_invalidly_keeps_what_was_written();
    void a_refused_gain_write_stays_told_past_its_read_back_data();
    void a_refused_gain_write_stays_told_past_its_read_back();
    void write_channel_after_a_short_offset_answer();
    void calculator_offset_unknown_until_read_or_typed();
    void typed_row_stays_through_another_rows_write();
    void a_long_message_wraps_inside_the_dialog();

private:
    std::unique_ptr<TestAiPanel> make_panel(int channels);
    CalibrationConfigDialog *open_dialog(TestAiPanel *panel);
    void wait_for_read(CalibrationConfigDialog *dlg);
    QString ok_style(CalibrationConfigDialog *dlg);
    QString error_style(CalibrationConfigDialog *dlg);
    QVector<quint16> device_offsets(int n) { return dev->holding(OFFSET_BASE, n); }
    QList<float> device_gains(int n)
    {
        const auto w = dev->holding(GAIN_BASE, 2 * n);
        QList<float> out;
        for (int i = 0; i + 1 < w.size(); i += 2)
            out.append(words_float(w[i], w[i + 1]));
        return out;
    }

    std::unique_ptr<LoopbackDevice> dev;
    ModbusClientPtr client;
    std::unique_ptr<TestAiPanel> panel;
};

void TestCalibrationDialog::init()
{
    dev = std::make_unique<LoopbackDevice>();
    QVERIFY(dev->start());
    // Module image: offsets 0, -12, 5, 0 and gains 1.0, 0.995, 1.01, 1.0 (8 channels room).
    dev->set_holding(OFFSET_BASE, {0, quint16(qint16(-12)), 5, 0, 0, 0, 0, 0});
    QVector<quint16> g;
    for (float f : {1.0f, 0.995f, 1.01f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f})
        g += float_words(f);
    dev->set_holding(GAIN_BASE, g);
    client = make_modbus_client(dev->link(0.5, 0));
    QVERIFY(client->connect());
}

void TestCalibrationDialog::cleanup()
{
    panel.reset();
    if (client)
        client->close();
    client.reset();
    dev.reset();
}

std::unique_ptr<TestAiPanel> TestCalibrationDialog::make_panel(int channels)
{
    return std::make_unique<TestAiPanel>(channels, client);
}

CalibrationConfigDialog *TestCalibrationDialog::open_dialog(TestAiPanel *p)
{
    auto *dlg = new CalibrationConfigDialog(p);
    p->dialog = dlg;
    return dlg;
}

void TestCalibrationDialog::wait_for_read(CalibrationConfigDialog *dlg)
{
    QTRY_COMPARE(texts(dlg->_gain_edits).mid(0, 3), (QStringList{"1.000000", "0.995000", "1.010000"}));
    QTRY_COMPARE(texts(dlg->_offset_edits).mid(0, 3), (QStringList{"0", "-12", "5"}));
}

QString TestCalibrationDialog::ok_style(CalibrationConfigDialog *dlg)
{
    const QString text = dlg->_status_lbl->text();
    const QString style = dlg->_status_lbl->styleSheet();
    dlg->_show_status(QStringLiteral("probe"), true);
    const QString ok = dlg->_status_lbl->styleSheet();
    dlg->_status_lbl->setText(text);
    dlg->_status_lbl->setStyleSheet(style);
    return ok;
}

QString TestCalibrationDialog::error_style(CalibrationConfigDialog *dlg)
{
    const QString text = dlg->_status_lbl->text();
    const QString style = dlg->_status_lbl->styleSheet();
    dlg->_show_status(QStringLiteral("probe"), false);
    const QString err = dlg->_status_lbl->styleSheet();
    dlg->_status_lbl->setText(text);
    dlg->_status_lbl->setStyleSheet(style);
    return err;
}

void TestCalibrationDialog::fills_defaults_then_reads_module()
{
    panel = make_panel(4);
    auto *dlg = open_dialog(panel.get());
    // Before the read answers nothing is known: no zeros or unity gains the
    // module may not hold, and exactly one read of each block.
    QCOMPARE(texts(dlg->_offset_edits), QStringList(4, QString()));
    QCOMPARE(texts(dlg->_gain_edits), QStringList(4, QString()));
    for (QLineEdit *e : dlg->_offset_edits + dlg->_gain_edits)
        QCOMPARE(e->placeholderText(), QStringLiteral("unknown"));
    QCOMPARE(panel->holding_refreshes, 1);
    QCOMPARE(panel->gain_refreshes, 1);
    QVERIFY(dlg->_connected);
    wait_for_read(dlg);
    QCOMPARE(dlg->_offset_edits[3]->text(), QStringLiteral("0"));
    QCOMPARE(dlg->_gain_edits[3]->text(), QStringLiteral("1.000000"));
}

void TestCalibrationDialog::layout_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("height");
    QTest::newRow("1 channel") << 1 << 506;
    QTest::newRow("4 channels") << 4 << 644;
    QTest::newRow("8 channels") << 8 << 828;
}

void TestCalibrationDialog::layout()
{
    QFETCH(int, n);
    QFETCH(int, height);
    panel = make_panel(n);
    auto *dlg = open_dialog(panel.get());
    QCOMPARE(dlg->size(), QSize(1150, height));
    QCOMPARE(dlg->_offset_edits.size(), n);
    QCOMPARE(dlg->_gain_edits.size(), n);
    QCOMPARE(dlg->_channel_lbls.size(), n);

    const int off_start = OFFSET_BASE + 40001, gain_start = GAIN_BASE + 40001;
    const QString header = dlg->_range_header_lbl->text();
    for (int v : {off_start, off_start + n - 1, gain_start, gain_start + 2 * n - 1})
        QVERIFY2(header.contains(QString::number(v)), qPrintable(header));

    // The last row shows its own offset register and gain pair.
    QStringList label_texts;
    for (auto *l : dlg->findChildren<QLabel *>())
        label_texts.append(l->text());
    QVERIFY(label_texts.contains(QString::number(off_start + n - 1)));
    const QString last_pair = label_texts.filter(QString::number(gain_start + 2 * (n - 1))).value(0);
    QVERIFY2(last_pair.contains(QString::number(gain_start + 2 * (n - 1) + 1)), qPrintable(last_pair));

    // Validators: the grid's offset editors stop at 16 bits, the calculator's at 31.
    int pos = 0;
    QString big = QStringLiteral("40000");
    QVERIFY(dlg->_offset_edits[0]->validator()->validate(big, pos) != QValidator::Acceptable);
    QString min16 = QStringLiteral("-32768");
    QCOMPARE(dlg->_offset_edits[0]->validator()->validate(min16, pos), QValidator::Acceptable);
    QVERIFY(dlg->_calc_offset_edit->validator()->validate(big, pos) == QValidator::Acceptable);
    QString min32 = QStringLiteral("-2147483648");
    QVERIFY(dlg->_calc_offset_edit->validator()->validate(min32, pos) != QValidator::Acceptable);
    QVERIFY(qobject_cast<const FixedFloatValidator *>(dlg->_gain_edits[0]->validator()));
    QVERIFY(qobject_cast<const FixedFloatValidator *>(dlg->_mm_eng_max_edit->validator()));

    // Result fields are read-only; the min/max ones show the column headers while empty.
    QVERIFY(dlg->_calc_gain_result->isReadOnly());
    QVERIFY(dlg->_mm_gain_result->isReadOnly());
    QVERIFY(dlg->_mm_offset_result->isReadOnly());
    QVERIFY(!dlg->_mm_gain_result->placeholderText().isEmpty());
    QVERIFY(!dlg->_mm_offset_result->placeholderText().isEmpty());

    // Initial calculator texts.
    QCOMPARE(dlg->_calc_engineering_edit->text(), QStringLiteral("100"));
    QCOMPARE(dlg->_mm_eng_max_edit->text(), QStringLiteral("100"));
    QCOMPARE(dlg->_mm_raw_max_edit->text(), QStringLiteral("20000"));
    QVERIFY(dlg->_calc_info_lbl->text().contains(QStringLiteral("20000")));

    // Apply-to items: every channel with its index, then all channels with -1; the two mirror.
    for (QComboBox *combo : {dlg->_apply_combo, dlg->_apply_combo2}) {
        QCOMPARE(combo->count(), n + 1);
        for (int i = 0; i < n; ++i) {
            QCOMPARE(combo->itemData(i).toInt(), i);
            QCOMPARE(combo->itemText(i), dlg->_channel_lbls[i]->text());
        }
        QCOMPARE(combo->itemData(n).toInt(), -1);
        QCOMPARE(combo->currentIndex(), 0);
    }
    dlg->_apply_combo->setCurrentIndex(n);
    QCOMPARE(dlg->_apply_combo2->currentIndex(), n);
    dlg->_apply_combo2->setCurrentIndex(n - 1);
    QCOMPARE(dlg->_apply_combo->currentIndex(), n - 1);

    // Shown, the status line stays outside the scrolling page.
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    QCOMPARE(dlg->size(), QSize(1150, height));
    QVERIFY(dlg->_status_lbl->isVisible());
    QCOMPARE(dlg->_status_lbl->parentWidget(), static_cast<QWidget *>(dlg)); // not inside the scrolling page
}

void TestCalibrationDialog::updates_fill_truncate_and_spare_focus()
{
    panel = make_panel(4);
    // Nothing read as the dialog opens: the lists below are its first answers.
    panel->link_up = false;
    auto *dlg = open_dialog(panel.get());
    panel->link_up = true;

    // A shorter list leaves the channels it does not carry, never read,
    // unknown (never 0 or 1.0); a longer one has its extra entries ignored.
    panel->publish_current_offsets({7});
    panel->publish_current_gains({2.0});
    QCOMPARE(texts(dlg->_offset_edits), (QStringList{"7", "", "", ""}));
    QCOMPARE(texts(dlg->_gain_edits), (QStringList{"2.000000", "", "", ""}));
    QCOMPARE(dlg->_offset_edits[3]->placeholderText(), QStringLiteral("unknown"));

    panel->publish_current_offsets({1, 2, 3, 4, 5, 6});
    QCOMPARE(texts(dlg->_offset_edits), (QStringList{"1", "2", "3", "4"}));
    // A later answer cut short changes no channel it did not carry: what
    // this showing read stays.
    panel->publish_current_offsets({5});
    panel->publish_current_gains({});
    QCOMPARE(texts(dlg->_offset_edits), (QStringList{"5", "2", "3", "4"}));
    QCOMPARE(texts(dlg->_gain_edits), (QStringList{"2.000000", "", "", ""}));

    dlg->show();
    QApplication::setActiveWindow(dlg);
    QVERIFY(QTest::qWaitForWindowActive(dlg));
    dlg->_offset_edits[1]->setFocus();
    QTRY_VERIFY(dlg->_offset_edits[1]->hasFocus());
    // Focus alone does not hold a field: an update still fills it.
    panel->publish_current_offsets({8, 8, 8, 8});
    QCOMPARE(texts(dlg->_offset_edits), (QStringList{"8", "8", "8", "8"}));
    // What the user types there is kept.
    dlg->_offset_edits[1]->clear();
    QTest::keyClicks(dlg->_offset_edits[1], QStringLiteral("-5"));
    panel->publish_current_offsets({9, 9, 9, 9});
    QCOMPARE(texts(dlg->_offset_edits), (QStringList{"9", "-5", "9", "9"}));
}

void TestCalibrationDialog::batch_outcomes_data()
{
    QTest::addColumn<int>("pending");
    QTest::addColumn<QVariantList>("completions"); // pairs ok, msg
    QTest::addColumn<QString>("expected");         // "<default>" / "<success>" for our own texts
    QTest::addColumn<bool>("error");

    QTest::newRow("idle success shows its message") << 0 << QVariantList{true, "Done"} << "Done" << false;
    QTest::newRow("idle failure shows its message") << 0 << QVariantList{false, "Bus error"} << "Bus error" << true;
    QTest::newRow("blank failure then success")
        << 2 << QVariantList{false, "   ", true, "fine"} << "<default>" << true;
    // Each part after the one that failed tells what it did after it, in
    // its own words.
    QTest::newRow("both fail: the first part's text, then the second's")
        << 2 << QVariantList{false, " first ", false, "second"} << "first second" << true;
    QTest::newRow("the first fails, the second is taken: the first part's text, then the second's")
        << 2 << QVariantList{false, "first", true, "second went in after it."} << "first second went in after it."
        << true;
    QTest::newRow("both succeed") << 2 << QVariantList{true, "a", true, "b"} << "<success>" << false;
    QTest::newRow("completion beyond the batch")
        << 1 << QVariantList{true, "a", false, "late"} << "late" << true;
}

void TestCalibrationDialog::batch_outcomes()
{
    QFETCH(int, pending);
    QFETCH(QVariantList, completions);
    QFETCH(QString, expected);
    QFETCH(bool, error);

    panel = make_panel(2);
    panel->link_up = false;
    auto *dlg = open_dialog(panel.get());
    const QString ok = ok_style(dlg), err = error_style(dlg);
    QVERIFY(ok != err);

    dlg->_cal_write_pending = pending;
    QStringList messages;
    for (int i = 0; i + 1 < completions.size(); i += 2) {
        const QString msg = completions[i + 1].toString();
        messages.append(msg);
        QVERIFY(dlg->handle_calibration_write_result(completions[i].toBool(), msg));
        // One completion less to wait for, and never fewer than none.
        QCOMPARE(dlg->_cal_write_pending, std::max(0, pending - (i / 2 + 1)));
    }
    const QString shown = dlg->_status_lbl->text();
    if (expected == QLatin1String("<default>") || expected == QLatin1String("<success>")) {
        QVERIFY(!shown.trimmed().isEmpty());
        for (const QString &m : messages)
            QVERIFY2(shown != m, qPrintable(shown));
    } else {
        QCOMPARE(shown, expected);
    }
    QCOMPARE(dlg->_status_lbl->styleSheet(), error ? err : ok);
    QCOMPARE(dlg->_cal_write_pending, 0);
}

void TestCalibrationDialog::write_all_reaches_module()
{
    panel = make_panel(4);
    auto *dlg = open_dialog(panel.get());
    wait_for_read(dlg);
    const QStringList offs{"3", "-7", " 0 ", "32767"};
    const QStringList gains{"1.5", "0.25", "-2.000000", "0"};
    for (int i = 0; i < 4; ++i) {
        dlg->_offset_edits[i]->setText(offs[i]);
        dlg->_gain_edits[i]->setText(gains[i]);
    }
    const int reads_before = panel->holding_refreshes;
    QCOMPARE(dlg->_write_clicked(), CalibrationConfigDialog::WriteOutcome::Sent);
    QCOMPARE(dlg->_cal_write_pending, 2);
    QCOMPARE(panel->offset_writes, (QList<QList<int>>{{3, -7, 0, 32767}}));
    QCOMPARE(panel->gain_writes, (QList<QList<double>>{{1.5, 0.25, -2.0, 0.0}}));

    const QString ok = ok_style(dlg);
    QTRY_COMPARE(dlg->_cal_write_pending, 0);
    QCOMPARE(dlg->_status_lbl->styleSheet(), ok);
    QCOMPARE(device_offsets(4), (QVector<quint16>{3, quint16(qint16(-7)), 0, 32767}));
    QCOMPARE(device_gains(4), (QList<float>{1.5f, 0.25f, -2.0f, 0.0f}));
    // After a good write the panel reads back, and the editors show the module's values.
    QTRY_VERIFY(panel->holding_refreshes > reads_before);
    QTRY_COMPARE(texts(dlg->_gain_edits), (QStringList{"1.500000", "0.250000", "-2.000000", "0.000000"}));
}

void TestCalibrationDialog::write_all_refusals_data()
{
    QTest::addColumn<QStringList>("offsets");
    QTest::addColumn<QStringList>("gains");
    QTest::addColumn<int>("channel");

    const QStringList good_g{"1", "1", "1", "1"};
    QTest::newRow("empty offset in row 3") << QStringList{"0", "0", "", "0"} << good_g << 3;
    QTest::newRow("lower channel first: gain row 2 before offset row 3")
        << QStringList{"0", "0", "", "0"} << QStringList{"1", "-", "1", "1"} << 2;
    QTest::newRow("offset 40000") << QStringList{"0", "40000", "0", "0"} << good_g << 2;
    QTest::newRow("offset -32769") << QStringList{"-32769", "0", "0", "0"} << good_g << 1;
    QTest::newRow("fractional offset") << QStringList{"0", "0", "0", "1.5"} << good_g << 4;
    QTest::newRow("gain not a number") << QStringList{"0", "0", "0", "0"} << QStringList{"1", "1", "1", "abc"} << 4;
    QTest::newRow("gain beyond a 32-bit float")
        << QStringList{"0", "0", "0", "0"} << QStringList{"1", "1e39", "1", "1"} << 2;
    QTest::newRow("gain nan") << QStringList{"0", "0", "0", "0"} << QStringList{"nan", "1", "1", "1"} << 1;
}

void TestCalibrationDialog::write_all_refusals()
{
    QFETCH(QStringList, offsets);
    QFETCH(QStringList, gains);
    QFETCH(int, channel);
    panel = make_panel(4);
    auto *dlg = open_dialog(panel.get());
    wait_for_read(dlg);
    for (int i = 0; i < 4; ++i) {
        dlg->_offset_edits[i]->setText(offsets[i]);
        dlg->_gain_edits[i]->setText(gains[i]);
    }
    dlg->_cal_write_pending = 1; // left from an earlier batch
    const QString err = error_style(dlg);
    QCOMPARE(dlg->_write_clicked(), CalibrationConfigDialog::WriteOutcome::Refused);
    QVERIFY(panel->offset_writes.isEmpty());
    QVERIFY(panel->gain_writes.isEmpty());
    QCOMPARE(dlg->_cal_write_pending, 1);
    QCOMPARE(dlg->_status_lbl->styleSheet(), err);
    QVERIFY2(dlg->_status_lbl->text().contains(QString::number(channel)), qPrintable(dlg->_status_lbl->text()));
    QCOMPARE(texts(dlg->_offset_edits), offsets);
    // The same bad row refuses a single-channel write as well.
    QCOMPARE(dlg->_write_channel(channel - 1), CalibrationConfigDialog::WriteOutcome::Refused);
    QVERIFY(panel->offset_writes.isEmpty());
    QVERIFY(dlg->_status_lbl->text().contains(QString::number(channel)));
}

void TestCalibrationDialog::write_channel_keeps_other_channels()
{
    panel = make_panel(4);
    auto *dlg = open_dialog(panel.get());
    wait_for_read(dlg);
    // Row 2 is written; row 3 is edited but not written.
    dlg->_offset_edits[1]->setText(QStringLiteral("-3"));
    dlg->_gain_edits[1]->setText(QStringLiteral("1.250000"));
    dlg->_offset_edits[2]->setText(QStringLiteral("99"));
    dlg->_gain_edits[2]->setText(QStringLiteral("9.000000"));
    const auto gains_before = dev->holding(GAIN_BASE, 8);

    QCOMPARE(dlg->_write_channel(1), CalibrationConfigDialog::WriteOutcome::Sent);
    QCOMPARE(dlg->_cal_write_pending, 2);
    QCOMPARE(dlg->_status_lbl->text(), QStringLiteral("Writing channel 2..."));
    QCOMPARE(panel->offset_writes.value(0), (QList<int>{0, -3, 5, 0}));
    QCOMPARE(panel->gain_writes.value(0).size(), 4);
    QCOMPARE(panel->gain_writes.value(0)[1], 1.25);
    QTRY_COMPARE(dlg->_cal_write_pending, 0);

    QCOMPARE(device_offsets(4), (QVector<quint16>{0, quint16(qint16(-3)), 5, 0}));
    const auto gains_after = dev->holding(GAIN_BASE, 8);
    // The other channels' gain registers are bit for bit what the module had.
    for (int i : {0, 1, 4, 5, 6, 7})
        QCOMPARE(gains_after[i], gains_before[i]);
    QCOMPARE(device_gains(4)[1], 1.25f);

    // Two rows written back to back, before any read-back: the second block
    // carries the first row's new values, so neither write undoes the other.
    dlg->_offset_edits[0]->setText(QStringLiteral("21"));
    dlg->_offset_edits[3]->setText(QStringLiteral("-21"));
    dlg->_gain_edits[3]->setText(QStringLiteral("0.5"));
    QCOMPARE(dlg->_write_channel(0), CalibrationConfigDialog::WriteOutcome::Sent);
    QCOMPARE(dlg->_write_channel(3), CalibrationConfigDialog::WriteOutcome::Sent);
    QCOMPARE(panel->offset_writes.value(2), (QList<int>{21, -3, 5, -21}));
    QTRY_COMPARE(dlg->_cal_write_pending, 0);
    QTRY_COMPARE(device_offsets(4), (QVector<quint16>{21, quint16(qint16(-3)), 5, quint16(qint16(-21))}));
    QCOMPARE(device_gains(4)[3], 0.5f);

    // Several rows in one write (a calculator's target of several
    // channels): the line names them as several.
    dlg->_offset_edits[1]->setText(QStringLiteral("4"));
    dlg->_offset_edits[2]->setText(QStringLiteral("6"));
    QCOMPARE(dlg->_write_channels({1, 2}), CalibrationConfigDialog::WriteOutcome::Sent);
    QCOMPARE(dlg->_status_lbl->text(), QStringLiteral("Writing channels 2 and 3..."));
    QTRY_COMPARE(dlg->_cal_write_pending, 0);
    QTRY_COMPARE(device_offsets(4), (QVector<quint16>{21, 4, 6, quint16(qint16(-21))}));
}

// A single-channel write sends whole blocks, so it must never fill the other
// channels with defaults while the module's values are unknown.
void TestCalibrationDialog::write_channel_refused_until_values_read()
{
    dev->set_exception(4); // the module fails every request while the dialog opens
    panel = make_panel(4);
    auto *dlg = open_dialog(panel.get());
    QTRY_COMPARE(dev->request_count() >= 2, true);
    QTest::qWait(50);
    QVERIFY(!panel->current_offsets().has_value());
    dev->set_exception(0);

    type(dlg->_offset_edits[0], QStringLiteral("11"));
    type(dlg->_gain_edits[0], QStringLiteral("2.5"));
    const QString err = error_style(dlg);
    QCOMPARE(dlg->_write_channel(0), CalibrationConfigDialog::WriteOutcome::Refused);
    QCOMPARE(dlg->_status_lbl->styleSheet(), err);
    QVERIFY(panel->offset_writes.isEmpty());
    QVERIFY(panel->gain_writes.isEmpty());

    // The refusal fetches the values and keeps the typed row through that read.
    QTRY_VERIFY(panel->current_offsets().has_value() && panel->current_gains().has_value());
    QCOMPARE(dlg->_offset_edits[1]->text(), QStringLiteral("-12"));
    QCOMPARE(dlg->_offset_edits[0]->text(), QStringLiteral("11"));
    QCOMPARE(dlg->_gain_edits[0]->text(), QStringLiteral("2.5"));
    QCOMPARE(device_offsets(4), (QVector<quint16>{0, quint16(qint16(-12)), 5, 0}));

    QCOMPARE(dlg->_write_channel(0), CalibrationConfigDialog::WriteOutcome::Sent);
    QTRY_COMPARE(dlg->_cal_write_pending, 0);
    QCOMPARE(device_offsets(4), (QVector<quint16>{11, quint16(qint16(-12)), 5, 0}));
    QCOMPARE(device_gains(4), (QList<float>{2.5f, 0.995f, 1.01f, 1.0f}));
}

// A module that answers the offset block short: the channels it left out
// are not known, so a single-channel write, which sends the whole block,
// refuses and names them (no read either: it would bring the same short
// answer again); typed, they go out with a write of every channel.
void TestCalibrationDialog::write_channel_after_a_short_offset_answer()
{
    dev->set_holding(OFFSET_BASE + 2, {33, 44});
    dev->set_request_count_hook([this](int fc, int addr, int) {
        dev->set_reply_word_limit(fc == 3 && addr == OFFSET_BASE ? 2 : 0);
    });
    panel = make_panel(4);
    auto *dlg = open_dialog(panel.get());
    QTRY_VERIFY(panel->current_offsets().has_value() && panel->current_gains().has_value());
    QCOMPARE(*panel->current_offsets(), (QList<int>{0, -12}));
    QTRY_COMPARE(texts(dlg->_offset_edits), (QStringList{"0", "-12", "", ""}));
    QCOMPARE(dlg->_offset_edits[2]->placeholderText(), QStringLiteral("unknown"));

    type(dlg->_offset_edits[0], QStringLiteral("7"));
    const int asked = dev->request_count();
    for (int row : {0, 1}) {
        QCOMPARE(dlg->_write_channel(row), CalibrationConfigDialog::WriteOutcome::Refused);
        const QString text = dlg->_status_lbl->text();
        QVERIFY2(text.contains(QStringLiteral("offset of channels 3 and 4")) &&
                     text.contains(CalibrationConfigDialog::write_all_text()),
                 qPrintable(text));
    }
    QTest::qWait(200);
    QCOMPARE(dev->request_count(), asked);
    QVERIFY(panel->offset_writes.isEmpty() && panel->gain_writes.isEmpty());
    QCOMPARE(device_offsets(4), (QVector<quint16>{0, quint16(qint16(-12)), 33, 44}));

    // A write of every channel names the first field still unknown.
    QCOMPARE(dlg->_write_clicked(), CalibrationConfigDialog::WriteOutcome::Refused);
    QVERIFY2(dlg->_status_lbl->text().contains(QStringLiteral("the offset of CH 3")), qPrintable(dlg->_status_lbl->text()));
    QVERIFY(panel->offset_writes.isEmpty());
    type(dlg->_offset_edits[2], QStringLiteral("-3"));
    type(dlg->_offset_edits[3], QStringLiteral("4"));
    QCOMPARE(dlg->_write_clicked(), CalibrationConfigDialog::WriteOutcome::Sent);
    QCOMPARE(panel->offset_writes.value(0), (QList<int>{7, -12, -3, 4}));
    QTRY_COMPARE(dlg->_cal_write_pending, 0);
    QCOMPARE(device_offsets(4), (QVector<quint16>{7, quint16(qint16(-12)), quint16(qint16(-3)), 4}));
    QCOMPARE(device_gains(4), (QList<float>{1.0f, 0.995f, 1.01f, 1.0f}));
}

// A gain stored in the module that reads as no number blocks single-channel
// writes for good: the refusal names the channels and the way on, and does
// not send the user into a read-and-retry loop.
void TestCalibrationDialog::write_channel_names_undecodable_channels_data()
{
    QTest::addColumn<QList<int>>("bad");   // 0-based channels with an undecodable gain
    QTest::addColumn<QString>("named");
    QTest::newRow("one") << QList<int>{1} << "channel 2 ";
    QTest::newRow("two") << QList<int>{1, 3} << "channels 2 and 4 ";
    QTest::newRow("three") << QList<int>{1, 2, 3} << "channels 2, 3 and 4 ";
}

void TestCalibrationDialog::write_channel_names_undecodable_channels()
{
    QFETCH(QList<int>, bad);
    QFETCH(QString, named);
    for (int ch : bad)
        dev->set_holding(GAIN_BASE + 2 * ch, {0xFFFF, 0xFFFF});
    panel = make_panel(4);
    auto *dlg = open_dialog(panel.get());
    QTRY_VERIFY(panel->current_gains().has_value());

    dlg->_offset_edits[0]->setText(QStringLiteral("7"));
    QCOMPARE(dlg->_write_channel(0), CalibrationConfigDialog::WriteOutcome::Refused);
    const QString text = dlg->_status_lbl->text();
    QVERIFY2(text.contains(named) && text.contains(CalibrationConfigDialog::write_all_text()), qPrintable(text));
    const int asked = dev->request_count();
    QTest::qWait(300);
    QCOMPARE(dev->request_count(), asked);   // no read that could not help
    QCOMPARE(dlg->_write_channel(0), CalibrationConfigDialog::WriteOutcome::Refused);

    // Typed values for every channel, written all at once.
    for (int ch : bad)
        type(dlg->_gain_edits[ch], QStringLiteral("1.5"));
    dlg->_write_all_btn->click();
    QTRY_COMPARE(dlg->_cal_write_pending, 0);
    QVERIFY(!dlg->_cal_write_failed);
    QCOMPARE(device_offsets(4)[0], quint16(7));
    for (int ch : bad)
        QCOMPARE(device_gains(4)[ch], 1.5f);
}

void TestCalibrationDialog::not_connected_sends_nothing()
{
    panel = make_panel(4);
    auto *dlg = open_dialog(panel.get());
    wait_for_read(dlg);
    panel->link_up = false;
    dlg->_cal_write_pending = 1;
    QCOMPARE(dlg->_write_channel(0), CalibrationConfigDialog::WriteOutcome::NotConnected);
    QCOMPARE(dlg->_write_clicked(), CalibrationConfigDialog::WriteOutcome::NotConnected);
    QVERIFY(panel->offset_writes.isEmpty());
    QCOMPARE(dlg->_cal_write_pending, 1);

    // A set operation leaves the editors as they were (none shows a value
    // the module was not sent) and says what was not sent.
    dlg->_apply_combo->setCurrentIndex(2);
    dlg->_calc_offset_edit->setText(QStringLiteral("0"));
    dlg->_calc_engineering_edit->setText(QStringLiteral("100"));
    const QString gain_shown = dlg->_gain_edits[2]->text();
    dlg->_set_gain();
    QCOMPARE(dlg->_gain_edits[2]->text(), gain_shown);
    QVERIFY(panel->gain_writes.isEmpty());
    QCOMPARE(dlg->_status_lbl->styleSheet(), error_style(dlg));
    QVERIFY2(dlg->_status_lbl->text().startsWith(QStringLiteral("Writing offset 0 and gain 0.005000 to channel 3 was "
                                                                "not sent.")),
             qPrintable(dlg->_status_lbl->text()));
}

void TestCalibrationDialog::bus_failure_is_reported()
{
    panel = make_panel(2);
    auto *dlg = open_dialog(panel.get());
    QTRY_VERIFY(panel->current_gains().has_value());
    const QString err = error_style(dlg);
    dev->set_exception(4);
    QCOMPARE(dlg->_write_clicked(), CalibrationConfigDialog::WriteOutcome::Sent);
    QTRY_COMPARE(dlg->_cal_write_pending, 0);
    QVERIFY(dlg->_cal_write_failed);
    QCOMPARE(dlg->_status_lbl->styleSheet(), err);
    QVERIFY(!dlg->_status_lbl->text().isEmpty());
    QCOMPARE(dlg->_status_lbl->text(), dlg->_cal_write_error);

    // Part of a failed batch may have landed: a single-channel write waits
    // for a fresh read instead of resending guessed values.
    dev->set_exception(0);
    QCOMPARE(dlg->_write_channel(0), CalibrationConfigDialog::WriteOutcome::Refused);
    QCOMPARE(panel->offset_writes.size(), 1);
    QTRY_COMPARE(dlg->_write_channel(0), CalibrationConfigDialog::WriteOutcome::Sent);
}

void TestCalibrationDialog::single_point_calculator_data()
{
    QTest::addColumn<double>("raw");
    QTest::addColumn<QString>("offset");
    QTest::addColumn<QString>("engineering");
    QTest::addColumn<QString>("gain");       // empty: refused
    QTest::addColumn<QString>("status_has"); // a text the status must hold (may be empty)

    QTest::newRow("0 / 100") << 20000.0 << "0" << "100" << "0.005000" << "";
    QTest::newRow("-4000 / 100") << 20000.0 << "-4000" << "100" << "0.006250" << "";
    QTest::newRow("200 / 50") << 20000.0 << "200" << "50" << "0.002475" << "";
    QTest::newRow("engineering 0") << 20000.0 << "0" << "0" << "0.000000" << "";
    QTest::newRow("zero denominator") << 20000.0 << "-20000" << "100" << "" << "20000";
    QTest::newRow("zero denominator, fractional raw") << -12.9 << "12.9" << "1" << "" << "-12";
    QTest::newRow("empty engineering") << 20000.0 << "0" << "" << "" << "";
    QTest::newRow("offset only a minus") << 20000.0 << "-" << "100" << "" << "";
    QTest::newRow("other raw value") << 10000.0 << "0" << "100" << "0.010000" << "";
}

void TestCalibrationDialog::single_point_calculator()
{
    QFETCH(double, raw);
    QFETCH(QString, offset);
    QFETCH(QString, engineering);
    QFETCH(QString, gain);
    QFETCH(QString, status_has);
    panel = make_panel(2);
    panel->link_up = false;
    auto *dlg = open_dialog(panel.get());
    dlg->_calc_raw_value = raw;
    dlg->_calc_gain_result->setText(QStringLiteral("stale"));
    dlg->_calc_offset_edit->setText(offset);
    dlg->_calc_engineering_edit->setText(engineering);
    const QStringList editors_before = texts(dlg->_gain_edits);
    dlg->_calculate_gain();
    QCOMPARE(dlg->_calc_gain_result->text(), gain);
    QCOMPARE(dlg->_status_lbl->styleSheet(), gain.isEmpty() ? error_style(dlg) : ok_style(dlg));
    QVERIFY(!dlg->_status_lbl->text().isEmpty());
    if (!status_has.isEmpty())
        QVERIFY2(dlg->_status_lbl->text().contains(status_has), qPrintable(dlg->_status_lbl->text()));
    QCOMPARE(texts(dlg->_gain_edits), editors_before);
}

void TestCalibrationDialog::minmax_calculator_data()
{
    QTest::addColumn<QStringList>("inputs"); // raw min, raw max, eng min, eng max
    QTest::addColumn<QString>("gain");       // empty: refused
    QTest::addColumn<QString>("offset");

    QTest::newRow("0-20000 -> 0-100") << QStringList{"0", "20000", "0", "100"} << "0.005000" << "0";
    QTest::newRow("4000-20000 -> 0-100") << QStringList{"4000", "20000", "0", "100"} << "0.006250" << "-4000";
    QTest::newRow("-20000-20000 -> -50-150") << QStringList{"-20000", "20000", "-50", "150"} << "0.005000" << "10000";
    QTest::newRow("half rounds to even, down") << QStringList{"0", "10", "2.5", "12.5"} << "1.000000" << "2";
    QTest::newRow("half rounds to even, up") << QStringList{"0", "10", "3.5", "13.5"} << "1.000000" << "4";
    QTest::newRow("large offset is shown") << QStringList{"0", "100", "50000", "50100"} << "1.000000" << "50000";
    QTest::newRow("equal raw values") << QStringList{"5", "5", "0", "100"} << "" << "";
    QTest::newRow("equal engineering values") << QStringList{"0", "20000", "100", "100"} << "" << "";
    QTest::newRow("empty raw") << QStringList{"0", "", "0", "100"} << "" << "";
    QTest::newRow("minus only") << QStringList{"0", "20000", "-", "100"} << "" << "";
}

void TestCalibrationDialog::minmax_calculator()
{
    QFETCH(QStringList, inputs);
    QFETCH(QString, gain);
    QFETCH(QString, offset);
    panel = make_panel(2);
    panel->link_up = false;
    auto *dlg = open_dialog(panel.get());
    dlg->_mm_gain_result->setText(QStringLiteral("stale"));
    dlg->_mm_offset_result->setText(QStringLiteral("stale"));
    dlg->_mm_raw_min_edit->setText(inputs[0]);
    dlg->_mm_raw_max_edit->setText(inputs[1]);
    dlg->_mm_eng_min_edit->setText(inputs[2]);
    dlg->_mm_eng_max_edit->setText(inputs[3]);
    dlg->_calculate_gain_minmax();
    QCOMPARE(dlg->_mm_gain_result->text(), gain);
    QCOMPARE(dlg->_mm_offset_result->text(), offset);
    QCOMPARE(dlg->_status_lbl->styleSheet(), gain.isEmpty() ? error_style(dlg) : ok_style(dlg));
    QVERIFY(!dlg->_status_lbl->text().isEmpty());
}

void TestCalibrationDialog::set_gain_all_channels()
{
    panel = make_panel(4);
    auto *dlg = open_dialog(panel.get());
    wait_for_read(dlg);
    dlg->_apply_combo->setCurrentIndex(4); // all channels
    dlg->_calc_offset_edit->setText(QStringLiteral("0"));
    dlg->_calc_engineering_edit->setText(QStringLiteral("100"));
    QVERIFY(dlg->_calc_gain_result->text().isEmpty());
    dlg->_set_gain();
    QCOMPARE(dlg->_calc_gain_result->text(), QStringLiteral("0.005000"));
    QCOMPARE(texts(dlg->_gain_edits), QStringList(4, QStringLiteral("0.005000")));
    QCOMPARE(texts(dlg->_offset_edits), QStringList(4, QStringLiteral("0")));
    QCOMPARE(panel->offset_writes, (QList<QList<int>>{{0, 0, 0, 0}}));
    QCOMPARE(panel->gain_writes, (QList<QList<double>>{{0.005, 0.005, 0.005, 0.005}}));
    QCOMPARE(dlg->_status_lbl->styleSheet(), ok_style(dlg));
    QVERIFY(dlg->_status_lbl->text().contains(QStringLiteral("0.005000")));
    QTRY_COMPARE(dlg->_cal_write_pending, 0);
    QCOMPARE(device_gains(4), QList<float>(4, 0.005f));
    QCOMPARE(device_offsets(4), QVector<quint16>(4, 0));
}

void TestCalibrationDialog::set_gain_one_channel_and_buttons()
{
    panel = make_panel(4);
    auto *dlg = open_dialog(panel.get());
    wait_for_read(dlg);
    dlg->_apply_combo->setCurrentIndex(1);
    dlg->_calc_offset_edit->setText(QStringLiteral("-4000"));
    dlg->_calc_engineering_edit->setText(QStringLiteral("100"));
    dlg->_calculate_gain();
    QCOMPARE(dlg->_calc_gain_result->text(), QStringLiteral("0.006250"));
    // A result left from before is applied as shown even after the input changed.
    dlg->_calc_engineering_edit->setText(QStringLiteral("50"));
    QPushButton *set_btn = nullptr; // tab 1's, beside the first apply-to choice
    for (auto *b : dlg->findChildren<QPushButton *>())
        if (b->text() == QLatin1String("Set and write") && b->parentWidget() == dlg->_apply_combo->parentWidget())
            set_btn = b;
    QVERIFY(set_btn);
    QTest::mouseClick(set_btn, Qt::LeftButton);
    QCOMPARE(texts(dlg->_offset_edits), (QStringList{"0", "-4000", "5", "0"}));
    QCOMPARE(dlg->_gain_edits[1]->text(), QStringLiteral("0.006250"));
    QCOMPARE(panel->offset_writes.value(0), (QList<int>{0, -4000, 5, 0}));
    QVERIFY(dlg->_status_lbl->text().contains(QStringLiteral("-4000")));
    QVERIFY(dlg->_status_lbl->text().contains(QStringLiteral("0.006250")));
    QVERIFY(dlg->_status_lbl->text().contains(QStringLiteral("2")));
    QTRY_COMPARE(dlg->_cal_write_pending, 0);
    QCOMPARE(device_gains(4)[1], 0.00625f);

    // The third row's write button writes channel 3 only.
    QTRY_COMPARE(dlg->_offset_edits[1]->text(), QStringLiteral("-4000"));
    dlg->_offset_edits[2]->setText(QStringLiteral("77"));
    QPushButton *row3 = nullptr;
    for (auto *b : dlg->findChildren<QPushButton *>())
        if (b->text().contains(QLatin1String("3")) && b->width() == 140)
            row3 = b;
    QVERIFY(row3);
    QTest::mouseClick(row3, Qt::LeftButton);
    QCOMPARE(panel->offset_writes.value(1), (QList<int>{0, -4000, 77, 0}));
    QTRY_COMPARE(device_offsets(4), (QVector<quint16>{0, quint16(qint16(-4000)), 77, 0}));
}

void TestCalibrationDialog::set_refusals_change_nothing()
{
    panel = make_panel(4);
    auto *dlg = open_dialog(panel.get());
    wait_for_read(dlg);
    const QStringList offs = texts(dlg->_offset_edits), gains = texts(dlg->_gain_edits);
    const QString err = error_style(dlg);
    dlg->_apply_combo->setCurrentIndex(4);

    dlg->_calc_offset_edit->setText(QStringLiteral("40000"));
    dlg->_calc_engineering_edit->setText(QStringLiteral("100"));
    dlg->_set_gain(); // computes 100/60000, then refuses the offset
    QVERIFY(dlg->_status_lbl->text().contains(QStringLiteral("40000")));
    QCOMPARE(dlg->_status_lbl->styleSheet(), err);
    QCOMPARE(texts(dlg->_offset_edits), offs);
    QCOMPARE(texts(dlg->_gain_edits), gains);

    // A result present, the offset only a minus sign.
    dlg->_calc_offset_edit->setText(QStringLiteral("-"));
    dlg->_set_gain();
    QCOMPARE(dlg->_status_lbl->styleSheet(), err);
    const QString offset_error = dlg->_status_lbl->text();
    QVERIFY(!dlg->_calc_gain_result->text().isEmpty());

    // No result, the offset only a minus sign: the calculation's error stays.
    dlg->_calc_gain_result->clear();
    dlg->_set_gain();
    QVERIFY(dlg->_calc_gain_result->text().isEmpty());
    QVERIFY(dlg->_status_lbl->text() != offset_error);
    QCOMPARE(dlg->_status_lbl->styleSheet(), err);

    QCOMPARE(texts(dlg->_offset_edits), offs);
    QCOMPARE(texts(dlg->_gain_edits), gains);
    QVERIFY(panel->offset_writes.isEmpty());
    QVERIFY(panel->gain_writes.isEmpty());
}

void TestCalibrationDialog::set_minmax_out_of_range_and_shared_target()
{
    panel = make_panel(4);
    auto *dlg = open_dialog(panel.get());
    wait_for_read(dlg);
    const QStringList offs = texts(dlg->_offset_edits);
    dlg->_mm_raw_min_edit->setText(QStringLiteral("0"));
    dlg->_mm_raw_max_edit->setText(QStringLiteral("100"));
    dlg->_mm_eng_min_edit->setText(QStringLiteral("50000"));
    dlg->_mm_eng_max_edit->setText(QStringLiteral("50100"));
    dlg->_set_gain_minmax();
    QCOMPARE(dlg->_mm_gain_result->text(), QStringLiteral("1.000000"));
    QCOMPARE(dlg->_mm_offset_result->text(), QStringLiteral("50000"));
    QVERIFY(dlg->_status_lbl->text().contains(QStringLiteral("50000")));
    QCOMPARE(dlg->_status_lbl->styleSheet(), error_style(dlg));
    QCOMPARE(texts(dlg->_offset_edits), offs);
    QVERIFY(panel->offset_writes.isEmpty());

    // Channel 3 chosen on tab 1 is the target of tab 2's set.
    dlg->_apply_combo->setCurrentIndex(2);
    dlg->_mm_raw_min_edit->setText(QStringLiteral("4000"));
    dlg->_mm_raw_max_edit->setText(QStringLiteral("20000"));
    dlg->_mm_eng_min_edit->setText(QStringLiteral("0"));
    dlg->_mm_eng_max_edit->setText(QStringLiteral("100"));
    dlg->_calculate_gain_minmax();
    dlg->_set_gain_minmax();
    QCOMPARE(panel->offset_writes.value(0), (QList<int>{0, -12, -4000, 0}));
    QCOMPARE(panel->gain_writes.value(0).value(2), 0.00625);
    QTRY_COMPARE(dlg->_cal_write_pending, 0);
    QCOMPARE(device_offsets(4)[2], quint16(qint16(-4000)));
}

namespace {
class CountingDialog : public CalibrationConfigDialog {
public:
    using CalibrationConfigDialog::CalibrationConfigDialog;
    int set_calls = 0;
    void _set_gain() override { ++set_calls; }
};
} // namespace

void TestCalibrationDialog::overrides_and_virtual_set()
{
    panel = make_panel(3);
    panel->link_up = false;
    panel->raw_override = 10000.7;
    panel->engineering_override = 20.6;
    panel->publish_current_offsets({-250, 3});
    auto *dlg = new CountingDialog(panel.get());
    QCOMPARE(dlg->_calc_raw_value, 10000.7);
    QCOMPARE(dlg->_calc_default_offset, qint64(-250)); // first current offset
    QCOMPARE(dlg->_calc_offset_edit->text(), QStringLiteral("-250"));
    QCOMPARE(dlg->_calc_engineering_edit->text(), QStringLiteral("21"));
    QCOMPARE(dlg->_mm_raw_max_edit->text(), QStringLiteral("10000"));
    QCOMPARE(texts(dlg->_offset_edits), (QStringList{"-250", "3", ""}));

    for (auto *b : dlg->findChildren<QPushButton *>())
        if (b->text() == QLatin1String("Set and write") && b->parentWidget() == dlg->_apply_combo->parentWidget())
            QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(dlg->set_calls, 1); // the button reaches the subclass's version
    delete dlg;

    panel->offset_override = 17;
    CalibrationConfigDialog second(panel.get());
    QCOMPARE(second._calc_default_offset, qint64(17));
}

void TestCalibrationDialog::close_and_reopen()
{
    panel = make_panel(2);
    auto *dlg = open_dialog(panel.get());
    QTRY_VERIFY(panel->current_gains().has_value());
    QTest::qWait(20);
    dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(dlg));
    dlg->close();
    QVERIFY(!dlg->_connected);
    QVERIFY(dlg->isHidden());
    panel->publish_current_offsets({111, 222});
    QCOMPARE(dlg->_offset_edits[0]->text(), QStringLiteral("0")); // no longer listening
    // A close while detached only hides.
    dlg->close();
    QVERIFY(!dlg->_connected);

    const int reads = panel->holding_refreshes;
    dlg->ensure_connected();
    QVERIFY(dlg->_connected);
    QCOMPARE(panel->holding_refreshes, reads + 1);
    QCOMPARE(panel->gain_refreshes, reads + 1);
    QTRY_COMPARE(dlg->_offset_edits[1]->text(), QStringLiteral("-12"));
    dlg->ensure_connected(); // still listening: no read
    QCOMPARE(panel->holding_refreshes, reads + 1);
    panel->publish_current_offsets({111, 222});
    QCOMPARE(dlg->_offset_edits[0]->text(), QStringLiteral("111"));
}

void TestCalibrationDialog::status_clears_four_seconds_after_each_message()
{
    panel = make_panel(1);
    panel->link_up = false;
    auto *dlg = open_dialog(panel.get());
    dlg->_show_status(QStringLiteral("first"), true);
    QTest::qWait(3000);
    dlg->_show_status(QStringLiteral("second"), false);
    QElapsedTimer t;
    t.start();
    QCOMPARE(dlg->_status_lbl->text(), QStringLiteral("second"));
    // The first message's timer, not the second's, empties the line.
    QTRY_VERIFY_WITH_TIMEOUT(dlg->_status_lbl->text().isEmpty(), 5000);
    QVERIFY2(t.elapsed() < 2800, qPrintable(QString::number(t.elapsed())));
}

void TestCalibrationDialog::lifetimes()
{
    // The dialog dies with its panel without touching the half-destroyed host.
    panel = make_panel(2);
    auto *dlg = open_dialog(panel.get());
    dlg->_show_status(QStringLiteral("x"));
    QPointer<CalibrationConfigDialog> guard(dlg);
    panel.reset();
    QVERIFY(guard.isNull());

    // A destroyed dialog is no longer told about updates.
    panel = make_panel(2);
    dlg = open_dialog(panel.get());
    delete dlg;
    panel->publish_current_offsets({1, 2});
    panel->publish_current_gains({1.0, 2.0});
    QTest::qWait(50); // queued reads and clear timers find nothing to touch
}

void TestCalibrationDialog::missing_register_keys_throw()
{
    panel = make_panel(2);
    panel->with_keys = false;
    bool thrown = false;
    try {
        CalibrationConfigDialog dlg(panel.get());
    } catch (const PanelLookupError &e) {
        thrown = true;
        QVERIFY(e.message().contains(cm::REG_AI_OFFSET_START()));
    }
    QVERIFY(thrown);
    QVERIFY(panel->findChildren<CalibrationConfigDialog *>().isEmpty());
}

// A module panel's dialog left open across a detach and an attach to another
// module that refuses its offset read: the first module's values must not
// stand in for the second's channels.
void TestCalibrationDialog::a_reattach_whose_offset_read_fails_sends_nothing()
{
    orlune::test::RecordedBoxes boxes;
    using namespace ch4_20ma;
    auto offset_words = [](std::initializer_list<int> v) {
        QVector<quint16> out;
        for (int x : v)
            out << quint16(qint16(x));
        return out;
    };
    // In the module's own word order.
    auto gain_words = [](std::initializer_list<double> v) {
        QVector<quint16> out;
        for (double g : v) {
            const auto w = encode_float_words(g);
            out << (*w)[0] << (*w)[1];
        }
        return out;
    };
    LoopbackDevice first;
    QVERIFY(first.start());
    first.set_holding(AI_OFFSET_ADDR, offset_words({0, -12, 5, 0}));
    first.set_holding(AI_GAIN_ADDR, gain_words({1.0, 0.995, 1.01, 1.0}));
    LoopbackDevice second;
    QVERIFY(second.start());
    second.set_holding(AI_OFFSET_ADDR, offset_words({30, 40, 50, 60}));
    second.set_holding(AI_GAIN_ADDR, gain_words({2.0, 2.0, 2.0, 2.0}));
    // The second module knows every register but refuses its offset block.
    second.set_refusal([](int fc, int address) { return fc == 3 && address == AI_OFFSET_ADDR ? 2 : 0; });
    std::atomic<int> offset_reads{0};
    std::atomic<int> writes{0};
    second.set_request_hook([&](int fc, int address) {
        if (fc == 3 && address == AI_OFFSET_ADDR)
            ++offset_reads;
        if (fc == 6 || fc == 16)
            ++writes;
    });
    ModbusClientPtr first_client = make_modbus_client(first.link(0.5, 0));
    ModbusClientPtr second_client = make_modbus_client(second.link(0.5, 0));
    QVERIFY(first_client->connect());
    QVERIFY(second_client->connect());

    Ch4_20maPanel module;
    module.attach_client(first_client, 1, QStringLiteral("tcp"), 5000);
    module.btn_calibration->click();
    QPointer<CalibrationConfigDialog> dlg = module._calibration_dialog.data();
    QVERIFY(dlg && dlg->isVisible());
    QTRY_COMPARE(texts(dlg->_offset_edits), (QStringList{"0", "-12", "5", "0"}));
    QTRY_COMPARE(dlg->_gain_edits[1]->text(), QStringLiteral("0.995000"));

    module.detach_client();
    module.attach_client(second_client, 1, QStringLiteral("tcp"), 5000);
    // The gains of the second module arrive; its offsets never do.
    QTRY_COMPARE(texts(dlg->_gain_edits), QStringList(4, QStringLiteral("2.000000")));
    QTRY_VERIFY(offset_reads.load() >= 1);
    QVERIFY(module.panel_connected());
    // The refused offsets show unknown, never the first module's; the user
    // types channel 1's.
    QTRY_COMPARE(texts(dlg->_offset_edits), QStringList(4, QString()));
    type(dlg->_offset_edits[0], QStringLiteral("7"));

    QPushButton *write_ch1 = nullptr;
    for (auto *b : dlg->findChildren<QPushButton *>())
        if (b->text() == QStringLiteral("Write CH 1"))
            write_ch1 = b;
    QVERIFY(write_ch1);
    write_ch1->click();
    // The module refused the other channels' offsets: the line names them and
    // the way on, and nothing is written.
    QVERIFY2(dlg->_status_lbl->text().contains(QStringLiteral("offset of channels 2, 3 and 4")),
             qPrintable(dlg->_status_lbl->text()));
    QCOMPARE(writes.load(), 0);
    QCOMPARE(second.holding(AI_OFFSET_ADDR, 4), offset_words({30, 40, 50, 60}));
    QCOMPARE(dlg->_status_lbl->styleSheet(), error_style(dlg));
    // Read again, the block is refused in turn: the line names that, the
    // typed row kept.
    const int reads_before = offset_reads.load();
    dlg->_read_once();
    QTRY_VERIFY(offset_reads.load() > reads_before);
    QTRY_VERIFY2(dlg->_status_lbl->text().contains(QStringLiteral("offsets was refused")),
                 qPrintable(dlg->_status_lbl->text()));
    QCOMPARE(dlg->_offset_edits[0]->text(), QStringLiteral("7"));
    QCOMPARE(writes.load(), 0);
    QCOMPARE(dlg->_cal_write_pending, 0);

    module.detach_client();
    first_client->close();
    second_client->close();
}

// What follows a Read of the calibration dialog whose two parts both timed
// out.
enum class AfterSilentRead {
    Answer,          // the module answers the next Read
    PanelRead,       // at once, the panel's own offsets read meets a silence too
    PollsPanelReads, // answered polls, then two of the panel's offsets reads meet silences
};
Q_DECLARE_METATYPE(AfterSilentRead)

void TestCalibrationDialog::one_read_that_times_out_is_one_silence_data()
{
    QTest::addColumn<bool>("eight_vi");  // the 8-channel V/I input; else the 4-channel 4-20 mA
    QTest::addColumn<AfterSilentRead>("after");
    QTest::newRow("4-20 mA, then an answer") << false << AfterSilentRead::Answer;
    QTest::newRow("8 V/I, then an answer") << true << AfterSilentRead::Answer;
    QTest::newRow("4-20 mA, then the panel's read") << false << AfterSilentRead::PanelRead;
    QTest::newRow("8 V/I, then the panel's read") << true << AfterSilentRead::PanelRead;
    QTest::newRow("8 V/I, then polls and the panel's reads") << true << AfterSilentRead::PollsPanelReads;
}

// One read asks for the offsets and then the gains. With the link held and
// the module silent, both time out: that is one silence of the module (the
// line says the read timed out), not the second time-out in a row that would
// declare the link lost, so the panel stays online. The module's next answer
// takes the words away and the count of silences with them. The Read's
// silence ends with its last part: the panel's own offsets read (as after a
// reconnect) that times out next is a second silence, the loss; after
// answered polls, it is the first again, and the one after it the loss.
void TestCalibrationDialog::one_read_that_times_out_is_one_silence()
{
    QFETCH(bool, eight_vi);
    QFETCH(AfterSilentRead, after);
    orlune::test::RecordedBoxes boxes;
    using namespace ch4_20ma;
    LoopbackDevice dev;
    QVERIFY(dev.start());
    std::atomic<int> offset_reads{0};
    std::atomic<int> gain_reads{0};
    dev.set_request_hook([&](int fc, int address) {
        if (fc == 3 && address == AI_OFFSET_ADDR)
            ++offset_reads;
        if (fc == 3 && address == AI_GAIN_ADDR)
            ++gain_reads;
    });
    ModbusClientPtr client = make_modbus_client(dev.link(0.3, 0));
    QVERIFY(client->connect());

    std::unique_ptr<AnalogInputModulePanel> owned;
    if (eight_vi)
        owned = std::make_unique<Ch8viPanel>();
    else
        owned = std::make_unique<Ch4_20maPanel>();
    AnalogInputModulePanel &module = *owned;
    const int channels = eight_vi ? 8 : 4;
    QSignalSpy lost(&module, &HostPanel::comm_lost);
    module.attach_client(client, 1, QStringLiteral("tcp"), 200);
    module.btn_calibration->click();
    QPointer<CalibrationConfigDialog> dlg = module._calibration_dialog.data();
    QVERIFY(dlg && dlg->isVisible());
    QTRY_COMPARE(texts(dlg->_offset_edits), QStringList(channels, QStringLiteral("0")));
    // Only the dialog's read from here.
    const auto rest = [&] {
        module.stop_polling();
        QVERIFY(orlune::test::drain_worker(module.worker()));
        QCoreApplication::processEvents();
    };
    rest();
    QVERIFY(!module.comm_down());

    dev.set_silent(true);
    const int gains_before = gain_reads.load();
    dlg->_read_once();
    QTRY_VERIFY(gain_reads.load() > gains_before);
    QVERIFY(orlune::test::drain_worker(module.worker()));
    QCoreApplication::processEvents();
    QVERIFY(!module.comm_down());
    QCOMPARE(module.silences(), 1);
    // The dialog has no Read: the line names none.
    QVERIFY2(dlg->_status_lbl->text().contains(ReadFields::silence_text(false)), qPrintable(dlg->_status_lbl->text()));
    QVERIFY2(!dlg->_status_lbl->text().contains(QStringLiteral("Read again")), qPrintable(dlg->_status_lbl->text()));
    QVERIFY2(!dlg->_status_lbl->text().contains(QStringLiteral("link to the module is lost")),
             qPrintable(dlg->_status_lbl->text()));

    // The panel reads its offsets (HR 600) itself, the module still silent.
    const auto panel_read_unanswered = [&] {
        const int reads = offset_reads.load();
        static_cast<analog_input_panel &>(module).request_holding_refresh();
        QTRY_VERIFY(offset_reads.load() > reads);
        QVERIFY(orlune::test::drain_worker(module.worker()));
        QCoreApplication::processEvents();
    };
    switch (after) {
    case AfterSilentRead::Answer:
        dev.set_silent(false);
        dlg->_read_once();
        QTRY_VERIFY2(!module.comm_down() && dlg->_status_lbl->text().isEmpty(),
                     qPrintable(dlg->_status_lbl->text()));
        QCOMPARE(texts(dlg->_offset_edits), QStringList(channels, QStringLiteral("0")));
        QCOMPARE(module.silences(), 0);
        QCOMPARE(lost.count(), 0);
        break;
    case AfterSilentRead::PanelRead:
        panel_read_unanswered();
        QTRY_COMPARE(lost.count(), 1);
        QVERIFY(module.link_lost());
        break;
    case AfterSilentRead::PollsPanelReads:
        // The polls answer: the count starts afresh.
        dev.set_silent(false);
        module.resume_polling();
        QTRY_COMPARE(module.silences(), 0);
        rest();
        dev.set_silent(true);
        panel_read_unanswered();
        QCOMPARE(module.silences(), 1);
        QCOMPARE(lost.count(), 0);
        QVERIFY(!module.comm_down());
        panel_read_unanswered();
        QTRY_COMPARE(lost.count(), 1);
        QVERIFY(module.link_lost());
        break;
    }
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));

    module.detach_client();
    client->close();
}

void TestCalibrationDialog::a_read_back_answered_invalidly_keeps_what_was_written_data()
{
    QTest::addColumn<bool>("eight_vi");  // the 8-channel V/I input; else the 4-channel 4-20 mA
    QTest::newRow("4-20 mA") << false;
    QTest::newRow("8 V/I") << true;
}

// The dialog opens over the panel's values, a write of every channel goes
// in, and the module answers the read-back of the offsets with a register
// too many. The write stands: the line says it went in and then names the
// module's answer as not valid, in mid-sentence; what was written stays
// shown and known, and the panel stays online.
void TestCalibrationDialog::a_read_back_answered_invalidly_keeps_what_was_written()
{
    QFETCH(bool, eight_vi);
    orlune::test::RecordedBoxes boxes;
    using namespace ch4_20ma;
    LoopbackDevice dev;
    QVERIFY(dev.start());
    const int channels = eight_vi ? 8 : 4;
    QVector<quint16> gains;
    for (int i = 0; i < channels; ++i) {
        const auto w = encode_float_words(1.0);
        gains << (*w)[0] << (*w)[1];
    }
    dev.set_holding(AI_GAIN_ADDR, gains);
    ModbusClientPtr client = make_modbus_client(dev.link(0.3, 0));
    QVERIFY(client->connect());
    std::unique_ptr<AnalogInputModulePanel> owned;
    if (eight_vi)
        owned = std::make_unique<Ch8viPanel>();
    else
        owned = std::make_unique<Ch4_20maPanel>();
    AnalogInputModulePanel &module = *owned;
    QSignalSpy lost(&module, &HostPanel::comm_lost);
    module.attach_client(client, 1, QStringLiteral("tcp"), 200);
    QTRY_VERIFY(module.current_offsets().has_value() && module.current_gains().has_value());
    module.btn_calibration->click();
    QPointer<CalibrationConfigDialog> dlg = module._calibration_dialog.data();
    QVERIFY(dlg && dlg->isVisible());
    QTRY_COMPARE(texts(dlg->_offset_edits), QStringList(channels, QStringLiteral("0")));
    QTRY_COMPARE(texts(dlg->_gain_edits), QStringList(channels, QStringLiteral("1.000000")));

    LoopbackDevice *device = &dev;
    device->set_request_count_hook([device](int fc, int address, int) {
        device->set_long_reply(fc == 3 && address == AI_OFFSET_ADDR);
    });
    type(dlg->_offset_edits[0], QStringLiteral("7"));
    QCOMPARE(dlg->_write_clicked(), CalibrationConfigDialog::WriteOutcome::Sent);
    QTRY_COMPARE(dlg->_status_lbl->text(),
                 QStringLiteral("Calibration written to the module. Then the module's answer to the read of the "
                                "channel offsets is not valid: Reply has the wrong number of registers"));
    QCOMPARE(dev.holding(AI_OFFSET_ADDR, 1).value(0), quint16(7));
    QStringList written(channels, QStringLiteral("0"));
    written[0] = QStringLiteral("7");
    QCOMPARE(texts(dlg->_offset_edits), written);
    QVERIFY(!module.comm_down());
    QCOMPARE(lost.count(), 0);
    device->set_request_count_hook({});
    device->set_long_reply(false);
    // Known as written: one channel's Write sends the others as they are.
    type(dlg->_offset_edits[1], QStringLiteral("9"));
    QCOMPARE(dlg->_write_channel(1), CalibrationConfigDialog::WriteOutcome::Sent);
    QTRY_COMPARE(dev.holding(AI_OFFSET_ADDR, 2), (QVector<quint16>{7, 9}));
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
    module.detach_client();
    client->close();
}

void TestCalibrationDialog::a_refused_gain_write_stays_told_past_its_read_back_data()
{
    QTest::addColumn<bool>("eight_vi");  // the 8-channel V/I input; else the 4-channel 4-20 mA
    QTest::newRow("4-20 mA") << false;
    QTest::newRow("8 V/I") << true;
}

// Write all channels, the module taking the offsets and refusing every
// gain write and then the read of the gains. The line tells the write (its
// refusal at every attempt, the offsets that went in before it) and the
// refused read-back after it, as one account, and keeps both past every
// clear the dialog's messages started; no box tells it while the dialog
// shows it. The next Write's outcome takes the line.
void TestCalibrationDialog::a_refused_gain_write_stays_told_past_its_read_back()
{
    QFETCH(bool, eight_vi);
    orlune::test::RecordedBoxes boxes;
    using namespace ch4_20ma;
    LoopbackDevice dev;
    QVERIFY(dev.start());
    const int channels = eight_vi ? 8 : 4;
    QVector<quint16> gains;
    for (int i = 0; i < channels; ++i) {
        const auto w = encode_float_words(1.0);
        gains << (*w)[0] << (*w)[1];
    }
    dev.set_holding(AI_GAIN_ADDR, gains);
    ModbusClientPtr client = make_modbus_client(dev.link(0.3, 0));
    QVERIFY(client->connect());
    std::unique_ptr<AnalogInputModulePanel> owned;
    if (eight_vi)
        owned = std::make_unique<Ch8viPanel>();
    else
        owned = std::make_unique<Ch4_20maPanel>();
    AnalogInputModulePanel &module = *owned;
    module.attach_client(client, 1, QStringLiteral("tcp"), 200);
    module.btn_calibration->click();
    QPointer<CalibrationConfigDialog> dlg = module._calibration_dialog.data();
    QVERIFY(dlg && dlg->isVisible());
    QTRY_COMPARE(texts(dlg->_offset_edits), QStringList(channels, QStringLiteral("0")));
    QTRY_COMPARE(texts(dlg->_gain_edits), QStringList(channels, QStringLiteral("1.000000")));
    module.stop_polling();
    QVERIFY(orlune::test::drain_worker(module.worker()));
    QCoreApplication::processEvents();

    const int gain_end = AI_GAIN_ADDR + 2 * channels;
    dev.set_refusal([gain_end](int fc, int address) {
        const bool gain = address >= AI_GAIN_ADDR && address < gain_end;
        return gain && (fc == 6 || fc == 16) ? 4 : gain && fc == 3 ? 2 : 0;
    });
    type(dlg->_offset_edits[0], QStringLiteral("7"));
    QCOMPARE(dlg->_write_clicked(), CalibrationConfigDialog::WriteOutcome::Sent);
    const QString read_back = QStringLiteral("Then reading the channel gains was refused");
    const auto line = [&] { return dlg ? dlg->_status_lbl->text() : QString(); };
    QTRY_VERIFY2_WITH_TIMEOUT(line().contains(read_back), qPrintable(line()), 8000);
    QVERIFY(orlune::test::drain_worker(module.worker()));
    QCoreApplication::processEvents();
    const QString told = line();
    const qsizetype refused = told.indexOf(QStringLiteral("was refused at each of 3 attempts"));
    const qsizetype went_in = told.indexOf(QStringLiteral("went in before it"));
    QVERIFY2(told.startsWith(QStringLiteral("Writing ")) && refused > 0 && went_in > refused &&
                 told.indexOf(read_back) > went_in,
             qPrintable(told));
    QCOMPARE(dev.holding(AI_OFFSET_ADDR, 1).value(0), quint16(7));

    // Every clear the dialog's messages started, run now rather than waited
    // for: the line stays as it is.
    const auto clears_due = [&] {
        QList<QTimer *> due;
        if (dlg)
            for (QTimer *t : dlg->_status_lbl->findChildren<QTimer *>(QStringLiteral("timed_status_clear")))
                if (t->isActive())
                    due.append(t);
        return due;
    };
    QVERIFY2(!clears_due().isEmpty(), "each message starts a clear");
    for (QTimer *t : clears_due())
        t->start(0);
    QTRY_VERIFY(clears_due().isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(line(), told);
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));

    // The next Write's outcome takes the line.
    dev.set_refusal({});
    QCOMPARE(dlg->_write_clicked(), CalibrationConfigDialog::WriteOutcome::Sent);
    QTRY_VERIFY2_WITH_TIMEOUT(!line().contains(QStringLiteral("refused")) &&
                                  line().contains(QStringLiteral("Calibration written to the module.")),
                              qPrintable(line()), 8000);
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
    module.detach_client();
    client->close();
}

QTEST_MAIN(TestCalibrationDialog)

void TestCalibrationDialog::calculator_offset_unknown_until_read_or_typed()
{
    // No offset read: the calculator offers none, and Set and write on every
    // channel names it rather than write a 0 nobody read.
    panel = make_panel(4);
    panel->link_up = false;
    auto *dlg = open_dialog(panel.get());
    QCOMPARE(dlg->_calc_offset_edit->text(), QString());
    QCOMPARE(dlg->_calc_offset_edit->placeholderText(), ReadFields::unknown_placeholder());
    panel->link_up = true;
    dlg->_apply_combo->setCurrentIndex(dlg->_apply_combo->findData(-1));
    dlg->_set_gain();
    QVERIFY2(dlg->_status_lbl->text().contains(CalibrationConfigDialog::calculator_offset_name()),
             qPrintable(dlg->_status_lbl->text()));
    QVERIFY2(!dlg->_status_lbl->text().contains(QStringLiteral("press Read")), qPrintable(dlg->_status_lbl->text()));
    QCoreApplication::processEvents();
    QVERIFY(panel->offset_writes.isEmpty());
    QVERIFY(panel->gain_writes.isEmpty());

    // A read brings channel 1's offset into the calculator.
    dlg->_read_once();
    wait_for_read(dlg);
    QCOMPARE(dlg->_calc_offset_edit->text(), QStringLiteral("0"));

    // Emptied by the user, it is unknown again; typed, it is the user's.
    type(dlg->_calc_offset_edit, QString());
    dlg->_set_gain();
    QVERIFY2(dlg->_status_lbl->text().contains(CalibrationConfigDialog::calculator_offset_name()),
             qPrintable(dlg->_status_lbl->text()));
    type(dlg->_calc_offset_edit, QStringLiteral("3"));
    dlg->_set_gain();
    QTRY_COMPARE(panel->offset_writes.size(), 1);
    QCOMPARE(panel->offset_writes.first(), (QList<int>{3, 3, 3, 3}));
    delete dlg;
}

void TestCalibrationDialog::typed_row_stays_through_another_rows_write()
{
    panel = make_panel(4);
    auto *dlg = open_dialog(panel.get());
    wait_for_read(dlg);
    type(dlg->_offset_edits[0], QStringLiteral("101"));
    type(dlg->_gain_edits[0], QStringLiteral("1.5"));
    type(dlg->_offset_edits[1], QStringLiteral("222"));
    type(dlg->_gain_edits[1], QStringLiteral("2.25"));
    const int reads = panel->holding_refreshes;
    QCOMPARE(dlg->_write_channel(0), CalibrationConfigDialog::WriteOutcome::Sent);
    QTRY_VERIFY(panel->holding_refreshes > reads);
    QTRY_COMPARE(device_offsets(2), (QVector<quint16>{101, quint16(qint16(-12))}));
    // The read-back shows what the module took in the row written, and the
    // row typed but not written keeps what was typed.
    QTRY_COMPARE(dlg->_status_lbl->text(), QStringLiteral("Calibration written to the module."));
    QCoreApplication::processEvents();
    QCOMPARE(dlg->_offset_edits[1]->text(), QStringLiteral("222"));
    QCOMPARE(dlg->_gain_edits[1]->text(), QStringLiteral("2.25"));
    // Another module value behind the written row comes in as read.
    dev->set_holding(OFFSET_BASE, {102});
    dlg->_read_once();
    QTRY_COMPARE(dlg->_offset_edits[0]->text(), QStringLiteral("102"));
    QCOMPARE(dlg->_offset_edits[1]->text(), QStringLiteral("222"));
    QCOMPARE(dlg->_write_channel(1), CalibrationConfigDialog::WriteOutcome::Sent);
    QTRY_COMPARE(device_offsets(2), (QVector<quint16>{102, 222}));
    QTRY_COMPARE(device_gains(2).value(1), 2.25f);
    delete dlg;
}

void TestCalibrationDialog::a_long_message_wraps_inside_the_dialog()
{
    // A refusal naming channels stays inside the dialog: the window keeps
    // its width, while the text is shown and after it clears.
    for (int channels : {4, 8}) {
        panel = make_panel(channels);
        auto *dlg = open_dialog(panel.get());
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        const int width = dlg->width();
        QString text;
        for (int i = 0; i < 12; ++i)
            text += QStringLiteral("Channels 1, 2, 3, 4, 5, 6, 7 and 8 were not written: the module did not give them. ");
        dlg->_show_status(text, false);
        QCoreApplication::processEvents();
        QVERIFY2(dlg->minimumSizeHint().width() <= width, qPrintable(QString::number(dlg->minimumSizeHint().width())));
        QCOMPARE(dlg->width(), width);
        QVERIFY(dlg->_status_lbl->wordWrap());
        delete dlg;
        panel.reset();
    }
}

#include "test_calibration_dialog.moc"
