#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace orva {

/// Tells when the first long job starts and the last one ends (LongJob::notifier()).
class LongJobNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void busyChanged(bool busy);
};

/// A long job of the program (a backup, the opening or closing of an archive, an update),
/// held for as long as the object lives. Such jobs keep the event loop turning so the
/// windows stay live; the commands that would end the program or start another job ask
/// here first and wait or are refused. Jobs started inside a job count with it.
class LongJob {
public:
    /// `what` names the job in the refusal ("Sauvegarde", "Mise à jour", ...).
    explicit LongJob(const QString& what);
    ~LongJob();
    LongJob(const LongJob&) = delete;
    LongJob& operator=(const LongJob&) = delete;

    /// Whether a job runs.
    static bool running();
    /// The name of the outermost job that runs, empty when none.
    static QString current();
    /// The sentence that refuses a command while the current job runs.
    static QString refusal();
    /// When a job runs, tells the user why the command is refused (through Dialogs) and
    /// answers true: the caller stops. False when no job runs.
    static bool refuse(QWidget* parent);
    /// Runs `action` once no job runs (at once when none does), unless `context` has gone.
    static void whenIdle(QObject* context, std::function<void()> action);
    /// Sends busyChanged when the first job starts and when the last one ends.
    static LongJobNotifier* notifier();
};

} // namespace orva
