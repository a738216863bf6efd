/*
 * Keeps one program-wide list of the names of running long jobs, grown by the LongJob constructor
 * and shrunk by its destructor. Going from empty to one name sends busyChanged(true); going back
 * to empty sends busyChanged(false) and schedules what whenIdle() has parked meanwhile.
 */
#include "LongJob.h"

#include "Dialogs.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>

namespace orva {

namespace {

QStringList& jobs()
{
    static QStringList names;
    return names;
}

struct Waiting {
    QPointer<QObject> context;
    std::function<void()> action;
};

QList<Waiting>& waiting()
{
    static QList<Waiting> list;
    return list;
}

} // namespace

LongJobNotifier* LongJob::notifier()
{
    static LongJobNotifier n;
    return &n;
}

LongJob::LongJob(const QString& what)
{
    jobs().append(what);
    if (jobs().size() == 1)
        emit notifier()->busyChanged(true);
}

LongJob::~LongJob()
{
    // Drops the newest name without checking whose it is, so jobs have to end in the reverse order
    // of their start, as nested scopes do.
    jobs().removeLast();
    if (!jobs().isEmpty())
        return;
    emit notifier()->busyChanged(false);
    // Later, from the event loop: the job's caller is still unwinding here.
    const QList<Waiting> due = std::exchange(waiting(), {});
    for (const Waiting& w : due) {
        // A context destroyed while waiting has become null here; one destroyed before the timer
        // fires makes Qt drop the call.
        if (w.context)
            QTimer::singleShot(0, w.context.data(), w.action);
    }
}

bool LongJob::running()
{
    return !jobs().isEmpty();
}

QString LongJob::current()
{
    return jobs().isEmpty() ? QString() : jobs().first();
}

QString LongJob::refusal()
{
    return QStringLiteral("%1 en cours : attendez qu'elle soit terminée.").arg(current());
}

bool LongJob::refuse(QWidget* parent)
{
    if (!running())
        return false;
    Dialogs::instance().message(parent, refusal());
    return true;
}

void LongJob::whenIdle(QObject* context, std::function<void()> action)
{
    if (!running()) {
        action();
        return;
    }
    waiting().append({context, std::move(action)});
}

} // namespace orva
