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

#include <optional>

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

// One backup from the lock to the journal's last line. A failed step records itself in
// the outcome and the journal and makes every later step be skipped.
class BackupJob::Run {
public:
    Run(BackupJob& job, data::Connection& work, const QString& prefix, backup::Kind kind)
        : m_job(job), m_work(work), m_prefix(prefix), m_kind(kind), m_journal(work)
    {
    }

    Outcome go()
    {
        if (claimName() && prepareTools() && takeProven() && publish()) {
            recordDone();
            copyOffTheServer();
        }
        return m_o;
    }

private:
    bool claimName();
    bool prepareTools();
    bool takeProven();
    bool backupBetween(proof::Figures* before, proof::Figures* after);
    bool restoreProof();
    bool publish();
    void recordDone();
    void copyOffTheServer();
    bool fail(const QString& step, const QString& message, bool keepZip);

    void writeJournal()
    {
        if (m_journaled)
            (void)m_journal.finish(m_entry);
    }
    QString onServer(const QString& path) const
    {
        const QString server = m_job.m_target.database.server;
        return server.isEmpty() ? path : server + u':' + path;
    }
    QString nbkLeaf() const { return m_base + QStringLiteral(".nbk"); }

    bool startJournal()
    {
        m_entry.started = m_job.clock();
        m_entry.kind = m_kind;
        m_entry.host = m_job.host;
        m_entry.user = m_job.user;
        m_base = archiveBaseName(m_prefix, m_entry.started);
        m_entry.name = backup::zipName(m_base);
        return m_journal.begin(&m_entry);
    }

    BackupJob& m_job;
    data::Connection& m_work;
    const QString m_prefix;
    const backup::Kind m_kind;
    Outcome m_o;
    BackupRecord m_journal;
    BackupRecord::Entry m_entry;
    QString m_base;
    // Members from here on are made once the journal has its row.
    const bool m_journaled = startJournal();
    QString m_nbk;
    QString m_zip;
    QString m_why;
    QString m_matched;
    proof::Figures m_restored;
    QTemporaryDir m_dir;
    const std::unique_ptr<ServerShare> m_archive = m_job.share();
    std::unique_ptr<ArchiveNameClaim> m_claim;
    std::optional<ArchiveTools> m_tools;
};

// A failed backup keeps its zip, when there is one, under a name that says so; it is never
// taken for a good one.
bool BackupJob::Run::fail(const QString& step, const QString& message, bool keepZip)
{
    m_o.result = Outcome::Result::Failed;
    m_o.step = step;
    m_o.message = message;
    m_entry.name = backup::zipName(m_base, true);
    UploadOptions keep;
    keep.publish = sharedfiles::Publish::KeepExisting;
    if (keepZip && !m_zip.isEmpty() && QFileInfo(m_zip).isFile() &&
        uploadInBackground(*m_archive, m_zip, kFolder + u'/' + m_entry.name, nullptr, keep))
        m_o.zipName = m_entry.name;
    m_entry.result = BackupRecord::kFailed;
    m_entry.step = step;
    m_entry.message = message;
    m_entry.finished = m_job.clock();
    writeJournal();
    return false;
}

bool BackupJob::Run::claimName()
{
    if (!m_dir.isValid())
        return fail(ArchiveTools::kBackupStep,
                    stepFailure(ArchiveTools::kBackupStep, m_dir.errorString()), false);
    if (!m_archive->makeFolder(kFolder, &m_why))
        return fail(ArchiveTools::kCopyStep, stepFailure(ArchiveTools::kCopyStep, m_why), false);
    // The name is held on the share from now on: another workstation backing up under the
    // same prefix in this minute takes the next one, and the zip inside is named alike.
    m_claim = ArchiveNameClaim::make(*m_archive, kFolder, m_prefix, m_entry.started, &m_why);
    if (!m_claim)
        return fail(ArchiveTools::kCopyStep, stepFailure(ArchiveTools::kCopyStep, m_why), false);
    m_base = m_claim->baseName();
    m_entry.name = backup::zipName(m_base);
    m_nbk = m_dir.filePath(nbkLeaf());
    m_zip = m_dir.filePath(m_base + QStringLiteral(".zip"));
    return true;
}

bool BackupJob::Run::prepareTools()
{
    const QString gbak = FindFirebirdTool(QStringLiteral("gbak"), m_job.gbakMissing);
    if (gbak.isEmpty())
        return fail(ArchiveTools::kBackupStep,
                    stepFailure(ArchiveTools::kBackupStep, QStringLiteral("gbak est introuvable.")),
                    false);
    m_tools.emplace(ToolRunner::instance(), gbak, findSevenZip());
    m_tools->adminUser = m_job.m_target.database.user;
    m_tools->adminPassword = m_job.m_target.database.password;
    m_tools->archivePassword = m_job.m_settings.archivePassword;
    m_tools->progress = m_job.progress;
    return true;
}

// gbak reads the database in a snapshot of its own. The figures are those of a snapshot
// begun just before gbak's and of one begun just after it ended; unless something was
// written in between, the copy must equal one of them.
bool BackupJob::Run::backupBetween(proof::Figures* before, proof::Figures* after)
{
    QString failedStep;
    {
        // The journal is written on this connection too: a failure is told once the
        // snapshot is over, or its row would be rolled back with it.
        data::Transaction snapshot(m_work);
        if (!snapshot.begin().ok(&m_why)) {
            failedStep = ArchiveTools::kBackupStep;
            m_why = stepFailure(failedStep, m_why);
        } else if (!m_tools->backup(onServer(m_job.m_target.database.database), m_nbk, &m_why)) {
            failedStep = ArchiveTools::kBackupStep;
        } else if (!proof::readFigures(m_work, leftOut(), before, &m_why)) {
            failedStep = kCompareStep;
            m_why = stepFailure(failedStep, m_why);
        }
    }
    if (failedStep.isEmpty()) {
        data::Transaction snapshot(m_work);
        if (!snapshot.begin().ok(&m_why) || !proof::readFigures(m_work, leftOut(), after, &m_why)) {
            failedStep = kCompareStep;
            m_why = stepFailure(failedStep, m_why);
        }
    }
    return failedStep.isEmpty() || fail(failedStep, m_why, false);
}

// The proof: the backup restored on the server into a database of its own, which goes
// whatever happens.
bool BackupJob::Run::restoreProof()
{
    data::Connection::Settings copy = m_job.m_target.database;
    copy.database = m_job.proofDatabase();
    bool dropped = false;
    const auto drop = qScopeGuard([&] {
        if (!dropped)
            (void)data::FbClient::dropDatabase(copy);
    });
    if (!m_tools->restore(m_nbk, onServer(copy.database), &m_why, kProofStep))
        return fail(kProofStep, m_why, true);
    m_job.report(kProofStep, QStringLiteral("Comptes de la copie restaurée"));
    {
        data::Connection c;
        c.setSettings(copy);
        if (!c.open().ok(&m_why) || !proof::readFigures(c, leftOut(), &m_restored, &m_why))
            return fail(kProofStep, stepFailure(kProofStep, m_why), true);
    }
    dropped = data::FbClient::dropDatabase(copy, &m_why);
    if (!dropped)
        qWarning("The proof's copy %s was not dropped: %s", qPrintable(copy.database),
                 qPrintable(m_why));
    return true;
}

bool BackupJob::Run::takeProven()
{
    for (int attempt = 1;; ++attempt) {
        QFile::remove(m_nbk);
        QFile::remove(m_zip);
        proof::Figures before, after;
        if (!backupBetween(&before, &after))
            return false;
        if (!m_tools->compress(m_nbk, m_zip, &m_why))
            return fail(ArchiveTools::kCompressStep, m_why, false);
        if (!m_tools->verify(m_zip, nbkLeaf(), &m_why))
            return fail(ArchiveTools::kVerifyStep, m_why, true);
        if (!restoreProof())
            return false;

        m_job.report(kCompareStep);
        const QString differs = proof::difference(before, m_restored);
        if (differs.isEmpty()) {
            m_matched = QStringLiteral("la base lue juste avant la sauvegarde");
            break;
        }
        if (proof::difference(after, m_restored).isEmpty()) {
            m_matched = QStringLiteral("la base lue juste après la sauvegarde");
            break;
        }
        if (before != after && attempt < m_job.attempts)
            continue;
        QString text = QStringLiteral("la copie restaurée diffère de la base :\n") + differs;
        if (before != after)
            text +=
                QStringLiteral("\n(la base a changé pendant chacun des %1 essais)").arg(attempt);
        return fail(kCompareStep, stepFailure(kCompareStep, text), true);
    }
    QFile::remove(m_nbk);
    return true;
}

// Checked under its temporary name before it takes the archive's: on the server itself
// tested again in place, elsewhere by its size on the share.
bool BackupJob::Run::publish()
{
    m_job.report(ArchiveTools::kCopyStep);
    QString checkStep;
    QString checkError;
    const bool onServerItself = !m_archive->root().startsWith(u"smb://");
    ArchiveTools quiet = *m_tools;
    quiet.progress = {};
    UploadOptions upload;
    upload.check = [&](const QString& temporary, QString*) {
        const QString local = m_archive->root() + temporary;
        const QFileInfo placed(local);
        qint64 size = -1;
        if (onServerItself && placed.isFile() && !placed.isSymLink() &&
            !quiet.verify(local, nbkLeaf(), &checkError)) {
            checkStep = ArchiveTools::kVerifyStep;
            return false;
        }
        if (!m_archive->exists(temporary, &size) || size != QFileInfo(m_zip).size()) {
            checkStep = ArchiveTools::kCopyStep;
            checkError =
                stepFailure(checkStep, QStringLiteral("l'archive du serveur diffère de celle "
                                                      "envoyée."));
            return false;
        }
        return true;
    };
    const TransferProgress sent = [this](qint64 done, qint64 total) {
        m_job.report(ArchiveTools::kCopyStep, transferText(done, total));
    };
    if (m_claim->publish(m_zip, upload, &m_why, sent))
        return true;
    if (checkStep.isEmpty())
        return fail(ArchiveTools::kCopyStep, stepFailure(ArchiveTools::kCopyStep, m_why), true);
    return fail(checkStep, checkError, true);
}

void BackupJob::Run::recordDone()
{
    m_o.result = Outcome::Result::Done;
    m_o.zipName = backup::zipName(m_base);
    m_o.proof = proof::summary(m_restored) + QStringLiteral(" à ") + m_matched;
    m_entry.result = BackupRecord::kOk;
    m_entry.proof = m_o.proof;
    m_entry.finished = m_job.clock();
    writeJournal();
}

void BackupJob::Run::copyOffTheServer()
{
    if (m_job.m_settings.backupCopyFolder.trimmed().isEmpty())
        return;
    m_job.report(kCopyOffStep);
    m_o.copyTried = true;
    m_o.copied = m_job.copyOff(m_zip, m_o.zipName, *m_archive, &m_o.copyPath, &m_why);
    if (!m_o.copied)
        m_o.copyMessage = stepFailure(kCopyOffStep, m_why);
    m_entry.copy = m_o.copied ? BackupRecord::kOk : BackupRecord::kFailed;
    m_entry.copyDate = m_job.clock();
    m_entry.copyMessage = m_o.copyMessage;
    writeJournal();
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
    return Run(*this, work, prefix, kind).go();
}

namespace {

// An unmounted disk leaves its empty mount folder on the server's own disk: a copy there
// would be no copy off the server.
bool isCopyFolder(const QString& folder, const QString& archiveRoot, QString* error)
{
    struct stat target {};
    if (::stat(QFile::encodeName(folder).constData(), &target) != 0 || !S_ISDIR(target.st_mode))
        return failWith(
            error,
            QStringLiteral("le dossier « %1 » est absent (disque non monté ?).").arg(folder));
    struct stat here {};
    if (!archiveRoot.startsWith(u"smb://") &&
        ::stat(QFile::encodeName(archiveRoot).constData(), &here) == 0 &&
        here.st_dev == target.st_dev)
        return failWith(error, QStringLiteral("le dossier « %1 » est sur le disque des archives du "
                                              "serveur (disque non monté ?).")
                                   .arg(folder));
    return true;
}

// Copies what `in` reads to the end into a new file `temporary` of `dirFd`, synced; the
// file goes again when anything fails.
bool writeNew(int in, int dirFd, const QByteArray& temporary, const QString& shown, QString* error)
{
    const sharedfiles::Handle out(::openat(
        dirFd, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0640));
    if (!out.isValid())
        return failWith(error,
                        QStringLiteral("écriture de « %1 » : %2").arg(shown, errnoText(errno)));
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(in, block.data(), size_t(block.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n > 0 && !writeAll(out.get(), block.constData(), n)) ||
            (n == 0 && ::fsync(out.get()) != 0)) {
            const int code = errno;
            ::unlinkat(dirFd, temporary.constData(), 0);
            return failWith(error, QStringLiteral("écriture de « %1 » : %2")
                                       .arg(shown, errnoText(code ? code : ENOSPC)));
        }
        if (n == 0)
            return true;
    }
}

} // namespace

bool BackupJob::copyOff(const QString& zip, const QString& name, ServerShare& archive,
                        QString* path, QString* error) const
{
    const QString folder = QDir::cleanPath(m_settings.backupCopyFolder.trimmed());
    if (!isCopyFolder(folder, archive.root(), error))
        return false;
    *path = folder + u'/' + name;
    qint64 size = 0;
    const auto opened = sharedfiles::openRegular(zip, sharedfiles::kArchiveLimit, &size);
    if (!opened.ok(error))
        return false;
    const sharedfiles::Handle& in = *opened;
    QByteArray sent;
    if (!hashOf(in.get(), &sent, error, zip))
        return false;
    if (::lseek(in.get(), 0, SEEK_SET) != 0)
        return failWith(error, errnoText(errno));

    // Written under a temporary name, synced, then renamed: a half-written copy never
    // carries a backup's name. No mode is forced: a FAT disk refuses one.
    QString leaf;
    const auto parentFolder = sharedfiles::openParentOf(*path, &leaf);
    if (!parentFolder.ok(error))
        return false;
    const sharedfiles::Handle& dirFd = *parentFolder;
    const QByteArray temporary =
        QFile::encodeName(QStringLiteral(".%1.%2.part")
                              .arg(name)
                              .arg(QRandomGenerator::global()->generate(), 8, 16, QChar(u'0')));
    const QByteArray final = QFile::encodeName(leaf);
    if (!writeNew(in.get(), dirFd.get(), temporary, *path, error))
        return false;
    if (::renameat(dirFd.get(), temporary.constData(), dirFd.get(), final.constData()) != 0) {
        const int code = errno;
        ::unlinkat(dirFd.get(), temporary.constData(), 0);
        return failWith(error,
                        QStringLiteral("écriture de « %1 » : %2").arg(*path, errnoText(code)));
    }
    // Read back from the disk itself, not from what the system still holds in memory.
    qint64 copiedSize = 0;
    const auto reread = sharedfiles::openRegularIn(dirFd.get(), leaf, *path,
                                                   sharedfiles::kArchiveLimit, &copiedSize);
    if (!reread.ok(error))
        return false;
    const sharedfiles::Handle& back = *reread;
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

// The lock is ours: no proof runs, so a trial copy still there belongs to a backup that died.
// The server drops it (it refuses one still in use).
void BackupJob::dropDeadTrials(QStringList* dropped) const
{
    const QString dbFolder = databaseFolder();
    if (!ServerShare::isServerItself(m_target.serverAddress) || !QFileInfo(dbFolder).isDir())
        return;
    const QStringList trials = QDir(dbFolder).entryList(
        {trialPrefix() + QStringLiteral("*.fdb")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : trials) {
        data::Connection::Settings trial = m_target.database;
        trial.database = dbFolder + name;
        if (data::FbClient::dropDatabase(trial))
            *dropped << name;
    }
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
    dropDeadTrials(&pruned->trialsDropped);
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
