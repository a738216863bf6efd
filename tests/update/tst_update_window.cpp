/*
 * Drives the update window from start-up to the click on its notification, with real executables
 * stamped with a version and signed by a key made for the run. The key and the HTTPS server last
 * for the whole run, while init() gives each case a fresh program folder and freshly scripted
 * dialogs. Cases place a program and perhaps a newer copy, call FormCreate(), then compare the
 * window's fields with the files on disk. Because the restart hook only counts or records, the
 * files left by a swap can be examined in the same process. cleanup() requires that no job is
 * still running before the dialogs are taken away.
 */
#include "AlertWindow.h"
#include "Dialogs.h"
#include "TestMain.h"
#include "U_Telecharger_Mise_a_Jour.h"
#include "UpdateFixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace orva;
using namespace orva::update;
using namespace orva::test;

// The update window at start-up, its background check, the notification and its question,
// on real files; the restart is recorded instead of ending the test.
class TestUpdateWindow : public QObject {
    Q_OBJECT

    QTemporaryDir m_base;
    // Signs the copies and supplies the public line put in the configurations, so a copy from
    // signedCopy() verifies unless a case spoils something.
    MinisignKey m_key;
    HttpsServer m_server;
    // Replaced by init(), so a .bak or an Updates copy from one case is never seen by the next.
    // T() and U() dereference it and need init() to have run.
    std::unique_ptr<QTemporaryDir> m_case;
    // A borrowed pointer: init() hands the object itself to Dialogs::install(). Do not use it once
    // cleanup() has installed nullptr.
    ScriptedDialogs* m_dialogs = nullptr;
    // Each window from window() gets this label's address. Being a member, it outlives those
    // windows, and init() clears the text left by the previous case.
    QLabel m_mainVersion;
    int m_restarts = 0;

    QString T() const { return m_case->filePath(QStringLiteral("prog/ORVA_INVOICE")); }
    QString U() const { return m_case->filePath(QStringLiteral("prog/Updates/ORVA_INVOICE")); }

    // Gives a configured window on which FormCreate() has not been called, so a case can still
    // change periods and hooks. The site is a local port where no server is expected and the
    // connection test answers no, which keeps these cases off the network.
    std::unique_ptr<TF_Telecharger_Mise_a_Jour> window()
    {
        UpdateConfig c;
        c.exePath = T();
        c.serverAddress = QStringLiteral("127.0.0.1");
        c.site = QStringLiteral("https://127.0.0.1:1");
        c.publisherKey = m_key.publicLine;
        c.internetConnected = [] { return false; };
        auto w = std::make_unique<TF_Telecharger_Mise_a_Jour>(c);
        w->mainVersionLabel = &m_mainVersion;
        w->restart = [this] { ++m_restarts; };
        return w;
    }

    // Reads the palette, so it sees a colour that the window sets there. The cases expect green
    // (0, 128, 0) for a current version and red for a program that is behind.
    static QColor textColour(QLineEdit* e) { return e->palette().color(QPalette::Text); }

private slots:
    // Stands among the slots, but Qt Test does not run it as a case because it returns a value.
    QString siteRoot() const { return m_base.filePath(QStringLiteral("site")); }

    void initTestCase()
    {
        QVERIFY(m_key.make(m_base.filePath(QStringLiteral("key"))));
        QVERIFY(QDir().mkpath(siteRoot() + QStringLiteral("/LOGICIEL")));
        // The server's own files go beside the site folder, not inside it, so they are not part of
        // the published tree.
        QVERIFY(m_server.start(siteRoot(), m_base.filePath(QStringLiteral("server"))));
    }

    void init()
    {
        orva::test::failOnWarnings();
        m_case = std::make_unique<QTemporaryDir>();
        auto d = std::make_unique<ScriptedDialogs>();
        // Taken before the move, which leaves d empty.
        m_dialogs = d.get();
        Dialogs::install(std::move(d));
        m_restarts = 0;
        m_mainVersion.clear();
    }

    void cleanup()
    {
        // updating() is asked of the class, not of one window, so a job left behind by any window
        // of the case is noticed here.
        QVERIFY(!TF_Telecharger_Mise_a_Jour::updating());
        Dialogs::install(nullptr);
    }

    void startUpWithNothingNewer()
    {
        QVERIFY(stampedCopy(T(), QStringLiteral("1.0.0.5")));
        auto w = window();
        // Connected before FormCreate(), so a check that ends early is still counted.
        QSignalSpy checked(w.get(), &TF_Telecharger_Mise_a_Jour::checked);
        w->FormCreate();
        QVERIFY(!w->isVisible());
        QTRY_COMPARE(checked.count(), 1);
        QVERIFY(!w->isVisible());
        QVERIFY(!w->Alert_Mise_A_Jours->isVisible());
        QVERIFY(m_dialogs->shown.isEmpty());
        QCOMPARE(w->TextEdit_Software->text(), QStringLiteral("ORVA_INVOICE"));
        QCOMPARE(w->Version_Produit_Application->text(), QStringLiteral("1.0.0.5"));
        QCOMPARE(m_mainVersion.text(), QStringLiteral("  1.0.0.5  "));
        QCOMPARE(textColour(w->Version_Produit_Application), QColor(0, 128, 0));
        QCOMPARE(m_restarts, 0);
    }

    // A newer Updates copy at start-up: the window is up, modal, while the job swaps.
    void startUpWithANewerUpdatesCopy()
    {
        QVERIFY(stampedCopy(T(), QStringLiteral("1.0.0.5")));
        QVERIFY(signedCopy(m_key, U(), QStringLiteral("1.0.0.6")));
        auto w = window();
        bool modalDuringJob = false;
        QString shownApply;
        // Takes the place of the counter set by window(), hence its own increment. Visibility and
        // modality are noted inside the hook because they have to hold while the job runs; by the
        // time FormCreate() returns, it would be too late to look.
        w->restart = [&] {
            ++m_restarts;
            modalDuringJob = w->isVisible() && QApplication::activeModalWidget() == w.get();
            shownApply = w->Version_Produit_Apply->text();
        };
        w->FormCreate();
        QCOMPARE(m_restarts, 1);
        QVERIFY(modalDuringJob);
        QCOMPARE(shownApply, QStringLiteral("1.0.0.6"));
        QCOMPARE(GetProductVersionText(T()), QStringLiteral("1.0.0.6"));
        // The restart did not end this test's process, as a failed restart would not: no
        // background check follows to tidy away the version still running.
        QTest::qWait(300);
        QCOMPARE(GetProductVersionText(T() + QStringLiteral(".bak")), QStringLiteral("1.0.0.5"));
        QCOMPARE(textColour(w->Version_Produit_Application), QColor(Qt::red));
        QCOMPARE(textColour(w->Version_Produit_Updates), QColor(0, 128, 0));
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    // A refused copy replaces nothing; the window says why and closes once the job ended.
    void refusedCopyIsExplained()
    {
        QVERIFY(stampedCopy(T(), QStringLiteral("1.0.0.5")));
        QVERIFY(signedCopy(m_key, U(), QStringLiteral("1.0.0.6")));
        // Only the signature goes. The copy itself stays newer and intact, so the refusal can have
        // no other cause.
        QVERIFY(QFile::remove(U() + QStringLiteral(".minisig")));
        auto w = window();
        bool closedByBox = false;
        QTimer poll;
        // FormCreate() holds the window up until it is closed, so the closing has to come from a
        // timer firing meanwhile. It waits for the state text, which appears once there is a
        // refusal to explain, and keeps the result of close() to prove that closing was allowed.
        connect(&poll, &QTimer::timeout, this, [&] {
            if (w->isVisible() && w->Etat_Mise_a_Jour->isVisible()) {
                poll.stop();
                closedByBox = w->close();
            }
        });
        poll.start(20);
        w->FormCreate();
        QVERIFY(closedByBox);
        QVERIFY(!w->isVisible());
        QVERIFY2(w->Etat_Mise_a_Jour->text().contains(QLatin1String("signature absente")),
                 qPrintable(w->Etat_Mise_a_Jour->text()));
        QCOMPARE(m_restarts, 0);
        QCOMPARE(GetProductVersionText(T()), QStringLiteral("1.0.0.5"));
    }

    // The background check finds a newer copy; the notification asks before updating, the
    // window cannot be closed during the job, and a second click then does nothing.
    void notificationAsksBeforeUpdating()
    {
        QVERIFY(stampedCopy(T(), QStringLiteral("1.0.0.5")));
        auto w = window();
        // Set before FormCreate(), which starts the checks, so that the newer copy is noticed
        // quickly.
        w->checkPeriodMs = 100;
        w->Alert_Mise_A_Jours->slideMs = 10;
        w->FormCreate();
        // Placed after FormCreate(), so start-up finds nothing newer and only a later check can
        // discover 1.0.0.6. Placed earlier, it would start the modal job instead of the
        // notification.
        QVERIFY(signedCopy(m_key, U(), QStringLiteral("1.0.0.6")));
        AlertWindow* alert = w->Alert_Mise_A_Jours;
        QTRY_VERIFY(alert->isVisible());
        QCOMPARE(alert->Text->text(), QStringLiteral("Il existe Un Mise a Jour Version : 1.0.0.6"));
        QCOMPARE(alert->Caption->text(), QStringLiteral("ORVA INVOICE"));
        QCOMPARE(w->Version_Produit_Updates->text(), QStringLiteral("1.0.0.6"));

        // No: nothing changes.
        m_dialogs->answers = {QMessageBox::No};
        QTest::mouseClick(alert->Button0, Qt::LeftButton);
        QCOMPARE(m_dialogs->texts(), QStringList{QStringLiteral(
                                         "Voulez-vous mettre à jour et redémarrer le logiciel ?")});
        QCOMPARE(GetProductVersionText(T()), QStringLiteral("1.0.0.5"));
        QVERIFY(!w->isVisible());

        // Yes: pending edits are settled first; meanwhile closing and clicking do nothing.
        m_dialogs->answers = {QMessageBox::Yes};
        bool stayedOpen = false;
        // Stays at -1 if the hook below is never called, which the comparison with 2 would then
        // report.
        int questionsDuringJob = -1;
        // Runs in the middle of the job, before the swap. It tries close(), then Escape, then a
        // second click on the notification, and returns true so that the update goes on.
        w->resolvePendingEdits = [&] {
            w->close();
            QTest::keyClick(w.get(), Qt::Key_Escape);
            stayedOpen = w->isVisible();
            alert->showAlert(QStringLiteral("x"), QStringLiteral("y"));
            QTest::mouseClick(alert->Button0, Qt::LeftButton);
            questionsDuringJob = int(m_dialogs->shown.size());
            return true;
        };
        QTest::mouseClick(alert->Button0, Qt::LeftButton);
        QVERIFY(stayedOpen);
        // The list still holds the question answered No, and the one answered Yes makes two. A
        // third would mean that the click during the job asked again.
        QCOMPARE(questionsDuringJob, 2);
        QCOMPARE(m_restarts, 1);
        QCOMPARE(GetProductVersionText(T()), QStringLiteral("1.0.0.6"));
    }

    // A site that cannot be read, a station without the publisher's key, a record without
    // its date: nothing is downloaded nor offered, at start-up or later, and the window
    // says what it checked and why it offers nothing.
    void nothingOfferedIsExplained_data()
    {
        // The fault column picks what the test body spoils, siteField is the text expected in the
        // site's version field, and says is how the explanation must begin. The first row stops at
        // an open bracket because the network error's own words follow.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("siteField");
        QTest::addColumn<QString>("says");
        QTest::newRow("site unreachable")
            << "noserver"
            << ""
            << "Aucune mise à jour n'est proposée : la version 1.0.0.5 en service est la plus "
               "récente trouvée.\nDossier Updates : aucune copie.\nPartage du serveur : "
               "aucune copie.\nSite de mise à jour : https://127.0.0.1:1/LOGICIEL/Version.txt "
               "n'a pas pu être lu (";
        QTest::newRow("no publisher key")
            << "nokey"
            << "1.0.0.7"
            << "Aucune mise à jour n'est proposée : aucune clé publique de l'éditeur n'est "
               "configurée (réglage UpdatePublisherKey), aucune copie ne peut donc être "
               "vérifiée. La version 1.0.0.7 trouvée n'est ni téléchargée ni proposée.\n"
               "Dossier Updates : aucune copie.\nPartage du serveur : aucune copie.\nSite de "
               "mise à jour : version 1.0.0.7 du 14/12/2026.";
        // The server's address can be used here because Qt Test runs initTestCase() before it asks
        // for the rows.
        QTest::newRow("record without its date")
            << "undated"
            << ""
            << "Aucune mise à jour n'est proposée : la version 1.0.0.5 en service est la plus "
               "récente trouvée.\nDossier Updates : aucune copie.\nPartage du serveur : "
               "aucune copie.\nSite de mise à jour : la fiche " +
                   recordName() + " de " + m_server.site() +
                   "/LOGICIEL/Version.txt n'a pas de date ; elle est ignorée.";
    }
    void nothingOfferedIsExplained()
    {
        QFETCH(QString, fault);
        QFETCH(QString, siteField);
        QFETCH(QString, says);
        QVERIFY(stampedCopy(T(), QStringLiteral("1.0.0.5")));
        const QString published = siteRoot() + QStringLiteral("/LOGICIEL/") + recordName();
        QVERIFY(signedCopy(m_key, published, QStringLiteral("1.0.0.7")));
        const QByteArray record = fault == QLatin1String("undated")
                                      ? recordName().toUtf8() + " 1.0.0.7 1234;\n"
                                      : recordName().toUtf8() + " 14/12/2026 1.0.0.7 1234;\n";
        QVERIFY(writeAll(siteRoot() + QStringLiteral("/LOGICIEL/Version.txt"), record));
        // The server is shared by the rows, so its log is emptied to leave only this row's
        // requests.
        QVERIFY(writeAll(m_server.logFile, {}));

        UpdateConfig c;
        c.exePath = T();
        c.serverAddress = QStringLiteral("127.0.0.1");
        c.site = fault == QLatin1String("noserver") ? QStringLiteral("https://127.0.0.1:1")
                                                    : m_server.site();
        c.caFile = m_server.caFile;
        c.publisherKey = fault == QLatin1String("nokey") ? QString() : m_key.publicLine;
        // No copy is put in this folder, hence the expected sentence that the server's share has
        // none.
        const QString share = m_case->filePath(QStringLiteral("share"));
        c.openShare = [share] { return std::make_unique<LocalShare>(share); };
        c.internetConnected = [] { return true; };
        TF_Telecharger_Mise_a_Jour w(c);
        w.restart = [this] { ++m_restarts; };
        w.checkPeriodMs = 50;
        w.Alert_Mise_A_Jours->slideMs = 10;
        // A start-up job would hold the window up, modal: it is closed as soon as it shows.
        bool shownAtStartUp = false;
        // Without this timer, a job started by mistake would keep FormCreate() from returning and
        // the case would hang instead of failing.
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (w.isVisible()) {
                shownAtStartUp = true;
                w.close();
            }
        });
        poll.start(20);
        QSignalSpy checked(&w, &TF_Telecharger_Mise_a_Jour::checked);
        w.FormCreate();
        // Three checks, 50 ms apart, show that repeating them does not bring up an offer that the
        // first one withheld.
        QTRY_VERIFY(checked.count() >= 3);
        // Has to stop before w.show() below, or the timer would close the window opened on
        // purpose.
        poll.stop();
        QVERIFY(!shownAtStartUp);
        QVERIFY(!w.Alert_Mise_A_Jours->isVisible());
        QCOMPARE(m_restarts, 0);
        QVERIFY(m_dialogs->shown.isEmpty());
        const QStringList requests = m_server.requests();
        for (const QString& r : requests)
            QVERIFY2(r == QLatin1String("GET /LOGICIEL/Version.txt"), qPrintable(r));
        // The loop above also passes on an empty list. This line demands at least one request in
        // the rows that use the server, and none in the row whose site is unreachable.
        QCOMPARE(requests.isEmpty(), fault == QLatin1String("noserver"));

        // Opened from the ribbon: the versions, and the sentences.
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.Version_Produit_Application->text(), QStringLiteral("1.0.0.5"));
        QCOMPARE(w.Version_Produit_Site->text(), siteField);
        QVERIFY(w.Etat_Verification->isVisible());
        QVERIFY2(w.Etat_Verification->text().startsWith(says),
                 qPrintable(w.Etat_Verification->text()));
        QVERIFY(!w.Etat_Mise_a_Jour->isVisible());
        QCOMPARE(GetProductVersionText(T()), QStringLiteral("1.0.0.5"));
        QVERIFY(!QFile::exists(U()));
        QVERIFY(w.close());
    }

    // Rows still in edit that the user does not settle put the update off.
    void pendingEditsPutTheUpdateOff()
    {
        QVERIFY(stampedCopy(T(), QStringLiteral("1.0.0.5")));
        auto w = window();
        w->FormCreate();
        // Added after FormCreate() for the same reason as in notificationAsksBeforeUpdating(): the
        // job must come from the click, not from start-up.
        QVERIFY(signedCopy(m_key, U(), QStringLiteral("1.0.0.6")));
        w->Alert_Mise_A_Jours->slideMs = 10;
        int asked = 0;
        // The user has answered Yes to the question, so this false is the only thing that stops
        // the update.
        w->resolvePendingEdits = [&] {
            ++asked;
            return false;
        };
        m_dialogs->answers = {QMessageBox::Yes};
        w->show(); // opened from the ribbon: the job runs in it, not modal
        // Shown by hand, so the case need not wait for a background check.
        w->Alert_Mise_A_Jours->showAlert(QStringLiteral("ORVA INVOICE"), QStringLiteral("1.0.0.6"));
        QTest::mouseClick(w->Alert_Mise_A_Jours->Button0, Qt::LeftButton);
        QCOMPARE(asked, 1);
        QCOMPARE(m_restarts, 0);
        QCOMPARE(GetProductVersionText(T()), QStringLiteral("1.0.0.5"));
        // Putting the update off leaves no staged copy beside the program.
        QVERIFY(!QFile::exists(T() + QStringLiteral(".new")));
        QVERIFY(w->Etat_Mise_a_Jour->text().contains(QStringLiteral("reportée")));
        QVERIFY(w->isVisible());
        QVERIFY(w->close()); // allowed again once the job ended: only hidden
        QVERIFY(!w->isVisible());
    }
};

// The moc output is included after the class because Q_OBJECT is used inside a .cpp.
ORVA_TEST_MAIN(TestUpdateWindow)
#include "tst_update_window.moc"
