#include "U_Data1.h"

#include "AppSettings.h"
#include "ArchiveTools.h"
#include "BackupRecord.h"
#include "Connection.h"
#include "DataSet.h"
#include "DataTables.h"
#include "EventAlerter.h"
#include "LogPruner.h"
#include "ServerWatch.h"
#include "StartupLog.h"
#include "ToolLookup.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace orva {

using data::Connection;
using data::DataSet;
using data::EventAlerter;

TData1::TData1(QObject* parent) : QObject(parent)
{
    C1 = new Connection(this);
    C1->setObjectName(QStringLiteral("C1"));

    UTILISATEUR = new DataSet(C1, this);
    UTILISATEUR->setObjectName(QStringLiteral("UTILISATEUR"));
    UTILISATEUR->setSql(
        QStringLiteral("select A.*\nfrom UTILISATEUR AS A\nORDER BY A.UTILISATEUR"));
    UTILISATEUR->setUpdateTable(QStringLiteral("UTILISATEUR"));
    UTILISATEUR->setKeyFields({tables::Utilisateur::UTILISATEUR});

    UTILISATEUR_TACHE = new DataSet(C1, this);
    UTILISATEUR_TACHE->setObjectName(QStringLiteral("UTILISATEUR_TACHE"));
    UTILISATEUR_TACHE->setSql(QStringLiteral("select A.*\nfrom UTILISATEUR_TACHE AS A\n"
                                             "where A.UTILISATEUR=:UTILISATEUR\n"
                                             "ORDER BY A.UTILISATEUR,A.TACHE"));
    UTILISATEUR_TACHE->setUpdateTable(QStringLiteral("UTILISATEUR_TACHE"));
    UTILISATEUR_TACHE->setKeyFields(
        {tables::UtilisateurTache::UTILISATEUR, tables::UtilisateurTache::TACHE});
    UTILISATEUR_TACHE->setMaster(UTILISATEUR, {tables::Utilisateur::UTILISATEUR},
                                 {QStringLiteral("UTILISATEUR")});

    IDENTITE = new DataSet(C1, this);
    IDENTITE->setObjectName(QStringLiteral("IDENTITE"));
    IDENTITE->setSql(QStringLiteral("select A.*\nfrom IDENTITE AS A"));
    IDENTITE->setUpdateTable(QStringLiteral("IDENTITE"));
    IDENTITE->setKeyFields({QStringLiteral("ENTREPRISE")});

    EV_UTILISATEUR = new EventAlerter(C1, {QStringLiteral("EV_UTILISATEUR")}, this);
    EV_UTILISATEUR_TACHE = new EventAlerter(C1, {QStringLiteral("EV_UTILISATEUR_TACHE")}, this);
    EV_IDENTITE = new EventAlerter(C1, {QStringLiteral("EV_IDENTITE")}, this);
    EV_RESTAURATION_BASE = new EventAlerter(C1, {kRestoreEvent}, this);

    connect(C1, &Connection::afterConnect, this, &TData1::C1AfterConnect);
    connect(C1, &Connection::beforeDisconnect, this, &TData1::C1BeforeDisconnect);
    connect(UTILISATEUR, &DataSet::afterScroll, this, &TData1::UTILISATEURAfterScroll);
    connect(IDENTITE, &DataSet::afterOpen, this, &TData1::IDENTITEAfterOpen);
    connect(IDENTITE, &DataSet::beforeClose, this, &TData1::IDENTITEBeforeClose);
    connect(EV_UTILISATEUR, &EventAlerter::eventReceived, this, &TData1::EV_UTILISATEUREvent);
    connect(EV_UTILISATEUR_TACHE, &EventAlerter::eventReceived, this,
            &TData1::EV_UTILISATEUR_TACHEEvent);
    connect(EV_IDENTITE, &EventAlerter::eventReceived, this, &TData1::EV_IDENTITEEvent);
    connect(EV_RESTAURATION_BASE, &EventAlerter::eventReceived, this,
            &TData1::EV_RESTAURATION_BASEEvent);
    // A statement that found C1 itself gone (its attachment dropped by the server while
    // the network is fine) counts as a loss too; told once the statement's caller is done.
    connect(
        C1, &Connection::connectionFailed, this,
        [this](const QString& why) {
            if (m_watch && m_watchIntervalMs > 0)
                serverSilent(why);
        },
        Qt::QueuedConnection);

    m_pruner = new data::LogPruner(this);
    m_pruneTimer = new QTimer(this);
    m_pruneTimer->setSingleShot(true);
    connect(m_pruneTimer, &QTimer::timeout, this, [this] {
        if (C1->isOpen() && !m_lost)
            m_pruner->run(C1->settings());
        m_pruneTimer->start(changeLogPrunePeriodMs);
    });
}

TData1::~TData1()
{
    C1->close();
}

bool TData1::connectTo(const QString& server, const QString& database, QString* error)
{
    QString settingsError;
    const AppSettings s = AppSettings::load(&settingsError);
    if (!settingsError.isEmpty()) {
        // Connecting with the defaults would only say the password is wrong.
        if (error)
            *error = settingsError;
        return false;
    }
    C1->setServer(server);
    C1->setDatabase(database);
    C1->setUser(s.adminUser);
    C1->setPassword(s.adminPassword);
    m_afterConnectError.clear();
    if (!C1->open().ok(error))
        return false;
    if (!m_afterConnectError.isEmpty()) {
        if (error)
            *error = m_afterConnectError;
        return false;
    }
    return true;
}

bool TData1::migrate()
{
    // Databases made before REMISE existed get it once, set to 0; afterwards the ALTER
    // fails (the column exists) and nothing else runs. Errors are deliberately silent.
    if (!C1->exec(QStringLiteral("Alter TABLE OPERATION  ADD REMISE DOUBLE PRECISION")))
        return false;
    return C1->exec(QStringLiteral("update OPERATION  set REMISE=0")).ok();
}

QList<data::TrackedTable> TData1::trackedTables()
{
    const QString fc = QStringLiteral("F_C");
    return {
        {QStringLiteral("FOURNISSEUR_CLIENT"), {fc, QStringLiteral("CODE")}, {}},
        // Operations and payments name their partner: its balance follows them.
        {QStringLiteral("OPERATION"), {fc, QStringLiteral("NUM")}, {fc, QStringLiteral("CODE")}},
        {QStringLiteral("LISTE_PAIEMENT"),
         {fc, QStringLiteral("NUM_PAIEMENT")},
         {fc, QStringLiteral("CODE")}},
        {QStringLiteral("LISTE_PAIEMENT_LIG"),
         {fc, QStringLiteral("NUM_PAIEMENT"), QStringLiteral("NUM")},
         {fc, QStringLiteral("NUM")}},
    };
}

bool TData1::migrateChangeLog()
{
    return data::ChangeLog::install(*C1, trackedTables());
}

bool TData1::migrateReportTasks()
{
    // Kept apart from migrate(), which stops at its first refusal by design.
    bool ok = true;
    // A right added to an older database is nobody's until the administrator ticks it.
    for (const char* task : {"B_Releve", "B_Balance_Agee", "B_Restaurer_Base_Travail"})
        ok = C1->exec(QStringLiteral("insert into TACHE (TACHE) select cast(:T as varchar(200)) "
                                     "from RDB$DATABASE where not exists "
                                     "(select 1 from TACHE where TACHE=:T)"),
                      {{QStringLiteral("T"), QString::fromLatin1(task)}}) &&
             ok;
    // The home tab reads each side's oldest unpaid documents through this index; without
    // it every operation is sorted on each refresh.
    const auto indexed = C1->scalar(QStringLiteral(
        "select count(*) from RDB$INDICES where RDB$INDEX_NAME='IX_OPERATION_DATEP'"));
    if (indexed && indexed->toInt() == 0)
        ok = C1->exec(QStringLiteral(
                 "CREATE INDEX IX_OPERATION_DATEP ON OPERATION (F_C, DATEP, NUM)")) &&
             ok;
    return ok;
}

bool TData1::migrateBackupJournal()
{
    return BackupRecord::install(*C1);
}

QString TData1::currentUser() const
{
    return UTILISATEUR->value(tables::Utilisateur::UTILISATEUR).toString();
}

QString TData1::defaultDatabase() const
{
    return (databaseDir.isEmpty() ? DIR_ORVA_FB : databaseDir) +
           QStringLiteral("BASE_ORVA_FB_GLOBAL.FDB");
}

bool TData1::Restore_base_VIDE(QString* error)
{
    const QString db = defaultDatabase();
    if (QFile::exists(db))
        return true;
    busy(QStringLiteral("Restoration...."));
    const auto splash = qScopeGuard([this] { busy({}); });
    QString settingsError;
    const AppSettings s = AppSettings::load(&settingsError);
    if (!settingsError.isEmpty()) {
        if (error)
            *error = settingsError;
        return false;
    }
    // A private folder: the plain backup never lies in the shared archive folder, and a
    // fresh folder means 7-Zip never meets a file it would ask to overwrite.
    QTemporaryDir work;
    if (!work.isValid()) {
        if (error)
            *error = work.errorString();
        return false;
    }
    const QString gbak = FindFirebirdTool(QStringLiteral("gbak"), [this] {
        if (m_feedback.message)
            m_feedback.message(QStringLiteral("Install FireBird"));
    });
    ArchiveTools tools(ToolRunner::instance(), gbak, findSevenZip());
    tools.adminUser = s.adminUser;
    tools.adminPassword = s.adminPassword;
    // The shipped archive is made with the shipped password, whatever the firm chose since.
    tools.archivePassword = AppSettings::kShippedArchivePassword;
    tools.progress = m_feedback.step;
    const QString folder = work.path() + u'/';
    // A plain copy of the database left in the shared folder by an older run goes.
    QFile::remove(DIR_ORVA_FB + QStringLiteral("ARCHIVE/VIDE.nbk"));
    if (tools.extract(DIR_ORVA_FB + QStringLiteral("ARCHIVE/VIDE.zip"), QStringLiteral("VIDE.nbk"),
                      folder, error) &&
        tools.restore(folder + QStringLiteral("VIDE.nbk"), localServer + u':' + db, error))
        return true;
    // A half-made database would be kept and used from then on: it goes.
    QFile::remove(db);
    return false;
}

void TData1::watchConnection(int intervalMs)
{
    if (!m_watch) {
        m_watch = new data::ServerWatch(this);
        connect(m_watch, &data::ServerWatch::silent, this, &TData1::serverSilent);
        connect(m_watch, &data::ServerWatch::answered, this, &TData1::serverAnswered);
    }
    m_watchIntervalMs = qMax(0, intervalMs);
    if (m_watchIntervalMs == 0) {
        m_watch->stop();
        return;
    }
    m_watch->start(C1->settings(), m_watchIntervalMs, serverAnswerMs);
}

QString TData1::refusal() const
{
    return QStringLiteral("La connexion au serveur %1 est perdue. Réessayez quand elle sera "
                          "rétablie.")
        .arg(m_lostServer);
}

void TData1::serverSilent(const QString& why)
{
    if (m_lost || !C1->isOpen())
        return;
    m_lost = true;
    m_lostServer = C1->server();
    m_lostDatabase = C1->database();
    const QString sentence =
        QStringLiteral("La connexion au serveur %1 est perdue.").arg(m_lostServer);
    C1->setUnreachable(refusal());
    if (m_status)
        m_status->setServerText(QStringLiteral("%1 (déconnecté)").arg(m_lostServer));
    if (m_feedback.message)
        m_feedback.message(sentence + u'\n' + why +
                           QStringLiteral("\nLe programme s'y reconnectera dès qu'il répondra ; "
                                          "les saisies en cours non enregistrées devront être "
                                          "refaites."));
}

void TData1::serverAnswered()
{
    // The messages are modal in the program: answers keep coming under them.
    if (!m_lost || m_checking)
        return;
    m_checking = true;
    const auto done = qScopeGuard([this] { m_checking = false; });
    // The old attachment is dropped without a word (its link may be half dead), then C1
    // connects afresh now that the server answers.
    C1->close();
    C1->setUnreachable({});
    QString error;
    if (!connectTo(m_lostServer, m_lostDatabase, &error)) {
        C1->setUnreachable(refusal());
        return;
    }
    m_lost = false;
    if (!m_loggedIn.isEmpty())
        UTILISATEUR->locate(tables::Utilisateur::UTILISATEUR, m_loggedIn);
    // Changes made while the connection was down were announced to nobody here.
    C1->announceAll();
    if (m_feedback.message)
        m_feedback.message(
            QStringLiteral("La connexion au serveur %1 est rétablie.").arg(m_lostServer));
}

void TData1::busy(const QString& text) const
{
    if (m_feedback.busy)
        m_feedback.busy(text);
}

void TData1::C1AfterConnect()
{
    if (m_status) {
        m_status->setServerText(C1->server());
        m_status->setDatabaseText(C1->database());
    }
    startupMark("attached");
    migrate();
    migrateChangeLog();
    migrateReportTasks();
    migrateBackupJournal();
    m_pruneTimer->start(changeLogPruneDelayMs);
    startupMark("database up to date");
    QString error;
    if (!IDENTITE->open().ok(&error) || !UTILISATEUR->open().ok(&error)) {
        m_afterConnectError = error;
        return;
    }
    EV_UTILISATEUR->start();
    UTILISATEUR->first();
    UTILISATEURAfterScroll();
    EV_UTILISATEUR_TACHE->start();
    EV_RESTAURATION_BASE->start();
    // The watch follows C1 to whatever server and database it now uses.
    if (m_watch && m_watchIntervalMs > 0)
        m_watch->start(C1->settings(), m_watchIntervalMs, serverAnswerMs);
}

void TData1::C1BeforeDisconnect()
{
    UTILISATEUR_TACHE->close();
    UTILISATEUR->close();
    IDENTITE->close();
}

void TData1::UTILISATEURAfterScroll()
{
    if (m_status)
        m_status->setUserText(currentUser());
}

void TData1::IDENTITEAfterOpen()
{
    EV_IDENTITE->start();
}

void TData1::IDENTITEBeforeClose()
{
    EV_IDENTITE->stop();
}

// Event handlers only refresh and report nothing: a failed refresh keeps the rows shown.

void TData1::EV_UTILISATEUREvent()
{
    // The refresh keeps the row by name; only when that name is gone does it move on.
    const QString before = currentUser();
    (void)UTILISATEUR->refresh();
    if (!m_loggedIn.isEmpty() && before == m_loggedIn &&
        !UTILISATEUR->locate(tables::Utilisateur::UTILISATEUR, m_loggedIn)) {
        const QString lost = m_loggedIn;
        m_loggedIn.clear();
        emit loggedInUserLost(lost);
    }
}

void TData1::EV_UTILISATEUR_TACHEEvent()
{
    // Usually closed: rights are opened only while they are applied. Failure is silent.
    (void)UTILISATEUR_TACHE->refresh();
}

void TData1::EV_IDENTITEEvent()
{
    (void)IDENTITE->refresh();
}

QString TData1::restoreAnnouncement()
{
    return QStringLiteral("La base de travail est remplacée en ce moment par une archive, sur le "
                          "serveur : elle est fermée à tous les postes pendant la restauration. "
                          "Les saisies non enregistrées seront perdues ; le programme se "
                          "reconnectera de lui-même à la base restaurée.");
}

void TData1::EV_RESTAURATION_BASEEvent()
{
    // A reconnection replays every event it listens to: the restore was told once, when
    // the server posted it.
    if (C1->isReplaying())
        return;
    if (m_feedback.message)
        m_feedback.message(restoreAnnouncement());
}

} // namespace orva
