/*
 * Tests the main window: ribbon, tabs, rights, logins, closing and termination signals, with
 * FakeRegister widgets as the contents of the tabs. The database and its TData1 live for the whole
 * run, while init() builds a new TF_PRINCIPAL for each case and replaces its terminate hook by a
 * counter, so quitting does not end the test. Rights rows and the current user outlive a case, so
 * a case that depends on rights writes them itself. Modal windows block their caller, so their
 * answer is registered with whenModal() before the action that opens them.
 */
#include "AppSettings.h"
#include "Connection.h"
#include "DataSet.h"
#include "Dialogs.h"
#include "ModalScript.h"
#include "PageControl.h"
#include "PasswordHash.h"
#include "Ribbon.h"
#include "TerminationSignals.h"
#include "TestMain.h"
#include "TestServer.h"
#include "U_Confirmer.h"
#include "U_Data1.h"
#include "U_PRINCIPAL.h"
#include "U_User.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <csignal>

using namespace orva;
using orva::test::EveryModal;
using orva::test::TestServer;
using orva::test::whenModal;

namespace {

// A register stand-in that records the caption of its tab and whether its tab was the
// active one when it was first shown.
class FakeRegister : public QWidget {
public:
    explicit FakeRegister(QWidget* parent) : QWidget(parent) {}
    QString captionAtShow;
    bool tabWasActive = false;
    // Number of show events; the two fields above are taken at the first one.
    int shows = 0;

protected:
    void showEvent(QShowEvent*) override
    {
        // A register is shown again when its tab comes back to the front, and a later show must
        // not overwrite what the first one saw.
        if (shows++ == 0) {
            captionAtShow = PageControl::captionOf(this);
            // The direct parent is the tab's page, which currentWidget() returns, and the page
            // control is three parents up. With another nesting the cast gives null and
            // tabWasActive stays false.
            auto* pc = qobject_cast<PageControl*>(parentWidget()->parentWidget()->parentWidget());
            tabWasActive = pc && pc->currentWidget() == parentWidget();
        }
    }
};

// The order matters: the change of user case opens the first N of these and expects FOURNISSEUR
// and CLIENT to be the two that remain.
const QStringList kRegisters = {QStringLiteral("FOURNISSEUR"),
                                QStringLiteral("CLIENT"),
                                QStringLiteral("ACHAT"),
                                QStringLiteral("VENTE"),
                                QStringLiteral("Paiement Fournisseur"),
                                QStringLiteral("Paiement Client")};

// From a tab caption to the ribbon command that opens it. A caption without an entry gives an
// empty command name, so a register added to the list above needs an entry here too.
const QHash<QString, QString> kCommandOf = {
    {QStringLiteral("FOURNISSEUR"), QStringLiteral("B_FOURNISSEUR")},
    {QStringLiteral("CLIENT"), QStringLiteral("B_CLIENT")},
    {QStringLiteral("ACHAT"), QStringLiteral("B_Achat")},
    {QStringLiteral("VENTE"), QStringLiteral("B_Vente")},
    {QStringLiteral("Paiement Fournisseur"), QStringLiteral("B_Paiement_Fournisseur")},
    {QStringLiteral("Paiement Client"), QStringLiteral("B_Paiement_Client")},
};

} // namespace

class TestPrincipal : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QTemporaryDir m_prog;
    QString m_db;
    // Declared before m_main, so it is destroyed after the window that points to it.
    std::unique_ptr<TData1> m_data1;
    std::unique_ptr<TF_PRINCIPAL> m_main;
    // The registers in order of creation. A QPointer turns null when its widget is deleted, but
    // its entry stays, so the size counts how many were ever made in the case.
    QList<QPointer<FakeRegister>> m_created;
    // How often the main window asked to end the program; init() sets it back to 0.
    int m_terminations = 0;
    // Owned by Dialogs once init() has installed it, so it is not to be used after cleanup().
    ScriptedDialogs* m_dialogs = nullptr;

    // The login window derives the name it shows, ORVA INVOICE, from the last part of this path.
    QString exePath() const { return m_prog.filePath(QStringLiteral("ORVA_INVOICE")); }

    // A failed check here returns from the helper alone: the case is marked as failed but goes on
    // with its next line.
    void exec(const QString& sql, const QVariantMap& params = {})
    {
        QString error;
        QVERIFY2(m_data1->C1->exec(sql, params).ok(&error), qPrintable(error));
    }

    // Goes through the ribbon button, so it has no effect while the command is disabled.
    void open(const QString& caption) { m_main->command(kCommandOf.value(caption))->click(); }

    // Queries the table directly, so that a value still held by the UTILISATEUR dataset cannot be
    // taken for the stored one.
    QString storedPass(const QString& user)
    {
        return m_data1->C1
            ->scalar(QStringLiteral("select PASS from UTILISATEUR where UTILISATEUR=:U"),
                     {{QStringLiteral("U"), user}})
            ->toString();
    }

    // Logs in through the login window that `run` brings up: chooses the user, types the
    // password and presses Enter in the password field (or in the list when empty).
    void scriptLogin(const QString& user, const QStringList& passwords, bool cancelAfter = false)
    {
        // Captures by value because this helper returns before the login window opens; references
        // to its parameters would be dangling when the callback runs.
        whenModal<TF_User>([user, passwords, cancelAfter](TF_User* w) {
            w->CH->setCurrentIndex(w->CH->findText(user));
            // Tries the passwords in turn in the same window: with "secret" and "Secret" for bob,
            // the first is refused and the second closes the window.
            for (const QString& p : passwords) {
                w->PASS->setText(p);
                if (p.isEmpty())
                    QTest::keyClick(w->CH, Qt::Key_Return);
                else
                    QTest::keyClick(w->PASS, Qt::Key_Return);
                // The login was accepted, so the remaining passwords and the cancel are skipped.
                if (!w->isVisible())
                    return;
                // A refused password only empties the field.
                QVERIFY(w->PASS->text().isEmpty());
            }
            // After a refusal the window is still open. A caller that expects one has to pass
            // cancelAfter, or the modal call would never return.
            if (cancelAfter)
                w->Anuller->click();
        });
    }

    // Replaces all rights of the user, so an empty list leaves him without rows. It changes the
    // table only: the commands follow at the next Tache_Open() or login.
    void setRights(const QString& user, const QList<QPair<QString, QVariant>>& rows)
    {
        exec(QStringLiteral("delete from UTILISATEUR_TACHE where UTILISATEUR=:U"),
             {{QStringLiteral("U"), user}});
        for (const auto& r : rows)
            exec(QStringLiteral("insert into UTILISATEUR_TACHE (UTILISATEUR, TACHE, VALIDE) "
                                "values (:U, :T, :V)"),
                 {{QStringLiteral("U"), user},
                  {QStringLiteral("T"), r.first},
                  {QStringLiteral("V"), r.second}});
    }

    // In ribbon order, so two results can be compared as lists.
    QStringList enabledCommands() const
    {
        QStringList on;
        for (QToolButton* b : m_main->dxRibbon1->buttons()) {
            if (b->isEnabled())
                on << b->objectName();
        }
        return on;
    }

    // Asks the class's rule for each command and not the state of its button, so the result is the
    // same whoever is logged in.
    QStringList enabledAtStart() const
    {
        QStringList on;
        for (QToolButton* b : m_main->dxRibbon1->buttons()) {
            if (TF_PRINCIPAL::enabledAtStart(b->objectName()))
                on << b->objectName();
        }
        return on;
    }

private slots:
    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        // Set before a main window exists, so that files meant for the home folder go to a
        // temporary one.
        qputenv("HOME", m_home.path().toUtf8());
        TestServer& s = TestServer::instance();
        s.useTestSettings();
        QString error;
        m_db = s.createDatabase(QStringLiteral("principal"), true, &error);
        QVERIFY2(!m_db.isEmpty(), qPrintable(error));
        m_data1 = std::make_unique<TData1>();
        QVERIFY2(m_data1->connectTo(s.server(), m_db, &error), qPrintable(error));
        // The users differ in how their password is stored: a hash for bob, null for dora, an
        // empty text for gate and, added by init(), clear text for carl.
        exec(QStringLiteral("insert into UTILISATEUR (UTILISATEUR, PASS) values ('bob', :P)"),
             {{QStringLiteral("P"), PasswordHash::hash(QStringLiteral("Secret"))}});
        exec(QStringLiteral("insert into UTILISATEUR (UTILISATEUR, PASS) values ('dora', null)"));
        exec(QStringLiteral("insert into UTILISATEUR (UTILISATEUR, PASS) values ('gate', '')"));
        // The rows were inserted past the dataset, which has to read again before locate() can
        // find them.
        QVERIFY(m_data1->UTILISATEUR->refresh().ok(&error));
    }

    void init()
    {
        orva::test::failOnWarnings();
        auto d = std::make_unique<ScriptedDialogs>();
        m_dialogs = d.get();
        Dialogs::install(std::move(d));
        // Written again for each case because a successful login replaces the clear text by its
        // hash. Without a matching clause Firebird finds the row by its primary key.
        exec(QStringLiteral(
            "update or insert into UTILISATEUR (UTILISATEUR, PASS) values ('carl', 'Clear1')"));
        QString error;
        QVERIFY(m_data1->UTILISATEUR->refresh().ok(&error));
        m_main = std::make_unique<TF_PRINCIPAL>(exePath());
        m_main->setData1(m_data1.get());
        m_data1->setStatusView(m_main.get());
        // The dataset outlives the window, so any user may be current here. Going to bob first
        // makes the step to admin a real move, which the status strip of the new window follows.
        m_data1->UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), QStringLiteral("bob"));
        m_data1->UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), QStringLiteral("admin"));
        // Tests that show the window run the first-show login themselves.
        m_main->demarage1 = 1;
        m_terminations = 0;
        // Without this a cancelled first login or B_Quitter would act on the test program itself.
        m_main->terminate = [this] { ++m_terminations; };
        m_created.clear();
        for (const QString& caption : kRegisters) {
            // Runs when the register's tab is opened. The widget gets the parent it is handed, so
            // Qt deletes it together with its page.
            m_main->setRegisterFactory(caption, [this](QWidget* parent) {
                auto* r = new FakeRegister(parent);
                m_created << r;
                return r;
            });
        }
    }

    void cleanup()
    {
        // Has to come before the reset: m_data1 lives on and would keep a pointer to a destroyed
        // window.
        m_data1->setStatusView(nullptr);
        m_main.reset();
        Dialogs::install(nullptr);
    }

    // Pins down the ribbon as it stands before any rights are applied: tabs, commands in order,
    // captions and which commands are open.
    void ribbonLayout()
    {
        Ribbon* r = m_main->dxRibbon1;
        QStringList tabs;
        for (int i = 0; i < r->tabCount(); ++i)
            tabs << r->tabCaption(i);
        QCOMPARE(tabs, (QStringList{"FICHIER", "OPERATIONS", "PAIEMENT", "ETATS", "ARCHIVE",
                                    "A PROPOS", "Administrateur"}));
        QStringList names, captions;
        for (QToolButton* b : r->buttons()) {
            names << b->objectName();
            captions << b->text();
            QCOMPARE(b->toolTip(), b->text());
        }
        QCOMPARE(names,
                 (QStringList{"B_Quitter", "B_Changer_Utulisateur", "B_Utilisateur", "B_IDENTITE",
                              "B_Parametres", "B_Achat", "B_Vente", "B_FOURNISSEUR", "B_CLIENT",
                              "B_Paiement_Fournisseur", "B_Paiement_Client", "B_Releve",
                              "B_Balance_Agee", "B_Sauvgarger_Base", "B_Restore_base",
                              "B_Restaurer_Base_Travail", "B_Telecharger_Mise_a_Jour", "B_a_propos",
                              "B_TAche"}));
        QCOMPARE(
            captions,
            (QStringList{"Quitter", "Changer Utilisateur", "Utilisateur", QStringLiteral("Societé"),
                         "Parametres", "Achat", "Vente", "Fournisseur", "Client",
                         "Paiement Fournisseur", "Paiement Client", QStringLiteral("Relevé"),
                         QStringLiteral("Balance âgée"), "Sauvegarde", "Restauration",
                         "Restaurer la base de travail", "Mise a Jour", "A Propos", "Taches"}));
        // These five are closed until a right opens them; the other fourteen start enabled.
        // B_TAche is among those although its tab is hidden, as enabled and visible are separate
        // things.
        const QStringList closed{"B_IDENTITE", "B_Parametres", "B_Sauvgarger_Base",
                                 "B_Restore_base", "B_Restaurer_Base_Travail"};
        for (QToolButton* b : r->buttons())
            QCOMPARE(b->isEnabled(), !closed.contains(b->objectName()));
        QVERIFY(!r->isTabVisible(QStringLiteral("Administrateur")));
        QCOMPARE(r->currentTab(), 0);
        QCOMPARE(m_main->windowTitle(), QString());
        QCOMPARE(m_main->cxPageControl2->captions(), QStringList{TF_PRINCIPAL::kHomeCaption});
        QVERIFY(!m_main->cxPageControl2->isClosable(0));
        // The main window is not shown here, so isVisible() would be false for any child;
        // isHidden() tells whether the panel itself was hidden.
        QVERIFY(m_main->Panel_ARCHIVE->isHidden());
    }

    void statusStripFollowsTheCurrentUser()
    {
        QCOMPARE(m_main->Serveur->text(), QStringLiteral("Serveur"));
        QCOMPARE(m_main->Utilisateur->text(), QStringLiteral("admin"));
        // Moving in the dataset is enough to change the strip, through the link made by
        // setStatusView() in init().
        m_data1->UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), QStringLiteral("bob"));
        QCOMPARE(m_main->Utilisateur->text(), QStringLiteral("bob"));
    }

    // Home is tab 0, so the two registers get 1 and 2. Opening FOURNISSEUR again moves the current
    // tab from 2 back to 1 and calls no factory.
    void aRegisterOpensOnceAndBringsItsTabForward()
    {
        open(QStringLiteral("FOURNISSEUR"));
        open(QStringLiteral("CLIENT"));
        QCOMPARE(m_main->cxPageControl2->currentIndex(), 2);
        open(QStringLiteral("FOURNISSEUR"));
        PageControl* pc = m_main->cxPageControl2;
        QCOMPARE(pc->captions(),
                 (QStringList{TF_PRINCIPAL::kHomeCaption, "FOURNISSEUR", "CLIENT"}));
        QCOMPARE(pc->currentIndex(), 1);
        QCOMPARE(m_created.size(), 2);
        QVERIFY(m_created.at(0) != m_created.at(1));
        QCOMPARE(pc->widget(1)->findChild<FakeRegister*>(), m_created.at(0).data());
    }

    void registersReadTheCaptionOfTheirActiveTab_data()
    {
        QTest::addColumn<QString>("caption");
        for (const QString& c : kRegisters)
            QTest::newRow(qPrintable(c)) << c;
    }
    void registersReadTheCaptionOfTheirActiveTab()
    {
        QFETCH(QString, caption);
        // Show events reach a register only when its whole chain of parents is visible, so the
        // window is shown before the tabs are opened.
        m_main->show();
        // Opens a different register first, so that the right caption cannot come from there being
        // just one: VENTE comes before ACHAT, and ACHAT before the others.
        open(QStringLiteral("ACHAT") == caption ? QStringLiteral("VENTE")
                                                : QStringLiteral("ACHAT"));
        open(caption);
        QCOMPARE(m_created.size(), 2);
        QCOMPARE(m_created.last()->captionAtShow, caption);
        QVERIFY(m_created.last()->tabWasActive);
        // One show also means that the register was not shown first under another tab and then
        // again.
        QCOMPARE(m_created.last()->shows, 1);
    }

    void tabsKeepTheirOrderAndTheListIsAlphabetical()
    {
        for (const char* c : {"VENTE", "ACHAT", "CLIENT"})
            open(QString::fromLatin1(c));
        PageControl* pc = m_main->cxPageControl2;
        QCOMPARE(pc->captions(),
                 (QStringList{TF_PRINCIPAL::kHomeCaption, "VENTE", "ACHAT", "CLIENT"}));
        QMenu* menu = pc->tabListButton()->menu();
        QVERIFY(menu);
        // The list is built when the menu is about to show. Sending the signal by hand fills it
        // without opening a popup.
        QMetaObject::invokeMethod(menu, "aboutToShow");
        QStringList listed;
        for (QAction* a : menu->actions())
            listed << a->text();
        QCOMPARE(listed, (QStringList{TF_PRINCIPAL::kHomeCaption, "ACHAT", "CLIENT", "VENTE"}));
        // VENTE is entry 3 of the sorted list but tab 1 of the control, so an entry must not use
        // its place in the menu as the tab index.
        menu->actions().at(3)->trigger();
        QCOMPARE(pc->tabText(pc->currentIndex()), QStringLiteral("VENTE"));
    }

    void closingATabDestroysItsWindow()
    {
        open(QStringLiteral("CLIENT"));
        PageControl* pc = m_main->cxPageControl2;
        QPointer<FakeRegister> reg = m_created.last();
        // The signal that the close button of a tab sends; 1 is the CLIENT tab.
        emit pc->tabCloseRequested(1);
        // Null without a turn of the event loop, so the register is deleted at once and not queued
        // for later.
        QVERIFY(reg.isNull());
        QCOMPARE(pc->count(), 1);
        // The home tab refuses to close, and closeTab() says so by returning false.
        QVERIFY(!pc->closeTab(0));
        QCOMPARE(pc->count(), 1);
        // Opened again after its tab closed: a new window.
        open(QStringLiteral("CLIENT"));
        QCOMPARE(pc->count(), 2);
        QCOMPARE(m_created.size(), 2);
    }

    void aRegisterThatFailsIsReportedAndItsTabStays()
    {
        // Replaces the factory from init(). The return type has to be written out, because a
        // lambda that only throws would otherwise return void and not fit the factory type.
        m_main->setRegisterFactory(QStringLiteral("VENTE"), [](QWidget*) -> QWidget* {
            throw std::runtime_error("register failed");
        });
        // The exception has to be caught inside the main window and its text shown; the page made
        // for the register stays empty but open.
        open(QStringLiteral("VENTE"));
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral("register failed")});
        QCOMPARE(m_main->cxPageControl2->captions(),
                 (QStringList{TF_PRINCIPAL::kHomeCaption, "VENTE"}));
    }

    void rightsGateTheCommands_data()
    {
        QTest::addColumn<QString>("task");
        QTest::addColumn<QVariant>("valide");
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("enabled");
        // Exactly 1 grants a command; 0, 2 and null close it. A command without a row of its own
        // keeps its start state, closed for B_IDENTITE and open for B_Vente.
        QTest::newRow("granted") << "B_IDENTITE" << QVariant(1) << "B_IDENTITE" << true;
        QTest::newRow("valide 0") << "B_IDENTITE" << QVariant(0) << "B_IDENTITE" << false;
        QTest::newRow("valide 2") << "B_IDENTITE" << QVariant(2) << "B_IDENTITE" << false;
        // Builds a null of type int, which is stored as an SQL null.
        QTest::newRow("valide null")
            << "B_Achat" << QVariant(QMetaType(QMetaType::Int)) << "B_Achat" << false;
        QTest::newRow("open command denied") << "B_Achat" << QVariant(0) << "B_Achat" << false;
        // Task names are compared with their letter case, so b_identite opens nothing, just as
        // b_achat in the next row closes nothing.
        QTest::newRow("other letter case") << "b_identite" << QVariant(1) << "B_IDENTITE" << false;
        QTest::newRow("other letter case keeps open")
            << "b_achat" << QVariant(0) << "B_Achat" << true;
        QTest::newRow("no row") << "B_TAche" << QVariant(0) << "B_IDENTITE" << false;
        QTest::newRow("unknown task") << "B_Nothing" << QVariant(1) << "B_Vente" << true;
    }
    void rightsGateTheCommands()
    {
        QFETCH(QString, task);
        QFETCH(QVariant, valide);
        QFETCH(QString, command);
        QFETCH(bool, enabled);
        setRights(QStringLiteral("gate"), {{task, valide}});
        QVERIFY(
            m_data1->UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), QStringLiteral("gate")));
        m_main->Tache_Open();
        QCOMPARE(m_main->command(command)->isEnabled(), enabled);
        // Tache_Open() closes the dataset again once the rights are applied.
        QVERIFY(!m_data1->UTILISATEUR_TACHE->isOpen());
    }

    // Applies bob's rights, two granted and two denied, then those of dora, who has no rows. She
    // has to get the start state, not what bob left behind.
    void aUserWithoutRowsGetsTheStartStateWhoeverCameBefore()
    {
        setRights(
            QStringLiteral("bob"),
            {{"B_IDENTITE", 1}, {"B_Sauvgarger_Base", 1}, {"B_Achat", 0}, {"B_Utilisateur", 0}});
        setRights(QStringLiteral("dora"), {});
        // Tache_Open() works for the current user, so the move to him comes first.
        m_data1->UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), QStringLiteral("bob"));
        m_main->Tache_Open();
        QVERIFY(enabledCommands().contains(QStringLiteral("B_IDENTITE")));
        QVERIFY(!enabledCommands().contains(QStringLiteral("B_Achat")));
        m_data1->UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), QStringLiteral("dora"));
        m_main->Tache_Open();
        QCOMPARE(enabledCommands(), enabledAtStart());
    }

    void closeAsksUnlessTheArchiveIsOpen()
    {
        whenModal<TF_Confirmer>([](TF_Confirmer* c) {
            QCOMPARE(c->windowTitle(), QStringLiteral("Confirmation"));
            QCOMPARE(c->Message1->text(), QStringLiteral("Etes vous sûr de quitter ? "));
            QVERIFY(c->SAVE1->isHidden());
            // Refuses to quit: close() then returns false, and the window keeps both tabs, home
            // and ACHAT.
            c->Fermer->click();
        });
        open(QStringLiteral("ACHAT"));
        m_main->show();
        QVERIFY(!m_main->close());
        QVERIFY(m_main->isVisible());
        QCOMPARE(m_main->cxPageControl2->count(), 2);

        whenModal<TF_Confirmer>([](TF_Confirmer* c) { c->Valider->click(); });
        // Made after the refused close, so it counts from the first accepted one.
        QSignalSpy closed(m_main.get(), &TF_PRINCIPAL::closed);
        QVERIFY(m_main->close());
        QCOMPARE(closed.size(), 1);

        // Archive view: nothing is asked.
        m_main->show();
        // With the archive banner on, close() must not open the confirmation. No callback is
        // registered, so a question would find nobody to answer it.
        m_main->setArchiveBanner(true, QStringLiteral("ARCHIVE"));
        QVERIFY(m_main->close());
        // The spy keeps counting over both closes, hence 2.
        QCOMPARE(closed.size(), 2);
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    void quitEndsWithoutAsking()
    {
        m_main->show();
        // The counter takes the place of the real end, so the window is still there to be closed
        // below.
        m_main->command(QStringLiteral("B_Quitter"))->click();
        QCOMPARE(m_terminations, 1);
        // Ending the application closes the window without the confirmation.
        QVERIFY(m_main->close());
    }

    void archiveAndQuitRunsTheBackupHidden_data()
    {
        QTest::addColumn<bool>("backupSucceeds");
        QTest::newRow("backup done: the program ends") << true;
        QTest::newRow("backup failed: the window stays") << false;
    }
    // The confirmation's SAVE1 button runs backupOnExit, and the result decides: true lets the
    // window close, false keeps it open as if the user had refused.
    void archiveAndQuitRunsTheBackupHidden()
    {
        QFETCH(bool, backupSucceeds);
        // Starts as true so that a backup that never ran cannot pass the check for a hidden
        // confirmation.
        bool confirmationVisibleDuringBackup = true;
        int backups = 0;
        QPointer<TF_Confirmer> seen;
        // Setting this hook goes with the button: SAVE1 is visible here, but hidden in the plain
        // closing case, which sets none.
        m_main->backupOnExit = [&] {
            ++backups;
            // seen is null when the confirmation has already been destroyed, which counts as not
            // visible.
            confirmationVisibleDuringBackup = seen && seen->isVisible();
            return backupSucceeds;
        };
        whenModal<TF_Confirmer>([&](TF_Confirmer* c) {
            seen = c;
            QVERIFY(c->SAVE1->isVisible());
            QCOMPARE(c->SAVE1->text(), QStringLiteral("Archiver et Quiter "));
            QTest::mouseClick(c->SAVE1, Qt::LeftButton);
        });
        QSignalSpy closed(m_main.get(), &TF_PRINCIPAL::closed);
        m_main->show();
        QCOMPARE(m_main->close(), backupSucceeds);
        QCOMPARE(backups, 1);
        QVERIFY(!confirmationVisibleDuringBackup);
        QCOMPARE(closed.size(), backupSucceeds ? 1 : 0);
        QCOMPARE(m_main->isVisible(), !backupSucceeds);
    }

    void theArchiveViewKeepsBackupAndRestoreOff()
    {
        const QStringList kept{"B_Sauvgarger_Base", "B_Restore_base", "B_Restaurer_Base_Travail"};
        // Grants all three, so that the archive view alone can be the reason when they are off
        // below.
        setRights(
            QStringLiteral("bob"),
            {{"B_Sauvgarger_Base", 1}, {"B_Restore_base", 1}, {"B_Restaurer_Base_Travail", 1}});
        QVERIFY(m_data1->UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), QStringLiteral("bob")));
        m_main->Tache_Open();
        for (const QString& c : kept)
            QVERIFY2(m_main->command(c)->isEnabled(), qPrintable(c));
        m_main->setArchiveBanner(true, QStringLiteral(" Archive ---> X"));
        for (const QString& c : kept)
            QVERIFY2(!m_main->command(c)->isEnabled(), qPrintable(c));
        // A change of user applies the rights again, but not these.
        m_main->Tache_Open();
        for (const QString& c : kept)
            QVERIFY2(!m_main->command(c)->isEnabled(), qPrintable(c));
        // The archive view closes just the three commands above; the others still follow the
        // rights.
        QVERIFY(m_main->command(QStringLiteral("B_Achat"))->isEnabled());
        // Leaving the archive gives them back by the rights.
        m_main->setArchiveBanner(false);
        for (const QString& c : kept)
            QVERIFY2(m_main->command(c)->isEnabled(), qPrintable(c));
    }

    void terminationSignalsCloseWithoutTheQuestion_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    // Raises the signal in the test process itself and waits for the main window to close without
    // the confirmation.
    void terminationSignalsCloseWithoutTheQuestion()
    {
        QFETCH(int, signal);
        // The database client is loaded and connected (it sets handlers of its own).
        QVERIFY(m_data1->C1->isOpen());
        // Has to be in place before raise(), as the default action of both signals ends the
        // process.
        auto* t = TerminationSignals::install(m_main.get());
        connect(t, &TerminationSignals::requested, m_main.get(), &TF_PRINCIPAL::closeOnRequest,
                Qt::UniqueConnection);
        QSignalSpy closed(m_main.get(), &TF_PRINCIPAL::closed);
        bool asked = false;
        // Should not run. If the question does come up, this answers it, so that the case fails at
        // the check of asked instead of hanging in a modal window.
        whenModal<TF_Confirmer>([&](TF_Confirmer* c) {
            asked = true;
            c->Fermer->click();
        });
        m_main->show();
        QVERIFY(::raise(signal) == 0);
        // raise() returns once the handler has run, but the close follows through the event loop,
        // so the case has to wait for it.
        QTRY_COMPARE(closed.size(), 1);
        QVERIFY(!m_main->isVisible());
        QVERIFY(!asked);
    }

    void firstLogin_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QStringList>("passwords");
        QTest::addColumn<bool>("accepted");
        // The rows cover a hash (admin, bob), clear text (carl) and no password (dora). Letter
        // case counts for the hash and the clear text alike.
        QTest::newRow("hash") << "admin" << QStringList{"admin"} << true;
        QTest::newRow("wrong then right") << "bob" << QStringList{"secret", "Secret"} << true;
        QTest::newRow("letter case refused") << "bob" << QStringList{"SECRET"} << false;
        QTest::newRow("clear text") << "carl" << QStringList{"Clear1"} << true;
        QTest::newRow("clear text, letter case") << "carl" << QStringList{"clear1"} << false;
        // The empty text makes scriptLogin() press Enter in the user list and not in the password
        // field.
        QTest::newRow("empty password by Enter") << "dora" << QStringList{""} << true;
        QTest::newRow("typed password for an empty one") << "dora" << QStringList{"x"} << false;
    }
    void firstLogin()
    {
        QFETCH(QString, user);
        QFETCH(QStringList, passwords);
        QFETCH(bool, accepted);
        // A refused login leaves the window open, so those rows cancel it afterwards.
        scriptLogin(user, passwords, !accepted);
        // Called directly, without showing the main window, so that the first login runs here and
        // now.
        m_main->FormShow_Entree();
        QVERIFY(m_main->dxRibbon1->isCollapsed());
        if (accepted) {
            QCOMPARE(m_terminations, 0);
            QCOMPARE(m_data1->currentUser(), user);
            QCOMPARE(m_main->Utilisateur->text(), user);
            QCOMPARE(m_main->windowTitle(),
                     QStringLiteral("ORVA INVOICE - GESTION DE PAIEMENTS DES FACTURES"));
        } else {
            // Cancelling the first login asks to end the program, and the title stays empty
            // because nobody got in.
            QCOMPARE(m_terminations, 1);
            QCOMPARE(m_main->windowTitle(), QString());
        }
    }

    // A successful login replaces a password stored in clear by its hash. The second login then
    // checks the same typed text against the hash.
    void clearTextPasswordIsHashedAfterLogin()
    {
        scriptLogin(QStringLiteral("carl"), {QStringLiteral("Clear1")});
        m_main->FormShow_Entree();
        const QString pass = storedPass(QStringLiteral("carl"));
        QVERIFY2(PasswordHash::isHash(pass), qPrintable(pass));
        QVERIFY(PasswordHash::verify(QStringLiteral("Clear1"), pass));
        // The same password still opens the account.
        scriptLogin(QStringLiteral("carl"), {QStringLiteral("Clear1")});
        // The change of user sets another title than the first login, which shows that the second
        // attempt was accepted.
        m_main->appel_user();
        QCOMPARE(m_main->windowTitle(), QStringLiteral("Utulisateur= carl"));
    }

    void aRefusedClearTextPasswordIsKept()
    {
        // One wrong password, then cancel: only a successful login may rewrite the stored value.
        scriptLogin(QStringLiteral("carl"), {QStringLiteral("wrong")}, true);
        m_main->FormShow_Entree();
        QCOMPARE(storedPass(QStringLiteral("carl")), QStringLiteral("Clear1"));
    }

    void loginWindowShowsNameAndVersion()
    {
        // Shown with show() and not as a modal window, so the case can inspect it without a
        // callback.
        TF_User w(*m_data1, exePath(), m_main.get());
        // The text from the design, which showing the window replaces.
        QCOMPARE(w.Nom_Application->text(), QStringLiteral("NOM APPLICATION"));
        w.show();
        QCOMPARE(w.Nom_Application->text(), QStringLiteral("ORVA INVOICE"));
        // This folder's executable carries no version resource.
        QCOMPARE(w.Version_Application->text(), QStringLiteral("Version: "));
        QCOMPARE(w.CH->currentText(), m_data1->currentUser());
        QCOMPARE(w.size(), QSize(759, 410));
        // The name is the file name without folder and extension, with underscores turned into
        // blanks and in capitals, so both paths give the same result.
        QCOMPARE(TF_User::applicationName(QStringLiteral("/x/ORVA_INVOICE.exe")),
                 QStringLiteral("ORVA INVOICE"));
        QCOMPARE(TF_User::applicationName(QStringLiteral("/x/orva_invoice")),
                 QStringLiteral("ORVA INVOICE"));
    }

    // Choosing a name in the list moves the dataset at once, so cancelling has to move it back to
    // the user kept in OLD_user. Tabs and title stay, and the program goes on, unlike after a
    // cancelled first login.
    void cancelledChangeOfUserPutsThePreviousUserBack()
    {
        m_data1->UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), QStringLiteral("bob"));
        m_main->setWindowTitle(QStringLiteral("before"));
        open(QStringLiteral("ACHAT"));
        whenModal<TF_User>([this](TF_User* w) {
            QCOMPARE(w->OLD_user->text(), QStringLiteral("bob"));
            QCOMPARE(w->CH->currentText(), QStringLiteral("bob"));
            w->CH->setCurrentIndex(w->CH->findText(QStringLiteral("admin")));
            // Choosing a name makes it current at once.
            QCOMPARE(m_data1->currentUser(), QStringLiteral("admin"));
            QCOMPARE(m_main->Utilisateur->text(), QStringLiteral("admin"));
            w->Anuller->click();
        });
        m_main->command(QStringLiteral("B_Changer_Utulisateur"))->click();
        QVERIFY(m_main->dxRibbon1->isCollapsed());
        QCOMPARE(m_data1->currentUser(), QStringLiteral("bob"));
        QCOMPARE(m_main->Utilisateur->text(), QStringLiteral("bob"));
        QCOMPARE(m_main->windowTitle(), QStringLiteral("before"));
        QCOMPARE(m_main->cxPageControl2->count(), 2);
        QCOMPARE(m_terminations, 0);
    }

    void changeOfUserClosesTabsBeyondTheSecondRegister_data()
    {
        QTest::addColumn<int>("registers");
        QTest::addColumn<QStringList>("remaining");
        QTest::addColumn<int>("current");
        // With five registers the tabs are 0 to 5. Those from 3 on are closed and the first
        // register, tab 1, comes to the front.
        QTest::newRow("five") << 5
                              << QStringList{TF_PRINCIPAL::kHomeCaption, "FOURNISSEUR", "CLIENT"}
                              << 1;
        QTest::newRow("three") << 3
                               << QStringList{TF_PRINCIPAL::kHomeCaption, "FOURNISSEUR", "CLIENT"}
                               << 1;
        // Nothing has to be closed here, so the tab opened last, 2, stays current.
        QTest::newRow("two") << 2
                             << QStringList{TF_PRINCIPAL::kHomeCaption, "FOURNISSEUR", "CLIENT"}
                             << 2;
        QTest::newRow("one") << 1 << QStringList{TF_PRINCIPAL::kHomeCaption, "FOURNISSEUR"} << 1;
    }
    void changeOfUserClosesTabsBeyondTheSecondRegister()
    {
        QFETCH(int, registers);
        QFETCH(QStringList, remaining);
        QFETCH(int, current);
        for (int i = 0; i < registers; ++i)
            open(kRegisters.at(i));
        QList<QPointer<FakeRegister>> windows = m_created;
        scriptLogin(QStringLiteral("admin"), {QStringLiteral("admin")});
        m_main->appel_user();
        PageControl* pc = m_main->cxPageControl2;
        QCOMPARE(pc->captions(), remaining);
        QCOMPARE(pc->currentIndex(), current);
        // The registers at 0 and 1 have to survive as the same widgets, and those after them have
        // to be deleted, not merely hidden.
        for (int i = 0; i < windows.size(); ++i)
            QCOMPARE(windows.at(i).isNull(), i >= 2);
        QCOMPARE(m_main->windowTitle(), QStringLiteral("Utulisateur= admin"));
    }

    void changeOfUserAppliesTheNewUsersRights()
    {
        // Stored before the login, because appel_user() applies the rights as part of the change
        // of user.
        setRights(QStringLiteral("bob"), {{"B_IDENTITE", 1}});
        scriptLogin(QStringLiteral("bob"), {QStringLiteral("Secret")});
        m_main->appel_user();
        QCOMPARE(m_data1->currentUser(), QStringLiteral("bob"));
        QVERIFY(m_main->command(QStringLiteral("B_IDENTITE"))->isEnabled());
        QCOMPARE(m_main->windowTitle(), QStringLiteral("Utulisateur= bob"));
    }

    // Sends single key presses and releases, because the chord depends on which keys are down
    // together: F11 and F12 with Ctrl and Shift.
    void chordTogglesTheAdministratorTab()
    {
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
        m_main->activateWindow();
        // Keys go to the widget with the focus, as they would from a keyboard, or to the window
        // itself when nothing has it.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : m_main.get();
        Ribbon* r = m_main->dxRibbon1;
        const Qt::KeyboardModifiers cs = Qt::ControlModifier | Qt::ShiftModifier;
        // F11 alone, or both without the modifiers: nothing.
        QTest::keyPress(target, Qt::Key_F11, cs);
        QVERIFY(!r->isTabVisible(QStringLiteral("Administrateur")));
        QTest::keyRelease(target, Qt::Key_F11, cs);
        QTest::keyPress(target, Qt::Key_F11);
        QTest::keyPress(target, Qt::Key_F12);
        QVERIFY(!r->isTabVisible(QStringLiteral("Administrateur")));
        QTest::keyRelease(target, Qt::Key_F12);
        QTest::keyRelease(target, Qt::Key_F11);
        // The chord shows it, pressed again hides it.
        QTest::keyPress(target, Qt::Key_F11, cs);
        QTest::keyPress(target, Qt::Key_F12, cs);
        QVERIFY(r->isTabVisible(QStringLiteral("Administrateur")));
        QTest::keyRelease(target, Qt::Key_F12, cs);
        // F11 is still held, so pressing F12 again is enough for a second chord.
        QTest::keyPress(target, Qt::Key_F12, cs);
        QVERIFY(!r->isTabVisible(QStringLiteral("Administrateur")));
        QTest::keyRelease(target, Qt::Key_F12, cs);
        QTest::keyRelease(target, Qt::Key_F11, cs);
    }

    void dialogCommandsOpenModalAndAreFreed()
    {
        QPointer<QDialog> made;
        QWidget* owner = nullptr;
        bool wasModal = false;
        m_main->setDialogFactory(QStringLiteral("B_a_propos"), [&](QWidget* parent) {
            owner = parent;
            // Kept in a QPointer, so that the case can see afterwards that the dialog was deleted.
            made = new QDialog(parent);
            return made.data();
        });
        whenModal<QDialog>([&](QDialog* d) {
            // Checks that the modal dialog is the one the factory made; reject() then lets the
            // click return.
            wasModal = d == made.data();
            d->reject();
        });
        m_main->command(QStringLiteral("B_a_propos"))->click();
        QCOMPARE(owner, m_main.get());
        QVERIFY(wasModal);
        // Already null when the click returns, so the dialog does not wait for its parent to
        // delete it.
        QVERIFY(made.isNull());
    }

    void firstShowingRunsTheLoginOnce()
    {
        // Answers and counts all logins that come up, so a second one would show in the count.
        EveryModal<TF_User> logins([](TF_User* w) { w->Anuller->click(); });
        // Undoes the 1 from init(), which holds the first login back in the other cases.
        m_main->demarage1 = 0;
        m_main->show();
        QTRY_COMPARE(m_terminations, 1);
        QCOMPARE(m_main->demarage1, 1);
        m_main->hide();
        m_main->show();
        // demarage1 goes up with each show, from 0 to 1 and then 2; the login belongs to the first
        // step alone.
        QCOMPARE(m_main->demarage1, 2);
        // The login is queued from the show: once the queue is run, a second one would have
        // come and gone.
        QCoreApplication::processEvents();
        QCOMPARE(logins.count(), 1);
    }

    void theLoginWindowIsCentredOnTheScreen()
    {
        // A main window smaller than the login and off the middle must not pull it aside.
        m_main->setGeometry(10, 10, 300, 200);
        m_main->show();
        TF_User w(*m_data1, exePath(), m_main.get());
        w.show();
        // The position is final only once the window is really on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QPoint centre = w.screen()->availableGeometry().center();
        // The distance is the sum of the horizontal and vertical offsets. Up to 2 pixels are
        // allowed, because centres of even sizes are rounded to whole pixels.
        QVERIFY2((w.geometry().center() - centre).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("login at %1,%2, screen centre %3,%4")
                                .arg(w.geometry().center().x())
                                .arg(w.geometry().center().y())
                                .arg(centre.x())
                                .arg(centre.y())));
    }

    // Follows the saved ribbonExpanded over three starts of the window. A click on the pin has to
    // change it, while the collapse that the program does itself at a login must not.
    void aPinnedRibbonStaysPinnedAtTheNextStart()
    {
        // Loaded first and saved whole, so that the other settings keep their values.
        AppSettings start = AppSettings::load();
        start.ribbonExpanded = false;
        QVERIFY(start.save());
        scriptLogin(QStringLiteral("admin"), {QStringLiteral("admin")});
        m_main->FormShow_Entree();
        // Belongs to the present window, so it must not be used after the cleanup() below.
        Ribbon* r = m_main->dxRibbon1;
        QVERIFY(r->isCollapsed());
        m_main->show();
        auto* pin = r->findChild<QToolButton*>(QStringLiteral("RibbonPin"));
        QVERIFY(pin);
        QTest::mouseClick(pin, Qt::LeftButton);
        QVERIFY(!r->isCollapsed());
        QVERIFY(AppSettings::load().ribbonExpanded);
        // The program's own collapse at a change of user is not the user's choice.
        scriptLogin(QStringLiteral("admin"), {QStringLiteral("admin")});
        // The login of the change of user collapses the ribbon, and the saved choice has to stay
        // true.
        m_main->command(QStringLiteral("B_Changer_Utulisateur"))->click();
        QVERIFY(AppSettings::load().ribbonExpanded);

        // Next start: collapsed behind the login, pinned again once logged in.
        cleanup();
        init();
        scriptLogin(QStringLiteral("admin"), {QStringLiteral("admin")});
        m_main->FormShow_Entree();
        QVERIFY(!m_main->dxRibbon1->isCollapsed());
        // Collapsed by the user: so it starts the time after.
        m_main->show();
        // The pin has to be looked up again, since the earlier one went with its window.
        QTest::mouseClick(m_main->dxRibbon1->findChild<QToolButton*>(QStringLiteral("RibbonPin")),
                          Qt::LeftButton);
        QVERIFY(m_main->dxRibbon1->isCollapsed());
        QVERIFY(!AppSettings::load().ribbonExpanded);
        cleanup();
        init();
        scriptLogin(QStringLiteral("admin"), {QStringLiteral("admin")});
        m_main->FormShow_Entree();
        QVERIFY(m_main->dxRibbon1->isCollapsed());
    }
};

ORVA_TEST_MAIN(TestPrincipal)
#include "tst_principal.moc"
