// Register word conversions as one table: signed 16-bit words, 32-bit
// integers and floats in register pairs (low word first, with the swapped
// fallback of the float reader).

#include "core/word_convert.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace orlune;

namespace {

// Takes ints so that words above 32767 stay positive: 0x8000 is held as 32768. Expected and actual
// pairs are both built here, so their elements have the same type when the lists are compared.
QVariant pair(int lo, int hi)
{
    return QVariantList{lo, hi};
}

// An empty optional becomes an invalid QVariant, the table's mark for a refused value.
QVariant to_variant(const std::optional<WordPair> &p)
{
    return p ? pair((*p)[0], (*p)[1]) : QVariant();
}

QVariant to_variant(const std::optional<double> &v)
{
    return v ? QVariant(*v) : QVariant();
}

// Narrows modulo 65536, so a table entry such as 51139 keeps its bit pattern.
quint16 w(const QVariant &v)
{
    return static_cast<quint16>(v.toInt());
}

} // namespace

// Two table-driven tests. The first sends each row to the conversion named in its op column and
// compares the result as a QVariant, with refusals as invalid variants. The second chains the
// float writer and reader and needs no expected column.
class TestWordConvert : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void conversions_data()
    {
        QTest::addColumn<QString>("op");
        // A variant list lets integers and doubles share one column. A row must hold at least as
        // many arguments as its branch in conversions() indexes.
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QVariant>("expected");  // invalid: refused / no value

        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();

        // signed 16-bit words
        QTest::newRow("s16 0") << "u16_to_s16" << QVariantList{0} << QVariant(0);
        QTest::newRow("s16 32767") << "u16_to_s16" << QVariantList{32767} << QVariant(32767);
        // 32768 is 0x8000, the first word with the sign bit set: 32768 - 65536 = -32768.
        QTest::newRow("s16 32768") << "u16_to_s16" << QVariantList{32768} << QVariant(-32768);
        QTest::newRow("s16 65535") << "u16_to_s16" << QVariantList{65535} << QVariant(-1);
        QTest::newRow("s16 65536 wraps") << "u16_to_s16" << QVariantList{65536} << QVariant(0);
        // 70000 - 65536 = 4464, which is below 32768 and so stays positive.
        QTest::newRow("s16 70000 wraps") << "u16_to_s16" << QVariantList{70000} << QVariant(4464);
        QTest::newRow("s16 -1") << "u16_to_s16" << QVariantList{-1} << QVariant(-1);
        QTest::newRow("u16 -1") << "s16_to_u16" << QVariantList{-1} << QVariant(65535);
        QTest::newRow("u16 -32768") << "s16_to_u16" << QVariantList{-32768} << QVariant(32768);
        QTest::newRow("u16 32767") << "s16_to_u16" << QVariantList{32767} << QVariant(32767);
        QTest::newRow("u16 -32769 wraps") << "s16_to_u16" << QVariantList{-32769} << QVariant(32767);
        QTest::newRow("u16 70000 wraps") << "s16_to_u16" << QVariantList{70000} << QVariant(4464);

        // 32-bit integers, low word first
        QTest::newRow("u32 0x12345678") << "u32_words" << QVariantList{0x12345678LL} << pair(0x5678, 0x1234);
        QTest::newRow("u32 max") << "u32_words" << QVariantList{4294967295LL} << pair(65535, 65535);
        // Unlike the 16-bit conversions, these refuse instead of wrapping: the low 32 bits of
        // 4294967296 are all zero, so a wrap would pass it off as 0.
        QTest::newRow("u32 above max refused") << "u32_words" << QVariantList{4294967296LL} << QVariant();
        // Wrapped, -1 would give the same two words as the maximum in the row for 4294967295.
        QTest::newRow("u32 negative refused") << "u32_words" << QVariantList{-1LL} << QVariant();
        QTest::newRow("s32 -1") << "s32_words" << QVariantList{-1LL} << pair(65535, 65535);
        QTest::newRow("s32 min") << "s32_words" << QVariantList{-2147483648LL} << pair(0, 0x8000);
        QTest::newRow("s32 below min refused") << "s32_words" << QVariantList{-2147483649LL} << QVariant();
        // Its bit pattern, 0x80000000, is also that of the minimum, so without the range check a
        // large positive value would be written as a negative one.
        QTest::newRow("s32 above max refused") << "s32_words" << QVariantList{2147483648LL} << QVariant();
        QTest::newRow("join u32") << "words_u32" << QVariantList{0x5678, 0x1234} << QVariant(0x12345678LL);
        // High word 0xFFFF and low word 0xFFFE join to 0xFFFFFFFE, and 4294967294 - 4294967296 =
        // -2.
        QTest::newRow("join s32 negative") << "words_s32" << QVariantList{0xFFFE, 0xFFFF} << QVariant(-2LL);

        // floats: encoding, low word first
        QTest::newRow("encode 1.0") << "encode_float" << QVariantList{1.0} << pair(0, 16256);
        // 12.5 is 0x41480000 as a float: low word 0, high word 0x4148 = 16712.
        QTest::newRow("encode 12.5") << "encode_float" << QVariantList{12.5} << pair(0, 16712);
        QTest::newRow("encode -4.25") << "encode_float" << QVariantList{-4.25} << pair(0, 49288);
        QTest::newRow("encode 99999") << "encode_float" << QVariantList{99999.0} << pair(20352, 18371);
        QTest::newRow("encode NaN refused") << "encode_float" << QVariantList{nan} << QVariant();
        QTest::newRow("encode inf refused") << "encode_float" << QVariantList{inf} << QVariant();
        QTest::newRow("encode -inf refused") << "encode_float" << QVariantList{-inf} << QVariant();
        // Finite as a double, but above the largest float, about 3.4e38, so a check for NaN and
        // infinity on the double alone would let it through.
        QTest::newRow("encode beyond float refused") << "encode_float" << QVariantList{1e39} << QVariant();

        // floats: decoding (r1 lower address, r2 next)
        QTest::newRow("decode 1.0") << "decode_float" << QVariantList{0, 16256} << QVariant(1.0);
        // Swapped, these words are about 2.3e-41, which is also within the bound. The low-first
        // reading therefore has to be preferred, with the swap only as a fallback.
        QTest::newRow("decode 12.5") << "decode_float" << QVariantList{0, 16712} << QVariant(12.5);
        QTest::newRow("decode 99999 bound") << "decode_float" << QVariantList{20352, 18371} << QVariant(99999.0);
        // The sign bit adds 0x8000 to the high word: 18371 + 32768 = 51139.
        QTest::newRow("decode -99999 bound") << "decode_float" << QVariantList{20352, 51139} << QVariant(-99999.0);
        // High word first: the low-first reading is out of range, the swapped one fits.
        QTest::newRow("decode swapped 99999") << "decode_float" << QVariantList{18371, 20352} << QVariant(99999.0);
        // 99999.01 as a float is beyond the bound, and swapped it is 4.3e9.
        QTest::newRow("decode beyond bound") << "decode_float" << QVariantList{20353, 18371} << QVariant();
        // Both words are equal, so swapping them changes nothing and the fallback meets the same
        // NaN.
        QTest::newRow("decode NaN both ways") << "decode_float" << QVariantList{0x7fc0, 0x7fc0} << QVariant();
        QTest::newRow("decode zero") << "decode_float" << QVariantList{0, 0} << QVariant(0.0);
    }

    void conversions()
    {
        QFETCH(QString, op);
        QFETCH(QVariantList, args);
        QFETCH(QVariant, expected);

        // Stays invalid until a branch assigns it; an op name that matches no branch fails the
        // test.
        QVariant got;
        if (op == QLatin1String("u16_to_s16"))
            got = u16_to_s16(args[0].toLongLong());
        else if (op == QLatin1String("s16_to_u16"))
            got = int(s16_to_u16(args[0].toLongLong()));
        else if (op == QLatin1String("u32_words"))
            got = to_variant(u32_words_checked(args[0].toLongLong()));
        else if (op == QLatin1String("s32_words"))
            got = to_variant(s32_words_checked(args[0].toLongLong()));
        else if (op == QLatin1String("words_u32"))
            got = qint64(words_to_u32(w(args[0]), w(args[1])));
        else if (op == QLatin1String("words_s32"))
            got = qint64(words_to_s32(w(args[0]), w(args[1])));
        else if (op == QLatin1String("encode_float"))
            got = to_variant(encode_float_words(args[0].toDouble()));
        else if (op == QLatin1String("decode_float"))
            got = to_variant(decode_float_words(w(args[0]), w(args[1])));
        else
            QFAIL("unknown operation in the table");

        // Validity is compared first because an invalid variant converts to 0, so a wrongly
        // refused value could otherwise pass as an expected 0.
        QCOMPARE(got.isValid(), expected.isValid());
        if (!expected.isValid())
            return;
        // The expected value's type picks the comparison. Integers are widened to 64 bits, so it
        // does not matter which integer type either side holds.
        if (expected.typeId() == QMetaType::Double)
            QCOMPARE(got.toDouble(), expected.toDouble());
        else if (expected.typeId() == QMetaType::QVariantList)
            QCOMPARE(got.toList(), expected.toList());
        else
            QCOMPARE(got.toLongLong(), expected.toLongLong());
    }

    // The reader inverts the writer exactly for every plausible value.
    void encoded_floats_read_back_data()
    {
        QTest::addColumn<double>("value");
        QTest::newRow("1") << 1.0;
        QTest::newRow("gain 1.25") << 1.25;
        QTest::newRow("20 mA") << 20.0;
        QTest::newRow("small") << 1e-6;
        QTest::newRow("negative") << -1234.5;
        // Both bounds are whole numbers below 2^24 in magnitude, so a float holds them exactly and
        // rounding cannot push them out of the reader's range.
        QTest::newRow("upper bound") << 99999.0;
        QTest::newRow("lower bound") << -99999.0;
    }

    void encoded_floats_read_back()
    {
        QFETCH(double, value);
        const auto words = encode_float_words(value);
        // Ends the test on a refusal, before the empty optional is dereferenced below.
        QVERIFY(words);
        const auto back = decode_float_words((*words)[0], (*words)[1]);
        QVERIFY(back);
        // The expected value is rounded to float first, as the registers hold only that precision.
        // 1e-6 changes by about 2.5 parts in 10^9, more than QCOMPARE tolerates for doubles, so
        // comparing with the original value would fail.
        QCOMPARE(*back, static_cast<double>(static_cast<float>(value)));
    }
};

QTEST_MAIN(TestWordConvert)
#include "test_word_convert.moc"
