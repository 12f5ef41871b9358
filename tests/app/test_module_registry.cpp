/*
 * Checks the module table and its lookups with no window and no link: how the entries are
 * numbered, the lookup by uid, the choice between the hardware variants of one uid, and which
 * selector values count as a module. Each data-driven test takes its rows from the slot of the
 * same name ending in _data. The expected counts and keys are written out as literals, so adding a
 * module to the table means changing them here too.
 */
#include "app/module_registry.h"

#include <QSet>
#include <QtTest>

using namespace orlune;

class TestModuleRegistry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void table_invariants()
    {
        const auto &reg = MODULE_REGISTRY();
        QCOMPARE(int(reg.size()), 28);
        QSet<QString> keys, names;
        QSet<int> uids;
        // Listed entries are numbered 1, 2, 3 and on in table order; a hidden variant leaves the
        // loop early and uses up no number. With 28 entries, one of them hidden, the counter ends
        // at 28 after giving out 1 to 27.
        int next_row = 1;
        for (const auto &e : reg) {
            QVERIFY2(!keys.contains(e.key), qPrintable(e.key));
            QVERIFY2(!names.contains(e.display_name), qPrintable(e.display_name));
            keys.insert(e.key);
            names.insert(e.display_name);
            if (e.combo_hidden) {
                // A hidden variant repeats the row of its listed family member, which comes first.
                const ModuleRegistryEntry *listed = first_entry_with_combo_index(e.combo_index);
                QVERIFY(listed && listed != &e && !listed->combo_hidden && listed->uid == e.uid);
                continue;
            }
            QCOMPARE(e.combo_index, next_row++);
            // Entries with a hardware version may share their uid with a variant, so only the
            // others are held to a uid of their own.
            if (!e.hw_version) {
                QVERIFY2(!uids.contains(e.uid), qPrintable(e.key));
                uids.insert(e.uid);
            }
        }
        QCOMPARE(next_row, 28);
        QCOMPARE(test_station_entry().uid, -1);
        int ignore_first = 0;
        for (const auto &e : reg)
            ignore_first += e.ignore_first_loss ? 1 : 0;
        QCOMPARE(ignore_first, 15);
    }

    void uid_lookup_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<bool>("found");
        QTest::newRow("17") << 17 << false;
        QTest::newRow("21") << 21 << false;
        QTest::newRow("28") << 28 << false;
        QTest::newRow("0") << 0 << false;
        QTest::newRow("30") << 30 << false;
        QTest::newRow("1") << 1 << true;
        QTest::newRow("29") << 29 << true;
    }
    void uid_lookup()
    {
        QFETCH(int, uid);
        QFETCH(bool, found);
        QCOMPARE(first_entry_with_uid(uid) != nullptr, found);
    }

    void variant_resolution_data()
    {
        QTest::addColumn<int>("hw");   // -1: no version read
        QTest::addColumn<QString>("expected_key");
        QTest::newRow("5 -> v3") << 5 << "dlms";
        QTest::newRow("3 -> v3") << 3 << "dlms";
        QTest::newRow("2 -> v2") << 2 << "dlms_h2";
        QTest::newRow("1 -> lowest") << 1 << "dlms_h2";
        QTest::newRow("0 -> lowest") << 0 << "dlms_h2";
        QTest::newRow("none -> highest") << -1 << "dlms";
    }
    void variant_resolution()
    {
        QFETCH(int, hw);
        QFETCH(QString, expected_key);
        const ModuleRegistryEntry *found = first_entry_with_uid(12);
        QVERIFY(found);
        QCOMPARE(found->key, QStringLiteral("dlms"));
        // The int column cannot hold "no version", so -1 becomes nullopt here, while 0 goes
        // through as a version that was read.
        const auto &resolved = resolve_module_variant(*found, hw < 0 ? std::nullopt : std::optional<int>(hw));
        QCOMPARE(resolved.key, expected_key);
        QCOMPARE(resolved.combo_index, 15);
    }

    void entry_outside_a_family_stands()
    {
        const ModuleRegistryEntry *e = first_entry_with_uid(14);
        QVERIFY(e);
        // Addresses are compared, not contents: the very entry passed in must come back, whatever
        // the version.
        QCOMPARE(&resolve_module_variant(*e, 7), e);
        QCOMPARE(&resolve_module_variant(*e, std::nullopt), e);
    }

    void valid_module_index_data()
    {
        QTest::addColumn<QVariant>("idx");
        QTest::addColumn<bool>("valid");
        QTest::newRow("0") << QVariant(0) << false;
        QTest::newRow("-1") << QVariant(-1) << false;
        QTest::newRow("-3") << QVariant(-3) << false;
        // One past the last listed row, 27: the table has 28 entries, but the hidden one shares
        // row 15.
        QTest::newRow("28") << QVariant(28) << false;
        QTest::newRow("letters") << QVariant(QStringLiteral("abc")) << false;
        QTest::newRow("null") << QVariant() << false;
        QTest::newRow("1") << QVariant(1) << true;
        QTest::newRow("text 1") << QVariant(QStringLiteral("1")) << true;
        QTest::newRow("shared 15") << QVariant(15) << true;
        QTest::newRow("27") << QVariant(27) << true;
    }
    void valid_module_index()
    {
        QFETCH(QVariant, idx);
        QFETCH(bool, valid);
        QCOMPARE(is_valid_module_index(idx), valid);
    }
};

// Guiless means a QCoreApplication only, so a test that builds a widget cannot go in here.
QTEST_GUILESS_MAIN(TestModuleRegistry)
#include "test_module_registry.moc"
