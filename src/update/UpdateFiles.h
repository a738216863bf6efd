#pragma once

#include <QString>
#include <functional>

namespace orva::update {

/// Called after each block copied, with the block's size.
using BlockProgress = std::function<void(qint64 bytes)>;

/// Copies a file in blocks of 65536 bytes into `target` (replaced; its folder made when
/// missing), calling `progress` after each block. Either may lie in the shared Updates
/// folder, so the source must be a regular file reached without a link, no bigger than
/// `limit` (by default sharedfiles::limitFor its name), and the target is written under a
/// new temporary name with mode 0640, then renamed onto its name. False with a reason on
/// any failure, and the target is then untouched.
bool copyInBlocks(const QString& source, const QString& target, const BlockProgress& progress,
                  QString* error, qint64 limit = -1);

} // namespace orva::update
