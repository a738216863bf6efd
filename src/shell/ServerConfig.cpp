/*
 * Reads and writes single keys of an INI file, working on whole lines of text so that comments,
 * blanks and unknown sections pass through a change. The reader and the writer recognise section
 * headers and keys by the same rules, and these must stay in step or a written key would not be
 * read back. Both writers go through QSaveFile, so the old content stays in place until commit()
 * succeeds.
 */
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
    // Stays false until a matching header is met, so keys above the first header are skipped.
    bool inSection = false;
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString t = line.trimmed();
        if (t.startsWith(u'[')) {
            const qsizetype end = t.indexOf(u']');
            // "[IP]" gives end = 3 and the name "IP"; a header without "]" matches no section, so
            // the keys below it are ignored.
            inSection =
                end > 0 && t.mid(1, end - 1).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection || t.startsWith(u';'))
            continue;
        // Searched in the untrimmed line so that blanks in the value survive: "IP = a " gives " a
        // ". The first "=" splits, later ones belong to the value, and the first matching key
        // wins.
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        if (line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return kMissing;
}

bool write(const QString& path, const QString& section, const QString& key, const QString& value,
           QString* error)
{
    QStringList lines;
    {
        QFile f(path);
        if (f.exists() && !f.open(QIODevice::ReadOnly)) {
            if (error)
                *error = f.errorString();
            return false;
        }
        // A missing file leaves the list empty, so the section and the entry become its whole
        // content.
        if (f.isOpen())
            lines = QString::fromUtf8(f.readAll()).split(u'\n');
    }
    // The final newline splits off an empty last element; it is dropped because the join below
    // adds that newline again.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const QString entry = key + u'=' + value;
    qsizetype sectionEnd = -1; // the line after the section's last entry
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString t = lines.at(i).trimmed();
        if (t.startsWith(u'[')) {
            const qsizetype end = t.indexOf(u']');
            inSection =
                end > 0 && t.mid(1, end - 1).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            if (inSection)
                sectionEnd = i + 1;
            continue;
        }
        if (!inSection)
            continue;
        // Trailing blank lines do not move the insertion point: for "[A]", "x=1", "", "[B]" a new
        // key of A goes in at index 2, above the blank line.
        if (!t.isEmpty())
            sectionEnd = i + 1;
        const qsizetype eq = lines.at(i).indexOf(u'=');
        if (eq >= 0 && !t.startsWith(u';') &&
            lines.at(i).left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
            lines[i] = entry;
            // -2 means replaced in place, so neither the append (-1) nor the insertion (0 or more)
            // below runs.
            sectionEnd = -2;
            break;
        }
    }
    if (sectionEnd == -1)
        lines << u'[' + section + u']' << entry;
    else if (sectionEnd >= 0)
        lines.insert(sectionEnd, entry);
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write((lines.join(u'\n') + u'\n').toUtf8()) < 0 ||
        !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

} // namespace orva::ServerConfig
