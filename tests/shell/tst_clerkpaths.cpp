// The main window with the real registers, driven by mouse and keyboard as a clerk drives
// it: the collapsed ribbon's drop-down, and rows typed but not stored when the program
// closes, a tab closes or the user changes. Run under the sanitizer build too (test-asan.sh).
#include "AppWiring.h"
#include "Connection.h"
#include "DataSet.h"
#include "DbEditors.h"
#include "Dialogs.h"
#include "ModalScript.h"
#include "PageControl.h"
#include "PendingEdits.h"
#include "Ribbon.h"
#include "RibbonClicks.h"
#include "TestMain.h"
#include "TestServer.h"
#include "U_Ajouter_Modifier_F_C.h"
#include "U_Confirmer.h"
#include "U_Data1.h"
#include "U_FOURNISSEUR_CLIENT.h"
#include "U_PRINCIPAL.h"
#include "U_Paiement_Facture.h"
#include "U_User.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

using namespace orva;
using orva::test::ModalScript;
using orva::test::TestServer;

// One database and one TData1 serve all the tests, while the main window is built and logged in
// anew for each row. What a test stores therefore outlives its window, and cleanup() has to remove
// it.
class TestClerkPaths : public QObject {
    Q_OBJECT

    QString m_db;
    std::unique_ptr<data::Connection> m_other; // reads back what was stored
    // Declared before m_main, so it is destroyed after the window that was given a plain pointer
    // to it.
    std::unique_ptr<TData1> m_data1;
    std::unique_ptr<TF_PRINCIPAL> m_main;
    ScriptedDialogs* m_dialogs = nullptr;
    // Calls of the window's terminate hook, which init() replaces so that quitting is counted and
    // the test process lives on.
    int m_terminations = 0;

    // The check sits in a lambda because the macro leaves with a bare return, which a function
    // returning a value cannot contain. The same form is used in the other helpers that return
    // something.
    QVariant scalar(const QString& sql)
    {
        const auto v = m_other->scalar(sql);
        [&] { QVERIFY2(v, qPrintable(v.message())); }();
        return v.value();
    }

    // The statement is put behind the database's message, so a failure shows which SQL was
    // refused.
    void exec(const QString& sql)
    {
        QString error;
        QVERIFY2(m_other->exec(sql).ok(&error), qPrintable(error + u'\n' + sql));
    }

    // Page 0 is there before any register is opened. The first register therefore sits at index 1
    // and makes the count 2, which the tests rely on.
    PageControl* tabs() const { return m_main->cxPageControl2; }
    QString currentCaption() const { return tabs()->tabText(tabs()->currentIndex()); }

    // Clicks a collapsed ribbon tab's header, then the entry of `command` in its drop-down.
    void clickDropDown(const QString& tabCaption, const QString& command)
    {
        QVERIFY(m_main->dxRibbon1->isCollapsed());
        test::clickRibbonDropDown(m_main->dxRibbon1, tabCaption, command);
    }

    // Opens a register through the collapsed ribbon and returns its window.
    template <class W>
    W* openRegister(const QString& tabCaption, const QString& command, const QString& caption)
    {
        // The click may return before the register is up, hence the waits: first for the caption,
        // then for the window to be visible. The window is looked up once, between the two. If the
        // page does not hold a W, the result is null, and callers check for that.
        clickDropDown(tabCaption, command);
        [&] { QTRY_COMPARE(currentCaption(), caption); }();
        W* w = tabs()->currentWidget()->findChild<W*>();
        [&] { QTRY_VERIFY(w && w->isVisible()); }();
        return w;
    }

    // The payments window of suppliers with a new payment typed and not stored.
    TF_Paiement_Facture* typeNewPayment()
    {
        // Leaves the payment in the Insert state with its values already in the row, which is the
        // pending edit the closing tests need. Nothing has been posted yet.
        auto* w = openRegister<TF_Paiement_Facture>(QStringLiteral("PAIEMENT"),
                                                    QStringLiteral("B_Paiement_Fournisseur"),
                                                    QStringLiteral("Paiement Fournisseur"));
        if (!w)
            return nullptr;
        QTest::mouseClick(w->Nouveau, Qt::LeftButton);
        w->A2->setFocus();
        QTest::keyClick(w->A2, Qt::Key_Down);
        QTest::mouseClick(w->A6, Qt::LeftButton);
        // Selecting all first makes the typed digits replace whatever the field holds. Without it
        // 1500 could be joined to the text already there.
        QTest::keyClick(w->A6, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(w->A6, QStringLiteral("1500"));
        [&] {
            // The value is read from the data set's row, not from the editor: the typing must have
            // reached the row for a later "Oui" to store it.
            QCOMPARE(w->LISTE_PAIEMENT->state(), data::DataSet::State::Insert);
            QCOMPARE(w->LISTE_PAIEMENT->value(QStringLiteral("MONTANT_PAIEMENT")).toDouble(),
                     1500.0);
            QVERIFY(!w->LISTE_PAIEMENT->value(QStringLiteral("CODE")).isNull());
        }();
        return w;
    }

    // Counted through the second connection. Firebird does not show one connection's uncommitted
    // work to another, so a payment that is only typed, or posted without a commit, counts as 0.
    int storedPayments()
    {
        return scalar(QStringLiteral("select count(*) from LISTE_PAIEMENT")).toInt();
    }

    // The database refuses every new payment.
    void refuseNewPayments()
    {
        // Relies on the exception made in initTestCase(), whose text "refused here" is looked for
        // later. cleanup() drops the trigger, or the next tests could store no payment.
        exec(QStringLiteral("create trigger TST_REFUSE for LISTE_PAIEMENT before insert as "
                            "begin exception TST_REFUSED; end"));
    }

private slots:
    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        TestServer& s = TestServer::instance();
        s.useTestSettings();
        QString error;
        m_db = s.createDatabase(QStringLiteral("clerkpaths"), true, &error);
        QVERIFY2(!m_db.isEmpty(), qPrintable(error));
        m_other = s.connect(m_db, &error);
        QVERIFY2(m_other, qPrintable(error));
        // One supplier and one client, both with code 1. cleanup() deletes only codes above 1, so
        // these two stay for the whole run.
        exec(QStringLiteral(
            "insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values ('F', 1, 'ALPHA')"));
        exec(QStringLiteral(
            "insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values ('C', 1, 'OMEGA')"));
        exec(QStringLiteral("create exception TST_REFUSED 'refused here'"));
        m_data1 = std::make_unique<TData1>();
        // Connected last, when the rows above are already in the database.
        QVERIFY2(m_data1->connectTo(s.server(), m_db, &error), qPrintable(error));
    }

    // A started program: the main window wired to the real registers, shown, and logged in
    // through its own login window by typing the password and pressing Enter.
    void init()
    {
        orva::test::failOnWarnings();
        auto d = std::make_unique<ScriptedDialogs>();
        m_dialogs = d.get();
        Dialogs::install(std::move(d));
        m_main = std::make_unique<TF_PRINCIPAL>(QCoreApplication::applicationFilePath());
        m_main->setData1(m_data1.get());
        m_data1->setStatusView(m_main.get());
        wireWindows(*m_main, *m_data1);
        m_terminations = 0;
        // Must be in place before the window is shown: a login that ends the program would
        // otherwise act on the test process.
        m_main->terminate = [this] { ++m_terminations; };
        // The script below types only a password, so the user it belongs to has to be the current
        // row before the login window opens.
        m_data1->UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), QStringLiteral("admin"));
        // Armed before show(), because the login is modal and runs its own event loop: the script
        // has to be waiting when that window appears.
        ModalScript<TF_User> login([](TF_User* w) {
            QTest::mouseClick(w->PASS, Qt::LeftButton);
            QTest::keyClicks(w->PASS, QStringLiteral("admin"));
            QTest::keyClick(w->PASS, Qt::Key_Return);
        });
        m_main->resize(1200, 800);
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
        QTRY_VERIFY(login.seen);
        // The title is the sign that the login went through; the count below then shows that it
        // did not end the program.
        QTRY_COMPARE(m_main->windowTitle(),
                     QStringLiteral("ORVA INVOICE - GESTION DE PAIEMENTS DES FACTURES"));
        QCOMPARE(m_terminations, 0);
    }

    void cleanup()
    {
        // m_data1 outlives the window, so its pointer to the window is cleared before the window
        // is destroyed.
        m_data1->setStatusView(nullptr);
        if (m_main)
            m_main->closeRegisterTabs();
        m_main.reset();
        Dialogs::install(nullptr);
        // Only some tests make the trigger: where none was made the drop fails, as it may.
        (void)m_other->exec(QStringLiteral("drop trigger TST_REFUSE"));
        // The tests compare absolute counts of stored payments, so each one must start from an
        // empty table.
        exec(QStringLiteral("delete from LISTE_PAIEMENT"));
        // Removes what the editor test adds under code 2, so that the next free code is the same
        // on each run.
        exec(QStringLiteral("delete from FOURNISSEUR_CLIENT where CODE > 1"));
    }

    // The drop-down used to be freed by the splash's event processing while it was still
    // running its entry: the sanitizer build stops on the first such click.
    void dropDownOpensEveryRegister_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("caption");
        QTest::newRow("Fournisseur") << "OPERATIONS"
                                     << "B_FOURNISSEUR"
                                     << "FOURNISSEUR";
        QTest::newRow("Client") << "OPERATIONS"
                                << "B_CLIENT"
                                << "CLIENT";
        QTest::newRow("Achat") << "OPERATIONS"
                               << "B_Achat"
                               << "ACHAT";
        QTest::newRow("Vente") << "OPERATIONS"
                               << "B_Vente"
                               << "VENTE";
        QTest::newRow("Paiement Fournisseur") << "PAIEMENT"
                                              << "B_Paiement_Fournisseur"
                                              << "Paiement Fournisseur";
        QTest::newRow("Paiement Client") << "PAIEMENT"
                                         << "B_Paiement_Client"
                                         << "Paiement Client";
    }
    // The first click must open the register and close the drop-down; the second, made from page
    // 0, must find the open tab again.
    void dropDownOpensEveryRegister()
    {
        QFETCH(QString, tab);
        QFETCH(QString, command);
        QFETCH(QString, caption);
        clickDropDown(tab, command);
        QTRY_COMPARE(currentCaption(), caption);
        QTRY_VERIFY(!m_main->dxRibbon1->dropDown()->isVisible());
        QWidget* page = tabs()->currentWidget();
        // The caption can be right before the page is filled, so its content is waited for
        // separately.
        QTRY_VERIFY(!page->findChildren<QWidget*>().isEmpty());
        // Again from the drop-down: the same tab comes forward, no second window.
        tabs()->setCurrentIndex(0);
        clickDropDown(tab, command);
        QTRY_COMPARE(currentCaption(), caption);
        // Page 0 and one register: a second window for the same command would make it 3.
        QCOMPARE(tabs()->count(), 2);
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    // `closed` and `stored` are separate because they do not follow each other: "Non" closes and
    // stores 0, while a refused "Oui" stores 0 and must keep the window open.
    void closingTheProgramAsksAboutANewPayment_data()
    {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("refused"); // the database refuses the store
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("stored");
        QTest::newRow("Oui stores") << QMessageBox::Yes << false << true << 1;
        QTest::newRow("Non drops") << QMessageBox::No << false << true << 0;
        QTest::newRow("Annuler keeps it typed") << QMessageBox::Cancel << false << false << 0;
        QTest::newRow("Oui refused") << QMessageBox::Yes << true << false << 0;
    }
    void closingTheProgramAsksAboutANewPayment()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, refused);
        QFETCH(bool, closed);
        QFETCH(int, stored);
        // The trigger has to exist before the close tries to store the row; typing alone does not
        // set it off.
        if (refused)
            refuseNewPayments();
        TF_Paiement_Facture* w = typeNewPayment();
        QVERIFY(w);
        // Moves away from the payment, so that the later check of the current caption proves the
        // tab was brought back by the question.
        tabs()->setCurrentIndex(0);
        // Queued beforehand, because the question is asked and answered inside close().
        m_dialogs->answers << answer;
        // Also armed beforehand. The exit question comes only once the pending row is settled, so
        // it must stay unseen when the close is abandoned or the store refused.
        ModalScript<TF_Confirmer> exitQuestion(
            [](TF_Confirmer* c) { QTest::mouseClick(c->Valider, Qt::LeftButton); });
        QCOMPARE(m_main->close(), closed);
        QCOMPARE(exitQuestion.seen, closed);
        QVERIFY(!m_dialogs->shown.isEmpty());
        QCOMPARE(m_dialogs->shown.first().kind, QStringLiteral("question"));
        QCOMPARE(m_dialogs->shown.first().text,
                 PendingEdits::question(QStringLiteral("Paiement Fournisseur")));
        // The tab asked about is brought forward.
        QCOMPARE(currentCaption(), QStringLiteral("Paiement Fournisseur"));
        QCOMPARE(storedPayments(), stored);
        if (!closed) {
            // What was typed is still there, in the editor and in the row.
            QCOMPARE(w->LISTE_PAIEMENT->state(), data::DataSet::State::Insert);
            // A grouping blank would stop the conversion: "1 500" does not parse as a number,
            // "1500" does.
            QCOMPARE(w->A6->text().remove(u' ').toDouble(), 1500.0);
        }
        if (refused) {
            // The question first, then the error. The other rows show the question alone.
            QCOMPARE(m_dialogs->shown.size(), 2);
            QCOMPARE(m_dialogs->shown.at(1).kind, QStringLiteral("error"));
            // The database's own refusal, as storing the row again gets it.
            QCOMPARE(m_dialogs->shown.at(1).text, w->LISTE_PAIEMENT->post().message());
            QVERIFY2(m_dialogs->shown.at(1).text.contains(QStringLiteral("refused here")),
                     qPrintable(m_dialogs->shown.at(1).text));
        } else {
            QCOMPARE(m_dialogs->shown.size(), 1);
        }
        // In the "Oui" row exactly one payment is stored, so the query needs no condition to find
        // it.
        if (stored)
            QCOMPARE(
                scalar(QStringLiteral("select MONTANT_PAIEMENT from LISTE_PAIEMENT")).toDouble(),
                1500.0);
    }

    // Quitter twice on the same typed payment. The queued answers are used in order: Cancel keeps
    // the program running with the row still pending, and Yes on the second try stores it and ends
    // the program.
    void quitterAsksToo()
    {
        TF_Paiement_Facture* w = typeNewPayment();
        QVERIFY(w);
        m_dialogs->answers << QMessageBox::Cancel << QMessageBox::Yes;
        clickDropDown(QStringLiteral("FICHIER"), QStringLiteral("B_Quitter"));
        // Waiting for the question matters: checked too early, a count of 0 terminations would
        // prove nothing.
        QTRY_COMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_terminations, 0);
        clickDropDown(QStringLiteral("FICHIER"), QStringLiteral("B_Quitter"));
        QTRY_COMPARE(m_terminations, 1);
        QCOMPARE(storedPayments(), 1);
    }

    void closingTheTabAsks_data()
    {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("stored");
        QTest::newRow("Oui") << QMessageBox::Yes << true << 1;
        QTest::newRow("Non") << QMessageBox::No << true << 0;
        QTest::newRow("Annuler") << QMessageBox::Cancel << false << 0;
    }
    void closingTheTabAsks()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, closed);
        QFETCH(int, stored);
        // A QPointer turns null when its window is deleted, so the test can tell a closed register
        // from one still alive without touching freed memory.
        QPointer<TF_Paiement_Facture> w = typeNewPayment();
        QVERIFY(w);
        m_dialogs->answers << answer;
        QTabBar* bar = tabs()->tabBar();
        // Index 1 is the payments tab, the only register open here.
        QWidget* closeBox = bar->tabButton(1, QTabBar::RightSide);
        QVERIFY(closeBox);
        QTest::mouseClick(closeBox, Qt::LeftButton);
        // The whole list is compared, so a second question or an error message fails the row too.
        QCOMPARE(m_dialogs->texts(),
                 QStringList{PendingEdits::question(QStringLiteral("Paiement Fournisseur"))});
        // Checked with no waiting: for "Oui" and "Non" the window must be gone by the time the
        // click returns.
        QCOMPARE(w.isNull(), closed);
        QCOMPARE(tabs()->count(), closed ? 1 : 2);
        QCOMPARE(storedPayments(), stored);
    }

    void changeOfUserAsksFirst_data()
    {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("loginShown");
        QTest::addColumn<int>("stored");
        QTest::newRow("Oui") << QMessageBox::Yes << true << 1;
        QTest::newRow("Non") << QMessageBox::No << true << 0;
        QTest::newRow("Annuler") << QMessageBox::Cancel << false << 0;
    }
    // The order is what counts: the typed payment is settled first, and the login window appears
    // only afterwards, or not at all when the clerk cancels.
    void changeOfUserAsksFirst()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, loginShown);
        QFETCH(int, stored);
        TF_Paiement_Facture* w = typeNewPayment();
        QVERIFY(w);
        m_dialogs->answers << answer;
        bool storedWhenAsked = false;
        ModalScript<TF_User> login([&](TF_User* l) {
            // Read while the login window is up. For "Oui" it is true only if the payment is
            // already stored at that moment; looking afterwards could not show which came first.
            storedWhenAsked = storedPayments() == stored;
            // The login is abandoned, which is why the current user must still be admin at the
            // end.
            QTest::mouseClick(l->Anuller, Qt::LeftButton);
        });
        clickDropDown(QStringLiteral("FICHIER"), QStringLiteral("B_Changer_Utulisateur"));
        QTRY_COMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown.first().text,
                 PendingEdits::question(QStringLiteral("Paiement Fournisseur")));
        if (loginShown) {
            QTRY_VERIFY(login.seen);
            QVERIFY(storedWhenAsked);
        } else {
            QCoreApplication::processEvents(); // a login queued by the command would run now
            QVERIFY(!login.seen);
            QCOMPARE(w->LISTE_PAIEMENT->state(), data::DataSet::State::Insert);
        }
        QCOMPARE(storedPayments(), stored);
        QCOMPARE(m_data1->currentUser(), QStringLiteral("admin"));
    }

    // The editor of a register holds its row while it is up; a close that does not come
    // from the clerk (the end of the session, a restart for an update) asks about it as well.
    void aRegisterEditorsRowIsAskedAbout()
    {
        auto* reg = openRegister<TF_FOURNISSEUR_CLIENT>(QStringLiteral("OPERATIONS"),
                                                        QStringLiteral("B_FOURNISSEUR"),
                                                        QStringLiteral("FOURNISSEUR"));
        QVERIFY(reg);
        m_dialogs->answers << QMessageBox::Yes;
        bool resolved = false;
        ModalScript<TF_Ajouter_Modifier_F_C> editor([&](TF_Ajouter_Modifier_F_C* e) {
            QTest::keyClicks(e->field(QStringLiteral("NOM")), QStringLiteral("BETA"));
            // Called from within the editor's own modal loop, as a close coming from outside would
            // reach the program while the editor is up.
            resolved = m_main->resolvePendingEdits();
            // The row was stored by the answer above, so Escape only has to close the editor. The
            // later query shows that it does not take BETA back.
            QTest::keyClick(e, Qt::Key_Escape);
        });
        // Returns only when the editor has closed, since the script runs inside this click. `seen`
        // and `resolved` can therefore be checked at once.
        QTest::mouseClick(reg->B_Ajoutter_FOURNISSEUR_CLIENT, Qt::LeftButton);
        QVERIFY(editor.seen);
        QVERIFY(resolved);
        QCOMPARE(m_dialogs->texts(),
                 QStringList{PendingEdits::question(QStringLiteral("FOURNISSEUR"))});
        // ALPHA holds supplier code 1, so the new supplier is expected under code 2.
        QCOMPARE(
            scalar(QStringLiteral("select NOM from FOURNISSEUR_CLIENT where F_C='F' and CODE=2"))
                .toString(),
            QStringLiteral("BETA"));
        // Nothing is pending any more: closing asks only the exit question.
        m_dialogs->shown.clear();
        ModalScript<TF_Confirmer> exitQuestion(
            [](TF_Confirmer* c) { QTest::mouseClick(c->Valider, Qt::LeftButton); });
        QVERIFY(m_main->close());
        QVERIFY(exitQuestion.seen);
        QVERIFY(m_dialogs->shown.isEmpty());
    }
};

ORVA_TEST_MAIN(TestClerkPaths)
#include "tst_clerkpaths.moc"
