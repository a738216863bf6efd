#include "FolderShare.h"

#include "ServerShare.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace orva {

QStringList folderShareCommand(const QString& folder)
{
    const QString net = QStandardPaths::findExecutable(QStringLiteral("net"));
    if (net.isEmpty())
        return {};
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString name = QFileInfo(path).fileName();
    if (name.isEmpty())
        return {};
    // Only the shared subfolder: the database beside it is reached through the server alone.
    const QString shared = path + u'/' + ServerShare::kSharedFolder;
    // In a user share ACL "F" is the read-and-change right; guests are refused.
    return {net,  QStringLiteral("usershare"),  QStringLiteral("add"),       name, shared,
            name, QStringLiteral("Everyone:F"), QStringLiteral("guest_ok=n")};
}

bool shareFolder(const QString& folder)
{
    QStringList cmd = folderShareCommand(folder);
    if (cmd.isEmpty())
        return false;
    const QString program = cmd.takeFirst();
    return QProcess::startDetached(program, cmd);
}

} // namespace orva
