#include "ServerConfig.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace orva::ServerConfig {

bool ensure(const QString& programDir, QString* error)
{
    const QString path = programDir + kFileName;
    if (QFile::exists(path))
        return true;
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    const QString text = QStringLiteral("[SERVEUR_ORVA_FB]\nIP=127.0.0.1\nBASE=") + programDir +
                         QStringLiteral("BASE_ORVA_FB_GLOBAL.FDB\n");
    f.write(text.toUtf8());
    if (!f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

QString read(const QString& path, const QString& section, const QString& key)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return kMissing;
    bool inSection = false;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString t = line.trimmed();
        if (t.startsWith(u'[')) {
            const qsizetype end = t.indexOf(u']');
            inSection =
                end > 0 && t.mid(1, end - 1).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection || t.startsWith(u';'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        if (line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return kMissing;
}

} // namespace orva::ServerConfig
