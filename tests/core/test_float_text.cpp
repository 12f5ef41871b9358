// Fixed-point number texts and the strict/loose number readers.

#include "core/float_text.h"
#include "panels/common/panel_cm_multifuction.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace orlune;

class TestFloatText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void format_significant_data();
    void format_significant();
    void format_from_dynamic_values_data();
    void format_from_dynamic_values();
    void output_reads_back_data();
    void output_reads_back();
    void decimal_int_data();
    void decimal_int();
    void decimal_float_data();
    void decimal_float();
};

void TestFloatText::format_significant_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("digits");
    QTest::addColumn<QString>("expected");

    // The digit count covers both sides of the point: with 7 digits, 1.5 has one before it and
    // gets six decimals, while 123.456789 has three and gets four.
    QTest::newRow("1.5") << 1.5 << 7 << "1.500000";
    QTest::newRow("rounds to 7 significant") << 123.456789 << 7 << "123.4568";
    QTest::newRow("negative") << -3.14159265 << 7 << "-3.141593";
    // The zero before the point counts as the one integer digit, so values below 1 also get six
    // decimals, and only three digits of 1234 survive.
    QTest::newRow("small negative keeps sign") << -0.0001234 << 7 << "-0.000123";
    QTest::newRow("zero") << 0.0 << 7 << "0.000000";
    QTest::newRow("negative zero") << -0.0 << 7 << "0.000000";
    // The sign has to be decided after rounding: at six decimals this value is all zeros, and a
    // zero is written without a minus.
    QTest::newRow("negative rounding to zero") << -0.0000001 << 7 << "0.000000";
    // The number of decimals is fixed before rounding. 99999.99999 has five integer digits and so
    // gets two decimals; the carry then makes it 100000.00, eight digits in all. In the same way
    // 9.9999999 keeps its six decimals and becomes 10.000000.
    QTest::newRow("carry adds a digit") << 99999.99999 << 7 << "100000.00";
    QTest::newRow("carry below ten") << 9.9999999 << 7 << "10.000000";
    QTest::newRow("no decimals") << 100.0 << 0 << "100";
    QTest::newRow("half to even down") << 2.5 << 0 << "2";
    QTest::newRow("below half") << 0.4 << 0 << "0";
    QTest::newRow("negative below half") << -0.4 << 0 << "0";
    QTest::newRow("negative above half") << -0.6 << 0 << "-1";
    // The integer part is never shortened. When it alone uses up the digits, the decimals stop at
    // zero, so this gives 123 and not 120.
    QTest::newRow("fewer digits than integer part") << 123.4 << 2 << "123";
    QTest::newRow("half even 2.5") << 2.5 << 1 << "2";
    QTest::newRow("half even 3.5") << 3.5 << 1 << "4";
    // 0.125 and 0.375 are exact in binary, so at two decimals they are true ties and go to the
    // even digit: 0.12 and 0.38.
    QTest::newRow("exact half in decimals") << 0.125 << 3 << "0.12";
    QTest::newRow("exact half odd in decimals") << 0.375 << 3 << "0.38";
    // 2.675 is stored as 2.67499999999999982236431605997495353221893310546875
    QTest::newRow("stored value decides") << 2.675 << 3 << "2.67";
    QTest::newRow("large, never exponent") << 1e20 << 7 << "100000000000000000000";
    QTest::newRow("tiny, never exponent") << 1e-20 << 7 << "0.000000";
    QTest::newRow("gain 0.005") << 0.005 << 7 << "0.005000";
    // A negative count acts like no decimals, and the tie at 12.5 goes to the even 12.
    QTest::newRow("negative digits count") << 12.5 << -3 << "12";
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 7 << "nan";
    QTest::newRow("inf") << std::numeric_limits<double>::infinity() << 7 << "inf";
    QTest::newRow("-inf") << -std::numeric_limits<double>::infinity() << 7 << "-inf";
}

void TestFloatText::format_significant()
{
    QFETCH(double, value);
    QFETCH(int, digits);
    QFETCH(QString, expected);
    QCOMPARE(format_fixed_significant(value, digits), expected);
    // The panels' function must give the same text as the core one, so a change to either has to
    // keep the two in step.
    QCOMPARE(cm::format_float_text(value, digits), expected);
}

void TestFloatText::format_from_dynamic_values_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("text 12.5") << QVariant(QStringLiteral("12.5")) << "12.50000";
    QTest::newRow("text with blanks") << QVariant(QStringLiteral("  7 ")) << "7.000000";
    // Input that cannot be read as a number is shown as zero; the caller gets no sign of it from
    // the text.
    QTest::newRow("text not a number") << QVariant(QStringLiteral("abc")) << "0.000000";
    QTest::newRow("integer") << QVariant(3) << "3.000000";
    QTest::newRow("absent") << QVariant() << "0.000000";
    QTest::newRow("list") << QVariant(QVariantList{1, 2}) << "0.000000";
}

void TestFloatText::format_from_dynamic_values()
{
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    // No digit count is passed, so these rows also pin the default: 12.50000 has seven digits.
    QCOMPARE(cm::format_float_text(value), expected);
}

// What the formatter writes for a finite value reads back through the strict
// reader and passes the editors' validator.
void TestFloatText::output_reads_back_data()
{
    QTest::addColumn<double>("value");
    // The values run from zero decimals (1234567.0 uses all seven digits before the point) to six,
    // in both signs, with 99999.99999 for the carry.
    for (double v : {0.0, 1.0, -1.0, 0.005, -0.0001234, 123.456789, 99999.99999, 1234567.0, -7654321.9, 0.9999999})
        QTest::newRow(qPrintable(QString::number(v, 'g', 10))) << v;
}

void TestFloatText::output_reads_back()
{
    QFETCH(double, value);
    const QString text = cm::format_float_text(value);
    const auto back = parse_decimal_float(text);
    QVERIFY2(back.has_value(), qPrintable(text));
    // The tolerance is absolute below 1 and relative above it. -0.0001234 is written as -0.000123
    // and is off by 4e-7, within 5e-7; -7654321.9 is written without decimals and is off by 0.1,
    // where about 3.8 is allowed.
    QVERIFY2(std::fabs(*back - value) <= 5e-7 * std::max(1.0, std::fabs(value)), qPrintable(text));
    FixedFloatValidator validator;
    // validate() takes the text by non-const reference and may change it, so it works on a copy.
    QString edited = text;
    int pos = 0;
    QCOMPARE(validator.validate(edited, pos), QValidator::Acceptable);
}

void TestFloatText::decimal_int_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("overflow");

    QTest::newRow("blanks and sign") << "  -12 " << true << qint64(-12) << false;
    QTest::newRow("plus") << "+5" << true << qint64(5) << false;
    QTest::newRow("leading zeros") << "007" << true << qint64(7) << false;
    QTest::newRow("max") << "9223372036854775807" << true << std::numeric_limits<qint64>::max() << false;
    // The lowest value has a magnitude one above the highest, so a reader that builds the positive
    // number first and negates it afterwards would wrongly refuse this text.
    QTest::newRow("min") << "-9223372036854775808" << true << std::numeric_limits<qint64>::min() << false;
    // Overflow is reported only for a well-formed number that does not fit. Malformed text also
    // gives no value but leaves the flag false, so a caller can tell the two apart.
    QTest::newRow("beyond max") << "9223372036854775808" << false << qint64(0) << true;
    QTest::newRow("far beyond") << "-123456789012345678901234" << false << qint64(0) << true;
    QTest::newRow("empty") << "" << false << qint64(0) << false;
    QTest::newRow("blank") << "   " << false << qint64(0) << false;
    QTest::newRow("lone minus") << "-" << false << qint64(0) << false;
    QTest::newRow("fraction") << "1.0" << false << qint64(0) << false;
    QTest::newRow("underscore") << "1_000" << false << qint64(0) << false;
    QTest::newRow("hex") << "0x10" << false << qint64(0) << false;
    QTest::newRow("trailing letter") << "12a" << false << qint64(0) << false;
    QTest::newRow("double sign") << "--1" << false << qint64(0) << false;
    QTest::newRow("inner blank") << "1 2" << false << qint64(0) << false;
    // U+0663 is a digit by Unicode's rules, so a check such as QChar::isDigit would let it in;
    // only 0 to 9 are accepted.
    QTest::newRow("non-ascii digit") << QString(QChar(0x0663)) << false << qint64(0) << false;
}

void TestFloatText::decimal_int()
{
    QFETCH(QString, text);
    QFETCH(bool, reads);
    QFETCH(qint64, value);
    QFETCH(bool, overflow);
    // The flag starts as the opposite of what is expected, so the last check fails if the reader
    // leaves it untouched, on success as much as on failure.
    bool of = !overflow;
    const auto got = parse_decimal_int(text, &of);
    QCOMPARE(got.has_value(), reads);
    if (reads)
        QCOMPARE(*got, value);
    QCOMPARE(of, overflow);
}

void TestFloatText::decimal_float_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<double>("value");

    QTest::newRow("plain") << "1.5" << true << 1.5;
    QTest::newRow("blanks") << "  -0.995 " << true << -0.995;
    QTest::newRow("trailing point") << "12." << true << 12.0;
    QTest::newRow("leading point") << ".5" << true << 0.5;
    QTest::newRow("integer") << "100" << true << 100.0;
    QTest::newRow("plus") << "+2.5" << true << 2.5;
    QTest::newRow("exponent") << "1e3" << true << 1000.0;
    QTest::newRow("negative exponent") << "2E-1" << true << 0.2;
    // Too small and too large are treated differently: 1e-400 reads as 0, while 1e400 gives no
    // value instead of infinity.
    QTest::newRow("underflow to zero") << "1e-400" << true << 0.0;
    QTest::newRow("lone point") << "." << false << 0.0;
    QTest::newRow("lone minus") << "-" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("dangling exponent") << "1e" << false << 0.0;
    // The formatter writes "inf" and "nan" for such values, but this reader refuses both words, so
    // only finite numbers make the trip back.
    QTest::newRow("inf") << "inf" << false << 0.0;
    QTest::newRow("nan") << "nan" << false << 0.0;
    QTest::newRow("overflow") << "1e400" << false << 0.0;
    // C's strtod takes hexadecimal floats as well as "inf" and "nan", so its verdict alone would
    // be too lenient for these rows.
    QTest::newRow("hex") << "0x1p3" << false << 0.0;
    QTest::newRow("comma") << "1,5" << false << 0.0;
    QTest::newRow("double minus") << "--1" << false << 0.0;
    QTest::newRow("two points") << "1.2.3" << false << 0.0;
}

void TestFloatText::decimal_float()
{
    QFETCH(QString, text);
    QFETCH(bool, reads);
    QFETCH(double, value);
    const auto got = parse_decimal_float(text);
    QCOMPARE(got.has_value(), reads);
    if (reads)
        QCOMPARE(*got, value);
}

QTEST_MAIN(TestFloatText)
#include "test_float_text.moc"
