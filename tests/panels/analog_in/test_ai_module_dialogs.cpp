// The analog-input modules' own rules where they share one implementation:
// the data-type dialog and the Qor modules' alarm dialog, each set up with
// the module's title and size, and the timed re-read after an alarm write
// request, against a loopback device. One table row per module.

#include "loopback_device.h"
#include "recorded_boxes.h"

#include "panels/analog_in/panel_2vi_dialogs.h"
#include "panels/analog_in/panel_4ch_10v_dialogs.h"
#include "panels/analog_in/panel_4ch_20ma_dialogs.h"
#include "panels/analog_in/panel_8ch_20ma_dialogs.h"
#include "panels/analog_in/panel_qor_4ai_10v.h"
#include "panels/analog_in/panel_qor_4ai_10v_dialogs.h"
#include "panels/analog_in/panel_qor_4ai_20ma.h"
#include "panels/analog_in/panel_qor_4ai_20ma_dialogs.h"
#include "panels/analog_out/panel_1ao_300ma_dialogs.h"
#include "panels/analog_out/panel_2ao_dialogs.h"
#include "panels/analog_out/panel_4ao_dialogs.h"
#include "modbus/link_description.h"
#include "panels/analog_in/panel_2vi.h"
#include "panels/analog_in/panel_4ch_10v.h"
#include "panels/analog_in/panel_4ch_20ma.h"
#include "panels/analog_in/panel_8ch_20ma.h"
#include "panels/analog_in/panel_8ch_vi.h"
#include "panels/analog_out/panel_1ao_300ma.h"
#include "panels/common/host_panel.h"
#include "panels/common/panel_cm_multifuction.h"
#include "panels/loadcell/panel_1ld.h"
#include "panels/uio/panel_uio444.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace orlune;

namespace {
using MakeDataType = std::function<DataTypeDialog *(QWidget *, bool)>;
template <class D> MakeDataType make() { return [](QWidget *p, bool f) { return new D(p, f); }; }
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
} // namespace

Q_DECLARE_METATYPE(MakeDataType)
Q_DECLARE_METATYPE(MakePanel)
Q_DECLARE_METATYPE(WatchReads)

class TestAiModuleDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every user of the shared data type dialog with the look its own Part
    // gives it: the universal module takes the shared one as it is (340 x
    // 210, Apply alone), the modules' named dialogs their own title, size
    // and Cancel.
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
            // else the window's close): rejected, the choice as opened.
            d->open();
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
};

QTEST_MAIN(TestAiModuleDialogs)
#include "test_ai_module_dialogs.moc"
