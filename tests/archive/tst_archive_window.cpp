// The archive view and the long jobs through the main window with the real registers,
// driven by mouse and keyboard: "Sauvegarde", "Restauration" and "Fermer L'Archive" with a
// payment being typed and a register open, and what the other commands do while a backup
// or an archive opening runs.
#include "AlertWindow.h"
#include "AppSettings.h"
#include "AppWiring.h"
#include "ArchiveNames.h"
#include "BackupJob.h"
#include "BackupRecord.h"
#include "Connection.h"
#include "DataSet.h"
#include "DbEditors.h"
#include "Dialogs.h"
#include "Leftovers.h"
#include "ModalScript.h"
#include "PageControl.h"
#include "PendingEdits.h"
#include "Ribbon.h"
#include "StatusField.h"
#include "TestMain.h"
#include "TestServer.h"
#include "ToolRunner.h"
#include "U_Confirmer.h"
#include "U_Data1.h"
#include "U_Liste_Archive.h"
#include "U_PRINCIPAL.h"
#include "U_Paiement_Facture.h"
#include "U_Sauvgarder_Archive.h"
#include "U_Telecharger_Mise_a_Jour.h"
#include "U_User.h"
#include "UpdateFixture.h"
#include "UpdateVersion.h"

#include <QDirIterator>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

using namespace orva;
using orva::test::ModalScript;
using orva::test::TestServer;
using orva::test::whenModal;
using orva::update::GetProductVersionText;

namespace {

// Passes every run to the real tools; `inject` runs first and may answer in their place.
class FaultRunner : public ToolRunner {
public:
    std::function<std::optional<ToolResult>(const ToolCommand&)> inject;
    ToolResult run(const ToolCommand& c, const LineHandler& onLine) override
    {
        if (inject) {
            if (auto r = inject(c))
                return *r;
        }
        return m_real.run(c, onLine);
    }

private:
    ProcessToolRunner m_real;
};

bool isTool(const ToolCommand& c, const char* program, const char* firstArg)
{
    return c.program.endsWith(QLatin1String(program)) && !c.arguments.isEmpty() &&
           c.arguments.first() == QLatin1String(firstArg);
}

} // namespace

class TestArchiveWindow : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;  // the program's temporary folders land here
    QTemporaryDir m_prog; // the program folder (its shared folder holds ARCHIVE)
    QString m_db;
    std::unique_ptr<data::Connection> m_other; // reads the working database back
    std::unique_ptr<TData1> m_data1;
    std::unique_ptr<TF_PRINCIPAL> m_main;
    ScriptedDialogs* m_dialogs = nullptr;
    FaultRunner* m_runner = nullptr;
    int m_terminations = 0;

    QString programDir() const { return m_prog.path() + u'/'; }
    QString archiveDir() const { return programDir() + QStringLiteral("PARTAGE/ARCHIVE/"); }
    QString sideFile() const { return sideFilePath(m_db, QStringLiteral("admin")); }

    void exec(data::Connection& c, const QString& sql)
    {
        QString error;
        QVERIFY2(c.exec(sql).ok(&error), qPrintable(error + u'\n' + sql));
    }

    // NUM_PAIEMENT:MONTANT_PAIEMENT of the suppliers' payments of a database, in order.
    static QStringList payments(data::Connection& c)
    {
        QStringList rows;
        QSqlQuery q(c.db());
        q.exec(QStringLiteral("select NUM_PAIEMENT, MONTANT_PAIEMENT from LISTE_PAIEMENT where "
                              "F_C='F' order by NUM_PAIEMENT"));
        while (q.next())
            rows << QStringLiteral("%1:%2").arg(q.value(0).toInt()).arg(q.value(1).toDouble());
        return rows;
    }

    // The same, as the payments window shows them.
    static QStringList shown(TF_Paiement_Facture* w)
    {
        QStringList rows;
        data::DataSet* ds = w->LISTE_PAIEMENT;
        for (int r = 0; r < ds->rowCount(); ++r)
            rows << QStringLiteral("%1:%2")
                        .arg(ds->value(r, QStringLiteral("NUM_PAIEMENT")).toInt())
                        .arg(ds->value(r, QStringLiteral("MONTANT_PAIEMENT")).toDouble());
        rows.sort();
        return rows;
    }

    PageControl* tabs() const { return m_main->cxPageControl2; }
    QString currentCaption() const { return tabs()->tabText(tabs()->currentIndex()); }

    // The window of an open tab, null when the tab is not open.
    template <class W> W* windowOfTab(const QString& caption) const
    {
        for (int i = 0; i < tabs()->count(); ++i) {
            if (tabs()->tabText(i) == caption)
                return tabs()->widget(i)->findChild<W*>();
        }
        return nullptr;
    }

    // Clicks a collapsed ribbon tab's header, then the entry of `command` in its drop-down
    // when the drop-down opens and the entry is enabled. False when nothing could be clicked.
    bool tryDropDown(const QString& tabCaption, const QString& command)
    {
        Ribbon* r = m_main->dxRibbon1;
        auto* bar = r->findChild<QTabBar*>(QStringLiteral("RibbonTabs"));
        if (!bar || !r->isCollapsed())
            return false;
        int tab = -1;
        for (int i = 0; i < bar->count(); ++i) {
            if (bar->tabText(i) == tabCaption)
                tab = i;
        }
        QMenu* before = r->dropDown();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
        QCoreApplication::processEvents();
        QMenu* menu = r->dropDown();
        if (!menu || menu == before || !menu->isVisible())
            return false;
        auto* entry = menu->findChild<QAction*>(command);
        if (!entry || !entry->isEnabled()) {
            menu->close();
            return false;
        }
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
        // The entry's command is queued: it runs now.
        QCoreApplication::processEvents();
        return true;
    }

    void clickDropDown(const QString& tabCaption, const QString& command)
    {
        QVERIFY2(tryDropDown(tabCaption, command), qPrintable(command));
    }

    // The suppliers' payments window, opened through the ribbon.
    TF_Paiement_Facture* openPayments()
    {
        clickDropDown(QStringLiteral("PAIEMENT"), QStringLiteral("B_Paiement_Fournisseur"));
        auto* w = windowOfTab<TF_Paiement_Facture>(QStringLiteral("Paiement Fournisseur"));
        [&] { QTRY_VERIFY(w && w->isVisible()); }();
        return w;
    }

    // A new payment of `amount` typed in the payments window and not stored.
    void typeNewPayment(TF_Paiement_Facture* w, const QString& amount)
    {
        QTest::mouseClick(w->Nouveau, Qt::LeftButton);
        w->A2->setFocus();
        QTest::keyClick(w->A2, Qt::Key_Down);
        QTest::mouseClick(w->A6, Qt::LeftButton);
        QTest::keyClick(w->A6, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(w->A6, amount);
        QCOMPARE(w->LISTE_PAIEMENT->state(), data::DataSet::State::Insert);
        QCOMPARE(w->LISTE_PAIEMENT->value(QStringLiteral("MONTANT_PAIEMENT")).toDouble(),
                 amount.toDouble());
    }

    // Logs in on the login window the program shows next, as admin.
    static std::unique_ptr<ModalScript<TF_User>> loginAsAdmin()
    {
        return std::make_unique<ModalScript<TF_User>>([](TF_User* w) {
            QTest::mouseClick(w->PASS, Qt::LeftButton);
            QTest::keyClicks(w->PASS, QStringLiteral("admin"));
            QTest::keyClick(w->PASS, Qt::Key_Return);
        });
    }

    // "Sauvegarde" through the ribbon under the typed name; the zip's name.
    QString backupThroughTheRibbon(const QString& name)
    {
        whenModal<TF_Sauvgarder_Archive>([name](TF_Sauvgarder_Archive* w) {
            // The proposed name is selected: typing replaces it. Letters beyond ASCII come as
            // a keyboard layout sends them, with their text and no key code of their own.
            for (const QChar c : name) {
                if (c.unicode() < 128)
                    QTest::keyClick(w->A1, c.toLatin1());
                else
                    QTest::sendKeyEvent(QTest::Click, w->A1, Qt::Key_unknown, QString(c),
                                        Qt::NoModifier);
            }
            QTest::mouseClick(w->B_OK, Qt::LeftButton);
        });
        const qsizetype before = m_dialogs->shown.size();
        const QString done = QStringLiteral("Sauvegarde terminée : ");
        auto announced = [&] {
            for (qsizetype i = before; i < m_dialogs->shown.size(); ++i) {
                if (m_dialogs->shown.at(i).text.startsWith(done))
                    return m_dialogs->shown.at(i).text.mid(done.size());
            }
            return QString();
        };
        clickDropDown(QStringLiteral("ARCHIVE"), QStringLiteral("B_Sauvgarger_Base"));
        [&] { QTRY_VERIFY2(!announced().isEmpty(), qPrintable(m_dialogs->texts().join(u'\n'))); }();
        return announced();
    }

    // "Restauration" through the ribbon, opening the newest archive, and the login on it
    // (left to the caller when `login` is false).
    void openNewestArchive(bool login = true)
    {
        whenModal<TF_Liste_Archive>(
            [](TF_Liste_Archive* w) { QTest::mouseClick(w->B_Ouvrir, Qt::LeftButton); });
        auto script = login ? loginAsAdmin() : nullptr;
        clickDropDown(QStringLiteral("ARCHIVE"), QStringLiteral("B_Restore_base"));
        if (script) {
            QTRY_VERIFY(script->seen);
        }
        QTRY_VERIFY(m_main->Panel_ARCHIVE->isVisible());
    }

    // Plain database copies (.nbk), zips or partial copies left in the temporary folders.
    QStringList leftovers() const
    {
        return test::filesLeft({m_tmp.path()}, {QStringLiteral(".nbk"), QStringLiteral(".part"),
                                                QStringLiteral(".zip")});
    }

private slots:
    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        qputenv("TMPDIR", m_tmp.path().toUtf8());
        TestServer& s = TestServer::instance();
        s.useTestSettings();
        QFile::setPermissions(m_prog.path(), QFileDevice::Permissions(0x7777));
        QString error;
        // A long path: the status strip cannot show it whole.
        m_db = s.createDatabase(QStringLiteral("the_firms_working_database_of_this_year"), true,
                                &error);
        QVERIFY2(!m_db.isEmpty(), qPrintable(error));
        m_other = s.connect(m_db, &error);
        QVERIFY2(m_other, qPrintable(error));
        exec(*m_other,
             QStringLiteral(
                 "insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values ('F', 1, 'ALPHA')"));
        for (const char* task : {"B_Sauvgarger_Base", "B_Restore_base"})
            exec(*m_other,
                 QStringLiteral(
                     "update or insert into UTILISATEUR_TACHE (UTILISATEUR, TACHE, VALIDE) "
                     "values ('admin', '%1', 1) matching (UTILISATEUR, TACHE)")
                     .arg(QLatin1String(task)));
        m_data1 = std::make_unique<TData1>();
        m_data1->DIR_ORVA_FB = programDir();
        m_data1->SERVEUR_ORVA_FB = s.server();
        m_data1->BASE_ORVA_FB = m_db;
        m_data1->localServer = s.server();
        QVERIFY2(m_data1->connectTo(s.server(), m_db, &error), qPrintable(error));
    }

    // A started program on the working database, logged in as admin.
    void init()
    {
        orva::test::failOnWarnings();
        auto d = std::make_unique<ScriptedDialogs>();
        m_dialogs = d.get();
        Dialogs::install(std::move(d));
        auto r = std::make_unique<FaultRunner>();
        m_runner = r.get();
        ToolRunner::install(std::move(r));
        QVERIFY(QDir().mkpath(archiveDir()));
        m_main = std::make_unique<TF_PRINCIPAL>(QCoreApplication::applicationFilePath());
        m_main->setData1(m_data1.get());
        m_data1->setStatusView(m_main.get());
        wireWindows(*m_main, *m_data1);
        m_terminations = 0;
        m_main->terminate = [this] { ++m_terminations; };
        m_data1->UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), QStringLiteral("admin"));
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
        m_data1->setStatusView(nullptr);
        if (m_main)
            m_main->closeRegisterTabs();
        m_main.reset();
        ToolRunner::install(nullptr);
        Dialogs::install(nullptr);
        // Back on the working database whatever the test left.
        if (m_data1->C1->database() != m_db || !m_data1->C1->isOpen()) {
            m_data1->C1->close();
            QString error;
            QVERIFY2(m_data1->connectTo(m_data1->SERVEUR_ORVA_FB, m_db, &error), qPrintable(error));
        }
        QFile::remove(sideFile());
        QDir(archiveDir()).removeRecursively();
        exec(*m_other, QStringLiteral("delete from LISTE_PAIEMENT"));
    }

    // Each database keeps what was typed on it, and every register shows the database in
    // use: going into the archive and coming back, with a payment being typed each time.
    void switchingSettlesEditsOnTheDatabaseTheyWereTypedOn()
    {
        exec(*m_other, QStringLiteral("insert into LISTE_PAIEMENT (F_C, NUM_PAIEMENT, CODE, "
                                      "MONTANT_PAIEMENT, VALIDE) values ('F', 1, 1, 100, 0)"));
        backupThroughTheRibbon(QStringLiteral("Avant"));
        // After the backup the working payment 1 differs from the archived one.
        exec(*m_other, QStringLiteral("update LISTE_PAIEMENT set MONTANT_PAIEMENT=200"));

        TF_Paiement_Facture* w = openPayments();
        QVERIFY(w);
        QTRY_COMPARE(shown(w), QStringList{QStringLiteral("1:200")});
        typeNewPayment(w, QStringLiteral("1500"));
        m_dialogs->shown.clear();
        m_dialogs->answers << QMessageBox::Yes;
        openNewestArchive();
        QCOMPARE(m_dialogs->texts(),
                 QStringList{PendingEdits::question(QStringLiteral("Paiement Fournisseur"))});
        QCOMPARE(m_data1->C1->database(), sideFile());
        // Stored where it was typed; the copy holds what the archive held.
        QCOMPARE(payments(*m_other), (QStringList{"1:200", "2:1500"}));
        QString error;
        auto copy = TestServer::instance().connect(sideFile(), &error);
        QVERIFY2(copy, qPrintable(error));
        QCOMPARE(payments(*copy), QStringList{QStringLiteral("1:100")});
        // The status strip reads the copy's path from both ends; the tooltip holds it whole.
        auto* field = qobject_cast<StatusField*>(m_main->Database);
        QVERIFY(field);
        QCOMPARE(field->text(), sideFile());
        QCOMPARE(field->toolTip(), sideFile());
        const QString path = field->shownText();
        QVERIFY2(path != sideFile(), "the path fits the field: nothing to show here");
        QVERIFY2(path.startsWith(sideFile().left(8)) && path.endsWith(QStringLiteral("_admin.FDB")),
                 qPrintable(path));
        QVERIFY(field->fontMetrics().horizontalAdvance(path) <= field->contentsRect().width());
        // The open register shows the copy.
        QCOMPARE(tabs()->captions(),
                 (QStringList{TF_PRINCIPAL::kHomeCaption, QStringLiteral("Paiement Fournisseur")}));
        w = windowOfTab<TF_Paiement_Facture>(QStringLiteral("Paiement Fournisseur"));
        QVERIFY(w);
        QTRY_COMPARE(shown(w), QStringList{QStringLiteral("1:100")});

        // Typed in the copy, stored in the copy before it closes.
        tabs()->setCurrentIndex(1);
        QTRY_VERIFY(w->isVisible());
        typeNewPayment(w, QStringLiteral("700"));
        m_dialogs->shown.clear();
        m_dialogs->answers << QMessageBox::Yes;
        auto login = loginAsAdmin();
        QTest::mouseClick(m_main->B_Fermer_Archive, Qt::LeftButton);
        QTRY_VERIFY(login->seen);
        QTRY_VERIFY(m_main->Panel_ARCHIVE->isHidden());
        QCOMPARE(m_dialogs->texts(),
                 QStringList{PendingEdits::question(QStringLiteral("Paiement Fournisseur"))});
        QCOMPARE(m_data1->C1->database(), m_db);
        QCOMPARE(payments(*copy), (QStringList{"1:100", "2:700"}));
        QCOMPARE(payments(*m_other), (QStringList{"1:200", "2:1500"}));
        w = windowOfTab<TF_Paiement_Facture>(QStringLiteral("Paiement Fournisseur"));
        QVERIFY(w);
        QTRY_COMPARE(shown(w), (QStringList{"1:200", "2:1500"}));
        // The plain copy of the archive went with it.
        QVERIFY(!QFile::exists(sideFile()));
    }

    // "Annuler" to the question about the typed payment keeps the working database.
    void cancellingTheQuestionKeepsTheWorkingDatabase()
    {
        backupThroughTheRibbon(QStringLiteral("Avant"));
        TF_Paiement_Facture* w = openPayments();
        QVERIFY(w);
        typeNewPayment(w, QStringLiteral("1500"));
        m_dialogs->shown.clear();
        m_dialogs->answers << QMessageBox::Cancel;
        bool listShown = false;
        whenModal<TF_Liste_Archive>(
            [](TF_Liste_Archive* l) { QTest::mouseClick(l->B_Ouvrir, Qt::LeftButton); },
            &listShown);
        ModalScript<TF_User> login(
            [](TF_User* l) { QTest::mouseClick(l->Anuller, Qt::LeftButton); });
        clickDropDown(QStringLiteral("ARCHIVE"), QStringLiteral("B_Restore_base"));
        QTRY_VERIFY(listShown);
        QTRY_COMPARE(m_dialogs->texts(),
                     QStringList{PendingEdits::question(QStringLiteral("Paiement Fournisseur"))});
        QCoreApplication::processEvents();
        QVERIFY(!login.seen);
        QVERIFY(m_main->Panel_ARCHIVE->isHidden());
        QCOMPARE(m_data1->C1->database(), m_db);
        QVERIFY(!QFile::exists(sideFile()));
        QCOMPARE(windowOfTab<TF_Paiement_Facture>(QStringLiteral("Paiement Fournisseur")), w);
        QCOMPARE(w->LISTE_PAIEMENT->state(), data::DataSet::State::Insert);
        QCOMPARE(payments(*m_other), QStringList());
    }

    // Under the C locale the tools still read accented names: a backup named "Clôture été"
    // is made and opens back.
    void anAccentedNameBacksUpAndOpensUnderTheCLocale()
    {
        const QByteArray lcAll = qgetenv("LC_ALL");
        const QByteArray lang = qgetenv("LANG");
        const auto restore = qScopeGuard([&] {
            qputenv("LC_ALL", lcAll);
            qputenv("LANG", lang);
        });
        // What the tools inherit from a program started under the C locale (Qt itself
        // switches to UTF-8 but leaves the environment as it was).
        qputenv("LC_ALL", "C");
        qputenv("LANG", "C");
        const QString zip = backupThroughTheRibbon(QStringLiteral("Clôture été"));
        QVERIFY2(zip.startsWith(QStringLiteral("Clôture été__")), qPrintable(zip));
        QVERIFY(QFile::exists(archiveDir() + zip));
        openNewestArchive();
        QVERIFY2(m_main->ArchiveCaption->text().endsWith(zip.chopped(4)),
                 qPrintable(m_main->ArchiveCaption->text()));
        QCOMPARE(m_data1->C1->database(), sideFile());
        QCOMPARE(m_data1->C1->scalar(QStringLiteral("select NOM from FOURNISSEUR_CLIENT")).value(),
                 QVariant(QStringLiteral("ALPHA")));
        QVERIFY2(leftovers().isEmpty(), qPrintable(leftovers().join(u'\n')));
    }

    // "Sauvegarde" whose proof fails: the clerk is told which step failed, through the
    // Dialogs service; the zip stays under its failure name and the journal says so.
    void aBackupWhoseProofFailsSaysSo_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("says");
        QTest::newRow("the trial restore fails")
            << "restore" << BackupJob::kProofStep << "gbak: ERROR:simulated restore failure";
        QTest::newRow("the restored copy lacks a partner")
            << "short" << BackupJob::kCompareStep
            << "FOURNISSEUR_CLIENT : 1 lignes dans la base, 0 dans la copie restaurée";
    }
    void aBackupWhoseProofFailsSaysSo()
    {
        QFETCH(QString, fault);
        QFETCH(QString, step);
        QFETCH(QString, says);
        m_runner->inject = [&](const ToolCommand& c) -> std::optional<ToolResult> {
            if (!isTool(c, "gbak", "-c"))
                return std::nullopt;
            if (fault == QLatin1String("restore")) {
                ToolResult r;
                r.started = true;
                r.exitCode = 1;
                r.output = says.toUtf8() + '\n';
                return r;
            }
            ProcessToolRunner real;
            ToolResult r = real.run(c);
            const QString target = c.arguments.last();
            TestServer::instance().isql(target.mid(target.indexOf(u':') + 1),
                                        QStringLiteral("delete from FOURNISSEUR_CLIENT; commit;"));
            return r;
        };
        whenModal<TF_Sauvgarder_Archive>([](TF_Sauvgarder_Archive* w) {
            QTest::keyClicks(w->A1, QStringLiteral("Fin mois"));
            QTest::mouseClick(w->B_OK, Qt::LeftButton);
        });
        clickDropDown(QStringLiteral("ARCHIVE"), QStringLiteral("B_Sauvgarger_Base"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_dialogs->shown.isEmpty(), 60000);
        QCOMPARE(m_dialogs->shown.size(), 1);
        const ScriptedDialogs::Shown& shown = m_dialogs->shown.first();
        QCOMPARE(shown.kind, QStringLiteral("error"));
        QVERIFY2(shown.text.startsWith(QStringLiteral("Échec de l'étape « %1 »").arg(step)) &&
                     shown.text.contains(says),
                 qPrintable(shown.text));

        const QStringList files = QDir(archiveDir()).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QVERIFY2(files.first().startsWith(QStringLiteral("Fin mois__")) &&
                     files.first().endsWith(QStringLiteral(".ECHEC.zip")),
                 qPrintable(files.first()));
        QCOMPARE(m_other
                     ->scalar(QStringLiteral("select first 1 RESULTAT || ' ' || ETAPE from "
                                             "SAUVEGARDE order by DEBUT desc, ID desc"))
                     ->toString(),
                 BackupRecord::kFailed + u' ' + step);
        QVERIFY2(leftovers().isEmpty(), qPrintable(leftovers().join(u'\n')));
    }

    // While a backup or an archive opening runs, nothing ends the program, replaces the
    // user or starts another job: "Mettre à jour" on the update notification answered
    // "Oui", "Quitter", the close box, "Changer Utilisateur", "Sauvegarde". Once the job
    // has ended they act again.
    void aLongJobHoldsTheCommandsThatWouldEndIt_data()
    {
        QTest::addColumn<QString>("job");
        QTest::addColumn<QString>("heldTool"); // the gbak run during which the clerk acts
        QTest::newRow("Sauvegarde") << "Sauvegarde"
                                    << "-b";
        QTest::newRow("Restauration") << "Restauration"
                                      << "-c";
    }
    void aLongJobHoldsTheCommandsThatWouldEndIt()
    {
        QFETCH(QString, job);
        QFETCH(QString, heldTool);
        using namespace orva::test;
        // A newer signed copy waits in the Updates folder: the notification offers it.
        QTemporaryDir keys;
        MinisignKey key;
        QVERIFY(key.make(keys.path()));
        // No copy from an earlier row: at its creation the window would update at once.
        for (const char* folder : {"Updates", "PARTAGE/Updates"})
            QDir(programDir() + QLatin1String(folder)).removeRecursively();
        const QString exe = programDir() + QStringLiteral("ORVA_INVOICE");
        QVERIFY(stampedCopy(exe, QStringLiteral("1.0.0.5")));
        const AppSettings saved = AppSettings::load();
        const auto restoreSettings = qScopeGuard([saved] { (void)saved.save(); });
        AppSettings s = saved;
        s.updateSite = QStringLiteral("https://127.0.0.1:1");
        s.updatePublisherKey = key.publicLine;
        s.updateCheckPeriodMs = QStringLiteral("100");
        s.updateAlertShowMs = QStringLiteral("600000");
        s.updateAlertSlideMs = QStringLiteral("10");
        QVERIFY(s.save());
        int restarts = 0;
        auto* update = qobject_cast<TF_Telecharger_Mise_a_Jour*>(
            createUpdateWindow(*m_main, *m_data1, exe, nullptr, [&] { ++restarts; }));
        QVERIFY(update);
        m_main->setUpdateWindow(update);
        QVERIFY(signedCopy(key, programDir() + QStringLiteral("Updates/ORVA_INVOICE"),
                           QStringLiteral("1.0.0.6")));
        QTRY_VERIFY(update->Alert_Mise_A_Jours->isVisible());
        if (job == QLatin1String("Restauration"))
            backupThroughTheRibbon(QStringLiteral("Avant"));
        m_dialogs->shown.clear();

        bool acted = false;
        bool during = false;
        bool closed = true;
        int loginsDuring = 0;
        bool nameAsked = false;
        orva::test::EveryModal<TF_User> logins([&](TF_User* l) {
            loginsDuring += during;
            QTest::mouseClick(l->PASS, Qt::LeftButton);
            QTest::keyClicks(l->PASS, QStringLiteral("admin"));
            QTest::keyClick(l->PASS, Qt::Key_Return);
        });
        m_runner->inject = [&](const ToolCommand& c) -> std::optional<ToolResult> {
            if (acted || !isTool(c, "gbak", heldTool.toLatin1().constData()))
                return std::nullopt;
            acted = true;
            during = true;
            const auto after = qScopeGuard([&] { during = false; });
            m_dialogs->answers << QMessageBox::Yes;
            QTest::mouseClick(update->Alert_Mise_A_Jours->Button0, Qt::LeftButton);
            QCoreApplication::processEvents();
            tryDropDown(QStringLiteral("FICHIER"), QStringLiteral("B_Quitter"));
            tryDropDown(QStringLiteral("FICHIER"), QStringLiteral("B_Changer_Utulisateur"));
            {
                ModalScript<TF_Sauvgarder_Archive> name([&](TF_Sauvgarder_Archive* d) {
                    nameAsked = true;
                    QTest::mouseClick(d->B_Annuler, Qt::LeftButton);
                });
                tryDropDown(QStringLiteral("ARCHIVE"), QStringLiteral("B_Sauvgarger_Base"));
            }
            ModalScript<TF_Confirmer> exitQuestion(
                [](TF_Confirmer* q) { QTest::mouseClick(q->Valider, Qt::LeftButton); });
            closed = m_main->close();
            return std::nullopt;
        };
        if (job == QLatin1String("Sauvegarde"))
            backupThroughTheRibbon(QStringLiteral("Pendant"));
        else
            openNewestArchive(false);
        m_runner->inject = nullptr;
        QVERIFY(acted);
        QCOMPARE(m_terminations, 0);
        QCOMPARE(restarts, 0);
        QVERIFY(!closed);
        QVERIFY(m_main->isVisible());
        QCOMPARE(loginsDuring, 0);
        QVERIFY(!nameAsked);
        QCOMPARE(GetProductVersionText(exe), QStringLiteral("1.0.0.5"));
        QVERIFY2(leftovers().isEmpty(), qPrintable(leftovers().join(u'\n')));
        // The clerk was told why, once for the notification and once for the close box.
        const QString refusal =
            QStringLiteral("%1 en cours : attendez qu'elle soit terminée.")
                .arg(job == QLatin1String("Sauvegarde") ? QStringLiteral("Sauvegarde")
                                                        : QStringLiteral("Ouverture de l'archive"));
        QCOMPARE(m_dialogs->texts().count(refusal), 2);

        // The job has ended: the notification's "Oui" updates now.
        m_dialogs->answers << QMessageBox::Yes;
        QTest::mouseClick(update->Alert_Mise_A_Jours->Button0, Qt::LeftButton);
        QTRY_COMPARE(restarts, 1);
        QCOMPARE(GetProductVersionText(exe), QStringLiteral("1.0.0.6"));
    }
};

ORVA_TEST_MAIN(TestArchiveWindow)
#include "tst_archive_window.moc"
