#pragma once

#include <QStringList>

class QTextStream;

namespace orva {
struct InstallLayout;

/// The usage line of the restore command.
QString restoreCommandUsage();

/// `restore NAME | --newest [--sans-securite]` of the headless tool, for a server whose
/// program cannot start: restores the archive NAME of the archive folder (its file name
/// without ".zip"), or the newest dated one, as the working database that the machine's
/// configuration names, through WorkingRestore, one line per step on `out`. A working
/// database that is gone is created. "--sans-securite" skips the safety backup (a database
/// too damaged to be backed up; the replaced file is kept beside all the same).
/// `args` are the command's own arguments (after "restore"). Returns the exit status:
/// 0 restored, 1 failed (the message on `err`), 2 wrong usage.
int runRestoreCommand(const QStringList& args, const InstallLayout& layout, QTextStream& out,
                      QTextStream& err);

} // namespace orva
