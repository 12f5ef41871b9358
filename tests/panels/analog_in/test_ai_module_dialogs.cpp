// The analog-input modules' data-type dialogs and the Qor modules' alarm
// dialogs: one shared implementation each, set up with the module's own
// title and size. One table row per module.

#include "panels/analog_in/panel_2vi_dialogs.h"
#include "panels/analog_in/panel_4ch_10v_dialogs.h"
#include "panels/analog_in/panel_4ch_20ma_dialogs.h"
#include "panels/analog_in/panel_8ch_20ma_dialogs.h"
#include "panels/analog_in/panel_qor_4ai_10v.h"
#include "panels/analog_in/panel_qor_4ai_10v_dialogs.h"
#include "panels/analog_in/panel_qor_4ai_20ma.h"
#include "panels/analog_in/panel_qor_4ai_20ma_dialogs.h"

#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <functional>
#include <memory>

using namespace orlune;

namespace {
using MakeDataType = std::function<DataTypeDialog *(QWidget *, bool)>;
template <class D> MakeDataType make() { return [](QWidget *p, bool f) { return new D(p, f); }; }
using MakePanel = std::function<analog_input_panel *()>;
} // namespace

Q_DECLARE_METATYPE(MakeDataType)
Q_DECLARE_METATYPE(MakePanel)

class TestAiModuleDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void data_type_dialog_has_the_modules_title_and_cancel_data()
    {
        QTest::addColumn<MakeDataType>("make");
        QTest::addColumn<QString>("title");
        QTest::newRow("4-channel 4-20 mA") << make<DataTypeDialog20ma>() << "Data type of the 4-20 mA inputs";
        QTest::newRow("4-channel 0-10 V") << make<DataTypeDialog10v>() << "Data type of the 0-10 V inputs";
        QTest::newRow("2-channel V/I") << make<DataTypeDialog2vi>() << "Data type of the V/I inputs";
        QTest::newRow("8-channel 4-20 mA") << make<DataTypeDialog8ch20ma>()
                                           << "Data type of the 8-channel 4-20 mA inputs";
        QTest::newRow("8-channel V/I") << make<DataTypeDialog8chVi>() << "Data type of the 8-channel V/I inputs";
        QTest::newRow("Qor 4-20 mA") << make<DataTypeDialog4ai>() << "Data type of the 4-20 mA inputs";
        QTest::newRow("Qor 0-10 V") << make<DataTypeDialog4vi>() << "Data type of the 0-10 V inputs";
    }
    void data_type_dialog_has_the_modules_title_and_cancel()
    {
        QFETCH(MakeDataType, make);
        QFETCH(QString, title);
        QWidget parent;
        for (bool is_float : {false, true}) {
            // Cancel after changing the choice: rejected, the choice as opened.
            std::unique_ptr<DataTypeDialog> d(make(&parent, is_float));
            QCOMPARE(d->windowTitle(), title);
            QVERIFY(d->isModal());
            QCOMPARE(d->size(), QSize(380, 220));
            QCOMPARE(d->rb_float->isChecked(), is_float);
            QCOMPARE(d->rb_int->isChecked(), !is_float);
            QVERIFY(d->cancel_btn);
            QCOMPARE(d->cancel_btn->text(), QStringLiteral("Cancel"));
            QCOMPARE(d->findChildren<QPushButton *>().size(), 2);
            d->open();
            (is_float ? d->rb_int : d->rb_float)->setChecked(true);
            d->cancel_btn->click();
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
};

QTEST_MAIN(TestAiModuleDialogs)
#include "test_ai_module_dialogs.moc"
