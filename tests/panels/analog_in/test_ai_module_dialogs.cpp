// The analog modules' own rules where they share one implementation: the
// data-type dialog and the Qor modules' alarm dialog, each set up with the
// module's title and size; the range a limit field takes; the timed re-read
// after an alarm write request, the warning box of a refused alarm write (and
// its title) with the alarm dialog open, the offset and gain dialogs saying
// nothing after a write, and the gain calculator's full scale with the
// channel's unit, against a loopback device; one pair of status colours in
// the calibration and master-mode dialogs. One table row per module.

#include "loopback_device.h"
#include "recorded_boxes.h"
#include "worker_drain.h"

#include "panels/analog_in/panel_2vi_dialogs.h"
#include "panels/analog_in/panel_4ch_10v_dialogs.h"
#include "panels/analog_in/panel_4ch_20ma_dialogs.h"
#include "panels/analog_in/panel_8ch_20ma_dialogs.h"
#include "panels/analog_in/panel_qor_4ai_10v.h"
#include "panels/analog_in/panel_qor_4ai_10v_dialogs.h"
#include "panels/analog_in/panel_qor_4ai_20ma.h"
#include "panels/analog_in/panel_qor_4ai_20ma_dialogs.h"
#include "panels/analog_out/panel_1ao_300ma_dialogs.h"
#include "panels/analog_out/panel_2ao.h"
#include "panels/analog_out/panel_2ao_dialogs.h"
#include "panels/analog_out/panel_4ao_dialogs.h"
#include "core/word_convert.h"
#include "modbus/link_description.h"
#include "panels/common/calibration_dialog.h"
#include "panels/analog_in/panel_2vi.h"
#include "panels/analog_in/panel_4ch_10v.h"
#include "panels/analog_in/panel_4ch_20ma.h"
#include "panels/analog_in/panel_8ch_20ma.h"
#include "panels/analog_in/panel_8ch_vi.h"
#include "panels/analog_out/panel_1ao_300ma.h"
#include "panels/common/host_panel.h"
#include "panels/common/master_mode_dialog.h"
#include "panels/common/panel_common.h"
#include "panels/common/panel_cm_multifuction.h"
#include "panels/loadcell/panel_1ld.h"
#include "panels/loadcell/panel_1ld_dialogs.h"
#include "panels/uio/panel_uio444.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

using namespace orlune;

namespace {
using MakeDataType = std::function<DataTypeDialog *(QWidget *, bool)>;
template <class D> MakeDataType make() { return [](QWidget *p, bool f) { return new D(p, f); }; }
QVector<quint16> float_pair(double v)
{
    const auto w = encode_float_words(v);
    return {(*w)[0], (*w)[1]};
}
using MakePanel = std::function<analog_input_panel *()>;
template <class P> MakePanel make_panel() { return [] { return new P; }; }
// Calls `seen` whenever the panel hands its worker an alarm-configuration
// read, for as long as `context` lives.
using WatchReads = std::function<void(analog_input_panel *, QObject *context, std::function<void()> seen)>;
WatchReads watch_ai_requests()
{
    return [](analog_input_panel *p, QObject *context, std::function<void()> seen) {
        QObject::connect(&p->ai_requests, &AiWorkerRequests::_sig_read_alarm_config, context, seen);
    };
}
WatchReads watch_load_cell()
{
    return [](analog_input_panel *p, QObject *context, std::function<void()> seen) {
        QObject::connect(static_cast<Ch1ldPanel *>(p), &Ch1ldPanel::_sig_read_alarm_config, context, seen);
    };
}
// A master-mode block that reads as zeros and takes or refuses every write.
struct MasterHost : MasterModeHost {
    bool writes = true;
    void read_master_mode_config(QObject *receiver, master_mode::ReadDone done) override
    {
        QTimer::singleShot(0, receiver, [done] { done(master_mode::ReadOutcome{MasterModeConfig{}, QString(), {}}); });
    }
    void write_master_mode_config(const MasterModeConfig &, QObject *receiver, master_mode::WriteDone done) override
    {
        const master_mode::WriteOutcome o{writes, writes ? QString() : QStringLiteral("refused"), {}};
        QTimer::singleShot(0, receiver, [done, o] { done(o); });
    }
    int master_mode_address() const override { return 790; }
};
// The status line's style sheet after a success (true) or a failure.
using StatusStyle = std::function<QString(bool ok)>;

// Opens the panel's alarm dialog, lets it take the module's settings and
// presses Write; false when the write did not go out. `dialog` is the open
// dialog afterwards.
using WriteFromDialog = std::function<bool(analog_input_panel *, QPointer<QDialog> &dialog)>;
WriteFromDialog write_from_ai_dialog()
{
    return [](analog_input_panel *p, QPointer<QDialog> &dialog) {
        p->_open_alarm_config_dialog();
        AlarmConfigDialog *d = p->_alarm_config_dialog;
        dialog = d;
        // The settings the panel held before the dialog listened do not
        // count: wait for the read the dialog asked for (its rows are filled
        // as the panel takes them).
        p->alarm_config.reset();
        if (!d || !QTest::qWaitFor([p] { return p->alarm_config.has_value(); }, 5000))
            return false;
        return d->_write_clicked() == AiHostDialog::WriteOutcome::Sent;
    };
}
WriteFromDialog write_from_load_cell_dialog()
{
    return [](analog_input_panel *p, QPointer<QDialog> &dialog) {
        auto *panel = static_cast<Ch1ldPanel *>(p);
        panel->btn_alarm_config->click();
        AlarmConfigDialog1ld *d = panel->_ld_alarm_config_dialog;
        dialog = d;
        // Until the module's settings arrive there is nothing known to write.
        return d && QTest::qWaitFor([d] { return d->mode_combo->currentIndex() >= 0; }, 5000) && d->_write_clicked();
    };
}

// What each module's alarm dialog lets be typed into a limit field.
using LimitEdit = std::function<QLineEdit *(analog_input_panel *, std::unique_ptr<QDialog> &dialog)>;
LimitEdit shared_limit_edit()
{
    return [](analog_input_panel *p, std::unique_ptr<QDialog> &dialog) -> QLineEdit * {
        AlarmConfigDialog *d = p->make_alarm_config_dialog();
        dialog.reset(d);
        return d ? d->_max_edits.last() : nullptr;
    };
}
LimitEdit load_cell_limit_edit()
{
    return [](analog_input_panel *p, std::unique_ptr<QDialog> &dialog) -> QLineEdit * {
        auto *d = new AlarmConfigDialog1ld(static_cast<Ch1ldPanel *>(p));
        dialog.reset(d);
        return d->max_edit;
    };
}
// An offset or gain dialog of a module, made over its panel.
using MakeValuesDialog = std::function<ChannelValuesDialog *(analog_input_panel *)>;
// The caption of the write button that titles the module's write-failure
// box; a null text where the title is a text of its own.
using TiedCaption = std::function<QString(analog_input_panel *, QDialog *dialog)>;
} // namespace

Q_DECLARE_METATYPE(TiedCaption)
Q_DECLARE_METATYPE(MakeValuesDialog)
Q_DECLARE_METATYPE(WriteFromDialog)
Q_DECLARE_METATYPE(LimitEdit)

Q_DECLARE_METATYPE(StatusStyle)
Q_DECLARE_METATYPE(MakeDataType)
Q_DECLARE_METATYPE(MakePanel)
Q_DECLARE_METATYPE(WatchReads)

class TestAiModuleDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every user of the shared data type dialog with its module's own look:
    // the universal module takes the shared one as it is (340 x 210, Apply
    // alone), the modules' named dialogs their own title, size and Cancel.
    void data_type_dialog_per_module_data()
    {
        QTest::addColumn<MakeDataType>("make");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("cancel");
        const QSize named(380, 220);
        QTest::newRow("universal I/O") << MakeDataType([](QWidget *p, bool f) {
            Uio444_20maPanel panel;
            return panel.make_data_type_dialog(p, f);
        }) << "Data type" << QSize(340, 210) << false;
        QTest::newRow("4-channel 4-20 mA") << make<DataTypeDialog20ma>() << "Data type of the 4-20 mA inputs" << named
                                           << true;
        QTest::newRow("4-channel 0-10 V") << make<DataTypeDialog10v>() << "Data type of the 0-10 V inputs" << named
                                          << true;
        QTest::newRow("2-channel V/I") << make<DataTypeDialog2vi>() << "Data type of the V/I inputs" << named << true;
        QTest::newRow("8-channel 4-20 mA") << make<DataTypeDialog8ch20ma>()
                                           << "Data type of the 8-channel 4-20 mA inputs" << named << true;
        QTest::newRow("8-channel V/I") << make<DataTypeDialog8chVi>() << "Data type of the 8-channel V/I inputs"
                                       << named << true;
        QTest::newRow("Qor 4-20 mA") << make<DataTypeDialog4ai>() << "Data type of the 4-20 mA inputs" << named << true;
        QTest::newRow("Qor 0-10 V") << make<DataTypeDialog4vi>() << "Data type of the 0-10 V inputs" << named << true;
        QTest::newRow("2AO") << make<AO2DataTypeDialog>() << "Set-point data type" << QSize(390, 225) << true;
        QTest::newRow("4AO") << make<AO4DataTypeDialog>() << "Set-point data type" << QSize(390, 225) << true;
        QTest::newRow("300 mA output") << make<AO1DataTypeDialog>() << "Set-point data type" << QSize(420, 240)
                                       << true;
    }
    void data_type_dialog_per_module()
    {
        QFETCH(MakeDataType, make);
        QFETCH(QString, title);
        QFETCH(QSize, size);
        QFETCH(bool, cancel);
        QWidget parent;
        for (bool is_float : {false, true}) {
            std::unique_ptr<DataTypeDialog> d(make(&parent, is_float));
            QCOMPARE(d->windowTitle(), title);
            QVERIFY(d->isModal());
            QCOMPARE(d->size(), size);
            QCOMPARE(d->rb_float->isChecked(), is_float);
            QCOMPARE(d->rb_int->isChecked(), !is_float);
            QCOMPARE(d->findChildren<QPushButton *>().size(), cancel ? 2 : 1);
            QCOMPARE(d->cancel_btn != nullptr, cancel);
            // Leaving after changing the choice (Cancel where there is one,
            // else the window's close): rejected, the choice as opened. Shown,
            // it keeps its size: its texts fit.
            d->open();
            QCOMPARE(d->size(), size);
            (is_float ? d->rb_int : d->rb_float)->setChecked(true);
            if (cancel) {
                QCOMPARE(d->cancel_btn->text(), QStringLiteral("Cancel"));
                d->cancel_btn->click();
            } else {
                d->close();
            }
            QCOMPARE(d->result(), int(QDialog::Rejected));
            QCOMPARE(d->use_float, is_float);

            // Apply takes the changed choice.
            d.reset(make(&parent, is_float));
            d->open();
            (is_float ? d->rb_int : d->rb_float)->setChecked(true);
            d->apply_btn->click();
            QCOMPARE(d->result(), int(QDialog::Accepted));
            QCOMPARE(d->use_float, !is_float);
        }
    }

    void qor_alarm_dialog_is_one_with_the_modules_title_data()
    {
        QTest::addColumn<MakePanel>("make");
        QTest::addColumn<QString>("title");
        QTest::newRow("Qor 4-20 mA") << MakePanel([] { return new Qor4Ai20maPanel; })
                                     << "Alarm configuration of the 4-20 mA inputs";
        QTest::newRow("Qor 0-10 V") << MakePanel([] { return new Qor4Ai10vPanel; })
                                    << "Alarm configuration of the 0-10 V inputs";
    }
    void qor_alarm_dialog_is_one_with_the_modules_title()
    {
        QFETCH(MakePanel, make);
        QFETCH(QString, title);
        std::unique_ptr<analog_input_panel> panel(make());
        std::unique_ptr<AlarmConfigDialog> d(panel->make_alarm_config_dialog());
        QVERIFY(d);
        QCOMPARE(d->windowTitle(), title);
        QCOMPARE(d->size(), QSize(700, 300));
        QCOMPARE(d->_mode_combos.size(), 4);
        QVERIFY(d->_output_combos.isEmpty());
    }

    // A taller alarm window: the Qor modules keep the rows and buttons at
    // the top (the extra height collects below them); the others let the
    // layout spread it. One row per module with the shared alarm dialog.
    void alarm_dialog_extra_height_per_module_data()
    {
        QTest::addColumn<MakePanel>("make");
        QTest::addColumn<bool>("rows_stay_at_top");
        QTest::newRow("Qor 4-20 mA") << MakePanel([] { return new Qor4Ai20maPanel; }) << true;
        QTest::newRow("Qor 0-10 V") << MakePanel([] { return new Qor4Ai10vPanel; }) << true;
        QTest::newRow("4-channel 4-20 mA") << MakePanel([] { return new Ch4_20maPanel; }) << false;
        QTest::newRow("4-channel 0-10 V") << MakePanel([] { return new Ch10vPanel; }) << false;
        QTest::newRow("2-channel V/I") << MakePanel([] { return new Ch2viPanel; }) << false;
        QTest::newRow("8-channel 4-20 mA") << MakePanel([] { return new Ch8_20maPanel; }) << false;
        QTest::newRow("8-channel V/I") << MakePanel([] { return new Ch8viPanel; }) << false;
        QTest::newRow("300 mA output") << MakePanel([] { return new AO1_300maPanel; }) << false;
    }
    void alarm_dialog_extra_height_per_module()
    {
        QFETCH(MakePanel, make);
        QFETCH(bool, rows_stay_at_top);
        std::unique_ptr<analog_input_panel> panel(make());
        std::unique_ptr<AlarmConfigDialog> d(panel->make_alarm_config_dialog());
        QVERIFY(d);
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        QPushButton *read = nullptr;
        for (QPushButton *b : d->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Read"))
                read = b;
        QVERIFY(read);
        auto buttons_bottom = [&] {
            d->layout()->activate();
            return read->mapTo(d.get(), QPoint(0, read->height())).y();
        };
        const int before = buttons_bottom();
        const int height = d->height();
        d->resize(d->width(), height + 300);
        QTRY_COMPARE_WITH_TIMEOUT(d->height(), height + 300, 5000);
        const int after = buttons_bottom();
        if (rows_stay_at_top)
            QCOMPARE(after, before);
        else
            QVERIFY2(after > before, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
    }

    // After an alarm-configuration write request, the modules on the shared
    // request rule read the alarm settings again 300 ms later, whatever
    // becomes of the write (here every write is refused). The 300 mA and
    // universal modules read them again from a successful write's result
    // alone, and the load cell reads nothing back: no timed re-read.
    void alarm_write_rereads_per_module_data()
    {
        QTest::addColumn<MakePanel>("make");
        QTest::addColumn<WatchReads>("watch");
        QTest::addColumn<int>("reread_ms");
        QTest::newRow("2-channel V/I") << make_panel<Ch2viPanel>() << watch_ai_requests() << 300;
        QTest::newRow("4-channel 0-10 V") << make_panel<Ch10vPanel>() << watch_ai_requests() << 300;
        QTest::newRow("4-channel 4-20 mA") << make_panel<Ch4_20maPanel>() << watch_ai_requests() << 300;
        QTest::newRow("8-channel 4-20 mA") << make_panel<Ch8_20maPanel>() << watch_ai_requests() << 300;
        QTest::newRow("8-channel V/I") << make_panel<Ch8viPanel>() << watch_ai_requests() << 300;
        QTest::newRow("Qor 4-20 mA") << make_panel<Qor4Ai20maPanel>() << watch_ai_requests() << 300;
        QTest::newRow("Qor 0-10 V") << make_panel<Qor4Ai10vPanel>() << watch_ai_requests() << 300;
        QTest::newRow("300 mA output") << make_panel<AO1_300maPanel>() << watch_ai_requests() << 0;
        QTest::newRow("universal I/O") << make_panel<Uio444_20maPanel>() << watch_ai_requests() << 0;
        QTest::newRow("load cell") << make_panel<Ch1ldPanel>() << watch_load_cell() << 0;
    }
    void alarm_write_rereads_per_module()
    {
        QFETCH(MakePanel, make);
        QFETCH(WatchReads, watch);
        QFETCH(int, reread_ms);
        orlune::test::RecordedBoxes boxes;
        orlune::test::LoopbackDevice device;
        QVERIFY(device.start());
        // Every write is refused.
        device.set_refusal([](int fc, int) { return fc == 5 || fc == 6 || fc == 15 || fc == 16 ? 4 : 0; });
        ModbusClientPtr client = make_modbus_client(device.link(0.3));
        QVERIFY(client->connect());
        std::unique_ptr<analog_input_panel> panel(make());
        QCOMPARE(panel->alarm_write_reread_ms(), reread_ms);
        auto *host = dynamic_cast<HostPanel *>(panel->host_widget());
        QVERIFY(host);
        host->attach_client(client, 1, QStringLiteral("tcp"), 1000);
        QVERIFY(panel->panel_has_worker());

        QElapsedTimer clock;
        QList<qint64> reads;
        QObject listening;
        watch(panel.get(), &listening, [&] { reads << clock.elapsed(); });
        bool past = false;
        clock.start();
        panel->request_alarm_config_write(QList<AlarmChannelConfig>(cm::_panel_ai_len(*panel)));
        // Fires after a re-read started with the request.
        QTimer::singleShot(ai::ALARM_WRITE_REREAD_MS + 50, &listening, [&past] { past = true; });
        QTRY_VERIFY(past);
        QCOMPARE(reads.size(), reread_ms > 0 ? 1 : 0);
        if (reread_ms > 0)
            QVERIFY2(reads.first() >= reread_ms - 10, qPrintable(QString::number(reads.first())));
        host->detach_client();
    }

    // A refused alarm write raises the panel's warning box with the worker's
    // message (naming the register the module refused) while the alarm
    // dialog is on screen, as it does with the dialog closed; the dialog
    // stays open and shows no failure of its own. The box's title is the
    // module's own: where it is the caption of a write button (the 8-channel
    // 4-20 mA module's alarm dialog, the 300 mA output's row), that button
    // shows the same text.
    void refused_alarm_write_boxes_with_the_dialog_open_data()
    {
        QTest::addColumn<MakePanel>("make");
        QTest::addColumn<WriteFromDialog>("write");
        QTest::addColumn<QString>("title");
        QTest::addColumn<TiedCaption>("tied");
        const QString failed = QStringLiteral("Write failed");
        const QString write = QStringLiteral("Write");
        const TiedCaption none = [](analog_input_panel *, QDialog *) { return QString(); };
        // The alarm dialog's buttons are Read, then Write.
        const TiedCaption alarm_dialog = [](analog_input_panel *, QDialog *d) {
            const auto buttons = d->findChildren<QPushButton *>();
            return buttons.isEmpty() ? QStringLiteral("<no button>") : buttons.last()->text();
        };
        const TiedCaption output_row = [](analog_input_panel *p, QDialog *) {
            const auto *panel = dynamic_cast<AO1_300maPanel *>(p);
            return panel && !panel->ao_widgets.isEmpty() ? panel->ao_widgets.first().write_button->text()
                                                         : QStringLiteral("<no row>");
        };
        QTest::newRow("2-channel V/I") << make_panel<Ch2viPanel>() << write_from_ai_dialog() << failed << none;
        QTest::newRow("4-channel 0-10 V") << make_panel<Ch10vPanel>() << write_from_ai_dialog() << failed << none;
        QTest::newRow("4-channel 4-20 mA") << make_panel<Ch4_20maPanel>() << write_from_ai_dialog() << failed << none;
        QTest::newRow("8-channel 4-20 mA")
            << make_panel<Ch8_20maPanel>() << write_from_ai_dialog() << write << alarm_dialog;
        QTest::newRow("8-channel V/I") << make_panel<Ch8viPanel>() << write_from_ai_dialog() << write << none;
        QTest::newRow("Qor 4-20 mA") << make_panel<Qor4Ai20maPanel>() << write_from_ai_dialog() << failed << none;
        QTest::newRow("Qor 0-10 V") << make_panel<Qor4Ai10vPanel>() << write_from_ai_dialog() << failed << none;
        QTest::newRow("300 mA output")
            << make_panel<AO1_300maPanel>() << write_from_ai_dialog() << write << output_row;
        QTest::newRow("universal I/O") << make_panel<Uio444_20maPanel>() << write_from_ai_dialog() << failed << none;
        QTest::newRow("load cell") << make_panel<Ch1ldPanel>() << write_from_load_cell_dialog() << failed << none;
    }
    void refused_alarm_write_boxes_with_the_dialog_open()
    {
        QFETCH(MakePanel, make);
        QFETCH(WriteFromDialog, write);
        QFETCH(QString, title);
        QFETCH(TiedCaption, tied);
        orlune::test::RecordedBoxes boxes;
        orlune::test::LoopbackDevice device;
        QVERIFY(device.start());
        // Reads are answered; every write is refused, and the first refused
        // register is kept.
        auto refused = std::make_shared<std::atomic_int>(-1);
        device.set_refusal([refused](int fc, int address) {
            if (fc != 5 && fc != 6 && fc != 15 && fc != 16)
                return 0;
            int none = -1;
            refused->compare_exchange_strong(none, address);
            return 4;
        });
        ModbusClientPtr client = make_modbus_client(device.link(0.3));
        QVERIFY(client->connect());
        std::unique_ptr<analog_input_panel> panel(make());
        auto *host = dynamic_cast<HostPanel *>(panel->host_widget());
        QVERIFY(host);
        host->attach_client(client, 1, QStringLiteral("tcp"), 1000);

        QPointer<QDialog> dialog;
        QVERIFY(write(panel.get(), dialog));
        QVERIFY(dialog && dialog->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(boxes.count(BoxKind::Warning), 1, 8000);
        const BoxRequest &box = boxes.seen.first();
        QCOMPARE(box.title, title);
        if (const QString caption = tied(panel.get(), dialog.data()); !caption.isNull())
            QCOMPARE(caption, title);
        QVERIFY(refused->load() >= 0);
        QVERIFY2(box.text.contains(QString::number(40001 + refused->load())), qPrintable(box.text));
        QCOMPARE(boxes.seen.size(), 1);
        QVERIFY(dialog->isVisible());
        if (auto *shared = qobject_cast<AlarmConfigDialog *>(dialog.data()))
            QCOMPARE(shared->_status_lbl->text(), QString());
        dialog->close();
        host->detach_client();
        client->close();
    }

    // CH 1's lower limit written as 5100 over a module that answers in
    // 150 ms; while that Write goes out the user types 5107. The typed value
    // stays in the field through the first Write's end and the reads that
    // follow it (a field changed since a Write was pressed is not taken as
    // written by it), and is what a later Write sends. `second`: Write is
    // pressed again while the first Write's re-read is on the wire, so that
    // re-read, made before the second Write, comes while it is under way: it
    // never shows its older value over the one that Write carries, and a
    // Write pressed as it comes sends the typed value too. The loopback's
    // register and its writes say what went out.
    void alarm_entry_typed_during_a_write_stays_the_users_data()
    {
        QTest::addColumn<MakePanel>("make");
        QTest::addColumn<bool>("second");
        const struct {
            const char *name;
            MakePanel make;
        } modules[] = {
            {"4-channel 4-20 mA", make_panel<Ch4_20maPanel>()}, {"8-channel 4-20 mA", make_panel<Ch8_20maPanel>()},
            {"Qor 4-20 mA", make_panel<Qor4Ai20maPanel>()},     {"300 mA output", make_panel<AO1_300maPanel>()},
            {"universal I/O", make_panel<Uio444_20maPanel>()},
        };
        for (const auto &m : modules)
            for (bool second : {false, true})
                QTest::addRow("%s, %s", m.name, second ? "written again during the re-read" : "typed only")
                    << m.make << second;
    }
    void alarm_entry_typed_during_a_write_stays_the_users()
    {
        QFETCH(MakePanel, make);
        QFETCH(bool, second);
        orlune::test::RecordedBoxes boxes;
        orlune::test::LoopbackDevice device;
        QVERIFY(device.start());
        // What reached the device, in order: (function code, address, value
        // of a single write).
        struct Request {
            int fc, address, value;
        };
        std::mutex log_mutex;
        QList<Request> log;
        device.set_request_count_hook([&](int fc, int address, int value) {
            const std::lock_guard<std::mutex> lock(log_mutex);
            log.append({fc, address, value});
        });
        const auto requests = [&] {
            const std::lock_guard<std::mutex> lock(log_mutex);
            return log;
        };
        ModbusClientPtr client = make_modbus_client(device.link(1.0));
        QVERIFY(client->connect());
        std::unique_ptr<analog_input_panel> panel(make());
        auto *host = dynamic_cast<HostPanel *>(panel->host_widget());
        QVERIFY(host);
        host->attach_client(client, 1, QStringLiteral("tcp"), 1000);
        panel->_open_alarm_config_dialog();
        QPointer<AlarmConfigDialog> d = panel->_alarm_config_dialog.data();
        QVERIFY(d && d->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(d->_mode_combos[0]->currentIndex() >= 0 && !d->_min_edits[0]->text().isEmpty(), 5000);
        QVERIFY(orlune::test::drain_worker(host->worker()));
        QCoreApplication::processEvents();
        device.set_reply_delay_ms(150);

        QObject listening;
        int writes_done = 0;
        panel->add_write_result_listener(&listening, [&](const int &op, const bool &ok, const QString &) {
            if (op == ai::OpWriteAlarmConfig) {
                QVERIFY(ok);
                ++writes_done;
            }
        });
        // Each read of the alarm settings the dialog is shown, with what
        // the field shows right after it.
        QStringList shown_after_reads;
        std::function<void()> on_read;
        QLineEdit *low = d->_min_edits[0];
        panel->add_alarm_config_listener(&listening, [&](const QList<AlarmChannelConfig> &) {
            // After the dialog's own listener (added first) showed it.
            shown_after_reads << low->text();
            if (on_read)
                std::exchange(on_read, nullptr)();
        });
        const auto type = [low](const QString &text) {
            low->setText(text);
            Q_EMIT low->textEdited(text);
        };

        type(QStringLiteral("5100"));
        QCOMPARE(d->_write_clicked(), AiHostDialog::WriteOutcome::Sent);
        // The first Write is on the wire: the user types the next value.
        int limit_address = -1;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const Request &r : requests())
                    if (r.fc == 6 && r.value == 5100)
                        limit_address = r.address;
                return limit_address >= 0;
            }(),
            10000);
        QCOMPARE(writes_done, 0);
        type(QStringLiteral("5107"));
        QTRY_COMPARE_WITH_TIMEOUT(writes_done, 1, 15000);
        // The first Write's end leaves the typed value the user's.
        QCOMPARE(low->text(), QStringLiteral("5107"));
        const int reads_before = shown_after_reads.size();
        int expected_writes = 1;
        if (second) {
            // The re-read of the alarm settings that follows the first
            // Write reaches the limits; Write is pressed again while the
            // rest of that record is read, and once more as its answer
            // comes.
            const int seen = requests().size();
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    const QList<Request> now = requests();
                    for (int i = seen; i < now.size(); ++i)
                        if (now[i].fc == 3 && now[i].address == limit_address)
                            return true;
                    return false;
                }(),
                10000);
            QCOMPARE(d->_write_clicked(), AiHostDialog::WriteOutcome::Sent);
            bool pressed_at_read = false;
            on_read = [&] {
                pressed_at_read = writes_done == 1;
                QCOMPARE(d->_write_clicked(), AiHostDialog::WriteOutcome::Sent);
            };
            QTRY_VERIFY_WITH_TIMEOUT(shown_after_reads.size() > reads_before, 15000);
            // That re-read came while the second Write was under way.
            QVERIFY(pressed_at_read);
            expected_writes = 3;
        } else {
            // The first Write's re-read shows the module's 5100 nowhere the
            // user typed; a Write pressed after it sends the typed value.
            QTRY_VERIFY_WITH_TIMEOUT(shown_after_reads.size() > reads_before, 15000);
            QCOMPARE(low->text(), QStringLiteral("5107"));
            QCOMPARE(d->_write_clicked(), AiHostDialog::WriteOutcome::Sent);
            expected_writes = 2;
        }
        QTRY_COMPARE_WITH_TIMEOUT(writes_done, expected_writes, 30000);
        // A read made after the last Write shows what the module holds.
        const int reads_at_end = shown_after_reads.size();
        panel->request_alarm_config_refresh();
        QTRY_VERIFY_WITH_TIMEOUT(shown_after_reads.size() > reads_at_end, 15000);
        device.set_reply_delay_ms(0);
        QVERIFY(orlune::test::drain_worker(host->worker(), 20000));
        QCoreApplication::processEvents();

        // Once typed, the field never showed the module's older value.
        for (int i = reads_before; i < shown_after_reads.size(); ++i)
            QVERIFY2(shown_after_reads[i] == QStringLiteral("5107"),
                     qPrintable(shown_after_reads.join(QStringLiteral(", "))));
        QCOMPARE(low->text(), QStringLiteral("5107"));
        // Every write of the limit after the first carried the typed value,
        // and the module holds it.
        QList<int> written;
        for (const Request &r : requests())
            if (r.fc == 6 && r.address == limit_address)
                written << r.value;
        QList<int> sent = {5100};
        while (sent.size() < expected_writes)
            sent << 5107;
        QCOMPARE(written, sent);
        QCOMPARE(device.holding(limit_address, 1).value(0), quint16(5107));
        QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        d->close();
        host->detach_client();
        client->close();
    }

    // One validator for all of a dialog's limit fields, over the module's
    // entry range: the universal module's shared dialog takes -32000 to
    // 32000, the V/I module's any register word (Write then holds each
    // channel to its full scale), the others the signed register range.
    void alarm_limit_entry_range_per_module_data()
    {
        QTest::addColumn<MakePanel>("make");
        QTest::addColumn<LimitEdit>("edit");
        QTest::addColumn<int>("lowest");
        QTest::addColumn<int>("highest");
        QTest::newRow("universal I/O") << make_panel<Uio444_20maPanel>() << shared_limit_edit() << -32000 << 32000;
        QTest::newRow("2-channel V/I") << make_panel<Ch2viPanel>() << shared_limit_edit() << 0 << 65535;
        QTest::newRow("4-channel 0-10 V") << make_panel<Ch10vPanel>() << shared_limit_edit() << -32768 << 32767;
        QTest::newRow("4-channel 4-20 mA") << make_panel<Ch4_20maPanel>() << shared_limit_edit() << -32768 << 32767;
        QTest::newRow("8-channel 4-20 mA") << make_panel<Ch8_20maPanel>() << shared_limit_edit() << -32768 << 32767;
        QTest::newRow("8-channel V/I") << make_panel<Ch8viPanel>() << shared_limit_edit() << -32768 << 32767;
        QTest::newRow("Qor 4-20 mA") << make_panel<Qor4Ai20maPanel>() << shared_limit_edit() << -32768 << 32767;
        QTest::newRow("Qor 0-10 V") << make_panel<Qor4Ai10vPanel>() << shared_limit_edit() << -32768 << 32767;
        QTest::newRow("300 mA output") << make_panel<AO1_300maPanel>() << shared_limit_edit() << -32768 << 32767;
        QTest::newRow("load cell") << make_panel<Ch1ldPanel>() << load_cell_limit_edit() << -32768 << 32767;
    }
    void alarm_limit_entry_range_per_module()
    {
        QFETCH(MakePanel, make);
        QFETCH(LimitEdit, edit);
        QFETCH(int, lowest);
        QFETCH(int, highest);
        std::unique_ptr<analog_input_panel> panel(make());
        std::unique_ptr<QDialog> dialog;
        QLineEdit *field = edit(panel.get(), dialog);
        QVERIFY(field && field->validator());
        auto state = [field](int v) {
            QString text = QString::number(v);
            int pos = 0;
            return field->validator()->validate(text, pos);
        };
        QCOMPARE(state(highest), QValidator::Acceptable);
        QCOMPARE(state(lowest), QValidator::Acceptable);
        QVERIFY(state(highest + 1) != QValidator::Acceptable);
        QVERIFY(state(lowest - 1) != QValidator::Acceptable);
    }

    // No module's alarm dialog has a status line of its own: its line says
    // nothing of a write (nothing while the batch runs, nothing after it,
    // nothing for a Write without a link), only what the rule of unread
    // fields and the end of an attachment need, and is hidden otherwise. It
    // starts empty each time the dialog is shown again, but for the note of
    // a change of module made while it was only hidden. One row per module
    // that has the dialog, so a module whose dialog gains a line shows here.
    void alarm_line_tells_only_refusals_and_lost_outcomes_data()
    {
        QTest::addColumn<MakePanel>("make");
        QTest::newRow("2-channel V/I") << make_panel<Ch2viPanel>();
        QTest::newRow("4-channel 0-10 V") << make_panel<Ch10vPanel>();
        QTest::newRow("4-channel 4-20 mA") << make_panel<Ch4_20maPanel>();
        QTest::newRow("8-channel 4-20 mA") << make_panel<Ch8_20maPanel>();
        QTest::newRow("8-channel V/I") << make_panel<Ch8viPanel>();
        QTest::newRow("Qor 4-20 mA") << make_panel<Qor4Ai20maPanel>();
        QTest::newRow("Qor 0-10 V") << make_panel<Qor4Ai10vPanel>();
        QTest::newRow("300 mA output") << make_panel<AO1_300maPanel>();
        QTest::newRow("universal I/O") << make_panel<Uio444_20maPanel>();
    }
    void alarm_line_tells_only_refusals_and_lost_outcomes()
    {
        QFETCH(MakePanel, make);
        orlune::test::RecordedBoxes boxes;
        orlune::test::LoopbackDevice device;
        QVERIFY(device.start());
        ModbusClientPtr client = make_modbus_client(device.link(0.3));
        QVERIFY(client->connect());
        std::unique_ptr<analog_input_panel> panel(make());
        auto *host = dynamic_cast<HostPanel *>(panel->host_widget());
        QVERIFY(host);
        host->attach_client(client, 1, QStringLiteral("tcp"), 1000);
        panel->_open_alarm_config_dialog();
        QPointer<AlarmConfigDialog> d = panel->_alarm_config_dialog.data();
        QVERIFY(d && d->isVisible());
        const auto silent = [&d] { return d->_status_lbl->text().isEmpty() && d->_status_lbl->isHidden(); };
        QVERIFY(silent());
        QTRY_VERIFY_WITH_TIMEOUT(panel->alarm_config.has_value(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(d->_mode_combos[0]->currentIndex() >= 0, 5000);

        // A write that goes in: nothing on the line, during or after it.
        QObject listening;
        int answers = 0;
        panel->add_write_result_listener(&listening, [&](const int &op, const bool &, const QString &) {
            answers += op == ai::OpWriteAlarmConfig ? 1 : 0;
        });
        QCOMPARE(d->_write_clicked(), AiHostDialog::WriteOutcome::Sent);
        QVERIFY(silent());
        QTRY_COMPARE_WITH_TIMEOUT(answers, 1, 5000);
        QVERIFY(silent());
        QVERIFY(boxes.seen.isEmpty());

        // A field refused at Write is named there.
        d->_min_edits[0]->setText(QStringLiteral("-"));
        QCOMPARE(d->_write_clicked(), AiHostDialog::WriteOutcome::Refused);
        QVERIFY(!d->_status_lbl->isHidden() && !d->_status_lbl->text().isEmpty());
        d->_min_edits[0]->setText(QStringLiteral("0"));

        // The panel lets go of the link while a write is under way: the line
        // says its outcome is unknown; a Write without a link adds nothing.
        QCOMPARE(d->_write_clicked(), AiHostDialog::WriteOutcome::Sent);
        QVERIFY(silent());
        host->detach_client();
        const QString lost = d->_status_lbl->text();
        QVERIFY2(!lost.isEmpty() && !lost.startsWith(QStringLiteral("Writing")), qPrintable(lost));
        QVERIFY(!d->_status_lbl->isHidden());
        QCOMPARE(d->_write_clicked(), AiHostDialog::WriteOutcome::NotConnected);
        QCOMPARE(d->_status_lbl->text(), lost);
        // What the fields showed was read over the link let go of.
        QCOMPARE(d->_mode_combos[0]->currentIndex(), -1);
        QCOMPARE(d->_max_edits[0]->text(), QString());
        d->close();

        // Shown again: the line starts empty, and the fields come back with
        // the dialog's read.
        host->attach_client(client, 1, QStringLiteral("tcp"), 1000);
        panel->_open_alarm_config_dialog();
        QCOMPARE(panel->_alarm_config_dialog.data(), d.data());
        QVERIFY(d->isVisible());
        QVERIFY(silent());
        QTRY_VERIFY_WITH_TIMEOUT(d->_mode_combos[0]->currentIndex() >= 0, 5000);
        QCOMPARE(d->_status_lbl->styleSheet(), QString());
        // Hidden without a close and shown again: empty as well.
        d->_min_edits[0]->setText(QStringLiteral("-"));
        QCOMPARE(d->_write_clicked(), AiHostDialog::WriteOutcome::Refused);
        QVERIFY(!d->_status_lbl->text().isEmpty());
        d->hide();
        d->show();
        QVERIFY(silent());

        // Hidden by Escape, and the panel takes the link anew meanwhile:
        // shown again, the line keeps the note of why the rows are unknown
        // until the new module's values come (answers a little late, so the
        // showing comes first).
        QTest::keyClick(d, Qt::Key_Escape);
        QVERIFY(d->isHidden());
        device.set_reply_delay_ms(150);
        host->detach_client();
        host->attach_client(client, 1, QStringLiteral("tcp"), 1000);
        panel->_open_alarm_config_dialog();
        QVERIFY(d->isVisible());
        QCOMPARE(d->_status_lbl->text(), ReadFields::module_changed_text(true));
        QVERIFY(!d->_status_lbl->isHidden());
        QCOMPARE(d->_mode_combos[0]->currentIndex(), -1);
        device.set_reply_delay_ms(0);
        QTRY_VERIFY_WITH_TIMEOUT(d->_mode_combos[0]->currentIndex() >= 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(silent(), 3000);
        d->close();
        host->detach_client();
        client->close();
    }

    // The offset and gain dialogs have no status line of their own: a write
    // that goes in changes no text of the dialog (the values read back tell
    // it). The option keeps a line for a module whose dialog has one.
    void offset_and_gain_dialogs_say_nothing_after_a_write_data()
    {
        QTest::addColumn<MakePanel>("make");
        QTest::addColumn<MakeValuesDialog>("dialog");
        QTest::addColumn<bool>("gains");
        QTest::addColumn<bool>("line");
        const auto shared_offsets = [](analog_input_panel *p) -> ChannelValuesDialog * {
            return new OffsetConfigDialog(p);
        };
        const auto shared_gains = [](analog_input_panel *p) -> ChannelValuesDialog * {
            return new GainConfigDialog(p);
        };
        QTest::newRow("4-channel 4-20 mA, offsets")
            << make_panel<Ch4_20maPanel>() << MakeValuesDialog(shared_offsets) << false << false;
        QTest::newRow("4-channel 4-20 mA, gains")
            << make_panel<Ch4_20maPanel>() << MakeValuesDialog(shared_gains) << true << false;
        QTest::newRow("Qor 4-20 mA, its offsets")
            << make_panel<Qor4Ai20maPanel>()
            << MakeValuesDialog([](analog_input_panel *p) -> ChannelValuesDialog * { return new OffsetConfigDialog4ai(p); })
            << false << false;
        QTest::newRow("Qor 4-20 mA, its gains")
            << make_panel<Qor4Ai20maPanel>()
            << MakeValuesDialog([](analog_input_panel *p) -> ChannelValuesDialog * { return new GainConfigDialog4ai(p); })
            << true << false;
        QTest::newRow("offsets with a line of their own")
            << make_panel<Ch4_20maPanel>()
            << MakeValuesDialog([](analog_input_panel *p) -> ChannelValuesDialog * { return new OffsetConfigDialog(p, true); })
            << false << true;
        QTest::newRow("gains with a line of their own")
            << make_panel<Ch4_20maPanel>()
            << MakeValuesDialog([](analog_input_panel *p) -> ChannelValuesDialog * { return new GainConfigDialog(p, true); })
            << true << true;
    }
    void offset_and_gain_dialogs_say_nothing_after_a_write()
    {
        QFETCH(MakePanel, make);
        QFETCH(MakeValuesDialog, dialog);
        QFETCH(bool, gains);
        QFETCH(bool, line);
        orlune::test::RecordedBoxes boxes;
        orlune::test::LoopbackDevice device;
        QVERIFY(device.start());
        ModbusClientPtr client = make_modbus_client(device.link(0.3));
        QVERIFY(client->connect());
        std::unique_ptr<analog_input_panel> panel(make());
        auto *host = dynamic_cast<HostPanel *>(panel->host_widget());
        QVERIFY(host);
        host->attach_client(client, 1, QStringLiteral("tcp"), 1000);
        // Not shown: a shown dialog's focused editor would keep its text
        // (and stay unread) when the module's values arrive.
        ChannelValuesDialog *d = dialog(panel.get());
        // The line is there for refusals, hidden while it has nothing to say.
        QVERIFY(d->_status_lbl && d->_status_lbl->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(gains ? panel->current_gains().has_value() : panel->current_offsets().has_value(), 5000);
        auto shown = [d] {
            QStringList out;
            for (QLabel *l : d->findChildren<QLabel *>())
                out << l->text();
            return out;
        };
        const QStringList before = shown();
        QObject listening;
        bool done = false;
        bool went_in = false;
        const int op = gains ? ai::OpWriteGains : ai::OpWriteOffsets;
        panel->add_write_result_listener(&listening, [&](const int &o, const bool &ok, const QString &) {
            if (o == op) {
                done = true;
                went_in = ok;
            }
        });
        const auto outcome = d->_write_clicked();
        QVERIFY2(outcome == AiHostDialog::WriteOutcome::Sent, qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
        QVERIFY(went_in);
        QVERIFY(boxes.seen.isEmpty());
        if (line) {
            QTRY_VERIFY_WITH_TIMEOUT(!d->_status_lbl->text().isEmpty(), 2000);
        } else {
            QCOMPARE(shown(), before);
            QVERIFY(d->_status_lbl->isHidden());
        }
        d->close();
        host->detach_client();
        client->close();
    }

    // A single-point result left on show from before: the modules whose
    // targets differ in full scale calculate afresh when set is pressed,
    // the others write the result as shown. Without a link nothing goes
    // out: the line names the offset and gain the set would have written,
    // and the row keeps what it showed.
    void single_point_set_recalculates_per_module_data()
    {
        QTest::addColumn<MakePanel>("make");
        QTest::addColumn<bool>("afresh");
        QTest::newRow("4-channel 0-10 V") << make_panel<Ch10vPanel>() << false;
        QTest::newRow("4-channel 4-20 mA") << make_panel<Ch4_20maPanel>() << false;
        QTest::newRow("8-channel 4-20 mA") << make_panel<Ch8_20maPanel>() << false;
        QTest::newRow("Qor 4-20 mA") << make_panel<Qor4Ai20maPanel>() << false;
        QTest::newRow("Qor 0-10 V") << make_panel<Qor4Ai10vPanel>() << false;
        QTest::newRow("universal I/O") << make_panel<Uio444_20maPanel>() << false;
        QTest::newRow("2-channel V/I") << make_panel<Ch2viPanel>() << true;
        QTest::newRow("8-channel V/I") << make_panel<Ch8viPanel>() << true;
        QTest::newRow("300 mA inputs") << make_panel<AO1_300maPanel>() << true;
    }
    void single_point_set_recalculates_per_module()
    {
        QFETCH(MakePanel, make);
        QFETCH(bool, afresh);
        orlune::test::RecordedBoxes boxes;
        std::unique_ptr<analog_input_panel> panel(make());
        std::unique_ptr<CalibrationConfigDialog> d(panel->make_calibration_dialog());
        d->_apply_combo->setCurrentIndex(d->_apply_combo->findData(0));
        d->_calc_offset_edit->setText(QStringLiteral("0"));
        d->_calc_engineering_edit->setText(QStringLiteral("100"));
        d->_calc_gain_result->setText(QStringLiteral("0.123456"));
        const QString gain_shown = d->_gain_edits[0]->text();
        const QString offset_shown = d->_offset_edits[0]->text();
        d->_set_gain();
        const QString fresh = cm::format_float_text(100.0 / d->_calc_raw_value, cm::CM_GAIN_TOTAL_DIGITS);
        QVERIFY(fresh != QStringLiteral("0.123456"));
        const QString line = d->_status_lbl->text();
        QVERIFY2(line.startsWith(QStringLiteral("Writing offset 0 and gain %1 to ")
                                     .arg(afresh ? fresh : QStringLiteral("0.123456"))) &&
                     line.contains(QStringLiteral(" was not sent.")),
                 qPrintable(line));
        QCOMPARE(d->_gain_edits[0]->text(), gain_shown);
        QCOMPARE(d->_offset_edits[0]->text(), offset_shown);
    }

    // The raw reading at full scale that each module's gain calculator
    // divides by, proven by a one-point calibration against the module: an
    // engineering value of 100 at full scale writes gain 100 / full scale
    // (to the calculator's six decimals here) into the channel's registers.
    // Where a module's channels differ in unit, the row, the target item and
    // the confirmation name the channel with its unit, and the calculator's
    // note names the unit of its raw value. The 0-10 V modules report millivolts (10000 at
    // 10 V), the V/I module's current input microamperes (20000 at 20 mA),
    // the 300 mA module's inputs 40000 and 30000 counts.
    void calibration_full_scale_per_module_data()
    {
        QTest::addColumn<MakePanel>("make");
        QTest::addColumn<int>("channel");
        QTest::addColumn<double>("full_scale");
        QTest::addColumn<QString>("named");      // the confirmation's name of the channel
        QTest::addColumn<QString>("unit");       // in its row, target item and confirmation
        QTest::addColumn<QString>("note_unit");  // the calculator's note: full scale and unit
        QTest::newRow("4-channel 0-10 V") << make_panel<Ch10vPanel>() << 3 << 10000.0 << "channel 4" << "" << "";
        QTest::newRow("Qor 0-10 V") << make_panel<Qor4Ai10vPanel>() << 0 << 10000.0 << "channel 1" << "" << "";
        QTest::newRow("2-channel V/I, voltage") << make_panel<Ch2viPanel>() << 0 << 10000.0 << "channel 1 (V)" << "(V)"
                                                << "10000 (full scale, 10 V in millivolts)";
        QTest::newRow("2-channel V/I, current") << make_panel<Ch2viPanel>() << 1 << 20000.0 << "channel 2 (mA)"
                                                << "(mA)" << "20000 (full scale, 20 mA in microamperes)";
        QTest::newRow("300 mA, input 1") << make_panel<AO1_300maPanel>() << 0 << 40000.0
                                         << "Input 1 (0-40000 counts)" << "(0-40000 counts)" << "40000 (full scale, raw counts of input 1)";
        QTest::newRow("300 mA, input 2") << make_panel<AO1_300maPanel>() << 1 << 30000.0
                                         << "Input 2 (0-30000 counts)" << "(0-30000 counts)" << "30000 (full scale, raw counts of input 2)";
        QTest::newRow("4-channel 4-20 mA") << make_panel<Ch4_20maPanel>() << 1 << 20000.0 << "channel 2" << "" << "";
        QTest::newRow("Qor 4-20 mA") << make_panel<Qor4Ai20maPanel>() << 2 << 20000.0 << "channel 3" << "" << "";
    }
    void calibration_full_scale_per_module()
    {
        QFETCH(MakePanel, make);
        QFETCH(int, channel);
        QFETCH(double, full_scale);
        QFETCH(QString, named);
        QFETCH(QString, unit);
        QFETCH(QString, note_unit);
        orlune::test::RecordedBoxes boxes;
        orlune::test::LoopbackDevice device;
        QVERIFY(device.start());
        ModbusClientPtr client = make_modbus_client(device.link(0.3));
        QVERIFY(client->connect());
        std::unique_ptr<analog_input_panel> panel(make());
        const int n = cm::_panel_ai_len(*panel);
        const int gain_at = cm::_panel_addr(*panel, cm::REG_AI_GAIN_START());
        QVector<quint16> ones;
        for (int ch = 0; ch < n; ++ch)
            ones += float_pair(1.0);
        device.set_holding(gain_at, ones);
        auto *host = dynamic_cast<HostPanel *>(panel->host_widget());
        QVERIFY(host);
        host->attach_client(client, 1, QStringLiteral("tcp"), 1000);
        panel->_open_calibration_dialog();
        CalibrationConfigDialog *d = panel->_calibration_dialog;
        QVERIFY(d);
        QTRY_VERIFY_WITH_TIMEOUT(panel->current_offsets() && panel->current_gains(), 5000);

        d->_apply_combo->setCurrentIndex(d->_apply_combo->findData(channel));
        QCOMPARE(d->_calc_raw_value, full_scale);
        QCOMPARE(d->_mm_raw_max_edit->text(), QString::number(qint64(full_scale)));
        d->_calc_offset_edit->setText(QStringLiteral("0"));
        d->_calc_engineering_edit->setText(QStringLiteral("100"));
        if (!unit.isEmpty()) {
            QVERIFY2(d->_channel_lbls[channel]->text().endsWith(unit), qPrintable(d->_channel_lbls[channel]->text()));
            QVERIFY2(d->_apply_combo->currentText().endsWith(unit), qPrintable(d->_apply_combo->currentText()));
            QVERIFY2(d->_calc_info_lbl->text().contains(note_unit), qPrintable(d->_calc_info_lbl->text()));
        }
        d->_calc_gain_result->clear();
        d->_set_gain();
        QVERIFY2(d->_status_lbl->text().endsWith(QStringLiteral(" set on %1.").arg(named)),
                 qPrintable(d->_status_lbl->text()));
        const double expected = 100.0 / full_scale;
        const auto gain_held = [&] {
            const QVector<quint16> w = device.holding(gain_at + 2 * channel, 2);
            return float_from_words(w.value(0), w.value(1));
        };
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(gain_held() - expected) < 1e-6, 5000);
        d->close();
        host->detach_client();
    }

    // The calibration dialogs (inputs and outputs) and the master-mode dialog
    // show success and failure in one pair of colours, the theme's.
    void status_colours_are_one_pair_data()
    {
        QTest::addColumn<StatusStyle>("style_after");
        QTest::newRow("input calibration") << StatusStyle([](bool ok) {
            Ch4_20maPanel panel;
            std::unique_ptr<CalibrationConfigDialog> d(panel.make_calibration_dialog());
            d->_show_status(QStringLiteral("status"), ok);
            return d->_status_lbl->styleSheet();
        });
        QTest::newRow("output calibration") << StatusStyle([](bool ok) {
            AO2Panel panel;
            AO2CalibrationConfigDialog d(&panel);
            d._show_status(QStringLiteral("status"), ok);
            return d._status_lbl->styleSheet();
        });
        QTest::newRow("master mode") << StatusStyle([](bool ok) {
            MasterHost host;
            host.writes = ok;
            MasterModeConfigDialog d(nullptr, &host);
            QTest::qWaitFor([&d] { return !d.access_under_way(); }, 5000);
            d._write_clicked();
            QTest::qWaitFor([&d] { return !d.access_under_way(); }, 5000);
            return d._status_lbl->styleSheet();
        });
    }
    void status_colours_are_one_pair()
    {
        QFETCH(StatusStyle, style_after);
        orlune::test::RecordedBoxes boxes;
        const QString success = style_after(true);
        const QString failure = style_after(false);
        QVERIFY2(success.contains(theme().ONLINE_COLOR), qPrintable(success));
        QVERIFY2(failure.contains(theme().ERROR_COLOR), qPrintable(failure));
    }
};

QTEST_MAIN(TestAiModuleDialogs)
#include "test_ai_module_dialogs.moc"
