#pragma once

// Files a backup or restore must not leave behind: plain database copies and partial copies.

#include <QDirIterator>
#include <QStringList>

namespace orva::test {

/// Every file below `roots` (hidden ones and subfolders included) whose name ends with one
/// of `suffixes`.
inline QStringList filesLeft(const QStringList& roots, const QStringList& suffixes)
{
    QStringList found;
    for (const QString& root : roots) {
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            for (const QString& s : suffixes) {
                if (f.endsWith(s)) {
                    found << f;
                    break;
                }
            }
        }
    }
    return found;
}

} // namespace orva::test
