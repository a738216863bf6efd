/*
 * Copies one file through the shared-files helpers: the source is opened first, then a new file
 * takes the blocks, and only a whole copy is committed under the target's name.
 */
#include "UpdateFiles.h"

#include "SharedFiles.h"

namespace orva::update {

bool copyInBlocks(const QString& source, const QString& target, const BlockProgress& progress,
                  QString* error, qint64 limit)
{
    // A negative limit selects the one that goes with the source's name; 0 is kept as given.
    if (limit < 0)
        limit = sharedfiles::limitFor(source);
    const auto in = sharedfiles::openRegular(source, limit, nullptr);
    if (!in.ok(error))
        return false;
    sharedfiles::NewFile out;
    Result<> copied = out.open(target);
    if (copied)
        copied = out.copyFrom(in->get(), source, limit, progress);
    if (copied)
        copied = out.commit();
    return copied.ok(error);
}

} // namespace orva::update
