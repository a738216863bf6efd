#pragma once

#include "InstallUpdate.h"
#include "ServerShare.h"
#include "UpdateFiles.h"
#include "UpdateHttp.h"
#include "UpdateVersion.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace orva::update {

/// Where one workstation finds its versions and how it reaches them. Copyable, so that the
/// checker thread works on its own copy.
struct UpdateConfig {
    /// The copy's path inside the program folder and inside the server's share.
    static inline const QString kUpdatesCopy = QStringLiteral("Updates/ORVA_INVOICE");
    /// The folder of the site that holds the version file and the published copies.
    static inline const QString kSiteFolder = QStringLiteral("/LOGICIEL/");

    QString exePath; ///< T, the running executable
    /// Folder of the Updates copy; empty: beside the executable (not installed).
    QString dataDir;
    /// Installed: the privileged updater's spool folder, where the verified copy is handed
    /// over instead of being swapped in place; empty: the program swaps itself.
    QString spoolDir;
    /// How long the updater is waited for.
    int updaterWaitMs = 120000;
    QString serverAddress; ///< the data module's server address
    QString site;          ///< scheme and host of the publisher's web server
    QString publisherKey;  ///< minisign public key ("RW…"); empty refuses every update
    QString caFile;        ///< extra trusted authorities for the site
    /// The server's share; none (null) when unset or when it cannot be opened.
    std::function<std::unique_ptr<ServerShare>()> openShare;
    std::function<bool()> internetConnected = UpdateHttp::internetConnected;
    int httpTimeoutMs = 5000;

    QString updatesCopyPath() const; ///< U
    /// The server is another machine: not empty, ".", "127.0.0.1" or "localhost".
    bool serverIsRemote() const;
    UpdateHttp http() const;
    QUrl siteUrl(const QString& file) const;
};

/// The record of `name` in the site's version file: name, date, version, fourth field
/// (missing ones empty); all empty without a connection or on any failure, and no request
/// is made when the system reports no connection. `state` and `error`, when given, tell
/// what happened.
QStringList GetSiteVersion(const UpdateConfig& config, const QString& name,
                           SiteState* state = nullptr, QString* error = nullptr);

/// Reads the four places afresh (deleting T.bak first, failures ignored) and picks the
/// applicable version; says why the site or the publisher key gives nothing.
VersionSet CheckUpdateVersions(const UpdateConfig& config);

/// Checks a staged copy before it may run: its minisign signature `file + ".minisig"`
/// with the publisher's key, the version named in the trusted comment ("version:V") equal
/// to the version read from the file, that equal to `expected`, and greater than
/// `running`. False with the reason otherwise.
bool verifyStaged(const QString& file, const QString& publisherKey, const QString& expected,
                  const QString& running, QString* why);

/// Progress of a job, in bytes. `changed` runs after every change (the window repaints
/// and lets pending messages run there).
struct UpdateProgress {
    qint64 maximum = 0;
    qint64 value = 0;
    std::function<void()> changed;

    void setMaximum(qint64 m)
    {
        maximum = m;
        notify();
    }
    void advance(qint64 n)
    {
        value += n;
        notify();
    }
    void setValue(qint64 v)
    {
        value = v;
        notify();
    }

private:
    void notify()
    {
        if (changed)
            changed();
    }
};

/// Replaces T by the staged T.new: T.new must exist; it is synced, T.bak (an earlier one
/// removed) becomes a hard link of T, then T.new takes T's place with T's permissions in
/// one rename, so that T is never missing. False with the reason when nothing was
/// replaced. `step` lets tests make a step fail.
bool swapExecutable(const QString& exePath, QString* why, const StepHook& step = {});

/// Takes the applicable version from its place, stages it as T.new, verifies it and swaps;
/// installed (a spool folder given), the verified copy goes to the updater instead.
class UpdateApplier {
public:
    enum class Result {
        NothingToApply, ///< the applicable version is not greater than the running one
        Failed,         ///< nothing replaced; message() says why
        Swapped         ///< T is the new version; the caller restarts
    };

    UpdateApplier(const UpdateConfig& config, UpdateProgress& progress)
        : m_config(config), m_progress(progress)
    {
    }

    Result ApplyUpdate(const VersionSet& v);
    /// Why the last ApplyUpdate failed, in the clerk's words.
    QString message() const { return m_message; }

    /// The steps of the swap in place (tests make one fail).
    StepHook step;
    /// Asked once the verified copy is staged, right before the swap: false holds the swap
    /// (the staged copy goes, nothing is replaced) and ApplyUpdate fails with that reason.
    std::function<bool()> beforeSwap;

private:
    Result fail(const QString& why, const QStringList& remove = {});
    /// Hands the verified copy to the updater through the spool and waits for its answer.
    Result handToUpdater(const QString& staged);

    UpdateConfig m_config;
    UpdateProgress& m_progress;
    QString m_message;
};

/// Starts `exePath` detached, in the current working folder.
bool startDetached(const QString& exePath);

} // namespace orva::update
