/*
 * Takes a settings entry from its stored values through checking to storage. The entry is filled
 * from the server's configuration file and the settings, with passwords left blank. It is then
 * stored in one of two ways: written directly, or turned into lines for a tool started through
 * pkexec. Both trim the same fields and skip a blank password. Neither runs the check itself, so
 * checkParametres has to pass first.
 */
#include "Parametres.h"

#include "AppSettings.h"
#include "Minisign.h"
#include "ServerConfig.h"
#include "ToolCommands.h"

#include <QUrl>

namespace orva {

namespace {

const QString kSection = QStringLiteral("SERVEUR_ORVA_FB");
const QString kServerKey = QStringLiteral("IP");

// Finds line breaks and tabs, among others. A line break inside a value would split it into two
// lines of the "KEY=value" input.
bool hasControl(const QString& text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

} // namespace

ParametresEntry currentParametres(const AppSettings& settings, const QString& programDir)
{
    ParametresEntry e;
    e.server = ServerConfig::read(programDir + ServerConfig::kFileName, kSection, kServerKey);
    // The marker for a missing key becomes a blank field, which checkParametres then asks the user
    // to fill.
    if (e.server == ServerConfig::kMissing)
        e.server.clear();
    e.shareUser = settings.shareUser;
    e.updateSite = settings.updateSite;
    e.publisherKey = settings.updatePublisherKey;
    return e;
}

QString checkParametres(const ParametresEntry& e)
{
    const QString server = e.server.trimmed();
    if (server.isEmpty())
        return QStringLiteral("Saisie le Serveur");
    // The address goes to the configuration file's one line and to the share's address.
    if (hasControl(e.server) || server.contains(u' ') || server.contains(u'\\'))
        return QStringLiteral("L'adresse du serveur « %1 » n'est pas valable.").arg(e.server);
    if (hasControl(e.shareUser))
        return QStringLiteral("Le nom d'utilisateur du partage n'est pas valable.");
    // Compared untrimmed; two blank entries match, which means the stored password is kept.
    if (e.archivePassword != e.archivePasswordAgain)
        return QStringLiteral("Les deux mots de passe d'archive sont différents.");
    if (hasControl(e.archivePassword) || hasControl(e.sharePassword))
        return QStringLiteral("Un mot de passe ne peut contenir de caractère de contrôle.");
    // Strict mode keeps QUrl from repairing a mistyped address. A bare host name has no scheme and
    // is refused, as is a blank field.
    const QUrl site(e.updateSite.trimmed(), QUrl::StrictMode);
    if (!site.isValid() || site.scheme() != QLatin1String("https") || site.host().isEmpty())
        return QStringLiteral("Le site de mise à jour doit être une adresse https:// "
                              "(par exemple https://www.orva-invoice.com).");
    if (!e.publisherKey.trimmed().isEmpty()) {
        // A temporary Minisign only tries the key, and its message explains a refusal; a blank key
        // skips this test.
        if (const auto key = Minisign().setPublicKey(e.publisherKey.trimmed()); !key)
            return QStringLiteral("La clé de l'éditeur n'est pas valable : %1").arg(key.message());
    }
    return {};
}

// Passwords are not trimmed, as blanks at their ends may belong to them, whereas a server typed as
// " srv " gives "IP=srv".
QByteArray machineSettingsInput(const ParametresEntry& e)
{
    QStringList lines{QStringLiteral("IP=") + e.server.trimmed(),
                      QStringLiteral("ShareUser=") + e.shareUser.trimmed(),
                      QStringLiteral("UpdateSite=") + e.updateSite.trimmed(),
                      QStringLiteral("UpdatePublisherKey=") + e.publisherKey.trimmed()};
    if (!e.sharePassword.isEmpty())
        lines << QStringLiteral("SharePassword=") + e.sharePassword;
    if (!e.archivePassword.isEmpty())
        lines << QStringLiteral("ArchivePassword=") + e.archivePassword;
    return (lines.join(u'\n') + u'\n').toUtf8();
}

// The values travel on standard input because command arguments, passwords included, would show in
// the process list.
ToolCommand machineSettingsCommand(const ParametresEntry& e, const QString& toolFolder)
{
    // The machine's files are root's: the settings tool writes them, once an
    // administrator's password is given, and checks every value again.
    return {QStringLiteral("pkexec"),
            {toolFolder + QStringLiteral("/orva_settings"), QStringLiteral("--machine"),
             QStringLiteral("set-all")},
            machineSettingsInput(e)};
}

bool storeParametres(const ParametresEntry& e, const QString& programDir, QString* error)
{
    QString why;
    // Starts from the stored settings so that those outside the entry survive the save.
    AppSettings s = AppSettings::load(&why);
    if (!why.isEmpty()) {
        // Rewriting a damaged file would lose what it still holds.
        if (error)
            *error = why;
        return false;
    }
    s.shareUser = e.shareUser.trimmed();
    if (!e.sharePassword.isEmpty())
        s.sharePassword = e.sharePassword;
    if (!e.archivePassword.isEmpty())
        s.archivePassword = e.archivePassword;
    s.updateSite = e.updateSite.trimmed();
    s.updatePublisherKey = e.publisherKey.trimmed();
    const QString ini = programDir + ServerConfig::kFileName;
    const QString server = e.server.trimmed();
    // An unchanged server skips the write, so the other settings can still be saved when the
    // configuration file is read-only.
    if (ServerConfig::read(ini, kSection, kServerKey) != server &&
        !ServerConfig::write(ini, kSection, kServerKey, server, &why)) {
        if (error)
            *error = QStringLiteral("Le fichier %1 ne peut être écrit : %2").arg(ini, why);
        return false;
    }
    if (!s.save(&why)) {
        if (error)
            *error = QStringLiteral("Les paramètres ne peuvent être enregistrés : %1").arg(why);
        return false;
    }
    return true;
}

} // namespace orva
