// The rotating diagnostics log: rotation to a fixed number of files, a
// failed rotation that loses nothing, and several processes appending to the
// same files at once without losing or tearing a record.

#include "tools/field_diagnostics_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <spdlog/logger.h>

#include <set>

using namespace orlune;

namespace {

// One executable plays two roles, chosen in main by this environment variable: unset, it runs the
// Qt tests; set, it acts as a child writer that logs a numbered series and exits. Each test builds
// its loggers on a diag.log in a temporary folder of its own and judges the outcome by the names,
// sizes and text of the files on disk. The two-process test starts this same executable twice, so
// both children run the same logger code on the same path.
constexpr char WRITER_ENV[] = "ORLUNE_DIAG_LOG_WRITER";

QStringList log_files(const QString &dir)
{
    return QDir(dir).entryList({"diag.log*"}, QDir::Files, QDir::Name);
}

QString read_all(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Joins the live file first and then copies .1 upwards, so the text is not in time order. Each
// file has to end in a newline, or its last line would run into the first line of the next.
QString all_logs(const QString &dir)
{
    QString text;
    for (const QString &name : log_files(dir))
        text += read_all(QDir(dir).filePath(name));
    return text;
}

// Child process body: appends `count` numbered records as writer `tag`.
int run_writer(const QString &job)
{
    // job: path|max_bytes|count|tag
    const QStringList p = job.split('|');
    // A path that contains '|' would also split into more than four parts and end here. The parent
    // sees the 2 as a failed exit code.
    if (p.size() != 4)
        return 2;
    auto logger = make_diagnostics_logger("child", p[0], p[1].toLongLong(), 5);
    const int count = p[2].toInt();
    for (int i = 0; i < count; ++i)
        logger->info("writer {} record {:05d} padding padding padding padding", p[3].toStdString(), i);
    return 0;
}

} // namespace

class TestDiagnosticsLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void record_layout();
    void rotates_to_exactly_six_files();
    void rotation_before_the_limit_is_reached();
    void failed_rotation_keeps_writing();
    void reopens_after_another_writer_rotated();
    void two_processes_lose_no_line();
};

void TestDiagnosticsLog::record_layout()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("diag.log");
    auto logger = make_diagnostics_logger("layout", path, 1 << 20, 5);
    logger->info("hello");
    // The embedded newline is written as it stands, so the second line carries no time or level of
    // its own.
    logger->error("first\nsecond");
    // Written straight through: readable without any flush.
    const QString text = read_all(path);
    static const QRegularExpression line(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d - INFO - hello\n)"
                                         R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d - ERROR - first\nsecond\n$)");
    QVERIFY2(line.match(text).hasMatch(), qPrintable(text));
}

void TestDiagnosticsLog::rotates_to_exactly_six_files()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("diag.log");
    // A record here takes 62 bytes with a one-byte newline, so six fit below 400 and six files
    // keep about 36 of the 200.
    auto logger = make_diagnostics_logger("six", path, 400, 5);
    for (int i = 0; i < 200; ++i)
        logger->info("record {:04d} of the rotation test", i);
    QCOMPARE(log_files(dir.path()),
             QStringList({"diag.log", "diag.log.1", "diag.log.2", "diag.log.3", "diag.log.4", "diag.log.5"}));
    for (const QString &name : log_files(dir.path()))
        QVERIFY2(QFileInfo(dir.filePath(name)).size() < 400, qPrintable(name));
    // The newest record is in the live file, the oldest ones are gone, and
    // copy 1 holds the records just before the live file's.
    const QString live = read_all(path);
    QVERIFY(live.contains("record 0199"));
    QVERIFY(!all_logs(dir.path()).contains("record 0000"));
    const QString c1 = read_all(path + ".1");
    const QString c5 = read_all(path + ".5");
    // Section -1 is the text after the last "record ", section 1 the text after the first. With
    // six records a file, the live one starts at 0198 and copy 1 ends at 0197.
    QVERIFY(c1.section("record ", -1).left(4).toInt() < live.section("record ", 1, 1).left(4).toInt());
    QVERIFY(c5.section("record ", -1).left(4).toInt() < c1.section("record ", 1, 1).left(4).toInt());
}

void TestDiagnosticsLog::rotation_before_the_limit_is_reached()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("diag.log");
    const int limit = 1000;
    {
        // The inner scope closes the file, which flushes it, before the logger opens the same
        // path.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // At 999 bytes the file is still under the limit, so the size of the incoming record has
        // to be counted for the rotation to happen.
        f.write(QByteArray(limit - 1, 'x'));
    }
    auto logger = make_diagnostics_logger("limit", path, limit, 5);
    logger->info("fresh");
    QCOMPARE(QFileInfo(path + ".1").size(), qint64(limit - 1));
    QVERIFY(read_all(path).endsWith(" - INFO - fresh\n"));
    QVERIFY(!read_all(path).contains('x'));
}

void TestDiagnosticsLog::failed_rotation_keeps_writing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("diag.log");
    // Non-empty folders in the copies' places cannot be replaced: every
    // rotation fails, as when another program holds the files.
    for (int n = 1; n <= 5; ++n)
        QVERIFY(QDir().mkpath(path + QStringLiteral(".%1/blocker").arg(n)));
    auto logger = make_diagnostics_logger("blocked", path, 300, 5);
    for (int i = 0; i < 40; ++i)
        logger->info("blocked record {:02d}", i);
    const QString live = read_all(path);
    QCOMPARE(live.count("blocked record"), 40);
    // An oversized live file shows that the limit was passed and writing went on, not that the
    // limit was never reached.
    QVERIFY(QFileInfo(path).size() > 300);
    // Released: the next record rotates and opens a fresh live file.
    for (int n = 1; n <= 5; ++n)
        QVERIFY(QDir(path + QStringLiteral(".%1").arg(n)).removeRecursively());
    logger->info("after release");
    // The overlong file moves as a whole, so all 40 records land in copy 1.
    QCOMPARE(read_all(path + ".1").count("blocked record"), 40);
    QVERIFY(read_all(path).contains("after release"));
    QVERIFY(!read_all(path).contains("blocked record"));
}

void TestDiagnosticsLog::reopens_after_another_writer_rotated()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("diag.log");
    auto a = make_diagnostics_logger("a", path, 1 << 20, 5);
    auto b = make_diagnostics_logger("b", path, 1 << 20, 5);
    a->info("a1");
    b->info("b1");
    // Another process's rotation renames the live file under `a`.
    auto sink = std::dynamic_pointer_cast<WindowsSafeRotatingFileHandler>(b->sinks().front());
    // The cast gives null for a sink of another type; stop before it is used.
    QVERIFY(sink);
    sink->doRollover();
    a->info("a2");
    // Copy 1 holds a1 and b1 only. Had `a` kept its old handle, a2 would be a third record here.
    QCOMPARE(read_all(path + ".1").count(" - INFO - "), 2);
    QVERIFY(read_all(path).contains("a2"));
}

void TestDiagnosticsLog::two_processes_lose_no_line()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("diag.log");
    const int per_writer = 1500;
    // About 90 bytes a record: several rotations, yet nothing falls off the last copy.
    const qint64 limit = 64 * 1024;
    QList<QProcess *> writers;
    for (const QString tag : {"A", "B"}) {
        auto *p = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(WRITER_ENV, QStringLiteral("%1|%2|%3|%4").arg(path).arg(limit).arg(per_writer).arg(tag));
        p->setProcessEnvironment(env);
        p->setProgram(QCoreApplication::applicationFilePath());
        writers << p;
    }
    // Start both before waiting for either, or the writers would run one after the other and never
    // compete.
    for (QProcess *p : writers)
        p->start();
    for (QProcess *p : writers) {
        QVERIFY(p->waitForFinished(60000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
    }
    const QStringList files = log_files(dir.path());
    // 3000 records of 83 bytes are about 249,000 bytes, which needs four files below 65,536; six
    // is the most that rotation keeps.
    QVERIFY2(files.size() >= 3 && files.size() <= 6, qPrintable(files.join(',')));
    std::set<QString> seen;
    int lines = 0;
    static const QRegularExpression record(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d - INFO - writer ([AB]) record (\d{5}) padding padding padding padding$)");
    for (const QString &line : all_logs(dir.path()).split('\n', Qt::SkipEmptyParts)) {
        const auto m = record.match(line);
        QVERIFY2(m.hasMatch(), qPrintable("torn or foreign line: " + line));
        // The key is writer and number, such as A00042; insert reports false for a key already
        // present.
        QVERIFY2(seen.insert(m.captured(1) + m.captured(2)).second, qPrintable("duplicate: " + line));
        ++lines;
    }
    // Without duplicates, a full count of 3000 also means that no record was lost.
    QCOMPARE(lines, 2 * per_writer);
    for (const QString &name : files)
        QVERIFY2(QFileInfo(dir.filePath(name)).size() < limit, qPrintable(name));
}

int main(int argc, char **argv)
{
    // Must come before qExec: a child that ran the tests would start children of its own.
    if (qEnvironmentVariableIsSet(WRITER_ENV))
        return run_writer(qEnvironmentVariable(WRITER_ENV));
    QCoreApplication app(argc, argv);
    TestDiagnosticsLog t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_diagnostics_log.moc"
