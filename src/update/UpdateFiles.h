#pragma once

#include <QString>
#include <functional>

namespace orva::update {

/// Called after each block copied, with the block's size.
using BlockProgress = std::function<void(qint64 bytes)>;

/// Copies a file in blocks of 65536 bytes into `target` (created or truncated, its folder
/// made when missing), calling `progress` after each block; the source is opened for
/// reading only. False with a reason on any failure, and the target is then incomplete.
bool copyInBlocks(const QString& source, const QString& target, const BlockProgress& progress,
                  QString* error);

} // namespace orva::update
