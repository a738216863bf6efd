/*
 * Runs short shell scripts through the process runner and checks what comes back: whether the tool
 * started, how it ended and which lines it wrote. Most cases build a command, run it and compare
 * the result. The last one replaces the runner shared by the whole process, so it has to put the
 * real one back.
 */
#include "TestMain.h"
#include "ToolRunner.h"

#include <QTemporaryDir>
#include <QTest>

using namespace orva;

class TestToolRunner : public QObject {
    Q_OBJECT

    static ToolCommand sh(const QString& script, const QByteArray& input = {})
    {
        return {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, input};
    }

private slots:
    void init() { orva::test::failOnWarnings(); }

    void theOutcomeIsKept_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<bool>("crashed");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("success") << QStringLiteral("echo fine") << true << false << 0;
        QTest::newRow("exit 1") << QStringLiteral("echo bad; exit 1") << false << false << 1;
        QTest::newRow("exit 2 after output")
            << QStringLiteral("echo x; echo y >&2; exit 2") << false << false << 2;
        // $$ is the shell's own process id, so the script kills itself with a signal it cannot
        // catch. The 9 is not compared, as exit codes are checked only for tools that ended by
        // themselves.
        QTest::newRow("killed") << QStringLiteral("kill -9 $$") << false << true << 9;
    }
    void theOutcomeIsKept()
    {
        QFETCH(QString, script);
        QFETCH(bool, succeeded);
        QFETCH(bool, crashed);
        QFETCH(int, exitCode);
        ProcessToolRunner runner;
        const ToolResult r = runner.run(sh(script));
        QVERIFY(r.started);
        QCOMPARE(r.succeeded(), succeeded);
        QCOMPARE(r.crashed, crashed);
        if (!crashed)
            QCOMPARE(r.exitCode, exitCode);
    }

    void aMissingToolDidNotStart()
    {
        ProcessToolRunner runner;
        const ToolResult r = runner.run({QStringLiteral("/nonexistent/gbak"), {}, {}});
        QVERIFY(!r.started);
        QVERIFY(!r.succeeded());
        // Code 2 is ENOENT; the text is compared whole, double space and line break included.
        QCOMPARE(r.startError,
                 QStringLiteral("Erreur système.  Code : 2.\nNo such file or directory"));
    }

    void linesArriveInOrderAndTheLastOnesAreKept()
    {
        ProcessToolRunner runner;
        QStringList lines;
        // The pauses spread the output over time, so lines have to be passed on in order as they
        // come. The error text goes to the other stream and must still land among them. The last
        // line has no line break and must not be lost. lastLines(2) skips the two blank lines
        // before it.
        const ToolResult r =
            runner.run(sh(QStringLiteral(
                           "for t in A B C; do echo \"writing $t\"; sleep 0.05; done; "
                           "echo 'gbak: ERROR: disk full' >&2; printf '\\n\\nno newline'; exit 1")),
                       [&](const QString& l) { lines << l; });
        QCOMPARE(lines.mid(0, 3),
                 (QStringList{QStringLiteral("writing A"), QStringLiteral("writing B"),
                              QStringLiteral("writing C")}));
        QCOMPARE(lines.last(), QStringLiteral("no newline"));
        QCOMPARE(r.lastLines(2), QStringLiteral("gbak: ERROR: disk full\nno newline"));
        QCOMPARE(r.lastLines(1), QStringLiteral("no newline"));
    }

    void inputGoesToStandardInputAndTheToolRunsInItsFolder()
    {
        QTemporaryDir dir;
        ProcessToolRunner runner;
        ToolCommand c = sh(QStringLiteral("read a; echo \"got $a in $(pwd)\""), "s3cret\n");
        c.workingDirectory = dir.path();
        const ToolResult r = runner.run(c);
        QVERIFY(r.succeeded());
        QCOMPARE(r.lastLines(1), QStringLiteral("got s3cret in %1").arg(dir.path()));
    }

    void aTestRunnerTakesThePlaceOfTheRealOne()
    {
        // Records each command and launches nothing. It reports a started tool, so the failure
        // comes from exit code 2 alone.
        struct Failing : ToolRunner {
            QList<ToolCommand> seen;
            ToolResult run(const ToolCommand& c, const LineHandler&) override
            {
                seen << c;
                ToolResult r;
                r.started = true;
                r.exitCode = 2;
                return r;
            }
        };
        auto failing = std::make_unique<Failing>();
        // install() takes ownership, so this plain pointer is for reading the record while the
        // fake is still installed.
        Failing* f = failing.get();
        ToolRunner::install(std::move(failing));
        // The script would succeed if really run, so a failure proves that the fake answered.
        const ToolResult r = ToolRunner::instance().run(sh(QStringLiteral("exit 0")));
        QVERIFY(!r.succeeded());
        QCOMPARE(f->seen.size(), 1);
        // Null brings the real runner back, as the same script succeeding shows.
        ToolRunner::install(nullptr);
        QVERIFY(ToolRunner::instance().run(sh(QStringLiteral("exit 0"))).succeeded());
    }
};

ORVA_TEST_GUILESS_MAIN(TestToolRunner)
#include "tst_toolrunner.moc"
