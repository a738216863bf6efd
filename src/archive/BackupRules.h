#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace orva::backup {

/// Who made a backup, which decides whether the retention rule may remove it.
enum class Kind {
    Auto,   ///< the scheduled backup of the server (prefix kAutoPrefix)
    Named,  ///< made by a clerk ("Sauvegarde", "Archiver et Quiter ")
    Safety, ///< taken by a restore before it replaces the working database
    Empty,  ///< "BASE VIDE", the empty database that ships with the program
};

/// Prefix of the scheduled backups' names.
inline const QString kAutoPrefix = QStringLiteral("AUTO");
/// Prefix of the safety backups a restore takes.
inline const QString kSafetyPrefix = QStringLiteral("SECURITE");
/// What a failed backup's zip is renamed with: "<base>.ECHEC.zip".
inline const QString kFailedSuffix = QStringLiteral(".ECHEC.zip");

/// The zip name of a backup whose base name is `base`, under its failure name when it failed.
QString zipName(const QString& base, bool failed = false);

/// How many automatic backups the rule keeps, and how long failed ones stay.
struct Keep {
    int daily = 7;
    int weekly = 4;
    int monthly = 12;
    int failedDays = 30;
};

/// One backup of a folder as the rule sees it.
struct Archive {
    QString name;    ///< file name in the folder, ".zip" included
    QDateTime taken; ///< from the name; invalid for the empty database
    /// 1, or N for the Nth backup of one name in one minute ("…__hh-mm-N").
    int sequence = 1;
    Kind kind = Kind::Named;
    bool failed = false; ///< kept under its failure name
    bool proven = false; ///< the journal says its proof passed
};

/// The backup a folder entry names (kind from its prefix, not proven), or nothing for a
/// file that is no backup (".part" copies, other files, unreadable dates).
std::optional<Archive> archiveOf(const QString& fileName);

/// The names the retention rule removes, oldest first. Of the automatic backups that did
/// not fail, the newest of each of the `daily` most recent days that have one, of the
/// `weekly` most recent ISO weeks and of the `monthly` most recent months stay; failed
/// automatic backups go once older than `failedDays` days before `now`. Named, safety and
/// empty-database backups, and the newest backup whose proof passed, always stay.
QStringList toRemove(const QList<Archive>& archives, const Keep& keep, const QDateTime& now);

} // namespace orva::backup
