#pragma once

#include <QString>
#include <memory>

class QLockFile;

namespace orva {

/// One running instance per user: a lock file named after the executable in the user's
/// runtime folder ($XDG_RUNTIME_DIR when it is the user's own 0700 folder), else in a
/// private folder of the user's cache ($XDG_CACHE_HOME or ~/.cache, "orva-invoice"), else
/// in /tmp/orva-invoice-<uid>. A private folder is made 0700 and checked before use: a
/// folder that is a link, is someone else's or is open to others is refused, never used.
/// The lock goes with the process, so a crashed instance never blocks the next start.
class SingleInstance {
public:
    explicit SingleInstance(const QString& name);
    ~SingleInstance();

    /// Takes the lock; false when another live process of this user holds it, or when no
    /// folder can be trusted with it (problem() then says why).
    bool tryLock();
    /// Releases the lock early (the update's restart does so before starting the new copy).
    void release();
    bool isLocked() const;
    /// Path of the lock file; the refused folder when no folder can be trusted.
    QString path() const { return m_path; }
    /// Why no folder can be trusted with the lock (a French sentence naming it); empty
    /// when the lock file has its place.
    QString problem() const { return m_problem; }

    /// The lock file path used for an instance name; empty, with `problem` saying why, when
    /// no folder can be trusted with it.
    static QString lockPath(const QString& name, QString* problem = nullptr);

private:
    QString m_path;
    QString m_problem;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace orva
