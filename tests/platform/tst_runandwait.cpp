/*
 * Checks the contract of running an external tool and waiting for its end. The result says whether
 * the program could be started, not whether it succeeded, and the error text is written on a
 * failed start. Real system tools and small shell scripts are run, and most of them leave their
 * trace in a temporary file that is read afterwards. Other tests cover the optional input and
 * output arguments and the event loop during the wait.
 */
#include "RunAndWait.h"
#include "TestMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using orva::RunAndWait;

class TestRunAndWait : public QObject {
    Q_OBJECT

    static QString readAll(const QString& path)
    {
        // A file that was not created reads as an empty string, so the comparison in the calling
        // test fails with a clear difference. Trimming drops the line break that echo adds.
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    }

    QTemporaryDir m_dir;
    QString m_plainFile;

private slots:
    void init() { orva::test::failOnWarnings(); }

    // Qt Test runs this before the data functions, so the rows below can already use the path of
    // the plain file.
    void initTestCase()
    {
        m_plainFile = m_dir.filePath(QStringLiteral("plain.txt"));
        QFile f(m_plainFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("echo hi\n");
        f.close();
        // The content would run as a shell script; the missing execute permission is what has to
        // stop it.
        QVERIFY(QFile::setPermissions(m_plainFile, QFile::ReadOwner | QFile::WriteOwner));
    }

    void programThatCannotStart_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("expected");
        const QString notFound =
            QStringLiteral("Erreur système.  Code : 2.\nNo such file or directory");
        QTest::newRow("unknown name") << QStringLiteral("orva_no_such_tool_42") << notFound;
        QTest::newRow("missing path") << QStringLiteral("/nonexistent/orva/tool") << notFound;
        // Nothing is left once the blanks are trimmed, and that must read as a program not found,
        // not as a success.
        QTest::newRow("blank line") << QStringLiteral("   ") << notFound;
        QTest::newRow("not executable")
            << m_plainFile << QStringLiteral("Erreur système.  Code : 13.\nPermission denied");
        QTest::newRow("folder") << m_dir.path()
                                << QStringLiteral("Erreur système.  Code : 13.\nPermission denied");
    }
    void programThatCannotStart()
    {
        QFETCH(QString, program);
        QFETCH(QString, expected);
        QString error;
        QVERIFY(!RunAndWait(program, {}, &error));
        QCOMPARE(error, expected);
    }

    void blanksAndControlsAroundTheProgramAreTrimmed_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("leading blanks") << QStringLiteral("   /bin/sh");
        QTest::newRow("trailing line break") << QStringLiteral("/bin/sh\r\n");
        QTest::newRow("tabs both ends, by name") << QStringLiteral("\tsh\t");
    }
    void blanksAndControlsAroundTheProgramAreTrimmed()
    {
        QFETCH(QString, program);
        QTemporaryDir tmp;
        const QString out = tmp.filePath(QStringLiteral("out"));
        QString error;
        // With sh -c, the argument after the script becomes $0. The output path thus reaches the
        // script as an argument and needs no quoting of its own.
        QVERIFY2(RunAndWait(program,
                            {QStringLiteral("-c"), QStringLiteral("echo ran > \"$0\""), out},
                            &error),
                 qPrintable(error));
        QCOMPARE(readAll(out), QStringLiteral("ran"));
    }

    void aFailingToolStillReturns_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("exit 1") << QStringLiteral("exit 1");
        QTest::newRow("exit 255") << QStringLiteral("exit 255");
        // The shell kills itself, so it ends by a signal and leaves no exit code; the call must
        // still return true.
        QTest::newRow("killed") << QStringLiteral("kill -9 $$");
    }
    void aFailingToolStillReturns()
    {
        QFETCH(QString, script);
        QString error = QStringLiteral("untouched");
        QVERIFY(RunAndWait(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, &error));
        QCOMPARE(error, QStringLiteral("untouched"));
    }

    void argumentsAreNeverParsedByAShell()
    {
        QTemporaryDir tmp;
        // A shell would split this name at the blank and the semicolon. Passed on as one argument,
        // it gives one file with exactly this name.
        const QString out = tmp.filePath(QStringLiteral("a b;$(touch pwned)"));
        QVERIFY(RunAndWait(QStringLiteral("touch"), {out}));
        QVERIFY(QFile::exists(out));
        QVERIFY(!QFile::exists(tmp.filePath(QStringLiteral("pwned"))));
    }

    void standardInputIsClosedUnlessTextIsGiven()
    {
        QTemporaryDir tmp;
        const QString out = tmp.filePath(QStringLiteral("out"));
        // The command is timeout 20 sh -c script out. If standard input stayed open with nothing
        // to read, timeout would end the script after 20 seconds instead of letting the test hang.
        const QStringList args{QStringLiteral("20"), QStringLiteral("sh"), QStringLiteral("-c"),
                               QStringLiteral("if read a; then echo \"got $a\" > \"$0\"; else "
                                              "echo eof > \"$0\"; fi"),
                               out};
        QElapsedTimer t;
        t.start();
        QVERIFY(RunAndWait(QStringLiteral("timeout"), args));
        QCOMPARE(readAll(out), QStringLiteral("eof"));
        QVERIFY(t.elapsed() < 15000);

        // The line break matters: read reports failure when the input ends before one, and the
        // script would then write eof.
        QVERIFY(RunAndWait(QStringLiteral("timeout"), args, nullptr, QByteArray("secret\n")));
        QCOMPARE(readAll(out), QStringLiteral("got secret"));
    }

    void outputIsCapturedWhenAsked()
    {
        QByteArray output;
        // One line goes to each stream; both must land in the same array, in whatever order they
        // arrive.
        QVERIFY(RunAndWait(QStringLiteral("sh"),
                           {QStringLiteral("-c"), QStringLiteral("echo out; echo err >&2")},
                           nullptr, std::nullopt, &output));
        QVERIFY(output.contains("out"));
        QVERIFY(output.contains("err"));
    }

    void eventsKeepFlowingWhileWaiting()
    {
        int ticks = 0;
        QTimer timer;
        connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
        timer.start(20);
        QVERIFY(RunAndWait(QStringLiteral("sleep"), {QStringLiteral("0.4")}));
        // 400 ms with a tick each 20 ms leaves room for about 20 ticks. Asking for 5 tolerates a
        // slow machine but still fails if the wait blocks the event loop.
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    }
};

ORVA_TEST_GUILESS_MAIN(TestRunAndWait)
#include "tst_runandwait.moc"
