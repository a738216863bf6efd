/*
 * Wraps another share and forwards each call to it, slowing only downloads and uploads. Both hand
 * the inner share a progress callback that sleeps first and then calls the caller's own, so the
 * delay falls on the thread that reports the progress.
 */
#pragma once

#include "ServerShare.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace orva::test {

/// The server's share over a slow network: each block moved waits `delay(bytes)` µs, on
/// whatever thread moves it; movedOn says which.
class SlowShare : public ServerShare {
public:
    SlowShare(std::unique_ptr<ServerShare> inner, std::function<quint64(qint64 bytes)> delay)
        : m_inner(std::move(inner)), m_delay(std::move(delay))
    {
    }
    // Null until a first block is reported, then the thread of the latest one; atomic because a
    // test may read it from another thread while a transfer runs.
    std::atomic<QThread*> movedOn{nullptr};

    QString root() const override { return m_inner->root(); }
    bool list(const QString& f, QList<ShareEntry>* e, QString* error) override
    {
        return m_inner->list(f, e, error);
    }
    bool makeFolder(const QString& f, QString* error) override
    {
        return m_inner->makeFolder(f, error);
    }
    bool download(const QString& path, const QString& local, QString* error,
                  const sharedfiles::Progress& progress = {}) override
    {
        return m_inner->download(path, local, error, slowed(progress));
    }
    bool upload(const QString& local, const QString& path, QString* error,
                const UploadOptions& options = {}) override
    {
        // The options arrive const, so a copy carries the replaced callback and keeps the other
        // settings.
        UploadOptions o = options;
        o.progress = slowed(options.progress);
        return m_inner->upload(local, path, error, o);
    }
    ClaimResult claim(const QString& path, QString* error) override
    {
        return m_inner->claim(path, error);
    }
    bool remove(const QString& path, QString* error) override
    {
        return m_inner->remove(path, error);
    }
    bool exists(const QString& path, qint64* size = nullptr) override
    {
        return m_inner->exists(path, size);
    }
    std::unique_ptr<ShareFile> openForReading(const QString& path, QString* error) override
    {
        // The inner share's own file is handed back, so reads through it neither wait nor set
        // movedOn.
        return m_inner->openForReading(path, error);
    }

private:
    sharedfiles::Progress slowed(const sharedfiles::Progress& progress)
    {
        // The callback holds `this`, so this object must outlive any transfer using it. A delay of
        // n / 10 makes a block of 65536 bytes wait 6553 µs.
        return [this, progress](qint64 n) {
            movedOn = QThread::currentThread();
            QThread::usleep(m_delay(n));
            if (progress)
                progress(n);
        };
    }
    std::unique_ptr<ServerShare> m_inner;
    std::function<quint64(qint64)> m_delay;
};

} // namespace orva::test
