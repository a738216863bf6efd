#include "BackupJob.h"

#include "ArchiveClaim.h"
#include "ArchiveNames.h"
#include "BackupProof.h"
#include "FbClient.h"
#include "ServerShare.h"
#include "SharedFiles.h"
#include "ToolLookup.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orva {

const QString BackupJob::kConnectStep = QStringLiteral("Connexion à la base");
const QString BackupJob::kProofStep = QStringLiteral("Restauration d'essai");
const QString BackupJob::kCompareStep = QStringLiteral("Comparaison");
const QString BackupJob::kCopyOffStep = QStringLiteral("Copie hors du serveur");

namespace {

// The journal and its lock change while a backup runs: they are no part of what it proves.
QStringList leftOut()
{
    return {BackupRecord::kTable, BackupRecord::kLockTable};
}

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

bool failWith(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

int keepValue(const QString& text, int fallback)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok && n >= 0 ? n : fallback;
}

// SHA-256 of what a descriptor reads from its current position to the end.
bool hashOf(int fd, QByteArray* digest, QString* error, const QString& shown)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), size_t(block.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failWith(error,
                            QStringLiteral("Lecture de « %1 » : %2").arg(shown, errnoText(errno)));
        if (n == 0)
            break;
        h.addData(QByteArrayView(block.constData(), n));
    }
    *digest = h.result();
    return true;
}

bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

BackupJob::BackupJob(BackupTarget target, AppSettings settings)
    : m_target(std::move(target)), m_settings(std::move(settings))
{
    share = [this] {
        return ServerShare::forServer(
            m_target.serverAddress, m_target.programDir,
            {m_settings.shareUser, m_settings.sharePassword, m_settings.sharePort.toInt()});
    };
}

backup::Keep BackupJob::keep() const
{
    backup::Keep k;
    k.daily = keepValue(m_settings.backupKeepDaily, k.daily);
    k.weekly = keepValue(m_settings.backupKeepWeekly, k.weekly);
    k.monthly = keepValue(m_settings.backupKeepMonthly, k.monthly);
    return k;
}

void BackupJob::report(const QString& step, const QString& detail) const
{
    if (progress)
        progress(step, detail);
}

QString BackupJob::databaseFolder() const
{
    const QString db = m_target.database.database;
    return db.left(std::max(db.lastIndexOf(u'/'), db.lastIndexOf(u'\\')) + 1);
}

QString BackupJob::trialPrefix() const
{
    // Named after the working database: a trial copy is known for whose it is.
    const QString db = m_target.database.database;
    return QStringLiteral(".preuve-") + db.mid(databaseFolder().size()).section(u'.', 0, 0) + u'-';
}

QString BackupJob::proofDatabase() const
{
    // Beside the working database: a folder the server writes to, on the server's disk.
    return databaseFolder() + trialPrefix() +
           QStringLiteral("%1%2.fdb")
               .arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'))
               .arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0'));
}

BackupJob::Outcome BackupJob::run(const QString& prefix, backup::Kind kind)
{
    Outcome o;
    if (!isValidNamePart(prefix)) {
        o.result = Outcome::Result::Refused;
        o.message = QStringLiteral("Le nom d'archive « %1 » contient un caractère interdit "
                                   "(\\ / : * ? < > | \" ou contrôle).")
                        .arg(prefix);
        return o;
    }
    QString why;
    report(kConnectStep);
    data::Connection work;
    work.setSettings(m_target.database);
    if (!work.open().ok(&why)) {
        o.step = kConnectStep;
        o.message = stepFailure(kConnectStep, why);
        return o;
    }
    // A database the program has not connected to since the journal came: it gets it now.
    // Without it the backup still runs, unjournaled and unlocked.
    (void)BackupRecord::install(work);
    BackupLock lock;
    if (lock.take(m_target.database, &why) == BackupLock::Result::Busy) {
        o.result = Outcome::Result::Busy;
        o.message = why;
        return o;
    }

    BackupRecord journal(work);
    BackupRecord::Entry entry;
    entry.started = clock();
    entry.kind = kind;
    entry.host = host;
    entry.user = user;
    QString base = archiveBaseName(prefix, entry.started);
    entry.name = backup::zipName(base);
    const bool journaled = journal.begin(&entry);
    const auto writeJournal = [&] {
        if (journaled)
            (void)journal.finish(entry);
    };

    QTemporaryDir dir;
    QString nbk;
    QString zip;
    const std::unique_ptr<ServerShare> archive = share();

    // A failed backup keeps its zip, when there is one, under a name that says so; it is
    // never taken for a good one.
    const auto fail = [&](const QString& step, const QString& message, bool keepZip) {
        o.result = Outcome::Result::Failed;
        o.step = step;
        o.message = message;
        entry.name = backup::zipName(base, true);
        UploadOptions keep;
        keep.publish = sharedfiles::Publish::KeepExisting;
        if (keepZip && !zip.isEmpty() && QFileInfo(zip).isFile() &&
            uploadInBackground(*archive, zip, kFolder + u'/' + entry.name, nullptr, keep))
            o.zipName = entry.name;
        entry.result = BackupRecord::kFailed;
        entry.step = step;
        entry.message = message;
        entry.finished = clock();
        writeJournal();
        return o;
    };

    if (!dir.isValid())
        return fail(ArchiveTools::kBackupStep,
                    stepFailure(ArchiveTools::kBackupStep, dir.errorString()), false);
    if (!archive->makeFolder(kFolder, &why))
        return fail(ArchiveTools::kCopyStep, stepFailure(ArchiveTools::kCopyStep, why), false);
    // The name is held on the share from now on: another workstation backing up under the
    // same prefix in this minute takes the next one, and the zip inside is named alike.
    const std::unique_ptr<ArchiveNameClaim> claim =
        ArchiveNameClaim::make(*archive, kFolder, prefix, entry.started, &why);
    if (!claim)
        return fail(ArchiveTools::kCopyStep, stepFailure(ArchiveTools::kCopyStep, why), false);
    base = claim->baseName();
    entry.name = backup::zipName(base);
    nbk = dir.filePath(base + QStringLiteral(".nbk"));
    zip = dir.filePath(base + QStringLiteral(".zip"));
    const QString gbak = FindFirebirdTool(QStringLiteral("gbak"), gbakMissing);
    if (gbak.isEmpty())
        return fail(ArchiveTools::kBackupStep,
                    stepFailure(ArchiveTools::kBackupStep, QStringLiteral("gbak est introuvable.")),
                    false);
    ArchiveTools tools(ToolRunner::instance(), gbak, findSevenZip());
    tools.adminUser = m_target.database.user;
    tools.adminPassword = m_target.database.password;
    tools.archivePassword = m_settings.archivePassword;
    tools.progress = progress;
    const QString server = m_target.database.server;
    const auto onServer = [&server](const QString& path) {
        return server.isEmpty() ? path : server + u':' + path;
    };

    QString matched;
    proof::Figures restored;
    for (int attempt = 1;; ++attempt) {
        QFile::remove(nbk);
        QFile::remove(zip);
        // gbak reads the database in a snapshot of its own. The figures are those of a
        // snapshot begun just before gbak's and of one begun just after it ended; unless
        // something was written in between, the copy must equal one of them.
        proof::Figures before, after;
        QString failedStep;
        {
            // The journal is written on this connection too: a failure is told once the
            // snapshot is over, or its row would be rolled back with it.
            data::Transaction snapshot(work);
            if (!snapshot.begin().ok(&why)) {
                failedStep = ArchiveTools::kBackupStep;
                why = stepFailure(failedStep, why);
            } else if (!tools.backup(onServer(m_target.database.database), nbk, &why)) {
                failedStep = ArchiveTools::kBackupStep;
            } else if (!proof::readFigures(work, leftOut(), &before, &why)) {
                failedStep = kCompareStep;
                why = stepFailure(failedStep, why);
            }
        }
        if (failedStep.isEmpty()) {
            data::Transaction snapshot(work);
            if (!snapshot.begin().ok(&why) || !proof::readFigures(work, leftOut(), &after, &why)) {
                failedStep = kCompareStep;
                why = stepFailure(failedStep, why);
            }
        }
        if (!failedStep.isEmpty())
            return fail(failedStep, why, false);
        if (!tools.compress(nbk, zip, &why))
            return fail(ArchiveTools::kCompressStep, why, false);
        if (!tools.verify(zip, base + QStringLiteral(".nbk"), &why))
            return fail(ArchiveTools::kVerifyStep, why, true);

        // The proof: the backup restored on the server into a database of its own, which
        // goes whatever happens.
        data::Connection::Settings copy = m_target.database;
        copy.database = proofDatabase();
        bool dropped = false;
        const auto drop = qScopeGuard([&] {
            if (!dropped)
                (void)data::FbClient::dropDatabase(copy);
        });
        if (!tools.restore(nbk, onServer(copy.database), &why, kProofStep))
            return fail(kProofStep, why, true);
        report(kProofStep, QStringLiteral("Comptes de la copie restaurée"));
        {
            data::Connection c;
            c.setSettings(copy);
            if (!c.open().ok(&why) || !proof::readFigures(c, leftOut(), &restored, &why))
                return fail(kProofStep, stepFailure(kProofStep, why), true);
        }
        dropped = data::FbClient::dropDatabase(copy, &why);
        if (!dropped)
            qWarning("The proof's copy %s was not dropped: %s", qPrintable(copy.database),
                     qPrintable(why));

        report(kCompareStep);
        const QString differs = proof::difference(before, restored);
        if (differs.isEmpty()) {
            matched = QStringLiteral("la base lue juste avant la sauvegarde");
            break;
        }
        if (proof::difference(after, restored).isEmpty()) {
            matched = QStringLiteral("la base lue juste après la sauvegarde");
            break;
        }
        if (before != after && attempt < attempts)
            continue;
        QString text = QStringLiteral("la copie restaurée diffère de la base :\n") + differs;
        if (before != after)
            text +=
                QStringLiteral("\n(la base a changé pendant chacun des %1 essais)").arg(attempt);
        return fail(kCompareStep, stepFailure(kCompareStep, text), true);
    }
    QFile::remove(nbk);

    report(ArchiveTools::kCopyStep);
    // Checked under its temporary name before it takes the archive's: on the server itself
    // tested again in place, elsewhere by its size on the share.
    QString checkStep;
    QString checkError;
    const bool onServerItself = !archive->root().startsWith(u"smb://");
    ArchiveTools quiet = tools;
    quiet.progress = {};
    UploadOptions upload;
    upload.check = [&](const QString& temporary, QString*) {
        const QString local = archive->root() + temporary;
        const QFileInfo placed(local);
        qint64 size = -1;
        if (onServerItself && placed.isFile() && !placed.isSymLink() &&
            !quiet.verify(local, base + QStringLiteral(".nbk"), &checkError)) {
            checkStep = ArchiveTools::kVerifyStep;
            return false;
        }
        if (!archive->exists(temporary, &size) || size != QFileInfo(zip).size()) {
            checkStep = ArchiveTools::kCopyStep;
            checkError =
                stepFailure(checkStep, QStringLiteral("l'archive du serveur diffère de celle "
                                                      "envoyée."));
            return false;
        }
        return true;
    };
    const TransferProgress sent = [this](qint64 done, qint64 total) {
        report(ArchiveTools::kCopyStep, transferText(done, total));
    };
    if (!claim->publish(zip, upload, &why, sent)) {
        if (checkStep.isEmpty())
            return fail(ArchiveTools::kCopyStep, stepFailure(ArchiveTools::kCopyStep, why), true);
        return fail(checkStep, checkError, true);
    }
    o.result = Outcome::Result::Done;
    o.zipName = backup::zipName(base);
    o.proof = proof::summary(restored) + QStringLiteral(" à ") + matched;
    entry.result = BackupRecord::kOk;
    entry.proof = o.proof;
    entry.finished = clock();
    writeJournal();

    const QString folder = m_settings.backupCopyFolder.trimmed();
    if (!folder.isEmpty()) {
        report(kCopyOffStep);
        o.copyTried = true;
        o.copied = copyOff(zip, o.zipName, *archive, &o.copyPath, &why);
        if (!o.copied)
            o.copyMessage = stepFailure(kCopyOffStep, why);
        entry.copy = o.copied ? BackupRecord::kOk : BackupRecord::kFailed;
        entry.copyDate = clock();
        entry.copyMessage = o.copyMessage;
        writeJournal();
    }
    return o;
}

bool BackupJob::copyOff(const QString& zip, const QString& name, ServerShare& archive,
                        QString* path, QString* error) const
{
    const QString folder = QDir::cleanPath(m_settings.backupCopyFolder.trimmed());
    struct stat target {};
    if (::stat(QFile::encodeName(folder).constData(), &target) != 0 || !S_ISDIR(target.st_mode))
        return failWith(
            error,
            QStringLiteral("le dossier « %1 » est absent (disque non monté ?).").arg(folder));
    // An unmounted disk leaves its empty mount folder on the server's own disk: a copy there
    // would be no copy off the server.
    struct stat here {};
    if (!archive.root().startsWith(u"smb://") &&
        ::stat(QFile::encodeName(archive.root()).constData(), &here) == 0 &&
        here.st_dev == target.st_dev)
        return failWith(error, QStringLiteral("le dossier « %1 » est sur le disque des archives du "
                                              "serveur (disque non monté ?).")
                                   .arg(folder));
    *path = folder + u'/' + name;
    qint64 size = 0;
    const sharedfiles::Handle in =
        sharedfiles::openRegular(zip, sharedfiles::kArchiveLimit, &size, error);
    if (!in.isValid())
        return false;
    QByteArray sent;
    if (!hashOf(in.get(), &sent, error, zip))
        return false;
    if (::lseek(in.get(), 0, SEEK_SET) != 0)
        return failWith(error, errnoText(errno));

    // Written under a temporary name, synced, then renamed: a half-written copy never
    // carries a backup's name. No mode is forced: a FAT disk refuses one.
    QString leaf;
    const sharedfiles::Handle dirFd = sharedfiles::openParentOf(*path, &leaf, error);
    if (!dirFd.isValid())
        return false;
    const QByteArray temporary =
        QFile::encodeName(QStringLiteral(".%1.%2.part")
                              .arg(name)
                              .arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0')));
    const QByteArray final = QFile::encodeName(leaf);
    {
        const sharedfiles::Handle out(::openat(dirFd.get(), temporary.constData(),
                                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                               0640));
        if (!out.isValid())
            return failWith(error,
                            QStringLiteral("écriture de « %1 » : %2").arg(*path, errnoText(errno)));
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (;;) {
            const ssize_t n = ::read(in.get(), block.data(), size_t(block.size()));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 || (n > 0 && !writeAll(out.get(), block.constData(), n)) ||
                (n == 0 && ::fsync(out.get()) != 0)) {
                const int code = errno;
                ::unlinkat(dirFd.get(), temporary.constData(), 0);
                return failWith(error, QStringLiteral("écriture de « %1 » : %2")
                                           .arg(*path, errnoText(code ? code : ENOSPC)));
            }
            if (n == 0)
                break;
        }
    }
    if (::renameat(dirFd.get(), temporary.constData(), dirFd.get(), final.constData()) != 0) {
        const int code = errno;
        ::unlinkat(dirFd.get(), temporary.constData(), 0);
        return failWith(error,
                        QStringLiteral("écriture de « %1 » : %2").arg(*path, errnoText(code)));
    }
    // Read back from the disk itself, not from what the system still holds in memory.
    qint64 copiedSize = 0;
    const sharedfiles::Handle back = sharedfiles::openRegularIn(
        dirFd.get(), leaf, *path, sharedfiles::kArchiveLimit, &copiedSize, error);
    if (!back.isValid())
        return false;
    ::posix_fadvise(back.get(), 0, 0, POSIX_FADV_DONTNEED);
    QByteArray received;
    if (!hashOf(back.get(), &received, error, *path))
        return false;
    if (copiedSize != size || received != sent)
        return failWith(error, QStringLiteral("la copie « %1 » relue diffère de l'archive (%2 "
                                              "octets copiés sur %3).")
                                   .arg(*path)
                                   .arg(copiedSize)
                                   .arg(size));
    return true;
}

bool BackupJob::prune(Pruned* pruned, QString* error)
{
    *pruned = Pruned();
    QString why;
    data::Connection work;
    work.setSettings(m_target.database);
    if (!work.open().ok(&why))
        return failWith(error, stepFailure(kConnectStep, why));
    (void)BackupRecord::install(work);
    BackupLock lock;
    if (lock.take(m_target.database, &why) == BackupLock::Result::Busy)
        return failWith(error, why);
    // The lock is ours: no proof runs, so a trial copy still there belongs to a backup that
    // died. The server drops it (it refuses one still in use).
    const QString dbFolder = databaseFolder();
    if (ServerShare::isServerItself(m_target.serverAddress) && QFileInfo(dbFolder).isDir()) {
        const QStringList trials =
            QDir(dbFolder).entryList({trialPrefix() + QStringLiteral("*.fdb")},
                                     QDir::Files | QDir::Hidden | QDir::NoSymLinks);
        for (const QString& name : trials) {
            data::Connection::Settings trial = m_target.database;
            trial.database = dbFolder + name;
            if (data::FbClient::dropDatabase(trial))
                pruned->trialsDropped << name;
        }
    }
    QList<BackupRecord::Entry> rows;
    if (!BackupRecord(work).entries(&rows, &why))
        return failWith(error, why);
    // The journal knows who made each backup and whether its proof passed; a clerk's backup
    // named like an automatic one stays a clerk's.
    QHash<QString, const BackupRecord::Entry*> byName;
    for (const BackupRecord::Entry& e : std::as_const(rows)) {
        if (!byName.contains(e.name))
            byName.insert(e.name, &e);
    }
    const auto withJournal = [&byName](backup::Archive a) {
        if (const BackupRecord::Entry* e = byName.value(a.name)) {
            a.kind = e->kind;
            a.proven = e->result == BackupRecord::kOk;
        }
        return a;
    };
    const QDateTime now = clock();
    BackupRecord journal(work);

    const std::unique_ptr<ServerShare> archive = share();
    QList<ShareEntry> entries;
    if (!archive->list(kFolder, &entries, &why))
        return failWith(error, why);
    QList<backup::Archive> archives;
    for (const ShareEntry& e : std::as_const(entries)) {
        if (e.isFolder)
            continue;
        if (const std::optional<backup::Archive> a = backup::archiveOf(e.name))
            archives << withJournal(*a);
    }
    for (const QString& name : backup::toRemove(archives, keep(), now)) {
        if (!archive->remove(kFolder + u'/' + name, &why))
            return failWith(error, why);
        (void)journal.markRemoved(name, now);
        pruned->removed << name;
    }

    const QString folder = m_settings.backupCopyFolder.trimmed();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return true;
    const QDir copies(folder);
    QList<backup::Archive> copied;
    for (const QString& name : copies.entryList(QDir::Files | QDir::NoSymLinks | QDir::Hidden)) {
        if (const std::optional<backup::Archive> a = backup::archiveOf(name))
            copied << withJournal(*a);
    }
    for (const QString& name : backup::toRemove(copied, keep(), now)) {
        if (!QFile::remove(copies.filePath(name)))
            return failWith(
                error, QStringLiteral("« %1 » ne peut être supprimé.").arg(copies.filePath(name)));
        pruned->copiesRemoved << name;
    }
    return true;
}

} // namespace orva
