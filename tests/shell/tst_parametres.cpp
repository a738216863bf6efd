/*
 * Drives the settings window through the ribbon's B_Parametres command and checks what reaches the
 * configuration file, AppSettings and the command given to ToolRunner. The database and the main
 * window are built once for the run; init() puts back the dialogs, the configuration file, the
 * test settings and the admin's right before each case. A case passes its actions to
 * openSettings(), which runs them while the modal window is open and returns after it has closed.
 * What the window shows is therefore checked inside the lambda, and what was stored after it.
 */
#include "AppSettings.h"
#include "AppWiring.h"
#include "Connection.h"
#include "Dialogs.h"
#include "ModalScript.h"
#include "ServerConfig.h"
#include "TestMain.h"
#include "TestServer.h"
#include "ToolRunner.h"
#include "U_Data1.h"
#include "U_PRINCIPAL.h"
#include "U_Parametres.h"
#include "U_Sauvgarder_Archive.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace orva;
using orva::test::TestServer;
using orva::test::whenModal;

namespace {

// A real publisher key line (minisign's form).
const QString kKey = QStringLiteral("RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3");

// Replaces an editor's text as a user does: select all, then type character by character.
void retype(QLineEdit* e, const QString& text)
{
    // keyClicks() inserts at the cursor, so without select-all and Delete the new text would join
    // the old one. An empty text just leaves the field empty, which the "no server" row relies on.
    e->setFocus();
    QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
}

// Stands in for pkexec and the settings tool: records what would run.
class RecordingRunner : public ToolRunner {
public:
    // Filled in call order and read by the case after the window has closed.
    QList<ToolCommand> commands;
    // Set by the case before the window opens; run() copies it into the result, so 126 or 2 plays
    // a refusal.
    int exitCode = 0;
    ToolResult run(const ToolCommand& c, const LineHandler&) override
    {
        // The command is only recorded, no process starts. The result says started for failing
        // codes too, so the window has to judge by the exit code.
        commands << c;
        ToolResult r;
        r.started = true;
        r.exitCode = exitCode;
        r.output = "UpdateSite : refusé";
        return r;
    }
};

} // namespace

// Members are destroyed in reverse order: the main window goes before the TData1 it points to, and
// the temporary program folder goes last.
class TestParametres : public QObject {
    Q_OBJECT

    QTemporaryDir m_prog;
    // Name of the database that initTestCase() creates; the cases share it, so the rights rows
    // last from one to the next.
    QString m_db;
    std::unique_ptr<TData1> m_data1;
    std::unique_ptr<TF_PRINCIPAL> m_main;
    // Borrowed: init() moves the ownership into Dialogs, so use it only between init() and
    // cleanup().
    ScriptedDialogs* m_dialogs = nullptr;

    // The configuration file of the program folder, for which m_prog serves. The machine case has
    // a local of the same name that means another file.
    QString ini() const { return m_prog.filePath(ServerConfig::kFileName); }
    // Asks ServerConfig for the stored address, not the window, so it shows whether OK really
    // wrote something.
    QString server() const
    {
        return ServerConfig::read(ini(), QStringLiteral("SERVEUR_ORVA_FB"), QStringLiteral("IP"));
    }

    // Sets the admin's right to B_Parametres and applies it. The matching clause updates the row
    // when the pair of user and task exists, so repeated calls keep a single row.
    void setRight(const QVariant& valide)
    {
        QString error;
        QVERIFY(
            m_data1->C1
                ->exec(QStringLiteral(
                           "update or insert into UTILISATEUR_TACHE (UTILISATEUR, TACHE, VALIDE) "
                           "values ('admin', 'B_Parametres', :V) matching (UTILISATEUR, TACHE)"),
                       {{QStringLiteral("V"), valide}})
                .ok(&error));
        // The table alone does not change the ribbon; Tache_Open() applies the stored rows to the
        // commands.
        m_main->Tache_Open();
    }

    // Opens "Parametres" from the ribbon and runs `act` in the settings window.
    void openSettings(std::function<void(TF_Parametres*)> act)
    {
        // The callback has to be registered before the click, which does not return until the
        // modal window has closed. That is also why capturing seen and act by reference holds
        // here.
        bool seen = false;
        whenModal<TF_Parametres>([&](TF_Parametres* w) {
            seen = true;
            act(w);
            // After a successful OK the window is already closed. Otherwise Escape closes it, also
            // when a failed check made act return early, since click() would never come back.
            if (w->isVisible())
                QTest::keyClick(w, Qt::Key_Escape);
        });
        m_main->command(QStringLiteral("B_Parametres"))->click();
        // A disabled button ignores click(), so without this check a command that opens nothing
        // would skip the checks in act and still pass.
        QVERIFY(seen);
    }

private slots:
    void initTestCase()
    {
        ORVA_REQUIRE_SERVER();
        TestServer& s = TestServer::instance();
        s.useTestSettings();
        QString error;
        m_db = s.createDatabase(QStringLiteral("parametres"), true, &error);
        QVERIFY2(!m_db.isEmpty(), qPrintable(error));
        m_data1 = std::make_unique<TData1>();
        // The trailing slash gives the folder the same form as in the call of
        // ServerConfig::ensure() in init().
        m_data1->DIR_ORVA_FB = m_prog.path() + u'/';
        QVERIFY2(m_data1->connectTo(s.server(), m_db, &error), qPrintable(error));
        m_main = std::make_unique<TF_PRINCIPAL>(m_prog.filePath(QStringLiteral("ORVA_INVOICE")));
        m_main->setData1(m_data1.get());
        // Connects the command to the real settings window, which openSettings() waits for.
        wireWindows(*m_main, *m_data1);
    }

    void init()
    {
        orva::test::failOnWarnings();
        auto d = std::make_unique<ScriptedDialogs>();
        m_dialogs = d.get();
        Dialogs::install(std::move(d));
        QFile::remove(ini());
        QVERIFY(ServerConfig::ensure(m_prog.path() + u'/'));
        // Repeated for each case because cases save settings: the backup dialog case needs the
        // shipped archive password although an earlier one stored its own.
        TestServer::instance().useTestSettings();
        setRight(1);
    }

    void cleanup() { Dialogs::install(nullptr); }

    // Tests both directions: 0 has to withdraw the right that init() granted, and 1 has to give it
    // back.
    void onlyAUserWithTheRightOpensIt()
    {
        setRight(0);
        QVERIFY(!m_main->command(QStringLiteral("B_Parametres"))->isEnabled());
        setRight(1);
        QVERIFY(m_main->command(QStringLiteral("B_Parametres"))->isEnabled());
    }

    // Opens the window twice. The first visit types new values and the case reads them back from
    // the store; the second presses OK with the secret fields empty, which has to mean unchanged
    // and not erased.
    void typedSettingsAreStoredAndSecretsNeverShownBack()
    {
        openSettings([](TF_Parametres* w) {
            QCOMPARE(w->IP->text(), QStringLiteral("127.0.0.1"));
            QCOMPARE(w->UpdateSite->text(), QStringLiteral("https://www.orva-invoice.com"));
            QCOMPARE(w->ArchivePassword->echoMode(), QLineEdit::Password);
            retype(w->IP, QStringLiteral("10.213.0.1/3050"));
            QTest::keyClick(w->IP, Qt::Key_Return); // Enter moves on, never confirms
            QVERIFY(w->isVisible());
            QCOMPARE(QApplication::focusWidget(), w->ShareUser);
            QTest::keyClicks(w->ShareUser, QStringLiteral("compta"));
            QTest::keyClicks(w->SharePassword, QStringLiteral("sh@re pw"));
            // The blank and the quotes check that the password comes back from the settings file
            // exactly as typed.
            QTest::keyClicks(w->ArchivePassword, QStringLiteral("Arch1ve \"x\" 9"));
            QTest::keyClicks(w->ArchivePassword2, QStringLiteral("Arch1ve \"x\" 9"));
            retype(w->UpdateSite, QStringLiteral("https://maj.example.org"));
            QTest::keyClicks(w->UpdatePublisherKey, kKey);
            QTest::mouseClick(w->B_OK, Qt::LeftButton);
            QVERIFY(!w->isVisible());
        });
        // No message came up; a refused entry would have been said in one.
        QCOMPARE(m_dialogs->texts(), QStringList());
        QCOMPARE(server(), QStringLiteral("10.213.0.1/3050"));
        // The rest of the configuration file is kept.
        QCOMPARE(
            ServerConfig::read(ini(), QStringLiteral("SERVEUR_ORVA_FB"), QStringLiteral("BASE")),
            m_prog.path() + QStringLiteral("/BASE_ORVA_FB_GLOBAL.FDB"));
        // A copy of what is stored now, so it has to be loaded again after the second visit.
        AppSettings s = AppSettings::load();
        QCOMPARE(s.shareUser, QStringLiteral("compta"));
        QCOMPARE(s.sharePassword, QStringLiteral("sh@re pw"));
        QCOMPARE(s.archivePassword, QStringLiteral("Arch1ve \"x\" 9"));
        QVERIFY(!s.archivePasswordIsShipped());
        // The order counts: the user's own password comes first, and the shipped one stays in the
        // list after the change.
        QCOMPARE(s.archivePasswords(), (QStringList{QStringLiteral("Arch1ve \"x\" 9"),
                                                    AppSettings::kShippedArchivePassword}));
        QCOMPARE(s.updateSite, QStringLiteral("https://maj.example.org"));
        QCOMPARE(s.updatePublisherKey, kKey);

        // Opened again: no secret in any field; OK with them empty keeps them.
        openSettings([](TF_Parametres* w) {
            // Searches all line edits of the window, not just the password fields, and looks for
            // fragments, so a secret shown in the wrong place or in part is found too.
            for (QLineEdit* e : w->findChildren<QLineEdit*>()) {
                QVERIFY2(!e->text().contains(QLatin1String("sh@re")) &&
                             !e->text().contains(QLatin1String("Arch1ve")),
                         qPrintable(e->objectName()));
            }
            QCOMPARE(w->SharePassword->text(), QString());
            QCOMPARE(w->SharePassword->placeholderText(), QStringLiteral("(inchangé)"));
            QCOMPARE(w->IP->text(), QStringLiteral("10.213.0.1/3050"));
            QTest::mouseClick(w->B_OK, Qt::LeftButton);
        });
        s = AppSettings::load();
        QCOMPARE(s.sharePassword, QStringLiteral("sh@re pw"));
        QCOMPARE(s.archivePassword, QStringLiteral("Arch1ve \"x\" 9"));
    }

    // Installed, the settings are the machine's: the window writes nothing itself; OK hands
    // them to the settings tool through pkexec (an administrator's password), secrets on
    // its standard input only. A clerk without that password changes nothing.
    void theMachineSettingsGoThroughTheAdministrator_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("said");
        QTest::newRow("administrator confirms") << 0 << true << "";
        // 126 is the code pkexec gives when the authentication dialog is dismissed. Both refusals
        // keep the window open, each with its own message; the empty text in the row above skips
        // the message check.
        QTest::newRow("authentication refused") << 126 << false << "annulée ou refusée";
        QTest::newRow("a value refused") << 2 << false << "ne peuvent être enregistrés";
    }
    // Prepares a machine settings file with a configuration file beside it, installs the recording
    // runner and presses OK. The command has to carry the new values while the bytes of the
    // machine file stay the same.
    void theMachineSettingsGoThroughTheAdministrator()
    {
        QFETCH(int, exitCode);
        QFETCH(bool, closes);
        QFETCH(QString, said);
        QTemporaryDir machine;
        const QString file = machine.filePath(QStringLiteral("machine.ini"));
        AppSettings m;
        m.updatePublisherKey = kKey;
        m.updateSite = QStringLiteral("https://publisher.example.org");
        QVERIFY(m.saveTo(file, AppSettings::Keys::Machine, QFile::ReadOwner | QFile::WriteOwner));
        QFile ini(machine.filePath(ServerConfig::kFileName));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[SERVEUR_ORVA_FB]\nIP=10.213.0.1\nBASE=/var/lib/ORVA_INVOICE/db/B.FDB\n");
        // Closed before the window opens, since buffered bytes might not be in the file until
        // then.
        ini.close();
        const QByteArray before = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        AppSettings::setMachineFile(file);
        auto runner = std::make_unique<RecordingRunner>();
        // Taken before the move, because install() takes over the runner. The pointer holds until
        // the guard below replaces the runner.
        RecordingRunner* seen = runner.get();
        seen->exitCode = exitCode;
        ToolRunner::install(std::move(runner));
        // Both are static settings that outlive the case. The guard resets them even when a check
        // returns early, and runs before the temporary folder is deleted because it was declared
        // later.
        const auto restore = qScopeGuard([] {
            AppSettings::setMachineFile(QString());
            ToolRunner::install(nullptr);
        });

        // Read inside the callback, because openSettings() closes a window that stayed open before
        // it returns.
        bool stayed = false;
        openSettings([&](TF_Parametres* w) {
            QCOMPARE(w->IP->text(), QStringLiteral("10.213.0.1"));
            QCOMPARE(w->UpdatePublisherKey->text(), kKey);
            QVERIFY(w->Avertissement->text().contains(u"administrateur"));
            retype(w->UpdateSite, QStringLiteral("https://maj.example.org"));
            QTest::keyClicks(w->SharePassword, QStringLiteral("sh@re pw"));
            QTest::mouseClick(w->B_OK, Qt::LeftButton);
            stayed = w->isVisible();
        });
        QCOMPARE(stayed, !closes);
        // Has to come before first(), which needs a non-empty list.
        QCOMPARE(seen->commands.size(), 1);
        const ToolCommand& c = seen->commands.first();
        QCOMPARE(c.program, QStringLiteral("pkexec"));
        QVERIFY(c.arguments.first().endsWith(QStringLiteral("/orva_settings")));
        QCOMPARE(c.arguments.mid(1),
                 (QStringList{QStringLiteral("--machine"), QStringLiteral("set-all")}));
        // The arguments of a running process can be listed by other users of the machine, its
        // standard input cannot.
        QVERIFY(!c.arguments.join(u' ').contains(QStringLiteral("sh@re")));
        // The untouched IP is handed over as well. The archive password was left empty, so its key
        // has to be missing altogether instead of coming with an empty value.
        QVERIFY2(c.input.contains("UpdateSite=https://maj.example.org\n") &&
                     c.input.contains("SharePassword=sh@re pw\n") &&
                     c.input.contains("IP=10.213.0.1\n") && !c.input.contains("ArchivePassword"),
                 c.input.constData());
        if (!said.isEmpty())
            QVERIFY2(m_dialogs->texts().join(u'\n').contains(said),
                     qPrintable(m_dialogs->texts().join(u'\n')));
        // The window itself wrote nothing anywhere.
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QCOMPARE(server(), QStringLiteral("127.0.0.1")); // the program folder's file is not it
    }

    void aWrongEntryIsSaidAndNothingIsStored_data()
    {
        // field is the object name that findChild() looks up, and again goes to ArchivePassword2
        // unless empty. message is compared as a beginning, so "La clé" is enough for the longer
        // sentence about the key.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("again");
        QTest::addColumn<QString>("message");
        QTest::newRow("passwords differ") << "ArchivePassword"
                                          << "abc1"
                                          << "abc2"
                                          << "Les deux mots de passe d'archive sont différents.";
        QTest::newRow("second one missing") << "ArchivePassword"
                                            << "abc1"
                                            << ""
                                            << "Les deux mots de passe d'archive sont différents.";
        QTest::newRow("no server") << "IP"
                                   << ""
                                   << ""
                                   << "Saisie le Serveur";
        QTest::newRow("server with a blank") << "IP"
                                             << "srv orva"
                                             << ""
                                             << "L'adresse du serveur « srv orva » n'est pas "
                                                "valable.";
        QTest::newRow("plain http site")
            << "UpdateSite"
            << "http://maj.example.org"
            << ""
            << "Le site de mise à jour doit être une adresse https:// (par exemple "
               "https://www.orva-invoice.com).";
        QTest::newRow("bad key") << "UpdatePublisherKey"
                                 << "RWnotakey"
                                 << ""
                                 << "La clé";
    }
    void aWrongEntryIsSaidAndNothingIsStored()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, again);
        QFETCH(QString, message);
        const QByteArray before = [] {
            QFile f(AppSettings::filePath());
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        openSettings([&](TF_Parametres* w) {
            auto* e = w->findChild<QLineEdit*>(field);
            // Stops before retype() would use a null pointer; openSettings() still closes the
            // window.
            QVERIFY(e);
            retype(e, typed);
            if (!again.isEmpty())
                QTest::keyClicks(w->ArchivePassword2, again);
            QTest::mouseClick(w->B_OK, Qt::LeftButton);
            QVERIFY(w->isVisible()); // the window stays for the correction
            QTest::keyClick(w, Qt::Key_Escape);
            QVERIFY(!w->isVisible());
        });
        // Exactly one message: the refusal. Leaving with Escape adds none.
        QCOMPARE(m_dialogs->shown.size(), 1);
        QVERIFY2(m_dialogs->shown.first().text.startsWith(message),
                 qPrintable(m_dialogs->shown.first().text));
        QCOMPARE(server(), QStringLiteral("127.0.0.1"));
        QFile f(AppSettings::filePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
    }

    // Compares a backup dialog made before the change of password with one made after it. The
    // inner block destroys the first, so the second has to read the settings anew.
    void theBackupDialogSaysWhileThePasswordIsTheShippedOne()
    {
        {
            TF_Sauvgarder_Archive dialog;
            // A child of a hidden window is never visible, so without show() the check after the
            // change would pass for the wrong reason.
            dialog.show();
            QVERIFY(dialog.Avertissement->isVisible());
            QCOMPARE(dialog.Avertissement->text(),
                     QStringLiteral(
                         "Mot de passe des archives d'origine : changez-le dans Parametres."));
        }
        openSettings([](TF_Parametres* w) {
            QTest::keyClicks(w->ArchivePassword, QStringLiteral("x7"));
            QTest::keyClicks(w->ArchivePassword2, QStringLiteral("x7"));
            QTest::mouseClick(w->B_OK, Qt::LeftButton);
        });
        TF_Sauvgarder_Archive dialog;
        dialog.show();
        QVERIFY(!dialog.Avertissement->isVisible());
    }
};

ORVA_TEST_MAIN(TestParametres)
#include "tst_parametres.moc"
