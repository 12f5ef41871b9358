// The test station's value texts: register words shown in each display type,
// typed values parsed and encoded, and every multi-register type reading back
// what it wrote.

#include "tools/test_station_convert.h"

#include <QtTest>

#include <cmath>

using namespace orlune;
using namespace orlune::test_station;

namespace {

// Checks the value conversions in both directions with tables of rows: register words to text
// through convert_value, typed text to numbers through the two parsers, and typed text to words
// and back through encode_multi_registers. A slot ending in _data fills the table, and the slot of
// the same name then runs once per row. The int32, float32 and float64 display slots run the body
// of single_register_types, so their tables must have the same three columns. Word order is the
// thread through it all: a 32-bit pair is given higher address first, a 64-bit group in address
// order, and the helpers here reproduce that for the round trip.
QVariantList words(std::initializer_list<int> w)
{
    QVariantList out;
    // The values stay ints and are not narrowed to 16 bits, so a row can pass 70000 or -1, which
    // no register can hold.
    for (int x : w)
        out.append(x);
    return out;
}

// The list the table hands over for the registers from the value's address
// upward: a 32-bit pair higher address first, a 64-bit group in address order.
QVariantList as_table_hands_over(const QVector<quint16> &regs)
{
    QVariantList out;
    for (quint16 r : regs)
        out.append(int(r));
    // A list of exactly two is swapped: {0x1234, 0x5678} becomes [0x5678, 0x1234]. Four words keep
    // their address order.
    if (out.size() == 2)
        std::swap(out[0], out[1]);
    return out;
}

// What the panel sends: the encoded words reversed, from the value's address up.
QVector<quint16> as_sent(const QVector<quint16> &encoded) { return QVector<quint16>(encoded.crbegin(), encoded.crend()); }

} // namespace

class TestTestStationConvert : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each type, at its place in the selector, spans the registers its value
    // needs: the converter shows a value from that many words and the
    // placeholder from one fewer, and a typed value encodes to that many.
    void each_display_type_spans_the_registers_its_value_needs_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("registers");
        // The position in this list is the index looked up in display_types(), so the order
        // matters as much as the names. A type inserted in the middle of the selector shifts all
        // the rows after it.
        const QList<std::pair<const char *, int>> rows{
            {"word_format_1", 1}, {"word_format_2", 1},   {"unsigned_decimal", 1}, {"signed_decimal", 1},
            {"int16", 1},         {"int32_swapped", 2},   {"int32", 2},            {"float32_swapped", 2},
            {"float32", 2},       {"float64_swapped", 4}, {"float64", 4}};
        for (int i = 0; i < rows.size(); ++i)
            QTest::addRow("%d %s", i, rows[i].first) << i << QString::fromLatin1(rows[i].first) << rows[i].second;
    }
    // Ties four sources together for one type: the entry at its index, registers_per_value, the
    // word count convert_value asks for, and the length encode_multi_registers returns.
    void each_display_type_spans_the_registers_its_value_needs()
    {
        QFETCH(int, index);
        QFETCH(QString, key);
        QFETCH(int, registers);
        const DisplayType &t = display_types().at(index);
        QCOMPARE(t.key, key);
        QCOMPARE(t.registers, registers);
        QCOMPARE(registers_per_value(key), registers);
        // Words of 1 give a displayable value in each type, for example 65537 for an int32 in
        // either order. The text itself does not matter here, as long as it is not the
        // placeholder.
        const QVector<quint16> full(registers, 1);
        QVERIFY(DataTypeConverter::convert_value(full, key) != no_value_text());
        // One register fewer than one is an empty list, which has its own rows in
        // single_register_types_data.
        if (registers > 1)
            QCOMPARE(DataTypeConverter::convert_value(full.mid(0, registers - 1), key), no_value_text());
        // Single-register types have no multi-register encoding, so an empty result counts as 1.
        // For a wider type the same 1 fails against 2 or 4, so an encoding that goes missing is
        // still caught.
        const auto encoded = encode_multi_registers(QStringLiteral("1"), key);
        QCOMPARE(encoded ? int(encoded->size()) : 1, registers);
    }

    void the_list_holds_eleven_types_and_an_unknown_one_spans_one_register()
    {
        // The rows above look up the indexes they list and would not notice a twelfth type at the
        // end; this count does.
        QCOMPARE(display_types().size(), 11);
        QCOMPARE(registers_per_value(QStringLiteral("no_such_type")), 1);
    }

    void single_register_types_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariantList>("regs");
        QTest::addColumn<QString>("text");
        const QString u = key_unsigned_decimal(), s = key_signed_decimal(), i16 = key_int16();
        const QString hex = key_word_format_1(), bin = key_word_format_2();
        QTest::newRow("u 65535") << u << words({65535}) << "65535";
        // 70000 - 65536 = 4464: a single-register type keeps the low 16 bits and reports no error,
        // unlike the 32-bit types below.
        QTest::newRow("u 70000 masked") << u << words({70000}) << "4464";
        QTest::newRow("u -1 masked") << u << words({-1}) << "65535";
        QTest::newRow("s 65535") << s << words({65535}) << "-1";
        // 32768 is the first word with the top bit set, so it reads as 32768 - 65536 = -32768,
        // while 32767 in the next row stays positive.
        QTest::newRow("s 32768") << s << words({32768}) << "-32768";
        QTest::newRow("s 32767") << s << words({32767}) << "32767";
        QTest::newRow("int16 65535") << i16 << words({65535}) << "-1";
        // A surplus word is ignored and not reported, and the hex text is padded to four digits.
        QTest::newRow("hex uses the first word only") << hex << words({0xAB, 1000}) << "0x00AB";
        QTest::newRow("hex max") << hex << words({0xFFFF}) << "0xFFFF";
        // Each hex digit gives four bits: 0001 0010 0011 0100. The leading zeros are kept, so the
        // text has 16 digits.
        QTest::newRow("binary") << bin << words({0x1234}) << "0b0001001000110100";
        // 40000 lies above 32767, so a signed fallback would show -25536 and fail this row.
        QTest::newRow("unknown key shows unsigned") << "no_such_type" << words({40000}) << "40000";
        QTest::newRow("empty list") << s << QVariantList{} << no_value_text();
        QTest::newRow("empty list, unknown key") << "no_such_type" << QVariantList{} << no_value_text();
        // The expected text stops in mid-word because error texts are cut, here and in the int32
        // table, to 25 characters including "ERR: ".
        QTest::newRow("not a number") << s << QVariantList{QStringLiteral("abc")} << "ERR: register is not a nu";
    }
    // QFETCH finds columns by name in the row now running, which is what lets the wider types call
    // this body with tables of their own.
    void single_register_types()
    {
        QFETCH(QString, type);
        QFETCH(QVariantList, regs);
        QFETCH(QString, text);
        QCOMPARE(DataTypeConverter::convert_value(regs, type), text);
    }

    // regs as the table hands them over: [higher address, lower address].
    void int32_types_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariantList>("regs");
        QTest::addColumn<QString>("text");
        const QString sw = key_int32_swapped(), pl = key_int32();
        // register at the lower address 0x0001, at the higher 0x0002
        QTest::newRow("swapped: low word first") << sw << words({0x0002, 0x0001}) << "131073";
        // The second word comes from the lower address and is the high half here: 1 * 65536 + 2 =
        // 65538. The swapped type takes the first word as the high half: 2 * 65536 + 1 = 131073.
        QTest::newRow("plain: high word first") << pl << words({0x0002, 0x0001}) << "65538";
        QTest::newRow("[5, 9] swapped") << sw << words({5, 9}) << QString::number(5 * 65536 + 9);
        QTest::newRow("[5, 9] plain") << pl << words({5, 9}) << QString::number(9 * 65536 + 5);
        // The high half 0x8000 is second in the list, giving 0x80000000, the lowest 32-bit signed
        // value.
        QTest::newRow("signed min") << pl << words({0x0000, 0x8000}) << "-2147483648";
        QTest::newRow("signed max") << pl << words({0xFFFF, 0x7FFF}) << "2147483647";
        QTest::newRow("minus one") << sw << words({0xFFFF, 0xFFFF}) << "-1";
        QTest::newRow("one word only") << sw << words({1}) << no_value_text();
        QTest::newRow("one word only, plain") << pl << words({1}) << no_value_text();
        // A pair does not mask its words: 70000 gives an error text where a single-register type
        // would show 4464.
        QTest::newRow("word out of range") << pl << words({70000, 1}) << "ERR: register 70000 out o";
    }
    void int32_types() { single_register_types(); }

    void float32_types_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariantList>("regs");
        QTest::addColumn<QString>("text");
        const QString sw = key_float32_swapped(), pl = key_float32();
        // 1.0f = 0x3F800000; 0.1f = 0x3DCCCCCD; -inf = 0xFF800000; NaN = 0x7FC00000
        QTest::newRow("1.0 plain") << pl << words({0x0000, 0x3F80}) << "1.000000";
        // The same bits as the plain row with the words exchanged: the swapped type expects the
        // high half 0x3F80 first in the list.
        QTest::newRow("1.0 swapped") << sw << words({0x3F80, 0x0000}) << "1.000000";
        QTest::newRow("0.1 rounds to six places") << pl << words({0xCCCD, 0x3DCC}) << "0.100000";
        QTest::newRow("-inf") << pl << words({0x0000, 0xFF80}) << "-inf";
        QTest::newRow("nan") << pl << words({0x0000, 0x7FC0}) << "nan";
        // 0xFFC00000 is a NaN with its sign bit set; the sign must not show up as "-nan".
        QTest::newRow("negative nan still nan") << pl << words({0x0000, 0xFFC0}) << "nan";
        // 0x80000001 is the negative float nearest to zero, about -1.4e-45. Six places round it to
        // zero, but the minus sign stays.
        QTest::newRow("negative tiny keeps its sign") << pl << words({0x0001, 0x8000}) << "-0.000000";
        // 0x7F7FFFFF is the largest finite float. All 39 digits before the point are written, with
        // no switch to exponent form.
        QTest::newRow("max written in full") << pl << words({0xFFFF, 0x7F7F})
                                             << "340282346638528859811704183484516925440.000000";
        QTest::newRow("one word only") << pl << words({0x3F80}) << no_value_text();
    }
    void float32_types() { single_register_types(); }

    // regs in address order.
    void float64_types_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariantList>("regs");
        QTest::addColumn<QString>("text");
        const QString sw = key_float64_swapped(), pl = key_float64();
        // 1/3 = 0x3FD5555555555555
        QTest::newRow("third plain") << pl << words({0x3FD5, 0x5555, 0x5555, 0x5555}) << "0.3333333333";
        // In address order the swapped type has its high word last, so 0x3FD5 moves from the first
        // place to the fourth. Doubles show ten places where floats show six.
        QTest::newRow("third swapped") << sw << words({0x5555, 0x5555, 0x5555, 0x3FD5}) << "0.3333333333";
        // The first four words make 0x3FF0000000000000, which is 1.0, and the surplus fifth must
        // not shift the group.
        QTest::newRow("fifth word ignored") << pl << words({0x3FF0, 0, 0, 0, 0x1234}) << "1.0000000000";
        QTest::newRow("three words") << pl << words({0x3FF0, 0, 0}) << no_value_text();
        QTest::newRow("three words swapped") << sw << words({0, 0, 0x3FF0}) << no_value_text();
        QTest::newRow("inf") << pl << words({0x7FF0, 0, 0, 0}) << "inf";
    }
    void float64_types() { single_register_types(); }

    void integer_text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qlonglong>("value");
        QTest::newRow("decimal") << "1234" << true << 1234LL;
        // -40000 fits no 16-bit register, yet it parses: the parser judges the spelling, and the
        // range of a display type is checked elsewhere.
        QTest::newRow("signed") << "-40000" << true << -40000LL;
        QTest::newRow("plus") << "+7" << true << 7LL;
        QTest::newRow("hex") << "0x1F" << true << 31LL;
        QTest::newRow("hex upper prefix") << "0XfF" << true << 255LL;
        QTest::newRow("octal") << "0o17" << true << 15LL;
        QTest::newRow("binary") << "0b101" << true << 5LL;
        QTest::newRow("underscore between digits") << "1_000" << true << 1000LL;
        // An underscore may stand between two digits or straight after the prefix; the refused
        // rows below cover doubled, leading and trailing ones.
        QTest::newRow("underscore after prefix") << "0x_ff" << true << 255LL;
        QTest::newRow("zero") << "0" << true << 0LL;
        // A number made of zeros alone may have several of them, while 007 below is refused for
        // its leading zeros.
        QTest::newRow("zeros") << "00" << true << 0LL;
        QTest::newRow("zeros with underscore") << "0_0" << true << 0LL;
        // A number too large for 64 bits still counts as valid and is held at the limit. A caller
        // must therefore do its own range check and cannot take a parsed value as the exact number
        // typed.
        QTest::newRow("huge saturates") << "99999999999999999999999" << true << LLONG_MAX;
        QTest::newRow("huge negative saturates") << "-99999999999999999999999" << true << LLONG_MIN;
        QTest::newRow("leading zero") << "007" << false << 0LL;
        QTest::newRow("hex without prefix") << "1F" << false << 0LL;
        QTest::newRow("double underscore") << "1__0" << false << 0LL;
        QTest::newRow("trailing underscore") << "10_" << false << 0LL;
        QTest::newRow("leading underscore") << "_10" << false << 0LL;
        QTest::newRow("point") << "1.5" << false << 0LL;
        QTest::newRow("prefix only") << "0x" << false << 0LL;
        // Digits must belong to the base of the prefix, so a 2 after 0b refuses the whole text;
        // 0b1 is not taken from its start.
        QTest::newRow("binary digit 2") << "0b12" << false << 0LL;
        QTest::newRow("empty") << "" << false << 0LL;
        QTest::newRow("sign only") << "-" << false << 0LL;
    }
    void integer_text()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(qlonglong, value);
        const auto v = parse_integer_text(text);
        QCOMPARE(v.has_value(), ok);
        // The value of a refused row is a filler and is not compared. A failed QCOMPARE leaves the
        // slot, so the optional is read only when it holds a number.
        if (ok)
            QCOMPARE(qlonglong(*v), value);
    }

    void number_text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("integer") << "12" << true << 12.0;
        QTest::newRow("point") << "-1.5" << true << -1.5;
        QTest::newRow("leading point") << ".5" << true << 0.5;
        QTest::newRow("trailing point") << "5." << true << 5.0;
        QTest::newRow("exponent") << "2.5e-3" << true << 0.0025;
        QTest::newRow("underscore") << "1_000.5" << true << 1000.5;
        QTest::newRow("inf") << "inf" << true << inf;
        QTest::newRow("Infinity") << "-Infinity" << true << -inf;
        // 1e400 is beyond the largest double, about 1.8e308. It is accepted as infinity, just as
        // 1e-400 below is accepted as zero.
        QTest::newRow("overflow to inf") << "1e400" << true << inf;
        QTest::newRow("overflow with point") << "-1.5e400" << true << -inf;
        QTest::newRow("underflow to zero") << "1e-400" << true << 0.0;
        QTest::newRow("point only") << "." << false << 0.0;
        QTest::newRow("exponent without digits") << "1e" << false << 0.0;
        QTest::newRow("words") << "abc" << false << 0.0;
        // The point is the one decimal mark; a comma is refused and does not end the number at 1.
        QTest::newRow("comma") << "1,5" << false << 0.0;
        // Prefixed numbers belong to parse_integer_text, which accepts 0x1F; this parser refuses
        // them.
        QTest::newRow("hex") << "0x10" << false << 0.0;
    }
    void number_text()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        const auto v = parse_number_text(text);
        QCOMPARE(v.has_value(), ok);
        if (ok)
            QCOMPARE(*v, value);
        // NaN is kept out of the table because it does not equal itself, so std::isnan checks it.
        // The two spellings also show that case is ignored.
        QVERIFY(parse_number_text(QStringLiteral("NaN")).has_value() && std::isnan(*parse_number_text(QStringLiteral("nan"))));
    }

    // What reaches the registers from the value's address upward, and what the
    // same type shows when those registers are read back.
    void typed_writes_read_back_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVector<quint16>>("on_the_bus");
        QTest::addColumn<QString>("shown");
        // 0x12345678 is 305419896. The high half 0x1234 goes to the value's own address and 0x5678
        // to the next one up.
        QTest::newRow("int32 high word first") << key_int32() << "0x12345678"
                                               << QVector<quint16>{0x1234, 0x5678} << "305419896";
        QTest::newRow("int32 low word first") << key_int32_swapped() << "305419896"
                                              << QVector<quint16>{0x5678, 0x1234} << "305419896";
        // -2 is 0xFFFFFFFE in two's complement, so the halves differ and a wrong order would show.
        QTest::newRow("int32 negative") << key_int32() << "-2" << QVector<quint16>{0xFFFF, 0xFFFE} << "-2";
        QTest::newRow("int32 min") << key_int32_swapped() << "-2147483648"
                                   << QVector<quint16>{0x0000, 0x8000} << "-2147483648";
        QTest::newRow("float32 high word first") << key_float32() << "1.0" << QVector<quint16>{0x3F80, 0x0000}
                                                 << "1.000000";
        // -2.5 is 0xC0200000, so the low half 0x0000 comes first and 0xC020 goes to the higher
        // address.
        QTest::newRow("float32 low word first") << key_float32_swapped() << "-2.5"
                                                << QVector<quint16>{0x0000, 0xC020} << "-2.500000";
        QTest::newRow("float32 inf") << key_float32() << "inf" << QVector<quint16>{0x7F80, 0x0000} << "inf";
        QTest::newRow("float64 high word first") << key_float64() << "1"
                                                 << QVector<quint16>{0x3FF0, 0, 0, 0} << "1.0000000000";
        // -2.0 is 0xC000000000000000; with the low word first, its one non-zero word lands at the
        // highest of the four addresses.
        QTest::newRow("float64 low word first") << key_float64_swapped() << "-2"
                                                << QVector<quint16>{0, 0, 0, 0xC000} << "-2.0000000000";
    }
    // Follows a value out and back. Typed 0x12345678 as int32 encodes to [0x5678, 0x1234], is sent
    // reversed as {0x1234, 0x5678}, comes back from the table as [0x5678, 0x1234] and shows
    // 305419896.
    void typed_writes_read_back()
    {
        QFETCH(QString, type);
        QFETCH(QString, typed);
        QFETCH(QVector<quint16>, on_the_bus);
        QFETCH(QString, shown);
        const auto encoded = encode_multi_registers(typed, type);
        QVERIFY(encoded);
        QCOMPARE(as_sent(*encoded), on_the_bus);
        QVariantList back = as_table_hands_over(on_the_bus);
        QCOMPARE(DataTypeConverter::convert_value(back, type), shown);
    }

    void encoding_refuses_what_does_not_fit_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("typed");
        // One above the int32 maximum of 2147483647; the next row is one below the minimum. Both
        // must be refused and not wrapped round.
        QTest::newRow("int32 too large") << key_int32() << "2147483648";
        QTest::newRow("int32 too small") << key_int32_swapped() << "-2147483649";
        QTest::newRow("int32 with a point") << key_int32() << "1.5";
        // 1e39 is a fine double but exceeds the largest float, about 3.4e38. It is refused and not
        // sent as infinity, although a typed inf is accepted.
        QTest::newRow("float32 overflow") << key_float32() << "1e39";
        QTest::newRow("float words") << key_float64() << "one";
        QTest::newRow("single-register type") << key_signed_decimal() << "1";
    }
    void encoding_refuses_what_does_not_fit()
    {
        QFETCH(QString, type);
        QFETCH(QString, typed);
        QString why;
        // The reason is an optional third argument, left out by the tests above. When encoding
        // fails it must be filled, so that there is something to tell the user.
        QVERIFY(!encode_multi_registers(typed, type, &why));
        QVERIFY(!why.isEmpty());
    }
};

// No application object is created: the conversions are plain calls that need no event loop.
QTEST_APPLESS_MAIN(TestTestStationConvert)
#include "test_test_station_convert.moc"
