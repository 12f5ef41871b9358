// The header of each page on the shared output base: the brand line over
// the title, in the module's own size and weight, one row per panel.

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

using OutputPage = OutputModulePanel<DigitalPanelBase>;
using MakePage = std::function<OutputPage *()>;
template <class P>
MakePage make_page()
{
    return [] { return new P; };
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
        QTest::newRow("24do") << make_page<Do24Panel>() << 10 << false;
        QTest::newRow("2do") << make_page<Do2Panel>() << 10 << false;
        QTest::newRow("8do") << make_page<Do8Panel>() << 10 << false;
        QTest::newRow("14ro") << make_page<Ro14Panel>() << 10 << false;
        QTest::newRow("24di24do") << make_page<Di24d24Panel>() << 10 << false;
    }

    void brand_line()
    {
        QFETCH(MakePage, make);
        QFETCH(int, point_size);
        QFETCH(bool, bold);
        std::unique_ptr<OutputPage> page(make());
        QVERIFY(page->title_label);
        QLabel *brand = line_above(page->layout(), page->title_label);
        QVERIFY(brand);
        QVERIFY(!brand->text().isEmpty());
        QCOMPARE(brand->font().pointSize(), point_size);
        QCOMPARE(brand->font().bold(), bold);
        // The title under it stays large and bold.
        QCOMPARE(page->title_label->font().pointSize(), 18);
        QVERIFY(page->title_label->font().bold());
    }
};

QTEST_MAIN(TestOutputPageHeaders)
#include "test_output_page_headers.moc"
