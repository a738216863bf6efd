/*
 * Loads and saves the program's settings as a small sectioned text file, and keeps a list of past
 * archive passwords in a file beside it. One table ties each key's text to a string field and
 * marks it as the machine's or the user's; reading, writing and key lookups walk that table.
 * load() takes the user's file first and then overlays the machine keys when a machine file is
 * configured, so setMachineFile() must run before load() or save() to count. Files are replaced
 * whole through QSaveFile, so a failed write leaves the previous content in place.
 */
#include "AppSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

namespace orva {

namespace {

const char* const kGroup = "ORVA";

// The pointer to member lets one loop reach the same setting in whichever AppSettings object is at
// hand. It fits QString fields only, so periods, ports and counts are held as text, and the bool
// ribbonExpanded is handled apart.
struct Key {
    const char* name;
    QString AppSettings::*field;
    bool machine; ///< the machine's, not the user's: read from the machine file when there is one
};

// A row here is enough for a setting to be read, saved, listed by keyNames() and changed by
// setValue(). Renaming a key makes the value stored under the old name be ignored, and the field
// keeps its default.
const Key kKeys[] = {
    {"AdminUser", &AppSettings::adminUser, true},
    {"AdminPassword", &AppSettings::adminPassword, true},
    {"ArchivePassword", &AppSettings::archivePassword, true},
    {"UpdateSite", &AppSettings::updateSite, true},
    {"UpdatePublisherKey", &AppSettings::updatePublisherKey, true},
    {"UpdateCaFile", &AppSettings::updateCaFile, true},
    {"UpdateCheckPeriodMs", &AppSettings::updateCheckPeriodMs, false},
    {"UpdateAlertShowMs", &AppSettings::updateAlertShowMs, false},
    {"UpdateAlertSlideMs", &AppSettings::updateAlertSlideMs, false},
    {"ShareUser", &AppSettings::shareUser, true},
    {"SharePassword", &AppSettings::sharePassword, true},
    {"SharePort", &AppSettings::sharePort, true},
    {"BackupKeepDaily", &AppSettings::backupKeepDaily, true},
    {"BackupKeepWeekly", &AppSettings::backupKeepWeekly, true},
    {"BackupKeepMonthly", &AppSettings::backupKeepMonthly, true},
    {"BackupCopyFolder", &AppSettings::backupCopyFolder, true},
};

// Empty means not set, and machineFile() then falls back on the environment variable.
QString g_machineFile;

const char* const kRibbonExpanded = "RibbonExpanded";
constexpr qint64 kMaxFileSize = 64 * 1024;
// One "Key=value" line: a quoted value with \\, \", \n and \r escapes as save() writes it, or a
// bare value taken as it stands. Nothing else in a value is interpreted (QSettings would
// turn "@ByteArray(k)" into "k").
bool parseValue(const QString& raw, QString* value)
{
    // Only blanks outside the quotes are trimmed; those inside belong to the value, which is how
    // one with leading or trailing spaces survives.
    const QString t = raw.trimmed();
    if (!t.startsWith(u'"')) {
        *value = t;
        return true;
    }
    QString out;
    for (qsizetype i = 1; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c == u'\\') {
            if (++i >= t.size())
                return false;
            // Any character other than n and r stands for itself after a backslash, which covers
            // both the escaped backslash and the escaped quote. The index has already moved past
            // an escaped quote, so it is not taken for the closing one.
            const QChar e = t.at(i);
            out += e == u'n' ? QChar(u'\n') : e == u'r' ? QChar(u'\r') : e;
        } else if (c == u'"') {
            // The closing quote must end the text: "ab"c is refused, not cut down to ab.
            if (i != t.size() - 1)
                return false;
            *value = out;
            return true;
        } else {
            out += c;
        }
    }
    return false; // no closing quote
}

// A value as the files hold it: in double quotes, with \\, \", \n and \r escaped.
QByteArray quoted(QString v)
{
    // The backslash has to be doubled first, or the backslashes added by the later replacements
    // would be doubled too. Escaping line ends keeps a value on one line, which the readers rely
    // on since they split the text at each newline.
    v.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'"', QStringLiteral("\\\""))
        .replace(u'\n', QStringLiteral("\\n"))
        .replace(u'\r', QStringLiteral("\\r"));
    return '"' + v.toUtf8() + '"';
}

QString damaged(const QString& path, int line)
{
    return QStringLiteral("Le fichier des paramètres « %1 » est endommagé (ligne %2).")
        .arg(path)
        .arg(line);
}

// Written by hand so that the file never exists with wider permissions, even briefly.
bool writePrivately(const QString& path, const QByteArray& text, QFile::Permissions permissions,
                    QString* error)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        if (error)
            *error = out.errorString();
        return false;
    }
    // Narrowed while the temporary file is still empty, before any secret is written to it.
    out.setPermissions(permissions);
    // The result needs no test here: QSaveFile remembers a failed write and commit() then returns
    // false.
    out.write(text);
    if (!out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    QFile::setPermissions(path, permissions);
    return true;
}

} // namespace

QString AppSettings::filePath()
{
    // An environment variable set to an empty string counts as unset, here and for the
    // configuration folder below.
    const QString env = qEnvironmentVariable("ORVA_SETTINGS");
    if (!env.isEmpty())
        return env;
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/orva-invoice/settings.ini");
}

// On failure the caller gets the defaults, never a half-read file, and the reason in error when
// that is not null. Success leaves error untouched, so it should be empty on entry if the caller
// tests it afterwards.
AppSettings AppSettings::readFile(const QString& path, QString* error)
{
    AppSettings s;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Le fichier des paramètres « %1 » est illisible : %2")
                         .arg(path, f.errorString());
        return s;
    }
    // Settings are a few hundred bytes; a huge file is not one.
    const QByteArray bytes = f.read(kMaxFileSize + 1);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError() || bytes.contains('\0') || bytes.size() > kMaxFileSize) {
        if (error)
            *error = damaged(path, 1);
        return AppSettings();
    }
    bool inGroup = false;
    // Values collect in a second object so that each early return below can hand back the
    // untouched defaults in s.
    AppSettings read;
    const QStringList lines = text.split(u'\n');
    for (int n = 0; n < lines.size(); ++n) {
        QString line = lines.at(n);
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'#'))
            continue;
        if (t.startsWith(u'[')) {
            if (!t.endsWith(u']')) {
                if (error)
                    *error = damaged(path, n + 1);
                return s;
            }
            inGroup = t.mid(1, t.size() - 2).trimmed() == QLatin1String(kGroup);
            continue;
        }
        // The first equals sign splits the line, so UpdateSite=a=b gives the value a=b. A line
        // with no sign (-1) or no name before it (0) is damaged, and this is checked in foreign
        // sections too, before they are skipped.
        const qsizetype eq = line.indexOf(u'=');
        QString value;
        if (eq <= 0 || !parseValue(line.mid(eq + 1), &value)) {
            if (error)
                *error = damaged(path, n + 1);
            return s;
        }
        if (!inGroup)
            continue;
        const QString name = line.left(eq).trimmed();
        // A repeated key keeps its last value. An unknown one is ignored without an error, and
        // disappears at the next save because the file is rewritten from the table.
        for (const Key& k : kKeys) {
            if (name == QLatin1String(k.name))
                read.*k.field = value;
        }
        if (name == QLatin1String(kRibbonExpanded))
            read.ribbonExpanded = value == QLatin1String("true");
    }
    return read;
}

AppSettings AppSettings::load(QString* error)
{
    AppSettings s;
    const QString path = filePath();
    // A missing file is created with the defaults at once. A damaged one is reported but not
    // overwritten, so its content can still be repaired by hand.
    if (!QFileInfo::exists(path))
        s.save(error);
    else
        s = readFile(path, error);
    const QString machine = machineFile();
    s.archivePasswordHistory = readArchivePasswords(archivePasswordsPath(), error);
    if (machine.isEmpty())
        return s;
    // The machine's settings win over anything a user's own file may say.
    QString machineError;
    const AppSettings m = readFile(machine, &machineError);
    // If the machine file cannot be read, m holds defaults and these replace the user's values all
    // the same: a user's file never supplies a machine key while a machine file is configured.
    for (const Key& k : kKeys) {
        if (k.machine)
            s.*k.field = m.*k.field;
    }
    // A machine file error replaces one from the user's file or the password list, as only one
    // message can be returned.
    if (error && !machineError.isEmpty())
        *error = machineError;
    return s;
}

void AppSettings::setMachineFile(const QString& path)
{
    g_machineFile = path;
}

QString AppSettings::machineFile()
{
    return g_machineFile.isEmpty() ? qEnvironmentVariable("ORVA_MACHINE_SETTINGS") : g_machineFile;
}

// An unknown key answers false, the same as a user key.
bool AppSettings::isMachineKey(const QString& key)
{
    for (const Key& k : kKeys) {
        if (key == QLatin1String(k.name))
            return k.machine;
    }
    return false;
}

QStringList AppSettings::keyNames()
{
    QStringList names;
    for (const Key& k : kKeys)
        names << QLatin1String(k.name);
    return names;
}

QStringList AppSettings::archivePasswords() const
{
    // The password in use comes first and the shipped one last. removeDuplicates() keeps the first
    // occurrence, so with b in use and a history of b, a the list is b, a, then the shipped one.
    QStringList all = QStringList{archivePassword} + archivePasswordHistory;
    all << kShippedArchivePassword;
    all.removeDuplicates();
    return all;
}

QString AppSettings::archivePasswordsPath()
{
    // The list sits in the folder of the machine file when there is one, otherwise in that of the
    // user's settings.
    const QString machine = machineFile();
    return QFileInfo(machine.isEmpty() ? filePath() : machine).absolutePath() + u'/' +
           kArchivePasswordsFile;
}

QStringList AppSettings::readArchivePasswords(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.exists())
        return {};
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Le fichier des mots de passe d'archive « %1 » est illisible "
                                    ": %2")
                         .arg(path, f.errorString());
        return {};
    }
    const QByteArray bytes = f.read(kMaxFileSize + 1);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (utf8.hasError() || bytes.contains('\0') || bytes.size() > kMaxFileSize) {
        if (error)
            *error = damaged(path, 1);
        return {};
    }
    // One quoted password a line, as save() quotes values, newest first.
    QStringList passwords;
    const QStringList lines = text.split(u'\n');
    for (int n = 0; n < lines.size(); ++n) {
        const QString t = lines.at(n).trimmed();
        if (t.isEmpty() || t.startsWith(u'#'))
            continue;
        QString value;
        // Unlike a setting, a password must be quoted here. One that begins with # is therefore
        // not mistaken for a comment line.
        if (!t.startsWith(u'"') || !parseValue(t, &value)) {
            if (error)
                *error = damaged(path, n + 1);
            return {};
        }
        passwords << value;
    }
    passwords.removeDuplicates();
    return passwords;
}

bool AppSettings::rememberArchivePassword(const QString& path, const QString& current,
                                          const QString& previous, QFile::Permissions permissions,
                                          QString* error)
{
    QString why;
    const QStringList earlier = readArchivePasswords(path, &why);
    if (!why.isEmpty()) {
        // Rewriting it would lose the passwords it still holds.
        if (error)
            *error = why;
        return false;
    }
    // Going back to an old password moves it to the front: with a current, c previous and c, b, a
    // on file, the result is a, c, b. An absent file reads as an empty list without an error, so
    // the first change creates it.
    QStringList all = QStringList{current, previous} + earlier;
    all.removeDuplicates();
    QByteArray text = "# Les mots de passe d'archive de ce poste, du plus récent au plus ancien.\n";
    for (const QString& p : std::as_const(all))
        text += quoted(p) + '\n';
    return writePrivately(path, text, permissions, error);
}

// Changes the object in memory only; save() is needed to keep it. False means the key is not in
// the table, which includes RibbonExpanded.
bool AppSettings::setValue(const QString& key, const QString& value)
{
    for (const Key& k : kKeys) {
        if (key == QLatin1String(k.name)) {
            this->*k.field = value;
            return true;
        }
    }
    return false;
}

bool AppSettings::save(QString* error) const
{
    const QString path = filePath();
    const QFileInfo fi(path);
    const QString folder = fi.absolutePath();
    if (!QFileInfo(folder).isDir()) {
        // Only the folders made here are narrowed; a folder the user chose keeps its mode.
        const QString existing = [&] {
            // Climbs to the nearest folder that already exists. This must happen before mkpath(),
            // after which the whole path exists and nothing would be narrowed.
            QString p = folder;
            while (!QFileInfo(p).exists() && p.size() > 1)
                p = QFileInfo(p).absolutePath();
            return p;
        }();
        if (!QDir().mkpath(folder)) {
            if (error)
                *error = QStringLiteral("Impossible de créer %1").arg(folder);
            return false;
        }
        // If /home/u exists and /home/u/.config/orva-invoice is wanted, this narrows orva-invoice,
        // then .config, and stops at /home/u.
        for (QString p = folder; p != existing && p.size() > existing.size();
             p = QFileInfo(p).absolutePath())
            QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // With a machine file the user's own file holds only what is the user's: the machine's
    // secrets are never copied there.
    if (!machineFile().isEmpty())
        return saveTo(path, Keys::User, QFile::ReadOwner | QFile::WriteOwner, error);
    // Archives keep the password they were made with: a change is recorded first, so the
    // earlier one is never lost.
    const QString before =
        QFileInfo::exists(path) ? readFile(path).archivePassword : AppSettings().archivePassword;
    // An unchanged password skips the list entirely. If recording fails, the save stops here and
    // the settings file keeps the old password.
    if (before != archivePassword &&
        !rememberArchivePassword(archivePasswordsPath(), archivePassword, before,
                                 QFile::ReadOwner | QFile::WriteOwner, error))
        return false;
    return saveTo(path, Keys::All, QFile::ReadOwner | QFile::WriteOwner, error);
}

bool AppSettings::saveTo(const QString& path, Keys which, QFile::Permissions permissions,
                         QString* error) const
{
    QByteArray text = QByteArray("[") + kGroup + "]\n";
    for (const Key& k : kKeys) {
        // Keys::All matches neither test, so it writes both kinds.
        if ((k.machine && which == Keys::User) || (!k.machine && which == Keys::Machine))
            continue;
        text += QByteArray(k.name) + '=' + quoted(this->*k.field) + '\n';
    }
    // The ribbon state is the user's, so a machine file does not carry it.
    if (which != Keys::Machine)
        text += QByteArray(kRibbonExpanded) + (ribbonExpanded ? "=true\n" : "=false\n");
    return writePrivately(path, text, permissions, error);
}

} // namespace orva
