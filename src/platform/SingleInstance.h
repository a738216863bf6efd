#pragma once

#include <QString>
#include <memory>

class QLockFile;

namespace orva {

/// One running instance per user: a lock file named after the executable in the user's
/// runtime folder ($XDG_RUNTIME_DIR, else a per-user name in the temporary folder). The
/// lock goes with the process, so a crashed instance never blocks the next start.
class SingleInstance {
public:
    explicit SingleInstance(const QString& name);
    ~SingleInstance();

    /// Takes the lock; false when another live process of this user holds it.
    bool tryLock();
    /// Releases the lock early (the update's restart does so before starting the new copy).
    void release();
    bool isLocked() const;
    /// Path of the lock file.
    QString path() const { return m_path; }

    /// The lock file path used for an instance name.
    static QString lockPath(const QString& name);

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace orva
