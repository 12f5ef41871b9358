// The meter gateway's register helpers, unit table and billing-profile files:
// value conversions as tables, chunked block reads against a loopback
// device, and profile files written to a temporary folder.

#include "dlms_image.h"
#include "loopback_device.h"

#include "modbus/link_description.h"
#include "panels/meter/panel_dlms_map.h"
#include "panels/meter/panel_dlms_profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace orlune;
using namespace orlune::dlms;
using orlune::test::LoopbackDevice;

// Checks the meter helpers through Qt Test, which runs each private slot as a test and feeds a
// slot such as units() one row at a time from the slot of the same name ending in _data. Pure
// conversions compare one call with one expected text or number. The block read goes through a
// real Modbus client to a loopback device whose request log shows what was sent. Profile tests
// write bytes to a fresh temporary folder and load them back by path, because the suffix and the
// file name take part in the result. Tests share no members, so they can run singly or in another
// order.
class TestDlmsHelpers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void format_scaled_data()
    {
        // The value is rounded to decimals places first, then trailing zeros are dropped until
        // min_decimals places are left: 230.1 becomes 230.1000 and then 230.100. With 0 as the
        // minimum the point goes as well, so 2.00 ends as 2.
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<int>("min_decimals");  // -1: none
        QTest::addColumn<QString>("expected");
        QTest::newRow("drops zeros to three") << 230.1 << 4 << 3 << "230.100";
        QTest::newRow("keeps four") << 12.34567 << 4 << 3 << "12.3457";
        QTest::newRow("integer") << 5.0 << 4 << 3 << "5.000";
        QTest::newRow("large") << 1234567.0 << 4 << 3 << "1234567.000";
        // The sign survives rounding to zero: -0.00001 at four places is -0.0000, which shortens
        // to -0.000.
        QTest::newRow("negative zero keeps sign") << -0.00001 << 4 << 3 << "-0.000";
        QTest::newRow("min equals decimals") << 1.23 << 3 << 3 << "1.230";
        QTest::newRow("no decimals") << 7.0 << 0 << 0 << "7";
        QTest::newRow("point goes") << 2.0 << 2 << 0 << "2";
        QTest::newRow("half") << 1.5 << 2 << 0 << "1.5";
        // 0.125 and 0.375 are exact in binary, so they are true ties and go to the even digit,
        // 0.12 and 0.38. 2.675 is stored slightly below its decimal value and so rounds down to
        // 2.67. A helper that rounds halves up fails here.
        QTest::newRow("tie to even") << 0.125 << 2 << -1 << "0.12";
        QTest::newRow("tie up") << 0.375 << 2 << -1 << "0.38";
        QTest::newRow("binary below half") << 2.675 << 2 << -1 << "2.67";
        QTest::newRow("small negative") << -0.0004 << 3 << 1 << "-0.0";
        QTest::newRow("scaled energy") << 567e-4 << 4 << 3 << "0.0567";
        QTest::newRow("infinity") << qInf() << 4 << 3 << "inf";
    }
    void format_scaled()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(int, min_decimals);
        QFETCH(QString, expected);
        // The table holds plain ints, so -1 stands for "no minimum" and is turned into an empty
        // optional here; 0 is a real minimum and must stay distinct from it.
        QCOMPARE(dlms::format_scaled(value, decimals, min_decimals < 0 ? std::nullopt : std::optional<int>(min_decimals)),
                 expected);
    }

    void display_rule_data()
    {
        // The shown number is raw times ten to the power of scale, with at least three places and
        // a fourth if it is needed: 567 at -4 gives 0.0567, while 500 at -3 gives 0.500.
        QTest::addColumn<qint64>("raw");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("567 e-4") << qint64(567) << -4 << "0.0567";
        QTest::newRow("500 e-3") << qint64(500) << -3 << "0.500";
        QTest::newRow("123 e-2") << qint64(123) << -2 << "1.230";
        QTest::newRow("230 e0") << qint64(230) << 0 << "230.000";
        QTest::newRow("7 e2") << qint64(7) << 2 << "700.000";
        // Ten to the 400th is beyond a double, and zero times infinity would be NaN. Raw zero
        // therefore has to come out as 0.000 whatever the scale.
        QTest::newRow("zero at huge scaler") << qint64(0) << 400 << "0.000";
    }
    void display_rule()
    {
        QFETCH(qint64, raw);
        QFETCH(int, scale);
        QFETCH(QString, expected);
        // An empty result is turned into a marker text, so a refused value fails the comparison
        // with a readable message.
        QCOMPARE(scaled_text(raw, scale).value_or(QStringLiteral("<none>")), expected);
    }

    // Same scale as the zero row above, but 5 times ten to the 400th has no finite double, so the
    // result is empty and not "inf".
    void display_rule_refuses_values_beyond_double() { QVERIFY(!scaled_text(5, 400)); }

    void words()
    {
        // Register numbers count from 30001 and wire offsets from 0, hence 30200 - 30001 = 199.
        QCOMPARE(modbus_offset(30001), 0);
        QCOMPARE(modbus_offset(30200), 199);
        QCOMPARE(dlms::u16_to_s16(65535), -1);
        QCOMPARE(dlms::u16_to_s16(65532), -4);
        // Inputs outside 0 to 65535 are reduced to their low 16 bits: 65536 becomes 0 and -1 stays
        // -1.
        QCOMPARE(dlms::u16_to_s16(65536), 0);
        QCOMPARE(dlms::u16_to_s16(-1), -1);
        QCOMPARE(to_signed_int32(0xFFFF, 0xFFFF), -1);
        // The low word comes first and the high word second, so (0x0000, 0x8000) is the smallest
        // 32-bit value and (0, 1) is 65536. Swapped words would turn the latter into 1.
        QCOMPARE(to_signed_int32(0x0000, 0x8000), std::numeric_limits<qint32>::min());
        QCOMPARE(to_signed_int32(0xFFFF, 0x7FFF), std::numeric_limits<qint32>::max());
        QCOMPARE(to_signed_int32(0, 1), 65536);
    }

    void ascii_data()
    {
        QTest::addColumn<QVector<quint16>>("registers");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QVector<quint16>{} << QString();
        // Each register gives its low byte, then its high byte: 0x4241 is 0x41 'A' and 0x42 'B'.
        // 0x0043 adds 'C' and a NUL, which is cut from the end.
        QTest::newRow("low byte first, trailing NUL") << QVector<quint16>{0x4241, 0x0043} << QStringLiteral("ABC");
        // Trailing NULs are cut once, before white space. The bytes here are A, B, NUL, space: the
        // text does not end in a NUL, so nothing is cut at first, and trimming the space then
        // leaves the NUL in place.
        QTest::newRow("NUL behind a space stays")
            << QVector<quint16>{0x4241, 0x2000} << QStringLiteral("AB") + QChar(0);
        QTest::newRow("only NULs") << QVector<quint16>{0, 0} << QString();
        QTest::newRow("version") << QVector<quint16>{0x3356} << QStringLiteral("V3");
        QTest::newRow("high byte is no ASCII") << QVector<quint16>{0xC041} << QStringLiteral("A\uFFFD");
        // White space at the ends includes the separators 0x1C-0x1F, after
        // the NULs; inside the text they stay.
        QTest::newRow("separators at both ends") << QVector<quint16>{0x411C, 0x1F42} << QStringLiteral("AB");
        QTest::newRow("separators behind a NUL") << QVector<quint16>{0x4241, 0x1E1D, 0x0000} << QStringLiteral("AB");
        QTest::newRow("every padding kind") << QVector<quint16>{0x0920, 0x0B0A, 0x0D0C, 0x1D1C, 0x1F1E, 0x5A20}
                                            << QStringLiteral("Z");
        QTest::newRow("separator inside stays") << QVector<quint16>{0x1C41, 0x0042}
                                                << QStringLiteral("A") + QChar(0x1C) + QStringLiteral("B");
        QTest::newRow("a NUL before the separators stays")
            << QVector<quint16>{0x4241, 0x1C00} << QStringLiteral("AB") + QChar(0);
    }
    void ascii()
    {
        QFETCH(QVector<quint16>, registers);
        QFETCH(QString, expected);
        QCOMPARE(decode_ascii_registers(registers), expected);
    }

    void units_data()
    {
        QTest::addColumn<QVariant>("code");
        QTest::addColumn<QString>("expected");
        QTest::newRow("W") << QVariant(27) << "W";
        QTest::newRow("V") << QVariant(35) << "V";
        QTest::newRow("A") << QVariant(33) << "A";
        QTest::newRow("degree") << QVariant(8) << QStringLiteral("°");
        // Codes 0 and 255 show a dash, whereas 41 and 300 have no entry and show their own number,
        // so an unknown unit stays recognisable.
        QTest::newRow("0") << QVariant(0) << "-";
        QTest::newRow("255") << QVariant(255) << "-";
        QTest::newRow("gap in the table") << QVariant(41) << "41";
        QTest::newRow("outside") << QVariant(300) << "300";
        QTest::newRow("negative") << QVariant(-1) << "-1";
        QTest::newRow("text code") << QVariant(QStringLiteral("33")) << "A";
        QTest::newRow("signed text code") << QVariant(QStringLiteral("+27")) << "W";
        // Text is looked up as a number, yet a miss returns the text as it came: "+41" keeps its
        // plus sign.
        QTest::newRow("signed text, no entry keeps its text") << QVariant(QStringLiteral("+41")) << "+41";
        QTest::newRow("dash") << QVariant(QStringLiteral("-")) << "-";
        QTest::newRow("other text") << QVariant(QStringLiteral("kWh")) << "kWh";
    }
    void units()
    {
        QFETCH(QVariant, code);
        QFETCH(QString, expected);
        QCOMPARE(get_unit_str(code), expected);
    }

    // 130 registers in chunks of 60: three requests; a refused second chunk
    // ends the read without a third.
    void chunked_read()
    {
        LoopbackDevice dev;
        QVERIFY(dev.start());
        test::RequestLog log;
        log.attach(dev);
        ModbusClientPtr client = make_modbus_client(dev.link(0.5));
        QVERIFY(client->connect());

        // Each register holds its own index, so a chunk that is lost, repeated or out of order
        // shows up in the comparison.
        QVector<quint16> values(130);
        for (int i = 0; i < 130; ++i)
            values[i] = static_cast<quint16>(i);
        dev.set_input(100, values);
        auto read = read_input_block_chunked(*client, 30101, 130, 1, 60);
        QVERIFY(read);
        QCOMPARE(*read, values);
        // Register 30101 is offset 100, and 130 registers split into 60, 60 and 10, which start at
        // 100, 160 and 220. The 4 is the Modbus function that reads input registers.
        QCOMPARE(log.take(), (QVector<QPair<int, int>>{{4, 100}, {4, 160}, {4, 220}}));

        // A count of zero succeeds with an empty list, which differs from a failed read, and sends
        // no request. The size check relies on take() having emptied the log above.
        QVERIFY(read_input_block_chunked(*client, 30101, 0, 1)->isEmpty());
        QCOMPARE(log.size(), 0);

        // A chunk past the end of the register map is refused by the device.
        read = read_input_block_chunked(*client, 30001 + 65416, 130, 1, 60);
        // The chunks would start at 65416, 65476 and 65536, and the last start does not fit a
        // 16-bit Modbus address. One failing chunk fails the whole read; no partial block is
        // returned, and the log holds two requests.
        QVERIFY(!read);
        QCOMPARE(log.take().size(), 2);

        // Two kinds of failure are told apart. A device that answers with an exception gives no
        // values but leaves link_error empty; once the client is closed, the same call fills it.
        // Callers can thus tell a refused register from a dead connection.
        dev.set_exception(2);
        QString link_error;
        QVERIFY(!read_input_block(*client, 30001, 1, 1, &link_error));
        QVERIFY(link_error.isEmpty());
        client->close();
        QVERIFY(!read_input_block(*client, 30001, 1, 1, &link_error));
        QVERIFY(!link_error.isEmpty());
    }

    // ---------------------------------------------------------------- profiles

    void profiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("items");  // "obis|description"

        // The name and descriptions are trimmed. An empty "obis" or the number 0 gives way to
        // "obis_code", and of the last three elements, 5, "text" and {}, just one blank entry
        // comes through.
        QTest::newRow("object with name and items") << "tariff.json"
            << QByteArray(R"({"profile_name": " Monthly ", "parameters": [)"
                          R"({"obis": "1.8.0", "desc": "Active import"},)"
                          R"({"obis": "", "obis_code": "2.8.0", "description": " Active export "},)"
                          R"({"obis": 0, "obis_code": "3.8.0"}, 5, "text", {}]})")
            << "Monthly" << QStringList{"1.8.0|Active import", "2.8.0|Active export", "3.8.0|", "|"};
        QTest::newRow("upper-case suffix, bare array, name from file") << "Tariff 1.JSON"
            << QByteArray(R"([{"obis_code": 15, "parameter_description": "Fifteen"}])") << "Tariff 1"
            << QStringList{"15|Fifteen"};
        QTest::newRow("name null keeps the file's") << "p.json"
            << QByteArray(R"({"profile_name": null, "parameters": []})") << "p" << QStringList{};
        // A name that is present but blank stays blank after trimming; the file's name steps in
        // for a null or absent one.
        QTest::newRow("name of spaces is empty") << "p.json"
            << QByteArray(R"({"profile_name": "   ", "parameters": []})") << "" << QStringList{};
        QTest::newRow("number as name") << "p.json" << QByteArray(R"({"profile_name": 5})") << "5"
                                        << QStringList{};
        // A "parameters" value that is no list gives an empty profile, not a refusal.
        QTest::newRow("items as object") << "p.json" << QByteArray(R"({"parameters": {"obis": "1"}})") << "p"
                                         << QStringList{};
        // Covers a comma and doubled quotes inside quoted cells, and a row shorter than the
        // header, whose absent cells read as empty. The empty line is skipped, but a row of bare
        // commas counts as a blank entry.
        QTest::newRow("csv with quoting and a short row") << "billing.csv"
            << QByteArray("obis,obis_code,Description,extra\r\n"
                          "1.8.0,,\"Import, total\",x\r\n"
                          ",2.8.0,\"Say \"\"hi\"\"\"\r\n"
                          "\r\n"
                          "3.8.0\r\n"
                          ",,,\r\n")
            << "billing"
            << QStringList{"1.8.0|Import, total", "2.8.0|Say \"hi\"", "3.8.0|", "|"};
        // A spreadsheet export in a legacy code page: what is no UTF-8
        // becomes U+FFFD, the rest imports.
        QTest::newRow("csv in Latin-1") << "latin.csv"
            << QByteArray("obis_code,Description\n1.8.0,Bez\xfcg\n2.8.0,Export\n") << "latin"
            << QStringList{QStringLiteral("1.8.0|Bez\uFFFDg"), "2.8.0|Export"};
        // One entry with text is enough to accept the file, and its blank rows are then kept.
        QTest::newRow("csv with some entries without texts") << "some.csv"
            << QByteArray("obis_code,Description\n1.8.0,Import\n,\n") << "some"
            << QStringList{"1.8.0|Import", "|"};
        // Unknown columns are accepted while there are no rows to mislabel; the same kind of
        // header with rows below it is refused in unreadable_profiles.
        QTest::newRow("csv header naming no known column, no rows") << "x.csv" << QByteArray("name,value\n")
            << "x" << QStringList{};
        QTest::newRow("csv header only") << "h.CSV" << QByteArray("obis_code,Description\n") << "h"
                                         << QStringList{};
        // The content would be malformed JSON, but the suffix decides, so it is not parsed and the
        // result is an empty profile named after the file.
        QTest::newRow("other suffix is not read") << "notes.txt" << QByteArray("{") << "notes"
                                                   << QStringList{};
    }
    void profiles()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, name);
        QFETCH(QStringList, items);
        QTemporaryDir dir;
        const QString path = dir.filePath(file);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        // Closing flushes the buffered bytes; without it the loader could find the file short or
        // empty.
        f.close();
        QString error;
        const auto profile = load_profile_file(path, &error);
        QVERIFY2(profile, qPrintable(error));
        QCOMPARE(profile->name, name);
        QStringList got;
        for (const auto &item : profile->items)
            got << item.obis_code + QLatin1Char('|') + item.description;
        QCOMPARE(got, items);
    }

    // Damaged and foreign files: refused with a reason that names the file,
    // never taken as a profile of blank entries.
    void unreadable_profiles_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");  // a word the refusal gives
        static const char16_t text16[] = u"obis_code,Description\r\n1.8.0,Import\r\n";
        // 0xFF 0xFE is the little-endian mark, and the text is copied in the machine's own byte
        // order, so the two agree on a little-endian host. The size leaves out the terminating
        // char16_t.
        const QByteArray utf16_csv = QByteArray("\xff\xfe", 2) +
            QByteArray(reinterpret_cast<const char *>(text16), sizeof text16 - sizeof(char16_t));
        const QByteArray utf16_no_bom = utf16_csv.mid(2);
        QByteArray noise(4096, '\0');
        // A fixed formula keeps the noise the same on each run. It starts 13, 151, and 151 (0x97)
        // is a UTF-8 continuation byte with no lead byte, so strict decoding fails at once.
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = static_cast<char>((i * 7919 + 13) % 251);
        QTest::newRow("malformed json") << "bad.json" << QByteArray("{\"parameters\": [") << "JSON";
        QTest::newRow("json not utf-8") << "latin.json" << QByteArray("[{\"desc\": \"caf\xe9\"}]") << "UTF-8";
        // Read leniently, a UTF-16 file or random bytes name no known column:
        // the rows label nothing.
        QTest::newRow("csv in UTF-16 with its byte-order mark") << "u16.csv" << utf16_csv << "column";
        QTest::newRow("csv in UTF-16 without a mark") << "u16.csv" << utf16_no_bom << "column";
        // The text is plain ASCII widened to 16 bits, so its bytes, NULs included, would pass a
        // bare UTF-8 decode. The refusal has to mention UTF-8 all the same.
        QTest::newRow("json in UTF-16") << "u16.json" << utf16_no_bom << "UTF-8";
        QTest::newRow("random bytes as csv") << "noise.csv" << noise << "column";
        QTest::newRow("random bytes as json") << "noise.json" << noise << "UTF-8";
        QTest::newRow("csv with no known column") << "other.csv" << QByteArray("name,value\nPump,3\nFan,4\n")
                                                  << "column";
        // The columns are known here, so the refusal must speak of the entries and not of the
        // columns.
        QTest::newRow("csv whose known columns are all empty") << "blank.csv"
            << QByteArray("obis_code,Description,x\n,,1\n,,2\n") << "entry";
        // JSON keys are matched by case: "OBIS" does not count as "obis", so no element labels
        // anything.
        QTest::newRow("json list without obis or desc") << "list.json"
            << QByteArray(R"([{"name": "a"}, {"value": 2}, {"OBIS": "1.8.0"}])") << "obis";
        QTest::newRow("json object whose list labels nothing") << "obj.json"
            << QByteArray(R"({"profile_name": "X", "parameters": [{"id": 1}]})") << "obis";
        QTest::newRow("csv open quote") << "open.csv" << QByteArray("obis\n\"1.8.0\n") << "quoted";
        // An empty file name tells the test to write nothing and to load gone.json, which does not
        // exist.
        QTest::newRow("missing file") << "" << QByteArray() << "gone.json";
    }
    void unreadable_profiles()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        QString path = dir.filePath(file.isEmpty() ? QStringLiteral("gone.json") : file);
        // The QFile closes at the end of this block, which puts the bytes on disk before the load
        // below.
        if (!file.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        QFETCH(QString, reason);
        QString error;
        QVERIFY(!load_profile_file(path, &error));
        QVERIFY2(error.contains(QFileInfo(path).fileName()), qPrintable(error));
        QVERIFY2(error.contains(reason, Qt::CaseInsensitive), qPrintable(error));
    }

    // Preset files beside the program win over those in the folder above it.
    void preset_paths()
    {
        // The process id keeps test runs that share a program folder from meeting each other's
        // files.
        const QString name = QStringLiteral("preset-%1.json").arg(QCoreApplication::applicationPid());
        const QDir here(QCoreApplication::applicationDirPath());
        QDir above = here;
        QVERIFY(above.cdUp());
        // Starts from neither place having the name, then adds the one above and last the one
        // beside the program. This order shows first the fallback and then that the nearer one
        // wins while both exist.
        QVERIFY(!_get_preset_path(name));
        QFile parent_file(above.filePath(name));
        QVERIFY(parent_file.open(QIODevice::WriteOnly));
        parent_file.close();
        QCOMPARE(_get_preset_path(name), std::optional<QString>(above.filePath(name)));
        QVERIFY(here.mkdir(name));  // a folder of that name counts
        QCOMPARE(_get_preset_path(name), std::optional<QString>(here.filePath(name)));
        // Both are removed again, as they lie in the real program folders and not in a temporary
        // one.
        QVERIFY(here.rmdir(name));
        QVERIFY(parent_file.remove());
    }

    void profile_names()
    {
        // Backslashes separate folders on each platform, so a Windows path gives the same name on
        // Linux. A leading dot does not start a suffix, and of several suffixes just the last is
        // dropped: a.b.json gives a.b.
        QCOMPARE(profile_name_from_path(QStringLiteral("C:\\data\\Tariff 1.csv")), QStringLiteral("Tariff 1"));
        QCOMPARE(profile_name_from_path(QStringLiteral("/x/.hidden")), QStringLiteral(".hidden"));
        QCOMPARE(profile_name_from_path(QStringLiteral("/x/a.b.json")), QStringLiteral("a.b"));
    }
};

// Creates a QCoreApplication without a GUI, which preset_paths needs for the program folder. The
// .moc include below supplies the meta-object code for a Q_OBJECT class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestDlmsHelpers)
#include "test_dlms_helpers.moc"
