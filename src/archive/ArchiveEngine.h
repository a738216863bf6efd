#pragma once

#include "ArchiveNames.h"
#include "ArchiveTools.h"
#include "BackupJob.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace orva {
class ServerShare;
class TData1;

/// Backups of the working database and the archive view, without any window: every step
/// is examined and a failure comes back as a message naming the step (the caller shows
/// it). Tools run in a private temporary folder of this workstation; only the finished,
/// verified zip reaches the server's archive folder, through the server share.
class ArchiveEngine {
public:
    explicit ArchiveEngine(TData1& data1);

    /// The archive folder inside the server's program folder.
    static inline const QString kFolder = QStringLiteral("ARCHIVE");

    /// The server's share (from the server address and the share settings by default).
    std::function<std::unique_ptr<ServerShare>()> share;
    /// The clock the archive names are read from.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    /// What the engine asks its host to show or ask; it shows nothing itself, and a part
    /// left unset stays silent (a tool without a window). The windows answer with the
    /// loading splash and Dialogs (ArchiveRoutines).
    struct Feedback {
        /// A step of long work and its detail.
        ArchiveTools::Progress progress;
        /// gbak cannot be found.
        std::function<void()> gbakMissing;
        /// The password of an archive that none of the machine's archive passwords opens
        /// (the zip's name; whether an answer was already refused); nothing gives up. A
        /// password given here is tried again on the next archives of this session.
        std::function<std::optional<QString>(const QString& zipName, bool retry)>
            askArchivePassword;
    };
    Feedback feedback;
    /// The most an archive may expand to when it is opened (its listing is checked first).
    qint64 extractLimit;

    /// Backs up the connected database under `prefix` into the archive folder, as
    /// "<prefix>__yyyy-MM-dd__hh-mm.zip", proven (BackupJob). False with the message; an
    /// empty message means nothing was attempted (no connection). A prefix that is no
    /// valid file-name part runs nothing and writes nothing. `zipName` receives the file
    /// name written (a failed backup's failure name), `outcome` the whole outcome.
    bool backup(const QString& prefix, QString* error, QString* zipName = nullptr,
                BackupJob::Outcome* outcome = nullptr);

    /// The rows of the archive folder, newest first; names that do not follow the
    /// pattern are left out.
    bool listArchives(QList<ArchiveRow>* rows, QString* error);

    /// Opens the archive `name` (without ".zip") in archive view: restores it through the
    /// local server into the side file of the current user and connects C1 to it. On any
    /// failure no side file is left, C1 is connected to the configured database again and
    /// the working database is untouched.
    bool openArchive(const QString& name, QString* error);

    /// Leaves archive view: C1 back on the configured server and database.
    bool reconnectConfigured(QString* error);

    /// Leaves archive view and removes the plain copy it was on (the side file this engine
    /// restored), once C1 is back on the configured database.
    bool closeArchive(QString* error);

    /// Removes the plain copies an archive view left beside the working database (the
    /// program ended in archive view): the side file of each user of the connected
    /// database, never the configured database itself. Silent.
    static void removeLeftoverSideFiles(TData1& data1);

private:
    ArchiveTools tools(const QString& gbak) const;
    QString findGbak() const;

    TData1& m_data1;
    // The side file C1 was put on by openArchive.
    QString m_side;
    // Passwords the user gave that opened an archive, newest first (never stored).
    QStringList m_givenPasswords;
};

} // namespace orva
