/*
 * Replaces the working database with one rebuilt from an archive, and puts the old one back if a
 * step fails. run checks the machine and the name, prepareRun fills a WorkingRestoreRun with
 * settings, tools and paths, and the steps then follow in the order of steps(). The steps that
 * change something record it in flags of the run, which undo reads to reverse exactly that. The
 * archive is restored and checked under a hidden name beside the working file, so the workstations
 * can go on working until the announcement and the shutdown.
 */
#include "WorkingRestore.h"

#include "AppSettings.h"
#include "ArchiveNames.h"
#include "ArchiveTools.h"
#include "BackupJob.h"
#include "BackupRecord.h"
#include "ChangeLog.h"
#include "Connection.h"
#include "ServerShare.h"
#include "ShareTransfer.h"
#include "SharedFiles.h"
#include "ToolLookup.h"
#include "ToolRunner.h"
#include "U_Data1.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>

namespace orva {

using Step = WorkingRestore::Step;

namespace {

// Where the restored database's change log starts above anything a workstation has read
// of the replaced one, with room for what was written while the shutdown came.
constexpr qint64 kLogJump = 100000;

// Quotes a name for SQL by doubling the quotes inside it: A"B becomes "A""B". Quoting also keeps
// the case of the name, which Firebird would otherwise turn to capitals.
QString quotedName(QString identifier)
{
    return u'"' + identifier.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// rename with renameat2's flags: RENAME_EXCHANGE swaps two names in one step (the working
// name never names nothing), RENAME_NOREPLACE never overwrites.
bool renameWith(const QString& from, const QString& to, unsigned int flags, QString* why)
{
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                    QFile::encodeName(to).constData(), flags) == 0)
        return true;
    // errno is copied at once, since the string work below may change it.
    const int e = errno;
    if (why)
        *why = QStringLiteral("« %1 » ne peut prendre le nom « %2 » : %3")
                   .arg(from, to, QString::fromLocal8Bit(std::strerror(e)));
    return false;
}

// Removes a name the restore made itself; a link planted under it goes, never its target.
bool removeOwn(const QString& path)
{
    // exists() follows links, so a link whose target is gone needs the second test. A path that
    // names nothing counts as removed.
    const QFileInfo f(path);
    return (!f.exists() && !f.isSymLink()) || QFile::remove(path);
}

// The password goes in on standard input, ended by a newline, because arguments can be read in the
// process list. The action comes first and the database last.
ToolCommand gfixCommand(const QString& folder, const AppSettings& s, QStringList action,
                        const QString& database)
{
    action << QStringLiteral("-user") << s.adminUser << QStringLiteral("-fetch_password")
           << QStringLiteral("stdin") << database;
    return {folder + QStringLiteral("gfix"), action, s.adminPassword.toUtf8() + '\n'};
}

// Runs a tool; false with what went wrong and its last words.
bool runTool(const QString& tool, const ToolCommand& command, QString* why,
             const ToolRunner::LineHandler& onLine = {}, QByteArray* output = nullptr)
{
    const ToolResult r = ToolRunner::instance().run(command, onLine);
    // The output is handed over before the result is looked at, so the caller has it after a
    // failure too.
    if (output)
        *output = r.output;
    if (r.succeeded())
        return true;
    QString text;
    if (!r.started)
        text = QStringLiteral("%1 n'a pas pu être lancé.").arg(tool);
    else if (r.crashed)
        text = QStringLiteral("%1 s'est arrêté brutalement.").arg(tool);
    else
        text = QStringLiteral("%1 a échoué (code %2).").arg(tool).arg(r.exitCode);
    const QString last = r.started ? r.lastLines() : r.startError;
    if (!last.isEmpty())
        text += u'\n' + last;
    if (why)
        *why = text;
    return false;
}

} // namespace

// One restore, with what it has done so far so that a failure can undo exactly that.
class WorkingRestoreRun {
public:
    WorkingRestoreRun(WorkingRestore& restore, TData1& data1) : w(restore), d(data1) {}

    WorkingRestore& w;
    TData1& d;
    AppSettings settings;
    QString server;
    QString db;
    // In the same folder as db. It names the restored file until the exchange and the replaced one
    // after it, so undo deletes it only while restoredFile is true.
    QString newPath;
    QString keptPath;
    QString gbakFolder;
    QString gfixFolder;
    QString sevenZip;
    // Holds the downloaded zip and the extracted copy; QTemporaryDir deletes the folder with the
    // run, whatever the result.
    QTemporaryDir work;
    // Set once by prepareRun. It decides which steps are skipped, which rename is used and how a
    // failure is worded.
    bool existed = false;
    bool c1WasOpen = false;
    Step current = Step::Extract;
    // check fills the row counts, which online compares again after the exchange; run hands this
    // to the caller only on success.
    WorkingRestore::Outcome out;

    // What is undone on failure.
    bool restoredFile = false; // newPath may hold a (partial) restored database
    bool shut = false;         // the working database was (perhaps) shut down
    bool exchanged = false;    // working name: the restored file; newPath: the old one
    bool keptRenamed = false;  // the old one under keptPath
    bool placed = false;       // no database before: the restored one under the working name

    qint64 oldLogTop = 0;
    QByteArray gbakOutput;
    // The replaced database's backup journal; top -1 when it had none.
    QList<QSqlRecord> journal;
    qint64 journalTop = -1;

    void report(const QString& detail = {})
    {
        if (w.progress)
            w.progress(current, detail);
    }

    // Opens a connection of its own, apart from C1, with the administrator's account; null with
    // the reason in why when that fails. Where gfix or C1 comes next, the callers keep the pointer
    // in a narrow block so that it is gone by then.
    std::unique_ptr<data::Connection> open(const QString& path, QString* why)
    {
        auto c = std::make_unique<data::Connection>();
        c->setServer(server);
        c->setDatabase(path);
        c->setUser(settings.adminUser);
        c->setPassword(settings.adminPassword);
        if (!c->open(why))
            return nullptr;
        return c;
    }

    // The server lets go of a database it shut down a moment after gfix returns: until
    // then the name still opens the shut one, whatever file it now names.
    std::unique_ptr<data::Connection> openOnceReleased(const QString& path, QString* why)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            auto c = open(path, why);
            // Only an error that mentions shutdown is retried, until releaseWaitMs has passed;
            // another error returns null at once. The time is checked after a try, so there is at
            // least one.
            if (c || !why->contains(QLatin1String("shutdown")) || clock.elapsed() > w.releaseWaitMs)
                return c;
            // A local event loop waits instead of a sleep, so the windows go on being redrawn.
            QEventLoop pause;
            QTimer::singleShot(100, &pause, &QEventLoop::quit);
            pause.exec();
        }
    }

    bool step(Step s, QString* why)
    {
        switch (s) {
        case Step::Extract:
            return extract(why);
        case Step::Restore:
            return restore(why);
        case Step::Check:
            return check(why);
        case Step::SafetyBackup:
            return safetyBackup(why);
        case Step::Announce:
            return announce(why);
        case Step::Shutdown:
            return shutdown(why);
        case Step::Swap:
            return swap(why);
        case Step::Online:
            return online(why);
        }
        return false;
    }

    // With no working database, five of the eight steps remain: Extract, Restore, Check, Swap and
    // Online. With one, only the safety backup can be left out, through takeSafetyBackup.
    bool skipped(Step s) const
    {
        // Without a working database there is nothing to keep, tell or shut down.
        if (s == Step::SafetyBackup)
            return !existed || !w.takeSafetyBackup;
        return !existed && (s == Step::Announce || s == Step::Shutdown);
    }

    QString nbkPath(const QString& name) const
    {
        return work.filePath(name + QStringLiteral(".nbk"));
    }

    QString archiveName;

    // Fetches the zip from the archive folder of the share into the temporary folder, then unpacks
    // it there to NAME.nbk, which restore reads.
    bool extract(QString* why)
    {
        const QString zip = work.filePath(archiveName + QStringLiteral(".zip"));
        const std::unique_ptr<ServerShare> share = ServerShare::forServer(
            server, d.DIR_ORVA_FB,
            {settings.shareUser, settings.sharePassword, settings.sharePort.toInt()});
        // Beside the user-interface thread, the splash counting the bytes.
        if (!downloadInBackground(
                *share, BackupJob::kFolder + u'/' + archiveName + QStringLiteral(".zip"), zip, why,
                [this](qint64 done, qint64 total) { report(transferText(done, total)); }))
            return false;
        ArchiveTools t(ToolRunner::instance(), gbakFolder, sevenZip);
        t.archivePassword = settings.archivePassword;
        t.olderArchivePasswords = settings.archivePasswords().mid(1);
        t.extractLimit = w.extractLimit;
        t.askPassword = w.askArchivePassword;
        t.progress = [this](const QString&, const QString& detail) { report(detail); };
        const bool ok =
            t.extract(zip, archiveName + QStringLiteral(".nbk"), work.path() + u'/', why);
        // Deleted whether or not the extraction worked, so that the zip does not take up room
        // beside the plain copy while gbak runs.
        QFile::remove(zip);
        return ok;
    }

    // Has gbak build a new database at newPath, leaving the working file alone. The tables gbak
    // names are shown as progress, and its whole output is kept for check to count from.
    bool restore(QString* why)
    {
        // A file left by an earlier restore that stopped halfway: gbak refuses to overwrite.
        if (!removeOwn(newPath)) {
            *why = QStringLiteral("le fichier « %1 » d'une restauration précédente ne peut être "
                                  "supprimé.")
                       .arg(newPath);
            return false;
        }
        // Set before gbak runs: a failed run may leave part of a file, and undo has to delete it.
        restoredFile = true;
        const ToolCommand c = restoreCommand(gbakFolder, settings.adminUser, settings.adminPassword,
                                             nbkPath(archiveName), server + u':' + newPath);
        const bool ok = runTool(
            QStringLiteral("gbak"), c, why,
            [this](const QString& line) {
                const QString table = ArchiveTools::tableOfGbakLine(line);
                if (!table.isEmpty())
                    report(table);
            },
            &gbakOutput);
        // The plain copy of the archive is not needed any more.
        QFile::remove(nbkPath(archiveName));
        return ok;
    }

    // Compares the restored database with gbak's own account, both ways: a table gbak names must
    // exist, and a table that exists must hold the rows gbak counted. With 120 announced and 118
    // found, the step fails.
    bool check(QString* why)
    {
        out.rows = WorkingRestore::restoredRows(gbakOutput);
        const auto c = open(newPath, why);
        if (!c)
            return false;
        QStringList tables;
        {
            QSqlQuery q(c->db());
            // Lists ordinary tables: system tables, views and other relation types such as
            // temporary tables are left out. The names are trimmed because Firebird pads them with
            // spaces, and coalesce takes a null flag as 0.
            q.setForwardOnly(true);
            if (!q.exec(
                    QStringLiteral("select trim(RDB$RELATION_NAME) from RDB$RELATIONS where "
                                   "coalesce(RDB$SYSTEM_FLAG, 0) = 0 and RDB$VIEW_BLR is null and "
                                   "coalesce(RDB$RELATION_TYPE, 0) = 0"))) {
                *why = data::Connection::errorText(q.lastError());
                return false;
            }
            while (q.next())
                tables << q.value(0).toString();
        }
        if (!tables.contains(QLatin1String("UTILISATEUR"))) {
            *why = QStringLiteral("l'archive ne contient pas une base de ce programme (aucune "
                                  "table UTILISATEUR).");
            return false;
        }
        for (auto it = out.rows.cbegin(); it != out.rows.cend(); ++it) {
            if (!tables.contains(it.key())) {
                *why = QStringLiteral("gbak annonce la table %1, absente de la base restaurée.")
                           .arg(it.key());
                return false;
            }
        }
        for (const QString& t : std::as_const(tables)) {
            report(t);
            const QVariant n =
                c->scalar(QStringLiteral("select count(*) from %1").arg(quotedName(t)), {}, why);
            if (!n.isValid())
                return false;
            const qint64 expected = out.rows.value(t, 0);
            if (n.toLongLong() != expected) {
                *why = QStringLiteral("la table %1 contient %2 lignes, gbak en a restauré %3.")
                           .arg(t)
                           .arg(n.toLongLong())
                           .arg(expected);
                return false;
            }
            // A table gbak did not mention is expected to be empty; storing its 0 here makes
            // online count it again too.
            out.rows.insert(t, expected);
        }
        return true;
    }

    // Runs after check, so a bad archive stops the run without a needless backup, and before the
    // shutdown, while the database can still be read. A function set by the caller takes the place
    // of engineBackup.
    bool safetyBackup(QString* why)
    {
        QString zip;
        const bool ok = w.safetyBackup ? w.safetyBackup(&zip, why) : w.engineBackup(&zip, why);
        if (!ok) {
            if (why->isEmpty())
                *why = QStringLiteral("la base de travail n'est pas connectée.");
            return false;
        }
        out.safetyZip = zip;
        return true;
    }

    // Posts the restore event to the listening workstations before the shutdown. The connection
    // subscribes first and posts afterwards, so that it can hear its own event come back.
    bool announce(QString* why)
    {
        // This workstation leaves the database first; its own user follows the steps.
        d.C1->close();
        const auto c = open(db, why);
        if (!c)
            return false;
        bool heard = false;
        QEventLoop loop;
        QObject::connect(c.get(), &data::Connection::notification, &loop,
                         [&](const QString& event) {
                             if (event == TData1::kRestoreEvent) {
                                 heard = true;
                                 loop.quit();
                             }
                         });
        // When the post comes back here, the server has handed it to every listener: the
        // shutdown does not cut it off on its way.
        const bool listening = c->subscribe(TData1::kRestoreEvent);
        if (!c->exec(QStringLiteral("EXECUTE BLOCK AS BEGIN POST_EVENT '%1'; END")
                         .arg(TData1::kRestoreEvent),
                     {}, why))
            return false;
        // Waits announceWaitMs at most, and running out of time is not a failure. The wait is
        // skipped when the subscription failed or the event already came in during exec.
        if (listening && !heard) {
            QTimer::singleShot(w.announceWaitMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return true;
    }

    // Notes what has to be carried over, then closes the database to everyone with gfix. The log
    // number and the journal must be read first, since nothing can connect afterwards.
    bool shutdown(QString* why)
    {
        {
            // This connection ends with the block, before gfix shuts the database.
            const auto c = open(db, why);
            if (!c)
                return false;
            if (data::ChangeLog::exists(c->db())) {
                const QVariant top = c->scalar(
                    QStringLiteral("select gen_id(CHANGE_LOG_SEQ, 0) from RDB$DATABASE"), {}, why);
                if (!top.isValid())
                    return false;
                oldLogTop = top.toLongLong();
            }
            if (!readJournal(*c, why))
                return false;
        }
        // A gfix that fails halfway may have shut it all the same: the undoing opens it.
        shut = true;
        // "-shut full" refuses every connection, the administrator's too, and "-force 0" cuts off
        // the open ones without waiting.
        if (!runTool(QStringLiteral("gfix"),
                     gfixCommand(gfixFolder, settings,
                                 {QStringLiteral("-shut"), QStringLiteral("full"),
                                  QStringLiteral("-force"), QStringLiteral("0")},
                                 server + u':' + db),
                     why))
            return false;
        QString refused;
        // Success reported by gfix is not enough: the database must also refuse a connection, or
        // writes could still go into the file about to be set aside.
        if (open(db, &refused)) {
            *why = QStringLiteral("la base de travail accepte encore des connexions.");
            return false;
        }
        return true;
    }

    // The backups' journal tells what the archive folder holds, not what the firm did: the
    // restored database takes the replaced one's, the safety backup just taken included,
    // or the home tab and the retention rule would forget every backup since the archive.
    bool readJournal(data::Connection& c, QString* why)
    {
        const QVariant present = c.scalar(QStringLiteral("select count(*) from RDB$RELATIONS where "
                                                         "RDB$RELATION_NAME = '%1'")
                                              .arg(BackupRecord::kTable),
                                          {}, why);
        if (!present.isValid())
            return false;
        // Without the table journalTop stays -1, and carryJournal then leaves the restored
        // database's own journal alone.
        if (present.toInt() == 0)
            return true;
        QSqlQuery q(c.db());
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("select * from %1").arg(BackupRecord::kTable))) {
            *why = data::Connection::errorText(q.lastError());
            return false;
        }
        while (q.next())
            journal << q.record();
        const QVariant top =
            c.scalar(QStringLiteral("select gen_id(SAUVEGARDE_ID, 0) from RDB$DATABASE"), {}, why);
        if (!top.isValid())
            return false;
        journalTop = top.toLongLong();
        return true;
    }

    // Replaces the rows of the restored journal by the ones readJournal copied. The delete and the
    // inserts share a transaction, so a half-filled journal is not committed.
    bool carryJournal(data::Connection& c, QString* why)
    {
        if (journalTop < 0)
            return true;
        if (!BackupRecord::install(c, why))
            return false;
        const QStringList columns = c.tableColumns(BackupRecord::kTable);
        data::Transaction t(c);
        if (!t.begin(why) ||
            !c.exec(QStringLiteral("delete from %1").arg(BackupRecord::kTable), {}, why))
            return false;
        for (const QSqlRecord& r : std::as_const(journal)) {
            // Only the columns both databases know: an older archive's journal may lack some.
            QStringList names;
            QVariantMap values;
            for (int i = 0; i < r.count(); ++i) {
                if (columns.contains(r.fieldName(i))) {
                    names << r.fieldName(i);
                    values.insert(r.fieldName(i), r.value(i));
                }
            }
            // With the columns ID and NOM the lists become (ID,NOM) and (:ID, :NOM): the column
            // names double as the placeholders filled from the map.
            if (!c.exec(QStringLiteral("insert into %1 (%2) values (:%3)")
                            .arg(BackupRecord::kTable, names.join(u','),
                                 names.join(QStringLiteral(", :"))),
                        values, why))
                return false;
        }
        if (!t.commit(why))
            return false;
        const QVariant top =
            c.scalar(QStringLiteral("select gen_id(SAUVEGARDE_ID, 0) from RDB$DATABASE"), {}, why);
        // The sequence is set to the higher number: 57 if the replaced one stood at 57 and the
        // restored one at 40. Left at 40, it would hand out numbers that the copied rows already
        // have.
        return top.isValid() &&
               c.exec(QStringLiteral("ALTER SEQUENCE SAUVEGARDE_ID RESTART WITH %1")
                          .arg(qMax(journalTop, top.toLongLong())),
                      {}, why);
    }

    // The restored database's change log goes on above the replaced one's and starts with
    // the mark that makes every workstation read its lists whole once: what they hold is
    // the replaced database's. Its backup journal is the replaced one's.
    bool markLog(QString* why)
    {
        // The work is done on newPath, so the log and the journal are ready before the file takes
        // the working name, and a failure here touches nothing the workstations use.
        const auto c = open(newPath, why);
        if (!c)
            return false;
        if (!data::ChangeLog::exists(c->db()) &&
            !data::ChangeLog::install(*c, TData1::trackedTables(), why))
            return false;
        const QVariant top = c->scalar(
            QStringLiteral("select gen_id(CHANGE_LOG_SEQ, 0) from RDB$DATABASE"), {}, why);
        if (!top.isValid())
            return false;
        // With 5200 in the replaced log and 4100 in the restored one, the restart is at 105200.
        // The 'P' row inserted next takes its number from there, above what a workstation has
        // read.
        const qint64 restart = qMax(oldLogTop, top.toLongLong()) + kLogJump;
        return c->exec(QStringLiteral("ALTER SEQUENCE CHANGE_LOG_SEQ RESTART WITH %1").arg(restart),
                       {}, why) &&
               c->exec(QStringLiteral("insert into CHANGE_LOG (SEQ, TABLE_NAME, OP) values "
                                      "(next value for CHANGE_LOG_SEQ, '', 'P')"),
                       {}, why) &&
               carryJournal(*c, why);
    }

    // Puts the restored file under the working name. The flags change right after the rename they
    // describe, so undo knows at any moment which file stands under which name.
    bool swap(QString* why)
    {
        if (!markLog(why))
            return false;
        if (!existed) {
            // RENAME_NOREPLACE makes this fail if a file has appeared under the working name since
            // prepareRun looked.
            if (!renameWith(newPath, db, RENAME_NOREPLACE, why))
                return false;
            placed = true;
            restoredFile = false;
            return true;
        }
        if (!renameWith(newPath, db, RENAME_EXCHANGE, why))
            return false;
        exchanged = true;
        // From here newPath names the replaced database. The flag must be cleared, or undo would
        // delete that database when it cannot exchange the names back.
        restoredFile = false;
        if (!renameWith(newPath, keptPath, RENAME_NOREPLACE, why))
            return false;
        keptRenamed = true;
        out.keptAs = keptPath;
        return true;
    }

    // Opens the database under its working name and counts the rows again before C1 reconnects. No
    // gfix is needed: the shutdown was applied to the replaced file, not to this one.
    bool online(QString* why)
    {
        {
            const auto c = openOnceReleased(db, why);
            if (!c)
                return false;
            // The working name must open the database just restored, not the one replaced.
            for (auto it = out.rows.cbegin(); it != out.rows.cend(); ++it) {
                // Those the restore itself has written to since.
                if (it.key() == QLatin1String("CHANGE_LOG") || it.key() == BackupRecord::kTable ||
                    it.key() == BackupRecord::kLockTable)
                    continue;
                const QVariant n = c->scalar(
                    QStringLiteral("select count(*) from %1").arg(quotedName(it.key())), {}, why);
                if (!n.isValid())
                    return false;
                if (n.toLongLong() != it.value()) {
                    *why = QStringLiteral("la base ouverte sous le nom « %1 » n'est pas celle qui "
                                          "vient d'être restaurée (table %2).")
                               .arg(db, it.key());
                    return false;
                }
            }
        }
        return !c1WasOpen || d.connectTo(server, db, why);
    }

    // Puts back what was there; what could not be put back, in sentences.
    QStringList undo()
    {
        QStringList problems;
        QString why;
        // The order below matters: file names first, then gfix, which must find the old database
        // under db, then the leftover file, and C1 last. When no flag is set, this only closes C1
        // and reopens it if it was open.
        d.C1->close();
        if (keptRenamed) {
            // db names the restored file and keptPath the old one; the exchange puts the old one
            // back under db and leaves the restored one at keptPath to be deleted.
            if (renameWith(keptPath, db, RENAME_EXCHANGE, &why)) {
                keptRenamed = exchanged = false;
                if (!removeOwn(keptPath))
                    problems << QStringLiteral("la base restaurée est restée sous le nom « %1 ».")
                                    .arg(keptPath);
            } else {
                problems << QStringLiteral("la base remplacée est restée sous le nom « %1 » : %2")
                                .arg(keptPath, why);
            }
        } else if (exchanged) {
            if (renameWith(newPath, db, RENAME_EXCHANGE, &why)) {
                exchanged = false;
                // newPath names the restored file again, so the deletion further down applies to
                // it once more.
                restoredFile = true;
            } else {
                problems << QStringLiteral("la base remplacée est restée sous le nom « %1 » : %2")
                                .arg(newPath, why);
            }
        }
        if (placed) {
            if (removeOwn(db))
                placed = false;
            else
                problems
                    << QStringLiteral("la base restaurée est restée sous le nom « %1 ».").arg(db);
        }
        // If an exchange back failed, db still names the restored database, and putting that
        // online would do nothing for the old one, so this is left out.
        if (shut && !keptRenamed && !exchanged) {
            // A gfix that failed may not have shut it at all.
            if (open(db, &why) ||
                runTool(QStringLiteral("gfix"),
                        gfixCommand(gfixFolder, settings,
                                    {QStringLiteral("-online"), QStringLiteral("normal")},
                                    server + u':' + db),
                        &why))
                shut = false;
            else
                problems << QStringLiteral("la base de travail n'a pu être remise en ligne : %1")
                                .arg(why);
        }
        if (restoredFile && !removeOwn(newPath))
            problems << QStringLiteral("le fichier « %1 » n'a pu être supprimé.").arg(newPath);
        if (c1WasOpen && !d.connectTo(server, db, &why))
            problems
                << QStringLiteral("la reconnexion à la base de travail a échoué : %1").arg(why);
        return problems;
    }
};

WorkingRestore::WorkingRestore(TData1& data1)
    : extractLimit(sharedfiles::kArchiveLimit), m_data1(data1)
{
}

// Backs up the working database through BackupJob, with the administrator's account and the safety
// prefix. zipName and error are written without a test, so neither may be null.
bool WorkingRestore::engineBackup(QString* zipName, QString* error)
{
    QString why;
    const AppSettings s = AppSettings::load(&why);
    if (!why.isEmpty()) {
        *error = why;
        return false;
    }
    BackupJob job({{m_data1.SERVEUR_ORVA_FB, m_data1.BASE_ORVA_FB, s.adminUser, s.adminPassword},
                   m_data1.SERVEUR_ORVA_FB,
                   m_data1.DIR_ORVA_FB},
                  s);
    job.clock = clock;
    job.gbakMissing = gbakMissing;
    job.progress = [this](const QString& step, const QString& detail) {
        // The job's own steps appear as details of the single step SafetyBackup; a detail from the
        // job, when there is one, takes the place of its step name.
        if (progress)
            progress(Step::SafetyBackup, detail.isEmpty() ? step : detail);
    };
    job.host = QSysInfo::machineHostName();
    job.user = user;
    const BackupJob::Outcome o = job.run(kSafetyPrefix, backup::Kind::Safety);
    *zipName = o.zipName;
    if (!o.ok())
        *error = o.message;
    return o.ok();
}

// The order run follows. A fault in the archive shows in the first three steps, while the working
// database is untouched; from Announce on, the workstations are affected.
QList<Step> WorkingRestore::steps()
{
    return {Step::Extract,  Step::Restore,  Step::Check, Step::SafetyBackup,
            Step::Announce, Step::Shutdown, Step::Swap,  Step::Online};
}

QString WorkingRestore::stepName(Step step)
{
    switch (step) {
    case Step::Extract:
        return QStringLiteral("Extraction de l'archive");
    case Step::Restore:
        return QStringLiteral("Restauration de l'archive");
    case Step::Check:
        return QStringLiteral("Vérification");
    case Step::SafetyBackup:
        return QStringLiteral("Sauvegarde de sécurité");
    case Step::Announce:
        return QStringLiteral("Annonce aux postes");
    case Step::Shutdown:
        return QStringLiteral("Fermeture de la base");
    case Step::Swap:
        return QStringLiteral("Mise en place");
    case Step::Online:
        return QStringLiteral("Remise en ligne");
    }
    return {};
}

// The restore renames files by their local path, so the program has to run on the machine that
// holds them.
bool WorkingRestore::onServer(const TData1& data1)
{
    return ServerShare::isServerItself(data1.SERVEUR_ORVA_FB);
}

QString WorkingRestore::notOnServer(const TData1& data1)
{
    return QStringLiteral("La base de travail se restaure sur le serveur lui-même, où se trouve "
                          "son fichier : ce poste travaille sur le serveur %1. Lancez la "
                          "restauration depuis le serveur.")
        .arg(data1.SERVEUR_ORVA_FB);
}

// Reads gbak's output into rows per table. After "gbak:restoring data for table CLIENT" CLIENT is
// at 0; "gbak: 10000 records restored" and then "gbak: 12345 records restored" leave it at 12345.
QHash<QString, qint64> WorkingRestore::restoredRows(const QByteArray& gbakOutput)
{
    static const QRegularExpression table(
        QStringLiteral(R"re(^gbak:\s*restoring data for table\s+"?([^"\s]+)"?\s*$)re"));
    static const QRegularExpression records(
        QStringLiteral(R"re(^gbak:\s*(\d+)\s+records?\s+restored\s*$)re"));
    QHash<QString, qint64> rows;
    QString current;
    for (const QByteArray& raw : gbakOutput.split('\n')) {
        const QString line = QString::fromLocal8Bit(raw).trimmed();
        if (const QRegularExpressionMatch m = table.match(line); m.hasMatch()) {
            current = m.captured(1);
            rows.insert(current, 0);
        } else if (const QRegularExpressionMatch n = records.match(line);
                   n.hasMatch() && !current.isEmpty()) {
            // The last count of a table is its total (a long table is counted as it goes).
            rows.insert(current, n.captured(1).toLongLong());
        } else if (line.startsWith(QLatin1String("gbak:")) &&
                   !line.contains(QLatin1String("record"))) {
            // Another gbak line ends the table, so that a later count is not booked to it. A line
            // that speaks of records without matching the pattern leaves the table current.
            current.clear();
        }
    }
    return rows;
}

namespace {

// Fills the run with what it works on; the reason it cannot start, or empty.
QString prepareRun(WorkingRestoreRun& r, const QString& name)
{
    // Nothing here changes the database or its connection, so a refusal leaves nothing to undo.
    r.archiveName = name;
    QString why;
    r.settings = AppSettings::load(&why);
    if (!why.isEmpty())
        return why;
    r.server = r.d.SERVEUR_ORVA_FB;
    r.db = r.d.BASE_ORVA_FB;
    // An alias or a relative name is refused: the renames need the real path of the file.
    if (!QDir::isAbsolutePath(r.db))
        return QStringLiteral("la base de travail « %1 » n'est pas désignée par le chemin de son "
                              "fichier.")
            .arg(r.db);
    const QFileInfo dbFile(r.db);
    if (dbFile.isSymLink() || (dbFile.exists() && !dbFile.isFile()))
        return QStringLiteral("« %1 » n'est pas un fichier ordinaire.").arg(r.db);
    r.existed = dbFile.exists();
    const QString folder = dbFile.absolutePath();
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("le dossier de la base « %1 » n'existe pas.").arg(folder);
    r.gbakFolder = FindFirebirdTool(QStringLiteral("gbak"), r.w.gbakMissing);
    if (r.gbakFolder.isEmpty())
        return QStringLiteral("gbak est introuvable.");
    r.gfixFolder = FindFirebirdTool(QStringLiteral("gfix"));
    if (r.gfixFolder.isEmpty())
        return QStringLiteral("gfix est introuvable.");
    r.sevenZip = findSevenZip();
    if (!r.work.isValid())
        return r.work.errorString();
    // The folder is the database's own, because renameat2 cannot move a name to another file
    // system. For base.fdb the name is .base.fdb.restauration.
    r.newPath = folder + QStringLiteral("/.") + dbFile.fileName() + QStringLiteral(".restauration");
    r.keptPath = r.db + WorkingRestore::kKeptSuffix +
                 r.w.clock().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    r.c1WasOpen = r.d.C1->isOpen();
    r.out.created = !r.existed;
    return {};
}

// The sentence that the database is as it was appears only when undo reported no problem;
// otherwise the problems take its place.
QString failureText(WorkingRestore::Step s, const QString& why, const QStringList& problems,
                    bool existed)
{
    QString text = QStringLiteral("La restauration de la base de travail a échoué à l'étape "
                                  "« %1 ».")
                       .arg(WorkingRestore::stepName(s));
    if (!why.isEmpty())
        text += QStringLiteral("\n\n") + why;
    if (!problems.isEmpty())
        text += QStringLiteral("\n\nATTENTION : ") + problems.join(u'\n');
    else if (existed)
        text += QStringLiteral("\n\nLa base de travail est restée telle qu'elle était, en ligne.");
    else
        text += QStringLiteral("\n\nAucune base de travail n'a été créée.");
    return text;
}

} // namespace

// Takes the steps one by one and, at the first that fails, undoes the work and stops. The working
// database is not touched before the loop. error and outcome may be null.
bool WorkingRestore::run(const QString& name, QString* error, Outcome* outcome)
{
    auto refuse = [error](const QString& why) {
        if (error)
            *error = QStringLiteral("La restauration de la base de travail n'a pas commencé : %1")
                         .arg(why);
        return false;
    };
    if (!onServer(m_data1)) {
        if (error)
            *error = notOnServer(m_data1);
        return false;
    }
    // The name becomes part of paths on the share and in the temporary folder, so it has to be a
    // plain name part.
    if (name.isEmpty() || !isValidNamePart(name))
        return refuse(QStringLiteral("le nom d'archive « %1 » est invalide.").arg(name));
    WorkingRestoreRun r(*this, m_data1);
    const QString refusal = prepareRun(r, name);
    if (!refusal.isEmpty())
        return refuse(refusal);

    for (const Step s : steps()) {
        if (r.skipped(s))
            continue;
        r.current = s;
        r.report();
        QString why;
        bool ok = r.step(s, &why);
        // Called after a step that worked: a non-empty text makes the run fail there, with the
        // step's changes already made and to be undone.
        if (ok && injectFailure) {
            why = injectFailure(s);
            ok = why.isEmpty();
        }
        if (ok)
            continue;
        const QStringList problems = r.undo();
        if (!r.c1WasOpen)
            m_data1.C1->close();
        if (error)
            *error = failureText(s, why, problems, r.existed);
        return false;
    }
    if (!r.c1WasOpen)
        m_data1.C1->close();
    if (outcome)
        *outcome = r.out;
    return true;
}

} // namespace orva
