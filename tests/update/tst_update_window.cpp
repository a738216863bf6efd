#include "AlertWindow.h"
#include "Dialogs.h"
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
    MinisignKey m_key;
    std::unique_ptr<QTemporaryDir> m_case;
    ScriptedDialogs* m_dialogs = nullptr;
    QLabel m_mainVersion;
    int m_restarts = 0;

    QString T() const { return m_case->filePath(QStringLiteral("prog/ORVA_INVOICE")); }
    QString U() const { return m_case->filePath(QStringLiteral("prog/Updates/ORVA_INVOICE")); }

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

    static QColor textColour(QLineEdit* e) { return e->palette().color(QPalette::Text); }

private slots:
    void initTestCase() { QVERIFY(m_key.make(m_base.filePath(QStringLiteral("key")))); }

    void init()
    {
        m_case = std::make_unique<QTemporaryDir>();
        auto d = std::make_unique<ScriptedDialogs>();
        m_dialogs = d.get();
        Dialogs::install(std::move(d));
        m_restarts = 0;
        m_mainVersion.clear();
    }

    void cleanup()
    {
        QVERIFY(!TF_Telecharger_Mise_a_Jour::updating());
        Dialogs::install(nullptr);
    }

    void startUpWithNothingNewer()
    {
        QVERIFY(stampedCopy(T(), QStringLiteral("1.0.0.5")));
        auto w = window();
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
        QVERIFY(QFile::remove(U() + QStringLiteral(".minisig")));
        auto w = window();
        bool closedByBox = false;
        QTimer poll;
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
        w->checkPeriodMs = 100;
        w->Alert_Mise_A_Jours->slideMs = 10;
        w->FormCreate();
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
        int questionsDuringJob = -1;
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
        QCOMPARE(questionsDuringJob, 2);
        QCOMPARE(m_restarts, 1);
        QCOMPARE(GetProductVersionText(T()), QStringLiteral("1.0.0.6"));
    }

    // Rows still in edit that the user does not settle put the update off.
    void pendingEditsPutTheUpdateOff()
    {
        QVERIFY(stampedCopy(T(), QStringLiteral("1.0.0.5")));
        auto w = window();
        w->FormCreate();
        QVERIFY(signedCopy(m_key, U(), QStringLiteral("1.0.0.6")));
        w->Alert_Mise_A_Jours->slideMs = 10;
        int asked = 0;
        w->resolvePendingEdits = [&] {
            ++asked;
            return false;
        };
        m_dialogs->answers = {QMessageBox::Yes};
        w->show(); // opened from the ribbon: the job runs in it, not modal
        w->Alert_Mise_A_Jours->showAlert(QStringLiteral("ORVA INVOICE"), QStringLiteral("1.0.0.6"));
        QTest::mouseClick(w->Alert_Mise_A_Jours->Button0, Qt::LeftButton);
        QCOMPARE(asked, 1);
        QCOMPARE(m_restarts, 0);
        QCOMPARE(GetProductVersionText(T()), QStringLiteral("1.0.0.5"));
        QVERIFY(!QFile::exists(T() + QStringLiteral(".new")));
        QVERIFY(w->Etat_Mise_a_Jour->text().contains(QStringLiteral("reportée")));
        QVERIFY(w->isVisible());
        QVERIFY(w->close()); // allowed again once the job ended: only hidden
        QVERIFY(!w->isVisible());
    }
};

QTEST_MAIN(TestUpdateWindow)
#include "tst_update_window.moc"
