// The program itself started as a user starts it, where it cannot open a
// window: it must end and say why on the terminal, not only in its log.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#ifndef ORLUNE_EXECUTABLE
#error "ORLUNE_EXECUTABLE names the program under test"
#endif

class TestProgramStart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void a_start_without_a_window_says_why_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("reason");
        // The X11 platform with no display to connect to.
        QTest::newRow("no display") << "xcb" << "could not connect to display";
        QTest::newRow("a platform that does not exist") << "no-such-platform"
                                                        << "Could not find the Qt platform plugin \"no-such-platform\"";
    }
    void a_start_without_a_window_says_why()
    {
        QFETCH(QString, platform);
        QFETCH(QString, reason);
        QTemporaryDir home;
        QVERIFY(home.isValid());

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM", "ORLUNE_TEST"})
            env.remove(QString::fromLatin1(name));
        env.insert("QT_QPA_PLATFORM", platform);
        // Its preferences and log go to a home of its own.
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.filePath(".config"));
        env.insert("XDG_DATA_HOME", home.filePath(".local/share"));
        env.insert("XDG_RUNTIME_DIR", home.path());

        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(ORLUNE_EXECUTABLE), {});
        QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));
        QVERIFY2(program.waitForFinished(60000), "the program kept running without a window");
        QVERIFY(program.exitStatus() == QProcess::CrashExit || program.exitCode() != 0);

        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(err.contains(reason), qPrintable(err));
        QVERIFY2(err.contains("no Qt platform plugin could be initialized"), qPrintable(err));

        // The log holds the same, and the terminal says where it is.
        const QString log_path = home.filePath(".config/Brennic/Orlune/orlune_app.log");
        QFile log(log_path);
        QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log_path));
        const QString logged = QString::fromUtf8(log.readAll());
        QVERIFY2(logged.contains("CRITICAL:qt:") && logged.contains("no Qt platform plugin could be initialized"),
                 qPrintable(logged));
        QVERIFY2(logged.contains(reason), qPrintable(logged));
        QVERIFY2(err.contains(log_path), qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(TestProgramStart)
#include "test_program_start.moc"
