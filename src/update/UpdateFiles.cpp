#include "UpdateFiles.h"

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
    if (!out.flush())
        return fail(out);
    return true;
}

} // namespace orva::update
