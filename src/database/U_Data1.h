#pragma once

#include "ChangeLog.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

namespace orva::data {
class Connection;
class DataSet;
class EventAlerter;
class LogPruner;
class ServerWatch;
} // namespace orva::data

namespace orva {

/// What the data module writes into the main window's status strip.
class StatusView {
public:
    virtual ~StatusView() = default;
    virtual void setServerText(const QString& text) = 0;
    virtual void setDatabaseText(const QString& text) = 0;
    virtual void setUserText(const QString& text) = 0;
};

/// The application-wide data module: the one connection C1, the shared result sets
/// (users, the current user's rights, the firm's identity) and their change listeners.
class TData1 : public QObject {
    Q_OBJECT
public:
    explicit TData1(QObject* parent = nullptr);
    ~TData1() override;

    /// Program folder, ending with a path separator: where ARCHIVE, Updates and PARTAGE are
    /// (installed, the firm's data folder rather than the executable's).
    QString DIR_ORVA_FB;
    /// Folder of the default database, ending with a separator; empty: DIR_ORVA_FB.
    QString databaseDir;
    /// The default database file: BASE_ORVA_FB_GLOBAL.FDB in databaseDir.
    QString defaultDatabase() const;
    /// Server address; "127.0.0.1" means this workstation is the server.
    QString SERVEUR_ORVA_FB;
    /// Database path on the server.
    QString BASE_ORVA_FB;
    /// File mask of the archive list.
    QString ext = QStringLiteral("*.zip");

    data::Connection* C1 = nullptr;
    data::DataSet* UTILISATEUR = nullptr;
    data::DataSet* UTILISATEUR_TACHE = nullptr;
    data::DataSet* IDENTITE = nullptr;
    data::EventAlerter* EV_UTILISATEUR = nullptr;
    data::EventAlerter* EV_UTILISATEUR_TACHE = nullptr;
    data::EventAlerter* EV_IDENTITE = nullptr;
    /// Hears that the working database is about to be replaced by an archive on the server.
    data::EventAlerter* EV_RESTAURATION_BASE = nullptr;

    /// The event the server's restore of the working database posts just before it shuts
    /// the database down for every workstation.
    static inline const QString kRestoreEvent = QStringLiteral("EV_RESTAURATION_BASE");
    /// What a workstation tells its user when it hears that event.
    static QString restoreAnnouncement();

    /// The main window's status strip (may be null, e.g. in tests).
    void setStatusView(StatusView* view) { m_status = view; }

    /// What the module asks the shell to show while it works; it shows nothing itself.
    struct Feedback {
        /// Puts up the loading splash with a text; an empty text takes it down.
        std::function<void(const QString& text)> busy;
        /// A plain message for the user.
        std::function<void(const QString& text)> message;
        /// The step of a long work and its detail (the table a tool is working on).
        std::function<void(const QString& step, const QString& detail)> step;
    };
    void setFeedback(Feedback feedback) { m_feedback = std::move(feedback); }

    /// Opens C1 on the given server and database; the after-connect work runs inside.
    /// False with the client's or the after-connect work's message.
    bool connectTo(const QString& server, const QString& database, QString* error = nullptr);

    /// The one schema change applied after every connect; silent, true when it applied.
    bool migrate();
    /// Adds the task rows of the statement, aged-balance and working-database restore
    /// commands to a database made before them, with the index the home tab reads by; what
    /// is there is left alone.
    /// Silent; false when a write failed.
    bool migrateReportTasks();
    /// Gives a database made before the backup journal its table SAUVEGARDE, the backup
    /// lock's table and the event EV_SAUVEGARDE; what is there is left alone. Silent.
    bool migrateBackupJournal();

    /// Watches the connection's server every `intervalMs` (0 stops), from a thread and an
    /// attachment of its own, so that this thread never waits for the network: when the
    /// server does not answer within `serverAnswerMs`, says so once through the feedback's
    /// message, and C1 refuses every statement at once with that sentence (the windows stay
    /// live and say it). Once the server answers again, reconnects C1 to the same server and
    /// database, says so, puts the logged-in user back and lets every listener refresh.
    void watchConnection(int intervalMs);
    /// How long the server may take to answer the watch's question.
    int serverAnswerMs = 2500;
    /// Whether the connection is known lost and being re-established.
    bool connectionLost() const { return m_lost; }
    /// Tables whose changes the registers follow through the change log.
    static QList<data::TrackedTable> trackedTables();
    /// Gives a database made before the change log existed its log (table, sequence,
    /// triggers); run after migrate() on every connect. Idempotent and silent: without the
    /// log the registers read everything on a change. Old entries are pruned later, off the
    /// connect: `changeLogPruneDelayMs` after it and then every `changeLogPrunePeriodMs`, in
    /// the background and in bounded steps (data::LogPruner).
    bool migrateChangeLog();
    int changeLogPruneDelayMs = 30000;
    int changeLogPrunePeriodMs = 3600000;
    /// The background pruning of the change log (created with the module).
    data::LogPruner* changeLogPruner() const { return m_pruner; }

    /// Name of the current user (current row of UTILISATEUR), empty when none.
    QString currentUser() const;
    /// The user who logged in: kept by name across refreshes of UTILISATEUR.
    void setLoggedInUser(const QString& name) { m_loggedIn = name; }
    QString loggedInUser() const { return m_loggedIn; }

signals:
    /// The logged-in user was deleted or renamed on another workstation: the program must
    /// not go on as whoever took that row's place.
    void loggedInUserLost(const QString& name);

public:
    /// Server through which this workstation's empty database is created (its own).
    QString localServer = QStringLiteral("127.0.0.1");

    /// Creates BASE_ORVA_FB_GLOBAL.FDB in the program folder from ARCHIVE/VIDE.zip when
    /// that file is missing (whatever database the configuration names), with 7-Zip and
    /// gbak through `localServer`, so the file belongs to the server's own user. Every step
    /// is examined: on failure no partial database is left and the message names the step
    /// and the tool's last words.
    bool Restore_base_VIDE(QString* error = nullptr);

private:
    void C1AfterConnect();
    void C1BeforeDisconnect();
    void UTILISATEURAfterScroll();
    void IDENTITEAfterOpen();
    void IDENTITEBeforeClose();
    void EV_UTILISATEUREvent();
    void EV_UTILISATEUR_TACHEEvent();
    void EV_IDENTITEEvent();
    void EV_RESTAURATION_BASEEvent();

    void busy(const QString& text) const;
    void serverSilent(const QString& why);
    /// What C1 answers every statement while the server does not answer.
    QString refusal() const;
    void serverAnswered();

    StatusView* m_status = nullptr;
    Feedback m_feedback;
    QString m_loggedIn;
    QString m_afterConnectError;
    data::ServerWatch* m_watch = nullptr;
    data::LogPruner* m_pruner = nullptr;
    QTimer* m_pruneTimer = nullptr;
    int m_watchIntervalMs = 0;
    bool m_lost = false;
    bool m_checking = false;
    QString m_lostServer;
    QString m_lostDatabase;
};

} // namespace orva
