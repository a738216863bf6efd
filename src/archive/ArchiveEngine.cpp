/*
 * Runs backups, lists the archive folder and moves C1 between the working database and a restored
 * copy of an archive. backup hands the work to a BackupJob, while openArchive copies the zip to a
 * temporary folder, extracts it, restores it into a side file and connects C1 there. closeArchive
 * undoes this, relying on the side path that openArchive stored in m_side. The share is created
 * anew through the share function, and messages go back through the error strings.
 */
#include "ArchiveEngine.h"

#include "AppSettings.h"
#include "Connection.h"
#include "DataSet.h"
#include "DataTables.h"
#include "ServerShare.h"
#include "ShareTransfer.h"
#include "SharedFiles.h"
#include "ToolLookup.h"
#include "U_Data1.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>

#include <utility>

namespace orva {

namespace {

std::unique_ptr<ServerShare> shareFromSettings(const TData1& data1)
{
    const AppSettings s = AppSettings::load();
    return ServerShare::forServer(data1.SERVEUR_ORVA_FB, data1.DIR_ORVA_FB,
                                  {s.shareUser, s.sharePassword, s.sharePort.toInt()});
}

// Returns false so that callers can set the message and leave in one statement; error may be null.
bool failWith(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

ArchiveEngine::ArchiveEngine(TData1& data1)
    : share([&data1] { return shareFromSettings(data1); }),
      extractLimit(sharedfiles::kArchiveLimit), m_data1(data1)
{
}

QString ArchiveEngine::findGbak() const
{
    return FindFirebirdTool(QStringLiteral("gbak"), feedback.gbakMissing);
}

ArchiveTools ArchiveEngine::tools(const QString& gbak) const
{
    const AppSettings s = AppSettings::load();
    ArchiveTools t(ToolRunner::instance(), gbak, findSevenZip());
    t.adminUser = s.adminUser;
    t.adminPassword = s.adminPassword;
    t.archivePassword = s.archivePassword;
    // The first stored password is left out here, and those typed during this session follow the
    // stored ones.
    t.olderArchivePasswords = s.archivePasswords().mid(1) + m_givenPasswords;
    t.askPassword = feedback.askArchivePassword;
    t.progress = feedback.progress;
    t.extractLimit = extractLimit;
    return t;
}

bool ArchiveEngine::backup(const QString& prefix, QString* error, QString* zipName,
                           BackupJob::Outcome* outcome)
{
    // Cleared first because the closed-connection return below sets no message, and runBackup
    // stays silent on an empty text.
    if (error)
        error->clear();
    if (!isValidNamePart(prefix))
        return failWith(error, QStringLiteral("Le nom d'archive « %1 » contient un caractère "
                                              "interdit (\\ / : * ? < > | \" ou contrôle).")
                                   .arg(prefix));
    data::Connection* c1 = m_data1.C1;
    if (!c1->isOpen())
        return false;
    QString settingsError;
    // Settings that cannot be read stop the backup here, before a job is built from them.
    const AppSettings s = AppSettings::load(&settingsError);
    if (!settingsError.isEmpty())
        return failWith(error, settingsError);
    BackupJob job({c1->settings(), m_data1.SERVEUR_ORVA_FB, m_data1.DIR_ORVA_FB}, s);
    job.share = share;
    job.clock = clock;
    job.progress = feedback.progress;
    job.gbakMissing = feedback.gbakMissing;
    job.host = QSysInfo::machineHostName();
    job.user = m_data1.currentUser();
    const BackupJob::Outcome o = job.run(prefix, backup::Kind::Named);
    if (outcome)
        *outcome = o;
    // Filled in before the result is tested, so a failed backup reports its name too.
    if (zipName)
        *zipName = o.zipName;
    // failWith runs only when the outcome is not ok, and its false becomes the result.
    return o.ok() || failWith(error, o.message);
}

bool ArchiveEngine::listArchives(QList<ArchiveRow>* rows, QString* error)
{
    rows->clear();
    QList<ShareEntry> entries;
    // The temporary share lives until the condition has been evaluated, long enough for the
    // listing. On failure rows stays empty, since it was cleared above.
    if (!share()->list(kFolder, &entries, error))
        return false;
    QList<std::pair<QString, bool>> names;
    for (const ShareEntry& e : entries)
        names.append({e.name, e.isFolder});
    *rows = archiveRows(names);
    return true;
}

bool ArchiveEngine::openArchive(const QString& name, QString* error)
{
    data::Connection* c1 = m_data1.C1;
    const QString user = m_data1.currentUser();
    // Both texts become parts of file paths below, so a separator in either would change the
    // folder. The checks come before any file or connection is touched.
    if (name.isEmpty() || !isValidNamePart(name) || !isValidNamePart(user))
        return failWith(error,
                        QStringLiteral("Nom d'archive ou d'utilisateur invalide : « %1 », « %2 »")
                            .arg(name, user));
    const QString gbak = findGbak();
    if (gbak.isEmpty())
        return failWith(error, stepFailure(ArchiveTools::kRestoreStep,
                                           QStringLiteral("gbak est introuvable.")));
    // The zip is copied and extracted here, never in the shared folder: no overwrite
    // question, and no plain copy of a database on the share.
    QTemporaryDir work;
    // The folder and what is left in it are deleted when work goes out of scope, on success and on
    // each failure return.
    if (!work.isValid())
        return failWith(error, stepFailure(ArchiveTools::kExtractStep, work.errorString()));
    const QString zip = work.filePath(name + QStringLiteral(".zip"));
    const QString entry = name + QStringLiteral(".nbk");
    QString why;
    const QString copyStep = QStringLiteral("Copie depuis le serveur");
    if (feedback.progress)
        feedback.progress(copyStep, {});
    // Beside the user-interface thread: over a slow network the windows stay live, and the
    // splash counts the bytes.
    const std::unique_ptr<ServerShare> source = share();
    const bool copied =
        downloadInBackground(*source, kFolder + u'/' + name + QStringLiteral(".zip"), zip, &why,
                             [this, &copyStep](qint64 done, qint64 total) {
                                 if (feedback.progress)
                                     feedback.progress(copyStep, transferText(done, total));
                             });
    if (!copied)
        return failWith(error, stepFailure(copyStep, why));
    ArchiveTools t = tools(gbak);
    if (!t.extract(zip, entry, work.path() + u'/', error))
        return false;
    // The restore reads the extracted .nbk, so the zip's disk space can be given back first.
    QFile::remove(zip);
    if (const QString fitted = t.fittingPassword();
        !AppSettings::load().archivePasswords().contains(fitted)) {
        // Removing before prepending moves a password used again to the front without duplicating
        // it. One already in the settings is not kept here, as tools() takes it from there.
        m_givenPasswords.removeAll(fitted);
        m_givenPasswords.prepend(fitted);
    }

    // Worked out while C1 is still on its database: for "/d/BASE.FDB" and user "U1" the side file
    // is "/d/BASE_U1.FDB".
    const QString side = sideFilePath(c1->database(), user);
    // From here a failure must not return early: it has to reach the cleanup and reconnection
    // below, or the program would be left without its connection.
    c1->close();
    QString failure;
    if (QFile::exists(side) && !QFile::remove(side)) {
        failure = stepFailure(
            ArchiveTools::kRestoreStep,
            QStringLiteral("l'ancienne copie « %1 » ne peut être supprimée.").arg(side));
    } else if (t.restore(work.filePath(entry), m_data1.localServer + u':' + side, &failure)) {
        if (m_data1.connectTo(m_data1.localServer, side, &why)) {
            // Remembered only once C1 is on the copy, for closeArchive to delete later.
            m_side = side;
            return true;
        }
        failure = stepFailure(QStringLiteral("Connexion à l'archive"), why);
        // Closed so that C1 does not hold the side file when it is deleted below.
        c1->close();
    }
    QFile::remove(side);
    QString back;
    const bool reconnected = reconnectConfigured(&back);
    // Puts UTILISATEUR back on the row of the user who was current when the opening began.
    if (reconnected)
        m_data1.UTILISATEUR->locate(tables::Utilisateur::UTILISATEUR, user);
    else
        failure += QStringLiteral("\n\nReconnexion à la base de travail impossible : ") + back;
    return failWith(error, failure);
}

bool ArchiveEngine::reconnectConfigured(QString* error)
{
    // Closing first lets this serve both from archive view and after a failed opening.
    m_data1.C1->close();
    return m_data1.connectTo(m_data1.SERVEUR_ORVA_FB, m_data1.BASE_ORVA_FB, error);
}

namespace {

bool isSameFile(const QString& a, const QString& b)
{
    const QFileInfo fa(a), fb(b);
    // The absolute paths can match even for files that do not exist; the canonical ones also see
    // through links. Both files must exist for the second test, because canonicalFilePath is empty
    // for a missing file and two missing files would compare equal.
    return fa.absoluteFilePath() == fb.absoluteFilePath() ||
           (fa.exists() && fb.exists() && fa.canonicalFilePath() == fb.canonicalFilePath());
}

// The side file is a full plain copy of a database: it goes as soon as nobody reads it.
void removeSideFile(const TData1& data1, const QString& side)
{
    // An empty path means there is no copy to remove. The configured and default databases are
    // excluded because a side path could lead to one of them.
    if (side.isEmpty() || isSameFile(side, data1.BASE_ORVA_FB) ||
        isSameFile(side, data1.defaultDatabase()))
        return;
    // isFile follows links, so a link to a file passes it and needs the separate isSymLink test.
    const QFileInfo f(side);
    if (f.isFile() && !f.isSymLink())
        QFile::remove(side);
}

} // namespace

bool ArchiveEngine::closeArchive(QString* error)
{
    // On failure m_side is kept, so a later call can still remove the copy.
    if (!reconnectConfigured(error))
        return false;
    // The copy goes only after C1 has left it. The exchange empties m_side, so calling again
    // deletes nothing.
    removeSideFile(m_data1, std::exchange(m_side, {}));
    return true;
}

void ArchiveEngine::removeLeftoverSideFiles(TData1& data1)
{
    data::DataSet* users = data1.UTILISATEUR;
    for (int r = 0; r < users->rowCount(); ++r) {
        const QString user = users->value(r, tables::Utilisateur::UTILISATEUR).toString();
        // An empty user is skipped, as it would give a path ending in "_.FDB" that belongs to no
        // user.
        if (!user.isEmpty() && isValidNamePart(user))
            removeSideFile(data1, sideFilePath(data1.BASE_ORVA_FB, user));
    }
}

} // namespace orva
