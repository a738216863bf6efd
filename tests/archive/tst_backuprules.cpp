/*
 * Checks how a backup's file name is read and which backups the retention rule removes, on names
 * alone: no folder, file or database is touched. archiveOf() turns a name into an Archive or into
 * nothing; the retention test marks some of these as proven and hands them to toRemove() with a
 * Keep and a fixed `now`. The helpers build lists of automatic names, so a row can state what is
 * kept and derive what is removed with without(). Each row is independent of the others.
 */
#include "BackupRules.h"
#include "TestMain.h"

#include <QTest>

using namespace orva;
using namespace orva::backup;

Q_DECLARE_METATYPE(orva::backup::Keep)

namespace {

// One automatic backup a day at 21:30 from `first` to `last`, oldest first.
QStringList dailyAutos(const QDate& first, const QDate& last)
{
    // Both ends are included: 2 to 9 April gives eight names. A `last` before `first` gives an
    // empty list.
    QStringList names;
    for (QDate d = first; d <= last; d = d.addDays(1))
        names << QStringLiteral("AUTO__%1__21-30.zip").arg(d.toString(u"yyyy-MM-dd"));
    return names;
}

QString autoOn(const char* date)
{
    return QStringLiteral("AUTO__%1__21-30.zip").arg(QLatin1String(date));
}

QStringList autosOn(std::initializer_list<const char*> dates)
{
    QStringList names;
    for (const char* d : dates)
        names << autoOn(d);
    return names;
}

// Keeps the order of `all`, and toRemove()'s answer is compared in order. A name in `kept` that
// `all` lacks has no effect.
QStringList without(const QStringList& all, const QStringList& kept)
{
    QStringList rest;
    for (const QString& n : all) {
        if (!kept.contains(n))
            rest << n;
    }
    return rest;
}

// failedDays keeps its default, thirty, and the row on failed backups counts on that.
Keep keep(int daily, int weekly, int monthly)
{
    Keep k;
    k.daily = daily;
    k.weekly = weekly;
    k.monthly = monthly;
    return k;
}

} // namespace

class TestBackupRules : public QObject {
    Q_OBJECT
private slots:
    void init() { orva::test::failOnWarnings(); }

    void namesOfTheFolder_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("isBackup");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QDateTime>("taken");
        const QDateTime at(QDate(2025, 4, 9), QTime(21, 30));
        QTest::newRow("automatic")
            << "AUTO__2025-04-09__21-30.zip" << true << int(Kind::Auto) << false << at;
        // The counter after the minute does not move `taken`: this one and the row above both read
        // 21:30.
        QTest::newRow("automatic, second of its minute")
            << "AUTO__2025-04-09__21-30-2.zip" << true << int(Kind::Auto) << false << at;
        QTest::newRow("automatic, failed")
            << "AUTO__2025-04-09__21-30.ECHEC.zip" << true << int(Kind::Auto) << true << at;
        QTest::newRow("a clerk's")
            << "Fin mois__2025-04-09__21-30.zip" << true << int(Kind::Named) << false << at;
        QTest::newRow("on leaving")
            << "ARCHIVE__2025-04-09__21-30.zip" << true << int(Kind::Named) << false << at;
        // AUTO counts only as the whole part before the double underscore. Matching its four
        // letters alone would class this clerk's backup as automatic and open it to removal.
        QTest::newRow("a clerk's whose name starts AUTO")
            << "AUTOMNE__2025-04-09__21-30.zip" << true << int(Kind::Named) << false << at;
        QTest::newRow("a clerk's, failed")
            << "Fin mois__2025-04-09__21-30.ECHEC.zip" << true << int(Kind::Named) << true << at;
        QTest::newRow("before a restore")
            << "SECURITE__2025-04-09__21-30.zip" << true << int(Kind::Safety) << false << at;
        QTest::newRow("empty database")
            << "VIDE.zip" << true << int(Kind::Empty) << false << QDateTime();
        QTest::newRow("a copy being written")
            << ".AUTO__2025-04-09__21-30.zip.1a2b3c4d.part" << false << 0 << false << QDateTime();
        QTest::newRow("no date") << "notes.zip" << false << 0 << false << QDateTime();
        // The digits fit the pattern but 30 February is no date, and the name is refused rather
        // than given an invalid time.
        QTest::newRow("no such day")
            << "AUTO__2025-02-30__21-30.zip" << false << 0 << false << QDateTime();
        QTest::newRow("not a zip")
            << "AUTO__2025-04-09__21-30.nbk" << false << 0 << false << QDateTime();
    }
    void namesOfTheFolder()
    {
        QFETCH(QString, file);
        QFETCH(bool, isBackup);
        QFETCH(int, kind);
        QFETCH(bool, failed);
        QFETCH(QDateTime, taken);
        const std::optional<Archive> a = archiveOf(file);
        QCOMPARE(a.has_value(), isBackup);
        if (!a)
            return;
        QCOMPARE(a->name, file);
        QCOMPARE(int(a->kind), kind);
        QCOMPARE(a->failed, failed);
        QCOMPARE(a->taken, taken);
        // A name cannot tell whether a backup was proven: the caller sets the flag afterwards, as
        // whatStaysAndWhatGoes() does.
        QVERIFY(!a->proven);
    }

    void failureNames()
    {
        QCOMPARE(zipName(QStringLiteral("AUTO__2025-04-09__21-30")),
                 QStringLiteral("AUTO__2025-04-09__21-30.zip"));
        QCOMPARE(zipName(QStringLiteral("AUTO__2025-04-09__21-30"), true),
                 QStringLiteral("AUTO__2025-04-09__21-30.ECHEC.zip"));
    }

    void whatStaysAndWhatGoes_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("proven");
        QTest::addColumn<Keep>("rule");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QStringList>("removed");
        // Half an hour after the last 21:30 backup, and fixed, so the ages in the rows do not
        // depend on the day the test runs.
        const QDateTime now(QDate(2025, 4, 9), QTime(22, 0));

        {
            const QStringList all = dailyAutos(QDate(2025, 4, 2), QDate(2025, 4, 9));
            QTest::newRow("eight days, seven kept") << all << QStringList() << keep(7, 0, 0) << now
                                                    << QStringList{autoOn("2025-04-02")};
        }
        {
            const QStringList all{QStringLiteral("AUTO__2025-04-08__21-30.zip"),
                                  QStringLiteral("AUTO__2025-04-09__03-00.zip"),
                                  QStringLiteral("AUTO__2025-04-09__21-30.zip")};
            QTest::newRow("two the same day: the newer stands for it")
                << all << QStringList() << keep(7, 0, 0) << now
                << QStringList{QStringLiteral("AUTO__2025-04-09__03-00.zip")};
        }
        {
            // As text '-' sorts before '.', so the later backup comes first in name order, and
            // both have the same `taken`. The counter has to decide between them.
            const QStringList all{QStringLiteral("AUTO__2025-04-09__21-30-2.zip"),
                                  QStringLiteral("AUTO__2025-04-09__21-30.zip")};
            QTest::newRow("two the same minute: the later one stands for the day")
                << all << QStringList() << keep(1, 0, 0) << now
                << QStringList{QStringLiteral("AUTO__2025-04-09__21-30.zip")};
        }
        {
            // Days that have a backup count, not calendar days: a week without any leaves
            // the older ones in place.
            const QStringList all =
                autosOn({"2025-03-20", "2025-03-21", "2025-03-22", "2025-04-09"});
            // 9 April, 22 March and 21 March fill the three places, which leaves 20 March out.
            QTest::newRow("days without a backup do not count")
                << all << QStringList() << keep(3, 0, 0) << now
                << QStringList{autoOn("2025-03-20")};
        }
        {
            // 9 April 2025 is a Wednesday: ISO weeks start on 7 April, 31 March, 24 March.
            const QStringList all = dailyAutos(QDate(2025, 3, 1), QDate(2025, 4, 9));
            // The days keep 9 and 8 April. The weeks keep their newest backup: 9 April again, 6
            // April and 30 March, so one backup can fill a day's place and a week's.
            const QStringList kept =
                autosOn({"2025-04-09", "2025-04-08", "2025-04-06", "2025-03-30"});
            QTest::newRow("two days and three weeks")
                << all << QStringList() << keep(2, 3, 0) << now << without(all, kept);
        }
        {
            const QStringList all = dailyAutos(QDate(2024, 3, 1), QDate(2025, 4, 9));
            // Days: 3 to 9 April. Weeks: 9 April, 6 April, 30 and 23 March. Months: the last
            // backup of each from April 2025 back to May 2024, twelve with the current one.
            // Overlaps leave twenty names.
            const QStringList kept =
                autosOn({"2025-04-03", "2025-04-04", "2025-04-05", "2025-04-06", "2025-04-07",
                         "2025-04-08", "2025-04-09", "2025-03-30", "2025-03-23", "2025-03-31",
                         "2025-02-28", "2025-01-31", "2024-12-31", "2024-11-30", "2024-10-31",
                         "2024-09-30", "2024-08-31", "2024-07-31", "2024-06-30", "2024-05-31"});
            QTest::newRow("defaults over thirteen months")
                << all << QStringList() << Keep() << now << without(all, kept);
        }
        {
            // 3 January 2024 and 1 January 2025 both fall in ISO week 1, so a week is told by its
            // year as well as its number.
            const QStringList all = autosOn({"2024-01-03", "2025-01-01"});
            QTest::newRow("week 1 of two years is two weeks")
                << all << QStringList() << keep(0, 2, 0) << now << QStringList();
            QTest::newRow("the same month of two years is two months")
                << autosOn({"2024-04-05", "2025-04-05"}) << QStringList() << keep(0, 0, 2) << now
                << QStringList();
        }
        {
            const QStringList all{QStringLiteral("Fin mois__2020-01-31__18-00.zip"),
                                  QStringLiteral("SECURITE__2020-02-01__10-00.zip"),
                                  QStringLiteral("ARCHIVE__2020-03-01__17-00.zip"),
                                  QStringLiteral("VIDE.zip"),
                                  autoOn("2025-04-08"),
                                  autoOn("2025-04-09")};
            QTest::newRow("clerks', safety and empty backups stay whatever their age")
                << all << QStringList() << keep(1, 0, 0) << now
                << QStringList{autoOn("2025-04-08")};
        }
        {
            // At 22:00 on 9 April the limit falls on 10 March at 22:00: the 21:00 failure of that
            // day goes, the one of 11 March stays. The clerk's failed backup is far older and
            // stays, since the limit is for automatic ones.
            const QStringList all{QStringLiteral("AUTO__2025-03-09__21-30.ECHEC.zip"),
                                  QStringLiteral("AUTO__2025-03-10__21-00.ECHEC.zip"),
                                  QStringLiteral("AUTO__2025-03-11__21-30.ECHEC.zip"),
                                  QStringLiteral("Fin mois__2024-01-31__18-00.ECHEC.zip"),
                                  autoOn("2025-04-07"),
                                  QStringLiteral("AUTO__2025-04-09__21-30.ECHEC.zip")};
            // One day kept: the failed backup of the 9th takes no day's place.
            QTest::newRow("failed automatic ones go after thirty days")
                << all << QStringList() << keep(1, 0, 0) << now
                << QStringList{QStringLiteral("AUTO__2025-03-09__21-30.ECHEC.zip"),
                               QStringLiteral("AUTO__2025-03-10__21-00.ECHEC.zip")};
        }
        {
            // 8 April is the newer of the two proven ones. 9 April is newer still but unproven, so
            // it goes.
            const QStringList all = autosOn({"2025-04-07", "2025-04-08", "2025-04-09"});
            QTest::newRow("the newest proven one stays when the rule keeps none")
                << all << QStringList{autoOn("2025-04-07"), autoOn("2025-04-08")} << keep(0, 0, 0)
                << now << QStringList{autoOn("2025-04-07"), autoOn("2025-04-09")};
        }
        {
            const QStringList all = autosOn({"2025-01-05", "2025-04-08", "2025-04-09"});
            QTest::newRow("the newest proven one stays when newer ones were not proven")
                << all << QStringList{autoOn("2025-01-05")} << keep(1, 0, 0) << now
                << QStringList{autoOn("2025-04-08")};
        }
        {
            // Both are proven and the clerk's is the newer, which makes it the protected one; the
            // automatic one has no place left under a rule of zeros.
            const QStringList all{autoOn("2025-04-08"),
                                  QStringLiteral("Fin mois__2025-04-09__18-00.zip")};
            QTest::newRow("a clerk's newer proven backup protects no automatic one")
                << all << all << keep(0, 0, 0) << now << QStringList{autoOn("2025-04-08")};
        }
        {
            // Even marked as proven, the failed one does not take the protection from 1 April. It
            // stays itself because it is half an hour old, far from thirty days.
            const QStringList all{QStringLiteral("AUTO__2025-04-09__21-30.ECHEC.zip"),
                                  autoOn("2025-04-01")};
            QTest::newRow("a failed backup is never the newest proven one")
                << all << all << keep(0, 0, 0) << now << QStringList();
        }
    }
    void whatStaysAndWhatGoes()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, proven);
        QFETCH(Keep, rule);
        QFETCH(QDateTime, now);
        QFETCH(QStringList, removed);
        QList<Archive> archives;
        for (const QString& n : std::as_const(names)) {
            std::optional<Archive> a = archiveOf(n);
            // A row with a name that archiveOf() refuses must stop here, before `a` is
            // dereferenced.
            QVERIFY2(a, qPrintable(n));
            a->proven = proven.contains(n);
            archives << *a;
        }
        // The folder lists in any order.
        std::reverse(archives.begin(), archives.end());
        // The dated rows arrive newest first after the reversal, while the expected names run
        // oldest first, so toRemove() has to order its answer itself.
        QCOMPARE(toRemove(archives, rule, now), removed);
    }

    void theShippedRule()
    {
        const Keep k;
        QCOMPARE(k.daily, 7);
        QCOMPARE(k.weekly, 4);
        QCOMPARE(k.monthly, 12);
        QCOMPARE(k.failedDays, 30);
    }
};

ORVA_TEST_GUILESS_MAIN(TestBackupRules)
#include "tst_backuprules.moc"
