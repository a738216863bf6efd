// "Restaurer la base de travail" through the main window, with real clicks: who may use it,
// its two questions (a "Non" to either changes nothing), the steps on the loading splash,
// and a workstation that is not the server.
#include "AppWiring.h"
#include "ArchiveEngine.h"
#include "ArchiveRoutines.h"
#include "Connection.h"
#include "DataSet.h"
#include "Dialogs.h"
#include "ModalScript.h"
#include "RestoreFixture.h"
#include "RibbonClicks.h"
#include "TestMain.h"
#include "TestServer.h"
#include "U_Data1.h"
#include "U_Liste_Archive.h"
#include "U_PRINCIPAL.h"
#include "U_User.h"
#include "WorkingRestore.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace orva;
using orva::test::ModalScript;
using orva::test::restoreLeftovers;
using orva::test::rowDigest;
using orva::test::sql;
using orva::test::TestServer;
using orva::test::whenModal;
using orva::test::workingDatabase;

namespace {

// The same string names the command in the ribbon and is the TACHE value in the rights tables, so
// the clicks and the SQL below must share it.
const QString kCommand = QStringLiteral("B_Restaurer_Base_Travail");

// Every text the loading splash's step line is painted with.
class SplashSteps : public QObject {
public:
    // In paint order, with repeats in a row collapsed: "A", "A", "B", "A" is kept as "A", "B",
    // "A".
    QStringList painted;
    // The filter sits on the application, so the label is recognised by its object name and no
    // pointer to the splash is needed before it exists.
    SplashSteps() { qApp->installEventFilter(this); }
    ~SplashSteps() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // Paint events are watched rather than text changes, so a step counts once it is really
        // drawn. The cast below is unchecked: whatever carries this object name must be a QLabel.
        if (e->type() == QEvent::Paint && o->objectName() == QLatin1String("cxLabelStep")) {
            const QString text = static_cast<QLabel*>(o)->text();
            if (!text.isEmpty() && (painted.isEmpty() || painted.last() != text))
                painted << text;
        }
        // Returning false lets the event go on to the label; the filter just listens.
        return false;
    }
};

} // namespace

// The database, its archive and the data module are made once and shared by the tests, while the
// main window and the scripted dialogs are rebuilt around each one. Members are destroyed in
// reverse order, so the window goes before the data module it points to, and the temporary
// directories go last.
class TestWorkingRestoreWindow : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    QTemporaryDir m_prog;
    QString m_db;
    // Digest of the rows as they stood when the archive was made; the successful restore must
    // bring the working database back to it.
    QString m_archiveDigest;
    std::unique_ptr<TData1> m_data1;
    std::unique_ptr<TF_PRINCIPAL> m_main;
    // Not owned: init hands the object to Dialogs::install and keeps this pointer to script
    // answers and read what was shown. It must not be used once cleanup has installed nullptr.
    ScriptedDialogs* m_dialogs = nullptr;
    // Incremented before use, so the first test inserts CODE 101, the next 102, and no two tests
    // insert the same code.
    int m_partner = 100;

    // The trailing slash matters, because archiveDir appends its relative path directly.
    QString programDir() const { return m_prog.path() + u'/'; }
    QString archiveDir() const { return programDir() + QStringLiteral("PARTAGE/ARCHIVE/"); }
    // Reads the directory anew at each call. QDir sorts by name by default, so two lists can be
    // compared directly.
    QStringList archiveFiles() const { return QDir(archiveDir()).entryList(QDir::Files); }

    // Types the password alone; the user is the row UTILISATEUR was placed on beforehand. The
    // caller must arm this before the action that opens the login and keep the result, whose seen
    // flag is what the tests wait for.
    static std::unique_ptr<ModalScript<TF_User>> loginAsAdmin()
    {
        return std::make_unique<ModalScript<TF_User>>([](TF_User* w) {
            QTest::mouseClick(w->PASS, Qt::LeftButton);
            QTest::keyClicks(w->PASS, QStringLiteral("admin"));
            QTest::keyClick(w->PASS, Qt::Key_Return);
        });
    }

    // Picks the archive shown as `prefix` in the archive list with the mouse and opens it.
    static void openInTheList(const QString& prefix, bool* seen)
    {
        // Armed before the click that opens the list, since a modal window holds up the code that
        // opened it. The prefix is captured by value because the script runs after this function
        // has returned; the flag behind seen must live until then.
        whenModal<TF_Liste_Archive>(
            [prefix](TF_Liste_Archive* w) {
                QTableWidget* g = w->G_Archives;
                for (int r = 0; r < g->rowCount(); ++r) {
                    // visualRect answers in viewport coordinates, hence the click on the viewport
                    // and not on the table. An empty cell has no item, so that is tested first.
                    if (g->item(r, 1) && g->item(r, 1)->text() == prefix)
                        QTest::mouseClick(g->viewport(), Qt::LeftButton, {},
                                          g->visualRect(g->model()->index(r, 1)).center());
                }
                QTest::mouseClick(w->B_Ouvrir, Qt::LeftButton);
            },
            seen);
    }

    QStringList questions() const
    {
        QStringList q;
        for (const ScriptedDialogs::Shown& s : m_dialogs->shown) {
            if (s.kind == QLatin1String("question"))
                q << s.text;
        }
        return q;
    }

private slots:
    // The order makes the later comparisons meaningful: back up, take the digest of that state,
    // then change a row. Without the change after the digest, the working database would start out
    // equal to the archive.
    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        QString error;
        m_db = workingDatabase(m_tmp.path(), archiveDir(), &error);
        const TestServer& s = TestServer::instance();
        QVERIFY2(!m_db.isEmpty(), qPrintable(error));
        m_data1 = std::make_unique<TData1>();
        m_data1->DIR_ORVA_FB = programDir();
        m_data1->SERVEUR_ORVA_FB = s.server();
        m_data1->BASE_ORVA_FB = m_db;
        // Same value as SERVEUR_ORVA_FB, which makes this process count as the server itself; the
        // client workstation test changes just the other one.
        m_data1->localServer = s.server();
        // One hour (3600000 ms), far longer than the tests are expected to take.
        m_data1->changeLogPruneDelayMs = 3600000;
        QVERIFY2(m_data1->connectTo(s.server(), m_db, &error), qPrintable(error));
        ArchiveEngine engine(*m_data1);
        // A fixed clock gives the archive a known date, which the questions and the final message
        // must show as "09/04/2025 08:05".
        engine.clock = [] { return QDateTime(QDate(2025, 4, 9), QTime(8, 5)); };
        QVERIFY2(engine.backup(QStringLiteral("Fin mois"), &error), qPrintable(error));
        m_archiveDigest = rowDigest(m_db, false);
        sql(m_db, QStringLiteral("update FOURNISSEUR_CLIENT set NOM='ALPHA SARL'"));
    }

    void init()
    {
        orva::test::failOnWarnings();
        auto d = std::make_unique<ScriptedDialogs>();
        // The raw pointer is taken before the move, which leaves d empty.
        m_dialogs = d.get();
        Dialogs::install(std::move(d));
        // Adds a row that the archive does not hold, so an unwanted restore would show in the
        // digest of any test that compares it.
        sql(m_db, QStringLiteral("insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values ('C', "
                                 "%1, 'SINCE THE ARCHIVE')")
                      .arg(++m_partner));
        m_main = std::make_unique<TF_PRINCIPAL>(QCoreApplication::applicationFilePath());
        m_main->setData1(m_data1.get());
        m_data1->setStatusView(m_main.get());
        wireWindows(*m_main, *m_data1);
        m_main->terminate = [] {};
        m_data1->UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), QStringLiteral("admin"));
        // Must be armed before show, because the login opens by itself once the main window is up.
        // The title compared at the end of init tells that the login has gone through.
        auto login = loginAsAdmin();
        m_main->resize(1200, 800);
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
        QTRY_VERIFY(login->seen);
        QTRY_COMPARE(m_main->windowTitle(),
                     QStringLiteral("ORVA INVOICE - GESTION DE PAIEMENTS DES FACTURES"));
    }

    void cleanup()
    {
        // The data module outlives the window, so its pointer to the window is cleared before the
        // window is destroyed.
        m_data1->setStatusView(nullptr);
        m_main.reset();
        Dialogs::install(nullptr);
        // Undoes the change made by the client workstation test. Here it also runs when that test
        // fails halfway.
        m_data1->SERVEUR_ORVA_FB = TestServer::instance().server();
    }

    // Off by default: only a rights row ticked by the administrator opens it; on a new
    // database that is the administrator's own.
    void rightOfTheCommand_data()
    {
        QTest::addColumn<QString>("user");
        // Three states: an invalid QVariant means no rights row, 0 a row left unticked, 1 a ticked
        // row.
        QTest::addColumn<QVariant>("valide");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("admin of a new database") << QStringLiteral("admin") << QVariant() << true;
        QTest::newRow("a new clerk, no rights row")
            << QStringLiteral("clerk") << QVariant() << false;
        QTest::newRow("a clerk after Ajouter les Taches")
            << QStringLiteral("clerk") << QVariant(0) << false;
        QTest::newRow("a clerk the administrator ticked")
            << QStringLiteral("clerk") << QVariant(1) << true;
    }
    void rightOfTheCommand()
    {
        QFETCH(QString, user);
        QFETCH(QVariant, valide);
        QFETCH(bool, enabled);
        QVERIFY(m_main->command(kCommand));
        QCOMPARE(m_main->command(kCommand)->text(), QStringLiteral("Restaurer la base de travail"));
        sql(m_db, QStringLiteral("update or insert into UTILISATEUR (UTILISATEUR) values ('clerk') "
                                 "matching (UTILISATEUR)"));
        // Each case starts without a rights row for the clerk, so the row left by the case before
        // cannot decide the result.
        sql(m_db, QStringLiteral("delete from UTILISATEUR_TACHE where UTILISATEUR='clerk'"));
        if (valide.isValid())
            sql(m_db, QStringLiteral("insert into UTILISATEUR_TACHE (UTILISATEUR, TACHE, VALIDE) "
                                     "values ('clerk', '%1', %2)")
                          .arg(kCommand)
                          .arg(valide.toInt()));
        // The clerk was written by direct SQL and not through this dataset, so the search is
        // retried until the row turns up.
        QTRY_VERIFY(m_data1->UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), user));
        // Applies the rights of the user the dataset now stands on; without this call the command
        // would keep the state set for the admin at login.
        m_main->Tache_Open();
        QCOMPARE(m_main->command(kCommand)->isEnabled(), enabled);
        m_data1->UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), QStringLiteral("admin"));
    }

    // A database made before the command gets the task from the migration, ticked for
    // nobody.
    void olderDatabaseGetsTheTaskTickedForNobody()
    {
        TestServer& s = TestServer::instance();
        QString error;
        const QString older = s.createDatabase(QStringLiteral("older"), true, &error);
        QVERIFY2(!older.isEmpty(), qPrintable(error));
        // Removing the rights rows and then the task itself imitates a database made before the
        // command; connecting to it below must put the task back, once, with no rights row.
        sql(older, QStringLiteral("delete from UTILISATEUR_TACHE where TACHE='%1'").arg(kCommand));
        sql(older, QStringLiteral("delete from TACHE where TACHE='%1'").arg(kCommand));
        TData1 d;
        QVERIFY2(d.connectTo(s.server(), older, &error), qPrintable(error));
        QCOMPARE(
            d.C1->scalar(
                    QStringLiteral("select count(*) from TACHE where TACHE='%1'").arg(kCommand))
                ->toInt(),
            1);
        QCOMPARE(d.C1->scalar(QStringLiteral("select count(*) from UTILISATEUR_TACHE where "
                                             "TACHE='%1'")
                                  .arg(kCommand))
                     ->toInt(),
                 0);
        // Declared after d, so it is destroyed first and never holds a pointer to a dead data
        // module.
        TF_PRINCIPAL main(QCoreApplication::applicationFilePath());
        main.setData1(&d);
        QVERIFY(d.UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), QStringLiteral("admin")));
        main.Tache_Open();
        QVERIFY(!main.command(kCommand)->isEnabled());
        // The counter-check: another command is enabled for the same user, so the disabled one
        // above is not merely a window where no rights were applied.
        QVERIFY(main.command(QStringLiteral("B_Restore_base"))->isEnabled());
    }

    // Each question shows the archive's date; "Non" to either leaves everything as it was.
    void noToEitherQuestionChangesNothing_data()
    {
        // Serves both as a flag and as a count: 0 scripts "Non" and expects 1 question, 1 scripts
        // "Oui" then "Non" and expects 2.
        QTest::addColumn<int>("yesFirst");
        QTest::newRow("Non to the first question") << 0;
        QTest::newRow("Oui, then Non to the second") << 1;
    }
    void noToEitherQuestionChangesNothing()
    {
        QFETCH(int, yesFirst);
        const QString before = rowDigest(m_db, true);
        const QStringList archives = archiveFiles();
        const QStringList beside = restoreLeftovers(m_db);
        if (yesFirst)
            m_dialogs->answers << QMessageBox::Yes;
        m_dialogs->answers << QMessageBox::No;
        bool listed = false;
        openInTheList(QStringLiteral("Fin mois"), &listed);
        orva::test::clickRibbonDropDown(m_main->dxRibbon1, QStringLiteral("ARCHIVE"), kCommand);
        QTRY_VERIFY(listed);
        QTRY_COMPARE(questions().size(), 1 + yesFirst);
        // Nothing else comes: no step, no message.
        QTest::qWait(200);
        // Counts dialogs of any kind, where the line above counted questions alone; equal numbers
        // mean no message was added.
        QCOMPARE(m_dialogs->shown.size(), 1 + yesFirst);
        for (const ScriptedDialogs::Shown& q : m_dialogs->shown) {
            QVERIFY2(q.text.contains(QLatin1String("09/04/2025 08:05")), qPrintable(q.text));
            // "Non" is the default button, so a stray Enter does not start a restore.
            QCOMPARE(q.defaultButton, QMessageBox::No);
            QCOMPARE(q.title, ArchiveRoutines::kRestoreTitle);
        }
        QVERIFY(questions().first().contains(QStringLiteral("« Fin mois »")));
        QCOMPARE(rowDigest(m_db, true), before);
        QCOMPARE(archiveFiles(), archives);
        QCOMPARE(restoreLeftovers(m_db), beside);
        QVERIFY(m_data1->C1->isOpen());
        QCOMPARE(m_data1->C1->database(), m_db);
        QVERIFY(m_main->dxRibbon1->isEnabled());
    }

    // A workstation that is not the server is told where the restore is done, and nothing
    // is asked.
    void aClientWorkstationIsToldToUseTheServer()
    {
        // Just the configured server changes, localServer stays, and the two no longer agree. The
        // open connection is not touched.
        m_data1->SERVEUR_ORVA_FB =
            QStringLiteral("localhost/%1").arg(TestServer::instance().port());
        orva::test::clickRibbonDropDown(m_main->dxRibbon1, QStringLiteral("ARCHIVE"), kCommand);
        QTRY_COMPARE(m_dialogs->texts(), QStringList{WorkingRestore::notOnServer(*m_data1)});
        QVERIFY(m_dialogs->texts().first().contains(QStringLiteral("sur le serveur lui-même")));
        QTest::qWait(200);
        // No script was armed for the archive list, so had the list opened it would still be the
        // active modal window here.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        QCOMPARE(m_dialogs->shown.size(), 1);
    }

    // "Oui" twice: every step on the splash, the archive's rows in the working database, the
    // login again on it.
    void yesTwiceRestoresWithEveryStepOnTheSplash()
    {
        m_dialogs->answers << QMessageBox::Yes << QMessageBox::Yes;
        SplashSteps steps;
        bool listed = false;
        openInTheList(QStringLiteral("Fin mois"), &listed);
        // A second script is needed, since the one in init served the first login. It is armed
        // before the click because the login comes at the end of the restore that the click
        // starts.
        auto login = loginAsAdmin();
        orva::test::clickRibbonDropDown(m_main->dxRibbon1, QStringLiteral("ARCHIVE"), kCommand);
        QTRY_VERIFY(listed);
        // A whole restore runs before this login, hence 60 seconds in place of the 5 that
        // QTRY_VERIFY allows by default.
        QTRY_VERIFY_WITH_TIMEOUT(login->seen, 60000);
        const QStringList texts = m_dialogs->texts();
        QVERIFY2(texts.last().startsWith(QStringLiteral("La base de travail est restaurée depuis "
                                                        "l'archive « Fin mois » du 09/04/2025 "
                                                        "08:05.")),
                 qPrintable(texts.join(u'\n')));
        // Equality means that the renamed partner and the rows inserted since the archive are
        // gone. The second argument must be the one used in initTestCase for the digests to be
        // comparable.
        QCOMPARE(rowDigest(m_db, false), m_archiveDigest);
        QCOMPARE(m_data1->C1->database(), m_db);
        QVERIFY(m_data1->C1->isOpen());
        QStringList named;
        for (const QString& p : std::as_const(steps.painted)) {
            for (const WorkingRestore::Step s : WorkingRestore::steps()) {
                const QString name = WorkingRestore::stepName(s);
                // A step is painted as its bare name or as the name, " : " and a detail. Painted
                // "A", "A : 10", "B" gives "A", "B": the first sight of each step is kept, so the
                // comparison below checks both that none is missing and that they came in order.
                if ((p == name || p.startsWith(name + QStringLiteral(" : "))) &&
                    !named.contains(name))
                    named << name;
            }
        }
        QStringList expected;
        for (const WorkingRestore::Step s : WorkingRestore::steps())
            expected << WorkingRestore::stepName(s);
        QCOMPARE(named, expected);
        // The safety backup is listed among the archives.
        QVERIFY2(
            !archiveFiles().filter(QRegularExpression(QStringLiteral("^SECURITE__"))).isEmpty(),
            qPrintable(archiveFiles().join(u',')));
    }
};

// The moc file included after this is needed because the Q_OBJECT class is defined in a .cpp and
// not in a header.
ORVA_TEST_MAIN(TestWorkingRestoreWindow)
#include "tst_working_restore_window.moc"
