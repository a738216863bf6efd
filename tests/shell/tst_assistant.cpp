/*
 * Drives the set-up assistant's window by mouse and keyboard with nothing real behind it: lambdas
 * answer for the network, the database and the share, and a recording runner answers for the
 * privileged command. A test sets the answers it needs, builds the rules on them, opens the window
 * on those rules, then reads the outcome from the window, the scripted dialogs and the recorded
 * commands. init() puts back the default answers, a server that accepts everything and a set-up
 * that succeeds, before each data row, so a row states just what differs.
 */
#include "Dialogs.h"
#include "ModalScript.h"
#include "SetupAssistant.h"
#include "TestMain.h"
#include "ToolRunner.h"
#include "U_Assistant.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace orva;

namespace {

// The expected values further down are spelled from these folders: the program folder gives
// /opt/ORVA_INVOICE/orva-setup, and the data folder gives the database path that rules() accepts.
// Change one and the other must follow.
InstallLayout installed()
{
    InstallLayout l;
    l.installed = true;
    l.programDir = QStringLiteral("/opt/ORVA_INVOICE/");
    l.dataDir = QStringLiteral("/var/lib/ORVA_INVOICE/");
    l.machineDir = QStringLiteral("/etc/orva-invoice/");
    return l;
}

// Stands in for pkexec and orva-setup: records the command, answers with `result`.
class SetupRunner : public ToolRunner {
public:
    // In the order they were run. An empty list is the tests' proof that no command was launched.
    QList<ToolCommand> seen;
    // The same answer goes to each run until a test replaces it, so it must be set before the
    // button is clicked.
    ToolResult result;
    ToolResult run(const ToolCommand& c, const LineHandler& onLine) override
    {
        seen << c;
        if (onLine) {
            // The lines are handed over before run() returns. Splitting keeps empty pieces: empty
            // output still gives one call with an empty line, and output ending in a newline gives
            // an empty last one.
            for (const QByteArray& line : result.output.split('\n'))
                onLine(QString::fromUtf8(line));
        }
        return result;
    }
};

// A command that was launched and came to its end. `started` stays true for a non-zero code too,
// which keeps "ran and failed" apart from "could not be launched".
ToolResult ended(int code, const QByteArray& output = {})
{
    ToolResult r;
    r.started = true;
    r.exitCode = code;
    r.output = output;
    return r;
}

} // namespace

class TestAssistant : public QObject {
    Q_OBJECT

    ScriptedDialogs* m_dialogs = nullptr;
    // Borrowed, like m_dialogs: init() hands the object over to install(), and cleanup()
    // uninstalls it, so the pointer is for use inside a test only.
    SetupRunner* m_runner = nullptr;
    QStringList m_reached; // host:port the checks asked for

    // Every reach to the network answers from these: a host that "answers" on a port.
    QSet<QString> m_open;
    // Empty means the check passes. Other text is handed back as the reason for the refusal, and
    // this holds for the share as well.
    QString m_databaseRefusal;
    QString m_shareRefusal;

    // The lambdas capture the fixture and read its members when they are called, not when the
    // rules are built. A test may therefore still change m_open or a refusal after this call.
    SetupAssistant rules()
    {
        SetupAssistant a(installed());
        a.connectTcp = [this](const QString& host, int port, int) {
            const QString key = host + u':' + QString::number(port);
            m_reached << key;
            return m_open.contains(key) ? QString() : QStringLiteral("Connection refused");
        };
        // Besides answering, this checks what the assistant passes on. Without a scripted refusal
        // it accepts one combination only: the path under the data folder, the user ORVA and the
        // password s3cret-pw. A client row that expects success therefore fails if the typed
        // password is lost on the way.
        a.openDatabase = [this](const QString&, const QString& db, const QString& user,
                                const QString& password) {
            if (!m_databaseRefusal.isEmpty())
                return m_databaseRefusal;
            return db == QLatin1String("/var/lib/ORVA_INVOICE/db/BASE_ORVA_FB_GLOBAL.FDB") &&
                           user == QLatin1String("ORVA") && password == QLatin1String("s3cret-pw")
                       ? QString()
                       : QStringLiteral("Your user name and password are not defined");
        };
        a.listShare = [this](const AssistantEntry&) { return m_shareRefusal; };
        return a;
    }

    // Chooses "client" and types as a clerk does.
    static void typeClient(TF_Assistant& w, const QString& address, const QString& password)
    {
        // The click lands 8 pixels from the left edge, on the button's own mark. A radio button
        // reacts only over its mark and label, and the centre of a wide one may lie beyond both.
        QTest::mouseClick(w.R_Client, Qt::LeftButton, {}, QPoint(8, w.R_Client->height() / 2));
        QVERIFY(w.E_Adresse->isEnabled());
        QVERIFY(!w.C_Sauvegardes->isEnabled()); // the server's alone
        QTest::mouseClick(w.E_Adresse, Qt::LeftButton);
        QTest::keyClicks(w.E_Adresse, address);
        QTest::keyClick(w.E_Adresse, Qt::Key_Return); // Enter moves on, as Tab does
        // Focus exists only in an active window, so the callers wait for activation first. A
        // failed check here leaves this helper alone, and the calling test runs on with its own
        // checks.
        QCOMPARE(QApplication::focusWidget(), w.E_MotDePasseCompte);
        QTest::keyClicks(w.E_MotDePasseCompte, password);
    }

private slots:
    // Runs before each data row, not once per function, so the recorded commands and dialogs start
    // empty for each row.
    void init()
    {
        orva::test::failOnWarnings();
        auto d = std::make_unique<ScriptedDialogs>();
        // The plain pointer is taken before the move, since `d` is empty afterwards.
        m_dialogs = d.get();
        Dialogs::install(std::move(d));
        auto r = std::make_unique<SetupRunner>();
        m_runner = r.get();
        m_runner->result = ended(0, "Serveur prêt.");
        ToolRunner::install(std::move(r));
        m_reached.clear();
        // Both ports answer by default. A test for a silent server or a closed port replaces this
        // set.
        m_open = {QStringLiteral("10.213.0.1:3050"), QStringLiteral("10.213.0.1:3051")};
        m_databaseRefusal.clear();
        m_shareRefusal.clear();
    }
    void cleanup()
    {
        ToolRunner::install(nullptr);
        Dialogs::install(nullptr);
    }

    // Each row is stopped by the typed entries alone. The rows down to "this machine" fail on the
    // address, the last two on the password beside an address that would pass. `said` is a
    // fragment of the message, not the whole of it.
    void entriesThatCannotBeChecked_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("said");
        QTest::newRow("no address") << ""
                                    << "pw"
                                    << "Saisissez l'adresse";
        QTest::newRow("shell in the address") << "10.0.0.1;reboot"
                                              << "pw"
                                              << "n'est pas valable";
        QTest::newRow("blank inside") << "10.0.0.1 x"
                                      << "pw"
                                      << "n'est pas valable";
        QTest::newRow("this machine") << "127.0.0.1"
                                      << "pw"
                                      << "Ce poste est le serveur";
        QTest::newRow("no password") << "10.213.0.1"
                                     << ""
                                     << "orva-setup show-account";
        QTest::newRow("quote in the password") << "10.213.0.1"
                                               << "a'b"
                                               << "guillemet";
    }
    void entriesThatCannotBeChecked()
    {
        QFETCH(QString, address);
        QFETCH(QString, password);
        QFETCH(QString, said);
        SetupAssistant a = rules();
        TF_Assistant w(a);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        typeClient(w, address, password);
        // The ports, the database and the command would all answer well here, so a refusal can
        // come only from the entries.
        QTest::mouseClick(w.B_Terminer, Qt::LeftButton);
        QVERIFY(w.isVisible());
        // The fragment must be in the first message: an earlier, different complaint fails the
        // row.
        QVERIFY2(!m_dialogs->texts().isEmpty() && m_dialogs->texts().first().contains(said),
                 qPrintable(m_dialogs->texts().join(u'\n')));
        QVERIFY(m_reached.isEmpty()); // nothing was tried on the network
        QVERIFY(m_runner->seen.isEmpty());
    }

    // What the checks find, each in a sentence; only the share leaves Terminer open.
    void clientChecks_data()
    {
        QTest::addColumn<QStringList>("open");
        QTest::addColumn<QString>("databaseRefusal");
        QTest::addColumn<QString>("shareRefusal");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("configured");
        const QStringList both{"10.213.0.1:3050", "10.213.0.1:3051"};
        // The tick is part of the expected text, so the share has to be reported as reached. A
        // mere mention of it is not enough.
        QTest::newRow("all answer") << both << ""
                                    << ""
                                    << "✔ Le partage" << true;
        // With no open port both would be refused, and the expected sentence names 3050.
        QTest::newRow("server silent") << QStringList() << ""
                                       << ""
                                       << "ne répond pas sur le port 3050" << false;
        QTest::newRow("event port closed") << QStringList{"10.213.0.1:3050"} << ""
                                           << ""
                                           << "Le port 3051 du serveur est fermé" << false;
        QTest::newRow("account refused") << both << "Your user name and password are not defined"
                                         << ""
                                         << "refuse le compte ORVA" << false;
        QTest::newRow("share refused, not blocking")
            << both << ""
            << "NT_STATUS_LOGON_FAILURE"
            << "partage du serveur est inaccessible" << true;
    }
    // Two steps on one window: Vérifier must show its findings and launch nothing, then Terminer
    // either configures or keeps the window open, as `configured` says.
    void clientChecks()
    {
        QFETCH(QStringList, open);
        QFETCH(QString, databaseRefusal);
        QFETCH(QString, shareRefusal);
        QFETCH(QString, shown);
        QFETCH(bool, configured);
        m_open = QSet<QString>(open.begin(), open.end());
        m_databaseRefusal = databaseRefusal;
        m_shareRefusal = shareRefusal;
        SetupAssistant a = rules();
        TF_Assistant w(a);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        typeClient(w, QStringLiteral("10.213.0.1"), QStringLiteral("s3cret-pw"));
        QTest::keyClicks(w.E_UtilisateurPartage, QStringLiteral("orva-partage"));
        QTest::keyClicks(w.E_MotDePassePartage, QStringLiteral("share pw"));
        QTest::mouseClick(w.B_Verifier, Qt::LeftButton);
        // Read straight after the click with no waiting, so the checks must have written their
        // results by the time the click returns.
        QVERIFY2(w.Resultats->toPlainText().contains(shown),
                 qPrintable(w.Resultats->toPlainText()));
        QVERIFY(m_runner->seen.isEmpty()); // checking never configures

        QTest::mouseClick(w.B_Terminer, Qt::LeftButton);
        // A dialog that was not accepted still has the result Rejected, so this one comparison
        // serves the rows where the window stays open too.
        QCOMPARE(w.result() == QDialog::Accepted, configured);
        QCOMPARE(m_runner->seen.size(), configured ? 1 : 0);
        // Nothing was recorded in these rows, and first() needs a non-empty list.
        if (!configured)
            return;
        const ToolCommand& c = m_runner->seen.first();
        QCOMPARE(c.program, QStringLiteral("pkexec"));
        // The list is compared whole, so a password or a share user added to the arguments would
        // fail here.
        QCOMPARE(c.arguments,
                 (QStringList{QStringLiteral("/opt/ORVA_INVOICE/orva-setup"),
                              QStringLiteral("client"), QStringLiteral("10.213.0.1")}));
        // Secrets travel on standard input only.
        QCOMPARE(c.input, QByteArray("s3cret-pw\norva-partage\nshare pw\n"));
    }

    // The server's nightly proven backup is offered, unticked as the package leaves it;
    // ticked, the set-up turns its timer on.
    void theServerIsSetUpByTheAdministrator_data()
    {
        QTest::addColumn<bool>("tick");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("as offered")
            << false << QStringList{"/opt/ORVA_INVOICE/orva-setup", "server"};
        QTest::newRow("with the nightly backup")
            << true << QStringList{"/opt/ORVA_INVOICE/orva-setup", "server", "--backups"};
    }
    // Nothing is typed: the server is the choice the window opens with, and the address field is
    // disabled to match.
    void theServerIsSetUpByTheAdministrator()
    {
        QFETCH(bool, tick);
        QFETCH(QStringList, arguments);
        SetupAssistant a = rules();
        TF_Assistant w(a);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QVERIFY(w.R_Serveur->isChecked());
        QVERIFY(!w.E_Adresse->isEnabled());
        QVERIFY(w.C_Sauvegardes->isEnabled() && !w.C_Sauvegardes->isChecked());
        if (tick)
            QTest::mouseClick(w.C_Sauvegardes, Qt::LeftButton, {},
                              QPoint(8, w.C_Sauvegardes->height() / 2));
        QTest::mouseClick(w.B_Terminer, Qt::LeftButton);
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QCOMPARE(m_runner->seen.size(), 1);
        QCOMPARE(m_runner->seen.first().arguments, arguments);
        // The server's set-up is given no secret, so its standard input stays empty, unlike the
        // client's three lines.
        QVERIFY(m_runner->seen.first().input.isEmpty());
        // The text comes from the runner's default answer, which shows that the command's output
        // reaches the window.
        QVERIFY(w.Resultats->toPlainText().contains(QStringLiteral("Serveur prêt.")));
    }

    void aRefusedOrFailedSetUpIsSaidAndTheAssistantStays_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said");
        QTest::newRow("authentication dismissed") << 126 << "annulée ou refusée";
        QTest::newRow("not authorised") << 127 << "annulée ou refusée";
        QTest::newRow("a step failed") << 1 << "le serveur Firebird ne redémarre pas";
    }
    void aRefusedOrFailedSetUpIsSaidAndTheAssistantStays()
    {
        QFETCH(int, code);
        QFETCH(QString, said);
        // The output is the same in the three rows. For 126 and 127 the expected words are not in
        // it, so they must come from the exit code; for 1 the tool's own sentence has to be passed
        // on.
        m_runner->result = ended(code, "orva-setup: le serveur Firebird ne redémarre pas.");
        SetupAssistant a = rules();
        TF_Assistant w(a);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::mouseClick(w.B_Terminer, Qt::LeftButton);
        QVERIFY(w.isVisible());
        // One message per failure, no second one on top.
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown.first().kind, QStringLiteral("error"));
        QVERIFY2(m_dialogs->shown.first().text.contains(said),
                 qPrintable(m_dialogs->shown.first().text));
    }

    // Escape must leave no trace: the window closes as rejected and no command is launched.
    void escapeAbandons()
    {
        SetupAssistant a = rules();
        TF_Assistant w(a);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_Escape);
        QVERIFY(!w.isVisible());
        QCOMPARE(w.result(), int(QDialog::Rejected));
        QVERIFY(m_runner->seen.isEmpty());
    }
};

ORVA_TEST_MAIN(TestAssistant)
#include "tst_assistant.moc"
