/*
 * Drives gbak and 7-Zip to make, check, open and restore zipped database backups. Each operation
 * builds a ToolCommand and hands it to runStep(), which turns a failed start, a crash or a
 * non-zero exit code into one message; where the tool should have made a file, the operation then
 * looks for that file. extract() and test() check the zip's listing through holdsOnly() before
 * withPasswords() tries the passwords, which leaves the one that worked in m_fitting. Accounts,
 * passwords and callbacks are public fields read during the call, so they must be set before it.
 */
#include "ArchiveTools.h"

#include "SharedFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/statvfs.h>

namespace orva {

// These texts serve both as progress labels and inside failure messages, so a change shows in both
// places.
const QString ArchiveTools::kBackupStep = QStringLiteral("Sauvegarde de la base");
const QString ArchiveTools::kCompressStep = QStringLiteral("Compression");
const QString ArchiveTools::kCopyStep = QStringLiteral("Copie vers le serveur");
const QString ArchiveTools::kVerifyStep = QStringLiteral("Vérification");
const QString ArchiveTools::kExtractStep = QStringLiteral("Extraction");
const QString ArchiveTools::kRestoreStep = QStringLiteral("Restauration");

// Both markers are filled by one arg() call, so a "%1" that happens to stand in `why` is left as
// it is. The tool's lines follow after a blank line, or not at all when there are none.
QString stepFailure(const QString& step, const QString& why, const QString& lastLines)
{
    QString text = QStringLiteral("Échec de l'étape « %1 » : %2").arg(step, why);
    if (!lastLines.isEmpty())
        text += QStringLiteral("\n\n") + lastLines;
    return text;
}

// The runner is kept by reference and must outlive this object. The limit starts at the
// shared-files value and, being a public field, can be changed before an extraction.
ArchiveTools::ArchiveTools(ToolRunner& runner, QString gbakFolder, QString sevenZip)
    : extractLimit(sharedfiles::kArchiveLimit), m_runner(runner),
      m_gbakFolder(std::move(gbakFolder)), m_sevenZip(std::move(sevenZip))
{
}

void ArchiveTools::report(const QString& step, const QString& detail)
{
    if (progress)
        progress(step, detail);
}

// Quotes around the name are optional and dropped: both forms of "gbak:writing data for table
// OPERATION" give OPERATION. A quoted name with a blank inside does not match and gives an empty
// result, so runStep() reports no detail for it.
QString ArchiveTools::tableOfGbakLine(const QString& line)
{
    // "gbak:writing data for table OPERATION", "gbak:restoring data for table X", and the
    // "writing table"/"restoring table" forms of other versions.
    static const QRegularExpression re(QStringLiteral(
        R"re(^gbak:\s*(?:writing|restoring)\s+(?:data\s+for\s+)?table\s+"?([^"\s]+)"?\s*$)re"));
    const QRegularExpressionMatch m = re.match(line.trimmed());
    return m.hasMatch() ? m.captured(1) : QString();
}

// The checks go from start to crash to exit code, since an exit code means something only once the
// tool has started and ended normally. `tool` is the label shown in messages, not the path that is
// run.
bool ArchiveTools::runStep(const QString& step, const QString& tool, const ToolCommand& command,
                           QString* error, ToolResult* result)
{
    report(step);
    ToolRunner::LineHandler onLine;
    // The label also decides behaviour: only "gbak" gets a line handler, so another spelling in a
    // caller would silence the table names. For 7-Zip the handler stays empty.
    if (tool == QLatin1String("gbak"))
        onLine = [this, step](const QString& line) {
            const QString table = tableOfGbakLine(line);
            if (!table.isEmpty())
                report(step, table);
        };
    ToolResult r = m_runner.run(command, onLine);
    // Copied out before the checks, because withPasswords() reads the output of failed runs to
    // tell a wrong password from a damaged archive.
    if (result)
        *result = r;
    if (!r.started) {
        if (error)
            *error = stepFailure(step, QStringLiteral("%1 n'a pas pu être lancé.").arg(tool),
                                 r.startError);
        return false;
    }
    if (r.crashed) {
        if (error)
            *error = stepFailure(step, QStringLiteral("%1 s'est arrêté brutalement.").arg(tool),
                                 r.lastLines());
        return false;
    }
    if (r.exitCode != 0) {
        if (error)
            *error = stepFailure(step,
                                 QStringLiteral("%1 a échoué (code %2).").arg(tool).arg(r.exitCode),
                                 r.lastLines());
        return false;
    }
    return true;
}

bool ArchiveTools::backup(const QString& database, const QString& backupPath, QString* error)
{
    const ToolCommand c =
        backupCommand(m_gbakFolder, adminUser, adminPassword, database, backupPath);
    if (!runStep(kBackupStep, QStringLiteral("gbak"), c, error))
        return false;
    // QFileInfo gives size 0 for a missing file, so this one test catches both a missing and an
    // empty backup.
    if (QFileInfo(backupPath).size() <= 0) {
        if (error)
            *error = stepFailure(kBackupStep, QStringLiteral("gbak n'a écrit aucune sauvegarde."));
        return false;
    }
    return true;
}

bool ArchiveTools::compress(const QString& entryPath, const QString& zipPath, QString* error)
{
    const QFileInfo entry(entryPath);
    // The command gets the entry's folder and the bare names of both files; the folder part of
    // zipPath is not passed on, while the check below looks at the full zipPath.
    const ToolCommand c = compressionCommand(m_sevenZip, archivePassword, entry.absolutePath(),
                                             QFileInfo(zipPath).fileName(), entry.fileName());
    if (!runStep(kCompressStep, QStringLiteral("7-Zip"), c, error))
        return false;
    if (!QFileInfo(zipPath).isFile()) {
        if (error)
            *error = stepFailure(kCompressStep, QStringLiteral("7-Zip n'a écrit aucune archive."));
        return false;
    }
    return true;
}

// The listing is asked for without a password, so a zip with the wrong content is refused before
// any password is tried. Comparing whole lists refuses an empty zip, an extra entry, a repeated
// name and a differing path alike. `expandedSize` is filled even when the names do not match, but
// left untouched when the listing itself fails.
bool ArchiveTools::holdsOnly(const QString& step, const QString& zipPath, const QString& entryName,
                             QString* error, qint64* expandedSize)
{
    ToolResult listing;
    if (!runStep(step, QStringLiteral("7-Zip"), archiveListCommand(m_sevenZip, zipPath), error,
                 &listing))
        return false;
    const QStringList entries = entriesOfListing(listing.output);
    if (expandedSize)
        *expandedSize = expandedSizeOfListing(listing.output);
    if (entries == QStringList{entryName})
        return true;
    if (error)
        *error = stepFailure(step, QStringLiteral("l'archive devrait contenir le seul fichier %1, "
                                                  "elle contient : %2")
                                       .arg(entryName, entries.join(QStringLiteral(", "))));
    return false;
}

// The test runs only if the listing passed. It uses archivePassword directly rather than
// withPasswords(), so nobody is asked and m_fitting does not change.
bool ArchiveTools::verify(const QString& zipPath, const QString& entryName, QString* error)
{
    return holdsOnly(kVerifyStep, zipPath, entryName, error) &&
           runStep(kVerifyStep, QStringLiteral("7-Zip"),
                   archiveTestCommand(m_sevenZip, archivePassword, zipPath), error);
}

// A negative size means the listing gave none, and is refused rather than taken as small. A size
// equal to the limit or to the free space is accepted.
bool ArchiveTools::fitsIn(qint64 size, const QString& folder, QString* error) const
{
    auto refuse = [error](const QString& why) {
        if (error)
            *error = stepFailure(kExtractStep, why);
        return false;
    };
    if (size < 0)
        return refuse(QStringLiteral("la liste de l'archive ne donne pas la taille de son "
                                     "contenu."));
    if (size > extractLimit)
        return refuse(QStringLiteral("l'archive occuperait %1 une fois extraite, plus que la "
                                     "limite de %2.")
                          .arg(sharedfiles::sizeText(size), sharedfiles::sizeText(extractLimit)));
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return refuse(QStringLiteral("l'espace libre du dossier « %1 » est inconnu.").arg(folder));
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // bytes give 4 096 000 bytes. Both are widened before the product so that it is computed in 64
    // bits.
    const qint64 free = qint64(fs.f_bavail) * qint64(fs.f_frsize);
    if (size > free)
        return refuse(QStringLiteral("l'archive occuperait %1 une fois extraite, plus que les %2 "
                                     "libres dans « %3 ».")
                          .arg(sharedfiles::sizeText(size), sharedfiles::sizeText(free), folder));
    return true;
}

namespace {

// 7-Zip's own "ERROR: …" lines, which name the entry and the fault.
QString errorLines(const QByteArray& output)
{
    QStringList lines;
    for (const QByteArray& line : output.split('\n')) {
        const QString t = QString::fromLocal8Bit(line).trimmed();
        // The same complaint repeated by the tool is kept once, in the order of first appearance.
        if (t.startsWith(QLatin1String("ERROR:")) && !lines.contains(t))
            lines << t;
    }
    return lines.join(u'\n');
}

} // namespace

// Known passwords are all tried through both "wrong" and "undecodable" answers, and only a fit or
// another failure ends that loop early. With known passwords A and B, A refused and B undecodable,
// the result is the damaged-archive message and askPassword is not called. `error` is written only
// on the final failure, so refused tries leave no trace in it.
bool ArchiveTools::withPasswords(const QString& step, const QString& zipPath,
                                 const std::function<ToolCommand(const QString&)>& command,
                                 const std::function<bool(QString*)>& done,
                                 const std::function<void()>& undo, QString* error)
{
    // Emptied before the first try, so that a false return from here leaves no password of an
    // earlier archive.
    m_fitting.clear();
    // 7-Zip's words: "Wrong password : X" when the password check of an entry refuses it;
    // "… in encrypted file. Wrong password? : X" when the data does not decode, which is
    // a damaged archive far more often than a password that passed that check.
    enum class Outcome { Fits, Wrong, Undecodable, Failed };
    QString why;
    QString lastWords;
    QString undecodable;
    // One run with one password. Every outcome but a fit calls undo() before returning, so the
    // next run starts without leftovers; `why` holds the message of the latest run only.
    const auto attempt = [&](const QString& password) {
        ToolResult r;
        why.clear();
        if (runStep(step, QStringLiteral("7-Zip"), command(password), &why, &r)) {
            // A run that ends well but fails done() counts as Failed, not Wrong: the password was
            // accepted, so another one would not help.
            if (done(&why))
                return Outcome::Fits;
            undo();
            return Outcome::Failed;
        }
        undo();
        // Without a normal end there is no complete output to classify, so the run is a plain
        // failure and its message stays in `why`.
        if (!r.started || r.crashed)
            return Outcome::Failed;
        // The question mark keeps "Wrong password? :" from matching this text. When the output
        // holds both forms, this one wins and the next password is tried.
        if (r.output.contains("Wrong password :")) {
            lastWords = errorLines(r.output);
            return Outcome::Wrong;
        }
        if (r.output.contains("Wrong password?")) {
            // Only the first such message is kept, for use after the known passwords have run out.
            if (undecodable.isEmpty())
                undecodable = stepFailure(
                    step,
                    QStringLiteral("l'archive « %1 » est endommagée : son contenu ne se décode "
                                   "pas.")
                        .arg(QFileInfo(zipPath).fileName()),
                    errorLines(r.output));
            return Outcome::Undecodable;
        }
        return Outcome::Failed;
    };
    // removeDuplicates() keeps the first occurrence, so the current password stays in front: A
    // followed by B, A gives A, B. No password is run twice.
    QStringList known = QStringList{archivePassword} + olderArchivePasswords;
    known.removeDuplicates();
    for (const QString& password : std::as_const(known)) {
        const Outcome o = attempt(password);
        if (o == Outcome::Fits) {
            m_fitting = password;
            return true;
        }
        if (o == Outcome::Failed) {
            if (error)
                *error = why;
            return false;
        }
    }
    // A damaged archive: no password will mend it, so nobody is asked for one.
    if (!undecodable.isEmpty()) {
        if (error)
            *error = undecodable;
        return false;
    }
    if (askPassword) {
        bool retry = false;
        // Only an empty optional ends the loop; an empty string is an answer and is tried. `retry`
        // is false for the first question even though the known passwords have already failed, and
        // true once an answer was refused.
        while (const std::optional<QString> given =
                   askPassword(QFileInfo(zipPath).fileName(), retry)) {
            const Outcome o = attempt(*given);
            if (o == Outcome::Fits) {
                m_fitting = *given;
                return true;
            }
            // Fits has returned above, so this leaves Failed or Undecodable. `undecodable` was
            // empty when the questions began, so its text here comes from the password just given.
            if (o != Outcome::Wrong) {
                if (error)
                    *error = o == Outcome::Failed ? why : undecodable;
                return false;
            }
            retry = true;
        }
    }
    // Reached when every password was refused and there is nobody to ask, or the person asked gave
    // up. The tool's error lines from the latest refusal close the message.
    if (error)
        *error = stepFailure(step,
                             QStringLiteral("aucun des mots de passe d'archive connus de ce poste "
                                            "n'ouvre « %1 ».")
                                 .arg(QFileInfo(zipPath).fileName()),
                             lastWords);
    return false;
}

bool ArchiveTools::test(const QString& zipPath, const QString& entryName, QString* error)
{
    // Testing writes no file, so done() has nothing to check and undo() nothing to remove.
    return holdsOnly(kVerifyStep, zipPath, entryName, error) &&
           withPasswords(
               kVerifyStep, zipPath,
               [&](const QString& password) {
                   return archiveTestCommand(m_sevenZip, password, zipPath);
               },
               [](QString*) { return true; }, [] {}, error);
}

bool ArchiveTools::extract(const QString& zipPath, const QString& entryName, const QString& folder,
                           QString* error)
{
    // Sizes come from the listing, before anything is written: a small zip may expand to
    // gigabytes.
    qint64 size = -1;
    // `size` starts at -1, which fitsIn() refuses, and the && runs that check only after the
    // listing has filled it in.
    if (!holdsOnly(kExtractStep, zipPath, entryName, error, &size) || !fitsIn(size, folder, error))
        return false;
    // Plain concatenation: without the '/' that must end `folder`, both the check and the removal
    // below would aim at another path.
    const QString extracted = folder + entryName;
    return withPasswords(
        kExtractStep, zipPath,
        [&](const QString& password) {
            return extractionCommand(m_sevenZip, password, folder, zipPath);
        },
        [&](QString* why) {
            if (QFileInfo(extracted).isFile())
                return true;
            *why = stepFailure(kExtractStep, QStringLiteral("7-Zip n'a extrait aucun fichier."));
            return false;
        },
        // A wrong password may leave a damaged file, and the next try must not meet it.
        [&] { QFile::remove(extracted); }, error);
}

bool ArchiveTools::restore(const QString& backupPath, const QString& database, QString* error,
                           const QString& step)
{
    // Source and target are swapped compared with backup(). The target is a "server:path" name, so
    // no file is looked for afterwards and gbak's exit status alone decides.
    const ToolCommand c =
        restoreCommand(m_gbakFolder, adminUser, adminPassword, backupPath, database);
    return runStep(step, QStringLiteral("gbak"), c, error);
}

} // namespace orva
