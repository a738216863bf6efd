/*
 * Builds archive file names from a prefix and a time, and reads them back into rows for the
 * archive list. archiveBaseName and archiveNameInSequence write the format that archiveRowFor
 * parses through rowOfBase, so a change to one side must be made on the other. archiveRows applies
 * that parser to a folder listing and sorts what it accepts.
 */
#include "ArchiveNames.h"

#include <algorithm>

namespace orva {

QString TwoDigits(int n)
{
    const QString t = QString::number(n);
    return t.size() == 1 ? QStringLiteral("0") + t : t;
}

QString archiveBaseName(const QString& prefix, const QDateTime& when)
{
    const QDate d = when.date();
    const QTime t = when.time();
    // TwoDigits leaves a four-digit year as it is and pads the rest: 9 April 2025 at 8:05 gives
    // "__2025-04-09__08-05" after the prefix.
    return prefix + QStringLiteral("__") + TwoDigits(d.year()) + u'-' + TwoDigits(d.month()) +
           u'-' + TwoDigits(d.day()) + QStringLiteral("__") + TwoDigits(t.hour()) + u'-' +
           TwoDigits(t.minute());
}

QString archiveNameInSequence(const QString& base, int sequence)
{
    return sequence <= 1 ? base : base + u'-' + QString::number(sequence);
}

bool isValidNamePart(const QString& text)
{
    static const QString forbidden = QStringLiteral("\\/:*?<>|\"");
    for (const QChar c : text) {
        if (forbidden.contains(c) || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString sideFilePath(const QString& database, const QString& user)
{
    // Cuts four characters whatever they are, so the path must end in a three-letter extension
    // with its dot.
    return database.left(database.size() - 4) + u'_' + user + QStringLiteral(".FDB");
}

namespace {

bool digits(const QString& s, int* value)
{
    // toInt alone would accept signs and surrounding spaces, so "+5" is refused here. An empty
    // text passes the loop but fails in toInt, as does a number too large for int.
    for (const QChar c : s) {
        if (c < u'0' || c > u'9')
            return false;
    }
    bool ok = false;
    *value = s.toInt(&ok);
    return ok;
}

} // namespace

QString ArchiveRow::shownName() const
{
    return sequence > 1 ? Archive + QStringLiteral(" (%1)").arg(sequence) : Archive;
}

namespace {

// The row of "prefix__yyyy-MM-dd__hh-mm", nothing when the name has no such ending.
std::optional<ArchiveRow> rowOfBase(const QString& base)
{
    // "__yyyy-MM-dd__hh-mm" is the last 19 characters; the prefix is the rest.
    if (base.size() < 19)
        return std::nullopt;
    const QString tail = base.right(19);
    // In "__2025-04-09__08-05" the dashes stand at 6, 9 and 16 and the second "__" at 12, leaving
    // the year at 2, month at 7, day at 10, hour at 14 and minute at 17.
    if (tail.mid(0, 2) != QLatin1String("__") || tail.at(6) != u'-' || tail.at(9) != u'-' ||
        tail.mid(12, 2) != QLatin1String("__") || tail.at(16) != u'-')
        return std::nullopt;
    int y, mo, d, h, mi;
    if (!digits(tail.mid(2, 4), &y) || !digits(tail.mid(7, 2), &mo) ||
        !digits(tail.mid(10, 2), &d) || !digits(tail.mid(14, 2), &h) ||
        !digits(tail.mid(17, 2), &mi))
        return std::nullopt;
    const QDate date(y, mo, d);
    const QTime time(h, mi);
    // Catches well-shaped but impossible values, such as 30 February or hour 24.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return ArchiveRow{QDateTime(date, time), base.left(base.size() - 19), base, false};
}

} // namespace

std::optional<ArchiveRow> archiveRowFor(const QString& entryName, bool isFolder)
{
    if (!entryName.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        return std::nullopt;
    if (isFolder)
        return ArchiveRow{{}, entryName, entryName, true};
    if (entryName.startsWith(QLatin1String("VIDE")))
        return ArchiveRow{{}, QStringLiteral("BASE VIDE"), QStringLiteral("VIDE"), false};
    const QString name = entryName.chopped(4);
    // Tried before the numbered form, because a plain name also ends in a dash and digits: the
    // "15" of "…__08-15" is a minute.
    if (auto row = rowOfBase(name))
        return row;
    // A later backup of the same minute: "…__hh-mm-N".
    const qsizetype dash = name.lastIndexOf(u'-');
    int sequence = 0;
    const QString number = name.mid(dash + 1);
    // A leading zero, 0, 1 and numbers above 99 are refused, so "-02" or "-100" gives no row:
    // archiveNameInSequence writes no such endings in its range.
    if (dash < 0 || number.startsWith(u'0') || !digits(number, &sequence) || sequence < 2 ||
        sequence > kMaxArchiveSequence)
        return std::nullopt;
    auto row = rowOfBase(name.left(dash));
    if (!row)
        return std::nullopt;
    // rowOfBase stored the name without its number. "ARCHIVE__2025-04-09__08-05-2" must keep its
    // "-2" here, or opening the row would fetch the first archive of that minute.
    row->Name = name;
    row->sequence = sequence;
    return row;
}

QList<ArchiveRow> archiveRows(const QList<std::pair<QString, bool>>& entries)
{
    QList<ArchiveRow> rows;
    for (const auto& [name, isFolder] : entries) {
        if (auto row = archiveRowFor(name, isFolder))
            rows << *row;
    }
    // The empty base was never taken at any time: it shows no date and comes last.
    const auto rank = [](const ArchiveRow& r) {
        return r.Date_Heur.isValid() ? 0 : r.isFolder ? 1 : 2;
    };
    // Equal rows, such as two folders or two prefixes saved in the same minute, keep the order of
    // the listing because the sort is stable.
    std::stable_sort(rows.begin(), rows.end(), [&rank](const ArchiveRow& a, const ArchiveRow& b) {
        if (rank(a) != rank(b))
            return rank(a) < rank(b);
        if (a.Date_Heur != b.Date_Heur)
            return a.Date_Heur > b.Date_Heur;
        return a.sequence > b.sequence;
    });
    return rows;
}

} // namespace orva
