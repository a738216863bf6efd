/*
 * Feeds tables of awkward input to the functions that decide and carry out an update, and checks
 * the verdict and, for refusals, the words that explain it. Comparing versions, choosing one and
 * reading the site's record work on strings alone; the later cases write stamped and signed
 * executables. One temporary folder and two keys serve the whole run, so rows that write files use
 * subfolders of their own. For signatures, a fault named in the table becomes one departure from
 * an acceptable copy. For the swap, a callback makes a chosen step fail while watching that the
 * program stays in place.
 */
#include "InstallUpdate.h"
#include "Minisign.h"
#include "SoftwareUpdate.h"
#include "TestMain.h"
#include "UpdateFixture.h"
#include "UpdateVersion.h"
#include "VersionResource.h"

#include <QTest>

using namespace orva;
using namespace orva::update;
using namespace orva::test;

// The rules of the update that need no window: versions, the site's record, signatures
// of staged copies and the swap.
class TestUpdateRules : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    MinisignKey m_key;
    // Makes signatures that are sound in themselves but not by the configured publisher, which
    // must be told apart from a damaged one.
    MinisignKey m_otherKey;

    QString path(const QString& name) const { return m_dir.filePath(name); }

private slots:
    void init() { orva::test::failOnWarnings(); }

    void initTestCase()
    {
        QVERIFY(m_key.make(path(QStringLiteral("key"))));
        QVERIFY(m_otherKey.make(path(QStringLiteral("other"))));
    }

    // The expected value is the sign of a against b: 1, 0 or -1. Anything that is not one to four
    // numeric parts of 16 bits ranks below every real version, so a garbled text can never look
    // like an update.
    void compareAsNumbers_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        QTest::newRow("last part 10 > 9") << "1.0.0.10"
                                          << "1.0.0.9" << 1;
        QTest::newRow("third part 10 > 9") << "1.0.10.0"
                                           << "1.0.9.0" << 1;
        QTest::newRow("equal") << "1.0.0.7"
                               << "1.0.0.7" << 0;
        QTest::newRow("missing parts are 0") << "1.2"
                                             << "1.2.0.0" << 0;
        QTest::newRow("leading zeros") << "1.0.0.07"
                                       << "1.0.0.7" << 0;
        QTest::newRow("smaller") << "1.0.0.5"
                                 << "1.0.0.6" << -1;
        QTest::newRow("empty is lowest") << ""
                                         << "0.0.0.0" << -1;
        QTest::newRow("non-numeric is lowest") << "1.0.0.x"
                                               << "0.0.0.1" << -1;
        QTest::newRow("two non-versions equal") << "abc"
                                                << "" << 0;
        QTest::newRow("sign not a digit") << "+1.0.0.0"
                                          << "0.0.0.1" << -1;
        QTest::newRow("too many parts") << "1.0.0.0.1"
                                        << "0.0.0.1" << -1;
        // 65535 is the largest 16-bit value, so 65536 spoils the whole version instead of wrapping
        // round to 0.
        QTest::newRow("part over 16 bits") << "1.0.0.65536"
                                           << "0.0.0.1" << -1;
        QTest::newRow("empty part") << "1..0.1"
                                    << "0.0.0.1" << -1;
    }
    void compareAsNumbers()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(compareVersions(a, b), expected);
        // Swapping the arguments must flip the sign, so each row covers both directions. The rows
        // expecting 0 must give 0 both ways.
        QCOMPARE(compareVersions(b, a), -expected);
    }

    // The highest readable version of the four wins, and an update is due only when it is above
    // the running one. With 9 running and 8, 7 and 1 elsewhere, 9 stays the choice and nothing is
    // due.
    void applicableVersion_data()
    {
        QTest::addColumn<QStringList>("versions"); // running, updates, server, site
        QTest::addColumn<QString>("apply");
        QTest::addColumn<bool>("should");
        QTest::newRow("5/6/7/7 picks 7")
            << QStringList{"1.0.0.5", "1.0.0.6", "1.0.0.7", "1.0.0.7"} << "1.0.0.7" << true;
        QTest::newRow("9 then site 10 updates")
            << QStringList{"1.0.0.9", "", "", "1.0.0.10"} << "1.0.0.10" << true;
        // A program whose own version cannot be read ranks lowest, so any readable version found
        // elsewhere counts as newer.
        QTest::newRow("no version resource")
            << QStringList{"", "", "1.0.0.2", ""} << "1.0.0.2" << true;
        QTest::newRow("nothing anywhere") << QStringList{"", "", "", ""} << "" << false;
        QTest::newRow("never lower")
            << QStringList{"1.0.0.9", "1.0.0.8", "1.0.0.7", "1.0.0.1"} << "1.0.0.9" << false;
        QTest::newRow("garbage site ignored")
            << QStringList{"1.0.0.9", "", "", "9.9.9.9x"} << "1.0.0.9" << false;
        QTest::newRow("equal stays running")
            << QStringList{"1.0.0.9", "1.0.0.9", "", ""} << "1.0.0.9" << false;
    }
    void applicableVersion()
    {
        QFETCH(QStringList, versions);
        QFETCH(QString, apply);
        QFETCH(bool, should);
        VersionSet v;
        v.Application_Version = versions.at(0);
        v.Updates_Version = versions.at(1);
        v.Server_Version = versions.at(2);
        v.Site_Version = versions.at(3);
        // Works out Apply_Version from the four fields, so they have to be filled first.
        v.chooseApplicable();
        QCOMPARE(v.Apply_Version, apply);
        QCOMPARE(v.shouldUpdate(), should);
    }

    // Neither name may begin with the other, so that even a reader matching on the start of a
    // record could not take one platform's record for another's. The names part right after the
    // dot: linux- against exe.
    void recordName_isNoPrefixOfWindowsNames()
    {
        const QString mine = recordName();
        QVERIFY(mine.startsWith(QLatin1String("ORVA_INVOICE.linux-")));
        for (const QString& windows :
             {QStringLiteral("ORVA_INVOICE.exe"), QStringLiteral("OrvaSoft.exe")}) {
            QVERIFY(!windows.startsWith(mine));
            QVERIFY(!mine.startsWith(windows));
        }
    }

    // A record is a name, a date, a version and further fields, split at single spaces and closed
    // by a semicolon. The undated flag is for a record that bears the right name but has no valid
    // date in second place; a record that is absent leaves it false.
    void siteRecord_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("undated");
        const QString me = recordName();
        QTest::newRow("other programs first")
            << "OrvaSoft.exe 01/01/2026 9.9.9.9 a;\nORVA_INVOICE.exe 02/02/2026 8.8.8.8 b;\n" + me +
                   " 03/03/2026 1.0.0.7 c;\n"
            << QStringList{me, "03/03/2026", "1.0.0.7", "c"} << false;
        // The name has to equal the whole first field: one more letter before or after it makes it
        // another program's record.
        QTest::newRow("name inside another record is not it")
            << "X" + me + " 01/01/2026 9.9.9.9 a;" + me + "x 01/01/2026 9.9.9.8 a;" + me +
                   " 04/04/2026 1.0.0.8 d;"
            << QStringList{me, "04/04/2026", "1.0.0.8", "d"} << false;
        // Here the name stands in the third field of another program's record, so finding it
        // somewhere in the text is not enough.
        QTest::newRow("name in a field of an earlier record")
            << "Other.exe 01/01/2026 " + me + " x;" + me + " 05/05/2026 1.0.0.9 e;"
            << QStringList{me, "05/05/2026", "1.0.0.9", "e"} << false;
        // Splitting keeps empty fields, so the double space gives five entries and e moves to the
        // fifth place.
        QTest::newRow("two spaces make an empty field")
            << me + " 05/05/2026 1.0.0.9  e;" << QStringList{me, "05/05/2026", "1.0.0.9", "", "e"}
            << false;
        QTest::newRow("date without leading zeros")
            << me + " 5/6/2026 1.0.0.9 e;" << QStringList{me, "5/6/2026", "1.0.0.9", "e"} << false;
        QTest::newRow("ISO date") << me + " 2026-06-05 1.0.0.9;"
                                  << QStringList{me, "2026-06-05", "1.0.0.9"} << false;
        QTest::newRow("no fourth field")
            << me + " 05/05/2026 1.0.0.9;" << QStringList{me, "05/05/2026", "1.0.0.9"} << false;
        // A record that lost its date would give its size as the version.
        QTest::newRow("no date: the size is not the version")
            << me + " 1.0.0.9 1234;" << QStringList{} << true;
        QTest::newRow("empty date field") << me + "  1.0.0.9 e;" << QStringList{} << true;
        // The date must exist in the calendar, not just have the right shape.
        QTest::newRow("impossible date") << me + " 31/02/2026 1.0.0.9 e;" << QStringList{} << true;
        QTest::newRow("name alone") << me + ";" << QStringList{} << true;
        QTest::newRow("an undated record of another program does not matter")
            << "OrvaSoft.exe 9.9.9.9 1;" + me + " 05/05/2026 1.0.0.9 e;"
            << QStringList{me, "05/05/2026", "1.0.0.9", "e"} << false;
        QTest::newRow("missing") << "ORVA_INVOICE.exe 01/01/2026 9.9.9.9 a;" << QStringList{}
                                 << false;
        // Without its closing semicolon a record may have been cut short, so it is treated as
        // absent and not as undated.
        QTest::newRow("unterminated record ignored")
            << me + " 01/01/2026 1.0.0.9 a" << QStringList{} << false;
    }
    void siteRecord()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        QFETCH(bool, undated);
        // Starts as the opposite of what is expected, so a call that never writes the flag fails
        // the comparison.
        bool wasUndated = !undated;
        QCOMPARE(versionRecord(text, recordName(), &wasUndated), expected);
        QCOMPARE(wasUndated, undated);
    }

    void versionOfExecutable()
    {
        const QString exe = path(QStringLiteral("v/ORVA_INVOICE"));
        QVERIFY(stampedCopy(exe, QStringLiteral("1.2.3.40")));
        QCOMPARE(GetProductVersionText(exe), QStringLiteral("1.2.3.40"));
        // The stamp also changes the text that the login and the about box show.
        QCOMPARE(ProductVersionOf(exe), QStringLiteral("1.2.3.40"));
        // A file without a version resource and a file that does not exist both give an empty
        // text, which compareVersions() ranks lowest.
        QVERIFY(writeAll(path(QStringLiteral("v/plain")), "#!/bin/sh\n"));
        QCOMPARE(GetProductVersionText(path(QStringLiteral("v/plain"))), QString());
        QCOMPARE(GetProductVersionText(path(QStringLiteral("v/missing"))), QString());
    }

    // A staged copy passes only with its own signature, by the publisher's key, naming its
    // own version, newer than the running one.
    void verifyStagedCopy_data()
    {
        // The fault names both the change made below and the row's folder. The reason is a piece
        // of the French message, so a copy refused for some other cause still fails its row.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("reason");
        QTest::newRow("good prehashed") << "" << true << "";
        QTest::newRow("good legacy") << "legacy" << true << "";
        QTest::newRow("tampered byte") << "tamper" << false << "signature invalide";
        QTest::newRow("wrong key") << "otherkey" << false << "autre clé";
        QTest::newRow("missing minisig") << "nosig" << false << "signature absente";
        QTest::newRow("signed as another version") << "otherversion" << false << "1.0.0.6";
        QTest::newRow("trusted comment edited") << "comment" << false << "commentaire";
        QTest::newRow("no key configured") << "nokey" << false << "aucune clé";
        QTest::newRow("not newer than running") << "older" << false << "pas plus récente";
        QTest::newRow("not the expected version") << "expected" << false << "au lieu de";
        QTest::newRow("signature of an older file") << "replay" << false << "signature invalide";
        QTest::newRow("signed, for another processor") << "aarch64" << false << "autre processeur";
    }
    void verifyStagedCopy()
    {
        QFETCH(QString, fault);
        QFETCH(bool, accepted);
        QFETCH(QString, reason);
        const QString file = path(QStringLiteral("s/%1/ORVA_INVOICE.new").arg(fault));
        const QString sig = file + QStringLiteral(".minisig");
        // The order matters from here on: stamp, change the processor if asked, sign, then spoil.
        // A change before signing is covered by the signature, while one made afterwards breaks
        // it.
        QVERIFY(stampedCopy(file, QStringLiteral("1.0.0.7")));
        QString signVersion = QStringLiteral("1.0.0.7");
        if (fault == QLatin1String("otherversion"))
            signVersion = QStringLiteral("1.0.0.6");
        if (fault == QLatin1String("aarch64")) {
            // The same program with the ELF machine of a 64-bit ARM, signed as such.
            QByteArray b = readAll(file);
            // In an ELF header the machine is the two-byte field at offset 18. Little-endian, 183
            // goes in the first byte and 0 in the second.
            b[18] = char(183);
            b[19] = 0;
            QVERIFY(writeAll(file, b));
        }
        const MinisignKey& key = fault == QLatin1String("otherkey") ? m_otherKey : m_key;
        // The third argument asks for the legacy kind of signature, which must be accepted as well
        // as the prehashed one.
        QVERIFY(key.sign(file, signVersion, fault == QLatin1String("legacy")));
        if (fault == QLatin1String("tamper")) {
            QByteArray b = readAll(file);
            // Flips the lowest bit of the middle byte, so the size stays the same and only the
            // signature can reveal the change.
            b[b.size() / 2] = char(b.at(b.size() / 2) ^ 1);
            QVERIFY(writeAll(file, b));
        } else if (fault == QLatin1String("nosig")) {
            QVERIFY(QFile::remove(sig));
        } else if (fault == QLatin1String("comment")) {
            QByteArray s = readAll(sig);
            // If the text were not there, replace() would change nothing and the row would test an
            // untouched signature.
            QVERIFY(s.contains("file:test"));
            s.replace("file:test", "file:else");
            QVERIFY(writeAll(sig, s));
        } else if (fault == QLatin1String("replay")) {
            // The signature of the genuine 1.0.0.6 beside a copy stamped 1.0.0.7.
            const QString old = path(QStringLiteral("s/replay/old"));
            QVERIFY(signedCopy(m_key, old, QStringLiteral("1.0.0.6")));
            // QFile::copy() does not overwrite, so the copy's own signature has to go first.
            QVERIFY(QFile::remove(sig));
            QVERIFY(QFile::copy(old + QStringLiteral(".minisig"), sig));
        }
        // The publisher is m_key in the otherkey row too, where m_otherKey did the signing.
        const QString publisher = fault == QLatin1String("nokey") ? QString() : m_key.publicLine;
        const QString expected = fault == QLatin1String("expected") ? QStringLiteral("1.0.0.8")
                                                                    : QStringLiteral("1.0.0.7");
        const QString running =
            fault == QLatin1String("older") ? QStringLiteral("1.0.0.7") : QStringLiteral("1.0.0.5");
        QString why;
        QCOMPARE(verifyStaged(file, publisher, expected, running, &why), accepted);
        if (!accepted)
            QVERIFY2(why.contains(reason), qPrintable(why));
    }

    // The key may be given as its bare line or as the whole text of the public key file.
    void publicKeyForms()
    {
        Minisign m;
        QVERIFY(m.setPublicKey(m_key.publicLine));
        QVERIFY(m.setPublicKey(QString::fromLatin1(readAll(m_key.publicFile))));
        const auto malformed = m.setPublicKey(QStringLiteral("RWnot-base64!"));
        QVERIFY(!malformed);
        QCOMPARE(malformed.kind(), Failure::Refused);
        QCOMPARE(malformed.message(), QStringLiteral("clé publique de l'éditeur illisible"));
        // A good key was set just before, so this shows that a malformed one clears it instead of
        // leaving the earlier key in force.
        QVERIFY(!m.hasKey());
        QCOMPARE(m.setPublicKey(QString()).message(),
                 QStringLiteral("aucune clé publique de l'éditeur n'est configurée"));
    }

    // T.new takes T's place, T is kept as T.bak; T is never missing, and a failed step
    // keeps a usable T.
    void swap_data()
    {
        QTest::addColumn<int>("failingStep"); // -1: none
        QTest::addColumn<bool>("swapped");
        QTest::newRow("every step") << -1 << true;
        QTest::newRow("T.new cannot be synced") << int(InstallStep::SyncStaged) << false;
        QTest::newRow("old T.bak cannot be removed") << int(InstallStep::RemoveOldBackup) << false;
        QTest::newRow("T cannot be linked to T.bak") << int(InstallStep::LinkBackup) << false;
        QTest::newRow("T.new cannot take its place") << int(InstallStep::Replace) << false;
        // By this step the new program is already in place, so a failure here still counts as
        // swapped.
        QTest::newRow("folder cannot be synced") << int(InstallStep::SyncFolder) << true;
    }
    void swap()
    {
        QFETCH(int, failingStep);
        QFETCH(bool, swapped);
        // Adding 1 turns the -1 of the first row into swap0 and keeps one folder for each row.
        const QString T = path(QStringLiteral("swap%1/ORVA_INVOICE").arg(failingStep + 1));
        QVERIFY(stampedCopy(T, QStringLiteral("1.0.0.5")));
        QVERIFY(stampedCopy(T + QStringLiteral(".new"), QStringLiteral("1.0.0.6")));
        // The staged copy loses its execute permission, so the swap has to give it back: T is
        // required to be executable at the end.
        QVERIFY(QFile::setPermissions(T + QStringLiteral(".new"),
                                      QFile::ReadOwner | QFile::WriteOwner));
        // A leftover backup gives the removal step something to remove. A hard link cannot be made
        // over an existing name.
        QVERIFY(writeAll(T + QStringLiteral(".bak"), "leftover"));
        QStringList missingAt;
        // Called for each step; returning false makes that step fail. Steps at which T is absent
        // or not executable are collected and compared afterwards, because QVERIFY cannot be used
        // in a lambda that returns a value.
        auto step = [&](InstallStep s) {
            if (!QFileInfo(T).isExecutable())
                missingAt << QString::number(int(s));
            return int(s) != failingStep;
        };
        QString why;
        QCOMPARE(swapExecutable(T, &why, step), swapped);
        QCOMPARE(missingAt, QStringList());
        QCOMPARE(GetProductVersionText(T),
                 swapped ? QStringLiteral("1.0.0.6") : QStringLiteral("1.0.0.5"));
        QVERIFY(QFileInfo(T).isExecutable());
        if (swapped) {
            // The backup now holds the former program, so the leftover text written above is gone.
            QCOMPARE(GetProductVersionText(T + QStringLiteral(".bak")), QStringLiteral("1.0.0.5"));
            QVERIFY(!QFile::exists(T + QStringLiteral(".new")));
        } else {
            QVERIFY(!why.isEmpty());
            // Either wording tells the user that the old program is still the one in place, which
            // the version check above has confirmed on disk.
            QVERIFY2(why.contains(QStringLiteral("rien n'a été remplacé")) ||
                         why.contains(QStringLiteral("l'ancienne version est restée en place")),
                     qPrintable(why));
        }
    }
};

ORVA_TEST_GUILESS_MAIN(TestUpdateRules)
#include "tst_updaterules.moc"
