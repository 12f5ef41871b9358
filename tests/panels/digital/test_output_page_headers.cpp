// The header of each output page: the brand line over the title, each in
// the module's own size and weight, one row per panel.

#include "panels/analog_out/panel_1ao_300ma.h"
#include "panels/digital/panel_14ro.h"
#include "panels/digital/panel_24di24do.h"
#include "panels/digital/panel_24do.h"
#include "panels/digital/panel_2do.h"
#include "panels/digital/panel_8do.h"

#include <QLabel>
#include <QLayout>
#include <QtTest>

#include <functional>
#include <memory>

using namespace orlune;

namespace {

// A page and its title label.
struct Page {
    std::unique_ptr<QWidget> widget;
    QLabel *title = nullptr;
};
using MakePage = std::function<Page()>;
template <class P>
MakePage make_page()
{
    return [] {
        auto *p = new P;
        return Page{std::unique_ptr<QWidget>(p), p->title_label};
    };
}

// The widget above `title` in the layout that holds both, or null.
QLabel *line_above(QLayout *layout, QWidget *title)
{
    if (!layout)
        return nullptr;
    const int at = layout->indexOf(title);
    if (at > 0)
        return qobject_cast<QLabel *>(layout->itemAt(at - 1)->widget());
    for (int i = 0; i < layout->count(); ++i)
        if (QLabel *found = line_above(layout->itemAt(i)->layout(), title))
            return found;
    return nullptr;
}

} // namespace

Q_DECLARE_METATYPE(MakePage)

class TestOutputPageHeaders : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void brand_line_data()
    {
        QTest::addColumn<MakePage>("make");
        QTest::addColumn<int>("point_size");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<int>("title_point_size");
        QTest::newRow("24do") << make_page<Do24Panel>() << 10 << false << 18;
        QTest::newRow("2do") << make_page<Do2Panel>() << 10 << false << 18;
        QTest::newRow("8do") << make_page<Do8Panel>() << 10 << false << 18;
        QTest::newRow("14ro") << make_page<Ro14Panel>() << 10 << false << 18;
        QTest::newRow("24di24do") << make_page<Di24d24Panel>() << 10 << false << 18;
        QTest::newRow("1ao 300 mA") << make_page<AO1_300maPanel>() << 10 << true << 14;
    }

    void brand_line()
    {
        QFETCH(MakePage, make);
        QFETCH(int, point_size);
        QFETCH(bool, bold);
        QFETCH(int, title_point_size);
        const Page page = make();
        QVERIFY(page.title);
        QLabel *brand = line_above(page.widget->layout(), page.title);
        QVERIFY(brand);
        QVERIFY(!brand->text().isEmpty());
        QCOMPARE(brand->font().pointSize(), point_size);
        QCOMPARE(brand->font().bold(), bold);
        // The title under it is larger, and bold.
        QCOMPARE(page.title->font().pointSize(), title_point_size);
        QVERIFY(page.title->font().bold());
    }
};

QTEST_MAIN(TestOutputPageHeaders)
#include "test_output_page_headers.moc"
