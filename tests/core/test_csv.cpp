// The program's CSV dialect: minimal quoting with CR LF rows, a reader that
// takes back what the writer wrote (and what spreadsheets write), and the
// guard that keeps text cells from running as spreadsheet formulas.

#include "core/csv.h"

#include <QBuffer>
#include <QtTest>

using namespace orlune;

class TestCsv : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void field_quoting_data();
    void field_quoting();
    void row_ends_in_crlf();
    void parse_data();
    void parse();
    void round_trip();
    void formula_guard_data();
    void formula_guard();
    void writer_reports_a_failed_write();
};

void TestCsv::field_quoting_data()
{
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("field");
    QTest::newRow("plain") << "abc" << "abc";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("spaces kept, no quotes") << " a b " << " a b ";
    QTest::newRow("comma") << "a,b" << "\"a,b\"";
    // The inner quotes are doubled and the whole is then wrapped, so say "hi" becomes "say
    // ""hi""".
    QTest::newRow("quote doubled") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
    QTest::newRow("LF") << "a\nb" << "\"a\nb\"";
    // A lone CR needs quotes because the reader ends a row at it; without them this cell would
    // come back as two rows.
    QTest::newRow("CR") << "a\rb" << "\"a\rb\"";
    QTest::newRow("semicolon needs none") << "a;b" << "a;b";
    QTest::newRow("non-ASCII as is") << QString::fromUtf8("Temp \u00b0C \u00b5A") << QString::fromUtf8("Temp \u00b0C \u00b5A");
}

void TestCsv::field_quoting()
{
    QFETCH(QString, cell);
    QFETCH(QString, field);
    QCOMPARE(csv_field(cell), field);
}

void TestCsv::row_ends_in_crlf()
{
    // The last cell is empty but still gets its comma, so three cells stay three when read back.
    QCOMPARE(csv_row({"a", "b,c", ""}), QStringLiteral("a,\"b,c\",\r\n"));
    // A row without cells still writes its line end. The reader takes an empty line as one empty
    // field, so such a row does not come back as an empty list.
    QCOMPARE(csv_row({}), QStringLiteral("\r\n"));
}

void TestCsv::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<bool>("ok");
    using Rows = QList<QStringList>;
    // CR LF counts as a single row end; taken as two, it would put an extra row with one empty
    // field between these rows.
    QTest::newRow("crlf rows") << "a,b\r\nc,d\r\n" << Rows{{"a", "b"}, {"c", "d"}} << true;
    QTest::newRow("lf rows, no final line end") << "a,b\nc,d" << Rows{{"a", "b"}, {"c", "d"}} << true;
    QTest::newRow("lone CR") << "a\rb" << Rows{{"a"}, {"b"}} << true;
    QTest::newRow("quoted comma") << "\"a,b\",c\r\n" << Rows{{"a,b", "c"}} << true;
    QTest::newRow("doubled quote") << "\"say \"\"hi\"\"\"\r\n" << Rows{{"say \"hi\""}} << true;
    QTest::newRow("line breaks inside quotes") << "\"l1\r\nl2\nl3\",x\r\n" << Rows{{"l1\r\nl2\nl3", "x"}} << true;
    QTest::newRow("empty fields") << ",,\r\n" << Rows{{"", "", ""}} << true;
    QTest::newRow("empty line is one empty field") << "a\r\n\r\nb\r\n" << Rows{{"a"}, {""}, {"b"}} << true;
    // The text stops right after the closing quote, so the last field has to be added at the end
    // of the input although it is empty and no line end follows.
    QTest::newRow("quoted empty field at end") << "a,\"\"" << Rows{{"a", ""}} << true;
    QTest::newRow("byte-order mark skipped") << QString(QChar(0xFEFF)) + "h1,h2\r\n" << Rows{{"h1", "h2"}} << true;
    QTest::newRow("empty text") << "" << Rows{} << true;
    // What was read up to the end of the text is still delivered, open field included; only ok
    // tells the caller that the closing quote never came.
    QTest::newRow("unterminated quote") << "a,\"open\r\nmore" << Rows{{"a", "open\r\nmore"}} << false;
}

void TestCsv::parse()
{
    QFETCH(QString, text);
    QFETCH(QList<QStringList>, rows);
    QFETCH(bool, ok);
    const CsvParseResult r = csv_parse(text);
    QCOMPARE(r.rows, rows);
    QCOMPARE(r.ok, ok);
}

void TestCsv::round_trip()
{
    // The cells mix what quoting has to carry through: a comma, quotes and a line break in one
    // cell, an empty first cell, non-ASCII text, and a cell that is nothing but CR LF.
    const QList<QStringList> rows{
        {"time", "channel", "details"},
        {"2026-01-01 10:00:00.001", "CH1", "line 1\nline 2, with \"quotes\""},
        {"", QString::fromUtf8("\u00e4\u00f6\u00fc \u2713"), "\r\n"},
    };
    QByteArray bytes;
    QBuffer buf(&bytes);
    QVERIFY(buf.open(QIODevice::WriteOnly));
    CsvWriter w(&buf);
    for (const QStringList &r : rows)
        QVERIFY(w.write_row(r));
    buf.close();
    // These three bytes are the UTF-8 byte-order mark, which the writer leaves out unless its
    // second argument asks for it.
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
    const CsvParseResult back = csv_parse_utf8(bytes);
    QVERIFY(back.ok);
    QCOMPARE(back.rows, rows);

    // With the mark: once, before the first row only, and read past.
    QByteArray marked;
    QBuffer mbuf(&marked);
    QVERIFY(mbuf.open(QIODevice::WriteOnly));
    CsvWriter mw(&mbuf, true);
    for (const QStringList &r : rows)
        QVERIFY(mw.write_row(r));
    // The output without the mark is the reference, so this also shows that asking for the mark
    // changes nothing in the rows themselves.
    QCOMPARE(marked, QByteArray("\xEF\xBB\xBF") + bytes);
    QCOMPARE(csv_parse_utf8(marked).rows, rows);
}

void TestCsv::formula_guard_data()
{
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("guarded");
    QTest::newRow("formula") << "=SUM(A1:A3)" << "'=SUM(A1:A3)";
    QTest::newRow("plus text") << "+cmd" << "'+cmd";
    QTest::newRow("minus text") << "-x" << "'-x";
    QTest::newRow("at") << "@SUM(1)" << "'@SUM(1)";
    QTest::newRow("placeholder dashes") << "--" << "'--";
    // A leading sign alone does not call for the apostrophe: a cell that reads as a number from
    // end to end stays a number. With a unit after it, as in "-5 mA", it is text and gets guarded.
    QTest::newRow("negative number") << "-12.5" << "-12.5";
    QTest::newRow("signed exponent") << "+1.5e3" << "+1.5e3";
    QTest::newRow("negative fraction") << "-.5" << "-.5";
    QTest::newRow("plain text") << "Timeout" << "Timeout";
    QTest::newRow("equals later") << "a=b" << "a=b";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("minus with unit") << "-5 mA" << "'-5 mA";
}

void TestCsv::formula_guard()
{
    QFETCH(QString, cell);
    QFETCH(QString, guarded);
    QCOMPARE(csv_formula_guard(cell), guarded);
}

void TestCsv::writer_reports_a_failed_write()
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    // A read-only buffer refuses every write, which gives a failing device without touching the
    // disk.
    QVERIFY(buf.open(QIODevice::ReadOnly));
    CsvWriter w(&buf);
    QVERIFY(!w.write_row({"a"}));
    QVERIFY(!w.ok());
    QVERIFY(!w.error().isEmpty());
    QVERIFY(!w.write_row({"b"}));
}

QTEST_APPLESS_MAIN(TestCsv)
#include "test_csv.moc"
