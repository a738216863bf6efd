#include "SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace orva {

namespace {

const QString kPrivateFolder = QStringLiteral("orva-invoice");

// A folder only this user can enter or change: no link, ours, mode 0700.
bool isPrivate(const QString& folder, QString* problem)
{
    struct stat st {};
    const QByteArray path = QFile::encodeName(folder);
    if (::lstat(path.constData(), &st) != 0) {
        if (problem)
            *problem = QStringLiteral("Le dossier « %1 » du verrou de l'application ne peut être "
                                      "créé.")
                           .arg(folder);
        return false;
    }
    if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700)
        return true;
    if (problem)
        *problem = QStringLiteral("Le dossier « %1 » du verrou de l'application n'est pas un "
                                  "dossier privé de cet utilisateur (lien, autre propriétaire ou "
                                  "droits autres que 0700) : il n'est pas utilisé.")
                       .arg(folder);
    return false;
}

// `folder` made 0700 when missing (its parents as usual), then checked.
bool ensurePrivate(const QString& folder, QString* problem)
{
    QDir().mkpath(QFileInfo(folder).absolutePath());
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    return isPrivate(folder, problem);
}

} // namespace

namespace {

// The lock file's path; empty, with the refused folder and why, when none can be trusted.
QString placeOfLock(const QString& name, QString* problem, QString* refused)
{
    const QString file = name + QStringLiteral(".lock");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && isPrivate(runtime, nullptr))
        return QDir(runtime).filePath(file);
    // A name in /tmp can be taken first by anyone; the user's own cache cannot.
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!QDir::isAbsolutePath(cache)) {
        const QString home = qEnvironmentVariable("HOME");
        cache = QDir::isAbsolutePath(home) && QFileInfo(home).isDir()
                    ? QDir(home).filePath(QStringLiteral(".cache"))
                    : QString();
    }
    const QString folder =
        !cache.isEmpty()
            ? QDir(cache).filePath(kPrivateFolder)
            : QDir(QDir::tempPath())
                  .filePath(QStringLiteral("%1-%2").arg(kPrivateFolder).arg(::geteuid()));
    if (!ensurePrivate(folder, problem)) {
        if (refused)
            *refused = folder;
        return {};
    }
    return QDir(folder).filePath(file);
}

} // namespace

QString SingleInstance::lockPath(const QString& name, QString* problem)
{
    return placeOfLock(name, problem, nullptr);
}

SingleInstance::SingleInstance(const QString& name)
{
    QString refused;
    m_path = placeOfLock(name, &m_problem, &refused);
    if (m_path.isEmpty()) {
        // The refused folder stands for the lock, so a start-up that finds it there stops.
        m_path = refused;
        return;
    }
    m_lock = std::make_unique<QLockFile>(m_path);
    // Only a live holder counts: age alone never makes a lock stale.
    m_lock->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::tryLock()
{
    return m_lock && (m_lock->isLocked() || m_lock->tryLock(0));
}

void SingleInstance::release()
{
    if (m_lock)
        m_lock->unlock();
}

bool SingleInstance::isLocked() const
{
    return m_lock && m_lock->isLocked();
}

} // namespace orva
