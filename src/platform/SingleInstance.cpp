#include "SingleInstance.h"

#include <QDir>
#include <QLockFile>

#include <unistd.h>

namespace orva {

QString SingleInstance::lockPath(const QString& name)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return QDir(runtime).filePath(name + QStringLiteral(".lock"));
    return QDir(QDir::tempPath())
        .filePath(QStringLiteral("%1-%2.lock").arg(name).arg(uint(getuid())));
}

SingleInstance::SingleInstance(const QString& name)
    : m_path(lockPath(name)), m_lock(std::make_unique<QLockFile>(m_path))
{
    // Only a live holder counts: age alone never makes a lock stale.
    m_lock->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::tryLock()
{
    return m_lock->isLocked() || m_lock->tryLock(0);
}

void SingleInstance::release()
{
    m_lock->unlock();
}

bool SingleInstance::isLocked() const
{
    return m_lock->isLocked();
}

} // namespace orva
