#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

namespace orva::update {

/// HTTPS fetches of the update, blocking the calling thread (its events keep running):
/// the server's certificate is verified (against the system's authorities plus an
/// optional extra CA file), redirects are followed, only status 200 counts, and a transfer
/// silent for `timeoutMs` is abandoned. Usable from any thread.
class UpdateHttp {
public:
    QString caFile;       ///< extra trusted authorities (PEM); empty for the system's only
    int timeoutMs = 5000; ///< connection and inactivity time-out

    /// The body of a status-200 answer; nothing (ok false, `error` saying why) on any failure.
    QByteArray get(const QUrl& url, bool* ok = nullptr, QString* error = nullptr) const;

    /// Streams the body into `target` (folder made when missing) through a new temporary
    /// file of mode 0640 renamed onto it once the whole body is stored; a body bigger than
    /// sharedfiles::limitFor the target is refused.
    /// `onLength` receives the announced length (from a HEAD request, -1 when unknown)
    /// before the transfer, `onReceived` the bytes stored so far after each block.
    /// Returns the stored size when the whole body was stored with status 200 (and equal to
    /// the announced length when there is one); 0 otherwise.
    qint64 download(const QUrl& url, const QString& target,
                    const std::function<void(qint64)>& onLength = {},
                    const std::function<void(qint64)>& onReceived = {},
                    QString* error = nullptr) const;

    /// True unless the system says there is no network connection (asked through Qt's
    /// network information where a backend exists; otherwise true, and a fetch just tries).
    static bool internetConnected();
    /// Loads the system's network information once; call on the user-interface thread.
    static void loadNetworkInformation();
};

} // namespace orva::update
