#include "DesktopShortcut.h"
#include "FolderShare.h"
#include "SingleInstance.h"
#include "ToolCommands.h"
#include "ToolLookup.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace orva;

class TestOsLayer : public QObject {
    Q_OBJECT

    QTemporaryDir m_runtime;

    static void touch(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

private slots:
    void initTestCase()
    {
        // A runtime folder of our own, so a running program of this user is not disturbed.
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
    }

    void secondInstanceIsRefusedUntilTheFirstReleases()
    {
        SingleInstance first(QStringLiteral("ORVA_INVOICE"));
        QCOMPARE(QFileInfo(first.path()).absolutePath(),
                 QFileInfo(m_runtime.path()).absoluteFilePath());
        QVERIFY(first.tryLock());
        SingleInstance second(QStringLiteral("ORVA_INVOICE"));
        QVERIFY(!second.tryLock());
        SingleInstance other(QStringLiteral("OTHER_PROGRAM"));
        QVERIFY(other.tryLock());
        first.release();
        QVERIFY(second.tryLock());
    }

    void anotherProcessHoldingTheLockRefusesUs()
    {
        // A lock file written by a live process other than ours.
        const QString path = SingleInstance::lockPath(QStringLiteral("ORVA_INVOICE"));
        QProcess sleeper;
        sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(sleeper.waitForStarted());
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray::number(sleeper.processId()) + "\nsleep\n" +
                    QSysInfo::machineHostName().toUtf8() + "\n");
        }
        SingleInstance me(QStringLiteral("ORVA_INVOICE"));
        QVERIFY(!me.tryLock());
        sleeper.kill();
        sleeper.waitForFinished();
        // Its holder is gone: the lock is stale and taken over.
        QVERIFY(me.tryLock());
        me.release();
    }

    void findFileRecursive()
    {
        QTemporaryDir tmp;
        const QString root = tmp.path() + u'/';
        touch(root + QStringLiteral("a/b/c/gbak"));
        touch(root + QStringLiteral("a/other"));
        touch(root + QStringLiteral("top"));
        QCOMPARE(FindFileRecursive(QStringLiteral("top"), root), root + QStringLiteral("top"));
        QCOMPARE(FindFileRecursive(QStringLiteral("gbak"), root),
                 root + QStringLiteral("a/b/c/gbak"));
        QCOMPARE(FindFileRecursive(QStringLiteral("gbak"), root + QStringLiteral("a/b/")),
                 root + QStringLiteral("a/b/c/gbak"));
        QCOMPARE(FindFileRecursive(QStringLiteral("missing"), root), QString());
        QCOMPARE(FindFileRecursive(QStringLiteral("gbak"), root + QStringLiteral("nowhere/")),
                 QString());
        // A folder of the name is not the file.
        QCOMPARE(FindFileRecursive(QStringLiteral("c"), root), QString());
        QCOMPARE(FindFileRecursive(QStringLiteral("gbak"), QString()), QString());
    }

    void findFileRecursiveSurvivesLinkLoops()
    {
        QTemporaryDir tmp;
        const QString root = tmp.path() + u'/';
        QDir().mkpath(root + QStringLiteral("x"));
        QVERIFY(QFile::link(root, root + QStringLiteral("x/loop")));
        QCOMPARE(FindFileRecursive(QStringLiteral("nothing"), root), QString());
    }

    void firebirdToolLookup()
    {
        int prompts = 0;
        const QString gbak = FindFirebirdTool(QStringLiteral("gbak"), [&] { ++prompts; });
        QVERIFY(QFile::exists(gbak + QStringLiteral("gbak")));
        QVERIFY(gbak.endsWith(u'/'));
        QCOMPARE(prompts, 0);
        const QString none =
            FindFirebirdTool(QStringLiteral("orva_no_such_tool"), [&] { ++prompts; });
        QCOMPARE(none, QString());
        QCOMPARE(prompts, 1);
    }

    void sevenZipLookupPrefers7zz()
    {
        QTemporaryDir bin;
        const QByteArray oldPath = qgetenv("PATH");
        auto exe = [&](const QString& name) {
            touch(bin.filePath(name));
            QFile::setPermissions(bin.filePath(name), QFile::ReadOwner | QFile::ExeOwner);
        };
        qputenv("PATH", bin.path().toUtf8());
        QCOMPARE(findSevenZip(), QString());
        exe(QStringLiteral("7z"));
        QCOMPARE(findSevenZip(), bin.filePath(QStringLiteral("7z")));
        exe(QStringLiteral("7zz"));
        QCOMPARE(findSevenZip(), bin.filePath(QStringLiteral("7zz")));
        qputenv("PATH", oldPath);
    }

    void toolCommandsKeepPasswordsOffTheCommandLine()
    {
        const ToolCommand x = extractionCommand(
            QStringLiteral("/usr/bin/7zz"), QStringLiteral("s3cret"),
            QStringLiteral("/p/ARCHIVE/t/"), QStringLiteral("/p/ARCHIVE/VIDE.zip"));
        QCOMPARE(x.program, QStringLiteral("/usr/bin/7zz"));
        QCOMPARE(x.arguments, (QStringList{QStringLiteral("x"), QStringLiteral("-o/p/ARCHIVE/t/"),
                                           QStringLiteral("/p/ARCHIVE/VIDE.zip")}));
        QCOMPARE(x.input, QByteArray("s3cret\n"));

        const ToolCommand g = restoreCommand(QStringLiteral("/usr/bin/"), QStringLiteral("SYSDBA"),
                                             QStringLiteral("pw"), QStringLiteral("/p/VIDE.nbk"),
                                             QStringLiteral("127.0.0.1:/p/B.FDB"));
        QCOMPARE(g.program, QStringLiteral("/usr/bin/gbak"));
        QCOMPARE(g.arguments,
                 (QStringList{QStringLiteral("-c"), QStringLiteral("-v"), QStringLiteral("-user"),
                              QStringLiteral("SYSDBA"), QStringLiteral("-fetch_password"),
                              QStringLiteral("stdin"), QStringLiteral("/p/VIDE.nbk"),
                              QStringLiteral("127.0.0.1:/p/B.FDB")}));
        QCOMPARE(g.input, QByteArray("pw\n"));
        for (const QString& a : x.arguments + g.arguments)
            QVERIFY(!a.contains(QStringLiteral("s3cret")) && a != QStringLiteral("pw"));
    }

    void displayName_data()
    {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("display");
        QTest::newRow("program") << QStringLiteral("/opt/ORVA_INVOICE/ORVA_INVOICE")
                                 << QStringLiteral("ORVA INVOICE");
        QTest::newRow("extension")
            << QStringLiteral("/x/ORVA_INVOICE.exe") << QStringLiteral("ORVA INVOICE");
        QTest::newRow("several") << QStringLiteral("/x/A_B__C") << QStringLiteral("A B  C");
        QTest::newRow("none") << QStringLiteral("/x/plain") << QStringLiteral("plain");
    }
    void displayName()
    {
        QFETCH(QString, exe);
        QFETCH(QString, display);
        QCOMPARE(displayNameOf(exe), display);
    }

    void desktopShortcutReplacesTheOneNamedAfterTheFile()
    {
        QTemporaryDir desk, prog;
        const QString exe = prog.filePath(QStringLiteral("ORVA_INVOICE"));
        touch(desk.filePath(QStringLiteral("ORVA_INVOICE.desktop")));
        touch(desk.filePath(QStringLiteral("Other.desktop")));
        QVERIFY(createDesktopShortcut(exe, desk.path()));
        QVERIFY(!QFile::exists(desk.filePath(QStringLiteral("ORVA_INVOICE.desktop"))));
        QVERIFY(QFile::exists(desk.filePath(QStringLiteral("Other.desktop"))));
        const QString entry = desk.filePath(QStringLiteral("ORVA INVOICE.desktop"));
        QSettings s(entry, QSettings::IniFormat);
        s.beginGroup(QStringLiteral("Desktop Entry"));
        QCOMPARE(s.value(QStringLiteral("Name")).toString(), QStringLiteral("ORVA INVOICE"));
        QCOMPARE(s.value(QStringLiteral("Path")).toString(), prog.path());
        QCOMPARE(s.value(QStringLiteral("Comment")).toString(), exe);
        QCOMPARE(s.value(QStringLiteral("Type")).toString(), QStringLiteral("Application"));
        QVERIFY(QFileInfo(entry).isExecutable());
        // Written again: overwritten, still one entry.
        QVERIFY(createDesktopShortcut(exe, desk.path()));
        QCOMPARE(QDir(desk.path()).entryList(QDir::Files).size(), 2);
    }

    void aPercentInTheFolderIsEscapedInExec()
    {
        QTemporaryDir desk, root;
        const QString prog = root.filePath(QStringLiteral("100% ab"));
        QVERIFY(QDir().mkpath(prog));
        QVERIFY(createDesktopShortcut(prog + QStringLiteral("/ORVA_INVOICE"), desk.path()));
        QFile f(desk.filePath(QStringLiteral("ORVA INVOICE.desktop")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY2(
            text.contains(QStringLiteral("Exec=\"%1/100%% ab/ORVA_INVOICE\"\n").arg(root.path())),
            qPrintable(text));
        // Only Exec knows field codes: the other keys keep the plain text.
        QVERIFY(text.contains(QStringLiteral("Path=%1/100% ab\n").arg(root.path())));
    }

    void desktopShortcutFailsQuietlyWithoutADesktop()
    {
        QVERIFY(!createDesktopShortcut(QStringLiteral("/x/ORVA_INVOICE"),
                                       QStringLiteral("/nonexistent/desk")));
    }

    void folderShareCommandNamesTheFolder()
    {
        QTemporaryDir bin, prog;
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8());
        QCOMPARE(folderShareCommand(prog.path()), QStringList());
        QVERIFY(!shareFolder(prog.path()));
        touch(bin.filePath(QStringLiteral("net")));
        QFile::setPermissions(bin.filePath(QStringLiteral("net")),
                              QFile::ReadOwner | QFile::ExeOwner);
        const QString folder = prog.path() + QStringLiteral("/ORVA_INVOICE/");
        QDir().mkpath(folder);
        const QStringList cmd = folderShareCommand(folder);
        qputenv("PATH", oldPath);
        QCOMPARE(cmd.value(0), bin.filePath(QStringLiteral("net")));
        QCOMPARE(cmd.mid(1, 4),
                 (QStringList{QStringLiteral("usershare"), QStringLiteral("add"),
                              QStringLiteral("ORVA_INVOICE"),
                              prog.path() + QStringLiteral("/ORVA_INVOICE/PARTAGE")}));
        QVERIFY(cmd.contains(QStringLiteral("Everyone:F")));
        QVERIFY(cmd.contains(QStringLiteral("guest_ok=n")));
    }
};

QTEST_GUILESS_MAIN(TestOsLayer)
#include "tst_oslayer.moc"
