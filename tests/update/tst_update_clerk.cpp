// An update asked for while the clerk works: the update window opened from the ribbon is
// not modal, so a row can be typed in a register during the download. The restart would
// lose it: the clerk is asked about it right before the swap, and keeping it holds the swap.
#include "AlertWindow.h"
#include "AppSettings.h"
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
#include "U_Data1.h"
#include "U_PRINCIPAL.h"
#include "U_Paiement_Facture.h"
#include "U_Telecharger_Mise_a_Jour.h"
#include "U_User.h"
#include "UpdateFixture.h"
#include "UpdateVersion.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

using namespace orva;
using orva::test::ModalScript;
using orva::test::TestServer;
using namespace orva::test;

namespace {

// Records what the files looked like when the clerk was asked about the typed row.
class RecordingDialogs : public ScriptedDialogs {
public:
    // The hook runs before the scripted answer is returned, so it sees the files exactly as they
    // stand while the question is still open.
    QMessageBox::StandardButton question(QWidget* parent, const QString& text, const QString& title,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override
    {
        if (onQuestion)
            onQuestion(text);
        return ScriptedDialogs::question(parent, text, title, buttons, defaultButton);
    }
    // Empty until a test sets it, hence the check before the call. The test's lambda captures its
    // locals by reference, so it must not be called once that test function has returned.
    std::function<void(const QString&)> onQuestion;
};

} // namespace

// The server, the database and the data module are made once for the run, while the main window
// and the dialogs are rebuilt for each data row. What a row leaves behind in files or payments
// must therefore be reset by hand, in cleanup() or at the top of the test.
class TestUpdateClerk : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    MinisignKey m_key;
    HttpsServer m_server;
    QString m_db;
    // A second connection to the same database, apart from the one the windows use: it counts what
    // really reached the table, not what is only typed in a form.
    std::unique_ptr<data::Connection> m_other;
    std::unique_ptr<TData1> m_data1;
    std::unique_ptr<TF_PRINCIPAL> m_main;
    // Not owned: Dialogs::install() takes the object, and this pointer is good only until
    // cleanup() installs nullptr.
    RecordingDialogs* m_dialogs = nullptr;

    QString path(const QString& rel) const { return m_dir.filePath(rel); }
    QString T() const { return path(QStringLiteral("prog/ORVA_INVOICE")); }
    QString siteRoot() const { return path(QStringLiteral("site")); }
    PageControl* tabs() const { return m_main->cxPageControl2; }

    int storedPayments()
    {
        return m_other->scalar(QStringLiteral("select count(*) from LISTE_PAIEMENT"))->toInt();
    }

    // The signed program is written before Version.txt names its version, so the list does not
    // announce a file that is not there yet.
    void publish(const QString& version)
    {
        const QString file = siteRoot() + QStringLiteral("/LOGICIEL/") + update::recordName();
        QVERIFY(signedCopy(m_key, file, version));
        QVERIFY(writeAll(siteRoot() + QStringLiteral("/LOGICIEL/Version.txt"),
                         update::recordName().toUtf8() + " 14/12/2026 " + version.toUtf8() +
                             " 1234;\n"));
    }

    // Clicks a collapsed ribbon tab's header, then the entry of `command` in its drop-down.
    void clickDropDown(const QString& tabCaption, const QString& command)
    {
        test::clickRibbonDropDown(m_main->dxRibbon1, tabCaption, command);
    }

private slots:
    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        TestServer& s = TestServer::instance();
        s.useTestSettings();
        QVERIFY(m_key.make(path(QStringLiteral("key"))));
        QVERIFY(QDir().mkpath(siteRoot() + QStringLiteral("/LOGICIEL")));
        QVERIFY(m_server.start(siteRoot(), path(QStringLiteral("https"))));
        // The site sends slowly: the download lasts long enough for a row to be typed.
        AppSettings settings = AppSettings::load();
        settings.updateSite = m_server.site() + QStringLiteral("/slow");
        settings.updatePublisherKey = m_key.publicLine;
        settings.updateCaFile = m_server.caFile;
        // Short delays, so that a version published in the middle of the test is noticed well
        // within the test's timeouts.
        settings.updateCheckPeriodMs = QStringLiteral("200");
        settings.updateAlertSlideMs = QStringLiteral("10");
        QVERIFY(settings.save());

        QString error;
        m_db = s.createDatabase(QStringLiteral("updateclerk"), true, &error);
        QVERIFY2(!m_db.isEmpty(), qPrintable(error));
        m_other = s.connect(m_db, &error);
        QVERIFY2(m_other, qPrintable(error));
        // Inserted once for both data rows: cleanup() empties only LISTE_PAIEMENT.
        QVERIFY(m_other->exec(QStringLiteral(
            "insert into FOURNISSEUR_CLIENT (F_C, CODE, NOM) values ('F', 1, 'ALPHA')")));
        m_data1 = std::make_unique<TData1>();
        // The same prog folder that T() points into, so the data module and the update window work
        // on one installation.
        m_data1->DIR_ORVA_FB = path(QStringLiteral("prog/"));
        m_data1->SERVEUR_ORVA_FB = s.server();
        QVERIFY2(m_data1->connectTo(s.server(), m_db, &error), qPrintable(error));
    }

    void init()
    {
        orva::test::failOnWarnings();
        auto d = std::make_unique<RecordingDialogs>();
        m_dialogs = d.get();
        Dialogs::install(std::move(d));
        m_main = std::make_unique<TF_PRINCIPAL>(QCoreApplication::applicationFilePath());
        m_main->setData1(m_data1.get());
        m_data1->setStatusView(m_main.get());
        wireWindows(*m_main, *m_data1);
        m_data1->UTILISATEUR->locate(QStringLiteral("UTILISATEUR"), QStringLiteral("admin"));
        // The script must exist before show(), because the login window is modal and would
        // otherwise wait for a user. login.seen then proves that it really came up.
        ModalScript<TF_User> login([](TF_User* w) {
            QTest::mouseClick(w->PASS, Qt::LeftButton);
            QTest::keyClicks(w->PASS, QStringLiteral("admin"));
            QTest::keyClick(w->PASS, Qt::Key_Return);
        });
        m_main->resize(1200, 800);
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
        QTRY_VERIFY(login.seen);
        QTRY_COMPARE(m_main->windowTitle(),
                     QStringLiteral("ORVA INVOICE - GESTION DE PAIEMENTS DES FACTURES"));
    }

    void cleanup()
    {
        // m_data1 outlives the main window, so it must let go of its status view before that
        // window is destroyed.
        m_data1->setStatusView(nullptr);
        if (m_main)
            m_main->closeRegisterTabs();
        m_main.reset();
        // Done after the window is gone, so a question raised while the tabs close still goes to
        // the scripted dialogs.
        Dialogs::install(nullptr);
        QVERIFY(m_other->exec(QStringLiteral("delete from LISTE_PAIEMENT")));
    }

    // Each row gives the answer to the pending-row question, whether the program file is replaced,
    // and the number of payments stored at the end.
    void rowTypedDuringTheDownloadIsAskedAboutBeforeTheSwap_data()
    {
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("swapped");
        QTest::addColumn<int>("stored");
        QTest::newRow("Oui: stored, then the swap") << QMessageBox::Yes << true << 1;
        QTest::newRow("Annuler: kept typed, the swap held") << QMessageBox::Cancel << false << 0;
    }
    void rowTypedDuringTheDownloadIsAskedAboutBeforeTheSwap()
    {
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, swapped);
        QFETCH(int, stored);
        QVERIFY(stampedCopy(T(), QStringLiteral("1.0.0.5")));
        QFile::remove(T() + QStringLiteral(".bak"));
        QDir(path(QStringLiteral("prog/Updates"))).removeRecursively();
        publish(QStringLiteral("1.0.0.5")); // nothing newer at start-up
        int restarts = 0;
        // -1 means the restart callback never ran, which differs from a restart with 0 payments
        // stored.
        int storedAtRestart = -1;
        // The last argument takes the place of the real restart. It counts the payments at that
        // very moment, so a row stored only afterwards would show up as 0.
        auto* w = static_cast<TF_Telecharger_Mise_a_Jour*>(
            createUpdateWindow(*m_main, *m_data1, T(), nullptr, [&] {
                ++restarts;
                storedAtRestart = storedPayments();
            }));
        QVERIFY(w);
        m_main->setUpdateWindow(w);

        // The payments register, then the update window from the ribbon.
        clickDropDown(QStringLiteral("PAIEMENT"), QStringLiteral("B_Paiement_Fournisseur"));
        QTRY_COMPARE(tabs()->tabText(tabs()->currentIndex()),
                     QStringLiteral("Paiement Fournisseur"));
        TF_Paiement_Facture* pay = tabs()->currentWidget()->findChild<TF_Paiement_Facture*>();
        QTRY_VERIFY(pay && pay->isVisible());
        clickDropDown(QStringLiteral("A PROPOS"), QStringLiteral("B_Telecharger_Mise_a_Jour"));
        QTRY_VERIFY(w->isVisible());
        // With no modal window active, the register still accepts clicks and keys, which the whole
        // scenario relies on.
        QVERIFY(QApplication::activeModalWidget() == nullptr);

        publish(QStringLiteral("1.0.0.7"));
        QTRY_VERIFY_WITH_TIMEOUT(w->Alert_Mise_A_Jours->isVisible(), 20000);

        // While the progress bar moves, the clerk types a new payment in the register.
        bool typedDuringDownload = false;
        QTimer clerk;
        // The click on the alert's button further down runs the whole update before it returns, so
        // the typing has to come from a timer fired by the event loop during that call.
        connect(&clerk, &QTimer::timeout, this, [&] {
            if (w->mProgressBar->value() == 0)
                return;
            // Stopped before the simulated input, which may let events through: another tick would
            // start a second payment.
            clerk.stop();
            // No .new file yet means that the download has not been staged, so the typing really
            // falls during it.
            typedDuringDownload = !QFile::exists(T() + QStringLiteral(".new"));
            QTest::mouseClick(pay->Nouveau, Qt::LeftButton);
            pay->A2->setFocus();
            QTest::keyClick(pay->A2, Qt::Key_Down);
            QTest::mouseClick(pay->A6, Qt::LeftButton);
            // Selects what the field already holds, so 1500 replaces it instead of being added to
            // it. Nothing posts the row afterwards: it stays pending.
            QTest::keyClick(pay->A6, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(pay->A6, QStringLiteral("1500"));
        });
        clerk.start(10);
        const QString pending = PendingEdits::question(QStringLiteral("Paiement Fournisseur"));
        bool stagedWhenAsked = false;
        QString runningWhenAsked;
        m_dialogs->onQuestion = [&](const QString& text) {
            // The first question, whether to update at all, also passes through this hook and must
            // not overwrite the readings.
            if (text != pending)
                return;
            stagedWhenAsked = QFile::exists(T() + QStringLiteral(".new"));
            runningWhenAsked = update::GetProductVersionText(T());
        };
        // Used in the order the questions come: Yes starts the update, then the data row's answer
        // settles the typed payment.
        m_dialogs->answers = {QMessageBox::Yes, answer};
        QTest::mouseClick(w->Alert_Mise_A_Jours->Button0, Qt::LeftButton);

        QVERIFY(typedDuringDownload);
        // Comparing the whole list also proves that the pending row was asked about once and that
        // no other question appeared.
        QCOMPARE(
            m_dialogs->texts(),
            QStringList({QStringLiteral("Voulez-vous mettre à jour et redémarrer le logiciel ?"),
                         pending}));
        // Asked once the verified copy was staged, before anything was replaced.
        QVERIFY(stagedWhenAsked);
        QCOMPARE(runningWhenAsked, QStringLiteral("1.0.0.5"));
        QCOMPARE(restarts, swapped ? 1 : 0);
        QCOMPARE(update::GetProductVersionText(T()),
                 swapped ? QStringLiteral("1.0.0.7") : QStringLiteral("1.0.0.5"));
        // Holds for both answers: a held swap must not leave the staged copy behind either.
        QVERIFY(!QFile::exists(T() + QStringLiteral(".new")));
        if (swapped) {
            // The payment was already in the database when the restart was called, not merely by
            // the end of the test.
            QCOMPARE(storedAtRestart, 1);
        } else {
            QVERIFY2(w->Etat_Mise_a_Jour->text().contains(QStringLiteral("reportée")),
                     qPrintable(w->Etat_Mise_a_Jour->text()));
            // Cancel must leave the clerk's work untouched: the row is still being inserted and
            // its amount is still in the field.
            QCOMPARE(pay->LISTE_PAIEMENT->state(), data::DataSet::State::Insert);
            QCOMPARE(pay->A6->text().remove(u' ').toDouble(), 1500.0);
            // The held update must also have ended: the updating flag is down and the window
            // agrees to close.
            QVERIFY(!TF_Telecharger_Mise_a_Jour::updating());
            QVERIFY(w->close());
        }
        // Read through the second connection: 1 after Oui, 0 after Annuler, where the row exists
        // only in the form.
        QCOMPARE(storedPayments(), stored);
    }
};

ORVA_TEST_MAIN(TestUpdateClerk)
#include "tst_update_clerk.moc"
