#include "ShareTransfer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

namespace orva {

QString transferText(qint64 done, qint64 total)
{
    const QLocale french(QLocale::French);
    const qint64 scale = qMax(done, total);
    const auto [unit, size] = scale >= 1000000000 ? std::pair{QStringLiteral("Go"), 1e9}
                              : scale >= 1000000  ? std::pair{QStringLiteral("Mo"), 1e6}
                                                  : std::pair{QStringLiteral("ko"), 1e3};
    const auto shown = [&](qint64 bytes) {
        return french.toString(double(bytes) / size, 'f', 1) + u' ' + unit;
    };
    if (total < 0)
        return shown(done);
    return shown(done) + QStringLiteral(" / ") + shown(total);
}

namespace {

bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Bytes counted on the worker, told on the main thread: at most every 100 ms, and once at
// the end by the caller.
class Meter {
public:
    Meter(TransferProgress progress, QObject* context)
        : m_progress(std::move(progress)), m_context(context)
    {
        m_clock.start();
    }

    void setTotal(qint64 total) { m_total = total; }
    void add(qint64 bytes)
    {
        const qint64 done = m_done += bytes;
        if (!m_progress)
            return;
        {
            const std::lock_guard lock(m_mutex);
            if (m_clock.elapsed() < 100)
                return;
            m_clock.restart();
        }
        const qint64 total = m_total;
        // The caller is waiting in its own event loop for the worker: the meter and the
        // callback outlive this queued call, which runs before that loop ends.
        QMetaObject::invokeMethod(
            m_context, [this, done, total] { m_progress(done, total); }, Qt::QueuedConnection);
    }
    void finish()
    {
        if (m_progress)
            m_progress(m_done, m_total);
    }

private:
    TransferProgress m_progress;
    QObject* m_context;
    std::atomic<qint64> m_done{0};
    std::atomic<qint64> m_total{-1};
    std::mutex m_mutex;
    QElapsedTimer m_clock;
};

// Runs `work` on a thread of its own and waits in an event loop of the calling thread. The
// queued calls `work` posts to `context` run before this returns.
bool runAside(QObject* context, const std::function<bool()>& work)
{
    bool result = false;
    QEventLoop loop;
    std::unique_ptr<QThread> thread(QThread::create([&result, &work] { result = work(); }));
    // Queued to the loop's thread after everything the worker posted before it ended.
    QObject::connect(
        thread.get(), &QThread::finished, context, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    thread->start();
    loop.exec();
    thread->wait();
    return result;
}

} // namespace

bool uploadInBackground(ServerShare& share, const QString& localFile, const QString& path,
                        QString* error, UploadOptions options, const TransferProgress& progress)
{
    if (!onMainThread()) {
        qint64 done = 0;
        const qint64 total = QFileInfo(localFile).size();
        if (progress) {
            const sharedfiles::Progress inner = options.progress;
            options.progress = [&](qint64 n) {
                if (inner)
                    inner(n);
                progress(done += n, total);
            };
        }
        return share.upload(localFile, path, error, options);
    }
    QObject context;
    Meter meter(progress, &context);
    meter.setTotal(QFileInfo(localFile).size());
    const sharedfiles::Progress inner = options.progress;
    options.progress = [&meter, inner](qint64 n) {
        if (inner)
            inner(n);
        meter.add(n);
    };
    if (const auto check = options.check) {
        // Back on this thread: the check runs the archiver, whose steps the splash shows.
        options.check = [&context, check](const QString& temporary, QString* why) {
            bool accepted = false;
            QMetaObject::invokeMethod(
                &context, [&] { accepted = check(temporary, why); }, Qt::BlockingQueuedConnection);
            return accepted;
        };
    }
    QString why;
    const bool ok =
        runAside(&context, [&] { return share.upload(localFile, path, &why, options); });
    meter.finish();
    if (!ok && error)
        *error = why;
    return ok;
}

bool downloadInBackground(ServerShare& share, const QString& path, const QString& localFile,
                          QString* error, const TransferProgress& progress)
{
    if (!onMainThread()) {
        qint64 total = -1, done = 0;
        share.exists(path, &total);
        return share.download(path, localFile, error, [&](qint64 n) {
            if (progress)
                progress(done += n, total);
        });
    }
    QObject context;
    Meter meter(progress, &context);
    QString why;
    const bool ok = runAside(&context, [&] {
        qint64 total = -1;
        if (share.exists(path, &total))
            meter.setTotal(total);
        return share.download(path, localFile, &why, [&meter](qint64 n) { meter.add(n); });
    });
    meter.finish();
    if (!ok && error)
        *error = why;
    return ok;
}

} // namespace orva
