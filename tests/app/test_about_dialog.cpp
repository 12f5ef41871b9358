// About window and the look-ups of its licence and disclaimer texts, on
// folders made by the test.

#include "app/about_dialog.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>

using namespace orlune;

namespace {

void touch(const QString &path, const QByteArray &content = "text")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

class UrlSink : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }
};

} // namespace

class TestAboutDialog : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString app() const { return tmp.path() + QStringLiteral("/app/bin"); }
    QString wd() const { return tmp.path() + QStringLiteral("/wd"); }
    ResourcePlaces places(bool packaged) const { return {packaged, app(), app(), wd()}; }

private Q_SLOTS:
    void init()
    {
        QDir(tmp.path()).removeRecursively();
        QDir().mkpath(app());
        QDir().mkpath(wd());
    }

    void resource_path_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("beside the program wins over one folder up")
            << QStringList{"app/bin/x.txt", "app/x.txt"} << "x.txt" << "app/bin/x.txt";
        QTest::newRow("one folder up") << QStringList{"app/x.txt"} << "x.txt" << "app/x.txt";
        QTest::newRow("nowhere: the working directory form") << QStringList{} << "x.txt" << "wd/x.txt";
        QTest::newRow("a folder name like a file name") << QStringList{"app/d/f"} << "d" << "app/d";
    }
    void resource_path()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        for (const QString &p : present)
            touch(tmp.path() + QLatin1Char('/') + p);
        QCOMPARE(get_resource_path(name, places(true)), tmp.path() + QLatin1Char('/') + expected);
        const QString absolute = tmp.path() + QStringLiteral("/abs.txt");
        QCOMPARE(get_resource_path(absolute, places(true)), absolute);
    }

    void licence_folder_search_data()
    {
        QTest::addColumn<bool>("packaged");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("expected");  // relative to the temp folder; "-" for none
        QTest::newRow("dev: second form only") << false << QStringList{"wd/license/a"} << "wd/license";
        QTest::newRow("dev: neither form: default") << false << QStringList{} << "wd/licenses";
        QTest::newRow("dev: never the program folder") << false << QStringList{"app/bin/licenses/a"} << "wd/licenses";
        QTest::newRow("packaged: support folder first")
            << true << QStringList{"app/bin/resources/licenses/a", "app/bin/licenses/a"} << "app/bin/resources/licenses";
        QTest::newRow("packaged: marker file gives the program folder")
            << true << QStringList{"app/bin/THIRD_PARTY_LICENSES.txt"} << "app/bin";
        QTest::newRow("packaged: a plain file satisfies a folder step") << true << QStringList{"app/bin/licenses"}
                                                                         << "app/bin/licenses";
    }
    void licence_folder_search()
    {
        QFETCH(bool, packaged);
        QFETCH(QStringList, present);
        QFETCH(QString, expected);
        for (const QString &p : present)
            touch(tmp.path() + QLatin1Char('/') + p);
        QCOMPARE(get_licenses_directory(places(packaged)), std::optional<QString>(tmp.path() + QLatin1Char('/') + expected));
    }

    void licence_file_search_data()
    {
        QTest::addColumn<bool>("packaged");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("expected");  // "-" for none
        QTest::newRow("dev: working directory") << false << QStringList{"wd/LICENSE"} << "wd/LICENSE";
        QTest::newRow("dev: name order before place order")
            << false << QStringList{"wd/licenses/THIRD_PARTY_LICENSES.txt", "wd/LICENSE"} << "wd/licenses/THIRD_PARTY_LICENSES.txt";
        QTest::newRow("dev: nothing beside the program") << false << QStringList{"app/bin/LICENSE"} << "-";
        QTest::newRow("packaged: program folder before the working directory")
            << true << QStringList{"wd/LICENSE", "app/bin/licenses/ThirdPartyLicenses.txt"}
            << "app/bin/licenses/ThirdPartyLicenses.txt";
        // The resource look-up of a name falls back to the working directory,
        // so there a name is found before the next name beside the program.
        QTest::newRow("packaged: resource fallback of the first name")
            << true << QStringList{"wd/THIRD_PARTY_LICENSES.txt", "app/bin/licenses/ThirdPartyLicenses.txt"}
            << "wd/THIRD_PARTY_LICENSES.txt";
        QTest::newRow("packaged: beside the program before its licence folder")
            << true << QStringList{"app/bin/THIRD_PARTY_LICENSES.txt", "app/bin/licenses/THIRD_PARTY_LICENSES.txt"}
            << "app/bin/THIRD_PARTY_LICENSES.txt";
        QTest::newRow("none anywhere") << true << QStringList{} << "-";
    }
    void licence_file_search()
    {
        QFETCH(bool, packaged);
        QFETCH(QStringList, present);
        QFETCH(QString, expected);
        for (const QString &p : present)
            touch(tmp.path() + QLatin1Char('/') + p);
        const auto found = get_thirdparty_licenses_file(places(packaged));
        if (expected == QLatin1String("-"))
            QVERIFY(!found);
        else
            QCOMPARE(found, std::optional<QString>(tmp.path() + QLatin1Char('/') + expected));
    }

    void unreadable_working_directory()
    {
        ResourcePlaces dev = places(false);
        dev.working_dir.clear();
        QVERIFY(!get_licenses_directory(dev));
        QVERIFY(!get_thirdparty_licenses_file(dev));
        // A packaged run still finds what lies beside the program.
        touch(app() + QStringLiteral("/licenses/THIRD_PARTY_LICENSES.txt"));
        ResourcePlaces packaged = places(true);
        packaged.working_dir.clear();
        QCOMPARE(get_licenses_directory(packaged), std::optional<QString>(app() + QStringLiteral("/licenses")));
        // The candidates formed before the failure are still tried.
        QCOMPARE(get_thirdparty_licenses_file(packaged),
                 std::optional<QString>(app() + QStringLiteral("/licenses/THIRD_PARTY_LICENSES.txt")));
        QVERIFY(!AboutDialog::_get_disclaimer_file(packaged));
    }

    void disclaimer_search()
    {
        touch(app() + QStringLiteral("/disclaimer.txt"));
        QVERIFY(!AboutDialog::_get_disclaimer_file(places(false)));  // beside the program is not looked at
        QCOMPARE(AboutDialog::_get_disclaimer_file(places(true)), std::optional<QString>(app() + QStringLiteral("/disclaimer.txt")));
        touch(app() + QStringLiteral("/resources/licenses/disclaimer.txt"));
        QCOMPARE(AboutDialog::_get_disclaimer_file(places(true)),
                 std::optional<QString>(app() + QStringLiteral("/resources/licenses/disclaimer.txt")));
        touch(app() + QStringLiteral("/DISCLAIMER.txt"));
        QCOMPARE(AboutDialog::_get_disclaimer_file(places(true)), std::optional<QString>(app() + QStringLiteral("/DISCLAIMER.txt")));
        touch(wd() + QStringLiteral("/DISCLAIMER.txt"));
        QCOMPARE(AboutDialog::_get_disclaimer_file(places(false)), std::optional<QString>(wd() + QStringLiteral("/DISCLAIMER.txt")));
    }

    void dialog_links_and_viewers()
    {
        touch(wd() + QStringLiteral("/THIRD_PARTY_LICENSES.txt"), "licence words");
        touch(wd() + QStringLiteral("/DISCLAIMER.txt"), "disclaimer words");
        const QString old = QDir::currentPath();
        QDir::setCurrent(wd());
        AboutDialog dlg;
        QDir::setCurrent(old);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("About Orlune"));
        QCOMPARE(dlg.size(), QSize(400, 540));
        const QString html = dlg.body()->toHtml();
        QVERIFY(html.contains(QStringLiteral("orlune://licenses")));
        QVERIFY(html.contains(QStringLiteral("orlune://disclaimer")));
        QVERIFY(dlg.body()->toPlainText().contains(AboutDialog::default_download_url()));

        QStringList seen;
        connect(&dlg, &AboutDialog::text_viewer_opened, this, [&](QDialog *v) {
            seen << v->windowTitle() + QLatin1Char('|') + v->findChild<QTextBrowser *>(QStringLiteral("viewer"))->toPlainText();
            QTimer::singleShot(0, v, &QDialog::accept);
        });
        for (const QString &link : {QStringLiteral("orlune://licenses"), QStringLiteral("orlune:licenses"),
                                    QStringLiteral("orlune:///licenses/"), QStringLiteral("orlune://disclaimer")})
            dlg._on_about_link(QUrl(link));
        QCOMPARE(seen, (QStringList{about::licence_viewer_title() + QStringLiteral("|licence words"),
                                    about::licence_viewer_title() + QStringLiteral("|licence words"),
                                    about::licence_viewer_title() + QStringLiteral("|licence words"),
                                    about::disclaimer_viewer_title() + QStringLiteral("|disclaimer words")}));

        // Any other key or scheme goes to the desktop, and the dialog stays.
        UrlSink sink;
        QDesktopServices::setUrlHandler(QStringLiteral("orlune"), &sink, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &sink, "open");
        dlg._on_about_link(QUrl(QStringLiteral("orlune:Licenses")));  // keys match exactly
        dlg._on_about_link(QUrl(QStringLiteral("https://example.org/")));
        QDesktopServices::unsetUrlHandler(QStringLiteral("orlune"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(sink.urls.size(), 2);
        QCOMPARE(seen.size(), 4);
    }

    void dialog_without_files()
    {
        const QString old = QDir::currentPath();
        QDir::setCurrent(wd());
        AboutDialog dlg(nullptr, QStringLiteral("Orlune"), QStringLiteral("9.9"));
        QDir::setCurrent(old);
        QVERIFY(!dlg.license_file() && !dlg.disclaimer_file());
        QVERIFY(!dlg.body()->toHtml().contains(QStringLiteral("orlune://")));
        QVERIFY(dlg.body()->toPlainText().contains(QStringLiteral("9.9")));
    }

    void viewer_contents_data()
    {
        QTest::addColumn<QByteArray>("content");  // "<dir>": a folder, "<gone>": removed
        QTest::addColumn<QString>("shown");       // the text starts with this
        QTest::addColumn<bool>("folder_button");
        QTest::newRow("utf-8") << QByteArray("gr\xc3\xbc\xc3\x9f" "e") << QString::fromUtf8("grüße") << true;
        QTest::newRow("not utf-8: tolerant second try") << QByteArray("ab\xff" "cd") << QString::fromUtf8("ab\xef\xbf\xbd" "cd") << true;
        QTest::newRow("a folder: error text") << QByteArray("<dir>") << QStringLiteral("Cannot read the file") << true;
        QTest::newRow("deleted: not found") << QByteArray("<gone>") << QStringLiteral("File not found.") << false;
    }
    void viewer_contents()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, shown);
        QFETCH(bool, folder_button);
        const QString path = wd() + QStringLiteral("/shown.txt");
        if (content == "<dir>")
            QDir().mkpath(path);
        else if (content != "<gone>")
            touch(path, content);
        AboutDialog dlg;
        QDialog *v = dlg.build_text_file_dialog(QStringLiteral("T"), path);
        QVERIFY(v->findChild<QTextBrowser *>(QStringLiteral("viewer"))->toPlainText().startsWith(shown));
        QCOMPARE(v->findChild<QPushButton *>(QStringLiteral("open_folder_btn")) != nullptr, folder_button);
        QVERIFY(v->findChild<QPushButton *>(QStringLiteral("close_btn")));
        QCOMPARE(v->size(), QSize(820, 620));
        delete v;
    }

    void viewer_cuts_a_huge_file()
    {
        const QString path = wd() + QStringLiteral("/big.txt");
        touch(path, QByteArray(AboutDialog::VIEWER_MAX_BYTES + 10, 'a'));
        AboutDialog dlg;
        std::unique_ptr<QDialog> v(dlg.build_text_file_dialog(QStringLiteral("T"), path));
        const QString text = v->findChild<QTextBrowser *>(QStringLiteral("viewer"))->toPlainText();
        QVERIFY(text.size() < AboutDialog::VIEWER_MAX_BYTES + 200);
        QVERIFY(text.contains(QStringLiteral("Only the first")));
    }

    void open_folder()
    {
        QVERIFY(!open_folder_in_explorer(wd() + QStringLiteral("/missing")));
        UrlSink sink;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &sink, "open");
        const QString odd = wd() + QStringLiteral("/a b;$(x)");
        QDir().mkpath(odd);
        const bool ok = open_folder_in_explorer(odd);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QVERIFY(ok);
        QCOMPARE(sink.urls, QList<QUrl>{QUrl::fromLocalFile(odd)});
    }
};

QTEST_MAIN(TestAboutDialog)
#include "test_about_dialog.moc"
