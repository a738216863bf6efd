#include "SoftwareUpdate.h"

#include "Minisign.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace orva::update {

namespace {

const QString kSig = QStringLiteral(".minisig");

bool sameVersion(const QString& a, const QString& b)
{
    return isVersion(a) && compareVersions(a, b) == 0;
}

void removeFiles(const QStringList& paths)
{
    for (const QString& p : paths)
        QFile::remove(p);
}

// A whole file of the share into a local one; the share moves whole files, so the
// progress advances once.
bool fetchFromShare(ServerShare& share, const QString& path, const QString& local,
                    const BlockProgress& progress, QString* error)
{
    if (!share.download(path, local, error))
        return false;
    progress(QFileInfo(local).size());
    return true;
}

// A verified copy and then its signature to the share (a station reading in between finds
// them unmatched and refuses them until its next check); failures stay silent.
void passToShare(ServerShare& share, const QString& local, const QString& path,
                 const BlockProgress& progress)
{
    share.makeFolder(QFileInfo(path).path(), nullptr);
    if (share.upload(local, path, nullptr)) {
        progress(QFileInfo(local).size());
        share.upload(local + kSig, path + kSig, nullptr);
    }
}

} // namespace

QString UpdateConfig::updatesCopyPath() const
{
    return QFileInfo(exePath).absolutePath() + u'/' + kUpdatesCopy;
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

QUrl UpdateConfig::siteUrl(const QString& file) const
{
    QString base = site.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    return QUrl(base + kSiteFolder + file);
}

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
    st = undated ? SiteState::Undated : record.isEmpty() ? SiteState::NoRecord : SiteState::Found;
    for (qsizetype i = 0; i < 4 && i < record.size(); ++i)
        out[i] = record.at(i);
    return out;
}

VersionSet CheckUpdateVersions(const UpdateConfig& config)
{
    QFile::remove(config.exePath + QStringLiteral(".bak"));
    VersionSet v;
    v.AppName = QFileInfo(config.exePath).fileName();
    v.Application_Version = GetProductVersionText(config.exePath);
    v.Updates_Version = GetProductVersionText(config.updatesCopyPath());
    if (config.openShare) {
        if (const std::unique_ptr<ServerShare> share = config.openShare()) {
            if (const auto fixed = share->fileVersion(UpdateConfig::kUpdatesCopy))
                v.Server_Version = versionText(*fixed);
        } else {
            v.Share_Unreachable = true;
        }
    }
    v.Site_Address = config.siteUrl(QStringLiteral("Version.txt")).toString();
    const QStringList site = GetSiteVersion(config, recordName(), &v.Site_State, &v.Site_Error);
    v.Site_Date = site.at(1);
    v.Site_Version = site.at(2);
    v.chooseApplicable();
    // Without a key no copy could pass the verification: nothing is offered, so nothing is
    // downloaded only to be refused.
    Minisign key;
    key.setPublicKey(config.publisherKey, &v.Key_Problem);
    return v;
}

bool verifyStaged(const QString& file, const QString& publisherKey, const QString& expected,
                  const QString& running, QString* why)
{
    auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    Minisign verifier;
    QString error;
    if (!verifier.setPublicKey(publisherKey, &error))
        return fail(QStringLiteral("Mise à jour refusée : %1.").arg(error));
    QString comment;
    if (!verifier.verifyFile(file, file + kSig, &comment, &error))
        return fail(QStringLiteral("Mise à jour refusée : %1.").arg(error));
    QString signedVersion;
    for (const QString& token : comment.split(u' ', Qt::SkipEmptyParts))
        if (token.startsWith(QLatin1String("version:")))
            signedVersion = token.mid(8);
    const QString fileVersion = GetProductVersionText(file);
    if (!sameVersion(fileVersion, signedVersion))
        return fail(QStringLiteral("Mise à jour refusée : la signature est celle de la version "
                                   "%1, le fichier est en version %2.")
                        .arg(signedVersion.isEmpty() ? QStringLiteral("?") : signedVersion,
                             fileVersion.isEmpty() ? QStringLiteral("?") : fileVersion));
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

bool swapExecutable(const QString& exePath, QString* why,
                    const std::function<bool(const QString&, const QString&)>& rename)
{
    const auto ren =
        rename ? rename : [](const QString& a, const QString& b) { return QFile::rename(a, b); };
    auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    const QString staged = exePath + QStringLiteral(".new");
    const QString bak = exePath + QStringLiteral(".bak");
    if (!QFileInfo(staged).isFile())
        return fail(QStringLiteral("La copie préparée %1 est absente.").arg(staged));
    if (QFileInfo::exists(exePath))
        QFile::setPermissions(staged, QFile::permissions(exePath));
    if (QFileInfo::exists(bak) && !QFile::remove(bak))
        return fail(QStringLiteral("L'ancienne copie %1 ne peut pas être supprimée ; rien n'a "
                                   "été remplacé.")
                        .arg(bak));
    if (!ren(exePath, bak))
        return fail(QStringLiteral("Le programme %1 ne peut pas être renommé ; rien n'a été "
                                   "remplacé.")
                        .arg(exePath));
    if (!ren(staged, exePath)) {
        if (!ren(bak, exePath))
            return fail(QStringLiteral("La nouvelle version n'a pas pu prendre la place du "
                                       "programme, et l'ancienne n'a pas pu être remise : "
                                       "renommez %1 en %2.")
                            .arg(bak, exePath));
        return fail(QStringLiteral("La nouvelle version n'a pas pu prendre la place du "
                                   "programme ; l'ancienne version a été remise en place."));
    }
    QFile::remove(staged + kSig);
    return true;
}

UpdateApplier::Result UpdateApplier::fail(const QString& why, const QStringList& remove)
{
    m_message = why;
    removeFiles(remove);
    return Result::Failed;
}

UpdateApplier::Result UpdateApplier::ApplyUpdate(const VersionSet& v)
{
    m_message.clear();
    if (!isNewer(v.Apply_Version, v.Application_Version))
        return Result::NothingToApply;
    QString keyProblem;
    if (!Minisign().setPublicKey(m_config.publisherKey, &keyProblem))
        return fail(QStringLiteral("Mise à jour refusée : %1.").arg(keyProblem));
    const bool remote = m_config.serverIsRemote();
    std::unique_ptr<ServerShare> share = m_config.openShare ? m_config.openShare() : nullptr;
    const QString T = m_config.exePath;
    const QString staged = T + QStringLiteral(".new");
    const QString U = m_config.updatesCopyPath();
    const QString S = UpdateConfig::kUpdatesCopy;
    const QStringList stagedFiles = {staged, staged + kSig};
    auto progress = [this](qint64 n) { m_progress.advance(n); };
    QString error;

    if (sameVersion(v.Apply_Version, v.Updates_Version) ||
        (sameVersion(v.Apply_Version, v.Server_Version) && share)) {
        const bool fromUpdates = sameVersion(v.Apply_Version, v.Updates_Version);
        const bool extra = fromUpdates
                               ? share && remote && isNewer(v.Updates_Version, v.Server_Version)
                               : isNewer(v.Server_Version, v.Updates_Version);
        qint64 size = QFileInfo(U).size();
        if (!fromUpdates)
            share->exists(S, &size);
        if (m_progress.maximum == 0)
            m_progress.setMaximum(size * (extra ? 2 : 1));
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
        const QString download = U + QStringLiteral(".download");
        const QStringList downloaded = {download, download + kSig};
        const UpdateHttp http = m_config.http();
        const QString name = recordName();
        const qint64 length = http.download(
            m_config.siteUrl(name), download,
            [this, extra](qint64 len) {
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
        QFile::rename(download, U);
        QFile::rename(download + kSig, U + kSig);
        if (extra)
            passToShare(*share, staged, S, progress);
    } else {
        return fail(QStringLiteral("La version %1 n'est plus disponible.").arg(v.Apply_Version));
    }

    if (beforeSwap && !beforeSwap())
        return fail(QStringLiteral("Mise à jour reportée : des saisies en cours n'ont pas été "
                                   "réglées."),
                    stagedFiles);
    if (!swapExecutable(T, &error, rename))
        return fail(error, stagedFiles);
    return Result::Swapped;
}

bool startDetached(const QString& exePath)
{
    return QProcess::startDetached(exePath, {}, QDir::currentPath());
}

} // namespace orva::update
