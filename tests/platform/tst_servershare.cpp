/*
 * Holds two ways of reaching the shared folder, on the server's own disk and through SMB, to the
 * same behaviour. A typical test takes the twin's name from a data row, builds a ServerShare,
 * makes a folder for itself and checks the outcome through that object, the other twin or the
 * disk. The Samba server and its folders serve the whole run, so tests keep apart by folder name.
 * Several tests plant links, forged files or failing renames, then check what is left after the
 * refusal.
 */
#include "HostileEntries.h"
#include "ServerShare.h"
#include "SharedFiles.h"
#include "SmbTestServer.h"
#include "TestMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cerrno>

// Gives this test program a version of its own. The version tests put the running executable on
// the share and expect these same numbers and this text back.
ORVA_VERSION_RESOURCE(2, 7, 1, 828, "2.7.1.828-share")

using namespace orva;
using namespace orva::test;

// The server's folder seen from the server itself and from another workstation (through
// the private Samba server): both twins must behave alike and see the same files.
class TestServerShare : public QObject {
    Q_OBJECT

    static std::unique_ptr<ServerShare> twin(const QString& kind)
    {
        const SmbTestServer& smb = SmbTestServer::instance();
        // Both names reach this machine, but they select different code: the loopback address
        // means the server's own disk, while localhost is treated as another workstation and goes
        // through SMB.
        const QString server = kind == QLatin1String("local") ? QStringLiteral("127.0.0.1")
                                                              : QStringLiteral("localhost");
        return ServerShare::forServer(server, smb.programDir(), smb.credentials());
    }

    static QString folder(const char* test)
    {
        // The process ID keeps two runs on the same server folder apart, for example t4242-claim
        // for process 4242. The path is relative to the share, as the ServerShare methods expect.
        return QStringLiteral("t%1-%2")
            .arg(QCoreApplication::applicationPid())
            .arg(QLatin1String(test));
    }

    static QStringList names(ServerShare& s, const QString& f)
    {
        QList<ShareEntry> entries;
        QString error;
        // The error takes the place of the names, so a failed listing appears as text in the
        // caller's QCOMPARE and cannot pass for an empty folder.
        if (!s.list(f, &entries, &error))
            return {error};
        QStringList n;
        for (const ShareEntry& e : entries)
            n << e.name + (e.isFolder ? QStringLiteral("/") : QString());
        // Sorted so that comparisons don't depend on the order in which the disk or the SMB server
        // lists entries.
        n.sort();
        return n;
    }

    static void addTwins()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("server itself") << QStringLiteral("local");
        QTest::newRow("through the share") << QStringLiteral("smb");
    }

private slots:
    void init() { orva::test::failOnWarnings(); }

    void initTestCase() { ORVA_REQUIRE_SMB(); }

    void whichWorkstationIsTheServer_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("itself");
        QTest::newRow("loopback") << QStringLiteral("127.0.0.1") << true;
        // What follows the slash is a database port and plays no part in deciding whether the
        // server is this machine.
        QTest::newRow("loopback with a database port") << QStringLiteral("127.0.0.1/3051") << true;
        QTest::newRow("localhost") << QStringLiteral("localhost") << false;
        // The blank makes this a remote server, since the comparison is exact; the expected root
        // nevertheless has the blank trimmed off.
        QTest::newRow("blank around") << QStringLiteral(" 127.0.0.1") << false;
        QTest::newRow("other address") << QStringLiteral("192.168.1.10") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void whichWorkstationIsTheServer()
    {
        QFETCH(QString, server);
        QFETCH(bool, itself);
        QCOMPARE(ServerShare::isServerItself(server), itself);
        const auto s = ServerShare::forServer(server, QStringLiteral("/srv/ORVA_INVOICE/"), {});
        QCOMPARE(s->root(), itself ? QStringLiteral("/srv/ORVA_INVOICE/PARTAGE/")
                                   : QStringLiteral("smb://%1/ORVA_INVOICE/")
                                         .arg(server.trimmed().section(u'/', 0, 0)));
    }

    void filesRoundTrip_data() { addTwins(); }
    void filesRoundTrip()
    {
        QFETCH(QString, kind);
        const auto s = twin(kind);
        const QString f = folder("roundtrip") + kind;
        QString error;
        // The first call has to create the missing parents as well. The second names a folder that
        // now exists, which must count as success.
        QVERIFY2(s->makeFolder(f + QStringLiteral("/deeper/still"), &error), qPrintable(error));
        QVERIFY2(s->makeFolder(f + QStringLiteral("/deeper"), &error), qPrintable(error));
        // The name mixes blanks, accents and a long dash with %41, which would come back as the
        // letter A if the path were percent-decoded on its way through a URL.
        const QString name = f + QStringLiteral("/Fin mois é – 2 %41__2025-04-09__08-05.zip");
        // 3 MiB and 17 bytes is 3145745, so a copy made in blocks ends on a short one. The loop
        // then puts a varying byte at each 4093rd position (0, then 253, then 250), which makes
        // lost or swapped blocks visible.
        QByteArray big(3 * 1024 * 1024 + 17, 'x');
        for (int i = 0; i < big.size(); i += 4093)
            big[i] = char(i);
        QVERIFY2(s->write(name, big, &error), qPrintable(error));
        QByteArray back;
        QVERIFY2(s->read(name, &back, &error), qPrintable(error));
        QCOMPARE(back, big);
        qint64 size = 0;
        QVERIFY(s->exists(name, &size));
        QCOMPARE(size, big.size());

        // A second write replaces the file; no temporary name stays behind.
        QVERIFY2(s->write(name, QByteArray("second"), &error), qPrintable(error));
        QVERIFY(s->read(name, &back, &error));
        QCOMPARE(back, QByteArray("second"));
        // This exact list also proves that no temporary file remains. Capitals sort before small
        // letters, so "Fin" comes ahead of "deeper/".
        QCOMPARE(names(*s, f),
                 (QStringList{QStringLiteral("Fin mois é – 2 %41__2025-04-09__08-05.zip"),
                              QStringLiteral("deeper/")}));

        // Both twins look at the same folder.
        const auto other =
            twin(kind == QLatin1String("local") ? QStringLiteral("smb") : QStringLiteral("local"));
        QVERIFY(other->read(name, &back, &error));
        QCOMPARE(back, QByteArray("second"));

        QVERIFY2(s->remove(name, &error), qPrintable(error));
        QVERIFY(!s->exists(name));
        QVERIFY2(s->remove(name, &error), "a missing file is already removed");
        QVERIFY(!other->exists(name));
    }

    void failuresSayWhatAndWhere_data() { addTwins(); }
    void failuresSayWhatAndWhere()
    {
        QFETCH(QString, kind);
        const auto s = twin(kind);
        QString error;
        QTemporaryDir local;
        const QString target = local.filePath(QStringLiteral("copy"));
        // The message must name the missing file, and the local target must not be left behind as
        // an empty or partial copy.
        QVERIFY(!s->download(QStringLiteral("ARCHIVE/none-such.zip"), target, &error));
        QVERIFY2(error.contains(QLatin1String("none-such.zip")), qPrintable(error));
        QVERIFY(!QFile::exists(target));

        // An upload into a folder that does not exist leaves nothing anywhere.
        QFile src(local.filePath(QStringLiteral("src")));
        QVERIFY(src.open(QIODevice::WriteOnly));
        src.write("payload");
        src.close();
        error.clear();
        QVERIFY(!s->upload(src.fileName(), QStringLiteral("no-such-folder/x.zip"), &error));
        QVERIFY2(error.contains(QLatin1String("x.zip")), qPrintable(error));
        // Looked up on the server's disk, not through the twin, to show that the failed upload did
        // not create the missing folder either.
        QVERIFY(!QFileInfo::exists(SmbTestServer::instance().shareDir() +
                                   QStringLiteral("no-such-folder")));

        QList<ShareEntry> entries;
        QVERIFY(!s->list(QStringLiteral("no-such-folder"), &entries, &error));
    }

    void pathsLeavingTheFolderAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("parent") << QStringLiteral("../outside.zip");
        // Starts in a real folder but climbs two levels, so looking at the first part of the path
        // would not be enough to refuse it.
        QTest::newRow("parent inside") << QStringLiteral("ARCHIVE/../../outside.zip");
        QTest::newRow("absolute") << QStringLiteral("/etc/passwd");
        QTest::newRow("backslash") << QStringLiteral("ARCHIVE\\..\\x");
        QTest::newRow("empty part") << QStringLiteral("ARCHIVE//x.zip");
        QTest::newRow("dot") << QStringLiteral("./x.zip");
        QTest::newRow("control") << QStringLiteral("ARCHIVE/a\nb.zip");
        // An empty path would designate the shared folder itself, which must be neither written
        // over nor removed.
        QTest::newRow("empty") << QString();
    }
    void pathsLeavingTheFolderAreRefused()
    {
        QFETCH(QString, path);
        // Both twins go through the same row because the refusal concerns the path itself: each
        // must give the same opening words, whatever way it would have used to reach the file.
        for (const QString& kind : {QStringLiteral("local"), QStringLiteral("smb")}) {
            const auto s = twin(kind);
            QString error;
            QVERIFY(!s->write(path, QByteArray("x"), &error));
            QVERIFY2(error.startsWith(u"Chemin refusé"), qPrintable(error));
            QVERIFY(!s->remove(path, &error));
            QVERIFY(!s->makeFolder(path, &error));
        }
    }

    // The database and the configuration beside the shared folder are out of reach.
    void onlyTheSharedFolderIsReachable_data() { addTwins(); }
    void onlyTheSharedFolderIsReachable()
    {
        QFETCH(QString, kind);
        const QString prog = SmbTestServer::instance().programDir();
        // The two files really exist beside the shared folder, so failing to find them below shows
        // that they are out of reach and not simply absent.
        for (const char* name : {"BASE_ORVA_FB_GLOBAL.FDB", "SERVEUR_ORVA_FB.ini"}) {
            QFile f(prog + QLatin1String(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("firm's data");
        }
        const auto s = twin(kind);
        QTemporaryDir local;
        QString error;
        // The third path tries again with the share's own name as its first folder.
        for (const QString& path :
             {QStringLiteral("BASE_ORVA_FB_GLOBAL.FDB"), QStringLiteral("SERVEUR_ORVA_FB.ini"),
              QStringLiteral("ORVA_INVOICE/BASE_ORVA_FB_GLOBAL.FDB")}) {
            QVERIFY(!s->exists(path));
            QVERIFY(!s->download(path, local.filePath(QStringLiteral("copy")), &error));
        }
        QList<ShareEntry> entries;
        // These listings must succeed, which shows that the refusals above did not come from a
        // share that was unreachable altogether.
        QVERIFY2(s->list(QStringLiteral("ARCHIVE"), &entries, &error), qPrintable(error));
        QVERIFY2(s->list(QStringLiteral("Updates"), &entries, &error), qPrintable(error));
        // What the server writes through its program folder's link, the share shows.
        QFile zip(prog + QStringLiteral("ARCHIVE/link-%1.zip").arg(kind));
        QVERIFY(zip.open(QIODevice::WriteOnly));
        zip.write("zip");
        zip.close();
        QVERIFY(s->exists(QStringLiteral("ARCHIVE/link-%1.zip").arg(kind)));
        QVERIFY(s->remove(QStringLiteral("ARCHIVE/link-%1.zip").arg(kind), &error));
    }

    // The update's checker thread reads the share while the user-interface thread uses it.
    void twoThreadsUseTheShareAtOnce()
    {
        // One object prepares the file on the calling thread; the workers below create their own
        // and do not use this one.
        const auto setUp = twin(QStringLiteral("smb"));
        const QString f = folder("threads");
        QString error;
        QVERIFY2(setUp->makeFolder(f, &error), qPrintable(error));
        QVERIFY2(setUp->write(f + QStringLiteral("/x.zip"), QByteArray(200000, 'x'), &error),
                 qPrintable(error));
        // Failures are counted and checked at the end because a QVERIFY inside the lambda would
        // leave the lambda alone, not the test. The counter is atomic since both threads add to
        // it.
        std::atomic<int> failures{0};
        auto work = [&] {
            // Made inside the lambda, so no ServerShare is shared between the threads. With 40
            // rounds of one listing and one read on two threads, 160 operations overlap on the
            // same folder and file.
            const auto s = twin(QStringLiteral("smb"));
            for (int i = 0; i < 40; ++i) {
                QList<ShareEntry> entries;
                QByteArray data;
                QString why;
                if (!s->list(f, &entries, &why) ||
                    !s->read(f + QStringLiteral("/x.zip"), &data, &why) || data.size() != 200000)
                    ++failures;
            }
        };
        std::unique_ptr<QThread> other(QThread::create(work));
        other->start();
        work();
        // The lambda holds references to local variables, so the thread has to end before they go.
        // The wait is bounded at two minutes, and running out of time fails the test.
        QVERIFY(other->wait(120000));
        QCOMPARE(failures.load(), 0);
    }

    // Whatever a clerk planted under a name the program reads, on the server itself or
    // through the share: only a regular file within its limit is read, nothing blocks,
    // nothing outside the folder is read or changed. Over such a name, a write puts a
    // new 0640 file in its place; a removal takes the name away, not its target.
    void hostileEntriesAreRefused_data() { addHostileRows(); }
    void hostileEntriesAreRefused()
    {
        QFETCH(int, kind);
        QFETCH(QString, refusal);
        const Hostile hostile = Hostile(kind);
        const bool accepted = hostile == Hostile::Regular;
        // Entries are planted straight on the server's disk, since the share's own methods write
        // regular files and could not create the others.
        const QString shareDir = SmbTestServer::instance().shareDir();
        const QString f = folder("hostile") + QString::number(kind);
        const QString name = f + QStringLiteral("/ORVA_INVOICE");
        const auto local = twin(QStringLiteral("local"));
        QString error;
        QVERIFY2(local->makeFolder(f, &error), qPrintable(error));
        Outside outside;
        QString why;
        // An entry that cannot be created on this machine skips its row and gives the reason, so
        // the row doesn't count as a failure of the share.
        if (!plant(hostile, shareDir + name, outside, sharedfiles::kExecutableLimit, &why))
            QSKIP(qPrintable(why));

        for (const QString& kindOfTwin : {QStringLiteral("local"), QStringLiteral("smb")}) {
            const auto s = twin(kindOfTwin);
            QTemporaryDir here;
            const QString copy = here.filePath(QStringLiteral("copy"));
            QByteArray data;
            // Kept apart from error, which must still hold the message of the download when the
            // refusal text is checked further down.
            QString readError;
            bool downloaded = false, read = false, versioned = false;
            QElapsedTimer timer;
            timer.start();
            {
                // The inner block limits the watchdog's life to the three reads, where a planted
                // entry could block; the checks that follow run without it.
                const Watchdog watchdog("reading a planted entry");
                error.clear();
                downloaded = s->download(name, copy, &error);
                read = s->read(name, &data, &readError);
                // What every start asks of the share's copy.
                versioned = s->fileVersion(name).has_value();
            }
            // Refused before any copy: even a huge file takes no time.
            QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
            // This holds for the accepted regular file too: its plain content carries no version.
            QVERIFY(!versioned);
            // The server's Samba shows a device as an empty regular file: it cannot be told
            // from one here, and reading it ended above.
            if (kindOfTwin == QLatin1String("smb") && hostile == Hostile::Device) {
                QVERIFY(data.isEmpty());
                continue;
            }
            QVERIFY2(downloaded == accepted, qPrintable(kindOfTwin + QStringLiteral(": ") + error));
            QCOMPARE(read, accepted);
            if (accepted) {
                QCOMPARE(data, plainContent());
                continue;
            }
            QVERIFY(!QFileInfo::exists(copy));
            // The data is searched as well as the result, because a read could report a refusal
            // after having already filled the array from the link's target.
            QVERIFY(!data.contains(Outside::secret()));
            // The server's Samba refuses links and special files in its own words; the
            // size and the local refusals are ours.
            if (kindOfTwin == QLatin1String("local") || hostile == Hostile::Oversized)
                QVERIFY2(error.contains(refusal),
                         qPrintable(kindOfTwin + QStringLiteral(": ") + error));
        }

        // Only folders and regular files are listed or said to exist, never what a link
        // points to.
        const bool regular = accepted || hostile == Hostile::Oversized;
        // An oversized file is still a regular file: it is listed and said to exist although
        // reading it is refused. For the remaining refused kinds the folder must look empty.
        QCOMPARE(local->exists(name), regular);
        QCOMPARE(names(*local, f),
                 regular ? QStringList{QStringLiteral("ORVA_INVOICE")} : QStringList{});
        QVERIFY(outside.untouched());

        // A write over the name replaces the name itself.
        {
            const Watchdog watchdog("writing over a planted entry");
            QVERIFY2(local->write(name, QByteArrayLiteral("new copy"), &error), qPrintable(error));
        }
        // The mode includes the file type, so this fails if the planted entry is still there and
        // the write went through it. The permissions must be 0640 whatever the earlier entry had.
        QCOMPARE(modeOf(shareDir + name), int(S_IFREG | 0640));
        QByteArray back;
        QVERIFY(local->read(name, &back, &error));
        QCOMPARE(back, QByteArrayLiteral("new copy"));
        QVERIFY(outside.untouched());

        // A removal takes the planted name away and leaves its target.
        QFile::remove(shareDir + name);
        QVERIFY(plant(hostile, shareDir + name, outside, sharedfiles::kExecutableLimit, &why));
        QVERIFY2(local->remove(name, &error), qPrintable(error));
        // exists() follows links and is false for a link whose target is gone, so isSymLink() is
        // needed to prove that the name itself has disappeared.
        QVERIFY(!QFileInfo::exists(shareDir + name) && !QFileInfo(shareDir + name).isSymLink());
        QVERIFY(outside.untouched());
        QCOMPARE(names(*local, f), QStringList{});
    }

    // A folder of the share replaced by a link to a folder elsewhere is not entered, by any
    // operation.
    void aLinkedFolderIsNotEntered_data() { addTwins(); }
    void aLinkedFolderIsNotEntered()
    {
        QFETCH(QString, kind);
        const QString shareDir = SmbTestServer::instance().shareDir();
        const QString f = folder("linkedfolder") + kind;
        Outside outside;
        // The folder and the link are made directly on disk, in the way somebody with access to
        // the server would put them there.
        QVERIFY(QDir().mkpath(shareDir + f));
        QVERIFY(QFile::link(outside.folder(), shareDir + f + QStringLiteral("/ARCHIVE")));
        const QString inside = f + QStringLiteral("/ARCHIVE/");
        const auto s = twin(kind);
        QTemporaryDir here;
        QFile src(here.filePath(QStringLiteral("src")));
        QVERIFY(src.open(QIODevice::WriteOnly));
        src.write("payload");
        src.close();
        QString error;
        QList<ShareEntry> entries;
        // The final slash is dropped so that the path is well formed. With it, the listing could
        // be refused for its empty part and would say nothing about links.
        QVERIFY(!s->list(inside.chopped(1), &entries, &error));
        QVERIFY(entries.isEmpty());
        QVERIFY(!s->download(inside + QStringLiteral("secret"), here.filePath(QStringLiteral("c")),
                             &error));
        QVERIFY(!QFileInfo::exists(here.filePath(QStringLiteral("c"))));
        QVERIFY(!s->exists(inside + QStringLiteral("secret")));
        QVERIFY(!s->upload(src.fileName(), inside + QStringLiteral("new.zip"), &error));
        QVERIFY(!s->write(inside + QStringLiteral("secret"), QByteArray("overwritten"), &error));
        QVERIFY(!s->makeFolder(inside + QStringLiteral("sub"), &error));
        // The result is deliberately not checked: the removal may count as refused or as nothing
        // to remove. What matters is that the target is untouched.
        s->remove(inside + QStringLiteral("secret"), &error);
        QVERIFY(outside.untouched());
    }

    void wrongPasswordIsRefused()
    {
        ShareCredentials c = SmbTestServer::instance().credentials();
        c.password += QStringLiteral("-wrong");
        // forServer takes no error argument, so the wrong password has to come out at the first
        // real operation, here a listing.
        const auto s = ServerShare::forServer(QStringLiteral("localhost"),
                                              SmbTestServer::instance().programDir(), c);
        QList<ShareEntry> entries;
        QString error;
        QVERIFY(!s->list(QStringLiteral("ARCHIVE"), &entries, &error));
        QVERIFY(!error.isEmpty());
    }

    void versionOfAnExecutableOnTheShare_data() { addTwins(); }
    void versionOfAnExecutableOnTheShare()
    {
        QFETCH(QString, kind);
        const auto s = twin(kind);
        const QString f = folder("version") + kind;
        QString error;
        QVERIFY(s->makeFolder(f, &error));
        QVERIFY2(s->upload(QCoreApplication::applicationFilePath(),
                           f + QStringLiteral("/ORVA_INVOICE"), &error),
                 qPrintable(error));
        const auto v = s->fileVersion(f + QStringLiteral("/ORVA_INVOICE"), &error);
        QVERIFY2(v, qPrintable(error));
        // The numbers are packed two by two, 16 bits each: 2.7 gives 2 * 65536 + 7 = 131079, and
        // 1.828 gives 65536 + 828 = 66364.
        QCOMPARE(v->productVersionMS, (2u << 16) | 7u);
        QCOMPARE(v->productVersionLS, (1u << 16) | 828u);
        // The text is read separately from the numbers and keeps the -share suffix, which four
        // numbers cannot express.
        QCOMPARE(s->productVersion(f + QStringLiteral("/ORVA_INVOICE")),
                 QStringLiteral("2.7.1.828-share"));
        QVERIFY(!s->fileVersion(f + QStringLiteral("/missing")));
        QVERIFY(s->remove(f + QStringLiteral("/ORVA_INVOICE"), &error));
    }

    // The update's checker reads the version of the share's copy every ten minutes: only
    // the parts of the file that hold it travel, whatever the file's size, and a forged
    // header cannot make it read more.
    void theVersionIsReadWithoutCopyingTheFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("shape");
        QTest::addColumn<bool>("versioned");
        for (const char* kind : {"local", "smb"}) {
            QTest::addRow("%s: executable of 40 MB", kind)
                << QString::fromLatin1(kind) << QStringLiteral("padded") << true;
            QTest::addRow("%s: forged header claims a 4 MiB section table", kind)
                << QString::fromLatin1(kind) << QStringLiteral("forged") << false;
            QTest::addRow("%s: cut before its section table", kind)
                << QString::fromLatin1(kind) << QStringLiteral("cut") << false;
        }
    }
    void theVersionIsReadWithoutCopyingTheFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, shape);
        QFETCH(bool, versioned);
        QFile me(QCoreApplication::applicationFilePath());
        QVERIFY(me.open(QIODevice::ReadOnly));
        QByteArray bytes = me.readAll();
        const qint64 total = qint64(40) << 20;
        if (shape == QLatin1String("cut")) {
            // An ELF header gives the position of the section table, which usually lies near the
            // end of the file. Half the file keeps the header but loses the table it points to.
            bytes.truncate(bytes.size() / 2);
        } else if (shape == QLatin1String("forged")) {
            // e_shnum 65535 entries of 64 bytes: a table of 4 MiB.
            bytes[0x3C] = char(0xff);
            // With both bytes at 0xff the count is 65535 in either byte order. Its table would
            // take 65535 * 64 = 4194240 bytes, ten times the limit checked at the end of the test.
            bytes[0x3D] = char(0xff);
        }
        // The padding goes after the existing content, so offsets inside the executable stay
        // valid. qMax prevents a negative count if the program itself exceeds 40 MiB; the size
        // check that follows then fails.
        bytes.append(QByteArray(qMax<qint64>(0, total - bytes.size()), '\x5a'));
        QCOMPARE(bytes.size(), total);
        const QString f = folder("bigversion") + kind + shape;
        const QString name = f + QStringLiteral("/ORVA_INVOICE");
        const QString onDisk = SmbTestServer::instance().shareDir() + name;
        QVERIFY(QDir().mkpath(QFileInfo(onDisk).path()));
        {
            QFile out(onDisk);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QCOMPARE(out.write(bytes), total);
        }
        // What a whole-file read gives.
        const auto whole = readFixedVersion(onDisk);
        QCOMPARE(bool(whole), versioned);

        const auto s = twin(kind);
        QString error;
        const auto v = s->fileVersion(name, &error);
        QCOMPARE(bool(v), versioned);
        if (versioned) {
            QCOMPARE(v->productVersionMS, whole->productVersionMS);
            QCOMPARE(v->productVersionLS, whole->productVersionLS);
            QCOMPARE(v->fileVersionMS, whole->fileVersionMS);
            QCOMPARE(v->fileVersionLS, whole->fileVersionLS);
            QCOMPARE(s->productVersion(name), ProductVersionOf(onDisk));
            QCOMPARE(s->productVersion(name), QStringLiteral("2.7.1.828-share"));
        }
        // 40 MiB is 41943040 bytes, so at most 419430 may have been read, under one percent. On
        // versioned rows this object has by now answered three version requests. The test for more
        // than zero makes sure that reads are counted at all.
        QVERIFY2(s->bytesRead() > 0 && s->bytesRead() * 100 < total,
                 qPrintable(QString::number(s->bytesRead())));
        // Removed at once, as six rows would otherwise leave 240 MiB in the server's folder.
        QVERIFY(QFile::remove(onDisk));
    }

    // Ranged reads return exactly what the file holds there, and nothing past its end.
    void rangedReads_data() { addTwins(); }
    void rangedReads()
    {
        QFETCH(QString, kind);
        const auto s = twin(kind);
        const QString f = folder("ranges") + kind;
        QString error;
        QVERIFY(s->makeFolder(f, &error));
        QByteArray data(3 << 20, Qt::Uninitialized);
        // The low byte of i * 7 changes at each step and i >> 11 changes every 2048 bytes, so a
        // read from the neighbouring block differs: offset 0 holds 0 and offset 2048 holds 1.
        for (int i = 0; i < data.size(); ++i)
            data[i] = char((i * 7) ^ (i >> 11));
        QVERIFY2(s->write(f + QStringLiteral("/data"), data, &error), qPrintable(error));
        // Declared after s and therefore destroyed before it, so the open file does not outlive
        // the share it came from.
        const std::unique_ptr<ShareFile> file =
            s->openForReading(f + QStringLiteral("/data"), &error);
        QVERIFY2(file, qPrintable(error));
        QCOMPARE(file->size(), data.size());
        struct Range {
            qint64 offset, length;
            bool ok;
        };
        // The file has 3145728 bytes. From 3145718, 10 bytes reach its end exactly and 11 pass it,
        // which must fail and not give a short result. An empty range at the very end is valid;
        // one starting beyond it or at a negative offset is not.
        const Range ranges[] = {{0, 64, true},
                                {(2 << 20) + 5, 70000, true},
                                {data.size() - 10, 10, true},
                                {data.size() - 10, 11, false},
                                {data.size(), 0, true},
                                {data.size() + 1, 1, false},
                                {-1, 4, false}};
        for (const Range& r : ranges) {
            QByteArray got;
            QCOMPARE(file->readAt(r.offset, r.length, &got, &error), r.ok);
            if (r.ok)
                QCOMPARE(got, data.mid(r.offset, r.length));
        }
        QVERIFY(!s->openForReading(f + QStringLiteral("/missing"), &error));
        QVERIFY(!s->openForReading(QStringLiteral("../data"), &error));
    }

    // An archive is never replaced: a second writer under the same name is refused and
    // told so, and the first one's file stays as it was.
    void anExistingNameIsKeptWhenAsked_data() { addTwins(); }
    void anExistingNameIsKeptWhenAsked()
    {
        QFETCH(QString, kind);
        const auto s = twin(kind);
        const QString f = folder("keep") + kind;
        QString error;
        QVERIFY(s->makeFolder(f, &error));
        // The name carries a minute but no seconds, so two archives made within the same minute
        // can ask for the same one.
        const QString name = f + QStringLiteral("/A__2025-04-09__08-05.zip");
        QVERIFY(s->write(name, QByteArray("first writer"), &error));
        QTemporaryDir here;
        QFile second(here.filePath(QStringLiteral("second")));
        QVERIFY(second.open(QIODevice::WriteOnly));
        second.write("second writer");
        second.close();
        bool taken = false;
        UploadOptions keep;
        keep.publish = sharedfiles::Publish::KeepExisting;
        // Lets the caller tell a name already in use from other failures without reading the
        // message.
        keep.nameTaken = &taken;
        QVERIFY(!s->upload(second.fileName(), name, &error, keep));
        QVERIFY(taken);
        QVERIFY2(error.contains(QStringLiteral("existe déjà")), qPrintable(error));
        QByteArray back;
        QVERIFY(s->read(name, &back, &error));
        QCOMPARE(back, QByteArray("first writer"));
        // The refused copy must leave no temporary file either.
        QCOMPARE(names(*s, f), QStringList{QStringLiteral("A__2025-04-09__08-05.zip")});
        // A free name is taken.
        QVERIFY2(s->upload(second.fileName(), f + QStringLiteral("/A-2.zip"), &error, keep),
                 qPrintable(error));
        // The flag was true after the refusal above, so the upload itself has to set it back to
        // false.
        QVERIFY(!taken);
        QVERIFY(s->read(f + QStringLiteral("/A-2.zip"), &back, &error));
        QCOMPARE(back, QByteArray("second writer"));
    }

    // The check runs on the complete copy under its temporary name; refused, the copy goes
    // and the final name is not touched.
    void theCheckSeesTheCopyBeforeItIsNamed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("existing");
        for (const char* kind : {"local", "smb"}) {
            const QString k = QString::fromLatin1(kind);
            QTest::addRow("%s: accepted", kind) << k << true << false;
            QTest::addRow("%s: refused", kind) << k << false << false;
            QTest::addRow("%s: refused over an earlier file", kind) << k << false << true;
        }
    }
    void theCheckSeesTheCopyBeforeItIsNamed()
    {
        QFETCH(QString, kind);
        QFETCH(bool, accept);
        QFETCH(bool, existing);
        const auto s = twin(kind);
        const QString f =
            folder("check") + kind + QString::number(accept) + QString::number(existing);
        QString error;
        QVERIFY(s->makeFolder(f, &error));
        const QString name = f + QStringLiteral("/X.zip");
        if (existing)
            QVERIFY(s->write(name, QByteArray("earlier"), &error));
        QTemporaryDir here;
        QFile src(here.filePath(QStringLiteral("src")));
        QVERIFY(src.open(QIODevice::WriteOnly));
        src.write(QByteArray(300000, 'n'));
        src.close();
        QString seen;
        qint64 seenSize = -1;
        // Starts at true, and seenSize at -1, so that a check that isn't called cannot pass:
        // without an earlier file finalThen must become false, and in all rows the size must
        // become 300000.
        bool finalThen = true;
        qint64 progressed = 0;
        UploadOptions o;
        // The temporary name is relative to the share, so the callback can query it with the same
        // object while the upload is in progress.
        o.check = [&](const QString& temporary, QString* why) {
            seen = temporary;
            s->exists(temporary, &seenSize);
            finalThen = s->exists(name);
            if (!accept)
                *why = QStringLiteral("refusé par le test");
            return accept;
        };
        // The callback receives the bytes added since the last call, not a running total, which is
        // why the sum must equal the file's size.
        o.progress = [&](qint64 n) { progressed += n; };
        QCOMPARE(s->upload(src.fileName(), name, &error, o), accept);
        // The temporary file is a hidden neighbour of the final one, in the form
        // .X.zip.<something>.part. Being in the same folder, it can take the final name by a
        // simple rename.
        QVERIFY2(seen.startsWith(f + QStringLiteral("/.X.zip.")) && seen.endsWith(u".part"),
                 qPrintable(seen));
        QCOMPARE(seenSize, qint64(300000));
        QCOMPARE(finalThen, existing);
        QCOMPARE(progressed, qint64(300000));
        if (!accept)
            QCOMPARE(error, QStringLiteral("refusé par le test"));
        QByteArray back;
        QCOMPARE(s->read(name, &back, &error), accept || existing);
        // Three outcomes: the new content if accepted, the earlier content if refused over a file,
        // and otherwise nothing, since the read fails.
        QCOMPARE(back, accept ? QByteArray(300000, 'n') : existing ? QByteArray("earlier") : "");
        QCOMPARE(names(*s, f),
                 accept || existing ? QStringList{QStringLiteral("X.zip")} : QStringList{});
    }

    // A replacing upload whose rename fails leaves the earlier file under its name, and
    // nothing else behind: never both gone.
    void aFailedReplacementKeepsTheEarlierFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("keptAside");
        QTest::newRow("server itself: the rename fails") << "local"
                                                         << "part" << false;
        QTest::newRow("through the share: the earlier file cannot be moved aside")
            << "smb"
            << "aside" << false;
        QTest::newRow("through the share: the rename fails once the earlier file is aside")
            << "smb"
            << "part" << false;
        // The earlier file cannot come back: it stays aside rather than be lost.
        QTest::newRow("through the share: the earlier file cannot be put back")
            << "smb"
            << "part, no way back" << true;
        // A real refusal of the server: a folder took the name while the file was aside.
        QTest::newRow("through the share: a folder takes the name meanwhile") << "smb"
                                                                              << "folder" << true;
    }
    void aFailedReplacementKeepsTheEarlierFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, fault);
        QFETCH(bool, keptAside);
        const auto s = twin(kind);
        // Several rows share the same twin, so the folder name comes from a hash of the row's name
        // and not from the kind.
        const QString f =
            folder("replace") + QString::number(qHash(QByteArray(QTest::currentDataTag())));
        const QString name = f + QStringLiteral("/ORVA_INVOICE");
        QString error;
        QVERIFY(s->makeFolder(f, &error));
        QVERIFY(s->write(name, QByteArray("earlier copy"), &error));
        QStringList renames;
        // Asked before a rename, with its source and target: an errno value makes that rename
        // fail, and 0 lets the real one run. Through the share the order is the earlier file to
        // .old, the .part file to the final name and, if that fails, .old back again.
        s->renameFault = [&](const QString& from, const QString& to) {
            renames << from.section(u'/', -1) + QStringLiteral(" -> ") + to.section(u'/', -1);
            // Matches both "part" and "part, no way back". In the second case the .old rename
            // fails as well, so the earlier content remains under its .old name.
            if (from.endsWith(QLatin1String(".part")) && fault.startsWith(QLatin1String("part")))
                return EIO;
            if (to.endsWith(QLatin1String(".old")) && fault == QLatin1String("aside"))
                return EACCES;
            if (from.endsWith(QLatin1String(".old")) &&
                fault.endsWith(QLatin1String("no way back")))
                return EIO;
            // Returns 0 afterwards, so the real rename runs and meets the folder. The same folder
            // then blocks the way back, which is why this row expects the file to stay aside.
            if (from.endsWith(QLatin1String(".part")) && fault == QLatin1String("folder")) {
                // Not empty, or the library would delete it to make room.
                QDir().mkpath(SmbTestServer::instance().shareDir() + name);
                QFile inside(SmbTestServer::instance().shareDir() + name + QStringLiteral("/x"));
                inside.open(QIODevice::WriteOnly);
            }
            return 0;
        };
        QVERIFY(!s->write(name, QByteArray("new copy"), &error));
        QVERIFY2(!error.isEmpty(), qPrintable(renames.join(u',')));
        // Cleared before the checks, so that the final write runs with real renames from start to
        // finish.
        s->renameFault = {};
        // The planted folder is removed so that the listing shows just what the upload left
        // behind.
        if (fault == QLatin1String("folder"))
            QVERIFY(QDir(SmbTestServer::instance().shareDir() + name).removeRecursively());
        const QStringList entries = names(*s, f);
        QCOMPARE(entries.size(), 1);
        if (keptAside)
            QVERIFY2(entries.first().startsWith(QLatin1String(".ORVA_INVOICE.")) &&
                         entries.first().endsWith(QLatin1String(".old")),
                     qPrintable(entries.first()));
        else
            QCOMPARE(entries.first(), QStringLiteral("ORVA_INVOICE"));
        QByteArray back;
        // Read under whichever name survived: in each row the one remaining file must hold the
        // earlier content, complete.
        QVERIFY(s->read(f + u'/' + entries.first(), &back, &error));
        QCOMPARE(back, QByteArray("earlier copy"));
        // Without a fault the same write replaces it, through the same steps.
        QVERIFY2(s->write(name, QByteArray("new copy"), &error), qPrintable(error));
        // In the rows that left the file aside the final name is free at this point, so the write
        // creates the file there; in the others it replaces the earlier copy.
        QVERIFY(s->read(name, &back, &error));
        QCOMPARE(back, QByteArray("new copy"));
    }

    // A claim is made once: the second asker is told the name is taken, whatever is there.
    void aClaimIsMadeOnce_data() { addTwins(); }
    void aClaimIsMadeOnce()
    {
        QFETCH(QString, kind);
        const auto s = twin(kind);
        const QString f = folder("claim") + kind;
        QString error;
        QVERIFY(s->makeFolder(f + QStringLiteral("/sub"), &error));
        const QString name = f + QStringLiteral("/.A__2025-04-09__08-05.zip.claim");
        QCOMPARE(s->claim(name, &error), ClaimResult::Made);
        // Through the share the server's own create mask gives the mode.
        if (kind == QLatin1String("local"))
            QCOMPARE(modeOf(SmbTestServer::instance().shareDir() + name), int(S_IFREG | 0640));
        QCOMPARE(s->claim(name, &error), ClaimResult::Taken);
        // The claim lives in the shared folder and not in the object, so the other twin, with a
        // ServerShare of its own, must find it taken.
        QCOMPARE(
            twin(kind == QLatin1String("local") ? QStringLiteral("smb") : QStringLiteral("local"))
                ->claim(name, &error),
            ClaimResult::Taken);
        // A folder under that name counts as taken too, since the name cannot be created.
        QCOMPARE(s->claim(f + QStringLiteral("/sub"), &error), ClaimResult::Taken);
        // Failed is kept distinct from Taken: with a missing folder or a refused path, the answer
        // says nothing about who holds the name.
        QCOMPARE(s->claim(f + QStringLiteral("/none/x.claim"), &error), ClaimResult::Failed);
        QCOMPARE(s->claim(QStringLiteral("../x.claim"), &error), ClaimResult::Failed);
        // Removing the file releases the claim, and the same name can then be claimed afresh.
        QVERIFY(s->remove(name, &error));
        QCOMPARE(s->claim(name, &error), ClaimResult::Made);
    }
};

ORVA_TEST_GUILESS_MAIN(TestServerShare)
#include "tst_servershare.moc"
