/*
 * Checks that scrambling bytes with a one-byte key keeps their length and is undone by scrambling
 * again with the same key, over all 256 keys. Qt Test runs a slot once per row of its matching
 * _data slot, so new cases go into the tables. Further checks cover malformed UTF-8 and string and
 * byte literals.
 */
#include "core/scramble.h"

#include <QtTest>

using namespace orlune;

class TestScramble : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void roundtrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("ascii") << QStringLiteral("Connect (F2)");
        QTest::newRow("two-byte") << QStringLiteral("Gr\u00fc\u00dfe");
        QTest::newRow("beyond BMP") << QString::fromUtf8("meter \xf0\x9f\x94\x8c ok");
    }
    void roundtrip()
    {
        QFETCH(QString, text);
        const QByteArray utf8 = text.toUtf8();
        // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the
        // loop.
        for (int key = 0; key <= 255; ++key) {
            const QByteArray scrambled = _b(utf8, static_cast<std::uint8_t>(key));
            QCOMPARE(scrambled.size(), utf8.size());
            QCOMPARE(_b(scrambled, static_cast<std::uint8_t>(key)), utf8);
            QCOMPARE(_s(scrambled, static_cast<std::uint8_t>(key)), text);
        }
    }

    void key_zero_stores_plain_bytes()
    {
        const QByteArray plain("abc");
        QCOMPARE(_b(plain, 0), plain);
    }

    void ill_formed_utf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        // The literals are split because a hex escape swallows all hex digits after it, here the c
        // and d.
        QTest::newRow("lone continuation") << QByteArray("ab\x80" "cd") << QString::fromUtf8("ab\xef\xbf\xbd" "cd");
        QTest::newRow("truncated sequence at end") << QByteArray("ok\xc3") << QString::fromUtf8("ok\xef\xbf\xbd");
    }
    void ill_formed_utf8()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        const std::uint8_t key = 0x5c;
        QCOMPARE(_s(_b(bytes, key), key), expected);
    }

    void compile_time_literals()
    {
        QCOMPARE(SL("Orlune \u00e9"), QString::fromUtf8("Orlune \xc3\xa9"));
        QCOMPARE(SB("\x89PNG"), QByteArray("\x89PNG"));
        QCOMPARE(SL(""), QString());
    }
};

QTEST_GUILESS_MAIN(TestScramble)
#include "test_scramble.moc"
