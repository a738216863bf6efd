/*
 * Exercises the parts of the program that meet the operating system: the single instance lock, the
 * search for outside tools and the commands built for them, the desktop shortcut and the folder
 * share. The tests arrange real files, links, owners and environment variables in temporary
 * folders, call the function and look at what is on disk or in the command it returns. Tool
 * commands are compared, not run. Environment variables belong to the whole process, so a test
 * that changes them for its own case puts them back, and the lock tests otherwise share one
 * private runtime folder.
 */
#include "DesktopShortcut.h"
#include "FolderShare.h"
#include "SingleInstance.h"
#include "TestMain.h"
#include "ToolCommands.h"
#include "ToolLookup.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace orva;

class TestOsLayer : public QObject {
    Q_OBJECT

    QTemporaryDir m_runtime;

    // Makes an empty file along with its parent folders, and empties one that is already there.
    // QVERIFY returns from this helper, not from the test that called it, though the failure is
    // still recorded.
    static void touch(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

private slots:
    void init() { orva::test::failOnWarnings(); }

    // Runs once, before the first test. QTemporaryDir gives its folder to the owner alone, and
    // that matters here: a runtime folder open to others would be passed over in favour of the
    // cache.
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
        // Two objects in one process compete just as two processes would, so the lock isn't tied
        // to the process that holds it.
        SingleInstance second(QStringLiteral("ORVA_INVOICE"));
        QVERIFY(!second.tryLock());
        // The lock goes by program name: another name is free while the first is still held.
        SingleInstance other(QStringLiteral("OTHER_PROGRAM"));
        QVERIFY(other.tryLock());
        first.release();
        QVERIFY(second.tryLock());
    }

    void anotherProcessHoldingTheLockRefusesUs()
    {
        // A lock file written by a live process other than ours.
        const QString path = SingleInstance::lockPath(QStringLiteral("ORVA_INVOICE"));
        // Thirty seconds outlast the checks, and should one of them fail, the QProcess destructor
        // ends the child.
        QProcess sleeper;
        sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(sleeper.waitForStarted());
        {
            // The inner block closes the file, so its content is written out before tryLock()
            // reads it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Process id, program name and host name, one to a line, as in a QLockFile file. They
            // describe the real sleeper, so the lock counts as held.
            f.write(QByteArray::number(sleeper.processId()) + "\nsleep\n" +
                    QSysInfo::machineHostName().toUtf8() + "\n");
        }
        SingleInstance me(QStringLiteral("ORVA_INVOICE"));
        QVERIFY(!me.tryLock());
        sleeper.kill();
        // Waiting also reaps the child. A killed process that nobody has waited for still has its
        // id, so the lock could go on looking held.
        sleeper.waitForFinished();
        // Its holder is gone: the lock is stale and taken over.
        QVERIFY(me.tryLock());
        me.release();
    }

    // Without a usable runtime folder the lock goes to a private folder of the user's
    // cache, made 0700 and checked before each use: a link, an open folder or someone
    // else's is refused with a sentence naming it, and nothing is made in it.
    void theLockLivesOnlyInAPrivateFolder_data()
    {
        // The state given to XDG_RUNTIME_DIR: a 0700 folder, a 0755 one, a link to a 0700 one, or
        // no variable at all.
        QTest::addColumn<QString>("runtime"); // private, open, link, unset
        // What already stands at the private folder's name in the cache; with none, the lock has
        // to make the folder itself.
        QTest::addColumn<QString>("cache");   // none, link, open, file, foreign
        QTest::addColumn<QString>("place");   // runtime, cache, refused
        QTest::newRow("runtime folder") << "private"
                                        << "none"
                                        << "runtime";
        QTest::newRow("no runtime folder: the cache") << "unset"
                                                      << "none"
                                                      << "cache";
        QTest::newRow("runtime folder open to others: the cache") << "open"
                                                                  << "none"
                                                                  << "cache";
        QTest::newRow("runtime folder is a link: the cache") << "link"
                                                             << "none"
                                                             << "cache";
        // From here on neither place will do. The lock is then refused outright rather than put in
        // some third folder.
        QTest::newRow("private folder is a link") << "unset"
                                                  << "link"
                                                  << "refused";
        QTest::newRow("private folder open to the group") << "unset"
                                                          << "open"
                                                          << "refused";
        QTest::newRow("private folder is a file") << "unset"
                                                  << "file"
                                                  << "refused";
        QTest::newRow("private folder of another user") << "unset"
                                                        << "foreign"
                                                        << "refused";
    }
    void theLockLivesOnlyInAPrivateFolder()
    {
        QFETCH(QString, runtime);
        QFETCH(QString, cache);
        QFETCH(QString, place);
        // Only root can give a folder away. The skip comes before the environment is touched, so
        // there is nothing to put back.
        if (cache == QLatin1String("foreign") && ::geteuid() != 0)
            QSKIP("giving a folder to another user needs root");
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
        // A failed check returns from the function at once, so the variables are put back by a
        // guard rather than by code at the end.
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
            qputenv("XDG_CACHE_HOME", savedCache);
        });
        QTemporaryDir base;
        const QString runtimeDir = base.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkdir(runtimeDir));
        // mkdir() leaves the mode to the umask, commonly giving 0755, which would turn the private
        // rows into open ones.
        QVERIFY(::chmod(QFile::encodeName(runtimeDir).constData(), 0700) == 0);
        const QString elsewhere = base.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkdir(elsewhere));
        // The link's target is itself private, so when the link is refused it is for being a link
        // and not for the mode behind it.
        QVERIFY(::chmod(QFile::encodeName(elsewhere).constData(), 0700) == 0);
        if (runtime == QLatin1String("unset")) {
            qunsetenv("XDG_RUNTIME_DIR");
        } else if (runtime == QLatin1String("link")) {
            // The target keeps its mode of 0700 for the same reason: the link alone must send the
            // lock to the cache.
            QVERIFY(QFile::link(runtimeDir, base.filePath(QStringLiteral("runtime-link"))));
            qputenv("XDG_RUNTIME_DIR",
                    QFile::encodeName(base.filePath(QStringLiteral("runtime-link"))));
        } else {
            if (runtime == QLatin1String("open"))
                QVERIFY(::chmod(QFile::encodeName(runtimeDir).constData(), 0755) == 0);
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir));
        }
        const QString cacheHome = base.filePath(QStringLiteral("cache"));
        const QString privateDir = cacheHome + QStringLiteral("/orva-invoice");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome));
        // Makes the cache folder but not the private one inside it, which is left to the row's
        // case or to the lock.
        QVERIFY(QDir().mkpath(cacheHome));
        const QByteArray priv = QFile::encodeName(privateDir);
        if (cache == QLatin1String("link")) {
            QVERIFY(QFile::link(elsewhere, privateDir));
        } else if (cache == QLatin1String("open")) {
            // chmod() isn't subject to the umask, so the group gets its access whatever the umask
            // of the test run.
            QVERIFY(::mkdir(priv.constData(), 0700) == 0 && ::chmod(priv.constData(), 0750) == 0);
        } else if (cache == QLatin1String("file")) {
            touch(privateDir);
        } else if (cache == QLatin1String("foreign")) {
            // The mode stays at a correct 0700, which leaves the owner as the single reason for
            // refusal.
            QVERIFY(::mkdir(priv.constData(), 0700) == 0 &&
                    ::chown(priv.constData(), 65534, 65534) == 0);
        }

        // The environment must be complete by now: path() and problem() are expected to give their
        // answers further down before tryLock() is called.
        SingleInstance lock(QStringLiteral("ORVA_INVOICE"));
        if (place == QLatin1String("refused")) {
            QVERIFY(!lock.tryLock());
            QVERIFY(!lock.isLocked());
            // When refused, path() names the folder at fault instead of a lock file, and the
            // message quotes that same folder.
            QCOMPARE(lock.path(), privateDir);
            QVERIFY2(lock.problem().contains(QStringLiteral("« %1 »").arg(privateDir)),
                     qPrintable(lock.problem()));
            QString problem;
            // The static lookup must agree with the object: an empty path, and the same sentence
            // as the reason.
            QCOMPARE(SingleInstance::lockPath(QStringLiteral("ORVA_INVOICE"), &problem), QString());
            QCOMPARE(problem, lock.problem());
            // Looks behind the link: nothing may have been made in the folder it leads to.
            QCOMPARE(
                QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                QStringList());
            // A plain file has no entries to list, and the link's target has just been checked.
            // The open and the foreign folder go on to the next check.
            if (cache == QLatin1String("file") || cache == QLatin1String("link"))
                return;
            QCOMPARE(
                QDir(privateDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                QStringList());
            return;
        }
        QVERIFY2(lock.problem().isEmpty(), qPrintable(lock.problem()));
        const QString folder = place == QLatin1String("runtime") ? runtimeDir : privateDir;
        // In both accepted places the file has the same name, the program's name with .lock added.
        QCOMPARE(lock.path(), folder + QStringLiteral("/ORVA_INVOICE.lock"));
        QVERIFY(lock.tryLock());
        struct stat st {};
        // lstat() doesn't follow links, so the mode compared next belongs to the folder itself.
        // Comparing all of st_mode proves at once that it is a real directory and that its
        // permissions are exactly 0700.
        QVERIFY(::lstat(QFile::encodeName(folder).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode), int(S_IFDIR | 0700));
        QCOMPARE(st.st_uid, ::geteuid());
        // Shows that the lock is really held in the chosen folder, not just reported as taken.
        SingleInstance second(QStringLiteral("ORVA_INVOICE"));
        QVERIFY(!second.tryLock());
        lock.release();
    }

    // With no runtime folder, names another user made first in the temporary folder (the
    // private folder's name there, the lock file's former name) are neither used nor a
    // reason to stop.
    void namesTakenInTheTemporaryFolderAreNotUsed()
    {
        if (::geteuid() != 0)
            QSKIP("giving a folder to another user needs root");
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
        const QByteArray savedTmp = qgetenv("TMPDIR");
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
            qputenv("XDG_CACHE_HOME", savedCache);
            // If TMPDIR was unset it is unset again, since putting back an empty value would leave
            // the variable defined. A null array from qgetenv() tells the two cases apart.
            if (savedTmp.isNull())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", savedTmp);
        });
        QTemporaryDir base;
        const QString tmp = base.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(tmp));
        // QDir::tempPath() follows TMPDIR on Unix, so the names are taken in a folder of the
        // test's own and not in the real temporary folder.
        qputenv("TMPDIR", QFile::encodeName(tmp));
        qunsetenv("XDG_RUNTIME_DIR");
        // Unlike in the test above, this folder isn't made beforehand, so the lock must cope with
        // a missing cache folder.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(base.filePath(QStringLiteral("cache"))));
        const uint uid = ::geteuid();
        // Both names carry the user's id. With uid 0 they are orva-invoice-0 and
        // ORVA_INVOICE-0.lock, and both are made as folders owned by another user.
        for (const QString& name : {QStringLiteral("orva-invoice-%1").arg(uid),
                                    QStringLiteral("ORVA_INVOICE-%1.lock").arg(uid)}) {
            const QByteArray p = QFile::encodeName(tmp + u'/' + name);
            QVERIFY(::mkdir(p.constData(), 0777) == 0 && ::chown(p.constData(), 65534, 65534) == 0);
        }
        const QStringList before = QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        SingleInstance lock(QStringLiteral("ORVA_INVOICE"));
        QVERIFY2(lock.tryLock(), qPrintable(lock.problem() + lock.path()));
        // The cache lies beside tmp in the same base folder, so this prefix tells the two places
        // apart even though both are under the system's temporary folder.
        QVERIFY2(!lock.path().startsWith(tmp), qPrintable(lock.path()));
        QCOMPARE(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        // The list of names alone wouldn't show a file put inside one of the taken folders, so
        // each is opened and must be empty.
        for (const QString& name : before)
            QCOMPARE(QDir(tmp + u'/' + name).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                     QStringList());
        lock.release();
    }

    void findFileRecursive()
    {
        QTemporaryDir tmp;
        // The starting folder is passed with its trailing slash, and a hit comes back as a full
        // path below it.
        const QString root = tmp.path() + u'/';
        touch(root + QStringLiteral("a/b/c/gbak"));
        touch(root + QStringLiteral("a/other"));
        touch(root + QStringLiteral("top"));
        QCOMPARE(FindFileRecursive(QStringLiteral("top"), root), root + QStringLiteral("top"));
        QCOMPARE(FindFileRecursive(QStringLiteral("gbak"), root),
                 root + QStringLiteral("a/b/c/gbak"));
        // Starting halfway down the tree gives the same full path as starting at the root.
        QCOMPARE(FindFileRecursive(QStringLiteral("gbak"), root + QStringLiteral("a/b/")),
                 root + QStringLiteral("a/b/c/gbak"));
        QCOMPARE(FindFileRecursive(QStringLiteral("missing"), root), QString());
        QCOMPARE(FindFileRecursive(QStringLiteral("gbak"), root + QStringLiteral("nowhere/")),
                 QString());
        // A folder of the name is not the file.
        QCOMPARE(FindFileRecursive(QStringLiteral("c"), root), QString());
        // An empty starting folder finds nothing; it isn't taken to mean the current or the root
        // folder.
        QCOMPARE(FindFileRecursive(QStringLiteral("gbak"), QString()), QString());
    }

    void findFileRecursiveSurvivesLinkLoops()
    {
        QTemporaryDir tmp;
        const QString root = tmp.path() + u'/';
        QDir().mkpath(root + QStringLiteral("x"));
        // x/loop leads back to the root, so following links blindly would descend through
        // x/loop/x/loop without end. The name sought doesn't exist, which forces the search
        // through the whole tree instead of letting it stop at an early hit.
        QVERIFY(QFile::link(root, root + QStringLiteral("x/loop")));
        QCOMPARE(FindFileRecursive(QStringLiteral("nothing"), root), QString());
    }

    // Needs gbak installed on the machine that runs the test. The callback counts how often the
    // lookup turns to its caller for help: not at all for a tool it finds, once for one it can't
    // find.
    void firebirdToolLookup()
    {
        int prompts = 0;
        const QString gbak = FindFirebirdTool(QStringLiteral("gbak"), [&] { ++prompts; });
        // The result is the tool's folder with a trailing slash, not the path of the tool, so the
        // name is appended here. An empty result would make this a relative path.
        QVERIFY(QFile::exists(gbak + QStringLiteral("gbak")));
        QVERIFY(gbak.endsWith(u'/'));
        QCOMPARE(prompts, 0);
        const QString none =
            FindFirebirdTool(QStringLiteral("orva_no_such_tool"), [&] { ++prompts; });
        // The callback changes nothing, so the tool is still missing afterwards and the result is
        // empty.
        QCOMPARE(none, QString());
        QCOMPARE(prompts, 1);
    }

    void sevenZipLookupPrefers7zz()
    {
        QTemporaryDir bin;
        const QByteArray oldPath = qgetenv("PATH");
        // The lookup wants a program it may run, so the empty file is given the owner's execute
        // permission as well.
        auto exe = [&](const QString& name) {
            touch(bin.filePath(name));
            QFile::setPermissions(bin.filePath(name), QFile::ReadOwner | QFile::ExeOwner);
        };
        // PATH holds just this empty folder, so a 7-Zip installed on the machine can't affect the
        // results.
        qputenv("PATH", bin.path().toUtf8());
        QCOMPARE(findSevenZip(), QString());
        exe(QStringLiteral("7z"));
        QCOMPARE(findSevenZip(), bin.filePath(QStringLiteral("7z")));
        // Both names are present from here on, so finding 7zz shows a preference and not merely
        // the lack of 7z.
        exe(QStringLiteral("7zz"));
        QCOMPARE(findSevenZip(), bin.filePath(QStringLiteral("7zz")));
        qputenv("PATH", oldPath);
    }

    // Other users can read a process's arguments in the process list, so the password travels in
    // the input field, ended by a line break as if typed at a prompt.
    void toolCommandsKeepPasswordsOffTheCommandLine()
    {
        const ToolCommand x = extractionCommand(
            QStringLiteral("/usr/bin/7zz"), QStringLiteral("s3cret"),
            QStringLiteral("/p/ARCHIVE/t/"), QStringLiteral("/p/ARCHIVE/VIDE.zip"));
        QCOMPARE(x.program, QStringLiteral("/usr/bin/7zz"));
        // The output folder is joined to -o without a space, as 7-Zip requires.
        QCOMPARE(x.arguments, (QStringList{QStringLiteral("x"), QStringLiteral("-o/p/ARCHIVE/t/"),
                                           QStringLiteral("/p/ARCHIVE/VIDE.zip")}));
        QCOMPARE(x.input, QByteArray("s3cret\n"));

        // The first argument is a folder with a trailing slash, the form FindFirebirdTool()
        // returns, and gbak is appended to it.
        const ToolCommand g = restoreCommand(QStringLiteral("/usr/bin/"), QStringLiteral("SYSDBA"),
                                             QStringLiteral("pw"), QStringLiteral("/p/VIDE.nbk"),
                                             QStringLiteral("127.0.0.1:/p/B.FDB"));
        QCOMPARE(g.program, QStringLiteral("/usr/bin/gbak"));
        // With -fetch_password stdin, gbak reads the password from its standard input, which is
        // where the input field goes.
        QCOMPARE(g.arguments,
                 (QStringList{QStringLiteral("-c"), QStringLiteral("-v"), QStringLiteral("-user"),
                              QStringLiteral("SYSDBA"), QStringLiteral("-fetch_password"),
                              QStringLiteral("stdin"), QStringLiteral("/p/VIDE.nbk"),
                              QStringLiteral("127.0.0.1:/p/B.FDB")}));
        QCOMPARE(g.input, QByteArray("pw\n"));
        // The longer password is sought inside the arguments too, so a joined form such as
        // -ps3cret would be caught; the short one is compared with whole arguments.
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
        // Underscores are replaced one for one: the double one in A_B__C gives two spaces, not
        // one.
        QTest::newRow("several") << QStringLiteral("/x/A_B__C") << QStringLiteral("A B  C");
        QTest::newRow("none") << QStringLiteral("/x/plain") << QStringLiteral("plain");
    }
    void displayName()
    {
        QFETCH(QString, exe);
        QFETCH(QString, display);
        QCOMPARE(displayNameOf(exe), display);
    }

    // The entry is named after the display name, ORVA INVOICE, while one named after the file,
    // ORVA_INVOICE, is removed so that the desktop doesn't show the program twice.
    void desktopShortcutReplacesTheOneNamedAfterTheFile()
    {
        QTemporaryDir desk, prog;
        const QString exe = prog.filePath(QStringLiteral("ORVA_INVOICE"));
        touch(desk.filePath(QStringLiteral("ORVA_INVOICE.desktop")));
        // Stands for a shortcut of another program, which must be left alone.
        touch(desk.filePath(QStringLiteral("Other.desktop")));
        QVERIFY(createDesktopShortcut(exe, desk.path()));
        QVERIFY(!QFile::exists(desk.filePath(QStringLiteral("ORVA_INVOICE.desktop"))));
        QVERIFY(QFile::exists(desk.filePath(QStringLiteral("Other.desktop"))));
        const QString entry = desk.filePath(QStringLiteral("ORVA INVOICE.desktop"));
        // A desktop entry has the shape of an ini file, so QSettings can read its single group
        // back.
        QSettings s(entry, QSettings::IniFormat);
        s.beginGroup(QStringLiteral("Desktop Entry"));
        QCOMPARE(s.value(QStringLiteral("Name")).toString(), QStringLiteral("ORVA INVOICE"));
        QCOMPARE(s.value(QStringLiteral("Path")).toString(), prog.path());
        QCOMPARE(s.value(QStringLiteral("Comment")).toString(), exe);
        QCOMPARE(s.value(QStringLiteral("Type")).toString(), QStringLiteral("Application"));
        QVERIFY(QFileInfo(entry).isExecutable());
        // Written again: overwritten, still one entry.
        QVERIFY(createDesktopShortcut(exe, desk.path()));
        // The two files are Other.desktop and the new entry; the second call added none.
        QCOMPARE(QDir(desk.path()).entryList(QDir::Files).size(), 2);
    }

    // In the Exec key a percent sign starts a field code such as %f, so a literal one has to be
    // doubled. The file is read as raw text to see exactly what was written.
    void aPercentInTheFolderIsEscapedInExec()
    {
        QTemporaryDir desk, root;
        const QString prog = root.filePath(QStringLiteral("100% ab"));
        QVERIFY(QDir().mkpath(prog));
        QVERIFY(createDesktopShortcut(prog + QStringLiteral("/ORVA_INVOICE"), desk.path()));
        QFile f(desk.filePath(QStringLiteral("ORVA INVOICE.desktop")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        // arg() fills in %1 and leaves the doubled percent as it stands. The quotes keep the path
        // in one piece despite its space, and the line break shows that nothing follows the
        // program.
        QVERIFY2(
            text.contains(QStringLiteral("Exec=\"%1/100%% ab/ORVA_INVOICE\"\n").arg(root.path())),
            qPrintable(text));
        // Only Exec knows field codes: the other keys keep the plain text.
        QVERIFY(text.contains(QStringLiteral("Path=%1/100% ab\n").arg(root.path())));
    }

    // A desktop folder that doesn't exist is reported by the return value false.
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
        // PATH leads to an empty folder, so the net tool can't be found: the command is an empty
        // list and shareFolder() fails.
        QCOMPARE(folderShareCommand(prog.path()), QStringList());
        QVERIFY(!shareFolder(prog.path()));
        touch(bin.filePath(QStringLiteral("net")));
        QFile::setPermissions(bin.filePath(QStringLiteral("net")),
                              QFile::ReadOwner | QFile::ExeOwner);
        // The trailing slash must not upset the share's name, which is taken from the last folder,
        // ORVA_INVOICE. What gets shared is the PARTAGE folder below it.
        const QString folder = prog.path() + QStringLiteral("/ORVA_INVOICE/");
        QDir().mkpath(folder);
        const QStringList cmd = folderShareCommand(folder);
        // The command is already built, so PATH is put back before the checks, where a failure
        // would leave the function early.
        qputenv("PATH", oldPath);
        // value(0) gives an empty string for an empty list, so a missing command fails the
        // comparison instead of stopping the program.
        QCOMPARE(cmd.value(0), bin.filePath(QStringLiteral("net")));
        QCOMPARE(cmd.mid(1, 4),
                 (QStringList{QStringLiteral("usershare"), QStringLiteral("add"),
                              QStringLiteral("ORVA_INVOICE"),
                              prog.path() + QStringLiteral("/ORVA_INVOICE/PARTAGE")}));
        // Samba's notation for full access for everyone; guest_ok=n below still keeps out those
        // who connect without an account.
        QVERIFY(cmd.contains(QStringLiteral("Everyone:F")));
        QVERIFY(cmd.contains(QStringLiteral("guest_ok=n")));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so moc's output has to be included here,
// after the class it refers to.
ORVA_TEST_GUILESS_MAIN(TestOsLayer)
#include "tst_oslayer.moc"
