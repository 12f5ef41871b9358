/*
 * Checks how loose_int and loose_flag turn loosely typed input into an integer or a flag. QtTest
 * runs a table test once for each row of its _data function; the test parses the json column with
 * ordered_json and hands the result to the reader. loose_int returns an optional, so its rows keep
 * "no value" apart from a real zero, while loose_flag gives a plain bool for whatever it gets.
 * loose_int is also checked on QVariant input, without a table.
 */
#include "core/coerce.h"

#include <QtTest>

#include <limits>

using namespace orlune;

class TestCoerce : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loose_int_table_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("has_value");
        QTest::addColumn<qint64>("value");
        QTest::newRow("integer") << "300" << true << qint64(300);
        QTest::newRow("negative") << "-7" << true << qint64(-7);
        QTest::newRow("float cut") << "300.9" << true << qint64(300);
        // The fraction is dropped toward zero. Rounding down would give -1 here, yet would still
        // pass the 300.9 row.
        QTest::newRow("negative float toward zero") << "-0.5" << true << qint64(0);
        QTest::newRow("true") << "true" << true << qint64(1);
        QTest::newRow("false") << "false" << true << qint64(0);
        QTest::newRow("text with blanks") << "\" 300 \"" << true << qint64(300);
        QTest::newRow("signed text") << "\"+12\"" << true << qint64(12);
        // Text must be a whole number: the JSON number 300.9 is cut to 300, but the text "300.0"
        // gives no value at all.
        QTest::newRow("text with point") << "\"300.0\"" << false << qint64(0);
        QTest::newRow("letters") << "\"abc\"" << false << qint64(0);
        QTest::newRow("sign only") << "\"-\"" << false << qint64(0);
        QTest::newRow("empty text") << "\"\"" << false << qint64(0);
        QTest::newRow("null") << "null" << false << qint64(0);
        QTest::newRow("list") << "[1]" << false << qint64(0);
        QTest::newRow("object") << "{}" << false << qint64(0);
        // The literal is too big for 64 bits, so the parser delivers it as a floating-point
        // number, and the clamp has to come before the conversion to an integer.
        QTest::newRow("huge integer saturates")
            << "123456789012345678901234567890" << true << std::numeric_limits<qint64>::max();
        QTest::newRow("huge text saturates")
            << "\"-99999999999999999999999\"" << true << std::numeric_limits<qint64>::min();
        QTest::newRow("huge float saturates") << "1e300" << true << std::numeric_limits<qint64>::max();
    }
    void loose_int_table()
    {
        QFETCH(QString, json);
        QFETCH(bool, has_value);
        QFETCH(qint64, value);
        const auto v = loose_int(ordered_json::parse(json.toStdString()));
        QCOMPARE(v.has_value(), has_value);
        // The optional may be read only when it holds a value; the 0 in the rows without one is
        // filler.
        if (has_value)
            QCOMPARE(static_cast<qint64>(*v), value);
    }

    void loose_int_variant()
    {
        // The fallback -99 differs from both expected results, so a missing value cannot pass as a
        // right one.
        QCOMPARE(loose_int(QVariant(QStringLiteral("1"))).value_or(-99), 1);
        QCOMPARE(loose_int(QVariant(2.7)).value_or(-99), 2);
        QVERIFY(!loose_int(QVariant()).has_value());
        QVERIFY(!loose_int(QVariant(QStringLiteral("x1"))).has_value());
    }

    void loose_flag_table_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("expected");
        QTest::newRow("text one with blanks") << "\" 1 \"" << true;
        QTest::newRow("text TRUE") << "\"TRUE\"" << true;
        QTest::newRow("text yes") << "\"yes\"" << true;
        QTest::newRow("text on") << "\" On\"" << true;
        QTest::newRow("text zero") << "\"0\"" << false;
        QTest::newRow("empty text") << "\"\"" << false;
        // Non-empty text is not enough for true, unlike a list, where [0] counts as true because
        // it has an element.
        QTest::newRow("other text") << "\"enabled\"" << false;
        QTest::newRow("number 2") << "2" << true;
        QTest::newRow("number 0") << "0" << false;
        QTest::newRow("float 0.0") << "0.0" << false;
        QTest::newRow("null") << "null" << false;
        QTest::newRow("empty list") << "[]" << false;
        QTest::newRow("list") << "[0]" << true;
        QTest::newRow("empty object") << "{}" << false;
        QTest::newRow("true") << "true" << true;
        QTest::newRow("false") << "false" << false;
    }
    void loose_flag_table()
    {
        QFETCH(QString, json);
        QFETCH(bool, expected);
        QCOMPARE(loose_flag(ordered_json::parse(json.toStdString())), expected);
    }
};

QTEST_GUILESS_MAIN(TestCoerce)
#include "test_coerce.moc"
