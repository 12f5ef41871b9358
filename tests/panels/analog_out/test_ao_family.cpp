// The analog output family as one table (2AO, 4AO, 300 mA) against a
// loopback module: the calibration dialog each module opens, the gains its
// calculators and rows write, driven the way a user drives the dialog, what
// the panel shows and polls while its settings dialog holds the polls, and
// the fixed widths of the set-point rows.

#include "await_access.h"
#include "link_texts.h"
#include "float_words.h"
#include "loopback_device.h"
#include "recorded_boxes.h"
#include "window_fixture.h"
#include "worker_drain.h"

#include "app/main_window.h"
#include "core/word_convert.h"
#include "modbus/link_description.h"
#include "panels/analog_out/panel_1ao_300ma.h"
#include "panels/analog_out/panel_2ao.h"
#include "panels/analog_out/panel_4ao.h"
#include "panels/common/class_com_mgr.h"
#include "panels/common/panel_helpers.h"
#include "panels/common/read_fields.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>
#include "modbus/send_condition.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <algorithm>

using orlune::test::lost_text;
using namespace orlune;
using orlune::test::float_words;
using orlune::test::LoopbackDevice;
using Boxes = orlune::test::RecordedBoxes;

namespace {

constexpr int UNIT = 4;

enum class Module { Ao2, Ao4, Ao1_300ma };

std::unique_ptr<AnalogOutputPanel> make_panel(Module m)
{
    switch (m) {
    case Module::Ao2:
        return std::make_unique<AO2Panel>();
    case Module::Ao4:
        return std::make_unique<AO4Panel>();
    case Module::Ao1_300ma:
        return std::make_unique<AO1_300maPanel>();
    }
    return nullptr;
}

struct Rig {
    LoopbackDevice dev{LoopbackDevice::Framing::Tcp, UNIT};
    ModbusClientPtr client;
    std::unique_ptr<AnalogOutputPanel> panel;

    bool open(Module m)
    {
        if (!dev.start())
            return false;
        panel = make_panel(m);
        const int n = panel->channel_count();
        dev.set_holding(900, QVector<quint16>(n, 0));
        QVector<quint16> gains;
        for (int i = 0; i < n; ++i)
            gains << float_words({1.0});
        dev.set_holding(920, gains);
        client = make_modbus_client(dev.link(0.3));
        if (!client->connect())
            return false;
        panel->attach_client(client, UNIT, QStringLiteral("tcp"), 5000);
        return true;
    }
    // Opened with the panel's own button, as the user opens it.
    AoCalibrationConfigDialog *calibration()
    {
        panel->btn_calibration->click();
        // What it reads as it opens is shown before the test goes on.
        QTest::qWaitFor([this] { return !panel->_calibration_dialog || !panel->_calibration_dialog->access_under_way(); },
                        5000);
        return panel->_calibration_dialog.data();
    }
    QVector<quint16> gain_words(int ch) const { return dev.holding(920 + 2 * ch, 2); }
};

void type_into(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QCOMPARE(edit->text(), text);  // the validator let every key through
}

// How the module spoils its answers to one block's reads.
enum class ReadFault {
    Refused,           // exception 2
    Silent,            // no answer
    OneTooMany,        // one register more than asked, byte count to match
    OtherTransaction,  // the right answer under another transaction id
};

// The module answers reads of HR `address` as `fault` says from now on
// (OneTooMany and OtherTransaction), every other request in good order.
void spoil_reads_of(LoopbackDevice &dev, int address, ReadFault fault)
{
    LoopbackDevice *device = &dev;
    dev.set_request_count_hook([device, address, fault](int function, int at, int) {
        const bool hit = function == 3 && at == address;
        device->set_long_reply(hit && fault == ReadFault::OneTooMany);
        device->set_reply_transaction_shift(hit && fault == ReadFault::OtherTransaction ? 1 : 0);
    });
}

// How the dialog names the offset and the gain block of `n` outputs.
QString offsets_named(int n)
{
    return n > 1 ? QStringLiteral("the offsets (HR 40901-%1)").arg(40900 + n) : QStringLiteral("the offset (HR 40901)");
}
QString gains_named(int n)
{
    return QStringLiteral("%1 (HR 40921-%2)").arg(n > 1 ? QStringLiteral("the gains") : QStringLiteral("the gain")).arg(40920 + 2 * n);
}

// One row per module of the family.
void module_rows()
{
    QTest::addColumn<int>("module");
    QTest::newRow("2AO") << int(Module::Ao2);
    QTest::newRow("4AO") << int(Module::Ao4);
    QTest::newRow("300 mA") << int(Module::Ao1_300ma);
}

int uid_of(Module m)
{
    switch (m) {
    case Module::Ao2:
        return ao2::MODULE_UID;
    case Module::Ao4:
        return ao4::MODULE_UID;
    case Module::Ao1_300ma:
        return ao1::MODULE_UID;
    }
    return -1;
}

// Output ch holds 12000 + ch.
QStringList setpoints_of(int outputs)
{
    QStringList values;
    for (int ch = 0; ch < outputs; ++ch)
        values << QString::number(12000 + ch);
    return values;
}

// What a scan finds at UNIT: the module's identification, its set-points
// (setpoints_of), its settings block and, on the 300 mA module, its inputs.
void load_scanned(LoopbackDevice &d, Module m)
{
    d.write_identification(QStringLiteral("AO test module"), uid_of(m), 1, 2, 3);
    QVector<quint16> words;
    for (int ch = 0; ch < ao::AO_MAX_CHANNELS; ++ch)
        words << quint16(12000 + ch);
    d.set_holding(0, words);
    d.set_holding(100, {UNIT, 11, 2, 1, 50, 300, 1});
    d.set_input(ao1::AI_RAW_ADDR, {1234, 2345});
}

QStringList row_states(const AnalogOutputPanel &panel)
{
    QStringList t;
    for (const AoChannelWidgets &w : panel.ao_widgets)
        t << w.state_label->text();
    return t;
}

QStringList row_readbacks(const AnalogOutputPanel &panel)
{
    QStringList t;
    for (const AoChannelWidgets &w : panel.ao_widgets)
        t << w.readback_label->text();
    return t;
}

QStringList row_entries(const AnalogOutputPanel &panel)
{
    QStringList t;
    for (const AoChannelWidgets &w : panel.ao_widgets)
        t << w.setpoint_edit->text();
    return t;
}

bool title_online(const AnalogOutputPanel &panel)
{
    return panel.title_label->styleSheet().contains(theme().TITLE_BG_ONLINE);
}

// Counts the requests a device serves other than the settings dialog's
// read-back of the address (HR 100 alone), which no poll sends.
struct PollCount {
    std::shared_ptr<std::atomic<int>> polls = std::make_shared<std::atomic<int>>(0);
    LoopbackDevice *device = nullptr;
    void watch(LoopbackDevice &dev)
    {
        device = &dev;
        dev.set_request_count_hook([polls = polls](int fc, int address, int count) {
            if (!(fc == 3 && address == 100 && count == 1))
                ++*polls;
        });
    }
    ~PollCount()
    {
        if (device)
            device->set_request_count_hook({});
    }
    int count() const { return polls->load(); }
};

QPushButton *button_on(QWidget *page, const QString &text)
{
    for (auto *b : page->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(ReadFault)

namespace {

// How the module spoils its answer to one calibration write; the write
// itself goes in unless refused or unanswered.
enum class WriteFault {
    Refused,           // exception 4
    Silent,            // no answer
    OtherTransaction,  // the right answer under another transaction id
    OtherEcho,         // an echo naming another address
};

void spoil_writes_of(LoopbackDevice &dev, int address, WriteFault fault)
{
    LoopbackDevice *device = &dev;
    dev.set_refusal([address, fault](int function, int at) {
        return fault == WriteFault::Refused && (function == 6 || function == 16) && at == address ? 4 : 0;
    });
    dev.set_request_count_hook([device, address, fault](int function, int at, int) {
        const bool hit = (function == 6 || function == 16) && at == address;
        device->set_silent(hit && fault == WriteFault::Silent);
        device->set_reply_transaction_shift(hit && fault == WriteFault::OtherTransaction ? 1 : 0);
        device->set_echo_fault(hit && fault == WriteFault::OtherEcho ? LoopbackDevice::EchoFault::Address
                                                                     : LoopbackDevice::EchoFault::None);
    });
}

} // namespace

Q_DECLARE_METATYPE(WriteFault)

class TestAoFamily : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void calibration_dialog_fits_its_module_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("targets");  // items of each target list; 0: no list
        QTest::addColumn<QStringList>("range");  // out min, out max, eng min, eng max
        QTest::addColumn<QString>("offset");
        QTest::newRow("2AO") << int(Module::Ao2) << QSize(1150, 552) << 3 << QStringList{"4", "20", "0", "100"} << "4000";
        QTest::newRow("4AO") << int(Module::Ao4) << QSize(1150, 644) << 5 << QStringList{"4", "20", "0", "100"} << "4000";
        QTest::newRow("300 mA") << int(Module::Ao1_300ma) << QSize(1100, 480) << 0
                                << QStringList{"0.000", "300.000", "0.000", "100.000"} << "0";
    }
    void calibration_dialog_fits_its_module()
    {
        QFETCH(int, module);
        QFETCH(QSize, size);
        QFETCH(int, targets);
        QFETCH(QStringList, range);
        QFETCH(QString, offset);
        Boxes boxes;
        Rig r;
        QVERIFY(r.open(Module(module)));
        AoCalibrationConfigDialog *d = r.calibration();
        QVERIFY(d && d->isVisible());
        QCOMPARE(d->size(), size);
        QCOMPARE(d->_offset_edits.size(), r.panel->channel_count());
        if (targets == 0) {
            QVERIFY(!d->_apply_combo && !d->_apply_combo2);
            QVERIFY(d->findChildren<QComboBox *>().isEmpty());
            QCOMPARE(d->_apply_target(), 0);
        } else {
            QCOMPARE(d->_apply_combo->count(), targets);
            QCOMPARE(d->_apply_combo2->count(), targets);
            QCOMPARE(d->_apply_combo->itemData(targets - 1).toInt(), -1);
        }
        const QStringList shown{d->_mm_out_min_edit->text(), d->_mm_out_max_edit->text(), d->_mm_eng_min_edit->text(),
                                d->_mm_eng_max_edit->text()};
        QCOMPARE(shown, range);
        QCOMPARE(d->_calc_offset_edit->text(), offset);
        QCOMPARE(d->_calc_engineering_edit->text(), QStringLiteral("100"));
        // The opening range calculates as it stands.
        d->_calculate_gain_minmax();
        QVERIFY2(!d->_mm_gain_result->text().isEmpty(), qPrintable(d->_status_lbl->text()));
        // A message longer than the dialog is wide wraps inside it: the
        // dialog keeps its width, and so its row buttons stay on screen.
        d->_show_status(QStringList(40, QStringLiteral("the gain of output 4 and")).join(QLatin1Char(' ')), false);
        QCoreApplication::processEvents();
        QVERIFY2(d->minimumSizeHint().width() <= size.width(), qPrintable(QString::number(d->minimumSizeHint().width())));
        QCOMPARE(d->size(), size);
        QCOMPARE(boxes.seen.size(), 0);
    }

    // The dialog left open while the panel lets go of its module (a detach;
    // the next attach may reach another device): the rows go unknown, with
    // what was typed and the float behind a shown gain, and the line says
    // why. No row is written until the dialog is opened again and reads.
    void calibration_forgets_the_module_it_read_data() { module_rows(); }
    void calibration_forgets_the_module_it_read()
    {
        QFETCH(int, module);
        Boxes boxes;
        Rig r;
        QVERIFY(r.open(Module(module)));
        AoCalibrationConfigDialog *d = r.calibration();
        QVERIFY(d && d->isVisible());
        QCOMPARE(d->_gain_edits[0]->text(), QStringLiteral("1.00000000"));
        type_into(d->_offset_edits[0], QStringLiteral("33"));
        // The calculators' entries are measured on this module's output.
        const QString engineering = d->_calc_engineering_edit->text();
        type_into(d->_calc_engineering_edit, QStringLiteral("87.5"));
        r.panel->detach_client();
        QVERIFY(d->isVisible());
        QCOMPARE(d->_calc_engineering_edit->text(), engineering);
        QCOMPARE(d->_offset_edits[0]->text(), QString());
        QCOMPARE(d->_gain_edits[0]->text(), QString());
        // The panel holds no link now: the line says what went and gives
        // the words for no link; opening the dialog again would read
        // nothing, and no link was taken anew.
        QVERIFY2(d->_status_lbl->text().startsWith(ReadFields::module_changed_text(false, false)),
                 qPrintable(d->_status_lbl->text()));
        QTRY_VERIFY2(d->_status_lbl->text().endsWith(r.panel->link_words_for(LinkState::NoLink, d).text),
                     qPrintable(d->_status_lbl->text()));
        QVERIFY(!d->_status_lbl->text().contains(QStringLiteral("Open this dialog again")));
        QVERIFY(!d->_status_lbl->text().contains(QStringLiteral("took the link anew")));
        // The note of why stays until this module's values are shown, past
        // the status line's own clearing of its texts.
        const QString unlinked = d->_status_lbl->text();
        QTest::qWait(3300);
        QCOMPARE(d->_status_lbl->text(), unlinked);

        r.panel->attach_client(r.client, UNIT, QStringLiteral("tcp"), 5000);
        // A link is held again: the note says it was taken anew, and how to
        // read the module it reaches.
        const QString note =
            QStringLiteral("%1 Open this dialog again to read the module's values.").arg(ReadFields::module_changed_text(false));
        QTRY_COMPARE(d->_status_lbl->text(), note);
        // Another module may hold other values here; nothing of the first goes to it.
        r.dev.set_holding(900, {9});
        QTest::mouseClick(d->_write_buttons[0], Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!d->access_under_way(), 5000);
        QCOMPARE(r.dev.holding(900, 1).value(0), quint16(9));
        QCOMPARE(r.gain_words(0), float_words({1.0}));
        // Both fields of the row are named at once, as not asked of this
        // module (not as withheld by it), with the way to read them.
        QVERIFY2(d->_status_lbl->text().contains(QStringLiteral("the offset of output 1 and the gain of output 1 are "
                                                                "not known (not read yet from the module the panel "
                                                                "holds now)")),
                 qPrintable(d->_status_lbl->text()));
        QVERIFY(d->_status_lbl->text().contains(QStringLiteral("open this dialog again")));

        // Past the refusal's own time the line says why again.
        QTRY_COMPARE_WITH_TIMEOUT(d->_status_lbl->text(), note, 5000);

        QCOMPARE(r.calibration(), d);
        QCOMPARE(d->_offset_edits[0]->text(), QStringLiteral("9"));
        QCOMPARE(d->_gain_edits[0]->text(), QStringLiteral("1.00000000"));
        // The values came: the note is gone, and stays gone.
        QVERIFY(d->_status_lbl->text() != note);
        QTRY_VERIFY_WITH_TIMEOUT(d->_status_lbl->text().isEmpty(), 5000);
        QCOMPARE(boxes.seen.size(), 0);
    }

    // A write the module took whose read-back it then refused or left
    // unanswered: the line says that the row was written and that reading
    // it back failed, and no field changes: the written row shows what was
    // written (what the module took), the other rows what this showing
    // read. Each row's Write then sends what it shows.
    void a_write_whose_read_back_fails_keeps_every_row_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<ReadFault>("fault");
        for (auto [name, m] : {std::pair{"2AO", Module::Ao2}, std::pair{"4AO", Module::Ao4},
                               std::pair{"300 mA", Module::Ao1_300ma}}) {
            QTest::addRow("%s, refused", name) << int(m) << ReadFault::Refused;
            QTest::addRow("%s, timed out", name) << int(m) << ReadFault::Silent;
            QTest::addRow("%s, a register too many", name) << int(m) << ReadFault::OneTooMany;
            QTest::addRow("%s, another transaction's answer", name) << int(m) << ReadFault::OtherTransaction;
        }
    }
    void a_write_whose_read_back_fails_keeps_every_row()
    {
        QFETCH(int, module);
        QFETCH(ReadFault, fault);
        Boxes boxes;
        Rig r;
        QVERIFY(r.open(Module(module)));
        AoCalibrationConfigDialog *d = r.calibration();
        QVERIFY(d && d->isVisible());
        const int n = r.panel->channel_count();
        QCOMPARE(d->_gain_edits[n - 1]->text(), QStringLiteral("1.00000000"));
        type_into(d->_offset_edits[0], QStringLiteral("12"));
        if (fault == ReadFault::Refused)
            r.dev.set_refusal([](int function, int address) { return function == 3 && address == 900 ? 2 : 0; });
        const bool invalid = fault == ReadFault::OneTooMany || fault == ReadFault::OtherTransaction;
        if (invalid)
            spoil_reads_of(r.dev, 900, fault);
        QTest::mouseClick(d->_write_buttons[0], Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!d->access_under_way(), 5000);
        QCOMPARE(r.dev.holding(900, 1).value(0), quint16(12));
        if (fault == ReadFault::Silent)
            r.dev.set_silent(true);
        const QString written = d->_status_lbl->text();
        QCOMPARE(written, QStringLiteral("Offset and gain of output 1 written."));
        QTRY_VERIFY_WITH_TIMEOUT(d->_status_lbl->text() != written && !d->access_under_way(), 3000);
        const QString said = d->_status_lbl->text();
        // The module's answer that is not valid is told as its answer to
        // the read-back, never as a read-back that failed.
        const QString told = invalid ? QStringLiteral("%1 The module's answer to the read-back of %2 is not valid, so "
                                                      "the fields show what was written: ")
                                           .arg(written, offsets_named(n))
                                     : QStringLiteral("The read-back failed");
        QVERIFY2(said.startsWith(written) && said.contains(told) && said.contains(QStringLiteral("show what was written")),
                 qPrintable(said));
        QCOMPARE(said.contains(QStringLiteral("failed")), !invalid);
        r.dev.set_request_count_hook({});
        r.dev.set_long_reply(false);
        r.dev.set_reply_transaction_shift(0);
        for (int i = 0; i < n; ++i) {
            QCOMPARE(d->_offset_edits[i]->text(), i == 0 ? QStringLiteral("12") : QStringLiteral("0"));
            QCOMPARE(d->_gain_edits[i]->text(), QStringLiteral("1.00000000"));
        }
        r.dev.set_silent(false);
        r.dev.set_refusal({});
        // The module now holds something else: the last row's Write sends
        // what the row shows, not a refusal and not the module's value.
        r.dev.set_holding(900, QVector<quint16>(n, 9));
        r.dev.set_holding(920 + 2 * (n - 1), float_words({2.0}));
        QTest::mouseClick(d->_write_buttons[n - 1], Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!d->access_under_way(), 5000);
        QCOMPARE(d->_status_lbl->text(), QStringLiteral("Offset and gain of output %1 written.").arg(n));
        QCOMPARE(r.dev.holding(900 + n - 1, 1).value(0), quint16(n == 1 ? 12 : 0));
        QCOMPARE(r.gain_words(n - 1), float_words({1.0}));
        QCOMPARE(boxes.seen.size(), 0);
    }

    // A calibration write goes out offset by offset, then gain by gain, and
    // stops at the first that does not go through: the line says which went
    // in before it and which were not written. Refused, it did not go in;
    // answered with what is not valid, or not at all, the module may have
    // taken it.
    void a_calibration_write_that_stops_says_what_went_in_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<int>("row");  // the row whose Write is pressed; -1: every output's
        QTest::addColumn<int>("spoilt");  // the register whose write fails
        QTest::addColumn<WriteFault>("fault");
        QTest::addColumn<QString>("said");  // how the line starts
        QTest::addColumn<QString>("around");
        QTest::newRow("2AO every output, the first gain unanswered")
            << int(Module::Ao2) << -1 << 920 << WriteFault::Silent
            << "The module did not answer writing the gain of output 1 (HR 40921-40922), so it may have taken it."
            << " The offset of output 1 (HR 40901) and the offset of output 2 (HR 40902) went in before it; the gain "
               "of output 2 (HR 40923-40924) was not written.";
        QTest::newRow("4AO output 2, its gain answered under another transaction")
            << int(Module::Ao4) << 1 << 922 << WriteFault::OtherTransaction
            << "The module's answer to writing the gain of output 2 (HR 40923-40924) was not valid (Reply for "
               "transaction "
            << "), so it may have taken it. The offset of output 2 (HR 40902) went in before it.";
        QTest::newRow("2AO output 1, its offset answered with another write's echo")
            << int(Module::Ao2) << 0 << 900 << WriteFault::OtherEcho
            << "The module's answer to writing the offset of output 1 (HR 40901) was not valid (Reply to the write "
               "does not match the request), so it may have taken it."
            << " Nothing went in before it; the gain of output 1 (HR 40921-40922) was not written.";
        QTest::newRow("300 mA output 1, its offset refused")
            << int(Module::Ao1_300ma) << 0 << 900 << WriteFault::Refused
            << "Writing the offset of output 1 (HR 40901) was refused: Modbus exception 4: Server device failure."
            << " Nothing went in before it; the gain of output 1 (HR 40921-40922) was not written.";
    }
    void a_calibration_write_that_stops_says_what_went_in()
    {
        QFETCH(int, module);
        QFETCH(int, row);
        QFETCH(int, spoilt);
        QFETCH(WriteFault, fault);
        QFETCH(QString, said);
        QFETCH(QString, around);
        Boxes boxes;
        Rig r;
        QVERIFY(r.open(Module(module)));
        AoCalibrationConfigDialog *d = r.calibration();
        QVERIFY(d && d->isVisible());
        const int n = r.panel->channel_count();
        QCOMPARE(d->_gain_edits[n - 1]->text(), QStringLiteral("1.00000000"));
        for (int i = 0; i < n; ++i) {
            type_into(d->_offset_edits[i], QString::number(10 + i));
            type_into(d->_gain_edits[i], QStringLiteral("2"));
        }
        spoil_writes_of(r.dev, spoilt, fault);
        if (row < 0)
            d->_write_clicked();
        else
            QTest::mouseClick(d->_write_buttons[row], Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!d->access_under_way(), 5000);
        const QString line = d->_status_lbl->text();
        QVERIFY2(line.startsWith(said) && line.endsWith(around), qPrintable(line));
        r.dev.set_request_count_hook({});
        r.dev.set_silent(false);
        // The writes in the order they go out: offsets, then gains. Those
        // before the spoilt one hold the new values, and so does the spoilt
        // one where the module took it (its answer alone was spoilt); those
        // after it were never sent.
        QList<int> order;
        for (int ch = 0; ch < n; ++ch)
            if (row < 0 || ch == row)
                order << 900 + ch;
        for (int ch = 0; ch < n; ++ch)
            if (row < 0 || ch == row)
                order << 920 + 2 * ch;
        const int failed = int(order.indexOf(spoilt));
        QVERIFY(failed >= 0);
        const bool taken = fault == WriteFault::OtherTransaction || fault == WriteFault::OtherEcho;
        for (int ch = 0; ch < n; ++ch) {
            const auto went_in = [&](int address) {
                const int i = int(order.indexOf(address));
                return i >= 0 && (i < failed || (i == failed && taken));
            };
            QCOMPARE(r.dev.holding(900 + ch, 1).value(0), quint16(went_in(900 + ch) ? 10 + ch : 0));
            QCOMPARE(r.gain_words(ch), float_words({went_in(920 + 2 * ch) ? 2.0 : 1.0}));
        }
        QCOMPARE(boxes.seen.size(), 0);
    }

    // The dialog's opening read answered with what cannot be used: the
    // line says so as the module's answer to that read (a refusal and a
    // silence keep their words), nothing it did not give shows, and the
    // panel stays online: the answer breaks the run of silences before it.
    void an_opening_read_answered_invalidly_says_so_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<ReadFault>("fault");
        QTest::addColumn<int>("block");  // the address answered so: 900 offsets, 920 gains
        for (auto [name, m] : {std::pair{"2AO", Module::Ao2}, std::pair{"4AO", Module::Ao4},
                               std::pair{"300 mA", Module::Ao1_300ma}}) {
            QTest::addRow("%s, offsets with a register too many", name) << int(m) << ReadFault::OneTooMany << 900;
            QTest::addRow("%s, offsets under another transaction", name)
                << int(m) << ReadFault::OtherTransaction << 900;
            QTest::addRow("%s, gains with a register too many", name) << int(m) << ReadFault::OneTooMany << 920;
            QTest::addRow("%s, offsets refused", name) << int(m) << ReadFault::Refused << 900;
        }
    }
    void an_opening_read_answered_invalidly_says_so()
    {
        QFETCH(int, module);
        QFETCH(ReadFault, fault);
        QFETCH(int, block);
        Boxes boxes;
        Rig r;
        QVERIFY(r.open(Module(module)));
        const int n = r.panel->channel_count();
        QSignalSpy lost(r.panel.get(), &HostPanel::comm_lost);
        // A silence first: the opening read of a showing that finds the
        // module silent.
        r.dev.set_silent(true);
        AoCalibrationConfigDialog *d = r.calibration();
        QVERIFY(d && d->isVisible());
        QCOMPARE(r.panel->silences(), 1);
        QVERIFY(!r.panel->comm_down());
        r.dev.set_silent(false);
        d->close();

        if (fault == ReadFault::Refused)
            r.dev.set_refusal([block](int function, int address) { return function == 3 && address == block ? 2 : 0; });
        else
            spoil_reads_of(r.dev, block, fault);
        QCOMPARE(r.calibration(), d);
        const QString said = d->_status_lbl->text();
        const QString subject = block == 900 ? offsets_named(n) : gains_named(n);
        if (fault == ReadFault::Refused) {
            QCOMPARE(said, QStringLiteral("Reading HR 40901%1 failed: Modbus exception 2: Illegal data address")
                               .arg(n > 1 ? QStringLiteral("-%1").arg(40900 + n) : QString()));
        } else {
            const QString reason = fault == ReadFault::OneTooMany
                                       ? QStringLiteral("Reply has the wrong number of registers")
                                       : QStringLiteral("Reply for transaction N while transaction N was asked");
            QString shape = said;
            shape.replace(QRegularExpression(QStringLiteral("transaction \\d+")), QStringLiteral("transaction N"));
            QCOMPARE(shape, QStringLiteral("The module's answer to the read of %1 is not valid: %2").arg(subject, reason));
        }
        // The offsets show only where they came; the gains are asked only
        // once the offsets came.
        for (int i = 0; i < n; ++i) {
            QCOMPARE(d->_offset_edits[i]->text(), block == 900 ? QString() : QStringLiteral("0"));
            QCOMPARE(d->_gain_edits[i]->text(), QString());
            QCOMPARE(d->_gain_edits[i]->placeholderText(), ReadFields::unknown_placeholder());
        }
        // An answer: the run of silences is over, nothing is lost or down.
        QCOMPARE(r.panel->silences(), 0);
        QVERIFY(!r.panel->comm_down());
        QVERIFY(!r.panel->link_lost());
        QCOMPARE(lost.count(), 0);
        QCOMPARE(boxes.seen.size(), 0);
        r.dev.set_request_count_hook({});
        r.dev.set_long_reply(false);
        r.dev.set_reply_transaction_shift(0);
        r.dev.set_refusal({});
    }

    // Output 2's offset emptied, output 1 written: the read-back that
    // follows leaves the emptied field empty (emptying is the user's
    // setting), and output 2's Write says the offset is empty rather than
    // send the module's old one.
    void an_emptied_offset_stays_empty_through_a_read_back_data()
    {
        QTest::addColumn<int>("module");
        QTest::newRow("2AO") << int(Module::Ao2);
        QTest::newRow("4AO") << int(Module::Ao4);
    }
    void an_emptied_offset_stays_empty_through_a_read_back()
    {
        QFETCH(int, module);
        Boxes boxes;
        std::atomic<int> offset_reads{0};
        Rig r;
        QVERIFY(r.open(Module(module)));
        r.dev.set_holding(901, {30});
        r.dev.set_request_hook([&offset_reads](int fc, int address) {
            if (fc == 3 && address == 900)
                ++offset_reads;
        });
        AoCalibrationConfigDialog *d = r.calibration();
        QVERIFY(d);
        QCOMPARE(d->_offset_edits[1]->text(), QStringLiteral("30"));
        type_into(d->_offset_edits[1], QString());
        type_into(d->_offset_edits[0], QStringLiteral("12"));
        const int reads = offset_reads;
        QTest::mouseClick(d->_write_buttons[0], Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!d->access_under_way(), 5000);
        QCOMPARE(r.dev.holding(900, 1).value(0), quint16(12));
        QTRY_VERIFY_WITH_TIMEOUT(offset_reads > reads, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(d->_offset_edits[0]->text(), QStringLiteral("12"), 3000);
        QCOMPARE(d->_offset_edits[1]->text(), QString());
        const int before = r.dev.request_count();
        QTest::mouseClick(d->_write_buttons[1], Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!d->access_under_way(), 5000);
        QCOMPARE(d->_status_lbl->text(),
                 QStringLiteral("Output 2: the offset is empty. Enter a whole number from -32768 to 32767."));
        QCOMPARE(r.dev.request_count(), before);
        QCOMPARE(r.dev.holding(901, 1).value(0), quint16(30));
        QCOMPARE(boxes.seen.size(), 0);
    }

    // The panel's link lost with the dialog open: a row's Write and a
    // calculator's Set and write send nothing, say that they were not sent
    // and how to get the link back, rather than doing nothing silently;
    // the row keeps what it showed, so nothing looks written.
    void a_write_while_the_link_is_lost_says_so_data() { module_rows(); }
    void a_write_while_the_link_is_lost_says_so()
    {
        QFETCH(int, module);
        Boxes boxes;
        Rig r;
        QVERIFY(r.open(Module(module)));
        AoCalibrationConfigDialog *d = r.calibration();
        QVERIFY(d && d->isVisible());
        type_into(d->_offset_edits[0], QStringLiteral("12"));
        if (qobject_cast<AO1_300maPanel *>(r.panel.get())) {
            // This panel holds its polling while the dialog is open: the
            // link is found lost by the worker's report of another request.
            r.panel->_on_error(QStringLiteral("No answer from the module."));
        } else {
            r.dev.set_silent(true);
            r.panel->_trigger_poll();
        }
        QTRY_VERIFY_WITH_TIMEOUT(r.panel->comm_down(), 5000);
        r.dev.set_silent(false);
        const int before = r.dev.request_count();
        QTest::mouseClick(d->_write_buttons[0], Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!d->access_under_way(), 5000);
        QCOMPARE(d->_status_lbl->text(),
                 QStringLiteral("Writing the offset and gain of output 1 was not sent. ") + lost_text(d, false));
        d->_status_lbl->clear();
        const QString gain_shown = d->_gain_edits[0]->text();
        d->_set_gain();
        QTRY_VERIFY_WITH_TIMEOUT(!d->access_under_way(), 5000);
        const QString set_line = d->_status_lbl->text();
        QVERIFY2(set_line.startsWith(QStringLiteral("Writing offset %1 and gain %2 to output 1 was not sent. ")
                                         .arg(d->_calc_offset_edit->text(), d->_calc_gain_result->text())) &&
                     set_line.endsWith(lost_text(d, false)),
                 qPrintable(set_line));
        QCOMPARE(r.dev.request_count(), before);
        QCOMPARE(r.dev.holding(900, 1).value(0), quint16(0));
        // The row keeps what it showed: the offset as typed, the gain as read.
        QCOMPARE(d->_offset_edits[0]->text(), QStringLiteral("12"));
        QCOMPARE(d->_gain_edits[0]->text(), gain_shown);
        QCOMPARE(boxes.seen.size(), 0);
    }

    // The user types into a calculator, picks the output and presses its set
    // button: the gain goes on as the result field shows it, with eight
    // decimals. A rounded result is written as its shown value; a result
    // too small for the eight decimals shows 0.00000000, is refused as zero
    // by the row, and nothing at all is written. (The range calculator's
    // three-decimal entries cannot make a gain that small.)
    void a_calculated_gain_goes_on_as_shown_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<bool>("from_range");
        QTest::addColumn<QStringList>("typed");  // offset, eng  |  out min, out max, eng min, eng max
        QTest::addColumn<int>("target");         // item data of the target list; ignored without one
        QTest::addColumn<QString>("shown");      // the result field's text
        QTest::addColumn<int>("offset");         // written with the gain, unless it is refused
        QTest::addColumn<bool>("written");
        QTest::newRow("2AO, range, output 2, rounded")
            << int(Module::Ao2) << true << QStringList{"4", "20", "0", "0.003"} << 1 << "0.00000019" << 4000 << true;
        QTest::newRow("2AO, single point, output 1, rounded")
            << int(Module::Ao2) << false << QStringList{"4000", "0.003"} << 0 << "0.00000019" << 4000 << true;
        QTest::newRow("2AO, single point, all outputs, shown as zero")
            << int(Module::Ao2) << false << QStringList{"4000", "0.0001"} << -1 << "0.00000000" << 4000 << false;
        QTest::newRow("4AO, range, output 4, rounded")
            << int(Module::Ao4) << true << QStringList{"4", "20", "0", "0.003"} << 3 << "0.00000019" << 4000 << true;
        QTest::newRow("4AO, range, all outputs, rounded")
            << int(Module::Ao4) << true << QStringList{"4", "20", "0", "0.007"} << -1 << "0.00000044" << 4000 << true;
        QTest::newRow("4AO, single point, output 1, shown as zero")
            << int(Module::Ao4) << false << QStringList{"4000", "0.0001"} << 0 << "0.00000000" << 4000 << false;
        QTest::newRow("300 mA, range, rounded")
            << int(Module::Ao1_300ma) << true << QStringList{"0", "300", "0", "0.007"} << 0 << "0.00000023" << 0 << true;
        QTest::newRow("300 mA, single point, rounded")
            << int(Module::Ao1_300ma) << false << QStringList{"0", "0.001"} << 0 << "0.00000003" << 0 << true;
        QTest::newRow("300 mA, single point, shown as zero")
            << int(Module::Ao1_300ma) << false << QStringList{"0", "0.0002"} << 0 << "0.00000000" << 0 << false;
    }
    void a_calculated_gain_goes_on_as_shown()
    {
        QFETCH(int, module);
        QFETCH(bool, from_range);
        QFETCH(QStringList, typed);
        QFETCH(int, target);
        QFETCH(QString, shown);
        QFETCH(int, offset);
        QFETCH(bool, written);
        Boxes boxes;
        // Before the rig: the device's thread counts into it until the rig goes.
        std::atomic<int> gain_reads{0};
        Rig r;
        QVERIFY(r.open(Module(module)));
        r.dev.set_request_hook([&gain_reads](int fc, int address) {
            if (fc == 3 && address == 920)
                ++gain_reads;
        });
        AoCalibrationConfigDialog *d = r.calibration();
        QVERIFY(d && d->isVisible());
        auto *tabs = d->findChild<QTabWidget *>();
        QVERIFY(tabs);
        tabs->setCurrentIndex(from_range ? 1 : 0);
        QWidget *page = tabs->currentWidget();
        if (from_range) {
            type_into(d->_mm_out_min_edit, typed[0]);
            type_into(d->_mm_out_max_edit, typed[1]);
            type_into(d->_mm_eng_min_edit, typed[2]);
            type_into(d->_mm_eng_max_edit, typed[3]);
        } else {
            type_into(d->_calc_offset_edit, typed[0]);
            type_into(d->_calc_engineering_edit, typed[1]);
        }
        if (QComboBox *list = from_range ? d->_apply_combo2 : d->_apply_combo)
            list->setCurrentIndex(list->findData(target));
        else
            target = 0;
        QPushButton *set = button_on(page, QStringLiteral("Set and write"));
        QVERIFY(set);
        QTest::mouseClick(set, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!d->access_under_way(), 5000);
        QCOMPARE((from_range ? d->_mm_gain_result : d->_calc_gain_result)->text(), shown);

        const int n = r.panel->channel_count();
        for (int ch = 0; ch < n; ++ch) {
            const bool aimed = target < 0 || ch == target;
            const bool changed = aimed && written;
            QCOMPARE(r.gain_words(ch), float_words({changed ? shown.toDouble() : 1.0}));
            QCOMPARE(r.dev.holding(900 + ch, 1).value(0), quint16(changed ? offset : 0));
            // The row holds the text the calculator put there, written or not.
            if (aimed)
                QCOMPARE(d->_gain_edits[ch]->text(), shown);
        }
        const bool failure_look = d->_status_lbl->styleSheet().contains(QStringLiteral("#c62828"));
        QVERIFY2(failure_look != written, qPrintable(d->_status_lbl->text()));
        QCOMPARE(boxes.seen.size(), 0);
        if (!written)
            return;
        // The read-back 400 ms later shows the module's float and keeps it
        // behind the text: writing the row again sends the same words.
        const int reads = gain_reads;
        QTRY_VERIFY_WITH_TIMEOUT(gain_reads > reads, 3000);
        d->_write_buttons[target < 0 ? 0 : target]->click();
        QTRY_VERIFY_WITH_TIMEOUT(!d->access_under_way(), 5000);
        QCOMPARE(r.gain_words(target < 0 ? 0 : target), float_words({shown.toDouble()}));
        QCOMPARE(boxes.seen.size(), 0);
    }

    // A gain read from the module is written back as read when only the
    // offset changes; a gain the user types is written as typed.
    void a_row_writes_the_gain_behind_its_text_data() { module_rows(); }
    void a_row_writes_the_gain_behind_its_text()
    {
        QFETCH(int, module);
        Boxes boxes;
        Rig r;
        QVERIFY(r.open(Module(module)));
        const int last = r.panel->channel_count() - 1;
        r.dev.set_holding(920 + 2 * last, float_words({1.875e-7}));
        AoCalibrationConfigDialog *d = r.calibration();
        QVERIFY(d);
        QCOMPARE(d->_gain_edits[last]->text(), QStringLiteral("0.00000019"));
        type_into(d->_offset_edits[last], QStringLiteral("-25"));
        QTest::mouseClick(d->_write_buttons[last], Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!d->access_under_way(), 5000);
        QCOMPARE(r.dev.holding(900 + last, 1).value(0), quint16(qint16(-25)));
        QCOMPARE(r.gain_words(last), float_words({1.875e-7}));

        type_into(d->_gain_edits[last], QStringLiteral("0.00000019"));
        QTest::mouseClick(d->_write_buttons[last], Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!d->access_under_way(), 5000);
        QCOMPARE(r.gain_words(last), float_words({1.9e-7}));
        QCOMPARE(boxes.seen.size(), 0);
    }

    // Before a configuration dialog opens: a panel that is not connected
    // (detached, or after its link failed, which clears `connected` too)
    // gets the not-connected warning; the link-down box is for a panel
    // still counted as connected whose link is marked down. No dialog
    // opens either way.
    void dialog_precheck_tests_connected_first_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("kind");
        for (auto [name, m] : {std::pair{"2AO", Module::Ao2}, std::pair{"4AO", Module::Ao4},
                               std::pair{"300 mA", Module::Ao1_300ma}}) {
            QTest::addRow("%s, detached", name) << int(m) << "detached" << int(BoxKind::Warning);
            QTest::addRow("%s, link failed", name) << int(m) << "link failed" << int(BoxKind::Warning);
            QTest::addRow("%s, connected, link down", name) << int(m) << "link down" << int(BoxKind::Critical);
        }
    }
    void dialog_precheck_tests_connected_first()
    {
        QFETCH(int, module);
        QFETCH(QString, state);
        QFETCH(int, kind);
        Boxes boxes;
        Rig r;
        QVERIFY(r.open(Module(module)));
        if (state == QLatin1String("detached")) {
            r.panel->detach_client();
        } else {
            r.dev.set_silent(true);
            r.panel->_trigger_poll();
            QTRY_VERIFY_WITH_TIMEOUT(r.panel->_comm_down, 3000);
            QVERIFY(!r.panel->connected);
            if (state == QLatin1String("link down"))
                r.panel->connected = true;
        }
        boxes.seen.clear();
        for (QPushButton *button : {r.panel->btn_calibration, r.panel->btn_master_mode}) {
            button->click();
            QCOMPARE(boxes.seen.size(), 1);
            QCOMPARE(int(boxes.seen.first().kind), kind);
            boxes.seen.clear();
        }
        QVERIFY(!r.panel->_calibration_dialog && !r.panel->_master_mode_dialog);
        r.panel->connected = false;
    }

    // A panel that goes while its data-type dialog runs takes the dialog
    // with it; the opener then touches neither.
    void a_panel_gone_while_its_data_type_dialog_runs_data() { module_rows(); }
    void a_panel_gone_while_its_data_type_dialog_runs()
    {
        QFETCH(int, module);
        Boxes boxes;
        AnalogOutputPanel *panel = make_panel(Module(module)).release();
        QPointer<AnalogOutputPanel> alive(panel);
        QPointer<QDialog> shown;
        bool was_running = false;
        QTimer::singleShot(0, [&] {
            shown = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            was_running = shown && shown->parent() == panel;
            delete panel;
        });
        panel->_open_data_type();
        QVERIFY(was_running);
        QVERIFY(!alive);
        QVERIFY(!shown);
    }

    // A set-point typed into the last output's entry stays there once the
    // focus has left it: the polls after show the module's value in the
    // read-back label only, and Write sends what was typed.
    void a_typed_set_point_stays_through_the_polls_data() { module_rows(); }
    void a_typed_set_point_stays_through_the_polls()
    {
        QFETCH(int, module);
        Boxes boxes;
        Rig r;
        QVERIFY(r.open(Module(module)));
        const int last = r.panel->channel_count() - 1;
        r.dev.set_holding(last, {4000});
        // Polled at a pace the test can wait for.
        r.panel->attach_client(r.client, UNIT, QStringLiteral("tcp"), 50);
        r.panel->show();
        r.panel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(r.panel.get()));
        AoChannelWidgets &w = r.panel->ao_widgets[last];
        QTRY_COMPARE_WITH_TIMEOUT(w.setpoint_edit->text(), QStringLiteral("4000"), 3000);
        w.setpoint_edit->setFocus(Qt::MouseFocusReason);
        w.setpoint_edit->selectAll();
        QTest::keyClicks(w.setpoint_edit, QStringLiteral("15000"));
        r.panel->btn_calibration->setFocus(Qt::TabFocusReason);
        r.dev.set_holding(last, {4100});
        QTRY_COMPARE_WITH_TIMEOUT(w.readback_label->text(), QStringLiteral("4100"), 3000);
        QCOMPARE(w.setpoint_edit->text(), QStringLiteral("15000"));
        w.write_button->click();
        QTRY_COMPARE_WITH_TIMEOUT(r.dev.holding(last, 1).value(0), quint16(15000), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(w.readback_label->text(), QStringLiteral("15000"), 3000);
        QCOMPARE(boxes.seen.size(), 0);
    }

    // A set-point pressed in the same pass of the window's event loop as
    // the poll tick (the poll queued to the worker and not begun yet, as
    // after the window was held a moment), time after time against a
    // module that answers late: each write goes out within one request of
    // the press, and the polls go on after it.
    void a_set_point_pressed_with_the_poll_tick_goes_out_data() { module_rows(); }
    void a_set_point_pressed_with_the_poll_tick_goes_out()
    {
        QFETCH(int, module);
        Boxes boxes;
        Rig r;
        QVERIFY(r.open(Module(module)));
        const int last = r.panel->channel_count() - 1;
        // The test's ticks are the only polls.
        r.panel->attach_client(r.client, UNIT, QStringLiteral("tcp"), 3600 * 1000);
        r.dev.set_reply_delay_ms(25);
        auto log = std::make_shared<std::pair<std::mutex, QVector<int>>>();
        r.dev.set_request_hook([log](int function, int) {
            const std::lock_guard<std::mutex> hold(log->first);
            log->second.append(function);
        });
        auto requests_since = [log](int from) {
            const std::lock_guard<std::mutex> hold(log->first);
            return log->second.mid(from);
        };
        auto logged = [log] {
            const std::lock_guard<std::mutex> hold(log->first);
            return int(log->second.size());
        };
        AoChannelWidgets &w = r.panel->ao_widgets[last];
        for (int i = 0; i < 12; ++i) {
            const quint16 value = quint16(2000 + i);
            // The last write has ended (its hold of the polls with it) and
            // no poll is under way.
            QTRY_VERIFY_WITH_TIMEOUT(!r.panel->poll_in_flight() && !r.panel->_polling_paused, 5000);
            const int from = logged();
            w.setpoint_edit->setText(QString::number(value));
            r.panel->_trigger_poll();
            QVERIFY(r.panel->poll_in_flight());
            w.write_button->click();
            QTRY_COMPARE_WITH_TIMEOUT(r.dev.holding(last, 1).value(0), value, 5000);
            const QVector<int> seen = requests_since(from);
            const auto write = std::find_if(seen.cbegin(), seen.cend(), [](int f) { return f == 6 || f == 16; });
            QVERIFY2(write != seen.cend() && write - seen.cbegin() <= 1,
                     qPrintable(QStringLiteral("press %1, requests %2").arg(i).arg(seen.size())));
        }
        // Still polling: a value the module takes on its own is shown.
        r.dev.set_holding(last, {777});
        QTRY_VERIFY_WITH_TIMEOUT((r.panel->_trigger_poll(), w.readback_label->text() == QStringLiteral("777")),
                                 5000);
        QCOMPARE(boxes.seen.size(), 0);
    }

    // The panel takes another module while the first one's set-points are
    // on screen (on a module with several outputs, one of them typed over
    // and not written): until the new
    // module's first poll answers, no entry, read-back or input shows the
    // first one's value, no row says "OK" of it, and Write sends nothing but
    // says why. The host's refresh of the same link keeps everything. Once
    // the new module answers, its values are shown and a typed value goes
    // out to it.
    void a_change_of_module_shows_and_sends_nothing_of_the_first_data() { module_rows(); }
    void a_change_of_module_shows_and_sends_nothing_of_the_first()
    {
        QFETCH(int, module);
        Boxes boxes;
        auto panel = make_panel(Module(module));
        auto *ao1 = qobject_cast<AO1_300maPanel *>(panel.get());
        const int n = panel->channel_count();
        const int last = n - 1;
        LoopbackDevice first{LoopbackDevice::Framing::Tcp, UNIT};
        LoopbackDevice second{LoopbackDevice::Framing::Tcp, UNIT};
        QVERIFY(first.start() && second.start());
        QStringList first_values, second_values;
        for (int ch = 0; ch < n; ++ch) {
            first_values << QString::number(12000 + ch);
            second_values << QString::number(7000 + ch);
            first.set_holding(ch, {quint16(12000 + ch)});
            second.set_holding(ch, {quint16(7000 + ch)});
        }
        first.set_input(ao1::AI_RAW_ADDR, {1234, 2345});
        second.set_input(ao1::AI_RAW_ADDR, {3456, 4567});
        auto entries = [&] {
            QStringList t;
            for (const AoChannelWidgets &w : panel->ao_widgets)
                t << w.setpoint_edit->text();
            return t;
        };
        auto readbacks = [&] {
            QStringList t;
            for (const AoChannelWidgets &w : panel->ao_widgets)
                t << w.readback_label->text();
            return t;
        };
        auto states = [&] {
            QStringList t;
            for (const AoChannelWidgets &w : panel->ao_widgets)
                t << w.state_label->text();
            return t;
        };
        auto inputs = [&] {
            QStringList t;
            if (ao1)
                for (const auto &l : std::as_const(ao1->_ai_labels))
                    t << l->text();
            return t;
        };
        auto input_states = [&] {
            QStringList t;
            if (ao1)
                for (const auto &list : {ao1->_sensor_labels, ao1->_alarm_labels})
                    for (const auto &l : list)
                        t << l->text();
            return t;
        };

        ModbusClientPtr first_client = make_modbus_client(first.link(0.3));
        QVERIFY(first_client->connect());
        panel->resize(1000, 700);
        panel->show();
        panel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(panel.get()));
        panel->attach_client(first_client, UNIT, QStringLiteral("tcp"), 50);
        QTRY_COMPARE_WITH_TIMEOUT(entries(), first_values, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(readbacks(), first_values, 5000);
        if (ao1) {
            QTRY_VERIFY_WITH_TIMEOUT(inputs().value(0).contains(QStringLiteral("1234")), 5000);
            QTRY_VERIFY_WITH_TIMEOUT(!input_states().join(QString()).contains(unknown_state_text()), 5000);
        }
        // Where there are several outputs, a value typed for the first
        // module and not written stands beside the polled ones.
        QLineEdit *typed = panel->ao_widgets[last].setpoint_edit;
        QStringList with_typed = first_values;
        if (n > 1) {
            typed->setFocus(Qt::MouseFocusReason);
            typed->selectAll();
            QTest::keyClicks(typed, QStringLiteral("15000"));
            panel->btn_calibration->setFocus(Qt::TabFocusReason);
            with_typed[last] = QStringLiteral("15000");
        }
        QCOMPARE(entries(), with_typed);

        // The host's refresh of the same link and unit: the same module.
        const quint64 epoch = panel->module_epoch();
        QVERIFY(panel->refresh());
        QCOMPARE(panel->module_epoch(), epoch);
        QCOMPARE(entries(), with_typed);
        QCOMPARE(readbacks(), first_values);

        // The other module is slow: its first poll goes out and is not
        // answered while the panel is looked at and Write is pressed.
        std::atomic<int> writes_to_second{0};
        second.set_request_hook([&writes_to_second](int function, int) {
            if (function == 5 || function == 6 || function == 15 || function == 16)
                ++writes_to_second;
        });
        second.set_reply_delay_ms(2000);
        ModbusClientPtr second_client = make_modbus_client(second.link(10.0));
        QVERIFY(second_client->connect());
        QSignalSpy sent(panel.get(), &AnalogOutputPanel::_sig_write);
        panel->attach_client(second_client, UNIT, QStringLiteral("tcp"), 50);
        QVERIFY(panel->module_epoch() != epoch);
        QTRY_VERIFY_WITH_TIMEOUT(second.request_count() >= 1, 5000);

        const QStringList unknown(n, unknown_state_text());
        QCOMPARE(entries(), QStringList(n, QString()));
        for (const AoChannelWidgets &w : panel->ao_widgets)
            QCOMPARE(w.setpoint_edit->placeholderText(), ReadFields::unknown_placeholder());
        QCOMPARE(readbacks(), QStringList(n, AnalogOutputPanel::readback_placeholder()));
        QCOMPARE(states(), unknown);
        QVERIFY(!panel->ao_widgets[0].state_label->styleSheet().contains(theme().ONLINE_COLOR));
        if (ao1) {
            QCOMPARE(inputs(), QStringList(2, AO1_300maPanel::value_placeholder()));
            for (const QString &state : input_states())
                QVERIFY2(state.contains(unknown_state_text()), qPrintable(state));
        }
        // Every Write, by its button and by Return, sends nothing and says why.
        for (int ch = 0; ch < n; ++ch)
            panel->ao_widgets[ch].write_button->click();
        QTest::keyClick(panel->ao_widgets[0].setpoint_edit, Qt::Key_Return);
        QCOMPARE(sent.count(), 0);
        QVERIFY(panel->_write_pending.isEmpty());
        QCOMPARE(states(), QStringList(n, AnalogOutputPanel::state_enter_value_text()));
        QCOMPARE(panel->ao_widgets[last].state_label->toolTip(), AnalogOutputPanel::setpoint_unknown_text(n));
        QVERIFY(panel->ao_widgets[0].state_label->styleSheet().contains(theme().ERROR_COLOR));

        // The other module answers: its values, and nothing of the first went to it.
        second.set_reply_delay_ms(0);
        QTRY_COMPARE_WITH_TIMEOUT(entries(), second_values, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(readbacks(), second_values, 5000);
        QCOMPARE(states(), QStringList(n, AnalogOutputPanel::state_good_text()));
        if (ao1)
            QTRY_VERIFY_WITH_TIMEOUT(inputs().value(0).contains(QStringLiteral("3456")), 5000);
        QCOMPARE(writes_to_second.load(), 0);
        for (int ch = 0; ch < n; ++ch)
            QCOMPARE(second.holding(ch, 1).value(0), quint16(7000 + ch));
        QCOMPARE(first.holding(last, 1).value(0), quint16(12000 + last));

        // A value typed for this module goes out to it.
        typed->setFocus(Qt::MouseFocusReason);
        typed->selectAll();
        QTest::keyClicks(typed, QStringLiteral("9000"));
        panel->ao_widgets[last].write_button->click();
        QTRY_COMPARE_WITH_TIMEOUT(second.holding(last, 1).value(0), quint16(9000), 5000);
        QCOMPARE(writes_to_second.load(), 1);
        QCOMPARE(boxes.seen.size(), 0);
    }

    // The link closed while the calibration dialog is open, before the
    // panel has heard of it (the 300 mA panel rests its polls while the
    // dialog shows; here every panel's polls rest): a row's Write and a
    // calculator's Set and write say the shared lost-link words (the dialog
    // has no Read button) and send nothing, and the panel takes the loss as
    // its own. Once the link is back, the row's Write goes out.
    void a_write_with_the_link_closed_says_the_link_is_lost_data() { module_rows(); }
    void a_write_with_the_link_closed_says_the_link_is_lost()
    {
        QFETCH(int, module);
        Boxes boxes;
        Rig r;
        QVERIFY(r.open(Module(module)));
        AoCalibrationConfigDialog *d = r.calibration();
        QVERIFY(d && d->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(d->_gain_edits[0]->text(), QStringLiteral("1.00000000"), 3000);
        type_into(d->_offset_edits[0], QStringLiteral("12"));
        QSignalSpy lost(r.panel.get(), &HostPanel::comm_lost);
        // No poll of the panel's own finds the closed link first.
        r.panel->stop_polling();
        r.client->close();
        QVERIFY(!r.panel->comm_down());
        const int before = r.dev.request_count();
        QTest::mouseClick(d->_write_buttons[0], Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!d->access_under_way(), 5000);
        QCOMPARE(d->_status_lbl->text(),
                 QStringLiteral("Writing the offset and gain of output 1 was not sent. ") + lost_text(d, false));
        QVERIFY(r.panel->comm_down());
        QCOMPARE(lost.count(), 1);
        d->_status_lbl->clear();
        d->_set_gain();
        QTRY_VERIFY_WITH_TIMEOUT(!d->access_under_way(), 5000);
        QVERIFY2(d->_status_lbl->text().startsWith(QStringLiteral("Writing offset ")) &&
                     d->_status_lbl->text().endsWith(QStringLiteral(" to output 1 was not sent. ") + lost_text(d, false)),
                 qPrintable(d->_status_lbl->text()));
        QCOMPARE(r.dev.request_count(), before);
        QCOMPARE(r.dev.holding(900, 1).value(0), quint16(0));

        QVERIFY(r.client->connect());
        QVERIFY(r.panel->refresh());
        type_into(d->_offset_edits[0], QStringLiteral("12"));
        QTest::mouseClick(d->_write_buttons[0], Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!d->access_under_way(), 5000);
        QCOMPARE(r.dev.holding(900, 1).value(0), quint16(12));
        QCOMPARE(boxes.seen.size(), 0);
    }

    // The link drops with the settings dialog open and comes back under it
    // (the window's automatic reconnect, or the host's refresh of the same
    // client). The dialog holds the polls, so no poll tells the panel what
    // its module says; but the module answered the reconnect and answers
    // the dialog's read-back every second. The title shows the panel's
    // verdict (online, as the window's line says) and the rows their values
    // unknown, not the outage's link error, as long as the dialog stays
    // open with no poll sent; the entries keep the same module's values.
    // Once the dialog closes, the polls show the values again.
    void the_link_back_under_the_settings_dialog_shows_the_panels_verdict_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<bool>("window");
        for (auto [name, m] : {std::pair{"2AO", Module::Ao2}, std::pair{"4AO", Module::Ao4},
                               std::pair{"300 mA", Module::Ao1_300ma}}) {
            QTest::addRow("%s, automatic reconnect", name) << int(m) << true;
            QTest::addRow("%s, host refresh", name) << int(m) << false;
        }
    }
    void the_link_back_under_the_settings_dialog_shows_the_panels_verdict()
    {
        QFETCH(int, module);
        QFETCH(bool, window);
        const Module m = Module(module);
        Boxes boxes;
        orlune::test::ConnectedWindow c(UNIT);
        LoopbackDevice &dev = c.device;
        ModbusClientPtr client;
        std::unique_ptr<AnalogOutputPanel> own;
        AnalogOutputPanel *panel = nullptr;
        if (window) {
            QVERIFY(c.open([m](LoopbackDevice &d) { load_scanned(d, m); },
                           [&c](MainWindow &w) { keep_connected(w, c.device, UNIT, 50); }));
            panel = c.scan_as<AnalogOutputPanel>();
            QVERIFY(panel);
            QCOMPARE(panel->module_uid(), uid_of(m));
        } else {
            QVERIFY(dev.start());
            load_scanned(dev, m);
            own = make_panel(m);
            panel = own.get();
            client = make_modbus_client(dev.link(0.5));
            QVERIFY(client->connect());
            panel->attach_client(client, UNIT, QStringLiteral("tcp"), 50);
        }
        const int n = panel->channel_count();
        const QStringList values = setpoints_of(n);
        QTRY_COMPARE_WITH_TIMEOUT(row_readbacks(*panel), values, 5000);
        QCOMPARE(row_states(*panel), QStringList(n, AnalogOutputPanel::state_good_text()));
        QVERIFY(title_online(*panel));
        QPointer<BaudParityDialog> dlg = panel->_show_baud_parity_dialog();
        QVERIFY(dlg);
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QString::number(UNIT), 3000);
        QVERIFY(!panel->is_polling());

        // The module drops the link: the panel sees it close.
        dev.drop_connections();
        QTRY_VERIFY_WITH_TIMEOUT(panel->comm_down(), 5000);
        QCOMPARE(row_states(*panel), QStringList(n, AnalogOutputPanel::state_link_error_text()));
        QVERIFY(!title_online(*panel));
        if (window) {
            MainWindow &w = *c.window;
            QTRY_VERIFY_WITH_TIMEOUT(w._comm_lost_state && w._auto_refresh_timer->isActive(), 5000);
            // The armed reconnect goes now rather than in five seconds.
            w._auto_refresh_timer->start(0);
            QTRY_VERIFY_WITH_TIMEOUT(!w._refresh_busy && !w._comm_lost_state && panel->link_open(), 15000);
            QVERIFY(!panel->comm_down());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!panel->link_open(), 5000);
            QVERIFY(client->connect());
            QVERIFY(panel->refresh());
        }
        QVERIFY(dlg && dlg->isVisible());

        // What the panel knows: the module is there, and nothing is polled.
        auto shows_verdict = [&] {
            QVERIFY2(title_online(*panel), qPrintable(panel->title_label->styleSheet()));
            QCOMPARE(row_states(*panel), QStringList(n, AnalogOutputPanel::state_unknown_text()));
            QCOMPARE(row_readbacks(*panel), QStringList(n, AnalogOutputPanel::readback_placeholder()));
            for (const AoChannelWidgets &w : panel->ao_widgets)
                QVERIFY2(!w.state_label->styleSheet().contains(theme().ERROR_COLOR), qPrintable(w.state_label->text()));
            QCOMPARE(row_entries(*panel), values);
        };
        shows_verdict();
        if (QTest::currentTestFailed())
            return;
        // So it stays while the dialog's read-back answers. (What the
        // refresh reads once, the 300 mA module's input offsets, is its own
        // and no poll: it is done before the count starts.)
        QVERIFY(orlune::test::drain_worker(panel->worker()));
        PollCount polls;
        polls.watch(dev);
        QTRY_VERIFY_WITH_TIMEOUT(panel->_addr_timer->isActive(), 3000);
        panel->_addr_timer->setInterval(150);
        QSignalSpy ticks(panel->_addr_timer, &QTimer::timeout);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 3, 5000);
        QVERIFY(orlune::test::drain_worker(panel->worker()));
        QCOMPARE(polls.count(), 0);
        QVERIFY(!panel->is_polling());
        QVERIFY(!panel->comm_down());
        shows_verdict();
        if (QTest::currentTestFailed())
            return;

        // Closed, the polls read the values.
        dlg->reject();
        QTRY_COMPARE_WITH_TIMEOUT(row_readbacks(*panel), values, 5000);
        QCOMPARE(row_states(*panel), QStringList(n, AnalogOutputPanel::state_good_text()));
        QVERIFY(polls.count() > 0);
        QCOMPARE(boxes.seen.size(), 0);
    }

    // A dialog's answer ends an outage the polls found (the module was
    // silent): the panel is online again with no poll yet to read its
    // values, which show unknown, not the outage's link error, until the
    // host's polls read them.
    void a_dialogs_answer_ends_the_outage_with_the_values_unknown_data()
    {
        QTest::addColumn<int>("module");
        QTest::newRow("2AO") << int(Module::Ao2);
        QTest::newRow("4AO") << int(Module::Ao4);
    }
    void a_dialogs_answer_ends_the_outage_with_the_values_unknown()
    {
        QFETCH(int, module);
        Boxes boxes;
        LoopbackDevice dev{LoopbackDevice::Framing::Tcp, UNIT};
        QVERIFY(dev.start());
        load_scanned(dev, Module(module));
        dev.set_holding(990, {0, 1, 0, 1});
        ModbusClientPtr client = make_modbus_client(dev.link(0.3));
        QVERIFY(client->connect());
        auto panel = make_panel(Module(module));
        panel->attach_client(client, UNIT, QStringLiteral("tcp"), 50);
        const int n = panel->channel_count();
        QTRY_COMPARE_WITH_TIMEOUT(row_readbacks(*panel), setpoints_of(n), 5000);
        panel->_open_master_mode_dialog();
        QPointer<AoMasterModeConfigDialog> dlg = panel->_master_mode_dialog;
        QVERIFY(dlg && dlg->isVisible());

        dev.set_silent(true);
        QTRY_VERIFY_WITH_TIMEOUT(panel->comm_down(), 5000);
        QCOMPARE(row_states(*panel), QStringList(n, AnalogOutputPanel::state_link_error_text()));
        QVERIFY(!title_online(*panel));
        dev.set_silent(false);
        dlg->btn_read->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->access_under_way(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!panel->comm_down(), 5000);
        QVERIFY(title_online(*panel));
        QCOMPARE(row_states(*panel), QStringList(n, AnalogOutputPanel::state_unknown_text()));
        QCOMPARE(row_readbacks(*panel), QStringList(n, AnalogOutputPanel::readback_placeholder()));
        QCOMPARE(row_entries(*panel), setpoints_of(n));
        // The host's refresh brings the polls and the values back.
        QVERIFY(panel->refresh());
        QTRY_COMPARE_WITH_TIMEOUT(row_readbacks(*panel), setpoints_of(n), 5000);
        QCOMPARE(row_states(*panel), QStringList(n, AnalogOutputPanel::state_good_text()));
        dlg->close();
        panel->detach_client();
    }

    // A set-point Write that ends, or a configuration access that ends,
    // while the settings dialog holds the polls: the panel's own resume
    // leaves them resting (nothing is polled while the dialog is open); the
    // dialog's close brings them back.
    void the_settings_dialog_holds_the_polls_through_the_panels_resume_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<bool>("write");
        for (auto [name, m] : {std::pair{"2AO", Module::Ao2}, std::pair{"4AO", Module::Ao4},
                               std::pair{"300 mA", Module::Ao1_300ma}}) {
            QTest::addRow("%s, a Write out as the dialog opens", name) << int(m) << true;
            QTest::addRow("%s, a calibration read under the dialog", name) << int(m) << false;
        }
    }
    void the_settings_dialog_holds_the_polls_through_the_panels_resume()
    {
        QFETCH(int, module);
        QFETCH(bool, write);
        Boxes boxes;
        LoopbackDevice dev{LoopbackDevice::Framing::Tcp, UNIT};
        QVERIFY(dev.start());
        load_scanned(dev, Module(module));
        dev.set_holding(900, {5, 5, 5, 5});
        ModbusClientPtr client = make_modbus_client(dev.link(0.5));
        QVERIFY(client->connect());
        auto panel = make_panel(Module(module));
        panel->attach_client(client, UNIT, QStringLiteral("tcp"), 50);
        const int n = panel->channel_count();
        QTRY_COMPARE_WITH_TIMEOUT(row_readbacks(*panel), setpoints_of(n), 5000);

        QPointer<BaudParityDialog> dlg;
        if (write) {
            QLineEdit *edit = panel->ao_widgets[0].setpoint_edit;
            edit->setText(QStringLiteral("9000"));
            panel->ao_widgets[0].write_button->click();
            QVERIFY(panel->_write_pending.contains(0));
            // The Write's answer cannot be handled before the dialog is open.
            dlg = panel->_show_baud_parity_dialog();
            QVERIFY(dlg);
            QTRY_VERIFY_WITH_TIMEOUT(panel->_write_pending.isEmpty(), 5000);
            QCOMPARE(dev.holding(0, 1).value(0), quint16(9000));
        } else {
            dlg = panel->_show_baud_parity_dialog();
            QVERIFY(dlg);
            const AnalogOutputPanel::CalibrationRead read = test::read_calibration_now(*panel, true, false);
            QVERIFY2(read.offsets, qPrintable(read.error));
            QCOMPARE(read.offsets->value(0), 5);
        }
        QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QString::number(UNIT), 3000);
        QVERIFY(!panel->is_polling());
        QVERIFY(!panel->_polling_paused);
        PollCount polls;
        polls.watch(dev);
        panel->_addr_timer->setInterval(150);
        QSignalSpy ticks(panel->_addr_timer, &QTimer::timeout);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 3, 5000);
        QVERIFY(orlune::test::drain_worker(panel->worker()));
        QCOMPARE(polls.count(), 0);
        QVERIFY(!panel->is_polling());

        // Closed, the polls come back.
        dlg->reject();
        QTRY_VERIFY_WITH_TIMEOUT(polls.count() > 0, 5000);
        QVERIFY(panel->is_polling());
        if (write)
            QTRY_COMPARE_WITH_TIMEOUT(row_readbacks(*panel).value(0), QStringLiteral("9000"), 5000);
        QCOMPARE(boxes.seen.size(), 0);
        panel->detach_client();
    }

    // The settings dialog closed while something of the panel's own still
    // holds the polls. On the 300 mA module an open output calibration
    // dialog, or a set-point Write not yet answered, keeps the poll timer
    // stopped and the module unpolled until it ends; then the polls come
    // back. The 2AO and 4AO poll on under their calibration dialog, so the
    // close brings their polls back at once.
    void a_hold_of_the_panels_own_outlasts_the_settings_dialog_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<bool>("write");
        QTest::addColumn<bool>("held");
        QTest::newRow("300 mA, calibration dialog open") << int(Module::Ao1_300ma) << false << true;
        QTest::newRow("300 mA, set-point Write unanswered") << int(Module::Ao1_300ma) << true << true;
        QTest::newRow("2AO, calibration dialog open") << int(Module::Ao2) << false << false;
        QTest::newRow("4AO, calibration dialog open") << int(Module::Ao4) << false << false;
    }
    void a_hold_of_the_panels_own_outlasts_the_settings_dialog()
    {
        QFETCH(int, module);
        QFETCH(bool, write);
        QFETCH(bool, held);
        Boxes boxes;
        LoopbackDevice dev{LoopbackDevice::Framing::Tcp, UNIT};
        QVERIFY(dev.start());
        load_scanned(dev, Module(module));
        dev.set_holding(900, {5, 5, 5, 5});
        QVector<quint16> gains;
        for (int ch = 0; ch < ao::AO_MAX_CHANNELS; ++ch)
            gains << float_words({1.0});
        dev.set_holding(920, gains);
        // Long enough for the held Write to stay unanswered, not timed out.
        ModbusClientPtr client = make_modbus_client(dev.link(write ? 10.0 : 0.5));
        QVERIFY(client->connect());
        auto panel = make_panel(Module(module));
        panel->attach_client(client, UNIT, QStringLiteral("tcp"), 50);
        const int n = panel->channel_count();
        QTRY_COMPARE_WITH_TIMEOUT(row_readbacks(*panel), setpoints_of(n), 5000);

        QPointer<AoCalibrationConfigDialog> cal;
        if (write) {
            dev.hold_next_write(10000);
            panel->ao_widgets[0].setpoint_edit->setText(QStringLiteral("9000"));
            panel->ao_widgets[0].write_button->click();
            QTRY_VERIFY_WITH_TIMEOUT(dev.write_held(), 5000);
            QVERIFY(panel->_write_pending.contains(0));
        } else {
            panel->btn_calibration->click();
            cal = panel->_calibration_dialog;
            QVERIFY(cal && cal->isVisible());
            // What the dialog read as it opened is behind us.
            QTRY_COMPARE_WITH_TIMEOUT(cal->_offset_edits.value(0) ? cal->_offset_edits[0]->text() : QString(),
                                      QStringLiteral("5"), 5000);
        }
        QPointer<BaudParityDialog> dlg = panel->_show_baud_parity_dialog();
        QVERIFY(dlg);
        QVERIFY(!panel->is_polling());
        // Under the held Write the worker is inside that Write, so nothing
        // of its is queued to drain, and the dialog is closed before the
        // event loop runs its own read (that read would wait for the Write's
        // answer).
        if (!write) {
            QTRY_COMPARE_WITH_TIMEOUT(dlg->address_edit->text(), QString::number(UNIT), 3000);
            QVERIFY(orlune::test::drain_worker(panel->worker()));
        }
        PollCount polls;
        polls.watch(dev);
        dlg->reject();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg, 3000);

        if (!held) {
            // Polled on, the calibration dialog still open.
            QVERIFY(panel->is_polling());
            QTRY_VERIFY_WITH_TIMEOUT(polls.count() >= 3, 5000);
            QVERIFY(cal && cal->isVisible());
            QTRY_COMPARE_WITH_TIMEOUT(row_readbacks(*panel), setpoints_of(n), 5000);
            cal->close();
            QCOMPARE(boxes.seen.size(), 0);
            panel->detach_client();
            return;
        }
        // Held: no timer, and ten poll intervals go by without a poll (told
        // by a timer of the poll's own interval, so a loaded machine slows
        // both alike).
        QVERIFY(!panel->is_polling());
        QSignalSpy gone(panel->poll_timer, &QTimer::timeout);
        QTimer intervals;
        QVERIFY(panel->poll_timer->interval() > 0);
        intervals.setInterval(panel->poll_timer->interval());
        QSignalSpy passed(&intervals, &QTimer::timeout);
        intervals.start();
        QTRY_VERIFY_WITH_TIMEOUT(passed.size() >= 10, 10000);
        intervals.stop();
        QCOMPARE(gone.size(), 0);
        QVERIFY(!panel->is_polling());
        if (!write)
            QVERIFY(orlune::test::drain_worker(panel->worker()));
        QCOMPARE(polls.count(), 0);

        // The hold ends: the polls come back.
        if (write) {
            dev.release_held_write();
            QTRY_VERIFY_WITH_TIMEOUT(panel->_write_pending.isEmpty(), 5000);
        } else {
            QVERIFY(cal);
            cal->close();
        }
        QTRY_VERIFY_WITH_TIMEOUT(panel->is_polling(), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(polls.count() >= 3, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(row_readbacks(*panel).value(0),
                                  write ? QStringLiteral("9000") : setpoints_of(n).value(0), 5000);
        QCOMPARE(boxes.seen.size(), 0);
        panel->detach_client();
    }

    // An outage while the output calibration dialog is open, and its end:
    // the dialog's own answer (the host then resumes the polls the panel
    // holds no more: the main window on the panel's comm_ok, or the host's
    // resume called as the window calls it), the host's refresh of the same
    // client, or the window's automatic reconnect. On the 300 mA module the
    // open dialog keeps holding the polls through all of them: no timer, no
    // poll for ten poll intervals, until the dialog closes; then the polls
    // come back. The 2AO and 4AO poll on under their calibration dialog.
    // `end`: "answer" (the host's resume), "window answer" (the same under
    // the main window), "refresh", "reconnect" (the window's automatic one).
    void a_calibration_dialog_holds_the_polls_through_an_outage_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("held");
        for (const char *end : {"answer", "window answer", "refresh", "reconnect"})
            QTest::addRow("300 mA, %s", end) << int(Module::Ao1_300ma) << QString::fromLatin1(end) << true;
        for (auto [name, m] : {std::pair{"2AO", Module::Ao2}, std::pair{"4AO", Module::Ao4}})
            for (const char *end : {"answer", "window answer", "refresh"})
                QTest::addRow("%s, %s", name, end) << int(m) << QString::fromLatin1(end) << false;
    }
    void a_calibration_dialog_holds_the_polls_through_an_outage()
    {
        QFETCH(int, module);
        QFETCH(QString, end);
        QFETCH(bool, held);
        const Module m = Module(module);
        const bool in_window = end.startsWith(QLatin1String("window")) || end == QLatin1String("reconnect");
        Boxes boxes;
        orlune::test::ConnectedWindow c(UNIT);
        LoopbackDevice &dev = c.device;
        const auto load = [m](LoopbackDevice &d) {
            load_scanned(d, m);
            d.set_holding(900, {5, 5, 5, 5});
            QVector<quint16> gains;
            for (int ch = 0; ch < ao::AO_MAX_CHANNELS; ++ch)
                gains << float_words({1.0});
            d.set_holding(920, gains);
        };
        ModbusClientPtr client;
        std::unique_ptr<AnalogOutputPanel> own;
        AnalogOutputPanel *panel = nullptr;
        if (in_window) {
            const bool automatic = end == QLatin1String("reconnect");
            QVERIFY(c.open(load, [&c, automatic](MainWindow &w) {
                if (automatic)
                    keep_connected(w, c.device, UNIT, 50);
            }));
            panel = c.scan_as<AnalogOutputPanel>();
            QVERIFY(panel);
            QCOMPARE(panel->module_uid(), uid_of(m));
        } else {
            QVERIFY(dev.start());
            load(dev);
            own = make_panel(m);
            panel = own.get();
            client = make_modbus_client(dev.link(0.5));
            QVERIFY(client->connect());
            panel->attach_client(client, UNIT, QStringLiteral("tcp"), 50);
        }
        const int n = panel->channel_count();
        QTRY_COMPARE_WITH_TIMEOUT(row_readbacks(*panel), setpoints_of(n), 5000);
        panel->btn_calibration->click();
        QPointer<AoCalibrationConfigDialog> cal = panel->_calibration_dialog;
        QVERIFY(cal && cal->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(cal->_offset_edits.value(0) ? cal->_offset_edits[0]->text() : QString(),
                                  QStringLiteral("5"), 5000);
        QCOMPARE(panel->is_polling(), !held);

        // The module falls silent: the polls find it where they run, the
        // dialog's reads (the second unanswered in a row) where they rest.
        dev.set_silent(true);
        if (held) {
            cal->_read_once();
            QTRY_VERIFY_WITH_TIMEOUT(!cal->access_under_way(), 5000);
            QVERIFY(!panel->comm_down());
            cal->_read_once();
            QTRY_VERIFY_WITH_TIMEOUT(!cal->access_under_way(), 5000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(panel->comm_down(), 5000);
        QVERIFY(!panel->is_polling());
        if (in_window)
            QTRY_VERIFY_WITH_TIMEOUT(c.window->_comm_lost_state, 5000);
        QVERIFY(orlune::test::drain_worker(panel->worker(), 8000));
        dev.set_silent(false);

        if (end == QLatin1String("answer") || end == QLatin1String("window answer")) {
            // As a read the user asked for: in the window, one nobody asked
            // for stays behind the loss.
            const AskedRequest asked;
            cal->_read_once();
            QTRY_VERIFY_WITH_TIMEOUT(!cal->access_under_way(), 5000);
            QVERIFY(!panel->comm_down());
            if (in_window)
                QTRY_VERIFY_WITH_TIMEOUT(!c.window->_comm_lost_state, 5000);
            else
                panel->resume_polling();  // as the window does on the panel's comm_ok
        } else if (end == QLatin1String("refresh")) {
            QVERIFY(panel->refresh());
        } else {
            MainWindow &w = *c.window;
            QTRY_VERIFY_WITH_TIMEOUT(w._auto_refresh_timer->isActive(), 5000);
            // The armed reconnect goes now rather than in five seconds.
            w._auto_refresh_timer->start(0);
            QTRY_VERIFY_WITH_TIMEOUT(!w._refresh_busy && !w._comm_lost_state && panel->link_open(), 15000);
        }
        QVERIFY(!panel->comm_down());
        QVERIFY(cal && cal->isVisible());
        // What the refresh or the attach reads once (the 300 mA module's
        // input offsets) is no poll: it is behind us before the count.
        QVERIFY(orlune::test::drain_worker(panel->worker(), 8000));
        PollCount polls;
        polls.watch(dev);

        if (!held) {
            // Polled on, the calibration dialog still open.
            QTRY_VERIFY_WITH_TIMEOUT(panel->is_polling(), 3000);
            QTRY_VERIFY_WITH_TIMEOUT(polls.count() >= 3, 5000);
            QTRY_COMPARE_WITH_TIMEOUT(row_readbacks(*panel), setpoints_of(n), 5000);
            QVERIFY(cal && cal->isVisible());
            cal->close();
            QCOMPARE(boxes.seen.size(), 0);
            if (own)
                own->detach_client();
            return;
        }
        // Held: no timer, and ten poll intervals go by without a poll (told
        // by a timer of the poll's own interval).
        QVERIFY(!panel->is_polling());
        QVERIFY(panel->_polling_paused);
        QSignalSpy ticked(panel->poll_timer, &QTimer::timeout);
        QTimer intervals;
        QVERIFY(panel->poll_timer->interval() > 0);
        intervals.setInterval(panel->poll_timer->interval());
        QSignalSpy passed(&intervals, &QTimer::timeout);
        intervals.start();
        QTRY_VERIFY_WITH_TIMEOUT(passed.size() >= 10, 10000);
        intervals.stop();
        QCOMPARE(ticked.size(), 0);
        QVERIFY(!panel->is_polling());
        QVERIFY(orlune::test::drain_worker(panel->worker(), 8000));
        QCOMPARE(polls.count(), 0);
        // The module answers: the panel says so, with its values unknown.
        QVERIFY(title_online(*panel));
        QCOMPARE(row_states(*panel), QStringList(n, AnalogOutputPanel::state_unknown_text()));

        // Closed, the polls come back and read the values.
        cal->close();
        QTRY_VERIFY_WITH_TIMEOUT(panel->is_polling(), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(polls.count() >= 3, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(row_readbacks(*panel), setpoints_of(n), 5000);
        QCOMPARE(row_states(*panel), QStringList(n, AnalogOutputPanel::state_good_text()));
        QCOMPARE(boxes.seen.size(), 0);
        if (own)
            own->detach_client();
    }

    // The channel frame and each output row are painted in the theme's
    // colours named for them and in no other: the frame's border, the
    // entry's border, text and focus mark, the status cell's fill.
    void output_rows_take_their_theme_colours_data() { module_rows(); }
    void output_rows_take_their_theme_colours()
    {
        QFETCH(int, module);
        auto panel = make_panel(Module(module));
        const PanelTheme &t = theme();
        const auto colours_of = [](const QString &sheet) {
            QSet<QString> found;
            static const QRegularExpression hex(QStringLiteral("#[0-9a-fA-F]{6}\\b|#[0-9a-fA-F]{3}\\b"));
            for (auto it = hex.globalMatch(sheet); it.hasNext();)
                found.insert(it.next().captured().toLower());
            static const QRegularExpression functional(QStringLiteral("rgba?\\s*\\("));
            if (sheet.contains(functional))
                found.insert(QStringLiteral("rgb()"));
            return found;
        };
        const auto exactly = [](std::initializer_list<QString> colours) {
            QSet<QString> set;
            for (const QString &c : colours)
                set.insert(c.toLower());
            return set;
        };
        QCOMPARE(colours_of(panel->ao_container->styleSheet()), exactly({t.BORDER_COLOR}));
        QVERIFY(!panel->ao_widgets.isEmpty());
        for (const AoChannelWidgets &w : panel->ao_widgets) {
            const QString entry = w.setpoint_edit->styleSheet();
            QCOMPARE(colours_of(entry), exactly({t.BORDER_COLOR, t.TEXT_COLOR, t.ACCENT_COLOR}));
            QVERIFY2(!entry.contains(QStringLiteral("background"), Qt::CaseInsensitive), qPrintable(entry));
            QCOMPARE(colours_of(w.state_label->styleSheet()), exactly({t.INPUT_COLOR}));
        }
    }

    void setpoint_rows_have_fixed_widths_data() { module_rows(); }
    void setpoint_rows_have_fixed_widths()
    {
        QFETCH(int, module);
        auto panel = make_panel(Module(module));
        panel->resize(700, 600);  // narrower than the rows want
        panel->show();
        for (bool as_float : {false, true}) {
            panel->is_float_mode = as_float;
            panel->_refresh_display_mode_ui();
            // The widest values each form can show: all of them fit.
            const QVariant widest = as_float ? QVariant(-300.0) : QVariant(30000);
            panel->_update_ui_data({{AnalogOutputWorker::key_setpoint_values(), QVariantList(4, widest)},
                                    {AnalogOutputWorker::key_float_mode(), as_float}});
            QCoreApplication::processEvents();
            for (const AoChannelWidgets &w : panel->ao_widgets) {
                QCOMPARE(w.readback_label->text(), as_float ? QStringLiteral("-300.00000000") : QStringLiteral("30000"));
                QVERIFY(QFontMetrics(w.readback_label->font()).horizontalAdvance(w.readback_label->text()) <= 120);
                if (!as_float)  // the row's own size wherever it fits
                    QCOMPARE(w.readback_label->font().pointSize(), 13);
                // Every status a row can show fits its fixed 110 px (padding 6 px a side).
                for (const QString &state :
                     {AnalogOutputPanel::state_good_text(), AnalogOutputPanel::state_missing_text(),
                      AnalogOutputPanel::state_write_failed_text(), AnalogOutputPanel::state_link_error_text(),
                      AnalogOutputPanel::state_unknown_text(), AnalogOutputPanel::state_enter_value_text()})
                    QVERIFY2(QFontMetrics(w.state_label->font()).horizontalAdvance(state) <= 110 - 12, qPrintable(state));
                for (auto [label, width] : {std::pair{w.caption_label, 240}, std::pair{w.readback_label, 120}}) {
                    QCOMPARE(label->minimumWidth(), width);
                    QCOMPARE(label->maximumWidth(), width);
                    QCOMPARE(label->width(), width);
                }
            }
        }
    }
};

QTEST_MAIN(TestAoFamily)
#include "test_ao_family.moc"
