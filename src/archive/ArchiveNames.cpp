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
    return prefix + QStringLiteral("__") + TwoDigits(d.year()) + u'-' + TwoDigits(d.month()) +
           u'-' + TwoDigits(d.day()) + QStringLiteral("__") + TwoDigits(t.hour()) + u'-' +
           TwoDigits(t.minute());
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
    return database.left(database.size() - 4) + u'_' + user + QStringLiteral(".FDB");
}

namespace {

bool digits(const QString& s, int* value)
{
    for (const QChar c : s) {
        if (c < u'0' || c > u'9')
            return false;
    }
    bool ok = false;
    *value = s.toInt(&ok);
    return ok;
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
    // "__yyyy-MM-dd__hh-mm.zip" is the last 23 characters; the prefix is the rest.
    if (entryName.size() < 23)
        return std::nullopt;
    const QString tail = entryName.right(23);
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
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return ArchiveRow{QDateTime(date, time), entryName.left(entryName.size() - 23),
                      entryName.left(entryName.size() - 4), false};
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
    std::stable_sort(rows.begin(), rows.end(), [&rank](const ArchiveRow& a, const ArchiveRow& b) {
        if (rank(a) != rank(b))
            return rank(a) < rank(b);
        return a.Date_Heur > b.Date_Heur;
    });
    return rows;
}

} // namespace orva
