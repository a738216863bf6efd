/*
 * Checks what the user entered for a workstation, probes the server as a client would, and builds
 * the privileged command that does the set-up. The intended order is checkEntry, then checkClient
 * for a client, then setupCommand, since the later steps do not validate the entry again. The
 * three probes are replaceable functions sharing one convention: an empty string is success, other
 * text is the reason of the failure. The exit code of the command is turned into a message by
 * setupFailure.
 */
#include "SetupAssistant.h"

#include "Connection.h"
#include "MachineSettings.h"
#include "ServerShare.h"
#include "ToolCommands.h"

#include <QTcpSocket>

namespace orva {

namespace {

QString hostOf(const QString& address)
{
    return address.section(u'/', 0, 0).trimmed();
}

int portOf(const QString& address, int fallback)
{
    bool ok = false;
    const int p = address.section(u'/', 1, 1).toInt(&ok);
    return ok && p > 0 && p < 65536 ? p : fallback;
}

// Blocks the calling thread for up to timeoutMs. The socket is local, so the connection ends when
// the function returns; reaching the port is all that is tested.
QString realConnect(const QString& host, int port, int timeoutMs)
{
    QTcpSocket s;
    s.connectToHost(host, quint16(port));
    if (s.waitForConnected(timeoutMs))
        return {};
    return s.errorString();
}

QString realOpen(const QString& server, const QString& database, const QString& user,
                 const QString& password)
{
    data::Connection c;
    c.setServer(server);
    c.setDatabase(database);
    c.setUser(user);
    c.setPassword(password);
    QString error;
    if (!c.open().ok(&error))
        return error;
    c.close();
    return {};
}

} // namespace

SetupAssistant::SetupAssistant(InstallLayout layout)
    : connectTcp(realConnect), openDatabase(realOpen), m_layout(std::move(layout))
{
    // Reads the layout and the entry at each call. The listing itself is dropped, since what
    // counts is whether it succeeds, and a failure without a text gets a general one so that it
    // cannot pass for success.
    listShare = [this](const AssistantEntry& e) {
        const std::unique_ptr<ServerShare> share = ServerShare::forServer(
            e.address, m_layout.dataDir, ShareCredentials{e.shareUser, e.sharePassword, 0});
        QList<ShareEntry> entries;
        QString error;
        if (!share || !share->list(QStringLiteral("ARCHIVE"), &entries, &error))
            return error.isEmpty() ? QStringLiteral("partage introuvable") : error;
        return QString();
    };
}

// Returns the first problem found, so the order of the tests is the order in which the user is
// asked to correct things. A server entry passes at once because its other fields are not used by
// the set-up command.
QString SetupAssistant::checkEntry(const AssistantEntry& e)
{
    if (e.server)
        return {};
    // The address goes to the configuration's one line and to the set-up's command line.
    if (e.address.trimmed().isEmpty())
        return QStringLiteral("Saisissez l'adresse du serveur.");
    if (!MachineSettings::isServerAddress(e.address.trimmed()))
        return QStringLiteral("L'adresse du serveur « %1 » n'est pas valable "
                              "(par exemple 192.168.1.10).")
            .arg(e.address);
    if (hostOf(e.address) == QLatin1String("127.0.0.1") ||
        hostOf(e.address) == QLatin1String("localhost"))
        return QStringLiteral("Cette adresse est celle de ce poste : choisissez « Ce poste est "
                              "le serveur ».");
    if (e.accountPassword.isEmpty())
        return QStringLiteral("Saisissez le mot de passe du compte %1 (sur le serveur : "
                              "sudo /opt/ORVA_INVOICE/orva-setup show-account).")
            .arg(kAccount);
    // setupCommand sends these three values one per line; a line break inside one would shift the
    // values after it. Line breaks are control characters, so this loop rejects them. An empty
    // share account or password passes, as the share is optional here.
    for (const QString& s : {e.accountPassword, e.shareUser, e.sharePassword}) {
        for (const QChar c : s) {
            if (c.category() == QChar::Other_Control || c == u'\'' || c == u'"' || c == u'\\')
                return QStringLiteral("Les mots de passe et le nom du partage ne peuvent contenir "
                                      "ni guillemet, ni barre oblique inverse, ni caractère de "
                                      "contrôle.");
        }
    }
    return {};
}

// Built from this machine's own layout, yet checkClient hands it to the server, so the path must
// be the same on both.
QString SetupAssistant::databasePath() const
{
    return m_layout.databaseDir() + QStringLiteral("BASE_ORVA_FB_GLOBAL.FDB");
}

// Runs the probes in order of dependence and returns one result for each one made, passed or not.
// The two TCP probes wait at most 3 seconds each, and they block the caller.
QList<AssistantCheck> SetupAssistant::checkClient(const AssistantEntry& e) const
{
    QList<AssistantCheck> checks;
    const QString host = hostOf(e.address);
    const int port = portOf(e.address, kDatabasePort);
    AssistantCheck reach{QStringLiteral("Le serveur %1 répond (port %2)").arg(host).arg(port), {}};
    // The text is built in any case; a non-empty reason from the probe is what turns the check
    // into a failure.
    if (const QString why = connectTcp(host, port, 3000); !why.isEmpty())
        reach.failure = QStringLiteral("Le serveur %1 ne répond pas sur le port %2 (%3) : vérifiez "
                                       "l'adresse, le réseau et le pare-feu du serveur.")
                            .arg(host)
                            .arg(port)
                            .arg(why);
    checks << reach;
    if (!reach.passed())
        return checks; // nothing else can answer
    AssistantCheck events{QStringLiteral("Le port des événements %1 est ouvert").arg(kEventPort),
                          {}};
    if (const QString why = connectTcp(host, kEventPort, 3000); !why.isEmpty())
        events.failure = QStringLiteral("Le port %1 du serveur est fermé (%2) : les registres ne "
                                        "se mettraient pas à jour entre les postes. Ouvrez-le "
                                        "dans le pare-feu du serveur (orva-setup server le "
                                        "fixe).")
                             .arg(kEventPort)
                             .arg(why);
    checks << events;
    AssistantCheck account{QStringLiteral("Le compte %1 ouvre la base de travail").arg(kAccount),
                           {}};
    // Takes the address with its "/port", unlike the TCP probes, which get host and port apart.
    if (const QString why =
            openDatabase(e.address.trimmed(), databasePath(), kAccount, e.accountPassword);
        !why.isEmpty())
        account.failure = QStringLiteral("Le serveur refuse le compte %1 ou n'a pas de base de "
                                         "travail (%2) : vérifiez le mot de passe (sur le "
                                         "serveur : sudo /opt/ORVA_INVOICE/orva-setup "
                                         "show-account) et que le programme y a démarré une "
                                         "fois.")
                              .arg(kAccount, why);
    checks << account;
    // The false makes this check non-blocking; the others keep the default of true.
    AssistantCheck share{QStringLiteral("Le partage ORVA_INVOICE du serveur répond"), {}, false};
    if (const QString why = listShare(e); !why.isEmpty())
        share.failure = QStringLiteral("Le partage du serveur est inaccessible (%1) : les "
                                       "sauvegardes et les mises à jour ne passeront pas tant "
                                       "que le compte du partage n'est pas bon.")
                            .arg(why);
    checks << share;
    return checks;
}

// Describes the command without running it. The program folder must end with a separator, because
// the tool's name is appended directly. A server needs no secrets, so its command has no input.
ToolCommand SetupAssistant::setupCommand(const AssistantEntry& e) const
{
    ToolCommand c;
    c.program = QStringLiteral("pkexec");
    c.arguments << m_layout.programDir + QStringLiteral("orva-setup");
    if (e.server) {
        c.arguments << QStringLiteral("server");
        if (e.nightlyBackups)
            c.arguments << QStringLiteral("--backups");
        return c;
    }
    c.arguments << QStringLiteral("client") << e.address.trimmed();
    // Order matters: account password, share user, share password, each ended by a line break.
    // Without a share the last two lines are empty but still present, so the positions hold. The
    // passwords are sent untrimmed because blanks may belong to them, and they stay out of the
    // argument list, which other processes can see.
    c.input = (e.accountPassword + u'\n' + e.shareUser.trimmed() + u'\n' + e.sharePassword + u'\n')
                  .toUtf8();
    return c;
}

bool SetupAssistant::administratorRefused(int exitCode)
{
    // pkexec's own codes: the administrator's authentication was dismissed or refused.
    return exitCode == 126 || exitCode == 127;
}

QString SetupAssistant::administratorRefusedText()
{
    return QStringLiteral("L'authentification de l'administrateur a été annulée ou refusée : "
                          "rien n'a été changé.");
}

// A refusal is told apart first, as lastLines is then left out of the message; other codes show
// those lines. Call it for a run that failed: it does not treat 0 as success.
QString SetupAssistant::setupFailure(int exitCode, const QString& lastLines)
{
    if (administratorRefused(exitCode))
        return administratorRefusedText();
    return QStringLiteral("La configuration du poste a échoué :\n%1").arg(lastLines);
}

} // namespace orva
