// One workstation of the network rehearsal (scripts/lan-rehearsal.sh): the program's real
// start-up, main window, registers, payments window, backup engine, update window and
// connection watch, driven by line commands on standard input instead of a clerk.
//
//   lan_station PROGRAM_FOLDER        (settings from $ORVA_SETTINGS)
//
// Replies are single lines starting with "@OK" or "@ERR"; what the program tells its user
// goes out at once as "@DIALOG <ms> <kind> <text>", and "@RESTART <ms>" marks where the
// update would have started the new executable. <ms> is the wall clock in milliseconds,
// shared by the three namespaces of the rehearsal, so stations' times compare.
#include "AppWiring.h"
#include "ArchiveRoutines.h"
#include "Connection.h"
#include "DataSet.h"
#include "Dialogs.h"
#include "PageControl.h"
#include "StartUp.h"
#include "U_Data1.h"
#include "U_PRINCIPAL.h"
#include "U_Paiement_Facture.h"
#include "U_Telecharger_Mise_a_Jour.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSocketNotifier>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <unistd.h>

using namespace orva;

namespace {

qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

void out(const QString& line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QString oneLine(QString s)
{
    return s.replace(u'\n', QStringLiteral(" | "));
}

// Every text the program shows goes out as it is shown; no box ever waits for a click.
class PrintedDialogs : public ScriptedDialogs {
public:
    void message(QWidget* w, const QString& text, const QString& title = {}) override
    {
        out(QStringLiteral("@DIALOG %1 message %2").arg(now()).arg(oneLine(text)));
        ScriptedDialogs::message(w, text, title);
    }
    void error(QWidget* w, const QString& text, const QString& title = {}) override
    {
        out(QStringLiteral("@DIALOG %1 error %2").arg(now()).arg(oneLine(text)));
        ScriptedDialogs::error(w, text, title);
    }
    QMessageBox::StandardButton question(QWidget* w, const QString& text, const QString& title,
                                         QMessageBox::StandardButtons b,
                                         QMessageBox::StandardButton d) override
    {
        out(QStringLiteral("@DIALOG %1 question %2").arg(now()).arg(oneLine(text)));
        return ScriptedDialogs::question(w, text, title, b, d);
    }
};

const QHash<QString, QString> kCommandOf = {
    {QStringLiteral("FOURNISSEUR"), QStringLiteral("B_FOURNISSEUR")},
    {QStringLiteral("ACHAT"), QStringLiteral("B_Achat")},
    {QStringLiteral("Paiement Fournisseur"), QStringLiteral("B_Paiement_Fournisseur")},
};

class Station : public QObject {
public:
    Station(StartUp& startUp, PrintedDialogs& dialogs) : m_startUp(startUp), m_dialogs(dialogs)
    {
        m_stdin = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_stdin, &QSocketNotifier::activated, this, [this] { readInput(); });
    }

private:
    TF_PRINCIPAL* main() const { return m_startUp.mainWindow(); }
    TData1* data1() const { return m_startUp.data1(); }
    auto* updateWindow() const
    {
        return qobject_cast<TF_Telecharger_Mise_a_Jour*>(main()->updateWindow());
    }

    QWidget* tab(const QString& caption) const
    {
        PageControl* pc = main()->cxPageControl2;
        const int i = pc->captions().indexOf(caption);
        return i < 0 ? nullptr : pc->widget(i);
    }

    void readInput()
    {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            m_stdin->setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        m_pending += QByteArray(buf, int(n));
        qsizetype nl;
        while ((nl = m_pending.indexOf('\n')) >= 0) {
            m_queue.push_back(QString::fromUtf8(m_pending.left(nl)).trimmed());
            m_pending.remove(0, nl + 1);
        }
        next();
    }

    // One command at a time; a waiting command replies later and then takes the next.
    void next()
    {
        while (!m_busy && !m_queue.empty()) {
            const QString line = m_queue.front();
            m_queue.pop_front();
            if (!line.isEmpty())
                run(line);
        }
    }

    void reply(const QString& text)
    {
        out(text);
        m_busy = false;
        QTimer::singleShot(0, this, [this] { next(); });
    }

    // Polls `done` every 5 ms until it holds or `timeoutMs` passes.
    void waitFor(const QString& what, int timeoutMs, std::function<bool()> done)
    {
        m_busy = true;
        const qint64 until = now() + timeoutMs;
        auto* t = new QTimer(this);
        t->setInterval(5);
        connect(t, &QTimer::timeout, this, [this, t, what, until, done] {
            if (done()) {
                t->deleteLater();
                t->stop();
                reply(QStringLiteral("@OK %1 t=%2").arg(what).arg(now()));
            } else if (now() > until) {
                t->deleteLater();
                t->stop();
                reply(QStringLiteral("@ERR %1 timeout").arg(what));
            }
        });
        t->start();
    }

    static bool hasRow(data::DataSet* set, const QStringList& pairs)
    {
        for (int r = 0; r < set->rowCount(); ++r) {
            bool all = true;
            for (int i = 0; i + 1 < pairs.size(); i += 2) {
                const QVariant v = set->value(r, pairs.at(i));
                bool isNumber = false;
                const double want = pairs.at(i + 1).toDouble(&isNumber);
                if (isNumber ? qAbs(v.toDouble() - want) > 1e-6
                             : v.toString().trimmed() != pairs.at(i + 1))
                    all = false;
            }
            if (all)
                return true;
        }
        return false;
    }

    QString digest()
    {
        QCryptographicHash h(QCryptographicHash::Sha256);
        for (const char* sql :
             {"select * from FOURNISSEUR_CLIENT order by F_C, CODE",
              "select * from OPERATION order by F_C, NUM",
              "select * from LISTE_PAIEMENT order by F_C, NUM_PAIEMENT",
              "select * from LISTE_PAIEMENT_LIG order by F_C, NUM_PAIEMENT, NUM"}) {
            QSqlQuery q(data1()->C1->db());
            if (!q.exec(QLatin1String(sql)))
                return QStringLiteral("error:") + oneLine(q.lastError().text());
            while (q.next()) {
                for (int i = 0; i < q.record().count(); ++i)
                    h.addData(q.value(i).toString().toUtf8() + '\x1f');
                h.addData("\n");
            }
        }
        return QString::fromLatin1(h.result().toHex());
    }

    void run(const QString& line)
    {
        const QString cmd = line.section(u' ', 0, 0);
        const QString rest = line.section(u' ', 1);
        QString error;
        if (cmd == QLatin1String("open")) {
            main()->command(kCommandOf.value(rest))->click();
            out(tab(rest) ? QStringLiteral("@OK open") : QStringLiteral("@ERR open ") + rest);
        } else if (cmd == QLatin1String("exec")) {
            // A clerk's entry stands here as the statement the register would post.
            if (data1()->C1->exec(rest).ok(&error))
                out(QStringLiteral("@OK exec t=%1").arg(now()));
            else
                out(QStringLiteral("@ERR exec ") + oneLine(error));
        } else if (cmd == QLatin1String("scalar")) {
            const auto v = data1()->C1->scalar(rest);
            out(v ? QStringLiteral("@OK scalar ") + v->toString()
                  : QStringLiteral("@ERR scalar ") + oneLine(v.message()));
        } else if (cmd == QLatin1String("wait_row")) {
            // wait_row CAPTION|SET TIMEOUT FIELD VALUE [FIELD VALUE]: a row shown by the
            // register's own data set, refreshed by the database's events alone.
            const QStringList a = rest.split(u' ');
            const QString caption = a.value(0).section(u'|', 0, 0);
            const QString setName = a.value(0).section(u'|', 1, 1);
            QWidget* w = tab(caption);
            auto* set = w ? w->findChild<data::DataSet*>(setName) : nullptr;
            if (!set) {
                out(QStringLiteral("@ERR wait_row no register ") + a.value(0));
                return;
            }
            QPointer<data::DataSet> guard(set);
            const QStringList pairs = a.mid(2);
            waitFor(QStringLiteral("wait_row"), a.value(1).toInt(),
                    [guard, pairs] { return guard && hasRow(guard, pairs); });
        } else if (cmd == QLatin1String("validate")) {
            // The payments window's own "Valider" on payment NUM of the open register.
            auto* w = tab(QStringLiteral("Paiement Fournisseur"));
            auto* p = w ? w->findChild<TF_Paiement_Facture*>() : nullptr;
            if (!p || !p->LISTE_PAIEMENT->refresh().ok(&error) ||
                !p->LISTE_PAIEMENT->locate(QStringLiteral("NUM_PAIEMENT"), rest.toInt())) {
                out(QStringLiteral("@ERR validate ") + oneLine(error));
                return;
            }
            const qint64 start = now();
            p->Valider->click();
            out(QStringLiteral("@OK validate start=%1 t=%2").arg(start).arg(now()));
        } else if (cmd == QLatin1String("backup")) {
            auto* routines = main()->findChild<ArchiveRoutines*>();
            QString zip;
            if (routines && routines->engine.backup(QStringLiteral("ARCHIVE"), &error, &zip))
                out(QStringLiteral("@OK backup ") + zip);
            else
                out(QStringLiteral("@ERR backup ") + oneLine(error));
        } else if (cmd == QLatin1String("list_archives")) {
            auto* routines = main()->findChild<ArchiveRoutines*>();
            QList<ArchiveRow> rows;
            if (routines && routines->engine.listArchives(&rows, &error) && !rows.isEmpty()) {
                // Backups of the same minute have no order between them: "has" names one.
                const bool has = std::any_of(rows.cbegin(), rows.cend(),
                                             [&](const ArchiveRow& r) { return r.Name == rest; });
                out(QStringLiteral("@OK list_archives first=%1 count=%2 has=%3")
                        .arg(rows.first().Name)
                        .arg(rows.size())
                        .arg(has ? 1 : 0));
            } else
                out(QStringLiteral("@ERR list_archives ") + oneLine(error));
        } else if (cmd == QLatin1String("open_archive")) {
            auto* routines = main()->findChild<ArchiveRoutines*>();
            if (!routines || !routines->engine.openArchive(rest, &error)) {
                out(QStringLiteral("@ERR open_archive ") + oneLine(error));
                return;
            }
            out(QStringLiteral("@OK open_archive server=%1 db=%2 digest=%3")
                    .arg(data1()->C1->server(), data1()->C1->database(), digest()));
        } else if (cmd == QLatin1String("close_archive")) {
            auto* routines = main()->findChild<ArchiveRoutines*>();
            if (routines && routines->engine.reconnectConfigured(&error))
                out(QStringLiteral("@OK close_archive db=") + data1()->C1->database());
            else
                out(QStringLiteral("@ERR close_archive ") + oneLine(error));
        } else if (cmd == QLatin1String("digest")) {
            out(QStringLiteral("@OK digest ") + digest());
        } else if (cmd == QLatin1String("update")) {
            // What "Oui" to the notification's question starts.
            updateWindow()->SoftwareUpdaterStart(true);
            out(QStringLiteral("@OK update restarted=%1 etat=%2")
                    .arg(m_restarted ? 1 : 0)
                    .arg(oneLine(updateWindow()->Etat_Mise_a_Jour->text())));
        } else if (cmd == QLatin1String("wait_server_version")) {
            // wait_server_version TIMEOUT VERSION: the background check saw it on the server.
            auto* u = updateWindow();
            const QString version = rest.section(u' ', 1, 1);
            waitFor(QStringLiteral("wait_server_version"), rest.section(u' ', 0, 0).toInt(),
                    [u, version] {
                        return u->Version_Produit_Server->text() == version &&
                               u->Version_Produit_Apply->text() == version;
                    });
        } else if (cmd == QLatin1String("wait_dialog")) {
            // wait_dialog TIMEOUT TEXT: a message containing TEXT shown since the last one.
            const QString text = rest.section(u' ', 1);
            waitFor(QStringLiteral("wait_dialog"), rest.section(u' ', 0, 0).toInt(), [this, text] {
                for (qsizetype i = m_dialogMark; i < m_dialogs.shown.size(); ++i) {
                    if (m_dialogs.shown.at(i).text.contains(text))
                        return true;
                }
                return false;
            });
        } else if (cmd == QLatin1String("mark")) {
            m_dialogMark = int(m_dialogs.shown.size());
            out(QStringLiteral("@OK mark %1").arg(m_dialogMark));
        } else if (cmd == QLatin1String("dialogs")) {
            QStringList texts;
            for (int i = m_dialogMark; i < m_dialogs.shown.size(); ++i)
                texts << oneLine(m_dialogs.shown.at(i).text);
            out(QStringLiteral("@OK dialogs %1 %2").arg(texts.size()).arg(texts.join(u" || ")));
        } else if (cmd == QLatin1String("state")) {
            out(QStringLiteral("@OK state open=%1 lost=%2 server=%3")
                    .arg(data1()->C1->isOpen() ? 1 : 0)
                    .arg(data1()->connectionLost() ? 1 : 0)
                    .arg(main()->Serveur->text()));
        } else if (cmd == QLatin1String("quit")) {
            // The rehearsal measures the network, not the program's shutdown.
            out(QStringLiteral("@OK quit"));
            std::_Exit(0);
        } else {
            out(QStringLiteral("@ERR unknown ") + cmd);
        }
    }

public:
    bool m_restarted = false;

private:
    StartUp& m_startUp;
    PrintedDialogs& m_dialogs;
    QSocketNotifier* m_stdin = nullptr;
    QByteArray m_pending;
    std::deque<QString> m_queue;
    bool m_busy = false;
    int m_dialogMark = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fputs("usage: lan_station PROGRAM_FOLDER\n", stderr);
        return 2;
    }
    auto owned = std::make_unique<PrintedDialogs>();
    PrintedDialogs& dialogs = *owned;
    Dialogs::install(std::move(owned));
    // The program folder as the real executable would have it: the program's own copy
    // lies there, so the update reads and replaces that file.
    const QString exe = QDir(args.at(1)).filePath(StartUp::kExecutableName);
    StartUp startUp(exe, dialogs);
    startUp.shareFolder = [] {}; // the server's share is the rehearsal's Samba server
    Station* station = nullptr;
    startUp.createUpdateWindow = [&](TF_PRINCIPAL& main, TData1& data1) {
        return createUpdateWindow(main, data1, exe, startUp.instanceLock(), [&station] {
            out(QStringLiteral("@RESTART %1").arg(now()));
            if (station)
                station->m_restarted = true;
        });
    };
    if (!startUp.start()) {
        out(QStringLiteral("@ERR start ") + oneLine(dialogs.texts().join(u" || ")));
        return 1;
    }
    // The login is not part of the rehearsal: the first user of the database is current.
    startUp.mainWindow()->demarage1 = 1;
    startUp.mainWindow()->show();
    startUp.data1()->setLoggedInUser(startUp.data1()->currentUser());
    Station s(startUp, dialogs);
    station = &s;
    out(QStringLiteral("@READY %1 server=%2").arg(now()).arg(startUp.data1()->C1->server()));
    return QApplication::exec();
}
