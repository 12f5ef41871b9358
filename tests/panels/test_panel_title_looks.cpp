// The title look of every module panel: padding, corner radius, font size
// and offline border of the state styles, one row per panel of the module
// table. Most panels take the theme's look; the few with a look of their own
// say so in their row, so a change of the theme or of a family base cannot
// move a panel's title unnoticed.

#include "app/module_registry.h"
#include "panels/common/panel_common.h"

#include <QLabel>
#include <QSet>
#include <QtTest>

#include <memory>

using namespace orlune;

namespace {

// An empty text or a 0 stands for the theme's value.
struct Look {
    QString padding;
    int radius = 0;
    int font_size = 0;
    QString offline_border;
    // The panel's title follows the link state (the meter gateway of
    // hardware 3 heads its page with a plain title of its own).
    bool state_title = true;
};

QString compact_di_padding() { return QStringLiteral("8px 14px"); }

QList<std::pair<QString, Look>> expected_looks()
{
    const Look theme_look;
    const Look compact_di{compact_di_padding(), 8, 18, {}};
    return {
        {QStringLiteral("24do"), theme_look},
        {QStringLiteral("24di24do"), {{}, 0, 18, {}}},
        {QStringLiteral("24di"), theme_look},
        {QStringLiteral("48di"), theme_look},
        {QStringLiteral("12di12do"), theme_look},
        {QStringLiteral("4di4do"), theme_look},
        {QStringLiteral("8di"), compact_di},
        {QStringLiteral("8do"), theme_look},
        {QStringLiteral("4ch_20ma"), theme_look},
        {QStringLiteral("4ch_10v"), theme_look},
        {QStringLiteral("8ch_20ma"), theme_look},
        {QStringLiteral("qor_vek1"),
         {QStringLiteral("6px 12px"), 6, 14, QStringLiteral("2px solid %1").arg(theme().BORDER_COLOR)}},
        {QStringLiteral("2ao"), theme_look},
        {QStringLiteral("dlms"), {{}, 0, 0, {}, false}},
        {QStringLiteral("dlms_h2"), theme_look},
        {QStringLiteral("uio444_20ma"), theme_look},
        {QStringLiteral("14ro"), theme_look},
        {QStringLiteral("2di"), compact_di},
        {QStringLiteral("2vi"), theme_look},
        {QStringLiteral("2do"), theme_look},
        {QStringLiteral("1ld"), theme_look},
        {QStringLiteral("4ao"), theme_look},
        {QStringLiteral("8ch_vi"), theme_look},
        {QStringLiteral("1ao_300ma"), theme_look},
        {QStringLiteral("qor_4ai_20ma"), theme_look},
        {QStringLiteral("qor_4ai_10v"), theme_look},
        {QStringLiteral("4di4do_pnp"), theme_look},
    };
}

} // namespace

class TestPanelTitleLooks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every module panel of the table has its row below (the test station
    // is a tool page with a title of its own, not a module panel).
    void every_module_panel_has_a_row()
    {
        QSet<QString> listed;
        for (const auto &[key, look] : expected_looks())
            listed.insert(key);
        QSet<QString> panels;
        for (const ModuleRegistryEntry &e : MODULE_REGISTRY())
            if (e.uid >= 0 && e.factory)
                panels.insert(e.key);
        QCOMPARE(listed, panels);
    }

    void title_look_per_panel_data()
    {
        const PanelTheme &t = theme();
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("padding");
        QTest::addColumn<int>("radius");
        QTest::addColumn<int>("font_size");
        QTest::addColumn<QString>("offline_border");
        QTest::addColumn<bool>("state_title");
        for (const auto &[key, look] : expected_looks())
            QTest::newRow(qPrintable(key))
                << key << (look.padding.isEmpty() ? t.TITLE_PADDING : look.padding)
                << (look.radius ? look.radius : t.TITLE_RADIUS) << (look.font_size ? look.font_size : t.TITLE_FONT_SIZE)
                << (look.offline_border.isEmpty() ? t.TITLE_BORDER_OFFLINE : look.offline_border)
                << look.state_title;
    }
    void title_look_per_panel()
    {
        QFETCH(QString, key);
        QFETCH(QString, padding);
        QFETCH(int, radius);
        QFETCH(int, font_size);
        QFETCH(QString, offline_border);
        QFETCH(bool, state_title);
        const ModuleRegistryEntry *entry = registry_entry(key);
        QVERIFY(entry && entry->factory);
        auto host = std::make_unique<QWidget>();
        auto *panel = dynamic_cast<PanelStatusBase *>(entry->factory(host.get()));
        QVERIFY(panel);
        QCOMPARE(panel->title_label() != nullptr, state_title);

        QCOMPARE(panel->_get_title_padding(), padding);
        QCOMPARE(panel->_get_title_radius(), radius);
        QCOMPARE(panel->_get_title_font_size(), font_size);
        QCOMPARE(panel->_get_title_offline_border(), offline_border);
        if (!state_title) {
            panel->fast_shutdown(1000);
            return;
        }

        // What the label shows in each state: the look is the same in all
        // three, the border only offline the panel's own.
        const PanelTheme &t = theme();
        auto check = [&](const QString &border) {
            const QString sheet = panel->title_label()->styleSheet();
            QVERIFY2(sheet.contains(QStringLiteral("padding: %1;").arg(padding)), qPrintable(sheet));
            QVERIFY2(sheet.contains(QStringLiteral("border-radius: %1px;").arg(radius)), qPrintable(sheet));
            QVERIFY2(sheet.contains(QStringLiteral("font-size: %1px;").arg(font_size)), qPrintable(sheet));
            QVERIFY2(sheet.contains(QStringLiteral("border: %1;").arg(border)), qPrintable(sheet));
        };
        panel->set_title_offline();
        check(offline_border);
        panel->set_title_online();
        check(t.TITLE_BORDER_ONLINE);
        panel->set_title_error();
        check(t.TITLE_BORDER_ERROR);
        panel->fast_shutdown(1000);
    }

    // A look hands over only what it sets; what it leaves unset goes back
    // to the theme, also after an earlier look.
    void a_look_sets_only_its_own_fields()
    {
        DigitalPanelBase panel;
        const PanelTheme &t = theme();
        panel.set_title_look({.padding = QStringLiteral("1px"), .radius = 3, .font_size = 9,
                              .border_offline = QStringLiteral("1px dotted red")});
        QCOMPARE(panel._get_title_padding(), QStringLiteral("1px"));
        QCOMPARE(panel._get_title_radius(), 3);
        QCOMPARE(panel._get_title_font_size(), 9);
        QCOMPARE(panel._get_title_offline_border(), QStringLiteral("1px dotted red"));
        panel.set_title_look({.font_size = 18});
        QCOMPARE(panel._get_title_padding(), t.TITLE_PADDING);
        QCOMPARE(panel._get_title_radius(), t.TITLE_RADIUS);
        QCOMPARE(panel._get_title_font_size(), 18);
        QCOMPARE(panel._get_title_offline_border(), t.TITLE_BORDER_OFFLINE);
    }
};

QTEST_MAIN(TestPanelTitleLooks)
#include "test_panel_title_looks.moc"
