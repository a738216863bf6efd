// The login and the rights as a clerk meets them, through the main window wired to the real
// windows and driven by mouse and keyboard: a wrong password is answered with a sentence,
// the admin of a new database reaches every command, and no way through the users window
// leaves the database without a user who can open it again.
#include "AppWiring.h"
#include "Connection.h"
#include "DataGrid.h"
#include "DataSet.h"
#include "Dialogs.h"
#include "GridClicks.h"
#include "ModalScript.h"
#include "Ribbon.h"
#include "RibbonClicks.h"
#include "TestMain.h"
#include "TestServer.h"
#include "U_Data1.h"
#include "U_PRINCIPAL.h"
#include "U_User.h"
#include "U_Utilisateur.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace orva;
using orva::test::ModalScript;
using orva::test::TestServer;

class TestLoginRights : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QString m_db;
    std::unique_ptr<data::Connection> m_other; // reads back what was stored
    std::unique_ptr<TData1> m_data1;
    std::unique_ptr<TF_PRINCIPAL> m_main;
    ScriptedDialogs* m_dialogs = nullptr;
    int m_terminations = 0;

    QVariant scalar(const QString& sql)
    {
        const auto v = m_other->scalar(sql);
        [&] { QVERIFY2(v, qPrintable(v.message())); }();
        return v.value();
    }

    // Chooses the user by typing his name in the list, types the password key by key and
    // presses Enter in the password field.
    static void typeLogin(TF_User* w, const QString& user, const QString& password)
    {
        w->CH->setFocus();
        QTest::keyClicks(w->CH, user);
        QCOMPARE(w->CH->currentText(), user);
        QTest::mouseClick(w->PASS, Qt::LeftButton);
        QTest::keyClicks(w->PASS, password);
        QTest::keyClick(w->PASS, Qt::Key_Return);
    }

    // Clicks a collapsed ribbon tab's header, then the entry of `command` in its drop-down.
    void clickDropDown(const QString& tabCaption, const QString& command)
    {
        QVERIFY(m_main->dxRibbon1->isCollapsed());
        test::clickRibbonDropDown(m_main->dxRibbon1, tabCaption, command);
    }

    // Clicks the tick box of a task in the users window's rights grid.
    static void clickTick(TF_Utilisateur* w, const QString& task)
    {
        QVERIFY2(orva::test::clickRow(w->G_UTILISATEUR_TACHE, QStringLiteral("TACHE"), task),
                 qPrintable(task));
    }

    QStringList enabledCommands() const
    {
        QStringList on;
        for (QToolButton* b : m_main->dxRibbon1->buttons()) {
            if (b->isEnabled())
                on << b->objectName();
        }
        return on;
    }

    // The program started on the database: the main window wired to the real windows,
    // shown; the first login is left to the case.
    void startProgram()
    {
        QString error;
        m_data1 = std::make_unique<TData1>();
        QVERIFY2(m_data1->connectTo(TestServer::instance().server(), m_db, &error),
                 qPrintable(error));
        m_main = std::make_unique<TF_PRINCIPAL>(QCoreApplication::applicationFilePath());
        m_main->setData1(m_data1.get());
        m_data1->setStatusView(m_main.get());
        wireWindows(*m_main, *m_data1);
        m_terminations = 0;
        m_main->terminate = [this] { ++m_terminations; };
        m_main->resize(1200, 800);
    }

    void loginAsAdmin()
    {
        ModalScript<TF_User> login(
            [](TF_User* w) { typeLogin(w, QStringLiteral("admin"), QStringLiteral("admin")); });
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
        QTRY_VERIFY(login.seen);
        QTRY_COMPARE(m_main->windowTitle(),
                     QStringLiteral("ORVA INVOICE - GESTION DE PAIEMENTS DES FACTURES"));
    }

private slots:
    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        // The desktop shortcut goes to a throw-away home.
        qputenv("HOME", m_home.path().toUtf8());
        TestServer::instance().useTestSettings();
    }

    // Each case starts on a new database.
    void init()
    {
        orva::test::failOnWarnings();
        auto d = std::make_unique<ScriptedDialogs>();
        m_dialogs = d.get();
        Dialogs::install(std::move(d));
        QString error;
        m_db = TestServer::instance().createDatabase(QStringLiteral("loginrights"), true, &error);
        QVERIFY2(!m_db.isEmpty(), qPrintable(error));
        m_other = TestServer::instance().connect(m_db, &error);
        QVERIFY2(m_other, qPrintable(error));
    }

    void cleanup()
    {
        if (m_data1)
            m_data1->setStatusView(nullptr);
        m_main.reset();
        m_data1.reset();
        m_other.reset();
        Dialogs::install(nullptr);
    }

    // A refused password is said, the field emptied for the next try, and nothing stored.
    void wrongPasswordIsSaid_data()
    {
        QTest::addColumn<QString>("wrong");
        QTest::newRow("other password") << "admni";
        QTest::newRow("letter case") << "ADMIN";
    }
    void wrongPasswordIsSaid()
    {
        QFETCH(QString, wrong);
        startProgram();
        const QString stored =
            scalar(QStringLiteral("select PASS from UTILISATEUR where UTILISATEUR='admin'"))
                .toString();
        bool refusedShown = false;
        QStringList said;
        ModalScript<TF_User> login([&](TF_User* w) {
            typeLogin(w, QStringLiteral("admin"), wrong);
            refusedShown = w->isVisible() && w->PASS->text().isEmpty() && w->PASS->hasFocus();
            said = m_dialogs->texts();
            QTest::keyClicks(w->PASS, QStringLiteral("admin"));
            QTest::keyClick(w->PASS, Qt::Key_Return);
        });
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
        QTRY_VERIFY(login.seen);
        QVERIFY(refusedShown);
        QCOMPARE(said, QStringList{QStringLiteral("Mot de passe incorrect pour l'utilisateur "
                                                  "admin : saisissez-le de nouveau.")});
        QTRY_COMPARE(m_main->windowTitle(),
                     QStringLiteral("ORVA INVOICE - GESTION DE PAIEMENTS DES FACTURES"));
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_terminations, 0);
        QCOMPARE(scalar(QStringLiteral("select PASS from UTILISATEUR where UTILISATEUR='admin'"))
                     .toString(),
                 stored);
    }

    // The admin of a new database reaches every command, the users window included, where
    // he finds every right ticked.
    void newDatabaseAdminReachesEveryCommand()
    {
        startProgram();
        loginAsAdmin();
        QStringList all;
        for (QToolButton* b : m_main->dxRibbon1->buttons())
            all << b->objectName();
        QCOMPARE(enabledCommands(), all);
        QVERIFY(all.contains(QStringLiteral("B_Parametres")));
        int ticked = -1;
        ModalScript<TF_Utilisateur> users([&](TF_Utilisateur* w) {
            QVERIFY(w->UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), QStringLiteral("admin")));
            ticked = 0;
            for (int r = 0; r < w->UTILISATEUR_TACHE->rowCount(); ++r)
                ticked += w->UTILISATEUR_TACHE->value(r, QStringLiteral("VALIDE")).toInt();
            w->close();
        });
        clickDropDown(QStringLiteral("FICHIER"), QStringLiteral("B_Utilisateur"));
        QTRY_VERIFY(users.seen);
        QCOMPARE(ticked, scalar(QStringLiteral("select count(*) from TACHE")).toInt());
    }

    // The path that used to lock the only admin out for good, on a database whose admin has
    // no rights row yet: "Ajouter les Taches", tick Parametres, close, change of user, log
    // in as admin again. He keeps the users window, and through it every other right.
    void onlyAdminCannotLockHimselfOut()
    {
        QVERIFY(m_other->exec(QStringLiteral("delete from UTILISATEUR_TACHE")));
        startProgram();
        loginAsAdmin();
        ModalScript<TF_Utilisateur> users([&](TF_Utilisateur* w) {
            QTest::mouseClick(w->B_Ajouter_les_Taches, Qt::LeftButton);
            clickTick(w, QStringLiteral("B_Parametres"));
            w->close();
        });
        clickDropDown(QStringLiteral("FICHIER"), QStringLiteral("B_Utilisateur"));
        QTRY_VERIFY(users.seen);
        QCOMPARE(m_dialogs->texts(),
                 QStringList{QStringLiteral("Le droit B_Utilisateur n'est pas ajouté décoché : "
                                            "plus aucun utilisateur ne pourrait ouvrir la "
                                            "fenêtre « Utilisateur » pour rendre les droits.")});
        const int tasks = scalar(QStringLiteral("select count(*) from TACHE")).toInt();
        QCOMPARE(scalar(QStringLiteral("select count(*) from UTILISATEUR_TACHE")).toInt(),
                 tasks - 1);
        QCOMPARE(scalar(QStringLiteral("select VALIDE from UTILISATEUR_TACHE where "
                                       "TACHE='B_Parametres'"))
                     .toInt(),
                 1);

        ModalScript<TF_User> again(
            [](TF_User* w) { typeLogin(w, QStringLiteral("admin"), QStringLiteral("admin")); });
        clickDropDown(QStringLiteral("FICHIER"), QStringLiteral("B_Changer_Utulisateur"));
        QTRY_VERIFY(again.seen);
        QTRY_COMPARE(m_main->windowTitle(), QStringLiteral("Utulisateur= admin"));
        QCOMPARE(enabledCommands(),
                 (QStringList{QStringLiteral("B_Utilisateur"), QStringLiteral("B_Parametres")}));

        // The way back: the users window opens, and what he ticks there is his at the next
        // login (Changer Utilisateur is off for now: the program is started again).
        ModalScript<TF_Utilisateur> back([&](TF_Utilisateur* w) {
            clickTick(w, QStringLiteral("B_Changer_Utulisateur"));
            w->close();
        });
        clickDropDown(QStringLiteral("FICHIER"), QStringLiteral("B_Utilisateur"));
        QTRY_VERIFY(back.seen);
        m_data1->setStatusView(nullptr);
        m_main.reset();
        startProgram();
        loginAsAdmin();
        QCOMPARE(enabledCommands(),
                 (QStringList{QStringLiteral("B_Changer_Utulisateur"),
                              QStringLiteral("B_Utilisateur"), QStringLiteral("B_Parametres")}));
        QCOMPARE(m_dialogs->shown.size(), 1);
    }
};

ORVA_TEST_MAIN(TestLoginRights)
#include "tst_login_rights.moc"
