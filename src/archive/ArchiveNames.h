#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace orva {

/// The decimal text of `n`, with "0" in front when that text has one character.
QString TwoDigits(int n);

/// "prefix__yyyy-MM-dd__hh-mm" for a backup taken at `when` (the archive's file name
/// without ".zip"; the backup inside is the same name with ".nbk").
QString archiveBaseName(const QString& prefix, const QDateTime& when);

/// The name of the `sequence`th backup under one base name: the base itself for the first,
/// then "base-2", "base-3"… (two workstations backing up under one prefix in one minute
/// each keep their own archive).
QString archiveNameInSequence(const QString& base, int sequence);

/// The most backups one base name takes.
inline constexpr int kMaxArchiveSequence = 99;

/// Whether a name from a user entry may go into a file name: none of \ / : * ? < > |,
/// no double quote, no control character.
bool isValidNamePart(const QString& text);

/// The archive-view side file of `database` for `user`: the path without its last four
/// characters (".FDB"), "_", the user, ".FDB".
QString sideFilePath(const QString& database, const QString& user);

/// One row of the archive list.
struct ArchiveRow {
    QDateTime Date_Heur; ///< when the backup was taken; none for the empty base or a folder
    QString Archive;     ///< what the user sees: the prefix, "BASE VIDE" or a folder's name
    QString Name;        ///< the zip's name without ".zip" ("VIDE" for the empty base)
    bool isFolder = false;
    /// 1 for the first backup of its minute under its prefix, 2 for "…-2" and so on.
    int sequence = 1;

    /// What the list shows in its "Archives" column: the prefix, and for a later backup of
    /// the same minute its number after it ("ARCHIVE (2)").
    QString shownName() const;
};

/// The row for a folder entry whose name matches "*.zip", nothing for any other entry
/// that is not a well-formed archive name (prefix, "__", four-digit year, "-", month, "-",
/// day, "__", hour, "-", minute, optionally "-" and a sequence number from 2 to
/// kMaxArchiveSequence, ".zip", forming a valid date and time).
std::optional<ArchiveRow> archiveRowFor(const QString& entryName, bool isFolder);

/// The rows of a folder's entries, newest first (in one minute, the later backup first);
/// then, without a date, the folders and last the empty base.
QList<ArchiveRow> archiveRows(const QList<std::pair<QString, bool>>& entries);

} // namespace orva
