// Register-map lookups on a host panel and the fixed-point float validator.

#include "panels/common/panel_cm_multifuction.h"

#include <QtTest>

#include <functional>
#include <stdexcept>

using namespace orlune;

namespace {

// Host panel whose answers come from public containers that each test fills before calling the
// lookups. It holds no logic of its own, so an untouched instance acts as a panel with no
// registers, no named values, no sequences and no offset hook.
class FakeHost : public ChannelHostPanel {
public:
    QHash<QString, int> map;
    // Also holds the counts. A name that is not in here reads as an invalid QVariant, which is how
    // a test says the panel lacks that value.
    QVariantMap values;
    // name -> length; a negative length makes taking the length throw
    QHash<QString, qsizetype> sequences;
    // Left empty, it makes provides_di_mode_register_offset() report false. Calling an empty
    // std::function throws std::bad_function_call, so that flag has to be consulted before
    // _di_mode_register_offset().
    std::function<std::optional<int>(int)> hook;

    QHash<QString, int> panel_register_map() const override { return map; }
    QVariant panel_value(const QString &name) const override { return values.value(name); }
    // Keeps three cases apart: an unknown name gives nullopt, a known name gives its length, zero
    // included, and a negative entry throws.
    std::optional<qsizetype> panel_sequence_length(const QString &name) const override
    {
        if (!sequences.contains(name))
            return std::nullopt;
        if (sequences.value(name) < 0)
            throw std::runtime_error("no length");
        return sequences.value(name);
    }
    bool provides_di_mode_register_offset() const override { return bool(hook); }
    std::optional<int> _di_mode_register_offset(int di_index) const override { return hook(di_index); }
};

// A panel that answers its counts through the typed accessors only.
class TypedCountHost : public ChannelHostPanel {
public:
    // No named value is set up in this class, so 6 can only reach a lookup through this accessor.
    // The latch count of 0 below is there to be refused.
    QVariant digital_input_count() const override { return 6; }
    QVariant latch_count() const override { return 0; }
};

// Returns the lookup error's text, or an empty string when fn completes. A non-empty result
// therefore proves both that PanelLookupError was thrown and that it carries a message. Exceptions
// of other types pass through and fail the test.
QString error_of(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const PanelLookupError &e) {
        return e.message();
    }
    return QString();
}

} // namespace

// Qt Test runs the private slots and pairs each one with the slot of the same name plus _data,
// calling it once per row. A new case must keep that naming to receive its rows.
class TestCalibrationLookups : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addr_lookup();
    void required_counts_data();
    void required_counts();
    void typed_counts_answer_by_name();
    void di_register_offset_data();
    void di_register_offset();
    void di_register_offset_hook();
    void ai_len_data();
    void ai_len();
    void ai_len_count_not_a_number();
    void validator_data();
    void validator();
};

void TestCalibrationLookups::addr_lookup()
{
    FakeHost host;
    // REG_X gets different numbers in the two sources, so the result tells which one answered: 810
    // from the table, 5 from the named value.
    host.map.insert(QStringLiteral("REG_X"), 810);
    host.values.insert(QStringLiteral("REG_X"), 5);
    host.values.insert(QStringLiteral("REG_Y"), 810.7);
    host.values.insert(QStringLiteral("REG_BAD"), QStringLiteral("ten"));

    QCOMPARE(cm::_panel_addr(host, QStringLiteral("REG_X")), 810); // the table wins
    QCOMPARE(cm::_panel_addr(host, QStringLiteral("REG_Y")), 810); // named value, truncated
    const QString missing = error_of([&] { cm::_panel_addr(host, QStringLiteral("REG_NOPE")); });
    QVERIFY(!missing.isEmpty());
    QVERIFY(missing.contains(QStringLiteral("REG_NOPE")));
    const QString bad = error_of([&] { cm::_panel_addr(host, QStringLiteral("REG_BAD")); });
    QVERIFY(bad.contains(QStringLiteral("REG_BAD")));
    // Without a register map the named value answers.
    host.map.clear();
    QCOMPARE(cm::_panel_addr(host, QStringLiteral("REG_X")), 5);
}

void TestCalibrationLookups::required_counts_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("expected"); // 0: throws
    // Zero can double as the "throws" marker because a count of zero is itself refused. The 0.5
    // row fixes the order of steps: truncation comes first and gives 0, and only then is the count
    // required to be positive.
    QTest::newRow("4") << QVariant(4) << 4;
    QTest::newRow("4.9 truncates") << QVariant(4.9) << 4;
    QTest::newRow("text 3") << QVariant(QStringLiteral("3")) << 3;
    QTest::newRow("0") << QVariant(0) << 0;
    QTest::newRow("-3") << QVariant(-3) << 0;
    QTest::newRow("0.5 -> 0") << QVariant(0.5) << 0;
    QTest::newRow("absent") << QVariant() << 0;
    QTest::newRow("not a number") << QVariant(QStringLiteral("x")) << 0;
}

void TestCalibrationLookups::required_counts()
{
    QFETCH(QVariant, value);
    QFETCH(int, expected);
    FakeHost host;
    // An invalid value is not inserted, so the "absent" row runs against a host without these
    // names.
    if (value.isValid()) {
        host.values.insert(cm::DI_COUNT(), value);
        host.values.insert(cm::LATCH_COUNT(), value);
        host.values.insert(QStringLiteral("ANY_COUNT"), value);
    }
    // The same row goes through all three lookups, so they must agree on truncation, numeric text
    // and refusal. The lambdas hold host by reference, and it outlives the loop.
    for (const auto &fn : std::vector<std::function<int()>>{
             [&] { return cm::_panel_di_len(host); },
             [&] { return cm::_panel_latch_len(host); },
             [&] { return cm::_panel_required_count(host, QStringLiteral("ANY_COUNT")); }}) {
        if (expected > 0) {
            QCOMPARE(fn(), expected);
        } else {
            QString msg;
            try {
                fn();
            } catch (const PanelLookupError &e) {
                msg = e.message();
            }
            QVERIFY2(!msg.isEmpty(), "expected a lookup error");
            QVERIFY(!msg.contains(QStringLiteral("-3"))); // the message names the count, not the value
        }
    }
}

void TestCalibrationLookups::typed_counts_answer_by_name()
{
    TypedCountHost host;
    QCOMPARE(cm::_panel_di_len(host), 6);
    // Asking by the count's name must reach the same typed accessor as _panel_di_len().
    QCOMPARE(cm::_panel_required_count(host, cm::DI_COUNT()), 6);
    QVERIFY(!error_of([&] { cm::_panel_latch_len(host); }).isEmpty());
}

void TestCalibrationLookups::di_register_offset_data()
{
    QTest::addColumn<QVariant>("index");
    QTest::addColumn<int>("expected");
    // Inputs are numbered from 1 and offsets from 0, so input 2 gives 1. Anything below 1 is held
    // at offset 0, and 2.7 is cut to 2 before the subtraction, giving 1.
    QTest::newRow("2") << QVariant(2) << 1;
    QTest::newRow("1") << QVariant(1) << 0;
    QTest::newRow("0") << QVariant(0) << 0;
    QTest::newRow("-5") << QVariant(-5) << 0;
    QTest::newRow("2.7 truncates") << QVariant(2.7) << 1;
    QTest::newRow("not a number") << QVariant(QStringLiteral("x")) << 0;
    QTest::newRow("absent") << QVariant() << 0;
}

void TestCalibrationLookups::di_register_offset()
{
    QFETCH(QVariant, index);
    QFETCH(int, expected);
    // The hook stays empty here, so these rows cover plain numbering alone.
    FakeHost host;
    QCOMPARE(cm::_resolve_di_register_offset(host, index), expected);
}

void TestCalibrationLookups::di_register_offset_hook()
{
    FakeHost host;
    QList<int> asked;
    host.hook = [&](int idx) -> std::optional<int> {
        // Recorded before any branch, so the call that throws is logged too.
        asked.append(idx);
        if (idx == 5)
            return 4;
        if (idx == 3)
            throw std::runtime_error("broken");
        if (idx == 1)
            return 40;
        if (idx == 7)
            return -2;
        return std::nullopt;
    };
    // Plain numbering would also give 4 for input 5; the answers -2 and 40 further down are the
    // ones that could come only from the hook.
    QCOMPARE(cm::_resolve_di_register_offset(host, 5), 4);
    QCOMPARE(cm::_resolve_di_register_offset(host, 3), 2);   // throws: plain numbering
    QCOMPARE(cm::_resolve_di_register_offset(host, 6), 5);   // no value: plain numbering
    QCOMPARE(cm::_resolve_di_register_offset(host, 7), -2);  // the hook's answer stands
    QCOMPARE(cm::_resolve_di_register_offset(host, QVariant(QStringLiteral("?"))), 40); // input 1
    // One entry per lookup: the hook is asked once each time, with no retry after a throw or an
    // empty answer. The final 1 shows that an unreadable index is replaced before the hook is
    // asked.
    QCOMPARE(asked, (QList<int>{5, 3, 6, 7, 1}));
}

void TestCalibrationLookups::ai_len_data()
{
    const QStringList counts = cm::AI_COUNT_NAMES();
    const QStringList seqs = cm::AI_SEQUENCE_NAMES();
    // The rows below index up to counts[2] and seqs[4]. A failed QCOMPARE returns from the
    // function, so a shortened list is reported here instead of being read out of range.
    QCOMPARE(counts.size(), 3);
    QCOMPARE(seqs.size(), 5);

    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<QVariantMap>("sequences"); // name -> length (-1 throws)
    QTest::addColumn<int>("expected");

    QTest::newRow("first count 0, second 4") << QVariantMap{{counts[0], 0}, {counts[1], 4}} << QVariantMap{} << 4;
    QTest::newRow("first positive count wins over sequences")
        << QVariantMap{{counts[0], 8}, {counts[2], 2}} << QVariantMap{{seqs[0], 3}} << 8;
    QTest::newRow("fractional count truncates") << QVariantMap{{counts[2], 2.9}} << QVariantMap{} << 2;
    QTest::newRow("negative count does not stop the search")
        << QVariantMap{{counts[0], -1}} << QVariantMap{{seqs[1], 6}} << 6;
    QTest::newRow("empty first sequence, two-element third")
        << QVariantMap{} << QVariantMap{{seqs[0], 0}, {seqs[2], 2}} << 2;
    QTest::newRow("sequence whose length throws is skipped")
        << QVariantMap{} << QVariantMap{{seqs[0], -1}, {seqs[4], 3}} << 3;
    // Unlike the required counts, an analog input count that is found nowhere falls back to 1
    // instead of throwing.
    QTest::newRow("nothing at all") << QVariantMap{} << QVariantMap{} << 1;
}

void TestCalibrationLookups::ai_len()
{
    QFETCH(QVariantMap, values);
    QFETCH(QVariantMap, sequences);
    QFETCH(int, expected);
    FakeHost host;
    host.values = values;
    for (auto it = sequences.begin(); it != sequences.end(); ++it)
        host.sequences.insert(it.key(), it.value().toLongLong());
    QCOMPARE(cm::_panel_ai_len(host), expected);
}

// Text that is not a number is an error even though a sequence of length 4 could have answered.
// Zero and negative counts, by contrast, let the search go on.
void TestCalibrationLookups::ai_len_count_not_a_number()
{
    FakeHost host;
    host.values.insert(cm::AI_COUNT_NAMES()[1], QStringLiteral("four"));
    host.sequences.insert(cm::AI_SEQUENCE_NAMES()[0], 4);
    QVERIFY(!error_of([&] { cm::_panel_ai_len(host); }).isEmpty());
}

void TestCalibrationLookups::validator_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("state");
    // Intermediate is for text that may still grow into a number, such as blanks or a single
    // minus. Invalid is for text that further typing is not allowed to rescue.
    const int I = QValidator::Intermediate, X = QValidator::Invalid, A = QValidator::Acceptable;
    QTest::newRow("empty") << "" << I;
    QTest::newRow("blanks") << "   " << I;
    QTest::newRow("minus") << "-" << I;
    QTest::newRow("minus with blanks") << " - " << I;
    // Ordinary float parsing would read this as 1000, but exponents are refused in either letter
    // case.
    QTest::newRow("1e3") << "1e3" << X;
    QTest::newRow("2E-1") << "2E-1" << X;
    QTest::newRow("lone e") << "e" << X;
    QTest::newRow("1.5") << "1.5" << A;
    QTest::newRow("-0.000123") << "-0.000123" << A;
    QTest::newRow("123") << "123" << A;
    QTest::newRow("blanks around") << "  12.5 " << A;
    QTest::newRow("six decimals") << "1.123456" << A;
    // Digits on one side of the point are enough, but a point without any digit is Invalid.
    QTest::newRow("trailing point") << "12." << A;
    QTest::newRow("leading point") << ".5" << A;
    QTest::newRow("seven decimals") << "1.1234567" << X;
    QTest::newRow("letters") << "abc" << X;
    QTest::newRow("double minus") << "--1" << X;
    QTest::newRow("lone point") << "." << X;
    QTest::newRow("plus") << "+1" << X;
    QTest::newRow("comma") << "1,5" << X;
    // QChar::isDigit() accepts this character, so a check built on it would let the row through.
    QTest::newRow("non-ascii digit") << QString(QChar(0x0663)) << X;
}

void TestCalibrationLookups::validator()
{
    QFETCH(QString, text);
    QFETCH(int, state);
    FixedFloatValidator v;
    QString edited = text;
    // validate() takes text and cursor by reference and could alter both. The cursor starts at 2
    // even for shorter texts, so pulling it back to the end of the text would also fail.
    int pos = 2;
    QCOMPARE(int(v.validate(edited, pos)), state);
    QCOMPARE(edited, text); // never changes the text
    QCOMPARE(pos, 2);       // nor the cursor
}

// The class is declared in a .cpp file, so its moc output has to be included here, after the full
// class definition.
QTEST_MAIN(TestCalibrationLookups)
#include "test_calibration_lookups.moc"
