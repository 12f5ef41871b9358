// Runs under SafeApplication itself, with the application log set up in a
// temporary home directory.

#include "window_fixture.h"

#include "base/app_logging.h"
#include "app/safe_application.h"

#include <QFile>
#include <QTimer>
#include <QtTest>

#include <spdlog/spdlog.h>

#include <stdexcept>

using namespace orlune;

namespace {

// Returns the whole log so far, one entry per non-empty line, or an empty list when the file
// cannot be opened.
QStringList log_lines()
{
    // Messages may still sit in the sink's buffer; without the flush the file could lack the lines
    // a test has just logged.
    spdlog::default_logger()->flush();
    QFile f(app_log_file());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

int count_prefix(const QStringList &lines, const QString &prefix)
{
    int n = 0;
    for (const QString &l : lines)
        n += l.startsWith(prefix) ? 1 : 0;
    return n;
}

class Thrower : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void boom() { throw std::runtime_error("slot failed on purpose"); }
};

} // namespace

class TestSafeApplication : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void log_lines_have_level_logger_message()
    {
        QVERIFY(!app_log_file().isEmpty());
        spdlog::info("hello from the test");
        spdlog::debug("dropped below the threshold");
        const QStringList lines = log_lines();
        QVERIFY(lines.contains(QStringLiteral("INFO:root:hello from the test")));
        QVERIFY(!lines.join('\n').contains(QStringLiteral("dropped below")));
    }

    void throwing_slot_logs_one_error_and_program_goes_on()
    {
        // The tests share one log file, so a test compares against the count it started with, not
        // against zero.
        const int errors_before = count_prefix(log_lines(), QStringLiteral("ERROR:"));
        Thrower thrower;
        QTimer::singleShot(0, &thrower, &Thrower::boom);
        bool later_event_delivered = false;
        // Due after the throwing slot; its delivery shows that the event loop outlived the
        // exception.
        QTimer::singleShot(20, [&] { later_event_delivered = true; });
        QVERIFY(QTest::qWaitFor([&] { return later_event_delivered; }, 2000));

        const QStringList lines = log_lines();
        QCOMPARE(count_prefix(lines, QStringLiteral("ERROR:")), errors_before + 1);
        const QString text = lines.join('\n');
        // One report spans two lines of the file and only the first starts with ERROR:, so a
        // single exception raises the count by one. The lines are joined again to match across the
        // break.
        QVERIFY(text.contains(QStringLiteral("ERROR:root:Unhandled exception in event handler\nstd::runtime_error: "
                                             "slot failed on purpose")));
    }

    void exception_in_a_worker_thread_object_is_caught_too()
    {
        const int errors_before = count_prefix(log_lines(), QStringLiteral("ERROR:"));
        QThread thread;
        // Has no parent, since Qt refuses to move a parented object to another thread; the
        // finished signal deletes it instead.
        auto *thrower = new Thrower;
        thrower->moveToThread(&thread);
        connect(&thread, &QThread::finished, thrower, &QObject::deleteLater);
        thread.start();
        // Queued, so the slot throws inside the worker's event loop; a direct call would throw
        // into this test.
        QMetaObject::invokeMethod(thrower, &Thrower::boom, Qt::QueuedConnection);
        QVERIFY(QTest::qWaitFor([&] { return count_prefix(log_lines(), QStringLiteral("ERROR:")) == errors_before + 1; },
                                2000));
        // The thread must have stopped before the local QThread is destroyed, as destroying a
        // running one aborts the program.
        thread.quit();
        QVERIFY(thread.wait(2000));
    }
};

int main(int argc, char **argv)
{
    orlune::test::TestHome home;
    // Comes before the logging set-up, so that the log path is resolved inside the temporary home.
    home.activate();
    silence_modbus_library_logging();
    setup_app_logging();
    SafeApplication app(argc, argv);
    TestSafeApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_safe_application.moc"
