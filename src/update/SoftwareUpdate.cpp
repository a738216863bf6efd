/*
 * Finds the newest version among the local Updates copy, the server share and the web site, then
 * brings it to this station. CheckUpdateVersions gathers the versions into a VersionSet, and
 * ApplyUpdate uses that set to pick a source. Each source fills the same staged file with its
 * .minisig beside it, and verifyStaged must accept that pair before it is passed on to other
 * places or installed. The last step either swaps the executable directly or, when a spool folder
 * is configured, hands the pair to the updater and waits for its answer file.
 */
#include "SoftwareUpdate.h"

#include "InstallUpdate.h"

#include "Minisign.h"
#include "ShareTransfer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

namespace orva::update {

namespace {

const QString kSig = QStringLiteral(".minisig");

// Only the first argument is tested with isVersion, so callers put there the value that may be
// missing. Without that test, two unreadable versions could compare as equal and select a source
// that has no copy.
bool sameVersion(const QString& a, const QString& b)
{
    return isVersion(a) && compareVersions(a, b) == 0;
}

void removeFiles(const QStringList& paths)
{
    for (const QString& p : paths)
        QFile::remove(p);
}

// The share's copies move beside the user-interface thread, whose window keeps its events;
// the progress advances there by the bytes moved.
TransferProgress advancing(const BlockProgress& progress)
{
    // Turns running totals into increments: totals of 100, 250 and 250 report 100, then 150, then
    // nothing. The counter sits behind a shared pointer so that copies of the returned function
    // keep one count, and a total that falls back is not reported again until it passes the
    // highest one seen.
    auto told = std::make_shared<qint64>(0);
    return [progress, told](qint64 done, qint64) {
        if (progress && done > *told)
            progress(done - *told);
        *told = qMax(*told, done);
    };
}

bool fetchFromShare(ServerShare& share, const QString& path, const QString& local,
                    const BlockProgress& progress, QString* error)
{
    return downloadInBackground(share, path, local, error, advancing(progress));
}

// A verified copy and then its signature to the share (a station reading in between finds
// them unmatched and refuses them until its next check); failures stay silent.
void passToShare(ServerShare& share, const QString& local, const QString& path,
                 const BlockProgress& progress)
{
    // The outcome of makeFolder is not looked at. The signature is sent only after the executable
    // has gone through, so a failed upload does not put a new signature beside an old file.
    share.makeFolder(QFileInfo(path).path(), nullptr);
    if (uploadInBackground(share, local, path, nullptr, {}, advancing(progress)))
        share.upload(local + kSig, path + kSig, nullptr);
}

} // namespace

// Without a data folder the copy lives beside the executable. cleanPath removes the doubled slash
// that a data folder ending in "/" would give.
QString UpdateConfig::updatesCopyPath() const
{
    const QString base = dataDir.isEmpty() ? QFileInfo(exePath).absolutePath() : dataDir;
    return QDir::cleanPath(base + u'/' + kUpdatesCopy);
}

bool UpdateConfig::serverIsRemote() const
{
    const QString s = serverAddress.trimmed();
    return !s.isEmpty() && s != QLatin1String(".") && s != QLatin1String("127.0.0.1") &&
           s.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0;
}

UpdateHttp UpdateConfig::http() const
{
    UpdateHttp h;
    h.caFile = caFile;
    h.timeoutMs = httpTimeoutMs;
    return h;
}

// Trailing slashes are cut from the configured address, so "site/" and "site//" give the same URL
// as "site"; the separator has to come from kSiteFolder.
QUrl UpdateConfig::siteUrl(const QString& file) const
{
    QString base = site.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    return QUrl(base + kSiteFolder + file);
}

// The returned list has four entries whatever happens, empty where nothing is known, so the caller
// can index it without testing its size. The reason for an empty result is in the state, and a
// caller that passes no state still gets the list. The tests run from cheapest to dearest: no site
// configured, no network, and only then the HTTP request.
QStringList GetSiteVersion(const UpdateConfig& config, const QString& name, SiteState* state,
                           QString* error)
{
    SiteState ignored;
    SiteState& st = state ? *state : ignored;
    QStringList out(4);
    if (config.site.trimmed().isEmpty()) {
        st = SiteState::NotSet;
        return out;
    }
    // A missing callback counts as no network, so a configuration that does not set it never
    // contacts the site.
    if (!config.internetConnected || !config.internetConnected()) {
        st = SiteState::NoNetwork;
        return out;
    }
    bool ok = false;
    const QByteArray body =
        config.http().get(config.siteUrl(QStringLiteral("Version.txt")), &ok, error);
    if (!ok) {
        st = SiteState::Unreachable;
        return out;
    }
    bool undated = false;
    const QStringList record = versionRecord(QString::fromUtf8(body), name, &undated);
    // Undated is tested before emptiness, so that state is reported even when the record came back
    // empty.
    st = undated ? SiteState::Undated : record.isEmpty() ? SiteState::NoRecord : SiteState::Found;
    // A shorter record fills only the first entries: with two fields, entries 2 and 3 stay empty.
    for (qsizetype i = 0; i < 4 && i < record.size(); ++i)
        out[i] = record.at(i);
    return out;
}

VersionSet CheckUpdateVersions(const UpdateConfig& config)
{
    // Drops the backup the last replacement made. A failure is ignored, since the next replacement
    // removes the old backup itself before linking a new one.
    QFile::remove(config.exePath + QStringLiteral(".bak"));
    VersionSet v;
    v.AppName = QFileInfo(config.exePath).fileName();
    v.Application_Version = GetProductVersionText(config.exePath);
    v.Updates_Version = GetProductVersionText(config.updatesCopyPath());
    if (config.openShare) {
        // A share that cannot be opened is flagged, while one that opens but has no readable copy
        // only leaves Server_Version as it was. The dialog or log can so tell an absent server
        // from an empty one.
        if (const std::unique_ptr<ServerShare> share = config.openShare()) {
            if (const auto fixed = share->fileVersion(UpdateConfig::kUpdatesCopy))
                v.Server_Version = versionText(*fixed);
        } else {
            v.Share_Unreachable = true;
        }
    }
    v.Site_Address = config.siteUrl(QStringLiteral("Version.txt")).toString();
    // Entry 1 of the record is the date and entry 2 the version. All three candidate versions must
    // be in place before chooseApplicable compares them.
    const QStringList site = GetSiteVersion(config, recordName(), &v.Site_State, &v.Site_Error);
    v.Site_Date = site.at(1);
    v.Site_Version = site.at(2);
    v.chooseApplicable();
    // Without a key no copy could pass the verification: nothing is offered, so nothing is
    // downloaded only to be refused.
    if (const auto key = Minisign().setPublicKey(config.publisherKey); !key)
        v.Key_Problem = key.message();
    return v;
}

// Checks the staged file on disk in a fixed order: signature, processor, signed version against
// the file's own, version against the one expected, and last against the running one. The first
// failure gives the sentence and ends the check.
bool verifyStaged(const QString& file, const QString& publisherKey, const QString& expected,
                  const QString& running, QString* why)
{
    auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    Minisign verifier;
    if (const auto key = verifier.setPublicKey(publisherKey); !key)
        return fail(QStringLiteral("Mise à jour refusée : %1.").arg(key.message()));
    const auto verified = verifier.verifyFile(file, file + kSig);
    if (!verified)
        return fail(QStringLiteral("Mise à jour refusée : %1.").arg(verified.message()));
    const QString& comment = *verified;
    QString signedVersion;
    for (const QString& token : comment.split(u' ', Qt::SkipEmptyParts))
        if (token.startsWith(QLatin1String("version:")))
            signedVersion = token.mid(8);
    // A copy signed for another processor would swap in a program that no longer starts.
    {
        // Only the first 64 bytes are needed, the minimum executableProblem accepts. A file that
        // cannot be opened gives an empty array and is refused as not being a program.
        QFile f(file);
        const QByteArray head = f.open(QIODevice::ReadOnly) ? f.read(64) : QByteArray();
        if (const QString problem = executableProblem(head); !problem.isEmpty())
            return fail(QStringLiteral("Mise à jour refusée : le fichier ne peut pas "
                                       "fonctionner sur ce poste (%1).")
                            .arg(problem));
    }
    const QString fileVersion = GetProductVersionText(file);
    if (!sameVersion(fileVersion, signedVersion))
        return fail(QStringLiteral("Mise à jour refusée : la signature est celle de la version "
                                   "%1, le fichier est en version %2.")
                        .arg(signedVersion.isEmpty() ? QStringLiteral("?") : signedVersion,
                             fileVersion.isEmpty() ? QStringLiteral("?") : fileVersion));
    // The source may have received another version since the check that chose it; a valid
    // signature alone would not show that.
    if (!sameVersion(fileVersion, expected))
        return fail(QStringLiteral("Mise à jour refusée : le fichier est en version %1 au lieu "
                                   "de %2.")
                        .arg(fileVersion, expected));
    if (!isNewer(fileVersion, running))
        return fail(QStringLiteral("Mise à jour refusée : la version %1 n'est pas plus récente "
                                   "que %2.")
                        .arg(fileVersion, running));
    return true;
}

// Expects the new program at the executable's path plus ".new", already verified by the caller,
// since no signature is looked at here.
bool swapExecutable(const QString& exePath, QString* why, const StepHook& step)
{
    const QString staged = exePath + QStringLiteral(".new");
    if (!QFileInfo(staged).isFile()) {
        if (why)
            *why = QStringLiteral("La copie préparée %1 est absente.").arg(staged);
        return false;
    }
    // A copied or downloaded file usually has no execute permission, so it takes the permissions
    // of the program it replaces. This has to precede the swap, or the new program could not be
    // started.
    if (QFileInfo::exists(exePath))
        QFile::setPermissions(staged, QFile::permissions(exePath));
    // The path is split because replaceWithStaged takes a folder and two names inside it.
    const QFileInfo t(exePath);
    if (!replaceWithStaged(t.absolutePath(), t.fileName() + QStringLiteral(".new"), t.fileName(),
                           step)
             .ok(why))
        return false;
    QFile::remove(staged + kSig);
    return true;
}

UpdateApplier::Result UpdateApplier::fail(const QString& why, const QStringList& remove)
{
    m_message = why;
    removeFiles(remove);
    return Result::Failed;
}

// Source order is Updates folder, share, site, so a version present locally costs no transfer from
// elsewhere. The two branches differ only in how the staged pair is filled and where the copy goes
// next; both verify it before reaching the common end. On failure the message is set and the
// staged files are removed.
UpdateApplier::Result UpdateApplier::ApplyUpdate(const VersionSet& v)
{
    m_message.clear();
    if (!isNewer(v.Apply_Version, v.Application_Version))
        return Result::NothingToApply;
    // The key is tested before any copy starts, because no staged file could pass the verification
    // without it.
    if (const auto key = Minisign().setPublicKey(m_config.publisherKey); !key)
        return fail(QStringLiteral("Mise à jour refusée : %1.").arg(key.message()));
    const bool remote = m_config.serverIsRemote();
    std::unique_ptr<ServerShare> share = m_config.openShare ? m_config.openShare() : nullptr;
    const QString T = m_config.exePath;
    const bool toUpdater = !m_config.spoolDir.isEmpty();
    // Installed, the program folder is root's: the copy is staged in the spool folder.
    const QString staged = toUpdater ? QDir(m_config.spoolDir).filePath(QStringLiteral(".staged"))
                                     : T + QStringLiteral(".new");
    const QString U = m_config.updatesCopyPath();
    const QString S = UpdateConfig::kUpdatesCopy;
    const QStringList stagedFiles = {staged, staged + kSig};
    auto progress = [this](qint64 n) { m_progress.advance(n); };
    QString error;

    if (sameVersion(v.Apply_Version, v.Updates_Version) ||
        (sameVersion(v.Apply_Version, v.Server_Version) && share)) {
        const bool fromUpdates = sameVersion(v.Apply_Version, v.Updates_Version);
        // A copy from the Updates folder is worth sending to a remote share that has an older
        // version; one from the share is worth keeping locally when the Updates copy is older.
        const bool extra = fromUpdates
                               ? share && remote && isNewer(v.Updates_Version, v.Server_Version)
                               : isNewer(v.Server_Version, v.Updates_Version);
        qint64 size = QFileInfo(U).size();
        if (!fromUpdates)
            share->exists(S, &size);
        // The extra transfer moves the same bytes again: 40 MB with a second copy gives a maximum
        // of 80 MB. A maximum that is already set is left alone.
        if (m_progress.maximum == 0)
            m_progress.setMaximum(size * (extra ? 2 : 1));
        // A signature left from an earlier attempt would otherwise sit beside the new file if its
        // own signature failed to arrive.
        removeFiles(stagedFiles);
        if (!(fromUpdates ? copyInBlocks(U, staged, progress, &error)
                          : fetchFromShare(*share, S, staged, progress, &error)))
            return fail(QStringLiteral("Copie impossible : %1").arg(error), stagedFiles);
        // A missing signature is told by the verification below.
        if (fromUpdates)
            copyInBlocks(U + kSig, staged + kSig, {}, nullptr);
        else
            share->download(S + kSig, staged + kSig, nullptr);
        if (!verifyStaged(staged, m_config.publisherKey, v.Apply_Version, v.Application_Version,
                          &error))
            return fail(error, stagedFiles);
        // Pass the verified copy on; a failure here does not stop this station's update.
        if (extra && fromUpdates) {
            passToShare(*share, staged, S, progress);
        } else if (extra) {
            if (copyInBlocks(staged, U, progress, &error))
                copyInBlocks(staged + kSig, U + kSig, {}, &error);
        }
    } else if (sameVersion(v.Apply_Version, v.Site_Version)) {
        const bool extra = share && remote && isNewer(v.Site_Version, v.Server_Version);
        // The download gets its own name beside the Updates copy, so the existing copy stays
        // usable until the new one has been verified, and the final step is a rename inside one
        // folder.
        const QString download = U + QStringLiteral(".download");
        const QStringList downloaded = {download, download + kSig};
        const UpdateHttp http = m_config.http();
        const QString name = recordName();
        const qint64 length = http.download(
            m_config.siteUrl(name), download,
            [this, extra](qint64 len) {
                // The same bytes are counted for the download, the staged copy and perhaps the
                // upload: 40 MB gives 80, or 120 with the share. An unknown length sets the
                // maximum to 0.
                m_progress.setValue(0);
                m_progress.setMaximum(len > 0 ? len * (extra ? 3 : 2) : 0);
            },
            [this](qint64 received) { m_progress.setValue(received); }, &error);
        if (length <= 0)
            return fail(QStringLiteral("Téléchargement impossible : %1").arg(error), downloaded);
        if (http.download(m_config.siteUrl(name + kSig), download + kSig, {}, {}, &error) <= 0)
            return fail(
                QStringLiteral("Mise à jour refusée : signature absente du site (%1).").arg(error),
                downloaded);
        if (!copyInBlocks(download, staged, progress, &error) ||
            !copyInBlocks(download + kSig, staged + kSig, {}, &error))
            return fail(QStringLiteral("Copie impossible : %1").arg(error),
                        downloaded + stagedFiles);
        if (!verifyStaged(staged, m_config.publisherKey, v.Apply_Version, v.Application_Version,
                          &error))
            return fail(error, downloaded + stagedFiles);
        // The verified download becomes the Updates-folder copy.
        removeFiles({U, U + kSig});
        // The install goes on from the staged copy either way; without this copy the next
        // check only downloads again, and a program is never left without its signature.
        if (!QFile::rename(download, U) || !QFile::rename(download + kSig, U + kSig))
            removeFiles({U, U + kSig, download, download + kSig});
        // The upload reads the staged copy, because the download no longer exists under its own
        // name at this point.
        if (extra)
            passToShare(*share, staged, S, progress);
    } else {
        return fail(QStringLiteral("La version %1 n'est plus disponible.").arg(v.Apply_Version));
    }

    // This is the last point where the update can be put off. Only the staged pair is removed; a
    // copy already stored in the Updates folder stays and can serve the next attempt without a
    // download.
    if (beforeSwap && !beforeSwap())
        return fail(QStringLiteral("Mise à jour reportée : des saisies en cours n'ont pas été "
                                   "réglées."),
                    stagedFiles);
    if (toUpdater)
        return handToUpdater(staged);
    if (!swapExecutable(T, &error, step))
        return fail(error, stagedFiles);
    return Result::Swapped;
}

UpdateApplier::Result UpdateApplier::handToUpdater(const QString& staged)
{
    const QDir spool(m_config.spoolDir);
    const QString exe = spool.filePath(Spool::kExecutable);
    const QString sig = spool.filePath(Spool::kSignature);
    const QString request = spool.filePath(Spool::kRequest);
    const QString result = spool.filePath(Spool::kResult);
    const QStringList handed = {request, exe, sig};
    // The request is removed before the files it refers to. An old result has to go as well, or
    // the loop below would take it for the answer to this request.
    removeFiles({request, result, exe, sig});
    const QFile::Permissions groupRead = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    // The staged pair is already in the spool folder, so these renames make each file appear
    // complete under its final name.
    if (!QFile::rename(staged, exe) || !QFile::rename(staged + kSig, sig) ||
        !QFile::setPermissions(exe, groupRead) || !QFile::setPermissions(sig, groupRead))
        return fail(QStringLiteral("La copie vérifiée ne peut pas être remise au service de mise "
                                   "à jour (dossier %1).")
                        .arg(m_config.spoolDir),
                    handed + QStringList{staged, staged + kSig});
    // The request comes last: its appearance starts the updater, which finds both files.
    QFile trigger(request);
    // NewOnly fails if a request already exists. The flush brings a write error out here, while it
    // can still be reported.
    if (!trigger.open(QIODevice::WriteOnly | QIODevice::NewOnly, groupRead) ||
        trigger.write("apply\n") < 0 || !trigger.flush())
        return fail(QStringLiteral("La demande de mise à jour ne peut pas être écrite dans %1 : "
                                   "%2")
                        .arg(m_config.spoolDir, trigger.errorString()),
                    handed);
    trigger.close();

    QElapsedTimer waited;
    waited.start();
    m_progress.setValue(0);
    // The bar now measures time waited, not bytes. At least 1 is used, since a maximum of 0 means
    // that no length is known.
    m_progress.setMaximum(qMax(1, m_config.updaterWaitMs));
    for (;;) {
        // Absent until the updater answers; anything else unreadable is waited out too.
        if (const auto read = readRegularIn(m_config.spoolDir, Spool::kResult, kMaxSignatureSize);
            read) {
            const QByteArray& answer = *read;
            // The answer is consumed once read. Its first line decides: "ok V" means installed,
            // anything else is a failure shown with the sentence of the following lines, or with a
            // general one when there is none.
            QFile::remove(result);
            const qsizetype eol = answer.indexOf('\n');
            const QByteArray first = answer.left(eol).trimmed();
            const QString sentence =
                eol < 0 ? QString() : QString::fromUtf8(answer.mid(eol + 1)).trimmed();
            m_progress.setValue(m_progress.maximum);
            if (first.startsWith("ok "))
                return Result::Swapped;
            return fail(sentence.isEmpty()
                            ? QStringLiteral("Le service de mise à jour a refusé la copie.")
                            : sentence,
                        handed);
        }
        // The limit is tested after a read attempt, so the answer is looked for at least once even
        // with a wait of 0. Giving up also removes the request and both files, which withdraws a
        // request nobody has picked up.
        if (waited.elapsed() >= m_config.updaterWaitMs)
            return fail(QStringLiteral("Mise à jour non installée : le service de mise à jour ne "
                                       "répond pas."),
                        handed);
        m_progress.setValue(waited.elapsed());
        QThread::msleep(100);
    }
}

// The new process is independent of this one and goes on after it exits. It gets no arguments and
// inherits the current folder, so relative paths keep their meaning; the result only tells whether
// it could be started.
bool startDetached(const QString& exePath)
{
    return QProcess::startDetached(exePath, {}, QDir::currentPath());
}

} // namespace orva::update
