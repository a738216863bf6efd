/*
 * Checks that a claimed archive name belongs to one writer alone and that publishing under it
 * either puts the whole zip in place or leaves nothing behind. One test races separate processes
 * on a shared folder; the others make and publish claims in this process, over two addresses of
 * the same test server. The order is to make a claim, publish a finished zip through it, then
 * release it by destroying the object. The tests share one archive folder on disk, emptied before
 * each row, and judge the outcome mostly by listing it with its hidden files.
 */
#include "ArchiveClaim.h"
#include "ArchiveNames.h"
#include "SmbTestServer.h"
#include "TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace orva;
using orva::test::SmbTestServer;

// Workstations backing up under one prefix in one minute each keep their own archive: the
// name is claimed on the share in one request, and an archive is never replaced.
class TestArchiveClaim : public QObject {
    Q_OBJECT

    static QString archiveDir()
    {
        // shareDir() is joined without a separator, so it has to end with one.
        return SmbTestServer::instance().shareDir() + QStringLiteral("ARCHIVE/");
    }
    static std::unique_ptr<ServerShare> twin(const QString& kind)
    {
        // Both addresses name this machine, so a claim made through one has to be seen through the
        // other. A kind other than "local" gets localhost.
        const SmbTestServer& smb = SmbTestServer::instance();
        return ServerShare::forServer(kind == QLatin1String("local") ? QStringLiteral("127.0.0.1")
                                                                     : QStringLiteral("localhost"),
                                      smb.programDir(), smb.credentials());
    }
    static QStringList entries()
    {
        // Hidden entries are included because claims and temporary copies begin with a dot;
        // without that flag a leftover would go unnoticed. The listing is sorted by name, so
        // expected lists have to be in that order too.
        return QDir(archiveDir())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDir::Name);
    }
    // The tag repeated 20000 times makes a file that shows who wrote it and whether it is whole:
    // "racer0-" gives 140000 bytes. A mixed or cut copy compares unequal.
    static QByteArray contentOf(const QString& tag) { return tag.toUtf8().repeated(20000); }
    static QByteArray read(const QString& path)
    {
        // A file that cannot be opened reads as empty, which never equals contentOf() of a tag
        // that has text, so the comparison fails as it should.
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase() { ORVA_REQUIRE_SMB(); }

    void init()
    {
        orva::test::failOnWarnings();
        // QtTest calls init() before each data row. An archive or claim left by the row before
        // would push the names of this one further along the sequence.
        QDir(archiveDir()).removeRecursively();
        QVERIFY(QDir().mkpath(archiveDir()));
    }

    // Real processes, on the server itself and through the share, start at one signal.
    void workstationsAtOnceEachKeepTheirOwn_data()
    {
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<bool>("earlier");
        const QStringList mixed{"local", "smb", "local", "smb", "smb", "local"};
        QTest::newRow("six, server and workstations") << mixed << false;
        QTest::newRow("six, after an archive of the same minute") << mixed << true;
        QTest::newRow("four through the share") << QStringList{"smb", "smb", "smb", "smb"} << false;
    }
    void workstationsAtOnceEachKeepTheirOwn()
    {
        QFETCH(QStringList, kinds);
        QFETCH(bool, earlier);
        const QString base = QStringLiteral("ARCHIVE__2025-04-09__08-05");
        if (earlier) {
            // Written straight under the final name, with no claim. The file object ends with this
            // block, so its bytes are on disk before a racer starts.
            QFile f(archiveDir() + base + QStringLiteral(".zip"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(contentOf(QStringLiteral("earlier")));
        }
        // The path is handed to the racers while no file exists there yet.
        QTemporaryDir signal;
        const QString go = signal.filePath(QStringLiteral("go"));
        std::vector<std::unique_ptr<QProcess>> racers;
        for (int i = 0; i < kinds.size(); ++i) {
            auto p = std::make_unique<QProcess>();
            p->start(QStringLiteral(CLAIM_RACER), {kinds.at(i), QStringLiteral("ARCHIVE"),
                                                   QStringLiteral("racer%1-").arg(i), go});
            // Waiting for each start here means that all the processes exist before the signal is
            // given. If a check returns early, destroying the QProcess objects kills those still
            // running.
            QVERIFY(p->waitForStarted());
            racers.push_back(std::move(p));
        }
        // Opening for writing creates the empty file that serves as the signal; the temporary
        // object closes it at once.
        QFile(go).open(QIODevice::WriteOnly);
        QMap<QString, QString> tagOf; // name -> tag of the process that wrote it
        for (int i = 0; i < kinds.size(); ++i) {
            QVERIFY(racers[i]->waitForFinished(60000));
            // A racer answers with one line, "OK " and the name it got, without ".zip". Anything
            // else is shown in the failure message with the racer's kind.
            const QString said = QString::fromUtf8(racers[i]->readAllStandardOutput()).trimmed();
            QVERIFY2(said.startsWith(QLatin1String("OK ")), qPrintable(kinds.at(i) + u' ' + said));
            const QString name = said.mid(3);
            QVERIFY2(!tagOf.contains(name), qPrintable(name + QStringLiteral(" twice")));
            tagOf[name] = QStringLiteral("racer%1-").arg(i);
        }
        QStringList expected;
        // The first name of a minute is the bare base, later ones end in -2, -3 and so on. Six
        // racers should fill 1 to 6; with the earlier archive holding the base they fill 2 to 7,
        // with no gap.
        for (int n = earlier ? 2 : 1; n < kinds.size() + (earlier ? 2 : 1); ++n)
            expected << archiveNameInSequence(base, n);
        // Both lists are sorted because which racer gets which number is left to the race; only
        // the set of names is fixed.
        QStringList got = tagOf.keys();
        got.sort();
        expected.sort();
        QCOMPARE(got, expected);
        // Each holds what its own writer sent; the earlier one is untouched; no claim or
        // temporary copy is left.
        for (auto it = tagOf.cbegin(); it != tagOf.cend(); ++it)
            QVERIFY2(read(archiveDir() + it.key() + QStringLiteral(".zip")) ==
                         contentOf(it.value()),
                     qPrintable(it.key()));
        if (earlier)
            QCOMPARE(read(archiveDir() + base + QStringLiteral(".zip")),
                     contentOf(QStringLiteral("earlier")));
        QStringList files;
        for (const QString& n : expected + (earlier ? QStringList{base} : QStringList{}))
            files << n + QStringLiteral(".zip");
        files.sort();
        QCOMPARE(entries(), files);
    }

    // A copy refused by its check, or whose rename fails, goes; a file already under the
    // name (written by no claim: an older program) stays as it was.
    void aFailedPublicationRemovesOnlyItsOwnCopy_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("fault");
        // Two kinds times three faults gives six rows.
        for (const char* kind : {"local", "smb"}) {
            QTest::addRow("%s: check refuses", kind) << QString::fromLatin1(kind) << "check";
            QTest::addRow("%s: rename fails", kind) << QString::fromLatin1(kind) << "rename";
            QTest::addRow("%s: the name is taken meanwhile", kind)
                << QString::fromLatin1(kind) << "taken";
        }
    }
    void aFailedPublicationRemovesOnlyItsOwnCopy()
    {
        QFETCH(QString, kind);
        QFETCH(QString, fault);
        // Declared before the claim, so it is destroyed after it. The rename fault set on it
        // further down has to act on that claim's publication.
        const auto share = twin(kind);
        QString error;
        auto claim =
            ArchiveNameClaim::make(*share, QStringLiteral("ARCHIVE"), QStringLiteral("Fin mois"),
                                   QDateTime(QDate(2025, 4, 9), QTime(8, 5)), &error);
        QVERIFY2(claim, qPrintable(error));
        QCOMPARE(claim->baseName(), QStringLiteral("Fin mois__2025-04-09__08-05"));
        // The claim itself is a hidden file named after the zip it reserves; the zip does not
        // exist yet.
        QCOMPARE(entries(), QStringList{QStringLiteral(".Fin mois__2025-04-09__08-05.zip.claim")});
        const QString finalFile = archiveDir() + claim->baseName() + QStringLiteral(".zip");
        QTemporaryDir here;
        QFile mine(here.filePath(QStringLiteral("mine.zip")));
        QVERIFY(mine.open(QIODevice::WriteOnly));
        mine.write(contentOf(QStringLiteral("mine")));
        mine.close();
        UploadOptions o;
        bool taken = false;
        o.nameTaken = &taken;
        // publish() calls this before the zip has its final name, which makes it the moment to let
        // another program's file land there. It captures locals by reference and is used only
        // while they live.
        o.check = [&](const QString&, QString* why) {
            if (fault == QLatin1String("taken")) {
                // An older program's backup of the same minute lands first.
                QFile other(finalFile);
                other.open(QIODevice::WriteOnly);
                other.write(contentOf(QStringLiteral("other")));
            }
            // For "taken" and "rename" the check passes, so the refusal has to come from the later
            // step of giving the copy its name.
            if (fault != QLatin1String("check"))
                return true;
            *why = QStringLiteral("vérification refusée");
            return false;
        };
        // The hook returns an errno value in place of the real rename's outcome.
        if (fault == QLatin1String("rename"))
            share->renameFault = [](const QString&, const QString&) { return EIO; };
        QVERIFY(!claim->publish(mine.fileName(), o, &error));
        // The flag must tell a name already in use from the other failures, which leave it false.
        QCOMPARE(taken, fault == QLatin1String("taken"));
        if (fault == QLatin1String("check"))
            QCOMPARE(error, QStringLiteral("vérification refusée"));
        // Released before the listing, since a live claim would still show its own hidden file
        // there.
        claim.reset();
        const QStringList left = entries();
        if (fault == QLatin1String("taken")) {
            QCOMPARE(left, QStringList{QStringLiteral("Fin mois__2025-04-09__08-05.zip")});
            QCOMPARE(read(finalFile), contentOf(QStringLiteral("other")));
        } else {
            QCOMPARE(left, QStringList());
        }
    }

    // The claim holds the name while the backup runs; the next asker takes the next name,
    // and once released the name with its archive stays taken.
    void claimsFollowEachOther()
    {
        const auto local = twin(QStringLiteral("local"));
        const auto smb = twin(QStringLiteral("smb"));
        // The 59 seconds do not reach the name: 08:05:59 gives 08-05, neither rounded up nor
        // written out.
        const QDateTime at(QDate(2025, 4, 9), QTime(8, 5, 59));
        QString error;
        auto first = ArchiveNameClaim::make(*local, QStringLiteral("ARCHIVE"), QStringLiteral("A"),
                                            at, &error);
        auto second = ArchiveNameClaim::make(*smb, QStringLiteral("ARCHIVE"), QStringLiteral("A"),
                                             at, &error);
        QVERIFY(first && second);
        QCOMPARE(first->baseName(), QStringLiteral("A__2025-04-09__08-05"));
        // No archive exists yet at this point; the first claim alone is enough to push the second
        // asker to -2.
        QCOMPARE(second->baseName(), QStringLiteral("A__2025-04-09__08-05-2"));
        QTemporaryDir here;
        QFile z(here.filePath(QStringLiteral("z.zip")));
        QVERIFY(z.open(QIODevice::WriteOnly));
        z.write("zip");
        z.close();
        QVERIFY2(first->publish(z.fileName(), {}, &error), qPrintable(error));
        first.reset();
        second.reset(); // gave up: its name is free again
        auto third = ArchiveNameClaim::make(*smb, QStringLiteral("ARCHIVE"), QStringLiteral("A"),
                                            at, &error);
        QVERIFY(third);
        // The base name stays taken by the published zip although its claim is gone, while -2 was
        // released without an archive and can be given again.
        QCOMPARE(third->baseName(), QStringLiteral("A__2025-04-09__08-05-2"));
        third.reset();
        // A folder that is not there is no place for a claim.
        auto other =
            ArchiveNameClaim::make(*smb, QStringLiteral("A-2"), QStringLiteral("x"), at, &error);
        QVERIFY(!other); // no folder "A-2" in the share
        QVERIFY(!error.isEmpty());
        // With every claim released, the one published zip is all that remains.
        QCOMPARE(entries(), QStringList{QStringLiteral("A__2025-04-09__08-05.zip")});
    }
};

ORVA_TEST_GUILESS_MAIN(TestArchiveClaim)
#include "tst_archiveclaim.moc"
