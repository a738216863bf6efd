/*
 * Validates and stores the settings of an installed machine. write() passes every change through
 * check() before it touches a file, merges the accepted ones into what machine.ini already holds,
 * and saves. The server address takes another path: it is held back from machine.ini and written
 * last, to its own file. Each saved file then goes through giveToGroup(), which does nothing
 * unless the process runs as root.
 */
#include "MachineSettings.h"

#include "AppSettings.h"
#include "Minisign.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

#include <grp.h>
#include <unistd.h>

namespace orva::MachineSettings {

namespace {

bool hasControl(const QString& text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// Root's file, the group's to read: the program runs as the clerk.
bool giveToGroup(const QString& path, QString* error)
{
    if (geteuid() != 0)
        return true;
    const group* g = getgrnam("orva-invoice");
    if (g && chown(QFile::encodeName(path).constData(), 0, g->gr_gid) != 0) {
        if (error)
            *error = QStringLiteral("chown %1 a échoué").arg(path);
        return false;
    }
    return true;
}

// Takes the first BASE line whatever its case or section, and keeps any later '=' in the value.
// Empty when the file cannot be read or has no such line; write() then puts the default database
// in its place.
QString baseOf(const QString& ini)
{
    QFile f(ini);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QString& line : QString::fromUtf8(f.read(64 * 1024)).split(u'\n')) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0 &&
            line.left(eq).trimmed().compare(QLatin1String("BASE"), Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1).trimmed();
    }
    return {};
}

} // namespace

bool isServerAddress(const QString& address)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9.:-]+(/[0-9]{1,5})?$"));
    return plain.match(address).hasMatch();
}

QString check(const QString& key, const QString& value)
{
    // Comes before the rules of each key, because a line break inside a value would start a line
    // of its own in the file written.
    if (hasControl(value))
        return QStringLiteral("%1 : un caractère de contrôle n'est pas permis.").arg(key);
    // The address is answered here because it is stored outside AppSettings, whose isMachineKey()
    // decides for the other keys.
    if (key == kServerKey) {
        return isServerAddress(value)
                   ? QString()
                   : QStringLiteral("L'adresse du serveur « %1 » n'est pas valable.").arg(value);
    }
    if (!AppSettings::isMachineKey(key))
        return QStringLiteral("%1 n'est pas un paramètre du poste.").arg(key);
    if (key == QLatin1String("UpdateSite")) {
        const QUrl site(value, QUrl::StrictMode);
        if (!site.isValid() || site.scheme() != QLatin1String("https") || site.host().isEmpty())
            return QStringLiteral("Le site de mise à jour doit être une adresse https://.");
    } else if (key == QLatin1String("UpdatePublisherKey") && !value.isEmpty()) {
        // A throwaway Minisign does the parsing, so a key accepted here has the form the signature
        // check needs. An empty value skips the test and is accepted.
        if (const auto key = Minisign().setPublicKey(value); !key)
            return QStringLiteral("La clé de l'éditeur n'est pas valable : %1").arg(key.message());
    } else if (key == QLatin1String("SharePort") && !value.isEmpty()) {
        bool ok = false;
        const int p = value.toInt(&ok);
        if (!ok || p < 1 || p > 65535)
            return QStringLiteral("Le port du partage « %1 » n'est pas valable.").arg(value);
    } else if (key == QLatin1String("UpdateCaFile") && !value.isEmpty() &&
               !QDir::isAbsolutePath(value)) {
        return QStringLiteral("Le fichier des autorités doit être un chemin complet.");
    } else if (key.startsWith(QLatin1String("BackupKeep"))) {
        // One rule for every key with this prefix. An empty value fails toInt() and is refused; 0
        // is allowed.
        bool ok = false;
        const int n = value.toInt(&ok);
        if (!ok || n < 0 || n > 1000)
            return QStringLiteral("%1 : un nombre de sauvegardes de 0 à 1000 est attendu.")
                .arg(key);
    } else if (key == QLatin1String("BackupCopyFolder") && !value.isEmpty() &&
               (!QDir::isAbsolutePath(value) || QDir::cleanPath(value) == QLatin1String("/"))) {
        // cleanPath() also catches the root written another way: "/srv/.." becomes "/".
        return QStringLiteral("Le dossier de copie des sauvegardes doit être un chemin complet.");
    } else if (key == QLatin1String("AdminUser")) {
        // A letter, then up to 30 letters, digits or underscores: 31 characters at most.
        static const QRegularExpression name(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{0,30}$"));
        if (!name.match(value).hasMatch())
            return QStringLiteral("Le compte « %1 » n'est pas valable.").arg(value);
    }
    return {};
}

bool write(const InstallLayout& layout, const QList<std::pair<QString, QString>>& changes,
           QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!layout.installed)
        return fail(
            QStringLiteral("Ce programme n'est pas installé : pas de paramètres du poste."));
    for (const auto& [key, value] : changes) {
        if (const QString why = check(key, value); !why.isEmpty())
            return fail(why);
    }
    const QString path = layout.machineSettingsFile();
    AppSettings s;
    // Starting from the file's present content keeps the settings that `changes` does not name.
    // Without a file, the start is a default AppSettings.
    if (QFileInfo::exists(path)) {
        QString why;
        s = AppSettings::readFile(path, &why);
        if (!why.isEmpty())
            return fail(why); // rewriting it would lose what it still holds
    }
    // Taken before the loop below overwrites it, to tell later whether the password changed and to
    // record the old one along with the new.
    const QString archivePassword = s.archivePassword;
    QString server;
    // Changes apply in order, so the last one wins when a key comes twice.
    for (const auto& [key, value] : changes) {
        if (key == kServerKey)
            server = value;
        else
            s.setValue(key, value);
    }
    // Archives keep the password they were made with: every one this machine has used stays
    // readable by the program (root's file, the group's to read, like machine.ini), and
    // the change is recorded before it takes effect.
    if (s.archivePassword != archivePassword) {
        const QString passwords = layout.machineDir + AppSettings::kArchivePasswordsFile;
        if (!AppSettings::rememberArchivePassword(
                passwords, s.archivePassword, archivePassword,
                QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup, error) ||
            !giveToGroup(passwords, error))
            return false;
    }
    if (!s.saveTo(path, AppSettings::Keys::Machine,
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup, error) ||
        !giveToGroup(path, error))
        return false;
    // Empty means that no address was among the changes: check() refuses an empty one, since the
    // pattern wants at least one character.
    if (server.isEmpty())
        return true;
    const QString ini = layout.machineDir + QStringLiteral("SERVEUR_ORVA_FB.ini");
    // The file is rewritten whole with only these two entries, so BASE must be read before it is
    // replaced.
    QString base = baseOf(ini);
    if (base.isEmpty())
        base = layout.databaseDir() + QStringLiteral("BASE_ORVA_FB_GLOBAL.FDB");
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failure before
    // that leaves the old address file as it was.
    QSaveFile f(ini);
    if (!f.open(QIODevice::WriteOnly))
        return fail(f.errorString());
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    f.write(QStringLiteral("[SERVEUR_ORVA_FB]\nIP=%1\nBASE=%2\n").arg(server, base).toUtf8());
    // commit() also fails when the write above did, which is why that result is not tested on its
    // own.
    if (!f.commit())
        return fail(f.errorString());
    return giveToGroup(ini, error);
}

} // namespace orva::MachineSettings
