/*
 * Chooses which automatic backups may go, from names and dates alone, and deletes nothing itself.
 * archiveOf() turns a file name into an Archive but leaves `proven` false, so that flag must be
 * set from elsewhere before the list goes to toRemove().
 */
#include "BackupRules.h"

#include "ArchiveNames.h"

#include <QSet>
#include <algorithm>

namespace orva::backup {

QString zipName(const QString& base, bool failed)
{
    return base + (failed ? kFailedSuffix : QStringLiteral(".zip"));
}

std::optional<Archive> archiveOf(const QString& fileName)
{
    if (!fileName.endsWith(QLatin1String(".zip")))
        return std::nullopt;
    Archive a;
    a.name = fileName;
    a.failed = fileName.endsWith(kFailedSuffix);
    // "X.ECHEC.zip" is read as "X.zip", so a failed backup gets its date and kind by the same path
    // as a good one.
    const QString plain =
        a.failed ? fileName.chopped(kFailedSuffix.size()) + QStringLiteral(".zip") : fileName;
    const std::optional<ArchiveRow> row = archiveRowFor(plain, false);
    if (!row)
        return std::nullopt;
    if (row->Name == QLatin1String("VIDE")) {
        if (plain != QLatin1String("VIDE.zip"))
            return std::nullopt;
        a.kind = Kind::Empty;
        return a;
    }
    a.taken = row->Date_Heur;
    a.sequence = row->sequence;
    if (row->Archive == kAutoPrefix)
        a.kind = Kind::Auto;
    else if (row->Archive.startsWith(kSafetyPrefix))
        a.kind = Kind::Safety;
    else
        a.kind = Kind::Named;
    return a;
}

namespace {

bool newer(const Archive* x, const Archive* y)
{
    return x->taken != y->taken ? x->taken > y->taken : x->sequence > y->sequence;
}

// The newest archive of each of the `count` most recent periods that have one; `period`
// gives the key of an archive's period.
template <typename PeriodOf>
void keepNewestPerPeriod(const QList<const Archive*>& newestFirst, int count, PeriodOf period,
                         QSet<const Archive*>* kept)
{
    QSet<qint64> seen;
    for (const Archive* a : newestFirst) {
        // Counts periods that hold a backup, not calendar periods: with a count of 7 and a backup
        // every other day, the oldest one kept is 12 days older than the newest.
        if (seen.size() >= count)
            return;
        const qint64 key = period(a->taken.date());
        if (seen.contains(key))
            continue;
        seen.insert(key);
        kept->insert(a);
    }
}

} // namespace

QStringList toRemove(const QList<Archive>& archives, const Keep& keep, const QDateTime& now)
{
    QList<const Archive*> good;
    QList<const Archive*> removed;
    const Archive* newestProven = nullptr;
    for (const Archive& a : archives) {
        // Searched among all kinds, hence before the Auto filter.
        if (a.proven && !a.failed && (!newestProven || newer(&a, newestProven)))
            newestProven = &a;
        if (a.kind != Kind::Auto)
            continue;
        if (!a.failed)
            good << &a;
        else if (a.taken.addDays(keep.failedDays) < now)
            removed << &a;
    }
    // keepNewestPerPeriod() keeps the first archive it meets in each period, which is the newest
    // only in this order.
    std::stable_sort(good.begin(), good.end(), newer);
    QSet<const Archive*> kept;
    keepNewestPerPeriod(
        good, keep.daily, [](const QDate& d) { return d.toJulianDay(); }, &kept);
    keepNewestPerPeriod(
        good, keep.weekly,
        [](const QDate& d) {
            // The ISO year can differ from the calendar year: 30 December 2024 is in week 1 of
            // 2025, key 202501, the same as 2 January 2025.
            int year = 0;
            const int week = d.weekNumber(&year);
            return qint64(year) * 100 + week;
        },
        &kept);
    keepNewestPerPeriod(
        good, keep.monthly, [](const QDate& d) { return qint64(d.year()) * 100 + d.month(); },
        &kept);
    for (const Archive* a : std::as_const(good)) {
        if (!kept.contains(a) && a != newestProven)
            removed << a;
    }
    std::stable_sort(removed.begin(), removed.end(),
                     [](const Archive* x, const Archive* y) { return newer(y, x); });
    QStringList names;
    for (const Archive* a : std::as_const(removed))
        names << a->name;
    return names;
}

} // namespace orva::backup
