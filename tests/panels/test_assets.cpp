// Logo and icon assets.

#include "app/orlune_assets.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryFile>
#include <QTest>

using namespace orlune;

// Checks the asset helpers through Qt Test, which runs the private slots one by one and feeds the
// base64 test from the rows of its matching _data slot. The slots share no state, so each can run
// alone.
class TestAssets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void base64_forms_decode_alike_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::newRow("plain") << QStringLiteral("aGVsbG8h") << true;
        QTest::newRow("broken over lines") << QStringLiteral("aGVs\n  bG8h\r\n") << true;
        // The header up to the comma must be dropped first, since "base64" itself consists of
        // valid base64 letters.
        QTest::newRow("data url") << QStringLiteral("data:image/png;base64,aGVs\nbG8h") << true;
        QTest::newRow("junk characters skipped") << QStringLiteral("aG*Vs!bG8h") << true;
        QTest::newRow("header without comma") << QStringLiteral("data:aGVsbG8h") << false;
        // Seven characters leave a last group of three without padding, which must be reported as
        // failure.
        QTest::newRow("incomplete group") << QStringLiteral("aGVsbG8") << false;
    }
    void base64_forms_decode_alike()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        bool decoded = false;
        const QByteArray bytes = decode_base64_image(text, &decoded);
        QCOMPARE(decoded, ok);
        // Rows expected to fail check the flag alone, leaving the returned bytes unspecified.
        if (ok)
            QCOMPARE(bytes, QByteArray("hello!"));
    }

    void logo_is_made_and_scaled()
    {
        const QPixmap logo = create_logo_pixmap();
        QCOMPARE(logo.size(), QSize(400, 100));
        // Without a parent the label belongs to the caller, hence the unique_ptr.
        std::unique_ptr<QLabel> label(create_logo_widget());
        QCOMPARE(label->pixmap().size(), QSize(180, 45));
        QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
        std::unique_ptr<QLabel> small(create_logo_widget(nullptr, 160, 38));
        // The 4:1 shape is kept: width 160 would need height 40, so height 38 limits it and gives
        // 38 * 4 = 152.
        QCOMPARE(small->pixmap().size(), QSize(152, 38));
        std::unique_ptr<QLabel> big(create_logo_widget(nullptr, 800, 800));
        QCOMPARE(big->pixmap().size(), QSize(800, 200));  // enlarged up to a limit
    }

    void resource_paths()
    {
        // A name found nowhere comes back unchanged.
        QCOMPARE(get_resource_path(QStringLiteral("no/such/file.png")), QStringLiteral("no/such/file.png"));
        QTemporaryFile here(QCoreApplication::applicationDirPath() + QStringLiteral("/asset_XXXXXX.txt"));
        // The unique name replacing XXXXXX exists only after open(), so fileName() must be read
        // later.
        QVERIFY(here.open());
        const QString name = QFileInfo(here.fileName()).fileName();
        QCOMPARE(get_resource_path(name), QDir(QCoreApplication::applicationDirPath()).filePath(name));
        // A missing icon file gives a null icon, never an error.
        if (!QFileInfo::exists(get_resource_path(QStringLiteral("orlune.png"))) &&
            !QFileInfo::exists(QStringLiteral(":/orlune.png")))
            QVERIFY(create_app_icon().isNull());
    }
};

QTEST_MAIN(TestAssets)
#include "test_assets.moc"
