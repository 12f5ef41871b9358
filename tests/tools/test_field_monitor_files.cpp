// Field monitor setup files and preferences: the written form, the load
// rules, the start-up cases and the close question.

#include "loopback_device.h"
#include "real_message_box.h"
#include "window_fixture.h"

#include "base/user_prefs.h"
#include "core/csv.h"
#include "tools/field_monitor_diag.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include "core/message_box.h"
#include "tools/field_monitor_setup.h"
#include "tools/field_monitor_widgets.h"
#include "tools/panel_field_monitor.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace orlune;
using namespace orlune::field_monitor;
using orlune::test::LoopbackDevice;

namespace {

// A file that cannot be opened reads as empty, so a missing file and an empty one look alike here.
// Comparing with non-empty expected bytes still fails for both.
QByteArray read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only if the file opened and took every byte. Truncate drops old content, which matters
// because tests and data rows write to the same names again, and a shorter text must not keep the
// tail of a longer one.
bool write_all(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Where the window keeps its preferences: under the program's own names,
// which the first window sets (so a test run alone sees the same folder).
QString prefs_dir()
{
    // Must come before the path is asked for: Qt builds AppConfigLocation from the organization
    // and application names set at that moment.
    apply_application_identity();
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

} // namespace

// QtTest calls the private slots by name: initTestCase() once, init() before each test function
// and again before each data row, and a slot ending in _data to fill the table of its namesake.
// The tests drive real windows and read their members directly. Message boxes are answered by a
// handler and collected in boxes, so no test waits for a user.
class TestFieldMonitorFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void saved_setup_loads_back_byte_exactly();
    void load_rules_data();
    void load_rules();
    void startup_cases_data();
    void startup_cases();
    void default_folders_and_their_fallbacks();
    void refusals_name_the_file_and_keep_it_data();
    void refusals_name_the_file_and_keep_it();
    void clear_and_close_questions();
    void recording_reads_back();
    void exports_of_the_error_log();

private:
    orlune::test::TestHome home;
    // One folder for the whole run, not emptied by init(). A test that needs a file to be absent
    // has to remove it itself.
    QTemporaryDir dir;
    // The reply to each Question box that reaches the handler. init() does not reset it, so a test
    // that changes it sets Discard again when done.
    int answer = QMessageBox::Discard;
    // The boxes shown since the last clear, oldest first. init() empties it, so a count of 1 means
    // one box in this test or data row.
    QList<BoxRequest> boxes;
};

void TestFieldMonitorFiles::initTestCase()
{
    QVERIFY(home.activate());
    QVERIFY(dir.isValid());
    // Installed before any window exists. Questions get the current value of answer, read when the
    // box is asked, so a test can change it between two clicks. Other kinds get Ok. The cast gives
    // both branches the type int.
    message_box::set_auto_answer([this](const BoxRequest &r) {
        boxes.append(r);
        return r.kind == BoxKind::Question ? answer : int(QMessageBox::Ok);
    });
}

void TestFieldMonitorFiles::init()
{
    boxes.clear();
    // Only the preference files: the diagnostics log beside them stays open.
    QFile::remove(QDir(prefs_dir()).filePath(prefs_file_name()));
    QFile::remove(QDir(prefs_dir()).filePath(legacy_prefs_file_name()));
    const QDir pd(prefs_dir());
    // The pattern matches the plain copy (name + ".bad") as well as numbered ones (name +
    // ".1.bad"). QDir::Hidden is needed for names that start with a dot, which entryList() leaves
    // out on Unix otherwise. A leftover copy would change which name the next one gets.
    for (const QString &kept : pd.entryList({prefs_file_name() + "*.bad"}, QDir::Files | QDir::Hidden))
        QFile::remove(pd.filePath(kept));
}

void TestFieldMonitorFiles::saved_setup_loads_back_byte_exactly()
{
    const QString path = dir.filePath(QStringLiteral("plant.json"));
    QByteArray first;
    {
        // The first window lives in its own block, so it is gone before the second one loads the
        // file and nothing but the file carries the setup across.
        FieldMonitorWindow w;
        w.configs[0].enabled = true;
        // One character inside the BMP and one beyond it. U+1F600 minus 0x10000 is 0xF600; its
        // upper ten bits give 0xD83D and its lower ten bits 0xDE00, the pair looked for in the
        // file below.
        w.configs[0].label = QStringLiteral("Kessel \u00e4 \U0001F600");
        w.configs[0].conn_type = MODE_MODBUS_TCP();
        w.configs[7].multiplier = 0.25;
        w.configs[7].offset = 1e-05;
        w.configs[99].unit = QStringLiteral("m\u00b3/h");
        w._poll_interval_s = 5;
        w._inter_packet_gap_ms = 35;
        QVERIFY(w._save_setup_to_file(path));
        QVERIFY(!w._setup_modified);
        // canonicalFilePath() resolves links and returns an empty string for a file that does not
        // exist, so this comparison has to follow the save.
        QCOMPARE(w._current_setup_path, QFileInfo(path).canonicalFilePath());
        first = read_all(path);
    }
    // The written form: indent 2, \u escapes (a surrogate pair beyond the BMP), 1.0 stays 1.0.
    QVERIFY(first.startsWith("{\n  \"poll_interval_s\": 5,\n  \"inter_packet_gap_ms\": 35,\n  \"channels\": [\n    {\n      \"row_id\": 0,"));
    QVERIFY(first.contains("\\u00e4"));
    QVERIFY(first.contains("\\ud83d\\ude00"));
    QVERIFY(first.contains("\"multiplier\": 1.0,"));
    QVERIFY(first.contains("\"offset\": 1e-05,"));
    QVERIFY(!first.endsWith('\n'));
    // All 100 rows are written, including those left at their defaults.
    QCOMPARE(first.count("\"row_id\""), 100);

    FieldMonitorWindow w2;
    QVERIFY(w2._load_setup_from_file(path, false));
    QCOMPARE(w2._poll_interval_s, 5);
    QCOMPARE(w2._inter_packet_gap_ms, 35);
    QCOMPARE(w2.interval_spin->value(), 5);
    QCOMPARE(w2.configs[0].label, QStringLiteral("Kessel \u00e4 \U0001F600"));
    QVERIFY(!w2._setup_modified);
    // Saving the loaded setup must give the same bytes. This covers the fields not compared one by
    // one above, such as the multiplier and offset of row 7 and the unit of row 99.
    const QString again = dir.filePath(QStringLiteral("again.json"));
    QVERIFY(w2._save_setup_to_file(again));
    QCOMPARE(read_all(again), first);

    // A failed write reports itself and keeps the setup as it was.
    w2._setup_modified = true;
    QVERIFY(!w2._save_setup_to_file(dir.filePath(QStringLiteral("no/such/folder/x.json"))));
    QVERIFY(w2._setup_modified);
    QCOMPARE(boxes.last().kind, BoxKind::Warning);
}

// Puts balanced brackets where the poll interval belongs: levels = 2 gives [[]]. The text stays
// well-formed JSON, so depth, and not syntax, is what the loader has to object to.
QByteArray deeply_nested(int levels)
{
    return R"({"poll_interval_s": )" + QByteArray(levels, '[') + QByteArray(levels, ']') + R"(, "channels": []})";
}

// A setup with the single row 3, label "a", plus the given key and value text. fields must not be
// empty, since the comma before it would then end the object and make the JSON invalid.
QByteArray one_row(const QByteArray &fields)
{
    return R"({"channels": [{"row_id": 3, "label": "a", )" + fields + "}]}";
}

// Each row is a file's content and its expected outcome. Where loads is true, a missing key is
// expected to give the defaults, poll 2 and gap 20. Where it is false, the two zeros are
// placeholders that load_rules() does not compare.
void TestFieldMonitorFiles::load_rules_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<int>("poll");
    QTest::addColumn<int>("gap");
    QTest::addColumn<QString>("row3_label");  // loads: row 3's label; refused: words of the reason
    QTest::newRow("only channels") << QByteArray(R"({"channels": []})") << true << 2 << 20 << QString();
    // Values below the range are raised to its lower end, while values far above it are refused
    // further down.
    QTest::newRow("poll 0 -> 1, gap -5 -> 0") << QByteArray(R"({"poll_interval_s": 0, "inter_packet_gap_ms": -5, "channels": []})") << true << 1 << 0 << QString();
    // The fraction is cut off; rounding would give 3.
    QTest::newRow("poll 2.9 -> 2") << QByteArray(R"({"poll_interval_s": 2.9, "channels": []})") << true << 2 << 20 << QString();
    QTest::newRow("poll text 5") << QByteArray(R"({"poll_interval_s": " 5 ", "channels": []})") << true << 5 << 20 << QString();
    QTest::newRow("poll 86400, gap 500: the spin boxes' tops")
        << QByteArray(R"({"poll_interval_s": 86400, "inter_packet_gap_ms": 500, "channels": []})") << true << 86400 << 500 << QString();
    // Row ids run from 0 to 99. An id outside that range drops its own row without refusing the
    // file, unlike a missing row_id, which refuses everything.
    QTest::newRow("row 100 and -1 skipped, later wins")
        << QByteArray(R"({"channels": [{"row_id": 100, "label": "x"}, {"row_id": -1}, {"row_id": 3, "label": "b"}, {"row_id": 3, "label": "b"}]})")
        << true << 2 << 20 << QStringLiteral("b");
    // Registers count from 1 to 65536 and a float32 takes two, so one starting at 65535 uses 65535
    // and 65536 and just fits. Starting at 65536 it would need 65537, which is the refused case
    // below.
    QTest::newRow("last register of a float at 65535") << one_row(R"("reg_addr": 65535, "data_type": "float32")") << true << 2 << 20 << QStringLiteral("a");
    // Refused whole, each with its reason.
    QTest::newRow("extra key rejects all") << QByteArray(R"({"poll_interval_s": 9, "channels": [{"row_id": 3, "label": "a", "colour": 1}]})") << false << 0 << 0 << QStringLiteral("colour");
    QTest::newRow("no row_id rejects all") << QByteArray(R"({"channels": [{"label": "a"}]})") << false << 0 << 0 << QStringLiteral("row_id");
    QTest::newRow("channels not a list") << QByteArray(R"({"channels": {}})") << false << 0 << 0 << QStringLiteral("channel list");
    QTest::newRow("not an object") << QByteArray(R"([1, 2])") << false << 0 << 0 << QStringLiteral("channel list");
    QTest::newRow("not json") << QByteArray("channels:") << false << 0 << 0 << QStringLiteral("not valid JSON");
    QTest::newRow("poll not a number") << QByteArray(R"({"poll_interval_s": "soon", "channels": []})") << false << 0 << 0 << QStringLiteral("poll interval");
    QTest::newRow("100000 nested lists") << deeply_nested(100000) << false << 0 << 0 << QStringLiteral("nested deeper than 64");
    // 3000000 s would be 3000000000 ms, more than a signed 32-bit number holds (2147483647). It is
    // refused with its value named, not lowered to the top of 86400.
    QTest::newRow("poll 3000000 s") << QByteArray(R"({"poll_interval_s": 3000000, "channels": []})") << false << 0 << 0 << QStringLiteral("poll interval 3000000");
    QTest::newRow("gap 2000000000 ms") << QByteArray(R"({"inter_packet_gap_ms": 2000000000, "channels": []})") << false << 0 << 0 << QStringLiteral("gap 2000000000");
    // The reason counts rows from 1, as a user sees them, so row_id 3 is reported as row 4.
    QTest::newRow("register 2147483647") << one_row(R"("reg_addr": 2147483647)") << false << 0 << 0 << QStringLiteral("row 4: register 2147483647");
    QTest::newRow("register 0") << one_row(R"("reg_addr": 0)") << false << 0 << 0 << QStringLiteral("register 0");
    QTest::newRow("float past the last register") << one_row(R"("reg_addr": 65536, "data_type": "float32")") << false << 0 << 0 << QStringLiteral("register 65536 (2 registers)");
    QTest::newRow("port 70000") << one_row(R"("tcp_port": 70000)") << false << 0 << 0 << QStringLiteral("TCP port 70000");
    QTest::newRow("device id 300") << one_row(R"("device_id": 300)") << false << 0 << 0 << QStringLiteral("device id 300");
    QTest::newRow("time-out 0") << one_row(R"("timeout_ms": 0)") << false << 0 << 0 << QStringLiteral("time-out 0");
    QTest::newRow("register type 5") << one_row(R"("reg_type": 5)") << false << 0 << 0 << QStringLiteral("register type 5");
    QTest::newRow("decimals 40") << one_row(R"("decimals": 40)") << false << 0 << 0 << QStringLiteral("decimals 40");
    QTest::newRow("multiplier 1e300") << one_row(R"("multiplier": 1e300)") << false << 0 << 0 << QStringLiteral("multiplier");
    QTest::newRow("baud 12345") << one_row(R"("baud": 12345)") << false << 0 << 0 << QStringLiteral("baud rate 12345");
    // The padding alone is 1100 * 1024 = 1126400 bytes, above 1 MB by either way of counting. The
    // text is otherwise well-formed JSON, and the reason expected is the size, not the unknown key
    // x.
    QTest::newRow("larger than 1 MB") << QByteArray(R"({"channels": [], "x": ")" + QByteArray(1100 * 1024, 'a') + "\"}")
                                      << false << 0 << 0 << QStringLiteral("larger than 1 MB");
}

// Runs once for each row. The window is first given values that differ from the defaults, so a
// refused load can be shown to leave them alone and an accepted one to replace them.
void TestFieldMonitorFiles::load_rules()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, loads);
    QFETCH(int, poll);
    QFETCH(int, gap);
    QFETCH(QString, row3_label);
    const QString path = dir.filePath(QStringLiteral("rules.json"));
    QVERIFY(write_all(path, json));
    FieldMonitorWindow w;
    w.configs[3].label = QStringLiteral("before");
    // Set before the poll interval changes: raising that to 4 lifts the recording interval from 3
    // to 4, which is the starting value for the last check of this test.
    w._rec_interval_s = 3;
    w.interval_spin->setValue(4);  // a change: the setup is modified
    QVERIFY(w._setup_modified);
    // A copy of the whole list, taken after the changes above, so the comparison after a refusal
    // covers each field of each row.
    const auto before = w.configs;
    QString why;
    QCOMPARE(w._load_setup_from_file(path, false, &why), loads);
    if (!loads) {
        // For refused rows this column holds words of the reason. The full text is printed if they
        // are missing.
        QVERIFY2(why.contains(row3_label), qPrintable(why));
        // All or nothing: the failed load changed nothing at all.
        QCOMPARE(w.configs, before);
        QCOMPARE(w._poll_interval_s, 4);
        QCOMPARE(w.interval_spin->value(), 4);
        QCOMPARE(w._inter_packet_gap_ms, 20);
        QVERIFY(w._setup_modified);
        QVERIFY(w._current_setup_path.isEmpty());
        return;
    }
    QVERIFY(why.isEmpty());
    QCOMPARE(w._poll_interval_s, poll);
    QCOMPARE(w.interval_spin->value(), poll);
    QCOMPARE(w._inter_packet_gap_ms, gap);
    QCOMPARE(w.gap_spin->value(), gap);
    QCOMPARE(w.configs.size(), 100);
    // "before" must be gone even when the file has no row 3: a load starts from default rows and
    // does not merge into the present ones. The expected null string equals an empty label.
    QCOMPARE(w.configs[3].label, row3_label);
    QCOMPARE(w.configs[3].row_id, 3);
    QVERIFY(!w.configs[0].enabled);
    QVERIFY(!w._setup_modified);
    // The recording interval may not be shorter than the poll interval, but a load does not lower
    // it. From 4, a poll of 1 or 2 leaves 4, 5 gives 5 and 86400 gives 86400.
    QCOMPARE(w._rec_interval_s, std::max(4, poll));
}

void TestFieldMonitorFiles::default_folders_and_their_fallbacks()
{
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString home_docs = QDir(QDir::homePath()).filePath(QStringLiteral("Documents"));
    const QString app_data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    const QString tail = QStringLiteral("Orlune/Field Monitor/Setups");
    // Two calls because the name may belong to a folder or to a plain file: removeRecursively()
    // clears the first, QFile::remove() the second.
    QDir(QDir(docs).filePath(QStringLiteral("Orlune"))).removeRecursively();
    QFile::remove(QDir(docs).filePath(QStringLiteral("Orlune")));

    // The whole chain is made below the documents folder, and found again.
    const QString first = FieldMonitorWindow::_get_default_setup_dir();
    QCOMPARE(first, QDir(docs).filePath(tail));
    QVERIFY(QFileInfo(first).isDir());
    QCOMPARE(FieldMonitorWindow::_get_default_setup_dir(), first);
    QCOMPARE(FieldMonitorWindow::_get_default_recordings_dir(), QDir(docs).filePath(QStringLiteral("Orlune/Field Monitor/Recordings")));

    // A plain file where the application folder belongs: the next base.
    QVERIFY(QDir(QDir(docs).filePath(QStringLiteral("Orlune"))).removeRecursively());
    QVERIFY(write_all(QDir(docs).filePath(QStringLiteral("Orlune")), "not a folder"));
    // If the system's documents folder is already ~/Documents, the second candidate is the same
    // blocked place, so the application data folder is expected instead.
    const QString next_base = QFileInfo(home_docs).absoluteFilePath() == QFileInfo(docs).absoluteFilePath() ? app_data : home_docs;
    QCOMPARE(FieldMonitorWindow::_get_default_setup_dir(), QDir(next_base).filePath(tail));
    QVERIFY(QFileInfo(QDir(next_base).filePath(tail)).isDir());
    // With the blocking file gone the documents folder works again, which the default case at the
    // end of this test relies on.
    QFile::remove(QDir(docs).filePath(QStringLiteral("Orlune")));

    // The setup dialogs: the last folder, else the current setup's folder, else the default.
    FieldMonitorWindow w;
    // A remembered folder that no longer exists is passed over, and the folder of the current
    // setup is used.
    w._last_setup_dir = dir.filePath(QStringLiteral("gone"));
    w._current_setup_path = dir.filePath(QStringLiteral("plant.json"));
    QCOMPARE(w._get_setup_dialog_dir(), QFileInfo(dir.path()).absoluteFilePath());
    w._last_setup_dir.clear();
    w._current_setup_path.clear();
    QCOMPARE(w._get_setup_dialog_dir(), QDir(docs).filePath(tail));
    w._last_setup_dir = dir.path();
    QCOMPARE(w._get_setup_dialog_dir(), dir.path());
}

void TestFieldMonitorFiles::refusals_name_the_file_and_keep_it_data()
{
    QTest::addColumn<QString>("damage");  // what is wrong with the setup the preferences name
    QTest::addColumn<QString>("reason");
    QTest::newRow("nested too deeply") << "nested" << "nested deeper than 64";
    QTest::newRow("port out of range") << "port" << "TCP port 70000";
    QTest::newRow("file gone") << "gone" << "does not exist";
    QTest::newRow("preferences nested too deeply") << "prefs" << "nested deeper than 64";
    QTest::newRow("preferences with an interval that is no whole number") << "interval"
                                                                          << "recording interval is not a whole number";
}

// Builds preferences and a setup with one fault, starts a window on them, and checks three things:
// the defaults are in place, one warning names the faulty file and the reason, and what the user
// had is not lost when the preferences are written again.
void TestFieldMonitorFiles::refusals_name_the_file_and_keep_it()
{
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    // No window has run yet in this data row, so the folder may not exist, and QFile does not
    // create missing folders.
    QVERIFY(QDir().mkpath(prefs_dir()));
    const QString prefs = QDir(prefs_dir()).filePath(prefs_file_name());
    const QString setup = dir.filePath(QStringLiteral("damaged_%1.json").arg(damage));
    QFile::remove(setup);
    MonitorPrefs p;
    p.setup_file = setup;
    p.recording_interval_s = 120;
    const QString setups = dir.filePath(QStringLiteral("my setups"));
    const QString recordings = dir.filePath(QStringLiteral("my recordings"));
    // Two kinds of fault: in the preferences file itself, or in the setup file it names. This
    // decides which file the warning has to name.
    const bool prefs_damaged = damage == QLatin1String("prefs") || damage == QLatin1String("interval");
    // The "prefs" form is too deep to be read at all. The "interval" form is readable and has one
    // bad value, "90 s", so its two folder entries can still be taken over.
    const QByteArray damaged_prefs = damage == QLatin1String("prefs")
        ? "{\"setup_file\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}"
        : QJsonDocument(QJsonObject{{"setup_file", setup}, {"setup_dir", setups}, {"recordings_dir", recordings},
                                    {"error_logging", false}, {"recording_interval_s", "90 s"}})
              .toJson();
    if (prefs_damaged)
        QVERIFY(write_all(prefs, damaged_prefs));
    else
        QVERIFY(write_all(prefs, prefs_to_json(p)));
    // The other cases write no setup file. For "gone" that is the fault itself.
    if (damage == QLatin1String("nested"))
        QVERIFY(write_all(setup, deeply_nested(100000)));
    else if (damage == QLatin1String("port"))
        QVERIFY(write_all(setup, one_row(R"("tcp_port": 70000)")));

    FieldMonitorWindow w;
    QVERIFY(w._current_setup_path.isEmpty());
    // The temporary window exists only for this comparison. It is destroyed before QTRY_COMPARE
    // below runs the event loop, so a warning that waits for the event loop comes from w alone.
    QCOMPARE(w.configs, FieldMonitorWindow().configs);  // the default profile, nothing applied
    // Said once the window runs, naming the file and the reason.
    QTRY_COMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().kind, BoxKind::Warning);
    QVERIFY2(boxes.first().text.contains(reason), qPrintable(boxes.first().text));
    const QString named = prefs_damaged ? prefs : setup;
    QVERIFY2(boxes.first().text.contains(QDir::toNativeSeparators(named)), qPrintable(boxes.first().text));
    // One bad value discards the other settings too: error logging is false in the file, yet the
    // window keeps the default, true. Only the folders are carried over, and they must survive the
    // next save.
    if (damage == QLatin1String("interval")) {
        // The default profile, but the two folders the file names stay.
        QVERIFY(w._error_logging_enabled);
        QCOMPARE(w._rec_interval_s, 60);
        QCOMPARE(w._last_setup_dir, setups);
        QCOMPARE(w._last_recording_dir, recordings);
        w._save_auto_config();
        const MonitorPrefs saved = read_prefs_file(prefs, FieldMonitorWindow::VIEW_ALL_KEY());
        QCOMPARE(saved.setup_dir, setups);
        QCOMPARE(saved.recordings_dir, recordings);
        QCOMPARE(read_all(prefs + ".bad"), damaged_prefs);
        return;
    }
    if (damage == QLatin1String("prefs")) {
        // The damaged file is not lost to the defaults saved at close: a copy
        // beside it, named in the warning, holds its bytes.
        const QString copy = prefs + ".bad";
        QVERIFY2(boxes.first().text.contains(QDir::toNativeSeparators(copy)), qPrintable(boxes.first().text));
        w._save_auto_config();
        // The save replaced the damaged file with a readable one that names no setup. From here
        // the user's old bytes exist only in the copy.
        QVERIFY(read_prefs_file(prefs, FieldMonitorWindow::VIEW_ALL_KEY()).setup_file.isEmpty());
        QCOMPARE(read_all(copy), damaged_prefs);
        // A second start before the file is replaced names the same copy;
        // damaged anew, the first copy stays and a second one is made.
        QVERIFY(write_all(prefs, "{\"setup_file\": [[["));
        boxes.clear();
        FieldMonitorWindow again;
        QTRY_COMPARE(boxes.size(), 1);
        QCOMPARE(read_all(copy), damaged_prefs);
        QCOMPARE(read_all(prefs + ".1.bad"), QByteArray("{\"setup_file\": [[["));
        return;
    }
    // The name stays in the preferences through the close, for the next start.
    w._save_auto_config();
    // The setup was refused, so _current_setup_path is empty, yet the save still writes its name.
    // Otherwise a drive that was missing once would make the program forget the setup.
    QCOMPARE(read_prefs_file(prefs, FieldMonitorWindow::VIEW_ALL_KEY()).setup_file, setup);
    // Clearing the setup is a choice: the name goes then.
    answer = QMessageBox::Yes;
    // No explicit save follows: clearing writes the preferences itself, as the check below reads
    // them straight from disk.
    w._on_clear_setup_clicked();
    answer = QMessageBox::Discard;
    QVERIFY(read_prefs_file(prefs, FieldMonitorWindow::VIEW_ALL_KEY()).setup_file.isEmpty());
}

void TestFieldMonitorFiles::startup_cases_data()
{
    QTest::addColumn<QString>("which");  // none, legacy, missing_setup, with_setup, both
    QTest::newRow("no file") << "none";
    QTest::newRow("legacy only") << "legacy";
    QTest::newRow("setup file gone") << "missing_setup";
    QTest::newRow("setup file present") << "with_setup";
    QTest::newRow("both files: only the new one") << "both";
}

// The stored values all differ from the defaults (interval 3 against 60, logging off against on,
// drawer closed against open), so each check shows whether a preference was applied or the default
// profile stands.
void TestFieldMonitorFiles::startup_cases()
{
    QFETCH(QString, which);
    QVERIFY(QDir().mkpath(prefs_dir()));
    const QString prefs = QDir(prefs_dir()).filePath(prefs_file_name());
    const QString legacy = QDir(prefs_dir()).filePath(legacy_prefs_file_name());
    const QString setup = dir.filePath(QStringLiteral("startup.json"));
    MonitorPrefs p;
    p.setup_dir = dir.path();
    p.error_logging = false;
    p.log_drawer_open = false;
    p.table_view = QStringLiteral("active");
    p.recording_interval_s = 3;
    if (which == QLatin1String("legacy") || which == QLatin1String("both"))
        QVERIFY(write_all(legacy, prefs_to_json(p)));
    if (which == QLatin1String("both")) {
        // The new file differs from the legacy one in the interval, 240 against 3. Neither may
        // show up: without a setup file the interval is the default 60.
        MonitorPrefs q = p;
        q.recording_interval_s = 240;
        QVERIFY(write_all(prefs, prefs_to_json(q)));
    }
    if (which == QLatin1String("missing_setup") || which == QLatin1String("with_setup")) {
        p.setup_file = setup;
        QVERIFY(write_all(prefs, prefs_to_json(p)));
        // An earlier run of this test with another data row shares the folder, so the file is
        // removed first and written again only for the case that needs it.
        QFile::remove(setup);
        if (which == QLatin1String("with_setup")) {
            QList<ChannelConfig> cs;
            for (int i = 0; i < 100; ++i)
                cs.append(ChannelConfig(i));
            cs[1].enabled = true;
            QVERIFY(write_all(setup, setup_to_json(5, 20, cs)));
        }
    }

    FieldMonitorWindow w;
    // The folder is taken from the preferences in each case where a file exists, even when the
    // rest falls back to the defaults.
    QCOMPARE(w._last_setup_dir, which == QLatin1String("none") ? QString() : dir.path());
    if (which == QLatin1String("none") || which == QLatin1String("missing_setup")) {
        QCOMPARE(w._poll_interval_s, 2);
        QCOMPARE(w._rec_interval_s, 60);
        QVERIFY(w._error_logging_enabled);
        QVERIFY(!w.log_drawer_panel->isHidden());
        QCOMPARE(w.view_filter_combo->currentData().toString(), FieldMonitorWindow::VIEW_ALL_KEY());
        QVERIFY(w._current_setup_path.isEmpty());
    } else if (which == QLatin1String("with_setup")) {
        QCOMPARE(w._poll_interval_s, 5);
        // The stored 3 is below the setup's poll interval of 5, so the larger of the two is used
        // and also becomes the spin box's minimum.
        QCOMPARE(w._rec_interval_s, 5);  // raised to the setup's poll interval
        QCOMPARE(w.rec_interval_spin->minimum(), 5);
        QVERIFY(w.configs[1].enabled);
        QVERIFY(!w._error_logging_enabled);
        QVERIFY(w.log_drawer_panel->isHidden());
        QVERIFY(!w.enable_error_log_cb->isChecked());
        QCOMPARE(w.view_filter_combo->currentData().toString(), QStringLiteral("active"));
    } else {
        // Preferences without a setup: the default profile follows, only the folders stay.
        QCOMPARE(w._rec_interval_s, 60);
        QVERIFY(w._error_logging_enabled);
    }
    QVERIFY(!w._setup_modified);
    // The start-up itself writes nothing.
    QCOMPARE(QFileInfo::exists(prefs), which != QLatin1String("none") && which != QLatin1String("legacy"));
    if (which == QLatin1String("legacy")) {
        const QByteArray legacy_before = read_all(legacy);
        w._save_auto_config();
        QVERIFY(QFileInfo::exists(prefs));
        QCOMPARE(read_all(legacy), legacy_before);
    }
}

void TestFieldMonitorFiles::clear_and_close_questions()
{
    {
        // Untitled, clean, nothing enabled: Clear asks nothing.
        FieldMonitorWindow w;
        w._on_clear_setup_clicked();
        QCOMPARE(boxes.size(), 0);
    }
    {
        FieldMonitorWindow w;
        // Written straight into the configs, so this does not go through a widget that marks the
        // setup as modified. An enabled channel is enough for Clear to ask.
        w.configs[2].enabled = true;
        w._channel_is_error[2] = true;
        // Below the default poll interval of 2. Clearing raises it to 2 and does not reset it to
        // 60.
        w._rec_interval_s = 1;
        answer = QMessageBox::No;
        w._on_clear_setup_clicked();
        QCOMPARE(boxes.size(), 1);
        QVERIFY(w.configs[2].enabled);  // No keeps everything
        answer = QMessageBox::Yes;
        w._on_clear_setup_clicked();
        QVERIFY(!w.configs[2].enabled);
        QVERIFY(w._channel_is_error.isEmpty());
        QCOMPARE(w._rec_interval_s, 2);
    }
    boxes.clear();
    {
        // Closing a modified setup asks Save / Discard / Cancel.
        FieldMonitorWindow w;
        // Shown first, because close() and isVisible() would prove nothing about a refused close
        // on a window that was never visible.
        w.show();
        w.gap_spin->setValue(40);
        QVERIFY(w._setup_modified);
        answer = QMessageBox::Cancel;
        QVERIFY(!w.close());
        QVERIFY(w.isVisible());
        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes[0].buttons.testFlag(QMessageBox::Save) && boxes[0].buttons.testFlag(QMessageBox::Discard)
                && boxes[0].buttons.testFlag(QMessageBox::Cancel));
        // A cancelled close must leave the window working, so its thread may not have been shut
        // down before the question was answered.
        QVERIFY(w._thread);
        // Save with a file in use writes it, then the window closes.
        const QString path = dir.filePath(QStringLiteral("close.json"));
        // Gives the window a file in use and a clean state. The change to 45 is then what the
        // close asks about, and Save can write without asking for a name.
        QVERIFY(w._save_setup_to_file(path));
        w.gap_spin->setValue(45);
        answer = QMessageBox::Save;
        QVERIFY(w.close());
        QVERIFY(read_all(path).contains("\"inter_packet_gap_ms\": 45"));
        QVERIFY(QFileInfo::exists(QDir(prefs_dir()).filePath(prefs_file_name())));
    }
    answer = QMessageBox::Discard;

    // Enter on the real boxes: the clear question keeps the setup (No is its
    // default and has the focus); the unsaved-changes questions save.
    {
        FieldMonitorWindow w;
        w.show();
        w.configs[2].enabled = true;
        // From here the real boxes appear and get the Enter key, and seen gains one entry for
        // each. This checks the default button and the focus, which the automatic answers bypass.
        orlune::test::EnterOnRealBoxes enter;
        w._on_clear_setup_clicked();
        QCOMPARE(enter.seen.size(), 1);
        QCOMPARE(enter.seen[0].title, QStringLiteral("Clear setup"));
        QCOMPARE(enter.seen[0].default_button, QMessageBox::No);
        QVERIFY(enter.seen[0].default_has_focus);
        QVERIFY(w.configs[2].enabled);
    }
    {
        FieldMonitorWindow w;
        w.show();
        const QString path = dir.filePath(QStringLiteral("enter.json"));
        QVERIFY(w._save_setup_to_file(path));
        w.configs[2].enabled = true;
        w.gap_spin->setValue(55);
        orlune::test::EnterOnRealBoxes enter;
        // With a file in use and unsaved changes, Clear asks the save question, whose default is
        // Save, and not the plain clear question, whose default is No.
        w._on_clear_setup_clicked();
        QCOMPARE(enter.seen.size(), 1);
        QCOMPARE(enter.seen[0].default_button, QMessageBox::Save);
        QVERIFY(enter.seen[0].default_has_focus);
        QVERIFY(read_all(path).contains("\"inter_packet_gap_ms\": 55"));
        QVERIFY(!w.configs[2].enabled);  // saved, then cleared

        // Starts again from a saved state, so that 65 is the one change the close has to ask
        // about. That box is the second entry in seen.
        QVERIFY(w._save_setup_to_file(path));
        w.gap_spin->setValue(65);
        QVERIFY(w.close());
        QCOMPARE(enter.seen.size(), 2);
        QCOMPARE(enter.seen[1].default_button, QMessageBox::Save);
        QVERIFY(read_all(path).contains("\"inter_packet_gap_ms\": 65"));
    }
}

void TestFieldMonitorFiles::recording_reads_back()
{
    LoopbackDevice dev;
    QVERIFY(dev.start());
    // The device counts from 0 and the channels from 1: register 1 reads 1234 and register 2 reads
    // 7.
    dev.set_holding(0, {1234, 7});
    FieldMonitorWindow w;
    // Row 1 stays disabled between the two, so the file must hold columns for the enabled channels
    // only.
    for (int i : {0, 2}) {
        ChannelConfig &c = w.configs[i];
        c.enabled = true;
        c.conn_type = MODE_MODBUS_TCP();
        c.ip = QStringLiteral("127.0.0.1");
        c.tcp_port = dev.port();
        c.reg_addr = i == 0 ? 1 : 2;
    }
    w.configs[0].label = QStringLiteral("=SUM(A1)");  // a channel name a spreadsheet would run
    w.configs[0].unit = QStringLiteral("bar");
    w.configs[2].timeout_ms = 200;
    // The configs were changed directly, not through the table, so the table is filled again from
    // them.
    w._populate_table_rows();
    // The poll interval goes first: it sets the lowest recording interval, and with the default of
    // 2 the value 1 would not be accepted below.
    w.interval_spin->setValue(1);
    w.rec_interval_spin->setValue(1);
    QCOMPARE(w._rec_interval_s, 1);
    const QString path = dir.filePath(QStringLiteral("rec.csv"));
    QVERIFY(!w._polling_active);
    QVERIFY(w._start_recording_to(path));
    QVERIFY(w._polling_active);  // recording starts polling
    QVERIFY(!w._rec_paused);
    // The window is never shown here, so isVisible() is false for its children. Not being hidden
    // explicitly is what can be checked.
    QVERIFY(w.rec_status_pill->isVisible() || !w.rec_status_pill->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(w._rec_count >= 2, 8000);
    // Stopping the polling pauses the recording without ending it; _stop_recording() ends it. Both
    // come before the file is read, so no row can arrive between reading the bytes and comparing
    // the count.
    w.stop_polling(false);
    QVERIFY(w._rec_paused);
    w._stop_recording(false);
    QVERIFY(!w._rec_active);

    const QByteArray bytes = read_all(path);
    QVERIFY(bytes.contains("\r\n"));
    const CsvParseResult parsed = csv_parse_utf8(bytes);
    QVERIFY(parsed.ok);
    QVERIFY(parsed.rows.size() >= 3);
    // The apostrophe makes a spreadsheet take the name as text instead of running it as a formula.
    // The unit follows in brackets, and is left out for the third row, which has none. That row
    // has no label either and gets the default name for number 3, counted from 1.
    QCOMPARE(parsed.rows[0], (QStringList{w.log_table->horizontalHeaderItem(0)->text(), "Elapsed (s)", "'=SUM(A1) [bar]", default_channel_name(3)}));
    for (int r = 1; r < parsed.rows.size(); ++r) {
        QCOMPARE(parsed.rows[r].size(), 4);
        QCOMPARE(parsed.rows[r][2], QStringLiteral("1234.00 bar"));
        QCOMPARE(parsed.rows[r][3], QStringLiteral("7.00"));
    }
    // One line is the header; the rest must match the window's own count.
    QCOMPARE(parsed.rows.size() - 1, w._rec_count);
}

void TestFieldMonitorFiles::exports_of_the_error_log()
{
    FieldMonitorWindow w;
    monitor_diag::clear_events();
    // No events are recorded at this point, but log files may exist from earlier tests, so the
    // count is only required not to be negative.
    QCOMPARE(w._export_logs_zip_to(dir.filePath(QStringLiteral("empty.zip"))) >= 0, true);
    monitor_diag::set_enabled(true);
    monitor_diag::ErrorRecord rec;
    rec.channel_index = 4;
    rec.channel_tag = QStringLiteral("=cmd|' /C calc'!A0");
    rec.endpoint = QStringLiteral("COM9 @ 19200 8N1");
    rec.connection_mode = MODE_RTU_SERIAL();
    rec.category = QStringLiteral("SERIAL TIMEOUT");
    monitor_diag::record_error(rec);
    // The zip is made from the log files on disk, so the record has to be written out before the
    // export.
    diagnostics_manager().flush_log();

    const QString csv_path = dir.filePath(QStringLiteral("events.csv"));
    QVERIFY(w._export_error_log_to(csv_path, 1));
    const CsvParseResult rows = csv_parse_utf8(read_all(csv_path));
    QVERIFY(rows.rows.size() >= 2);
    // The cells are joined because the test does not fix the column, only that the apostrophe
    // stands directly before the equals sign.
    QVERIFY(rows.rows.last().join(QLatin1Char('|')).contains(QStringLiteral("'=cmd")));  // a formula stays text

    const QString zip_path = dir.filePath(QStringLiteral("logs.zip"));
    const int added = w._export_logs_zip_to(zip_path);
    const QStringList files = w._diagnostics_log_files(w._diagnostics_log_dir());
    QVERIFY2(!files.isEmpty(), qPrintable(diagnostics_manager().log_file_path() + QLatin1Char(' ') + w._diagnostics_log_dir()));
    QCOMPARE(added, int(files.size()));
    QuaZip zip(zip_path);
    QVERIFY(zip.open(QuaZip::mdUnzip));
    QStringList names = zip.getFileNameList();
    // Both lists are sorted, as the order inside the archive need not match that of the folder.
    // The entries are bare file names, without the path of the log folder.
    names.sort();
    QStringList bare;
    for (const QString &f : files)
        bare << QFileInfo(f).fileName();
    bare.sort();
    QCOMPARE(names, bare);
    // QuaZipFile opened on an archive reads its current file, so the entry has to be selected
    // first.
    QVERIFY(zip.setCurrentFile(bare.first()));
    QuaZipFile entry(&zip);
    QVERIFY(entry.open(QIODevice::ReadOnly));
    QVERIFY(entry.readAll().contains("SERIAL TIMEOUT"));
    QCOMPARE(boxes.last().kind, BoxKind::Information);
    QVERIFY(boxes.last().text.startsWith(QString::number(added)));

    // The log folder is the configured one, and without a log file the file
    // action says so and names where the file belongs.
    QCOMPARE(QDir(w._diagnostics_log_dir()).absolutePath(), QDir(default_log_dir()).absolutePath());
    const QString log = diagnostics_manager().log_file_path();
    // Moved aside, not deleted, so that the file can be put back at the end.
    QVERIFY(QFile::rename(log, log + QStringLiteral(".away")));
    w._on_open_log_file();
    QCOMPARE(boxes.last().kind, BoxKind::Information);
    QVERIFY2(boxes.last().text.contains(QDir::toNativeSeparators(log)), qPrintable(boxes.last().text));
    // The logger may have started a new file in the meantime. QFile::rename() does not overwrite,
    // so the old one goes back only if the name is free.
    if (!QFile::exists(log))
        QFile::rename(log + QStringLiteral(".away"), log);
}

// Provides main() with an application object, which the windows need. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file, so its meta-object code has to be
// compiled in here.
QTEST_MAIN(TestFieldMonitorFiles)
#include "test_field_monitor_files.moc"
