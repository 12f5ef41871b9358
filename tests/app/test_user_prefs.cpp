/*
 * Checks how the preferences record is loaded, repaired, migrated from the legacy file, read back
 * and saved, using real files in a temporary home. Most tests write raw bytes to the current or
 * the legacy path, call load_user_prefs(), then compare both the record and the files left on
 * disk. The two paths are set once in initTestCase() and shared by the tests, and init() clears
 * both files so that no case sees another's data. Table-driven tests take their rows from the
 * function of the same name ending in _data.
 */
#include "window_fixture.h"

#include "base/pref_keys.h"
#include "base/user_prefs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

using namespace orlune;

namespace {

// A failed open marks the test as failed but returns only from this helper; the caller's next
// statement still runs.
void write_file(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// `levels` containers (lists, or objects under one key) around `inner`.
QByteArray nested(int levels, bool objects, const QByteArray &inner = "1")
{
    QByteArray out;
    // Eight bytes a level are enough: an object level takes five to open and one to close, a list
    // level two in all.
    out.reserve(levels * 8 + inner.size());
    // For example, two object levels around the default inner value give {"k":{"k":1}}.
    for (int i = 0; i < levels; ++i)
        out += objects ? QByteArray("{\"k\":") : QByteArray("[");
    out += inner;
    for (int i = 0; i < levels; ++i)
        out += objects ? '}' : ']';
    return out;
}

// A file that cannot be opened reads as an empty array, just like an empty file, so tests for a
// missing file ask QFileInfo::exists() instead.
QByteArray read_file(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

} // namespace

class TestUserPrefs : public QObject {
    Q_OBJECT
    orlune::test::TestHome _home;
    QString _prefs;
    QString _legacy;

private Q_SLOTS:
    void initTestCase()
    {
        // The home must be active before the paths are asked for, since they are derived from it.
        QVERIFY(_home.activate());
        _prefs = get_config_file();
        _legacy = get_legacy_config_file();
        // init() deletes both paths, so this makes sure they lie in the temporary home first. When
        // a check here fails, Qt Test runs none of the tests.
        QVERIFY(_prefs.startsWith(_home.path()));
        QVERIFY(QFileInfo(_prefs).dir().exists());
        QCOMPARE(QFileInfo(_legacy).dir(), QFileInfo(_prefs).dir());
    }
    void init()
    {
        // Runs before each test function and each data row. Removing a file that is not there
        // merely returns false, which is fine here.
        QFile::remove(_prefs);
        QFile::remove(_legacy);
    }

    void no_file_gives_empty_record()
    {
        const UserPrefs p = load_user_prefs();
        QVERIFY(p.is_object());
        QVERIFY(p.empty());
        QVERIFY(!QFileInfo::exists(_prefs));
    }

    void unreadable_files_give_empty_record_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not json") << QByteArray("x");
        QTest::newRow("empty file") << QByteArray();
        // The byte 0xff never occurs in valid UTF-8; apart from it the text is a well-formed
        // object.
        QTest::newRow("invalid utf8 in text") << QByteArray("{\"host\": \"\xff\"}");
        // This row and the next two are valid JSON, but a record has to be an object.
        QTest::newRow("list at top") << QByteArray("[1, 2]");
        QTest::newRow("number at top") << QByteArray("42");
        QTest::newRow("null at top") << QByteArray("null");
    }
    void unreadable_files_give_empty_record()
    {
        QFETCH(QByteArray, content);
        write_file(_prefs, content);
        const UserPrefs p = load_user_prefs();
        QVERIFY(p.is_object());
        QVERIFY(p.empty());
        QCOMPARE(read_file(_prefs), content);  // left untouched
    }

    // Depth counts every container, the record's own object included.
    void nesting_bound_data()
    {
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("readable");
        const QByteArray poll = prefkey::poll_ms().toUtf8();
        auto under = [](const QByteArray &key, const QByteArray &value) { return "{\"" + key + "\": " + value + "}"; };
        QTest::newRow("10000 lists under a known key") << false << under(poll, nested(10000, false)) << false;
        QTest::newRow("10000 objects under a foreign key") << false << under("extra", nested(10000, true)) << false;
        QTest::newRow("10000 lists, legacy file") << true << under("extra", nested(10000, false)) << false;
        QTest::newRow("3000 objects, legacy file") << true << under("extra", nested(3000, true)) << false;
        QTest::newRow("unclosed 10000 lists") << false << "{\"extra\": " + QByteArray(10000, '[') << false;
        // under() adds the record's own object, so 64 nested lists make 65 levels, one too many;
        // the next row's 63 make exactly 64 and load.
        QTest::newRow("65 levels") << false << under("extra", nested(64, false)) << false;
        QTest::newRow("64 levels") << false << under("extra", nested(63, false)) << true;
        QTest::newRow("64 levels, legacy file") << true << under("extra", nested(63, true)) << true;
    }
    void nesting_bound()
    {
        QFETCH(bool, legacy);
        QFETCH(QByteArray, content);
        QFETCH(bool, readable);
        write_file(legacy ? _legacy : _prefs, content);
        const UserPrefs p = load_user_prefs();
        QVERIFY(p.is_object());
        // A readable file gives a non-empty record, while a refused one gives an empty record
        // without even the defaults.
        QCOMPARE(!p.empty(), readable);
        if (readable) {
            // The readable rows store only "extra", so the 250 is the default filled in on
            // loading.
            QCOMPARE(p.at(prefkey::poll_ms().toStdString()).get<int>(), 250);
            QVERIFY(p.contains("extra"));
        }
        // A refused file is left as it was and never migrated.
        QCOMPARE(read_file(legacy ? _legacy : _prefs), content);
        // The current file was absent before the load, so it exists afterwards only if the legacy
        // file was migrated.
        if (legacy)
            QCOMPARE(QFileInfo::exists(_prefs), readable);
    }

    void non_object_legacy_file_is_not_migrated()
    {
        write_file(_legacy, "[\"old\"]");
        QVERIFY(load_user_prefs().empty());
        QVERIFY(!QFileInfo::exists(_prefs));
    }

    void repair_table_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");  // JSON text of the stored value
        QTest::addColumn<QString>("expected");
        const QString poll = prefkey::poll_ms(), timeout = prefkey::timeout_ms(), gap = prefkey::min_gap_ms(),
                      keep = prefkey::keep_panel_connected();
        QTest::newRow("poll text with blanks") << poll << "\" 300 \"" << "300";
        QTest::newRow("poll float cut") << poll << "300.9" << "300";
        // The fraction is cut towards zero before the bounds are applied: -0.5 becomes 0 and is
        // accepted, whereas -1 below is out of range and gives the default.
        QTest::newRow("poll -0.5 is 0") << poll << "-0.5" << "0";
        QTest::newRow("poll true is 1") << poll << "true" << "1";
        // Text has to spell a whole number. A stored number 300.9 is cut to 300, but the text
        // "300.0" falls back to 250.
        QTest::newRow("poll text with point") << poll << "\"300.0\"" << "250";
        QTest::newRow("poll letters") << poll << "\"abc\"" << "250";
        QTest::newRow("poll null") << poll << "null" << "250";
        QTest::newRow("poll upper bound") << poll << "120000" << "120000";
        // A value out of bounds is replaced by the default, not moved to the nearest bound: 120001
        // gives 250, not 120000.
        QTest::newRow("poll above") << poll << "120001" << "250";
        QTest::newRow("poll below") << poll << "-1" << "250";
        QTest::newRow("poll huge integer") << poll << "99999999999999999999999" << "250";
        // A flag counts as 0 or 1 for a number key; 0 lies below the lower bound of 50, so the
        // default 2000 is used.
        QTest::newRow("timeout false is 0, out of range") << timeout << "false" << "2000";
        QTest::newRow("timeout 50") << timeout << "50" << "50";
        QTest::newRow("timeout 30000") << timeout << "30000" << "30000";
        QTest::newRow("timeout 49") << timeout << "49" << "2000";
        QTest::newRow("timeout 30001") << timeout << "30001" << "2000";
        QTest::newRow("gap 0") << gap << "0" << "0";
        QTest::newRow("gap 10000") << gap << "10000" << "10000";
        QTest::newRow("gap 10001") << gap << "10001" << "20";
        QTest::newRow("keep text 1") << keep << "\" 1 \"" << "true";
        QTest::newRow("keep text 0") << keep << "\"0\"" << "false";
        QTest::newRow("keep empty text") << keep << "\"\"" << "false";
        QTest::newRow("keep 2") << keep << "2" << "true";
        QTest::newRow("keep 0") << keep << "0" << "false";
        QTest::newRow("keep null") << keep << "null" << "false";
        QTest::newRow("keep empty list") << keep << "[]" << "false";
    }
    void repair_table()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        // The stored column goes in as raw JSON, so its own quotes decide whether the value is
        // text or a number. Both arguments are substituted in one call, so neither is scanned for
        // place markers.
        write_file(_prefs, QStringLiteral("{\"%1\": %2}").arg(key, stored).toUtf8());
        const UserPrefs p = load_user_prefs();
        // Comparing the JSON text checks the type as well as the value: 300, 300.0 and "300" all
        // differ here.
        QCOMPARE(QString::fromStdString(p.at(key.toStdString()).dump()), expected);
    }

    // What the window reads back from the record: a number held to the
    // caller's bounds or the caller's fallback, a flag false unless set.
    void reading_back_a_stored_value_data()
    {
        QTest::addColumn<QString>("stored");  // JSON text of the value; empty: no such key
        QTest::addColumn<int>("number");      // fallback 7, bounds 0..100
        QTest::addColumn<bool>("flag");
        QTest::newRow("absent") << "" << 7 << false;
        QTest::newRow("integer") << "42" << 42 << true;
        QTest::newRow("text with blanks") << "\" 42 \"" << 42 << false;  // a text flag is 1, true, yes or on
        QTest::newRow("float cut") << "42.9" << 42 << true;
        // Unlike the repair on loading, reading back holds a number to the bounds: -3 gives 0 and
        // 1000 gives 100, not the fallback 7. The flag is still true, since it looks at the stored
        // number and any of these is non-zero.
        QTest::newRow("below: lower bound") << "-3" << 0 << true;
        QTest::newRow("above: upper bound") << "1000" << 100 << true;
        QTest::newRow("beyond 64 bits: upper bound") << "99999999999999999999999" << 100 << true;
        QTest::newRow("letters") << "\"abc\"" << 7 << false;
        QTest::newRow("text yes") << "\"yes\"" << 7 << true;
        QTest::newRow("text 0") << "\"0\"" << 0 << false;
        QTest::newRow("null") << "null" << 7 << false;
        QTest::newRow("true") << "true" << 1 << true;
        // A list has no number to give, so the fallback is used, but as a flag it counts as set
        // because it is not empty.
        QTest::newRow("list") << "[1]" << 7 << true;
    }
    void reading_back_a_stored_value()
    {
        QFETCH(QString, stored);
        QFETCH(int, number);
        QFETCH(bool, flag);
        const QString key = QStringLiteral("value");
        UserPrefs p = UserPrefs::parse(R"({"other": 5})");
        // An empty column leaves the key out altogether, which differs from storing the JSON text
        // for an empty string.
        if (!stored.isEmpty())
            p[key.toStdString()] = UserPrefs::parse(stored.toStdString());
        QCOMPARE(stored_int_or(p, key, 7, 0, 100), number);
        QCOMPARE(stored_flag(p, key), flag);
        // A record that is no object holds nothing.
        QCOMPARE(stored_int_or(UserPrefs::array({p}), key, 7, 0, 100), 7);
        QVERIFY(!stored_flag(UserPrefs::array({p}), key));
    }

    void absent_values_are_appended_in_order()
    {
        write_file(_prefs, "{\"host\": \"10.0.0.5\", \"min_gap_ms\": 5, \"extra\": [1, 2]}");
        const UserPrefs p = load_user_prefs();
        // Keys from the file keep their places and only the missing ones are appended, so
        // min_gap_ms stays second with its 5 while the other three defaults follow "extra".
        QCOMPARE(QString::fromStdString(p.dump()),
                 QStringLiteral("{\"host\":\"10.0.0.5\",\"min_gap_ms\":5,\"extra\":[1,2],"
                                "\"poll_ms\":250,\"timeout_ms\":2000,\"keep_panel_connected\":false}"));
        // Loading alone never writes the current file.
        QCOMPARE(read_file(_prefs), QByteArray("{\"host\": \"10.0.0.5\", \"min_gap_ms\": 5, \"extra\": [1, 2]}"));
    }

    void legacy_file_is_migrated_once()
    {
        // poll_ms is stored as text here, so the migration also has to repair it: it becomes the
        // number 500 in the same place, and the unknown key is carried over.
        const QByteArray old = "{\"mode\": \"modbus_tcp\", \"poll_ms\": \"500\", \"foreign\": \"kept\"}";
        write_file(_legacy, old);
        const UserPrefs p = load_user_prefs();
        QCOMPARE(QString::fromStdString(p.dump()),
                 QStringLiteral("{\"mode\":\"modbus_tcp\",\"poll_ms\":500,\"foreign\":\"kept\","
                                "\"timeout_ms\":2000,\"min_gap_ms\":20,\"keep_panel_connected\":false}"));
        // The new file holds the repaired record in its written form, not a copy of the legacy
        // bytes; the legacy file itself stays as it was.
        QCOMPARE(read_file(_prefs), serialize_user_prefs(p));
        QCOMPARE(read_file(_legacy), old);
    }

    void current_file_wins_over_legacy()
    {
        write_file(_legacy, "{\"host\": \"old\"}");
        write_file(_prefs, "{\"host\": \"new\"}");
        const UserPrefs p = load_user_prefs();
        QCOMPARE(p.at("host").get<std::string>(), std::string("new"));
    }

    void written_form()
    {
        save_user_prefs(UserPrefs::object());
        QCOMPARE(read_file(_prefs), QByteArray("{}"));

        UserPrefs p = UserPrefs::object();
        // Added before "alpha" on purpose: the written file must follow insertion order, not the
        // alphabet.
        p["zeta"] = 1;
        p["alpha"] = "Gr\xc3\xbc\xc3\x9f \xf0\x9f\x94\x8c";
        p["flag"] = true;
        p["nested"] = {{"b", 2}};
        save_user_prefs(p);
        QCOMPARE(read_file(_prefs), QByteArray("{\n"
                                               "  \"zeta\": 1,\n"
                                               "  \"alpha\": \"Gr\\u00fc\\u00df \\ud83d\\udd0c\",\n"
                                               "  \"flag\": true,\n"
                                               "  \"nested\": {\n"
                                               "    \"b\": 2\n"
                                               "  }\n"
                                               "}"));
        // Saved through a temporary file: nothing else is left beside it.
        const QStringList files = QFileInfo(_prefs).dir().entryList(QDir::Files);
        QVERIFY2(!files.join(',').contains(QStringLiteral(".tmp")) && files.size() <= 2, qPrintable(files.join(',')));
    }

    void failed_save_reports_and_keeps_going()
    {
        // The preferences path is a directory: the save cannot replace it and
        // must neither throw nor damage anything.
        QVERIFY(QDir().mkpath(_prefs));
        save_user_prefs(UserPrefs::object());
        QVERIFY(QFileInfo(_prefs).isDir());
        // The QFile::remove() in init() does not delete a directory, so the test clears it itself.
        // rmdir() succeeds only on an empty directory, which also shows that the failed save left
        // nothing inside.
        QVERIFY(QDir().rmdir(_prefs));
    }
};

QTEST_GUILESS_MAIN(TestUserPrefs)
#include "test_user_prefs.moc"
