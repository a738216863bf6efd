/*
 * Derives the folders from the executable's own place, then lets a paths file beside it replace
 * the data and machine folders. forExecutable() fills the structure; the other methods join names
 * to its folders and rely on the trailing slash withSlash() gives. A refused paths file shows as
 * two empty folders, even to a caller that passes no `error`.
 */
#include "InstallLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orva {

namespace {

QString withSlash(QString path)
{
    path = QDir::cleanPath(path);
    // cleanPath() drops a trailing slash except on the root: "/srv/x/" comes back as "/srv/x" and
    // gets its slash again, while "/" must not become "//".
    if (!path.endsWith(u'/'))
        path += u'/';
    return path;
}

} // namespace

InstallLayout InstallLayout::forExecutable(const QString& exePath, QString* error)
{
    InstallLayout l;
    l.programDir = withSlash(QFileInfo(exePath).absolutePath());
    l.dataDir = l.programDir;
    l.machineDir = l.programDir;
    const QString paths = l.programDir + kPathsFile;
    if (!QFileInfo::exists(paths))
        return l;
    l.installed = true;
    // Blanks the defaults set above, while `installed` stays true.
    auto fail = [&](const QString& why) {
        l.dataDir.clear();
        l.machineDir.clear();
        if (error)
            *error = QStringLiteral("Le fichier %1 est invalide : %2").arg(paths, why);
        return l;
    };
    QFile f(paths);
    if (!f.open(QIODevice::ReadOnly))
        return fail(f.errorString());
    // A few lines at most: anything larger is not ours.
    const QByteArray bytes = f.read(64 * 1024);
    QString data, machine;
    for (const QString& raw : QString::fromUtf8(bytes).split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // `eq` is -1 on a line without '=' and 0 when the key is empty.
        if (eq <= 0 || !QDir::isAbsolutePath(value))
            return fail(QStringLiteral("ligne « %1 »").arg(line));
        // Other keys pass unnoticed; a repeated key keeps its last value.
        if (key == QLatin1String("DataDir"))
            data = value;
        else if (key == QLatin1String("MachineDir"))
            machine = value;
    }
    if (data.isEmpty() || machine.isEmpty())
        return fail(QStringLiteral("DataDir et MachineDir sont attendus"));
    l.dataDir = withSlash(data);
    l.machineDir = withSlash(machine);
    return l;
}

QString InstallLayout::machineSettingsFile() const
{
    return installed ? machineDir + kMachineSettings : QString();
}

QString InstallLayout::databaseDir() const
{
    return installed ? dataDir + QStringLiteral("db/") : dataDir;
}

QString InstallLayout::updateSpoolDir() const
{
    return dataDir + QStringLiteral("update-request/");
}

} // namespace orva
