#pragma once

#include "ServerShare.h"

#include <QString>
#include <functional>

namespace orva {

/// Progress of a transfer: bytes moved so far and the total (-1 when unknown).
using TransferProgress = std::function<void(qint64 done, qint64 total)>;

/// A transfer as the loading splash shows it: "12,3 Mo / 40,0 Mo" (units of 1000 bytes,
/// the unit chosen by the total).
QString transferText(qint64 done, qint64 total);

/// ServerShare::upload on a thread of its own, while the calling thread keeps its events
/// flowing: over a slow network the windows stay live. `progress` and `options.check` run on
/// the calling thread (the check may show what it does), the progress at most every 100 ms
/// and once at the end. Off the application's main thread it simply runs there. The share
/// must not be used by anyone else meanwhile.
bool uploadInBackground(ServerShare& share, const QString& localFile, const QString& path,
                        QString* error, UploadOptions options = {},
                        const TransferProgress& progress = {});

/// ServerShare::download run as uploadInBackground runs an upload; the total is the file's
/// size on the share.
bool downloadInBackground(ServerShare& share, const QString& path, const QString& localFile,
                          QString* error, const TransferProgress& progress = {});

} // namespace orva
