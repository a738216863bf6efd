#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace orva::test {

/// What a clerk of the firm may plant in a shared folder under a name the program reads.
enum class Hostile { LinkToFile, LinkToFolder, Fifo, Device, Oversized, Regular };

/// The mode bits of a file, its link itself when it is one.
inline int modeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode);
}

/// A place outside the shared folders holding a private file, the target of the planted
/// links: after a hostile entry was met, it must read and hold exactly what it held before.
class Outside {
public:
    Outside()
    {
        QFile f(secretFile());
        if (f.open(QIODevice::WriteOnly))
            f.write(secret());
        f.close();
        ::chmod(QFile::encodeName(secretFile()).constData(), 0600);
    }

    static QByteArray secret() { return QByteArrayLiteral("root-only secret\n"); }
    QString folder() const { return m_dir.path(); }
    QString secretFile() const { return m_dir.filePath(QStringLiteral("secret")); }

    /// The outside folder unchanged: the one private file, same bytes, same mode.
    bool untouched() const
    {
        QFile f(secretFile());
        return QDir(folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                        QDir::System) == QStringList{QStringLiteral("secret")} &&
               f.open(QIODevice::ReadOnly) && f.readAll() == secret() &&
               modeOf(secretFile()) == int(S_IFREG | 0600);
    }

private:
    QTemporaryDir m_dir;
};

/// The rows of a hostile-entry table: column "kind" (int of Hostile) and "refusal", the
/// words the refusal must hold (empty for the regular file, which is accepted).
inline void addHostileRows()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("link to a file outside")
        << int(Hostile::LinkToFile) << QStringLiteral("un lien");
    QTest::newRow("link to a folder outside")
        << int(Hostile::LinkToFolder) << QStringLiteral("un lien");
    QTest::newRow("FIFO") << int(Hostile::Fifo) << QStringLiteral("un tube nommé");
    QTest::newRow("character device") << int(Hostile::Device) << QStringLiteral("un périphérique");
    QTest::newRow("oversized sparse file")
        << int(Hostile::Oversized) << QStringLiteral("plus que la limite");
    QTest::newRow("regular file") << int(Hostile::Regular) << QString();
}

/// The content of the regular file planted.
inline QByteArray plainContent()
{
    return QByteArrayLiteral("plain content of a regular file\n");
}

/// Plants `kind` at `path` (its folder must exist). An oversized file is sparse and one byte
/// over `limit`. False with `why` when this machine cannot make it (a device without the
/// right to); the caller then skips.
inline bool plant(Hostile kind, const QString& path, const Outside& outside, qint64 limit,
                  QString* why)
{
    const QByteArray p = QFile::encodeName(path);
    switch (kind) {
    case Hostile::LinkToFile:
        return ::symlink(QFile::encodeName(outside.secretFile()).constData(), p.constData()) == 0;
    case Hostile::LinkToFolder:
        return ::symlink(QFile::encodeName(outside.folder()).constData(), p.constData()) == 0;
    case Hostile::Fifo:
        return ::mkfifo(p.constData(), 0666) == 0;
    case Hostile::Device:
        // A /dev/null twin: reading it never ends a copy with an error, only with nothing.
        if (::mknod(p.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
            *why = QStringLiteral("a character device cannot be made here");
            return false;
        }
        return true;
    case Hostile::Oversized: {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.resize(limit + 1);
    }
    case Hostile::Regular: {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(plainContent()) == plainContent().size();
    }
    }
    return false;
}

/// Ends the test program when a call meant to refuse at once blocks instead (a FIFO opened
/// for reading waits for a writer for good).
class Watchdog {
public:
    explicit Watchdog(const char* what, std::chrono::seconds limit = std::chrono::seconds(20))
        : m_thread([this, what, limit] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
                  std::fprintf(stderr, "FAIL! %s still blocked after %lld s\n", what,
                               static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::_Exit(3);
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

} // namespace orva::test
