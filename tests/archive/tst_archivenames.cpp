/*
 * Checks the naming rules of archives in both directions: building a name from a prefix and a
 * minute, and turning a folder entry back into a row with prefix, date and display name. The two
 * have to agree, so names built by one function are fed to the other. It works on strings and
 * dates alone, with no server or files. Most tests are tables, one row per case, whose refused
 * entries matter as much as the accepted ones.
 */
#include "ArchiveNames.h"
#include "TestMain.h"

#include <QTest>

using namespace orva;

class TestArchiveNames : public QObject {
    Q_OBJECT
private slots:
    // Runs before every data row, so the setting covers each of them.
    void init() { orva::test::failOnWarnings(); }

    void twoDigits_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "00";
        QTest::newRow("5") << 5 << "05";
        QTest::newRow("23") << 23 << "23";
        // Two is a minimum width: a longer number passes through uncut.
        QTest::newRow("year") << 2025 << "2025";
    }
    void twoDigits()
    {
        QFETCH(int, n);
        QFETCH(QString, text);
        QCOMPARE(TwoDigits(n), text);
    }

    // Each row is checked both ways, so a prefix added here also tests the reading of names. The
    // time 08:05:59 has to give 08-05, the seconds being dropped.
    void namesOfTheExamples_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("name");
        const QDateTime at0805(QDate(2025, 4, 9), QTime(8, 5, 59));
        QTest::newRow("automatic") << "ARCHIVE" << at0805 << "ARCHIVE__2025-04-09__08-05";
        QTest::newRow("Fin mois") << "Fin mois" << at0805 << "Fin mois__2025-04-09__08-05";
        // The prefix may hold the separator itself. Reading therefore cannot split at the first
        // "__"; the date and time have to be found from the end of the name.
        QTest::newRow("two underscores") << "a__b" << at0805 << "a__b__2025-04-09__08-05";
        QTest::newRow("midnight") << "X" << QDateTime(QDate(2025, 12, 31), QTime(0, 0))
                                  << "X__2025-12-31__00-00";
        // With no prefix the name begins with the separator, and it still reads back as an empty
        // prefix.
        QTest::newRow("empty prefix") << "" << at0805 << "__2025-04-09__08-05";
    }
    void namesOfTheExamples()
    {
        QFETCH(QString, prefix);
        QFETCH(QDateTime, when);
        QFETCH(QString, name);
        QCOMPARE(archiveBaseName(prefix, when), name);
        // The list reads back what the backup wrote.
        const auto row = archiveRowFor(name + QStringLiteral(".zip"), false);
        // The row is optional, empty for an entry that is not an archive; it is checked before the
        // dereferences below.
        QVERIFY(row);
        QCOMPARE(row->Archive, prefix);
        QCOMPARE(row->Name, name);
        // The expected date is cut to the minute because the name carries no seconds: 08:05:59
        // comes back as 08:05:00.
        QCOMPARE(row->Date_Heur,
                 QDateTime(when.date(), QTime(when.time().hour(), when.time().minute())));
    }

    void namePartsFromUserEntries_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "Fin mois" << true;
        QTest::newRow("unicode") << "Clôture été – 2025" << true;
        QTest::newRow("empty") << "" << true;
        // These are the characters Windows refuses in file names, two of its control characters
        // among them. One is enough to refuse the text, while accents, spaces and dashes pass, and
        // so does an empty text.
        for (const char* bad :
             {"a\"b", "a:b", "a/b", "a\\b", "a*b", "a?b", "a<b", "a>b", "a|b", "a\tb", "a\nb"})
            QTest::newRow(bad) << QString::fromLatin1(bad) << false;
    }
    void namePartsFromUserEntries()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(isValidNamePart(text), valid);
    }

    // The suffix goes between the base name and the extension, so the side file stays in the same
    // folder and keeps its extension.
    void sideFile()
    {
        QCOMPARE(sideFilePath(QStringLiteral("/srv/ORVA_INVOICE/BASE_ORVA_FB_GLOBAL.FDB"),
                              QStringLiteral("admin")),
                 QStringLiteral("/srv/ORVA_INVOICE/BASE_ORVA_FB_GLOBAL_admin.FDB"));
    }

    void listEntries_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("folder");
        // Where this is false the two columns after it are left empty and are not compared.
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("name");
        QTest::newRow("archive") << "ARCHIVE__2025-04-09__08-05.zip" << false << true << "ARCHIVE"
                                 << "ARCHIVE__2025-04-09__08-05";
        QTest::newRow("unicode prefix")
            << "Clôture été__2025-04-09__08-05.zip" << false << true << "Clôture été"
            << "Clôture été__2025-04-09__08-05";
        // A fixed name with no date in it, listed under a label of its own instead of a prefix
        // read from the name.
        QTest::newRow("empty base") << "VIDE.zip" << false << true << "BASE VIDE"
                                    << "VIDE";
        // A folder is listed whatever its name, and that name is kept whole, ".zip" included.
        QTest::newRow("folder") << "old.zip" << true << true << "old.zip"
                                << "old.zip";
        QTest::newRow("too short") << "x.zip" << false << false << ""
                                   << "";
        QTest::newRow("no date") << "notes-for-the-accountant-2025.zip" << false << false << ""
                                 << "";
        // The digits have to form a real date and time, not just fit the pattern: month 13, 30
        // February and hour 24 are refused.
        QTest::newRow("month 13") << "A__2025-13-09__08-05.zip" << false << false << ""
                                  << "";
        QTest::newRow("30 February") << "A__2025-02-30__08-05.zip" << false << false << ""
                                     << "";
        QTest::newRow("hour 24") << "A__2025-04-09__24-05.zip" << false << false << ""
                                 << "";
        QTest::newRow("letters") << "A__2025-04-0x__08-05.zip" << false << false << ""
                                 << "";
        QTest::newRow("separators") << "A__2025_04_09__08_05.zip" << false << false << ""
                                    << "";
        // Files in progress contain a valid archive name; the leading dot and the added ending
        // must keep them off the list.
        QTest::newRow("temporary copy")
            << ".A__2025-04-09__08-05.zip.0123abcd.part" << false << false << ""
            << "";
        QTest::newRow("backup file") << "A__2025-04-09__08-05.nbk" << false << false << ""
                                     << "";
        // Later backups of one minute under one prefix.
        QTest::newRow("second of the minute")
            << "ARCHIVE__2025-04-09__08-05-2.zip" << false << true << "ARCHIVE"
            << "ARCHIVE__2025-04-09__08-05-2";
        // 99 is the highest number accepted. The hyphen in the prefix must not be mistaken for the
        // one before the number.
        QTest::newRow("ninety-ninth") << "a-b__2025-04-09__08-05-99.zip" << false << true << "a-b"
                                      << "a-b__2025-04-09__08-05-99";
        // The first archive of a minute has no number, so "-1" would be a second spelling of the
        // bare name. "-02" is refused in the same way, since 2 is written "-2".
        QTest::newRow("sequence 1 is never written")
            << "A__2025-04-09__08-05-1.zip" << false << false << ""
            << "";
        QTest::newRow("sequence with a leading zero")
            << "A__2025-04-09__08-05-02.zip" << false << false << ""
            << "";
        QTest::newRow("sequence past the last")
            << "A__2025-04-09__08-05-100.zip" << false << false << ""
            << "";
        QTest::newRow("sequence without a number")
            << "A__2025-04-09__08-05-.zip" << false << false << ""
            << "";
        QTest::newRow("sequence of letters") << "A__2025-04-09__08-05-x.zip" << false << false << ""
                                             << "";
        // A valid number does not make up for a bad time: minute 65 is refused.
        QTest::newRow("sequence after a bad time")
            << "A__2025-04-09__08-65-2.zip" << false << false << ""
            << "";
        QTest::newRow("claim of a name")
            << ".A__2025-04-09__08-05-2.zip.claim" << false << false << ""
            << "";
    }
    void listEntries()
    {
        QFETCH(QString, entry);
        QFETCH(bool, folder);
        QFETCH(bool, listed);
        QFETCH(QString, archive);
        QFETCH(QString, name);
        const auto row = archiveRowFor(entry, folder);
        // bool() turns the optional row into listed or not listed.
        QCOMPARE(bool(row), listed);
        if (row) {
            QCOMPARE(row->Archive, archive);
            QCOMPARE(row->Name, name);
        }
    }

    // The names a backup takes in one minute are those the list reads back, in order.
    void namesInSequence()
    {
        const QDateTime at(QDate(2025, 4, 9), QTime(8, 5));
        const QString base = archiveBaseName(QStringLiteral("Fin mois"), at);
        QCOMPARE(archiveNameInSequence(base, 1), base);
        QCOMPARE(archiveNameInSequence(base, 2), base + QStringLiteral("-2"));
        QList<std::pair<QString, bool>> entries;
        // Added out of order, and with a 10, because sorting as text would put "-10" before "-2".
        for (int n : {2, 1, 10, 3})
            entries.append({archiveNameInSequence(base, n) + QStringLiteral(".zip"), false});
        // Neighbouring minutes show that time counts before number: 7 at 08:04 has to come after
        // every archive of 08:05.
        entries.append({QStringLiteral("Fin mois__2025-04-09__08-04-7.zip"), false});
        entries.append({QStringLiteral("Fin mois__2025-04-09__08-06.zip"), false});
        QStringList names;
        for (const ArchiveRow& r : archiveRows(entries)) {
            QCOMPARE(r.Date_Heur.date(), at.date());
            // The display name shows the sequence number in brackets, so "Fin mois" at number 10
            // becomes "Fin mois (10)"; number 1 shows none. The time is added to tell the minutes
            // apart.
            names << r.shownName() + u'|' + r.Date_Heur.time().toString(QStringLiteral("hh:mm"));
        }
        QCOMPARE(names,
                 (QStringList{"Fin mois|08:06", "Fin mois (10)|08:05", "Fin mois (3)|08:05",
                              "Fin mois (2)|08:05", "Fin mois|08:05", "Fin mois (7)|08:04"}));
    }

    void newestFirstEmptyBaseLast()
    {
        // Six entries go in and five rows come out: "bad.zip" has no date and is dropped. The
        // order given here is deliberately not the expected one.
        const QList<ArchiveRow> rows = archiveRows({{"VIDE.zip", false},
                                                    {"ARCHIVE__2025-04-09__08-05.zip", false},
                                                    {"bad.zip", false},
                                                    {"old.zip", true},
                                                    {"Fin mois__2025-04-30__18-00.zip", false},
                                                    {"ARCHIVE__2024-12-31__23-59.zip", false}});
        QStringList names;
        for (const ArchiveRow& r : rows)
            names << r.Name;
        // Dated archives come first, newest on top, then the folder, then the empty base. This
        // check also ensures that the list has a last row for the one below.
        QCOMPARE(names, (QStringList{"Fin mois__2025-04-30__18-00", "ARCHIVE__2025-04-09__08-05",
                                     "ARCHIVE__2024-12-31__23-59", "old.zip", "VIDE"}));
        // The empty base was taken at no time: it has no date.
        QVERIFY(!rows.last().Date_Heur.isValid());
    }
};

ORVA_TEST_GUILESS_MAIN(TestArchiveNames)
#include "tst_archivenames.moc"
