/*
 * Writes a launcher for a program into a desktop folder. The display name drawn from the
 * executable's path names both the file and the entry, and the text goes through QSaveFile, so an
 * existing launcher is replaced only by a complete one. The command passes through execArgument()
 * first and entryValue() second, one layer of escaping for each level at which it is read.
 */
#include "DesktopShortcut.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace orva {

namespace {

// Values of a desktop entry escape backslashes and line breaks; Exec arguments are quoted.
QString entryValue(QString s)
{
    // Backslashes go first; otherwise the one added for a line break would be doubled.
    s.replace(u'\\', QStringLiteral("\\\\"));
    s.replace(u'\n', QStringLiteral("\\n"));
    return s;
}

QString execArgument(QString s)
{
    // The backslash leads the list so that those added for the other characters are not escaped
    // again: a$b becomes a\$b.
    for (const char* c : {"\\", "\"", "`", "$"})
        s.replace(QLatin1String(c), QStringLiteral("\\") + QLatin1String(c));
    // "%" starts a field code in Exec ("%f", "%u"): a literal one is written "%%".
    s.replace(u'%', QStringLiteral("%%"));
    return u'"' + s + u'"';
}

} // namespace

QString displayNameOf(const QString& executablePath)
{
    return QFileInfo(executablePath).completeBaseName().replace(u'_', u' ');
}

QString desktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

bool createDesktopShortcut(const QString& executablePath, const QString& desktopDir)
{
    const QString dir = desktopDir.isEmpty() ? desktopFolder() : desktopDir;
    if (dir.isEmpty() || !QDir(dir).exists())
        return false;
    const QFileInfo exe(executablePath);
    const QString base = exe.completeBaseName();
    const QString display = displayNameOf(executablePath);
    // When the two names are equal, that file is the one replaced below and must not be removed
    // beforehand.
    if (base != display)
        QFile::remove(QDir(dir).filePath(base + QStringLiteral(".desktop")));

    QSaveFile f(QDir(dir).filePath(display + QStringLiteral(".desktop")));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QString target = exe.absoluteFilePath();
    // All five values go in through one arg() call, so a "%1" or "%%" within a path is not taken
    // for a marker.
    const QString text =
        QStringLiteral("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=%1\n"
                       "Comment=%2\n"
                       "Exec=%3\n"
                       "Path=%4\n"
                       "Icon=%5\n"
                       "Terminal=false\n")
            .arg(entryValue(display), entryValue(target), entryValue(execArgument(target)),
                 entryValue(exe.absolutePath()), QStringLiteral("accessories-calculator"));
    f.write(text.toUtf8());
    // commit() also fails after an earlier write error, which is why write() is not checked
    // itself.
    if (!f.commit())
        return false;
    // Desktops start only entries marked executable.
    QFile::setPermissions(f.fileName(),
                          QFile::permissions(f.fileName()) | QFile::ExeOwner | QFile::ExeUser);
    return true;
}

} // namespace orva
