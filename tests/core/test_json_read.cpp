// The one JSON reader: a document nested too deeply or too large is refused
// with a reason a person can read, before it can exhaust the stack; what is
// within the bounds reads as the parser reads it.

#include "core/json_read.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace orlune;

namespace {

QByteArray nested(int levels, bool objects)
{
    QByteArray open, close;
    for (int i = 0; i < levels; ++i) {
        open += objects ? "{\"k\": " : "[";
        close += objects ? "}" : "]";
    }
    return open + "1" + close;
}

// An object whose keys repeat, long enough that the reader indexes its keys:
// the later value replaces the earlier one in the earlier one's place.
QByteArray repeated_keys()
{
    QByteArray s = "{";
    for (int i = 0; i < 40; ++i)
        s += "\"k" + QByteArray::number(i) + "\": " + QByteArray::number(i) + ", ";
    return s + R"("k0": "again", "k3": {"k3": [1]}, "k39": null, "k40": 40, "k0": 0.5})";
}

} // namespace

class TestJsonRead : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_bounds_data();
    void parse_bounds();
    void file_bounds();
    void damaged_copy_names_data();
    void damaged_copy_names();
};

void TestJsonRead::parse_bounds_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<qint64>("max_bytes");
    QTest::addColumn<QString>("refusal");  // empty: parses
    QTest::newRow("flat object") << QByteArray(R"({"a": [1, 2.5, "x"]})") << qint64(0) << QString();
    QTest::newRow("64 levels of lists") << nested(64, false) << qint64(0) << QString();
    QTest::newRow("64 levels twice, side by side") << "[" + nested(63, false) + ", " + nested(63, true) + "]" << qint64(0)
                                                   << QString();
    QTest::newRow("65 levels of lists") << nested(65, false) << qint64(0) << QStringLiteral("nested deeper than 64 levels");
    QTest::newRow("65 levels of objects") << nested(65, true) << qint64(0) << QStringLiteral("nested deeper than 64 levels");
    QTest::newRow("100000 levels (150 KB)") << nested(100000, false) << qint64(0) << QStringLiteral("nested deeper than 64 levels");
    QTest::newRow("100000 open lists, never closed") << QByteArray(100000, '[') << qint64(0) << QStringLiteral("nested deeper");
    // Only containers count toward the depth, never brackets inside texts.
    QTest::newRow("brackets inside texts") << "[" + QByteArray(R"("[[[[[[[[[[{{{{{{{{{{", )").repeated(10) + "1]"
                                           << qint64(0) << QString();
    QTest::newRow("escaped quotes before brackets") << QByteArray(R"(["\"[[[[", "\\", [[{"\"": "]]]]{{"}]]])")
                                                    << qint64(0) << QString();
    QTest::newRow("repeated keys") << repeated_keys() << qint64(0) << QString();
    QTest::newRow("many small records") << "[" + QByteArray("{\"a\": {}, \"b\": [[]]},").repeated(2000) + "{}]"
                                        << qint64(0) << QString();
    QTest::newRow("a value after the document") << QByteArray(R"({"a": 1} [)") << qint64(0)
                                                 << QStringLiteral("expected end of input");
    QTest::newRow("broken text") << QByteArray("{\"a\": ") << qint64(0) << QStringLiteral("not valid JSON");
    QTest::newRow("number past a double") << QByteArray("[1, 1e400]") << qint64(0)
                                          << QStringLiteral("number overflow parsing '1e400'");
    QTest::newRow("random bytes") << QByteArray("\xff\xfe\x00\x01", 4) << qint64(0) << QStringLiteral("not valid JSON");
    QTest::newRow("at the size bound") << QByteArray(R"("0123456789")") << qint64(12) << QString();
    QTest::newRow("one byte past it") << QByteArray(R"("01234567890")") << qint64(12) << QStringLiteral("larger than 12 bytes");
}

void TestJsonRead::parse_bounds()
{
    QFETCH(QByteArray, data);
    QFETCH(qint64, max_bytes);
    QFETCH(QString, refusal);
    QString why = QStringLiteral("untouched");
    const auto doc = parse_json_bounded(data, &why, max_bytes);
    if (refusal.isEmpty()) {
        QVERIFY2(doc.has_value(), qPrintable(why));
        QCOMPARE(doc->dump(), nlohmann::ordered_json::parse(data.toStdString()).dump());
        QCOMPARE(why, QStringLiteral("untouched"));
    } else {
        QVERIFY(!doc);
        QVERIFY2(why.contains(refusal), qPrintable(why));
        // The parser's exception tag is not for people.
        QVERIFY(!why.contains(QStringLiteral("json.exception")));
    }
}

void TestJsonRead::file_bounds()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString why;
    QVERIFY(!read_json_file(dir.filePath(QStringLiteral("absent.json")), 1024, &why));
    QVERIFY(!why.isEmpty());

    const QString big = dir.filePath(QStringLiteral("big.json"));
    {
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[" + QByteArray(2 * 1024 * 1024, ' ') + "]");
    }
    QVERIFY(!read_json_file(big, 1024 * 1024, &why));
    QCOMPARE(why, QStringLiteral("it is larger than 1 MB"));
    const auto whole = read_json_file(big, 3 * 1024 * 1024, &why);
    QVERIFY(whole && whole->is_array());

    const QString deep = dir.filePath(QStringLiteral("deep.json"));
    {
        QFile f(deep);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(nested(200000, false));
    }
    QVERIFY(!read_json_file(deep, 4 * 1024 * 1024, &why));
    QVERIFY(why.contains(QStringLiteral("nested deeper than 64 levels")));
}

// A damaged file is kept beside itself under its own name, whatever that name
// holds: a "%1" in it is part of the name, never a place for the copy's number.
void TestJsonRead::damaged_copy_names_data()
{
    QTest::addColumn<QString>("folder");  // made under the temporary folder
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringLiteral("plain") << QStringLiteral("setup.json");
    QTest::newRow("name holding %1") << QStringLiteral("plain") << QStringLiteral("plant%1.json");
    QTest::newRow("name holding %2") << QStringLiteral("plain") << QStringLiteral("line %2 setup.json");
    QTest::newRow("name holding %2 before %1") << QStringLiteral("plain") << QStringLiteral("%2-%1.json");
    QTest::newRow("name holding %9 and a bare percent") << QStringLiteral("plain") << QStringLiteral("100% %9.json");
    QTest::newRow("folder holding %1 and %2") << QStringLiteral("site %1 %2") << QStringLiteral("setup.json");
}

void TestJsonRead::damaged_copy_names()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QTemporaryDir top;
    QVERIFY(top.isValid());
    QVERIFY(QDir(top.path()).mkdir(folder));
    const QDir dir(top.filePath(folder));
    const QString path = dir.filePath(name);
    auto write = [](const QString &file, const QByteArray &bytes) {
        QFile f(file);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    };
    auto bytes_of = [](const QString &file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    };

    QVERIFY(write(path, "{damaged"));
    QCOMPARE(keep_damaged_copy(path), path + QStringLiteral(".bad"));
    QCOMPARE(bytes_of(path + QStringLiteral(".bad")), QByteArray("{damaged"));

    // Damaged again, differently: the first copy stays, the next number follows.
    QVERIFY(write(path, "[also damaged"));
    QCOMPARE(keep_damaged_copy(path), path + QStringLiteral(".1.bad"));
    QCOMPARE(bytes_of(path + QStringLiteral(".1.bad")), QByteArray("[also damaged"));
    QCOMPARE(bytes_of(path + QStringLiteral(".bad")), QByteArray("{damaged"));
    // The same damage a second time uses its copy again.
    QCOMPARE(keep_damaged_copy(path), path + QStringLiteral(".1.bad"));
    QVERIFY(write(path, "[third"));
    QCOMPARE(keep_damaged_copy(path), path + QStringLiteral(".2.bad"));
    // Nothing was written under any other name.
    QCOMPARE(dir.entryList(QDir::Files).size(), 4);
    QCOMPARE(QDir(top.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{folder});
}

QTEST_GUILESS_MAIN(TestJsonRead)
#include "test_json_read.moc"
