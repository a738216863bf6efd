/*
 * Finds the outside tools on disk; a lookup that fails returns an empty string. For a Firebird
 * tool the search path is tried first, then each engine folder is walked recursively, and the
 * first hit wins. The folder returned ends with '/', so a tool name can be appended directly.
 */
#include "ToolLookup.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace orva {

QString FindFileRecursive(const QString& fileName, const QString& folder)
{
    // An empty folder would make the lookups below relative to the current directory.
    if (folder.isEmpty())
        return {};
    const QString candidate = folder + fileName;
    if (QFileInfo(candidate).isFile())
        return candidate;
    const QDir dir(folder);
    // Unsorted: the order the file system lists them. Links to folders are not followed,
    // so a loop of links cannot make the walk endless.
    const QStringList entries = dir.entryList(
        QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Unsorted);
    for (const QString& e : entries) {
        const QString found = FindFileRecursive(fileName, folder + e + u'/');
        if (!found.isEmpty())
            return found;
    }
    return {};
}

QStringList firebirdFolders()
{
    return {QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0/"),
            QStringLiteral("/usr/lib/firebird/3.0/"), QStringLiteral("/opt/firebird/")};
}

namespace {

QString searchFirebirdTool(const QString& toolName)
{
    const QString onPath = QStandardPaths::findExecutable(toolName);
    // For /usr/bin/gbak this gives "/usr/bin/": absolutePath() leaves off the final slash.
    if (!onPath.isEmpty())
        return QFileInfo(onPath).absolutePath() + u'/';
    for (const QString& folder : firebirdFolders()) {
        const QString found = FindFileRecursive(toolName, folder);
        if (!found.isEmpty())
            return QFileInfo(found).absolutePath() + u'/';
    }
    return {};
}

} // namespace

QString FindFirebirdTool(const QString& toolName, const std::function<void()>& notFound)
{
    const QString first = searchFirebirdTool(toolName);
    if (!first.isEmpty())
        return first;
    if (notFound)
        notFound();
    // Nothing is cached, so this second search sees a tool that appeared while the callback ran.
    return searchFirebirdTool(toolName);
}

QString findSevenZip()
{
    for (const char* name : {"7zz", "7z"}) {
        const QString p = QStandardPaths::findExecutable(QLatin1String(name));
        if (!p.isEmpty())
            return p;
    }
    return {};
}

} // namespace orva
