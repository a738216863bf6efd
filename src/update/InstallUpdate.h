#pragma once

#include "Result.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <sys/types.h>

namespace orva::update {

/// The folder where the program hands a verified update to the privileged updater, and
/// where the updater answers. Everything in it may have been planted by any member of the
/// firm's group: the updater reads it as hostile ground.
struct Spool {
    static inline const QString kExecutable = QStringLiteral("ORVA_INVOICE");
    static inline const QString kSignature = QStringLiteral("ORVA_INVOICE.minisig");
    /// Written last by the program: its appearance starts the updater.
    static inline const QString kRequest = QStringLiteral("request");
    /// Written by the updater: "ok <version>" or "refused", then a sentence.
    static inline const QString kResult = QStringLiteral("result");
};

/// Largest signature file read (a minisign signature is a few hundred bytes).
constexpr qint64 kMaxSignatureSize = 4096;

/// Reads the regular file `name` of the folder open as `dirFd`, without following a link
/// and without waiting on a FIFO or device; a file over `limit` bytes is refused before
/// anything is read. The bytes, or the failure with a French reason.
Result<QByteArray> readRegularAt(int dirFd, const QString& name, qint64 limit);

/// readRegularAt in `folder`, itself opened without following a link.
Result<QByteArray> readRegularIn(const QString& folder, const QString& name, qint64 limit);

/// Reads the executable and its signature from the spool folder (itself not reached
/// through a link), each bounded (kMaxExecutableSize, kMaxSignatureSize).
Result<> readSpool(const QString& spoolDir, QByteArray* executable, QByteArray* signature);

/// Empty when `bytes` begin an executable this processor runs (ELF class, byte order,
/// machine); else what is wrong, in French.
QString executableProblem(const QByteArray& bytes);

/// Checks a candidate on the exact bytes that will be installed: the minisign signature
/// with the publisher's key; the trusted comment naming exactly this build's record
/// ("file:" + recordName()) and "version:V"; an ELF executable of this build's class,
/// byte order and processor; V equal to the version note of the bytes and newer than
/// `installedVersion`. V, or a refusal with its French sentence.
Result<QString> verifyCandidate(const QByteArray& bytes, const QByteArray& sigText,
                                const QString& publisherKey, const QString& installedVersion);

/// The steps of replacing the executable, in order. Whatever step is the last to run,
/// the executable is in place, whole and runnable: the old one until Replace, the new
/// one after it.
enum class InstallStep {
    RemoveLeftover,  ///< a staged copy left by an interrupted run is removed
    CreateStaged,    ///< the staged copy is created (never through a link)
    WriteStaged,     ///< the new bytes are written into it
    SyncStaged,      ///< and reach the disk
    RemoveOldBackup, ///< the previous backup goes
    LinkBackup,      ///< the backup becomes a second name of the current executable
    Replace,         ///< the staged copy takes the executable's name in one rename
    SyncFolder,      ///< the folder's new entries reach the disk
    Done,
};

/// Called before each step; false makes that step fail as if the system refused it
/// (tests). Done is announced once everything is done; its answer is ignored.
using StepHook = std::function<bool(InstallStep)>;

/// Writes `bytes` as the executable ORVA_INVOICE of `programDir`, crash-safely: a staged
/// `.ORVA_INVOICE.new` (mode 0755, root's when run by root) written and synced, then
/// ORVA_INVOICE.bak made a hard link of the current executable, then the rename, then
/// the folder synced. A failure with its French sentence when the executable was not
/// replaced; the current one is then still in place.
Result<> installExecutable(const QString& programDir, const QByteArray& bytes,
                           const StepHook& step = {});

/// Replaces `name` of `dir` by the already written `stagedName` of the same folder with
/// steps SyncStaged to SyncFolder of installExecutable: the staged copy synced, `name`.bak
/// a hard link of `name`, the rename, the folder synced. A failure with its French
/// sentence when nothing was replaced (the staged copy is left to the caller).
Result<> replaceWithStaged(const QString& dir, const QString& stagedName, const QString& name,
                           const StepHook& step = {});

/// What `orva-updater apply` does, as a call: the layout from the paths file beside
/// `exePath`, trusted only when owned by `trustedOwner` and not writable by group or
/// others (so is machine.ini, which gives the publisher's key); the request read from
/// the spool, verified, installed; the answer written to the spool's result file (0640)
/// and the request's files removed. Returns the exit status: 0 installed, 1 refused (with
/// a result), 2 nothing could be done (no trusted layout: no result written); `message`
/// gets the sentence.
int applyUpdateRequest(const QString& exePath, uid_t trustedOwner, QString* message,
                       const StepHook& step = {});

} // namespace orva::update
