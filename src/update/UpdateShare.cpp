/*
 * Implements the share as a plain folder: each relative path is joined to the root, and both
 * directions go through copyInBlocks. fetch writes straight into its local target, while store
 * copies to a neighbouring ".part" file and gives it the final name only after the copy succeeded.
 */
#include "UpdateShare.h"

#include "UpdateVersion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orva::update {

bool copyInBlocks(const QString& source, const QString& target, const BlockProgress& progress,
                  QString* error)
{
    QFile in(source);
    QFile out(target);
    auto fail = [error](const QFile& f) {
        if (error)
            *error = QStringLiteral("%1 : %2").arg(f.fileName(), f.errorString());
        return false;
    };
    // The source is opened before the target, so a missing source does not truncate an existing
    // target.
    if (!in.open(QIODevice::ReadOnly))
        return fail(in);
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(out);
    QByteArray block(65536, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(block.data(), block.size());
        if (n < 0)
            return fail(in);
        if (n == 0)
            break;
        if (out.write(block.constData(), n) != n)
            return fail(out);
        if (progress)
            progress(n);
    }
    // Written blocks may still sit in QFile's buffer; an error such as a full disk can surface
    // only here.
    if (!out.flush())
        return fail(out);
    return true;
}

QString LocalFolderShare::versionOf(const QString& rel)
{
    return GetProductVersionText(path(rel));
}

qint64 LocalFolderShare::sizeOf(const QString& rel)
{
    const QFileInfo fi(path(rel));
    // A folder of that name counts as missing, while an empty file gives 0.
    return fi.isFile() ? fi.size() : -1;
}

bool LocalFolderShare::fetch(const QString& rel, const QString& localTarget,
                             const BlockProgress& progress, QString* error)
{
    return copyInBlocks(path(rel), localTarget, progress, error);
}

bool LocalFolderShare::store(const QString& localSource, const QString& rel,
                             const BlockProgress& progress, QString* error)
{
    const QString target = path(rel);
    const QString temp = target + QStringLiteral(".part");
    if (!copyInBlocks(localSource, temp, progress, error)) {
        QFile::remove(temp);
        return false;
    }
    // QFile::rename refuses to overwrite, so an existing target has to go first.
    QFile::remove(target);
    if (!QFile::rename(temp, target)) {
        if (error)
            *error = QStringLiteral("%1 : renommage impossible").arg(target);
        QFile::remove(temp);
        return false;
    }
    return true;
}

} // namespace orva::update
